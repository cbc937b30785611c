#pragma once
// The renderer state as the graphics device layer keeps it: the record
// itself, the views whose rectangle a viewport applies, the 512 x 512
// viewport of off-screen passes, the cube-map lights of the display pass and
// the renderer clock. The scene renderer completes the record and the view.
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "trov/core/trov_types.h"

struct LGT_st_Light;
struct REN_st_Camera;
struct REN_st_Viewport;

// What a viewport rule reads of a view: the reference size (pixels) that its
// relative rectangle cuts from, the pixel offsets added to it, the relative
// position and size, the projection scale and the camera.
struct REN_st_View {
    u16 m_uwReferenceWidth;
    u16 m_uwReferenceHeight;
    s16 m_wOffsetX;
    s16 m_wOffsetY;
    f32 m_fRelativeX;
    f32 m_fRelativeY;
    f32 m_fRelativeWidth;
    f32 m_fRelativeHeight;
    f32 m_fProjectionScale;
    REN_st_Camera* m_pstCamera;
};

// The renderer state (zeroed at creation; made once, then the same record).
// Null when it cannot be allocated.
REN_st_RendererState* REN_fn_pstCreateRendererState();
void REN_fn_vCloseRendererState();
REN_st_RendererState* REN_fn_pstGetRendererState();

// The view's pixel rectangle (offset + relative position x reference size,
// truncated; relative size x reference size, rounded) becomes the top entry
// of the driver's render-target stack and the device viewport; the renderer
// state records the viewport, the view, its camera, the rectangle and the
// view's projection scale. Nothing without a view.
void REN_fn_vApplyViewport(REN_st_Viewport* pViewport, REN_st_View* pView);
// The same with the fixed rectangle 0, 0, 512, 512 and the projection scale
// of the camera's field of view.
void REN_fn_vApply512Viewport(REN_st_Camera* pCamera);
// Collects a light of the display pass: up to 8 cube-map lights (flag 0x10)
// in the state's list, and one other in its single slot; more are ignored.
void REN_fn_vAddCubeMapLight(LGT_st_Light* pLight);
// Once per display pass: the frame time is the frame clock's step (0 while
// paused) and adds to the game time; the real time always advances.
void REN_fn_vAdvanceRendererClock(bool bPaused);
