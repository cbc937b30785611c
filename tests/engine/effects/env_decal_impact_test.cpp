// Impact decals on collision meshes built in code: refusals, the size by
// distance, a decal wholly inside its triangle, clipping at an open edge, at
// a fold and across a coplanar neighbour, the walk's depth, the box clamp
// and the refusal of piled-up decals.
#include "tests/engine/effects/env_decal_fixture.h"

namespace {

class ENV_Impact : public kova_test::DecalPlacementTest {};
using V = MTH_st_Vector3;
using Tri = std::array<u32, 3>;

TEST_F(ENV_Impact, RefusalsLeaveNoRow)
{
    Floor();
    m_stObject.m_ucActivityFlags = 0x08;
    EXPECT_EQ(Hit(), 0u) << "an object being removed";
    m_stObject.m_ucActivityFlags = 0x10;
    EXPECT_EQ(Hit(), 0u);
    m_stObject.m_ucActivityFlags = 0;
    m->m_fPressure = 0.99f;
    m_stVisual.m_ucVisibilityCountdown = 251;
    EXPECT_EQ(Hit(), 0u) << "under pressure on a hardly visible owner";
    m->m_fPressure = 0.0f;
    m_stObject.m_ulIdentityFlags = GAO_C_ulZoneSet;
    EXPECT_EQ(Hit(), 0u) << "no visual";
    m_stObject.m_ulIdentityFlags = GAO_C_ulVisual;
    EXPECT_EQ(Hit(), 0u) << "no collision mesh";
    m_stObject.m_ulIdentityFlags = GAO_C_ulVisual | GAO_C_ulZoneSet;
    EXPECT_EQ(Hit({0, 0, 0}, 10.0f, 9), 0u) << "no such triangle";
    EXPECT_EQ(ENV_fn_lCreateImpactDecal(m, nullptr, m_lType, 0), 0u);
    PHY_st_HitRecord h{};
    h.m_pstObject = &m_stObject;
    EXPECT_EQ(ENV_fn_lCreateImpactDecal(m, &h, -1, 0), 0u) << "a type that failed to register";
    EXPECT_EQ(m->m_ulLiveRows, 0u);
    EXPECT_EQ(m_stVisual.m_lDecalOwner, -1);
}

TEST_F(ENV_Impact, InsideALargeTriangleTheQuadIsWholeAndSizedByDistance)
{
    Floor();
    struct Case {
        f32 fDistance;
        f32 fHalf;
    } const cases[] = {{5.0f, 1.0f}, {10.0f, 1.0f}, {400.0f, 150.0f / 290.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fDistance);
        const u32 ulId = Hit({5.0f * c.fDistance, 0, 0}, c.fDistance);
        ASSERT_NE(ulId, 0u);
        const ENV_st_DecalQuad& q = Quad(ulId);
        const V expected[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_NEAR(q.m_astVertices[k].m_stPosition.x, 5.0f * c.fDistance + expected[k].x * c.fHalf, 1e-4f) << k;
            EXPECT_NEAR(q.m_astVertices[k].m_stPosition.y, expected[k].y * c.fHalf, 1e-4f) << k;
            EXPECT_EQ(Opacity(q.m_astVertices[k]), 255u);
        }
    }
}

TEST_F(ENV_Impact, AtAnOpenEdgeTheOutsideCornersArePulledOntoItTransparent)
{
    Floor(0.5f);
    const ENV_st_DecalQuad& q = Quad(Hit());
    for (u32 k : {1u, 2u}) {
        EXPECT_NEAR(q.m_astVertices[k].m_stPosition.x, 0.5f, 1e-4f) << k;
        EXPECT_EQ(Opacity(q.m_astVertices[k]), 0u) << k;
    }
    // Corner 1 went three quarters of the way from corner 0: its coordinates
    // with it.
    EXPECT_NEAR(q.m_astVertices[1].m_fV, q.m_astVertices[0].m_fV + 0.375f, 1e-5f);
    for (u32 k : {0u, 3u}) {
        EXPECT_NEAR(q.m_astVertices[k].m_stPosition.x, -1.0f, 1e-4f) << k;
        EXPECT_EQ(Opacity(q.m_astVertices[k]), 255u) << k;
    }
}

TEST_F(ENV_Impact, AtARightAngledFoldThePulledCornersStayOpaque)
{
    // The floor ends at x = 0.5 where a wall rises, sharing the edge exactly.
    Mesh({{-100, -100, 0}, {0.5f, -100, 0}, {0.5f, 100, 0}, {-100, 100, 0}, {0.5f, 100, 10}, {0.5f, -100, 10}},
         {{0, 1, 2}, {0, 2, 3}, {2, 1, 5}, {2, 5, 4}});
    const ENV_st_DecalQuad& q = Quad(Hit());
    for (u32 k : {1u, 2u}) {
        EXPECT_NEAR(q.m_astVertices[k].m_stPosition.x, 0.5f, 1e-4f) << k;
        EXPECT_EQ(Opacity(q.m_astVertices[k]), 255u) << k;
    }
}

TEST_F(ENV_Impact, ACoplanarNeighbourMovesNothingAndTheWalkGoesOn)
{
    // The hit triangle's diagonal runs close by: the corners reach into its
    // flat neighbour, which ends far away.
    Floor();
    const ENV_st_DecalQuad& q = Quad(Hit({0.5f, 0.0f, 0.0f}));
    const V expected[4] = {{-0.5f, -1, 0}, {1.5f, -1, 0}, {1.5f, 1, 0}, {-0.5f, 1, 0}};
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_NEAR(q.m_astVertices[k].m_stPosition.x, expected[k].x, 1e-4f) << k;
        EXPECT_EQ(Opacity(q.m_astVertices[k]), 255u) << k;
    }
}

TEST_F(ENV_Impact, TheWalkStopsTenTrianglesDeep)
{
    // A strip of columns from x = -2 to an open edge at x = 0.8, each column
    // two triangles: narrow columns put the edge beyond the walk's depth.
    auto strip = [&](f32 fWidth) {
        std::vector<V> points;
        std::vector<Tri> triangles;
        const u32 n = u32(std::lround(2.8f / fWidth));
        for (u32 i = 0; i <= n; ++i) {
            const f32 x = -2.0f + fWidth * f32(i);
            points.push_back({x, -5, 0});
            points.push_back({x, 5, 0});
        }
        for (u32 i = 0; i < n; ++i)
            triangles.insert(triangles.end(), {Tri{2 * i, 2 * i + 2, 2 * i + 3}, Tri{2 * i, 2 * i + 3, 2 * i + 1}});
        Mesh(points, triangles);
        // The hit's triangle: the first column holding x = 0, lower half.
        return s32(2 * u32(std::floor(2.0f / fWidth)));
    };
    const s32 lWide = strip(1.4f);
    const ENV_st_DecalQuad& wide = Quad(Hit({0, -0.5f, 0}, 10.0f, lWide));
    EXPECT_NEAR(wide.m_astVertices[1].m_stPosition.x, 0.8f, 1e-4f) << "the open edge within reach";
    const s32 lNarrow = strip(0.1f);
    const ENV_st_DecalQuad& narrow = Quad(Hit({0, -0.5f, 0}, 10.0f, lNarrow));
    EXPECT_NEAR(narrow.m_astVertices[1].m_stPosition.x, 1.0f, 1e-4f) << "beyond the walk's depth";
}

TEST_F(ENV_Impact, ABoxClampsTheCorners)
{
    ENV_st_DecalQuad q{};
    for (u32 k = 0; k < 4; ++k)
        q.m_astVertices[k].m_stPosition = {k & 1 ? 3.0f : -3.0f, k & 2 ? 0.5f : -0.5f, 2.0f};
    const V h = {1, 1, 1};
    ENV_fn_vClampDecalToBox(&q, &h);
    for (const ENV_st_DecalVertex& v : q.m_astVertices) {
        EXPECT_EQ(std::fabs(v.m_stPosition.x), 1.0f);
        EXPECT_EQ(std::fabs(v.m_stPosition.y), 0.5f);
        EXPECT_EQ(v.m_stPosition.z, 1.0f);
    }
}

TEST_F(ENV_Impact, PiledUpDecalsFadeAndTheSeventhIsRefused)
{
    Floor();
    u32 ulFifth = 0, ulSixth = 0;
    for (u32 i = 0; i < 6; ++i) {
        const u32 ulId = Hit({0.01f * f32(i), 0, 0});
        ASSERT_NE(ulId, 0u) << i;
        (i == 4 ? ulFifth : ulSixth) = ulId;
    }
    EXPECT_EQ(Opacity(Quad(ulFifth).m_astVertices[0]), 51u) << "four older ones: (1 - 0.8) x 255";
    EXPECT_EQ(Opacity(Quad(ulSixth).m_astVertices[0]), 0u) << "five older ones: fully transparent";
    EXPECT_EQ(Hit(), 0u) << "six older ones";
    EXPECT_EQ(m->m_ulLiveRows, 6u);
    // Far enough away, a new one is whole again.
    EXPECT_EQ(Opacity(Quad(Hit({10, 0, 0})).m_astVertices[0]), 255u);
}

}  // namespace

namespace {

// A decal on a moving body waits: the frame task clips it in the body's
// space, searching only the triangles around the quad.
TEST_F(ENV_Impact, TheFrameTaskClipsAPendingDecalInItsShapesSpace)
{
    Floor(0.5f);
    NxSceneDesc stScene;
    NxScene* pScene = m_pSdk->createScene(stScene);
    ASSERT_NE(pScene, nullptr);
    NxBoxShapeDesc stBox;
    stBox.dimensions = NxVec3(1, 1, 1);
    NxActorDesc stActor;
    stActor.pushShape(&stBox);
    stActor.globalPose.t = NxVec3(3, 0, 0);  // the body moved 3 along x
    NxActor* pActor = pScene->createActor(stActor);
    ASSERT_NE(pActor, nullptr);
    PHY_st_ShapeRecord stShape{};
    stShape.m_pShape = pActor->getShapes()[0];

    // A quad of corners x -1 to 1 around the origin, stored in body space and
    // following the shape; corners 1 and 2 lie past the mesh's open edge.
    const s32 r = ENV_fn_lAllocDecalRow(m, &m_stVisual, m_lType, 1, 0);
    ENV_st_DecalRow* pRow = ENV_fn_pstGetDecalRow(m, r);
    pRow->m_ucFlags = ENV_C_ucDecalBodySpace;
    pRow->m_pstShape = &stShape;
    ENV_st_DecalQuad* q = ENV_fn_pstAllocDecalQuad(m, r, ENV_C_lDecalQuad);
    const V corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    for (u32 k = 0; k < 4; ++k) {
        q->m_astVertices[k] = ENV_st_DecalVertex{};
        q->m_astVertices[k].m_stPosition = corners[k];
        q->m_astVertices[k].m_ulColour = 0x00FF0000u;
    }
    const ENV_st_DecalPending e{&m_stObject, r, 0, 0, 0, 0x6};
    ENG_fn_pArrayPush(&m->m_stPending, sizeof e, &e);
    ENV_fn_vClipDeferredDecals();
    EXPECT_EQ(m->m_stPending.m_ulCount, 0u);
    for (u32 k : {1u, 2u}) {
        EXPECT_NEAR(q->m_astVertices[k].m_stPosition.x, 0.5f, 1e-4f) << k;
        EXPECT_EQ(Opacity(q->m_astVertices[k]), 0u) << k;
    }
    EXPECT_EQ(q->m_astVertices[0].m_stPosition.x, -1.0f);
    m_pSdk->releaseScene(*pScene);
}

}  // namespace
