// Terrain sectors read through the loader from writer fixtures of every
// stream version: where each version keeps its tile records, which
// references it skips, what it adds (tint, patch LOD), the sample map that
// may be absent, the material requests, and the sectors that are refused.
#include "tests/engine/effects/env_terrain_fixture.h"

#include <algorithm>
#include <string>

namespace kova_test {
namespace {

using namespace KovaTools;

class ENV_TerrainReader : public ENV_TerrainTest {
protected:
    // Tiles holding the tile material, and the material's count.
    static u32 TilesWithMaterial(const ENV_st_TerrainSector* pst)
    {
        u32 n = 0;
        for (u32 t = 0; t < 16; ++t)
            n += ENV_fn_pstTile(pst, t % 4, t / 4)->m_pstMaterial != nullptr;
        return n;
    }
};

// Each version, with tile records of each version it can carry: the sizes,
// the tile records where the version keeps them (a record's layer mask and
// render flags arrive only when read from the right place), the heights
// after them, the graph-object list after one or two skipped references,
// and one material request per tile that is not a hole.
TEST_F(ENV_TerrainReader, EachVersionReadsItsTilesWhereItKeepsThem)
{
    for (u32 v = 0; v <= 8; ++v)
        for (u32 tv = (v >= 2 ? 1 : 4); tv <= 4; ++tv) {
            SCOPED_TRACE("version " + std::to_string(v) + ", tile records " + std::to_string(tv));
            TearDown();
            SetUp();
            TerrainSector s = Sector(v);
            for (TerrainTile& t : s.tileRecords) {
                t.version = tv;
                t.layerMask = 7;
                t.renderFlags = 3;
                t.averageHeight = 99;
            }
            s.heights[10 + (20 << 6)] = 1234;
            ENV_st_TerrainSector* pst = LoadSector(s);
            ASSERT_NE(pst, nullptr);
            EXPECT_EQ(pst->m_ulVersion, v);
            EXPECT_EQ(pst->m_ulResolution, 64u);
            EXPECT_EQ(pst->m_ulResolutionShift, 6u);
            EXPECT_EQ(pst->m_ulTileCount, 4u);
            EXPECT_EQ(pst->m_puwHeights[10 + (20 << 6)], 1234);
            EXPECT_EQ(ENV_fn_uwSampleHeight(pst, 10, 20), 1234);
            const ENV_st_TerrainTile* t = ENV_fn_pstTile(pst, 2, 3);
            const bool bRecords = v >= 2;
            EXPECT_EQ(t->m_uwAverageHeight, bRecords ? 99 : 0);
            EXPECT_EQ(t->m_ulLayerMask, bRecords && tv >= 3 ? 7u : 1u);
            EXPECT_EQ(t->m_ucRenderFlags, bRecords && tv >= 4 ? 3 : 0);
            // The hole is a tile record's (version 2 and above).
            const bool bHole = bRecords && tv >= 2;
            EXPECT_EQ(ENV_fn_pstTile(pst, 1, 1)->m_ucHole, bHole ? 1 : 0);
            // From version 4 the material's reference is a tile record's
            // (version 2 and above): records of version 1 name none.
            const u32 ulMaterials = v >= 4 && tv < 2 ? 0u : bHole ? 15u : 16u;
            EXPECT_EQ(TilesWithMaterial(pst), ulMaterials);
            auto* pstMaterial = static_cast<MAT_st_Material*>(ObjectOf(kTileMaterial));
            EXPECT_EQ(pstMaterial ? pstMaterial->m_uwRefCount : 0u, ulMaterials);
            EXPECT_EQ(ENV_fn_pstTile(pst, 0, 0)->m_pstMaterial, pstMaterial);
            EXPECT_EQ(pst->m_ulGraphObjectsKey, kGraphObjects);
            EXPECT_NE(pst->m_pstGraphObjects, nullptr);
            EXPECT_EQ(pst->m_stTileRect.m_ulLastColumn, 3u);
            EXPECT_EQ(pst->m_stTileRect.m_ulLastRow, 3u);
            EXPECT_TRUE(Errors().empty()) << Errors().front();
        }
}

// What later versions add: the tint from version 5, the patch LOD from
// version 7; before them the defaults.
TEST_F(ENV_TerrainReader, TintFromVersionFiveAndPatchLodFromVersionSeven)
{
    for (u32 v : {4u, 5u, 6u, 7u}) {
        SCOPED_TRACE(v);
        TearDown();
        SetUp();
        TerrainSector s = Sector(v);
        s.tint = {0.25f, 0.5f, 0.75f};
        s.tintScale = 2.0f;
        s.tintW = 7.0f;
        s.patchLod = 2000;
        ENV_st_TerrainSector* pst = LoadSector(s);
        ASSERT_NE(pst, nullptr);
        EXPECT_FLOAT_EQ(pst->m_afTint[1], v >= 5 ? 0.5f : 1.0f);
        EXPECT_FLOAT_EQ(pst->m_fTintScale, v >= 5 ? 2.0f : 0.1f);
        EXPECT_FLOAT_EQ(pst->m_fTintW, v >= 5 ? 7.0f : 50.0f);
        EXPECT_EQ(pst->m_ulPatchLod, v >= 7 ? 2000u : 150u);
    }
}

// The sample map is read when the entry holds it; an entry that ends with
// its heights leaves it zero and keeps the defaults of what would follow.
TEST_F(ENV_TerrainReader, AnEntryEndingWithItsHeightsHasAZeroSampleMap)
{
    TerrainSector s = Sector(8);
    s.sampleMap.assign(64 * 64, 0x06);
    s.patchLod = 1;
    ENV_st_TerrainSector* pst = LoadSector(s);
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_pucSampleMap[64 * 64 - 1], 0x06);
    EXPECT_EQ(pst->m_ulPatchLod, 1u);

    TearDown();
    SetUp();
    s.sampleMap.clear();
    pst = LoadSector(s);
    ASSERT_NE(pst, nullptr);
    u32 ulNonZero = 0;
    for (u32 i = 0; i < 64 * 64; ++i)
        ulNonZero += pst->m_pucSampleMap[i] != 0;
    EXPECT_EQ(ulNonZero, 0u);
    EXPECT_EQ(pst->m_ulPatchLod, 150u);
    EXPECT_EQ(TilesWithMaterial(pst), 15u);
}

// Sectors the reader refuses: a resolution that is no power of two (its
// heights would be addressed past their array), a tile count that does not
// divide it, tiles too small to mesh, a newer version, a vegetation block
// cut short, a cell size of 0, and entries cut short.
TEST_F(ENV_TerrainReader, SectorsItCannotAddressOrReadWholeAreRefused)
{
    struct Case {
        const char* m_szName;
        TerrainSector m_stSector;
        u32 m_ulCut;  // bytes taken off the payload's end
        const char* m_szError;
    };
    const auto With = [](u32 R, u32 n) {
        TerrainSector s = Sector(8);
        s.resolution = R;
        s.tiles = n;
        s.heights = FlatHeights(R, 0);
        s.sampleMap.assign(std::size_t(R) * R, 0);
        s.tileRecords.resize(std::size_t(n) * n);
        return s;
    };
    TerrainSector stVegetation = Sector(6);
    stVegetation.vegetation = 1;
    TerrainSector stNewer = Sector(8);
    stNewer.version = 9;
    TerrainSector stFlat = Sector(8);
    stFlat.cellSize = 0.0f;
    const Case aCases[] = {
        {"R = 65", With(65, 5), 0, "resolution 65 is not a power of two"},
        {"n does not divide R", With(64, 3), 0, "tile count 3"},
        {"tiles of 1 sample", With(64, 64), 0, "tiles of 1 samples"},
        {"version 9", stNewer, 0, "newer"},
        {"a vegetation block cut short", stVegetation, 40, "type 8429"},
        {"cell size 0", stFlat, 0, "cell size"},
        {"cut in the heights", Sector(8), 64 * 64 * 2, "type 8429"},
        {"cut in the tail", Sector(8), 2, "type 8429"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        TearDown();
        SetUp();
        Bytes payload = MakeTerrainSectorBytes(c.m_stSector);
        payload.erase(payload.end() - std::min<size_t>(c.m_ulCut, payload.size()), payload.end());
        EntryOptions o;
        o.references = TerrainSectorReferences(c.m_stSector);
        EXPECT_EQ(LoadSectorEntry(MakeEntry(payload, o)), nullptr);
        ASSERT_FALSE(Errors().empty());
        EXPECT_NE(Errors().back().find(c.m_szError), std::string::npos) << Errors().back();
        // Nothing was requested for a refused sector.
        EXPECT_EQ(ObjectOf(kTileMaterial), nullptr);
    }
}

// A tile whose material cannot be loaded keeps none (the default terrain
// material draws it) and its key becomes none.
TEST_F(ENV_TerrainReader, ATileWhoseMaterialCannotLoadKeepsNone)
{
    TerrainSector s = Sector(8);
    s.tileRecords[2].material = 0x7777;
    ENV_st_TerrainSector* pst = LoadSector(s);
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(ENV_fn_pstTile(pst, 2, 0)->m_pstMaterial, nullptr);
    EXPECT_EQ(ENV_fn_pstTile(pst, 2, 0)->m_ulMaterialKey, BIG_C_ulNoKey);
    EXPECT_NE(ENV_fn_pstTile(pst, 3, 0)->m_pstMaterial, nullptr);
}

// A tile's material key naming another type is none: the tile would draw the
// object as a material (and free it as one). Each wrong type: a texture, a
// mesh's geometry and the sector itself, all loadable; the tile keeps
// nothing and the other tiles keep the material.
constexpr BIG_Key kTileTexture = 0x5101, kTileGeometry = 0x5102;

class ENV_TerrainTileKey : public ENV_TerrainReader, public ::testing::WithParamInterface<BIG_Key> {};

TEST_P(ENV_TerrainTileKey, OfAnotherTypeIsNoMaterial)
{
    LOA_fn_lRegisterType(&GDRV_fn_pstLoadGeometry, GDRV_C_uwTypeGeometry);
    KovaTools::TextureResource t;
    t.width = t.height = 4;
    t.levelData = KovaTools::Bytes(64, 3);
    m_oWriter.Add(kTileTexture, TEX_C_uwTypeTexture, KovaTools::MakeEntry(KovaTools::MakeTextureResource(t)));
    KovaTools::GeometryResource g;
    g.elements = {{KovaTools::GeometryElement{}}};
    m_oWriter.Add(kTileGeometry, GDRV_C_uwTypeGeometry, KovaTools::MakeGeometryEntry(g));
    TerrainSector s = Sector(8);
    s.tileRecords[2].material = GetParam();
    ENV_st_TerrainSector* pst = LoadSector(s);
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(ENV_fn_pstTile(pst, 2, 0)->m_pstMaterial, nullptr);
    EXPECT_EQ(ENV_fn_pstTile(pst, 2, 0)->m_ulMaterialKey, BIG_C_ulNoKey);
    EXPECT_EQ(TilesWithMaterial(pst), 14u);
    EXPECT_EQ(ObjectOf(kTileTexture), nullptr);
    EXPECT_EQ(ObjectOf(kTileGeometry), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Types, ENV_TerrainTileKey, ::testing::Values(kTileTexture, kTileGeometry, kSector));

}  // namespace
}  // namespace kova_test
