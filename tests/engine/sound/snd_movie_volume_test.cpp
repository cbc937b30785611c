// The line-0 ramp: from where the start leaves it it returns to 0 dB within
// 0.2 s, one movie-volume command a frame, stopping exactly at its target.
#include "engine/graphicdxkit/vid_fixture.h"
#include "engine/sound/snd_sound.h"

#include <memory>

namespace {

class SND_MovieVolume : public VID_Test {
protected:
    void SetUp() override
    {
        VID_Test::SetUp();
        m_pstManager = VID_fn_pstCreateVideoManager(1);
        ASSERT_NE(m_pstManager, nullptr);
        m_pContext->m_ucReady = 1;
    }
    // Commands waiting in the manager's queue.
    u32 Queued() const
    {
        u32 n = 0;
        for (const VID_cl_Command* p = m_pstManager->m_poCommands; p; p = p->m_poNext)
            ++n;
        return n;
    }
    // The master volume once the manager ran its queue.
    f32 Master()
    {
        VID_fn_vServiceStreams(m_pstManager);
        return VID_fn_fGetMasterVolume();
    }
    VID_st_VideoManager* m_pstManager = nullptr;
    std::unique_ptr<SND_st_SoundContext> m_pContext = std::make_unique<SND_st_SoundContext>();
};

TEST_F(SND_MovieVolume, TheStartsRampFromMinus20ReturnsToZeroWithinTwoTenths)
{
    // What the object types' creation leaves for line 0.
    m_pContext->m_fMovieVolume = -20.0f;
    m_pContext->m_fMovieVolumeTarget = 0.0f;
    m_pContext->m_fMovieVolumeRate = (0.0f - m_pContext->m_fMovieVolume) * 5.0f;
    struct Frame {
        f64 m_dNow;
        f32 m_fVolume;
    };
    const Frame frames[] = {{10.0, -20.0f}, {10.05, -15.0f}, {10.1, -10.0f}, {10.15, -5.0f}, {10.2, 0.0f}};
    for (const Frame& f : frames) {
        SND_fn_vStepMovieVolume(m_pContext.get(), f.m_dNow);
        EXPECT_EQ(Queued(), 1u) << "one command at " << f.m_dNow;
        EXPECT_NEAR(Master(), f.m_fVolume, 1e-3f) << f.m_dNow;
    }
    EXPECT_EQ(m_pContext->m_fMovieVolume, 0.0f) << "exactly the target";
    EXPECT_EQ(m_pContext->m_fMovieVolumeRate, 0.0f);
    SND_fn_vStepMovieVolume(m_pContext.get(), 10.25);
    EXPECT_EQ(Queued(), 0u) << "no ramp, no command";
}

TEST_F(SND_MovieVolume, AFallingRampOvershootingItsTargetStopsThere)
{
    m_pContext->m_fMovieVolumeTarget = -10.0f;
    m_pContext->m_fMovieVolumeRate = -4.0f;
    SND_fn_vStepMovieVolume(m_pContext.get(), 100.0);  // the first step starts the clock
    SND_fn_vStepMovieVolume(m_pContext.get(), 101.0);
    EXPECT_FLOAT_EQ(Master(), -4.0f);
    SND_fn_vStepMovieVolume(m_pContext.get(), 105.0);
    EXPECT_EQ(m_pContext->m_fMovieVolume, -10.0f);
    EXPECT_FLOAT_EQ(Master(), -10.0f);
}

TEST_F(SND_MovieVolume, AMovieTakesTheRampsVolumeWhileTheModuleIsInitialised)
{
    f32 fDb = 1.0f;
    EXPECT_FALSE(SND_fn_bGetMovieVolume(&fDb));
    SND_st_SoundWorldRef stRef{};
    g_pstSoundWorldRef = &stRef;
    g_pstSoundContext = m_pContext.get();
    m_pContext->m_fMovieVolume = -7.0f;
    EXPECT_TRUE(SND_fn_bGetMovieVolume(&fDb));
    EXPECT_EQ(fDb, -7.0f);
    g_pstSoundContext = nullptr;
    g_pstSoundWorldRef = nullptr;
}

}  // namespace
