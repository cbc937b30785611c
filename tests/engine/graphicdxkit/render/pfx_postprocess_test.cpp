// Post-processing's device objects on the headless shader-model-3 device:
// target sizes and order, a refused creation, loss and resize, the
// full-screen quad, the Gaussian weights, the lookup texture and the shader
// slots with the built-in HLSL of each.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/render/pfx_postprocess.h"
#include "engine/graphicdxkit/render/pfx_shader_sources.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "platform/d3dx9/d3dx9.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test calls Create for a device, then PFX_fn_vCreatePostProcess for the objects on it, and
// reads the results through PFX_fn_pstGetPostProcess or the tracked-resource list. That state is
// global, so the teardown has to undo what a test leaves behind.
class PFX_PostProcess : public GDRV_Test {
protected:
    void TearDown() override
    {
        // Goes before the base teardown, which checks that no device object is left; targets and
        // shaders still held would fail that check.
        PFX_fn_vReleasePostProcess();
        // The level is a global that some tests set to 10 or 13, so it is put back for the tests
        // that follow.
        GDRV_g_lPixelShaderLevel = m_lPixelLevel;
        GDRV_Test::TearDown();
    }
    // The tracked objects of post-processing: label and (width << 16 | height).
    static std::vector<std::pair<std::string, u32>> Tracked()
    {
        // Keeps the order of the driver's list, so comparing the result also checks the order of
        // creation.
        std::vector<std::pair<std::string, u32>> a;
        for (u32 i = 0; i < GDRV_fn_ulTrackedCount(); ++i) {
            const GDRV_st_TrackedResource& st = GDRV_fn_pstTrackedEntries()[i];
            // The null check comes first because a std::string can't be built from a null pointer.
            // rfind with position 0 matches only at the start, so this is a prefix test.
            if (st.m_szLabel && std::string(st.m_szLabel).rfind("m_pTex", 0) == 0)
                a.emplace_back(st.m_szLabel, st.m_ulSize);
        }
        return a;
    }
    // Packs as the tracked entries do, with the width in the upper 16 bits: 285 by 165 gives 285 *
    // 65536 + 165 = 18677925. The height must stay below 65536 or it would spill into the width.
    static u32 Size(u32 w, u32 h) { return (w << 16) | h; }
    // Initialised when the fixture is constructed, before the test body can change the level.
    s32 m_lPixelLevel = GDRV_g_lPixelShaderLevel;
};

TEST(PFX_Sizes, SmallAndFortyPercentTargetsRoundUpToFifteen)
{
    // In the nonzero rows the small size is a fifth rounded up to a multiple of 15, plus 15 more:
    // 1280 / 5 = 256, then 270, then 285. The other is 40 percent rounded up: 512 becomes 525. A
    // source of 0 still gives usable sizes, 30 and 1.
    const struct {
        u32 m_ulSource, m_ulSmall, m_ulForty;
    } kCases[] = {{1280, 285, 525}, {720, 165, 300}, {640, 150, 270}, {480, 120, 195}, {0, 30, 1}, {37, 30, 15}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.m_ulSource);
        EXPECT_EQ(PFX_fn_ulSmallSize(c.m_ulSource), c.m_ulSmall);
        EXPECT_EQ(PFX_fn_ulFortyPercentSize(c.m_ulSource), c.m_ulForty);
    }
}

TEST_F(PFX_PostProcess, WithHdrTheTargetsAreMadeInTheirOrderAndSizes)
{
    ASSERT_TRUE(Create(true, 1280, 720));
    // The targets depend on this flag, so the test stops here if the device came up without it.
    ASSERT_TRUE(GDRV_g_bHighDynamicRange);
    PFX_fn_vCreatePostProcess(1280, 720);
    const std::vector<std::pair<std::string, u32>> aExpected = {
        {"m_pTexTempScreen1", Size(1280, 720)},
        {"m_pTexTempScreen2", Size(1280, 720)},
        {"m_pTexVelocityAndDuDv_ColorBuffer", Size(285, 165)},
        {"m_pTexVelocityAndDuDv_DepthStencil", Size(285, 165)},
        {"m_pTexVelocityAndDuDv_ColorBuffer2", Size(285, 165)},
        {"m_pTexGodRays", Size(285, 165)},
        {"m_pTexBloomFinal", Size(285, 165)},
        {"m_pTexBloomFinal2", Size(285, 165)},
        {"m_pTexLookupConstant", Size(32, 1)},
        {"m_pTexDebug", Size(285, 165)},
        {"m_pTexDepthOfFieldA", Size(525, 300)},
        {"m_pTexDepthOfFieldB", Size(525, 300)},
    };
    // Compares count, order, labels and sizes at once. The small targets take 285 from 1280 and
    // 165 from 720; the lookup stays 32 by 1 whatever the screen size.
    EXPECT_EQ(Tracked(), aExpected);
    const PFX_st_PostProcess* p = PFX_fn_pstGetPostProcess();
    ASSERT_NE(p->m_pTexVelocityAndDuDv_DepthStencil, nullptr);
    D3DSURFACE_DESC st = {};
    // Despite its prefix this member is a surface, so it is described with GetDesc, while the
    // lookup is a texture and needs GetLevelDesc.
    p->m_pTexVelocityAndDuDv_DepthStencil->GetDesc(&st);
    EXPECT_EQ(st.Format, D3DFMT_D24S8);
    p->m_pTexLookupConstant->GetLevelDesc(0, &st);
    // A managed texture with no usage flags can be locked by the CPU, which the lookup's fill and
    // the test that reads it back rely on.
    EXPECT_EQ(st.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(st.Usage, 0u);
    EXPECT_NE(p->m_pstPassThrough, nullptr);
    EXPECT_NE(p->m_pDeclaration, nullptr);
    EXPECT_NE(Driver()->m_pfnResizeHook, nullptr);
    EXPECT_NE(Driver()->m_pfnLossHook, nullptr);
}

TEST_F(PFX_PostProcess, WithoutHdrNoTargetIsMade)
{
    // Set before Create, so that the device is made without the request. The pass-through shader
    // must exist even then; only the targets are left out.
    GDRV_g_bHdrRequest = 0;
    ASSERT_TRUE(Create());
    PFX_fn_vCreatePostProcess(640, 480);
    EXPECT_TRUE(Tracked().empty());
    EXPECT_EQ(PFX_fn_pstGetPostProcess()->m_pTexTempScreen1, nullptr);
    EXPECT_NE(PFX_fn_pstGetPostProcess()->m_pstPassThrough, nullptr);
}

TEST_F(PFX_PostProcess, ARefusedTargetStopsTheCreationThere)
{
    ASSERT_TRUE(Create());
    auto& aFormats = D3D9_fn_rstGetMachine().m_astFormats;
    // Done after Create, so only the later depth-stencil request meets the shortened format list.
    // The two full-screen targets and the velocity colour buffer come before it, hence three
    // tracked objects, and every later pointer stays null.
    aFormats.erase(std::remove_if(aFormats.begin(), aFormats.end(),
                                  [](const D3D9_st_FormatSupport& st) { return st.m_eFormat == D3DFMT_D24S8; }),
                   aFormats.end());
    PFX_fn_vCreatePostProcess(640, 480);
    const PFX_st_PostProcess* p = PFX_fn_pstGetPostProcess();
    EXPECT_EQ(Tracked().size(), 3u);
    EXPECT_NE(p->m_pTexVelocityAndDuDv_ColorBuffer, nullptr);
    EXPECT_EQ(p->m_pTexVelocityAndDuDv_DepthStencil, nullptr);
    EXPECT_EQ(p->m_pTexBloomFinal, nullptr);
    EXPECT_EQ(p->m_pTexDepthOfFieldB, nullptr);
    // Clearing what is missing is skipped.
    PFX_fn_vClearTargets();
    // The flag is set even though some targets were missing and skipped.
    EXPECT_EQ(p->m_bTargetsCleared, 1);
}

TEST_F(PFX_PostProcess, LossReleasesTheTargetsAndTheResizeMakesThemAtTheNewSize)
{
    ASSERT_TRUE(Create());
    PFX_fn_vCreatePostProcess(640, 480);
    // Sets the cleared flag to 1, so that finding it 0 after the recovery shows that new targets
    // count as not yet cleared.
    PFX_fn_vClearTargets();
    ASSERT_EQ(Tracked().size(), 12u);
    IDirect3DDevice9* pDevice = Device();
    D3D9_fn_vLoseDevice(pDevice);
    D3D9_fn_vRegainDevice(pDevice);
    // No size is passed in. Index 2 is the velocity colour buffer, 150 by 120 from 640 by 480, and
    // index 11 the last depth-of-field target, 270 by 195.
    Driver()->vRecoverDevice();
    // The resize hook ran with the back buffer's size after the reset.
    const std::vector<std::pair<std::string, u32>> a = Tracked();
    ASSERT_EQ(a.size(), 12u);
    EXPECT_EQ(a[0].second, Size(640, 480));
    EXPECT_EQ(a[2].second, Size(150, 120));
    EXPECT_EQ(a[11].second, Size(270, 195));
    EXPECT_EQ(PFX_fn_pstGetPostProcess()->m_bTargetsCleared, 0);
    // From here the two hook functions are called directly, without a device loss. The release
    // drops the managed lookup too, and the resize then builds everything from the size it is
    // given.
    EXPECT_TRUE(PFX_fn_bOnDeviceRelease());
    EXPECT_TRUE(Tracked().empty());
    EXPECT_TRUE(PFX_fn_bOnDeviceResize(1280, 720));
    EXPECT_EQ(Tracked()[10].second, Size(525, 300));
}

TEST_F(PFX_PostProcess, TheClearsWriteTheirColours)
{
    ASSERT_TRUE(Create());
    PFX_fn_vCreatePostProcess(640, 480);
    const PFX_st_PostProcess* p = PFX_fn_pstGetPostProcess();
    // Reads the first four bytes of a target. A render target in the default pool can't be locked
    // directly, so its content is copied into a system-memory surface, which GetRenderTargetData
    // requires to have the same size and format. The result is 0 if the lock fails.
    auto FirstTexel = [&](IDirect3DTexture9* pTexture) {
        IDirect3DSurface9* pSurface = nullptr;
        pTexture->GetSurfaceLevel(0, &pSurface);
        D3DSURFACE_DESC st = {};
        pSurface->GetDesc(&st);
        IDirect3DSurface9* pCopy = nullptr;
        Device()->CreateOffscreenPlainSurface(st.Width, st.Height, st.Format, D3DPOOL_SYSTEMMEM, &pCopy, nullptr);
        Device()->GetRenderTargetData(pSurface, pCopy);
        D3DLOCKED_RECT stLocked;
        u32 ul = 0;
        if (SUCCEEDED(pCopy->LockRect(&stLocked, nullptr, D3DLOCK_READONLY))) {
            std::memcpy(&ul, stLocked.pBits, 4);
            pCopy->UnlockRect();
        }
        pCopy->Release();
        pSurface->Release();
        return ul;
    };
    PFX_fn_vClearTargets();
    EXPECT_EQ(FirstTexel(p->m_pTexVelocityAndDuDv_ColorBuffer), 0x80808080u);
    EXPECT_EQ(FirstTexel(p->m_pTexBloomFinal2), 0u);
    PFX_fn_vClearVelocityTargets(false, true);
    // Only the lowest byte differs from the full clear: it goes from 80 to 00 while the other
    // three keep 80.
    EXPECT_EQ(FirstTexel(p->m_pTexVelocityAndDuDv_ColorBuffer), 0x80808000u);
}

TEST_F(PFX_PostProcess, TheFullScreenQuadIsOnePreTransformedStrip)
{
    ASSERT_TRUE(Create());
    PFX_fn_vCreatePostProcess(640, 480);
    const PFX_st_PostProcess* p = PFX_fn_pstGetPostProcess();
    ASSERT_NE(p->m_pQuadDeclaration, nullptr);
    // One element more than the longest declaration, for the end marker.
    D3DVERTEXELEMENT9 ast[MAXD3DDECLLENGTH + 1];
    UINT ulCount = 0;
    p->m_pQuadDeclaration->GetDeclaration(ast, &ulCount);
    // The count includes the end marker, so five means four real elements. The position takes 16
    // bytes and each pair 8, which puts the third pair at 16 + 8 + 8 = 32 with usage index 2.
    ASSERT_EQ(ulCount, 5u);  // XYZRHW and three pairs: FVF 0x304
    EXPECT_EQ(ast[0].Usage, D3DDECLUSAGE_POSITIONT);
    EXPECT_EQ(ast[3].Offset, 32);
    EXPECT_EQ(ast[3].UsageIndex, 2);

    D3D9_fn_vLogDraws(Device(), true);
    Device()->BeginScene();
    const f32 afDestination[4] = {0.25f, 0.0f, 1.0f, 0.5f};
    const f32 afTexture[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The last two rectangles may be null.
    PFX_fn_vDrawFullScreenQuad(afDestination, afTexture, nullptr, nullptr);
    Device()->EndScene();
    const std::vector<D3D9_st_LoggedCall> aLog = D3D9_fn_astGetDrawLog(Device());
    ASSERT_EQ(aLog.size(), 1u);
    EXPECT_EQ(aLog[0].m_eCall, D3D9_eLoggedCall::DrawPrimitiveUP);
    EXPECT_EQ(aLog[0].m_aulArguments[0], static_cast<DWORD>(D3DPT_TRIANGLESTRIP));
    // The arguments are logged in call order: primitive type, primitive count, vertex stride. Two
    // triangles in a strip need four vertices. No vertex shader is bound, since pre-transformed
    // positions skip vertex processing.
    EXPECT_EQ(aLog[0].m_aulArguments[1], 2u);
    EXPECT_EQ(aLog[0].m_aulArguments[2], PFX_C_ulQuadStride);
    EXPECT_EQ(aLog[0].m_pDeclaration, p->m_pQuadDeclaration);
    EXPECT_EQ(aLog[0].m_pVertexShader, nullptr);
}

TEST(PFX_Gaussian, QualityZeroWithDeviationFourSumsToOneOverFiveTaps)
{
    // Each weight is the first of four floats, hence the steps of 4 below. There is room for nine
    // taps; the zero fill makes it visible that quality 0 leaves the sixth weight at 0.
    f32 afWeights[9 * 4] = {};
    f32 afOffsets[9] = {};
    PFX_fn_vComputeGaussianWeights(afWeights, afOffsets, 0, 256.0f, 4.0f);
    f32 fSum = 0.0f;
    for (u32 i = 0; i < 5; ++i)
        fSum += afWeights[i * 4];
    EXPECT_NEAR(fSum, 1.0f, 1e-6f);
    // Offsets are in texture coordinates, so one texel of a 256-wide texture is 1/256. The taps
    // run +1, +2, -1, -2 and the centre last, at index 4.
    EXPECT_FLOAT_EQ(afOffsets[0], 1.0f / 256.0f);
    EXPECT_FLOAT_EQ(afOffsets[1], 2.0f / 256.0f);
    EXPECT_FLOAT_EQ(afOffsets[3], -2.0f / 256.0f);
    EXPECT_EQ(afOffsets[4], 0.0f);
    EXPECT_GT(afWeights[4 * 4], afWeights[0]);  // the centre weighs most
    EXPECT_EQ(afWeights[0], afWeights[2 * 4]);  // +1 and -1 alike
    EXPECT_EQ(afWeights[5 * 4], 0.0f);           // nothing past the taps
}

TEST_F(PFX_PostProcess, TheLookupsFirstFourTexelsFollowTheBloomLevels)
{
    ASSERT_TRUE(Create());
    PFX_fn_vCreatePostProcess(640, 480);
    REN_st_ViewSettings st;
    // Fills the settings with their defaults first; the values below then replace the ones that
    // the four texels depend on.
    REN_fn_vInitViewSettings(&st);
    st.m_astBloom[0] = {0.5f, 10.0f, 80.0f, 120.0f};
    st.m_astBloom[1] = {0.25f, 20.0f, 50.0f, 60.0f};
    st.m_fBloomThreshold2 = 1.0f;
    st.m_fBloomIntensity2 = 30.0f;
    st.m_fBloomSaturation2 = 200.0f;
    st.m_fBloomContrast2 = 2000.0f;  // beyond a byte: saturates
    IDirect3DTexture9* pLookup = PFX_fn_pstGetPostProcess()->m_pTexLookupConstant;
    ASSERT_NE(pLookup, nullptr);
    PFX_fn_vFillLookupTexture(&st, pLookup);
    // The fill as its formulas say, by hand: blue, green, red, alpha.
    auto Byte = [](f32 f) { return static_cast<u8>(std::min(std::trunc(f), 255.0f)); };
    // Each of the first three texels holds one bloom level, with its fourth, third and first value
    // as blue, green and red. The fourth texel gathers the second values of all three levels.
    // Truncation matters: 120 * 0.01 * 63.75 = 76.5 is stored as 76, and 2000 gives 1275, which
    // saturates to 255.
    const u8 aucExpected[16] = {
        Byte(120 * 0.01f * 63.75f), Byte(80 * 0.01f * 63.75f), Byte(0.5f * 255), 0,
        Byte(60 * 0.01f * 63.75f),  Byte(50 * 0.01f * 63.75f), Byte(0.25f * 255), 0,
        255,                        Byte(200 * 0.01f * 63.75f), 255, 0,
        Byte(10 * 3.9843f),         Byte(20 * 3.9843f),         Byte(30 * 3.9843f), 0,
    };
    D3DLOCKED_RECT stLocked;
    ASSERT_TRUE(SUCCEEDED(pLookup->LockRect(0, &stLocked, nullptr, D3DLOCK_READONLY)));
    // Sixteen bytes are four texels of four bytes; the other 28 texels are not compared.
    EXPECT_EQ(std::memcmp(stLocked.pBits, aucExpected, 16), 0);
    pLookup->UnlockRect(0);
}

TEST_F(PFX_PostProcess, BelowLevel11EverySlotIsEmptyAndSettingOneChangesNothing)
{
    ASSERT_TRUE(Create());
    PFX_fn_vCreatePostProcess(640, 480);
    GDRV_g_lPixelShaderLevel = 10;
    PFX_fn_vCompileHdrShaders();
    const PFX_st_PostProcess* p = PFX_fn_pstGetPostProcess();
    EXPECT_EQ(p->m_bShadersCompiled, 0);
    for (u32 i = 0; i < PFX_C_ulSlots; ++i) {
        EXPECT_EQ(p->m_apstVertexShaders[i], nullptr);
        EXPECT_EQ(p->m_apstPixelShaders[i], nullptr);
    }
    // Bound beforehand so that a change would show: setting the empty slot 9 has to leave this
    // shader in place, not unbind it.
    Driver()->vSetPixelShader(p->m_pstPassThrough);
    PFX_fn_vSetShaderSlot(9);
    IDirect3DPixelShader9* pBound = nullptr;
    Device()->GetPixelShader(&pBound);
    EXPECT_EQ(pBound, p->m_pstPassThrough->m_pShader);
    // GetPixelShader adds a reference, which must be given back or the device object would outlive
    // the test.
    if (pBound)
        pBound->Release();
}

TEST_F(PFX_PostProcess, AtLevel13EverySlotIsFilledOnceAndReleasedWhole)
{
    ASSERT_TRUE(Create());
    PFX_fn_vCreatePostProcess(640, 480);
    GDRV_g_lPixelShaderLevel = 13;
    PFX_fn_vCompileHdrShaders();
    const PFX_st_PostProcess* p = PFX_fn_pstGetPostProcess();
    ASSERT_EQ(p->m_bShadersCompiled, 1);
    ASSERT_NE(p->m_apstVertexShaders[0], nullptr);
    // All slots share one vertex shader object and each holds its own reference, so the count
    // equals the number of slots. No cache is created here that would add one.
    EXPECT_EQ(p->m_apstVertexShaders[0]->m_uwRefCount, PFX_C_ulSlots);
    for (u32 i = 0; i < PFX_C_ulSlots; ++i) {
        EXPECT_EQ(p->m_apstVertexShaders[i], p->m_apstVertexShaders[0]);
        EXPECT_NE(p->m_apstPixelShaders[i], nullptr) << i;
    }
    GDRV_st_Shader* pstBefore = p->m_apstPixelShaders[30];
    PFX_fn_vCompileHdrShaders();  // done already: nothing changes
    // An unchanged pointer shows that the second call returned early and did not compile the slot
    // again.
    EXPECT_EQ(p->m_apstPixelShaders[30], pstBefore);
    PFX_fn_vSetShaderSlot(30);
    IDirect3DPixelShader9* pBound = nullptr;
    Device()->GetPixelShader(&pBound);
    EXPECT_EQ(pBound, pstBefore->m_pShader);
    if (pBound)
        pBound->Release();
    PFX_fn_vReleaseShaders();  // the fixture checks that no device object is left
    EXPECT_EQ(p->m_bShadersCompiled, 0);
}

// Every slot's HLSL compiles at each pixel level the slots are made for, and
// the vertex shader at its own.
TEST(PFX_ShaderSources, EverySlotCompilesAtLevels11To13)
{
    // Returns an empty string on success and the compiler's messages otherwise, so a failing
    // comparison prints the error itself. Success is judged by the result code, because messages
    // can also be mere warnings.
    auto Compile = [](const char* szText, const char* szEntry, const char* szProfile) {
        ID3DXBuffer* pCode = nullptr;
        ID3DXBuffer* pErrors = nullptr;
        const HRESULT h = D3DXCompileShader(szText, static_cast<UINT>(std::strlen(szText)), nullptr, nullptr, szEntry,
                                            szProfile, 0, &pCode, &pErrors, nullptr);
        // Copied out before the buffer that owns the text is released.
        std::string sErrors = pErrors ? static_cast<const char*>(pErrors->GetBufferPointer()) : "";
        if (pCode)
            pCode->Release();
        if (pErrors)
            pErrors->Release();
        return SUCCEEDED(h) ? std::string() : sErrors.empty() ? std::string("failed") : sErrors;
    };
    EXPECT_EQ(Compile(PFX_fn_szGetVertexShaderSource(), "VertexShader_Main", GDRV_C_aszShaderProfiles[3]), "");
    for (s32 lLevel : {11, 12, 13})
        for (u32 i = 0; i < PFX_C_ulShaderSlots; ++i)
            EXPECT_EQ(Compile(PFX_fn_szGetPixelShaderSource(i), "PixelShader_Main", GDRV_C_aszShaderProfiles[lLevel]), "")
                << "slot " << i << " at level " << lLevel;
    // One past the last slot yields null.
    EXPECT_EQ(PFX_fn_szGetPixelShaderSource(PFX_C_ulShaderSlots), nullptr);
}

// The slots share the cache's one vertex shader: those its count still has
// room for hold it, the rest go without, and the count never wraps to 0,
// where the next release would free it under the cache and its other holders.
TEST_F(PFX_PostProcess, SlotsPastAFullVertexShaderCountGoWithoutIt)
{
    ASSERT_TRUE(Create());
    SHC_cl_ShaderCache* poCache = SHC_fn_pstCreateCache(nullptr);
    ASSERT_NE(poCache, nullptr);
    PFX_fn_vCreatePostProcess(640, 480);
    GDRV_g_lPixelShaderLevel = 13;
    PFX_fn_vCompileHdrShaders();
    PFX_st_PostProcess* p = PFX_fn_pstGetPostProcess();
    GDRV_st_Shader* pstVertex = p->m_apstVertexShaders[0];
    ASSERT_NE(pstVertex, nullptr);
    // Gives back the slots' references but not the cache's, so the count read next is the baseline
    // to restore at the end.
    PFX_fn_vReleaseShaders();
    const u16 uwCached = pstVertex->m_uwRefCount;  // the cache keeps it
    ASSERT_GT(uwCached, 0);
    // The holders the slots find: room for all, for three, for none.
    for (const u32 ulRoom : {PFX_C_ulSlots, 3u, 0u}) {
        SCOPED_TRACE(testing::Message() << "room for " << ulRoom);
        // With room for three this is 65535 - 3 - 1 = 65531. The request raises it to 65532, three
        // slots take it to 65535, and when the request lets go 65534 remains, which is uwOthers +
        // 3.
        const u16 uwOthers = u16(0xFFFF - ulRoom - 1);  // the request takes one more while it runs
        // Written directly to stand for the many holders, which don't exist as objects.
        pstVertex->m_uwRefCount = uwOthers;
        PFX_fn_vCompileHdrShaders();
        for (u32 i = 0; i < PFX_C_ulSlots; ++i)
            EXPECT_EQ(p->m_apstVertexShaders[i], i < ulRoom ? pstVertex : nullptr) << i;
        EXPECT_EQ(pstVertex->m_uwRefCount, uwOthers + ulRoom);
        // Also clears the compiled state, without which the next round's compile call would do
        // nothing.
        PFX_fn_vReleaseShaders();
        EXPECT_EQ(pstVertex->m_uwRefCount, uwOthers) << "the other holders keep it";
    }
    // The invented holders never release, so the true count must return before the cache closes;
    // otherwise the shader would never reach 0 and would be left on the device.
    pstVertex->m_uwRefCount = uwCached;
    PFX_fn_vReleasePostProcess();
    SHC_fn_vCloseCache(poCache);
}

}  // namespace
