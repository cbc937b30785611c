/*
 * Checks how cloths are simulated: the pool of slots, the fixed time step, wind sources, links,
 * pins, actors and stored layouts. A cloth holds two position buffers, and a parity bit in its
 * state tells which is the newer; integration moves the points from one to the other and
 * relaxation then corrects them along the links. Most tests drive one cloth directly through Step,
 * with values small enough to work out by hand. A layout is stored first and built later, by the
 * first task run or by a direct call, and the last test adds the physics world for real actors.
 */
#include "engine/physics/phy_cloth.h"

#include "engine/physics/phy_frame_work.h"
#include "engine/world/gao_object.h"
#include "phy_cloth_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The fixed step, 1/30 s. The task takes this much from its accumulated time for each step.
constexpr f32 kH = 1.0f / 30.0f;

f32 Distance(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// A game object placed by a matrix, as the layouts read their frame from it.
struct Owner {
    // The object points at the placement inside the same Owner, so an Owner must not be copied or
    // moved once made. The matrix starts as identity, with its translation in row 3.
    Owner()
    {
        std::memset(static_cast<void*>(&m_stObject), 0, sizeof m_stObject);
        std::memset(static_cast<void*>(&m_stPlacement), 0, sizeof m_stPlacement);
        for (u32 i = 0; i < 4; ++i)
            m_stPlacement.m_stMatrix.m[i][i] = 1.0f;
        m_stObject.m_ulIdentityFlags = GAO_C_ulPlacement | GAO_C_ulMatrix;
        m_stObject.m_pPlacement = &m_stPlacement;
    }
    GAO_st_GameObject m_stObject;
    GAO_st_MatrixPlacement m_stPlacement;
};

// Uses the cloth pool alone, with no physics world. Initialising the pool again after the release
// keeps lists and counters from leaking into the next test.
class ClothTest : public ::testing::Test {
protected:
    void SetUp() override { PHY_fn_vInitClothPool(); }
    void TearDown() override
    {
        PHY_fn_vReleaseAllCloth();
        PHY_fn_vInitClothPool();
    }
    PHY_st_ClothPool* Pool() { return PHY_fn_pstGetClothPool(); }

    // A free cloth of n points in a row with one wind source per entry.
    PHY_st_Cloth* Cloth(u8 ucRows, u8 ucColumns, u8 ucWinds)
    {
        // The last argument is the number of attachments, none here. A full pool gives the handle
        // 254.
        const u8 uc = PHY_fn_lCreateCloth(ucRows, nullptr, ucColumns, ucWinds, 0);
        return PHY_fn_pstGetCloth(uc);
    }
    // Puts point n at rest at a position.
    static void Place(PHY_st_Cloth* c, u32 n, MTH_st_Vector3 v)
    {
        // Equal buffers mean no velocity, because integration takes the velocity from their
        // difference.
        c->m_pstPoints[n].m_astPosition[0] = c->m_pstPoints[n].m_astPosition[1] = v;
    }
    static const MTH_st_Vector3& Newest(const PHY_st_Cloth* c, u32 n)
    {
        // With parity 0 the newest positions are in buffer 1, and after one step they are in
        // buffer 0.
        return c->m_pstPoints[n].m_astPosition[PHY_fn_ucClothParity(c) ^ 1];
    }
    // One step without the task's clock, pre-step or actors. The parity is flipped first, so that
    // Newest finds what this step wrote.
    static void Step(PHY_st_Cloth* c)
    {
        c->m_ucState ^= 0x10;
        PHY_fn_vIntegrateCloth(c);
        PHY_fn_cRelaxCloth(c);
    }
    std::vector<u8> List(u8 ucHead)
    {
        std::vector<u8> out;
        // The walk ends at the first value that is no slot, such as 254. The size limit stops it
        // after 129 entries if the list should run in a circle, and the comparison then fails
        // instead of hanging.
        for (u8 uc = ucHead; uc < PHY_C_ulClothSlots && out.size() <= PHY_C_ulClothSlots;
             uc = Pool()->m_astSlots[uc].m_ucNext)
            out.push_back(uc);
        return out;
    }
};

TEST_F(ClothTest, PoolHandsOutSlotsInOrderAndRefusesThe129th)
{
    std::vector<u8> all;
    for (u32 i = 0; i < PHY_C_ulClothSlots; ++i)
        all.push_back(static_cast<u8>(i));
    EXPECT_EQ(List(Pool()->m_ucFreeHead), all);
    EXPECT_EQ(Pool()->m_ucUsedHead, PHY_C_ucClothNone);
    EXPECT_EQ(Pool()->m_astSlots[5].m_uwPointActors, PHY_C_uwNoAttachment);

    EXPECT_EQ(PHY_fn_lCreateCloth(2, nullptr, 2, 1, 0), 0);
    EXPECT_EQ(PHY_fn_lCreateCloth(0, nullptr, 0, 0, 0), 1);
    // A taken slot goes to the head of the used list, so the newest cloth comes first and slot 0
    // gets 1 as its previous.
    EXPECT_EQ(List(Pool()->m_ucUsedHead), (std::vector<u8>{1, 0}));
    EXPECT_EQ(Pool()->m_astSlots[0].m_ucPrevious, 1);
    EXPECT_EQ(Pool()->m_astSlots[0].m_ucSlot, 0);
    for (u32 i = 2; i < PHY_C_ulClothSlots; ++i)
        ASSERT_EQ(PHY_fn_lCreateCloth(0, nullptr, 0, 0, 0), i);
    // Slots 0 to 127 are all taken by now, even by cloths of 0 rows, which hold a slot without
    // having points.
    EXPECT_EQ(PHY_fn_lCreateCloth(0, nullptr, 0, 0, 0), PHY_C_ucClothNone);
}

TEST_F(ClothTest, TaskStepsAtMostOncePerFrameAndKeepsTheRemainder)
{
    PHY_st_Cloth* c = Cloth(1, 2, 0);
    ASSERT_NE(c, nullptr);
    PHY_fn_vTaskVerlet(0.05f);
    // 0.05 - 1/30 leaves 0.016667.
    EXPECT_NEAR(c->m_fAccumulated, 0.016667f, 1e-5f);
    EXPECT_EQ(PHY_fn_ucClothParity(c), 1);
    PHY_fn_vTaskVerlet(0.05f);
    // 0.016667 + 0.05 is 0.066667, time enough for two steps, but a single one is taken and
    // 0.033333 stays for later frames.
    EXPECT_NEAR(c->m_fAccumulated, 0.033333f, 1e-5f);
    EXPECT_EQ(PHY_fn_ucClothParity(c), 0);
    PHY_fn_vTaskVerlet(0.01f);
    // 0.033333 + 0.01 is more than a step although the frame alone is not; 0.01 remains.
    EXPECT_EQ(PHY_fn_ucClothParity(c), 1) << "the kept remainder counts";
    PHY_fn_vTaskVerlet(0.01f);
    // 0.01 + 0.01 is below 1/30, so no step is taken and the parity stays.
    EXPECT_EQ(PHY_fn_ucClothParity(c), 1);
    EXPECT_NEAR(c->m_fAccumulated, 0.02f, 1e-5f);
}

// The first task run lays out the cloths that wait for a layout. It must pass over those that
// already have points, or their places and flags would be lost.
TEST_F(ClothTest, FirstTaskRunKeepsClothsBuiltInTheWorldsFirstFrame)
{
    PHY_st_Cloth* built = Cloth(1, 3, 1);
    ASSERT_NE(built, nullptr);
    Place(built, 2, {4, 5, 6});
    built->m_pucFlags[2] = PHY_C_ucPointPinned;
    // Made with 0 rows and no owner: nothing to lay out.
    const u8 ucWaiting = PHY_fn_lCreateCloth(0, nullptr, 0, 0, 0);
    PHY_fn_vTaskVerlet(0.0f);
    EXPECT_EQ(built->m_ucPointCount, 3);
    EXPECT_EQ(Newest(built, 2).x, 4.0f);
    EXPECT_EQ(PHY_fn_pstGetCloth(ucWaiting)->m_ucPointCount, 0);
    EXPECT_EQ(PHY_fn_pstGetCloth(ucWaiting)->m_pstPoints, nullptr);
}

TEST_F(ClothTest, WorldChangeReleasesOnlyAfterTheTaskRan)
{
    PHY_st_Cloth* c = Cloth(2, 2, 0);
    // The task has not run yet, so the reset empties the lists but leaves the cloth's memory
    // alone, and the released mark stays 0.
    PHY_fn_vClothWorldReset();
    EXPECT_EQ(c->m_ucReleased, 0);
    EXPECT_EQ(Pool()->m_ucUsedHead, PHY_C_ucClothNone);
    // The slot's unreleased cloth is given back when the slot is taken again.
    c = Cloth(2, 2, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_ucSlot, 0);
    // This run marks the pool as started, which makes the next reset release the cloths as well.
    // The reset then clears the mark for the next world.
    PHY_fn_vTaskVerlet(0.0f);
    PHY_fn_vClothWorldReset();
    EXPECT_EQ(c->m_ucReleased, 1);
    EXPECT_EQ(c->m_ucPointCount, 0);
    EXPECT_EQ(Pool()->m_ucStarted, 0);
    EXPECT_EQ(Pool()->m_ucFreeHead, 0);
}

TEST_F(ClothTest, The257thAttachmentOfAWorldIsRefused)
{
    // The indexes are handed out in order from 0 to 255.
    for (u32 i = 0; i < PHY_C_ulClothAttachments; ++i)
        ASSERT_EQ(PHY_fn_usNewAttachment(Pool(), PHY_C_ucAttachReserved), i);
    EXPECT_EQ(PHY_fn_usNewAttachment(Pool(), PHY_C_ucAttachReserved), PHY_C_uwNoAttachment);
    // A bone link needs an entry of the same array, so it is refused too, and attaching bodies to
    // no entry answers with no entry.
    EXPECT_EQ(PHY_fn_usNewBoneLinkAttachment(nullptr, 4), PHY_C_uwNoAttachment);
    EXPECT_EQ(PHY_fn_usAttachClothBodies(Pool(), PHY_C_uwNoAttachment, nullptr, 4), PHY_C_uwNoAttachment);
    // The reset starts the numbering again at 0, even though the task never ran in this world.
    PHY_fn_vClothWorldReset();
    EXPECT_EQ(PHY_fn_usNewAttachment(Pool(), PHY_C_ucAttachReserved), 0);
}

TEST_F(ClothTest, UniformSourceDropsAFreePointByGTimesHSquared)
{
    PHY_st_Cloth* c = Cloth(1, 1, 1);
    c->m_pucFlags[0] = 0x01;
    c->m_pstWinds[0].m_stForce = {0, 0, -9.81f};
    // A negative time marks a source that does not fade. Its force acts in full although its
    // strength was never set.
    c->m_pstWinds[0].m_fTime = -1.0f;
    Step(c);
    // From rest the point moves by a h^2, 9.81 / 900 or about 0.0109, without the factor of one
    // half.
    EXPECT_NEAR(Newest(c, 0).z, -9.81f * kH * kH, 1e-7f);
    Step(c);
    // The second step repeats the first move and adds another g h^2, so the total is 1 + 2 = 3
    // times g h^2.
    EXPECT_NEAR(Newest(c, 0).z, -3.0f * 9.81f * kH * kH, 1e-6f) << "inertia 1.0 keeps the velocity";
}

TEST_F(ClothTest, FadeMovesTowardsTheTargetAndEnds)
{
    PHY_st_Cloth* c = Cloth(1, 1, 1);
    PHY_st_ClothWind& w = c->m_pstWinds[0];
    w.m_fTime = 0.09f;
    w.m_fTarget = 1.0f;
    // Each step moves the strength by (target - strength) x h / time left after the step. First
    // 0.0333 / 0.0567 = 0.588; then 0.412 x 0.0333 / 0.0233 adds another 0.588 and gives 1.176,
    // past the target. On the third step the time runs out and the strength is set to the target
    // itself.
    const f32 afStrength[] = {0.588f, 1.176f, 1.0f};
    const f32 afTime[] = {0.0567f, 0.0233f, 0.0f};
    for (u32 i = 0; i < 3; ++i) {
        Step(c);
        EXPECT_NEAR(w.m_fCurrent, afStrength[i], 1e-3f) << i;
        EXPECT_NEAR(w.m_fTime, afTime[i], 1e-4f) << i;
    }
    // A fade that lands exactly on 0 ends instead of dividing by it.
    w.m_fTime = kH;
    // The time left after this step is exactly 0, the case in which that division has no answer.
    w.m_fTarget = 0.25f;
    Step(c);
    EXPECT_EQ(w.m_fCurrent, 0.25f);
    EXPECT_EQ(w.m_fTime, 0.0f);
}

TEST_F(ClothTest, LineSourceFallsOffBetweenItsRadii)
{
    struct Case {
        f32 m_fDistance;
        f32 m_fShare;
    };
    // The force is whole up to the inner radius 1 and gone from the outer radius 3. At distance 2
    // the share is (3 - 2) / (3 - 1) = 0.5.
    for (const Case& k : {Case{0.5f, 1.0f}, Case{2.0f, 0.5f}, Case{3.0f, 0.0f}}) {
        PHY_st_Cloth* c = Cloth(1, 1, 1);
        c->m_pucFlags[0] = 0x01;
        PHY_st_ClothWind& w = c->m_pstWinds[0];
        w = {{0, 0, 2.0f}, {0, 0, -7.0f}, -1.0f, 1.0f, 1.0f, 1.0f, 3.0f, 1};
        // The point is moved off along x while the force points along z, so the z it gains is due
        // to the force alone.
        Place(c, 0, {k.m_fDistance, 0, 0});
        Step(c);
        EXPECT_NEAR(Newest(c, 0).z, 2.0f * k.m_fShare * kH * kH, 1e-7f) << k.m_fDistance;
    }
}

TEST_F(ClothTest, OnlyTheFirstThreeSourcesActOnPoints)
{
    PHY_st_Cloth* c = Cloth(1, 1, 4);
    // Every flag bit is set, so it is not the point's flags that keep the fourth source away.
    c->m_pucFlags[0] = 0xFF;
    PHY_st_ClothWind& w = c->m_pstWinds[3];
    w.m_stForce = {0, 0, 5.0f};
    w.m_fTime = 0.5f;
    w.m_fCurrent = 1.0f;
    Step(c);
    EXPECT_EQ(Newest(c, 0).z, 0.0f);
    // The source still fades like the others: its time drops by one step although no point feels
    // it.
    EXPECT_NEAR(w.m_fTime, 0.5f - kH, 1e-6f);
}

TEST_F(ClothTest, LinkKindsCorrectAsTheirRuleSays)
{
    struct Case {
        u8 m_ucKind;
        f32 m_fStart;
        f32 m_fEnd;
    };
    // Starting and ending lengths for a rest length of 1. The dead band leaves 1.04 alone and
    // brings 1.1 back only to 1.055, while a rigid link goes straight to 1. Push only lengthens
    // and pull only shortens. Two points in one place give no direction to move in, so the rigid
    // link at 0 must stay as it is and not produce NaN.
    const Case akCases[] = {
        {PHY_C_ucLinkDeadBand, 1.1f, 1.055f}, {PHY_C_ucLinkDeadBand, 1.04f, 1.04f},
        {PHY_C_ucLinkRigid, 1.1f, 1.0f},      {PHY_C_ucLinkPush, 1.1f, 1.1f},
        {PHY_C_ucLinkPush, 0.8f, 1.0f},       {PHY_C_ucLinkPull, 0.8f, 0.8f},
        {PHY_C_ucLinkPull, 1.2f, 1.0f},       {PHY_C_ucLinkRigid, 0.0f, 0.0f},
    };
    for (const Case& k : akCases) {
        PHY_st_Cloth* c = Cloth(1, 2, 0);
        Place(c, 1, {k.m_fStart, 0, 0});
        c->m_pstLinks[0] = {1.0f, 1, k.m_ucKind, 0.5f};
        Step(c);
        EXPECT_NEAR(Distance(Newest(c, 0), Newest(c, 1)), k.m_fEnd, 1e-5f) << int(k.m_ucKind) << " " << k.m_fStart;
        EXPECT_FALSE(std::isnan(Newest(c, 0).x));
        if (k.m_ucKind == PHY_C_ucLinkDeadBand && k.m_fStart > 1.05f) {
            // The link shrinks by 1.1 - 1.055 = 0.045, and weight 0.5 gives each end 0.0225.
            EXPECT_NEAR(Newest(c, 0).x, 0.0225f, 1e-5f) << "each point moves half";
        }
    }
}

TEST_F(ClothTest, PinnedPointWithHoldLinkStaysWherePlaced)
{
    PHY_st_Cloth* c = Cloth(1, 2, 1);
    c->m_pucFlags[0] = PHY_C_ucPointPinnedFlags;
    c->m_pucFlags[1] = 0x01;
    c->m_pstWinds[0] = {{0, 0, -9.81f}, {}, -1.0f, 1, 1, 0, 0, 0};
    c->m_pstLinks[0] = {1.0f, 1, PHY_C_ucLinkHold, 0};
    const MTH_st_Vector3 stAt = {1, 2, 3};
    // Placed through the handle, as game code would do it. The wind above has a downward force
    // that an unpinned point 0 would follow.
    PHY_fn_vSetClothPoint(c->m_ucSlot, 0, &stAt);
    for (u32 i = 0; i < 4; ++i)
        Step(c);
    EXPECT_EQ(Newest(c, 0).x, 1.0f);
    EXPECT_EQ(Newest(c, 0).z, 3.0f);
    // Point 1 starts about 3.7 away from point 0, far beyond the rest length of 1. A link that
    // pulled would lift it towards z 3; under a hold link it simply falls.
    EXPECT_LT(Newest(c, 1).z, 0.0f);
}

TEST_F(ClothTest, TuningIgnoresBadHandlesAndIndexes)
{
    PHY_st_Cloth* c = Cloth(1, 2, 2);
    const u8 h = c->m_ucSlot;
    const MTH_st_Vector3 v = {1, 1, 1};
    // 5 is a slot of the pool that no cloth has taken, 128 is the first number past the pool, and
    // 254 is the handle that creation gives when it fails.
    for (u8 ucBad : {u8{5}, u8{128}, u8{200}, PHY_C_ucClothNone}) {
        PHY_fn_vSetClothWindKind(ucBad, 0, 1, 1, 2);
        PHY_fn_vSetClothPoint(ucBad, 0, &v);
        PHY_fn_vSetClothInertia(ucBad, 0.5f);
    }
    // The cloth has two sources and two points, so index 2 is the first bad one for both.
    PHY_fn_vSetClothWindKind(h, 2, 1, 1, 2);
    PHY_fn_vSetClothWindForce(h, 2, &v, &v);
    PHY_fn_vStartClothWindFade(h, 7, 1, 1);
    PHY_fn_vSetClothPoint(h, 2, &v);
    // 16 is refused and the count stays at 1; 15, set further down, is the largest value accepted.
    PHY_fn_vSetClothIterations(h, 16);
    EXPECT_EQ(c->m_fInertia, 1.0f);
    EXPECT_EQ(PHY_fn_ucClothIterations(c), 1);
    for (u32 k = 0; k < 2; ++k)
        EXPECT_EQ(c->m_pstWinds[k].m_fTime, 0.0f);

    PHY_fn_vSetClothWindKind(h, 1, 1, 1, 2);
    PHY_fn_vStartClothWindFade(h, 1, 0.5f, 0.0f);
    PHY_fn_vSetClothIterations(h, 15);
    EXPECT_EQ(c->m_pstWinds[1].m_fTime, 0.5f);
    // The strength is 1 after these two calls, where an untouched source begins at 0, so a fade to
    // 0 has something to fade from.
    EXPECT_EQ(c->m_pstWinds[1].m_fCurrent, 1.0f);
    EXPECT_EQ(PHY_fn_ucClothIterations(c), 15);
}

TEST_F(ClothTest, PointWithoutALiveActorKeepsItsPosition)
{
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(PHY_fn_lCreateCloth(1, nullptr, 2, 0, 1));
    const u16 uw = PHY_fn_usNewAttachment(Pool(), PHY_C_ucAttachPointActors);
    PHY_st_ClothAttachment& e = Pool()->m_astAttachments[uw];
    PHY_st_BodyRecord stNoActor{};
    // Two ways to lack an actor: a body record with no actor in the world, and no body record at
    // all. The pre-step has to check both before it reads a position.
    PHY_st_ClothActor astActors[2] = {{&stNoActor, nullptr}, {nullptr, nullptr}};
    e.m_pstActors = astActors;
    e.m_ucActorCount = 2;
    c->m_puwAttachments[0] = uw;
    Place(c, 0, {1, 2, 3});
    Place(c, 1, {4, 5, 6});
    c->m_ucState ^= 0x10;
    PHY_fn_lClothPreStep(c);
    EXPECT_EQ(c->m_pstPoints[0].m_astPosition[1].y, 2.0f);
    EXPECT_EQ(c->m_pstPoints[1].m_astPosition[1].z, 6.0f);
    // The entry points at an array on this test's stack. It must be emptied before TearDown
    // releases the cloth, which would otherwise treat the array as the cloth's own.
    e.m_pstActors = nullptr;
    e.m_ucKind = PHY_C_ucAttachEmpty;
}

TEST_F(ClothTest, RopeLayoutPinsItsTopAndHangsDown)
{
    Owner o;
    o.m_stPlacement.m_stMatrix.m[3][2] = 10.0f;
    // A cloth of 0 rows only reserves the slot. The layout is stored on it, and the first task run
    // turns it into points, links and flags.
    const u8 h = PHY_fn_lCreateCloth(0, nullptr, 0, 0, 0);
    PHY_st_ClothLayout l{&o.m_stObject, 1, 4, 0, 0.1f, 0.5f, {0, 0}};
    PHY_fn_vSetClothLayout(h, &l);
    PHY_fn_vTaskVerlet(0.0f);
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(h);
    ASSERT_EQ(c->m_ucPointCount, 4);
    EXPECT_EQ(c->m_pucFlags[0], 0x50);
    for (u32 j = 0; j < 4; ++j) {
        // The owner's z of 10 is the top, and each point hangs 0.5 lower: 10, 9.5, 9, 8.5.
        EXPECT_NEAR(Newest(c, j).z, 10.0f - 0.5f * j, 1e-6f);
        EXPECT_EQ(c->m_pstLinks[2 * j].m_fWeight, 0.0f);
        EXPECT_EQ(c->m_pstLinks[2 * j].m_ucKind, j < 3 ? PHY_C_ucLinkRigid : PHY_C_ucLinkNone);
        EXPECT_EQ(c->m_pstLinks[2 * j + 1].m_ucKind, PHY_C_ucLinkNone);
        if (j) {
            EXPECT_EQ(c->m_pucFlags[j], 0x09);
        }
    }
    EXPECT_EQ(c->m_ucAttachmentCount, 1);
}

TEST_F(ClothTest, GridLayoutFollowsThePinFlags)
{
    Owner o;
    const u8 h = PHY_fn_lCreateCloth(0, nullptr, 0, 0, 0);
    // Three rows 1.0 apart and three columns 0.5 apart. Pin flag 0x01 pins column 0, that is
    // points 0, 3 and 6.
    PHY_st_ClothLayout l{&o.m_stObject, 3, 3, 0x01, 1.0f, 0.5f, {0, 0}};
    PHY_fn_vSetClothLayout(h, &l);
    // Built by a direct call, without waiting for the task.
    ASSERT_TRUE(PHY_fn_bBuildCloth(Pool(), h));
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(h);
    ASSERT_EQ(c->m_ucPointCount, 9);
    EXPECT_EQ(c->m_ucAttachmentCount, 2);
    EXPECT_EQ(c->m_puwAttachments[1], PHY_C_uwNoAttachment);
    EXPECT_EQ(c->m_puwAttachments[0], c->m_uwPointActors);
    EXPECT_EQ(PHY_fn_ucClothWindCount(c), 2);
    // Point (i, j) at T + X row spacing i - Z column spacing j.
    EXPECT_NEAR(Newest(c, 1 * 3 + 2).x, 1.0f, 1e-6f);
    // Point 5 is row 1, column 2: x is 1 x 1.0 and z is -(2 x 0.5) = -1.
    EXPECT_NEAR(Newest(c, 1 * 3 + 2).z, -1.0f, 1e-6f);
    for (u32 i = 0; i < 3; ++i) {
        const u32 n = i * 3;
        EXPECT_EQ(c->m_pucFlags[n], 0x50);
        EXPECT_EQ(c->m_pstLinks[2 * n].m_ucKind, PHY_C_ucLinkDeadBand);
        EXPECT_EQ(c->m_pstLinks[2 * n].m_fWeight, 0.0f);
        EXPECT_EQ(c->m_pstLinks[2 * n + 1].m_ucKind, PHY_C_ucLinkHold);
    }
    // Point 4 is the middle of the grid, with links 8 and 9. The first leads to point 5 in the
    // next column, the second to point 7 in the next row.
    const PHY_st_ClothLink& col = c->m_pstLinks[2 * 4];
    const PHY_st_ClothLink& row = c->m_pstLinks[2 * 4 + 1];
    EXPECT_EQ(c->m_pucFlags[4], 0x0B);
    EXPECT_EQ(col.m_ucKind, PHY_C_ucLinkDeadBand);
    EXPECT_EQ(col.m_ucOther, 5);
    EXPECT_EQ(col.m_fRest, 0.5f);
    EXPECT_EQ(col.m_fWeight, 0.5f);
    EXPECT_EQ(row.m_ucOther, 7);
    EXPECT_EQ(row.m_fRest, 1.0f);
    // Point 5 ends its row and point 7 ends its column, so each lacks the link that would lead off
    // the grid.
    EXPECT_EQ(c->m_pstLinks[2 * 5].m_ucKind, PHY_C_ucLinkNone) << "last column";
    EXPECT_EQ(c->m_pstLinks[2 * 7 + 1].m_ucKind, PHY_C_ucLinkNone) << "last row";
}

TEST_F(ClothTest, LayoutWithoutOwnerOrFrameDoesNothing)
{
    GAO_st_GameObject stNoMatrix{};
    // One case has no owner at all; the other has an owner whose zeroed flags announce neither a
    // placement nor a matrix.
    for (GAO_st_GameObject* pOwner : {static_cast<GAO_st_GameObject*>(nullptr), &stNoMatrix}) {
        const u8 h = PHY_fn_lCreateCloth(0, nullptr, 0, 0, 0);
        PHY_st_ClothLayout l{pOwner, 3, 3, 0, 1.0f, 1.0f, {0, 0}};
        PHY_fn_vSetClothLayout(h, &l);
        EXPECT_FALSE(PHY_fn_bBuildCloth(Pool(), h));
        EXPECT_EQ(PHY_fn_pstGetCloth(h)->m_ucPointCount, 0);
    }
    // The refusal has to come before any attachment is taken, since entries are handed out by a
    // counter that goes back to 0 only with the world.
    EXPECT_EQ(Pool()->m_uwAttachmentCounter, 0);
}

// Point actors come from the physics world: they follow their points every
// frame, stepped or not.
// The owner outlives the test body: the cloth keeps its actors, whose
// bodies name it, until the fixture releases every cloth.
class ClothActorsTest : public ClothWorldTest {
protected:
    Owner m_oOwner;
};

TEST_F(ClothActorsTest, RopeActorsAreMadeAndFollowTheirPointsEveryFrame)
{
    Start();
    Owner& o = m_oOwner;
    const u8 h = PHY_fn_lCreateCloth(0, nullptr, 0, 0, 0);
    PHY_st_ClothLayout l{&o.m_stObject, 1, 3, 0, 0.1f, 1.0f, {0, 0}};
    PHY_fn_vSetClothLayout(h, &l);
    // No time passes, but the first run still builds the rope and makes its actors in the world
    // started above.
    PHY_fn_vTaskVerlet(0.0f);
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(h);
    ASSERT_EQ(c->m_ucPointCount, 3);
    const PHY_st_ClothAttachment& e = PHY_fn_pstGetClothPool()->m_astAttachments[c->m_puwAttachments[0]];
    EXPECT_EQ(e.m_ucKind, PHY_C_ucAttachPointActors);
    EXPECT_EQ(e.m_ucOwner, h);
    ASSERT_EQ(e.m_ucActorCount, 3);
    for (u32 n = 0; n < 3; ++n) {
        ASSERT_NE(e.m_pstActors[n].m_pstBody, nullptr);
        EXPECT_NE(e.m_pstActors[n].m_pstShape, nullptr);
        EXPECT_EQ(e.m_pstActors[n].m_pstBody->m_pstOwner, &o.m_stObject);
    }
    // A frame shorter than the step still puts the actors on the points.
    Queue()->m_ucDeferred = 1;
    Queue()->m_ulCount = 0;
    PHY_fn_vTaskVerlet(0.01f);
    // 0.01 is less than a step, so the parity is unchanged and the commands counted below cannot
    // come from a simulation step.
    EXPECT_EQ(PHY_fn_ucClothParity(c), 0);
    // An actor takes three commands, and each is one id word and its payload; that is where the 3
    // comes from. The total must match exactly, so a command too many fails as well.
    const u32 ulPerActor = 3 + PHY_fn_ulCommandWords(19) + PHY_fn_ulCommandWords(50) + PHY_fn_ulCommandWords(29);
    ASSERT_EQ(Queue()->m_ulCount, 3 * ulPerActor);
    // Skips the words of the first two actors to reach the third.
    const u32* w = Queue()->m_pulWords + 2 * ulPerActor;
    EXPECT_EQ(w[0], 19u);
    EXPECT_EQ(w[1], Cell(e.m_pstActors[2].m_pstBody->m_pActor));
    // Word 0 is the id, word 1 the actor and words 2 to 4 the position, so word 4 is z: two
    // spacings of 1.0 below the owner at 0.
    EXPECT_EQ(std::bit_cast<f32>(w[4]), -2.0f);
    PHY_fn_vDiscardCommands(Queue());
    Queue()->m_ucDeferred = 0;
}

}  // namespace
