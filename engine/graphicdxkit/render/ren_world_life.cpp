/*
 * Answers null from each lookup and leaves each action empty, so callers can link against these
 * functions but must test a returned pointer before using it.
 */
#include "engine/graphicdxkit/render/ren_world_life.h"

REN_st_Renderer* REN_fn_pstGetRenderer()
{
    return nullptr;
}

REN_st_RendererState* REN_fn_pstGetRendererState()
{
    return nullptr;
}

void WOR_fn_vClearPendingOcclusionLists(REN_st_Renderer*) {}

REN_st_View* REN_fn_pstGetViewportView(REN_st_Viewport*)
{
    return nullptr;
}

void REN_fn_vSetViewportCameraPosition(REN_st_Viewport*, const MTH_st_Vector3*) {}

void REN_fn_vApplyViewport(REN_st_Viewport*, REN_st_View*) {}

void REN_fn_vReleaseViewHistory(REN_st_View*) {}
