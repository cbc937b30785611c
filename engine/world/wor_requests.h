#pragma once
// World-change requests and their service. AI code changes worlds only by
// asking: each request checks the world's big-file key, the world's state and
// the requests already pending, records what is asked in the engine state
// record and answers a result code at once. Nothing is freed or switched
// inside a request, because requests arrive in the middle of a frame (task
// AI); the main loop runs the recorded requests after the frame, when no
// frame task runs (WOR_fn_vServiceWorldRequests, declared in wor_world.h), in
// the order switch, reinitialise, free, remove an included world, include a
// world. At most one request of each kind is recorded at a time.
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_types.h"

struct ENG_st_EngineState;
struct WOR_st_World;
struct PRF_st_Profiler;
class GDRV_cl_Driver;

// Result codes of the request functions.
enum : s32 {
    WOR_C_lRequestAccepted = 0,        // accepted, or exactly this is already asked for
    WOR_C_lWorldLoading = 2,           // pending, or its shader group still queued
    WOR_C_lWorldLoaded = 3,
    WOR_C_lOtherFreePending = 4,
    WOR_C_lWorldBeingRemoved = 5,      // state 6
    WOR_C_lBadKey = 6,                 // -1 or not in the big file
    WOR_C_lNotAWorld = 7,              // type id other than 24050
    WOR_C_lWorldNotLoaded = 8,
    WOR_C_lLoadRunning = 9,
    WOR_C_lOtherSwitchPending = 10,
    WOR_C_lOtherIncludePending = 11,
    WOR_C_lWorldIsCurrent = 12,
    WOR_C_lWorldIsSwitchTarget = 13,
    WOR_C_lWorldCurrentOrSwitching = 14,  // states 7 to 9; also "not includable" for include state and remove
    WOR_C_lWorldBeingIncluded = 15,    // state 4
    WOR_C_lWorldNotIncluded = 16,      // state 3, or not in the current world's included list
    WOR_C_lWorldIncluded = 17,         // state 5
    WOR_C_lWorldNotIncludable = 18,
    WOR_C_lWorldIncludable = 19,       // cannot become current
    WOR_C_lLoaderRefused = 20,
    WOR_C_lIncludesFull = 21,          // the current world includes 64 worlds
    WOR_C_lSwitchToCurrentFreeing = 22,
};

// The requests. Each takes the world's big-file key first.
s32 WOR_fn_lRequestWorldLoad(BIG_Key ulKey, u8 ucAsMainWorld);
// 8 not loaded, 2 loading, 3 loaded (and 6, 7 from the key checks).
s32 WOR_fn_lGetWorldLoadState(BIG_Key ulKey);
s32 WOR_fn_lRequestWorldSwitch(BIG_Key ulKey, u8 ucFreeCurrent, u8 ucOption);
s32 WOR_fn_lRequestWorldFree(BIG_Key ulKey);
s32 WOR_fn_lRequestIncludeWorld(BIG_Key ulKey);
s32 WOR_fn_lGetIncludeState(BIG_Key ulKey);
s32 WOR_fn_lRequestRemoveIncludedWorld(BIG_Key ulKey);

// True when the world is among the pending worlds of the world list, or its
// key's shader group still waits for creation.
bool WOR_fn_bIsWorldPending(const ENG_st_EngineState* pState, const WOR_st_World* pWorld);
// True when a pending world carries the key, or the key's shader group still
// waits for creation.
bool WOR_fn_bIsWorldKeyPending(const ENG_st_EngineState* pState, BIG_Key ulKey);

// The lifetime level a switch hands the AI: what AI code made for the world
// it leaves goes (AI arrays of lifetime classes 0 to 2, statics of reset
// levels 0 to 2); class 3 lasts the whole game.
constexpr u32 WOR_C_ulSwitchLifetimeLevel = 1;

// The service steps (each works on the engine state's recorded request).
void WOR_fn_vSwitchToLoadedWorld();
void WOR_fn_vReinitializeWorld();
void WOR_fn_vFreeRequestedWorld();
// Two turns long: the objects leave in the first, the world is loaded again
// (state 3) in the second, so one frame runs without them.
void WOR_fn_vRemoveIncludedWorldNow();
void WOR_fn_vIncludeRequestedWorld();

// The sequences and services the requests and their service call, so that a
// test can see (or stand in for) each of them. A null field, or a null
// record, keeps the engine's own.
struct WOR_st_RequestCalls {
    void (*m_pfnFreeWorld)(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler, u8 bGlobalReset, u8 bKeepObjectState);
    void (*m_pfnAfterLoadInit)(PRF_st_Profiler* pProfiler);
    s32 (*m_pfnAddIncludedWorld)(WOR_st_World* pWorld, WOR_st_World* pIncluded, u8 ucActiveGroup, u8 ucDeferred);
    void (*m_pfnRemoveIncludedWorld)(WOR_st_World* pWorld, WOR_st_World* pIncluded);
    void (*m_pfnReinitializeWorldState)(WOR_st_World* pWorld, u32 ulArgument, u8 ucFlag);
    void (*m_pfnDeinitMatchTable)(ENG_st_EngineState* pState);
    void (*m_pfnNextLoadTracker)();
    void (*m_pfnWaitForAllLoads)();
    s32 (*m_pfnCreatePendingShaders)(u32 ulStartSlot, u8 ucWorldGroup, u32 ulCount);
    void (*m_pfnReleaseGroupShaders)(GDRV_cl_Driver* poDriver, u8 ucWorldGroup);
    void (*m_pfnSetCurrentWorldGroup)(s32 lWorldGroup);
};
void WOR_fn_vSetRequestCalls(const WOR_st_RequestCalls* pCalls);
// The calls in effect (every field set).
const WOR_st_RequestCalls& WOR_fn_stRequestCalls();
