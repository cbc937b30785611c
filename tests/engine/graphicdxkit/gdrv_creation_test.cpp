// The driver and its device: caps and flag word, shader levels and register
// maps, present parameters, formats and display modes, creation failures.
#include "gdrv_fixture.h"

#include "trov/core/trov_memory.h"

#include <cstring>
#include <new>

namespace {

// Shapes the headless machine (caps, formats, modes, forced results), creates a driver on it and
// reads back what creation left in the driver, on the device and in the globals. The machine and
// the options have to be set before Create, because creation works from what it finds then. A test
// that creates more than once destroys the earlier driver first, while its changes to the machine
// stay in force until the fixture resets them. The shader level, register map and version tests
// call free functions and need no device.
constexpr u32 kOptionVerticalSync = 2;
constexpr u32 kOptionAlternateVerticalSync = 34;
constexpr u32 kOptionAlternateVerticalSyncThreshold = 35;

TEST_F(GDRV_Test, WindowedDeviceOnTheDefaultMachine)
{
    ASSERT_TRUE(Create());
    GDRV_cl_Driver* d = Driver();
    ASSERT_NE(d->m_pDevice, nullptr);
    // The parameters are read through the driver after creation, so they show what was settled on
    // and not just what was asked for.
    const D3DPRESENT_PARAMETERS& pp = *d->m_pstPresentParameters;
    EXPECT_EQ(pp.BackBufferWidth, 640u);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);  // the desktop's
    EXPECT_EQ(pp.BackBufferCount, 1u);
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_FLIP);
    EXPECT_EQ(pp.Windowed, TRUE);
    EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D24S8);

    // Flag word: non-power-of-two, UBYTE4, DEC3N, created, slope bias,
    // border, shader 3.0 bits, windowed, hardware vertex processing, scan line.
    const u32 ulExpected = GDRV_C_ulCapsNonPow2 | GDRV_C_ulCapsUByte4 | GDRV_C_ulCapsDec3N | GDRV_C_ulCapsCreated |
                           GDRV_C_ulCapsSlopeScaleDepthBias | GDRV_C_ulCapsBorderAddressing | (3u << 2) | (3u << 5) |
                           GDRV_C_ulCapsWindowed | GDRV_C_ulCapsHardwareVertexProcessing | GDRV_C_ulCapsReadScanline;
    // The whole word is compared, so a bit too many fails just like a missing one. The two version
    // fields add 3 << 2 = 0x0C and 3 << 5 = 0x60.
    EXPECT_EQ(d->m_ulCapsFlags, ulExpected);
    EXPECT_EQ(D3D9_fn_ulGetBehaviorFlags(Device()), D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
    // Levels 5 and 13 are the row for shader versions 3.0 and 3.0 in the GDRV_Levels table below.
    EXPECT_EQ(GDRV_g_lVertexShaderLevel, 5);
    EXPECT_EQ(GDRV_g_lPixelShaderLevel, 13);
    EXPECT_EQ(GDRV_g_bHighDynamicRange, 1);
    EXPECT_EQ(d->m_fMaxPointSize, 256.0f);
    EXPECT_EQ(d->m_ulVendor, GDRV_C_ulVendorOther);
    EXPECT_EQ(d->m_bHardwareDepthTextures, 0);
    EXPECT_EQ(d->m_bSoftwareVSync, 0);
    // Without software sync the high line is the full height of 480; the software sync test shows
    // the threshold option drawing it in.
    EXPECT_EQ(d->m_lRasterHighLine, 480);

    // Initial states, the configured sampler (logical slot 15 is sampler 15
    // at pixel level 13) and the render-target stack seeded with the back buffer.
    EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), D3DCMP_GREATER);
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 0u);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), D3DCULL_CW);
    EXPECT_EQ(SamplerState(15, D3DSAMP_MINFILTER), D3DTEXF_POINT);
    EXPECT_EQ(SamplerState(15, D3DSAMP_MIPFILTER), D3DTEXF_NONE);
    EXPECT_EQ(SamplerState(15, D3DSAMP_ADDRESSU), D3DTADDRESS_BORDER);
    EXPECT_EQ(SamplerState(15, D3DSAMP_BORDERCOLOR), 0xFFFFFFFFu);
    ASSERT_EQ(d->m_ulTargetCount, 1u);
    const GDRV_st_TargetEntry& stBase = d->m_astTargets[0];
    EXPECT_EQ(stBase.m_uwWidth, 640);
    EXPECT_EQ(stBase.m_uwHeight, 480);
    ASSERT_NE(stBase.m_pstColour, nullptr);
    ASSERT_NE(stBase.m_pstDepth, nullptr);
    // 640 x 480 pixels at 4 bytes each, 1,228,800 bytes.
    EXPECT_EQ(stBase.m_pstColour->m_ulSize, 640u * 480u * 4u);
    IDirect3DSurface9* pBound = nullptr;
    Device()->GetRenderTarget(0, &pBound);
    EXPECT_EQ(pBound, stBase.m_pstColour->m_pSurface);
    // GetRenderTarget adds a reference to the surface. It has to be given back, or the surface
    // would outlive the driver and the fixture's count of live objects would fail in TearDown.
    pBound->Release();
    EXPECT_GE(d->m_stQueries.m_ulCapacity, 512u);
    EXPECT_GE(d->m_stListeners.m_ulCapacity, 32u);
}

TEST_F(GDRV_Test, HdrRequestIsCopiedAndDroppedWhenTheDeviceCannotRenderIt)
{
    // The fixture sets the request to 1 before each test, so it has to be cleared here, ahead of
    // Create.
    GDRV_g_bHdrRequest = 0;
    ASSERT_TRUE(Create());
    EXPECT_EQ(GDRV_g_bHighDynamicRange, 0);
    GDRV_fn_vDestroyDriver();

    // With the request on again, a zero can only come from the machine. Both 16-bit-per-channel
    // formats, float and integer, are taken out of its list.
    GDRV_g_bHdrRequest = 1;
    auto& formats = D3D9_fn_rstGetMachine().m_astFormats;
    std::erase_if(formats, [](const D3D9_st_FormatSupport& s) {
        return s.m_eFormat == D3DFMT_A16B16G16R16F || s.m_eFormat == D3DFMT_A16B16G16R16;
    });
    ASSERT_TRUE(Create());
    EXPECT_EQ(GDRV_g_bHighDynamicRange, 0);
    GDRV_fn_vDestroyDriver();

    // The reset brings the erased formats back, so that pixel shader 2.0 is the one thing left
    // that can turn the request down.
    D3D9_fn_vResetMachine();
    D3D9_fn_rstGetMachine().m_stCaps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    ASSERT_TRUE(Create());
    EXPECT_EQ(GDRV_g_bHighDynamicRange, 0);
    EXPECT_EQ(GDRV_g_lPixelShaderLevel, 12);  // 512 instruction slots
}

// One row: the shader versions and the pixel instruction slots go in, the two levels come out. The
// slots tell rows of the same version apart: pixel shader 2.0 gives level 12 with 512 slots but 10
// with 96.
struct LevelCase {
    DWORD m_ulVs;
    DWORD m_ulPs;
    INT m_lSlots;
    s32 m_lVertexLevel;
    s32 m_lPixelLevel;
};

// No driver fixture is needed, since the function under test works on a caps structure filled in
// by hand.
class GDRV_Levels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(GDRV_Levels, FollowTheShaderVersions)
{
    const LevelCase& c = GetParam();
    D3DCAPS9 st = {};
    st.VertexShaderVersion = c.m_ulVs;
    st.PixelShaderVersion = c.m_ulPs;
    st.PS20Caps.NumInstructionSlots = c.m_lSlots;
    // The starting values matter for the row without shaders, where the function must leave both
    // alone and 1 and 7 come back.
    s32 lVertex = 1, lPixel = 7;
    GDRV_fn_vShaderLevelsFromCaps(st, &lVertex, &lPixel);
    EXPECT_EQ(lVertex, c.m_lVertexLevel);
    EXPECT_EQ(lPixel, c.m_lPixelLevel);
}

// Level 12 is reached in two ways: by version 2.0 with 512 slots, or by version 2.2 with only 96.
// Version 2.1 with 96 slots stops at 11.
INSTANTIATE_TEST_SUITE_P(Table, GDRV_Levels,
                         ::testing::Values(LevelCase{D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), 0, 1, 9},
                                           LevelCase{D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 1), 0, 1, 7},
                                           LevelCase{D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), 512, 3, 12},
                                           LevelCase{D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), 96, 3, 10},
                                           LevelCase{D3DVS_VERSION(2, 1), D3DPS_VERSION(2, 1), 96, 4, 11},
                                           LevelCase{D3DVS_VERSION(2, 1), D3DPS_VERSION(2, 2), 96, 4, 12},
                                           LevelCase{D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), 512, 5, 13},
                                           // No shaders: the levels stay as they were.
                                           LevelCase{D3DVS_VERSION(0, 0), D3DPS_VERSION(0, 0), 0, 1, 7}));

TEST(GDRV_RegisterMaps, FollowTheLevels)
{
    // The maps are globals that each fill writes over. The arguments are the vertex level, then
    // the pixel level, and -1 in an entry is no register number.
    GDRV_fn_vFillRegisterMaps(5, 13);
    EXPECT_EQ(GDRV_g_alSamplerMap[15], 15);
    EXPECT_EQ(GDRV_g_alVertexConstantMap[0], 6);
    EXPECT_EQ(GDRV_g_alVertexConstantMap[44], 118);
    EXPECT_EQ(GDRV_g_alPixelConstantMapA[1], 31);
    EXPECT_EQ(GDRV_g_alPixelConstantMapB[11], 11);
    EXPECT_EQ(GDRV_g_alPixelConstantMapB[58], -1);
    EXPECT_EQ(GDRV_g_alPixelConstantMapB[59], 113);
    EXPECT_EQ(GDRV_g_alPixelConstantMapBExtra[2], 18);

    // The entries that are -1 depend on the level: entry 58 of map B was -1 at pixel level 13 and
    // is 24 here, while entry 40 has none.
    GDRV_fn_vFillRegisterMaps(3, 11);
    EXPECT_EQ(GDRV_g_alSamplerMap[4], 4);
    EXPECT_EQ(GDRV_g_alPixelConstantMapB[15], 14);
    EXPECT_EQ(GDRV_g_alPixelConstantMapB[40], -1);
    EXPECT_EQ(GDRV_g_alPixelConstantMapB[56], 27);
    EXPECT_EQ(GDRV_g_alPixelConstantMapB[58], 24);
    EXPECT_EQ(GDRV_g_alPixelConstantMapBExtra[0], 1);

    // Logical samplers are folded onto low numbers at this level: 4 becomes 2, and 15 becomes 3.
    // The vertex processing test sees the latter on the device.
    GDRV_fn_vFillRegisterMaps(1, 9);
    EXPECT_EQ(GDRV_g_alSamplerMap[4], 2);
    EXPECT_EQ(GDRV_g_alSamplerMap[15], 3);
    EXPECT_EQ(GDRV_g_alVertexConstantMap[0], 5);
    EXPECT_EQ(GDRV_g_alVertexConstantMap[18], -1);
    EXPECT_EQ(GDRV_g_alPixelConstantMapA[6], 6);
    // The fill before this one left 14, 27 and 24 in this map, so the check also shows that a
    // refill leaves no old entries behind.
    EXPECT_TRUE(std::all_of(std::begin(GDRV_g_alPixelConstantMapB), std::end(GDRV_g_alPixelConstantMapB),
                            [](s32 l) { return l == -1; }));
    EXPECT_EQ(GDRV_g_alPixelConstantMapBExtra[3], 0);
}

TEST(GDRV_DirectXVersion, TooOldVersionsAreRefused)
{
    struct Case {
        const char* m_szVersion;
        // 0 lets the version pass and 2 refuses it. Null, unreadable text and a version with too
        // few numbers pass. In 4.09.07.0905 the 07 is skipped and 905 decides against 904; in
        // 4.10.00.0000 the 10 has settled it before the last number counts.
        s32 m_lStatus;
    };
    // Versions compare number by number, the third left out: a later major
    // version passes whatever follows it.
    for (const Case& c : {Case{"4.09.00.0904", 0}, Case{"4.08.00.0904", 2}, Case{"5.00.00.0000", 0},
                          Case{"10.0.0.0", 0}, Case{"4.10.00.0000", 0}, Case{"4.09.07.0905", 0},
                          Case{"4.09.00.0903", 2}, Case{"3.09.00.0904", 2}, Case{"not a version", 0}, Case{"4.09", 0},
                          Case{nullptr, 0},
                          // A number past 32 bits is held at the nearest a number holds, not
                          // cut to its low bits (3 and 5 here).
                          Case{"4294967299.09.00.0904", 0}, Case{"-4294967291.09.00.0904", 2}})
        EXPECT_EQ(GDRV_fn_lCheckDirectXVersion(c.m_szVersion), c.m_lStatus) << (c.m_szVersion ? c.m_szVersion : "null");
}

TEST_F(GDRV_Test, VertexProcessingFollowsTheShaderVersions)
{
    // Vertex shader 1.1 is still enough for hardware vertex processing. Pixel shader 1.4 gives
    // level 9, which moves the configured sampler to slot 3.
    D3D9_fn_rstGetMachine().m_stCaps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    D3D9_fn_rstGetMachine().m_stCaps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    ASSERT_TRUE(Create());
    EXPECT_TRUE(Driver()->m_ulCapsFlags & GDRV_C_ulCapsHardwareVertexProcessing);
    EXPECT_EQ(D3D9_fn_ulGetBehaviorFlags(Device()), D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
    // Logical slot 15 is sampler 3 below pixel level 10.
    EXPECT_EQ(SamplerState(3, D3DSAMP_MINFILTER), D3DTEXF_POINT);
    GDRV_fn_vDestroyDriver();

    // Version 0 means no vertex shaders in hardware. Both the caps bit and the device's behaviour
    // flag must change to software, while the multithreaded flag stays.
    D3D9_fn_rstGetMachine().m_stCaps.VertexShaderVersion = 0;
    ASSERT_TRUE(Create());
    EXPECT_FALSE(Driver()->m_ulCapsFlags & GDRV_C_ulCapsHardwareVertexProcessing);
    EXPECT_EQ(D3D9_fn_ulGetBehaviorFlags(Device()), D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
}

TEST_F(GDRV_Test, WithoutBorderAddressingTheSamplerClamps)
{
    // Assigning the whole words drops every other address and texture capability of the default
    // machine, border addressing among them.
    D3D9_fn_rstGetMachine().m_stCaps.TextureAddressCaps = D3DPTADDRESSCAPS_CLAMP;
    D3D9_fn_rstGetMachine().m_stCaps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHAPALETTE;
    ASSERT_TRUE(Create());
    EXPECT_EQ(SamplerState(15, D3DSAMP_ADDRESSV), D3DTADDRESS_CLAMP);
    // The mask joins two bits, so a false result means that neither is set.
    EXPECT_FALSE(Driver()->m_ulCapsFlags & (GDRV_C_ulCapsBorderAddressing | GDRV_C_ulCapsNonPow2));
    EXPECT_TRUE(Driver()->m_ulCapsFlags & GDRV_C_ulCapsAlphaPalette);
}

TEST_F(GDRV_Test, VendorsGetTheirDepthTextureFlagsAndStates)
{
    D3D9_fn_rstGetMachine().m_stIdentifier.VendorId = 0x10DE;
    ASSERT_TRUE(Create());
    EXPECT_EQ(Driver()->m_ulVendor, GDRV_C_ulVendorNvidia);
    EXPECT_EQ(Driver()->m_bHardwareDepthTextures, 1);
    // A four-character code is written into this render state for the first vendor only; for the
    // second, below, it reads 0.
    EXPECT_EQ(RenderState(D3DRS_ADAPTIVETESS_Y), MAKEFOURCC('C', 'O', 'P', 'M'));
    GDRV_fn_vDestroyDriver();

    auto& stMachine = D3D9_fn_rstGetMachine();
    stMachine.m_stIdentifier.VendorId = 0x1002;
    // DF24 has no enumerator in D3DFORMAT, so its four-character code is cast. The machine must
    // offer it as a depth-stencil texture before Create for the driver to find it.
    const D3DFORMAT eDF24 = static_cast<D3DFORMAT>(MAKEFOURCC('D', 'F', '2', '4'));
    stMachine.m_astFormats.push_back({eDF24, D3D9_fn_ulTypeBit(D3DRTYPE_TEXTURE), D3DUSAGE_DEPTHSTENCIL});
    ASSERT_TRUE(Create());
    EXPECT_EQ(Driver()->m_ulVendor, GDRV_C_ulVendorAti);
    EXPECT_EQ(Driver()->m_bDF24Available, 1);
    EXPECT_EQ(Driver()->m_bHardwareDepthTextures, 0);  // no D24S8 depth textures
    EXPECT_EQ(RenderState(D3DRS_ADAPTIVETESS_Y), 0u);
}

TEST_F(GDRV_Test, FullScreenTakesAnExactModeWithTheDesktopRefreshAndTheSyncOption)
{
    ENG_al_OptionValues[kOptionVerticalSync] = 1;
    // The desktop refresh and the added mode agree on 75 Hz, so the size asked for is available at
    // exactly the desktop's rate.
    D3D9_fn_rstGetMachine().m_stDesktop.RefreshRate = 75;
    D3D9_fn_rstGetMachine().m_astModes.push_back({1920, 1080, 75, D3DFMT_X8R8G8B8});
    ASSERT_TRUE(Create(false, 1920, 1080));
    // The reference belongs to this first driver, so the windowed half goes through Driver() again
    // after the destroy.
    const D3DPRESENT_PARAMETERS& pp = *Driver()->m_pstPresentParameters;
    EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 75u);
    EXPECT_EQ(pp.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    EXPECT_EQ(pp.Windowed, FALSE);
    GDRV_fn_vDestroyDriver();

    // Windowed, the sync option has no say.
    ASSERT_TRUE(Create(true, 1920, 1080));
    EXPECT_EQ(Driver()->m_pstPresentParameters->PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
}

TEST_F(GDRV_Test, MissingFullScreenSizeStepsDownThroughSixtyHertzModes)
{
    // No entry is 900 x 700. The driver settles on 640 x 480, the smallest 60 Hz entry and the
    // last in the list, although 800 x 600 would also fit inside the request; the 75 Hz entry at
    // the head is not taken.
    D3D9_fn_rstGetMachine().m_astModes = {{1024, 768, 75, D3DFMT_X8R8G8B8},
                                          {800, 600, 60, D3DFMT_X8R8G8B8},
                                          {1024, 768, 60, D3DFMT_X8R8G8B8},
                                          {640, 480, 60, D3DFMT_X8R8G8B8}};
    ASSERT_TRUE(Create(false, 900, 700));
    const D3DPRESENT_PARAMETERS& pp = *Driver()->m_pstPresentParameters;
    EXPECT_EQ(pp.BackBufferWidth, 640u);
    EXPECT_EQ(pp.BackBufferHeight, 480u);
    EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 60u);
    // The base of the target stack takes the size of the chosen mode, not the 900 asked for.
    EXPECT_EQ(Driver()->m_astTargets[0].m_uwWidth, 640);
}

TEST_F(GDRV_Test, SoftwareVerticalSyncEngagesOnlyFullScreenAndImmediate)
{
    // A threshold of 10 works as a percentage of the height: 600 * 10 / 100 = 60 lines, which puts
    // the low line at 60 and the high line at 600 - 60 = 540. The wait budget of 2 / 60 s is two
    // refreshes at 60 Hz, about 33 ms.
    ENG_al_OptionValues[kOptionAlternateVerticalSync] = 2;
    ENG_al_OptionValues[kOptionAlternateVerticalSyncThreshold] = 10;
    ASSERT_TRUE(Create(false, 800, 600));
    GDRV_cl_Driver* d = Driver();
    EXPECT_EQ(d->m_bSoftwareVSync, 1);
    EXPECT_FLOAT_EQ(d->m_fRasterWaitBudget, 2.0f / 60.0f);
    EXPECT_EQ(d->m_lRasterLowLine, 60);
    EXPECT_EQ(d->m_lRasterHighLine, 540);
    GDRV_fn_vDestroyDriver();

    // The options are unchanged, so the window alone keeps the software sync off.
    ASSERT_TRUE(Create(true, 800, 600));
    EXPECT_EQ(Driver()->m_bSoftwareVSync, 0);
    GDRV_fn_vDestroyDriver();

    ENG_al_OptionValues[kOptionVerticalSync] = 1;  // presents wait for the display already
    ASSERT_TRUE(Create(false, 800, 600));
    EXPECT_EQ(Driver()->m_bSoftwareVSync, 0);
}

TEST_F(GDRV_Test, DepthFormatIsTheFirstThatFitsTheBackBuffer)
{
    auto& stMachine = D3D9_fn_rstGetMachine();
    // The pair reads back buffer format, then depth format. D24S8 no longer goes with X8R8G8B8, so
    // the search moves on to D24X8.
    stMachine.m_astDepthMismatches = {{D3DFMT_X8R8G8B8, D3DFMT_D24S8}};
    ASSERT_TRUE(Create());
    EXPECT_EQ(Driver()->m_pstPresentParameters->AutoDepthStencilFormat, D3DFMT_D24X8);
    GDRV_fn_vDestroyDriver();

    // A first fitting format without an engine code ends the search with none.
    stMachine.m_astFormats.push_back({D3DFMT_D15S1, D3D9_fn_ulTypeBit(D3DRTYPE_SURFACE), D3DUSAGE_DEPTHSTENCIL});
    // D24X8 would still fit, as the creation above showed, but D15S1 is met before it and the
    // search does not go on past it.
    EXPECT_FALSE(Create());
    EXPECT_EQ(Driver(), nullptr);
}

struct FailureCase {
    const char* m_szName;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*m_pfnShape)(D3D9_st_Machine& st);
};

// GDRV_Test is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class GDRV_CreationFails : public GDRV_Test, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GDRV_CreationFails, LeavingNoDriverAndNoDeviceObject)
{
    // SetUp has reset the machine by now, so each case spoils a default machine in just one way.
    GetParam().m_pfnShape(D3D9_fn_rstGetMachine());
    EXPECT_FALSE(Create());
    EXPECT_EQ(Driver(), nullptr);
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
}

// The last argument makes each case's name part of its test's name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, GDRV_CreationFails,
    ::testing::Values(
        FailureCase{"NoDirect3D", [](D3D9_st_Machine& st) { st.m_bDirect3DAvailable = false; }},
        FailureCase{"NoDisplayMode", [](D3D9_st_Machine& st) { st.m_hDisplayModeResult = D3DERR_NOTAVAILABLE; }},
        FailureCase{"NoCaps", [](D3D9_st_Machine& st) { st.m_hCapsResult = D3DERR_NOTAVAILABLE; }},
        FailureCase{"DeviceNotAvailable", [](D3D9_st_Machine& st) { st.m_hCreateDeviceResult = D3DERR_NOTAVAILABLE; }},
        FailureCase{"DeviceRefused",
                    [](D3D9_st_Machine& st) { st.m_hCreateDeviceResult = D3DERR_OUTOFVIDEOMEMORY; }},
        FailureCase{"NoDepthFormat",
                    [](D3D9_st_Machine& st) {
                        // The usages are compared as a whole, so only entries offered for
                        // depth-stencil use and nothing else are removed.
                        std::erase_if(st.m_astFormats, [](const D3D9_st_FormatSupport& s) {
                            return s.m_ulUsages == D3DUSAGE_DEPTHSTENCIL;
                        });
                    }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.m_szName); });

TEST_F(GDRV_Test, CreationStatusCodesTellWhatFailed)
{
    // GDRV_fn_bCreateDriver gives only true or false, so the lambda builds the driver itself to
    // get at the status of lInit: a 16-byte aligned block, cleared, with the object constructed in
    // it.
    const auto status = [] {
        void* pBlock = ENG_fn_pAlignedAlloc16(sizeof(GDRV_cl_Driver));
        std::memset(pBlock, 0, sizeof(GDRV_cl_Driver));
        // The global has to be set, because GDRV_fn_vDestroyDriver takes no argument and works on
        // it.
        GDRV_g_poDriver = new (pBlock) GDRV_cl_Driver();
        const s32 lStatus = GDRV_g_poDriver->lInit(Window(), 640, 480, true);
        // The driver is destroyed after a failed lInit too, so the next call starts without one.
        GDRV_fn_vDestroyDriver();
        return lStatus;
    };
    auto& stMachine = D3D9_fn_rstGetMachine();
    // Each setting is put back or replaced before the next one is tried, so every status has a
    // single cause.
    stMachine.m_bDirect3DAvailable = false;
    EXPECT_EQ(status(), GDRV_C_lNoDirect3D);
    stMachine.m_bDirect3DAvailable = true;
    stMachine.m_hCreateDeviceResult = D3DERR_NOTAVAILABLE;
    EXPECT_EQ(status(), GDRV_C_lDeviceNotAvailable);
    stMachine.m_hCreateDeviceResult = D3DERR_OUTOFVIDEOMEMORY;
    // Only D3DERR_NOTAVAILABLE from device creation has a code of its own; other refusals and
    // failing caps share this one.
    EXPECT_EQ(status(), GDRV_C_lCreationFailed);
    stMachine.m_hCreateDeviceResult = D3D_OK;
    stMachine.m_hCapsResult = D3DERR_INVALIDCALL;
    EXPECT_EQ(status(), GDRV_C_lCreationFailed);
    stMachine.m_hCapsResult = D3D_OK;
    // With everything put back creation succeeds, so the failures before it left nothing in the
    // way.
    EXPECT_EQ(status(), GDRV_C_lCreated);
}

TEST_F(GDRV_Test, SurfaceFormatCheckUsesTheBackBufferFormat)
{
    ASSERT_TRUE(Create());
    EXPECT_TRUE(Driver()->bCheckSurfaceFormat(D3DFMT_A16B16G16R16F, D3DUSAGE_RENDERTARGET));
    // DXT1 is block-compressed and cannot be rendered to, so the same usage that passes for the
    // float format is refused.
    EXPECT_FALSE(Driver()->bCheckSurfaceFormat(D3DFMT_DXT1, D3DUSAGE_RENDERTARGET));
}

}  // namespace
