#pragma once
// The drive of the animation fuzz targets: the animation module started and
// one world loaded, so that every set that names any world loads its
// animations.
#include <memory>

#include "engine/animation/ani_module.h"
#include "engine/world/eng_state.h"
#include "fuzz/fuzz_drive.h"

struct AniFuzzDrive : FuzzDrive {
    explicit AniFuzzDrive(const char* szName) : FuzzDrive(szName)
    {
        ANI_fn_vInitModule();
        state.reset(new ENG_st_EngineState());
        state->m_ulFinishedCount = 1;
        state->m_ulPendingStart = 64;
        ENG_fn_vSetEngineState(state.get());
    }
    std::unique_ptr<ENG_st_EngineState> state;
};
