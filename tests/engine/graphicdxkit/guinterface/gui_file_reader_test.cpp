/*
 * Checks the file reader in its two modes: reading an entry held in the shared memory source, and
 * synchronous loading, where the reader works on a copy of its own. The fixture points the shared
 * source at an eight-byte entry before each test and resets both the source and the mode
 * afterwards. The tests then follow the read position, the failed state and what Close leaves
 * behind.
 */
#include "engine/graphicdxkit/guinterface/gui_file_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/graphicdxkit/guinterface/gui_file_key.h"

namespace {

class GuiFileReaderTest : public ::testing::Test {
protected:
    GuiFileReaderTest()
    {
        GUI_st_MemorySource& stSource = GUI_fn_rstMemorySource();
        // The source only points into m_aEntry, so the vector must not be resized or destroyed
        // while a reader may use it.
        stSource.pData = m_aEntry.data();
        stSource.ulSize = static_cast<u32>(m_aEntry.size());
        stSource.ulKeyLoading = 0x1A2B;
    }
    ~GuiFileReaderTest() override
    {
        // The source and the mode outlive the fixture, so without this reset the next test would
        // start with a dangling pointer.
        GUI_fn_rstMemorySource() = GUI_st_MemorySource{};
        GUI_fn_vSetSynchronousLoad(false);
    }

    std::vector<u8> m_aEntry = {1, 2, 3, 4, 5, 6, 7, 8};
    GUI_cl_FileKey m_oKey;
};

TEST_F(GuiFileReaderTest, ReadersOpenedInTurnDuringABuildReadTheEntryFromItsStart)
{
    for (int iReader = 0; iReader < 2; ++iReader) {
        GUI_cl_FileReader oReader;
        // m_oKey has no key set here, and the open still succeeds because the bytes come from the
        // memory source.
        ASSERT_TRUE(oReader.Open(&m_oKey));
        EXPECT_EQ(oReader.GetSize(), 8u);
        u8 aBytes[3] = {};
        EXPECT_EQ(oReader.Read(aBytes, 3), 3u);
        EXPECT_EQ(aBytes[0], 1);
        EXPECT_EQ(aBytes[2], 3);
        // Continues at the fourth byte. This pass stops after five bytes, yet the next reader has
        // to begin again at the first.
        EXPECT_EQ(oReader.Read(aBytes, 2), 2u);
        EXPECT_EQ(aBytes[0], 4);
    }
}

TEST_F(GuiFileReaderTest, AReadPastTheEntryCopiesNothingAndMarksTheReaderFailed)
{
    GUI_cl_FileReader oReader;
    ASSERT_TRUE(oReader.Open(&m_oKey));
    u8 aBytes[16] = {};
    EXPECT_EQ(oReader.Read(aBytes, 6), 6u);
    // Only two of the eight bytes are left, so a request for three is refused whole instead of
    // being cut to two.
    EXPECT_EQ(oReader.Read(aBytes, 3), 0u);
    EXPECT_TRUE(oReader.bHasFailed());
    EXPECT_EQ(aBytes[0], 1);
    // What is left stays unread: a failed reader reads nothing more.
    EXPECT_EQ(oReader.Read(aBytes, 2), 0u);
    // The refused reads leave the position at 6, even the last one, whose two bytes would have
    // fitted.
    EXPECT_EQ(GUI_fn_rstMemorySource().ulPosition, 6u);

    // Closing forgets the entry under construction.
    oReader.Close();
    EXPECT_EQ(GUI_fn_rstMemorySource().pData, nullptr);
    EXPECT_EQ(GUI_fn_rstMemorySource().ulKeyLoading, GUI_cl_FileKey::C_ulNoKey);
}

TEST_F(GuiFileReaderTest, ASynchronousReaderOpensOnlyAKeyTheBigFileHolds)
{
    GUI_fn_vSetSynchronousLoad(true);
    GUI_cl_FileReader oReader;
    EXPECT_FALSE(oReader.Open(&m_oKey));
    m_oKey.vSetKey(0x1A2B);
    // The key now equals the source's ulKeyLoading, but in synchronous mode that does not make the
    // open succeed.
    EXPECT_FALSE(oReader.Open(&m_oKey));
    // Its own copy, bounded the same way.
    ASSERT_TRUE(oReader.bTakeCopy(m_aEntry.data(), 4));
    EXPECT_EQ(oReader.GetSize(), 4u);
    u8 aBytes[8] = {};
    EXPECT_EQ(oReader.Read(aBytes, 4), 4u);
    // The copy was taken with a size of 4, so a fifth byte is refused although m_aEntry holds
    // eight.
    EXPECT_EQ(oReader.Read(aBytes, 1), 0u);
    EXPECT_TRUE(oReader.bHasFailed());
    oReader.Close();
    EXPECT_EQ(oReader.GetSize(), 0u);
}

}  // namespace
