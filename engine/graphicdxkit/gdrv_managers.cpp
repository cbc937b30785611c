#include "engine/graphicdxkit/gdrv_managers.h"

// Not built yet: fonts do not exist, so no text context is made. (The
// scatter table lives in gdrv_scatter.cpp, the render-target pool in
// gdrv_render_targets.cpp, the screen capture in gdrv_screen_capture.cpp.)

GDRV_st_TextContext* GDRV_fn_pstCreateTextContext(u8, f32, u32)
{
    return nullptr;
}

void GDRV_fn_vFreeTextContext(GDRV_st_TextContext*) {}
