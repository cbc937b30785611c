#pragma once
// Fails the Nth allocation from now on as the standard allocator fails when
// memory runs out, for the tests of what a C interface answers then. It
// replaces the program's operator new: include it in exactly one source of
// a test program. Between arming it and the call's end, what a library not
// written to be unwound keeps of an aborted call is not reported as a leak.
// It also refuses thread starts as the system does when it has no memory or
// threads left (FailingThreadStart), by standing in for pthread_create.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kova_test {

inline std::atomic<long> g_lAllocationsLeft{-1};
// Whether allocations of every thread count, or only those of the thread
// that armed the hook.
inline std::atomic<bool> g_bAllThreadsCount{true};
inline thread_local bool t_bThreadCounts = false;

// How the hook is armed: the threads whose allocations count, and whether
// what the failed call keeps is still reported as a leak (for code written
// to give everything back when memory runs out).
enum class FailingScope { AnyThread, ThisThread };
enum class FailingLeaks { Ignored, Checked };

// Fails allocation n (0: the next one) until it is disarmed; a call that
// made fewer allocations is left alone.
class FailingAllocation {
public:
    explicit FailingAllocation(long n, FailingScope eScope = FailingScope::AnyThread,
                               FailingLeaks eLeaks = FailingLeaks::Ignored)
        : m_bLeaksIgnored(eLeaks == FailingLeaks::Ignored)
    {
#if defined(__SANITIZE_ADDRESS__)
        if (m_bLeaksIgnored)
            __lsan_disable();
#endif
        g_bAllThreadsCount.store(eScope == FailingScope::AnyThread);
        t_bThreadCounts = true;
        g_lAllocationsLeft.store(n);
    }
    ~FailingAllocation() { vDisarm(); }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
    // True when the allocation failed (so the call saw memory run out).
    bool bDisarm()
    {
        const bool bFailed = g_lAllocationsLeft.load() < 0;
        vDisarm();
        return bFailed;
    }

private:
    void vDisarm()
    {
        if (m_bArmed) {
            g_lAllocationsLeft.store(-1);
            g_bAllThreadsCount.store(true);
            t_bThreadCounts = false;
#if defined(__SANITIZE_ADDRESS__)
            if (m_bLeaksIgnored)
                __lsan_enable();
#endif
        }
        m_bArmed = false;
    }
    bool m_bArmed = true;
    bool m_bLeaksIgnored;
};

inline std::atomic<bool> g_bThreadStartsFail{false};

// Every thread start fails (EAGAIN) while one lives. As with a failed
// allocation, what this thread allocates meanwhile may be kept for good by a
// system library whose own thread could not start (OpenAL keeps a block of
// its context when its event thread is refused), so it is not reported as a
// leak unless asked.
class FailingThreadStart {
public:
    explicit FailingThreadStart(FailingLeaks eLeaks = FailingLeaks::Ignored)
        : m_bLeaksIgnored(eLeaks == FailingLeaks::Ignored)
    {
#if defined(__SANITIZE_ADDRESS__)
        if (m_bLeaksIgnored)
            __lsan_disable();
#endif
        g_bThreadStartsFail.store(true);
    }
    ~FailingThreadStart()
    {
        g_bThreadStartsFail.store(false);
#if defined(__SANITIZE_ADDRESS__)
        if (m_bLeaksIgnored)
            __lsan_enable();
#endif
    }
    FailingThreadStart(const FailingThreadStart&) = delete;
    FailingThreadStart& operator=(const FailingThreadStart&) = delete;

private:
    bool m_bLeaksIgnored;
};

namespace allocation_hook {
// Every block is made and freed by the allocator the hook replaces (the
// sanitizers' own, where they run).
template <class F>
F Next(const char* pszSymbol)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, pszSymbol));
}
}  // namespace allocation_hook

}  // namespace kova_test

namespace kova_test::allocation_hook {
// True when this allocation is the one to fail.
inline bool bFailsNow()
{
    return g_lAllocationsLeft.load(std::memory_order_relaxed) >= 0 &&
           (t_bThreadCounts || g_bAllThreadsCount.load(std::memory_order_relaxed)) &&
           g_lAllocationsLeft.fetch_sub(1, std::memory_order_relaxed) == 0;
}
}  // namespace kova_test::allocation_hook

// The nothrow and array forms count too: the sanitizers supply their own,
// which would not come here.
void* operator new(std::size_t ulSize)
{
    if (kova_test::allocation_hook::bFailsNow())
        throw std::bad_alloc();
    static const auto pfnNew = kova_test::allocation_hook::Next<void* (*)(std::size_t)>("_Znwm");
    return pfnNew(ulSize);
}
void* operator new[](std::size_t ulSize)
{
    if (kova_test::allocation_hook::bFailsNow())
        throw std::bad_alloc();
    static const auto pfnNew = kova_test::allocation_hook::Next<void* (*)(std::size_t)>("_Znam");
    return pfnNew(ulSize);
}
void* operator new(std::size_t ulSize, const std::nothrow_t& tag) noexcept
{
    if (kova_test::allocation_hook::bFailsNow())
        return nullptr;
    static const auto pfnNew =
        kova_test::allocation_hook::Next<void* (*)(std::size_t, const std::nothrow_t&)>("_ZnwmRKSt9nothrow_t");
    return pfnNew(ulSize, tag);
}
void* operator new[](std::size_t ulSize, const std::nothrow_t& tag) noexcept
{
    if (kova_test::allocation_hook::bFailsNow())
        return nullptr;
    static const auto pfnNew =
        kova_test::allocation_hook::Next<void* (*)(std::size_t, const std::nothrow_t&)>("_ZnamRKSt9nothrow_t");
    return pfnNew(ulSize, tag);
}
void operator delete(void* p) noexcept
{
    static const auto pfnDelete = kova_test::allocation_hook::Next<void (*)(void*)>("_ZdlPv");
    pfnDelete(p);
}
void operator delete(void* p, std::size_t ulSize) noexcept
{
    static const auto pfnDelete = kova_test::allocation_hook::Next<void (*)(void*, std::size_t)>("_ZdlPvm");
    pfnDelete(p, ulSize);
}
extern "C" int pthread_create(pthread_t* pThread, const pthread_attr_t* pAttr, void* (*pfnStart)(void*),
                              void* pArg) noexcept
{
    if (kova_test::g_bThreadStartsFail.load())
        return EAGAIN;
    static const auto pfnCreate =
        kova_test::allocation_hook::Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>(
            "pthread_create");
    return pfnCreate(pThread, pAttr, pfnStart, pArg);
}
