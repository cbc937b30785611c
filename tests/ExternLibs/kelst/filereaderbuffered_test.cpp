// The buffered reader over the host's reader: one whole-file read of the
// host's, then copies; a short file delivers what it has.
#include "ExternLibs/kelst/Include/Common/kelst/filereaderbuffered.h"

#include <gtest/gtest.h>

#include <memory>

#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

class KelstFileReaderBufferedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_files.m_store.m_files["four.bin"] = {1, 2, 3, 4};
        m_key.reset(kelst_test::MakeKey("four.bin"));
        m_reader.reset(m_files.CreateFileReader(FILE_KIND_PACKAGE));
        ASSERT_TRUE(m_reader->Open(m_key.get()));
        // Drops whatever the setup recorded, so that m_reads holds only the host reads made by the
        // test body.
        m_files.m_reads.clear();
    }

    // Members are destroyed in reverse order: the reader goes before the key it was opened with
    // and the factory that made it, and the assert manager goes last.
    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    std::unique_ptr<FileKey> m_key;
    std::unique_ptr<FileReader> m_reader;
};

TEST_F(KelstFileReaderBufferedTest, SmallReadsComeFromOneWholeFileReadOfTheHost)
{
    UInt8 a[2] = {}, b[2] = {};
    m_reader->Read(a, 2);
    // Served from the buffer filled by the first read: m_reads shows one read of 4 bytes, not two
    // of 2.
    m_reader->Read(b, 2);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[1], 4);
    EXPECT_EQ(m_files.m_reads, (std::vector<UInt32>{4}));
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstFileReaderBufferedTest, AFirstReadOfTheWholeFileGoesStraightThroughWithoutABuffer)
{
    UInt8 all[4] = {};
    {
        // Lives only for this block, so that its count covers the read and not the vectors built
        // by the checks below.
        kelst_test::CountingAllocator allocator;
        m_reader->Read(all, 4);
        EXPECT_EQ(allocator.GetAllocCount(), 0u);
    }
    EXPECT_FALSE(static_cast<FileReaderBuffered*>(m_reader.get())->IsBuffered());
    EXPECT_EQ(all[3], 4);
    EXPECT_EQ(m_files.m_reads, (std::vector<UInt32>{4}));
}

TEST_F(KelstFileReaderBufferedTest, ReadingPastTheEndDeliversWhatRemainsAndLeavesTheRestOfTheDestination)
{
    // The filler shows which bytes were written: of 6 asked for, 4 exist, and the last two stay 9.
    UInt8 six[6] = {9, 9, 9, 9, 9, 9};
    m_reader->Read(six, 6);
    EXPECT_EQ((std::vector<UInt8>(six, six + 6)), (std::vector<UInt8>{1, 2, 3, 4, 9, 9}));
    EXPECT_TRUE(m_asserts.Has("m_posInFile < m_fileSize"));
    EXPECT_EQ(m_asserts.GetReports()[0].m_file, "filereaderbuffered");

    m_asserts.Clear();
    UInt8 more[2] = {7, 7};
    // The position already stands at 4, the file's size, so nothing is copied and the 7 stays.
    m_reader->Read(more, 2);
    EXPECT_EQ(more[0], 7);
    EXPECT_TRUE(m_asserts.Has("m_posInFile < m_fileSize"));
}

TEST_F(KelstFileReaderBufferedTest, ASizeOfZeroOrAClosedFileDeliversNothing)
{
    UInt8 byte = 5;
    m_reader->Read(&byte, 0);
    EXPECT_TRUE(m_asserts.Has("dataSize"));
    m_reader->Close();
    m_reader->Read(&byte, 1);
    EXPECT_TRUE(m_asserts.Has("m_isOpen"));
    EXPECT_EQ(byte, 5);
}

}  // namespace
