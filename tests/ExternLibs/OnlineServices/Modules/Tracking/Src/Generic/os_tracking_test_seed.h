#pragma once
// Fixed seeds for the tracking generator in tests: fixed bytes, different
// for each generator started, so that two clients hold different keys.
#include "trov/core/trov_types.h"

namespace os_test {

inline bool CountingSeed(u8* pucBytes, u32 ulCount)
{
    static u8 s_ucRun = 0;
    ++s_ucRun;
    for (u32 i = 0; i < ulCount; ++i)
        pucBytes[i] = static_cast<u8>(i * 13 + s_ucRun);
    return true;
}

}  // namespace os_test
