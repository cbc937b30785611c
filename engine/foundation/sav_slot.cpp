/*
 * Runs saved-game requests one at a time between the game and a storage device, and keeps the
 * in-memory record of named values. A request checks its preconditions, leaves the idle state and
 * is posted to the device; the device later answers through the matching vOn... method, which
 * forwards the result to a listener and returns the service to idle. Until then the other requests
 * answer busy. The state, the index in flight, the current slot and one shared buffer tie a
 * request to its result. The free functions pass calls to a single global service, which must be
 * created first, and edit the record's entries.
 */
#include "engine/foundation/sav_slot.h"

#include "engine/foundation/eng_crc.h"
#include "engine/foundation/sav_common.h"
#include "engine/foundation/sav_save_data.h"
#include "engine/foundation/sav_storage_device.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_memory.h"

#include <cstring>
#include <new>

namespace {

SAV_cl_Slot* g_poService = nullptr;

// The default factory, used when the service's creator passes none. A failed allocation gives
// null, which the requests later report as a missing device.
SAV_cl_Device* poMakeStorageDevice(SAV_cl_Listener* poListener)
{
    return new (std::nothrow) SAV_cl_StorageDevice(poListener);
}

// Allocates a zeroed record: a header, then ulCapacity entries of 8 bytes, each a 32-bit key
// followed by a 32-bit value. With a capacity of 10 the size is the header plus 80 bytes. The used
// count starts at 0 through the clearing. The caller owns the result and releases it with
// ENG_fn_vAlignedFree16.
u8* pNewRecord(u32 ulCapacity)
{
    const u32 ulSize = SAV_C_ulInfoHeaderSize + ulCapacity * 8;
    u8* p = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulSize));
    if (!p)
        return nullptr;
    std::memset(p, 0, ulSize);
    Trov::WriteU32Le(p + SAV_C_ulInfoOffKind, SAV_C_ulInfoKind);
    Trov::WriteU32Le(p + SAV_C_ulInfoOffSize, ulSize);
    Trov::WriteU32Le(p + SAV_C_ulInfoOffCapacity, ulCapacity);
    return p;
}

// Entries hold this CRC-32 in place of the name, so a name cannot be recovered from a record.
// Changing the hash would make the keys of records already on disk unfindable.
u32 ulKeyOf(const char* szName)
{
    return szName ? ENG_fn_ulCrc32(szName, static_cast<u32>(std::strlen(szName))) : 0;
}

}  // namespace

SAV_cl_Slot::SAV_cl_Slot(tdpfn_poMakeDevice pfnMakeDevice)
{
    m_poDevice = (pfnMakeDevice ? pfnMakeDevice : poMakeStorageDevice)(this);
    // The reserve is the room the device wants in front of the payload; save, read and free-space
    // requests all add it to their sizes.
    if (m_poDevice)
        m_ulHeaderReserve = m_poDevice->ulGetHeaderReserve();
    // A record exists from the start, so values can be set and queried before any record has been
    // read.
    m_pSaveInfo = pNewRecord(SAV_C_ulInfoCapacity);
}

SAV_cl_Slot::~SAV_cl_Slot()
{
    vFreeBuffer();
    // The device's worker is stopped before the record it may be writing goes.
    delete m_poDevice;
    m_poDevice = nullptr;
    vDropSaveInfo();
}

// Results go to the listener set on the service, else to the save data object. Either may be
// missing, so callers test for null and still finish the request when nobody listens.
SAV_cl_Listener* SAV_cl_Slot::poForward() const
{
    return m_poForward ? m_poForward : SAV_fn_pGetSaveData();
}

// Clears the pointer and size too, so a repeated call does no harm and each request can start by
// calling it.
void SAV_cl_Slot::vFreeBuffer()
{
    ENG_fn_vAlignedFree16(m_pBuffer);
    m_pBuffer = nullptr;
    m_ulBufferSize = 0;
}

void SAV_cl_Slot::vDropSaveInfo()
{
    ENG_fn_vAlignedFree16(m_pSaveInfo);
    m_pSaveInfo = nullptr;
}

// Puts the service in a request's state and posts it; a device that refuses
// at once leaves the service idle.
template <class Post>
s32 SAV_cl_Slot::lIssue(u32 ulState, Post fnPost)
{
    // The state is set before posting because the vOn... methods ignore results that do not match
    // it: an answer arriving before fnPost returns would otherwise be lost.
    m_ulState = ulState;
    const s32 lResult = fnPost();
    if (lResult != SAV_C_lDone)
        m_ulState = e_Idle;
    return lResult;
}

s32 SAV_cl_Slot::lEnumerate(u32 ulSlot, u32 ulPassed)
{
    if (m_ulState != e_Idle)
        return SAV_C_lBusy;
    if (!m_poDevice)
        return SAV_C_lNoDevice;
    // The slot is remembered here because later save, read, delete and free-space requests take no
    // slot and use this one.
    m_ulCurrentSlot = ulSlot;
    return lIssue(e_Enumerate, [&] { return m_poDevice->lEnumerate(ulSlot, ulPassed); });
}

s32 SAV_cl_Slot::lCheckFreeSpace(u32 ulSaveCount)
{
    if (m_ulState != e_Idle)
        return SAV_C_lBusy;
    // A maximum size of 0 means lConfigure has not succeeded yet. The space asked for is based on
    // that maximum, not on the size of a particular save.
    if (!m_ulMaximumSize)
        return SAV_C_lNoService;
    if (!m_poDevice)
        return SAV_C_lNoDevice;
    return lIssue(e_FreeSpace, [&] {
        return m_poDevice->lCheckFreeSpace(m_ulCurrentSlot, ulSaveCount, m_ulMaximumSize + m_ulHeaderReserve, 1);
    });
}

// Gathers the pieces into one buffer, laid out as reserve, payload and padding, and posts it. The
// pieces are copied before this returns, so the caller may release them afterwards; the buffer
// stays allocated until vOnWritten or vOnError.
s32 SAV_cl_Slot::lSave(u32 ulTotalSize, s32 lIndex, u32 ulTag, const char16_t* pwszName, const char16_t* pwszComment,
                       u32 ulPassed, const u32* pulHeaderValue, const ENG_st_Array* pPieces)
{
    if (m_ulState != e_Idle)
        return SAV_C_lBusy;
    if (!m_ulMaximumSize)
        return SAV_C_lNoService;
    if (ulTotalSize > m_ulMaximumSize)
        return SAV_C_lTooLarge;
    if (!pPieces || pPieces->m_ulCount == 0)
        return SAV_C_lBadArgument;
    if (!m_poDevice)
        return SAV_C_lNoDevice;
    const SAV_st_Piece* pPiece = ENG_fn_pArrayData<SAV_st_Piece>(pPieces);
    // The pieces are copied into a buffer of the total's size: they must add
    // up to exactly that.
    u64 ullSum = 0;
    // Summed in 64 bits so that the total cannot wrap: two pieces of 0x80000000 bytes would add up
    // to 0 in 32 bits and match an empty save.
    for (u32 i = 0; i < pPieces->m_ulCount; ++i)
        ullSum += pPiece[i].m_ulSize;
    if (ullSum != ulTotalSize)
        return SAV_C_lBadArgument;

    vFreeBuffer();
    // A fixed-size device gets the configured maximum each time. With a maximum of 1000 and pieces
    // of 300 and 200 bytes, 500 bytes are copied and the last 500 are zeroed below.
    const u32 ulDataSize = m_poDevice->bIsFixedSize() ? m_ulMaximumSize : ulTotalSize;
    const u64 ullBytes = u64(ulDataSize) + m_ulHeaderReserve;
    // Keeps the size within 32 bits before the cast; a wrapped value would allocate too little for
    // the copies that follow.
    if (ullBytes == 0 || ullBytes > 0xFFFFFFF0ull)
        return SAV_C_lNoMemory;
    m_pBuffer = static_cast<u8*>(ENG_fn_pAlignedAlloc16(static_cast<u32>(ullBytes)));
    if (!m_pBuffer)
        return SAV_C_lNoMemory;
    m_ulBufferSize = static_cast<u32>(ullBytes);
    std::memset(m_pBuffer, 0, m_ulHeaderReserve);
    u8* pOut = m_pBuffer + m_ulHeaderReserve;
    for (u32 i = 0; i < pPieces->m_ulCount; ++i) {
        // An empty piece may carry a null pointer, which must not reach memcpy even with a length
        // of 0.
        if (pPiece[i].m_ulSize)
            std::memcpy(pOut, pPiece[i].m_pData, pPiece[i].m_ulSize);
        pOut += pPiece[i].m_ulSize;
    }
    if (ulDataSize > ulTotalSize)
        std::memset(pOut, 0, ulDataSize - ulTotalSize);

    // Kept so that vOnWritten can tell whether the reported index belongs to this request.
    m_lIndexInFlight = lIndex;
    return lIssue(e_Save, [&] {
        return m_poDevice->lWriteSave(m_ulCurrentSlot, lIndex, ulTag, pwszName, pwszComment, ulPassed, pulHeaderValue,
                                      pulHeaderValue ? 1 : 0, m_pBuffer, m_ulBufferSize);
    });
}

// The payload's size is not known yet, so the buffer takes the configured maximum plus the
// reserve. It belongs to the service and is released by vOnRead, by vOnError, or here when the
// device refuses.
s32 SAV_cl_Slot::lRead(s32 lIndex)
{
    if (m_ulState != e_Idle)
        return SAV_C_lBusy;
    if (!m_poDevice)
        return SAV_C_lNoDevice;
    if (!m_ulMaximumSize)
        return SAV_C_lNoService;
    vFreeBuffer();
    const u64 ullBytes = u64(m_ulMaximumSize) + m_ulHeaderReserve;
    if (ullBytes > 0xFFFFFFF0ull)
        return SAV_C_lNoMemory;
    m_pBuffer = static_cast<u8*>(ENG_fn_pAlignedAlloc16(static_cast<u32>(ullBytes)));
    if (!m_pBuffer)
        return SAV_C_lNoMemory;
    m_ulBufferSize = static_cast<u32>(ullBytes);
    m_lIndexInFlight = lIndex;
    const s32 lResult =
        lIssue(e_Read, [&] { return m_poDevice->lReadSave(m_ulCurrentSlot, lIndex, m_pBuffer, m_ulBufferSize); });
    if (lResult != SAV_C_lDone)
        vFreeBuffer();
    return lResult;
}

s32 SAV_cl_Slot::lDelete(s32 lIndex)
{
    if (m_ulState != e_Idle)
        return SAV_C_lBusy;
    if (!m_poDevice)
        return SAV_C_lNoDevice;
    m_lIndexInFlight = lIndex;
    return lIssue(e_Delete, [&] { return m_poDevice->lDeleteSave(m_ulCurrentSlot, lIndex); });
}

// Replaces the record with an empty one for ulSlot, in memory only and without needing a device.
// Pointers into the former record are invalid afterwards, even when the new allocation fails.
s32 SAV_cl_Slot::lNewSaveInfo(u32 ulSlot)
{
    if (m_ulState != e_Idle)
        return SAV_C_lBusy;
    vDropSaveInfo();
    m_ulCurrentSlot = ulSlot;
    m_pSaveInfo = pNewRecord(SAV_C_ulInfoCapacity);
    return m_pSaveInfo ? SAV_C_lDone : SAV_C_lNoMemory;
}

s32 SAV_cl_Slot::lWriteInfo(u32 ulSlot)
{
    if (m_ulState != e_Idle)
        return SAV_C_lBusy;
    if (!m_pSaveInfo || !m_poDevice)
        return SAV_C_lNoService;
    m_ulCurrentSlot = ulSlot;
    // The device gets the record itself, not a copy, with the length stored in its header. The
    // busy state keeps lNewSaveInfo and lReadInfo from freeing it while the write is pending.
    return lIssue(e_InfoWrite, [&] {
        return m_poDevice->lWriteBlob(ulSlot, m_pSaveInfo, Trov::ReadU32Le(m_pSaveInfo + SAV_C_ulInfoOffSize));
    });
}

// Reads into the shared buffer rather than into a record; vOnInfoRead checks the bytes and builds
// the record from them.
s32 SAV_cl_Slot::lReadInfo(u32 ulSlot)
{
    if (m_ulState != e_Idle)
        return SAV_C_lBusy;
    if (!m_poDevice)
        return SAV_C_lNoService;
    vFreeBuffer();
    m_pBuffer = static_cast<u8*>(ENG_fn_pAlignedAlloc16(SAV_C_ulInfoMaxSize));
    if (!m_pBuffer)
        return SAV_C_lNoMemory;
    m_ulBufferSize = SAV_C_ulInfoMaxSize;
    m_ulCurrentSlot = ulSlot;
    // Set by hand rather than through lIssue, because a refusal here must also bring back a
    // record. The record is dropped before posting, so a quick answer cannot have its new record
    // thrown away.
    m_ulState = e_InfoRead;
    // Until the result arrives there is no record, and value queries say so.
    vDropSaveInfo();
    const s32 lResult = m_poDevice->lReadBlob(ulSlot, m_pBuffer, SAV_C_ulInfoMaxSize);
    if (lResult != SAV_C_lDone) {
        m_ulState = e_Idle;
        vFreeBuffer();
        // The former record is already gone, so a refusal leaves an empty one and its values are
        // lost. Failing to allocate it hides the device's own code.
        m_pSaveInfo = pNewRecord(SAV_C_ulInfoCapacity);
        if (!m_pSaveInfo)
            return SAV_C_lNoMemory;
    }
    return lResult;
}

s32 SAV_cl_Slot::lConfigure(u32 ulMaximumSize, u32 ulCount)
{
    if (ulMaximumSize < 1 || ulCount < 1)
        return SAV_C_lBadArgument;
    // Stored before the device is asked, so the new maximum stays in force even when the device
    // answers an error.
    m_ulMaximumSize = ulMaximumSize;
    return m_poDevice ? m_poDevice->lConfigure(ulMaximumSize, ulCount) : SAV_C_lDone;
}

s32 SAV_cl_Slot::lGetValue(u32 ulSlot, const char* szName, u32* pulValue)
{
    if (m_ulState != e_Idle)
        return SAV_C_lBusy;
    if (!m_pSaveInfo || ulSlot != m_ulCurrentSlot)
        return SAV_C_lRegistry;
    // An unknown name also answers done and leaves *pulValue untouched, so callers should preset
    // it to their default.
    if (const u8* pEntry = SAV_fn_pFindSaveInfoKey(m_pSaveInfo, szName))
        if (pulValue)
            *pulValue = Trov::ReadU32Le(pEntry + 4);
    return SAV_C_lDone;
}

// Ends a request whose result names another index or slot. The listener gets a bad-argument error
// with the reported number, a negative one appearing as a large unsigned value: -1 arrives as
// 0xFFFFFFFF.
void SAV_cl_Slot::vRefuseResult(s32 lReported)
{
    vFreeBuffer();
    m_ulState = e_Idle;
    if (SAV_cl_Listener* po = poForward())
        po->vOnError(SAV_C_lBadArgument, static_cast<u32>(lReported));
}

void SAV_cl_Slot::vOnEnumerated()
{
    // A result for a request that is no longer pending, for instance one already ended by
    // vOnError, is dropped silently.
    if (m_ulState != e_Enumerate)
        return;
    if (SAV_cl_Listener* po = poForward())
        po->vOnEnumerated();
    // Idle only after the listener returns, so a request made inside the callback answers busy.
    // The free-space, read, write, delete and record-written results follow the same order.
    m_ulState = e_Idle;
}

void SAV_cl_Slot::vOnFreeSpace(u32 ulMissing)
{
    if (m_ulState != e_FreeSpace)
        return;
    if (SAV_cl_Listener* po = poForward())
        po->vOnFreeSpace(ulMissing);
    m_ulState = e_Idle;
}

void SAV_cl_Slot::vOnRead(s32 lIndex, void* pData, u32 ulSize)
{
    if (m_ulState != e_Read)
        return;
    if (lIndex != m_lIndexInFlight) {
        vRefuseResult(lIndex);
        return;
    }
    // The reserve is stripped from both pointer and size: with a reserve of 16, a result of 516
    // bytes is passed on as 500, and one of 10 bytes as 0. The service frees its buffer right
    // after the call, so the listener must copy what it keeps.
    if (SAV_cl_Listener* po = poForward())
        po->vOnRead(lIndex, static_cast<u8*>(pData) + m_ulHeaderReserve,
                    ulSize > m_ulHeaderReserve ? ulSize - m_ulHeaderReserve : 0);
    vFreeBuffer();
    m_ulState = e_Idle;
}

void SAV_cl_Slot::vOnWritten(s32 lIndex)
{
    if (m_ulState != e_Save)
        return;
    // Requests made with index -2 or -3 accept whatever index the device reports; others must
    // match. A request for 3 answered with 4 is refused, while -2 answered with 4 passes and the
    // listener learns the 4.
    if (m_lIndexInFlight != -2 && m_lIndexInFlight != -3 && lIndex != m_lIndexInFlight) {
        vRefuseResult(lIndex);
        return;
    }
    if (SAV_cl_Listener* po = poForward())
        po->vOnWritten(lIndex);
    vFreeBuffer();
    m_ulState = e_Idle;
}

void SAV_cl_Slot::vOnDeleted(s32 lIndex)
{
    if (m_ulState != e_Delete)
        return;
    if (lIndex != m_lIndexInFlight) {
        vRefuseResult(lIndex);
        return;
    }
    if (SAV_cl_Listener* po = poForward())
        po->vOnDeleted(lIndex);
    m_ulState = e_Idle;
}

// Checks a record read from the device and makes a copy of it the current one. On false the
// current record, if there is one, stays as it was; it is dropped only once the replacement is
// complete.
bool SAV_cl_Slot::bConvertInfo(const u8* pBuffer, u32 ulLength)
{
    if (!pBuffer || ulLength < 12)
        return false;
    const u32 ulKind = Trov::ReadU32Le(pBuffer + SAV_C_ulInfoOffKind);
    const u32 ulSize = Trov::ReadU32Le(pBuffer + SAV_C_ulInfoOffSize);
    const u32 ulCapacity = Trov::ReadU32Le(pBuffer + SAV_C_ulInfoOffCapacity);
    // The stored size drives the copies below, so it may exceed neither the bytes received nor the
    // largest record.
    if (ulCapacity == 0 || ulSize > SAV_C_ulInfoMaxSize || ulLength < ulSize)
        return false;
    if (ulKind >= 1 && ulKind <= 3) {
        // Older layouts are widened to the current one, keeping their entries.
        u8* pRecord = pNewRecord(SAV_C_ulInfoCapacity);
        if (!pRecord)
            return false;
        std::memcpy(pRecord, pBuffer, ulSize);
        // The copy has overwritten the new record's header with the old one, so kind, size and
        // capacity are put back. Entries beyond the old ones remain zero.
        Trov::WriteU32Le(pRecord + SAV_C_ulInfoOffKind, SAV_C_ulInfoKind);
        Trov::WriteU32Le(pRecord + SAV_C_ulInfoOffSize, SAV_C_ulInfoMaxSize);
        Trov::WriteU32Le(pRecord + SAV_C_ulInfoOffCapacity, SAV_C_ulInfoCapacity);
        vDropSaveInfo();
        m_pSaveInfo = pRecord;
        return true;
    }
    // Counted in 64 bits: a capacity whose entries wrap in 32 bits would
    // otherwise agree with a small size and be walked past the record's end.
    if (ulKind != SAV_C_ulInfoKind || u64(ulSize) != SAV_C_ulInfoHeaderSize + u64(ulCapacity) * 8)
        return false;
    // The size check above makes this allocation exactly ulSize bytes, so the copy fills it to the
    // end.
    u8* pRecord = pNewRecord(ulCapacity);
    if (!pRecord)
        return false;
    std::memcpy(pRecord, pBuffer, ulSize);
    vDropSaveInfo();
    m_pSaveInfo = pRecord;
    return true;
}

void SAV_cl_Slot::vOnInfoRead(u32 ulSlot, void* pBuffer, u32 ulSize)
{
    if (m_ulState != e_InfoRead)
        return;
    if (ulSlot != m_ulCurrentSlot) {
        // lReadInfo dropped the record, so an empty one is put in place before the refusal is
        // reported.
        if (!m_pSaveInfo)
            m_pSaveInfo = pNewRecord(SAV_C_ulInfoCapacity);
        vRefuseResult(static_cast<s32>(ulSlot));
        return;
    }
    // Converted before the buffer is freed, since pBuffer may point into it. The service is idle
    // before the listener is called, so the listener may issue its next request from this
    // callback.
    const bool bConverted = bConvertInfo(static_cast<const u8*>(pBuffer), ulSize);
    vFreeBuffer();
    m_ulState = e_Idle;
    if (!bConverted) {
        // A damaged record is replaced by an empty one for the slot.
        if (!m_pSaveInfo)
            m_pSaveInfo = pNewRecord(SAV_C_ulInfoCapacity);
        if (SAV_cl_Listener* po = poForward())
            po->vOnError(SAV_C_lBadBlob, 0);
        return;
    }
    if (SAV_cl_Listener* po = poForward())
        po->vOnInfoRead(ulSlot, m_pSaveInfo, Trov::ReadU32Le(m_pSaveInfo + SAV_C_ulInfoOffSize));
}

void SAV_cl_Slot::vOnInfoWritten(u32 ulSlot)
{
    if (m_ulState != e_InfoWrite)
        return;
    if (ulSlot != m_ulCurrentSlot) {
        vRefuseResult(static_cast<s32>(ulSlot));
        return;
    }
    if (SAV_cl_Listener* po = poForward())
        po->vOnInfoWritten(ulSlot);
    m_ulState = e_Idle;
}

// Ends whatever request is pending, without checking the state. An interrupted record read gets an
// empty record, as lReadInfo had dropped the old one.
void SAV_cl_Slot::vOnError(s32 lCode, u32 ulValue)
{
    if (SAV_cl_Listener* po = poForward())
        po->vOnError(lCode, ulValue);
    vFreeBuffer();
    if (m_ulState == e_InfoRead && !m_pSaveInfo)
        m_pSaveInfo = pNewRecord(SAV_C_ulInfoCapacity);
    m_ulState = e_Idle;
}

// Passes a message on without ending the request: state, buffer and record stay as they are.
void SAV_cl_Slot::vOnNotice(s32 lCode, u32 ulValue)
{
    if (SAV_cl_Listener* po = poForward())
        po->vOnNotice(lCode, ulValue);
}

// Creates the service on the first call. Later calls return the existing one and ignore
// pfnMakeDevice until SAV_fn_vDestroySaveService has run.
SAV_cl_Slot* SAV_fn_pCreateSaveService(SAV_cl_Slot::tdpfn_poMakeDevice pfnMakeDevice)
{
    if (!g_poService)
        g_poService = new (std::nothrow) SAV_cl_Slot(pfnMakeDevice);
    return g_poService;
}

void SAV_fn_vDestroySaveService()
{
    delete g_poService;
    g_poService = nullptr;
}

SAV_cl_Slot* SAV_fn_pGetSaveService()
{
    return g_poService;
}

s32 SAV_fn_lServiceEnumerate(u32 ulSlot, u32 ulPassed)
{
    return g_poService ? g_poService->lEnumerate(ulSlot, ulPassed) : SAV_C_lNoDevice;
}

s32 SAV_fn_lServiceCheckFreeSpace(u32 ulSaveCount)
{
    return g_poService ? g_poService->lCheckFreeSpace(ulSaveCount) : SAV_C_lNoDevice;
}

s32 SAV_fn_lServiceSave(u32 ulTotalSize, s32 lIndex, u32 ulTag, const char16_t* pwszName, const char16_t* pwszComment,
                        u32 ulPassed, const u32* pulHeaderValue, const ENG_st_Array* pPieces)
{
    return g_poService ? g_poService->lSave(ulTotalSize, lIndex, ulTag, pwszName, pwszComment, ulPassed,
                                            pulHeaderValue, pPieces)
                       : SAV_C_lNoDevice;
}

s32 SAV_fn_lServiceRead(s32 lIndex)
{
    return g_poService ? g_poService->lRead(lIndex) : SAV_C_lNoDevice;
}

s32 SAV_fn_lServiceDelete(s32 lIndex)
{
    return g_poService ? g_poService->lDelete(lIndex) : SAV_C_lNoDevice;
}

// Asks the device directly about a listed save of the current slot. Unlike the count query below,
// this and the tag and time queries do not check for a pending request here.
s32 SAV_fn_lServiceGetValue(s32 lIndex, u32 ulValueIndex, u32* pulValue)
{
    SAV_cl_Device* poDevice = g_poService ? g_poService->poGetDevice() : nullptr;
    return poDevice ? poDevice->lGetSaveValue(g_poService->ulGetCurrentSlot(), lIndex, ulValueIndex, pulValue)
                    : SAV_C_lNoService;
}

s32 SAV_fn_lServiceGetTag(s32 lIndex, u32* pulTag)
{
    SAV_cl_Device* poDevice = g_poService ? g_poService->poGetDevice() : nullptr;
    return poDevice ? poDevice->lGetSaveTag(g_poService->ulGetCurrentSlot(), lIndex, pulTag) : SAV_C_lNoService;
}

s32 SAV_fn_lServiceGetTime(s32 lIndex, u16* puwTime)
{
    SAV_cl_Device* poDevice = g_poService ? g_poService->poGetDevice() : nullptr;
    return poDevice ? poDevice->lGetSaveTime(g_poService->ulGetCurrentSlot(), lIndex, puwTime) : SAV_C_lNoService;
}

s32 SAV_fn_lServiceGetCount(u32* pulCount)
{
    if (!g_poService)
        return SAV_C_lNoService;
    // An enumeration, save or delete in progress may change the list, so the count is given only
    // when idle.
    if (g_poService->ulGetState() != SAV_cl_Slot::e_Idle)
        return SAV_C_lBusy;
    SAV_cl_Device* poDevice = g_poService->poGetDevice();
    return poDevice ? poDevice->lGetSaveCount(g_poService->ulGetCurrentSlot(), pulCount) : SAV_C_lNoDevice;
}

s32 SAV_fn_lNewSaveInfo(u32 ulSlot)
{
    return g_poService ? g_poService->lNewSaveInfo(ulSlot) : SAV_C_lRegistry;
}

// Scans the whole capacity for the name's key and returns the entry, whose value lies 4 bytes in.
// The pointer leads into the record and lasts only as long as it does.
u8* SAV_fn_pFindSaveInfoKey(u8* pSaveInfo, const char* szName)
{
    if (!pSaveInfo)
        return nullptr;
    const u32 ulKey = ulKeyOf(szName);
    const u32 ulCapacity = Trov::ReadU32Le(pSaveInfo + SAV_C_ulInfoOffCapacity);
    u8* pEntry = pSaveInfo + SAV_C_ulInfoHeaderSize;
    for (u32 i = 0; i < ulCapacity; ++i, pEntry += 8)
        if (Trov::ReadU32Le(pEntry) == ulKey)
            return pEntry;
    return nullptr;
}

// Updates the name's entry or appends one, in memory only; SAV_fn_lServiceWriteInfo stores the
// record. A full record still accepts new values for names it holds.
s32 SAV_fn_lSetValue(const char* szName, u8* pSaveInfo, u32 ulValue)
{
    if (!pSaveInfo)
        return SAV_C_lRegistry;
    if (u8* pEntry = SAV_fn_pFindSaveInfoKey(pSaveInfo, szName)) {
        Trov::WriteU32Le(pEntry + 4, ulValue);
        return SAV_C_lDone;
    }
    const u32 ulUsed = Trov::ReadU32Le(pSaveInfo + SAV_C_ulInfoOffUsed);
    if (ulUsed >= Trov::ReadU32Le(pSaveInfo + SAV_C_ulInfoOffCapacity))
        return SAV_C_lInfoFull;
    // Entries fill up in order, so the used count is also the next free position: with 2 used, the
    // new entry starts 16 bytes after the header and the count becomes 3.
    u8* pEntry = pSaveInfo + SAV_C_ulInfoHeaderSize + ulUsed * 8;
    Trov::WriteU32Le(pEntry, ulKeyOf(szName));
    Trov::WriteU32Le(pEntry + 4, ulValue);
    Trov::WriteU32Le(pSaveInfo + SAV_C_ulInfoOffUsed, ulUsed + 1);
    return SAV_C_lDone;
}

s32 SAV_fn_lServiceWriteInfo(u32 ulSlot)
{
    return g_poService ? g_poService->lWriteInfo(ulSlot) : SAV_C_lNoService;
}

s32 SAV_fn_lServiceReadInfo(u32 ulSlot)
{
    return g_poService ? g_poService->lReadInfo(ulSlot) : SAV_C_lNoService;
}

s32 SAV_fn_lServiceConfigure(u32 ulMaximumSize, u32 ulCount)
{
    return g_poService ? g_poService->lConfigure(ulMaximumSize, ulCount) : SAV_C_lNoService;
}
