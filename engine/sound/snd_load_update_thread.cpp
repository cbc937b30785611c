#include "engine/sound/snd_load_update_thread.h"

#include <atomic>
#include <cstring>

#include "engine/sound/snd_bank_requests.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_thread.h"

namespace {

constexpr const char* kThreadName = "KOVA:LoadUpdateThread";

class SND_cl_LoadUpdateThread final : public Trov::Thread {
public:
    void Run() override;

    // Automatic reset, not signalled.
    Trov::Event m_oWake{false, false};
    std::atomic<u8> m_ucQuit{0};
    std::atomic<SND_st_SoundContext*> m_pstContext{nullptr};
    bool m_bRunning = false;  // touched by the starting and stopping thread only
};

// One object for the program: its event outlives every context.
SND_cl_LoadUpdateThread& LoadThread()
{
    static SND_cl_LoadUpdateThread s_oThread;
    return s_oThread;
}

void SND_cl_LoadUpdateThread::Run()
{
    // Quit is cleared by the start, before the thread exists, so that a stop
    // right after it cannot be lost. The pass after quit is seen is the last:
    // it serves everything queued before the stop.
    m_oWake.Set();
    for (;;) {
        m_oWake.Wait(0);
        const bool bQuit = m_ucQuit.load(std::memory_order_acquire) != 0;
        if (SND_st_SoundContext* pstContext = m_pstContext.load(std::memory_order_acquire))
            SND_fn_vProcessBankRequests(pstContext);
        if (bQuit)
            return;
    }
}

// The context whose bank requests are served by the thread that makes them.
std::atomic<SND_st_SoundContext*> g_pstCallerContext{nullptr};

void ServeOnCaller()
{
    if (SND_st_SoundContext* pstContext = g_pstCallerContext.load(std::memory_order_acquire))
        SND_fn_vProcessBankRequests(pstContext);
}

}  // namespace

void SND_fn_vSignalLoadUpdateThread()
{
    LoadThread().m_oWake.Set();
}

bool SND_fn_bStartLoadUpdateThread(SND_st_SoundContext* pstContext)
{
    SND_cl_LoadUpdateThread& oThread = LoadThread();
    if (oThread.m_bRunning)
        return false;
    oThread.m_pstContext.store(pstContext, std::memory_order_release);
    oThread.m_ucQuit.store(0, std::memory_order_release);
    oThread.SetName(kThreadName);
    oThread.SetPriority(Trov::PriorityAboveNormal);
    if (!oThread.Start()) {
        oThread.m_pstContext.store(nullptr, std::memory_order_release);
        Trov::LogF(Trov::LogError, "kova: sound: the load-and-update thread cannot start (%s); bank requests "
                   "are served on the thread that makes them\n",
                   std::strerror(oThread.GetStartError()));
        return false;
    }
    oThread.m_bRunning = true;
    SND_fn_vSetBankWakeSignal(&SND_fn_vSignalLoadUpdateThread);
    return true;
}

void SND_fn_vStopLoadUpdateThread()
{
    if (g_pstCallerContext.load(std::memory_order_acquire))
        SND_fn_vServeBankRequestsOnCaller(nullptr);
    SND_cl_LoadUpdateThread& oThread = LoadThread();
    if (!oThread.m_bRunning)
        return;
    SND_fn_vSetBankWakeSignal(nullptr);
    oThread.m_ucQuit.store(1, std::memory_order_release);
    oThread.m_oWake.Set();
    oThread.Wait(0);
    oThread.m_pstContext.store(nullptr, std::memory_order_release);
    oThread.m_bRunning = false;
}

void SND_fn_vServeBankRequestsOnCaller(SND_st_SoundContext* pstContext)
{
    g_pstCallerContext.store(pstContext, std::memory_order_release);
    SND_fn_vSetBankWakeSignal(pstContext ? &ServeOnCaller : nullptr);
}

bool SND_fn_bIsLoadUpdateThreadRunning()
{
    return LoadThread().m_bRunning;
}
