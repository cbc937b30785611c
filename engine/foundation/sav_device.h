#pragma once
// The save storage device interface and the listener through which a device
// delivers its results (on the main thread, inside Dispatch). The save slot
// service listens to its device, and the save-data container listens to the
// service with the same slots.
#include "trov/core/trov_types.h"

class SAV_cl_Listener {
public:
    virtual ~SAV_cl_Listener() = default;
    // 1: the save list was made.
    virtual void vOnEnumerated() = 0;
    // 2: the free-space check's bytes missing.
    virtual void vOnFreeSpace(u32 ulMissing) = 0;
    // 3: a save was read into pData (ulSize bytes).
    virtual void vOnRead(s32 lIndex, void* pData, u32 ulSize) = 0;
    // 4: a save was written for the list index asked (-2 or -3: a new save).
    virtual void vOnWritten(s32 lIndex) = 0;
    // 5: a save was deleted.
    virtual void vOnDeleted(s32 lIndex) = 0;
    // 6: a save-info blob was read (ulSize bytes of data).
    virtual void vOnInfoRead(u32 ulSlot, void* pBuffer, u32 ulSize) = 0;
    // 7: a save-info blob was written.
    virtual void vOnInfoWritten(u32 ulSlot) = 0;
    // 8: a request failed with a status code (and the device's value).
    virtual void vOnError(s32 lCode, u32 ulValue) = 0;
    // 9: a notice from the device.
    virtual void vOnNotice(s32 lCode, u32 ulValue) = 0;
};

// A save storage device. Posting operations answer 1 when the request is
// posted (its result comes later through the listener) and 6 while another
// request is posted, running or not yet delivered; the list queries answer
// 6 at that time too.
class SAV_cl_Device {
public:
    virtual ~SAV_cl_Device() = default;
    virtual s32 lWriteBlob(u32 ulSlot, const void* pData, u32 ulSize) = 0;
    virtual s32 lReadBlob(u32 ulSlot, void* pBuffer, u32 ulCapacity) = 0;
    virtual s32 lEnumerate(u32 ulSlot, u32 ulUnused) = 0;
    virtual s32 lGetSaveCount(u32 ulSlot, u32* pulCount) = 0;
    virtual s32 lCheckFreeSpace(u32 ulSlot, u32 ulFileCount, u32 ulPayloadSize, u32 ulValueCount) = 0;
    virtual s32 lConfigure(u32 ulMaximumSize, u32 ulCount) = 0;
    virtual s32 lGetSaveValue(u32 ulSlot, s32 lIndex, u32 ulValueIndex, u32* pulValue) = 0;
    virtual s32 lGetSaveTag(u32 ulSlot, s32 lIndex, u32* pulTag) = 0;
    virtual s32 lGetSaveTime(u32 ulSlot, s32 lIndex, u16* puwTime) = 0;
    virtual s32 lWriteSave(u32 ulSlot, s32 lIndex, u32 ulTag, const char16_t* pwszName, const char16_t* pwszComment,
                           u32 ulUnused, const u32* pulValues, u32 ulValueCount, const void* pPayload,
                           u32 ulPayloadSize) = 0;
    virtual s32 lReadSave(u32 ulSlot, s32 lIndex, void* pBuffer, u32 ulCapacity) = 0;
    virtual s32 lDeleteSave(u32 ulSlot, s32 lIndex) = 0;
    // Waits until the status is idle or done and answers it.
    virtual s32 lWait() = 0;
    // Main thread: delivers a finished result to the listener.
    virtual void vDispatch() = 0;
    // Bytes the device wants reserved in front of a save buffer.
    virtual u32 ulGetHeaderReserve() = 0;
    // Whether saves are padded to the maximum size.
    virtual bool bIsFixedSize() = 0;
};
