#pragma once
// The physics command queue: every change to a live actor, shape, controller,
// the scene or the default material is a command of 4-byte words (id, then
// the id's fixed number of argument words: pointers as cells, integers, or
// floats). While a simulation step runs the queue is deferred and the words
// are stored, to be replayed in order after the step's results are fetched;
// otherwise a command runs inside the call that adds it.
#include "trov/core/trov_types.h"

struct PHY_st_CommandQueue {
    u8 m_ucDeferred;       // 1: store instead of running
    u8 m_ucSaved;          // what the fetch step restores
    u8 m_ucSpare;          // always 0
    u8 m_ucInstDeferred;   // always 1: instantiation queues its settings
    u32* m_pulWords;       // 16-byte aligned
    u32 m_ulCapacity;      // in words
    u32 m_ulCount;         // in words
    u32* m_pulCursor;      // replay cursor
    u32 m_ulReplayed;      // commands run by the last replay
};

constexpr u32 PHY_C_ulCommandCount = 62;  // ids 0 to 61

// Argument words of each command id (ids 62 and above take one).
u32 PHY_fn_ulCommandWords(u32 ulId);

PHY_st_CommandQueue* PHY_fn_pstNewCommandQueue();
void PHY_fn_vFreeCommandQueue(PHY_st_CommandQueue* pstQueue);
// The queue of the module; null before the module made it.
PHY_st_CommandQueue* PHY_fn_pstGetCommandQueue();

// Adds a command: runs it at once unless the queue is deferred, else stores
// its words. Answers the caller's word count (size / 4) in both modes; -1 when
// the words could not be stored (the command is dropped whole).
s32 PHY_fn_lAddCommand(PHY_st_CommandQueue* pstQueue, u32 ulId, const void* pArgs, u32 ulSize);
// Runs every stored command in order and empties the list; returns 1.
s32 PHY_fn_vReplayCommands();
// Runs one command; returns the argument words it consumed.
s32 PHY_fn_lExecuteCommand(u32 ulId, const u32* pulArgs);
// Drops every stored command (the words stay allocated).
void PHY_fn_vDiscardCommands(PHY_st_CommandQueue* pstQueue);
// An object named by pointer in stored commands is going away: those commands
// will be skipped at the replay (their words still consumed).
void PHY_fn_vForgetQueuedPointer(const void* pObject);
