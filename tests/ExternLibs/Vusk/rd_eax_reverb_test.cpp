/*
 * Checks the EAX reverb at three levels: the property block functions alone, the renderer's
 * handling of presets, and the sound that comes out of the loopback device. The first two tests
 * call the range check and the interpolation directly. The later ones pick preset 5, move a test
 * clock on by tenths of a second and compare the block held by the listener's FX slot with the one
 * the renderer reports as current. The two differ while a transition runs, which is why both are
 * read. The last test renders a click and measures what is left of it with the reverb on and off.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_renderer_queries.h"
#include "rd_renderer_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using rd_test::RendererFixture;

// A block that passes the check, every field inside its range.
EAXREVERBPROPERTIES Valid()
{
    // Fields not set below, such as lRoomLF, flEchoDepth and flRoomRolloffFactor, stay 0, and that
    // is inside their ranges too.
    EAXREVERBPROPERTIES p = {};
    p.ulEnvironment = 0;
    p.flEnvironmentSize = 7.5f;
    p.flEnvironmentDiffusion = 1.0f;
    p.lRoom = -1000;
    p.lRoomHF = -100;
    p.flDecayTime = 1.49f;
    p.flDecayHFRatio = 0.83f;
    p.flDecayLFRatio = 1.0f;
    p.lReflections = -2602;
    p.flReflectionsDelay = 0.007f;
    p.lReverb = 200;
    p.flReverbDelay = 0.011f;
    p.flEchoTime = 0.25f;
    p.flModulationTime = 0.25f;
    p.flAirAbsorptionHF = -5.0f;
    p.flHFReference = 5000.0f;
    p.flLFReference = 250.0f;
    p.ulFlags = 0x3F;
    return p;
}

// One way to spoil a valid block: the name is printed when an expectation fails, and the function
// changes a single field.
struct Outside {
    const char* m_szField;
    std::function<void(EAXREVERBPROPERTIES&)> m_fnBreak;
};

TEST(RD_EaxReverbCheck, EachFieldJustOutsideItsRangeIsRefused)
{
    // The untouched block has to pass first; otherwise a refusal below could come from some field
    // other than the one being broken.
    EAXREVERBPROPERTIES stValid = Valid();
    ASSERT_TRUE(SND_fn_bCheckEaxReverb(&stValid));
    const Outside aCases[] = {
        {"environment", [](auto& p) { p.ulEnvironment = 27; }},
        {"size low", [](auto& p) { p.flEnvironmentSize = 0.99f; }},
        {"size high", [](auto& p) { p.flEnvironmentSize = 100.01f; }},
        {"diffusion", [](auto& p) { p.flEnvironmentDiffusion = 1.01f; }},
        {"room", [](auto& p) { p.lRoom = 1; }},
        {"room HF", [](auto& p) { p.lRoomHF = -10001; }},
        {"room LF", [](auto& p) { p.lRoomLF = 1; }},
        {"decay time", [](auto& p) { p.flDecayTime = 0.09f; }},
        {"decay HF", [](auto& p) { p.flDecayHFRatio = 2.01f; }},
        {"decay LF", [](auto& p) { p.flDecayLFRatio = 0.09f; }},
        {"reflections", [](auto& p) { p.lReflections = 1001; }},
        {"reflections delay", [](auto& p) { p.flReflectionsDelay = 0.31f; }},
        {"reverb", [](auto& p) { p.lReverb = 2001; }},
        {"reverb delay", [](auto& p) { p.flReverbDelay = 0.11f; }},
        {"echo time", [](auto& p) { p.flEchoTime = 0.07f; }},
        {"echo depth", [](auto& p) { p.flEchoDepth = -0.01f; }},
        {"modulation time", [](auto& p) { p.flModulationTime = 4.01f; }},
        {"modulation depth", [](auto& p) { p.flModulationDepth = 1.01f; }},
        {"air absorption", [](auto& p) { p.flAirAbsorptionHF = 0.01f; }},
        {"HF reference", [](auto& p) { p.flHFReference = 999.0f; }},
        {"LF reference", [](auto& p) { p.flLFReference = 1001.0f; }},
        {"roll-off", [](auto& p) { p.flRoomRolloffFactor = 10.01f; }},
        {"flags", [](auto& p) { p.ulFlags = 256; }},
    };
    for (const Outside& c : aCases) {
        EAXREVERBPROPERTIES p = Valid();
        c.m_fnBreak(p);
        EXPECT_FALSE(SND_fn_bCheckEaxReverb(&p)) << c.m_szField;
        EAXREVERBPROPERTIES out;
        // The last argument switches the range check on. With it one bad end is enough to refuse
        // the mix; without it the same block is mixed all the same.
        EXPECT_FALSE(SND_fn_bInterpolateEaxReverb(&stValid, &p, 0.5f, &out, true)) << c.m_szField;
        EXPECT_TRUE(SND_fn_bInterpolateEaxReverb(&stValid, &p, 0.5f, &out, false)) << c.m_szField;
    }
}

TEST(RD_EaxReverbInterpolation, FieldsMixLinearlyOrExponentiallyByKind)
{
    EAXREVERBPROPERTIES a = Valid();
    EAXREVERBPROPERTIES b = Valid();
    // Levels mix linearly: a quarter of the way from -10000 to 0 is -10000 + 0.25 * 10000 = -7500.
    a.lRoom = -10000;
    b.lRoom = 0;
    // Sizes mix exponentially: halfway between 10 and 100 is sqrt(10 * 100) = 31.62, where a
    // linear mix would give 55.
    a.flEnvironmentSize = 10.0f;
    b.flEnvironmentSize = 100.0f;
    // An exponential mix cannot start from 0, so 0.0001 is added to both delays first. Halfway
    // gives sqrt(0.0001 * 0.3001), about 0.00548, and the offset is not taken off again.
    a.flReflectionsDelay = 0.0f;
    b.flReflectionsDelay = 0.3f;
    // Only flags set in both blocks survive: 0x21 and 0x03 share just 0x01.
    a.ulFlags = 0x21;
    b.ulFlags = 0x03;
    a.vReverbPan = {3.0f, 0.0f, 4.0f};  // length 5: taken to length 1 first
    b.vReverbPan = {0.0f, 0.0f, 0.0f};
    EAXREVERBPROPERTIES o;
    ASSERT_TRUE(SND_fn_bInterpolateEaxReverb(&a, &b, 0.25f, &o, true));
    EXPECT_EQ(o.lRoom, -7500);
    // Both ends have environment 0, yet a mixed block carries 26.
    EXPECT_EQ(o.ulEnvironment, 26u);
    EXPECT_EQ(o.ulFlags, 0x01u);
    EXPECT_EQ(o.lRoomHF, a.lRoomHF);
    // The pan (3, 0, 4) is scaled to (0.6, 0, 0.8) and then mixed a quarter of the way towards
    // zero, leaving 0.45 and 0.6. Unscaled, x would be 2.25.
    EXPECT_NEAR(o.vReverbPan.x, 0.6f * 0.75f, 1e-6);
    EXPECT_NEAR(o.vReverbPan.z, 0.8f * 0.75f, 1e-6);
    ASSERT_TRUE(SND_fn_bInterpolateEaxReverb(&a, &b, 0.5f, &o, true));
    EXPECT_NEAR(o.flEnvironmentSize, 31.62f, 0.01f);
    EXPECT_NEAR(o.flReflectionsDelay, std::sqrt(0.0001 * 0.3001) - 0.0 /* the offset stays */, 1e-6);

    // At 1 and below 0 an end block comes back byte for byte, with nothing mixed: the environment
    // stays 0 instead of 26, and the first block's pan keeps its length of 5.
    ASSERT_TRUE(SND_fn_bInterpolateEaxReverb(&a, &b, 1.0f, &o, true));
    EXPECT_EQ(std::memcmp(&o, &b, sizeof o), 0);
    ASSERT_TRUE(SND_fn_bInterpolateEaxReverb(&a, &b, -0.5f, &o, true));
    EXPECT_EQ(std::memcmp(&o, &a, sizeof o), 0);
}

// The preset handed to the upper half, and also the source of Target(), so a value changed here
// changes what the tests expect as well.
SND_st_ReverbPreset Hall(u32 ulId)
{
    SND_st_ReverbPreset p = {};
    p.m_ulId = ulId;
    p.m_lRoom = 0;
    p.m_lRoomHF = -300;
    p.m_fDecayTime = 6.0f;
    p.m_fDecayHFRatio = 1.0f;
    p.m_fDecayLFRatio = 1.0f;
    p.m_lReflections = 0;
    p.m_fReflectionsDelay = 0.02f;
    p.m_lReverb = 1000;
    p.m_fReverbDelay = 0.03f;
    p.m_fEnvironmentSize = 50.0f;
    p.m_fEnvironmentDiffusion = 1.0f;
    p.m_fEchoTime = 0.25f;
    p.m_fModulationTime = 0.25f;
    p.m_fHFReference = 5000.0f;
    p.m_fLFReference = 250.0f;
    p.m_fAirAbsorptionHF = -5.0f;
    p.m_ulFlags = 0x20;
    return p;
}

class RD_EaxReverb : public RendererFixture {
protected:
    void StartWithEax()
    {
        // The upper half has the preset before the renderer starts. Preset 5 is the only one it
        // holds, so any other id is unknown.
        m_UpperHalf.SetReverbPresets({Hall(5)});
        ASSERT_EQ(Start(DS_te_DeviceKind::Loopback), 0);
        ASSERT_EQ(m_pRenderer->IsEaxAvailable(), 1);
    }

    // What the listener's FX slot holds now: the last block sent.
    EAXREVERBPROPERTIES Sent() const
    {
        // Reads the slot itself and not the renderer's own record, which does not follow the steps
        // of a transition.
        EAXREVERBPROPERTIES p = {};
        ULONG ulBytes = 0;
        EXPECT_EQ(m_pRenderer->GetEaxListener()->Get(EAXPROPERTYID_EAX_FXSlot0, EAXREVERB_ALLPARAMETERS, nullptr, 0, &p,
                                                     sizeof p, &ulBytes),
                  DS_OK);
        return p;
    }

    // Compares bits, so floats must match exactly; even 0.0 and -0.0 count as different.
    static bool Same(const EAXREVERBPROPERTIES& a, const EAXREVERBPROPERTIES& b)
    {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }

    // Runs the transition to its end, one step interval at a time.
    void Glide()
    {
        // The first update only notes the start time. Of the eleven that follow, ten send the
        // steps and the last puts the preset in force. Each advance is slightly more than 0.1 s,
        // so that rounding cannot leave an update just short of the interval.
        m_pRenderer->Update();
        for (u32 i = 0; i < 11; ++i) {
            rd_test::Advance(0.1001);
            m_pRenderer->Update();
        }
    }

    EAXREVERBPROPERTIES Target() const
    {
        const SND_st_ReverbPreset h = Hall(5);
        EAXREVERBPROPERTIES t = {};
        // The preset's block is expected to carry 26, the same environment that mixed blocks get.
        t.ulEnvironment = 26;
        t.flEnvironmentSize = h.m_fEnvironmentSize;
        t.flEnvironmentDiffusion = h.m_fEnvironmentDiffusion;
        t.lRoom = h.m_lRoom;
        t.lRoomHF = h.m_lRoomHF;
        t.flDecayTime = h.m_fDecayTime;
        t.flDecayHFRatio = h.m_fDecayHFRatio;
        t.flDecayLFRatio = h.m_fDecayLFRatio;
        t.lReflections = h.m_lReflections;
        t.flReflectionsDelay = h.m_fReflectionsDelay;
        t.lReverb = h.m_lReverb;
        t.flReverbDelay = h.m_fReverbDelay;
        t.flEchoTime = h.m_fEchoTime;
        t.flModulationTime = h.m_fModulationTime;
        t.flAirAbsorptionHF = h.m_fAirAbsorptionHF;
        t.flHFReference = h.m_fHFReference;
        t.flLFReference = h.m_fLFReference;
        t.ulFlags = h.m_ulFlags;
        return t;
    }
};

TEST_F(RD_EaxReverb, AChosenPresetIsReachedInTenStepsThenSentOnceMore)
{
    StartWithEax();
    ASSERT_EQ(m_pRenderer->EnableEax(1), 1u);
    const EAXREVERBPROPERTIES stFrom = m_pRenderer->GetCurrentReverb();
    EXPECT_TRUE(Same(stFrom, m_pRenderer->GetDisabledPreset()));
    EXPECT_TRUE(Same(Sent(), stFrom));
    m_pRenderer->SetReverbEffect(5);
    m_pRenderer->Update();  // notes the start
    const EAXREVERBPROPERTIES stTarget = Target();
    rd_test::Advance(0.05);
    m_pRenderer->Update();  // not yet a step interval further
    EXPECT_TRUE(Same(Sent(), stFrom));
    // Together with the 0.05 s above this makes 0.1001 s since the start, so the first pass of the
    // loop needs no advance of its own.
    rd_test::Advance(0.0501);
    for (u32 k = 1; k <= 10; ++k) {
        if (k > 1)
            rd_test::Advance(0.1001);
        m_pRenderer->Update();
        EAXREVERBPROPERTIES stExpected;
        // Each step is mixed from the block the transition began with, not from the step before:
        // step 3 is 0.3 of the whole way.
        SND_fn_bInterpolateEaxReverb(&stFrom, &stTarget, k / 10.0f, &stExpected, false);
        EXPECT_TRUE(Same(Sent(), stExpected)) << k;
        EXPECT_EQ(Sent().ulEnvironment, 26u) << k;
        // The steps leave the reverb in force alone.
        EXPECT_TRUE(Same(m_pRenderer->GetCurrentReverb(), stFrom)) << k;
    }
    EXPECT_TRUE(Same(Sent(), stTarget));
    // The tenth step already sent the target, but only the update after it makes the target the
    // current reverb.
    rd_test::Advance(0.1001);
    m_pRenderer->Update();
    EXPECT_TRUE(Same(m_pRenderer->GetCurrentReverb(), stTarget));
    EXPECT_TRUE(Same(Sent(), stTarget));
}

TEST_F(RD_EaxReverb, AnUnknownIdChangesNothing)
{
    snd_fake::SoundErrors errors;
    StartWithEax();
    ASSERT_EQ(m_pRenderer->EnableEax(1), 1u);
    const EAXREVERBPROPERTIES stBefore = Sent();
    m_pRenderer->SetReverbEffect(99);
    // Gives a transition time to run to its end, had the unknown id started one.
    Glide();
    EXPECT_TRUE(Same(Sent(), stBefore));
    EXPECT_TRUE(Same(m_pRenderer->GetCurrentReverb(), stBefore));
    ASSERT_EQ(errors.Numbered(8).size(), 1u);
    EXPECT_EQ(errors.Numbered(8)[0].m_Text, "Invalid reverb effect Id.");
}

TEST_F(RD_EaxReverb, SwitchingEaxOnAndOff)
{
    StartWithEax();
    // The answer is not simply the new state: switching off gives 1 when EAX was off already and 0
    // when it really went off.
    EXPECT_EQ(m_pRenderer->EnableEax(0), 1u);  // already off
    EXPECT_EQ(m_pRenderer->EnableEax(1), 1u);
    EXPECT_EQ(m_pRenderer->EnableEax(1), 1u);  // already on
    m_pRenderer->SetReverbEffect(5);
    Glide();
    ASSERT_TRUE(Same(Sent(), Target()));
    EXPECT_EQ(m_pRenderer->EnableEax(0), 0u);
    EXPECT_TRUE(Same(Sent(), m_pRenderer->GetDisabledPreset()));
    EXPECT_EQ(m_pRenderer->IsEaxEnabled(), 0u);
    // Switching on sends the current reverb at once, without a transition.
    EXPECT_EQ(m_pRenderer->EnableEax(1), 1u);
    EXPECT_TRUE(Same(Sent(), Target()));
    // The upper half's switch reaches the renderer.
    EXPECT_EQ(SND_fn_bSetEaxEnabled(0), 0u);
    EXPECT_TRUE(Same(Sent(), m_pRenderer->GetDisabledPreset()));
}

TEST_F(RD_EaxReverb, WhileEaxIsOffAChosenPresetIsTakenOverSilently)
{
    StartWithEax();
    const EAXREVERBPROPERTIES stBefore = Sent();
    m_pRenderer->SetReverbEffect(5);
    // With EAX off there are no steps: the preset is current as soon as it is chosen, before any
    // update.
    EXPECT_TRUE(Same(m_pRenderer->GetCurrentReverb(), Target()));
    Glide();
    EXPECT_TRUE(Same(Sent(), stBefore));
    EXPECT_EQ(m_pRenderer->EnableEax(1), 1u);
    EXPECT_TRUE(Same(Sent(), Target()));
}

TEST_F(RD_EaxReverb, SwitchedOffDuringATransitionTheReverbStaysSilent)
{
    StartWithEax();
    ASSERT_EQ(m_pRenderer->EnableEax(1), 1u);
    m_pRenderer->SetReverbEffect(5);
    m_pRenderer->Update();
    for (u32 k = 0; k < 3; ++k) {
        rd_test::Advance(0.1001);
        m_pRenderer->Update();
    }
    ASSERT_EQ(Sent().ulEnvironment, 26u);
    EXPECT_EQ(m_pRenderer->EnableEax(0), 0u);
    // Three steps are done, so seven steps and the closing update remain; nine updates cover those
    // eight with one to spare.
    for (u32 k = 0; k < 9; ++k) {
        rd_test::Advance(0.1001);
        m_pRenderer->Update();
        EXPECT_TRUE(Same(Sent(), m_pRenderer->GetDisabledPreset())) << k;
    }
    // The transition still ended: the preset is in force for the next switch.
    EXPECT_TRUE(Same(m_pRenderer->GetCurrentReverb(), Target()));
    EXPECT_EQ(m_pRenderer->EnableEax(1), 1u);
    EXPECT_TRUE(Same(Sent(), Target()));
}

TEST_F(RD_EaxReverb, WithoutEaxTheSwitchAnswers0AndWarns)
{
    snd_fake::SoundErrors errors;
    ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    EXPECT_EQ(m_pRenderer->EnableEax(1), 0u);
    const auto reports = errors.Numbered(0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text, "Cannot enable EAX, EAX is not supported on this sound card");
    EXPECT_EQ(reports[0].m_ulLevel, 2u);
    // Already off, so the answer is 1, just as on a device with EAX.
    EXPECT_EQ(m_pRenderer->EnableEax(0), 1u);
    m_pRenderer->SetReverbEffect(5);  // nothing happens without EAX
    Glide();
}

// ---- heard on the loopback device ----

class RD_EaxReverbHeard : public RD_EaxReverb {
protected:
    // A click on a 3D voice at the listener that sends to the reverb; the
    // energy 100 ms to 300 ms after it.
    f64 TailEnergy()
    {
        DSBufferEx voice;
        IDirectSoundBuffer* pBuffer = SND_fn_pGetPooledBuffer(44100, 1, 0x80B0);
        EXPECT_NE(pBuffer, nullptr);
        EXPECT_EQ(voice.Attach(pBuffer, 1, 1), 1u);
        voice.SetReverbSend(1);
        EXPECT_EQ(voice.SetEaxRoom(), 1u);
        // 200 ms of buffer, silent after the first 64 samples (about 1.5 ms), so the voice adds
        // nothing of its own later on.
        std::vector<s16> click(8820, 0);
        for (u32 i = 0; i < 64; ++i)
            click[i] = static_cast<s16>(i % 2 ? -20000 : 20000);
        rd_test::Fill(pBuffer, click);
        EXPECT_EQ(voice.Play(0, 0, 0), DS_OK);
        std::vector<s16> out(2 * 13230);
        EXPECT_EQ(DS_fn_lRenderLoopback(13230, out.data()), 13230);
        voice.Stop();
        f64 dEnergy = 0.0;
        // Starts 4410 stereo frames in, 100 ms after the start, when the click itself is long over
        // and only its tail can count.
        for (u32 i = 2 * 4410; i < out.size(); ++i)
            dEnergy += static_cast<f64>(out[i]) * out[i];
        return dEnergy;
    }
};

TEST_F(RD_EaxReverbHeard, AClicksTailIsThereWithEaxOnAndGoneWhenSwitchedOff)
{
    StartWithEax();
    ASSERT_EQ(m_pRenderer->EnableEax(1), 1u);
    m_pRenderer->SetReverbEffect(5);
    Glide();
    const f64 dOn = TailEnergy();
    // Keeps the comparison below meaningful: without a real tail here, two near-silent results
    // could satisfy or fail it by chance.
    EXPECT_GT(dOn, 1.0e6);
    ASSERT_EQ(m_pRenderer->EnableEax(0), 0u);
    // One second is rendered and thrown away, so that what remains of the first click's tail is
    // not counted in the second measurement.
    std::vector<s16> settle(2 * 44100);
    ASSERT_EQ(DS_fn_lRenderLoopback(44100, settle.data()), 44100);
    const f64 dOff = TailEnergy();
    EXPECT_LT(dOff, dOn / 1000.0);
}

}  // namespace
