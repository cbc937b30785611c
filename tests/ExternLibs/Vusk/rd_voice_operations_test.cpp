#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_composite_resources.h"
#include "rd_renderer_fixture.h"
#include "tests/platform/dsound/dsound_steps.h"
#include "trov/filesystem/fs_test_support.h"

#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using rd_test::RendererFixture;

constexpr u32 kRate = 44100;
constexpr f64 kPi = 3.14159265358979323846;

// A recording judged from its first sound on: the sine's own largest step
// over frames [ulOwnFrom, ulOwnTo) after it, and no larger step from
// ulOwnFrom to the recording's end.
void ExpectNoStepAboveItsOwn(const std::vector<s16>& out, size_t ulOwnFrom, size_t ulOwnTo)
{
    size_t first = 0;
    while (2 * first < out.size() && !out[2 * first] && !out[2 * first + 1])
        ++first;
    ASSERT_GT(out.size() / 2, first + ulOwnTo);
    const s32 lOwn = DSoundTest::stMeasureStretch(out, first + ulOwnFrom, first + ulOwnTo, 0).m_lLargestStep;
    ASSERT_GT(lOwn, 20);
    EXPECT_LE(DSoundTest::stMeasureStretch(out, first + ulOwnFrom, out.size() / 2, lOwn).m_lLargestStep, lOwn + 1)
        << "the sine's own step " << lOwn;
}

struct SampleShape {
    u32 m_ulChannels = 1;
    u32 m_ulLoops = 0;
    u32 m_ulAttackBytes = 0;  // looping sounds only
    u32 m_ulMode = 0;         // 7: flat unless positioned
    u32 m_ulSlots = 0;        // preallocated
    u32 m_ulRate = kRate;
};

// Hardware voices of samples registered in the upper half's object table, on the
// loopback device at 44100 Hz with the listener at the origin facing +x.
class RD_Voices : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        DS_st_Machine stMachine;
        stMachine.m_eKind = DS_te_DeviceKind::Loopback;
        ASSERT_EQ(Start(stMachine), 0);
        SND_st_MicrophoneData stListener = {};
        stListener.m_stFront = {1.0f, 0.0f, 0.0f};
        stListener.m_stSide = {0.0f, 1.0f, 0.0f};
        m_pRenderer->ActivateListener(&stListener);
    }
    void TearDown() override
    {
        RD_fn_vDestroyVoices();
        for (const auto& [ulCell, ulCount] : m_Slots)
            for (u32 i = 0; i < ulCount; ++i)
                RD_fn_vDestroySlot(&Trov::CellToPointer<RD_st_VoiceSlot*>(ulCell)[i]);
        RendererFixture::TearDown();
    }

    // A sample of 16-bit frames (interleaved when stereo): its resource entry.
    u32 Sample(const std::vector<s16>& frames, const SampleShape& shape)
    {
        const std::string bytes(reinterpret_cast<const char*>(frames.data()), frames.size() * 2);
        const u32 ulData = m_UpperHalf.AddSoundData(0x30000100 + m_ulNextId++, bytes);
        snd_fake::ResourceDescription description;
        description.m_ulSoftware = 0;
        const u32 ulEntry = m_Blocks.AddResource(description);
        _tdstBlockResourceMem* pRes = m_Blocks.GetResource(ulEntry);
        auto set = [&](u32 ulOffset, u32 ulValue) { m_Blocks.SetResourceWord(ulEntry, ulOffset, ulValue); };
        set(SND_C_ulSampleReverbOffset, 1);
        set(SND_C_ulSampleChannelsOffset, shape.m_ulChannels);
        set(SND_C_ulSampleFrequencyOffset, shape.m_ulRate);
        set(SND_C_ulSampleBytesPerSecondOffset, shape.m_ulRate * 2 * shape.m_ulChannels);
        set(SND_C_ulSampleTotalSizeOffset, static_cast<u32>(bytes.size()));
        set(SND_C_ulSampleTotalFramesOffset, static_cast<u32>(frames.size() / shape.m_ulChannels));
        set(SND_C_ulSampleLoopsOffset, shape.m_ulLoops);
        set(SND_C_ulSampleAttackSizeOffset, shape.m_ulLoops ? shape.m_ulAttackBytes : static_cast<u32>(bytes.size()));
        set(SND_C_ulSampleDataOffset, ulData);
        set(SND_C_ulSampleModeOffset, shape.m_ulMode);
        set(SND_C_ulSampleVoiceBudgetOffset, 0xFFFFFFFFu);
        if (shape.m_ulSlots) {
            std::vector<RD_st_VoiceSlot*> slots(shape.m_ulSlots);
            for (RD_st_VoiceSlot*& rpSlot : slots)
                rpSlot = RD_fn_pMakeSlot(pRes, 1, 1);
            const u32 ulCell = m_UpperHalf.KeepBytes(slots.data(), static_cast<u32>(slots.size() * sizeof slots[0]));
            set(SND_C_ulSampleSlotsOffset, ulCell);
            set(SND_C_ulSampleSlotCountOffset, shape.m_ulSlots);
            m_Slots.push_back({ulCell, shape.m_ulSlots});
        }
        return ulEntry;
    }
    static std::vector<s16> Sine(f64 dHz, u32 ulFrames, s16 swAmplitude = 8000)
    {
        std::vector<s16> frames(ulFrames);
        for (u32 i = 0; i < ulFrames; ++i)
            frames[i] = static_cast<s16>(swAmplitude * std::sin(2.0 * kPi * dHz * i / kRate));
        return frames;
    }
    static _SoundParam Flat(u8 ucPan = 64)
    {
        _SoundParam stParams = {};
        stParams.m_rPitch = SND_C_rOne;
        stParams.m_ucPan = ucPan;
        stParams.m_ulFlags = SND_C_ulParamNoPosition;
        return stParams;
    }
    static _SoundParam Placed(_SND_tdstVectorFloat stPosition, _SND_tdstVectorFloat stVelocity = {})
    {
        _SoundParam stParams = {};
        stParams.m_rPitch = SND_C_rOne;
        stParams.m_ucPan = 64;
        stParams.m_stPosition = stPosition;
        stParams.m_stVelocity = stVelocity;
        return stParams;
    }
    // Stereo frames of the device's mix.
    static std::vector<s16> Render(u32 ulFrames)
    {
        std::vector<s16> out(ulFrames * 2);
        EXPECT_EQ(DS_fn_lRenderLoopback(ulFrames, out.data()), static_cast<s32>(ulFrames));
        return out;
    }
    static const RD_st_Voice& Voice(s32 hVoice)
    {
        const RD_st_Voice* pVoice = RD_fn_pstGetVoice(hVoice);
        EXPECT_NE(pVoice, nullptr);
        static const RD_st_Voice s_stNone = {};
        return pVoice ? *pVoice : s_stNone;
    }
    static DWORD PlayCursor(DSBufferEx* pBuffer)
    {
        DWORD ulPlay = 0, ulWrite = 0;
        EXPECT_EQ(pBuffer->GetBuffer()->GetCurrentPosition(&ulPlay, &ulWrite), DS_OK);
        return ulPlay;
    }

    // The preallocated slot arrays (cell, count), destroyed at the end.
    std::vector<std::pair<u32, u32>> m_Slots;
    u32 m_ulNextId = 0;
};

// Rising edges of the left channel, a measure of its pitch.
u32 RisingEdges(const std::vector<s16>& stereo)
{
    u32 ulEdges = 0;
    for (size_t i = 2; i < stereo.size(); i += 2)
        if (stereo[i - 2] < 0 && stereo[i] >= 0)
            ++ulEdges;
    return ulEdges;
}

TEST_F(RD_Voices, AFlatVoiceWithPanZeroIsSilentOnTheRight)
{
    SampleShape shape;
    shape.m_ulMode = SND_C_ulSampleMode2D;
    const u32 ulSample = Sample(Sine(441.0, kRate), shape);
    EXPECT_EQ(RD_fn_hStartVoice(static_cast<s32>(ulSample), nullptr, 0), -1);
    const _SoundParam stParams = Flat(0);
    const s32 hPlaying = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
    ASSERT_GT(hPlaying, 0);
    EXPECT_EQ(Voice(hPlaying).m_ulState, RD_C_ulVoicePrepared);
    EXPECT_EQ(RD_fn_ulGetSlotKind(Voice(hPlaying).m_pSlot), RD_C_ulSlotFlat);
    m_pRenderer->Update();
    EXPECT_EQ(Voice(hPlaying).m_ulState, RD_C_ulVoicePlaying);
    const std::vector<s16> out = Render(4410);
    s32 lLeft = 0, lRight = 0;
    for (size_t i = 0; i < out.size(); i += 2) {
        lLeft = std::max(lLeft, std::abs(static_cast<s32>(out[i])));
        lRight = std::max(lRight, std::abs(static_cast<s32>(out[i + 1])));
    }
    EXPECT_GT(lLeft, 4000);
    EXPECT_EQ(lRight, 0);
}

TEST_F(RD_Voices, APositionedVoiceComingAtTheListenerSoundsHigherByTheDevicesDopplerOnly)
{
    const u32 ulSample = Sample(Sine(441.0, kRate), {});
    const _SoundParam stStill = Placed({1.0f, 0.0f, 0.0f});
    const s32 hStill = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stStill, 0);
    ASSERT_GT(hStill, 0);
    EXPECT_EQ(RD_fn_ulGetSlotKind(Voice(hStill).m_pSlot), RD_C_ulSlotPositioned);
    m_pRenderer->Update();
    const u32 ulStill = RisingEdges(Render(kRate / 2));
    RD_fn_vReleaseVoice(hStill);
    EXPECT_EQ(RD_fn_pstGetVoice(hStill), nullptr);

    const _SoundParam stMoving = Placed({1.0f, 0.0f, 0.0f}, {-34.0f, 0.0f, 0.0f});
    const s32 hMoving = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stMoving, 0);
    ASSERT_GT(hMoving, 0);
    m_pRenderer->Update();
    const u32 ulMoving = RisingEdges(Render(kRate / 2));
    EXPECT_NEAR(ulStill, 220.5, 3.0);
    // 340 / 306: the engine's own Doppler is not added on top.
    EXPECT_NEAR(static_cast<f64>(ulMoving) / ulStill, 340.0 / 306.0, 0.02);
}

// The amplitude of one frequency in the left channel.
f64 LeftAmplitude(const std::vector<s16>& stereo, f64 dHz)
{
    f64 dRe = 0.0, dIm = 0.0;
    const size_t frames = stereo.size() / 2;
    for (size_t f = 0; f < frames; ++f) {
        dRe += stereo[2 * f] * std::cos(2.0 * kPi * dHz * f / kRate);
        dIm -= stereo[2 * f] * std::sin(2.0 * kPi * dHz * f / kRate);
    }
    return 2.0 * std::sqrt(dRe * dRe + dIm * dIm) / static_cast<f64>(frames);
}

TEST_F(RD_Voices, AnOcclusionMaterialLowersTheHighBandOfAHardwareVoice)
{
    ASSERT_EQ(m_pRenderer->IsEaxAvailable(), 1);
    SND_st_OcclusionMaterial stWall = {};
    stWall.m_lId = 5;
    stWall.m_lOcclusion = -3000;
    stWall.m_fOcclusionLFRatio = 0.25f;
    stWall.m_fOcclusionDirectRatio = 1.0f;
    m_UpperHalf.SetOcclusionMaterials({stWall});
    std::vector<s16> tones(kRate);
    for (u32 i = 0; i < kRate; ++i)
        tones[i] = static_cast<s16>(4000.0 * std::sin(2.0 * kPi * 300.0 * i / kRate) +
                                    4000.0 * std::sin(2.0 * kPi * 6000.0 * i / kRate));
    f64 adLow[2] = {}, adHigh[2] = {};
    for (const bool bOccluded : {false, true}) {
        // A sample of its own: a slot that held an occluded voice glides
        // from there.
        const u32 ulSample = Sample(tones, {});
        _SoundParam stParams = Placed({1.0f, 0.0f, 0.0f});
        if (bOccluded) {
            stParams.m_stOcclusion.m_ulLayerCount = 1;
            stParams.m_stOcclusion.m_astLayers[0].m_fWeight = 1.0f;
            stParams.m_stOcclusion.m_astLayers[0].m_ulMaterialCount = 1;
            stParams.m_stOcclusion.m_astLayers[0].m_astMaterials[0] = {5, 1.0f};
        }
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
        ASSERT_GT(hVoice, 0);
        m_pRenderer->Update();
        Render(kRate / 20);  // past the start
        const std::vector<s16> out = Render(kRate / 4);
        adLow[bOccluded] = LeftAmplitude(out, 300.0);
        adHigh[bOccluded] = LeftAmplitude(out, 6000.0);
        RD_fn_vReleaseVoice(hVoice);
    }
    ASSERT_GT(adHigh[0], 500.0);
    ASSERT_GT(adLow[0], 500.0);
    // The high band falls by far more than the low one.
    EXPECT_LT(adHigh[1] / adHigh[0], 0.5);
    EXPECT_LT(adHigh[1] / adHigh[0], 0.5 * adLow[1] / adLow[0]);
}

TEST_F(RD_Voices, APositionedVoiceGivenNoPositionReportsAndKeepsItsPlace)
{
    const _SoundParam stPlaced = Placed({3.0f, 1.0f, 2.0f});
    const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(Sample(Sine(441.0, 4410), {})), &stPlaced, 0);
    ASSERT_GT(hVoice, 0);
    m_pRenderer->Update();
    snd_fake::SoundErrors errors;
    const _SoundParam stNowhere = Flat();
    _SoundParam stUnplaced = stPlaced;
    stUnplaced.m_ulFlags = stNowhere.m_ulFlags;
    EXPECT_EQ(RD_fn_bSetVoiceParams(hVoice, &stUnplaced), 1);
    m_pRenderer->Update();
    EXPECT_EQ(errors.Numbered(29).size(), 1u);
    DS_st_BufferLevels stLevels = {};
    ASSERT_TRUE(DS_fn_bGetBufferLevels(Voice(hVoice).m_pSlot->m_pAttack->GetBuffer(), &stLevels));
    EXPECT_EQ(stLevels.m_vPosition.x, 3.0f);
    EXPECT_EQ(stLevels.m_vPosition.z, -2.0f);
}

TEST_F(RD_Voices, ALoopingSoundWithoutAttackPlaysItsLoopBufferAloneFromTheStart)
{
    SampleShape shape;
    shape.m_ulLoops = 1;
    const _SoundParam stParams = Flat();
    const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(Sample(Sine(441.0, 4410), shape)), &stParams, 0);
    ASSERT_GT(hVoice, 0);
    const RD_st_Voice& rVoice = Voice(hVoice);
    EXPECT_EQ(rVoice.m_pSlot->m_pAttack, nullptr);
    EXPECT_EQ(rVoice.m_ulLoopPhase, 1u);
    m_pRenderer->Update();
    DWORD ulStatus = 0;
    ASSERT_EQ(rVoice.m_pSlot->m_pLoop->GetBuffer()->GetStatus(&ulStatus), DS_OK);
    EXPECT_EQ(ulStatus & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    Render(kRate);  // ten laps of the loop
    EXPECT_EQ(RD_fn_bIsVoiceAlive(hVoice), 1);
}

TEST_F(RD_Voices, TheLoopStartsWhereTheAttackBufferWasReadPastTheAttack)
{
    SampleShape shape;
    shape.m_ulLoops = 1;
    shape.m_ulAttackBytes = 8000;
    const _SoundParam stParams = Flat();
    const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(Sample(Sine(441.0, 20000), shape)), &stParams, 0);
    ASSERT_GT(hVoice, 0);
    m_pRenderer->Update();
    const RD_st_VoiceSlot* pSlot = Voice(hVoice).m_pSlot;
    RD_fn_vSwitchToLoop();
    EXPECT_EQ(Voice(hVoice).m_ulLoopPhase, 0u);  // the attack is still heard
    ASSERT_EQ(pSlot->m_pAttack->SetCurrentPosition(8000 + 100), DS_OK);
    RD_fn_vSwitchToLoop();
    EXPECT_EQ(Voice(hVoice).m_ulLoopPhase, 1u);
    EXPECT_EQ(Voice(hVoice).m_ulState, RD_C_ulVoicePlaying);
    EXPECT_EQ(PlayCursor(pSlot->m_pLoop), 100u);
    EXPECT_FALSE(pSlot->m_pAttack->IsPlaying());
}

TEST_F(RD_Voices, AnAttackBufferThatRanToItsEndHandsOverWhereItsDataEnded)
{
    // 40000 bytes: an attack of 8000, then 32000 of loop; the attack buffer
    // runs a fifth of a second (17640 bytes) into the loop data.
    SampleShape shape;
    shape.m_ulLoops = 1;
    shape.m_ulAttackBytes = 8000;
    const _SoundParam stParams = Flat();
    const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(Sample(Sine(441.0, 20000), shape)), &stParams, 0);
    ASSERT_GT(hVoice, 0);
    m_pRenderer->Update();
    const RD_st_VoiceSlot* pSlot = Voice(hVoice).m_pSlot;
    ASSERT_EQ(pSlot->m_pAttack->Stop(), DS_OK);  // as if a step came too late
    RD_fn_vSwitchToLoop();
    EXPECT_EQ(Voice(hVoice).m_ulLoopPhase, 1u);
    EXPECT_EQ(PlayCursor(pSlot->m_pLoop), 17640u);
}

// Across the hand-over from the attack buffer to the loop buffer the attack's
// last queued bytes play on, numbered in the loop's ring: the voice's time
// goes on from the frames heard, never jumping a loop's length ahead. Steps of
// the mixer and of the device alternate, so the time is within a step of what
// the device has played; over the sample's first pass, before the loop comes
// round and the time with it.
TEST_F(RD_Voices, TheVoiceTimeFollowsWhatIsHeardAcrossTheHandOverToTheLoop)
{
    SampleShape shape;
    shape.m_ulLoops = 1;
    shape.m_ulAttackBytes = 8000;
    const _SoundParam stParams = Flat();
    const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(Sample(Sine(441.0, 20000), shape)), &stParams, 0);
    ASSERT_GT(hVoice, 0);
    m_pRenderer->Update();
    constexpr u32 kStep = kRate / 100;
    f32 fLast = 0.0f;
    u32 ulHandOverStep = 0;
    for (u32 ulStep = 1; ulStep * kStep < 20000; ++ulStep) {
        Render(kStep);
        RD_fn_vSwitchToLoop();
        if (!ulHandOverStep && Voice(hVoice).m_ulLoopPhase)
            ulHandOverStep = ulStep;
        const f32 fTime = RD_fn_fGetVoiceTime(hVoice);
        const f32 fHeard = static_cast<f32>(ulStep * kStep) / kRate;
        EXPECT_GE(fTime, fLast) << "step " << ulStep;
        EXPECT_NEAR(fTime, fHeard, static_cast<f32>(kStep) / kRate) << "step " << ulStep;
        fLast = fTime;
    }
    EXPECT_GT(ulHandOverStep, 0u) << "the attack handed over";
}

TEST_F(RD_Voices, UnloadingASampleReleasesTheVoicesOnItsSlots)
{
    const u32 ulSample = Sample(Sine(441.0, 4410), {});
    const _SoundParam stParams = Placed({1.0f, 0.0f, 0.0f});
    const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
    ASSERT_GT(hVoice, 0);
    m_pRenderer->Update();
    _tdstBlockResourceMem* pRes = m_Blocks.GetResource(ulSample);
    pRes->m_ulLoaded = 1;
    RD_fn_vUnloadResource(pRes, 0);
    EXPECT_EQ(RD_fn_pstGetVoice(hVoice), nullptr);
    EXPECT_EQ(m_pRenderer->GetVoiceCache()->m_ulUsed, 0u);  // its slot went with it
    EXPECT_EQ(pRes->m_ulType, 0u);
}

TEST_F(RD_Voices, TheSwitchFromAttackToLoopIsHeardWithoutAGap)
{
    // Each frame one step above the last, so a gap or a repeat shows.
    std::vector<s16> ramp(20000);
    for (u32 i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<s16>(i);
    SampleShape shape;
    shape.m_ulLoops = 1;
    shape.m_ulAttackBytes = 2 * 8000;
    shape.m_ulMode = SND_C_ulSampleMode2D;
    const _SoundParam stParams = Flat();
    const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(Sample(ramp, shape)), &stParams, 0);
    ASSERT_GT(hVoice, 0);
    m_pRenderer->Update();
    std::vector<s16> left;
    // A mixer step every 10 ms, into the loop well past the attack.
    for (u32 ulStep = 0; ulStep < 30; ++ulStep) {
        const std::vector<s16> out = Render(441);
        for (size_t i = 0; i < out.size(); i += 2)
            left.push_back(out[i]);
        RD_fn_vSwitchToLoop();
    }
    ASSERT_EQ(Voice(hVoice).m_ulLoopPhase, 1u);
    size_t ulFirst = 0;
    while (ulFirst < left.size() && left[ulFirst] == 0)
        ++ulFirst;
    ASSERT_LT(ulFirst, left.size());
    // The ramp's slope on the left; whatever the pan law, it never jumps or
    // turns back.
    const f64 dSlope = static_cast<f64>(left[ulFirst + 1000] - left[ulFirst]) / 1000.0;
    ASSERT_GT(dSlope, 0.5);
    for (size_t i = ulFirst + 1; i < left.size(); ++i) {
        const f64 dStep = left[i] - left[i - 1];
        ASSERT_GE(dStep, 0.0) << "frame " << i;
        ASSERT_LE(dStep, 2.0 * dSlope + 1.0) << "frame " << i;
    }
}

// The largest step between neighbouring frames of the left channel.
s32 LargestStep(const std::vector<s16>& stereo, size_t ulFrom, size_t ulTo)
{
    s32 lLargest = 0;
    for (size_t f = ulFrom + 1; f < ulTo; ++f)
        lLargest = std::max(lLargest, std::abs(stereo[2 * f] - stereo[2 * f - 2]));
    return lLargest;
}

TEST_F(RD_Voices, AVoiceReleasedMidWaveFadesWithoutAStepLargerThanItsOwnAndGetsItsBytesBack)
{
    struct Case {
        const char* m_szName;
        u32 m_ulLoops;
        u32 m_ulFrames;
        u32 m_ulSlots;    // preallocated
        bool m_bUnload;   // the sample is unloaded right after the release, as at a world's free
        // The device plays a whole lap of the buffer and this many frames
        // before the fade's end is first looked for: its play cursor is then
        // just past where it was, which must not read as a fade not yet heard.
        u32 m_ulLapAndFrames = 0;
    };
    // The looping sine is 44 whole waves, so its seam makes no step.
    for (const Case& c : {Case{"one-shot", 0, kRate, 0, false}, Case{"looping", 1, 4400, 0, false},
                          Case{"looping, its sample unloaded", 1, 4400, 0, true},
                          Case{"looping on a preallocated slot, its sample unloaded", 1, 4400, 1, true},
                          Case{"looping, its device a lap ahead at the first look", 1, 4400, 0, false, 40}}) {
        SCOPED_TRACE(c.m_szName);
        SampleShape shape;
        shape.m_ulLoops = c.m_ulLoops;
        shape.m_ulSlots = c.m_ulSlots;
        const std::vector<s16> sine = Sine(441.0, c.m_ulFrames);
        const u32 ulSample = Sample(sine, shape);
        const _SoundParam stParams = Flat();
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
        ASSERT_GT(hVoice, 0);
        DSBufferEx* pBuffer = c.m_ulLoops ? Voice(hVoice).m_pSlot->m_pLoop : Voice(hVoice).m_pSlot->m_pAttack;
        m_pRenderer->Update();
        std::vector<s16> out = Render(kRate / 10 + 37);  // mid-wave
        const s32 lOwn = LargestStep(out, 0, out.size() / 2);
        ASSERT_GT(lOwn, 100);
        RD_fn_vReleaseVoice(hVoice);
        EXPECT_EQ(RD_fn_pstGetVoice(hVoice), nullptr);  // the handle is gone at once
        if (c.m_bUnload) {
            _tdstBlockResourceMem* pRes = m_Blocks.GetResource(ulSample);
            pRes->m_ulLoaded = 1;
            // Its slot array goes with it: one of the sound engine's own, as a
            // loaded sample's is, not the fixture's.
            if (c.m_ulSlots) {
                const u32 ulCell = SND_fn_ulResourceWord(pRes, SND_C_ulSampleSlotsOffset);
                const u32 ulBytes = c.m_ulSlots * static_cast<u32>(sizeof(RD_st_VoiceSlot*));
                void* pOwn = SND_fn_pAlloc(ulBytes, alignof(RD_st_VoiceSlot*));
                ASSERT_NE(pOwn, nullptr);
                std::memcpy(pOwn, Trov::CellToPointer<RD_st_VoiceSlot*>(ulCell), ulBytes);
                m_Blocks.SetResourceWord(ulSample, SND_C_ulSampleSlotsOffset, Trov::PointerToCell(pOwn));
                std::erase_if(m_Slots, [&](const auto& slots) { return slots.first == ulCell; });
            }
            RD_fn_vUnloadResource(pRes, 0);
        }
        if (c.m_ulLapAndFrames) {
            const std::vector<s16> piece = Render(c.m_ulFrames + c.m_ulLapAndFrames);
            out.insert(out.end(), piece.begin(), piece.end());
            RD_fn_vSwitchToLoop();
        }
        for (u32 ulStep = 0; ulStep < 10 && !c.m_ulLapAndFrames; ++ulStep) {
            const std::vector<s16> piece = Render(441);
            out.insert(out.end(), piece.begin(), piece.end());
            RD_fn_vSwitchToLoop();
        }
        EXPECT_LE(LargestStep(out, 0, out.size() / 2), lOwn);
        EXPECT_EQ(out[out.size() - 2], 0);  // silent once the fade was heard
        // The slot went with its fade's end.
        if (c.m_bUnload)
            continue;
        EXPECT_FALSE(pBuffer->IsPlaying());
        // The slot holds the sound's own bytes again for its next voice.
        void* pBytes = nullptr;
        DWORD ulBytes = 0;
        ASSERT_EQ(pBuffer->GetBuffer()->Lock(0, 0, &pBytes, &ulBytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        ASSERT_EQ(ulBytes, sine.size() * 2);
        EXPECT_EQ(std::memcmp(pBytes, sine.data(), ulBytes), 0);
        pBuffer->GetBuffer()->Unlock(pBytes, 0, nullptr, 0);
    }
}

TEST_F(RD_Voices, TheSwitchFromAttackToLoopGoesOnWithoutAQuietRunOrAStepLargerThanTheSinesOwn)
{
    // One sine through the attack and on through the loop, whole waves in
    // each, so the data has no seam: played at the device's rate and at rates
    // the device resamples from, flat and placed in front of the listener;
    // loops shorter than a mixer step leave the attack buffer a run-on of one
    // short lap.
    struct Case {
        const char* m_szName;
        u32 m_ulFrequency;
        bool m_bPlaced;
        u32 m_ulLoopFrames;
    };
    for (const Case& c : {Case{"placed, 22050 Hz", 22050, true, 16000}, Case{"placed, 32000 Hz", 32000, true, 16000},
                          Case{"flat, 22050 Hz", 22050, false, 16000},
                          Case{"placed, pass-through", kRate, true, 16000},
                          Case{"flat, pass-through", kRate, false, 16000},
                          Case{"placed, loop of 100 frames", kRate, true, 100},
                          Case{"placed, loop of 200 frames", kRate, true, 200},
                          Case{"placed, loop of 400 frames", kRate, true, 400},
                          Case{"placed, 22050 Hz, loop of 100 frames", 22050, true, 100}}) {
        SCOPED_TRACE(c.m_szName);
        SampleShape shape;
        shape.m_ulLoops = 1;
        shape.m_ulAttackBytes = 2 * 4000;
        shape.m_ulMode = SND_C_ulSampleMode2D;
        const u32 ulSample = Sample(Sine(441.0, 4000 + c.m_ulLoopFrames), shape);
        m_Blocks.SetResourceWord(ulSample, SND_C_ulSampleFrequencyOffset, c.m_ulFrequency);
        m_Blocks.SetResourceWord(ulSample, SND_C_ulSampleBytesPerSecondOffset, c.m_ulFrequency * 2);
        const _SoundParam stParams = c.m_bPlaced ? Placed({1.0f, 0.0f, 0.0f}) : Flat();
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
        ASSERT_GT(hVoice, 0);
        m_pRenderer->Update();
        std::vector<s16> out;
        // Mixer steps of uneven lengths, so the switch comes mid-wave.
        for (u32 ulStep = 0; ulStep < 60 && !Voice(hVoice).m_ulLoopPhase; ++ulStep) {
            const std::vector<s16> piece = Render(441 + ulStep % 7);
            out.insert(out.end(), piece.begin(), piece.end());
            RD_fn_vSwitchToLoop();
        }
        ASSERT_EQ(Voice(hVoice).m_ulLoopPhase, 1u);
        EXPECT_EQ(Voice(hVoice).m_ulState, RD_C_ulVoicePlaying);
        const size_t ulSwitch = out.size() / 2;
        const std::vector<s16> after = Render(kRate / 5);
        out.insert(out.end(), after.begin(), after.end());
        const size_t ulEnd = out.size() / 2;
        // The sine's own largest step, where the loop has long been playing.
        const s32 lOwn = DSoundTest::stMeasureStretch(out, ulEnd - kRate / 20, ulEnd, 0).m_lLargestStep;
        ASSERT_GT(lOwn, 50);
        // From 50 ms before the switch, well after the voice's start, to the end.
        const DSoundTest::StepsAndQuiet stSwitch =
            DSoundTest::stMeasureStretch(out, ulSwitch - kRate / 20, ulEnd, lOwn);
        // One for the rounding of the mix to 16 bits, half a unit on each frame.
        EXPECT_LE(stSwitch.m_lLargestStep, lOwn + 1) << "the sine's own step " << lOwn;
        EXPECT_LE(stSwitch.m_ulLongestQuiet, 1u);
        RD_fn_vReleaseVoice(hVoice);
        RD_fn_vDestroyVoices();
    }
}

// A mixer step that comes late, when the attack buffer (the attack and its
// run-on into the loop) has been mixed to its end and past it: what is heard
// falls into the gap and rises out of it with no step larger than the sine's
// own, whether the loop is long (a run-on of a fifth of a second) or shorter
// than a mixer step (a run-on of one lap). The run-on ends mid-wave in both.
TEST_F(RD_Voices, ALoopComingAfterTheAttackBufferRanDryFallsAndRisesWithoutAStep)
{
    struct Case {
        const char* m_szName;
        f64 m_dHz;
        u32 m_ulLoopFrames;  // whole waves: the loop's laps have no seam
        bool m_bPlaced;
        u32 m_ulLateFrames;  // mixed past the attack buffer's end before the step
    };
    for (const Case& c : {Case{"flat, long loop, the step 5 ms late", 441.0, 16000, false, 220},
                          Case{"flat, long loop, the step 100 ms late", 441.0, 16000, false, 4410},
                          Case{"placed, loop of 150 frames, the step 5 ms late", 294.0, 150, true, 220},
                          Case{"placed, loop of 150 frames, the step 100 ms late", 294.0, 150, true, 4410}}) {
        SCOPED_TRACE(c.m_szName);
        constexpr u32 kAttackFrames = 4000;
        SampleShape shape;
        shape.m_ulLoops = 1;
        shape.m_ulAttackBytes = 2 * kAttackFrames;
        shape.m_ulMode = SND_C_ulSampleMode2D;
        const u32 ulSample = Sample(Sine(c.m_dHz, kAttackFrames + c.m_ulLoopFrames), shape);
        const _SoundParam stParams = c.m_bPlaced ? Placed({1.0f, 0.0f, 0.0f}) : Flat();
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
        ASSERT_GT(hVoice, 0);
        m_pRenderer->Update();
        // The attack buffer's frames: the attack and a fifth of a second of
        // the loop, or the whole loop when it is shorter.
        const size_t ulAttackEnd = kAttackFrames + std::min<u32>(c.m_ulLoopFrames, kRate / 5);
        std::vector<s16> out = Render(static_cast<u32>(ulAttackEnd + c.m_ulLateFrames));
        for (u32 ulStep = 0; ulStep < 20; ++ulStep) {
            RD_fn_vSwitchToLoop();
            const std::vector<s16> piece = Render(441);
            out.insert(out.end(), piece.begin(), piece.end());
        }
        ASSERT_EQ(Voice(hVoice).m_ulLoopPhase, 1u);
        ASSERT_EQ(Voice(hVoice).m_ulState, RD_C_ulVoicePlaying);
        const size_t ulEnd = out.size() / 2;
        const s32 lOwn = DSoundTest::stMeasureStretch(out, ulEnd - kRate / 20, ulEnd, 0).m_lLargestStep;
        ASSERT_GT(lOwn, 50);
        // From 50 ms before the attack buffer's end, over the gap, to the end.
        EXPECT_LE(DSoundTest::stMeasureStretch(out, ulAttackEnd - kRate / 20, ulEnd, lOwn).m_lLargestStep, lOwn + 1)
            << "the sine's own step " << lOwn;
        RD_fn_vReleaseVoice(hVoice);
        RD_fn_vDestroyVoices();
    }
}

// Three one-shot parts of one sine, each 52.3 ms, asked for at once under one
// follow key and serials one after another: each goes on from the last
// frame of the one before, the serials running past their type's maximum
// mid-chain too. A part of another format (rate, channels) cannot follow:
// it starts once the part before it has ended, which falls into the
// silence after it, and rises from that silence: a hole faded on both
// edges, never a step larger than the sine's own. Each part is heard once.
TEST_F(RD_Voices, AChainOfPartsUnderOneKeyGoesOnFromEachLastFrame)
{
    struct Row {
        const char* m_szName;
        u32 m_ulFirstSerial;
        u32 m_ulMiddleRate;
        u32 m_ulMiddleChannels;
        bool m_bSeamless;
    };
    for (const Row& row : {Row{"serials from 1", 1, kRate, 1, true},
                           Row{"serials past their maximum", 0xFFFFFFFEu, kRate, 1, true},
                           Row{"the middle part at half the rate", 1, kRate / 2, 1, false},
                           Row{"the middle part in stereo", 0xFFFFFFFFu, kRate, 2, false}}) {
        SCOPED_TRACE(row.m_szName);
        constexpr f64 kHz = 441.0 * 1.1;  // no whole waves in a part: each seam falls mid-wave
        constexpr f64 kPart = 0.0523;  // no whole number of the renderer's updates either
        constexpr s16 kAmplitude = 8000;
        const int key = 0;
        std::vector<s32> voices;
        for (u32 i = 0; i < 3; ++i) {
            SampleShape shape;
            shape.m_ulMode = SND_C_ulSampleMode2D;
            shape.m_ulRate = i == 1 ? row.m_ulMiddleRate : kRate;
            shape.m_ulChannels = i == 1 ? row.m_ulMiddleChannels : 1;
            const u32 ulFrames = static_cast<u32>(kPart * shape.m_ulRate);
            std::vector<s16> frames;
            for (u32 f = 0; f < ulFrames; ++f)
                frames.insert(frames.end(), shape.m_ulChannels,
                              static_cast<s16>(kAmplitude * std::sin(2.0 * kPi * kHz * (i * kPart + f / f64(shape.m_ulRate)))));
            const u32 ulSample = Sample(frames, shape);
            const _SoundParam stParams = Flat();
            SND_fn_vSetFollowTag({&key, row.m_ulFirstSerial + i});
            voices.push_back(RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0));
            SND_fn_vSetFollowTag({});
            ASSERT_GT(voices.back(), 0);
        }
        // The renderer's update every 10 ms, as the game's frame.
        std::vector<s16> out;
        for (u32 ulStep = 0; ulStep < 25; ++ulStep) {
            m_pRenderer->Update();
            const std::vector<s16> piece = Render(kRate / 100);
            out.insert(out.end(), piece.begin(), piece.end());
        }
        size_t first = 0, last = 0;
        for (size_t f = out.size() / 2; f-- > 0;)
            if (out[2 * f] || out[2 * f + 1]) {
                first = f;
                last = last ? last : f;
            }
        const s32 lOwn = DSoundTest::stMeasureStretch(out, first + kRate / 100, first + kRate / 50, 0).m_lLargestStep;
        ASSERT_GT(lOwn, 100);
        // The last part falls into the silence after it over 10 ms.
        constexpr size_t kFall = kRate / 100;
        const size_t ulChain = static_cast<size_t>(3 * kPart * kRate);
        EXPECT_LE(DSoundTest::stMeasureStretch(out, first, last + 2, lOwn).m_lLargestStep, lOwn + 1)
            << "the sine's own step " << lOwn;
        if (row.m_bSeamless) {
            EXPECT_LE(DSoundTest::stMeasureStretch(out, first + 1, first + ulChain, lOwn).m_ulLongestQuiet, 1u)
                << "frames of silence at a seam";
            EXPECT_GE(last, first + ulChain) << "the last frame heard";
            EXPECT_LE(last, first + ulChain + kFall) << "the last frame heard";
        } else {
            // No more than a hole of a few of the renderer's updates (each
            // 10 ms) and the fades around it.
            EXPECT_GE(last, first + ulChain) << "the last frame heard";
            EXPECT_LE(last, first + ulChain + kFall + kRate / 20) << "the last frame heard";
        }
        for (const s32 hVoice : voices)
            RD_fn_vReleaseVoice(hVoice);
        RD_fn_vDestroyVoices();
        RD_fn_vForgetFollowKey(&key);
    }
}

// Three parts of one sine under one key, of which the middle one's voice is
// gone before it sounds: its start failed (no voice made under its
// serial), or it was ended while it waited. The last part does not sound at
// once over the first: it follows the first one's last frame instead, the
// two heard as one sine with no silence and no step larger than its own.
TEST_F(RD_Voices, APartWhoseLeaderWentFollowsTheLastPartKept)
{
    struct Row {
        const char* m_szName;
        bool m_bMiddleMade;
    };
    for (const Row& row : {Row{"the middle part's start failed", false},
                           Row{"the middle part ended while it waited", true}}) {
        SCOPED_TRACE(row.m_szName);
        constexpr f64 kHz = 441.0 * 1.1;  // no whole waves in a part: the seam falls mid-wave
        constexpr f64 kPart = 0.0523;
        constexpr s16 kAmplitude = 8000;
        const int key = 0;
        const u32 ulFrames = static_cast<u32>(kPart * kRate);
        std::vector<s32> voices;
        s32 hMiddle = -1;
        for (u32 i = 0; i < 3; ++i) {
            if (i == 1 && !row.m_bMiddleMade)
                continue;
            // The last part goes on from where the first one ends.
            const u32 ulPhase = i == 2 ? 1 : i;
            std::vector<s16> frames(ulFrames);
            for (u32 f = 0; f < ulFrames; ++f)
                frames[f] =
                    static_cast<s16>(kAmplitude * std::sin(2.0 * kPi * kHz * (ulPhase * kPart + f / f64(kRate))));
            SampleShape shape;
            shape.m_ulMode = SND_C_ulSampleMode2D;
            const u32 ulSample = Sample(frames, shape);
            const _SoundParam stParams = Flat();
            SND_fn_vSetFollowTag({&key, 1 + i});
            const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
            SND_fn_vSetFollowTag({});
            ASSERT_GT(hVoice, 0);
            if (i == 1)
                hMiddle = hVoice;
            else
                voices.push_back(hVoice);
        }
        if (hMiddle > 0)
            RD_fn_vReleaseVoice(hMiddle);
        std::vector<s16> out;
        for (u32 ulStep = 0; ulStep < 20; ++ulStep) {
            m_pRenderer->Update();
            const std::vector<s16> piece = Render(kRate / 100);
            out.insert(out.end(), piece.begin(), piece.end());
        }
        size_t first = 0, last = 0;
        for (size_t f = out.size() / 2; f-- > 0;)
            if (out[2 * f] || out[2 * f + 1]) {
                first = f;
                last = last ? last : f;
            }
        const s32 lOwn = DSoundTest::stMeasureStretch(out, first + kRate / 100, first + kRate / 50, 0).m_lLargestStep;
        ASSERT_GT(lOwn, 100);
        const size_t ulBoth = 2 * static_cast<size_t>(ulFrames);
        EXPECT_LE(DSoundTest::stMeasureStretch(out, first, last + 2, lOwn).m_lLargestStep, lOwn + 1)
            << "the sine's own step " << lOwn;
        EXPECT_LE(DSoundTest::stMeasureStretch(out, first + 1, first + ulBoth, lOwn).m_ulLongestQuiet, 1u)
            << "frames of silence at the seam";
        // Both heard whole, one after the other, the last falling over 10 ms.
        EXPECT_GE(last, first + ulBoth) << "the last frame heard";
        EXPECT_LE(last, first + ulBoth + kRate / 100) << "the last frame heard";
        for (const s32 hVoice : voices)
            RD_fn_vReleaseVoice(hVoice);
        RD_fn_vDestroyVoices();
        RD_fn_vForgetFollowKey(&key);
    }
}

// The first part heard to its end and gone, the middle one's voice never
// made, and the last part asked for after: it comes after a hole behind the
// last part kept, so it rises into it from silence instead of starting
// mid-wave (its sine goes on from where the first one's ended).
TEST_F(RD_Voices, APartAfterAHoleBehindTheLastPartKeptRisesFromIt)
{
    constexpr f64 kHz = 441.0 * 1.1;
    constexpr f64 kPart = 0.0523;
    const int key = 0;
    const u32 ulFrames = static_cast<u32>(kPart * kRate);
    const auto Part = [&](u32 ulPhase) {
        std::vector<s16> frames(ulFrames);
        for (u32 f = 0; f < ulFrames; ++f)
            frames[f] = static_cast<s16>(8000 * std::sin(2.0 * kPi * kHz * (ulPhase * kPart + f / f64(kRate))));
        SampleShape shape;
        shape.m_ulMode = SND_C_ulSampleMode2D;
        return static_cast<s32>(Sample(frames, shape));
    };
    const _SoundParam stParams = Flat();
    SND_fn_vSetFollowTag({&key, 1});
    const s32 hFirst = RD_fn_hStartVoice(Part(0), &stParams, 0);
    SND_fn_vSetFollowTag({});
    ASSERT_GT(hFirst, 0);
    m_pRenderer->Update();
    Render(kRate / 10);
    ASSERT_EQ(RD_fn_bIsVoiceAlive(hFirst), 0) << "the first part played to its end";
    // The hole's silence, then the last part.
    std::vector<s16> out = Render(kRate / 100);
    SND_fn_vSetFollowTag({&key, 3});
    const s32 hLast = RD_fn_hStartVoice(Part(1), &stParams, 0);
    SND_fn_vSetFollowTag({});
    ASSERT_GT(hLast, 0);
    for (u32 ulStep = 0; ulStep < 10; ++ulStep) {
        m_pRenderer->Update();
        const std::vector<s16> piece = Render(kRate / 100);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    size_t first = out.size() / 2;
    for (size_t f = 0; f < out.size() / 2; ++f)
        if (out[2 * f] || out[2 * f + 1]) {
            first = f;
            break;
        }
    ASSERT_LT(first + kRate / 50, out.size() / 2) << "the last part is heard";
    const s32 lOwn = DSoundTest::stMeasureStretch(out, first + kRate / 50, first + kRate / 25, 0).m_lLargestStep;
    ASSERT_GT(lOwn, 100);
    EXPECT_LE(DSoundTest::stMeasureStretch(out, 0, first + kRate / 25, lOwn).m_lLargestStep, lOwn + 1)
        << "the sine's own step " << lOwn;
    RD_fn_vReleaseVoice(hLast);
    RD_fn_vDestroyVoices();
    RD_fn_vForgetFollowKey(&key);
}

// A keyed voice the device took on and that still sounds when its owners
// are all dropped at once (the renderer destroyed, the sequences reset as
// the sound engine starts again): nothing of it is kept, so an owner made
// later at the same address starts with no part counted as heard, and its
// first part does not rise as if after a hole.
TEST_F(RD_Voices, AKeysRecordGoesWhenItsOwnersAreAllDropped)
{
    struct Row {
        const char* m_szName;
        void (*m_pfnDrop)();
    };
    for (const Row& row : {Row{"the renderer's voices destroyed", &RD_fn_vDestroyVoices},
                           Row{"the sequences reset", &SND_fn_vResetSequenceVoices}}) {
        SCOPED_TRACE(row.m_szName);
        const int key = 0;
        const _SoundParam stParams = Flat();
        // The renderer goes with the voice still sounding; the sequences
        // are reset once it played to its end and went (noted as it went:
        // the device took it on).
        const bool bToItsEnd = row.m_pfnDrop != &RD_fn_vDestroyVoices;
        SND_fn_vSetFollowTag({&key, 7});
        const s32 hVoice = RD_fn_hStartVoice(
            static_cast<s32>(Sample(Sine(441.0, bToItsEnd ? kRate / 20 : kRate), {})), &stParams, 0);
        SND_fn_vSetFollowTag({});
        ASSERT_GT(hVoice, 0);
        m_pRenderer->Update();
        Render(kRate / 10);
        if (bToItsEnd) {
            ASSERT_EQ(RD_fn_bIsVoiceAlive(hVoice), 0);
            ASSERT_TRUE(RD_fn_bFollowReached(&key, 7));
        }
        row.m_pfnDrop();
        EXPECT_FALSE(RD_fn_bFollowReached(&key, 7));
        EXPECT_FALSE(RD_fn_bFollowReached(&key, 1));
        RD_fn_vForgetFollowKey(&key);
    }
}

// The same voices on the headless device, the one the game mixes on by the
// wall clock, with the mixer's step to the loop coming on a clock of its own
// (the test's, as the mixer thread's in the game): where the step falls
// among the device's mixes decides which way the loop goes on: handed over
// before the attack buffer's end, handed the attack's output in the silence
// its end rings out, or started afresh once that output was given back.
class RD_VoicesOnTheClock : public RD_Voices {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        m_Folder = ::testing::TempDir() + "kova-loop-late-XXXXXX";
        ASSERT_NE(::mkdtemp(m_Folder.data()), nullptr);
    }
    void TearDown() override
    {
        if (m_pClock)
            m_pClock->Release();
        RD_Voices::TearDown();
        ::unsetenv("KOVA_SOUND_WAV");
        // Kept, and named, when the test failed.
        for (const std::string& wav : m_Wavs)
            if (::testing::Test::HasFailure())
                std::fprintf(stderr, "the recording is kept: %s\n", wav.c_str());
            else
                std::remove(wav.c_str());
        if (!::testing::Test::HasFailure())
            std::remove(m_Folder.c_str());
    }
    // The headless device, recording to a file of its own.
    void Open()
    {
        m_Wavs.push_back(m_Folder + "/sound" + std::to_string(m_Wavs.size()) + ".wav");
        ::setenv("KOVA_SOUND_WAV", m_Wavs.back().c_str(), 1);
        DS_st_Machine stMachine;
        stMachine.m_eKind = DS_te_DeviceKind::Headless;
        ASSERT_EQ(Start(stMachine), 0);
        SND_st_MicrophoneData stListener = {};
        stListener.m_stFront = {1.0f, 0.0f, 0.0f};
        stListener.m_stSide = {0.0f, 1.0f, 0.0f};
        m_pRenderer->ActivateListener(&stListener);
        // A second of silence played looping: its cursor moves as the
        // device mixes.
        WAVEFORMATEX stFormat = {WAVE_FORMAT_PCM, 1, kRate, 2 * kRate, 2, 16, 0};
        DSBUFFERDESC stDesc = {};
        stDesc.dwSize = sizeof stDesc;
        stDesc.dwFlags = DSBCAPS_GETCURRENTPOSITION2;
        stDesc.dwBufferBytes = 2 * kRate;
        stDesc.lpwfxFormat = &stFormat;
        ASSERT_EQ(RDSound3D::GetDSObject()->CreateSoundBuffer(&stDesc, &m_pClock, nullptr), DS_OK);
        rd_test::Fill(m_pClock, std::vector<s16>(kRate));
        ASSERT_EQ(m_pClock->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    // Waits until the device has mixed ulMilliseconds more. A busy machine
    // holds its clock thread back and it then mixes all that is due at
    // once, everything that happened meanwhile starting together: a gap
    // waited for by the wall clock alone may not be heard at all.
    void WaitMixed(u32 ulMilliseconds)
    {
        DWORD ulFrom = 0;
        ASSERT_EQ(m_pClock->GetCurrentPosition(&ulFrom, nullptr), DS_OK);
        for (DWORD ulAt = ulFrom; (ulAt + 2 * kRate - ulFrom) % (2 * kRate) < 2 * kRate / 1000 * ulMilliseconds;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(m_pClock->GetCurrentPosition(&ulAt, nullptr), DS_OK);
        }
    }
    // The device's recording, once the renderer (and the device) is gone.
    std::vector<s16> Recording()
    {
        if (m_pClock)
            m_pClock->Release();
        m_pClock = nullptr;
        RD_fn_vDestroyVoices();
        RDSound3D::Destroy(&m_pRenderer);
        std::vector<s16> frames;
        std::FILE* pFile = std::fopen(m_Wavs.back().c_str(), "rb");
        if (!pFile)
            return frames;
        std::vector<u8> bytes;
        u8 aucChunk[4096];
        for (size_t n; (n = std::fread(aucChunk, 1, sizeof aucChunk, pFile)) > 0;)
            bytes.insert(bytes.end(), aucChunk, aucChunk + n);
        std::fclose(pFile);
        for (size_t i = 44; i + 4 <= bytes.size(); i += 4) {
            frames.push_back(static_cast<s16>(bytes[i] | bytes[i + 1] << 8));
            frames.push_back(static_cast<s16>(bytes[i + 2] | bytes[i + 3] << 8));
        }
        return frames;
    }

    std::string m_Folder;
    std::vector<std::string> m_Wavs;
    IDirectSoundBuffer* m_pClock = nullptr;
};

// Each run waits until the attack buffer's play cursor is within 10 ms (one
// wake of the device's clock thread, two 5 ms slices) of its end, then d
// more before the first step, d going from 0 to 30 ms by half a millisecond
// (22 frames, a tenth of a slice): 61 runs put the step at each of 20 places
// in a wake three times over, from 10 ms before the attack buffer's end to
// 20 ms after it, which passes its 10 ms of ringing silence and the return
// of its output. Later steps come every 10 ms until the loop plays, as the
// mixer thread's; the loop is heard 40 ms, then released, and 50 ms of
// the device's mixing part the runs. Each of the three ways on is taken in
// each row. The attack's data rises over its first 10 ms, so that nothing
// but the ends and starts under test can step: the whole recording of a
// row, every run and the release's fade after it, holds no step larger
// than the sine's own.
TEST_F(RD_VoicesOnTheClock, ALoopComingAtAnyPlaceAmongTheMixesGoesOnWithoutAStep)
{
    constexpr u32 kAttackFrames = 2000;
    constexpr u32 kLoopFrames = 150;  // one wave of 294 Hz: the laps have no seam
    constexpr u32 kRuns = 61;
    std::vector<s16> sine = Sine(294.0, kAttackFrames + kLoopFrames);
    for (u32 f = 0; f < kRate / 100; ++f)
        sine[f] = static_cast<s16>(sine[f] * static_cast<s32>(f) / static_cast<s32>(kRate / 100));
    for (const bool bPlaced : {false, true}) {
        SCOPED_TRACE(bPlaced ? "placed" : "flat");
        ASSERT_NO_FATAL_FAILURE(Open());
        SampleShape shape;
        shape.m_ulLoops = 1;
        shape.m_ulAttackBytes = 2 * kAttackFrames;
        shape.m_ulMode = SND_C_ulSampleMode2D;
        const u32 ulSample = Sample(sine, shape);
        const _SoundParam stParams = bPlaced ? Placed({1.0f, 0.0f, 0.0f}) : Flat();
        // The attack buffer holds the attack and the whole (short) loop.
        constexpr DWORD ulAttackBufferBytes = 2 * (kAttackFrames + kLoopFrames);
        constexpr DWORD ulWake = 2 * kRate / 100;
        // Handed over while the attack sounds, in its end's silence, or
        // started afresh after it.
        u32 aulWays[3] = {};
        for (u32 i = 0; i < kRuns; ++i) {
            const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
            ASSERT_GT(hVoice, 0);
            m_pRenderer->Update();
            DSBufferEx* pAttack = Voice(hVoice).m_pSlot->m_pAttack;
            ASSERT_NE(pAttack, nullptr);
            for (u32 wait = 0; wait < 2000 && pAttack->IsPlaying() && PlayCursor(pAttack) + ulWake < ulAttackBufferBytes;
                 ++wait)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            std::this_thread::sleep_for(std::chrono::microseconds(500 * i));
            bool bSounding = false;
            for (u32 ulStep = 0; ulStep < 20 && !Voice(hVoice).m_ulLoopPhase; ++ulStep) {
                if (ulStep)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                bSounding = pAttack->IsPlaying() != 0;
                RD_fn_vSwitchToLoop();
            }
            ASSERT_EQ(Voice(hVoice).m_ulLoopPhase, 1u) << "run " << i;
            ASSERT_EQ(Voice(hVoice).m_ulState, RD_C_ulVoicePlaying) << "run " << i;
            ++aulWays[!Voice(hVoice).m_ulHandedOver ? 2 : bSounding ? 0 : 1];
            ASSERT_NO_FATAL_FAILURE(WaitMixed(40));
            RD_fn_vReleaseVoice(hVoice);
            ASSERT_NO_FATAL_FAILURE(WaitMixed(50));
        }
        EXPECT_GT(aulWays[0], 0u) << "handed over before the attack's end";
        EXPECT_GT(aulWays[1], 0u) << "handed over in its silence";
        EXPECT_GT(aulWays[2], 0u) << "started afresh";
        // The sine's own largest step, over the first attack and its rise.
        ASSERT_NO_FATAL_FAILURE(ExpectNoStepAboveItsOwn(Recording(), 0, kAttackFrames - kRate / 100));
    }
}

// The same voices on the scripted device, whose cursors move only when the
// test says: there a writer held up while the device takes on is made at
// will.
class RD_VoicesOnAScript : public RD_Voices {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    }
};

// A stop written while the device keeps taking, more every time than the
// writer kept ahead of it, as a writer held up again and again on a busy
// machine: each Lock of the voice's buffer lets the device's write cursor
// on to 200, 700, 2000, 6000 and 18000 bytes, then it stands. The fade is
// written again further on each time and is let through at last: the
// buffer plays on, and what the device goes on with from its write cursor
// (the buffer's bytes as the last Unlock left them, to a one-shot's end, or
// round a loop to 10 ms past its fade, where the fade's end stops it) is the
// voice's own wave falling without a step larger than its own into silence. A long one-shot and a loop fade ahead of the device;
// a short one-shot whose fade is pushed past its end keeps its own end; a
// short loop, whose device took more than half its ring at one try, has its
// fade placed again from where the device got to.
TEST_F(RD_VoicesOnAScript, AStopWrittenAheadOfADeviceThatKeepsTakingFadesWhereverItIsLetThrough)
{
    struct Case {
        const char* m_szName;
        u32 m_ulFrames;
        bool m_bLoop;
        bool m_bFadeWritten;  // else the one-shot's own end
    };
    const Case aCases[] = {
        {"a long one-shot", kRate * 2, false, true},
        {"a short one-shot", kRate / 4, false, false},
        {"a loop", kRate, true, true},
        {"a short loop", 110 * 100, true, true},
    };
    const DWORD aulScript[] = {0, 200, 0, 700, 0, 2000, 0, 6000, 0, 18000};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        // A whole number of waves for the loops (no seam), the one-shots
        // rising over their first 10 ms and falling over their last: only
        // the stop can step.
        std::vector<s16> wave = Sine(441.0, c.m_ulFrames);
        if (!c.m_bLoop)
            for (u32 f = 0; f < kRate / 100; ++f) {
                wave[f] = static_cast<s16>(wave[f] * s32(f) / s32(kRate / 100));
                wave[c.m_ulFrames - 1 - f] = static_cast<s16>(wave[c.m_ulFrames - 1 - f] * s32(f) / s32(kRate / 100));
            }
        SampleShape shape;
        shape.m_ulLoops = c.m_bLoop ? 1 : 0;
        shape.m_ulMode = SND_C_ulSampleMode2D;
        const u32 ulSample = Sample(wave, shape);
        const _SoundParam stParams = Flat();
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
        ASSERT_GT(hVoice, 0);
        m_pRenderer->Update();
        ASSERT_EQ(Voice(hVoice).m_ulState, RD_C_ulVoicePlaying);
        DSBufferEx* pBuffer = c.m_bLoop ? Voice(hVoice).m_pSlot->m_pLoop : Voice(hVoice).m_pSlot->m_pAttack;
        ASSERT_NE(pBuffer, nullptr);
        IDirectSoundBuffer8* pDS = pBuffer->GetBuffer();
        ASSERT_TRUE(DS_fn_bScriptCursors(pDS, aulScript, 5));
        DS_fn_astTakeCopies(pDS);
        ASSERT_TRUE(DS_fn_bStepScriptAtLocks(pDS, TRUE));
        RD_fn_vReleaseVoice(hVoice);
        ASSERT_TRUE(DS_fn_bStepScriptAtLocks(pDS, FALSE));
        EXPECT_FALSE(DS_fn_bStepScript(pDS)) << "the device took on at every Lock";

        if (!pBuffer->IsPlaying()) {
            ADD_FAILURE() << "cut at once";
            RD_fn_vDestroyVoices();
            continue;
        }
        DWORD ulPlay = 0, ulWrite = 0;
        ASSERT_EQ(pDS->GetCurrentPosition(&ulPlay, &ulWrite), DS_OK);
        EXPECT_EQ(ulWrite, 18000u % (2 * c.m_ulFrames));
        const std::vector<DS_st_Copy> copies = DS_fn_astTakeCopies(pDS);
        ASSERT_FALSE(copies.empty());
        const DS_st_Copy& rLast = copies.back();
        ASSERT_EQ(rLast.m_ulOffset, 0u);
        ASSERT_EQ(rLast.m_aucBytes.size(), 2u * c.m_ulFrames) << "the whole ring";
        std::vector<s16> ring(c.m_ulFrames);
        std::memcpy(ring.data(), rLast.m_aucBytes.data(), rLast.m_aucBytes.size());
        // What the device goes on with, from its write cursor.
        const u32 ulFrom = ulWrite / 2;
        const auto own = [&](size_t f) { return wave[(ulFrom + f) % c.m_ulFrames]; };
        std::vector<s16> heard;
        for (u32 f = ulFrom; f < (c.m_bLoop ? ulFrom + c.m_ulFrames : c.m_ulFrames); ++f)
            heard.push_back(ring[f % c.m_ulFrames]);
        ASSERT_GT(heard.size(), kRate / 100);
        // Where the bytes first differ from the voice's own: the fade.
        size_t ulFade = 0;
        while (ulFade < heard.size() && heard[ulFade] == own(ulFade))
            ++ulFade;
        if (c.m_bLoop)
            heard.resize(std::min(heard.size(), ulFade + 2 * kRate / 100));
        s32 lOwn = 0, lStep = 0, lLoudest = 0;
        for (size_t f = 1; f < wave.size(); ++f)
            lOwn = std::max(lOwn, std::abs(wave[f] - wave[f - 1]));
        for (size_t f = 1; f < heard.size(); ++f)
            lStep = std::max(lStep, std::abs(heard[f] - heard[f - 1]));
        for (size_t f = 0; f < kRate / 100; ++f)
            lLoudest = std::max(lLoudest, std::abs(s32(heard[f])));
        EXPECT_LE(lStep, lOwn + 1) << "the sine's own step " << lOwn;
        EXPECT_GT(lLoudest, 7000) << "the voice's own wave where the device is";
        EXPECT_EQ(heard.back(), 0) << "heard to the end";
        if (c.m_bFadeWritten) {
            ASSERT_LT(ulFade, heard.size()) << "no fade written";
            EXPECT_GT(ulFade, 0u) << "the fade starts where the device is";
            for (size_t f = ulFade + kRate / 100; f < heard.size(); ++f)
                ASSERT_EQ(heard[f], 0) << "heard " << f << " frames on, after the fade";
        } else {
            EXPECT_EQ(ulFade, heard.size()) << "its own bytes to its end";
        }
        RD_fn_vDestroyVoices();
    }
}

// A device that takes on after the writer's last look at it and before its
// Unlock lands: the bytes it took there are the voice's own, at full level,
// and it goes on from past the place the fade was chosen for. Handed over as
// they were, the fade would be heard from its middle (or its silence after
// it), a step. The Unlock sees where the device got to: the fade is written
// again further on, and what is heard across the device's write cursor is
// the wave going on into its fall without a step larger than its own.
TEST_F(RD_VoicesOnAScript, AStopWhoseDeviceTakesOnAtTheUnlockIsHeardFallingWithoutAStep)
{
    struct Case {
        const char* m_szName;
        bool m_bLoop;
        DWORD m_ulTaken;  // bytes the device takes at the first Unlock
    };
    const Case aCases[] = {
        {"a one-shot, into the fade's middle", false, 450},
        {"a one-shot, past the fade", false, 1250},
        {"a loop, into the fade's middle", true, 450},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        const u32 ulFrames = kRate;
        const std::vector<s16> wave = Sine(441.0, ulFrames);
        SampleShape shape;
        shape.m_ulLoops = c.m_bLoop ? 1 : 0;
        shape.m_ulMode = SND_C_ulSampleMode2D;
        const u32 ulSample = Sample(wave, shape);
        const _SoundParam stParams = Flat();
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
        ASSERT_GT(hVoice, 0);
        m_pRenderer->Update();
        ASSERT_EQ(Voice(hVoice).m_ulState, RD_C_ulVoicePlaying);
        DSBufferEx* pBuffer = c.m_bLoop ? Voice(hVoice).m_pSlot->m_pLoop : Voice(hVoice).m_pSlot->m_pAttack;
        ASSERT_NE(pBuffer, nullptr);
        IDirectSoundBuffer8* pDS = pBuffer->GetBuffer();
        const DWORD aulScript[] = {0, c.m_ulTaken};
        ASSERT_TRUE(DS_fn_bScriptCursors(pDS, aulScript, 1));
        DS_fn_astTakeCopies(pDS);
        ASSERT_TRUE(DS_fn_bStepScriptAtUnlocks(pDS, TRUE));
        RD_fn_vReleaseVoice(hVoice);
        ASSERT_TRUE(DS_fn_bStepScriptAtUnlocks(pDS, FALSE));
        EXPECT_FALSE(DS_fn_bStepScript(pDS)) << "the device took on at an Unlock";
        ASSERT_TRUE(pBuffer->IsPlaying()) << "cut at once";
        const std::vector<DS_st_Copy> copies = DS_fn_astTakeCopies(pDS);
        ASSERT_FALSE(copies.empty()) << "no fade handed over";
        const DS_st_Copy& rLast = copies.back();
        ASSERT_EQ(rLast.m_ulOffset, 0u);
        ASSERT_EQ(rLast.m_aucBytes.size(), 2u * ulFrames) << "the whole ring";
        std::vector<s16> ring(ulFrames);
        std::memcpy(ring.data(), rLast.m_aucBytes.data(), rLast.m_aucBytes.size());
        // What was heard: the voice's own up to the device's write cursor,
        // then the ring as the Unlock left it, for the fade and 10 ms on.
        const u32 ulAt = c.m_ulTaken / 2;
        std::vector<s16> heard(wave.begin(), wave.begin() + ulAt);
        for (u32 f = ulAt; f < ulAt + 3 * kRate / 100; ++f)
            heard.push_back(ring[f % ulFrames]);
        s32 lOwn = 0, lStep = 0;
        size_t ulStepAt = 0;
        for (size_t f = 1; f < wave.size(); ++f)
            lOwn = std::max(lOwn, std::abs(wave[f] - wave[f - 1]));
        for (size_t f = 1; f < heard.size(); ++f)
            if (std::abs(heard[f] - heard[f - 1]) > lStep) {
                lStep = std::abs(heard[f] - heard[f - 1]);
                ulStepAt = f;
            }
        EXPECT_LE(lStep, lOwn + 1) << "at frame " << ulStepAt << ", the sine's own step " << lOwn;
        EXPECT_EQ(heard.back(), 0) << "it falls silent";
        RD_fn_vDestroyVoices();
    }
}

// A device that has queued more at every look at it (a clock thread mixing
// a long burst in pieces, the writer's looks falling between them) never
// shows its cursors and count as they stood together. It has not refused:
// the stop fades from past where it got to, heard without a step, and is
// not cut.
TEST_F(RD_VoicesOnAScript, AStopWhoseDeviceQueuesAtEveryLookFadesWithoutAStep)
{
    for (const bool bLoop : {false, true}) {
        SCOPED_TRACE(bLoop ? "a loop" : "a one-shot");
        const u32 ulFrames = kRate;
        const std::vector<s16> wave = Sine(441.0, ulFrames);
        SampleShape shape;
        shape.m_ulLoops = bLoop ? 1 : 0;
        shape.m_ulMode = SND_C_ulSampleMode2D;
        const u32 ulSample = Sample(wave, shape);
        const _SoundParam stParams = Flat();
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
        ASSERT_GT(hVoice, 0);
        m_pRenderer->Update();
        ASSERT_EQ(Voice(hVoice).m_ulState, RD_C_ulVoicePlaying);
        DSBufferEx* pBuffer = bLoop ? Voice(hVoice).m_pSlot->m_pLoop : Voice(hVoice).m_pSlot->m_pAttack;
        ASSERT_NE(pBuffer, nullptr);
        IDirectSoundBuffer8* pDS = pBuffer->GetBuffer();
        // Two frames more at every look, far more looks than a fade takes.
        std::vector<DWORD> script;
        for (DWORD i = 1; i <= 400; ++i) {
            script.push_back(4 * (i - 1));
            script.push_back(4 * i);
        }
        ASSERT_TRUE(DS_fn_bScriptCursors(pDS, script.data(), 400));
        DS_fn_astTakeCopies(pDS);
        ASSERT_TRUE(DS_fn_bStepScriptAtCountLooks(pDS, TRUE));
        RD_fn_vReleaseVoice(hVoice);
        ASSERT_TRUE(DS_fn_bStepScriptAtCountLooks(pDS, FALSE));
        ASSERT_TRUE(pBuffer->IsPlaying()) << "cut at once";
        DWORD ulPlay = 0, ulWrite = 0;
        ASSERT_EQ(pDS->GetCurrentPosition(&ulPlay, &ulWrite), DS_OK);
        const std::vector<DS_st_Copy> copies = DS_fn_astTakeCopies(pDS);
        ASSERT_FALSE(copies.empty()) << "no fade handed over";
        const DS_st_Copy& rLast = copies.back();
        ASSERT_EQ(rLast.m_ulOffset, 0u);
        ASSERT_EQ(rLast.m_aucBytes.size(), 2u * ulFrames) << "the whole ring";
        std::vector<s16> ring(ulFrames);
        std::memcpy(ring.data(), rLast.m_aucBytes.data(), rLast.m_aucBytes.size());
        // What was heard: the voice's own up to where the device got to,
        // then the ring as the last Unlock left it.
        const u32 ulAt = ulWrite / 2;
        std::vector<s16> heard(wave.begin(), wave.begin() + ulAt);
        for (u32 f = ulAt; f < ulAt + 3 * kRate / 100; ++f)
            heard.push_back(ring[f % ulFrames]);
        s32 lOwn = 0, lStep = 0;
        for (size_t f = 1; f < wave.size(); ++f)
            lOwn = std::max(lOwn, std::abs(wave[f] - wave[f - 1]));
        for (size_t f = 1; f < heard.size(); ++f)
            lStep = std::max(lStep, std::abs(heard[f] - heard[f - 1]));
        EXPECT_LE(lStep, lOwn + 1) << "the sine's own step " << lOwn;
        EXPECT_EQ(heard.back(), 0) << "it falls silent";
        RD_fn_vDestroyVoices();
    }
}

// A stop whose fade the device refuses (its Lock fails) is cut at once: the
// buffer does not go on with the voice's sound, and the cut is said, once a
// sample however often it comes.
TEST_F(RD_VoicesOnAScript, AStopWhoseFadeTheDeviceRefusesIsCutAndSaidOnce)
{
    const u32 ulSample = Sample(Sine(441.0, kRate), {});
    const _SoundParam stParams = Flat();
    kova_test::LogCapture log;
    for (u32 i = 0; i < 2; ++i) {
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
        ASSERT_GT(hVoice, 0);
        m_pRenderer->Update();
        DSBufferEx* pBuffer = Voice(hVoice).m_pSlot->m_pAttack;
        ASSERT_NE(pBuffer, nullptr);
        ASSERT_TRUE(pBuffer->IsPlaying());
        ASSERT_TRUE(DS_fn_bFailNextLock(pBuffer->GetBuffer(), DSERR_OUTOFMEMORY));
        RD_fn_vReleaseVoice(hVoice);
        EXPECT_FALSE(pBuffer->IsPlaying()) << "run " << i;
    }
    EXPECT_EQ(log.CountContaining("its stop is cut without a fade (the device refused its bytes)"), 1u) << log.Text();
}

TEST_F(RD_Voices, AReplayedSoundTakesItsCachedSlotBack)
{
    const u32 ulSample = Sample(Sine(441.0, 4410), {});
    const _SoundParam stParams = Placed({1.0f, 0.0f, 0.0f});
    const s32 hFirst = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
    ASSERT_GT(hFirst, 0);
    const RD_st_VoiceSlot* pSlot = Voice(hFirst).m_pSlot;
    const DSBufferEx* pBuffer = pSlot->m_pAttack;
    RD_fn_vReleaseVoice(hFirst);
    EXPECT_EQ(m_pRenderer->GetVoiceCache()->m_ulUsed, 8820u);
    const s32 hSecond = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
    ASSERT_GT(hSecond, 0);
    EXPECT_NE(hSecond, hFirst);
    EXPECT_EQ(Voice(hSecond).m_pSlot, pSlot);
    EXPECT_EQ(Voice(hSecond).m_pSlot->m_pAttack, pBuffer);
    EXPECT_EQ(m_pRenderer->GetVoiceCache()->m_ulUsed, 0u);
}

TEST_F(RD_Voices, PreallocatedSlotsServeTheKindsTheyInclude)
{
    // A 3D slot plays flat with its 3D processing off; a flat slot never
    // plays a positioned sound, even of a stereo sample that cannot be
    // placed.
    SampleShape mono;
    mono.m_ulSlots = 1;
    SampleShape stereo = mono;
    stereo.m_ulChannels = 2;
    struct Case {
        std::string m_Name;
        u32 m_ulSample;
        bool m_bPositioned;
        bool m_bPreallocated;
        u32 m_ul3DOn;
    };
    const u32 ulMono = Sample(Sine(441.0, 4410), mono);
    const u32 ulStereo = Sample(Sine(441.0, 8820), stereo);
    for (const Case& c : {Case{"mono placed", ulMono, true, true, 1}, Case{"mono flat", ulMono, false, true, 0},
                          Case{"stereo flat", ulStereo, false, true, 0},
                          Case{"stereo placed", ulStereo, true, false, 0}}) {
        const _SoundParam stParams = c.m_bPositioned ? Placed({1.0f, 0.0f, 0.0f}) : Flat();
        RD_st_VoiceSlot* pSlot = RD_fn_pAcquireSlot(m_Blocks.GetResource(c.m_ulSample), &stParams);
        ASSERT_NE(pSlot, nullptr) << c.m_Name;
        EXPECT_EQ(pSlot->m_ulInUse, 1u);
        EXPECT_EQ(pSlot->m_ulPreallocated, c.m_bPreallocated ? 1u : 0u) << c.m_Name;
        EXPECT_EQ(pSlot->m_pAttack->Is3DOn(), c.m_ul3DOn) << c.m_Name;
        RD_fn_vReleaseSlot(m_pRenderer->GetVoiceCacheToFill(), pSlot, 0);
    }
}

TEST_F(RD_Voices, APausedVoiceKeepsItsTimeAndResumesWhereItStopped)
{
    const _SoundParam stParams = Flat();
    const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(Sample(Sine(441.0, kRate), {})), &stParams, 0);
    ASSERT_GT(hVoice, 0);
    EXPECT_EQ(RD_fn_fGetVoiceTime(hVoice), 0.0f);  // prepared, not yet playing
    m_pRenderer->Update();
    Render(kRate / 10);
    const f32 fPlayed = RD_fn_fGetVoiceTime(hVoice);
    EXPECT_NEAR(fPlayed, 0.1f, 0.02f);
    // It stops where its pause's fade ends: the fade starts at the write
    // cursor and lasts 10 ms.
    DWORD ulPlay = 0, ulWrite = 0;
    ASSERT_EQ(Voice(hVoice).m_pSlot->m_pAttack->GetCurrentPosition(&ulPlay, &ulWrite), DS_OK);
    const DWORD ulCursor = ulWrite + 2 * kRate / 100;
    RD_fn_vPauseVoice(hVoice);
    // The mixer's steps end the fade once heard.
    for (u32 i = 0; i < 10; ++i) {
        Render(kRate / 100);
        RD_fn_vSwitchToLoop();
    }
    EXPECT_EQ(RD_fn_fGetVoiceTime(hVoice), fPlayed);
    EXPECT_EQ(RD_fn_bIsVoiceAlive(hVoice), 1);
    RD_fn_vResumeVoice(hVoice);
    EXPECT_EQ(Voice(hVoice).m_ulState, RD_C_ulVoicePlaying);
    EXPECT_EQ(PlayCursor(Voice(hVoice).m_pSlot->m_pAttack), ulCursor);
    Render(kRate / 10);
    EXPECT_NEAR(RD_fn_fGetVoiceTime(hVoice), static_cast<f32>(ulCursor) / (2 * kRate) + 0.1f, 0.02f);
}

TEST_F(RD_Voices, AVoiceThatPlayedToItsEndIsFreedByTheAlivePoll)
{
    const _SoundParam stParams = Flat();
    const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(Sample(Sine(441.0, 2205), {})), &stParams, 0);
    ASSERT_GT(hVoice, 0);
    EXPECT_EQ(RD_fn_bIsVoiceAlive(hVoice), 1);  // prepared
    m_pRenderer->Update();
    Render(kRate / 5);
    EXPECT_EQ(RD_fn_bIsVoiceAlive(hVoice), 0);
    EXPECT_EQ(RD_fn_pstGetVoice(hVoice), nullptr);
    // The handle finds nothing any more.
    EXPECT_EQ(RD_fn_bSetVoiceParams(hVoice, &stParams), 0);
    RD_fn_vReleaseVoice(hVoice);
    RD_fn_vReleaseVoice(-2);
}

TEST_F(RD_Voices, AVoiceIsRefusedForWhatIsNotALoadedSample)
{
    const _SoundParam stParams = Flat();
    snd_fake::ResourceDescription silence;
    silence.m_ulType = SND_C_ulResourceSilence;
    EXPECT_EQ(RD_fn_hStartVoice(static_cast<s32>(m_Blocks.AddResource(silence)), &stParams, 0), -1);
    EXPECT_EQ(RD_fn_hStartVoice(0, &stParams, 0), -1);
    // Bytes the sound does not hold make no slot: error 8, no voice.
    snd_fake::SoundErrors errors;
    const u32 ulSample = Sample(Sine(441.0, 4410), {});
    m_Blocks.SetResourceWord(ulSample, SND_C_ulSampleTotalSizeOffset, 9000);
    EXPECT_EQ(RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0), -1);
    EXPECT_EQ(errors.Numbered(8).size(), 1u);
}

}  // namespace

// A looping voice stopped mid-wave, by its release or by the renderer's
// shutdown, whatever the length of its loop: loops of a few waves (shorter
// than the stop fade, or than what the device queues ahead) are as common as
// long ones. Silent within 50 ms of the stop, without a step larger than the
// sine's own on the way; with an attack, stopped on the step that handed it
// over (the attack's last bytes still queued on the loop's source) or later.
TEST_F(RD_Voices, ALoopingVoiceStoppedMidWaveFadesWhateverTheLengthOfItsLoop)
{
    enum class Stop { Release, Shutdown };
    struct Case {
        u32 m_ulLoopFrames;  // whole waves of the 441 Hz sine
        u32 m_ulAttackFrames;
        bool m_bAtHandOver;
        Stop m_eStop;
    };
    std::vector<Case> cases;
    for (const u32 ulLoop : {4400u, 1000u, 400u, 100u})
        for (const Stop eStop : {Stop::Release, Stop::Shutdown}) {
            cases.push_back({ulLoop, 0, false, eStop});
            cases.push_back({ulLoop, 4000, true, eStop});
            cases.push_back({ulLoop, 4000, false, eStop});
        }
    for (const Case& c : cases) {
        SCOPED_TRACE("loop " + std::to_string(c.m_ulLoopFrames) + ", attack " + std::to_string(c.m_ulAttackFrames) +
                     (c.m_bAtHandOver ? " stopped at the hand-over" : "") +
                     (c.m_eStop == Stop::Release ? ", released" : ", at shutdown"));
        SampleShape shape;
        shape.m_ulLoops = 1;
        shape.m_ulAttackBytes = 2 * c.m_ulAttackFrames;
        shape.m_ulMode = SND_C_ulSampleMode2D;
        const _SoundParam stParams = Flat();
        const s32 hVoice = RD_fn_hStartVoice(
            static_cast<s32>(Sample(Sine(441.0, c.m_ulAttackFrames + c.m_ulLoopFrames), shape)), &stParams, 0);
        ASSERT_GT(hVoice, 0);
        m_pRenderer->Update();
        std::vector<s16> out;
        u32 ulStep = 0;
        for (; ulStep < 80; ++ulStep) {
            const bool bLoop = Voice(hVoice).m_ulLoopPhase != 0;
            if (bLoop && (c.m_bAtHandOver || ulStep > 60))
                break;
            const std::vector<s16> piece = Render(441 + ulStep % 7);  // uneven: the stop comes mid-wave
            out.insert(out.end(), piece.begin(), piece.end());
            RD_fn_vSwitchToLoop();
        }
        ASSERT_EQ(Voice(hVoice).m_ulLoopPhase, 1u);
        const size_t ulStop = out.size() / 2;
        const s32 lOwn = LargestStep(out, ulStop - 2000, ulStop);
        ASSERT_GT(lOwn, 100);
        if (c.m_eStop == Stop::Release)
            RD_fn_vReleaseVoice(hVoice);
        else
            RD_fn_ulFadeOutVoices();
        for (u32 i = 0; i < 20; ++i) {
            const std::vector<s16> piece = Render(441);
            out.insert(out.end(), piece.begin(), piece.end());
            if (c.m_eStop == Stop::Release)
                RD_fn_vSwitchToLoop();
            else
                RD_fn_ulVoiceFadesSounding();
        }
        EXPECT_LE(LargestStep(out, ulStop - 2000, out.size() / 2), lOwn + 1) << "the sine's own step " << lOwn;
        size_t ulLast = out.size() / 2;
        while (ulLast > ulStop && out[2 * (ulLast - 1)] == 0 && out[2 * ulLast - 1] == 0)
            --ulLast;
        EXPECT_LE(ulLast - ulStop, kRate / 20u) << "frames heard after the stop";
        RD_fn_vDestroyVoices();
    }
}

namespace {

// Where the left channel of a stereo mix rises through zero, to a fraction of
// a frame, over [ulFrom, ulTo), taken only where a wave's rise is at least
// lSlope (a quiet end of a fade rounds its crossings to a whole unit).
std::vector<f64> RisingCrossings(const std::vector<s16>& stereo, size_t ulFrom, size_t ulTo, s32 lSlope)
{
    std::vector<f64> crossings;
    for (size_t f = std::max<size_t>(ulFrom, 1); f < ulTo; ++f) {
        const s32 p = stereo[2 * (f - 1)];
        const s32 q = stereo[2 * f];
        if (p < 0 && q >= 0 && q - p >= lSlope)
            crossings.push_back(static_cast<f64>(f - 1) + static_cast<f64>(-p) / static_cast<f64>(q - p));
    }
    return crossings;
}

}  // namespace

TEST_F(RD_Voices, ALoopingVoiceGoesOnIntoItsStopFadeWithoutASlipWhateverItsRate)
{
    // A loop of whole waves, so its seam keeps the sine's phase: at the device's
    // rate and at rates the device resamples from, stopped at several places in
    // the loop; every wave up to the fade and into it as long as the device's.
    struct Case {
        u32 m_ulFrequency;
        u32 m_ulLoopFrames;
        u32 m_ulWaves;  // in the loop
        bool m_bPlaced;
    };
    std::vector<Case> cases;
    for (const u32 ulRate : {22050u, 44100u, 48000u, 200000u})
        for (const bool bPlaced : {true, false}) {
            cases.push_back({ulRate, ulRate / 10, 50, bPlaced});   // 100 ms, 500 Hz
            cases.push_back({ulRate, ulRate / 100, 5, bPlaced});  // 10 ms, shorter than a mixer step
        }
    for (const Case& c : cases)
        for (const u32 ulStopStep : {12u, 17u, 23u}) {
            SCOPED_TRACE(std::to_string(c.m_ulFrequency) + " Hz, loop of " + std::to_string(c.m_ulLoopFrames) +
                         " frames, " + (c.m_bPlaced ? "placed" : "flat") + ", stopped at step " +
                         std::to_string(ulStopStep));
            std::vector<s16> loop(c.m_ulLoopFrames);
            for (u32 i = 0; i < c.m_ulLoopFrames; ++i)
                loop[i] = static_cast<s16>(
                    std::lrint(8000.0 * std::sin(2.0 * kPi * c.m_ulWaves * i / static_cast<f64>(c.m_ulLoopFrames))));
            SampleShape shape;
            shape.m_ulLoops = 1;
            shape.m_ulMode = SND_C_ulSampleMode2D;
            const u32 ulSample = Sample(loop, shape);
            m_Blocks.SetResourceWord(ulSample, SND_C_ulSampleFrequencyOffset, c.m_ulFrequency);
            m_Blocks.SetResourceWord(ulSample, SND_C_ulSampleBytesPerSecondOffset, c.m_ulFrequency * 2);
            // To the side, where the device's panning is far from its centre's.
            const _SoundParam stParams = c.m_bPlaced ? Placed({0.0f, 1.0f, 0.0f}) : Flat();
            const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
            ASSERT_GT(hVoice, 0);
            m_pRenderer->Update();
            std::vector<s16> out;
            for (u32 ulStep = 0; ulStep < ulStopStep; ++ulStep) {
                const std::vector<s16> piece = Render(441 + ulStep % 7);  // uneven: the stop comes mid-wave
                out.insert(out.end(), piece.begin(), piece.end());
                RD_fn_vSwitchToLoop();
                m_pRenderer->Update();
            }
            ASSERT_EQ(Voice(hVoice).m_ulLoopPhase, 1u);
            const size_t ulStop = out.size() / 2;
            const s32 lOwn = LargestStep(out, ulStop - 2000, ulStop);
            ASSERT_GT(lOwn, 100);
            RD_fn_vReleaseVoice(hVoice);
            for (u32 i = 0; i < 10; ++i) {
                const std::vector<s16> piece = Render(441);
                out.insert(out.end(), piece.begin(), piece.end());
                RD_fn_vSwitchToLoop();
                m_pRenderer->Update();
            }
            // The device's wave: the loop's length heard at the device's rate.
            const f64 dWave = static_cast<f64>(kRate) * c.m_ulLoopFrames / c.m_ulFrequency / c.m_ulWaves;
            const std::vector<f64> crossings = RisingCrossings(out, ulStop - 2000, out.size() / 2, lOwn / 2);
            ASSERT_GT(crossings.size(), 2000 / dWave);
            std::string wrong;
            for (size_t k = 1; k < crossings.size(); ++k)
                if (std::abs(crossings[k] - crossings[k - 1] - dWave) > 0.25)
                    wrong += std::to_string(crossings[k] - crossings[k - 1] - dWave) + " frames at " +
                             std::to_string(static_cast<s64>(crossings[k - 1]) - static_cast<s64>(ulStop)) + "; ";
            EXPECT_EQ(wrong, "") << "waves not " << dWave << " frames long (frames from the stop)";
            EXPECT_LE(LargestStep(out, ulStop - 2000, out.size() / 2), lOwn + 1) << "the sine's own step " << lOwn;
            RD_fn_vDestroyVoices();
        }
}

namespace {

// The offset, in [0, dWave), that the crossings keep from whole waves: the
// frame where the wave's first rising crossing would lie.
f64 WavePlace(const std::vector<f64>& crossings, f64 dWave)
{
    f64 dCos = 0.0, dSin = 0.0;
    for (const f64 dAt : crossings) {
        dCos += std::cos(2.0 * kPi * dAt / dWave);
        dSin += std::sin(2.0 * kPi * dAt / dWave);
    }
    const f64 dPlace = std::atan2(dSin, dCos) / (2.0 * kPi) * dWave;
    return dPlace < 0.0 ? dPlace + dWave : dPlace;
}

// The loudest sample of either channel over frames [ulFrom, ulTo).
s32 Loudest(const std::vector<s16>& stereo, size_t ulFrom, size_t ulTo)
{
    s32 lLoudest = 0;
    for (size_t i = 2 * ulFrom; i < 2 * ulTo && i < stereo.size(); ++i)
        lLoudest = std::max(lLoudest, std::abs(s32(stereo[i])));
    return lLoudest;
}

// How far x lies from the nearest whole number of waves.
f64 OffWaves(f64 x, f64 dWave)
{
    const f64 r = std::fmod(std::fmod(x, dWave) + dWave, dWave);
    return std::min(r, dWave - r);
}

}  // namespace

// A pause is heard as a stop's fade from where the device had not yet taken
// the voice's bytes, and its resume goes on from the fade's last frame rising
// from silence: a sine of 400-frame waves (no mix slice nor chunk is a whole
// number of them) paused at a crest and at several places of the device's
// 5 ms mix slice, resumed later or at once (before its fade has been heard),
// flat and placed, one-shot and looping (whose fade takes over the loop's
// output). No step larger than the sine's own anywhere, nothing heard between
// the fade and the resume, and the waves after the resume keep the place of
// the frames the voice went on from.
TEST_F(RD_Voices, APauseFadesAndItsResumeRisesGoingOnFromTheFadesEnd)
{
    constexpr u32 kWave = 400;
    constexpr u32 kFade = kRate / 100;
    struct Case {
        const char* m_szName;
        bool m_bLooping;
        bool m_bPlaced;
        u32 m_ulPauseAt;     // frames mixed before the pause
        u32 m_ulResumeStep;  // the mixer step it is resumed after; 0: with the pause
    };
    const Case cases[] = {
        {"one-shot paused at a crest", false, false, 4500, 5},
        {"one-shot paused at a slice's start", false, false, 4410, 5},
        {"one-shot paused a quarter into a slice", false, false, 4465, 5},
        {"one-shot paused half into a slice", false, false, 4520, 5},
        {"one-shot paused three quarters into a slice", false, false, 4575, 5},
        {"one-shot resumed with its pause", false, false, 4500, 0},
        {"one-shot resumed after its fade's first step", false, false, 4500, 1},
        {"looping paused at a crest", true, false, 4500, 5},
        {"looping paused half into a slice", true, false, 4520, 5},
        {"looping resumed with its pause", true, false, 4500, 0},
        {"placed one-shot paused at a crest", false, true, 4500, 5},
        {"placed looping paused a quarter into a slice", true, true, 4465, 5},
        {"placed one-shot resumed with its pause", false, true, 4500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        SampleShape shape;
        shape.m_ulLoops = c.m_bLooping ? 1 : 0;
        shape.m_ulMode = SND_C_ulSampleMode2D;
        // 110.25 Hz: 400 frames a wave; the loop is 50 whole waves.
        const u32 ulSample = Sample(Sine(kRate / f64(kWave), c.m_bLooping ? 50 * kWave : kRate), shape);
        const _SoundParam stParams = c.m_bPlaced ? Placed({1.0f, 0.0f, 0.0f}) : Flat();
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
        ASSERT_GT(hVoice, 0);
        DSBufferEx* pBuffer = c.m_bLooping ? Voice(hVoice).m_pSlot->m_pLoop : Voice(hVoice).m_pSlot->m_pAttack;
        m_pRenderer->Update();
        std::vector<s16> out = Render(c.m_ulPauseAt);
        DWORD ulPlay = 0, ulWrite = 0;
        ASSERT_EQ(pBuffer->GetBuffer()->GetCurrentPosition(&ulPlay, &ulWrite), DS_OK);
        // The voice's frame after the fade: the device had taken up to the
        // write cursor, and the fade follows.
        const u32 ulFadeEnd = ulWrite / 2 + kFade;
        RD_fn_vPauseVoice(hVoice);
        if (!c.m_ulResumeStep)
            RD_fn_vResumeVoice(hVoice);
        size_t ulResumedAt = 0;  // the first frame mixed after the voice played on
        for (u32 ulStep = 1; ulStep <= 16; ++ulStep) {
            const std::vector<s16> piece = Render(441);
            out.insert(out.end(), piece.begin(), piece.end());
            RD_fn_vSwitchToLoop();
            if (ulStep == c.m_ulResumeStep)
                RD_fn_vResumeVoice(hVoice);
            if (!ulResumedAt && !Voice(hVoice).m_ulPaused)
                ulResumedAt = out.size() / 2;
        }
        ASSERT_GT(ulResumedAt, 0u) << "never played on";
        EXPECT_EQ(Voice(hVoice).m_ulState, RD_C_ulVoicePlaying);
        const s32 lOwn = LargestStep(out, c.m_ulPauseAt - 2000, c.m_ulPauseAt);
        ASSERT_GT(lOwn, 20);
        // (A placed voice's filter rings in at its start: judged past it.)
        EXPECT_LE(DSoundTest::stMeasureStretch(out, kRate / 20, out.size() / 2, lOwn).m_lLargestStep, lOwn + 1)
            << "the sine's own step " << lOwn;
        // The device's place of the voice's frames (0 flat; the placed
        // voice's filter delays them), before the pause and after the rise.
        const std::vector<f64> before = RisingCrossings(out, kRate / 20, c.m_ulPauseAt, lOwn / 2);
        const std::vector<f64> after =
            RisingCrossings(out, ulResumedAt + 2 * kFade, out.size() / 2, lOwn / 2);
        ASSERT_GT(before.size(), 5u);
        ASSERT_GT(after.size(), 5u);
        const f64 dDelay = WavePlace(before, kWave);
        EXPECT_LT(OffWaves(WavePlace(after, kWave) - dDelay - f64(ulResumedAt) + f64(ulFadeEnd), kWave), 0.5)
            << "the waves after the resume are not those after the fade's end";
        // Nothing between the fade and the resume (a placed voice's filter
        // rings out over some frames after its last).
        const size_t ulQuietFrom = ulFadeEnd + static_cast<size_t>(dDelay) + 64;
        EXPECT_LE(Loudest(out, ulQuietFrom, ulResumedAt), 1) << "heard between the fade's end and the resume";
        RD_fn_vDestroyVoices();
    }
}

// On the device mixing on its own clock a pause falls wherever the device is
// among its mixes: one voice, a sine of 294 Hz that its long loop repeats
// without a seam, paused and resumed 20 times, each pause half a millisecond
// later than the one before after a wait for a fresh wake of the device's
// clock thread, so that the 20 pauses fall at 20 places of a wake (10 ms, two
// 5 ms slices of the device's mix). The mixer's steps come every 10 ms, as
// its thread's do; each pause lasts 40 ms, and every other one is resumed at
// once, before its fade has been heard; a last pause ends the voice. The
// whole recording holds no step larger than the sine's own, flat and placed.
TEST_F(RD_VoicesOnTheClock, PausesFallingAnywhereAmongTheMixesAreHeardWithoutAStep)
{
    constexpr u32 kRuns = 20;
    // An attack of 10 ms, then a loop of 30 waves of 150 frames: no seam.
    std::vector<s16> sine = Sine(294.0, kRate / 100 + 30 * 150);
    // It rises over its first 10 ms: only the pauses can step.
    for (u32 f = 0; f < kRate / 100; ++f)
        sine[f] = static_cast<s16>(sine[f] * static_cast<s32>(f) / static_cast<s32>(kRate / 100));
    const auto stepFor = [this](u32 ulMilliseconds) {
        for (u32 i = 0; i < ulMilliseconds / 10; ++i) {
            ASSERT_NO_FATAL_FAILURE(WaitMixed(10));
            RD_fn_vSwitchToLoop();
        }
    };
    for (const bool bPlaced : {false, true}) {
        SCOPED_TRACE(bPlaced ? "placed" : "flat");
        ASSERT_NO_FATAL_FAILURE(Open());
        SampleShape shape;
        shape.m_ulLoops = 1;
        shape.m_ulAttackBytes = 2 * kRate / 100;
        shape.m_ulMode = SND_C_ulSampleMode2D;
        const u32 ulSample = Sample(sine, shape);
        const _SoundParam stParams = bPlaced ? Placed({1.0f, 0.0f, 0.0f}) : Flat();
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
        ASSERT_GT(hVoice, 0);
        m_pRenderer->Update();
        ASSERT_NO_FATAL_FAILURE(stepFor(100));
        ASSERT_EQ(Voice(hVoice).m_ulLoopPhase, 1u);
        for (u32 i = 0; i < kRuns; ++i) {
            ASSERT_NO_FATAL_FAILURE(WaitMixed(1));
            std::this_thread::sleep_for(std::chrono::microseconds(500 * i));
            RD_fn_vPauseVoice(hVoice);
            if (i % 2)
                RD_fn_vResumeVoice(hVoice);
            else {
                ASSERT_NO_FATAL_FAILURE(stepFor(40));
                RD_fn_vResumeVoice(hVoice);
            }
            // Resumed before its fade was heard, it goes on once it was (a
            // busy machine's device may have taken far ahead meanwhile).
            for (u32 ulStep = 0; ulStep < 50 && Voice(hVoice).m_ulPaused; ++ulStep)
                ASSERT_NO_FATAL_FAILURE(stepFor(10));
            ASSERT_NO_FATAL_FAILURE(stepFor(40));
            EXPECT_EQ(Voice(hVoice).m_ulPaused, 0u) << "run " << i;
            EXPECT_EQ(Voice(hVoice).m_ulState, RD_C_ulVoicePlaying) << "run " << i;
        }
        // Ended by one more pause: its fade, not the release's, is heard
        // last, before the renderer's end cuts whatever still sounds. (A
        // device that took far ahead while the fade was written, on a busy
        // machine, hears the voice's own frames for as long before it.)
        RD_fn_vPauseVoice(hVoice);
        ASSERT_NO_FATAL_FAILURE(stepFor(300));
        // The sine's own largest step, after its rise and before any pause.
        ASSERT_NO_FATAL_FAILURE(ExpectNoStepAboveItsOwn(Recording(), kRate / 50, kRate / 10));
    }
}

// Two parts of one sine under one key, the second waiting behind the first,
// both released as a sequence frees its parts (the waiting one first) while
// the device has queued the first to within this or that many frames of its
// end: a frame or two short, less than a fade, room for one. What is heard
// fades out (from the last crest at the sine's full level, the crests take
// milliseconds to fall below half of it), no step larger than the sine's
// own, and nothing after the fade.
TEST_F(RD_Voices, APartReleasedNearItsEndWithAPartWaitingBehindItFadesOut)
{
    constexpr u32 kFrames = kRate / 10 + 25;  // the seam on a crest
    const std::vector<s16> sine = Sine(441.0, 2 * kFrames);
    const u32 ulFirst = Sample(std::vector<s16>(sine.begin(), sine.begin() + kFrames), {});
    const u32 ulSecond = Sample(std::vector<s16>(sine.begin() + kFrames, sine.end()), {});
    const _SoundParam stParams = Flat();
    static const int s_iKey = 0;
    for (const u32 ulShort : {450u, 500u, 600u, 700u, 800u, 1000u, 1300u}) {
        SCOPED_TRACE(::testing::Message() << "released " << ulShort << " frames before the first part's end");
        SND_fn_vSetFollowTag({&s_iKey, 1});
        const s32 hFirst = RD_fn_hStartVoice(static_cast<s32>(ulFirst), &stParams, 0);
        SND_fn_vSetFollowTag({&s_iKey, 2});
        const s32 hSecond = RD_fn_hStartVoice(static_cast<s32>(ulSecond), &stParams, 0);
        SND_fn_vSetFollowTag({});
        ASSERT_GT(hFirst, 0);
        ASSERT_GT(hSecond, 0);
        m_pRenderer->Update();
        ASSERT_EQ(Voice(hSecond).m_ulState, RD_C_ulVoicePlaying) << "it waits behind its leader";
        std::vector<s16> out = Render(kFrames - ulShort);
        const size_t ulStop = out.size() / 2;
        RD_fn_vReleaseVoice(hSecond);
        RD_fn_vReleaseVoice(hFirst);
        for (u32 ulStep = 0; ulStep < 20; ++ulStep) {
            const std::vector<s16> piece = Render(441);
            out.insert(out.end(), piece.begin(), piece.end());
            RD_fn_vSwitchToLoop();
            m_pRenderer->Update();
        }
        const s32 lOwn = DSoundTest::stMeasureStretch(out, 500, kFrames - 1500, 0).m_lLargestStep;
        ASSERT_GT(lOwn, 100);
        EXPECT_LE(DSoundTest::stMeasureStretch(out, 500, out.size() / 2, lOwn).m_lLargestStep, lOwn + 1)
            << "the sine's own step " << lOwn;
        const s32 lLevel = Loudest(out, 500, kFrames - 1500);
        size_t ulFull = 0, ulHalf = 0;
        for (size_t f = ulStop; f < out.size() / 2; ++f) {
            const s32 l = 100 * std::abs(s32(out[2 * f]));
            ulFull = l >= 95 * lLevel ? f : ulFull;
            ulHalf = l >= 50 * lLevel ? f : ulHalf;
        }
        ASSERT_GT(ulFull, ulStop) << "the sine sounds on at the release";
        EXPECT_GE(ulHalf, ulFull + kRate / 500) << "fallen from the full level to half of it in that many frames";
        EXPECT_LE(Loudest(out, ulStop + kRate / 20, out.size() / 2), 1) << "heard after the fade";
        RD_fn_vDestroyVoices();
        RD_fn_vForgetFollowKey(&s_iKey);
    }
}

// The same on the headless device, which mixes by the wall clock: the two
// parts released again and again in the last 24 ms of the first (a device
// keeping 10 ms queued, and mixing up to 10 ms at once, has the second
// waiting, room for a fade or less, or its end queued and the second gone
// on from it), a millisecond later each run, so that over the 24 runs the
// release falls at every place among the device's 5 ms slices and 10 ms
// wake-ups. Every fade is heard without a step larger than the sine's own.
TEST_F(RD_VoicesOnTheClock, PartsReleasedAnywhereNearTheFirstsEndAmongTheMixesFadeWithoutAStep)
{
    constexpr u32 kRuns = 24;
    constexpr u32 kPartMs = 60;
    constexpr u32 kFrames = kRate / 1000 * kPartMs;
    std::vector<s16> sine = Sine(441.0 * 1.1, 2 * kFrames);  // the seam mid-wave
    // It rises over its first 10 ms: only the releases can step.
    for (u32 f = 0; f < kRate / 100; ++f)
        sine[f] = static_cast<s16>(sine[f] * static_cast<s32>(f) / static_cast<s32>(kRate / 100));
    ASSERT_NO_FATAL_FAILURE(Open());
    const u32 ulFirst = Sample(std::vector<s16>(sine.begin(), sine.begin() + kFrames), {});
    const u32 ulSecond = Sample(std::vector<s16>(sine.begin() + kFrames, sine.end()), {});
    const _SoundParam stParams = Flat();
    static const int s_iKey = 0;
    const auto stepFor = [this](u32 ulMilliseconds) {
        for (u32 i = 0; i < ulMilliseconds / 10; ++i) {
            ASSERT_NO_FATAL_FAILURE(WaitMixed(10));
            RD_fn_vSwitchToLoop();
        }
    };
    for (u32 i = 0; i < kRuns; ++i) {
        SND_fn_vSetFollowTag({&s_iKey, 1});
        const s32 hFirst = RD_fn_hStartVoice(static_cast<s32>(ulFirst), &stParams, 0);
        SND_fn_vSetFollowTag({&s_iKey, 2});
        const s32 hSecond = RD_fn_hStartVoice(static_cast<s32>(ulSecond), &stParams, 0);
        SND_fn_vSetFollowTag({});
        ASSERT_GT(hFirst, 0);
        ASSERT_GT(hSecond, 0);
        m_pRenderer->Update();
        ASSERT_NO_FATAL_FAILURE(WaitMixed(kPartMs - 24));
        std::this_thread::sleep_for(std::chrono::milliseconds(i));
        RD_fn_vReleaseVoice(hSecond);
        RD_fn_vReleaseVoice(hFirst);
        ASSERT_NO_FATAL_FAILURE(stepFor(80));
        RD_fn_vDestroyVoices();
        RD_fn_vForgetFollowKey(&s_iKey);
    }
    // The sine's own largest step, after its rise and before the release.
    ASSERT_NO_FATAL_FAILURE(ExpectNoStepAboveItsOwn(Recording(), kRate / 50, kRate / 25));
}

// A voice waiting to go on from its leader's last frame is not heard yet: its
// pause only ends the wait. Nothing of it is heard after the leader's end
// while it is paused, and resumed it is heard whole, from its first frame.
TEST_F(RD_Voices, AFollowerPausedWhileItWaitsIsHeardWholeOnceResumed)
{
    constexpr u32 kFrames = kRate / 10;
    const u32 ulLeader = Sample(Sine(441.0, kFrames), {});
    const u32 ulFollower = Sample(Sine(882.0, kFrames), {});
    const _SoundParam stParams = Flat();
    static const int s_iKey = 0;
    SND_fn_vSetFollowTag({&s_iKey, 1});
    const s32 hLeader = RD_fn_hStartVoice(static_cast<s32>(ulLeader), &stParams, 0);
    SND_fn_vSetFollowTag({&s_iKey, 2});
    const s32 hFollower = RD_fn_hStartVoice(static_cast<s32>(ulFollower), &stParams, 0);
    SND_fn_vSetFollowTag({});
    ASSERT_GT(hLeader, 0);
    ASSERT_GT(hFollower, 0);
    m_pRenderer->Update();
    ASSERT_EQ(Voice(hFollower).m_ulState, RD_C_ulVoicePlaying) << "it waits behind its leader";
    std::vector<s16> out = Render(kRate / 50);
    RD_fn_vPauseVoice(hFollower);
    // The leader plays out, then a pause of 50 ms.
    for (u32 ulStep = 0; ulStep < 13; ++ulStep) {
        const std::vector<s16> piece = Render(441);
        out.insert(out.end(), piece.begin(), piece.end());
        RD_fn_vSwitchToLoop();
        m_pRenderer->Update();
    }
    const size_t ulResumed = out.size() / 2;
    RD_fn_vResumeVoice(hFollower);
    m_pRenderer->Update();
    for (u32 ulStep = 0; ulStep < 15; ++ulStep) {
        const std::vector<s16> piece = Render(441);
        out.insert(out.end(), piece.begin(), piece.end());
        RD_fn_vSwitchToLoop();
        m_pRenderer->Update();
    }
    // The leader, whose follower no longer waits, falls into the silence
    // after its end over 10 ms.
    EXPECT_LE(Loudest(out, kFrames + kRate / 100 + 64, ulResumed), 1) << "heard while paused";
    size_t ulHeard = 0, ulFirst = 0;
    for (size_t f = ulResumed; f < out.size() / 2; ++f)
        if (out[2 * f]) {
            ulFirst = ulFirst ? ulFirst : f;
            ulHeard = f + 1 - ulFirst;
        }
    ASSERT_GT(ulFirst, 0u) << "never heard";
    // (Its data ends mid-wave: the device rings some dozens of frames after.)
    EXPECT_NEAR(static_cast<f64>(ulHeard), static_cast<f64>(kFrames), 60.0) << "frames of the follower heard";
}

// A one-shot paused with less than its fade left, or after the device took
// its last frame, ends there as it would unpaused: once resumed, no more of
// it is heard than was left at the pause (never its start again), and it is
// found ended.
TEST_F(RD_Voices, AOneShotPausedInItsLastFramesIsNotHeardAgainOnceResumed)
{
    constexpr u32 kFrames = kRate / 10;
    constexpr u32 kFade = kRate / 100;
    for (const u32 ulLeft : {2 * kFade, kFade + kFade / 2, kFade, kFade / 2, 1u, 0u}) {
        SCOPED_TRACE("frames left at the pause: " + std::to_string(ulLeft));
        const _SoundParam stParams = Flat();
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(Sample(Sine(441.0, kFrames), {})), &stParams, 0);
        ASSERT_GT(hVoice, 0);
        m_pRenderer->Update();
        Render(kFrames - ulLeft);
        RD_fn_vPauseVoice(hVoice);
        for (u32 i = 0; i < 10; ++i) {
            Render(kRate / 100);
            RD_fn_vSwitchToLoop();
        }
        RD_fn_vResumeVoice(hVoice);
        std::vector<s16> out;
        for (u32 i = 0; i < 10; ++i) {
            const std::vector<s16> piece = Render(kRate / 100);
            out.insert(out.end(), piece.begin(), piece.end());
            RD_fn_vSwitchToLoop();
            m_pRenderer->Update();
        }
        size_t ulHeard = 0;
        for (size_t f = 0; f < out.size() / 2; ++f)
            ulHeard += out[2 * f] != 0;
        // (Its data ends mid-wave: the device rings some dozens of frames after.)
        EXPECT_LE(ulHeard, ulLeft + 60) << "frames heard after the resume";
        EXPECT_EQ(RD_fn_bIsVoiceAlive(hVoice), 0);
        RD_fn_vDestroyVoices();
    }
}

// Paused and resumed over and over, every one to four milliseconds, as fast
// as a game toggling its pause can: most pauses are resumed before their fade
// has been heard, and most resumes are paused again before their rise. The
// mixer's steps come every 10 ms of the device's mixing, as its thread's, in
// between; a last pause ends the voice. A one-shot, a looping voice (whose
// fade takes over its loop's output) and a part of a chain: the whole
// recording holds no step larger than the sine's own.
TEST_F(RD_VoicesOnTheClock, PausesAndResumesTogglingEveryFewMillisecondsAreHeardWithoutAStep)
{
    struct Case {
        const char* m_szName;
        bool m_bLooping;
        bool m_bPart;
    };
    const Case cases[] = {
        {"one-shot", false, false},
        {"looping", true, false},
        {"part of a chain", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        ASSERT_NO_FATAL_FAILURE(Open());
        // Rising over its first 10 ms: only the toggles can step. Looping:
        // an attack of 10 ms and a loop of 30 waves of 150 frames.
        std::vector<s16> sine = Sine(294.0, c.m_bLooping ? kRate / 100 + 30 * 150 : 2 * kRate);
        for (u32 f = 0; f < kRate / 100; ++f)
            sine[f] = static_cast<s16>(sine[f] * static_cast<s32>(f) / static_cast<s32>(kRate / 100));
        SampleShape shape;
        shape.m_ulLoops = c.m_bLooping ? 1 : 0;
        shape.m_ulAttackBytes = c.m_bLooping ? 2 * kRate / 100 : 0;
        shape.m_ulMode = SND_C_ulSampleMode2D;
        const u32 ulSample = Sample(sine, shape);
        const _SoundParam stParams = Flat();
        static const int s_iKey = 0;
        if (c.m_bPart)
            SND_fn_vSetFollowTag({&s_iKey, 1});
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulSample), &stParams, 0);
        SND_fn_vSetFollowTag({});
        ASSERT_GT(hVoice, 0);
        m_pRenderer->Update();
        // The mixer's step whenever the device has mixed 10 ms more.
        DWORD ulStepAt = 0;
        ASSERT_EQ(m_pClock->GetCurrentPosition(&ulStepAt, nullptr), DS_OK);
        const auto stepIfDue = [&] {
            DWORD ulAt = 0;
            ASSERT_EQ(m_pClock->GetCurrentPosition(&ulAt, nullptr), DS_OK);
            if ((ulAt + 2 * kRate - ulStepAt) % (2 * kRate) >= 2 * kRate / 100) {
                ulStepAt = ulAt;
                RD_fn_vSwitchToLoop();
            }
        };
        const auto holdFor = [&](u32 ulMicroseconds) {
            std::this_thread::sleep_for(std::chrono::microseconds(ulMicroseconds));
            stepIfDue();
        };
        // 100 ms of the device's mixing before the first pause, whatever the
        // wall clock says on a busy machine.
        for (u32 ulStep = 0; ulStep < 10; ++ulStep) {
            ASSERT_NO_FATAL_FAILURE(WaitMixed(10));
            RD_fn_vSwitchToLoop();
        }
        ASSERT_EQ(m_pClock->GetCurrentPosition(&ulStepAt, nullptr), DS_OK);
        for (u32 i = 0; i < 150; ++i) {
            RD_fn_vPauseVoice(hVoice);
            ASSERT_NO_FATAL_FAILURE(holdFor(1000 + 700 * (i % 3)));
            RD_fn_vResumeVoice(hVoice);
            ASSERT_NO_FATAL_FAILURE(holdFor(1000 + 900 * (i % 4)));
        }
        // Resumed before its fade was heard, it goes on once it was (a busy
        // machine's device may have taken far ahead meanwhile).
        for (u32 i = 0; i < 500 && Voice(hVoice).m_ulPaused; ++i)
            ASSERT_NO_FATAL_FAILURE(holdFor(1000));
        EXPECT_EQ(Voice(hVoice).m_ulPaused, 0u);
        for (u32 i = 0; i < 100; ++i)
            ASSERT_NO_FATAL_FAILURE(holdFor(1000));
        RD_fn_vPauseVoice(hVoice);
        for (u32 i = 0; i < 100; ++i)
            ASSERT_NO_FATAL_FAILURE(holdFor(1000));
        ASSERT_NO_FATAL_FAILURE(ExpectNoStepAboveItsOwn(Recording(), kRate / 50, kRate / 20));
    }
}

// A voice resumed and at once released, as a world freed right after its
// resume stops its voices, the mixer's steps going on, or faded out by the
// renderer's end: its fade is heard whole, though the device queues deeper on
// the voice played again than it did at the fade's start. Each run waits for
// a fresh wake of the device's clock thread and a millisecond more than the
// one before, so that the resume and the fade fall at 10 places of a wake
// (10 ms, two 5 ms slices of the device's mix). One-shot and looping: no step
// larger than the sine's own in any run's recording, which ends in silence.
TEST_F(RD_VoicesOnTheClock, AVoiceReleasedRightAfterItsResumeFadesOutWhole)
{
    constexpr u32 kRuns = 10;
    for (const bool bLooping : {false, true})
        for (const bool bRendererGoes : {false, true}) {
            SCOPED_TRACE(std::string(bLooping ? "looping" : "one-shot") +
                         (bRendererGoes ? ", the renderer goes" : ", released"));
            for (u32 i = 0; i < kRuns; ++i) {
                SCOPED_TRACE("run " + std::to_string(i));
                ASSERT_NO_FATAL_FAILURE(Open());
                std::vector<s16> sine = Sine(294.0, bLooping ? kRate / 100 + 30 * 150 : 2 * kRate);
                for (u32 f = 0; f < kRate / 100; ++f)
                    sine[f] = static_cast<s16>(sine[f] * static_cast<s32>(f) / static_cast<s32>(kRate / 100));
                SampleShape shape;
                shape.m_ulLoops = bLooping ? 1 : 0;
                shape.m_ulAttackBytes = bLooping ? 2 * kRate / 100 : 0;
                shape.m_ulMode = SND_C_ulSampleMode2D;
                const _SoundParam stParams = Flat();
                const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(Sample(sine, shape)), &stParams, 0);
                ASSERT_GT(hVoice, 0);
                m_pRenderer->Update();
                for (u32 ulStep = 0; ulStep < 8; ++ulStep) {
                    ASSERT_NO_FATAL_FAILURE(WaitMixed(10));
                    RD_fn_vSwitchToLoop();
                }
                RD_fn_vPauseVoice(hVoice);
                for (u32 ulStep = 0; ulStep < 50 && RD_fn_ulVoiceFadesSounding(); ++ulStep)
                    ASSERT_NO_FATAL_FAILURE(WaitMixed(10));
                ASSERT_NO_FATAL_FAILURE(WaitMixed(1));
                std::this_thread::sleep_for(std::chrono::microseconds(1000 * i));
                RD_fn_vResumeVoice(hVoice);
                ASSERT_EQ(Voice(hVoice).m_ulPaused, 0u);
                if (bRendererGoes) {
                    m_pClock->Release();
                    m_pClock = nullptr;
                    RDSound3D::Destroy(&m_pRenderer);
                } else {
                    RD_fn_vReleaseVoice(hVoice);
                    for (u32 ulStep = 0; ulStep < 10; ++ulStep) {
                        ASSERT_NO_FATAL_FAILURE(WaitMixed(10));
                        RD_fn_vSwitchToLoop();
                    }
                }
                const std::vector<s16> out = Recording();
                ASSERT_NO_FATAL_FAILURE(ExpectNoStepAboveItsOwn(out, kRate / 50, kRate / 20));
                EXPECT_LE(Loudest(out, out.size() / 2 - 16, out.size() / 2), 1) << "the recording ends mid-wave";
            }
        }
}
