#include "engine/physics/nav_world.h"

#include <cmath>
#include <vector>

#include "engine/foundation/geo_polygon.h"
#include "engine/physics/nav_frame_work.h"
#include "engine/physics/nav_graph.h"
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

// Entry points of every vertex of the region, 0.01 from the corner along
// its bisector and clamped to the graph's area.
void RegionEntryPoints(const NAV_st_NavPolygon* r, const NAV_st_NavGraph* g)
{
    const V* v = Data<V>(r->m_stPoints);
    const auto* el = Data<NAV_st_EdgeLink>(r->m_stEdgeLinks);
    for (u32 i = 0; i < r->m_stPoints.m_ulCount; ++i) {
        V* slot = EntrySlot(el[i].m_pstSource, el[i].m_ucMark);
        if (!slot)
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

struct Counts {
    u32 graphs = 0;
    u32 regions = 0;
};

void BuildGraphWithoutLinks(NAV_st_NavGraph* g, const std::vector<LinkEnd>& ends)
{
    NAV_st_NavShape* owner = NAV_fn_pGetFirstShape(g);
    if (!g->m_pstRegions)
        return;
    auto* regions = Data<NAV_st_NavPolygon>(*g->m_pstRegions);
    for (u32 ri = 0; ri < g->m_pstRegions->m_ulCount; ++ri) {
        const NAV_st_NavPolygon* r = &regions[ri];
        if (r->m_stPoints.m_ulCount != r->m_stEdgeLinks.m_ulCount || !RingsCover(r))
            continue;
        RegionEntryPoints(r, g);
        const auto* el = Data<NAV_st_EdgeLink>(r->m_stEdgeLinks);
        for (u32 i = 0; i < r->m_stPoints.m_ulCount; ++i) {
            NAV_st_SubShape* s = el[i].m_pstSource;
            const u8 mark = el[i].m_ucMark;
            if (!s || mark >= 3)
                continue;
            V u, w;
            CornerVectors(r, i, &u, &w);
            if (u.x * w.y - u.y * w.x <= 0.0f)
                continue;
            for (const GEO_st_RingSilhouette& t : Visible(r, s->m_astEntry[mark])) {
                NAV_st_SubShape* ts = el[t.m_ulVertex].m_pstSource;
                const u8 tMark = el[t.m_ulVertex].m_ucMark;
                if (!ts || ts == s || tMark >= 3)
                    continue;
                AddLink(s, mark, owner, NAV_fn_uwGetLinkIndex(g, ts), tMark, ts->m_astEntry[tMark]);
            }
        }
        const GEO_st_PolygonSet set = SetOf(r);
        for (const LinkEnd& e : ends) {
            const V& ep = e.sub->m_astEntry[1];
            if (!GEO_fn_bPointInRegion(&set, &ep))
                continue;
            for (const GEO_st_RingSilhouette& t : Visible(r, ep)) {
                NAV_st_SubShape* ts = el[t.m_ulVertex].m_pstSource;
                const u8 tMark = el[t.m_ulVertex].m_ucMark;
                if (!ts || tMark >= 3)
                    continue;
                AddLink(ts, tMark, e.link, e.index, NAV_C_ucSideLinkEnd, ep);
                AddLink(e.sub, kLinkEndSide, owner, NAV_fn_uwGetLinkIndex(g, ts), tMark, ts->m_astEntry[tMark]);
            }
        }
    }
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
        // Graphs joined to others by graph links are linked across their
        // combined areas; that build is not made yet, so such graphs keep
        // only their link ends' links.
        if (g->m_stGraphLinks.m_ulCount == 0)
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
