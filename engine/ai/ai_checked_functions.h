#pragma once
// The engine-function table an AI module is handed. Translated code calls
// its slots directly, with no call node around the call, so the slots it
// gets are checking entries: each calls its id's function through the same
// checks of the argument cells as the interpreter's call node (null or all
// ones where the row takes a pointer, a freed game object), and a refused
// call answers the row's failure value and is logged as the interpreter
// logs it. The table has the shape of the engine's own (3,390 slots, the
// same calling form), so the module interface does not change; a slot that
// is empty in the engine's table is empty here too.
#include "engine/ai/ai_context.h"

// Fills the context's checking table from its engine-function table and
// answers it (the address the boot block carries).
const AI_tdpfnEngineFunction* AI_fn_ppfnBuildCheckingTable(AI_st_Context* pContext);

// What every checking entry does for its id: the checked call in the
// running context. Not inlined, the id last: each entry stays a load of its
// id and a jump.
[[gnu::noinline]] u32 AI_fn_ulCallChecked(void* pResult, const u32* pulCells, u32 ulId);
