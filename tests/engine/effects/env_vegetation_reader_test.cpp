// Vegetation blocks read with their sectors from writer fixtures: the map
// bytes of old versions converted, instance counts kept (version 5) or
// recounted from the map and the pattern, the bytes older layer records
// skip, the importance level that keeps a model out, the shared pattern's
// shuffle, and the blocks refused because a cell has no place in them.
#include "engine/effects/env_environment.h"
#include "engine/effects/env_vegetation.h"
#include "tests/engine/effects/env_terrain_fixture.h"

#include <string>
#include <utility>

namespace kova_test {
namespace {

using namespace KovaTools;

constexpr BIG_Key kSpareMaterial = 0x1337;

class ENV_VegetationReader : public ENV_TerrainTest {
protected:
    void SetUp() override
    {
        ENV_TerrainTest::SetUp();
        m_fSavedDensity = ENV_g_fGrassDensityScale;
        m_lSavedImportance = ENV_g_lImportanceLevel;
    }
    void TearDown() override
    {
        ENV_g_fGrassDensityScale = m_fSavedDensity;
        ENV_g_lImportanceLevel = m_lSavedImportance;
        ENV_TerrainTest::TearDown();
    }
    // A version-8 sector of 64 x 64 cells of 1 whose block (cells of 16,
    // 8 x 8 pattern points, maps of 4 x 4) holds one cell in slot 5, every
    // map byte the one given.
    static TerrainSector WithBlock(u32 ulBlockVersion, u8 ucMapByte)
    {
        TerrainSector s = Sector(8);
        s.vegetation = 1;
        s.patchLod = 2000;
        VegetationBlock& b = s.vegetationBlock;
        b.version = ulBlockVersion;
        VegetationCell c;
        c.slot = 5;
        c.index = 5;
        c.originX = 16.0f;
        c.originY = 16.0f;
        c.counts = {7};
        c.map.assign(16, ucMapByte);
        b.cells.push_back(c);
        return s;
    }
    static const ENV_st_VegetationCell* Cell(const ENV_st_TerrainSector* pst, u32 ulSlot)
    {
        const ENV_st_Vegetation* v = pst->m_pstVegetation;
        return v && ulSlot < v->m_ulCellSlots ? v->m_ppstCells[ulSlot] : nullptr;
    }

    f32 m_fSavedDensity = 1.0f;
    s32 m_lSavedImportance = 3;
};

// Versions below 5 store map bytes of another layout: 0x2E becomes 0x17 and
// 0x11 becomes 0x09. The block is read to its end: the sector's patch LOD
// after it arrives.
TEST_F(ENV_VegetationReader, OldMapBytesAreConverted)
{
    for (const auto& c : {std::pair<u8, u8>{0x2E, 0x17}, std::pair<u8, u8>{0x11, 0x09}}) {
        SCOPED_TRACE(c.first);
        TearDown();
        SetUp();
        ENV_st_TerrainSector* pst = LoadSector(WithBlock(4, c.first));
        ASSERT_NE(pst, nullptr);
        ASSERT_NE(Cell(pst, 5), nullptr);
        EXPECT_EQ(Cell(pst, 5)->m_pucMap[15], c.second);
        EXPECT_EQ(pst->m_ulPatchLod, 2000u);
        EXPECT_EQ(pst->m_pstVegetation->m_ulCellsPerSide, 4u);
        EXPECT_EQ(pst->m_pstVegetation->m_ulCellCount, 1u);
    }
}

// Version 5 keeps its stored counts; the others count the pattern's points
// over the map: every point lands on a byte of layer 2 (version 6), or of
// layer 1 once a version-4 byte is converted.
TEST_F(ENV_VegetationReader, CountsAreKeptByVersionFiveAndRecountedByTheOthers)
{
    struct Case {
        u32 m_ulVersion;
        u32 m_ulLayer;
        u16 m_uwCount;
    };
    for (const Case& c : {Case{5, 0, 7}, Case{6, 2, 64}, Case{4, 1, 64}}) {
        SCOPED_TRACE(c.m_ulVersion);
        TearDown();
        SetUp();
        ENV_st_TerrainSector* pst = LoadSector(WithBlock(c.m_ulVersion, (2 << 3) | 3));
        ASSERT_NE(pst, nullptr);
        ASSERT_NE(Cell(pst, 5), nullptr);
        for (u32 l = 0; l < 4; ++l)
            EXPECT_EQ(Cell(pst, 5)->m_auwCounts[l], l == c.m_ulLayer ? c.m_uwCount : 0) << l;
    }
}

// Layer records below version 10 skip 8 bytes and take the thresholds
// 0, 1, 1, 1; version 10 reads them. Fields after the skip arrive either way.
TEST_F(ENV_VegetationReader, OlderLayerRecordsSkipEightBytesAndTakeDefaultThresholds)
{
    for (u32 v : {9u, 10u}) {
        SCOPED_TRACE(v);
        TearDown();
        SetUp();
        TerrainSector s = WithBlock(v, 0);
        for (VegetationLayer& l : s.vegetationBlock.layers) {
            l.shaderParams[5] = 6.5f;
            l.thresholds = {0.1f, 0.2f, 0.3f, 0.4f};
            l.minImportance = 2;
        }
        s.vegetationBlock.shade = 0.25f;
        ENV_st_TerrainSector* pst = LoadSector(s);
        ASSERT_NE(pst, nullptr);
        const ENV_st_VegetationLayer& l = pst->m_pstVegetation->m_astLayers[3];
        EXPECT_EQ(l.m_afShaderParams[5], 6.5f);
        EXPECT_EQ(l.m_ucMinImportance, 2);
        EXPECT_FLOAT_EQ(l.m_afVariantThresholds[1], v >= 10 ? 0.2f : 1.0f);
        EXPECT_FLOAT_EQ(l.m_afVariantThresholds[0], v >= 10 ? 0.1f : 0.0f);
        EXPECT_FLOAT_EQ(pst->m_pstVegetation->m_fShade, 0.25f);
    }
}

// A layer whose minimum importance lies above the importance level asks
// for no model; nor does one whose model key names no game object (the
// slot holds a game object).
TEST_F(ENV_VegetationReader, ALayerAboveTheImportanceLevelOrWithoutAGameObjectRequestsNoModel)
{
    for (u8 ucMinImportance : {4, 0}) {
        SCOPED_TRACE(ucMinImportance);
        TearDown();
        SetUp();
        KovaTools::MaterialResource m;
        m.layers.emplace_back();
        m_oWriter.Add(kSpareMaterial, MAT_C_uwTypeMaterial, KovaTools::MakeMaterialEntry(m));
        ENV_g_lImportanceLevel = 3;
        TerrainSector s = WithBlock(10, 0);
        s.vegetationBlock.layers[0].model = kSpareMaterial;
        s.vegetationBlock.layers[0].minImportance = ucMinImportance;
        ENV_st_TerrainSector* pst = LoadSector(s);
        ASSERT_NE(pst, nullptr);
        EXPECT_EQ(pst->m_pstVegetation->m_astLayers[0].m_lModelReference, static_cast<s32>(kSpareMaterial));
        EXPECT_EQ(pst->m_pstVegetation->m_astLayers[0].m_pstModel, nullptr);
        EXPECT_EQ(ObjectOf(kSpareMaterial), nullptr);
    }
}

// A density past what a cell's 16-bit counts can hold gives the most
// points per side, not millions of points to lay out and count per cell;
// NaN, zero and absurd densities give one point.
TEST_F(ENV_VegetationReader, ThePatternsSideIsBoundedByTheCellsCounts)
{
    struct Case {
        u32 ulDensity;
        f32 fScale;
        u32 ulSide;
    };
    const f32 fNaN = std::numeric_limits<f32>::quiet_NaN();
    const Case kCases[] = {
        {255, 1.0f, 255}, {256, 1.0f, 255}, {4000, 1.0f, 255}, {8, 40.0f, 255},
        {0, 1.0f, 1},     {8, fNaN, 1},     {0xFFFFFFFFu, 1.0f, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ulDensity);
        ENV_g_fGrassDensityScale = c.fScale;
        ENV_st_Vegetation stBlock;
        ENV_fn_vInitVegetationLayers(nullptr, &stBlock);
        stBlock.m_ulCellSize = 16;
        stBlock.m_ulDensity = c.ulDensity;
        stBlock.m_ulMapResolution = 4;
        ASSERT_TRUE(ENV_fn_bBuildVegetationPattern(&stBlock));
        EXPECT_EQ(stBlock.m_stPattern.m_ulPointsPerSide, c.ulSide);
        EXPECT_EQ(stBlock.m_stPattern.m_ulPointCount, c.ulSide * c.ulSide);
        EXPECT_LE(stBlock.m_stPattern.m_ulPointCount, 0xFFFFu);
        ENV_fn_vFreeVegetation(&stBlock);
    }
}

// The pattern: d x d points at the spacing, shuffled by the engine's
// recurrence from seed 74 (point i swapped with point g = (x & 0x1FFFF)
// mod (i + 1), from the last down); the density scale sets d.
TEST_F(ENV_VegetationReader, ThePatternIsTheGridShuffledFromSeedSeventyFour)
{
    for (f32 fScale : {1.0f, 0.5f}) {
        SCOPED_TRACE(fScale);
        ENV_g_fGrassDensityScale = fScale;
        ENV_st_Vegetation stBlock;
        ENV_fn_vInitVegetationLayers(nullptr, &stBlock);
        stBlock.m_ulCellSize = 16;
        stBlock.m_ulDensity = 8;
        stBlock.m_ulMapResolution = 4;
        ASSERT_TRUE(ENV_fn_bBuildVegetationPattern(&stBlock));
        const u32 d = static_cast<u32>(8 * fScale);
        const ENV_st_VegetationPattern& p = stBlock.m_stPattern;
        ASSERT_EQ(p.m_ulPointCount, d * d);
        std::vector<u32> aulOrder(d * d);
        for (u32 i = 0; i < d * d; ++i)
            aulOrder[i] = i;
        u32 x = 74;
        for (u32 i = d * d - 1; i >= 1; --i) {
            x = x * 3877u + 29573u;
            std::swap(aulOrder[i], aulOrder[(x & 0x1FFFF) % (i + 1)]);
        }
        const f32 fSpacing = 16.0f / static_cast<f32>(d);
        for (u32 k = 0; k < d * d; ++k) {
            EXPECT_EQ(p.m_pfPoints[2 * k], fSpacing * static_cast<f32>(aulOrder[k] % d)) << k;
            EXPECT_EQ(p.m_pfPoints[2 * k + 1], fSpacing * static_cast<f32>(aulOrder[k] / d)) << k;
        }
        ENV_fn_vFreeVegetation(&stBlock);
    }
}

// A cell in a slot outside the grid, or listing more than four layers, has
// no place in the block: the block and its sector are refused.
TEST_F(ENV_VegetationReader, ACellWithoutAPlaceRefusesItsSector)
{
    TerrainSector stOutside = WithBlock(10, 0);
    stOutside.vegetationBlock.cells[0].slot = 16;
    TerrainSector stLayers = WithBlock(10, 0);
    stLayers.vegetationBlock.cells[0].counts = {1, 2, 3, 4, 5};
    TerrainSector stCut = WithBlock(10, 0);
    stCut.vegetationBlock.cells[0].map.resize(3);
    stCut.patchLod = 0;
    // Cells so huge that their count per side is past any integer.
    TerrainSector stHuge = WithBlock(10, 0);
    stHuge.cellSize = 3.0e38f;
    for (const auto& c : {std::pair{"slot 16, outside its grid", stOutside}, std::pair{"lists 5 layers", stLayers},
                          std::pair{"type 8429", stCut}, std::pair{"grid of 65536 cells per side", stHuge}}) {
        SCOPED_TRACE(c.first);
        TearDown();
        SetUp();
        EXPECT_EQ(LoadSector(c.second), nullptr);
        ASSERT_FALSE(Errors().empty());
        EXPECT_NE(Errors().back().find(c.first), std::string::npos) << Errors().back();
        EXPECT_EQ(ObjectOf(kTileMaterial), nullptr);
    }
}

}  // namespace
}  // namespace kova_test
