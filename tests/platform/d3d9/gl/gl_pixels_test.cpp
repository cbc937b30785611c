// The OpenGL back end's pixels, off screen on the software rasteriser: each
// test draws into a small target through shaders compiled from HLSL and
// reads the pixels back as the engine would (GetRenderTargetData).
#include "platform/base/plt_log.h"
#include "platform/d3d9/d3d9_machine.h"
#include "platform/d3dx9/d3dx9.h"

#include <epoxy/egl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Mesa's software rasteriser keeps a few blocks to the end of the process
// that the leak checker cannot trace (they are allocated from code it
// compiled at run time, which has no symbols). This binary only runs the GL
// back end; the device's own objects are still counted to zero after every
// test (D3D9_fn_ulLiveObjects).
extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}

namespace {

// Before anything starts SDL: pixels need a GL context, which the off-screen
// driver gives without a display.
const bool kEnvironment = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("KOVA_RENDERER", "gl", 1);
    return true;
}();

constexpr UINT kSize = 128;
constexpr D3DCOLOR kClear = 0x00203040;

struct Vertex {
    float x, y, z, w;
    D3DCOLOR ulColour;
    float u, v;
};

const D3DVERTEXELEMENT9 kDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
    {0, 20, 1 /* FLOAT2 */, 0, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};
const D3DVERTEXELEMENT9 kPretransformed[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
    {0, 20, 1 /* FLOAT2 */, 0, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// Clip-space positions as they come.
constexpr const char* kPassVertex = R"(
struct VIn { float4 p : POSITION; float4 c : COLOR0; float2 t : TEXCOORD0; };
struct VOut { float4 p : POSITION; float4 c : COLOR0; float2 t : TEXCOORD0; };
VOut main(VIn i) { VOut o; o.p = i.p; o.c = i.c; o.t = i.t; return o; })";

// Screen pixels to clip space, with the target's size in c4 (declared after
// a constant of a higher register: registers, not the order, place them).
constexpr const char* kScreenVertex = R"(
float4 vFar : register(c9);
float4 vScreen : register(c4);
struct VOut { float4 p : POSITION; float4 c : COLOR0; };
VOut main(float4 p : POSITION, float4 c : COLOR0)
{
    VOut o;
    o.p = float4(p.x * 2.0 / vScreen.x - 1.0, 1.0 - p.y * 2.0 / vScreen.y, p.z + vFar.z, 1.0);
    o.c = c;
    return o;
})";

constexpr const char* kColourPixel = R"(
float4 main(float4 c : COLOR0) : COLOR { return c; })";

// Reads TEXCOORD0 only: the stages must meet by semantic, not by order.
constexpr const char* kTexturePixel = R"(
sampler2D s : register(s0);
float4 main(float2 t : TEXCOORD0) : COLOR { return tex2D(s, t); })";

std::vector<DWORD> Compile(const char* pszText, const char* pszProfile)
{
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    const HRESULT hr = D3DXCompileShader(pszText, static_cast<UINT>(std::strlen(pszText)), nullptr, nullptr, "main",
                                         pszProfile, 0, &pCode, &pErrors, nullptr);
    std::vector<DWORD> aul;
    if (SUCCEEDED(hr)) {
        const auto* p = static_cast<const DWORD*>(pCode->GetBufferPointer());
        aul.assign(p, p + pCode->GetBufferSize() / sizeof(DWORD));
        pCode->Release();
    } else {
        ADD_FAILURE() << (pErrors ? static_cast<const char*>(pErrors->GetBufferPointer()) : "no error text");
    }
    if (pErrors)
        pErrors->Release();
    return aul;
}

// A quad from (x0, y0) to (x1, y1), as a triangle strip, clockwise on screen
// for y growing downwards.
std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float z, D3DCOLOR ul)
{
    return {{x0, y0, z, 1.0f, ul, 0.0f, 0.0f},
            {x1, y0, z, 1.0f, ul, 1.0f, 0.0f},
            {x0, y1, z, 1.0f, ul, 0.0f, 1.0f},
            {x1, y1, z, 1.0f, ul, 1.0f, 1.0f}};
}

class GL_Pixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        D3D9_fn_vResetMachine();
        m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_pD3D, nullptr);
        D3DPRESENT_PARAMETERS st = {};
        st.BackBufferWidth = kSize;
        st.BackBufferHeight = kSize;
        st.BackBufferFormat = D3DFMT_X8R8G8B8;
        st.BackBufferCount = 1;
        st.SwapEffect = D3DSWAPEFFECT_DISCARD;
        st.hDeviceWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
        st.Windowed = TRUE;
        st.EnableAutoDepthStencil = TRUE;
        st.AutoDepthStencilFormat = D3DFMT_D24S8;
        st.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, st.hDeviceWindow, Behavior(), &st, &m_pDevice), D3D_OK);
        ASSERT_EQ(m_pDevice->CreateVertexDeclaration(kDeclaration, &m_pDeclaration), D3D_OK);
        m_pPass = VertexShader(kPassVertex);
        m_pScreen = VertexShader(kScreenVertex);
        m_pColour = PixelShader(kColourPixel);
        m_pTexture = PixelShader(kTexturePixel);
        ASSERT_TRUE(m_pPass && m_pScreen && m_pColour && m_pTexture);
        const float afScreen[4] = {static_cast<float>(kSize), static_cast<float>(kSize), 0.0f, 0.0f};
        m_pDevice->SetVertexShaderConstantF(4, afScreen, 1);
        m_pDevice->SetVertexDeclaration(m_pDeclaration);
        m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
    }
    void TearDown() override
    {
        if (m_pDevice)
            m_pDevice->EndScene();
        for (IUnknown* p : std::initializer_list<IUnknown*>{m_pPass, m_pScreen, m_pColour, m_pTexture, m_pDeclaration,
                                                            m_pDevice, m_pD3D})
            if (p)
                p->Release();
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
    }

    virtual DWORD Behavior() const { return D3DCREATE_HARDWARE_VERTEXPROCESSING; }

    IDirect3DVertexShader9* VertexShader(const char* psz)
    {
        const std::vector<DWORD> aul = Compile(psz, "vs_3_0");
        IDirect3DVertexShader9* p = nullptr;
        EXPECT_EQ(m_pDevice->CreateVertexShader(aul.data(), &p), D3D_OK);
        return p;
    }
    IDirect3DPixelShader9* PixelShader(const char* psz)
    {
        const std::vector<DWORD> aul = Compile(psz, "ps_3_0");
        IDirect3DPixelShader9* p = nullptr;
        EXPECT_EQ(m_pDevice->CreatePixelShader(aul.data(), &p), D3D_OK);
        return p;
    }
    void Use(IDirect3DVertexShader9* pVertex, IDirect3DPixelShader9* pPixel)
    {
        m_pDevice->SetVertexShader(pVertex);
        m_pDevice->SetPixelShader(pPixel);
    }
    void Draw(const std::vector<Vertex>& ast, D3DPRIMITIVETYPE eType = D3DPT_TRIANGLESTRIP)
    {
        const UINT ulPrimitives = eType == D3DPT_TRIANGLELIST ? static_cast<UINT>(ast.size() / 3)
                                                              : static_cast<UINT>(ast.size() - 2);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(eType, ulPrimitives, ast.data(), sizeof(Vertex)), D3D_OK);
    }
    // The pixels of a render target (A8R8G8B8 or X8R8G8B8), row by row from the top.
    std::vector<u32> Read(IDirect3DSurface9* pTarget = nullptr)
    {
        bool bBack = !pTarget;
        if (bBack)
            m_pDevice->GetRenderTarget(0, &pTarget);
        D3DSURFACE_DESC st = {};
        pTarget->GetDesc(&st);
        IDirect3DSurface9* pCopy = nullptr;
        EXPECT_EQ(m_pDevice->CreateOffscreenPlainSurface(st.Width, st.Height, st.Format, D3DPOOL_SYSTEMMEM, &pCopy,
                                                         nullptr),
                  D3D_OK);
        EXPECT_EQ(m_pDevice->GetRenderTargetData(pTarget, pCopy), D3D_OK);
        D3DLOCKED_RECT stLocked = {};
        EXPECT_EQ(pCopy->LockRect(&stLocked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<u32> aul(std::size_t(st.Width) * st.Height);
        for (UINT y = 0; y < st.Height; ++y)
            std::memcpy(&aul[std::size_t(y) * st.Width], static_cast<u8*>(stLocked.pBits) + y * stLocked.Pitch,
                        st.Width * 4);
        pCopy->UnlockRect();
        pCopy->Release();
        if (bBack)
            pTarget->Release();
        if (st.Format == D3DFMT_X8R8G8B8)
            for (u32& ul : aul)
                ul &= 0x00FFFFFFu;
        return aul;
    }
    static u32 At(const std::vector<u32>& aul, u32 x, u32 y, u32 ulWidth = kSize) { return aul[y * ulWidth + x]; }

    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    IDirect3DVertexShader9* m_pPass = nullptr;
    IDirect3DVertexShader9* m_pScreen = nullptr;
    IDirect3DPixelShader9* m_pColour = nullptr;
    IDirect3DPixelShader9* m_pTexture = nullptr;
};

// Within one step of each channel.
bool Near(u32 a, u32 b)
{
    for (u32 s = 0; s < 32; s += 8) {
        const int d = static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF);
        if (d < -1 || d > 1)
            return false;
    }
    return true;
}

TEST_F(GL_Pixels, ClearFillsTheViewportOrItsRectangles)
{
    std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 0, 0), kClear);
    EXPECT_EQ(At(aul, kSize - 1, kSize - 1), kClear);

    const D3DRECT stRect = {10, 20, 30, 25};
    ASSERT_EQ(m_pDevice->Clear(1, &stRect, D3DCLEAR_TARGET, 0x00FF0000, 1.0f, 0), D3D_OK);
    aul = Read();
    EXPECT_EQ(At(aul, 10, 20), 0x00FF0000u);
    EXPECT_EQ(At(aul, 29, 24), 0x00FF0000u);
    EXPECT_EQ(At(aul, 30, 24), kClear);
    EXPECT_EQ(At(aul, 29, 25), kClear);
    EXPECT_EQ(At(aul, 9, 20), kClear);

    // The viewport bounds the clear.
    const D3DVIEWPORT9 stViewport = {64, 64, 64, 64, 0.0f, 1.0f};
    ASSERT_EQ(m_pDevice->SetViewport(&stViewport), D3D_OK);
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x0000FF00, 1.0f, 0), D3D_OK);
    aul = Read();
    EXPECT_EQ(At(aul, 64, 64), 0x0000FF00u);
    EXPECT_EQ(At(aul, 63, 64), kClear);
}

TEST_F(GL_Pixels, ATriangleThroughHlslShadersLandsWhereItsVerticesSay)
{
    Use(m_pPass, m_pColour);
    // The left half of the target, as two triangles of a strip.
    Draw(Quad(-1.0f, 1.0f, 0.0f, -1.0f, 0.5f, 0xFF00FF00));
    const std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 0, 0), 0x0000FF00u);
    EXPECT_EQ(At(aul, kSize / 2 - 1, kSize - 1), 0x0000FF00u);
    EXPECT_EQ(At(aul, kSize / 2, 0), kClear);
    EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ulDraws, 1u);
}

TEST_F(GL_Pixels, FrontFacesAreClockwiseAndCounterClockwiseOnesAreCulledByDefault)
{
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    Use(m_pScreen, m_pColour);
    // Clockwise on screen: top-left, top-right, bottom-left.
    Draw({{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {60, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {0, 60, 0.5f, 1, 0xFFFF0000, 0, 0}},
         D3DPT_TRIANGLELIST);
    // Counter-clockwise: top-left, bottom-left, top-right (shifted right).
    Draw({{64, 0, 0.5f, 1, 0xFF0000FF, 0, 0}, {64, 60, 0.5f, 1, 0xFF0000FF, 0, 0}, {124, 0, 0.5f, 1, 0xFF0000FF, 0, 0}},
         D3DPT_TRIANGLELIST);
    std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 5, 5), 0x00FF0000u);
    EXPECT_EQ(At(aul, 69, 5), kClear);

    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    Draw({{64, 0, 0.5f, 1, 0xFF0000FF, 0, 0}, {64, 60, 0.5f, 1, 0xFF0000FF, 0, 0}, {124, 0, 0.5f, 1, 0xFF0000FF, 0, 0}},
         D3DPT_TRIANGLELIST);
    aul = Read();
    EXPECT_EQ(At(aul, 69, 5), 0x000000FFu);
}

TEST_F(GL_Pixels, ADxt1TextureSampledWithPointFilteringKeepsItsTexelsAndItsTopRowOnTop)
{
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &pTexture, nullptr), D3D_OK);
    D3DLOCKED_RECT st = {};
    ASSERT_EQ(pTexture->LockRect(0, &st, nullptr, 0), D3D_OK);
    // Red and blue end points (red > blue: four colours); the top row holds
    // indices 0, 1, 2, 3, the others 0.
    const u8 aucBlock[8] = {0x00, 0xF8, 0x1F, 0x00, 0b11100100, 0, 0, 0};
    std::memcpy(st.pBits, aucBlock, sizeof aucBlock);
    ASSERT_EQ(pTexture->UnlockRect(0), D3D_OK);
    m_pDevice->SetTexture(0, pTexture);
    m_pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    Use(m_pPass, m_pTexture);
    Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFFFFFFFF));
    const std::vector<u32> aul = Read();
    constexpr u32 kTexel = kSize / 4;
    EXPECT_EQ(At(aul, kTexel / 2, kTexel / 2), 0x00FF0000u);
    EXPECT_EQ(At(aul, kTexel + kTexel / 2, kTexel / 2), 0x000000FFu);
    EXPECT_TRUE(Near(At(aul, 2 * kTexel + kTexel / 2, kTexel / 2), 0x00AA0055u))
        << std::hex << At(aul, 2 * kTexel + kTexel / 2, kTexel / 2);
    EXPECT_TRUE(Near(At(aul, 3 * kTexel + kTexel / 2, kTexel / 2), 0x005500AAu))
        << std::hex << At(aul, 3 * kTexel + kTexel / 2, kTexel / 2);
    EXPECT_EQ(At(aul, 3 * kTexel + kTexel / 2, kSize - 1), 0x00FF0000u);
    m_pDevice->SetTexture(0, nullptr);
    pTexture->Release();
}

TEST_F(GL_Pixels, AlphaBlendingAndTheAlphaTestAfterThePixelShader)
{
    struct Case {
        const char* m_pszName;
        bool m_bBlend;
        DWORD m_ulTestFunc;  // 0: no test
        DWORD m_ulRef;
        D3DCOLOR m_ulColour;
        u32 m_ulExpected;
    };
    // Over black, white at a quarter alpha blends to 64; the test passes or
    // drops the whole pixel.
    const Case kCases[] = {
        {"blend a quarter", true, 0, 0, 0x40FFFFFF, 0x00404040},
        {"no blend", false, 0, 0, 0x40FFFFFF, 0x00FFFFFF},
        {"test greater drops", false, D3DCMP_GREATER, 0x80, 0x40FFFFFF, 0x00000000},
        {"test greater passes", false, D3DCMP_GREATER, 0x80, 0xC0FFFFFF, 0x00FFFFFF},
        {"test equal on the reference", false, D3DCMP_EQUAL, 0x40, 0x40FFFFFF, 0x00FFFFFF},
        {"test and blend", true, D3DCMP_GREATEREQUAL, 0x40, 0x40FFFFFF, 0x00404040},
    };
    Use(m_pPass, m_pColour);
    m_pDevice->SetRenderState(D3DRS_SRCBLEND, 5 /* SRCALPHA */);
    m_pDevice->SetRenderState(D3DRS_DESTBLEND, 6 /* INVSRCALPHA */);
    for (const Case& c : kCases) {
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        m_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, c.m_bBlend);
        m_pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, c.m_ulTestFunc != 0);
        m_pDevice->SetRenderState(D3DRS_ALPHAFUNC, c.m_ulTestFunc ? c.m_ulTestFunc : D3DCMP_ALWAYS);
        m_pDevice->SetRenderState(D3DRS_ALPHAREF, c.m_ulRef);
        Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, c.m_ulColour));
        const std::vector<u32> aul = Read();
        EXPECT_TRUE(Near(At(aul, 40, 40), c.m_ulExpected)) << c.m_pszName << ": " << std::hex << At(aul, 40, 40);
    }
}

TEST_F(GL_Pixels, ColourWriteMasksKeepTheChannelsTheyLeaveOut)
{
    Use(m_pPass, m_pColour);
    m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0x1 | 0x8);  // red and alpha
    Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFFFFFFFF));
    EXPECT_EQ(At(Read(), 40, 40), (kClear & 0x0000FFFFu) | 0x00FF0000u);
}

TEST_F(GL_Pixels, TheStencilTestPassesWhereAnEarlierDrawMarked)
{
    Use(m_pPass, m_pColour);
    m_pDevice->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
    // Mark the left half with 1, writing no colour.
    m_pDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    m_pDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    m_pDevice->SetRenderState(D3DRS_STENCILPASS, 3 /* REPLACE */);
    m_pDevice->SetRenderState(D3DRS_STENCILREF, 1);
    m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    Draw(Quad(-1.0f, 1.0f, 0.0f, -1.0f, 0.5f, 0xFFFFFFFF));
    // Draw everywhere the mark is.
    m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    m_pDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    m_pDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.4f, 0xFF00FFFF));
    const std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 10, 10), 0x0000FFFFu);
    EXPECT_EQ(At(aul, kSize - 10, 10), kClear);
}

TEST_F(GL_Pixels, SrgbReadAndWriteFollowTheirSwitches)
{
    struct Case {
        BOOL m_bRead, m_bWrite;
        u32 m_ulExpected;  // of a texel 128 in each colour channel
    };
    // 128 read as sRGB is 55 linear; 128 (0.502) written as sRGB is 188; both
    // switches give the texel back.
    const Case kCases[] = {{FALSE, FALSE, 0x00808080}, {TRUE, FALSE, 0x00373737}, {FALSE, TRUE, 0x00BCBCBC},
                           {TRUE, TRUE, 0x00808080}};
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr), D3D_OK);
    D3DLOCKED_RECT st = {};
    ASSERT_EQ(pTexture->LockRect(0, &st, nullptr, 0), D3D_OK);
    *static_cast<u32*>(st.pBits) = 0xFF808080u;
    pTexture->UnlockRect(0);
    m_pDevice->SetTexture(0, pTexture);
    Use(m_pPass, m_pTexture);
    for (const Case& c : kCases) {
        m_pDevice->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, c.m_bRead);
        m_pDevice->SetRenderState(D3DRS_SRGBWRITEENABLE, c.m_bWrite);
        Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFFFFFFFF));
        const u32 ul = At(Read(), 40, 40);
        EXPECT_TRUE(Near(ul, c.m_ulExpected)) << c.m_bRead << c.m_bWrite << ": " << std::hex << ul;
    }
    m_pDevice->SetTexture(0, nullptr);
    pTexture->Release();
}

TEST_F(GL_Pixels, DepthRunsFromZeroToOne)
{
    Use(m_pPass, m_pColour);
    // Near: the left half at 0.5; far: the whole target at 0.99, drawn after.
    Draw(Quad(-1.0f, 1.0f, 0.0f, -1.0f, 0.5f, 0xFFFF0000));
    Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.99f, 0xFF00FF00));
    // Below z = 0 lies in front of the near plane: clipped away.
    Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, -0.25f, 0xFF0000FF));
    const std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 10, 10), 0x00FF0000u);
    EXPECT_EQ(At(aul, kSize - 10, 10), 0x0000FF00u);
}

TEST_F(GL_Pixels, PackedNormalsReadAsThreeSignedTenFieldsOverFiveHundredEleven)
{
    // Compressed meshes keep their normals in DEC3N words: x in bits 0-9,
    // y in 10-19, z in 20-29, each field / 511. The shader shows the normal
    // as a colour (n * 0.5 + 0.5).
    struct Packed {
        float x, y, z, w;
        u32 ulNormal;
    };
    const D3DVERTEXELEMENT9 astElements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 16, D3DDECLTYPE_DEC3N, 0, D3DDECLUSAGE_NORMAL, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* pDeclaration = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexDeclaration(astElements, &pDeclaration), D3D_OK);
    IDirect3DVertexShader9* pVertex = VertexShader(R"(
struct VOut { float4 p : POSITION; float4 c : COLOR0; };
VOut main(float4 p : POSITION, float3 n : NORMAL) { VOut o; o.p = p; o.c = float4(n * 0.5 + 0.5, 1.0); return o; })");
    ASSERT_NE(pVertex, nullptr);
    struct Case {
        s32 x, y, z;
        u32 ulExpected;
    };
    // 511 and -511 are the ends; -512 stays at -1; 0 is the middle.
    for (const Case& c : {Case{511, 0, -511, 0x00FF7F00u}, Case{-512, 511, 0, 0x0000FF7Fu}}) {
        const u32 ulNormal = (u32(c.x) & 0x3FF) | ((u32(c.y) & 0x3FF) << 10) | ((u32(c.z) & 0x3FF) << 20);
        const Packed ast[4] = {{-1, 1, 0.5f, 1, ulNormal}, {1, 1, 0.5f, 1, ulNormal}, {-1, -1, 0.5f, 1, ulNormal},
                               {1, -1, 0.5f, 1, ulNormal}};
        m_pDevice->SetVertexDeclaration(pDeclaration);
        Use(pVertex, m_pColour);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ast, sizeof(Packed)), D3D_OK);
        const u32 ul = At(Read(), 64, 64);
        EXPECT_TRUE(Near(ul, c.ulExpected)) << c.x << " " << c.y << " " << c.z << ": " << std::hex << ul;
    }
    m_pDevice->SetVertexDeclaration(m_pDeclaration);
    pVertex->Release();
    pDeclaration->Release();
}

TEST_F(GL_Pixels, TwoProgramsGiveTheSameDepthsToTheSameVertices)
{
    // A depth pre-pass and the colour pass draw the same vertices through
    // different programs; testing LESSEQUAL, the colour pass must land on
    // every pixel the pre-pass wrote. The position goes through a matrix
    // (c0-c3) and a slanted depth, where rounding would show.
    IDirect3DVertexShader9* pDepth = VertexShader(R"(
float4x4 m : register(c0);
struct VOut { float4 p : POSITION; float4 c : COLOR0; };
VOut main(float4 p : POSITION) { VOut o; o.p = mul(p, m); o.c = float4(1.0, 1.0, 1.0, 1.0); return o; })");
    IDirect3DVertexShader9* pColour = VertexShader(R"(
float4x4 m : register(c0);
struct VOut { float4 p : POSITION; float4 c : COLOR0; float2 t : TEXCOORD0; };
VOut main(float4 p : POSITION, float4 c : COLOR0, float2 t : TEXCOORD0)
{
    VOut o;
    o.p = mul(p, m);
    o.c = c * 0.5 + float4(p.xy * 0.25, 0.0, 0.5);
    o.t = t * 3.0 + p.zw;
    return o;
})");
    ASSERT_TRUE(pDepth && pColour);
    const float afMatrix[16] = {0.93f, 0.11f, 0.0f, 0.0f, -0.17f, 0.87f, 0.0f, 0.0f,
                                0.0f,  0.0f,  0.61f, 0.0f, 0.013f, -0.021f, 0.19f, 1.0f};
    m_pDevice->SetVertexShaderConstantF(0, afMatrix, 4);
    std::vector<Vertex> ast = {{-0.97f, 0.91f, 0.13f, 1.0f, 0xFFFF0000, 0, 0},
                               {0.89f, 0.83f, 0.97f, 1.0f, 0xFFFF0000, 1, 0},
                               {-0.79f, -0.93f, 0.41f, 1.0f, 0xFFFF0000, 0, 1},
                               {0.95f, -0.87f, 0.77f, 1.0f, 0xFFFF0000, 1, 1}};
    m_pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_pDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    Use(pDepth, m_pColour);
    Draw(ast);
    m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    m_pDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // The pre-pass wrote its depths: testing LESS, nothing passes.
    Use(pColour, m_pColour);
    Draw(ast);
    const std::vector<u32> aulLess = Read();
    EXPECT_EQ(std::count(aulLess.begin(), aulLess.end(), kClear), static_cast<std::ptrdiff_t>(aulLess.size()));
    m_pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    Draw(ast);
    // The same quad through the pass-through pair at the far end of the
    // depth range marks which pixels it covers.
    const std::vector<u32> aulColour = Read();
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    m_pDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    Draw(ast);
    const std::vector<u32> aulCovered = Read();
    u32 ulCovered = 0, ulMissed = 0;
    for (std::size_t i = 0; i < aulCovered.size(); ++i)
        if (aulCovered[i] != kClear) {
            ++ulCovered;
            ulMissed += aulColour[i] == kClear;
        }
    EXPECT_GT(ulCovered, kSize * kSize / 2);
    EXPECT_EQ(ulMissed, 0u);
    m_pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    pDepth->Release();
    pColour->Release();
}

TEST_F(GL_Pixels, ARenderToTexturePassReadsBackTheRightWayUp)
{
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pTexture,
                                       nullptr),
              D3D_OK);
    IDirect3DSurface9* pLevel = nullptr;
    ASSERT_EQ(pTexture->GetSurfaceLevel(0, &pLevel), D3D_OK);
    IDirect3DSurface9* pBack = nullptr;
    m_pDevice->GetRenderTarget(0, &pBack);
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pLevel), D3D_OK);
    m_pDevice->SetDepthStencilSurface(nullptr);
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    Use(m_pPass, m_pColour);
    // The top quarter of the texture red.
    Draw(Quad(-1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0xFFFF0000));
    const std::vector<u32> aulTexture = Read(pLevel);
    EXPECT_EQ(At(aulTexture, 32, 0, 64), 0xFFFF0000u);
    EXPECT_EQ(At(aulTexture, 32, 15, 64), 0xFFFF0000u);
    EXPECT_EQ(At(aulTexture, 32, 16, 64), 0xFF0000FFu);
    EXPECT_EQ(At(aulTexture, 32, 63, 64), 0xFF0000FFu);

    // Sampled back onto the back buffer, its top is on top there too.
    m_pDevice->SetRenderTarget(0, pBack);
    m_pDevice->SetTexture(0, pTexture);
    Use(m_pPass, m_pTexture);
    Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFFFFFFFF));
    const std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 64, 4), 0x00FF0000u);
    EXPECT_EQ(At(aul, 64, kSize - 4), 0x000000FFu);
    m_pDevice->SetTexture(0, nullptr);
    pBack->Release();
    pLevel->Release();
    pTexture->Release();
}

TEST_F(GL_Pixels, AOnePixelQuadCoversExactlyOnePixel)
{
    // Direct3D 9 puts pixel centres on whole coordinates: the quad from
    // (9.5, 19.5) to (10.5, 20.5) is pixel (10, 20) and nothing else, through
    // a vertex shader and as pre-transformed vertices alike.
    struct Path {
        const char* m_pszName;
        bool m_bPretransformed;
    };
    for (const Path& p : {Path{"vertex shader", false}, Path{"pre-transformed", true}}) {
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        IDirect3DVertexDeclaration9* pDeclaration = nullptr;
        if (p.m_bPretransformed) {
            ASSERT_EQ(m_pDevice->CreateVertexDeclaration(kPretransformed, &pDeclaration), D3D_OK);
            m_pDevice->SetVertexDeclaration(pDeclaration);
        }
        Use(p.m_bPretransformed ? nullptr : m_pScreen, m_pColour);
        Draw(Quad(9.5f, 19.5f, 10.5f, 20.5f, 0.5f, 0xFFFFFFFF));
        const std::vector<u32> aul = Read();
        u32 ulLit = 0;
        for (u32 ul : aul)
            ulLit += ul != 0 ? 1 : 0;
        EXPECT_EQ(ulLit, 1u) << p.m_pszName;
        EXPECT_EQ(At(aul, 10, 20), 0x00FFFFFFu) << p.m_pszName;
        if (pDeclaration) {
            m_pDevice->SetVertexDeclaration(m_pDeclaration);
            pDeclaration->Release();
        }
    }
}

TEST_F(GL_Pixels, AUserClipPlaneCutsInClipSpace)
{
    const float afPlane[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // keeps x >= 0
    ASSERT_EQ(m_pDevice->SetClipPlane(0, afPlane), D3D_OK);
    m_pDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    Use(m_pPass, m_pColour);
    Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFFFFFF00));
    std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, kSize / 2 - 2, 10), kClear);
    EXPECT_EQ(At(aul, kSize / 2 + 1, 10), 0x00FFFF00u);

    m_pDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFFFFFF00));
    aul = Read();
    EXPECT_EQ(At(aul, 2, 10), 0x00FFFF00u);
}

TEST_F(GL_Pixels, APointSpriteGivesThePixelShaderItsCoordinateFromItsTopLeft)
{
    // The vertex stage writes no texture coordinate: the sprite gives it.
    IDirect3DVertexShader9* pSprite = VertexShader(R"(
struct VOut { float4 p : POSITION; float4 c : COLOR0; float s : PSIZE; };
VOut main(float4 p : POSITION, float4 c : COLOR0) { VOut o; o.p = p; o.c = c; o.s = 32.0; return o; })");
    IDirect3DPixelShader9* pCoordinate = PixelShader(R"(
float4 main(float4 c : COLOR0, float2 t : TEXCOORD0) : COLOR { return float4(t.x, t.y, c.b, 1.0); })");
    ASSERT_TRUE(pSprite && pCoordinate);
    Use(pSprite, pCoordinate);
    m_pDevice->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    const Vertex stPoint = {0.0f, 0.0f, 0.5f, 1.0f, 0xFF0000FF, 0.0f, 0.0f};
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &stPoint, sizeof stPoint), D3D_OK);
    const std::vector<u32> aul = Read();
    // A 32-pixel sprite round the centre: red grows to the right, green
    // downwards, blue is the vertex colour.
    const u32 c = kSize / 2;
    const u32 ulTopLeft = At(aul, c - 15, c - 15), ulTopRight = At(aul, c + 14, c - 15);
    const u32 ulBottomLeft = At(aul, c - 15, c + 14);
    EXPECT_EQ(ulTopLeft & 0xFF, 0xFFu) << std::hex << ulTopLeft;
    EXPECT_LT((ulTopLeft >> 16) & 0xFF, 0x20u) << std::hex << ulTopLeft;
    EXPECT_LT((ulTopLeft >> 8) & 0xFF, 0x20u) << std::hex << ulTopLeft;
    EXPECT_GT((ulTopRight >> 16) & 0xFF, 0xE0u) << std::hex << ulTopRight;
    EXPECT_LT((ulTopRight >> 8) & 0xFF, 0x20u) << std::hex << ulTopRight;
    EXPECT_LT((ulBottomLeft >> 16) & 0xFF, 0x20u) << std::hex << ulBottomLeft;
    EXPECT_GT((ulBottomLeft >> 8) & 0xFF, 0xE0u) << std::hex << ulBottomLeft;
    EXPECT_EQ(At(aul, c - 19, c), kClear);
    EXPECT_EQ(At(aul, c + 19, c), kClear);

    // Without point sprites the coordinate is what the vertex stage wrote
    // for it: nothing, which reads 0.
    m_pDevice->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &stPoint, sizeof stPoint), D3D_OK);
    EXPECT_EQ(At(Read(), c + 14, c + 14), 0x000000FFu);
    pSprite->Release();
    pCoordinate->Release();
}

TEST_F(GL_Pixels, TheScissorRectangleBoundsDrawsAndClearsWhileItsTestIsOn)
{
    RECT stRect = {};
    ASSERT_EQ(m_pDevice->GetScissorRect(&stRect), D3D_OK);
    EXPECT_EQ(stRect.right, LONG(kSize)) << "the whole back buffer to start with";
    EXPECT_EQ(stRect.bottom, LONG(kSize));
    // One pixel of border, as the shadow maps keep theirs.
    stRect = {1, 1, LONG(kSize) - 1, LONG(kSize) - 1};
    ASSERT_EQ(m_pDevice->SetScissorRect(&stRect), D3D_OK);
    m_pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    Use(m_pPass, m_pColour);
    Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFFFF0000));
    std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 0, 0), kClear);
    EXPECT_EQ(At(aul, kSize - 1, 40), kClear);
    EXPECT_EQ(At(aul, 40, kSize - 1), kClear);
    EXPECT_EQ(At(aul, 1, 1), 0x00FF0000u);
    EXPECT_EQ(At(aul, kSize - 2, kSize - 2), 0x00FF0000u);
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x0000FF00, 1.0f, 0), D3D_OK);
    aul = Read();
    EXPECT_EQ(At(aul, 0, 0), kClear);
    EXPECT_EQ(At(aul, 1, 1), 0x0000FF00u);

    // Off, the rectangle bounds nothing.
    m_pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFF0000FF));
    EXPECT_EQ(At(Read(), 0, 0), 0x000000FFu);

    // A new first target brings a rectangle over all of it.
    IDirect3DSurface9* pBack = nullptr;
    ASSERT_EQ(m_pDevice->GetRenderTarget(0, &pBack), D3D_OK);
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pBack), D3D_OK);
    pBack->Release();
    ASSERT_EQ(m_pDevice->GetScissorRect(&stRect), D3D_OK);
    EXPECT_EQ(stRect.left, 0);
    EXPECT_EQ(stRect.right, LONG(kSize));
}

// Rectangles a caller may set that reach past the target, down to the
// widest the device takes: a draw covers what lies inside both, never a box
// left from an earlier rectangle.
TEST_F(GL_Pixels, AScissorRectanglePastTheTargetBoundsOnlyWhatItCovers)
{
    m_pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    Use(m_pPass, m_pColour);
    const LONG k = LONG(kSize);
    const struct {
        RECT stRect;
        bool bCornerDrawn;  // pixel (0, 0)
        bool bMiddleDrawn;  // pixel (k / 2, k / 2)
    } astCases[] = {
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, true, true},
        {{-2000000000, 0, 2000000000, k}, true, true},
        {{k + 5, k + 5, k + 50, k + 50}, false, false},
    };
    for (const auto& c : astCases) {
        SCOPED_TRACE(testing::Message() << c.stRect.left << "," << c.stRect.top << "," << c.stRect.right << ","
                                        << c.stRect.bottom);
        m_pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
        m_pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        // A small rectangle first, so that a box GL kept from it shows.
        RECT stSmall = {k / 2 - 2, k / 2 - 2, k / 2 + 2, k / 2 + 2};
        ASSERT_EQ(m_pDevice->SetScissorRect(&stSmall), D3D_OK);
        Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFF00FF00));
        ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_pDevice->SetScissorRect(&c.stRect), D3D_OK);
        Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFFFF0000));
        const std::vector<u32> aul = Read();
        EXPECT_EQ(At(aul, 0, 0), c.bCornerDrawn ? 0x00FF0000u : kClear);
        EXPECT_EQ(At(aul, kSize / 2, kSize / 2), c.bMiddleDrawn ? 0x00FF0000u : kClear);
    }
    m_pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
}

TEST_F(GL_Pixels, AnOcclusionQueryCountsTheSamplesThatPass)
{
    IDirect3DQuery9* pQuery = nullptr;
    ASSERT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, &pQuery), D3D_OK);
    auto Count = [&](float z) {
        EXPECT_EQ(pQuery->Issue(D3DISSUE_BEGIN), D3D_OK);
        Draw(Quad(10.0f, 10.0f, 110.0f, 110.0f, z, 0xFFFFFFFF));
        EXPECT_EQ(pQuery->Issue(D3DISSUE_END), D3D_OK);
        DWORD ulSamples = 0xDEAD;
        HRESULT hr;
        while ((hr = pQuery->GetData(&ulSamples, sizeof ulSamples, D3DGETDATA_FLUSH)) == S_FALSE) {
        }
        EXPECT_EQ(hr, S_OK);
        return ulSamples;
    };
    Use(m_pScreen, m_pColour);
    EXPECT_EQ(Count(0.5f), 10000u);
    // A nearer quad hides it all.
    Draw(Quad(0.0f, 0.0f, 128.0f, 128.0f, 0.1f, 0xFF000000));
    EXPECT_EQ(Count(0.5f), 0u);
    pQuery->Release();
}

// A frame's occlusion queries asked about as the renderer asks: a poll
// without D3DGETDATA_FLUSH of a query the driver was not handed answers "not
// yet" and flushes nothing; the flushing polls of one frame's queries, asked
// again until all answer (no poll waits), make one flush in all; after a
// present none, and every count is right.
TEST_F(GL_Pixels, PollingAFramesQueriesFlushesOnceAtMost)
{
    constexpr u32 kQueries = 6;
    IDirect3DQuery9* apQueries[kQueries] = {};
    for (IDirect3DQuery9*& p : apQueries)
        ASSERT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, &p), D3D_OK);
    Use(m_pScreen, m_pColour);
    // Query i counts a quad of (i + 1) x 10 pixels.
    auto DrawCounted = [&] {
        for (u32 i = 0; i < kQueries; ++i) {
            ASSERT_EQ(apQueries[i]->Issue(D3DISSUE_BEGIN), D3D_OK);
            Draw(Quad(0.0f, 10.0f * i, 10.0f * (i + 1), 10.0f * i + 10.0f, 0.5f, 0xFFFFFFFF));
            ASSERT_EQ(apQueries[i]->Issue(D3DISSUE_END), D3D_OK);
        }
    };
    auto Flushes = [&] { return D3D9_fn_stGetCounters(m_pDevice); };
    auto PollAll = [&](DWORD ulFlags, u32* pulAnswered) {
        *pulAnswered = 0;
        for (u32 i = 0; i < kQueries; ++i) {
            DWORD ul = 0xDEAD;
            const HRESULT hr = apQueries[i]->GetData(&ul, sizeof ul, ulFlags);
            ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << i;
            if (hr == S_OK) {
                EXPECT_EQ(ul, (i + 1) * 100u) << i;
                ++*pulAnswered;
            }
        }
    };
    // Polled round after round until every query answered (bounded: a
    // driver that never answers fails the test instead of hanging it).
    auto PollUntilAnswered = [&] {
        u32 ulAnswered = 0;
        for (u32 ulRound = 0; ulRound < 100000 && ulAnswered < kQueries; ++ulRound) {
            PollAll(D3DGETDATA_FLUSH, &ulAnswered);
            if (ulAnswered < kQueries)
                std::this_thread::yield();
        }
        return ulAnswered;
    };

    DrawCounted();
    u32 ulAnswered = 0;
    const D3D9_st_DeviceCounters stBefore = Flushes();
    PollAll(0, &ulAnswered);
    EXPECT_EQ(ulAnswered, 0u) << "answered before the driver was handed the queries";
    EXPECT_EQ(Flushes().m_ulDriverFlushes, stBefore.m_ulDriverFlushes) << "polls without D3DGETDATA_FLUSH flushed";
    EXPECT_EQ(PollUntilAnswered(), kQueries);
    EXPECT_EQ(Flushes().m_ulPollFlushes, stBefore.m_ulPollFlushes + 1);
    EXPECT_EQ(Flushes().m_ulDriverFlushes, stBefore.m_ulDriverFlushes + 1);

    // The next frame asks about the queries of the one before: the present
    // handed them over.
    DrawCounted();
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    ASSERT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    const D3D9_st_DeviceCounters stPresented = Flushes();
    EXPECT_EQ(stPresented.m_ulPresentFlushes, stBefore.m_ulPresentFlushes + 1);
    EXPECT_EQ(PollUntilAnswered(), kQueries);
    EXPECT_EQ(Flushes().m_ulDriverFlushes, stPresented.m_ulDriverFlushes) << "polls after the present flushed";
    for (IDirect3DQuery9* p : apQueries)
        p->Release();
}

TEST_F(GL_Pixels, AnEventQueryAnswersOnceTheWorkIsDone)
{
    IDirect3DQuery9* pQuery = nullptr;
    ASSERT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &pQuery), D3D_OK);
    Use(m_pPass, m_pColour);
    Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFFFFFFFF));
    ASSERT_EQ(pQuery->Issue(D3DISSUE_END), D3D_OK);
    BOOL bDone = FALSE;
    HRESULT hr;
    while ((hr = pQuery->GetData(&bDone, sizeof bDone, D3DGETDATA_FLUSH)) == S_FALSE) {
    }
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(bDone, TRUE);
    pQuery->Release();
}

std::string g_sLog;
void KeepLog(u32, const char* psz)
{
    g_sLog += psz;
}

TEST_F(GL_Pixels, WhatGlCannotDrawIsWarnedAboutAndLeavesTheTarget)
{
    // Direct3D would draw these through its fixed-function stages, which the
    // back end does not have: each is counted as drawn, warned about once,
    // and leaves the pixels as they were.
    g_sLog.clear();
    PLT_fn_vSetLogHook(&KeepLog);
    const std::vector<Vertex> ast = Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFFFFFFFF);
    Use(m_pPass, nullptr);
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ast.data(), sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ast.data(), sizeof(Vertex)), D3D_OK);
    // Untransformed positions without a vertex shader.
    Use(nullptr, m_pColour);
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ast.data(), sizeof(Vertex)), D3D_OK);
    PLT_fn_vSetLogHook(nullptr);
    EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ulDraws, 3u);
    EXPECT_EQ(Read()[0], kClear);
    const std::size_t ulPixel = g_sLog.find("no fixed-function pixel stage");
    EXPECT_NE(ulPixel, std::string::npos) << g_sLog;
    EXPECT_EQ(g_sLog.find("no fixed-function pixel stage", ulPixel + 1), std::string::npos) << g_sLog;
    EXPECT_NE(g_sLog.find("no fixed-function vertex stage"), std::string::npos) << g_sLog;
}

TEST_F(GL_Pixels, ConstantsThatShareRegistersReadTheSameValues)
{
    // Direct3D names one register twice (and an array over it); each name
    // reads what was set there, in both stages.
    IDirect3DVertexShader9* pVertex = VertexShader(R"(
float4 vScale : register(c4);
float4 vAlso : register(c4);
float4 avBoth[2] : register(c3);
struct VOut { float4 p : POSITION; float4 c : COLOR0; };
VOut main(float4 p : POSITION)
{
    VOut o;
    o.p = float4(p.x * 2.0 / vScale.x - 1.0, 1.0 - p.y * 2.0 / vAlso.y, 0.5, 1.0);
    o.c = float4(avBoth[1].z, 0, 0, 1);
    return o;
})");
    IDirect3DPixelShader9* pPixel = PixelShader(R"(
float4 vA : register(c3);
float4 vB : register(c3);
float4 avC[2] : register(c2);
float4 main(float4 c : COLOR0) : COLOR { return float4(c.x, vB.y, avC[1].z, vA.w); })");
    ASSERT_TRUE(pVertex && pPixel);
    const float afScreen[4] = {static_cast<float>(kSize), static_cast<float>(kSize), 0.25f, 0.0f};
    m_pDevice->SetVertexShaderConstantF(4, afScreen, 1);
    const float afPixel[4] = {0.0f, 0.5f, 1.0f, 1.0f};
    m_pDevice->SetPixelShaderConstantF(3, afPixel, 1);
    Use(pVertex, pPixel);
    Draw(Quad(0.0f, 0.0f, 16.0f, 16.0f, 0.5f, 0xFFFFFFFF));
    const std::vector<u32> aul = Read();
    EXPECT_TRUE(Near(At(aul, 8, 8), 0x004080FFu)) << std::hex << At(aul, 8, 8);
    EXPECT_EQ(At(aul, 20, 20), kClear);
    Use(nullptr, nullptr);
    pVertex->Release();
    pPixel->Release();
}

TEST_F(GL_Pixels, RegisterBlocksThatFillTheRingExactlyGoRoundIt)
{
    // Sixteen registers a stage: each draw takes two blocks of 256 bytes, so
    // the blocks end exactly on the ring's quarters and on its end, and the
    // ring must go round (twice over) and still hand the last draw its values.
    IDirect3DVertexShader9* pVertex = VertexShader(R"(
float4 vOffset : register(c15);
float4 main(float4 p : POSITION) : POSITION { return p + vOffset; })");
    IDirect3DPixelShader9* pPixel = PixelShader(R"(
float4 vColour : register(c15);
float4 main() : COLOR { return vColour; })");
    ASSERT_TRUE(pVertex && pPixel);
    const Vertex astQuad[4] = {{-1.0f, 1.0f, 0.5f, 1.0f, 0, 0, 0},
                               {1.0f, 1.0f, 0.5f, 1.0f, 0, 0, 0},
                               {-1.0f, -1.0f, 0.5f, 1.0f, 0, 0, 0},
                               {1.0f, -1.0f, 0.5f, 1.0f, 0, 0, 0}};
    IDirect3DVertexBuffer9* pBuffer = nullptr;
    void* p = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(sizeof astQuad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &pBuffer, nullptr),
              D3D_OK);
    ASSERT_EQ(pBuffer->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, astQuad, sizeof astQuad);
    pBuffer->Unlock();
    m_pDevice->SetStreamSource(0, pBuffer, 0, sizeof(Vertex));
    Use(pVertex, pPixel);
    const u32 ulBlocksBefore = D3D9_fn_stGetCounters(m_pDevice).m_ulRegisterBlocks;
    const u32 ulDraws = 2 * (8u << 20) / 512 + 3;
    for (u32 i = 0; i < ulDraws; ++i) {
        // Blocks the same as the draw before are not written again: zeros
        // of alternating sign change every draw's bytes, not what it draws.
        const float fZero = i % 2 ? -0.0f : 0.0f;
        const float afOffset[4] = {fZero, 0.0f, 0.0f, 0.0f};
        const float fGreen = i + 1 == ulDraws ? 1.0f : 0.0f;
        const float afColour[4] = {fZero, fGreen, 0.0f, 1.0f};
        m_pDevice->SetVertexShaderConstantF(15, afOffset, 1);
        m_pDevice->SetPixelShaderConstantF(15, afColour, 1);
        ASSERT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK) << i;
    }
    EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ulRegisterBlocks - ulBlocksBefore, 2 * ulDraws);
    const std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 5, 5), 0x0000FF00u);
    EXPECT_EQ(At(aul, kSize - 5, kSize - 5), 0x0000FF00u);
    Use(nullptr, nullptr);
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    pBuffer->Release();
    pVertex->Release();
    pPixel->Release();
}

TEST_F(GL_Pixels, RegisterBlocksReachTheDriverOnlyWhenTheirBytesChange)
{
    // Two pixel shaders reading the same register: switching between them
    // with the same value there is no new block either.
    const char* const kFromRegister = R"(
float4 vColour : register(c0);
float4 main() : COLOR { return vColour; })";
    const char* const kFromRegisterHalf = R"(
float4 vColour : register(c0);
float4 main() : COLOR { return vColour * 0.5 + vColour * 0.5; })";
    IDirect3DPixelShader9* apPixel[2] = {PixelShader(kFromRegister), PixelShader(kFromRegisterHalf)};
    ASSERT_TRUE(apPixel[0] && apPixel[1]);
    struct Step {
        u32 m_ulShader;
        D3DCOLOR m_ulColour;
        bool m_bNewBlock;  // a pixel block reaches the driver
    };
    // The engine sets every constant again before each draw, changed or not.
    const Step astSteps[] = {
        {0, 0x00FF0000, true},  {0, 0x00FF0000, false}, {1, 0x00FF0000, false}, {1, 0x0000FF00, true},
        {0, 0x0000FF00, false}, {0, 0x00FF0000, true},  {1, 0x000000FF, true},  {1, 0x000000FF, false},
    };
    const float afScreen[4] = {static_cast<float>(kSize), static_cast<float>(kSize), 0.0f, 0.0f};
    for (u32 i = 0; i < std::size(astSteps); ++i) {
        const Step& st = astSteps[i];
        const u32 ulBefore = D3D9_fn_stGetCounters(m_pDevice).m_ulRegisterBlocks;
        Use(m_pScreen, apPixel[st.m_ulShader]);
        const float afColour[4] = {((st.m_ulColour >> 16) & 0xFF) / 255.0f, ((st.m_ulColour >> 8) & 0xFF) / 255.0f,
                                   (st.m_ulColour & 0xFF) / 255.0f, 1.0f};
        m_pDevice->SetVertexShaderConstantF(4, afScreen, 1);
        m_pDevice->SetPixelShaderConstantF(0, afColour, 1);
        Draw(Quad(8.0f * i, 0.0f, 8.0f * i + 8.0f, 8.0f, 0.5f, 0xFFFFFFFF));
        // The first draw writes the vertex block too; no later one changes it.
        const u32 ulBlocks = D3D9_fn_stGetCounters(m_pDevice).m_ulRegisterBlocks - ulBefore;
        EXPECT_EQ(ulBlocks, (st.m_bNewBlock ? 1u : 0u) + (i == 0 ? 1u : 0u)) << "draw " << i;
    }
    const std::vector<u32> aul = Read();
    for (u32 i = 0; i < std::size(astSteps); ++i)
        EXPECT_EQ(At(aul, 8 * i + 4, 4), astSteps[i].m_ulColour) << "draw " << i;
    Use(nullptr, nullptr);
    apPixel[0]->Release();
    apPixel[1]->Release();
}

// A device made for several threads draws from whichever calls it.
class GL_PixelsThreads : public GL_Pixels {
protected:
    DWORD Behavior() const override { return D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED; }
    // This thread presents and draws: it keeps the context from here on.
    void KeepTheContext()
    {
        ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
        ASSERT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        ASSERT_EQ(m_pDevice->Clear(1, &kCorner, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
    }
    static constexpr D3DRECT kCorner = {120, 120, 128, 128};
    // A lockable 8 x 8 render target drawn into, so that its pixels are GL's.
    IDirect3DSurface9* DrawnTarget()
    {
        IDirect3DSurface9 *pTarget = nullptr, *pBack = nullptr;
        EXPECT_EQ(m_pDevice->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &pTarget, nullptr),
                  D3D_OK);
        if (!pTarget)
            return nullptr;
        m_pDevice->GetRenderTarget(0, &pBack);
        m_pDevice->SetRenderTarget(0, pTarget);
        EXPECT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
        m_pDevice->SetRenderTarget(0, pBack);
        pBack->Release();
        return pTarget;
    }
};

TEST_F(GL_PixelsThreads, EachThreadDrawsInTurn)
{
    Use(m_pScreen, m_pColour);
    std::thread oOther([&] {
        EXPECT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF0000, 1.0f, 0), D3D_OK);
        Draw(Quad(0.0f, 0.0f, 8.0f, 8.0f, 0.5f, 0xFF0000FF));
    });
    oOther.join();
    Draw(Quad(8.0f, 0.0f, 16.0f, 8.0f, 0.5f, 0xFF00FF00));
    const std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 4, 4), 0x000000FFu);
    EXPECT_EQ(At(aul, 12, 4), 0x0000FF00u);
    EXPECT_EQ(At(aul, 40, 40), 0x00FF0000u);
}

// A multithreaded device's context is released after every call of a thread
// that did not present last; a release hands the driver nothing (each one would make the software
// rasteriser draw all queued so far), so draws from two threads flush only
// when the frame is presented, and every pixel still lands.
TEST_F(GL_PixelsThreads, CallsFromEitherThreadFlushNothingUntilThePresent)
{
    Use(m_pScreen, m_pColour);
    const D3D9_st_DeviceCounters stBefore = D3D9_fn_stGetCounters(m_pDevice);
    constexpr u32 kQuads = 16;
    std::thread oOther([&] {
        for (u32 i = 0; i < kQuads; i += 2)
            Draw(Quad(4.0f * i, 0.0f, 4.0f * i + 4.0f, 4.0f, 0.5f, 0xFFFF0000));
    });
    oOther.join();
    for (u32 i = 1; i < kQuads; i += 2)
        Draw(Quad(4.0f * i, 0.0f, 4.0f * i + 4.0f, 4.0f, 0.5f, 0xFF0000FF));
    const D3D9_st_DeviceCounters stDrawn = D3D9_fn_stGetCounters(m_pDevice);
    EXPECT_EQ(stDrawn.m_ulReleaseFlushes, stBefore.m_ulReleaseFlushes);
    EXPECT_EQ(stDrawn.m_ulDriverFlushes, stBefore.m_ulDriverFlushes);
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    ASSERT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ulDriverFlushes, stDrawn.m_ulDriverFlushes + 1);
    const std::vector<u32> aul = Read();
    for (u32 i = 0; i < kQuads; ++i)
        EXPECT_EQ(At(aul, 4 * i + 2, 2), i % 2 ? 0x000000FFu : 0x00FF0000u) << i;
    EXPECT_EQ(At(aul, 2, 40), kClear);
}

// The thread that presents keeps the context from its next draw to its next
// present: what another thread writes meanwhile is handed to it, answered at
// once (the lock's bytes are the device's own) and run before its next draw,
// in the order written, without the context changing threads.
TEST_F(GL_PixelsThreads, ThePresentingThreadKeepsTheContextAndRunsWhatOthersWrite)
{
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    ASSERT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    Use(m_pScreen, m_pColour);
    const std::vector<Vertex> astRed = Quad(0.0f, 0.0f, 8.0f, 8.0f, 0.5f, 0xFFFF0000);
    const UINT ulBytes = static_cast<UINT>(astRed.size() * sizeof(Vertex));
    IDirect3DVertexBuffer9 *pQuad = nullptr, *pGone = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(ulBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &pQuad, nullptr), D3D_OK);
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(ulBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &pGone, nullptr), D3D_OK);
    for (IDirect3DVertexBuffer9* p : {pGone, pQuad}) {
        void* pv = nullptr;
        ASSERT_EQ(p->Lock(0, 0, &pv, 0), D3D_OK);
        std::memcpy(pv, astRed.data(), ulBytes);
        ASSERT_EQ(p->Unlock(), D3D_OK);
        // Drawn once, so that GL keeps a copy the later writes must reach.
        m_pDevice->SetStreamSource(0, p, 0, sizeof(Vertex));
        ASSERT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    }
    const u32 ulMadeCurrent = D3D9_fn_stGetCounters(m_pDevice).m_ulMakeCurrents;

    std::thread oWriter([&] {
        void* pv = nullptr;
        ASSERT_EQ(pQuad->Lock(0, 0, &pv, 0), D3D_OK);
        EXPECT_EQ(std::memcmp(pv, astRed.data(), ulBytes), 0);
        // Two writes: the later one is what the next draw reads.
        for (const D3DCOLOR ulColour : {0xFF00FF00u, 0xFF0000FFu}) {
            const std::vector<Vertex> ast = Quad(16.0f, 0.0f, 24.0f, 8.0f, 0.5f, ulColour);
            std::memcpy(pv, ast.data(), ulBytes);
            ASSERT_EQ(pQuad->Unlock(), D3D_OK);
            ASSERT_EQ(pQuad->Lock(0, 0, &pv, 0), D3D_OK);
        }
        ASSERT_EQ(pQuad->Unlock(), D3D_OK);
        pGone->Release();  // its GL buffer goes on the presenting thread
    });
    oWriter.join();
    ASSERT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    const std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 4, 4), 0x00FF0000u);
    EXPECT_EQ(At(aul, 20, 4), 0x000000FFu);
    EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ulMakeCurrents, ulMadeCurrent);
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    pQuad->Release();
}

// A surface written twice from another thread while the presenting thread
// keeps the context: its next draw shows the second write's bytes.
TEST_F(GL_PixelsThreads, WritesHandedOverRunInTheOrderWritten)
{
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr), D3D_OK);
    auto Fill = [&](u32 ul) {
        D3DLOCKED_RECT st = {};
        ASSERT_EQ(pTexture->LockRect(0, &st, nullptr, 0), D3D_OK);
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x)
                reinterpret_cast<u32*>(static_cast<u8*>(st.pBits) + y * st.Pitch)[x] = ul;
        ASSERT_EQ(pTexture->UnlockRect(0), D3D_OK);
    };
    Fill(0xFFFF0000);
    m_pDevice->SetTexture(0, pTexture);
    Use(m_pPass, m_pTexture);
    KeepTheContext();
    // Drawn, so that GL keeps a copy the writes must reach.
    Draw(Quad(-1.0f, 1.0f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF));
    std::thread oWriter([&] {
        Fill(0xFF00FF00);
        Fill(0xFF0000FF);
    });
    oWriter.join();
    Draw(Quad(-0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 0xFFFFFFFF));
    const std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 16, 16), 0x00FF0000u);  // drawn before the writes
    EXPECT_EQ(At(aul, 48, 16), 0x000000FFu);
    m_pDevice->SetTexture(0, nullptr);
    pTexture->Release();
}

// A second device used, made or ended on the thread that keeps the first's
// context: each device draws into its own.
TEST_F(GL_PixelsThreads, AnotherDeviceOnTheKeepingThreadDrawsIntoItsOwn)
{
    struct Case {
        const char* m_pszName;
        DWORD m_ulBehavior;
        bool m_bDraws;
    };
    const Case astCases[] = {
        {"one thread's device draws", D3DCREATE_HARDWARE_VERTEXPROCESSING, true},
        {"a multithreaded device draws", D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, true},
        {"a device made and ended", D3DCREATE_HARDWARE_VERTEXPROCESSING, false},
    };
    for (const Case& stCase : astCases) {
        SCOPED_TRACE(stCase.m_pszName);
        KeepTheContext();
        ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF0000, 1.0f, 0), D3D_OK);
        D3DPRESENT_PARAMETERS st = {};
        st.BackBufferWidth = st.BackBufferHeight = 32;
        st.BackBufferFormat = D3DFMT_X8R8G8B8;
        st.BackBufferCount = 1;
        st.SwapEffect = D3DSWAPEFFECT_DISCARD;
        st.hDeviceWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2000));
        st.Windowed = TRUE;
        st.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        IDirect3DDevice9* pOther = nullptr;
        ASSERT_EQ(m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, st.hDeviceWindow, stCase.m_ulBehavior, &st, &pOther), D3D_OK);
        if (stCase.m_bDraws) {
            ASSERT_EQ(pOther->Clear(0, nullptr, D3DCLEAR_TARGET, 0x000000FF, 1.0f, 0), D3D_OK);
        }
        ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x0000FF00, 1.0f, 0), D3D_OK);
        if (stCase.m_bDraws) {
            IDirect3DSurface9 *pOtherBack = nullptr, *pCopy = nullptr;
            ASSERT_EQ(pOther->GetRenderTarget(0, &pOtherBack), D3D_OK);
            ASSERT_EQ(pOther->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy, nullptr),
                      D3D_OK);
            ASSERT_EQ(pOther->GetRenderTargetData(pOtherBack, pCopy), D3D_OK);
            D3DLOCKED_RECT stLocked = {};
            ASSERT_EQ(pCopy->LockRect(&stLocked, nullptr, D3DLOCK_READONLY), D3D_OK);
            EXPECT_EQ(static_cast<const u32*>(stLocked.pBits)[0] & 0x00FFFFFFu, 0x000000FFu);
            pCopy->UnlockRect();
            pCopy->Release();
            pOtherBack->Release();
        }
        pOther->Release();
        const std::vector<u32> aul = Read();
        EXPECT_EQ(At(aul, 5, 5), 0x0000FF00u);
    }
}

// A call that must wait for the thread keeping the context checks again
// after its wait: what that thread changes meanwhile is what the call sees.
TEST_F(GL_PixelsThreads, AWaitingCallChecksWhatTheKeepingThreadLeft)
{
    const std::vector<Vertex> ast = Quad(0.0f, 0.0f, 8.0f, 8.0f, 0.5f, 0xFF00FF00);
    IDirect3DVertexBuffer9* pVertices = nullptr;
    IDirect3DIndexBuffer9* pIndices = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(UINT(ast.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &pVertices,
                                            nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIndices, nullptr), D3D_OK);
    void* pv = nullptr;
    ASSERT_EQ(pVertices->Lock(0, 0, &pv, 0), D3D_OK);
    std::memcpy(pv, ast.data(), ast.size() * sizeof(Vertex));
    pVertices->Unlock();
    ASSERT_EQ(pIndices->Lock(0, 0, &pv, 0), D3D_OK);
    const u16 auw[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(pv, auw, sizeof auw);
    pIndices->Unlock();
    Use(m_pScreen, m_pColour);
    KeepTheContext();
    m_pDevice->SetStreamSource(0, pVertices, 0, sizeof(Vertex));
    m_pDevice->SetIndices(pIndices);
    HRESULT hr = D3D_OK;
    std::thread oDrawer([&] { hr = m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the drawer is likely waiting by now
    m_pDevice->SetIndices(nullptr);
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    oDrawer.join();
    EXPECT_EQ(hr, D3DERR_INVALIDCALL);
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    pIndices->Release();
    pVertices->Release();
}

// Two threads lock one render target while another keeps the context and
// goes on calling the device: it lets them in, and only one lock holds.
TEST_F(GL_PixelsThreads, TwoWaitingLocksOfOneTargetOneHolds)
{
    IDirect3DSurface9* pTarget = DrawnTarget();
    ASSERT_NE(pTarget, nullptr);
    Use(m_pScreen, m_pColour);
    KeepTheContext();
    std::atomic<int> lHeld{0}, lDone{0};
    auto Lock = [&] {
        D3DLOCKED_RECT st = {};
        if (SUCCEEDED(pTarget->LockRect(&st, nullptr, 0)))
            ++lHeld;
        ++lDone;
    };
    std::thread a(Lock), b(Lock);
    // Calls that draw nothing, until both are answered (or long enough for
    // both to wait where the keeping thread lets go only after a draw).
    for (u32 i = 0; lDone < 2 && i < 300; ++i) {
        m_pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    a.join();
    b.join();
    EXPECT_EQ(lHeld.load(), 1);
    for (int i = 0; i < lHeld; ++i)
        EXPECT_EQ(pTarget->UnlockRect(), D3D_OK);
    pTarget->Release();
}

// Calls that need the context, made while the thread keeping it calls
// nothing: each gives up after a short wait with Direct3D's answer for a
// call that cannot be done now; calls that need no context answer at once.
// Calls that Direct3D answers without a wait ("still drawing", "not yet")
// do not wait even while the keeping thread calls on (a wait would get
// them the turn).
TEST_F(GL_PixelsThreads, ACallWaitingOnAnIdleKeepingThreadFailsRatherThanHangs)
{
    IDirect3DSurface9* pTarget = DrawnTarget();
    ASSERT_NE(pTarget, nullptr);
    IDirect3DSurface9* pCopy = nullptr;
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy, nullptr),
              D3D_OK);
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr), D3D_OK);
    IDirect3DQuery9* pEvent = nullptr;
    ASSERT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &pEvent), D3D_OK);
    const std::vector<DWORD> aulPixel = Compile(kColourPixel, "ps_3_0");
    const std::vector<Vertex> astQuad = Quad(0.0f, 0.0f, 4.0f, 4.0f, 0.5f, 0xFFFF0000);
    IDirect3DPixelShader9* pShader = nullptr;
    struct Case {
        const char* m_pszName;
        std::function<HRESULT()> m_pfn;
        HRESULT m_hr;
        bool m_bKeeperCalls = false;
    };
    std::atomic<bool> bGaveUp{false};
    const Case astCases[] = {
        {"render target lock",
         [&] {
             D3DLOCKED_RECT st = {};
             const HRESULT hr = pTarget->LockRect(&st, nullptr, D3DLOCK_READONLY);
             if (SUCCEEDED(hr))
                 pTarget->UnlockRect();
             return hr;
         },
         D3DERR_WASSTILLDRAWING},
        {"render target read", [&] { return m_pDevice->GetRenderTargetData(pTarget, pCopy); }, D3DERR_INVALIDCALL},
        {"pixel shader made", [&] { return m_pDevice->CreatePixelShader(aulPixel.data(), &pShader); },
         D3DERR_INVALIDCALL},
        {"event issued", [&] { return pEvent->Issue(D3DISSUE_END); }, D3DERR_INVALIDCALL},
        {"event polled with a flush",
         [&] {
             DWORD ul = 0;
             return pEvent->GetData(&ul, sizeof ul, D3DGETDATA_FLUSH);
         },
         S_FALSE},
        {"user-memory draw",
         [&] { return m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, astQuad.data(), sizeof(Vertex)); },
         D3DERR_INVALIDCALL},
        {"clear", [&] { return m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }, D3DERR_INVALIDCALL},
        {"texture written (handed over)",
         [&] {
             D3DLOCKED_RECT st = {};
             const HRESULT hr = pTexture->LockRect(0, &st, nullptr, 0);
             return SUCCEEDED(hr) ? pTexture->UnlockRect(0) : hr;
         },
         D3D_OK},
        {"render target lock that does not wait",
         [&] {
             D3DLOCKED_RECT st = {};
             const HRESULT hr = pTarget->LockRect(&st, nullptr, D3DLOCK_READONLY | D3DLOCK_DONOTWAIT);
             if (SUCCEEDED(hr))
                 pTarget->UnlockRect();
             return hr;
         },
         D3DERR_WASSTILLDRAWING, true},
        {"render target lock that does not wait, made again until it goes",
         [&] {
             D3DLOCKED_RECT st = {};
             HRESULT hr = D3DERR_WASSTILLDRAWING;
             while (hr == D3DERR_WASSTILLDRAWING && !bGaveUp)
                 hr = pTarget->LockRect(&st, nullptr, D3DLOCK_READONLY | D3DLOCK_DONOTWAIT);
             if (SUCCEEDED(hr))
                 pTarget->UnlockRect();
             return hr;
         },
         D3D_OK, true},
        {"flushed event polled without a flush",
         [&] {
             DWORD ul = 0;
             return pEvent->GetData(&ul, sizeof ul, 0);
         },
         S_FALSE, true},
    };
    Use(m_pScreen, m_pColour);
    D3DADAPTER_IDENTIFIER9 stIdentifier = {};
    for (const Case& stCase : astCases) {
        SCOPED_TRACE(stCase.m_pszName);
        KeepTheContext();
        ASSERT_EQ(pEvent->Issue(D3DISSUE_END), D3D_OK);
        // The event is done: a poll that got its turn would answer S_OK.
        DWORD ulDone = FALSE;
        for (u32 i = 0; stCase.m_bKeeperCalls && i < 100000 && ulDone == FALSE; ++i)
            pEvent->GetData(&ulDone, sizeof ulDone, D3DGETDATA_FLUSH);
        std::promise<HRESULT> oAnswer;
        std::future<HRESULT> oFuture = oAnswer.get_future();
        std::thread oCaller([&] { oAnswer.set_value(stCase.m_pfn()); });
        // Not a measure of time: only what ends a run where the call waits
        // for as long as this thread calls nothing.
        const auto tGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (stCase.m_bKeeperCalls && oFuture.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < tGiveUp)
            m_pD3D->GetAdapterIdentifier(0, 0, &stIdentifier);
        const bool bAnswered = oFuture.wait_until(tGiveUp) == std::future_status::ready;
        bGaveUp = !bAnswered;
        if (!bAnswered)
            m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        oCaller.join();
        EXPECT_TRUE(bAnswered);
        EXPECT_EQ(oFuture.get(), stCase.m_hr);
    }
    EXPECT_EQ(pShader, nullptr);
    pEvent->Release();
    pTexture->Release();
    pCopy->Release();
    pTarget->Release();
}

// Calls from a thread that does not keep the context, wrong whatever the
// turn: each is refused as a wrong call at once, as without a keeper,
// neither waiting for the keeper nor asking it to let go.
TEST_F(GL_PixelsThreads, CallsWrongWhateverTheTurnAreRefusedAtOnce)
{
    IDirect3DSurface9* pTarget = DrawnTarget();
    ASSERT_NE(pTarget, nullptr);
    IDirect3DSurface9* pUnlockable = nullptr;
    ASSERT_EQ(
        m_pDevice->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &pUnlockable, nullptr),
        D3D_OK);
    IDirect3DQuery9* pEvent = nullptr;
    ASSERT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &pEvent), D3D_OK);
    D3DLOCKED_RECT stHeld = {};
    ASSERT_EQ(pTarget->LockRect(&stHeld, nullptr, D3DLOCK_READONLY), D3D_OK);
    Use(m_pScreen, m_pColour);
    KeepTheContext();  // and stays inside its scene
    const u32 ulMadeCurrent = D3D9_fn_stGetCounters(m_pDevice).m_ulMakeCurrents;
    const auto Lock = [](IDirect3DSurface9* p, bool bOut, DWORD ulFlags) {
        return [=] {
            D3DLOCKED_RECT st = {};
            return p->LockRect(bOut ? &st : nullptr, nullptr, ulFlags);
        };
    };
    IDirect3DPixelShader9* pShader = nullptr;
    struct Case {
        const char* m_pszName;
        std::function<HRESULT()> m_pfn;
    };
    const Case astCases[] = {
        {"lock of a locked target", Lock(pTarget, true, D3DLOCK_READONLY)},
        {"lock of a locked target, not waiting", Lock(pTarget, true, D3DLOCK_READONLY | D3DLOCK_DONOTWAIT)},
        {"lock with nowhere to answer", Lock(pTarget, false, 0)},
        {"lock with nowhere to answer, not waiting", Lock(pTarget, false, D3DLOCK_DONOTWAIT)},
        {"lock of a target made not lockable", Lock(pUnlockable, true, 0)},
        {"lock of a target made not lockable, not waiting", Lock(pUnlockable, true, D3DLOCK_DONOTWAIT)},
        {"clear of nothing", [&] { return m_pDevice->Clear(0, nullptr, 0, 0, 1.0f, 0); }},
        {"present inside the scene", [&] { return m_pDevice->Present(nullptr, nullptr, nullptr, nullptr); }},
        {"read into nothing", [&] { return m_pDevice->GetRenderTargetData(pUnlockable, nullptr); }},
        {"user-memory draw of nothing",
         [&] { return m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nullptr, sizeof(Vertex)); }},
        {"shader of no code", [&] { return m_pDevice->CreatePixelShader(nullptr, &pShader); }},
        {"query issued neither begun nor ended", [&] { return pEvent->Issue(0); }},
    };
    g_sLog.clear();
    PLT_fn_vSetLogHook(&KeepLog);
    for (const Case& stCase : astCases) {
        SCOPED_TRACE(stCase.m_pszName);
        HRESULT hr = E_FAIL;
        std::thread([&] { hr = stCase.m_pfn(); }).join();
        EXPECT_EQ(hr, D3DERR_INVALIDCALL);
    }
    // The keeper draws on with the context it kept.
    ASSERT_EQ(m_pDevice->Clear(1, &kCorner, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
    PLT_fn_vSetLogHook(nullptr);
    EXPECT_EQ(g_sLog, "");
    EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ulMakeCurrents, ulMadeCurrent);
    EXPECT_EQ(pShader, nullptr);
    pTarget->UnlockRect();
    pEvent->Release();
    pUnlockable->Release();
    pTarget->Release();
}

// A thread holds a lock of the game's own while it reads a render target;
// the thread keeping the context takes that lock before its next call. The
// read gives up, so that neither waits for the other for ever.
TEST_F(GL_PixelsThreads, AGameLockHeldAcrossAWaitingCallIsNoDeadlock)
{
    IDirect3DSurface9* pTarget = DrawnTarget();
    ASSERT_NE(pTarget, nullptr);
    Use(m_pScreen, m_pColour);
    KeepTheContext();
    std::timed_mutex oGame;
    std::atomic<bool> bHeld{false};
    HRESULT hr = D3D_OK;
    std::thread oReader([&] {
        const std::lock_guard<std::timed_mutex> g(oGame);
        bHeld = true;
        D3DLOCKED_RECT st = {};
        hr = pTarget->LockRect(&st, nullptr, D3DLOCK_READONLY);
        if (SUCCEEDED(hr))
            pTarget->UnlockRect();
    });
    while (!bHeld)
        std::this_thread::yield();
    // As above, the limit only ends a run that would never end.
    const bool bGot = oGame.try_lock_for(std::chrono::seconds(20));
    if (bGot)
        oGame.unlock();
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    oReader.join();
    EXPECT_TRUE(bGot);
    EXPECT_EQ(hr, D3DERR_WASSTILLDRAWING);
    pTarget->Release();
}

// The device ends on another thread while this one keeps its context and
// goes on calling Direct3D: this thread ends the context at its next call,
// with what was handed over, rather than leave it behind.
TEST_F(GL_PixelsThreads, ADeviceEndedElsewhereTakesItsContextFromTheKeepingThread)
{
    const std::vector<Vertex> astQuad = Quad(0.0f, 0.0f, 8.0f, 8.0f, 0.5f, 0xFFFF0000);
    const UINT ulBytes = static_cast<UINT>(astQuad.size() * sizeof(Vertex));
    IDirect3DVertexBuffer9* pBuffer = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(ulBytes, 0, 0, D3DPOOL_MANAGED, &pBuffer, nullptr), D3D_OK);
    void* pvFirst = nullptr;
    ASSERT_EQ(pBuffer->Lock(0, 0, &pvFirst, 0), D3D_OK);
    std::memcpy(pvFirst, astQuad.data(), ulBytes);
    ASSERT_EQ(pBuffer->Unlock(), D3D_OK);
    m_pDevice->SetStreamSource(0, pBuffer, 0, sizeof(Vertex));
    Use(m_pScreen, m_pColour);
    ASSERT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);  // GL keeps a copy
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    KeepTheContext();
    Use(nullptr, nullptr);
    m_pDevice->SetVertexDeclaration(nullptr);
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    g_sLog.clear();
    PLT_fn_vSetLogHook(&KeepLog);
    std::atomic<bool> bEnded{false};
    std::thread oEnder([&] {
        void* pv = nullptr;
        EXPECT_EQ(pBuffer->Lock(0, 0, &pv, 0), D3D_OK);
        EXPECT_EQ(pBuffer->Unlock(), D3D_OK);  // handed over
        pBuffer->Release();
        for (IUnknown** pp : {reinterpret_cast<IUnknown**>(&m_pPass), reinterpret_cast<IUnknown**>(&m_pScreen),
                              reinterpret_cast<IUnknown**>(&m_pColour), reinterpret_cast<IUnknown**>(&m_pTexture),
                              reinterpret_cast<IUnknown**>(&m_pDeclaration), reinterpret_cast<IUnknown**>(&m_pDevice)}) {
            (*pp)->Release();
            *pp = nullptr;
        }
        bEnded = true;
    });
    D3DADAPTER_IDENTIFIER9 stIdentifier = {};
    while (!bEnded) {
        m_pD3D->GetAdapterIdentifier(0, 0, &stIdentifier);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    oEnder.join();
    PLT_fn_vSetLogHook(nullptr);
    EXPECT_EQ(g_sLog.find("keeps its context"), std::string::npos) << g_sLog;
}

// The device ends on another thread while the thread keeping its context
// makes no call: the ending call neither waits for it nor gives up, and the
// keeper ends the context at its next call into Direct3D (on another device)
// or at its thread's end, also when every other device went meanwhile (the
// ended device's own window, whose surface the keeper holds current, stays
// until then, and SDL's GL library with it). Where the second device stays,
// the check that the context is gone asks a display that is still up.
enum class Keeper { CallsAgain, Ends, EndsAfterTheOtherDeviceWent };

class GL_PixelsLeftContext : public GL_PixelsThreads, public ::testing::WithParamInterface<Keeper> {};

TEST_P(GL_PixelsLeftContext, EndsAtTheKeepersNextCallOrEnd)
{
    const Keeper eKeeper = GetParam();
    D3DPRESENT_PARAMETERS stOther = D3D9_fn_stGetPresentParameters(m_pDevice);
    IDirect3DDevice9* pOther = nullptr;
    ASSERT_EQ(m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, stOther.hDeviceWindow, Behavior(), &stOther, &pOther), D3D_OK);
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    std::promise<std::pair<EGLDisplay, EGLContext>> oKept;
    std::promise<void> oEnded;
    std::promise<HRESULT> oCalledAgain;
    std::thread oKeeper([&] {
        EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
        oKept.set_value({eglGetCurrentDisplay(), eglGetCurrentContext()});
        oEnded.get_future().wait();
        if (eKeeper == Keeper::CallsAgain)
            oCalledAgain.set_value(pOther->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0));
    });
    const auto [pDisplay, pContext] = oKept.get_future().get();
    EGLint lConfig = 0;
    EXPECT_NE(pContext, EGL_NO_CONTEXT);
    EXPECT_TRUE(eglQueryContext(pDisplay, pContext, EGL_CONFIG_ID, &lConfig));
    g_sLog.clear();
    PLT_fn_vSetLogHook(&KeepLog);
    for (IUnknown** pp : {reinterpret_cast<IUnknown**>(&m_pPass), reinterpret_cast<IUnknown**>(&m_pScreen),
                          reinterpret_cast<IUnknown**>(&m_pColour), reinterpret_cast<IUnknown**>(&m_pTexture),
                          reinterpret_cast<IUnknown**>(&m_pDeclaration), reinterpret_cast<IUnknown**>(&m_pDevice)}) {
        (*pp)->Release();
        *pp = nullptr;
    }
    PLT_fn_vSetLogHook(nullptr);
    // Neither the give-up of a wait for the keeper nor a context left behind.
    EXPECT_EQ(g_sLog, "");
    if (eKeeper == Keeper::EndsAfterTheOtherDeviceWent) {
        pOther->Release();
        pOther = nullptr;
    }
    oEnded.set_value();
    if (eKeeper == Keeper::CallsAgain) {
        EXPECT_EQ(oCalledAgain.get_future().get(), D3D_OK);
        EXPECT_FALSE(eglQueryContext(pDisplay, pContext, EGL_CONFIG_ID, &lConfig));
    }
    oKeeper.join();
    if (pOther) {
        EXPECT_FALSE(eglQueryContext(pDisplay, pContext, EGL_CONFIG_ID, &lConfig));
        EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
        pOther->Release();
    }
}

std::string KeeperName(const ::testing::TestParamInfo<Keeper>& st)
{
    static const char* const kNames[] = {"CallsAgain", "Ends", "EndsAfterTheOtherDeviceWent"};
    return kNames[static_cast<int>(st.param)];
}

INSTANTIATE_TEST_SUITE_P(Keeper, GL_PixelsLeftContext,
                         ::testing::Values(Keeper::CallsAgain, Keeper::Ends, Keeper::EndsAfterTheOtherDeviceWent),
                         KeeperName);

// A device made without D3DCREATE_MULTITHREADED keeps its context current on
// the thread that calls it; ended on another thread (which has a context of
// its own current), nothing of it may be deleted in that thread's context:
// a calling thread that ended let go of it then, and one still running is
// left its end, said in the log.
TEST_F(GL_Pixels, ADeviceEndedOffItsThreadDeletesNothingInTheEndersContext)
{
    for (const bool bCallerEnded : {true, false}) {
        SCOPED_TRACE(bCallerEnded ? "its thread ended" : "its thread runs");
        std::promise<std::pair<IDirect3DDevice9*, EGLContext>> oMade;
        std::promise<void> oEnd;
        std::thread oCaller([&] {
            D3DPRESENT_PARAMETERS st = D3D9_fn_stGetPresentParameters(m_pDevice);
            IDirect3DDevice9* pOther = nullptr;
            EXPECT_EQ(m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, st.hDeviceWindow, Behavior(), &st, &pOther), D3D_OK);
            if (pOther) {
                EXPECT_EQ(pOther->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0), D3D_OK);
            }
            oMade.set_value({pOther, eglGetCurrentContext()});
            if (!bCallerEnded)
                oEnd.get_future().wait();
        });
        const auto [pOther, pContext] = oMade.get_future().get();
        if (!pOther || bCallerEnded) {
            oEnd.set_value();
            oCaller.join();
        }
        ASSERT_NE(pOther, nullptr);
        g_sLog.clear();
        PLT_fn_vSetLogHook(&KeepLog);
        pOther->Release();
        PLT_fn_vSetLogHook(nullptr);
        EXPECT_EQ(g_sLog.find("ends on a thread other than the one that called it last") == std::string::npos,
                  bCallerEnded)
            << g_sLog;
        // This thread's device still has its own objects.
        Use(m_pScreen, m_pColour);
        Draw(Quad(0.0f, 0.0f, 8.0f, 8.0f, 0.5f, 0xFF00FF00));
        EXPECT_EQ(At(Read(), 4, 4), 0x0000FF00u);
        if (oCaller.joinable()) {
            oEnd.set_value();
            oCaller.join();
        }
        EGLint lConfig = 0;
        EXPECT_FALSE(eglQueryContext(eglGetCurrentDisplay(), pContext, EGL_CONFIG_ID, &lConfig));
    }
}

// A device made without D3DCREATE_MULTITHREADED whose thread still has its
// context current, called in turn from a second thread (with a device of its
// own, or none): the context cannot be made current there, so each call
// fails as a whole, names itself once, and changes neither device.
TEST_F(GL_Pixels, ACallFromAnotherThreadWhileItsThreadKeepsTheContextFailsAndReachesNoOtherDevice)
{
    ASSERT_EQ(At(Read(), 40, 40), kClear);  // current on this thread
    Use(m_pScreen, m_pColour);
    IDirect3DSurface9 *pBack = nullptr, *pCopy = nullptr, *pTarget = nullptr;
    m_pDevice->GetRenderTarget(0, &pBack);
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy, nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &pTarget, nullptr),
              D3D_OK);
    IDirect3DQuery9* pEvent = nullptr;
    ASSERT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &pEvent), D3D_OK);
    const std::vector<DWORD> aulPixel = Compile(kColourPixel, "ps_3_0");
    const std::vector<Vertex> astGreen = Quad(0.0f, 0.0f, 64.0f, 64.0f, 0.5f, 0xFF00FF00);
    IDirect3DPixelShader9* pShader = nullptr;
    struct Case {
        const char* m_pszCall;
        std::function<HRESULT()> m_pfn;
        HRESULT m_hr;
    };
    const Case astCases[] = {
        {"Clear", [&] { return m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x0000FF00, 1.0f, 0); },
         D3DERR_INVALIDCALL},
        {"DrawPrimitiveUP",
         [&] { return m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, astGreen.data(), sizeof(Vertex)); },
         D3DERR_INVALIDCALL},
        {"GetRenderTargetData", [&] { return m_pDevice->GetRenderTargetData(pBack, pCopy); }, D3DERR_INVALIDCALL},
        {"LockRect",
         [&] {
             D3DLOCKED_RECT st = {};
             const HRESULT hr = pTarget->LockRect(&st, nullptr, D3DLOCK_READONLY);
             if (SUCCEEDED(hr))
                 pTarget->UnlockRect();
             return hr;
         },
         D3DERR_INVALIDCALL},
        {"CreatePixelShader", [&] { return m_pDevice->CreatePixelShader(aulPixel.data(), &pShader); },
         D3DERR_INVALIDCALL},
        {"Issue", [&] { return pEvent->Issue(D3DISSUE_END); }, D3DERR_INVALIDCALL},
    };
    g_sLog.clear();
    PLT_fn_vSetLogHook(&KeepLog);
    for (const bool bOwnDevice : {false, true}) {
        SCOPED_TRACE(bOwnDevice ? "the other thread has a device of its own" : "the other thread has no device");
        u32 ulOwnPixel = 0;
        std::thread oOther([&] {
            IDirect3DDevice9* pOwn = nullptr;
            if (bOwnDevice) {
                D3DPRESENT_PARAMETERS st = D3D9_fn_stGetPresentParameters(m_pDevice);
                ASSERT_EQ(m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, st.hDeviceWindow, Behavior(), &st, &pOwn), D3D_OK);
                ASSERT_EQ(pOwn->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF0000, 1.0f, 0), D3D_OK);
            }
            for (const Case& stCase : astCases) {
                SCOPED_TRACE(stCase.m_pszCall);
                EXPECT_EQ(stCase.m_pfn(), stCase.m_hr);
            }
            if (pOwn) {
                IDirect3DSurface9 *pOwnBack = nullptr, *pOwnCopy = nullptr;
                pOwn->GetRenderTarget(0, &pOwnBack);
                EXPECT_EQ(pOwn->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                            &pOwnCopy, nullptr),
                          D3D_OK);
                EXPECT_EQ(pOwn->GetRenderTargetData(pOwnBack, pOwnCopy), D3D_OK);
                D3DLOCKED_RECT st = {};
                if (pOwnCopy->LockRect(&st, nullptr, D3DLOCK_READONLY) == D3D_OK) {
                    ulOwnPixel = static_cast<const u32*>(st.pBits)[40 * st.Pitch / 4 + 40] & 0x00FFFFFFu;
                    pOwnCopy->UnlockRect();
                }
                pOwnCopy->Release();
                pOwnBack->Release();
                pOwn->Release();
            }
        });
        oOther.join();
        EXPECT_EQ(At(Read(), 40, 40), kClear);
        if (bOwnDevice) {
            EXPECT_EQ(ulOwnPixel, 0x00FF0000u);
        }
    }
    PLT_fn_vSetLogHook(nullptr);
    for (const Case& stCase : astCases)
        EXPECT_NE(g_sLog.find(std::string("fails ") + stCase.m_pszCall + ":"), std::string::npos) << g_sLog;
    EXPECT_EQ(pShader, nullptr);
    // Its own thread is served as before.
    Draw(astGreen);
    EXPECT_EQ(At(Read(), 40, 40), 0x0000FF00u);
    pEvent->Release();
    pTarget->Release();
    pCopy->Release();
    pBack->Release();
}

// A keeper that ends only once the process's static objects went (here
// joined by an exit handler set before any of them was made) still ends the
// context it was left, rather than reach into what went.
std::promise<void>* g_pEndKeeper = nullptr;
std::thread* g_pKeeper = nullptr;
void EndKeeperAtExit()
{
    if (g_pKeeper) {
        g_pEndKeeper->set_value();
        g_pKeeper->join();
    }
}
const bool kEndKeeperAtExit = std::atexit(&EndKeeperAtExit) == 0;

TEST_F(GL_PixelsThreads, AKeeperEndingAfterTheStaticObjectsWentEndsItsLeftContext)
{
    ASSERT_TRUE(kEndKeeperAtExit);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            m_pDevice->EndScene();
            std::promise<void> oKept;
            g_pEndKeeper = new std::promise<void>;
            g_pKeeper = new std::thread([&] {
                m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
                m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
                oKept.set_value();
                g_pEndKeeper->get_future().wait();
            });
            oKept.get_future().wait();
            PLT_fn_vSetLogHook(&KeepLog);
            for (IUnknown* p : std::initializer_list<IUnknown*>{m_pPass, m_pScreen, m_pColour, m_pTexture,
                                                                m_pDeclaration, m_pDevice})
                p->Release();
            std::exit(g_sLog.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// What the thread keeping the context does while another's call waits for
// it, and what the waiting call then answers.
TEST_F(GL_PixelsThreads, TheKeepingThreadEndsOrEndsTheDeviceWhileACallWaits)
{
    const std::vector<Vertex> astQuad = Quad(0.0f, 0.0f, 4.0f, 4.0f, 0.5f, 0xFFFF0000);
    Use(m_pScreen, m_pColour);
    m_pDevice->EndScene();
    // A thread that presents and draws keeps the context, then ends while
    // this one's draw waits: its end lets go.
    std::atomic<bool> bKeeps{false};
    std::thread oKeeper([&] {
        m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
        m_pDevice->BeginScene();
        m_pDevice->Clear(1, &kCorner, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        bKeeps = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    });
    while (!bKeeps)
        std::this_thread::yield();
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, astQuad.data(), sizeof(Vertex)), D3D_OK);
    oKeeper.join();
    // This thread keeps the context and waits for a helper that ends the
    // device: the device's context and window must go with it, and this
    // thread must draw with a new device afterwards.
    KeepTheContext();
    Use(nullptr, nullptr);
    m_pDevice->SetVertexDeclaration(nullptr);
    m_pDevice->EndScene();
    g_sLog.clear();
    PLT_fn_vSetLogHook(&KeepLog);
    std::thread oEnder([&] {
        for (IUnknown** pp : {reinterpret_cast<IUnknown**>(&m_pPass), reinterpret_cast<IUnknown**>(&m_pScreen),
                              reinterpret_cast<IUnknown**>(&m_pColour), reinterpret_cast<IUnknown**>(&m_pTexture),
                              reinterpret_cast<IUnknown**>(&m_pDeclaration), reinterpret_cast<IUnknown**>(&m_pDevice)}) {
            (*pp)->Release();
            *pp = nullptr;
        }
    });
    oEnder.join();
    PLT_fn_vSetLogHook(nullptr);
    EXPECT_EQ(g_sLog.find("keeps its context"), std::string::npos) << g_sLog;
    // What this thread keeps current is still there until it ends it.
    EGLint lWidth = 0;
    EXPECT_TRUE(eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_WIDTH, &lWidth));
    m_pD3D->Release();
    m_pD3D = nullptr;
    SetUp();
    Use(m_pScreen, m_pColour);
    Draw(Quad(0.0f, 0.0f, 8.0f, 8.0f, 0.5f, 0xFF00FF00));
    const std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 4, 4), 0x0000FF00u);
}

// A helper reads a render target (a read-only lock) while this thread keeps
// the context; this thread draws into that target before the helper unlocks.
// A read-only lock writes nothing: the draw stays.
TEST_F(GL_PixelsThreads, ADrawBetweenAnotherThreadsReadOnlyLockAndItsUnlockStays)
{
    IDirect3DSurface9* pTarget = DrawnTarget();
    ASSERT_NE(pTarget, nullptr);
    Use(m_pScreen, m_pColour);
    KeepTheContext();
    std::atomic<int> lStep{0};
    HRESULT hrLock = E_FAIL;
    std::thread oReader([&] {
        D3DLOCKED_RECT st = {};
        hrLock = pTarget->LockRect(&st, nullptr, D3DLOCK_READONLY);
        lStep = 1;
        while (lStep != 2)
            std::this_thread::yield();
        if (SUCCEEDED(hrLock))
            pTarget->UnlockRect();
        lStep = 3;
    });
    D3DADAPTER_IDENTIFIER9 stIdentifier = {};
    while (lStep != 1) {  // calls into Direct3D, so that the read gets its turn
        m_pD3D->GetAdapterIdentifier(0, 0, &stIdentifier);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    IDirect3DSurface9* pBack = nullptr;
    m_pDevice->GetRenderTarget(0, &pBack);
    m_pDevice->SetRenderTarget(0, pTarget);
    Draw(Quad(0.0f, 0.0f, static_cast<float>(kSize), static_cast<float>(kSize), 0.5f, 0xFF00FF00));
    m_pDevice->SetRenderTarget(0, pBack);
    pBack->Release();
    lStep = 2;
    while (lStep != 3)
        std::this_thread::yield();
    oReader.join();
    EXPECT_EQ(hrLock, D3D_OK);
    const std::vector<u32> aul = Read(pTarget);
    EXPECT_EQ(At(aul, 4, 4, 8) & 0x00FFFFFFu, 0x0000FF00u);
    pTarget->Release();
}

TEST_F(GL_Pixels, ALostDeviceResetsAndDrawsAgain)
{
    m_pDevice->EndScene();
    D3D9_fn_vLoseDevice(m_pDevice);
    D3D9_fn_vRegainDevice(m_pDevice);
    D3DPRESENT_PARAMETERS st = D3D9_fn_stGetPresentParameters(m_pDevice);
    ASSERT_EQ(m_pDevice->Reset(&st), D3D_OK);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    m_pDevice->SetVertexDeclaration(m_pDeclaration);
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00112233, 1.0f, 0), D3D_OK);
    const float afScreen[4] = {static_cast<float>(kSize), static_cast<float>(kSize), 0.0f, 0.0f};
    m_pDevice->SetVertexShaderConstantF(4, afScreen, 1);
    Use(m_pScreen, m_pColour);
    Draw(Quad(0.0f, 0.0f, 8.0f, 8.0f, 0.5f, 0xFFFFFFFF));
    const std::vector<u32> aul = Read();
    EXPECT_EQ(At(aul, 4, 4), 0x00FFFFFFu);
    EXPECT_EQ(At(aul, 20, 20), 0x00112233u);
}


// A device made without D3DCREATE_MULTITHREADED whose thread keeps its
// context and idles: nothing changes for another thread until that thread
// calls again or ends, so a call Direct3D may answer "try again" fails
// instead, and the caller's retry loop ends.
TEST_F(GL_Pixels, ACallThatCouldBeToldToTryAgainFailsFromAnotherThreadWhileItsThreadKeepsTheContext)
{
    ASSERT_EQ(At(Read(), 40, 40), kClear);  // current on this thread
    IDirect3DSurface9* pTarget = nullptr;
    ASSERT_EQ(m_pDevice->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &pTarget, nullptr),
              D3D_OK);
    IDirect3DQuery9 *pFlushed = nullptr, *pUnflushed = nullptr;
    for (IDirect3DQuery9** pp : {&pFlushed, &pUnflushed}) {
        ASSERT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_EVENT, pp), D3D_OK);
        ASSERT_EQ((*pp)->Issue(D3DISSUE_END), D3D_OK);
    }
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    const auto Poll = [](IDirect3DQuery9* p, DWORD ulFlags) {
        return [=] {
            BOOL b = FALSE;
            return p->GetData(&b, sizeof b, ulFlags);
        };
    };
    const auto Lock = [&](DWORD ulFlags) {
        return [=] {
            D3DLOCKED_RECT st = {};
            const HRESULT hr = pTarget->LockRect(&st, nullptr, ulFlags);
            if (SUCCEEDED(hr))
                pTarget->UnlockRect();
            return hr;
        };
    };
    const struct {
        const char* m_pszCase;
        std::function<HRESULT()> m_pfn;
    } astCases[] = {
        {"Present", [&] { return m_pDevice->Present(nullptr, nullptr, nullptr, nullptr); }},
        {"flushed poll", Poll(pFlushed, D3DGETDATA_FLUSH)},
        {"poll without a flush", Poll(pUnflushed, 0)},
        {"lock", Lock(D3DLOCK_READONLY)},
        {"lock that does not wait", Lock(D3DLOCK_READONLY | D3DLOCK_DONOTWAIT)},
    };
    std::thread([&] {
        for (const auto& stCase : astCases) {
            SCOPED_TRACE(stCase.m_pszCase);
            EXPECT_EQ(stCase.m_pfn(), D3DERR_INVALIDCALL);
        }
    }).join();
    // Its own thread is answered as before.
    EXPECT_EQ(Poll(pFlushed, D3DGETDATA_FLUSH)(), S_OK);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    pUnflushed->Release();
    pFlushed->Release();
    pTarget->Release();
}

// The keeper resets the device to a swap effect that takes no rectangles
// while another thread's Present with a rectangle waits for its turn.
TEST_F(GL_PixelsThreads, APresentWaitingThroughAResetIsCheckedAgainstTheNewSwapEffect)
{
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    D3DPRESENT_PARAMETERS st = D3D9_fn_stGetPresentParameters(m_pDevice);
    st.SwapEffect = D3DSWAPEFFECT_COPY;
    ASSERT_EQ(m_pDevice->Reset(&st), D3D_OK);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    KeepTheContext();
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    HRESULT hr = E_FAIL;
    std::thread oOther([&] {
        const RECT stRect = {0, 0, 8, 8};
        hr = m_pDevice->Present(&stRect, nullptr, nullptr, nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    st.SwapEffect = D3DSWAPEFFECT_DISCARD;
    const HRESULT hrReset = m_pDevice->Reset(&st);
    oOther.join();
    EXPECT_EQ(hrReset, D3D_OK);
    EXPECT_EQ(D3D9_fn_stGetPresentParameters(m_pDevice).SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(hr, D3DERR_INVALIDCALL) << "a rectangle presented on a swap chain that takes none";
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
}

// The thread keeping a device's context (made without
// D3DCREATE_MULTITHREADED) idles while another thread writes a 1 MB vertex
// buffer: what waits for the keeper stays bounded, and the keeper's next
// draw sees the last bytes written.
// What each entry waiting for the keeper is counted as besides its bytes.
constexpr u64 kHandedEntry = 256;
TEST_F(GL_Pixels, WritesHandedToAnIdleKeeperStayBoundedAndTheLastReachesItsNextDraw)
{
    constexpr UINT kBytes = 1u << 20, kHalf = kBytes / 2, kQuarter = kBytes / 4;
    const auto Image = [&](D3DCOLOR ul) {
        std::vector<u8> auc(kBytes, 0x5A);
        const std::vector<Vertex> ast = Quad(0.0f, 0.0f, 64.0f, 64.0f, 0.5f, ul);
        std::memcpy(auc.data(), ast.data(), ast.size() * sizeof(Vertex));
        return auc;
    };
    const std::vector<u8> aucRed = Image(0xFFFF0000), aucGreen = Image(0xFF00FF00);
    struct Write {
        UINT m_ulOffset, m_ulLength;  // 0, 0: the whole buffer
        DWORD m_ulFlags;
        const std::vector<u8>* m_paucImage;
    };
    struct Case {
        const char* m_pszCase;
        std::vector<Write> m_astWrites;
        u64 m_ullLeast, m_ullMost;  // bytes waiting for the keeper
    };
    std::vector<Write> astDiscards(300, {0, 0, D3DLOCK_DISCARD, &aucRed});
    astDiscards.back().m_paucImage = &aucGreen;
    std::vector<Write> astPastBound;  // 130 half-buffer writes, none covering another
    for (UINT i = 129; i > 0; --i)
        astPastBound.push_back({i, kHalf, 0, &aucRed});
    astPastBound.push_back({0, kHalf, 0, &aucGreen});
    const Case astCases[] = {
        {"each discarding write replaces the one before", astDiscards, kBytes + kHandedEntry, kBytes + kHandedEntry},
        {"a range covering the earlier writes replaces them",
         {{0, 64 << 10, 0, &aucRed}, {64 << 10, 64 << 10, 0, &aucRed}, {0, kQuarter, 0, &aucGreen}},
         kQuarter + kHandedEntry,
         kQuarter + kHandedEntry},
        {"ranges that do not cover each other all wait",
         {{0, kQuarter, 0, &aucGreen}, {128, kQuarter, 0, &aucRed}},
         2 * (kQuarter + kHandedEntry),
         2 * (kQuarter + kHandedEntry)},
        {"past the bound the buffer is made again from its own bytes", astPastBound, 0, u64(64) << 20},
    };
    Use(m_pScreen, m_pColour);
    for (const Case& stCase : astCases) {
        SCOPED_TRACE(stCase.m_pszCase);
        IDirect3DVertexBuffer9* pBuffer = nullptr;
        ASSERT_EQ(m_pDevice->CreateVertexBuffer(kBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                                &pBuffer, nullptr),
                  D3D_OK);
        void* pv = nullptr;
        ASSERT_EQ(pBuffer->Lock(0, 0, &pv, D3DLOCK_DISCARD), D3D_OK);
        std::memcpy(pv, aucRed.data(), kBytes);
        pBuffer->Unlock();
        m_pDevice->SetStreamSource(0, pBuffer, 0, sizeof(Vertex));
        ASSERT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);  // the buffer is GL's now
        std::thread([&] {
            for (const Write& st : stCase.m_astWrites) {
                void* p = nullptr;
                ASSERT_EQ(pBuffer->Lock(st.m_ulOffset, st.m_ulLength, &p, st.m_ulFlags), D3D_OK);
                const UINT ulLength = st.m_ulLength ? st.m_ulLength : kBytes;
                std::memcpy(p, st.m_paucImage->data() + st.m_ulOffset, ulLength);
                pBuffer->Unlock();
            }
        }).join();
        const u64 ullWaiting = D3D9_fn_stGetCounters(m_pDevice).m_ullHandedBytes;
        EXPECT_GE(ullWaiting, stCase.m_ullLeast);
        EXPECT_LE(ullWaiting, stCase.m_ullMost);
        ASSERT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ullHandedBytes, 0u);
        EXPECT_EQ(At(Read(), 40, 40), 0x0000FF00u);
        m_pDevice->SetStreamSource(0, nullptr, 0, 0);
        pBuffer->Release();
    }
}


// The same for the levels of textures: a level written again replaces what
// waited for it, and past the bound a texture is made again from its own
// bytes at its next draw.
TEST_F(GL_Pixels, TextureWritesHandedToAnIdleKeeperStayBoundedAndTheLastReachesItsNextDraw)
{
    constexpr UINT kSide = 1024;
    constexpr u64 kLevel = u64(kSide) * kSide * 4;
    const auto Fill = [](IDirect3DTexture9* p, u32 ul) {
        D3DLOCKED_RECT st = {};
        ASSERT_EQ(p->LockRect(0, &st, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < kSide; ++y)
            std::fill_n(reinterpret_cast<u32*>(static_cast<u8*>(st.pBits) + y * st.Pitch), kSide, ul);
        ASSERT_EQ(p->UnlockRect(0), D3D_OK);
    };
    const struct {
        const char* m_pszCase;
        u32 m_ulTextures, m_ulWritesEach;
        u64 m_ullLeast, m_ullMost;  // bytes waiting for the keeper
    } astCases[] = {
        {"each write of a level replaces the one before", 1, 40, kLevel + kHandedEntry, kLevel + kHandedEntry},
        {"past the bound the textures are made again from their own bytes", 20, 1, 0, u64(64) << 20},
    };
    Use(m_pPass, m_pTexture);
    for (const auto& stCase : astCases) {
        SCOPED_TRACE(stCase.m_pszCase);
        std::vector<IDirect3DTexture9*> apTextures(stCase.m_ulTextures, nullptr);
        for (IDirect3DTexture9*& p : apTextures) {
            ASSERT_EQ(m_pDevice->CreateTexture(kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &p, nullptr),
                      D3D_OK);
            Fill(p, 0xFFFF0000);
            m_pDevice->SetTexture(0, p);
            Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFFFFFFFF));  // the texture is GL's now
        }
        std::thread([&] {
            for (IDirect3DTexture9* p : apTextures)
                for (u32 i = 1; i <= stCase.m_ulWritesEach; ++i)
                    Fill(p, i == stCase.m_ulWritesEach ? 0xFF00FF00 : 0xFF0000FF);
        }).join();
        const u64 ullWaiting = D3D9_fn_stGetCounters(m_pDevice).m_ullHandedBytes;
        EXPECT_GE(ullWaiting, stCase.m_ullLeast);
        EXPECT_LE(ullWaiting, stCase.m_ullMost);
        for (u32 i = 0; i < apTextures.size(); ++i) {
            SCOPED_TRACE(i);
            m_pDevice->SetTexture(0, apTextures[i]);
            Draw(Quad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0xFFFFFFFF));
            EXPECT_EQ(At(Read(), 40, 40), 0x0000FF00u);
        }
        EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ullHandedBytes, 0u);
        m_pDevice->SetTexture(0, nullptr);
        for (IDirect3DTexture9* p : apTextures)
            p->Release();
    }
}

// Many small hand-overs to an idle keeper, as a streaming worker or a
// loader makes them: each looks only at the pending writes it may drop, not
// at the whole list, and every entry (a release's too) counts toward the
// bound.
TEST_F(GL_Pixels, ManySmallHandOversToAnIdleKeeperEachLookAtFewPendingWrites)
{
    constexpr UINT kBytes = 1u << 20, kStride = 8, kLength = 4, kCalls = 20000, kSpan = 1000;
    const struct {
        const char* m_pszCase;
        std::function<void(IDirect3DVertexBuffer9*, UINT)> m_pfn;
    } astCases[] = {
        {"small ranges appended to one buffer",
         [](IDirect3DVertexBuffer9* pBuffer, UINT i) {
             void* p = nullptr;
             ASSERT_EQ(pBuffer->Lock(i * kStride, kLength, &p, D3DLOCK_NOOVERWRITE), D3D_OK);
             std::memset(p, 0, kLength);
             pBuffer->Unlock();
         }},
        {"buffers made and released",
         [&](IDirect3DVertexBuffer9*, UINT) {
             IDirect3DVertexBuffer9* p = nullptr;
             ASSERT_EQ(m_pDevice->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &p, nullptr), D3D_OK);
             p->Release();
         }},
    };
    Use(m_pScreen, m_pColour);
    for (const auto& stCase : astCases) {
        SCOPED_TRACE(stCase.m_pszCase);
        IDirect3DVertexBuffer9* pBuffer = nullptr;
        ASSERT_EQ(m_pDevice->CreateVertexBuffer(kBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                                &pBuffer, nullptr),
                  D3D_OK);
        m_pDevice->SetStreamSource(0, pBuffer, 0, sizeof(Vertex));
        ASSERT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);  // the buffer is GL's now
        const auto Compared = [&] { return D3D9_fn_stGetCounters(m_pDevice).m_ullHandedCompared; };
        u64 ullFirst = 0, ullLast = 0;
        std::thread([&] {
            const u64 ullStart = Compared();
            u64 ullLastStart = 0;
            for (UINT i = 0; i < kCalls; ++i) {
                if (i == kCalls - kSpan)
                    ullLastStart = Compared();
                stCase.m_pfn(pBuffer, i);
                if (i == kSpan - 1)
                    ullFirst = Compared() - ullStart;
            }
            ullLast = Compared() - ullLastStart;
        }).join();
        EXPECT_LE(ullLast, ullFirst + kSpan) << "a hand-over looks at more pending entries the longer the list";
        EXPECT_GE(D3D9_fn_stGetCounters(m_pDevice).m_ullHandedBytes, u64(kCalls) * kHandedEntry)
            << "entries waiting are not counted toward the bound";
        ASSERT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ullHandedBytes, 0u);
        m_pDevice->SetStreamSource(0, nullptr, 0, 0);
        pBuffer->Release();
    }
}

}  // namespace
