// The renderer's four dynamic vertex buffers and their quad index buffer:
// flat glyphs and effect passes write vertices into one buffer at a time,
// taking the four in turn so that the processor never writes a buffer the
// device may still read.
#include "engine/graphicdxkit/render/ren_render.h"

#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"

namespace {

constexpr u32 kVertices = 12000;
constexpr u32 kVertexSize = 56;
constexpr u32 kQuadIndices = 18000;

// The state's set as the device layer's shared buffers see it.
u32 ReleaseShared(void* pOwner)
{
    auto* pstState = static_cast<REN_st_RendererState*>(pOwner);
    u32 ulCount = pstState->m_pstDynamicIndexBuffer ? 1 : 0;
    for (const GDRV_st_Buffer* pst : pstState->m_apstDynamicBuffers)
        ulCount += pst ? 1 : 0;
    REN_fn_vReleaseDynamicBuffers(pstState);
    return ulCount;
}

void MakeShared(void* pOwner)
{
    auto* pstState = static_cast<REN_st_RendererState*>(pOwner);
    if (!pstState->m_pstDynamicIndexBuffer && !pstState->m_apstDynamicBuffers[0])
        REN_fn_vCreateDynamicBuffers(pstState);
}

}  // namespace

void REN_fn_vShareDynamicBuffers(REN_st_RendererState* pstState)
{
    if (pstState)
        GDRV_fn_bAddSharedBufferOwner(GDRV_st_SharedBufferOwner{pstState, &ReleaseShared, &MakeShared});
}

void REN_fn_vUnshareDynamicBuffers(REN_st_RendererState* pstState)
{
    GDRV_fn_vRemoveSharedBufferOwner(pstState);
}

void REN_fn_vCreateDynamicBuffers(REN_st_RendererState* pstState)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!pstState || !poDriver || !poDriver->m_pDevice)
        return;
    REN_fn_vReleaseDynamicBuffers(pstState);  // made twice, the first set would be lost
    pstState->m_ulDynamicVertexCount = kVertices;
    for (GDRV_st_Buffer*& pstBuffer : pstState->m_apstDynamicBuffers) {
        IDirect3DVertexBuffer9* pBuffer =
            poDriver->hCreateVertexBuffer(GDRV_C_ulVertexDynamic | GDRV_C_ulVertexWriteOnly, kVertices * kVertexSize);
        pstBuffer = GDRV_fn_pstNewVertexBufferObject(pBuffer, kVertices * kVertexSize,
                                                     GDRV_C_ucBufferDynamic | GDRV_C_ucBufferShared);
    }
    pstState->m_ulDynamicBufferIndex = 0;
    pstState->m_pstDynamicIndexBuffer = GDRV_fn_pstCreateManagedIndexBuffer16(poDriver, kQuadIndices);
    void* pData = nullptr;
    if (!GDRV_fn_bLockBuffer(pstState->m_pstDynamicIndexBuffer, &pData, 0, 0, 0))
        return;
    // Four vertices a quad (two lower corners, then two upper): two triangles.
    auto* puwIndices = static_cast<u16*>(pData);
    for (u32 k = 0; k < pstState->m_ulDynamicVertexCount / 4; ++k) {
        const u16 uwBase = static_cast<u16>(4 * k);
        const u16 auwQuad[6] = {uwBase, u16(uwBase + 1), u16(uwBase + 2), u16(uwBase + 2), u16(uwBase + 1),
                                u16(uwBase + 3)};
        for (u32 i = 0; i < 6; ++i)
            puwIndices[6 * k + i] = auwQuad[i];
    }
    static_cast<IDirect3DIndexBuffer9*>(pstState->m_pstDynamicIndexBuffer->m_pBuffer)->Unlock();
}

void REN_fn_vReleaseDynamicBuffers(REN_st_RendererState* pstState)
{
    if (!pstState)
        return;
    for (GDRV_st_Buffer*& pstBuffer : pstState->m_apstDynamicBuffers) {
        GDRV_fn_vReleaseBuffer(pstBuffer);
        pstBuffer = nullptr;
    }
    GDRV_fn_vReleaseBuffer(pstState->m_pstDynamicIndexBuffer);
    pstState->m_pstDynamicIndexBuffer = nullptr;
    pstState->m_ulDynamicVertexCount = 0;
}

GDRV_st_Buffer* REN_fn_pstLockDynamicBuffer(REN_st_RendererState* pstState, void** ppVertices)
{
    *ppVertices = nullptr;
    if (!pstState || pstState->m_ulDynamicBufferIndex >= REN_C_ulDynamicBuffers)
        return nullptr;
    GDRV_st_Buffer* pstBuffer = pstState->m_apstDynamicBuffers[pstState->m_ulDynamicBufferIndex];
    return GDRV_fn_bLockBuffer(pstBuffer, ppVertices, 0, 0, 0) ? pstBuffer : nullptr;
}

void REN_fn_vAdvanceDynamicBuffer(REN_st_RendererState* pstState)
{
    if (pstState)
        pstState->m_ulDynamicBufferIndex = (pstState->m_ulDynamicBufferIndex + 1) % REN_C_ulDynamicBuffers;
}
