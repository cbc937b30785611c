#pragma once
// The AI persistent variable store: values that outlive a world, kept in one
// block for the whole program, made at AI start and freed at AI close.
#include "engine/foundation/sav_persistent_store.h"

// AI start: the store with its values and marks zeroed, every id without a
// place and the next free offset 0 (an existing store is cleared so).
// False when it cannot be allocated.
bool AI_fn_bCreatePersistentStore();
void AI_fn_vFreePersistentStore();
// The store; null while the AI has none.
AI_st_PersistentStore* AI_fn_pstGetPersistentStore();
