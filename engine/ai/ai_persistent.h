#pragma once
// The AI persistent variable store: values that outlive a world, kept in one
// block for the whole program, made at AI start and freed at AI close. Not
// built yet: the AI context is not made, so there is no store.
#include "engine/foundation/sav_persistent_store.h"

// The store; null while the AI has none.
AI_st_PersistentStore* AI_fn_pstGetPersistentStore();
