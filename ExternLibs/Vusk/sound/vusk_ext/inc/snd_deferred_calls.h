#pragma once
// Work a player must not do inside the mix step's pull (a transition's part
// change, a resource notification, a next part's player the sound lock was
// not free for) is queued here and run under the tool lock after the pull:
// by the mixer thread once it holds the sound lock and then the tool lock,
// or by the sound task's tool update, which holds both.
#include "trov/core/trov_types.h"

using SND_tdpfnDeferredCall = void (*)(void* pArgument);

// Appends (function, argument, owner); null when the entry cannot be made.
void* SND_fn_pAddDeferredCall(SND_tdpfnDeferredCall pfnCall, void* pArgument, const void* pOwner);
// Takes the entries from the front one by one and calls each; entries that a
// call adds run in the same pass.
void SND_fn_vRunDeferredCalls();
// Drops the entries of an owner that is going away.
void SND_fn_vRemoveDeferredCalls(const void* pOwner);
u32 SND_fn_ulGetDeferredCallCount();
