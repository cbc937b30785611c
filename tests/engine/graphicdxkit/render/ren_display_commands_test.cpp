// The frame task Draw: the display list a world's viewports give, its run on
// the headless device, viewport targets and the queue of script edits.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/render/ren_connect.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_quad_tree.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "engine/world/wor_view_target.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Gives each test a headless device, a renderer state and an empty world made current, with high
// dynamic range switched off. TearDown puts the process-wide values back and frees the viewports
// before the world that lists them.
class REN_Draw : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        REN_fn_vConnect();  // the device layer's presents reach the renderer through it
        ASSERT_TRUE(Create());
        ASSERT_NE(REN_fn_pstCreateRendererState(), nullptr);
        // The switch is global to the process, so its value is kept here for TearDown. Tests that
        // need the other display list turn it on themselves.
        m_bHdr = GDRV_g_bHighDynamicRange;
        GDRV_g_bHighDynamicRange = 0;
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
        m_pSaved = WOR_g_CurrentWorld;
        WOR_g_CurrentWorld = m_pWorld;
        // Frame 0 is a multiple of any interval, so a test that calls the draw task directly finds
        // its viewports due.
        ENG_fn_pdGetClock()->m_ullFrameCounter = 0;
    }
    void TearDown() override
    {
        // Restored before the world is destroyed, so the global pointer does not outlive the world
        // it names.
        WOR_g_CurrentWorld = m_pSaved;
        // The world keeps the viewports in use; they are the test's to free.
        auto* pstEntries = ENG_fn_pArrayData<WOR_st_ViewportEntry>(&m_pWorld->m_stViewports);
        for (u32 i = 0; i < m_pWorld->m_stViewports.m_ulCount; ++i) {
            REN_fn_vFreeViewport(pstEntries[i].m_pstViewport);
            // Cleared so that the table holds no pointer to a freed viewport while the world is
            // being destroyed.
            pstEntries[i].m_pstViewport = nullptr;
        }
        WOR_fn_vDestroyWorld(m_pWorld);
        REN_g_stFade.m_bActive = 0;
        GDRV_g_bHighDynamicRange = m_bHdr;
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }
    // A viewport over the whole 640 x 480 screen in the world's table.
    REN_st_Viewport* AddViewport(u8 ucPriority, u16 uwFlags = 0, u16 uwWidth = 640)
    {
        // A width of 0 makes a viewport that covers no pixels; the tests of failing commands rely
        // on this.
        REN_st_Viewport* v = REN_fn_pstCreateSizedViewport(uwWidth, 480, 0, 0);
        EXPECT_NE(v, nullptr);
        v->m_uwFlags = uwFlags;
        v->m_ucDrawPriority = ucPriority;
        // 255 is the answer for a viewport that got no place in the table.
        EXPECT_NE(WOR_fn_ucAddViewport(m_pWorld, v), 255);
        return v;
    }
    // Returns a copy, so a test can go on reading the commands after the world rebuilds or clears
    // its list. An empty list gives an empty vector.
    std::vector<REN_st_DisplayCommand> List() const
    {
        const auto* p = ENG_fn_pArrayData<REN_st_DisplayCommand>(&m_pWorld->m_stDisplayList);
        return {p, p + m_pWorld->m_stDisplayList.m_ulCount};
    }
    // The fields of a command that ExpectList compares. The data pointer is not among them, so a
    // test that cares about it has to look at it separately.
    struct Expected {
        REN_tdpfn_bCommand pfn;
        REN_st_Viewport* pArgument;
        u32 ulFlags;
        u32 ulValue;
    };
    // Compares the world's list with the expected one in order. The size assertion leaves this
    // helper before a short list could be indexed past its end, but the calling test carries on.
    void ExpectList(const std::vector<Expected>& astExpected) const
    {
        const std::vector<REN_st_DisplayCommand> ast = List();
        ASSERT_EQ(ast.size(), astExpected.size());
        for (size_t i = 0; i < ast.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ast[i].m_pfnCommand, astExpected[i].pfn);
            EXPECT_EQ(ast[i].m_pArgument, astExpected[i].pArgument);
            EXPECT_EQ(ast[i].m_ulFlags, astExpected[i].ulFlags);
            EXPECT_EQ(ast[i].m_ulValue, astExpected[i].ulValue);
        }
    }
    // Sets the clock first, because the draw task reads the frame number to decide which viewports
    // are due.
    void Frame(u64 ullFrame)
    {
        ENG_fn_pdGetClock()->m_ullFrameCounter = ullFrame;
        REN_fn_vDrawTask(m_pWorld);
    }
    // The viewport's per-frame word: cleared when the viewport is drawn.
    static void Mark(REN_st_Viewport* v) { v->m_aulWordsB[0] = 7; }
    // The answer means something only after Mark, which sets the word to a nonzero value that a
    // draw then clears.
    static bool Drawn(const REN_st_Viewport* v) { return v->m_aulWordsB[0] == 0; }

    WOR_st_World* m_pWorld = nullptr;
    WOR_st_World* m_pSaved = nullptr;
    u8 m_bHdr = 0;
};

TEST_F(REN_Draw, WithoutHdrEveryViewportGetsItsFiveCommandsByPriority)
{
    REN_st_Viewport* v2 = AddViewport(2, 0x1);
    REN_st_Viewport* v5 = AddViewport(5);
    // 0x10 & 0xF is 0, so this one sorts behind priorities 5 and 2 in spite of its larger raw
    // value.
    REN_st_Viewport* v0 = AddViewport(0x10);  // only the low four bits count
    REN_fn_vDrawTask(m_pWorld);
    // The object views come once, ahead of the viewports that may show them. With five commands
    // for each of three viewports and one to end the frame, that makes 1 + 3 * 5 + 1 = 17.
    std::vector<Expected> ast = {{&REN_fn_bCmdDrawObjectViews, nullptr, 1, 0x12F}};
    for (REN_st_Viewport* v : {v5, v2, v0}) {
        ast.push_back({&REN_fn_bCmdBeginViewport, v, 0, 0});
        ast.push_back({&REN_fn_bCmdCollectObjects, v, 1, 0x80000000u});
        ast.push_back({&REN_fn_bCmdRequestDustVolumes, nullptr, 0, 0});
        ast.push_back({&REN_fn_bCmdRequestMenus, nullptr, 0, 0});
        ast.push_back({&REN_fn_bCmdDrawViewport, v, 0x17F, 0});
    }
    ast.push_back({&REN_fn_bCmdEndFrame, nullptr, 0, 0});
    ExpectList(ast);
    EXPECT_EQ(ast.size(), 17u);
    // Building the list takes back the request for a rebuild that adding the viewports made.
    EXPECT_EQ(m_pWorld->m_ucViewportsChanged, 0);
    EXPECT_EQ(v2->m_uwFlags & 0xC, 0x8);
}

TEST_F(REN_Draw, WithHdrOnlyTheFirstFlaggedViewportIsDrawn)
{
    // The highest priority does not help here: without flag 0x1 this viewport gets no command in
    // either list below.
    AddViewport(9);
    REN_st_Viewport* v = AddViewport(1, 0x1);
    GDRV_g_bHighDynamicRange = 1;
    // While a fade is active the list shrinks to three commands: the scene is not collected or
    // drawn again, and only the fade runs over the post viewport.
    REN_g_stFade.m_bActive = 1;
    REN_fn_vBuildDisplayCommands(m_pWorld);
    ExpectList({{&REN_fn_bCmdBeginPostViewport, v, 0, 0},
                {&REN_fn_bCmdUpdateFade, v, 1, 0},
                {&REN_fn_bCmdEndFrame, nullptr, 0, 0}});
    EXPECT_TRUE(v->m_uwFlags & 0x80);

    REN_g_stFade.m_bActive = 0;
    // The first build took this flag back, and ending the fade by plain assignment does not raise
    // it. The test therefore asks for the second build itself.
    m_pWorld->m_ucViewportsChanged = 1;
    REN_fn_vBuildDisplayCommands(m_pWorld);
    // The menus are requested after the post viewport has begun, whereas the list without high
    // dynamic range requests them before the viewport is drawn. They are then drawn by the command
    // that follows the post step.
    ExpectList({{&REN_fn_bCmdDrawObjectViews, nullptr, 1, 0x12F},
                {&REN_fn_bCmdBeginViewport, v, 0, 0},
                {&REN_fn_bCmdCollectObjects, v, 1, 0x80000000u},
                {&REN_fn_bCmdRequestDustVolumes, nullptr, 0, 0},
                {&REN_fn_bCmdDrawViewport, v, 0x17F, 0},
                {&REN_fn_bCmdRenderViewToTarget, v, 0, 0},
                {&REN_fn_bCmdBeginPostViewport, v, 0, 0},
                {&REN_fn_bCmdRequestMenus, nullptr, 0, 0},
                {&REN_fn_bCmdDrawAfterPost, v, 0, 0},
                {&REN_fn_bCmdEndFrame, nullptr, 0, 0}});
    // Entry 5 is the copy of the view to its target. It carries the viewport as its data pointer
    // as well, which ExpectList does not compare.
    EXPECT_EQ(List()[5].m_pData, v);
}

TEST_F(REN_Draw, AHandBuiltListOrAWorldWithoutPrimaryViewportIsLeftAlone)
{
    AddViewport(0);  // no primary viewport
    REN_fn_vDrawTask(m_pWorld);
    EXPECT_TRUE(List().empty());
    // With no primary viewport nothing is built and the request stays raised, so a later frame can
    // still build the list once there is one.
    EXPECT_EQ(m_pWorld->m_ucViewportsChanged, 1);

    AddViewport(0, 0x1);
    // The two nines tell this entry from the end-of-frame command of a built list, which has zeros
    // there. A rebuild would therefore show even though the function is the same.
    const REN_st_DisplayCommand stOwn = {&REN_fn_bCmdEndFrame, nullptr, nullptr, 9, 9};
    ASSERT_NE(ENG_fn_pArrayPush(&m_pWorld->m_stDisplayList, sizeof stOwn, &stOwn), nullptr);
    // The rebuild request is still raised at this point, so it is this flag alone that keeps the
    // draw task from replacing the list.
    m_pWorld->m_ucManualList = 1;
    REN_fn_vDrawTask(m_pWorld);
    ExpectList({{&REN_fn_bCmdEndFrame, nullptr, 9, 9}});
}

TEST_F(REN_Draw, AViewportIsProcessedOnFramesThatAreAMultipleOfItsInterval)
{
    REN_st_Viewport* v = AddViewport(0, 0x1);
    struct Case {
        u8 ucInterval;
        std::vector<u64> aullDrawn;  // of frames 0 to 6
    };
    // An interval of 3 gives frames 0, 3 and 6. An interval of 0 must mean every frame and must
    // not reach a division.
    for (const Case& c : {Case{3, {0, 3, 6}}, Case{0, {0, 1, 2, 3, 4, 5, 6}}}) {
        SCOPED_TRACE(int(c.ucInterval));
        v->m_ucFrameInterval = c.ucInterval;
        std::vector<u64> aull;
        for (u64 f = 0; f <= 6; ++f) {
            Mark(v);
            // A second witness beside Mark. A viewport that is not due must skip its collection
            // too, and in that case the -1 survives the frame.
            REN_g_fCloseRangeScale = -1.0f;  // the collection sets it
            Frame(f);
            if (Drawn(v)) {
                EXPECT_EQ(REN_g_fCloseRangeScale, 5.0f);
                aull.push_back(f);
            } else {
                EXPECT_EQ(REN_g_fCloseRangeScale, -1.0f);
            }
        }
        EXPECT_EQ(aull, c.aullDrawn);
    }
    // Skipped commands pass true through, even for a viewport that could
    // not be begun.
    v->m_ucFrameInterval = 3;
    // With no width the viewport cannot be begun, which makes a skipped command and one that ran
    // and failed give different results.
    v->m_fRelativeWidth = 0.0f;
    REN_st_DisplayCommand st = {nullptr, v, nullptr, 0x17F, 0};
    // Frame 1 is not a multiple of 3, so the begin is skipped and passes its 1 through. Frame 3 is
    // due, so the begin runs and fails with 0.
    for (auto [ullFrame, bBegin] : {std::pair{u64(1), u8(1)}, std::pair{u64(3), u8(0)}}) {
        ENG_fn_pdGetClock()->m_ullFrameCounter = ullFrame;
        // The last argument is the result of the command before, which a command hands on when it
        // has nothing to report itself.
        EXPECT_EQ(REN_fn_bCmdBeginViewport(m_pWorld, &st, 1), bBegin);
        EXPECT_EQ(REN_fn_bCmdCollectObjects(m_pWorld, &st, 1), 1);
        EXPECT_EQ(REN_fn_bCmdDrawViewport(m_pWorld, &st, 1), 1);
    }
}

TEST_F(REN_Draw, AViewportWithoutPixelsFailsWhileTheNextOneDraws)
{
    // Priority 5 puts the failing viewport first, so the other one is drawn only if a failure does
    // not end the whole run.
    REN_st_Viewport* vEmpty = AddViewport(5, 0, 0);
    REN_st_Viewport* v = AddViewport(0, 0x1);
    v->m_fRelativeWidth = 0.5f;
    Mark(vEmpty);
    Mark(v);
    REN_fn_vDrawTask(m_pWorld);
    EXPECT_FALSE(Drawn(vEmpty));
    EXPECT_TRUE(Drawn(v));
    REN_st_DisplayCommand st = {nullptr, vEmpty, nullptr, 0x17F, 0};
    EXPECT_EQ(REN_fn_bCmdBeginViewport(m_pWorld, &st, 1), 0);
    // The collection is handed the 0 of a failed begin and returns it, and the draw returns it in
    // turn. This is how a failure travels along one viewport's commands.
    EXPECT_EQ(REN_fn_bCmdDrawViewport(m_pWorld, &st, REN_fn_bCmdCollectObjects(m_pWorld, &st, 0)), 0);
}

TEST_F(REN_Draw, OneFrameBeginsOnceSetsTheViewportAndPresentsOnce)
{
    REN_st_Viewport* v = AddViewport(0, 0x1);
    v->m_fRelativeX = 0.25f;
    v->m_fRelativeWidth = 0.5f;
    v->m_fRelativeHeight = 0.5f;
    // Built before the log and the counters start, so the differences below belong to one draw
    // task.
    REN_fn_vBuildDisplayCommands(m_pWorld);
    D3D9_fn_vLogDraws(Device(), true);
    // The counters keep adding up, so scenes, presents and draws are compared as differences. The
    // invalid calls are compared as a total, which takes in the calls before this point too.
    const D3D9_st_DeviceCounters stBefore = D3D9_fn_stGetCounters(Device());
    REN_fn_vDrawTask(m_pWorld);
    D3D9_fn_vLogDraws(Device(), false);
    const D3D9_st_DeviceCounters st = D3D9_fn_stGetCounters(Device());
    EXPECT_EQ(st.m_ulScenes - stBefore.m_ulScenes, 1u);
    EXPECT_EQ(st.m_ulPresents - stBefore.m_ulPresents, 1u);
    EXPECT_EQ(st.m_ulDraws - stBefore.m_ulDraws, 0u);
    EXPECT_EQ(st.m_ulInvalidCalls, 0u);
    std::vector<D3D9_st_LoggedCall> astPresents;
    u32 ulClears = 0;
    for (const D3D9_st_LoggedCall& stCall : D3D9_fn_astGetDrawLog(Device())) {
        // The viewport's scene pass clears target, depth and stencil once.
        if (stCall.m_eCall == D3D9_eLoggedCall::Clear)
            ulClears += stCall.m_aulArguments[1] == 7;
        if (stCall.m_eCall == D3D9_eLoggedCall::Present)
            astPresents.push_back(stCall);
    }
    EXPECT_EQ(ulClears, 1u);
    ASSERT_EQ(astPresents.size(), 1u);
    // The relative rectangle turned into pixels: 0.25 * 640 = 160, 0.5 * 640 = 320 and 0.5 * 480 =
    // 240.
    EXPECT_EQ(astPresents[0].m_stViewport.X, 160u);
    EXPECT_EQ(astPresents[0].m_stViewport.Y, 0u);
    EXPECT_EQ(astPresents[0].m_stViewport.Width, 320u);
    EXPECT_EQ(astPresents[0].m_stViewport.Height, 240u);
}

TEST_F(REN_Draw, ANestedRunReturnsAtOnce)
{
    AddViewport(0, 0x1);
    REN_fn_vBuildDisplayCommands(m_pWorld);
    const D3D9_st_DeviceCounters stBefore = D3D9_fn_stGetCounters(Device());
    // Set by hand to look like a run already in progress. The inner call must present nothing and
    // must leave the flag up, since it belongs to the outer run.
    REN_g_bRunningCommands = 1;
    REN_fn_vRunDisplayCommands(m_pWorld, &m_pWorld->m_stDisplayList);
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulPresents, stBefore.m_ulPresents);
    EXPECT_EQ(REN_g_bRunningCommands, 1);
    // Taken down again by hand, because the refused call did not do it, and the next call is meant
    // to run for real.
    REN_g_bRunningCommands = 0;
    REN_fn_vRunDisplayCommands(m_pWorld, &m_pWorld->m_stDisplayList);
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulPresents, stBefore.m_ulPresents + 1);
}

TEST_F(REN_Draw, AFailingObjectViewStopsTheLaterOnes)
{
    AddViewport(0, 0x1);
    // The viewports get the table indices 0, 1 and 2 in the order they are added, and the object
    // views below name them by those indices.
    REN_st_Viewport* vFirst = AddViewport(0, 0, 0);
    REN_st_Viewport* vSecond = AddViewport(0);
    // An arbitrary value that has to be back after the command, whether the views succeed or one
    // of them fails.
    Device()->SetRenderState(D3DRS_CLIPPLANEENABLE, 5);
    struct Case {
        REN_st_Viewport* pFirst;
        u8 bResult;
        bool bSecondDrawn;
    };
    // In the first case the view without pixels leads and fails, so the second is not reached. In
    // the second case both entries name the good viewport, and the command succeeds.
    for (const Case& c : {Case{vFirst, 0, false}, Case{vSecond, 1, true}}) {
        // The views are pushed without target or owner, so resetting the count is enough to empty
        // the array between the cases.
        m_pWorld->m_stObjectViews.m_ulCount = 0;
        for (REN_st_Viewport* v : {c.pFirst, vSecond}) {
            const u8 ucIndex = v == vFirst ? 1 : 2;
            REN_st_ObjectView st = {ucIndex, nullptr, nullptr};
            ASSERT_NE(ENG_fn_pArrayPush(&m_pWorld->m_stObjectViews, sizeof st, &st), nullptr);
        }
        Mark(vSecond);
        REN_st_DisplayCommand st = {&REN_fn_bCmdDrawObjectViews, nullptr, nullptr, 1, 0x12F};
        EXPECT_EQ(REN_fn_bCmdDrawObjectViews(m_pWorld, &st, 1), c.bResult);
        EXPECT_EQ(Drawn(vSecond), c.bSecondDrawn);
        EXPECT_EQ(RenderState(D3DRS_CLIPPLANEENABLE), 5u);
        // An empty stack shows that each saved clip plane state was taken off again, on the
        // failing path as well. One left behind would upset later restores.
        EXPECT_EQ(Driver()->m_astStateStacks[D3DRS_CLIPPLANEENABLE].m_ulCount, 0u);
        EXPECT_EQ(REN_fn_pstGetRendererState()->m_pstObjectView, nullptr);
        EXPECT_EQ(m_pWorld->m_ucObjectViewsInProgress, 0);
    }
}

TEST_F(REN_Draw, ViewportTargets)
{
    GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstCreateRenderTargetPool();
    ASSERT_NE(pstPool, nullptr);
    // Indices from 254 up are no pool targets, and 255 names the screen in the calls below.
    const u8 ucTarget = GDRV_fn_ucAcquireRenderTarget(256, 128, 5, 18, 0);
    ASSERT_LT(ucTarget, 254);
    REN_st_Viewport* v = AddViewport(0);  // index 0, no primary yet
    // The screen without a primary viewport: refused, nothing changes.
    EXPECT_FALSE(REN_fn_bSetViewportTarget(0, 255, 0));
    EXPECT_EQ(v->m_ucRenderTarget, 255);
    // The index just past the acquired target and a far one are both refused, since no target
    // exists at either.
    for (u8 ucBad : {u8(ucTarget + 1), u8(200)})
        EXPECT_FALSE(REN_fn_bSetViewportTarget(0, ucBad, 0));
    EXPECT_FALSE(REN_fn_bSetViewportTarget(7, ucTarget, 0));  // no such viewport

    // The last argument chooses what is set: 0 is the target the viewport draws into, 1 the source
    // it reads from. Setting the first also takes the base size over from the target.
    ASSERT_TRUE(REN_fn_bSetViewportTarget(0, ucTarget, 0));
    EXPECT_EQ(v->m_ucRenderTarget, ucTarget);
    EXPECT_EQ(v->m_uwBaseWidth, 256);
    EXPECT_EQ(v->m_uwBaseHeight, 128);
    ASSERT_TRUE(REN_fn_bSetViewportTarget(0, ucTarget, 1));
    EXPECT_EQ(v->m_ucSourceTarget, ucTarget);
    EXPECT_TRUE(v->m_uwFlags & 0x40);

    REN_st_Viewport* vPrimary = AddViewport(0, 0x1);
    vPrimary->m_fRelativeX = 0.5f;
    vPrimary->m_fRelativeWidth = 0.5f;
    // Clearing the source drops flag 0x40 and leaves the render target as it was, so the two are
    // independent.
    ASSERT_TRUE(REN_fn_bSetViewportTarget(0, 255, 1));
    EXPECT_FALSE(v->m_uwFlags & 0x40);
    EXPECT_EQ(v->m_ucSourceTarget, 255);
    EXPECT_EQ(v->m_ucRenderTarget, ucTarget);
    // The screen is accepted now that a primary viewport exists. The base rectangle comes from
    // that one's pixels, so x and width are both 0.5 * 640 = 320.
    ASSERT_TRUE(REN_fn_bSetViewportTarget(0, 255, 0));
    EXPECT_EQ(v->m_ucRenderTarget, 255);
    EXPECT_EQ(v->m_uwBaseX, 320);
    EXPECT_EQ(v->m_uwBaseWidth, 320);
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

// A view named a pool index with no target there keeps the target it holds
// and its index: holding none while naming the index, it would draw into
// whatever the pool makes there next, which nothing keeps for it.
TEST_F(REN_Draw, AViewNamedAnIndexWithNoTargetKeepsTheOneItHolds)
{
    GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstCreateRenderTargetPool();
    ASSERT_NE(pstPool, nullptr);
    const u8 ucTarget = GDRV_fn_ucAcquireRenderTarget(256, 128, 5, 18, 0);
    ASSERT_LT(ucTarget, 254);
    TEX_st_RenderTarget* pstTarget = GDRV_fn_pstGetPoolTarget(ucTarget);
    REN_st_Viewport* v = AddViewport(0);
    // An index next to the valid one, one further off and the last one below 254, each tried for
    // both kinds of target.
    for (const u8 ucNone : {u8(ucTarget + 1), u8(200), u8(253)})
        for (const u8 bSource : {u8(0), u8(1)}) {
            SCOPED_TRACE(testing::Message() << "index " << int(ucNone) << (bSource ? ", source" : ", render"));
            ASSERT_TRUE(REN_fn_bSetViewportTarget(0, ucTarget, bSource));
            // Read after the valid target is set. A refused call that let the target go, or took
            // it a second time, would change this count.
            const u16 uwHolders = TEX_fn_uwTextureHolders(&pstTarget->m_stTexture);
            // The two kinds go through different functions, so the rule has to hold in both of
            // them.
            EXPECT_FALSE(bSource ? REN_fn_bSetViewportHdrTarget(v, ucNone)
                                 : REN_fn_bHoldViewportTarget(v, bSource, ucNone));
            EXPECT_EQ(v->m_apstHeldTargets[bSource], pstTarget) << "let go of the target it draws with";
            EXPECT_EQ(TEX_fn_uwTextureHolders(&pstTarget->m_stTexture), uwHolders);
            EXPECT_EQ(bSource ? v->m_ucSourceTarget : v->m_ucRenderTarget, ucTarget);
        }
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

TEST_F(REN_Draw, QueuedScriptEditsReachTheListInTheirOrder)
{
    AddViewport(0, 0x1);
    MAT_st_Material* aiSprites[3];
    for (MAT_st_Material*& p : aiSprites) {
        p = MAT_fn_pstCreateMaterial(0);
        // The test's own reference. It keeps the materials alive when the list lets go of its
        // references, and it makes 2 the right count while a command holds one.
        p->m_uwRefCount = 1;
    }
    // Queued ahead of the sprites, because the edits are applied in order: the list is already
    // hand-built when the sprites arrive.
    ASSERT_TRUE(REN_fn_bQueueStartManualList());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(REN_fn_bAddScreenSpriteCommand(0.5f * i, 1.0f, 2.0f, -0.25f, aiSprites[i], u8(i)));
    EXPECT_FALSE(REN_fn_bAddScreenSpriteCommand(0.0f, 0.0f, 1.0f, 1.0f, nullptr, 0)) << "no material, no sprite";
    EXPECT_TRUE(List().empty());  // nothing moves until Draw runs
    REN_fn_vDrawTask(m_pWorld);
    const std::vector<REN_st_DisplayCommand> ast = List();
    ASSERT_EQ(ast.size(), 3u);
    EXPECT_EQ(m_pWorld->m_ucManualList, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ast[i].m_pfnCommand, &REN_fn_bCmdQueueScreenSprite);
        EXPECT_EQ(ast[i].m_pArgument, aiSprites[i]);
        // The last argument of the queueing call ends up in the data pointer as a yes or no. Here
        // 0 and 2 give null and only 1 gives a value.
        EXPECT_EQ(ast[i].m_pData != nullptr, i == 1);
        EXPECT_EQ(aiSprites[i]->m_uwRefCount, 2) << "the command holds its material";
    }
    // The draw task also ran the list after applying the edits, so each of the three commands has
    // put its sprite into the renderer's own queue.
    const ENG_st_Array& stSprites = REN_fn_pstGetRendererState()->m_ScreenSprites;
    ASSERT_EQ(stSprites.m_ulCount, 3u);
    // For i = 2 the x is 0.5 * 2 = 1.0, and the negative last value arrives unchanged.
    const REN_st_ScreenSpriteEntry& stLast = ENG_fn_pArrayData<REN_st_ScreenSpriteEntry>(&stSprites)[2];
    EXPECT_EQ(stLast.m_afRect[0], 1.0f);
    EXPECT_EQ(stLast.m_afRect[3], -0.25f);
    EXPECT_EQ(stLast.m_pSprite, aiSprites[2]);
    REN_fn_pstClearDisplayLists(REN_fn_pstGetRendererState());
    ENG_fn_vArrayFree(&REN_fn_pstGetRendererState()->m_ScreenSprites);

    // Ending the hand-built list asks for a rebuild and builds at once.
    ASSERT_TRUE(REN_fn_bQueueEndManualList(0));
    REN_fn_vApplyQueuedDisplayEdits(m_pWorld);
    EXPECT_EQ(m_pWorld->m_ucManualList, 0);
    // One viewport gives 1 + 5 + 1 = 7 commands, and none of the three sprites is among them.
    EXPECT_EQ(List().size(), 7u);
    for (MAT_st_Material* p : aiSprites) {
        EXPECT_EQ(p->m_uwRefCount, 1) << "the rebuilt list let the sprites' materials go";
        // Gives up the test's own reference, the last one left once the list has been rebuilt.
        MAT_fn_lReleaseMaterial(p);
    }
}

// Edits applied with no world to take them are dropped: the sprite and quad
// commands among them let their materials go (and the quad its copy) rather
// than keep them for ever.
TEST_F(REN_Draw, EditsDroppedForWantOfAWorldLetTheirMaterialsGo)
{
    MAT_st_Material* pMaterial = MAT_fn_pstCreateMaterial(0);
    ASSERT_NE(pMaterial, nullptr);
    pMaterial->m_uwRefCount = 1;
    ASSERT_TRUE(REN_fn_bAddScreenSpriteCommand(0.0f, 0.0f, 1.0f, 1.0f, pMaterial, 0));
    REN_st_MaterialQuad stQuad{};
    stQuad.m_pstMaterial = pMaterial;
    ASSERT_TRUE(REN_fn_bAddMaterialQuadCommand(nullptr, &stQuad));
    // One reference is the test's own, one belongs to the queued sprite and one to the queued
    // quad.
    ASSERT_EQ(pMaterial->m_uwRefCount, 3);
    REN_fn_vApplyQueuedDisplayEdits(nullptr);
    EXPECT_EQ(pMaterial->m_uwRefCount, 1) << "the dropped commands kept their references";
    // A second pass, this time with a world, shows that the dropped edits left the queue for good
    // and were not just passed over.
    REN_fn_vApplyQueuedDisplayEdits(m_pWorld);
    EXPECT_TRUE(List().empty()) << "the dropped commands came back";
    MAT_fn_lReleaseMaterial(pMaterial);
}

// The channels whose occlusion results the world's cells read in a frame.
std::vector<u8> s_aucReadChannels;
GAO_st_GameObject* s_apQueried[1] = {nullptr};
// One null entry: the count makes the list non-empty, and the replacement for the reading call
// notes its channel without looking at an object.
WOR_st_OcclusionList s_stQueried = {s_apQueried, 1};

TEST_F(REN_Draw, AFrameAgesTheDrawnSlotsCellsAndReadsTheQueriesOfSlotsNoViewportUsed)
{
    REN_st_Viewport* v0 = AddViewport(0, 0x1);
    REN_st_Viewport* v1 = AddViewport(0);
    for (REN_st_Viewport* v : {v0, v1}) {
        ASSERT_NE(v, nullptr);
        v->m_fRelativeWidth = v->m_fRelativeHeight = 1.0f;
    }
    const WOR_st_RenderCalls stSaved = WOR_g_stRenderCalls;
    // Starts from the installed table, so the two calls below are replaced and the rest keep
    // working during the frame.
    WOR_st_RenderCalls stCalls = stSaved;
    stCalls.m_pfnGetOcclusionList = [] { return &s_stQueried; };
    // A lambda without captures turns into a plain function pointer, which is why the channels are
    // gathered in a variable at file scope.
    stCalls.m_pfnReadOcclusionQueries = [](u8 ucChannel, s32) {
        s_aucReadChannels.push_back(ucChannel);
        return 0u;
    };
    WOR_fn_vSetRenderCalls(&stCalls);
    // The vector outlives the test, so what an earlier run of it left behind must go first.
    s_aucReadChannels.clear();
    // Slot 2 still has a query in flight from an earlier frame; slot 3 has none.
    REN_st_RendererState* p = REN_fn_pstGetRendererState();
    // A slot holds the objects whose queries it issued.
    static GAO_st_GameObject s_stObject{};
    // One object in its list is what makes slot 2 count as having a query in flight, though no
    // viewport draws with that slot.
    ASSERT_TRUE(ENG_fn_bArrayPushPointer(&p->m_astViewSlot[2].m_Visuals, &s_stObject));
    WOR_st_QuadNode& n = m_pWorld->m_pstQuadTree->m_astNodes[5];
    // A cell keeps its age in the upper five bits, and its index is the view slot. Fresh is 31, so
    // the byte is 31 << 3 = 248.
    for (u32 c = 0; c < 4; ++c)
        n.m_aucCells[c] = u8(WOR_C_ucCellFresh << 3);
    Frame(1);
    // Put back straight after the frame, before the checks, so the replaced calls serve that one
    // frame.
    WOR_fn_vSetRenderCalls(&stSaved);

    // Each drawn viewport ages its own slot; 31 drops outside the period too.
    EXPECT_EQ(n.m_aucCells[0] >> 3, 30);
    EXPECT_EQ(n.m_aucCells[1] >> 3, 30);
    EXPECT_EQ(n.m_aucCells[2] >> 3, 31);
    EXPECT_EQ(n.m_aucCells[3] >> 3, 31);
    // Sorted because the order in which the slots are read is not part of the rule.
    std::sort(s_aucReadChannels.begin(), s_aucReadChannels.end());
    // Slots 0 and 1 belong to the two viewports and slot 2 has its query left over. Slot 3 has
    // nothing to read and must not appear.
    EXPECT_EQ(s_aucReadChannels, (std::vector<u8>{0, 1, 2}));
    EXPECT_EQ(m_pWorld->m_ulViewportsUsed, 0x3u);
    EXPECT_EQ(p->m_ucViewSlot, 15);
    // Takes the test's static object out of the renderer state again, so that later users of the
    // slot do not find it there.
    p->m_astViewSlot[2].m_Visuals.m_ulCount = 0;
}

TEST_F(REN_Draw, EachRunReleasesTheWorldsGeometryOnceItIsFourFramesOld)
{
    GAO_st_LinkOwner& st = m_pWorld->m_stDeferredRelease;
    st.m_pstDeferred = static_cast<GAO_st_DeferredGeometry*>(ENG_fn_pAlignedAlloc16(2 * sizeof(GAO_st_DeferredGeometry)));
    ASSERT_NE(st.m_pstDeferred, nullptr);
    st.m_ulDeferredCapacity = 2;
    // At frame count 10 these stamps mean ages of 3 and 10. The first run therefore releases the
    // second entry and keeps the first.
    for (u32 ulStamp : {7u, 0u}) {
        GDRV_st_Geometry* pGeometry = GDRV_fn_pstAllocGeometry(0, 1);
        ASSERT_NE(pGeometry, nullptr);
        pGeometry->m_uwRefCount = 1;
        st.m_pstDeferred[st.m_ulDeferredCount++] = {pGeometry, ulStamp};
    }
    // Set by hand to give both entries an age at once, without running ten frames first.
    st.m_ulFrameCount = 10;
    Frame(0);  // no viewport: the list is empty, the queue still ages
    EXPECT_EQ(st.m_ulDeferredCount, 1u);
    EXPECT_EQ(st.m_pstDeferred[0].m_ulStamp, 7u);
    Frame(1);
    // By now the count has passed 7 + 4 = 11, so the remaining geometry is old enough and goes.
    Frame(2);
    EXPECT_EQ(st.m_ulDeferredCount, 0u);
    // Each of the three runs adds one, the run without a viewport included: 10 + 3 = 13.
    EXPECT_EQ(st.m_ulFrameCount, 13u);
}

// ---- object views ----

// What the owner of an object view was handed.
const void* g_pTextureOwner = nullptr;
// The hooks are plain functions without room for test state, so what they are handed is recorded
// in globals. Tests that use one reset it or compare it after a fresh call.
TEX_st_Texture* g_pstOwnerTexture = nullptr;
MTH_st_Matrix g_stOwnerView, g_stOwnerProjectionView;
u32 g_ulOwnerViews = 0;

// Notes the last call. A null texture means that the owner has nothing to show any more.
void SetOwnerTexture(void* pOwner, TEX_st_Texture* pstTexture)
{
    g_pTextureOwner = pOwner;
    g_pstOwnerTexture = pstTexture;
}
// Copies the matrices instead of keeping the pointers, since they belong to the caller and are
// read long after the call.
void SetOwnerView(void*, const MTH_st_Matrix* pView, const MTH_st_Matrix* pProjectionView)
{
    g_stOwnerView = *pView;
    g_stOwnerProjectionView = *pProjectionView;
    ++g_ulOwnerViews;
}
// The mirror is the plane z = 2.
bool MirrorPlane(const void*, f32* pf)
{
    // The plane is given as normal and offset: 0x + 0y + 1z - 2 = 0, which holds where z = 2.
    const f32 af[4] = {0.0f, 0.0f, 1.0f, -2.0f};
    std::copy(af, af + 4, pf);
    return true;
}

// Finds the listener by its context, which for an object view is its owner, and gives null if
// there is none. The pointer leads into the driver's array and is good only until that array
// changes.
const GDRV_st_DeviceListener* ListenerOf(const void* pOwner)
{
    const ENG_st_Array& a = GDRV_g_poDriver->m_stListeners;
    for (u32 i = 0; i < a.m_ulCount; ++i)
        if (ENG_fn_pArrayData<GDRV_st_DeviceListener>(&a)[i].m_pContext == pOwner)
            return &ENG_fn_pArrayData<GDRV_st_DeviceListener>(&a)[i];
    return nullptr;
}

TEST_F(REN_Draw, AnObjectViewHasAHalfSizeTargetAViewportAndAListenerUntilItIsRemoved)
{
    GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstCreateRenderTargetPool();
    ASSERT_NE(pstPool, nullptr);
    REN_st_HigherCalls stCalls;
    stCalls.m_pfnSetOwnerTexture = &SetOwnerTexture;
    REN_fn_vSetHigherCalls(&stCalls);
    int iMirror = 0;
    // The address of an int serves as the owner's identity. There is no visual behind it, so it
    // may be compared and handed on but not read.
    auto* pOwner = reinterpret_cast<GAO_st_Visual*>(&iMirror);

    // Without a primary viewport the world sizes the target from the screen
    // (half of 640 x 480, plus one halved), and the view gets its viewport.
    REN_fn_vAddObjectView(m_pWorld, pOwner);
    ASSERT_EQ(m_pWorld->m_stObjectViews.m_ulCount, 1u);
    REN_st_ObjectView* pstView = ENG_fn_pArrayData<REN_st_ObjectView>(&m_pWorld->m_stObjectViews);
    ASSERT_NE(pstView->m_pstTarget, nullptr);
    // The request is half the screen: 640 / 2 = 320 by 480 / 2 = 240.
    const TEX_st_RenderTarget* pstScreenSized = GDRV_fn_pstGetPoolTarget(pstView->m_pstTarget->m_ucTarget);
    ASSERT_NE(pstScreenSized, nullptr);
    EXPECT_EQ(pstScreenSized->m_uwRequestedWidth, 320);
    EXPECT_EQ(pstScreenSized->m_uwRequestedHeight, 240);
    EXPECT_NE(pstView->m_ucViewport, 255);
    EXPECT_EQ(g_pstOwnerTexture, &pstScreenSized->m_stTexture);
    // Takes the owner first and the world second, the other way round from the call that adds the
    // view.
    REN_fn_vRemoveObjectView(pOwner, m_pWorld);
    EXPECT_EQ(m_pWorld->m_stObjectViews.m_ulCount, 0u);
    EXPECT_EQ(ListenerOf(pOwner), nullptr);
    EXPECT_EQ(g_pstOwnerTexture, nullptr);

    AddViewport(0, 0x1);
    // Counted while no object view exists, so the check at the end can tell whether each view took
    // its listener away.
    const u32 ulListeners = GDRV_g_poDriver->m_stListeners.m_ulCount;
    REN_fn_vAddObjectView(m_pWorld, pOwner);
    REN_fn_vAddObjectView(m_pWorld, pOwner);  // one view per owner
    ASSERT_EQ(m_pWorld->m_stObjectViews.m_ulCount, 1u);
    // Fetched anew, because the earlier pointer led to a view that has since been removed.
    pstView = ENG_fn_pArrayData<REN_st_ObjectView>(&m_pWorld->m_stObjectViews);
    const u8 ucViewport = pstView->m_ucViewport;
    REN_st_Viewport* v = WOR_fn_pstGetViewport(m_pWorld, ucViewport);
    ASSERT_NE(v, nullptr);
    const u8 ucTarget = pstView->m_pstTarget->m_ucTarget;
    const TEX_st_RenderTarget* pstTarget = GDRV_fn_pstGetPoolTarget(ucTarget);
    ASSERT_NE(pstTarget, nullptr);
    // The repeated add took no second reference, so a single removal is enough to give the target
    // up.
    EXPECT_EQ(pstView->m_pstTarget->m_uwRefCount, 1);
    EXPECT_EQ(v->m_ucRenderTarget, ucTarget);
    EXPECT_EQ(v->m_uwLayerMask, 1);
    u16 uwX, uwY, uwWidth, uwHeight;
    REN_fn_vGetViewportPixelRect(v, &uwX, &uwY, &uwWidth, &uwHeight);
    EXPECT_EQ(uwWidth, 320);
    EXPECT_EQ(uwHeight, 240);
    EXPECT_EQ(g_pTextureOwner, pOwner);
    EXPECT_EQ(g_pstOwnerTexture, &pstTarget->m_stTexture);
    EXPECT_NE(ListenerOf(pOwner), nullptr);

    // Around a device reset the target goes and comes back; the view keeps
    // its viewport.
    const GDRV_st_DeviceListener* pstListener = ListenerOf(pOwner);
    ASSERT_NE(pstListener, nullptr);
    // The two listener calls are made directly, in the order in which a device reset would make
    // them: release first, then restore.
    pstListener->m_pfnRelease(pOwner);
    EXPECT_EQ(pstView->m_pstTarget, nullptr);
    EXPECT_EQ(g_pstOwnerTexture, nullptr);
    pstListener->m_pfnRestore(pOwner);
    ASSERT_NE(pstView->m_pstTarget, nullptr);
    EXPECT_EQ(pstView->m_ucViewport, ucViewport);
    EXPECT_EQ(m_pWorld->m_stViewports.m_ulCount, 2u);
    // Compared with the target's present index and not with the one noted above, since a restored
    // target may sit elsewhere in the pool.
    EXPECT_EQ(v->m_ucRenderTarget, pstView->m_pstTarget->m_ucTarget);
    EXPECT_EQ(g_pstOwnerTexture, &GDRV_fn_pstGetPoolTarget(pstView->m_pstTarget->m_ucTarget)->m_stTexture);

    // Removal: the viewport, the listener and the owner's texture go.
    REN_fn_vRemoveObjectView(pOwner, m_pWorld);
    EXPECT_EQ(m_pWorld->m_stObjectViews.m_ulCount, 0u);
    EXPECT_EQ(WOR_fn_pstGetViewport(m_pWorld, ucViewport), nullptr);
    EXPECT_EQ(ListenerOf(pOwner), nullptr);
    EXPECT_EQ(g_pstOwnerTexture, nullptr);
    REN_fn_vRemoveObjectView(pOwner, m_pWorld);  // not there: nothing

    // A freed world takes all its views with it.
    int aiOwners[3] = {};
    // Three ints have three addresses, so these count as three owners and each gets its own view.
    for (int& i : aiOwners)
        REN_fn_vAddObjectView(m_pWorld, reinterpret_cast<GAO_st_Visual*>(&i));
    EXPECT_EQ(m_pWorld->m_stObjectViews.m_ulCount, 3u);
    REN_fn_vRemoveAllObjectViews(m_pWorld);
    EXPECT_EQ(m_pWorld->m_stObjectViews.m_ulCount, 0u);
    // Removed viewports leave their table entries on a free list, so those in use are the
    // difference. The primary one remains.
    EXPECT_EQ(m_pWorld->m_stViewports.m_ulCount - m_pWorld->m_stFreeViewports.m_ulCount, 1u);
    EXPECT_EQ(GDRV_g_poDriver->m_stListeners.m_ulCount, ulListeners);
    // Takes the hooks out again, because the table is global and would still call into this test's
    // functions later.
    REN_fn_vSetHigherCalls(nullptr);
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

// The pool may hand an object view a target whose holder count is full (kept
// by as many image entries as the count allows, it holds no drawing): the
// view's viewport cannot hold it. Kept, the viewport would draw the mirrored
// scene into the screen, and the owner would show a texture nothing draws
// into.
TEST_F(REN_Draw, AnObjectViewWhoseTargetCannotBeHeldHasNoViewportAndShowsNothing)
{
    GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstCreateRenderTargetPool();
    ASSERT_NE(pstPool, nullptr);
    REN_st_HigherCalls stCalls;
    stCalls.m_pfnSetOwnerTexture = &SetOwnerTexture;
    REN_fn_vSetHigherCalls(&stCalls);
    AddViewport(0, 0x1);
    // The codes and size the view asks for: half the primary viewport.
    const u8 ucFull = GDRV_fn_ucAcquireRenderTarget(320, 240, 5, 18, 0);
    ASSERT_LT(ucFull, GDRV_C_ulMaxPoolTargets);
    // Given back at once, so the view's request for the same size and codes finds this target
    // free.
    GDRV_fn_vGiveBackRenderTarget(ucFull);
    TEX_st_Texture* pstFull = &GDRV_fn_pstGetPoolTarget(ucFull)->m_stTexture;
    // Fills the holder count until the texture refuses another. Each hold is also marked as a kept
    // one, so the pool still regards the target as free to draw into.
    while (TEX_fn_bHoldTexture(pstFull))
        GDRV_fn_vKeepTarget(pstFull, true);
    const auto Live = [&] { return m_pWorld->m_stViewports.m_ulCount - m_pWorld->m_stFreeViewports.m_ulCount; };
    const u32 ulViewports = Live();
    int iMirror = 0;
    auto* pOwner = reinterpret_cast<GAO_st_Visual*>(&iMirror);
    g_pstOwnerTexture = nullptr;

    REN_fn_vAddObjectView(m_pWorld, pOwner);
    ASSERT_EQ(m_pWorld->m_stObjectViews.m_ulCount, 1u);
    const REN_st_ObjectView* pstView = ENG_fn_pArrayData<REN_st_ObjectView>(&m_pWorld->m_stObjectViews);
    ASSERT_NE(pstView->m_pstTarget, nullptr);
    // The precondition of the whole test: with any other target the viewport could hold it, and
    // the checks below would prove nothing.
    ASSERT_EQ(pstView->m_pstTarget->m_ucTarget, ucFull) << "the pool hands the view the full one";
    EXPECT_EQ(pstView->m_ucViewport, 255);
    EXPECT_EQ(Live(), ulViewports) << "a viewport that draws into no target of the view";
    EXPECT_EQ(g_pstOwnerTexture, nullptr) << "the owner shows a texture nothing draws into";

    REN_fn_vRemoveObjectView(pOwner, m_pWorld);
    // Undoes the loop above down to the last holder, which is not one of the test's. Each mark
    // goes before the hold it belongs to, and this must be finished before the pool is released.
    while (TEX_fn_uwTextureHolders(pstFull) > 1) {
        GDRV_fn_vKeepTarget(pstFull, false);
        TEX_fn_vReleaseTexture(pstFull);
    }
    REN_fn_vSetHigherCalls(nullptr);
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

TEST_F(REN_Draw, AnObjectViewsCameraIsTheSourceCameraMirroredInItsOwnersPlane)
{
    GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstCreateRenderTargetPool();
    ASSERT_NE(pstPool, nullptr);
    REN_st_HigherCalls stCalls;
    stCalls.m_pfnGetMirrorPlane = &MirrorPlane;
    stCalls.m_pfnSetOwnerView = &SetOwnerView;
    REN_fn_vSetHigherCalls(&stCalls);
    REN_st_Viewport* pSource = AddViewport(0, 0x1 | 0x2);
    REN_st_Camera* pCamera = pSource->m_pstCamera;
    pCamera->m_fFieldOfView = 1.2f;
    pCamera->m_fNear = 0.5f;
    pCamera->m_fFar = 300.0f;
    // Points the camera at its own matrix, so the placement written in the next statement is the
    // one in effect.
    pCamera->m_pstTransform = &pCamera->m_stOwnTransform;
    // Rows are the axes and the last row is the position, so this camera stands unrotated at (3,
    // 4, 5).
    pCamera->m_stOwnTransform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 4, 5, 1}}};
    int iMirror = 0;
    auto* pOwner = reinterpret_cast<GAO_st_Visual*>(&iMirror);
    REN_fn_vAddObjectView(m_pWorld, pOwner);
    const REN_st_ObjectView* pstView = ENG_fn_pArrayData<REN_st_ObjectView>(&m_pWorld->m_stObjectViews);
    REN_st_Viewport* v = WOR_fn_pstGetViewport(m_pWorld, pstView->m_ucViewport);
    ASSERT_NE(v, nullptr);

    REN_fn_vUpdateObjectViewCameras(m_pWorld);
    const REN_st_Camera* pView = v->m_pstCamera;
    EXPECT_FLOAT_EQ(pView->m_fFieldOfView, 1.2f);
    EXPECT_FLOAT_EQ(pView->m_fNear, 0.5f);
    EXPECT_FLOAT_EQ(pView->m_fFar, 300.0f);
    // Mirrored in z = 2: the position (3, 4, 5) goes to (3, 4, -1) and the
    // up axis turns over.
    const MTH_st_Matrix* m = pView->m_pstTransform;
    ASSERT_NE(m, nullptr);
    // Mirroring in z = 2 maps z to 4 - z, so 5 becomes -1. Directions ignore the offset, so the
    // third axis just changes sign.
    const f32 afExpected[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {3, 4, -1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m->m[r][c], afExpected[r][c], 1e-5f) << r << c;
    // Far now equals near, which is 0.5, so the source gives the mirror no usable range.
    pCamera->m_fFar = 0.5f;  // no depth range: the mirror sees 2100 far
    REN_fn_vUpdateObjectViewCameras(m_pWorld);
    EXPECT_FLOAT_EQ(pView->m_fFar, 2100.0f);

    // Drawn, the owner's view slot takes the inverse of that placement.
    g_ulOwnerViews = 0;
    REN_st_DisplayCommand st = {&REN_fn_bCmdDrawObjectViews, nullptr, nullptr, 1, 0x12F};
    EXPECT_EQ(REN_fn_bCmdDrawObjectViews(m_pWorld, &st, 1), 1);
    EXPECT_EQ(g_ulOwnerViews, 1u);
    // The row vector (3, 4, -1, 1) multiplied by the owner's view matrix. If that matrix is the
    // inverse of the mirrored placement, the camera's own position lands on the origin.
    const f32 afBack[3] = {3 * g_stOwnerView.m[0][0] + 4 * g_stOwnerView.m[1][0] - 1 * g_stOwnerView.m[2][0] +
                               g_stOwnerView.m[3][0],
                           3 * g_stOwnerView.m[0][1] + 4 * g_stOwnerView.m[1][1] - 1 * g_stOwnerView.m[2][1] +
                               g_stOwnerView.m[3][1],
                           3 * g_stOwnerView.m[0][2] + 4 * g_stOwnerView.m[1][2] - 1 * g_stOwnerView.m[2][2] +
                               g_stOwnerView.m[3][2]};
    for (f32 f : afBack)
        EXPECT_NEAR(f, 0.0f, 1e-4f);  // the camera's position is the view's origin
    // The clip plane for the mirror must be off again after the draw, or it would cut the scenes
    // that follow.
    EXPECT_EQ(Driver()->m_ulCapsFlags & GDRV_C_ulCapsClipPlaneActive, 0u);

    // The views go first, while the hooks and the pool they use are still there.
    REN_fn_vRemoveAllObjectViews(m_pWorld);
    REN_fn_vSetHigherCalls(nullptr);
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

// The device's frame counters as the draw task leaves them.
class REN_DrawTaskPresent : public GDRV_Test {
protected:
    // Sets up a device without a renderer state or a world. The counters and switches are global
    // and outlast a device, so they are zeroed for exact comparison.
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        GDRV_g_ulFrameCounter = 0;
        GDRV_g_ulPresentCounter = 0;
        GDRV_g_bFreezePresent = 0;
        GDRV_g_bDisplayRasters = 0;
    }
    D3D9_st_DeviceCounters Counters() { return D3D9_fn_stGetCounters(Device()); }
};

TEST_F(REN_DrawTaskPresent, EveryDrawTaskEndsItsFrameWithThePresent)
{
    // With a null world there is no list to run, yet the task must still open a scene, close it
    // and present it.
    REN_fn_vDrawTask(nullptr);
    REN_fn_vDrawTask(nullptr);
    const D3D9_st_DeviceCounters st = Counters();
    EXPECT_EQ(st.m_ulScenes, 2u);
    EXPECT_EQ(st.m_ulEndScenes, 2u);
    EXPECT_EQ(st.m_ulPresents, 2u);
    EXPECT_EQ(st.m_ulInvalidCalls, 0u);
    EXPECT_EQ(GDRV_g_ulFrameCounter, 2u);
    EXPECT_TRUE(Driver()->m_ulCapsFlags & GDRV_C_ulCapsFrameRendering);
}

}  // namespace

namespace {

// Scripts queue sprites of a material on the AI task while the Draw task
// lets the list's earlier sprites of the same material go: both change the
// one count, and no reference may be lost or counted twice.
TEST_F(REN_Draw, SpritesQueuedWhileTheListLetsItsOwnGoKeepTheCount)
{
    MAT_st_Material* pMaterial = MAT_fn_pstCreateMaterial(0);
    ASSERT_NE(pMaterial, nullptr);
    // The test is the owner. With this reference held the count may never reach zero, however the
    // two threads interleave.
    pMaterial->m_uwRefCount = 1;
    std::atomic<bool> bDone{false};
    std::thread oScript([&] {
        // Many rounds give the two threads the chance to change the count at the same moment; a
        // single pass would seldom do so.
        for (u32 i = 0; i < 30000; ++i)
            REN_fn_bAddScreenSpriteCommand(0.0f, 0.0f, 1.0f, 1.0f, pMaterial, 0);
        bDone = true;
    });
    while (!bDone) {
        // Moves what has been queued so far into the list, and the clearing that follows lets
        // those references go while the other thread is still taking new ones.
        REN_fn_vApplyQueuedDisplayEdits(m_pWorld);
        REN_fn_vClearDisplayCommands(m_pWorld);
    }
    oScript.join();
    // Sprites may have been queued after the last pass of the loop, so one more pass is needed
    // before the count can be judged.
    REN_fn_vApplyQueuedDisplayEdits(m_pWorld);
    REN_fn_vClearDisplayCommands(m_pWorld);
    // Checked before the count is read: a lost reference would have freed the material, and the
    // field would no longer belong to it.
    ASSERT_TRUE(MAT_fn_bIsLiveMaterial(pMaterial)) << "freed while its owner held it";
    EXPECT_EQ(pMaterial->m_uwRefCount, 1);
    MAT_fn_lReleaseMaterial(pMaterial);
}

}  // namespace
