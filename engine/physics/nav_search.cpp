#include "engine/physics/nav_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/foundation/eng_clock.h"
#include "engine/foundation/geo_polygon.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_frame_work.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/nav_region_index.h"
#include "engine/physics/nav_world.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

namespace {

using V = MTH_st_Vector3;

template <class T>
T* Data(const ENG_st_Array& a)
{
    return static_cast<T*>(a.m_pData);
}

f32 Distance(const V& a, const V& b)
{
    const f32 dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---- Default shape finder: the current world's live shapes.
template <class F>
void ForEachWorldShape(F f)
{
    WOR_st_World* w = WOR_g_CurrentWorld;
    if (!w)
        return;
    auto** slots = WOR_fn_pSlots<NAV_st_NavShape*>(&w->m_stNavShapeTable);
    for (u32 i = 0; i < w->m_stNavShapeTable.m_ulCount; ++i)
        if (!WOR_fn_bIsSlotFree(&slots[i]) && slots[i])
            f(slots[i]);
}

NAV_st_NavShape* WorldShapeAtPoint(const V* p, u16 uwMask)
{
    NAV_st_NavShape* found = nullptr;
    ForEachWorldShape([&](NAV_st_NavShape* s) {
        const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(s);
        if (!found && (s->m_uwKind & uwMask) && g && NAV_fn_bPointInArea(g, p))
            found = s;
    });
    return found;
}

NAV_st_NavShape* WorldNearestEdge(V* p, u16 uwMask, f32 fInset)
{
    NAV_st_NavShape* best = nullptr;
    f32 bestSq = 3.4e38f;
    V bestPoint{};
    ForEachWorldShape([&](NAV_st_NavShape* s) {
        V q;
        f32 d;
        if ((s->m_uwKind & uwMask) && NAV_fn_bNearestShapeEdge(s, p, &q, &d) && d < bestSq) {
            bestSq = d;
            best = s;
            bestPoint = q;
        }
    });
    if (!best)
        return nullptr;
    V dir{bestPoint.x - p->x, bestPoint.y - p->y, 0.0f}, u;
    NAV_fn_vNormalizeXY(&dir, &u);
    if (u.x == 0.0f && u.y == 0.0f)
        return nullptr;
    *p = V{bestPoint.x + u.x * fInset, bestPoint.y + u.y * fInset, p->z};
    return best;
}

constexpr NAV_st_ShapeFinder kWorldFinder{&WorldShapeAtPoint, &WorldNearestEdge};
NAV_st_ShapeFinder g_stFinder = kWorldFinder;

f64 ClockSeconds()
{
    const ENG_st_Clock* c = ENG_fn_pdGetClock();
    if (!c || c->m_llLastCounter == 0)
        return 0.0;
    return static_cast<f64>(ENG_fn_llQueryCounter() - c->m_llLastCounter) * c->m_dSecondsPerTick;
}

NAV_tdpfn_dFrameSeconds g_pfnSeconds = &ClockSeconds;

NAV_st_SearchNode* Nodes(NAV_st_PathRequest* r)
{
    return Data<NAV_st_SearchNode>(r->m_stNodes);
}

u16* Open(NAV_st_PathRequest* r)
{
    return Data<u16>(r->m_stOpen);
}

f32 F(const NAV_st_SearchNode& n)
{
    return n.m_fG + n.m_fH;
}

bool PushOpen(NAV_st_PathRequest* r, u16 n)
{
    Nodes(r)[n].m_uwOpenPosition = static_cast<u16>(r->m_stOpen.m_ulCount);
    return ENG_fn_ulAppendU16(&r->m_stOpen, n);
}

// The first place from lo on (below hi) whose cost is not above f, in a
// list whose costs never rise towards the back.
u32 FirstNotAbove(const NAV_st_SearchNode* nodes, const u16* open, u32 lo, u32 hi, f32 f)
{
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (F(nodes[open[mid]]) > f)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Where open node n stands, its cost not yet changed: the place it last
// went to when nothing has moved it since, else found by halving among the
// entries of its cost (every entry while the list may be out of order).
// NAV_C_uwNone when it is not in the list.
u32 FindOpen(NAV_st_PathRequest* r, u16 n)
{
    const NAV_st_SearchNode* nodes = Nodes(r);
    const u16* open = Open(r);
    const u32 count = r->m_stOpen.m_ulCount;
    const u32 hint = nodes[n].m_uwOpenPosition;
    if (hint < count && open[hint] == n)
        return hint;
    if (!r->m_ucOpenUnordered) {
        const f32 f = F(nodes[n]);
        for (u32 k = FirstNotAbove(nodes, open, 0, count, f); k < count && !(F(nodes[open[k]]) < f); ++k)
            if (open[k] == n)
                return k;
    }
    for (u32 k = 0; k < count; ++k)
        if (open[k] == n)
            return k;
    return NAV_C_uwNone;
}

// Moves open node n, standing at from and whose cost was just set, to where
// the adjacent swaps take it: forward past the entries in front of it with a
// smaller f, else back past those behind it with a larger one. Costs never
// rise towards the back of the list, so the place is found by halving and
// the entries between move as a block (their remembered places are left as
// they are: FindOpen checks them); once a cost that orders with nothing (not
// a number) has been open, the swaps are made one by one.
void MoveToItsPlace(NAV_st_PathRequest* r, u16 n, u32 from)
{
    NAV_st_SearchNode* nodes = Nodes(r);
    u16* open = Open(r);
    const f32 f = F(nodes[n]);
    const u32 count = r->m_stOpen.m_ulCount;
    if (std::isnan(f))
        r->m_ucOpenUnordered = 1;
    u32 to = from;
    if (r->m_ucOpenUnordered) {
        while (to > 0 && F(nodes[open[to - 1]]) < f)
            --to;
        if (to == from)
            while (to + 1 < count && F(nodes[open[to + 1]]) > f)
                ++to;
    } else {
        u32 lo = 0, hi = from;
        while (lo < hi) {
            const u32 mid = (lo + hi) / 2;
            if (F(nodes[open[mid]]) < f)
                hi = mid;
            else
                lo = mid + 1;
        }
        to = lo;
        if (to == from)
            to = FirstNotAbove(nodes, open, from + 1, count, f) - 1;
    }
    if (to < from)
        std::memmove(open + to + 1, open + to, (from - to) * sizeof(u16));
    else if (to > from)
        std::memmove(open + from, open + from + 1, (to - from) * sizeof(u16));
    open[to] = n;
    nodes[n].m_uwOpenPosition = static_cast<u16>(to);
}

// ---- The node index beside the node array. Point and link locations are
// the same exactly when the fields hashed here are, so those nodes sit in the
// table; passages compare by their objects' current link shapes, which can
// change under them, so they stay in a list that is walked. The index catches
// up with nodes appended since it last looked, and starts over when the nodes
// were cut back or it runs out of room.

bool InNodeTable(const NAV_st_PathLocation* l)
{
    return l->m_ulKind == NAV_C_ulLocationPoint || l->m_ulKind == NAV_C_ulLocationLink;
}

// NAV_fn_bSameLocation of a point or link location a: equal fields. Kept
// apart so that the table's probes, which compare many, do without a call.
[[gnu::always_inline]] inline bool SameTabledLocation(const NAV_st_PathLocation* a, const NAV_st_PathLocation* b)
{
    if (a->m_ulKind != b->m_ulKind || a->m_pstGraph != b->m_pstGraph)
        return false;
    if (a->m_ulKind == NAV_C_ulLocationPoint)
        return std::memcmp(&a->m_stPosition, &b->m_stPosition, sizeof(V)) == 0;
    return a->m_ulLinkIndex == b->m_ulLinkIndex && a->m_ucSide == b->m_ucSide;
}

// NAV_fn_bSameLocation, inline for the successor test of every candidate.
[[gnu::always_inline]] inline bool SameLocation(const NAV_st_PathLocation* a, const NAV_st_PathLocation* b)
{
    if (a->m_ulKind != b->m_ulKind)
        return false;
    if (InNodeTable(a))
        return SameTabledLocation(a, b);
    return NAV_fn_pGetActiveLinkShape(a->m_pstPassageObject) == NAV_fn_pGetActiveLinkShape(b->m_pstPassageObject);
}

u32 LocationHash(const NAV_st_PathLocation* l)
{
    // Word by word: the fields equal exactly when the locations are the same.
    u64 h = 0x9E3779B97F4A7C15ull * (l->m_ulKind + 1);
    auto mix = [&h](u64 w) { h = (h ^ w) * 0xFF51AFD7ED558CCDull; };
    mix(reinterpret_cast<uintptr_t>(l->m_pstGraph));
    if (l->m_ulKind == NAV_C_ulLocationPoint) {
        u32 w[3];
        std::memcpy(w, &l->m_stPosition, sizeof w);
        mix(w[0] | (u64{w[1]} << 32));
        mix(w[2]);
    } else {
        mix(l->m_ulLinkIndex | (u64{l->m_ucSide} << 32));
    }
    return static_cast<u32>(h ^ (h >> 29));
}

// The slot holding the node of the location, or the free slot where it goes.
u32 NodeSlot(const NAV_st_PathRequest* r, const NAV_st_PathLocation* l)
{
    const u32 mask = r->m_stNodeTable.m_ulCount - 1;
    const u16* t = Data<u16>(r->m_stNodeTable);
    const auto* n = Data<NAV_st_SearchNode>(r->m_stNodes);
    u32 i = LocationHash(l) & mask;
    while (t[i] != NAV_C_uwNone && !SameTabledLocation(&n[t[i]].m_stLocation, l))
        i = (i + 1) & mask;
    return i;
}

// Files node k; a location already filed keeps its first node, as the walk
// over the nodes would find that one.
bool IndexNode(NAV_st_PathRequest* r, u32 k)
{
    const NAV_st_PathLocation* l = &Data<NAV_st_SearchNode>(r->m_stNodes)[k].m_stLocation;
    if (!InNodeTable(l))
        return ENG_fn_ulAppendU16(&r->m_stOtherNodes, static_cast<u16>(k));
    u16* slot = &Data<u16>(r->m_stNodeTable)[NodeSlot(r, l)];
    if (*slot == NAV_C_uwNone)
        *slot = static_cast<u16>(k);
    return true;
}

// A search's first room for nodes and for their index: a query across a
// level takes a few hundred nodes, which then need no growing and refiling.
constexpr u32 kFirstNodes = 512;
constexpr u32 kNodeTableSlots = 2 * kFirstNodes;

// False when the index could not be brought up to date (out of memory).
bool SyncNodeIndex(NAV_st_PathRequest* r)
{
    const u32 count = r->m_stNodes.m_ulCount;
    u32 slots = r->m_stNodeTable.m_ulCount;
    // At most half full, so that one more node always finds a free slot.
    if (r->m_ulIndexedNodes == 0 || count < r->m_ulIndexedNodes || count * 2 >= slots) {
        r->m_ulIndexedNodes = 0;
        r->m_stOtherNodes.m_ulCount = 0;
        slots = std::max<u32>(slots, kNodeTableSlots);
        while (count * 2 >= slots)
            slots *= 2;
        if (slots != r->m_stNodeTable.m_ulCount) {
            r->m_stNodeTable.m_ulCount = 0;
            if (!ENG_fn_bArrayResize(&r->m_stNodeTable, sizeof(u16), slots))
                return false;
            r->m_stNodeTable.m_ulCount = slots;
        }
        std::memset(r->m_stNodeTable.m_pData, 0xFF, slots * sizeof(u16));
    }
    for (u32 k = r->m_ulIndexedNodes; k < count; ++k)
        if (!IndexNode(r, k)) {
            r->m_ulIndexedNodes = 0;
            return false;
        }
    r->m_ulIndexedNodes = count;
    return true;
}

// The same node as NAV_fn_uwFindNode answers. *pulSlot receives the table
// slot the location was looked up in (where a new node of it is filed
// while the table stays as it is), or NAV_C_uwNone.
u16 FindNodeIndexed(NAV_st_PathRequest* r, const NAV_st_PathLocation* l, u32* pulSlot)
{
    *pulSlot = NAV_C_uwNone;
    if (!SyncNodeIndex(r))
        return NAV_fn_uwFindNode(r, l);
    if (InNodeTable(l)) {
        *pulSlot = NodeSlot(r, l);
        return Data<u16>(r->m_stNodeTable)[*pulSlot];
    }
    const u16* other = Data<u16>(r->m_stOtherNodes);
    const auto* n = Data<NAV_st_SearchNode>(r->m_stNodes);
    for (u32 i = 0; i < r->m_stOtherNodes.m_ulCount; ++i)
        if (NAV_fn_bSameLocation(&n[other[i]].m_stLocation, l))
            return other[i];
    return NAV_C_uwNone;
}

// Ends the search as exhausted: no node may be added and nothing stays open.
void Exhaust(NAV_st_PathRequest* r)
{
    r->m_ucExhausted = 1;
    r->m_stOpen.m_ulCount = 0;
    r->m_ucResume = 0;
    r->m_ucInterrupted = 0;
}

void ExpandNeighbours(NAV_st_PathRequest* r, const NAV_st_PathLocation* L, bool bResume);

void AddGoal(NAV_st_PathRequest* r, NAV_st_NavGraph* g)
{
    NAV_st_PathLocation c{};
    c.m_ulKind = NAV_C_ulLocationPoint;
    c.m_pstGraph = g;
    c.m_stPosition = r->m_stGoal.m_stGoalPoint;
    NAV_fn_vAddSuccessor(r, &c);
}

bool AddPassageOrPoint(NAV_st_PathRequest* r, GAO_st_GameObject* o, const V* p, const NAV_st_NavShape* link)
{
    NAV_st_PathLocation c;
    if (!NAV_fn_bMakePassageLocation(&c, o, p, link))
        return false;
    NAV_fn_vAddSuccessor(r, &c);
    return true;
}

void ExpandNode(NAV_st_PathRequest* r, const NAV_st_PathLocation* L)
{
    NAV_st_NavGraph* GL = nullptr;
    const V PL = *NAV_fn_pGetLocationPosition(L, &GL);
    NAV_st_NavGraph* GG = r->m_stGoal.m_pstGraph;
    if (!GL)
        return;
    if (GL == GG) {
        if (!NAV_fn_bSegmentHitsRegions(GL, &PL, &r->m_stGoal.m_stAreaPoint)) {
            AddGoal(r, GL);
            return;
        }
    } else {
        ENG_st_Array links{};
        if (NAV_fn_bCollectGraphLinks(&links, GG, GL) && !NAV_fn_bSegmentBlocked(GL, -1, &PL, &r->m_stGoal.m_stAreaPoint))
            AddGoal(r, GG);
        ENG_fn_vArrayFree(&links);
        bool more = false;
        auto** objects = Data<GAO_st_GameObject*>(GL->m_stObjects);
        for (u32 i = 0; i < GL->m_stObjects.m_ulCount && !r->m_ucExhausted; ++i) {
            const NAV_st_NavShape* link = NAV_fn_pGetActiveLinkShape(objects[i]);
            if (!link)
                continue;
            const V op = NAV_fn_stObjectPosition(objects[i]);
            V p2;
            NAV_fn_pstClosestPointOnArea(&op, GL, &p2);
            if (NAV_fn_bSegmentHitsRegions(GL, &L->m_stPosition, &p2))
                more = true;
            else
                AddPassageOrPoint(r, objects[i], &p2, link);
        }
        if (!more)
            return;
    }
    ExpandNeighbours(r, L, false);
}

// Link indices for one scan of a graph's region edges. A scan may look up
// thousands of corners, each a walk over all of the graph's sub-shapes; past
// a few lookups the whole table is made once and searched instead.
class LinkIndexLookup {
public:
    explicit LinkIndexLookup(const NAV_st_NavGraph* g) : m_pGraph(g) {}
    ~LinkIndexLookup() { ENG_fn_vArrayFree(&m_stTable); }
    LinkIndexLookup(const LinkIndexLookup&) = delete;
    LinkIndexLookup& operator=(const LinkIndexLookup&) = delete;

    // The table for the next lookup, or null to walk for it.
    const ENG_st_Array* Table()
    {
        if (m_ulWalks < kWalksBeforeTable) {
            ++m_ulWalks;
            return nullptr;
        }
        if (!m_bTable && !(m_bTable = NAV_fn_bCollectLinkIndices(m_pGraph, &m_stTable)))
            m_ulWalks = 0;  // no memory for the table: walk a while before trying again
        return m_bTable ? &m_stTable : nullptr;
    }

    u16 Find(const NAV_st_SubShape* s)
    {
        const ENG_st_Array* t = Table();
        if (!t)
            return NAV_fn_uwGetLinkIndex(m_pGraph, s);
        u32 i = 0;
        return ENG_fn_bArrayFindSortedPointer(t, s, &i) ? static_cast<u16>(Data<ENG_st_PointerEntry>(*t)[i].m_ulValue)
                                                        : NAV_C_uwNone;
    }

private:
    static constexpr u32 kWalksBeforeTable = 8;
    const NAV_st_NavGraph* m_pGraph;
    ENG_st_Array m_stTable{};
    u32 m_ulWalks = 0;
    bool m_bTable = false;
};

// Which regions of a graph may let a move that crosses their edges go on
// into an adjacent graph: those with an edge from a sub-shape inside a graph
// link's range. Every other region blocks each move that crosses one of its
// edges, so a crossing known for certain settles the move without the full
// test. Without graph links no region may; when the set cannot tell, all may.
class SeamRegions {
public:
    explicit SeamRegions(const NAV_st_NavGraph* g)
    {
        if (g->m_stGraphLinks.m_ulCount == 0)
            return;
        m_pSubShapes = NAV_fn_pstKeptSeamSubShapes(g);
        if (!m_pSubShapes) {
            m_bAll = !NAV_fn_bCollectSeamSubShapes(g, &m_stCollected);
            m_pSubShapes = &m_stCollected;
        }
    }
    ~SeamRegions() { ENG_fn_vArrayFree(&m_stCollected); }
    SeamRegions(const SeamRegions&) = delete;
    SeamRegions& operator=(const SeamRegions&) = delete;

    bool MayPass(const NAV_st_NavPolygon& region) const
    {
        if (m_bAll)
            return true;
        if (!m_pSubShapes || m_pSubShapes->m_ulCount == 0)
            return false;
        const auto* links = Data<NAV_st_EdgeLink>(region.m_stEdgeLinks);
        u32 k = 0;
        for (u32 e = 0; e < region.m_stEdgeLinks.m_ulCount; ++e)
            if (ENG_fn_bArrayFindSortedPointer(m_pSubShapes, links[e].m_pstSource, &k))
                return true;
        return false;
    }

private:
    // Kept with the graph's region index, or collected for this scan.
    const ENG_st_Array* m_pSubShapes = nullptr;
    ENG_st_Array m_stCollected{};
    bool m_bAll = false;
};

void ScanRegionEdges(NAV_st_PathRequest* r, NAV_st_NavGraph* X, const V& PL)
{
    LinkIndexLookup linkIndex(X);
    const SeamRegions seams(X);
    // The edge that settled the last entry at the same place in its region:
    // seen from one point, like corners of neighbouring regions are crossed
    // into on the same side.
    constexpr u32 kEdgeHints = 8;
    u32 edgeHints[kEdgeHints] = {};
    ENG_st_Array* regions = X->m_pstRegions;
    const u32 count = regions ? regions->m_ulCount : 0;
    for (u32 ri = r->m_ulResumeRegion; ri < count; ++ri, r->m_ulResumeEdge = 0) {
        const NAV_st_NavPolygon& region = Data<NAV_st_NavPolygon>(*regions)[ri];
        const auto* links = Data<NAV_st_EdgeLink>(region.m_stEdgeLinks);
        const bool mayPass = r->m_ulResumeEdge < region.m_stEdgeLinks.m_ulCount && seams.MayPass(region);
        // Made ready at the region's first entry, for all of them.
        NAV_st_SureCrossing sure{};
        bool sureReady = false;
        for (u32 e = r->m_ulResumeEdge; e < region.m_stEdgeLinks.m_ulCount; ++e) {
            NAV_st_SubShape* s = links[e].m_pstSource;
            const u8 d = links[e].m_ucMark;
            if (!s || d >= 3 || s->m_astLinks[d].m_ulCount == 0)
                continue;
            const V& entry = s->m_astEntry[d];
            if (!mayPass && !sureReady) {
                NAV_fn_vPrepareSureCrossing(&sure, &region);
                sureReady = true;
            }
            const bool blocked =
                (!mayPass && NAV_fn_bSurelyCrossesPrepared(&sure, &PL, &entry, &edgeHints[e % kEdgeHints])) ||
                NAV_fn_bSegmentBlocked(X, static_cast<s32>(ri), &PL, &entry,
                                       X->m_stGraphLinks.m_ulCount ? linkIndex.Table() : nullptr);
            if (!blocked) {
                NAV_st_PathLocation c{};
                c.m_ulKind = NAV_C_ulLocationLink;
                c.m_pstGraph = X;
                c.m_stPosition = entry;
                c.m_ucSide = d;
                c.m_ulLinkIndex = linkIndex.Find(s);
                NAV_fn_vAddSuccessor(r, &c);
                if (r->m_ucExhausted)
                    return;
            }
            if (NAV_fn_bSearchTimeExceeded(r)) {
                r->m_ulResumeRegion = ri;
                r->m_ulResumeEdge = e;
                return;
            }
        }
    }
    r->m_ulResumeRegion = 0;
    r->m_ulResumeEdge = 0;
}

// The graphs whose regions a scan visits: the graphs on both sides of the
// links that lead to the goal graph (one each, in the order met), or the
// location's graph alone.
std::vector<NAV_st_NavGraph*> ScanGraphs(NAV_st_PathRequest* r, NAV_st_NavGraph* GL)
{
    std::vector<NAV_st_NavGraph*> graphs;
    ENG_st_Array links{};
    if (NAV_fn_bCollectGraphLinks(&links, r->m_stGoal.m_pstGraph, GL)) {
        const auto* c = Data<NAV_st_CollectedLink>(links);
        for (u32 i = 0; i < links.m_ulCount; ++i) {
            if (!c[i].m_ulToGoal)
                continue;
            for (NAV_st_NavGraph* g : {c[i].m_pstLink->m_pstOwner, NAV_fn_pGetLinkedGraph(c[i].m_pstLink)})
                if (g && std::find(graphs.begin(), graphs.end(), g) == graphs.end())
                    graphs.push_back(g);
        }
    } else {
        graphs.push_back(GL);
    }
    ENG_fn_vArrayFree(&links);
    return graphs;
}

void RegionScan(NAV_st_PathRequest* r, const NAV_st_PathLocation* L)
{
    NAV_st_NavGraph* GL = nullptr;
    const V PL = *NAV_fn_pGetLocationPosition(L, &GL);
    const std::vector<NAV_st_NavGraph*> graphs = ScanGraphs(r, GL);
    for (u32 i = r->m_ulResumeRecord; i < graphs.size(); ++i) {
        ScanRegionEdges(r, graphs[i], PL);
        if (r->m_ucExhausted)
            return;
        const bool cut = r->m_ucInterrupted != 0;
        if (NAV_fn_bSearchTimeExceeded(r)) {
            r->m_stResumeLocation = *L;
            // A scan cut short resumes at its edge; a finished one at the next graph.
            r->m_ulResumeRecord = cut ? i : i + 1;
            r->m_ucResume = 1;
            return;
        }
    }
    r->m_ucResume = 0;
    r->m_ulResumeRecord = r->m_ulResumeRegion = r->m_ulResumeEdge = 0;
}

void ExpandNeighbours(NAV_st_PathRequest* r, const NAV_st_PathLocation* L, bool bResume)
{
    if (!bResume) {
        NAV_st_SubShape* sub = nullptr;
        if (L->m_ulKind == NAV_C_ulLocationLink) {
            sub = NAV_fn_pGetLink(L->m_pstGraph, L->m_ulLinkIndex);
        } else if (L->m_ulKind == NAV_C_ulLocationPassage) {
            const NAV_st_NavShape* link = NAV_fn_pGetActiveLinkShape(L->m_pstPassageObject);
            sub = link ? NAV_fn_pGetSubShapeOfObject(link, NAV_fn_poGetFarEnd(link, L->m_pstPassageObject)) : nullptr;
        }
        u32 taken = 0;
        if (sub && L->m_ucSide < 3) {
            const ENG_st_Array& arr = sub->m_astLinks[L->m_ucSide];
            for (u32 i = 0; i < arr.m_ulCount && !r->m_ucExhausted; ++i) {
                const NAV_st_SubShapeLink& k = Data<NAV_st_SubShapeLink>(arr)[i];
                if (!k.m_pstOtherShape || !k.m_ucAlive)
                    continue;
                if (k.m_ucOtherSide == NAV_C_ucSideLinkEnd) {
                    const NAV_st_NavShape* shape = k.m_pstOtherShape;
                    if (!(shape->m_ulMask & 1) || k.m_ulRegionIndex >= shape->m_stSubShapes.m_ulCount)
                        continue;
                    const NAV_st_SubShape* end = Data<NAV_st_SubShape*>(shape->m_stSubShapes)[k.m_ulRegionIndex];
                    if (end && AddPassageOrPoint(r, end->m_pstTarget, &k.m_stPoint, shape))
                        ++taken;
                    continue;
                }
                NAV_st_PathLocation c{};
                c.m_ulKind = NAV_C_ulLocationLink;
                c.m_pstGraph = NAV_fn_pGetShapeGraph(k.m_pstOtherShape);
                if (!c.m_pstGraph)
                    continue;
                c.m_stPosition = k.m_stPoint;
                c.m_ucSide = k.m_ucOtherSide;
                c.m_ulLinkIndex = k.m_ulRegionIndex;
                NAV_fn_vAddSuccessor(r, &c);
                ++taken;
            }
        }
        if (r->m_ucExhausted || (taken && L->m_ulKind != NAV_C_ulLocationPoint))
            return;
        r->m_ulResumeRecord = r->m_ulResumeRegion = r->m_ulResumeEdge = 0;
    }
    RegionScan(r, L);
}

bool IsGoalNode(const NAV_st_PathRequest* r, const NAV_st_PathLocation* L)
{
    if (L->m_ulKind == NAV_C_ulLocationPassage)
        return false;
    const V& a = L->m_stPosition;
    const V& b = r->m_stGoal.m_stGoalPoint;
    return std::fabs(a.x - b.x) <= NAV_C_fGoalTolerance && std::fabs(a.y - b.y) <= NAV_C_fGoalTolerance &&
           std::fabs(a.z - b.z) <= NAV_C_fGoalTolerance;
}

u8 AIPassDone()
{
    const NAV_st_PathQueue* q = NAV_fn_pstGetPathQueue();
    return q ? q->m_ucAIPassDone.load(std::memory_order_acquire) : 0;
}

}  // namespace

void NAV_fn_vSetShapeFinder(const NAV_st_ShapeFinder* pFinder)
{
    g_stFinder = pFinder ? *pFinder : kWorldFinder;
}

void NAV_fn_vSetSearchClock(NAV_tdpfn_dFrameSeconds pfnSeconds)
{
    g_pfnSeconds = pfnSeconds ? pfnSeconds : &ClockSeconds;
}

// ---------------------------------------------------------------------------
// Locations.

const MTH_st_Vector3* NAV_fn_pGetLocationPosition(const NAV_st_PathLocation* pLocation, NAV_st_NavGraph** ppGraph)
{
    const bool passage = pLocation->m_ulKind == NAV_C_ulLocationPassage;
    if (ppGraph)
        *ppGraph = passage ? pLocation->m_pstExitGraph : pLocation->m_pstGraph;
    return passage ? &pLocation->m_stExitPoint : &pLocation->m_stPosition;
}

bool NAV_fn_bSameLocation(const NAV_st_PathLocation* a, const NAV_st_PathLocation* b)
{
    return SameLocation(a, b);
}

u16 NAV_fn_uwFindNode(const NAV_st_PathRequest* pRequest, const NAV_st_PathLocation* pLocation)
{
    const auto* n = Data<NAV_st_SearchNode>(pRequest->m_stNodes);
    for (u32 i = 0; i < pRequest->m_stNodes.m_ulCount; ++i)
        if (NAV_fn_bSameLocation(&n[i].m_stLocation, pLocation))
            return static_cast<u16>(i);
    return NAV_C_uwNone;
}

bool NAV_fn_bMakePassageLocation(NAV_st_PathLocation* pOut, GAO_st_GameObject* pEntryObject,
                                 const MTH_st_Vector3* pEntryPoint, const NAV_st_NavShape* pLinkShape)
{
    GAO_st_GameObject* far = NAV_fn_poGetFarEnd(pLinkShape, pEntryObject);
    NAV_st_NavGraph* exitGraph = far ? NAV_fn_pGetObjectGraph(far) : nullptr;
    // Without a shape under the far end there is no exit point to walk on from.
    if (!exitGraph)
        return false;
    *pOut = NAV_st_PathLocation{};
    pOut->m_ulKind = NAV_C_ulLocationPassage;
    pOut->m_pstGraph = NAV_fn_pGetObjectGraph(pEntryObject);
    pOut->m_stPosition = *pEntryPoint;
    pOut->m_ucSide = 1;
    pOut->m_pstExitGraph = exitGraph;
    pOut->m_pstPassageObject = pEntryObject;
    const V farPos = NAV_fn_stObjectPosition(far);
    NAV_fn_pstClosestPointOnArea(&farPos, exitGraph, &pOut->m_stExitPoint);
    auto** subs = Data<NAV_st_SubShape*>(pLinkShape->m_stSubShapes);
    for (u32 i = 1; i < pLinkShape->m_stSubShapes.m_ulCount; ++i)
        if (subs[i - 1] && subs[i])
            pOut->m_fPassageLength +=
                Distance(*NAV_fn_pstGetSubShapePosition(subs[i - 1]), *NAV_fn_pstGetSubShapePosition(subs[i]));
    return true;
}

// ---------------------------------------------------------------------------
// Requests.

void NAV_fn_vInitPathRequest(NAV_st_PathRequest* pRequest)
{
    new (pRequest) NAV_st_PathRequest{};
    pRequest->m_fHalfWidth = 0.05f;
    pRequest->m_uwResultNode = NAV_C_uwNone;
    pRequest->m_uwExpandingNode = NAV_C_uwNone;
    pRequest->m_uwCurrentNode = NAV_C_uwNone;
    pRequest->m_ucTimeCheckArmed = 1;
    pRequest->m_pstContext = pRequest;
}

void NAV_fn_vFreeSearchArrays(NAV_st_PathRequest* pRequest)
{
    ENG_fn_vArrayFree(&pRequest->m_stOpen);
    ENG_fn_vArrayFree(&pRequest->m_stNodes);
    ENG_fn_vArrayFree(&pRequest->m_stNodeTable);
    ENG_fn_vArrayFree(&pRequest->m_stOtherNodes);
    pRequest->m_ulIndexedNodes = 0;
}

std::recursive_mutex& NAV_fn_roRequestLock()
{
    // Never destroyed: a worker may still stop on it while the process ends.
    static auto* s_poLock = new std::recursive_mutex;
    return *s_poLock;
}

void NAV_fn_vFreePathRequest(NAV_st_NavBlock* pBlock)
{
    std::lock_guard<std::recursive_mutex> guard(NAV_fn_roRequestLock());
    if (pBlock->m_pstRequest) {
        NAV_fn_vFreeSearchArrays(pBlock->m_pstRequest);
        ENG_fn_vAlignedFree16(pBlock->m_pstRequest);
        pBlock->m_pstRequest = nullptr;
        pBlock->m_ulPathState = NAV_C_ulPathSearching;
    }
    ENG_fn_vArrayFree(&pBlock->m_stPath);
    pBlock->m_ulStepCounter = 0;
}

void NAV_fn_vBeginSearch(NAV_st_PathRequest* pRequest, const NAV_st_PathLocation* pStart, const NAV_st_PathGoal* pGoal)
{
    pRequest->m_stStart = *pStart;
    pRequest->m_stGoal = *pGoal;
    pRequest->m_pstContext = pRequest;
    pRequest->m_uwResultNode = NAV_C_uwNone;
    pRequest->m_uwExpandingNode = NAV_C_uwNone;
    pRequest->m_ucTimeCheckArmed = 1;
    pRequest->m_ucInterrupted = 0;
    pRequest->m_ucExhausted = 0;
    pRequest->m_stNodes.m_ulCount = 0;
    pRequest->m_stOpen.m_ulCount = 0;
    pRequest->m_ulIndexedNodes = 0;
    // Without the room the nodes grow as they come.
    if (pRequest->m_stNodes.m_ulCapacity < kFirstNodes)
        ENG_fn_bArrayResize(&pRequest->m_stNodes, sizeof(NAV_st_SearchNode), kFirstNodes);
    auto* node = static_cast<NAV_st_SearchNode*>(ENG_fn_pArrayPushRaw(&pRequest->m_stNodes, sizeof(NAV_st_SearchNode)));
    if (!node)
        return;
    *node = NAV_st_SearchNode{*pStart, 0.0f, Distance(pStart->m_stPosition, pGoal->m_stAreaPoint), NAV_C_uwNone, 0};
    pRequest->m_ucOpenUnordered = std::isnan(F(*node)) ? 1 : 0;
    ENG_fn_ulAppendU16(&pRequest->m_stOpen, 0);
}

void NAV_fn_vStartPathRequest(const MTH_st_Vector3* pStart, NAV_st_NavBlock* pBlock, const MTH_st_Vector3* pGoal)
{
    std::lock_guard<std::recursive_mutex> guard(NAV_fn_roRequestLock());
    NAV_fn_vFreePathRequest(pBlock);
    NAV_fn_vUpdatePathState(pBlock);
    V S = *pStart;
    NAV_st_NavShape* startShape = g_stFinder.m_pfnAtPoint(&S, pBlock->m_uwWalkMask);
    if (!startShape)
        startShape = g_stFinder.m_pfnNearestEdge(&S, pBlock->m_uwWalkMask, 1e-4f);
    NAV_st_NavGraph* startGraph = startShape ? NAV_fn_pGetShapeGraph(startShape) : nullptr;
    if (!startGraph)
        return;
    auto* r = static_cast<NAV_st_PathRequest*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_PathRequest)));
    if (!r)
        return;
    NAV_fn_vInitPathRequest(r);
    r->m_fHalfWidth = pBlock->m_fRadius * 0.5f;
    r->m_pstOwner = &pBlock->m_stWaypoints;
    pBlock->m_pstRequest = r;
    pBlock->m_ulWaitingFrames = 0;

    NAV_st_PathLocation start{};
    start.m_ulKind = NAV_C_ulLocationPoint;
    start.m_pstGraph = startGraph;
    NAV_fn_pstClosestPointOnArea(&S, startGraph, &start.m_stPosition);

    V G = *pGoal;
    NAV_st_NavShape* goalShape = g_stFinder.m_pfnAtPoint(&G, pBlock->m_uwWalkMask);
    if (!goalShape)
        goalShape = g_stFinder.m_pfnNearestEdge(&G, pBlock->m_uwWalkMask, r->m_fHalfWidth);
    NAV_st_NavGraph* goalGraph = goalShape ? NAV_fn_pGetShapeGraph(goalShape) : nullptr;
    ++*NAV_fn_pulVisitStamp();
    if (!goalGraph || !NAV_fn_bGraphsConnected(startGraph, goalGraph)) {
        NAV_fn_vUpdatePathState(pBlock);
        return;
    }
    NAV_st_PathGoal goal{};
    NAV_fn_pstClosestPointOnArea(&G, goalGraph, &goal.m_stAreaPoint);
    goal.m_stGoalPoint = G;
    goal.m_pstGraph = goalGraph;
    NAV_fn_vBeginSearch(r, &start, &goal);
    NAV_fn_vUpdatePathState(pBlock);
    pBlock->m_stPath.m_ulCount = 0;
    pBlock->m_ulPathState = NAV_C_ulPathSearching;
}

// ---------------------------------------------------------------------------
// States.

u32 NAV_fn_lGetPathState(const NAV_st_NavBlock* pBlock)
{
    const NAV_st_PathRequest* r = pBlock->m_pstRequest;
    if (!r)
        return NAV_C_ulPathIdle;
    if (r->m_uwResultNode != NAV_C_uwNone)
        return NAV_C_ulPathFound;
    if (!r->m_ucExhausted && (r->m_stOpen.m_ulCount != 0 || r->m_uwExpandingNode != NAV_C_uwNone))
        return NAV_C_ulPathSearching;
    return NAV_C_ulPathIdle;
}

void NAV_fn_vUpdatePathState(NAV_st_NavBlock* pBlock)
{
    pBlock->m_ulPathState = NAV_fn_lGetPathState(pBlock);
}

bool NAV_fn_bIsSearching(const NAV_st_NavBlock* pBlock)
{
    return NAV_fn_lGetPathState(pBlock) == NAV_C_ulPathSearching;
}

// ---------------------------------------------------------------------------
// Search.

bool NAV_fn_bSearchTimeExceeded(NAV_st_PathRequest* pRequest)
{
    if (pRequest->m_ucTimeCheckArmed && g_pfnSeconds() > NAV_C_dSearchTimeLimit)
        pRequest->m_ucInterrupted = 1;
    return pRequest->m_ucInterrupted != 0;
}

void NAV_fn_vAddSuccessor(NAV_st_PathRequest* pRequest, const NAV_st_PathLocation* pCandidate)
{
    NAV_st_PathRequest* r = pRequest;
    if (r->m_ucExhausted || r->m_uwCurrentNode >= r->m_stNodes.m_ulCount)
        return;
    const u16 p = r->m_uwCurrentNode;
    {
        const NAV_st_SearchNode& P = Nodes(r)[p];
        if (P.m_uwParent != NAV_C_uwNone && SameLocation(pCandidate, &Nodes(r)[P.m_uwParent].m_stLocation))
            return;
    }
    const NAV_st_SearchNode& P = Nodes(r)[p];
    const f32 g = P.m_fG + Distance(P.m_stLocation.m_stPosition, pCandidate->m_stPosition) +
                  (P.m_stLocation.m_ulKind == NAV_C_ulLocationPassage ? P.m_stLocation.m_fPassageLength : 0.0f);
    ++r->m_ulSuccessorCount;
    u32 slot = NAV_C_uwNone;
    u16 n = FindNodeIndexed(r, pCandidate, &slot);
    u32 from = NAV_C_uwNone;
    if (n == NAV_C_uwNone) {
        // 0xFFFF names no node: a search that needs more ends as exhausted.
        if (r->m_stNodes.m_ulCount >= NAV_C_uwNone) {
            Exhaust(r);
            return;
        }
        n = static_cast<u16>(r->m_stNodes.m_ulCount);
        auto* node = static_cast<NAV_st_SearchNode*>(ENG_fn_pArrayPushRaw(&r->m_stNodes, sizeof(NAV_st_SearchNode)));
        if (!node) {
            Exhaust(r);
            return;
        }
        *node = NAV_st_SearchNode{*pCandidate, 0.0f,
                                  Distance(pCandidate->m_stPosition, r->m_stGoal.m_stAreaPoint) +
                                      (pCandidate->m_ulKind == NAV_C_ulLocationPassage ? pCandidate->m_fPassageLength : 0.0f),
                                  NAV_C_uwNone, NAV_C_uwNone};
        // The index was brought up to date by the search above: file the new
        // node at once, in the free slot that search ended on (or have the
        // next search start the index over).
        if (r->m_ulIndexedNodes == n && slot != NAV_C_uwNone) {
            Data<u16>(r->m_stNodeTable)[slot] = n;
            r->m_ulIndexedNodes = n + 1u;
        } else if (r->m_ulIndexedNodes == n && IndexNode(r, n))
            r->m_ulIndexedNodes = n + 1u;
        else
            r->m_ulIndexedNodes = 0;
        if (!PushOpen(r, n)) {
            Exhaust(r);
            return;
        }
        from = r->m_stOpen.m_ulCount - 1;
    } else {
        NAV_st_SearchNode& node = Nodes(r)[n];
        if (g >= node.m_fG)
            return;
        node.m_stLocation = *pCandidate;
        if (node.m_uwOpenPosition != NAV_C_uwNone)
            from = FindOpen(r, n);
        if (from == NAV_C_uwNone) {
            if (!PushOpen(r, n)) {
                Exhaust(r);
                return;
            }
            from = r->m_stOpen.m_ulCount - 1;
        }
    }
    NAV_st_SearchNode* nodes = Nodes(r);
    nodes[n].m_fG = g;
    nodes[n].m_uwParent = p;
    MoveToItsPlace(r, n, from);
}

void NAV_fn_vSearchStep(NAV_st_PathRequest* pRequest)
{
    NAV_st_PathRequest* r = pRequest;
    r->m_ucTimeCheckArmed = 1;
    r->m_ucInterrupted = 0;
    r->m_uwExpandingNode = NAV_C_uwNone;
    if (r->m_ucExhausted)
        return;
    if (r->m_ucResume) {
        r->m_uwExpandingNode = r->m_uwCurrentNode;
        r->m_ucResume = 0;
        const NAV_st_PathLocation L = r->m_stResumeLocation;
        RegionScan(r, &L);
        if (!r->m_ucInterrupted)
            r->m_uwExpandingNode = NAV_C_uwNone;
        return;
    }
    if (r->m_stOpen.m_ulCount == 0)
        return;
    const u16 n = Open(r)[--r->m_stOpen.m_ulCount];
    r->m_uwCurrentNode = n;
    if (IsGoalNode(r, &Nodes(r)[n].m_stLocation)) {
        r->m_uwResultNode = n;
        r->m_stOpen.m_ulCount = 0;
        return;
    }
    Nodes(r)[n].m_uwOpenPosition = NAV_C_uwNone;
    r->m_uwExpandingNode = n;
    const NAV_st_PathLocation L = Nodes(r)[n].m_stLocation;
    ExpandNode(r, &L);
    if (!r->m_ucInterrupted || r->m_ucExhausted)
        r->m_uwExpandingNode = NAV_C_uwNone;
}

u32 NAV_fn_lRunSearch(NAV_st_NavBlock* pBlock)
{
    const u32 n = pBlock->m_ucBudget < 2 ? NAV_C_ulDefaultSteps : pBlock->m_ucBudget;
    if (!NAV_fn_bIsSearching(pBlock))
        return 0;
    u32 count = 0;
    for (u32 i = 0; i < n; ++i) {
        NAV_fn_vSearchStep(pBlock->m_pstRequest);
        ++pBlock->m_ulStepCounter;
        if (NAV_fn_lGetPathState(pBlock) != NAV_C_ulPathSearching || AIPassDone())
            break;
        ++count;
    }
    const u32 state = NAV_fn_lGetPathState(pBlock);
    if (state == NAV_C_ulPathSearching)
        return count;
    if (state == NAV_C_ulPathFound) {
        NAV_fn_vBuildPath(pBlock->m_pstRequest, &pBlock->m_stPath);
        pBlock->m_ulPathState = state;
        pBlock->m_ucBudget = 1;
    } else {
        pBlock->m_stPath.m_ulCount = 0;
        pBlock->m_ulPathState = state;
    }
    pBlock->m_stWaypoints.m_ulCount = 0;
    pBlock->m_ucWaypointsReset = 1;
    pBlock->m_ucState = 0;
    return count;
}

s32 NAV_fn_lComparePathRequests(const NAV_st_NavBlock* pA, const NAV_st_NavBlock* pB)
{
    const bool ia = pA->m_pstRequest && pA->m_pstRequest->m_ucInterrupted;
    const bool ib = pB->m_pstRequest && pB->m_pstRequest->m_ucInterrupted;
    if (ia != ib)
        return ia ? 1 : -1;
    if (ia)
        return 0;
    const u32 ka = pA->m_ucBudget + pA->m_ulWaitingFrames, kb = pB->m_ucBudget + pB->m_ulWaitingFrames;
    return ka > kb ? -1 : (ka < kb ? 1 : 0);
}

void NAV_fn_vTaskPathfind()
{
    NAV_fn_vProcessOldestLinkJob();
    // A block and the request it had when it was picked: the AI pass may
    // release the request or drop the block (its object or world freed)
    // between two blocks, and its memory may be reused at once.
    struct Picked {
        NAV_st_NavBlock* m_pstBlock;
        const NAV_st_PathRequest* m_pstRequest;
    };
    std::vector<Picked> blocks;
    {
        std::lock_guard<std::recursive_mutex> guard(NAV_fn_roRequestLock());
        const ENG_st_Array* list = NAV_fn_pstGetNavBlockList();
        auto** all = Data<NAV_st_NavBlock*>(*list);
        for (u32 i = 0; i < list->m_ulCount; ++i)
            if (all[i] && NAV_fn_bIsSearching(all[i]))
                blocks.push_back({all[i], all[i]->m_pstRequest});
        std::stable_sort(blocks.begin(), blocks.end(), [](const Picked& a, const Picked& b) {
            return NAV_fn_lComparePathRequests(a.m_pstBlock, b.m_pstBlock) < 0;
        });
    }
    u32 sum = 0;
    size_t stop = blocks.size();
    for (size_t k = 0; k < blocks.size(); ++k) {
        std::lock_guard<std::recursive_mutex> guard(NAV_fn_roRequestLock());
        NAV_st_NavBlock* b = blocks[k].m_pstBlock;
        // A request is only started by the synchro task, never during this
        // one: a block still listed with the same request is the one picked.
        if (!NAV_fn_bIsNavBlockListed(b) || b->m_pstRequest != blocks[k].m_pstRequest) {
            blocks[k].m_pstBlock = nullptr;
            continue;
        }
        sum += NAV_fn_lRunSearch(b);
        NAV_fn_vUpdatePathState(b);
        if (b->m_ucBudget < 2 && sum >= NAV_C_ulDefaultSteps) {
            stop = k;
            break;
        }
        if (NAV_fn_bIsSearching(b))
            b->m_ulWaitingFrames = 0;
        if (AIPassDone()) {
            stop = k;
            break;
        }
    }
    std::lock_guard<std::recursive_mutex> guard(NAV_fn_roRequestLock());
    for (size_t k = stop + 1; k < blocks.size(); ++k) {
        NAV_st_NavBlock* b = blocks[k].m_pstBlock;
        if (b && NAV_fn_bIsNavBlockListed(b) && b->m_pstRequest == blocks[k].m_pstRequest)
            ++b->m_ulWaitingFrames;
    }
}
