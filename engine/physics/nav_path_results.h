#pragma once
// The path finder's result queue: a 9,228-byte record whose first byte is the
// AI-done byte, with two counters. The path finder that fills it is not built
// yet; engine start-up creates the empty queue and shut-down frees it.
#include "trov/core/trov_types.h"

constexpr u32 NAV_C_ulPathResultQueueSize = 9228;

struct NAV_st_PathResultQueue {
    u8 m_ucAIDone;
    u8 m_aucPad[3];
    u32 m_ulCount;   // results queued
    u32 m_ulCursor;  // results taken
    u8 m_aucResults[NAV_C_ulPathResultQueueSize - 12];
};
static_assert(sizeof(NAV_st_PathResultQueue) == NAV_C_ulPathResultQueueSize);

// The queue; null while none exists.
NAV_st_PathResultQueue* NAV_fn_pstGetPathResults();
// Creates the zeroed queue unless it exists.
void NAV_fn_vCreatePathResults();
// Clears the counters and frees the queue.
void NAV_fn_vFreePathResults();
// Empties the path-finder result queue (both counters 0); nothing without one.
void NAV_fn_vResetPathResults();
