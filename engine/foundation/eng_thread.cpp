#include "engine/foundation/eng_thread.h"

#include "engine/foundation/eng_processor.h"

#include <chrono>
#include <cstring>
#include <pthread.h>

namespace {
thread_local s32 tl_lSafeDataFlag = 0;
}

s32 ENG_fn_lGetSafeDataFlag()
{
    return tl_lSafeDataFlag;
}

void ENG_fn_vSetSafeDataFlag(s32 lFlag)
{
    tl_lSafeDataFlag = lFlag;
}

bool ENG_fn_bWaitCounted(ENG_cl_WaitObject* pWait, std::unique_lock<std::mutex>& lock)
{
    pWait->vWait(lock);
    return true;
}

ENG_cl_Thread::ENG_cl_Thread() : m_ulIndex(0)
{
    m_ulThreadId.store(ENG_fn_ulGetCurrentThreadId(), std::memory_order_relaxed);
}

ENG_cl_Thread::ENG_cl_Thread(u32 ulIndex) : m_ulIndex(ulIndex) {}

ENG_cl_Thread::~ENG_cl_Thread()
{
    vJoin();
}

void ENG_cl_Thread::vSleep(u32 ulMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ulMilliseconds));
}

void ENG_cl_Thread::vSignal()
{
    std::lock_guard<std::mutex> lock(m_oSemaphoreLock);
    m_bSignalled = true;
    m_oSemaphore.notify_one();
}

void ENG_cl_Thread::vWaitSignal()
{
    std::unique_lock<std::mutex> lock(m_oSemaphoreLock);
    m_oSemaphore.wait(lock, [this] { return m_bSignalled; });
    m_bSignalled = false;
}

bool ENG_cl_Thread::bStart(tdpfn_vEntry pfnEntry, void* pArg, const char* szName)
{
    if (m_oHandle.joinable() || !pfnEntry)
        return false;
    // The standard library reports a thread it cannot create by throwing;
    // the engine reports it as a failed start.
    try {
        m_oHandle = std::thread([this, pfnEntry, pArg] {
            m_ulThreadId.store(ENG_fn_ulGetCurrentThreadId(), std::memory_order_release);
            pfnEntry(pArg);
        });
    } catch (...) {
        return false;
    }
    if (szName) {
        // Linux keeps at most 15 characters of a thread name.
        char szShort[16];
        std::strncpy(szShort, szName, sizeof szShort - 1);
        szShort[sizeof szShort - 1] = '\0';
        pthread_setname_np(m_oHandle.native_handle(), szShort);
    }
    return true;
}

void ENG_cl_Thread::vJoin()
{
    if (m_oHandle.joinable())
        m_oHandle.join();
}
