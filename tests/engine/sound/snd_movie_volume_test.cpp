// The sound engine's movie volume: its fade steps toward the target, stops
// exactly there, and each step reaches the video manager as its master
// volume.
#include "engine/graphicdxkit/vid_fixture.h"
#include "engine/sound/snd_sound.h"

namespace {

class SND_MovieVolume : public VID_Test {
protected:
    void SetUp() override
    {
        VID_Test::SetUp();
        m_pstManager = VID_fn_pstCreateVideoManager(1);
        ASSERT_NE(m_pstManager, nullptr);
    }
    void TearDown() override
    {
        SND_fn_vFadeMovieVolume(0.0f, 0.0f);
        SND_fn_vResetMovieVolumeClock();
        VID_Test::TearDown();
    }
    // The master volume once the manager ran its queue.
    f32 Master()
    {
        VID_fn_vServiceStreams(m_pstManager);
        return VID_fn_fGetMasterVolume();
    }
    VID_st_VideoManager* m_pstManager = nullptr;
};

TEST_F(SND_MovieVolume, AFadeStepsToItsTargetAndEveryStepIsTheMastersVolume)
{
    const f32 fStart = SND_fn_fGetMovieVolume();
    SND_fn_vFadeMovieVolume(fStart - 10.0f, -4.0f);
    SND_fn_vStepMovieVolume(100.0);  // the first step starts the clock
    EXPECT_FLOAT_EQ(SND_fn_fGetMovieVolume(), fStart);
    SND_fn_vStepMovieVolume(101.0);
    EXPECT_FLOAT_EQ(SND_fn_fGetMovieVolume(), fStart - 4.0f);
    EXPECT_FLOAT_EQ(Master(), fStart - 4.0f);
    SND_fn_vStepMovieVolume(105.0);  // past the target: held there, the fade over
    EXPECT_FLOAT_EQ(SND_fn_fGetMovieVolume(), fStart - 10.0f);
    EXPECT_FLOAT_EQ(Master(), fStart - 10.0f);
    VID_fn_vSetMasterVolume(-1.0f);
    SND_fn_vStepMovieVolume(106.0);  // no fade: nothing posted
    EXPECT_FLOAT_EQ(Master(), -1.0f);

    // Back up to 0 dB.
    SND_fn_vFadeMovieVolume(0.0f, 5.0f);
    SND_fn_vStepMovieVolume(107.0);
    SND_fn_vStepMovieVolume(110.0);
    EXPECT_FLOAT_EQ(SND_fn_fGetMovieVolume(), 0.0f);
    EXPECT_FLOAT_EQ(Master(), 0.0f);
}

}  // namespace
