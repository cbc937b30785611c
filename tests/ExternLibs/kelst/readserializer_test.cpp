// The two serializers over an archive of a stored file: the plain one keeps
// the machine's byte order, the inverting one reverses every multi-byte
// value and nothing else.
#include "ExternLibs/kelst/Include/Common/kelst/readserializer.h"

#include <gtest/gtest.h>

#include <memory>

#include "ExternLibs/kelst/Include/Common/kelst/filereaderbuffered.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

// Puts bytes into the in-memory store as one file and opens an archive over it, so that the
// serializers under test read through the same reader and archive classes as a stored file.
class KelstReadSerializerTest : public ::testing::Test {
protected:
    // An open archive over the bytes.
    void Store(std::vector<UInt8> bytes)
    {
        m_files.m_store.m_files["data.bin"] = std::move(bytes);
        m_key.reset(kelst_test::MakeKey("data.bin"));
        m_reader.reset(m_files.CreateFileReader(FILE_KIND_PACKAGE));
        m_archive = std::make_unique<ReadFileArchive>(m_key.get(), m_reader.get());
        ASSERT_TRUE(m_archive->Open());
    }

    // Returns a fresh serializer on the fixture's archive. Used as a temporary it lives to the end
    // of the full expression, which is long enough for a whole chain of reads.
    template <class Serializer>
    std::unique_ptr<ReadSerializer> Over()
    {
        auto serializer = std::make_unique<Serializer>();
        serializer->SetArchive(m_archive.get());
        return serializer;
    }

    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    std::unique_ptr<FileKey> m_key;
    std::unique_ptr<FileReader> m_reader;
    // Declared after the key and the reader whose raw pointers it is given, so at the end of a
    // test it is destroyed before them.
    std::unique_ptr<ReadFileArchive> m_archive;
};

TEST_F(KelstReadSerializerTest, AU16IsReadAsStoredOrReversedAndAByteArrayAsStoredByBoth)
{
    // The bytes 1, 2 read as stored on a little-endian machine give 1 + 2 * 256 = 513; reversed
    // they give 1 * 256 + 2 = 258.
    Store({1, 2, 1, 2});
    UInt16 value = 0;
    UInt8 bytes[2] = {};
    Over<BinaryReadSerializer>()->Read(value).ReadArray(bytes, 2);
    EXPECT_EQ(value, 513);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);

    Store({1, 2, 1, 2});
    Over<BinaryInvertReadSerializer>()->Read(value).ReadArray(bytes, 2);
    EXPECT_EQ(value, 258);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstReadSerializerTest, TheInvertingSerializerReversesEachArrayElementAndKeepsTheirOrder)
{
    // Each pair is high byte first, so 00 01 becomes 1. Reversing the six bytes as one block would
    // give 3, 2, 1 instead, which the order checks below would catch.
    Store({0x00, 0x01, 0x00, 0x02, 0x00, 0x03});
    UInt16 values[3] = {};
    Over<BinaryInvertReadSerializer>()->ReadArray(values, 3);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 3);
}

TEST_F(KelstReadSerializerTest, ReadsChainThroughEveryTypeAndTheInvertingOneReversesFourByteValues)
{
    // Nineteen bytes with no padding, low byte first: three single bytes, two values of two bytes,
    // then three of four. FE FF is -2 and 00 00 80 3F is 1.0f.
    const std::vector<UInt8> bytes = {1, 0x80, 0xFF, 0x34, 0x12, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F};
    Store(bytes);
    bool flag = false;
    UInt8 u8 = 0;
    Int8 s8 = 0;
    UInt16 u16 = 0;
    Int16 s16 = 0;
    UInt32 u32 = 0;
    Int32 s32 = 0;
    Float32 f = 0;
    Over<BinaryReadSerializer>()->Read(flag).Read(u8).Read(s8).Read(u16).Read(s16).Read(u32).Read(s32).Read(f);
    EXPECT_TRUE(flag);
    EXPECT_EQ(u8, 0x80);
    EXPECT_EQ(s8, -1);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(s16, -2);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(s32, -1);
    EXPECT_EQ(f, 1.0f);

    Store({0x12, 0x34, 0x56, 0x78, 0x3F, 0x80, 0x00, 0x00});
    Over<BinaryInvertReadSerializer>()->Read(u32).Read(f);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(f, 1.0f);
}

TEST_F(KelstReadSerializerTest, AClosedArchiveOrAMissingArrayIsReported)
{
    Store({1, 2});
    auto serializer = Over<BinaryReadSerializer>();
    serializer->ReadArray(static_cast<UInt8*>(nullptr), 2);
    EXPECT_TRUE(m_asserts.Has("buffer != 0"));
    EXPECT_EQ(m_asserts.GetReports()[0].m_file, "binaryreadserializer");
    m_archive->Close();
    // Drops the null-buffer report, so that report 0 below belongs to the read from the closed
    // archive.
    m_asserts.Clear();
    UInt8 value = 7;
    Over<BinaryInvertReadSerializer>()->Read(value);
    EXPECT_TRUE(m_asserts.Has("GetArchive()->IsOpen()"));
    EXPECT_EQ(m_asserts.GetReports()[0].m_file, "binaryinvertreadserializer");
    // The refused read leaves the caller's variable as it was.
    EXPECT_EQ(value, 7);
}

}  // namespace
