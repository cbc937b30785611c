// Post-processing's device objects: targets and their life across device
// loss and resize, the pass-through shader and declarations, the full-screen
// quad, the Gaussian weights and the lookup texture.
#include "engine/graphicdxkit/render/pfx_postprocess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "platform/d3dx9/d3dx9.h"

// Builds and tears down the GPU resources that the post-processing passes share, all held in one
// static block, g_stPost. Creation empties that block, takes the driver's device, installs resize
// and loss hooks, then makes targets, shader and declarations. The kTargets table drives both
// creation and release, so the two cannot disagree about which objects exist. On device loss the
// targets go, and on resize the missing ones are made again at the new size. The clearing and
// drawing helpers work on that block's device, while the Gaussian and lookup functions write only
// to what the caller passes in.
u32 PFX_g_ulPostProcessFlags = 0x24A;

namespace {

PFX_st_PostProcess g_stPost = {};

// The colour shader of the overlay passes, stored as assembly.
constexpr char kPassThroughText[] = "ps_1_1\t\t\t\nmov r0, v0\t\t\n";

enum class Size : u8 { Full, Small, FortyPercent, Lookup };

// One row per target. The member pointer lets the same loop test, fill and null the right field of
// g_stPost, and a null pointer selects the separate depth-stencil path in MakeTarget and
// PFX_fn_bReleaseTargets.
struct Target {
    IDirect3DTexture9* PFX_st_PostProcess::*m_pTexture;  // null for the depth-stencil surface
    Size m_eSize;
    const char* m_szLabel;
};

// In the order of their creation.
constexpr Target kTargets[] = {
    {&PFX_st_PostProcess::m_pTexTempScreen1, Size::Full, "m_pTexTempScreen1"},
    {&PFX_st_PostProcess::m_pTexTempScreen2, Size::Full, "m_pTexTempScreen2"},
    {&PFX_st_PostProcess::m_pTexVelocityAndDuDv_ColorBuffer, Size::Small, "m_pTexVelocityAndDuDv_ColorBuffer"},
    {nullptr, Size::Small, "m_pTexVelocityAndDuDv_DepthStencil"},
    {&PFX_st_PostProcess::m_pTexVelocityAndDuDv_ColorBuffer2, Size::Small, "m_pTexVelocityAndDuDv_ColorBuffer2"},
    {&PFX_st_PostProcess::m_pTexGodRays, Size::Small, "m_pTexGodRays"},
    {&PFX_st_PostProcess::m_pTexBloomFinal, Size::Small, "m_pTexBloomFinal"},
    {&PFX_st_PostProcess::m_pTexBloomFinal2, Size::Small, "m_pTexBloomFinal2"},
    {&PFX_st_PostProcess::m_pTexLookupConstant, Size::Lookup, "m_pTexLookupConstant"},
    {&PFX_st_PostProcess::m_pTexDebug, Size::Small, "m_pTexDebug"},
    {&PFX_st_PostProcess::m_pTexDepthOfFieldA, Size::FortyPercent, "m_pTexDepthOfFieldA"},
    {&PFX_st_PostProcess::m_pTexDepthOfFieldB, Size::FortyPercent, "m_pTexDepthOfFieldB"},
};

// n when a multiple of 15, else the next multiple; 0 becomes 1.
u32 Up15(u32 n)
{
    // Truncation after adding one does the rounding up: 272 gives 18.13 + 1, cut to 19, so 285.
    // Exact multiples must skip this step, or 30 would grow to 45.
    if (n % 15 != 0)
        n = static_cast<u32>(static_cast<f32>(n) * 0.06666667f + 1.0f) * 15;
    return n ? n : 1;
}

// Only Full and Lookup avoid the rounding to 15. A zero screen size still yields at least 1 in
// each direction, since Direct3D refuses textures with a zero dimension.
void Dimensions(Size eSize, u32 ulWidth, u32 ulHeight, u32* pulWidth, u32* pulHeight)
{
    switch (eSize) {
    case Size::Full:
        *pulWidth = std::max(ulWidth, 1u);
        *pulHeight = std::max(ulHeight, 1u);
        break;
    case Size::Small:
        *pulWidth = PFX_fn_ulSmallSize(ulWidth);
        *pulHeight = PFX_fn_ulSmallSize(ulHeight);
        break;
    case Size::FortyPercent:
        *pulWidth = PFX_fn_ulFortyPercentSize(ulWidth);
        *pulHeight = PFX_fn_ulFortyPercentSize(ulHeight);
        break;
    case Size::Lookup:
        *pulWidth = 32;
        *pulHeight = 1;
        break;
    }
}

// Makes one table row's object, stores it in g_stPost and registers it with the driver's tracking.
// On failure it returns before storing, so the field stays null and a later PFX_fn_vCreateTargets
// tries again.
bool MakeTarget(const Target& st, u32 ulWidth, u32 ulHeight)
{
    IDirect3DDevice9* pDevice = g_stPost.m_pDevice;
    u32 w = 0, h = 0;
    Dimensions(st.m_eSize, ulWidth, ulHeight, &w, &h);
    IUnknown* pObject = nullptr;
    u8 ucKind = GDRV_e_TrackedTexture;
    if (!st.m_pTexture) {
        IDirect3DSurface9* pSurface = nullptr;
        // The surface takes the Small size, the same as the velocity colour buffers, because a
        // depth-stencil surface must be no smaller than the render target it is used with.
        if (FAILED(pDevice->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &pSurface,
                                                      nullptr)))
            return false;
        g_stPost.m_pTexVelocityAndDuDv_DepthStencil = pSurface;
        pObject = pSurface;
        ucKind = GDRV_e_TrackedSurface;
    } else {
        const bool bLookup = st.m_eSize == Size::Lookup;
        IDirect3DTexture9* pTexture = nullptr;
        // The lookup texture is filled by the CPU through LockRect, so it is a managed texture
        // without render-target usage. The others are drawn into, and Direct3D allows render
        // targets only in the default pool.
        if (FAILED(pDevice->CreateTexture(w, h, 1, bLookup ? 0 : D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                          bLookup ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, &pTexture, nullptr)))
            return false;
        g_stPost.*st.m_pTexture = pTexture;
        pObject = pTexture;
    }
    // Width and height share one 32-bit value, so each must fit in 16 bits: 285 by 165 becomes
    // 0x011D00A5.
    GDRV_fn_vTrackResource(pObject, (w << 16) | h, ucKind, st.m_szLabel);
    return true;
}

void ReleaseObject(IUnknown* pObject)
{
    // Untracking comes first, while the pointer is still certain to be valid; the Release after it
    // may destroy the object.
    GDRV_fn_lUntrackResource(pObject);
    pObject->Release();
}

// Clears one target's top level with the colour, leaving render target 0 and
// the viewport as they were.
void ClearTexture(IDirect3DTexture9* pTexture, D3DCOLOR ulColour)
{
    IDirect3DDevice9* pDevice = g_stPost.m_pDevice;
    IDirect3DSurface9* pSurface = nullptr;
    if (!pTexture || !pDevice || FAILED(pTexture->GetSurfaceLevel(0, &pSurface)))
        return;
    IDirect3DSurface9* pPrevious = nullptr;
    // GetRenderTarget adds a reference, which is why pPrevious is released below once it has been
    // set again.
    pDevice->GetRenderTarget(0, &pPrevious);
    D3DVIEWPORT9 stViewport = {};
    const bool bViewport = SUCCEEDED(pDevice->GetViewport(&stViewport));
    if (SUCCEEDED(pDevice->SetRenderTarget(0, pSurface)))
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, ulColour, 0.0f, 0);
    if (pPrevious) {
        pDevice->SetRenderTarget(0, pPrevious);
        pPrevious->Release();
    }
    // The viewport must be restored last, because each successful SetRenderTarget(0) resets it to
    // the whole of the new target.
    if (bViewport)
        pDevice->SetViewport(&stViewport);
    pSurface->Release();
}

void InstallHooks(bool bInstall)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver)
        return;
    // Lambdas without captures convert to plain function pointers, and they drop the bool results
    // that the hook types have no use for.
    const GDRV_tdfn_vResizeHook pfnResize = [](u32 w, u32 h) { PFX_fn_bOnDeviceResize(w, h); };
    const GDRV_tdfn_vLossHook pfnLoss = [] { PFX_fn_bOnDeviceRelease(); };
    poDriver->m_pfnResizeHook = bInstall ? pfnResize : nullptr;
    poDriver->m_pfnLossHook = bInstall ? pfnLoss : nullptr;
}

// Four position floats followed by three UV pairs make 40 bytes. The offsets 0, 16, 24 and 32 in
// astQuad describe this layout, so a change here must be made there too.
struct QuadVertex {
    f32 m_fX, m_fY, m_fZ, m_fRhw;
    f32 m_afUV[3][2];
};
static_assert(sizeof(QuadVertex) == PFX_C_ulQuadStride);

u8 LookupByte(f32 f)
{
    // Settings beyond a byte's reach saturate rather than wrap.
    if (!(f > 0.0f))
        return 0;
    return f >= 255.0f ? 255 : static_cast<u8>(f);
}

}  // namespace

PFX_st_PostProcess* PFX_fn_pstGetPostProcess()
{
    return &g_stPost;
}

u32 PFX_fn_ulSmallSize(u32 ulSize)
{
    // The added 16 keeps the result at 30 or more, even for size 0. A 1280 by 720 screen gives 272
    // and 160, rounded up to 285 by 165.
    return Up15(ulSize / 5 + 16);
}

u32 PFX_fn_ulFortyPercentSize(u32 ulSize)
{
    // For 1280 the product is 512, rounded up to 525; for 720 it is 288, rounded up to 300. Size 0
    // gives 1.
    return Up15(static_cast<u32>(static_cast<f32>(ulSize) * 0.4f));
}

void PFX_fn_vCreatePostProcess(u32 ulWidth, u32 ulHeight)
{
    // This overwrites the pointers without releasing them, so anything created earlier must first
    // go through PFX_fn_vReleasePostProcess.
    g_stPost = {};
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice)
        return;
    g_stPost.m_pDevice = poDriver->m_pDevice;
    InstallHooks(true);
    if (GDRV_g_bHighDynamicRange)
        PFX_fn_vCreateTargets(ulWidth, ulHeight);

    ID3DXBuffer* pCode = nullptr;
    // The length leaves out the string's terminating zero, as the assembler takes a counted text.
    if (SUCCEEDED(D3DXAssembleShader(kPassThroughText, sizeof kPassThroughText - 1, nullptr, nullptr, 0, &pCode,
                                     nullptr))) {
        g_stPost.m_pstPassThrough = GDRV_fn_pstCreatePixelShaderFromBuffer(pCode);
        if (g_stPost.m_pstPassThrough)
            g_stPost.m_pstPassThrough->m_uwRefCount = 1;
    }

    const D3DVERTEXELEMENT9 astColoured[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    // A failed call leaves the field null, which the release loop relies on to know what it owns.
    if (FAILED(g_stPost.m_pDevice->CreateVertexDeclaration(astColoured, &g_stPost.m_pDeclaration)))
        g_stPost.m_pDeclaration = nullptr;
    // The device draws from declarations: FVF 0x304 (XYZRHW, three
    // coordinate pairs) as the one that says the same.
    const D3DVERTEXELEMENT9 astQuad[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
        D3DDECL_END(),
    };
    if (FAILED(g_stPost.m_pDevice->CreateVertexDeclaration(astQuad, &g_stPost.m_pQuadDeclaration)))
        g_stPost.m_pQuadDeclaration = nullptr;
}

// Frees everything while the device pointer is still set, and clears that pointer last. The device
// itself is not released, since creation copied the pointer without adding a reference.
void PFX_fn_vReleasePostProcess()
{
    PFX_fn_vReleaseShaders();
    PFX_fn_bReleaseTargets();
    GDRV_fn_vReleaseShader(g_stPost.m_pstPassThrough);
    g_stPost.m_pstPassThrough = nullptr;
    for (IDirect3DVertexDeclaration9** pp : {&g_stPost.m_pDeclaration, &g_stPost.m_pQuadDeclaration}) {
        if (*pp)
            (*pp)->Release();
        *pp = nullptr;
    }
    // The hooks are removed only while the driver still uses the device they were installed for,
    // so a driver that has moved to another device keeps its own.
    if (g_stPost.m_pDevice && GDRV_g_poDriver && GDRV_g_poDriver->m_pDevice == g_stPost.m_pDevice)
        InstallHooks(false);
    g_stPost.m_pDevice = nullptr;
}

bool PFX_fn_vCreateTargets(u32 ulWidth, u32 ulHeight)
{
    // New targets have undefined contents, so the flag drops to 0 until PFX_fn_vClearTargets sets
    // it again.
    g_stPost.m_bTargetsCleared = 0;
    if (!g_stPost.m_pDevice)
        return false;
    for (const Target& st : kTargets) {
        // Existing targets are skipped, which makes repeated calls harmless and lets a call after
        // a failure fill just the gaps. They also keep their old size, whatever dimensions are
        // passed.
        const bool bExists = st.m_pTexture ? g_stPost.*st.m_pTexture != nullptr
                                           : g_stPost.m_pTexVelocityAndDuDv_DepthStencil != nullptr;
        if (!bExists && !MakeTarget(st, ulWidth, ulHeight))
            return false;
    }
    return true;
}

bool PFX_fn_bReleaseTargets()
{
    // Each field is nulled after its release, so a second call does nothing and
    // PFX_fn_vCreateTargets sees the targets as missing. Default-pool objects must be gone before
    // a Direct3D 9 device can be reset.
    for (const Target& st : kTargets) {
        if (!st.m_pTexture) {
            if (g_stPost.m_pTexVelocityAndDuDv_DepthStencil)
                ReleaseObject(g_stPost.m_pTexVelocityAndDuDv_DepthStencil);
            g_stPost.m_pTexVelocityAndDuDv_DepthStencil = nullptr;
        } else {
            if (IDirect3DTexture9* p = g_stPost.*st.m_pTexture)
                ReleaseObject(p);
            g_stPost.*st.m_pTexture = nullptr;
        }
    }
    return true;
}

bool PFX_fn_bOnDeviceResize(u32 ulWidth, u32 ulHeight)
{
    // New dimensions reach only the targets that PFX_fn_bOnDeviceRelease has freed beforehand.
    return PFX_fn_vCreateTargets(ulWidth, ulHeight);
}

bool PFX_fn_bOnDeviceRelease()
{
    return PFX_fn_bReleaseTargets();
}

void PFX_fn_vClearTargets()
{
    ClearTexture(g_stPost.m_pTexGodRays, 0);
    ClearTexture(g_stPost.m_pTexBloomFinal, 0);
    ClearTexture(g_stPost.m_pTexBloomFinal2, 0);
    ClearTexture(g_stPost.m_pTexVelocityAndDuDv_ColorBuffer, 0x80808080u);
    ClearTexture(g_stPost.m_pTexVelocityAndDuDv_ColorBuffer2, 0);
    g_stPost.m_bTargetsCleared = 1;
}

void PFX_fn_vClearVelocityTargets(bool bBothBuffers, bool bCameraMotion)
{
    // The colours are in ARGB order: both put 128 in alpha, red and green, and camera motion
    // changes only blue, from 128 to 0.
    ClearTexture(g_stPost.m_pTexVelocityAndDuDv_ColorBuffer, bCameraMotion ? 0x80808000u : 0x80808080u);
    if (bBothBuffers)
        ClearTexture(g_stPost.m_pTexVelocityAndDuDv_ColorBuffer2, 0);
}

// Rectangles are (left, top, right, bottom), the destination as fractions of render target 0 and
// the others as texture coordinates. The second and third sets may be null, leaving their
// coordinates zero. Pixel shader, textures and render states are whatever the caller has bound.
void PFX_fn_vDrawFullScreenQuad(const f32* pfDestination, const f32* pfTexture0, const f32* pfTexture1,
                                const f32* pfTexture2)
{
    IDirect3DDevice9* pDevice = g_stPost.m_pDevice;
    if (!pDevice || !pfDestination || !pfTexture0)
        return;
    IDirect3DSurface9* pTarget = nullptr;
    if (FAILED(pDevice->GetRenderTarget(0, &pTarget)) || !pTarget)
        return;
    D3DSURFACE_DESC stDesc = {};
    const HRESULT hDesc = pTarget->GetDesc(&stDesc);
    pTarget->Release();
    if (FAILED(hDesc))
        return;
    const f32 fWidth = static_cast<f32>(stDesc.Width);
    const f32 fHeight = static_cast<f32>(stDesc.Height);
    const f32* apfSets[3] = {pfTexture0, pfTexture1, pfTexture2};
    // Top-left, top-right, bottom-left, bottom-right: indices of (x, y) in a
    // rectangle (left, top, right, bottom).
    constexpr u32 kCorners[4][2] = {{0, 1}, {2, 1}, {0, 3}, {2, 3}};
    QuadVertex astQuad[4] = {};
    for (u32 v = 0; v < 4; ++v) {
        QuadVertex& st = astQuad[v];
        // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lines texels
        // up with pixels. A destination of 0 to 1 on a 1280-wide target runs from -0.5 to 1279.5.
        st.m_fX = pfDestination[kCorners[v][0]] * fWidth - 0.5f;
        st.m_fY = pfDestination[kCorners[v][1]] * fHeight - 0.5f;
        st.m_fZ = 0.5f;
        st.m_fRhw = 1.0f;
        for (u32 s = 0; s < 3; ++s)
            if (apfSets[s]) {
                st.m_afUV[s][0] = apfSets[s][kCorners[v][0]];
                st.m_afUV[s][1] = apfSets[s][kCorners[v][1]];
            }
    }
    // The device has no fixed-function transforms to reset: pre-transformed
    // vertices reach the rasteriser as they are.
    GDRV_fn_vSetVertexShader(nullptr);
    GDRV_fn_vBindVertexDeclaration(g_stPost.m_pQuadDeclaration);
    // The corner order forms two triangles as a strip. DrawPrimitiveUP has finished with the
    // vertices when it returns, so a stack array will do.
    if (SUCCEEDED(pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, astQuad, sizeof(QuadVertex))))
        ++g_stPost.m_ulDraws;
}

// Fills 2n + 1 samples, where n is 2 to 4, so pfOffsets needs up to 9 floats and pfWeights up to
// 36. Texture size and deviation must not be zero, as both end up as divisors.
void PFX_fn_vComputeGaussianWeights(f32* pfWeights, f32* pfOffsets, u32 ulQuality, f32 fTextureSize, f32 fDeviation)
{
    const u32 n = std::min(ulQuality, 2u) + 2;
    const f64 dTwoVariance = 2.0 * f64(fDeviation) * fDeviation;
    auto Gauss = [&](u32 i) { return std::exp(-f64(i * i) / dTwoVariance) / std::sqrt(3.14159265358979 * dTwoVariance); };
    // The total counts the centre once and each other tap twice, so the weights sum to 1. With
    // quality 0 and deviation 1 they are about 0.403 in the centre, then 0.244 and 0.054 on each
    // side.
    f64 dTotal = Gauss(0);
    for (u32 k = 1; k <= n; ++k)
        dTotal += 2.0 * Gauss(k);
    auto SetWeight = [&](u32 ulIndex, f64 d) {
        // The weight is repeated in four floats, giving one four-component vector per sample.
        for (u32 c = 0; c < 4; ++c)
            pfWeights[ulIndex * 4 + c] = static_cast<f32>(d / dTotal);
    };
    // Positive offsets take the first n places, their mirror images the next n, and the centre
    // comes last at 2n. Weights follow the same order, so the two arrays must be read with one
    // index.
    for (u32 k = 1; k <= n; ++k) {
        pfOffsets[k - 1] = static_cast<f32>(k) / fTextureSize;
        pfOffsets[n + k - 1] = -pfOffsets[k - 1];
        SetWeight(k - 1, Gauss(k));
        SetWeight(n + k - 1, Gauss(k));
    }
    pfOffsets[2 * n] = 0.0f;
    SetWeight(2 * n, Gauss(0));
}

void PFX_fn_vFillLookupTexture(const REN_st_ViewSettings* p, IDirect3DTexture9* pTexture)
{
    if (!p || !pTexture)
        return;
    D3DLOCKED_RECT stLocked;
    if (FAILED(pTexture->LockRect(0, &stLocked, nullptr, 0)))
        return;
    constexpr f32 t = 0.01f;
    auto* puc = static_cast<u8*>(stLocked.pBits);
    // Bytes are written blue, green, red, alpha, the memory order of A8R8G8B8. The row pitch is
    // not needed because the texture is a single row.
    auto Texel = [&](u32 i, f32 fBlue, f32 fGreen, f32 fRed) {
        puc[i * 4 + 0] = LookupByte(fBlue);
        puc[i * 4 + 1] = LookupByte(fGreen);
        puc[i * 4 + 2] = LookupByte(fRed);
        puc[i * 4 + 3] = 0;
    };
    for (u32 i = 0; i < 2; ++i) {
        const REN_st_BloomLevel& st = p->m_astBloom[i];
        // Contrast and saturation are scaled from percent so that 400 reaches 255, and 100 gives
        // 63.75, stored as 63. A threshold of 1 reaches 255.
        Texel(i, st.m_fContrast * t * 63.75f, st.m_fSaturation * t * 63.75f, st.m_fThreshold * 255.0f);
    }
    Texel(2, p->m_fBloomContrast2 * t * 63.75f, p->m_fBloomSaturation2 * t * 63.75f, p->m_fBloomThreshold2 * 255.0f);
    // The fourth texel gathers the three intensities, one per channel; 50 is stored as 199, and
    // values from about 64 upwards reach the top of the byte. The texels after this one are left
    // untouched.
    Texel(3, p->m_astBloom[0].m_fIntensity * 3.9843f, p->m_astBloom[1].m_fIntensity * 3.9843f,
          p->m_fBloomIntensity2 * 3.9843f);
    pTexture->UnlockRect(0);
}
