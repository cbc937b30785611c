#pragma once
// Probe bodies for the frame task table: one body per table index that
// reports its index, so a test can replace the bodies without touching the
// table's names, flags and predecessors; and a checker that every body ran
// after its predecessors.
#include "engine/exe/eng_frame_table.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <utility>

namespace frame_probe {

using Probe = void (*)(u32 ulTask);
inline std::atomic<Probe> g_pfnProbe{nullptr};

template <u32 I>
s32 ProbeBody()
{
    if (Probe pfn = g_pfnProbe.load(std::memory_order_relaxed))
        pfn(I);
    return 0;
}

template <std::size_t... I>
constexpr std::array<ENG_tdpfn_lTask, sizeof...(I)> MakeBodies(std::index_sequence<I...>)
{
    return {&ProbeBody<static_cast<u32>(I)>...};
}

inline constexpr std::array<ENG_tdpfn_lTask, ENG_C_ulFrameTaskCount> kBodies =
    MakeBodies(std::make_index_sequence<ENG_C_ulFrameTaskCount>{});

inline s32 IndexOfName(const char* szName)
{
    for (u32 i = 0; i < ENG_C_ulFrameTaskCount; ++i)
        if (std::strcmp(ENG_g_astFrameTasks[i].m_szName, szName) == 0)
            return static_cast<s32>(i);
    return -1;
}

inline s32 IndexOfBody(ENG_tdpfn_lTask pfnBody)
{
    for (u32 i = 0; i < ENG_C_ulFrameTaskCount; ++i)
        if (ENG_g_astFrameTasks[i].m_pfnBody == pfnBody)
            return static_cast<s32>(i);
    return -1;
}

// Predecessors of each table entry, as table indices.
struct Graph {
    u32 aulCount[ENG_C_ulFrameTaskCount] = {};
    u32 aaulPred[ENG_C_ulFrameTaskCount][ENG_C_ulMaxPredecessors] = {};

    Graph()
    {
        for (u32 i = 0; i < ENG_C_ulFrameTaskCount; ++i)
            for (u32 p = 0; p < ENG_C_ulMaxPredecessors && ENG_g_astFrameTasks[i].m_apfnPredecessors[p]; ++p)
                aaulPred[i][aulCount[i]++] = static_cast<u32>(IndexOfBody(ENG_g_astFrameTasks[i].m_apfnPredecessors[p]));
    }
};

// Checks, in every body, that each predecessor finished in this frame. A
// predecessor passed over in a paused frame ran no body: then its own
// predecessors must have finished. The stamps are plain memory on purpose:
// under ThreadSanitizer a missing happens-before between a task and its
// successor is reported as a race.
class OrderChecker {
public:
    void vBeginFrame(u8 bPaused)
    {
        ++m_ulFrame;
        m_bPaused = bPaused != 0;
    }

    void vOnBody(u32 ulTask)
    {
        if (!bPredecessorsDone(ulTask))
            m_ulViolations.fetch_add(1, std::memory_order_relaxed);
        if (!bRuns(ulTask))
            m_ulWrongRuns.fetch_add(1, std::memory_order_relaxed);
        m_aulStamp[ulTask] = m_ulFrame;
        m_ulRuns.fetch_add(1, std::memory_order_relaxed);
    }

    bool bRuns(u32 ulTask) const
    {
        return !m_bPaused || (ENG_g_astFrameTasks[ulTask].m_ulFlags & ENG_C_ulTaskRunsPaused) != 0;
    }

    u32 ulExpectedRuns() const
    {
        u32 n = 0;
        for (u32 i = 0; i < ENG_C_ulFrameTaskCount; ++i)
            n += bRuns(i) ? 1 : 0;
        return n;
    }

    u32 ulFrame() const { return m_ulFrame; }
    u32 ulStamp(u32 ulTask) const { return m_aulStamp[ulTask]; }
    u32 ulViolations() const { return m_ulViolations.load(); }
    u32 ulWrongRuns() const { return m_ulWrongRuns.load(); }
    u32 ulTakeRuns() { return m_ulRuns.exchange(0); }

private:
    bool bPredecessorsDone(u32 ulTask) const
    {
        for (u32 p = 0; p < m_oGraph.aulCount[ulTask]; ++p) {
            const u32 ulPred = m_oGraph.aaulPred[ulTask][p];
            if (bRuns(ulPred) ? m_aulStamp[ulPred] != m_ulFrame : !bPredecessorsDone(ulPred))
                return false;
        }
        return true;
    }

    Graph m_oGraph;
    u32 m_ulFrame = 0;
    bool m_bPaused = false;
    u32 m_aulStamp[ENG_C_ulFrameTaskCount] = {};
    std::atomic<u32> m_ulViolations{0};
    std::atomic<u32> m_ulWrongRuns{0};
    std::atomic<u32> m_ulRuns{0};
};

inline OrderChecker* g_poChecker = nullptr;

inline void CheckOrder(u32 ulTask)
{
    g_poChecker->vOnBody(ulTask);
}

// Runs ulFrames frames of the table with checking bodies on a manager of
// ulProcessors; every ulPauseEvery-th frame is paused (0: none).
struct OrderRun {
    u32 ulViolations = 0;
    u32 ulWrongRuns = 0;
    u32 ulMissingRuns = 0;
};

inline OrderRun RunCheckedFrames(u32 ulProcessors, u32 ulFrames, u32 ulPauseEvery)
{
    OrderChecker oChecker;
    OrderRun stRun;
    g_poChecker = &oChecker;
    g_pfnProbe.store(&CheckOrder);
    {
        ENG_cl_TaskManager oManager(ulProcessors, nullptr);
        ENG_fn_bBuildFrameGraph(&oManager, ENG_g_astFrameTasks, ENG_C_ulFrameTaskCount, kBodies.data());
        ENG_fn_vStartWorkerThreads(&oManager);
        for (u32 f = 1; f <= ulFrames; ++f) {
            const u8 bPaused = (ulPauseEvery != 0 && f % ulPauseEvery == 0) ? 1 : 0;
            oChecker.vBeginFrame(bPaused);
            ENG_fn_lRunFrame(&oManager, bPaused);
            if (oChecker.ulTakeRuns() != oChecker.ulExpectedRuns())
                ++stRun.ulMissingRuns;
        }
    }
    g_pfnProbe.store(nullptr);
    g_poChecker = nullptr;
    stRun.ulViolations = oChecker.ulViolations();
    stRun.ulWrongRuns = oChecker.ulWrongRuns();
    return stRun;
}

// No body ran before a predecessor, none ran that should not, every frame ran
// all it should.
inline void ExpectOrderKept(u32 ulProcessors, u32 ulFrames, u32 ulPauseEvery)
{
    const OrderRun stRun = RunCheckedFrames(ulProcessors, ulFrames, ulPauseEvery);
    EXPECT_EQ(stRun.ulViolations, 0u) << ulProcessors << " processors";
    EXPECT_EQ(stRun.ulMissingRuns, 0u) << ulProcessors << " processors";
    EXPECT_EQ(stRun.ulWrongRuns, 0u) << ulProcessors << " processors";
}

}  // namespace frame_probe
