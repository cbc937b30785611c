// The Direct3D object over the simulated machine: availability, formats,
// display modes and device creation.
#include "d3d9_fixture.h"

namespace {

// The machine is shared state that outlives a test, so it is reset before the first check and
// again after Direct3D is switched off. Each refusal is provoked alone: version 31 is tried while
// Direct3D is available, and the right version while it is not.
TEST(D3D9_Create, NeedsOurSdkVersionAndDirect3DOnTheMachine)
{
    D3D9_fn_vResetMachine();
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    D3D9_fn_rstGetMachine().m_bDirect3DAvailable = false;
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    D3D9_fn_vResetMachine();
    IDirect3D9* p = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(p, nullptr);
    // A count of zero from Release shows the caller held the sole reference. The live object count
    // then covers the two refused calls as well, which must not have left a half-made object
    // behind.
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
}

// One question to CheckDeviceFormat with its expected answer. Adapter 0 and the HAL device type
// are the same for each row, so the test supplies them itself.
struct FormatCase {
    D3DFORMAT m_eAdapter;
    DWORD m_ulUsage;
    D3DRESOURCETYPE m_eType;
    D3DFORMAT m_eFormat;
    HRESULT m_hExpected;
};

// Joins the fixture's Direct3D object with a table row. Googletest builds a fresh fixture for each
// row, so no row sees what another one did.
class D3D9_Formats : public D3D9_Test, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(D3D9_Formats, CheckDeviceFormatAnswersAsTheMachineDescribes)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, c.m_eAdapter, c.m_ulUsage, c.m_eType, c.m_eFormat),
              c.m_hExpected);
}

// The rows keep two kinds of refusal apart: D3DERR_INVALIDCALL for a question that makes no sense,
// D3DERR_NOTAVAILABLE for a proper question the machine answers with no. D24S8 appears twice on
// purpose: as a surface it is granted, as a texture it is refused, so the resource type has to
// take part in the answer and not just the format and usage.
INSTANTIATE_TEST_SUITE_P(
    Table, D3D9_Formats,
    ::testing::Values(
        FormatCase{D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, D3D_OK},
        FormatCase{D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, D3D_OK},
        FormatCase{D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        // Not a display format: the question itself is wrong.
        FormatCase{D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL},
        // A display format this display never shows.
        FormatCase{D3DFMT_R5G6B5, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_R5G6B5, D3DERR_NOTAVAILABLE},
        FormatCase{D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        FormatCase{D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
        FormatCase{D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3DERR_NOTAVAILABLE}));

TEST_F(D3D9_Test, DisplayModesAreEnumeratedByFormatInOrder)
{
    // This is a reference, so the assignment below changes the machine itself. The fixture's
    // Direct3D object already exists at this point, which means the mode list has to be looked up
    // when asked for, not remembered from creation.
    auto& stMachine = D3D9_fn_rstGetMachine();
    stMachine.m_astModes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_R5G6B5},
                            {1024, 768, 75, D3DFMT_X8R8G8B8}};
    ASSERT_EQ(m_pD3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
    D3DDISPLAYMODE st;
    // The index counts within the requested format, not within the whole list. The R5G6B5 entry in
    // the middle is skipped, so index 1 is the 1024 by 768 mode that stands third in the list.
    ASSERT_EQ(m_pD3D->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &st), D3D_OK);
    EXPECT_EQ(st.Width, 1024u);
    EXPECT_EQ(st.RefreshRate, 75u);
    // Two modes match, so the valid indices are 0 and 1, and 2 is the first one past the end.
    EXPECT_EQ(m_pD3D->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &st), D3DERR_INVALIDCALL);
    // An adapter that does not exist has no modes. The count has no room for an error code, so the
    // answer is zero.
    EXPECT_EQ(m_pD3D->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 0u);
}

TEST_F(D3D9_Test, DepthStencilMatchRefusesTheMachinesMismatches)
{
    // A pair names the render target format first and the depth format second. The first two
    // checks below differ in the target format alone, so the listed pair is what decides between
    // them.
    D3D9_fn_rstGetMachine().m_astDepthMismatches = {{D3DFMT_R5G6B5, D3DFMT_D24S8}};
    EXPECT_EQ(m_pD3D->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(m_pD3D->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8),
              D3D_OK);
    // A colour format in the depth position is a wrong question, not a mismatch, hence the other
    // error code.
    EXPECT_EQ(m_pD3D->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8),
              D3DERR_INVALIDCALL);
}

// One way to spoil a valid creation request. The name becomes part of the googletest name, so it
// has to be unique and free of spaces and punctuation. The function is a plain pointer, so the
// lambdas in the table cannot capture anything.
struct CreateCase {
    const char* m_szName;
    void (*m_pfnBreak)(D3DPRESENT_PARAMETERS* pst, DWORD* pulBehavior);
};

class D3D9_CreateRefused : public D3D9_Test, public ::testing::WithParamInterface<CreateCase> {};

// Starts from parameters that would be accepted and lets the row break them, so a refusal can be
// traced to that row's change.
TEST_P(D3D9_CreateRefused, WithInvalidCallAndNoDevice)
{
    D3DPRESENT_PARAMETERS st = D3D9_fn_stWindowedParameters();
    DWORD ulBehavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    GetParam().m_pfnBreak(&st, &ulBehavior);
    // Any non-null value would serve. It is a marker that is compared and never called through.
    m_pDevice = reinterpret_cast<IDirect3DDevice9*>(&st);  // must be cleared
    // The focus window is null here for each row, which leaves hDeviceWindow as the one window
    // given. That is why clearing it in the NoWindow row is enough to be refused.
    EXPECT_EQ(m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, ulBehavior, &st, &m_pDevice), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice, nullptr);
}

// The behaviour rows differ in how they write: one ORs a second vertex processing flag in, the
// other assigns, which drops the hardware flag and leaves none. The depth rows change the format
// alone and so rely on the base parameters asking for an automatic depth surface. Direct3D 9
// allows at most three back buffers, which makes four the first refused count.
INSTANTIATE_TEST_SUITE_P(
    Table, D3D9_CreateRefused,
    ::testing::Values(
        CreateCase{"NoWindow", [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->hDeviceWindow = nullptr; }},
        CreateCase{"TwoVertexProcessings",
                   [](D3DPRESENT_PARAMETERS*, DWORD* b) { *b |= D3DCREATE_SOFTWARE_VERTEXPROCESSING; }},
        CreateCase{"NoVertexProcessing", [](D3DPRESENT_PARAMETERS*, DWORD* b) { *b = D3DCREATE_MULTITHREADED; }},
        CreateCase{"WindowedRefreshRate", [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->FullScreen_RefreshRateInHz = 60; }},
        CreateCase{"FullScreenModeMissing",
                   [](D3DPRESENT_PARAMETERS* p, DWORD*) {
                       // Full screen needs a size and rate that match a display mode. The rate of
                       // 60 is one the full-screen test below gets accepted, so it is the width of
                       // 700 that finds no mode.
                       p->Windowed = FALSE;
                       p->BackBufferWidth = 700;
                       p->FullScreen_RefreshRateInHz = 60;
                   }},
        CreateCase{"DepthFormatMissing",
                   [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->AutoDepthStencilFormat = D3DFMT_D32; }},
        CreateCase{"DepthFormatUnknown",
                   [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->AutoDepthStencilFormat = D3DFMT_UNKNOWN; }},
        CreateCase{"Multisampling",
                   [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(4); }},
        CreateCase{"FourBackBuffers", [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->BackBufferCount = 4; }}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.m_szName); });

TEST_F(D3D9_Test, InjectedCreationFailureIsAnsweredAndMakesNothing)
{
    // The request itself is valid, so the answer can come from nowhere but this hook. It must be
    // passed on unchanged.
    D3D9_fn_rstGetMachine().m_hCreateDeviceResult = D3DERR_NOTAVAILABLE;
    EXPECT_EQ(Create(D3D9_fn_stWindowedParameters()), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(m_pDevice, nullptr);
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 1u);  // the Direct3D object only
}

TEST_F(D3D9_Test, FullScreenDeviceTakesItsModeAndOwnsItsSwapChain)
{
    D3DPRESENT_PARAMETERS st = D3D9_fn_stWindowedParameters(800, 600);
    // Leaving windowed mode makes the refresh rate meaningful: the WindowedRefreshRate row above
    // shows the same 60 refused while windowed.
    st.Windowed = FALSE;
    st.FullScreen_RefreshRateInHz = 60;
    ASSERT_EQ(Create(st, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED), D3D_OK);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(D3D9_fn_ulGetBehaviorFlags(m_pDevice), D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
    IDirect3DSurface9* pBack = nullptr;
    ASSERT_EQ(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack), D3D_OK);
    D3DSURFACE_DESC stDesc;
    ASSERT_EQ(pBack->GetDesc(&stDesc), D3D_OK);
    EXPECT_EQ(stDesc.Width, 800u);
    EXPECT_EQ(stDesc.Height, 600u);
    EXPECT_EQ(stDesc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(stDesc.Usage, D3DUSAGE_RENDERTARGET);
    IDirect3DSurface9* pTarget = nullptr;
    ASSERT_EQ(m_pDevice->GetRenderTarget(0, &pTarget), D3D_OK);
    // A new device draws into its back buffer, so both getters must give the same surface. Each of
    // them adds a reference, hence the two releases.
    EXPECT_EQ(pTarget, pBack);
    pTarget->Release();
    pBack->Release();
    D3DVIEWPORT9 stViewport;
    ASSERT_EQ(m_pDevice->GetViewport(&stViewport), D3D_OK);
    EXPECT_EQ(stViewport.Width, 800u);
    EXPECT_EQ(stViewport.MaxZ, 1.0f);
    // No resource of its own is counted: the swap chain belongs to the device.
    EXPECT_EQ(D3D9_fn_ulCountResources(m_pDevice, D3DPOOL_DEFAULT), 0u);
}

TEST_F(D3D9_Test, WindowedDeviceWithoutSizeTakesTheDesktops)
{
    // Zero width and height with an unknown format ask the device to choose. What it chose is read
    // back from the device, not from this local copy.
    D3DPRESENT_PARAMETERS st = D3D9_fn_stWindowedParameters(0, 0);
    st.BackBufferFormat = D3DFMT_UNKNOWN;
    ASSERT_EQ(Create(st), D3D_OK);
    const D3DPRESENT_PARAMETERS stUsed = D3D9_fn_stGetPresentParameters(m_pDevice);
    EXPECT_EQ(stUsed.BackBufferWidth, 1920u);
    EXPECT_EQ(stUsed.BackBufferHeight, 1080u);
    EXPECT_EQ(stUsed.BackBufferFormat, D3DFMT_X8R8G8B8);
}

}  // namespace
