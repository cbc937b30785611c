// The occlusion test box of the scene renderer's visibility queries.
#include "engine/graphicdxkit/gdrv_occlusion_box.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "trov/core/trov_memory.h"

#include <cstring>

// Draws axis-aligned boxes for the visibility test by stretching one shared cube instead of
// building geometry for each box. Creation uploads the two tables below, the begin call binds the
// buffers with the shaders and render states, and each box draw then uploads a matrix and issues
// twelve triangles. The box draw binds no shader, buffer or render state itself, so it has to
// follow the begin call with nothing else bound in between.
const f32 REN_C_afOcclusionBoxVertices[REN_C_ulOcclusionBoxVertices * 3] = {
    -0.5f, -0.5f, -0.5f,  //
    0.5f,  -0.5f, -0.5f,  //
    0.5f,  -0.5f, 0.5f,   //
    -0.5f, -0.5f, 0.5f,   //
    -0.5f, 0.5f,  -0.5f,  //
    0.5f,  0.5f,  -0.5f,  //
    0.5f,  0.5f,  0.5f,   //
    -0.5f, 0.5f,  0.5f,
};

// Two triangles per face: bottom, x minimum, top, x maximum, z maximum, z minimum. All wind the
// same way seen from outside, so one cull mode treats the six faces alike; a reordering has to
// keep that.
const u16 REN_C_auwOcclusionBoxIndices[REN_C_ulOcclusionBoxIndices] = {
    0, 1, 2, 0, 2, 3, 0, 3, 7, 0, 7, 4, 7, 6, 5, 7, 5, 4, 2, 1, 5, 2, 5, 6, 3, 2, 6, 3, 6, 7, 1, 0, 4, 1, 4, 5,
};

namespace {

constexpr u32 kCullMode = 22;
constexpr u32 kCullClockwise = 2;
constexpr u32 kDepthWrites = 14;

void Fill(GDRV_st_Buffer* pstBuffer, const void* pData, u32 ulSize)
{
    void* p = nullptr;
    if (!GDRV_fn_bLockBuffer(pstBuffer, &p, 0, ulSize, 0))
        return;
    std::memcpy(p, pData, ulSize);
    // The object keeps a base resource pointer, while Unlock belongs to the derived interfaces, so
    // the resource type picks the cast.
    if (pstBuffer->m_pBuffer->GetType() == D3DRTYPE_INDEXBUFFER)
        static_cast<IDirect3DIndexBuffer9*>(pstBuffer->m_pBuffer)->Unlock();
    else
        static_cast<IDirect3DVertexBuffer9*>(pstBuffer->m_pBuffer)->Unlock();
}

}  // namespace

void REN_fn_vCreateOcclusionBox(REN_st_OcclusionBox* pstBox)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!pstBox || !poDriver || !poDriver->m_pDevice)
        return;
    constexpr u32 ulVertexBytes = sizeof REN_C_afOcclusionBoxVertices;
    pstBox->m_pstVertices =
        GDRV_fn_pstNewVertexBufferObject(poDriver->hCreateVertexBuffer(0, ulVertexBytes), ulVertexBytes, 0);
    if (pstBox->m_pstVertices)
        Fill(pstBox->m_pstVertices, REN_C_afOcclusionBoxVertices, ulVertexBytes);
    pstBox->m_pstIndices = GDRV_fn_pstCreateManagedIndexBuffer16(poDriver, REN_C_ulOcclusionBoxIndices);
    if (pstBox->m_pstIndices)
        Fill(pstBox->m_pstIndices, REN_C_auwOcclusionBoxIndices, sizeof REN_C_auwOcclusionBoxIndices);
}

// The previous states are not saved, so the caller has to set culling and depth writes again
// before ordinary drawing.
void REN_fn_vBeginOcclusionDraws()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    REN_st_RendererState* pstState = REN_g_pstRendererState;
    if (!poDriver || !poDriver->m_pDevice || !pstState)
        return;
    GDRV_fn_vSetVertexShader(pstState->m_pstOcclusionVertexShader);
    poDriver->vSetPixelShader(pstState->m_pstOcclusionPixelShader);
    GDRV_fn_vSetVertexDeclaration(REN_C_ulPositionDeclaration);
    const REN_st_OcclusionBox& stBox = pstState->m_stOcclusionBox;
    poDriver->vSetStreamSource(0, stBox.m_pstVertices, 0, stBox.m_pstVertices ? REN_C_ulOcclusionBoxStride : 0);
    poDriver->vSetIndices(stBox.m_pstIndices);
    poDriver->vSetRenderState(kCullMode, kCullClockwise);
    poDriver->vSetRenderState(kDepthWrites, 0);
}

void REN_fn_vDrawOcclusionBox(const GEO_st_Box* pstBox)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    const REN_st_RendererState* pstState = REN_g_pstRendererState;
    if (!pstBox || !poDriver || !poDriver->m_pDevice || !pstState)
        return;
    // The unit cube scaled to the box's sides and moved onto its centre.
    MTH_st_Matrix stModel{};
    // Row-vector layout: scale on the diagonal, translation in row 3. For x from 2 to 6 the scale
    // is 4 and the centre 4, so the corners at -0.5 and 0.5 land on 2 and 6.
    stModel.m[0][0] = pstBox->m_stMax.x - pstBox->m_stMin.x;
    stModel.m[1][1] = pstBox->m_stMax.y - pstBox->m_stMin.y;
    stModel.m[2][2] = pstBox->m_stMax.z - pstBox->m_stMin.z;
    stModel.m[3][0] = (pstBox->m_stMin.x + pstBox->m_stMax.x) * 0.5f;
    stModel.m[3][1] = (pstBox->m_stMin.y + pstBox->m_stMax.y) * 0.5f;
    stModel.m[3][2] = (pstBox->m_stMin.z + pstBox->m_stMax.z) * 0.5f;
    stModel.m[3][3] = 1.0f;
    MTH_st_Matrix stFull;
    MTH_fn_vMul4x4(&stModel, &pstState->m_mViewProjection, &stFull);
    MTH_st_Matrix stUpload;
    MTH_fn_vTransposeMatrix(&stFull, &stUpload);
    GDRV_fn_vSetVertexShaderConstants(REN_C_ulOcclusionMatrixRegister, &stUpload.m[0][0], 4);
    poDriver->m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, REN_C_ulOcclusionBoxVertices, 0,
                                              REN_C_ulOcclusionBoxIndices / 3);
}

void REN_fn_vFreeOcclusionBox(REN_st_OcclusionBox* pstBox)
{
    if (!pstBox)
        return;
    GDRV_fn_vReleaseBuffer(pstBox->m_pstVertices);
    // Cleared so that a later begin call binds nothing instead of a released buffer.
    pstBox->m_pstVertices = nullptr;
    GDRV_fn_vReleaseBuffer(pstBox->m_pstIndices);
    pstBox->m_pstIndices = nullptr;
}
