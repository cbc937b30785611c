/*
 * Drives four sound tools and checks their answers, samples and end states: a decaying sine, an
 * impact built from noise, filters, a gain and a click, a mixer that groups inputs by mode table,
 * and a sample player whose pitch and volume follow a speed. The impact and sub-sound fixtures
 * reset the shared random generator before creating anything, so their results repeat. Each
 * fixture holds a memory scope as a member; it exists before SetUp creates the tools and until
 * after TearDown has destroyed them.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_tools.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_sources.h"
#include "ExternLibs/Vusk/support/snd_resource_blocks.h"

#include "tools/lib/sound_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr SToolFormat kMono = {SND_C_ulSamplePcm16, 1, 44100};

class SND_DampedSine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SND_fn_lCreateDampedSineTool(&m_pTool, kMono), 0); }
    void TearDown() override { SND_fn_vDestroyTool(&m_pTool); }
    std::vector<s16> Pull(u32 ulFrames, s32* plAnswer = nullptr)
    {
        std::vector<s16> out(ulFrames, 0x5555);
        SToolBuffer stBuffer = {ulFrames, out.data()};
        u32 ulProduced = 0;
        const s32 lAnswer = m_pTool->Process(&stBuffer, &ulProduced, nullptr);
        EXPECT_EQ(ulProduced, ulFrames);
        if (plAnswer)
            *plAnswer = lAnswer;
        return out;
    }

    snd_fake::SoundMemoryScope m_Memory;
    CDampedSineTool* m_pTool = nullptr;
};

TEST_F(SND_DampedSine, AtFrequencyZeroTheFixedPulseStaysWithinSixteenBits)
{
    struct Case {
        f32 m_fLevel;
        s16 m_sHigh;
        s16 m_sLow;
    };
    // 5 x level x 32767, which leaves the 16-bit range above level 0.2.
    for (const Case c : {Case{0.1f, 16383, -16383}, Case{0.5f, 32767, -32768}}) {
        m_pTool->Trigger(c.m_fLevel, 0.0f);
        s32 lAnswer = -1;
        const std::vector<s16> out = Pull(20, &lAnswer);
        EXPECT_EQ(lAnswer, SND_C_lToolData);
        for (u32 i = 0; i < 20; ++i)
            EXPECT_EQ(out[i], i < 5 ? c.m_sHigh : i < 12 ? c.m_sLow : 0) << c.m_fLevel << " " << i;
        EXPECT_TRUE(m_pTool->IsFinished());
    }
}

TEST_F(SND_DampedSine, ARequestShorterThanThePulseStartsItAgainOnTheNext)
{
    m_pTool->Trigger(0.1f, 0.0f);
    for (int pass = 0; pass < 2; ++pass) {
        // The pulse lasts 12 frames, so 8 cover five high and three low. The second pull shows the
        // same eight instead of going on at frame 8: the position inside the pulse is not carried
        // over, and the tool stays unfinished.
        const std::vector<s16> out = Pull(8);
        for (u32 i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], i < 5 ? 16383 : -16383) << pass << " " << i;
        EXPECT_FALSE(m_pTool->IsFinished());
    }
}

TEST_F(SND_DampedSine, AToneRingsOutAlongItsEnvelopeAndStopsBelow32)
{
    m_pTool->Trigger(1.0f, 1000.0f);
    const std::vector<s16> out = Pull(200);
    const f64 dOmega = 2.0 * M_PI * 1000.0;
    // e^(-wt) sin(wt) peaks at wt = pi/4 with the value 0.322. Dividing by it puts the peak of a
    // level 1 tone at 32767, and the envelope itself starts near 101,600.
    const f64 dScale = 32767.0 / (std::sin(M_PI / 4.0) * std::exp(-M_PI / 4.0));
    u32 ulRinging = 0;
    for (u32 i = 0; i < 200; ++i) {
        const f64 dTime = i / 44100.0;
        const f64 dAmplitude = std::exp(-dOmega * dTime) * dScale;
        // The envelope decides the end, not the sample, because the sine crosses zero while the
        // tone still rings. It drops below 32 after ln(101600/32) / 6283 = 1.28 ms, so the frames
        // from 57 on are zero.
        if (dAmplitude < 32.0) {
            EXPECT_EQ(out[i], 0) << i;
            continue;
        }
        ++ulRinging;
        EXPECT_NEAR(out[i], std::trunc(dAmplitude * std::sin(dOmega * dTime)), 2.0) << i;
    }
    EXPECT_GT(ulRinging, 10u);
    EXPECT_LT(ulRinging, 200u);
    EXPECT_TRUE(m_pTool->IsFinished());
    EXPECT_EQ(m_pTool->GetTime(), -1.0f);
}

TEST_F(SND_DampedSine, AQuietTriggerLeavesItSilent)
{
    m_pTool->Trigger(0.001f, 1000.0f);
    EXPECT_TRUE(m_pTool->IsFinished());
    s32 lAnswer = -1;
    Pull(64, &lAnswer);
    EXPECT_EQ(lAnswer, SND_C_lToolSilence);
}

}  // namespace

namespace {

class SND_ImpactTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        SND_fn_vResetSynthRandom();
        ASSERT_EQ(SND_fn_lCreateImpactTool(&m_pTool, kMono), 0);
    }
    void TearDown() override { SND_fn_vDestroyTool(&m_pTool); }
    s32 Pull(CTool* pTool, u32 ulFrames)
    {
        std::vector<s16> out(ulFrames);
        SToolBuffer stBuffer = {ulFrames, out.data()};
        u32 ulProduced = 0;
        return pTool->Process(&stBuffer, &ulProduced, nullptr);
    }

    snd_fake::SoundMemoryScope m_Memory;
    CImpactTool* m_pTool = nullptr;
    const f32 m_afTaps[3] = {0.5f, 0.25f, 0.25f};
};

TEST_F(SND_ImpactTool, AQuietTriggerOrOneWithoutTapsDoesNothing)
{
    // Too quiet, no count, no pointer: each trigger is turned down without starting an inner tool.
    // All three run on one tool, so a trace left by an earlier one would show in the checks below.
    m_pTool->Trigger(0.001f, -1.0f, 1000.0f, 0.8f, 3, m_afTaps);
    m_pTool->Trigger(0.5f, -1.0f, 1000.0f, 0.8f, 0, m_afTaps);
    m_pTool->Trigger(0.5f, -1.0f, 1000.0f, 0.8f, 3, nullptr);
    EXPECT_FALSE(m_pTool->GetNoise()->IsActive());
    EXPECT_TRUE(m_pTool->GetClick()->IsFinished());
    EXPECT_EQ(m_pTool->GetFilter(0)->GetOrder(), 0u);
    EXPECT_TRUE(m_pTool->IsFinished());
}

TEST_F(SND_ImpactTool, ATriggerSetsGainsTapsNoiseAndClickAndEndsWithBoth)
{
    m_pTool->Trigger(0.5f, -1.0f, 1000.0f, 0.75f, 3, m_afTaps);
    SndReal rLeft, rRight;
    m_pTool->GetGain()->GetGains(&rLeft, &rRight);
    EXPECT_EQ(rLeft, 3 * SND_C_rOne / 4);
    EXPECT_EQ(rRight, 3 * SND_C_rOne / 4);
    EXPECT_EQ(m_pTool->GetFilter(0)->GetOrder(), 3u);
    EXPECT_EQ(m_pTool->GetFilter(1)->GetOrder(), 3u);
    EXPECT_TRUE(m_pTool->GetNoise()->IsActive());
    EXPECT_FALSE(m_pTool->GetClick()->IsFinished());
    // The click is over within a few milliseconds, the noise rings on.
    EXPECT_EQ(Pull(m_pTool, 441), SND_C_lToolData);
    EXPECT_TRUE(m_pTool->GetClick()->IsFinished());
    EXPECT_FALSE(m_pTool->IsFinished());
    m_pTool->Stop();
    EXPECT_TRUE(m_pTool->IsFinished());
}

TEST_F(SND_ImpactTool, PauseReachesTheFiveInnerTools)
{
    m_pTool->Trigger(0.5f, -1.0f, 1000.0f, 0.75f, 3, m_afTaps);
    m_pTool->Pause();
    EXPECT_EQ(Pull(m_pTool, 16), SND_C_lToolPaused);
    // Pulling the inner tools directly shows that the pause is set in each of them and not just in
    // the outer tool. The casts give the list a single element type.
    for (CTool* pInner : {static_cast<CTool*>(m_pTool->GetNoise()), static_cast<CTool*>(m_pTool->GetFilter(0)),
                          static_cast<CTool*>(m_pTool->GetFilter(1)), static_cast<CTool*>(m_pTool->GetGain()),
                          static_cast<CTool*>(m_pTool->GetClick())})
        EXPECT_EQ(Pull(pInner, 16), SND_C_lToolPaused);
    m_pTool->Resume();
    EXPECT_EQ(Pull(m_pTool, 16), SND_C_lToolData);
}

}  // namespace

namespace {

class SND_ResonanceMixer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SND_fn_lCreateResonanceMixer(&m_pMixer, kMono), 0);
        for (CDampedSineTool*& p : m_Inputs)
            ASSERT_EQ(SND_fn_lCreateDampedSineTool(&p, kMono), 0);
    }
    void TearDown() override
    {
        // The mixer goes first because the inputs may still be attached to it; destroying them
        // first could leave it with dangling pointers.
        SND_fn_vDestroyTool(&m_pMixer);
        for (CDampedSineTool*& p : m_Inputs)
            SND_fn_vDestroyTool(&p);
    }

    snd_fake::SoundMemoryScope m_Memory;
    CResonanceMixer* m_pMixer = nullptr;
    CDampedSineTool* m_Inputs[3] = {};
    const SND_st_ResonatorMode m_astWood[2] = {{220.0f, 1.0f, -20.0f}, {660.0f, 0.5f, -30.0f}};
    const SND_st_ResonatorMode m_astMetal[1] = {{1500.0f, 1.0f, -2.0f}};
    const SND_st_ModeTable m_stWood = {2, m_astWood};
    const SND_st_ModeTable m_stMetal = {1, m_astMetal};
};

TEST_F(SND_ResonanceMixer, InputsOfOneMaterialShareAGroupAndKeepTheirIdsWhenTheyMove)
{
    // A plain Connect carries no mode table, and the mixer refuses it; inputs come in through
    // AddInput, which answers with an id above 0.
    EXPECT_EQ(m_pMixer->Connect(m_Inputs[0]), -1);
    const s32 lFirst = m_pMixer->AddInput(m_Inputs[0], m_stWood);
    const s32 lSecond = m_pMixer->AddInput(m_Inputs[1], m_stWood);
    ASSERT_GT(lFirst, 0);
    ASSERT_GT(lSecond, lFirst);
    EXPECT_EQ(m_pMixer->GetGroupCount(), 1u);
    const s32 lThird = m_pMixer->AddInput(m_Inputs[2], m_stMetal);
    EXPECT_EQ(m_pMixer->GetGroupCount(), 2u);
    EXPECT_NE(m_pMixer->FindGroup(lThird), m_pMixer->FindGroup(lFirst));

    // Moved to the other material, an input keeps its id.
    m_pMixer->SetModes(lSecond, 1.0f, m_stMetal);
    EXPECT_EQ(m_pMixer->FindGroup(lSecond), m_pMixer->FindGroup(lThird));

    // A group left without inputs is reused by the next table.
    m_pMixer->RemoveInput(lFirst);
    const SND_st_ResonatorMode astGlass[1] = {{3000.0f, 1.0f, -5.0f}};
    // The count stays at 2: glass takes over the emptied wood group, and the metal group still
    // serves lSecond and lThird.
    const s32 lGlass = m_pMixer->AddInput(m_Inputs[0], {1, astGlass});
    EXPECT_EQ(m_pMixer->GetGroupCount(), 2u);
    EXPECT_NE(m_pMixer->FindGroup(lGlass), m_pMixer->FindGroup(lThird));
}

TEST_F(SND_ResonanceMixer, ItFinishesOnceEveryBankHasRungOut)
{
    const s32 lInput = m_pMixer->AddInput(m_Inputs[0], m_stWood);
    m_pMixer->SetModes(lInput, 1.0f, m_stWood);
    m_Inputs[0]->Trigger(0.5f, 0.0f);
    std::vector<s16> out(441);
    SToolBuffer stBuffer = {441, out.data()};
    u32 ulProduced = 0;
    ASSERT_EQ(m_pMixer->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData);
    EXPECT_FALSE(m_pMixer->IsFinished());
    bool bHeard = false;
    for (s16 s : out)
        bHeard = bHeard || s != 0;
    EXPECT_TRUE(bHeard);
    // 2000 blocks of 441 frames are 20 s, a limit that stops the test from hanging. The slowest
    // mode decays at -20 per second and shrinks a thousandfold in about 0.35 s.
    for (u32 i = 0; i < 2000 && !m_pMixer->IsFinished(); ++i)
        m_pMixer->Process(&stBuffer, &ulProduced, nullptr);
    EXPECT_TRUE(m_pMixer->IsFinished());
}

}  // namespace

namespace {

class SND_SubSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        SND_fn_vResetSynthRandom();
        const std::vector<s16> loop(4410, 1000);
        const KovaTools::Bytes bytes = KovaTools::WritePcm16(loop);
        const std::string data(bytes.begin(), bytes.end());
        m_ulSample = Sample(data);
        m_ulOtherSample = Sample(data);
        // A row starts with key, sample and reference speed. Both samples carry the same data, so
        // a change from key 7 to 8 shows in the pitch through the reference speed, 4 against 2.
        m_Textures = {{7, m_ulSample, 4.0f, 0.0f}, {8, m_ulOtherSample, 2.0f, 0.0f}};
        m_UpperHalf.SetSoundTextures(m_Textures);
    }
    void TearDown() override { SND_fn_vDestroyTool(&m_pTool); }
    u32 Sample(const std::string& data)
    {
        snd_fake::ResourceDescription description;
        const u32 ulRes = m_Blocks.AddResource(description);
        const SND_tdstStreamDesc stDesc = {0, m_UpperHalf.AddSoundData(0x3000c000 + ulRes, data), 0, 0, 0, 36, 88200,
                                           static_cast<u32>(data.size()), 0};
        u32 aulWords[9];
        // Copies the descriptor as nine 32-bit words, because the resource is written word by
        // word. The descriptor must stay 36 bytes; a change in its size needs the array and the
        // loop changed as well.
        std::memcpy(aulWords, &stDesc, sizeof aulWords);
        for (u32 i = 0; i < 9; ++i)
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLocationOffset + 4 * i, aulWords[i]);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleChannelsOffset, 1);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleFrequencyOffset, 44100);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleDataFormatOffset, 1);
        return ulRes;
    }
    // Carries an integer key through a float array by its bits. A cast would turn 7 into 7.0f,
    // whose bits are 0x40E00000 and would name another key. For small keys the result is a
    // denormal number, so keep it out of arithmetic.
    static f32 Key(u32 ulKey)
    {
        f32 f;
        std::memcpy(&f, &ulKey, sizeof f);
        return f;
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    // Has to be declared after m_UpperHalf, which its initializer takes: members are constructed
    // in the order of declaration.
    snd_fake::ResourceBlocks m_Blocks{m_UpperHalf};
    std::vector<snd_fake::UpperHalfScope::Texture> m_Textures;
    u32 m_ulSample = 0;
    u32 m_ulOtherSample = 0;
    CSubSoundTool* m_pTool = nullptr;
};

TEST_F(SND_SubSound, ItIsMadeOnlyForALoadedSampleWithAReferenceSpeed)
{
    snd_fake::ResourceDescription silence;
    silence.m_ulType = SND_C_ulResourceSilence;
    const u32 ulUnloaded = Sample("xx");
    m_Blocks.GetResource(ulUnloaded)->m_ulLoaded = 0;
    m_Textures.push_back({20, m_ulSample, 0.0f, 0.0f});
    m_Textures.push_back({21, ulUnloaded, 1.0f, 0.0f});
    m_Textures.push_back({22, m_Blocks.AddResource(silence), 1.0f, 0.0f});
    m_UpperHalf.SetSoundTextures(m_Textures);
    struct Case {
        u32 m_ulKey;
        s32 m_lAnswer;
    };
    // 99 has no row, 20 has a reference speed of 0, by which the speed would be divided, 21 is not
    // loaded and 22 is no sample. A failed create leaves the pointer null.
    for (const Case c : {Case{7, 0}, Case{99, -1}, Case{20, -1}, Case{21, -1}, Case{22, -1}}) {
        CSubSoundTool* pTool = nullptr;
        EXPECT_EQ(SND_fn_lCreateSubSoundTool(&pTool, kMono, c.m_ulKey), c.m_lAnswer) << c.m_ulKey;
        EXPECT_EQ(pTool != nullptr, c.m_lAnswer == 0) << c.m_ulKey;
        SND_fn_vDestroyTool(&pTool);
    }
}

TEST_F(SND_SubSound, PitchAndVolumeFollowTheSpeed)
{
    ASSERT_EQ(SND_fn_lCreateSubSoundTool(&m_pTool, kMono, 7), 0);
    // At rest: active, silent, the pitch at its floor.
    const f32 afRest[2] = {Key(7), 0.0f};
    m_pTool->Start(-6.0f, afRest);
    EXPECT_TRUE(m_pTool->IsActive());
    EXPECT_TRUE(m_pTool->IsSilent());
    EXPECT_NEAR(m_pTool->GetParams().m_rPitch, CSubSoundTool::kPitchFloor * 65536.0f, 1.0f);
    EXPECT_EQ(m_pTool->GetParams().m_rVolume, SND_C_rSilenceDb);

    // speed x 1 / reference x r, r = 0.95 + 0.05 (2u - 1) from the shared generator.
    SND_fn_vResetSynthRandom();
    const f32 fRandom = SND_fn_fSynthRandom();
    // The number was read ahead, so the generator is rewound for Update to draw the same one.
    SND_fn_vResetSynthRandom();
    const f32 afRolling[2] = {Key(7), 2.0f};
    m_pTool->Update(-6.0f, afRolling);
    EXPECT_FALSE(m_pTool->IsSilent());
    // Speed 2 over reference 4 is 0.5. The first number is 0.236, so r = 0.9236 and the pitch is
    // 0.4618, or about 30265 with 16 fraction bits. Over the whole range of u, r runs from 0.9 to
    // 1, which gives the bounds below.
    const f32 fPitch = 2.0f * 0.25f * (0.95f + 0.05f * (2.0f * fRandom - 1.0f));
    EXPECT_NEAR(m_pTool->GetParams().m_rPitch, fPitch * 65536.0f, 1.0f);
    EXPECT_GE(m_pTool->GetParams().m_rPitch, 0.9f * 0.5f * 65536.0f - 1.0f);
    EXPECT_LE(m_pTool->GetParams().m_rPitch, 0.5f * 65536.0f + 1.0f);
    // -20 + 96 x 0.1487 = -5.73 dB. The level of -6 used above would come out at +8.3 and be held
    // at 0, hiding an error in the formula.
    const f32 fVolume = -20.0f - 96.0f * (1.0f - std::pow(2.0f, 0.2f));
    SND_fn_vResetSynthRandom();
    m_pTool->Update(-20.0f, afRolling);
    EXPECT_NEAR(m_pTool->GetParams().m_rVolume, fVolume * 65536.0f, 1.0f);
}

// Past its reference speed the formula climbs above full scale (+8 dB at
// speed 2 from -6 dB, +36 dB at speed 5 from 0 dB); a speed that is no
// number is still.
TEST_F(SND_SubSound, ASubSoundIsNoLouderThanFullScaleAndItsPitchStaysInRange)
{
    ASSERT_EQ(SND_fn_lCreateSubSoundTool(&m_pTool, kMono, 7), 0);
    constexpr f32 kInf = std::numeric_limits<f32>::infinity();
    const struct {
        f32 fLevel, fSpeed;
        bool bSilent;
        SndReal rVolume;
    } cases[] = {
        {-6.0f, 2.0f, false, 0},
        {0.0f, 5.0f, false, 0},
        {0.0f, 1e30f, false, 0},
        {0.0f, kInf, false, 0},
        {0.0f, std::numeric_limits<f32>::quiet_NaN(), true, SND_C_rSilenceDb},
        {std::numeric_limits<f32>::quiet_NaN(), 2.0f, true, SND_C_rSilenceDb},
    };
    // Update runs here without a Start before it, so the limits must hold in Update itself. A NaN
    // fails every ordered comparison and could slip through a plain clamp, hence the silent result
    // for either argument.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fLevel << " dB at speed " << c.fSpeed);
        const f32 afValues[2] = {Key(7), c.fSpeed};
        m_pTool->Update(c.fLevel, afValues);
        EXPECT_EQ(m_pTool->IsSilent(), c.bSilent);
        EXPECT_EQ(m_pTool->GetParams().m_rVolume, c.rVolume);
        EXPECT_GE(m_pTool->GetParams().m_rPitch, static_cast<SndReal>(CSubSoundTool::kPitchFloor * 65536.0f));
        EXPECT_LE(m_pTool->GetParams().m_rPitch, static_cast<SndReal>(SND_C_fPitchMax * 65536.0f));
    }
}

TEST_F(SND_SubSound, ANewMaterialMakesANewSubPlayerAndAFailureKeepsTheOld)
{
    ASSERT_EQ(SND_fn_lCreateSubSoundTool(&m_pTool, kMono, 7), 0);
    const f32 afFirst[2] = {Key(7), 1.0f};
    m_pTool->Start(0.0f, afFirst);
    const CPlayer* pFirst = m_pTool->GetSubPlayer();
    const f32 afOther[2] = {Key(8), 1.0f};
    m_pTool->Update(0.0f, afOther);
    const CPlayer* pSecond = m_pTool->GetSubPlayer();
    // Two objects that exist at once differ in address, so this holds for certain only if the new
    // player is built before the old one goes. That order also lets the old one stay when the new
    // cannot be made. pFirst is compared, not followed, as it may be gone.
    EXPECT_NE(pSecond, pFirst);
    // Reference speed 2 at speed 1: a pitch of 0.5, less up to a tenth.
    EXPECT_GE(m_pTool->GetParams().m_rPitch, 0.9f * 0.5f * 65536.0f - 1.0f);
    EXPECT_LE(m_pTool->GetParams().m_rPitch, 0.5f * 65536.0f + 1.0f);
    const f32 afUnknown[2] = {Key(99), 1.0f};
    m_pTool->Update(0.0f, afUnknown);
    EXPECT_EQ(m_pTool->GetSubPlayer(), pSecond);
    EXPECT_LE(m_pTool->GetParams().m_rPitch, 0.5f * 65536.0f + 1.0f);
    // Heard while it rolls.
    std::vector<s16> out(441);
    SToolBuffer stBuffer = {441, out.data()};
    u32 ulProduced = 0;
    EXPECT_EQ(m_pTool->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData);
    m_pTool->Stop();
    EXPECT_TRUE(m_pTool->IsFinished());
    // After Stop the tool can still be pulled: it counts as finished and answers silence rather
    // than an error.
    EXPECT_EQ(m_pTool->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolSilence);
}

}  // namespace
