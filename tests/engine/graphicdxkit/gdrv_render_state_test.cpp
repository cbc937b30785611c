// Render-state save stacks, the render-target stack and the sampler filter
// modes.
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "gdrv_fixture.h"

#include "tests/common/full_count_cases.h"

#include <bit>
#include <vector>

namespace {

// Checks that the driver puts back what it saved: render states on one stack per state, render
// targets with their surface references, and the states that the depth, colour and clip plane
// helpers change. The usual path is to set a value, push it, change it, pop it and read the device
// again. Pushes and pops must pair up even where a push could keep nothing, so many tests end by
// checking that a stack's count or a surface's reference count is back where it began. The filter
// modes and the translation of stored state ids and values are checked against tables; the
// translation needs no device.
class GDRV_States : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
    }
    // Goes straight to the device, past the driver. That works because a push reads the current
    // value from the device and does not rely on a copy of what the driver last set.
    void SetState(D3DRENDERSTATETYPE eState, DWORD ulValue) { Device()->SetRenderState(eState, ulValue); }
    D3DVIEWPORT9 Viewport()
    {
        // Zeroed first, so a failed read shows up as an empty viewport and not as leftover memory.
        D3DVIEWPORT9 st = {};
        Device()->GetViewport(&st);
        return st;
    }
};

TEST_F(GDRV_States, PopPutsBackWhatWasPushedInReverseOrder)
{
    GDRV_cl_Driver* d = Driver();
    SetState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->vPushRenderState(D3DRS_CULLMODE);
    SetState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->vPushRenderState(D3DRS_CULLMODE);
    // CCW and NONE are now saved and CW is in force. CW was never pushed, so no pop brings it
    // back: the first gives NONE, the second CCW.
    SetState(D3DRS_CULLMODE, D3DCULL_CW);
    d->vPopRenderState(D3DRS_CULLMODE);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), D3DCULL_NONE);
    d->vPopRenderState(D3DRS_CULLMODE);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), D3DCULL_CCW);
    EXPECT_EQ(d->m_astStateStacks[D3DRS_CULLMODE].m_ulCount, 0u);
}

TEST_F(GDRV_States, GroupedPopsRestoreTheirWholeGroup)
{
    GDRV_cl_Driver* d = Driver();
    d->vSetBlendFunc(D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR);
    d->vSetStencilFunc(D3DCMP_EQUAL, 3, 0xF0);
    // The members are pushed one by one, each on its own stack. The group ids used further down
    // are no device states; one such pop takes a level off each member's stack.
    d->vPushRenderState(D3DRS_SRCBLEND);
    d->vPushRenderState(D3DRS_DESTBLEND);
    d->vPushRenderState(D3DRS_STENCILFUNC);
    d->vPushRenderState(D3DRS_STENCILREF);
    d->vPushRenderState(D3DRS_STENCILMASK);
    d->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    // This state is not pushed at all. The blend group's pop switches it off by itself, which is
    // why FALSE is expected below.
    SetState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    d->vSetStencilFunc(D3DCMP_ALWAYS, 0, 0xFF);
    d->vPopRenderState(GDRV_C_ulPopBlendFunc);
    d->vPopRenderState(GDRV_C_ulPopStencilFunc);
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), D3DBLEND_SRCCOLOR);
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), D3DBLEND_INVSRCCOLOR);
    EXPECT_EQ(RenderState(D3DRS_SEPARATEALPHABLENDENABLE), FALSE);
    EXPECT_EQ(RenderState(D3DRS_STENCILFUNC), D3DCMP_EQUAL);
    EXPECT_EQ(RenderState(D3DRS_STENCILREF), 3u);
    EXPECT_EQ(RenderState(D3DRS_STENCILMASK), 0xF0u);
}

TEST_F(GDRV_States, DepthBiasPopTouchesTheSlopeOnlyWhereTheDeviceHasIt)
{
    GDRV_cl_Driver* d = Driver();
    // The capability bit is forced both ways, so both paths run whatever the device reports.
    for (const bool bSlope : {true, false}) {
        if (bSlope)
            d->m_ulCapsFlags |= GDRV_C_ulCapsSlopeScaleDepthBias;
        else
            d->m_ulCapsFlags &= ~GDRV_C_ulCapsSlopeScaleDepthBias;
        // Direct3D 9 takes these float states as the raw bits of the float in a DWORD, hence the
        // bit_cast in both directions.
        SetState(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(0.5f));
        SetState(D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<DWORD>(2.0f));
        // Saves the old bias and sets a new one scaled from the argument: 100 * -4e-7 = -0.00004.
        // Where the device has the slope state, that is saved as well and set to 0; elsewhere it
        // stays at 2.
        GDRV_fn_vPushDepthBias(100);
        EXPECT_FLOAT_EQ(std::bit_cast<f32>(RenderState(D3DRS_DEPTHBIAS)), 100 * -4e-7f);
        EXPECT_EQ(std::bit_cast<f32>(RenderState(D3DRS_SLOPESCALEDEPTHBIAS)), bSlope ? 0.0f : 2.0f);
        // Something else moves the slope meanwhile: only a device with it gets it back.
        SetState(D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<DWORD>(7.0f));
        d->vPopRenderState(GDRV_C_ulPopDepthBias);
        EXPECT_EQ(std::bit_cast<f32>(RenderState(D3DRS_DEPTHBIAS)), 0.5f) << bSlope;
        EXPECT_EQ(std::bit_cast<f32>(RenderState(D3DRS_SLOPESCALEDEPTHBIAS)), bSlope ? 2.0f : 7.0f) << bSlope;
        // Holds in both rounds: the pop takes off a slope level only where the push made one.
        EXPECT_EQ(d->m_astStateStacks[D3DRS_SLOPESCALEDEPTHBIAS].m_ulCount, 0u);
    }
}

TEST_F(GDRV_States, NestingDeeperThanTheStackKeepsPushesAndPopsPaired)
{
    GDRV_cl_Driver* d = Driver();
    SetState(D3DRS_ZFUNC, D3DCMP_LESS);
    // Two pushes more than the stack can store. They are still counted, so the same number of pops
    // is needed to get back to the first level.
    for (u32 i = 0; i < GDRV_C_ulStateStackDepth + 2; ++i)
        d->vPushRenderState(D3DRS_ZFUNC);
    SetState(D3DRS_ZFUNC, D3DCMP_NEVER);
    // The two levels past the stack's depth kept nothing to put back.
    d->vPopRenderState(D3DRS_ZFUNC);
    d->vPopRenderState(D3DRS_ZFUNC);
    EXPECT_EQ(RenderState(D3DRS_ZFUNC), D3DCMP_NEVER);
    for (u32 i = 0; i < GDRV_C_ulStateStackDepth; ++i)
        d->vPopRenderState(D3DRS_ZFUNC);
    EXPECT_EQ(RenderState(D3DRS_ZFUNC), D3DCMP_LESS);
    EXPECT_EQ(d->m_astStateStacks[D3DRS_ZFUNC].m_ulCount, 0u);
    // Nothing here pushes the state after ZFUNC. A count other than 0 would mean that the levels
    // past the depth had been written into the neighbouring stack.
    EXPECT_EQ(d->m_astStateStacks[D3DRS_ZFUNC + 1].m_ulCount, 0u);
}

// A value that could not be read is not written back; a value that was read
// goes back even when it is 0xFFFFFFFF, and the levels around an unread
// one keep theirs.
TEST_F(GDRV_States, UnreadValuesAreNotWrittenBackButAllOnesIsAValue)
{
    GDRV_cl_Driver* d = Driver();
    D3D9_st_Machine& stMachine = D3D9_fn_rstGetMachine();
    SetState(D3DRS_STENCILMASK, 0xFFFFFFFF);
    d->vPushRenderState(D3DRS_STENCILMASK);  // read: all ones
    SetState(D3DRS_STENCILMASK, 0x0F);
    // Makes the next read of a render state fail. It is set right before the push so that the push
    // uses it up, and not one of the test's own reads.
    stMachine.m_ulFailRenderStateReads = 1;
    d->vPushRenderState(D3DRS_STENCILMASK);  // unread
    SetState(D3DRS_STENCILMASK, 0x3);
    // This level was not read, so the pop only takes it off: 0x3 stays, and 0x0F is not written
    // back.
    d->vPopRenderState(D3DRS_STENCILMASK);
    EXPECT_EQ(RenderState(D3DRS_STENCILMASK), 0x3u);
    // The level below was read as all ones. It must be written, so that value cannot double as the
    // mark for a failed read.
    d->vPopRenderState(D3DRS_STENCILMASK);
    EXPECT_EQ(RenderState(D3DRS_STENCILMASK), 0xFFFFFFFFu);

    // In a group only the unread member stays as set.
    d->vSetBlendFunc(D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR);
    d->vPushRenderState(D3DRS_SRCBLEND);
    stMachine.m_ulFailRenderStateReads = 1;
    d->vPushRenderState(D3DRS_DESTBLEND);
    d->vSetBlendFunc(D3DBLEND_ONE, D3DBLEND_ONE);
    // SRCBLEND was read and goes back to SRCCOLOR; DESTBLEND was not, so it keeps the ONE just
    // set.
    d->vPopRenderState(GDRV_C_ulPopBlendFunc);
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), D3DBLEND_SRCCOLOR);
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), D3DBLEND_ONE);

    // The mark belongs to its level: a later read push of the same level
    // writes back again.
    SetState(D3DRS_CULLMODE, D3DCULL_CW);
    stMachine.m_ulFailRenderStateReads = 1;
    d->vPushRenderState(D3DRS_CULLMODE);
    SetState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->vPopRenderState(D3DRS_CULLMODE);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), D3DCULL_NONE);
    // Uses the same level as the unread push before it, but this read succeeds with NONE. If the
    // old mark were still there, the pop would leave CCW standing.
    d->vPushRenderState(D3DRS_CULLMODE);
    SetState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->vPopRenderState(D3DRS_CULLMODE);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), D3DCULL_NONE);
}

TEST_F(GDRV_States, ZeroSizedViewportKeepsThePreviousOne)
{
    Driver()->vSetViewport(8, 16, 100, 50);
    // One zero dimension is enough to refuse the whole call, position included: X and Y stay at 8
    // and 16 instead of going to 0.
    Driver()->vSetViewport(0, 0, 0, 480);
    Driver()->vSetViewport(0, 0, 640, 0);
    const D3DVIEWPORT9 st = Viewport();
    EXPECT_EQ(st.X, 8u);
    EXPECT_EQ(st.Y, 16u);
    EXPECT_EQ(st.Width, 100u);
    EXPECT_EQ(st.Height, 50u);
}

TEST_F(GDRV_States, PoppingBackToTheBackBufferRebindsItWithTheFullViewport)
{
    GDRV_cl_Driver* d = Driver();
    IDirect3DSurface9* pTarget = nullptr;
    ASSERT_EQ(Device()->CreateRenderTarget(128, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &pTarget, nullptr),
              D3D_OK);
    // The wrapper takes over the reference from the creation, so the test never releases pTarget
    // itself. The entry has no depth surface.
    GDRV_st_TargetEntry stEntry = {GDRV_fn_pstWrapSurface(pTarget), nullptr, 0, 0, 128, 64};
    d->vPushRenderTarget(&stEntry);
    // One reference for this test and one for the stack; the pop below drops the stack's again.
    EXPECT_EQ(stEntry.m_pstColour->m_uwRefCount, 2u);
    IDirect3DSurface9* pBound = nullptr;
    Device()->GetRenderTarget(0, &pBound);
    EXPECT_EQ(pBound, pTarget);
    // GetRenderTarget adds a reference for its caller. Without this release the surface would
    // outlive its wrapper.
    pBound->Release();
    IDirect3DSurface9* pDepth = nullptr;
    // Pushing an entry without a depth surface unbinds the back buffer's one, so the pop has to
    // bind it again.
    EXPECT_EQ(Device()->GetDepthStencilSurface(&pDepth), D3DERR_NOTFOUND);

    d->vPopRenderTarget();
    EXPECT_EQ(d->m_ulTargetCount, 1u);
    EXPECT_EQ(stEntry.m_pstColour->m_uwRefCount, 1u);
    Device()->GetRenderTarget(0, &pBound);
    EXPECT_EQ(pBound, d->m_astTargets[0].m_pstColour->m_pSurface);
    pBound->Release();
    ASSERT_EQ(Device()->GetDepthStencilSurface(&pDepth), D3D_OK);
    EXPECT_EQ(pDepth, d->m_astTargets[0].m_pstDepth->m_pSurface);
    pDepth->Release();
    const D3DVIEWPORT9 st = Viewport();
    EXPECT_EQ(st.Width, 640u);
    EXPECT_EQ(st.Height, 480u);
    GDRV_fn_vReleaseSurface(stEntry.m_pstColour);
}

TEST_F(GDRV_States, ATargetWhoseSurfaceCountIsFullIsNotPushedAndTheOthersKeepIt)
{
    GDRV_cl_Driver* d = Driver();
    // Which of the entry's two surfaces has the full count.
    for (const bool bDepthFull : {false, true}) {
        // The helper hands in a starting count. The lambda runs one push and pop with it and
        // reports which surface the stack took, or null for a refusal, with the count after the
        // push and after the pop.
        kova_test::CheckFullCount(bDepthFull ? "the depth surface" : "the colour surface", [&](u16 uwStart) {
            IDirect3DSurface9* pColour = nullptr;
            IDirect3DSurface9* pDepth = nullptr;
            Device()->CreateRenderTarget(128, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &pColour, nullptr);
            Device()->CreateDepthStencilSurface(128, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &pDepth,
                                                nullptr);
            GDRV_st_TargetEntry stEntry = {GDRV_fn_pstWrapSurface(pColour), GDRV_fn_pstWrapSurface(pDepth), 0, 0,
                                           128, 64};
            GDRV_st_Surface* pstFull = bDepthFull ? stEntry.m_pstDepth : stEntry.m_pstColour;
            GDRV_st_Surface* pstOther = bDepthFull ? stEntry.m_pstColour : stEntry.m_pstDepth;
            pstFull->m_uwRefCount = uwStart;
            d->vPushRenderTarget(&stEntry);
            // The back buffer is entry 1 of the count, so 2 means that the push was accepted.
            const bool bPushed = d->m_ulTargetCount == 2;
            const GDRV_st_TargetEntry& stTop = d->m_astTargets[d->m_ulTargetCount - 1];
            kova_test::Seen st{pstFull, bPushed ? (bDepthFull ? stTop.m_pstDepth : stTop.m_pstColour) : nullptr,
                               pstFull->m_uwRefCount, 0};
            // Both references are taken or neither. Were the other surface held on its own, no pop
            // would ever give that reference back, since the refused entry is not on the stack.
            EXPECT_EQ(pstOther->m_uwRefCount, bPushed ? 2u : 1u) << "the other surface is held with it or not at all";
            IDirect3DSurface9* pBound = nullptr;
            Device()->GetRenderTarget(0, &pBound);
            EXPECT_EQ(pBound == pColour, bPushed) << "a refused entry is not bound";
            pBound->Release();
            d->vPopRenderTarget();  // as its pusher does, pushed or not
            EXPECT_EQ(d->m_ulTargetCount, 1u);
            st.m_uwAfter = pstFull->m_uwRefCount;
            EXPECT_EQ(pstOther->m_uwRefCount, 1u);
            // The count was written by hand and does not match the real holders. It goes back to 1
            // so that the release below is the last one and frees the surface.
            pstFull->m_uwRefCount = 1;
            GDRV_fn_vReleaseSurface(stEntry.m_pstColour);
            GDRV_fn_vReleaseSurface(stEntry.m_pstDepth);
            return st;
        });
    }
}

// A refused push (a surface whose count is full, or the stack full) is
// still popped by its pusher: that pop takes the refusal, not the entry
// below, which stays bound with its surfaces held; pushes made inside a
// refused one pop as usual.
TEST_F(GDRV_States, ThePopOfARefusedPushLeavesTheEntryBelow)
{
    GDRV_cl_Driver* d = Driver();
    IDirect3DSurface9* apSurfaces[2] = {};
    GDRV_st_TargetEntry astEntries[2] = {};
    for (u32 i = 0; i < 2; ++i) {
        ASSERT_EQ(Device()->CreateRenderTarget(128, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                               &apSurfaces[i], nullptr),
                  D3D_OK);
        astEntries[i] = {GDRV_fn_pstWrapSurface(apSurfaces[i]), nullptr, 0, 0, 128, 64};
    }
    GDRV_st_TargetEntry stFull = astEntries[1];
    // A second wrapper around the same surface, so that its count can be full while entry 1 keeps
    // a normal count and can still be pushed.
    stFull.m_pstColour = GDRV_fn_pstWrapSurface(apSurfaces[1]);
    apSurfaces[1]->AddRef();  // the second wrap's own
    // The top of the 16-bit count: one more reference would wrap it to 0, so a push has to refuse
    // it.
    stFull.m_pstColour->m_uwRefCount = 0xFFFF;
    auto Bound = [&] {
        IDirect3DSurface9* p = nullptr;
        Device()->GetRenderTarget(0, &p);
        // Gives back the reference from GetRenderTarget at once; the returned pointer serves only
        // for comparison.
        if (p)
            p->Release();
        return p;
    };
    IDirect3DSurface9* pBack = Bound();
    // Each step: push an entry (0, 1, the full one, or deep: the stack
    // filled to its top with entry 1 first) or pop; then the depth and the
    // surface bound.
    enum Step { Push0, Push1, PushFull, Pop };
    struct Row {
        const char* what;
        std::vector<std::pair<Step, u32>> steps;  // and the depth after it
    };
    // In the second row the refusal happens at depth 2. Entry 1 then goes on top, and its pop
    // returns to 2; the next pop takes the refusal and stays at 2; the last one removes entry 0
    // and leaves 1.
    const Row rows[] = {
        {"a refused push popped", {{Push0, 2}, {PushFull, 2}, {Pop, 2}, {Pop, 1}}},
        {"a push inside a refused one", {{Push0, 2}, {PushFull, 2}, {Push1, 3}, {Pop, 2}, {Pop, 2}, {Pop, 1}}},
        {"a refused push inside a pushed one",
         {{Push0, 2}, {Push1, 3}, {PushFull, 3}, {Pop, 3}, {Pop, 2}, {Pop, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The expected stack of bound surfaces, with the back buffer at the bottom. It follows the
        // accepted pushes, so its last element is what the device should have bound.
        std::vector<IDirect3DSurface9*> vBound{pBack};
        for (const auto& [eStep, ulDepth] : r.steps) {
            if (eStep == Pop) {
                d->vPopRenderTarget();
                // A pop that takes a refusal leaves the depth as it was, and then nothing is
                // removed here either.
                if (ulDepth < vBound.size())
                    vBound.resize(ulDepth);
            } else {
                // Push0 and Push1 double as indexes into astEntries, so they must stay the first
                // two values of the enum.
                d->vPushRenderTarget(eStep == PushFull ? &stFull : &astEntries[eStep]);
                if (eStep != PushFull)
                    vBound.push_back(apSurfaces[eStep]);
            }
            EXPECT_EQ(d->m_ulTargetCount, ulDepth);
            EXPECT_EQ(Bound(), vBound.back());
        }
        for (const GDRV_st_TargetEntry& st : astEntries)
            EXPECT_EQ(st.m_pstColour->m_uwRefCount, 1) << "the pushers hold none";
        EXPECT_EQ(stFull.m_pstColour->m_uwRefCount, 0xFFFF);
    }
    // A stack full to its top refuses the next push, whose pop leaves the top.
    while (d->m_ulTargetCount < GDRV_C_ulTargetStackSize)
        d->vPushRenderTarget(&astEntries[0]);
    // Entry 1 has room in its count; this time the full stack is the reason for the refusal.
    d->vPushRenderTarget(&astEntries[1]);
    d->vPopRenderTarget();
    EXPECT_EQ(d->m_ulTargetCount, GDRV_C_ulTargetStackSize);
    EXPECT_EQ(Bound(), apSurfaces[0]);
    // Refusals counted to the count's top: one more stays there, never
    // wrapping to none, so the pop after it still takes a refusal.
    u32& ulRefused = d->m_aulRefusedPushes[GDRV_C_ulTargetStackSize];
    // Refusals are counted per stack depth, and this is a reference into the driver's own array,
    // so the assignment sets the count for a full stack directly.
    ulRefused = UINT32_MAX;
    d->vPushRenderTarget(&astEntries[1]);
    EXPECT_EQ(ulRefused, UINT32_MAX);
    d->vPopRenderTarget();
    EXPECT_EQ(ulRefused, UINT32_MAX - 1);
    EXPECT_EQ(d->m_ulTargetCount, GDRV_C_ulTargetStackSize);
    EXPECT_EQ(Bound(), apSurfaces[0]);
    // Needed before the loop below: the refusals still counted would each swallow a pop, and the
    // depth would not fall for some four billion rounds.
    ulRefused = 0;
    while (d->m_ulTargetCount > 1)
        d->vPopRenderTarget();
    // Entry 0 was pushed many times over to fill the stack, with one reference for each level; all
    // of them have been returned.
    EXPECT_EQ(astEntries[0].m_pstColour->m_uwRefCount, 1);
    stFull.m_pstColour->m_uwRefCount = 1;
    GDRV_fn_vReleaseSurface(stFull.m_pstColour);
    for (const GDRV_st_TargetEntry& st : astEntries)
        GDRV_fn_vReleaseSurface(st.m_pstColour);
}

TEST_F(GDRV_States, SamplerFilterModes)
{
    struct Case {
        u32 m_ulMode;
        DWORD m_ulMip, m_ulMin, m_ulMag;
    };
    // The columns are mode, then mip, min and mag filter. Mode 4 is anisotropic only when
    // minifying. Mode 7 gets the same filters as mode 0.
    for (const Case& c : {Case{0, D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_POINT},
                          Case{1, D3DTEXF_NONE, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                          Case{2, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                          Case{3, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                          Case{4, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
                          Case{7, D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_POINT}}) {
        // Sampler 2 with an anisotropy of 8. The limit is passed in every round, and it is still 8
        // after the last one, which does not filter anisotropically.
        Driver()->vSetSamplerFilter(c.m_ulMode, 2, 8);
        EXPECT_EQ(SamplerState(2, D3DSAMP_MIPFILTER), c.m_ulMip) << c.m_ulMode;
        EXPECT_EQ(SamplerState(2, D3DSAMP_MINFILTER), c.m_ulMin) << c.m_ulMode;
        EXPECT_EQ(SamplerState(2, D3DSAMP_MAGFILTER), c.m_ulMag) << c.m_ulMode;
    }
    EXPECT_EQ(SamplerState(2, D3DSAMP_MAXANISOTROPY), 8u);

    // Mode 6 leaves the sampler as it is.
    Driver()->vSetSamplerFilter(3, 2, 0);
    // Follows mode 3, so linear filters are in place. Had mode 6 been handled like mode 7, the mip
    // filter would now be NONE and the min filter POINT.
    Driver()->vSetSamplerFilter(6, 2, 0);
    EXPECT_EQ(SamplerState(2, D3DSAMP_MIPFILTER), D3DTEXF_LINEAR);
    EXPECT_EQ(SamplerState(2, D3DSAMP_MINFILTER), D3DTEXF_LINEAR);
}

// ---- depth and colour passes ----

TEST_F(GDRV_States, DepthOnlyThenColourPassAndItsEnd)
{
    GDRV_cl_Driver* d = Driver();
    // The starting states differ from what the depth pass sets, so each check below proves a
    // write.
    SetState(D3DRS_COLORWRITEENABLE, 7);
    SetState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    SetState(D3DRS_ZENABLE, FALSE);
    SetState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->m_bColourPass = 1;

    GDRV_fn_vBeginDepthOnlyPass();
    EXPECT_EQ(d->m_bColourPass, 0);
    EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), 0u);
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(RenderState(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESSEQUAL));
    // A dummy that is not null, so that the null found below must come from GetPixelShader. It is
    // never dereferenced.
    IDirect3DPixelShader9* pShader = reinterpret_cast<IDirect3DPixelShader9*>(1);
    Device()->GetPixelShader(&pShader);
    EXPECT_EQ(pShader, nullptr);
    // The depth pass pushed the colour mask and leaves the pop to its caller; the mask returns to
    // 7.
    d->vPopRenderState(D3DRS_COLORWRITEENABLE);
    EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), 7u);

    GDRV_fn_vBeginColourPass();
    EXPECT_EQ(d->m_bColourPass, 1);
    // 15 is all four channels (1 + 2 + 4 + 8), where the 7 from before lacks alpha.
    EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), 15u);
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(RenderState(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESSEQUAL));
    // Blending is switched on inside the pass to show that the end switches it off. The colour
    // mask is popped back to 7, but blending is simply set to FALSE.
    SetState(D3DRS_ALPHABLENDENABLE, TRUE);
    GDRV_fn_vEndColourPass();
    EXPECT_EQ(d->m_bColourPass, 0);
    EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), 7u);
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(d->m_astStateStacks[D3DRS_COLORWRITEENABLE].m_ulCount, 0u);
}

// ---- user clip plane ----

TEST_F(GDRV_States, ClipPlaneMovesWithItsMatrixAndPopsOff)
{
    GDRV_cl_Driver* d = Driver();
    REN_st_RendererState stRenderer = {};
    REN_st_RendererState* pPrevious = REN_g_pstRendererState;
    // Points the global at a local for the length of the test, so the old pointer has to be put
    // back before the function returns.
    REN_g_pstRendererState = &stRenderer;
    SetState(D3DRS_CLIPPLANEENABLE, 0);

    // The plane z = 2 (0, 0, 1, -2) in a space moved by (1, 2, 3): z = 5 in world.
    const f32 afPlane[4] = {0.0f, 0.0f, 1.0f, -2.0f};
    // Points are row vectors here, with the translation in the fourth row. The normal stays (0, 0,
    // 1), and the distance becomes -2 - (0 * 1 + 0 * 2 + 1 * 3) = -5.
    const MTH_st_Matrix stMove{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    GDRV_fn_vPushClipPlane(afPlane, &stMove);
    f32 afDevice[4] = {};
    ASSERT_EQ(Device()->GetClipPlane(0, afDevice), D3D_OK);
    EXPECT_FLOAT_EQ(afDevice[0], 0.0f);
    EXPECT_FLOAT_EQ(afDevice[1], 0.0f);
    EXPECT_FLOAT_EQ(afDevice[2], 1.0f);
    EXPECT_FLOAT_EQ(afDevice[3], -5.0f);
    // One bit for each plane; bit 0 switches on plane 0, the one read back above.
    EXPECT_EQ(RenderState(D3DRS_CLIPPLANEENABLE), 1u);
    EXPECT_TRUE(d->m_ulCapsFlags & GDRV_C_ulCapsClipPlaneActive);
    // The owner is known by the address of its plane, not by the plane's values.
    EXPECT_EQ(stRenderer.m_pClipPlaneOwner, afPlane);

    // A turned plane: x = 1 turned a quarter about z becomes y = 1.
    const f32 afSide[4] = {1.0f, 0.0f, 0.0f, -1.0f};
    // The first row sends the x axis to y. The normal (1, 0, 0) becomes (0, 1, 0), and without a
    // translation the distance stays -1.
    const MTH_st_Matrix stTurn{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    GDRV_fn_vSetClipPlane(afSide, &stTurn);
    ASSERT_EQ(Device()->GetClipPlane(0, afDevice), D3D_OK);
    EXPECT_NEAR(afDevice[0], 0.0f, 1e-6f);
    EXPECT_NEAR(afDevice[1], 1.0f, 1e-6f);
    EXPECT_NEAR(afDevice[3], -1.0f, 1e-6f);

    // One pop is enough after a push and a set: GDRV_fn_vSetClipPlane replaces the plane without
    // saving another level.
    d->vPopRenderState(D3DRS_CLIPPLANEENABLE);
    EXPECT_EQ(RenderState(D3DRS_CLIPPLANEENABLE), 0u);
    REN_g_pstRendererState = pPrevious;
}

// ---- stored render states ----

TEST(GDRV_StoredStates, IdsOutsideTheStorableSetAreNotStates)
{
    struct Case {
        s32 m_lId, m_lResult;
    };
    // Most ids sit in pairs on both sides of an edge: 9 and 10, 26 and 27, 60 and 61, 209 and 210.
    // Storable ids come back unchanged; the others, 0 and negative ones included, give the one
    // marker value.
    for (const Case& c : {Case{7, 7}, Case{9, 9}, Case{10, GDRV_C_lNotAState}, Case{26, GDRV_C_lNotAState},
                          Case{27, 27}, Case{60, 60}, Case{61, GDRV_C_lNotAState}, Case{153, GDRV_C_lNotAState},
                          Case{168, 168}, Case{209, 209}, Case{210, GDRV_C_lNotAState}, Case{0, GDRV_C_lNotAState},
                          Case{-1, GDRV_C_lNotAState}})
        EXPECT_EQ(GDRV_fn_lTranslateRenderStateId(c.m_lId), c.m_lResult) << c.m_lId;
}

TEST(GDRV_StoredStates, ValuesTranslateOnlyInTheirTwoClasses)
{
    struct Case {
        s32 m_lId, m_lValue, m_lResult;
    };
    // For id 14 the values 2 and 3 trade places. For ids 45 to 47 a single bit becomes its
    // position counted from 1: 8 gives 4 and 128 gives 8, while 0, 3 and 256 pass unchanged. Ids
    // 44 and 15 lie just outside the two classes and change nothing, nor do ids far out of range
    // such as 300 and -5.
    for (const Case& c : {Case{14, 2, 3}, Case{14, 3, 2}, Case{14, 1, 1}, Case{14, 4, 4}, Case{46, 8, 4},
                          Case{45, 1, 1}, Case{47, 128, 8}, Case{46, 3, 3}, Case{46, 256, 256}, Case{46, 0, 0},
                          Case{44, 8, 8}, Case{15, 2, 2}, Case{200, 2, 2}, Case{300, 8, 8}, Case{-5, 2, 2}})
        EXPECT_EQ(GDRV_fn_lTranslateRenderStateValue(c.m_lId, c.m_lValue), c.m_lResult)
            << c.m_lId << " " << c.m_lValue;
}

}  // namespace
