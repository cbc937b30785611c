#pragma once
// The records of navigation: sub-shapes and their links, the polygons that
// shapes are stored with, the graph of a graph-owning shape with its outline,
// regions and graph links, the path search's locations, nodes and requests,
// the path points copied into a block and the record of the path-point query.
// The shape and the navigation block themselves are in
// engine/world/wor_module_records.h, where the world's code reads them.
#include <atomic>
#include <cstddef>

#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct NAV_st_SubShape;

constexpr u16 NAV_C_uwNone = 0xFFFF;

// ---------------------------------------------------------------------------
// Shapes.

// Edge link i belongs to the edge from vertex i to vertex i + 1.
struct NAV_st_EdgeLink {
    NAV_st_SubShape* m_pstSource;  // the corner that produced the vertex
    u8 m_ucMark;                   // 0..2: a corner point; 3: a point the outline code added
};

struct NAV_st_ShapePolygon {
    ENG_st_Array m_stVertices;   // MTH_st_Vector3
    ENG_st_Array m_stEdgeLinks;  // NAV_st_EdgeLink, one per vertex
};

// Link side on the other end that leads into a link shape.
constexpr u8 NAV_C_ucSideLinkEnd = 5;

struct NAV_st_SubShapeLink {
    NAV_st_NavShape* m_pstOtherShape;  // the owning shape of the graph on the other end, or a link shape
    u32 m_ulKey;                       // that shape's key
    u32 m_ulRegionIndex;               // the other sub-shape's link index (or its index in the link shape)
    u32 m_aulUnused[3];
    u8 m_ucOtherSide;                  // 0..2, or NAV_C_ucSideLinkEnd
    MTH_st_Vector3 m_stPoint;          // the other end's entry point
    u8 m_ucAlive;
    u8 m_ucDropped;                    // made by an obstacle change
};

// Sub-shape state bit: the corner can be passed (a graph link's seam).
constexpr u16 NAV_C_uwCornerPassable = 0x200;

struct NAV_st_SubShape {
    u16 m_uwCornerId;
    u16 m_uwLoadedState;
    u16 m_uwState;
    u32 m_ulLoadedValue;
    u32 m_ulValue;
    GAO_st_GameObject* m_pstTarget;
    MTH_st_Vector3 m_stPosition;      // used when there is no target
    MTH_st_Vector3 m_astEntry[3];     // entry points of sides 0, 1, 2
    ENG_st_Array m_astLinks[3];       // NAV_st_SubShapeLink per side
};

// A reference that defines a seam's corner: two objects and a value.
struct NAV_st_PortalReference {
    u16 m_uwRefCount;
    u16 m_uwValue;
    GAO_st_GameObject* m_pstFirst;
    GAO_st_GameObject* m_pstSecond;
};

// ---------------------------------------------------------------------------
// Graphs.

// Obstacle entry states.
constexpr u32 NAV_C_ulObstacleActive = 1;
constexpr u32 NAV_C_ulObstacleLeaving = 2;

// An obstacle entry. The object travels as a cell, so the entries have the
// layout of the ring flags that the polygon queries skip rings by.
struct NAV_st_ObstacleEntry {
    u32 m_ulState;
    u32 m_ulObject;  // GAO_st_GameObject* cell
};

struct NAV_st_ObstacleRef {
    ENG_st_Array* m_pstEntries;  // NAV_st_ObstacleEntry, null when none
    u32 m_ulFirstRing;
};

struct NAV_st_RingCircle {
    f32 m_fX;
    f32 m_fY;
    f32 m_fRadiusSq;
};

struct NAV_st_RegionIndex;

struct NAV_st_NavPolygon {
    f32 m_fMinHeight;
    f32 m_fMaxHeight;
    ENG_st_Array m_stPoints;       // MTH_st_Vector3, ring after ring
    ENG_st_Array m_stRingLengths;  // u16
    ENG_st_Array m_stMarks;        // u16
    ENG_st_Array m_stNormals;      // MTH_st_Vector3, z 0
    ENG_st_Array m_stVertexLinks;  // u16
    ENG_st_Array m_stCircles;      // NAV_st_RingCircle
    ENG_st_Array m_stEdgeLinks;    // NAV_st_EdgeLink (regions only)
    NAV_st_ObstacleRef m_stObstacles;
};

struct NAV_st_GraphLink {
    u16 m_uwOtherFirst;
    u16 m_uwOtherLast;
    u16 m_uwOwnFirst;
    u16 m_uwOwnLast;
    MTH_st_Vector3 m_astPoints[2];
    NAV_st_PortalReference* m_apstPortals[2];
    NAV_st_GraphLink* m_pstTwin;
    u16 m_uwFlags;                  // bit 0: this one represents the pair
    NAV_st_NavShape* m_pstOtherShape;
    NAV_st_NavGraph* m_pstOwner;
};

// Event log entries.
constexpr u32 NAV_C_ulEventPresent = 0;
constexpr u32 NAV_C_ulEventLeft = 1;
constexpr u32 NAV_C_ulEventEntered = 2;

struct NAV_st_GraphEvent {
    u32 m_ulEvent;
    GAO_st_GameObject* m_pstObject;
    u32 m_ulExitEdge;
};

// An obstacle entry change asked for outside PathfindSynchro: Pathfind reads
// the entries while the AI pass runs, so the entries change only when the
// queued changes are applied at the start of PathfindSynchro.
struct NAV_st_EntryChange {
    u32 m_ulOn;  // 1: add an entry; 0: switch the object's entry off
    GAO_st_GameObject* m_pstObject;
};

struct NAV_st_NavGraph {
    ENG_st_Array m_stOwnRegions;         // NAV_st_NavPolygon
    ENG_st_Array* m_pstRegions;          // the region set in use
    u8 m_ucModified;                     // 1 while a separate region set is in use
    ENG_st_Array m_stOwnSubShapes;       // NAV_st_SubShape (made by obstacle changes)
    ENG_st_Array m_stObstacleShapes;     // shape records made by obstacle changes
    u8 m_ucBusy;
    u8 m_ucVisitMark;
    NAV_st_NavGraph* m_pstPairing;
    NAV_st_NavPolygon m_stOwnOutline;
    ENG_st_Array m_stGraphLinks;         // NAV_st_GraphLink
    ENG_st_Array m_stObjects;            // GAO_st_GameObject*
    ENG_st_Array m_stPreviousObjects;    // GAO_st_GameObject*
    ENG_st_Array m_stEvents;             // NAV_st_GraphEvent
    u8 m_ucLogSwitch;
    u16 m_uwGraphId;
    ENG_st_Array m_stShapes;             // NAV_st_NavShape*; the first is the owning shape
    ENG_st_Array m_stObstacleEntries;    // NAV_st_ObstacleEntry
    u8 m_ucChangeQueued;
    NAV_st_NavPolygon* m_pstOutline;     // the own outline or a modified copy
    u32 m_ulVisitStamp;
    ENG_st_Array m_stEntryChanges;       // NAV_st_EntryChange, applied by PathfindSynchro
    // Flag words AI code keeps on the graph's nodes (node k: ring k of the
    // outline) and on their edges (edge e of a node: the edge from the
    // ring's vertex e to its successor, by global vertex of the own
    // outline); u16 each, 0 until set, grown as they are set.
    ENG_st_Array m_stNodeFlags;
    ENG_st_Array m_stEdgeFlags;
    NAV_st_RegionIndex* m_pstRegionIndex;  // over the region set in use; null: none
};

// Run of a vertex in the ring lengths; all four 0xFFFF when none.
struct NAV_st_Run {
    u16 m_uwRing;
    u16 m_uwFirst;
    u16 m_uwLast;
    u16 m_uwLength;
};

struct NAV_st_RingNeighbours {
    u16 m_uwRing;
    u16 m_uwPrevious;
    u16 m_uwNext;
    u16 m_uwLength;
};

// Best edge record of the nearest-edge search.
struct NAV_st_NearestEdge {
    const NAV_st_NavPolygon* m_pstPolygon;
    f32 m_fDistanceSq;
    u32 m_ulFirst;
    u32 m_ulSecond;
};

// ---------------------------------------------------------------------------
// Path search.

constexpr u32 NAV_C_ulLocationPoint = 0;
constexpr u32 NAV_C_ulLocationLink = 1;
constexpr u32 NAV_C_ulLocationPassage = 2;

struct NAV_st_PathLocation {
    u32 m_ulKind;
    NAV_st_NavGraph* m_pstGraph;       // the area's graph, the sub-shape's graph, or the entry graph
    MTH_st_Vector3 m_stPosition;       // the point, the entry point for the side, or the passage's entry
    u8 m_ucSide;
    u32 m_ulLinkIndex;                 // link points
    MTH_st_Vector3 m_stExitPoint;      // passages
    NAV_st_NavGraph* m_pstExitGraph;   // passages
    GAO_st_GameObject* m_pstPassageObject;
    f32 m_fPassageLength;
};

struct NAV_st_SearchNode {
    NAV_st_PathLocation m_stLocation;
    f32 m_fG;
    f32 m_fH;
    u16 m_uwParent;        // 0xFFFF for the start node
    u16 m_uwOpenPosition;  // where it last went in the open list (entries move past it); 0xFFFF once closed
};

struct NAV_st_PathGoal {
    MTH_st_Vector3 m_stAreaPoint;
    MTH_st_Vector3 m_stGoalPoint;
    NAV_st_NavGraph* m_pstGraph;
};

struct NAV_st_PathRequest {
    NAV_st_PathLocation m_stStart;
    NAV_st_PathGoal m_stGoal;
    NAV_st_PathRequest* m_pstContext;
    u16 m_uwResultNode;
    u16 m_uwCurrentNode;
    u16 m_uwExpandingNode;
    u8 m_ucInterrupted;
    u8 m_ucTimeCheckArmed;
    ENG_st_Array m_stOpen;   // u16 node indices, best last
    ENG_st_Array m_stNodes;  // NAV_st_SearchNode
    f32 m_fHalfWidth;
    u32 m_ulSuccessorCount;
    ENG_st_Array* m_pstOwner;  // the block's waypoint list
    u8 m_ucResume;
    NAV_st_PathLocation m_stResumeLocation;
    u32 m_ulResumeRecord;
    u32 m_ulResumeRegion;
    u32 m_ulResumeEdge;
    // Set when the node indices ran out: the search ends as exhausted.
    u8 m_ucExhausted;
    // Set once a node whose f is not a number was open: the open list may
    // then be out of order and is walked instead of halved.
    u8 m_ucOpenUnordered;
    // Beside the nodes, so that a successor finds its node without a walk
    // over all of them: point and link nodes in an open-addressed table by
    // location (u16 node indices, 0xFFFF free), the other nodes' indices in
    // order, and how many of the first nodes the two hold.
    ENG_st_Array m_stNodeTable;
    ENG_st_Array m_stOtherNodes;
    u32 m_ulIndexedNodes;
};

// ---------------------------------------------------------------------------
// Path points and the path queue.

constexpr u32 NAV_C_ulPointPlain = 0;
constexpr u32 NAV_C_ulPointLink = 1;
constexpr u32 NAV_C_ulPointPassageItem = 2;

struct NAV_st_PathPoint {
    u32 m_ulKind;
    MTH_st_Vector3 m_stPosition;
    NAV_st_NavShape* m_pstShape;
    u32 m_ulLinkIndex;               // link points
    NAV_st_SubShape* m_pstSubShape;  // passage items
    u16 m_uwItemIndex;               // passage items
};

// The answer of the path-point query, copied whole into AI values: its
// layout is fixed, and the references in it are 4-byte cells.
struct NAV_st_PathPointInfo {
    u8 m_ucValid;
    u8 m_ucIsLink;
    u16 m_uwReserved0;
    u32 m_ulShape;       // NAV_st_NavShape* cell
    u32 m_ulRingOwner;   // a ring index, or a GAO_st_GameObject* cell
    u16 m_uwCorner;
    u16 m_uwArea;
    u8 m_aucReserved1[12];
    MTH_st_Vector3 m_stEdgeNormal;
    u8 m_ucNextKnown;
    u8 m_ucReserved2;
    u16 m_uwCornerState;
    u8 m_ucPortal;
    u8 m_ucPortalThisSide;
    u16 m_uwPortalValue;
    u8 m_aucReserved3[4];
};
static_assert(sizeof(NAV_st_PathPointInfo) == 52);
static_assert(offsetof(NAV_st_PathPointInfo, m_ulShape) == 4 && offsetof(NAV_st_PathPointInfo, m_ulRingOwner) == 8 &&
              offsetof(NAV_st_PathPointInfo, m_uwCorner) == 12 && offsetof(NAV_st_PathPointInfo, m_uwArea) == 14 &&
              offsetof(NAV_st_PathPointInfo, m_stEdgeNormal) == 28 &&
              offsetof(NAV_st_PathPointInfo, m_ucNextKnown) == 40 &&
              offsetof(NAV_st_PathPointInfo, m_uwCornerState) == 42 &&
              offsetof(NAV_st_PathPointInfo, m_ucPortal) == 44 &&
              offsetof(NAV_st_PathPointInfo, m_ucPortalThisSide) == 45 &&
              offsetof(NAV_st_PathPointInfo, m_uwPortalValue) == 46);

// One edge of a ring of a graph's current outline, as the shape's ring-edge
// query describes it. Objects and shapes travel as cells, like the path
// point record's.
struct NAV_st_ShapeEdgeInfo {
    u8 m_ucValid;
    u32 m_ulShape;               // NAV_st_NavShape* cell
    u32 m_ulRing;                // the ring index, or the obstacle's GAO_st_GameObject* cell
    u16 m_uwVertexA;             // within the ring
    u16 m_uwRingId;              // the ring shape's area id, or the obstacle block's class byte
    MTH_st_Vector3 m_stPointA;
    MTH_st_Vector3 m_stNormal;   // unit, z = 0; null for an edge of no length
    u8 m_ucHasCorner;
    u16 m_uwCornerState;
    u8 m_ucCleared;  // 0; with m_fSpare, room the query keeps for its callers
    f32 m_fSpare;
};

constexpr u32 NAV_C_ulQueueCapacity = 256;

struct NAV_st_QueuedRequest {
    NAV_st_NavBlock* m_pstBlock;
    MTH_st_Vector3 m_stStart;
    MTH_st_Vector3 m_stGoal;
};

struct NAV_st_PathQueue {
    // Set by the AI task at the end of its pass while Pathfind reads it on
    // another worker.
    std::atomic<u8> m_ucAIPassDone;
    u32 m_ulRequestCount;
    u32 m_ulChangeCount;
    NAV_st_QueuedRequest m_astRequests[NAV_C_ulQueueCapacity];
    NAV_st_NavGraph* m_apstChanges[NAV_C_ulQueueCapacity];
};

// A pending link job: one new obstacle corner to link to the corners it sees.
struct NAV_st_LinkJob {
    NAV_st_NavGraph* m_pstGraph;
    NAV_st_SubShape* m_pstSubShape;
    u32 m_ulRegion;
    MTH_st_Vector3 m_stEntryPoint;
    u32 m_ulPrevious;
    u32 m_ulVertex;
    u32 m_ulNext;
};
