/*
 * Drives SAV_cl_StorageDevice through its cycle of one request at a time: a call posts work, lWait
 * waits for the worker, and vDispatch hands the result to the listener. The recorder keeps each
 * delivery as a line of text, so a test can compare the whole sequence at its end. Answers that
 * need no worker, such as counts, values and refused arguments, come back through return codes and
 * output pointers instead.
 */
#include "engine/foundation/sav_storage_device.h"

#include "engine/foundation/sav_common.h"
#include "sav_listener_recorder.h"
#include "sav_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Calls = std::vector<std::string>;

class StorageDevice : public sav_test::SaveHome {
protected:
    void SetUp() override
    {
        // The folder and the clock hook have to be in place before there is a device that may use
        // them.
        sav_test::SaveHome::SetUp();
        m_poDevice = std::make_unique<SAV_cl_StorageDevice>(&m_oListener);
    }
    void TearDown() override
    {
        // The device goes first, while its folder and hooks still exist; the base class then
        // removes both.
        m_poDevice.reset();
        sav_test::SaveHome::TearDown();
    }
    // What the frame task does: wait for the worker, then deliver.
    void vFinish()
    {
        // The two waits pin the states on either side of delivery: Done lasts until vDispatch, and
        // Idle after it means the next request can be posted.
        EXPECT_EQ(m_poDevice->lWait(), SAV_cl_StorageDevice::e_Done);
        m_poDevice->vDispatch();
        EXPECT_EQ(m_poDevice->lWait(), SAV_cl_StorageDevice::e_Idle);
    }
    // The payload stays the caller's until the result is delivered.
    s32 lSave(s32 lIndex, const std::string& oPayload, u32 ulTag = 5)
    {
        const u32 aulValues[2] = {11, 22};
        m_oPayload = oPayload;
        return m_poDevice->lWriteSave(0, lIndex, ulTag, u"Game", u"Comment", 0, aulValues, 2, m_oPayload.data(),
                                      static_cast<u32>(m_oPayload.size()));
    }

    sav_test::Recorder m_oListener;
    std::string m_oPayload;
    std::unique_ptr<SAV_cl_StorageDevice> m_poDevice;
};

TEST_F(StorageDevice, ASecondRequestBeforeDispatchIsBusy)
{
    ASSERT_EQ(m_poDevice->lEnumerate(0, 0), SAV_C_lDone);
    u32 ulCount = 0;
    // Posted, running or done but not delivered: busy until Dispatch.
    EXPECT_EQ(m_poDevice->lEnumerate(0, 0), SAV_C_lBusy);
    // Queries are refused as well, not just new requests, so ulCount means nothing until the later
    // call returns Done.
    EXPECT_EQ(m_poDevice->lGetSaveCount(0, &ulCount), SAV_C_lBusy);
    EXPECT_EQ(m_poDevice->lWait(), SAV_cl_StorageDevice::e_Done);
    EXPECT_EQ(lSave(-2, "x"), SAV_C_lBusy);
    EXPECT_TRUE(m_oListener.m_aCalls.empty());
    m_poDevice->vDispatch();
    EXPECT_EQ(m_oListener.m_aCalls, Calls({"enumerated"}));
    EXPECT_EQ(m_poDevice->lGetSaveCount(0, &ulCount), SAV_C_lDone);
    EXPECT_EQ(ulCount, 0u);
    // Nothing more to deliver.
    m_poDevice->vDispatch();
    EXPECT_EQ(m_oListener.m_aCalls.size(), 1u);
}

TEST_F(StorageDevice, SavesAreWrittenListedQueriedReadAndDeleted)
{
    ASSERT_EQ(m_poDevice->lEnumerate(0, 0), SAV_C_lDone);
    vFinish();
    // The index -2 is no position in the list: the new save turns up as entry 0, without another
    // lEnumerate.
    ASSERT_EQ(lSave(-2, "payload", 0xABCD), SAV_C_lDone);
    vFinish();
    u32 ulCount = 0;
    ASSERT_EQ(m_poDevice->lGetSaveCount(0, &ulCount), SAV_C_lDone);
    ASSERT_EQ(ulCount, 1u);

    u32 ulValue = 0;
    EXPECT_EQ(m_poDevice->lGetSaveValue(0, 0, 1, &ulValue), SAV_C_lDone);
    EXPECT_EQ(ulValue, 22u);
    // With one save listed, value 8 and save 1 are both out of range. They are refused on the spot
    // and leave no entry with the listener.
    EXPECT_EQ(m_poDevice->lGetSaveValue(0, 0, 8, &ulValue), SAV_C_lBadArgument);
    EXPECT_EQ(m_poDevice->lGetSaveValue(0, 1, 0, &ulValue), SAV_C_lBadArgument);
    EXPECT_EQ(m_poDevice->lGetSaveTag(0, 0, &ulValue), SAV_C_lDone);
    EXPECT_EQ(ulValue, 0xABCDu);
    EXPECT_EQ(m_poDevice->lGetSaveTag(0, -1, &ulValue), SAV_C_lBadArgument);
    u16 auwTime[6] = {};
    EXPECT_EQ(m_poDevice->lGetSaveTime(0, 0, auwTime), SAV_C_lDone);
    // Taken from the fixed clock {2026, 3, 14, 15, 9, 26}: element 0 is the year, element 4 the
    // minutes.
    EXPECT_EQ(auwTime[0], 2026);
    EXPECT_EQ(auwTime[4], 9);

    char acBuffer[32] = {};
    ASSERT_EQ(m_poDevice->lReadSave(0, 0, acBuffer, sizeof acBuffer), SAV_C_lDone);
    vFinish();
    EXPECT_EQ(m_oListener.m_oData, "payload");
    ASSERT_EQ(m_poDevice->lDeleteSave(0, 0), SAV_C_lDone);
    vFinish();
    EXPECT_EQ(m_poDevice->lGetSaveCount(0, &ulCount), SAV_C_lDone);
    EXPECT_EQ(ulCount, 0u);
    // A read of an index no longer listed fails through the error slot.
    ASSERT_EQ(m_poDevice->lReadSave(0, 0, acBuffer, sizeof acBuffer), SAV_C_lDone);
    vFinish();
    EXPECT_EQ(m_oListener.m_aCalls, Calls({"enumerated", "written -2", "read 0", "deleted 0", "error 7 0"}));
}

TEST_F(StorageDevice, BlobsGoThroughTheRegistry)
{
    // A null buffer is refused before anything is posted, so the next request can follow without
    // vFinish.
    EXPECT_EQ(m_poDevice->lWriteBlob(3, nullptr, 4), SAV_C_lBadArgument);
    EXPECT_EQ(m_poDevice->lReadBlob(3, nullptr, 4), SAV_C_lBadArgument);
    u8 aucBuffer[16];
    // Nothing has written blob 3 in this fresh folder, so the read is accepted first and fails
    // only at delivery, as "error 25 0".
    ASSERT_EQ(m_poDevice->lReadBlob(3, aucBuffer, sizeof aucBuffer), SAV_C_lDone);
    vFinish();
    ASSERT_EQ(m_poDevice->lWriteBlob(3, "blob", 4), SAV_C_lDone);
    vFinish();
    ASSERT_EQ(m_poDevice->lReadBlob(3, aucBuffer, sizeof aucBuffer), SAV_C_lDone);
    vFinish();
    EXPECT_EQ(m_oListener.m_aCalls, Calls({"error 25 0", "info written 3", "info read 3"}));
    // The reader hears the data's length, not the buffer's.
    EXPECT_EQ(m_oListener.m_oData, "blob");
}

// A cluster of one byte keeps rounding to whole clusters out of the sum, so the test can state the
// missing bytes exactly.
bool bSmallDisk(const char*, u64* pullCluster, u64* pullFree)
{
    *pullCluster = 1;
    *pullFree = 100;
    return true;
}

TEST_F(StorageDevice, FreeSpaceResultsCarryTheBytesMissing)
{
    m_stHooks.m_pfnQueryDisk = &bSmallDisk;
    SAV_fn_vSetFileHooks(&m_stHooks);
    const u8* pThumb = nullptr;
    u32 ulThumb = 0;
    SAV_fn_vLoadTitleResource(&pThumb, &ulThumb);
    ASSERT_EQ(m_poDevice->lCheckFreeSpace(0, 1, 13, 1), SAV_C_lDone);
    vFinish();
    ASSERT_EQ(m_poDevice->lCheckFreeSpace(0, 1, 13, 9), SAV_C_lDone);
    vFinish();
    // The 100 free bytes are subtracted from the need. With a thumbnail of 1000 bytes the need
    // would be 13 + 1000 + 8287 = 9300, reported as "free 9200".
    EXPECT_EQ(m_oListener.m_aCalls,
              Calls({"free " + std::to_string(13 + ulThumb + 8287 - 100), "error 7 0"}));
    EXPECT_EQ(m_poDevice->lConfigure(100, 2), SAV_C_lDone);
    EXPECT_EQ(m_poDevice->ulGetHeaderReserve(), 0u);
    EXPECT_FALSE(m_poDevice->bIsFixedSize());
}

}  // namespace
