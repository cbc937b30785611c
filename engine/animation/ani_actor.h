#pragma once
// The animation actor of a game object (identity 0x10): the block the
// animation subsystem keeps per object between frames. The game-object code
// creates, copies, resets, refreshes and frees it through the functions
// below; the frame tasks (ani_tasks.h) pick and update it.
//
// Not built yet: the graph binding, the evaluation and the pose. An actor is
// created zeroed; copies, resets and refreshes have nothing to do.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct ANI_st_ActorGroup;

// Actor flags (m_uwFlags).
enum : u16 {
    ANI_C_uwActorExcluded = 0x0008,      // the frame's collecting step does not pick it
    ANI_C_uwActorGroupLeader = 0x0030,   // both bits, on the leader of a group
    ANI_C_uwActorForced10 = 0x0010,
    ANI_C_uwActorForced20 = 0x0020,
    ANI_C_uwActorFullEvaluation = 0x0040,
    ANI_C_uwActorCollected = 0x0100,     // collected with its group this frame
    ANI_C_uwActorUpdateBits = 0x0F00,    // cleared by each update
};
// Actor state bits (m_ucStateBits).
enum : u8 {
    ANI_C_ucActorPoseFinalised = 0x04,   // mirrors flag 0x40 for the frame
    ANI_C_ucActorHeld = 0x08,            // never picked (a ragdoll drives the skeleton)
};

struct ANI_st_Actor {
    void* m_pGraph;          // graph binding, null when none
    void* m_pAnimationList;  // list slot (type 1122), counted; null when none
    void* m_pControllerSet;  // joint controllers, null when none
    void* m_pBank;           // bank slot (type 1100), counted; null when none
    f32 m_fCurrentTime;
    f32 m_fPendingDt;        // frame time not yet consumed by an update
    u8 m_ucUserByte;
    u16 m_uwFlags;
    u16 m_uwRequestHead;     // the two slot fields: 0xFFFF when not eligible
    u16 m_uwRequestTail;
    ANI_st_ActorGroup* m_pGroup;
    u8 m_ucStateBits;
    void* m_pBoneDynamics;
    u32 m_aulBoneDynamicsParams[10];
};

ANI_st_Actor* ANI_fn_pCreateActor();
void ANI_fn_vFreeActor(ANI_st_Actor* pActor);
void ANI_fn_vCopyActor(ANI_st_Actor* pDest, const ANI_st_Actor* pSource);
void ANI_fn_vResetActor(ANI_st_Actor* pActor, GAO_st_GameObject* pObject);
void ANI_fn_vRefreshActor(u32 ulBits, void* pAnimationList);
void ANI_fn_vDetachActor(ANI_st_Actor* pActor);
