// The post-processing pass of a view: from the scene drawn into its source
// target to the output, through god rays, bloom with glare, the colour
// combination with curves and distortion, velocity blur, screen blur, depth
// of field and the second stage (distortion, depth blend, zoom), then the
// loading-screen capture and the colour overlay. Every stage is one
// full-screen quad of a shader slot into one target; no draw samples the
// texture it renders into.
#include "engine/graphicdxkit/render/pfx_passes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/pfx_postprocess.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_log.h"

// Each run takes one scene texture through a fixed chain of full-screen draws and leaves the
// result in the surface that was the render target on entry. PFX_fn_vRunPostProcess builds a
// PostRun on the stack, and the stage functions pass the image along through its flags and its
// image pointer. Stages that need several passes alternate between two textures, so a stage's last
// write has to land in the texture the next stage samples. Render states, samplers and shader
// constants persist on the device between stages, so the order of calls matters and several stages
// clean up for the one after them. The colour overlay keeps its own timing in the shared
// post-process object and can also be started, shortened and drawn from outside a run.
f32 REN_g_fGodRayIntensity = 0.0f;
// Elements 0 and 1 are a screen position from -1 to 1 with y pointing up; the god-ray passes below
// do not read element 2.
f32 REN_g_afGodRayPosition[3] = {0.0f, 0.0f, 0.0f};

namespace {

// Enabled-group bits of the view settings.
constexpr u32 kScreenBlur = 0x1;
constexpr u32 kRemap = 0x8;
constexpr u32 kDepthOfField = 0x40;
constexpr u32 kZoom = 0x80;
constexpr u32 kDistortion = 0x400;
// The renderer's current viewport asks for its own depth-of-field values.
constexpr u32 kViewFlagDepthOfField = 0x20;

// Left, top, right, bottom as fractions of the texture, the same layout as PostRun::U.
constexpr f32 kFull[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// The parameters of the running call, for its sub-steps.
const PFX_st_PassParams* s_pstParams = nullptr;

PFX_st_PostProcess* Post()
{
    return PFX_fn_pstGetPostProcess();
}

IDirect3DDevice9* Device()
{
    return Post()->m_pDevice;
}

void State(D3DRENDERSTATETYPE e, DWORD ul)
{
    GDRV_fn_vSetRenderState(e, ul);
}

// Render target 0 = the texture's top level (nothing without a texture).
void RenderInto(IDirect3DTexture9* pTexture)
{
    // GetSurfaceLevel hands out a new reference. If it fails, the target bound before stays in
    // place and the next quad goes there.
    IDirect3DSurface9* pSurface = nullptr;
    if (!pTexture || FAILED(pTexture->GetSurfaceLevel(0, &pSurface)))
        return;
    Device()->SetRenderTarget(0, pSurface);
    // The device holds its own reference to a bound target, so this one can go at once; keeping it
    // would leak one per call.
    pSurface->Release();
}

// Sets the texture and its whole sampling state together, because sampler states outlive the
// texture they were set for. Mip filtering is off, so only the top level is read; addressing is
// clamp unless the caller asks otherwise.
void Sampler(u32 ulStage, IDirect3DBaseTexture9* pTexture, D3DTEXTUREFILTERTYPE eFilter,
             D3DTEXTUREADDRESS eAddress = D3DTADDRESS_CLAMP)
{
    GDRV_fn_vBindTexture(ulStage, pTexture);
    GDRV_fn_vSetSamplerState(ulStage, D3DSAMP_MAGFILTER, eFilter);
    GDRV_fn_vSetSamplerState(ulStage, D3DSAMP_MINFILTER, eFilter);
    GDRV_fn_vSetSamplerState(ulStage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    GDRV_fn_vSetSamplerState(ulStage, D3DSAMP_ADDRESSU, eAddress);
    GDRV_fn_vSetSamplerState(ulStage, D3DSAMP_ADDRESSV, eAddress);
}

void Filter(u32 ulStage, D3DTEXTUREFILTERTYPE eFilter)
{
    GDRV_fn_vSetSamplerState(ulStage, D3DSAMP_MAGFILTER, eFilter);
    GDRV_fn_vSetSamplerState(ulStage, D3DSAMP_MINFILTER, eFilter);
}

// Writes the whole four-component register: components left out become 0 and do not keep their
// earlier values.
void Constant(u32 ulRegister, f32 x, f32 y = 0.0f, f32 z = 0.0f, f32 w = 0.0f)
{
    const f32 af[4] = {x, y, z, w};
    GDRV_fn_vSetPixelShaderConstants(ulRegister, af, 1);
}

// Uses one rectangle for all four arguments, so a view that covers part of the source lands on the
// same part of the target.
void Quad(const f32* pfRect)
{
    PFX_fn_vDrawFullScreenQuad(pfRect, pfRect, pfRect, pfRect);
}

// A texture must not stay on a sampler while it is the render target, so stages call this before
// they change targets.
void UnbindTextures(u32 ulCount)
{
    for (u32 i = 0; i < ulCount; ++i)
        GDRV_fn_vSetTexture(i, nullptr);
}

// Depth and stencil off, no culling, no blending, every colour channel.
void SetPassStates()
{
    UnbindTextures(10);
    State(D3DRS_ZENABLE, FALSE);
    State(D3DRS_ZWRITEENABLE, FALSE);
    State(D3DRS_CULLMODE, D3DCULL_NONE);
    State(D3DRS_ALPHABLENDENABLE, FALSE);
    State(D3DRS_ALPHATESTENABLE, FALSE);
    State(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    State(D3DRS_STENCILREF, 0);
    State(D3DRS_STENCILMASK, 0);
    State(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    State(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    // Has no effect while the write mask below is 0, since no stencil bit can be changed.
    State(D3DRS_STENCILPASS, 3);  // replace
    State(D3DRS_STENCILWRITEMASK, 0);
    State(D3DRS_STENCILENABLE, FALSE);
    State(D3DRS_FOGENABLE, FALSE);
    State(D3DRS_COLORWRITEENABLE, 15);
}

// Stencil test on, keeping the buffer as it is.
void StencilTest(D3DCMPFUNC eFunction, DWORD ulRef, DWORD ulMask)
{
    // The test compares (reference & mask) with (stencil & mask). With reference and mask both
    // 0x20, EQUAL passes where that bit is set and NOTEQUAL where it is clear. It needs the
    // depth-stencil surface to be bound.
    State(D3DRS_STENCILENABLE, TRUE);
    State(D3DRS_STENCILFUNC, eFunction);
    State(D3DRS_STENCILREF, ulRef);
    State(D3DRS_STENCILMASK, ulMask);
    State(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    State(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    State(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    // The stencil bits mark regions that several stages test in turn, so no stage may alter them.
    State(D3DRS_STENCILWRITEMASK, 0);
}

// Returns 0 for a null texture or a failed query, so a caller that divides by the result has to
// raise it first, as ReadWhichStagesRun does.
u32 Width(IDirect3DTexture9* pTexture)
{
    D3DSURFACE_DESC st = {};
    return pTexture && SUCCEEDED(pTexture->GetLevelDesc(0, &st)) ? st.Width : 0;
}

u32 Height(IDirect3DTexture9* pTexture)
{
    D3DSURFACE_DESC st = {};
    return pTexture && SUCCEEDED(pTexture->GetLevelDesc(0, &st)) ? st.Height : 0;
}

// 2n + 1 Gaussian taps (n = 2, 3, 4 by quality) as offsets at c0 (each
// offset o as (o x fx + o x fxo, ...) by the caller's mapping) and weights at c16.
template <typename Map>
void UploadGaussian(u32 ulQuality, f32 fTextureSize, f32 fDeviation, Map fnMap)
{
    // Nine entries are enough for the highest quality, which uses nine taps.
    f32 afWeights[9 * 4] = {};
    f32 afOffsets[9] = {};
    PFX_fn_vComputeGaussianWeights(afWeights, afOffsets, ulQuality, fTextureSize, fDeviation);
    // Quality 1 gives 2 * (1 + 2) + 1 = 7 taps. The count must agree with the shader slot the
    // caller has chosen from the same quality.
    const u32 ulTaps = 2 * (std::min(ulQuality, 2u) + 2) + 1;
    // Starts at zero because the mapping usually fills one axis only; the other one then stays
    // without offset.
    f32 afConstants[9 * 4] = {};
    for (u32 i = 0; i < ulTaps; ++i)
        fnMap(i, afOffsets[i], &afConstants[i * 4]);
    GDRV_fn_vSetPixelShaderConstants(0, afConstants, ulTaps);
    // At most nine registers are written from each start, c0 to c8 and c16 to c24, so offsets and
    // weights cannot overlap.
    GDRV_fn_vSetPixelShaderConstants(16, afWeights, ulTaps);
}

// Bright pass, glare and intensity: the bloom of the scene into bloom 2.
void DrawBloomChain(IDirect3DTexture9* pScene, IDirect3DSurface9* pDepth, const REN_st_ViewSettings& S,
                    const f32* pfU, u32 ulQuality)
{
    PFX_st_PostProcess* p = Post();
    // The scene's alpha becomes the bloom level from stencil bits 0x2 and 0x4.
    RenderInto(pScene);
    Device()->SetDepthStencilSurface(pDepth);
    // Only the alpha channel is written here, so the scene's colours survive these draws into the
    // scene texture itself.
    State(D3DRS_COLORWRITEENABLE, 8);
    PFX_fn_vSetShaderSlot(56);
    // The order matters, because a later row overwrites an earlier one. A pixel with both bits
    // passes all three tests and ends at 1.0, one with only bit 4 ends at 0.5, one with only bit 2
    // at 0, and one with neither keeps its alpha.
    const struct {
        DWORD m_ulBits;
        f32 m_fLevel;
    } kLevels[] = {{2, 0.0f}, {4, 0.5f}, {6, 1.0f}};
    for (const auto& st : kLevels) {
        StencilTest(D3DCMP_EQUAL, st.m_ulBits, st.m_ulBits);
        Constant(34, st.m_fLevel, st.m_fLevel, st.m_fLevel, st.m_fLevel);
        Quad(kFull);
    }
    State(D3DRS_STENCILENABLE, FALSE);
    State(D3DRS_COLORWRITEENABLE, 15);
    // Direct3D 9 wants a depth-stencil surface at least as large as the render target, so it is
    // taken off before the bloom textures become targets.
    Device()->SetDepthStencilSurface(nullptr);

    // Filled before the bright pass, because both that draw and the last draw of the chain sample
    // it.
    PFX_fn_vFillLookupTexture(&S, p->m_pTexLookupConstant);
    RenderInto(p->m_pTexBloomFinal);
    PFX_fn_vSetShaderSlot(4);
    Sampler(0, pScene, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR);
    Sampler(1, p->m_pTexLookupConstant, D3DTEXF_POINT);
    Quad(pfU);

    const u32 ulSide = std::min(ulQuality, 2u) + 2;
    const f32 fBloomWidth = static_cast<f32>(Width(p->m_pTexBloomFinal));
    const f32 fGlare = S.m_fGlareWidth;
    // Quality 0, 1 and 2 select slots 7, 6 and 5 for 5, 7 and 9 taps. One call serves all four
    // blur passes, since the tap count does not change between them.
    PFX_fn_vSetShaderSlot(7 - (ulSide - 2));
    // Source and destination must differ. The destination may still be on sampler 0 from the pass
    // before, but it is replaced there before the quad is drawn.
    auto Pass = [&](IDirect3DTexture9* pFrom, IDirect3DTexture9* pTo, auto fnMap) {
        RenderInto(pTo);
        Sampler(0, pFrom, D3DTEXF_LINEAR);
        UploadGaussian(ulQuality, fBloomWidth, 4.0f, fnMap);
        Quad(pfU);
    };
    // Four passes run back and forth, so the blurred image ends in m_pTexBloomFinal and
    // m_pTexBloomFinal2 is free for the closing draw. The first two spread it at full glare width,
    // the last two at about a fifth of that.
    Pass(p->m_pTexBloomFinal, p->m_pTexBloomFinal2, [&](u32, f32 o, f32* pf) { pf[0] = o * fGlare; });
    Pass(p->m_pTexBloomFinal2, p->m_pTexBloomFinal, [&](u32, f32 o, f32* pf) { pf[1] = o * fGlare; });
    Pass(p->m_pTexBloomFinal, p->m_pTexBloomFinal2, [&](u32 i, f32 o, f32* pf) {
        // The taps zigzag around the horizontal line. With o = 0.01 and a glare width of 2, x is
        // 0.00532, and y is -0.004 for even taps and 0.004 for odd ones.
        pf[0] = 1.33f * 0.2f * o * fGlare;
        pf[1] = (i % 2 == 0 ? -0.2f : 0.2f) * o * fGlare;
    });
    Pass(p->m_pTexBloomFinal2, p->m_pTexBloomFinal, [&](u32, f32 o, f32* pf) { pf[1] = 0.2f * o * fGlare; });

    // The result has to end here, because the combination samples m_pTexBloomFinal2.
    RenderInto(p->m_pTexBloomFinal2);
    PFX_fn_vSetShaderSlot(8);
    Sampler(0, p->m_pTexBloomFinal, D3DTEXF_LINEAR);
    Sampler(1, p->m_pTexLookupConstant, D3DTEXF_POINT);
    Quad(pfU);
    Filter(1, D3DTEXF_LINEAR);
    GDRV_fn_vSetTexture(1, nullptr);
}

// The combination's slot by (god rays, bloom, remap, distortion).
u32 CombinationSlot(bool G, bool B, bool R, bool D)
{
    // The sixteen entries are the slots 9 to 24, each used once, so every mix of the four effects
    // has its own shader. A new effect would double the table.
    static constexpr u8 kSlots[16] = {
        // index G + 2B + 4R + 8D
        9, 11, 10, 14, 13, 18, 16, 21, 12, 17, 15, 20, 19, 23, 22, 24,
    };
    // God rays, remap and distortion without bloom give 1 + 4 + 8 = 13, which is slot 23.
    return kSlots[(G ? 1 : 0) | (B ? 2 : 0) | (R ? 4 : 0) | (D ? 8 : 0)];
}

PFX_st_StageCounts s_stLastStages = {};

// The first run goes to the log, then every run whose stages drew other
// counts than the run before, up to a bound: a steady view logs once.
void LogStages(const PFX_st_StageCounts& st)
{
    constexpr u32 kMaxLines = 16;
    static char s_szLast[256] = "";
    static u32 s_ulLines = 0;
    // Stored before the early return, so PFX_fn_stGetLastStageCounts is up to date even for runs
    // that are not logged.
    s_stLastStages = st;
    char sz[sizeof s_szLast];
    PFX_fn_vFormatStageCounts(st, sz, sizeof sz);
    // The comparison is on the formatted text, so a changed rectangle or shader slot also counts
    // as a difference.
    if (s_ulLines >= kMaxLines || std::strcmp(sz, s_szLast) == 0)
        return;
    ++s_ulLines;
    // Both buffers have the same size, which keeps this whole-buffer copy in bounds.
    std::memcpy(s_szLast, sz, sizeof sz);
    Trov::LogF(Trov::LogInfo, "REN: post-processing %s\n", sz);
}

}  // namespace

// ---- colour overlay ----

void PFX_fn_vStartColourFade(u32 ulColour, u8 ucMode, f32 fTimeA, f32 fTimeB)
{
    PFX_st_ColourFade& st = Post()->m_stColourFade;
    st.m_ucMode = ucMode ? 1 : 0;
    // The alpha byte of the caller's colour is dropped. 0x80FF0000 starts as 0x00FF0000 in mode 0
    // and as 0xFFFF0000 in mode 1.
    st.m_ulColour = (ulColour & 0x00FFFFFFu) | (st.m_ucMode ? 0xFF000000u : 0u);
    // The levels are the fractions of each phase still to run, counting down from 1; the rates are
    // fractions per second.
    st.m_fLevelA = 1.0f;
    st.m_fLevelB = 1.0f;
    // The floor avoids a division by zero: a time of 0 gives a rate of 10000, which ends the phase
    // within 0.1 ms of frame time.
    st.m_fRateA = 1.0f / std::max(fTimeA, 1e-4f);
    st.m_fRateB = 1.0f / std::max(fTimeB, 1e-4f);
}

void PFX_fn_vShortenColourFade(f32 fTimeA, f32 fTimeB)
{
    PFX_st_ColourFade& st = Post()->m_stColourFade;
    // The second phase first: shortening the first must not touch a second
    // that already runs.
    const auto Shorten = [](f32 fTime, f32& fLevel, f32& fRate) {
        // A finished phase has a level of 0 or less, so a time of 0 or more leaves it alone.
        if (fTime >= fLevel)
            return;
        if (fTime == 0.0f)
            fLevel = 0.0f;
        else
            fRate = 1.0f / std::max(fTime, 1e-4f);
    };
    Shorten(fTimeB, st.m_fLevelB, st.m_fRateB);
    Shorten(fTimeA, st.m_fLevelA, st.m_fRateA);
}

bool PFX_fn_bColourFadeVisible()
{
    const PFX_st_ColourFade& st = Post()->m_stColourFade;
    // The phase that runs last decides: mode 1 finishes with its fall (A), mode 0 with its hold
    // (B).
    return st.m_ucMode ? st.m_fLevelA > 0.0f : st.m_fLevelB > 0.0f;
}

void PFX_fn_vDrawColorFade(u32 ulWidth, u32 ulHeight, bool bSameFrame)
{
    PFX_st_PostProcess* p = Post();
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    // Does nothing, not even the timing, unless the driver and the post-process object share one
    // device.
    if (!p->m_pDevice || !poDriver || poDriver->m_pDevice != p->m_pDevice)
        return;
    PFX_st_ColourFade& st = p->m_stColourFade;
    // Without the shader or the declaration only the drawing is skipped; the fade below still runs
    // on and can finish.
    if (p->m_pstPassThrough && p->m_pDeclaration) {
        poDriver->vBeginScene();
        poDriver->vSetPixelShader(p->m_pstPassThrough);
        // The vertices are already in pixels, so no vertex shader is needed to transform them.
        GDRV_fn_vSetVertexShader(nullptr);
        GDRV_fn_vBindVertexDeclaration(p->m_pDeclaration);
        // Pushed here and popped in reverse order after the draw; the two lists must stay mirror
        // images or states get each other's values.
        for (u32 ul : {D3DRS_ZENABLE, D3DRS_CULLMODE, D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE})
            poDriver->vPushRenderState(ul);
        poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        State(D3DRS_CULLMODE, D3DCULL_NONE);
        State(D3DRS_ALPHABLENDENABLE, TRUE);
        State(D3DRS_ALPHATESTENABLE, FALSE);
        State(D3DRS_ZENABLE, FALSE);
        const f32 w = static_cast<f32>(ulWidth), h = static_cast<f32>(ulHeight);
        // Position with rhw, then a colour, 20 bytes in all. The layout has to match the vertex
        // declaration bound above.
        struct Vertex {
            f32 x, y, z, rhw;
            u32 ulColour;
        };
        const Vertex astQuad[4] = {{0, 0, 0, 1, st.m_ulColour},
                                   {w, 0, 0, 1, st.m_ulColour},
                                   {0, h, 0, 1, st.m_ulColour},
                                   {w, h, 0, 1, st.m_ulColour}};
        // Only a successful draw is counted, as the stage tally is taken from this counter.
        if (SUCCEEDED(p->m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, astQuad, sizeof(Vertex))))
            ++p->m_ulDraws;
        for (u32 ul : {D3DRS_ALPHATESTENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_CULLMODE, D3DRS_ZENABLE})
            poDriver->vPopRenderState(ul);
        poDriver->vEndScene();
    }
    if (bSameFrame)
        return;
    // The timing moves after the draw, so the first frame shows the starting colour: transparent
    // in mode 0, opaque in mode 1.
    const f32 t = ENG_fn_pdGetClock()->m_fRealFrameTime;
    if (st.m_ucMode == 1 && st.m_fLevelB > 0.0f) {
        st.m_fLevelB -= st.m_fRateB * t;
    } else if (st.m_ucMode == 0 && st.m_fLevelA <= 0.0f) {
        // Full alpha is forced for the hold, because PFX_fn_vShortenColourFade can end the rise
        // before it has reached opaque.
        st.m_ulColour |= 0xFF000000u;
        st.m_fLevelB -= st.m_fRateB * t;
    } else {
        // In mode 0 with fTimeA = 2, a frame of 0.5 seconds takes the level from 1 to 0.75, so
        // alpha is 0.25 * 255 = 63 after truncation.
        st.m_fLevelA = std::max(st.m_fLevelA - st.m_fRateA * t, 0.0f);
        const f32 fAlpha = st.m_ucMode ? (st.m_fLevelB >= 0.0f ? st.m_fLevelB : st.m_fLevelA) : 1.0f - st.m_fLevelA;
        const f32 fByte = Trov::ClampFloat(fAlpha, 0.0f, 1.0f, 0.0f) * 255.0f;
        st.m_ulColour = (st.m_ulColour & 0x00FFFFFFu) | (static_cast<u32>(fByte) << 24);
    }
}

// ---- constants and shaders of the stages ----

u32 PFX_fn_ulSetBoxBlurShader(u32 ulTaps)
{
    ulTaps = std::max(ulTaps, 2u);
    // 3 taps give slot 29 and 16 taps slot 42. Both 2 and anything above 16 come to slot 28.
    const u32 ulSlot = ulTaps >= 3 && ulTaps <= 16 ? 26 + ulTaps : 28;
    PFX_fn_vSetShaderSlot(ulSlot);
    if (GDRV_g_lPixelShaderLevel >= 12) {
        const BOOL ab[2] = {FALSE, FALSE};
        GDRV_fn_vSetPixelShaderBools(0, ab, 2);
    }
    return ulSlot;
}

void PFX_fn_vSetDepthOfFieldConstants(const REN_st_ViewSettings* S, const REN_st_Camera* pstCamera)
{
    if (!S || !pstCamera || !Device())
        return;
    const f32 n = pstCamera->m_fNear, f = pstCamera->m_fFar;
    // Chosen so that Depth turns a view distance into projected depth: 0 at the near plane, 1 at
    // the far plane. With near 1 and far 101, q is -1.01 and r is 1.01, so distance 2 gives 0.505.
    // Near and far must differ.
    const f32 q = f * n / (n - f), r = f / (f - n);
    auto Depth = [&](f32 x) { return q / x + r; };
    const f32 d0 = Depth(S->m_fNearBlurStart);
    // Each limit is held at least 1e-5 beyond the one before, since the constants divide by their
    // differences. Equal start and end distances then give a very steep ramp instead of a division
    // by zero.
    const f32 d1 = std::max(Depth(S->m_fNearBlurEnd), d0 + 1e-5f);
    const f32 d2 = std::max(Depth(S->m_fFarBlurStart), d1 + 1e-5f);
    const f32 d3 = std::max(std::clamp(Depth(S->m_fFarBlurEnd), 0.0f, 1.0f), d2 + 1e-5f);
    // The first two values are scale and bias of the near ramp, 0 at d0 and 1 at d1: for 0.2 and
    // 0.6 they are 2.5 and -0.5, and depth 0.4 gives 0.5. The last value is the scale of the far
    // ramp.
    Constant(0, 1.0f / (d1 - d0), -d0 / (d1 - d0), S->m_fNearBlurAmount, S->m_fFarBlurAmount / (d3 - d2));
    // The third value is the bias of the far ramp; with the scale in c0.w it gives 0 at d2 and the
    // far blur amount at d3.
    Constant(1, d1 - d0, d3 - d2, -d2 * S->m_fFarBlurAmount / (d3 - d2), S->m_fBlurBorder / 256.0f);
}

void PFX_fn_vSetVelocityBlurConstants(f32 fSwitchX, f32 fSwitchY, f32 fAmount)
{
    if (!Device())
        return;
    Constant(100, 32.0f, 16.0f, 16.0f, fAmount);
    // The offsets are scaled by 0: every tap reads the pixel itself.
    constexpr f32 kScale = 0.0f;
    f32 afOffsets[15 * 4] = {};
    f32 afWeights[15 * 4] = {};
    for (u32 i = 0; i < 15; ++i) {
        afOffsets[i * 4 + 0] = (static_cast<f32>(i) - 6.5f) * fSwitchX * kScale;
        afOffsets[i * 4 + 1] = (static_cast<f32>(i) - 6.5f) * fSwitchY * kScale;
        // Fifteen equal weights add up to 1, so the average keeps the level of the image. The x
        // and y weights stay 0.
        afWeights[i * 4 + 2] = 1.0f / 15.0f;
        afWeights[i * 4 + 3] = 1.0f / 15.0f;
    }
    GDRV_fn_vSetPixelShaderConstants(0, afOffsets, 15);
    GDRV_fn_vSetPixelShaderConstants(16, afWeights, 15);
}

// ---- god rays ----

bool PFX_fn_bDrawGodRays(IDirect3DTexture9* pScene, const f32* pfRect, const REN_st_ViewSettings* S)
{
    PFX_st_PostProcess* p = Post();
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    // True is also the answer when nothing could be drawn, so the result does not tell whether the
    // target was filled.
    if (!S || !p->m_pDevice || !poDriver)
        return true;
    // The bloom texture serves as scratch space here, which is why god rays must come before the
    // bloom stage: that stage writes or clears it afterwards.
    RenderInto(p->m_pTexBloomFinal2);
    PFX_fn_vSetShaderSlot(0);
    Constant(0, S->m_fGodRayThreshold);
    State(D3DRS_ALPHATESTENABLE, FALSE);
    State(D3DRS_ALPHABLENDENABLE, FALSE);
    // Has no effect on the threshold draw; it prepares the passes of the loop that blend.
    poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    Sampler(0, pScene, D3DTEXF_LINEAR);
    Quad(pfRect);

    // The quality comes from the running call. When this is called on its own there are no
    // parameters and the lowest quality is taken, which is slot 3.
    const u32 ulQuality = s_pstParams ? std::min(s_pstParams->m_ulBlurQuality, 2u) : 0;
    const u32 ulSlot = 3 - ulQuality;
    const f32 sx = REN_g_afGodRayPosition[0], sy = REN_g_afGodRayPosition[1];
    for (u32 i = 0; i < 5; ++i) {
        // Even passes write the god-ray target, so the count has to stay odd for the result to end
        // there.
        const bool bToRays = i % 2 == 0;
        RenderInto(bToRays ? p->m_pTexGodRays : p->m_pTexBloomFinal2);
        Sampler(0, bToRays ? p->m_pTexBloomFinal2 : p->m_pTexGodRays, D3DTEXF_LINEAR);
        PFX_fn_vSetShaderSlot(ulSlot);
        // The first pass replaces whatever an earlier frame left in the target; later ones blend
        // over what theirs already holds.
        State(D3DRS_ALPHABLENDENABLE, i == 0 ? FALSE : TRUE);
        Constant(0, i == 0 ? 1.0f : 0.5f, 1.0f, 1.0f, 1.0f);
        // Turns the -1 to 1 position into texture coordinates with y down: (0, 0) becomes (0.5,
        // 0.5) and (-1, 1) becomes (0, 0).
        Constant(1, (sx + 1.0f) * 0.5f, 0.5f - sy * 0.5f);
        // The value grows with each pass, from 0.005 to 0.025.
        Constant(2, static_cast<f32>(i + 1) * 0.005f);
        Constant(3, pfRect[0], pfRect[1], pfRect[2], pfRect[3]);
        Quad(pfRect);
    }
    State(D3DRS_ALPHABLENDENABLE, FALSE);
    // The last pass leaves m_pTexBloomFinal2 on sampler 0, and the bloom stage renders into that
    // texture next.
    GDRV_fn_vSetTexture(0, nullptr);
    return true;
}

// ---- screen blur ----

void PFX_fn_vApplyScreenBlur(IDirect3DSurface9* pOutput, const f32* pfRect, const REN_st_ViewSettings* S,
                             u32 ulBlurQuality, bool bIntoTempScreen2)
{
    PFX_st_PostProcess* p = Post();
    if (!S || !p->m_pDevice)
        return;
    static constexpr u32 kCaps[3] = {5, 8, 16};
    // The quality caps the number of taps the view asks for: a setting of 12 at quality 1 becomes
    // 8.
    const u32 N = kCaps[std::min(ulBlurQuality, 2u)];
    for (u32 i = 0; i < 3; ++i)
        Filter(i, D3DTEXF_LINEAR);
    const u32 ulRegion = S->m_ulBlurRegion;
    const bool bRegion = ulRegion == 1 || ulRegion == 2;
    // Relies on the depth-stencil surface that BackToOutput has bound again. Any region value
    // other than 1 or 2 blurs the whole image.
    if (bRegion)
        StencilTest(ulRegion == 1 ? D3DCMP_EQUAL : D3DCMP_NOTEQUAL, 0x20, 0x20);

    // Horizontal into TempScreen1, so no pass reads what it writes.
    const u32 tx = std::max(std::min<u32>(S->m_ucBlurTapsX, N), 2u);
    RenderInto(p->m_pTexTempScreen1);
    // The width is measured on a picture 1280 wide, so the blur looks alike at every resolution. A
    // width of 16 with 8 taps gives 16 / 10240 = 0.0015625.
    Constant(32, S->m_fBlurWidthX / (1280.0f * static_cast<f32>(tx)));
    PFX_fn_ulSetBoxBlurShader(tx);
    Sampler(0, p->m_pTexTempScreen2, D3DTEXF_LINEAR);
    Quad(pfRect);

    const u32 ty = std::max(std::min<u32>(S->m_ucBlurTapsY, N), 2u);
    if (bIntoTempScreen2)
        RenderInto(p->m_pTexTempScreen2);
    else
        Device()->SetRenderTarget(0, pOutput);
    // The same for the vertical axis, measured on a picture 720 high, with the horizontal part set
    // to 0.
    Constant(32, 0.0f, S->m_fBlurWidthY / (720.0f * static_cast<f32>(ty)));
    PFX_fn_ulSetBoxBlurShader(ty);
    Sampler(0, p->m_pTexTempScreen1, D3DTEXF_LINEAR);
    Quad(pfRect);

    for (u32 i = 0; i < 3; ++i)
        Filter(i, D3DTEXF_POINT);
    if (bRegion) {
        // Outside the region the unblurred image: already in place when the
        // blur went back into TempScreen2.
        if (!bIntoTempScreen2) {
            // The opposite test fills exactly the pixels that the blur left out. TempScreen2 still
            // holds the unblurred image, because the blur went to the output.
            StencilTest(ulRegion == 1 ? D3DCMP_NOTEQUAL : D3DCMP_EQUAL, 0x20, 0x20);
            PFX_fn_vSetShaderSlot(54);
            GDRV_fn_vBindTexture(0, p->m_pTexTempScreen2);
            Quad(pfRect);
        }
        State(D3DRS_STENCILENABLE, FALSE);
    }
}

// ---- the pass ----

const PFX_st_StageCounts& PFX_fn_stGetLastStageCounts()
{
    return s_stLastStages;
}

void PFX_fn_vFormatStageCounts(const PFX_st_StageCounts& st, char* szOut, u32 ulSize)
{
    // Indexed by PFX_eStage, so the names must keep its order. A stage added to the enum without a
    // name here would leave a null pointer for the %s below.
    static const char* const s_aszNames[PFX_eStage_Count] = {"heat",        "god rays",       "bloom",
                                                             "combination", "velocity blur",  "screen blur",
                                                             "depth of field", "second stage", "colour fade"};
    if (!szOut || ulSize == 0)
        return;
    szOut[0] = 0;
    u32 ulTotal = 0;
    s32 n = std::snprintf(szOut, ulSize, "%ux%u at (%u, %u):", st.m_uwWidth, st.m_uwHeight, st.m_uwX, st.m_uwY);
    // snprintf returns the length it would have needed, so n can reach ulSize when the text is
    // cut. Stopping there keeps ulSize - n from wrapping round to a huge size.
    for (u32 e = 0; e < PFX_eStage_Count && n >= 0 && static_cast<u32>(n) < ulSize; ++e) {
        ulTotal += st.m_aulDraws[e];
        const u32 ulSlot = e == PFX_eStage_Combination ? st.m_ulCombinationSlot
                           : e == PFX_eStage_SecondStage ? st.m_ulSecondSlot
                                                         : 0;
        n += ulSlot ? std::snprintf(szOut + n, ulSize - n, "%s %s %u (slot %u)", e ? "," : "", s_aszNames[e],
                                    st.m_aulDraws[e], ulSlot)
                    : std::snprintf(szOut + n, ulSize - n, "%s %s %u", e ? "," : "", s_aszNames[e], st.m_aulDraws[e]);
    }
    if (n >= 0 && static_cast<u32>(n) < ulSize)
        std::snprintf(szOut + n, ulSize - n, "; %u draw%s", ulTotal, ulTotal == 1 ? "" : "s");
}

namespace {

// What the steps of one post-processing run share: the call's parameters,
// the view's settings, which stages run, the rectangle, the surfaces kept
// and where the combined image goes, and the draws of each stage.
struct PostRun {
    const PFX_st_PassParams* pst;
    PFX_st_PostProcess* p;
    IDirect3DDevice9* pDevice;
    const REN_st_Viewport* pTarget;
    // A reference to the blender's settings, not a copy, so the blender has to outlive the run.
    const REN_st_ViewSettings& S;
    REN_st_RendererState* pstState;
    // G is god rays, D heat distortion particles, B bloom, R the view's own colour curves, SB
    // screen blur, F depth of field, Z zoom and V distortion in the second stage. They are set
    // once at the start and then only read.
    bool G = false, D = false, B = false, R = false, SB = false, F = false, Z = false, V = false;
    u32 ulQuality = 0;
    f32 W = 1.0f, H = 1.0f;
    // The view's rectangle in the scene texture: left, top, right, bottom as fractions.
    f32 U[4] = {};
    u32 s = 0;  // the second stage's selector: distortion 1, depth of field 2, zoom 4
    // This and the depth surface are references owned by the run, taken at its start and released
    // in RestoreOutputAndDepth.
    IDirect3DSurface9* pOutput = nullptr;
    IDirect3DSurface9* pDepth = nullptr;
    IDirect3DTexture9* pImage = nullptr;  // null: the output
    PFX_st_StageCounts stTally = {};
};

// The draws a stage's body makes go to its count, for the log.
template <class Body>
void Stage(PostRun& r, PFX_eStage e, Body body)
{
    // Works by difference, so a draw is counted only if it raises m_ulDraws.
    const u32 ulMark = r.p->m_ulDraws;
    body();
    r.stTally.m_aulDraws[e] += r.p->m_ulDraws - ulMark;
}

void ReadWhichStagesRun(PostRun& r)
{
    const PFX_st_PassParams* pst = r.pst;
    const REN_st_ViewSettings& S = r.S;
    const u32 E = S.m_ulEnabledGroups;
    // Without the glow option neither god rays nor bloom are drawn this
    // frame, so the combination reads neither.
    r.G = pst->m_bGlowOption && pst->m_bGodRaysOption && REN_g_fGodRayIntensity > 1e-4f;
    // Needs the option, a renderer state and a raised special flag. V below depends on the option
    // and the view's group bit instead, so either can be on without the other.
    r.D = pst->m_bHeatOption && r.pstState && r.pstState->m_ulSpecialFlag > 0;
    r.B = pst->m_bGlowOption && (S.m_astBloom[0].m_fIntensity > 0.01f || S.m_astBloom[1].m_fIntensity > 0.01f ||
                                 S.m_fBloomIntensity2 > 0.01f);
    r.R = (E & kRemap) != 0;
    r.SB = (E & kScreenBlur) != 0;
    r.F = (E & kDepthOfField) != 0;
    r.Z = (E & kZoom) != 0;
    r.V = pst->m_bHeatOption && (E & kDistortion) != 0;
    r.ulQuality = std::min(pst->m_ulBlurQuality, 2u);

    // At least 1, because the rectangle is divided by it even when the size query fails.
    r.W = static_cast<f32>(std::max(Width(pst->m_pSceneTexture), 1u));
    r.H = static_cast<f32>(std::max(Height(pst->m_pSceneTexture), 1u));
    // In a scene texture 1280 wide, a view from 320 to 960 gives 0.25 and 0.75.
    r.U[0] = pst->m_uwLeft / r.W;
    r.U[1] = pst->m_uwTop / r.H;
    r.U[2] = pst->m_uwRight / r.W;
    r.U[3] = pst->m_uwBottom / r.H;

    r.stTally.m_uwX = pst->m_uwLeft;
    r.stTally.m_uwY = pst->m_uwTop;
    r.stTally.m_uwWidth = static_cast<u16>(pst->m_uwRight - pst->m_uwLeft);
    r.stTally.m_uwHeight = static_cast<u16>(pst->m_uwBottom - pst->m_uwTop);
}

// 1. States; the output and the depth-stencil surface are kept.
void SetStatesKeepingOutputAndDepth(PostRun& r)
{
    SetPassStates();
    // Both getters add a reference. When no depth-stencil surface is bound the pointer stays null,
    // and putting null back later is valid.
    r.pDevice->GetRenderTarget(0, &r.pOutput);
    r.pDevice->GetDepthStencilSurface(&r.pDepth);
}

// 2. Heat distortion map.
void DrawHeatDistortionMap(PostRun& r)
{
    const PFX_st_PassParams* pst = r.pst;
    Stage(r, PFX_eStage_Heat, [&] {
        if (!pst->m_pDistortionTexture || !pst->m_pSourceDepthStencil)
            return;
        RenderInto(pst->m_pDistortionTexture);
        r.pDevice->SetDepthStencilSurface(pst->m_pSourceDepthStencil);
        // Cleared to the middle value, 127 of 255 in each channel, even when no particles follow,
        // so nothing from an earlier frame remains.
        r.pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x7F7F7F7Fu, 1.0f, 0);
        if (r.D) {
            REN_fn_vDrawDistortionParticles(pst->m_pstViewViewport);
            // The particles are drawn in the caller's map and then carried into the texture that
            // the combination and the second stage sample.
            RenderInto(r.p->m_pTexVelocityAndDuDv_ColorBuffer);
            PFX_fn_vSetShaderSlot(58);
            Sampler(0, pst->m_pDistortionTexture, D3DTEXF_LINEAR);
            Quad(kFull);
        }
    });
}

// 3. States again, without a depth-stencil surface.
void SetStatesWithoutDepth(PostRun& r)
{
    SetPassStates();
    r.pDevice->SetDepthStencilSurface(nullptr);
}

// 4. The stages' targets, made at the scene's size or cleared once.
void MakeOrClearTargets(PostRun& r)
{
    // One texture stands for the whole set: while it is null, each run tries to create the
    // targets.
    if (!r.p->m_pTexBloomFinal && PFX_fn_vCreateTargets(static_cast<u32>(r.W), static_cast<u32>(r.H)))
        PFX_fn_vClearTargets();
    else if (!r.p->m_bTargetsCleared)
        PFX_fn_vClearTargets();
}

// 5. Glow stage.
void DrawGlow(PostRun& r)
{
    const PFX_st_PassParams* pst = r.pst;
    // With the option off nothing is drawn or cleared; G and B are both false then, which leads to
    // combination shaders without these effects.
    if (!pst->m_bGlowOption)
        return;
    Stage(r, PFX_eStage_GodRays, [&] {
        if (r.G)
            PFX_fn_bDrawGodRays(pst->m_pSceneTexture, kFull, &r.S);
    });
    Stage(r, PFX_eStage_Bloom, [&] {
        if (r.B) {
            DrawBloomChain(pst->m_pSceneTexture, r.pDepth, r.S, r.U, r.ulQuality);
        } else {
            // Without bloom the texture still holds the scratch image of the god rays or an older
            // frame, so it is emptied before the combination has it on its samplers.
            RenderInto(r.p->m_pTexBloomFinal2);
            r.pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        }
    });
}

// 6. Back to the output.
void BackToOutput(PostRun& r)
{
    // The combination and the screen blur test stencil bits, so the surface that was taken off for
    // the glow stage has to come back first.
    r.pDevice->SetDepthStencilSurface(r.pDepth);
    r.pDevice->SetRenderTarget(0, r.pOutput);
    Sampler(0, r.pst->m_pSceneTexture, D3DTEXF_POINT);
    Sampler(2, r.p->m_pTexBloomFinal2, D3DTEXF_LINEAR);
}

// 7. Curves.
void FillCurves(PostRun& r)
{
    PFX_fn_vFillRemapTexture(r.R ? r.S.m_afColorCurves : r.pst->m_pfTargetCurves, r.pst->m_pTargetRemapTexture);
    Sampler(3, r.pst->m_pViewRemapTexture, D3DTEXF_LINEAR);
}

// 8. Saturation key and the target's values.
void SetSaturationKeyAndTargetValues(PostRun& r)
{
    const f32 k = r.pst->m_fSaturationKey;
    const f32 a = r.pTarget->m_afValuesB[0], b = r.pTarget->m_afValuesB[1], c = r.pTarget->m_afValuesB[2];
    // A key of 0.25 gives 1.25 and -0.25, which still add up to 1; a negative key gives 1 and 0.
    // With b = 2 the last value is 4.
    Constant(0, k >= 0.0f ? 1.0f + k : 1.0f, k >= 0.0f ? -k : 0.0f, REN_g_fGodRayIntensity, b * b);
    // With a = 4, b = 2 and c = 1 this is 9, 9 - 4 = 5 and 2 / 4 = 0.5. The quotient is 0 when a
    // is 0.
    Constant(1, (b + c) * (b + c), (b + c) * (b + c) - b * b, a != 0.0f ? b / a : 0.0f, 0.0f);
    Constant(2, 1.0f);
}

// 9. The combination's other samplers. Sampler 4 would hold the output
// texture, which no combination reads and which is often the draw's own
// target: it stays empty.
void BindCombinationSamplers(PostRun& r)
{
    GDRV_fn_vSetTexture(4, nullptr);
    Sampler(5, r.p->m_pTexGodRays, D3DTEXF_LINEAR);
    Sampler(6, r.pst->m_pDistortionTexture ? r.p->m_pTexVelocityAndDuDv_ColorBuffer : nullptr, D3DTEXF_LINEAR);
    Sampler(7, r.p->m_pTexBloomFinal2, D3DTEXF_LINEAR);
}

// 10. The combination goes where the next stage reads it, else to the output.
void ChooseCombinationTarget(PostRun& r)
{
    // Each effect is one bit, so distortion with zoom gives 1 + 4 = 5.
    r.s = (r.V ? 1 : 0) + (r.F ? 2 : 0) + (r.Z ? 4 : 0);
    // Screen blur and depth of field both read TempScreen2, so the image must be there whenever
    // one of them runs. If no later stage needs it, the pointer stays null and the draw goes to
    // the output bound in BackToOutput.
    if (r.SB || r.F || r.V)
        r.pImage = r.p->m_pTexTempScreen2;
    else if (r.Z)
        r.pImage = r.p->m_pTexTempScreen1;
    if (r.pImage)
        RenderInto(r.pImage);
}

// 11, 12. The combination.
void DrawCombination(PostRun& r)
{
    const REN_st_ViewSettings& S = r.S;
    Stage(r, PFX_eStage_Combination, [&] {
        r.stTally.m_ulCombinationSlot = CombinationSlot(r.G, r.B, r.R, r.D);
        PFX_fn_vSetShaderSlot(r.stTally.m_ulCombinationSlot);
        const u32 ulRegion = r.R ? S.m_ulRemapRegion : 0;
        // The settings are percentages: 100 becomes 1.0.
        if (r.R)
            Constant(35, S.m_afSaturation[0] * 0.01f, S.m_afSaturation[1] * 0.01f, S.m_afSaturation[2] * 0.01f, 1.0f);
        if (ulRegion == 1 || ulRegion == 2) {
            StencilTest(ulRegion == 1 ? D3DCMP_EQUAL : D3DCMP_NOTEQUAL, 16, 16);
            Quad(r.U);
            // Only the comparison is turned round; reference and mask stay at 16. Each pixel is
            // therefore drawn by exactly one of the two quads.
            State(D3DRS_STENCILFUNC, ulRegion == 1 ? D3DCMP_NOTEQUAL : D3DCMP_EQUAL);
            Constant(35, 1.0f, 1.0f, 1.0f, 1.0f);
            // The pixels outside the region get the fade partner's curves and a saturation of 1.
            // The texture may only be refilled after the first quad, which still needs the view's
            // curves.
            PFX_fn_vFillRemapTexture(r.pTarget->m_pstBlender->m_stFadePartner.m_afColorCurves,
                                     r.pst->m_pTargetRemapTexture);
            Quad(r.U);
            State(D3DRS_STENCILENABLE, FALSE);
        } else {
            Quad(r.U);
        }
    });
}

// 13. Velocity blur of the distortion map.
void BlurDistortionVelocity(PostRun& r)
{
    PFX_st_PostProcess* p = r.p;
    const f32 fAmount = r.S.m_fMotionBlurAmount;
    Stage(r, PFX_eStage_VelocityBlur, [&] {
        // Written as a negated comparison, so an amount that is not a number also skips the blur.
        if (!r.V || !(fAmount > 0.0f))
            return;
        PFX_fn_vSetShaderSlot(27);
        RenderInto(p->m_pTexVelocityAndDuDv_ColorBuffer2);
        PFX_fn_vSetVelocityBlurConstants(1.0f, 0.0f, fAmount);
        Sampler(0, p->m_pTexVelocityAndDuDv_ColorBuffer, D3DTEXF_LINEAR);
        // Sampler 6 has held the colour buffer since the combination, and the second pass renders
        // into that texture.
        GDRV_fn_vSetTexture(6, nullptr);
        Quad(r.U);
        // The second pass goes back into the first buffer, because the second stage reads the map
        // from there. The combination has already been drawn and used the map as it was before
        // this blur.
        RenderInto(p->m_pTexVelocityAndDuDv_ColorBuffer);
        PFX_fn_vSetVelocityBlurConstants(0.0f, 1.0f, fAmount);
        Sampler(0, p->m_pTexVelocityAndDuDv_ColorBuffer2, D3DTEXF_LINEAR);
        Quad(r.U);
        GDRV_fn_vSetTexture(0, nullptr);
        if (r.pst->m_pDistortionTexture)
            GDRV_fn_vBindTexture(6, p->m_pTexVelocityAndDuDv_ColorBuffer);
    });
}

// 14. Screen blur: back into TempScreen2 when depth of field or the
// second stage reads it.
void DrawScreenBlur(PostRun& r)
{
    Stage(r, PFX_eStage_ScreenBlur, [&] {
        if (!r.SB)
            return;
        UnbindTextures(8);
        PFX_fn_vApplyScreenBlur(r.pOutput, r.U, &r.S, r.ulQuality, r.F || r.s != 0);
        // The blurred image is now in the output itself, so no texture holds it any more.
        if (!(r.F || r.s != 0))
            r.pImage = nullptr;
    });
}

// 15. Depth of field.
void DrawDepthOfField(PostRun& r)
{
    PFX_st_PostProcess* p = r.p;
    Stage(r, PFX_eStage_DepthOfField, [&] {
        if (!r.F)
            return;
        UnbindTextures(8);
        Sampler(0, p->m_pTexTempScreen2, D3DTEXF_LINEAR);
        TEX_st_Texture* pstDepthTexture = r.pstState ? r.pstState->m_pstTarget512 : nullptr;
        Sampler(1, pstDepthTexture ? pstDepthTexture->m_pTexture : nullptr, D3DTEXF_POINT);
        if (r.pstState)
            PFX_fn_vSetDepthOfFieldConstants(&r.S, r.pstState->m_pstCamera);
        RenderInto(p->m_pTexDepthOfFieldA);
        PFX_fn_vSetShaderSlot(43);
        // Drawn directly instead of through Quad, because the last rectangle is the full one and
        // the others are the view's.
        PFX_fn_vDrawFullScreenQuad(r.U, r.U, r.U, kFull);
        GDRV_fn_vSetTexture(1, nullptr);
        GDRV_fn_vSetTexture(2, nullptr);
        GDRV_fn_vSetTexture(7, nullptr);
        // Quality 0, 1 and 2 select slots 46, 45 and 44, in step with the tap count that
        // UploadGaussian uses.
        PFX_fn_vSetShaderSlot(46 - r.ulQuality);
        const f32 fWidth = r.S.m_fDofBlurWidth;
        // Horizontal and vertical passes alternate, the first with twice the deviation of the
        // rest. The number of rows must stay even: the passes go from A to B and back, and the
        // second stage reads A.
        const struct {
            bool m_bHorizontal;
            f32 m_fDeviation;
        } kPasses[] = {{true, 4.0f}, {false, 2.0f}, {true, 2.0f}, {false, 2.0f}};
        for (u32 i = 0; i < 4; ++i) {
            const bool bToB = i % 2 == 0;
            RenderInto(bToB ? p->m_pTexDepthOfFieldB : p->m_pTexDepthOfFieldA);
            Sampler(0, bToB ? p->m_pTexDepthOfFieldA : p->m_pTexDepthOfFieldB, D3DTEXF_LINEAR);
            const bool bHorizontal = kPasses[i].m_bHorizontal;
            UploadGaussian(r.ulQuality, r.W, kPasses[i].m_fDeviation, [&](u32, f32 o, f32* pf) {
                pf[bHorizontal ? 0 : 1] = o * fWidth;
            });
            Quad(r.U);
        }
        GDRV_fn_vSetTexture(0, nullptr);
    });
}

// 16. Second stage, reading where the image is.
void DrawSecondStage(PostRun& r)
{
    const REN_st_ViewSettings& S = r.S;
    Stage(r, PFX_eStage_SecondStage, [&] {
        if (r.s == 0)
            return;
        r.pDevice->SetRenderTarget(0, r.pOutput);
        UnbindTextures(8);
        // Not null here: each effect that makes the selector non-zero has also given the image a
        // texture in ChooseCombinationTarget, and the screen blur keeps it in TempScreen2.
        Sampler(1, r.pImage, D3DTEXF_LINEAR);
        if (r.V) {
            Sampler(0, r.p->m_pTexVelocityAndDuDv_ColorBuffer, D3DTEXF_LINEAR);
            Constant(0, S.m_fDistortionScaleX, S.m_fDistortionScaleY);
        }
        if (r.F)
            Sampler(3, r.p->m_pTexDepthOfFieldA, D3DTEXF_LINEAR);
        if (r.Z)
            Constant(1, S.m_fZoomCentreX, S.m_fZoomCentreY, S.m_fZoomStrength * 0.005f);
        // Indexed by the selector; entry 0 is not reached. Depth of field with zoom is 2 + 4 = 6,
        // which is slot 52.
        static constexpr u8 kSecondSlots[8] = {0, 47, 48, 50, 49, 51, 52, 53};
        r.stTally.m_ulSecondSlot = kSecondSlots[r.s];
        PFX_fn_vSetShaderSlot(kSecondSlots[r.s]);
        Quad(r.U);
        UnbindTextures(8);
        // Must follow the quad above, which still samples the velocity map.
        if (r.V)
            PFX_fn_vClearVelocityTargets(false, (S.m_ulFlags & REN_C_ulViewFlagCameraMotion) != 0);
    });
}

// 17. The loading-screen capture, under the driver's loading lock.
void CaptureForLoadingScreen(PostRun& r)
{
    r.pDevice->SetRenderTarget(0, r.pOutput);
    // Comes before the overlay, so the captured picture does not contain the colour fade.
    GDRV_fn_vPostProcessCapture();
}

// 18. Colour overlay.
void DrawColourOverlay(PostRun& r)
{
    Stage(r, PFX_eStage_ColourFade, [&] {
        if (!PFX_fn_bColourFadeVisible())
            return;
        const f32 fStamp = r.pstState ? r.pstState->m_fRealTime : 0.0f;
        // A second view with the same time stamp draws the overlay again but does not advance it,
        // so the fade keeps its speed however many views a frame has.
        PFX_fn_vDrawColorFade(r.pTarget->m_uwBaseWidth, r.pTarget->m_uwBaseHeight, fStamp == r.p->m_fFadeTimeStamp);
        r.p->m_fFadeTimeStamp = fStamp;
    });
}

// 19. The output and the depth-stencil surface back, the samplers emptied
// and the kept surfaces let go.
void RestoreOutputAndDepth(PostRun& r)
{
    r.pDevice->SetDepthStencilSurface(r.pDepth);
    r.pDevice->SetRenderTarget(0, r.pOutput);
    // Leaves none of the pass's textures on these samplers, so later drawing can use them as
    // targets.
    for (u32 i : {0u, 1u, 2u, 3u, 6u})
        GDRV_fn_vSetTexture(i, nullptr);
    Filter(7, D3DTEXF_POINT);
    // Gives back the references taken at the start; without this every run would leak one of each
    // surface.
    if (r.pOutput)
        r.pOutput->Release();
    if (r.pDepth)
        r.pDepth->Release();
}

}  // namespace

// Refuses to start, with no state touched, unless there is a scene texture, a shared device and a
// target viewport with a blender, as the settings are read from the blender. The stages below must
// keep their order, because each relies on targets, samplers or flags left by earlier ones.
void PFX_fn_vRunPostProcess(const PFX_st_PassParams* pst)
{
    PFX_st_PostProcess* p = Post();
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    if (!pst || !pst->m_pSceneTexture || !p->m_pDevice || !poDriver || poDriver->m_pDevice != p->m_pDevice)
        return;
    const REN_st_Viewport* pTarget = pst->m_pstTargetViewport;
    if (!pTarget || !pTarget->m_pstBlender)
        return;
    // Set only while the run lasts; PFX_fn_bDrawGodRays takes its quality from here.
    s_pstParams = pst;
    // The values are matched to the first six members of PostRun by position, so those members
    // must keep their order.
    PostRun r{pst, p, p->m_pDevice, pTarget, pTarget->m_pstBlender->m_stCurrent, REN_g_pstRendererState};
    ReadWhichStagesRun(r);
    SetStatesKeepingOutputAndDepth(r);
    DrawHeatDistortionMap(r);
    SetStatesWithoutDepth(r);
    MakeOrClearTargets(r);
    DrawGlow(r);
    BackToOutput(r);
    FillCurves(r);
    SetSaturationKeyAndTargetValues(r);
    BindCombinationSamplers(r);
    ChooseCombinationTarget(r);
    DrawCombination(r);
    BlurDistortionVelocity(r);
    DrawScreenBlur(r);
    DrawDepthOfField(r);
    DrawSecondStage(r);
    CaptureForLoadingScreen(r);
    DrawColourOverlay(r);
    // Comes after the overlay, the last stage that draws, so the tally is complete.
    LogStages(r.stTally);
    RestoreOutputAndDepth(r);
    // The parameters belong to the caller and may be gone after the return, so the pointer must
    // not outlive the run.
    s_pstParams = nullptr;
}
