#pragma once
// The animation actor of a game object (identity 0x10): a 1,216-byte block
// owned by the animation subsystem. The game-object code creates, copies,
// resets, refreshes and frees it through the functions below.
//
// Not built yet: an actor is its zeroed block, with no graph and no
// animation list, so copies, resets and refreshes have nothing to do.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

struct ANI_st_Actor {
    void* m_pGraph;          // animation graph, null when none
    void* m_pAnimationList;  // null when none
    void* m_pControllerSet;  // joint controllers, null when none
    u8 m_aucRest[1192];
};

ANI_st_Actor* ANI_fn_pCreateActor();
void ANI_fn_vFreeActor(ANI_st_Actor* pActor);
void ANI_fn_vCopyActor(ANI_st_Actor* pDest, const ANI_st_Actor* pSource);
void ANI_fn_vResetActor(ANI_st_Actor* pActor, GAO_st_GameObject* pObject);
void ANI_fn_vRefreshActor(u32 ulBits, void* pAnimationList);
void ANI_fn_vDetachActor(ANI_st_Actor* pActor);
