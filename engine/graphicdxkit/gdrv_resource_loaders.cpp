#include "engine/graphicdxkit/gdrv_resource_loaders.h"

// Not built yet: these resources are not read, so every load gives nothing.

void* GDRV_fn_pstLoadGeometry(s32, void*, u32, u32)
{
    return nullptr;
}

void* GDRV_fn_pstLoadFont(s32, void*, u32, u32)
{
    return nullptr;
}
