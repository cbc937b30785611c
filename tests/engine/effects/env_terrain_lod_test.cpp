// The terrain's level-of-detail pass with a camera over a flat 4 x 4
// sector: neighbours within one level, holes never visible, the switch that
// freezes the levels, nothing rebuilt when nothing changed, and the
// camera's quadrant walked first.
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "tests/engine/effects/env_terrain_fixture.h"

#include <cmath>

namespace kova_test {
namespace {

using namespace KovaTools;

class ENV_TerrainLod : public ENV_TerrainTest {
protected:
    void SetUp() override
    {
        ENV_TerrainTest::SetUp();
        m_stCamera.m_pstTransform = &m_stPlacement;
        m_stCamera.m_fFieldOfView = 1.5707963f;
        m_stCamera.m_fFar = 1000.0f;
        m_stCamera.m_fViewDistance = 1000.0f;
        m_stViewport.m_pstCamera = &m_stCamera;
        m_bSavedLod = ENV_g_ucTerrainLodEnabled;
    }
    void TearDown() override
    {
        ENV_g_ucTerrainLodEnabled = m_bSavedLod;
        ENV_TerrainTest::TearDown();
    }
    // The camera at (x, y, z), and the sector's meshes built as patch
    // creation builds them.
    ENV_st_TerrainSector* Ready(f32 x, f32 y, f32 z)
    {
        m_stPlacement = {};
        for (u32 i = 0; i < 4; ++i)
            m_stPlacement.m[i][i] = 1.0f;
        m_stPlacement.m[3][0] = x;
        m_stPlacement.m[3][1] = y;
        m_stPlacement.m[3][2] = z;
        ENV_st_TerrainSector* pst = Prepared(Sector(8));
        if (!pst)
            return nullptr;
        for (u32 t = 0; t < 16; ++t)
            ENV_fn_pstTile(pst, t % 4, t / 4)->m_ulFlags |= ENV_C_ulTileChanged;
        EXPECT_EQ(ENV_fn_lBuildTerrainTiles(pst), 15);
        return pst;
    }
    static std::vector<std::pair<u32, u32>> Visible(const ENV_st_TerrainSector* pst)
    {
        std::vector<std::pair<u32, u32>> a;
        for (u32 k = 0; k < pst->m_stVisibleNodes.m_ulCount; ++k) {
            const ENV_st_TileNode* p = ENG_fn_pArrayData<ENV_st_TileNode*>(&pst->m_stVisibleNodes)[k];
            a.emplace_back(p->m_ucColumn, p->m_ucRow);
        }
        return a;
    }

    MTH_st_Matrix m_stPlacement{};
    REN_st_Camera m_stCamera{};
    REN_st_Viewport m_stViewport{};
    u8 m_bSavedLod = 1;
};

// Two adjacent visible tiles chosen at levels 0 and 3 end at 0 and 1; each
// keeps its neighbour's level with that side's change bit.
TEST_F(ENV_TerrainLod, NeighboursEndWithinOneLevel)
{
    ENV_st_TerrainSector* pst = Prepared(Sector(8));
    ASSERT_NE(pst, nullptr);
    ENV_st_TileNode* pstNodes = ENG_fn_pArrayData<ENV_st_TileNode>(&pst->m_stNodes);
    pstNodes[0].m_ucLevel = 0;
    pstNodes[1].m_ucLevel = 3;
    pst->m_stVisibleNodes.m_ulCount = 0;
    ENG_fn_bArrayPushPointer(&pst->m_stVisibleNodes, &pstNodes[0]);
    ENG_fn_bArrayPushPointer(&pst->m_stVisibleNodes, &pstNodes[1]);
    pst->m_ulMinVisibleLod = 0;
    ENV_fn_vStitchTileLods(pst);
    const ENV_st_TerrainTile* a = ENV_fn_pstTile(pst, 0, 0);
    const ENV_st_TerrainTile* b = ENV_fn_pstTile(pst, 1, 0);
    EXPECT_EQ(a->m_ucLevel, 0);
    EXPECT_EQ(b->m_ucLevel, 1);
    EXPECT_EQ(a->m_aucNeighbourLevels[ENV_eTileSide_NextColumn], 1);
    EXPECT_TRUE(a->m_ulFlags & ENV_C_ulTileNextColumnChanged);
    EXPECT_EQ(a->m_aucNeighbourLevels[ENV_eTileSide_PreviousColumn], ENV_C_ucNoNeighbour);
    EXPECT_TRUE(b->m_ulFlags & ENV_C_ulTileChanged);
    for (u32 k = 0; k < 16; ++k)
        EXPECT_EQ(pstNodes[k].m_ucVisited, 0) << k;
}

// Every visible tile's side is stitched to the level its neighbour ends at,
// also when the neighbour was settled before the tile's own turn: by a
// finer tile (the neighbour of a level-1 tile, a level-2 tile, seen first
// from the tile's other neighbour) or earlier in the list at the same
// level. Each case is a pass over tiles (0, 0), (1, 0), (0, 1) in the list's
// order with their chosen levels, after a pass that left other levels stored.
TEST_F(ENV_TerrainLod, EachVisibleTileKeepsTheLevelsItsNeighboursEndAt)
{
    struct Case {
        u8 aucBefore[3];
        u8 aucLevels[3];
    };
    const Case astCases[] = {
        // (0, 1) sees (0, 0) only after (1, 0) settled it.
        {{3, 3, 3}, {2, 1, 1}},
        // (0, 0) stored 2 for (0, 1) in the pass before.
        {{1, 1, 2}, {1, 1, 1}},
        // Both at 1, (0, 1) stored 2 for (0, 0) before.
        {{2, 1, 1}, {1, 1, 1}},
        {{0, 1, 1}, {2, 2, 1}},
    };
    ENV_st_TerrainSector* pst = Prepared(Sector(8));
    ASSERT_NE(pst, nullptr);
    ENV_st_TileNode* pstNodes = ENG_fn_pArrayData<ENV_st_TileNode>(&pst->m_stNodes);
    const u32 aulNodes[3] = {0, 1, 4};
    const auto Pass = [&](const u8* pucLevels) {
        pst->m_stVisibleNodes.m_ulCount = 0;
        pst->m_ulMinVisibleLod = 3;
        for (u32 k = 0; k < 3; ++k) {
            pstNodes[aulNodes[k]].m_ucLevel = pucLevels[k];
            pst->m_ulMinVisibleLod = std::min<u32>(pst->m_ulMinVisibleLod, pucLevels[k]);
            ENG_fn_bArrayPushPointer(&pst->m_stVisibleNodes, &pstNodes[aulNodes[k]]);
        }
        ENV_fn_vStitchTileLods(pst);
    };
    for (const Case& c : astCases) {
        SCOPED_TRACE(testing::Message() << int(c.aucLevels[0]) << " " << int(c.aucLevels[1]) << " "
                                        << int(c.aucLevels[2]));
        Pass(c.aucBefore);
        Pass(c.aucLevels);
        const ENV_st_TerrainTile* a = ENV_fn_pstTile(pst, 0, 0);
        const ENV_st_TerrainTile* b = ENV_fn_pstTile(pst, 1, 0);
        const ENV_st_TerrainTile* d = ENV_fn_pstTile(pst, 0, 1);
        EXPECT_EQ(a->m_aucNeighbourLevels[ENV_eTileSide_NextColumn], b->m_ucLevel);
        EXPECT_EQ(b->m_aucNeighbourLevels[ENV_eTileSide_PreviousColumn], a->m_ucLevel);
        EXPECT_EQ(a->m_aucNeighbourLevels[ENV_eTileSide_NextRow], d->m_ucLevel);
        EXPECT_EQ(d->m_aucNeighbourLevels[ENV_eTileSide_PreviousRow], a->m_ucLevel);
        for (const ENV_st_TerrainTile* t : {a, b, d})
            EXPECT_LE(std::abs(t->m_ucLevel - a->m_ucLevel), 1);
    }
}

// A pass over the whole sector from above tile (0, 0): every tile but the
// hole is visible; the tile below the camera is at level 0 and levels rise
// by at most one from tile to tile; the meshes changed are rebuilt,
// stitched; a second pass rebuilds nothing.
TEST_F(ENV_TerrainLod, APassChoosesStitchesAndRebuildsOnlyWhatChanged)
{
    ENV_st_TerrainSector* pst = Ready(8.0f, 8.0f, 2.0f);
    ASSERT_NE(pst, nullptr);
    ENV_fn_vUpdateTerrainLod(&pst->m_stView, &m_stViewport, 0);
    const auto v = Visible(pst);
    EXPECT_EQ(v.size(), 15u);
    for (const auto& p : v)
        EXPECT_FALSE(p.first == 1 && p.second == 1) << "the hole";
    EXPECT_EQ(pst->m_ulMinVisibleLod, 0u);
    EXPECT_EQ(ENV_fn_pstTile(pst, 0, 0)->m_ucLevel, 0);
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j + 1 < 4; ++j) {
            EXPECT_LE(std::abs(ENV_fn_pstTile(pst, j, i)->m_ucLevel - ENV_fn_pstTile(pst, j + 1, i)->m_ucLevel), 1);
            EXPECT_LE(std::abs(ENV_fn_pstTile(pst, i, j)->m_ucLevel - ENV_fn_pstTile(pst, i, j + 1)->m_ucLevel), 1);
        }
    EXPECT_EQ(ENV_fn_pstTile(pst, 3, 3)->m_ucLevel, 3);
    // Tile (0, 0) at level 0 with a level-1 neighbour along x: its run there
    // is stitched.
    EXPECT_EQ(MeshOf(pst, 0, 0)->m_uwVertexCount, 225u + 8 * 2 + 16 * 2);
    std::vector<GDRV_st_Mesh*> apMeshes;
    for (u32 t = 0; t < 16; ++t)
        apMeshes.push_back(MeshOf(pst, t % 4, t / 4));
    ENV_fn_vUpdateTerrainLod(&pst->m_stView, &m_stViewport, 0);
    for (u32 t = 0; t < 16; ++t)
        EXPECT_EQ(MeshOf(pst, t % 4, t / 4), apMeshes[t]) << t;
}

// With the level choice switched off, every tile keeps its node's level.
TEST_F(ENV_TerrainLod, TheSwitchFreezesTheLevels)
{
    ENV_g_ucTerrainLodEnabled = 0;
    ENV_st_TerrainSector* pst = Ready(8.0f, 8.0f, 2.0f);
    ASSERT_NE(pst, nullptr);
    GDRV_st_Mesh* pstMesh = MeshOf(pst, 0, 0);
    ENV_fn_vUpdateTerrainLod(&pst->m_stView, &m_stViewport, 0);
    EXPECT_EQ(Visible(pst).size(), 15u);
    for (u32 t = 0; t < 16; ++t)
        EXPECT_EQ(ENV_fn_pstTile(pst, t % 4, t / 4)->m_ucLevel, 3) << t;
    EXPECT_EQ(MeshOf(pst, 0, 0), pstMesh);
}

// The camera's quadrant first, its opposite last, at each depth of the walk.
TEST_F(ENV_TerrainLod, TheCamerasQuadrantIsWalkedFirst)
{
    struct Case {
        f32 x, y;
        std::pair<u32, u32> m_stFirst, m_stLast;
    };
    for (const Case& c : {Case{8, 8, {0, 0}, {3, 3}}, Case{56, 56, {3, 3}, {0, 0}}, Case{56, 8, {3, 0}, {0, 3}},
                          Case{8, 56, {0, 3}, {3, 0}}}) {
        SCOPED_TRACE(c.x + c.y / 1000);
        TearDown();
        SetUp();
        ENV_st_TerrainSector* pst = Ready(c.x, c.y, 40.0f);
        ASSERT_NE(pst, nullptr);
        ENV_fn_vUpdateTerrainLod(&pst->m_stView, &m_stViewport, 0);
        const auto v = Visible(pst);
        ASSERT_EQ(v.size(), 15u);
        EXPECT_EQ(v.front(), c.m_stFirst);
        EXPECT_EQ(v.back(), c.m_stLast);
    }
}

}  // namespace
}  // namespace kova_test
