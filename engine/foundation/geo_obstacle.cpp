// Obstacle circles.
#include "engine/foundation/geo_obstacle.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "engine/foundation/geo_distance.h"
#include "trov/core/trov_memory.h"

// Keeps a set of circular obstacles and answers two questions about a moving circle: where to push
// it when it overlaps an obstacle, and which points lead around the obstacles on a straight path.
// Adding a circle only marks the set dirty; the next query rebuilds the bounds and a root node of
// circle pointers before reading them. Both queries narrow the obstacles through the same box test
// and then check each circle exactly. The calls without a set parameter work on this global set
// and do nothing while it is null.
ENG_st_ObstacleSet* ENG_g_pstObstacleSet = nullptr;

namespace {

constexpr float kHuge = 3.4028235e38f;

// Keeps a query box finite when a coordinate plus radius overflows to infinity. NaN fails both
// comparisons and passes through unchanged.
inline float Limit(float f) { return f < -kHuge ? -kHuge : (f > kHuge ? kHuge : f); }

// Each node owns its pointer list, so the lists must be freed before the count drops to 0 and they
// can no longer be reached. The node array itself stays allocated.
void FreeNodes(ENG_st_ObstacleSet* pSet)
{
    auto* nodes = ENG_fn_pArrayData<ENG_st_ObstacleNode>(&pSet->m_stNodes);
    for (u32 i = 0; i < pSet->m_stNodes.m_ulCount; ++i) ENG_fn_vArrayFree(&nodes[i].m_stCircles);
    pSet->m_stNodes.m_ulCount = 0;
}

// Bounds of all circles and one root node listing every circle in order.
void Rebuild(ENG_st_ObstacleSet* pSet)
{
    pSet->m_ucDirty = 0;
    GEO_st_Bounds2D& b = pSet->m_stBounds;
    // Inverted bounds: the first circle replaces all four values.
    b = GEO_st_Bounds2D{kHuge, kHuge, -kHuge, -kHuge};
    auto* circles = ENG_fn_pArrayData<ENG_st_ObstacleCircle>(&pSet->m_stCircles);
    for (u32 i = 0; i < pSet->m_stCircles.m_ulCount; ++i) {
        const ENG_st_ObstacleCircle& c = circles[i];
        b.m_fMinX = std::fmin(b.m_fMinX, c.m_fX - c.m_fRadius);
        b.m_fMinY = std::fmin(b.m_fMinY, c.m_fY - c.m_fRadius);
        b.m_fMaxX = std::fmax(b.m_fMaxX, c.m_fX + c.m_fRadius);
        b.m_fMaxY = std::fmax(b.m_fMaxY, c.m_fY + c.m_fRadius);
    }
    FreeNodes(pSet);
    const ENG_st_ObstacleNode empty{};
    auto* root = static_cast<ENG_st_ObstacleNode*>(ENG_fn_pArrayPush(&pSet->m_stNodes, sizeof(ENG_st_ObstacleNode), &empty));
    if (!root) return;
    // The list points into the circle array, so it holds only until that array changes;
    // ENG_fn_vAddObstacle therefore sets the dirty flag.
    for (u32 i = 0; i < pSet->m_stCircles.m_ulCount; ++i) {
        if (!ENG_fn_bArrayPushPointer(&root->m_stCircles, &circles[i])) break;
    }
}

// Circles whose node may overlap the query box (touching counts): all of
// them when the box meets the bounds, else none.
void Candidates(ENG_st_ObstacleSet* pSet, const GEO_st_Bounds2D& q, ENG_st_ObstacleCircle* const** ppList, u32* pCount)
{
    *ppList = nullptr;
    *pCount = 0;
    if (pSet->m_ucDirty) Rebuild(pSet);
    if (pSet->m_stNodes.m_ulCount == 0) return;
    const GEO_st_Bounds2D& b = pSet->m_stBounds;
    if (q.m_fMaxX < b.m_fMinX || q.m_fMinX > b.m_fMaxX || q.m_fMaxY < b.m_fMinY || q.m_fMinY > b.m_fMaxY) return;
    const auto* root = ENG_fn_pArrayData<ENG_st_ObstacleNode>(&pSet->m_stNodes);
    *ppList = ENG_fn_pArrayData<ENG_st_ObstacleCircle*>(&root->m_stCircles);
    *pCount = root->m_stCircles.m_ulCount;
}

}  // namespace

ENG_st_ObstacleSet* ENG_fn_pstCreateObstacleSet()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(ENG_st_ObstacleSet));
    if (!p) return nullptr;
    auto* set = new (p) ENG_st_ObstacleSet{};
    set->m_stBounds = GEO_st_Bounds2D{kHuge, kHuge, -kHuge, -kHuge};
    ENG_fn_bArrayResize(&set->m_stCircles, sizeof(ENG_st_ObstacleCircle), 100);
    ENG_fn_bArrayResize(&set->m_stNodes, sizeof(ENG_st_ObstacleNode), 100);
    return set;
}

void ENG_fn_vFreeObstacleSet(ENG_st_ObstacleSet* pSet)
{
    if (!pSet) return;
    // Must come before the node array is freed, because the circle lists are reached through it.
    FreeNodes(pSet);
    ENG_fn_vArrayFree(&pSet->m_stNodes);
    ENG_fn_vArrayFree(&pSet->m_stCircles);
    ENG_fn_vAlignedFree16(pSet);
}

void ENG_fn_vClearObstacles()
{
    ENG_st_ObstacleSet* set = ENG_g_pstObstacleSet;
    if (!set) return;
    set->m_stCircles.m_ulCount = 0;
    FreeNodes(set);
    // No rebuild is needed: with no nodes, Candidates returns an empty list before it looks at the
    // old bounds.
    set->m_ucDirty = 0;
}

void ENG_fn_vAddObstacle(const ENG_st_ObstacleCircle* pCircle)
{
    ENG_st_ObstacleSet* set = ENG_g_pstObstacleSet;
    if (!set) return;
    if (ENG_fn_pArrayPush(&set->m_stCircles, sizeof(ENG_st_ObstacleCircle), pCircle)) set->m_ucDirty = 1;
}

// Moves the circle (x, y, radius) in place and returns 1 if it moved. The push may leave it
// overlapping another obstacle, so one call does not guarantee a free position.
s32 ENG_fn_lPushOutOfObstacleSet(ENG_st_ObstacleSet* pSet, float* pCircle)
{
    if (!pSet) return 0;
    const float x = pCircle[0], y = pCircle[1], r = pCircle[2];
    const GEO_st_Bounds2D q{Limit(x - r), Limit(y - r), Limit(x + r), Limit(y + r)};
    ENG_st_ObstacleCircle* const* list;
    u32 count;
    Candidates(pSet, q, &list, &count);
    for (u32 i = 0; i < count; ++i) {
        const ENG_st_ObstacleCircle& c = *list[i];
        const float dx = x - c.m_fX, dy = y - c.m_fY;
        const float d2 = dx * dx + dy * dy;
        const float s = r + c.m_fRadius;
        if (!(d2 < s * s)) continue;
        const float d = std::sqrt(d2);
        const float m = s - d;
        if (!(m > 0.0f)) continue;
        // Centres closer than 0.01 take this branch, which also keeps the division by d below away
        // from zero.
        if (d2 < 0.0001f) {
            // Coincident centres give no direction: push along +y.
            pCircle[1] = y + m + 0.0001f;
        } else {
            // Scales the offset so the new distance is just over the radius sum. With offset (3,
            // 0) and radii 2 and 2, d is 3, m is 1 and the circle ends about 4 away.
            const float k = (m + 0.000001f) / d;
            pCircle[0] = x + k * dx;
            pCircle[1] = y + k * dy;
        }
        return 1;  // only the first overlap pushes
    }
    return 0;
}

s32 ENG_fn_lPushOutOfObstacles(float* pCircle) { return ENG_fn_lPushOutOfObstacleSet(ENG_g_pstObstacleSet, pCircle); }

// The output is emptied first and stays empty when nothing blocks the path, even with ucAddEnds
// set. The radius comes from pStart[2]; pEnd supplies only x and y.
void ENG_fn_vObstacleSetPath(ENG_st_ObstacleSet* pSet, const float* pStart, const float* pEnd, ENG_st_Array* pPoints,
                             u8 ucAddEnds)
{
    pPoints->m_ulCount = 0;
    if (!pSet) return;
    GEO_st_Edge2D edge;
    GEO_fn_pEdgeLine2D(pStart, pEnd, &edge);
    const float r = pStart[2];
    GEO_st_Bounds2D q{kHuge, kHuge, -kHuge, -kHuge};
    const GEO_st_CircleSegment2D swept{pStart[0], pStart[1], r, pEnd[0], pEnd[1]};
    GEO_fn_vBounds2DAddSweptCircle(&q, &swept);
    ENG_st_ObstacleCircle* const* list;
    u32 count;
    Candidates(pSet, q, &list, &count);

    struct Hit {
        float w;
        const ENG_st_ObstacleCircle* c;
    };
    std::vector<Hit> hits;
    const float lenSq = edge.m_fDirX * edge.m_fDirX + edge.m_fDirY * edge.m_fDirY;
    for (u32 i = 0; i < count; ++i) {
        const ENG_st_ObstacleCircle& c = *list[i];
        const float s = c.m_fRadius + r;
        // Far enough on the left of the path: passed without touching.
        const float side = edge.m_fNormalX * c.m_fX + edge.m_fNormalY * c.m_fY + edge.m_fOffset;
        if (!(s > side)) continue;
        const float cx = c.m_fX - pStart[0], cy = c.m_fY - pStart[1];
        // Position of the obstacle's centre along the path, 0 at the start and 1 at the end. For a
        // direction of (10, 0) and a centre offset of (4, 1), w is 0.4 and the nearest path point
        // is 1 away, a hit if the radii sum to more than 1. A zero-length path gives 0.
        const float w = lenSq > 0.0f ? (cx * edge.m_fDirX + cy * edge.m_fDirY) / lenSq : 0.0f;
        const float t = w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
        const float ex = cx - t * edge.m_fDirX, ey = cy - t * edge.m_fDirY;
        // Distance uses the clamped t, but w stays unclamped: obstacles centred behind the start
        // are dropped, while one just past the end still counts if it reaches the end point.
        if (ex * ex + ey * ey < s * s && w >= 0.0f) hits.push_back(Hit{w, &c});
    }
    if (hits.empty()) return;
    const auto push = [&](float x, float y) {
        if (auto* p = static_cast<GEO_st_Point2D*>(ENG_fn_pArrayPush8(pPoints))) *p = GEO_st_Point2D{x, y};
    };
    if (ucAddEnds) push(pStart[0], pStart[1]);
    // Orders the detour points from start to end; obstacles with equal w keep their list order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.w < b.w; });
    for (const Hit& h : hits) {
        const float circle[3] = {h.c->m_fX, h.c->m_fY, h.c->m_fRadius};
        GEO_fn_vCircleEdgeQuad2D(&edge, circle, pPoints, h.w);
    }
    if (ucAddEnds) push(pEnd[0], pEnd[1]);
}

void ENG_fn_vObstaclePath(const float* pStart, const float* pEnd, ENG_st_Array* pPoints, u8 ucAddEnds)
{
    ENG_fn_vObstacleSetPath(ENG_g_pstObstacleSet, pStart, pEnd, pPoints, ucAddEnds);
}
