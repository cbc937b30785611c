#pragma once
// AI array engine functions that read an array's elements.
#include "engine/ai/ai_array_handle.h"
#include "trov/core/trov_types.h"

// Id 1760: the element count; 0 for a handle that names no array.
s32 AI_fn_lAiArrayCount(AI_st_ArrayHandle hArray);
// Id 1762: the element at the position. An element of 4 bytes or less is
// the answer; a larger one (a vector, a matrix, a record) pushes all its
// cells but the last onto the AI value stack and answers the last, so the
// caller finds the whole element on the stack once the answer is pushed. A
// position outside the array reads zeros; a handle that names no array
// answers 0 and pushes nothing.
s32 AI_fn_lAiArrayGet(AI_st_ArrayHandle hArray, s32 lPosition);
