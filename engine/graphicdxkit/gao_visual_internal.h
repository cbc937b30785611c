#pragma once
// Inside the visual record's files: what the record asks of its geometry
// (references, the skeleton, the elements of LOD 0 and their flags and
// meshes) and of its lights.
#include "trov/core/trov_types.h"

struct GAO_st_Visual;
struct GDRV_st_Geometry;
struct LGT_st_Light;

// One more holder (or as many as asked, all or none); false when the count
// has no room for them, or for no geometry, the holder then going without it.
bool GAO_fn_bHoldVisualGeometry(GDRV_st_Geometry* pGeometry, u16 uwHolders = 1);
// Drops one reference (null does nothing).
void GAO_fn_vReleaseVisualGeometry(GDRV_st_Geometry* pGeometry);
bool GAO_fn_bGeometryHasSkeleton(const GDRV_st_Geometry* pGeometry);
// Elements per LOD (0 without geometry).
u8 GAO_fn_ucGeometryElementCount(const GDRV_st_Geometry* pGeometry);
// Element flag 0x2 of element i of LOD 0: its colour starts with alpha 0.
bool GAO_fn_bGeometryElementStartsClear(const GDRV_st_Geometry* pGeometry, u8 ucElement);
// Drops the element streams whose value count differs from the vertex count
// of their element's mesh.
void GAO_fn_vDropStaleElementStreams(GAO_st_Visual* pVisual);

// Takes the visual (and the value beside it) out of a light's back-lists.
void GAO_fn_vLeaveLightBackLists(LGT_st_Light* pLight, const GAO_st_Visual* pVisual);
