#pragma once
// Navigation graphs: the outline of rings (one per registered shape, then one
// per obstacle), the regions that partition the area, graph links to adjacent
// graphs, the objects standing on the graph and its event log; their stored
// form, and the point, closest-point, segment and connectivity queries that
// the path search asks.
#include "engine/physics/nav_records.h"
#include "engine/physics/nav_sure_crossing.h"

class LOA_st_LoadBuffer;

// Height range of a fresh polygon.
constexpr f32 NAV_C_fInitialMinHeight = -0.5f;
constexpr f32 NAV_C_fInitialMaxHeight = 2.0f;

// ---- Life cycle
NAV_st_NavGraph* NAV_fn_pstInitNavGraph(NAV_st_NavGraph* pGraph);
// Releases everything the graph holds (objects standing on it lose it).
void NAV_fn_vFreeNavGraph(NAV_st_NavGraph* pGraph);
// Undoes the obstacle changes when a world is freed.
void NAV_fn_vResetNavGraph(NAV_st_NavGraph* pGraph);
// Every link of the registered shapes' corners alive again, and the links
// that obstacle changes made removed.
void NAV_fn_vReviveShapeLinks(NAV_st_NavGraph* pGraph);
// The same for the own graph of a graph-owning shape (nothing for others).
void NAV_fn_vResetShapeGraph(NAV_st_NavShape* pShape);
// The visit mark and stamp: cleared by the object reset, copied with a group.
void NAV_fn_vResetGraphVisits(NAV_st_NavGraph* pGraph);
void NAV_fn_vCopyGraphVisits(NAV_st_NavGraph* pGraph, const NAV_st_NavGraph* pSource);

// ---- Stored form (read from the load buffer). A form that is short or does
// not hold together leaves the graph empty; nothing is read past the entry.
void NAV_fn_vReadNavGraph(NAV_st_NavGraph* pGraph, u32 ulShapesOption, u32 ulBodyOption, u32 ulFlagsWord);
// Walks a stored graph without keeping or requesting anything, for readers
// that check a whole entry before they build; false when it does not hold
// together.
bool NAV_fn_bSkipNavGraph(LOA_st_LoadBuffer* pBuffer, u32 ulShapesOption, u32 ulBodyOption, u32 ulFlagsWord);
// The polygon pieces, for readers that check the form first (false: it does
// not hold together; the polygon is then empty).
bool NAV_fn_bReadNavPolygon(LOA_st_LoadBuffer* pBuffer, NAV_st_NavPolygon* pPolygon, u32 ulNormals, u32 ulFlagsWord);
void NAV_fn_vReadGraphLink(LOA_st_LoadBuffer* pBuffer, NAV_st_GraphLink* pLink, NAV_st_NavGraph* pOwner);

// ---- Polygons
void NAV_fn_vInitPolygon(NAV_st_NavPolygon* pPolygon);
void NAV_fn_vInitPolygonReserve(NAV_st_NavPolygon* pPolygon, u32 ulVertices, u32 ulRings);
// Counts to 0, storage kept.
void NAV_fn_vClearPolygon(NAV_st_NavPolygon* pPolygon);
void NAV_fn_vFreePolygonArrays(NAV_st_NavPolygon* pPolygon);
// Every array but the vertex marks, the height range and the obstacle reference.
void NAV_fn_vCopyPolygon(const NAV_st_NavPolygon* pSource, NAV_st_NavPolygon* pDestination);
// Vertices by the full matrix, normals by its rotation.
void NAV_fn_vTransformPolygon(const MTH_st_Matrix* pMatrix, NAV_st_NavPolygon* pPolygon);
void NAV_fn_vComputeRingCircles(NAV_st_NavPolygon* pPolygon);
// Appends a ring of vertices (normals 0, marks 0xFFFF, links 0xFFFF).
bool NAV_fn_bAppendRing(NAV_st_NavPolygon* pPolygon, const MTH_st_Vector3* pVertices, u32 ulCount);

// ---- Region arrays and sets
void NAV_fn_vResizeRegions(ENG_st_Array* pRegions, u32 n);
void NAV_fn_vFreeRegionArray(ENG_st_Array* pRegions);
bool NAV_fn_bRestoreOwnRegions(NAV_st_NavGraph* pGraph);
void NAV_fn_vReleaseModifiedRegions(NAV_st_NavGraph* pGraph);
void NAV_fn_vFreeRegionSets(NAV_st_NavGraph* pGraph);

// ---- Numbering and rings
NAV_st_SubShape* NAV_fn_pGetLink(const NAV_st_NavGraph* pGraph, u32 ulLinkIndex);
u16 NAV_fn_uwGetLinkIndex(const NAV_st_NavGraph* pGraph, const NAV_st_SubShape* pSubShape);
// Every sub-shape's link index at once, for scans that look up many:
// ENG_st_PointerEntry records sorted by sub-shape address (search them with
// ENG_fn_bArrayFindSortedPointer). A sub-shape listed twice keeps the index
// the single lookup answers, its first one. False when out of memory.
bool NAV_fn_bCollectLinkIndices(const NAV_st_NavGraph* pGraph, ENG_st_Array* pOut);
// The sub-shapes whose link indices lie in the own ranges of the graph's
// graph links, as ENG_st_PointerEntry records (value: the index) sorted by
// sub-shape address. A move that NAV_fn_bSegmentBlocked finds crossing an
// edge of a region can go on into an adjacent graph only when the edge comes
// from one of them. False when the set cannot tell (0xFFFF link indices or
// more, or out of memory): every region must then be asked.
bool NAV_fn_bCollectSeamSubShapes(const NAV_st_NavGraph* pGraph, ENG_st_Array* pOut);
// What NAV_fn_bCollectSeamSubShapes reads of the graph (the graph links' own
// ranges, the sub-shapes in link-index order), for keeping its answer: while
// NAV_fn_bSeamInputsUnchanged answers true for what was collected beside it,
// that answer holds. False when out of memory.
bool NAV_fn_bCollectSeamInputs(const NAV_st_NavGraph* pGraph, ENG_st_Array* pOut);
bool NAV_fn_bSeamInputsUnchanged(const NAV_st_NavGraph* pGraph, const ENG_st_Array* pInputs);
void NAV_fn_vFindRun(NAV_st_Run* pOut, const NAV_st_NavPolygon* pPolygon, u32 ulVertex);
void NAV_fn_vFindRingNeighbours(NAV_st_RingNeighbours* pOut, const NAV_st_NavPolygon* pPolygon, u32 ulVertex);

// ---- Point tests (height range: the own outline's, both ends inside)
bool NAV_fn_bPointInShape(const NAV_st_NavGraph* pGraph, const MTH_st_Vector3* pPoint);
bool NAV_fn_bPointInOutline(const NAV_st_NavGraph* pGraph, const MTH_st_Vector3* pPoint);
bool NAV_fn_bPointInArea(const NAV_st_NavGraph* pGraph, const MTH_st_Vector3* pPoint);
bool NAV_fn_bPointInRegions(const NAV_st_NavGraph* pGraph, const MTH_st_Vector3* pPoint, f32 fHeight);
// The point itself when it is on the area, else the nearest region edge's
// point pulled 0.01 inside; the point itself when there is no region.
MTH_st_Vector3* NAV_fn_pstClosestPointOnArea(const MTH_st_Vector3* pPoint, const NAV_st_NavGraph* pGraph,
                                             MTH_st_Vector3* pOut);
// The same within the given height limits.
MTH_st_Vector3* NAV_fn_pstClosestPointInRange(const MTH_st_Vector3* pPoint, const NAV_st_NavGraph* pGraph, f32 fMinHeight,
                                              MTH_st_Vector3* pOut, f32 fMaxHeight);
void NAV_fn_vFindNearestRegionEdge(const NAV_st_NavGraph* pGraph, const MTH_st_Vector3* pPoint, NAV_st_NearestEdge* pBest);
// Inside the polygon's rings (2-D); obstacle rings of leaving entries are
// skipped when asked. ulRings limits the rings looked at.
bool NAV_fn_bPointInPolygon(const NAV_st_NavPolygon* pPolygon, const MTH_st_Vector3* pPoint, bool bHonourObstacles,
                            u32 ulRings);

// ---- Segment tests
bool NAV_fn_bSegmentHitsRegions(const NAV_st_NavGraph* pGraph, const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo);
// True only when the segment certainly crosses an edge of the polygon as the
// crossing tests above find crossings (the geometry module's segment test
// over the polygon's rings), decided in a few operations per edge with a
// margin above rounding; false says nothing and the test must be asked.
// pulEdge, when given, names the edge (by its first vertex) to try first and
// receives the one that decided: neighbouring polygons tend to be crossed on
// the same side.
bool NAV_fn_bSegmentSurelyCrosses(const NAV_st_NavPolygon* pPolygon, const MTH_st_Vector3* pFrom,
                                   const MTH_st_Vector3* pTo, u32* pulEdge = nullptr);
// Region lRegion of the current set, or the current outline for -1. A move
// passes through at most one passable graph link into the adjacent graph.
// pLinkIndices, when given, is the graph's NAV_fn_bCollectLinkIndices table,
// for callers testing many segments of one graph.
bool NAV_fn_bSegmentBlocked(const NAV_st_NavGraph* pGraph, s32 lRegion, const MTH_st_Vector3* pFrom,
                            const MTH_st_Vector3* pTo, const ENG_st_Array* pLinkIndices = nullptr);

// ---- Connectivity: the caller raises the visit stamp before each test.
u32* NAV_fn_pulVisitStamp();
bool NAV_fn_bGraphsConnected(NAV_st_NavGraph* pFrom, const NAV_st_NavGraph* pTo);

// ---- Graph links
NAV_st_GraphLink* NAV_fn_pFindGraphLink(const NAV_st_NavGraph* pGraph, u32 ulLinkIndex);
NAV_st_NavGraph* NAV_fn_pGetLinkedGraph(const NAV_st_GraphLink* pLink);
u32 NAV_fn_ulPairGraphLink(NAV_st_GraphLink* pLink);
void NAV_fn_vPairGraphLinks(NAV_st_NavGraph* pGraph);
// The first two values of the run of the link's other first (side 0) in the
// other graph's outline, or of its own first (side 1) in the owner's.
void NAV_fn_pstGetGraphLinkRun(u16 auwOut[2], const NAV_st_GraphLink* pLink, u32 ulSide);
// {graph link, leads to d} for every usable graph link of g; true when one
// leads to d. Nothing when either graph is null or busy.
struct NAV_st_CollectedLink {
    NAV_st_GraphLink* m_pstLink;
    u32 m_ulToGoal;
};
bool NAV_fn_bCollectGraphLinks(ENG_st_Array* pOut, const NAV_st_NavGraph* pD, NAV_st_NavGraph* pG);

// ---- Obstacle entries. Changes asked for outside PathfindSynchro wait on
// the graph until it applies them, so that the entries Pathfind reads never
// move under it.
void NAV_fn_vAddObstacleEntry(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject);
void NAV_fn_vSwitchObstacleEntryOff(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject);
void NAV_fn_vApplyEntryChanges(NAV_st_NavGraph* pGraph);

// ---- Objects on the graph: on appends the object unless it is listed, off
// removes it (the last entry taking its place); an active obstacle leaving
// the object list is switched off first. 1 when the list changed.
s32 NAV_fn_lSetGraphObject(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject, bool bOn);
s32 NAV_fn_lSetGraphPreviousObject(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject, bool bOn);

// ---- Shapes, as the graph code reads them
const MTH_st_Vector3* NAV_fn_pstGetSubShapePosition(const NAV_st_SubShape* pSubShape);
NAV_st_SubShape* NAV_fn_pGetSubShapeOfObject(const NAV_st_NavShape* pShape, const GAO_st_GameObject* pObject);
NAV_st_NavShape* NAV_fn_pGetFirstShape(const NAV_st_NavGraph* pGraph);
// The position of an object (matrix translation or position block); the origin without a placement.
MTH_st_Vector3 NAV_fn_stObjectPosition(GAO_st_GameObject* pObject);
// The link shape of a link-end object whose shape is switched on, else null.
NAV_st_NavShape* NAV_fn_pGetActiveLinkShape(GAO_st_GameObject* pObject);
// The far end object of a link shape entered from the object.
GAO_st_GameObject* NAV_fn_poGetFarEnd(const NAV_st_NavShape* pLinkShape, const GAO_st_GameObject* pObject);
// The graph of the shape the object stands on, null when none.
NAV_st_NavGraph* NAV_fn_pGetObjectGraph(GAO_st_GameObject* pObject);

// ---- u16 arrays: capacity up to the next multiple of 8.
void NAV_fn_vReserveU16(ENG_st_Array* pArray, u32 n);
bool ENG_fn_ulAppendU16(ENG_st_Array* pArray, u16 uwValue);
void NAV_fn_vNormalizeXY(const MTH_st_Vector3* pSource, MTH_st_Vector3* pDestination);
