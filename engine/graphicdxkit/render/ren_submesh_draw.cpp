// The immediate draw of one sub-mesh. Not built yet: nothing is drawn or
// deferred and no device state changes.
#include "engine/graphicdxkit/render/ren_object_draw.h"

void REN_fn_vDrawSubMesh(const REN_st_DrawContext*, REN_st_RendererState*, const GDRV_st_SubMesh*, const GDRV_st_Mesh*,
                         const GDRV_st_GeometryElement*, GAO_st_Visual*, u8, u8)
{
}

void REN_fn_vDrawSingleSubMesh(REN_st_RendererState*, GAO_st_Visual*, const GDRV_st_Mesh*, MAT_st_Material*,
                               const GDRV_st_SubMesh*, const REN_st_DrawContext*)
{
}

s32 REN_fn_lBeginScreenShellPasses(REN_st_DrawContext*, REN_st_RendererState*, GAO_st_Visual*, MAT_st_Material*, u32)
{
    return 0;
}
