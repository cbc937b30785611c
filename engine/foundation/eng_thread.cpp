#include "engine/foundation/eng_thread.h"

#include "engine/foundation/eng_processor.h"

#include <chrono>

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
    m_oSemaphore.Set();
}

void ENG_cl_Thread::vWaitSignal()
{
    m_oSemaphore.Wait(0);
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
    if (szName)
        Trov::SetThreadName(m_oHandle, szName);
    return true;
}

void ENG_cl_Thread::vJoin()
{
    if (m_oHandle.joinable())
        m_oHandle.join();
}
