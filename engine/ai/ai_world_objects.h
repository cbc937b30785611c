#pragma once
// The AI context's leaving-objects list: a growable list of game-object
// pointers that the world fills for the AI (all objects of a world, on
// request of the reinitialise engine functions); their exit entries run at
// the end of the AI pass. The AI core owns and reads it.
#include "engine/foundation/eng_array.h"

// The list (ENG_st_Array of GAO_st_GameObject*); never null.
ENG_st_Array* AI_fn_pstGetContextObjectList();
// Empties the list and frees its storage.
void AI_fn_vFreeContextObjectList();
