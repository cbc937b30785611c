// Frustums from view-projections, the 4 x 4 inverse and the box tests; the
// four-wide forms are held against their scalar forms.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// The unit cube [0, 1]^3 with its planes facing in.
const REN_st_Plane kCube[6] = {{{1, 0, 0, 0}},  {{-1, 0, 0, 1}}, {{0, 1, 0, 0}},
                               {{0, -1, 0, 1}}, {{0, 0, 1, 0}},  {{0, 0, -1, 1}}};

// Owns one frustum for the length of a test, so that it is freed even when a failed ASSERT leaves
// the test early.
struct FrustumHolder {
    FrustumHolder() : p(REN_fn_pstCreateFrustum()) {}
    ~FrustumHolder() { REN_fn_vFreeFrustum(p); }
    REN_st_Frustum* p;
};

// The clip box is x and y from -1 to 1 and z from 0 to 1, hence the centre at z = 0.5. These
// planes face outward: at the centre, plane 0 gives 0 - 1 = -1. That is the reverse of kCube,
// whose inside is positive, so the box tests' answers do not carry over to this frustum.
void ExpectIdentityFrustum(const REN_st_Frustum& st)
{
    const f32 kPlanes[6][4] = {{1, 0, 0, -1}, {-1, 0, 0, -1}, {0, 1, 0, -1}, {0, -1, 0, -1}, {0, 0, -1, 0}, {0, 0, 1, -1}};
    for (u32 i = 0; i < 6; ++i)
        for (u32 j = 0; j < 4; ++j)
            EXPECT_NEAR(st.m_astPlane[i].m_af[j], kPlanes[i][j], 1e-6f) << "plane " << i << " component " << j;
    EXPECT_NEAR(st.m_vCentre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(st.m_vCentre.y, 0.0f, 1e-6f);
    EXPECT_NEAR(st.m_vCentre.z, 0.5f, 1e-6f);
}

TEST(REN_Frustum, ANewFrustumTestsInItsOrderWithTheIdentity)
{
    FrustumHolder h;
    ASSERT_NE(h.p, nullptr);
    // The order holds plane indices: planes 3 to 5 are tried before 0 to 2.
    const s32 alOrder[6] = {3, 4, 5, 0, 1, 2};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(h.p->m_alTestOrder[i], alOrder[i]);
    EXPECT_EQ(h.p->m_mViewProjection.m[3][3], 1.0f);
    EXPECT_EQ(h.p->m_mViewProjection.m[0][1], 0.0f);
}

TEST(REN_Frustum, TheIdentityAndASingularMatrixGiveTheClipBoxOutward)
{
    FrustumHolder h;
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    const MTH_st_Matrix stCamera = m;
    // The camera has to be set before the matrix, since the call below also works out
    // m_vCentreLocal with it. The frustum keeps only the pointer, so stCamera must outlive its
    // use.
    h.p->m_pmCamera = &stCamera;
    REN_fn_vSetFrustumMatrix(&m, h.p);
    ExpectIdentityFrustum(*h.p);
    EXPECT_NEAR(h.p->m_vCentreLocal.z, 0.5f, 1e-6f);
    // Corner codes: the farthest corner along (1, 0, 0) is maximum x, along
    // (0, -1, 0) minimum y, along (0, 0, -1) minimum z.
    EXPECT_EQ(h.p->m_auwVertexCode[0], 3 | (4 << 3) | (5 << 6));
    EXPECT_EQ(h.p->m_auwVertexCode[3], 3 | (1 << 3) | (5 << 6));
    EXPECT_EQ(h.p->m_auwVertexCode[4], 3 | (4 << 3) | (2 << 6));

    // All entries but one are zero, so there is no inverse to derive the planes from; they fall
    // back to those of the identity, while the matrix itself is stored as given.
    MTH_st_Matrix stSingular = {};
    stSingular.m[0][0] = 2.0f;
    REN_fn_vSetFrustumMatrix(&stSingular, h.p);
    ExpectIdentityFrustum(*h.p);
    EXPECT_EQ(h.p->m_mViewProjection.m[0][0], 2.0f);
}

TEST(REN_Frustum, TheEngineProjectionPutsAPointAheadInsideEveryPlane)
{
    MTH_st_Matrix stProjection;
    MTH_fn_vPerspectiveProjection(&stProjection, 3.14159265f, 1.0f, 1.0f, 100.0f);
    FrustumHolder h;
    REN_fn_vSetFrustumMatrix(&stProjection, h.p);
    const f32 afAhead[3] = {0.0f, 50.0f, 0.0f};  // camera space: y forward
    for (u32 i = 0; i < 6; ++i) {
        const f32* pf = h.p->m_astPlane[i].m_af;
        // A real projection gives planes that face in, so a point inside has a positive distance
        // to all six.
        EXPECT_GT(pf[0] * afAhead[0] + pf[1] * afAhead[1] + pf[2] * afAhead[2] + pf[3], 0.0f) << i;
    }
    // Behind the camera and beyond the far plane are outside.
    const f32 afMin[4] = {-0.5f, 150.0f, -0.5f, 1.0f}, afMax[4] = {0.5f, 160.0f, 0.5f, 1.0f};
    // The far plane is at y = 100, so a box from 150 to 160 is wholly beyond it.
    EXPECT_EQ(REN_fn_lTestBoxAgainstPlanes(afMin, afMax, h.p->m_astPlane), 0);
    const f32 afNearMin[4] = {-0.5f, 40.0f, -0.5f, 1.0f}, afNearMax[4] = {0.5f, 60.0f, 0.5f, 1.0f};
    EXPECT_EQ(REN_fn_lTestBoxAgainstPlanes(afNearMin, afNearMax, h.p->m_astPlane), 1);
}

// The answers are 0 for outside, 1 for inside and 2 for crossing. With planes facing in, a box is
// outside once its greatest distance to some plane is 0 or less, and inside when its least
// distance to each plane is 0 or more.
TEST(REN_Frustum, BoxTestsAnswerOutsideInsideOrCrossingInBothForms)
{
    struct Case {
        const char* m_szName;
        f32 m_afMin[3];
        f32 m_afMax[3];
        s32 m_lResult;
    };
    // Touching counts differently from the two sides: x from -1 to 0 has greatest distance 0 to
    // plane 0 and is outside, while the box equal to the cube has least distance 0 everywhere and
    // is inside.
    const Case kCases[] = {
        {"inside", {0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f}, 1},
        {"plane 0 at its maximum distance 0", {-1.0f, 0.25f, 0.25f}, {0.0f, 0.75f, 0.75f}, 0},
        {"plane 5 at its maximum distance 0", {0.25f, 0.25f, 1.0f}, {0.75f, 0.75f, 2.0f}, 0},
        {"cut by plane 0", {-0.5f, 0.25f, 0.25f}, {0.5f, 0.75f, 0.75f}, 2},
        {"cut by plane 3", {0.25f, 0.5f, 0.25f}, {0.75f, 1.5f, 0.75f}, 2},
        {"on every face from inside", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1},
        {"far outside", {5.0f, 5.0f, 5.0f}, {6.0f, 6.0f, 6.0f}, 0},
        {"around the cube", {-1.0f, -1.0f, -1.0f}, {2.0f, 2.0f, 2.0f}, 2},
    };
    for (const Case& c : kCases) {
        const f32 afMin[4] = {c.m_afMin[0], c.m_afMin[1], c.m_afMin[2], 1.0f};
        const f32 afMax[4] = {c.m_afMax[0], c.m_afMax[1], c.m_afMax[2], 1.0f};
        EXPECT_EQ(REN_fn_lTestBoxAgainstPlanes(afMin, afMax, kCube), c.m_lResult) << c.m_szName;
        EXPECT_EQ(REN_fn_lTestBoxAgainstPlanesScalar(afMin, afMax, kCube), c.m_lResult) << c.m_szName;
        const GEO_st_Box stBox = {{c.m_afMin[0], c.m_afMin[1], c.m_afMin[2]}, {c.m_afMax[0], c.m_afMax[1], c.m_afMax[2]}};
        EXPECT_EQ(REN_fn_lTestBoundsAgainstPlanes(&stBox, kCube), c.m_lResult) << c.m_szName;
    }
    // The pair test: only planes 0 and 1 count.
    const f32 afMin[4] = {0.25f, 5.0f, 5.0f, 1.0f}, afMax[4] = {0.75f, 6.0f, 6.0f, 1.0f};
    // Planes 0 and 1 bound x only, so y and z from 5 to 6 do not matter. Starting at plane 4 the
    // pair bounds z, and the same box is outside.
    EXPECT_EQ(REN_fn_lTestBoxAgainstTwoPlanes(kCube, afMin, afMax), 1);
    EXPECT_EQ(REN_fn_lTestBoxAgainstTwoPlanes(kCube + 4, afMin, afMax), 0);
}

TEST(REN_Frustum, TheNodeTestKeepsItsCullingWord)
{
    GAO_st_Visual stVisual{};
    GEO_st_Box stBox = {{-0.5f, 0.25f, 0.25f}, {0.5f, 0.75f, 0.75f}};
    stVisual.m_pstBox = &stBox;
    stVisual.m_uwDisplayFlags = 0x0040 | 0x1000 | 0x0003;  // carried bits 6 and 12; old plane bits go
    EXPECT_EQ(REN_fn_lTestNodeInFrustum(&stVisual, kCube), 2);
    // Bits 9 to 11 hold the index of the plane that culled the node; 6, one past the last plane,
    // stands for none.
    EXPECT_EQ((stVisual.m_uwDisplayFlags >> 9) & 7, 6);
    // Bits 0 to 5 are set for each plane that has the whole box on its inner side: 0x3F without
    // bit 0 is 0x3E.
    EXPECT_EQ(stVisual.m_uwDisplayFlags & 0x3F, 0x3E);  // all but plane 0 hold the box
    EXPECT_EQ(stVisual.m_uwDisplayFlags & 0x1040, 0x1040);
    EXPECT_EQ(stVisual.m_uwDisplayFlags & GAO_C_uwDisplayCulled, 0);

    // The visual keeps pointing at stBox, so assigning to it moves the node; the flags of the last
    // test are left in place and must be overwritten.
    stBox = {{0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f}};
    EXPECT_EQ(REN_fn_lTestNodeInFrustum(&stVisual, kCube), 1);
    EXPECT_EQ(stVisual.m_uwDisplayFlags & 0x3F, 0x3F);

    // Beyond plane 3 (y = 1) by 0.5: that plane goes to bits 9-11 with 0x2000.
    stBox = {{0.25f, 1.5f, 0.25f}, {0.75f, 2.0f, 0.75f}};
    EXPECT_EQ(REN_fn_lTestNodeInFrustum(&stVisual, kCube), 0);
    EXPECT_EQ((stVisual.m_uwDisplayFlags >> 9) & 7, 3);
    EXPECT_EQ(stVisual.m_uwDisplayFlags & GAO_C_uwDisplayCulled, GAO_C_uwDisplayCulled);
    // Plane 3 is 1 - y, and the box's nearest y is 1.5: the distance is -0.5 and is stored without
    // its sign.
    EXPECT_FLOAT_EQ(stVisual.m_fCullOutsideDistance, 0.5f);
}

// The minimum corner is held against -1, -1, 0 and the maximum corner against 1, 1, 1. A box that
// merely crosses the frustum's edge is therefore rejected, unlike in the plane tests, which answer
// 2 for it.
TEST(REN_Frustum, TheCornerTestChecksEachCornerAgainstItsOwnBounds)
{
    FrustumHolder h;  // identity: clip space is world space
    GAO_st_Visual stVisual{};
    struct Case {
        GEO_st_Box m_stBox;
        bool m_bKept;
    };
    const Case kCases[] = {
        {{{-0.5f, -0.5f, 0.2f}, {0.5f, 0.5f, 0.8f}}, true},
        {{{-0.5f, -0.5f, -0.1f}, {0.5f, 0.5f, 0.8f}}, false},  // minimum before the near plane
        {{{-0.5f, -0.5f, 0.2f}, {1.5f, 0.5f, 0.8f}}, false},   // maximum beyond x = 1
        {{{-1.5f, -0.5f, 0.2f}, {0.5f, 0.5f, 0.8f}}, false},   // minimum beyond x = -1
        {{{-0.5f, -0.5f, 0.2f}, {0.5f, 0.5f, 1.2f}}, false},   // maximum beyond the far plane
    };
    for (const Case& c : kCases) {
        GEO_st_Box stBox = c.m_stBox;
        stVisual.m_pstBox = &stBox;
        EXPECT_EQ(REN_fn_bTestBoxCornersInClip(h.p, &stVisual), c.m_bKept) << stBox.m_stMin.x << " " << stBox.m_stMax.z;
    }
}

TEST(REN_Frustum, FourWideAndScalarAgreeOnRandomBoxesAndMatrices)
{
    // A fixed seed repeats the same run, so an index printed by a failure can be looked up again.
    std::mt19937 oRandom(53);
    std::uniform_real_distribution<f32> oCoordinate(-2.0f, 2.0f);
    std::uniform_real_distribution<f32> oSize(0.0f, 1.5f);
    MTH_st_Matrix stProjection, stView, stViewProjection;
    MTH_fn_vPerspectiveProjection(&stProjection, 2.0f, 1.3f, 0.25f, 30.0f);
    MTH_fn_vSetIdentity(&stView);
    stView.m[3][1] = 1.0f;
    // Points are row vectors, so the view comes first and the projection second.
    MTH_fn_vMul4x4(&stView, &stProjection, &stViewProjection);
    FrustumHolder h;
    REN_fn_vSetFrustumMatrix(&stViewProjection, h.p);
    u32 aulCounts[3] = {};
    for (u32 i = 0; i < 10000; ++i) {
        f32 afMin[4], afMax[4];
        for (u32 j = 0; j < 3; ++j) {
            // y is the depth axis; stretched to -16 to 16 it puts boxes behind the camera as well
            // as well within the far plane at 30.
            afMin[j] = oCoordinate(oRandom) * (j == 1 ? 8.0f : 1.0f);
            afMax[j] = afMin[j] + oSize(oRandom);
        }
        afMin[3] = afMax[3] = 1.0f;
        const s32 lFour = REN_fn_lTestBoxAgainstPlanes(afMin, afMax, h.p->m_astPlane);
        ASSERT_EQ(lFour, REN_fn_lTestBoxAgainstPlanesScalar(afMin, afMax, h.p->m_astPlane)) << i;
        // The answer 0, 1 or 2 is the index of its own counter.
        ++aulCounts[lFour];
    }
    // The boxes reach all three answers, so the agreement means something.
    EXPECT_GT(aulCounts[0], 100u);
    EXPECT_GT(aulCounts[1], 100u);
    EXPECT_GT(aulCounts[2], 100u);

    std::uniform_real_distribution<f32> oEntry(-3.0f, 3.0f);
    for (u32 i = 0; i < 1000; ++i) {
        MTH_st_Matrix m, stFour, stScalar;
        for (auto& afRow : m.m)
            for (f32& f : afRow)
                f = oEntry(oRandom);
        REN_fn_vInvertMatrix(&m, &stFour);
        REN_fn_vInvertMatrixScalar(&m, &stScalar);
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                ASSERT_EQ(stFour.m[r][c], stScalar.m[r][c]) << i << ": " << r << "," << c;
    }
}

TEST(REN_Frustum, TheInverseUndoesTheMatrixAndSkipsTheDivisionNearAUnitDeterminant)
{
    MTH_st_Matrix m = {{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    // Both forms go through the same checks, so neither can lose the shortcut near a unit
    // determinant alone.
    for (auto* pfn : {&REN_fn_vInvertMatrix, &REN_fn_vInvertMatrixScalar}) {
        MTH_st_Matrix stInverse, stProduct;
        pfn(&m, &stInverse);
        // The determinant is 2 * 4 * 1 = 8, so this matrix does go through the division; its
        // inverse has 0.5, 0.25, 1 on the diagonal and (-0.5, -0.5, -3) as its position row.
        MTH_fn_vMul4x4(&m, &stInverse, &stProduct);
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                EXPECT_NEAR(stProduct.m[r][c], r == c ? 1.0f : 0.0f, 1e-6f);
        // Determinant 1 + 5e-7: the adjugate is taken as it is.
        MTH_st_Matrix stNearUnit;
        MTH_fn_vSetIdentity(&stNearUnit);
        stNearUnit.m[0][0] = 1.0000005f;
        pfn(&stNearUnit, &stInverse);
        // For a diagonal of d, 1, 1, 1 the adjugate has 1 at [0][0] and d at [1][1]. A division by
        // the determinant d would give 1/d and 1 instead, so these two exact values show that it
        // was skipped.
        EXPECT_EQ(stInverse.m[1][1], 1.0000005f);
        EXPECT_EQ(stInverse.m[0][0], 1.0f);
    }
}

}  // namespace
