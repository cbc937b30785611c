#include "engine/exe/eng_connect.h"

#include "engine/exe/eng_graphics_report.h"
#include "engine/exe/eng_world_reset.h"
#include "engine/world/wor_requests.h"
#include "engine/world/wor_world.h"
#include "engine/world/wor_world_reinit.h"

namespace {

// A world made current by a switch reports its graphics once its after-load
// initialisation is done, as the initial world does.
void AfterLoadInitAndReport(PRF_st_Profiler* pProfiler)
{
    WOR_fn_vAfterLoadInit(pProfiler);
    ENG_fn_vLogWorldGraphics(WOR_fn_ulGetWorldKey(WOR_g_CurrentWorld));
}

}  // namespace

void ENG_fn_vConnect()
{
    WOR_st_ReinitCalls stReinit = WOR_fn_stReinitCalls();
    stReinit.m_pfnResetModulesForWorld = &ENG_fn_vResetModulesForWorld;
    WOR_fn_vSetReinitCalls(&stReinit);

    // The other request calls stay the engine's.
    WOR_st_RequestCalls stRequests = WOR_fn_stRequestCalls();
    stRequests.m_pfnAfterLoadInit = &AfterLoadInitAndReport;
    WOR_fn_vSetRequestCalls(&stRequests);
}
