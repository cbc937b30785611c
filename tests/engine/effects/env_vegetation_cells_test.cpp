// The vegetation block from frame to frame over a loaded sector: the cells
// in view (quadtree or pyramid, the view's planes and the terrain's hidden
// tiles), their order and bands, building and release, scale requests from
// another thread, the option change, the wind, the disturbers, the layers'
// bounds and the height scripts read.
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/render/ren_vegetation.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/gao_object.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/effects/env_vegetation_fixture.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace kova_test {
namespace {

using namespace KovaTools;

constexpr u8 kGrass = GrassByte(0, 7);

class ENV_VegetationCells : public ENV_VegetationTest {
protected:
    // Grass in every one of n slots.
    static std::vector<Slot> Everywhere(u32 n)
    {
        std::vector<Slot> a;
        for (u32 s = 0; s < n; ++s)
            a.push_back({s, kGrass});
        return a;
    }
};

// Cells of 16 over the 64-unit sector (4 per side, the pyramid) seen from
// (8, 4) with half the fade distance (f = 25): each cell within the layer
// radius (0) + cell radius + f is listed nearest first, its band the first
// of {0.5, 0.75, 1.0} x f its distance (D - cell radius) lies below.
TEST_F(ENV_VegetationCells, VisibleCellsAreListedNearestFirstWithTheirBands)
{
    ENV_g_fGrassFadeDistanceScale = 0.5f;
    ENV_st_Vegetation* pst = Block(WithCells(16, {{0, kGrass}, {1, kGrass}, {4, kGrass}, {5, kGrass}, {2, kGrass},
                                                  {15, kGrass}}));
    ASSERT_NE(pst, nullptr);
    Look(8.0f, 4.0f);
    ENV_fn_vCollectVisibleCells(pst, 64.0f, 64.0f, &m_stViewport);
    // Centre distances 4, 16.5, 20, 25.6 and 32.2; slot 15 (67.9) is beyond.
    EXPECT_EQ(VisibleSlots(pst), (std::vector<u32>{0, 1, 4, 5, 2}));
    const u32 aulBands[16] = {0, 0, 2, 0, 0, 1};
    for (u32 s : {0u, 1u, 4u, 5u, 2u}) {
        EXPECT_EQ(CellAt(pst, s)->m_ulLod, aulBands[s]) << s;
        const f32 dx = CellAt(pst, s)->m_fOriginX + 8.0f - 8.0f, dy = CellAt(pst, s)->m_fOriginY + 8.0f - 4.0f;
        EXPECT_NEAR(CellAt(pst, s)->m_fDistance, std::sqrt(dx * dx + dy * dy) - 16.0f * 0.70710677f, 1e-4f) << s;
    }
}

// Cells at one distance keep the order the walk met them in; sides of 2 and
// 5 take the quadtree walk (no pyramid is built), 4 and 8 the pyramid.
TEST_F(ENV_VegetationCells, EqualDistancesKeepTheirOrderAndTheGridSideChoosesTheWalk)
{
    struct Case {
        u32 m_ulCellSize;
        bool m_bPyramid;
    };
    for (const Case& c : {Case{32, false}, Case{12, false}, Case{16, true}, Case{8, true}}) {
        SCOPED_TRACE(c.m_ulCellSize);
        TearDown();
        SetUp();
        const u32 n = 64 / c.m_ulCellSize;
        // The four cells around the corner point (size, size), every one
        // at the same distance from a camera there.
        ENV_st_Vegetation* pst = Block(WithCells(c.m_ulCellSize, {{n + 1, kGrass}, {1, kGrass}, {n, kGrass}, {0, kGrass}}));
        ASSERT_NE(pst, nullptr);
        const f32 s = static_cast<f32>(c.m_ulCellSize);
        Look(s, s);
        ENV_fn_vCollectVisibleCells(pst, 64.0f, 64.0f, &m_stViewport);
        EXPECT_EQ(VisibleSlots(pst), (std::vector<u32>{0, 1, n, n + 1}));
        EXPECT_EQ(pst->m_stPyramid.m_ulCount > 0, c.m_bPyramid);
    }
}

// The view's planes drop the cells outside them; with the terrain's pass
// run, the cells of tiles it left out of view are dropped as well (tiles of
// 16 units, two cells of 8 a side).
TEST_F(ENV_VegetationCells, CellsOutsideTheViewOrOnHiddenTilesAreNotCollected)
{
    ENV_st_Vegetation* pst = Block(WithCells(8, Everywhere(64)));
    ASSERT_NE(pst, nullptr);
    Look(16.0f, 16.0f);
    ASSERT_NE(REN_fn_pstCreateRendererState(), nullptr);
    REN_st_Frustum stFrustum{};
    for (REN_st_Plane& st : stFrustum.m_astPlane)
        st = {{0.0f, 0.0f, 0.0f, 1.0f}};
    // Only x above 16 is inside.
    stFrustum.m_astPlane[0] = {{1.0f, 0.0f, 0.0f, -16.5f}};
    REN_g_pstRendererState->m_pstFrustum = &stFrustum;
    ENV_fn_vCollectVisibleCells(pst, 64.0f, 64.0f, &m_stViewport);
    ASSERT_GT(pst->m_stVisible.m_ulCount, 0u);
    for (u32 s : VisibleSlots(pst))
        EXPECT_GE(s % 8, 2u) << s;

    // The terrain saw only tile (1, 1): cells (2..3, 2..3).
    REN_g_pstRendererState->m_pstFrustum = nullptr;
    ENV_fn_vBuildTileNodes(m_pstSector);
    auto* pstNode = ENG_fn_pArrayData<ENV_st_TileNode>(&m_pstSector->m_stNodes) + 1 + 4;
    ASSERT_TRUE(ENG_fn_bArrayPushPointer(&m_pstSector->m_stVisibleNodes, pstNode));
    ENV_fn_vCollectVisibleCells(pst, 64.0f, 64.0f, &m_stViewport);
    std::vector<u32> a = VisibleSlots(pst);
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, (std::vector<u32>{18, 19, 26, 27}));
    REN_fn_vCloseRendererState();
}

// With the density scale at 0 nothing is collected and nothing built.
TEST_F(ENV_VegetationCells, DensityScaleZeroCollectsAndBuildsNothing)
{
    ENV_st_Vegetation* pst = Block(WithCells(16, {{0, kGrass}}));
    ASSERT_NE(pst, nullptr);
    ENV_g_fGrassDensityScale = 0.0f;
    Frame(pst, 0.1f);
    EXPECT_EQ(pst->m_stVisible.m_ulCount, 0u);
    EXPECT_EQ(pst->m_stBuilt.m_ulCount, 0u);
    EXPECT_FALSE(CellAt(pst, 0)->m_bBuilt);
}

// A seen cell is built (one buffer of count x 16 bytes for its layer); once
// out of view it keeps its buffers while unseen for up to 2 s and releases
// them the frame after.
TEST_F(ENV_VegetationCells, ACellUnseenForMoreThanTwoSecondsReleasesItsBuffers)
{
    ENV_st_Vegetation* pst = Block(WithCells(16, {{0, kGrass}}));
    ASSERT_NE(pst, nullptr);
    ENV_st_VegetationCell* c = CellAt(pst, 0);
    Frame(pst, 1.0f);
    ASSERT_TRUE(c->m_bBuilt);
    ASSERT_NE(c->m_apstBuffers[0], nullptr);
    EXPECT_EQ(c->m_apstBuffers[0]->m_ulSize, 64u * 16u);
    EXPECT_EQ(c->m_apstBuffers[1], nullptr);
    EXPECT_EQ(pst->m_stBuilt.m_ulCount, 1u);
    Look(1000.0f, 1000.0f);
    for (u32 f = 0; f < 2; ++f) {
        Frame(pst, 1.0f);
        EXPECT_TRUE(c->m_bBuilt) << f;
    }
    Frame(pst, 1.0f);
    EXPECT_FALSE(c->m_bBuilt);
    EXPECT_EQ(c->m_apstBuffers[0], nullptr);
    EXPECT_EQ(pst->m_stBuilt.m_ulCount, 0u);
}

// A rescale request over a built cell releases its buffers at the next
// update (here out of view, so it stays unbuilt); a request of the scale a
// cell already has leaves it built.
TEST_F(ENV_VegetationCells, ARescaleRequestReleasesTheCellsItCovers)
{
    ENV_st_Vegetation* pst = Block(WithCells(16, {{0, kGrass}, {3, kGrass}}));
    ASSERT_NE(pst, nullptr);
    Look(32.0f, 8.0f);
    Frame(pst, 0.1f);
    ASSERT_TRUE(CellAt(pst, 0)->m_bBuilt && CellAt(pst, 3)->m_bBuilt);
    Look(1000.0f, 1000.0f);
    // Terrain cells 0..10 are cell 0; 60..63 cell 3, given in either order.
    ENV_fn_vRequestVegetationScale(pst, 10, 0, 0, 10, 2.0f);
    ENV_fn_vRequestVegetationScale(pst, 63, 60, 0, 0, 1.0f);
    Frame(pst, 0.1f);
    EXPECT_FALSE(CellAt(pst, 0)->m_bBuilt);
    EXPECT_EQ(CellAt(pst, 0)->m_fScale, 2.0f);
    EXPECT_TRUE(CellAt(pst, 3)->m_bBuilt);
    EXPECT_EQ(pst->m_stBuilt.m_ulCount, 1u);
}

// A lock that fails leaves the cell unbuilt with no buffer kept; the next
// frame it is seen builds it.
TEST_F(ENV_VegetationCells, ALockFailureLeavesTheCellToBeTriedAgain)
{
    ENV_st_Vegetation* pst = Block(WithCells(16, {{0, kGrass}}));
    ASSERT_NE(pst, nullptr);
    D3D9_fn_rstGetMachine().m_ulFailBufferLocks = 1;
    Frame(pst, 0.1f);
    EXPECT_FALSE(CellAt(pst, 0)->m_bBuilt);
    EXPECT_EQ(CellAt(pst, 0)->m_apstBuffers[0], nullptr);
    EXPECT_EQ(pst->m_stBuilt.m_ulCount, 0u);
    Frame(pst, 0.1f);
    EXPECT_TRUE(CellAt(pst, 0)->m_bBuilt);
    EXPECT_EQ(pst->m_stBuilt.m_ulCount, 1u);
}

// Requests queued from another thread while updates run are each applied
// whole: after every update all cells share one scale, and the last request
// wins once the queue is drained.
TEST_F(ENV_VegetationCells, RequestsFromAnotherThreadAreAppliedWhole)
{
    ENV_st_Vegetation* pst = Block(WithCells(16, Everywhere(16)));
    ASSERT_NE(pst, nullptr);
    ENV_st_VegetationGrid* pstGrid = m_pstSector->m_stView.m_pstVegetationGrid;
    ASSERT_NE(pstGrid, nullptr);
    constexpr u32 kRequests = 300;
    std::thread oWriter([pstGrid] {
        for (u32 i = 0; i < kRequests; ++i)
            ENV_fn_vQueueVegetationRect(pstGrid, 0, 63, 63, 0, i + 1 == kRequests ? 4.0f : 2.0f + (i & 1));
    });
    for (u32 f = 0; f < 50; ++f) {
        Frame(pst, 0.01f);
        for (u32 s = 1; s < 16; ++s)
            ASSERT_EQ(CellAt(pst, s)->m_fScale, CellAt(pst, 0)->m_fScale) << f;
    }
    oWriter.join();
    Frame(pst, 0.01f);
    for (u32 s = 0; s < 16; ++s)
        EXPECT_EQ(CellAt(pst, s)->m_fScale, 4.0f) << s;
    EXPECT_TRUE(pstGrid->m_astQueue.empty());
}

// After the density option changes every cell is released and recounted
// from the new pattern (4 x 4 points at half the density); the visible
// one is built again at once with the new count.
TEST_F(ENV_VegetationCells, ADensityChangeReleasesAndRecountsEveryCell)
{
    ENV_st_Vegetation* pst = Block(WithCells(16, {{0, kGrass}, {3, kGrass}}));
    ASSERT_NE(pst, nullptr);
    Look(32.0f, 8.0f);
    Frame(pst, 0.1f);
    ASSERT_TRUE(CellAt(pst, 3)->m_bBuilt);
    Look(0.0f, 0.0f);
    ENV_g_fGrassFadeDistanceScale = 0.2f;  // f = 10: cell 3 is out of view
    ENV_g_fGrassDensityScale = 0.5f;
    ENV_g_bVegetationSettingsChanged = 1;
    Frame(pst, 0.1f);
    EXPECT_EQ(pst->m_stPattern.m_ulPointCount, 16u);
    for (u32 s : {0u, 3u})
        EXPECT_EQ(CellAt(pst, s)->m_auwCounts[0], 16u) << s;
    EXPECT_FALSE(CellAt(pst, 3)->m_bBuilt);
    ASSERT_TRUE(CellAt(pst, 0)->m_bBuilt);
    EXPECT_EQ(CellAt(pst, 0)->m_apstBuffers[0]->m_ulSize, 16u * 16u);
    EXPECT_EQ(pst->m_stBuilt.m_ulCount, 1u);
}

// The five vectors from seed 21 at t = wind time + min(dt, 0.5): two waves
// of phases from consecutive draws, bend a = (g + h) x angle / 2 into
// (sin a, 0, cos a - 1, |a| x 2/pi).
TEST_F(ENV_VegetationCells, TheWindVectorsFollowTheirSeedAndTime)
{
    ENV_st_Vegetation* pst = Block(WithCells(16, {}));
    ASSERT_NE(pst, nullptr);
    pst->m_fWindTime = 3.0f;
    ENV_fn_vComputeGrassWind(pst, 2.0f);  // at most half a second a frame
    EXPECT_FLOAT_EQ(pst->m_fWindTime, 3.5f);
    u32 x = 21;
    for (u32 k = 0; k < 5; ++k) {
        const u32 x1 = x * 3877u + 29573u, x2 = x1 * 3877u + 29573u;
        const f64 g = std::sin(6.283185307 * ((x2 & 0x1FFFF) * 7.629453e-6 + 0.2 * 3.5));
        const f64 h = std::sin(6.283185307 * ((x1 & 0x1FFFF) * 7.629453e-6 + 0.6 * 3.5));
        const f64 a = (g + h) * 0.17453292 * 0.5;
        EXPECT_NEAR(pst->m_aafWind[k][0], std::sin(a), 1e-4) << k;
        EXPECT_EQ(pst->m_aafWind[k][1], 0.0f) << k;
        EXPECT_NEAR(pst->m_aafWind[k][2], std::cos(a) - 1.0, 1e-4) << k;
        EXPECT_NEAR(pst->m_aafWind[k][3], std::fabs(a) * 0.63661975, 1e-4) << k;
        x = x2;
    }
    pst->m_fWindTime = 99999.9f;
    ENV_fn_vComputeGrassWind(pst, 0.2f);
    EXPECT_EQ(pst->m_fWindTime, 0.0f);
}

// Each visible cell takes at most three disturbers within reach (distance
// to its centre - radius below layer radius + cell radius); one added with
// remaining time 0 acts for one frame; with collision off none is handed
// out. The viewer list takes six.
TEST_F(ENV_VegetationCells, EachCellTakesAtMostThreeDisturbersWithinReach)
{
    ENV_st_Vegetation* pst = Block(WithCells(16, {{0, kGrass}, {3, kGrass}}));
    ASSERT_NE(pst, nullptr);
    Look(32.0f, 8.0f);
    ENV_fn_vCollectVisibleCells(pst, 64.0f, 64.0f, &m_stViewport);
    // Four near cell 0's centre (8, 8), none within reach of cell 3's (56, 8).
    for (f32 x : {6.0f, 8.0f, 10.0f, 12.0f}) {
        const MTH_st_Vector3 st{x, 8.0f, 0.0f};
        ENV_fn_lAddVegetationViewer(&st, pst);
    }
    const MTH_st_Vector3 stFar{40.0f, 8.0f, 0.0f};
    EXPECT_EQ(ENV_fn_lAddVegetationViewer(&stFar, pst), 5);
    EXPECT_EQ(ENV_fn_lAddVegetationViewer(&stFar, pst), 6);
    EXPECT_EQ(ENV_fn_lAddVegetationViewer(&stFar, pst), -1);
    EXPECT_EQ(ENV_fn_lUpdateGrassDisturbers(pst, 0.1f), 0);
    EXPECT_EQ(CellAt(pst, 0)->m_ucDisturbers, 3u);
    EXPECT_EQ(CellAt(pst, 0)->m_astDisturbers[2].m_afPosition[0], 10.0f);
    EXPECT_EQ(CellAt(pst, 0)->m_astDisturbers[0].m_afPosition[3], 1.5f);
    EXPECT_EQ(CellAt(pst, 0)->m_astDisturbers[0].m_afReach[0], 0.75f);
    EXPECT_EQ(CellAt(pst, 3)->m_ucDisturbers, 0u);
    // The next frame has none left.
    EXPECT_EQ(ENV_fn_lUpdateGrassDisturbers(pst, 0.1f), 0);
    EXPECT_EQ(CellAt(pst, 0)->m_ucDisturbers, 0u);

    const MTH_st_Vector3 stNear{8.0f, 8.0f, 0.0f};
    for (u8 bCollision : {0, 1}) {
        ENV_g_bGrassCollision = bCollision;
        ENV_fn_lAddVegetationViewer(&stNear, pst);
        ENV_fn_lUpdateGrassDisturbers(pst, 0.1f);
        EXPECT_EQ(CellAt(pst, 0)->m_ucDisturbers, bCollision) << int(bCollision);
    }
}

// A disturber with a duration hands out its radius shrunk by the time left.
TEST_F(ENV_VegetationCells, ADisturbersReachShrinksWithItsTimeLeft)
{
    ENV_st_Vegetation* pst = Block(WithCells(16, {{0, kGrass}}));
    ASSERT_NE(pst, nullptr);
    ENV_fn_vCollectVisibleCells(pst, 64.0f, 64.0f, &m_stViewport);
    const ENV_st_GrassDisturber st{{8.0f, 8.0f, 0.0f}, 2.0f, 4.0f, 0.5f, 2.0f, 0.5f};
    ASSERT_NE(ENG_fn_pArrayPush(&pst->m_stDisturbers, sizeof st, &st), nullptr);
    EXPECT_EQ(ENV_fn_lUpdateGrassDisturbers(pst, 0.25f), 1);
    EXPECT_EQ(CellAt(pst, 0)->m_astDisturbers[0].m_afReach[0], 1.0f);
    EXPECT_EQ(CellAt(pst, 0)->m_astDisturbers[0].m_afReach[1], 0.5f);
    EXPECT_EQ(ENV_fn_lUpdateGrassDisturbers(pst, 0.25f), 1);
    EXPECT_EQ(CellAt(pst, 0)->m_astDisturbers[0].m_afReach[0], 0.5f);
}

// A model whose first level's mesh box spans x -1..2, y -3..1, z 0..4: the
// layer's radius is (scale x 3 + jitter) x sqrt 2 and its height the height
// scale x 4; each level takes the variant and stride of its mesh's vertex
// kind, none for another kind; without use-LOD only the first level.
TEST_F(ENV_VegetationCells, BindingTakesTheModelsLevelsAndBounds)
{
    ENV_st_Vegetation* pst = Block(WithCells(16, {}));
    ASSERT_NE(pst, nullptr);
    struct Level {
        u8 m_ucFormat;
        u32 m_ulVariant;
        u32 m_ulStride;
        u8 m_bCompressed;
        bool m_bMesh;
    };
    const Level kLevels[4] = {{0, 4, 64, 0, true}, {5, 9, 32, 1, true}, {10, 14, 40, 1, true}, {33, 0, 0, 0, false}};
    GDRV_st_Geometry* g = GDRV_fn_pstAllocGeometry(1, 4);
    ASSERT_NE(g, nullptr);
    g->m_uwRefCount = 1;
    m_apGeometries.push_back(g);
    std::vector<GDRV_st_Mesh*> apMeshes;
    for (u32 l = 0; l < 4; ++l) {
        GDRV_st_Mesh* m = GDRV_fn_pstAllocMesh(1);
        ASSERT_NE(m, nullptr);
        GDRV_fn_vInitMesh(m, 1);
        m->m_uwRefCount = 1;
        m->m_ucVertexFormat = kLevels[l].m_ucFormat;
        const f32 afMin[3] = {-1.0f, -3.0f, 0.0f}, afMax[3] = {2.0f, 1.0f, 4.0f};
        std::copy(afMin, afMin + 3, m->m_afBoxMin);
        std::copy(afMax, afMax + 3, m->m_afBoxMax);
        g->m_astElements[l].m_pstMesh = m;
        apMeshes.push_back(m);
    }
    GAO_st_Visual stVisual{};
    stVisual.m_pGeometry = g;
    GAO_st_GameObject stModel{};
    stModel.m_pstVisual = &stVisual;
    ENV_st_VegetationLayer& L = pst->m_astLayers[2];
    L.m_pstModel = &stModel;
    L.m_fScale = 2.0f;
    L.m_fPositionJitter = 0.5f;
    L.m_fHeightScale = 0.5f;
    ENV_fn_vRebuildVegetationSet(ENV_fn_pstFindVegetationSet(Register(m_pstSector)));
    EXPECT_FLOAT_EQ(L.m_fBoundingRadius, 6.5f * 1.4142135f);
    EXPECT_FLOAT_EQ(L.m_fHeight, 2.0f);
    EXPECT_FLOAT_EQ(pst->m_fLayerRadius, 6.5f * 1.4142135f);
    ASSERT_EQ(L.m_ucLodCount, 4u);
    for (u32 l = 0; l < 4; ++l) {
        SCOPED_TRACE(l);
        EXPECT_EQ(L.m_astLods[l].m_pstMesh, kLevels[l].m_bMesh ? apMeshes[l] : nullptr);
        EXPECT_EQ(L.m_astLods[l].m_ulVariant, kLevels[l].m_ulVariant);
        EXPECT_EQ(L.m_astLods[l].m_ulStride, kLevels[l].m_ulStride);
        EXPECT_EQ(L.m_astLods[l].m_bCompressed, kLevels[l].m_bCompressed);
    }
    L.m_bUseLod = 0;
    ENV_fn_vRebuildVegetationLayer(&L);
    EXPECT_EQ(L.m_ucLodCount, 1u);
    L.m_pstModel = nullptr;
}

// The height at a point: 0 where no cell lies or nothing grows, else
// (0.3 + 0.7 x density / 7) x the layer's height; the terrain's grid and
// the script query take terrain cells (here of 2 units).
TEST_F(ENV_VegetationCells, TheHeightIsTheLayersHeightScaledByTheDensity)
{
    TerrainSector s = WithCells(16, {{0, GrassByte(1, 7)}, {1, GrassByte(2, 1)}, {2, GrassByte(1, 0)}});
    s.cellSize = 2.0f;
    s.vegetationBlock.cellSize = 32;
    for (u32 i = 0; i < 3; ++i) {
        s.vegetationBlock.cells[i].originX = 32.0f * i;
        s.vegetationBlock.cells[i].originY = 0.0f;
    }
    ENV_st_Vegetation* pst = Block(s);
    ASSERT_NE(pst, nullptr);
    pst->m_astLayers[1].m_fHeight = 2.0f;
    pst->m_astLayers[2].m_fHeight = 5.0f;
    const ENV_st_VegetationGrid* pstGrid = m_pstSector->m_stView.m_pstVegetationGrid;
    // The script query reaches the grid through the world's table of calls.
    const WOR_st_EffectsCalls stSaved = WOR_g_stEffectsCalls;
    WOR_st_EffectsCalls stCalls = stSaved;
    stCalls.m_pfnSampleVegetationHeight = &ENV_fn_fSampleVegetationHeight;
    WOR_fn_vSetEffectsCalls(&stCalls);
    struct Case {
        f32 m_fX, m_fY, m_fHeight;
    };
    // Density 7 of layer 1, density 1 of layer 2 (0.4 x 5), density 0, no
    // cell, off the grid.
    for (const Case& c : {Case{3.0f, 3.0f, 2.0f}, Case{20.0f, 1.0f, 2.0f}, Case{40.0f, 10.0f, 2.0f},
                          Case{70.0f, 10.0f, 0.0f}, Case{5.0f, 40.0f, 0.0f}, Case{-1.0f, 3.0f, 0.0f}}) {
        EXPECT_FLOAT_EQ(ENV_fn_fSampleVegetationHeight(pstGrid, c.m_fX / 2.0f, c.m_fY / 2.0f), c.m_fHeight)
            << c.m_fX << ", " << c.m_fY;
        EXPECT_FLOAT_EQ(ENV_fn_fGetVegetationHeight(pst, c.m_fX, c.m_fY), c.m_fHeight);
        EXPECT_FLOAT_EQ(REN_fn_fGetVegetationHeight(&m_pstSector->m_stView, c.m_fX / 2.0f, c.m_fY / 2.0f),
                        c.m_fHeight);
    }
    WOR_fn_vSetEffectsCalls(&stSaved);
    EXPECT_EQ(ENV_fn_fSampleVegetationHeight(nullptr, 1.0f, 1.0f), 0.0f);
}

}  // namespace
}  // namespace kova_test
