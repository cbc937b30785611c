#pragma once
// The animation graph binding and joint controllers of an actor, which the
// world undoes before it releases the actor's object.
//
// Not built yet: an actor has no graph and no controllers to undo.
#include "trov/core/trov_types.h"

// Binds an actor's graph to the given pair; (0xffff, 0xffff) unbinds it.
s32 ANI_fn_lBindGraph(void* pGraph, u16 uwA, u16 uwB);
// Destroys an actor's joint-controller set.
void SKL_fn_vDestroyControllerSet(void* pSet, void* pManager);
