#pragma once
// Shared pieces of the core library's tests (ASan and TSan builds).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "trov/core/trov_error.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_thread.h"

namespace CoreTest {

// The per-thread error hook as Trov::Init installs it: the thread registry
// first, then slots B and A and the hook; taken down in reverse.
class PerThreadHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bOwnRegistry = Trov::GetThreadRegistry() == nullptr;
        if (m_bOwnRegistry)
            Trov::InitThreadRegistry();
        ASSERT_TRUE(Trov::InstallThreadErrorHook());
    }
    void TearDown() override
    {
        Trov::RemoveThreadErrorHook();
        if (m_bOwnRegistry)
            Trov::ShutdownThreadRegistry();
        Trov::ReportError(Trov::Ok);
    }
    bool m_bOwnRegistry = false;
};

// A heap sink that notices being called after its removal.
struct CheckedSink {
    void Sink(u32, const char*)
    {
        if (!m_alive.load(std::memory_order_acquire))
            s_lateCalls.fetch_add(1);
        m_calls.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<bool> m_alive{true};
    std::atomic<u32> m_calls{0};
    static inline std::atomic<int> s_lateCalls{0};
};

// Eight threads log while two others add a sink, wait until it has been
// called, remove it and delete it at once: a call after RemoveLogSink
// returned is a use after free (and is counted). Answers the late calls.
inline int RunSinkChurn(int rounds)
{
    Trov::SetDebuggerOutput(0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 8; ++t)
        loggers.emplace_back([t, &stop] {
            while (!stop.load(std::memory_order_relaxed))
                Trov::LogF(Trov::LogMsg, "thread %d\n", t);
        });
    std::vector<std::thread> changers;
    for (int c = 0; c < 2; ++c)
        changers.emplace_back([rounds, &stop] {
            for (int round = 0; round < rounds; ++round) {
                auto* sink = new CheckedSink;
                const auto d = Trov::Delegate::FromMember<&CheckedSink::Sink>(sink);
                if (Trov::AddLogSink(d)) {
                    while (sink->m_calls.load() == 0 && !stop.load()) {
                    }
                    EXPECT_TRUE(Trov::RemoveLogSink(d));
                }
                sink->m_alive.store(false, std::memory_order_release);
                delete sink;
            }
        });
    for (auto& th : changers)
        th.join();
    stop = true;
    for (auto& th : loggers)
        th.join();
    Trov::SetDebuggerOutput(2);
    return CheckedSink::s_lateCalls.load();
}

}  // namespace CoreTest
