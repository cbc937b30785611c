// The movie over the runtime: opening and the search for its file, pause
// counts, frame limits, tracks and volumes, seeking, the end event, frames
// copied into the texture and the disk shared with the world loader.
#include "vid_fixture.h"

#include "engine/graphicdxkit/tex_texture.h"
#include "tests/common/error_log.h"

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Opens movies directly, without a manager or loader thread, and steps them on the test's own
// thread, so that states, frames and volumes can be checked after each call. The usual path is to
// open, make the texture if pixels matter, play, and then service the movie while the test moves
// the clock. MoviePtr destroys the movie when the test body ends, before the fixture closes the
// folder and the runtime's settings under it. The master volume, the pack table and the runtime's
// file calls are shared by the whole process, and the fixture sets them back after each test.
struct MovieDeleter {
    void operator()(VID_cl_Movie* po) const { VID_fn_vDestroyMovie(po); }
};
using MoviePtr = std::unique_ptr<VID_cl_Movie, MovieDeleter>;

class VID_Movie : public VID_Test {
protected:
    // The movie has opened or failed by the time this returns, so a caller can check its state at
    // once. The key matters just to a test that looks for it in the end event, which passes its
    // own.
    MoviePtr Open(const char* szName, u32 ulTrack = 1, u32 ulFrameLimit = 0, u8 bPreload = 0, u32 ulKey = 7)
    {
        MoviePtr po(VID_fn_poCreateMovie());
        VID_fn_vOpenMovie(po.get(), ulKey, szName, ulTrack, ulFrameLimit, 0, 0, bPreload, 0.0f);
        return po;
    }
    // One service step a frame period later.
    bool Step(VID_cl_Movie* po)
    {
        // Movie() makes 10 frames a second, so 100 on the clock makes one more frame due.
        // Servicing without it leaves the current frame as it is.
        Now() += 100;
        return VID_fn_bServiceMovie(po);
    }
    std::vector<u32> Pixels(TEX_st_Texture* pst)
    {
        auto* p = static_cast<IDirect3DTexture9*>(pst->m_pTexture);
        D3DLOCKED_RECT st = {};
        EXPECT_EQ(p->LockRect(0, &st, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<u32> v;
        for (u32 y = 0; y < pst->m_uwHeight; ++y)
            for (u32 x = 0; x < pst->m_uwWidth; ++x) {
                u32 u;
                // Rows lie Pitch bytes apart, which may be more than the width times 4. With a
                // pitch of 32, pixel (2, 1) is read at 32 + 8 = 40.
                std::memcpy(&u, static_cast<u8*>(st.pBits) + y * st.Pitch + x * 4, 4);
                v.push_back(u);
            }
        p->UnlockRect(0);
        return v;
    }
};

TEST_F(VID_Movie, OpensPausedOnceWithItsTextureMadeClearOnTheMainThread)
{
    WriteMovie("videos/a.kmv", Movie(4));
    MoviePtr po = Open("a.kmv");
    ASSERT_NE(po->m_hBink, nullptr);
    EXPECT_EQ(po->m_ulState, VID_C_ulStatePaused);
    EXPECT_EQ(po->m_ulPauseCount, 1u);
    EXPECT_EQ(po->m_bOpened, 1);
    EXPECT_EQ(po->m_bStreaming, 1);
    // No limit was asked for (0), so the limit becomes the movie's own 4 frames.
    EXPECT_EQ(po->m_ulFrameLimit, 4u);
    EXPECT_STREQ(po->m_szName, "a.kmv");
    EXPECT_STREQ(VID_fn_szGetVideoFolder(), ".\\videos\\");
    EXPECT_EQ(VID_fn_ulGetCountedMovies(), 1u);
    // Opening makes no texture; that takes the separate call below.
    EXPECT_EQ(po->pGetTexture(), nullptr);

    VID_fn_vCreateMovieTexture(po.get());
    TEX_st_Texture* pst = po->pGetTexture();
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_uwRefCount, 1);
    EXPECT_EQ(pst->m_uwWidth, 8);
    EXPECT_EQ(pst->m_uwHeight, 4);
    EXPECT_EQ(pst->m_ucFormat, TEX_C_ucFormatX8R8G8B8);
    EXPECT_EQ(pst->m_ucLevelCount, 1);
    EXPECT_TRUE(pst->m_ucFlags & TEX_C_ucFlagNotRegistered);
    EXPECT_EQ(Pixels(pst), std::vector<u32>(32, 0));
    // Destroying the movie takes it out of the count. It must go before the next Open, whose
    // result would otherwise be made while this one still counts.
    po.reset();
    EXPECT_EQ(VID_fn_ulGetCountedMovies(), 0u);

    // Preloaded movies neither stream nor count.
    po = Open("a.kmv", 1, 0, 1);
    EXPECT_EQ(po->m_bStreaming, 0);
    EXPECT_EQ(VID_fn_ulGetCountedMovies(), 0u);
}

TEST_F(VID_Movie, PausesAreCountedAndOnlyTheLastResumeContinues)
{
    WriteMovie("videos/a.kmv", Movie());
    MoviePtr po = Open("a.kmv");
    po->vPlay(0, 0);
    EXPECT_EQ(po->m_ulState, VID_C_ulStatePlaying);
    // Opened with one pause: a pause only counts and the movie plays on.
    VID_fn_vPauseMovie(po.get());
    // Playing left the opening's pause in the count, so this one makes 2. The runtime is held when
    // the count goes from 0 to 1, not here.
    EXPECT_EQ(po->m_ulPauseCount, 2u);
    EXPECT_EQ(po->m_ulState, VID_C_ulStatePlaying);
    EXPECT_EQ(po->m_hBink->Paused, 0u);
    VID_fn_vResumeMovie(po.get());
    EXPECT_EQ(po->m_ulPauseCount, 1u);
    // Cleared by hand, so that the check below proves the resume reaching 0 sets it.
    po->m_bTextureUpdated = 0;
    VID_fn_vResumeMovie(po.get());
    EXPECT_EQ(po->m_ulPauseCount, 0u);
    EXPECT_EQ(po->m_ulState, VID_C_ulStatePlaying);
    EXPECT_EQ(po->m_bTextureUpdated, 1);
    // From no pause, one pause holds the runtime and one resume lets it go.
    VID_fn_vPauseMovie(po.get());
    EXPECT_EQ(po->m_hBink->Paused, 1u);
    EXPECT_EQ(po->m_ulState, VID_C_ulStatePaused);
    VID_fn_vResumeMovie(po.get());
    EXPECT_EQ(po->m_hBink->Paused, 0u);
    EXPECT_EQ(po->m_ulState, VID_C_ulStatePlaying);
    VID_fn_vResumeMovie(po.get());  // not paused: nothing
    EXPECT_EQ(po->m_ulPauseCount, 0u);
}

TEST_F(VID_Movie, FrameLimitsAndAMovieThatStopsAtItsLimit)
{
    WriteMovie("videos/a.kmv", Movie(4));
    // A request of 0 or beyond the end gives the full 4 frames; a shorter one is kept.
    const struct {
        u32 requested, kept;
    } cases[] = {{0, 4}, {5, 4}, {4, 4}, {2, 2}};
    for (const auto& c : cases) {
        MoviePtr po = Open("a.kmv", 1, c.requested);
        EXPECT_EQ(po->m_ulFrameLimit, c.kept) << c.requested;
    }
    MoviePtr po = Open("a.kmv", 1, 2);
    po->vPlay(0, 0);
    u32 ulSteps = 0;
    // The loop ends when service answers false; the bound of 20 keeps a movie that does not stop
    // from hanging the test.
    while (Step(po.get()) && ulSteps < 20)
        ++ulSteps;
    EXPECT_EQ(po->m_ulCurrentFrame, 2u);
    EXPECT_EQ(po->m_ulState, VID_C_ulStateStopped);
    EXPECT_EQ(BinkGetVolume(po->m_hBink, 0), 0);  // a stopped movie is silent
}

TEST_F(VID_Movie, OneTrackPlaysTheLanguagesOnlyWhenThereAreSeveral)
{
    // With one track or none the requested number is dropped and track 0 is used. With several the
    // request stands: 2 out of three tracks plays 2.
    const struct {
        u32 tracks, requested, played;
    } cases[] = {{1, 4, 0}, {0, 5, 0}, {3, 2, 2}, {6, 5, 5}};
    for (const auto& c : cases) {
        WriteMovie("videos/t.kmv", Movie(2, c.tracks));
        MoviePtr po = Open("t.kmv", c.requested);
        ASSERT_NE(po->m_hBink, nullptr);
        EXPECT_EQ(po->m_ulAudioTrack, c.played) << c.tracks;
        EXPECT_EQ(po->m_hBink->Track, c.played) << c.tracks;
    }
}

TEST_F(VID_Movie, VolumesAreDecibelsAtMostZeroAndTheMasterVolumeHolds)
{
    // The amplitude is 65536 times 10 to the power of db / 20, cut to a whole number, with db held
    // to at most 0. For -20 that is 6553.6, kept as 6553; for -6 it is 32845.8, kept as 32845.
    const struct {
        f32 db;
        s32 amplitude;
    } cases[] = {{0.0f, 65536},
                 {3.0f, 65536},
                 {-20.0f, 6553},
                 {-6.0f, 32845},
                 {-200.0f, 0},
                 // A volume of no number is silence, not full scale.
                 {std::numeric_limits<f32>::quiet_NaN(), 0},
                 {std::numeric_limits<f32>::infinity(), 65536},
                 {-std::numeric_limits<f32>::infinity(), 0},
                 {1e10f, 65536}};
    for (const auto& c : cases)
        EXPECT_EQ(VID_fn_lVolumeAmplitude(c.db), c.amplitude) << c.db;

    WriteMovie("videos/a.kmv", Movie(8, 2));
    MoviePtr po = Open("a.kmv", 1);
    po->vPlay(1, 0);
    po->vSetTrim(-10.0f);
    // The trim reaches both tracks, not just track 1, which is playing.
    EXPECT_EQ(BinkGetVolume(po->m_hBink, 0), VID_fn_lVolumeAmplitude(-10.0f));
    EXPECT_EQ(BinkGetVolume(po->m_hBink, 1), VID_fn_lVolumeAmplitude(-10.0f));
    VID_fn_vSetMasterVolumeValue(-10.0f);
    VID_fn_vApplyMovieVolume(po.get());
    // Every pass sets the playing track again, with the master volume in it.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Step(po.get()));
        // Trim and master volume add up in decibels: -10 and -10 make -20, which is amplitude
        // 6553.
        EXPECT_EQ(BinkGetVolume(po->m_hBink, 1), 6553);
    }
    // A master volume above 0 is held to 0, as a movie's own is.
    VID_fn_vSetMasterVolumeValue(5.0f);
    EXPECT_EQ(VID_fn_fGetMasterVolume(), 0.0f);
}

TEST_F(VID_Movie, TheSearchTriesThePacksThenTheVideoFolderThenTheName)
{
    BIG_st_PackTable* pstPacks = BIG_fn_pstGetPackTable();
    std::strcpy(pstPacks->m_astPacks[0].m_szFolder, "DLC\\one\\");
    std::strcpy(pstPacks->m_astPacks[1].m_szFolder, "DLC\\two\\");
    pstPacks->m_ucCount = 2;
    // Listed in the order of the search. Each file gets its own width, 1 to 4, so the width of the
    // opened movie tells which file was found.
    const char* files[] = {"DLC/one/m.kmv", "DLC/two/m.kmv", "videos/m.kmv", "m.kmv"};
    for (u16 i = 0; i < 4; ++i)
        WriteMovie(files[i], Movie(2, 1, u16(i + 1)));
    for (u16 i = 0; i < 4; ++i) {
        MoviePtr po = Open("m.kmv");
        ASSERT_NE(po->m_hBink, nullptr) << files[i];
        EXPECT_EQ(po->m_hBink->Width, i + 1u) << files[i];
        // With the best match gone, the next round has to find the file after it. Once all four
        // are gone the open below fails.
        std::filesystem::remove(m_Root + "/" + files[i]);
    }
    MoviePtr po = Open("m.kmv");
    EXPECT_EQ(po->m_ulState, VID_C_ulStateFailed);
    EXPECT_EQ(po->m_bOpened, 0);
}

TEST_F(VID_Movie, BadFilesAndPathsOutsideTheGameFolderFailAndTheGameGoesOn)
{
    // The folder above the game folder holds a good movie that ".." must not reach.
    const std::string outside = m_Root + "-outside.kmv";
    ASSERT_TRUE(KovaTools::WriteFileBytes(outside, KovaTools::MakeMovie(Movie())));
    const std::string name = std::filesystem::path(outside).filename().string();
    std::filesystem::create_directories(m_Root + "/videos");
    const KovaTools::Bytes foreign = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
    ASSERT_TRUE(KovaTools::WriteFileBytes(m_Root + "/videos/foreign.avi", foreign));
    KovaTools::Bytes damaged = KovaTools::MakeMovie(Movie());
    // Three bytes short, the file still starts like a good movie but does not hold all of its
    // data.
    damaged.erase(damaged.end() - 3, damaged.end());
    ASSERT_TRUE(KovaTools::WriteFileBytes(m_Root + "/videos/damaged.kmv", damaged));
    // Taken as a plain name, each of these leads to the folder above the game folder. Under the
    // video folder they reach just the game folder itself, where no such file lies.
    const std::string escapes[] = {"..\\" + name, "videos\\..\\..\\" + name, "../" + name};
    for (const std::string& s : {escapes[0], escapes[1], escapes[2], std::string("foreign.avi"),
                                 std::string("damaged.kmv"), std::string("missing.kmv")}) {
        MoviePtr po = Open(s.c_str());
        EXPECT_EQ(po->m_ulState, VID_C_ulStateFailed) << s;
        EXPECT_EQ(po->m_hBink, nullptr) << s;
        EXPECT_FALSE(VID_fn_bServiceMovie(po.get())) << s;
    }
    std::filesystem::remove(outside);
    // Without a name the movie stays unopened.
    MoviePtr po = Open(nullptr);
    // A missing name is not a failure: the state stays as it was on creation.
    EXPECT_EQ(po->m_ulState, VID_C_ulStateCreated);
}

// A movie that cannot be read is told once, with why: nothing there, a
// folder in its place, or a file the game may not read.
TEST_F(VID_Movie, AnUnreadableMovieIsToldOnceWithWhy)
{
    // A folder with a movie's name exists on the disk but cannot be opened as a file.
    std::filesystem::create_directories(m_Root + "/videos/folder.kmv");
    WriteMovie("videos/locked.kmv", Movie());
    std::filesystem::permissions(m_Root + "/videos/locked.kmv", std::filesystem::perms::none);
    // Permissions do not stop the superuser: the locked case then plays.
    const bool bLocked = ::geteuid() != 0;
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"missing.kmv", "there is no such file"},
        {"folder.kmv", "access denied: a folder, or a file that may not be read"},
        {"locked.kmv", "the file may not be opened for reading"},
    };
    for (const auto& c : cases) {
        if (!bLocked && std::strcmp(c.name, "locked.kmv") == 0)
            continue;
        kova_test::ErrorLog log(Trov::LogAll);
        MoviePtr po = Open(c.name);
        EXPECT_EQ(po->m_ulState, VID_C_ulStateFailed) << c.name;
        // The search tries the plain name too, yet there is one message in all, and it names the
        // path in the video folder.
        EXPECT_EQ(log.Count("VID: "), 1u) << c.name;
        EXPECT_EQ(log.Count(std::string("VID: movie \"") + c.name + "\" not opened: movie \".\\videos\\" + c.name +
                            "\": the file cannot be opened (" + c.why + ")\n"),
                  1u)
            << c.name;
    }
}

// Movie bytes served from memory, the second open of each file refused.
std::map<std::string, KovaTools::Bytes> g_files;
u32 g_ulOpens = 0;
void* SecondFailsOpen(const char* szPath)
{
    auto it = g_files.find(szPath);
    // The count goes up just for names in the map, since the test stops at the first true part;
    // paths the search misses do not use up the refusal. The pointer returned is to the map's own
    // bytes.
    return it == g_files.end() || ++g_ulOpens == 2 ? nullptr : &it->second;
}
u64 MemSize(void* p)
{
    return static_cast<KovaTools::Bytes*>(p)->size();
}
bool MemRead(void* p, u64 ullOffset, void* pBuffer, u32 ulBytes)
{
    const auto& b = *static_cast<KovaTools::Bytes*>(p);
    // The sum is made in 64 bits, and a read that would pass the end is refused whole instead of
    // being cut short.
    if (ullOffset + ulBytes > b.size())
        return false;
    std::memcpy(pBuffer, b.data() + ullOffset, ulBytes);
    return true;
}
// There is nothing to free: the bytes stay in g_files.
void MemClose(void*) {}

TEST_F(VID_Movie, AFailedSecondOpenLeavesTheMovieFailed)
{
    g_files.clear();
    // The map compares names exactly, so the key must be spelled as the search builds the path,
    // with backslashes.
    g_files[".\\videos\\a.kmv"] = KovaTools::MakeMovie(Movie());
    g_ulOpens = 0;
    static const BINKFILECALLS kCalls = {&SecondFailsOpen, &MemSize, &MemRead, &MemClose};
    BinkSetFileCalls(&kCalls);
    MoviePtr po = Open("a.kmv");
    // The first open of the file succeeded and the second was refused, with no third try.
    EXPECT_EQ(g_ulOpens, 2u);
    EXPECT_EQ(po->m_ulState, VID_C_ulStateFailed);
    EXPECT_EQ(po->m_bOpened, 0);
    EXPECT_EQ(po->m_hBink, nullptr);
    EXPECT_FALSE(VID_fn_bServiceMovie(po.get()));
    // Asking for a texture is allowed on a failed movie and leaves it without one.
    VID_fn_vCreateMovieTexture(po.get());
    EXPECT_EQ(po->pGetTexture(), nullptr);
}

TEST_F(VID_Movie, SeeksClampAndTheEndIsTheLastFrame)
{
    WriteMovie("videos/a.kmv", Movie(4));
    MoviePtr po = Open("a.kmv");
    // The fraction is held to 0 to 1, and the frame fits fraction times 4, rounded down, plus 1,
    // at most 4. So 0.5 gives 3, 0.99 gives 3.96 and so frame 4, and 1.0 would give 5 but stays at
    // 4.
    const struct {
        f32 fraction, progress;
        u32 frame;
    } cases[] = {{1.0f, 1.0f, 4}, {0.5f, 0.5f, 3}, {-1.0f, 0.0f, 1}, {2.0f, 1.0f, 4}, {0.99f, 0.99f, 4}};
    for (const auto& c : cases) {
        VID_fn_vSeekMovie(po.get(), c.fraction);
        EXPECT_EQ(po->m_hBink->FrameNum, c.frame) << c.fraction;
        EXPECT_FLOAT_EQ(po->m_fProgress, c.progress) << c.fraction;
    }
}

TEST_F(VID_Movie, TheEndIsPostedAndProgressFollowsTheFrames)
{
    WriteMovie("videos/a.kmv", Movie(4));
    MoviePtr po = Open("a.kmv", 1, 0, 0, 42);
    po->vPlay(0, 0);
    ASSERT_TRUE(VID_fn_bServiceMovie(po.get()));  // the first frame at once
    EXPECT_EQ(po->m_ulCurrentFrame, 1u);
    // Progress is the current frame over the frame count, here 1 / 4.
    EXPECT_FLOAT_EQ(po->m_fProgress, 0.25f);
    ASSERT_TRUE(VID_fn_bServiceMovie(po.get()));
    EXPECT_EQ(po->m_ulCurrentFrame, 1u);  // the next is not due yet
    ENG_fn_vTakeSystemEvents();
    EXPECT_EQ(ENG_fn_pstFindSystemEvent(ENG_C_ulSystemEventMovieEnded), nullptr);
    for (u32 f = 2; f <= 4; ++f) {
        ASSERT_TRUE(Step(po.get()));
        EXPECT_EQ(po->m_ulCurrentFrame, f);
    }
    EXPECT_FLOAT_EQ(po->m_fProgress, 1.0f);
    ENG_fn_vTakeSystemEvents();
    // The event is there as soon as frame 4 is reached, one step before service answers false and
    // the movie stops. Its payload begins with the movie's key.
    const ENG_st_SystemEvent* pst = ENG_fn_pstFindSystemEvent(ENG_C_ulSystemEventMovieEnded);
    ASSERT_NE(pst, nullptr);
    u32 ulKey;
    std::memcpy(&ulKey, pst->m_aucPayload, 4);
    EXPECT_EQ(ulKey, 42u);
    EXPECT_FALSE(Step(po.get()));
    EXPECT_EQ(po->m_ulState, VID_C_ulStateStopped);

    // A looped movie reports -1 once it has gone round, and plays on.
    MoviePtr poLooped = Open("a.kmv");
    poLooped->vPlay(1, 0);
    VID_fn_bServiceMovie(poLooped.get());
    // The service above and these three steps go through frames 1 to 4. Progress is then -1, where
    // the movie that was not looped had 1.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Step(poLooped.get()));
    EXPECT_FLOAT_EQ(poLooped->m_fProgress, -1.0f);
    EXPECT_TRUE(Step(poLooped.get()));
    EXPECT_EQ(poLooped->m_hBink->FrameNum, 1u);
}

TEST_F(VID_Movie, FramesAreCopiedIntoTheTextureAndThePresentWaitsForThem)
{
    WriteMovie("videos/a.kmv", Movie(3));
    MoviePtr po = Open("a.kmv");
    VID_fn_vCreateMovieTexture(po.get());
    TEX_st_Texture* pst = po->pGetTexture();
    ASSERT_NE(pst, nullptr);
    // Cleared first, so that the check after the copy proves that the copy set it.
    Driver()->m_bWaitForRaster = 0;
    po->vPlay(0, 0);
    ASSERT_TRUE(VID_fn_bServiceMovie(po.get()));
    ASSERT_TRUE(po->bNeedsFrame());
    po->vCopyFrameToTexture(pst);
    std::vector<u32> expected;
    // Built row by row in the order Pixels() reads, from the pattern of frame 0, the movie's
    // first.
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 8; ++x)
            expected.push_back(KovaTools::MoviePatternPixel(0, x, y, 8));
    EXPECT_EQ(Pixels(pst), expected);
    EXPECT_EQ(po->m_bTextureUpdated, 1);
    EXPECT_EQ(Driver()->m_bWaitForRaster, 1);
    // No frame waiting: the texture is cleared.
    po->m_bFrameReady = 0;
    po->vCopyFrameToTexture(pst);
    EXPECT_EQ(Pixels(pst), std::vector<u32>(32, 0));
}

TEST_F(VID_Movie, AStreamedMovieAsksForTheDiskReadsWhenGrantedAndStopsWhenFull)
{
    WriteMovie("videos/a.kmv", Movie(100));  // 128-byte frames, 32 in the buffer
    MoviePtr po = Open("a.kmv");
    po->vPlay(1, 0);
    std::vector<u32> states;
    // Ends at the fourth change of state; 200 steps is the bound should the movie stop changing.
    for (int i = 0; i < 200 && states.size() < 4; ++i) {
        ASSERT_TRUE(Step(po.get()));
        // Steps that stay in one state make a single entry. The grant below is made after the
        // state is noted and has become reading by the next step, so it does not show in the list.
        if (states.empty() || states.back() != po->m_ulIOState)
            states.push_back(po->m_ulIOState);
        // The manager grants the disk to a movie that waits for it.
        if (po->m_ulIOState == VID_C_ulMovieIOWaiting)
            po->m_ulIOState = VID_C_ulMovieIOGranted;
    }
    EXPECT_EQ(states, (std::vector<u32>{VID_C_ulMovieIOPaused, VID_C_ulMovieIOWaiting, VID_C_ulMovieIOReading,
                                        VID_C_ulMovieIOPaused}));
    BINKREALTIME rt;
    BinkGetRealtime(po->m_hBink, &rt, 0);
    // Back in the paused state, the runtime must have stopped reading ahead as well, which leaves
    // the disk free for others.
    EXPECT_EQ(rt.BackgroundReadSuspended, 1u);
}

}  // namespace
