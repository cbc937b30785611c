// The end of a frame, the raster wait, the immediate presents and the engine
// rasters display.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "gdrv_fixture.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_system.h"

#include <vector>

namespace {

// Drives the end of a frame, the raster wait, the immediate presents and the rasters display on a
// real driver, then judges them by the device's counters and by states read back from it. The base
// fixture creates the driver and clears the global counters and switches, which outlive a test.
// Two fixtures build on it: one adds vertex declarations and a texture, the other shared vertex
// buffers, one declaration and an open scene. What a fixture adds must be given back before the
// base TearDown runs.
class GDRV_Present : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        GDRV_g_ulFrameCounter = 0;
        GDRV_g_ulPresentCounter = 0;
        GDRV_g_bFreezePresent = 0;
        GDRV_g_bDisplayRasters = 0;
    }
    void TearDown() override
    {
        GDRV_g_bFreezePresent = 0;
        // Takes out StepCounter, which the raster wait test installs and leaves in place; the hook
        // belongs to no driver object, so it would otherwise go on timing later tests.
        Trov::SetPerformanceCounter(nullptr, 0);
        GDRV_Test::TearDown();
    }
    // Returns a copy, so a test has to call it again after each step to see new counts.
    D3D9_st_DeviceCounters Counters() { return D3D9_fn_stGetCounters(Device()); }
};

TEST_F(GDRV_Present, FrameEndClosesTheSceneOnceAndPresentsOnce)
{
    Driver()->vBeginScene();
    GDRV_fn_vPresentFrame();
    D3D9_st_DeviceCounters st = Counters();
    EXPECT_EQ(st.m_ulEndScenes, 1u);
    EXPECT_EQ(st.m_ulPresents, 1u);
    EXPECT_EQ(st.m_ulInvalidCalls, 0u);
    EXPECT_EQ(Driver()->m_lSceneNesting, 0);
    EXPECT_EQ(GDRV_g_ulFrameCounter, 1u);

    // Nothing open: no EndScene, and the nesting stays at 0.
    GDRV_fn_vPresentFrame();
    st = Counters();
    EXPECT_EQ(st.m_ulEndScenes, 1u);
    EXPECT_EQ(st.m_ulPresents, 2u);
    EXPECT_EQ(Driver()->m_lSceneNesting, 0);
}

TEST_F(GDRV_Present, NestedScenesEndWithTheOutermost)
{
    // Only the outermost begin and the end that matches it reach the device. The third vEndScene
    // below finds nothing open: it neither ends a scene again nor takes the nesting below 0.
    GDRV_cl_Driver* d = Driver();
    d->vBeginScene();
    d->vBeginScene();
    EXPECT_EQ(Counters().m_ulScenes, 1u);
    d->vEndScene();
    EXPECT_EQ(Counters().m_ulEndScenes, 0u);
    d->vEndScene();
    d->vEndScene();
    EXPECT_EQ(Counters().m_ulEndScenes, 1u);
    EXPECT_EQ(d->m_lSceneNesting, 0);
}

TEST_F(GDRV_Present, FrozenFramesOnlyCountUntilTheFreezeIsCleared)
{
    // The capture's frame: presented once more, then held.
    GDRV_g_bFreezePresent = 1;
    // The held frame is chosen by this count: at 0 the frozen frame still goes out, after that
    // calls only count. Three calls therefore give one present and a count of 3.
    GDRV_g_ulPresentCounter = 0;
    for (int i = 0; i < 3; ++i)
        GDRV_fn_vPresentFrame();
    EXPECT_EQ(Counters().m_ulPresents, 1u);
    EXPECT_EQ(GDRV_g_ulPresentCounter, 3u);
    GDRV_g_bFreezePresent = 0;  // scene rendering draws a world frame again
    GDRV_fn_vPresentFrame();
    EXPECT_EQ(Counters().m_ulPresents, 2u);
}

u64 s_ullTicks = 0;
u64 StepCounter()
{
    // Adds before it returns, so the first read after a reset to 0 gives 10, the next 20.
    return s_ullTicks += 10;  // 10 ms per read at 1000 ticks per second
}

TEST_F(GDRV_Present, RasterWaitRunsOnlyWithSoftwareSyncAndStopsWhenItMay)
{
    GDRV_cl_Driver* d = Driver();
    // Software sync has not been switched on yet, so the wait returns without asking the device
    // for its raster status.
    GDRV_fn_vWaitForRaster();
    EXPECT_EQ(Counters().m_ulRasterReads, 0u);

    d->m_bSoftwareVSync = 1;
    d->m_lRasterLowLine = 48;
    d->m_lRasterHighLine = 432;
    // A whole second, so that the scripted status ends each wait below and not the time.
    d->m_fRasterWaitBudget = 1.0f;
    struct Case {
        std::vector<D3DRASTER_STATUS> m_astScript;
        u32 m_ulReads;
    };
    for (const Case& c : {Case{{{FALSE, 100}, {FALSE, 200}, {TRUE, 0}}, 3},   // vertical blank
                          Case{{{FALSE, 100}, {FALSE, 440}}, 2},              // below the band
                          Case{{{FALSE, 100}, {FALSE, 20}}, 2},               // above the band
                          Case{{{FALSE, 100}, {FALSE, 0xFFFFFFFFu}}, 2}}) {   // the read fails
        // The counters run on over the whole test, so each case compares the difference.
        const u32 ulBefore = Counters().m_ulRasterReads;
        D3D9_fn_vScriptRasterStatus(Device(), c.m_astScript);
        GDRV_fn_vWaitForRaster();
        EXPECT_EQ(Counters().m_ulRasterReads - ulBefore, c.m_ulReads);
    }
    // Within the band the budget ends the wait: 30 ms at 10 ms per counter read.
    s_ullTicks = 0;
    Trov::SetPerformanceCounter(&StepCounter, 1000);
    d->m_fRasterWaitBudget = 0.03f;
    D3D9_fn_vScriptRasterStatus(Device(), {{FALSE, 200}});
    const u32 ulBefore = Counters().m_ulRasterReads;
    GDRV_fn_vWaitForRaster();
    EXPECT_EQ(Counters().m_ulRasterReads - ulBefore, 3u);
}

TEST_F(GDRV_Present, RequestedRasterWaitRunsBeforeThePresentOnce)
{
    GDRV_cl_Driver* d = Driver();
    d->m_bSoftwareVSync = 1;
    // The request is good for one frame: the present that honours it clears it, so the second
    // present adds no raster read. Software sync must be on as well, or the wait does nothing.
    d->m_bWaitForRaster = 1;
    GDRV_fn_vPresentFrame();
    EXPECT_EQ(Counters().m_ulRasterReads, 1u);  // in vertical blank at once
    EXPECT_EQ(d->m_bWaitForRaster, 0);
    GDRV_fn_vPresentFrame();
    EXPECT_EQ(Counters().m_ulRasterReads, 1u);
}

// The immediate presents draw with the declarations the driver's array makes
// for them (63 and 68).
class GDRV_Immediate : public GDRV_Present {
protected:
    void SetUp() override
    {
        GDRV_Present::SetUp();
        GDRV_fn_vCreateVertexDeclarations();
        ASSERT_EQ(Device()->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pTexture, nullptr), D3D_OK);
        // Borrows the pointer without a reference of its own; the fixture's single reference is
        // dropped in TearDown, while the device still exists.
        m_stTexture.m_pTexture = m_pTexture;
    }
    void TearDown() override
    {
        m_pTexture->Release();
        GDRV_Present::TearDown();
    }
    IDirect3DTexture9* m_pTexture = nullptr;
    TEX_st_Texture m_stTexture = {};
};

TEST_F(GDRV_Immediate, BusyIconPresentsAtOnceAndPutsItsStatesBack)
{
    const DWORD ulCull = RenderState(D3DRS_CULLMODE);
    // Called with no scene open: the call begins, clears, draws, ends and presents by itself,
    // which is why each counter reads exactly 1.
    GDRV_fn_vPresentBusyIcon(&m_stTexture);
    const D3D9_st_DeviceCounters st = Counters();
    EXPECT_EQ(st.m_ulScenes, 1u);
    EXPECT_EQ(st.m_ulEndScenes, 1u);
    EXPECT_EQ(st.m_ulClears, 1u);
    EXPECT_EQ(st.m_ulPresents, 1u);
    EXPECT_EQ(st.m_ulDraws, 1u);
    EXPECT_EQ(st.m_ulInvalidCalls, 0u);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), ulCull);
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), D3DZB_TRUE);
    EXPECT_EQ(SamplerState(0, D3DSAMP_ADDRESSU), D3DTADDRESS_CLAMP);
    EXPECT_EQ(SamplerState(0, D3DSAMP_MAGFILTER), D3DTEXF_LINEAR);
    EXPECT_EQ(Driver()->m_lSceneNesting, 0);
}

TEST_F(GDRV_Immediate, ImageAtAPositionResetsTheViewportAndUnbindsItsTexture)
{
    // Without a texture there is nothing to show, and the call returns before it presents.
    GDRV_fn_vPresentImageAt(nullptr, 0.5f, 0.5f);
    EXPECT_EQ(Counters().m_ulPresents, 0u);

    const D3DVIEWPORT9 stSmall = {0, 0, 10, 10, 0.0f, 1.0f};
    Device()->SetViewport(&stSmall);
    // The size is kept twice, in the device's viewport and in the driver's entry for the back
    // buffer. Both are shrunk to 10 here, and both must be 640 wide again afterwards.
    Driver()->m_astTargets[0].m_uwWidth = 10;
    GDRV_fn_vPresentImageAt(&m_stTexture, 0.25f, 0.5f);
    EXPECT_EQ(Counters().m_ulPresents, 1u);
    EXPECT_EQ(Counters().m_ulClears, 1u);
    EXPECT_EQ(Counters().m_ulDraws, 1u);
    EXPECT_EQ(Counters().m_ulInvalidCalls, 0u) << "the loading screen's quad has its declaration";
    D3DVIEWPORT9 st;
    Device()->GetViewport(&st);
    EXPECT_EQ(st.Width, 640u);
    EXPECT_EQ(Driver()->m_astTargets[0].m_uwWidth, 640);
    IDirect3DBaseTexture9* pBound = nullptr;
    Device()->GetTexture(0, &pBound);
    EXPECT_EQ(pBound, nullptr);
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), TRUE);
    EXPECT_EQ(RenderState(D3DRS_STENCILENABLE), FALSE);
}

// The rasters display draws into the shared ring buffers with the overlay's
// vertex declaration (number 71 of the driver's array).
class GDRV_Rasters : public GDRV_Present {
protected:
    void SetUp() override
    {
        GDRV_Present::SetUp();
        GDRV_cl_Driver* d = Driver();
        for (u32 i = 2; i < 4; ++i)
            GDRV_g_stSharedGeometry.m_apstBuffers[i] =
                GDRV_fn_pstNewVertexBufferObject(d->hCreateVertexBuffer(GDRV_C_ulVertexWriteOnly, 0x1E000), 0x1E000, 2);
        const D3DVERTEXELEMENT9 astDecl[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        // 72 entries make 71 the last valid index. The array is filled with null first, so number
        // 71 is the only declaration in it.
        d->m_uwDeclarationCount = 72;
        d->m_ppDeclarations = static_cast<IDirect3DVertexDeclaration9**>(
            Trov::GetDefaultAllocator()->AllocAligned(72 * sizeof(IDirect3DVertexDeclaration9*), 16));
        std::fill(d->m_ppDeclarations, d->m_ppDeclarations + 72, nullptr);
        Device()->CreateVertexDeclaration(astDecl, &d->m_ppDeclarations[71]);
        // The second test calls the drawing function directly, so the scene has to be open
        // already; in the first test the present closes it.
        d->vBeginScene();
    }
    void TearDown() override
    {
        // By reference, so that the null lands in the shared array itself and the next test finds
        // no released buffer there.
        for (GDRV_st_Buffer*& p : GDRV_g_stSharedGeometry.m_apstBuffers) {
            GDRV_fn_vReleaseBuffer(p);
            p = nullptr;
        }
        // The table is a local of the test body and is gone by now; the global must not keep its
        // address.
        GDRV_g_pstRasterTable = nullptr;
        GDRV_Present::TearDown();
    }
};

TEST_F(GDRV_Rasters, BarsAndTicksAreDrawnOverTheFrameWithTheStatesPutBack)
{
    const PRF_st_RasterEntry astFirst[3] = {{0xFF0000, 0, 1, 0, 2}, {0x00FF00, 1, 2, 2, 3}, {0x0000FF, 2, 4, 3, 4}};
    const PRF_st_RasterEntry astSecond[1] = {{0xFFFFFF, 0, 5, 0, 5}};
    const PRF_st_Raster astRasters[2] = {{3, astFirst}, {1, astSecond}};
    const PRF_st_RasterTable stTable = {2, astRasters, 1, 1, 5};
    GDRV_g_pstRasterTable = &stTable;
    GDRV_g_bDisplayRasters = 1;
    const DWORD ulCull = RenderState(D3DRS_CULLMODE);
    GDRV_fn_vPresentFrame();
    const D3D9_st_DeviceCounters st = Counters();
    // Four entries with both times and the marker: 9 quads, 18 triangles;
    // 6 tick lines and the 4 sides of the frame.
    EXPECT_EQ(st.m_ulDraws, 2u);
    // Each entry gives two quads, so 4 * 2 + 1 = 9 quads or 18 triangles in one draw; the second
    // draw holds 6 + 4 = 10 lines.
    EXPECT_EQ(st.m_ullPrimitives, 18u + 10u);
    EXPECT_EQ(st.m_ulInvalidCalls, 0u);
    EXPECT_EQ(st.m_ulPresents, 1u);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), ulCull);
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), D3DZB_TRUE);
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), D3DBLEND_ONE);
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), D3DBLEND_ZERO);
    EXPECT_EQ(Driver()->m_astStateStacks[D3DRS_CULLMODE].m_ulCount, 0u);
}

TEST_F(GDRV_Rasters, TooManyEntriesStopAtTheVertexLimitAndManyTicksDrawNoScale)
{
    // 2000 entries of two quads ask for 8000 triangles, or 24000 vertices at three each. The bars
    // are cut at the limit instead of running past the buffer.
    std::vector<PRF_st_RasterEntry> astEntries(2000, PRF_st_RasterEntry{0x123456, 0, 1, 0, 1});
    const PRF_st_Raster stRaster = {2000, astEntries.data()};
    const PRF_st_RasterTable stTable = {1, &stRaster, 7, 0, 300};
    GDRV_g_pstRasterTable = &stTable;
    // Draws although the display switch is off: that switch matters to the present, not to this
    // function. With 300 ticks the scale is left out, so the bars are the only draw.
    GDRV_fn_vDrawEngineRasters();
    const D3D9_st_DeviceCounters st = Counters();
    EXPECT_EQ(st.m_ulDraws, 1u);
    EXPECT_EQ(st.m_ullPrimitives, GDRV_C_ulRasterVertexLimit / 3);
}

}  // namespace
