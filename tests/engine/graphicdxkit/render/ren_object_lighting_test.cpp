// The lighting of effect and text draws and the per-view lighting inputs,
// read back from the key and the headless device.
#include "engine/graphicdxkit/render/ren_object_lighting.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "tests/engine/graphicdxkit/render/ren_lighting_fixture.h"

#include <vector>

namespace {

// Exercises the lighting set-up of object draws on lights that exist only in memory, then reads
// the outcome from the returned key, the renderer state's table of chosen lights, and the headless
// device's constants, samplers and render states. The base fixture must have made the device, the
// renderer state and the light rows before a helper runs. A light's distance doubles as its
// identity: tests give lights distinct distances and recognise the chosen ones by them. Tests that
// change shared renderer state put it back themselves, while teardown drops the hooks and
// textures.
class REN_ObjectLighting : public REN_LightingTest {
protected:
    void TearDown() override
    {
        // Hooks and textures go first, while the renderer state still exists; the base teardown
        // closes it. Doing it here also covers a test that an ASSERT ended early.
        REN_fn_vSetHigherCalls(nullptr);
        for (u32 s : {7u, 8u, 9u})
            Device()->SetTexture(static_cast<DWORD>(GDRV_g_alSamplerMap[s]), nullptr);
        REN_LightingTest::TearDown();
    }
    REN_st_LightingKey Prepare(const std::vector<LGT_st_Light*>& a, u8 bShadowLights = 1, u8 ucPassKind = 0,
                               u8 bFog = 1, u32 ulGroupMask = 0xFFFF)
    {
        // Starts from zero, so a bit found set afterwards was set by the call.
        REN_st_LightingKey st{};
        REN_fn_vPrepareObjectLighting(&st, a.data(), static_cast<u32>(a.size()), bShadowLights, ucPassKind, bFog,
                                      ulGroupMask);
        return st;
    }
    // Light() stores the distance in y of the light's own row. The row must be a real one: 0xFFFF
    // would index past the 256 rows.
    f32 Distance(const LGT_st_Light* p) const { return m_astRows[p->m_uwFrameRow].m_stPosition.y; }
    std::vector<f32> PixelConstants(u32 ulRegister, u32 ulCount)
    {
        // A constant register is four floats wide.
        std::vector<f32> a(4 * ulCount);
        Device()->GetPixelShaderConstantF(ulRegister, a.data(), ulCount);
        return a;
    }
    std::vector<f32> VertexConstants(u32 ulRegister, u32 ulCount)
    {
        std::vector<f32> a(4 * ulCount);
        Device()->GetVertexShaderConstantF(ulRegister, a.data(), ulCount);
        return a;
    }
    const void* Texture(u32 ulLogical)
    {
        IDirect3DBaseTexture9* p = nullptr;
        Device()->GetTexture(static_cast<DWORD>(GDRV_g_alSamplerMap[ulLogical]), &p);
        // GetTexture adds a reference, which is given back here. The returned pointer is for
        // comparison only and owns nothing.
        if (p)
            p->Release();
        return p;
    }
};

TEST_F(REN_ObjectLighting, TenCandidatesGiveTheEightNearestNearestFirst)
{
    std::vector<LGT_st_Light*> a;
    // Distances run from 10 down to 1, farthest first, so a selection that merely kept the input
    // order would fail.
    for (u32 i = 0; i < 10; ++i)
        a.push_back(Light(LGT_C_ucKindPoint, f32(10 - i)));
    REN_st_LightingKey st = Prepare(a);
    ASSERT_EQ(st.m_ucLightCount, 8);
    EXPECT_EQ(st.m_ppstLights, m_p->m_apstChosenLights);
    // Slots 0 to 7 hold distances 1 to 8; the lights at 9 and 10 are left out.
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(Distance(m_p->m_apstChosenLights[i]), f32(i + 1)) << i;
    EXPECT_EQ(st.m_aulKey[0] & 1, 1u);
    EXPECT_EQ(st.m_aulKey[1] & 2, 2u);
    EXPECT_EQ(st.m_aulKey[2] & 0x1103, 0u);

    LGT_st_Light* pSun = Sun();
    st = Prepare(a);
    ASSERT_EQ(st.m_ucLightCount, 8);
    EXPECT_EQ(m_p->m_apstChosenLights[0], pSun);
    // The sun takes slot 0 despite its distance of 1000, leaving seven slots for distances 1 to 7.
    // The light at 8, chosen before, now drops out.
    for (u32 i = 1; i < 8; ++i)
        EXPECT_EQ(Distance(m_p->m_apstChosenLights[i]), f32(i)) << i;
    EXPECT_EQ(st.m_aulKey[2] & 0x1103, 0x1103u);
    EXPECT_TRUE(pSun->m_uwFlags & LGT_C_uwDrawMarked);
    EXPECT_EQ((st.m_aulKey[0] >> 8) & 3, 1u);
}

TEST_F(REN_ObjectLighting, SevenCandidatesWithTheSunKeepTheirOrderAndThePerLightTests)
{
    Sun();
    LGT_st_Light* pNoSlot = Light(LGT_C_ucKindPoint, 1.0f);
    pNoSlot->m_uwFrameRow = 0xFFFF;
    LGT_st_Light* pFaint = Light(LGT_C_ucKindPoint, 1.0f);
    // At the same distance as its neighbours, so only the tiny intensity can rule it out.
    pFaint->m_fIntensity = 0.000001f;
    LGT_st_Light* pOff = Light(LGT_C_ucKindPoint, 1.0f, LGT_C_uwSwitchedOff);
    LGT_st_Light* pFar = Light(LGT_C_ucKindSpot, 9.0f);
    LGT_st_Light* pMid = Light(LGT_C_ucKindSpot, 5.0f);
    LGT_st_Light* pNear = Light(LGT_C_ucKindPoint, 2.0f);
    LGT_st_Light* pCube = Light(LGT_C_ucKindSearched, 3.0f);
    const REN_st_LightingKey st = Prepare({pNoSlot, pFar, pFaint, pMid, pOff, pNear, pCube});
    // With no more candidates than slots nothing is sorted: the lights at 9, 5, 2 and 3 stay in
    // list order behind the sun. The three lights without a row, intensity or an on switch are
    // dropped.
    EXPECT_EQ(Chosen(), (std::vector<LGT_st_Light*>{m_p->m_pstShadowLight, pFar, pMid, pNear, pCube}));
    EXPECT_EQ((st.m_aulKey[0] >> 2) & 7, 2u);  // spot
    EXPECT_EQ((st.m_aulKey[0] >> 5) & 7, 1u);  // point
    EXPECT_EQ((st.m_aulKey[0] >> 8) & 3, 1u);  // the sun; the cube-map light takes a slot uncounted
}

TEST_F(REN_ObjectLighting, AGroupMaskWithoutTheSunsGroupKeepsItOut)
{
    Sun()->m_ucGroup = 3;
    REN_st_LightingKey st{};
    // Set beforehand to show that the call clears these bits when no sun is chosen, rather than
    // leaving them alone.
    st.m_aulKey[2] = 0x1103;
    REN_fn_vPrepareObjectLighting(&st, nullptr, 0, 1, 0, 1, 0x3);
    EXPECT_EQ(st.m_ucLightCount, 0);
    EXPECT_EQ(st.m_aulKey[2] & 0x1103, 0u);
    // Group n answers to bit n - 1: group 3 is absent from 0x3 and is exactly 0x4.
    REN_fn_vPrepareObjectLighting(&st, nullptr, 0, 1, 0, 1, 0x4);
    EXPECT_EQ(st.m_ucLightCount, 1);
}

TEST_F(REN_ObjectLighting, CountFieldsWrapAtTheirWidth)
{
    struct Case {
        u8 ucKind;
        u32 n;
        u32 ulShift;
        u32 ulMask;
    };
    // Eight spots in a three-bit field give 8 & 7 = 0, and four directional lights in a two-bit
    // field give 4 & 3 = 0. The full number survives only in the light count.
    for (const Case c : {Case{LGT_C_ucKindSpot, 8, 2, 7}, Case{LGT_C_ucKindDirectional, 4, 8, 3}}) {
        std::vector<LGT_st_Light*> a;
        for (u32 i = 0; i < c.n; ++i)
            a.push_back(Light(c.ucKind, f32(i + 1)));
        const REN_st_LightingKey st = Prepare(a, 0);
        EXPECT_EQ(st.m_ucLightCount, c.n);
        EXPECT_EQ((st.m_aulKey[0] >> c.ulShift) & c.ulMask, 0u) << int(c.ucKind);
    }
}

TEST_F(REN_ObjectLighting, FogFollowsTheEnvironment)
{
    ENV_st_Environment stEnvironment{};
    // The environment is a local of this test, so the saved pointer must return before the test
    // ends.
    ENV_st_Environment* pSaved = m_p->m_pstEnvironment;
    m_p->m_pstEnvironment = &stEnvironment;
    struct Case {
        u32 ulFlags;
        u8 bAllowed;
        bool bFog;
    };
    // Fog needs both the environment's 0x8 flag and the caller's permission; either one missing
    // turns it off in the key and on the device.
    for (const Case c : {Case{0x8, 1, true}, Case{0x8, 0, false}, Case{0x0, 1, false}}) {
        stEnvironment.m_ulFlags = c.ulFlags;
        const REN_st_LightingKey st = Prepare({}, 1, 0, c.bAllowed);
        EXPECT_EQ((st.m_aulKey[0] >> 27) & 1, c.bFog ? 1u : 0u);
        EXPECT_EQ(RenderState(D3DRS_FOGENABLE), c.bFog ? 1u : 0u);
        EXPECT_EQ(st.m_pstEnvironment, &stEnvironment);
    }
    m_p->m_pstEnvironment = pSaved;
}

TEST_F(REN_ObjectLighting, HardwareCompareFiltersTheShadowMapLinearly)
{
    const DWORD ulStage = static_cast<DWORD>(GDRV_g_alSamplerMap[15]);
    for (const u8 bCompare : {u8(1), u8(0)}) {
        // Compare on comes first, so the second round also shows the filters going back to point.
        // The mip filter stays at point in both.
        m_p->m_bShadowHardwareCompare = bCompare;
        Prepare({});
        const DWORD ulFilter = bCompare ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        EXPECT_EQ(SamplerState(ulStage, D3DSAMP_MINFILTER), ulFilter);
        EXPECT_EQ(SamplerState(ulStage, D3DSAMP_MAGFILTER), ulFilter);
        EXPECT_EQ(SamplerState(ulStage, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_POINT));
    }
}

TEST_F(REN_ObjectLighting, TheViewRowsAndTheSceneDepthTexture)
{
    MTH_st_Matrix& M = m_p->m_mCameraWorld;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            M.m[r][c] = f32(10 * r + c);
    m_p->m_ulMaterialOverride = 0;
    REN_fn_vSetViewShaderConstants(m_p);
    const std::vector<f32> afRows = {0, 10, 20, 30, 1, 11, 21, 31, 2, 12, 22, 32};
    EXPECT_EQ(PixelConstants(27, 3), afRows);
    EXPECT_EQ(VertexConstants(87, 3), afRows);
    ASSERT_NE(m_p->m_pstTarget512, nullptr);
    EXPECT_EQ(Texture(7), m_p->m_pstTarget512->m_pTexture);
    m_p->m_ulMaterialOverride = 1;
    REN_fn_vSetViewShaderConstants(m_p);
    // A material override unbinds the texture that the previous call bound.
    EXPECT_EQ(Texture(7), nullptr);
    m_p->m_ulMaterialOverride = 0;
}

// Cube maps stand for their lights' sets: the scene-depth target's texture
// is one the device knows.
TEX_st_Texture* g_pstCubeTexture = nullptr;

TEST_F(REN_ObjectLighting, ACubeBlendSharesTheWeightsAndBindsTheSecondMap)
{
    g_pstCubeTexture = m_p->m_pstTarget512;
    REN_st_HigherCalls stCalls;
    // The lambda captures nothing and so reads the texture from a namespace variable; both lights
    // get the same map.
    stCalls.m_pfnGetCubeMapTexture = [](const LGT_st_Light*) { return g_pstCubeTexture; };
    REN_fn_vSetHigherCalls(&stCalls);
    LGT_st_Light* pFirst = Light(LGT_C_ucKindSearched, 2.0f);
    LGT_st_Light* pSecond = Light(LGT_C_ucKindSearched, 6.0f, LGT_C_uwSwitchedOff);
    m_p->m_aulLightSlots[0] = pFirst;
    // The cube slot counts from one: 1 means entry 0 of the light slots, where the first light
    // sits.
    m_p->m_ucCubeSlot = 1;
    REN_fn_vBlendCubeMapLight(0.3f, pSecond);
    // The first map gets the given 0.3 and the second the remainder, 1 - 0.3 = 0.7.
    EXPECT_EQ(PixelConstants(6, 1), (std::vector<f32>{0.3f, 0.7f, 0.0f, 0.0f}));
    EXPECT_EQ(pFirst->m_fCubeWeight, 0.3f);
    EXPECT_EQ(pSecond->m_fCubeWeight, 0.7f);
    EXPECT_FALSE(pFirst->m_uwFlags & LGT_C_uwSwitchedOff);
    EXPECT_TRUE(pSecond->m_uwFlags & LGT_C_uwSwitchedOff);
    // The second light's camera-space position, 6 ahead, with w = 1.
    EXPECT_EQ(PixelConstants(5, 1), (std::vector<f32>{0.0f, 6.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Texture(9), g_pstCubeTexture->m_pTexture);
    EXPECT_EQ(m_p->m_pstCubeBlendLight, pSecond);

    // No share for the current map: the flag moves to it.
    REN_fn_vBlendCubeMapLight(0.0f, pSecond);
    EXPECT_TRUE(pFirst->m_uwFlags & LGT_C_uwSwitchedOff);
    EXPECT_FALSE(pSecond->m_uwFlags & LGT_C_uwSwitchedOff);

    REN_fn_vResetCubeMapBlend();
    // After the reset the current map has the whole weight again.
    EXPECT_EQ(PixelConstants(6, 1), (std::vector<f32>{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(m_p->m_bCubeBlendReset, 1);
    m_p->m_aulLightSlots[0] = nullptr;
    m_p->m_ucCubeSlot = 0;
}

}  // namespace
