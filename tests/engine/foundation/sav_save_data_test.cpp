/*
 * Checks the container that packs a world, a header and typed value streams into one blob of
 * chunks and takes it apart again. Its data comes from a parsed blob, from pushed values or from a
 * save on disk, and has to be applied to a world before values can be popped. Requests to the disk
 * end in two steps, the device's work and the delivery of its result, and the outcome then stands
 * in an event list. Index -1 means the container itself, -2 a new save, and 0 upwards the saves on
 * disk.
 */
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/sav_save_data.h"

#include "engine/foundation/sav_common.h"
#include "engine/foundation/sav_slot.h"
#include "sav_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sav_test::vWrite32;

// Builds save-data blobs chunk by chunk.
struct Blob {
    // The first eight bytes are the total size and the tag, left at zero until aDone knows the
    // final size.
    std::vector<u8> m_a = std::vector<u8>(8, 0);
    Blob& oChunk(u32 ulType, const std::vector<u8>& aData, u32 ulSizeField = 0)
    {
        const size_t at = m_a.size();
        m_a.resize(at + 8);
        vWrite32(m_a, at, ulType);
        // The size field counts the chunk's own eight bytes: three data bytes give 11, and the
        // next chunk starts right after them without padding. A non-zero ulSizeField replaces this
        // with a false size.
        vWrite32(m_a, at + 4, ulSizeField ? ulSizeField : static_cast<u32>(aData.size() + 8));
        m_a.insert(m_a.end(), aData.begin(), aData.end());
        return *this;
    }
    Blob& oRaw(const std::vector<u8>& a)
    {
        m_a.insert(m_a.end(), a.begin(), a.end());
        return *this;
    }
    std::vector<u8> aDone(s32 lTag = 5, u32 ulTotal = 0)
    {
        // A total of 0 stands for the real size, so a test can state a wrong total but not zero.
        vWrite32(m_a, 0, ulTotal ? ulTotal : static_cast<u32>(m_a.size()));
        vWrite32(m_a, 4, static_cast<u32>(lTag));
        return m_a;
    }
};

std::vector<u8> aLongs(std::initializer_list<u32> a)
{
    std::vector<u8> o(a.size() * 4);
    size_t i = 0;
    for (u32 ul : a)
        vWrite32(o, 4 * i++, ul);
    return o;
}

class SaveData : public sav_test::SaveHome {
protected:
    void SetUp() override
    {
        sav_test::SaveHome::SetUp();
        m_po = SAV_fn_pCreateSaveData();
        SAV_fn_vSetWorldAccess(&m_oWorld);
    }
    void TearDown() override
    {
        // The container goes before the service it sends requests to. Tests that never start the
        // service come through here too.
        SAV_fn_vDestroySaveData();
        SAV_fn_vDestroySaveService();
        sav_test::SaveHome::TearDown();
    }
    // The frame task's part: the device finishes and delivers.
    void vPump()
    {
        SAV_cl_Device* poDevice = SAV_fn_pGetSaveService()->poGetDevice();
        // The device's work has to be finished before its results can be dispatched; until this
        // pair has run the container stays busy.
        poDevice->lWait();
        poDevice->vDispatch();
    }
    std::vector<SAV_st_SaveEvent> aEvents()
    {
        u32 ulCount = 0;
        const SAV_st_SaveEvent* p = m_po->pGetEvents(&ulCount);
        // A copy, so a test can still look at the events after vFreeEvents has emptied the list.
        return std::vector<SAV_st_SaveEvent>(p, p + ulCount);
    }
    void vStartService()
    {
        // The service is created, then configured, then asked for the list, and the pump completes
        // the listing; the tests use indices from 0 up only after that.
        ASSERT_NE(SAV_fn_pCreateSaveService(), nullptr);
        ASSERT_EQ(SAV_fn_lServiceConfigure(1 << 20, 1), SAV_C_lDone);
        ASSERT_EQ(m_po->lEnumerate(0, 0), SAV_C_lDone);
        vPump();
    }

    SAV_cl_SaveData* m_po = nullptr;
    sav_test::FakeWorld m_oWorld;
};

TEST_F(SaveData, BlobsAreParsedOrRefusedAsDamaged)
{
    struct Case {
        const char* m_szWhat;
        std::vector<u8> m_aBlob;
        u32 m_ulDelivered;  // 0: the blob's own size
        s32 m_lExpected;
    };
    const std::vector<u8> aHeader = aLongs({42});
    // Chunk heads are eight bytes, so a size of 4 does not even cover its own head, and a size of
    // 0xFFFFFFFF added to offset 8 in 32 bits would wrap to 7 and seem to lie inside. The second
    // row states a total of 20 bytes in its head, but only 12 are delivered.
    const Case aCases[] = {
        {"head only", Blob().aDone(), 0, SAV_C_lDone},
        {"total above what was delivered", Blob().oChunk(7, aHeader).aDone(), 12, SAV_C_lDamaged},
        {"total below the head", Blob().aDone(5, 4), 0, SAV_C_lDamaged},
        {"shorter than the head", {8, 0, 0}, 0, SAV_C_lDamaged},
        {"unknown chunk type", Blob().oChunk(7, aHeader).oChunk(9, {1, 2, 3, 4}).aDone(), 0, SAV_C_lDamaged},
        {"chunk smaller than its head", Blob().oChunk(3, {}, 4).oRaw({0, 0, 0, 0}).aDone(), 0, SAV_C_lDamaged},
        {"chunk size beyond everything", Blob().oChunk(3, {}, 0xFFFFFFFF).aDone(), 0, SAV_C_lDamaged},
        {"chunk past the total", Blob().oChunk(3, aLongs({1}), 400).aDone(), 0, SAV_C_lDamaged},
        {"bytes after the last chunk", Blob().oChunk(7, aHeader).oRaw({1, 2, 3}).aDone(), 0, SAV_C_lDamaged},
        {"world chunk without a key", Blob().oChunk(1, {1, 2}).aDone(), 0, SAV_C_lDamaged},
        {"skipped chunk", Blob().oChunk(6, {9, 9, 9}).oChunk(3, aLongs({1, 2})).aDone(), 0, SAV_C_lDone},
    };
    for (const Case& c : aCases) {
        const u32 ulSize = c.m_ulDelivered ? c.m_ulDelivered : static_cast<u32>(c.m_aBlob.size());
        EXPECT_EQ(m_po->lParse(ulSize, c.m_aBlob.data()), c.m_lExpected) << c.m_szWhat;
        if (c.m_lExpected != SAV_C_lDone) {
            // A refused blob leaves nothing behind: the tag is -1 even where the blob's head held
            // 5.
            EXPECT_FALSE(m_po->bHasData()) << c.m_szWhat;
            s32 lTag = 0;
            EXPECT_EQ(m_po->lGetTag(-1, &lTag), SAV_C_lDone);
            EXPECT_EQ(lTag, -1) << c.m_szWhat;
        }
    }
    EXPECT_EQ(m_po->lParse(0, nullptr), SAV_C_lDamaged);
}

TEST_F(SaveData, AParsedBlobGivesBackItsPartsAndStreams)
{
    // 29 bytes make two items of 12 and 5 left over; the parse accepts the piece, unlike a chunk
    // that is cut short.
    std::vector<u8> aVectors(12 * 2 + 5, 0);  // two whole items and a piece
    vWrite32(aVectors, 0, 0x11);
    vWrite32(aVectors, 12, 0x22);
    const std::vector<u8> aBlob = Blob()
                                      .oChunk(5, std::vector<u8>(64, 0xAB))
                                      .oChunk(4, aVectors)
                                      .oChunk(1, aLongs({0x0A000001, 0}))
                                      .oChunk(3, aLongs({7, 8, 9}))
                                      .oChunk(7, aLongs({0xFEED, 3}))
                                      .aDone(77);
    ASSERT_EQ(m_po->lParse(static_cast<u32>(aBlob.size()), aBlob.data()), SAV_C_lDone);
    EXPECT_TRUE(m_po->bHasData());
    s32 lTag = 0;
    EXPECT_EQ(m_po->lGetTag(-1, &lTag), SAV_C_lDone);
    EXPECT_EQ(lTag, 77);
    u32 ulValue = 0;
    EXPECT_EQ(m_po->lGetHeaderValue(-1, 1, &ulValue), SAV_C_lDone);
    EXPECT_EQ(ulValue, 3u);
    EXPECT_EQ(m_po->lGetHeaderValue(-1, 2, &ulValue), SAV_C_lBadArgument);
    u32 ulSize = 0;
    EXPECT_NE(m_po->pGetWorldChunk(0x0A000001, &ulSize), nullptr);
    // The 16 bytes are the whole chunk, its 8-byte head and 8 bytes of data.
    EXPECT_EQ(ulSize, 16u);

    // Nothing reads before the loaded data is applied.
    EXPECT_EQ(m_po->lPopValue(SAV_e_StreamLong, &ulValue), 0);
    // Applying is what opens the streams for reading; from here each pop takes the next item of
    // the stream it names.
    ASSERT_EQ(m_po->lApplyLoaded(m_oWorld.pWorld()), SAV_C_lDone);
    EXPECT_EQ(m_po->ulGetMode(), SAV_cl_SaveData::e_ModeReading);
    u8 aucVector[12];
    ASSERT_EQ(m_po->lPopValue(SAV_e_StreamVector, aucVector), SAV_C_lDone);
    EXPECT_EQ(Trov::ReadU32Le(aucVector), 0x11u);
    ASSERT_EQ(m_po->lPopValue(SAV_e_StreamVector, aucVector), SAV_C_lDone);
    EXPECT_EQ(Trov::ReadU32Le(aucVector), 0x22u);
    for (u32 ul : {7u, 8u, 9u}) {
        ASSERT_EQ(m_po->lPopValue(SAV_e_StreamLong, &ulValue), SAV_C_lDone);
        EXPECT_EQ(ulValue, ul);
    }
    // Past the end the mode returns to idle, and later reads give nothing.
    EXPECT_EQ(m_po->lPopValue(SAV_e_StreamLong, &ulValue), SAV_C_lEndOfStream);
    EXPECT_EQ(m_po->ulGetMode(), SAV_cl_SaveData::e_ModeIdle);
    u8 aucBlock[64];
    // The block stream was not read at all, yet gives nothing: the end of the long stream closed
    // the reading of this one too.
    EXPECT_EQ(m_po->lPopValue(SAV_e_StreamBlock, aucBlock), 0);

    // Adding a value after a load starts a new, empty save.
    const u32 ulNew = 1234;
    ASSERT_EQ(m_po->lPushValue(SAV_e_StreamLong, &ulNew, 4), SAV_C_lDone);
    // A value's size has to fit its stream, 4 bytes for a long, and 7 is no stream.
    EXPECT_EQ(m_po->lPushValue(SAV_e_StreamLong, &ulNew, 12), SAV_C_lBadArgument);
    EXPECT_EQ(m_po->lPushValue(7, &ulNew, 4), SAV_C_lBadArgument);
    m_oWorld.m_ulWorldKey = 0x0B000000;
    ASSERT_EQ(m_po->lApplyLoaded(m_oWorld.pWorld()), SAV_C_lDone);
    ASSERT_EQ(m_po->lPopValue(SAV_e_StreamLong, &ulValue), SAV_C_lDone);
    // The first long is the pushed 1234 and not the loaded 7, and the loaded vectors are gone as
    // well.
    EXPECT_EQ(ulValue, 1234u);
    EXPECT_EQ(m_po->lPopValue(SAV_e_StreamVector, aucVector), SAV_C_lEndOfStream);
}

TEST_F(SaveData, ASaveIntoTheContainerItselfWritesNothingAndKeepsItsTag)
{
    EXPECT_EQ(m_po->lSave(-1, nullptr, 1, u"n", nullptr, 0, nullptr, false), SAV_C_lBadArgument);
    const u32 ulHeader = 0xBEEF;
    // No service has been started, so this save can only end in the container itself; its event is
    // there without a pump.
    ASSERT_EQ(m_po->lSave(-1, m_oWorld.pWorld(), 31, u"n", nullptr, 0, &ulHeader, false), SAV_C_lDone);
    const std::vector<SAV_st_SaveEvent> a = aEvents();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].m_ulCode, 2u);
    EXPECT_EQ(a[0].m_ulOperation, 4u);
    EXPECT_EQ(m_po->ulGetBusy(), SAV_cl_SaveData::e_Idle);
    s32 lTag = 0;
    EXPECT_EQ(m_po->lGetTag(-1, &lTag), SAV_C_lDone);
    EXPECT_EQ(lTag, 31);
    u32 ulValue = 0;
    EXPECT_EQ(m_po->lGetHeaderValue(-1, 0, &ulValue), SAV_C_lDone);
    EXPECT_EQ(ulValue, 0xBEEFu);
    EXPECT_EQ(m_po->lGetHeaderValue(-1, 1, &ulValue), SAV_C_lBadArgument);
    // Reading the container itself is done at once.
    ASSERT_EQ(m_po->lRead(-1), SAV_C_lDone);
    // Events pile up with the newest last, so the read's event is at the back, behind the save's.
    EXPECT_EQ(aEvents().back().m_ulCode, 3u);
    m_po->vFreeEvents();
    EXPECT_TRUE(aEvents().empty());
}

TEST_F(SaveData, TimeStampsAreTextOrRefusedWhenTheStoredTimeIsNoTime)
{
    char16_t awsz[32];
    ASSERT_EQ(m_po->lGetTimeStamp(-1, awsz), SAV_C_lDone);
    EXPECT_EQ(std::u16string(awsz), u"0000-00-00T00:00:00Z");

    vStartService();
    sav_test::g_stClock = {2025, 12, 31, 23, 59, 58};
    ASSERT_EQ(m_po->lSave(-2, m_oWorld.pWorld(), 1, u"good", nullptr, 0, nullptr, false), SAV_C_lDone);
    vPump();
    sav_test::g_stClock = {2025, 13, 1, 0, 0, 0};
    ASSERT_EQ(m_po->lSave(-2, m_oWorld.pWorld(), 1, u"month 13", nullptr, 0, nullptr, false), SAV_C_lDone);
    vPump();
    ASSERT_EQ(m_po->lGetTimeStamp(0, awsz), SAV_C_lDone);
    EXPECT_EQ(std::u16string(awsz), u"2025-12-31T23:59:58Z");
    // The save with month 13 was accepted; only asking for its text refuses it. The buffer is then
    // reset, so the text of save 0 does not linger.
    EXPECT_EQ(m_po->lGetTimeStamp(1, awsz), SAV_C_lDamaged);
    EXPECT_EQ(std::u16string(awsz), u"0000-00-00T00:00:00Z");
    EXPECT_EQ(m_po->lGetTimeStamp(2, awsz), SAV_C_lBadArgument);
}

TEST_F(SaveData, AWorldAndItsStreamsGoThroughTheDiskAndComeBack)
{
    // Two script objects; the world's main object has a variable of its own.
    sav_test::Model* poModel = m_oWorld.poAddModel(0x30000001, 12);
    poModel->m_aoInstance = {{1, 4, 0, SAV_C_uwVariableSaved}, {2, 4, 4, 0}};
    poModel->m_aoShared = {{9, 4, 8, SAV_C_uwVariableSaved}};
    sav_test::Object* poA = m_oWorld.poAddObject(0x20000001);
    poA->m_aoInstances.push_back({poModel});
    sav_test::Object* poMain = m_oWorld.poAddObject(0x20000002);
    poMain->m_aoInstances.push_back({poModel});
    m_oWorld.m_ulSaveKey = poMain->m_ulKey;
    vWrite32(poA->m_aoInstances[0].m_aucData, 0, 111);
    vWrite32(poA->m_aoInstances[0].m_aucData, 4, 222);
    vWrite32(poMain->m_aoInstances[0].m_aucData, 0, 333);
    vWrite32(poModel->m_aucShared, 8, 444);

    vStartService();
    const u32 ulLong = 5;
    ASSERT_EQ(m_po->lPushValue(SAV_e_StreamLong, &ulLong, 4), SAV_C_lDone);
    const u32 ulHeader = 99;
    ASSERT_EQ(m_po->lSave(-2, m_oWorld.pWorld(), 8, u"world", u"c", 0, &ulHeader, true), SAV_C_lDone);
    // The first save is still under way, so a second request is refused until the pump has run.
    EXPECT_EQ(m_po->lSave(-2, m_oWorld.pWorld(), 8, u"world", u"c", 0, &ulHeader, true), SAV_C_lBadArgument);
    vPump();
    EXPECT_EQ(m_po->ulGetBusy(), SAV_cl_SaveData::e_Idle);

    // The game goes on; then the save is read back and applied.
    vWrite32(poA->m_aoInstances[0].m_aucData, 0, 0);
    vWrite32(poA->m_aoInstances[0].m_aucData, 4, 0);
    vWrite32(poMain->m_aoInstances[0].m_aucData, 0, 0);
    vWrite32(poModel->m_aucShared, 8, 0);
    m_po->vClear();
    ASSERT_EQ(m_po->lRead(0), SAV_C_lDone);
    EXPECT_EQ(m_po->ulGetBusy(), SAV_cl_SaveData::e_Read);
    vPump();
    const std::vector<SAV_st_SaveEvent> a = aEvents();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back().m_ulCode, 3u);
    // The read fills the container only; the objects change when the data is applied.
    ASSERT_EQ(m_po->lApplyLoaded(m_oWorld.pWorld()), SAV_C_lDone);
    EXPECT_EQ(sav_test::ulRead32(poA->m_aoInstances[0].m_aucData, 0), 111u);
    EXPECT_EQ(sav_test::ulRead32(poA->m_aoInstances[0].m_aucData, 4), 0u);  // not a saved variable
    EXPECT_EQ(sav_test::ulRead32(poMain->m_aoInstances[0].m_aucData, 0), 333u);
    EXPECT_EQ(sav_test::ulRead32(poModel->m_aucShared, 8), 444u);
    u32 ulValue = 0;
    ASSERT_EQ(m_po->lPopValue(SAV_e_StreamLong, &ulValue), SAV_C_lDone);
    EXPECT_EQ(ulValue, 5u);
    EXPECT_EQ(m_po->lGetHeaderValue(-1, 0, &ulValue), SAV_C_lDone);
    EXPECT_EQ(ulValue, 99u);
    // A world without a key takes nothing.
    m_oWorld.m_ulWorldKey = BIG_C_ulNoKey;
    EXPECT_EQ(m_po->lApplyLoaded(m_oWorld.pWorld()), SAV_C_lBadArgument);
    EXPECT_EQ(m_po->lApplyLoaded(nullptr), SAV_C_lBadArgument);
}

TEST_F(SaveData, AFailedReadIsReportedAsAnEvent)
{
    vStartService();
    ASSERT_EQ(m_po->lSave(-2, m_oWorld.pWorld(), 1, u"s", nullptr, 0, nullptr, false), SAV_C_lDone);
    vPump();
    // The file is damaged behind the game's back.
    std::system(("truncate -s 8290 '" + oUserFolder() + "'*.VarnSavedGame").c_str());
    // Emptied so that the one event counted below is the failed read's.
    m_po->vFreeEvents();
    // The request itself is accepted; the damage shows only in the event that the pump delivers.
    ASSERT_EQ(m_po->lRead(0), SAV_C_lDone);
    vPump();
    const std::vector<SAV_st_SaveEvent> a = aEvents();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].m_ulCode, 20u);
    EXPECT_EQ(a[0].m_ulOperation, 3u);
    EXPECT_EQ(m_po->ulGetBusy(), SAV_cl_SaveData::e_Idle);
}

}  // namespace
