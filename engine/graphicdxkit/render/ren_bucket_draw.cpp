// Drawing the entries of one display-list bucket. Not built yet: no entry
// is drawn, sorted or taken out of its bucket, and no device state changes.
#include "engine/graphicdxkit/render/ren_buckets.h"

void REN_fn_vDrawSortedBuckets(REN_st_RendererState*, u32) {}
