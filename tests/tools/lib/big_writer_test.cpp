#include "tools/lib/big_writer.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstring>

using namespace KovaTools;

namespace {

std::uint32_t U32At(const Bytes& b, std::size_t off)
{
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
}

std::uint16_t U16At(const Bytes& b, std::size_t off)
{
    return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}

}  // namespace

TEST(BigWriter, HeaderAndSortedKeyTable)
{
    BigFileWriter w;
    w.Add(0x9010E267, 9673, MakeEntry(ByteWriter().U32(7).Data()));
    w.Add(0x02000000, 9673, MakeEntry({}));
    Bytes f = w.Build();
    ASSERT_GE(f.size(), 616u + 24u);
    EXPECT_EQ(U16At(f, 0), 87);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(U32At(f, 4), 2u);
    EXPECT_EQ(U16At(f, 104 + 2), 9673);  // first type gets index 1
    EXPECT_EQ(U32At(f, 616 + 4), 0x02000000u);
    EXPECT_EQ(U32At(f, 628 + 4), 0x9010E267u);
    EXPECT_EQ(U32At(f, 616 + 8) >> 24, 1u);
    EXPECT_EQ(U32At(f, 616 + 8) & 0xFFFFFF, 2u);  // entry of only its two header bytes
    std::uint32_t start = w.DataStart();
    EXPECT_EQ(start, 616u + 24u);
    std::uint32_t pos = U32At(f, 628);
    EXPECT_EQ(f[start + pos], 1);  // entry version
    EXPECT_EQ(U32At(f, start + pos + 2), 7u);
}

TEST(BigWriter, EntryPartsAndCompression)
{
    Bytes payload(100000);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i / 7);
    EntryOptions o;
    o.references = {0x10, 0x20};
    o.compress = true;
    Bytes e = MakeEntry(payload, o);
    ASSERT_EQ(e[0], 1);
    ASSERT_EQ(e[1], 0x2 | 0x8);
    ASSERT_EQ(U32At(e, 2), payload.size());
    ASSERT_EQ(U16At(e, 6), 2);
    ASSERT_EQ(U32At(e, 8), 0x10u);
    ASSERT_EQ(U32At(e, 12), 0x20u);
    Bytes out(payload.size());
    lzo_uint outLen = out.size();
    ASSERT_EQ(lzo1x_decompress_safe(e.data() + 16, e.size() - 16, out.data(), &outLen, nullptr), LZO_E_OK);
    EXPECT_EQ(outLen, payload.size());
    EXPECT_EQ(out, payload);
}

TEST(BigWriter, CopiesGoThroughThePositionTable)
{
    BigFileWriter w;
    w.AddWithCopies(0x5000, 7660, MakeEntry(ByteWriter().U32(1).Data()), 3);
    Bytes f = w.Build();
    ASSERT_EQ(U32At(f, 4), 2u);  // the entry and the position table
    EXPECT_EQ(U32At(f, 616 + 4), kPositionTableKey);
    std::uint32_t code = U32At(f, 628);
    EXPECT_EQ(code >> 24, 0xFEu);
    EXPECT_EQ((code >> 18) & 0x3F, 3u);
}

TEST(BigWriter, UnpackedFormMarksTypedEntries)
{
    BigFileOptions o;
    o.packed = false;
    BigFileWriter w(o);
    w.Add(0x10, 0, MakeEntry({}));
    w.Add(0x20, 3762, MakeEntry({}));
    Bytes f = w.Build();
    EXPECT_EQ(f[2], 0);
    EXPECT_EQ(f[616 + 22], 0);
    EXPECT_EQ(f[616 + 96 + 22], 1);
    EXPECT_EQ(w.DataStart(), 616u + 192u);
}

TEST(BigWriter, MoreTypesThanTheHeaderHoldsFailsTheBuild)
{
    BigFileWriter w;
    for (std::uint16_t t = 1; t <= 255; ++t)
        w.Add(t, t, MakeEntry({}));
    Bytes f = w.Build();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(U16At(f, 104 + 2 * 255), 255);  // the last slot holds the last type

    w.Add(0x1000000, 256, MakeEntry({}));  // a 256th type has no slot of its own
    EXPECT_TRUE(w.Build().empty());
}

TEST(BigWriter, TwoEntriesUnderOneKeyFailTheBuild)
{
    // A reader finds an entry by its key: the second would be unreachable.
    BigFileWriter w;
    w.Add(0x5000, 7660, MakeEntry({1}));
    EXPECT_FALSE(w.Build().empty());
    w.Add(0x5000, 7661, MakeEntry({2}));
    EXPECT_TRUE(w.Build().empty());

    // Entries with copies put the position table at its own key.
    BigFileWriter copies;
    copies.AddWithCopies(0x5000, 7660, MakeEntry({}), 2);
    copies.Add(kPositionTableKey, 7661, MakeEntry({}));
    EXPECT_TRUE(copies.Build().empty());
}

TEST(BigWriter, CopiesBeyondThePositionCodeFailTheBuild)
{
    BigFileWriter w;
    w.AddWithCopies(0x5000, 7660, MakeEntry({}), 63);
    EXPECT_FALSE(w.Build().empty());
    w.AddWithCopies(0x5001, 7660, MakeEntry({}), 64);
    EXPECT_TRUE(w.Build().empty());
}

namespace {

// An "lzo:" file is blocks of {length, LZO1X data of one chunk}: every chunk
// but the last is the block size's chunk, and they unpack to the bytes given.
TEST(LzoFileWriter, BlocksOfOneChunkEachUnpackToTheBytes)
{
    struct Case {
        std::size_t size;
        std::uint32_t blockSize;
        bool smallest;
        std::size_t chunk;  // plain bytes of every block but the last
    };
    const Case cases[] = {
        {0, 32768, false, 30777},     {3000, 32768, false, 30777}, {70000, 32768, false, 30777},
        {40000, 32768, true, 30777},  {70000, 65536, false, 61617},
        // Below 256, as the device takes it: 256.
        {1000, 100, false, 177},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, blocks of " << c.blockSize);
        Bytes plain(c.size);
        for (std::size_t i = 0; i < c.size; ++i)
            plain[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
        const Bytes file = MakeLzoFile(plain, c.blockSize, c.smallest);
        Bytes back;
        std::size_t at = 0, blocks = 0;
        while (at < file.size()) {
            ASSERT_LE(at + 4, file.size());
            const std::uint32_t length = U32At(file, at);
            ASSERT_LE(at + 4 + length, file.size());
            Bytes chunk(c.chunk);
            lzo_uint got = chunk.size();
            ASSERT_EQ(lzo1x_decompress_safe(file.data() + at + 4, length, chunk.data(), &got, nullptr), LZO_E_OK);
            at += 4 + length;
            ++blocks;
            if (at < file.size())
                EXPECT_EQ(got, c.chunk);
            back.insert(back.end(), chunk.begin(), chunk.begin() + got);
        }
        EXPECT_EQ(blocks, (c.size + c.chunk - 1) / c.chunk);
        EXPECT_EQ(back, plain);
    }
}

}  // namespace
