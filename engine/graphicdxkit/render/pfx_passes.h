#pragma once
// The steps of post-processing's two passes (pfx_post_pass.cpp,
// pfx_velocity_pass.cpp), for the passes themselves and their tests; the
// passes' entry points are in ren_render.h.
#include "engine/foundation/mth_types.h"
#include "platform/d3d9/d3d9.h"
#include "trov/core/trov_types.h"

struct REN_st_Camera;
struct REN_st_RendererState;
struct REN_st_ViewSettings;
struct REN_st_Viewport;

// ---- the post-processing pass ----
// The five radial god-ray passes after the tone map, ending in the god-ray
// target; pfRect the destination (full: 0, 0, 1, 1). True.
bool PFX_fn_bDrawGodRays(IDirect3DTexture9* pScene, const f32* pfRect, const REN_st_ViewSettings* pstSettings);
// The screen blur of the image in TempScreen2: horizontally into
// TempScreen1, vertically back into TempScreen2 when bIntoTempScreen2
// (a later stage reads it), else into the output surface. Regions 1 and 2
// blur by stencil bit 0x20 and copy the rest.
void PFX_fn_vApplyScreenBlur(IDirect3DSurface9* pOutput, const f32* pfRect, const REN_st_ViewSettings* pstSettings,
                             u32 ulBlurQuality, bool bIntoTempScreen2);
// Taps below 2 are taken as 2 (the tap width divides by the count); 3 to 16
// select slot 26 + taps, the rest slot 28. Boolean constants b0, b1 false.
u32 PFX_fn_ulSetBoxBlurShader(u32 ulTaps);
void PFX_fn_vSetDepthOfFieldConstants(const REN_st_ViewSettings* pstSettings, const REN_st_Camera* pstCamera);
void PFX_fn_vSetVelocityBlurConstants(f32 fSwitchX, f32 fSwitchY, f32 fAmount);
// The colour overlay of the pass: mode 0 rises from transparent over time
// A, holds for time B, then is gone; mode 1 holds opaque for time B, then
// falls over time A.
void PFX_fn_vStartColourFade(u32 ulColour, u8 ucMode, f32 fTimeA, f32 fTimeB);
// Phases whose remaining fraction is above the given time end at once (time
// 0) or run on at 1 / time per second; the second phase is looked at first.
void PFX_fn_vShortenColourFade(f32 fTimeA, f32 fTimeB);
bool PFX_fn_bColourFadeVisible();
// Draws the overlay over w x h and, unless bSameFrame, advances it by the
// real frame time.
void PFX_fn_vDrawColorFade(u32 ulWidth, u32 ulHeight, bool bSameFrame);

// What one run of the pass drew, stage by stage (draws of each), with the
// slots of the combination and of the second stage (0: not run) and the
// view's rectangle in the scene target.
enum PFX_eStage : u32 {
    PFX_eStage_Heat,
    PFX_eStage_GodRays,
    PFX_eStage_Bloom,
    PFX_eStage_Combination,
    PFX_eStage_VelocityBlur,
    PFX_eStage_ScreenBlur,
    PFX_eStage_DepthOfField,
    PFX_eStage_SecondStage,
    PFX_eStage_ColourFade,
    PFX_eStage_Count
};
struct PFX_st_StageCounts {
    u32 m_aulDraws[PFX_eStage_Count];
    u32 m_ulCombinationSlot;
    u32 m_ulSecondSlot;
    u16 m_uwX, m_uwY, m_uwWidth, m_uwHeight;
};
// The last run's tally (all zero before the first).
const PFX_st_StageCounts& PFX_fn_stGetLastStageCounts();
// The tally as the log shows it: "800x600 at (0, 0): heat 0, god rays 5,
// ..., combination 1 (slot 9), ..., second stage 0, colour fade 0; 19 draws".
void PFX_fn_vFormatStageCounts(const PFX_st_StageCounts& st, char* szOut, u32 ulSize);

// ---- the velocity and distortion pass ----
void PFX_fn_vDrawVelocityObjects(REN_st_RendererState* pstState, bool bCameraMotion);
void PFX_fn_vFinishVelocityMap(REN_st_RendererState* pstState);
// The previous view-projection is taken again from the next frame.
void PFX_fn_vResetVelocityHistory();
const MTH_st_Matrix* PFX_fn_pstGetPreviousViewProjection();
