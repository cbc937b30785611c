#pragma once
// Process-wide objects that exist before the application entry runs, so that
// every module can take its lock and use its global lists from its first
// call without a start-up step of its own. Locks are constant-initialised
// (nothing runs for them, whatever the order of the program's initialisers);
// the lists are made by global initialisers and freed at process exit, after
// the engine's shut-down has stopped every thread that uses them.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

#include <mutex>

// Module locks.
extern std::mutex ENG_g_oSequenceLock;         // the sequence manager's sequences
extern std::mutex ENG_g_oObjectModuleLock;     // the sequence modules of game objects
extern std::mutex ENG_g_oTimelineReferenceLock;
extern std::mutex ENG_g_oTimelineEvaluatorLock;
extern std::mutex ENG_g_oVideoLock;
extern std::mutex ENG_g_oSoundLoaderLock;      // the sound binding's loader thread

// The key staged for the world under construction; BIG_C_ulNoKey when none.
extern u32 WOR_g_ulStagedWorldKey;

// The world after-load lists: two lists of world pointers with room for 4
// entries each, and a third index (-1 when none).
constexpr u32 WOR_C_ulAfterLoadReserve = 4;
extern ENG_st_Array WOR_g_astAfterLoadLists[2];
extern s32 WOR_g_lAfterLoadIndex;
