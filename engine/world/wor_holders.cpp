// The door through which whatever follows an object from outside it learns
// that the object's placement moved or that the object left the world.
#include "engine/world/wor_holders.h"

#include <algorithm>

#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"

namespace {

// The matrix at the start of a placement block of the given form, null for
// a form without one.
const MTH_st_Matrix* MatrixOf(const void* pBlock, u32 ulFlags)
{
    const u32 ulMatrix = GAO_C_ulPlacement | GAO_C_ulMatrix;
    return pBlock && (ulFlags & ulMatrix) == ulMatrix ? &static_cast<const GAO_st_MatrixPlacement*>(pBlock)->m_stMatrix
                                                      : nullptr;
}

// Drops every entry of a pointer list that names the object, keeping the
// order of the rest.
void DropFromList(ENG_st_Array* pList, const GAO_st_GameObject* pObject)
{
    auto** ppBegin = ENG_fn_pArrayData<GAO_st_GameObject*>(pList);
    if (!ppBegin)
        return;
    auto** ppEnd = std::remove(ppBegin, ppBegin + pList->m_ulCount, pObject);
    pList->m_ulCount = static_cast<u32>(ppEnd - ppBegin);
}

void DropRequests(ENG_st_Array* pList, const GAO_st_GameObject* pObject)
{
    auto* pBegin = ENG_fn_pArrayData<WOR_st_ObjectRequest>(pList);
    if (!pBegin)
        return;
    auto* pEnd = std::remove_if(pBegin, pBegin + pList->m_ulCount,
                                [&](const WOR_st_ObjectRequest& st) { return st.m_pstObject == pObject; });
    pList->m_ulCount = static_cast<u32>(pEnd - pBegin);
}

// Every world whose viewports may follow the object: the one it is in, the
// current one and each listed world, each once. A viewport of one world may
// follow an object of another (a sub-world's object, or the placement door
// reached while no world is current). Only the list's live parts are read:
// a world's free takes it off the list before its record goes.
template <class Fn>
void ForEachWorldOf(WOR_st_World* pWorld, Fn&& fn)
{
    WOR_st_World* apSeen[2 + ENG_C_ulWorldListSlots] = {};
    u32 ulSeen = 0;
    auto Visit = [&](WOR_st_World* p) {
        if (!p || std::find(apSeen, apSeen + ulSeen, p) != apSeen + ulSeen)
            return;
        apSeen[ulSeen++] = p;
        fn(p);
    };
    Visit(pWorld);
    Visit(WOR_g_CurrentWorld);
    ENG_fn_vForEachListedWorld(ENG_fn_pstGetEngineState(), Visit);
}

// What a world keeps naming an object without holding it: the viewport
// entries, the eight camera slots, the listed special and designated
// objects, the listed objects and the posted object requests. A script may
// put an object of any loaded world in them.
void ForgetObjectIn(WOR_st_World* pWorld, const GAO_st_GameObject* pObject)
{
    WOR_fn_vForgetViewportObject(pWorld, pObject);
    for (GAO_st_GameObject*& pSlot : pWorld->m_apstReferenceObjects)
        if (pSlot == pObject)
            pSlot = nullptr;
    if (pWorld->m_pstListedSpecial == pObject)
        pWorld->m_pstListedSpecial = nullptr;
    if (pWorld->m_pDesignatedObject == pObject)
        pWorld->m_pDesignatedObject = nullptr;
    DropFromList(&pWorld->m_stListedObjects, pObject);
    DropRequests(&pWorld->m_stObjectRequests, pObject);
}

}  // namespace

void WOR_fn_vMoveCameraTransform(REN_st_Camera* pCamera, const MTH_st_Matrix* pOld, const MTH_st_Matrix* pNew)
{
    if (!pCamera || !pOld || pCamera->m_pstTransform != pOld || pOld == &pCamera->m_stOwnTransform)
        return;
    if (pNew) {
        pCamera->m_pstTransform = pNew;
        return;
    }
    pCamera->m_stOwnTransform = *pOld;
    pCamera->m_pstTransform = &pCamera->m_stOwnTransform;
}

void WOR_fn_vPlacementMoves(WOR_st_World* pWorld, const GAO_st_GameObject* pObject, const void* pOld, u32 ulOldFlags,
                            const void* pNew, u32 ulNewFlags)
{
    if (pOld == pNew)
        return;
    const MTH_st_Matrix* pOldMatrix = MatrixOf(pOld, ulOldFlags);
    const MTH_st_Matrix* pNewMatrix = MatrixOf(pNew, ulNewFlags);
    ForEachWorldOf(pWorld, [&](WOR_st_World* p) { WOR_fn_vMoveViewsOfPlacement(p, pObject, pOldMatrix, pNewMatrix); });
    // The object's own camera (identity 0x4000000) may follow its matrix.
    const GAO_st_ExtendedBlock* pExt =
        pObject && (pObject->m_ulIdentityFlags & GAO_C_ulCamera) ? pObject->m_pstExtended : nullptr;
    if (pExt)
        WOR_fn_vMoveCameraTransform(pExt->m_pstCamera, pOldMatrix, pNewMatrix);
    if (pOld)
        WOR_g_stRenderCalls.m_pfnMoveEffectPlacement(pOld, pNew);
}

void WOR_fn_vObjectLeaves(WOR_st_World* pWorld, const GAO_st_GameObject* pObject)
{
    if (!pWorld || !pObject)
        return;
    // The holders let go before the views: an entry that names the object
    // would otherwise hand its matrix back to them.
    const MTH_st_Matrix* pMatrix = MatrixOf(pObject->m_pPlacement, pObject->m_ulIdentityFlags);
    ForEachWorldOf(pWorld, [&](WOR_st_World* p) {
        ForgetObjectIn(p, pObject);
        WOR_fn_vMoveViewsOfPlacement(p, pObject, pMatrix, nullptr);
    });
    // The effects' deflector table keeps the object's deflector to the next
    // frame's particles. One freed with its object goes at its free; one
    // whose object lives on (another holder counts it) goes here.
    const GAO_st_ExtendedBlock* pExt =
        (pObject->m_ulIdentityFlags & GAO_C_ulExtended) ? pObject->m_pstExtended : nullptr;
    if (pExt && pExt->m_pstDeflector)
        WOR_g_stEffectsCalls.m_pfnForgetDeflector(pExt->m_pstDeflector);
}

void WOR_fn_vObjectEnds(const GAO_st_GameObject* pObject)
{
    if (!pObject)
        return;
    // The views let go of the placement where the store takes the object's
    // blocks back (the placement door); what names the object itself is
    // told here, in every world that may name it.
    ForEachWorldOf(nullptr, [&](WOR_st_World* p) { ForgetObjectIn(p, pObject); });
}
