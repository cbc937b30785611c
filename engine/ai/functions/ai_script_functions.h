#pragma once
// The engine functions a headless run's text script may call, by the names
// scripts use (see platform/aimodule/aim_script.h): the world requests and
// the view settings of the active viewport, and movies shown in a material.
#include "platform/aimodule/aim_script.h"
#include "trov/core/trov_types.h"

// The list and its length.
const AIM_st_Function* AI_fn_pstGetScriptFunctions(u32* pulCount);
