// Device loss and reset: listeners, the tracking table, occlusion queries and
// the per-pass recovery step.
#include "gdrv_fixture.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> s_oEvents;

void Record(const char* szWhat, void* pContext)
{
    s_oEvents.push_back(std::string(szWhat) + static_cast<const char*>(pContext));
}
void ReleaseA(void* p) { Record("release ", p); }
void RestoreA(void* p) { Record("restore ", p); }

char g_szA[] = "A", g_szB[] = "B", g_szC[] = "C";

class GDRV_Recovery : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        s_oEvents.clear();
        ASSERT_TRUE(Create());
    }
    void LoseAndRegain()
    {
        D3D9_fn_vLoseDevice(Device());
        D3D9_fn_vRegainDevice(Device());
    }
    IDirect3DQuery9* Query(u32 ulHandle) { return ENG_fn_pArrayData<IDirect3DQuery9*>(&Driver()->m_stQueries)[ulHandle]; }
};

TEST_F(GDRV_Recovery, ListenersAreKeptOnceAndRemovedByMovingTheLastIntoPlace)
{
    GDRV_cl_Driver* d = Driver();
    for (char* sz : {g_szA, g_szB, g_szC, g_szA})
        d->vAddDeviceListener(sz, &ReleaseA, &RestoreA);
    ASSERT_EQ(d->m_stListeners.m_ulCount, 3u);
    d->vRemoveDeviceListener(g_szA, &ReleaseA, &RestoreA);
    d->vRemoveDeviceListener(g_szB, &RestoreA, &ReleaseA);  // not registered so: nothing
    ASSERT_EQ(d->m_stListeners.m_ulCount, 2u);
    LoseAndRegain();
    d->vRecoverDevice();
    EXPECT_EQ(s_oEvents, (std::vector<std::string>{"release C", "release B", "restore C", "restore B"}));
}

TEST_F(GDRV_Recovery, AListenerWithOneCallbackIsCalledOnlyForIt)
{
    Driver()->vAddDeviceListener(g_szA, &ReleaseA, nullptr);
    Driver()->vAddDeviceListener(g_szB, nullptr, &RestoreA);
    LoseAndRegain();
    Driver()->vRecoverDevice();
    EXPECT_EQ(s_oEvents, (std::vector<std::string>{"release A", "restore B"}));
    EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
}

TEST_F(GDRV_Recovery, ListenerArrayGrowsPastItsFirstCapacity)
{
    GDRV_cl_Driver* d = Driver();
    std::vector<char> oContexts(40);
    for (char& c : oContexts)
        d->vAddDeviceListener(&c, &ReleaseA, &RestoreA);
    EXPECT_EQ(d->m_stListeners.m_ulCount, 40u);
    EXPECT_EQ(d->m_stListeners.m_ulCapacity, 64u);
    for (char& c : oContexts)
        d->vRemoveDeviceListener(&c, &ReleaseA, &RestoreA);
    EXPECT_EQ(d->m_stListeners.m_ulCount, 0u);
}

TEST_F(GDRV_Recovery, NothingHappensWhileTheDeviceWorksOrIsStillLost)
{
    Driver()->vAddDeviceListener(g_szA, &ReleaseA, &RestoreA);
    Driver()->vRecoverDevice();
    D3D9_fn_vLoseDevice(Device());
    Driver()->vRecoverDevice();
    EXPECT_TRUE(s_oEvents.empty());
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulResets, 0u);
    EXPECT_EQ(Driver()->m_ulTargetCount, 1u);
}

TEST_F(GDRV_Recovery, ResetReleasesEverythingFirstAndRestoresAfter)
{
    GDRV_cl_Driver* d = Driver();
    d->vAddDeviceListener(g_szA, &ReleaseA, &RestoreA);
    static std::vector<std::string>* s_pEvents = &s_oEvents;
    d->m_pfnLossHook = [] { s_pEvents->push_back("loss"); };
    d->m_pfnResizeHook = [](u32 w, u32 h) { s_pEvents->push_back("resize " + std::to_string(w) + "x" + std::to_string(h)); };

    // A render target pushed over the back buffer, a default-pool texture
    // that its owner never gives back, and a state a reset forgets.
    IDirect3DSurface9* pTarget = nullptr;
    ASSERT_EQ(Device()->CreateRenderTarget(128, 128, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &pTarget, nullptr),
              D3D_OK);
    GDRV_st_TargetEntry stEntry = {GDRV_fn_pstWrapSurface(pTarget), nullptr, 0, 0, 128, 128};
    d->vPushRenderTarget(&stEntry);
    GDRV_fn_vReleaseSurface(stEntry.m_pstColour);  // the stack holds the only reference now
    IDirect3DTexture9* pForgotten = nullptr;
    ASSERT_EQ(Device()->CreateTexture(64, 64, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pForgotten,
                                      nullptr),
              D3D_OK);
    pForgotten->AddRef();  // two references that nobody will drop
    GDRV_fn_vTrackResource(pForgotten, (64u << 16) | 64u, GDRV_e_TrackedTexture, "GDRV_cl_Driver::hCreateTexture");
    Device()->SetSamplerState(15, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);

    LoseAndRegain();
    d->vRecoverDevice();
    EXPECT_EQ(s_oEvents, (std::vector<std::string>{"loss", "release A", "restore A", "resize 640x480"}));
    EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulResets, 1u);
    EXPECT_EQ(GDRV_g_stTrackingTable.m_ulCount, 0u);
    EXPECT_EQ(D3D9_fn_ulCountResources(Device(), D3DPOOL_DEFAULT), 0u);
    // Back to the back buffer alone, with the sampler defaults again.
    ASSERT_EQ(d->m_ulTargetCount, 1u);
    IDirect3DSurface9* pBound = nullptr;
    Device()->GetRenderTarget(0, &pBound);
    EXPECT_EQ(pBound, d->m_astTargets[0].m_pstColour->m_pSurface);
    pBound->Release();
    EXPECT_EQ(SamplerState(15, D3DSAMP_MINFILTER), D3DTEXF_POINT);
    EXPECT_EQ(SamplerState(15, D3DSAMP_ADDRESSU), D3DTADDRESS_BORDER);
    d->m_pfnLossHook = nullptr;
    d->m_pfnResizeHook = nullptr;
}

TEST_F(GDRV_Recovery, WithoutHdrTheResizeHookIsNotCalled)
{
    GDRV_g_bHighDynamicRange = 0;
    static bool s_bResized = false;
    Driver()->m_pfnResizeHook = [](u32, u32) { s_bResized = true; };
    LoseAndRegain();
    Driver()->vRecoverDevice();
    EXPECT_FALSE(s_bResized);
    Driver()->m_pfnResizeHook = nullptr;
}

TEST_F(GDRV_Recovery, FailedResetStillRestoresAndTheNextPassTriesAgain)
{
    Driver()->vAddDeviceListener(g_szA, &ReleaseA, &RestoreA);
    LoseAndRegain();
    D3D9_fn_vFailNextReset(Device(), D3DERR_DRIVERINTERNALERROR);
    Driver()->vRecoverDevice();
    EXPECT_EQ(s_oEvents, (std::vector<std::string>{"release A", "restore A"}));
    EXPECT_EQ(Device()->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(Driver()->m_ulTargetCount, 1u);
    Driver()->vRecoverDevice();
    EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(s_oEvents.size(), 4u);
}

TEST_F(GDRV_Recovery, QueryHandlesOutliveAReset)
{
    GDRV_cl_Driver* d = Driver();
    const u32 ulFirst = d->lAllocOcclusionQuery();
    const u32 ulSecond = d->lAllocOcclusionQuery();
    EXPECT_EQ(ulFirst, 0u);
    EXPECT_EQ(ulSecond, 1u);
    IDirect3DQuery9* pBefore = Query(ulSecond);
    pBefore->Issue(D3DISSUE_BEGIN);
    pBefore->Issue(D3DISSUE_END);
    s32 lPixels = 99;
    EXPECT_TRUE(GDRV_fn_bGetOcclusionResult(ulSecond, &lPixels));
    EXPECT_EQ(lPixels, 0);

    // A result still on its way: not ready, the count untouched; a lost
    // device: -1.
    D3D9_fn_vSetQueryLatency(Device(), 1);
    pBefore->Issue(D3DISSUE_BEGIN);
    pBefore->Issue(D3DISSUE_END);
    lPixels = 99;
    EXPECT_FALSE(GDRV_fn_bGetOcclusionResult(ulSecond, &lPixels));
    EXPECT_EQ(lPixels, 99);
    D3D9_fn_vLoseDevice(Device());
    EXPECT_FALSE(GDRV_fn_bGetOcclusionResult(ulSecond, &lPixels));
    EXPECT_EQ(lPixels, -1);

    D3D9_fn_vRegainDevice(Device());
    d->vRecoverDevice();
    ASSERT_EQ(d->m_stQueries.m_ulCount, 2u);
    ASSERT_NE(Query(ulSecond), nullptr);
    D3D9_fn_vSetQueryLatency(Device(), 0);
    Query(ulSecond)->Issue(D3DISSUE_BEGIN);
    Query(ulSecond)->Issue(D3DISSUE_END);
    EXPECT_TRUE(GDRV_fn_bGetOcclusionResult(ulSecond, &lPixels));

    // A handle given back is the next one handed out.
    d->vFreeOcclusionQuery(ulFirst);
    EXPECT_EQ(d->lAllocOcclusionQuery(), ulFirst);
    EXPECT_EQ(d->lAllocOcclusionQuery(), 2u);
    EXPECT_FALSE(GDRV_fn_bGetOcclusionResult(7, &lPixels));
    EXPECT_EQ(lPixels, -1);
}

TEST_F(GDRV_Recovery, QueriesThatCannotBeRemadeLeaveAnEmptySlot)
{
    GDRV_cl_Driver* d = Driver();
    d->lAllocOcclusionQuery();
    d->vReleaseOcclusionQueries();
    EXPECT_EQ(d->m_stQueries.m_ulCount, 1u);
    EXPECT_EQ(Query(0), nullptr);
    s32 lPixels = 0;
    EXPECT_FALSE(GDRV_fn_bGetOcclusionResult(0, &lPixels));
    EXPECT_EQ(lPixels, -1);
}

TEST(GDRV_Tracking, EntriesMoveTheLastIntoTheirPlaceAndSerialsOnlyGrow)
{
    GDRV_st_TrackingTable& st = GDRV_g_stTrackingTable;
    st.m_ulCount = 0;
    const u32 ulFirstSerial = st.m_ulNextSerial;
    // Tracking only stores and compares the pointers.
    IUnknown* const a = reinterpret_cast<IUnknown*>(0x10);
    IUnknown* const b = reinterpret_cast<IUnknown*>(0x20);
    IUnknown* const c = reinterpret_cast<IUnknown*>(0x30);
    GDRV_fn_vTrackResource(nullptr, 1, GDRV_e_TrackedTexture, "none");
    GDRV_fn_vTrackResource(a, 1, GDRV_e_TrackedTexture, "a");
    GDRV_fn_vTrackResource(b, 2, GDRV_e_TrackedVertexBuffer, "b");
    GDRV_fn_vTrackResource(c, 3, GDRV_e_TrackedCubeTexture, "c");
    ASSERT_EQ(st.m_ulCount, 3u);
    EXPECT_EQ(GDRV_fn_lUntrackResource(a), 0);
    ASSERT_EQ(st.m_ulCount, 2u);
    EXPECT_EQ(st.m_apObjects[0], c);
    EXPECT_EQ(st.m_aucKinds[0], GDRV_e_TrackedCubeTexture);
    EXPECT_EQ(st.m_aulSerials[0], ulFirstSerial + 2);
    EXPECT_STREQ(st.m_aszLabels[0], "c");
    EXPECT_EQ(GDRV_fn_lUntrackResource(a), 2);  // absent: the search ends at the count
    EXPECT_EQ(st.m_ulCount, 2u);
    GDRV_fn_vTrackResource(a, 1, GDRV_e_TrackedTexture, "a");
    EXPECT_EQ(st.m_aulSerials[2], ulFirstSerial + 3);
    st.m_ulCount = 0;
}

TEST(GDRV_Tracking, AFullTableTracksNoMore)
{
    GDRV_st_TrackingTable& st = GDRV_g_stTrackingTable;
    st.m_ulCount = 0;
    for (u32 i = 0; i <= GDRV_C_ulTrackingCapacity; ++i)
        GDRV_fn_vTrackResource(reinterpret_cast<IUnknown*>(static_cast<std::uintptr_t>(16 + 16 * i)), i,
                               GDRV_e_TrackedSurface, "s");
    EXPECT_EQ(st.m_ulCount, GDRV_C_ulTrackingCapacity);
    st.m_ulCount = 0;
}

}  // namespace
