// The resource entry header and the load buffer's readers, over entries made
// by the big-file writer.
#include "engine/foundation/loa_load_buffer.h"
#include "tests/common/error_log.h"
#include "tools/lib/big_writer.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

using KovaTools::ByteWriter;
using KovaTools::Bytes;
using KovaTools::EntryOptions;
using KovaTools::MakeEntry;

namespace {

// Fills n bytes so that nearby stretches repeat but no two neighbouring 512-byte blocks are equal:
// the low byte of i * 7 repeats every 256 bytes, and i >> 9 changes it once per 512. Byte 0 is 0,
// while byte 512 is 0 ^ 1 = 1. The data therefore compresses well, yet a block copied from the
// wrong place shows up in a comparison.
Bytes Pattern(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
    return b;
}

// Gives each test one record and one load buffer. Parse fills the record from an entry's bytes;
// Open also attaches the buffer, so that the readers can run over the payload.
class EntryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The decompression scratch outlives a parse, so it is freed here; otherwise a scratch
        // size read in one test could come from another test's entry.
        m_Buffer.vReset();
        LOA_fn_vFreeDecompressionScratch();
    }
    // The entry is taken by non-const reference because a successful parse marks its flag byte in
    // place. The fixed index 7 comes back in the record and in the log line of a refused header.
    bool Parse(Bytes& e) { return LOA_fn_bParseEntryHeader(e.data(), 7, static_cast<u32>(e.size()), &m_Record); }
    // Parses and attaches, as the key manager does when it opens an entry.
    bool Open(Bytes& e)
    {
        // Some tests open several entries in turn, so the overrun mark and the owned block of the
        // previous one must be gone before the next is attached. After a failed parse the buffer
        // stays reset, with nothing attached.
        m_Buffer.vReset();
        if (!Parse(e))
            return false;
        m_Buffer.vAttach(&m_Record);
        return true;
    }
    // Built from the recorded length and not up to a NUL, so a terminator stored in the payload
    // counts as part of the result.
    std::string Payload() const
    {
        return std::string(reinterpret_cast<const char*>(m_Record.m_pPayload), m_Record.m_ulPayloadLength);
    }

    LOA_st_EntryHeader m_Record;
    LOA_st_LoadBuffer m_Buffer;
};

TEST_F(EntryTest, TwoHeaderBytesGiveAnEmptyPayload)
{
    Bytes e = MakeEntry({});
    ASSERT_EQ(e.size(), 2u);
    ASSERT_TRUE(Parse(e));
    EXPECT_EQ(m_Record.m_ulPayloadLength, 0u);
    EXPECT_EQ(m_Record.m_lIndex, 7);
    // The parser writes this mark into the entry's own second byte, not only into the record.
    EXPECT_EQ(e[1] & LOA_C_ucEntryParsed, LOA_C_ucEntryParsed);
}

TEST_F(EntryTest, SizeZeroIsAnEmptyEntryAndSizeOneIsRejected)
{
    // The size passed decides, not the vector: the same single byte is offered first as 0 bytes,
    // which is accepted as an empty entry, then as 1 byte, which cannot hold the 2-byte header.
    Bytes e = {1};
    EXPECT_TRUE(LOA_fn_bParseEntryHeader(e.data(), 3, 0, &m_Record));
    EXPECT_EQ(m_Record.m_bEmptyEntry, 1);
    EXPECT_EQ(m_Record.m_bOwnsParts, 1);
    EXPECT_FALSE(LOA_fn_bParseEntryHeader(e.data(), 3, 1, &m_Record));
}

TEST_F(EntryTest, RejectedHeaders)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* diagnostic;  // null: no diagnostic text
        const char* line;        // the reason the log gives
    };
    // Sets the field's flag but stores 0 in it. That is refused, whereas the same field holding 5
    // is accepted in NonZeroOneByteFieldAndPartsAddUp.
    EntryOptions zeroByte;
    zeroByte.oneByteField = 0;
    // The lambda is called on the spot to build the options. The entry is 2 header bytes, a 4-byte
    // length word, 8 block bytes and 4 payload bytes, 18 in all. With no one-byte field before it,
    // the length word starts at byte 2, so writing 40 there makes the block run past the end.
    Bytes sizeMismatch = MakeEntry(ByteWriter().U32(5).Data(), [] {
        EntryOptions o;
        o.skippedBlock = Bytes(8, 0xAB);
        return o;
    }());
    sizeMismatch[2] = 40;  // skipped block longer than the entry
    Bytes shortRefs = MakeEntry({}, [] {
        EntryOptions o;
        o.references = {1, 2, 3};
        return o;
    }());
    // There is no payload behind the table, so the three bytes removed come out of the table
    // itself and its three announced keys no longer fit.
    shortRefs.erase(shortRefs.end() - 3, shortRefs.end());
    Bytes tinyBlock = MakeEntry(ByteWriter().U32(1).Data(), [] {
        EntryOptions o;
        o.skippedBlock = Bytes(4, 0);
        return o;
    }());
    tinyBlock[2] = 2;  // a block length below its own four bytes
    // Only version and flag refusals leave a diagnostic text; the others are told in the log
    // alone. The supported flags, 143, are 0x8F, so bits 4 to 6 are unknown and 0x20 (32) is
    // refused. In the compression case two bytes follow the header where the word needs four.
    const Case cases[] = {
        {"flag bit 0 with the byte 0", MakeEntry(ByteWriter().U32(9).Data(), zeroByte), nullptr,
         "its parts do not add up to its size"},
        {"version 2", Bytes{2, 0, 1, 2},
         "The file format version is new than the current supported version.\nFile Version: 2\nCurrent Version: 1",
         "a format version newer than this engine reads"},
        {"version 0", Bytes{0, 0, 1, 2},
         "The file format for this file is out of date and not supported anymore.\nFile Version: 0\nCurrent "
         "Version: 1",
         "format version 0, no longer read"},
        {"flag bit 5", Bytes{1, 0x20, 1, 2},
         "The file format for this file is out of date and not supported anymore.\nFile Flags: 32\nSupported "
         "Flags: 143",
         "flags this engine does not know"},
        {"skipped block past the end (the size does not add up)", sizeMismatch, nullptr,
         "its skipped block is shorter than its length word or runs past its end"},
        {"reference table past the end", shortRefs, nullptr, "its reference table runs past its end"},
        {"skipped block shorter than its length word", tinyBlock, nullptr,
         "its skipped block is shorter than its length word or runs past its end"},
        {"compression word cut off", Bytes{1, LOA_C_ucEntryCompressed, 9, 9}, nullptr,
         "its compression word is cut off"},
        {"one byte", Bytes{1}, nullptr, "shorter than its 2-byte header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parses a copy, since the case is const, and keeps a second one to compare with
        // afterwards.
        Bytes bytes = c.bytes;
        const Bytes before = bytes;
        // Made anew for each case, so the count of one error line covers this parse alone.
        kova_test::ErrorLog log;
        EXPECT_FALSE(Parse(bytes));
        // One line, naming the entry and why: the game reads a refused entry
        // as empty and may carry on with defaults.
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_EQ(log.Errors()[0], std::string("LOA: entry header of index 7 refused: ") + c.line + "\n");
        EXPECT_EQ(m_Record.m_ulPayloadLength, 0u);
        EXPECT_EQ(bytes, before);  // a rejected entry is not marked parsed
        // The empty string also shows that a text left by an earlier case, such as the flag
        // refusal, is cleared by the next parse.
        EXPECT_STREQ(LOA_fn_szGetEntryDiagnostic(), c.diagnostic ? c.diagnostic : "");
    }
}

TEST_F(EntryTest, NonZeroOneByteFieldAndPartsAddUp)
{
    EntryOptions o;
    o.oneByteField = 5;
    o.references = {0x11, 0x22};
    o.skippedBlock = Bytes(6, 0xEE);
    Bytes e = MakeEntry(ByteWriter().Str("hello").Data(), o);
    ASSERT_TRUE(Open(e));
    EXPECT_EQ(*m_Record.m_pOneByte, 5);
    EXPECT_EQ(m_Record.m_ulReferenceCount, 2u);
    // The length 6 takes in the terminating NUL that Str writes. Neither the field, the references
    // nor the 0xEE bytes of the skipped block leak into the payload.
    EXPECT_EQ(Payload(), std::string("hello", 6));
    EXPECT_STREQ(LOA_fn_szReadString(&m_Buffer), "hello");
}

TEST_F(EntryTest, LzoPayloadOfOneMegabyteDecompresses)
{
    const Bytes payload = Pattern(1 << 20);
    EntryOptions o;
    o.compress = true;
    Bytes e = MakeEntry(payload, o);
    // Makes sure the entry really was compressed; a stored one would not exercise the
    // decompressor.
    ASSERT_LT(e.size(), payload.size());
    ASSERT_TRUE(Open(e));
    ASSERT_EQ(m_Record.m_ulPayloadLength, payload.size());
    EXPECT_EQ(std::memcmp(m_Record.m_pPayload, payload.data(), payload.size()), 0);
    // This is the usual worst-case size of an LZO1X output buffer, n + n / 16 + 64 + 3. For
    // 1048576 bytes it comes to 1048576 + 65536 + 67 = 1114179.
    EXPECT_GE(LOA_fn_ulGetScratchSize(), payload.size() + payload.size() / 16 + 67);
}

TEST_F(EntryTest, LzoPayloadOfThirtyTwoMegabytesDecompresses)
{
    const Bytes payload = Pattern(32u << 20);
    EntryOptions o;
    o.compress = true;
    Bytes e = MakeEntry(payload, o);
    ASSERT_LE(e.size(), KovaTools::kMaxEntrySize);
    ASSERT_TRUE(Open(e));
    ASSERT_EQ(m_Record.m_ulPayloadLength, payload.size());
    EXPECT_EQ(std::memcmp(m_Record.m_pPayload, payload.data(), payload.size()), 0);
}

// The payload is 8 bytes and the word says 8, which means that no stream follows but the bytes
// themselves. The first read must give 0xCAFE and not the word.
TEST_F(EntryTest, CompressionWordEqualToThePayloadLengthReadsAsStored)
{
    EntryOptions o;
    o.storedCompressionWord = true;
    Bytes e = MakeEntry(ByteWriter().U32(0xCAFE).U32(0xF00D).Data(), o);
    ASSERT_TRUE(Open(e));
    EXPECT_EQ(LOA_fn_ulReadInt(&m_Buffer), 0xCAFEu);
    EXPECT_EQ(LOA_fn_ulReadInt(&m_Buffer), 0xF00Du);
}

TEST_F(EntryTest, CompressedPayloadsThatDoNotExpandToTheirWordAreRejected)
{
    const Bytes payload = Pattern(5000);
    EntryOptions o;
    o.compress = true;
    struct Case {
        const char* name;
        std::uint32_t word;  // replaces the compression word
        bool truncate;       // the stream loses its last bytes
    };
    // The payload is 5000 bytes, so 5001 and 4999 miss it by one on either side. A word of 0 is a
    // marker for a value worked out in the loop, because it depends on the length of the stream.
    // The last case keeps the true word and damages only the stream.
    const Case cases[] = {
        {"announces more", 5001, false},
        {"announces less", 4999, false},
        {"announces more than the limit", LOA_C_ulMaxUncompressedSize + 1, false},
        {"announces more than its stream can yield", 0, false},
        {"truncated stream", 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes e = MakeEntry(payload, o);
        // The stream starts at byte 6, after the 2 header bytes and the 4-byte word, so size - 6
        // is its length. One more than that length times the expansion limit is the smallest word
        // the limit must refuse.
        const std::uint32_t word = c.word ? c.word : std::uint32_t(e.size() - 6) * LOA_C_ulMaxLzoExpansion + 1;
        std::memcpy(e.data() + 2, &word, 4);
        if (c.truncate)
            e.erase(e.end() - 10, e.end());
        EXPECT_FALSE(Parse(e));
        EXPECT_EQ(m_Record.m_ulPayloadLength, 0u);
        if (!c.word) {
            EXPECT_LT(LOA_fn_ulGetScratchSize(), 5000u * LOA_C_ulMaxLzoExpansion);
        }
    }
}

// Zeros compress as far as LZO1X goes: the expansion bound still lets them in.
TEST_F(EntryTest, LzoPayloadOfZerosDecompresses)
{
    const Bytes payload(16u << 20, 0);
    EntryOptions o;
    o.compress = true;
    Bytes e = MakeEntry(payload, o);
    ASSERT_TRUE(Open(e));
    ASSERT_EQ(m_Record.m_ulPayloadLength, payload.size());
    EXPECT_EQ(std::memcmp(m_Record.m_pPayload, payload.data(), payload.size()), 0);
    // For 16777216 zeros this requires a stream shorter than 83887 bytes, so a limit set much
    // lower would refuse genuine data.
    EXPECT_GT(payload.size(), (e.size() - 6) * 200);  // near the bound
}

// The fields are packed without padding: the short lies at offset 4, the byte at 6 and the first
// float at 7, so the readers have to cope with unaligned data. All fields together take 32 bytes,
// and nothing remaining at the end shows that the string's NUL was consumed too.
TEST_F(EntryTest, ReadersTakeLittleEndianFieldsInOrder)
{
    Bytes e = MakeEntry(ByteWriter()
                            .U32(0x01020304)
                            .U16(0xBEEF)
                            .U8(0x7F)
                            .F32(1.5f)
                            .F32(1)
                            .F32(2)
                            .F32(3)
                            .S32(-5)
                            .Str("name")
                            .Data());
    ASSERT_TRUE(Open(e));
    EXPECT_EQ(LOA_fn_ulReadInt(&m_Buffer), 0x01020304u);
    EXPECT_EQ(LOA_fn_uwReadShort(&m_Buffer), 0xBEEF);
    EXPECT_EQ(LOA_fn_ucReadByte(&m_Buffer), 0x7F);
    EXPECT_EQ(LOA_fn_fReadFloat(&m_Buffer), 1.5f);
    MTH_st_Vector3 v;
    LOA_fn_vReadVector(&m_Buffer, &v);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.z, 3.0f);
    s32 l;
    LOA_fn_vReadInt(&m_Buffer, &l);
    EXPECT_EQ(l, -5);
    EXPECT_STREQ(LOA_fn_szReadString(&m_Buffer), "name");
    EXPECT_EQ(LOA_fn_ulRemaining(&m_Buffer), 0u);
    EXPECT_FALSE(LOA_fn_bIsOverrun(&m_Buffer));
}

// Nineteen floats are 16 for the matrix and 3 for the vector, each holding its own position.
// m[0][1] is 1 when read by rows and would be 4 when read by columns.
TEST_F(EntryTest, MatrixAndTransformReadRowByRow)
{
    ByteWriter w;
    for (int i = 0; i < 19; ++i)
        w.F32(static_cast<float>(i));
    Bytes e = MakeEntry(w.Data());
    ASSERT_TRUE(Open(e));
    MTH_st_Matrix m;
    MTH_st_Vector3 t;
    LOA_fn_vReadTransform(&m_Buffer, &m, &t);
    EXPECT_EQ(m.m[0][1], 1.0f);
    EXPECT_EQ(m.m[3][3], 15.0f);
    EXPECT_EQ(t.x, 16.0f);
    EXPECT_EQ(t.z, 18.0f);
}

TEST_F(EntryTest, ReadsPastTheEndGiveZerosAndMarkTheBuffer)
{
    Bytes e = MakeEntry(ByteWriter().U16(0x1234).U8(9).Data());
    ASSERT_TRUE(Open(e));
    EXPECT_EQ(LOA_fn_uwReadShort(&m_Buffer), 0x1234);
    EXPECT_EQ(LOA_fn_ulReadInt(&m_Buffer), 0u);  // one byte left: not enough
    EXPECT_TRUE(LOA_fn_bIsOverrun(&m_Buffer));
    // The failed read gives up the odd byte as well: the cursor goes to the end, so later small
    // reads cannot pick up the tail of a broken field.
    EXPECT_EQ(LOA_fn_ulRemaining(&m_Buffer), 0u);
    MTH_st_Matrix m;
    // Filled with a non-zero pattern first, so the zero below can only come from the reader, which
    // must write its output even after an overrun.
    std::memset(&m, 0x55, sizeof m);
    LOA_fn_vReadMatrix(&m_Buffer, &m);
    EXPECT_EQ(m.m[2][2], 0.0f);
    EXPECT_STREQ(LOA_fn_szReadString(&m_Buffer), "");
}

// The payload is 8 bytes, so 8 fits and 9 does not. The size is passed as 64 bits: 0x40000000 * 16
// is 2^34, which would be 0 in 32 bits and seem to fit.
TEST_F(EntryTest, SkipsAndFitChecksStopAtTheEnd)
{
    Bytes e = MakeEntry(ByteWriter().U32(7).U32(8).Data());
    ASSERT_TRUE(Open(e));
    EXPECT_TRUE(LOA_fn_bFits(&m_Buffer, 8));
    EXPECT_FALSE(LOA_fn_bFits(&m_Buffer, 9));
    // A count multiplied from the data must not wrap into a small size.
    EXPECT_FALSE(LOA_fn_bFits(&m_Buffer, u64(0x40000000) * 16));
    LOA_fn_vSkip(&m_Buffer, 4);
    EXPECT_EQ(LOA_fn_ulReadInt(&m_Buffer), 8u);
    // Standing exactly at the end is not an overrun, so zero bytes still fit here; skipping one
    // more byte changes that.
    EXPECT_TRUE(LOA_fn_bFits(&m_Buffer, 0));
    LOA_fn_vSkip(&m_Buffer, 1);
    EXPECT_TRUE(LOA_fn_bIsOverrun(&m_Buffer));
    // Once a read went past the end nothing fits, not even nothing.
    EXPECT_FALSE(LOA_fn_bFits(&m_Buffer, 0));
}

// The three characters are dropped and not returned as "abc": without a NUL inside the payload the
// reader gives an empty string, never null, and marks the overrun.
TEST_F(EntryTest, StringWithoutItsNulIsNotReadPastTheEnd)
{
    Bytes e = MakeEntry(ByteWriter().Raw("abc", 3).Data());
    ASSERT_TRUE(Open(e));
    EXPECT_STREQ(LOA_fn_szReadString(&m_Buffer), "");
    EXPECT_TRUE(LOA_fn_bIsOverrun(&m_Buffer));
}

// References have a cursor of their own, so a loader can mix them freely with payload reads.
// Running out of them yields 0xFFFFFFFF and sets the same overrun mark that payload reads use.
TEST_F(EntryTest, ReadingAReferenceDoesNotMoveTheReadCursor)
{
    EntryOptions o;
    o.references = {0xA1, 0xB2};
    Bytes e = MakeEntry(ByteWriter().U32(77).Data(), o);
    ASSERT_TRUE(Open(e));
    EXPECT_EQ(LOA_fn_ulReferenceCount(&m_Buffer), 2u);
    EXPECT_EQ(LOA_fn_ulReadReference(&m_Buffer), 0xA1u);
    EXPECT_EQ(m_Buffer.m_ulCursor, 0u);
    EXPECT_EQ(LOA_fn_ulReadInt(&m_Buffer), 77u);
    EXPECT_EQ(LOA_fn_ulReadReference(&m_Buffer), 0xB2u);
    EXPECT_FALSE(LOA_fn_bIsOverrun(&m_Buffer));
    EXPECT_EQ(LOA_fn_ulReadReference(&m_Buffer), 0xFFFFFFFFu);
    EXPECT_TRUE(LOA_fn_bIsOverrun(&m_Buffer));
}

TEST_F(EntryTest, CompressedBlobIsExpandedAndOwned)
{
    const std::string text(3000, 'q');
    Bytes packed(compressBound(text.size()));
    // Goes in as the capacity of the output and comes back as the length of the stream, to which
    // the vector is then cut.
    uLongf packedSize = packed.size();
    ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    packed.resize(packedSize);
    // The blob is a 4-byte expanded length followed by the zlib stream.
    Bytes e = MakeEntry(ByteWriter().U32(static_cast<std::uint32_t>(text.size())).Raw(packed).Data());
    ASSERT_TRUE(Open(e));
    // Swaps the buffer's data and length for the expanded block, so later reads work on the 3000
    // bytes of text and no longer on the entry's payload.
    LOA_fn_vReadCompressedBlob(&m_Buffer);
    ASSERT_NE(m_Buffer.m_pOwnedBlock, nullptr);
    EXPECT_EQ(m_Buffer.m_ulLength, text.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_Buffer.m_pData), m_Buffer.m_ulLength), text);
    EXPECT_FALSE(LOA_fn_bIsOverrun(&m_Buffer));

    // A damaged stream leaves nothing to read.
    packed[packed.size() / 2] ^= 0x5A;
    // A zlib header is two bytes long, so this hits the compressed data and not the header.
    packed[3] ^= 0x5A;
    Bytes bad = MakeEntry(ByteWriter().U32(static_cast<std::uint32_t>(text.size())).Raw(packed).Data());
    ASSERT_TRUE(Open(bad));
    LOA_fn_vReadCompressedBlob(&m_Buffer);
    EXPECT_EQ(LOA_fn_ulRemaining(&m_Buffer), 0u);
    EXPECT_TRUE(LOA_fn_bIsOverrun(&m_Buffer));

    // A length no deflate stream of this size can reach is refused before
    // anything is allocated for it.
    Bytes huge = MakeEntry(ByteWriter().U32(0xFFFFFFF0u).Raw(packed).Data());
    ASSERT_TRUE(Open(huge));
    LOA_fn_vReadCompressedBlob(&m_Buffer);
    // Null here depends on the reset in Open, which drops whatever the earlier blobs left in the
    // buffer.
    EXPECT_EQ(m_Buffer.m_pOwnedBlock, nullptr);
    EXPECT_EQ(LOA_fn_ulRemaining(&m_Buffer), 0u);
    EXPECT_TRUE(LOA_fn_bIsOverrun(&m_Buffer));
}

TEST(EntryHelpers, DuplicateCopiesIntoAnAlignedBlock)
{
    char* copy = ENG_fn_szDuplicate("kova");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "kova");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
    // The copy belongs to the caller and goes back through the matching aligned free, not through
    // free or delete.
    ENG_fn_vAlignedFree16(copy);
}

}  // namespace
