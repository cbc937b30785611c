#include "engine/world/seq_module.h"

// Least bodies until the timelines module lands (see the header).

void SEQ_fn_vReleaseModule(SEQ_st_Module*) {}

SEQ_st_Module* SEQ_fn_pstCloneModule(const SEQ_st_Module*, GAO_st_GameObject*)
{
    return nullptr;
}

bool SEQ_fn_bModuleHasTimelines(const SEQ_st_Module*)
{
    return false;
}

void SEQ_fn_vRestartModule(SEQ_st_Module*) {}

void SEQ_fn_vRefreshModule(SEQ_st_Module*) {}
