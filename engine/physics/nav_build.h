#pragma once
// Graph construction: a graph-owning shape's graph rebuilt from the shapes
// registered in it (regions from its working polygons with the sharing
// shapes' polygons as holes, the outline of one ring per registered shape
// with its vertex rays, and the graph links from the shapes' portal
// references), after the working polygons were made.
#include "engine/physics/nav_records.h"

// Length of a vertex ray.
constexpr f32 NAV_C_fVertexRayLength = 3000.0f;

// Region i of the array from working polygon i of the owning shape.
void NAV_fn_vRebuildRegions(ENG_st_Array* pRegions, NAV_st_NavShape* pOwner, const ENG_st_Array* pHoles);
void NAV_fn_vBuildRegion(NAV_st_NavPolygon* pRegion, NAV_st_NavShape* pOwner, const NAV_st_ShapePolygon* pWorking,
                         const ENG_st_Array* pHoles);
// One ring per shape of the list, left out when it crosses an earlier ring
// or leaves ring 0; then vertex marks, rays and ring circles.
void NAV_fn_vBuildOutline(NAV_st_NavPolygon* pOutline, NAV_st_NavShape* pOwner, const ENG_st_Array* pShapes);
// Graph links from the portal references of the registered shapes.
void NAV_fn_vBuildGraphLinks(NAV_st_NavGraph* pGraph);
// Whether the far corners' midpoint lies to the right of the way from a's
// near corner to b's (the order a graph link's two corners go in).
bool NAV_fn_bGraphLinkOrder(const MTH_st_Vector3* pNearA, const MTH_st_Vector3* pFarA, const MTH_st_Vector3* pNearB,
                            const MTH_st_Vector3* pFarB);
// Vertex normals and links of every vertex.
void NAV_fn_vComputeVertexRays(NAV_st_NavPolygon* pPolygon);
// The ray of vertex V (the edge it hits, -1 when none; the vector to the hit
// into pOut, null when none).
s32 NAV_fn_lCastVertexRay(const MTH_st_Vector3* pVertex, const NAV_st_NavPolygon* pPolygon, MTH_st_Vector3* pOut,
                          u32 ulVertex);
s32 NAV_fn_lCastRay(const NAV_st_NavPolygon* pPolygon, u32 ulVertex, const MTH_st_Vector3* pDirection,
                    MTH_st_Vector3* pOut);
// The graph rebuild the working polygons ask for: regions, outline and graph
// links of the shape's own graph (of the referred shape's for a sharing
// shape).
void NAV_fn_vRebuildShapeGraph(NAV_st_NavShape* pShape);
// After a world's load: pairs every graph link and its twin; a twin without
// a twin of its own makes the graph busy.
void NAV_fn_vPrepareGraphLinks(NAV_st_NavGraph* pGraph);
