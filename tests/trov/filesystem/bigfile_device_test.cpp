/*
 * Checks an archive device against images that a writer builds in memory, sound ones and damaged
 * ones. The fixture's Mount puts the image on a memory device as a.big, opens it there and hands
 * the open file to the archive, so data runs from the memory device through the archive to files
 * opened under tbf: or by index. The tests then compare contents, error codes and the files still
 * open. One archive object serves a whole test, so a later Mount takes the place of the earlier
 * one.
 */
#include "trov/filesystem/trov_bigfile_device.h"

#include "tools/lib/trov_big_writer.h"
#include "trov/filesystem/bigfile_test_device.h"
#include "trov/filesystem/fs_test_support.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using KovaTools::Bytes;
using KovaTools::TrovBigOptions;
using KovaTools::TrovBigWriter;

// The test's archive device: it counts and can refuse the after-offsets hook.
class TestArchive : public kova_test::IndexOrNameArchive {
public:
    TestArchive() : IndexOrNameArchive("TestArchive", "tbf:\0") {}

    int m_iAfterOffsets = 0;
    bool m_bRefuse = false;

protected:
    bool AfterOffsets() override
    {
        ++m_iAfterOffsets;
        return !m_bRefuse;
    }
};

// Makes bytes that depend on place and seed, so a read from the wrong offset or file shows up in a
// comparison. Since 131 * 256 is a multiple of 256, the first term alone would repeat after 256
// bytes; i >> 8 shifts each block by one. With seed 1, byte 0 is 7, byte 1 is 138 and byte 256 is
// 8.
Bytes Pattern(size_t size, unsigned seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<u8>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

class BigFileDeviceTest : public kova_test::TempFileSystem {
protected:
    void SetUp() override
    {
        TempFileSystem::SetUp();
        m_Memory = std::make_unique<kova_test::MemoryDevice>("Memory", 0xFF, "mem:");
        m_Archive = std::make_unique<TestArchive>();
        ASSERT_TRUE(m_Archive->IsRegistered());
    }
    void TearDown() override
    {
        // The archive goes first: its destructor unmounts it and closes the owned file, which
        // lives on the memory device and needs that device still there.
        m_Archive.reset();
        m_Memory.reset();
        TempFileSystem::TearDown();
    }

    // Puts the bytes in memory and mounts them; the archive owns the file.
    bool Mount(const Bytes& bytes, u32 mode = Trov::FileModeRead | Trov::FileModePositionable)
    {
        m_Memory->m_Files["a.big"] = std::string(bytes.begin(), bytes.end());
        Trov::File* file = m_pFs->Open("mem:a.big", mode);
        EXPECT_NE(file, nullptr);
        // Clears whatever the open left behind, so that an error code checked after a failed Mount
        // comes from the mount itself.
        Trov::ReportError(Trov::Ok);
        return file && m_Archive->Mount(file, true);
    }
    static std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

    std::unique_ptr<kova_test::MemoryDevice> m_Memory;
    std::unique_ptr<TestArchive> m_Archive;
};

// Each case starts from the same two named files and changes one thing in the archive. A refused
// mount has to give the expected code, leave the device unmounted and close the file it was given.
TEST_F(BigFileDeviceTest, DamagedHeadersAreRefused)
{
    struct Case {
        const char* what;
        TrovBigOptions options;
        u32 error;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change, u32 error) {
        TrovBigOptions o;
        o.names = true;
        change(o);
        cases.push_back({what, o, error});
    };
    add("one signature character", [](TrovBigOptions& o) { o.signature[7] = 'b'; }, Trov::Corrupted);
    add("last signature character", [](TrovBigOptions& o) { o.signature[15] = ')'; }, Trov::Corrupted);
    add("version 110", [](TrovBigOptions& o) { o.version = 110; }, Trov::WrongVersion);
    add("version 112", [](TrovBigOptions& o) { o.version = 112; }, Trov::WrongVersion);
    add("no entries", [](TrovBigOptions& o) { o.countOverride = 0; }, Trov::Corrupted);
    add("flag bit 12", [](TrovBigOptions& o) { o.extraFlags = 0x1000; }, Trov::Corrupted);
    add("tables past the end", [](TrovBigOptions& o) { o.countOverride = 1000000; }, Trov::Corrupted);
    add("empty name block", [](TrovBigOptions& o) { o.nameBlockSizeOverride = 0; }, Trov::Corrupted);
    add("too few names", [](TrovBigOptions& o) { o.nameBlockSizeOverride = 3; }, Trov::Corrupted);
    add("name block past the end", [](TrovBigOptions& o) { o.nameBlockSizeOverride = 0x7FFFFFFF; },
        Trov::Corrupted);

    for (const Case& c : cases) {
        TrovBigWriter writer(c.options);
        writer.AddStored("alpha", Pattern(100, 1));
        writer.AddStored("beta", Pattern(50, 2));
        EXPECT_FALSE(Mount(writer.Build())) << c.what;
        EXPECT_EQ(Trov::GetLastError(), c.error) << c.what;
        EXPECT_FALSE(m_Archive->IsMounted()) << c.what;
        // Nothing is left to crash a later open.
        EXPECT_EQ(m_pFs->Open("tbf:alpha", Trov::FileModeRead), nullptr) << c.what;
        EXPECT_EQ(m_Memory->GetOpenFile(0), nullptr) << c.what << ": the owned file is closed";
    }
}

// The write-only file is refused before the hook runs: the counter is still 0 after it, as the
// refused mount that follows brings it to 1. The last mount shows that a refusal leaves the same
// device ready to mount again.
TEST_F(BigFileDeviceTest, MountNeedsAReadableFileAndAHook)
{
    TrovBigWriter writer;
    writer.AddStored("a", Pattern(10, 1));
    EXPECT_FALSE(Mount(writer.Build(), Trov::FileModeWrite));
    EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);

    m_Archive->m_bRefuse = true;
    EXPECT_FALSE(Mount(writer.Build()));
    EXPECT_EQ(m_Archive->m_iAfterOffsets, 1);
    m_Archive->m_bRefuse = false;
    EXPECT_TRUE(Mount(writer.Build()));
    EXPECT_EQ(m_Archive->m_iAfterOffsets, 2);
}

TEST_F(BigFileDeviceTest, StoredFilesReadOnlyUpToTheirEnd)
{
    TrovBigOptions options;
    options.names = true;
    options.extraSize = 6;
    options.keptWord = 0x1234;
    options.keptLong = 0xCAFEF00D;
    TrovBigWriter writer(options);
    const Bytes alpha = Pattern(1000, 1), beta = Pattern(77, 2);
    // beta is added first, yet index 0 is alpha below: a named archive lists its files in name
    // order, which the binary search needs.
    writer.AddStored("beta", beta, {'b'});
    writer.AddStored("alpha", alpha, {'a', 'l'});
    writer.AddStored("empty", {});
    ASSERT_TRUE(Mount(writer.Build()));
    EXPECT_EQ(m_Archive->GetFileCount(), 3u);
    EXPECT_EQ(m_Archive->GetVersion(), 111);
    EXPECT_EQ(m_Archive->GetKeptWord(), 0x1234);
    EXPECT_EQ(m_Archive->GetKeptLong(), 0xCAFEF00Du);
    EXPECT_STREQ(m_Archive->GetFileName(0), "alpha");
    ASSERT_NE(m_Archive->GetExtraRecord(0), nullptr);
    EXPECT_EQ(std::memcmp(m_Archive->GetExtraRecord(0), "al\0\0\0\0", 6), 0);
    EXPECT_EQ(m_Archive->GetExtraRecord(3), nullptr);

    u32 mode = Trov::FileModeRead;
    EXPECT_TRUE(m_pFs->GetFileMode("tbf:beta", &mode));
    EXPECT_EQ(mode, 0x29u);

    Trov::File* file = m_pFs->Open("tbf:beta", Trov::FileModeRead | Trov::FileModePositionable);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetDevice(), m_Archive.get());
    EXPECT_EQ(file->GetMode(), 0x29u);
    // beta has 77 bytes, so from 70 a request for 64 yields 7 and counts as success. The next
    // read, at the end, also succeeds but with 0 bytes; callers have to look at the count, not
    // only at the result.
    u64 position = 70;
    ASSERT_TRUE(Trov::FileSystem::SetPosition(file, &position));
    char buffer[64];
    u32 got = 0;
    ASSERT_TRUE(Trov::FileSystem::Read(file, sizeof buffer, buffer, &got));
    EXPECT_EQ(got, 7u);
    EXPECT_EQ(std::string(buffer, got), Text(beta).substr(70));
    EXPECT_TRUE(file->IsEndOfFile());
    ASSERT_TRUE(Trov::FileSystem::Read(file, sizeof buffer, buffer, &got));
    EXPECT_EQ(got, 0u);
    position = 78;
    EXPECT_FALSE(Trov::FileSystem::SetPosition(file, &position));
    EXPECT_EQ(Trov::GetLastError(), Trov::OutOfRange);
    position = ~0ull;
    EXPECT_TRUE(Trov::FileSystem::SetPosition(file, &position));
    u64 remaining = 1;
    EXPECT_TRUE(Trov::FileSystem::GetRemaining(file, &remaining));
    EXPECT_EQ(remaining, 0u);

    // Two files of one archive read in turns through the one reader.
    Trov::File* other = m_pFs->Open("tbf:alpha", Trov::FileModeRead);
    ASSERT_NE(other, nullptr);
    position = 0;
    ASSERT_TRUE(Trov::FileSystem::SetPosition(file, &position));
    std::string a, b;
    // alpha takes exactly 20 reads of 50 bytes. beta is done sooner: 15 reads of 5, one of 2, then
    // empty reads that add nothing. Each read has to bring the shared reader back to its own
    // file's place, or the two contents would mix.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(Trov::FileSystem::Read(other, 50, buffer, &got));
        a.append(buffer, got);
        if (Trov::FileSystem::Read(file, 5, buffer, &got))
            b.append(buffer, got);
    }
    EXPECT_EQ(a, Text(alpha));
    EXPECT_EQ(b, Text(beta).substr(0, 77));
    m_pFs->Close(other);
    m_pFs->Close(file);

    EXPECT_EQ(m_pFs->Open("tbf:gamma", Trov::FileModeRead), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::FileNotFound);
}

// Mounting does not refuse a file whose data lies outside the archive; opening does. Each case
// therefore mounts and then fails in OpenIndex with Corrupted, leaving no file open.
TEST_F(BigFileDeviceTest, StoredFilesPastTheArchiveEndDoNotOpen)
{
    TrovBigWriter writer;
    writer.AddStored("", Pattern(100, 3));
    const Bytes sound = writer.Build();
    const u64 archiveSize = sound.size();
    struct Case {
        const char* name;
        // Start of the 100-byte file. At archiveSize - 50 only half of it would fit; at ~0 - 10
        // adding 100 wraps round to 89, which would pass a plain check of start plus size against
        // the end.
        u64 offset;
    } cases[] = {
        {"partly past the end", archiveSize - 50},
        {"starting at the end", archiveSize},
        {"wholly past the end", archiveSize + 4096},
        {"past the address space", ~u64(0) - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table entry's offset is 8 bytes at 32, low byte first, so an offset of 0x1234 is
        // stored as 34 12 and then six zeros. Each case patches a fresh copy.
        Bytes archive = sound;
        for (int i = 0; i < 8; ++i)
            archive[32 + i] = static_cast<u8>(c.offset >> (8 * i));
        ASSERT_TRUE(Mount(archive));
        EXPECT_EQ(m_Archive->OpenIndex(0), nullptr);
        EXPECT_EQ(Trov::GetLastError(), Trov::Corrupted);
        EXPECT_EQ(m_Archive->GetOpenFile(0), nullptr);
    }
}

// The file's 100 bytes lie at the archive's end, so cutting 40 leaves 60. The read hands over
// those 60 and still returns false, and since the position is short of the recorded size the file
// is not at its end.
TEST_F(BigFileDeviceTest, AnArchiveCutAfterOpenFailsTheReadWithACode)
{
    TrovBigWriter writer;
    const Bytes data = Pattern(100, 5);
    writer.AddStored("", data);
    const Bytes archive = writer.Build();
    ASSERT_TRUE(Mount(archive));
    Trov::File* file = m_Archive->OpenIndex(0);
    ASSERT_NE(file, nullptr);
    // The archive loses its last 40 bytes while the file is open.
    m_Memory->m_Files["a.big"].resize(archive.size() - 40);
    char buffer[128];
    std::memset(buffer, 0x77, sizeof buffer);
    u32 got = 0;
    Trov::ReportError(Trov::Ok);
    EXPECT_FALSE(Trov::FileSystem::Read(file, 100, buffer, &got));
    EXPECT_EQ(got, 60u);
    EXPECT_EQ(Trov::GetLastError(), Trov::InputError);
    EXPECT_EQ(std::string(buffer, got), Text(data).substr(0, 60));
    EXPECT_EQ(buffer[60], 0x77) << "nothing is written past what was read";
    EXPECT_FALSE(file->IsEndOfFile());
    Trov::ReportError(Trov::Ok);
    EXPECT_FALSE(Trov::FileSystem::Read(file, 40, buffer, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_NE(Trov::GetLastError(), Trov::Ok);
    m_pFs->Close(file);
}

// Refusal has to come before anything is made: no open file, no stored-file factory and no new
// file on the memory device that holds the archive. Read alone is accepted elsewhere, but Read
// together with Write, Create or Shared is not.
TEST_F(BigFileDeviceTest, WriteModesAreUnsupportedAndMakeNothing)
{
    TrovBigOptions options;
    options.names = true;
    TrovBigWriter writer(options);
    writer.AddStored("a", Pattern(10, 1));
    ASSERT_TRUE(Mount(writer.Build()));
    const u32 made = Trov::BigFileDevice::GetFactoryCount(Trov::BigFileStored);
    const u32 modes[] = {Trov::FileModeWrite, Trov::FileModeRead | Trov::FileModeWrite,
                         Trov::FileModeRead | Trov::FileModeCreate, Trov::FileModeRead | Trov::FileModeShared};
    for (u32 mode : modes) {
        EXPECT_EQ(m_Archive->Open("tbf:a", 4, mode), nullptr) << mode;
        EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported) << mode;
    }
    EXPECT_EQ(m_pFs->Open("tbf:a", Trov::FileModeWrite), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);
    EXPECT_EQ(m_Archive->GetOpenFile(0), nullptr);
    EXPECT_EQ(Trov::BigFileDevice::GetFactoryCount(Trov::BigFileStored), made);
    EXPECT_EQ(m_Memory->m_Files.count("a"), 0u);
}

// The count is the size divided by 1,024, rounded up: 1,025 bytes need 2 clusters, exactly 3,072
// need 3 and an empty file needs none.
TEST_F(BigFileDeviceTest, ClusterCountsFollowTheSize)
{
    const unsigned shift = 10;  // clusters of 1,024 bytes
    const struct {
        size_t size;
        u32 clusters;
    } cases[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {3 * 1024, 3}, {3 * 1024 + 1, 4}};
    TrovBigWriter writer;
    for (size_t i = 0; i < std::size(cases); ++i)
        writer.AddClusters("", Pattern(cases[i].size, static_cast<unsigned>(i)), shift);
    ASSERT_TRUE(Mount(writer.Build()));
    for (u32 i = 0; i < std::size(cases); ++i) {
        Trov::File* file = m_Archive->OpenIndex(i);
        ASSERT_NE(file, nullptr) << i;
        auto* clusters = dynamic_cast<Trov::BigFileClusterEntry*>(file);
        ASSERT_NE(clusters, nullptr);
        EXPECT_EQ(clusters->GetClusterCount(), cases[i].clusters) << cases[i].size;
        EXPECT_EQ(clusters->GetClusterShift(), shift);
        // 300 does not divide 1,024, so the pieces cross cluster edges: the fourth covers bytes
        // 900 to 1,199.
        EXPECT_EQ(kova_test::ReadToEnd(file, 300), Text(Pattern(cases[i].size, i))) << cases[i].size;
        m_pFs->Close(file);
    }
}

TEST_F(BigFileDeviceTest, ClusterFilesReadInAnyOrder)
{
    const Bytes data = Pattern(10000, 9);  // the last cluster holds 10000 - 2*4096 bytes
    TrovBigWriter writer;
    writer.AddStored("", Pattern(33, 3));
    writer.AddClusters("", data, 12);
    ASSERT_TRUE(Mount(writer.Build()));
    const u32 made = Trov::BigFileDevice::GetFactoryCount(Trov::BigFileZlibClusters);
    Trov::File* file = m_pFs->Open("tbf:#1", Trov::FileModeRead | Trov::FileModePositionable);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Trov::BigFileDevice::GetFactoryCount(Trov::BigFileZlibClusters), made + 1);
    EXPECT_EQ(file->GetSize(), 10000u);
    EXPECT_EQ(kova_test::ReadToEnd(file, 777), Text(data));

    // Backwards, across cluster edges, and past the end.
    const struct {
        u64 at;
        u32 size;
        u32 expected;
    } reads[] = {{9990, 100, 10}, {4090, 12, 12}, {0, 5000, 5000}, {8191, 2, 2}, {8192, 1808, 1808}};
    // Clusters are 4,096 bytes. Starting at 4,090, 12 bytes take 6 from each side of an edge;
    // 8,191 takes one byte on each side of the next. From 9,990 only 10 of 100 are left, and the
    // read still succeeds.
    for (const auto& r : reads) {
        u64 position = r.at;
        ASSERT_TRUE(Trov::FileSystem::SetPosition(file, &position));
        std::vector<char> buffer(r.size);
        u32 got = 0;
        ASSERT_TRUE(Trov::FileSystem::Read(file, r.size, buffer.data(), &got)) << r.at;
        ASSERT_EQ(got, r.expected) << r.at;
        EXPECT_EQ(std::string(buffer.data(), got), Text(data).substr(r.at, r.expected)) << r.at;
    }
    m_pFs->Close(file);
    EXPECT_EQ(Trov::BigFileDevice::GetFactoryCount(Trov::BigFileZlibClusters), made);
}

// 5,000 bytes with shift 11 make clusters of 2,048, 2,048 and 904. Damage in the second fails the
// read yet still delivers the first, while a bad shift or a cut end table already stops the open.
TEST_F(BigFileDeviceTest, DamagedClustersFailTheRead)
{
    const Bytes data = Pattern(5000, 4);
    TrovBigWriter writer;
    writer.AddClusters("", data, 11);
    Bytes archive = writer.Build();
    const size_t start = 32 + 13;  // the file's body: L, three ends, the streams
    ASSERT_EQ(archive[start], 11);
    // A byte in the middle of the second cluster's stream.
    const u32 firstEnd = archive[start + 1] | (archive[start + 2] << 8);
    // Past the shift byte and the 12 bytes of ends, firstEnd is where the second stream begins,
    // and 6 more lands inside it. XOR with a nonzero value is sure to change the byte.
    archive[start + 1 + 12 + firstEnd + 6] ^= 0x5A;
    ASSERT_TRUE(Mount(archive));
    Trov::File* file = m_Archive->OpenIndex(0);
    ASSERT_NE(file, nullptr);
    std::vector<char> buffer(5000);
    u32 got = 0;
    EXPECT_FALSE(Trov::FileSystem::Read(file, 5000, buffer.data(), &got));
    EXPECT_EQ(got, 2048u) << "the first cluster was whole";
    EXPECT_EQ(Trov::GetLastError(), Trov::Corrupted);
    m_pFs->Close(file);

    // A cluster shift no cluster can have, and an end table past the archive.
    Bytes shifted = writer.Build();
    shifted[start] = 40;
    ASSERT_TRUE(Mount(shifted));
    EXPECT_EQ(m_Archive->OpenIndex(0), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::Corrupted);
    Bytes cut = writer.Build();
    cut.resize(start + 5);
    ASSERT_TRUE(Mount(cut));
    EXPECT_EQ(m_Archive->OpenIndex(0), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::Corrupted);
    EXPECT_EQ(m_Archive->GetOpenFile(0), nullptr);
}

TEST_F(BigFileDeviceTest, BinarySearchFindsEveryNameAndNothingElse)
{
    TrovBigOptions options;
    options.names = true;
    TrovBigWriter writer(options);
    std::vector<std::string> names;
    // Numbers run from 10 to 118, so the order added is not the order by name: file100 sorts
    // before file13. The names are therefore sorted before their places are compared with
    // FindFile's result.
    for (int i = 0; i < 37; ++i)
        names.push_back("file" + std::to_string(i * 3 + 10));
    for (const std::string& name : names)
        writer.AddStored(name, Pattern(3, 1));
    ASSERT_TRUE(Mount(writer.Build()));
    std::sort(names.begin(), names.end());
    for (u32 i = 0; i < names.size(); ++i)
        EXPECT_EQ(m_Archive->FindFile(names[i].c_str()), static_cast<s32>(i)) << names[i];
    // file0 falls before the first name, file11 between file109 and file112, and file999 after the
    // last, so the search is made to fail at both ends and in the middle.
    for (const char* absent : {"", "a", "file0", "file11", "file999", "zzz"})
        EXPECT_EQ(m_Archive->FindFile(absent), -1) << absent;
}

// A lookup compares the kind of key the archive's table holds: with names a
// path beginning with '#' is a name (the four bytes of its number, here
// "AAAA", are no text to compare with "AAAAB"), without names only "#n"
// names a file.
TEST_F(BigFileDeviceTest, AHashPathIsANameInANamedArchiveAndAnIndexOnlyWithoutNames)
{
    TrovBigOptions options;
    options.names = true;
    TrovBigWriter named(options);
    named.AddStored("#16843009", Pattern(5, 1));
    named.AddStored("alpha", Pattern(7, 2));
    named.AddStored("AAAAB", Pattern(9, 5));
    ASSERT_TRUE(Mount(named.Build()));
    const struct {
        const char* path;
        std::string holds;  // empty: no file
    } inNamed[] = {
        {"tbf:#16843009", Text(Pattern(5, 1))},
        {"tbf:#1", ""},
        {"tbf:#0", ""},
        {"tbf:#1094795585", ""},
        {"tbf:AAAAB", Text(Pattern(9, 5))},
        {"tbf:alpha", Text(Pattern(7, 2))},
    };
    for (const auto& c : inNamed) {
        Trov::File* file = m_pFs->Open(c.path, Trov::FileModeRead);
        EXPECT_EQ(file != nullptr, !c.holds.empty()) << c.path;
        if (file) {
            EXPECT_EQ(kova_test::ReadToEnd(file, 64), c.holds) << c.path;
            m_pFs->Close(file);
        }
    }

    TrovBigWriter plain;
    plain.AddStored("", Pattern(5, 3));
    plain.AddStored("", Pattern(7, 4));
    ASSERT_TRUE(Mount(plain.Build()));
    Trov::File* file = m_pFs->Open("tbf:#1", Trov::FileModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(kova_test::ReadToEnd(file, 64), Text(Pattern(7, 4)));
    m_pFs->Close(file);
    for (const char* path : {"tbf:a", "tbf:alpha", "tbf:"})
        EXPECT_EQ(m_pFs->Open(path, Trov::FileModeRead), nullptr) << path;
}

// Extra records are optional to a mount: with a record size of 0 it returns true but leaves
// Corrupted as the last error, and there is no record to get. A true result from Mount therefore
// does not mean the last error is Ok.
TEST_F(BigFileDeviceTest, ExtraRecordsThatFailStillMount)
{
    TrovBigOptions options;
    options.extraSize = 4;
    TrovBigWriter writer(options);
    writer.AddStored("", Pattern(8, 1));
    Bytes archive = writer.Build();
    // R = 0 at the record size's place.
    const size_t at = 32 + 13;
    archive[at] = archive[at + 1] = archive[at + 2] = archive[at + 3] = 0;
    EXPECT_TRUE(Mount(archive));
    EXPECT_EQ(Trov::GetLastError(), Trov::Corrupted);
    EXPECT_EQ(m_Archive->GetExtraRecord(0), nullptr);
}

// Unmount closes the file opened from the archive as well as the archive's own file, so the file
// pointer is dead afterwards and must not be closed again.
TEST_F(BigFileDeviceTest, UnmountClosesWhatItOwns)
{
    TrovBigWriter writer;
    writer.AddStored("", Pattern(8, 1));
    ASSERT_TRUE(Mount(writer.Build()));
    Trov::File* file = m_Archive->OpenIndex(0);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(m_Memory->GetOpenFile(0), nullptr);
    m_Archive->Unmount();
    EXPECT_EQ(m_Archive->GetOpenFile(0), nullptr);
    EXPECT_EQ(m_Memory->GetOpenFile(0), nullptr);
    EXPECT_EQ(m_Archive->OpenIndex(0), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::DeviceNotReady);
}

}  // namespace
