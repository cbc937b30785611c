#pragma once
// The effects' reader of environment settings, as the world's tests need it:
// the world passes over a world's or an object's environment record through
// GAO_st_LoadCalls::m_pfnSkipEnvironmentSettings, an entry the effects fill
// from above. The world's tests write records of version 0 (a flags byte and
// the 25 fixed words, as the world writer does when no record is given) and
// records of a version newer than any the effects read; this stand-in passes
// over the first and refuses the second as the effects do, so those tests
// need not link the effects. Any other record is one the world's tests do
// not write: the stand-in fails the test rather than guess its layout.
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_types.h"
#include "engine/world/gao_loader.h"
#include "engine/world/wor_module_records.h"

#include <gtest/gtest.h>

namespace kova_test {

// The newest environment record the effects read (ENV_C_ucNewestEnvironmentVersion).
constexpr u8 kNewestEnvironmentVersionStandIn = 5;
// Without curves: the fog's four words, a vector and six colours.
constexpr u32 kEnvironmentFixedBytes = 25 * 4;

inline u8 SkipEnvironmentStandIn(LOA_st_LoadBuffer* b)
{
    const u8 ucFlags = LOA_fn_ucReadByte(b);
    const u8 v = (ucFlags & ENV_C_ulFlagCurveVersion) ? LOA_fn_ucReadByte(b) : 0;
    if (v > kNewestEnvironmentVersionStandIn) {
        LOA_fn_vReportNewerVersion("environment settings", v, kNewestEnvironmentVersionStandIn);
        b->m_bOverrun = 1;
        return v;
    }
    if (v != 0) {
        ADD_FAILURE() << "the world tests' environment stand-in reads version 0 only, not " << int(v);
        b->m_bOverrun = 1;
        return v;
    }
    LOA_fn_vSkip(b, kEnvironmentFixedBytes);
    return v;
}

// The object loader's calls with only the environment record's entry filled.
inline GAO_st_LoadCalls LoadCallsWithEnvironmentStandIn()
{
    GAO_st_LoadCalls stCalls{};
    stCalls.m_pfnSkipEnvironmentSettings = &SkipEnvironmentStandIn;
    return stCalls;
}

}  // namespace kova_test
