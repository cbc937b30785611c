#include "engine/graphicdxkit/gdrv_resource_loaders.h"

// Not built yet: these resources are not read, so every load gives nothing.
// (Fonts are read in gdrv_font.cpp; meshes, skeletons and vertex streams in
// gdrv_mesh.cpp, gdrv_skeleton.cpp and gdrv_vertex_stream.cpp.)

void* GDRV_fn_pstLoadGeometry(s32, void*, u32, u32)
{
    return nullptr;
}
