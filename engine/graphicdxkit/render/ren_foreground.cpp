// The foreground list: element records kept during the scene with the
// state their draw needs, replayed after the depth buffer is cleared.
#include "engine/graphicdxkit/render/ren_foreground.h"

#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/render/ren_object_draw.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <cstring>

REN_st_ForegroundDraw* REN_fn_pAppendForegroundDraw(ENG_st_Array* pList, const REN_st_ForegroundDraw* pstRecord)
{
    if (!pList || !pstRecord)
        return nullptr;
    auto* pst = static_cast<REN_st_ForegroundDraw*>(ENG_fn_pAppendItem28(pList, sizeof(REN_st_ForegroundDraw)));
    if (pst)
        *pst = *pstRecord;
    return pst;
}

void REN_fn_vDrawForegroundList(REN_st_RendererState* p)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!p || !p->m_pstViewport || p->m_DeferredDraws.m_ulCount == 0 || !poDriver || !poDriver->m_pDevice)
        return;
    IDirect3DDevice9* pDevice = poDriver->m_pDevice;
    pDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    const s32 lMorphRegister = REN_fn_lVertexRegister(REN_eVertexRegister_MorphWeights);
    // A replay appends nothing, so the list stays where it is.
    const auto* pstRecords = ENG_fn_pArrayData<REN_st_ForegroundDraw>(&p->m_DeferredDraws);
    for (u32 i = 0; i < p->m_DeferredDraws.m_ulCount; ++i) {
        const REN_st_ForegroundDraw& st = pstRecords[i];
        p->m_ucElement = st.m_ucElement;
        p->m_ucElementLod = st.m_ucElement;
        p->m_ucSubMesh = st.m_ucSubMesh;
        p->m_ucMorphSet = st.m_ucMorphSet;
        p->m_fObjectAlpha = st.m_fObjectAlpha;
        std::memcpy(p->m_afMorphWeights, st.m_afMorphWeights, sizeof p->m_afMorphWeights);
        std::memcpy(p->m_stObjectConstant, st.m_afObjectConstant, sizeof p->m_stObjectConstant);
        p->m_fDrawTime = st.m_fDrawTime;
        REN_fn_vSetDrawAlpha(p, p->m_stObjectConstant[1]);
        REN_fn_vUploadObjectConstant(p);
        // The weights the record's morph targets were bound with; other
        // draws have used the registers since.
        if (st.m_ucMorphSet != 255 && lMorphRegister >= 0) {
            f32 afWeights[8];
            std::memcpy(afWeights, p->m_afMorphWeights, sizeof p->m_afMorphWeights);
            std::memcpy(afWeights + 4, p->m_stObjectConstant, sizeof p->m_stObjectConstant);
            GDRV_fn_vSetVertexShaderConstants(static_cast<u32>(lMorphRegister), afWeights, 2);
        }
        REN_fn_vSetObjectTransform(st.m_pstVisual, 255, p);
        GDRV_fn_vSetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        REN_fn_vDrawElementRecord(&st.m_stRequest, p, st.m_pstRecord, st.m_pstVisual, 1);
    }
}
