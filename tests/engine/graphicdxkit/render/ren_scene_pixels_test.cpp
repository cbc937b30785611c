// The scene pass in pixels, with the Direct3D stand-in drawing through OpenGL
// (the render.on_gl run): quads of both vertex kinds, textured with
// four coloured quadrants, drawn by the real scene pass with the default
// options (no run-time shader compilation: the fallback shaders draw), with
// and without the depth pre-pass; and a material drawing with a graph of its
// own, compiled at run time, unlit and lit by a point light; a movie playing
// into a material's texture. The ordinary run has no pixels to read and
// skips them. A terrain's tiles in pixels are among the effects' tests.
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/render/shw_shadow_maps.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/graphicdxkit/vid_fixture.h"
#include "engine/world/gao_object.h"
#include "scene_pixels_fixture.h"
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

// The scene fixture as it is.
using REN_ScenePixels = ScenePixelsTest;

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
    UntilOpened(ulKey);
    ASSERT_FALSE(HasFatalFailure());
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
