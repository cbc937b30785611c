#pragma once
// The engine's system event queue: events that other threads (the movie
// player when a movie ends, ...) post for the AI condition functions to read.
// Posters append to the incoming list under the queue's lock; once per AI
// frame the AI moves the incoming list onto the end of the current list, so
// the conditions read a list that no other thread touches.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

#include <mutex>

constexpr u32 ENG_C_ulSystemEventReserve = 10;
constexpr u32 ENG_C_ulSystemEventMovieEnded = 11;  // payload: the movie's number

struct ENG_st_SystemEvent {
    u32 m_ulKind;
    u8 m_aucPayload[4];
};
static_assert(sizeof(ENG_st_SystemEvent) == 8);

struct ENG_st_SystemEventQueue {
    ENG_st_Array m_stCurrent;   // ENG_st_SystemEvent, read by the AI
    ENG_st_Array m_stIncoming;  // ENG_st_SystemEvent, written by any thread
    std::mutex* m_poLock;       // guards the incoming list; heap-held
    u8 m_bValid;
};

// The queue; null while none exists.
extern ENG_st_SystemEventQueue* ENG_g_pstSystemEvents;

// Creates the queue (both lists with 10 entries reserved) unless it exists.
void ENG_fn_vInitSystemEvents();
// Frees both lists and the lock and clears the valid flag; the queue goes.
void ENG_fn_vCloseSystemEvents();

// Appends ulCount 8-byte events to an array, growing it to the needed count;
// false (the array unchanged) when its storage cannot grow.
bool ENG_fn_vAppendPairs(ENG_st_Array* pstArray, const ENG_st_SystemEvent* pstEvents, u32 ulCount);

// Any thread: appends an event to the incoming list. False when there is no
// queue or the list cannot grow (the event is dropped).
bool ENG_fn_bPostSystemEvent(u32 ulKind, u32 ulPayload);
// AI side, once per AI frame: appends the incoming list to the current list
// and empties the incoming list.
void ENG_fn_vTakeSystemEvents();
// The first event of a kind in the current list; null when none.
const ENG_st_SystemEvent* ENG_fn_pstFindSystemEvent(u32 ulKind);
