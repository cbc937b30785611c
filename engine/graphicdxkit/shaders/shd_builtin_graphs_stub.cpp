// The renderer's built-in shader graphs. Not built yet: least bodies that
// build no node, so the renderer's graph materials stay empty.
#include "engine/graphicdxkit/shaders/shd_graph.h"

s32 SHD_fn_lBuildDefaultGraph(SHD_st_GraphMaterial*)
{
    return 0;
}

s32 SHD_fn_lBuildBuiltinGraph(SHD_st_GraphMaterial*, u32)
{
    return 0;
}
