// Drawing the entries of one display-list bucket. Not built yet: no entry
// is drawn, sorted or taken out of its bucket, and no device state changes.
#include "engine/graphicdxkit/render/ren_buckets.h"
#include "engine/graphicdxkit/render/ren_object_draw.h"

void REN_fn_vDrawSortedBuckets(REN_st_RendererState*, u32) {}

// No shell pass is prepared yet.
s32 REN_fn_lBeginShellPasses(GAO_st_Visual*, MAT_st_Material*)
{
    return 0;
}

void REN_fn_vDrawEntryDepthOnly(REN_st_RendererState*, const REN_st_BucketEntry*, REN_st_DrawContext*) {}
