// Cloths made and laid out at once (ropes, grids, chains on a skeleton's
// bones) and the bone link that ties a chain to its skeleton.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/physics/phy_cloth.h"
#include "engine/world/gao_object.h"
#include "phy_cloth_fixture.h"
#include "phy_skinned_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

void ExpectNear(const MTH_st_Vector3& v, f32 x, f32 y, f32 z, f32 tol = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// Rows 0 to 2 hold the axes and row 3 the translation, so RowOf(m, 3) is where a pose sits.
MTH_st_Vector3 RowOf(const MTH_st_Matrix& m, u32 r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// Start() is called just by the tests whose cloths need actors from the physics world; the bone
// chains are made without it.
class ClothCreateTest : public ClothWorldTest {
protected:
    // A cloth stores indexes into the attachment array that the whole pool shares, so every lookup
    // goes through the pool.
    static const PHY_st_ClothAttachment& Attachment(const PHY_st_Cloth* c, u32 i)
    {
        return PHY_fn_pstGetClothPool()->m_astAttachments[c->m_puwAttachments[i]];
    }
    // Each point n owns two neighbouring links, 2n and 2n + 1. In a grid the first leads to the
    // next column and the second to the next row; a rope uses the first alone.
    static const PHY_st_ClothLink& Link(const PHY_st_Cloth* c, u32 n, u32 k) { return c->m_pstLinks[2 * n + k]; }
    static void ExpectLink(const PHY_st_ClothLink& l, f32 rest, u32 other, u8 kind, f32 weight)
    {
        EXPECT_NEAR(l.m_fRest, rest, 1e-6f);
        EXPECT_EQ(l.m_ucOther, other);
        EXPECT_EQ(l.m_ucKind, kind);
        EXPECT_EQ(l.m_fWeight, weight);
    }
    // The ids of the queued commands with their first payload word's place.
    std::vector<std::pair<u32, const u32*>> Commands()
    {
        // A command is its id word followed by as many payload words as PHY_fn_ulCommandWords
        // gives for that id. One wrong length would make the walk read payload as ids from there
        // on. The pairs point into the queue's own words, so they must be read before the queue is
        // emptied or refilled.
        std::vector<std::pair<u32, const u32*>> out;
        const u32* w = Queue()->m_pulWords;
        for (u32 i = 0; i < Queue()->m_ulCount; i += 1 + PHY_fn_ulCommandWords(w[i]))
            out.push_back({w[i], w + i + 1});
        return out;
    }
    // Held by the fixture and not by a test body, because TearDown releases the cloths while their
    // actors still name this object as owner.
    kova_test::SkinnedObject m_Skinned;
};

TEST_F(ClothCreateTest, RopeHangsFromTheFrameAndPutsItsActorsOnItsPoints)
{
    Start();
    const MTH_st_Matrix start = kova_test::Translation(1, 2, 3);
    // Deferring keeps the commands in the queue where Commands() can read them, and the zero count
    // drops what Start() left there.
    Queue()->m_ucDeferred = 1;
    Queue()->m_ulCount = 0;
    // Three segments of 0.5 give four points, at z 3, 2.5, 2 and 1.5 under the frame's (1, 2, 3).
    const u8 h = PHY_fn_ucCreateRope(&m_Skinned.m_stObject, 3, 0.5f, 1, &start);
    ASSERT_EQ(h, 0);
    const PHY_st_Cloth* c = PHY_fn_pstGetCloth(h);
    ASSERT_EQ(c->m_ucPointCount, 4);
    EXPECT_EQ(c->m_pstVisual, nullptr);
    EXPECT_EQ(PHY_fn_ucClothWindCount(c), 1);
    for (u32 n = 0; n < 4; ++n) {
        ExpectNear(c->m_pstPoints[n].m_astPosition[0], 1, 2, 3 - 0.5f * n);
        // Both position buffers must agree: the difference between them is the point's velocity,
        // and a new rope has to start at rest.
        ExpectNear(c->m_pstPoints[n].m_astPosition[1], 1, 2, 3 - 0.5f * n);
        EXPECT_EQ(c->m_pucFlags[n], n == 0 ? 0x50 : 0x09);
        // The last point's link still holds the rest length and names point 4, which does not
        // exist. Only its kind, none, keeps the solver off it, so the kind has to be tested before
        // the index is used.
        ExpectLink(Link(c, n, 0), 0.5f, n + 1, n < 3 ? PHY_C_ucLinkRigid : PHY_C_ucLinkNone, 0.0f);
        EXPECT_EQ(Link(c, n, 1).m_ucKind, PHY_C_ucLinkNone);
    }
    ASSERT_EQ(c->m_ucAttachmentCount, 2);
    const PHY_st_ClothAttachment& actors = Attachment(c, 0);
    EXPECT_EQ(actors.m_ucKind, PHY_C_ucAttachPointActors);
    EXPECT_EQ(actors.m_ucOwner, h);
    ASSERT_EQ(actors.m_ucActorCount, 4);
    EXPECT_EQ(actors.m_pstActors[3].m_pstBody->m_pstOwner, &m_Skinned.m_stObject);
    EXPECT_EQ(Attachment(c, 1).m_ucKind, PHY_C_ucAttachReserved);
    EXPECT_EQ(Attachment(c, 1).m_ucOwner, h);
    // The last twelve commands put each actor on its point at rest.
    const auto cmds = Commands();
    // Three commands for each of four actors make twelve. They are counted from the end because
    // making the actors may queue others before them.
    ASSERT_GE(cmds.size(), 12u);
    for (u32 n = 0; n < 4; ++n) {
        const auto* k = &cmds[cmds.size() - 12 + 3 * n];
        EXPECT_EQ(k[0].first, 19u);
        EXPECT_EQ(k[1].first, 50u);
        EXPECT_EQ(k[2].first, 29u);
        EXPECT_EQ(k[0].second[0], Cell(actors.m_pstActors[n].m_pstBody->m_pActor));
        // Payload word 0 names the actor and words 1 to 3 hold the position, so word 3 is z.
        EXPECT_EQ(std::bit_cast<f32>(k[0].second[3]), 3 - 0.5f * n);
        EXPECT_EQ(std::bit_cast<f32>(k[1].second[1]), 0.0f);
    }
    // The recorded commands are dropped before deferring ends, so none is left over for the
    // world's shutdown.
    PHY_fn_vDiscardCommands(Queue());
    Queue()->m_ucDeferred = 0;
    // The world's first task run keeps a cloth made already laid out.
    PHY_fn_vTaskVerlet(0.0f);
    EXPECT_EQ(c->m_ucPointCount, 4);
    EXPECT_EQ(c->m_pucFlags[0], 0x50);
}

TEST_F(ClothCreateTest, GridSpansTheFrameWithColumnZeroPinned)
{
    Start();
    // X along world y, Z along world z: point (i, j) at T + (0, i, 0) - (0, 0, 0.5 j).
    MTH_st_Matrix frame = kova_test::Translation(5, 0, 0);
    // The first two rows are swapped, so X is (0, 1, 0) and Z stays (0, 0, 1). A layout that used
    // world axes in place of the frame's would put the rows along x and fail.
    frame.m[0][0] = 0;
    frame.m[0][1] = 1;
    frame.m[1][0] = 1;
    frame.m[1][1] = 0;
    // The sizes are divided by the point counts, not by the gaps: 3.0 / 3 rows is 1.0 and 2.0 / 4
    // columns is 0.5. The last row therefore lies at 2 and the last column at -1.5, short of the
    // full size.
    const u8 h = PHY_fn_ucCreateGrid(&m_Skinned.m_stObject, 3, 4, 3.0f, 2.0f, 2, &frame);
    ASSERT_LT(h, PHY_C_ulClothSlots);
    const PHY_st_Cloth* c = PHY_fn_pstGetCloth(h);
    ASSERT_EQ(c->m_ucPointCount, 12);
    EXPECT_EQ(c->m_pstVisual, &m_Skinned.m_stVisual);
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j) {
            // Points are stored row by row, so the next column is n + 1 and the next row is n + 4.
            const u32 n = i * 4 + j;
            ExpectNear(c->m_pstPoints[n].m_astPosition[0], 5, f32(i), -0.5f * j);
            if (j == 0) {
                EXPECT_EQ(c->m_pucFlags[n], 0x50);
                // The pinned column has weight 0 where the free points have 0.5, the value at
                // which both ends of a link move by half.
                ExpectLink(Link(c, n, 0), 0.5f, n + 1, PHY_C_ucLinkDeadBand, 0.0f);
                EXPECT_EQ(Link(c, n, 1).m_ucKind, PHY_C_ucLinkHold);
                continue;
            }
            EXPECT_EQ(c->m_pucFlags[n], 0x0B);
            // In the last column n + 1 is the first point of the next row: point 3 names point 4.
            // Kind none is what stops the solver from tying the two rows together there.
            ExpectLink(Link(c, n, 0), 0.5f, n + 1, j < 3 ? PHY_C_ucLinkDeadBand : PHY_C_ucLinkNone, 0.5f);
            ExpectLink(Link(c, n, 1), 1.0f, n + 4, i < 2 ? PHY_C_ucLinkDeadBand : PHY_C_ucLinkNone, 0.5f);
        }
    EXPECT_EQ(Attachment(c, 0).m_ucKind, PHY_C_ucAttachPointActors);
    EXPECT_EQ(Attachment(c, 0).m_ucActorCount, 12);
    EXPECT_EQ(Attachment(c, 1).m_ucKind, PHY_C_ucAttachReserved);
}

TEST_F(ClothCreateTest, BadRequestsMakeNothingAndTakeNoSlot)
{
    const MTH_st_Matrix m = kova_test::Translation(0, 0, 0);
    GAO_st_GameObject* o = &m_Skinned.m_stObject;
    // All zero, so it has no skeleton for a chain to follow.
    GAO_st_GameObject bare;
    std::memset(static_cast<void*>(&bare), 0, sizeof bare);
    struct Row {
        const char* name;
        // The lambdas capture nothing, as a plain function pointer requires; the good object, the
        // frame and the bare object are passed in instead.
        u8 (*make)(GAO_st_GameObject*, const MTH_st_Matrix*, GAO_st_GameObject*);
    } rows[] = {
        {"rope without owner", [](GAO_st_GameObject*, const MTH_st_Matrix* f, GAO_st_GameObject*) {
             return PHY_fn_ucCreateRope(nullptr, 3, 1, 0, f);
         }},
        {"rope without frame", [](GAO_st_GameObject* o, const MTH_st_Matrix*, GAO_st_GameObject*) {
             return PHY_fn_ucCreateRope(o, 3, 1, 0, nullptr);
         }},
        {"rope of 256 points", [](GAO_st_GameObject* o, const MTH_st_Matrix* f, GAO_st_GameObject*) {
             // 255 segments need 256 points, one more than the u8 point count can hold. The 16 x
             // 16 grid below reaches the same number.
             return PHY_fn_ucCreateRope(o, 255, 1, 0, f);
         }},
        {"rope with 16 sources", [](GAO_st_GameObject* o, const MTH_st_Matrix* f, GAO_st_GameObject*) {
             return PHY_fn_ucCreateRope(o, 3, 1, 16, f);
         }},
        {"grid of 16 x 16", [](GAO_st_GameObject* o, const MTH_st_Matrix* f, GAO_st_GameObject*) {
             return PHY_fn_ucCreateGrid(o, 16, 16, 1, 1, 0, f);
         }},
        {"grid without rows", [](GAO_st_GameObject* o, const MTH_st_Matrix* f, GAO_st_GameObject*) {
             return PHY_fn_ucCreateGrid(o, 0, 4, 1, 1, 0, f);
         }},
        {"chain past the last bone", [](GAO_st_GameObject* o, const MTH_st_Matrix*, GAO_st_GameObject*) {
             // Only bones 1, 3 and 4 follow bone 0, so a fourth segment has no bone to end on.
             return PHY_fn_ucCreateBoneChain(o, 4, 0);
         }},
        {"chain from no bone", [](GAO_st_GameObject* o, const MTH_st_Matrix*, GAO_st_GameObject*) {
             return PHY_fn_ucCreateBoneChain(o, 1, 5);
         }},
        {"chain without skeleton", [](GAO_st_GameObject*, const MTH_st_Matrix*, GAO_st_GameObject* b) {
             return PHY_fn_ucCreateBoneChain(b, 1, 0);
         }},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.make(o, &m, &bare), PHY_C_ucClothNone) << r.name;
        // The heads show that no slot was taken: slot 0 is still first in the free list and the
        // used list is empty. A refusal that came after taking a slot would lose it for good.
        EXPECT_EQ(PHY_fn_pstGetClothPool()->m_ucFreeHead, 0) << r.name;
        EXPECT_EQ(PHY_fn_pstGetClothPool()->m_ucUsedHead, PHY_C_ucClothNone) << r.name;
    }
    // A full pool answers 254 too.
    for (u32 i = 0; i < PHY_C_ulClothSlots; ++i)
        PHY_fn_lCreateCloth(0, nullptr, 0, 0, 0);
    // The arguments are good ones, so the refusal can come only from the lack of a free slot.
    EXPECT_EQ(PHY_fn_ucCreateBoneChain(o, 1, 0), PHY_C_ucClothNone);
}

TEST_F(ClothCreateTest, BoneChainFollowsTheSkeletonFromTheStartBone)
{
    // From bone 0: bone 1 (the first child of 0), then 3, then 4; bone 2,
    // also a child of 0, comes after 1 and is passed over.
    const u8 h = PHY_fn_ucCreateBoneChain(&m_Skinned.m_stObject, 3, 0);
    ASSERT_LT(h, PHY_C_ulClothSlots);
    const PHY_st_Cloth* c = PHY_fn_pstGetCloth(h);
    ASSERT_EQ(c->m_ucPointCount, 4);
    const f32 z[4] = {0, -1, -2, -3};
    for (u32 n = 0; n < 4; ++n) {
        ExpectNear(c->m_pstPoints[n].m_astPosition[1], 10, 0, z[n]);  // through the object's matrix
        EXPECT_EQ(c->m_pucFlags[n], n == 0 ? 0x50 : 0x09);
        // The rest length is the distance between neighbouring bones, 1.0 here. The last point has
        // no next bone, so its rest is 0, unlike the rope's, which keeps the segment length.
        ExpectLink(Link(c, n, 0), n < 3 ? 1.0f : 0.0f, n + 1, n < 3 ? PHY_C_ucLinkRigid : PHY_C_ucLinkNone, 0.0f);
    }
    const PHY_st_ClothAttachment& link = Attachment(c, 0);
    EXPECT_EQ(link.m_ucKind, PHY_C_ucAttachBoneLink);
    EXPECT_EQ(link.m_pstObject, &m_Skinned.m_stObject);
    EXPECT_EQ(link.m_ucOwner, h);
    ASSERT_EQ(link.m_ucPinnedCount, 1);
    EXPECT_EQ(link.m_pucPinned[0], 0);
    // The map goes from point to bone: point 2 drives bone 3, since bone 2 is not in the chain.
    EXPECT_EQ(std::vector<u8>(link.m_pucBoneMap, link.m_pucBoneMap + 4), (std::vector<u8>{0, 1, 3, 4}));
    EXPECT_EQ(Attachment(c, 1).m_ucKind, PHY_C_ucAttachReserved);
}

TEST_F(ClothCreateTest, BoneLinkPinsItsPointOnTheBoneAndTurnsTheDrivenBones)
{
    const u8 h = PHY_fn_ucCreateBoneChain(&m_Skinned.m_stObject, 3, 0);
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(h);
    ASSERT_NE(c, nullptr);
    // The animation moved bone 0 by (0, 2, 0) (the palette keeps the
    // translation in its fourth column): the pre-step puts point 0 there, in
    // both buffers.
    m_Skinned.m_astPalette[0].m[1][3] = 2;
    ASSERT_EQ(PHY_fn_lClothPreStep(c), 1);
    ExpectNear(c->m_pstPoints[0].m_astPosition[0], 10, 2, 0);
    ExpectNear(c->m_pstPoints[0].m_astPosition[1], 10, 2, 0);
    // Only the pinned point is moved by the pre-step. The next one stays where it was, and the
    // link between them is stretched to the square root of 5.
    ExpectNear(c->m_pstPoints[1].m_astPosition[0], 10, 0, -1);

    // Every frame each driven bone's x axis turns from its point to the next
    // one, at its point, back in the object's model space.
    PHY_fn_vClothPostFrame(c);
    // Point 0 is at (0, 2, 0) and point 1 at (0, 0, -1) in model space, so the direction is (0,
    // -2, -1) with length sqrt(5). Scaled by s it is the (0, -2s, -s) expected for bone 0.
    const f32 s = 1.0f / std::sqrt(5.0f);
    struct Row {
        u32 bone;
        MTH_st_Vector3 x, at;
    } rows[] = {{0, {0, -2 * s, -s}, {0, 2, 0}}, {1, {0, 0, -1}, {0, 0, -1}}, {3, {0, 0, -1}, {0, 0, -2}}};
    for (const Row& r : rows) {
        const MTH_st_Matrix m = m_Skinned.Pose(r.bone);
        ExpectNear(RowOf(m, 0), r.x.x, r.x.y, r.x.z);
        ExpectNear(RowOf(m, 3), r.at.x, r.at.y, r.at.z);
        // Turning one axis must leave the frame orthonormal: each row has length 1 and is at right
        // angles to the others, or the skin would shear or scale.
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j) {
                const MTH_st_Vector3 a = RowOf(m, i), b = RowOf(m, j);
                EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z, i == j ? 1.0f : 0.0f, 1e-5f) << r.bone;
            }
    }
    // The last point has nowhere to point while it does not move: its bone
    // keeps its frame; bone 2 is not in the chain.
    for (u32 b : {2u, 4u})
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j)
                EXPECT_NEAR(m_Skinned.m_astPalette[b].m[i][j], i == j ? 1.0f : 0.0f, 1e-5f) << b;
}

TEST_F(ClothCreateTest, BoneLinkWithoutAPaletteLeavesTheSkeletonAlone)
{
    const u8 h = PHY_fn_ucCreateBoneChain(&m_Skinned.m_stObject, 1, 0);
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(h);
    ASSERT_NE(c, nullptr);
    // The palette is taken away after the chain is made, so both calls below meet a cloth whose
    // visual has lost it.
    m_Skinned.m_stVisual.m_pstPalette = nullptr;
    // The pinned point takes the bind position; nothing is written.
    c->m_pstPoints[0].m_astPosition[0] = {7, 7, 7};
    PHY_fn_lClothPreStep(c);
    ExpectNear(c->m_pstPoints[0].m_astPosition[0], 10, 0, 0);
    PHY_fn_vClothPostFrame(c);
    // The palette is put back so that Pose can read it. Had the post-frame turned bone 0, its x
    // axis would be (0, 0, -1), towards point 1, and not (1, 0, 0).
    m_Skinned.m_stVisual.m_pstPalette = &m_Skinned.m_stPalette;
    ExpectNear(RowOf(m_Skinned.Pose(0), 0), 1, 0, 0);
}

}  // namespace
