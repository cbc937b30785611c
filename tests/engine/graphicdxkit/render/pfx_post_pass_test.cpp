// The post-processing pass and the velocity pass on the headless device at
// shader level 13: the draws of each chain configuration in order (slot,
// target, samplers, constants) from the draw log, the switches that decide
// them, the sub-steps' constants and the colour overlay. With the Direct3D
// stand-in drawing through OpenGL (the render.on_gl run), the
// stages' pictures of a known scene.
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_back_buffer.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/pfx_passes.h"
#include "engine/graphicdxkit/render/pfx_postprocess.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Enabled groups.
constexpr u32 kSB = 0x1, kR = 0x8, kF = 0x40, kZ = 0x80, kV = 0x400;

// One draw as the tests read it: the slot of its pixel shader, the target
// by name, the texture names of samplers 0-7 and the draw itself.
struct Draw {
    // The index among the post process's pixel shaders, or -1 for a shader that is in none of its
    // slots.
    s32 m_lSlot;
    std::string m_sTarget;
    // Empty for a sampler with no texture, "?" for a texture that SetUp did not name.
    std::string m_asSamplers[8];
    D3D9_st_LoggedCall m_stCall;
};

// Runs the passes on textures registered under short names, then turns the device's draw log into
// Draw records, so that a test can state a whole chain as a list of slots and names. The settings
// a test changes through S(), Switch and m_stParams are read when the pass runs, so they have to
// be in place before Run or RunPost.
class PFX_Pass : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        // The shader level is a global. It is kept before anything here changes it, and TearDown
        // puts it back.
        m_lPixelLevel = GDRV_g_lPixelShaderLevel;
        ASSERT_TRUE(Create());
        ASSERT_TRUE(GDRV_g_bHighDynamicRange);
        // Set before the post process is created and its shaders are compiled, since the slots and
        // chains expected in this file are those of level 13.
        GDRV_g_lPixelShaderLevel = 13;
        ASSERT_NE(REN_fn_pstCreateRendererState(), nullptr);
        PFX_fn_vCreatePostProcess(640, 480);
        PFX_fn_vCompileHdrShaders();
        m_p = PFX_fn_pstGetPostProcess();
        ASSERT_NE(m_p->m_pTexBloomFinal, nullptr);
        for (IDirect3DTexture9** pp : {&m_pScene, &m_pDistortion})
            ASSERT_TRUE(SUCCEEDED(Device()->CreateTexture(640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                          D3DPOOL_DEFAULT, pp, nullptr)));
        ASSERT_TRUE(SUCCEEDED(Device()->CreateDepthStencilSurface(640, 480, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                                  TRUE, &m_pSourceDepth, nullptr)));
        m_pViewport = REN_fn_pstCreateSizedViewport(640, 480, 0, 0);
        ASSERT_NE(m_pViewport, nullptr);
        m_pRemap = Driver()->CreateColorRemapTexture();
        // S() reaches through the viewport, so this can only follow its creation. Everything is
        // zeroed first, so a setting that neither of the two calls below fills in starts at zero.
        S() = {};
        REN_fn_vInitViewSettings(&S());
        REN_fn_vInitColorCurves(&S());
        State()->m_pstViewport = m_pViewport;
        State()->m_pstCamera = m_pViewport->m_pstCamera;
        State()->m_ulSpecialFlag = 0;
        REN_g_fGodRayIntensity = 0.0f;
        m_stParams = {};
        m_stParams.m_uwRight = 640;
        m_stParams.m_uwBottom = 480;
        m_stParams.m_pSceneTexture = m_pScene;
        m_stParams.m_pSourceDepthStencil = m_pSourceDepth;
        m_stParams.m_pDistortionTexture = m_pDistortion;
        m_stParams.m_pfTargetCurves = &m_pViewport->m_aafCurves[0][0];
        // The target and the view share one remap texture and one viewport here, so a pass that
        // writes curves for one of them changes what the other reads.
        m_stParams.m_pTargetRemapTexture = m_pRemap;
        m_stParams.m_pViewRemapTexture = m_pRemap;
        m_stParams.m_pstViewViewport = m_pViewport;
        m_stParams.m_pstTargetViewport = m_pViewport;
        m_stParams.m_bGlowOption = 1;
        m_stParams.m_bGodRaysOption = 1;
        m_stParams.m_bHeatOption = 1;
        m_stParams.m_ulBlurQuality = 2;
        // The velocity history lives outside the fixture. Without this reset, the first velocity
        // frame of a test could be measured against the camera of the test before it.
        PFX_fn_vResetVelocityHistory();
        REN_g_bWorldPaused = 0;
        Name(m_pScene, "scene");
        Name(m_pDistortion, "distortion");
        Name(m_p->m_pTexTempScreen1, "TS1");
        Name(m_p->m_pTexTempScreen2, "TS2");
        Name(m_p->m_pTexVelocityAndDuDv_ColorBuffer, "velocity");
        Name(m_p->m_pTexVelocityAndDuDv_ColorBuffer2, "velocity2");
        Name(m_p->m_pTexBloomFinal, "bloom");
        Name(m_p->m_pTexBloomFinal2, "bloom2");
        Name(m_p->m_pTexGodRays, "rays");
        Name(m_p->m_pTexDepthOfFieldA, "dofA");
        Name(m_p->m_pTexDepthOfFieldB, "dofB");
        Name(m_p->m_pTexLookupConstant, "lookup");
        Name(m_pRemap, "remap");
        // GetRenderTarget hands out a reference, which is given back at once. The map needs the
        // address only as a key, and the device keeps its back buffer alive.
        IDirect3DSurface9* pBack = nullptr;
        Device()->GetRenderTarget(0, &pBack);
        m_aNames[pBack] = "output";
        pBack->Release();
    }
    void TearDown() override
    {
        REN_g_bWorldPaused = 0;
        REN_g_fGodRayIntensity = 0.0f;
        if (m_pRemap) {
            // The texture came from the driver, so its tracking entry is taken out while the
            // pointer is still good, before the release.
            GDRV_fn_lUntrackResource(m_pRemap);
            m_pRemap->Release();
        }
        REN_fn_vFreeViewport(m_pViewport);
        for (IUnknown* p : {static_cast<IUnknown*>(m_pScene), static_cast<IUnknown*>(m_pDistortion),
                            static_cast<IUnknown*>(m_pSourceDepth)})
            if (p)
                p->Release();
        PFX_fn_vReleasePostProcess();
        REN_fn_vCloseRendererState();
        GDRV_g_lPixelShaderLevel = m_lPixelLevel;
        GDRV_Test::TearDown();
    }
    // The settings the pass reads for this viewport, by reference, so tests can write to them
    // directly.
    REN_st_ViewSettings& S() { return m_pViewport->m_pstBlender->m_stCurrent; }
    REN_st_RendererState* State() { return REN_g_pstRendererState; }
    // Stores the name under two addresses, the texture and its top surface, because the log holds
    // textures for samplers but surfaces for render targets. With both under one name, a draw's
    // target and its samplers can be compared as strings.
    void Name(IDirect3DTexture9* pTexture, const char* sz)
    {
        m_aNames[pTexture] = sz;
        IDirect3DSurface9* pSurface = nullptr;
        ASSERT_TRUE(SUCCEEDED(pTexture->GetSurfaceLevel(0, &pSurface)));
        m_aNames[pSurface] = sz;
        pSurface->Release();
    }
    std::string NameOf(const void* p) const
    {
        if (!p)
            return "";
        const auto it = m_aNames.find(p);
        return it == m_aNames.end() ? "?" : it->second;
    }
    // Finds the slot by the address of its compiled shader. If two slots held the same shader, the
    // lower one would be returned.
    s32 SlotOf(const IDirect3DPixelShader9* p) const
    {
        for (u32 i = 0; i < PFX_C_ulSlots; ++i)
            if (m_p->m_apstPixelShaders[i] && static_cast<const void*>(m_p->m_apstPixelShaders[i]->m_pShader) == p)
                return static_cast<s32>(i);
        return -1;
    }
    // Logs what fn does inside a scene and keeps just the DrawPrimitiveUP calls, which are the
    // passes' full-screen draws. Clears and other draws are dropped, so tests that care about
    // those read the log themselves. Several tests call this in a loop and compare exact draw
    // counts, so they count on the log holding one run at a time.
    template <typename Fn>
    std::vector<Draw> Run(Fn fn)
    {
        D3D9_fn_vLogDraws(Device(), true);
        Device()->BeginScene();
        fn();
        Device()->EndScene();
        D3D9_fn_vLogDraws(Device(), false);
        std::vector<Draw> a;
        for (const D3D9_st_LoggedCall& st : D3D9_fn_astGetDrawLog(Device())) {
            if (st.m_eCall != D3D9_eLoggedCall::DrawPrimitiveUP)
                continue;
            Draw d{SlotOf(st.m_pPixelShader), NameOf(st.m_pRenderTarget0), {}, st};
            for (u32 i = 0; i < 8; ++i)
                d.m_asSamplers[i] = NameOf(st.m_apTextures[i]);
            a.push_back(d);
        }
        return a;
    }
    std::vector<Draw> RunPost()
    {
        return Run([&] { PFX_fn_vRunPostProcess(&m_stParams); });
    }
    static std::vector<s32> Slots(const std::vector<Draw>& a)
    {
        std::vector<s32> al;
        for (const Draw& d : a)
            al.push_back(d.m_lSlot);
        return al;
    }
    // Switches on G (god rays), B (bloom), R (remap) and D (heat distortion).
    void Switch(bool G, bool B, bool R, bool D)
    {
        REN_g_fGodRayIntensity = G ? 0.5f : 0.0f;
        S().m_astBloom[0].m_fIntensity = B ? 1.0f : 0.0f;
        // The second bloom entry and the second intensity are held at zero, so that B alone
        // decides whether bloom runs.
        S().m_astBloom[1].m_fIntensity = 0.0f;
        S().m_fBloomIntensity2 = 0.0f;
        // Changes the remap bit alone and keeps the other groups. A test that assigns
        // m_ulEnabledGroups as a whole has to do so after Switch, and that assignment then decides
        // about the remap too.
        S().m_ulEnabledGroups = (S().m_ulEnabledGroups & ~kR) | (R ? kR : 0);
        State()->m_ulSpecialFlag = D ? 1 : 0;
    }
    // Reads one float of a draw's pixel constants, four to a register: component 2 of c35 is float
    // 142.
    static f32 C(const Draw& d, u32 ulRegister, u32 ulComponent)
    {
        return d.m_stCall.m_afPixelConstants[ulRegister * 4 + ulComponent];
    }

    s32 m_lPixelLevel = 0;
    PFX_st_PostProcess* m_p = nullptr;
    IDirect3DTexture9* m_pScene = nullptr;
    IDirect3DTexture9* m_pDistortion = nullptr;
    IDirect3DSurface9* m_pSourceDepth = nullptr;
    IDirect3DTexture9* m_pRemap = nullptr;
    REN_st_Viewport* m_pViewport = nullptr;
    PFX_st_PassParams m_stParams = {};
    // Keyed by the addresses of textures and of their surfaces; see Name.
    std::map<const void*, std::string> m_aNames;
};

// The shortest chain: the combination is the only draw and goes straight to the output. Point
// filtering keeps the copy exact. The bloom texture is bound to sampler 2 even with bloom off.
TEST_F(PFX_Pass, AllSwitchesOffCopiesTheSceneIntoTheOutputAndNothingElse)
{
    Switch(false, false, false, false);
    const std::vector<Draw> a = RunPost();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].m_lSlot, 9);
    EXPECT_EQ(a[0].m_sTarget, "output");
    EXPECT_EQ(a[0].m_asSamplers[0], "scene");
    EXPECT_EQ(a[0].m_stCall.m_aaulSamplerStates[0][D3DSAMP_MAGFILTER], static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(a[0].m_asSamplers[2], "bloom2");
}

// A null scene texture ends the pass before its first draw, whatever the switches say.
TEST_F(PFX_Pass, WithoutTheSceneTextureNothingIsDrawn)
{
    m_stParams.m_pSceneTexture = nullptr;
    EXPECT_TRUE(RunPost().empty());
}

// The glow option outranks the view's settings: with both effects asked for, the chain is the same
// single slot 9 as with all switches off.
TEST_F(PFX_Pass, GlowOffDrawsNoBloomAndNoGodRaysEvenWhenAsked)
{
    Switch(true, true, false, false);
    m_stParams.m_bGlowOption = 0;
    EXPECT_EQ(Slots(RunPost()), std::vector<s32>{9});
}

// The stages pass their image back and forth between two textures. The tone map fills bloom2, and
// the five radial passes then alternate between rays and bloom2; as five is odd, the last one ends
// in rays. The bright pass writes bloom, four glare passes alternate and end in bloom again, and
// the intensity pass writes bloom2. Those two ends are what the combination samples. Changing the
// number of passes in a stage changes where its result lies.
TEST_F(PFX_Pass, GodRaysAndBloomRunTheirStagesInOrder)
{
    Switch(true, true, false, false);
    m_stParams.m_ulBlurQuality = 0;
    const std::vector<Draw> a = RunPost();
    // Tone map, five radial passes (quality 0: slot 3), the stencil mask
    // three times, bright pass, four glare passes (slot 7), intensity, the
    // combination.
    const std::vector<s32> alExpected = {0, 3, 3, 3, 3, 3, 56, 56, 56, 4, 7, 7, 7, 7, 8, 14};
    EXPECT_EQ(Slots(a), alExpected);
    const std::vector<std::string> asTargets = {"bloom2", "rays",  "bloom2", "rays",  "bloom2", "rays",
                                                "scene",  "scene", "scene",  "bloom", "bloom2", "bloom",
                                                "bloom2", "bloom", "bloom2", "output"};
    ASSERT_EQ(a.size(), asTargets.size());
    for (u32 i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].m_sTarget, asTargets[i]) << i;
    // The radial passes: c0 and blending by pass, c2.x by index.
    EXPECT_EQ(C(a[1], 0, 0), 1.0f);
    EXPECT_EQ(a[1].m_stCall.m_aulRenderStates[D3DRS_ALPHABLENDENABLE], 0u);
    EXPECT_EQ(C(a[2], 0, 0), 0.5f);
    EXPECT_EQ(a[2].m_stCall.m_aulRenderStates[D3DRS_ALPHABLENDENABLE], 1u);
    EXPECT_FLOAT_EQ(C(a[5], 2, 0), 0.025f);
    // The mask writes alpha only through the stencil levels.
    const f32 afLevels[3] = {0.0f, 0.5f, 1.0f};
    // Three masks for three stencil levels: the references are 2, 4 and 6, and c34.x carries 0,
    // 0.5 and 1 for them. Write mask 8 is the alpha channel, so the scene's colours stay as they
    // are.
    for (u32 i = 0; i < 3; ++i) {
        const D3D9_st_LoggedCall& st = a[6 + i].m_stCall;
        EXPECT_EQ(st.m_aulRenderStates[D3DRS_COLORWRITEENABLE], 8u);
        EXPECT_EQ(st.m_aulRenderStates[D3DRS_STENCILENABLE], 1u);
        EXPECT_EQ(st.m_aulRenderStates[D3DRS_STENCILFUNC], static_cast<DWORD>(D3DCMP_EQUAL));
        EXPECT_EQ(st.m_aulRenderStates[D3DRS_STENCILREF], 2u * (i + 1));
        EXPECT_EQ(C(a[6 + i], 34, 0), afLevels[i]);
    }
    EXPECT_EQ(a[15].m_asSamplers[5], "rays");
    EXPECT_EQ(a[15].m_asSamplers[2], "bloom2");
}

// Goes through all 16 combinations of the four switches. Index 5, for example, is god rays plus
// remap and expects slot 18; index 3 is god rays plus bloom and expects 14, as in the stage order
// test. Only the last draw is compared, because god rays and bloom put draws of their own in front
// of it.
TEST_F(PFX_Pass, TheCombinationSlotFollowsGodRaysBloomRemapAndDistortion)
{
    // Index G + 2B + 4R + 8D.
    const s32 kSlots[16] = {9, 11, 10, 14, 13, 18, 16, 21, 12, 17, 15, 20, 19, 23, 22, 24};
    for (u32 i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        Switch(i & 1, i & 2, i & 4, i & 8);
        const std::vector<Draw> a = RunPost();
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.back().m_lSlot, kSlots[i]);
        EXPECT_EQ(a.back().m_sTarget, "output");
    }
}

// Region 1 draws the combination twice with the same shader. The first draw covers the pixels
// whose stencil bit 16 is set and applies the view's curves and saturation; the second covers the
// rest and leaves the colours alone.
TEST_F(PFX_Pass, RemapRegionOneDrawsInsideWithTheCurvesAndOutsideWithIdentity)
{
    Switch(false, false, true, false);
    S().m_ulRemapRegion = 1;
    S().m_afSaturation[0] = 50.0f;
    S().m_afSaturation[1] = 100.0f;
    S().m_afSaturation[2] = 150.0f;
    for (u32 i = 0; i < 15; ++i)
        S().m_afColorCurves[i] = 10.0f;  // far from identity
    const std::vector<Draw> a = RunPost();
    ASSERT_EQ(Slots(a), (std::vector<s32>{13, 13}));
    const D3D9_st_LoggedCall& stIn = a[0].m_stCall;
    EXPECT_EQ(stIn.m_aulRenderStates[D3DRS_STENCILENABLE], 1u);
    EXPECT_EQ(stIn.m_aulRenderStates[D3DRS_STENCILFUNC], static_cast<DWORD>(D3DCMP_EQUAL));
    EXPECT_EQ(stIn.m_aulRenderStates[D3DRS_STENCILREF], 16u);
    EXPECT_EQ(stIn.m_aulRenderStates[D3DRS_STENCILMASK], 16u);
    // With nothing written to the stencil, the second draw still finds the bit the first one
    // tested.
    EXPECT_EQ(stIn.m_aulRenderStates[D3DRS_STENCILWRITEMASK], 0u);
    // Saturation is stored in percent and reaches c35 divided by 100: 50 becomes 0.5 and 150
    // becomes 1.5.
    EXPECT_FLOAT_EQ(C(a[0], 35, 0), 0.5f);
    EXPECT_FLOAT_EQ(C(a[0], 35, 2), 1.5f);
    EXPECT_EQ(C(a[0], 35, 3), 1.0f);
    EXPECT_EQ(a[1].m_stCall.m_aulRenderStates[D3DRS_STENCILFUNC], static_cast<DWORD>(D3DCMP_NOTEQUAL));
    for (u32 c = 0; c < 4; ++c)
        EXPECT_EQ(C(a[1], 35, c), 1.0f);
    // The target's remap texture ends with the identity curves.
    D3DLOCKED_RECT st;
    ASSERT_TRUE(SUCCEEDED(m_pRemap->LockRect(0, &st, nullptr, D3DLOCK_READONLY)));
    const u8* puc = static_cast<const u8*>(st.pBits);
    // Four bytes to an entry, so these are the last entry and entry 128. On identity curves an
    // entry holds its own index, give or take one for rounding. Curves of 10 would be far off, so
    // the second draw's curves must have replaced them.
    EXPECT_NEAR(puc[255 * 4 + 2], 255, 1);
    EXPECT_NEAR(puc[128 * 4 + 1], 128, 1);
    m_pRemap->UnlockRect(0);
    EXPECT_EQ(RenderState(D3DRS_STENCILENABLE), 0u);
}

// The slot follows from the tap count as 26 plus the taps: 5 taps give 31, 8 give 34 and 16 give
// 42. The quality sets the upper limit and 2 is the lower one. Each axis is limited on its own, so
// 12 and 3 taps at quality 1 become 8 and 3, slots 34 and 29.
TEST_F(PFX_Pass, ScreenBlurTapsAreCappedByQualityAndNeverBelowTwo)
{
    const struct {
        u32 m_ulQuality;
        u8 m_ucTapsX, m_ucTapsY;
        s32 m_lSlotX, m_lSlotY;
    } kCases[] = {
        {0, 12, 9, 31, 31},   // capped at 5
        {1, 12, 3, 34, 29},   // capped at 8
        {2, 20, 16, 42, 42},  // capped at 16
        {2, 0, 1, 28, 28},    // 0 and 1 taps blur over 2
    };
    for (const auto& c : kCases) {
        // Quality and taps in one number: quality 1 with 12 taps shows as 1012.
        SCOPED_TRACE(c.m_ulQuality * 1000 + c.m_ucTapsX);
        Switch(false, false, false, false);
        S().m_ulEnabledGroups = kSB;
        S().m_ucBlurTapsX = c.m_ucTapsX;
        S().m_ucBlurTapsY = c.m_ucTapsY;
        S().m_fBlurWidthX = 2.0f;
        S().m_fBlurWidthY = 3.0f;
        m_stParams.m_ulBlurQuality = c.m_ulQuality;
        const std::vector<Draw> a = RunPost();
        ASSERT_EQ(a.size(), 3u);
        // With a blur to follow, the combination goes to a temporary texture instead of the
        // output. The X blur reads it into the other one, and the Y blur brings the image to the
        // output.
        EXPECT_EQ(a[0].m_sTarget, "TS2");  // the combination
        EXPECT_EQ(a[1].m_lSlot, c.m_lSlotX);
        EXPECT_EQ(a[1].m_sTarget, "TS1");
        EXPECT_EQ(a[1].m_asSamplers[0], "TS2");
        EXPECT_EQ(a[2].m_lSlot, c.m_lSlotY);
        EXPECT_EQ(a[2].m_sTarget, "output");
        EXPECT_EQ(a[2].m_asSamplers[0], "TS1");
        // The X pass has its offset in c32.x and the Y pass in c32.y. Both must stay finite, also
        // for the row that asks for 0 and 1 taps.
        EXPECT_TRUE(std::isfinite(C(a[1], 32, 0)));
        EXPECT_GT(C(a[1], 32, 0), 0.0f);
        EXPECT_TRUE(std::isfinite(C(a[2], 32, 1)));
    }
}

// Direct3D 9 leaves the result undefined when a texture is sampled while it is the render target,
// so no stage may do it. The cases switch god rays, bloom and distortion on and vary the groups
// and blur regions, which changes how often the image moves between the temporary textures. Any
// new target texture needs a name in SetUp: two unnamed ones would both read "?" and count as the
// same.
TEST_F(PFX_Pass, NoDrawOfAnyStageSamplesTheTextureItRendersInto)
{
    const struct {
        u32 m_ulGroups;
        u32 m_ulRegion;
    } kCases[] = {
        {kSB | kR | kF | kZ | kV, 0}, {kSB | kR | kF | kZ | kV, 1}, {kSB | kZ, 2}, {kSB | kV, 1},
        {kF, 0},                      {kZ, 0},                      {kV, 0},      {kSB, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.m_ulGroups * 10 + c.m_ulRegion);
        // The assignment below replaces the whole group mask, so the remap switch is taken from
        // the same mask to agree with it.
        Switch(true, true, (c.m_ulGroups & kR) != 0, true);
        S().m_ulEnabledGroups = c.m_ulGroups;
        S().m_ulBlurRegion = c.m_ulRegion;
        S().m_ucBlurTapsX = 4;
        S().m_ucBlurTapsY = 4;
        S().m_fMotionBlurAmount = 1.0f;
        const std::vector<Draw> a = RunPost();
        ASSERT_FALSE(a.empty());
        for (u32 i = 0; i < a.size(); ++i)
            for (u32 s = 0; s < 8; ++s) {
                // An empty name is a sampler without a texture, which cannot clash with the
                // target.
                if (!a[i].m_asSamplers[s].empty()) {
                    EXPECT_NE(a[i].m_asSamplers[s], a[i].m_sTarget) << "draw " << i << " slot " << a[i].m_lSlot
                                                                    << " sampler " << s;
                }
            }
        // The last draw writes the output.
        EXPECT_EQ(a.back().m_sTarget, "output");
    }
}

// The second stage has a shader for each mix of velocity blur, depth of field and zoom, slots 47
// to 53. It reads the image through sampler 1. The image lies in TS2, except when zoom runs alone,
// where the combination goes to TS1. The screen blur row starts and ends in TS2, since its two
// passes go there and back.
TEST_F(PFX_Pass, TheSecondStageReadsWhereTheImageWasDrawn)
{
    const struct {
        u32 m_ulGroups;
        s32 m_lSlot;
        const char* m_szImage;
    } kCases[] = {
        {kV, 47, "TS2"}, {kF, 48, "TS2"}, {kZ, 49, "TS1"}, {kV | kF, 50, "TS2"},
        {kV | kZ, 51, "TS2"}, {kF | kZ, 52, "TS2"}, {kV | kF | kZ, 53, "TS2"}, {kSB | kZ, 49, "TS2"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.m_ulGroups);
        Switch(false, false, false, false);
        S().m_ulEnabledGroups = c.m_ulGroups;
        S().m_fZoomCentreX = 0.25f;
        S().m_fZoomStrength = 2.0f;
        const std::vector<Draw> a = RunPost();
        ASSERT_FALSE(a.empty());
        const Draw& d = a.back();
        EXPECT_EQ(d.m_lSlot, c.m_lSlot);
        EXPECT_EQ(d.m_sTarget, "output");
        EXPECT_EQ(d.m_asSamplers[1], c.m_szImage);
        // This ties the two ends together: the texture the last draw samples is the one the first
        // draw wrote.
        EXPECT_EQ(a.front().m_sTarget, c.m_szImage);  // where the combination went
        if (c.m_ulGroups & kZ) {
            EXPECT_FLOAT_EQ(C(d, 1, 0), 0.25f);
            // The zoom strength arrives divided by 200, so 2 becomes 0.01.
            EXPECT_FLOAT_EQ(C(d, 1, 2), 0.01f);
        }
    }
}

// Compares the pass's own count of its draws with the device log. The stages listed in a case must
// have drawn and the others must not, and the sum must equal the logged draws, so a draw booked to
// no stage makes the test fail.
TEST_F(PFX_Pass, TheStageTallyCountsEveryDrawOfTheRunByItsStage)
{
    const struct {
        bool G, B;
        u32 m_ulGroups;
        u32 m_ulCombinationSlot;
        u32 m_ulSecondSlot;
        std::vector<PFX_eStage> m_aeStagesThatDraw;
    } kCases[] = {
        {false, false, 0, 9, 0, {PFX_eStage_Combination}},
        {true, true, 0, 14, 0, {PFX_eStage_GodRays, PFX_eStage_Bloom, PFX_eStage_Combination}},
        {false, false, kSB | kF | kZ, 9, 52,
         {PFX_eStage_Combination, PFX_eStage_ScreenBlur, PFX_eStage_DepthOfField, PFX_eStage_SecondStage}},
        {false, false, kV, 9, 47, {PFX_eStage_Combination, PFX_eStage_VelocityBlur, PFX_eStage_SecondStage}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.m_ulGroups * 10 + c.G + 2 * c.B);
        Switch(c.G, c.B, false, false);
        S().m_ulEnabledGroups = c.m_ulGroups;
        S().m_fMotionBlurAmount = 1.0f;
        const std::vector<Draw> a = RunPost();
        // These counts are those of the latest run, so they are read right after it.
        const PFX_st_StageCounts& st = PFX_fn_stGetLastStageCounts();
        u32 ulTotal = 0;
        for (u32 e = 0; e < PFX_eStage_Count; ++e) {
            ulTotal += st.m_aulDraws[e];
            const bool bDraws = std::find(c.m_aeStagesThatDraw.begin(), c.m_aeStagesThatDraw.end(), e) !=
                                c.m_aeStagesThatDraw.end();
            EXPECT_EQ(st.m_aulDraws[e] > 0, bDraws) << e;
        }
        EXPECT_EQ(ulTotal, a.size());
        EXPECT_EQ(st.m_aulDraws[PFX_eStage_Combination], 1u);
        EXPECT_EQ(st.m_ulCombinationSlot, c.m_ulCombinationSlot);
        // The second slot is 0 when no second stage ran.
        EXPECT_EQ(st.m_ulSecondSlot, c.m_ulSecondSlot);
        EXPECT_EQ(st.m_uwWidth, 640u);
        EXPECT_EQ(st.m_uwHeight, 480u);
    }
}

// Needs no device: the counts are filled in by hand and only the text is checked. The slots stand
// beside the two stages that choose one, and the total at the end is 6 + 1 + 1 = 8.
TEST(PFX_StageTally, TheLogLineNamesEveryStageWithItsDrawsAndSlots)
{
    PFX_st_StageCounts st = {};
    st.m_uwX = 8;
    st.m_uwY = 4;
    st.m_uwWidth = 800;
    st.m_uwHeight = 600;
    st.m_aulDraws[PFX_eStage_GodRays] = 6;
    st.m_aulDraws[PFX_eStage_Combination] = 1;
    st.m_aulDraws[PFX_eStage_SecondStage] = 1;
    st.m_ulCombinationSlot = 11;
    st.m_ulSecondSlot = 49;
    char sz[256];
    PFX_fn_vFormatStageCounts(st, sz, sizeof sz);
    EXPECT_STREQ(sz, "800x600 at (8, 4): heat 0, god rays 6, bloom 0, combination 1 (slot 11), velocity blur 0, "
                     "screen blur 0, depth of field 0, second stage 1 (slot 49), colour fade 0; 8 draws");
    // A short buffer holds a cut, terminated line.
    char szShort[24];
    // 24 bytes leave room for 23 characters and the terminator, and these must be the first 23 of
    // the full line.
    PFX_fn_vFormatStageCounts(st, szShort, sizeof szShort);
    EXPECT_EQ(std::strlen(szShort), sizeof szShort - 1);
    EXPECT_EQ(std::string(szShort), std::string(sz).substr(0, sizeof szShort - 1));
}

// The view flag without the depth of field group adds no second stage. The combination must then
// draw to the output itself; sent to a temporary texture, the image would have no later draw to
// bring it to the screen.
TEST_F(PFX_Pass, TheDepthOfFieldViewFlagAloneReachesTheOutput)
{
    Switch(false, false, false, false);
    m_pViewport->m_ulViewFlags = 0x20;
    const std::vector<Draw> a = RunPost();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].m_sTarget, "output");
}

// The rows give equal distances, falling ones, and ones beyond the far plane at 2100. All of them
// must end as finite constants, with the later depth above the earlier one in both pairs.
TEST_F(PFX_Pass, TheDepthOfFieldDepthsKeepAGapOfAtLeastOneHundredThousandth)
{
    REN_st_Camera stCamera = {};
    stCamera.m_fNear = 0.25f;
    stCamera.m_fFar = 2100.0f;
    const struct {
        f32 m_afDistances[4];
    } kCases[] = {{{10.0f, 10.0f, 10.0f, 10.0f}}, {{50.0f, 20.0f, 10.0f, 5.0f}}, {{1.0f, 2.0f, 3000.0f, 1e9f}}};
    for (const auto& c : kCases) {
        S().m_fNearBlurStart = c.m_afDistances[0];
        S().m_fNearBlurEnd = c.m_afDistances[1];
        S().m_fFarBlurStart = c.m_afDistances[2];
        S().m_fFarBlurEnd = c.m_afDistances[3];
        S().m_fFarBlurAmount = 1.0f;
        PFX_fn_vSetDepthOfFieldConstants(&S(), &stCamera);
        // The constants are read back from the device, not from the function: c0 and c1, of which
        // c1.x and c1.y hold the two gaps.
        f32 af[8] = {};
        Device()->GetPixelShaderConstantF(0, af, 2);
        for (const f32 f : af)
            EXPECT_TRUE(std::isfinite(f));
        // Slightly under 1e-5, which leaves room for float rounding.
        EXPECT_GE(af[4], 0.99e-5f);  // d1 - d0
        EXPECT_GE(af[5], 0.99e-5f);  // d3 - d2
    }
}

// A requested capture waits with a countdown of 1, and one run of the pass brings it to 0. The
// material callback returns null, so the capture has to get through without a material.
TEST_F(PFX_Pass, TheCaptureRunsInThePassUnderTheLoadingLock)
{
    Switch(false, false, false, false);
    MAT_st_Material* (*pfnMake)(TEX_st_Texture*) = [](TEX_st_Texture*) -> MAT_st_Material* { return nullptr; };
    const GDRV_st_CaptureMaterialCalls stCalls = {pfnMake, nullptr};
    GDRV_fn_vSetCaptureMaterialCalls(&stCalls);
    GDRV_fn_vRequestScreenCapture(0, 0);
    s32 lCountdown = 0;
    u8 bSlotB = 0, bMenus = 0;
    GDRV_fn_vGetCaptureState(&lCountdown, &bSlotB, &bMenus);
    ASSERT_EQ(lCountdown, 1);
    RunPost();
    GDRV_fn_vGetCaptureState(&lCountdown, &bSlotB, &bMenus);
    EXPECT_EQ(lCountdown, 0);
    GDRV_fn_vClearScreenCapture();
    // The call table is a local of this test, so it is taken back before the test returns.
    GDRV_fn_vSetCaptureMaterialCalls(nullptr);
}

TEST_F(PFX_Pass, ModeZeroColourFadeRisesOverTimeAHoldsForTimeBThenIsGone)
{
    const f32 fSaved = ENG_fn_pdGetClock()->m_fRealFrameTime;
    ENG_fn_pdGetClock()->m_fRealFrameTime = 0.25f;
    PFX_fn_vStartColourFade(0x00FFFFFFu, 0, 1.0f, 0.5f);
    EXPECT_EQ(m_p->m_stColourFade.m_ulColour >> 24, 0u);
    std::vector<u32> aulAlpha;
    u32 ulFrames = 0;
    // The limit of 20 frames ends the loop if the fade does not.
    while (PFX_fn_bColourFadeVisible() && ulFrames++ < 20) {
        const std::vector<Draw> a = Run([] { PFX_fn_vDrawColorFade(640, 480, false); });
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].m_stCall.m_aulArguments[2], 20u);
        aulAlpha.push_back(m_p->m_stColourFade.m_ulColour >> 24);
    }
    ENG_fn_pdGetClock()->m_fRealFrameTime = fSaved;
    EXPECT_EQ(aulAlpha, (std::vector<u32>{63, 127, 191, 255, 255, 255}));
    EXPECT_FALSE(PFX_fn_bColourFadeVisible());
}

// ---- the stages' pictures ----

// The scene: a dark background with a bright 80 x 80 square in the middle
// (x 280-359, y 200-279), each stage run over it through OpenGL.
class PFX_PassPixels : public PFX_Pass {
protected:
    // Colours as 0x00RRGGBB. Their channel sums, which the tests compare through Light, are 16 +
    // 24 + 32 = 72 for the background and 224 + 160 + 96 = 480 for the square.
    static constexpr u32 kBackground = 0x00101820, kSquare = 0x00E0A060;
    void SetUp() override
    {
        // Skipping returns before the base set-up has created anything.
        if (!GDRV_fn_bTestDrawsPixels())
            GTEST_SKIP() << "pixels are drawn only through OpenGL";
        PFX_Pass::SetUp();
        D3D9_fn_vLogDraws(Device(), false);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skip in SetUp, and there is nothing to take down
        // then.
        if (!GDRV_fn_bTestDrawsPixels())
            return;
        // Ends a fade that a test left running, so that it does not reach the next one. This has
        // to come before the base tear-down, which releases the post process that m_p points to.
        PFX_fn_vStartColourFade(0, 0, 0.0f, 0.0f);
        m_p->m_stColourFade.m_fLevelA = m_p->m_stColourFade.m_fLevelB = 0.0f;
        PFX_Pass::TearDown();
    }
    // The pass over the scene; the output's pixels row by row.
    std::vector<u32> Picture()
    {
        IDirect3DSurface9* pOutput = nullptr;
        IDirect3DSurface9* pScene = nullptr;
        Device()->GetRenderTarget(0, &pOutput);
        m_pScene->GetSurfaceLevel(0, &pScene);
        // The scene is painted with clears alone, so it needs no shader or geometry. Clear's
        // rectangles leave out their right and bottom edges, which is why 360 and 280 end the
        // square at pixels 359 and 279. The output must be bound again before the pass runs.
        Device()->SetRenderTarget(0, pScene);
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | kBackground, 1.0f, 0);
        const D3DRECT stSquare = {280, 200, 360, 280};
        Device()->Clear(1, &stSquare, D3DCLEAR_TARGET, 0xFF000000u | kSquare, 1.0f, 0);
        Device()->SetRenderTarget(0, pOutput);
        // Magenta stands for pixels the pass did not write. Its red equals its blue, so the check
        // for red above blue in the square would catch it.
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FFu, 1.0f, 0);
        pScene->Release();
        pOutput->Release();
        Device()->BeginScene();
        PFX_fn_vRunPostProcess(&m_stParams);
        Device()->EndScene();
        u32 w = 0, h = 0;
        std::vector<u32> aul = GDRV_fn_aulReadBackBuffer(Device(), &w, &h);
        EXPECT_EQ(w, 640u);
        m_ulHeight = h;
        return aul;
    }
    // The pixels lie row by row, 640 to a row. at() throws for a place outside the picture instead
    // of reading past its end.
    static u32 At(const std::vector<u32>& a, u32 x, u32 y) { return a.at(std::size_t(y) * 640 + x); }
    // The sum of the three channels, 0 to 765.
    static u32 Light(u32 ul) { return ((ul >> 16) & 0xFF) + ((ul >> 8) & 0xFF) + (ul & 0xFF); }
    u32 m_ulHeight = 0;
};

// Each stage alone, and the chain as the sample's second world configures
// it, keep the square where it is, in about its colours, on the background;
// a blur spreads the square's light a few pixels beyond its edge, the
// stages that blur nothing leave the pixels there as the background.
TEST_F(PFX_PassPixels, EachStageKeepsTheSceneAndOnlyTheBlursSpreadIt)
{
    // What is expected just outside the square: the plain background, light spread by a blur, or
    // no claim because the blur is too small to tell.
    enum class Beside { Background, Lit, Either };
    struct Case {
        const char* m_szName;
        u32 m_ulGroups;
        Beside m_eBeside;
    };
    const Case kCases[] = {
        {"the copy", 0, Beside::Background},
        {"the combination with curves", kR, Beside::Background},
        {"screen blur", kSB, Beside::Lit},
        {"depth of field, all far", kF, Beside::Lit},
        {"zoom", kZ, Beside::Lit},
        // Its values: bloom, curves and a zoom of 0.2 kept from the first
        // world's record, a screen blur of 2 and depth of field whose
        // amounts an older record cannot store (0): a blur of a fraction of
        // a pixel.
        {"the second world's chain", kSB | kF | kR | kZ, Beside::Either},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.m_szName);
        const bool bWorld = c.m_eBeside == Beside::Either;
        // All cases share one viewport, so the settings go back to their defaults before each case
        // and nothing carries over from the last.
        REN_fn_vInitViewSettings(&S());
        REN_fn_vInitColorCurves(&S());
        S().m_ulEnabledGroups = c.m_ulGroups;
        S().m_ucBlurTapsX = S().m_ucBlurTapsY = 4;
        if (!bWorld) {
            // 4 taps each way, the farthest 51.2 / (1280 x 4) of the width
            // and 28.8 / (720 x 4) of the height off: 6.4 and 4.8 pixels.
            S().m_fBlurWidthX = 51.2f;
            S().m_fBlurWidthY = 28.8f;
            // Everything lies beyond the far blur's end: all of it blurs.
            S().m_fFarBlurAmount = 1.0f;
            S().m_fFarBlurStart = 1.0f;
            S().m_fFarBlurEnd = 2.0f;
            S().m_fDofBlurWidth = 2.0f;
        }
        // A zoom of 20 draws its samples up to a tenth of the way to the
        // centre.
        S().m_fZoomStrength = bWorld ? 0.2f : 20.0f;
        // The first world's bloom, which the second keeps.
        if (bWorld)
            S().m_astBloom[0] = {0.6f, 1.5f, 100.0f, 110.0f};
        const std::vector<u32> a = Picture();
        ASSERT_EQ(a.size(), 640u * 480u);
        const u32 ulCentre = At(a, 320, 240);
        // Within a quarter of 480, so from 360 to 600. That leaves room for curves, bloom and
        // blur, but neither black nor the background would pass.
        EXPECT_NEAR(static_cast<f64>(Light(ulCentre)), Light(kSquare), 0.25 * Light(kSquare)) << std::hex << ulCentre;
        // Red above blue in the square, as in the scene.
        EXPECT_GT((ulCentre >> 16) & 0xFF, ulCentre & 0xFF) << std::hex << ulCentre;
        // A point far from the square, which no blur here reaches: 72 plus or minus 12.
        EXPECT_NEAR(static_cast<f64>(Light(At(a, 40, 40))), Light(kBackground), 12.0) << std::hex << At(a, 40, 40);
        // Three pixels right of the square's edge, on its middle row.
        const u32 ulBeside = At(a, 362, 240);
        // A blurred neighbour must be brighter than 92, an unblurred one must stay between 66 and
        // 78. The two ranges do not touch, so no pixel can pass for both.
        if (c.m_eBeside == Beside::Lit) {
            EXPECT_GT(Light(ulBeside), Light(kBackground) + 20) << std::hex << ulBeside;
        } else if (c.m_eBeside == Beside::Background) {
            EXPECT_NEAR(static_cast<f64>(Light(ulBeside)), Light(kBackground), 6.0) << std::hex << ulBeside;
        }
    }
}

// An opaque colour fade covers the picture in its colour.
TEST_F(PFX_PassPixels, AnOpaqueColourFadeCoversThePicture)
{
    // Picture runs the pass once, so mode 1 has to cover the scene on its first draw, whereas mode
    // 0 starts from alpha 0 and rises. The centre of the square and a background pixel are
    // compared, and both must be exactly the fade's colour.
    PFX_fn_vStartColourFade(0x0000C000u, 1, 1.0f, 1.0f);
    const std::vector<u32> a = Picture();
    ASSERT_EQ(a.size(), 640u * 480u);
    for (u32 ulPixel : {At(a, 320, 240), At(a, 40, 40)})
        EXPECT_EQ(ulPixel, 0x0000C000u) << std::hex << ulPixel;
}

// ---- the velocity and distortion pass ----

class PFX_Velocity : public PFX_Pass {
protected:
    // Turns on the velocity group alone. The camera motion flag decides whether the pass ends with
    // its full-screen draw, which is the one that Run reports.
    void Enable(bool bCameraMotion)
    {
        S().m_ulEnabledGroups = kV;
        S().m_ulFlags = bCameraMotion ? REN_C_ulViewFlagCameraMotion : 0;
        S().m_fDistortionFadeStart = 5.0f;
        S().m_fDistortionFadeEnd = 50.0f;
    }
    // A visual without geometry: listed, but nothing of it is drawn.
    void AddFlaggedVisual()
    {
        // The list stores the pointer, so the visual is a member and lives as long as the test.
        // Adding twice lists the same visual twice.
        GAO_st_Visual* p = &m_stVisual;
        ENG_fn_pArrayPush(&State()->m_FlaggedVisuals, sizeof p, &p);
    }
    std::vector<Draw> RunVelocity()
    {
        return Run([&] { PFX_fn_vDrawVelocityPass(State()); });
    }
    void MoveCamera(f32 fX)
    {
        // Row 3 of the matrix holds the translation, so this puts the camera at fX along the x
        // axis.
        m_pViewport->m_pstCamera->m_stOwnTransform.m[3][0] = fX;
    }
    GAO_st_Visual m_stVisual{};
};

TEST_F(PFX_Velocity, WithGroupTenOffNothingIsDrawnAndTheFlaggedVisualsAreDropped)
{
    S().m_ulEnabledGroups = 0;
    AddFlaggedVisual();
    // Logged by hand, since Run would filter out a clear and this test must see one.
    D3D9_fn_vLogDraws(Device(), true);
    PFX_fn_vDrawVelocityPass(State());
    D3D9_fn_vLogDraws(Device(), false);
    // Not even a clear: the map keeps the heat distortion it holds.
    EXPECT_TRUE(D3D9_fn_astGetDrawLog(Device()).empty());
    // The list is emptied even when the pass does nothing else; otherwise its entries would still
    // be there in the next frame.
    EXPECT_EQ(State()->m_FlaggedVisuals.m_ulCount, 0u);
}

// Both ways of passing over the visuals empty the list: the explicit drop for a view without the
// pass, and the pass itself.
TEST_F(PFX_Velocity, AViewWithoutThePassLeavesNoFlaggedVisualForTheNext)
{
    AddFlaggedVisual();
    AddFlaggedVisual();
    PFX_fn_vDropFlaggedVisuals(State());
    EXPECT_EQ(State()->m_FlaggedVisuals.m_ulCount, 0u);
    Enable(false);
    AddFlaggedVisual();
    const u32 ulCounter = m_pViewport->m_pstBlender->m_ulFrameCounter;
    RunVelocity();
    EXPECT_EQ(State()->m_FlaggedVisuals.m_ulCount, 0u);
    // One run takes one off the blender's frame counter and stops at zero: 3 becomes 2, and 0
    // stays 0.
    EXPECT_EQ(m_pViewport->m_pstBlender->m_ulFrameCounter, ulCounter > 0 ? ulCounter - 1 : 0);
}

TEST_F(PFX_Velocity, WithoutCameraMotionOnlyTheDepthIsClearedAndNothingFinishes)
{
    Enable(false);
    D3D9_fn_vLogDraws(Device(), true);
    PFX_fn_vDrawVelocityPass(State());
    D3D9_fn_vLogDraws(Device(), false);
    for (const D3D9_st_LoggedCall& st : D3D9_fn_astGetDrawLog(Device())) {
        EXPECT_NE(st.m_eCall, D3D9_eLoggedCall::DrawPrimitiveUP);
        if (st.m_eCall == D3D9_eLoggedCall::Clear) {
            // Depth only. Clearing the colour as well would wipe the heat distortion already in
            // the map.
            EXPECT_EQ(st.m_aulArguments[1], static_cast<DWORD>(D3DCLEAR_ZBUFFER));
        }
    }
    // All four channels can be written again after the pass, so later draws are not masked.
    EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), 15u);
}

// SetUp reset the history, so the first frame has no earlier camera and must report no movement.
// The matrix from the last frame to this one, in c28 to c31, is then the identity.
TEST_F(PFX_Velocity, TheFirstCameraMotionFrameFinishesWithTheIdentity)
{
    Enable(true);
    const std::vector<Draw> a = RunVelocity();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].m_lSlot, 25);
    EXPECT_EQ(a[0].m_sTarget, "velocity");
    EXPECT_EQ(a[0].m_asSamplers[0], "velocity2");
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(C(a[0], 28 + r, c), r == c ? 1.0f : 0.0f, 1e-4f) << r << c;
    EXPECT_EQ(C(a[0], 0, 3), 8.0f);
    EXPECT_EQ(C(a[0], 0, 2), 0.0f);
}

// The camera goes from 0 to 3 while paused and to 6 once running again. The paused frame must not
// replace the stored matrix, so the next running frame sees a movement of 6 and not of 3.
TEST_F(PFX_Velocity, APausedFrameKeepsThePreviousViewProjectionOfTheLastRunningFrame)
{
    Enable(true);
    MoveCamera(0.0f);
    RunVelocity();
    // A copy, because the next run writes a new matrix into the state.
    const MTH_st_Matrix mFirst = State()->m_mViewProjection;
    REN_g_bWorldPaused = 1;
    MoveCamera(3.0f);
    RunVelocity();
    ASSERT_NE(PFX_fn_pstGetPreviousViewProjection(), nullptr);
    const MTH_st_Matrix mKept = *PFX_fn_pstGetPreviousViewProjection();
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(mKept.m[i / 4][i % 4], mFirst.m[i / 4][i % 4]) << i;
    // The next running frame measures its movement from the first frame.
    REN_g_bWorldPaused = 0;
    MoveCamera(6.0f);
    const std::vector<Draw> a = RunVelocity();
    ASSERT_EQ(a.size(), 1u);
    MTH_st_Matrix mInverse;
    REN_fn_vInvertMatrix(&mFirst, &mInverse);
    const MTH_st_Matrix& mNow = State()->m_mViewProjection;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) {
            f32 f = 0.0f;
            // Works out the expected matrix as the inverse of the first view-projection times the
            // present one. The constants hold it transposed, so register 28 + r, component c is
            // compared with row c, column r of the product.
            for (u32 k = 0; k < 4; ++k)
                f += mInverse.m[c][k] * mNow.m[k][r];  // transposed
            EXPECT_NEAR(C(a[0], 28 + r, c), f, 1e-3f) << r << c;
        }
    // Once a running frame is done, its own matrix becomes the previous one.
    EXPECT_EQ(PFX_fn_pstGetPreviousViewProjection()->m[3][0], mNow.m[3][0]);
}

}  // namespace
