/*
 * Runs the LZO device on top of a disk device and checks both the data that comes back and the raw
 * bytes left on the host. Writes to a path such as lzo:C:\one.bin are cut into chunks of at most
 * kChunk bytes, each stored as a four-byte little-endian length followed by its LZO data. The
 * helpers split the host file into these blocks and decompress them with the LZO library itself,
 * so the format is checked independently of the device. The damage tests go the other way: they
 * edit the raw bytes and then read through the device.
 */
#include "trov/filesystem/fs_lzo_device.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fs_test_support.h"
#include "trov/core/trov_error.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

namespace {

namespace fs = std::filesystem;
using Trov::FileSystem;

// Plain bytes held by one full block of 32768. The 1991 bytes of difference leave room for data
// that grows under LZO instead of shrinking.
constexpr u32 kChunk = 30777;

// The same seed gives the same bytes, as the standard fixes the output of mt19937, so a failure
// can be repeated.
std::vector<u8> Data(size_t n, u32 seed)
{
    std::mt19937 rng(seed);
    std::vector<u8> v(n);
    // A regular pattern with about one byte in eight disturbed: it compresses, but not to nearly
    // nothing. The shift changes the pattern each 512 bytes; undisturbed, byte 0 is 0 and byte 512
    // is 1.
    for (size_t i = 0; i < n; ++i)
        v[i] = u8((i * 7 + (i >> 9)) ^ ((rng() & 7) == 0 ? rng() : 0));
    return v;
}

// The disk device serving drive C and the LZO device serving "lzo:" on the
// test's own file system.
class LzoDeviceTest : public kova_test::TempFileSystem {
protected:
    void SetUp() override
    {
        // The base comes first because the disk device is built from its m_Drives.
        TempFileSystem::SetUp();
        m_pDisk = new Trov::DiskDevice("C:\0", m_Drives.c_str());
        ASSERT_TRUE(m_pDisk->IsRegistered());
        m_pLzo = new Trov::LzoFileDevice();
        // The written \0 and the literal's own terminator end the text with two nulls.
        ASSERT_TRUE(m_pLzo->SetPrefixes("lzo:\0"));
        ASSERT_TRUE(m_pLzo->IsRegistered());
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the LZO device goes before the disk device that serves its
        // underlying paths, and both go before the file system.
        delete m_pLzo;
        delete m_pDisk;
        TempFileSystem::TearDown();
    }

    std::string Host(const char* name) const { return OnC(name); }
    std::string Lzo(const char* name, const char* options = "") const
    {
        // Options sit between the prefix and the underlying path: Lzo("m.bin", "<SIZE>") gives
        // lzo:<SIZE>C:\m.bin.
        return std::string("lzo:") + options + "C:\\" + name;
    }

    // Writes data through the device in pieces of the given size.
    void WriteLzo(const std::string& path, const std::vector<u8>& data, size_t piece = 1u << 30)
    {
        Trov::File* f = FS()->Open(path.c_str(), Trov::FileModeWrite | Trov::FileModeCreate);
        // A fatal failure leaves only this helper; the calling test carries on and fails at its
        // own checks.
        ASSERT_NE(f, nullptr) << path;
        // Empty data skips the loop, so the file is just opened and closed. With 30778 bytes and a
        // piece of 1000 there are 30 full writes and one of 778.
        for (size_t at = 0; at < data.size(); at += piece) {
            const u32 n = u32(std::min(piece, data.size() - at));
            u32 written = 0;
            ASSERT_TRUE(FileSystem::Write(f, n, data.data() + at, &written));
            ASSERT_EQ(written, n);
        }
        // Callers look at the raw file only after this, so they do not depend on when a partly
        // filled chunk is written out.
        FS()->Close(f);
    }

    // Reads everything through the device in pieces of the given size.
    std::vector<u8> ReadLzo(const std::string& path, size_t piece, bool* pOk = nullptr)
    {
        std::vector<u8> out;
        Trov::File* f = FS()->Open(path.c_str(), Trov::FileModeRead);
        // ASSERT macros need a void function, so the null case is handled by hand below.
        EXPECT_NE(f, nullptr) << path;
        if (!f)
            return out;
        std::vector<u8> buffer(piece);
        bool ok = true;
        for (;;) {
            u32 got = 0;
            ok = FileSystem::Read(f, u32(piece), buffer.data(), &got);
            // Appended before the result is checked, so that bytes delivered by a failing read are
            // kept for the damage test to compare.
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
            if (!ok || got == 0)
                break;
        }
        if (pOk)
            *pOk = ok;
        // Only a clean end counts as end of file; a failed file is expected not to report one.
        if (ok) {
            EXPECT_TRUE(f->IsEndOfFile());
        }
        FS()->Close(f);
        return out;
    }

    std::vector<u8> Raw(const char* name) const
    {
        std::ifstream in(Host(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void PutRaw(const char* name, const std::vector<u8>& bytes) const
    {
        std::ofstream out(Host(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The blocks of a raw compressed file: each one's LZO data.
    static std::vector<std::vector<u8>> Blocks(const std::vector<u8>& raw)
    {
        std::vector<std::vector<u8>> blocks;
        size_t at = 0;
        // One to three bytes left over cannot hold a length. They stay unparsed and make the final
        // size comparison fail.
        while (at + 4 <= raw.size()) {
            // The bytes 39 78 00 00 (hex) give 0x7839, which is 30777.
            const u32 n = u32(raw[at]) | u32(raw[at + 1]) << 8 | u32(raw[at + 2]) << 16 | u32(raw[at + 3]) << 24;
            at += 4;
            EXPECT_LE(at + n, raw.size());
            // The expectation above does not stop the function, so the end is clamped to keep the
            // iterator inside the file when a length is too large.
            blocks.emplace_back(raw.begin() + long(at), raw.begin() + long(std::min(raw.size(), at + n)));
            at += n;
        }
        EXPECT_EQ(at, raw.size());
        return blocks;
    }

    static size_t PlainSize(const std::vector<u8>& block)
    {
        std::vector<u8> out(32768);
        // In and out: the buffer's capacity before the call, the decompressed size after it.
        lzo_uint n = out.size();
        EXPECT_EQ(lzo1x_decompress_safe(block.data(), block.size(), out.data(), &n, nullptr), LZO_E_OK);
        return n;
    }

    static FileSystem* FS() { return Trov::GetFileSystem(); }

    // Owned by the fixture. Starting at null lets TearDown delete both even when SetUp stopped
    // early.
    Trov::DiskDevice* m_pDisk = nullptr;
    Trov::LzoFileDevice* m_pLzo = nullptr;
};

TEST_F(LzoDeviceTest, ChunkSizeOfTheShippedBlockSize)
{
    EXPECT_EQ(Trov::LzoChunkSize(32768), kChunk);
    EXPECT_EQ(m_pLzo->GetBlockSize(), 32768u);
}

TEST_F(LzoDeviceTest, FullChunkIsOneBlockAndOneMoreByteASecond)
{
    const std::vector<u8> data = Data(kChunk + 1, 1);
    WriteLzo(Lzo("one.bin"), std::vector<u8>(data.begin(), data.end() - 1));
    auto blocks = Blocks(Raw("one.bin"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(PlainSize(blocks[0]), kChunk);

    // Pieces of 1000 put the chunk boundary inside a write: the last one carries 778 bytes, of
    // which 777 fill the first chunk and one starts the second.
    WriteLzo(Lzo("two.bin"), data, 1000);
    blocks = Blocks(Raw("two.bin"));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(PlainSize(blocks[0]), kChunk);
    EXPECT_EQ(PlainSize(blocks[1]), 1u);
}

TEST_F(LzoDeviceTest, CloseWithoutWriteLeavesAnEmptyFile)
{
    WriteLzo(Lzo("empty.bin"), {});
    ASSERT_TRUE(fs::exists(Host("empty.bin")));
    EXPECT_EQ(fs::file_size(Host("empty.bin")), 0u);
    // Starts false, so that true can only come from a read that ran.
    bool ok = false;
    EXPECT_TRUE(ReadLzo(Lzo("empty.bin"), 100, &ok).empty());
    EXPECT_TRUE(ok);
}

// Small pieces go through the plain buffer, large ones straight into the
// caller's buffer; either way the chunks come back concatenated.
TEST_F(LzoDeviceTest, OneMegabyteRoundTrips)
{
    const std::vector<u8> data = Data(1 << 20, 2);
    WriteLzo(Lzo("big.bin"), data, 12345);
    // Rounded up: 1048576 bytes fill 34 chunks and leave 2158 bytes for a 35th.
    EXPECT_EQ(Blocks(Raw("big.bin")).size(), (data.size() + kChunk - 1) / kChunk);
    // The pieces are one byte, a size that does not divide a chunk, exactly a chunk, several
    // chunks at once, and more than the file holds.
    for (size_t piece : {size_t(1), size_t(4093), size_t(kChunk), size_t(100000), size_t(2 << 20)}) {
        SCOPED_TRACE(piece);
        if (piece == 1) {
            // Byte by byte over the first blocks only: slow otherwise.
            Trov::File* f = FS()->Open(Lzo("big.bin").c_str(), Trov::FileModeRead);
            ASSERT_NE(f, nullptr);
            // 70000 bytes cross the chunk boundaries at 30777 and 61554.
            for (size_t i = 0; i < 70000; ++i) {
                u8 b = 0;
                u32 got = 0;
                ASSERT_TRUE(FileSystem::Read(f, 1, &b, &got));
                ASSERT_EQ(got, 1u);
                ASSERT_EQ(b, data[i]) << i;
            }
            FS()->Close(f);
            continue;
        }
        bool ok = false;
        EXPECT_EQ(ReadLzo(Lzo("big.bin"), piece, &ok), data);
        EXPECT_TRUE(ok);
    }
    // Written in one call too.
    WriteLzo(Lzo("big1.bin"), data);
    // Identical raw files show that chunk boundaries depend on the position in the data and not on
    // how the writes were cut.
    EXPECT_EQ(Raw("big1.bin"), Raw("big.bin"));
}

TEST_F(LzoDeviceTest, ReadAfterTheEndGivesNothingAndEndOfFile)
{
    const std::vector<u8> data = Data(2 * kChunk + 17, 3);
    WriteLzo(Lzo("k.bin"), data);
    Trov::File* f = FS()->Open(Lzo("k.bin").c_str(), Trov::FileModeRead);
    ASSERT_NE(f, nullptr);
    std::vector<u8> buffer(data.size());
    u32 got = 0;
    // A single call gathers three blocks: two full ones and the last 17 bytes.
    ASSERT_TRUE(FileSystem::Read(f, u32(buffer.size()), buffer.data(), &got));
    EXPECT_EQ(got, data.size());
    EXPECT_EQ(buffer, data);
    // Reading at the end succeeds with a count of 0; callers tell the end from an error by the
    // result, not by the count.
    ASSERT_TRUE(FileSystem::Read(f, 10, buffer.data(), &got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(f->IsEndOfFile());
    u64 remaining = 99;
    EXPECT_TRUE(f->GetRemaining(&remaining));
    EXPECT_EQ(remaining, 0u);
    // The size is given as 0 although 61571 plain bytes were read, so a buffer cannot be sized
    // from it.
    EXPECT_EQ(f->GetSize(), 0u);
    u64 position = 0;
    EXPECT_FALSE(f->SetPosition(&position));
    EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);
    FS()->Close(f);
}

TEST_F(LzoDeviceTest, SizeOptionCompressesWithLzo1x999)
{
    const std::vector<u8> data = Data(kChunk, 4);
    WriteLzo(Lzo("small.bin", "<SIZE>"), data);
    WriteLzo(Lzo("fast.bin", "<SPEED>"), data);
    const auto small = Blocks(Raw("small.bin"));
    const auto fast = Blocks(Raw("fast.bin"));
    ASSERT_EQ(small.size(), 1u);
    ASSERT_EQ(fast.size(), 1u);

    ASSERT_EQ(lzo_init(), LZO_E_OK);
    // Compressor work memory. The 999 compressor needs more than lzo1x_1, so the same buffer
    // serves both calls.
    std::vector<u8> wrk(LZO1X_999_MEM_COMPRESS);
    std::vector<u8> expected(32768);
    lzo_uint n = 0;
    // Comparing byte for byte with level 9 pins the level the device uses, not just the algorithm.
    ASSERT_EQ(lzo1x_999_compress_level(data.data(), data.size(), expected.data(), &n, wrk.data(), nullptr, 0,
                                       nullptr, 9),
              LZO_E_OK);
    expected.resize(n);
    EXPECT_EQ(small[0], expected);

    // The earlier resize cut the buffer to the first result; it needs its full size again before
    // the next compressor writes into it.
    expected.resize(32768);
    ASSERT_EQ(lzo1x_1_compress(data.data(), data.size(), expected.data(), &n, wrk.data()), LZO_E_OK);
    expected.resize(n);
    EXPECT_EQ(fast[0], expected);
    // Would fail if the device ignored the options and compressed both files alike.
    EXPECT_LT(small[0].size(), fast[0].size());

    // Both read back, with or without options on the reading path.
    EXPECT_EQ(ReadLzo(Lzo("small.bin"), 5000), data);
    EXPECT_EQ(ReadLzo(Lzo("fast.bin", "<SAFE>"), 5000), data);
}

// One way to spoil a raw file, with a label for the trace. A plain function pointer is enough
// because the lambdas capture nothing.
struct Damage {
    const char* what;
    void (*apply)(std::vector<u8>& raw);
};

// Every damaged file fails its read with an error (Corrupted), whatever the
// path's options: the decompressor is always the bounds-checked one.
TEST_F(LzoDeviceTest, DamagedFilesFailTheReadWithoutCrashing)
{
    const std::vector<u8> data = Data(3 * kChunk, 5);
    WriteLzo(Lzo("good.bin"), data);
    const std::vector<u8> good = Raw("good.bin");

    // Bytes 0 to 3 are the first block's length, and edits at the end hit the last block. Setting
    // byte 2 to 1 makes the length at least 65536, above the block size of 32768, while the two
    // appended bytes are half of a length after three intact blocks.
    const Damage damages[] = {
        {"truncated block", [](std::vector<u8>& r) { r.erase(r.end() - 100, r.end()); }},
        {"truncated length", [](std::vector<u8>& r) { r.insert(r.end(), {1, 0}); }},
        {"length beyond the block size", [](std::vector<u8>& r) { r[2] = 0x01; r[3] = 0x00; }},
        {"zero length", [](std::vector<u8>& r) { r[0] = r[1] = r[2] = r[3] = 0; }},
        {"scrambled data", [](std::vector<u8>& r) {
             // Starting at 20 leaves the length bytes intact, so the error has to come from
             // decompressing the data.
             for (size_t i = 20; i < 2000; i += 3)
                 r[i] = u8(r[i] * 13 + 1);
         }},
        {"length shorter than the block", [](std::vector<u8>& r) { r[0] = u8(r[0] - 40); }},
    };
    for (const char* options : {"", "<SAFE>"}) {
        for (const auto& d : damages) {
            SCOPED_TRACE(std::string(d.what) + " " + options);
            std::vector<u8> raw = good;
            d.apply(raw);
            PutRaw("bad.bin", raw);
            bool ok = true;
            // Cleared first, so that Corrupted must stem from this read and not from the case
            // before.
            Trov::ReportError(Trov::Ok);
            const std::vector<u8> got = ReadLzo(Lzo("bad.bin", options), 40000, &ok);
            EXPECT_FALSE(ok);
            EXPECT_EQ(Trov::GetLastError(), Trov::Corrupted);
            EXPECT_LE(got.size(), data.size());
            // Blocks ahead of the damage may already have been delivered; what arrived must be a
            // correct beginning of the original.
            EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
        }
    }
}

TEST_F(LzoDeviceTest, FailedFileKeepsFailing)
{
    std::vector<u8> raw = {0xFF, 0xFF, 0, 0};  // a length of 65535
    PutRaw("bad.bin", raw);
    // Opening succeeds even though the first length is bad: the damage shows at the first read.
    Trov::File* f = FS()->Open(Lzo("bad.bin").c_str(), Trov::FileModeRead);
    ASSERT_NE(f, nullptr);
    u8 buffer[16];
    // A nonzero start shows that a failed read resets the count.
    u32 got = 7;
    EXPECT_FALSE(FileSystem::Read(f, 16, buffer, &got));
    EXPECT_EQ(got, 0u);
    // With the error cleared, the second read must report Corrupted by itself and not merely leave
    // the old code standing.
    Trov::ReportError(Trov::Ok);
    EXPECT_FALSE(FileSystem::Read(f, 16, buffer, &got));
    EXPECT_EQ(Trov::GetLastError(), Trov::Corrupted);
    EXPECT_FALSE(f->IsEndOfFile());
    FS()->Close(f);
}

TEST_F(LzoDeviceTest, ModesThatAreRefused)
{
    WriteLzo(Lzo("m.bin"), Data(100, 6));
    struct Case {
        u32 mode;
        Trov::ErrorCode code;
    };
    const Case cases[] = {
        {Trov::FileModeRead | Trov::FileModeWrite, Trov::Unsupported},
        {Trov::FileModeRead | Trov::FileModePositionable, Trov::Unsupported},
        {Trov::FileModeBlock, Trov::Unsupported},
        {0, Trov::Unsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Trov::ReportError(Trov::Ok);
        // The file exists, so the refusal is due to the mode alone. The missing file below gives a
        // different code.
        EXPECT_EQ(FS()->Open(Lzo("m.bin").c_str(), c.mode), nullptr);
        EXPECT_EQ(Trov::GetLastError(), c.code);
    }
    EXPECT_EQ(FS()->Open(Lzo("missing.bin").c_str(), Trov::FileModeRead), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::FileNotFound);

    u32 mode = Trov::FileModeRead;
    EXPECT_TRUE(FS()->GetFileMode(Lzo("m.bin").c_str(), &mode));
    // No bit above the lowest five may come back.
    EXPECT_EQ(mode & ~0x1Fu, 0u);
    EXPECT_NE(mode & Trov::FileModeRead, 0u);
}

TEST_F(LzoDeviceTest, EachDirectionRefusesTheOther)
{
    Trov::File* w = FS()->Open(Lzo("d.bin").c_str(), Trov::FileModeWrite | Trov::FileModeCreate);
    ASSERT_NE(w, nullptr);
    u8 b[4] = {1, 2, 3, 4};
    u32 n = 9;
    EXPECT_FALSE(w->Read(b, 4, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);
    // The refused read must leave the file usable for writing.
    ASSERT_TRUE(FileSystem::Write(w, 4, b, &n));
    FS()->Close(w);

    Trov::File* r = FS()->Open(Lzo("d.bin").c_str(), Trov::FileModeRead);
    ASSERT_NE(r, nullptr);
    n = 9;
    EXPECT_FALSE(r->Write(b, 4, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);
    FS()->Close(r);
}

TEST_F(LzoDeviceTest, PathOperationsActOnTheUnderlyingPath)
{
    WriteLzo(Lzo("p.bin"), Data(10, 7));
    Trov::Path p(Lzo("p.bin", "<SIZE>").c_str());
    // Resolves p as well: the device found is left in m_pDevice, and the calls made directly on
    // the device below use this path.
    EXPECT_TRUE(FS()->Exist(&p));
    ASSERT_EQ(p.m_pDevice, m_pLzo);
    EXPECT_TRUE(m_pLzo->IsFile(&p));
    EXPECT_FALSE(m_pLzo->IsDirectory(&p));
    EXPECT_GT(m_pLzo->ModificationTime(&p), 0);
    u32 mode = 0;
    EXPECT_TRUE(m_pLzo->GetAttributes(&p, &mode));

    Trov::Path missing(Lzo("nothing.bin").c_str());
    // Resolving works for a file that does not exist, so that the device itself can be asked about
    // it.
    ASSERT_TRUE(FS()->ResolvePath(&missing));
    EXPECT_FALSE(m_pLzo->GetAttributes(&missing, &mode));
    EXPECT_EQ(Trov::GetLastError(), Trov::FileNotFound);
    // Touch creates a missing file.
    EXPECT_TRUE(m_pLzo->Touch(&missing));
    EXPECT_TRUE(fs::exists(Host("nothing.bin")));

    Trov::Path dir("lzo:C:\\");
    ASSERT_TRUE(FS()->ResolvePath(&dir));
    EXPECT_TRUE(m_pLzo->IsDirectory(&dir));
    EXPECT_FALSE(m_pLzo->Touch(&dir));
    Trov::PathIterator* it = m_pLzo->CreatePathIterator(&dir, "*.bin");
    ASSERT_NE(it, nullptr);
    int count = 0;
    for (; it->HasCurrent(); it->Advance())
        ++count;
    // p.bin and the nothing.bin that Touch made above.
    EXPECT_EQ(count, 2);
    // The iterator goes back to the device that created it, not to delete.
    m_pLzo->DestroyPathIterator(it);

    EXPECT_TRUE(m_pLzo->Delete(&p));
    EXPECT_FALSE(fs::exists(Host("p.bin")));
}

}  // namespace
