#pragma once
// The frame profile: for every thread and task of the frame, when it began
// waiting, began working and ended, in microseconds from the frame start,
// and the per-frame summary of them. No display of this program draws it:
// the task index, the two task-flag bytes, the bars, the slowest thread, the
// draw thread and the display scale are kept for a debugger to read.
#include "trov/core/trov_types.h"

constexpr u32 ENG_C_ulProfileEntries = 64;
constexpr u32 ENG_C_ulProfileThreads = 10;
constexpr u32 ENG_C_ulProfileHistory = 60;
constexpr u32 ENG_C_ulMicrosPer60HzFrame = 16667;
constexpr f32 ENG_C_fMicrosPerCostUnit = 166.67f;

struct ENG_st_ProfileEntry {
    s32 m_lTask;
    u32 m_ulColour;
    u32 m_ulWaitStart;
    u32 m_ulWorkStart;
    u32 m_ulEnd;
    f32 m_fCost;
    const char* m_szLabel;
    u8 m_ucFlag20;
    u8 m_ucFlag80;
};

struct ENG_st_ProfileBar {
    f32 m_fWorkStart;
    f32 m_fWaitStart;
    f32 m_fEnd;
    f32 m_fCostEnd;
    u32 m_ulColour;
};

// Written only by its own thread during a frame; cache-line aligned so that
// the threads' blocks never share a line.
struct alignas(64) ENG_st_ProfileThread {
    ENG_st_ProfileEntry m_astEntries[ENG_C_ulProfileEntries];
    u32 m_ulEntryCount;       // 0 to 63; after 64 entries it starts again at 0
    u32 m_ulColumnStart;
    u32 m_ulColumnStart2;
    u32 m_ulColumnEnd;
    u32 m_ulWaitTotal;
    u32 m_ulWorkTotal;
    u32 m_ulBarCount;
    ENG_st_ProfileBar m_astBars[ENG_C_ulProfileEntries];
};

struct ENG_st_FrameProfile {
    s64 m_llFrameStart;
    ENG_st_ProfileThread m_astThreads[ENG_C_ulProfileThreads];
    u32 m_ulThreadCount;
    u32 m_ulFrameSpan;
    u32 m_ulDisplaySpan;      // in 60 Hz frames
    u32 m_ulDisplaySlowest;
    u32 m_aulLengthHistory[ENG_C_ulProfileHistory];   // entry 0: this frame
    u32 m_aulSlowestHistory[ENG_C_ulProfileHistory];
    f32 m_afSpanHistory[ENG_C_ulProfileHistory];      // frame span in 60 Hz frames
    u32 m_ulDrawThread;
    f32 m_fDisplayScale;
    // Per-frame sums over the threads, cleared at frame start.
    u32 m_ulFrameWaitSum;
    u32 m_ulFrameWorkSum;
    u8 m_bInFrame;
};

// Created by the engine base, freed by its close.
extern ENG_st_FrameProfile* ENG_g_pFrameProfile;

ENG_st_FrameProfile* ENG_fn_pstCreateFrameProfile(u32 ulThreadCount);
void ENG_fn_vResetFrameProfile(ENG_st_FrameProfile* pProfile, u32 ulThreadCount);
void ENG_fn_vFreeFrameProfile(ENG_st_FrameProfile* pProfile);

// The entry the thread fills next, and its completion (the count wraps to 0
// after 64 entries).
inline ENG_st_ProfileEntry* ENG_fn_pstNextProfileEntry(ENG_st_ProfileThread* pThread)
{
    return &pThread->m_astEntries[pThread->m_ulEntryCount];
}
inline void ENG_fn_vCloseProfileEntry(ENG_st_ProfileThread* pThread)
{
    if (++pThread->m_ulEntryCount == ENG_C_ulProfileEntries)
        pThread->m_ulEntryCount = 0;
}
// Wait and work totals of a thread's column.
void ENG_fn_vProfileThreadTotals(ENG_st_ProfileThread* pThread);

// The per-frame statistics: spans, histories and bars (end of every frame).
// Only the threads of the mask (bit t for thread t; thread 0 always) count:
// a worker whose column others took through may still be writing its own.
// Threads left out show no bars.
void ENG_fn_vSummarizeFrameProfile(ENG_st_FrameProfile* pProfile, u32 ulThreadMask);
void ENG_fn_vSummarizeFrameProfile(ENG_st_FrameProfile* pProfile);
void ENG_fn_vSummarizeFrameProfile();
