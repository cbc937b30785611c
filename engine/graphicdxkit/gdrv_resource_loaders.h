#pragma once
// Load callbacks of the graphics resources other than textures: skeletons
// (type 19813), geometry (7668), fonts (6612), vertex streams (23299) and
// meshes (13928). Geometry and fonts are not built yet: they load nothing.
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/graphicdxkit/gdrv_vertex_stream.h"
#include "trov/core/trov_types.h"

void* GDRV_fn_pstLoadGeometry(s32 lIndex, void* pData, u32, u32);
void* GDRV_fn_pstLoadFont(s32 lIndex, void* pData, u32, u32);
