// The video manager with its service pass on the main thread (the setting
// "CreateVideoDecoderThread" at 0): streams by key, the command queue behind
// an open, disk sharing with the world loader, materials showing the frames,
// device resets, flushing, and the faults of a failed allocation. They sit
// with the shaders: the frames reach materials through the video calls the
// shaders' connect fills.
#include "tests/engine/graphicdxkit/vid_fixture.h"

#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"

#include <chrono>
#include <thread>

namespace {

class VID_Manager : public VID_Test {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        VID_Test::SetUp();
        m_pstManager = VID_fn_pstCreateVideoManager(1);
        ASSERT_NE(m_pstManager, nullptr);
        ASSERT_EQ(m_pstManager->m_pstServiceThread, nullptr);
        WriteMovie("videos/a.kmv", Movie(4));
    }
    void TearDown() override
    {
        VID_fn_vDestroyVideoManager();
        EXPECT_EQ(VID_fn_pstGetVideoManager(), nullptr);
        if (m_pstMaterial) {
            EXPECT_EQ(MAT_fn_lReleaseMaterial(m_pstMaterial), 0);
        }
        VID_Test::TearDown();
    }
    u32 Open(const char* szName = "a.kmv")
    {
        const s32 lKey = VID_fn_lOpenStream(szName, 0, 0, 0, 0, 0, 0.0f);
        EXPECT_GE(lKey, 0);
        return u32(lKey);
    }
    VID_cl_Movie* MovieOf(u32 ulKey)
    {
        VID_st_Stream* pst = VID_fn_pstFindStream(m_pstManager, ulKey);
        return pst ? pst->m_poMovie : nullptr;
    }
    // A one-layer material with one texture slot holding a texture of its own.
    MAT_st_Material* Material()
    {
        m_pstMaterial = MAT_fn_pstCreateMaterial(1);
        m_pstMaterial->m_uwRefCount = 1;
        TEX_st_Texture* pstTexture = TEX_fn_pstCreateFilledTexture(2, 2, TEX_C_ucFormatX8R8G8B8, 0);
        MAT_fn_cSetLayerTexture(pstTexture, &m_pstMaterial->m_pstLayers[0], 11, 1, 1, 1, 0);
        return m_pstMaterial;
    }
    // A looped movie on slot 0 of a fresh material's layer, loaded and playing.
    u32 PlayAttachedLooped()
    {
        const u32 ulKey = Open();
        VID_fn_vAttachStream(Material(), ulKey, 0, 0);
        VID_fn_vPlayStream(ulKey, 1, 0);
        UntilOpened(ulKey);
        VideoFrame();  // the loader record goes; the first frame is decoded
        VideoFrame();  // the attach and the play run
        return ulKey;
    }
    TEX_st_Texture* Slot() const { return m_pstMaterial->m_pstLayers[0].m_pstSlots[0].m_stHolder.m_pstBase; }

    VID_st_VideoManager* m_pstManager = nullptr;
    MAT_st_Material* m_pstMaterial = nullptr;
};

TEST_F(VID_Manager, AnAttachedMoviesFramesReachItsMaterial)
{
    MAT_st_Material* pstMaterial = Material();
    const u32 ulKey = Open();
    VID_fn_vAttachStream(pstMaterial, ulKey, 0, 3);  // layer 3 of a one-layer material is its last
    EXPECT_EQ(pstMaterial->m_uwRefCount, 2);
    VID_fn_vPlayStream(ulKey, 0, 0);
    UntilOpened(ulKey);
    EXPECT_TRUE(VID_fn_bIsStreamOpen(ulKey));
    VideoFrame();  // the loader record goes; the first frame is decoded
    VideoFrame();  // the attach and the play run
    VID_cl_Movie* po = MovieOf(ulKey);
    ASSERT_NE(po, nullptr);
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStatePlaying));
    ASSERT_NE(po->pGetTexture(), nullptr);
    EXPECT_EQ(Slot(), po->pGetTexture());
    EXPECT_EQ(VID_fn_lGetStreamFrame(ulKey), 1);
    EXPECT_FLOAT_EQ(VID_fn_fGetStreamProgress(ulKey), 0.25f);
    VID_st_MovieInfo stInfo = {};
    VID_fn_vGetStreamInfo(ulKey, &stInfo);
    EXPECT_EQ(stInfo.m_uwWidth, 8);
    EXPECT_FLOAT_EQ(stInfo.m_fFrameRate, 10.0f);
    EXPECT_FLOAT_EQ(stInfo.m_fLength, 40.0f);
    EXPECT_EQ(stInfo.m_wC, -1);

    // It plays to its end and goes at the next pass; the material keeps the
    // last frame's texture, the stream's reference goes.
    for (int i = 0; i < 10 && VID_fn_bIsStreamActive(ulKey); ++i)
        VideoFrame();
    EXPECT_FALSE(VID_fn_bIsStreamActive(ulKey));
    VideoFrame();
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStateFailed));
    EXPECT_EQ(pstMaterial->m_uwRefCount, 1);
}

TEST_F(VID_Manager, CommandsBehindAnOpenWaitForItsLoaderThread)
{
    const u32 ulKey = Open();
    VID_fn_vPlayStream(ulKey, 1, 0);
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStateCreated));
    EXPECT_TRUE(VID_fn_bIsStreamActive(ulKey));
    EXPECT_FALSE(VID_fn_bIsStreamOpen(ulKey));
    VID_fn_vUpdateVideos();
    // The open started the loader and stopped the queue: the play waits.
    {
        std::lock_guard<std::recursive_mutex> lock(VID_fn_oGetSection());
        ASSERT_NE(m_pstManager->m_poCommands, nullptr);
        EXPECT_EQ(m_pstManager->m_poCommands->m_poNext, nullptr);
    }
    UntilOpened(ulKey);
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStatePaused));
    VideoFrame();  // the loader record goes
    VideoFrame();  // the play runs
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStatePlaying));
    EXPECT_EQ(MovieOf(ulKey)->m_bLooped, 1);
}

TEST_F(VID_Manager, AWaitingMovieTurnsTheLoaderUnslicedUntilItGrantsTheDisk)
{
    const u32 ulKey = Open();
    EXPECT_EQ(VID_fn_ulGetLoadingMode(m_pstManager), VID_C_ulLoadingTimeSliced);
    VID_fn_vUpdateVideos();  // the loader thread starts and waits for the disk
    for (int i = 0; i < 5000 && m_pstManager->m_ulForcedIOState.load() != VID_C_ulLoadingFull; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    VID_fn_vUpdateVideos();
    EXPECT_EQ(VID_fn_ulGetLoadingMode(m_pstManager), VID_C_ulLoadingFull);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStateCreated));  // no disk yet
    VID_fn_vSetLoadingMode(m_pstManager, VID_C_ulLoadingDone);  // the loader went idle
    UntilOpened(ulKey);
    EXPECT_TRUE(VID_fn_bIsStreamOpen(ulKey));
    VideoFrame();
    EXPECT_EQ(VID_fn_ulGetLoadingMode(m_pstManager), VID_C_ulLoadingTimeSliced);
}

TEST_F(VID_Manager, TwoPausesNeedTwoResumesAndExclusiveModeHoldsEveryStream)
{
    const u32 ulKey = Open();
    VID_fn_vPlayStream(ulKey, 1, 0);
    VID_fn_vResumeStream(ulKey);  // past the pause it opened with
    UntilOpened(ulKey);
    VideoFrame();
    VideoFrame();
    ASSERT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStatePlaying));
    VID_fn_vPauseStream(ulKey);
    VID_fn_vPauseStream(ulKey);
    VideoFrame();
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStatePaused));
    VID_fn_vResumeStream(ulKey);
    VideoFrame();
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStatePaused));
    VID_fn_vResumeStream(ulKey);
    VideoFrame();
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStatePlaying));

    VID_fn_vPauseAllStreams();
    VideoFrame();
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStatePaused));
    VID_fn_vResumeAllStreams();
    VideoFrame();
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStatePlaying));
}

TEST_F(VID_Manager, AStoppedStreamGoesAtTheNextPassWithItsMaterial)
{
    const u32 ulKey = PlayAttachedLooped();
    MAT_st_Material* pstMaterial = m_pstMaterial;
    ASSERT_TRUE(VID_fn_bIsStreamOpen(ulKey));
    VID_fn_vStopStream(ulKey, 0);
    VideoFrame();
    EXPECT_FALSE(VID_fn_bIsStreamOpen(ulKey));
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStateFailed));
    EXPECT_EQ(pstMaterial->m_uwRefCount, 1);
    EXPECT_EQ(m_pstManager->m_pstStreams, nullptr);

    // A stop while the movie still loads takes the stream away too.
    const u32 ulSecond = Open();
    VID_fn_vStopStream(ulSecond, 0);
    for (int i = 0; i < 5000 && VID_fn_bIsStreamActive(ulSecond); ++i) {
        VideoFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    VideoFrame();
    EXPECT_EQ(m_pstManager->m_pstStreams, nullptr);
}

TEST_F(VID_Manager, KeysWrapAndUnknownKeysAnswerAsAbsent)
{
    m_pstManager->m_ulNextKey = 0x7FFFFFFF;
    EXPECT_EQ(Open(), 0x7FFFFFFFu);
    EXPECT_EQ(Open(), 0u);
    EXPECT_EQ(Open(), 1u);

    const u32 ulUnknown = 1234;
    EXPECT_EQ(VID_fn_lGetStreamState(ulUnknown), s32(VID_C_ulStateFailed));
    EXPECT_FLOAT_EQ(VID_fn_fGetStreamProgress(ulUnknown), -1.0f);
    EXPECT_EQ(VID_fn_lGetStreamFrame(ulUnknown), -1);
    EXPECT_FALSE(VID_fn_bIsStreamActive(ulUnknown));
    EXPECT_FALSE(VID_fn_bIsStreamOpen(ulUnknown));
    VID_st_MovieInfo stInfo = {};
    stInfo.m_uwWidth = 77;
    VID_fn_vGetStreamInfo(ulUnknown, &stInfo);
    EXPECT_EQ(stInfo.m_uwWidth, 77);
    VID_fn_vPlayStream(ulUnknown, 0, 0);
    VID_fn_vSeekStream(ulUnknown, 0.5f);
    VID_fn_vSetStreamVolume(ulUnknown, -3.0f);
    VideoFrame();  // nothing to do, nothing breaks
}

TEST_F(VID_Manager, LanguagesPickTheirTracks)
{
    const u32 tracks[15] = {0, 1, 0, 4, 2, 5, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    for (u32 i = 0; i < 15; ++i)
        EXPECT_EQ(VID_fn_ulLanguageTrack(i), tracks[i]) << i;
}

TEST_F(VID_Manager, VolumesTrimsAndTheMasterVolumeGoThroughTheQueue)
{
    WriteMovie("videos/two.kmv", Movie(40, 2));
    const u32 ulKey = Open("two.kmv");
    VID_fn_vPlayStream(ulKey, 1, 0);
    UntilOpened(ulKey);
    VideoFrame();
    VideoFrame();
    VID_fn_vSetStreamVolume(ulKey, -10.0f);
    VID_fn_vSetStreamTrim(ulKey, 4.0f);  // at most 0
    VID_fn_vSetMasterVolume(-10.0f);
    VideoFrame();
    VID_cl_Movie* po = MovieOf(ulKey);
    ASSERT_NE(po, nullptr);
    EXPECT_EQ(po->m_fTrim, 0.0f);
    EXPECT_EQ(BinkGetVolume(po->m_hBink, 0), 6553);
    EXPECT_EQ(BinkGetVolume(po->m_hBink, 1), 6553);
    VID_fn_vSeekStream(ulKey, 1.0f);
    VideoFrame();
    EXPECT_EQ(po->m_hBink->FrameNum, 40u);  // the last frame, not one past it
}

TEST_F(VID_Manager, ADeviceResetRecreatesTheTextureInItsSlot)
{
    const u32 ulKey = PlayAttachedLooped();
    VID_cl_Movie* po = MovieOf(ulKey);
    ASSERT_NE(po, nullptr);
    ASSERT_EQ(Slot(), po->pGetTexture());
    D3D9_fn_vLoseDevice(Device());
    D3D9_fn_vRegainDevice(Device());
    Driver()->vRecoverDevice();
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulResets, 1u);
    ASSERT_NE(po->pGetTexture(), nullptr);
    EXPECT_NE(po->pGetTexture()->m_pTexture, nullptr);
    EXPECT_EQ(Slot(), po->pGetTexture());
    EXPECT_EQ(po->pGetTexture()->m_uwRefCount, 2);  // the movie's and the slot's
    VideoFrame();
    EXPECT_EQ(Slot(), po->pGetTexture());
}

TEST_F(VID_Manager, AFailedAllocationLeavesNoStreamAndKeepsTheKey)
{
    static int s_iCall = 0;
    static int s_iFailing = 0;
    VID_fn_vSetAllocator([](std::size_t n) -> void* { return ++s_iCall == s_iFailing ? nullptr : std::malloc(n); });
    for (int failing : {1, 2, 3}) {  // the stream, its name, its open command
        SCOPED_TRACE(failing);
        s_iCall = 0;
        s_iFailing = failing;
        EXPECT_EQ(VID_fn_lOpenStream("a.kmv", 0, 0, 0, 0, 0, 0.0f), -1);
        EXPECT_EQ(m_pstManager->m_pstStreams, nullptr);
        EXPECT_EQ(m_pstManager->m_poCommands, nullptr);
        EXPECT_EQ(m_pstManager->m_ulNextKey, 0u);
    }
    VID_fn_vSetAllocator(nullptr);
    EXPECT_EQ(Open(), 0u);
}

TEST_F(VID_Manager, AFlushEmptiesEverythingEvenWhileAMovieWaitsForTheDisk)
{
    PlayAttachedLooped();
    MAT_st_Material* pstMaterial = m_pstMaterial;
    const u32 ulWaiting = Open();
    VID_fn_vPlayStream(ulWaiting, 0, 0);
    VID_fn_vUpdateVideos();  // the second's loader starts and waits for a disk nobody grants
    ASSERT_NE(m_pstManager->m_pstLoaderThread, nullptr);
    VID_fn_vFlushVideoManager();
    EXPECT_EQ(m_pstManager->m_pstStreams, nullptr);
    EXPECT_EQ(m_pstManager->m_poCommands, nullptr);
    EXPECT_EQ(m_pstManager->m_pstLoaderThread, nullptr);
    EXPECT_EQ(VID_fn_lGetStreamState(ulWaiting), s32(VID_C_ulStateFailed));
    EXPECT_EQ(pstMaterial->m_uwRefCount, 1);
    EXPECT_EQ(VID_fn_ulGetCountedMovies(), 0u);
    // The manager works on.
    const u32 ulAgain = Open();
    UntilOpened(ulAgain);
    EXPECT_TRUE(VID_fn_bIsStreamOpen(ulAgain));
}

TEST_F(VID_Manager, AMovieThatCannotOpenMarksItsStreamFinished)
{
    const u32 ulKey = Open("nowhere.kmv");
    UntilOpened(ulKey);
    EXPECT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStateFailed));
    EXPECT_FALSE(VID_fn_bIsStreamActive(ulKey));
    VideoFrame();
    VideoFrame();
    EXPECT_EQ(m_pstManager->m_pstStreams, nullptr);
}

class VID_ManagerThread : public VID_Test {};

TEST_F(VID_ManagerThread, TheServiceThreadPlaysMoviesWhileTheMainThreadCommands)
{
    SetSetting("CreateVideoDecoderThread", 1);
    BinkSetClock(nullptr);  // the thread's passes follow real time
    WriteMovie("videos/a.kmv", Movie(20));
    VID_st_VideoManager* pstManager = VID_fn_pstCreateVideoManager(3);
    ASSERT_NE(pstManager, nullptr);
    ASSERT_NE(pstManager->m_pstServiceThread, nullptr);
    const s32 lKey = VID_fn_lOpenStream("a.kmv", 0, 0, 0, 0, 0, 0.0f);
    ASSERT_GE(lKey, 0);
    VID_fn_vPlayStream(u32(lKey), 1, 0);
    for (int i = 0; i < 5000 && VID_fn_lGetStreamFrame(u32(lKey)) < 2; ++i) {
        VID_fn_vUpdateVideos();  // frames into textures on the main thread
        if (VID_fn_ulGetLoadingMode(pstManager) == VID_C_ulLoadingFull)
            VID_fn_vSetLoadingMode(pstManager, VID_C_ulLoadingDone);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(VID_fn_lGetStreamFrame(u32(lKey)), 2);
    VID_fn_vStopStream(u32(lKey), 0);
    for (int i = 0; i < 5000 && VID_fn_lGetStreamState(u32(lKey)) != s32(VID_C_ulStateFailed); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(VID_fn_lGetStreamState(u32(lKey)), s32(VID_C_ulStateFailed));
    VID_fn_vUpdateVideos();  // the retired stream's device objects go here
    VID_fn_vDestroyVideoManager();
}

}  // namespace
