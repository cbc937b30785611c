#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_looping_players.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/snd_heard_fixture.h"

using namespace snd_heard;

namespace {

using SND_LoopingPlayers = HeardFixture;

// In steps of 4, which the gain's fixed arithmetic keeps exactly.
s16 Ramp(u32 ulFrame)
{
    return static_cast<s16>(static_cast<s32>((4 * ulFrame) % 32768) - 16384);
}

TEST_F(SND_LoopingPlayers, ALoopingSampleIsHeardAsAttackThenLoopAgainWithoutAGapOrARepeatedFrame)
{
    constexpr u32 kAttack = 4410;
    constexpr u32 kLoop = 4410;
    std::vector<s16> samples(kAttack + kLoop);
    for (u32 i = 0; i < samples.size(); ++i)
        samples[i] = Ramp(i);
    const u32 ulRes = AddSample(samples, 44100);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopsOffset, 1);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleAttackSizeOffset, 2 * kAttack);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLoopStartOffset, kAttack);
    const _SoundParam stParams = Params2D(0.0f, 0);
    Render(30);  // past the device's first fill
    SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    auto* pPlayer = static_cast<CLoopingStreamPlayer*>(pVoice->m_stPlayer.m_pPlayer);
    const std::vector<s16> out = Render(100);

    size_t start = 0;
    while (start < out.size() / 2 && out[2 * start] != Ramp(0))
        ++start;
    ASSERT_LT(start + kAttack + 3 * kLoop, out.size() / 2);
    u32 ulWrong = 0;
    for (u32 j = 0; j < kAttack + 3 * kLoop; ++j) {
        const u32 ulFrame = j < kAttack ? j : kAttack + (j - kAttack) % kLoop;
        ulWrong += out[2 * (start + j)] != Ramp(ulFrame);
    }
    EXPECT_EQ(ulWrong, 0u);
    // The loop part is an object of its own.
    const SND_st_AtomicEntry* pLoop =
        SND_fn_pGetObjectManager()->GetEntry(pPlayer->GetLoopLocation().m_ulMemoryObject);
    ASSERT_NE(pLoop, nullptr);
    EXPECT_EQ(pLoop->m_ulTag, SND_C_ulLoopDataKind);
    // Each pass moved the source to the loop part once, ahead of its end.
    EXPECT_GE(pPlayer->GetRepositionCount(), 3u);
    EXPECT_LE(pPlayer->GetRepositionCount(), 1u + (out.size() / 2 - start) / kLoop + 1);
    // Once looping the time counts from the sound's start.
    EXPECT_GE(pPlayer->GetTime(), 0.1f);
    EXPECT_LT(pPlayer->GetTime(), 0.2f + 0.05f);
}

}  // namespace

namespace {

TEST_F(SND_LoopingPlayers, ALoopingMultitrackOfPlacedTracksRestartsEveryTrackWithoutAGap)
{
    constexpr u32 kLength = 8820;
    std::vector<s16> ramp(kLength), silent(kLength);
    for (u32 i = 0; i < kLength; ++i)
        ramp[i] = Ramp(i);
    // A multitrack of placed tracks whose tracks are each in the 2D mode, so
    // that the mixer, not the card, plays them.
    const u32 ulRes = AddMultitrack({ramp, silent}, false);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrack3DTracksOffset, 1);
    m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackLoopsOffset, 1);
    const _SoundParam stParams = Params2D(0.0f, 0);
    Render(30);
    SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    ASSERT_EQ(pVoice->m_ulTrackCount, 2u);
    const std::vector<s16> out = Render(100);

    size_t start = 0;
    while (start < out.size() / 2 && out[2 * start] != Ramp(0))
        ++start;
    ASSERT_LT(start + 3 * kLength, out.size() / 2);
    u32 ulWrong = 0;
    for (u32 j = 0; j < 3 * kLength; ++j)
        ulWrong += out[2 * (start + j)] != Ramp(j % kLength);
    EXPECT_EQ(ulWrong, 0u);
    EXPECT_GE(pVoice->m_stPlayer.m_pPlayer->GetTime(), 0.0f);
}

}  // namespace
