#pragma once
// What the recording test module reports through engine function
// AI_C_uwRecordFunction: cell 0 the event, then its values (AI_C_ulRecordCells
// cells; a boot reports the 12 cells of the boot block instead).
#include "trov/core/trov_types.h"

constexpr u16 AI_C_uwRecordFunction = 1;
constexpr u32 AI_C_ulRecordCells = 5;
// The key the module has no behaviour object for.
constexpr u32 AI_C_ulRefusedKey = 0x0000BAD0;

enum : u32 {
    AI_C_ulEventBoot = 1,       // the boot block's 12 cells
    AI_C_ulEventBehaviour = 2,  // interface slot 1: key
    AI_C_ulEventBind = 3,       // behaviour slot 2: key
    AI_C_ulEventFrame = 4,      // interface slot 3
    AI_C_ulEventRelease = 5,    // interface slot 2
    AI_C_ulEventExecute = 6,    // behaviour slot 1: key, state, exit | fresh << 8, state value
    AI_C_ulEventSizes = 7,      // the sizes entry: key; the answer (static, object bytes) comes back in the result
};
