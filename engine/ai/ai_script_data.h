#pragma once
// The blocks the AI layer hands scripts as data to write through cells they
// compute: each object's model memory, each model's static data and each AI
// array's elements. Every such block is made and freed here, so the registry
// knows exactly the live ones: a cell into the engine's own records, a
// script's code or a block already freed (whose slot the allocator may have
// handed on, or keeps as free memory) names no script data, in every build.
// The value stack, the scratch area and the string pool are measured where
// they live (AI_fn_pucScriptData, AI_fn_bMeasuredRoom).
//
// Only the main thread makes, frees and runs AI data (the other threads the
// engine starts touch no AI memory), so the registry takes no lock.
#include "trov/core/trov_types.h"

// A block of ulBytes (at least 1) from the engine's aligned heap, known as
// script data until it is freed; null when none can be had.
void* AI_fn_pvNewScriptData(u32 ulBytes);

// Forgets the block as script data, then frees it; null does nothing.
void AI_fn_vFreeScriptData(void* p);

// Bytes from p to the end of the live script-data block it lies in; false
// when it lies in none.
bool AI_fn_bScriptDataRoom(const void* p, u64* pullRoom);
// Whether p lies past the bytes a script data block's maker asked for but
// inside the slot the allocator gave it: bytes that are no script's (what
// an earlier block left there), read by no door.
bool AI_fn_bInScriptDataTail(const void* p);
