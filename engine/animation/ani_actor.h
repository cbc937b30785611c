#pragma once
// The animation actor of a game object (identity 0x10): what the animation
// subsystem keeps per object between frames. The game-object code creates,
// copies, resets and frees it through the functions below; the frame tasks
// (ani_tasks.h) pick and update it; AI functions read and write its fields.
//
// Actors may be linked in groups: the followers draw with the leader's
// bone palette and take no evaluation of their own.
#include "engine/animation/ani_binding.h"
#include "engine/animation/ani_phase.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct GAO_st_Visual;
struct GAO_st_MatrixPalette;
struct GDRV_st_Geometry;
struct GDRV_st_Skeleton;
struct GDRV_st_Bone;
struct ANI_st_ActorGroup;
struct ANI_st_AnimList;
struct ANI_st_Bank;

// Actor flags (m_uwFlags).
enum : u16 {
    ANI_C_uwActorBackwards = 0x0001,       // the update negates the scaled time
    ANI_C_uwActorChannelsUntaken = 0x0002, // the channel values still are the geometry's
    ANI_C_uwActorChannelCentre = 0x0004,
    ANI_C_uwActorExcluded = 0x0008,        // the frame's collecting step does not pick it
    ANI_C_uwActorForced10 = 0x0010,
    ANI_C_uwActorForced20 = 0x0020,
    ANI_C_uwActorGroupLeader = 0x0030,     // both bits, on the leader of a group
    ANI_C_uwActorFullEvaluation = 0x0040,
    ANI_C_uwActorSkip = 0x0080,
    ANI_C_uwActorCollected = 0x0100,       // collected with its group this frame
    ANI_C_uwActorVectorTrack0 = 0x0200,    // set by vector tracks of sub-kind 0, 3 and 4
    ANI_C_uwActorVectorTrack3 = 0x0400,
    ANI_C_uwActorVectorTrack4 = 0x0800,
    ANI_C_uwActorUpdateBits = 0x0F00,      // cleared by each update
};
// Actor state bits (m_ucStateBits).
enum : u8 {
    ANI_C_ucActorAiBits = 0x03,            // AI code's own; a copy takes them
    ANI_C_ucActorPoseFinalised = 0x04,     // mirrors flag 0x40 for the frame
    ANI_C_ucActorHeld = 0x08,              // never picked (a ragdoll drives the skeleton)
};

constexpr u16 ANI_C_uwNoRequest = 0xFFFF;
constexpr u8 ANI_C_ucLodAllBones = 127;
constexpr u32 ANI_C_ulActorMarkers = 8;
constexpr u32 ANI_C_ulActorChannelVectors = 10;
constexpr u32 ANI_C_ulActorMotionParams = 9;
constexpr u32 ANI_C_ulBodyTargets = 6;
constexpr f32 ANI_C_fFirstDelayedDt = 0.016f;

// One body target the joint controllers aim at, in model space: a position
// and an orientation, each with its weight (0 to 1). Entry 0 is the balance
// centre, 1 the pelvis, 2 and 3 the first leg's foot and contact bone, 4 and
// 5 the second leg's. The actor only carries them.
struct SKL_st_BodyTarget {
    MTH_st_Vector3 m_stPosition;
    MTH_st_Quaternion m_stOrientation;
    f32 m_fPositionWeight;
    f32 m_fOrientationWeight;
};

struct ANI_st_Actor {
    ANI_st_AnimList* m_pAnimList;  // type 1122, one reference; null when none
    ANI_st_Bank* m_pBank;          // type 1100, one reference; null when none
    f32 m_fRate;
    f32 m_fReserved;
    MTH_st_Vector3 m_stRootTranslation;
    f32 m_afRootRows[6];           // rows 1 and 2 of the evaluated root rotation
    MTH_st_Vector3 m_stLinearVelocity;
    MTH_st_Vector3 m_stAngularVelocity;
    MTH_st_Matrix m_astMarkerMatrix[ANI_C_ulActorMarkers];
    MTH_st_Vector3 m_astChannelVector[ANI_C_ulActorChannelVectors];
    u8 m_ucMarkerValid;
    u8 m_ucUserByte;
    u16 m_uwFlags;
    u16 m_uwRequestHead;           // the chain of pending bone requests, 0xFFFF when empty
    u16 m_uwRequestTail;
    u32 m_aulBoneLod[4];           // bit i: bone i skipped by the LOD test
    u8 m_ucLodBoneCount;
    ENG_st_Array m_stChannelValues;  // GDRV_st_BoneWeight {bone, value, weight}
    SKL_st_BodyTarget m_astBodyTargets[ANI_C_ulBodyTargets];
    ANI_st_ActorGroup* m_pGroup;   // as leader or follower
    f32 m_fPendingDt;              // frame time not yet consumed by an update
    u8 m_ucFrameStamp;
    f32 m_fDelayedDt;
    u8 m_bDelayDt;
    // The phase record and its position.
    u32 m_ulPhaseSource;           // source node, 255 when none
    u8 m_ucPhaseByte;
    f32 m_fPhaseFraction;
    u16 m_uwPhaseSegment;
    ANI_st_PhaseTrack m_stPhaseTrack;
    ANI_st_GraphBinding m_stGraphBinding;
    void* m_pSecondaryMotion;      // made on the first update that needs it
    f32 m_afMotionParams[ANI_C_ulActorMotionParams];
    u8 m_ucMotionByte;
    void* m_pControllerSet;        // joint controllers, null when none
    f32 m_fUpdateIntervalScale;
    u8 m_ucStateBits;
};

// What the animation code reaches from a game object, in chain order: a
// field after the first one missing is null.
struct ANI_st_ActorAccess {
    GAO_st_GameObject* m_pstObject;
    ANI_st_Actor* m_pstActor;      // null unless the object has identity 0x10
    GAO_st_Visual* m_pstVisual;
    GDRV_st_Geometry* m_pstGeometry;
    GDRV_st_Skeleton* m_pstSkeleton;
    GAO_st_MatrixPalette* m_pstPalette;  // with visual flag 0x10: the shared source, else the own part
    GDRV_st_Bone* m_pstBones;
    f32 m_fScaledDt;
};

// Actor groups: a leader and its followers, all listed in the module's group
// array (ANI_fn_pstGetActorGroups).
struct ANI_st_ActorGroup {
    GAO_st_GameObject* m_pstLeader;
    ENG_st_Array m_stMembers;  // the followers, GAO_st_GameObject*
};

// ---- life
// A new actor with its defaults; null when out of memory.
ANI_st_Actor* ANI_fn_pCreateActor();
// Undoes everything the actor holds (graph, channel values, phase,
// controllers, group, list and bank) and frees it.
void ANI_fn_vReleaseActor(ANI_st_Actor* pActor);
void ANI_fn_vFreeActor(ANI_st_Actor* pActor);
// Unbinds the graph and destroys the controller set.
void ANI_fn_vDetachActor(ANI_st_Actor* pActor);
void ANI_fn_vCopyActor(ANI_st_Actor* pDest, const ANI_st_Actor* pSource);
void ANI_fn_vResetActor(ANI_st_Actor* pActor, GAO_st_GameObject* pObject);
void ANI_fn_vRefreshActor(u32 ulBits, void* pAnimationList);
// The graph binding when a graph is bound, else null.
void* ANI_fn_pGetGraphBinding(const ANI_st_Actor* pActor);

// Sets the bank (one reference taken, the old one released). Taking a bank
// drops the own list and rebuilds the bank's collected lists; taking none
// drops the list only.
void ANI_fn_vSetActorBank(ANI_st_Bank* pBank, ANI_st_Actor* pActor);

// ---- per frame
void ANI_fn_pGetActorContext(ANI_st_ActorAccess* pAccess, GAO_st_GameObject* pObject);
void ANI_fn_vBeginActorFrame(GAO_st_GameObject* pObject, ANI_st_Actor* pActor);

// ---- as the world's activation meets an actor
// Sizes the visual's bone palette to its skeleton and empties the actor's
// bone-request chain (ANI_fn_vBeginActorFrame).
void ANI_fn_vActivateActor(GAO_st_GameObject* pObject, ANI_st_Actor* pActor);
// Empties the actor's bone-request chain.
void ANI_fn_vClearActorHandles(ANI_st_Actor* pActor);

// ---- animations
void ANI_fn_vPlayDefaultAnimation(ANI_st_Actor* pActor);
void ANI_fn_vRequestPlayOnActor(ANI_st_Actor* pActor, u16 uwIndex, f32 fBlend);

// ---- pose and channels
// The first write takes the geometry's default channel list over; then the
// key gets the value, or leaves when the value is below 1e-6 in magnitude.
void ANI_fn_vSetActorChannelValue(ANI_st_Actor* pActor, GAO_st_GameObject* pObject, u32 ulKey, f32 fValue);
// Every bone's rest placement under its parents, times its inverse bind,
// transposed into the palette; a bone whose limb was let go of stays at its
// scale of 1e-4.
void ANI_fn_vBuildRestPalette(const ANI_st_ActorAccess* pAccess);
// Element visibility 255 and identity element matrices.
void ANI_fn_vResetVisualChannels(const ANI_st_ActorAccess* pAccess);

// ---- groups
void ANI_fn_vCreateGroup(GAO_st_GameObject* pLeader, GAO_st_GameObject* pFollower);
void ANI_fn_vInitGroup(GAO_st_GameObject* pLeader, ANI_st_ActorGroup* pGroup, GAO_st_GameObject* pFollower);
void ANI_fn_vAddGroupFollower(GAO_st_GameObject* pFollower, ANI_st_ActorGroup* pGroup);
void ANI_fn_vRemoveGroupFollower(ANI_st_ActorGroup* pGroup, GAO_st_GameObject* pFollower);
// Hands the pose just written for a group's leader to its followers: each
// draws the leader's palette, or its own copy of it when the leader or the
// follower has a limb let go of. Called before the leader's own let-go limbs
// are written into its palette; nothing for an object that leads no group.
// Inline: the physics' limb detachment calls it without linking animation.
inline void ANI_fn_vHandOnGroupPose(GAO_st_GameObject* pLeader)
{
    ANI_st_Actor* pActor = pLeader && (pLeader->m_ulIdentityFlags & GAO_C_ulActor) ? pLeader->m_pstActor : nullptr;
    ANI_st_ActorGroup* pGroup = pActor ? pActor->m_pGroup : nullptr;
    if (!pGroup || pGroup->m_pstLeader != pLeader)
        return;
    auto VisualOf = [](GAO_st_GameObject* o) {
        return (o->m_ulIdentityFlags & GAO_C_ulVisual) ? o->m_pstVisual : nullptr;
    };
    GAO_st_Visual* pLeaderVisual = VisualOf(pLeader);
    GAO_st_MatrixPalette* pShared =
        !pLeaderVisual ? nullptr
                       : (pLeaderVisual->m_pstExternalPalette ? pLeaderVisual->m_pstExternalPalette
                                                              : pLeaderVisual->m_pstPalette);
    const bool bLeaderShrunk = GAO_fn_bAnyShrunkBone(pLeaderVisual);
    auto** ppFollowers = ENG_fn_pArrayData<GAO_st_GameObject*>(&pGroup->m_stMembers);
    for (u32 i = 0; i < pGroup->m_stMembers.m_ulCount; ++i)
        if (GAO_st_Visual* pVisual = ppFollowers[i] ? VisualOf(ppFollowers[i]) : nullptr)
            GAO_fn_vFollowPalette(pVisual, pShared, bLeaderShrunk);
}
void ANI_fn_vDissolveGroup(ANI_st_ActorGroup* pGroup);
void ANI_fn_vDestroyGroup(ANI_st_ActorGroup* pGroup);
// At the start of each animation frame: destroys every group without followers.
void ANI_fn_vPurgeEmptyGroups();
