#pragma once
// The world's quad tree over the ground plane and the links of objects into
// it.
//
// Every node keeps one cell byte per viewport channel: a frustum state, an
// occlusion bit and a freshness counter. An object's link names the node, or
// the small rectangle of same-level nodes, that covers its box, so the
// display learns whether an object is in view or was occluded by reading one
// to sixteen cell bytes instead of testing the object itself.
//
// The search, the classification and the reading run on one thread at a time
// (the frame graph orders UpdateQuadTreeLinks before the drawing).
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct GAO_st_Visual;
struct GEO_st_Box;
struct REN_st_Viewport;
struct WOR_st_World;

constexpr u32 WOR_C_ulQuadChannels = 16;
constexpr u32 WOR_C_ulQuadNodes = 5462;  // the sentinel, then up to seven levels
constexpr u32 WOR_C_ulQuadMaxLevels = 7;
constexpr s32 WOR_C_lQuadLimit = 32767;
constexpr f32 WOR_C_fDefaultExtent = 1200.0f;
// The height band that the tree covers.
constexpr f32 WOR_C_fQuadBottom = -20.0f;
constexpr f32 WOR_C_fQuadTop = 110.0f;

// Cell byte: frustum state (bits 0-1), occluded (bit 2), counter (bits 3-7).
enum : u8 {
    WOR_C_ucCellOutside = 0,
    WOR_C_ucCellInside = 1,
    WOR_C_ucCellPartly = 3,
    WOR_C_ucCellStateMask = 0x3,
    WOR_C_ucCellOccluded = 0x4,
    WOR_C_ucCellFresh = 31,
};

// Link word: first node, shared grandparent, columns - 1, rows - 1, stale.
enum : u32 {
    WOR_C_ulLinkNodeMask = 0x3FFFFFF,
    WOR_C_ulLinkSharedGrandparent = 0x4000000,
    WOR_C_ulLinkColumnShift = 27,
    WOR_C_ulLinkRowShift = 29,
    WOR_C_ulLinkStale = 0x80000000,
};

struct WOR_st_QuadNode {
    u8 m_aucCells[WOR_C_ulQuadChannels];
    s16 m_wMinX, m_wMinY, m_wMaxX, m_wMaxY;
    u16 m_uwParent;
    u16 m_uwFirstChild;  // 0 for a leaf; children SW, SE, NW, NE
    u16 m_uwEast;        // same level, 0 none
    u16 m_uwNorth;
};
static_assert(sizeof(WOR_st_QuadNode) == 32);

struct WOR_st_QuadTree {
    WOR_st_QuadNode m_astNodes[WOR_C_ulQuadNodes];
    u8 m_ucRebuildPending;
    f32 m_afPendingExtent[4];  // minimum x, minimum y, maximum x, maximum y
};

// The link's parts.
inline u32 WOR_fn_ulLinkNode(u32 ulLink)
{
    return ulLink & WOR_C_ulLinkNodeMask;
}
inline u32 WOR_fn_ulLinkColumns(u32 ulLink)
{
    return ((ulLink >> WOR_C_ulLinkColumnShift) & 0x3) + 1;
}
inline u32 WOR_fn_ulLinkRows(u32 ulLink)
{
    return ((ulLink >> WOR_C_ulLinkRowShift) & 0x3) + 1;
}

// A new tree with the default extent; null when out of memory.
WOR_st_QuadTree* WOR_fn_pstNewQuadTree();
void WOR_fn_vFreeQuadTree(WOR_st_QuadTree* pTree);
// The default tree: root -1200 .. 1200, seven levels.
void WOR_fn_vInitQuadTree(WOR_st_QuadTree* pTree);
// Rebuilds the tree for an extent (rounded out to multiples of 128); answers
// the node count of the last level.
s32 WOR_fn_lBuildQuadTree(WOR_st_QuadTree* pTree, f32 fMinX, f32 fMinY, f32 fMaxX, f32 fMaxY);
// Runs a rebuild that the after-load step scheduled.
void WOR_fn_vApplyQuadTreeRebuild(WOR_st_QuadTree* pTree);
// After load: the world's box from its drawn objects, every link marked
// stale, the rebuild scheduled and the box handed to the occlusion manager.
void WOR_fn_vSetQuadTreeExtent(WOR_st_World* pWorld);

// The link of a box (six floats: minimum x, y, z, maximum x, y, z), searched
// from a start node; coarse mode keeps links to at most two nodes. 0 when
// the box leaves the tree's height band or its area.
u32 WOR_fn_lFindQuadTreeLink(const f32* pfBox, u32 ulStart, const WOR_st_QuadTree* pTree, bool bCoarse);

// Refreshes the frustum states of one channel for a viewport.
void WOR_fn_vClassifyQuadTree(const REN_st_Viewport* pViewport, WOR_st_QuadTree* pTree, f32 fDistance, u8 ucChannel);
// The frustum state of an object's link (0, 1 or 3); sets the visual's
// display-test flags.
s32 WOR_fn_lTestObjectLink(const GAO_st_GameObject* pObject, u8 ucChannel, GAO_st_Visual* pVisual,
                           const WOR_st_World* pWorld);
// The occlusion code of a link: the counter times 8 with bit 2 when the
// nodes agree on it.
u8 WOR_fn_ucLinkOcclusionCode(const WOR_st_QuadTree* pTree, u32 ulLink, u8 ucChannel);
// Whether an object is drawn this frame, and whether with a query.
bool WOR_fn_bDecideOcclusion(GAO_st_Visual* pVisual, const WOR_st_World* pWorld, const GAO_st_GameObject* pObject,
                             u8 ucChannel, bool bOcclusionOn, const REN_st_Viewport* pViewport);
// Reads the channel's available query results and marks the cells of the
// objects read.
void WOR_fn_vMarkOcclusionResults(WOR_st_QuadTree* pTree, u8 ucChannel);
// The result of a visual's query on a channel: fewer than 5 pixels passed
// marks it occluded there; otherwise it is visible and its countdown restarts.
constexpr u32 WOR_C_ulOccludedBelowPixels = 5;
void WOR_fn_vRecordQueryPixels(GAO_st_Visual* pVisual, u8 ucChannel, u32 ulPixels);
// Ages the counters of one channel; on frames that are a multiple of the
// period every counter above 0 drops, on others only 1 and 31 do.
void WOR_fn_vAgeCellCounters(u8 ucChannel, WOR_st_QuadTree* pTree, u64 ullFrame, u8 ucPeriod);

// The display's list of objects queried for occlusion this frame.
struct WOR_st_OcclusionList {
    GAO_st_GameObject** m_ppObjects;
    u32 m_ulCount;
};
