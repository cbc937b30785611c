// The identity-flag change, the state-flag setter and the attach operations.
#include "engine/world/gao_identity.h"

#include <cstring>

#include "engine/world/wor_module_calls.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/col_broad_phase.h"
#include "engine/world/col_zone.h"
#include "engine/world/gao_store.h"
#include "engine/world/seq_module.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

namespace {

// Corner of the next placeholder box.
f32 s_fPlaceholderCorner = 50000.0f;

void* AllocZeroed(u32 ulSize)
{
    void* p = ENG_fn_pAlignedAlloc16(ulSize);
    if (p)
        std::memset(p, 0, ulSize);
    return p;
}

template <class T>
T* NewZeroed()
{
    return static_cast<T*>(AllocZeroed(sizeof(T)));
}

u32 PlacementSize(u32 ulFlags)
{
    const bool bMatrix = (ulFlags & GAO_C_ulMatrix) != 0;
    const bool bSecond = (ulFlags & GAO_C_ulSecondPlacement) != 0;
    if (bMatrix)
        return bSecond ? sizeof(MTH_st_Matrix) * 2 : sizeof(MTH_st_Matrix);
    return bSecond ? sizeof(MTH_st_Vector3) * 2 : sizeof(MTH_st_Vector3);
}

void IdentityWithTranslation(MTH_st_Matrix* pMatrix, const MTH_st_Vector3& stTranslation)
{
    MTH_fn_vSetIdentity(pMatrix);
    pMatrix->m[3][0] = stTranslation.x;
    pMatrix->m[3][1] = stTranslation.y;
    pMatrix->m[3][2] = stTranslation.z;
}

MTH_st_Vector3 Translation(const MTH_st_Matrix& stMatrix)
{
    return MTH_st_Vector3{stMatrix.m[3][0], stMatrix.m[3][1], stMatrix.m[3][2]};
}

// Points the effect list at the object's placement in the form given.
void PointEffectList(PAR_st_EffectList* pList, void* pPlacement, bool bMatrix)
{
    if (!pList)
        return;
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
    const u32 cur = pObject->m_ulIdentityFlags;
    MTH_st_Matrix stFirst, stSecond;
    MTH_fn_vSetIdentity(&stFirst);
    MTH_fn_vSetIdentity(&stSecond);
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

    const bool bHadBlock = (cur & GAO_C_ulPlacement) != 0 && pObject->m_pPlacement;
    if (cur & GAO_C_ulPlacement) {
        ENG_fn_vAlignedFree16(pObject->m_pPlacement);
        pObject->m_pPlacement = nullptr;
    }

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

    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    if (pNew) {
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
        if (pNew) {
            const u32 ulFlags = bMatrix ? (pVisual->m_ulFlags & ~GAO_C_ulVisualPositionPlacement)
                                        : (pVisual->m_ulFlags | GAO_C_ulVisualPositionPlacement);
            if (ulFlags != pVisual->m_ulFlags)
                GAO_fn_vSetVisualFlags(pVisual, ulFlags);
        }
    }
    if ((cur & GAO_C_ulLight) && pExt && pExt->m_pstLight)
        pExt->m_pstLight->m_pPlacement = pNew;

    pObject->m_ulIdentityFlags = (cur & ~GAO_C_ulPlacementBits) | (a & GAO_C_ulPlacementBits);
}

// The bounds record in the form of the request, keeping what the current
// form knows of the boxes and the broad-phase entry.
void ChangeBounds(GAO_st_GameObject* pObject, u32 a)
{
    const u32 cur = pObject->m_ulIdentityFlags;
    COL_st_BroadPhase* pBroadPhase = COL_fn_pstGetBroadPhase();
    COL_st_ObjectBounds* pOld = (cur & GAO_C_ulBounds) ? pObject->m_pstBounds : nullptr;

    if (!(a & GAO_C_ulBounds)) {
        if (pOld && pOld->m_lBroadPhaseIndex != -1) {
            if (pBroadPhase && COL_fn_bBroadPhaseHasEntries(pBroadPhase))
                COL_fn_bRemoveFromBroadPhase(pBroadPhase, pObject);
            pObject->m_uwStateFlags |= GAO_C_uwStateNoBroadPhase;
        }
        ENG_fn_vAlignedFree16(pOld);
        pObject->m_pstBounds = nullptr;
        pObject->m_ulIdentityFlags = cur & ~GAO_C_ulBoundsBits;
        if (pObject->m_pstVisual)
            pObject->m_pstVisual->m_pstBounds = nullptr;
        return;
    }

    // The working record, read from the current form.
    COL_st_ObjectBounds stWork;
    std::memset(&stWork, 0, sizeof(stWork));
    stWork.m_lBroadPhaseIndex = -1;
    MTH_fn_vSetIdentity(&stWork.m_stOriented.m_stMatrix);
    if (pOld) {
        stWork.m_stWorldBox = pOld->m_stWorldBox;
        stWork.m_lBroadPhaseIndex = pOld->m_lBroadPhaseIndex;
        if (cur & GAO_C_ulOrientedBounds) {
            stWork.m_stLocalBox = pOld->m_stLocalBox;
            stWork.m_stOriented = pOld->m_stOriented;
        } else {
            if (cur & GAO_C_ulLocalBounds) {
                stWork.m_stLocalBox = pOld->m_stLocalBox;
            } else {
                const MTH_st_Vector3* pPosition = GAO_fn_pstGetPosition(pObject);
                const MTH_st_Vector3 stPosition = pPosition ? *pPosition : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
                MTH_fn_vSubVector(&pOld->m_stWorldBox.m_stMin, &stPosition, &stWork.m_stLocalBox.m_stMin);
                MTH_fn_vSubVector(&pOld->m_stWorldBox.m_stMax, &stPosition, &stWork.m_stLocalBox.m_stMax);
            }
            if (GEO_fn_bIsBoxValid(&stWork.m_stLocalBox))
                GEO_fn_vBoxToOrientedBox(&stWork.m_stLocalBox, &stWork.m_stOriented);
        }
    } else {
        const f32 c = s_fPlaceholderCorner;
        s_fPlaceholderCorner += 0.5f;
        stWork.m_stWorldBox = GEO_st_Box{{c, c, c}, {c + 0.1f, c + 0.1f, c + 0.1f}};
        stWork.m_stLocalBox = stWork.m_stWorldBox;
    }

    const u32 ulOldSize = pOld ? GAO_fn_ulBoundsSize(cur) : 0;
    const u32 ulNewSize = GAO_fn_ulBoundsSize(a);
    COL_st_ObjectBounds* pRecord = pOld;
    if (ulNewSize != ulOldSize) {
        auto* pNew = static_cast<COL_st_ObjectBounds*>(AllocZeroed(ulNewSize));
        if (!pNew)
            return;  // the object keeps its current bounds
        ENG_fn_vAlignedFree16(pOld);
        pRecord = pNew;
    }
    // Only the fields of the record's form may be written.
    pRecord->m_stWorldBox = stWork.m_stWorldBox;
    pRecord->m_lBroadPhaseIndex = stWork.m_lBroadPhaseIndex;
    if (a & (GAO_C_ulLocalBounds | GAO_C_ulOrientedBounds)) {
        pRecord->m_stLocalBox = stWork.m_stLocalBox;
        if (a & GAO_C_ulOrientedBounds)
            pRecord->m_stOriented = stWork.m_stOriented;
        pObject->m_uwStateFlags &= ~GAO_C_uwStateComputeBox;
    }
    pObject->m_pstBounds = pRecord;
    pObject->m_ulIdentityFlags = (cur & ~GAO_C_ulBoundsBits) | (a & GAO_C_ulBoundsBits);
    if (pObject->m_pstVisual)
        pObject->m_pstVisual->m_pstBounds = pRecord;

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
    static constexpr u32 kWave[4] = {0x3F4F1BBDu, 0x3E9E377Au, 0xBE9E377Au, 0xBF4F1BBDu};
    std::memcpy(p->m_afWave, kWave, sizeof(kWave));
    p->m_stScale = {1.0f, 1.0f, 1.0f};
    p->m_stAxis = {0.0f, 0.0f, 1.0f};
    return p;
}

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
    WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (!pWorld)
        return;
    const u16 uwActivity = pObject->m_uwActivityIndex;
    const WOR_st_SlotTable& stActive = pWorld->mo_ActiveGameObjectTable;
    if (uwActivity != GAO_C_uwNoTableIndex && stActive.m_ulCount != 0 && (pObject->m_ucTableGroups & 0x0F) == 14 &&
        uwActivity < stActive.m_ulCount)
        WOR_fn_pSlots<WOR_st_ObjectSlot>(&stActive)[uwActivity].m_ulIdentityFlags = ulFlags;
    const u16 uwDisplay = pObject->m_uwDisplayIndex;
    const WOR_st_SlotTable& stVisible = pWorld->m_stVisibleTable;
    if (uwDisplay != GAO_C_uwNoTableIndex && stVisible.m_ulCount != 0 && (pObject->m_ucTableGroups >> 4) == 14 &&
        uwDisplay < stVisible.m_ulCount)
        WOR_fn_pSlots<WOR_st_PairSlot>(&stVisible)[uwDisplay].m_ulValue = ulFlags;
}

}  // namespace

f32 GAO_fn_fGetNextPlaceholderCorner()
{
    return s_fPlaceholderCorner;
}

void GAO_fn_vSetNextPlaceholderCorner(f32 fCorner)
{
    s_fPlaceholderCorner = fCorner;
}

MTH_st_Vector3* GAO_fn_pstGetPosition(GAO_st_GameObject* pObject)
{
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulPlacement) || !pObject->m_pPlacement)
        return nullptr;
    if (pObject->m_ulIdentityFlags & GAO_C_ulMatrix)
        return reinterpret_cast<MTH_st_Vector3*>(static_cast<GAO_st_MatrixPlacement*>(pObject->m_pPlacement)->m_stMatrix.m[3]);
    return &static_cast<GAO_st_PositionPlacement*>(pObject->m_pPlacement)->m_stPosition;
}

s32 GAO_fn_lChangeIdentityFlags(GAO_st_GameObject* pObject, u32 a)
{
    if (a == pObject->m_ulIdentityFlags)
        return 0;

    // Normalise the request.
    if (a & (GAO_C_ulDeflector | GAO_C_ulDynamics))
        a |= GAO_C_ulPlacement | GAO_C_ulMatrix;
    if (a & (GAO_C_ulMatrix | GAO_C_ulSecondPlacement))
        a |= GAO_C_ulPlacement;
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
        bRefreshNavigation = cur != 0 && (cur & kNavigationBits) != kNavigationBits;
        a |= kNavigationBits;
    }
    if (!(a & GAO_C_ulBounds))
        a &= ~(GAO_C_ulZoneSet | GAO_C_ulMotion);

    if ((a ^ pObject->m_ulIdentityFlags) & GAO_C_ulPlacementBits)
        ChangePlacement(pObject, a);

    u32& cur = pObject->m_ulIdentityFlags;
    auto bSet = [&](u32 bit) { return (a & bit) && !(cur & bit); };
    auto bClear = [&](u32 bit) { return !(a & bit) && (cur & bit); };

    // Visual.
    if (bSet(GAO_C_ulVisual)) {
        GAO_st_Visual* pVisual = NewZeroed<GAO_st_Visual>();
        if (pVisual) {
            GAO_fn_vInitVisual(pVisual);
            pVisual->m_pPlacement = pObject->m_pPlacement;
            pVisual->m_pstBounds = (cur & GAO_C_ulBounds) ? pObject->m_pstBounds : nullptr;
            if (pObject->m_pPlacement && !(cur & GAO_C_ulMatrix))
                GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags | GAO_C_ulVisualPositionPlacement);
            if (!(cur & GAO_C_ulParticles))
                pObject->m_uwStateFlags &= ~GAO_C_uwStateNoBroadPhase;
            pObject->m_pstVisual = pVisual;
            cur |= GAO_C_ulVisual;
        } else {
            a &= ~(GAO_C_ulVisual | GAO_C_ulLitByLights);
        }
    } else if (bClear(GAO_C_ulVisual)) {
        GAO_fn_vFreeVisual(pObject->m_pstVisual);
        ENG_fn_vAlignedFree16(pObject->m_pstVisual);
        pObject->m_pstVisual = nullptr;
        cur &= ~GAO_C_ulVisual;
        a &= ~GAO_C_ulLitByLights;
    }

    // Mask block.
    if (bSet(GAO_C_ulMaskBlock)) {
        if (auto* pMask = NewZeroed<GAO_st_MaskBlock>()) {
            std::memset(pMask->m_aucBytes, 255, sizeof(pMask->m_aucBytes));
            pObject->m_pstMaskBlock = pMask;
            cur |= GAO_C_ulMaskBlock;
        } else {
            a &= ~GAO_C_ulMaskBlock;
        }
    } else if (bClear(GAO_C_ulMaskBlock)) {
        ENG_fn_vAlignedFree16(pObject->m_pstMaskBlock);
        pObject->m_pstMaskBlock = nullptr;
        cur &= ~GAO_C_ulMaskBlock;
    }

    // Animation actor.
    if (bSet(GAO_C_ulActor)) {
        pObject->m_pstActor = WOR_g_stAnimationCalls.m_pfnCreateActor();
        if (pObject->m_pstActor)
            cur |= GAO_C_ulActor;
        else
            a &= ~GAO_C_ulActor;
    } else if (bClear(GAO_C_ulActor)) {
        WOR_g_stAnimationCalls.m_pfnFreeActor(pObject->m_pstActor);
        pObject->m_pstActor = nullptr;
        cur &= ~GAO_C_ulActor;
    }

    // Dynamics: the physics code attaches the block.
    if (bSet(GAO_C_ulDynamics)) {
        pObject->m_pstDynamics = nullptr;
        cur |= GAO_C_ulDynamics;
    } else if (bClear(GAO_C_ulDynamics)) {
        if (pObject->m_pstDynamics)
            WOR_g_stPhysicsCalls.m_pfnFreeDynamics(nullptr, pObject->m_pstDynamics);
        pObject->m_pstDynamics = nullptr;
        cur &= ~GAO_C_ulDynamics;
    }

    // Bounds.
    if (a & GAO_C_ulOrientedBounds)
        a |= GAO_C_ulLocalBounds | GAO_C_ulBounds;
    if (a & GAO_C_ulLocalBounds)
        a |= GAO_C_ulBounds;
    if ((a ^ cur) & GAO_C_ulBoundsBits) {
        ChangeBounds(pObject, a);
        a = (a & ~GAO_C_ulBoundsBits) | (cur & GAO_C_ulBoundsBits);
    }

    // Zone set: the block is attached by loaders and copies.
    if (bSet(GAO_C_ulZoneSet)) {
        cur |= GAO_C_ulZoneSet;
    } else if (bClear(GAO_C_ulZoneSet)) {
        if (pObject->m_pstZoneSet)
            GAO_fn_vFreeZoneSetBlock(pObject->m_pstZoneSet);
        pObject->m_pstZoneSet = nullptr;
        pObject->m_ucModeFlags &= ~GAO_C_ucModeZoneSet;
        if ((cur & GAO_C_ulEffectList) && pObject->m_pstExtended && pObject->m_pstExtended->m_pstEffectList)
            pObject->m_pstExtended->m_pstEffectList->m_ulFlags &= ~PAR_C_ulListSuspended;
        cur &= ~GAO_C_ulZoneSet;
    }

    // Extended block.
    const bool bNeedsExtended = (a & GAO_C_ulNeedsExtended) || (a != 0 && pObject->m_ucKind == GAO_C_ucKindNavShapeOwner);
    if (bNeedsExtended) {
        if (!(cur & GAO_C_ulExtended) || !pObject->m_pstExtended) {
            pObject->m_pstExtended = GAO_fn_pstAllocExtendedBlock();
            cur |= GAO_C_ulExtended;
        }
        a |= GAO_C_ulExtended;
    } else {
        a &= ~GAO_C_ulExtended;
    }
    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    if (!pExt) {
        // A full pool leaves the object with 0x100 and no block: none of the
        // blocks that live there can be made.
        a &= ~(GAO_C_ulNeedsExtended & ~GAO_C_ulExtended) | (cur & GAO_C_ulNeedsExtended);
    }

    // Zone list: attached by loaders and copies.
    if (bSet(GAO_C_ulZoneList)) {
        cur |= GAO_C_ulZoneList;
    } else if (bClear(GAO_C_ulZoneList)) {
        if (pExt && pExt->m_pstZoneList) {
            COL_fn_vReleaseZoneList(pExt->m_pstZoneList);
            pExt->m_pstZoneList = nullptr;
        }
        cur &= ~GAO_C_ulZoneList;
    }

    // Overlap list.
    if (bSet(GAO_C_ulOverlapList)) {
        pExt->m_ppOverlap = static_cast<GAO_st_GameObject**>(AllocZeroed(8 * sizeof(GAO_st_GameObject*)));
        pExt->m_uwOverlapCapacity = pExt->m_ppOverlap ? 8 : 0;
        pExt->m_uwOverlapCount = 0;
        cur |= GAO_C_ulOverlapList;
        if (COL_fn_pstGetBroadPhase())
            GAO_fn_vRebuildOverlapList(pObject);
    } else if (bClear(GAO_C_ulOverlapList)) {
        if (pExt)
            GAO_fn_vFreeOverlapList(pObject);
        cur &= ~GAO_C_ulOverlapList;
    }

    // Light.
    if (bSet(GAO_C_ulLight)) {
        if (LGT_st_Light* pLight = WOR_g_stEffectsCalls.m_pfnCreateLight()) {
            pLight->m_pPlacement = pObject->m_pPlacement;
            pExt->m_pstLight = pLight;
            if (pExt->m_uwLightObjectCount && !pExt->m_ppLightObjects)
                pExt->m_ppLightObjects = static_cast<GAO_st_GameObject**>(
                    AllocZeroed(pExt->m_uwLightObjectCount * sizeof(GAO_st_GameObject*)));
            pObject->m_uwStateFlags &= ~GAO_C_uwStateNoBroadPhase;
            cur |= GAO_C_ulLight;
        } else {
            a &= ~GAO_C_ulLight;
        }
    } else if (bClear(GAO_C_ulLight)) {
        if (pExt) {
            FreeLightObjectList(pExt);
            WOR_g_stEffectsCalls.m_pfnFreeLight(pExt->m_pstLight);
            pExt->m_pstLight = nullptr;
        }
        cur &= ~GAO_C_ulLight;
    }

    // Environment.
    if (bSet(GAO_C_ulEnvironment)) {
        if (GAO_st_EnvironmentHolder* pHolder = GAO_fn_pstNewEnvironmentHolder()) {
            ++pHolder->m_uwRefCount;
            pExt->m_pstEnvironment = pHolder;
            pObject->m_uwStateFlags |= GAO_C_uwStateNoBroadPhase;
            cur |= GAO_C_ulEnvironment;
        } else {
            a &= ~GAO_C_ulEnvironment;
        }
    } else if (bClear(GAO_C_ulEnvironment)) {
        if (pExt) {
            GAO_fn_vReleaseEnvironmentHolder(pExt->m_pstEnvironment);
            pExt->m_pstEnvironment = nullptr;
        }
        cur &= ~GAO_C_ulEnvironment;
    }

    // Camera.
    if (bSet(GAO_C_ulCamera)) {
        if (REN_st_Camera* pCamera = WOR_g_stRenderCalls.m_pfnCreateCamera()) {
            pExt->m_pstCamera = pCamera;
            pObject->m_ucKind = GAO_C_ucKindCamera;
            cur |= GAO_C_ulCamera;
        } else {
            a &= ~GAO_C_ulCamera;
        }
    } else if (bClear(GAO_C_ulCamera)) {
        if (pExt) {
            WOR_g_stRenderCalls.m_pfnReleaseCamera(pExt->m_pstCamera);
            pExt->m_pstCamera = nullptr;
        }
        cur &= ~GAO_C_ulCamera;
    }

    // Effect list, pointed at the placement.
    if (bSet(GAO_C_ulEffectList)) {
        if (PAR_st_EffectList* pList = WOR_g_stEffectsCalls.m_pfnCreateEffectList(nullptr)) {
            if (pObject->m_pPlacement && !(a & GAO_C_ulMatrix) && (cur & GAO_C_ulMatrix))
                WOR_g_stEffectsCalls.m_pfnSetEffectListTransformPlain(GAO_fn_pstGetPosition(pObject), pList);
            else if (pObject->m_pPlacement)
                PointEffectList(pList, pObject->m_pPlacement, (a & GAO_C_ulMatrix) != 0);
            pExt->m_pstEffectList = pList;
            cur |= GAO_C_ulEffectList;
        } else {
            a &= ~GAO_C_ulEffectList;
        }
    } else if (bClear(GAO_C_ulEffectList)) {
        if (pExt) {
            WOR_g_stEffectsCalls.m_pfnFreeEffectList(pExt->m_pstEffectList);
            pExt->m_pstEffectList = nullptr;
        }
        cur &= ~GAO_C_ulEffectList;
    }

    // Lit by dynamic lights: a visual flag.
    if (bSet(GAO_C_ulLitByLights)) {
        if ((a & GAO_C_ulVisual) && pObject->m_pstVisual) {
            GAO_fn_vSetVisualFlags(pObject->m_pstVisual, pObject->m_pstVisual->m_ulFlags | GAO_C_ulVisualLitByDynamicLights);
            cur |= GAO_C_ulLitByLights;
        } else {
            a &= ~GAO_C_ulLitByLights;
        }
    } else if (bClear(GAO_C_ulLitByLights)) {
        if (pObject->m_pstVisual)
            GAO_fn_vSetVisualFlags(pObject->m_pstVisual, pObject->m_pstVisual->m_ulFlags & ~GAO_C_ulVisualLitByDynamicLights);
        cur &= ~GAO_C_ulLitByLights;
    }

    // AI: the AI core attaches the block.
    if (bSet(GAO_C_ulAI)) {
        pExt->m_pstAI = nullptr;
        if (!(pObject->m_uwStateFlags & GAO_C_uwState0004))
            pObject->m_uwStateFlags |= GAO_C_uwStateAI;
        cur |= GAO_C_ulAI;
    } else if (bClear(GAO_C_ulAI)) {
        if (pExt && pExt->m_pstAI) {
            WOR_g_stAICalls.m_pfnFreeObjectAI(pExt->m_pstAI);
            pExt->m_pstAI = nullptr;
        }
        cur &= ~GAO_C_ulAI;
    }

    // Motion block.
    if (bSet(GAO_C_ulMotion)) {
        if (PHY_st_MotionBlock* pMotion = NewMotionBlock()) {
            pExt->m_pstMotion = pMotion;
            cur |= GAO_C_ulMotion;
        } else {
            a &= ~GAO_C_ulMotion;
        }
    } else if (bClear(GAO_C_ulMotion)) {
        if (pExt) {
            ENG_fn_vAlignedFree16(pExt->m_pstMotion);
            pExt->m_pstMotion = nullptr;
        }
        cur &= ~GAO_C_ulMotion;
    }

    // Sound.
    if (bSet(GAO_C_ulSound)) {
        if (SND_st_ObjectSoundComponent* pSound = WOR_g_stSoundCalls.m_pfnCreateObjectSoundComponent()) {
            pExt->m_pstSound = pSound;
            cur |= GAO_C_ulSound;
        } else {
            a &= ~GAO_C_ulSound;
        }
    } else if (bClear(GAO_C_ulSound)) {
        if (WOR_g_stSoundCalls.m_pfnIsSoundRunning())
            WOR_g_stSoundCalls.m_pfnStopObjectSounds(pObject, 0, 0);
        if (pExt) {
            WOR_g_stSoundCalls.m_pfnFreeObjectSoundComponent(pExt->m_pstSound);
            pExt->m_pstSound = nullptr;
        }
        cur &= ~GAO_C_ulSound;
    }

    // Group: the record is attached by loaders and clones.
    if (bSet(GAO_C_ulGroup)) {
        cur |= GAO_C_ulGroup;
    } else if (bClear(GAO_C_ulGroup)) {
        if (pExt && pExt->m_pstGroup) {
            GAO_st_Group* pGroup = pExt->m_pstGroup;
            pExt->m_pstGroup = nullptr;
            GAO_fn_vReleaseGroup(pGroup);
        }
        cur &= ~GAO_C_ulGroup;
    }

    // Extended word.
    if (bSet(GAO_C_ulExtendedWord)) {
        pExt->m_ulExtendedWord = 0;
        cur |= GAO_C_ulExtendedWord;
    } else if (bClear(GAO_C_ulExtendedWord)) {
        cur &= ~GAO_C_ulExtendedWord;
    }

    // Sequence module: attached by the timelines.
    if (bSet(GAO_C_ulSequence)) {
        pExt->m_pstSequence = nullptr;
        cur |= GAO_C_ulSequence;
    } else if (bClear(GAO_C_ulSequence)) {
        if (pExt && pExt->m_pstSequence) {
            SEQ_fn_vReleaseModule(pExt->m_pstSequence);
            pExt->m_pstSequence = nullptr;
        }
        cur &= ~GAO_C_ulSequence;
    }

    // Particle generator.
    if (bSet(GAO_C_ulParticles)) {
        if (PAR_st_GeneratorRef* pRef = WOR_g_stEffectsCalls.m_pfnCreateGeneratorRef(nullptr)) {
            pExt->m_pstGenerator = pRef;
            cur |= GAO_C_ulParticles;
        } else {
            a &= ~GAO_C_ulParticles;
        }
    } else if (bClear(GAO_C_ulParticles)) {
        if (pExt) {
            WOR_g_stEffectsCalls.m_pfnFreeGeneratorRef(pExt->m_pstGenerator);
            pExt->m_pstGenerator = nullptr;
        }
        cur &= ~GAO_C_ulParticles;
    }

    // Extended bytes.
    if (bSet(GAO_C_ulExtendedBytes)) {
        pExt->m_ucExtendedByte0 = 0;
        pExt->m_ucExtendedByte1 = 0;
        cur |= GAO_C_ulExtendedBytes;
    } else if (bClear(GAO_C_ulExtendedBytes)) {
        cur &= ~GAO_C_ulExtendedBytes;
    }

    // Navigation.
    if (bSet(GAO_C_ulNavigation)) {
        GAO_fn_vSetNavBlock(pObject, true);
        cur |= GAO_C_ulNavigation;
    } else if (bClear(GAO_C_ulNavigation)) {
        GAO_fn_vSetNavBlock(pObject, false);
        cur &= ~GAO_C_ulNavigation;
    }

    // Deflector.
    if (bSet(GAO_C_ulDeflector)) {
        if (auto* pDeflector = NewZeroed<GAO_st_Deflector>()) {
            GAO_fn_vInitDeflector(pDeflector);
            pExt->m_pstDeflector = pDeflector;
            pObject->m_ucKind = GAO_C_ucKindDeflector;
            pObject->m_uwStateFlags &= ~(GAO_C_uwStateNeverActive | GAO_C_uwState0080);
            cur |= GAO_C_ulDeflector;
        } else {
            a &= ~GAO_C_ulDeflector;
        }
    } else if (bClear(GAO_C_ulDeflector) && pExt) {
        GAO_fn_vFreeDeflector(pExt->m_pstDeflector);
        pExt->m_pstDeflector = nullptr;
        cur &= ~GAO_C_ulDeflector;
    }

    // The extended block goes last, with every bit that lives in it.
    if (!(a & GAO_C_ulExtended) && (cur & GAO_C_ulExtended)) {
        if (pExt) {
            FreeLightObjectList(pExt);
            GAO_fn_bFreeExtendedBlock(pExt);
        }
        pObject->m_pstExtended = nullptr;
        a &= GAO_C_ulWithoutExtended;
    }

    cur = a;
    if (a & (GAO_C_ulLight | GAO_C_ulActor))
        pObject->m_uwStateFlags &= ~GAO_C_uwState4000;

    if (bRefreshNavigation && COL_fn_pstGetBroadPhase())
        GAO_fn_vRebuildOverlapList(pObject);
    CopyIntoWorldTables(pObject, a);
    return 0;
}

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
    if (f & GAO_C_uwStateHidden)
        f &= ~GAO_C_uwState0002;

    if ((f ^ old) & GAO_C_uwStateHidden) {
        if (!bDisplayable)
            f &= ~GAO_C_uwStateHidden;
        if ((f & GAO_C_uwStateHidden) && (old & GAO_C_uwState0002))
            f &= ~GAO_C_uwState0002;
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
        pObject->m_pstVisual->m_ulDisplayFlags |= 0x4;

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
                pObject->m_uwStateFlags = old;
            }
        }
    }
    if (ulIdentity & (GAO_C_ulLight | GAO_C_ulActor))
        f &= ~GAO_C_uwState4000;
    if (((f ^ old) & GAO_C_uwState4000) && pObject->m_pstVisual && pObject->m_pstVisual->m_pLinkRecord)
        GAO_fn_vDetachVisualLinks(pObject->m_pstVisual->m_pLinkRecord);
    pObject->m_uwStateFlags = f;
}

void GAO_fn_vChangeStateFlags(GAO_st_GameObject* pObject, u16 uwMask, u16 uwBits)
{
    GAO_fn_vSetStateFlags(pObject, static_cast<u16>((pObject->m_uwStateFlags & ~uwMask) | uwBits));
}

// ---------------------------------------------------------------------------
// Attach operations.

void GAO_fn_vSetDynamics(PHY_st_Component* pDynamics, GAO_st_GameObject* pObject)
{
    if (pObject->m_pstDynamics && pObject->m_pstDynamics != pDynamics)
        WOR_g_stPhysicsCalls.m_pfnFreeDynamics(nullptr, pObject->m_pstDynamics);
    if (pDynamics) {
        // The flag change nulls the pointer when it sets the bit.
        pObject->m_pstDynamics = nullptr;
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags | GAO_C_ulDynamics);
        pObject->m_pstDynamics = pDynamics;
    } else {
        pObject->m_pstDynamics = nullptr;
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags & ~GAO_C_ulDynamics);
    }
}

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
    if (pDynamics->m_ucKind == PHY_C_ucFullComponent)
        WOR_g_stPhysicsCalls.m_pfnReleaseActors(pDynamics);
    else if (pDynamics->m_ucKind == PHY_C_ucLightBlock)
        pDynamics->m_ulSecondWord = 0;
}

s32 GAO_fn_lSetSequenceModule(GAO_st_GameObject* pObject, SEQ_st_Module* pModule)
{
    if (!pModule)
        return GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags & ~GAO_C_ulSequence);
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
    WOR_g_stPhysicsCalls.m_pfnUnregisterNavBlock(nullptr, pExt->m_pstNavBlock);
    WOR_g_stPhysicsCalls.m_pfnDetachNavObject(pObject, pExt->m_pstNavBlock, 0);
    ENG_fn_vAlignedFree16(pExt->m_pstNavBlock);
    pExt->m_pstNavBlock = nullptr;
}

s32 GAO_fn_lSetEffectList(GAO_st_GameObject* pObject, PAR_st_EffectList* pList)
{
    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    if ((pObject->m_ulIdentityFlags & GAO_C_ulEffectList) && pExt && pExt->m_pstEffectList != pList) {
        WOR_g_stEffectsCalls.m_pfnFreeEffectList(pExt->m_pstEffectList);
        pExt->m_pstEffectList = nullptr;
    }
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
    PAR_st_EffectList* pTemplate = pOld ? pOld->m_pstTemplate : nullptr;
    if (!pTemplate) {
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags & ~GAO_C_ulEffectList);
        return;
    }
    PAR_st_EffectList* pClone = WOR_g_stEffectsCalls.m_pfnCloneEffectList(pTemplate);
    if (!pClone)
        return;
    WOR_g_stEffectsCalls.m_pfnUpdateEffectListBounds(pClone);
    GAO_fn_lSetEffectList(pObject, pClone);
}

void GAO_fn_vSetZoneList(COL_st_ZoneList* pList, GAO_st_GameObject* pObject)
{
    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    if (!pExt || pExt->m_pstZoneList == pList)
        return;
    if (pList)
        ++pList->m_uwRefCount;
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
    if (pBlock->m_pstSet)
        COL_fn_vReleaseZoneSet(pBlock->m_pstSet);
    ENG_fn_vAlignedFree16(pBlock);
}

void GAO_fn_vSetZoneSet(COL_st_ZoneSet* pSet, GAO_st_ZoneSetBlock* pBlock)
{
    if (pBlock->m_pstSet == pSet)
        return;
    if (pSet)
        ++pSet->m_uwRefCount;
    if (pBlock->m_pstSet)
        COL_fn_vReleaseZoneSet(pBlock->m_pstSet);
    pBlock->m_pstSet = pSet;
}

void* GAO_fn_pGetZone(const GAO_st_GameObject* pObject, u32 n)
{
    const GAO_st_ZoneSetBlock* pBlock = pObject->m_pstZoneSet;
    if (!pBlock || !pBlock->m_pstSet || n >= pBlock->m_pstSet->m_uwZoneCount)
        return nullptr;
    return pBlock->m_pstSet->m_ppZones[n];
}
