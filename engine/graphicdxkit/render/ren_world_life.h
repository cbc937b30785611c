#pragma once
// The scene renderer as the world's life cycle meets it: the renderer's
// state that a world's initialisation and free reset, its pending occlusion
// lists, and a viewport's view (camera position, application, history).
//
// Not built yet: the renderer does not exist (its state and the renderer
// answer null) and no viewport has a view, so nothing is applied, cleared
// or released.
#include "engine/world/wor_module_records.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct REN_st_Renderer;
struct REN_st_Viewport;
struct REN_st_View;

REN_st_Renderer* REN_fn_pstGetRenderer();
REN_st_RendererState* REN_fn_pstGetRendererState();
// Clears the renderer's pending occlusion lists; nothing without a renderer.
void WOR_fn_vClearPendingOcclusionLists(REN_st_Renderer* pRenderer);

// The view of a viewport; null when it has none.
REN_st_View* REN_fn_pstGetViewportView(REN_st_Viewport* pViewport);
void REN_fn_vSetViewportCameraPosition(REN_st_Viewport* pViewport, const MTH_st_Vector3* pPosition);
// Applies a viewport's camera and view settings.
void REN_fn_vApplyViewport(REN_st_Viewport* pViewport, REN_st_View* pView);
// Releases the view's post-processing history (the counted textures of its
// two history arrays), then resets its view settings through the mask.
void REN_fn_vReleaseViewHistory(REN_st_View* pView);
