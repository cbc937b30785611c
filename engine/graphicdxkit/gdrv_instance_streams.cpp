/*
 * Manages two kinds of effect storage: a pair of dynamic vertex buffers sized for copies of a
 * source mesh, and square cells that refer to counted memory blocks. Buffer setup derives the
 * strides from the mesh format and the mode, creates the pair and registers it with the driver.
 * The device callbacks can then drop and rebuild the buffers from the stored stride and count.
 * Teardown goes by reference counts, so a shared pair or block outlives its earlier releases.
 */
#include "engine/graphicdxkit/gdrv_instance_streams.h"

#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// The vertex size of the mesh formats copies are made of (0: not one).
u8 SourceStride(u8 ucFormat)
{
    switch (ucFormat) {
    case 0:
        return 64;
    case 5:
        return 32;
    case 10:
        return 40;
    default:
        return 0;
    }
}

// Bytes per vertex in the dynamic buffers: 36 for mode 1, 32 for the other modes below
// GDRV_C_ulInstanceModes. An out-of-range mode yields 0, which makes GDRV_fn_vInitDynamicGeometry
// stop before it creates anything.
u8 InstanceStride(u32 ulMode)
{
    return ulMode == 1 ? 36 : ulMode < GDRV_C_ulInstanceModes ? 32 : 0;
}

// Device callback: p is the geometry pointer given at registration. Only the buffers go; the
// stride and count stay in the structure, because RestoreListener needs them to size the new pair.
void ReleaseListener(void* p)
{
    GDRV_fn_vReleaseDynamicBuffers(static_cast<GDRV_st_DynamicGeometry*>(p));
}

// Counterpart of ReleaseListener. It makes new buffers of the same size but writes no vertices
// into them, so earlier contents do not come back with this call.
void RestoreListener(void* p)
{
    GDRV_fn_vCreateDynamicBuffers(static_cast<GDRV_st_DynamicGeometry*>(p));
}

}  // namespace

void GDRV_fn_vReleaseDynamicBuffers(GDRV_st_DynamicGeometry* pst)
{
    for (GDRV_st_Buffer*& pstBuffer : pst->m_apstBuffers) {
        if (pstBuffer)
            GDRV_fn_vReleaseBuffer(pstBuffer);
        // Clearing the pointer lets this function run again on the same structure, as happens when
        // a device release is followed by GDRV_fn_vCreateDynamicBuffers.
        pstBuffer = nullptr;
    }
}

void GDRV_fn_vCreateDynamicBuffers(GDRV_st_DynamicGeometry* pst)
{
    // Drops any existing pair first, so a repeated call replaces the buffers instead of losing the
    // old pointers.
    GDRV_fn_vReleaseDynamicBuffers(pst);
    // Size in bytes of one buffer, not of the pair: stride 36 with a count of 100 gives 3600.
    const u32 ulSize = static_cast<u32>(pst->m_ucInstanceStride) * pst->m_ulCount;
    // With a zero size or no driver, both pointers stay null after the release above.
    if (ulSize == 0 || !GDRV_g_poDriver)
        return;
    for (GDRV_st_Buffer*& pstBuffer : pst->m_apstBuffers)
        pstBuffer = GDRV_fn_pstNewVertexBufferObject(
            GDRV_g_poDriver->hCreateVertexBuffer(GDRV_C_ulVertexDynamic | GDRV_C_ulVertexWriteOnly, ulSize), ulSize,
            GDRV_C_ucBufferDynamic | GDRV_C_ucBufferShared);
}

// Fills a block supplied by the caller. The block must come from the allocator that
// ENG_fn_vAlignedFree16 matches, since GDRV_fn_vReleaseBufferPair frees it that way. That function
// also frees m_stOwned, which is not written here, so it must already be in a valid state. An
// unusable geometry, format or mode ends the setup early, with null buffers and no listener
// registered.
void GDRV_fn_vInitDynamicGeometry(GDRV_st_Geometry* pstGeometry, u32 ulMode, GDRV_st_DynamicGeometry* pst,
                                  void* pCallerValue, u32 ulCount)
{
    if (!pst)
        return;
    // The count starts at 0, not 1; GDRV_fn_vReleaseBufferPair treats both values as the last
    // reference.
    pst->m_uwRefCount = 0;
    pst->m_apstBuffers[0] = pst->m_apstBuffers[1] = nullptr;
    pst->m_ulMode = ulMode;
    pst->m_pstGeometry = pstGeometry;
    pst->m_pCallerValue = pCallerValue;
    pst->m_ulCount = ulCount;
    pst->m_ulReserved = 0;
    pst->m_ucOne = 1;
    pst->m_pstSourceMesh = nullptr;
    if (!pstGeometry || !pstGeometry->m_astElements || pstGeometry->m_ucElementCount == 0)
        return;
    // Only the first element's mesh is used as the source; further elements are ignored.
    pst->m_pstSourceMesh = pstGeometry->m_astElements[0].m_pstMesh;
    if (!pst->m_pstSourceMesh)
        return;
    pst->m_ucSourceStride = SourceStride(pst->m_pstSourceMesh->m_ucVertexFormat);
    if (!pst->m_ucSourceStride)
        return;
    pst->m_ucInstanceStride = InstanceStride(ulMode);
    if (!pst->m_ucInstanceStride)
        return;
    // Needs both the instance stride and m_ulCount, so it comes after they are stored. The same
    // function serves device restores.
    GDRV_fn_vCreateDynamicBuffers(pst);
    // The driver keeps the raw pst pointer, so the structure must stay at this address until the
    // listener is removed.
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->vAddDeviceListener(pst, &ReleaseListener, &RestoreListener);
}

void GDRV_fn_vReleaseBufferPair(GDRV_st_DynamicGeometry* pst)
{
    if (!pst)
        return;
    // Only a count above 1 means another holder remains: 3 drops to 2 and returns, while 1 or 0
    // falls through to the full teardown.
    if (pst->m_uwRefCount > 1) {
        --pst->m_uwRefCount;
        return;
    }
    GDRV_fn_vReleaseDynamicBuffers(pst);
    // The same pointer and callback pair as at registration. This must come before the block is
    // freed, or a later device event would call the listeners with a dangling pointer.
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->vRemoveDeviceListener(pst, &ReleaseListener, &RestoreListener);
    ENG_fn_vArrayFree(&pst->m_stOwned);
    ENG_fn_vAlignedFree16(pst);
}

// Allocates a cell centred on pfPosition, with ulSize as its edge length in x and y. Returns null
// when the allocation fails; otherwise the caller owns the cell and gives it back through
// GDRV_fn_vFreeEffectCell. A null pfPosition puts the centre at the origin.
GDRV_st_EffectCell* GDRV_fn_pstInitEffectCell(const f32* pfPosition, u32 ulSize, const u32* pulCallerValues,
                                              u32 ulCallerValue)
{
    auto* pst = ENG_fn_pNewZeroed16<GDRV_st_EffectCell>();
    if (!pst)
        return nullptr;
    for (u32 i = 0; i < 3; ++i)
        pst->m_afPosition[i] = pfPosition ? pfPosition[i] : 0.0f;
    // A null pulCallerValues skips the loop and leaves the four values at zero from the zeroed
    // allocation; otherwise the array must hold at least four entries.
    for (u32 i = 0; pulCallerValues && i < 4; ++i)
        pst->m_aulCallerValues[i] = pulCallerValues[i];
    pst->m_ulSize = ulSize;
    pst->m_fHalfSize = 0.5f * static_cast<f32>(ulSize);
    pst->m_aucBytes[0] = 1;
    pst->m_ulCallerValue = ulCallerValue;
    // Size 10 at x = 5 spans 0 to 10 in x. The z range starts inverted, 999 down to -999, so it
    // contains no height yet, and a min/max merge with a first height between those bounds would
    // replace both ends.
    pst->m_stBox.m_stMin = {pst->m_afPosition[0] - pst->m_fHalfSize, pst->m_afPosition[1] - pst->m_fHalfSize, 999.0f};
    pst->m_stBox.m_stMax = {pst->m_afPosition[0] + pst->m_fHalfSize, pst->m_afPosition[1] + pst->m_fHalfSize, -999.0f};
    return pst;
}

void GDRV_fn_vFreeEffectCell(GDRV_st_EffectCell* pst)
{
    if (!pst)
        return;
    // Each array holds pointers to blocks that begin with a u16 reference count, so the count's
    // address is also the block's address for freeing. Null entries are skipped.
    for (ENG_st_Array& stArray : pst->m_astBlocks) {
        auto** ppBlocks = ENG_fn_pArrayData<u16*>(&stArray);
        for (u32 i = 0; i < stArray.m_ulCount; ++i) {
            u16* puwCount = ppBlocks[i];
            if (!puwCount)
                continue;
            // A block with count 2 drops to 1 and stays alive for its other holder; at 1 or 0 this
            // cell was the last one and the block is freed.
            if (*puwCount > 1) {
                --*puwCount;
                continue;
            }
            ENG_fn_vAlignedFree16(puwCount);
        }
        // Frees the pointer array itself, which has to wait until the loop above has read every
        // entry.
        ENG_fn_vArrayFree(&stArray);
    }
    ENG_fn_vAlignedFree16(pst);
}
