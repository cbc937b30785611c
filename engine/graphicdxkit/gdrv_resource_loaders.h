#pragma once
// Load callbacks of the graphics resources other than textures: skeletons
// (type 19813), geometry (7668), fonts (6612), vertex streams (23299) and
// meshes (13928). Not built yet: they load nothing.
#include "trov/core/trov_types.h"

void* GDRV_fn_pstLoadSkeleton(s32 lIndex, void* pData, u32, u32);
void* GDRV_fn_pstLoadGeometry(s32 lIndex, void* pData, u32, u32);
void* GDRV_fn_pstLoadFont(s32 lIndex, void* pData, u32, u32);
void* GDRV_fn_pstLoadVertexDataStream(s32 lIndex, void* pData, u32, u32);
void* GDRV_fn_pstLoadMesh(s32 lIndex, void* pData, u32, u32);
