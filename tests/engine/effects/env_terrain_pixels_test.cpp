// A terrain's tiles in pixels, drawn by the renderer's scene pass with the
// Direct3D stand-in drawing through OpenGL (the effects.on_gl run):
// a tile's mesh at each level, and a small terrain sector seen from above
// (its patches, its hole, its material, tiles of different levels meeting,
// the sun on its slopes). The ordinary run has no pixels to read and skips
// them.
#include "engine/effects/env_terrain_sector.h"
#include "engine/graphicdxkit/render/scene_pixels_fixture.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace ren_object_test;

namespace {

// The scene fixture with terrain sectors of its own.
class REN_ScenePixels : public ScenePixelsTest {
protected:
    void TearDown() override
    {
        // The sectors' tiles hold their materials: given back before the
        // fixture releases its own references.
        for (ENV_st_TerrainSector* pst : m_apstSectors)
            ENV_fn_vReleaseTerrainSector(pst);
        if (!m_apstSectors.empty())
            ENV_fn_vFreeTerrainSectorList();
        ScenePixelsTest::TearDown();
    }

    // A terrain sector in memory (released with the fixture): R x R samples
    // of 1/8 unit in n x n tiles, the heights fnHeight(x, y) gives (at the
    // default scale, 1/256 unit), each tile with no hole and no material,
    // the sector prepared as its load prepares it (nodes, tile statistics).
    template <class Heights>
    ENV_st_TerrainSector* TerrainSector(u32 R, u32 n, Heights fnHeight)
    {
        auto* pst = ENG_fn_pNewZeroed16<ENV_st_TerrainSector>();
        EXPECT_NE(pst, nullptr);
        if (!pst)
            return nullptr;
        ENV_fn_vSetTerrainSectorDefaults(pst);
        m_apstSectors.push_back(pst);
        pst->m_uwRefCount = 1;
        pst->m_ulResolution = R;
        while ((1u << pst->m_ulResolutionShift) < R)
            ++pst->m_ulResolutionShift;
        pst->m_ulTileCount = n;
        pst->m_fCellSize = 0.125f;
        pst->m_puwHeights = ENG_fn_pNewZeroed16<u16>(R * R);
        pst->m_pucSampleMap = ENG_fn_pNewZeroed16<u8>(R * R);
        for (u32 y = 0; y < R; ++y)
            for (u32 x = 0; x < R; ++x)
                pst->m_puwHeights[x + y * R] = fnHeight(x, y);
        EXPECT_TRUE(ENG_fn_bArrayResize(&pst->m_stTiles, sizeof(ENV_st_TerrainTile), n * n));
        pst->m_stTiles.m_ulCount = n * n;
        for (u32 k = 0; k < n * n; ++k) {
            ENV_st_TerrainTile* t = ENV_fn_pstTile(pst, k % n, k / n);
            std::memset(t, 0, sizeof *t);
            t->m_ucLevel = ENV_C_ulTerrainLevels - 1;
            std::memset(t->m_aucNeighbourLevels, ENV_C_ucNoNeighbour, 4);
            std::memset(t->m_aucChannelMap, ENV_C_ucNoChannel, 16);
        }
        pst->m_stTileRect = {0, 0, n - 1, n - 1};
        ENV_fn_vBuildTileNodes(pst);
        ENV_fn_vComputeTileHeights(pst, &pst->m_stTileRect);
        ENV_fn_vComputeTileErrors(pst, &pst->m_stTileRect);
        ENV_fn_vComputeSectorHeightRange(pst);
        EXPECT_NE(ENV_fn_pstCreateDefaultTerrainMaterial(), nullptr);
        return pst;
    }
    // Tile (j, i)'s patch: a geometry element for its mesh and a visual in
    // the sector's frame at the tile's corner, visible to the scene pass.
    GAO_st_Visual* TileVisual(ENV_st_TerrainSector* pst, u32 j, u32 i, const MTH_st_Matrix& mFrame)
    {
        GDRV_st_Geometry* pstGeometry = GDRV_fn_pstAllocGeometry(1, 1);
        EXPECT_NE(pstGeometry, nullptr);
        if (!pstGeometry)
            return nullptr;
        pstGeometry->m_uwRefCount = 1;
        m_apGeometries.push_back(pstGeometry);
        ENV_fn_pstTile(pst, j, i)->m_pstElement = &pstGeometry->m_astElements[0];
        GAO_st_Visual* v = Visual(pstGeometry);
        MTH_st_Matrix& m = *static_cast<MTH_st_Matrix*>(v->m_pPlacement);
        m = mFrame;
        const f32 T = pst->m_fCellSize * static_cast<f32>(ENV_fn_ulTileSamples(pst));
        for (u32 c = 0; c < 3; ++c)
            m.m[3][c] += T * (static_cast<f32>(j) * mFrame.m[0][c] + static_cast<f32>(i) * mFrame.m[1][c]);
        return Visible(v);
    }

    std::vector<ENV_st_TerrainSector*> m_apstSectors;
};

// A terrain tile of 16 x 16 cells of 1/8 (2 x 2 units) built at each level,
// its tile frame turned to face the camera (its heights toward it) and
// placed at (0, 5, 0): the strip covers the tile's square, at every level,
// with the default terrain material and the default options.
TEST_F(REN_ScenePixels, ATerrainTilesStripCoversItsSquareAtEachLevel)
{
    ENV_st_TerrainSector* pst = TerrainSector(16, 1, [](u32, u32) { return u16(0); });
    ASSERT_NE(pst, nullptr);
    ENV_st_TerrainTile* t = ENV_fn_pstTile(pst, 0, 0);
    // Tile x along x, tile y up, heights toward the camera.
    MTH_st_Matrix m = {};
    m.m[0][0] = 1.0f;
    m.m[1][2] = 1.0f;
    m.m[2][1] = -1.0f;
    m.m[3][0] = -1.0f;
    m.m[3][1] = 5.0f;
    m.m[3][2] = -1.0f;
    m.m[3][3] = 1.0f;
    TileVisual(pst, 0, 0, m);
    ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = 0;
    for (u8 L = 0; L < 4; ++L) {
        SCOPED_TRACE(L);
        t->m_ucLevel = L;
        ASSERT_TRUE(ENV_fn_bBuildTileMesh(pst, 0, 0, false));
        ExpectCovered(Frame(REN_C_ulPassClearMask), 0.0f);
    }
}

// A sector of 2 x 2 tiles of 16 x 16 cells of 1/8 (4 x 4 units), seen from
// above at 45 degrees: its middle at (0, 5, 0), its x along x, its y rising
// away from the camera, its heights toward it. Tile (1, 1) is a hole; the
// others carry one material of one colour. The ground folds in ridges
// along y, 0.15 units high on every fourth column of samples, so that an edge
// across them through every second sample and one through every fourth
// differ by a ridge.
class REN_TerrainPixels : public REN_ScenePixels {
protected:
    static constexpr u32 kGround = 0x00C08040;
    static constexpr f32 kHalfRoot = 0.70710678f;

    void SetUp() override
    {
        REN_ScenePixels::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_pst = TerrainSector(32, 2, [](u32 x, u32) { return u16(x % 4 == 2 ? 38 : 0); });
        ASSERT_NE(m_pst, nullptr);
        ENV_fn_pstTile(m_pst, 1, 1)->m_ucHole = 1;
        MAT_st_Material* pstMaterial = Material(0);
        Colour(Texture(pstMaterial), kGround);
        m_mFrame = {};
        m_mFrame.m[0][0] = 1.0f;
        m_mFrame.m[1][1] = m_mFrame.m[1][2] = kHalfRoot;
        m_mFrame.m[2][1] = -kHalfRoot;
        m_mFrame.m[2][2] = kHalfRoot;
        m_mFrame.m[3][0] = -2.0f;
        m_mFrame.m[3][1] = 5.0f - 2.0f * kHalfRoot;
        m_mFrame.m[3][2] = -2.0f * kHalfRoot;
        m_mFrame.m[3][3] = 1.0f;
        for (u32 i = 0; i < 2; ++i)
            for (u32 j = 0; j < 2; ++j) {
                ENV_st_TerrainTile* t = ENV_fn_pstTile(m_pst, j, i);
                if (t->m_ucHole)
                    continue;
                t->m_pstMaterial = pstMaterial;
                ++pstMaterial->m_uwRefCount;
                m_apVisuals.push_back(TileVisual(m_pst, j, i, m_mFrame));
                t->m_ulFlags |= ENV_C_ulTileChanged;
            }
        ASSERT_EQ(ENV_fn_lBuildTerrainTiles(m_pst), 3);
        ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = 0;
    }

    // The pixel a point of the sector (x, y in units, h its height) lands on.
    void SectorPixel(f32 x, f32 y, f32 h, s32* plX, s32* plY) const
    {
        const MTH_st_Matrix& m = m_mFrame;
        f32 fX, fY;
        Project(m.m[3][0] + x * m.m[0][0] + y * m.m[1][0] + h * m.m[2][0],
                m.m[3][1] + x * m.m[0][1] + y * m.m[1][1] + h * m.m[2][1],
                m.m[3][2] + x * m.m[0][2] + y * m.m[1][2] + h * m.m[2][2], &fX, &fY);
        *plX = static_cast<s32>(fX);
        *plY = static_cast<s32>(fY);
    }
    // The pixels around points of the sector in the rectangle [x0, x1] x
    // [y0, y1] (every 1/32 unit, on the ground or at height 0) that show
    // the clear colour, within lReach pixels of each.
    u32 ClearAround(const std::vector<u32>& aul, f32 x0, f32 x1, f32 y0, f32 y1, s32 lReach, bool bOnGround) const
    {
        u32 ulClear = 0;
        std::vector<u8> abSeen(aul.size());
        for (f32 y = y0; y <= y1; y += 1.0f / 32)
            for (f32 x = x0; x <= x1; x += 1.0f / 32) {
                s32 lX, lY;
                SectorPixel(x, y, bOnGround ? ENV_fn_fSampleHeight(m_pst, x, y) : 0.0f, &lX, &lY);
                for (s32 dy = -lReach; dy <= lReach; ++dy)
                    for (s32 dx = -lReach; dx <= lReach; ++dx) {
                        const s32 px = lX + dx, py = lY + dy;
                        if (px < 0 || py < 0 || px >= s32(m_ulWidth) || py >= s32(m_ulHeight))
                            continue;
                        const std::size_t k = std::size_t(py) * m_ulWidth + px;
                        if (!abSeen[k] && aul[k] == kClear)
                            ++ulClear;
                        abSeen[k] = 1;
                    }
            }
        return ulClear;
    }
    // Each tile's level, then the level pass's neighbour step and rebuild
    // over the visible tiles in the order given, as a frame's pass makes them.
    void Levels(const std::vector<std::pair<u32, u8>>& aTiles)
    {
        ENV_st_TileNode* pstNodes = ENG_fn_pArrayData<ENV_st_TileNode>(&m_pst->m_stNodes);
        m_pst->m_stVisibleNodes.m_ulCount = 0;
        m_pst->m_ulMinVisibleLod = ENV_C_ulTerrainLevels - 1;
        for (const auto& [ulTile, ucLevel] : aTiles) {
            pstNodes[ulTile].m_ucLevel = ucLevel;
            m_pst->m_ulMinVisibleLod = std::min<u32>(m_pst->m_ulMinVisibleLod, ucLevel);
            ENG_fn_bArrayPushPointer(&m_pst->m_stVisibleNodes, &pstNodes[ulTile]);
        }
        ENV_fn_vStitchTileLods(m_pst);
        ENV_fn_lRebuildTerrainTiles(m_pst);
    }

    ENV_st_TerrainSector* m_pst = nullptr;
    MTH_st_Matrix m_mFrame{};
    std::vector<GAO_st_Visual*> m_apVisuals;
};

// Built as the patches are (level 3, sides unstitched, every eighth sample:
// flat): each patch covers its square in the material's colour, and the
// hole shows the clear colour.
TEST_F(REN_TerrainPixels, ItsPatchesCoverTheirSquaresInTheMaterialsColourAndTheHoleShowsTheClearColour)
{
    const std::vector<u32> aul = Frame(REN_C_ulPassClearMask);
    // The three patches, short of their outer edges by 1/8 unit.
    EXPECT_EQ(ClearAround(aul, 0.125f, 3.875f, 0.125f, 1.875f, 1, false), 0u);
    EXPECT_EQ(ClearAround(aul, 0.125f, 1.875f, 2.0f, 3.875f, 1, false), 0u);
    // The material's colour in the middle of each patch.
    for (const auto& [x, y] : {std::pair{1.0f, 1.0f}, {3.0f, 1.0f}, {1.0f, 3.0f}}) {
        s32 lX, lY;
        SectorPixel(x, y, 0.0f, &lX, &lY);
        ExpectColour(At(aul, lX, lY), kGround);
    }
    // The hole, short of its edges by 1/4 unit.
    u32 ulDrawn = 0, ulInside = 0;
    for (f32 y = 2.25f; y <= 3.75f; y += 1.0f / 32)
        for (f32 x = 2.25f; x <= 3.75f; x += 1.0f / 32) {
            s32 lX, lY;
            SectorPixel(x, y, 0.0f, &lX, &lY);
            ++ulInside;
            ulDrawn += At(aul, lX, lY) != kClear;
        }
    EXPECT_GT(ulInside, 1000u);
    EXPECT_EQ(ulDrawn, 0u);
}

// Tiles at levels 2, 1 and 1, passed in the order (0, 0), (1, 0), (0, 1):
// (1, 0) settles (0, 0) before (0, 1) looks at it. The seam between (0, 0)
// and (0, 1) runs across the ridges; the level-1 tile's side must take every
// fourth sample as its coarser neighbour does, or the ridges between open
// a crack there. Then other levels over them, each pass after the last:
// no pixel along either seam shows the clear colour. (Near the sector's
// front edge a ridge's top lies in front of it: the seam along the ridges
// is looked at from 1/2 unit in.)
TEST_F(REN_TerrainPixels, TilesAtDifferentLevelsMeetWithoutACrack)
{
    const std::vector<std::vector<std::pair<u32, u8>>> aPasses = {
        {{0, 2}, {1, 1}, {2, 1}},
        {{0, 1}, {1, 1}, {2, 1}},
        {{0, 0}, {1, 1}, {2, 1}},
        {{2, 1}, {1, 2}, {0, 1}},
        {{0, 3}, {1, 2}, {2, 2}},
    };
    for (const auto& aPass : aPasses) {
        SCOPED_TRACE(testing::Message() << "levels " << int(aPass[0].second) << " " << int(aPass[1].second) << " "
                                        << int(aPass[2].second));
        Levels(aPass);
        const std::vector<u32> aul = Frame(REN_C_ulPassClearMask);
        // The seam across the ridges (y = 2) and the one along them (x = 2),
        // short of the sector's edge and of the hole's corner.
        EXPECT_EQ(ClearAround(aul, 0.125f, 1.75f, 1.875f, 2.125f, 2, true), 0u);
        EXPECT_EQ(ClearAround(aul, 1.875f, 2.125f, 0.5f, 1.75f, 2, true), 0u);
    }
}

// The sun shines across the ridges toward +x and down at 45 degrees in the
// sector's frame, on every tile at level 0: the flank of each ridge facing
// it (rising with x) is brighter than the flank facing away, and neither is
// the flat ground's colour, which the sun meets at 45 degrees.
TEST_F(REN_TerrainPixels, TheSunLightsTheSlopesFacingItMoreThanThoseFacingAway)
{
    SHD_g_bCompileShadersIfMissing = 1;
    Levels({{0, 0}, {1, 0}, {2, 0}});
    // The sun's placement: its second row the way it shines, (1, 0, -1) / root 2 in the sector.
    MTH_st_Matrix mSun;
    MTH_fn_vSetIdentity(&mSun);
    for (u32 c = 0; c < 3; ++c) {
        mSun.m[1][c] = kHalfRoot * (m_mFrame.m[0][c] - m_mFrame.m[2][c]);
        mSun.m[2][c] = kHalfRoot * (m_mFrame.m[0][c] + m_mFrame.m[2][c]);
        mSun.m[0][c] = -m_mFrame.m[1][c];
    }
    LGT_st_Light stSun{};
    stSun.m_ucKind = LGT_C_ucKindDirectional;
    stSun.m_ucGroup = 1;
    stSun.m_uwFlags = LGT_C_uwEnabled;
    stSun.m_uwFrameRow = 0;
    stSun.m_pPlacement = &mSun;
    for (f32& f : stSun.m_afShaderColour)
        f = 1.0f;
    for (GAO_st_Visual* v : m_apVisuals) {
        GAO_fn_vSetVisualFlags(v, v->m_ulFlags | GAO_C_ulVisualLitByDynamicLights);
        v->m_uwLightMask = 0xFFFF;
        GAO_fn_vAddLightToVisual(v, &stSun, nullptr);
        ASSERT_EQ(v->m_ucLightCount, 1u);
    }
    const std::vector<u32> aul = Frame(REN_C_ulPassClearMask);
    for (GAO_st_Visual* v : m_apVisuals)
        GAO_fn_bRemoveLightFromVisual(v, &stSun);
    const auto Brightness = [&](f32 x, f32 y) {
        s32 lX, lY;
        SectorPixel(x, y, ENV_fn_fSampleHeight(m_pst, x, y), &lX, &lY);
        const u32 ul = At(aul, lX, lY);
        return static_cast<s32>(((ul >> 16) & 0xFF) + ((ul >> 8) & 0xFF) + (ul & 0xFF));
    };
    // Along each ridge, half way up both flanks (samples 1.5 and 2.5 of a
    // group of four), on the three tiles.
    u32 ulChecked = 0;
    for (const auto& [x0, y0] : {std::pair{0.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 2.0f}})
        for (f32 x = x0; x < x0 + 2.0f; x += 0.5f)
            for (f32 y = y0 + 0.5f; y < y0 + 2.0f; y += 0.5f) {
                SCOPED_TRACE(testing::Message() << "x " << x << ", y " << y);
                const s32 lFacing = Brightness(x + 1.5f / 8, y), lAway = Brightness(x + 2.5f / 8, y);
                EXPECT_GT(lFacing, lAway + 60);
                ++ulChecked;
            }
    EXPECT_EQ(ulChecked, 36u);
}

}  // namespace
