#pragma once
// What the world asks of the scene renderer for its own viewports: a
// viewport made within the first in-use viewport's screen rectangle, the
// camera transform at the base of its view's transform stack, the reset of
// views that use a transform, the view's update, and the display of visuals.
//
// Not built yet: there is no renderer, so no viewport can be made and a
// viewport has no view.
#include "engine/world/wor_module_records.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct REN_st_Viewport;
struct GAO_st_Visual;
struct WOR_st_World;

// A viewport covering (fX, fY, fWidth, fHeight), relative to the parent's
// screen rectangle (the whole screen with no parent), with its flags and its
// byte; null when none can be made.
REN_st_Viewport* REN_fn_pstCreateViewportInRect(const REN_st_Viewport* pParent, f32 fX, f32 fY, f32 fWidth,
                                                f32 fHeight, u32 ulFlags, u8 ucByte);
// The camera transform at the base of the view's transform stack.
void REN_fn_vSetViewCamera(REN_st_Viewport* pViewport, const MTH_st_Matrix* pCamera);
const MTH_st_Matrix* REN_fn_pstGetViewCamera(const REN_st_Viewport* pViewport);
// Takes a transform that is going away out of the view's transform stack.
void REN_fn_vResetViewTransform(REN_st_Viewport* pViewport, const MTH_st_Matrix* pTransform);
void REN_fn_vUpdateView(REN_st_Viewport* pViewport, f32 fTime);

// Adds and removes a visual in the display of its view.
void REN_fn_vAddObjectView(WOR_st_World* pWorld, GAO_st_Visual* pVisual);
void REN_fn_vRemoveObjectView(GAO_st_Visual* pVisual, WOR_st_World* pWorld);
