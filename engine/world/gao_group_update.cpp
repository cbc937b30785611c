/*
 * Brings the group of an instance object into line with the group of its template. An instance
 * without a group gets a clone, one whose children and shapes still correspond gets only its links
 * refreshed, and any other has its group rebuilt around the children that can be kept. When the
 * instance is in the world's object table, children and shapes enter or leave the world's tables
 * along with the change, each table entry holding its own reference. The recursive entry point
 * updates templates before the objects made from them, then boxes and second placements are
 * redone.
 */
#include "engine/world/gao_group_update.h"

#include <new>

#include "trov/core/trov_memory.h"

#include "engine/world/gao_identity.h"
#include "engine/world/gao_instance_update.h"
#include "engine/world/gao_store.h"
#include "engine/world/gao_templates.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"

namespace {

template <class T>
T* At(const ENG_st_Array& a, u32 i)
{
    // A place past the end reads as null, so parallel lists of different lengths can be walked
    // with one index.
    return i < a.m_ulCount ? ENG_fn_pArrayData<T*>(&a)[i] : nullptr;
}

// The instance's child at place i stands for the template's child t.
bool Linked(const GAO_st_Group* g, u32 i, const GAO_st_GameObject* t)
{
    const GAO_st_GameObject* c = At<GAO_st_GameObject>(g->m_stChildren, i);
    if (!c || !t)
        return false;
    // Three things make a link: the very same object, the template child noted at the same place
    // in m_stChildLinks, or a template record whose model is t.
    if (c == t || At<GAO_st_GameObject>(g->m_stChildLinks, i) == t)
        return true;
    const WOR_st_MatchInstance* r = GAO_fn_pstFindTemplateRecord(c);
    return r && r->m_pstModel == t;
}

bool ShapesCorrespond(const GAO_st_Group* g, const GAO_st_Group* t)
{
    if (g->m_stNavShapes.m_ulCount != t->m_stNavShapes.m_ulCount)
        return false;
    // Shapes are compared place by place: each must be the template's own shape or have it noted
    // in m_stShapeLinks. The same shapes in another order do not correspond.
    for (u32 i = 0; i < t->m_stNavShapes.m_ulCount; ++i) {
        const NAV_st_NavShape* s = At<NAV_st_NavShape>(t->m_stNavShapes, i);
        if (At<NAV_st_NavShape>(g->m_stNavShapes, i) != s && At<NAV_st_NavShape>(g->m_stShapeLinks, i) != s)
            return false;
    }
    return true;
}

bool ChildrenCorrespond(const GAO_st_Group* g, const GAO_st_Group* t)
{
    if (g->m_stChildren.m_ulCount != t->m_stChildren.m_ulCount)
        return false;
    for (u32 i = 0; i < t->m_stChildren.m_ulCount; ++i)
        if (!Linked(g, i, At<GAO_st_GameObject>(t->m_stChildren, i)))
            return false;
    return true;
}

bool InWorld(const WOR_st_World* w, const GAO_st_GameObject* o)
{
    return w && WOR_fn_lFindObjectSlot(&w->mo_AllGameObjectTable, o) >= 0;
}

// A child enters the world's table of all objects, holding a reference.
void EnterWorld(WOR_st_World* w, GAO_st_GameObject* c)
{
    // The slot is taken first and given back if the reference cannot be had, so the table keeps no
    // entry without a reference behind it.
    const s32 lSlot =
        WOR_fn_lObjectSlotAdd(&w->mo_AllGameObjectTable, c, c->m_ulIdentityFlags, WOR_fn_ulSlotFlagWord(c), 0);
    if (lSlot >= 0 && !GAO_fn_bHoldObject(c))
        WOR_fn_vFreeTableSlot(&w->mo_AllGameObjectTable, static_cast<u32>(lSlot));
}

// A shape enters the world's list, holding a reference; the world notes
// that its list now holds shapes with a graph or that own or share one.
void ShapeEntersWorld(WOR_st_World* w, NAV_st_NavShape* s)
{
    const s32 lSlot = s ? WOR_fn_lPtrSlotAdd(&w->m_stNavShapeTable, s) : -1;
    if (lSlot < 0)
        return;
    if (!GAO_fn_bHoldNavShape(s)) {
        WOR_fn_vFreePtrSlot(&w->m_stNavShapeTable, static_cast<u32>(lSlot));
        return;
    }
    if (s->m_uwFlags & (NAV_C_uwShapeOwnGraph | NAV_C_uwShapeSubShape))
        w->m_ucNavShapeFlags |= WOR_C_ucNavShapesLinked;
    if (s->m_pGraph)
        w->m_ucNavShapeFlags |= WOR_C_ucNavShapesWithGraph;
}

// A child leaves the world's table, with the table's reference.
void LeaveWorld(WOR_st_World* w, GAO_st_GameObject* c)
{
    const s32 lSlot = WOR_fn_lFindObjectSlot(&w->mo_AllGameObjectTable, c);
    if (lSlot < 0)
        return;
    // The slot is freed before the reference is dropped, so the table does not name an object it
    // no longer holds.
    WOR_fn_vFreeTableSlot(&w->mo_AllGameObjectTable, u32(lSlot));
    GAO_fn_lRelease(c, 0);
}

void ShapeLeavesWorld(WOR_st_World* w, NAV_st_NavShape* s)
{
    // The reference is dropped only if the shape really had a slot; a shape that never entered the
    // world keeps its count.
    if (s && WOR_fn_bFreePtrSlotOf(&w->m_stNavShapeTable, s))
        WOR_g_stPhysicsCalls.m_pfnReleaseNavShape(s);
}

bool Contains(const ENG_st_Array& a, const void* p)
{
    for (u32 i = 0; i < a.m_ulCount; ++i)
        if (ENG_fn_pArrayData<void*>(&a)[i] == p)
            return true;
    return false;
}

// The group made again from the template's: kept children, copies of the
// others, copies of the template's shapes aimed at them.
GAO_st_Group* Rebuild(GAO_st_Group* g, const GAO_st_Group* t, WOR_st_World* w, bool bInWorld)
{
    auto* n = static_cast<GAO_st_Group*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Group)));
    if (!n)
        return nullptr;
    new (n) GAO_st_Group();
    // Bit 0x20 belongs to the instance and survives the rebuild; it is also set when the template
    // has it. The other bits come from the template alone.
    n->m_ucByte = u8(t->m_ucByte | (g->m_ucByte & 0x20));
    n->m_ulKey = t->m_ulKey;
    ENG_st_Array stUsed{};   // instance children kept
    ENG_st_Array stFrom{};   // template children, parallel to the new ones
    for (u32 j = 0; j < t->m_stChildren.m_ulCount; ++j) {
        GAO_st_GameObject* tc = At<GAO_st_GameObject>(t->m_stChildren, j);
        // With bit 0x20 set on the old group, template children of the shape-owner kind get no
        // counterpart in the new one.
        if (!tc || ((g->m_ucByte & 0x20) && tc->m_ucKind == GAO_C_ucKindNavShapeOwner))
            continue;
        GAO_st_GameObject* c = nullptr;
        // The first linked child not yet in stUsed is taken, so one instance child cannot stand
        // for two places of the template.
        for (u32 i = 0; i < g->m_stChildren.m_ulCount && !c; ++i)
            if (Linked(g, i, tc) && !Contains(stUsed, At<GAO_st_GameObject>(g->m_stChildren, i)))
                c = At<GAO_st_GameObject>(g->m_stChildren, i);
        if (c) {
            // Noted as used before the hold is tried, so a child that cannot be held is still
            // spared by the loop below that takes leftover children out of the world.
            ENG_fn_bArrayPushPointer(&stUsed, c);
            // A child whose count is full stays where it is, outside the
            // new group.
            if (!GAO_fn_bHoldObject(c))
                continue;
        } else {
            c = GAO_fn_pstDuplicateGameObject(tc, false);
            if (!c)
                continue;
            // Either way c now carries one reference meant for the new group; EnterWorld takes a
            // separate one for the table.
            c->m_uwRefCount = 1;  // a plain store: the copy has no key and is in no table yet, so no other task sees it
            if (bInWorld)
                EnterWorld(w, c);
        }
        if (!GAO_fn_bIsGroupableObject(c) || Contains(n->m_stChildren, c) || (c->m_uwStateFlags & GAO_C_uwState0004) ||
            !ENG_fn_bArrayPushPointer(&n->m_stChildren, c)) {
            // The child did not get into the new group, so the reference taken for it above goes
            // back.
            GAO_fn_lRelease(c, 0);
            continue;
        }
        // Both lists grow only after the child was pushed, which keeps them in step with
        // n->m_stChildren; the shape copies below rely on equal places in stFrom and the new
        // children.
        ENG_fn_bArrayPushPointer(&n->m_stChildLinks, tc);
        ENG_fn_bArrayPushPointer(&stFrom, tc);
    }
    // Children that stand for nothing of the template's leave the world.
    for (u32 i = 0; bInWorld && i < g->m_stChildren.m_ulCount; ++i) {
        GAO_st_GameObject* c = At<GAO_st_GameObject>(g->m_stChildren, i);
        if (c && !Contains(stUsed, c))
            LeaveWorld(w, c);
    }
    // Old shapes are not kept as children are: all of them leave the world and fresh copies are
    // made from the template's.
    for (u32 i = 0; bInWorld && i < g->m_stNavShapes.m_ulCount; ++i)
        ShapeLeavesWorld(w, At<NAV_st_NavShape>(g->m_stNavShapes, i));
    // This waits until the children are settled, because each copy is given the finished pairs of
    // template child and new child to aim at.
    for (u32 i = 0; i < t->m_stNavShapes.m_ulCount; ++i) {
        const NAV_st_NavShape* ts = At<NAV_st_NavShape>(t->m_stNavShapes, i);
        NAV_st_NavShape* s = ts ? WOR_g_stPhysicsCalls.m_pfnCreateNavShape() : nullptr;
        if (!s)
            continue;
        WOR_g_stPhysicsCalls.m_pfnCopyNavShape(s, ts, ENG_fn_pArrayData<GAO_st_GameObject*>(&stFrom),
                                               ENG_fn_pArrayData<GAO_st_GameObject*>(&n->m_stChildren),
                                               n->m_stChildren.m_ulCount);
        ENG_fn_bArrayPushPointer(&n->m_stNavShapes, s);
        ENG_fn_bArrayPushPointer(&n->m_stShapeLinks, const_cast<NAV_st_NavShape*>(ts));
        if (bInWorld)
            ShapeEntersWorld(w, s);
    }
    // These lists took no references of their own, so only their storage has to go.
    ENG_fn_vArrayFree(&stUsed);
    ENG_fn_vArrayFree(&stFrom);
    return n;
}

void BoxAndSecondPlacement(GAO_st_GameObject* o)
{
    if ((o->m_ulIdentityFlags & GAO_C_ulBounds) && o->m_pstBounds) {
        const u16 uwState = o->m_uwStateFlags;
        // The compute-box bit is raised just for the box update and the earlier flags are put
        // back, so an object that did not have it set does not keep it.
        GAO_fn_vSetStateFlags(o, u16(uwState | GAO_C_uwStateComputeBox));
        GAO_fn_vUpdateAABox(o);
        GAO_fn_vSetStateFlags(o, uwState);
    }
    // Done for objects without bounds as well, and after the box update where there is one.
    GAO_fn_vCopyPlacementToSecond(o);
}

}  // namespace

void GAO_fn_vUpdateGroupFromTemplate(GAO_st_GameObject* pInstance, GAO_st_GameObject* pTemplate, WOR_st_World* pWorld)
{
    if (!pInstance || !pTemplate)
        return;
    const GAO_st_Group* t = GAO_fn_pGetGroupList(pTemplate);
    if (!t)
        return;  // an instance group without a template group stays as it is
    // Asked once up front: the members of the group follow the instance, and stay out of the
    // world's tables when it is not there itself.
    const bool bInWorld = InWorld(pWorld, pInstance);
    GAO_st_Group* g = GAO_fn_pGetGroupList(pInstance);
    if (!g) {
        GAO_fn_lChangeIdentityFlags(pInstance, pInstance->m_ulIdentityFlags | GAO_C_ulGroup);
        // The extended block is read only after the identity flags were changed to include the
        // group bit. If it is absent, or already has a group, nothing is cloned.
        GAO_st_ExtendedBlock* pExt =
            (pInstance->m_ulIdentityFlags & GAO_C_ulExtended) ? pInstance->m_pstExtended : nullptr;
        if (!pExt || pExt->m_pstGroup)
            return;
        pExt->m_pstGroup = GAO_fn_pstCloneGroup(t, pInstance, 0);
        if (!pExt->m_pstGroup || !bInWorld)
            return;
        for (u32 i = 0; i < pExt->m_pstGroup->m_stChildren.m_ulCount; ++i)
            if (GAO_st_GameObject* c = At<GAO_st_GameObject>(pExt->m_pstGroup->m_stChildren, i))
                EnterWorld(pWorld, c);
        for (u32 i = 0; i < pExt->m_pstGroup->m_stNavShapes.m_ulCount; ++i)
            ShapeEntersWorld(pWorld, At<NAV_st_NavShape>(pExt->m_pstGroup->m_stNavShapes, i));
        return;
    }
    // The cheap path: children and shapes stay the same objects, and no reference or world slot
    // changes.
    if (ChildrenCorrespond(g, t) && ShapesCorrespond(g, t)) {
        GAO_fn_vRefreshGroupLinks(pInstance, pTemplate);
        return;
    }
    GAO_st_Group* n = Rebuild(g, t, pWorld, bInWorld);
    // Rebuild returns null only before it has touched the old group or the world, so the instance
    // simply keeps what it had.
    if (!n)
        return;
    // The old group is released last. The new one already holds its own references to the kept
    // children, so dropping the old references does not take away their last one.
    pInstance->m_pstExtended->m_pstGroup = n;
    GAO_fn_vReleaseGroup(g);
}

void GAO_fn_vRefreshGroupLinks(GAO_st_GameObject* pInstance, const GAO_st_GameObject* pTemplate)
{
    GAO_st_Group* g = GAO_fn_pGetGroupList(pInstance);
    const GAO_st_Group* t = GAO_fn_pGetGroupList(pTemplate);
    if (!g || !t)
        return;
    // Links are paired purely by place, so the lists must already correspond, as
    // GAO_fn_vUpdateGroupFromTemplate checks before calling.
    g->m_stChildLinks.m_ulCount = 0;
    for (u32 i = 0; i < g->m_stChildren.m_ulCount; ++i)
        ENG_fn_bArrayPushPointer(&g->m_stChildLinks, At<GAO_st_GameObject>(t->m_stChildren, i));
    g->m_stShapeLinks.m_ulCount = 0;
    for (u32 i = 0; i < g->m_stNavShapes.m_ulCount; ++i)
        ENG_fn_bArrayPushPointer(&g->m_stShapeLinks, At<NAV_st_NavShape>(t->m_stNavShapes, i));
    g->m_ucByte = u8(t->m_ucByte | (g->m_ucByte & 0x20));
}

void GAO_fn_vUpdateGroupInstance(WOR_st_World* pWorld, WOR_st_MatchInstance* pRecord, GAO_st_GameObject* pObject)
{
    if (!pObject || !pRecord || !pRecord->m_pstModel)
        return;
    GAO_fn_vUpdateGroupFromTemplate(pObject, pRecord->m_pstModel, pWorld);
    BoxAndSecondPlacement(pObject);
    // The group is fetched afresh here, since the update above may have replaced it and released
    // the former one.
    if (const GAO_st_Group* g = GAO_fn_pGetGroupList(pObject))
        for (u32 i = 0; i < g->m_stChildren.m_ulCount; ++i)
            if (GAO_st_GameObject* c = At<GAO_st_GameObject>(g->m_stChildren, i))
                BoxAndSecondPlacement(c);
}

s32 GAO_fn_lUpdateGroupsRecursive(GAO_st_GameObject* pObject, WOR_st_World* pWorld)
{
    // The record is taken before the recursion; an object that yields none ends the walk, and its
    // own template is not looked at.
    WOR_st_MatchInstance* r = GAO_fn_pstTakeUpdate(pObject);
    if (!r)
        return 0;
    // The template goes first so that the instance copies its updated group. If A is made from B
    // and B from C, and all three yield a record, C is updated first, then B, then A.
    GAO_fn_lUpdateGroupsRecursive(r->m_pstModel, pWorld);
    GAO_fn_vUpdateGroupInstance(pWorld, r, pObject);
    return 1;
}
