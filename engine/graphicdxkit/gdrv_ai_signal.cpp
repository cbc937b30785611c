/*
 * Guards one flag word and one counter pointer with a mutex inside a function-local static.
 * Raising the signal overwrites both, reading leaves the flag as it is, and taking clears the
 * pointer alone.
 */
#include "engine/graphicdxkit/gdrv_ai_signal.h"

#include <mutex>

namespace {

struct Signal {
    std::mutex m_oLock;
    u32 m_ulFlag = 0;
    u16* m_puwCounter = nullptr;
};

Signal& TheSignal()
{
    static Signal s;
    return s;
}

}  // namespace

void GDRV_fn_vSignalAIPending(u32 ulFlag, u16* puwCounter)
{
    Signal& s = TheSignal();
    std::lock_guard<std::mutex> g(s.m_oLock);
    s.m_ulFlag = ulFlag;
    s.m_puwCounter = puwCounter;
}

u32 GDRV_fn_ulReadAIPending()
{
    Signal& s = TheSignal();
    std::lock_guard<std::mutex> g(s.m_oLock);
    return s.m_ulFlag;
}

u16* GDRV_fn_puwTakeAIPendingCounter()
{
    Signal& s = TheSignal();
    std::lock_guard<std::mutex> g(s.m_oLock);
    u16* p = s.m_puwCounter;
    // Cleared under the same lock as the read, so two takers cannot both get one counter.
    s.m_puwCounter = nullptr;
    return p;
}
