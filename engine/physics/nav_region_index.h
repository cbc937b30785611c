#pragma once
// A uniform grid over the regions of a navigation graph, so that a segment
// test looks only at the regions whose boxes the segment passes near. The
// graph owns it: it is built with the graph's region set and again whenever
// obstacle changes replace or restore that set; a graph without one, or
// whose region set is no longer the one it was built over, is searched
// region by region as before.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct ENG_st_Array;
struct NAV_st_NavGraph;
struct NAV_st_RegionIndex;

// Builds the index over the graph's current region set (the old one freed
// first), with the graph's seam sub-shapes (NAV_fn_bCollectSeamSubShapes);
// without memory the graph keeps none.
void NAV_fn_vBuildRegionIndex(NAV_st_NavGraph* pGraph);
void NAV_fn_vFreeRegionIndex(NAV_st_NavGraph* pGraph);
// The graph's index when it was built over the region set now in use, else
// null.
const NAV_st_RegionIndex* NAV_fn_pstCurrentRegionIndex(const NAV_st_NavGraph* pGraph);
// Calls pfnTest for the regions whose (slightly widened) boxes the segment
// from pFrom to pTo meets in x and y, a region possibly more than once, until
// one answers true; answers whether one did. The boxes hold every vertex of
// their region, so a region left out cannot be crossed by the segment.
bool NAV_fn_bAnyRegionNearSegment(const NAV_st_RegionIndex* pIndex, const MTH_st_Vector3* pFrom,
                                  const MTH_st_Vector3* pTo, bool (*pfnTest)(u32 ulRegion, void* pContext),
                                  void* pContext);
// The seam sub-shapes kept with the graph's index, as
// NAV_fn_bCollectSeamSubShapes would collect them now; null when none are
// kept or the graph links or sub-shapes they came from have changed since
// (collect them then).
const ENG_st_Array* NAV_fn_pstKeptSeamSubShapes(const NAV_st_NavGraph* pGraph);
