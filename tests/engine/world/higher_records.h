#pragma once
// What the world's tests hold of the modules above the world without linking
// them: a camera, a light and an object's sound component made as plain
// records in the entries of the world's call tables that make and free them,
// as the renderer, the effects and the sound binding make theirs. A fixture
// holds one for its lifetime; the tables' earlier entries come back after it.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/wor_module_calls.h"
#include "trov/core/trov_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kova_test {

class HigherRecords {
public:
    HigherRecords()
        : m_stRender(WOR_g_stRenderCalls), m_stEffects(WOR_g_stEffectsCalls), m_stSound(WOR_g_stSoundCalls)
    {
        WOR_g_stRenderCalls.m_pfnCreateCamera = &CreateCamera;
        WOR_g_stRenderCalls.m_pfnReleaseCamera = &ReleaseCamera;
        WOR_g_stEffectsCalls.m_pfnCreateLight = &CreateLight;
        WOR_g_stEffectsCalls.m_pfnFreeLight = &FreeLight;
        WOR_g_stSoundCalls.m_pfnCreateObjectSoundComponent = &CreateSoundComponent;
        WOR_g_stSoundCalls.m_pfnReleaseObjectSoundComponent = &ReleaseSoundComponent;
    }
    ~HigherRecords()
    {
        WOR_g_stRenderCalls = m_stRender;
        WOR_g_stEffectsCalls = m_stEffects;
        WOR_g_stSoundCalls = m_stSound;
    }
    HigherRecords(const HigherRecords&) = delete;
    HigherRecords& operator=(const HigherRecords&) = delete;

private:
    // The renderer's camera: the identity transform of its own, made with no
    // holder; the holder that takes the count from 1 lets it go.
    static REN_st_Camera* CreateCamera()
    {
        auto* pCamera = static_cast<REN_st_Camera*>(ENG_fn_pAlignedAlloc16(sizeof(REN_st_Camera)));
        if (!pCamera)
            return nullptr;
        std::memset(static_cast<void*>(pCamera), 0, sizeof *pCamera);
        MTH_fn_vSetIdentity(&pCamera->m_stOwnTransform);
        pCamera->m_pstTransform = &pCamera->m_stOwnTransform;
        return pCamera;
    }
    static void ReleaseCamera(REN_st_Camera* pCamera)
    {
        if (pCamera && pCamera->m_uwRefCount > 1)
            --pCamera->m_uwRefCount;
        else if (pCamera)
            ENG_fn_vAlignedFree16(pCamera);
    }
    // The effects' light: registered in no frame row.
    static LGT_st_Light* CreateLight()
    {
        void* p = ENG_fn_pAlignedAlloc16(sizeof(LGT_st_Light));
        if (!p)
            return nullptr;
        auto* pLight = new (p) LGT_st_Light();
        pLight->m_uwFrameRow = LGT_C_uwNoFrameRow;
        return pLight;
    }
    static void FreeLight(LGT_st_Light* pLight)
    {
        if (!pLight)
            return;
        ENG_fn_vArrayFree(&pLight->m_stVisuals);
        ENG_fn_vArrayFree(&pLight->m_stValues);
        ENG_fn_vAlignedFree16(pLight);
    }
    // The sound binding's component is opaque to the world: a token of its own.
    static SND_st_ObjectSoundComponent* CreateSoundComponent()
    {
        return static_cast<SND_st_ObjectSoundComponent*>(std::malloc(16));
    }
    static void ReleaseSoundComponent(SND_st_ObjectSoundComponent* pComponent) { std::free(pComponent); }

    WOR_st_RenderCalls m_stRender;
    WOR_st_EffectsCalls m_stEffects;
    WOR_st_SoundCalls m_stSound;
};

}  // namespace kova_test
