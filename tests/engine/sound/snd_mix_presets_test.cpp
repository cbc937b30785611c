// Mix presets: their resource, and how priorities, durations, suspension and
// the fade arguments move the volume lines, on the frame clock.
#include "engine/sound/snd_mix_presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/foundation/load_entry.h"
#include "engine/sound/snd_engine_fixture.h"
#include "engine/sound/snd_sound.h"
#include "tools/lib/sound_binding_writer.h"
#include "trov/core/trov_memory.h"

namespace {

using KovaTools::Bytes;

// Hands the payload to the reader as a load entry and returns the reader's verdict, so a test can
// check refused data as well as the fields that were read.
bool Read(const Bytes& payload, SND_st_MixPreset* p)
{
    kova_test::LoadEntry entry(payload, {});
    return SND_fn_bReadMixPreset(p, entry.Get());
}

TEST(SND_MixPresetResource, OffsetsBeyondTheDataAreZeroAndTheFlagsBitZeroIsSet)
{
    KovaTools::MixPreset w;
    w.groupOffsets = {1.0f, 2.0f};
    for (int i = 0; i < 20; ++i)
        w.lineOffsets.push_back(-1.0f - i);
    w.priority = 3;
    w.flags = 0x4;  // bit 0 clear: no suspends-lower byte follows
    SND_st_MixPreset p{};
    ASSERT_TRUE(Read(KovaTools::WriteMixPreset(w), &p));
    EXPECT_EQ(p.m_ucLineCount, 20);
    EXPECT_FLOAT_EQ(p.m_afLineOffsets[19], -20.0f);
    for (u32 i = 20; i < 40; ++i)
        EXPECT_FLOAT_EQ(p.m_afLineOffsets[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(p.m_afGroupOffsets[1], 2.0f);
    EXPECT_EQ(p.m_ucPriority, 3);
    // The data held 0x4; the reader sets bit 0 itself, which makes 0x5.
    EXPECT_EQ(p.m_ucFlags, 0x5);
    EXPECT_EQ(p.m_ucSuspendsLower, 0);

    // With bit 0 set in the data the suspends-lower byte follows, and its value must come through.
    w.flags = 1;
    w.suspendsLower = 1;
    SND_st_MixPreset q{};
    ASSERT_TRUE(Read(KovaTools::WriteMixPreset(w), &q));
    EXPECT_EQ(q.m_ucSuspendsLower, 1);
}

TEST(SND_MixPresetResource, ExtraOffsetsAreReadPastAndBadDataIsRefused)
{
    KovaTools::MixPreset w;
    w.groupOffsets.assign(10, 1.0f);
    // The preset keeps 40 line offsets, so entries 40 to 44 have no place. They must still be
    // consumed, or the priority would be read from the middle of them.
    w.lineOffsets.assign(45, -2.0f);
    w.priority = 4;
    w.suspendsLower = 1;
    SND_st_MixPreset p{};
    ASSERT_TRUE(Read(KovaTools::WriteMixPreset(w), &p));
    EXPECT_FLOAT_EQ(p.m_afLineOffsets[39], -2.0f);
    EXPECT_EQ(p.m_ucPriority, 4);
    EXPECT_EQ(p.m_ucSuspendsLower, 1) << "read after the dropped offsets";

    const Bytes whole = KovaTools::WriteMixPreset(w);
    SND_st_MixPreset cut{};
    EXPECT_FALSE(Read(Bytes(whole.begin(), whole.end() - 1), &cut)) << "one byte short";
    // The priority is used directly as a slot index and 4 is the highest slot, so 5 has to be
    // refused at load, before anything indexes the slots with it.
    w.priority = 5;
    SND_st_MixPreset high{};
    EXPECT_FALSE(Read(KovaTools::WriteMixPreset(w), &high)) << "no slot for priority 5";
}

class SND_MixPresets : public kova_test::SoundEngineTest {
protected:
    void TearDown() override
    {
        // The slots give up their references while the context still exists. Then the test's own
        // reference goes, and the base teardown comes last.
        SND_fn_vReleaseMixPresets(m_pContext.get());
        for (SND_st_MixPreset* p : m_Owned)
            SND_fn_vReleaseMixPreset(p);
        SoundEngineTest::TearDown();
    }
    // A preset as the loader gives it: one reference, the test's.
    SND_st_MixPreset* New(u8 ucPriority, std::vector<f32> afOffsets, u8 ucSuspendsLower = 0)
    {
        // Zeroed memory leaves each line not named in afOffsets at an offset of 0 dB. The list
        // must not be longer than the preset's line table, as the copy below has no bound.
        auto* p = ENG_fn_pNewZeroed16<SND_st_MixPreset>();
        p->m_uwReferenceCount = 1;
        p->m_ucPriority = ucPriority;
        p->m_ucSuspendsLower = ucSuspendsLower;
        p->m_ucFlags = 1;
        for (u32 i = 0; i < afOffsets.size(); ++i)
            p->m_afLineOffsets[i] = afOffsets[i];
        // Remembered so that TearDown gives back the test's reference; a test must not release it
        // itself.
        m_Owned.push_back(p);
        return p;
    }
    SND_st_MixPreset* Slot(u8 ucPriority) const { return m_pContext->m_apstMixPresets[ucPriority]; }
    std::vector<SND_st_MixPreset*> m_Owned;
};

TEST_F(SND_MixPresets, ALowerPriorityFillsItsSlotButAppliesNothing)
{
    SND_st_MixPreset* pHigh = New(3, {0.0f, -6.0f});
    // After the preset come the curve and time of the fade in, the duration (-1 for no end), then
    // the curve and time used when the preset is taken off again.
    SND_fn_vApplyMixPreset(pHigh, 0, 0.0f, -1.0f, 0, 0.0f);
    EXPECT_FLOAT_EQ(Target(1), -6.0f);
    EXPECT_EQ(m_pContext->m_ucCurrentMixPriority, 3);

    SND_st_MixPreset* pLow = New(2, {0.0f, -20.0f});
    SND_fn_vApplyMixPreset(pLow, 0, 0.0f, -1.0f, 0, 0.0f);
    EXPECT_EQ(Slot(2), pLow);
    EXPECT_EQ(pLow->m_ucActive, 1);
    EXPECT_EQ(pLow->m_uwReferenceCount, 2) << "the slot's reference";
    EXPECT_FLOAT_EQ(Target(1), -6.0f) << "nothing applied";
    EXPECT_EQ(m_pContext->m_ucCurrentMixPriority, 3);
}

TEST_F(SND_MixPresets, TimeSuspendedDoesNotCountTowardTheDuration)
{
    SND_st_MixPreset* p = New(1, {0.0f, -3.0f});
    // The clock stands at 100 here. Five seconds of duration plus the two spent suspended, from
    // 101 to 103, put the end at 107.
    SND_fn_vApplyMixPreset(p, 0, 0.0f, 5.0f, 0, 0.0f);
    SetNow(101.0);
    SND_fn_vSuspendMixPreset(p, 0, 0.0f);
    SetNow(103.0);
    // This call ends the suspension, and the time spent in it is added to the preset's allowance.
    SND_fn_vUpdateMixPreset(p, 0, 0.0f);
    for (f64 dNow : {103.0, 106.9}) {
        SND_fn_vExpireMixPresets(m_pContext.get(), dNow);
        EXPECT_EQ(Slot(1), p) << "still running at " << dNow;
    }
    // The limit is inclusive: at exactly 107.0 the preset goes, while at 106.9 it was still in its
    // slot.
    SND_fn_vExpireMixPresets(m_pContext.get(), 107.0);
    EXPECT_EQ(Slot(1), nullptr) << "expired 7 s after its activation";
    EXPECT_EQ(p->m_ucActive, 0);
}

TEST_F(SND_MixPresets, AnOutOfRangeCurveOrTimeBecomesCurveZeroOverATenthOfASecond)
{
    const SndReal rTenth = SND_fn_rConvertFloatTimeToRealTime(0.1f);
    SND_st_MixPreset* pSolo = New(1, {0.0f, -4.0f});
    // Curve 12 is the first one past the range. The fallback replaces the time as well as the
    // curve, so the 3 s asked for are dropped.
    SND_fn_vApplyMixPresetExclusive(pSolo, 12, 3.0f);
    EXPECT_EQ(Fade(1).m_ulCurve, 0u);
    EXPECT_EQ(Fade(1).m_rFadeTime, rTenth);
    EXPECT_EQ(pSolo->m_fDuration, -1.0f);

    SND_fn_vApplyMixPresetExclusive(pSolo, 11, 3.0f);
    EXPECT_EQ(Fade(1).m_ulCurve, 11u) << "curve 11 is in range";

    SND_st_MixPreset* pLow = New(0, {0.0f, -8.0f});
    SND_fn_vReleaseMixPresets(m_pContext.get());
    SND_fn_vApplyMixPreset(pLow, 0, 0.0f, -1.0f, 0, 0.0f);
    // Reapplying the slots has a tighter limit for the lower ones: curve 2 already falls back,
    // while curve 1 below keeps both its number and its 3 s.
    SND_fn_vApplyMixPresets(m_pContext.get(), 2, 3.0f);
    EXPECT_EQ(Fade(1).m_ulCurve, 0u) << "above curve 1 for the lower slots";
    EXPECT_EQ(Fade(1).m_rFadeTime, rTenth);
    SND_fn_vApplyMixPresets(m_pContext.get(), 1, 3.0f);
    EXPECT_EQ(Fade(1).m_ulCurve, 1u);
    EXPECT_EQ(Fade(1).m_rFadeTime, SND_fn_rConvertFloatTimeToRealTime(3.0f));
}

TEST_F(SND_MixPresets, DeactivatingATopPresetThatSuspendsLowerOnesRestoresThemWithItsFade)
{
    SND_st_MixPreset* pLow = New(1, {0.0f, -4.0f});
    SND_fn_vApplyMixPreset(pLow, 0, 0.0f, -1.0f, 0, 0.0f);
    SND_st_MixPreset* pTop = New(4, {0.0f, -30.0f}, 1);
    // The last two arguments, curve 1 over 2 s, are what the deactivation must use to bring the
    // lower preset back; pLow's own fade was curve 0 over 0 s.
    SND_fn_vApplyMixPreset(pTop, 0, 0.0f, -1.0f, 1, 2.0f);
    EXPECT_EQ(pLow->m_ucSuspended, 1);
    EXPECT_FLOAT_EQ(Target(1), -30.0f);

    SND_fn_vDeactivateMixPreset(pTop);
    EXPECT_EQ(Slot(4), nullptr);
    EXPECT_EQ(pLow->m_ucSuspended, 0);
    EXPECT_FLOAT_EQ(Target(1), -4.0f);
    EXPECT_EQ(Fade(1).m_ulCurve, 1u);
    EXPECT_EQ(Fade(1).m_rFadeTime, SND_fn_rConvertFloatTimeToRealTime(2.0f));
    // The current priority falls from 4 to that of the highest preset left, so a later preset of
    // priority 2 would apply again.
    EXPECT_EQ(m_pContext->m_ucCurrentMixPriority, 1);
}

TEST_F(SND_MixPresets, LineZeroFollowsTheMovieRampAtMostAsFastAsOverTwoTenths)
{
    m_pContext->m_fMovieVolume = -2.0f;
    SND_st_MixPreset* p = New(0, {-10.0f});
    SND_fn_vApplyMixPreset(p, 0, 0.1f, -1.0f, 0, 0.0f);
    EXPECT_FLOAT_EQ(m_pContext->m_fMovieVolumeTarget, -10.0f);
    // From -2 to -10 dB is -8 dB. The 0.1 s asked for is raised to 0.2 s, which gives -40 dB per
    // second instead of -80.
    EXPECT_FLOAT_EQ(m_pContext->m_fMovieVolumeRate, -8.0f / 0.2f);
}

TEST_F(SND_MixPresets, VolumeGroupZeroAlwaysReadsZero)
{
    // Keeps the override out of the result, so that the 0 read for group 0 below comes from the
    // getter's own rule and not from an override value.
    m_pContext->m_lGroup0Override = -1;  // as a new context has it
    for (u8 g : {0, 1})
        SND_fn_vSetVolumeGroupValue(g, -5.0f);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeGroupValue(0), 0.0f);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeGroupValue(1), -5.0f);
}

// Offsets written by a hand that is not ours, and script fade times of no
// number: every line ends in range (NaN silence), the movie ramp keeps a
// number, and the fade time of no number is the fallback's.
TEST_F(SND_MixPresets, OffsetsOfNoNumberOrPastFullScaleEndInRange)
{
    constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN(), kInf = std::numeric_limits<f32>::infinity();
    const struct {
        const char* m_szName;
        f32 m_fOffset;
        // The sum is held between -96 and 0 dB: +20 ends at 0, -6 passes unchanged and NaN counts
        // as silence.
        f32 m_fHeard;  // on line 1, whose own volume is 0 dB
    } rows[] = {
        {"NaN", kNaN, -96.0f},      {"PlusInfinity", kInf, 0.0f},  {"MinusInfinity", -kInf, -96.0f},
        {"TenToTheTen", 1e10f, 0.0f}, {"PlusTwentyDb", 20.0f, 0.0f}, {"MinusSixDb", -6.0f, -6.0f},
    };
    for (const auto& row : rows) {
        for (const f32 fTime : {0.0f, 0.5f, kNaN, kInf}) {
            SCOPED_TRACE(testing::Message() << row.m_szName << " over " << fTime << " s");
            SND_st_MixPreset* p = New(1, {row.m_fOffset, row.m_fOffset});
            SND_fn_vApplyMixPreset(p, 0, fTime, -1.0f, 0, 0.0f);
            EXPECT_FLOAT_EQ(Target(1), row.m_fHeard);
            EXPECT_TRUE(std::isfinite(m_pContext->m_fMovieVolumeTarget));
            EXPECT_TRUE(std::isfinite(m_pContext->m_fMovieVolumeRate));
            // One step is enough to carry a NaN target or rate into the volume, where later steps
            // could not get rid of it.
            SND_fn_vStepMovieVolume(m_pContext.get(), 100.5);
            EXPECT_FALSE(std::isnan(m_pContext->m_fMovieVolume));
            SND_fn_vApplyMixPresetExclusive(p, 0, fTime);
            EXPECT_FLOAT_EQ(Target(1), row.m_fHeard);
            SND_fn_vReleaseMixPresets(m_pContext.get());
            // The rows share one context, so the priority and the ramp are put back by hand;
            // otherwise one row's state would decide the next row's result.
            m_pContext->m_ucCurrentMixPriority = 0;
            m_pContext->m_fMovieVolume = 0.0f;
            m_pContext->m_fMovieVolumeRate = 0.0f;
            m_pContext->m_dMovieVolumeTime = 0.0;
        }
    }
}

// A preset whose count is full is not put in its slot: the slot keeps the
// one it had, and the full count does not move (never to 0, which the next
// release would free under every other holder). With room it goes in and
// the old one is given back.
TEST_F(SND_MixPresets, APresetWhoseCountIsFullIsNotPutInItsSlot)
{
    for (const bool bFull : {false, true}) {
        SCOPED_TRACE(bFull ? "full" : "with room");
        SND_st_MixPreset* pOld = New(2, {0.0f, -4.0f});
        SND_fn_pSetMixPresetSlot(2, pOld);
        ASSERT_EQ(pOld->m_uwReferenceCount, 2);
        SND_st_MixPreset* p = New(2, {0.0f, -20.0f});
        // 0xFFFF is the largest count a u16 holds and one more would wrap to 0; 0xFFFE leaves room
        // for exactly one reference.
        const u16 uwStart = bFull ? u16(0xFFFF) : u16(0xFFFE);
        p->m_uwReferenceCount = uwStart;
        // The return value is the preset that was replaced, or null when the new one was refused.
        EXPECT_EQ(SND_fn_pSetMixPresetSlot(2, p), bFull ? nullptr : pOld);
        EXPECT_EQ(Slot(2), bFull ? pOld : p);
        EXPECT_EQ(p->m_uwReferenceCount, 0xFFFF);
        EXPECT_EQ(pOld->m_uwReferenceCount, bFull ? 2 : 1);
        // Emptying the slot releases whichever preset it holds: pOld goes from 2 to 1 in the full
        // case, p from 0xFFFF to 0xFFFE in the other.
        SND_fn_pSetMixPresetSlot(2, nullptr);
        EXPECT_EQ(p->m_uwReferenceCount, uwStart);
        EXPECT_EQ(pOld->m_uwReferenceCount, 1);
        p->m_uwReferenceCount = 1;  // the test's, released at the end
    }
}

}  // namespace
