// Navigation shapes changed by obstacles: obstacle rings clipped, cut into
// and merged with the shape's polygons, and the working polygon set rebuilt.
#include "engine/physics/nav_obstacle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engine/foundation/geo_polygon.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_build.h"
#include "engine/physics/nav_geometry.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/nav_polygons.h"
#include "engine/physics/nav_region_index.h"
#include "engine/physics/nav_shape.h"
#include "engine/physics/nav_world.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

namespace {

using V = MTH_st_Vector3;

constexpr f32 kInset = 0.01f;
constexpr f32 kNear = 0.01f;
// Twice the inset, so a ring that failed to clip is moved clear of the tolerance it failed on.
constexpr f32 kRetryPush = 0.02f;

template <class T>
T* Data(const ENG_st_Array& a)
{
    return static_cast<T*>(a.m_pData);
}

u32 RingCount(const NAV_st_NavPolygon* p)
{
    return p->m_stRingLengths.m_ulCount;
}
const u16* RingLengths(const NAV_st_NavPolygon* p)
{
    return Data<u16>(p->m_stRingLengths);
}
u32 PointCount(const NAV_st_NavPolygon* p)
{
    return p->m_stPoints.m_ulCount;
}
V* Points(const NAV_st_NavPolygon* p)
{
    return Data<V>(p->m_stPoints);
}

f32 Dist2D(const V& a, const V& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// a moved the distance d towards b in x and y.
V Toward(const V& a, const V& b, f32 d)
{
    // Only x and y move; z stays that of a. With a = (0, 0), b = (3, 4) and d = 0.01 the result is
    // (0.006, 0.008). Coinciding points have no direction and give a back, which also avoids a
    // division by zero. The distance is not capped, so a d beyond b overshoots it.
    const f32 len = Dist2D(a, b);
    if (len <= 0.0f)
        return a;
    return V{a.x + (b.x - a.x) * d / len, a.y + (b.y - a.y) * d / len, a.z};
}

// A view of the whole polygon or of one ring; indices the queries answer are
// made global again by the caller with m_ulFirst.
struct View {
    // Points into the polygon's own arrays, so a view must be made again after the polygon grows.
    GEO_st_PolygonSet set{};
    u16 len = 0;
    u32 first = 0;
    static View Whole(const NAV_st_NavPolygon* p)
    {
        View v;
        v.set.m_uwRingCount = static_cast<u16>(RingCount(p));
        v.set.m_pVertices = Points(p);
        v.set.m_puwVertexCounts = const_cast<u16*>(RingLengths(p));
        return v;
    }
    static View Ring(const NAV_st_NavPolygon* p, u32 r)
    {
        View v;
        // The ring starts after the points of all rings before it: with lengths 4, 4 and 6, ring 2
        // starts at point 8.
        for (u32 k = 0; k < r; ++k)
            v.first += RingLengths(p)[k];
        v.len = RingLengths(p)[r];
        v.set.m_uwRingCount = 1;
        v.set.m_pVertices = Points(p) + v.first;
        v.set.m_puwVertexCounts = &v.len;
        return v;
    }
};

// The geometry queries walk the points by ring lengths, so lengths that do not add up to the point
// count would make them pair the wrong vertices. Callers give up when this is false.
bool RingsCover(const NAV_st_NavPolygon* p)
{
    u32 sum = 0;
    for (u32 r = 0; r < RingCount(p); ++r)
        sum += RingLengths(p)[r];
    return sum == PointCount(p);
}

// Inside the outline's area: its obstacle rings count as holes.
bool InsideArea(const NAV_st_NavPolygon* o, const V& p)
{
    return NAV_fn_bPointInPolygon(o, &p, true, 0xFFFFFFFF);
}

u32 PreviousInRing(const NAV_st_NavPolygon* o, u32 n)
{
    NAV_st_RingNeighbours nb;
    NAV_fn_vFindRingNeighbours(&nb, o, n);
    return nb.m_uwPrevious;
}

GAO_st_ExtendedBlock* Ext(GAO_st_GameObject* o)
{
    return (o && (o->m_ulIdentityFlags & GAO_C_ulExtended)) ? o->m_pstExtended : nullptr;
}

// Null unless the object has both the extended and the navigation flag, so callers can pass an
// entry's object without testing it first.
NAV_st_NavBlock* BlockOf(GAO_st_GameObject* o)
{
    GAO_st_ExtendedBlock* e = Ext(o);
    return (e && (o->m_ulIdentityFlags & GAO_C_ulNavigation)) ? e->m_pstNavBlock : nullptr;
}

// The object's placement as a matrix: its own, or the identity moved to its
// position.
MTH_st_Matrix Placement(GAO_st_GameObject* o)
{
    if (GAO_fn_bHasMatrix(o))
        return static_cast<GAO_st_MatrixPlacement*>(o->m_pPlacement)->m_stMatrix;
    MTH_st_Matrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    const V p = NAV_fn_stObjectPosition(o);
    // Row 3 of the matrix holds the translation.
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    return m;
}

GAO_st_GameObject* EntryObject(const NAV_st_ObstacleEntry& e)
{
    return Trov::CellToPointer<GAO_st_GameObject>(e.m_ulObject);
}

void RemoveGraphOf(NAV_st_NavBlock* b, const NAV_st_NavGraph* g)
{
    auto** graphs = Data<NAV_st_NavGraph*>(b->m_stObstacleGraphs);
    for (u32 i = 0; i < b->m_stObstacleGraphs.m_ulCount; ++i)
        if (graphs[i] == g) {
            // The last graph fills the gap, so the order of the list is not kept.
            graphs[i] = graphs[--b->m_stObstacleGraphs.m_ulCount];
            return;
        }
}

// What the world preparation gives a shape: polygons from its corners, or
// the polygons it was loaded with when it has none.
void BaseWorkingPolygons(NAV_st_NavShape* s)
{
    // The reset comes first, so that cuts and merges of an earlier change do not carry over into
    // the new one.
    NAV_fn_vResetWorkingPolygons(s);
    if (s->m_stSubShapes.m_ulCount)
        NAV_fn_vBuildPolygonsFromCorners(s);
}

// Releases what the shape holds but not the shape itself, which is an element of the graph's
// array. The sub-shape list holds pointers only; the corners belong to the graph. The working set
// is pointed back at the loaded set before that set is emptied.
void FreeObstacleShape(NAV_st_NavShape* s)
{
    ENG_fn_vArrayFree(&s->m_stSubShapes);
    NAV_fn_vSetWorkingPolygons(s, &s->m_stLoadedPolygons);
    NAV_fn_vClearShapePolygonSet(&s->m_stLoadedPolygons);
    ENG_fn_vArrayFree(&s->m_stLoadedPolygons);
}

// Empties the obstacle corners and shapes; their storage stays for reuse.
void EmptyObstacleShapes(NAV_st_NavGraph* g)
{
    // Links hang off the individual corners and must be freed before the count is set to 0, after
    // which nothing reaches them. Regions and jobs that name these corners have to be gone or
    // replaced by the caller.
    auto* subs = Data<NAV_st_SubShape>(g->m_stOwnSubShapes);
    for (u32 i = 0; i < g->m_stOwnSubShapes.m_ulCount; ++i)
        NAV_fn_vFreeSubShapeLinks(&subs[i]);
    g->m_stOwnSubShapes.m_ulCount = 0;
    auto* shapes = Data<NAV_st_NavShape>(g->m_stObstacleShapes);
    for (u32 i = 0; i < g->m_stObstacleShapes.m_ulCount; ++i)
        FreeObstacleShape(&shapes[i]);
    g->m_stObstacleShapes.m_ulCount = 0;
}

// Pending jobs of a graph name its regions and corners, which a change
// replaces: they go with it.
void DropJobsOf(const NAV_st_NavGraph* g)
{
    ENG_st_Array* jobs = NAV_fn_pstGetLinkJobs();
    auto* j = Data<NAV_st_LinkJob>(*jobs);
    u32 kept = 0;
    // Jobs of other graphs are moved forward in place and keep their order; kept never passes i,
    // so no job is overwritten before it is read.
    for (u32 i = 0; i < jobs->m_ulCount; ++i)
        if (j[i].m_pstGraph != g)
            j[kept++] = j[i];
    jobs->m_ulCount = kept;
}

// The obstacle shape of one entry: the placed footprint as its polygon, each
// footprint vertex a corner of it and an own sub-shape of the graph.
bool MakeObstacleShape(NAV_st_NavGraph* g, NAV_st_NavShape* owner, const NAV_st_NavPolygon* footprint, NAV_st_NavShape* s)
{
    new (s) NAV_st_NavShape{};
    s->m_uwRefCount = 1;  // a plain store: no other task can reach the new shape yet
    // The sub-shape flag together with the owner in m_pGraph is what MergeHoles looks for when it
    // picks the shapes to merge into the owner.
    s->m_uwFlags = static_cast<u16>(NAV_C_uwShapeAlwaysSet | NAV_C_uwShapeKeepLinkEnds | NAV_C_uwShapeSubShape);
    s->m_pGraph = owner;
    s->m_ulMask = s->m_ulLoadedMask = owner->m_ulMask;
    s->m_uwKind = owner->m_uwKind;
    s->m_fClearance = NAV_fn_fGetKindClearance(owner);
    // The shape points into itself here, so it must not be moved or copied afterwards. The change
    // reserves the array of obstacle shapes up front for this reason.
    s->m_pstWorkingPolygons = &s->m_stLoadedPolygons;
    const u32 n = PointCount(footprint);
    if (!NAV_fn_vGrowShapePolygonSet(&s->m_stLoadedPolygons, 1))
        return false;
    NAV_st_ShapePolygon* poly = Data<NAV_st_ShapePolygon>(s->m_stLoadedPolygons);
    for (u32 i = 0; i < n; ++i) {
        // The corners' storage was reserved for the change: their addresses hold.
        if (g->m_stOwnSubShapes.m_ulCount >= g->m_stOwnSubShapes.m_ulCapacity)
            return false;
        auto* sub = static_cast<NAV_st_SubShape*>(ENG_fn_pArrayPushRaw(&g->m_stOwnSubShapes, sizeof(NAV_st_SubShape)));
        new (sub) NAV_st_SubShape{};
        sub->m_uwCornerId = NAV_C_uwNone;
        sub->m_stPosition = Points(footprint)[i];
        const NAV_st_EdgeLink link{sub, 0};
        // The corner goes into three lists at the same index: the shape's sub-shapes, the
        // polygon's vertices and its edge links. A failure halfway leaves them uneven, and the
        // caller then frees the shape's lists.
        if (!ENG_fn_bArrayPushPointer(&s->m_stSubShapes, sub) || !NAV_fn_pAppendPoint(&poly->m_stVertices, &sub->m_stPosition) ||
            !NAV_fn_bAppendEdgeLink(&poly->m_stEdgeLinks, &link))
            return false;
    }
    NAV_fn_vBuildPolygonsFromCorners(s);
    return true;
}

// Own corners lie in one array, so comparing addresses with its bounds is enough to tell them from
// the corners of registered shapes.
bool IsOwnCorner(const NAV_st_NavGraph* g, const NAV_st_SubShape* s)
{
    const auto* own = Data<NAV_st_SubShape>(g->m_stOwnSubShapes);
    return s && own && s >= own && s < own + g->m_stOwnSubShapes.m_ulCount;
}

NAV_st_EdgeLink* EdgeLinks(const NAV_st_NavPolygon* r)
{
    // Links are usable only when there is one per point, since they are read by vertex index;
    // otherwise callers get null and skip the region.
    return r->m_stEdgeLinks.m_ulCount == PointCount(r) ? Data<NAV_st_EdgeLink>(r->m_stEdgeLinks) : nullptr;
}

V EntryPointFor(const NAV_st_SubShape* s, u8 ucMark)
{
    // There are three entry points: marks 0, 1 and 2 pick their own, mark 3 shares that of mark 1,
    // and higher marks take the last.
    return s->m_astEntry[ucMark == 3 ? 1 : std::min<u8>(ucMark, 2)];
}

// The other registered shapes, their base polygons back, join the holes;
// the holes' overlaps are cut and the sharing ones merged into the owning
// shape, as the world preparation does.
void MergeHoles(NAV_st_NavGraph* g, NAV_st_NavShape* owner, std::vector<NAV_st_NavShape*>* pHoles)
{
    std::vector<NAV_st_NavShape*>& holes = *pHoles;
    auto** shapes = Data<NAV_st_NavShape*>(g->m_stShapes);
    for (u32 i = 0; i < g->m_stShapes.m_ulCount; ++i)
        if (shapes[i] && shapes[i] != owner) {
            BaseWorkingPolygons(shapes[i]);
            holes.push_back(shapes[i]);
        }
    // All cuts are made before the first merge, so the merge takes over polygons that no longer
    // overlap.
    for (u32 i = 0; i < holes.size(); ++i)
        NAV_fn_vCutOverlaps(holes.data(), u32(holes.size()), i, holes[i]);
    for (NAV_st_NavShape* h : holes)
        if ((h->m_uwFlags & NAV_C_uwShapeSubShape) && h->m_pGraph == owner)
            NAV_fn_vMergeIntoReferredShape(h);
}

}  // namespace

// ---------------------------------------------------------------------------
// Obstacle rings.

u32 NAV_fn_lClipObstacleRing(const NAV_st_NavPolygon* pOutline, const NAV_st_NavPolygon* pRing, MTH_st_Vector3* pOut,
                             u32 ulStart, u32 ulCapacity)
{
    // The walk follows the ring from ulStart, s being the current point, p the ring edge it lies
    // on and v the ring vertex it heads for. While the way to v hits the outline, it follows the
    // outline until it meets the ring again. The start vertex has to lie inside the outline, as
    // the caller makes sure.
    const u32 m = PointCount(pRing);
    if (m < 2 || ulStart >= m || !RingsCover(pOutline))
        return 0;
    const V* t = Points(pRing);
    const V* o = Points(pOutline);
    const V* normals = pOutline->m_stNormals.m_ulCount == PointCount(pOutline) ? Data<V>(pOutline->m_stNormals) : nullptr;
    View outline = View::Whole(pOutline);
    View ring = View::Whole(pRing);
    u32 count = 0;
    // The capacity also bounds the walk: every round of each loop below appends a point or
    // returns, so a walk that never closes ends here with 0.
    auto append = [&](const V& p) {
        if (count >= ulCapacity)
            return false;
        pOut[count++] = p;
        return true;
    };
    V s = t[ulStart];
    if (!append(s))
        return 0;
    u32 p = ulStart;
    u32 v = (ulStart + 1) % m;
    for (;;) {
        V x;
        u32 a = 0;
        while (GEO_fn_lSegmentPolygonsHit(&outline.set, &s, &t[v], &x, &a, nullptr)) {
            // A hit closer than 0.01 to the current point leaves no room for an inset point, so
            // the clip is given up instead of producing a degenerate edge.
            if (Dist2D(x, s) < kNear || !append(Toward(x, s, kInset)))
                return 0;
            s = x;
            u32 c = a;
            V y;
            u32 q0 = 0, q = 0;
            // First the direct way from the crossing to the outline corner c is tried: the ring
            // may come back across this same outline edge, and then no outline corner is needed.
            if (!GEO_fn_lSegmentPolygonsHitEx(&ring.set, &s, &o[c], p, &y, &q0, &q)) {
                // Along the outline backwards, 0.01 inside, until the way
                // turns back into the ring.
                for (;;) {
                    V moved = o[c];
                    if (normals) {
                        const V& n = normals[c];
                        const f32 len = std::sqrt(n.x * n.x + n.y * n.y);
                        // The corner is moved 0.01 along its normal, whose length varies because
                        // it is a ray reaching to another edge. A length of 0.5 gives the factor
                        // 0.02 and a move of 0.01. Below a length of 0.02 the factor is 0.5
                        // instead, so a ray of 0.01 moves the corner 0.005 and it stays short of
                        // the far edge.
                        const f32 f = len >= 2.0f * kInset ? kInset / len : 0.5f;
                        moved.x += n.x * f;
                        moved.y += n.y * f;
                    }
                    if (!append(moved))
                        return 0;
                    // The next test starts from the true corner and not from the inset one, so it
                    // runs along the outline edge itself.
                    s = o[c];
                    c = PreviousInRing(pOutline, c);
                    if (GEO_fn_lSegmentPolygonsHit(&ring.set, &s, &o[c], &y, &q0, &q))
                        break;
                }
            }
            // A crossing next to the current point or to an outline corner could belong to either
            // of two edges, so the clip fails and leaves it to the caller to try a moved ring.
            if (Dist2D(y, s) < kNear || Dist2D(y, o[c]) < kNear)
                return 0;
            // The walk goes on along the ring edge it met, which may lie several vertices further
            // than the one where it left.
            v = q;
            p = q0;
            if (Dist2D(t[v], y) < kNear)
                return 0;
            // Starting 0.01 inside keeps the next test from hitting the outline edge just crossed.
            // The loop then tests the rest of the same ring edge, which may leave the area again.
            s = Toward(y, t[v], kInset);
            if (!append(s))
                return 0;
        }
        // The start vertex was stored first and is not stored again when the ring closes.
        if (v == ulStart)
            return count;
        if (!append(t[v]))
            return 0;
        s = t[v];
        p = v;
        v = (v + 1) % m;
    }
}

bool NAV_fn_bAddObstacleRing(NAV_st_NavPolygon* pOutline, const NAV_st_NavPolygon* pFootprint, const MTH_st_Matrix* pMatrix)
{
    if (!RingsCover(pOutline))
        return false;
    NAV_st_NavPolygon t;
    NAV_fn_vInitPolygon(&t);
    NAV_fn_vCopyPolygon(pFootprint, &t);
    // The working copy must not carry a reference to obstacle entries. All moving is done on this
    // copy, so the object's footprint stays as it was.
    t.m_stObstacles = NAV_st_ObstacleRef{};
    NAV_fn_vTransformPolygon(pMatrix, &t);
    const u32 m = PointCount(&t);
    const u32 n = PointCount(pOutline);
    V* tv = Points(&t);
    const V* ov = Points(pOutline);
    bool ok = m >= 3;
    if (ok && n > 0) {
        // A footprint on the outline's own corners cuts nothing away.
        bool allNear = true;
        for (u32 i = 0; i < m && allNear; ++i) {
            bool near = false;
            // Nearness is measured per axis: x and y may each differ by up to 0.01. A footprint
            // (0, 0), (0, 4), (4, 4), (4, 0) on an outline with these same corners is refused.
            for (u32 k = 0; k < n && !near; ++k)
                near = std::max(std::fabs(tv[i].x - ov[k].x), std::fabs(tv[i].y - ov[k].y)) <= kNear;
            allNear = near;
        }
        ok = !allNear;
    }
    // The first footprint corner inside the area, or -1 when there is none; the footprint is then
    // refused, as the clip needs a start inside.
    auto start = [&]() -> s32 {
        for (u32 i = 0; i < m; ++i)
            if (InsideArea(pOutline, tv[i]))
                return s32(i);
        return -1;
    };
    // Room for all outline and ring points plus one; a clip that needs more fails.
    std::vector<V> points(n + m + 1);
    u32 count = 0;
    if (ok) {
        s32 j = start();
        ok = j >= 0;
        if (ok)
            count = NAV_fn_lClipObstacleRing(pOutline, &t, points.data(), u32(j), u32(points.size()));
        if (ok && count == 0) {
            // Moved a little outward the ring may leave the outline cleanly.
            const V* tn = t.m_stNormals.m_ulCount == m ? Data<V>(t.m_stNormals) : nullptr;
            for (u32 i = 0; tn && i < m; ++i) {
                tv[i].x += kRetryPush * tn[i].x;
                tv[i].y += kRetryPush * tn[i].y;
            }
            // The push may have taken the former start corner out of the area, so the start is
            // looked for again.
            j = start();
            ok = j >= 0;
            if (ok)
                count = NAV_fn_lClipObstacleRing(pOutline, &t, points.data(), u32(j), u32(points.size()));
            ok = ok && count > 0;
        }
    }
    // The outline has not been touched up to here, so a refused footprint leaves it as it was.
    NAV_fn_vFreePolygonArrays(&t);
    if (!ok)
        return false;
    const u32 first = PointCount(pOutline);
    if (!NAV_fn_bAppendRing(pOutline, points.data(), count))
        return false;
    // The new points get their rays once the whole ring is in place, so a ray can also end on an
    // edge of the new ring. The points are fetched afresh because appending may have moved the
    // array. The ray's end goes into the normal, the edge it meets into the vertex link.
    for (u32 i = first; i < PointCount(pOutline); ++i) {
        V normal;
        const s32 edge = NAV_fn_lCastVertexRay(&Points(pOutline)[i], pOutline, &normal, i);
        Data<V>(pOutline->m_stNormals)[i] = normal;
        Data<u16>(pOutline->m_stVertexLinks)[i] = edge < 0 ? NAV_C_uwNone : u16(edge);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The change.

void NAV_fn_vDropObstacleShapes(NAV_st_NavGraph* pGraph)
{
    NAV_cl_ChangeBudget budget;
    EmptyObstacleShapes(pGraph);
    NAV_st_NavShape* owner = NAV_fn_pGetFirstShape(pGraph);
    if (!owner)
        return;
    // The owner is reset before the merge, since the merge writes into its polygons. The list of
    // holes is thrown away: only the merged polygons are wanted.
    BaseWorkingPolygons(owner);
    std::vector<NAV_st_NavShape*> holes;
    MergeHoles(pGraph, owner, &holes);
}

void NAV_fn_vFreeObstacleShapes(NAV_st_NavGraph* pGraph)
{
    // Links and polygon sets hang off the elements, so they are freed before the arrays that hold
    // them.
    EmptyObstacleShapes(pGraph);
    ENG_fn_vArrayFree(&pGraph->m_stOwnSubShapes);
    ENG_fn_vArrayFree(&pGraph->m_stObstacleShapes);
}

void NAV_fn_vApplyGraphChanges(NAV_st_NavGraph* pGraph)
{
    NAV_cl_ChangeBudget budget;
    NAV_st_NavGraph* G = pGraph;
    NAV_fn_vApplyEntryChanges(G);
    G->m_ucChangeQueued = 0;
    // Jobs go before the corners they point to are freed further down.
    DropJobsOf(G);
    // Links disabled by an earlier change come back first; those still blocked are disabled again
    // at the end.
    NAV_fn_vReviveShapeLinks(G);

    ENG_st_Array& entries = G->m_stObstacleEntries;
    auto* e = Data<NAV_st_ObstacleEntry>(entries);
    bool anyActive = false;
    for (u32 i = 0; i < entries.m_ulCount; ++i)
        anyActive = anyActive || e[i].m_ulState != NAV_C_ulObstacleLeaving;
    NAV_st_NavShape* owner = NAV_fn_pGetFirstShape(G);
    if (!anyActive || !owner) {
        entries.m_ulCount = 0;
        if (G->m_pstOutline != &G->m_stOwnOutline) {
            NAV_fn_vFreePolygonArrays(G->m_pstOutline);
            ENG_fn_vAlignedFree16(G->m_pstOutline);
            G->m_pstOutline = &G->m_stOwnOutline;
        }
        // The own regions are put back before the obstacle corners are dropped, so the graph is
        // not left with regions whose edge links name freed corners.
        if (NAV_fn_bRestoreOwnRegions(G))
            NAV_fn_vDropObstacleShapes(G);
        return;
    }

    // Every change starts again from the own outline, its rays included: a
    // ray that an obstacle gone since cut short must reach its edge again.
    NAV_st_NavPolygon* mod = G->m_pstOutline;
    if (mod == &G->m_stOwnOutline) {
        // A graph still on its own outline gets a separate one; later changes reuse it. The own
        // outline is only read, so it can be copied again each time.
        mod = static_cast<NAV_st_NavPolygon*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavPolygon)));
        if (!mod)
            return;
        NAV_fn_vInitPolygon(mod);
        G->m_pstOutline = mod;
    }
    NAV_fn_vCopyPolygon(&G->m_stOwnOutline, mod);
    mod->m_stMarks.m_ulCount = 0;
    for (u32 i = 0; i < PointCount(mod); ++i)
        ENG_fn_ulAppendU16(&mod->m_stMarks, NAV_C_uwNone);
    const u32 ownRings = RingCount(mod);
    const u32 ownPoints = PointCount(mod);
    // The index of the first obstacle ring is known already, but the entries are attached only
    // after the loop below, when ring and entry numbers agree.
    mod->m_stObstacles = NAV_st_ObstacleRef{nullptr, ownRings};
    {
        u32 kept = 0;
        for (u32 i = 0; i < entries.m_ulCount; ++i)
            if (e[i].m_ulState != NAV_C_ulObstacleLeaving)
                e[kept++] = e[i];
        entries.m_ulCount = kept;
    }

    // One ring per entry whose footprint can be placed, in entry order.
    for (u32 i = 0; i < entries.m_ulCount;) {
        GAO_st_GameObject* o = EntryObject(e[i]);
        NAV_st_NavBlock* b = BlockOf(o);
        bool placed = false;
        if (b && b->m_pstObstaclePolygon) {
            const MTH_st_Matrix m = Placement(o);
            placed = NAV_fn_bAddObstacleRing(mod, b->m_pstObstaclePolygon, &m);
        }
        if (placed) {
            ++i;
            continue;
        }
        e[i] = e[--entries.m_ulCount];
        // The object forgets the graph, as no entry of it remains here. An entry whose object has
        // no block has nothing to update.
        if (b)
            RemoveGraphOf(b, G);
    }
    mod->m_stObstacles = NAV_st_ObstacleRef{&entries, ownRings};

    // The own vertices' rays stop at the nearest obstacle edge they meet.
    V* pts = Points(mod);
    V* normals = Data<V>(mod->m_stNormals);
    u16* links = Data<u16>(mod->m_stVertexLinks);
    for (u32 i = 0; i < ownPoints; ++i) {
        const V from = pts[i];
        // A vertex normal is the whole ray, not a unit vector, so adding it gives the point where
        // the ray ends.
        V end{from.x + normals[i].x, from.y + normals[i].y, from.z};
        bool hit = false;
        u32 edge = 0;
        for (u32 r = ownRings; r < RingCount(mod); ++r) {
            View ring = View::Ring(mod, r);
            V x;
            u32 a = 0;
            if (GEO_fn_lSegmentPolygonsHit(&ring.set, &from, &end, &x, &a, nullptr)) {
                // The ray is shortened at once, so a later ring counts only if it is nearer. A ray
                // of length 10 cut at 6 misses a ring at 8, while one at 4 cuts it again.
                end = x;
                // The hit is numbered within the ring; the ring's first point makes it an index
                // into the outline, as the vertex links need.
                edge = ring.first + a;
                hit = true;
            }
        }
        if (hit) {
            normals[i] = V{end.x - from.x, end.y - from.y, 0.0f};
            links[i] = static_cast<u16>(edge);
        }
    }
    NAV_fn_vComputeRingCircles(mod);

    // A separate region set over the owning shape with the obstacles as holes.
    NAV_fn_vReleaseModifiedRegions(G);
    auto* set = static_cast<ENG_st_Array*>(ENG_fn_pAlignedAlloc16(sizeof(ENG_st_Array)));
    if (!set)
        return;
    new (set) ENG_st_Array{};
    G->m_pstRegions = set;
    G->m_ucModified = 1;

    EmptyObstacleShapes(G);
    // Storage is reserved for the whole change because shapes and edge links keep the addresses of
    // its elements, and growing would move them. Three entries reserve 16 corners and 4 shapes.
    if (!ENG_fn_bArrayResize(&G->m_stOwnSubShapes, sizeof(NAV_st_SubShape), 4 * entries.m_ulCount + 4) ||
        !ENG_fn_bArrayResize(&G->m_stObstacleShapes, sizeof(NAV_st_NavShape), entries.m_ulCount + 1))
        return;
    BaseWorkingPolygons(owner);

    std::vector<NAV_st_NavShape*> holes;
    for (u32 i = 0; i < entries.m_ulCount; ++i) {
        GAO_st_GameObject* o = EntryObject(e[i]);
        // The block and its footprint are used untested: an entry is still in the list only if the
        // placing loop found both.
        NAV_st_NavBlock* b = BlockOf(o);
        NAV_st_NavPolygon placed;
        NAV_fn_vInitPolygon(&placed);
        NAV_fn_vCopyPolygon(b->m_pstObstaclePolygon, &placed);
        const MTH_st_Matrix m = Placement(o);
        NAV_fn_vTransformPolygon(&m, &placed);
        // Each footprint corner needs its own sub-shape: reserve more when a
        // footprint has more than four.
        const bool room = G->m_stOwnSubShapes.m_ulCount + PointCount(&placed) <= G->m_stOwnSubShapes.m_ulCapacity;
        auto* s = static_cast<NAV_st_NavShape*>(ENG_fn_pArrayPushRaw(&G->m_stObstacleShapes, sizeof(NAV_st_NavShape)));
        if (s) {
            // The shape is constructed even when it will not be built, so that freeing it works on
            // defined fields.
            new (s) NAV_st_NavShape{};
            s->m_pstWorkingPolygons = &s->m_stLoadedPolygons;
        }
        if (room && s && MakeObstacleShape(G, owner, &placed, s))
            holes.push_back(s);
        else if (s)
            FreeObstacleShape(s);
        NAV_fn_vFreePolygonArrays(&placed);
    }
    MergeHoles(G, owner, &holes);

    // The rebuild takes the holes as an engine array; it holds pointers only and is freed right
    // after.
    ENG_st_Array holeList{};
    for (NAV_st_NavShape* h : holes)
        ENG_fn_bArrayPushPointer(&holeList, h);
    NAV_fn_vRebuildRegions(set, owner, &holeList);
    ENG_fn_vArrayFree(&holeList);
    // The index is built from the finished regions, and the two steps after it read the same new
    // set.
    NAV_fn_vBuildRegionIndex(G);

    NAV_fn_vDisableBlockedLinks(G, Data<NAV_st_NavShape>(G->m_stObstacleShapes), G->m_stObstacleShapes.m_ulCount);
    NAV_fn_ulQueueLinkJobs(G, G->m_stOwnOutline.m_fMinHeight, G->m_stOwnOutline.m_fMaxHeight, G);
}

// Compares the links of the region corners with the obstacle footprints. The links stay in their
// lists and only lose their alive flag.
void NAV_fn_vDisableBlockedLinks(NAV_st_NavGraph* pGraph, const NAV_st_NavShape* pObstacleShapes, u32 ulCount)
{
    if (!pGraph->m_pstRegions)
        return;
    auto* regions = Data<NAV_st_NavPolygon>(*pGraph->m_pstRegions);
    for (u32 r = 0; r < pGraph->m_pstRegions->m_ulCount; ++r) {
        NAV_st_EdgeLink* el = EdgeLinks(&regions[r]);
        for (u32 v = 0; el && v < PointCount(&regions[r]); ++v) {
            NAV_st_SubShape* s = el[v].m_pstSource;
            const u8 side = el[v].m_ucMark;
            // There are link lists for the marks 0 to 2 only; a higher mark would index past them.
            if (!s || side >= 3)
                continue;
            const V& corner = Points(&regions[r])[v];
            auto* k = Data<NAV_st_SubShapeLink>(s->m_astLinks[side]);
            for (u32 i = 0; i < s->m_astLinks[side].m_ulCount; ++i) {
                if (!k[i].m_ucAlive)
                    continue;
                for (u32 o = 0; o < ulCount; ++o) {
                    const ENG_st_Array& polys = pObstacleShapes[o].m_stLoadedPolygons;
                    // The one polygon made from the footprint is tested. A shape that could not be
                    // built has none and blocks nothing.
                    if (polys.m_ulCount &&
                        NAV_fn_bSegmentCrossesPolygon(&Data<NAV_st_ShapePolygon>(polys)[0], &k[i].m_stPoint, &corner)) {
                        k[i].m_ucAlive = 0;
                        break;
                    }
                }
            }
        }
    }
}

// Region and vertex numbers stored in the jobs hold for this region set only, which is why a new
// change drops the jobs of its graph first.
u32 NAV_fn_ulQueueLinkJobs(NAV_st_NavGraph* pGraph, f32 fMinHeight, f32 fMaxHeight, NAV_st_NavGraph* pJobGraph)
{
    if (!pGraph->m_pstRegions)
        return 0;
    ENG_st_Array* jobs = NAV_fn_pstGetLinkJobs();
    u32 queued = 0;
    auto* regions = Data<NAV_st_NavPolygon>(*pGraph->m_pstRegions);
    for (u32 r = 0; r < pGraph->m_pstRegions->m_ulCount; ++r) {
        const NAV_st_NavPolygon* region = &regions[r];
        NAV_st_EdgeLink* el = EdgeLinks(region);
        const V* v = Points(region);
        for (u32 i = 0; el && i < PointCount(region); ++i) {
            NAV_st_SubShape* s = el[i].m_pstSource;
            // The obstacle corners are the ones without an object.
            if (!IsOwnCorner(pGraph, s) || s->m_pstTarget)
                continue;
            NAV_st_RingNeighbours nb;
            NAV_fn_vFindRingNeighbours(&nb, region, i);
            if (nb.m_uwRing == NAV_C_uwNone)
                continue;
            V u{v[nb.m_uwPrevious].x - v[i].x, v[nb.m_uwPrevious].y - v[i].y, 0}, w{v[nb.m_uwNext].x - v[i].x,
                                                                                 v[nb.m_uwNext].y - v[i].y, 0};
            NAV_fn_vNormalizeXY(&u, &u);
            NAV_fn_vNormalizeXY(&w, &w);
            // The sign tells which way the corner turns. With the previous vertex at (1, 0) and
            // the next at (0, 1) from the corner, the product is 1 and the corner is kept; swapped
            // it is -1 and skipped. A straight corner gives 0 and is skipped too.
            if (u.x * w.y - u.y * w.x <= 0.0f)
                continue;
            V bis{u.x + w.x, u.y + w.y, 0}, d;
            NAV_fn_vNormalizeXY(&bis, &d);
            // The point lies 0.01 from the corner, opposite to the bisector of its edges. In the
            // example above the bisector is (0.707, 0.707) and the point about (-0.007, -0.007)
            // from the corner. It is then replaced by the closest point the graph has in the
            // height range.
            const V raw{v[i].x - kInset * d.x, v[i].y - kInset * d.y, v[i].z};
            V entry;
            NAV_fn_pstClosestPointInRange(&raw, pGraph, fMinHeight, &entry, fMaxHeight);
            if (el[i].m_ucMark < 3)
                s->m_astEntry[el[i].m_ucMark] = entry;
            const NAV_st_LinkJob job{pJobGraph, s, r, entry, nb.m_uwPrevious, i, nb.m_uwNext};
            // A job that could not be stored is not counted.
            if (ENG_fn_pArrayPush(jobs, sizeof(job), &job))
                ++queued;
        }
    }
    return queued;
}

void NAV_fn_vProcessLinkJob(NAV_st_NavGraph* pGraph, const NAV_st_LinkJob* pJob)
{
    const NAV_st_LinkJob& J = *pJob;
    if (!pGraph || !pGraph->m_pstRegions || J.m_ulRegion >= pGraph->m_pstRegions->m_ulCount)
        return;
    const NAV_st_NavPolygon* region = &Data<NAV_st_NavPolygon>(*pGraph->m_pstRegions)[J.m_ulRegion];
    const NAV_st_EdgeLink* el = EdgeLinks(region);
    const u32 n = PointCount(region);
    // Numbers alone do not prove that the job still fits: the vertex must also still come from the
    // same corner. The neighbours are range-checked because they are read below.
    if (!el || J.m_ulVertex >= n || J.m_ulPrevious >= n || J.m_ulNext >= n || el[J.m_ulVertex].m_pstSource != J.m_pstSubShape ||
        !RingsCover(region))
        return;
    NAV_st_NavShape* first = NAV_fn_pGetFirstShape(pGraph);
    const u8 jMark = el[J.m_ulVertex].m_ucMark;
    const u16 jIndex = NAV_fn_uwGetLinkIndex(pGraph, J.m_pstSubShape);
    const V* v = Points(region);
    const V& from = J.m_stEntryPoint;
    View whole = View::Whole(region);
    for (u32 t = 0; t < n; ++t) {
        NAV_st_SubShape* ts = el[t].m_pstSource;
        const u8 tMark = el[t].m_ucMark;
        if (t == J.m_ulVertex || !ts || ts == J.m_pstSubShape || tMark >= 3 || jMark >= 3)
            continue;
        // Seen from the entry point: nothing of the region in between, and
        // the way runs inside it.
        if (GEO_fn_lSegmentPolygonsHit(&whole.set, &from, &v[t], nullptr, nullptr, nullptr))
            continue;
        // A way without hits can still run wholly outside the region, so its middle is tested as
        // well.
        const V mid{(from.x + v[t].x) * 0.5f, (from.y + v[t].y) * 0.5f, from.z};
        if (!GEO_fn_bPointInRegion(&whole.set, &mid))
            continue;
        const V tEntry = EntryPointFor(ts, tMark);
        // Both neighbours of the new corner on one side of the way from T's
        // entry point through the corner: the way passes the corner outside.
        const V& c = v[J.m_ulVertex];
        const f32 dx = c.x - tEntry.x, dy = c.y - tEntry.y;
        const V& p = v[J.m_ulPrevious];
        const V& q = v[J.m_ulNext];
        // The signs tell on which side of the way a neighbour lies. With the entry point at (0,
        // 0), the corner at (2, 0) and neighbours at (3, 1) and (3, -1), the values are 2 and -2
        // and the pair is skipped. With (1, 1) as the second neighbour both are 2 and it is
        // linked. A neighbour exactly on the way gives 0 and does not prevent the link.
        const f32 sp = dx * (p.y - tEntry.y) - dy * (p.x - tEntry.x);
        const f32 sq = dx * (q.y - tEntry.y) - dy * (q.x - tEntry.x);
        if (sp * sq < 0.0f)
            continue;
        const u16 tIndex = NAV_fn_uwGetLinkIndex(pGraph, ts);
        // Both directions are added together, each storing the entry point of the corner at its
        // far end.
        NAV_fn_vAddSubShapeLink(J.m_pstSubShape, jMark, first, tIndex, tMark, &tEntry, 1);
        NAV_fn_vAddSubShapeLink(ts, tMark, first, jIndex, jMark, &J.m_stEntryPoint, 1);
    }
    // The entry point is stored even when no corner was seen, so later jobs that link to this
    // corner can read it.
    if (jMark < 3)
        J.m_pstSubShape->m_astEntry[jMark] = J.m_stEntryPoint;
}
