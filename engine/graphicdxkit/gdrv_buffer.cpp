// Vertex-buffer creation from the engine's flag set, and buffer objects.
#include "engine/graphicdxkit/gdrv_buffer.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "trov/core/trov_memory.h"

#include <cstring>

// Turns the engine's creation flags into Direct3D usage and pool. Without a pool flag the buffer
// is managed; the dynamic flag wins over the system-memory flag, and points win over patches.
// Answers null when the device refuses the buffer.
IDirect3DVertexBuffer9* GDRV_cl_Driver::hCreateVertexBuffer(u32 ulFlags, u32 ulLength)
{
    DWORD ulUsage = (m_ulCapsFlags & GDRV_C_ulCapsHardwareVertexProcessing) ? 0 : D3DUSAGE_SOFTWAREPROCESSING;
    D3DPOOL ePool = D3DPOOL_MANAGED;
    if (ulFlags & GDRV_C_ulVertexDynamic) {
        ulUsage |= D3DUSAGE_DYNAMIC;
        // Direct3D 9 does not accept dynamic usage in the managed pool, so the pool has to change
        // together with the usage.
        ePool = D3DPOOL_DEFAULT;
    } else if (ulFlags & GDRV_C_ulVertexSystemMemory) {
        ePool = D3DPOOL_SYSTEMMEM;
    }
    if (ulFlags & GDRV_C_ulVertexWriteOnly)
        ulUsage |= D3DUSAGE_WRITEONLY;
    if (ulFlags & GDRV_C_ulVertexPoints)
        ulUsage |= D3DUSAGE_POINTS;
    else if (ulFlags & GDRV_C_ulVertexPatches)
        ulUsage |= D3DUSAGE_NPATCHES;
    IDirect3DVertexBuffer9* pBuffer = nullptr;
    if (FAILED(m_pDevice->CreateVertexBuffer(ulLength, ulUsage, 0, ePool, &pBuffer, nullptr)))
        return nullptr;
    // Managed and system-memory buffers are not entered in the tracker; default-pool ones are,
    // with their byte length.
    if (ePool == D3DPOOL_DEFAULT)
        GDRV_fn_vTrackResource(pBuffer, ulLength, GDRV_e_TrackedVertexBuffer, "GDRV_cl_Driver::hCreateVertexBuffer");
    return pBuffer;
}

GDRV_st_Buffer* GDRV_fn_pstNewVertexBufferObject(IDirect3DVertexBuffer9* pBuffer, u32 ulSize, u8 ucFlags)
{
    if (!pBuffer)
        return nullptr;
    auto* pst = static_cast<GDRV_st_Buffer*>(ENG_fn_pAlignedAlloc16(sizeof(GDRV_st_Buffer)));
    if (!pst) {
        // The caller's reference is taken over even on failure, so the buffer is given up here. It
        // leaves the tracker first, while the pointer still names a live buffer.
        GDRV_fn_lUntrackResource(pBuffer);
        pBuffer->Release();
        return nullptr;
    }
    std::memset(pst, 0, sizeof *pst);
    pst->m_uwRefCount = 1;
    pst->m_ucFlags = ucFlags;
    pst->m_pBuffer = pBuffer;
    pst->m_ulSize = ulSize;
    pst->m_ulCapacity = ulSize;
    // The tracker receives the address of the pointer field inside the object, so the object must
    // stay at its address while the buffer is tracked.
    GDRV_fn_vSetTrackedOwner(pBuffer, &pst->m_pBuffer);
    return pst;
}

bool GDRV_fn_bHoldBuffer(GDRV_st_Buffer* pst)
{
    // One static kind serves all buffer objects; it is handed to the holder count with the
    // object's own counter.
    static ENG_st_HolderKind s_stKind("GDRV: buffer");
    return pst && ENG_fn_bTakeHolder(&pst->m_uwRefCount, &s_stKind);
}

void GDRV_fn_vReleaseBuffer(GDRV_st_Buffer* pstBuffer)
{
    // The decrement sits in the test: a null object stops before it, and a holder that is not the
    // last one leaves here with the count lowered.
    if (!pstBuffer || --pstBuffer->m_uwRefCount != 0)
        return;
    BIG_fn_bForgetObject(pstBuffer);
    if (pstBuffer->m_pBuffer) {
        GDRV_fn_lUntrackResource(pstBuffer->m_pBuffer);
        pstBuffer->m_pBuffer->Release();
    }
    ENG_fn_vAlignedFree16(pstBuffer);
}

void GDRV_fn_vUnlockBuffer(GDRV_st_Buffer* pstBuffer)
{
    if (!pstBuffer || !pstBuffer->m_pBuffer)
        return;
    // The object stores the common resource base, which has no lock calls, so the runtime type
    // decides the cast.
    if (pstBuffer->m_pBuffer->GetType() == D3DRTYPE_INDEXBUFFER)
        static_cast<IDirect3DIndexBuffer9*>(pstBuffer->m_pBuffer)->Unlock();
    else
        static_cast<IDirect3DVertexBuffer9*>(pstBuffer->m_pBuffer)->Unlock();
}

bool GDRV_fn_bLockBuffer(GDRV_st_Buffer* pstBuffer, void** ppData, u32 ulOffset, u32 ulLength, u32 ulFlags)
{
    // Cleared before the checks, so a caller that passes a pointer reads null after a refusal as
    // well as after a failed lock.
    if (ppData)
        *ppData = nullptr;
    if (!pstBuffer || !pstBuffer->m_pBuffer || !ppData)
        return false;
    DWORD ulLock = D3DLOCK_NOSYSLOCK;
    if (ulFlags & GDRV_C_ulLockReadOnly)
        ulLock |= D3DLOCK_READONLY;
    // Discard and no-overwrite are only valid on dynamic buffers; a static
    // buffer asked for them locks plainly.
    if (pstBuffer->m_ucFlags & GDRV_C_ucBufferDynamic) {
        if (ulFlags & GDRV_C_ulLockDiscard)
            ulLock |= D3DLOCK_DISCARD;
        if (ulFlags & GDRV_C_ulLockNoOverwrite)
            ulLock |= D3DLOCK_NOOVERWRITE;
    }
    HRESULT hResult;
    if (pstBuffer->m_pBuffer->GetType() == D3DRTYPE_INDEXBUFFER)
        hResult = static_cast<IDirect3DIndexBuffer9*>(pstBuffer->m_pBuffer)->Lock(ulOffset, ulLength, ppData, ulLock);
    else
        hResult = static_cast<IDirect3DVertexBuffer9*>(pstBuffer->m_pBuffer)->Lock(ulOffset, ulLength, ppData, ulLock);
    if (FAILED(hResult))
        *ppData = nullptr;
    return SUCCEEDED(hResult);
}

// The size is kept in bytes and the capacity in indices: 300 indices give size 600 and capacity
// 300. The flags stay zero, so a lock of this buffer ignores discard and no-overwrite.
GDRV_st_Buffer* GDRV_fn_pstCreateManagedIndexBuffer16(GDRV_cl_Driver* poDriver, u32 ulCount)
{
    const DWORD ulUsage =
        (poDriver->m_ulCapsFlags & GDRV_C_ulCapsHardwareVertexProcessing) ? 0 : D3DUSAGE_SOFTWAREPROCESSING;
    IDirect3DIndexBuffer9* pBuffer = nullptr;
    if (FAILED(poDriver->m_pDevice->CreateIndexBuffer(ulCount * 2, ulUsage, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pBuffer,
                                                      nullptr)) ||
        !pBuffer)
        return nullptr;
    auto* pst = static_cast<GDRV_st_Buffer*>(ENG_fn_pAlignedAlloc16(sizeof(GDRV_st_Buffer)));
    if (!pst) {
        pBuffer->Release();
        return nullptr;
    }
    std::memset(pst, 0, sizeof *pst);
    pst->m_uwRefCount = 1;
    pst->m_pBuffer = pBuffer;
    pst->m_ulSize = ulCount * 2;
    pst->m_ulCapacity = ulCount;
    return pst;
}

namespace {

// Touched only from the main thread: owners register when their state is
// made or freed, and the world's free and after-load step run between frames.
GDRV_st_SharedBufferOwner s_astSharedOwners[GDRV_C_ulSharedBufferOwners] = {};
// A running total; releases add to it and nothing sets it back.
u32 s_ulSharedReleased = 0;

}  // namespace

bool GDRV_fn_bAddSharedBufferOwner(const GDRV_st_SharedBufferOwner& stOwner)
{
    if (!stOwner.m_pOwner || !stOwner.m_pfnRelease || !stOwner.m_pfnMake)
        return false;
    // The scan goes through the whole table even after a free slot is found, because the same
    // owner may be registered in a later slot.
    GDRV_st_SharedBufferOwner* pFree = nullptr;
    for (GDRV_st_SharedBufferOwner& st : s_astSharedOwners) {
        if (st.m_pOwner == stOwner.m_pOwner)
            return false;
        if (!st.m_pOwner && !pFree)
            pFree = &st;
    }
    if (!pFree)
        return false;
    *pFree = stOwner;
    return true;
}

void GDRV_fn_vRemoveSharedBufferOwner(const void* pOwner)
{
    for (GDRV_st_SharedBufferOwner& st : s_astSharedOwners)
        if (pOwner && st.m_pOwner == pOwner)
            st = {};
}

void GDRV_fn_vReleaseSharedBuffers()
{
    // Entries stay registered after the release, so GDRV_fn_vMakeSharedBuffers can call the same
    // owners later.
    for (const GDRV_st_SharedBufferOwner& st : s_astSharedOwners)
        if (st.m_pOwner)
            s_ulSharedReleased += st.m_pfnRelease(st.m_pOwner);
}

void GDRV_fn_vMakeSharedBuffers()
{
    for (const GDRV_st_SharedBufferOwner& st : s_astSharedOwners)
        if (st.m_pOwner)
            st.m_pfnMake(st.m_pOwner);
}

u32 GDRV_fn_ulSharedBuffersReleased()
{
    return s_ulSharedReleased;
}
