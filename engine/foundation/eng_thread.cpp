#include "engine/foundation/eng_thread.h"

#include "engine/foundation/eng_processor.h"
#include "trov/core/trov_log.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace {
thread_local s32 tl_lSafeDataFlag = 0;

std::terminate_handler s_pfnPreviousTerminate = nullptr;

void OnTerminate()
{
    if (std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
            ENG_fn_vStopOutOfMemory("a call that cannot be unwound");
        } catch (...) {
        }
    }
    if (s_pfnPreviousTerminate)
        s_pfnPreviousTerminate();
    std::abort();
}
}  // namespace

void ENG_fn_vStopOutOfMemory(const char* szWhere)
{
    // The log formats into a buffer of its own: it needs no more memory.
    Trov::LogF(Trov::LogCritical, "kova: out of memory in %s: the game stops\n", szWhere ? szWhere : "the engine");
    // Other threads may be running: the process ends at once, as the
    // platform's process exit does, with no static destructor under them.
    std::fflush(nullptr);
    std::_Exit(ENG_C_lOutOfMemoryExit);
}

void ENG_fn_vStopWhenMemoryRunsOut()
{
    const std::terminate_handler previous = std::set_terminate(&OnTerminate);
    if (previous != &OnTerminate)
        s_pfnPreviousTerminate = previous;
}

void ENG_fn_vFailWritesPastTheFileLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
    // A log reader (a launcher, `| head`) that goes away fails the writes to
    // it; the game plays on.
    std::signal(SIGPIPE, SIG_IGN);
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
    m_lStartError = Trov::ThreadStartRefusal(szName);
    if (m_lStartError != 0)
        return false;
    std::array<char, 32> name = {};
    std::strncpy(name.data(), szName ? szName : "an engine thread", name.size() - 1);
    // The standard library reports a thread it cannot create by throwing;
    // the engine reports it as a failed start.
    try {
        m_oHandle = std::thread([this, pfnEntry, pArg, name] {
            m_ulThreadId.store(ENG_fn_ulGetCurrentThreadId(), std::memory_order_release);
            try {
                pfnEntry(pArg);
            } catch (const std::bad_alloc&) {
                ENG_fn_vStopOutOfMemory(name.data());
            }
        });
    } catch (const std::system_error& e) {
        m_lStartError = e.code().value() ? e.code().value() : EAGAIN;
        return false;
    } catch (...) {
        m_lStartError = ENOMEM;
        return false;
    }
    if (szName)
        Trov::SetThreadName(m_oHandle, szName);
    return true;
}

const char* ENG_cl_Thread::szGetStartError() const
{
    return std::strerror(m_lStartError);
}

void ENG_cl_Thread::vJoin()
{
    if (m_oHandle.joinable())
        m_oHandle.join();
}
