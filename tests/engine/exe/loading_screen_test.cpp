// The loading screen over services of the test's own: a counter that moves a
// quarter of a second per reading, a sleep that only yields, an 800 x 600
// screen that records every loading frame, and textures that are markers.
#include "engine/exe/eng_loading_screen.h"
#include "engine/graphicdxkit/gdrv_loading.h"
#include "tests/engine/graphicdxkit/tex_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Tick rate of the fake counter. SecondsPerTick divides by it and the half-second steps in the
// tests derive from it, so all three change together.
constexpr s64 kTicksPerSecond = 1000000;
// A quarter second is 250000 ticks, so two readings make up the half second after which the next
// image is due.
constexpr s64 kTicksPerReading = kTicksPerSecond / 4;
// Draw drops frames past this count, so a thread left running does not grow the list without end.
// The first 64 stay, so an index into the list is still the frame's number.
constexpr size_t kMaxFrames = 64;

struct Frame {
    s32 lSlot;  // -1 for a null texture
    f32 fX;
    f32 fY;
};

// The loading thread and the test thread both touch these values: single numbers are atomic, the
// list of frames has its own lock.
std::atomic<s64> g_llCounter{0};
std::atomic<u32> g_ulSleeps{0};
std::atomic<bool> g_bHasScreen{true};
std::atomic<u32> g_ulMissingSlots{0};  // bit per slot whose texture cannot be made
std::mutex g_oFramesLock;
std::vector<Frame> g_oFrames;
std::atomic<u32> g_aulReleases[ENG_C_ulLoadingImageCount];
// Stand-ins for textures: only their addresses are used.
char g_acTextures[ENG_C_ulLoadingImageCount];

TEX_st_Texture* Marker(u32 ulSlot)
{
    return reinterpret_cast<TEX_st_Texture*>(&g_acTextures[ulSlot]);
}

// Reverses Marker by comparing addresses. A null texture and any pointer that is not a marker both
// give -1.
s32 SlotOf(TEX_st_Texture* pstTexture)
{
    for (u32 i = 0; i < ENG_C_ulLoadingImageCount; ++i)
        if (pstTexture == Marker(i))
            return static_cast<s32>(i);
    return -1;
}

s64 ReadCounter()
{
    // fetch_add answers the value before the addition, so the step is added once more to return
    // the new one: the first reading after a reset is 250000, not 0.
    return g_llCounter.fetch_add(kTicksPerReading) + kTicksPerReading;
}

f64 SecondsPerTick()
{
    return 1.0 / static_cast<f64>(kTicksPerSecond);
}

// The requested time is ignored. The count lets a test see that a paused thread still goes round
// its loop.
void Sleep(u32)
{
    g_ulSleeps.fetch_add(1);
    std::this_thread::yield();
}

bool ScreenSize(u32* pulWidth, u32* pulHeight)
{
    *pulWidth = 800;
    *pulHeight = 600;
    // The size is written even when the answer is false, so a caller has to go by the answer and
    // not by the numbers.
    return g_bHasScreen.load();
}

// Called on whichever thread draws: the loading thread in most tests, the test's own thread when
// it calls vDrawStep itself.
void Draw(TEX_st_Texture* pstTexture, f32 fX, f32 fY)
{
    std::lock_guard<std::mutex> guard(g_oFramesLock);
    if (g_oFrames.size() < kMaxFrames)
        g_oFrames.push_back({SlotOf(pstTexture), fX, fY});
}

// Knows an image by its address and demands the exact size, so a wrong pointer or size gives null
// just as a missing slot does. With g_ulMissingSlots at 0x02, slot 1 shifts down to a set bit and
// gets null, slot 0 gets its marker.
TEX_st_Texture* TextureFromTga(const u8* pTga, u32 ulSize)
{
    for (u32 i = 0; i < ENG_C_ulLoadingImageCount; ++i)
        if (pTga == ENG_fn_pGetLoadingImage(i) && ulSize == ENG_C_ulLoadingTgaSize)
            return (g_ulMissingSlots.load() >> i) & 1 ? nullptr : Marker(i);
    return nullptr;
}

void ReleaseTexture(TEX_st_Texture* pstTexture)
{
    const s32 lSlot = SlotOf(pstTexture);
    // A failed ASSERT returns from this function, so the array is not indexed with -1. Releasing
    // null or a foreign pointer therefore fails the test.
    ASSERT_GE(lSlot, 0);
    g_aulReleases[lSlot].fetch_add(1);
}

// The entries are matched by position and must keep the order of the members in
// ENG_st_LoadingScreenSeam.
constexpr ENG_st_LoadingScreenSeam kServices = {&ReadCounter, &SecondsPerTick, &Sleep,         &ScreenSize,
                                                    &Draw,        &TextureFromTga, &ReleaseTexture};

class LoadingScreen : public ::testing::Test {
protected:
    // The recorded state is global and outlives a test, so it is reset here. The frames are
    // cleared without the lock, which requires that no loading thread runs yet.
    void SetUp() override
    {
        g_llCounter = 0;
        g_ulSleeps = 0;
        g_bHasScreen = true;
        g_ulMissingSlots = 0;
        g_oFrames.clear();
        for (auto& r : g_aulReleases)
            r = 0;
        ENG_fn_vSetLoadingScreenSeam(&kServices);
    }
    void TearDown() override
    {
        // The thread has to end before the services are taken away, because it calls them until it
        // stops. A test that has already stopped the screen loses nothing by this second stop.
        ENG_fn_vStopLoadingScreen();
        ENG_fn_vSetLoadingScreenSeam(nullptr);
    }

    // Answers a copy, so a test can walk the frames without holding the lock that Draw needs.
    static std::vector<Frame> Frames()
    {
        std::lock_guard<std::mutex> guard(g_oFramesLock);
        return g_oFrames;
    }
    static size_t FrameCount()
    {
        std::lock_guard<std::mutex> guard(g_oFramesLock);
        return g_oFrames.size();
    }
    // Waits for the thread to make progress; the bound only keeps a broken
    // build from hanging, it measures nothing.
    template <typename F>
    static bool WaitFor(F&& done)
    {
        // 100000 rounds of at least 100 microseconds give the condition ten seconds or more before
        // the wait fails.
        for (int i = 0; i < 100000; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
    static u32 Releases()
    {
        u32 n = 0;
        for (auto& r : g_aulReleases)
            n += r.load();
        return n;
    }
};

TEST_F(LoadingScreen, QuadCornerOnAn800By600Screen)
{
    f32 fX = 0.0f;
    f32 fY = 0.0f;
    // The position comes back as a fraction of the screen, hence the multiplication below. Across,
    // (800 - 64) / 2 = 368 centres an image 64 wide.
    ENG_fn_vGetLoadingImagePosition(800, 600, &fX, &fY);
    EXPECT_NEAR(fX * 800.0f, 368.0f, 1e-3f);
    EXPECT_NEAR(fY * 600.0f, 448.0f, 1e-3f);
}

TEST_F(LoadingScreen, ImagesAdvanceEveryHalfSecondAndWrap)
{
    // No thread is started here: the test passes the times to vDrawStep itself, which makes the
    // exact tick of a change testable.
    ENG_cl_LoadingScreen oScreen;
    ENG_fn_vLoadLoadingImages(&oScreen);
    const s64 half = kTicksPerSecond / 2;

    // 499999 ticks is one short of the half second, so the first image stays; 500000 moves on.
    oScreen.vDrawStep(half - 1);
    EXPECT_EQ(oScreen.lGetImageIndex(), 0);
    oScreen.vDrawStep(half);
    EXPECT_EQ(oScreen.lGetImageIndex(), 1);
    oScreen.vDrawStep(2 * half - 1);
    EXPECT_EQ(oScreen.lGetImageIndex(), 1);
    // The half second counts from the last change, not from the last frame.
    oScreen.vDrawStep(2 * half);
    EXPECT_EQ(oScreen.lGetImageIndex(), 2);
    // Five steps, each exactly half a second after the last, take the index from 2 to 7; the step
    // after them wraps to 0.
    for (s64 k = 3; k <= 7; ++k)
        oScreen.vDrawStep(k * half);
    EXPECT_EQ(oScreen.lGetImageIndex(), 7);
    oScreen.vDrawStep(8 * half);
    EXPECT_EQ(oScreen.lGetImageIndex(), 0);

    const std::vector<Frame> frames = Frames();
    // One entry per vDrawStep call above, ten in all. The call that reaches the half second
    // already draws the new image, so the index moves before the drawing.
    const s32 expected[] = {0, 1, 1, 2, 3, 4, 5, 6, 7, 0};
    ASSERT_EQ(frames.size(), std::size(expected));
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].lSlot, expected[i]) << "frame " << i;
        EXPECT_NEAR(frames[i].fX * 800.0f, 368.0f, 1e-3f);
        EXPECT_NEAR(frames[i].fY * 600.0f, 448.0f, 1e-3f);
    }
    EXPECT_TRUE(oScreen.bFirstImageDrawn());
}

TEST_F(LoadingScreen, ThreadDrawsTheAnimationUntilStopped)
{
    ASSERT_TRUE(ENG_fn_vStartLoadingScreen());
    ENG_cl_LoadingScreen* poScreen = ENG_fn_poGetLoadingScreen();
    ASSERT_NE(poScreen, nullptr);
    EXPECT_EQ(poScreen->GetStackSize(), 0x4000u);
    EXPECT_EQ(poScreen->GetPriority(), 0);
    EXPECT_EQ(poScreen->GetAffinity(), 0xFFFFFFFFu);
    ASSERT_TRUE(WaitFor([] { return ENG_fn_bLoadingScreenReady(); }));
    ASSERT_TRUE(WaitFor([] { return FrameCount() >= 20; }));
    // Stopped before anything is checked: the list no longer grows and the textures have been
    // given back.
    ENG_fn_vStopLoadingScreen();

    EXPECT_EQ(ENG_fn_poGetLoadingScreen(), nullptr);
    EXPECT_FALSE(ENG_fn_bLoadingScreenReady());
    for (u32 i = 0; i < ENG_C_ulLoadingImageCount; ++i)
        EXPECT_EQ(g_aulReleases[i].load(), 1u) << "slot " << i;

    // The thread reads the counter once before its loop and once per frame,
    // a quarter of a second apart: every second frame shows the next image,
    // from the first to the eighth and round again.
    const std::vector<Frame> frames = Frames();
    ASSERT_GE(frames.size(), 20u);
    // The reading before the loop gives 250000 and frame 0 sees 500000, only a quarter second on,
    // so it shows slot 0. Frames 1 and 2 give slot 1, frame 3 gives slot 2, and frame 15 gives 8 %
    // 8 = 0.
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_EQ(frames[k].lSlot, static_cast<s32>(((k + 1) / 2) % ENG_C_ulLoadingImageCount)) << "frame " << k;
}

TEST_F(LoadingScreen, StartingASecondStopsAndDeletesTheFirst)
{
    ASSERT_TRUE(ENG_fn_vStartLoadingScreen());
    ASSERT_TRUE(WaitFor([] { return ENG_fn_bLoadingScreenReady(); }));
    // Noted now, because the second start deletes the first screen and its id could not be asked
    // for afterwards.
    const u32 ulFirstThread = ENG_fn_poGetLoadingScreen()->GetThreadId();
    EXPECT_EQ(Releases(), 0u);

    ASSERT_TRUE(ENG_fn_vStartLoadingScreen());
    // The first released each of its textures on deletion; its thread ended.
    for (u32 i = 0; i < ENG_C_ulLoadingImageCount; ++i)
        EXPECT_EQ(g_aulReleases[i].load(), 1u) << "slot " << i;
    ENG_cl_LoadingScreen* poSecond = ENG_fn_poGetLoadingScreen();
    ASSERT_NE(poSecond, nullptr);
    EXPECT_NE(poSecond->GetThreadId(), ulFirstThread);
    EXPECT_EQ(poSecond->GetState(), Trov::ThreadBase::StateRunning);
    ASSERT_TRUE(WaitFor([] { return ENG_fn_bLoadingScreenReady(); }));

    ENG_fn_vStopLoadingScreen();
    // Both screens made a full set of textures and gave it back, so the total is twice the image
    // count.
    EXPECT_EQ(Releases(), 2 * ENG_C_ulLoadingImageCount);
}

TEST_F(LoadingScreen, StoppingWhenNoneRunsReleasesNothing)
{
    // TearDown relies on this case too, since it stops the screen whether or not the test left one
    // running.
    ENG_fn_vStopLoadingScreen();
    EXPECT_EQ(ENG_fn_poGetLoadingScreen(), nullptr);
    EXPECT_FALSE(ENG_fn_bLoadingScreenReady());
    EXPECT_EQ(Releases(), 0u);
}

TEST_F(LoadingScreen, EmptySlotsDrawNothingYetTheFirstImageCounts)
{
    // 0xFF & ~0x02 is 0xFD: bit 1 is clear and the other seven mark their slots as missing. It is
    // set before the start, which makes the textures.
    g_ulMissingSlots = 0xFF & ~0x02u;  // only the second slot has a texture
    ASSERT_TRUE(ENG_fn_vStartLoadingScreen());
    EXPECT_EQ(ENG_fn_poGetLoadingScreen()->pGetTexture(0), nullptr);
    EXPECT_EQ(ENG_fn_poGetLoadingScreen()->pGetTexture(1), Marker(1));
    ASSERT_TRUE(WaitFor([] { return ENG_fn_bLoadingScreenReady(); }));
    ASSERT_TRUE(WaitFor([] { return FrameCount() >= 4; }));
    ENG_fn_vStopLoadingScreen();

    const std::vector<Frame> frames = Frames();
    // Slot 0 holds null, which SlotOf records as -1; the frame after it is the turn of slot 1.
    EXPECT_EQ(frames[0].lSlot, -1);  // the driver draws nothing for a null texture
    EXPECT_EQ(frames[1].lSlot, 1);
    // The empty slots must not be released: ReleaseTexture would fail on their null.
    EXPECT_EQ(Releases(), 1u);
    EXPECT_EQ(g_aulReleases[1].load(), 1u);
}

TEST_F(LoadingScreen, WithoutAScreenNothingIsDrawnButStartUpGoesOn)
{
    g_bHasScreen = false;
    ASSERT_TRUE(ENG_fn_vStartLoadingScreen());
    // Readiness must come without a drawn frame, otherwise a start-up waiting for the first image
    // would hang.
    ASSERT_TRUE(WaitFor([] { return ENG_fn_bLoadingScreenReady(); }));
    ENG_fn_vStopLoadingScreen();
    EXPECT_EQ(FrameCount(), 0u);
}

TEST_F(LoadingScreen, PausedThreadDrawsNothing)
{
    ENG_cl_LoadingScreen oScreen;
    // Paused before the start, so that no frame can slip in ahead of the pause.
    oScreen.vSetPaused(true);
    ASSERT_TRUE(oScreen.Start());
    // Ten sleeps show that the thread is running its loop, so the empty frame list below is due to
    // the pause and not to a late start.
    ASSERT_TRUE(WaitFor([] { return g_ulSleeps.load() >= 10; }));
    EXPECT_FALSE(oScreen.bFirstImageDrawn());
    EXPECT_EQ(FrameCount(), 0u);
    oScreen.vSetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return oScreen.bFirstImageDrawn(); }));
    // This screen was started directly and is a local of the test, so the test ends its thread and
    // waits for it before the object goes out of scope.
    oScreen.vSetRunning(false);
    ASSERT_TRUE(oScreen.Wait(0));
    EXPECT_GE(FrameCount(), 1u);
}

TEST(LoadingImages, AreEightGreyScaleTgaFilesOf64By64)
{
    for (u32 i = 0; i < ENG_C_ulLoadingImageCount; ++i) {
        const u8* p = ENG_fn_pGetLoadingImage(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0);  // no image id
        EXPECT_EQ(p[1], 0);  // no colour map
        EXPECT_EQ(p[2], 3);  // uncompressed grey scale
        // The size is stored low byte first. The shift binds tighter than the or, so 64 is read
        // from the bytes 0x40 and 0x00.
        EXPECT_EQ(p[12] | p[13] << 8, 64);
        EXPECT_EQ(p[14] | p[15] << 8, 64);
        EXPECT_EQ(p[16], 8);
        EXPECT_EQ(p[17], 0x08);
        if (i > 0) {
            // Compares the 4096 pixel bytes behind the 18-byte header: neighbouring images must
            // differ, or the animation would seem to stand still.
            EXPECT_NE(std::memcmp(p + 18, ENG_fn_pGetLoadingImage(i - 1) + 18, 64 * 64), 0) << "image " << i;
        }
    }
    EXPECT_EQ(ENG_fn_pGetLoadingImage(ENG_C_ulLoadingImageCount), nullptr);
}

}  // namespace

// The loading images on the device itself.
namespace {

using TEX_LoadingImages = TEX_Test;

TEST_F(TEX_LoadingImages, LoadingScreenImagesAre64By64Textures)
{
    ASSERT_TRUE(Create());
    ENG_fn_vSetLoadingScreenSeam(nullptr);
    {
        // The inner scope destroys the screen, and with it its hold on the textures, while the
        // device still exists.
        ENG_cl_LoadingScreen oScreen;
        ENG_fn_vLoadLoadingImages(&oScreen);
        for (u32 i = 0; i < ENG_C_ulLoadingImageCount; ++i) {
            const TEX_st_Texture* pst = oScreen.pGetTexture(i);
            ASSERT_NE(pst, nullptr) << i;
            EXPECT_EQ(pst->m_uwRefCount, 1);
            ASSERT_NE(pst->m_pTexture, nullptr);
            EXPECT_EQ(pst->m_uwWidth, 64);
            EXPECT_EQ(pst->m_uwHeight, 64);
            EXPECT_EQ(pst->m_ucFormat, 5);
        }
        // A frame of the loading screen presents it.
        const u32 ulPresents = D3D9_fn_stGetCounters(Device()).m_ulPresents;
        GDRV_fn_vDrawLoadingFrame(oScreen.pGetTexture(0), 0.5f, 0.8f);
        EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulPresents, ulPresents + 1);
    }
}

}  // namespace
