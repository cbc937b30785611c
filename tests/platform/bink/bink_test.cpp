// The movie runtime stand-in over our raw-frame movies: opening and refusing
// files, decoding and copying frames, the frame clock, the read buffer of a
// streamed movie, tracks and volumes, and the replaceable memory, clock and
// file calls.
#include "platform/bink/bink.h"
#include "tools/lib/movie_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using KovaTools::Bytes;
using KovaTools::MakeMovie;
using KovaTools::MovieFile;

namespace {

// Files served from memory, and a clock the test moves.
std::map<std::string, Bytes>& Files()
{
    static std::map<std::string, Bytes> s;
    return s;
}
u64 g_ullNow = 1000;
u32 g_ulReads = 0;

void* MemOpen(const char* szPath)
{
    auto it = Files().find(szPath);
    return it == Files().end() ? nullptr : &it->second;
}
u64 MemSize(void* p)
{
    return static_cast<Bytes*>(p)->size();
}
bool MemRead(void* p, u64 ullOffset, void* pBuffer, u32 ulBytes)
{
    ++g_ulReads;
    const Bytes& b = *static_cast<Bytes*>(p);
    if (ullOffset + ulBytes > b.size())
        return false;
    std::memcpy(pBuffer, b.data() + ullOffset, ulBytes);
    return true;
}
void MemClose(void*) {}
u64 TestClock()
{
    return g_ullNow;
}

class BinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const BINKFILECALLS kCalls = {&MemOpen, &MemSize, &MemRead, &MemClose};
        BinkSetFileCalls(&kCalls);
        BinkSetClock(&TestClock);
        g_ullNow = 1000;
        Files().clear();
    }
    void TearDown() override
    {
        BinkSetFileCalls(nullptr);
        BinkSetClock(nullptr);
        BinkSetMemory(nullptr, nullptr);
        BinkSetSoundTrack(0, nullptr);
    }
    static MovieFile Movie(u16 w = 4, u16 h = 3, u32 frames = 3, u32 rate = 10, u32 tracks = 2)
    {
        MovieFile m;
        m.width = w;
        m.height = h;
        m.frames = frames;
        m.frameRate = rate;
        m.audioTracks = tracks;
        return m;
    }
    static u32 PixelAt(const std::vector<u8>& buffer, u32 pitch, u32 x, u32 y)
    {
        u32 v;
        std::memcpy(&v, buffer.data() + y * pitch + x * 4, 4);
        return v;
    }
};

TEST_F(BinkTest, OpensStreamedAndPreloadedMoviesAndDecodesEveryFrameInTurn)
{
    Files()["a.kmv"] = MakeMovie(Movie());
    for (u32 flags : {0x8004000u, 0x8006000u}) {
        SCOPED_TRACE(flags);
        HBINK h = BinkOpen("a.kmv", flags);
        ASSERT_NE(h, nullptr) << BinkGetError();
        EXPECT_EQ(h->Width, 4u);
        EXPECT_EQ(h->Height, 3u);
        EXPECT_EQ(h->Frames, 3u);
        EXPECT_EQ(h->FrameRate, 10u);
        EXPECT_EQ(h->NumTracks, 2u);
        EXPECT_EQ(h->FrameNum, 1u);
        std::vector<u8> buffer(4 * 4 * 3);
        // Nothing decoded yet: nothing to copy.
        EXPECT_EQ(BinkCopyToBuffer(h, buffer.data(), 16, 3, 0, 0, BINKSURFACE32 | BINKCOPYALL), -1);
        for (u32 f = 1; f <= 4; ++f) {
            const u32 ulExpected = (f - 1) % 3;
            ASSERT_EQ(h->FrameNum, ulExpected + 1);
            ASSERT_EQ(BinkDoFrame(h), 0);
            ASSERT_EQ(BinkCopyToBuffer(h, buffer.data(), 16, 3, 0, 0, BINKSURFACE32 | BINKCOPYALL), 0);
            EXPECT_EQ(PixelAt(buffer, 16, 2, 1), KovaTools::MoviePatternPixel(ulExpected, 2, 1, 4));
            BinkNextFrame(h);  // after the last comes the first
        }
        BinkClose(h);
    }
}

TEST_F(BinkTest, RefusesEveryOtherFileWithAClearError)
{
    Bytes good = MakeMovie(Movie());
    auto with = [&](std::size_t offset, u32 value) {
        Bytes b = good;
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes longer = good;
    longer.push_back(0);
    Bytes bigSize = good;
    bigSize[8] = 0x01;
    bigSize[9] = 0x10;  // width 4097
    const struct {
        const char* name;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"short", Bytes(good.begin(), good.begin() + 23), "too short"},
        {"magic", with(0, 0x46464952), "not a movie"},
        {"version", with(4, 2), "version 2"},
        {"zero size", with(8, 0x00030000), "size 0x3"},
        {"too wide", bigSize, "size 4097x3"},
        {"no frames", with(12, 0), "0 frames"},
        {"rate", with(16, 0), "frame rate 0"},
        {"tracks", with(20, 17), "17 audio tracks"},
        {"truncated", truncated, "damaged"},
        {"longer", longer, "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files()[c.name] = c.bytes;
        for (u32 flags : {0x8004000u, 0x8006000u}) {
            EXPECT_EQ(BinkOpen(c.name, flags), nullptr);
            EXPECT_NE(std::strstr(BinkGetError(), c.error), nullptr) << BinkGetError();
            EXPECT_NE(std::strstr(BinkGetError(), c.name), nullptr) << BinkGetError();
        }
    }
    EXPECT_EQ(BinkOpen("missing.kmv", 0), nullptr);
    EXPECT_NE(std::strstr(BinkGetError(), "cannot be opened"), nullptr);
    EXPECT_EQ(BinkOpen(nullptr, 0), nullptr);
}

TEST_F(BinkTest, FramesFallDueAtTheRateAndPausesHoldTheClock)
{
    Files()["a.kmv"] = MakeMovie(Movie(4, 3, 5, 10));
    HBINK h = BinkOpen("a.kmv", 0x8004000);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(BinkWait(h), 0);  // the first frame is due at once
    ASSERT_EQ(BinkDoFrame(h), 0);
    EXPECT_NE(BinkWait(h), 0);
    g_ullNow += 99;
    EXPECT_NE(BinkWait(h), 0);
    g_ullNow += 1;
    EXPECT_EQ(BinkWait(h), 0);
    BinkNextFrame(h);
    BinkDoFrame(h);
    EXPECT_NE(BinkWait(h), 0);  // frame 3 is due at 1200

    EXPECT_EQ(BinkPause(h, 1), 1);
    EXPECT_EQ(h->Paused, 1u);
    g_ullNow += 500;
    EXPECT_NE(BinkWait(h), 0);
    EXPECT_EQ(BinkPause(h, 0), 0);
    EXPECT_NE(BinkWait(h), 0);  // the pause moved it to 1700
    g_ullNow = 1700;
    EXPECT_EQ(BinkWait(h), 0);

    // A jump decodes its frame and runs the clock from it; numbers outside
    // the movie are ignored.
    BinkGoto(h, 6, 0);
    EXPECT_EQ(h->FrameNum, 2u);
    BinkGoto(h, 0, 0);
    EXPECT_EQ(h->FrameNum, 2u);
    BinkGoto(h, 5, 0);
    EXPECT_EQ(h->FrameNum, 5u);
    EXPECT_NE(BinkWait(h), 0);
    std::vector<u8> picture(4 * 4 * 3);
    ASSERT_EQ(BinkCopyToBuffer(h, picture.data(), 16, 3, 0, 0, BINKSURFACE32), 0);
    EXPECT_EQ(PixelAt(picture, 16, 0, 0), KovaTools::MoviePatternPixel(4, 0, 0, 4));
    g_ullNow += 100;
    EXPECT_EQ(BinkWait(h), 0);

    // A long stall does not race through every missed frame.
    g_ullNow += 100000;
    BinkNextFrame(h);
    BinkDoFrame(h);
    EXPECT_NE(BinkWait(h), 0);
    BinkClose(h);
}

TEST_F(BinkTest, TheReadBufferDrainsWhileReadingIsSuspendedAndFillsOnTheClock)
{
    Files()["a.kmv"] = MakeMovie(Movie(4, 4, 40, 10));  // 64-byte frames, 640 bytes a second
    HBINK h = BinkOpen("a.kmv", 0x8004000);
    ASSERT_NE(h, nullptr);
    BINKREALTIME rt;
    ASSERT_EQ(BinkGetRealtime(h, &rt, 0), 0);
    EXPECT_EQ(rt.ReadBufferSize, 32u * 64);
    EXPECT_EQ(rt.ReadBufferUsed, 32u * 64);  // the open read ahead

    EXPECT_EQ(BinkControlBackgroundIO(h, BINKBGIOSUSPEND), 1);
    for (int i = 0; i < 6; ++i) {
        BinkDoFrame(h);
        BinkNextFrame(h);
    }
    g_ullNow += 1000;
    BinkGetRealtime(h, &rt, 0);
    EXPECT_EQ(rt.ReadBufferUsed, 26u * 64);
    EXPECT_EQ(rt.BackgroundReadSuspended, 1u);

    EXPECT_EQ(BinkControlBackgroundIO(h, BINKBGIORESUME), 0);
    g_ullNow += 100;  // four times the data rate: 256 bytes in 100 ms
    BinkGetRealtime(h, &rt, 0);
    EXPECT_EQ(rt.ReadBufferUsed, 26u * 64 + 256);
    g_ullNow += 1000;
    BinkGetRealtime(h, &rt, 0);
    EXPECT_EQ(rt.ReadBufferUsed, 32u * 64);
    // A short movie's buffer is the whole movie.
    Files()["short.kmv"] = MakeMovie(Movie(4, 4, 3, 10));
    HBINK hShort = BinkOpen("short.kmv", 0x8004000);
    BinkGetRealtime(hShort, &rt, 0);
    EXPECT_EQ(rt.ReadBufferSize, 3u * 64);
    BinkClose(hShort);
    EXPECT_EQ(BinkControlBackgroundIO(h, 3), -1);
    BinkClose(h);

    // A preloaded movie has no read buffer and reads nothing more.
    h = BinkOpen("a.kmv", 0x8006000);
    ASSERT_NE(h, nullptr);
    const u32 ulReads = g_ulReads;
    BinkDoFrame(h);
    EXPECT_EQ(g_ulReads, ulReads);
    BinkGetRealtime(h, &rt, 0);
    EXPECT_EQ(rt.ReadBufferSize, 0u);
    BinkClose(h);
}

TEST_F(BinkTest, CopiesClipToTheBufferAndFillAlphaForTheAlphaType)
{
    Files()["a.kmv"] = MakeMovie(Movie(4, 3, 1));
    HBINK h = BinkOpen("a.kmv", 0x8006000);
    ASSERT_NE(h, nullptr);
    BinkDoFrame(h);
    // A 3 x 2 buffer with the picture placed at (1, 1): one 2 x 1 piece shows.
    std::vector<u8> buffer(3 * 4 * 2, 0xAB);
    ASSERT_EQ(BinkCopyToBuffer(h, buffer.data(), 12, 2, 1, 1, BINKSURFACE32A), 0);
    EXPECT_EQ(PixelAt(buffer, 12, 0, 0), 0xABABABABu);
    EXPECT_EQ(PixelAt(buffer, 12, 0, 1), 0xABABABABu);
    EXPECT_EQ(PixelAt(buffer, 12, 1, 1), KovaTools::MoviePatternPixel(0, 0, 0, 4) | 0xFF000000u);
    EXPECT_EQ(PixelAt(buffer, 12, 2, 1), KovaTools::MoviePatternPixel(0, 1, 0, 4) | 0xFF000000u);

    EXPECT_EQ(BinkCopyToBuffer(h, buffer.data(), 12, 2, 0, 0, 7), -1);
    EXPECT_EQ(BinkCopyToBuffer(h, buffer.data(), 0, 2, 0, 0, BINKSURFACE32), -1);
    EXPECT_EQ(BinkCopyToBuffer(h, nullptr, 12, 2, 0, 0, BINKSURFACE32), -1);
    EXPECT_EQ(BinkCopyToBuffer(h, buffer.data(), 12, 2, 5, 0, BINKSURFACE32), 0);  // wholly outside
    BinkClose(h);
}

TEST_F(BinkTest, TheChosenTrackAndItsVolumesAreKept)
{
    Files()["a.kmv"] = MakeMovie(Movie());
    const u32 ulTrack = 1;
    BinkSetSoundTrack(1, &ulTrack);
    HBINK h = BinkOpen("a.kmv", 0x8004000);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Track, 1u);
    EXPECT_EQ(BinkGetVolume(h, 0), BINK_FULL_VOLUME);
    BinkSetVolume(h, 1, 6553);
    BinkSetVolume(h, 0, 70000);
    BinkSetVolume(h, 2, 10);  // the movie has two tracks
    EXPECT_EQ(BinkGetVolume(h, 1), 6553);
    EXPECT_EQ(BinkGetVolume(h, 0), BINK_FULL_VOLUME);
    EXPECT_EQ(BinkGetVolume(h, 2), -1);
    BinkClose(h);
    // Without the track flag the first track plays.
    h = BinkOpen("a.kmv", 0x8000000);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Track, 0u);
    BinkClose(h);
}

u32 g_ulAllocs = 0, g_ulFrees = 0;
void* CountedAlloc(u32 n)
{
    ++g_ulAllocs;
    return std::malloc(n);
}
void CountedFree(void* p)
{
    ++g_ulFrees;
    std::free(p);
}
void* FailingAlloc(u32)
{
    return nullptr;
}

TEST_F(BinkTest, BlocksComeFromTheCallersMemoryCallsWhenAskedAndFailuresAreClear)
{
    Files()["a.kmv"] = MakeMovie(Movie());
    BinkSetMemory(&CountedAlloc, &CountedFree);
    g_ulAllocs = g_ulFrees = 0;
    HBINK h = BinkOpen("a.kmv", 0x8006000);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g_ulAllocs, 2u);  // the picture and the preloaded frames
    BinkClose(h);
    EXPECT_EQ(g_ulFrees, 2u);
    h = BinkOpen("a.kmv", 0x2000);  // without the flag the caller's calls stay out
    BinkClose(h);
    EXPECT_EQ(g_ulAllocs, 2u);

    BinkSetMemory(&FailingAlloc, &CountedFree);
    EXPECT_EQ(BinkOpen("a.kmv", 0x8004000), nullptr);
    EXPECT_NE(std::strstr(BinkGetError(), "out of memory"), nullptr);
}

TEST(BinkHostFiles, WithoutFileCallsHostFilesOpenAsNamed)
{
    char pattern[] = "/tmp/kova_bink_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/m.kmv";
    MovieFile m;
    ASSERT_TRUE(KovaTools::WriteFileBytes(path, MakeMovie(m)));
    HBINK h = BinkOpen(path.c_str(), 0x8004000);
    ASSERT_NE(h, nullptr) << BinkGetError();
    EXPECT_EQ(BinkDoFrame(h), 0);
    BinkClose(h);
    std::filesystem::remove_all(pattern);
}

// A file the host cannot give says why, in the host's words: nothing there,
// or a folder where the movie should be (a folder opens on the host, then
// fails every read).
TEST(BinkHostFiles, AnUnreadableMovieSaysWhyItCannotBeOpened)
{
    char pattern[] = "/tmp/kova_bink_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = std::string(pattern) + "/folder.kmv";
    std::filesystem::create_directories(folder);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {std::string(pattern) + "/missing.kmv", "No such file or directory"},
        {folder, "Is a directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BinkOpen(c.path.c_str(), 0x8004000), nullptr) << c.path;
        EXPECT_EQ(std::string(BinkGetError()),
                  "movie \"" + c.path + "\": the file cannot be opened (" + c.why + ")");
    }
    std::filesystem::remove_all(pattern);
}

}  // namespace

#include "fuzz_seeds.h"

namespace {

TEST(BinkFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    MovieFile tiny;
    MovieFile tracks;
    tracks.audioTracks = 3;
    tracks.frames = 5;
    MovieFile wide;
    wide.width = 33;
    wide.height = 1;
    wide.frameRate = 1000;
    Bytes damaged = MakeMovie(tiny);
    damaged.pop_back();
    std::vector<Bytes> seeds = {MakeMovie(tiny), MakeMovie(tracks), MakeMovie(wide), damaged};
    // Longer than a streamed movie's read buffer of 32 frames, so that it
    // refills while the frames play; longer than the target's 64 steps; the
    // most tracks a movie may have.
    MovieFile longer;
    longer.frames = 40;
    longer.frameRate = 25;
    MovieFile longest;
    longest.width = 2;
    longest.height = 2;
    longest.frames = 70;
    longest.frameRate = 60;
    MovieFile allTracks;
    allTracks.audioTracks = Bink::kMaxTracks;
    for (const MovieFile* m : {&longer, &longest, &allTracks})
        seeds.push_back(MakeMovie(*m));
    // Each header field past its range, one at a time: the version, the
    // tracks, the width, the frame count, the frame rate; then a byte past
    // the frames and another file's magic.
    auto refused = [&](auto change) {
        MovieFile m;
        change(m);
        seeds.push_back(MakeMovie(m));
    };
    refused([](MovieFile& m) { m.version = Bink::kVersion + 1; });
    refused([](MovieFile& m) { m.audioTracks = Bink::kMaxTracks + 1; });
    refused([](MovieFile& m) { m.width = 0; });
    refused([](MovieFile& m) { m.frames = 0; });
    refused([](MovieFile& m) { m.frameRate = 0; });
    Bytes longerThanItsFrames = MakeMovie(tiny);
    longerThanItsFrames.push_back(0);
    seeds.push_back(longerThanItsFrames);
    Bytes otherMagic = MakeMovie(tiny);
    otherMagic[0] = 'R';
    seeds.push_back(otherMagic);
    ::kova_test::ExpectSavedSeeds(seeds, "bink_movie_fuzz", "kmv");
}

}  // namespace
