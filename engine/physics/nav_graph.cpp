/*
 * Keeps a navigation graph's outline, region set, links and object lists, and answers point,
 * segment and connection questions about them. A graph is initialised, then filled from a load
 * buffer in two passes, one that checks and one that stores. m_pstOutline and m_pstRegions point
 * either at the graph's own polygons or at modified ones on the heap, and the tests read through
 * them, so a reset frees the modified ones and points back. Sub-shapes are numbered through the
 * graph's shapes in order, and that numbering ties outline edges to graph links.
 */
#include "engine/physics/nav_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/geo_distance.h"
#include "engine/foundation/geo_polygon.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_geometry.h"
#include "engine/physics/nav_object.h"
#include "engine/physics/nav_obstacle.h"
#include "engine/physics/nav_region_index.h"
#include "engine/physics/nav_shape.h"
#include "engine/physics/nav_world.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

namespace {

using V = MTH_st_Vector3;

// A graph whose m_ulVisitStamp equals this value counts as visited in NAV_fn_bGraphsConnected.
// Before a new search it must be set to a value no graph holds; 0 will not do, because
// NAV_fn_vResetGraphVisits leaves graphs at 0.
u32 g_ulVisitStamp = 0;

template <class T>
T* Data(const ENG_st_Array& a)
{
    return static_cast<T*>(a.m_pData);
}

const V* Points(const NAV_st_NavPolygon* p)
{
    return Data<V>(p->m_stPoints);
}

u32 RingCount(const NAV_st_NavPolygon* p)
{
    return p->m_stRingLengths.m_ulCount;
}

const u16* RingLengths(const NAV_st_NavPolygon* p)
{
    return Data<u16>(p->m_stRingLengths);
}

// The limits come from the graph's own outline even while a modified outline is in use. Both ends
// belong to the range.
bool InHeight(const NAV_st_NavGraph* g, const V& p)
{
    return p.z >= g->m_stOwnOutline.m_fMinHeight && p.z <= g->m_stOwnOutline.m_fMaxHeight;
}

// The entry of obstacle ring r, null when it has none.
const NAV_st_ObstacleEntry* ObstacleEntryOfRing(const NAV_st_NavPolygon* p, u32 r)
{
    const NAV_st_ObstacleRef& o = p->m_stObstacles;
    if (!o.m_pstEntries || r < o.m_ulFirstRing)
        return nullptr;
    // Entries and obstacle rings run in step: with a first obstacle ring of 3, ring 5 takes entry
    // 2.
    const u32 i = r - o.m_ulFirstRing;
    if (i >= o.m_pstEntries->m_ulCount)
        return nullptr;
    return &Data<NAV_st_ObstacleEntry>(*o.m_pstEntries)[i];
}

bool RingSkipped(const NAV_st_NavPolygon* p, u32 r)
{
    const NAV_st_ObstacleEntry* e = ObstacleEntryOfRing(p, r);
    return e && e->m_ulState == NAV_C_ulObstacleLeaving;
}

// The polygon as the geometry module's set. Obstacle rings whose entries are
// leaving are flagged ignored; the flags live in the caller's buffer, one per
// ring from the first obstacle ring, so that a ring without an entry is never
// read past.
struct PolygonView {
    // The set borrows the polygon's arrays and the flags vector, so the view must not outlive the
    // polygon or a change to its arrays. A copied view would still point at the flags of the first
    // one.
    GEO_st_PolygonSet set{};
    std::vector<GEO_st_RingFlag> flags;
    PolygonView(const NAV_st_NavPolygon* p, bool bHonour)
    {
        set.m_uwRingCount = static_cast<u16>(RingCount(p));
        set.m_pVertices = const_cast<V*>(Points(p));
        set.m_puwVertexCounts = const_cast<u16*>(RingLengths(p));
        const NAV_st_ObstacleRef& o = p->m_stObstacles;
        if (bHonour && o.m_pstEntries && o.m_ulFirstRing < RingCount(p)) {
            flags.resize(RingCount(p) - o.m_ulFirstRing, GEO_st_RingFlag{0, 0});
            for (u32 r = o.m_ulFirstRing; r < RingCount(p); ++r)
                if (RingSkipped(p, r))
                    flags[r - o.m_ulFirstRing].m_ulKind = GEO_C_ulRingIgnored;
            set.m_pRingFlags = flags.data();
            set.m_ulFirstFlaggedRing = o.m_ulFirstRing;
        }
    }
};

// The polygon's rings hold a whole number of its vertices.
bool RingsConsistent(const NAV_st_NavPolygon* p)
{
    // Walks by ring length ask this first, because a sum above the vertex count would lead them
    // past the array.
    u32 sum = 0;
    for (u32 r = 0; r < RingCount(p); ++r)
        sum += RingLengths(p)[r];
    return sum == p->m_stPoints.m_ulCount;
}

void FreeArray(ENG_st_Array* a)
{
    ENG_fn_vArrayFree(a);
}

GAO_st_ExtendedBlock* Ext(GAO_st_GameObject* o)
{
    return (o && (o->m_ulIdentityFlags & GAO_C_ulExtended)) ? o->m_pstExtended : nullptr;
}

NAV_st_NavBlock* BlockOf(GAO_st_GameObject* o)
{
    GAO_st_ExtendedBlock* e = Ext(o);
    return (e && (o->m_ulIdentityFlags & GAO_C_ulNavigation)) ? e->m_pstNavBlock : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Small arrays and vectors.

void NAV_fn_vReserveU16(ENG_st_Array* pArray, u32 n)
{
    // Rounds up to a multiple of 8: 9 asks for 16, 8 stays 8. A count of 0 asks for no storage.
    ENG_fn_bArrayResize(pArray, sizeof(u16), n == 0 ? 0 : (n + 7) & ~7u);
}

bool ENG_fn_ulAppendU16(ENG_st_Array* pArray, u16 uwValue)
{
    if (pArray->m_ulCount == pArray->m_ulCapacity) {
        // Doubling keeps repeated appends cheap, and the rounding makes the first block hold 8
        // values; from there it goes 16, 32 and so on.
        const u32 want = pArray->m_ulCapacity ? pArray->m_ulCapacity * 2 : 1;
        if (!ENG_fn_bArrayResize(pArray, sizeof(u16), (want + 7) & ~7u))
            return false;
    }
    Data<u16>(*pArray)[pArray->m_ulCount++] = uwValue;
    return true;
}

// Scales z by the same factor as x and y, but z does not count towards the length: (3, 4, 10)
// becomes (0.6, 0.8, 2). The source is read before the destination is written, so both may be the
// same vector.
void NAV_fn_vNormalizeXY(const MTH_st_Vector3* pSource, MTH_st_Vector3* pDestination)
{
    const f32 x = pSource->x, y = pSource->y;
    if (std::fabs(x) < 1e-9f && std::fabs(y) < 1e-9f) {
        *pDestination = V{0.0f, 0.0f, 0.0f};
        return;
    }
    const f32 inv = 1.0f / std::sqrt(x * x + y * y);
    *pDestination = V{x * inv, y * inv, pSource->z * inv};
}

// ---------------------------------------------------------------------------
// Shapes.

const MTH_st_Vector3* NAV_fn_pstGetSubShapePosition(const NAV_st_SubShape* pSubShape)
{
    // A sub-shape tied to an object follows that object; its stored position serves only when
    // there is no target or the target gives none.
    if (pSubShape->m_pstTarget)
        if (const V* p = GAO_fn_pstGetPosition(pSubShape->m_pstTarget))
            return p;
    return &pSubShape->m_stPosition;
}

NAV_st_SubShape* NAV_fn_pGetSubShapeOfObject(const NAV_st_NavShape* pShape, const GAO_st_GameObject* pObject)
{
    if (!pShape)
        return nullptr;
    auto** pp = Data<NAV_st_SubShape*>(pShape->m_stSubShapes);
    for (u32 i = 0; i < pShape->m_stSubShapes.m_ulCount; ++i)
        if (pp[i] && pp[i]->m_pstTarget == pObject)
            return pp[i];
    return nullptr;
}

NAV_st_NavShape* NAV_fn_pGetFirstShape(const NAV_st_NavGraph* pGraph)
{
    return pGraph->m_stShapes.m_ulCount ? Data<NAV_st_NavShape*>(pGraph->m_stShapes)[0] : nullptr;
}

MTH_st_Vector3 NAV_fn_stObjectPosition(GAO_st_GameObject* pObject)
{
    const V* p = pObject ? GAO_fn_pstGetPosition(pObject) : nullptr;
    return p ? *p : V{0.0f, 0.0f, 0.0f};
}

// Answers only for an object of the shape-owner kind whose own shape is flagged as a link, has bit
// 0 of its mask set and holds sub-shapes.
NAV_st_NavShape* NAV_fn_pGetActiveLinkShape(GAO_st_GameObject* pObject)
{
    if (!pObject || pObject->m_ucKind != GAO_C_ucKindNavShapeOwner)
        return nullptr;
    GAO_st_ExtendedBlock* e = Ext(pObject);
    NAV_st_NavShape* s = e ? e->m_pstOwnNavShape : nullptr;
    if (!s || !(s->m_uwFlags & NAV_C_uwShapeLink) || !(s->m_ulMask & 1) || s->m_stSubShapes.m_ulCount == 0)
        return nullptr;
    return s;
}

// The two ends of a link are the targets of its first and last sub-shapes. An object that is not
// the first end, whether it is the last end or neither, gets the first end back.
GAO_st_GameObject* NAV_fn_poGetFarEnd(const NAV_st_NavShape* pLinkShape, const GAO_st_GameObject* pObject)
{
    auto** pp = Data<NAV_st_SubShape*>(pLinkShape->m_stSubShapes);
    const u32 n = pLinkShape->m_stSubShapes.m_ulCount;
    if (n == 0 || !pp[0] || !pp[n - 1])
        return nullptr;
    return pp[0]->m_pstTarget == pObject ? pp[n - 1]->m_pstTarget : pp[0]->m_pstTarget;
}

NAV_st_NavGraph* NAV_fn_pGetObjectGraph(GAO_st_GameObject* pObject)
{
    NAV_st_NavBlock* b = BlockOf(pObject);
    return b && b->m_pstCurrentShape ? NAV_fn_pGetShapeGraph(b->m_pstCurrentShape) : nullptr;
}

// ---------------------------------------------------------------------------
// Polygons.

void NAV_fn_vInitPolygon(NAV_st_NavPolygon* pPolygon)
{
    // Builds the polygon over whatever the memory held, without freeing it. A polygon that still
    // owns arrays must go through NAV_fn_vFreePolygonArrays first, or their storage is lost.
    new (pPolygon) NAV_st_NavPolygon{};
    pPolygon->m_fMinHeight = NAV_C_fInitialMinHeight;
    pPolygon->m_fMaxHeight = NAV_C_fInitialMaxHeight;
}

void NAV_fn_vInitPolygonReserve(NAV_st_NavPolygon* pPolygon, u32 ulVertices, u32 ulRings)
{
    NAV_fn_vInitPolygon(pPolygon);
    ENG_fn_bArrayResize(&pPolygon->m_stPoints, sizeof(V), ulVertices);
    ENG_fn_bArrayResize(&pPolygon->m_stNormals, sizeof(V), ulVertices);
    NAV_fn_vReserveU16(&pPolygon->m_stVertexLinks, ulVertices);
    NAV_fn_vReserveU16(&pPolygon->m_stMarks, ulVertices);
    NAV_fn_vReserveU16(&pPolygon->m_stRingLengths, ulRings);
    ENG_fn_bArrayResize(&pPolygon->m_stCircles, sizeof(NAV_st_RingCircle), ulRings);
}

// Empties the arrays but keeps their storage for refilling. The height limits and the obstacle
// reference stay as they are.
void NAV_fn_vClearPolygon(NAV_st_NavPolygon* pPolygon)
{
    for (ENG_st_Array* a : {&pPolygon->m_stPoints, &pPolygon->m_stRingLengths, &pPolygon->m_stMarks,
                            &pPolygon->m_stNormals, &pPolygon->m_stVertexLinks, &pPolygon->m_stCircles,
                            &pPolygon->m_stEdgeLinks})
        a->m_ulCount = 0;
}

void NAV_fn_vFreePolygonArrays(NAV_st_NavPolygon* pPolygon)
{
    for (ENG_st_Array* a : {&pPolygon->m_stPoints, &pPolygon->m_stRingLengths, &pPolygon->m_stMarks,
                            &pPolygon->m_stNormals, &pPolygon->m_stVertexLinks, &pPolygon->m_stCircles,
                            &pPolygon->m_stEdgeLinks})
        FreeArray(a);
}

namespace {
void CopyArray(const ENG_st_Array& s, ENG_st_Array* d, u32 ulSize)
{
    // Set first, so that a source without items or a failed resize leaves an empty copy instead of
    // old contents.
    d->m_ulCount = 0;
    if (s.m_ulCount == 0 || !ENG_fn_bArrayResize(d, ulSize, s.m_ulCount))
        return;
    std::memcpy(d->m_pData, s.m_pData, s.m_ulCount * ulSize);
    d->m_ulCount = s.m_ulCount;
}
}  // namespace

void NAV_fn_vCopyPolygon(const NAV_st_NavPolygon* pSource, NAV_st_NavPolygon* pDestination)
{
    CopyArray(pSource->m_stPoints, &pDestination->m_stPoints, sizeof(V));
    CopyArray(pSource->m_stRingLengths, &pDestination->m_stRingLengths, sizeof(u16));
    CopyArray(pSource->m_stNormals, &pDestination->m_stNormals, sizeof(V));
    CopyArray(pSource->m_stVertexLinks, &pDestination->m_stVertexLinks, sizeof(u16));
    CopyArray(pSource->m_stCircles, &pDestination->m_stCircles, sizeof(NAV_st_RingCircle));
    CopyArray(pSource->m_stEdgeLinks, &pDestination->m_stEdgeLinks, sizeof(NAV_st_EdgeLink));
    pDestination->m_fMinHeight = pSource->m_fMinHeight;
    pDestination->m_fMaxHeight = pSource->m_fMaxHeight;
    // Copies the reference, not the entries: both polygons then read the same entry array, and it
    // has to outlive them.
    pDestination->m_stObstacles = pSource->m_stObstacles;
}

// Each point and normal is copied out first because the result is written over it. The ring
// circles stay as they were, so NAV_fn_vComputeRingCircles has to follow before
// NAV_fn_bPointInPolygon can use them.
void NAV_fn_vTransformPolygon(const MTH_st_Matrix* pMatrix, NAV_st_NavPolygon* pPolygon)
{
    V* v = Data<V>(pPolygon->m_stPoints);
    for (u32 i = 0; i < pPolygon->m_stPoints.m_ulCount; ++i) {
        const V p = v[i];
        MTH_fn_vTransformPoint(pMatrix, &p, &v[i]);
    }
    V* n = Data<V>(pPolygon->m_stNormals);
    for (u32 i = 0; i < pPolygon->m_stNormals.m_ulCount; ++i) {
        const V d = n[i];
        MTH_fn_vTransformVector(pMatrix, &d, &n[i]);
    }
}

// Gives the rings after the first a circle around their bounding box, for the quick rejection in
// NAV_fn_bPointInPolygon. The count is 0 until the circles are done; after a failed resize it
// stays 0 and the point test works without circles.
void NAV_fn_vComputeRingCircles(NAV_st_NavPolygon* pPolygon)
{
    const u32 rings = RingCount(pPolygon);
    pPolygon->m_stCircles.m_ulCount = 0;
    if (rings == 0 || !ENG_fn_bArrayResize(&pPolygon->m_stCircles, sizeof(NAV_st_RingCircle), rings))
        return;
    auto* c = Data<NAV_st_RingCircle>(pPolygon->m_stCircles);
    const V* v = Points(pPolygon);
    const u32 total = pPolygon->m_stPoints.m_ulCount;
    u32 first = 0;
    for (u32 r = 0; r < rings; ++r) {
        const u32 len = RingLengths(pPolygon)[r];
        c[r] = NAV_st_RingCircle{0.0f, 0.0f, 0.0f};
        // Ring 0 keeps a zero circle, which the point test never reads. Rings that are empty or
        // would run past the vertices are left at zero as well.
        if (r > 0 && len > 0 && first + len <= total) {
            f32 x0 = v[first].x, x1 = x0, y0 = v[first].y, y1 = y0;
            for (u32 k = 1; k < len; ++k) {
                const V& p = v[first + k];
                x0 = std::fmin(x0, p.x), x1 = std::fmax(x1, p.x);
                y0 = std::fmin(y0, p.y), y1 = std::fmax(y1, p.y);
            }
            // Half the box sides; the circle through the box corners has the squared radius hx *
            // hx + hy * hy. A box from (2, 1) to (6, 4) gives hx 2, hy 1.5, centre (4, 2.5) and
            // 6.25.
            const f32 hx = (x1 - x0) * 0.5f, hy = (y1 - y0) * 0.5f;
            c[r] = NAV_st_RingCircle{x0 + hx, y0 + hy, hx * hx + hy * hy};
        }
        first += len;
    }
    pPolygon->m_stCircles.m_ulCount = rings;
}

bool NAV_fn_bAppendRing(NAV_st_NavPolygon* pPolygon, const MTH_st_Vector3* pVertices, u32 ulCount)
{
    // Vertices are numbered with 16 bits and 0xFFFF means none, so the whole polygon may hold at
    // most 0xFFFF of them, numbered 0 to 0xFFFE. An empty ring is refused.
    if (ulCount == 0 || ulCount > 0xFFFF || pPolygon->m_stPoints.m_ulCount + ulCount > 0xFFFF)
        return false;
    for (u32 i = 0; i < ulCount; ++i) {
        const V zero{0.0f, 0.0f, 0.0f};
        if (!ENG_fn_pArrayPush(&pPolygon->m_stPoints, sizeof(V), &pVertices[i]) ||
            !ENG_fn_pArrayPush(&pPolygon->m_stNormals, sizeof(V), &zero) ||
            !ENG_fn_ulAppendU16(&pPolygon->m_stMarks, NAV_C_uwNone) ||
            !ENG_fn_ulAppendU16(&pPolygon->m_stVertexLinks, NAV_C_uwNone))
            return false;
    }
    // Comes after the vertices: a ring cut short by a failed push leaves more vertices than the
    // rings account for, and RingsConsistent turns such a polygon away.
    if (!ENG_fn_ulAppendU16(&pPolygon->m_stRingLengths, static_cast<u16>(ulCount)))
        return false;
    NAV_fn_vComputeRingCircles(pPolygon);
    return true;
}

// ---------------------------------------------------------------------------
// Region arrays and sets.

void NAV_fn_vResizeRegions(ENG_st_Array* pRegions, u32 n)
{
    // Polygons own their arrays, so those past the new end are freed before the count drops, and
    // new ones are initialised before they count. If the block cannot grow, the count stays as it
    // was.
    auto* r = Data<NAV_st_NavPolygon>(*pRegions);
    for (u32 i = n; i < pRegions->m_ulCount; ++i)
        NAV_fn_vFreePolygonArrays(&r[i]);
    const u32 old = pRegions->m_ulCount;
    if (n > pRegions->m_ulCapacity && !ENG_fn_bArrayResize(pRegions, sizeof(NAV_st_NavPolygon), n)) {
        if (n < old)
            pRegions->m_ulCount = n;
        return;
    }
    r = Data<NAV_st_NavPolygon>(*pRegions);
    for (u32 i = old; i < n; ++i)
        NAV_fn_vInitPolygon(&r[i]);
    pRegions->m_ulCount = n;
    if (n == 0)
        FreeArray(pRegions);
}

void NAV_fn_vFreeRegionArray(ENG_st_Array* pRegions)
{
    NAV_fn_vResizeRegions(pRegions, 0);
    FreeArray(pRegions);
}

// Answers true only when a modified set was given up; NAV_fn_vResetNavGraph drops the obstacle
// shapes on that answer. The modified set is a heap object of its own, so its polygons go first
// and then the array header itself.
bool NAV_fn_bRestoreOwnRegions(NAV_st_NavGraph* pGraph)
{
    if (!pGraph->m_pstRegions || pGraph->m_pstRegions == &pGraph->m_stOwnRegions) {
        pGraph->m_pstRegions = &pGraph->m_stOwnRegions;
        return false;
    }
    NAV_fn_vFreeRegionArray(pGraph->m_pstRegions);
    ENG_fn_vAlignedFree16(pGraph->m_pstRegions);
    pGraph->m_pstRegions = &pGraph->m_stOwnRegions;
    pGraph->m_ucModified = 0;
    // The index numbers the regions of the set in use, so the pointer has to be switched back
    // first.
    NAV_fn_vBuildRegionIndex(pGraph);
    return true;
}

void NAV_fn_vReleaseModifiedRegions(NAV_st_NavGraph* pGraph)
{
    NAV_fn_bRestoreOwnRegions(pGraph);
}

void NAV_fn_vFreeRegionSets(NAV_st_NavGraph* pGraph)
{
    NAV_fn_vFreeRegionIndex(pGraph);
    NAV_fn_bRestoreOwnRegions(pGraph);
    // Restoring the own regions may have built a fresh index, which would otherwise outlive the
    // regions it describes.
    NAV_fn_vFreeRegionIndex(pGraph);
    NAV_fn_vFreeRegionArray(&pGraph->m_stOwnRegions);
}

// ---------------------------------------------------------------------------
// Life cycle.

NAV_st_NavGraph* NAV_fn_pstInitNavGraph(NAV_st_NavGraph* pGraph)
{
    // The outline and region pointers set below point into the graph itself, so a graph copied
    // byte by byte to another place would still refer to the old one. Arrays held before are
    // overwritten, not freed.
    new (pGraph) NAV_st_NavGraph{};
    NAV_fn_vInitPolygon(&pGraph->m_stOwnOutline);
    pGraph->m_uwGraphId = NAV_C_uwNone;
    pGraph->m_pstOutline = &pGraph->m_stOwnOutline;
    pGraph->m_pstRegions = &pGraph->m_stOwnRegions;
    return pGraph;
}

namespace {
void FreeModifiedOutline(NAV_st_NavGraph* g)
{
    // Only a modified outline is a separate heap block; the own outline is part of the graph and
    // must not be freed this way.
    if (g->m_pstOutline && g->m_pstOutline != &g->m_stOwnOutline) {
        NAV_fn_vFreePolygonArrays(g->m_pstOutline);
        ENG_fn_vAlignedFree16(g->m_pstOutline);
    }
    g->m_pstOutline = &g->m_stOwnOutline;
}
}  // namespace

// Objects are dealt with before the lists that name them are freed. Those on the graph lose their
// current shape and get NAV_C_ulTagForced; those that were on it before lose the previous shape
// together with the exit point, exit edge and time kept for it.
void NAV_fn_vFreeNavGraph(NAV_st_NavGraph* pGraph)
{
    auto** objects = Data<GAO_st_GameObject*>(pGraph->m_stObjects);
    for (u32 i = 0; i < pGraph->m_stObjects.m_ulCount; ++i)
        if (NAV_st_NavBlock* b = BlockOf(objects[i])) {
            b->m_ulTag |= NAV_C_ulTagForced;
            b->m_pstCurrentShape = nullptr;
        }
    auto** previous = Data<GAO_st_GameObject*>(pGraph->m_stPreviousObjects);
    for (u32 i = 0; i < pGraph->m_stPreviousObjects.m_ulCount; ++i)
        if (NAV_st_NavBlock* b = BlockOf(previous[i])) {
            b->m_pstPreviousShape = nullptr;
            b->m_stPreviousPosition = V{0.0f, 0.0f, 0.0f};
            b->m_fTimeOffShape = 0.0f;
            b->m_stExitPoint = V{0.0f, 0.0f, 0.0f};
            b->m_uwExitEdge = NAV_C_uwNone;
        }
    for (ENG_st_Array* a : {&pGraph->m_stObjects, &pGraph->m_stPreviousObjects, &pGraph->m_stEvents,
                            &pGraph->m_stShapes, &pGraph->m_stObstacleEntries, &pGraph->m_stGraphLinks,
                            &pGraph->m_stEntryChanges, &pGraph->m_stNodeFlags, &pGraph->m_stEdgeFlags})
        FreeArray(a);
    NAV_fn_vFreePolygonArrays(&pGraph->m_stOwnOutline);
    FreeModifiedOutline(pGraph);
    NAV_fn_vFreeRegionSets(pGraph);
    NAV_fn_vFreeObstacleShapes(pGraph);
    pGraph->m_ucChangeQueued = 0;
}

// Brings the own outline and regions back into use: entries and queued changes go, dropped
// sub-shape links are removed and the rest are made alive. Objects, graph links and the loaded
// polygons stay.
void NAV_fn_vResetNavGraph(NAV_st_NavGraph* pGraph)
{
    FreeArray(&pGraph->m_stObstacleEntries);
    FreeArray(&pGraph->m_stEntryChanges);
    FreeModifiedOutline(pGraph);
    // With no entry array, ObstacleEntryOfRing answers null for each ring and none is skipped.
    pGraph->m_stOwnOutline.m_stObstacles = NAV_st_ObstacleRef{};
    NAV_fn_vReviveShapeLinks(pGraph);
    // The obstacle corners and the polygons they were merged into go with
    // the modified region set.
    if (NAV_fn_bRestoreOwnRegions(pGraph))
        NAV_fn_vDropObstacleShapes(pGraph);
    pGraph->m_ucLogSwitch = 0;
    pGraph->m_ucChangeQueued = 0;
}

// Reaches the sub-shapes through the edge links of the shapes' working polygons. One sub-shape may
// be the source of several edges; a second pass over it changes nothing, since its dropped links
// are gone and the others already alive.
void NAV_fn_vReviveShapeLinks(NAV_st_NavGraph* pGraph)
{
    auto** shapes = Data<NAV_st_NavShape*>(pGraph->m_stShapes);
    for (u32 s = 0; s < pGraph->m_stShapes.m_ulCount; ++s) {
        const NAV_st_NavShape* shape = shapes[s];
        if (!shape || !shape->m_pstWorkingPolygons)
            continue;
        const ENG_st_Array& set = *shape->m_pstWorkingPolygons;
        auto* polygons = Data<NAV_st_ShapePolygon>(set);
        for (u32 p = 0; p < set.m_ulCount; ++p) {
            auto* links = Data<NAV_st_EdgeLink>(polygons[p].m_stEdgeLinks);
            for (u32 l = 0; l < polygons[p].m_stEdgeLinks.m_ulCount; ++l) {
                NAV_st_SubShape* sub = links[l].m_pstSource;
                if (!sub)
                    continue;
                for (ENG_st_Array& side : sub->m_astLinks) {
                    auto* k = Data<NAV_st_SubShapeLink>(side);
                    // Closes the gaps in place and keeps the order: of A, B and C with B dropped,
                    // C moves to slot 1 and the count becomes 2.
                    u32 kept = 0;
                    for (u32 i = 0; i < side.m_ulCount; ++i) {
                        if (k[i].m_ucDropped)
                            continue;
                        k[kept] = k[i];
                        k[kept].m_ucAlive = 1;
                        ++kept;
                    }
                    side.m_ulCount = kept;
                }
            }
        }
    }
}

// Only a shape flagged as the owner of its graph resets it; a shape that merely refers to a graph
// leaves it alone.
void NAV_fn_vResetShapeGraph(NAV_st_NavShape* pShape)
{
    if (pShape && (pShape->m_uwFlags & NAV_C_uwShapeOwnGraph) && pShape->m_pGraph)
        NAV_fn_vResetNavGraph(static_cast<NAV_st_NavGraph*>(pShape->m_pGraph));
}

void NAV_fn_vResetGraphVisits(NAV_st_NavGraph* pGraph)
{
    pGraph->m_ucVisitMark = 0;
    pGraph->m_ulVisitStamp = 0;
}

void NAV_fn_vCopyGraphVisits(NAV_st_NavGraph* pGraph, const NAV_st_NavGraph* pSource)
{
    pGraph->m_ucVisitMark = pSource->m_ucVisitMark;
    pGraph->m_ulVisitStamp = pSource->m_ulVisitStamp;
}

// ---------------------------------------------------------------------------
// Numbering and rings.

NAV_st_SubShape* NAV_fn_pGetLink(const NAV_st_NavGraph* pGraph, u32 ulLinkIndex)
{
    // n counts down through the shapes in order, null shapes taking no numbers, and then through
    // the graph's own sub-shapes. With shapes of 4 and 3 sub-shapes, index 5 is entry 1 of the
    // second shape and index 7 is the first own one.
    u32 n = ulLinkIndex;
    auto** shapes = Data<NAV_st_NavShape*>(pGraph->m_stShapes);
    for (u32 s = 0; s < pGraph->m_stShapes.m_ulCount; ++s) {
        if (!shapes[s])
            continue;
        const u32 count = shapes[s]->m_stSubShapes.m_ulCount;
        if (n < count)
            return Data<NAV_st_SubShape*>(shapes[s]->m_stSubShapes)[n];
        n -= count;
    }
    if (n < pGraph->m_stOwnSubShapes.m_ulCount)
        return &Data<NAV_st_SubShape>(pGraph->m_stOwnSubShapes)[n];
    return nullptr;
}

// The reverse of NAV_fn_pGetLink, so both must walk in the same order. A sub-shape listed more
// than once answers with its first place, and one not found with NAV_C_uwNone.
u16 NAV_fn_uwGetLinkIndex(const NAV_st_NavGraph* pGraph, const NAV_st_SubShape* pSubShape)
{
    u16 base = 0;
    auto** shapes = Data<NAV_st_NavShape*>(pGraph->m_stShapes);
    for (u32 s = 0; s < pGraph->m_stShapes.m_ulCount; ++s) {
        if (!shapes[s])
            continue;
        auto** subs = Data<NAV_st_SubShape*>(shapes[s]->m_stSubShapes);
        for (u32 i = 0; i < shapes[s]->m_stSubShapes.m_ulCount; ++i)
            if (subs[i] == pSubShape)
                return static_cast<u16>(base + i);
        base = static_cast<u16>(base + shapes[s]->m_stSubShapes.m_ulCount);
    }
    auto* own = Data<NAV_st_SubShape>(pGraph->m_stOwnSubShapes);
    for (u32 i = 0; i < pGraph->m_stOwnSubShapes.m_ulCount; ++i)
        if (&own[i] == pSubShape)
            return static_cast<u16>(base + i);
    return NAV_C_uwNone;
}

namespace {
// Calls f(sub-shape, index) for every link of the graph in numbering order,
// the index counted on past 0xFFFF (the 16-bit numbering keeps its low
// bits), until f answers false; answers whether it went through.
template <class F>
bool ForEachLink(const NAV_st_NavGraph* pGraph, F f)
{
    u32 index = 0;
    auto** shapes = Data<NAV_st_NavShape*>(pGraph->m_stShapes);
    for (u32 s = 0; s < pGraph->m_stShapes.m_ulCount; ++s) {
        if (!shapes[s])
            continue;
        auto** subs = Data<NAV_st_SubShape*>(shapes[s]->m_stSubShapes);
        for (u32 i = 0; i < shapes[s]->m_stSubShapes.m_ulCount; ++i)
            if (!f(subs[i], index++))
                return false;
    }
    auto* own = Data<NAV_st_SubShape>(pGraph->m_stOwnSubShapes);
    for (u32 i = 0; i < pGraph->m_stOwnSubShapes.m_ulCount; ++i)
        if (!f(&own[i], index++))
            return false;
    return true;
}

bool PushEntry(ENG_st_Array* pOut, const NAV_st_SubShape* s, u32 ulValue)
{
    auto* e = static_cast<ENG_st_PointerEntry*>(ENG_fn_pArrayPushRaw(pOut, sizeof(ENG_st_PointerEntry)));
    if (e)
        *e = ENG_st_PointerEntry{const_cast<NAV_st_SubShape*>(s), ulValue};
    return e != nullptr;
}

// Compared as integers, because the language gives no dependable order for < between pointers to
// unrelated objects.
bool ByAddress(const ENG_st_PointerEntry& a, const ENG_st_PointerEntry& b)
{
    return reinterpret_cast<uintptr_t>(a.m_pKey) < reinterpret_cast<uintptr_t>(b.m_pKey);
}
}  // namespace

// Builds the table that NAV_fn_bSegmentBlocked can take in place of a NAV_fn_uwGetLinkIndex walk
// for each query. On false the table is incomplete and must not be used.
bool NAV_fn_bCollectLinkIndices(const NAV_st_NavGraph* pGraph, ENG_st_Array* pOut)
{
    pOut->m_ulCount = 0;
    // The same walk as NAV_fn_uwGetLinkIndex, so that the indices agree.
    if (!ForEachLink(pGraph, [&](const NAV_st_SubShape* s, u32 index) {
            return PushEntry(pOut, s, static_cast<u16>(index));
        }))
        return false;
    auto* e = Data<ENG_st_PointerEntry>(*pOut);
    // Stable, so the first of a sub-shape's entries stays in front and is kept.
    std::stable_sort(e, e + pOut->m_ulCount, &ByAddress);
    // Equal keys now stand together, and only the first of each group is kept. A sub-shape listed
    // at 2 and 9 keeps index 2, the same answer NAV_fn_uwGetLinkIndex gives.
    u32 kept = 0;
    for (u32 i = 0; i < pOut->m_ulCount; ++i)
        if (kept == 0 || e[kept - 1].m_pKey != e[i].m_pKey)
            e[kept++] = e[i];
    pOut->m_ulCount = kept;
    return true;
}

// Gathers the sub-shapes whose link index lies in the own range of a graph link, sorted by
// address. False means that the graph has too many links or the table could not grow, and the set
// must not be used then.
bool NAV_fn_bCollectSeamSubShapes(const NAV_st_NavGraph* pGraph, ENG_st_Array* pOut)
{
    pOut->m_ulCount = 0;
    auto inSomeRange = [pGraph](u32 index) { return NAV_fn_pFindGraphLink(pGraph, index) != nullptr; };
    // Below 0xFFFF links the 16-bit numbering of NAV_fn_uwGetLinkIndex never
    // wraps and names no sub-shape with 0xFFFF, so a sub-shape left out of
    // the set has no link index inside a range.
    if (!ForEachLink(pGraph, [&](const NAV_st_SubShape* s, u32 index) {
            return index + 1 < NAV_C_uwNone && (!inSomeRange(index) || PushEntry(pOut, s, index));
        }))
        return false;
    auto* e = Data<ENG_st_PointerEntry>(*pOut);
    std::sort(e, e + pOut->m_ulCount, &ByAddress);
    return true;
}

namespace {
// One word of the seam inputs for a graph link's own range.
uintptr_t RangeWord(const NAV_st_GraphLink& link)
{
    // First in the high 16 bits, last in the low ones: the range 3 to 7 becomes 0x30007.
    return (uintptr_t{link.m_uwOwnFirst} << 16) | link.m_uwOwnLast;
}
}  // namespace

// Writes down what NAV_fn_bCollectSeamSubShapes depends on: the number of graph links, one word
// for each range, then the address of each sub-shape in numbering order.
// NAV_fn_bSeamInputsUnchanged must compare in the same layout.
bool NAV_fn_bCollectSeamInputs(const NAV_st_NavGraph* pGraph, ENG_st_Array* pOut)
{
    pOut->m_ulCount = 0;
    auto push = [pOut](uintptr_t w) { return ENG_fn_pArrayPush(pOut, sizeof w, &w) != nullptr; };
    const auto* links = Data<NAV_st_GraphLink>(pGraph->m_stGraphLinks);
    if (!push(pGraph->m_stGraphLinks.m_ulCount))
        return false;
    for (u32 i = 0; i < pGraph->m_stGraphLinks.m_ulCount; ++i)
        if (!push(RangeWord(links[i])))
            return false;
    return ForEachLink(pGraph, [&](const NAV_st_SubShape* s, u32) { return push(reinterpret_cast<uintptr_t>(s)); });
}

bool NAV_fn_bSeamInputsUnchanged(const NAV_st_NavGraph* pGraph, const ENG_st_Array* pInputs)
{
    const auto* w = Data<uintptr_t>(*pInputs);
    const u32 n = pInputs->m_ulCount;
    const u32 links = pGraph->m_stGraphLinks.m_ulCount;
    // The length is tested before a word is read, since w[0] and the range words exist only when n
    // covers them.
    if (n < 1u + links || w[0] != links)
        return false;
    const auto* link = Data<NAV_st_GraphLink>(pGraph->m_stGraphLinks);
    for (u32 i = 0; i < links; ++i)
        if (w[1 + i] != RangeWord(link[i]))
            return false;
    u32 k = 1 + links;
    // k < n catches sub-shapes added since, the address test exchanged ones, and k == n at the end
    // removed ones. Sub-shapes are compared by address only, not by content.
    return ForEachLink(pGraph, [&](const NAV_st_SubShape* s, u32) {
               return k < n && w[k++] == reinterpret_cast<uintptr_t>(s);
           }) &&
           k == n;
}

// Walks the rings, adding up their lengths. With rings of 4 and 3 vertices, vertex 5 gives ring 1,
// first 4, last 6, length 3. A vertex past the last ring leaves NAV_C_uwNone in the four fields.
void NAV_fn_vFindRun(NAV_st_Run* pOut, const NAV_st_NavPolygon* pPolygon, u32 ulVertex)
{
    u32 first = 0;
    for (u32 r = 0; r < RingCount(pPolygon); ++r) {
        const u32 len = RingLengths(pPolygon)[r];
        if (ulVertex >= first && ulVertex < first + len) {
            *pOut = NAV_st_Run{static_cast<u16>(r), static_cast<u16>(first), static_cast<u16>(first + len - 1),
                               static_cast<u16>(len)};
            return;
        }
        first += len;
    }
    *pOut = NAV_st_Run{NAV_C_uwNone, NAV_C_uwNone, NAV_C_uwNone, NAV_C_uwNone};
}

// The neighbours wrap inside the ring, not over the polygon: in a ring of vertices 4 to 6, vertex
// 4 has previous 6 and next 5. In a ring of one vertex, the vertex is its own neighbour on both
// sides.
void NAV_fn_vFindRingNeighbours(NAV_st_RingNeighbours* pOut, const NAV_st_NavPolygon* pPolygon, u32 ulVertex)
{
    NAV_st_Run run;
    NAV_fn_vFindRun(&run, pPolygon, ulVertex);
    if (run.m_uwRing == NAV_C_uwNone) {
        *pOut = NAV_st_RingNeighbours{NAV_C_uwNone, NAV_C_uwNone, NAV_C_uwNone, NAV_C_uwNone};
        return;
    }
    const u16 n = static_cast<u16>(ulVertex);
    pOut->m_uwRing = run.m_uwRing;
    pOut->m_uwPrevious = n == run.m_uwFirst ? run.m_uwLast : static_cast<u16>(n - 1);
    pOut->m_uwNext = n == run.m_uwLast ? run.m_uwFirst : static_cast<u16>(n + 1);
    pOut->m_uwLength = run.m_uwLength;
}

// ---------------------------------------------------------------------------
// Point tests.

bool NAV_fn_bPointInPolygon(const NAV_st_NavPolygon* pPolygon, const MTH_st_Vector3* pPoint, bool bHonourObstacles,
                            u32 ulRings)
{
    // Adds up the winding numbers of the rings. A hole wound against the outline cancels it, so a
    // point in the hole gets 1 - 1 = 0 and is outside. ulRings limits how many rings count, from
    // the first on.
    if (!RingsConsistent(pPolygon))
        return false;
    const V* v = Points(pPolygon);
    const auto* circles = Data<NAV_st_RingCircle>(pPolygon->m_stCircles);
    const bool bCircles = pPolygon->m_stCircles.m_ulCount == RingCount(pPolygon);
    const u32 rings = ulRings < RingCount(pPolygon) ? ulRings : RingCount(pPolygon);
    s32 w = 0;
    u32 first = 0;
    for (u32 r = 0; r < rings; ++r) {
        const u32 len = RingLengths(pPolygon)[r];
        const bool skipped = bHonourObstacles && RingSkipped(pPolygon, r);
        bool outsideCircle = false;
        if (bCircles && r > 0) {
            // A point outside a ring's circle winds around it zero times.
            const f32 dx = pPoint->x - circles[r].m_fX, dy = pPoint->y - circles[r].m_fY;
            outsideCircle = dx * dx + dy * dy > circles[r].m_fRadiusSq;
        }
        if (!skipped && !outsideCircle)
            w += NAV_fn_lWindingNumberOf(pPoint, v + first, len);
        // Skipped rings still advance the vertex index, or the next ring would start at the wrong
        // vertex.
        first += len;
    }
    return w != 0;
}

// Ring 0 only: a point inside a hole of the outline still counts as in the shape.
bool NAV_fn_bPointInShape(const NAV_st_NavGraph* pGraph, const MTH_st_Vector3* pPoint)
{
    return InHeight(pGraph, *pPoint) && NAV_fn_bPointInPolygon(pGraph->m_pstOutline, pPoint, false, 1);
}

bool NAV_fn_bPointInOutline(const NAV_st_NavGraph* pGraph, const MTH_st_Vector3* pPoint)
{
    return InHeight(pGraph, *pPoint) && NAV_fn_bPointInPolygon(pGraph->m_pstOutline, pPoint, false, 0xFFFFFFFF);
}

// As NAV_fn_bPointInOutline, but rings whose obstacle is leaving no longer count, so the place
// they covered is open again.
bool NAV_fn_bPointInArea(const NAV_st_NavGraph* pGraph, const MTH_st_Vector3* pPoint)
{
    return InHeight(pGraph, *pPoint) && NAV_fn_bPointInPolygon(pGraph->m_pstOutline, pPoint, true, 0xFFFFFFFF);
}

namespace {
struct RegionPoint {
    const NAV_st_NavPolygon* regions;
    const MTH_st_Vector3* point;
};

bool RegionHolds(u32 i, void* pContext)
{
    const auto* c = static_cast<const RegionPoint*>(pContext);
    return NAV_fn_bPointInPolygon(&c->regions[i], c->point, true, 0xFFFFFFFF);
}
}  // namespace

// Only the upper height is tested here; NAV_fn_pstClosestPointInRange tests the lower one itself
// before it asks.
bool NAV_fn_bPointInRegions(const NAV_st_NavGraph* pGraph, const MTH_st_Vector3* pPoint, f32 fHeight)
{
    if (pPoint->z > fHeight || !pGraph->m_pstRegions)
        return false;
    const auto* r = Data<NAV_st_NavPolygon>(*pGraph->m_pstRegions);
    // A point outside a region's widened box is beside or beyond every edge
    // of its rings by far more than rounding: it winds around none of them.
    if (const NAV_st_RegionIndex* x = NAV_fn_pstCurrentRegionIndex(pGraph);
        x && std::isfinite(pPoint->x) && std::isfinite(pPoint->y)) {
        RegionPoint c{r, pPoint};
        return NAV_fn_bAnyRegionNearSegment(x, pPoint, pPoint, &RegionHolds, &c);
    }
    // The slow way round, for a graph without a current index and for points that are not finite
    // numbers.
    for (u32 i = 0; i < pGraph->m_pstRegions->m_ulCount; ++i)
        if (NAV_fn_bPointInPolygon(&r[i], pPoint, true, 0xFFFFFFFF))
            return true;
    return false;
}

// pBest comes in with the distance to beat and is improved region by region, so the caller must
// fill it first. It stays as it was when no region has a nearer edge.
void NAV_fn_vFindNearestRegionEdge(const NAV_st_NavGraph* pGraph, const MTH_st_Vector3* pPoint, NAV_st_NearestEdge* pBest)
{
    if (!pGraph->m_pstRegions)
        return;
    const auto* r = Data<NAV_st_NavPolygon>(*pGraph->m_pstRegions);
    for (u32 i = 0; i < pGraph->m_pstRegions->m_ulCount; ++i) {
        if (!RingsConsistent(&r[i]) || r[i].m_stPoints.m_ulCount == 0)
            continue;
        const PolygonView view(&r[i], false);
        // The hit starts with value 0 and the distance so far; value 1 coming back tells that this
        // region holds a nearer edge.
        GEO_st_EdgeHit hit{0, pBest->m_fDistanceSq, pBest->m_ulFirst, pBest->m_ulSecond};
        GEO_fn_vNearestPolygonEdge(&view.set, pPoint, &hit, 1);
        if (hit.m_ulValue == 1) {
            pBest->m_pstPolygon = &r[i];
            pBest->m_fDistanceSq = hit.m_fDistanceSq;
            pBest->m_ulFirst = hit.m_ulFirstVertex;
            pBest->m_ulSecond = hit.m_ulSecondVertex;
        }
    }
}

namespace {
// The unit normal to the left of the edge: from (0, 0) to (2, 0) it is (0, 1). For two points in
// the same place it is the zero vector.
V EdgeNormal(const V& from, const V& to)
{
    V n{-(to.y - from.y), to.x - from.x, 0.0f}, u;
    NAV_fn_vNormalizeXY(&n, &u);
    return u;
}
}  // namespace

MTH_st_Vector3* NAV_fn_pstClosestPointOnArea(const MTH_st_Vector3* pPoint, const NAV_st_NavGraph* pGraph,
                                             MTH_st_Vector3* pOut)
{
    return NAV_fn_pstClosestPointInRange(pPoint, pGraph, pGraph->m_stOwnOutline.m_fMinHeight, pOut,
                                         pGraph->m_stOwnOutline.m_fMaxHeight);
}

// A point already in the regions and within the heights comes back unchanged. Otherwise the
// closest point on the nearest edge is taken and moved 0.01 to the left of the ring's direction,
// so that it comes to lie beside the boundary and not on it.
MTH_st_Vector3* NAV_fn_pstClosestPointInRange(const MTH_st_Vector3* pPoint, const NAV_st_NavGraph* pGraph, f32 fMinHeight,
                                              MTH_st_Vector3* pOut, f32 fMaxHeight)
{
    const V p = *pPoint;
    if (p.z >= fMinHeight && NAV_fn_bPointInRegions(pGraph, &p, fMaxHeight)) {
        *pOut = p;
        return pOut;
    }
    NAV_st_NearestEdge best{nullptr, 1e16f, 0, 0};
    NAV_fn_vFindNearestRegionEdge(pGraph, &p, &best);
    // Without an edge to go to, the point comes back as it was, so the result need not lie in a
    // region.
    if (!best.m_pstPolygon) {
        *pOut = p;
        return pOut;
    }
    // The edge runs from B to A in ring order.
    const V* v = Points(best.m_pstPolygon);
    const V& B = v[best.m_ulFirst];
    const V& A = v[best.m_ulSecond];
    V C;
    GEO_fn_vClosestPointOnSegment(&A, &B, &C, &p);
    // f tells how far C lies along the edge from B to A, 0 at B and 1 at A. With B at (0, 0), A at
    // (4, 0) and C at (1, 0) it is the root of 1/16, so 0.25. An edge without length gives 0.
    const f32 ab = (A.x - B.x) * (A.x - B.x) + (A.y - B.y) * (A.y - B.y);
    const f32 cb = (C.x - B.x) * (C.x - B.x) + (C.y - B.y) * (C.y - B.y);
    const f32 f = ab > 0.0f ? std::sqrt(cb / ab) : 0.0f;
    NAV_st_RingNeighbours nb, na;
    NAV_fn_vFindRingNeighbours(&nb, best.m_pstPolygon, best.m_ulFirst);
    NAV_fn_vFindRingNeighbours(&na, best.m_pstPolygon, best.m_ulSecond);
    // At an end of the edge the direction is the sum of the normals on both sides of that corner,
    // and between the ends the two sums are mixed by f. Near a corner the push therefore takes
    // both edges into account.
    const V nAB = EdgeNormal(B, A);
    const V nB = EdgeNormal(v[nb.m_uwPrevious], B);
    const V nA = EdgeNormal(A, v[na.m_uwNext]);
    const V NB{nB.x + nAB.x, nB.y + nAB.y, 0.0f};
    const V NA{nA.x + nAB.x, nA.y + nAB.y, 0.0f};
    const V blend{(NA.x - NB.x) * f + NB.x, (NA.y - NB.y) * f + NB.y, 0.0f};
    V N;
    NAV_fn_vNormalizeXY(&blend, &N);
    *pOut = V{C.x + 0.01f * N.x, C.y + 0.01f * N.y, C.z};
    return pOut;
}

// ---------------------------------------------------------------------------
// Segment tests.

namespace {

struct RegionSegment {
    const NAV_st_NavPolygon* regions;
    const MTH_st_Vector3* from;
    const MTH_st_Vector3* to;
};

// Three steps in order: broken rings are not crossed at all, a yes from the sure test is final,
// and a no from it only means unsure, so the full test with the obstacle flags decides.
bool RegionCrossed(u32 i, void* pContext)
{
    const auto* c = static_cast<const RegionSegment*>(pContext);
    NAV_st_SureCrossing sure;
    NAV_fn_vPrepareSureCrossing(&sure, &c->regions[i]);
    if (!sure.m_bWholeRings)
        return false;
    if (NAV_fn_bSurelyCrossesPrepared(&sure, c->from, c->to))
        return true;
    const PolygonView view(&c->regions[i], true);
    return GEO_fn_bSegmentCrossesPolygons(&view.set, c->from, c->to);
}

bool Finite(const MTH_st_Vector3* p)
{
    return std::isfinite(p->x) && std::isfinite(p->y);
}

}  // namespace

namespace {

// The bodies of the prepared test's two out-of-line halves, inline in the
// one-call form below as well.
[[gnu::always_inline]] inline void PrepareSureCrossing(NAV_st_SureCrossing* pOut, const NAV_st_NavPolygon* pPolygon)
{
    const u32 count = RingCount(pPolygon);
    const u16* lengths = RingLengths(pPolygon);
    pOut->m_pstVertices = Points(pPolygon);
    pOut->m_puwRingLengths = lengths;
    // The crossing test sees only whole rings, at most 0xFFFF of them.
    pOut->m_bWholeRings = count == 1 ? lengths[0] == pPolygon->m_stPoints.m_ulCount : RingsConsistent(pPolygon);
    // Obstacle rings may be switched off: left to the full test.
    const NAV_st_ObstacleRef& o = pPolygon->m_stObstacles;
    // 0 rings makes the sure test answer no and leaves the case to the full one. With obstacles,
    // only the rings before the first obstacle ring take part: 5 rings with obstacles from ring 3
    // on give 3.
    pOut->m_ulRings = !pOut->m_bWholeRings || count > 0xFFFF ? 0
                      : o.m_pstEntries                       ? std::min(count, o.m_ulFirstRing)
                                                             : count;
}

// *pulEdge names the edge to try first, numbered over the whole polygon, and is rewritten when
// another edge is found to cross. With bHintTried the caller has tested that edge already, so it
// is left out altogether.
[[gnu::always_inline]] inline bool SurelyCrossesAnyEdge(const NAV_st_SureCrossing* pPolygon, const MTH_st_Vector3* pFrom,
                                                        const MTH_st_Vector3* pTo, u32* pulEdge, bool bHintTried)
{
    const u32 rings = pPolygon->m_ulRings;
    const u16* lengths = pPolygon->m_puwRingLengths;
    const V* v = pPolygon->m_pstVertices;
    auto crosses = [&](u32 first, u32 count, u32 k) { return NAV_fn_bSurelyCrossesEdge(v + first, count, k, pFrom, pTo); };
    const u32 hint = pulEdge ? *pulEdge : NAV_C_uwNone;
    u32 first = 0;
    // Finds the ring that holds the hint, as edges are tested by ring and number in it: with rings
    // of 4 and 3, edge 5 is edge 1 of ring 1. A hint in no ring is passed over.
    for (u32 r = 0; r < rings && !bHintTried; first += lengths[r], ++r)
        if (hint >= first && hint - first < lengths[r]) {
            if (crosses(first, lengths[r], hint - first))
                return true;
            break;
        }
    first = 0;
    for (u32 r = 0; r < rings; first += lengths[r], ++r)
        for (u32 k = 0; k < lengths[r]; ++k)
            if (first + k != hint && crosses(first, lengths[r], k)) {
                if (pulEdge)
                    *pulEdge = first + k;
                return true;
            }
    return false;
}

}  // namespace

// The result points into the polygon's arrays and holds only as long as they do not change.
void NAV_fn_vPrepareSureCrossing(NAV_st_SureCrossing* pOut, const NAV_st_NavPolygon* pPolygon)
{
    PrepareSureCrossing(pOut, pPolygon);
}

bool NAV_fn_bSurelyCrossesAnyEdge(const NAV_st_SureCrossing* pPolygon, const MTH_st_Vector3* pFrom,
                                  const MTH_st_Vector3* pTo, u32* pulEdge, bool bHintTried)
{
    return SurelyCrossesAnyEdge(pPolygon, pFrom, pTo, pulEdge, bHintTried);
}

// For a single segment; to test many against the same polygon, prepare once with
// NAV_fn_vPrepareSureCrossing. False means unsure, not clear.
bool NAV_fn_bSegmentSurelyCrosses(const NAV_st_NavPolygon* pPolygon, const MTH_st_Vector3* pFrom,
                                   const MTH_st_Vector3* pTo, u32* pulEdge)
{
    NAV_st_SureCrossing sure;
    PrepareSureCrossing(&sure, pPolygon);
    return SurelyCrossesAnyEdge(&sure, pFrom, pTo, pulEdge, false);
}

bool NAV_fn_bSegmentHitsRegions(const NAV_st_NavGraph* pGraph, const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo)
{
    if (!pGraph->m_pstRegions)
        return false;
    RegionSegment c{Data<NAV_st_NavPolygon>(*pGraph->m_pstRegions), pFrom, pTo};
    // Only regions whose boxes the segment meets can be crossed; a point off
    // the number line has no box to meet, so every region is asked.
    if (const NAV_st_RegionIndex* x = NAV_fn_pstCurrentRegionIndex(pGraph); x && Finite(pFrom) && Finite(pTo))
        return NAV_fn_bAnyRegionNearSegment(x, pFrom, pTo, &RegionCrossed, &c);
    for (u32 i = 0; i < pGraph->m_pstRegions->m_ulCount; ++i)
        if (RegionCrossed(i, &c))
            return true;
    return false;
}

namespace {
const V* PositionOfLink(const NAV_st_NavGraph* g, u32 index)
{
    const NAV_st_SubShape* s = NAV_fn_pGetLink(g, index);
    return s ? NAV_fn_pstGetSubShapePosition(s) : nullptr;
}
}  // namespace

// Follows the segment out of the polygon, which is a region or, for a negative lRegion, the
// outline, and where possible across one graph link into the next graph. What cannot be settled,
// such as broken rings or a missing link, counts as blocked. pLinkIndices, when given, must come
// from NAV_fn_bCollectLinkIndices on this graph in its present state.
bool NAV_fn_bSegmentBlocked(const NAV_st_NavGraph* pGraph, s32 lRegion, const MTH_st_Vector3* pFrom,
                            const MTH_st_Vector3* pTo, const ENG_st_Array* pLinkIndices)
{
    const NAV_st_NavPolygon* polygon = pGraph->m_pstOutline;
    if (lRegion >= 0) {
        if (!pGraph->m_pstRegions || static_cast<u32>(lRegion) >= pGraph->m_pstRegions->m_ulCount)
            return true;
        polygon = &Data<NAV_st_NavPolygon>(*pGraph->m_pstRegions)[lRegion];
    }
    if (!RingsConsistent(polygon))
        return true;
    V X;
    u32 e = 0;
    {
        const PolygonView view(polygon, true);
        // No edge in the way settles it; the remaining work is only for a segment that hits edge e
        // at X.
        if (!GEO_fn_lSegmentPolygonsHit(&view.set, pFrom, pTo, &X, &e, nullptr))
            return false;
    }
    // No graph link to go on through: the link index would find none.
    if (pGraph->m_stGraphLinks.m_ulCount == 0)
        return true;
    // An outline edge has the number of its link. A region edge does not, so its source sub-shape
    // is taken from the edge link and looked up.
    u32 link = e;
    if (lRegion >= 0) {
        if (e >= polygon->m_stEdgeLinks.m_ulCount)
            return true;
        const NAV_st_SubShape* source = Data<NAV_st_EdgeLink>(polygon->m_stEdgeLinks)[e].m_pstSource;
        u32 k = 0;
        if (!pLinkIndices)
            link = NAV_fn_uwGetLinkIndex(pGraph, source);
        else
            link = ENG_fn_bArrayFindSortedPointer(pLinkIndices, source, &k)
                       ? static_cast<u16>(Data<ENG_st_PointerEntry>(*pLinkIndices)[k].m_ulValue)
                       : NAV_C_uwNone;
    }
    const NAV_st_GraphLink* J = NAV_fn_pFindGraphLink(pGraph, link);
    const NAV_st_SubShape* S = NAV_fn_pGetLink(pGraph, link);
    // S has to be tested as well as J: a range that wraps round also takes in NAV_C_uwNone, so J
    // can be found where S is null.
    if (!J || !S || !(S->m_uwState & NAV_C_uwCornerPassable))
        return true;
    const NAV_st_NavGraph* H = NAV_fn_pGetLinkedGraph(J);
    if (!H || !RingsConsistent(H->m_pstOutline))
        return true;
    V Y;
    u32 e2 = 0;
    const PolygonView hview(H->m_pstOutline, true);
    // From X the segment goes on to the linked graph and has to meet its outline at Y, on an edge
    // that is passable as well.
    if (!GEO_fn_lSegmentPolygonsHit(&hview.set, &X, pTo, &Y, &e2, nullptr))
        return true;
    const NAV_st_SubShape* S2 = NAV_fn_pGetLink(H, e2);
    if (!S2 || !(S2->m_uwState & NAV_C_uwCornerPassable))
        return true;
    // The lines a1-b1 and a2-b2 join the matching ends of the link in both graphs and bound the
    // strip between them. A step from X to Y that crosses one would leave the strip sideways.
    const V* a1 = PositionOfLink(pGraph, J->m_uwOwnFirst);
    const V* b1 = PositionOfLink(H, J->m_uwOtherFirst);
    const V* a2 = PositionOfLink(pGraph, J->m_uwOwnLast);
    const V* b2 = PositionOfLink(H, J->m_uwOtherLast);
    if (!a1 || !b1 || !a2 || !b2)
        return true;
    if (NAV_fn_bSegmentsCross(&X, &Y, a1, b1, nullptr) || NAV_fn_bSegmentsCross(&X, &Y, a2, b2, nullptr))
        return true;
    // The last stretch starts on edge e2, so that edge is passed along and the rest of the way to
    // pTo must be clear.
    return GEO_fn_lSegmentPolygonsHitEx(&hview.set, &Y, pTo, e2, nullptr, nullptr, nullptr) != 0;
}

// ---------------------------------------------------------------------------
// Connectivity.

u32* NAV_fn_pulVisitStamp()
{
    return &g_ulVisitStamp;
}

// Searches depth first through graph links and then through the link objects that stand on the
// graph. The stamp is set before going on, so loops of graphs come to an end. A graph already
// stamped answers false, pTo too, so each search needs a fresh stamp.
bool NAV_fn_bGraphsConnected(NAV_st_NavGraph* pFrom, const NAV_st_NavGraph* pTo)
{
    if (!pFrom || pFrom->m_ulVisitStamp == g_ulVisitStamp)
        return false;
    pFrom->m_ulVisitStamp = g_ulVisitStamp;
    if (pFrom == pTo)
        return true;
    auto* links = Data<NAV_st_GraphLink>(pFrom->m_stGraphLinks);
    for (u32 i = 0; i < pFrom->m_stGraphLinks.m_ulCount; ++i)
        if (NAV_fn_bGraphsConnected(NAV_fn_pGetLinkedGraph(&links[i]), pTo))
            return true;
    auto** objects = Data<GAO_st_GameObject*>(pFrom->m_stObjects);
    for (u32 i = 0; i < pFrom->m_stObjects.m_ulCount; ++i) {
        const NAV_st_NavShape* link = NAV_fn_pGetActiveLinkShape(objects[i]);
        if (!link)
            continue;
        NAV_st_NavBlock* far = BlockOf(NAV_fn_poGetFarEnd(link, objects[i]));
        if (!far || !far->m_pstCurrentShape)
            return false;
        if (NAV_fn_bGraphsConnected(NAV_fn_pGetShapeGraph(far->m_pstCurrentShape), pTo))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Graph links.

NAV_st_GraphLink* NAV_fn_pFindGraphLink(const NAV_st_NavGraph* pGraph, u32 ulLinkIndex)
{
    auto* links = Data<NAV_st_GraphLink>(pGraph->m_stGraphLinks);
    for (u32 i = 0; i < pGraph->m_stGraphLinks.m_ulCount; ++i) {
        // A range whose first index is above its last runs over the end of the numbering: 6 to 1
        // takes in 6, 7 and so on, then 0 and 1.
        const u32 f = links[i].m_uwOwnFirst, l = links[i].m_uwOwnLast;
        if (f <= l ? (f <= ulLinkIndex && ulLinkIndex <= l) : (ulLinkIndex >= f || ulLinkIndex <= l))
            return &links[i];
    }
    return nullptr;
}

NAV_st_NavGraph* NAV_fn_pGetLinkedGraph(const NAV_st_GraphLink* pLink)
{
    return pLink && pLink->m_pstOtherShape ? NAV_fn_pGetShapeGraph(pLink->m_pstOtherShape) : nullptr;
}

// Finds the link on the other side whose own range starts where this one's other range starts, and
// keeps its address as the twin. 0 is also the answer when there is none, so m_pstTwin has to be
// tested. The address points into the other graph's array and is good only while that array stays
// in place.
u32 NAV_fn_ulPairGraphLink(NAV_st_GraphLink* pLink)
{
    pLink->m_pstTwin = nullptr;
    NAV_st_NavGraph* other = NAV_fn_pGetLinkedGraph(pLink);
    if (!other)
        return 0;
    auto* links = Data<NAV_st_GraphLink>(other->m_stGraphLinks);
    for (u32 i = 0; i < other->m_stGraphLinks.m_ulCount; ++i)
        if (links[i].m_uwOwnFirst == pLink->m_uwOtherFirst) {
            pLink->m_pstTwin = &links[i];
            return i;
        }
    return 0;
}

void NAV_fn_vPairGraphLinks(NAV_st_NavGraph* pGraph)
{
    auto* links = Data<NAV_st_GraphLink>(pGraph->m_stGraphLinks);
    for (u32 i = 0; i < pGraph->m_stGraphLinks.m_ulCount; ++i)
        NAV_fn_ulPairGraphLink(&links[i]);
}

// Side 0 looks up the other graph, another value the owner. The result is the ring and its first
// vertex in that graph's outline, or NAV_C_uwNone twice.
void NAV_fn_pstGetGraphLinkRun(u16 auwOut[2], const NAV_st_GraphLink* pLink, u32 ulSide)
{
    NAV_st_Run run{NAV_C_uwNone, NAV_C_uwNone, NAV_C_uwNone, NAV_C_uwNone};
    const NAV_st_NavGraph* g = ulSide == 0 ? NAV_fn_pGetLinkedGraph(pLink) : pLink->m_pstOwner;
    if (g)
        NAV_fn_vFindRun(&run, g->m_pstOutline, ulSide == 0 ? pLink->m_uwOtherFirst : pLink->m_uwOwnFirst);
    auwOut[0] = run.m_uwRing;
    auwOut[1] = run.m_uwFirst;
}

// Adds to pOut the links of pG that have a twin, marking those that lead to pD with 1, and tells
// whether at least one such link was collected. Links still without a twin are paired on the way;
// a busy graph gives nothing.
bool NAV_fn_bCollectGraphLinks(ENG_st_Array* pOut, const NAV_st_NavGraph* pD, NAV_st_NavGraph* pG)
{
    if (!pD || !pG || pD->m_ucBusy || pG->m_ucBusy)
        return false;
    bool any = false;
    auto* links = Data<NAV_st_GraphLink>(pG->m_stGraphLinks);
    for (u32 i = 0; i < pG->m_stGraphLinks.m_ulCount; ++i) {
        NAV_st_GraphLink* l = &links[i];
        if (!l->m_pstTwin)
            NAV_fn_ulPairGraphLink(l);
        if (!l->m_pstTwin)
            continue;
        const u32 toGoal = NAV_fn_pGetLinkedGraph(l) == pD ? 1 : 0;
        const NAV_st_CollectedLink c{l, toGoal};
        if (!ENG_fn_pArrayPush(pOut, sizeof(c), &c))
            break;
        any |= toGoal != 0;
    }
    return any;
}

// ---------------------------------------------------------------------------
// Objects on the graph.

namespace {

s32 SetListed(ENG_st_Array* pList, GAO_st_GameObject* pObject, bool bOn)
{
    if (bOn)
        return ENG_fn_bArrayAddUniquePointer(pList, pObject) ? 1 : 0;
    auto** pp = Data<GAO_st_GameObject*>(*pList);
    for (u32 i = 0; i < pList->m_ulCount; ++i)
        if (pp[i] == pObject) {
            // The last object takes the freed place, so the order of the list is not kept.
            pp[i] = pp[--pList->m_ulCount];
            return 1;
        }
    return 0;
}

}  // namespace

s32 NAV_fn_lSetGraphObject(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject, bool bOn)
{
    if (!pGraph || !pObject)
        return 0;
    if (!bOn) {
        // An obstacle cut into the graph must not stay cut once its object
        // has left it.
        NAV_st_NavBlock* b = BlockOf(pObject);
        if (b && b->m_pstObstaclePolygon && b->m_ucObstacleState == 1)
            NAV_fn_vClearObstacle(pObject, b);
    }
    return SetListed(&pGraph->m_stObjects, pObject, bOn);
}

s32 NAV_fn_lSetGraphPreviousObject(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject, bool bOn)
{
    if (!pGraph || !pObject)
        return 0;
    return SetListed(&pGraph->m_stPreviousObjects, pObject, bOn);
}

// ---------------------------------------------------------------------------
// Obstacle entries.

void NAV_fn_vAddObstacleEntry(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject)
{
    // Only queued: m_stObstacleEntries is read by the ring tests and does not change before
    // NAV_fn_vApplyEntryChanges runs.
    const NAV_st_EntryChange c{1, pObject};
    ENG_fn_pArrayPush(&pGraph->m_stEntryChanges, sizeof(c), &c);
}

void NAV_fn_vSwitchObstacleEntryOff(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject)
{
    const NAV_st_EntryChange c{0, pObject};
    ENG_fn_pArrayPush(&pGraph->m_stEntryChanges, sizeof(c), &c);
}

// Works through the queue in the order it was filled, so an add is in place before a later
// switch-off of the same object looks for it.
void NAV_fn_vApplyEntryChanges(NAV_st_NavGraph* pGraph)
{
    const auto* changes = Data<NAV_st_EntryChange>(pGraph->m_stEntryChanges);
    for (u32 i = 0; i < pGraph->m_stEntryChanges.m_ulCount; ++i) {
        const u32 cell = Trov::PointerToCell(changes[i].m_pstObject);
        ENG_st_Array& entries = pGraph->m_stObstacleEntries;
        // Fetched for each change, because a push for an earlier one may have moved the array.
        auto* e = Data<NAV_st_ObstacleEntry>(entries);
        if (changes[i].m_ulOn) {
            const NAV_st_ObstacleEntry entry{NAV_C_ulObstacleActive, cell};
            ENG_fn_pArrayPush(&entries, sizeof(entry), &entry);
            continue;
        }
        for (u32 k = 0; k < entries.m_ulCount; ++k) {
            if (e[k].m_ulObject != cell)
                continue;
            if (e[k].m_ulState == NAV_C_ulObstacleActive)
                e[k] = e[--entries.m_ulCount];
            else
                e[k].m_ulState = NAV_C_ulObstacleLeaving;
            break;
        }
    }
    pGraph->m_stEntryChanges.m_ulCount = 0;
    // A modified outline reads the entries where they are now.
    if (pGraph->m_pstOutline != &pGraph->m_stOwnOutline)
        pGraph->m_pstOutline->m_stObstacles.m_pstEntries = &pGraph->m_stObstacleEntries;
}

// ---------------------------------------------------------------------------
// Stored form.

namespace {

// The form is walked once to see that it is whole and holds together; only
// then is it read for real.
struct Reader {
    LOA_st_LoadBuffer* b;
    bool dry;  // walk only: nothing is kept or requested
    bool ok = true;

    u16 U16() { return LOA_fn_uwReadShort(b); }
    u32 U32() { return LOA_fn_ulReadInt(b); }
    u8 U8() { return LOA_fn_ucReadByte(b); }
    f32 F32()
    {
        const u32 bits = U32();
        f32 f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    }
    V Vec()
    {
        V v;
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }
    // Asked before a stored count sizes a loop or an allocation, so that a count larger than the
    // form ends the reading early. Once ok is false it stays false.
    bool Need(u32 bytes)
    {
        if (LOA_fn_ulRemaining(b) < bytes)
            ok = false;
        return ok;
    }
    BIG_Key Ref() { return LOA_fn_ulReadReference(b); }
    bool Fine() const { return ok && !LOA_fn_bIsOverrun(b); }
};

// Reads and checks the same way in both passes; only the storing depends on dry. The polygon has
// to come in empty, since the point array is sized for the stored count while new points go in
// after those it holds.
bool ReadPolygon(Reader& r, NAV_st_NavPolygon* pPolygon, u32 ulNormals, u32 ulFlagsWord)
{
    const u16 p = r.U16();
    if (!r.Need(12u * p))
        return false;
    if (!r.dry && p && !ENG_fn_bArrayResize(&pPolygon->m_stPoints, sizeof(V), p))
        return r.ok = false;
    for (u32 i = 0; i < p; ++i) {
        const V v = r.Vec();
        if (!r.dry)
            Data<V>(pPolygon->m_stPoints)[pPolygon->m_stPoints.m_ulCount++] = v;
    }
    const u16 rings = r.U16();
    if (!r.Need(2u * rings))
        return false;
    u32 sum = 0;
    for (u32 i = 0; i < rings; ++i) {
        const u16 len = r.U16();
        sum += len;
        if (!r.dry && !ENG_fn_ulAppendU16(&pPolygon->m_stRingLengths, len))
            return r.ok = false;
    }
    // The walks by ring length elsewhere rely on this sum.
    if (sum != p)
        return r.ok = false;
    const u16 m = r.U16();
    if (!r.Need(2u * m))
        return false;
    for (u32 i = 0; i < m; ++i) {
        const u16 mark = r.U16();
        if (!r.dry && !ENG_fn_ulAppendU16(&pPolygon->m_stMarks, mark))
            return r.ok = false;
    }
    if (ulNormals) {
        if (!r.Need(12u * p))
            return false;
        if (!r.dry && p &&
            (!ENG_fn_bArrayResize(&pPolygon->m_stNormals, sizeof(V), p) ||
             !ENG_fn_bArrayResize(&pPolygon->m_stVertexLinks, sizeof(u16), (p + 7u) & ~7u)))
            return r.ok = false;
        for (u32 i = 0; i < p; ++i) {
            // Two floats are the normal and the third is the vertex link kept as a float: 7.0
            // gives link 7, while -1.0, 65535.0 or a value that is not a number gives
            // NAV_C_uwNone.
            const f32 x = r.F32(), y = r.F32(), link = r.F32();
            if (r.dry)
                continue;
            Data<V>(pPolygon->m_stNormals)[pPolygon->m_stNormals.m_ulCount++] = V{x, y, 0.0f};
            // A link outside the u16 range names no edge.
            const u16 l = (link >= 0.0f && link < 65535.0f) ? static_cast<u16>(static_cast<s32>(link)) : NAV_C_uwNone;
            Data<u16>(pPolygon->m_stVertexLinks)[pPolygon->m_stVertexLinks.m_ulCount++] = l;
        }
    }
    const u8 skip = r.U8();
    if (skip == 0xFF)
        r.U8();
    r.U8();
    // The entries, a byte and a reference each, are dropped but must still be read, or what
    // follows would start at the wrong place. k is held against both the bytes and the references
    // left.
    if (ulFlagsWord != 0xFFFF && (ulFlagsWord & 0x200) && skip != 0xFF) {
        const u32 k = r.U32();
        if (!r.Need(k) || k > LOA_fn_ulReferenceCount(r.b))
            return r.ok = false;
        for (u32 i = 0; i < k; ++i) {
            r.U8();
            r.Ref();
        }
    }
    if (!r.Fine())
        return r.ok = false;
    if (!r.dry)
        NAV_fn_vComputeRingCircles(pPolygon);
    return true;
}

// The slot is cleared first, so it holds null when nothing is requested, as for the keys 0 and -1.
void RequestInto(Reader& r, BIG_Key key, void** ppSlot)
{
    *ppSlot = nullptr;
    if (r.dry || key == 0 || key == BIG_Key(-1))
        return;
    LOA_fn_bResolveReference(key, ppSlot, 0);
}

// The stored fields are gathered in l and copied whole; only then are the references resolved,
// because they need the slots in *pLink and not those in the local copy. On a broken form *pLink
// is untouched.
bool ReadLink(Reader& r, NAV_st_GraphLink* pLink, NAV_st_NavGraph* pOwner)
{
    NAV_st_GraphLink l{};
    l.m_uwFlags = r.U16();
    l.m_uwOwnFirst = r.U16();
    l.m_uwOwnLast = r.U16();
    l.m_uwOtherFirst = r.U16();
    l.m_uwOtherLast = r.U16();
    l.m_astPoints[0] = r.Vec();
    l.m_astPoints[1] = r.Vec();
    l.m_pstOwner = pOwner;
    const BIG_Key other = r.Ref(), portal0 = r.Ref(), portal1 = r.Ref();
    if (!r.Fine())
        return r.ok = false;
    if (r.dry)
        return true;
    *pLink = l;
    RequestInto(r, NAV_fn_ulCheckShapeKey(other), reinterpret_cast<void**>(&pLink->m_pstOtherShape));
    RequestInto(r, portal0, reinterpret_cast<void**>(&pLink->m_apstPortals[0]));
    RequestInto(r, portal1, reinterpret_cast<void**>(&pLink->m_apstPortals[1]));
    return true;
}

bool ReadGraph(Reader& r, NAV_st_NavGraph* g, u32 ulShapes, u32 ulBody, u32 ulFlags)
{
    r.Ref();
    const u16 id = r.U16();
    if (!r.dry)
        g->m_uwGraphId = id;
    if (ulShapes) {
        const u16 n = r.U16();
        if (LOA_fn_bIsOverrun(r.b) || n > LOA_fn_ulReferenceCount(r.b))
            return r.ok = false;
        // Room for all shapes is made at once, as a later growth could move slots whose addresses
        // RequestInto has already handed on.
        if (!r.dry && n && !ENG_fn_bArrayResize(&g->m_stShapes, sizeof(void*), n))
            return r.ok = false;
        for (u32 i = 0; i < n; ++i) {
            const BIG_Key key = r.Ref();
            if (r.dry)
                continue;
            void** slot = &Data<void*>(g->m_stShapes)[g->m_stShapes.m_ulCount++];
            RequestInto(r, NAV_fn_ulCheckShapeKey(key), slot);
        }
    }
    if (!r.Fine())
        return r.ok = false;
    if (ulBody) {
        if (!ReadPolygon(r, &g->m_stOwnOutline, 1, ulFlags))
            return false;
        const f32 lo = r.F32(), hi = r.F32();
        if (!r.dry) {
            g->m_stOwnOutline.m_fMinHeight = lo;
            g->m_stOwnOutline.m_fMaxHeight = hi;
        }
        // The 34 bytes are five 16-bit fields of 2 bytes and two points of 12.
        const u16 links = r.U16();
        // Each stored link holds 34 bytes and three references.
        if (!r.Need(34u * links) || links * 3u > LOA_fn_ulReferenceCount(r.b))
            return r.ok = false;
        if (!r.dry && links && !ENG_fn_bArrayResize(&g->m_stGraphLinks, sizeof(NAV_st_GraphLink), links))
            return r.ok = false;
        for (u32 i = 0; i < links; ++i) {
            NAV_st_GraphLink* l = r.dry ? nullptr : &Data<NAV_st_GraphLink>(g->m_stGraphLinks)[i];
            if (!ReadLink(r, l, g))
                return false;
            // Raised link by link, so that a failure in the middle leaves only links that were
            // filled.
            if (!r.dry)
                g->m_stGraphLinks.m_ulCount = i + 1;
        }
        if (ulFlags & 0x200) {
            // The product is guarded against wrapping: 0x20000000 regions times 8 would be 0 in 32
            // bits and pass, so such counts ask for 0xFFFFFFFF bytes instead.
            const u32 regions = r.U32();
            // A stored polygon is at least eight bytes long.
            if (!r.Need(regions > 0xFFFFFFFFu / 8 ? 0xFFFFFFFFu : 8u * regions))
                return false;
            if (!r.dry)
                NAV_fn_vResizeRegions(&g->m_stOwnRegions, regions);
            // NAV_fn_vResizeRegions reports nothing; a count that differs shows that the block
            // could not grow.
            if (!r.dry && g->m_stOwnRegions.m_ulCount != regions)
                return r.ok = false;
            for (u32 i = 0; i < regions; ++i) {
                NAV_st_NavPolygon scratch;
                NAV_st_NavPolygon* p = r.dry ? &scratch : &Data<NAV_st_NavPolygon>(g->m_stOwnRegions)[i];
                if (!ReadPolygon(r, p, 0, ulFlags))
                    return false;
            }
        }
    }
    return r.Fine();
}

}  // namespace

// Checks the form in a dry pass, goes back to the mark and reads it for real. After a broken form
// the buffer stands where it stood before and the polygon is empty.
bool NAV_fn_bReadNavPolygon(LOA_st_LoadBuffer* pBuffer, NAV_st_NavPolygon* pPolygon, u32 ulNormals, u32 ulFlagsWord)
{
    const LOA_st_ReadMark mark = LOA_fn_stMark(pBuffer);
    Reader dry{pBuffer, true};
    const bool whole = ReadPolygon(dry, pPolygon, ulNormals, ulFlagsWord);
    LOA_fn_vRewind(pBuffer, mark);
    if (!whole) {
        NAV_fn_vClearPolygon(pPolygon);
        return false;
    }
    Reader real{pBuffer, false};
    if (!ReadPolygon(real, pPolygon, ulNormals, ulFlagsWord)) {
        NAV_fn_vClearPolygon(pPolygon);
        return false;
    }
    return true;
}

// A broken link leaves *pLink as it was and the buffer at the link's start.
void NAV_fn_vReadGraphLink(LOA_st_LoadBuffer* pBuffer, NAV_st_GraphLink* pLink, NAV_st_NavGraph* pOwner)
{
    const LOA_st_ReadMark mark = LOA_fn_stMark(pBuffer);
    Reader dry{pBuffer, true};
    const bool whole = ReadLink(dry, pLink, pOwner);
    LOA_fn_vRewind(pBuffer, mark);
    Reader real{pBuffer, false};
    if (whole)
        ReadLink(real, pLink, pOwner);
}

// The dry pass alone: it moves the buffer past a stored graph and tells whether it was whole,
// keeping nothing.
bool NAV_fn_bSkipNavGraph(LOA_st_LoadBuffer* pBuffer, u32 ulShapesOption, u32 ulBodyOption, u32 ulFlagsWord)
{
    NAV_st_NavGraph scratch{};
    Reader dry{pBuffer, true};
    return ReadGraph(dry, &scratch, ulShapesOption, ulBodyOption, ulFlagsWord);
}

// Expects a graph fresh from NAV_fn_pstInitNavGraph, since shapes and outline points are added to
// what the arrays hold. With no load buffer or a broken form the graph stays as it was.
void NAV_fn_vReadNavGraph(NAV_st_NavGraph* pGraph, u32 ulShapesOption, u32 ulBodyOption, u32 ulFlagsWord)
{
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    if (!b)
        return;
    const LOA_st_ReadMark mark = LOA_fn_stMark(b);
    Reader dry{b, true};
    const bool whole = ReadGraph(dry, pGraph, ulShapesOption, ulBodyOption, ulFlagsWord);
    if (!whole) {
        // Nothing of a broken form is kept; the cursor stays at the end.
        return;
    }
    LOA_fn_vRewind(b, mark);
    Reader real{b, false};
    if (!ReadGraph(real, pGraph, ulShapesOption, ulBodyOption, ulFlagsWord)) {
        // Only an allocation can fail here: give back what was read.
        NAV_fn_vFreeNavGraph(pGraph);
        NAV_fn_pstInitNavGraph(pGraph);
        return;
    }
    pGraph->m_pstOutline = &pGraph->m_stOwnOutline;
    pGraph->m_pstRegions = &pGraph->m_stOwnRegions;
    // Comes last, once the regions and the pointer to them are in place.
    NAV_fn_vBuildRegionIndex(pGraph);
}
