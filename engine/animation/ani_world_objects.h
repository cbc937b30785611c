#pragma once
// The call the actor makes into code that is not built yet: the
// joint-controller sets. It does nothing but note what it was asked, so that
// callers can be seen to ask; it reports no work done.
#include "trov/core/trov_types.h"

struct ANI_st_Actor;

// Destroys an actor's joint-controller set.
void SKL_fn_vDestroyControllerSet(void* pSet, void* pManager);

// What the calls above were asked, in order of arrival.
struct ANI_st_WaitingCall {
    enum Kind : u8 { DestroyControllerSet } m_eKind;
    void* m_pTarget;          // the set
};
constexpr u32 ANI_C_ulWaitingCallRoom = 64;
struct ANI_st_WaitingCalls {
    u32 m_ulCount;            // every call, also those past the room
    ANI_st_WaitingCall m_astCalls[ANI_C_ulWaitingCallRoom];
};
ANI_st_WaitingCalls* ANI_fn_pstGetWaitingCalls();
void ANI_fn_vClearWaitingCalls();
