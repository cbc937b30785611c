// The list of logged errors is one for every thread, while the bound of lines
// past it is each thread's run's own: with the list full, a run on one thread
// says no more than its bound of new errors though a run on another thread
// ended meanwhile, and that thread raises errors outside any run.
#include "engine/ai/ai_context.h"
#include "trov/core/trov_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Lines said, by the fragment they hold, whatever thread says them.
struct SaidLines {
    std::mutex m_oLock;
    u32 m_aulSaid[2] = {};
    static void Sink(SaidLines* self, u32 level, const char* text)
    {
        if (!(level & Trov::LogError))
            return;
        std::lock_guard<std::mutex> oHold(self->m_oLock);
        self->m_aulSaid[0] += std::strstr(text, "run on A ") != nullptr;
        self->m_aulSaid[1] += std::strstr(text, "run on B ") != nullptr;
    }
    u32 Said(int t)
    {
        std::lock_guard<std::mutex> oHold(m_oLock);
        return m_aulSaid[t];
    }
};

// A context as the error door reads it: no record, so every error's offset
// is the same and only its text tells it apart.
std::unique_ptr<AI_st_Context> Context()
{
    auto p = std::make_unique<AI_st_Context>();
    std::memset(static_cast<void*>(p.get()), 0, sizeof(AI_st_Context));
    return p;
}

void Raise(const AI_st_Context* pContext, const char* szWho, u32 i)
{
    char szText[48];
    std::snprintf(szText, sizeof szText, "run on %s error %u", szWho, i);
    AI_fn_vLogError(pContext, szText);
}

TEST(AI_ContextTsan, ARunSaysItsBoundOfLinesPastTheListWhileRunsEndOnAnotherThread)
{
    constexpr u32 kErrors = 300;
    AI_fn_vReportRepeatedErrors();
    SaidLines oSaid;
    Trov::AddLogSink(Trov::Delegate::FromObjectFunction(&SaidLines::Sink, &oSaid));
    {
        // The list filled outside any run.
        const auto pFill = Context();
        for (u32 i = 0; i < 256; ++i)
            Raise(pFill.get(), "neither", i);
    }
    std::atomic<bool> bAStarted{false}, bBEnded{false};
    std::thread oA([&] {
        const auto p = Context();
        AI_fn_vBoundUnlistedLines(true);
        bAStarted.store(true, std::memory_order_release);
        // A run on B ends before this one raises its errors.
        while (!bBEnded.load(std::memory_order_acquire))
            std::this_thread::yield();
        for (u32 i = 0; i < kErrors; ++i)
            Raise(p.get(), "A", i);
        AI_fn_vBoundUnlistedLines(false);
    });
    std::thread oB([&] {
        const auto p = Context();
        while (!bAStarted.load(std::memory_order_acquire))
            std::this_thread::yield();
        AI_fn_vBoundUnlistedLines(true);
        for (u32 i = 0; i < 5; ++i)
            Raise(p.get(), "B", i);
        AI_fn_vBoundUnlistedLines(false);
        bBEnded.store(true, std::memory_order_release);
        // Then errors outside any run, while A's run raises its own: every
        // one of them is said.
        for (u32 i = 5; i < 105; ++i)
            Raise(p.get(), "B", i);
    });
    oA.join();
    oB.join();
    EXPECT_EQ(oSaid.Said(0), AI_C_ulUnlistedLines) << "a run's bound was lifted by a run ending on another thread";
    EXPECT_EQ(oSaid.Said(1), 105u);
    Trov::RemoveLogSink(Trov::Delegate::FromObjectFunction(&SaidLines::Sink, &oSaid));
    AI_fn_vReportRepeatedErrors();
}

}  // namespace
