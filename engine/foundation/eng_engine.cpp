/*
 * Brings up the base services in a fixed order and takes them down again, naming a step to an
 * optional hook just before running it. The input manager, frame profile and obstacle set are
 * created only when absent, so a repeated start keeps the existing ones. The close runs largely in
 * reverse, so that a service goes before those it leans on.
 */
#include "engine/foundation/eng_engine.h"
#include "engine/foundation/eng_curve.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_crc.h"
#include "engine/foundation/eng_events.h"
#include "engine/foundation/eng_frame_profile.h"
#include "engine/foundation/eng_language.h"
#include "engine/foundation/eng_processor.h"
#include "engine/foundation/eng_xml_intern.h"
#include "engine/foundation/geo_obstacle.h"
#include "engine/foundation/inp_manager.h"
#include "engine/foundation/mth_scalar.h"

namespace {

ENG_tdpfn_vEngineStep s_pfnStepHook = nullptr;

void Step(const char* szStep)
{
    ENG_fn_vEngineStep(szStep);
}

}  // namespace

void ENG_fn_vEngineStep(const char* szStep)
{
    if (s_pfnStepHook)
        s_pfnStepHook(szStep);
}

void ENG_fn_vSetEngineStepHook(ENG_tdpfn_vEngineStep pfnHook)
{
    s_pfnStepHook = pfnHook;
}

// ---------------------------------------------------------------------------
// Engine base.

void ENG_fn_vInitBase(HINSTANCE hInstance)
{
    Step("ENG_fn_vInitProcessorCount");
    ENG_fn_vInitProcessorCount();
    ENG_fn_vSetThreadSlot(0);

    Step("INP_fn_pCreateManager");
    if (!INP_fn_pGetManager())
        INP_fn_pCreateManager(hInstance);
    // The manager is fetched again because creation may have left none; the first update passes no
    // elapsed time.
    if (INP_cl_Manager* poInput = INP_fn_pGetManager())
        poInput->INP_fn_vUpdate(0.0f);

    // The key manager comes before the curves, whose start registers a resource loader; the close
    // frees the curves before destroying it.
    Step("BIG_fn_vCreate");
    BIG_fn_vCreate();

    Step("MTH_fn_vInitCurves");
    MTH_fn_vInitCurves();
    Step("ENG_fn_vInitCrc32Table");
    ENG_fn_vInitCrc32Table();
    Step("ENG_fn_vInitStringTable");
    ENG_fn_vInitStringTable();

    Step("ENG_fn_vInitSystemEvents");
    ENG_fn_vInitSystemEvents();

    Step("ENG_fn_pstCreateFrameProfile");
    const u32 ulProcessors = ENG_fn_ulGetProcessorCount();
    // The processor count set up in the first step sizes the profile. The reset below also clears
    // a profile kept from an earlier start.
    if (!ENG_g_pFrameProfile)
        ENG_g_pFrameProfile = ENG_fn_pstCreateFrameProfile(ulProcessors);
    if (ENG_g_pFrameProfile)
        ENG_fn_vResetFrameProfile(ENG_g_pFrameProfile, ulProcessors);

    Step("ENG_fn_pstCreateObstacleSet");
    if (!ENG_g_pstObstacleSet)
        ENG_g_pstObstacleSet = ENG_fn_pstCreateObstacleSet();

    Step("MTH_fn_vSetFlushToZero");
    MTH_fn_vSetFlushToZero();
}

void ENG_fn_vCloseBase()
{
    Step("ENG_fn_vFreeObstacleSet");
    ENG_fn_vFreeObstacleSet(ENG_g_pstObstacleSet);
    // Cleared because ENG_fn_vInitBase creates a new set only when this pointer is null; the frame
    // profile pointer below is cleared for the same reason.
    ENG_g_pstObstacleSet = nullptr;

    Step("ENG_fn_vFreeFrameProfile");
    ENG_fn_vFreeFrameProfile(ENG_g_pFrameProfile);
    ENG_g_pFrameProfile = nullptr;

    Step("ENG_fn_vCloseSystemEvents");
    ENG_fn_vCloseSystemEvents();

    Step("ENG_fn_vFreeStringTable");
    ENG_fn_vFreeStringTable();

    Step("MTH_fn_vFreeSharedCurves");
    MTH_fn_vFreeSharedCurves();

    Step("BIG_fn_vDestroy");
    BIG_fn_vDestroy();

    Step("INP_fn_vDeleteManager");
    INP_fn_vDeleteManager();

    Step("ENG_fn_vFreeThreadTable");
    ENG_fn_vFreeThreadTable();
}
