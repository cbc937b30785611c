// Building a world's navigation: its live shapes' polygons, sub-shape links
// and regions, and the closest point on an area.
#include "engine/physics/nav_world.h"

#include <cmath>
#include <functional>
#include <unordered_set>
#include <vector>

#include "engine/foundation/geo_polygon.h"
#include "engine/physics/nav_build.h"
#include "engine/physics/nav_frame_work.h"
#include "engine/physics/nav_geometry.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_polygons.h"
#include "engine/physics/nav_shape.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"

namespace {

using V = MTH_st_Vector3;

constexpr f32 kInset = 0.01f;
constexpr f32 kNull = 1e-9f;
constexpr u8 kLinkEndSide = 1;

u8 s_ucBuildCounter = 0;

template <class T>
T* Data(const ENG_st_Array& a)
{
    return static_cast<T*>(a.m_pData);
}

bool IsNull(const V& v)
{
    return std::fabs(v.x) < kNull && std::fabs(v.y) < kNull && std::fabs(v.z) < kNull;
}

template <class F>
void ForEachLiveShape(const WOR_st_World* w, F&& f)
{
    auto** slots = WOR_fn_pSlots<NAV_st_NavShape*>(&w->m_stNavShapeTable);
    for (u32 i = 0; i < w->m_stNavShapeTable.m_ulCount; ++i)
        if (!WOR_fn_bIsSlotFree(&slots[i]) && slots[i])
            f(slots[i]);
}

// The entry point a corner's side stores (an edge mark 3 uses side 1).
V* EntrySlot(NAV_st_SubShape* s, u8 ucMark)
{
    if (!s || ucMark > 3)
        return nullptr;
    return &s->m_astEntry[ucMark == 3 ? 1 : ucMark];
}

NAV_st_NavShape* ShapeOfObject(GAO_st_GameObject* o)
{
    return o && (o->m_ulIdentityFlags & GAO_C_ulExtended) && o->m_pstExtended ? o->m_pstExtended->m_pstOwnNavShape : nullptr;
}

// An object of a graph's object list that is the end of a link shape.
struct LinkEnd {
    GAO_st_GameObject* object;
    NAV_st_NavShape* link;
    NAV_st_SubShape* sub;
    u16 index;  // in the link shape
};

std::vector<LinkEnd> LinkEnds(const NAV_st_NavGraph* g)
{
    std::vector<LinkEnd> out;
    auto** objects = Data<GAO_st_GameObject*>(g->m_stObjects);
    for (u32 i = 0; i < g->m_stObjects.m_ulCount; ++i) {
        GAO_st_GameObject* o = objects[i];
        NAV_st_NavShape* s = o && o->m_ucKind == GAO_C_ucKindNavShapeOwner ? ShapeOfObject(o) : nullptr;
        if (!s || !(s->m_uwFlags & NAV_C_uwShapeLink))
            continue;
        const u16 index = NAV_fn_sFindSubShape(s, o);
        if (index != NAV_C_uwNone)
            out.push_back(LinkEnd{o, s, Data<NAV_st_SubShape*>(s->m_stSubShapes)[index], index});
    }
    return out;
}

bool SameLink(const NAV_st_SubShapeLink& k, const NAV_st_NavShape* shape, u32 region, u8 side)
{
    return k.m_pstOtherShape == shape && k.m_ulRegionIndex == region && k.m_ucOtherSide == side;
}

void AddLink(NAV_st_SubShape* s, u8 side, NAV_st_NavShape* other, u32 region, u8 otherSide, const V& point)
{
    NAV_fn_vAddSubShapeLink(s, side, other, region, otherSide, &point, 0);
}

bool RingsCover(const NAV_st_NavPolygon* p)
{
    u32 sum = 0;
    for (u32 r = 0; r < p->m_stRingLengths.m_ulCount; ++r)
        sum += Data<u16>(p->m_stRingLengths)[r];
    return sum == p->m_stPoints.m_ulCount;
}

GEO_st_PolygonSet SetOf(const NAV_st_NavPolygon* p)
{
    GEO_st_PolygonSet set{};
    set.m_uwRingCount = static_cast<u16>(p->m_stRingLengths.m_ulCount);
    set.m_pVertices = Data<V>(p->m_stPoints);
    set.m_puwVertexCounts = Data<u16>(p->m_stRingLengths);
    return set;
}

// The vertices of a region seen from the point (each with its ring
// neighbours), as the ring silhouettes list them.
std::vector<GEO_st_RingSilhouette> Visible(const NAV_st_NavPolygon* r, const V& point)
{
    std::vector<GEO_st_RingSilhouette> out;
    const GEO_st_PolygonSet set = SetOf(r);
    u32 first = 0;
    for (u32 k = 0; k < set.m_uwRingCount; ++k) {
        const u32 len = set.m_puwVertexCounts[k];
        std::vector<GEO_st_RingSilhouette> found(len);
        const s32 n = len ? GEO_fn_lRingSilhouette(first, &set, &point, k, found.data(), len) : 0;
        for (s32 i = 0; i < n; ++i)
            out.push_back(found[i]);
        first += len;
    }
    return out;
}

// u and w: unit vectors from the vertex to its previous and next vertex.
void CornerVectors(const NAV_st_NavPolygon* r, u32 i, V* pU, V* pW)
{
    NAV_st_RingNeighbours nb;
    NAV_fn_vFindRingNeighbours(&nb, r, i);
    const V* v = Data<V>(r->m_stPoints);
    V u{v[nb.m_uwPrevious].x - v[i].x, v[nb.m_uwPrevious].y - v[i].y, 0};
    V w{v[nb.m_uwNext].x - v[i].x, v[nb.m_uwNext].y - v[i].y, 0};
    NAV_fn_vNormalizeXY(&u, pU);
    NAV_fn_vNormalizeXY(&w, pW);
}

// Which graph a corner of a region belongs to for the pass at hand (its
// entry point is clamped to that graph's area, and links name that graph);
// null leaves the corner out.
using CornerGraph = std::function<NAV_st_NavGraph*(const NAV_st_SubShape*)>;

// Entry points of the region's vertices, 0.01 from the corner along its
// bisector and clamped to the area of the corner's graph.
void RegionEntryPoints(const NAV_st_NavPolygon* r, const CornerGraph& graphOf)
{
    const V* v = Data<V>(r->m_stPoints);
    const auto* el = Data<NAV_st_EdgeLink>(r->m_stEdgeLinks);
    for (u32 i = 0; i < r->m_stPoints.m_ulCount; ++i) {
        V* slot = EntrySlot(el[i].m_pstSource, el[i].m_ucMark);
        NAV_st_NavGraph* g = slot ? graphOf(el[i].m_pstSource) : nullptr;
        if (!g)
            continue;
        V u, w;
        CornerVectors(r, i, &u, &w);
        V b{u.x + w.x, u.y + w.y, 0};
        if (IsNull(b))
            b = V{-w.y, w.x, 0};
        V d;
        NAV_fn_vNormalizeXY(&b, &d);
        const V raw{v[i].x - kInset * d.x, v[i].y - kInset * d.y, v[i].z};
        NAV_fn_pstClosestPointOnArea(&raw, g, slot);
    }
}

// Each corner of the region that turns into the area (from: its graph, or
// null when it makes no links here) links to the corners it sees (to: the
// graph that names them, or null).
void LinkVisibleCorners(const NAV_st_NavPolygon* r, const CornerGraph& from, const CornerGraph& to)
{
    const auto* el = Data<NAV_st_EdgeLink>(r->m_stEdgeLinks);
    for (u32 i = 0; i < r->m_stPoints.m_ulCount; ++i) {
        NAV_st_SubShape* s = el[i].m_pstSource;
        const u8 mark = el[i].m_ucMark;
        if (!s || mark >= 3 || !from(s))
            continue;
        V u, w;
        CornerVectors(r, i, &u, &w);
        if (u.x * w.y - u.y * w.x <= 0.0f)
            continue;
        for (const GEO_st_RingSilhouette& t : Visible(r, s->m_astEntry[mark])) {
            NAV_st_SubShape* ts = el[t.m_ulVertex].m_pstSource;
            const u8 tMark = el[t.m_ulVertex].m_ucMark;
            // A corner rounded into several vertices (one sub-shape, one
            // vertex per mark) is walked round from mark to mark: only the
            // vertex itself is no neighbour.
            NAV_st_NavGraph* tg = ts && !(ts == s && tMark == mark) && tMark < 3 ? to(ts) : nullptr;
            if (!tg || IsNull(ts->m_astEntry[tMark]))
                continue;
            AddLink(s, mark, NAV_fn_pGetFirstShape(tg), NAV_fn_uwGetLinkIndex(tg, ts), tMark, ts->m_astEntry[tMark]);
        }
    }
}

// Link ends standing in the region and the corners they see, both ways.
void LinkEndsToCorners(const NAV_st_NavPolygon* r, const std::vector<LinkEnd>& ends, const CornerGraph& to)
{
    const auto* el = Data<NAV_st_EdgeLink>(r->m_stEdgeLinks);
    const GEO_st_PolygonSet set = SetOf(r);
    for (const LinkEnd& e : ends) {
        const V& ep = e.sub->m_astEntry[1];
        if (IsNull(ep) || !GEO_fn_bPointInRegion(&set, &ep))
            continue;
        for (const GEO_st_RingSilhouette& t : Visible(r, ep)) {
            NAV_st_SubShape* ts = el[t.m_ulVertex].m_pstSource;
            const u8 tMark = el[t.m_ulVertex].m_ucMark;
            NAV_st_NavGraph* tg = ts && tMark < 3 ? to(ts) : nullptr;
            if (!tg || IsNull(ts->m_astEntry[tMark]))
                continue;
            AddLink(ts, tMark, e.link, e.index, NAV_C_ucSideLinkEnd, ep);
            AddLink(e.sub, kLinkEndSide, NAV_fn_pGetFirstShape(tg), NAV_fn_uwGetLinkIndex(tg, ts), tMark,
                    ts->m_astEntry[tMark]);
        }
    }
}

bool Usable(const NAV_st_NavPolygon* r)
{
    return r->m_stPoints.m_ulCount == r->m_stEdgeLinks.m_ulCount && RingsCover(r);
}

struct Counts {
    u32 graphs = 0;
    u32 regions = 0;
};

void BuildGraphWithoutLinks(NAV_st_NavGraph* g, const std::vector<LinkEnd>& ends)
{
    if (!g->m_pstRegions)
        return;
    const CornerGraph own = [g](const NAV_st_SubShape*) { return g; };
    auto* regions = Data<NAV_st_NavPolygon>(*g->m_pstRegions);
    for (u32 ri = 0; ri < g->m_pstRegions->m_ulCount; ++ri) {
        const NAV_st_NavPolygon* r = &regions[ri];
        if (!Usable(r))
            continue;
        RegionEntryPoints(r, own);
        LinkVisibleCorners(r, own, own);
        LinkEndsToCorners(r, ends, own);
    }
}

// ---------------------------------------------------------------------------
// Graphs joined by graph links: their corners are linked across the combined
// area of each pair, where the seam between them is no edge.

NAV_st_NavGraph* GraphOfObject(GAO_st_GameObject* o)
{
    NAV_st_NavShape* s = ShapeOfObject(o);
    return s ? NAV_fn_pGetShapeGraph(s) : nullptr;
}

// A corner that ends a seam names the two graphs of that seam through its
// portal reference: when its own graph g is paired with any other graph
// than l it stands for nothing.
bool CornerServesPair(const NAV_st_SubShape* s, const NAV_st_NavGraph* g, const NAV_st_NavGraph* l)
{
    if (s->m_uwCornerId == NAV_C_uwNone)
        return true;
    const NAV_st_NavShape* shape = ShapeOfObject(s->m_pstTarget);
    const NAV_st_PortalReference* ref = NAV_fn_pstGetShapeLink(shape, s->m_uwCornerId);
    if (!ref)
        return true;
    const NAV_st_NavGraph* a = GraphOfObject(ref->m_pstFirst);
    const NAV_st_NavGraph* b = GraphOfObject(ref->m_pstSecond);
    if (a == g)
        return b == l;
    if (b == g)
        return a == l;
    return true;
}

std::vector<NAV_st_SubShape*> OuterCorners(const NAV_st_NavGraph* g)
{
    std::vector<NAV_st_SubShape*> out;
    if (const NAV_st_NavShape* owner = NAV_fn_pGetFirstShape(g)) {
        auto** subs = Data<NAV_st_SubShape*>(owner->m_stSubShapes);
        out.assign(subs, subs + owner->m_stSubShapes.m_ulCount);
    }
    return out;
}

struct CombinedCorner {
    NAV_st_SubShape* sub;
    bool own;  // of the graph under construction
};

f32 DistSq2D(const V& a, const V& b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

f32 RingArea(const std::vector<CombinedCorner>& ring)
{
    f32 sum = 0.0f;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const V& a = *NAV_fn_pstGetSubShapePosition(ring[i].sub);
        const V& b = *NAV_fn_pstGetSubShapePosition(ring[(i + 1) % ring.size()].sub);
        sum += a.x * b.y - b.x * a.y;
    }
    return 0.5f * sum;
}

// The corner rings of the combined area of g and l. Each seam runs forward
// from its own first to its own last corner in g and from its other first
// to its other last in l; the walk follows g's outer ring to a seam, crosses
// to l's ring at the seam's far end and follows it back to the next seam. Two
// corners that meet across a seam count once: g's is kept, so that the seam
// ends are corners of the graph under construction.
std::vector<std::vector<CombinedCorner>> CombinedRings(const NAV_st_NavGraph* g, const NAV_st_NavGraph* l,
                                                       const std::vector<const NAV_st_GraphLink*>& seams)
{
    const std::vector<NAV_st_SubShape*> gc = OuterCorners(g), lc = OuterCorners(l);
    const u32 ng = u32(gc.size()), nl = u32(lc.size());
    std::vector<s32> leaveAt(ng, -1), returnAt(nl, -1);
    std::vector<u32> starts;
    for (u32 k = 0; k < seams.size(); ++k) {
        const NAV_st_GraphLink* j = seams[k];
        if (j->m_uwOwnFirst >= ng || j->m_uwOwnLast >= ng || j->m_uwOtherFirst >= nl || j->m_uwOtherLast >= nl ||
            j->m_uwOwnFirst == j->m_uwOwnLast || j->m_uwOtherFirst == j->m_uwOtherLast)
            continue;
        leaveAt[j->m_uwOwnFirst] = s32(k);
        returnAt[j->m_uwOtherFirst] = s32(k);
        starts.push_back(j->m_uwOwnLast);
    }
    for (NAV_st_SubShape* c : gc)
        if (!c)
            return {};
    for (NAV_st_SubShape* c : lc)
        if (!c)
            return {};
    std::vector<std::vector<CombinedCorner>> rings;
    std::vector<bool> visited(ng, false);
    for (u32 start : starts) {
        if (visited[start])
            continue;
        std::vector<CombinedCorner> ring;
        auto emit = [&](NAV_st_SubShape* sub, bool own) {
            if (!ring.empty() &&
                DistSq2D(*NAV_fn_pstGetSubShapePosition(ring.back().sub), *NAV_fn_pstGetSubShapePosition(sub)) <
                    NAV_C_fNearPointSq) {
                if (own && !ring.back().own)
                    ring.back() = CombinedCorner{sub, own};
                return;
            }
            ring.push_back(CombinedCorner{sub, own});
        };
        u32 i = start;
        bool closed = false;
        // Every corner is passed at most once on a walk that holds together.
        for (u32 guard = 0; guard <= ng + nl && !closed; ++guard) {
            visited[i] = true;
            emit(gc[i], true);
            if (leaveAt[i] < 0) {
                i = (i + 1) % ng;
                closed = i == start;
                continue;
            }
            u32 j = seams[u32(leaveAt[i])]->m_uwOtherLast;
            emit(lc[j], false);
            for (u32 step = 0; returnAt[j] < 0 && step < nl; ++step) {
                j = (j + 1) % nl;
                emit(lc[j], false);
            }
            if (returnAt[j] < 0)
                break;
            i = seams[u32(returnAt[j])]->m_uwOwnLast;
            closed = i == start;
        }
        if (!closed)
            continue;
        if (ring.size() > 1 &&
            DistSq2D(*NAV_fn_pstGetSubShapePosition(ring.back().sub), *NAV_fn_pstGetSubShapePosition(ring.front().sub)) <
                NAV_C_fNearPointSq) {
            if (ring.back().own && !ring.front().own)
                ring.front() = ring.back();
            ring.pop_back();
        }
        if (ring.size() >= 3)
            rings.push_back(std::move(ring));
    }
    return rings;
}

NAV_st_NavShape* TemporaryShape(const NAV_st_NavShape* owner, u16 uwFlags, void* pGraph,
                                const std::vector<NAV_st_SubShape*>& corners)
{
    NAV_st_NavShape* s = NAV_fn_pCreateNavShape();
    if (!s)
        return nullptr;
    s->m_uwFlags = static_cast<u16>(s->m_uwFlags | uwFlags);
    s->m_pGraph = pGraph;
    s->m_uwKind = owner->m_uwKind;
    s->m_ulMask = s->m_ulLoadedMask = owner->m_ulMask;
    s->m_fClearance = NAV_fn_fGetKindClearance(owner);
    for (NAV_st_SubShape* c : corners)
        if (!ENG_fn_bArrayPushPointer(&s->m_stSubShapes, c)) {
            NAV_fn_vFreeShapeRecord(s);
            return nullptr;
        }
    return s;
}

// One pairing of the graph under construction with a graph it shares seams with:
// the regions of their combined area, and which corners are whose.
struct Pairing {
    NAV_st_NavGraph* other = nullptr;
    std::vector<const NAV_st_GraphLink*> seams;
    ENG_st_Array regions{};
    std::unordered_set<const NAV_st_SubShape*> own, others;
};

void CollectCorners(const NAV_st_NavGraph* g, std::unordered_set<const NAV_st_SubShape*>* pOut)
{
    auto** shapes = Data<NAV_st_NavShape*>(g->m_stShapes);
    for (u32 i = 0; i < g->m_stShapes.m_ulCount; ++i)
        if (const NAV_st_NavShape* s = shapes[i]) {
            auto** subs = Data<NAV_st_SubShape*>(s->m_stSubShapes);
            pOut->insert(subs, subs + s->m_stSubShapes.m_ulCount);
        }
}

// The regions of the combined area, built as a graph's own are: the outer
// ring's corners make the area shape, the pockets between seams and the
// other registered shapes of both graphs its holes, each offset by the
// owning shape's clearance.
void MakeAreaRegions(Pairing* p, NAV_st_NavGraph* g)
{
    NAV_st_NavShape* owner = NAV_fn_pGetFirstShape(g);
    std::vector<std::vector<CombinedCorner>> rings = CombinedRings(g, p->other, p->seams);
    if (!owner || rings.empty())
        return;
    std::size_t outer = 0;
    for (std::size_t k = 1; k < rings.size(); ++k)
        if (RingArea(rings[k]) > RingArea(rings[outer]))
            outer = k;
    auto cornersOf = [](const std::vector<CombinedCorner>& ring) {
        std::vector<NAV_st_SubShape*> out;
        for (const CombinedCorner& c : ring)
            out.push_back(c.sub);
        return out;
    };
    NAV_st_NavShape* area = TemporaryShape(owner, NAV_C_uwShapeKeepLinkEnds | NAV_C_uwShapeOwnGraph, nullptr,
                                           cornersOf(rings[outer]));
    if (!area)
        return;
    const u16 holeFlags = NAV_C_uwShapeKeepLinkEnds | NAV_C_uwShapeSubShape;
    std::vector<NAV_st_NavShape*> holes;
    for (std::size_t k = 0; k < rings.size(); ++k)
        if (k != outer && RingArea(rings[k]) < 0.0f)
            holes.push_back(TemporaryShape(owner, holeFlags, area, cornersOf(rings[k])));
    for (const NAV_st_NavGraph* graph : {g, p->other}) {
        auto** shapes = Data<NAV_st_NavShape*>(graph->m_stShapes);
        for (u32 i = 1; i < graph->m_stShapes.m_ulCount; ++i)
            if (shapes[i] && shapes[i]->m_stSubShapes.m_ulCount) {
                auto** subs = Data<NAV_st_SubShape*>(shapes[i]->m_stSubShapes);
                holes.push_back(TemporaryShape(owner, holeFlags, area,
                                               std::vector<NAV_st_SubShape*>(subs, subs + shapes[i]->m_stSubShapes.m_ulCount)));
            }
    }
    std::erase(holes, nullptr);
    // The area's rebuild is one change: its splits, cuts and merges share
    // one bound.
    NAV_cl_ChangeBudget budget;
    NAV_fn_vBuildPolygonsFromCorners(area);
    for (NAV_st_NavShape* h : holes)
        NAV_fn_vBuildPolygonsFromCorners(h);
    for (u32 i = 0; i < holes.size(); ++i)
        NAV_fn_vCutOverlaps(holes.data(), u32(holes.size()), i, holes[i]);
    for (NAV_st_NavShape* h : holes)
        NAV_fn_vMergeIntoReferredShape(h);
    ENG_st_Array holeList{};
    for (NAV_st_NavShape* h : holes)
        ENG_fn_bArrayPushPointer(&holeList, h);
    NAV_fn_vRebuildRegions(&p->regions, area, &holeList);
    ENG_fn_vArrayFree(&holeList);
    for (NAV_st_NavShape* h : holes)
        NAV_fn_vFreeShapeRecord(h);
    NAV_fn_vFreeShapeRecord(area);
}

// The pairings of g: each graph reached through its graph links once, when
// both take part in graph-link collection and their combined area has regions.
std::vector<Pairing> Pairings(NAV_st_NavGraph* g)
{
    std::vector<Pairing> out;
    auto* links = Data<NAV_st_GraphLink>(g->m_stGraphLinks);
    const u32 n = g->m_stGraphLinks.m_ulCount;
    for (u32 i = 0; i < n; ++i)
        if (NAV_st_NavGraph* l = NAV_fn_pGetLinkedGraph(&links[i]))
            l->m_pstPairing = nullptr;
    for (u32 i = 0; i < n; ++i) {
        NAV_st_NavGraph* l = NAV_fn_pGetLinkedGraph(&links[i]);
        if (!l || l == g || l->m_pstPairing == g)
            continue;
        l->m_pstPairing = g;
        ENG_st_Array collected{};
        Pairing p;
        p.other = l;
        if (NAV_fn_bCollectGraphLinks(&collected, l, g)) {
            const auto* c = Data<NAV_st_CollectedLink>(collected);
            for (u32 k = 0; k < collected.m_ulCount; ++k)
                if (c[k].m_ulToGoal)
                    p.seams.push_back(c[k].m_pstLink);
            MakeAreaRegions(&p, g);
        }
        ENG_fn_vArrayFree(&collected);
        if (p.regions.m_ulCount == 0) {
            NAV_fn_vFreeRegionArray(&p.regions);
            continue;
        }
        CollectCorners(g, &p.own);
        CollectCorners(l, &p.others);
        out.push_back(std::move(p));
    }
    return out;
}

void LinkPair(NAV_st_SubShape* a, u8 sa, NAV_st_NavGraph* ga, const V& pa, NAV_st_SubShape* b, u8 sb, NAV_st_NavGraph* gb,
              const V& pb)
{
    NAV_fn_pAddSubShapeLinkPair(a, sa, NAV_fn_uwGetLinkIndex(ga, a), NAV_fn_pGetFirstShape(ga), &pa, b, sb,
                                NAV_fn_uwGetLinkIndex(gb, b), NAV_fn_pGetFirstShape(gb), &pb);
}

// The seam's corners of both sides that see each other through the region.
void LinkAcrossSeams(const Pairing& p, NAV_st_NavGraph* g, const NAV_st_NavPolygon* r)
{
    const GEO_st_PolygonSet set = SetOf(r);
    for (const NAV_st_GraphLink* j : p.seams) {
        NAV_st_SubShape* a[2] = {NAV_fn_pGetLink(g, j->m_uwOwnFirst), NAV_fn_pGetLink(g, j->m_uwOwnLast)};
        NAV_st_SubShape* b[2] = {NAV_fn_pGetLink(p.other, j->m_uwOtherFirst), NAV_fn_pGetLink(p.other, j->m_uwOtherLast)};
        static constexpr u32 kPairs[4][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};
        for (const auto& ab : kPairs) {
            NAV_st_SubShape* sa = a[ab[0]];
            NAV_st_SubShape* sb = b[ab[1]];
            if (!sa || !sb)
                continue;
            for (const V& pa : sa->m_astEntry)
                for (const V& pb : sb->m_astEntry) {
                    if (IsNull(pa) || IsNull(pb))
                        continue;
                    if (!GEO_fn_bPointInRegion(&set, &pa) && !GEO_fn_bPointInRegion(&set, &pb))
                        continue;
                    if (!GEO_fn_bSegmentCrossesPolygons(&set, &pa, &pb))
                        LinkPair(sa, kLinkEndSide, g, pa, sb, kLinkEndSide, p.other, pb);
                }
        }
    }
}

// Link ends of g and of the paired graph that see each other in the region.
void LinkEndsAcrossSeams(const std::vector<LinkEnd>& ends, const std::vector<LinkEnd>& others, const NAV_st_NavPolygon* r)
{
    const GEO_st_PolygonSet set = SetOf(r);
    for (const LinkEnd& e : ends) {
        const V& a = e.sub->m_astEntry[1];
        if (IsNull(a) || !GEO_fn_bPointInRegion(&set, &a))
            continue;
        for (const LinkEnd& f : others) {
            const V& b = f.sub->m_astEntry[1];
            if (IsNull(b) || !GEO_fn_bPointInRegion(&set, &b) || GEO_fn_bSegmentCrossesPolygons(&set, &a, &b))
                continue;
            AddLink(e.sub, kLinkEndSide, f.link, f.index, NAV_C_ucSideLinkEnd, b);
            AddLink(f.sub, kLinkEndSide, e.link, e.index, NAV_C_ucSideLinkEnd, a);
        }
    }
}

// The entry points of a seam corner of g, clamped to g.
std::vector<std::pair<u8, V>> ClampedEntries(const NAV_st_SubShape* s, const NAV_st_NavGraph* g)
{
    std::vector<std::pair<u8, V>> out;
    for (u8 k = 0; k < 3; ++k)
        if (!IsNull(s->m_astEntry[k])) {
            V c;
            NAV_fn_pstClosestPointOnArea(&s->m_astEntry[k], g, &c);
            out.emplace_back(k, c);
        }
    return out;
}

// False when no pairing could be made (every graph reached is busy, or no
// seam holds together): the caller then links g as a graph of its own.
bool BuildGraphWithLinks(NAV_st_NavGraph* g, const std::vector<LinkEnd>& ends)
{
    std::vector<Pairing> pairings = Pairings(g);
    if (pairings.empty())
        return false;
    auto regionsOf = [](const Pairing& p) {
        std::vector<const NAV_st_NavPolygon*> out;
        auto* r = Data<NAV_st_NavPolygon>(p.regions);
        for (u32 i = 0; i < p.regions.m_ulCount; ++i)
            if (Usable(&r[i]))
                out.push_back(&r[i]);
        return out;
    };
    // Entry points first, for every pairing, so that links read final ones.
    // The paired graph's corners are clamped to their own area.
    auto whoseIn = [g](const Pairing& p) -> CornerGraph {
        return [g, &p](const NAV_st_SubShape* s) -> NAV_st_NavGraph* {
            if (p.own.count(s))
                return CornerServesPair(s, g, p.other) ? g : nullptr;
            if (p.others.count(s))
                return CornerServesPair(s, p.other, g) ? p.other : nullptr;
            return nullptr;
        };
    };
    for (const Pairing& p : pairings)
        for (const NAV_st_NavPolygon* r : regionsOf(p))
            RegionEntryPoints(r, whoseIn(p));
    for (const Pairing& p : pairings) {
        const CornerGraph whose = whoseIn(p);
        const CornerGraph ownOnly = [&](const NAV_st_SubShape* s) -> NAV_st_NavGraph* {
            return p.own.count(s) && CornerServesPair(s, g, p.other) ? g : nullptr;
        };
        const std::vector<LinkEnd> others = LinkEnds(p.other);
        for (const NAV_st_NavPolygon* r : regionsOf(p)) {
            LinkAcrossSeams(p, g, r);
            LinkVisibleCorners(r, ownOnly, whose);
            LinkEndsAcrossSeams(ends, others, r);
            LinkEndsToCorners(r, ends, whose);
        }
    }
    for (Pairing& p : pairings)
        NAV_fn_vFreeRegionArray(&p.regions);

    // Link to link: the seam corners of two graph links that see each other in g.
    auto* links = Data<NAV_st_GraphLink>(g->m_stGraphLinks);
    const u32 n = g->m_stGraphLinks.m_ulCount;
    auto seamCorners = [&](const NAV_st_GraphLink& j) {
        return std::vector<NAV_st_SubShape*>{NAV_fn_pGetLink(g, j.m_uwOwnFirst), NAV_fn_pGetLink(g, j.m_uwOwnLast)};
    };
    for (u32 i = 0; i < n; ++i)
        for (u32 k = i + 1; k < n; ++k)
            for (NAV_st_SubShape* a : seamCorners(links[i]))
                for (NAV_st_SubShape* b : seamCorners(links[k])) {
                    if (!a || !b || a == b)
                        continue;
                    for (const auto& [sa, pa] : ClampedEntries(a, g))
                        for (const auto& [sb, pb] : ClampedEntries(b, g))
                            if (!NAV_fn_bSegmentHitsRegions(g, &pa, &pb))
                                LinkPair(a, sa, g, pa, b, sb, g, pb);
                }

    // Corner to link: corners that are linked already reach the seams they see.
    if (!g->m_pstRegions)
        return true;
    auto* regions = Data<NAV_st_NavPolygon>(*g->m_pstRegions);
    for (u32 ri = 0; ri < g->m_pstRegions->m_ulCount; ++ri) {
        const NAV_st_NavPolygon* r = &regions[ri];
        if (!Usable(r))
            continue;
        const auto* el = Data<NAV_st_EdgeLink>(r->m_stEdgeLinks);
        for (u32 v = 0; v < r->m_stPoints.m_ulCount; ++v) {
            NAV_st_SubShape* s = el[v].m_pstSource;
            const u8 mark = el[v].m_ucMark;
            if (!s || mark >= 3 || s->m_astLinks[mark].m_ulCount == 0 || IsNull(s->m_astEntry[mark]))
                continue;
            const V pv = s->m_astEntry[mark];
            for (u32 i = 0; i < n; ++i)
                for (NAV_st_SubShape* t : seamCorners(links[i])) {
                    if (!t || t == s || IsNull(t->m_astEntry[1]))
                        continue;
                    V pt;
                    NAV_fn_pstClosestPointOnArea(&t->m_astEntry[1], g, &pt);
                    if (!NAV_fn_bSegmentHitsRegions(g, &pv, &pt))
                        LinkPair(s, mark, g, pv, t, kLinkEndSide, g, pt);
                }
        }
    }
    return true;
}

u32 CountLinks(const WOR_st_World* w)
{
    u32 n = 0;
    ForEachLiveShape(w, [&](NAV_st_NavShape* s) {
        auto** subs = Data<NAV_st_SubShape*>(s->m_stSubShapes);
        for (u32 i = 0; i < s->m_stSubShapes.m_ulCount; ++i)
            if (subs[i])
                for (const ENG_st_Array& a : subs[i]->m_astLinks)
                    n += a.m_ulCount;
    });
    return n;
}

}  // namespace

bool NAV_fn_bHasSubShapeLink(u8 ucSide, const NAV_st_SubShape* pSubShape, u8 ucOtherSide, const NAV_st_NavShape* pShape,
                             u32 ulRegion)
{
    if (!pSubShape || ucSide > 2)
        return false;
    const auto* k = Data<NAV_st_SubShapeLink>(pSubShape->m_astLinks[ucSide]);
    for (u32 i = 0; i < pSubShape->m_astLinks[ucSide].m_ulCount; ++i)
        if (SameLink(k[i], pShape, ulRegion, ucOtherSide))
            return true;
    return false;
}

void NAV_fn_vAddSubShapeLink(NAV_st_SubShape* pSubShape, u8 ucSide, NAV_st_NavShape* pOther, u32 ulRegion, u8 ucOtherSide,
                             const MTH_st_Vector3* pPoint, u8 ucDropped)
{
    if (ucSide > 2 || NAV_fn_bHasSubShapeLink(ucSide, pSubShape, ucOtherSide, pOther, ulRegion))
        return;
    NAV_st_SubShapeLink k{};
    k.m_pstOtherShape = pOther;
    k.m_ulRegionIndex = ulRegion;
    k.m_ucOtherSide = ucOtherSide;
    k.m_stPoint = *pPoint;
    k.m_ucAlive = 1;
    k.m_ucDropped = ucDropped;
    ENG_fn_pArrayPush(&pSubShape->m_astLinks[ucSide], sizeof(k), &k);
}

NAV_st_SubShapeLink* NAV_fn_pAddSubShapeLinkPair(NAV_st_SubShape* pA, u8 ucSideA, u32 ulRegionA,
                                                 NAV_st_NavShape* pShapeA, const MTH_st_Vector3* pPointA,
                                                 NAV_st_SubShape* pB, u8 ucSideB, u32 ulRegionB,
                                                 NAV_st_NavShape* pShapeB, const MTH_st_Vector3* pPointB)
{
    NAV_st_SubShapeLink* added = nullptr;
    if (pA && ucSideA <= 2) {
        const u32 before = pA->m_astLinks[ucSideA].m_ulCount;
        NAV_fn_vAddSubShapeLink(pA, ucSideA, pShapeB, ulRegionB, ucSideB, pPointB, 0);
        if (pA->m_astLinks[ucSideA].m_ulCount > before)
            added = &Data<NAV_st_SubShapeLink>(pA->m_astLinks[ucSideA])[before];
    }
    if (pB && ucSideB <= 2)
        NAV_fn_vAddSubShapeLink(pB, ucSideB, pShapeA, ulRegionA, ucSideA, pPointA, 0);
    return added;
}

void NAV_fn_vRemoveOneWayLinks(WOR_st_World* pWorld)
{
    ForEachLiveShape(pWorld, [&](NAV_st_NavShape* shape) {
        if (!(shape->m_uwFlags & NAV_C_uwShapeOwnGraph))
            return;
        NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(shape);
        if (!g || !g->m_pstRegions)
            return;
        auto* regions = Data<NAV_st_NavPolygon>(*g->m_pstRegions);
        for (u32 ri = 0; ri < g->m_pstRegions->m_ulCount; ++ri) {
            const NAV_st_NavPolygon* r = &regions[ri];
            const auto* el = Data<NAV_st_EdgeLink>(r->m_stEdgeLinks);
            for (u32 i = 0; i < r->m_stEdgeLinks.m_ulCount; ++i) {
                NAV_st_SubShape* s = el[i].m_pstSource;
                if (!s)
                    continue;
                const u16 sIndex = NAV_fn_uwGetLinkIndex(g, s);
                for (u8 m = 0; m < 3; ++m) {
                    ENG_st_Array& a = s->m_astLinks[m];
                    auto* k = Data<NAV_st_SubShapeLink>(a);
                    for (u32 x = 0; x < a.m_ulCount;) {
                        const NAV_st_SubShapeLink& X = k[x];
                        bool keep = true;
                        if (X.m_ucOtherSide != NAV_C_ucSideLinkEnd) {
                            NAV_st_NavGraph* og = NAV_fn_pGetShapeGraph(X.m_pstOtherShape);
                            NAV_st_SubShape* t = og ? NAV_fn_pGetLink(og, X.m_ulRegionIndex) : nullptr;
                            // Between corners of different shapes a link must
                            // be answered from the other end.
                            if (t && ShapeOfObject(t->m_pstTarget) != ShapeOfObject(s->m_pstTarget))
                                keep = NAV_fn_bHasSubShapeLink(X.m_ucOtherSide, t, m, shape, sIndex);
                        }
                        if (keep) {
                            ++x;
                            continue;
                        }
                        for (u32 y = x + 1; y < a.m_ulCount; ++y)
                            k[y - 1] = k[y];
                        --a.m_ulCount;
                    }
                }
            }
        }
    });
}

u32 NAV_fn_ulBuildNavigationLinks(WOR_st_World* pWorld, u32* pulRegions)
{
    const u8 counter = ++s_ucBuildCounter;
    ForEachLiveShape(pWorld, [](NAV_st_NavShape* s) {
        auto** subs = Data<NAV_st_SubShape*>(s->m_stSubShapes);
        const u32 n = s->m_stSubShapes.m_ulCount;
        if (s->m_uwFlags & (NAV_C_uwShapeOwnGraph | NAV_C_uwShapeSubShape)) {
            for (u32 i = 0; i < n; ++i)
                if (subs[i])
                    NAV_fn_vFreeSubShapeLinks(subs[i]);
        } else if ((s->m_uwFlags & NAV_C_uwShapeLink) && n > 0) {
            // A link shape without sub-shapes has no ends to reset.
            if (subs[0])
                NAV_fn_vFreeSubShapeLinks(subs[0]);
            if (subs[n - 1])
                NAV_fn_vFreeSubShapeLinks(subs[n - 1]);
        }
    });
    Counts c;
    ForEachLiveShape(pWorld, [&](NAV_st_NavShape* s) {
        NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(s);
        if (!g || g->m_ucVisitMark == counter)
            return;
        g->m_ucVisitMark = counter;
        ++c.graphs;
        c.regions += g->m_pstRegions ? g->m_pstRegions->m_ulCount : 0;
        const std::vector<LinkEnd> ends = LinkEnds(g);
        for (const LinkEnd& e : ends) {
            const V p = NAV_fn_stObjectPosition(e.object);
            NAV_fn_pstClosestPointOnArea(&p, g, &e.sub->m_astEntry[1]);
        }
        for (std::size_t i = 0; i < ends.size(); ++i)
            for (std::size_t j = i + 1; j < ends.size(); ++j) {
                const V& a = ends[i].sub->m_astEntry[1];
                const V& b = ends[j].sub->m_astEntry[1];
                if (IsNull(a) || IsNull(b) || NAV_fn_bSegmentHitsRegions(g, &a, &b))
                    continue;
                AddLink(ends[i].sub, kLinkEndSide, ends[j].link, ends[j].index, NAV_C_ucSideLinkEnd, b);
                AddLink(ends[j].sub, kLinkEndSide, ends[i].link, ends[i].index, NAV_C_ucSideLinkEnd, a);
            }
        // A graph whose graph links lead nowhere usable is still linked
        // within itself.
        if (g->m_stGraphLinks.m_ulCount == 0 || !BuildGraphWithLinks(g, ends))
            BuildGraphWithoutLinks(g, ends);
    });
    NAV_fn_vRemoveOneWayLinks(pWorld);
    if (pulRegions)
        *pulRegions = c.regions;
    return c.graphs;
}

void NAV_fn_vBuildWorldNavigation(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    // The shapes' preparation and the areas of linked graphs share the
    // world's one bound (a world's list may hold any number of shapes).
    NAV_cl_ChangeBudget budget(NAV_C_ullMaxWorldEdgeTests, "a world's navigation preparation");
    GAO_fn_vComputeActivation(pWorld);
    GAO_fn_vDeleteQueuedObjects(pWorld);
    GAO_fn_vUpdateAABoxes(pWorld);
    GAO_fn_vRunObjectTableWork(pWorld);
    WOR_fn_vAssignSubNavShapes(pWorld);
    NAV_fn_vTaskNavobject(pWorld);
    u32 regions = 0;
    const u32 graphs = NAV_fn_ulBuildNavigationLinks(pWorld, &regions);
    Trov::LogF(Trov::LogInfo, "kova: world 0x%08X navigation built: %u graph(s), %u region(s), %u link(s)\n",
               pWorld->m_ulWorldKey, graphs, regions, CountLinks(pWorld));
}
