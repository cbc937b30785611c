/*
 * Runs the physics part of a frame in order: the object update, then controllers and queue mode,
 * then the timing and start of the step, which leaves the world marked as simulating.
 */
#include "engine/physics/phy_frame_work.h"

#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_controllers.h"
#include "engine/physics/phy_world.h"
#include "engine/world/wor_world.h"

#include <atomic>

namespace {

// Written by a script function between frames, read by RunOneFrame.
std::atomic<u32> s_ulSubsteps{3};

}  // namespace

void PHY_fn_vStepUpdate() { PHY_fn_vUpdateObjects(WOR_g_CurrentWorld); }

void PHY_fn_vStepSimulate(f32 fDt)
{
    PHY_fn_vMoveControllers(fDt);
    if (PHY_st_World* w = PHY_fn_pstGetWorld())
        w->m_ucStaticActorsCreated = 0;
    // The old mode is saved before deferring, so that it can be restored later; a second call
    // before that would save 1 instead.
    if (PHY_st_CommandQueue* q = PHY_fn_pstGetCommandQueue()) {
        q->m_ucSaved = q->m_ucDeferred;
        q->m_ucDeferred = 1;
    }
}

void PHY_fn_vRunOneFrame(f32 fDt)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!w || !w->m_pScene)
        return;
    const u32 ulSubsteps = s_ulSubsteps.load(std::memory_order_relaxed);
    // A shorter frame runs as one step of its own length. With a threshold of 0.02, a 0.05 frame
    // is cut into steps of 0.02, at most ulSubsteps of them.
    if (fDt < w->m_fStepThreshold)
        w->m_pScene->setTiming(fDt, ulSubsteps, NX_TIMESTEP_VARIABLE);
    else
        w->m_pScene->setTiming(w->m_fStepThreshold, ulSubsteps, NX_TIMESTEP_FIXED);
    w->m_pScene->simulate(fDt);
    w->m_ucSimulating = 1;
    w->m_pScene->flushStream();
}

void PHY_fn_vSetSubstepCount(u32 ulCount)
{
    if (ulCount >= 1 && ulCount <= 10)
        s_ulSubsteps.store(ulCount, std::memory_order_relaxed);
}

u32 PHY_fn_ulGetSubstepCount() { return s_ulSubsteps.load(std::memory_order_relaxed); }

// Query timings come with their own module.
void PHY_fn_vOpenQueryTimings(s64) {}

void PHY_fn_vCloseQueryTimings() {}
