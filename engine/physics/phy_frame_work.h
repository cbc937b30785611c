#pragma once
// Physics work of the frame tasks: the four dynamics steps and the settings
// that time them.
//
// Per frame the command queue goes deferred in Dynamics Simulate, the step
// starts in Dynamics RunOneFrame (the world's simulating byte is set from
// there) and Dynamics fetch after AI restores the queue, fetches the step
// when one runs, replays the queue and writes back (phy_sync.h). A frame of
// time 0 runs none of them.
#include "engine/physics/phy_cloth.h"
#include "engine/physics/phy_sync.h"
#include "trov/core/trov_types.h"

struct WOR_st_World;

// Dynamics Update: the object update of the current world.
void PHY_fn_vStepUpdate();
// Dynamics Simulate: controllers moved, static-actors byte cleared, the queue
// deferred (its mode kept as the saved one).
void PHY_fn_vStepSimulate(f32 fDt);
// Dynamics RunOneFrame: timing chosen from the world's step threshold and the
// substep setting, the step started.
void PHY_fn_vRunOneFrame(f32 fDt);

// The substep setting (3 at start): values from 1 to 10 are taken, others
// leave it as it was.
void PHY_fn_vSetSubstepCount(u32 ulCount);
u32 PHY_fn_ulGetSubstepCount();

// The six physics query timing records around the AI pass: opened with a
// start counter, count 0 and the open flag; closed by clearing the flag of
// every record still open.
void PHY_fn_vOpenQueryTimings(s64 llCounter);
void PHY_fn_vCloseQueryTimings();
