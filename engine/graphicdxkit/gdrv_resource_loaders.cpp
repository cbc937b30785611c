#include "engine/graphicdxkit/gdrv_resource_loaders.h"

// Not built yet: these resources are not read, so every load gives nothing.
// (Fonts are read in gdrv_font.cpp.)

void* GDRV_fn_pstLoadSkeleton(s32, void*, u32, u32)
{
    return nullptr;
}

void* GDRV_fn_pstLoadGeometry(s32, void*, u32, u32)
{
    return nullptr;
}

void* GDRV_fn_pstLoadVertexDataStream(s32, void*, u32, u32)
{
    return nullptr;
}

void* GDRV_fn_pstLoadMesh(s32, void*, u32, u32)
{
    return nullptr;
}
