#include "engine/graphicdxkit/gdrv_managers.h"

// Not built yet: fonts, pooled render targets and screen captures do not
// exist, so nothing is made, released or pending. (The scatter table lives
// in gdrv_scatter.cpp.)

GDRV_st_TextContext* GDRV_fn_pstCreateTextContext(u8, f32, u32)
{
    return nullptr;
}

void GDRV_fn_vFreeTextContext(GDRV_st_TextContext*) {}

GDRV_st_RenderTargetPool* GDRV_fn_pstCreateRenderTargetPool()
{
    return nullptr;
}

void GDRV_fn_vReleaseRenderTargets(GDRV_st_RenderTargetPool*) {}

void GDRV_fn_vReleaseRenderTargetPool(GDRV_st_RenderTargetPool*) {}

void GDRV_fn_vPurgeWorldTargets(GDRV_st_RenderTargetPool*) {}

bool GDRV_fn_bIsTransitionCapturePending()
{
    return false;
}
