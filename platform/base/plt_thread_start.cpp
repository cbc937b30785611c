/*
 * Holds an error number, and optionally one thread name, that thread starts ask about before they
 * go ahead.
 */
#include "platform/base/plt_thread_start.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace {
std::atomic<int> g_lThreadStartFailure{0};
std::mutex g_oOnlyLock;
std::string g_oOnly;
}  // namespace

int PLT_fn_lThreadStartRefusal(const char* szName)
{
    // Read before the lock, so the usual answer of 0 costs no locking; the name matters only once
    // a number is set.
    const int lError = g_lThreadStartFailure.load(std::memory_order_acquire);
    if (lError == 0)
        return 0;
    std::lock_guard<std::mutex> guard(g_oOnlyLock);
    if (g_oOnly.empty())
        return lError;
    return szName && g_oOnly == szName ? lError : 0;
}

void PLT_fn_vSetThreadStartFailureForTest(int lError, const char* szOnly)
{
    std::lock_guard<std::mutex> guard(g_oOnlyLock);
    g_oOnly = szOnly ? szOnly : "";
    g_lThreadStartFailure.store(lError, std::memory_order_release);
}
