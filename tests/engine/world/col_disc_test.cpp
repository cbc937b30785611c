// Scripted disc collision: pair separation and its shares, the group-pair
// responses and their refusals, contact records, the contact list's kept
// capacity, links between areas, large areas and the per-world reset.
#include "engine/world/col_disc.h"

#include "engine/foundation/eng_clock.h"
#include "engine/world/col_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace kova_test {
namespace {

// Each test starts with fresh disc records and one area, m_pArea, where local and world
// coordinates agree. Discs and areas belong to the module's pools, so tests hold plain pointers
// and free nothing.
class DiscTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        COL_fn_vInitDiscRecords();
        // The clock is shared by the whole program, so its frame time is saved here and put back
        // in TearDown. Otherwise the fixed 0.1 would leak into the tests that run later.
        m_fSavedFrameTime = ENG_fn_pdGetClock()->m_fGameFrameTime;
        ENG_fn_pdGetClock()->m_fGameFrameTime = 0.1f;
        m_pWorld = COL_fn_pstGetDiscWorld();
        ASSERT_NE(m_pWorld, nullptr);
        m_pArea = COL_fn_pstGetArea(COL_fn_lNewArea());
        ASSERT_NE(m_pArea, nullptr);
    }
    void TearDown() override
    {
        ENG_fn_pdGetClock()->m_fGameFrameTime = m_fSavedFrameTime;
        COL_fn_vCloseDiscRecords();
    }
    // A disc of the area at (x, y) with both radii r.
    COL_st_Disc* Disc(f32 x, f32 y, f32 r = 1.0f, COL_st_DiscArea* pArea = nullptr)
    {
        COL_st_Disc* p = COL_fn_pstGetDisc(COL_fn_lNewDisc());
        EXPECT_NE(p, nullptr);
        // The radii are set before the disc joins, since an area keeps the largest radius of its
        // discs in m_fLargestRadius.
        p->m_fInnerRadius = p->m_fOuterRadius = r;
        p->m_stPosition = MTH_st_Vector3{x, y, 0.0f};
        COL_fn_vMoveDiscToArea(p, pArea ? pArea : m_pArea);
        // Set once more after the move, so that x and y are coordinates of the target area
        // whatever the move did to them. For the second area, at x = 10, a local x of -4.5 means
        // world 5.5.
        p->m_stPosition = MTH_st_Vector3{x, y, 0.0f};
        return p;
    }
    // A second area at x = 10, linked to the first through the line x = 5.
    COL_st_DiscArea* LinkedArea()
    {
        COL_st_DiscArea* pSecond = COL_fn_pstGetArea(COL_fn_lNewArea());
        if (!pSecond)
            return nullptr;
        pSecond->m_stPosition = MTH_st_Vector3{10.0f, 0.0f, 0.0f};
        const MTH_st_Vector3 a{5.0f, -5.0f, 0.0f}, b{5.0f, 5.0f, 0.0f};
        // Gives nullptr when either the area or the link cannot be made, so one check in the test
        // covers both.
        return COL_fn_pstLinkAreas(m_pArea, pSecond, &a, &b, nullptr) ? pSecond : nullptr;
    }
    // Returns a copy, so the result stays valid when a later step refills or shrinks the list.
    std::vector<COL_st_DiscContact> Contacts() const
    {
        const auto* p = ENG_fn_pArrayData<const COL_st_DiscContact>(&m_pWorld->m_stContacts);
        return std::vector<COL_st_DiscContact>(p, p + m_pWorld->m_stContacts.m_ulCount);
    }

    COL_st_DiscWorld* m_pWorld = nullptr;
    COL_st_DiscArea* m_pArea = nullptr;
    f32 m_fSavedFrameTime = 0.0f;
};

TEST_F(DiscTest, CoincidentCentresSeparateAlongX)
{
    COL_st_Disc* a = Disc(0.0f, 0.0f);
    COL_st_Disc* b = Disc(0.0f, 0.0f);
    // The centres coincide, so their difference gives no direction and the solver falls back to
    // the x axis. The radii add up to 2, and each disc takes half of that: the first goes to -1,
    // the second to 1.
    COL_fn_vStepDiscAreas(1, false);
    EXPECT_FLOAT_EQ(a->m_stPosition.x, -1.0f);
    EXPECT_FLOAT_EQ(b->m_stPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(a->m_stPosition.y, 0.0f);
    EXPECT_FLOAT_EQ(b->m_stPosition.y, 0.0f);
    EXPECT_TRUE(a->m_ucFlags & COL_C_ucDiscMoved);
    // What the solver took off the wanted (zero) motion.
    EXPECT_FLOAT_EQ(a->m_afCorrection[0], 1.0f);
    // The correction is the wanted motion less the real one, so its sign is opposite to the move:
    // 0 - 1 = -1 for the disc pushed to the right.
    EXPECT_FLOAT_EQ(b->m_afCorrection[0], -1.0f);
}

// Two discs 0.5 apart (radius 1): the separation is 1.5; how it is shared.
struct ShareCase {
    // Each disc moves by the other's part of the total mass, so the heavier one moves less. With
    // masses 1 and 3 the first moves 1.5 * 3 / 4 = 1.125 and the second 1.5 * 1 / 4 = 0.375.
    f32 m_fMassA, m_fMassB;
    bool m_bStaticA, m_bStaticB;
    // Signed moves along x from the starting places 0 and 0.5, not final positions.
    f32 m_fMoveA, m_fMoveB;
};
class DiscShareTest : public DiscTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(DiscShareTest, SeparationIsSharedByMassOrTakenByTheFreeDisc)
{
    const ShareCase& c = GetParam();
    COL_st_Disc* a = Disc(0.0f, 0.0f);
    COL_st_Disc* b = Disc(0.5f, 0.0f);
    a->m_fMass = c.m_fMassA;
    b->m_fMass = c.m_fMassB;
    // The flag is added to those the disc already has, so nothing that was set when it joined the
    // area is lost.
    a->m_ucFlags |= c.m_bStaticA ? COL_C_ucDiscStatic : 0;
    b->m_ucFlags |= c.m_bStaticB ? COL_C_ucDiscStatic : 0;
    COL_fn_vStepDiscAreas(1, false);
    EXPECT_NEAR(a->m_stPosition.x, c.m_fMoveA, 1e-5f);
    EXPECT_NEAR(b->m_stPosition.x, 0.5f + c.m_fMoveB, 1e-5f);
}

// A mass sum of zero would mean a division by zero, so the split falls back to equal halves. One
// static disc leaves all 1.5 to the other, and two static discs stay overlapped.
INSTANTIATE_TEST_SUITE_P(Shares, DiscShareTest,
                         ::testing::Values(ShareCase{1.0f, 1.0f, false, false, -0.75f, 0.75f},
                                           ShareCase{1.0f, 3.0f, false, false, -1.125f, 0.375f},
                                           ShareCase{0.0f, 0.0f, false, false, -0.75f, 0.75f},   // mass sum 0
                                           ShareCase{2.0f, -2.0f, false, false, -0.75f, 0.75f},  // mass sum 0
                                           ShareCase{1.0f, 1.0f, true, false, 0.0f, 1.5f},
                                           ShareCase{1.0f, 1.0f, false, true, -1.5f, 0.0f},
                                           ShareCase{1.0f, 1.0f, true, true, 0.0f, 0.0f}));

class DiscIgnoreTest : public DiscTest, public ::testing::WithParamInterface<s32> {};

TEST_P(DiscIgnoreTest, IgnoredPairsNeitherCollideNorRecord)
{
    // With recording on for all discs, an empty contact list shows that the pair was skipped, and
    // not just that nobody asked for a record.
    m_pWorld->m_ucFlags = COL_C_ucWorldRecordAllDiscs;
    // The pair is set as 3 and 4 while the lower disc is in group 4 and the other in 3, so the
    // response must be found whichever way round the groups come.
    ASSERT_GE(COL_fn_lSetPairResponse(3, 4, GetParam()), 0);
    COL_st_Disc* a = Disc(0.0f, 0.0f);
    COL_st_Disc* b = Disc(0.5f, 0.0f);
    a->m_lGroup = 4;
    b->m_lGroup = 3;
    // A velocity is the motion of a whole step and is not scaled by the frame time of 0.1: the
    // disc goes from 0.5 to 0.5 - 3 = -2.5, straight over the other one.
    b->m_stVelocity = MTH_st_Vector3{-3.0f, 0.0f, 0.0f};
    COL_fn_vStepDiscAreas(1, false);
    EXPECT_FLOAT_EQ(a->m_stPosition.x, 0.0f);
    EXPECT_FLOAT_EQ(b->m_stPosition.x, -2.5f);  // went right through
    EXPECT_TRUE(Contacts().empty());
}

// Both numbers must act as "ignore": no push and no contact record.
INSTANTIATE_TEST_SUITE_P(Responses, DiscIgnoreTest, ::testing::Values(0, 5));

// Default "ignore"; only the pair of groups 1 and 1 stops.
struct GroupCase {
    s32 m_lGroupA, m_lGroupB;
    bool m_bSeparated;
};
class DiscGroupTest : public DiscTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(DiscGroupTest, GroupsOutsideTheTableUseTheDefault)
{
    ASSERT_TRUE(COL_fn_bSetDefaultResponse(COL_eDiscResponse_Ignore));
    // The one entry that differs from the default, so a disc pair that separates must have been
    // looked up in the table and found exactly here.
    ASSERT_GE(COL_fn_lSetPairResponse(1, 1, COL_eDiscResponse_Stop), 0);
    COL_st_Disc* a = Disc(0.0f, 0.0f);
    COL_st_Disc* b = Disc(0.5f, 0.0f);
    a->m_lGroup = GetParam().m_lGroupA;
    b->m_lGroup = GetParam().m_lGroupB;
    COL_fn_vStepDiscAreas(1, false);
    // The discs start 0.5 apart, so a larger gap means they were pushed and an equal one means
    // they were left alone.
    EXPECT_EQ(b->m_stPosition.x - a->m_stPosition.x > 0.5f, GetParam().m_bSeparated);
}

// {2, 2} is inside the table but has no response of its own. The rest have a group below 0 or
// above 49, with 50 as the first one past the end; such groups must take the default and never
// index the table.
INSTANTIATE_TEST_SUITE_P(Groups, DiscGroupTest,
                         ::testing::Values(GroupCase{1, 1, true}, GroupCase{2, 2, false}, GroupCase{1, 50, false},
                                           GroupCase{-1, 1, false}, GroupCase{60, 70, false}));

TEST_F(DiscTest, PairTableHas1275EntriesAndRefusesBadArguments)
{
    // Fifty groups give 50 * 51 / 2 = 1275 unordered pairs. The entry of a pair is high * (high +
    // 1) / 2 + low, so groups 3 and 1 share 6 + 1 = 7 in either order, and 49 with 49 is the last,
    // 1225 + 49 = 1274.
    EXPECT_EQ(COL_C_ulDiscPairEntries, 1275u);
    EXPECT_EQ(COL_fn_lSetPairResponse(0, 0, 1), 0);
    EXPECT_EQ(COL_fn_lSetPairResponse(3, 1, 1), 7);
    EXPECT_EQ(COL_fn_lSetPairResponse(1, 3, 2), 7);
    EXPECT_EQ(COL_fn_lSetPairResponse(49, 49, 1), 1274);
    const COL_tdpfn_vDiscResponse pfnSlide = m_pWorld->m_apfnResponses[COL_eDiscResponse_Slide];
    // Entry 7 was set twice, with 1 and then with 2. It holds the later response, which is Slide,
    // and serves as the value that the refused calls must leave in place.
    ASSERT_EQ(m_pWorld->m_astPairs[7].m_pfnResponse, pfnSlide);
    // A response outside 0..6 or a group outside 0..49 changes nothing.
    EXPECT_EQ(COL_fn_lSetPairResponse(1, 3, 7), -1);
    EXPECT_EQ(COL_fn_lSetPairResponse(1, 3, -1), -1);
    EXPECT_EQ(COL_fn_lSetPairResponse(1, 50, 1), -1);
    EXPECT_EQ(m_pWorld->m_astPairs[7].m_pfnResponse, pfnSlide);
    const COL_tdpfn_vDiscResponse pfnDefault = m_pWorld->m_pfnDefault;
    // Stop is the default that the module starts with, before any test sets another.
    EXPECT_EQ(pfnDefault, m_pWorld->m_apfnResponses[COL_eDiscResponse_Stop]);
    EXPECT_FALSE(COL_fn_bSetDefaultResponse(7));
    EXPECT_FALSE(COL_fn_bSetDefaultResponse(-1));
    EXPECT_EQ(m_pWorld->m_pfnDefault, pfnDefault);
}

// A disc below a wall along y = 1 (tag 9), near it: its wall contact's kind.
struct WallCase {
    f32 m_fVelocityY;
    u8 m_ucWallFlags;
    // The kind is a sum of bits: 1 for a wall contact, 2 more when the motion would cross the
    // wall, 4 more when the wall has its flag set. A crossing of a flagged wall is 1 + 2 + 4 = 7.
    u8 m_ucKind;
};
class DiscWallContactTest : public DiscTest, public ::testing::WithParamInterface<WallCase> {};

TEST_P(DiscWallContactTest, WallContactKindTellsCrossingAndWallFlag)
{
    // Fixes the record at 36 bytes with the handle, tag and kind at set offsets, so a changed or
    // reordered field stops the build and not some reader of the raw bytes.
    static_assert(sizeof(COL_st_DiscContact) == 36);
    static_assert(offsetof(COL_st_DiscContact, m_lHandle) == 24 && offsetof(COL_st_DiscContact, m_uwTag) == 32 &&
                  offsetof(COL_st_DiscContact, m_ucKind) == 34);
    const MTH_st_Vector3 astWall[2] = {{-5.0f, 1.0f, 0.0f}, {5.0f, 1.0f, 0.0f}};
    ASSERT_TRUE(COL_fn_bAddAreaWall(m_pArea, 0, astWall, 2, false, 9, GetParam().m_ucWallFlags));
    COL_st_Disc* a = Disc(0.0f, 0.7f);
    // At y = 0.7 the inner circle ends at 0.95, short of the wall at 1, while the outer one
    // reaches 1.2. The resting disc is therefore near the wall without crossing it, and only the
    // speed of 3 makes a crossing.
    a->m_fInnerRadius = 0.25f;
    a->m_fOuterRadius = 0.5f;
    a->m_stVelocity = MTH_st_Vector3{0.0f, GetParam().m_fVelocityY, 0.0f};
    // Asks for wall contacts only; the second argument is for contacts with other discs.
    COL_fn_ucSetDiscRecording(a, false, true);
    COL_fn_vStepDiscAreas(1, false);
    const std::vector<COL_st_DiscContact> v = Contacts();
    // The first record is read below, so an empty list has to end the test here.
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v[0].m_ucKind, GetParam().m_ucKind);
    EXPECT_EQ(v[0].m_uwTag, 9);
    EXPECT_EQ(v[0].m_lHandle, a->m_lHandle);
    // A wall has no disc handle, so -1 stands in that place. Readers must check for it before they
    // look up the other disc.
    EXPECT_EQ(v[0].m_lOtherHandle, -1);
    EXPECT_FLOAT_EQ(v[0].m_afSecond[1], -1.0f);  // the normal points from the wall to the disc
    EXPECT_LT(a->m_stPosition.y, 1.0f);          // it never passes the wall
}

INSTANTIATE_TEST_SUITE_P(Kinds, DiscWallContactTest,
                         ::testing::Values(WallCase{3.0f, 1, 7}, WallCase{0.0f, 1, 5}, WallCase{3.0f, 0, 3},
                                           WallCase{0.0f, 0, 1}));

TEST_F(DiscTest, DiscContactIsRecordedOncePerPairLowerIndexFirst)
{
    COL_st_Disc* a = Disc(0.0f, 0.0f);
    COL_st_Disc* b = Disc(0.5f, 0.0f);
    Disc(10.0f, 0.0f);
    // Only the second disc asks for records, and that is enough for the pair to be noted. The
    // third disc, at x = 10, is too far away to add a contact.
    COL_fn_ucSetDiscRecording(b, true, false);
    // Three iterations meet the same pair again and again, yet the list must hold it once.
    COL_fn_vStepDiscAreas(3, false);
    const std::vector<COL_st_DiscContact> v = Contacts();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].m_lHandle, a->m_lHandle);
    EXPECT_EQ(v[0].m_lOtherHandle, b->m_lHandle);
    EXPECT_EQ(v[0].m_ucKind, 0);
    EXPECT_EQ(COL_fn_ulCountDiscContacts(a), 1u);
    COL_st_DiscContact st{};
    // The copy made for b is the same record, not one turned round for it: b still stands as the
    // other disc. A caller has to compare both handles to learn which side it is on.
    ASSERT_EQ(COL_fn_ulCopyDiscContacts(b, &st, 1), 1u);
    EXPECT_EQ(st.m_lOtherHandle, b->m_lHandle);
}

TEST_F(DiscTest, StepShrinksAContactListAbove500To500)
{
    m_pWorld->m_ucFlags = COL_C_ucWorldRecordAllDiscs;
    // The list is blown up by hand to 800 places with 600 in use, both above the limit. The step
    // starts the list over, so the old records are never needed and may hold anything.
    ASSERT_TRUE(ENG_fn_bArrayResize(&m_pWorld->m_stContacts, sizeof(COL_st_DiscContact), 800));
    m_pWorld->m_stContacts.m_ulCount = 600;
    Disc(0.0f, 0.0f);
    Disc(0.5f, 0.0f);
    COL_fn_vStepDiscAreas(1, false);
    EXPECT_EQ(m_pWorld->m_stContacts.m_ulCapacity, 500u);
    // The one contact is the pair made above. The 600 old ones are gone, so a step begins with an
    // empty list and does not append to the last one.
    EXPECT_EQ(m_pWorld->m_stContacts.m_ulCount, 1u);
}

TEST_F(DiscTest, DiscCrossingALinkChangesAreaKeepingItsWorldPosition)
{
    COL_st_DiscArea* pSecond = LinkedArea();
    ASSERT_NE(pSecond, nullptr);
    // Near enough to the link (1.0 away) to be gathered by it.
    COL_st_Disc* p = Disc(4.0f, 0.0f, 1.2f);
    p->m_stVelocity = MTH_st_Vector3{2.0f, 0.0f, 0.0f};
    // An area without discs has a largest radius of 0, so the 1.2 found after the step can only
    // have come with the disc that crossed.
    ASSERT_EQ(pSecond->m_fLargestRadius, 0.0f);

    // The second argument turns links on. The disc wants to go from 4 to 6 and so passes the line
    // x = 5; its world place stays 6 while its local x becomes 6 - 10 = -4.
    COL_fn_vStepDiscAreas(1, true);
    EXPECT_EQ(p->m_pstArea, pSecond);
    EXPECT_EQ(m_pArea->m_stMembers.m_ulCount, 0u);
    // The disc must be in exactly one member list after the change: gone from the first area and
    // present in the second.
    ASSERT_EQ(pSecond->m_stMembers.m_ulCount, 1u);
    const MTH_st_Vector3 stWorld = COL_fn_stDiscWorldPosition(p);
    EXPECT_FLOAT_EQ(stWorld.x, 6.0f);
    EXPECT_FLOAT_EQ(p->m_stPosition.x, -4.0f);
    EXPECT_FLOAT_EQ(pSecond->m_fLargestRadius, 1.2f);

    // And back the other way.
    p->m_stVelocity = MTH_st_Vector3{-2.0f, 0.0f, 0.0f};
    // The same link works in both directions: from world 6 the disc moves back by 2 to 4 and
    // returns to the first area.
    COL_fn_vStepDiscAreas(1, true);
    EXPECT_EQ(p->m_pstArea, m_pArea);
    EXPECT_FLOAT_EQ(COL_fn_stDiscWorldPosition(p).x, 4.0f);
}

// Two discs overlapping across a link between areas at x = 0 and x = 10
// (the link is the line x = 5): world positions 4.5 and 5.5, radius 1.
struct LinkSideCase {
    const char* m_szName;
    bool m_bWithLinks;
    s32 m_lResponse;  // -1: the default
    bool m_bStaticFirst;
    f32 m_fFirstX, m_fSecondX;  // world x afterwards; NAN: moved apart, not fixed
    bool m_bContact;
};
class DiscLinkSideTest : public DiscTest, public ::testing::WithParamInterface<LinkSideCase> {};

TEST_P(DiscLinkSideTest, DiscsOnBothSidesOfALinkAreSeparated)
{
    const LinkSideCase& c = GetParam();
    COL_st_DiscArea* pSecond = LinkedArea();
    ASSERT_NE(pSecond, nullptr);
    COL_st_Disc* pFirst = Disc(4.5f, 0.0f);
    COL_st_Disc* pOther = Disc(-4.5f, 0.0f, 1.0f, pSecond);
    // Puts the second disc in a group of its own, so the response set for groups 0 and 3 touches
    // this pair alone.
    pOther->m_lGroup = 3;
    if (c.m_lResponse >= 0) {
        ASSERT_GE(COL_fn_lSetPairResponse(0, 3, c.m_lResponse), 0);
    }
    if (c.m_bStaticFirst)
        pFirst->m_ucFlags |= COL_C_ucDiscStatic;
    COL_fn_ucSetDiscRecording(pFirst, true, false);

    COL_fn_vStepDiscAreas(1, c.m_bWithLinks);
    const f32 fFirst = COL_fn_stDiscWorldPosition(pFirst).x, fSecond = COL_fn_stDiscWorldPosition(pOther).x;
    // NAN compares unequal to everything, itself included, so it has to be asked for with isnan.
    // It marks the case where only the direction of each move is fixed.
    if (std::isnan(c.m_fFirstX)) {
        EXPECT_LT(fFirst, 4.5f);
        EXPECT_GT(fSecond, 5.5f);
    } else {
        EXPECT_FLOAT_EQ(fFirst, c.m_fFirstX);
        EXPECT_FLOAT_EQ(fSecond, c.m_fSecondX);
    }
    EXPECT_EQ(pFirst->m_pstArea, m_pArea);  // nobody crossed the link
    EXPECT_EQ(pOther->m_pstArea, pSecond);
    const std::vector<COL_st_DiscContact> v = Contacts();
    // Both areas can meet this pair, one from each side of the link, but it must be recorded only
    // once.
    ASSERT_EQ(v.size(), c.m_bContact ? 1u : 0u);
    if (c.m_bContact) {
        EXPECT_EQ(v[0].m_lHandle, pFirst->m_lHandle);
        EXPECT_EQ(v[0].m_lOtherHandle, pOther->m_lHandle);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscLinkSideTest,
    ::testing::Values(LinkSideCase{"BothGiveWay", true, -1, false, NAN, NAN, true},
                      // The first area iterates first and sees the other at 5.5: the
                      // static disc keeps its place, the other takes the whole overlap.
                      LinkSideCase{"StaticKeepsItsPlace", true, -1, true, 4.5f, 6.5f, true},
                      LinkSideCase{"WithoutLinksTheyDoNotMeet", false, -1, false, 4.5f, 5.5f, false},
                      LinkSideCase{"IgnoredPair", true, COL_eDiscResponse_Ignore, false, 4.5f, 5.5f, false}),
    [](const ::testing::TestParamInfo<LinkSideCase>& info) { return std::string(info.param.m_szName); });

TEST_F(DiscTest, IterationsAcrossALinkLeaveThePairApart)
{
    COL_st_DiscArea* pSecond = LinkedArea();
    ASSERT_NE(pSecond, nullptr);
    COL_st_Disc* pFirst = Disc(4.5f, 0.0f);
    COL_st_Disc* pOther = Disc(-4.5f, 0.0f, 1.0f, pSecond);
    // One step of eight iterations has to settle the pair at the sum of the radii, 2, within a
    // thousandth. Areas that each pushed in full would overshoot, and so the gap is bounded from
    // above as well.
    COL_fn_vStepDiscAreas(8, true);
    const f32 fGap = COL_fn_stDiscWorldPosition(pOther).x - COL_fn_stDiscWorldPosition(pFirst).x;
    EXPECT_GT(fGap, 2.0f - 1e-3f);
    EXPECT_LT(fGap, 2.0f + 1e-3f);
}

TEST_F(DiscTest, TwoHundredDiscsInOneAreaStepInTheReusedBuffer)
{
    std::vector<COL_st_Disc*> v;
    // A grid of 20 by 10 with a spacing of 1. Neighbours at radius 0.75 overlap, as 1.5 is more
    // than 1, so the solver has many linked pushes to work out.
    for (u32 i = 0; i < 200; ++i)
        v.push_back(Disc(static_cast<f32>(i % 20), static_cast<f32>(i / 20), 0.75f));
    COL_fn_vStepDiscAreas(2, false);
    EXPECT_GE(m_pWorld->m_stStepStates.m_ulCapacity, 200u);
    // Room for a triangular table over the discs, the diagonal included: 200 * 201 / 2 = 20100
    // elements.
    EXPECT_GE(m_pWorld->m_stScratch.m_ulCapacity, 200u * 201u / 2u);
    const void* pStates = m_pWorld->m_stStepStates.m_pData;
    COL_fn_vStepDiscAreas(1, false);
    EXPECT_EQ(m_pWorld->m_stStepStates.m_pData, pStates);  // no new buffer for the same area
    for (const COL_st_Disc* p : v) {
        // Catches a division by zero or a runaway push, which would leave a position as NaN or
        // infinity.
        EXPECT_TRUE(std::isfinite(p->m_stPosition.x) && std::isfinite(p->m_stPosition.y));
        EXPECT_TRUE(p->m_ucFlags & COL_C_ucDiscMoved);
    }
}

TEST_F(DiscTest, DisabledAreaOnlyRefreshesPreviousPositions)
{
    COL_st_Disc* a = Disc(0.0f, 0.0f);
    Disc(0.0f, 0.0f);
    // A value far from the disc's place, so that the refresh of the previous position can be seen.
    a->m_stPrevious = MTH_st_Vector3{7.0f, 7.0f, 7.0f};
    m_pArea->m_ucEnabled = 0;
    // Two discs at one point would be pushed apart in a live area. That the first stays at 0 shows
    // that the solver did not run.
    COL_fn_vStepDiscAreas(1, false);
    EXPECT_FLOAT_EQ(a->m_stPosition.x, 0.0f);
    EXPECT_FLOAT_EQ(a->m_stPrevious.x, 0.0f);
    // The call for a single area is checked as well, since it does not go through the loop over
    // all areas and must honour the disabled state itself.
    COL_fn_vStepDiscArea(m_pArea, 1, false);
    EXPECT_FLOAT_EQ(a->m_stPosition.x, 0.0f);
}

TEST_F(DiscTest, PerWorldResetFreesDiscsAndAreasAndRestoresDefaultResponses)
{
    ASSERT_GE(COL_fn_lSetPairResponse(2, 5, COL_eDiscResponse_Share), 0);
    COL_st_DiscArea* pSecond = COL_fn_pstGetArea(COL_fn_lNewArea());
    const MTH_st_Vector3 a{0.0f, 0.0f, 0.0f}, b{0.0f, 1.0f, 0.0f};
    COL_fn_pstLinkAreas(m_pArea, pSecond, &a, &b, nullptr);
    // Both kinds of recording are turned on, so the reset also has a recording count to bring back
    // to zero.
    COL_fn_ucSetDiscRecording(Disc(0.0f, 0.0f), true, true);
    // Frees every disc and area, so m_pArea and pSecond dangle from here on. The disc world itself
    // is kept, and m_pWorld may still be read.
    ENG_fn_vResetWorldRecords();
    // A null entry means that the pair has no response of its own and takes the default.
    for (const COL_st_DiscPairEntry& st : m_pWorld->m_astPairs)
        EXPECT_EQ(st.m_pfnResponse, nullptr);
    EXPECT_EQ(COL_fn_pstGetDiscPool()->m_ulLive, 0u);
    EXPECT_EQ(COL_fn_pstGetAreaPool()->m_ulLive, 0u);
    EXPECT_EQ(m_pWorld->m_lRecordingCount, 0);
    EXPECT_EQ(COL_fn_pstGetDisc(0), nullptr);
    // Handles start again from 0.
    EXPECT_EQ(COL_fn_lNewDisc(), 0);
}

}  // namespace
}  // namespace kova_test
