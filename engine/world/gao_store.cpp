// The game-object store and the life cycle of its objects.
#include "engine/world/gao_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/world/gao_bend.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_module_calls.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/col_broad_phase.h"
#include "engine/world/col_zone.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_free_slots.h"
#include "engine/world/wor_holders.h"
#include "engine/world/gao_identity.h"
#include "engine/world/wor_lights.h"
#include "engine/world/gao_keyed_table.h"
#include "engine/world/seq_module.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

// Three parallel tables over one byte-sized index: the factor, its square and the inverse of that
// square. Index 0 is about 0.01, 49 about 0.5, 99 about 1.0, 100 is 1.1 and 255 about 16.6.
// BuildDistanceFactors fills them when the store is made.
f32 GAO_g_afDistanceFactor[256];
f32 GAO_g_afDistanceFactorSq[256];
f32 GAO_g_afDistanceFactorInvSq[256];
// Cleared when the object it names is freed and when the store is, so it does not outlive its
// object's slot.
GAO_st_GameObject* GAO_g_pstGlobalReferenceObject = nullptr;

namespace {

// One array of fixed size, allocated once, so an object's address stays the same for as long as it
// lives. Whether a slot is in use is answered by the free-slot record, not by the contents of the
// slot; the live count has to move together with it.
struct Store {
    GAO_st_GameObject* m_pstObjects = nullptr;
    u32 m_ulLive = 0;
    GAO_st_FreeSlots m_stFree;
};
Store s_stStore;


void BuildDistanceFactors()
{
    // Built by repeated single-precision additions, as the stored tables of
    // the game's data expect.
    f32 x = 0.0f;
    // Adds before storing, so index 0 holds one step and not zero. A zero entry would make the
    // inverse square below infinite.
    for (u32 k = 0; k < 100; ++k) {
        x += 0.01f;
        GAO_g_afDistanceFactor[k] = x;
    }
    // Starts afresh at 1.1 instead of going on from the sum, and stores before adding, so index
    // 100 is exactly 1.1f and the rounding error of the first hundred steps is not carried over.
    x = 1.1f;
    for (u32 k = 100; k < 256; ++k) {
        GAO_g_afDistanceFactor[k] = x;
        x += 0.1f;
    }
    for (u32 k = 0; k < 256; ++k) {
        const f32 f = GAO_g_afDistanceFactor[k];
        GAO_g_afDistanceFactorSq[k] = f * f;
        GAO_g_afDistanceFactorInvSq[k] = 1.0f / (f * f);
    }
}

// The slot of a pointer that lies exactly at a record of the store; -1
// otherwise (outside the store, or inside a record).
s32 SlotOf(const void* p)
{
    if (!s_stStore.m_pstObjects || !p)
        return -1;
    const uintptr_t ulBase = reinterpret_cast<uintptr_t>(s_stStore.m_pstObjects);
    const uintptr_t ulAt = reinterpret_cast<uintptr_t>(p);
    // Checked before the subtraction, which is unsigned and would wrap to a huge offset for an
    // address below the store.
    if (ulAt < ulBase)
        return -1;
    const uintptr_t ulOffset = ulAt - ulBase;
    // An address in the middle of a record is refused here; dividing alone would round it down to
    // that record's slot.
    if (ulOffset % sizeof(GAO_st_GameObject) != 0)
        return -1;
    const uintptr_t ulSlot = ulOffset / sizeof(GAO_st_GameObject);
    return ulSlot < GAO_C_ulMaxObjects ? static_cast<s32>(ulSlot) : -1;
}

// The cast is right only while the object has the matrix form with a second placement and its
// block is there. Nothing is checked here, so callers test the identity bits and the pointer
// first.
MTH_st_Matrix* SecondMatrix(GAO_st_GameObject* pObject)
{
    return &static_cast<GAO_st_MatrixPlacement*>(pObject->m_pPlacement)->m_stSecond;
}

// For the position form only; on an object with the matrix bit this would read matrix rows as
// positions.
GAO_st_PositionPlacement* Positions(GAO_st_GameObject* pObject)
{
    return static_cast<GAO_st_PositionPlacement*>(pObject->m_pPlacement);
}

// True only when all the given bits are set, where a plain & test is met by any one of them.
bool HasFlags(const GAO_st_GameObject* pObject, u32 ulFlags)
{
    return (pObject->m_ulIdentityFlags & ulFlags) == ulFlags;
}

// Goes by the identity bit first, then the pointer. The result can be null even with the bit set,
// so callers test it before they follow it.
GAO_st_ExtendedBlock* Ext(const GAO_st_GameObject* pObject)
{
    return (pObject->m_ulIdentityFlags & GAO_C_ulExtended) ? pObject->m_pstExtended : nullptr;
}

// Copies the first placement into the second when the object keeps one.
void StoreSecondPlacement(GAO_st_GameObject* pObject)
{
    if (!HasFlags(pObject, GAO_C_ulPlacement | GAO_C_ulSecondPlacement) || !pObject->m_pPlacement)
        return;
    // The matrix bit says which of the two block layouts the placement has, and so which cast is
    // right.
    if (pObject->m_ulIdentityFlags & GAO_C_ulMatrix)
        *SecondMatrix(pObject) = *GAO_fn_pstGetMatrix(pObject);
    else
        Positions(pObject)->m_stSecond = Positions(pObject)->m_stPosition;
}

// Gives the object the matrix form with m, or the position form with p.
void TakePlacement(GAO_st_GameObject* pObject, const MTH_st_Matrix* pMatrix, const MTH_st_Vector3& stPosition)
{
    if (pMatrix) {
        // The identity bits change first, because they decide the form of the placement; the
        // pointer is fetched after that and tested, as the block may be missing.
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags | GAO_C_ulPlacement | GAO_C_ulMatrix);
        if (MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject))
            *m = *pMatrix;
    } else {
        GAO_fn_lChangeIdentityFlags(pObject, (pObject->m_ulIdentityFlags | GAO_C_ulPlacement) & ~GAO_C_ulMatrix);
        if (MTH_st_Vector3* p = GAO_fn_pstGetPosition(pObject))
            *p = stPosition;
    }
}

// Overwrites the whole record without freeing anything, so it is meant for a slot whose former
// object has already given up its components. m_ucByte19 is the one field carried over from the
// slot's last use. The reference count starts at 0: whoever keeps the new object takes a hold on
// it.
void ClearRecord(GAO_st_GameObject* pObject)
{
    const u8 ucByte19 = pObject->m_ucByte19;
    std::memset(pObject, 0, sizeof(*pObject));
    pObject->m_ucByte19 = ucByte19;
    pObject->m_uwStateFlags = GAO_C_uwStateNoBroadPhase;
    pObject->m_ucDistanceFactor = GAO_C_ucDefaultDistanceFactor;
    // All ones is the value gao_safe_data.h names GAO_C_ulSafeNone; a zero left by the memset
    // would not read as that.
    pObject->m_ulSnapshotWord = 0xFFFFFFFFu;
    // Index 0 would be a real table place, so the cleared fields get the marker for being in no
    // table.
    pObject->m_uwActivityIndex = GAO_C_uwNoTableIndex;
    pObject->m_uwDisplayIndex = GAO_C_uwNoTableIndex;
    pObject->m_ulWord1 = 1;
    pObject->m_ulBoxFlags = GAO_C_ulBoxChanged;
    pObject->m_ulMask = 0xFFFFFFFFu;
    pObject->m_ulAIMask = 0xFFFFFFFFu;
}

}  // namespace

// ---------------------------------------------------------------------------
// The store.

void GAO_fn_vInitStore()
{
    // A second call while the store exists changes nothing, so live objects are not wiped.
    if (s_stStore.m_pstObjects)
        return;
    s_stStore.m_pstObjects =
        static_cast<GAO_st_GameObject*>(ENG_fn_pAlignedAlloc16(GAO_C_ulMaxObjects * sizeof(GAO_st_GameObject)));
    // If the array could not be had, the rest is still set up, but GAO_fn_bStoreExists answers
    // false and GAO_fn_pstNewGameObject gives null.
    if (s_stStore.m_pstObjects)
        std::memset(s_stStore.m_pstObjects, 0, GAO_C_ulMaxObjects * sizeof(GAO_st_GameObject));
    s_stStore.m_ulLive = 0;
    GAO_fn_vFillFreeSlots(&s_stStore.m_stFree);
    BuildDistanceFactors();
    GAO_fn_vInitExtendedPool(GAO_C_ulMaxObjects);
}

// Clears each live object's identity word directly instead of calling GAO_fn_lRelease: reference
// counts are not consulted, and no world or queue is told. Object pointers held elsewhere must not
// be used after this. The store can be made again, since the array pointer is null at the end.
void GAO_fn_vFreeStore()
{
    // Objects still live at close give their blocks back first.
    for (u32 i = 0; s_stStore.m_pstObjects && i < GAO_C_ulMaxObjects; ++i)
        if (!GAO_fn_bIsSlotFree(&s_stStore.m_stFree, i))
            GAO_fn_lChangeIdentityFlags(&s_stStore.m_pstObjects[i], 0);
    ENG_fn_vAlignedFree16(s_stStore.m_pstObjects);
    s_stStore.m_pstObjects = nullptr;
    s_stStore.m_ulLive = 0;
    GAO_fn_vFillFreeSlots(&s_stStore.m_stFree);
    GAO_g_pstGlobalReferenceObject = nullptr;
    GAO_fn_vFreeKeyedTables();
}

bool GAO_fn_bStoreExists()
{
    return s_stStore.m_pstObjects != nullptr;
}

u32 GAO_fn_ulLiveObjectCount()
{
    return s_stStore.m_ulLive;
}

GAO_st_GameObject* GAO_fn_pstGetStoreObject(u32 ulIndex)
{
    // Gives the address of a slot whether or not an object lives in it; a caller walking the store
    // has to ask GAO_fn_bIsValidObject about each.
    return s_stStore.m_pstObjects && ulIndex < GAO_C_ulMaxObjects ? &s_stStore.m_pstObjects[ulIndex] : nullptr;
}

u32 GAO_fn_ulStoreIndex(const GAO_st_GameObject* pObject)
{
    // Plain pointer subtraction without a check: the object must lie in the store, or the number
    // means nothing.
    return static_cast<u32>(pObject - s_stStore.m_pstObjects);
}

bool GAO_fn_bIsValidObject(const void* pPointer)
{
    // Compares addresses only and never reads through the pointer, so a stale one may be asked
    // about. True means that the slot is in use now; if the slot was handed out again, the object
    // there is a different one.
    const s32 lSlot = SlotOf(pPointer);
    return lSlot >= 0 && !GAO_fn_bIsSlotFree(&s_stStore.m_stFree, static_cast<u32>(lSlot));
}

bool GAO_fn_bIsFreedObject(const void* pPointer)
{
    if (!s_stStore.m_pstObjects)
        return false;
    const uintptr_t ulBase = reinterpret_cast<uintptr_t>(s_stStore.m_pstObjects);
    const uintptr_t ulAt = reinterpret_cast<uintptr_t>(pPointer);
    // Compares the offset with the size of the store in bytes, so an address inside a record
    // counts as in the store here. As GAO_fn_bIsValidObject refuses it, it is then reported as
    // freed, just like the address of an empty slot. Null lies below the base and gives false.
    if (ulAt < ulBase || ulAt - ulBase >= uintptr_t(GAO_C_ulMaxObjects) * sizeof(GAO_st_GameObject))
        return false;
    return !GAO_fn_bIsValidObject(pPointer);
}

GAO_st_GameObject* GAO_fn_pstNewGameObject()
{
    if (!s_stStore.m_pstObjects || s_stStore.m_ulLive >= GAO_C_ulMaxObjects)
        return nullptr;
    const s32 lSlot = GAO_fn_lTakeFreeSlot(&s_stStore.m_stFree);
    if (lSlot < 0 || static_cast<u32>(lSlot) >= GAO_C_ulMaxObjects)
        return nullptr;
    ++s_stStore.m_ulLive;
    GAO_st_GameObject* pObject = &s_stStore.m_pstObjects[lSlot];
    // A returned slot still holds old field values, so the record is cleared before anything else
    // is set on it.
    ClearRecord(pObject);
    GAO_fn_vAssignKeyedIndex(pObject, BIG_C_ulNoKey);
    return pObject;
}

bool GAO_fn_bHoldObject(GAO_st_GameObject* pObject)
{
    // True means that one more reference is held, to be given back with one GAO_fn_lRelease; null
    // takes none and gives false.
    static ENG_st_HolderKind s_stKind("GAO: game object");
    return pObject && ENG_fn_bTakeSharedHolder(&pObject->m_uwRefCount, &s_stKind);
}

// A shape's count too is taken and let go of by compare-exchange: scripts on
// the AI task copy and free objects, and with them hold and let go of their
// groups' shapes, while the loading task includes worlds and their shapes.
bool GAO_fn_bHoldNavShape(NAV_st_NavShape* pShape)
{
    static ENG_st_HolderKind s_stKind("GAO: navigation shape");
    return pShape && ENG_fn_bTakeSharedHolder(&pShape->m_uwRefCount, &s_stKind);
}

// Drops one reference and, at the last, takes the object apart and returns its slot. The answer is
// 0 for null, the count left while holders remain, and 1 when the object was freed. As one
// remaining holder also gives 1, the answer alone does not tell that the object is gone.
s32 GAO_fn_lRelease(GAO_st_GameObject* pObject, u32 bReleaseGroupShapes)
{
    if (!pObject)
        return 0;
    // Scripts on the AI task hold and let go of objects while other tasks
    // of the frame do the same: only the holder that takes the count to 0
    // goes on to free.
    if (const u16 uwLeft = ENG_fn_uwDropSharedHolder(&pObject->m_uwRefCount); uwLeft != 0)
        return uwLeft;

    if (GAO_g_pstGlobalReferenceObject == pObject)
        GAO_g_pstGlobalReferenceObject = nullptr;
    // The actors go while the dynamics block can still be found through the identity word, which
    // is cleared further down.
    if (PHY_st_Component* pDynamics = (pObject->m_ulIdentityFlags & GAO_C_ulDynamics) ? GAO_fn_pstGetDynamicsBlock(pObject) : nullptr)
        WOR_g_stPhysicsCalls.m_pfnReleaseActors(pDynamics);
    // A queued effect request may name the placement or the visual of any
    // object, matrix or not; neither may be read once the object is gone.
    const bool bPlaced = pObject->m_ulIdentityFlags & GAO_C_ulPlacement;
    const bool bVisual = pObject->m_ulIdentityFlags & GAO_C_ulVisual;
    WOR_g_stRenderCalls.m_pfnForgetEffectRequests(bPlaced ? pObject->m_pPlacement : nullptr,
                                                  bVisual ? pObject->m_pstVisual : nullptr);
    if (bReleaseGroupShapes) {
        if (GAO_st_Group* pGroup = GAO_fn_pGetGroupList(pObject)) {
            auto** ppShapes = ENG_fn_pArrayData<NAV_st_NavShape*>(&pGroup->m_stNavShapes);
            for (u32 i = 0; i < pGroup->m_stNavShapes.m_ulCount; ++i) {
                if (ppShapes[i])
                    WOR_g_stPhysicsCalls.m_pfnReleaseNavShape(ppShapes[i]);
                ppShapes[i] = nullptr;  // the group release must not release them again
            }
        }
    }
    // The detaching needs the navigation block, so it too comes before the identity word is
    // cleared. An object with the navigation bit but no such block is still detached, with null
    // for the block.
    if (pObject->m_ulIdentityFlags & GAO_C_ulNavigation) {
        GAO_st_ExtendedBlock* pExt = Ext(pObject);
        const bool bBlock = HasFlags(pObject, GAO_C_ulNavigation | GAO_C_ulExtended) && pExt;
        WOR_g_stPhysicsCalls.m_pfnDetachNavObject(pObject, bBlock ? pExt->m_pstNavBlock : nullptr, 0);
    }
    // Whatever names the object in any loaded world forgets it now: the
    // slot may be handed to the next object made, which nothing named.
    WOR_fn_vObjectEnds(pObject);
    // Taking all identity bits away gives back the components. What reads a component has to stand
    // above this line; what follows uses the object only as an address to be forgotten.
    GAO_fn_lChangeIdentityFlags(pObject, 0);
    BIG_fn_bForgetObject(pObject);
    // Stored physics commands and a plant's state that name the object must
    // not reach its slot's next occupant.
    WOR_g_stPhysicsCalls.m_pfnForgetQueuedPointer(pObject);
    GAO_fn_vForgetBendObject(GAO_fn_pstGetBendState(), pObject);

    // The slot goes back last. From then on GAO_fn_pstNewGameObject may hand it to another object,
    // so no step that names pObject may be moved below this.
    const s32 lSlot = SlotOf(pObject);
    // The live count drops only when the free-slot record took the slot back, which keeps the two
    // in step.
    if (lSlot >= 0 && GAO_fn_bReturnFreeSlot(&s_stStore.m_stFree, static_cast<u32>(lSlot)) && s_stStore.m_ulLive)
        --s_stStore.m_ulLive;
    return 1;
}

bool GAO_fn_bCopyGameObject(GAO_st_GameObject* D, GAO_st_GameObject* S)
{
    // D must be a live object with a record of its own. Copying onto itself is refused because the
    // steps below free D's components before they read S's.
    if (!S || S == D || !D || !GAO_fn_bIsValidObject(S))
        return false;

    D->m_ulMask = S->m_ulMask;
    D->m_ulAIMask = S->m_ulAIMask;
    const u16 uwOldState = D->m_uwStateFlags;
    // D's old state is dropped before its components change; of the saved word, only the
    // GAO_C_uwState8000 bit is put back further down.
    GAO_fn_vSetStateFlags(D, 0);
    D->m_ucKind = S->m_ucKind;
    // Giving D the identity word of S comes before the component copies: the word decides which
    // blocks D has, and the steps below mostly fill blocks that exist. This is also why D's
    // extended block is looked up only afterwards.
    GAO_fn_lChangeIdentityFlags(D, S->m_ulIdentityFlags);

    D->m_ucModeFlags = S->m_ucModeFlags;
    GAO_st_ExtendedBlock* pD = Ext(D);
    GAO_st_ExtendedBlock* pS = Ext(S);
    if ((D->m_ulIdentityFlags & GAO_C_ulEffectList) && pD && pD->m_pstEffectList)
        pD->m_pstEffectList->m_ulFlags &= ~PAR_C_ulListSuspended;
    D->m_ucActivityFlags = S->m_ucActivityFlags;
    // Joins S's state with the bits D gained during the identity change, but keeps D's own
    // GAO_C_uwState8000 bit. If S has that bit and 0x4 and D had neither, D gets 0x4 and not the
    // other.
    D->m_uwStateFlags = static_cast<u16>(((S->m_uwStateFlags | D->m_uwStateFlags) & ~GAO_C_uwState8000) |
                                         (uwOldState & GAO_C_uwState8000));
    if (S->m_ucKind == GAO_C_ucKindNavShapeOwner) {
        D->m_ucKind = GAO_C_ucKindNavShapeOwner;
        GAO_fn_lChangeIdentityFlags(D, D->m_ulIdentityFlags | GAO_C_ulExtended);
        // Looked up again, since the extended block may only just have been made by the line
        // above.
        pD = Ext(D);
    }
    D->m_ucDistanceFactor = S->m_ucDistanceFactor;

    // Placement: the forms match, since D took S's identity word.
    if (D->m_pPlacement && S->m_pPlacement) {
        if (GAO_fn_bHasMatrix(S) && GAO_fn_bHasMatrix(D)) {
            *GAO_fn_pstGetMatrix(D) = *GAO_fn_pstGetMatrix(S);
            if (HasFlags(S, GAO_C_ulSecondPlacement) && HasFlags(D, GAO_C_ulSecondPlacement))
                *SecondMatrix(D) = *SecondMatrix(S);
        } else if (!GAO_fn_bHasMatrix(S) && !GAO_fn_bHasMatrix(D)) {
            Positions(D)->m_stPosition = Positions(S)->m_stPosition;
            if (HasFlags(S, GAO_C_ulSecondPlacement) && HasFlags(D, GAO_C_ulSecondPlacement))
                Positions(D)->m_stSecond = Positions(S)->m_stSecond;
        }
    }

    // D's block is freed and replaced by a clone instead of being written over. If S has none, D
    // keeps the identity bit with a null pointer, so readers test both.
    if (S->m_ulIdentityFlags & GAO_C_ulDynamics) {
        if (D->m_pstDynamics)
            WOR_g_stPhysicsCalls.m_pfnFreeDynamics(nullptr, D->m_pstDynamics);
        D->m_pstDynamics = S->m_pstDynamics ? WOR_g_stPhysicsCalls.m_pfnCloneDynamics(S->m_pstDynamics) : nullptr;
    }
    if (D->m_pstMaskBlock && S->m_pstMaskBlock) {
        D->m_pstMaskBlock->m_uwMask = S->m_pstMaskBlock->m_uwMask;
        D->m_pstMaskBlock->m_uwWord = S->m_pstMaskBlock->m_uwWord;
    }
    if (D->m_pstVisual && S->m_pstVisual)
        GAO_fn_vCopyVisual(D->m_pstVisual, S->m_pstVisual);
    // The boxes are copied field by field, not as a whole block, because the block also holds the
    // broad-phase index, and D must keep its own entry there.
    if (D->m_pstBounds && S->m_pstBounds && (S->m_ulIdentityFlags & GAO_C_ulBounds)) {
        D->m_pstBounds->m_stWorldBox = S->m_pstBounds->m_stWorldBox;
        if (HasFlags(S, GAO_C_ulLocalBounds) && HasFlags(D, GAO_C_ulLocalBounds))
            D->m_pstBounds->m_stLocalBox = S->m_pstBounds->m_stLocalBox;
        if (HasFlags(S, GAO_C_ulOrientedBounds) && HasFlags(D, GAO_C_ulOrientedBounds))
            D->m_pstBounds->m_stOriented = S->m_pstBounds->m_stOriented;
    }
    // D lets go of the shapes it holds before its block is freed, then gets a fresh block that
    // shares the zone set of S.
    if (S->m_ulIdentityFlags & GAO_C_ulZoneSet) {
        if (D->m_pstZoneSet) {
            GAO_fn_vReleaseZoneSetShapes(D);
            GAO_fn_vFreeZoneSetBlock(D->m_pstZoneSet);
            D->m_pstZoneSet = nullptr;
        }
        if (S->m_pstZoneSet) {
            D->m_pstZoneSet = GAO_fn_pstNewZoneSetBlock();
            if (D->m_pstZoneSet)
                GAO_fn_vShareZoneSet(S->m_pstZoneSet, D->m_pstZoneSet);
        }
        // With no block to show for it, the identity bit is taken away again, so later code does
        // not look for a zone set that D lacks.
        if (!D->m_pstZoneSet)
            GAO_fn_lChangeIdentityFlags(D, D->m_ulIdentityFlags & ~GAO_C_ulZoneSet);
    }
    if (HasFlags(D, GAO_C_ulExtended | GAO_C_ulZoneList) && pD && pS) {
        COL_st_ZoneList* pList = pS->m_pstZoneList;
        // Goes back to the template's list when S's list was made from one, so D's list is built
        // from the template and not from S's own list.
        if (pList && pList->m_pstParent)
            pList = pList->m_pstParent;
        GAO_fn_vSetZoneList(pList, D);
    }
    // D's present AI block is freed before the pointer is replaced; nothing else here would free
    // it. When S has none, D ends with the bit set and a null pointer.
    if ((D->m_ulIdentityFlags & GAO_C_ulAI) && pD) {
        if (pD->m_pstAI)
            WOR_g_stAICalls.m_pfnFreeObjectAI(pD->m_pstAI);
        pD->m_pstAI = pS && pS->m_pstAI ? WOR_g_stAICalls.m_pfnCloneObjectAI(pS->m_pstAI) : nullptr;
    }
    if ((D->m_ulIdentityFlags & GAO_C_ulParticles) && pD) {
        if (!pD->m_pstGenerator)
            pD->m_pstGenerator = WOR_g_stEffectsCalls.m_pfnCreateGeneratorRef(nullptr);
        // The copied generator is restarted, so D's particles begin anew and do not go on from
        // where S's stood.
        if (pD->m_pstGenerator && pS && pS->m_pstGenerator) {
            WOR_g_stEffectsCalls.m_pfnCopyGeneratorRef(pD->m_pstGenerator, pS->m_pstGenerator);
            WOR_g_stEffectsCalls.m_pfnRestartGeneratorRef(pD->m_pstGenerator);
        }
    }
    if ((D->m_ulIdentityFlags & GAO_C_ulDeflector) && pD) {
        if (!pD->m_pstDeflector) {
            pD->m_pstDeflector = static_cast<GAO_st_Deflector*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Deflector)));
            if (pD->m_pstDeflector) {
                GAO_fn_vInitDeflector(pD->m_pstDeflector);
                // The kind and the two state bits change only when the deflector is made here; a D
                // that already had one keeps the values set above.
                D->m_ucKind = GAO_C_ucKindDeflector;
                D->m_uwStateFlags &= ~(GAO_C_uwStateNeverActive | GAO_C_uwState0080);
            }
        }
        if (pD->m_pstDeflector && pS && pS->m_pstDeflector)
            GAO_fn_vCopyDeflector(pS->m_pstDeflector, pD->m_pstDeflector);
    }
    D->m_ulWord1 = S->m_ulWord1;
    if ((S->m_ulIdentityFlags & GAO_C_ulActor) && D->m_pstActor && S->m_pstActor)
        WOR_g_stAnimationCalls.m_pfnCopyActor(D->m_pstActor, S->m_pstActor);
    if ((S->m_ulIdentityFlags & GAO_C_ulLight) && pD && pS && pD->m_pstLight && pS->m_pstLight) {
        WOR_g_stEffectsCalls.m_pfnCopyLight(D, pD->m_pstLight, pS->m_pstLight);
        // Set after the light's copy so that the light follows D's placement. Pointing at the
        // placement of S, it would dangle once S is freed.
        pD->m_pstLight->m_pPlacement = D->m_pPlacement;
    }
    if ((S->m_ulIdentityFlags & GAO_C_ulEnvironment) && pD && pS && pD->m_pstEnvironment && pS->m_pstEnvironment)
        GAO_fn_vCopyEnvironmentHolder(pD->m_pstEnvironment, pS->m_pstEnvironment);
    if ((D->m_ulIdentityFlags & GAO_C_ulSound) && pD) {
        if (!pD->m_pstSound)
            pD->m_pstSound = WOR_g_stSoundCalls.m_pfnCreateObjectSoundComponent();
        if (pD->m_pstSound && pS && pS->m_pstSound)
            WOR_g_stSoundCalls.m_pfnCopyObjectSoundComponent(pD->m_pstSound, pS->m_pstSound);
    }
    if ((D->m_ulIdentityFlags & GAO_C_ulCamera) && pD) {
        if (!pD->m_pstCamera && (pD->m_pstCamera = WOR_g_stRenderCalls.m_pfnCreateCamera()))
            ++pD->m_pstCamera->m_uwRefCount;  // the object is one holder
        if (pD->m_pstCamera && pS && pS->m_pstCamera) {
            REN_st_Camera* d = pD->m_pstCamera;
            const REN_st_Camera* c = pS->m_pstCamera;
            // The copy never aims at the source's storage, which may go
            // first: a camera on its own transform gets the value, one that
            // follows its object's matrix follows the copy's.
            const MTH_st_Matrix* pSourceMatrix = GAO_fn_bHasMatrix(S) ? GAO_fn_pstGetMatrix(S) : nullptr;
            if (pSourceMatrix && c->m_pstTransform == pSourceMatrix && GAO_fn_bHasMatrix(D)) {
                d->m_pstTransform = GAO_fn_pstGetMatrix(D);
            } else {
                d->m_stOwnTransform = c->m_pstTransform ? *c->m_pstTransform : c->m_stOwnTransform;
                d->m_pstTransform = &d->m_stOwnTransform;
            }
            d->m_fFieldOfView = c->m_fFieldOfView;
            d->m_fNear = c->m_fNear;
            d->m_fFar = c->m_fFar;
            d->m_fViewDistance = c->m_fViewDistance;
        }
    }
    // A module belongs to one object: D's old one is released, and the clone is made for D by
    // passing D along.
    if ((S->m_ulIdentityFlags & GAO_C_ulSequence) && pD && pS) {
        if (pD->m_pstSequence)
            SEQ_fn_vReleaseModule(pD->m_pstSequence);
        pD->m_pstSequence = pS->m_pstSequence ? SEQ_fn_pstCloneModule(pS->m_pstSequence, D) : nullptr;
    }
    if ((S->m_ulIdentityFlags & GAO_C_ulGroup) && pD && pS) {
        // The old group is released only after the new one is in place, so whatever both of them
        // hold is not let go of in between.
        GAO_st_Group* pOld = pD->m_pstGroup;
        pD->m_pstGroup = pS->m_pstGroup ? GAO_fn_pstCloneGroup(pS->m_pstGroup, D, 1) : nullptr;
        GAO_fn_vReleaseGroup(pOld);
    }
    if ((S->m_ulIdentityFlags & GAO_C_ulNavigation) && pD && pS && pD->m_pstNavBlock && pS->m_pstNavBlock)
        WOR_g_stPhysicsCalls.m_pfnCopyNavBlock(pD->m_pstNavBlock, pS->m_pstNavBlock);
    if ((S->m_ulIdentityFlags & GAO_C_ulEffectList) && pD && pS) {
        // The old list is freed and the pointer cleared at once, so D does not keep a freed list
        // when S has none to clone.
        WOR_g_stEffectsCalls.m_pfnFreeEffectList(pD->m_pstEffectList);
        pD->m_pstEffectList = nullptr;
        if (pS->m_pstEffectList) {
            pD->m_pstEffectList = WOR_g_stEffectsCalls.m_pfnCloneEffectList(pS->m_pstEffectList);
            if (pD->m_pstEffectList && D->m_pPlacement) {
                // Testing S is enough to choose the form, as D took its identity word from S. The
                // transform passed on is D's own, so the cloned effects appear at D.
                if (S->m_ulIdentityFlags & GAO_C_ulMatrix)
                    WOR_g_stEffectsCalls.m_pfnSetEffectListTransform(GAO_fn_pstGetMatrix(D), pD->m_pstEffectList);
                else
                    WOR_g_stEffectsCalls.m_pfnSetEffectListTransformPlain(GAO_fn_pstGetPosition(D), pD->m_pstEffectList);
            }
        }
    }
    if ((S->m_ulIdentityFlags & GAO_C_ulExtendedBytes) && pD && pS) {
        // Bit 7 is left out of the copy: 0x85 becomes 0x05. GAO_fn_vResetGameObject clears the
        // same bit.
        pD->m_ucExtendedByte0 = pS->m_ucExtendedByte0 & 0x7F;
        pD->m_ucExtendedByte1 = pS->m_ucExtendedByte1;
    }
    return true;
}

GAO_st_GameObject* GAO_fn_pstDuplicateGameObject(GAO_st_GameObject* pSource, bool bDropSecond)
{
    if (!pSource)
        return nullptr;
    GAO_st_GameObject* pNew = GAO_fn_pstNewGameObject();
    if (!pNew)
        return nullptr;
    const u32 ulSaved = pSource->m_ulIdentityFlags;
    // Only the word changes for the copy's sake: the source keeps its block.
    if (bDropSecond && !(ulSaved & GAO_C_ulGroup))
        pSource->m_ulIdentityFlags &= ~GAO_C_ulSecondPlacement;
    const bool bCopied = GAO_fn_bCopyGameObject(pNew, pSource);
    // Put back before the result is looked at, so the source gets its word back on the failing
    // path as well.
    pSource->m_ulIdentityFlags = ulSaved;
    if (!bCopied) {
        // The copy is refused when the source is not a live store object; releasing the new object
        // returns the slot it took.
        GAO_fn_lRelease(pNew, 0);
        return nullptr;
    }
    // The flags came over from the source, which may be in use in a world. The copy is in no world
    // yet, so it must not claim to be active or visible.
    pNew->m_ucActivityFlags &= ~(GAO_C_ucActive | GAO_C_ucVisible);
    return pNew;
}

// Returns an object to its starting condition in place: the state bits first, then the placement,
// then each component it has. It keeps its slot, its references and most blocks. pObject must not
// be null; ulFill is handed to the AI reset and used nowhere else.
void GAO_fn_vResetGameObject(GAO_st_GameObject* pObject, u32 ulFill)
{
    u16 uwState = pObject->m_uwStateFlags;
    // Clears 0x2000 in both cases. An object with GAO_C_uwState0080 also gets 0x60 set, another
    // gets it cleared: 0x2084 becomes 0x00E4, and 0x2064 becomes 0x0004.
    uwState = (uwState & GAO_C_uwState0080) ? static_cast<u16>((uwState & 0xDFFF) | 0x0060) : static_cast<u16>(uwState & 0xDF9F);
    pObject->m_uwStateFlags = uwState;

    // The identity word as it was on entry; the tests below go by this copy even after the
    // sequence step has changed the object's word.
    const u32 ulFlags = pObject->m_ulIdentityFlags;
    GAO_st_ExtendedBlock* pExt = Ext(pObject);
    PAR_st_EffectList* pList = (ulFlags & GAO_C_ulEffectList) && pExt ? pExt->m_pstEffectList : nullptr;
    if (pObject->m_pstMaskBlock)
        pObject->m_pstMaskBlock->m_uwWord = 0;
    pObject->m_ucModeFlags &= ~GAO_C_ucModeExclusiveAI;
    if (pList)
        pList->m_ulFlags &= ~PAR_C_ulListSuspended;

    // The second placement is the starting one. It is restored before the box is rebuilt further
    // down, since the box is computed from the placement.
    if (HasFlags(pObject, GAO_C_ulPlacement | GAO_C_ulSecondPlacement) && pObject->m_pPlacement) {
        if (ulFlags & GAO_C_ulMatrix)
            *GAO_fn_pstGetMatrix(pObject) = *SecondMatrix(pObject);
        else
            Positions(pObject)->m_stPosition = Positions(pObject)->m_stSecond;
    }
    if ((ulFlags & GAO_C_ulAI) && pExt) {
        pObject->m_uwStateFlags |= GAO_C_uwStateAI;
        if (pExt->m_pstAI)
            WOR_g_stAICalls.m_pfnResetObjectAI(pExt->m_pstAI, ulFill);
    }
    if (pObject->m_pstVisual)
        GAO_fn_vResetVisualFromGeometry(pObject->m_pstVisual);
    if (pList && pList->m_pstTemplate)
        WOR_g_stEffectsCalls.m_pfnUpdateEffectListBounds(pList);
    if ((ulFlags & GAO_C_ulDynamics) && pObject->m_pstDynamics) {
        PHY_st_Component* pDynamics = pObject->m_pstDynamics;
        // The kind byte tells which structure the pointer really leads to, so it is tested before
        // the cast to the light block. A full component loses its actors and is flagged to have
        // them made again, unless the visual has flag 80.
        if (pDynamics->m_ucKind == PHY_C_ucFullComponent) {
            WOR_g_stPhysicsCalls.m_pfnReleaseActors(pDynamics);
            if (!GAO_fn_bVisualHasFlag80(pObject))
                pDynamics->m_ucFlags |= PHY_C_ucInstantiate;
        } else if (pDynamics->m_ucKind == PHY_C_ucLightBlock) {
            reinterpret_cast<PHY_st_LightBlock*>(pDynamics)->m_fValue = 0.0f;
        }
    }
    // The same condition under which GAO_fn_vUpdateAABox computes a box; other objects keep the
    // world box they have.
    if ((ulFlags & GAO_C_ulBounds) &&
        ((ulFlags & GAO_C_ulLocalBounds) || (pObject->m_uwStateFlags & GAO_C_uwStateComputeBox)))
        GAO_fn_vUpdateAABox(pObject);
    if ((ulFlags & GAO_C_ulZoneList) && pExt && pExt->m_pstZoneList)
        COL_fn_vResetZoneList(pExt->m_pstZoneList);
    if ((ulFlags & GAO_C_ulMotion) && pExt && pExt->m_pstMotion) {
        PHY_st_MotionBlock* pMotion = pExt->m_pstMotion;
        pMotion->m_ucByte0 = 0;
        pMotion->m_ucState0 = 0;
        pMotion->m_ucState1 = 0;
        pMotion->m_aulWords[0] = 0;
    }
    if (HasFlags(pObject, GAO_C_ulSound | GAO_C_ulExtended) && pExt && pExt->m_pstSound)
        WOR_g_stSoundCalls.m_pfnResetObjectSoundActions(pExt->m_pstSound);
    if (pObject->m_ucKind == GAO_C_ucKindNavShapeOwner && pExt && pExt->m_pstOwnNavShape) {
        NAV_st_NavShape* pShape = pExt->m_pstOwnNavShape;
        // Only a shape flagged as owning its graph has the visits reset; for other shapes the
        // graph is left as it is.
        NAV_st_NavGraph* pGraph = (pShape->m_uwFlags & NAV_C_uwShapeOwnGraph) ? WOR_g_stPhysicsCalls.m_pfnGetShapeGraph(pShape) : nullptr;
        if (pGraph)
            WOR_g_stPhysicsCalls.m_pfnResetGraphVisits(pGraph);
    }
    if (HasFlags(pObject, GAO_C_ulNavigation | GAO_C_ulExtended) && pExt && pExt->m_pstNavBlock) {
        // Detached first and restarted after, so the block starts over without its former ties.
        WOR_g_stPhysicsCalls.m_pfnDetachNavObject(pObject, pExt->m_pstNavBlock, 0);
        WOR_g_stPhysicsCalls.m_pfnRestartNavBlock(pExt->m_pstNavBlock);
    }
    if (pExt)
        pExt->m_ucExtendedByte0 &= 0x7F;
    if ((ulFlags & GAO_C_ulActor) && pObject->m_pstActor)
        WOR_g_stAnimationCalls.m_pfnResetActor(pObject->m_pstActor, pObject);
    if ((ulFlags & GAO_C_ulSequence) && pExt) {
        // A sequence that is missing or has no timelines has nothing to restart, so the object
        // loses its sequence bit instead. The attached mark goes in both cases.
        if (pExt->m_pstSequence && SEQ_fn_bModuleHasTimelines(pExt->m_pstSequence))
            SEQ_fn_vRestartSequenceModule(pExt->m_pstSequence, pObject);
        else
            GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags & ~GAO_C_ulSequence);
        pObject->m_ucActivityFlags &= ~GAO_C_ucSequenceAttached;
    }
    if ((ulFlags & GAO_C_ulLight) && pExt && pExt->m_pstLight)
        WOR_g_stEffectsCalls.m_pfnSetupLightColour(pExt->m_pstLight);
    if ((ulFlags & GAO_C_ulParticles) && pExt && pExt->m_pstGenerator) {
        // The particle system is reset only when the generator and its system both exist, but the
        // update flag is set either way.
        if (pExt->m_pstGenerator->m_pst_Generator && pExt->m_pstGenerator->m_po_System)
            WOR_g_stEffectsCalls.m_pfnResetSystem(pExt->m_pstGenerator->m_po_System);
        pExt->m_pstGenerator->m_ulFlags |= PAR_C_ulGeneratorUpdate;
    }
}

// ---------------------------------------------------------------------------
// Boxes.

void GAO_fn_vUpdateAABox(GAO_st_GameObject* pObject)
{
    // Rebuilds the world box by one of two routes. An object with local bounds has that box
    // carried through its placement; otherwise, with the compute state set, the box is gathered
    // from geometry, light, effects and zones. With neither, the box stays as it is. The
    // broad-phase entry is refreshed at the end in each of these cases, except for the rigid
    // visuals that leave early.
    const u32 ulFlags = pObject->m_ulIdentityFlags;
    COL_st_ObjectBounds* pBounds = (ulFlags & GAO_C_ulBounds) ? pObject->m_pstBounds : nullptr;
    if (!pBounds)
        return;
    const MTH_st_Vector3* pPosition = GAO_fn_pstGetPosition(pObject);
    const MTH_st_Vector3 stPosition = pPosition ? *pPosition : MTH_st_Vector3{0.0f, 0.0f, 0.0f};

    if (ulFlags & GAO_C_ulLocalBounds) {
        const GEO_st_Box& stLocal = pBounds->m_stLocalBox;
        if (const MTH_st_Matrix* pMatrix = GAO_fn_pstGetMatrix(pObject)) {
            // The box of the local box's eight corners through the matrix:
            // rotation included. Without 0x1000000 the box ignores the
            // matrix's scale.
            MTH_st_Matrix stMatrix = *pMatrix;
            if (!(ulFlags & GAO_C_ulScaledBounds) && MTH_fn_bMatrixHasScale(&stMatrix)) {
                for (int r = 0; r < 3; ++r) {
                    // Dividing a row by its length leaves pure rotation: (0, 3, 4) has length 5
                    // and becomes (0, 0.6, 0.8). Only the first three columns of rows 0 to 2
                    // change, so the position in row 3 stays.
                    const f32 fLength = std::sqrt(MTH_fn_fRowSqrLength(&stMatrix, r));
                    // A row of almost no length is left alone, as dividing by it would give
                    // infinities or NaN.
                    if (fLength > 1e-9f)
                        for (int c = 0; c < 3; ++c)
                            stMatrix.m[r][c] /= fLength;
                }
            }
            MTH_fn_vTransformAABox(&stMatrix, &stLocal, &pBounds->m_stWorldBox);
        } else {
            // Without a matrix there is no rotation, so moving both corners is enough: a local box
            // from -1 to 1 at x 10 gives 9 to 11.
            MTH_fn_vAddVector(&stLocal.m_stMin, &stPosition, &pBounds->m_stWorldBox.m_stMin);
            MTH_fn_vAddVector(&stLocal.m_stMax, &stPosition, &pBounds->m_stWorldBox.m_stMax);
        }
        pObject->m_ulBoxFlags |= GAO_C_ulBoxChanged;
    } else if (pObject->m_uwStateFlags & GAO_C_uwStateComputeBox) {
        GAO_st_Visual* pVisual = pObject->m_pstVisual;
        // A rigid visual keeps the box it has. This leaves the whole method, so the broad-phase
        // refresh at the end is skipped too.
        if (pVisual && (pVisual->m_ulFlags & GAO_C_ulVisualRigid))
            return;
        GEO_st_Box stBox = GEO_fn_stEmptyBox();
        GAO_st_ExtendedBlock* pExt = Ext(pObject);
        PAR_st_EffectList* pList = (ulFlags & GAO_C_ulEffectList) && pExt ? pExt->m_pstEffectList : nullptr;
        COL_st_ZoneList* pZones = (ulFlags & GAO_C_ulZoneList) && pExt ? pExt->m_pstZoneList : nullptr;
        // The first source that applies wins: geometry, then the light, then a cube of side 1
        // around the position. The cube is kept back from objects with an effect or zone list,
        // where it would enlarge the box those lists give.
        if (pVisual && pVisual->m_pGeometry) {
            GAO_fn_vGetVisualBox(pVisual, &stBox);
            pObject->m_ulBoxFlags |= GAO_C_ulBoxChanged;
        } else if ((ulFlags & GAO_C_ulLight) && pExt && pExt->m_pstLight) {
            WOR_g_stEffectsCalls.m_pfnComputeLightProjection(pExt->m_pstLight, &stBox);
            pObject->m_ulBoxFlags |= GAO_C_ulBoxChanged;
        } else if (!(ulFlags & (GAO_C_ulEffectList | GAO_C_ulZoneList))) {
            // Half a unit each way, so an object at x 10 covers 9.5 to 10.5 and never has a box of
            // no size.
            stBox = GEO_st_Box{{stPosition.x - 0.5f, stPosition.y - 0.5f, stPosition.z - 0.5f},
                               {stPosition.x + 0.5f, stPosition.y + 0.5f, stPosition.z + 0.5f}};
            pObject->m_ulBoxFlags |= GAO_C_ulBoxChanged;
        }
        if (pList) {
            GEO_st_Box stListBox;
            if (WOR_g_stEffectsCalls.m_pfnEffectListBounds(pList, &stListBox)) {
                // Grows the box to hold the list's box as well: 0 to 2 joined with -1 to 1 gives
                // -1 to 2. std::fmin and std::fmax pass over a NaN on one side, so one bad bound
                // does not spoil the result.
                stBox.m_stMin = {std::fmin(stBox.m_stMin.x, stListBox.m_stMin.x), std::fmin(stBox.m_stMin.y, stListBox.m_stMin.y),
                                 std::fmin(stBox.m_stMin.z, stListBox.m_stMin.z)};
                stBox.m_stMax = {std::fmax(stBox.m_stMax.x, stListBox.m_stMax.x), std::fmax(stBox.m_stMax.y, stListBox.m_stMax.y),
                                 std::fmax(stBox.m_stMax.z, stListBox.m_stMax.z)};
                pObject->m_ulBoxFlags |= GAO_C_ulBoxChanged;
            }
        }
        if (pObject->m_ucKind == GAO_C_ucKindZoneBox && pZones) {
            const MTH_st_Matrix* pMatrix = GAO_fn_pstGetMatrix(pObject);
            s32 lZones = 0;
            // The zone box functions differ by placement: scaled matrix, unscaled matrix, or
            // position alone. For a scaled matrix the largest of the three axis scales is passed
            // on, so scales of 1, 2 and 3 give 3.
            if (pMatrix && MTH_fn_bMatrixHasScale(pMatrix)) {
                MTH_st_Vector3 stScale;
                MTH_fn_vGetScale(pMatrix, &stScale);
                lZones = COL_fn_lGetZoneListBoxScaled(pVisual, pZones, &stBox, pMatrix,
                                                     std::fmax(stScale.x, std::fmax(stScale.y, stScale.z)));
            } else if (pMatrix) {
                lZones = COL_fn_lGetZoneListBoxMatrix(pVisual, pZones, &stBox, pMatrix);
            } else {
                lZones = COL_fn_lGetZoneListBox(pVisual, pZones, &stBox, &stPosition);
            }
            if (lZones)
                pObject->m_ulBoxFlags |= GAO_C_ulBoxChanged;
        }
        // Stored even when no source added anything; the box is then the empty one it began as,
        // and this update has not set the changed flag.
        pBounds->m_stWorldBox = stBox;
    }
    // An index of -1 means that the object has no broad-phase entry, so there is nothing to
    // refresh.
    if (!(pObject->m_uwStateFlags & GAO_C_uwStateNoBroadPhase) && pBounds->m_lBroadPhaseIndex != -1)
        COL_fn_vUpdateBroadPhaseEntry(pBounds->m_lBroadPhaseIndex, pObject);
}

void GAO_fn_vUpdateAABoxForced(GAO_st_GameObject* pObject)
{
    const u16 uwState = pObject->m_uwStateFlags;
    // Switches on the route that gathers the box from the object's contents. It makes no
    // difference to an object with local bounds, which is handled before this bit is looked at.
    pObject->m_uwStateFlags = uwState | GAO_C_uwStateComputeBox;
    GAO_fn_vUpdateAABox(pObject);
    // Puts back only the compute bit as the caller had it, so other state bits changed during the
    // update are kept.
    pObject->m_uwStateFlags = static_cast<u16>((pObject->m_uwStateFlags & ~GAO_C_uwStateComputeBox) |
                                               (uwState & GAO_C_uwStateComputeBox));
}

void GAO_fn_vUpdateAABoxIfNeeded(GAO_st_GameObject* pObject)
{
    if ((pObject->m_ulIdentityFlags & GAO_C_ulLocalBounds) || (pObject->m_uwStateFlags & GAO_C_uwStateComputeBox))
        GAO_fn_vUpdateAABox(pObject);
}

void GAO_fn_vSetWorldBox(const GEO_st_Box* pBox, GAO_st_GameObject* pObject)
{
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulBounds) || !pObject->m_pstBounds)
        return;
    // Writes the box alone: the broad-phase entry is not refreshed here, and a later
    // GAO_fn_vUpdateAABox that computes a box will replace this one.
    pObject->m_pstBounds->m_stWorldBox = *pBox;
    pObject->m_ulBoxFlags |= GAO_C_ulBoxChanged;
}

// ---------------------------------------------------------------------------
// Placement and scale.

void GAO_fn_vSetGlobalPosition(GAO_st_GameObject* pObject, const MTH_st_Vector3* pPosition)
{
    // An object without a placement gets one. Only the first placement moves: the box is not
    // rebuilt, and a reset still returns the object to its second placement unless
    // GAO_fn_vCopyPlacementToSecond is called too.
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulPlacement))
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags | GAO_C_ulPlacement);
    if (MTH_st_Vector3* p = GAO_fn_pstGetPosition(pObject))
        *p = *pPosition;
}

void GAO_fn_vSetGlobalMatrix(GAO_st_GameObject* pObject, const MTH_st_Matrix* pMatrix)
{
    // Unlike the position setter, this does not change the object's form: one without a matrix is
    // left as it was.
    if (MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject))
        *m = *pMatrix;
}

MTH_st_Vector3* GAO_fn_pstGetSecondPosition(GAO_st_GameObject* pObject)
{
    if (!HasFlags(pObject, GAO_C_ulPlacement | GAO_C_ulSecondPlacement) || !pObject->m_pPlacement)
        return nullptr;
    // Row 3 of the matrix holds the position, so its first three numbers are handed out as a
    // vector. Writing through the pointer changes the matrix itself.
    if (pObject->m_ulIdentityFlags & GAO_C_ulMatrix)
        return reinterpret_cast<MTH_st_Vector3*>(SecondMatrix(pObject)->m[3]);
    return &Positions(pObject)->m_stSecond;
}

bool GAO_fn_bHasScaledMatrix(const GAO_st_GameObject* pObject)
{
    const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject);
    return m && MTH_fn_bMatrixHasScale(m);
}

f32 GAO_fn_fGetMatrixScale(const GAO_st_GameObject* pObject)
{
    const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject);
    return m ? MTH_fn_fGetMinScale(m, nullptr) : 1.0f;
}

f32 GAO_fn_fGetMaxScale(const GAO_st_GameObject* pObject)
{
    const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject);
    if (!m)
        return 1.0f;
    // Compares squared row lengths and takes one root at the end: rows of length 2, 3 and 1 give
    // 4, 9 and 1, and so 3.
    const f32 fSq = std::max({MTH_fn_fRowSqrLength(m, 0), MTH_fn_fRowSqrLength(m, 1), MTH_fn_fRowSqrLength(m, 2)});
    return std::sqrt(fSq);
}

void GAO_fn_vGetScale(const GAO_st_GameObject* pObject, MTH_st_Vector3* pScale)
{
    if (const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject))
        MTH_fn_vGetScale(m, pScale);
    else
        *pScale = MTH_st_Vector3{1.0f, 1.0f, 1.0f};
}

MTH_st_Matrix* GAO_fn_pstSetScale(GAO_st_GameObject* pObject, f32 fX, f32 fY, f32 fZ)
{
    // Scale is kept in the matrix, so an object in position form is given one first. The answer is
    // null if it still has none.
    if (!GAO_fn_bHasMatrix(pObject))
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags | GAO_C_ulMatrix);
    MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject);
    if (!m)
        return nullptr;
    const f32 afScale[3] = {fX, fY, fZ};
    for (int r = 0; r < 3; ++r) {
        const f32 fLength = std::sqrt(MTH_fn_fRowSqrLength(m, r));
        if (fLength > 1e-9f) {
            // Sets the scale rather than multiplying by it: a row (0, 2, 0) asked for 3 is
            // multiplied by 1.5 and becomes (0, 3, 0). A length has no sign, so a negative scale
            // turns the row's present direction round on each call.
            const f32 f = afScale[r] / fLength;
            for (int c = 0; c < 3; ++c)
                m->m[r][c] *= f;
        } else {
            // A collapsed row has no direction to keep: it takes its axis.
            for (int c = 0; c < 3; ++c)
                m->m[r][c] = c == r ? afScale[r] : 0.0f;
        }
    }
    return m;
}

s32 GAO_fn_lSetUniformScale(GAO_st_GameObject* pObject, f32 fScale)
{
    // Nothing is done and 0 returned when the scale is already within 1e-6. An object without a
    // matrix counts as scale 1, so asking for 1 does not give it a matrix.
    if (std::fabs(GAO_fn_fGetMatrixScale(pObject) - fScale) <= 1e-6f)
        return 0;
    GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags | GAO_C_ulMatrix);
    GAO_fn_pstSetScale(pObject, fScale, fScale, fScale);
    return 1;
}

void GAO_fn_vWorldToLocal(GAO_st_GameObject* pObject, MTH_st_Vector3* pResult, const MTH_st_Vector3* pPoint)
{
    // With a matrix the point goes through its inverse; with a position alone a subtraction does;
    // an object with no placement returns the point unchanged.
    if (const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject)) {
        MTH_st_Matrix stInverse;
        MTH_fn_vInvert3x3(&stInverse, m);
        MTH_fn_vTransformPoint(&stInverse, pPoint, pResult);
    } else if (const MTH_st_Vector3* p = GAO_fn_pstGetPosition(pObject)) {
        MTH_fn_vSubVector(pPoint, p, pResult);
    } else {
        *pResult = *pPoint;
    }
}

void GAO_fn_vGetWorldMatrix(MTH_st_Matrix* pResult, GAO_st_GameObject* pObject)
{
    if (const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject)) {
        *pResult = *m;
        return;
    }
    // An object in position form gets an unrotated, unscaled matrix with the position in row 3;
    // one without a placement gets the plain identity, so the result is filled in either way.
    MTH_fn_vSetIdentity(pResult);
    if (const MTH_st_Vector3* p = GAO_fn_pstGetPosition(pObject)) {
        pResult->m[3][0] = p->x;
        pResult->m[3][1] = p->y;
        pResult->m[3][2] = p->z;
    }
}

void GAO_fn_vPlaceOnGrid(GAO_st_GameObject* pObject, u32 ulKind, f32 fA, f32 fB, u32 ulHeightBits)
{
    if (pObject->m_pstVisual)
        GAO_fn_vSetVisualFlags(pObject->m_pstVisual, pObject->m_pstVisual->m_ulFlags | GAO_C_ulVisualNeverFades);
    GAO_st_ExtendedBlock* pExt = Ext(pObject);
    if ((pObject->m_ulIdentityFlags & GAO_C_ulEffectList) && pExt && pExt->m_pstEffectList)
        pExt->m_pstEffectList->m_ulFlags |= PAR_C_ulListOnGrid;
    // Nine anchor points, three to a row: the column shifts fA and the row shifts fB by -0.5, 0 or
    // 0.5. Kind 4 is the middle, without a shift, and kinds from 9 on are not shifted at all.
    static constexpr f32 kShift[9][2] = {{-0.5f, -0.5f}, {0.0f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.0f}, {0.0f, 0.0f},
                                          {0.5f, 0.0f},   {-0.5f, 0.5f}, {0.0f, 0.5f},  {0.5f, 0.5f}};
    if (ulKind < 9) {
        fA += kShift[ulKind][0];
        fB += kShift[ulKind][1];
    }
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulPlacement))
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags | GAO_C_ulPlacement);
    if (MTH_st_Vector3* p = GAO_fn_pstGetPosition(pObject)) {
        f32 fHeight;
        // The height arrives as the bits of a float, not as a number to convert: 0x3F800000 is
        // 1.0. fB goes to z with its sign turned, so kind 5 with fA 3 and fB 7 places the object
        // at x 3.5, z -7.
        std::memcpy(&fHeight, &ulHeightBits, sizeof(fHeight));
        *p = MTH_st_Vector3{fA, fHeight, -fB};
    }
}

// ---------------------------------------------------------------------------
// Components.

GAO_st_Group* GAO_fn_pGetGroupList(const GAO_st_GameObject* pObject)
{
    const GAO_st_ExtendedBlock* pExt = Ext(pObject);
    return (pObject->m_ulIdentityFlags & GAO_C_ulGroup) && pExt ? pExt->m_pstGroup : nullptr;
}

void GAO_fn_vProcessAttachedItems(GAO_st_GameObject* pObject, const MTH_st_Matrix* pMatrix)
{
    GAO_st_Group* pGroup = GAO_fn_pGetGroupList(pObject);
    if (!pGroup)
        return;
    MTH_st_Matrix stObject, stProduct;
    GAO_fn_vGetWorldMatrix(&stObject, pObject);
    // Builds object · pMatrix, which each child is then multiplied by. The children are changed in
    // place and the object itself is not, so calling this twice applies the product twice.
    MTH_fn_vMulAffine(&stObject, pMatrix, &stProduct);
    auto** ppChildren = ENG_fn_pArrayData<GAO_st_GameObject*>(&pGroup->m_stChildren);
    for (u32 i = 0; i < pGroup->m_stChildren.m_ulCount; ++i) {
        GAO_st_GameObject* pChild = ppChildren[i];
        if (!pChild)
            continue;
        if (MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pChild)) {
            // Multiplies from a copy, because the result is written into the same matrix that is
            // being read.
            MTH_st_Matrix stChild = *m;
            MTH_fn_vMulAffine(&stChild, &stProduct, m);
        } else if (MTH_st_Vector3* p = GAO_fn_pstGetPosition(pChild)) {
            const MTH_st_Vector3 stPoint = *p;
            MTH_fn_vTransformPoint(&stProduct, &stPoint, p);
        }
        // Forced, so that a child without local bounds gets a new box for its new place even when
        // its compute state is off.
        GAO_fn_vUpdateAABoxForced(pChild);
    }
}

bool GAO_fn_bVisualHasFlag80(const GAO_st_GameObject* pObject)
{
    return pObject->m_pstVisual && (pObject->m_pstVisual->m_ulFlags & GAO_C_ulVisualFlag80);
}

void GAO_fn_vAddLitByLights(GAO_st_Visual*, GAO_st_GameObject* pObject)
{
    if (!HasFlags(pObject, GAO_C_ulLitByLights | GAO_C_ulOverlapList))
        return;
    GAO_st_ExtendedBlock* pExt = Ext(pObject);
    if (!pExt)
        return;
    // Works from the overlap list as it stands and does not look for lights itself. Entries that
    // are not lights are passed over, as are lights of the kept kind.
    for (u32 i = 0; i < pExt->m_uwOverlapCount; ++i) {
        GAO_st_GameObject* pLight = pExt->m_ppOverlap[i];
        const GAO_st_ExtendedBlock* pLightExt = Ext(pLight);
        if ((pLight->m_ulIdentityFlags & GAO_C_ulLight) && pLightExt && pLightExt->m_pstLight &&
            pLightExt->m_pstLight->m_ucKind != LGT_C_ucKindKept)
            WOR_fn_vAddObjectLight(pLight, pObject);
    }
}

bool GAO_fn_bReadLightBlock(GAO_st_GameObject* pObject, u32* pulLightVersion, const char** pszWhy)
{
    GAO_st_ExtendedBlock* pExt = Ext(pObject);
    LGT_st_Light* pLight = (pObject->m_ulIdentityFlags & GAO_C_ulLight) && pExt ? pExt->m_pstLight : nullptr;
    u32 ulVersion = 0;
    const bool bRead = pLight && WOR_g_stEffectsCalls.m_pfnReadLight(&ulVersion, pLight);
    if (pulLightVersion)
        *pulLightVersion = ulVersion;
    // A light that is missing, unreadable or not enabled costs the caller its object: the
    // reference is dropped here, so after false pObject must not be used again.
    if (!bRead || !(pLight->m_uwFlags & LGT_C_uwEnabled)) {
        if (pszWhy)
            *pszWhy = !pLight  ? "it has no light"
                      : !bRead ? "its light record cannot be read"
                               : "its light is not enabled (light flag 0x1 clear)";
        GAO_fn_lRelease(pObject, 0);
        return false;
    }
    // Records older than this version carry no object list. Reading a count anyway would take
    // bytes that belong to whatever comes next in the load buffer.
    if (ulVersion < GAO_C_ulLightObjectListVersion)
        return true;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    u32 ulCount = pBuffer ? LOA_fn_uwReadShort(pBuffer) : 0;
    // Each listed object is one reference of the entry: a count beyond the
    // entry's reference table is cut to it before anything is allocated.
    if (pBuffer && ulCount > LOA_fn_ulReferenceCount(pBuffer)) {
        ulCount = LOA_fn_ulReferenceCount(pBuffer);
        pBuffer->m_bOverrun = 1;
    }
    if (ulCount == 0)
        return true;
    ENG_fn_vAlignedFree16(pExt->m_ppLightObjects);
    pExt->m_ppLightObjects = static_cast<GAO_st_GameObject**>(ENG_fn_pAlignedAlloc16(ulCount * sizeof(GAO_st_GameObject*)));
    // When the table could not be had the count is 0, so the loop does not run and later readers
    // find an empty list.
    pExt->m_uwLightObjectCount = pExt->m_ppLightObjects ? static_cast<u16>(ulCount) : 0;
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    for (u32 i = 0; i < pExt->m_uwLightObjectCount; ++i) {
        // Set to null first, so that a reference the loader refuses or cannot resolve does not
        // leave a random pointer in the table.
        pExt->m_ppLightObjects[i] = nullptr;
        // The reference is read even when there is no loader, so the load buffer moves on by the
        // same amount.
        const s32 lIndex = BIG_fn_lKeyToIndex(LOA_fn_ulReadReference(pBuffer));
        // The slots are read as game objects: the loader refuses another type.
        if (poLoader)
            poLoader->bLoadIndex(lIndex, 0, nullptr, reinterpret_cast<void**>(&pExt->m_ppLightObjects[i]),
                                 GAO_C_uwTypeGameObject);
    }
    return true;
}

void GAO_fn_vPlaceGenerator(GAO_st_GameObject* pObject)
{
    GAO_st_ExtendedBlock* pExt = Ext(pObject);
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulParticles) || !pExt || !pExt->m_pstGenerator)
        return;
    MTH_st_Matrix stMatrix;
    GAO_fn_vGetWorldMatrix(&stMatrix, pObject);
    WOR_g_stEffectsCalls.m_pfnUpdateGeneratorRef(&stMatrix, pExt->m_pstGenerator);
}

void GAO_fn_vRefreshAfterLoad(GAO_st_GameObject* pObject)
{
    GAO_st_ExtendedBlock* pExt = Ext(pObject);
    if ((pObject->m_ulIdentityFlags & GAO_C_ulAI) && pExt && pExt->m_pstAI)
        WOR_g_stAICalls.m_pfnInitTracksAfterLoad(pExt->m_pstAI);
    // Goes down through the children's own groups as well. Only a child that is the object itself
    // is skipped, so groups must not contain each other in a longer loop, or the recursion would
    // not end.
    if (GAO_st_Group* pGroup = GAO_fn_pGetGroupList(pObject)) {
        auto** ppChildren = ENG_fn_pArrayData<GAO_st_GameObject*>(&pGroup->m_stChildren);
        for (u32 i = 0; i < pGroup->m_stChildren.m_ulCount; ++i)
            if (ppChildren[i] && ppChildren[i] != pObject)
                GAO_fn_vRefreshAfterLoad(ppChildren[i]);
    }
    if ((pObject->m_ulIdentityFlags & GAO_C_ulSequence) && pExt && pExt->m_pstSequence)
        SEQ_fn_vRefreshModule(pExt->m_pstSequence);
    if ((pObject->m_ulIdentityFlags & GAO_C_ulActor) && pObject->m_pstActor)
        if (void* pList = WOR_g_stAnimationCalls.m_pfnGetActorAnimationList(pObject->m_pstActor))
            WOR_g_stAnimationCalls.m_pfnRefreshActor(0, pList);
}

// ---------------------------------------------------------------------------
// Group clones.

namespace {

// Gives null for an index past the end, and a slot within the range may hold null too; callers
// test the result for both.
GAO_st_GameObject* Child(const GAO_st_Group* pGroup, u32 i)
{
    return i < pGroup->m_stChildren.m_ulCount ? ENG_fn_pArrayData<GAO_st_GameObject*>(&pGroup->m_stChildren)[i] : nullptr;
}

// Paired walks go only as far as the shorter list: with 5 and 3 children, pairs 0 to 2 are
// visited.
u32 CommonChildren(const GAO_st_Group* a, const GAO_st_Group* b)
{
    return a->m_stChildren.m_ulCount < b->m_stChildren.m_ulCount ? a->m_stChildren.m_ulCount : b->m_stChildren.m_ulCount;
}

}  // namespace

void GAO_fn_vCopyChildrenAI(GAO_st_GameObject* pObject, GAO_st_GameObject* pSource)
{
    GAO_st_Group* pGroup = GAO_fn_pGetGroupList(pObject);
    GAO_st_Group* pSourceGroup = GAO_fn_pGetGroupList(pSource);
    if (!pGroup || !pSourceGroup)
        return;
    // Children are matched by index alone, so both groups must list them in the same order, as a
    // clone and its source do. A pair in which either side lacks an AI block is passed over.
    for (u32 i = 0, n = CommonChildren(pGroup, pSourceGroup); i < n; ++i) {
        GAO_st_GameObject* pChild = Child(pGroup, i);
        GAO_st_GameObject* pSourceChild = Child(pSourceGroup, i);
        GAO_st_ExtendedBlock* pExt = pChild ? Ext(pChild) : nullptr;
        GAO_st_ExtendedBlock* pSourceExt = pSourceChild ? Ext(pSourceChild) : nullptr;
        if (pExt && pSourceExt && (pChild->m_ulIdentityFlags & GAO_C_ulAI) &&
            (pSourceChild->m_ulIdentityFlags & GAO_C_ulAI) && pExt->m_pstAI && pSourceExt->m_pstAI)
            WOR_g_stAICalls.m_pfnCopyObjectAIState(pExt->m_pstAI, pSourceExt->m_pstAI, pGroup, pSourceGroup);
    }
}

void GAO_fn_vCopyChildrenNavigation(GAO_st_GameObject* pObject, GAO_st_GameObject* pSource)
{
    GAO_st_Group* pGroup = GAO_fn_pGetGroupList(pObject);
    GAO_st_Group* pSourceGroup = GAO_fn_pGetGroupList(pSource);
    if (!pGroup || !pSourceGroup)
        return;
    for (u32 i = 0, n = CommonChildren(pGroup, pSourceGroup); i < n; ++i) {
        GAO_st_GameObject* pChild = Child(pGroup, i);
        GAO_st_GameObject* pSourceChild = Child(pSourceGroup, i);
        // Only the source child's kind is tested; that the other child has a shape and a graph is
        // checked through its pointers below.
        if (!pChild || !pSourceChild || pSourceChild->m_ucKind != GAO_C_ucKindNavShapeOwner)
            continue;
        GAO_st_ExtendedBlock* pExt = Ext(pChild);
        GAO_st_ExtendedBlock* pSourceExt = Ext(pSourceChild);
        NAV_st_NavGraph* pGraph = pExt && pExt->m_pstOwnNavShape ? WOR_g_stPhysicsCalls.m_pfnGetShapeGraph(pExt->m_pstOwnNavShape) : nullptr;
        NAV_st_NavGraph* pSourceGraph =
            pSourceExt && pSourceExt->m_pstOwnNavShape ? WOR_g_stPhysicsCalls.m_pfnGetShapeGraph(pSourceExt->m_pstOwnNavShape) : nullptr;
        if (pGraph && pSourceGraph)
            WOR_g_stPhysicsCalls.m_pfnCopyGraphVisits(pGraph, pSourceGraph);
    }
    auto** ppShapes = ENG_fn_pArrayData<NAV_st_NavShape*>(&pGroup->m_stNavShapes);
    auto** ppSourceShapes = ENG_fn_pArrayData<NAV_st_NavShape*>(&pSourceGroup->m_stNavShapes);
    const u32 n = pGroup->m_stNavShapes.m_ulCount < pSourceGroup->m_stNavShapes.m_ulCount ? pGroup->m_stNavShapes.m_ulCount
                                                                                           : pSourceGroup->m_stNavShapes.m_ulCount;
    // The groups' own shapes are matched by index as well, and only the area id is carried over;
    // the shapes stay separate.
    for (u32 i = 0; i < n; ++i)
        if (ppShapes[i] && ppSourceShapes[i])
            ppShapes[i]->m_uwAreaId = ppSourceShapes[i]->m_uwAreaId;
}

void GAO_fn_vMoveGroupTo(GAO_st_GameObject* pObject, GAO_st_GameObject* pSource)
{
    // The second placement serves as scratch for the source's frame.
    if (!HasFlags(pObject, GAO_C_ulPlacement | GAO_C_ulSecondPlacement))
        return;
    // Remembered because the object may change form below when it takes the source's placement,
    // and its own form has to come back afterwards.
    const bool bWasMatrix = GAO_fn_bHasMatrix(pObject);
    MTH_st_Matrix stSaved;
    GAO_fn_vGetWorldMatrix(&stSaved, pObject);

    MTH_st_Matrix stSource;
    GAO_fn_vGetWorldMatrix(&stSource, pSource);
    const MTH_st_Vector3 stSourcePosition{stSource.m[3][0], stSource.m[3][1], stSource.m[3][2]};
    // The object stands in the source's place for a while, and that placement is stored in its
    // second one, from which the transfer is built later.
    TakePlacement(pObject, GAO_fn_pstGetMatrix(pSource), stSourcePosition);
    StoreSecondPlacement(pObject);

    GAO_st_Group* pGroup = GAO_fn_pGetGroupList(pObject);
    GAO_st_Group* pSourceGroup = GAO_fn_pGetGroupList(pSource);
    const u32 n = pGroup && pSourceGroup ? CommonChildren(pGroup, pSourceGroup) : 0;
    for (u32 i = 0; i < n; ++i) {
        GAO_st_GameObject* pChild = Child(pGroup, i);
        GAO_st_GameObject* pSourceChild = Child(pSourceGroup, i);
        // A child that both groups list is left alone; moving it would move it for the source as
        // well.
        if (!pChild || !pSourceChild || pChild == pSourceChild)
            continue;
        MTH_st_Matrix stChild;
        GAO_fn_vGetWorldMatrix(&stChild, pSourceChild);
        // The full matrix is taken only when both children have one. Otherwise just the position
        // comes over, and the child keeps its own form.
        if (GAO_fn_bHasMatrix(pChild) && GAO_fn_bHasMatrix(pSourceChild)) {
            *GAO_fn_pstGetMatrix(pChild) = stChild;
        } else {
            if (!(pChild->m_ulIdentityFlags & GAO_C_ulPlacement))
                GAO_fn_lChangeIdentityFlags(pChild, pChild->m_ulIdentityFlags | GAO_C_ulPlacement);
            if (MTH_st_Vector3* p = GAO_fn_pstGetPosition(pChild))
                *p = MTH_st_Vector3{stChild.m[3][0], stChild.m[3][1], stChild.m[3][2]};
        }
        StoreSecondPlacement(pChild);
    }

    const MTH_st_Vector3 stSavedPosition{stSaved.m[3][0], stSaved.m[3][1], stSaved.m[3][2]};
    // Returns the object to where it stood, in its former form. The second placement is not
    // written here and is meant to go on holding the source's frame.
    if (bWasMatrix)
        TakePlacement(pObject, &stSaved, stSavedPosition);
    else
        TakePlacement(pObject, nullptr, stSavedPosition);

    // Children move from the source's frame (kept in the second placement) to
    // the object's: child · inverse(source) · object.
    MTH_st_Matrix stFrom, stInverse, stTransfer;
    if (GAO_fn_bHasMatrix(pObject)) {
        stFrom = *SecondMatrix(pObject);
    } else {
        MTH_fn_vSetIdentity(&stFrom);
        const MTH_st_Vector3& s = Positions(pObject)->m_stSecond;
        stFrom.m[3][0] = s.x;
        stFrom.m[3][1] = s.y;
        stFrom.m[3][2] = s.z;
    }
    MTH_fn_vInvert3x3(&stInverse, &stFrom);
    // The transfer takes a point out of the source's frame and into the object's. With the source
    // at x 10, its child at x 12 and the object at x 50, it adds 40, so the object's child goes
    // from 12 to 52.
    MTH_fn_vMulAffine(&stInverse, &stSaved, &stTransfer);
    for (u32 i = 0; i < n; ++i) {
        GAO_st_GameObject* pChild = Child(pGroup, i);
        // The same exclusions as in the first loop, so the transfer reaches exactly those children
        // that were just set to a source child's place.
        if (!pChild || !Child(pSourceGroup, i) || pChild == Child(pSourceGroup, i))
            continue;
        if (MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pChild)) {
            const MTH_st_Matrix stChild = *m;
            MTH_fn_vMulAffine(&stChild, &stTransfer, m);
        } else if (MTH_st_Vector3* p = GAO_fn_pstGetPosition(pChild)) {
            const MTH_st_Vector3 stPoint = *p;
            MTH_fn_vTransformPoint(&stTransfer, &stPoint, p);
        }
    }
    // Ends the use of the second placement as scratch: it now matches the object's own place, so a
    // reset does not send the object to the source.
    StoreSecondPlacement(pObject);
}

// ---------------------------------------------------------------------------
// World keys of loaded worlds.

namespace {

WOR_st_World* FindLoadedWorld(u32 ulKey)
{
    const ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    // The no-key value never matches a world, even if a listed world should carry it.
    if (!pState || ulKey == BIG_C_ulNoKey)
        return nullptr;
    WOR_st_World* pFound = nullptr;
    ENG_fn_vForEachListedWorld(pState, [&](WOR_st_World* pWorld) {
        // The first world with the key wins; the walk still visits the rest, but they no longer
        // change the result.
        if (!pFound && pWorld->m_ulWorldKey == ulKey)
            pFound = pWorld;
    });
    return pFound;
}

}  // namespace

const MTH_st_Vector3* GAO_fn_pstGetWorldOrigin(const GAO_st_GameObject* pObject)
{
    static const MTH_st_Vector3 kZero{0.0f, 0.0f, 0.0f};
    u32 ulKey;
    GAO_fn_plGetWorldKey(&ulKey, pObject);
    const WOR_st_World* pWorld = FindLoadedWorld(ulKey);
    const WOR_st_World* pCurrent = WOR_g_CurrentWorld;
    // An object without a loaded world, or one of the current world itself, needs no offset. The
    // pointer returned leads to a shared constant here and into the current world's table below,
    // so it should be read at once and not kept.
    if (!pWorld || !pCurrent || pWorld == pCurrent)
        return &kZero;
    // An included world's origin is the offset of its slot in the list of
    // the world that includes it.
    const auto** ppIncluded = ENG_fn_pArrayData<const WOR_st_World*>(&pCurrent->m_stIncludedWorlds);
    // Limited by the list's count and by the size of the offset table, as the same index is used
    // in both.
    for (u32 i = 0; i < pCurrent->m_stIncludedWorlds.m_ulCount && i < WOR_C_ulMaxIncludedWorlds; ++i)
        if (ppIncluded[i] == pWorld)
            return &pCurrent->m_astInclusionOffsets[i];
    return &kZero;
}

s32 GAO_fn_lPruneWorldKeys()
{
    GAO_st_KeyedTable* pTable = GAO_fn_pstGetKeyToIndexTable();
    s32 lRemoved = 0;
    for (u32 i = 0; i < pTable->m_ulCount;) {
        // A copy, not a reference: the removals below change the table, and the key is still
        // needed after the first of them.
        const GAO_st_KeyIndexEntry stEntry = static_cast<GAO_st_KeyIndexEntry*>(pTable->m_pEntries)[i];
        if (stEntry.m_ulKey == BIG_C_ulNoKey || FindLoadedWorld(stEntry.m_ulKey)) {
            ++i;
            continue;
        }
        // The last entry moves into this place and is examined next.
        GAO_fn_bRemoveWorldIndex(stEntry.m_ucIndex);
        GAO_fn_bRemoveWorldKey(stEntry.m_ulKey);
        ++lRemoved;
    }
    return lRemoved;
}

// ---------------------------------------------------------------------------
// Object lists of collision outlines. Nothing to do: the object-list
// code keeps nothing about the outlines made from its lists.

void GAO_fn_vObjectListOutlineAdded(const COL_st_ObjectList*, u32, COL_st_VolumeSet*) {}

void GAO_fn_vObjectListOutlinesRemoved(const COL_st_ObjectList*) {}

void GAO_fn_vCopyPlacementToSecond(GAO_st_GameObject* pObject)
{
    // Makes the present placement the one a reset returns to; an object that keeps no second
    // placement is left unchanged.
    StoreSecondPlacement(pObject);
}
