#pragma once
// Fixture of the tests that draw particles through the renderer's passes on
// the headless device: a renderer state looking down identity matrices, one
// viewport of layer 1, the scene begun with the device's draw log on, and
// materials drawn through a graph material. Each test sets the effect calls
// its passes need after this set-up; the tear-down clears them.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "platform/d3d9/d3d9_machine.h"

#include <vector>

namespace kova_test {

class ParticlePassTest : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_pstState = REN_fn_pstCreateRendererState();
        ASSERT_NE(m_pstState, nullptr);
        MTH_fn_vSetIdentity(&m_pstState->m_mView);
        MTH_fn_vSetIdentity(&m_pstState->m_mProjection);
        m_stViewport.m_uwLayerMask = 0x1;
        m_pstState->m_pstViewport = &m_stViewport;
        m_pstState->m_ulPassFlags = 0x40;
        m_pstState->m_fObjectAlpha = 1.0f;
        Driver()->vBeginScene();
        D3D9_fn_vLogDraws(Device(), true);
    }
    void TearDown() override
    {
        D3D9_fn_vLogDraws(Device(), false);
        Driver()->vEndScene();
        for (MAT_st_Material* p : m_vMaterials)
            MAT_fn_lReleaseMaterial(p);
        if (m_pstState) {
            ENG_fn_vArrayFree(&m_pstState->m_ParticleObjects);
            m_pstState->m_pstViewport = nullptr;
        }
        REN_fn_vSetEffectPoolCalls(nullptr);
        REN_fn_vSetEffectPassCalls(nullptr);
        REN_fn_vSetEffectDrawCalls(nullptr);
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }
    // A material drawn through a graph material, with material flags.
    MAT_st_Material* Material(u8 ucFlags)
    {
        MAT_st_Material* p = MAT_fn_pstCreateMaterial(1);
        p->m_uwRefCount = 1;
        p->m_ucFlags = ucFlags;
        p->m_pstGraph = SHD_fn_pstInitGraphMaterial();
        p->m_pstGraph->m_uwRefCount = 1;
        m_vMaterials.push_back(p);
        return p;
    }
    // The draw calls the device logged: indexed ones, and plain ones unless
    // only indexed are asked for.
    std::vector<D3D9_st_LoggedCall> Draws(bool bIndexedOnly = false)
    {
        std::vector<D3D9_st_LoggedCall> v;
        for (const D3D9_st_LoggedCall& c : D3D9_fn_astGetDrawLog(Device()))
            if (c.m_eCall == D3D9_eLoggedCall::DrawIndexedPrimitive ||
                (!bIndexedOnly && c.m_eCall == D3D9_eLoggedCall::DrawPrimitive))
                v.push_back(c);
        return v;
    }
    REN_st_RendererState* m_pstState = nullptr;
    REN_st_Viewport m_stViewport{};
    std::vector<MAT_st_Material*> m_vMaterials;
};

}  // namespace kova_test
