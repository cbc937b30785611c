/*
 * Clears what the engine's modules gathered in one world before another is set up, as one fixed
 * sequence of calls. Each step's name is reported just before its work, so the last name reported
 * tells how far the reset came. The sequence manager, input and sound steps are skipped, name
 * included, when their module is absent or not running. The mode passes through to the AI, which
 * comes last.
 */
#include "engine/exe/eng_world_reset.h"

#include "engine/ai/ai_module.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/ani_tasks.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/animation/ani_requests.h"
#include "engine/exe/gdrv_graphics_modules.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/eng_engine.h"
#include "engine/foundation/eng_spatial_tree.h"
#include "engine/foundation/inp_manager.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/phy_verlet_reset.h"
#include "engine/sound/snd_sound.h"
#include "engine/world/col_module.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/seq_manager.h"
#include "engine/world/wor_world_reinit.h"

namespace {

void Step(const char* szStep)
{
    ENG_fn_vEngineStep(szStep);
}

// What the clock has summed since the world began; the frame counter and the
// time scale stay.
void ClearClockCounters()
{
    // The pointer is used untested, so the clock has to exist before a world is reset. The sample
    // count is cleared together with the time totals, so they all start again from the same
    // moment.
    ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    pClock->m_dTotalRealTime = 0.0;
    pClock->m_dTotalGameTime = 0.0;
    pClock->m_ulSampleCount = 0;
}

}  // namespace

void ENG_fn_vResetModulesForWorld(u32 ulMode)
{
    Step("ENG_fn_vClearClockCounters");
    ClearClockCounters();
    Step("GAO_fn_vEmptyElementMaterials");
    GAO_fn_vEmptyElementMaterials();
    Step("WOR_fn_vResetPerWorldState");
    WOR_fn_vResetPerWorldState();
    Step("PHY_fn_vResetVerletLattices");
    PHY_fn_vResetVerletLattices();
    Step("ANI_fn_vResetForWorld");
    ANI_fn_vResetForWorld();
    if (SEQ_fn_pstGetSequenceManager()) {
        Step("SEQ_fn_vReinit");
        SEQ_fn_vReinit();
    }
    // The bindings are cleared even when there is no sequence manager to reinitialise.
    Step("SEQ_fn_vClearObjectBindings");
    SEQ_fn_vClearObjectBindings();
    Step("ENG_fn_vResetWorldRecords");
    ENG_fn_vResetWorldRecords();
    Step("GDRV_fn_vResetGraphicsForWorld");
    GDRV_fn_vResetGraphicsForWorld();
    Step("ENG_fn_vClearSpatialTree");
    ENG_fn_vClearSpatialTree();
    // Vibration started in the old world must not run on into the new one.
    if (INP_cl_Manager* poInput = INP_fn_pGetManager()) {
        Step("INP_fn_vStopVibration");
        poInput->INP_fn_vStopVibration(0, INP_c_ucAllSlots, 0.0f);
    }
    Step("MTH_fn_vFreeSharedCurves");
    MTH_fn_vFreeSharedCurves();
    Step("NAV_fn_vResetPathQueue");
    NAV_fn_vResetPathQueue();
    Step("SKL_fn_vCloseJointControl");
    SKL_fn_vCloseJointControl();
    SND_st_SoundContext* pSound = SND_fn_pstGetSoundContext();
    if (SND_fn_bIsSoundContextRunning(pSound)) {
        Step("SND_fn_vResetSoundContext");
        SND_fn_vResetSoundContext(pSound);
    }
    Step("AI_fn_vReinitAI");
    AI_fn_vReinitAI(ulMode);
}
