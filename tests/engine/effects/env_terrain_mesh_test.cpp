// Tile meshes read back from the headless device's buffers: vertex and
// index counts by level, the stitched side of a tile next to a coarser one,
// the channel masks from the sample map, and the strip's triangles covering
// the tile exactly once, all facing one way.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "tests/engine/effects/env_terrain_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace kova_test {
namespace {

using namespace KovaTools;

struct Vertex {
    f32 x, y, z, w;
    u32 ulMask;
    f32 afNormal[3];
};

class ENV_TerrainMesh : public ENV_TerrainTest {
protected:
    static std::vector<Vertex> Vertices(GDRV_st_Mesh* m)
    {
        std::vector<Vertex> a(m->m_uwVertexCount);
        void* pv = nullptr;
        EXPECT_TRUE(GDRV_fn_bLockBuffer(m->m_pstVertexBuffer, &pv, 0, 0, GDRV_C_ulLockReadOnly));
        for (u32 i = 0; pv && i < a.size(); ++i)
            std::memcpy(&a[i], static_cast<u8*>(pv) + i * m->m_ucStride, sizeof(Vertex));
        GDRV_fn_vUnlockBuffer(m->m_pstVertexBuffer);
        return a;
    }
    static std::vector<u16> Indices(GDRV_st_Mesh* m)
    {
        std::vector<u16> a(m->m_astSubMeshes[0].m_uwPrimitiveCount + 2u);
        void* pv = nullptr;
        EXPECT_TRUE(GDRV_fn_bLockBuffer(m->m_pstIndexBuffer, &pv, 0, 0, GDRV_C_ulLockReadOnly));
        if (pv)
            std::memcpy(a.data(), pv, a.size() * 2);
        GDRV_fn_vUnlockBuffer(m->m_pstIndexBuffer);
        return a;
    }
    // The strip's non-degenerate triangles: their projected areas sum to the
    // tile's, and all face one way (the strip turns every other triangle).
    static void ExpectCoversTheTile(GDRV_st_Mesh* m, f32 T)
    {
        const std::vector<Vertex> v = Vertices(m);
        const std::vector<u16> ix = Indices(m);
        f32 fArea = 0.0f;
        u32 ulWrong = 0, ulTriangles = 0;
        for (size_t k = 0; k + 2 < ix.size(); ++k) {
            ASSERT_LT(ix[k + 2], v.size());
            const Vertex &a = v[ix[k]], &b = v[ix[k + 1]], &c = v[ix[k + 2]];
            f32 fCross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            if (k % 2)
                fCross = -fCross;
            if (std::fabs(fCross) < 1e-6f)
                continue;
            ++ulTriangles;
            ulWrong += fCross < 0.0f;
            fArea += std::fabs(fCross) / 2.0f;
        }
        EXPECT_GT(ulTriangles, 0u);
        EXPECT_EQ(ulWrong, 0u);
        EXPECT_FLOAT_EQ(fArea, T * T);
    }
};

// With S = 16: level L has a (16 / 2^L - 1)^2 interior and a ring of
// 4 x 16 / 2^L border vertices, in a strip of the level's index count; the
// first border vertex is the top-left corner.
TEST_F(ENV_TerrainMesh, EachLevelHasItsGridAndIndexCount)
{
    ENV_st_TerrainSector* pst = Prepared(Sector(8));
    ASSERT_NE(pst, nullptr);
    struct Level {
        u32 m_ulInterior, m_ulBorder, m_ulIndices;
    };
    const Level aLevels[4] = {{225, 64, 652}, {49, 32, 188}, {9, 16, 52}, {1, 8, 8}};
    for (u32 L = 0; L < 4; ++L) {
        SCOPED_TRACE(L);
        ENV_fn_pstTile(pst, 0, 0)->m_ucLevel = static_cast<u8>(L);
        ASSERT_TRUE(ENV_fn_bBuildTileMesh(pst, 0, 0, false));
        GDRV_st_Mesh* m = MeshOf(pst, 0, 0);
        EXPECT_EQ(m->m_uwVertexCount, aLevels[L].m_ulInterior + aLevels[L].m_ulBorder);
        EXPECT_EQ(m->m_uwVertexCount, ENV_fn_ulTileVertexCount(16, L));
        EXPECT_EQ(m->m_astSubMeshes[0].m_uwPrimitiveCount + 2u, aLevels[L].m_ulIndices);
        EXPECT_EQ(m->m_astSubMeshes[0].m_ucPrimitiveType, GDRV_C_ucTriangleStrip);
        EXPECT_EQ(m->m_ucVertexFormat, GDRV_C_ucFormatTerrain);
        EXPECT_EQ(m->m_ucStride, 32);
        const std::vector<Vertex> v = Vertices(m);
        const Vertex& corner = v[aLevels[L].m_ulInterior];
        EXPECT_EQ(corner.x, 0.0f);
        EXPECT_EQ(corner.y, 16.0f);
        EXPECT_EQ(corner.w, 1.0f);
        ExpectCoversTheTile(m, 16.0f);
        // The tile's material on the element, its change bits cleared.
        EXPECT_EQ(ENV_fn_pstTile(pst, 0, 0)->m_pstElement->m_ppstMaterials[0],
                  ENV_fn_pstTile(pst, 0, 0)->m_pstMaterial);
        EXPECT_EQ(ENV_fn_pstTile(pst, 0, 0)->m_ulFlags & ENV_C_ulTileRebuildBits, 0u);
    }
}

// Every combination of coarser neighbours at levels 0 to 2: the strip still
// covers the tile once, within the level's index count; a stitched side
// takes every second border vertex, each on the coarser neighbour's grid.
TEST_F(ENV_TerrainMesh, StitchedSidesLieOnTheCoarserNeighboursEdge)
{
    ENV_st_TerrainSector* pst = Prepared(Sector(8));
    ASSERT_NE(pst, nullptr);
    ENV_st_TerrainTile* t = ENV_fn_pstTile(pst, 1, 2);
    for (u32 L = 0; L < 3; ++L)
        for (u32 ulMask = 0; ulMask < 16; ++ulMask) {
            SCOPED_TRACE("level " + std::to_string(L) + ", sides " + std::to_string(ulMask));
            t->m_ucLevel = static_cast<u8>(L);
            for (u32 k = 0; k < 4; ++k)
                t->m_aucNeighbourLevels[k] = (ulMask >> k) & 1 ? static_cast<u8>(L + 1) : ENV_C_ucNoNeighbour;
            ASSERT_TRUE(ENV_fn_bBuildTileMesh(pst, 1, 2, true));
            GDRV_st_Mesh* m = MeshOf(pst, 1, 2);
            ExpectCoversTheTile(m, 16.0f);
            const u32 f = 1u << L, ulStitched = static_cast<u32>(__builtin_popcount(ulMask));
            EXPECT_EQ(m->m_uwVertexCount, ENV_fn_ulTileVertexCount(16, L) - ulStitched * (8 / f));
            // The next-row side (top, y = 16) when stitched: 16 / 2f vertices
            // from its corner, at step 2f.
            if (ulMask & 1) {
                const std::vector<Vertex> v = Vertices(m);
                const u32 g = 16 / f - 1;
                u32 ulOnTop = 0;
                for (const Vertex& x : v)
                    if (x.y == 16.0f) {
                        ++ulOnTop;
                        EXPECT_EQ(std::fmod(x.x, 2.0f * f), 0.0f) << x.x;
                    }
                // The run and the right run's first vertex (the corner).
                EXPECT_EQ(ulOnTop, 8 / f + 1);
                EXPECT_EQ(v[g * g + 1].x, 2.0f * f);
            }
        }
    // Level 0 next to a level-1 tile: 8 vertices at step 2 on that side.
    t->m_ucLevel = 0;
    std::memset(t->m_aucNeighbourLevels, ENV_C_ucNoNeighbour, 4);
    t->m_aucNeighbourLevels[ENV_eTileSide_NextRow] = 1;
    ASSERT_TRUE(ENV_fn_bBuildTileMesh(pst, 1, 2, true));
    EXPECT_EQ(MeshOf(pst, 1, 2)->m_uwVertexCount, 225u + 8 + 16 * 3);
}

// The channel of a vertex is the tile's channel for its sample's texture id
// (bits 1 to 4 of the sample byte); heights are raw x scale, positions in
// the tile's frame.
TEST_F(ENV_TerrainMesh, VerticesCarryTheirSamplesHeightAndChannel)
{
    TerrainSector s = Sector(8);
    for (TerrainTile& t : s.tileRecords)
        t.channels = {5, 9, 2, 12};
    const u8 aucIds[4] = {5, 9, 2, 12};
    const u32 aulMasks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x)
            s.sampleMap[x + y * 64] = static_cast<u8>(aucIds[(x + y) % 4] << 1);
    s.sampleMap[32 + 16 * 64] = 7 << 1;  // an id no channel takes
    s.heights[40 + 18 * 64] = 512;
    ENV_st_TerrainSector* pst = Prepared(s);
    ASSERT_NE(pst, nullptr);
    ENV_st_TerrainTile* t = ENV_fn_pstTile(pst, 2, 1);
    t->m_ulFlags = ENV_C_ulTileChanged;
    t->m_ucLevel = 0;
    EXPECT_GE(ENV_fn_lBuildTerrainTiles(pst), 1);
    EXPECT_EQ(t->m_aucChannelMap[9], 1);
    EXPECT_EQ(t->m_aucChannelMap[7], ENV_C_ucNoChannel);
    const std::vector<Vertex> v = Vertices(MeshOf(pst, 2, 1));
    u32 ulChecked = 0;
    for (const Vertex& x : v) {
        const u32 sx = 32 + static_cast<u32>(x.x), sy = 16 + static_cast<u32>(x.y);
        const u32 ulExpected = sx == 32 && sy == 16 ? 0u : aulMasks[(sx + sy) % 4];
        EXPECT_EQ(x.ulMask, ulExpected) << sx << ", " << sy;
        EXPECT_FLOAT_EQ(x.z, ENV_fn_uwSampleHeight(pst, s32(sx), s32(sy)) * pst->m_fHeightScale);
        ++ulChecked;
    }
    EXPECT_EQ(ulChecked, 289u);
    // Tiles without the change bit were left alone.
    EXPECT_EQ(MeshOf(pst, 0, 0), nullptr);
}

// Each vertex carries the surface's normal at its sample, from the sector's
// heights around it: up on flat ground, leaning away from the rise of a
// slope, and the same at a border sample whichever of the two tiles sharing
// it, at whatever level, holds it. The sector rises by 1/2 unit a sample
// along x over columns 20 to 28 (a height unit of 4 makes a raw 32 1/2
// unit): normal (-1, 0, 2) / root 5 there.
TEST_F(ENV_TerrainMesh, VerticesCarryTheNormalOfTheGroundAtTheirSample)
{
    TerrainSector s = Sector(8);
    s.heightUnit = 4.0f;
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x)
            s.heights[x + y * 64] = static_cast<u16>(32 * (std::clamp(x, 20u, 28u) - 20));
    ENV_st_TerrainSector* pst = Prepared(s);
    ASSERT_NE(pst, nullptr);
    for (u32 j = 0; j < 2; ++j) {
        ENV_st_TerrainTile* t = ENV_fn_pstTile(pst, j, 0);
        t->m_ulFlags = ENV_C_ulTileChanged;
        t->m_ucLevel = static_cast<u8>(j);
    }
    ASSERT_EQ(ENV_fn_lBuildTerrainTiles(pst), 2);
    const f32 fRoot5 = std::sqrt(5.0f);
    std::map<std::pair<u32, u32>, std::array<f32, 3>> mShared;
    u32 ulSlope = 0, ulFlat = 0, ulShared = 0;
    for (u32 j = 0; j < 2; ++j)
        for (const Vertex& v : Vertices(MeshOf(pst, j, 0))) {
            const u32 sx = 16 * j + static_cast<u32>(v.x), sy = static_cast<u32>(v.y);
            SCOPED_TRACE(testing::Message() << "sample " << sx << ", " << sy);
            if (sx > 20 && sx < 28) {
                EXPECT_NEAR(v.afNormal[0], -1.0f / fRoot5, 1e-5f);
                EXPECT_NEAR(v.afNormal[2], 2.0f / fRoot5, 1e-5f);
                ++ulSlope;
            } else if (sx < 20 || sx > 28) {
                EXPECT_FLOAT_EQ(v.afNormal[0], 0.0f);
                EXPECT_FLOAT_EQ(v.afNormal[2], 1.0f);
                ++ulFlat;
            }
            EXPECT_FLOAT_EQ(v.afNormal[1], 0.0f);
            if (sx == 16) {
                const auto [it, bNew] = mShared.insert({{sx, sy}, {v.afNormal[0], v.afNormal[1], v.afNormal[2]}});
                if (!bNew) {
                    EXPECT_EQ(it->second, (std::array<f32, 3>{v.afNormal[0], v.afNormal[1], v.afNormal[2]}));
                    ++ulShared;
                }
            }
        }
    EXPECT_GT(ulSlope, 0u);
    EXPECT_GT(ulFlat, 0u);
    // Tile (1, 0) at level 1 meets tile (0, 0) on every second sample.
    EXPECT_EQ(ulShared, 9u);
}

// Sectors of tiles under 16 samples (8 x 8 samples in 2 x 2 tiles among
// them): they load, and a tile asked for a level coarser than its size
// allows is meshed at its top level, stitched or not, covering it once.
TEST_F(ENV_TerrainMesh, SmallTilesAreMeshedUpToTheLevelTheirSizeGives)
{
    struct Case {
        u32 ulResolution, ulTiles;
        u32 ulTop;  // the coarsest level the tile can take
    };
    const Case kCases[] = {{8, 2, 1}, {16, 2, 2}, {4, 2, 0}, {32, 4, 2}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.ulResolution) + " samples in " + std::to_string(c.ulTiles) + " tiles");
        TearDown();
        SetUp();
        TerrainSector s = MakeTerrainSector(8, c.ulResolution, c.ulTiles, kTileMaterial);
        s.graphObjects = kGraphObjects;
        ENV_st_TerrainSector* pst = Prepared(s);
        ASSERT_NE(pst, nullptr);
        const u32 S = c.ulResolution / c.ulTiles;
        EXPECT_EQ(ENV_fn_ulTopTileLevel(S), c.ulTop);
        ENV_st_TerrainTile* t = ENV_fn_pstTile(pst, 1, 1);
        for (u32 L = 0; L < ENV_C_ulTerrainLevels; ++L)
            for (bool bStitched : {false, true}) {
                SCOPED_TRACE("level " + std::to_string(L) + (bStitched ? ", stitched" : ""));
                t->m_ucLevel = static_cast<u8>(L);
                for (u8& uc : t->m_aucNeighbourLevels)
                    uc = static_cast<u8>(ENV_C_ulTerrainLevels - 1);
                ASSERT_TRUE(ENV_fn_bBuildTileMesh(pst, 1, 1, bStitched));
                GDRV_st_Mesh* m = MeshOf(pst, 1, 1);
                ASSERT_NE(m, nullptr);
                ExpectCoversTheTile(m, static_cast<f32>(S));
                if (!bStitched || L >= c.ulTop) {
                    EXPECT_EQ(m->m_uwVertexCount, ENV_fn_ulTileVertexCount(S, std::min(L, c.ulTop)));
                }
            }
    }
}

}  // namespace
}  // namespace kova_test
