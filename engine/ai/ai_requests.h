#pragma once
// The AI request pool as an object AI block meets it.
//
// Not built yet: no request is made, so no block ever holds a request block.
#include "trov/core/trov_types.h"

// Gives a block's request block back to the pool. Null does nothing.
void AI_fn_vFreeRequestBlock(void* pRequestBlock);
