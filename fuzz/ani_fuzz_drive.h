#pragma once
// The drive of the animation fuzz targets: the animation module started and
// one world loaded, so that every set that names any world loads its
// animations.
#include <cstdint>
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

// A small generator seeded from the input, for the times and cursors the
// targets sample at; a time is 0, below 0 or far past any end in three
// draws of eight.
struct Draw {
    uint64_t x;
    uint32_t Next()
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return uint32_t(x >> 16);
    }
    f32 Time()
    {
        const uint32_t r = Next();
        switch (r & 7) {
        case 0:
            return 0.0f;
        case 1:
            return -f32(r >> 20);
        case 2:
            return 1e30f;
        default:
            return f32(r >> 12) / 64.0f;
        }
    }
};
