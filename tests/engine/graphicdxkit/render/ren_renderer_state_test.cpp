// The renderer state on a shader-model-3 headless device: what its creation
// makes (declarations, quad indices, queries, states, targets, camera, graph
// materials), the shadow configuration, the dynamic buffers, the per-frame
// list clear and the release.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "trov/core/trov_memory.h"

#include <cstring>
#include <vector>

namespace {

// Creates the renderer state under varied device capabilities, vendors and options, and checks
// what it made through the headless device's own descriptions and counters. A test first calls
// Create for the device, then adjusts the driver where the case needs it, and then calls Make,
// because creation reads those settings. Tests that loop over cases release the state and destroy
// the driver at the end of a pass, so that the next one starts afresh. The last tests cover buffer
// rotation, device reset, list clearing and release.
class REN_RendererState : public GDRV_Test {
protected:
    void TearDown() override
    {
        // Several tests have already released the state by now, so the release has to accept being
        // called when there is none.
        REN_fn_vReleaseRendererState();
        GDRV_Test::TearDown();
    }
    REN_st_RendererState* Make()
    {
        REN_st_RendererState* p = REN_fn_pstCreateRendererState();
        // A null is recorded as a failure but still returned, as a fatal assertion cannot be used
        // in a function that returns a value.
        EXPECT_NE(p, nullptr);
        return p;
    }
    // The declaration type of the first element of a usage in entry i; -1 when none.
    s32 ElementType(u32 i, D3DDECLUSAGE eUsage)
    {
        // An empty table entry gives -2, which keeps it apart from the -1 of a declaration that
        // lacks the usage.
        IDirect3DVertexDeclaration9* p = Driver()->m_ppDeclarations[i];
        if (!p)
            return -2;
        // One element more than the maximum length leaves room for the end marker, which
        // GetDeclaration copies and counts too.
        D3DVERTEXELEMENT9 ast[MAXD3DDECLLENGTH + 1];
        UINT ulCount = 0;
        p->GetDeclaration(ast, &ulCount);
        // The end marker has stream 0xFF and usage 0, the same value as D3DDECLUSAGE_POSITION.
        // Without the stream test a search for a position could match the marker.
        for (UINT k = 0; k < ulCount; ++k)
            if (ast[k].Usage == eUsage && ast[k].Stream != 0xFF)
                return ast[k].Type;
        return -1;
    }
    // The 17 entries (5 + 6 + 6) whose normal and tangent type depends on the DEC3N capability;
    // the test expects SHORT4N in them when the bit is clear.
    static bool PackedFamily(u32 i) { return (i >= 5 && i <= 9) || (i >= 21 && i <= 26) || (i >= 40 && i <= 45); }
};

TEST_F(REN_RendererState, CreationMakesTheDeclarationsWithTheDeviceNormals)
{
    for (bool bDec3N : {true, false}) {
        ASSERT_TRUE(Create());
        // The bit is forced both ways after Create, which makes the driver, and before Make, which
        // picks the declaration types from it.
        if (!bDec3N)
            Driver()->m_ulCapsFlags &= ~GDRV_C_ulCapsDec3N;
        else
            Driver()->m_ulCapsFlags |= GDRV_C_ulCapsDec3N;
        ASSERT_NE(Make(), nullptr);
        ASSERT_EQ(Driver()->m_uwDeclarationCount, 84);
        for (u32 i = 0; i < 84; ++i)
            ASSERT_NE(Driver()->m_ppDeclarations[i], nullptr) << i;
        for (u32 i = 0; i < 84; ++i) {
            if (!PackedFamily(i))
                continue;
            const s32 lExpected = bDec3N ? D3DDECLTYPE_DEC3N : D3DDECLTYPE_SHORT4N;
            EXPECT_EQ(ElementType(i, D3DDECLUSAGE_NORMAL), lExpected) << i;
            EXPECT_EQ(ElementType(i, D3DDECLUSAGE_TANGENT), lExpected) << i;
        }
        // Entries 71 and 38 lie outside the packed ranges, so their types are the same in both
        // passes.
        EXPECT_EQ(ElementType(71, D3DDECLUSAGE_POSITIONT), D3DDECLTYPE_FLOAT4);
        EXPECT_EQ(ElementType(38, D3DDECLUSAGE_TEXCOORD), D3DDECLTYPE_FLOAT2);
        REN_fn_vReleaseRendererState();
        GDRV_fn_vDestroyDriver();
    }
}

TEST_F(REN_RendererState, ARefusedDeclarationLeavesItsEntryEmptyAndTheRestAreMade)
{
    ASSERT_TRUE(Create());
    // Ten declarations succeed and the next one fails. As entries are made in index order, 0 to 9
    // exist, 10 stays null and creation carries on from 11.
    D3D9_fn_rstGetMachine().m_ulPassDeclarations = 10;
    D3D9_fn_rstGetMachine().m_ulFailDeclarations = 1;
    ASSERT_NE(Make(), nullptr);
    // Comparing the two conditions catches both a missing entry elsewhere and an entry 10 that was
    // made after all.
    for (u32 i = 0; i < 84; ++i)
        EXPECT_EQ(Driver()->m_ppDeclarations[i] == nullptr, i == 10) << i;
}

TEST_F(REN_RendererState, CreationMakesTheSharedDeviceObjectsAndStates)
{
    ASSERT_TRUE(Create());
    REN_st_RendererState* p = Make();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(REN_fn_pstCreateRendererState(), p);  // one state

    // The shared quad index buffer.
    ASSERT_NE(REN_g_pstQuadIndexBuffer, nullptr);
    auto* pIndices = static_cast<IDirect3DIndexBuffer9*>(REN_g_pstQuadIndexBuffer->m_pBuffer);
    D3DINDEXBUFFER_DESC stIndexDesc = {};
    pIndices->GetDesc(&stIndexDesc);
    EXPECT_EQ(stIndexDesc.Format, D3DFMT_INDEX16);
    EXPECT_EQ(stIndexDesc.Pool, D3DPOOL_MANAGED);
    // 768 indices of two bytes are 1536 bytes, enough for 128 quads of six indices.
    EXPECT_EQ(stIndexDesc.Size, 1536u);
    EXPECT_EQ(REN_g_pstQuadIndexBuffer->m_ulSize, 1536u);
    EXPECT_EQ(REN_g_pstQuadIndexBuffer->m_ulCapacity, 768u);
    void* pData = nullptr;
    ASSERT_EQ(pIndices->Lock(0, 0, &pData, D3DLOCK_READONLY), D3D_OK);
    // Quad k adds 4k to the pattern 0, 1, 2, 3, 0, 2, so the second quad reads 4, 5, 6, 7, 4, 6.
    const u16 auwFirst[12] = {0, 1, 2, 3, 0, 2, 4, 5, 6, 7, 4, 6};
    EXPECT_EQ(std::memcmp(pData, auwFirst, sizeof auwFirst), 0);
    pIndices->Unlock();

    ASSERT_NE(p->m_pstOcclusionPool, nullptr);
    EXPECT_EQ(p->m_pstOcclusionPool->m_stHandles.m_ulCount, 100u);
    // As many free handles as handles: creation fills the pool without taking any query from it.
    EXPECT_EQ(p->m_pstOcclusionPool->m_stFree.m_ulCount, 100u);

    EXPECT_EQ(RenderState(D3DRS_ZFUNC), 4u);
    for (DWORD ulSampler : {8u, 9u}) {
        for (D3DSAMPLERSTATETYPE e : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
            EXPECT_EQ(SamplerState(ulSampler, e), static_cast<DWORD>(D3DTADDRESS_CLAMP)) << ulSampler;
        EXPECT_EQ(SamplerState(ulSampler, D3DSAMP_MIPMAPLODBIAS), 0u);
        EXPECT_EQ(SamplerState(ulSampler, D3DSAMP_MAXMIPLEVEL), 0u);
    }

    // The scene-depth target: 512 x 512 R32F over a D24S8 depth surface.
    ASSERT_NE(p->m_pstTarget512, nullptr);
    D3DSURFACE_DESC stDesc = {};
    static_cast<IDirect3DTexture9*>(p->m_pstTarget512->m_pTexture)->GetLevelDesc(0, &stDesc);
    EXPECT_EQ(stDesc.Width, 512u);
    EXPECT_EQ(stDesc.Height, 512u);
    EXPECT_EQ(stDesc.Format, D3DFMT_R32F);
    // The state keeps the target as a texture pointer. Reading it as a render target relies on the
    // texture lying at the start of that structure.
    auto* pstTarget = reinterpret_cast<TEX_st_RenderTarget*>(p->m_pstTarget512);
    ASSERT_NE(pstTarget->m_pstEntry->m_pstDepth, nullptr);
    pstTarget->m_pstEntry->m_pstDepth->m_pSurface->GetDesc(&stDesc);
    EXPECT_EQ(stDesc.Format, D3DFMT_D24S8);

    ASSERT_NE(p->m_pstCamera, nullptr);
    const MTH_st_Matrix& m = *p->m_pstCamera->m_pstTransform;
    // Row 3 holds the translation, so the camera starts at 0, -10, 3.
    EXPECT_EQ(m.m[3][0], 0.0f);
    EXPECT_EQ(m.m[3][1], -10.0f);
    EXPECT_EQ(m.m[3][2], 3.0f);
    EXPECT_EQ(p->m_pstCamera->m_uwRefCount, 1);

    // Thirteen built-in graph materials; entry 12 is never made.
    for (u32 i = 0; i < REN_C_ulGraphMaterials; ++i)
        EXPECT_EQ(p->m_apstGraphMaterial[i] == nullptr, i == 12) << i;

    EXPECT_EQ(p->m_stVisibleBox.m_stMax.x, 1.0f);
    EXPECT_EQ(p->m_bLightSwitchA, 1);
    EXPECT_EQ(p->m_ucViewSlot, 15);
}

TEST_F(REN_RendererState, TheReflectionTargetIsHalfFloatWhereTheProfileRendersIt)
{
    // The offered case must come first: the second pass strips the render-target usage from the
    // machine's format table, and the loop does not put it back.
    for (bool bOffered : {true, false}) {
        if (!bOffered)
            for (D3D9_st_FormatSupport& st : D3D9_fn_rstGetMachine().m_astFormats)
                if (st.m_eFormat == D3DFMT_A16B16G16R16F)
                    st.m_ulUsages &= ~D3DUSAGE_RENDERTARGET;
        ASSERT_TRUE(Create());
        REN_st_RendererState* p = Make();
        ASSERT_NE(p->m_pstReflectionTarget, nullptr);
        // The engine format the renderer asks the device layer for.
        const auto* pstTarget = reinterpret_cast<const TEX_st_RenderTarget*>(p->m_pstReflectionTarget);
        EXPECT_EQ(pstTarget->m_ucColourFormat, bOffered ? TEX_C_ucFormatA16B16G16R16F : TEX_C_ucFormatA16B16G16R16);
        EXPECT_EQ(pstTarget->m_ucDepthFormat, 18);
        EXPECT_EQ(pstTarget->m_uwRequestedWidth, 512);
        REN_fn_vReleaseRendererState();
        GDRV_fn_vDestroyDriver();
    }
}

TEST_F(REN_RendererState, TheShadowConfigurationFollowsTheOptionsAndTheVendor)
{
    // The fields up to the vendor are inputs; those from m_bSunMap on are the expected results.
    struct Case {
        const char* m_szName;
        s32 m_lResolution, m_lBlur, m_lTwoViewports, m_lForced;
        u32 m_ulVendor;
        bool m_bSunMap;
        u16 m_uwWidth, m_uwHeight;
        u8 m_bDepthTexture, m_bCompare;
        f32 m_fScale, m_fOffset;
    };
    // Two viewports halve the splits from 4 to 2 and double the width to 2048. Zero blur drops the
    // maps but leaves the reported size at 1024 x 1024. Where no depth texture is used, scale and
    // offset become 1 and -1 instead of 0 and 0.
    const Case kCases[] = {
        {"four splits", 8, 3, 0, 0, 1, true, 1024, 1024, 1, 1, 0.0f, 0.0f},
        {"two splits", 8, 3, 1, 0, 1, true, 2048, 1024, 1, 1, 0.0f, 0.0f},
        {"no blur, no maps", 8, 0, 0, 0, 1, false, 1024, 1024, 1, 1, 0.0f, 0.0f},
        {"forced 4 on vendor 1", 8, 3, 0, 4, 1, true, 1024, 1024, 0, 0, 1.0f, -1.0f},
        {"vendor 2 with 24-bit depth textures", 8, 3, 0, 0, 2, true, 1024, 1024, 1, 1, 0.0f, 0.0f},
        {"another vendor", 8, 3, 0, 0, 0, true, 1024, 1024, 0, 0, 1.0f, -1.0f},
    };
    for (const Case& c : kCases) {
        ENG_al_OptionValues[ENG_eOption_ShadowBufferResolution] = c.m_lResolution;
        ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = c.m_lBlur;
        ENG_al_OptionValues[ENG_eOption_SLShadowUsingTwoViewports] = c.m_lTwoViewports;
        ENG_al_OptionValues[ENG_eOption_ShadowForcedShader] = c.m_lForced;
        ASSERT_TRUE(Create());
        // Vendor and depth-format flag live in the driver, so they are set between Create and
        // Make. The flag is 1 in every case, which shows through the last one that it does not
        // suffice without a matching vendor.
        Driver()->m_ulVendor = c.m_ulVendor;
        Driver()->m_bDF24Available = 1;
        REN_st_RendererState* p = Make();
        EXPECT_EQ(p->m_ulShadowSplitCount, c.m_lTwoViewports ? 2u : 4u) << c.m_szName;
        EXPECT_EQ(p->m_bShadowDepthTexture, c.m_bDepthTexture) << c.m_szName;
        EXPECT_EQ(p->m_bShadowHardwareCompare, c.m_bCompare) << c.m_szName;
        EXPECT_EQ(p->m_stShadowParams2[0], c.m_fScale) << c.m_szName;
        EXPECT_EQ(p->m_stShadowParams2[1], c.m_fOffset) << c.m_szName;
        EXPECT_EQ(p->m_pstShadowDepth != nullptr, c.m_bSunMap) << c.m_szName;
        if (p->m_pstShadowDepth) {
            EXPECT_EQ(p->m_pstShadowDepth->m_uwWidth, c.m_uwWidth) << c.m_szName;
            EXPECT_EQ(p->m_pstShadowDepth->m_uwHeight, c.m_uwHeight) << c.m_szName;
        }
        // Checked outside the null test above, because the size is filled in even when no sun map
        // was made.
        EXPECT_EQ(p->m_stShadowParams[0], c.m_uwWidth) << c.m_szName;
        EXPECT_EQ(p->m_stShadowParams[1], c.m_uwHeight) << c.m_szName;
        // The local maps come and go with the sun map, but their side stays 512 whatever the
        // resolution options say.
        for (TEX_st_Texture* pst : p->m_apstLocalShadowMap) {
            EXPECT_EQ(pst != nullptr, c.m_bSunMap) << c.m_szName;
            if (pst) {
                EXPECT_EQ(pst->m_uwWidth, 512) << c.m_szName;
            }
        }
        EXPECT_EQ(p->m_stLocalShadowParams[0], 512.0f);
        EXPECT_EQ(p->m_stLocalShadowParams[1], 512.0f);
        // 512 is a power of two, so its reciprocal is exact in a float and can be compared for
        // equality.
        EXPECT_EQ(p->m_stLocalShadowParams[2], 1.0f / 512.0f);
        EXPECT_EQ(p->m_stLocalShadowParams[3], 1.0f / 512.0f);
        EXPECT_EQ(p->m_auwLocalShadowId[3], 0xFFFF);
        REN_fn_vReleaseRendererState();
        GDRV_fn_vDestroyDriver();
    }
}

TEST_F(REN_RendererState, TheDynamicBuffersRotateAndComeBackAfterAReset)
{
    for (bool bHardware : {true, false}) {
        ASSERT_TRUE(Create());
        if (!bHardware)
            Driver()->m_ulCapsFlags &= ~GDRV_C_ulCapsHardwareVertexProcessing;
        REN_st_RendererState* p = Make();
        u32 ulTracked = 0;
        for (u32 i = 0; i < GDRV_fn_ulTrackedCount(); ++i) {
            const GDRV_st_TrackedResource& st = GDRV_fn_pstTrackedEntries()[i];
            // Each comparison adds 0 or 1, so the sum counts the vertex buffers of this size and
            // label: one for each of the four in rotation. 672000 bytes give 56 bytes to each of
            // 12000 vertices.
            ulTracked += st.m_ulSize == 672000 && std::strcmp(st.m_szLabel, "GDRV_cl_Driver::hCreateVertexBuffer") == 0 &&
                         st.m_ucKind == GDRV_e_TrackedVertexBuffer;
        }
        EXPECT_EQ(ulTracked, 4u);
        for (GDRV_st_Buffer* pst : p->m_apstDynamicBuffers) {
            ASSERT_NE(pst, nullptr);
            EXPECT_EQ(pst->m_ucFlags, 3);
            D3DVERTEXBUFFER_DESC stDesc = {};
            static_cast<IDirect3DVertexBuffer9*>(pst->m_pBuffer)->GetDesc(&stDesc);
            EXPECT_EQ(stDesc.Size, 672000u);
            // The masks differ only by 0x10, the Direct3D 9 usage bit for software vertex
            // processing, needed when the device lacks the hardware kind.
            EXPECT_EQ(stDesc.Usage, bHardware ? 0x208u : 0x218u);
            EXPECT_EQ(stDesc.Pool, D3DPOOL_DEFAULT);
        }
        REN_fn_vReleaseRendererState();
        GDRV_fn_vDestroyDriver();
    }

    ASSERT_TRUE(Create());
    REN_st_RendererState* p = Make();
    // Run once after creation and once after the reset, so the same expectations hold for the
    // remade buffers. A fatal assertion in here leaves only the lambda, not the test.
    auto CheckIndices = [&] {
        ASSERT_NE(p->m_pstDynamicIndexBuffer, nullptr);
        auto* pIndices = static_cast<IDirect3DIndexBuffer9*>(p->m_pstDynamicIndexBuffer->m_pBuffer);
        D3DINDEXBUFFER_DESC stDesc = {};
        pIndices->GetDesc(&stDesc);
        EXPECT_EQ(stDesc.Size, 36000u);
        EXPECT_EQ(stDesc.Pool, D3DPOOL_MANAGED);
        EXPECT_EQ(p->m_pstDynamicIndexBuffer->m_ulCapacity, 18000u);
        void* pData = nullptr;
        ASSERT_EQ(pIndices->Lock(0, 0, &pData, D3DLOCK_READONLY), D3D_OK);
        const auto* puw = static_cast<const u16*>(pData);
        u32 ulWrong = 0;
        for (u32 k = 0; k < 3000; ++k) {
            // Two triangles for a quad, in strip order: quad 1 gives 4, 5, 6, 6, 5, 7. The last
            // quad ends at 4 * 2999 + 3 = 11999, which matches the 12000 vertices and fits 16
            // bits.
            const u32 aul[6] = {4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 2, 4 * k + 1, 4 * k + 3};
            for (u32 i = 0; i < 6; ++i)
                ulWrong += puw[6 * k + i] != aul[i];
        }
        EXPECT_EQ(ulWrong, 0u);
        pIndices->Unlock();
        // Five advances over four buffers leave the index at 1, so the second run of this check
        // also shows that remaking the buffers sets it back to 0.
        EXPECT_EQ(p->m_ulDynamicBufferIndex, 0u);
        EXPECT_EQ(p->m_ulDynamicVertexCount, 12000u);
    };
    CheckIndices();
    // Five writers in a row take buffers 0, 1, 2, 3 and 0 again.
    std::vector<GDRV_st_Buffer*> apstTaken;
    for (u32 i = 0; i < 5; ++i) {
        void* pVertices = nullptr;
        // A writer locks the current buffer, unlocks it and only then advances, which hands the
        // next writer another buffer.
        GDRV_st_Buffer* pst = REN_fn_pstLockDynamicBuffer(p, &pVertices);
        ASSERT_NE(pst, nullptr);
        ASSERT_NE(pVertices, nullptr);
        static_cast<IDirect3DVertexBuffer9*>(pst->m_pBuffer)->Unlock();
        apstTaken.push_back(pst);
        REN_fn_vAdvanceDynamicBuffer(p);
    }
    const std::vector<GDRV_st_Buffer*> apstExpected = {p->m_apstDynamicBuffers[0], p->m_apstDynamicBuffers[1],
                                                        p->m_apstDynamicBuffers[2], p->m_apstDynamicBuffers[3],
                                                        p->m_apstDynamicBuffers[0]};
    EXPECT_EQ(apstTaken, apstExpected);

    // Around a device reset the renderer's listener releases them (a reset
    // refuses while default-pool objects live) and makes them again.
    D3D9_fn_vLoseDevice(Device());
    D3D9_fn_vRegainDevice(Device());
    // Read before the recovery, so that the difference of one shows that exactly one reset went
    // through.
    const u32 ulResets = D3D9_fn_stGetCounters(Device()).m_ulResets;
    Driver()->vRecoverDevice();
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulResets, ulResets + 1);
    CheckIndices();
    REN_fn_vReleaseDynamicBuffers(p);
    EXPECT_EQ(p->m_ulDynamicVertexCount, 0u);
    EXPECT_EQ(p->m_pstDynamicIndexBuffer, nullptr);
}

TEST_F(REN_RendererState, ClearingTheListsKeepsTheirStorage)
{
    ASSERT_TRUE(Create());
    REN_st_RendererState* p = Make();
    // The lambdas below capture nothing and can reach the counter only because it is static. It is
    // zeroed here since a static keeps its value if the test is run again in one process.
    static u32 s_ulAllocations = 0;
    s_ulAllocations = 0;
    const ENG_st_ArrayStorage stCounting = {
        [](u32 ulBytes) {
            ++s_ulAllocations;
            return ENG_fn_pAlignedAlloc16(ulBytes);
        },
        [](void* pv) { ENG_fn_vAlignedFree16(pv); }};
    // Installed after Make, so allocations during creation are not counted.
    ENG_fn_vSetArrayStorage(&stCounting);
    // One frame's worth of work: 40 pushes into each of four lists, enough to make them grow,
    // followed by the clear.
    auto Frame = [p] {
        for (u32 i = 0; i < 40; ++i) {
            ENG_fn_bArrayPushPointer(&p->m_VisibleVisuals, p);
            ENG_fn_bArrayPushPointer(&p->m_aRenderLists[3], p);
            ENG_fn_bArrayPushPointer(&p->m_aBuckets[9], p);
            ENG_fn_bArrayPushPointer(&p->m_FlaggedLights, p);
        }
        REN_fn_pstClearDisplayLists(p);
    };
    Frame();
    const u32 ulFirst = s_ulAllocations;
    EXPECT_GT(ulFirst, 0u);
    // The second frame pushes the same amount. Had the clear freed any of these lists, growing it
    // again would raise the count.
    Frame();
    EXPECT_EQ(s_ulAllocations, ulFirst);
    EXPECT_EQ(p->m_VisibleVisuals.m_ulCount, 0u);
    EXPECT_EQ(p->m_aBuckets[9].m_ulCount, 0u);
    EXPECT_NE(p->m_VisibleVisuals.m_pData, nullptr);
    // Bucket 10 is the sort's to clear.
    ENG_fn_bArrayPushPointer(&p->m_aBuckets[10], p);
    REN_fn_pstClearDisplayLists(p);
    EXPECT_EQ(p->m_aBuckets[10].m_ulCount, 1u);
    // The state is released while the counting storage is still installed, so that memory it
    // handed out goes back through its own free function. Restoring the default first would break
    // that pairing.
    REN_fn_vReleaseRendererState();
    ENG_fn_vSetArrayStorage(nullptr);
}

TEST_F(REN_RendererState, TheReleaseLeavesNoRendererObjectOnTheDevice)
{
    ASSERT_TRUE(Create());
    // The baselines are taken after Create, so resources the driver itself owns do not count as
    // left over.
    const u32 ulDefault = D3D9_fn_ulCountResources(Device(), D3DPOOL_DEFAULT);
    const u32 ulManaged = D3D9_fn_ulCountResources(Device(), D3DPOOL_MANAGED);
    ASSERT_NE(Make(), nullptr);
    // Creation must raise both counts, or the equalities after the release would prove nothing.
    EXPECT_GT(D3D9_fn_ulCountResources(Device(), D3DPOOL_DEFAULT), ulDefault);
    EXPECT_GT(D3D9_fn_ulCountResources(Device(), D3DPOOL_MANAGED), ulManaged);
    REN_fn_vReleaseRendererState();
    EXPECT_EQ(REN_fn_pstGetRendererState(), nullptr);
    EXPECT_EQ(D3D9_fn_ulCountResources(Device(), D3DPOOL_DEFAULT), ulDefault);
    EXPECT_EQ(D3D9_fn_ulCountResources(Device(), D3DPOOL_MANAGED), ulManaged);
    // The declaration table sits in the driver, but the release empties it along with the
    // renderer's own objects.
    EXPECT_EQ(Driver()->m_uwDeclarationCount, 0);
    EXPECT_EQ(REN_g_pstQuadIndexBuffer, nullptr);
}

}  // namespace
