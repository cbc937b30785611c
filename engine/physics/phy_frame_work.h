#pragma once
// Physics work of the frame tasks and the physics state they consult.
#include "trov/core/trov_types.h"

struct WOR_st_World;

// Dynamics Update: the world's dynamics objects (when dt > 0).
void PHY_fn_vUpdateObjects(WOR_st_World* pWorld);
// After Dynamics Simulate: clear the physics manager's frame byte, keep the
// current command mode as the previous one and set the mode to the negation
// of the in-simulation byte.
void PHY_fn_vUpdateCommandState();
// Dynamics RunOneFrame: one simulation step.
void PHY_fn_vRunOneFrame(f32 fDt);
// Dynamics fetch after AI: fetch the results and replay deferred commands.
void PHY_fn_vFetchAfterAI(WOR_st_World* pWorld, f32 fDt);
// The physics world's in-simulation byte.
bool PHY_fn_bIsInSimulation();
void PHY_fn_vTaskVerlet(f32 fDt);
// The six physics query timing records around the AI pass: opened with a
// start counter, count 0 and the open flag; closed by clearing the flag of
// every record still open.
void PHY_fn_vOpenQueryTimings(s64 llCounter);
void PHY_fn_vCloseQueryTimings();
