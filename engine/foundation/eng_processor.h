#pragma once
// The processor count that decides how many frame workers run and which
// thread column of the frame task table applies, and the thread-id table that
// gives each engine thread a small slot number.
#include "trov/core/trov_types.h"

constexpr u32 ENG_C_ulThreadSlots = 16;
constexpr u32 ENG_C_ulFirstSharedSlot = 6;   // slots 6 to 15 go to other threads on demand

// 1 for 0 or 1, 2 for 2 or 3, 4 for 4 to 7, 8 for 8 or more.
u32 ENG_fn_ulRoundProcessorCount(u32 ulReported);

// Sets the processor count from the reported one; allocates the thread-id
// table when absent.
void ENG_fn_vInitProcessorCount();
u32 ENG_fn_ulGetProcessorCount();
// Replaces the system's report with a count of our own (tests, and a
// command-line limit); 0 restores the system's. Takes effect at the next
// ENG_fn_vInitProcessorCount.
void ENG_fn_vSetReportedProcessorCount(u32 ulCount);

// The slot of the calling thread: the first slot that holds its id, else the
// highest free slot from 15 down to 6, else -1.
s32 ENG_fn_lGetThreadSlot();
// Writes the calling thread's id into a fixed slot: 0 for the main thread,
// 1 to 7 for the frame workers. Nothing when the table is absent.
void ENG_fn_vSetThreadSlot(u32 ulSlot);
// Frees slot ulSlot when it still holds the calling thread's id (a worker
// leaving, so that a later thread that reuses its id is not taken for it).
void ENG_fn_vReleaseThreadSlot(u32 ulSlot);
// Frees the thread-id table (engine base close).
void ENG_fn_vFreeThreadTable();

// The calling thread's system id (never 0).
u32 ENG_fn_ulGetCurrentThreadId();
