// The view-settings blender: blends by group over time, fades through the
// neutral partner, god rays that follow the environment, the records its
// two lists hold, and blend times and steps that cannot poison the view.
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "trov/core/trov_memory.h"

namespace {

// Each test gets a blender of its own from zeroed storage, set up before the body and freed after
// it. A test that frees the blender itself must set m_p to null, as TearDown still passes m_p on.
class REN_ViewBlender : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_p = ENG_fn_pNewZeroed16<REN_st_ViewBlender>();
        ASSERT_NE(m_p, nullptr);
        REN_fn_vInitViewBlender(m_p);
    }
    void TearDown() override { REN_fn_vFreeViewBlender(m_p); }

    // A record that defines the groups of ulMask and switches on ulEnabled.
    static REN_st_ViewSettings Record(u32 ulMask, u32 ulEnabled)
    {
        // The record is not initialised at its declaration, so the init call has to come before
        // the two masks are set. Fields a test leaves alone keep the init's values.
        REN_st_ViewSettings st;
        REN_fn_vInitViewSettings(&st);
        st.m_ulGroupMask = ulMask;
        st.m_ulEnabledGroups = ulEnabled;
        return st;
    }
    // A record held on the heap as a loaded one would be (count 0).
    static REN_st_ViewSettings* Loaded()
    {
        // Copying from null yields a fresh heap record. Its count goes to 0, so a test must set it
        // before taking or releasing references. Its flags are cleared so that it does not carry
        // the private-copy bit, which the override test expects on an entry's copy only.
        REN_st_ViewSettings* p = REN_fn_pstCopyViewSettings(nullptr);
        p->m_uwRefCount = 0;
        p->m_ulFlags = 0;
        return p;
    }
    REN_st_ViewSettings& Current() { return m_p->m_stCurrent; }
    REN_st_ViewBlender* m_p = nullptr;
};

// Group n is bit n of the masks and element n of the blender's timer and duration arrays, so zoom
// is read below as m_afDurations[7] and m_afTimers[7].
constexpr u32 kZoom = 1u << 7;

TEST_F(REN_ViewBlender, ABlendTimeOfZeroReachesTheTargetAtTheNextUpdateAndEnds)
{
    REN_st_ViewSettings st = Record(kZoom, kZoom);
    st.m_fZoomStrength = 0.8f;
    REN_fn_vApplyViewSettingsMasked(m_p, &st, 0.0f);
    // Applying a record only prepares the blend. The current settings first change in the update,
    // even when the blend time is 0.
    EXPECT_EQ(Current().m_fZoomStrength, 0.0f);
    REN_fn_vUpdateViewBlender(m_p, 0.016f);
    EXPECT_EQ(Current().m_fZoomStrength, 0.8f);
    EXPECT_TRUE(Current().m_ulEnabledGroups & kZoom);
    // A finished blend takes its group's bit out of both the start and the target record. The
    // target bit is therefore the sign of a running blend, and other tests read it that way.
    EXPECT_FALSE(m_p->m_stStart.m_ulGroupMask & kZoom);
    EXPECT_FALSE(m_p->m_stTarget.m_ulGroupMask & kZoom);
    // The step is also kept scaled by 30: 0.016 * 30 = 0.48.
    EXPECT_FLOAT_EQ(m_p->m_fFrameTime30, 0.48f);
}

TEST_F(REN_ViewBlender, ABlendMovesLinearlyAndOnlyTheGroupsTheRecordDefines)
{
    REN_st_ViewSettings st = Record(kZoom, kZoom);
    st.m_fZoomStrength = 1.0f;
    st.m_fGodRayStrength = 5.0f;  // group 5 is not defined by it
    REN_fn_vApplyViewSettingsMasked(m_p, &st, 2.0f);
    REN_fn_vUpdateViewBlender(m_p, 0.5f);
    // The timer holds 0.5 of 2 seconds, so a quarter of the way from 0 to 1 is reached. The next
    // step brings it to 1.5 of 2, which is 0.75. Both values are measured from the start of the
    // blend, not from the previous frame's result.
    EXPECT_FLOAT_EQ(Current().m_fZoomStrength, 0.25f);
    REN_fn_vUpdateViewBlender(m_p, 1.0f);
    EXPECT_FLOAT_EQ(Current().m_fZoomStrength, 0.75f);
    EXPECT_EQ(Current().m_fGodRayStrength, 0.0f);
    EXPECT_TRUE(m_p->m_stTarget.m_ulGroupMask & kZoom);  // still running
}

TEST_F(REN_ViewBlender, SwitchingAGroupOffFadesToNeutralAndClearsTheBitAtTheEnd)
{
    // Time 0 and one update put zoom fully on, so the fade below starts from known values:
    // strength 1 and centre 0.9.
    REN_st_ViewSettings stOn = Record(kZoom, kZoom);
    stOn.m_fZoomStrength = 1.0f;
    stOn.m_fZoomCentreX = 0.9f;
    REN_fn_vApplyViewSettingsMasked(m_p, &stOn, 0.0f);
    REN_fn_vUpdateViewBlender(m_p, 0.1f);

    REN_st_ViewSettings stOff = Record(kZoom, 0);
    // Blending to this value would give (1 + 7) / 2 = 4 at half time instead of the 0.5 expected
    // below.
    stOff.m_fZoomStrength = 7.0f;  // an off record's values are not blended to
    REN_fn_vApplyViewSettingsMasked(m_p, &stOff, 1.0f);
    REN_fn_vUpdateViewBlender(m_p, 0.5f);
    EXPECT_TRUE(Current().m_ulEnabledGroups & kZoom);  // on during the fade
    EXPECT_FLOAT_EQ(Current().m_fZoomStrength, 0.5f);  // halfway to neutral 0
    EXPECT_FLOAT_EQ(Current().m_fZoomCentreX, 0.7f);   // halfway to 0.5

    // A second off record during the fade changes nothing for the group.
    REN_st_ViewSettings stOffAgain = Record(kZoom, 0);
    REN_fn_vApplyViewSettingsMasked(m_p, &stOffAgain, 10.0f);
    // The running fade keeps its length of 1 second. Had the second record restarted it with 10
    // seconds, the next half second would not finish it and the checks at the end would fail.
    EXPECT_EQ(m_p->m_afDurations[7], 1.0f);

    // 0.5 + 0.5 reaches the duration of 1 second. Only now is the enabled bit cleared, so the
    // effect stays visible for the whole fade instead of vanishing at its first frame.
    REN_fn_vUpdateViewBlender(m_p, 0.5f);
    EXPECT_FALSE(Current().m_ulEnabledGroups & kZoom);
    EXPECT_EQ(Current().m_fZoomStrength, 0.0f);
}

TEST_F(REN_ViewBlender, GodRaysFollowTheFadePartnerWhileIdle)
{
    // Without an environment the partner holds the neutral values; an idle
    // group 5 is blended to it every update.
    Current().m_fGodRayStrength = 3.0f;
    // The current and partner values differ on purpose, and no record is applied. The change can
    // then only come from the idle handling of group 5, which takes over the partner's values in
    // full in one update, without a timer.
    Current().m_fSunDistance = 40.0f;
    m_p->m_stFadePartner.m_fGodRayStrength = 0.25f;
    m_p->m_stFadePartner.m_fSunDistance = 900.0f;
    REN_fn_vUpdateViewBlender(m_p, 0.016f);
    EXPECT_EQ(Current().m_fGodRayStrength, 0.25f);
    EXPECT_EQ(Current().m_fSunDistance, 900.0f);
    // Another idle group is left alone.
    Current().m_fZoomStrength = 3.0f;
    // Zoom has no blend running either, but its value stays at 3. Following the partner while idle
    // must not spread to this group, or settings written outside a blend would be lost.
    REN_fn_vUpdateViewBlender(m_p, 0.016f);
    EXPECT_EQ(Current().m_fZoomStrength, 3.0f);
}

TEST(REN_ViewBlend, BlurTapsRoundUpAndDepthRangesStayInOrder)
{
    // This suite uses plain TEST with a name other than the fixture's, because GoogleTest does not
    // allow TEST and TEST_F in one suite. The blend function works on bare records and needs no
    // blender.
    REN_st_ViewSettings stFrom, stTo, stOut;
    REN_fn_vInitViewSettings(&stFrom);
    REN_fn_vInitViewSettings(&stTo);
    REN_fn_vInitViewSettings(&stOut);
    stFrom.m_ucBlurTapsX = 2;
    stTo.m_ucBlurTapsX = 5;
    stTo.m_ulBlurRegion = 2;
    // The first argument is a group number, not a mask, and the target stands before the fraction
    // while the source comes last. Swapping the two records would still compile. Taps at 0.5 are 2
    // + 0.5 * (5 - 2) = 3.5, rounded up to 4.
    REN_fn_vBlendViewSettingsGroup(0, &stOut, &stTo, 0.5f, &stFrom);
    EXPECT_EQ(stOut.m_ucBlurTapsX, 4);
    EXPECT_EQ(stOut.m_ucBlurTapsY, 2);
    // The region is a choice and cannot be interpolated, so the target's value is taken whole,
    // here already at the halfway point.
    EXPECT_EQ(stOut.m_ulBlurRegion, 2u);

    stFrom.m_fNearBlurStart = 10.0f;
    stFrom.m_fNearBlurEnd = 12.0f;
    stTo.m_fNearBlurStart = 30.0f;
    stTo.m_fNearBlurEnd = 0.0f;
    stTo.m_fFarBlurStart = 0.0f;
    stTo.m_fFarBlurEnd = 0.0f;
    REN_fn_vBlendViewSettingsGroup(6, &stOut, &stTo, 0.5f, &stFrom);
    // The start blends to (10 + 30) / 2 = 20. The end would blend to (12 + 0) / 2 = 6, in front of
    // the start, so it is raised to the start and the range becomes empty, not inverted.
    EXPECT_EQ(stOut.m_fNearBlurStart, 20.0f);
    EXPECT_EQ(stOut.m_fNearBlurEnd, 20.0f);  // was 6
    // The target's far distances are 0, so at 0.5 the results are half of the initial values that
    // stFrom still holds.
    EXPECT_EQ(stOut.m_fFarBlurStart, 500.0f);
    EXPECT_EQ(stOut.m_fFarBlurEnd, 5000.0f);
}

TEST_F(REN_ViewBlender, PairSelectionFollowsTheEnabledEnds)
{
    // The result tells which ends have the group enabled: 1 for the start only, 2 for the target
    // only, 3 for both and 4 for neither. An end without the bit is replaced by the fade partner,
    // which is how switching on or off becomes a fade from or to neutral.
    const struct {
        u32 m_ulStart, m_ulTarget;
        s32 m_lResult;
        bool m_bFromStart, m_bToTarget;
    } kCases[] = {
        {kZoom, kZoom, 3, true, true}, {kZoom, 0, 1, true, false}, {0, kZoom, 2, false, true}, {0, 0, 4, false, false}};
    for (const auto& c : kCases) {
        m_p->m_stStart.m_ulEnabledGroups = c.m_ulStart;
        m_p->m_stTarget.m_ulEnabledGroups = c.m_ulTarget;
        REN_st_ViewSettings* pFrom = nullptr;
        REN_st_ViewSettings* pTo = nullptr;
        EXPECT_EQ(REN_fn_lSelectViewSettingsPair(m_p, kZoom, &pFrom, &pTo), c.m_lResult);
        EXPECT_EQ(pFrom, c.m_bFromStart ? &m_p->m_stStart : &m_p->m_stFadePartner);
        EXPECT_EQ(pTo, c.m_bToTarget ? &m_p->m_stTarget : &m_p->m_stFadePartner);
        // With one output pointer null the other is not written either, so a caller must pass both
        // to get a pair.
        REN_st_ViewSettings* pUntouched = nullptr;
        REN_fn_lSelectViewSettingsPair(m_p, kZoom, &pUntouched, nullptr);
        EXPECT_EQ(pUntouched, nullptr);
    }
}

TEST_F(REN_ViewBlender, NoSourceResetsTheThreeRecords)
{
    // The two fields are dirtied directly, so the checks below show that a null source resets at
    // once. No update is needed, and the blend time of 1 second plays no part.
    Current().m_fZoomStrength = 4.0f;
    m_p->m_stTarget.m_ulGroupMask = kZoom;
    REN_fn_vApplyViewSettingsMasked(m_p, nullptr, 1.0f);
    EXPECT_EQ(Current().m_fZoomStrength, 0.0f);
    EXPECT_EQ(m_p->m_stTarget.m_ulGroupMask, 0u);
}

TEST_F(REN_ViewBlender, AnOverrideHoldsItsSourceUntilRemoved)
{
    REN_st_ViewSettings* pSource = Loaded();
    // The test stands in for the loader and owns one reference. The override adds a second, and
    // the final release drops the first.
    pSource->m_uwRefCount = 1;  // its loader's holder
    ENG_st_Array* pList = REN_fn_pAddViewSettingsOverride(m_p, pSource, 7, 0);
    ASSERT_EQ(pList, &m_p->m_stOverrides);
    ASSERT_EQ(pList->m_ulCount, 1u);
    EXPECT_EQ(pSource->m_uwRefCount, 2);
    // This reference points into the list's storage, so its checks are done before the next add or
    // removal changes the list.
    const REN_st_ViewSettingsEntry& st = ENG_fn_pArrayData<REN_st_ViewSettingsEntry>(pList)[0];
    EXPECT_EQ(st.m_pstCopy->m_uwRefCount, 1);
    EXPECT_TRUE(st.m_pstCopy->m_ulFlags & REN_C_ulViewFlagPrivateCopy);
    // A null source is accepted here and still gets an entry, unlike in the function that adds
    // numbered copies, which answers -1.
    REN_fn_pAddViewSettingsOverride(m_p, nullptr, 8, 0);
    // Both keys must match for an entry to go. Key pair (7, 1) therefore leaves the entry added as
    // (7, 0) in place, and its reference with it.
    REN_fn_vRemoveViewSettingsOverride(m_p, 7, 1);  // other key: nothing
    EXPECT_EQ(pList->m_ulCount, 2u);
    REN_fn_vRemoveViewSettingsOverride(m_p, 7, 0);
    // Removing the entry gives back its reference, from 2 to 1. The entry with key 8 has to
    // survive as the only one in the list.
    EXPECT_EQ(pSource->m_uwRefCount, 1);
    ASSERT_EQ(pList->m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<REN_st_ViewSettingsEntry>(pList)[0].m_ulKey1, 8u);
    REN_fn_vReleaseViewSettings(pSource);
}

// A source whose count is full gets no entry: the list is left as it was,
// the count stays where it was (never 0, which the next release would free
// under every other holder) and the others keep it.
TEST_F(REN_ViewBlender, ASourceWithAFullCountGetsNoEntryAndTheOthersKeepIt)
{
    // The two ways to add an entry differ in argument order and result, so the lambdas bring them
    // to one signature. The member pointer names the list that each one fills.
    struct Case {
        const char* what;
        std::function<bool(REN_st_ViewBlender*, REN_st_ViewSettings*)> add;
        ENG_st_Array REN_st_ViewBlender::*list;
    };
    const Case cases[] = {
        {"an override",
         [](REN_st_ViewBlender* b, REN_st_ViewSettings* p) { return REN_fn_pAddViewSettingsOverride(b, p, 7, 0) != nullptr; },
         &REN_st_ViewBlender::m_stOverrides},
        {"a copy", [](REN_st_ViewBlender* b, REN_st_ViewSettings* p) { return REN_fn_lAddViewSettingsCopy(p, b) >= 0; },
         &REN_st_ViewBlender::m_stCopies},
    };
    for (const Case& c : cases) {
        // 0xFFFE is the last count with room for one more holder, and taking it gives 0xFFFF. One
        // more on 0xFFFF would wrap a u16 to 0.
        for (const u16 uwStart : {u16(0xFFFE), u16(0xFFFF)}) {
            SCOPED_TRACE(testing::Message() << c.what << ", count " << uwStart);
            REN_st_ViewSettings* pSource = Loaded();
            pSource->m_uwRefCount = uwStart;
            // Each case has a blender of its own, so it can be freed inside the loop and the count
            // compared before and after.
            auto* pBlender = ENG_fn_pNewZeroed16<REN_st_ViewBlender>();
            REN_fn_vInitViewBlender(pBlender);
            c.add(pBlender, pSource);
            const ENG_st_Array& stList = pBlender->*c.list;
            const bool bTaken = uwStart == 0xFFFE;
            // The list decides whether the source was taken, as the value returned by add is not
            // looked at.
            ASSERT_EQ(stList.m_ulCount, bTaken ? 1u : 0u);
            if (bTaken) {
                EXPECT_EQ(ENG_fn_pArrayData<REN_st_ViewSettingsEntry>(&stList)[0].m_pstSource, pSource);
            }
            // The same number is right for both starts: 0xFFFE was raised by one, and 0xFFFF was
            // left alone.
            EXPECT_EQ(pSource->m_uwRefCount, 0xFFFF);
            REN_fn_vFreeViewBlender(pBlender);
            EXPECT_EQ(pSource->m_uwRefCount, uwStart) << "the other holders keep it";
            // The large counts stand for holders that do not exist, so the count is set to 1 to
            // let one release free the record.
            pSource->m_uwRefCount = 1;
            REN_fn_vReleaseViewSettings(pSource);  // the last holder frees it
        }
    }
}

TEST_F(REN_ViewBlender, FreeingTheBlenderGivesBackWhatItsListsHold)
{
    REN_st_ViewSettings* pSource = Loaded();
    pSource->m_uwRefCount = 1;
    REN_fn_pAddViewSettingsOverride(m_p, pSource, 1, 2);
    const s32 lNumber = REN_fn_lAddViewSettingsCopy(pSource, m_p);
    // One reference each for the test, the override and the numbered copy. Both lists count the
    // source on their own, and freeing the blender must give back two.
    EXPECT_EQ(pSource->m_uwRefCount, 3);
    // A numbered copy is found with its number as the first key and 0 as the second. The same
    // number with 1 finds nothing.
    ASSERT_NE(REN_fn_pstFindViewSettingEntry(m_p, static_cast<u32>(lNumber), 0), nullptr);
    EXPECT_EQ(REN_fn_pstFindViewSettingEntry(m_p, static_cast<u32>(lNumber), 1), nullptr);
    REN_fn_vFreeViewBlender(m_p);  // the copies are freed: the sanitizer sees leaks
    // Without this, TearDown would free the blender a second time.
    m_p = nullptr;
    EXPECT_EQ(pSource->m_uwRefCount, 1);
    REN_fn_vReleaseViewSettings(pSource);
}

TEST_F(REN_ViewBlender, CopiesAreNumberedAcrossBlendersAndAMissingRecordAnswersMinusOne)
{
    EXPECT_EQ(REN_fn_lAddViewSettingsCopy(nullptr, m_p), -1);
    EXPECT_EQ(m_p->m_stCopies.m_ulCount, 0u);
    REN_st_ViewBlender* pOther = ENG_fn_pNewZeroed16<REN_st_ViewBlender>();
    REN_fn_vInitViewBlender(pOther);
    REN_st_ViewSettings* pSource = Loaded();
    pSource->m_uwRefCount = 1;
    const s32 lFirst = REN_fn_lAddViewSettingsCopy(pSource, m_p);
    const s32 lSecond = REN_fn_lAddViewSettingsCopy(pSource, pOther);
    // The counter is shared by the blenders, so a number given by one is not handed out again by
    // the next. The test compares with lFirst, not with a fixed number, because earlier tests may
    // have advanced it.
    EXPECT_EQ(lSecond, lFirst + 1);
    // The count is 3 here. Freeing pOther leaves 2 and the test's release leaves 1, which m_p
    // gives back in TearDown. pSource must not be used after that.
    REN_fn_vFreeViewBlender(pOther);
    REN_fn_vReleaseViewSettings(pSource);  // m_p's entry holds the last reference
}

// The world advances each viewport once a frame through its view update.
TEST(REN_ViewBlend, AViewportsUpdateAdvancesItsBlender)
{
    REN_st_Viewport* pViewport = REN_fn_pstCreateViewport();
    ASSERT_NE(pViewport, nullptr);
    REN_st_ViewSettings st;
    REN_fn_vInitViewSettings(&st);
    st.m_ulGroupMask = st.m_ulEnabledGroups = kZoom;
    st.m_fZoomStrength = 1.0f;
    REN_fn_vApplyViewSettingsMasked(pViewport->m_pstBlender, &st, 1.0f);
    // A quarter of the 1 second blend takes zoom from 0 to 0.25, which shows that the view update
    // passes its step on to the viewport's blender.
    REN_fn_vUpdateView(pViewport, 0.25f);
    EXPECT_FLOAT_EQ(pViewport->m_pstBlender->m_stCurrent.m_fZoomStrength, 0.25f);
    REN_fn_vFreeViewport(pViewport);
}

}  // namespace

namespace {

// One row of the blend-time table: the time given when zoom blur is switched
// on at 0.8 and again when it is switched off, and what the view holds after
// one update of a quarter second each way.
struct BlendTimeRow {
    const char* szName;
    f32 fTime;
    f32 fZoomIn;    // after blending in
    bool bBlendingIn;
    f32 fZoomOut;   // after blending back
    bool bOnAfterOut;
};

}  // namespace

TEST_F(REN_ViewBlender, ABlendTimeThatIsNegativeNotANumberOrInfiniteIsImmediate)
{
    constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
    constexpr f32 kInf = std::numeric_limits<f32>::infinity();
    const BlendTimeRow aRows[] = {
        {"-1", -1.0f, 0.8f, false, 0.0f, false},
        {"NaN", kNaN, 0.8f, false, 0.0f, false},
        {"+inf", kInf, 0.8f, false, 0.0f, false},
        {"-inf", -kInf, 0.8f, false, 0.0f, false},
        {"0", 0.0f, 0.8f, false, 0.0f, false},
        // Half-way each way: in to 0.4; back from 0.4 toward the neutral 0.
        {"0.5", 0.5f, 0.4f, true, 0.0f, true},
    };
    for (const BlendTimeRow& r : aRows) {
        SCOPED_TRACE(r.szName);
        // Each row starts from a fresh state. This test adds no override or copy, so the lists are
        // empty and nothing held is dropped by initialising again.
        REN_fn_vInitViewBlender(m_p);
        REN_st_ViewSettings stOn = Record(kZoom, kZoom);
        stOn.m_fZoomStrength = 0.8f;
        REN_fn_vApplyViewSettingsMasked(m_p, &stOn, r.fTime);
        // The time is cleaned up when it is stored, so the update never divides by or compares
        // with a NaN, infinite or negative duration.
        EXPECT_TRUE(std::isfinite(m_p->m_afDurations[7]) && m_p->m_afDurations[7] >= 0.0f);
        REN_fn_vUpdateViewBlender(m_p, 0.25f);
        EXPECT_FLOAT_EQ(Current().m_fZoomStrength, r.fZoomIn);
        EXPECT_TRUE(Current().m_ulEnabledGroups & kZoom);
        EXPECT_EQ((m_p->m_stTarget.m_ulGroupMask & kZoom) != 0, r.bBlendingIn);
        // Kept for the printed line, since the next update may move the value on.
        const f32 fIn = Current().m_fZoomStrength;

        // A second quarter second completes the 0.5 second blend at 0.8. The fade out then starts
        // from the full value with no blend running, and half of it gives 0.4.
        if (r.bBlendingIn)
            REN_fn_vUpdateViewBlender(m_p, 0.25f);  // the blend in ends first
        const REN_st_ViewSettings stOff = Record(kZoom, 0);
        REN_fn_vApplyViewSettingsMasked(m_p, &stOff, r.fTime);
        REN_fn_vUpdateViewBlender(m_p, 0.25f);
        if (r.bOnAfterOut)
            EXPECT_FLOAT_EQ(Current().m_fZoomStrength, 0.4f);  // from 0.8 half-way to 0
        else
            EXPECT_FLOAT_EQ(Current().m_fZoomStrength, r.fZoomOut);
        EXPECT_EQ((Current().m_ulEnabledGroups & kZoom) != 0, r.bOnAfterOut);
        std::printf("blend time %-5s: zoom %.2f after blending in, %.2f after blending back (%s)\n", r.szName, fIn,
                    Current().m_fZoomStrength, (Current().m_ulEnabledGroups & kZoom) ? "on" : "off");
    }
}

TEST(REN_ViewBlend, AFrameStepThatIsNotAFiniteForwardOneAdvancesNothing)
{
    auto* p = ENG_fn_pNewZeroed16<REN_st_ViewBlender>();
    ASSERT_NE(p, nullptr);
    REN_fn_vInitViewBlender(p);
    REN_st_ViewSettings st;
    REN_fn_vInitViewSettings(&st);
    st.m_ulGroupMask = st.m_ulEnabledGroups = kZoom;
    st.m_fZoomStrength = 1.0f;
    REN_fn_vApplyViewSettingsMasked(p, &st, 2.0f);
    // One NaN or infinite step added to the timer would stay in it for all later frames, and a
    // negative one would run the blend backwards. Timer and value must both stay at 0.
    for (const f32 fStep : {std::numeric_limits<f32>::quiet_NaN(), -1.0f, std::numeric_limits<f32>::infinity()}) {
        REN_fn_vUpdateViewBlender(p, fStep);
        EXPECT_EQ(p->m_afTimers[7], 0.0f) << fStep;
        EXPECT_EQ(p->m_stCurrent.m_fZoomStrength, 0.0f) << fStep;
    }
    // The blend is still pending after the refused steps, and 1 of 2 seconds gives 0.5 as if they
    // had not happened.
    REN_fn_vUpdateViewBlender(p, 1.0f);
    EXPECT_FLOAT_EQ(p->m_stCurrent.m_fZoomStrength, 0.5f);
    REN_fn_vFreeViewBlender(p);
}

TEST(REN_ViewBlend, BlurTapsOfAFractionThatIsNotANumberAreTheTargets)
{
    REN_st_ViewSettings stFrom, stTo, stOut;
    REN_fn_vInitViewSettings(&stFrom);
    REN_fn_vInitViewSettings(&stTo);
    REN_fn_vInitViewSettings(&stOut);
    stFrom.m_ucBlurTapsX = 2;
    stTo.m_ucBlurTapsX = 9;
    // Converting a NaN to an integer is undefined in C++, so the tap count cannot simply be
    // computed from the fraction. The target's 9 is taken instead.
    REN_fn_vBlendViewSettingsGroup(0, &stOut, &stTo, std::numeric_limits<f32>::quiet_NaN(), &stFrom);
    EXPECT_EQ(stOut.m_ucBlurTapsX, 9);
}
