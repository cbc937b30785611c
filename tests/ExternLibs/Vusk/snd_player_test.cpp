/*
 * Checks the format and end-of-play rules of the player base through a CEffectPath. Formats are
 * offered and read back in one test; in the other a scripted input tool is built into the path and
 * then finished, which must finish the player.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_path.h"
#include "ExternLibs/Vusk/support/snd_fake_tools.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <gtest/gtest.h>

namespace {

// The effect path is the simplest player: its slots 1, 2 and 11 are the
// base's.
TEST(SND_Player, TheBaseTakes16BitFormatsOfOneOrTwoChannels)
{
    snd_fake::SoundMemoryScope memory;
    CEffectPath player;
    struct Case {
        SToolFormat m_stFormat;
        bool m_bAccepted;
    };
    const Case cases[] = {{{SND_C_ulSamplePcm16, 1, 22050}, true},
                          {{SND_C_ulSamplePcm16, 2, 44100}, true},
                          {{SND_C_ulSamplePcm16, 3, 44100}, false},
                          {{SND_C_ulSampleFloat, 2, 44100}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(player.SetFormat(c.m_stFormat), c.m_bAccepted) << c.m_stFormat.m_ulChannels;
    SToolFormat stFormat = {};
    player.GetFormat(&stFormat);
    // The last two rows were refused, so the stereo format accepted before them must still be in
    // place.
    EXPECT_EQ(stFormat.m_ulChannels, 2u);
    EXPECT_EQ(stFormat.m_ulFrequency, 44100u);
}

TEST(SND_Player, ItIsFinishedWhenAnOutputIs)
{
    snd_fake::SoundMemoryScope memory;
    snd_fake::UpperHalfScope upperHalf;
    snd_fake::ScriptTool* pInput = snd_fake::MakeScript({SND_C_ulSampleFloat, 2, 44100});
    {
        // The inner block ends the player before its input tool is destroyed below.
        CEffectPath player;
        // A player not yet built has no finished output, so it answers false.
        EXPECT_FALSE(player.IsFinished());
        ASSERT_EQ(player.Build(sndCArray<SND_st_EffectChainEntry*>(), pInput), 0);
        EXPECT_FALSE(player.IsFinished());
        pInput->Finish();
        EXPECT_TRUE(player.IsFinished());
    }
    SND_fn_vDestroyTool(&pInput);
}

}  // namespace
