#pragma once
// The PC storage device: save blobs in the registry and saved-game files in
// the documents folder, served one request at a time by a worker thread.
//
// The main thread posts a request (only while the device is idle), the worker
// runs it and stores the result, and Dispatch, called once per frame on the
// main thread, hands the result to the listener and makes the device idle
// again. The status (idle, posted, running, done), the result and its value
// are guarded by the device's lock; the request fields are written by the
// main thread only while idle and read by the worker only while running, and
// only the worker writes the save list, so the list queries answer only while
// the device is idle.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/sav_device.h"
#include "engine/foundation/sav_save_file.h"

#include <atomic>
#include <memory>
#include <mutex>

class ENG_cl_Thread;

class SAV_cl_StorageDevice final : public SAV_cl_Device {
public:
    enum e_Status : s32 { e_Idle = 0, e_Posted = 1, e_Running = 2, e_Done = 3 };

    // Records the listener, makes the user folder and starts the worker.
    explicit SAV_cl_StorageDevice(SAV_cl_Listener* poListener);
    // Stops and joins the worker, then frees the request copies and the list.
    ~SAV_cl_StorageDevice() override;
    SAV_cl_StorageDevice(const SAV_cl_StorageDevice&) = delete;
    SAV_cl_StorageDevice& operator=(const SAV_cl_StorageDevice&) = delete;

    s32 lWriteBlob(u32 ulSlot, const void* pData, u32 ulSize) override;
    s32 lReadBlob(u32 ulSlot, void* pBuffer, u32 ulCapacity) override;
    s32 lEnumerate(u32 ulSlot, u32 ulUnused) override;
    s32 lGetSaveCount(u32 ulSlot, u32* pulCount) override;
    s32 lCheckFreeSpace(u32 ulSlot, u32 ulFileCount, u32 ulPayloadSize, u32 ulValueCount) override;
    s32 lConfigure(u32 ulMaximumSize, u32 ulCount) override;
    s32 lGetSaveValue(u32 ulSlot, s32 lIndex, u32 ulValueIndex, u32* pulValue) override;
    s32 lGetSaveTag(u32 ulSlot, s32 lIndex, u32* pulTag) override;
    s32 lGetSaveTime(u32 ulSlot, s32 lIndex, u16* puwTime) override;
    s32 lWriteSave(u32 ulSlot, s32 lIndex, u32 ulTag, const char16_t* pwszName, const char16_t* pwszComment,
                   u32 ulUnused, const u32* pulValues, u32 ulValueCount, const void* pPayload,
                   u32 ulPayloadSize) override;
    s32 lReadSave(u32 ulSlot, s32 lIndex, void* pBuffer, u32 ulCapacity) override;
    s32 lDeleteSave(u32 ulSlot, s32 lIndex) override;
    s32 lWait() override;
    void vDispatch() override;
    u32 ulGetHeaderReserve() override { return 0; }
    bool bIsFixedSize() override { return false; }

private:
    enum e_Operation : u32 {
        e_WriteBlob = 1,
        e_ReadBlob = 2,
        e_FreeSpace = 3,
        e_Enumerate = 4,
        e_WriteSave = 5,
        e_ReadSave = 6,
        e_DeleteSave = 7,
    };

    s32 lStatus();
    // Steps 1 and 2 of a post: busy check (6; 18 without a worker), then the
    // previous request forgotten; 1 when the request may be recorded.
    s32 lBeginRequest();
    // Steps 4 and 5: posted, result 33, worker woken; answers 1.
    s32 lPost(u32 ulOperation);
    void vFreeRequestCopies();
    // A list query's entry, or the answer (6 busy, 7 outside the list).
    s32 lListEntry(s32 lIndex, const SAV_st_SaveListEntry** ppEntry);
    static void vWorkerEntry(void* pArg);
    void vWorkerLoop();
    s32 lRunRequest(u32* pulValue);

    SAV_cl_Listener* m_poListener;
    ENG_st_Array m_stList;  // of SAV_st_SaveListEntry

    // Request fields.
    const void* m_pData = nullptr;
    void* m_pBuffer = nullptr;
    char16_t* m_pwszName = nullptr;
    char16_t* m_pwszComment = nullptr;
    u32* m_pulValues = nullptr;
    u32 m_ulTag = 0;
    u32 m_ulValueCount = 0;
    u32 m_ulFileCount = 0;
    u32 m_ulSize = 0;
    u32 m_ulSlot = 0;
    s32 m_lIndex = 0;
    u32 m_ulOperation = 0;
    u32 m_ulResultLength = 0;  // data length of a blob or save read

    std::mutex m_oLock;  // guards the three fields below
    s32 m_lStatus = e_Idle;
    s32 m_lResult = 33;
    u32 m_ulResultValue = 0;

    std::unique_ptr<ENG_cl_Thread> m_poThread;
    std::atomic<bool> m_bStop{false};
};
