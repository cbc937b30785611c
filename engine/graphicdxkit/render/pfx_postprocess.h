#pragma once
// Post-processing's device objects: the twelve named targets and the lookup
// texture (made only with HDR), the 59 shader slots compiled from built-in
// HLSL, the pass-through pixel shader with its declaration, and the
// full-screen quad; the Gaussian weights and the lookup fill that feed them.
// Targets go with a device loss and come back at the new size on resize.
#include "platform/d3d9/d3d9.h"
#include "trov/core/trov_types.h"

struct GDRV_st_Shader;
struct REN_st_ViewSettings;

constexpr u32 PFX_C_ulSlots = 59;
// The full-screen quad's vertex format: XYZRHW with three coordinate pairs.
constexpr u32 PFX_C_ulQuadFvf = 0x304;
constexpr u32 PFX_C_ulQuadStride = 40;
// The pixel-shader level from which the slots are compiled.
constexpr s32 PFX_C_lMinPixelShaderLevel = 11;

// State of the colour overlay fade, kept here for the pass that runs it.
struct PFX_st_ColourFade {
    u32 m_ulColour;
    f32 m_fRateA;
    f32 m_fRateB;
    f32 m_fLevelB;
    f32 m_fLevelA;
    u8 m_ucMode;
};

struct PFX_st_PostProcess {
    IDirect3DTexture9* m_pTexTempScreen1;  // full size
    IDirect3DTexture9* m_pTexTempScreen2;
    IDirect3DTexture9* m_pTexVelocityAndDuDv_ColorBuffer;  // small: du/dv in red, green; velocity in blue, alpha
    IDirect3DTexture9* m_pTexVelocityAndDuDv_ColorBuffer2;
    IDirect3DSurface9* m_pTexVelocityAndDuDv_DepthStencil;
    u8 m_bTargetsCleared;  // 0 until the small targets were cleared once after their creation
    IDirect3DTexture9* m_pTexBloomFinal;
    IDirect3DTexture9* m_pTexBloomFinal2;
    IDirect3DTexture9* m_pTexDepthOfFieldA;  // 40 %
    IDirect3DTexture9* m_pTexDepthOfFieldB;
    IDirect3DTexture9* m_pTexLookupConstant;  // 32 x 1
    IDirect3DTexture9* m_pTexGodRays;
    u32 m_ulWord;
    IDirect3DTexture9* m_pTexDebug;
    PFX_st_ColourFade m_stColourFade;
    f32 m_fFadeTimeStamp;
    IDirect3DVertexDeclaration9* m_pDeclaration;  // POSITIONT float4 and a colour
    // The full-screen quad's FVF as the declaration the device takes.
    IDirect3DVertexDeclaration9* m_pQuadDeclaration;
    GDRV_st_Shader* m_pstPassThrough;
    GDRV_st_Shader* m_apstVertexShaders[PFX_C_ulSlots];
    GDRV_st_Shader* m_apstPixelShaders[PFX_C_ulSlots];
    u8 m_bShadersCompiled;
    IDirect3DDevice9* m_pDevice;
    u32 m_ulDraws;  // full-screen quads and overlay strips drawn, for the stage tally
};

// The one instance.
PFX_st_PostProcess* PFX_fn_pstGetPostProcess();

// Settings the engine options set (ENG_fn_bApplyOption): 0x8 glow, 0x40 god
// rays, 0x80 heat distortion, bits 8-9 the blur quality.
extern u32 PFX_g_ulPostProcessFlags;

// Once, by the driver's start-up, with the back-buffer size: every member
// cleared, the device kept, the resize and loss hooks installed, the targets
// made when HDR is on, the pass-through shader assembled and its declaration
// made (each left null when it fails).
void PFX_fn_vCreatePostProcess(u32 ulWidth, u32 ulHeight);
// Releases the slots, the targets, the pass-through shader, the
// declarations, and takes the hooks out of the driver.
void PFX_fn_vReleasePostProcess();

// Target sizes from a source of W x H: small up15(W / 5 + 16) x up15(H / 5 +
// 16), 40 % up15(trunc(W x 0.4)) x ...; up15 rounds up to a multiple of 15
// and a size of 0 becomes 1.
u32 PFX_fn_ulSmallSize(u32 ulSize);
u32 PFX_fn_ulFortyPercentSize(u32 ulSize);
// Makes the targets in their order; false at the first one the device
// refuses (those made so far remain, the rest stay null).
bool PFX_fn_vCreateTargets(u32 ulWidth, u32 ulHeight);
// Releases every target that exists; true.
bool PFX_fn_bReleaseTargets();
bool PFX_fn_bOnDeviceResize(u32 ulWidth, u32 ulHeight);
bool PFX_fn_bOnDeviceRelease();
// God rays, bloom and bloom 2 to black, the velocity buffers to 0x80808080
// and 0; then the targets count as cleared.
void PFX_fn_vClearTargets();
// The velocity buffer to 0x80808000 with camera motion, else 0x80808080;
// with both buffers colour buffer 2 to 0 as well.
void PFX_fn_vClearVelocityTargets(bool bBothBuffers, bool bCameraMotion);

// Below pixel-shader level 11 every slot stays empty and nothing is marked;
// otherwise the shared vertex shader fills every vertex slot and each pixel
// slot gets its shader (a failed request leaves the slot empty). Once.
void PFX_fn_vCompileHdrShaders();
void PFX_fn_vReleaseShaders();
// Sets the slot's shaders on the device; an empty slot changes nothing.
void PFX_fn_vSetShaderSlot(u32 ulSlot);

// A quad over the destination rectangle of render target 0 (fractions left,
// top, right, bottom) with texture rectangles for coordinate sets 0 to 2 (the
// last two may be null): pre-transformed, no vertex shader.
void PFX_fn_vDrawFullScreenQuad(const f32* pfDestination, const f32* pfTexture0, const f32* pfTexture1,
                                const f32* pfTexture2);

// Gaussian taps for quality 0, 1, 2 (2, 3, 4 taps a side): offsets k / size
// then their negatives then 0; weights (float4 each) in the same order,
// normalised to sum to 1. Arrays of at least 9 entries.
void PFX_fn_vComputeGaussianWeights(f32* pfWeights, f32* pfOffsets, u32 ulQuality, f32 fTextureSize,
                                    f32 fDeviation);
// The first four texels of the lookup: bloom levels 0 to 2 (contrast,
// saturation, threshold) and the three intensities.
void PFX_fn_vFillLookupTexture(const REN_st_ViewSettings* pstSettings, IDirect3DTexture9* pTexture);
// The remap texture from curves in texel units: blue, green, red, 255 per
// texel; a texture that cannot be locked stays as it was.
void PFX_fn_vFillRemapTexture(const f32* pfCurves, IDirect3DTexture9* pTexture);
