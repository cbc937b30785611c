#pragma once
// The sequences that turn a loaded world into a running one and take it
// apart again: the loading-finished step, the after-load initialisation with
// its helper thread, the world free, and the inclusion and removal of an
// includable world's objects in another world. Each runs between frames on
// the main thread, under named profiler scopes when it is given a profiler
// (a null profiler opens no scope and does the same work).
//
// The declarations of WOR_fn_vFreeWorld, WOR_fn_vOnLoadingFinished and
// WOR_fn_vAfterLoadInit stand in wor_world.h with the world record;
// WOR_fn_vClearPendingSubWorldKeys stands with the pending lists in
// wor_loaders.h.
#include "trov/core/trov_types.h"
#include "engine/world/wor_loaders.h"

struct WOR_st_World;
struct PRF_st_Profiler;

// The visibility distances the after-load initialisation gives every world
// (the world's own two are set with them).
extern f32 WOR_g_afVisibilityDistances[2];

// Adds the included world's objects to the world. With ucDeferred the objects
// are only listed in the world's table of all objects (the after-load
// initialisation activates the tables afterwards); otherwise each is inserted
// into the world, into the active and visible groups when ucActiveGroup is
// set. Answers 0 when the world is included (or was already), -1 when
// nothing was done: a null world, a world that includes 64 already, or a
// list of included worlds that cannot grow.
s32 WOR_fn_lAddIncludedWorld(WOR_st_World* pWorld, WOR_st_World* pIncludedWorld, u8 ucActiveGroup, u8 ucDeferred);
// Takes an included world's objects out of the world again; the included
// world goes back to the world's sub-worlds, still in state 6 (the request
// service makes it loaded after one frame). Nothing when it is not included
// there.
void WOR_fn_vRemoveIncludedWorld(WOR_st_World* pWorld, WOR_st_World* pIncludedWorld);

// The model-update part of the after-load initialisation: instances take the
// update of their model through the update match table, then the world's
// sub-navigation shapes are assigned.
void WOR_fn_vAutomaticUpdateAfterLoadInit(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler);
// The closing steps of a free of the current world (sound, sequences,
// collision records, physics); nothing for an includable kind.
void WOR_fn_vStaticPostFree(PRF_st_Profiler* pProfiler, u32 ulIncludable);
// Takes a world out of the finished part of the engine state's world list
// (later entries move down).
void WOR_fn_vRemoveFromWorldList(WOR_st_World* pWorld);

// The after-load thread: while the main thread updates dust and vegetation,
// it registers the world's pending objects in the broad phase, then signals
// its semaphore (initial count 0, maximum 1), on which the main thread waits.
class WOR_cl_AfterLoadThread;
u32 WOR_fn_ulAfterLoadInitThread(WOR_cl_AfterLoadThread* poThread);
// Adds every object of the world's pending broad-phase list to the broad
// phase, frees the list, then updates the broad phase once.
void WOR_fn_vRegisterWorldInBroadPhase(WOR_st_World* pWorld);

// Every call these sequences make into another module, and each of their
// own stages, is reported to the hook first with the world or object it
// concerns; the after-load thread reports from its own thread. Tests follow
// the order through it (null removes the hook).
using WOR_tdpfn_vLifeCycleStep = void (*)(const char* szStep, const void* pSubject);
void WOR_fn_vSetLifeCycleHook(WOR_tdpfn_vLifeCycleStep pfnHook);
