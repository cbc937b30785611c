#pragma once
// The engine-function library's registration list: the {id, function} pairs
// that the composition root hands to the AI core before AI start, which
// stores them in its engine-function table. Ids ascend and none repeats;
// the shared stubs are listed under every id they serve.
#include "engine/ai/ai_context.h"

// The pairs and their number.
const AI_st_EngineFunctionPair* AI_fn_pstGetEngineFunctionList(u32* pulCount);
