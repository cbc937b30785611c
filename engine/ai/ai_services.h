#pragma once
// The engine-services object the AI module receives at boot: what compiled
// code needs of the AI context (the target object, nested model runs, the
// value stack, the gates, waits and state changes of the running track) and
// of the string pool. One static instance lives in the executable's static
// data, so its address fits a cell.
#include "engine/ai/ai_module_interface.h"

AI_cl_EngineServices* AI_fn_poGetEngineServices();
