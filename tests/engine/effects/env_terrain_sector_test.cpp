// The terrain list, the height and slope queries, and the preparation of a
// sector: tile height statistics and level errors over each tile's own
// window, the tint written once into the tile materials, the graph
// materials' level distances.
#include "tests/engine/effects/env_terrain_fixture.h"

#include <cmath>
#include <limits>

namespace kova_test {
namespace {

using namespace KovaTools;

class ENV_TerrainSector : public ENV_TerrainTest {
protected:
    // A loaded sector whose raw heights are those given; one raw unit is
    // 1/256 of a world unit.
    ENV_st_TerrainSector* WithHeights(const std::vector<u16>& auwHeights, f32 fCellSize = 1.0f)
    {
        TerrainSector s = Sector(8);
        s.heights = auwHeights;
        s.cellSize = fCellSize;
        ENV_st_TerrainSector* pst = LoadSector(s);
        if (pst)
            pst->m_fHeightScale = 1.0f / 256.0f;
        return pst;
    }
    static void Set(std::vector<u16>& a, u32 x, u32 y, u16 uw) { a[x + y * 64] = uw; }
};

// Indices are counted up from the list's length to the first free one.
// A sector whose count is full stays out of the list: no index is given and
// no entry left, the count stays where it was (never 0, which the next
// release would free under every other holder) and the others keep it.
TEST_F(ENV_TerrainSector, ASectorWithAFullCountStaysOutOfTheList)
{
    ENV_st_TerrainSector* pst = LoadSector(Sector(8));
    ASSERT_NE(pst, nullptr);
    for (const u16 uwStart : {u16(0xFFFE), u16(0xFFFF)}) {
        SCOPED_TRACE(testing::Message() << "count " << uwStart);
        pst->m_uwRefCount = uwStart;
        const u8 ucIndex = ENV_fn_ucRegisterTerrainSector(pst);
        const bool bTaken = uwStart == 0xFFFE;
        EXPECT_EQ(ucIndex, bTaken ? 0 : ENV_C_ucNoTerrain);
        EXPECT_EQ(ENV_fn_pstFindTerrainSector(0), bTaken ? pst : nullptr);
        EXPECT_EQ(pst->m_uwRefCount, 0xFFFF);
        EXPECT_EQ(ENV_fn_lUnregisterTerrainSector(0), bTaken ? 0 : -1);
        EXPECT_EQ(pst->m_uwRefCount, uwStart) << "the other holders keep it";
    }
    pst->m_uwRefCount = 1;  // the test's own, let go of after it
}

TEST_F(ENV_TerrainSector, TheListCountsIndicesFromItsLengthAndHoldsItsSectors)
{
    ENV_st_TerrainSector* pstA = LoadSector(Sector(8));
    ASSERT_NE(pstA, nullptr);
    ++pstA->m_uwRefCount;  // a second holder, as a second world would be
    EXPECT_EQ(Register(pstA), 0);
    EXPECT_EQ(ENV_fn_ucRegisterTerrainSector(pstA), 1);
    EXPECT_EQ(pstA->m_uwRefCount, 3);
    EXPECT_EQ(ENV_fn_pstFindTerrainSector(1), pstA);
    EXPECT_EQ(ENV_fn_lUnregisterTerrainSector(0), 1);
    EXPECT_EQ(ENV_fn_pstFindTerrainSector(0), nullptr);
    EXPECT_EQ(ENV_fn_lUnregisterTerrainSector(0), -1);
    // One entry (index 1): counting from 1, index 1 is taken, 2 is free.
    EXPECT_EQ(ENV_fn_ucRegisterTerrainSector(pstA), 2);
    EXPECT_EQ(ENV_fn_ucRegisterTerrainSector(nullptr), ENV_C_ucNoTerrain);
    EXPECT_EQ(ENV_fn_pstFindTerrainSector(ENV_C_ucNoTerrain), nullptr);
    // The view the physics and the renderer read.
    const ENV_st_Terrain& v = pstA->m_stView;
    EXPECT_EQ(v.m_puwHeights, pstA->m_puwHeights);
    EXPECT_EQ(v.m_pucLayers, pstA->m_pucSampleMap);
    EXPECT_EQ(v.m_ulShift, 6u);
    EXPECT_EQ(v.m_ulCells, 64u);
    EXPECT_EQ(v.m_ulSectors, 4u);
    EXPECT_EQ(v.m_ulGridSamples, 64u * 64u);
    EXPECT_EQ(ENV_fn_pstSectorOfView(&v), pstA);
    // The list's two references go with it (the test's is released after).
}

// Inside a cell: the bilinear height of its four samples (also with a cell
// size of 2); outside the sector: the border samples.
TEST_F(ENV_TerrainSector, HeightsAreBilinearInsideAndClampedOutside)
{
    std::vector<u16> a = FlatHeights(64, 0);
    Set(a, 3, 4, 100);
    Set(a, 4, 4, 200);
    Set(a, 3, 5, 300);
    Set(a, 4, 5, 500);
    Set(a, 0, 0, 40);
    Set(a, 63, 63, 80);
    for (f32 fCell : {1.0f, 2.0f}) {
        SCOPED_TRACE(fCell);
        TearDown();
        SetUp();
        ENV_st_TerrainSector* pst = WithHeights(a, fCell);
        ASSERT_NE(pst, nullptr);
        // 0.5 (0.75 x 100 + 0.25 x 200) + 0.5 (0.75 x 300 + 0.25 x 500)
        EXPECT_FLOAT_EQ(ENV_fn_fSampleHeight(pst, 3.25f * fCell, 4.5f * fCell), 237.5f / 256.0f);
        EXPECT_FLOAT_EQ(ENV_fn_fSampleHeight(pst, 3.0f * fCell, 4.0f * fCell), 100.0f / 256.0f);
        EXPECT_FLOAT_EQ(ENV_fn_fSampleHeight(pst, -5.0f, -7.0f), 40.0f / 256.0f);
        EXPECT_FLOAT_EQ(ENV_fn_fSampleHeight(pst, 1000.0f, 2000.0f), 80.0f / 256.0f);
        // Points no sample index can name read the edge they lie beyond.
        const f32 fNaN = std::numeric_limits<f32>::quiet_NaN(), fInf = std::numeric_limits<f32>::infinity();
        EXPECT_FLOAT_EQ(ENV_fn_fSampleHeight(pst, -2.55e38f, -2.55e38f), 40.0f / 256.0f);
        EXPECT_FLOAT_EQ(ENV_fn_fSampleHeight(pst, fNaN, fNaN), 40.0f / 256.0f);
        EXPECT_FLOAT_EQ(ENV_fn_fSampleHeight(pst, fInf, 3.4e38f), 80.0f / 256.0f);
        f32 fHeight = 0.0f, fSlopeY = 0.0f, fSlopeX = 0.0f;
        ENV_fn_vSampleHeightAndSlope(pst, fNaN, -fInf, &fHeight, &fSlopeY, &fSlopeX);
        EXPECT_FLOAT_EQ(fHeight, 40.0f / 256.0f);
        EXPECT_FALSE(std::isnan(fSlopeX) || std::isnan(fSlopeY));
    }
}

// Planes tilted 45 degrees along x and along y.
TEST_F(ENV_TerrainSector, SlopesFollowTheTiltOfTheSurface)
{
    std::vector<u16> a = FlatHeights(64, 0), b = FlatHeights(64, 0);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            Set(a, x, y, static_cast<u16>(256 * x));
            Set(b, x, y, static_cast<u16>(256 * y));
        }
    ENV_st_TerrainSector* pstA = WithHeights(a);
    ASSERT_NE(pstA, nullptr);
    f32 fHeight = 0, fSlopeY = 0, fSlopeX = 0;
    ENV_fn_vSampleHeightAndSlope(pstA, 10.25f, 7.5f, &fHeight, &fSlopeY, &fSlopeX);
    EXPECT_FLOAT_EQ(fHeight, 10.25f);
    EXPECT_FLOAT_EQ(fSlopeX, -static_cast<f32>(M_PI) / 4.0f);
    EXPECT_FLOAT_EQ(fSlopeY, 0.0f);

    TearDown();
    SetUp();
    ENV_st_TerrainSector* pstB = WithHeights(b);
    ASSERT_NE(pstB, nullptr);
    ENV_fn_vSampleHeightAndSlope(pstB, 10.25f, 7.5f, &fHeight, &fSlopeY, &fSlopeX);
    EXPECT_FLOAT_EQ(fHeight, 7.5f);
    EXPECT_FLOAT_EQ(fSlopeY, -static_cast<f32>(M_PI) / 4.0f);
    EXPECT_FLOAT_EQ(fSlopeX, 0.0f);
}

// Tile (1, 2) covers samples 16 to 32 along x and 32 to 48 along y; a
// raised sample inside it counts, one just past it does not. The last
// tiles' windows end at the sector's last sample.
TEST_F(ENV_TerrainSector, TileStatisticsCoverEachTilesOwnWindow)
{
    std::vector<u16> a = FlatHeights(64, 10);
    Set(a, 17, 33, 50);  // inside, on no sample of levels 1 to 3
    Set(a, 33, 40, 900);  // the next tile's
    Set(a, 63, 63, 7);
    ENV_st_TerrainSector* pst = WithHeights(a);
    ASSERT_NE(pst, nullptr);
    ENV_fn_vComputeTileHeights(pst, &pst->m_stTileRect);
    ENV_fn_vComputeTileErrors(pst, &pst->m_stTileRect);
    ENV_fn_vComputeSectorHeightRange(pst);
    const ENV_st_TerrainTile* t = ENV_fn_pstTile(pst, 1, 2);
    EXPECT_EQ(t->m_uwMinHeight, 10);
    EXPECT_EQ(t->m_uwMaxHeight, 50);
    EXPECT_EQ(t->m_uwAverageHeight, (289 * 10 + 40) / 289);
    EXPECT_EQ(ENV_fn_pstTile(pst, 2, 2)->m_uwMaxHeight, 900);
    EXPECT_EQ(ENV_fn_pstTile(pst, 3, 3)->m_uwMinHeight, 7);
    EXPECT_EQ(pst->m_uwMinHeight, 7);
    EXPECT_EQ(pst->m_uwMaxHeight, 900);
    // Errors in world units: none at level 0; the raised sample from level 1.
    EXPECT_EQ(t->m_afLevelErrors[0], 0.0f);
    for (u32 L = 1; L < 4; ++L)
        EXPECT_FLOAT_EQ(t->m_afLevelErrors[L], 40.0f / 256.0f) << L;
    // A flat tile: no error at any level.
    for (u32 L = 0; L < 4; ++L)
        EXPECT_EQ(ENV_fn_pstTile(pst, 0, 0)->m_afLevelErrors[L], 0.0f) << L;
}

// The tint goes into parameter A of layer 0 of each tile material once; a
// value already there within 0.000001 is left as it is; another tint is
// written. Graph materials take the distances 0, (R / n) x 1.1, 9999, 9999.
TEST_F(ENV_TerrainSector, TintIsWrittenOnceAndGraphDistancesFollowTheTileSize)
{
    TerrainSector s = Sector(8);
    s.tint = {0.5f, 1.0f, 2.0f};
    s.tintScale = 0.5f;
    s.tintW = 3.0f;
    ENV_st_TerrainSector* pst = LoadSector(s);
    ASSERT_NE(pst, nullptr);
    MAT_st_Material* pstMaterial = ENV_fn_pstTile(pst, 0, 0)->m_pstMaterial;
    ASSERT_NE(pstMaterial, nullptr);
    EXPECT_EQ(pstMaterial->m_ucFlags & 0x01, 0);
    ENV_fn_vApplySectorTint(pst);
    MAT_st_ParamEntry* p = MAT_fn_pstFindVSParam(&pstMaterial->m_pstLayers[0], 0);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->m_pfRaw, nullptr);
    EXPECT_FLOAT_EQ(p->m_pfRaw[0], 0.25f);
    EXPECT_FLOAT_EQ(p->m_pfRaw[1], 0.5f);
    EXPECT_FLOAT_EQ(p->m_pfRaw[2], 1.0f);
    EXPECT_FLOAT_EQ(p->m_pfRaw[3], 3.0f);
    EXPECT_EQ(pstMaterial->m_ucFlags & 0x01, 0x01);
    p->m_pfRaw[0] = 0.2500005f;
    ENV_fn_vApplySectorTint(pst);
    EXPECT_EQ(p->m_pfRaw[0], 0.2500005f);
    pst->m_afTint[0] = 1.0f;
    ENV_fn_vApplySectorTint(pst);
    EXPECT_FLOAT_EQ(p->m_pfRaw[0], 0.5f);

    ENV_fn_vSetTileMaterialLod(pst);
    ASSERT_NE(pstMaterial->m_pstGraph, nullptr);
    const f32* pf = pstMaterial->m_pstGraph->m_afStartDistances;
    EXPECT_EQ(pf[0], 0.0f);
    EXPECT_FLOAT_EQ(pf[1], 16.0f * 1.1f);
    EXPECT_EQ(pf[2], 9999.0f);
    EXPECT_EQ(pf[3], 9999.0f);
}

}  // namespace
}  // namespace kova_test
