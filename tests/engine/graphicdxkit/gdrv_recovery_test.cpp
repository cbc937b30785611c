// Device loss and reset: listeners, the tracking table, occlusion queries and
// the per-pass recovery step.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "gdrv_fixture.h"

#include <chrono>
#include <string>
#include <thread>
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

// An ended query's answer as a caller gets it: asked again until it is in,
// as the OpenGL back end answers "not yet" until the driver has it. Bounded:
// false when it never comes.
bool AnswerComes(u32 ulQuery, s32* plPixels)
{
    for (int i = 0; i < 2000; ++i) {
        if (GDRV_fn_bGetOcclusionResult(ulQuery, plPixels))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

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
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), 0u);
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
    EXPECT_TRUE(AnswerComes(ulSecond, &lPixels));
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
    EXPECT_TRUE(AnswerComes(ulSecond, &lPixels));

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
    GDRV_g_stTrackingTable.m_stEntries.m_ulCount = 0;
    const u32 ulFirstSerial = GDRV_g_stTrackingTable.m_ulNextSerial;
    // Tracking only stores and compares the pointers.
    IUnknown* const a = reinterpret_cast<IUnknown*>(0x10);
    IUnknown* const b = reinterpret_cast<IUnknown*>(0x20);
    IUnknown* const c = reinterpret_cast<IUnknown*>(0x30);
    GDRV_fn_vTrackResource(nullptr, 1, GDRV_e_TrackedTexture, "none");
    GDRV_fn_vTrackResource(a, 1, GDRV_e_TrackedTexture, "a");
    GDRV_fn_vTrackResource(b, 2, GDRV_e_TrackedVertexBuffer, "b");
    GDRV_fn_vTrackResource(c, 3, GDRV_e_TrackedCubeTexture, "c");
    ASSERT_EQ(GDRV_fn_ulTrackedCount(), 3u);
    EXPECT_EQ(GDRV_fn_lUntrackResource(a), 0);
    ASSERT_EQ(GDRV_fn_ulTrackedCount(), 2u);
    const GDRV_st_TrackedResource& stFirst = GDRV_fn_pstTrackedEntries()[0];
    EXPECT_EQ(stFirst.m_pObject, c);
    EXPECT_EQ(stFirst.m_ucKind, GDRV_e_TrackedCubeTexture);
    EXPECT_EQ(stFirst.m_ulSerial, ulFirstSerial + 2);
    EXPECT_STREQ(stFirst.m_szLabel, "c");
    EXPECT_EQ(GDRV_fn_lUntrackResource(a), 2);  // absent: the search ends at the count
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), 2u);
    GDRV_fn_vTrackResource(a, 1, GDRV_e_TrackedTexture, "a");
    EXPECT_EQ(GDRV_fn_pstTrackedEntries()[2].m_ulSerial, ulFirstSerial + 3);
    GDRV_g_stTrackingTable.m_stEntries.m_ulCount = 0;
}

// More default-pool objects than the table first holds: every one is still
// tracked, so every one is released before the reset, and the reset succeeds.
TEST_F(GDRV_Recovery, BeyondTheFirstCapacityEveryObjectIsReleasedAndResetSucceeds)
{
    const u32 ulCount = GDRV_C_ulTrackingCapacity + 1;
    for (u32 i = 0; i < ulCount; ++i) {
        IDirect3DVertexBuffer9* pBuffer = nullptr;
        ASSERT_EQ(Device()->CreateVertexBuffer(16, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &pBuffer, nullptr), D3D_OK);
        GDRV_fn_vTrackResource(pBuffer, 16, GDRV_e_TrackedVertexBuffer, "forgotten");
    }
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), ulCount);
    LoseAndRegain();
    Driver()->vRecoverDevice();
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), 0u);
    EXPECT_EQ(D3D9_fn_ulCountResources(Device(), D3DPOOL_DEFAULT), 0u);
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulResets, 1u);
    EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
}

// A default-pool texture whose owner registered no listener is released by
// force; the owner's pointer then reads null, as after a failed creation,
// instead of pointing at the freed texture.
TEST_F(GDRV_Recovery, AForcedReleaseLeavesItsOwnerWithNoObject)
{
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(Device()->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pTexture,
                                      nullptr),
              D3D_OK);
    GDRV_fn_vTrackResource(pTexture, (32u << 16) | 32u, GDRV_e_TrackedTexture, "GDRV_cl_Driver::hCreateTexture");
    TEX_st_Texture stOwner = {};
    stOwner.m_uwRefCount = 1;
    stOwner.m_pTexture = pTexture;
    GDRV_fn_vSetTrackedOwner(pTexture, &stOwner.m_pTexture);

    // A buffer object and a surface object are owners in the same way.
    IDirect3DVertexBuffer9* pBuffer = Driver()->hCreateVertexBuffer(GDRV_C_ulVertexDynamic, 64);
    ASSERT_NE(pBuffer, nullptr);
    GDRV_st_Buffer* pstBuffer = GDRV_fn_pstNewVertexBufferObject(pBuffer, 64, GDRV_C_ucBufferDynamic);
    IDirect3DSurface9* pSurface = nullptr;
    ASSERT_EQ(Device()->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &pSurface, nullptr),
              D3D_OK);
    GDRV_fn_vTrackResource(pSurface, (16u << 16) | 16u, GDRV_e_TrackedSurface, "surface");
    GDRV_st_Surface* pstSurface = GDRV_fn_pstWrapSurface(pSurface);

    LoseAndRegain();
    Driver()->vRecoverDevice();
    EXPECT_EQ(stOwner.m_pTexture, nullptr);
    EXPECT_EQ(pstBuffer->m_pBuffer, nullptr);
    EXPECT_EQ(pstSurface->m_pSurface, nullptr);
    EXPECT_EQ(D3D9_fn_ulCountResources(Device(), D3DPOOL_DEFAULT), 0u);
    EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
    // Their owners release them as objects whose creation failed.
    GDRV_fn_vReleaseBuffer(pstBuffer);
    GDRV_fn_vReleaseSurface(pstSurface);
}

// An owner freed while its object lives on leaves no pointer into it behind.
TEST_F(GDRV_Recovery, AFreedOwnerIsForgottenByTheTable)
{
    IDirect3DSurface9* pSurface = nullptr;
    ASSERT_EQ(Device()->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &pSurface, nullptr),
              D3D_OK);
    GDRV_fn_vTrackResource(pSurface, (16u << 16) | 16u, GDRV_e_TrackedSurface, "surface");
    pSurface->AddRef();  // a second holder keeps it beyond its surface object
    GDRV_fn_vReleaseSurface(GDRV_fn_pstWrapSurface(pSurface));
    ASSERT_EQ(GDRV_fn_ulTrackedCount(), 1u);
    EXPECT_EQ(GDRV_fn_pstTrackedEntries()[0].m_pOwnerSlot, nullptr);
    LoseAndRegain();
    Driver()->vRecoverDevice();  // under the sanitizer, a write into the freed object fails here
    EXPECT_EQ(D3D9_fn_ulCountResources(Device(), D3DPOOL_DEFAULT), 0u);
}

// Every index is a handle, 0 included: a query that cannot be made answers
// GDRV_C_ulNoQuery, which names no query anywhere.
TEST_F(GDRV_Recovery, AQueryThatCannotBeMadeHasTheNoQueryHandle)
{
    GDRV_cl_Driver* d = Driver();
    const u32 ulWorking = d->lAllocOcclusionQuery();
    EXPECT_EQ(ulWorking, 0u);
    D3D9_fn_rstGetMachine().m_hCreateQueryResult = E_OUTOFMEMORY;
    const u32 ulRefused = d->lAllocOcclusionQuery();
    EXPECT_EQ(ulRefused, GDRV_C_ulNoQuery);
    EXPECT_EQ(d->m_stQueries.m_ulCount, 1u);
    s32 lPixels = 99;
    EXPECT_FALSE(GDRV_fn_bGetOcclusionResult(ulRefused, &lPixels));
    EXPECT_EQ(lPixels, -1);
    d->vFreeOcclusionQuery(ulRefused);  // given back: ignored
    EXPECT_EQ(d->m_stFreeQueries.m_ulCount, 0u);

    // Handle 0 of a working query still answers.
    D3D9_fn_rstGetMachine().m_hCreateQueryResult = D3D_OK;
    Query(ulWorking)->Issue(D3DISSUE_BEGIN);
    Query(ulWorking)->Issue(D3DISSUE_END);
    EXPECT_TRUE(AnswerComes(ulWorking, &lPixels));
    EXPECT_EQ(lPixels, 0);
}

}  // namespace
