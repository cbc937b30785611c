// The identity-flag change, the state-flag setter and the attach operations.
#include "engine/world/gao_identity.h"

#include <cstring>

#include "engine/world/wor_module_calls.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/col_broad_phase.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/gao_store.h"
#include "engine/world/seq_module.h"
#include "engine/world/wor_holders.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

namespace {

// Corner of the next placeholder box.
f32 s_fPlaceholderCorner = 50000.0f;

// A failed allocation comes back as null with nothing cleared, so the result has to be tested
// before its fields are touched.
void* AllocZeroed(u32 ulSize)
{
    void* p = ENG_fn_pAlignedAlloc16(ulSize);
    if (p)
        std::memset(p, 0, ulSize);
    return p;
}

// No constructor runs here: T has to be a plain type for which all-zero bytes are a valid start.
// The block goes back through ENG_fn_vAlignedFree16.
template <class T>
T* NewZeroed()
{
    return static_cast<T*>(AllocZeroed(sizeof(T)));
}

// Looks at the matrix and second-placement bits and not at GAO_C_ulPlacement, so the caller
// decides first whether a block is wanted at all. With both bits the size is two matrices, with
// neither it is one vector.
u32 PlacementSize(u32 ulFlags)
{
    const bool bMatrix = (ulFlags & GAO_C_ulMatrix) != 0;
    const bool bSecond = (ulFlags & GAO_C_ulSecondPlacement) != 0;
    if (bMatrix)
        return bSecond ? sizeof(MTH_st_Matrix) * 2 : sizeof(MTH_st_Matrix);
    return bSecond ? sizeof(MTH_st_Vector3) * 2 : sizeof(MTH_st_Vector3);
}

// The translation lives in row 3 of the matrix, the same row that Translation and
// GAO_fn_pstGetPosition read back.
void IdentityWithTranslation(MTH_st_Matrix* pMatrix, const MTH_st_Vector3& stTranslation)
{
    MTH_fn_vSetIdentity(pMatrix);
    pMatrix->m[3][0] = stTranslation.x;
    pMatrix->m[3][1] = stTranslation.y;
    pMatrix->m[3][2] = stTranslation.z;
}

// Going from matrix to position loses the rotation: a matrix turned into this form and back again
// has identity axes and the same row 3.
MTH_st_Vector3 Translation(const MTH_st_Matrix& stMatrix)
{
    return MTH_st_Vector3{stMatrix.m[3][0], stMatrix.m[3][1], stMatrix.m[3][2]};
}

// Points the effect list at the object's placement in the form given.
void PointEffectList(PAR_st_EffectList* pList, void* pPlacement, bool bMatrix)
{
    if (!pList)
        return;
    // Without a placement the list is handed a null position, so that it does not keep the address
    // of a block about to be freed.
    if (!pPlacement)
        WOR_g_stEffectsCalls.m_pfnSetEffectListTransformPlain(nullptr, pList);
    else if (bMatrix)
        WOR_g_stEffectsCalls.m_pfnSetEffectListTransform(&static_cast<GAO_st_MatrixPlacement*>(pPlacement)->m_stMatrix, pList);
    else
        WOR_g_stEffectsCalls.m_pfnSetEffectListTransformPlain(&static_cast<GAO_st_PositionPlacement*>(pPlacement)->m_stPosition, pList);
}

// The placement block in the form of the request, filled from the current
// placement: translations carry over, rotations when both forms have them.
void ChangePlacement(GAO_st_GameObject* pObject, u32 a)
{
    // The old word is kept aside because it alone says how the old block is laid out. The object's
    // own word stays unchanged until the end of the function.
    const u32 cur = pObject->m_ulIdentityFlags;
    MTH_st_Matrix stFirst, stSecond;
    // Both start as identity, so a placement made from nothing stands at the origin. A second
    // placement that did not exist before also starts there and not as a copy of the first.
    MTH_fn_vSetIdentity(&stFirst);
    MTH_fn_vSetIdentity(&stSecond);
    // Either form is widened to two matrices first, so one piece of code can write any target
    // form. A position (1, 2, 3) becomes an identity with row 3 = (1, 2, 3), and leaves again as
    // (1, 2, 3) if the request has no matrix bit.
    if (cur & GAO_C_ulPlacement) {
        if (cur & GAO_C_ulMatrix) {
            const auto* pOld = static_cast<const GAO_st_MatrixPlacement*>(pObject->m_pPlacement);
            stFirst = pOld->m_stMatrix;
            if (cur & GAO_C_ulSecondPlacement)
                stSecond = pOld->m_stSecond;
        } else {
            const auto* pOld = static_cast<const GAO_st_PositionPlacement*>(pObject->m_pPlacement);
            IdentityWithTranslation(&stFirst, pOld->m_stPosition);
            if (cur & GAO_C_ulSecondPlacement)
                IdentityWithTranslation(&stSecond, pOld->m_stSecond);
        }
    }

    void* pOld = (cur & GAO_C_ulPlacement) ? pObject->m_pPlacement : nullptr;
    const bool bHadBlock = pOld != nullptr;

    // The new block is made before the old one goes: what follows the
    // placement is moved from one to the other while both are readable.
    void* pNew = nullptr;
    const bool bMatrix = (a & GAO_C_ulMatrix) != 0;
    if (a & GAO_C_ulPlacement) {
        pNew = AllocZeroed(PlacementSize(a));
        if (pNew) {
            if (bMatrix) {
                auto* p = static_cast<GAO_st_MatrixPlacement*>(pNew);
                p->m_stMatrix = stFirst;
                if (a & GAO_C_ulSecondPlacement)
                    p->m_stSecond = stSecond;
            } else {
                auto* p = static_cast<GAO_st_PositionPlacement*>(pNew);
                p->m_stPosition = Translation(stFirst);
                if (a & GAO_C_ulSecondPlacement)
                    p->m_stSecond = Translation(stSecond);
            }
        }
    }
    pObject->m_pPlacement = pNew;
    // Whatever follows the placement from outside the object (views, its own
    // camera, queued effects) moves with it.
    const u32 ulNewFlags = (cur & ~GAO_C_ulPlacementBits) | (a & GAO_C_ulPlacementBits);
    // At this point the object already has the new pointer but still the old word, which is why
    // both blocks are passed together with the flags that describe each. The old block must still
    // be allocated here.
    WOR_fn_vPlacementMoves(WOR_g_CurrentWorld, pObject, pOld, cur, pNew, pNew ? ulNewFlags : 0);

    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    if (pNew) {
        // A component is told of the new placement when there was a block before, and only if it
        // is a full component; the other kinds have no call here.
        if (bHadBlock && (cur & GAO_C_ulDynamics) && pObject->m_pstDynamics &&
            pObject->m_pstDynamics->m_ucKind == PHY_C_ucFullComponent) {
            if (bMatrix)
                WOR_g_stPhysicsCalls.m_pfnSetDynamicsMatrix(pObject->m_pstDynamics, &static_cast<GAO_st_MatrixPlacement*>(pNew)->m_stMatrix);
            else
                WOR_g_stPhysicsCalls.m_pfnSetDynamicsPosition(&static_cast<GAO_st_PositionPlacement*>(pNew)->m_stPosition,
                                            pObject->m_pstDynamics);
        }
    }
    // The blocks that keep a pointer to the placement follow it, also when it
    // goes away, so that none is left pointing at freed memory.
    if ((cur & GAO_C_ulEffectList) && pExt)
        PointEffectList(pExt->m_pstEffectList, pNew, bMatrix);
    if ((cur & GAO_C_ulVisual) && pObject->m_pstVisual) {
        GAO_st_Visual* pVisual = pObject->m_pstVisual;
        pVisual->m_pPlacement = pNew;
        // The visual has a flag saying which form its placement pointer has, and it must change
        // together with the pointer. With no placement the flag is left as it was, since there is
        // nothing to describe.
        if (pNew) {
            const u32 ulFlags = bMatrix ? (pVisual->m_ulFlags & ~GAO_C_ulVisualPositionPlacement)
                                        : (pVisual->m_ulFlags | GAO_C_ulVisualPositionPlacement);
            if (ulFlags != pVisual->m_ulFlags)
                GAO_fn_vSetVisualFlags(pVisual, ulFlags);
        }
    }
    // The light borrows the pointer and does not own the block, so it is re-aimed here and becomes
    // null when the placement goes.
    if ((cur & GAO_C_ulLight) && pExt && pExt->m_pstLight)
        pExt->m_pstLight->m_pPlacement = pNew;
    // The deflector stands on the matrix; the effects' table, read by the
    // next frame's particles, reaches it through the deflector.
    if ((cur & GAO_C_ulDeflector) && pExt && pExt->m_pstDeflector)
        pExt->m_pstDeflector->m_stFields.m_pstPlacement =
            pNew && bMatrix ? &static_cast<const GAO_st_MatrixPlacement*>(pNew)->m_stMatrix : nullptr;

    // The old block is freed last, after the holders above have been moved off it. The new word
    // follows at once, so that pointer and layout agree for GAO_fn_pstGetPosition from here on.
    ENG_fn_vAlignedFree16(pOld);
    pObject->m_ulIdentityFlags = ulNewFlags;
}

// The bounds record in the form of the request, keeping what the current
// form knows of the boxes and the broad-phase entry.
void ChangeBounds(GAO_st_GameObject* pObject, u32 a)
{
    const u32 cur = pObject->m_ulIdentityFlags;
    COL_st_BroadPhase* pBroadPhase = COL_fn_pstGetBroadPhase();
    COL_st_ObjectBounds* pOld = (cur & GAO_C_ulBounds) ? pObject->m_pstBounds : nullptr;

    if (!(a & GAO_C_ulBounds)) {
        // An index of -1 means the object has no entry in the broad phase. One that has an entry
        // must leave before its record is freed. The state flag set with it keeps a later bounds
        // record from being registered until something clears the flag, as AttachVisual and
        // AttachLight do.
        if (pOld && pOld->m_lBroadPhaseIndex != -1) {
            if (pBroadPhase && COL_fn_bBroadPhaseHasEntries(pBroadPhase))
                COL_fn_bRemoveFromBroadPhase(pBroadPhase, pObject);
            pObject->m_uwStateFlags |= GAO_C_uwStateNoBroadPhase;
        }
        ENG_fn_vAlignedFree16(pOld);
        pObject->m_pstBounds = nullptr;
        pObject->m_ulIdentityFlags = cur & ~GAO_C_ulBoundsBits;
        // The visual holds the address of the world box inside the record, so it is cut loose when
        // the record goes.
        if (pObject->m_pstVisual)
            pObject->m_pstVisual->m_pstBox = nullptr;
        return;
    }

    // The working record, read from the current form.
    COL_st_ObjectBounds stWork;
    // The working record has the full layout whatever the object's form, so that each case below
    // can fill what it knows. Only the part that fits the new form is copied out later.
    std::memset(&stWork, 0, sizeof(stWork));
    stWork.m_lBroadPhaseIndex = -1;
    MTH_fn_vSetIdentity(&stWork.m_stOriented.m_stMatrix);
    if (pOld) {
        stWork.m_stWorldBox = pOld->m_stWorldBox;
        stWork.m_lBroadPhaseIndex = pOld->m_lBroadPhaseIndex;
        // Three cases, from most to least known: an oriented record gives all its boxes, a local
        // one gives the local box, and a plain one has its local box derived from the world box
        // and the position.
        if (cur & GAO_C_ulOrientedBounds) {
            stWork.m_stLocalBox = pOld->m_stLocalBox;
            stWork.m_stOriented = pOld->m_stOriented;
        } else {
            if (cur & GAO_C_ulLocalBounds) {
                stWork.m_stLocalBox = pOld->m_stLocalBox;
            } else {
                const MTH_st_Vector3* pPosition = GAO_fn_pstGetPosition(pObject);
                // An object without a placement counts as standing at the origin, so its local box
                // equals its world box. With a position of (8, 0, 0), a world minimum of (10, 0,
                // 0) gives a local minimum of (2, 0, 0).
                const MTH_st_Vector3 stPosition = pPosition ? *pPosition : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
                MTH_fn_vSubVector(&pOld->m_stWorldBox.m_stMin, &stPosition, &stWork.m_stLocalBox.m_stMin);
                MTH_fn_vSubVector(&pOld->m_stWorldBox.m_stMax, &stPosition, &stWork.m_stLocalBox.m_stMax);
            }
            // An invalid local box is not converted: the oriented box then keeps the identity
            // matrix and zeros set above.
            if (GEO_fn_bIsBoxValid(&stWork.m_stLocalBox))
                GEO_fn_vBoxToOrientedBox(&stWork.m_stLocalBox, &stWork.m_stOriented);
        }
    } else {
        // Each object without bounds gets its own small cube, so that new objects do not lie on
        // top of one another. From the starting value the first runs from 50000 to about 50000.1
        // and the next begins at 50000.5: the step of 0.5 is wider than the edge, so neighbours
        // stay apart.
        const f32 c = s_fPlaceholderCorner;
        s_fPlaceholderCorner += 0.5f;
        stWork.m_stWorldBox = GEO_st_Box{{c, c, c}, {c + 0.1f, c + 0.1f, c + 0.1f}};
        stWork.m_stLocalBox = stWork.m_stWorldBox;
    }

    // When the two forms need the same size the old record is written again in place; otherwise a
    // new one is made. The old contents are already in stWork, so the old record can be freed
    // before the new one is filled.
    const u32 ulOldSize = pOld ? GAO_fn_ulBoundsSize(cur) : 0;
    const u32 ulNewSize = GAO_fn_ulBoundsSize(a);
    COL_st_ObjectBounds* pRecord = pOld;
    if (ulNewSize != ulOldSize) {
        auto* pNew = static_cast<COL_st_ObjectBounds*>(AllocZeroed(ulNewSize));
        // Leaving here changes neither the record nor the bounds bits; BoundsStep then copies
        // those unchanged bits back into the request.
        if (!pNew)
            return;  // the object keeps its current bounds
        ENG_fn_vAlignedFree16(pOld);
        pRecord = pNew;
    }
    // Only the fields of the record's form may be written.
    pRecord->m_stWorldBox = stWork.m_stWorldBox;
    // The index is carried over so that an object already registered keeps its broad-phase entry
    // across a change of form.
    pRecord->m_lBroadPhaseIndex = stWork.m_lBroadPhaseIndex;
    if (a & (GAO_C_ulLocalBounds | GAO_C_ulOrientedBounds)) {
        pRecord->m_stLocalBox = stWork.m_stLocalBox;
        if (a & GAO_C_ulOrientedBounds)
            pRecord->m_stOriented = stWork.m_stOriented;
        // The record now has a local box of its own, so the object leaves the ComputeBox state.
        pObject->m_uwStateFlags &= ~GAO_C_uwStateComputeBox;
    }
    pObject->m_pstBounds = pRecord;
    pObject->m_ulIdentityFlags = (cur & ~GAO_C_ulBoundsBits) | (a & GAO_C_ulBoundsBits);
    // The record may have moved, so the visual's box pointer is set again. This also serves a
    // visual attached earlier in the same change, when there were no bounds yet.
    if (pObject->m_pstVisual)
        pObject->m_pstVisual->m_pstBox = &pRecord->m_stWorldBox;

    // Only a first record needs this; a converted one keeps its boxes and its entry. The box
    // update runs before the registration, so that the broad phase is given its result where there
    // is one and not the placeholder cube.
    if (!pOld) {
        if ((a & GAO_C_ulLocalBounds) || (pObject->m_uwStateFlags & GAO_C_uwStateComputeBox))
            GAO_fn_vUpdateAABox(pObject);
        if ((pObject->m_ucActivityFlags & GAO_C_ucActive) && !(pObject->m_uwStateFlags & GAO_C_uwStateNoBroadPhase) &&
            pBroadPhase)
            COL_fn_vAddToBroadPhase(pBroadPhase, pObject);
    }
}

PHY_st_MotionBlock* NewMotionBlock()
{
    auto* p = NewZeroed<PHY_st_MotionBlock>();
    if (!p)
        return nullptr;
    // The values are written as raw bit patterns, and memcpy puts those bits into the floats
    // unchanged. Assigning the integers would convert their numeric values instead.
    static constexpr u32 kWave[4] = {0x3F4F1BBDu, 0x3E9E377Au, 0xBE9E377Au, 0xBF4F1BBDu};
    std::memcpy(p->m_afWave, kWave, sizeof(kWave));
    p->m_stScale = {1.0f, 1.0f, 1.0f};
    p->m_stAxis = {0.0f, 0.0f, 1.0f};
    return p;
}

// Frees the array of pointers and leaves the objects it names alone. The count is cleared with it,
// because AttachLight allocates an array whenever it finds a count without one.
void FreeLightObjectList(GAO_st_ExtendedBlock* pExt)
{
    ENG_fn_vAlignedFree16(pExt->m_ppLightObjects);
    pExt->m_ppLightObjects = nullptr;
    pExt->m_uwLightObjectCount = 0;
}

// Copies the new word into the object's entries of the current world's
// active and visible tables, so that the per-frame categories follow.
void CopyIntoWorldTables(GAO_st_GameObject* pObject, u32 ulFlags)
{
    // The tables hold their own copy of the identity word, so a change to the object alone would
    // leave them with the old categories.
    WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (!pWorld)
        return;
    // The index is used only if it is not the "no index" value, lies inside the table, and the low
    // four bits of m_ucTableGroups are 14. The object may be filed elsewhere, and the index would
    // then name another object's slot.
    const u16 uwActivity = pObject->m_uwActivityIndex;
    const WOR_st_SlotTable& stActive = pWorld->mo_ActiveGameObjectTable;
    if (uwActivity != GAO_C_uwNoTableIndex && stActive.m_ulCount != 0 && (pObject->m_ucTableGroups & 0x0F) == 14 &&
        uwActivity < stActive.m_ulCount)
        WOR_fn_pSlots<WOR_st_ObjectSlot>(&stActive)[uwActivity].m_ulIdentityFlags = ulFlags;
    // The same tests for the visible table, which uses the high four bits of m_ucTableGroups.
    const u16 uwDisplay = pObject->m_uwDisplayIndex;
    const WOR_st_SlotTable& stVisible = pWorld->m_stVisibleTable;
    if (uwDisplay != GAO_C_uwNoTableIndex && stVisible.m_ulCount != 0 && (pObject->m_ucTableGroups >> 4) == 14 &&
        uwDisplay < stVisible.m_ulCount)
        WOR_fn_pSlots<WOR_st_PairSlot>(&stVisible)[uwDisplay].m_ulValue = ulFlags;
}

// ---------------------------------------------------------------------------
// The blocks an identity change attaches and detaches, one flag each, in the
// order they are handled. An attach answers false when its block cannot be
// had (the flags in m_ulDropOnFailure then leave the request); a detach
// answers false when its flag stays set. Steps that are not of that shape
// (the bounds, which span several bits, and the extended block, which the
// later blocks live in) sit in the table at their place.

struct IdentityChange {
    GAO_st_GameObject* pObject;
    // This and cur are references to the variables of GAO_fn_lChangeIdentityFlags, so what a
    // handler changes here is seen by the rows that follow.
    u32& a;    // the request, narrowed as blocks cannot be had
    u32& cur;  // the object's word, following each block
    // Null until ExtendedStep has run. Handlers placed before it in the table must go through
    // pObject->m_pstExtended, as DetachZoneSet does.
    GAO_st_ExtendedBlock* pExt;
};

// A row has either a step or an attach and detach pair. Step rows have a flag of 0 and run on
// every change, so they decide for themselves whether there is work.
struct IdentityBlock {
    u32 m_ulFlag;
    // What leaves the request when the attach fails. It can be wider than the flag itself: a
    // visual that cannot be made also takes GAO_C_ulLitByLights with it.
    u32 m_ulDropOnFailure;
    bool (*m_pfnAttach)(IdentityChange& c);
    bool (*m_pfnDetach)(IdentityChange& c);
    void (*m_pfnStep)(IdentityChange& c);
};

bool AttachVisual(IdentityChange& c)
{
    GAO_st_GameObject* pObject = c.pObject;
    GAO_st_Visual* pVisual = NewZeroed<GAO_st_Visual>();
    if (!pVisual)
        return false;
    GAO_fn_vInitVisual(pVisual);
    // The placement has been changed before the table is walked, so this is already the new block.
    // The visual borrows it, and ChangePlacement re-aims it later.
    pVisual->m_pPlacement = pObject->m_pPlacement;
    // On an object that gains its bounds in the same change this is null for now, because the
    // bounds row comes later; ChangeBounds then fills it in.
    pVisual->m_pstBox = (c.cur & GAO_C_ulBounds) && pObject->m_pstBounds ? &pObject->m_pstBounds->m_stWorldBox : nullptr;
    if (pObject->m_pPlacement && !(c.cur & GAO_C_ulMatrix))
        GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags | GAO_C_ulVisualPositionPlacement);
    // A new visual makes the object eligible for the broad phase again, unless it already carries
    // particles.
    if (!(c.cur & GAO_C_ulParticles))
        pObject->m_uwStateFlags &= ~GAO_C_uwStateNoBroadPhase;
    pObject->m_pstVisual = pVisual;
    return true;
}

bool DetachVisual(IdentityChange& c)
{
    GAO_fn_vFreeVisual(c.pObject->m_pstVisual);
    ENG_fn_vAlignedFree16(c.pObject->m_pstVisual);
    c.pObject->m_pstVisual = nullptr;
    // Taken out of the request so that the later row drops the flag from the object too.
    // DetachLitByLights then finds no visual and has nothing to reset.
    c.a &= ~GAO_C_ulLitByLights;
    return true;
}

bool AttachMaskBlock(IdentityChange& c)
{
    auto* pMask = NewZeroed<GAO_st_MaskBlock>();
    if (!pMask)
        return false;
    // The mask begins with every byte at 255, not at the zero the allocation gives.
    std::memset(pMask->m_aucBytes, 255, sizeof(pMask->m_aucBytes));
    c.pObject->m_pstMaskBlock = pMask;
    return true;
}

bool DetachMaskBlock(IdentityChange& c)
{
    ENG_fn_vAlignedFree16(c.pObject->m_pstMaskBlock);
    c.pObject->m_pstMaskBlock = nullptr;
    return true;
}

bool AttachActor(IdentityChange& c)
{
    // The result is stored before it is tested, so after a failure the pointer is null and the
    // flag stays clear.
    c.pObject->m_pstActor = WOR_g_stAnimationCalls.m_pfnCreateActor();
    return c.pObject->m_pstActor != nullptr;
}

bool DetachActor(IdentityChange& c)
{
    WOR_g_stAnimationCalls.m_pfnFreeActor(c.pObject->m_pstActor);
    c.pObject->m_pstActor = nullptr;
    return true;
}

// The physics code attaches the block itself.
bool AttachDynamics(IdentityChange& c)
{
    // The flag may thus stand on an object whose pointer is null, until GAO_fn_vSetDynamics stores
    // the component after the flag change. Code that reads the block has to test the pointer as
    // well as the flag.
    c.pObject->m_pstDynamics = nullptr;
    return true;
}

bool DetachDynamics(IdentityChange& c)
{
    if (c.pObject->m_pstDynamics)
        WOR_g_stPhysicsCalls.m_pfnFreeDynamics(nullptr, c.pObject->m_pstDynamics);
    c.pObject->m_pstDynamics = nullptr;
    return true;
}

void BoundsStep(IdentityChange& c)
{
    // The wider forms include the narrower ones: an oriented record also needs the local and the
    // world box. A request for oriented bounds alone therefore becomes all three bits before it is
    // compared with the object's.
    if (c.a & GAO_C_ulOrientedBounds)
        c.a |= GAO_C_ulLocalBounds | GAO_C_ulBounds;
    if (c.a & GAO_C_ulLocalBounds)
        c.a |= GAO_C_ulBounds;
    if ((c.a ^ c.cur) & GAO_C_ulBoundsBits) {
        ChangeBounds(c.pObject, c.a);
        // The request takes the bits the object really ended up with. If the new record could not
        // be allocated, the final store of the request would otherwise claim a form the record
        // does not have.
        c.a = (c.a & ~GAO_C_ulBoundsBits) | (c.cur & GAO_C_ulBoundsBits);
    }
}

// Blocks that loaders, copies, clones or the timelines attach: the flag
// alone is set.
bool AttachLater(IdentityChange&)
{
    return true;
}

bool DetachZoneSet(IdentityChange& c)
{
    GAO_st_GameObject* pObject = c.pObject;
    if (pObject->m_pstZoneSet) {
        // The shapes go first, because that function looks through the block's mesh list to decide
        // whether there is anything to release.
        GAO_fn_vReleaseZoneSetShapes(pObject);
        GAO_fn_vFreeZoneSetBlock(pObject->m_pstZoneSet);
    }
    pObject->m_pstZoneSet = nullptr;
    pObject->m_ucModeFlags &= ~GAO_C_ucModeZoneSet;
    if ((c.cur & GAO_C_ulEffectList) && pObject->m_pstExtended && pObject->m_pstExtended->m_pstEffectList)
        pObject->m_pstExtended->m_pstEffectList->m_ulFlags &= ~PAR_C_ulListSuspended;
    return true;
}

void ExtendedStep(IdentityChange& c)
{
    GAO_st_GameObject* pObject = c.pObject;
    // An object of the GAO_C_ucKindNavShapeOwner kind keeps its extended block as long as any flag
    // is requested, even if none of them lives in the block.
    const bool bNeedsExtended =
        (c.a & GAO_C_ulNeedsExtended) || (c.a != 0 && pObject->m_ucKind == GAO_C_ucKindNavShapeOwner);
    if (bNeedsExtended) {
        // The block is also made again when the flag is set but the pointer is null, as happens
        // after an earlier allocation failed.
        if (!(c.cur & GAO_C_ulExtended) || !pObject->m_pstExtended) {
            pObject->m_pstExtended = GAO_fn_pstAllocExtendedBlock();
            c.cur |= GAO_C_ulExtended;
        }
        c.a |= GAO_C_ulExtended;
    } else {
        // Only the request loses the bit here. The block itself stays until the table has been
        // walked, since the detach handlers below still read their pointers from it.
        c.a &= ~GAO_C_ulExtended;
    }
    // From here on c.pExt is valid for the later rows. If it is null, the mask below removes new
    // bits and keeps those the object already had, so the attach handlers that write through
    // c.pExt are not called, while detach handlers can still meet a null and test for it.
    c.pExt = pObject->m_pstExtended;
    if (!c.pExt) {
        // A full pool leaves the object with 0x100 and no block: none of the
        // blocks that live there can be made.
        c.a &= ~(GAO_C_ulNeedsExtended & ~GAO_C_ulExtended) | (c.cur & GAO_C_ulNeedsExtended);
    }
}

bool DetachZoneList(IdentityChange& c)
{
    if (c.pExt && c.pExt->m_pstZoneList) {
        COL_fn_vReleaseZoneList(c.pExt->m_pstZoneList);
        c.pExt->m_pstZoneList = nullptr;
    }
    return true;
}

bool AttachOverlapList(IdentityChange& c)
{
    GAO_st_ExtendedBlock* pExt = c.pExt;
    pExt->m_ppOverlap = static_cast<GAO_st_GameObject**>(AllocZeroed(8 * sizeof(GAO_st_GameObject*)));
    // If the array cannot be had the flag is still set, but with a capacity of 0, so that capacity
    // and array agree.
    pExt->m_uwOverlapCapacity = pExt->m_ppOverlap ? 8 : 0;
    pExt->m_uwOverlapCount = 0;
    // The rebuild reads the object's word: the list is there from now on.
    c.cur |= GAO_C_ulOverlapList;
    if (COL_fn_pstGetBroadPhase())
        GAO_fn_vRebuildOverlapList(c.pObject);
    return true;
}

bool DetachOverlapList(IdentityChange& c)
{
    if (c.pExt)
        GAO_fn_vFreeOverlapList(c.pObject);
    return true;
}

bool AttachLight(IdentityChange& c)
{
    LGT_st_Light* pLight = WOR_g_stEffectsCalls.m_pfnCreateLight();
    if (!pLight)
        return false;
    // Every user of a light reads its placement as a matrix (the light
    // table's frame rows, the light camera) and the time of day writes the
    // sun's orientation into it: a light placed by position takes the matrix
    // form, whatever form its file stores (the loader widens a stored
    // position into it).
    if ((c.cur & GAO_C_ulPlacement) && !(c.cur & GAO_C_ulMatrix)) {
        // ChangePlacement writes the object's word, and cur refers to that word, so cur follows by
        // itself. The request has to be widened by hand: without that, the final store would drop
        // the matrix bit while the block is a matrix.
        ChangePlacement(c.pObject, c.cur | GAO_C_ulMatrix);
        c.a |= GAO_C_ulMatrix;
    }
    GAO_st_ExtendedBlock* pExt = c.pExt;
    // Read after the change above, which may have replaced the block.
    pLight->m_pPlacement = c.pObject->m_pPlacement;
    pExt->m_pstLight = pLight;
    // The count can be set before the array exists. A count of 3 gives three null entries here.
    if (pExt->m_uwLightObjectCount && !pExt->m_ppLightObjects)
        pExt->m_ppLightObjects =
            static_cast<GAO_st_GameObject**>(AllocZeroed(pExt->m_uwLightObjectCount * sizeof(GAO_st_GameObject*)));
    c.pObject->m_uwStateFlags &= ~GAO_C_uwStateNoBroadPhase;
    return true;
}

bool DetachLight(IdentityChange& c)
{
    if (c.pExt) {
        // The list of lit objects goes together with the light, and its count returns to 0.
        FreeLightObjectList(c.pExt);
        WOR_g_stEffectsCalls.m_pfnFreeLight(c.pExt->m_pstLight);
        c.pExt->m_pstLight = nullptr;
    }
    return true;
}

bool AttachEnvironment(IdentityChange& c)
{
    GAO_st_EnvironmentHolder* pHolder = GAO_fn_pstNewEnvironmentHolder();
    if (!pHolder)
        return false;
    // The object counts as one user of the holder; DetachEnvironment gives that use back instead
    // of freeing the holder directly.
    ++pHolder->m_uwRefCount;
    c.pExt->m_pstEnvironment = pHolder;
    // The visual and light rows come earlier and clear this state, so an object that gains an
    // environment in the same change ends up outside the broad phase.
    c.pObject->m_uwStateFlags |= GAO_C_uwStateNoBroadPhase;
    return true;
}

bool DetachEnvironment(IdentityChange& c)
{
    if (c.pExt) {
        GAO_fn_vReleaseEnvironmentHolder(c.pExt->m_pstEnvironment);
        c.pExt->m_pstEnvironment = nullptr;
    }
    return true;
}

bool AttachCamera(IdentityChange& c)
{
    REN_st_Camera* pCamera = WOR_g_stRenderCalls.m_pfnCreateCamera();
    if (!pCamera)
        return false;
    ++pCamera->m_uwRefCount;  // the object is one holder
    c.pExt->m_pstCamera = pCamera;
    c.pObject->m_ucKind = GAO_C_ucKindCamera;
    return true;
}

bool DetachCamera(IdentityChange& c)
{
    if (c.pExt) {
        WOR_g_stRenderCalls.m_pfnReleaseCamera(c.pExt->m_pstCamera);
        c.pExt->m_pstCamera = nullptr;
    }
    return true;
}

// The effect list points at the placement.
bool AttachEffectList(IdentityChange& c)
{
    PAR_st_EffectList* pList = WOR_g_stEffectsCalls.m_pfnCreateEffectList(0);
    if (!pList)
        return false;
    GAO_st_GameObject* pObject = c.pObject;
    // The block is laid out as the object's word says, not as the request does. If the request has
    // no matrix but the block is one, the position is taken out through GAO_fn_pstGetPosition
    // instead of reading the block in the wrong form.
    if (pObject->m_pPlacement && !(c.a & GAO_C_ulMatrix) && (c.cur & GAO_C_ulMatrix))
        WOR_g_stEffectsCalls.m_pfnSetEffectListTransformPlain(GAO_fn_pstGetPosition(pObject), pList);
    else if (pObject->m_pPlacement)
        PointEffectList(pList, pObject->m_pPlacement, (c.a & GAO_C_ulMatrix) != 0);
    c.pExt->m_pstEffectList = pList;
    return true;
}

bool DetachEffectList(IdentityChange& c)
{
    if (c.pExt) {
        WOR_g_stEffectsCalls.m_pfnFreeEffectList(c.pExt->m_pstEffectList);
        c.pExt->m_pstEffectList = nullptr;
    }
    return true;
}

// Lit by dynamic lights: a flag of the visual.
bool AttachLitByLights(IdentityChange& c)
{
    // The flag is stored on the visual, so without one the attach fails and the bit leaves the
    // request.
    GAO_st_Visual* pVisual = c.pObject->m_pstVisual;
    if (!(c.a & GAO_C_ulVisual) || !pVisual)
        return false;
    GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags | GAO_C_ulVisualLitByDynamicLights);
    return true;
}

bool DetachLitByLights(IdentityChange& c)
{
    if (GAO_st_Visual* pVisual = c.pObject->m_pstVisual)
        GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags & ~GAO_C_ulVisualLitByDynamicLights);
    return true;
}

// The AI core attaches the block itself.
bool AttachAI(IdentityChange& c)
{
    c.pExt->m_pstAI = nullptr;
    // An object in state 0004 gets the AI flag without being marked with GAO_C_uwStateAI.
    if (!(c.pObject->m_uwStateFlags & GAO_C_uwState0004))
        c.pObject->m_uwStateFlags |= GAO_C_uwStateAI;
    return true;
}

bool DetachAI(IdentityChange& c)
{
    if (c.pExt && c.pExt->m_pstAI) {
        WOR_g_stAICalls.m_pfnFreeObjectAI(c.pExt->m_pstAI);
        c.pExt->m_pstAI = nullptr;
    }
    return true;
}

bool AttachMotion(IdentityChange& c)
{
    PHY_st_MotionBlock* pMotion = NewMotionBlock();
    if (!pMotion)
        return false;
    c.pExt->m_pstMotion = pMotion;
    return true;
}

bool DetachMotion(IdentityChange& c)
{
    if (c.pExt) {
        ENG_fn_vAlignedFree16(c.pExt->m_pstMotion);
        c.pExt->m_pstMotion = nullptr;
    }
    return true;
}

bool AttachSound(IdentityChange& c)
{
    SND_st_ObjectSoundComponent* pSound = WOR_g_stSoundCalls.m_pfnCreateObjectSoundComponent();
    if (!pSound)
        return false;
    c.pExt->m_pstSound = pSound;
    return true;
}

bool DetachSound(IdentityChange& c)
{
    // Playing sounds are stopped before the component is released, and only if the sound system is
    // running.
    if (WOR_g_stSoundCalls.m_pfnIsSoundRunning())
        WOR_g_stSoundCalls.m_pfnStopObjectSounds(c.pObject, 0, 0);
    if (c.pExt) {
        WOR_g_stSoundCalls.m_pfnReleaseObjectSoundComponent(c.pExt->m_pstSound);
        c.pExt->m_pstSound = nullptr;
    }
    return true;
}

bool DetachGroup(IdentityChange& c)
{
    if (c.pExt && c.pExt->m_pstGroup) {
        GAO_st_Group* pGroup = c.pExt->m_pstGroup;
        // The object's pointer is cleared before the group is released, so that nothing reached
        // during the release finds the group through the object.
        c.pExt->m_pstGroup = nullptr;
        GAO_fn_vReleaseGroup(pGroup);
    }
    return true;
}

bool AttachExtendedWord(IdentityChange& c)
{
    // Detaching leaves the old value in the block, so the word is reset here each time the flag is
    // gained.
    c.pExt->m_ulExtendedWord = 0;
    return true;
}

// A flag whose storage stays where it is.
bool DetachFlagOnly(IdentityChange&)
{
    return true;
}

bool AttachSequence(IdentityChange& c)
{
    // The module itself is stored by GAO_fn_lSetSequenceModule after the flag change, for this
    // line would wipe out one stored earlier.
    c.pExt->m_pstSequence = nullptr;
    return true;
}

bool DetachSequence(IdentityChange& c)
{
    if (c.pExt && c.pExt->m_pstSequence) {
        SEQ_fn_vReleaseModule(c.pExt->m_pstSequence);
        c.pExt->m_pstSequence = nullptr;
    }
    return true;
}

bool AttachParticles(IdentityChange& c)
{
    PAR_st_GeneratorRef* pRef = WOR_g_stEffectsCalls.m_pfnCreateGeneratorRef(nullptr);
    if (!pRef)
        return false;
    c.pExt->m_pstGenerator = pRef;
    return true;
}

bool DetachParticles(IdentityChange& c)
{
    if (c.pExt) {
        WOR_g_stEffectsCalls.m_pfnFreeGeneratorRef(c.pExt->m_pstGenerator);
        c.pExt->m_pstGenerator = nullptr;
    }
    return true;
}

bool AttachExtendedBytes(IdentityChange& c)
{
    c.pExt->m_ucExtendedByte0 = 0;
    c.pExt->m_ucExtendedByte1 = 0;
    return true;
}

bool AttachNavigation(IdentityChange& c)
{
    GAO_fn_vSetNavBlock(c.pObject, true);
    return true;
}

bool DetachNavigation(IdentityChange& c)
{
    // GAO_fn_vSetNavBlock tears down only while the navigation and extended bits are both still
    // set. That holds here, because the caller clears the flag after the handler returns and frees
    // the extended block last.
    GAO_fn_vSetNavBlock(c.pObject, false);
    return true;
}

bool AttachDeflector(IdentityChange& c)
{
    auto* pDeflector = NewZeroed<GAO_st_Deflector>();
    if (!pDeflector)
        return false;
    GAO_fn_vInitDeflector(pDeflector);
    c.pExt->m_pstDeflector = pDeflector;
    c.pObject->m_ucKind = GAO_C_ucKindDeflector;
    // A deflector has to be able to become active, so the state that forbids it is cleared as the
    // block is attached.
    c.pObject->m_uwStateFlags &= ~(GAO_C_uwStateNeverActive | GAO_C_uwState0080);
    return true;
}

bool DetachDeflector(IdentityChange& c)
{
    if (!c.pExt)
        return false;
    GAO_fn_vFreeDeflector(c.pExt->m_pstDeflector);
    c.pExt->m_pstDeflector = nullptr;
    return true;
}

// The order of the rows matters. Rows that use c.pExt must follow ExtendedStep; the visual
// precedes the lit-by-lights flag it stores; the light precedes the effect list, since it may turn
// the placement into a matrix; and the overlap list precedes navigation, which requires it.
constexpr IdentityBlock kIdentityBlocks[] = {
    {GAO_C_ulVisual, GAO_C_ulVisual | GAO_C_ulLitByLights, &AttachVisual, &DetachVisual, nullptr},
    {GAO_C_ulMaskBlock, GAO_C_ulMaskBlock, &AttachMaskBlock, &DetachMaskBlock, nullptr},
    {GAO_C_ulActor, GAO_C_ulActor, &AttachActor, &DetachActor, nullptr},
    {GAO_C_ulDynamics, GAO_C_ulDynamics, &AttachDynamics, &DetachDynamics, nullptr},
    {0, 0, nullptr, nullptr, &BoundsStep},
    {GAO_C_ulZoneSet, GAO_C_ulZoneSet, &AttachLater, &DetachZoneSet, nullptr},
    {0, 0, nullptr, nullptr, &ExtendedStep},
    {GAO_C_ulZoneList, GAO_C_ulZoneList, &AttachLater, &DetachZoneList, nullptr},
    {GAO_C_ulOverlapList, GAO_C_ulOverlapList, &AttachOverlapList, &DetachOverlapList, nullptr},
    {GAO_C_ulLight, GAO_C_ulLight, &AttachLight, &DetachLight, nullptr},
    {GAO_C_ulEnvironment, GAO_C_ulEnvironment, &AttachEnvironment, &DetachEnvironment, nullptr},
    {GAO_C_ulCamera, GAO_C_ulCamera, &AttachCamera, &DetachCamera, nullptr},
    {GAO_C_ulEffectList, GAO_C_ulEffectList, &AttachEffectList, &DetachEffectList, nullptr},
    {GAO_C_ulLitByLights, GAO_C_ulLitByLights, &AttachLitByLights, &DetachLitByLights, nullptr},
    {GAO_C_ulAI, GAO_C_ulAI, &AttachAI, &DetachAI, nullptr},
    {GAO_C_ulMotion, GAO_C_ulMotion, &AttachMotion, &DetachMotion, nullptr},
    {GAO_C_ulSound, GAO_C_ulSound, &AttachSound, &DetachSound, nullptr},
    {GAO_C_ulGroup, GAO_C_ulGroup, &AttachLater, &DetachGroup, nullptr},
    {GAO_C_ulExtendedWord, GAO_C_ulExtendedWord, &AttachExtendedWord, &DetachFlagOnly, nullptr},
    {GAO_C_ulSequence, GAO_C_ulSequence, &AttachSequence, &DetachSequence, nullptr},
    {GAO_C_ulParticles, GAO_C_ulParticles, &AttachParticles, &DetachParticles, nullptr},
    {GAO_C_ulExtendedBytes, GAO_C_ulExtendedBytes, &AttachExtendedBytes, &DetachFlagOnly, nullptr},
    {GAO_C_ulNavigation, GAO_C_ulNavigation, &AttachNavigation, &DetachNavigation, nullptr},
    {GAO_C_ulDeflector, GAO_C_ulDeflector, &AttachDeflector, &DetachDeflector, nullptr},
};

}  // namespace

// Reading the corner does not advance it; ChangeBounds does that, once for each object that gains
// bounds.
f32 GAO_fn_fGetNextPlaceholderCorner()
{
    return s_fPlaceholderCorner;
}

// Setting the corner back makes later objects reuse places already given out, so their cubes can
// coincide with earlier ones.
void GAO_fn_vSetNextPlaceholderCorner(f32 fCorner)
{
    s_fPlaceholderCorner = fCorner;
}

// The result points into the object's own block: writing through it moves the object, and it
// becomes invalid once ChangePlacement replaces the block. Null means the object has no placement.
MTH_st_Vector3* GAO_fn_pstGetPosition(GAO_st_GameObject* pObject)
{
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulPlacement) || !pObject->m_pPlacement)
        return nullptr;
    if (pObject->m_ulIdentityFlags & GAO_C_ulMatrix)
        return reinterpret_cast<MTH_st_Vector3*>(static_cast<GAO_st_MatrixPlacement*>(pObject->m_pPlacement)->m_stMatrix.m[3]);
    return &static_cast<GAO_st_PositionPlacement*>(pObject->m_pPlacement)->m_stPosition;
}

// Takes the whole new word, not a mask of changes, so callers pass the current word with bits
// added or removed. The request is first completed with the bits it implies, then the placement is
// changed, the table attaches and detaches blocks, and what is left of the request becomes the
// object's word. Blocks that could not be made show up as missing flags; the result is 0 either
// way.
s32 GAO_fn_lChangeIdentityFlags(GAO_st_GameObject* pObject, u32 a)
{
    if (a == pObject->m_ulIdentityFlags)
        return 0;

    // Normalise the request.
    if (a & (GAO_C_ulDeflector | GAO_C_ulDynamics))
        a |= GAO_C_ulPlacement | GAO_C_ulMatrix;
    // A light's placement stays a matrix while it keeps one (AttachLight).
    if ((a & pObject->m_ulIdentityFlags & GAO_C_ulLight) && (a & GAO_C_ulPlacement))
        a |= GAO_C_ulMatrix;
    // Runs after the rules that may add the matrix bit. A request for dynamics alone has by now
    // gained placement and matrix.
    if (a & (GAO_C_ulMatrix | GAO_C_ulSecondPlacement))
        a |= GAO_C_ulPlacement;
    // Lighting by dynamic lights needs a visual to carry it, and pulls in the overlap list and the
    // bounds. Without a visual the request for it is dropped, not completed.
    if (a & GAO_C_ulLitByLights) {
        if (a & GAO_C_ulVisual)
            a |= GAO_C_ulOverlapList | GAO_C_ulBounds;
        else
            a &= ~GAO_C_ulLitByLights;
    }
    bool bRefreshNavigation = false;
    if (a & GAO_C_ulNavigation) {
        constexpr u32 kNavigationBits = GAO_C_ulOverlapList | GAO_C_ulNavigation | GAO_C_ulBounds | GAO_C_ulExtended;
        const u32 cur = pObject->m_ulIdentityFlags;
        // Noted before the loop changes the word: true for an object that already had flags but
        // lacked part of what navigation needs. An object with a word of 0 is still being set up
        // and is not refreshed.
        bRefreshNavigation = cur != 0 && (cur & kNavigationBits) != kNavigationBits;
        a |= kNavigationBits;
    }
    // A zone set and a motion block cannot stay without bounds. The test comes after the lighting
    // and navigation rules, because those may have added the bounds bit.
    if (!(a & GAO_C_ulBounds))
        a &= ~(GAO_C_ulZoneSet | GAO_C_ulMotion);

    // Done before the table, so that the visual, light and effect list attached there pick up the
    // new block and not one about to be freed.
    if ((a ^ pObject->m_ulIdentityFlags) & GAO_C_ulPlacementBits)
        ChangePlacement(pObject, a);

    // A reference to the object's own word: functions called from the handlers, such as
    // GAO_fn_vRebuildOverlapList, see each block as soon as its flag is set.
    u32& cur = pObject->m_ulIdentityFlags;
    IdentityChange c{pObject, a, cur, nullptr};
    for (const IdentityBlock& stBlock : kIdentityBlocks) {
        if (stBlock.m_pfnStep) {
            stBlock.m_pfnStep(c);
        } else if ((a & stBlock.m_ulFlag) && !(cur & stBlock.m_ulFlag)) {
            // The flag is set only after the attach succeeds, so during the call the object does
            // not yet claim the block. A flag present in both words, or in neither, causes no call
            // at all.
            if (stBlock.m_pfnAttach(c))
                cur |= stBlock.m_ulFlag;
            else
                a &= ~stBlock.m_ulDropOnFailure;
        } else if (!(a & stBlock.m_ulFlag) && (cur & stBlock.m_ulFlag)) {
            if (stBlock.m_pfnDetach(c))
                cur &= ~stBlock.m_ulFlag;
        }
    }
    GAO_st_ExtendedBlock* pExt = c.pExt;

    // The extended block goes last, with every bit that lives in it.
    if (!(a & GAO_C_ulExtended) && (cur & GAO_C_ulExtended)) {
        // By now the detach handlers have emptied the block of what it owned, apart from the
        // light's list, which is cleared here in case a count or array remains without a light.
        if (pExt) {
            FreeLightObjectList(pExt);
            GAO_fn_bFreeExtendedBlock(pExt);
        }
        pObject->m_pstExtended = nullptr;
        a &= GAO_C_ulWithoutExtended;
    }

    // The request, narrowed by failures and widened by the steps, becomes the final word. A bit
    // that no row or step handles reaches the object here just as it was requested.
    cur = a;
    if (a & (GAO_C_ulLight | GAO_C_ulActor))
        pObject->m_uwStateFlags &= ~GAO_C_uwState4000;

    // AttachOverlapList rebuilds before the later rows have run, so an object that has just become
    // complete for navigation is rebuilt once more with its final word.
    if (bRefreshNavigation && COL_fn_pstGetBroadPhase())
        GAO_fn_vRebuildOverlapList(pObject);
    CopyIntoWorldTables(pObject, a);
    return 0;
}

// Takes the complete new word and trims it by the rules below, so the word stored can differ from
// the one asked for. Callers that need to know must read it back.
void GAO_fn_vSetStateFlags(GAO_st_GameObject* pObject, u16 f)
{
    const u16 old = pObject->m_uwStateFlags;
    const u32 ulIdentity = pObject->m_ulIdentityFlags;
    const bool bDisplayable = (ulIdentity & (GAO_C_ulEffectList | GAO_C_ulVisual)) != 0;
    PAR_st_EffectList* pList = ((ulIdentity & GAO_C_ulEffectList) && pObject->m_pstExtended)
                                   ? pObject->m_pstExtended->m_pstEffectList
                                   : nullptr;

    if (f & GAO_C_uwStateNeverActive)
        f &= ~GAO_C_uwState0001;
    // Hidden wins when both bits are asked for. To go from hidden to state 0002 a caller has to
    // clear the hidden bit in the same call; adding 0002 alone is undone here.
    if (f & GAO_C_uwStateHidden)
        f &= ~GAO_C_uwState0002;

    if ((f ^ old) & GAO_C_uwStateHidden) {
        // An object with neither a visual nor an effect list has nothing to hide, so it cannot
        // gain this state.
        if (!bDisplayable)
            f &= ~GAO_C_uwStateHidden;
        if ((f & GAO_C_uwStateHidden) && (old & GAO_C_uwState0002))
            f &= ~GAO_C_uwState0002;
        // Happens on hiding and on showing alike, since the test above is for a change in either
        // direction.
        if (pList)
            WOR_g_stEffectsCalls.m_pfnReleaseParticleVertexData(pList);
    }
    if ((f ^ old) & GAO_C_uwState0002) {
        if (!bDisplayable)
            f &= ~GAO_C_uwState0002;
        if ((f & GAO_C_uwState0002) && (old & GAO_C_uwStateHidden))
            f &= ~GAO_C_uwStateHidden;
    }
    if ((f & GAO_C_uwState0004) && (ulIdentity & GAO_C_ulVisual) && pObject->m_pstVisual)
        pObject->m_pstVisual->m_uwDrawFlags |= GAO_C_uwDrawObjectState4;

    // The broad phase is touched only for an active object with bounds whose flag really changes.
    // For others just the bit is stored, and ChangeBounds reads it when it makes a first record.
    if ((ulIdentity & GAO_C_ulBounds) && (pObject->m_ucActivityFlags & GAO_C_ucActive) &&
        ((f ^ old) & GAO_C_uwStateNoBroadPhase)) {
        if (COL_st_BroadPhase* pBroadPhase = COL_fn_pstGetBroadPhase()) {
            if (f & GAO_C_uwStateNoBroadPhase) {
                if (COL_fn_bBroadPhaseHasEntries(pBroadPhase))
                    COL_fn_bRemoveFromBroadPhase(pBroadPhase, pObject);
            } else {
                // The broad phase reads the word while it registers the object.
                pObject->m_uwStateFlags = f;
                COL_fn_vAddToBroadPhase(pBroadPhase, pObject);
                // The old word goes back for now because f may still be trimmed below; the final
                // word is stored once, at the end.
                pObject->m_uwStateFlags = old;
            }
        }
    }
    // A light or an actor cannot hold this state. GAO_fn_lChangeIdentityFlags enforces the same
    // rule when one of them is attached.
    if (ulIdentity & (GAO_C_ulLight | GAO_C_ulActor))
        f &= ~GAO_C_uwState4000;
    if (((f ^ old) & GAO_C_uwState4000) && pObject->m_pstVisual && pObject->m_pstVisual->m_pLinkRecord)
        GAO_fn_vDetachVisualLinks(pObject->m_pstVisual->m_pLinkRecord);
    pObject->m_uwStateFlags = f;
}

// Clears the masked bits, then sets the given ones: with a word of 0x0015, a mask of 0x0006 and
// bits of 0x0002 the request is 0x0013. Bits outside the mask are set too if given, and the
// setter's rules still apply to the result.
void GAO_fn_vChangeStateFlags(GAO_st_GameObject* pObject, u16 uwMask, u16 uwBits)
{
    GAO_fn_vSetStateFlags(pObject, static_cast<u16>((pObject->m_uwStateFlags & ~uwMask) | uwBits));
}

// ---------------------------------------------------------------------------
// Attach operations.

void GAO_fn_vSetDynamics(PHY_st_Component* pDynamics, GAO_st_GameObject* pObject)
{
    // The object owns its component, so a different one is freed before it is replaced. Passing
    // the component already attached keeps it.
    if (pObject->m_pstDynamics && pObject->m_pstDynamics != pDynamics)
        WOR_g_stPhysicsCalls.m_pfnFreeDynamics(nullptr, pObject->m_pstDynamics);
    if (pDynamics) {
        // The flag change nulls the pointer when it sets the bit.
        pObject->m_pstDynamics = nullptr;
        // The flag also forces a matrix placement. The pointer is null during the change, so
        // ChangePlacement does not send the new matrix to any component.
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags | GAO_C_ulDynamics);
        pObject->m_pstDynamics = pDynamics;
    } else {
        // Cleared before the flag change, so that DetachDynamics does not free the component a
        // second time. If the argument is null, the old one was already freed above.
        pObject->m_pstDynamics = nullptr;
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags & ~GAO_C_ulDynamics);
    }
}

// Other kinds share the same pointer field, so a null result means "no full component" and not
// that the field is empty.
PHY_st_Component* GAO_fn_pstGetDynamicsBlock(const GAO_st_GameObject* pObject)
{
    PHY_st_Component* pDynamics = pObject->m_pstDynamics;
    return pDynamics && pDynamics->m_ucKind == PHY_C_ucFullComponent ? pDynamics : nullptr;
}

void GAO_fn_vReleaseDynamicsActors(GAO_st_GameObject* pObject)
{
    PHY_st_Component* pDynamics = pObject->m_pstDynamics;
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulDynamics) || !pDynamics)
        return;
    // The kind byte tells which structure the pointer really leads to. A full component gives up
    // its actors, while a light block just has its value reset.
    if (pDynamics->m_ucKind == PHY_C_ucFullComponent)
        WOR_g_stPhysicsCalls.m_pfnReleaseActors(pDynamics);
    else if (pDynamics->m_ucKind == PHY_C_ucLightBlock)
        reinterpret_cast<PHY_st_LightBlock*>(pDynamics)->m_fValue = 0.0f;
}

s32 GAO_fn_lSetSequenceModule(GAO_st_GameObject* pObject, SEQ_st_Module* pModule)
{
    // Clearing the flag is enough to let the module go: DetachSequence releases it.
    if (!pModule)
        return GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags & ~GAO_C_ulSequence);
    // Skipped when the flag is already there, so the change and its reset of the pointer run only
    // on the first attach.
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulSequence))
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags | GAO_C_ulSequence);
    if (pObject->m_pstExtended)
        pObject->m_pstExtended->m_pstSequence = pModule;
    return 0;
}

void GAO_fn_vSetNavBlock(GAO_st_GameObject* pObject, bool bCreate)
{
    constexpr u32 kBoth = GAO_C_ulNavigation | GAO_C_ulExtended;
    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    // While AttachNavigation runs, the navigation bit is not set yet, so this is false and the
    // creation goes ahead.
    const bool bBoth = (pObject->m_ulIdentityFlags & kBoth) == kBoth;
    if (bCreate) {
        if (!pExt || (bBoth && pExt->m_pstNavBlock))
            return;
        auto* pBlock = NewZeroed<NAV_st_NavBlock>();
        if (!pBlock)
            return;
        WOR_g_stPhysicsCalls.m_pfnInitNavBlock(pBlock);
        WOR_g_stPhysicsCalls.m_pfnRegisterNavBlock(pBlock);
        pExt->m_pstNavBlock = pBlock;
        return;
    }
    if (!bBoth || !pExt || !pExt->m_pstNavBlock)
        return;
    // The block is unregistered and separated from the object while it is still readable; freeing
    // it earlier would leave both calls with dead memory.
    WOR_g_stPhysicsCalls.m_pfnUnregisterNavBlock(nullptr, pExt->m_pstNavBlock);
    WOR_g_stPhysicsCalls.m_pfnDetachNavObject(pObject, pExt->m_pstNavBlock, 0);
    ENG_fn_vAlignedFree16(pExt->m_pstNavBlock);
    pExt->m_pstNavBlock = nullptr;
}

// The object takes over the list: it frees it later through DetachEffectList or when another list
// replaces it. A result of -1 means no extended block could be had and the list was not taken.
s32 GAO_fn_lSetEffectList(GAO_st_GameObject* pObject, PAR_st_EffectList* pList)
{
    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    if ((pObject->m_ulIdentityFlags & GAO_C_ulEffectList) && pExt && pExt->m_pstEffectList != pList) {
        WOR_g_stEffectsCalls.m_pfnFreeEffectList(pExt->m_pstEffectList);
        pExt->m_pstEffectList = nullptr;
    }
    // The block is allocated here directly. Going through the flag change would make
    // AttachEffectList create a list of its own.
    if (!pExt) {
        pExt = GAO_fn_pstAllocExtendedBlock();
        if (!pExt)
            return -1;
        pObject->m_pstExtended = pExt;
        pObject->m_ulIdentityFlags |= GAO_C_ulExtended;
    }
    pExt->m_pstEffectList = pList;
    if (pList)
        PointEffectList(pList, pObject->m_pPlacement, GAO_fn_bHasMatrix(pObject));
    // The list is attached already; the flag change then finds nothing to make.
    pObject->m_ulIdentityFlags |= GAO_C_ulEffectList;
    return 0;
}

void GAO_fn_vRefreshEffectList(GAO_st_GameObject* pObject)
{
    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    PAR_st_EffectList* pOld = ((pObject->m_ulIdentityFlags & GAO_C_ulEffectList) && pExt) ? pExt->m_pstEffectList : nullptr;
    // Without a template there is nothing to clone from, so the object loses its list, or just the
    // flag if there was no list.
    if (!pOld || !pOld->m_pstTemplate) {
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags & ~GAO_C_ulEffectList);
        return;
    }
    // The clone takes the template's elements.
    PAR_st_EffectList* pClone = WOR_g_stEffectsCalls.m_pfnCloneEffectList(pOld);
    // When the clone fails the old list stays attached, since it is freed only by the call that
    // installs the new one.
    if (!pClone)
        return;
    WOR_g_stEffectsCalls.m_pfnUpdateEffectListBounds(pClone);
    GAO_fn_lSetEffectList(pObject, pClone);
}

void GAO_fn_vSetZoneList(COL_st_ZoneList* pList, GAO_st_GameObject* pObject)
{
    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    // Nothing happens without an extended block, so the object must have been given one before.
    // The same list again returns early and its count is not raised.
    if (!pExt || pExt->m_pstZoneList == pList)
        return;
    // A list whose count is full is not taken: the object keeps the one it had.
    if (pList && !COL_fn_bHoldZoneList(pList))
        return;
    // The new list is held before the old one is released, so a refusal can leave the object as it
    // was.
    if (pExt->m_pstZoneList)
        COL_fn_vReleaseZoneList(pExt->m_pstZoneList);
    pExt->m_pstZoneList = pList;
}

GAO_st_ZoneSetBlock* GAO_fn_pstNewZoneSetBlock()
{
    return NewZeroed<GAO_st_ZoneSetBlock>();
}

void GAO_fn_vFreeZoneSetBlock(GAO_st_ZoneSetBlock* pBlock)
{
    if (!pBlock)
        return;
    // The set and the mesh list are shared by count: the block gives up its hold on each, and only
    // its own memory is freed.
    if (pBlock->m_pstSet)
        COL_fn_vReleaseZoneSet(pBlock->m_pstSet);
    if (pBlock->m_pstMeshList)
        COL_fn_vReleaseCollisionMeshList(pBlock->m_pstMeshList);
    ENG_fn_vAlignedFree16(pBlock);
}

// A null set is accepted and leaves the block empty, with the old set released.
void GAO_fn_vSetZoneSet(COL_st_ZoneSet* pSet, GAO_st_ZoneSetBlock* pBlock)
{
    if (pBlock->m_pstSet == pSet)
        return;
    // A set whose count is full is not taken: the block keeps the one it had.
    if (pSet && !COL_fn_bHoldZoneSet(pSet))
        return;
    if (pBlock->m_pstSet)
        COL_fn_vReleaseZoneSet(pBlock->m_pstSet);
    pBlock->m_pstSet = pSet;
}

// Both blocks hold the same set and mesh list afterwards; nothing is copied. A null source empties
// the target. The two are handled one after the other, so one can be refused while the other is
// taken.
void GAO_fn_vShareZoneSet(const GAO_st_ZoneSetBlock* pFrom, GAO_st_ZoneSetBlock* pTo)
{
    if (!pTo)
        return;
    GAO_fn_vSetZoneSet(pFrom ? pFrom->m_pstSet : nullptr, pTo);
    COL_st_CollisionMeshList* pList = pFrom ? pFrom->m_pstMeshList : nullptr;
    if (pTo->m_pstMeshList == pList)
        return;
    // A list whose count is full is not taken: the block keeps the one it had.
    if (pList && !COL_fn_bHoldCollisionMeshList(pList))
        return;
    if (pTo->m_pstMeshList)
        COL_fn_vReleaseCollisionMeshList(pTo->m_pstMeshList);
    pTo->m_pstMeshList = pList;
}

void GAO_fn_vReleaseZoneSetShapes(GAO_st_GameObject* pObject)
{
    // The component counts only with its flag set. When dynamics and zone set are removed in the
    // same change, the dynamics row has already cleared that flag and this function returns.
    PHY_st_Component* p =
        pObject && (pObject->m_ulIdentityFlags & GAO_C_ulDynamics) ? pObject->m_pstDynamics : nullptr;
    if (!p || p->m_ucKind != PHY_C_ucFullComponent || !pObject->m_pstZoneSet ||
        !pObject->m_pstZoneSet->m_pstMeshList)
        return;
    WOR_g_stPhysicsCalls.m_pfnReleaseActors(p);
    // The component is marked with PHY_C_ucInstantiate after losing its actors, unless the visual
    // test holds it back.
    if (!GAO_fn_bVisualHasFlag80(pObject))
        p->m_ucFlags |= PHY_C_ucInstantiate;
}

// Answers 0 for a null object, a missing flag, block or list, and also for a list whose item array
// is null, whatever its own count says.
u32 GAO_fn_ulZoneSetMeshCount(const GAO_st_GameObject* pObject)
{
    const GAO_st_ZoneSetBlock* pBlock =
        pObject && (pObject->m_ulIdentityFlags & GAO_C_ulZoneSet) ? pObject->m_pstZoneSet : nullptr;
    const COL_st_CollisionMeshList* pList = pBlock ? pBlock->m_pstMeshList : nullptr;
    return pList && pList->m_ppItems ? pList->m_uwCount : 0;
}

// The single range test is enough: a count above 0 proves that each pointer on the way to the
// items is there. With three meshes, n = 2 gives the last one and n = 3 gives null.
COL_st_CollisionMesh* GAO_fn_pstGetZoneSetMesh(const GAO_st_GameObject* pObject, u32 n)
{
    return n < GAO_fn_ulZoneSetMeshCount(pObject) ? pObject->m_pstZoneSet->m_pstMeshList->m_ppItems[n] : nullptr;
}

