#pragma once
// Load callbacks of the graphics resources other than textures: skeletons
// (type 19813), geometry (7668), fonts (6612), vertex streams (23299) and
// meshes (13928), as the graphics start-up registers them.
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/graphicdxkit/gdrv_vertex_stream.h"
