/*
 * Answers AI queries about navigation shapes: their flags, the shapes and edges near a point,
 * outline vertices, seams, routes and obstacle circles. Most queries go from the shape to its
 * graph and view the graph's outline as a polygon set, in which the rings' vertices lie one after
 * another. A node id becomes a ring index, and a ring's first vertex plus a local number gives the
 * global vertex. Walks that grow with the loaded world are charged to the run, and a refused
 * charge ends in the query's failure answer or in what was found so far. Answers of several words
 * are built in static records and pushed, so the next call of the same query overwrites them.
 */
#include "engine/ai/functions/ai_nav_shape_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_cell_object.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_maths_functions.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/geo_obstacle.h"
#include "engine/foundation/geo_polygon.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_polygons.h"
#include "engine/physics/nav_records.h"
#include "engine/physics/nav_shape.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_block_room.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using V = MTH_st_Vector3;

constexpr u8 kShapeKind = 13;
// The largest finite f32, which the distance query answers when no edge counts.
constexpr f32 kFar = 3.4028235e38f;
// The squared distance a search starts from. An edge counts only when it is nearer than the best
// so far, so one 100 million units away or more is not found.
constexpr f32 kSearchStartSq = 1e16f;
constexpr f32 kInsideStep = 0.0001f;
constexpr f32 kPushStart = 0.00001f;
// Squared, so it stands for 0.01 units.
constexpr f32 kVertexNearSq = 0.0001f;

u32 NodeCount(const NAV_st_NavGraph* g)
{
    return g && g->m_stShapes.m_pData ? g->m_stShapes.m_ulCount : 0;
}

// The node id AI code names node index n by.
s32 NodeIdOf(const NAV_st_NavGraph* g, u32 n)
{
    // Indexes run through the graph's nodes first and then through its obstacle entries. With 5
    // nodes, index 3 answers 3 and index 7 answers the object cell of obstacle entry 2. An index
    // past both answers -1.
    const u32 nodes = NodeCount(g);
    if (n < nodes)
        return s32(n);
    const u32 k = n - nodes;
    return g && k < g->m_stObstacleEntries.m_ulCount && g->m_stObstacleEntries.m_pData
               ? s32(ENG_fn_pArrayData<NAV_st_ObstacleEntry>(&g->m_stObstacleEntries)[k].m_ulObject)
               : -1;
}

// A ring of a graph's current outline: its first global vertex and length.
struct Ring {
    const NAV_st_NavPolygon* outline = nullptr;
    GEO_st_PolygonSet set{};
    // RingOf adds the earlier ring lengths onto this value without resetting it, so each look-up
    // needs a fresh Ring.
    u32 first = 0;
    u32 length = 0;
};

// A walk over an outline (its ring lengths, then its vertices) grows with
// the loaded shape, not with the query: one shape of a huge outline makes a
// loop of queries as costly as a world of many shapes. The items of each
// walk are the run's work, paid before it.
u64 OutlineItems(const NAV_st_NavPolygon* o)
{
    // Widened before the sum, so two large counts cannot wrap to a small charge. An outline of 3
    // rings and 40 vertices costs 43 items.
    return o ? u64(o->m_stRingLengths.m_ulCount) + o->m_stPoints.m_ulCount : 0;
}

const NAV_st_NavPolygon* GraphOutline(NAV_st_NavShape* s)
{
    const NAV_st_NavGraph* g = s ? NAV_fn_pGetShapeGraph(s) : nullptr;
    return g ? g->m_pstOutline : nullptr;
}

// Pays the walk of the shape's whole outline; false when the run cannot pay,
// and then the caller walks nothing.
bool PayOutline(NAV_st_NavShape* s)
{
    return AI_fn_bChargeItems(OutlineItems(GraphOutline(s)));
}

// Pays a walk of the graph's seams (one look-up walks all of them).
bool PayLinks(const NAV_st_NavGraph* g)
{
    return AI_fn_bChargeItems(g ? g->m_stGraphLinks.m_ulCount : 0);
}

// The outline of the shape's graph as a polygon set; false without one.
bool OutlineOf(NAV_st_NavShape* s, const NAV_st_NavPolygon** ppOutline, GEO_st_PolygonSet* pSet)
{
    const NAV_st_NavGraph* g = s ? NAV_fn_pGetShapeGraph(s) : nullptr;
    *ppOutline = g ? g->m_pstOutline : nullptr;
    // An outline without rings counts as none. The outline pointer is written even when the answer
    // is false, so callers must go by the result and not by the pointer.
    return *ppOutline && NAV_fn_bPolygonSet(*ppOutline, pSet) && pSet->m_uwRingCount != 0;
}

// The ring of the node an id names; false for an invalid id or no ring.
bool RingOf(NAV_st_NavShape* s, s32 lId, Ring* r)
{
    const NAV_st_NavGraph* g = s ? NAV_fn_pGetShapeGraph(s) : nullptr;
    // Only the ring lengths are charged here, since only they are summed below. A caller that goes
    // on to walk the vertices pays for the whole outline itself.
    if (!g || !AI_fn_bNavNodeIdValid(g, lId) ||
        !AI_fn_bChargeItems(g->m_pstOutline ? g->m_pstOutline->m_stRingLengths.m_ulCount : 0) ||
        !OutlineOf(s, &r->outline, &r->set))
        return false;
    // An obstacle's id gives an index past the nodes, so it selects a ring behind the node rings.
    // A valid id may still lack a ring in this outline, hence the range test.
    const u32 n = AI_fn_lNavNodeIndexOfId(g, lId);
    if (n >= r->set.m_uwRingCount)
        return false;
    // With ring lengths 4, 6 and 5, node 2 gets first = 4 + 6 = 10 and length = 5, so its vertices
    // are 10 to 14.
    for (u32 k = 0; k < n; ++k)
        r->first += r->set.m_puwVertexCounts[k];
    r->length = r->set.m_puwVertexCounts[n];
    return r->length != 0;
}

// The ring holding a global vertex: its index and first vertex.
bool RingOfVertex(const GEO_st_PolygonSet& set, u32 ulVertex, u32* pRing, u32* pFirst)
{
    // With ring lengths 4, 6 and 5, vertex 7 is not below 4 but is below 10, which gives ring 1
    // with first vertex 4. An empty ring is passed over, because its end equals its start. Both
    // outputs stay unwritten when the vertex lies past the last ring.
    u32 first = 0;
    for (u32 k = 0; k < set.m_uwRingCount; ++k) {
        if (ulVertex < first + set.m_puwVertexCounts[k]) {
            *pRing = k;
            *pFirst = first;
            return true;
        }
        first += set.m_puwVertexCounts[k];
    }
    return false;
}

u32 ShapeMask(s32 lMask)
{
    // A mask of -1 stands for the walk mask of the AI context's current object. Without a block
    // the mask is 0, which matches no shape, so such a search finds nothing.
    if (lMask != -1)
        return u32(lMask);
    const NAV_st_NavBlock* b = NAV_fn_pGetNavBlock(AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr);
    return b ? b->m_uwWalkMask : 0;
}

// A walk of the world's shapes is the run's work, paid before it (a loop of
// queries over a world of many shapes ends with its budget); false when the
// run cannot pay, and then nothing is walked.
bool PayShapeWalk()
{
    const WOR_st_World* w = WOR_g_CurrentWorld;
    return AI_fn_bChargeItems(w ? w->m_stNavShapeTable.m_ulCount : 0);
}

// The shapes that searches consider: owning their graph, kind in the mask.
// Each one's outline is paid before f walks it; f answers whether the search
// goes on, and it ends too where the run cannot pay.
template <typename F>
void ForEachSearchedShape(s32 lMask, F f)
{
    if (!PayShapeWalk())
        return;
    const u32 mask = ShapeMask(lMask);
    // The world's walk has no way to stop early from here, so this flag makes the remaining visits
    // do nothing. A caller cannot tell a search cut short by a refused charge from a finished one:
    // it keeps what it had found.
    bool bGoOn = true;
    WOR_fn_vForEachNavShape(WOR_g_CurrentWorld, [&](NAV_st_NavShape* s) {
        // Comparing both flags at once demands the own-graph flag set and the sub-shape flag
        // clear. The outline is paid only for shapes that pass this test, before f is called on
        // them.
        if (bGoOn && (s->m_uwFlags & (NAV_C_uwShapeOwnGraph | NAV_C_uwShapeSubShape)) == NAV_C_uwShapeOwnGraph &&
            (s->m_uwKind & mask))
            bGoOn = PayOutline(s) && f(s);
    });
}

f32 DistSqXY(const V& a, const V& b)
{
    const f32 dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

f32 Dist3(const V& a, const V& b)
{
    const f32 dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The point's projection on the line of a-b (2-D; z interpolated).
V ProjectOnLine(const V& p, const V& a, const V& b, f32* pT)
{
    // The factor is not limited to the edge: below 0 or above 1 the point lies beyond an end, and
    // callers that need a point on the edge limit it themselves. For a = (0, 0, 0), b = (4, 0, 8)
    // and p = (3, 5, 0), t = 12 / 16 = 0.75 and the result is (3, 0, 6). An edge of no length
    // gives t = 0 and so a.
    const f32 ex = b.x - a.x, ey = b.y - a.y;
    const f32 len = ex * ex + ey * ey;
    const f32 t = len > 0.0f ? ((p.x - a.x) * ex + (p.y - a.y) * ey) / len : 0.0f;
    if (pT)
        *pT = t;
    return V{a.x + ex * t, a.y + ey * t, a.z + (b.z - a.z) * t};
}

// The nearest outline edge of the shape, and the shape's outline.
struct EdgeOf {
    NAV_st_NavShape* shape = nullptr;
    const NAV_st_NavPolygon* outline = nullptr;
    GEO_st_PolygonSet set{};
    GEO_st_EdgeHit hit{0, kSearchStartSq, 0, 0};
};

bool NearestEdgeOf(NAV_st_NavShape* s, const V& p, EdgeOf* e)
{
    if (!OutlineOf(s, &e->outline, &e->set))
        return false;
    // The hit's distance is both the bound that comes in and the result that goes out. Only a
    // strictly smaller one counts, so at equal distance the edge found earlier stays.
    const f32 before = e->hit.m_fDistanceSq;
    GEO_fn_vNearestPolygonEdge(&e->set, &p, &e->hit, 0);
    if (!(e->hit.m_fDistanceSq < before))
        return false;
    e->shape = s;
    return true;
}

// The nearest searched shape's nearest edge; false when none.
bool NearestShapeEdge(const V& p, s32 lMask, EdgeOf* pBest)
{
    ForEachSearchedShape(lMask, [&](NAV_st_NavShape* s) {
        // A fresh record is used for each shape because NearestEdgeOf overwrites the outline and
        // set even when it finds nothing nearer. Carrying over just the best distance keeps the
        // outline and the hit of the winner together.
        EdgeOf e;
        e.hit.m_fDistanceSq = pBest->hit.m_fDistanceSq;
        if (NearestEdgeOf(s, p, &e))
            *pBest = e;
        return true;
    });
    return pBest->shape != nullptr;
}

const V* Vertex(const EdgeOf& e, u32 i)
{
    return i < e.outline->m_stPoints.m_ulCount ? &ENG_fn_pArrayData<V>(&e.outline->m_stPoints)[i] : nullptr;
}

// The projection of the point on the edge, and the edge's normal there
// (the vertices' normals interpolated and normalised; zero without them).
V ProjectWithNormal(const EdgeOf& e, const V& p, V* pNormal)
{
    const V& a = *Vertex(e, e.hit.m_ulFirstVertex);
    const V& b = *Vertex(e, e.hit.m_ulSecondVertex);
    const V proj = ProjectOnLine(p, a, b, nullptr);
    const f32 len = DistSqXY(a, b);
    const f32 t = len > 0.0f ? std::sqrt(DistSqXY(proj, a) / len) : 0.0f;
    const ENG_st_Array& n = e.outline->m_stNormals;
    *pNormal = V{0.0f, 0.0f, 0.0f};
    // Without normals, or where the two cancel out, the normal stays zero and the callers then
    // move the point by nothing. Halfway between the normals (1, 0) and (0, 1) the mix is (0.5,
    // 0.5), which normalises to about (0.707, 0.707).
    if (e.hit.m_ulFirstVertex < n.m_ulCount && e.hit.m_ulSecondVertex < n.m_ulCount) {
        const V& na = ENG_fn_pArrayData<V>(&n)[e.hit.m_ulFirstVertex];
        const V& nb = ENG_fn_pArrayData<V>(&n)[e.hit.m_ulSecondVertex];
        const V m{na.x + (nb.x - na.x) * t, na.y + (nb.y - na.y) * t, 0.0f};
        const f32 l = std::sqrt(m.x * m.x + m.y * m.y);
        if (l > 0.0f)
            *pNormal = V{m.x / l, m.y / l, 0.0f};
    }
    return proj;
}

f32 ClampHeight(const NAV_st_NavPolygon* o, f32 z)
{
    return std::min(std::max(z, o->m_fMinHeight), o->m_fMaxHeight);
}

// The flag arrays start short and grow on demand: asking for word 5 of an array of 2 pushes 4 zero
// words. Null means that no memory was left, and the zeros pushed until then stay, which changes
// no flag. The pointer goes into the array's data, so use it before the array grows again.
u16* FlagWord(ENG_st_Array* a, u32 i)
{
    while (a->m_ulCount <= i) {
        const u16 zero = 0;
        if (!ENG_fn_pArrayPush(a, sizeof zero, &zero))
            return nullptr;
    }
    return &ENG_fn_pArrayData<u16>(a)[i];
}

// A word that was not yet written reads as no flags, which matches the zeros FlagWord would add,
// so a flag array may be shorter than the outline.
u16 ReadFlagWord(const ENG_st_Array& a, u32 i)
{
    return i < a.m_ulCount ? ENG_fn_pArrayData<u16>(&a)[i] : u16(0);
}

void ChangeBit(u16* p, u16 uwBit, bool bOn)
{
    // Null comes from a FlagWord that could not grow. A bit of 0, which callers pass for a bit
    // number out of range, leaves the word as it was.
    if (p)
        *p = bOn ? u16(*p | uwBit) : u16(*p & ~uwBit);
}

constexpr u8 kVectorKind = 9;
// Squared, so vertices within 0.0001 units of each other in x and y count as the same.
constexpr f32 kSameVertexSq = 1e-8f;

GAO_st_GameObject* Current()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

// The graph link of a seam holding both vertices of edge e of the ring.
const NAV_st_GraphLink* EdgeLink(NAV_st_NavShape* s, s32 lNodeId, s32 lEdge, Ring* r)
{
    if (!RingOf(s, lNodeId, r) || lEdge < 0 || u32(lEdge) >= r->length)
        return nullptr;
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(s);
    // Two look-ups follow and each walks all the links, so both are paid at once.
    if (!AI_fn_bChargeItems(2 * u64(g->m_stGraphLinks.m_ulCount)))
        return nullptr;
    const u32 a = r->first + u32(lEdge);
    // The last edge closes the ring: with first 10 and length 5, edge 4 runs from vertex 14 back
    // to vertex 10.
    const u32 b = r->first + (u32(lEdge) + 1) % r->length;
    const NAV_st_GraphLink* l = NAV_fn_pFindGraphLink(g, a);
    // Both ends must lie on the very same link. An edge whose ends belong to two different seams
    // is not itself part of a seam.
    return l && l == NAV_fn_pFindGraphLink(g, b) ? l : nullptr;
}

// A link shape's length corner by corner: its parts walked are the run's
// work (0 when the run cannot pay).
f32 LinkLength(const NAV_st_NavShape* s)
{
    f32 length = 0.0f;
    if (!AI_fn_bChargeItems(s->m_stSubShapes.m_ulCount))
        return length;
    auto* const* ss = ENG_fn_pArrayData<NAV_st_SubShape* const>(&s->m_stSubShapes);
    // Starts at the second part and adds the gap to the one before, so a link of one part has
    // length 0. A missing part drops the gaps on both its sides.
    for (u32 i = 1; i < s->m_stSubShapes.m_ulCount; ++i)
        if (ss[i - 1] && ss[i])
            length += Dist3(NAV_fn_stObjectPosition(ss[i - 1]->m_pstTarget), NAV_fn_stObjectPosition(ss[i]->m_pstTarget));
    return length;
}

NAV_st_NavShape* CurrentShapeOf(const GAO_st_GameObject* o)
{
    const NAV_st_NavBlock* b = NAV_fn_pGetNavBlock(o);
    return b ? b->m_pstCurrentShape : nullptr;
}

// From the point on shape A to the entry of shape B through the link shapes
// standing on B's graph: the start on B's side and the length so far.
bool EnterThroughLinks(NAV_st_NavShape* pShapeA, const V& p, NAV_st_NavShape* pShapeB, V* pStart, f32* pLength)
{
    // Looks for link shapes among the objects on B's graph and keeps the one with the shortest way
    // from p. The outputs are written only when a link is found, so the caller's start and length
    // survive a false answer.
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(pShapeB);
    if (!g || !g->m_stObjects.m_pData)
        return false;
    bool found = false;
    auto* const* objects = ENG_fn_pArrayData<GAO_st_GameObject* const>(&g->m_stObjects);
    // Every object the graph holds is looked at: the run's work.
    if (!AI_fn_bChargeItems(g->m_stObjects.m_ulCount))
        return false;
    for (u32 i = 0; i < g->m_stObjects.m_ulCount; ++i) {
        const GAO_st_GameObject* o = objects[i];
        // The extended part is read only when both the identity flag and the pointer say that it
        // is there.
        if (!o || o->m_ucKind != GAO_C_ucKindNavShapeOwner || !(o->m_ulIdentityFlags & GAO_C_ulExtended) ||
            !o->m_pstExtended)
            continue;
        const NAV_st_NavShape* link = o->m_pstExtended->m_pstOwnNavShape;
        const u32 n = link && link->m_stSubShapes.m_pData ? link->m_stSubShapes.m_ulCount : 0;
        if (!link || !(link->m_uwFlags & NAV_C_uwShapeLink) || n == 0)
            continue;
        auto* const* ss = ENG_fn_pArrayData<NAV_st_SubShape* const>(&link->m_stSubShapes);
        if (!ss[0] || !ss[n - 1])
            continue;
        // A link can be entered from either end, so both directions are tried. The near end must
        // stand on shape A; its far end becomes the start on B. With p 3 units from the near end
        // and a link of length 10, the candidate is 13, and a later one of 12 replaces it.
        for (const auto& [near, far] : {std::pair{ss[0]->m_pstTarget, ss[n - 1]->m_pstTarget},
                                        std::pair{ss[n - 1]->m_pstTarget, ss[0]->m_pstTarget}}) {
            if (!near || !far || CurrentShapeOf(near) != pShapeA)
                continue;
            const f32 length = Dist3(p, NAV_fn_stObjectPosition(near)) + LinkLength(link);
            if (!found || length < *pLength) {
                found = true;
                *pLength = length;
                *pStart = NAV_fn_stObjectPosition(far);
            }
        }
    }
    return found;
}

}  // namespace

namespace {
// The node index an id names; false when it names none.
bool FindNode(const NAV_st_NavGraph* pGraph, s32 lId, u32* pulIndex)
{
    // Ids below the node count are node indexes, and other ids are looked up among the obstacles'
    // object cells. With 5 nodes and obstacle objects 900 and 901, id 901 gives index 5 + 1 = 6.
    const u32 nodes = NodeCount(pGraph);
    *pulIndex = 0;
    if (!pGraph)
        return false;
    // Id 0 is accepted even when the graph has no nodes, so a caller still has to check the index
    // against the rings or nodes it uses.
    if (lId == 0 || (lId > 0 && u32(lId) < nodes)) {
        *pulIndex = u32(lId);
        return true;
    }
    // The graph's obstacles are the world's objects: those walked are the
    // run's work.
    const auto* e = ENG_fn_pArrayData<NAV_st_ObstacleEntry>(&pGraph->m_stObstacleEntries);
    const u32 n = e ? pGraph->m_stObstacleEntries.m_ulCount : 0;
    u32 k = 0;
    while (k < n && e[k].m_ulObject != u32(lId))
        ++k;
    // The charge is the number of entries passed over, known only after the search. A refused
    // charge makes the id unknown even if its entry was found.
    if (!AI_fn_bChargeItems(k) || k == n)
        return false;
    *pulIndex = nodes + k;
    return true;
}
}  // namespace

// Answers 0 both for node 0 and for an unknown id, so ask AI_fn_bNavNodeIdValid first where the
// difference matters, as RingOf does.
u32 AI_fn_lNavNodeIndexOfId(const NAV_st_NavGraph* pGraph, s32 lId)
{
    u32 ulIndex = 0;
    FindNode(pGraph, lId, &ulIndex);
    return ulIndex;
}

bool AI_fn_bNavNodeIdValid(const NAV_st_NavGraph* pGraph, s32 lId)
{
    u32 ulIndex = 0;
    return FindNode(pGraph, lId, &ulIndex);
}

// ---------------------------------------------------------------------------
// Shapes and their flags.

u16 AI_fn_uwNavGetShapeType(NAV_st_NavShape* pShape)
{
    const NAV_st_NavGraph* g = pShape ? NAV_fn_pGetShapeGraph(pShape) : nullptr;
    return g ? g->m_uwGraphId : 0;
}

u16 AI_fn_uwNavGetShapeFlags(const NAV_st_NavShape* pShape)
{
    return pShape ? pShape->m_uwKind : 0;
}

bool AI_fn_bNavTestFlags(const NAV_st_NavShape* pShape, s32 lBits)
{
    return pShape && (pShape->m_uwKind & u16(lBits)) != 0;
}

void AI_fn_vNavSetShapeMaskC(NAV_st_NavShape* pShape, s32 lValue)
{
    if (pShape)
        pShape->m_ulMask = u32(lValue);
}

void AI_fn_vNavChangeShapeMaskC(NAV_st_NavShape* pShape, s32 lBits, s32 lMask)
{
    // The mask clears before the bits are added, so the bits win where both overlap. Mask C 0xF0
    // with mask 0x30 and bits 0x01 becomes 0x01 | 0xC0 = 0xC1.
    if (pShape)
        pShape->m_ulMask = u32(lBits) | (pShape->m_ulMask & ~u32(lMask));
}

s32 AI_fn_lNavGetShapeMaskC(const NAV_st_NavShape* pShape)
{
    return pShape ? s32(pShape->m_ulMask) : 0;
}

s32 AI_fn_lNavGetShapeMaskD(const NAV_st_NavShape* pShape)
{
    return pShape ? s32(pShape->m_ulLoadedMask) : 0;
}

bool AI_fn_bNavTestShapeMaskC(const NAV_st_NavShape* pShape, u32 ulBits)
{
    return pShape && (pShape->m_ulMask & ulBits) != 0;
}

bool AI_fn_bNavTestShapeMaskD(const NAV_st_NavShape* pShape, u32 ulBits)
{
    return pShape && (pShape->m_ulLoadedMask & ulBits) != 0;
}

AI_st_ArrayHandle AI_fn_hNavFindShapesByType(s32 lMask1, s32 lValue1, s32 lMask2, s32 lValue2, s32 lMask3, s32 lValue3)
{
    AI_st_ArrayHandle h = AI_C_hNoArray;
    AI_st_Array* a = nullptr;
    bool bFailed = false;
    if (!PayShapeWalk())
        return AI_C_hNoArray;
    WOR_fn_vForEachNavShape(WOR_g_CurrentWorld, [&](NAV_st_NavShape* s) {
        const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(s);
        if (!g || bFailed)
            return;
        const u16 t = g->m_uwGraphId;
        // One matching pair is enough, and all values are compared as 16 bits. Graph id 0x0203
        // matches mask 0xFF00 with value 0x0200. A pair of mask 0 and value 0 matches every graph,
        // while mask 0 with value 1 switches that pair off.
        if (u16(lValue1) != (u16(lMask1) & t) && u16(lValue2) != (u16(lMask2) & t) && u16(lValue3) != (u16(lMask3) & t))
            return;
        // The array is made at the first match, so a search without any answers AI_C_hNoArray and
        // not an empty array. If it cannot be made, the flag turns the remaining visits into no
        // work.
        if (!a) {
            h = AI_fn_hCreateArray(sizeof(u32), 0, kShapeKind, nullptr, 0);
            a = AI_fn_pGetArray(h);
            bFailed = !a;
            if (bFailed)
                return;
        }
        AI_fn_vGiveToScripts(s, AI_C_ucGivenShape);
        AI_fn_vArraySetAt(a, a->m_lCount, Trov::PointerToCell(s));
    });
    return bFailed ? AI_C_hNoArray : h;
}

void AI_fn_vNavSetShapeFlags(NAV_st_NavShape* pShape, s32 lFlags)
{
    if (!pShape)
        return;
    pShape->m_uwKind = u16(lFlags);
    // The clearance follows from the kind, so the two must change together. It is taken from the
    // stored 16 bits and not from the wider argument.
    pShape->m_fClearance = NAV_fn_fKindClearance(pShape->m_uwKind);
}

void AI_fn_vNavSetNodeFlag(NAV_st_NavShape* pShape, u32 ulNodeOrObject, u32 ulBit, bool bOn)
{
    // Both flag bytes have 8 usable bits: bit number 3 gives 0x08, and 8 or more gives 0, which
    // changes no flag.
    const u8 ucBit = ulBit < 8 ? u8(1u << ulBit) : u8(0);
    NAV_st_NavGraph* g = pShape ? NAV_fn_pGetShapeGraph(pShape) : nullptr;
    // A number below the node count is taken as a node, even if it could also name an object. Node
    // flags go to the graph, while an object's flags go to the first class byte of its own block.
    if (g && ulNodeOrObject < NodeCount(g)) {
        ChangeBit(FlagWord(&g->m_stNodeFlags, ulNodeOrObject), ucBit, bOn);
        return;
    }
    // Any other number is an object only when it names one of the store's.
    if (NAV_st_NavBlock* b = NAV_fn_pGetNavBlock(AI_fn_pstCellObject(ulNodeOrObject)))
        b->m_aucClass[0] = bOn ? u8(b->m_aucClass[0] | ucBit) : u8(b->m_aucClass[0] & ~ucBit);
}

void AI_fn_vNavSetEdgeFlag(NAV_st_NavShape* pShape, u32 ulNode, s32 lEdge, u32 ulBit, bool bOn)
{
    NAV_st_NavGraph* g = pShape ? NAV_fn_pGetShapeGraph(pShape) : nullptr;
    if (!g || ulNode >= NodeCount(g) || lEdge < 0)
        return;
    GEO_st_PolygonSet set;
    // The number of an edge is checked against the graph's own outline and not the current one
    // that the queries read, so only node rings can be flagged here.
    if (!AI_fn_bChargeItems(OutlineItems(&g->m_stOwnOutline)) || !NAV_fn_bPolygonSet(&g->m_stOwnOutline, &set) ||
        ulNode >= set.m_uwRingCount ||
        u32(lEdge) >= set.m_puwVertexCounts[ulNode])
        return;
    u32 first = 0;
    for (u32 k = 0; k < ulNode; ++k)
        first += set.m_puwVertexCounts[k];
    // An edge's word is numbered by its first vertex across all rings. With ring lengths 4 and 6,
    // edge 2 of node 1 uses word 4 + 2 = 6.
    ChangeBit(FlagWord(&g->m_stEdgeFlags, first + u32(lEdge)), ulBit < 16 ? u16(1u << ulBit) : u16(0), bOn);
}

bool AI_fn_bNavIsNodeId(NAV_st_NavShape* pShape, s32 lId)
{
    return AI_fn_bNavNodeIdValid(pShape ? NAV_fn_pGetShapeGraph(pShape) : nullptr, lId);
}

// ---------------------------------------------------------------------------
// Finding shapes and points.

NAV_st_NavShape* AI_fn_pNavShapeAtPoint(const MTH_st_Vector3* pPoint, s32 lMask, s32 lMode)
{
    // The first shape that holds the point wins and ends the search, so where shapes overlap the
    // answer depends on the order in which the world walks them.
    NAV_st_NavShape* found = nullptr;
    ForEachSearchedShape(lMask, [&](NAV_st_NavShape* s) {
        if (NAV_fn_bPointOnShape(s, pPoint, lMode != 0))
            found = s;
        return !found;
    });
    return found;
}

bool AI_fn_bNavPointInAnyShape(const MTH_st_Vector3* pPoint, s32 lMask)
{
    bool in = false;
    ForEachSearchedShape(lMask, [&](NAV_st_NavShape* s) {
        in = NAV_fn_lQueryShapeGraph(s, pPoint) != 0;
        return !in;
    });
    return in;
}

NAV_st_NavShape* AI_fn_pNavNearestShape(const MTH_st_Vector3* pPoint, s32 lMask)
{
    EdgeOf e;
    return NearestShapeEdge(*pPoint, lMask, &e) ? e.shape : nullptr;
}

NAV_st_NavShape* AI_fn_pNavNearestShapePoint(MTH_st_Vector3* pOut, const MTH_st_Vector3* pPoint, s32 lMask)
{
    EdgeOf e;
    if (!NearestShapeEdge(*pPoint, lMask, &e))
        return nullptr;
    const V& a = *Vertex(e, e.hit.m_ulFirstVertex);
    const V& b = *Vertex(e, e.hit.m_ulSecondVertex);
    f32 t = 0.0f;
    ProjectOnLine(*pPoint, a, b, &t);
    // Limited to the edge, so a point beyond an end gets the vertex there: t = 1.4 becomes 1 and
    // gives b. The height comes from the edge and not from the point. pOut is left alone when no
    // shape is found.
    t = std::min(std::max(t, 0.0f), 1.0f);
    *pOut = V{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    return e.shape;
}

void AI_fn_vNavClosestPointOnArea(MTH_st_Vector3* pOut, const MTH_st_Vector3* pPoint, NAV_st_NavShape* pShape)
{
    const NAV_st_NavGraph* g = pShape ? NAV_fn_pGetShapeGraph(pShape) : nullptr;
    *pOut = *pPoint;
    if (!g)
        return;
    // The search reads every region's rings and vertices.
    u64 ullItems = 0;
    // Each region costs one item plus its rings and vertices. Two regions, of 1 ring with 8
    // vertices and 2 rings with 12, cost 2 + 9 + 14 = 25. If the run cannot pay, the answer is the
    // point itself, copied above.
    if (g->m_pstRegions) {
        const auto* r = ENG_fn_pArrayData<NAV_st_NavPolygon>(g->m_pstRegions);
        ullItems = g->m_pstRegions->m_ulCount;
        for (u32 i = 0; r && i < g->m_pstRegions->m_ulCount; ++i)
            ullItems += OutlineItems(&r[i]);
    }
    if (AI_fn_bChargeItems(ullItems))
        NAV_fn_pstClosestPointOnArea(pPoint, g, pOut);
}

void AI_fn_vNavPointInsideEdge(MTH_st_Vector3* pOut, const MTH_st_Vector3* pPoint, NAV_st_NavShape* pShape)
{
    EdgeOf e;
    // No test is made whether the point already lies inside, so such a point is brought to its
    // nearest edge too. This path does not go through the shape search, so it pays the outline
    // itself.
    if (!PayOutline(pShape) || !NearestEdgeOf(pShape, *pPoint, &e)) {
        *pOut = *pPoint;
        return;
    }
    V n;
    const V proj = ProjectWithNormal(e, *pPoint, &n);
    *pOut = V{proj.x + n.x * kInsideStep, proj.y + n.y * kInsideStep, ClampHeight(e.outline, pPoint->z)};
}

void AI_fn_vNavPushFromEdge(MTH_st_Vector3* pOut, const MTH_st_Vector3* pPoint, f32 fDistance, s32 lMask)
{
    *pOut = *pPoint;
    EdgeOf e;
    if (!NearestShapeEdge(*pPoint, lMask, &e))
        return;
    // The distance itself is compared, squared, with the squared distance to
    // the edge: a point already that far from it stays.
    if (fDistance * fDistance <= e.hit.m_fDistanceSq)
        return;
    V n;
    const V proj = ProjectWithNormal(e, *pPoint, &n);
    // The segment starts a little off the edge, since a start on the edge itself could count as
    // the crossing and hide what lies ahead.
    const V start{proj.x + n.x * kPushStart, proj.y + n.y * kPushStart, proj.z};
    const V end{proj.x + n.x * fDistance, proj.y + n.y * fDistance, proj.z};
    V cross;
    // When another edge lies in the way, the point goes halfway to it and so keeps off both. With
    // a distance of 10 and an edge 4 units ahead it moves about 2. The height of either result is
    // replaced below.
    if (GEO_fn_lSegmentPolygonsHit(&e.set, &start, &end, &cross, nullptr, nullptr))
        *pOut = V{(start.x + cross.x) * 0.5f, (start.y + cross.y) * 0.5f, 0.0f};
    else
        *pOut = end;
    pOut->z = ClampHeight(e.outline, pPoint->z);
}

f32 AI_fn_fNavDistanceToShape(NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint, s32 lEdgeFlags)
{
    const NAV_st_NavPolygon* o = nullptr;
    GEO_st_PolygonSet set;
    if (!PayOutline(pShape) || !OutlineOf(pShape, &o, &set))
        return kFar;
    // Without flags in the low 16 bits any edge counts, and the whole set is measured in one call.
    // Otherwise only edges with at least one of the flags count, and kFar is answered when there
    // is none.
    if (u16(lEdgeFlags) == 0)
        return GEO_fn_fPolygonSetEdgeDistance(&set, pPoint);
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(pShape);
    const V* pts = set.m_pVertices;
    f32 best = kFar;
    u32 first = 0;
    // The first vertex must advance before k does, because it adds the length of the ring just
    // finished.
    for (u32 k = 0; k < set.m_uwRingCount; first += set.m_puwVertexCounts[k], ++k) {
        const u32 n = set.m_puwVertexCounts[k];
        for (u32 i = 0; i < n; ++i) {
            if (!(ReadFlagWord(g->m_stEdgeFlags, first + i) & u16(lEdgeFlags)))
                continue;
            const V& a = pts[first + i];
            const V& b = pts[first + (i + 1) % n];
            f32 t = 0.0f;
            const V proj = ProjectOnLine(*pPoint, a, b, &t);
            // Beyond an end the distance runs to the vertex there. For the edge (0, 0) to (4, 0)
            // and the point (7, 4), t = 28 / 16 = 1.75 picks b, and the distance is the root of 9
            // + 16, which is 5.
            const V q = t <= 0.0f ? a : t >= 1.0f ? b : proj;
            best = std::min(best, std::sqrt(DistSqXY(*pPoint, q)));
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Vertices and edges.

s32 AI_fn_lNavPrevVertex(NAV_st_NavShape* pShape, s32 lNodeId, s32 lVertex)
{
    Ring r;
    // A vertex the ring does not have has no neighbour.
    if (!RingOf(pShape, lNodeId, &r) || lVertex < 0 || u32(lVertex) >= r.length)
        return -1;
    // Vertex numbers are local to the ring and wrap around: in a ring of 5, the one before 0 is 4,
    // and AI_fn_lNavNextVertex leads from 4 back to 0.
    return lVertex == 0 ? s32(r.length - 1) : lVertex - 1;
}

s32 AI_fn_lNavNextVertex(NAV_st_NavShape* pShape, s32 lNodeId, s32 lVertex)
{
    Ring r;
    if (!RingOf(pShape, lNodeId, &r) || lVertex < 0 || u32(lVertex) >= r.length)
        return -1;
    return u32(lVertex) + 1 >= r.length ? 0 : lVertex + 1;
}

// An unknown node or vertex answers the zero point, which looks the same as a vertex at the
// origin, so the numbers must be checked beforehand where that matters.
void AI_fn_vNavGetVertex(MTH_st_Vector3* pOut, NAV_st_NavShape* pShape, s32 lNodeId, s32 lVertex)
{
    Ring r;
    *pOut = V{0.0f, 0.0f, 0.0f};
    if (RingOf(pShape, lNodeId, &r) && lVertex >= 0 && u32(lVertex) < r.length)
        *pOut = r.set.m_pVertices[r.first + u32(lVertex)];
}

namespace {
// Pushed word for word as 10 cells, so the order and size of the fields are the format the
// receiver gets. When m_ulFound is 0, the other fields still hold the values of an earlier call
// and mean nothing.
struct NearestEdgeRecord {
    u32 m_ulFound;
    s32 m_lNodeId;
    u32 m_ulStart;
    V m_stStart;
    u32 m_ulEnd;
    V m_stEnd;
};
static_assert(sizeof(NearestEdgeRecord) == 40);
alignas(4) NearestEdgeRecord g_stNearestEdge{};
}  // namespace

s32 AI_fn_lNavNearestEdge(NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint, f32 fDistance)
{
    NearestEdgeRecord& R = g_stNearestEdge;
    R.m_ulFound = 0;
    const NAV_st_NavPolygon* o = nullptr;
    GEO_st_PolygonSet set;
    s32 res[4];
    if (PayOutline(pShape) && OutlineOf(pShape, &o, &set) && GEO_fn_bNearestEdgeWithin(&set, pPoint, res, fDistance)) {
        R.m_ulFound = 1;
        R.m_lNodeId = NodeIdOf(NAV_fn_pGetShapeGraph(pShape), u32(res[2]));
        // The search gives two global vertices, their ring and that ring's first vertex. For
        // results 12, 13, 1 and 10 the record holds the local vertices 2 and 3, while the
        // positions are read by the global numbers.
        R.m_ulStart = u32(res[0] - res[3]);
        R.m_stStart = set.m_pVertices[res[0]];
        R.m_ulEnd = u32(res[1] - res[3]);
        R.m_stEnd = set.m_pVertices[res[1]];
    }
    AI_fn_vPushArguments(reinterpret_cast<const u32*>(&R), sizeof R);
    return s32(sizeof R);
}

// ---------------------------------------------------------------------------
// Routes.

f32 AI_fn_fNavRouteLength(NAV_st_NavShape* pShapeA, const MTH_st_Vector3* pPoint, NAV_st_NavShape* pShapeB, s32 lNodeId,
                          u32 ulVertex)
{
    Ring r;
    // The route is the straight line to the vertex plus, where it crosses the vertex's own ring,
    // the shorter way round that ring. Every failure answers -1: no such vertex, no link into B,
    // or a charge refused along the way.
    if (!RingOf(pShapeB, lNodeId, &r) || ulVertex >= r.length)
        return -1.0f;
    V start = *pPoint;
    f32 entry = 0.0f;
    // On another shape the line starts at the far end of the best link, and the length up to there
    // is already in entry.
    if (pShapeA != pShapeB && !EnterThroughLinks(pShapeA, *pPoint, pShapeB, &start, &entry))
        return -1.0f;
    const u32 target = r.first + ulVertex;
    const V* pts = r.set.m_pVertices;
    const V& v = pts[target];
    f32 length = entry + Dist3(start, v);
    // RingOf paid for the ring lengths alone. The crossing test and the way round read the
    // vertices, so the whole outline is paid before them.
    if (!PayOutline(pShapeB))
        return -1.0f;
    V cross;
    u32 a = 0, b = 0;
    if (!GEO_fn_lSegmentPolygonsHit(&r.set, &start, &v, &cross, &a, &b))
        return length;
    const f32 dx = cross.x - v.x, dy = cross.y - v.y, dz = cross.z - v.z;
    // The line ends on the outline, so it can meet it at the target itself. A crossing within 0.01
    // units of the vertex counts as arriving and adds no detour.
    if (dx * dx + dy * dy + dz * dz <= kVertexNearSq)
        return length;
    u32 ring = 0, first = 0;
    // A detour is worked out only if the crossed ring is the target's own. This also makes the
    // loops below end, since they step round this ring until they meet the target.
    if (!RingOfVertex(r.set, a, &ring, &first) || target < first || target >= first + r.set.m_puwVertexCounts[ring])
        return length;
    // Around the crossed ring both ways, from the crossing to the vertex.
    const u32 n = r.set.m_puwVertexCounts[ring];
    // Both steps stay within the ring. With first 10 and n 5, next(14) = 10 + 5 % 5 = 10 and
    // prev(10) = 10 + 4 % 5 = 14. Adding n before taking off 1 keeps the unsigned value from
    // wrapping below zero.
    auto next = [&](u32 i) { return first + (i - first + 1) % n; };
    auto prev = [&](u32 i) { return first + (i - first + n - 1) % n; };
    f32 forward = Dist3(cross, pts[b]);
    for (u32 i = b; i != target; i = next(i))
        forward += Dist3(pts[i], pts[next(i)]);
    f32 backward = Dist3(cross, pts[a]);
    for (u32 i = a; i != target; i = prev(i))
        backward += Dist3(pts[i], pts[prev(i)]);
    // The whole straight length stays in the sum: a line of 10 with 6 round one way and 9 round
    // the other gives 16.
    return length + std::min(forward, backward);
}

// ---------------------------------------------------------------------------
// Obstacle circles.

ENG_st_ObstacleCircle* AI_fn_pNavAddCircle(const MTH_st_Vector3* pCircle)
{
    ENG_st_ObstacleSet* set = ENG_g_pstObstacleSet;
    if (!set)
        return nullptr;
    // Adding reports nothing back, so the new circle is found by comparing the count: if it grew,
    // the circle sits at the old count, otherwise none was added and the answer is null.
    const u32 before = set->m_stCircles.m_ulCount;
    const ENG_st_ObstacleCircle c{pCircle->x, pCircle->y, pCircle->z};
    ENG_fn_vAddObstacle(&c);
    return set->m_stCircles.m_ulCount > before ? &ENG_fn_pArrayData<ENG_st_ObstacleCircle>(&set->m_stCircles)[before]
                                               : nullptr;
}

void AI_fn_vNavPushOutOfCircles(MTH_st_Vector3* pCircle)
{
    if (!ENG_g_pstObstacleSet)
        return;
    f32 c[3] = {pCircle->x, pCircle->y, pCircle->z};
    ENG_fn_lPushOutOfObstacles(c);
    // Only x and y are written back. The third value goes into the push but keeps its old value
    // for the caller.
    pCircle->x = c[0];
    pCircle->y = c[1];
}

AI_st_ArrayHandle AI_fn_hNavCirclesOnSegment(const MTH_st_Vector3* pFrom, const f32 (*pTo)[3], s32 lMode)
{
    if (!ENG_g_pstObstacleSet || !pTo)
        return AI_C_hNoArray;
    const f32 from[3] = {pFrom->x, pFrom->y, pFrom->z};
    ENG_st_Array points{};
    ENG_fn_vObstaclePath(from, *pTo, &points, u8(lMode));
    AI_st_ArrayHandle h = AI_C_hNoArray;
    if (points.m_ulCount != 0) {
        // The array is created with room for all points, so they are written straight into its
        // data. Its count must then be set by hand, or the array would still read as empty. The
        // 2-D points get z = 0. No points means no array.
        h = AI_fn_hCreateArray(sizeof(V), s32(points.m_ulCount), kVectorKind, nullptr, 0);
        if (AI_st_Array* a = AI_fn_pGetArray(h)) {
            const auto* p = ENG_fn_pArrayData<const GEO_st_Point2D>(&points);
            for (u32 i = 0; i < points.m_ulCount; ++i) {
                const V v{p[i].x, p[i].y, 0.0f};
                std::memcpy(a->m_pData + i * sizeof v, &v, sizeof v);
            }
            a->m_lCount = s32(points.m_ulCount);
        }
    }
    // The point list is local, so it must be released on every way past its filling, also when no
    // array could be made.
    ENG_fn_vArrayFree(&points);
    return h;
}

// ---------------------------------------------------------------------------
// Vertices at a point, seams, the arc outline.

AI_st_ArrayHandle AI_fn_hNavShapesAtVertex(const MTH_st_Vector3* pPoint, s32, s32 lMask)
{
    struct Entry {
        u32 m_ulShape;
        s32 m_lNodeId;
        u32 m_ulVertex;
        V m_stPosition;
    };
    static_assert(sizeof(Entry) == 24);
    const AI_st_ArrayHandle h = AI_fn_hCreateArray(sizeof(Entry), 0, AI_C_ucArrayRecordsA, nullptr, 0);
    AI_st_Array* a = AI_fn_pGetArray(h);
    if (!a)
        return h;
    ForEachSearchedShape(lMask, [&](NAV_st_NavShape* s) {
        const NAV_st_NavPolygon* o = nullptr;
        GEO_st_PolygonSet set;
        if (!OutlineOf(s, &o, &set))
            return true;
        const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(s);
        u32 first = 0;
        for (u32 k = 0; k < set.m_uwRingCount; first += set.m_puwVertexCounts[k], ++k)
            for (u32 i = 0; i < set.m_puwVertexCounts[k]; ++i) {
                const V& v = set.m_pVertices[first + i];
                // Heights are not compared, so vertices one above another all match. A corner
                // shared by several rings or shapes gives one entry for each.
                if (DistSqXY(v, *pPoint) > kSameVertexSq)
                    continue;
                AI_fn_vGiveToScripts(s, AI_C_ucGivenShape);
                const Entry e{Trov::PointerToCell(s), NodeIdOf(g, k), i, v};
                // Room is made for one entry at a time, before it is written. If that fails, the
                // whole search ends and the array keeps the entries it has.
                if (!AI_fn_bSetArrayCapacity(a, a->m_lCount + 1))
                    return false;
                std::memcpy(a->m_pData + u32(a->m_lCount++) * sizeof e, &e, sizeof e);
            }
        return true;
    });
    return h;
}

bool AI_fn_bNavEdgeHasLink(NAV_st_NavShape* pShape, s32 lNodeId, s32 lEdge)
{
    Ring r;
    return EdgeLink(pShape, lNodeId, lEdge, &r) != nullptr;
}

namespace {
struct EdgeLinkRecord {
    u32 m_ulShape;
    s32 m_lNodeId;
    s32 m_lVertex;
    V m_stPosition;
};
static_assert(sizeof(EdgeLinkRecord) == 24);
alignas(4) EdgeLinkRecord g_stEdgeLink{};
}  // namespace

s32 AI_fn_lNavGetEdgeLink(s32, NAV_st_NavShape* pShape, s32 lNodeId, s32 lEdge)
{
    Ring r;
    const NAV_st_GraphLink* l = EdgeLink(pShape, lNodeId, lEdge, &r);
    // Without a link nothing is pushed and 0 is answered, so the caller must use the answered size
    // and not count on a full record.
    if (!l) {
        AI_fn_vPushArguments(nullptr, 0);
        return 0;
    }
    EdgeLinkRecord& R = g_stEdgeLink;
    AI_fn_vGiveToScripts(l->m_pstOtherShape, AI_C_ucGivenShape);
    // The shape is known from the link alone. Node and vertex start at -1 and keep it when the
    // other outline is missing, cannot be paid, or has no linked vertex at this place.
    R = EdgeLinkRecord{Trov::PointerToCell(l->m_pstOtherShape), -1, -1, V{0.0f, 0.0f, 0.0f}};
    // The other side runs the seam the other way: its edge starts where
    // this one ends.
    const V& end = r.set.m_pVertices[r.first + (u32(lEdge) + 1) % r.length];
    const NAV_st_NavGraph* og = NAV_fn_pGetLinkedGraph(l);
    GEO_st_PolygonSet set;
    if (og && og->m_pstOutline && AI_fn_bChargeItems(OutlineItems(og->m_pstOutline)) &&
        NAV_fn_bPolygonSet(og->m_pstOutline, &set)) {
        u32 first = 0;
        // Only a vertex at the seam's end looks its seams up (each look-up
        // walks them all, paid).
        for (u32 k = 0; k < set.m_uwRingCount && R.m_lVertex < 0; first += set.m_puwVertexCounts[k], ++k)
            for (u32 i = 0; i < set.m_puwVertexCounts[k]; ++i)
                if (DistSqXY(set.m_pVertices[first + i], end) <= kSameVertexSq && PayLinks(og) &&
                    NAV_fn_pFindGraphLink(og, first + i)) {
                    R.m_lNodeId = NodeIdOf(og, k);
                    R.m_lVertex = s32(i);
                    R.m_stPosition = set.m_pVertices[first + i];
                    // This leaves only the inner loop. The outer one ends because m_lVertex is no
                    // longer negative, so the first match stays.
                    break;
                }
    }
    AI_fn_vPushArguments(reinterpret_cast<const u32*>(&R), sizeof R);
    return s32(sizeof R);
}

AI_st_ArrayHandle AI_fn_hNavGetOutlineEdges(const MTH_st_Vector3* pPoint, u32 ulMode)
{
    struct Entry {
        s32 m_lNodeId;
        u32 m_ulStart;
        V m_stStart;
        u32 m_ulEnd;
        V m_stEnd;
    };
    static_assert(sizeof(Entry) == 36);
    const AI_st_ArrayHandle h = AI_fn_hCreateArray(sizeof(Entry), 0, AI_C_ucArrayRecordsA, nullptr, 0);
    AI_st_Array* a = AI_fn_pGetArray(h);
    const NAV_st_NavBlock* b = NAV_fn_pGetNavBlock(Current());
    const NAV_st_NavPolygon* outline = nullptr;
    GEO_st_PolygonSet set;
    if (!a || !pPoint || !b || !PayOutline(b->m_pstCurrentShape) || !OutlineOf(b->m_pstCurrentShape, &outline, &set))
        return h;
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(b->m_pstCurrentShape);
    std::vector<GEO_st_SilhouetteEdge> edges(NAV_fn_uwSumRuns(outline));
    // The number of edges is limited to the buffer, so the loop below cannot read past it even if
    // the builder answers a larger number.
    const u32 n = std::min<u32>(GEO_fn_ulBuildEdgeList(u8(ulMode), &set, pPoint, edges.data(), u32(edges.size())),
                                u32(edges.size()));
    // Each edge finds its ring by walking the rings before it.
    if (!AI_fn_bSetArrayCapacity(a, s32(n)) || !AI_fn_bChargeItems(u64(n) * set.m_uwRingCount))
        return h;
    for (u32 i = 0; i < n; ++i) {
        u32 ring = 0, first = 0;
        const u32 v = edges[i].m_ulVertex, w = edges[i].m_ulNeighbour;
        // Both ends must lie in one ring, since the entry names one node for both. Edges left out
        // make the array shorter than the room reserved, so the count is raised only with each
        // entry written.
        if (!RingOfVertex(set, v, &ring, &first) || w < first || w >= first + set.m_puwVertexCounts[ring])
            continue;
        const Entry e{NodeIdOf(g, ring), v - first, set.m_pVertices[v], w - first, set.m_pVertices[w]};
        std::memcpy(a->m_pData + u32(a->m_lCount++) * sizeof e, &e, sizeof e);
    }
    return h;
}

void AI_fn_vNavGetArcOutline(GEO_st_VisibleRegion* pBounds, f32 fRadius, MTH_st_Vector3* pPoints,
                             u16 (*puwOutCounts)[2])
{
    u16* puwCounts = puwOutCounts ? *puwOutCounts : nullptr;
    GAO_st_GameObject* o = Current();
    const NAV_st_NavBlock* b = NAV_fn_pGetNavBlock(o);
    const NAV_st_NavPolygon* outline = nullptr;
    GEO_st_PolygonSet set;
    if (!b || !pBounds || !pPoints || !puwCounts || !PayOutline(b->m_pstCurrentShape) ||
        !OutlineOf(b->m_pstCurrentShape, &outline, &set))
        return;
    const V centre = NAV_fn_stObjectPosition(o);
    GEO_fn_vBuildVisibleRegion(&centre, fRadius, pBounds, &set);
    // The test needs the built region, so it comes after the build and before any point is
    // written. When it fails, pBounds is already filled but the points and counts are untouched.
    if (!AI_fn_bArcOutputHolds(2441, pBounds, pPoints, puwCounts))
        return;
    GEO_st_PolygonSet out{0, pPoints, puwCounts, nullptr, nullptr, nullptr, 0};
    GEO_fn_vArcPolygonToPoints(pBounds, &out, AI_fn_ulArcPointBound(pBounds));
    // There is room for two counts but only one ring is handed out, so the second is set to 0
    // after the conversion has used the array.
    puwCounts[1] = 0;
}

// ---------------------------------------------------------------------------
// Ring edges and crossings.

namespace {
static_assert(sizeof(NAV_st_ShapeEdgeInfo) == 52);
alignas(4) NAV_st_ShapeEdgeInfo g_stRoute{};

struct CrossingRecord {
    u32 m_ulFound;
    V m_stCrossing;
    s32 m_lNodeId;
    u32 m_ulFirst;
    V m_stFirst;
    u32 m_ulSecond;
    V m_stSecond;
    u16 m_auwEdge[2];
    V m_stNormal;
};
static_assert(sizeof(CrossingRecord) == 68);
alignas(4) CrossingRecord g_stCrossing{};
}  // namespace

s32 AI_fn_lNavFindPathOnNode(NAV_st_NavShape* pShape, s32 lNodeId, u32 ulVertexA, u32 ulVertexB)
{
    NAV_st_ShapeEdgeInfo& R = g_stRoute;
    // Cleared first, because the static record may hold the edge of an earlier call. The result of
    // the ring look-up is not tested here, so the receiver has to go by this byte.
    R.m_ucValid = 0;
    Ring r;
    if (RingOf(pShape, lNodeId, &r) && ulVertexA < r.length && ulVertexB < r.length)
        NAV_fn_bGetRingEdge(&R, pShape, AI_fn_lNavNodeIndexOfId(NAV_fn_pGetShapeGraph(pShape), lNodeId), u16(ulVertexA),
                            u16(ulVertexB));
    AI_fn_vPushArguments(reinterpret_cast<const u32*>(&R), sizeof R);
    return s32(sizeof R);
}

s32 AI_fn_lNavSegmentCrossing(NAV_st_NavShape* pShape, const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo)
{
    CrossingRecord& R = g_stCrossing;
    R.m_ulFound = 0;
    const NAV_st_NavPolygon* o = nullptr;
    GEO_st_PolygonSet set;
    V cross;
    u32 a = 0, b = 0, ring = 0, first = 0;
    // The tests run left to right, and each needs the one before: the crossing gives the vertices
    // a and b, and a gives the ring. An edge whose second vertex falls outside that ring counts as
    // not found.
    if (PayOutline(pShape) && OutlineOf(pShape, &o, &set) && GEO_fn_lSegmentPolygonsHit(&set, pFrom, pTo, &cross, &a, &b) &&
        RingOfVertex(set, a, &ring, &first) && b >= first && b < first + set.m_puwVertexCounts[ring]) {
        // Zeroed, so that the edge words and the normal are defined even if the ring look-up fills
        // in nothing. The crossing itself is still reported then.
        NAV_st_ShapeEdgeInfo edge{};
        NAV_fn_bGetRingEdge(&edge, pShape, ring, u16(a - first), u16(b - first));
        R = CrossingRecord{1,          cross,           NodeIdOf(NAV_fn_pGetShapeGraph(pShape), ring),
                           a - first,  set.m_pVertices[a], b - first,
                           set.m_pVertices[b], {edge.m_uwVertexA, edge.m_uwRingId}, edge.m_stNormal};
    }
    // The record is pushed in either case, at its full 68 bytes. When nothing was found, only
    // m_ulFound is up to date.
    AI_fn_vPushArguments(reinterpret_cast<const u32*>(&R), sizeof R);
    return s32(sizeof R);
}
