#include "engine/foundation/sav_slot.h"

#include "engine/foundation/sav_registry.h"
#include "engine/foundation/sav_save_data.h"
#include "engine/foundation/sav_storage_device.h"
#include "sav_listener_recorder.h"
#include "sav_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// A device whose results the test sends when it likes.
class FakeDevice final : public SAV_cl_Device {
public:
    explicit FakeDevice(SAV_cl_Listener* poListener) : m_poListener(poListener) {}

    s32 lWriteBlob(u32, const void*, u32) override { return m_lAnswer; }
    s32 lReadBlob(u32, void*, u32) override { return m_lAnswer; }
    s32 lEnumerate(u32, u32) override { return m_lAnswer; }
    s32 lGetSaveCount(u32, u32* pulCount) override
    {
        *pulCount = m_ulCount;
        return SAV_C_lDone;
    }
    s32 lCheckFreeSpace(u32, u32, u32 ulPayload, u32) override
    {
        m_ulLastSize = ulPayload;
        return m_lAnswer;
    }
    s32 lConfigure(u32, u32) override { return SAV_C_lDone; }
    s32 lGetSaveValue(u32, s32, u32, u32*) override { return SAV_C_lDone; }
    s32 lGetSaveTag(u32, s32, u32*) override { return SAV_C_lDone; }
    s32 lGetSaveTime(u32, s32, u16*) override { return SAV_C_lDone; }
    s32 lWriteSave(u32, s32 lIndex, u32, const char16_t*, const char16_t*, u32, const u32* pulValues, u32 ulCount,
                   const void* pPayload, u32 ulSize) override
    {
        m_lLastIndex = lIndex;
        m_ulLastValueCount = ulCount;
        m_ulLastValue = pulValues ? pulValues[0] : 0;
        m_oPayload.assign(static_cast<const char*>(pPayload), ulSize);
        return m_lAnswer;
    }
    s32 lReadSave(u32, s32 lIndex, void* pBuffer, u32 ulCapacity) override
    {
        m_lLastIndex = lIndex;
        m_pReadBuffer = static_cast<char*>(pBuffer);
        m_ulLastSize = ulCapacity;
        return m_lAnswer;
    }
    s32 lDeleteSave(u32, s32 lIndex) override
    {
        m_lLastIndex = lIndex;
        return m_lAnswer;
    }
    s32 lWait() override { return 0; }
    void vDispatch() override {}
    u32 ulGetHeaderReserve() override { return s_ulReserve; }
    bool bIsFixedSize() override { return s_bFixedSize; }

    SAV_cl_Listener* m_poListener;
    s32 m_lAnswer = SAV_C_lDone;
    u32 m_ulCount = 3;
    s32 m_lLastIndex = 0;
    u32 m_ulLastValueCount = 0;
    u32 m_ulLastValue = 0;
    u32 m_ulLastSize = 0;
    char* m_pReadBuffer = nullptr;
    std::string m_oPayload;

    static inline u32 s_ulReserve = 0;
    static inline bool s_bFixedSize = false;
};

SAV_cl_Device* poMakeFake(SAV_cl_Listener* poListener)
{
    return new FakeDevice(poListener);
}

class SlotService : public sav_test::SaveHome {
protected:
    void SetUp() override
    {
        sav_test::SaveHome::SetUp();
        FakeDevice::s_ulReserve = 0;
        FakeDevice::s_bFixedSize = false;
    }
    void TearDown() override
    {
        SAV_fn_vDestroySaveData();
        SAV_fn_vDestroySaveService();
        sav_test::SaveHome::TearDown();
    }
    SAV_cl_Slot* poFakeService()
    {
        SAV_cl_Slot* po = SAV_fn_pCreateSaveService(&poMakeFake);
        po->vSetForward(&m_oForward);
        return po;
    }
    FakeDevice* poFake() { return static_cast<FakeDevice*>(SAV_fn_pGetSaveService()->poGetDevice()); }
    // A save of one piece through the service.
    s32 lSave(u32 ulSize, s32 lIndex, const u32* pulValue = nullptr)
    {
        m_oPiece.assign(ulSize, 'p');
        ENG_st_Array stPieces = {};
        const SAV_st_Piece stPiece = {m_oPiece.data(), ulSize};
        ENG_fn_pArrayPush(&stPieces, sizeof stPiece, &stPiece);
        const s32 lResult = SAV_fn_lServiceSave(ulSize, lIndex, 1, u"n", u"c", 0, pulValue, &stPieces);
        ENG_fn_vArrayFree(&stPieces);
        return lResult;
    }
    u32 ulInfo(u32 ulOffset) { return Trov::ReadU32Le(SAV_fn_pGetSaveService()->pGetSaveInfo() + ulOffset); }

    sav_test::Recorder m_oForward;
    std::string m_oPiece;
};

TEST_F(SlotService, SaveInfoValuesAreKeyedByNameAndTheRecordFills)
{
    SAV_cl_Slot* po = poFakeService();
    u8* pInfo = po->pGetSaveInfo();
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(ulInfo(0), 4u);
    EXPECT_EQ(ulInfo(4), 2848u);
    EXPECT_EQ(ulInfo(8), 352u);

    for (u32 i = 0; i < 352; ++i)
        ASSERT_EQ(SAV_fn_lSetValue(("value " + std::to_string(i)).c_str(), pInfo, i), SAV_C_lDone);
    EXPECT_EQ(SAV_fn_lSetValue("one too many", pInfo, 1), SAV_C_lInfoFull);
    // An existing name still takes a new value.
    EXPECT_EQ(SAV_fn_lSetValue("value 7", pInfo, 700), SAV_C_lDone);
    u32 ulValue = 0;
    EXPECT_EQ(po->lGetValue(0, "value 7", &ulValue), SAV_C_lDone);
    EXPECT_EQ(ulValue, 700u);
    // The entry's key is the CRC-32 of the name.
    EXPECT_EQ(Trov::ReadU32Le(pInfo + 32), ENG_fn_ulCrc32("value 0", 7));
    // A name never set leaves the value alone; another slot has no record here.
    ulValue = 55;
    EXPECT_EQ(po->lGetValue(0, "never set", &ulValue), SAV_C_lDone);
    EXPECT_EQ(ulValue, 55u);
    EXPECT_EQ(po->lGetValue(3, "value 7", &ulValue), SAV_C_lRegistry);
    EXPECT_EQ(SAV_fn_lNewSaveInfo(3), SAV_C_lDone);
    EXPECT_EQ(po->lGetValue(3, "value 7", &ulValue), SAV_C_lDone);
    EXPECT_EQ(ulValue, 55u);
}

TEST_F(SlotService, SaveSizesAreCheckedAgainstTheMaximum)
{
    poFakeService();
    EXPECT_EQ(lSave(10, -2), SAV_C_lNoService);
    EXPECT_EQ(SAV_fn_lServiceRead(0), SAV_C_lNoService);
    EXPECT_EQ(SAV_fn_lServiceCheckFreeSpace(1), SAV_C_lNoService);
    EXPECT_EQ(SAV_fn_lServiceConfigure(0, 1), SAV_C_lBadArgument);
    EXPECT_EQ(SAV_fn_lServiceConfigure(100, 0), SAV_C_lBadArgument);
    ASSERT_EQ(SAV_fn_lServiceConfigure(100, 1), SAV_C_lDone);
    EXPECT_EQ(lSave(101, -2), SAV_C_lTooLarge);
    const u32 ulValue = 77;
    ASSERT_EQ(lSave(100, -2, &ulValue), SAV_C_lDone);
    EXPECT_EQ(poFake()->m_oPayload, std::string(100, 'p'));
    EXPECT_EQ(poFake()->m_ulLastValueCount, 1u);
    EXPECT_EQ(poFake()->m_ulLastValue, 77u);
    // One request at a time.
    EXPECT_EQ(lSave(10, -2), SAV_C_lBusy);
    EXPECT_EQ(SAV_fn_lServiceEnumerate(0, 0), SAV_C_lBusy);
    SAV_fn_pGetSaveService()->vOnWritten(-2);
    EXPECT_EQ(SAV_fn_pGetSaveService()->ulGetState(), SAV_cl_Slot::e_Idle);

    // Pieces that do not add up to the total are refused.
    ENG_st_Array stPieces = {};
    const SAV_st_Piece stPiece = {"abc", 3};
    ENG_fn_pArrayPush(&stPieces, sizeof stPiece, &stPiece);
    EXPECT_EQ(SAV_fn_lServiceSave(2, -2, 0, u"n", nullptr, 0, nullptr, &stPieces), SAV_C_lBadArgument);
    ENG_fn_vArrayFree(&stPieces);
    stPieces = {};
    EXPECT_EQ(SAV_fn_lServiceSave(0, -2, 0, u"n", nullptr, 0, nullptr, &stPieces), SAV_C_lBadArgument);
}

TEST_F(SlotService, AFixedSizeDeviceGetsPaddedSavesBehindItsReserve)
{
    FakeDevice::s_ulReserve = 16;
    FakeDevice::s_bFixedSize = true;
    poFakeService();
    ASSERT_EQ(SAV_fn_lServiceConfigure(40, 1), SAV_C_lDone);
    ASSERT_EQ(lSave(10, -3), SAV_C_lDone);
    EXPECT_EQ(poFake()->m_oPayload, std::string(16, '\0') + std::string(10, 'p') + std::string(30, '\0'));
    SAV_fn_pGetSaveService()->vOnWritten(-3);

    // A read is allocated with the reserve, and forwarded past it.
    ASSERT_EQ(SAV_fn_lServiceRead(1), SAV_C_lDone);
    EXPECT_EQ(poFake()->m_ulLastSize, 56u);
    std::memcpy(poFake()->m_pReadBuffer, "RESERVED........data", 20);
    SAV_fn_pGetSaveService()->vOnRead(1, poFake()->m_pReadBuffer, 20);
    EXPECT_EQ(m_oForward.m_aCalls, Calls({"written -3", "read 1"}));
    EXPECT_EQ(m_oForward.m_oData, "data");
    // Free-space checks ask for the maximum and the reserve.
    ASSERT_EQ(SAV_fn_lServiceCheckFreeSpace(2), SAV_C_lDone);
    EXPECT_EQ(poFake()->m_ulLastSize, 56u);
}

TEST_F(SlotService, ResultsAreForwardedOnlyForTheRequestInFlight)
{
    poFakeService();
    SAV_cl_Slot* po = SAV_fn_pGetSaveService();
    ASSERT_EQ(SAV_fn_lServiceConfigure(64, 1), SAV_C_lDone);

    // A save over index 2 reporting index 2, and a new save reporting any index.
    ASSERT_EQ(lSave(8, 2), SAV_C_lDone);
    po->vOnWritten(2);
    ASSERT_EQ(lSave(8, -2), SAV_C_lDone);
    po->vOnWritten(5);
    // A result nobody asked for changes nothing.
    po->vOnDeleted(1);
    po->vOnEnumerated();
    // A result for another index is not passed on as a success: the listener
    // hears a failure and the service is idle again.
    ASSERT_EQ(SAV_fn_lServiceDelete(1), SAV_C_lDone);
    po->vOnDeleted(2);
    EXPECT_EQ(po->ulGetState(), SAV_cl_Slot::e_Idle);
    ASSERT_EQ(SAV_fn_lServiceRead(0), SAV_C_lDone);
    po->vOnRead(1, poFake()->m_pReadBuffer, 4);
    EXPECT_EQ(po->ulGetState(), SAV_cl_Slot::e_Idle);
    // A device that refuses at once leaves the service idle.
    poFake()->m_lAnswer = SAV_C_lBusy;
    EXPECT_EQ(SAV_fn_lServiceDelete(0), SAV_C_lBusy);
    EXPECT_EQ(po->ulGetState(), SAV_cl_Slot::e_Idle);
    EXPECT_EQ(m_oForward.m_aCalls, Calls({"written 2", "written 5", "error 7 2", "error 7 1"}));
}

TEST_F(SlotService, AContainerWaitingForADroppedResultReturnsToIdle)
{
    poFakeService()->vSetForward(nullptr);  // results go to the container
    SAV_cl_SaveData* poData = SAV_fn_pCreateSaveData();
    ASSERT_EQ(SAV_fn_lServiceConfigure(4096, 1), SAV_C_lDone);
    sav_test::FakeWorld oWorld;
    SAV_fn_vSetWorldAccess(&oWorld);

    ASSERT_EQ(poData->lSave(2, oWorld.pWorld(), 9, u"n", nullptr, 0, nullptr, false), SAV_C_lDone);
    EXPECT_EQ(poData->ulGetBusy(), SAV_cl_SaveData::e_Save);
    SAV_fn_pGetSaveService()->vOnWritten(1);
    EXPECT_EQ(poData->ulGetBusy(), SAV_cl_SaveData::e_Idle);
    u32 ulCount = 0;
    const SAV_st_SaveEvent* p = poData->pGetEvents(&ulCount);
    ASSERT_EQ(ulCount, 1u);
    EXPECT_EQ(p[0].m_ulCode, 7u);
    EXPECT_EQ(p[0].m_ulValue, 1u);
    EXPECT_EQ(p[0].m_ulOperation, 4u);
    // The next request is taken.
    EXPECT_EQ(poData->lDelete(0), SAV_C_lDone);
}

class SaveInfoOnDisk : public SlotService {
protected:
    // Stores a save-info blob for a slot, as an older game may have left it.
    static void vStoreInfo(u32 ulSlot, u32 ulKind, u32 ulCapacity, u32 ulSizeField, u32 ulEntries)
    {
        std::vector<u8> a(32 + ulCapacity * 8, 0);
        sav_test::vWrite32(a, 0, ulKind);
        sav_test::vWrite32(a, 4, ulSizeField);
        sav_test::vWrite32(a, 8, ulCapacity);
        sav_test::vWrite32(a, 24, ulEntries);
        for (u32 i = 0; i < ulEntries; ++i) {
            const std::string oName = "v" + std::to_string(i);
            sav_test::vWrite32(a, 32 + 8 * i, ENG_fn_ulCrc32(oName.data(), static_cast<u32>(oName.size())));
            sav_test::vWrite32(a, 36 + 8 * i, 100 + i);
        }
        ASSERT_EQ(SAV_fn_lWriteRegistryBlob(ulSlot, a.data(), static_cast<u32>(a.size())), SAV_C_lDone);
    }
    void vReadInfo(u32 ulSlot)
    {
        ASSERT_EQ(SAV_fn_lServiceReadInfo(ulSlot), SAV_C_lDone);
        // Until the result arrives there is no record.
        u32 ulValue = 0;
        EXPECT_EQ(SAV_fn_pGetSaveService()->lGetValue(ulSlot, "v0", &ulValue), SAV_C_lBusy);
        SAV_cl_Device* poDevice = SAV_fn_pGetSaveService()->poGetDevice();
        poDevice->lWait();
        poDevice->vDispatch();
    }
};

TEST_F(SaveInfoOnDisk, AnOlderRecordIsWidenedToTheCurrentLayout)
{
    SAV_fn_pCreateSaveService()->vSetForward(&m_oForward);
    vStoreInfo(4, 2, 10, 112, 10);
    vReadInfo(4);
    EXPECT_EQ(m_oForward.m_aCalls, Calls({"info read 4"}));
    EXPECT_EQ(ulInfo(0), 4u);
    EXPECT_EQ(ulInfo(4), 2848u);
    EXPECT_EQ(ulInfo(8), 352u);
    EXPECT_EQ(ulInfo(24), 10u);
    u32 ulValue = 0;
    EXPECT_EQ(SAV_fn_pGetSaveService()->lGetValue(4, "v9", &ulValue), SAV_C_lDone);
    EXPECT_EQ(ulValue, 109u);

    // Written back and read again, it is the same record.
    ASSERT_EQ(SAV_fn_lSetValue("v10", SAV_fn_pGetSaveService()->pGetSaveInfo(), 110), SAV_C_lDone);
    ASSERT_EQ(SAV_fn_lServiceWriteInfo(4), SAV_C_lDone);
    SAV_fn_pGetSaveService()->poGetDevice()->lWait();
    SAV_fn_pGetSaveService()->poGetDevice()->vDispatch();
    vReadInfo(4);
    EXPECT_EQ(SAV_fn_pGetSaveService()->lGetValue(4, "v10", &ulValue), SAV_C_lDone);
    EXPECT_EQ(ulValue, 110u);
    EXPECT_EQ(ulInfo(24), 11u);
}

TEST_F(SaveInfoOnDisk, ARecordWhoseSizeDisagreesIsRefusedAndReplacedByAnEmptyOne)
{
    SAV_fn_pCreateSaveService()->vSetForward(&m_oForward);
    vStoreInfo(6, 4, 10, 120, 10);   // kind 4 whose size field is not 32 + 10 x 8
    vStoreInfo(7, 9, 10, 112, 10);   // unknown kind
    vStoreInfo(8, 4, 0, 32, 0);      // no capacity
    for (u32 ulSlot : {6u, 7u, 8u}) {
        vReadInfo(ulSlot);
        u32 ulValue = 5;
        EXPECT_EQ(SAV_fn_pGetSaveService()->lGetValue(ulSlot, "v0", &ulValue), SAV_C_lDone);
        EXPECT_EQ(ulValue, 5u);
        EXPECT_EQ(ulInfo(8), 352u);
        EXPECT_EQ(ulInfo(24), 0u);
    }
    // A slot without a blob fails in the registry and also ends with an empty record.
    vReadInfo(9);
    EXPECT_NE(SAV_fn_pGetSaveService()->pGetSaveInfo(), nullptr);
    EXPECT_EQ(m_oForward.m_aCalls, Calls({"error 26 0", "error 26 0", "error 26 0", "error 25 0"}));
}

TEST_F(SaveInfoOnDisk, ACapacityWhoseEntriesWrapIn32BitsIsRefused)
{
    SAV_fn_pCreateSaveService()->vSetForward(&m_oForward);
    // 0x20000001 entries of 8 bytes come to 8 bytes in 32 bits, so the size
    // field 32 + 8 looks right for a 40-byte blob.
    vStoreInfo(6, 4, 0x20000001u, 40, 0);
    vReadInfo(6);
    u32 ulValue = 5;
    // The lookup walks the record by its capacity: it must be the empty one.
    EXPECT_EQ(SAV_fn_pGetSaveService()->lGetValue(6, "v0", &ulValue), SAV_C_lDone);
    EXPECT_EQ(ulValue, 5u);
    EXPECT_EQ(ulInfo(8), 352u);
    EXPECT_EQ(m_oForward.m_aCalls, Calls({"error 26 0"}));
}

}  // namespace
