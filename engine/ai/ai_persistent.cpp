#include "engine/ai/ai_persistent.h"

// Not built yet: AI start does not make the store.

AI_st_PersistentStore* AI_fn_pstGetPersistentStore()
{
    return nullptr;
}
