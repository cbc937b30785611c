/*
 * Carries out save requests away from the main thread. A request call records its arguments in the
 * request fields, lPost marks them posted and wakes the worker, and lRunRequest hands them to the
 * registry and save-file functions. vDispatch then turns the outcome into one listener call and
 * opens the device for the next request. Payloads and read buffers are used in place, so the
 * caller must keep them alive until the result is delivered, while names, comments and header
 * values are copied. An enumeration fills the save list that the list queries read by index.
 */
#include "engine/foundation/sav_storage_device.h"

#include "engine/foundation/eng_thread.h"
#include "engine/foundation/sav_common.h"
#include "engine/foundation/sav_registry.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/filesystem/trov_host_file.h"

#include <cstring>
#include <new>
#include <thread>

namespace {

// Null comes back both for a null string and for a failed allocation, so the caller has to compare
// the copy with its source to tell them apart. The copy is released with ENG_fn_vAlignedFree16.
char16_t* pwszCopy(const char16_t* pwsz)
{
    if (!pwsz)
        return nullptr;
    // The extra unit is the terminator: a name of 3 units takes (3 + 1) * 2 = 8 bytes.
    const u32 ulBytes = (SAV_fn_ulWideLength(pwsz) + 1) * sizeof(char16_t);
    char16_t* pCopy = static_cast<char16_t*>(ENG_fn_pAlignedAlloc16(ulBytes));
    if (pCopy)
        std::memcpy(pCopy, pwsz, ulBytes);
    return pCopy;
}

}  // namespace

SAV_cl_StorageDevice::SAV_cl_StorageDevice(SAV_cl_Listener* poListener) : m_poListener(poListener)
{
    Trov::MakeHostFolder(SAV_fn_pszGetUserFolder(), 0700);
    // The thread object goes into the member before it starts, because the worker waits through
    // m_poThread as soon as its loop runs.
    m_poThread.reset(new (std::nothrow) ENG_cl_Thread(0));
    if (m_poThread && !m_poThread->bStart(&SAV_cl_StorageDevice::vWorkerEntry, this, "SaveStorage")) {
        Trov::LogF(Trov::LogError, "SAV: the storage thread cannot start (%s); saves are not served\n",
                   m_poThread->szGetStartError());
        // With the member empty, lBeginRequest refuses requests with 18 instead of accepting work
        // that nobody would run.
        m_poThread.reset();
    }
}

SAV_cl_StorageDevice::~SAV_cl_StorageDevice()
{
    if (m_poThread) {
        // The flag is set before the signal so that a waiting worker wakes up and sees it. A
        // request already running is finished before the join returns; one that is still only
        // posted is dropped, and no result is dispatched.
        m_bStop.store(true);
        m_poThread->vSignal();
        m_poThread->vJoin();
        m_poThread.reset();
    }
    // Only after the join, since a running save reads these copies and the list until it ends.
    vFreeRequestCopies();
    ENG_fn_vArrayFree(&m_stList);
}

s32 SAV_cl_StorageDevice::lStatus()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_lStatus;
}

void SAV_cl_StorageDevice::vFreeRequestCopies()
{
    ENG_fn_vAlignedFree16(m_pwszName);
    ENG_fn_vAlignedFree16(m_pwszComment);
    ENG_fn_vAlignedFree16(m_pulValues);
    // Clearing the pointers keeps the next request or the destructor from freeing the same blocks
    // again.
    m_pwszName = nullptr;
    m_pwszComment = nullptr;
    m_pulValues = nullptr;
}

s32 SAV_cl_StorageDevice::lBeginRequest()
{
    // Without its worker the device could never finish a request.
    if (!m_poThread)
        return SAV_C_lNoDevice;
    // A finished request still counts as busy until vDispatch has delivered it, so its fields
    // cannot be overwritten before the listener has seen them.
    if (lStatus() != e_Idle)
        return SAV_C_lBusy;
    vFreeRequestCopies();
    m_pData = nullptr;
    m_pBuffer = nullptr;
    m_ulTag = 0;
    m_ulValueCount = 0;
    m_ulFileCount = 0;
    m_ulSize = 0;
    m_lIndex = 0;
    m_ulResultLength = 0;
    return SAV_C_lDone;
}

s32 SAV_cl_StorageDevice::lPost(u32 ulOperation)
{
    // The operation and the request fields are written before the lock is taken. Releasing the
    // lock publishes them to the worker, which takes the same lock before it reads them.
    m_ulOperation = ulOperation;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_lStatus = e_Posted;
        m_lResult = SAV_C_lNoResult;
        m_ulResultValue = 0;
    }
    if (m_poThread)
        m_poThread->vSignal();
    return SAV_C_lDone;
}

s32 SAV_cl_StorageDevice::lWriteBlob(u32 ulSlot, const void* pData, u32 ulSize)
{
    if (!pData)
        return SAV_C_lBadArgument;
    if (const s32 lBegin = lBeginRequest(); lBegin != SAV_C_lDone)
        return lBegin;
    m_ulSlot = ulSlot;
    // Only the pointer is kept; the worker reads the bytes later, so they must neither move nor
    // change before the result.
    m_pData = pData;
    m_ulSize = ulSize;
    return lPost(e_WriteBlob);
}

s32 SAV_cl_StorageDevice::lReadBlob(u32 ulSlot, void* pBuffer, u32 ulCapacity)
{
    if (!pBuffer)
        return SAV_C_lBadArgument;
    if (const s32 lBegin = lBeginRequest(); lBegin != SAV_C_lDone)
        return lBegin;
    m_ulSlot = ulSlot;
    m_pBuffer = pBuffer;
    // For reads m_ulSize is the room in the buffer; the length actually read comes back separately
    // in m_ulResultLength.
    m_ulSize = ulCapacity;
    return lPost(e_ReadBlob);
}

s32 SAV_cl_StorageDevice::lEnumerate(u32 ulSlot, u32)
{
    if (const s32 lBegin = lBeginRequest(); lBegin != SAV_C_lDone)
        return lBegin;
    m_ulSlot = ulSlot;
    return lPost(e_Enumerate);
}

s32 SAV_cl_StorageDevice::lGetSaveCount(u32, u32* pulCount)
{
    // Once idle is seen, the list stays still without holding the lock, because only a new post
    // from the main thread could set the worker on it.
    if (lStatus() != e_Idle)
        return SAV_C_lBusy;
    if (pulCount)
        *pulCount = m_stList.m_ulCount;
    return SAV_C_lDone;
}

s32 SAV_cl_StorageDevice::lCheckFreeSpace(u32 ulSlot, u32 ulFileCount, u32 ulPayloadSize, u32 ulValueCount)
{
    if (const s32 lBegin = lBeginRequest(); lBegin != SAV_C_lDone)
        return lBegin;
    m_ulSlot = ulSlot;
    m_ulFileCount = ulFileCount;
    m_ulSize = ulPayloadSize;
    m_ulValueCount = ulValueCount;
    return lPost(e_FreeSpace);
}

s32 SAV_cl_StorageDevice::lConfigure(u32, u32)
{
    return SAV_C_lDone;
}

s32 SAV_cl_StorageDevice::lListEntry(s32 lIndex, const SAV_st_SaveListEntry** ppEntry)
{
    if (lStatus() != e_Idle)
        return SAV_C_lBusy;
    // The sign is tested before the cast, and the count is the first refused index: with 3 saves,
    // 0 to 2 pass and 3 is refused.
    if (lIndex < 0 || static_cast<u32>(lIndex) >= m_stList.m_ulCount)
        return SAV_C_lBadArgument;
    *ppEntry = ENG_fn_pArrayData<SAV_st_SaveListEntry>(&m_stList) + lIndex;
    return SAV_C_lDone;
}

s32 SAV_cl_StorageDevice::lGetSaveValue(u32, s32 lIndex, u32 ulValueIndex, u32* pulValue)
{
    const SAV_st_SaveListEntry* pEntry = nullptr;
    const s32 lResult = lListEntry(lIndex, &pEntry);
    if (lResult != SAV_C_lDone)
        return lResult;
    if (ulValueIndex >= SAV_C_ulMaxHeaderValues)
        return SAV_C_lBadArgument;
    if (pulValue)
        *pulValue = pEntry->m_aulValues[ulValueIndex];
    return SAV_C_lDone;
}

s32 SAV_cl_StorageDevice::lGetSaveTag(u32, s32 lIndex, u32* pulTag)
{
    const SAV_st_SaveListEntry* pEntry = nullptr;
    const s32 lResult = lListEntry(lIndex, &pEntry);
    if (lResult == SAV_C_lDone && pulTag)
        *pulTag = pEntry->m_ulTag;
    return lResult;
}

s32 SAV_cl_StorageDevice::lGetSaveTime(u32, s32 lIndex, u16* puwTime)
{
    const SAV_st_SaveListEntry* pEntry = nullptr;
    const s32 lResult = lListEntry(lIndex, &pEntry);
    // The whole time array is copied, so the caller's buffer must have room for all of m_auwTime.
    if (lResult == SAV_C_lDone && puwTime)
        std::memcpy(puwTime, pEntry->m_auwTime, sizeof pEntry->m_auwTime);
    return lResult;
}

s32 SAV_cl_StorageDevice::lWriteSave(u32 ulSlot, s32 lIndex, u32 ulTag, const char16_t* pwszName,
                                     const char16_t* pwszComment, u32, const u32* pulValues, u32 ulValueCount,
                                     const void* pPayload, u32 ulPayloadSize)
{
    if (const s32 lBegin = lBeginRequest(); lBegin != SAV_C_lDone)
        return lBegin;
    m_pwszName = pwszCopy(pwszName);
    m_pwszComment = pwszCopy(pwszComment);
    // More than 8 values are refused by the writer; only 8 can matter.
    const u32 ulCopied = ulValueCount < SAV_C_ulMaxHeaderValues ? ulValueCount : SAV_C_ulMaxHeaderValues;
    if (ulCopied && pulValues) {
        m_pulValues = static_cast<u32*>(ENG_fn_pAlignedAlloc16(ulCopied * sizeof(u32)));
        // Returning here leaves the status idle, as nothing was posted. Copies already made stay
        // in the members until the next request or the destructor frees them.
        if (!m_pulValues)
            return SAV_C_lNoMemory;
        std::memcpy(m_pulValues, pulValues, ulCopied * sizeof(u32));
    }
    if ((pwszName && !m_pwszName) || (pwszComment && !m_pwszComment))
        return SAV_C_lNoMemory;
    m_ulSlot = ulSlot;
    m_lIndex = lIndex;
    m_ulTag = ulTag;
    // The count is passed on uncapped so that the writer can refuse it: 10 values give 8 copied
    // and a count of 10. Without a value array the count becomes 0.
    m_ulValueCount = m_pulValues ? ulValueCount : 0;
    m_pData = pPayload;
    m_ulSize = ulPayloadSize;
    return lPost(e_WriteSave);
}

s32 SAV_cl_StorageDevice::lReadSave(u32 ulSlot, s32 lIndex, void* pBuffer, u32 ulCapacity)
{
    if (const s32 lBegin = lBeginRequest(); lBegin != SAV_C_lDone)
        return lBegin;
    m_ulSlot = ulSlot;
    m_lIndex = lIndex;
    m_pBuffer = pBuffer;
    m_ulSize = ulCapacity;
    return lPost(e_ReadSave);
}

s32 SAV_cl_StorageDevice::lDeleteSave(u32 ulSlot, s32 lIndex)
{
    if (const s32 lBegin = lBeginRequest(); lBegin != SAV_C_lDone)
        return lBegin;
    m_ulSlot = ulSlot;
    m_lIndex = lIndex;
    return lPost(e_DeleteSave);
}

// Spins until the worker has finished or nothing is pending. It does not deliver the result: after
// e_Done the caller still needs vDispatch before the device accepts another request.
s32 SAV_cl_StorageDevice::lWait()
{
    for (;;) {
        const s32 lNow = lStatus();
        if (lNow == e_Idle || lNow == e_Done)
            return lNow;
        std::this_thread::yield();
    }
}

void SAV_cl_StorageDevice::vDispatch()
{
    s32 lResult;
    u32 ulValue;
    {
        // The lock covers only the copying of the result. The listener is called without it,
        // because a listener that queries the device takes this non-recursive mutex again through
        // lStatus.
        std::lock_guard<std::mutex> guard(m_oLock);
        if (m_lStatus != e_Done)
            return;
        lResult = m_lResult;
        ulValue = m_ulResultValue;
    }
    if (m_poListener) {
        if (lResult != SAV_C_lDone) {
            m_poListener->vOnError(lResult, ulValue);
        } else {
            // The request fields can be read here without the lock: the worker is finished with
            // them, and the status is still e_Done, which blocks new requests.
            switch (m_ulOperation) {
            case e_WriteBlob:
                m_poListener->vOnInfoWritten(m_ulSlot);
                break;
            case e_ReadBlob:
                m_poListener->vOnInfoRead(m_ulSlot, m_pBuffer, m_ulResultLength);
                break;
            case e_FreeSpace:
                m_poListener->vOnFreeSpace(ulValue);
                break;
            case e_Enumerate:
                m_poListener->vOnEnumerated();
                break;
            case e_WriteSave:
                m_poListener->vOnWritten(m_lIndex);
                break;
            case e_ReadSave:
                m_poListener->vOnRead(m_lIndex, m_pBuffer, m_ulResultLength);
                break;
            case e_DeleteSave:
                m_poListener->vOnDeleted(m_lIndex);
                break;
            default:
                break;
            }
        }
    }
    // Idle is set only after the listener returns, so a request or list query made from inside a
    // listener call is answered busy.
    std::lock_guard<std::mutex> guard(m_oLock);
    m_lStatus = e_Idle;
    m_lResult = SAV_C_lNoResult;
    m_ulResultValue = 0;
}

void SAV_cl_StorageDevice::vWorkerEntry(void* pArg)
{
    static_cast<SAV_cl_StorageDevice*>(pArg)->vWorkerLoop();
}

void SAV_cl_StorageDevice::vWorkerLoop()
{
    // The status is checked before the first wait, so a request posted while the thread was still
    // starting is picked up.
    while (!m_bStop.load()) {
        bool bRun = false;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            if (m_lStatus == e_Posted) {
                m_lStatus = e_Running;
                m_lResult = SAV_C_lNoResult;
                m_ulResultValue = 0;
                bRun = true;
            }
        }
        if (bRun) {
            u32 ulValue = 0;
            // The request runs without the lock, so the main thread can go on polling the status
            // during slow storage work.
            const s32 lResult = lRunRequest(&ulValue);
            std::lock_guard<std::mutex> guard(m_oLock);
            m_lStatus = e_Done;
            m_lResult = lResult;
            m_ulResultValue = ulValue;
        }
        m_poThread->vWaitSignal();
    }
}

// Runs on the worker. pulValue is filled only by the free-space check and stays 0 for the other
// operations. The save-file calls take the list and an index; the slot is used only for registry
// blobs.
s32 SAV_cl_StorageDevice::lRunRequest(u32* pulValue)
{
    switch (m_ulOperation) {
    case e_WriteBlob:
        return m_pData ? SAV_fn_lWriteRegistryBlob(m_ulSlot, m_pData, m_ulSize) : SAV_C_lBadArgument;
    case e_ReadBlob:
        return m_pBuffer ? SAV_fn_lReadRegistryBlob(m_ulSize, m_ulSlot, m_pBuffer, &m_ulResultLength)
                         : SAV_C_lBadArgument;
    case e_FreeSpace:
        // More header values than a save can hold would make the check meaningless, so 9 values
        // are refused before the storage is asked.
        if (m_ulValueCount > SAV_C_ulMaxHeaderValues)
            return SAV_C_lBadArgument;
        return SAV_fn_lCheckFreeSpace(pulValue, m_ulFileCount, m_ulSize);
    case e_Enumerate:
        return SAV_fn_lEnumerateSaves(&m_stList);
    case e_WriteSave:
        return SAV_fn_lWriteSave(&m_stList, m_lIndex, m_ulTag, m_pwszName, m_pwszComment, m_pulValues,
                                 m_ulValueCount, m_pData, m_ulSize);
    case e_ReadSave:
        return SAV_fn_lReadSave(&m_stList, m_lIndex, m_pBuffer, m_ulSize, &m_ulResultLength);
    case e_DeleteSave:
        return SAV_fn_lDeleteSave(&m_stList, m_lIndex);
    default:
        return SAV_C_lNoResult;
    }
}
