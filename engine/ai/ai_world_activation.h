#pragma once
// What object activation and the category lists need of the AI core.
#include "trov/core/trov_types.h"

struct AI_st_ObjectAI;

// Set when an activation sweep holds a deletion back one sweep; the AI core
// drops its references to objects being deleted and clears it.
extern u8 AI_gb_DeletionNotice;

// The AI priority byte of an object's AI block (0 without a block).
u8 AI_fn_ucGetPriority(const AI_st_ObjectAI* pAI);
