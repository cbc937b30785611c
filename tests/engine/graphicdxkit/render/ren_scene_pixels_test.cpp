// The scene pass in pixels, with the Direct3D stand-in drawing through OpenGL
// (the engine_render.on_gl run): quads of both vertex kinds, textured with
// four coloured quadrants, drawn by the real scene pass with the default
// options (no run-time shader compilation: the fallback shaders draw), with
// and without the depth pre-pass; and a material drawing with a graph of its
// own, compiled at run time, unlit and lit by a point light; a terrain
// tile's mesh, and a small terrain sector seen from above (its patches, its
// hole, its material, tiles of different levels meeting, the sun on its
// slopes); a movie playing into a material's texture. The ordinary run has
// no pixels to read and skips them.
#include "engine/effects/env_terrain_sector.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/render/shw_shadow_maps.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/graphicdxkit/vid_fixture.h"
#include "engine/world/gao_object.h"
#include "render_object_fixtures.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

using namespace ren_object_test;

namespace {

constexpr u32 kClear = 0x00102030;
// The quadrants' colours: top left, top right, bottom left, bottom right
// of the texture.
constexpr u32 kQuadrants[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00};
// Constant colours of a built graph: red, green, blue, alpha, intensity.
constexpr f32 kBlack[5] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
constexpr f32 kWhite[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

class REN_ScenePixels : public REN_ObjectDrawTest {
protected:
    void SetUp() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            GTEST_SKIP() << "pixels are drawn only through OpenGL";
        REN_ObjectDrawTest::SetUp();
        // The default options: nothing compiles at run time.
        SHD_g_bCompileShadersIfMissing = 0;
        D3D9_fn_vLogDraws(Device(), false);
        m_lSavedBlur = ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality];
        // The depth passes draw through the renderer's default material.
        REN_fn_vCreateDefaultMaterials();
    }
    void TearDown() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            return;
        m_p->m_VisibleVisuals.m_ulCount = 0;
        for (ENG_st_Array& a : m_p->m_aRenderLists)
            a.m_ulCount = 0;
        // The skinned quads' stand-in skeleton is no resource to release.
        for (GDRV_st_Geometry* pst : m_apGeometries)
            pst->m_pstSkeleton = nullptr;
        ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = m_lSavedBlur;
        // The sectors' tiles hold their materials: given back before the
        // fixture releases its own references.
        for (ENV_st_TerrainSector* pst : m_apstSectors)
            ENV_fn_vReleaseTerrainSector(pst);
        if (!m_apstSectors.empty())
            ENV_fn_vFreeTerrainSectorList();
        REN_fn_vReleaseDefaultMaterials();
        REN_ObjectDrawTest::TearDown();
    }

    // A 4 x 4 texture of four 2 x 2 quadrants in the colours above.
    TEX_st_Texture* Quadrants(MAT_st_Material* pstMaterial)
    {
        TEX_st_Texture* pst = Texture(pstMaterial, 0, 0);
        if (!pst)
            return nullptr;
        auto* pTexture = static_cast<IDirect3DTexture9*>(pst->m_pTexture);
        D3DLOCKED_RECT st = {};
        EXPECT_EQ(pTexture->LockRect(0, &st, nullptr, 0), D3D_OK);
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x) {
                const u32 ul = 0xFF000000u | kQuadrants[(y / 2) * 2 + x / 2];
                std::memcpy(static_cast<u8*>(st.pBits) + y * st.Pitch + x * 4, &ul, 4);
            }
        pTexture->UnlockRect(0);
        return pst;
    }

    // A 2 x 2 quad facing the camera (which looks along +Y from the origin,
    // Z up) with its centre at (x, 5, 0): the texture's top left at the
    // quad's top left. Float records (64 bytes) or compressed ones (32
    // bytes, positions in the box's frame, coordinates in 1/1024). A skinned
    // one is compressed, and each vertex leans wholly on the sub-mesh's first
    // palette entry.
    GDRV_st_Mesh* QuadMesh(f32 fCentreX, bool bCompressed, bool bSkinned = false)
    {
        GDRV_st_Mesh* pst = Mesh(1);
        if (!pst)
            return nullptr;
        pst->m_afBoxMin[0] = fCentreX - 1.0f;
        pst->m_afBoxMax[0] = fCentreX + 1.0f;
        if (bSkinned)
            pst->m_ulFlags |= GDRV_C_ulMeshSkinned;
        pst->m_afBoxMin[1] = pst->m_afBoxMax[1] = 5.0f;
        // x, z; the fixture's triangles (0 1 2, 2 1 3) face the camera.
        const f32 aafCorners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        auto* pBuffer = static_cast<IDirect3DVertexBuffer9*>(pst->m_pstVertexBuffer->m_pBuffer);
        if (bCompressed) {
            pst->m_ulFlags |= GDRV_C_ulMeshCompressed;
            GDRV_fn_pstSelectMeshVertexFormat(pst);
            EXPECT_EQ(pst->m_ucVertexFormat, bSkinned ? GDRV_C_ucFormatSkinnedDec3N : GDRV_C_ucFormatPackedDec3N);
            GDRV_fn_vReleaseBuffer(pst->m_pstVertexBuffer);
            pst->m_pstVertexBuffer = nullptr;
            GDRV_fn_vCreateVertexBuffer(4 * GDRV_C_ucPackedStride, &pst->m_pstVertexBuffer);
            pBuffer = static_cast<IDirect3DVertexBuffer9*>(pst->m_pstVertexBuffer->m_pBuffer);
        }
        void* pv = nullptr;
        EXPECT_EQ(pBuffer->Lock(0, 0, &pv, 0), D3D_OK);
        for (u32 v = 0; v < 4; ++v) {
            const f32 u = aafCorners[v][0] < 0 ? 0.0f : 1.0f, t = aafCorners[v][1] > 0 ? 0.0f : 1.0f;
            if (bCompressed) {
                // Half extent 1 around the box centre: x * w / 32767^2 units.
                u8* p = static_cast<u8*>(pv) + v * GDRV_C_ucPackedStride;
                std::memset(p, 0, GDRV_C_ucPackedStride);
                const s16 aw[6] = {static_cast<s16>(aafCorners[v][0] * 32767), 0,
                                   static_cast<s16>(aafCorners[v][1] * 32767), 32767,
                                   static_cast<s16>(u * 1024), static_cast<s16>(t * 1024)};
                std::memcpy(p, aw, sizeof aw);
                const u32 ulWhite = 0xFFFFFFFF;
                if (bSkinned) {
                    // The colour, then the weights (the first index's in the
                    // lowest byte) and the indices.
                    std::memcpy(p + 12, &ulWhite, 4);
                    const u8 aucWeights[4] = {255, 0, 0, 0}, aucIndices[4] = {0, 1, 0, 0};
                    std::memcpy(p + 16, aucWeights, 4);
                    std::memcpy(p + 20, aucIndices, 4);
                } else {
                    std::memcpy(p + 20, &ulWhite, 4);
                }
            } else {
                u8* p = static_cast<u8*>(pv) + v * kQuadStride;
                const f32 af[5] = {fCentreX + aafCorners[v][0], 5.0f, aafCorners[v][1], u, t};
                std::memcpy(p, af, sizeof af);
                // The normal faces the camera.
                const f32 afNormal[3] = {0.0f, -1.0f, 0.0f};
                std::memcpy(p + 40, afNormal, sizeof afNormal);
            }
        }
        pBuffer->Unlock();
        return pst;
    }

    // A visual of one quad in its own object, visible to the scene pass. A
    // skinned quad is placed at (x, 5, 0) by its pose: its vertices lie
    // around (0, 5, 0) and its sub-mesh's palette names bone 1, which moves
    // them x along X; bone 0, named second and weighted nothing, would throw
    // them out of view.
    GAO_st_Visual* QuadVisual(f32 fCentreX, bool bCompressed, MAT_st_Material* pstMaterial, bool bSkinned = false)
    {
        GDRV_st_Geometry* pstGeometry = GDRV_fn_pstAllocGeometry(1, 1);
        EXPECT_NE(pstGeometry, nullptr);
        pstGeometry->m_uwRefCount = 1;
        m_apGeometries.push_back(pstGeometry);
        GDRV_st_GeometryElement& st = pstGeometry->m_astElements[0];
        GDRV_st_Mesh* pstMesh = QuadMesh(bSkinned ? 0.0f : fCentreX, bCompressed || bSkinned, bSkinned);
        ++pstMesh->m_uwRefCount;
        if (bSkinned) {
            // Only the skeleton's presence is read on the way to the draw.
            pstGeometry->m_pstSkeleton = reinterpret_cast<GDRV_st_Skeleton*>(&m_aoObjects);
            auto* pstBones = static_cast<GDRV_st_BonePalette*>(ENG_fn_pAlignedAlloc16(2u + 2u));
            pstBones->m_ucRefCount = 1;
            pstBones->m_ucLength = 2;
            pstBones->m_aucBones[0] = 1;
            pstBones->m_aucBones[1] = 0;
            pstMesh->m_astSubMeshes[0].m_pstPalette = pstBones;
        }
        st.m_pstMesh = pstMesh;
        GDRV_fn_vSetElementMaterial(&st, pstMaterial, 0);
        GAO_st_Visual* v = Visual(pstGeometry);
        if (bSkinned) {
            GAO_fn_vSetBoneMatrixCount(v, 2);
            EXPECT_NE(v->m_pstPalette->m_pstBoneMatrices, nullptr);
            // Each bone's three rows, transposed: the translation in the
            // last column.
            v->m_pstPalette->m_pstBoneMatrices[0].m[0][3] = 500.0f;
            v->m_pstPalette->m_pstBoneMatrices[1].m[0][3] = fCentreX;
        }
        GAO_st_GameObject* o = &m_aoObjects.emplace_back();
        std::memset(static_cast<void*>(o), 0, sizeof *o);
        o->m_pstVisual = v;
        v->m_pOcclusionObject = o;
        ENG_fn_bArrayPushPointer(&m_p->m_VisibleVisuals, v);
        return v;
    }

    // One frame of the scene pass through the viewport's camera.
    std::vector<u32> Frame(u32 ulPassFlags)
    {
        REN_fn_vApplyViewport(m_pViewport, m_pViewport->m_pstCamera);
        REN_fn_vSetViewTransforms(nullptr, m_p);
        REN_fn_vDrawScene(ulPassFlags, kClear);
        return ReadPixels();
    }

    // The quad centred at (x, 5, 0) covers the rectangle its corners project
    // to (give or take a pixel), with each quadrant's colour at the point its
    // centre projects to.
    void ExpectQuad(const std::vector<u32>& aul, f32 fCentreX)
    {
        ExpectCovered(aul, fCentreX);
        const f32 aafCentres[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
        for (u32 q = 0; q < 4; ++q) {
            f32 x, y;
            Project(fCentreX + aafCentres[q][0], 5.0f, aafCentres[q][1], &x, &y);
            EXPECT_EQ(At(aul, static_cast<s32>(x), static_cast<s32>(y)), kQuadrants[q])
                << "quadrant " << q << " of the quad at x " << fCentreX;
        }
    }
    // Only the 2 x 2 square centred at (x, 5, 0) facing the camera is drawn
    // in its neighbourhood.
    void ExpectCovered(const std::vector<u32>& aul, f32 fCentreX)
    {
        ExpectSquare(aul, fCentreX, kClear, [](u32 ul) { return ul != kClear; });
    }

    // A texture of one colour.
    static void Colour(TEX_st_Texture* pst, u32 ulColour)
    {
        ASSERT_NE(pst, nullptr);
        auto* pTexture = static_cast<IDirect3DTexture9*>(pst->m_pTexture);
        D3DLOCKED_RECT st = {};
        ASSERT_EQ(pTexture->LockRect(0, &st, nullptr, 0), D3D_OK);
        const u32 ul = 0xFF000000u | ulColour;
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x)
                std::memcpy(static_cast<u8*>(st.pBits) + y * st.Pitch + x * 4, &ul, 4);
        pTexture->UnlockRect(0);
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
        GAO_st_GameObject* o = &m_aoObjects.emplace_back();
        std::memset(static_cast<void*>(o), 0, sizeof *o);
        o->m_pstVisual = v;
        v->m_pOcclusionObject = o;
        ENG_fn_bArrayPushPointer(&m_p->m_VisibleVisuals, v);
        return v;
    }

    std::deque<GAO_st_GameObject> m_aoObjects;
    std::vector<ENV_st_TerrainSector*> m_apstSectors;
    s32 m_lSavedBlur = 0;
};

// Beside a rigid float quad, a compressed one, rigid or skinned.
TEST_F(REN_ScenePixels, FloatAndCompressedQuadsCoverTheirBoxesWithTheirTextures)
{
    struct Case {
        const char* m_szName;
        u32 m_ulPassFlags;
    };
    for (const bool bSkinned : {false, true}) {
        SCOPED_TRACE(bSkinned ? "skinned compressed quad" : "rigid compressed quad");
        m_p->m_VisibleVisuals.m_ulCount = 0;
        MAT_st_Material* pstMaterial = Material(0);
        Graph(pstMaterial);
        Quadrants(pstMaterial);
        QuadVisual(-1.5f, false, pstMaterial);
        QuadVisual(1.5f, true, pstMaterial, bSkinned);
    // Without and with the depth pre-pass.
        for (const Case& c : {Case{"colour pass", REN_C_ulPassClearMask},
                              Case{"depth pre-pass", REN_C_ulPassClearMask | REN_C_ulPassDepth}}) {
            SCOPED_TRACE(c.m_szName);
            // The pre-pass runs at shadow blur quality 2 and above.
            ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = (c.m_ulPassFlags & REN_C_ulPassDepth) ? 2 : 0;
            const std::vector<u32> aul = Frame(c.m_ulPassFlags);
            ExpectQuad(aul, -1.5f);
            ExpectQuad(aul, 1.5f);
        }
    }
}

// A render material naming a graph material of its own draws that graph's
// colour: a constant colour as the emissive, lighting black. No cached
// shader exists for a graph built here, so the pass is generated and
// compiled at run time, and the scene pass draws through it.
TEST_F(REN_ScenePixels, AMaterialNamingAConstantColourGraphDrawsTheGraphsColour)
{
    SHD_g_bCompileShadersIfMissing = 1;
    // Red, green, blue and alpha, then the intensity that scales all four.
    const f32 afColour[5] = {0.5f, 0.25f, 1.0f, 1.0f, 0.75f};
    MAT_st_Material* pstMaterial = ConstantGraphMaterial(afColour, kBlack);
    ASSERT_NE(pstMaterial, nullptr);
    SHD_st_SubGraph* pstSub = &pstMaterial->m_pstGraph->m_astSubGraphs[0];
    Quadrants(pstMaterial);
    QuadVisual(0.0f, false, pstMaterial);
    ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = 0;
    const std::vector<u32> aul = Frame(REN_C_ulPassClearMask);

    // 0.5, 0.25 and 1 times 0.75: 0.375, 0.1875, 0.75 of 255, rounded.
    constexpr u32 kExpected = (96u << 16) | (48u << 8) | 191u;
    ExpectColour(AtPoint(aul, 0.0f, 0.0f), kExpected);
    EXPECT_FALSE(pstSub->m_bCompileFailed);
}

// A point light lights what it reaches: two quads whose graph is a white
// diffuse and nothing else, a point light 1.5 in front of the left one whose
// range ends at 2.5, short of every point of the right one. Without the light
// both quads draw black; with it the left one is lit, brightest where the
// light is nearest, and the right one stays black.
TEST_F(REN_ScenePixels, APointLightLightsTheQuadItReachesAndNotTheOneBeyond)
{
    SHD_g_bCompileShadersIfMissing = 1;
    MAT_st_Material* pstMaterial = ConstantGraphMaterial(kBlack, kWhite);
    ASSERT_NE(pstMaterial, nullptr);
    Quadrants(pstMaterial);
    GAO_st_Visual* apVisuals[2] = {QuadVisual(-1.5f, false, pstMaterial), QuadVisual(1.5f, false, pstMaterial)};
    for (GAO_st_Visual* v : apVisuals) {
        GAO_fn_vSetVisualFlags(v, v->m_ulFlags | GAO_C_ulVisualLitByDynamicLights);
        v->m_uwLightMask = 0xFFFF;
    }

    MTH_st_Matrix mPlacement;
    MTH_fn_vSetIdentity(&mPlacement);
    mPlacement.m[3][0] = -1.5f;
    mPlacement.m[3][1] = 3.5f;
    LGT_st_Light stLight{};
    stLight.m_ucKind = LGT_C_ucKindPoint;
    stLight.m_ucGroup = 1;
    // Lit per pixel, so that the fall-off shows across the quad.
    stLight.m_uwFlags = LGT_C_uwEnabled | LGT_C_uwPerPixel;
    // Registered for the frame: the draw's choice passes over a light without a row.
    stLight.m_uwFrameRow = 0;
    stLight.m_pPlacement = &mPlacement;
    stLight.m_fRangeStart = 0.0f;
    stLight.m_fRangeEnd = 2.5f;
    // The frame's fall-off 1 - d² / 2.5²: full at the light, none from 2.5 on.
    stLight.m_afAttenuation[0] = -1.0f / (2.5f * 2.5f);
    stLight.m_afAttenuation[1] = 1.0f;
    for (f32& f : stLight.m_afShaderColour)
        f = 1.0f;
    ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = 0;

    const std::vector<u32> aulDark = Frame(REN_C_ulPassClearMask);
    ExpectCovered(aulDark, -1.5f);
    ExpectCovered(aulDark, 1.5f);
    for (GAO_st_Visual* v : apVisuals) {
        GAO_fn_vAddLightToVisual(v, &stLight, nullptr);
        ASSERT_EQ(v->m_ucLightCount, 1u);
    }
    const std::vector<u32> aulLit = Frame(REN_C_ulPassClearMask);
    for (GAO_st_Visual* v : apVisuals)
        GAO_fn_bRemoveLightFromVisual(v, &stLight);

    for (f32 x : {-1.5f, 1.5f})
        for (f32 z : {-0.5f, 0.0f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << "x " << x << ", z " << z);
            EXPECT_EQ(AtPoint(aulDark, x, z), 0u) << "unlit";
            if (x > 0.0f) {
                EXPECT_EQ(AtPoint(aulLit, x, z), 0u) << "beyond the light";
            }
        }
    // The light's colour times the fall-off times the slant: at the centre
    // 1 - 1.5² / 2.5² = 0.64 head on (163 of 255); 0.8 above it
    // 1 - 2.89 / 6.25 = 0.5376 times 1.5 / 1.7 (121).
    ExpectColour(AtPoint(aulLit, -1.5f, 0.0f), 0xA3A3A3);
    ExpectColour(AtPoint(aulLit, -1.5f, 0.8f), 0x797979);
    EXPECT_FALSE(pstMaterial->m_pstGraph->m_astSubGraphs[0].m_bCompileFailed);
}

// The sun's direction in the shadow test: along +x and +y, level.
const MTH_st_Vector3 kSunDirection = {0.70710678f, 0.70710678f, 0.0f};

// The sun's cascades in the shadow test: all four alike, a parallel view
// along the sun, 8 x 8 units and 100 deep, over the scene's middle (0, 4, 0).
void SunCascades(const LGT_st_Light*, REN_st_Cascade* pstCascades, u32 ulCount, const REN_st_Camera*, f32, f32,
                 const GEO_st_Box*, LGT_st_CascadeRange* pRange)
{
    const MTH_st_Vector3& d = kSunDirection;
    for (u32 c = 0; c < ulCount; ++c) {
        MTH_st_Matrix& m = pstCascades[c].m_mPlacement;
        MTH_fn_vSetIdentity(&m);
        // Right, along the sun, up: right times along is up.
        const f32 afRows[3][3] = {{d.y, -d.x, 0.0f}, {d.x, d.y, d.z}, {0.0f, 0.0f, 1.0f}};
        for (u32 r = 0; r < 3; ++r)
            for (u32 i = 0; i < 3; ++i)
                m.m[r][i] = afRows[r][i];
        m.m[3][0] = -50.0f * d.x;
        m.m[3][1] = 4.0f - 50.0f * d.y;
        m.m[3][2] = 0.0f;
        MTH_fn_vOrthoProjection(&pstCascades[c].m_mProjection, 100.0f, 0.0f, 8.0f, 8.0f);
    }
    *pRange = {1.0e6f, 0.0f, 0.0f};
}

// The sun's shadow on a quad it lights: the 2 x 2 quad at (0, 5, 0) facing
// the camera, whose graph is a white diffuse and nothing else, receives the
// shadow of the sun, which shines along (1, 1, 0); a 0.5 x 0.5 quad parallel
// to it at y = 3, centred at x = -2 and out of the camera's sight, casts it.
// Its shadow is the square of half side 0.25 round the receiver's centre:
// dark there (the sun's shadow floor is 0), lit at the sun's slant (cos 45°,
// 180 of 255) everywhere else, also just outside the square. The receiver
// casts as well, drawn into the map a little farther from the sun than it
// lies, so that it does not shadow itself.
TEST_F(REN_ScenePixels, TheSunsShadowDarkensTheQuadExactlyBehindItsOccluder)
{
    SHD_g_bCompileShadersIfMissing = 1;
    ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = 1;
    const s32 lResolution = ENG_al_OptionValues[ENG_eOption_ShadowBufferResolution];
    ENG_al_OptionValues[ENG_eOption_ShadowBufferResolution] = 8;
    REN_fn_vCreateShadowTargets(m_p);
    ENG_al_OptionValues[ENG_eOption_ShadowBufferResolution] = lResolution;
    ASSERT_NE(m_p->m_pstShadowDepth, nullptr);
    const REN_st_HigherCalls stSavedCalls = REN_g_stHigherCalls;
    REN_st_HigherCalls stCalls = stSavedCalls;
    stCalls.m_pfnSetupSunCascades = &SunCascades;
    REN_fn_vSetHigherCalls(&stCalls);

    MAT_st_Material* pstMaterial = ConstantGraphMaterial(kBlack, kWhite);
    ASSERT_NE(pstMaterial, nullptr);
    Quadrants(pstMaterial);
    GAO_st_Visual* pReceiver = QuadVisual(0.0f, false, pstMaterial);
    GAO_fn_vSetVisualFlags(pReceiver, pReceiver->m_ulFlags | GAO_C_ulVisualLitByDynamicLights |
                                          GAO_C_ulVisualShadowReceiver);
    pReceiver->m_uwLightMask = 0xFFFF;
    pReceiver->m_ucSizeByte = 255;
    pReceiver->m_uwViewportMask = 0xFFFF;
    // The occluder: the fixture's quad at x = 0, a quarter of its size,
    // moved to (-2, 3, 0). It only casts: the camera's list leaves it out.
    GAO_st_Visual* pOccluder = QuadVisual(0.0f, false, pstMaterial);
    m_p->m_VisibleVisuals.m_ulCount = 1;
    MTH_st_Matrix& m = *static_cast<MTH_st_Matrix*>(pOccluder->m_pPlacement);
    for (u32 i = 0; i < 3; ++i)
        m.m[i][i] = 0.25f;
    m.m[3][0] = -2.0f;
    m.m[3][1] = 3.0f - 0.25f * 5.0f;
    pOccluder->m_uwViewportMask = 0xFFFF;
    pOccluder->m_ucSizeByte = 255;

    MTH_st_Matrix mSun;
    MTH_fn_vSetIdentity(&mSun);
    mSun.m[1][0] = kSunDirection.x;
    mSun.m[1][1] = kSunDirection.y;
    mSun.m[1][2] = kSunDirection.z;
    mSun.m[0][0] = kSunDirection.y;
    mSun.m[0][1] = -kSunDirection.x;
    LGT_st_Light stSun{};
    stSun.m_ucKind = LGT_C_ucKindDirectional;
    stSun.m_ucGroup = 1;
    stSun.m_uwFlags = LGT_C_uwEnabled | LGT_C_uwShadowSun;
    stSun.m_uwFrameRow = LGT_C_uwNoFrameRow;
    stSun.m_pPlacement = &mSun;
    for (f32& f : stSun.m_afShaderColour)
        f = 1.0f;
    ASSERT_TRUE(ENG_fn_bArrayPushPointer(&stSun.m_stVisuals, pOccluder));
    ASSERT_TRUE(ENG_fn_bArrayPushPointer(&stSun.m_stVisuals, pReceiver));
    ASSERT_TRUE(ENG_fn_bArrayPushPointer(&m_p->m_FlaggedLights, &stSun));

    const u32 ulCastersBefore = SHW_g_ulSunCastersDrawn;
    const std::vector<u32> aul = Frame(REN_C_ulPassClearMask | REN_C_ulPassShadows);
    m_p->m_FlaggedLights.m_ulCount = 0;
    m_p->m_pstShadowLight = nullptr;
    ENG_fn_vArrayFree(&stSun.m_stVisuals);
    REN_fn_vSetHigherCalls(&stSavedCalls);

    EXPECT_GT(SHW_g_ulSunCastersDrawn, ulCastersBefore);
    // A grid over the receiver, every 0.05: dark within 0.2 of the centre in
    // both directions, lit beyond 0.3 in either (the texels of the map blur
    // the edge between).
    u32 ulWrong = 0;
    for (s32 i = -18; i <= 18; ++i)
        for (s32 k = -18; k <= 18; ++k) {
            const f32 x = 0.05f * static_cast<f32>(i), z = 0.05f * static_cast<f32>(k);
            const f32 fFar = std::max(std::fabs(x), std::fabs(z));
            if (fFar > 0.2f && fFar < 0.3f)
                continue;
            const u32 ulWanted = fFar <= 0.2f ? 0x000000 : 0xB4B4B4;
            const u32 ulGot = AtPoint(aul, x, z);
            if (!NearColour(ulGot, ulWanted) && ulWrong++ < 4)
                ADD_FAILURE() << "x " << x << ", z " << z << std::hex << ": got 0x" << ulGot << ", wanted 0x"
                              << ulWanted;
        }
    EXPECT_EQ(ulWrong, 0u);
    EXPECT_FALSE(pstMaterial->m_pstGraph->m_astSubGraphs[0].m_bCompileFailed);
}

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

// A movie played into a material's texture, on the scene pass's quad: the
// scene fixture with a game folder holding the movie and the video manager
// servicing it on the main thread.
class REN_MoviePixels : public REN_ScenePixels, protected VID_MovieFolder {
protected:
    // Each frame's left and right halves: pure colours, which the default
    // graph draws unchanged, and no two frames alike.
    static constexpr u32 kHalves[4][2] = {
        {0x00FF0000, 0x0000FF00}, {0x000000FF, 0x00FFFF00}, {0x00FF00FF, 0x0000FFFF}, {0x00FFFFFF, 0x00000000}};

    void SetUp() override
    {
        REN_ScenePixels::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        OpenFolder();
        SetSetting("CreateVideoDecoderThread", 0);
        KovaTools::MovieFile stMovie;
        stMovie.width = 8;
        stMovie.height = 8;
        stMovie.frames = 4;
        stMovie.frameRate = 10;
        stMovie.pixel = [](std::uint32_t f, std::uint32_t x, std::uint32_t) { return kHalves[f % 4][x < 4 ? 0 : 1]; };
        WriteMovie("videos/screen.kmv", stMovie);
        m_pstManager = VID_fn_pstCreateVideoManager(1);
        ASSERT_NE(m_pstManager, nullptr);
    }
    void TearDown() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            return;
        // The stream's material reference goes with the manager, before the
        // fixture releases the material.
        CloseFolder();
        REN_ScenePixels::TearDown();
    }
    // One engine frame of the video module: the frame task Video, the
    // loader's turn (it hands the disk over at once) and a tenth of a second.
    void VideoFrame()
    {
        VID_fn_vUpdateVideos();
        if (VID_fn_ulGetLoadingMode(m_pstManager) == VID_C_ulLoadingFull)
            VID_fn_vSetLoadingMode(m_pstManager, VID_C_ulLoadingDone);
        Now() += 100;
    }
    // The quad's left and right halves, each looked at half way to its edge.
    std::pair<u32, u32> Halves()
    {
        const std::vector<u32> aul = Frame(REN_C_ulPassClearMask);
        return {AtPoint(aul, -0.5f, 0.0f), AtPoint(aul, 0.5f, 0.0f)};
    }

    VID_st_VideoManager* m_pstManager = nullptr;
};

// A looped movie attached to slot 0 of the quad's material: the quad shows
// the frame the stream is at, its halves where the frame has them, and a
// later frame's colours replace the first's.
TEST_F(REN_MoviePixels, AMoviesFramesShowOnTheQuadItsMaterialCarries)
{
    MAT_st_Material* pstMaterial = Material(0);
    Graph(pstMaterial);
    // The slot holds a texture of its own, as a loaded material's does, until
    // the movie's replaces it (the holder's base, not an override, which
    // would hide what the movie writes).
    TEX_st_Texture* pstOwn = TEX_fn_pstCreateFilledTexture(4, 4, TEX_C_ucFormatA8R8G8B8, 0);
    ASSERT_NE(pstOwn, nullptr);
    ASSERT_GE(MAT_fn_cSetLayerTexture(pstOwn, &pstMaterial->m_pstLayers[0], 0, 0, 1, 1, 0), 0);
    TEX_st_Texture** ppstSlot = &pstMaterial->m_pstLayers[0].m_pstSlots[0].m_stHolder.m_pstBase;
    ASSERT_EQ(*ppstSlot, pstOwn);
    QuadVisual(0.0f, false, pstMaterial);
    ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = 0;

    const s32 lKey = VID_fn_lOpenStream("screen.kmv", 0, 0, 0, 0, 0, 0.0f);
    ASSERT_GE(lKey, 0);
    const u32 ulKey = static_cast<u32>(lKey);
    VID_fn_vAttachStream(pstMaterial, ulKey, 0, 0);
    VID_fn_vPlayStream(ulKey, 1, 0);
    // The movie opens on the loader thread; bounded by passes, not time.
    for (int i = 0; i < 5000 && VID_fn_lGetStreamState(ulKey) == s32(VID_C_ulStateCreated); ++i) {
        VideoFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStateCreated));
    VideoFrame();  // the loader's record goes; the first frame is decoded
    VideoFrame();  // the attach and the play run; the frame reaches the slot
    ASSERT_EQ(VID_fn_lGetStreamState(ulKey), s32(VID_C_ulStatePlaying));
    ASSERT_NE(*ppstSlot, pstOwn) << "the movie's texture never took the slot";

    const s32 lFirst = VID_fn_lGetStreamFrame(ulKey);
    ASSERT_GE(lFirst, 1);
    const std::pair<u32, u32> stFirst = Halves();
    const u32* pulFirst = kHalves[(lFirst - 1) % 4];
    ExpectColour(stFirst.first, pulFirst[0]);
    ExpectColour(stFirst.second, pulFirst[1]);

    // A tenth of a second per pass at ten frames a second: the next pass
    // plays the next frame.
    VideoFrame();
    const s32 lLater = VID_fn_lGetStreamFrame(ulKey);
    ASSERT_GE(lLater, 1);
    ASSERT_NE(lLater, lFirst);
    const std::pair<u32, u32> stLater = Halves();
    const u32* pulLater = kHalves[(lLater - 1) % 4];
    ExpectColour(stLater.first, pulLater[0]);
    ExpectColour(stLater.second, pulLater[1]);
    EXPECT_FALSE(NearColour(stLater.first, stFirst.first) && NearColour(stLater.second, stFirst.second));
}

}  // namespace
