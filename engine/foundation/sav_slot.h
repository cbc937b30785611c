#pragma once
// The save slot service: the one object between the game's save requests and
// the storage device. It holds the current slot, the save-info record (named
// 32-bit values kept in the slot's registry blob), the save buffer the device
// writes or a read fills, and it checks each device result against the
// request in flight before passing it on to the save-data container.
//
// Main thread only: results arrive through the listener slots inside the
// device's Dispatch (frame task Miscellaneous).
#include "engine/foundation/eng_array.h"
#include "engine/foundation/sav_common.h"
#include "engine/foundation/sav_device.h"

// Save-info record: the same bytes in memory and in the registry blob.
constexpr u32 SAV_C_ulInfoHeaderSize = 32;
constexpr u32 SAV_C_ulInfoCapacity = 352;
constexpr u32 SAV_C_ulInfoMaxSize = SAV_C_ulInfoHeaderSize + SAV_C_ulInfoCapacity * 8;  // 2,848
constexpr u32 SAV_C_ulInfoKind = 4;
// Field offsets of the record.
constexpr u32 SAV_C_ulInfoOffKind = 0;
constexpr u32 SAV_C_ulInfoOffSize = 4;
constexpr u32 SAV_C_ulInfoOffCapacity = 8;
constexpr u32 SAV_C_ulInfoOffUsed = 24;

class SAV_cl_Slot final : public SAV_cl_Listener {
public:
    enum e_State : u32 {
        e_Idle = 0,
        e_Enumerate = 1,
        e_FreeSpace = 2,
        e_Save = 3,
        e_Read = 4,
        e_Delete = 5,
        e_InfoWrite = 6,
        e_InfoRead = 7,
    };
    using tdpfn_poMakeDevice = SAV_cl_Device* (*)(SAV_cl_Listener* poListener);

    // Empty service; the device is made by pfnMakeDevice (the PC storage
    // device when null), and an empty save-info record for slot 0.
    explicit SAV_cl_Slot(tdpfn_poMakeDevice pfnMakeDevice);
    ~SAV_cl_Slot() override;
    SAV_cl_Slot(const SAV_cl_Slot&) = delete;
    SAV_cl_Slot& operator=(const SAV_cl_Slot&) = delete;

    // Requests (see the SAV_fn_lService* functions below).
    s32 lEnumerate(u32 ulSlot, u32 ulPassed);
    s32 lCheckFreeSpace(u32 ulSaveCount);
    s32 lSave(u32 ulTotalSize, s32 lIndex, u32 ulTag, const char16_t* pwszName, const char16_t* pwszComment,
              u32 ulPassed, const u32* pulHeaderValue, const ENG_st_Array* pPieces);
    s32 lRead(s32 lIndex);
    s32 lDelete(s32 lIndex);
    s32 lNewSaveInfo(u32 ulSlot);
    s32 lWriteInfo(u32 ulSlot);
    s32 lReadInfo(u32 ulSlot);
    s32 lConfigure(u32 ulMaximumSize, u32 ulCount);
    // The value of a name in the record of ulSlot: 1 (the value is written
    // when the name is present, left as it was when not), 6 busy, 25 without
    // a record or for another slot than the current one.
    s32 lGetValue(u32 ulSlot, const char* szName, u32* pulValue);

    // Listener slots (called by the device's Dispatch).
    void vOnEnumerated() override;
    void vOnFreeSpace(u32 ulMissing) override;
    void vOnRead(s32 lIndex, void* pData, u32 ulSize) override;
    void vOnWritten(s32 lIndex) override;
    void vOnDeleted(s32 lIndex) override;
    void vOnInfoRead(u32 ulSlot, void* pBuffer, u32 ulSize) override;
    void vOnInfoWritten(u32 ulSlot) override;
    void vOnError(s32 lCode, u32 ulValue) override;
    void vOnNotice(s32 lCode, u32 ulValue) override;

    SAV_cl_Device* poGetDevice() const { return m_poDevice; }
    u32 ulGetState() const { return m_ulState; }
    u32 ulGetCurrentSlot() const { return m_ulCurrentSlot; }
    u32 ulGetMaximumSize() const { return m_ulMaximumSize; }
    // The save-info record (null while none exists).
    u8* pGetSaveInfo() const { return m_pSaveInfo; }
    // Where results go after the checks: the save-data container when null.
    void vSetForward(SAV_cl_Listener* poForward) { m_poForward = poForward; }

private:
    template <class Post>
    s32 lIssue(u32 ulState, Post fnPost);
    SAV_cl_Listener* poForward() const;
    void vFreeBuffer();
    void vDropSaveInfo();
    // The end of a request whose result was dropped because it came back for
    // another index or slot: the container is told, so that it is not left
    // waiting for a result that will never come.
    void vRefuseResult(s32 lReported);
    bool bConvertInfo(const u8* pBuffer, u32 ulLength);

    u32 m_ulState = e_Idle;
    u8* m_pSaveInfo = nullptr;
    u8* m_pBuffer = nullptr;
    u32 m_ulBufferSize = 0;
    u32 m_ulMaximumSize = 0;
    u32 m_ulHeaderReserve = 0;
    s32 m_lIndexInFlight = 0;
    u32 m_ulCurrentSlot = 0;
    SAV_cl_Device* m_poDevice = nullptr;
    SAV_cl_Listener* m_poForward = nullptr;
};

// The single service: made when none exists (the device from pfnMakeDevice,
// the PC storage device when null), destroyed at engine close, and the
// process-wide pointer (null when none; also in sav_frame_work.h).
SAV_cl_Slot* SAV_fn_pCreateSaveService(SAV_cl_Slot::tdpfn_poMakeDevice pfnMakeDevice = nullptr);
void SAV_fn_vDestroySaveService();
SAV_cl_Slot* SAV_fn_pGetSaveService();

// Requests on the single service. Each answers 6 while a request is in flight.
// 18 without a device.
s32 SAV_fn_lServiceEnumerate(u32 ulSlot, u32 ulPassed);
// 5 while no maximum save size is set.
s32 SAV_fn_lServiceCheckFreeSpace(u32 ulSaveCount);
// 9 when the total exceeds the maximum, 5 while there is none, 7 for an empty
// list of pieces or pieces that do not add up to the total, 8 out of memory.
s32 SAV_fn_lServiceSave(u32 ulTotalSize, s32 lIndex, u32 ulTag, const char16_t* pwszName, const char16_t* pwszComment,
                        u32 ulPassed, const u32* pulHeaderValue, const ENG_st_Array* pPieces);
s32 SAV_fn_lServiceRead(s32 lIndex);
s32 SAV_fn_lServiceDelete(s32 lIndex);
// List queries of the device for the current slot; 5 without a device.
s32 SAV_fn_lServiceGetValue(s32 lIndex, u32 ulValueIndex, u32* pulValue);
s32 SAV_fn_lServiceGetTag(s32 lIndex, u32* pulTag);
s32 SAV_fn_lServiceGetTime(s32 lIndex, u16* puwTime);
// The number of listed saves of the current slot: 1 with the count when the
// service is idle and its device answers; otherwise the refusal.
s32 SAV_fn_lServiceGetCount(u32* pulCount);
// A new empty record of 352 entries; the slot becomes current. 25 without the
// service, 8 out of memory.
s32 SAV_fn_lNewSaveInfo(u32 ulSlot);
// Sets a value in a record, adding the name when it is new; 15 when full, 25
// without a record.
s32 SAV_fn_lSetValue(const char* szName, u8* pSaveInfo, u32 ulValue);
// The entry of a name's key (the CRC-32 of its bytes), searched over the whole
// capacity; null when absent.
u8* SAV_fn_pFindSaveInfoKey(u8* pSaveInfo, const char* szName);
s32 SAV_fn_lServiceWriteInfo(u32 ulSlot);
s32 SAV_fn_lServiceReadInfo(u32 ulSlot);
// Sets the maximum save size (both arguments at least 1, else 7); 5 without
// the service.
s32 SAV_fn_lServiceConfigure(u32 ulMaximumSize, u32 ulCount);

// The save slot service; null when none exists.
SAV_cl_Slot* SAV_fn_pGetSaveService();
