#pragma once
// The animation module as the world's life cycle meets it: the reset of an
// actor's animation graph after load, and the animation request record whose
// two counters a global reset clears.
//
// Not built yet: actors have no graph, and the request record is not made.
#include "trov/core/trov_types.h"

struct ANI_st_RequestContext {
    u16 m_uwCount0;
    u16 m_uwCount1;
};

// Resets the variables of an actor's animation graph after load.
void ANI_fn_vResetGraphVariables(void* pGraph, u32 ulArg);
// The animation request record; null while none exists.
ANI_st_RequestContext* ANI_fn_pstGetRequestContext();
