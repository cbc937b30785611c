#pragma once
// The load and update thread "KOVA:LoadUpdateThread": it waits on its wake
// event (automatic reset; a signal that comes during a pass leaves it set,
// so the next wait returns at once) and makes one pass over the bank
// requests for the sound context it serves each time it wakes. The thread
// object and its event exist for the whole program; the sound context's
// creation starts the thread and its destruction stops it.
#include "trov/core/trov_types.h"

struct SND_st_SoundContext;

// Names the thread, gives it priority 1 (above normal) and starts it for the
// context; the requests signal its event from then on. False when it could
// not start (or runs already).
bool SND_fn_bStartLoadUpdateThread(SND_st_SoundContext* pstContext);
// Sets quit, wakes the thread, lets it make its last pass and waits until it
// has ended. Nothing when it does not run.
void SND_fn_vStopLoadUpdateThread();
// For when the thread cannot start: each bank request is served by the
// thread that makes it, at once (null stops that). The stop ends it too.
void SND_fn_vServeBankRequestsOnCaller(SND_st_SoundContext* pstContext);
// Signals the wake event.
void SND_fn_vSignalLoadUpdateThread();
// True between the start and the stop.
bool SND_fn_bIsLoadUpdateThreadRunning();
