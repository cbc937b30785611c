#include "engine/ai/ai_object.h"

// Least bodies until the AI core lands (see the header).

void AI_fn_vFreeObjectAI(AI_st_ObjectAI*) {}

AI_st_ObjectAI* AI_fn_pstCloneObjectAI(const AI_st_ObjectAI*)
{
    return nullptr;
}

void AI_fn_vResetObjectAI(AI_st_ObjectAI*, u32) {}

void AI_fn_vInitTracksAfterLoad(AI_st_ObjectAI*) {}

void AI_fn_vCopyObjectAIState(AI_st_ObjectAI*, const AI_st_ObjectAI*, void*, const void*) {}
