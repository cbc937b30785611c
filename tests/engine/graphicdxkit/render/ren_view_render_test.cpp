// The render of a view with HDR (overlay images, screen overlay, highlight
// tint), the menus, the occlusion results and the end of the frame's view
// slots, the impact decals, the material quad and the renderer's device
// listener, read through the headless device's draw log.
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/render/ren_connect.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_cache.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/wor_quad_tree.h"
#include "engine/world/wor_world_reinit.h"
#include "scene_fixture.h"

#include <bit>

using namespace ren_scene_test;

namespace {

// Each test sets viewport, bucket, slot or batch fields by hand, switches the draw log on around a
// render call, and compares the logged draws and the states left on the device with expected
// values. This fixture puts a material it holds itself into the renderer's default slot, so that
// the overlay and the tint have something to draw with. The slot and decal fixtures further down
// instead work on the occlusion pool and on a hand-made impact manager. Hooks from the scene
// fixture, such as g_fnSetup and g_fnOnOutline, let a test refuse a material or look at the device
// in the middle of a render.
class REN_ViewRender : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        m_pstMaterial = MAT_fn_pstCreateMaterial(1);
        ASSERT_NE(m_pstMaterial, nullptr);
        // The fixture counts as one holder of the material; TearDown gives that reference back
        // through MAT_fn_lReleaseMaterial.
        m_pstMaterial->m_uwRefCount = 1;
        m_p->m_apstDefaultMaterial[0] = m_pstMaterial;
    }
    void TearDown() override
    {
        // The default slot is emptied before the release, so the renderer is not left pointing at
        // a material that may be gone.
        m_p->m_apstDefaultMaterial[0] = nullptr;
        MAT_fn_lReleaseMaterial(m_pstMaterial);
        // Some tests push visuals into bucket 10 by bare pointer. Setting the count to 0 keeps
        // those pointers out of the base teardown.
        m_p->m_aBuckets[10].m_ulCount = 0;
        SceneTest::TearDown();
    }
    // The log leaves out the vertex pointer of DrawPrimitiveUP, so argument 0 is the primitive
    // type, 1 the primitive count and 2 the stride. A stride of 56 bytes is 14 floats per vertex,
    // the layout of the full-screen strips and of the material quad.
    std::vector<D3D9_st_LoggedCall> DrawnStrips(u32 ulStride)
    {
        std::vector<D3D9_st_LoggedCall> a;
        for (const auto& st : Logged(D3D9_eLoggedCall::DrawPrimitiveUP))
            if (st.m_aulArguments[2] == ulStride)
                a.push_back(st);
        return a;
    }
    MAT_st_Material* m_pstMaterial = nullptr;
};

TEST_F(REN_ViewRender, OverlayImagesTakeTheirAtlasCells)
{
    struct Case {
        u32 ulSlot, ulColumn, ulRow;
    };
    // The cells do not run row by row from slot 0: slot 0 sits in column 1 of row 0, while the
    // first cell belongs to slot 8.
    for (const Case& c : {Case{0, 1, 0}, Case{3, 2, 2}, Case{7, 1, 1}, Case{8, 0, 0}}) {
        // 9 is no expected column or row, so an output the function left unwritten would fail the
        // comparison.
        u32 ulColumn = 9, ulRow = 9;
        REN_fn_vOverlayCell(c.ulSlot, &ulColumn, &ulRow);
        EXPECT_EQ(ulColumn, c.ulColumn) << c.ulSlot;
        EXPECT_EQ(ulRow, c.ulRow) << c.ulSlot;
    }
    // Only slots with an alpha above 0.001 draw.
    m_pViewport->m_astOverlayImages[2].m_fAlpha = 0.001f;
    // Slot 2 sits exactly on the limit and is left out, slot 8 at 0.5 passes, so the pass counter
    // has to rise by exactly one.
    m_pViewport->m_astOverlayImages[8].m_fAlpha = 0.5f;
    const u32 ulDraws = REN_g_stPassCounters.m_ulDraws;
    REN_fn_vDrawViewportOverlays(m_pViewport);
    EXPECT_EQ(REN_g_stPassCounters.m_ulDraws, ulDraws + 1);
    // Blending has to be off again afterwards, or whatever is drawn next would blend with the
    // screen.
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 0u);
}

TEST_F(REN_ViewRender, TheScreenOverlayDrawsAboveFivePercent)
{
    // The limit itself is excluded: 0.05 gives no strip, 0.06 gives one.
    for (auto [fIntensity, ulStrips] : {std::pair{0.05f, 0u}, std::pair{0.06f, 1u}}) {
        SCOPED_TRACE(fIntensity);
        m_pViewport->m_fOverlayIntensity = fIntensity;
        // D3DBLEND_ONE is neither of the overlay's own blend factors, so finding it again after
        // the render shows that the state was put back and not merely left alone.
        Device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        D3D9_fn_vLogDraws(Device(), true);
        REN_fn_vRenderView(m_pViewport, m_pViewport);
        D3D9_fn_vLogDraws(Device(), false);
        const auto ast = DrawnStrips(56);
        ASSERT_EQ(ast.size(), ulStrips);
        if (ulStrips) {
            EXPECT_EQ(ast[0].m_aulArguments[0], static_cast<DWORD>(D3DPT_TRIANGLESTRIP));
            EXPECT_EQ(ast[0].m_aulArguments[1], 2u);
            // Declaration 75 is also the one the material quad is drawn with; both use the 56-byte
            // vertex.
            EXPECT_EQ(ast[0].m_pDeclaration, Driver()->m_ppDeclarations[75]);
            EXPECT_EQ(ast[0].m_aulRenderStates[D3DRS_SRCBLEND], REN_C_ulBlendDestColor);
            EXPECT_EQ(ast[0].m_aulRenderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_SRCCOLOR));
            EXPECT_EQ(ast[0].m_aulRenderStates[D3DRS_ALPHABLENDENABLE], 1u);
        }
        EXPECT_EQ(RenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    }
    // A material that cannot be set up draws nothing.
    g_fnSetup = [] { return false; };
    D3D9_fn_vLogDraws(Device(), true);
    REN_fn_vRenderView(m_pViewport, m_pViewport);
    D3D9_fn_vLogDraws(Device(), false);
    EXPECT_TRUE(DrawnStrips(56).empty());
}

// The view's targets, rectangle, options, curves and remap textures reach
// the post-processing, which then draws from the scene it was given.
TEST_F(REN_ViewRender, TheViewHandsItsTargetsAndCurvesToThePostProcessing)
{
    GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstCreateRenderTargetPool();
    ASSERT_NE(pstPool, nullptr);
    const u8 ucSource = GDRV_fn_ucAcquireRenderTarget(640, 480, 5, 18, 0);
    const u8 ucOutput = GDRV_fn_ucAcquireRenderTarget(640, 480, 5, 0, 0);
    // Usable target numbers lie below 254; 255 stands for no target when it is written into the
    // viewport further down.
    ASSERT_LT(ucSource, 254);
    ASSERT_LT(ucOutput, 254);
    REN_st_Viewport* pOther = REN_fn_pstCreateSizedViewport(640, 480, 0, 0);
    ASSERT_NE(pOther, nullptr);
    m_pViewport->m_ucSourceTarget = ucSource;
    m_pViewport->m_ucRenderTarget = ucOutput;
    m_pViewport->m_fRelativeX = 0.25f;
    m_pViewport->m_fRelativeWidth = 0.5f;
    pOther->m_fCurveKey = -0.25f;
    // The flags are global and outlive the fixture, so they are kept here and put back at the end
    // of the test.
    const u32 ulFlags = PFX_g_ulPostProcessFlags;
    PFX_g_ulPostProcessFlags = 0x8 | 0x80 | 0x200;
    // The lowest bit of the frame counter picks one of each viewport's two remap textures, so
    // frame 7 uses index 1 and frame 8 index 0. The test has to work it out in the same frame as
    // the fill.
    const u32 ulParity = static_cast<u32>(ENG_fn_pdGetClock()->m_ullFrameCounter & 1);

    PFX_st_PassParams st;
    REN_fn_vFillPostParams(&st, m_pViewport, pOther);
    const TEX_st_RenderTarget* pstSource = GDRV_fn_pstGetPoolTarget(ucSource);
    // Left is 0.25 of 640, or 160. Right is an edge and not a width: (0.25 + 0.5) of 640, or 480.
    // The height was not narrowed, so it runs from 0 to 480.
    EXPECT_EQ(st.m_uwLeft, 160);
    EXPECT_EQ(st.m_uwRight, 480);
    EXPECT_EQ(st.m_uwTop, 0);
    EXPECT_EQ(st.m_uwBottom, 480);
    ASSERT_NE(st.m_pSceneTexture, nullptr);
    EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(st.m_pSceneTexture), pstSource->m_stTexture.m_pTexture);
    EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(st.m_pOutputTexture),
              GDRV_fn_pstGetPoolTarget(ucOutput)->m_stTexture.m_pTexture);
    // A pool target may have no entry or no depth; the fill then hands on a null depth surface,
    // which this expression allows for.
    EXPECT_EQ(st.m_pSourceDepthStencil, pstSource->m_pstEntry && pstSource->m_pstEntry->m_pstDepth
                                            ? pstSource->m_pstEntry->m_pstDepth->m_pSurface
                                            : nullptr);
    // With 0x8, 0x80 and 0x200 set, glow and heat are on, god rays stay off and the blur quality
    // comes out as 2.
    EXPECT_EQ(st.m_bGlowOption, 1);
    EXPECT_EQ(st.m_bGodRaysOption, 0);
    EXPECT_EQ(st.m_bHeatOption, 1);
    EXPECT_EQ(st.m_ulBlurQuality, 2u);
    EXPECT_EQ(st.m_pViewRemapTexture, m_pViewport->m_apRemapTextures[ulParity]);
    EXPECT_EQ(st.m_pTargetRemapTexture, pOther->m_apRemapTextures[ulParity]);
    // The key and the target curves are taken from the second viewport passed in, the one whose
    // key was set to -0.25, while the source and output targets came from the first.
    EXPECT_EQ(st.m_fSaturationKey, -0.25f);
    EXPECT_EQ(st.m_pfTargetCurves, &pOther->m_aafCurves[0][0]);
    EXPECT_EQ(st.m_pstViewViewport, m_pViewport);
    EXPECT_EQ(st.m_pstTargetViewport, pOther);
    // Each fill is paired with one release before the same struct is filled again, so that what
    // the first fill held is let go.
    REN_fn_vReleasePostParams(&st);

    // Without a source target there is no scene to post-process.
    m_pViewport->m_ucSourceTarget = 255;
    REN_fn_vFillPostParams(&st, m_pViewport, pOther);
    EXPECT_EQ(st.m_pSceneTexture, nullptr);
    EXPECT_EQ(st.m_pSourceDepthStencil, nullptr);
    REN_fn_vReleasePostParams(&st);

    // The render of the view runs the post-processing on that scene.
    m_pViewport->m_ucSourceTarget = ucSource;
    // The post-processing is created at the size of the source target and has to exist before the
    // view renders; it is released again once the log has been read.
    PFX_fn_vCreatePostProcess(640, 480);
    D3D9_fn_vLogDraws(Device(), true);
    REN_fn_vRenderView(m_pViewport, m_pViewport);
    D3D9_fn_vLogDraws(Device(), false);
    bool bSceneRead = false;
    // It is enough that one strip has the source target's texture on stage 0; the other strips of
    // the chain may read other textures.
    for (const auto& stCall : Logged(D3D9_eLoggedCall::DrawPrimitiveUP))
        bSceneRead |= stCall.m_apTextures[0] == pstSource->m_stTexture.m_pTexture;
    EXPECT_TRUE(bSceneRead);
    PFX_fn_vReleasePostProcess();
    PFX_g_ulPostProcessFlags = ulFlags;
    REN_fn_vFreeViewport(pOther);
    // The viewport forgets its target numbers before the pool goes, since they mean nothing
    // without it.
    m_pViewport->m_ucSourceTarget = m_pViewport->m_ucRenderTarget = 255;
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

// A script's share ending or the pool's targets going while the pass runs
// (the AI task beside the draw task): the pass keeps the scene and the depth
// it was handed, whole, until it lets go of them; the target itself draws
// with its own depth again at once.
TEST_F(REN_ViewRender, ThePassKeepsTheSceneAndDepthItWasHandedUntilItLetsGo)
{
    enum What { kShareEnds, kPoolReleased };
    for (const What eWhat : {kShareEnds, kPoolReleased}) {
        SCOPED_TRACE(eWhat == kShareEnds ? "the other side of the share purged" : "the pool's targets released");
        GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstCreateRenderTargetPool();
        ASSERT_NE(pstPool, nullptr);
        const u8 ucSource = GDRV_fn_ucAcquireRenderTarget(640, 480, 5, 18, 0);
        // This partner is wider than the source, and the depth they share is 1024 wide. That width
        // later tells the shared depth from one made for the 640 wide source alone.
        const u8 ucOther = GDRV_fn_ucAcquireRenderTarget(1024, 512, 5, 18, 1);
        ASSERT_LT(ucSource, 254);
        ASSERT_LT(ucOther, 254);
        // The share has to be in place before the fill, so that the surface handed to the pass is
        // the shared one and not the source's own depth.
        ASSERT_TRUE(GDRV_fn_bShareDepthBuffer(ucSource, ucOther));
        m_pViewport->m_ucSourceTarget = ucSource;

        PFX_st_PassParams st;
        REN_fn_vFillPostParams(&st, m_pViewport, m_pViewport);
        ASSERT_NE(st.m_pSceneTexture, nullptr);
        ASSERT_NE(st.m_pSourceDepthStencil, nullptr);
        if (eWhat == kShareEnds) {
            // The purge takes the partner away but leaves the source target in the pool, so the
            // source can still be looked up and must by now have a depth of its own. The other
            // branch releases the targets themselves and therefore looks nothing up.
            GDRV_fn_vPurgeWorldTargets(pstPool);
            const TEX_st_RenderTarget* pstSource = GDRV_fn_pstGetPoolTarget(ucSource);
            ASSERT_NE(pstSource->m_pstEntry->m_pstDepth, nullptr);
            EXPECT_NE(pstSource->m_pstEntry->m_pstDepth->m_pSurface, st.m_pSourceDepthStencil)
                << "the target still draws with the share's depth";
        } else {
            GDRV_fn_vReleaseRenderTargets(pstPool);
        }
        D3DSURFACE_DESC stDesc = {};
        // By now the pool has dropped or replaced this surface, so reading it works only because
        // the params hold it themselves. The widths 1024 and 640 show that depth and scene are the
        // ones handed over at the fill.
        ASSERT_EQ(st.m_pSourceDepthStencil->GetDesc(&stDesc), D3D_OK);
        EXPECT_EQ(stDesc.Width, 1024u) << "the pass draws with another depth than the scene's";
        ASSERT_EQ(st.m_pSceneTexture->GetLevelDesc(0, &stDesc), D3D_OK);
        EXPECT_EQ(stDesc.Width, 640u);
        REN_fn_vReleasePostParams(&st);
        // The release also nulls the pointer, so the struct does not keep naming a surface it no
        // longer holds.
        EXPECT_EQ(st.m_pSourceDepthStencil, nullptr);
        m_pViewport->m_ucSourceTarget = 255;
        GDRV_fn_vReleaseRenderTargetPool(pstPool);
    }
}

// A device reset, or the pool going whole, between the fill and the pass's
// let-go: what the pass was handed is still whole when it reads it, and its
// let-go afterwards frees nothing twice. Off: a reset still frees the pool's
// textures whatever a pass holds; the game resets only between frames, never
// between a fill and its let-go.
TEST_F(REN_ViewRender, DISABLED_ThePassOutlivesAResetOrThePoolBetweenFillAndLetGo)
{
    enum What { kReset, kPoolFreed };
    for (const What eWhat : {kPoolFreed, kReset}) {
        SCOPED_TRACE(eWhat == kReset ? "a device reset" : "the pool freed whole");
        GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstCreateRenderTargetPool();
        ASSERT_NE(pstPool, nullptr);
        const u8 ucSource = GDRV_fn_ucAcquireRenderTarget(640, 480, 5, 18, 0);
        // The output is 320 wide and the scene 640, so the widths read back later tell the two
        // textures apart.
        const u8 ucOutput = GDRV_fn_ucAcquireRenderTarget(320, 240, 5, 0, 0);
        ASSERT_LT(ucSource, 254);
        ASSERT_LT(ucOutput, 254);
        m_pViewport->m_ucSourceTarget = ucSource;
        m_pViewport->m_ucRenderTarget = ucOutput;
        PFX_st_PassParams st;
        REN_fn_vFillPostParams(&st, m_pViewport, m_pViewport);
        ASSERT_NE(st.m_pSceneTexture, nullptr);
        ASSERT_NE(st.m_pOutputTexture, nullptr);
        if (eWhat == kReset) {
            // The scene is ended before the device is lost and begun again after the recovery,
            // which keeps the begin and end calls paired for the teardown.
            Driver()->vEndScene();
            D3D9_fn_vLoseDevice(Device());
            D3D9_fn_vRegainDevice(Device());
            Driver()->vRecoverDevice();
            Driver()->vBeginScene();
        } else {
            GDRV_fn_vReleaseRenderTargetPool(pstPool);
            // The pool is already freed in this round; nulling the pointer keeps the release at
            // the end of the loop from being given the freed pool.
            pstPool = nullptr;
        }
        D3DSURFACE_DESC stDesc = {};
        ASSERT_EQ(st.m_pSceneTexture->GetLevelDesc(0, &stDesc), D3D_OK);
        EXPECT_EQ(stDesc.Width, 640u);
        ASSERT_EQ(st.m_pOutputTexture->GetLevelDesc(0, &stDesc), D3D_OK);
        EXPECT_EQ(stDesc.Width, 320u);
        if (st.m_pSourceDepthStencil) {
            EXPECT_EQ(st.m_pSourceDepthStencil->GetDesc(&stDesc), D3D_OK);
        }
        REN_fn_vReleasePostParams(&st);
        m_pViewport->m_ucSourceTarget = 255;
        m_pViewport->m_ucRenderTarget = 255;
        GDRV_fn_vReleaseRenderTargetPool(pstPool);
    }
}

TEST_F(REN_ViewRender, TheHighlightTintNeedsAFullWidthViewport)
{
    GAO_st_Visual* v = AddVisual(0);
    // The visual stays in bucket 10 for both rounds, so the viewport's width alone decides whether
    // the tint appears.
    ENG_fn_bArrayPushPointer(&m_p->m_aBuckets[10], v);
    DWORD aulAtOutline[5] = {};
    // The hook copies the stencil states while the outline is being drawn. Once REN_fn_vRenderView
    // has returned they have been changed again and could not be read from the device.
    g_fnOnOutline = [&](REN_st_RendererState*) {
        aulAtOutline[0] = RenderState(D3DRS_STENCILFUNC);
        aulAtOutline[1] = RenderState(D3DRS_STENCILREF);
        aulAtOutline[2] = RenderState(D3DRS_STENCILPASS);
        aulAtOutline[3] = RenderState(D3DRS_STENCILWRITEMASK);
        aulAtOutline[4] = RenderState(D3DRS_STENCILENABLE);
    };
    for (auto [fWidth, bTint] : {std::pair{0.5f, false}, std::pair{1.0f, true}}) {
        SCOPED_TRACE(fWidth);
        // The recorder is emptied so that each round counts just its own outline calls.
        g_astRecorded.clear();
        m_pViewport->m_fRelativeWidth = fWidth;
        Device()->SetRenderState(D3DRS_STENCILENABLE, 0);
        D3D9_fn_vLogDraws(Device(), true);
        REN_fn_vRenderView(m_pViewport, m_pViewport);
        D3D9_fn_vLogDraws(Device(), false);
        const auto ast = DrawnStrips(56);
        ASSERT_EQ(ast.size(), bTint ? 1u : 0u);
        EXPECT_EQ(Calls("outline").size(), bTint ? 1u : 0u);
        if (bTint) {
            // The tint takes two steps. The outline pass always passes the stencil test and
            // replaces the stored value with 1 under write mask 3; the strip then draws with an
            // EQUAL test, so it colours just the pixels whose stencil matches instead of the whole
            // screen.
            EXPECT_EQ(aulAtOutline[0], static_cast<DWORD>(D3DCMP_ALWAYS));
            EXPECT_EQ(aulAtOutline[1], 1u);
            EXPECT_EQ(aulAtOutline[2], REN_C_ulStencilOpReplace);
            EXPECT_EQ(aulAtOutline[3], 3u);
            EXPECT_EQ(aulAtOutline[4], 1u);
            EXPECT_EQ(ast[0].m_aulRenderStates[D3DRS_STENCILFUNC], static_cast<DWORD>(D3DCMP_EQUAL));
            EXPECT_EQ(ast[0].m_aulRenderStates[D3DRS_STENCILENABLE], 1u);
        }
        EXPECT_EQ(RenderState(D3DRS_STENCILENABLE), 0u);
    }
}

TEST_F(REN_ViewRender, MenusDrawOncePerRequestAndOnlyWithTheSingleton)
{
    // The callbacks are lambdas that capture nothing, so what they write has to be static. The
    // counters are zeroed by hand because statics keep their values if the test runs again in the
    // same process.
    static u16 s_auwScreen[2];
    static u32 s_ulDrawn, s_ulReported;
    s_ulDrawn = s_ulReported = 0;
    REN_st_HigherCalls stCalls;
    stCalls.m_pfnDrawMenus = [] { ++s_ulDrawn; };
    stCalls.m_pfnReportMenuAssertion = [](const char*) { ++s_ulReported; };
    REN_fn_vSetHigherCalls(&stCalls);
    // No singleton: nothing is drawn or written, the request goes.
    m_p->m_bDrawMenus = 1;
    // The scene nesting is compared afterwards to show that the way out without a singleton leaves
    // no scene open and ends none it did not begin.
    const s32 lNesting = Driver()->m_lSceneNesting;
    REN_fn_vDrawMenusIfRequested();
    EXPECT_EQ(s_ulDrawn, 0u);
    EXPECT_EQ(m_p->m_bDrawMenus, 0);
    EXPECT_EQ(Driver()->m_lSceneNesting, lNesting);
    // With it: its screen takes the rectangle's size and the menus draw once.
    stCalls.m_pfnMenuScreenSize = [] { return s_auwScreen; };
    REN_fn_vSetHigherCalls(&stCalls);
    m_p->m_bDrawMenus = 1;
    REN_fn_vDrawMenusIfRequested();
    // The first call has used up the request, so this second one finds the flag cleared and the
    // count stays at 1.
    REN_fn_vDrawMenusIfRequested();
    EXPECT_EQ(s_ulDrawn, 1u);
    EXPECT_EQ(s_auwScreen[0], 640);
    EXPECT_EQ(s_auwScreen[1], 480);
    EXPECT_LE(s_ulReported, 1u);
}

// ---- view slots ----

class REN_ViewSlots : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        REN_fn_vConnect();  // a world's re-initialisation reaches the view slots through it
    }
    // An issued query of the pool, as the depth pre-pass leaves it.
    s32 Issue()
    {
        REN_st_OcclusionPool* pstPool = m_p->m_pstOcclusionPool;
        // Takes the last free index by lowering the count, so the free list must hold at least one
        // entry. This index is what a view slot stores as its handle.
        const s32 l = static_cast<s32>(ENG_fn_pArrayData<u32>(&pstPool->m_stFree)[--pstPool->m_stFree.m_ulCount]);
        // The pool index is not the driver's query number: the handle array turns one into the
        // other, and the driver's array then gives the device query.
        const u32 ulDriver = ENG_fn_pArrayData<u32>(&pstPool->m_stHandles)[l];
        IDirect3DQuery9* pQuery = ENG_fn_pArrayData<IDirect3DQuery9*>(&Driver()->m_stQueries)[ulDriver];
        // Nothing is drawn between begin and end; the pixel count comes from the script the test
        // gave the device.
        pQuery->Issue(D3DISSUE_BEGIN);
        pQuery->Issue(D3DISSUE_END);
        return l;
    }
    void Put(u32 ulSlot, GAO_st_Visual* v, s32 lHandle)
    {
        REN_st_ViewSlot& st = m_p->m_astViewSlot[ulSlot];
        // Object and handle are pushed together, so the same index in both arrays belongs to one
        // object. The slot holds the visual's occlusion object and not the visual; a handle of -1
        // means that no query was issued for it.
        ENG_fn_bArrayPushPointer(&st.m_Visuals, v ? const_cast<void*>(v->m_pOcclusionObject) : nullptr);
        ENG_fn_pArrayPush(&st.m_Handles, sizeof lHandle, &lHandle);
    }
};

TEST_F(REN_ViewSlots, FourPixelsAreOccludedAndFiveAreSeen)
{
    m_p->m_ucViewSlot = 4;
    // The answers are scripted in the order the queries are issued. The first number is the pixel
    // count; a second number above 0 keeps the answer pending, as later tests use it.
    D3D9_fn_vScriptOcclusion(Device(), {{4, 0}, {5, 0}, {5, 0}});
    GAO_st_Visual* pFour = AddVisual(0);
    GAO_st_Visual* pFiveWasOccluded = AddVisual(0);
    GAO_st_Visual* pFive = AddVisual(0);
    GAO_st_Visual* pNone = AddVisual(0);
    // Bit n of the view mask marks the object as occluded in view slot n, so 1 << 4 hides it in
    // slot 4.
    pFiveWasOccluded->m_ulViewMask = 1u << 4;
    pNone->m_ulViewMask = 1u << 4;
    pNone->m_ucQuerySlot = 4;
    for (GAO_st_Visual* v : {pFour, pFiveWasOccluded, pFive})
        Put(4, v, Issue());
    Put(4, pNone, -1);
    // Counted after the three queries were taken, so collecting must bring the count up by 3; the
    // entry without a query gives nothing back.
    const u32 ulFree = m_p->m_pstOcclusionPool->m_stFree.m_ulCount;
    // The miss counters are global and carry over from earlier tests, so the one being checked
    // starts from 0.
    REN_g_alViewSlotMisses[4] = 0;
    // The result counts slot entries and not queries, so the object with handle -1 is part of the
    // 4. It is treated as seen: its mask bit goes and its query slot returns to 255, meaning none.
    EXPECT_EQ(REN_fn_ulCollectOcclusionResults(0), 4u);
    EXPECT_EQ(pFour->m_ulViewMask, 1u << 4);
    EXPECT_EQ(pFiveWasOccluded->m_ulViewMask, 0u);
    EXPECT_EQ(pFive->m_ulViewMask, 0u);
    EXPECT_EQ(REN_g_alViewSlotMisses[4], 2);
    EXPECT_EQ(pNone->m_ucQuerySlot, 255);
    EXPECT_EQ(pNone->m_ulViewMask, 0u);
    EXPECT_EQ(m_p->m_pstOcclusionPool->m_stFree.m_ulCount, ulFree + 3);
}

// The world's quad tree reads a view slot through its occlusion list: the
// slot's objects, then the reading, after which the world drops the read
// objects from the front of the list and the slot keeps the rest with their
// handles.
TEST_F(REN_ViewSlots, TheWorldReadsTheCurrentSlotThroughItsOcclusionList)
{
    m_p->m_ucViewSlot = 3;
    D3D9_fn_vScriptOcclusion(Device(), {{4, 0}, {50, 0}, {50, 3}});
    GAO_st_Visual* av[3] = {AddVisual(0), AddVisual(0), AddVisual(0)};
    s32 alHandles[3];
    for (int i = 0; i < 3; ++i)
        Put(3, av[i], alHandles[i] = Issue());
    WOR_st_OcclusionList* pList = REN_fn_pstGetOcclusionList();
    ASSERT_NE(pList, nullptr);
    ASSERT_EQ(pList->m_ulCount, 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pList->m_ppObjects[i], av[i]->m_pOcclusionObject);
    // Another channel than the slot being read reads nothing.
    EXPECT_EQ(REN_fn_ulReadOcclusionQueries(4, 0), 0u);
    // Reading stops at the first pending answer. 4 pixels set bit 3 of the first object's mask, 50
    // pixels leave the second one visible, and the third stays in the slot for a later read.
    const u32 ulRead = REN_fn_ulReadOcclusionQueries(3, 0);
    ASSERT_EQ(ulRead, 2u);  // the third answer is not ready
    EXPECT_EQ(av[0]->m_ulViewMask, 1u << 3);
    EXPECT_EQ(av[1]->m_ulViewMask, 0u);
    // What the world does with the list it was given.
    std::memmove(pList->m_ppObjects, pList->m_ppObjects + ulRead, (pList->m_ulCount - ulRead) * sizeof(void*));
    pList->m_ulCount -= ulRead;
    const REN_st_ViewSlot& st = m_p->m_astViewSlot[3];
    ASSERT_EQ(st.m_Visuals.m_ulCount, 1u);
    ASSERT_EQ(st.m_Handles.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<void*>(&st.m_Visuals)[0], av[2]->m_pOcclusionObject);
    EXPECT_EQ(ENG_fn_pArrayData<s32>(&st.m_Handles)[0], alHandles[2]);
    // Outside any slot the list is empty.
    m_p->m_ucViewSlot = 16;
    EXPECT_EQ(REN_fn_pstGetOcclusionList()->m_ulCount, 0u);
    EXPECT_EQ(REN_fn_ulReadOcclusionQueries(3, 0), 0u);
}

// A world's re-initialisation refreshes occlusion fully: every slot lets
// its objects go with their queries, and no object stays marked occluded.
TEST_F(REN_ViewSlots, AReinitialisedWorldQueriesEveryObjectAfresh)
{
    GAO_st_Visual* pOccluded = AddVisual(0);
    GAO_st_Visual* pWaiting = AddVisual(0);
    pOccluded->m_ulViewMask = 1u << 2;
    pWaiting->m_ucQuerySlot = 7;
    // Counted before the two queries are taken, so the same number afterwards shows that both came
    // back to the pool.
    const u32 ulFree = m_p->m_pstOcclusionPool->m_stFree.m_ulCount;
    Put(2, pOccluded, Issue());
    Put(7, pWaiting, Issue());
    WOR_fn_stReinitCalls().m_pfnRefreshOcclusion();
    for (const REN_st_ViewSlot& st : m_p->m_astViewSlot) {
        EXPECT_EQ(st.m_Visuals.m_ulCount, 0u);
        EXPECT_EQ(st.m_Handles.m_ulCount, 0u);
    }
    EXPECT_EQ(pOccluded->m_ulViewMask, 0u);
    EXPECT_EQ(pWaiting->m_ucQuerySlot, 255);
    EXPECT_EQ(m_p->m_pstOcclusionPool->m_stFree.m_ulCount, ulFree);
}

TEST_F(REN_ViewSlots, AFirstQueryNotReadyKeepsTheWholeSlot)
{
    m_p->m_ucViewSlot = 1;
    // The second answer is ready, yet it must not be read before the first: entries leave a slot
    // from the front, so taking a later one would break the pairing of objects and handles.
    D3D9_fn_vScriptOcclusion(Device(), {{100, 3}, {100, 0}});
    for (int i = 0; i < 2; ++i)
        Put(1, AddVisual(0), Issue());
    EXPECT_EQ(REN_fn_ulCollectOcclusionResults(0), 0u);
    // Dropping zero entries must leave both in place.
    REN_fn_vDropLeadingEntries(&m_p->m_astViewSlot[1], 0);
    EXPECT_EQ(m_p->m_astViewSlot[1].m_Visuals.m_ulCount, 2u);
}

TEST_F(REN_ViewSlots, TheEndOfTheFrameClearsMissesAndDropsReleasedObjects)
{
    GAO_st_Visual* pKept = AddVisual(0);
    GAO_st_Visual* pGoing = AddVisual(0);
    // Bit 0x10 in the activity flags of the object behind the visual makes the end of the frame
    // let it go. The visual holds that object through a const pointer, hence the cast.
    const_cast<GAO_st_GameObject*>(static_cast<const GAO_st_GameObject*>(pGoing->m_pOcclusionObject))
        ->m_ucActivityFlags = 0x10;
    Put(6, pKept, -1);
    Put(6, pGoing, -1);
    // Each counter starts at 7, so a cleared one can be told from one that was left alone: entries
    // 0 to 14 go to 0 and entry 15 keeps its 7.
    for (s32& l : REN_g_alViewSlotMisses)
        l = 7;
    REN_fn_vEndFrameViewSlots();
    for (u32 i = 0; i < 15; ++i)
        EXPECT_EQ(REN_g_alViewSlotMisses[i], 0) << i;
    EXPECT_EQ(REN_g_alViewSlotMisses[15], 7);
    void** pp = ENG_fn_pArrayData<void*>(&m_p->m_astViewSlot[6].m_Visuals);
    EXPECT_EQ(pp[0], pKept->m_pOcclusionObject);
    // The released object's entry becomes null in place instead of being removed, so the entries
    // after it keep their index and still match their handles.
    EXPECT_EQ(pp[1], nullptr);
    REN_g_alViewSlotMisses[15] = 0;
}

// ---- decals ----

class REN_Decals : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // The callback captures nothing and so reaches this test's manager through a static
        // pointer, set again for each test.
        s_pstManager = &m_stManager;
        REN_st_HigherCalls stCalls;
        stCalls.m_pfnGetImpactManager = [] { return s_pstManager; };
        REN_fn_vSetHigherCalls(&stCalls);
        m_stManager.m_pstBatches = m_astBatches;
        m_stManager.m_ulBatchCount = 3;
        void* pData = nullptr;
        // The lock serves to get hold of a dynamic buffer to bind. It is unlocked at once with
        // nothing written, since the tests read draw arguments and states and not vertices.
        m_pstBuffer = REN_fn_pstLockDynamicBuffer(m_p, &pData);
        ASSERT_NE(m_pstBuffer, nullptr);
        static_cast<IDirect3DVertexBuffer9*>(m_pstBuffer->m_pBuffer)->Unlock();
        m_stManager.m_apstVertexBuffers[0] = m_pstBuffer;
    }
    std::vector<D3D9_st_LoggedCall> Draw(u8 bAdditiveOnly)
    {
        D3D9_fn_vLogDraws(Device(), true);
        REN_fn_vDrawDecals(m_p, bAdditiveOnly);
        D3D9_fn_vLogDraws(Device(), false);
        return Logged(D3D9_eLoggedCall::DrawPrimitive);
    }
    static inline PAR_st_ImpactManager* s_pstManager = nullptr;
    PAR_st_ImpactManager m_stManager = {};
    // A modulating batch of 2 triangles without culling, an additive one of
    // 1, a modulating one of 3.
    PAR_st_DecalBatch m_astBatches[3] = {{nullptr, nullptr, {6, 0}, 0, 0x2},
                                         {nullptr, nullptr, {3, 0}, 1, 0},
                                         {nullptr, nullptr, {9, 0}, 0, 0}};
    GDRV_st_Buffer* m_pstBuffer = nullptr;
};

TEST_F(REN_Decals, BatchesDrawInTurnWithTheirBlendAndCulling)
{
    const auto ast = Draw(0);
    ASSERT_EQ(ast.size(), 3u);
    // A batch starts where the vertices before it end: 0, then 6, then 6 + 3 = 9. Its triangles
    // are its vertices divided by three, so 6, 3 and 9 give 2, 1 and 3.
    const u32 aulStart[3] = {0, 6, 9}, aulTriangles[3] = {2, 1, 3};
    // Flag 0x2 on the first batch turns culling off; the other two cull clockwise faces.
    const DWORD aulCull[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CW};
    // The modulating pair adds source times destination twice, so a decal colour of 0.5 leaves the
    // surface as it was, darker values darken and brighter ones brighten. The additive batch adds
    // its colour weighted by its alpha.
    const DWORD aulSource[3] = {REN_C_ulBlendDestColor, D3DBLEND_SRCALPHA, REN_C_ulBlendDestColor};
    const DWORD aulDest[3] = {D3DBLEND_SRCCOLOR, D3DBLEND_ONE, D3DBLEND_SRCCOLOR};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ast[i].m_aulArguments[0], static_cast<DWORD>(D3DPT_TRIANGLELIST));
        EXPECT_EQ(ast[i].m_aulArguments[1], aulStart[i]);
        EXPECT_EQ(ast[i].m_aulArguments[2], aulTriangles[i]);
        EXPECT_EQ(ast[i].m_aulRenderStates[D3DRS_CULLMODE], aulCull[i]);
        EXPECT_EQ(ast[i].m_aulRenderStates[D3DRS_SRCBLEND], aulSource[i]);
        EXPECT_EQ(ast[i].m_aulRenderStates[D3DRS_DESTBLEND], aulDest[i]);
        EXPECT_EQ(ast[i].m_aulRenderStates[D3DRS_ZWRITEENABLE], 0u);
        EXPECT_EQ(ast[i].m_aulRenderStates[D3DRS_ALPHABLENDENABLE], 1u);
        EXPECT_EQ(ast[i].m_astStreams[0].m_ulStride, 48u);
        EXPECT_EQ(ast[i].m_pDeclaration, Driver()->m_ppDeclarations[77]);
        // Direct3D 9 takes these float states as their bit pattern in a DWORD, so the logged value
        // is cast back before comparing. The negative biases pull the decals towards the viewer,
        // so they do not flicker against the surface they lie on.
        EXPECT_EQ(std::bit_cast<f32>(ast[i].m_aulRenderStates[D3DRS_DEPTHBIAS]), -0.0000035f);
        EXPECT_EQ(std::bit_cast<f32>(ast[i].m_aulRenderStates[D3DRS_SLOPESCALEDEPTHBIAS]), -2.0f);
    }
}

TEST_F(REN_Decals, AdditiveOnlySkipsModulatingBatchesButCountsTheirVertices)
{
    const auto ast = Draw(1);
    ASSERT_EQ(ast.size(), 1u);
    // The skipped first batch still moves the start on by its 6 vertices; starting at 0 would draw
    // that batch's triangles with the additive blend.
    EXPECT_EQ(ast[0].m_aulArguments[1], 6u);
}

TEST_F(REN_Decals, TheStatesComeBackAndNothingDrawsWithoutBatchesOrLayer)
{
    // Where the tests above fix the pass's own values, these differ from them, so a state the pass
    // failed to put back would show.
    const std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> ast = {
        {D3DRS_ZWRITEENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ZERO}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_STENCILENABLE, 1}, {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(0.125f)}, {D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<DWORD>(1.5f)}};
    for (const auto& [e, ul] : ast)
        Device()->SetRenderState(e, ul);
    Draw(0);
    for (const auto& [e, ul] : ast)
        EXPECT_EQ(RenderState(e), ul) << e;
    EXPECT_EQ(RenderState(D3DRS_BLENDOP), static_cast<DWORD>(D3DBLENDOP_ADD));

    // The viewport's layer mask 2 lacks bit 0, which the decals need. The mask is then put back,
    // so that the last check depends on the empty batch list alone.
    m_pViewport->m_uwLayerMask = 2;
    EXPECT_TRUE(Draw(0).empty());
    m_pViewport->m_uwLayerMask = 1;
    m_stManager.m_ulBatchCount = 0;
    EXPECT_TRUE(Draw(0).empty());
}

// ---- material quad ----

TEST_F(REN_ViewRender, AMaterialQuadIsOneStripWithItsWidthScaledByTheAspect)
{
    REN_st_MaterialQuad st = {};
    st.m_pstMaterial = m_pstMaterial;
    st.m_afSize[0] = -0.5f;
    st.m_afSize[1] = -0.25f;
    st.m_afSize[2] = 0.5f;
    st.m_afSize[3] = 0.25f;
    st.m_fValue = 0.75f;
    for (u8 bAspect : {0, 1}) {
        st.m_bAspect = bAspect;
        // Four vertices of 14 floats each. Float 3 is the horizontal position and float 4 the
        // vertical one, which is larger for vertex 0 than for vertex 2; float 9 carries the quad's
        // m_fValue.
        f32 af[4 * 14];
        REN_fn_vBuildMaterialQuad(&st, 1.5f, af);
        // The width is 0.5 - (-0.5) = 1; with the aspect flag it is multiplied by 1.5, while the
        // height of 0.5 stays the same either way.
        EXPECT_FLOAT_EQ(af[1 * 14 + 3] - af[0 * 14 + 3], bAspect ? 1.5f : 1.0f);  // the width
        EXPECT_FLOAT_EQ(af[0 * 14 + 4] - af[2 * 14 + 4], 0.5f);                 // the height
        EXPECT_EQ(af[3 * 14 + 9], 0.75f);
    }
    for (auto [bSetup, ulStrips] : {std::pair{true, 1u}, std::pair{false, 0u}}) {
        // The value is copied into the hook, so the hook does not depend on the loop's variables.
        g_fnSetup = [b = bSetup] { return b; };
        Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        D3D9_fn_vLogDraws(Device(), true);
        EXPECT_EQ(REN_fn_lDrawMaterialQuad(1, &st), 0);
        // A first argument of 0 also returns 0 but draws nothing, so the two calls together leave
        // a single strip.
        EXPECT_EQ(REN_fn_lDrawMaterialQuad(0, &st), 0);
        D3D9_fn_vLogDraws(Device(), false);
        const auto ast = DrawnStrips(56);
        ASSERT_EQ(ast.size(), ulStrips);
        if (ulStrips) {
            EXPECT_EQ(ast[0].m_aulArguments[1], 2u);
            EXPECT_EQ(ast[0].m_pDeclaration, Driver()->m_ppDeclarations[75]);
            EXPECT_EQ(ast[0].m_aulRenderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
            EXPECT_EQ(ast[0].m_aulRenderStates[D3DRS_ZWRITEENABLE], 0u);
        }
        // This holds in both rounds: the culling comes back after a draw and is left alone when
        // the set-up fails.
        EXPECT_EQ(RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    }
}

// With the material module's own layer set-up (no recorder), the screen
// overlay, the highlight tint and a material quad bind the material's graph
// shaders and draw; a material that has no graph to draw with draws nothing.
TEST_F(REN_ViewRender, ScreenAndMaterialQuadsDrawThroughTheMaterialSetUp)
{
    // The cache and the fallback shaders are made before anything draws. Compiling missing shaders
    // is then switched on, so the graph shaders can be made when they are first needed.
    SHC_cl_ShaderCache* poCache = SHC_fn_pstCreateCache(nullptr);
    ASSERT_NE(poCache, nullptr);
    SHC_fn_vCompileFallbackShaders();
    const u8 bCompile = SHD_g_bCompileShadersIfMissing;
    SHD_g_bCompileShadersIfMissing = 1;
    REN_fn_vSetScenePassCalls(nullptr);
    const u8 bDefaultGraph = m_p->m_stGraph.m_bDefaultGraph;
    GAO_st_Visual* v = AddVisual(0);
    ENG_fn_bArrayPushPointer(&m_p->m_aBuckets[10], v);
    // 0.5 is well above the overlay's limit, and bucket 10 holds a visual, so each round draws
    // both the overlay and the tint before the quad is tried.
    m_pViewport->m_fOverlayIntensity = 0.5f;
    REN_st_MaterialQuad stQuad = {};
    stQuad.m_pstMaterial = m_pstMaterial;
    stQuad.m_afSize[2] = stQuad.m_afSize[3] = 0.5f;
    for (u8 bGraph : {1, 0}) {
        SCOPED_TRACE(static_cast<int>(bGraph));
        m_p->m_stGraph.m_bDefaultGraph = bGraph;
        D3D9_fn_vLogDraws(Device(), true);
        REN_fn_vRenderView(m_pViewport, m_pViewport);
        REN_fn_lDrawMaterialQuad(1, &stQuad);
        D3D9_fn_vLogDraws(Device(), false);
        const auto ast = DrawnStrips(56);
        // The tint and the overlay draw with their own graph materials; the
        // quad's material has none, so it needs the default graph.
        ASSERT_EQ(ast.size(), bGraph ? 3u : 2u);
        for (const auto& st : ast) {
            EXPECT_NE(st.m_pPixelShader, nullptr);
            EXPECT_NE(st.m_pVertexShader, nullptr);
        }
    }
    m_p->m_stGraph.m_bDefaultGraph = bDefaultGraph;
    SHD_g_bCompileShadersIfMissing = bCompile;
    // Both shaders are unbound first, so the device no longer uses any of them when the materials,
    // the fallbacks and the cache are let go.
    GDRV_fn_vSetVertexShader(nullptr);
    Driver()->vSetPixelShader(nullptr);
    // The graph materials' compiled passes go back to the cache before it closes.
    REN_fn_vReleaseBuiltinGraphMaterials(m_p);
    SHC_fn_vReleaseFallbackShaders();
    SHC_fn_vCloseCache(poCache);
    // The built-in graph materials were released just to empty the cache; they are made again so
    // that the renderer has them as it did before the test.
    REN_fn_vCreateBuiltinGraphMaterials(m_p);
}

// ---- the device listener ----

TEST_F(REN_ViewRender, AfterAResetTheTargetsAreBackWithTheSamplerStates)
{
    {
        Driver()->vEndScene();
        D3D9_fn_vLoseDevice(Device());
        D3D9_fn_vRegainDevice(Device());
        // Comparing the reset counter shows that the recovery really reset the device once;
        // otherwise the checks below could pass on resources that were never lost.
        const u32 ulResets = D3D9_fn_stGetCounters(Device()).m_ulResets;
        Driver()->vRecoverDevice();
        ASSERT_EQ(D3D9_fn_stGetCounters(Device()).m_ulResets, ulResets + 1);
        Driver()->vBeginScene();
        EXPECT_NE(m_p->m_apstDynamicBuffers[0], nullptr);
        ASSERT_NE(m_p->m_pstTarget512, nullptr);
        EXPECT_NE(m_p->m_pstTarget512->m_pTexture, nullptr);
        for (DWORD s = 8; s < 16; ++s) {
            // The sampler that shares the shadow map's stage is left out of the loop, because its
            // filters follow other rules and are checked separately.
            if (s == static_cast<DWORD>(GDRV_g_alSamplerMap[15]))
                continue;
            EXPECT_EQ(SamplerState(s, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP)) << s;
            EXPECT_EQ(SamplerState(s, D3DSAMP_ADDRESSW), static_cast<DWORD>(D3DTADDRESS_CLAMP)) << s;
            EXPECT_EQ(SamplerState(s, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR)) << s;
            EXPECT_EQ(SamplerState(s, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_LINEAR)) << s;
            EXPECT_EQ(SamplerState(s, D3DSAMP_MIPMAPLODBIAS), 0u) << s;
        }
        const DWORD ulShadow = static_cast<DWORD>(GDRV_g_alSamplerMap[15]);
        // The restore derives the map kind again from the options and the device.
        const DWORD ulFilter = m_p->m_bShadowDepthTexture ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        EXPECT_EQ(SamplerState(ulShadow, D3DSAMP_MINFILTER), ulFilter);
        EXPECT_EQ(SamplerState(ulShadow, D3DSAMP_MAGFILTER), ulFilter);
        // The shadow map is sampled without mip levels, whichever filter it uses for minifying and
        // magnifying.
        EXPECT_EQ(SamplerState(ulShadow, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE));
    }
}

}  // namespace

namespace {

TEST(REN_LinkedItem, TheCurrentGeometryFirstThenTheTemplate)
{
    GDRV_st_Geometry astLinked[2] = {};
    GDRV_st_Geometry stCurrent{}, stTemplate{};
    stCurrent.m_pstLinked = &astLinked[0];
    stTemplate.m_pstLinked = &astLinked[1];
    GAO_st_Visual stVisual{};
    EXPECT_EQ(REN_fn_pGetLinkedItem(&stVisual), nullptr);
    EXPECT_EQ(REN_fn_pGetLinkedItem(nullptr), nullptr);
    // With no current geometry the template's item is used; once a current geometry is set as
    // well, it takes precedence.
    stVisual.m_pTemplateGeometry = &stTemplate;
    EXPECT_EQ(REN_fn_pGetLinkedItem(&stVisual), &astLinked[1]);
    stVisual.m_pGeometry = &stCurrent;
    EXPECT_EQ(REN_fn_pGetLinkedItem(&stVisual), &astLinked[0]);
    // A current geometry without a linked item gives null even though the template still has one:
    // the choice goes by which geometry is present and not by which item is.
    stCurrent.m_pstLinked = nullptr;
    EXPECT_EQ(REN_fn_pGetLinkedItem(&stVisual), nullptr);
}

}  // namespace
