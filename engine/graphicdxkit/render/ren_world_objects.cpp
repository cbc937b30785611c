#include "engine/graphicdxkit/render/ren_world_objects.h"

// Least bodies until the renderer lands: no viewport is made, so none has a
// view, a camera or a display to change.

REN_st_Viewport* REN_fn_pstCreateViewportInRect(const REN_st_Viewport*, f32, f32, f32, f32, u32, u8)
{
    return nullptr;
}

void REN_fn_vSetViewCamera(REN_st_Viewport*, const MTH_st_Matrix*) {}

const MTH_st_Matrix* REN_fn_pstGetViewCamera(const REN_st_Viewport*)
{
    return nullptr;
}

void REN_fn_vResetViewTransform(REN_st_Viewport*, const MTH_st_Matrix*) {}

void REN_fn_vUpdateView(REN_st_Viewport*, f32) {}

void REN_fn_vAddObjectView(WOR_st_World*, GAO_st_Visual*) {}

void REN_fn_vRemoveObjectView(GAO_st_Visual*, WOR_st_World*) {}
