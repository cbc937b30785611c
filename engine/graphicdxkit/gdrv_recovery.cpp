// Surviving device loss: the device listeners, the tracking table of
// default-pool objects, the occlusion queries and the per-pass recovery step.
#include "engine/graphicdxkit/gdrv_driver.h"

#include "trov/core/trov_log.h"

#include <cstring>

// Brings rendering back after Direct3D loses the device: vRecoverDevice releases whatever would
// block a reset, resets, then rebuilds targets, queries and states. Registered listeners release
// and re-create their own objects through callbacks, while objects still in the tracking table
// after that are released by force and their recorded owner pointers cleared. Occlusion queries
// belong to the driver, which keeps their slots across the reset so that handles stay usable.
// Releases must come before the reset and restores after it.
GDRV_st_TrackingTable GDRV_g_stTrackingTable = {};

namespace {

GDRV_st_DeviceListener* Listeners(const GDRV_cl_Driver* poDriver)
{
    return ENG_fn_pArrayData<GDRV_st_DeviceListener>(&poDriver->m_stListeners);
}

// All three values identify a listener, so one context may register several callback pairs and
// must remove each with the pair it added.
bool SameListener(const GDRV_st_DeviceListener& st, void* pContext, GDRV_tdfn_vDeviceCallback pfnRelease,
                  GDRV_tdfn_vDeviceCallback pfnRestore)
{
    return st.m_pContext == pContext && st.m_pfnRelease == pfnRelease && st.m_pfnRestore == pfnRestore;
}

IDirect3DQuery9** Queries(const GDRV_cl_Driver* poDriver)
{
    return ENG_fn_pArrayData<IDirect3DQuery9*>(&poDriver->m_stQueries);
}

}  // namespace

// ---- listeners ----

void GDRV_cl_Driver::vAddDeviceListener(void* pContext, GDRV_tdfn_vDeviceCallback pfnRelease,
                                        GDRV_tdfn_vDeviceCallback pfnRestore)
{
    const GDRV_st_DeviceListener* pst = Listeners(this);
    for (u32 i = 0; i < m_stListeners.m_ulCount; ++i)
        if (SameListener(pst[i], pContext, pfnRelease, pfnRestore))
            return;
    const GDRV_st_DeviceListener stNew = {pfnRelease, pfnRestore, pContext};
    if (!ENG_fn_pArrayPush(&m_stListeners, sizeof stNew, &stNew))
        Trov::Log(Trov::LogError, "GDRV: no memory for a device listener\n");
}

void GDRV_cl_Driver::vRemoveDeviceListener(void* pContext, GDRV_tdfn_vDeviceCallback pfnRelease,
                                           GDRV_tdfn_vDeviceCallback pfnRestore)
{
    GDRV_st_DeviceListener* pst = Listeners(this);
    for (u32 i = 0; i < m_stListeners.m_ulCount; ++i)
        if (SameListener(pst[i], pContext, pfnRelease, pfnRestore)) {
            // The last entry fills the gap, so the order of listeners can change. A callback must
            // not remove listeners while vRecoverDevice walks the list, or the entry moved here
            // could be skipped.
            pst[i] = pst[--m_stListeners.m_ulCount];
            return;
        }
}

// ---- tracking table ----

void GDRV_fn_vTrackResource(IUnknown* pObject, u32 ulSize, u8 ucKind, const char* szLabel)
{
    if (!pObject)
        return;
    ENG_st_Array& stEntries = GDRV_g_stTrackingTable.m_stEntries;
    // An object the table does not hold would block every later reset, so the
    // table grows rather than refusing; only a failed allocation leaves one out.
    if (stEntries.m_ulCapacity == 0)
        ENG_fn_bArrayResize(&stEntries, sizeof(GDRV_st_TrackedResource), GDRV_C_ulTrackingCapacity);
    auto* pst = static_cast<GDRV_st_TrackedResource*>(ENG_fn_pArrayPushRaw(&stEntries, sizeof(GDRV_st_TrackedResource)));
    if (!pst) {
        Trov::LogF(Trov::LogError, "GDRV: no memory to track %s; a reset will fail while it lives\n",
                   szLabel ? szLabel : "?");
        return;
    }
    // Only the label's pointer is kept, so the text must live as long as the entry. The owner is
    // set later through GDRV_fn_vSetTrackedOwner.
    pst->m_pObject = pObject;
    pst->m_pOwnerSlot = nullptr;
    pst->m_szLabel = szLabel;
    pst->m_ulSerial = GDRV_g_stTrackingTable.m_ulNextSerial++;
    pst->m_ulSize = ulSize;
    pst->m_ucKind = ucKind;
}

// Call this when a tracked object is freed: an entry left behind would make recovery release an
// object that is gone. An unknown object changes nothing.
s32 GDRV_fn_lUntrackResource(IUnknown* pObject)
{
    ENG_st_Array& stEntries = GDRV_g_stTrackingTable.m_stEntries;
    GDRV_st_TrackedResource* pst = GDRV_fn_pstTrackedEntries();
    u32 i = 0;
    while (i < stEntries.m_ulCount && pst[i].m_pObject != pObject)
        ++i;
    if (i < stEntries.m_ulCount)
        pst[i] = pst[--stEntries.m_ulCount];
    return static_cast<s32>(i);
}

void GDRV_fn_vSetTrackedOwner(IUnknown* pObject, void* pOwnerSlot)
{
    if (!pObject)
        return;
    GDRV_st_TrackedResource* pst = GDRV_fn_pstTrackedEntries();
    for (u32 i = 0; i < GDRV_fn_ulTrackedCount(); ++i)
        if (pst[i].m_pObject == pObject) {
            pst[i].m_pOwnerSlot = pOwnerSlot;
            return;
        }
}

// An owner that goes away calls this first; otherwise recovery could write a null through a stale
// address. The loop does not stop at a match, as one slot may stand in several entries.
void GDRV_fn_vForgetTrackedOwner(const void* pOwnerSlot)
{
    if (!pOwnerSlot)
        return;
    GDRV_st_TrackedResource* pst = GDRV_fn_pstTrackedEntries();
    for (u32 i = 0; i < GDRV_fn_ulTrackedCount(); ++i)
        if (pst[i].m_pOwnerSlot == pOwnerSlot)
            pst[i].m_pOwnerSlot = nullptr;
}

// ---- occlusion queries ----

u32 GDRV_cl_Driver::lAllocOcclusionQuery()
{
    // Freed handles are reused last in, first out: with 0, 1 and 2 made and 1 freed, the next call
    // returns 1 and makes no new query.
    if (m_stFreeQueries.m_ulCount > 0)
        return ENG_fn_pArrayData<u32>(&m_stFreeQueries)[--m_stFreeQueries.m_ulCount];
    // Every index is a valid handle, 0 included: a query that cannot be made
    // answers the one value that names no slot.
    IDirect3DQuery9* pQuery = nullptr;
    if (FAILED(m_pDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, &pQuery)) || !pQuery)
        return GDRV_C_ulNoQuery;
    if (!ENG_fn_bArrayPushPointer(&m_stQueries, pQuery)) {
        pQuery->Release();
        return GDRV_C_ulNoQuery;
    }
    return m_stQueries.m_ulCount - 1;
}

// Only the index goes on the free list; the query object stays in its slot for reuse. Give a
// handle back once, since the list is not searched for duplicates.
void GDRV_cl_Driver::vFreeOcclusionQuery(u32 ulHandle)
{
    if (ulHandle >= m_stQueries.m_ulCount)
        return;
    if (u32* pul = static_cast<u32*>(ENG_fn_pArrayPushRaw(&m_stFreeQueries, sizeof(u32))))
        *pul = ulHandle;
}

// The slots stay, set to null, and the count is unchanged, so vRecoverDevice can fill them again
// under the same handles.
void GDRV_cl_Driver::vReleaseOcclusionQueries()
{
    IDirect3DQuery9** ppQueries = Queries(this);
    for (u32 i = 0; i < m_stQueries.m_ulCount; ++i)
        if (ppQueries[i]) {
            ppQueries[i]->Release();
            ppQueries[i] = nullptr;
        }
}

bool GDRV_fn_bGetOcclusionResult(u32 ulHandle, s32* plPixels)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    // A slot whose query could not be re-made after a reset has nothing to ask.
    IDirect3DQuery9* pQuery =
        poDriver && ulHandle < poDriver->m_stQueries.m_ulCount ? Queries(poDriver)[ulHandle] : nullptr;
    if (!pQuery) {
        *plPixels = -1;
        return false;
    }
    DWORD ulPixels = 0;
    const HRESULT hr = pQuery->GetData(&ulPixels, sizeof ulPixels, D3DGETDATA_FLUSH);
    if (hr == S_OK) {
        *plPixels = static_cast<s32>(ulPixels);
        return true;
    }
    // S_FALSE means the result is still pending and leaves the caller's value as it was; an error
    // writes -1.
    if (hr != S_FALSE)
        *plPixels = -1;
    return false;
}

// ---- reset ----

HRESULT GDRV_cl_Driver::lResetDevice()
{
    const HRESULT hr = m_pDevice->Reset(m_pstPresentParameters);
    if (FAILED(hr))
        Trov::LogF(Trov::LogWarning, "GDRV: device reset failed (0x%08X); the next pass tries again\n",
                   static_cast<u32>(hr));
    return hr;
}

void GDRV_cl_Driver::vRecoverDevice()
{
    // A device that cannot be reset yet answers D3DERR_DEVICELOST, so nothing is released until
    // the answer becomes D3DERR_DEVICENOTRESET.
    if (!m_pDevice || m_pDevice->TestCooperativeLevel() != D3DERR_DEVICENOTRESET)
        return;
    if (m_pfnLossHook)
        m_pfnLossHook();

    // Nothing may hold a default-pool object or the swap chain's surfaces when
    // the device resets.
    while (m_ulTargetCount > 0)
        GDRV_fn_vReleaseTexturePair(&m_astTargets[--m_ulTargetCount]);
    vReleaseOcclusionQueries();
    for (u32 i = 0; i < m_stListeners.m_ulCount; ++i)
        if (const GDRV_st_DeviceListener& st = Listeners(this)[i]; st.m_pfnRelease)
            st.m_pfnRelease(st.m_pContext);
    const u32 ulForgotten = GDRV_fn_ulTrackedCount();
    while (GDRV_fn_ulTrackedCount() > 0) {
        // A copy is needed, since untracking overwrites entry 0 with the last one.
        const GDRV_st_TrackedResource stEntry = GDRV_fn_pstTrackedEntries()[0];
        Trov::LogF(Trov::LogWarning, "GDRV: %s (size 0x%08X) released by force before the reset\n",
                   stEntry.m_szLabel ? stEntry.m_szLabel : "?", stEntry.m_ulSize);
        GDRV_fn_lUntrackResource(stEntry.m_pObject);
        // Its owner keeps no pointer to the freed object: it now holds none,
        // as after a creation that failed.
        if (stEntry.m_pOwnerSlot)
            std::memset(stEntry.m_pOwnerSlot, 0, sizeof(void*));
        // Release returns the remaining reference count, so this drops references held elsewhere
        // too.
        while (stEntry.m_pObject->Release() != 0) {
        }
    }
    lResetDevice();

    // Slots on the free list get a query again as well, since their handles may be handed out
    // later. A slot that fails stays null, and GDRV_fn_bGetOcclusionResult answers -1 for it.
    IDirect3DQuery9** ppQueries = Queries(this);
    for (u32 i = 0; i < m_stQueries.m_ulCount; ++i)
        if (FAILED(m_pDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, &ppQueries[i])))
            ppQueries[i] = nullptr;

    // The old base entry was released with the others above, so it is filled afresh and bound
    // before the restore callbacks run.
    GDRV_st_TargetEntry& stBase = m_astTargets[0];
    GDRV_fn_vFillDefaultTarget(&stBase);
    vBindTargetSurfaces(stBase.m_pstColour, stBase.m_pstDepth);
    vSetViewport(0, 0, stBase.m_uwWidth, stBase.m_uwHeight);
    m_ulTargetCount = 1;
    std::memset(m_aulRefusedPushes, 0, sizeof m_aulRefusedPushes);

    for (u32 i = 0; i < m_stListeners.m_ulCount; ++i)
        if (const GDRV_st_DeviceListener& st = Listeners(this)[i]; st.m_pfnRestore)
            st.m_pfnRestore(st.m_pContext);
    if (GDRV_g_bHighDynamicRange && m_pfnResizeHook) {
        const GDRV_st_Surface* pstTop = m_astTargets[m_ulTargetCount - 1].m_pstColour;
        m_pfnResizeHook(GDRV_fn_uwGetSurfaceWidth(pstTop), GDRV_fn_uwGetSurfaceHeight(pstTop));
    }
    // A reset puts sampler and render states back to Direct3D's defaults, so the engine's own are
    // set again.
    vSetSamplerDefaults();
    vSetVendorStates();
    if (ulForgotten)
        Trov::LogF(Trov::LogInfo, "GDRV: device recovered, %u forgotten objects released\n", ulForgotten);
}
