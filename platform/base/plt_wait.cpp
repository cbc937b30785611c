/*
 * Repeats poll after each interrupting signal, measuring what is left against a fixed end time.
 */
#include "platform/base/plt_wait.h"

#include <cerrno>
#include <chrono>

int PLT_fn_iPoll(pollfd* pFds, u32 ulCount, int iTimeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(iTimeoutMs < 0 ? 0 : iTimeoutMs);
    int left = iTimeoutMs < 0 ? -1 : iTimeoutMs;
    for (;;) {
        const int r = ::poll(pFds, ulCount, left);
        if (r >= 0 || errno != EINTR)
            return r;
        if (iTimeoutMs >= 0) {
            // Whole milliseconds, rounded down: 69.6 left polls for 69, and less than 1 becomes a
            // last look without waiting.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            left = ms > 0 ? static_cast<int>(ms) : 0;
        }
    }
}
