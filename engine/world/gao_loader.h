#pragma once
// The game-object loader (resource type 7215).
//
// The record read here is the part of a game object that the world's first
// half defines: payload u32 identity flags, u16 state flags, byte kind, byte
// distance factor, then the placement (sixteen floats with identity 0x2,
// else three) when the object has one, and the local box (six floats) with
// identity 0x20000000. The blocks of other subsystems are made empty by the
// identity-flag change; their own records follow when those subsystems land.
#include "trov/core/trov_types.h"

void* GAO_fn_pstLoadGameObject(s32 lIndex, void* pData, u32, u32);
