#pragma once
// The calls the actor makes into code that is not built yet: the request
// graph's play and the joint-controller sets. Each
// does nothing but note what it was asked, so that callers can be seen to
// ask; none of them reports work done.
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct ANI_st_RequestContext;

// Destroys an actor's joint-controller set.
void SKL_fn_vDestroyControllerSet(void* pSet, void* pManager);
// Plays an animation item on the request context's current actor.
void ANI_fn_vRequestPlay(ANI_st_RequestContext* pContext, u16 uwIndex, f32 fBlend);

// What the calls above were asked, in order of arrival.
struct ANI_st_WaitingCall {
    enum Kind : u8 { DestroyControllerSet, RequestPlay } m_eKind;
    void* m_pTarget;          // the set, or the actor played on
    u16 m_uwA;                // the item index
    u16 m_uwB;
    f32 m_fBlend;
};
constexpr u32 ANI_C_ulWaitingCallRoom = 64;
struct ANI_st_WaitingCalls {
    u32 m_ulCount;            // every call, also those past the room
    ANI_st_WaitingCall m_astCalls[ANI_C_ulWaitingCallRoom];
};
ANI_st_WaitingCalls* ANI_fn_pstGetWaitingCalls();
void ANI_fn_vClearWaitingCalls();
