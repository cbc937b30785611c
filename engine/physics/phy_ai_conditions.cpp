/*
 * Answers the AI's condition queries from live physics and navigation state: whether a body went
 * to sleep or woke, whether contacts were reported, which triggers fired and which graph events
 * were logged. The physics queries pass through one filter that yields a full component or null,
 * and the navigation query first resolves the object's nav shape to its graph. The three physics
 * queries only read, while NAV_fn_bTakeGraphEvents also empties the log it delivers.
 */
#include "engine/physics/phy_ai_conditions.h"

#include "engine/physics/nav_records.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_dynamics.h"
#include "engine/physics/phy_world.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"

namespace {

constexpr u8 kWasSleeping = 0x10;
constexpr u8 kSleeping = 0x20;

// Null unless the dynamics flag, the pointer and the full kind all agree. The callers rely on the
// kind test before they touch m_stInstances.
const PHY_st_Component* Component(const GAO_st_GameObject* o)
{
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulDynamics) || !o->m_pstDynamics ||
        o->m_pstDynamics->m_ucKind != PHY_C_ucFullComponent)
        return nullptr;
    return o->m_pstDynamics;
}

NAV_st_NavGraph* GraphOf(const NAV_st_NavShape* s)
{
    if (!s || !s->m_pGraph)
        return nullptr;
    // The flags decide what m_pGraph points at: the graph itself for an owning shape, another nav
    // shape for a sub-shape. That second shape has to own its graph, since just one level is
    // followed.
    if (s->m_uwFlags & NAV_C_uwShapeOwnGraph)
        return static_cast<NAV_st_NavGraph*>(s->m_pGraph);
    if (s->m_uwFlags & NAV_C_uwShapeSubShape) {
        const auto* pShared = static_cast<const NAV_st_NavShape*>(s->m_pGraph);
        if (pShared->m_uwFlags & NAV_C_uwShapeOwnGraph)
            return static_cast<NAV_st_NavGraph*>(pShared->m_pGraph);
    }
    return nullptr;
}

}  // namespace

bool PHY_fn_bBodySleepChanged(const GAO_st_GameObject* o, bool bFellAsleep)
{
    const PHY_st_Component* c = Component(o);
    if (!c || !c->m_stInstances.m_ppBodies)
        return false;
    const u8 ucWant = bFellAsleep ? kSleeping : kWasSleeping;
    const u8 ucCount = PHY_fn_ucGetBodyCount(c);
    for (u8 k = 0; k < ucCount; ++k) {
        const PHY_st_BodyRecord* b = c->m_stInstances.m_ppBodies[k];
        // Both bits are compared together, so a body matches when exactly the wanted one is set.
        // Flags 0x20 match a body that fell asleep and 0x10 one that woke; 0x30 and 0x00 match
        // neither.
        if (b && (b->m_ucFlags & (kSleeping | kWasSleeping)) == ucWant)
            return true;
    }
    return false;
}

bool PHY_fn_bContactReported(const GAO_st_GameObject* o)
{
    const PHY_st_Component* c = Component(o);
    return c && c->m_stInstances.m_stContacts.m_pstListA && c->m_stInstances.m_stContacts.m_pstListA->m_ulCount > 0;
}

bool PHY_fn_bVisitTriggers(const GAO_st_GameObject* o, AI_tdpfnVisit<AI_st_TriggerView> pfnVisit, void* pData)
{
    const PHY_st_Component* c = Component(o);
    if (!c || !pfnVisit)
        return false;
    // A component without a trigger list counts as visited with no entries, so the answer is true;
    // false means no full component or no callback.
    const PHY_st_GrowList* l = c->m_stInstances.m_pstTriggers;
    if (!l || !l->m_pData)
        return true;
    const auto* e = static_cast<const PHY_st_TriggerEntry*>(l->m_pData);
    for (u32 k = 0; k < l->m_ulCount; ++k) {
        const AI_st_TriggerView v{Trov::CellToPointer<GAO_st_GameObject>(e[k].m_ulObject), e[k].m_ucTriggerZone,
                                  e[k].m_ucOtherZone, e[k].m_ucOtherShape, e[k].m_ucStatus, e[k].m_ucFromZoneList};
        // The view is a local rebuilt for each entry, so the callback must copy what it wants to
        // keep.
        pfnVisit(pData, &v);
    }
    return true;
}

bool NAV_fn_bTakeGraphEvents(GAO_st_GameObject* o, AI_tdpfnVisit<AI_st_NavEventView> pfnVisit, void* pData)
{
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulExtended) || !o->m_pstExtended || !pfnVisit)
        return false;
    NAV_st_NavGraph* g = GraphOf(o->m_pstExtended->m_pstOwnNavShape);
    if (!g)
        return false;
    g->m_ucLogSwitch = 1;
    const auto* e = static_cast<const NAV_st_GraphEvent*>(g->m_stEvents.m_pData);
    for (u32 k = 0; e && k < g->m_stEvents.m_ulCount; ++k) {
        const AI_st_NavEventView v{e[k].m_ulEvent, e[k].m_pstObject, e[k].m_ulExitEdge};
        pfnVisit(pData, &v);
    }
    // Resetting the count hands each event to a single call; the list's storage is left in place.
    g->m_stEvents.m_ulCount = 0;
    return true;
}
