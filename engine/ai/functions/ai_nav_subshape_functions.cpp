#include "engine/ai/functions/ai_nav_subshape_functions.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/ai/ai_tracks.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_records.h"
#include "engine/physics/nav_shape.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"

#include <algorithm>
#include <cmath>

namespace {

GAO_st_GameObject* Current()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

u32 Count(const NAV_st_NavShape* s)
{
    return s && s->m_stSubShapes.m_pData ? s->m_stSubShapes.m_ulCount : 0;
}

NAV_st_SubShape* SubShape(const NAV_st_NavShape* s, u32 i)
{
    return i < Count(s) ? static_cast<NAV_st_SubShape* const*>(s->m_stSubShapes.m_pData)[i] : nullptr;
}

// A walk of the world's shapes is the run's work, paid before it (a loop of
// queries over a world of many shapes ends with its budget); false when the
// run cannot pay, and then nothing is walked.
bool PayShapeWalk()
{
    const WOR_st_World* w = WOR_g_CurrentWorld;
    return AI_fn_bChargeItems(w ? w->m_stNavShapeTable.m_ulCount : 0);
}

// The index of the object's sub-shape in the shape (NAV_C_uwNone when none),
// the parts walked to find it paid as the run's work: a loop stepping
// through a shape of many parts pays each step's walk. None when the run
// cannot pay.
u16 FindPart(const NAV_st_NavShape* s, const GAO_st_GameObject* o)
{
    const u16 i = NAV_fn_sFindSubShape(s, o);
    return AI_fn_bChargeItems(i == NAV_C_uwNone ? std::min<u32>(Count(s), NAV_C_uwNone) : i + 1u) ? i : NAV_C_uwNone;
}

// The nearest sub-shape object of the shape; only a strictly nearer one
// replaces the best.
void Nearest(const NAV_st_NavShape* s, const MTH_st_Vector3& p, f32* pfBest, GAO_st_GameObject** ppBest)
{
    for (u32 i = 0; i < Count(s); ++i) {
        const NAV_st_SubShape* ss = SubShape(s, i);
        if (!ss || !ss->m_pstTarget)
            continue;
        const MTH_st_Vector3 q = NAV_fn_stObjectPosition(ss->m_pstTarget);
        const f32 dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        const f32 f = dx * dx + dy * dy + dz * dz;
        if (!*ppBest || f < *pfBest) {
            *pfBest = f;
            *ppBest = ss->m_pstTarget;
        }
    }
}

alignas(4) AI_st_NavSubShapeRecord g_stRecord{};

// The current object's sub-shape in its own shape; null when it is no shape
// object or not in its shape's table.
const NAV_st_SubShape* OwnSubShape(const NAV_st_NavShape** ppShape = nullptr)
{
    const NAV_st_NavShape* s = AI_fn_pNavGetOwnShape();
    if (ppShape)
        *ppShape = s;
    return s ? SubShape(s, FindPart(s, Current())) : nullptr;
}

// The link of the current object's sub-shape; null without one.
const NAV_st_PortalReference* OwnLink()
{
    const NAV_st_NavShape* s = nullptr;
    const NAV_st_SubShape* ss = OwnSubShape(&s);
    return ss ? NAV_fn_pstGetShapeLink(s, ss->m_uwCornerId) : nullptr;
}

f32 Distance(const NAV_st_SubShape* ss, const MTH_st_Vector3& p)
{
    const MTH_st_Vector3 q = ss->m_pstTarget ? NAV_fn_stObjectPosition(ss->m_pstTarget) : ss->m_stPosition;
    const f32 dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The object of the sub-shape a step (+1 or -1) from the object's.
GAO_st_GameObject* Step(const NAV_st_NavShape* s, const GAO_st_GameObject* o, bool bForward)
{
    const u32 n = Count(s);
    if (n == 0)
        return nullptr;
    const u32 first = bForward ? 0 : n - 1;
    if (!o)
        return AI_fn_poNavGetSubShape(s, first);
    const u16 i = FindPart(s, o);
    if (i == NAV_C_uwNone)
        return nullptr;
    const u32 last = bForward ? n - 1 : 0;
    if (i == last)
        return (s->m_uwFlags & NAV_C_uwShapeKeepLinkEnds) ? AI_fn_poNavGetSubShape(s, first) : nullptr;
    return AI_fn_poNavGetSubShape(s, bForward ? i + 1u : i - 1u);
}

}  // namespace

GAO_st_GameObject* AI_fn_poNavNearestSubShape(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint)
{
    if (!pPoint)
        return nullptr;
    f32 fBest = 0.0f;
    GAO_st_GameObject* pBest = nullptr;
    if (pShape) {
        // One shape's parts are as many as it was loaded with.
        if (AI_fn_bChargeItems(Count(pShape)))
            Nearest(pShape, *pPoint, &fBest, &pBest);
        return pBest;
    }
    if (!PayShapeWalk())
        return nullptr;
    u64 ullSubShapes = 0;
    WOR_fn_vForEachNavShape(WOR_g_CurrentWorld, [&](const NAV_st_NavShape* s) {
        ullSubShapes += Count(s);
        Nearest(s, *pPoint, &fBest, &pBest);
    });
    return AI_fn_bChargeItems(ullSubShapes) ? pBest : nullptr;
}

NAV_st_NavShape* AI_fn_pNavGetOwnShape()
{
    const GAO_st_GameObject* o = Current();
    return AI_fn_bNavIsShapeObject() && (o->m_ulIdentityFlags & GAO_C_ulExtended) && o->m_pstExtended
               ? o->m_pstExtended->m_pstOwnNavShape
               : nullptr;
}

bool AI_fn_bNavIsShapeObject()
{
    const GAO_st_GameObject* o = Current();
    return o && o->m_ucKind == GAO_C_ucKindNavShapeOwner;
}

u16 AI_fn_lNavGetSubShapeCount(const NAV_st_NavShape* pShape)
{
    return u16(Count(pShape));
}

s32 AI_fn_lNavPushOwnSubShapeRecord()
{
    GAO_st_GameObject* o = Current();
    NAV_st_NavShape* s = AI_fn_pNavGetOwnShape();
    if (s) {
        // A shape that neither owns nor borrows a graph keeps the words of
        // the previous call.
        NAV_st_NavShape* pHolder = (s->m_uwFlags & NAV_C_uwShapeOwnGraph)   ? s
                                   : (s->m_uwFlags & NAV_C_uwShapeSubShape) ? static_cast<NAV_st_NavShape*>(s->m_pGraph)
                                                                            : nullptr;
        // The graph's shapes and the shape's parts walked are paid before the
        // record changes: a run that cannot pay pushes nothing and answers 0.
        u32 ulIndex = 0;
        if (pHolder) {
            const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(s);
            auto* const* pp = g ? static_cast<NAV_st_NavShape* const*>(g->m_stShapes.m_pData) : nullptr;
            u32 k = 0;
            while (pp && k < g->m_stShapes.m_ulCount && pp[k] != s)
                ++k;
            if (!AI_fn_bChargeItems(k))
                return 0;
            ulIndex = pp && k < g->m_stShapes.m_ulCount ? k : 0;
        }
        const u16 uwPart = NAV_fn_sFindSubShape(s, o);
        if (!AI_fn_bChargeItems(uwPart == NAV_C_uwNone ? std::min<u32>(Count(s), NAV_C_uwNone) : uwPart + 1u))
            return 0;
        if (pHolder) {
            AI_fn_vGiveToScripts(pHolder, AI_C_ucGivenShape);
            g_stRecord.m_ulGraphShape = Trov::PointerToCell(pHolder);
            g_stRecord.m_ulGraphIndex = ulIndex;
        }
        g_stRecord.m_ulSubShape = uwPart;
    } else {
        g_stRecord.m_ulSubShape = 0xFFFF;
    }
    const MTH_st_Vector3 p = o ? NAV_fn_stObjectPosition(o) : MTH_st_Vector3{0, 0, 0};
    g_stRecord.m_afPosition[0] = p.x;
    g_stRecord.m_afPosition[1] = p.y;
    g_stRecord.m_afPosition[2] = p.z;
    AI_fn_vPushArguments(reinterpret_cast<const u32*>(&g_stRecord), sizeof g_stRecord);
    return s32(sizeof g_stRecord);
}

GAO_st_GameObject* AI_fn_poNavGetSubShape(const NAV_st_NavShape* pShape, u32 ulIndex)
{
    const NAV_st_SubShape* ss = SubShape(pShape, ulIndex);
    return ss ? ss->m_pstTarget : nullptr;
}

u16 AI_fn_lNavGetOwnSubShapeNumber()
{
    const NAV_st_SubShape* ss = OwnSubShape();
    return ss ? ss->m_uwState : 0;
}

s32 AI_fn_lNavGetOwnSubShapeValue()
{
    const NAV_st_SubShape* ss = OwnSubShape();
    return ss ? s32(ss->m_ulValue) : 0;
}

GAO_st_GameObject* AI_fn_poNavNextSubShape(const NAV_st_NavShape* pShape, const GAO_st_GameObject* pObject)
{
    return Step(pShape, pObject, true);
}

GAO_st_GameObject* AI_fn_poNavPreviousSubShape(const NAV_st_NavShape* pShape, const GAO_st_GameObject* pObject)
{
    return Step(pShape, pObject, false);
}

bool AI_fn_bNavShapeTestFlags(const NAV_st_NavShape* pShape, u32 ulMask)
{
    return pShape && (pShape->m_uwFlags & ulMask & 0xFF) != 0;
}

bool AI_fn_bNavShapeTestFlags2(const NAV_st_NavShape* pShape, u32 ulMask)
{
    return pShape && (pShape->m_uwAreaId & ulMask & 0xFF) != 0;
}

NAV_st_NavShape* AI_fn_pNavShapeChangeFlags2(NAV_st_NavShape* pShape, u32 ulSet, u32 ulClear)
{
    if (pShape) {
        const u32 low = ((pShape->m_uwAreaId | ulSet) & ~ulClear) & 0xFF;
        pShape->m_uwAreaId = u16((pShape->m_uwAreaId & 0xFF00) | low);
    }
    return pShape;
}

bool AI_fn_bNavIsLinkFirst()
{
    const NAV_st_PortalReference* l = OwnLink();
    return l && l->m_pstFirst == Current();
}

bool AI_fn_bNavIsLinkSecond()
{
    const NAV_st_PortalReference* l = OwnLink();
    return l && l->m_pstSecond == Current();
}

GAO_st_GameObject* AI_fn_poNavGetLinkPartner()
{
    const NAV_st_PortalReference* l = OwnLink();
    if (!l)
        return nullptr;
    if (l->m_pstFirst == Current())
        return l->m_pstSecond;
    return l->m_pstSecond == Current() ? l->m_pstFirst : nullptr;
}

NAV_st_NavShape* AI_fn_pNavNearestPathShape(const MTH_st_Vector3* pPoint, f32 fMaxDistance)
{
    if (!pPoint)
        return nullptr;
    f32 best = fMaxDistance;
    NAV_st_NavShape* answer = nullptr;
    if (!PayShapeWalk())
        return nullptr;
    WOR_fn_vForEachNavShape(WOR_g_CurrentWorld, [&](NAV_st_NavShape* s) {
        if (!(s->m_uwFlags & NAV_C_uwShapeLink) || Count(s) == 0)
            return;
        for (const NAV_st_SubShape* end : {SubShape(s, 0), SubShape(s, Count(s) - 1)}) {
            if (!end)
                continue;
            const f32 d = Distance(end, *pPoint);
            if (d < best) {
                best = d;
                answer = s;
            }
        }
    });
    return answer;
}
