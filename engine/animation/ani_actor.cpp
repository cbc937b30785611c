/*
 * Runs the life of an actor, the animation state hung on a game object: creation, change of bank,
 * copying, reset, pose and channel writes, and release. ANI_fn_pGetActorContext gathers the
 * object's actor, visual, geometry, skeleton and palette into one record, and the pose functions
 * work from that record. A group and its members point at each other, and followers draw with the
 * leader's palette, so these links are taken down together through LeaveGroup and
 * ANI_fn_vDestroyGroup. Banks and animation lists are counted: the new one is held before the old
 * one is released.
 */
#include "engine/animation/ani_actor.h"

#include "engine/animation/ani_bank.h"
#include "engine/animation/ani_bone_dynamics.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_requests.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

constexpr f32 kDefaultMotionParams[ANI_C_ulActorMotionParams] = {1, 1, 1, 0, 0, 0, 1, 0, 0};

// The visual pointer is read only when the identity flags say the object has one; a null object
// gives null too.
GAO_st_Visual* VisualOf(GAO_st_GameObject* pObject)
{
    return pObject && (pObject->m_ulIdentityFlags & GAO_C_ulVisual) ? pObject->m_pstVisual : nullptr;
}

// Only the two ends of the chain are forgotten; the requests themselves are not touched.
void EmptyRequestChain(ANI_st_Actor* pActor)
{
    pActor->m_uwRequestHead = ANI_C_uwNoRequest;
    pActor->m_uwRequestTail = ANI_C_uwNoRequest;
}

void ReleaseBinding(ANI_st_Actor* pActor)
{
    // Binding to no graph on both handles is how a bound graph is let go.
    ANI_fn_lBindGraph(&pActor->m_stGraphBinding, ANI_C_hNoGraph, ANI_C_hNoGraph);
}

void DestroyControllerSet(ANI_st_Actor* pActor)
{
    if (void* pSet = pActor->m_pControllerSet) {
        // The pointer is cleared before the set goes, so the actor never names a destroyed set and
        // a second call does nothing.
        pActor->m_pControllerSet = nullptr;
        SKL_fn_vDestroyControllerSet(pSet, nullptr);
    }
}

void FreeSecondaryMotion(ANI_st_Actor* pActor)
{
    // Release comes here for an actor that never had secondary motion as well, so the free
    // function is then handed null.
    ANI_fn_vFreeBoneDynamics(static_cast<ANI_st_BoneDynamics*>(pActor->m_pSecondaryMotion));
    pActor->m_pSecondaryMotion = nullptr;
}

void DropList(ANI_st_Actor* pActor)
{
    // Gives back the actor's count on the list; the pointer is cleared first so that the actor
    // never names a list it no longer holds.
    ANI_st_AnimList* pList = pActor->m_pAnimList;
    pActor->m_pAnimList = nullptr;
    ANI_fn_vReleaseAnimList(pList);
}

void SetIdentityMarkers(ANI_st_Actor* pActor)
{
    for (MTH_st_Matrix& m : pActor->m_astMarkerMatrix)
        MTH_fn_vSetIdentity(&m);
}

bool IsLeaderOf(const ANI_st_ActorGroup* pGroup, const ANI_st_Actor* pActor)
{
    // The group keeps game objects, not actors, so the leader is told by the actor its object
    // carries now.
    return pGroup->m_pstLeader && pGroup->m_pstLeader->m_pstActor == pActor;
}

// Takes the follower at position i out of the group: the last one takes its
// place, and it no longer draws with the leader's palette.
void RemoveFollowerAt(ANI_st_ActorGroup* pGroup, u32 i)
{
    auto** ppFollowers = ENG_fn_pArrayData<GAO_st_GameObject*>(&pGroup->m_stMembers);
    GAO_st_GameObject* pFollower = ppFollowers[i];
    // Order is not kept: taking position 0 out of A, B, C leaves C, B with a count of 2. At the
    // last position the entry is copied onto itself and only the count drops.
    ppFollowers[i] = ppFollowers[--pGroup->m_stMembers.m_ulCount];
    if (!pFollower)
        return;
    // An actor that already names another group keeps that pointer.
    if (ANI_st_Actor* pActor = pFollower->m_pstActor; pActor && pActor->m_pGroup == pGroup)
        pActor->m_pGroup = nullptr;
    if (GAO_st_Visual* pVisual = VisualOf(pFollower))
        pVisual->m_pstExternalPalette = nullptr;
}

// An actor leaves its group: a leader takes the group down, a follower is
// taken out of it, so that the group never keeps an actor that is gone.
void LeaveGroup(ANI_st_Actor* pActor)
{
    ANI_st_ActorGroup* pGroup = pActor->m_pGroup;
    if (!pGroup)
        return;
    if (IsLeaderOf(pGroup, pActor)) {
        // This frees pGroup, so nothing below may read it; the last line of the function writes to
        // the actor only.
        ANI_fn_vDestroyGroup(pGroup);
    } else {
        auto** ppFollowers = ENG_fn_pArrayData<GAO_st_GameObject*>(&pGroup->m_stMembers);
        // The follower is sought by its actor, since the caller has no game object at hand;
        // entries may be null.
        for (u32 i = pGroup->m_stMembers.m_ulCount; i-- > 0;)
            if (ppFollowers[i] && ppFollowers[i]->m_pstActor == pActor) {
                RemoveFollowerAt(pGroup, i);
                break;
            }
    }
    // Both paths above normally clear this already; it matters when no entry of the group named
    // this actor.
    pActor->m_pGroup = nullptr;
}

// The palette a follower draws with: the leader visual's shared source, or
// its own part.
GAO_st_MatrixPalette* LeaderPalette(GAO_st_GameObject* pLeader)
{
    GAO_st_Visual* pVisual = VisualOf(pLeader);
    if (!pVisual)
        return nullptr;
    // A leader that itself draws with an external palette passes that one on, not its own part.
    return pVisual->m_pstExternalPalette ? pVisual->m_pstExternalPalette : pVisual->m_pstPalette;
}

}  // namespace

// ---------------------------------------------------------------- life

ANI_st_Actor* ANI_fn_pCreateActor()
{
    // The memory comes zeroed and aligned to 16 bytes, so only fields whose starting value is not
    // zero need setting below. It must go back through ENG_fn_vAlignedFree16, as
    // ANI_fn_vReleaseActor does.
    auto* pActor = ENG_fn_pNewZeroed16<ANI_st_Actor>();
    if (!pActor)
        return nullptr;
    pActor->m_fRate = 1.0f;
    SetIdentityMarkers(pActor);
    // With this flag set, the first ANI_fn_vSetActorChannelValue copies the geometry's defaults
    // into the actor before it writes.
    pActor->m_uwFlags = ANI_C_uwActorChannelsUntaken;
    EmptyRequestChain(pActor);
    pActor->m_ucLodBoneCount = ANI_C_ucLodAllBones;
    pActor->m_fDelayedDt = ANI_C_fFirstDelayedDt;
    pActor->m_bDelayDt = 1;
    // ANI_fn_pGetGraphBinding tells an unbound actor by this value.
    pActor->m_stGraphBinding.m_hGraph = ANI_C_hNoGraph;
    std::memcpy(pActor->m_afMotionParams, kDefaultMotionParams, sizeof kDefaultMotionParams);
    pActor->m_fUpdateIntervalScale = 1.0f;
    return pActor;
}

void ANI_fn_vReleaseActor(ANI_st_Actor* pActor)
{
    if (!pActor)
        return;
    // Everything the actor owns or counts goes back before its own memory does.
    FreeSecondaryMotion(pActor);
    ReleaseBinding(pActor);
    ENG_fn_vArrayFree(&pActor->m_stChannelValues);
    ANI_fn_vFreePhase(&pActor->m_stPhaseTrack);
    DestroyControllerSet(pActor);
    // Must run while the actor can still be read. For a leader it takes the whole group down, so
    // its followers stop drawing with the leader's palette before the leader's actor is gone.
    LeaveGroup(pActor);
    DropList(pActor);
    ANI_st_Bank* pBank = pActor->m_pBank;
    pActor->m_pBank = nullptr;
    ANI_fn_vReleaseBank(pBank);
    ENG_fn_vAlignedFree16(pActor);
}

void ANI_fn_vFreeActor(ANI_st_Actor* pActor)
{
    // The same release under a second name; the pointer is dead after either call.
    ANI_fn_vReleaseActor(pActor);
}

void ANI_fn_vDetachActor(ANI_st_Actor* pActor)
{
    if (!pActor)
        return;
    // Only the graph binding and the controller set go. Bank, list, group and the actor's memory
    // stay, so the actor still has to be released later.
    ReleaseBinding(pActor);
    DestroyControllerSet(pActor);
}

void* ANI_fn_pGetGraphBinding(const ANI_st_Actor* pActor)
{
    if (!pActor || pActor->m_stGraphBinding.m_hGraph == ANI_C_hNoGraph)
        return nullptr;
    // The address lies inside the actor and is good only while the actor lives. The cast hands out
    // a writable binding even from a const actor.
    return const_cast<ANI_st_GraphBinding*>(&pActor->m_stGraphBinding);
}

void ANI_fn_vSetActorBank(ANI_st_Bank* pBank, ANI_st_Actor* pActor)
{
    // A bank whose count is full is not taken: the actor keeps the one it had.
    if (pActor->m_pBank == pBank || (pBank && !ANI_fn_bHoldBank(pBank)))
        return;
    // The new bank is already held at this point, so releasing the old one last cannot leave the
    // actor with a bank it has no count on. A null pBank leaves the actor without a bank.
    ANI_st_Bank* pOld = pActor->m_pBank;
    pActor->m_pBank = pBank;
    ANI_fn_vReleaseBank(pOld);
    // ANI_fn_vPlayDefaultAnimation prefers a list over a bank, so with the list gone the default
    // comes from the new bank.
    DropList(pActor);
    if (pBank)
        ANI_fn_vClearAnimList(pBank);
}

void ANI_fn_vCopyActor(ANI_st_Actor* pDest, const ANI_st_Actor* pSource)
{
    if (!pDest || !pSource || pDest == pSource)
        return;
    // A list whose count is full leaves the destination with its own.
    if (pDest->m_pAnimList != pSource->m_pAnimList &&
        (!pSource->m_pAnimList || ANI_fn_bHoldAnimList(pSource->m_pAnimList))) {
        DropList(pDest);
        pDest->m_pAnimList = pSource->m_pAnimList;
    }
    ANI_fn_vSetActorBank(pSource->m_pBank, pDest);
    pDest->m_uwFlags = pSource->m_uwFlags;
    pDest->m_ucUserByte = pSource->m_ucUserByte;
    // The bits are mixed by mask: the AI bits come from the source, the held bit is cleared from
    // the destination's share, and its remaining bits stay as they were.
    pDest->m_ucStateBits = u8((pSource->m_ucStateBits & ANI_C_ucActorAiBits) |
                              (pDest->m_ucStateBits & ~(ANI_C_ucActorAiBits | ANI_C_ucActorHeld)));
    // Requests are not copied; the destination also forgets those it had chained.
    EmptyRequestChain(pDest);
}

void ANI_fn_vResetActor(ANI_st_Actor* pActor, GAO_st_GameObject* pObject)
{
    if (!pActor)
        return;
    // With the untaken flag back, the next channel write copies the geometry's defaults over the
    // stored values; the array's memory is kept for that. The group leader flag is dropped here
    // too, which LeaveGroup can bear because it tells a leader by the group's own pointer.
    pActor->m_uwFlags = ANI_C_uwActorChannelsUntaken;
    pActor->m_ucUserByte = 0;
    pActor->m_fReserved = 0.0f;
    pActor->m_fRate = 1.0f;
    pActor->m_stRootTranslation = {};
    std::memset(pActor->m_afRootRows, 0, sizeof pActor->m_afRootRows);
    pActor->m_stLinearVelocity = {};
    pActor->m_stAngularVelocity = {};
    SetIdentityMarkers(pActor);
    pActor->m_ucMarkerValid = 0;
    std::memset(pActor->m_astChannelVector, 0, sizeof pActor->m_astChannelVector);
    std::memset(pActor->m_aulBoneLod, 0, sizeof pActor->m_aulBoneLod);
    pActor->m_ucLodBoneCount = ANI_C_ucLodAllBones;
    // Clearing the pointer alone would leave the group holding this object as
    // leader or follower, and the release that should dissolve it would no
    // longer know of it.
    LeaveGroup(pActor);
    EmptyRequestChain(pActor);
    ReleaseBinding(pActor);
    FreeSecondaryMotion(pActor);
    ANI_st_ActorAccess stAccess;
    // Must come after LeaveGroup. A follower's visual points at the leader's palette until then,
    // and the context prefers that one, so the rest pose would be written over the leader's bones.
    ANI_fn_pGetActorContext(&stAccess, pObject);
    // The request chain was emptied above, so this request starts a new one.
    ANI_fn_vPlayDefaultAnimation(pActor);
    ANI_fn_vBuildRestPalette(&stAccess);
    ANI_fn_vResetVisualChannels(&stAccess);
    DestroyControllerSet(pActor);
    // Only the held bit is cleared; the other state bits outlive a reset.
    pActor->m_ucStateBits &= u8(~ANI_C_ucActorHeld);
    pActor->m_ucFrameStamp = 0;
    pActor->m_fPendingDt = 0.0f;
}

// The actor's list is used as its loader left it and its state is rebuilt by ANI_fn_vResetActor: nothing else is stale after load.
void ANI_fn_vRefreshActor(u32, void*) {}

// ---------------------------------------------------------------- per frame

void ANI_fn_pGetActorContext(ANI_st_ActorAccess* pAccess, GAO_st_GameObject* pObject)
{
    *pAccess = {};
    // The record is filled link by link and stops at the first one missing, with the rest left
    // null. A skeleton in it therefore means that object, actor, visual and geometry are there as
    // well.
    if (!(pAccess->m_pstObject = pObject))
        return;
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulActor) || !(pAccess->m_pstActor = pObject->m_pstActor))
        return;
    GAO_st_Visual* pVisual = pAccess->m_pstVisual = pObject->m_pstVisual;
    if (!pVisual || !(pAccess->m_pstGeometry = pVisual->m_pGeometry))
        return;
    if (!(pAccess->m_pstSkeleton = pAccess->m_pstGeometry->m_pstSkeleton))
        return;
    // The external palette, a group leader's for a follower, goes before the visual's own part.
    if (pVisual->m_ulFlags & GAO_C_ulVisualPalette)
        pAccess->m_pstPalette = pVisual->m_pstExternalPalette ? pVisual->m_pstExternalPalette : pVisual->m_pstPalette;
    // Bones are set only together with a palette, so testing m_pstBones alone covers both the
    // skeleton and the palette.
    if (pAccess->m_pstPalette)
        pAccess->m_pstBones = pAccess->m_pstSkeleton->m_astBones;
}

void ANI_fn_vBeginActorFrame(GAO_st_GameObject* pObject, ANI_st_Actor* pActor)
{
    // The visual's bone matrix count is matched to the skeleton before a pose is written; an
    // object without visual, geometry or skeleton skips this, and its actor still starts the frame
    // with no requests.
    GAO_st_Visual* pVisual = VisualOf(pObject);
    if (pVisual && pVisual->m_pGeometry && pVisual->m_pGeometry->m_pstSkeleton)
        GAO_fn_vSetBoneMatrixCount(pVisual, pVisual->m_pGeometry->m_pstSkeleton->m_ucBoneCount);
    if (pActor)
        EmptyRequestChain(pActor);
}

// ---------------------------------------------------------------- animations

void ANI_fn_vPlayDefaultAnimation(ANI_st_Actor* pActor)
{
    u16 uwIndex = ANI_C_uwNoIndex;
    ANI_st_AnimSet* pItem = nullptr;
    if (ANI_st_AnimList* pList = pActor->m_pAnimList) {
        // A list without a default ends the matter here: the bank is asked only when the actor has
        // no list.
        if (pList->m_ucListByte == ANI_C_ucNoEntry)
            return;
        // The list's byte counts from its base value: a base of 40 and a byte of 3 give item 43.
        uwIndex = u16(pList->m_uwValue + pList->m_ucListByte);
        pItem = ANI_fn_pListItemAt(pList, uwIndex);
    } else if (ANI_st_Bank* pBank = pActor->m_pBank) {
        uwIndex = pBank->m_uwDefaultIndex;
        pItem = ANI_fn_pFindBankItem(pBank, uwIndex);
    }
    // An item plays once its first segment's animation is in.
    if (!pItem || pItem->m_ucEntryCount == 0 || !ANI_fn_pstSetEntries(pItem)[0].m_pstAnimation)
        return;
    ANI_fn_vRequestPlayOnActor(pActor, uwIndex, 0.0f);
}

void ANI_fn_vRequestPlayOnActor(ANI_st_Actor* pActor, u16 uwIndex, f32 fStartTime)
{
    ANI_st_RequestContext* pContext = ANI_fn_pstGetRequestContext();
    if (!pContext)
        return;
    // ANI_fn_vRequestPlay takes no actor, so the actor is selected beforehand and cleared right
    // after. A return placed between the two would leave it selected for later requests.
    ANI_fn_vSelectActor(pActor);
    ANI_fn_vRequestPlay(pContext, uwIndex, fStartTime);
    ANI_fn_vClearRequestActor();
}

// ---------------------------------------------------------------- pose and channels

void ANI_fn_vSetActorChannelValue(ANI_st_Actor* pActor, GAO_st_GameObject* pObject, u32 ulKey, f32 fValue)
{
    // The defaults are copied at the first write only. If the object has no visual or geometry
    // yet, or the array cannot grow, the flag stays set and the next call tries again.
    if (pActor->m_uwFlags & ANI_C_uwActorChannelsUntaken) {
        const GAO_st_Visual* pVisual = VisualOf(pObject);
        if (const GDRV_st_Geometry* pGeometry = pVisual ? pVisual->m_pGeometry : nullptr) {
            // The geometry's list is taken over whole or not at all.
            const ENG_st_Array& stDefaults = pGeometry->m_stWeights;
            ENG_st_Array& stValues = pActor->m_stChannelValues;
            const u32 n = stDefaults.m_ulCount;
            if (n <= stValues.m_ulCapacity || ENG_fn_bArrayResize(&stValues, sizeof(GDRV_st_BoneWeight), n)) {
                // An empty list is still taken over, but its data pointer may be null and must not
                // reach memcpy.
                if (n)
                    std::memcpy(stValues.m_pData, stDefaults.m_pData, n * sizeof(GDRV_st_BoneWeight));
                stValues.m_ulCount = n;
                pActor->m_uwFlags &= u16(~ANI_C_uwActorChannelsUntaken);
            }
        }
    }
    // The value is written whether or not the defaults could be copied.
    GDRV_fn_vSetBoneWeight(&pActor->m_stChannelValues, ulKey, fValue);
}

void ANI_fn_vBuildRestPalette(const ANI_st_ActorAccess* pAccess)
{
    const GDRV_st_Skeleton* pSkeleton = pAccess->m_pstSkeleton;
    GAO_st_MatrixPalette* pPalette = pAccess->m_pstPalette;
    const GDRV_st_Bone* pBones = pAccess->m_pstBones;
    if (!pSkeleton || !pPalette || !pBones || !pPalette->m_pstBoneMatrices)
        return;
    // The smaller count bounds both arrays: 60 bones in the skeleton and 48 in the palette give 48
    // matrices.
    const u32 n = pSkeleton->m_ucBoneCount < pPalette->m_ucBoneCount ? pSkeleton->m_ucBoneCount : pPalette->m_ucBoneCount;
    // Holds one model matrix per bone for the parent lookups below, so n must not pass 256.
    MTH_st_Matrix astModel[256];
    for (u32 i = 0; i < n; ++i) {
        const GDRV_st_Bone& stBone = pBones[i];
        MTH_st_Matrix stLocal;
        MTH_fn_vQuatToMatrix(&stLocal, &stBone.m_stRotation, true);
        // Row 3 of the matrix carries the translation, so a bone's local matrix stands on the left
        // of its parent's. Bone 1 under bone 0 becomes local 1 times model 0, while a bone 2
        // naming parent 5 is placed as a root.
        stLocal.m[3][0] = stBone.m_stTranslation.x;
        stLocal.m[3][1] = stBone.m_stTranslation.y;
        stLocal.m[3][2] = stBone.m_stTranslation.z;
        // Parents come first; a parent index that does not is taken for none,
        // so that no bone is placed under one not placed yet.
        if (stBone.m_ucParent < i)
            MTH_fn_vMulAffine(&stLocal, &astModel[stBone.m_ucParent], &astModel[i]);
        else
            astModel[i] = stLocal;
    }
    // A second pass, so that astModel keeps the plain model matrices that children are built from;
    // the palette gets them only combined with each bone's m_stSecond.
    for (u32 i = 0; i < n; ++i)
        MTH_fn_vMulMatrixTransposed(&pBones[i].m_stSecond, &astModel[i], &pPalette->m_pstBoneMatrices[i]);
    // The rest pose is a pose written like any other: a limb let go of is
    // not drawn in it either.
    GAO_fn_vHoldShrunkBones(pAccess->m_pstVisual);
}

void ANI_fn_vResetVisualChannels(const ANI_st_ActorAccess* pAccess)
{
    GAO_st_Visual* pVisual = pAccess->m_pstVisual;
    if (!pVisual)
        return;
    // The visual's own part is reset, not the external palette, so resetting a follower leaves its
    // leader's channels alone.
    GAO_fn_lResetVisualChannels(pVisual->m_pstPalette);
    const GDRV_st_Geometry* pGeometry = pAccess->m_pstGeometry;
    if (pGeometry)
        GAO_fn_vSetElementMatrixCount(pVisual, pGeometry->m_ucElementCount);
    // Read after the element count is set, so that n and the arrays below are those the call above
    // leaves behind.
    GAO_st_MatrixPalette* pPart = pVisual->m_pstPalette;
    if (!pPart)
        return;
    const u32 n = pPart->m_ucElementCount;
    if (GAO_st_ElementColour* pColours = pPart->m_pstElementColours) {
        for (u32 i = 0; i < n; ++i) {
            pColours[i].m_ucValue = 255;
            // With an alpha of 128 this gives 32640; even 255 times 255, 65025, fits in 16 bits.
            pColours[i].m_uwProduct = u16(pColours[i].m_ucValue * pColours[i].m_ucAlpha);
            // The palette may hold more elements than the geometry; those beyond it are taken to
            // have no mirror.
            const u8 ucMirror = pGeometry && i < pGeometry->m_ucElementCount
                                    ? pGeometry->m_astElements[i].m_ucMirrorElement
                                    : GDRV_C_ucNoElement;
            // The mirror index comes from the geometry, so it is checked against the palette's
            // count before it is written through.
            if (ucMirror != GDRV_C_ucNoElement && ucMirror < n)
                pColours[ucMirror].m_uwProduct = pColours[i].m_uwProduct;
        }
    }
    // Element matrices are touched only on a visual flagged as having a palette.
    if ((pVisual->m_ulFlags & GAO_C_ulVisualPalette) && pPart->m_pstElementMatrices)
        for (u32 i = 0; i < n; ++i)
            MTH_fn_vSetIdentity(&pPart->m_pstElementMatrices[i]);
}

// ---------------------------------------------------------------- groups

void ANI_fn_vCreateGroup(GAO_st_GameObject* pLeader, GAO_st_GameObject* pFollower)
{
    ENG_st_Array* pGroups = ANI_fn_pstGetActorGroups();
    if (!pGroups)
        return;
    // A group that cannot be made, or listed, is not made at all: the list
    // only ever holds groups.
    auto* pGroup = static_cast<ANI_st_ActorGroup*>(ANI_fn_pModuleAlloc(sizeof(ANI_st_ActorGroup)));
    if (!pGroup)
        return;
    if (!ENG_fn_bArrayPushPointer(pGroups, pGroup)) {
        // Nothing else knows of the group yet, so it is freed directly and not through
        // ANI_fn_vDestroyGroup.
        ANI_fn_vModuleFree(pGroup);
        return;
    }
    // The group is listed before it has members. If the follower is refused it stays listed and
    // empty until ANI_fn_vPurgeEmptyGroups takes it down.
    ANI_fn_vInitGroup(pLeader, pGroup, pFollower);
}

void ANI_fn_vInitGroup(GAO_st_GameObject* pLeader, ANI_st_ActorGroup* pGroup, GAO_st_GameObject* pFollower)
{
    pGroup->m_pstLeader = pLeader;
    // A leader object without an actor is still kept as the leader, but nothing on it points back
    // at the group.
    if (ANI_st_Actor* pActor = pLeader && (pLeader->m_ulIdentityFlags & GAO_C_ulActor) ? pLeader->m_pstActor : nullptr) {
        pActor->m_uwFlags |= ANI_C_uwActorGroupLeader;
        pActor->m_pGroup = pGroup;
    }
    ANI_fn_vAddGroupFollower(pFollower, pGroup);
}

void ANI_fn_vAddGroupFollower(GAO_st_GameObject* pFollower, ANI_st_ActorGroup* pGroup)
{
    // The leader is refused as its own follower, and so is an object without an actor, which would
    // have no place to keep the group pointer.
    if (!pFollower || pFollower == pGroup->m_pstLeader || !(pFollower->m_ulIdentityFlags & GAO_C_ulActor) ||
        !pFollower->m_pstActor)
        return;
    ANI_st_Actor* pActor = pFollower->m_pstActor;
    // One group at a time: a group that kept an object another one took
    // would still point at it once it is gone.
    if (pActor->m_pGroup && pActor->m_pGroup != pGroup)
        LeaveGroup(pActor);
    // If the list cannot grow, the actor's pointer is not set, so it does not name a group that
    // does not list it.
    if (pActor->m_pGroup != pGroup && !ENG_fn_bArrayAddUniquePointer(&pGroup->m_stMembers, pFollower))
        return;
    pActor->m_pGroup = pGroup;
    // Also reached for an object that is already a member: adding it again changes no entry but
    // links it to the leader's current palette.
    if (GAO_st_Visual* pVisual = VisualOf(pFollower))
        GAO_fn_vFollowPalette(pVisual, LeaderPalette(pGroup->m_pstLeader),
                              GAO_fn_bAnyShrunkBone(VisualOf(pGroup->m_pstLeader)));
}

void ANI_fn_vRemoveGroupFollower(ANI_st_ActorGroup* pGroup, GAO_st_GameObject* pFollower)
{
    auto** ppFollowers = ENG_fn_pArrayData<GAO_st_GameObject*>(&pGroup->m_stMembers);
    for (u32 i = 0; i < pGroup->m_stMembers.m_ulCount; ++i)
        if (ppFollowers[i] == pFollower) {
            // Removal moves the last follower into this position, which is harmless here because
            // the search ends at once. An object not in the group changes nothing.
            RemoveFollowerAt(pGroup, i);
            return;
        }
}

void ANI_fn_vDissolveGroup(ANI_st_ActorGroup* pGroup)
{
    // Taken from the end, so no entry has to move; each call lowers the count, which ends the
    // loop.
    while (pGroup->m_stMembers.m_ulCount)
        RemoveFollowerAt(pGroup, pGroup->m_stMembers.m_ulCount - 1);
    ENG_fn_vArrayFree(&pGroup->m_stMembers);
    GAO_st_GameObject* pLeader = pGroup->m_pstLeader;
    // The leader's flag and pointer are cleared only while its actor still names this group. The
    // group's memory is left to the caller: ANI_fn_vDestroyGroup unlists and frees it.
    if (ANI_st_Actor* pActor = pLeader ? pLeader->m_pstActor : nullptr; pActor && pActor->m_pGroup == pGroup) {
        pActor->m_uwFlags &= u16(~ANI_C_uwActorGroupLeader);
        pActor->m_pGroup = nullptr;
    }
}

void ANI_fn_vDestroyGroup(ANI_st_ActorGroup* pGroup)
{
    if (!pGroup)
        return;
    if (ENG_st_Array* pGroups = ANI_fn_pstGetActorGroups()) {
        auto** ppGroups = ENG_fn_pArrayData<ANI_st_ActorGroup*>(pGroups);
        for (u32 i = 0; i < pGroups->m_ulCount; ++i)
            if (ppGroups[i] == pGroup) {
                // Unlisted before it is dissolved and freed, so the list never holds a freed
                // group. The last group takes its place, which changes the order.
                ppGroups[i] = ppGroups[--pGroups->m_ulCount];
                break;
            }
    }
    ANI_fn_vDissolveGroup(pGroup);
    ANI_fn_vModuleFree(pGroup);
}

void ANI_fn_vPurgeEmptyGroups()
{
    ENG_st_Array* pGroups = ANI_fn_pstGetActorGroups();
    if (!pGroups)
        return;
    // Walked from the end because a destroyed group is replaced by the last one: with four groups
    // and number 1 empty, number 3 moves to 1, and it has been looked at already.
    for (u32 i = pGroups->m_ulCount; i-- > 0;) {
        // The count is read again each round, since destroying a group lowers it.
        if (i >= pGroups->m_ulCount)
            continue;
        ANI_st_ActorGroup* pGroup = ENG_fn_pArrayData<ANI_st_ActorGroup*>(pGroups)[i];
        if (pGroup->m_stMembers.m_ulCount == 0)
            ANI_fn_vDestroyGroup(pGroup);
    }
}

void ANI_fn_vActivateActor(GAO_st_GameObject* pObject, ANI_st_Actor* pActor)
{
    // Activating an actor is the same as starting a frame for it.
    ANI_fn_vBeginActorFrame(pObject, pActor);
}

void ANI_fn_vClearActorHandles(ANI_st_Actor* pActor)
{
    if (!pActor)
        return;
    // The effect of EmptyRequestChain, but a null actor is accepted; bank, binding and group stay.
    pActor->m_uwRequestHead = ANI_C_uwNoRequest;
    pActor->m_uwRequestTail = ANI_C_uwNoRequest;
}
