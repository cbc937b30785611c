#pragma once
// The obstacle circles: a global set of circles in the horizontal plane that
// AI code fills and queries, to push a circle out of the circles it overlaps
// and to find a way around the circles a moving circle would hit. The set
// keeps the common bounds of its circles and a node table, rebuilt lazily
// after an addition.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/geo_types.h"

struct ENG_st_ObstacleCircle {
    float m_fX;
    float m_fY;
    float m_fRadius;
};

struct ENG_st_ObstacleNode {
    ENG_st_Array m_stCircles;  // ENG_st_ObstacleCircle*
    ENG_st_ObstacleNode* m_apChildren[4];
};

struct ENG_st_ObstacleSet {
    ENG_st_Array m_stCircles;   // ENG_st_ObstacleCircle
    GEO_st_Bounds2D m_stBounds; // of all circles; empty is +/-3.4028235e38
    ENG_st_Array m_stNodes;     // ENG_st_ObstacleNode
    u8 m_ucDirty;               // set by every addition
};

// The one set, made by the engine base start and freed by its close; null
// before and after, when every query answers "no push" and an empty list.
extern ENG_st_ObstacleSet* ENG_g_pstObstacleSet;

// The empty set (100 circles and 100 nodes reserved); null when out of memory.
ENG_st_ObstacleSet* ENG_fn_pstCreateObstacleSet();
// Frees the circles, every node's list, the node array and the set itself.
void ENG_fn_vFreeObstacleSet(ENG_st_ObstacleSet* pSet);
// Empties the global set (world reset).
void ENG_fn_vClearObstacles();
// Appends a circle to the global set and marks it for a rebuild.
void ENG_fn_vAddObstacle(const ENG_st_ObstacleCircle* pCircle);

// Moves the circle's centre (x, y, radius; the radius is not written) out of
// the first circle of the global set it overlaps. 1 when it was moved.
s32 ENG_fn_lPushOutOfObstacles(float* pCircle);
// The way around the circles that a circle of radius start[2] moving from
// start (x, y) to end (x, y) would hit: 2-D points (GEO_st_Point2D) appended
// to the emptied list, framed by start and end when ucAddEnds is set.
void ENG_fn_vObstaclePath(const float* pStart, const float* pEnd, ENG_st_Array* pPoints, u8 ucAddEnds);

// The same queries on a given set.
s32 ENG_fn_lPushOutOfObstacleSet(ENG_st_ObstacleSet* pSet, float* pCircle);
void ENG_fn_vObstacleSetPath(ENG_st_ObstacleSet* pSet, const float* pStart, const float* pEnd, ENG_st_Array* pPoints,
                             u8 ucAddEnds);
