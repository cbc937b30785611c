#pragma once
// The renderer state's life: its creation with the renderer's device
// objects at graphics start-up and its release at graphics close, the
// viewport and camera it applies, the cube-map lights of a frame and the
// renderer clock. The record itself is REN_st_RendererState.
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "trov/core/trov_types.h"

struct LGT_st_Light;
struct REN_st_Camera;
struct REN_st_Viewport;

// Makes the one renderer state (REN_g_pstRendererState) with its device
// objects; the same record while it exists; null without a device or memory.
REN_st_RendererState* REN_fn_pstCreateRendererState();
// Releases everything the creation made and the record.
void REN_fn_vReleaseRendererState();
// The graphics close's name for the release.
void REN_fn_vCloseRendererState();
REN_st_RendererState* REN_fn_pstGetRendererState();
// Between worlds: the renderer's default environment evaluated at the start
// of the day becomes the state's environment. Nothing without a state.
void REN_fn_vResetDefaultEnvironment();

// The viewport's derived pixel rectangle becomes the top entry of the
// driver's render-target stack and the device viewport; the renderer state
// records the viewport, the rectangle, the camera, its kind and the
// viewport's projection scale. Nothing without a viewport.
void REN_fn_vApplyViewport(REN_st_Viewport* pViewport, REN_st_Camera* pCamera);
// The same with the fixed rectangle 0, 0, 512, 512 and the projection scale
// of the camera's field of view.
void REN_fn_vApply512Viewport(REN_st_Camera* pCamera);
// Puts a cube-map light of the frame into the state's light slots: a light
// flagged 0x10 into group 2 (up to eight), another into group 1 (one).
void REN_fn_vAddCubeMapLight(LGT_st_Light* pLight);
// Once per display pass: the frame time is the frame clock's step (0 while
// paused) and adds to the shader time; the real time always advances.
void REN_fn_vAdvanceRendererClock(bool bPaused);
