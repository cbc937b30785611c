#include "engine/physics/nav_polygons.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "engine/physics/nav_geometry.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_shape.h"
#include "trov/core/trov_log.h"

namespace {

using V = MTH_st_Vector3;

// Restarts of a cut or merge scan, and nested splits, that real outlines
// never come near; they keep a degenerate outline from looping.
constexpr u32 kMaxRestarts = 4096;
constexpr u32 kMaxSplitDepth = 256;
// The work of one merge or one cut pair: the edge (or vertex) pairs its
// tests walk, and the polygons the set it grows may hold. Real shapes stay
// far below both; the restart budget alone bounds iterations, not work, and
// each cut or split appends polygons to the set being walked, so damaged
// shapes could stall a world's load.
constexpr u64 kMaxMergeEdgeTests = u64(1) << 20;
constexpr u32 kMaxMergePolygons = 4096;

template <class T>
T* Data(const ENG_st_Array& a)
{
    return ENG_fn_pArrayData<T>(&a);
}

u32 Count(const NAV_st_ShapePolygon* p)
{
    return p->m_stVertices.m_ulCount;
}
const V* Verts(const NAV_st_ShapePolygon* p)
{
    return Data<V>(p->m_stVertices);
}
const NAV_st_EdgeLink* Links(const NAV_st_ShapePolygon* p)
{
    return Data<NAV_st_EdgeLink>(p->m_stEdgeLinks);
}
NAV_st_ShapePolygon* Poly(const ENG_st_Array* pSet, u32 i)
{
    return &Data<NAV_st_ShapePolygon>(*pSet)[i];
}
// The edge link of vertex i (none when the polygon has fewer links).
NAV_st_EdgeLink LinkOf(const NAV_st_ShapePolygon* p, u32 i)
{
    return i < p->m_stEdgeLinks.m_ulCount ? Links(p)[i] : NAV_st_EdgeLink{nullptr, 0};
}

f32 DistSq2D(const V& a, const V& b)
{
    const f32 dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool Append(NAV_st_ShapePolygon* p, const V& v, const NAV_st_EdgeLink& l)
{
    return NAV_fn_pAppendPoint(&p->m_stVertices, &v) && NAV_fn_bAppendEdgeLink(&p->m_stEdgeLinks, &l);
}

void FreeScratch(NAV_st_ShapePolygon* p)
{
    ENG_fn_vArrayFree(&p->m_stVertices);
    ENG_fn_vArrayFree(&p->m_stEdgeLinks);
}

// The working set as a set of the shape's own: cut and merged polygons must
// never change the polygons the shape was loaded with.
ENG_st_Array* OwnWorking(NAV_st_NavShape* pShape)
{
    if (pShape->m_pstWorkingPolygons && pShape->m_pstWorkingPolygons != &pShape->m_stLoadedPolygons)
        return pShape->m_pstWorkingPolygons;
    const bool changed = pShape->m_ucWorkingChanged;
    NAV_fn_vResetWorkingPolygons(pShape);
    pShape->m_ucWorkingChanged = changed;
    return pShape->m_pstWorkingPolygons != &pShape->m_stLoadedPolygons ? pShape->m_pstWorkingPolygons : nullptr;
}

// Adds the vertex pairs its tests walked to *pullTests; false when they
// would pass ullBudget, the set partly thinned.
bool ApplyFlagRules(NAV_st_NavShape* pShape, ENG_st_Array* pSet, u64 ullBudget, u64* pullTests)
{
    if (pShape->m_uwFlags & NAV_C_uwShapeOwnGraph)
        NAV_fn_vDropNegativePolygons(pSet);
    else if (pShape->m_uwFlags & NAV_C_uwShapeSubShape)
        return NAV_fn_bDropNestedHoles(pSet, ullBudget, pullTests);
    return true;
}

NAV_st_NavShape* Referred(const NAV_st_NavShape* pShape)
{
    return (pShape->m_uwFlags & NAV_C_uwShapeSubShape) ? static_cast<NAV_st_NavShape*>(pShape->m_pGraph) : nullptr;
}

}  // namespace

// The change under way on this thread; an inner one joins the outer.
struct NAV_st_ChangeAccess {
    static thread_local NAV_cl_ChangeBudget* t_pChange;
    static thread_local u64 t_ullWalked;
    // The bound a split, cut or merge whose own is ullOwn may walk.
    static u64 Bound(u64 ullOwn) { return t_pChange && t_pChange->m_ullLeft < ullOwn ? t_pChange->m_ullLeft : ullOwn; }
    // True when the change has nothing left: the caller keeps what it had.
    static bool Spent()
    {
        if (!t_pChange || t_pChange->m_ullLeft != 0)
            return false;
        ++t_pChange->m_ulKept;
        return true;
    }
    // Charges the work done; answers whether a refusal at ullBound was the
    // change's (counted, the line at its end) rather than the step's own.
    static bool Charge(u64 ullTests, u64 ullBound, u64 ullOwn, bool bRefused)
    {
        t_ullWalked += ullTests;
        if (!t_pChange)
            return false;
        t_pChange->m_ullLeft -= std::min(ullTests, t_pChange->m_ullLeft);
        if (!bRefused || ullBound >= ullOwn)
            return false;
        t_pChange->m_ullLeft = 0;
        ++t_pChange->m_ulKept;
        return true;
    }
};
thread_local NAV_cl_ChangeBudget* NAV_st_ChangeAccess::t_pChange = nullptr;
thread_local u64 NAV_st_ChangeAccess::t_ullWalked = 0;

u64 NAV_fn_ullEdgeTestsWalked()
{
    return NAV_st_ChangeAccess::t_ullWalked;
}

NAV_cl_ChangeBudget::NAV_cl_ChangeBudget(u64 ullEdgeTests, const char* szWhat)
    : m_pOuter(NAV_st_ChangeAccess::t_pChange), m_szWhat(szWhat), m_ullBound(ullEdgeTests), m_ullLeft(ullEdgeTests),
      m_ulKept(0)
{
    if (!m_pOuter)
        NAV_st_ChangeAccess::t_pChange = this;
}

NAV_cl_ChangeBudget::~NAV_cl_ChangeBudget()
{
    if (m_pOuter)
        return;
    NAV_st_ChangeAccess::t_pChange = nullptr;
    if (m_ulKept)
        Trov::LogF(Trov::LogError,
                   "NAV: %s left %u shape(s) or pair(s) as they were: rebuilding them all takes more than %llu edge "
                   "tests\n",
                   m_szWhat, m_ulKept, static_cast<unsigned long long>(m_ullBound));
}

namespace {

// The edge tests a split has walked, and where it stops.
struct SplitWork {
    u64 m_ullTests;
    u64 m_ullBudget;
    bool m_bOver;
};

// ulLimit: the set's count at which the split stops. Each polygon but the
// first starts at a crossing of two edges, so an outline of V edges gives at
// most 1 + V * V / 2 of them; a degenerate outline that would give more (its
// nested scans finding the same crossings again) stops there. The count
// bounds polygons, not work: each of them walks up to V steps of V edge
// tests, so the work has a bound of its own.
void Split(ENG_st_Array* pSet, u32 k, const NAV_st_ShapePolygon* pOutline, const V* pStart, u32 ulDepth, u32 ulLimit,
           SplitWork* pWork)
{
    const u32 n = Count(pOutline);
    if (pWork->m_bOver || ulDepth > kMaxSplitDepth || pSet->m_ulCount >= ulLimit ||
        !NAV_fn_vGrowShapePolygonSet(pSet, 1))
        return;
    const u32 index = pSet->m_ulCount - 1;
    ENG_fn_bArrayResize(&Poly(pSet, index)->m_stVertices, sizeof(V), n);
    ENG_fn_bArrayResize(&Poly(pSet, index)->m_stEdgeLinks, sizeof(NAV_st_EdgeLink), (n + 1u) & ~1u);
    const V* v = Verts(pOutline);
    V s{};
    bool hasStart = pStart != nullptr;
    if (pStart)
        s = *pStart;
    for (u32 i = k; i < n; ++i) {
        NAV_st_EdgeLink link = LinkOf(pOutline, i);
        if (hasStart)
            link.m_ucMark = 3;
        Append(Poly(pSet, index), hasStart ? s : v[i], link);
        if (pWork->m_ullTests + n > pWork->m_ullBudget) {
            pWork->m_bOver = true;
            return;
        }
        pWork->m_ullTests += n;
        V x;
        const s32 j = NAV_fn_lFirstOutlineCrossing(hasStart ? &s : nullptr, pOutline, i, &x);
        if (j > s32(i) && !(hasStart && x.x == s.x && x.y == s.y && x.z == s.z)) {
            // The loop that starts at the crossing is a polygon of its own;
            // this one goes on from the crossing along edge j.
            Split(pSet, i, pOutline, &x, ulDepth + 1, ulLimit, pWork);
            if (pWork->m_bOver)
                return;
            s = x;
            hasStart = true;
            i = u32(j) - 1;
            continue;
        }
        if (j >= 0 && j <= s32(i) && pStart && u32(j) <= k)
            return;
        hasStart = false;
    }
}

// Appends the run of the polygon's vertices from first on (wrapping), with
// their links, by the outline insertion rule.
void InsertRun(NAV_st_ShapePolygon* pOutline, u32* pulAt, const NAV_st_ShapePolygon* p, u32 ulFirst, u32 ulCount)
{
    const u32 n = Count(p);
    for (u32 k = 0; k < ulCount; ++k) {
        const u32 i = (ulFirst + k) % n;
        const NAV_st_EdgeLink l = LinkOf(p, i);
        NAV_fn_bInsertOutlineVertex(&Verts(p)[i], &l, pOutline, pulAt);
    }
}

// Where a hole f crosses the edge of an outer polygon v: the point, the
// edges of both and how far along each, and whether f enters v there.
struct HoleCrossing {
    V point;
    u32 vEdge, fEdge;
    f32 vAt, fAt;
    bool entry;
};

f32 Along(const V& p, const V& q, const V& x)
{
    const f32 dx = q.x - p.x, dy = q.y - p.y, len = dx * dx + dy * dy;
    return len > 0.0f ? ((x.x - p.x) * dx + (x.y - p.y) * dy) / len : 0.0f;
}

// Every crossing of f with v, by the rules of the edge search: edges that
// run parallel, and crossings at an end of either edge, do not count.
std::vector<HoleCrossing> HoleCrossings(const NAV_st_ShapePolygon* v, const NAV_st_ShapePolygon* f)
{
    std::vector<HoleCrossing> out;
    const u32 vn = Count(v), fn = Count(f);
    const V* pv = Verts(v);
    const V* pf = Verts(f);
    for (u32 i = 0; i < vn; ++i) {
        const V& p = pv[i];
        const V& q = pv[(i + 1) % vn];
        for (u32 j = 0; j < fn; ++j) {
            const V& a = pf[j];
            const V& b = pf[(j + 1) % fn];
            f32 c;
            V x;
            if (!NAV_fn_bEdgeCrossing(&p, &q, &a, &b, &x, &c))
                continue;
            const f32 vAt = Along(p, q, x), fAt = Along(a, b, x);
            // Outlines too far out for their crossings to be ordered along
            // them describe no cut.
            if (!std::isfinite(vAt) || !std::isfinite(fAt))
                return {};
            // f's edge turned left of v's edge points into v.
            out.push_back(HoleCrossing{x, i, j, vAt, fAt, c < 0.0f});
        }
    }
    return out;
}

// For each crossing, the one that follows it along v (by v) or along f.
std::vector<u32> NextAlong(const std::vector<HoleCrossing>& c, bool byV)
{
    std::vector<u32> order(c.size());
    for (u32 k = 0; k < order.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(), [&](u32 a, u32 b) {
        const u32 ea = byV ? c[a].vEdge : c[a].fEdge, eb = byV ? c[b].vEdge : c[b].fEdge;
        if (ea != eb)
            return ea < eb;
        return (byV ? c[a].vAt : c[a].fAt) < (byV ? c[b].vAt : c[b].fAt);
    });
    std::vector<u32> next(c.size());
    for (u32 k = 0; k < order.size(); ++k)
        next[order[k]] = order[(k + 1) % order.size()];
    return next;
}

// Appends the vertices of p (with their links) passed on the way forward
// from a crossing on edge `from` at `fromAt` to one on edge `to` at `toAt`;
// answers how many.
u32 AppendBetween(NAV_st_ShapePolygon* w, const NAV_st_ShapePolygon* p, u32 from, f32 fromAt, u32 to, f32 toAt)
{
    const u32 n = Count(p);
    const u32 count = from == to ? (toAt > fromAt ? 0 : n) : (to + n - from) % n;
    for (u32 s = 1; s <= count; ++s) {
        const u32 i = (from + s) % n;
        Append(w, Verts(p)[i], LinkOf(p, i));
    }
    return count;
}

// One hole f against one outer polygon v of the referred shape: v is
// replaced by what f leaves of it, one polygon per piece, each crossing
// point marked 3; false when f does not cross v. Every piece starts where f
// enters v, follows f while it lies inside v and v while it lies outside f;
// the first piece starts at the entry that follows f's first exit along v.
// The work beyond the edge pairs (the crossings sorted, the vertices each
// piece walks) is added to *pullWork: pieces that walk the outlines over
// and over would do far more than the pairs. Past ullBudget it stops, v as
// it was, and answers false with *pbOver set.
bool CutHole(ENG_st_Array* pSet, u32 vi, const NAV_st_ShapePolygon* f, u64 ullBudget, u64* pullWork, bool* pbOver)
{
    const NAV_st_ShapePolygon* v = Poly(pSet, vi);
    const u32 vn = Count(v), fn = Count(f);
    if (vn < 3 || fn < 3)
        return false;
    const std::vector<HoleCrossing> c = HoleCrossings(v, f);
    if (c.empty() || c.size() % 2)
        return false;
    *pullWork += 2u * u64(c.size()) * u64(std::bit_width(c.size()));
    auto over = [&] {
        if (*pullWork <= ullBudget)
            return false;
        *pbOver = true;
        return true;
    };
    if (over())
        return false;
    const std::vector<u32> nextV = NextAlong(c, true), nextF = NextAlong(c, false);
    // Entries and exits alternate along both outlines, or the crossings
    // (a touch at a vertex, say) do not describe a cut.
    for (u32 k = 0; k < c.size(); ++k)
        if (c[k].entry == c[nextV[k]].entry || c[k].entry == c[nextF[k]].entry)
            return false;
    u32 firstExit = 0;
    for (u32 k = 1; k < c.size(); ++k) {
        const HoleCrossing& a = c[k];
        const HoleCrossing& b = c[firstExit];
        if (!a.entry && (b.entry || a.vEdge < b.vEdge || (a.vEdge == b.vEdge && a.vAt < b.vAt)))
            firstExit = k;
    }

    std::vector<bool> used(c.size(), false);
    std::vector<NAV_st_ShapePolygon> pieces;
    auto crossingLink = [&](u32 k) {
        NAV_st_EdgeLink l = LinkOf(v, c[k].vEdge);
        l.m_ucMark = 3;
        return l;
    };
    auto freePieces = [&] {
        for (NAV_st_ShapePolygon& w : pieces)
            FreeScratch(&w);
    };
    for (u32 start = nextV[firstExit], seen = 0; seen < c.size(); ++seen, start = nextV[nextV[start]]) {
        if (used[start])
            continue;
        // A piece grows as it walks: most are small, and room for both
        // outlines in each would cost every piece the whole of both.
        NAV_st_ShapePolygon w{};
        u32 k = start;
        for (u32 guard = 0; guard < c.size(); ++guard) {
            used[k] = true;
            Append(&w, c[k].point, crossingLink(k));
            const u32 x = nextF[k];
            *pullWork += 2u + AppendBetween(&w, f, c[k].fEdge, c[k].fAt, c[x].fEdge, c[x].fAt);
            used[x] = true;
            Append(&w, c[x].point, crossingLink(x));
            const u32 e = nextV[x];
            *pullWork += AppendBetween(&w, v, c[x].vEdge, c[x].vAt, c[e].vEdge, c[e].vAt);
            k = e;
            if (k == start || over())
                break;
        }
        if (*pbOver) {
            FreeScratch(&w);
            freePieces();
            return false;
        }
        if (k == start)
            pieces.push_back(w);
        else
            FreeScratch(&w);
    }
    // The pieces' copies, and v's removal moving every polygon after it.
    *pullWork += pieces.size() + (pSet->m_ulCount - vi);
    if (over()) {
        freePieces();
        return false;
    }
    for (NAV_st_ShapePolygon& w : pieces) {
        if (NAV_fn_fPolygonArea(&w) > 0.0f)
            NAV_fn_vCopyShapePolygon(pSet, &w);
        FreeScratch(&w);
    }
    NAV_fn_vRemoveShapePolygon(pSet, vi);
    return true;
}

}  // namespace

u16 NAV_fn_uwSumRuns(const NAV_st_NavPolygon* pPolygon)
{
    u16 uwSum = 0;
    const auto* puw = pPolygon ? static_cast<const u16*>(pPolygon->m_stRingLengths.m_pData) : nullptr;
    for (u32 k = 0; puw && k < pPolygon->m_stRingLengths.m_ulCount; ++k)
        uwSum = u16(uwSum + puw[k]);
    return uwSum;
}

bool NAV_fn_bPolygonSet(const NAV_st_NavPolygon* pPolygon, GEO_st_PolygonSet* pSet)
{
    *pSet = GEO_st_PolygonSet{};
    if (!pPolygon || pPolygon->m_stRingLengths.m_ulCount > 0xFFFF)
        return false;
    const auto* puw = static_cast<u16*>(pPolygon->m_stRingLengths.m_pData);
    u32 ulSum = 0;
    for (u32 k = 0; puw && k < pPolygon->m_stRingLengths.m_ulCount; ++k)
        ulSum += puw[k];
    if (ulSum > pPolygon->m_stPoints.m_ulCount)
        return false;
    pSet->m_uwRingCount = u16(puw ? pPolygon->m_stRingLengths.m_ulCount : 0);
    pSet->m_pVertices = static_cast<MTH_st_Vector3*>(pPolygon->m_stPoints.m_pData);
    pSet->m_puwVertexCounts = const_cast<u16*>(puw);
    return true;
}

void NAV_fn_vBuildCornerOutline(NAV_st_ShapePolygon* pOutline, NAV_st_NavShape* pShape)
{
    const f32 r = NAV_fn_fGetKindClearance(pShape);
    const u32 n = pShape->m_stSubShapes.m_ulCount;
    auto** subs = Data<NAV_st_SubShape*>(pShape->m_stSubShapes);
    for (u32 i = 0; i < n; ++i) {
        const V* p = NAV_fn_pstGetSubShapePosition(subs[(i + n - 1) % n]);
        const V* c = NAV_fn_pstGetSubShapePosition(subs[i]);
        const V* nx = NAV_fn_pstGetSubShapePosition(subs[(i + 1) % n]);
        NAV_fn_vOffsetCorner(nx, pOutline, i, p, c, r, pShape);
    }
    if (Count(pOutline) == 2) {
        const V p0 = Verts(pOutline)[0], p1 = Verts(pOutline)[1];
        const V d{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        const f32 len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (len > 0.0f) {
            const f32 s = NAV_C_fOutlineStub / len;
            const V stub{p1.x + s * -d.y, p1.y + s * d.x, p1.z + s * d.z};
            NAV_st_EdgeLink l = LinkOf(pOutline, 1);
            l.m_ucMark = 3;
            Append(pOutline, stub, l);
        }
    }
}

void NAV_fn_vOffsetCorner(const MTH_st_Vector3* pNext, NAV_st_ShapePolygon* pOutline, u32 ulCorner,
                          const MTH_st_Vector3* pPrevious, const MTH_st_Vector3* pCorner, f32 r, NAV_st_NavShape* pShape)
{
    const V& c = *pCorner;
    V a{pPrevious->x - c.x, pPrevious->y - c.y, 0.0f};
    V b{pNext->x - c.x, pNext->y - c.y, 0.0f};
    const f32 la = std::sqrt(a.x * a.x + a.y * a.y), lb = std::sqrt(b.x * b.x + b.y * b.y);
    if (la == 0.0f || lb == 0.0f)
        return;
    a.x /= la;
    a.y /= la;
    b.x /= lb;
    b.y /= lb;
    const V o1{r * a.y, -r * a.x, 0.0f};
    const V o2{-r * b.y, r * b.x, 0.0f};
    auto add = [&](f32 x, f32 y, u8 mark) {
        const V p{c.x + x, c.y + y, c.z};
        NAV_fn_pAppendOutlinePoint(&p, pOutline, ulCorner, mark, pShape);
    };
    if (a.x * b.y - a.y * b.x > 0.0f) {
        const f32 dot = a.x * b.x + a.y * b.y;
        if (dot > NAV_C_fBevelDot)
            add(o1.x, o1.y, 0);
        V m{o1.x + o2.x, o1.y + o2.y, 0.0f};
        const f32 lm = std::sqrt(m.x * m.x + m.y * m.y);
        if (lm > 0.0f) {
            m.x *= r / lm;
            m.y *= r / lm;
        }
        add(m.x, m.y, 1);
        if (dot > NAV_C_fBevelDot)
            add(o2.x, o2.y, 2);
        return;
    }
    const V p1{pPrevious->x + o1.x, pPrevious->y + o1.y, c.z}, c1{c.x + o1.x, c.y + o1.y, c.z};
    const V c2{c.x + o2.x, c.y + o2.y, c.z}, n2{pNext->x + o2.x, pNext->y + o2.y, c.z};
    V x;
    if (NAV_fn_bSegmentsCross(&p1, &c1, &c2, &n2, &x)) {
        add(x.x - c.x, x.y - c.y, 1);
        return;
    }
    V m{o1.x + o2.x, o1.y + o2.y, 0.0f};
    if (std::fabs(m.x) >= 1e-9f || std::fabs(m.y) >= 1e-9f) {
        const f32 lm = std::sqrt(m.x * m.x + m.y * m.y);
        m.x *= r / lm;
        m.y *= r / lm;
    }
    add(m.x, m.y, 1);
}

MTH_st_Vector3* NAV_fn_pAppendOutlinePoint(const MTH_st_Vector3* pPoint, NAV_st_ShapePolygon* pOutline, u32 ulCorner,
                                           u8 ucMark, NAV_st_NavShape* pShape)
{
    const u32 n = Count(pOutline);
    if (ulCorner > 0 && n > 0) {
        if (DistSq2D(*pPoint, Verts(pOutline)[n - 1]) < NAV_C_fNearPointSq)
            return nullptr;
        if (ulCorner >= 2 && DistSq2D(*pPoint, Verts(pOutline)[0]) < NAV_C_fNearPointSq)
            return nullptr;
    }
    NAV_st_SubShape* sub =
        ulCorner < pShape->m_stSubShapes.m_ulCount ? Data<NAV_st_SubShape*>(pShape->m_stSubShapes)[ulCorner] : nullptr;
    if (!Append(pOutline, *pPoint, NAV_st_EdgeLink{sub, ucMark}))
        return nullptr;
    return &Data<V>(pOutline->m_stVertices)[Count(pOutline) - 1];
}

bool NAV_fn_bSplitOutline(ENG_st_Array* pSet, u32 k, const NAV_st_ShapePolygon* pOutline, const MTH_st_Vector3* pStart,
                          u64 ullBudget, u64* pullTests)
{
    const u64 most = 1u + u64(Count(pOutline)) * Count(pOutline) / 2u;
    const u64 limit = pSet->m_ulCount + most;
    SplitWork work{0, ullBudget, false};
    Split(pSet, k, pOutline, pStart, 0, limit > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(limit), &work);
    *pullTests += work.m_ullTests;
    return !work.m_bOver;
}

void NAV_fn_vBuildPolygonsFromOutline(NAV_st_NavShape* pShape, const NAV_st_ShapePolygon* pOutline)
{
    if (pShape->m_uwKind & 0x8)
        return;
    ENG_st_Array* set = NAV_fn_pOwnWorkingPolygons(pShape);
    if (!set || NAV_st_ChangeAccess::Spent())
        return;
    // What the shape held, given back when the split is refused.
    ENG_st_Array saved{};
    NAV_fn_vCopyShapePolygonSet(&saved, set);
    NAV_fn_vClearShapePolygonSet(set);
    if (Count(pOutline) > set->m_ulCapacity)
        ENG_fn_bArrayResize(set, sizeof(NAV_st_ShapePolygon), Count(pOutline));
    u64 tests = 0;
    const u64 bound = NAV_st_ChangeAccess::Bound(NAV_C_ullMaxSplitEdgeTests);
    bool refused = Count(pOutline) && !NAV_fn_bSplitOutline(set, 0, pOutline, nullptr, bound, &tests);
    // The holes' tests share the split's bound: a split into thousands of
    // holes costs more in their pairs than in the split.
    if (!refused)
        refused = !ApplyFlagRules(pShape, set, bound - tests, &tests);
    if (NAV_st_ChangeAccess::Charge(tests, bound, NAV_C_ullMaxSplitEdgeTests, refused)) {
        NAV_fn_vCopyShapePolygonSet(set, &saved);
    } else if (refused) {
        Trov::LogF(Trov::LogError,
                   "NAV: navigation shape of area %u keeps its polygons: splitting its outline of %u points takes "
                   "more than %llu edge tests\n",
                   u32(pShape->m_uwAreaId), Count(pOutline), static_cast<unsigned long long>(NAV_C_ullMaxSplitEdgeTests));
        NAV_fn_vCopyShapePolygonSet(set, &saved);
    }
    NAV_fn_vClearShapePolygonSet(&saved);
    ENG_fn_vArrayFree(&saved);
}

void NAV_fn_vBuildPolygonsFromCorners(NAV_st_NavShape* pShape)
{
    if (pShape->m_uwKind & 0x8)
        return;
    NAV_st_ShapePolygon outline{};
    const u32 corners = pShape->m_stSubShapes.m_ulCount;
    if (corners) {
        ENG_fn_bArrayResize(&outline.m_stVertices, sizeof(V), 3 * corners);
        ENG_fn_bArrayResize(&outline.m_stEdgeLinks, sizeof(NAV_st_EdgeLink), ((3 * corners) + 1u) & ~1u);
    }
    NAV_fn_vBuildCornerOutline(&outline, pShape);
    NAV_fn_vBuildPolygonsFromOutline(pShape, &outline);
    FreeScratch(&outline);
}

void NAV_fn_vAssignReferringShape(NAV_st_NavShape* const* ppShapes, u32 ulCount, NAV_st_NavShape* pShape)
{
    pShape->m_pGraph = nullptr;
    auto** subs = Data<NAV_st_SubShape*>(pShape->m_stSubShapes);
    for (u32 s = 0; s < ulCount; ++s) {
        NAV_st_NavShape* candidate = ppShapes[s];
        if (!candidate || (reinterpret_cast<uintptr_t>(candidate) & 1) || !(candidate->m_uwFlags & NAV_C_uwShapeOwnGraph) ||
            !(candidate->m_uwKind & (pShape->m_uwKind & 0xFF)))
            continue;
        const NAV_st_NavGraph* area = static_cast<const NAV_st_NavGraph*>(candidate->m_pGraph);
        if (!area)
            continue;
        for (u32 i = 0; i < pShape->m_stSubShapes.m_ulCount; ++i) {
            if (!subs[i] || !subs[i]->m_pstTarget)
                continue;
            if (!NAV_fn_bPointInArea(area, NAV_fn_pstGetSubShapePosition(subs[i])))
                continue;
            auto* current = static_cast<NAV_st_NavShape*>(pShape->m_pGraph);
            bool take = current == nullptr;
            if (!take) {
                // The shape already chosen keeps the sharing shape while its
                // own first corner lies in this candidate's area too.
                const NAV_st_SubShape* first =
                    current->m_stSubShapes.m_ulCount ? Data<NAV_st_SubShape*>(current->m_stSubShapes)[0] : nullptr;
                take = !first || !first->m_pstTarget || !NAV_fn_bPointInArea(area, NAV_fn_pstGetSubShapePosition(first));
            }
            if (take)
                pShape->m_pGraph = candidate;
            break;
        }
    }
    if (auto* chosen = static_cast<NAV_st_NavShape*>(pShape->m_pGraph))
        if (auto* g = static_cast<NAV_st_NavGraph*>(chosen->m_pGraph))
            ENG_fn_bArrayAddUniquePointer(&g->m_stShapes, pShape);
}

void NAV_fn_vCutOverlaps(NAV_st_NavShape* const* ppShapes, u32 ulCount, u32 ulPosition, NAV_st_NavShape* pShape)
{
    for (u32 k = ulPosition + 1; k < ulCount; ++k)
        if (ppShapes[k] && ppShapes[k] != pShape && Referred(ppShapes[k]) == Referred(pShape))
            NAV_fn_vCutPair(pShape, ppShapes[k]);
}

void NAV_fn_vCutPair(NAV_st_NavShape* pX, NAV_st_NavShape* pY)
{
    if (pX->m_uwKind & 0x8)
        return;
    ENG_st_Array* ex = OwnWorking(pX);
    ENG_st_Array* hy = OwnWorking(pY);
    if (!ex || !hy || NAV_st_ChangeAccess::Spent())
        return;
    const u64 bound = NAV_st_ChangeAccess::Bound(kMaxMergeEdgeTests);
    // Every restart follows a removal from X, or a merge whose polygon the
    // next restart removes from X: a few per polygon of X and Y at the start
    // cover every real pair.
    const u64 budget = 4u * (u64(ex->m_ulCount) + hy->m_ulCount) + 8u;
    // What both held, given back when the pair is refused.
    ENG_st_Array savedX{}, savedY{};
    NAV_fn_vCopyShapePolygonSet(&savedX, ex);
    NAV_fn_vCopyShapePolygonSet(&savedY, hy);
    const u8 changedY = pY->m_ucWorkingChanged;
    u64 tests = 0;
    bool refused = false;
    for (u32 restarts = 0; restarts < kMaxRestarts && restarts < budget && !refused; ++restarts) {
        bool again = false;
        for (u32 ei = 0; ei < ex->m_ulCount && !again && !refused; ++ei) {
            for (u32 hi = 0; hi < hy->m_ulCount && !again; ++hi) {
                const NAV_st_ShapePolygon* e = Poly(ex, ei);
                const NAV_st_ShapePolygon* h = Poly(hy, hi);
                // The containment test and the crossing searches each walk
                // the pairs of e's and h's edges once at the most; removing
                // e or h moves every polygon after it.
                tests += 3u * u64(Count(e)) * Count(h) + (ex->m_ulCount - ei) + (hy->m_ulCount - hi);
                if (tests > bound || hy->m_ulCount > kMaxMergePolygons) {
                    refused = true;
                    break;
                }
                if (NAV_fn_bPolygonInside(e, h)) {
                    NAV_fn_vRemoveShapePolygon(ex, ei);
                    again = true;
                    break;
                }
                const u32 en = Count(e), hn = Count(h);
                if (en < 3 || hn < 3)
                    continue;
                u32 hEdge = 0;
                V c1, c2;
                const s32 m = NAV_fn_lFindPolygonCrossing(e, 0, h, 1, &hEdge, &c1, nullptr);
                if (m < 0)
                    continue;
                u32 l = hEdge;
                const s32 t = NAV_fn_lFindPolygonCrossing(e, u32(m), h, 0, &l, &c2, &c1);
                if (t < 0)
                    continue;
                // Along h from where it leaves e until it enters e again.
                s32 found = -1, c = -1;
                V c3{};
                V from = c2;
                for (u32 step = 0; step < hn + 1; ++step) {
                    const u32 i = (l + step) % hn;
                    const V& to = Verts(h)[(i + 1) % hn];
                    c = NAV_fn_lFindEdgeCrossing(e, &from, &to, u32(t), 1, &c3, 0);
                    if (c >= 0) {
                        found = s32(i);
                        break;
                    }
                    from = to;
                }
                if (found < 0) {
                    NAV_fn_vRemoveShapePolygon(ex, ei);
                    again = true;
                    break;
                }
                NAV_st_ShapePolygon merged{};
                u32 at = 0;
                NAV_st_EdgeLink l3 = LinkOf(h, u32(found));
                l3.m_ucMark = 3;
                NAV_fn_bInsertOutlineVertex(&c3, &l3, &merged, &at);
                InsertRun(&merged, &at, h, u32(found) + 1, (l + hn - u32(found) - 1) % hn + 1);
                NAV_st_EdgeLink l2 = LinkOf(e, u32(t));
                l2.m_ucMark = 3;
                NAV_fn_bInsertOutlineVertex(&c2, &l2, &merged, &at);
                InsertRun(&merged, &at, e, u32(t) + 1, (u32(c) + en - u32(t) - 1) % en + 1);
                NAV_fn_vRemoveShapePolygon(hy, hi);
                const u32 before = hy->m_ulCount;
                // The split itself may walk no more than what the pair has
                // left.
                u64 split = 0;
                if (Count(&merged) && !NAV_fn_bSplitOutline(hy, 0, &merged, nullptr, bound - tests, &split))
                    refused = true;
                tests += split;
                // Each polygon of the split walks the outline's edge pairs.
                tests += u64(Count(&merged)) * Count(&merged) * (hy->m_ulCount - before + 1u);
                FreeScratch(&merged);
                if (refused || tests > bound || !ApplyFlagRules(pY, hy, bound - tests, &tests))
                    refused = true;
                pY->m_ucWorkingChanged = 1;
                again = true;
            }
        }
        if (!again)
            break;
    }
    const bool changeSpent = NAV_st_ChangeAccess::Charge(tests, bound, kMaxMergeEdgeTests, refused);
    if (refused) {
        if (!changeSpent)
            Trov::LogF(Trov::LogError,
                       "NAV: navigation shapes of areas %u and %u left apart: merging their overlaps takes more than "
                       "%llu edge tests or %u polygons\n",
                       u32(pX->m_uwAreaId), u32(pY->m_uwAreaId), static_cast<unsigned long long>(kMaxMergeEdgeTests),
                       kMaxMergePolygons);
        NAV_fn_vCopyShapePolygonSet(ex, &savedX);
        NAV_fn_vCopyShapePolygonSet(hy, &savedY);
        pY->m_ucWorkingChanged = changedY;
    }
    for (ENG_st_Array* saved : {&savedX, &savedY}) {
        NAV_fn_vClearShapePolygonSet(saved);
        ENG_fn_vArrayFree(saved);
    }
}

void NAV_fn_vMergeIntoReferredShape(NAV_st_NavShape* pShape)
{
    NAV_st_NavShape* t = Referred(pShape);
    if (!t || (pShape->m_uwKind & 0x8))
        return;
    ENG_st_Array* x = OwnWorking(pShape);
    ENG_st_Array* tw = OwnWorking(t);
    if (!x || !tw || NAV_st_ChangeAccess::Spent())
        return;
    const u64 bound = NAV_st_ChangeAccess::Bound(kMaxMergeEdgeTests);
    // What the referred shape held, given back when the merge is refused.
    ENG_st_Array saved{};
    NAV_fn_vCopyShapePolygonSet(&saved, tw);
    u64 tests = 0;
    bool refused = false;
    // Each removal from x moves every polygon after it: x may hold thousands.
    auto removeFromX = [&](u32 i) {
        tests += x->m_ulCount - i;
        if (tests > bound)
            return !(refused = true);
        NAV_fn_vRemoveShapePolygon(x, i);
        return true;
    };
    for (u32 i = 0; i < x->m_ulCount && !refused;) {
        if (NAV_fn_fPolygonArea(Poly(x, i)) > 0.0f) {
            NAV_fn_vCopyShapePolygon(tw, Poly(x, i));
            removeFromX(i);
        } else {
            ++i;
        }
    }
    u32 budget = kMaxRestarts;
    for (u32 vi = 0; vi < tw->m_ulCount && budget && !refused; --budget) {
        if (NAV_fn_fPolygonArea(Poly(tw, vi)) <= 0.0f) {
            ++vi;
            continue;
        }
        bool removed = false;
        for (u32 fi = 0; fi < x->m_ulCount && !removed;) {
            if (NAV_fn_fPolygonArea(Poly(x, fi)) >= 0.0f) {
                if (!removeFromX(fi))
                    break;
                fi = 0;
                continue;
            }
            tests += u64(Count(Poly(tw, vi))) * Count(Poly(x, fi));
            if (tests > bound || tw->m_ulCount > kMaxMergePolygons) {
                refused = true;
                break;
            }
            bool over = false;
            removed = CutHole(tw, vi, Poly(x, fi), bound, &tests, &over);
            if (over) {
                refused = true;
                break;
            }
            ++fi;
        }
        // v gave way to what is left of it (appended at the end, visited
        // later against the remaining holes).
        if (!removed)
            ++vi;
    }
    const bool changeSpent = NAV_st_ChangeAccess::Charge(tests, bound, kMaxMergeEdgeTests, refused);
    if (refused) {
        if (!changeSpent)
            Trov::LogF(Trov::LogError,
                       "NAV: navigation shape of area %u refused: merging it into the shape it refers to takes more "
                       "than %llu edge tests or %u polygons\n",
                       u32(pShape->m_uwAreaId), static_cast<unsigned long long>(kMaxMergeEdgeTests), kMaxMergePolygons);
        NAV_fn_vCopyShapePolygonSet(tw, &saved);
        NAV_fn_vClearShapePolygonSet(x);
    }
    NAV_fn_vClearShapePolygonSet(&saved);
    ENG_fn_vArrayFree(&saved);
}
