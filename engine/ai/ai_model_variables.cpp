#include "engine/ai/ai_model_variables.h"

// Not built yet: there are no AI blocks or script models to describe.

u32 AI_fn_ulGetInstanceCount(const AI_st_ObjectAI*)
{
    return 0;
}

AI_st_Model* AI_fn_pstGetInstanceModel(const AI_st_ObjectAI*, u32)
{
    return nullptr;
}

u8* AI_fn_pGetInstanceData(const AI_st_ObjectAI*, u32)
{
    return nullptr;
}

u32 AI_fn_ulGetModelVariableCount(const AI_st_Model*, bool)
{
    return 0;
}

bool AI_fn_bGetModelVariable(const AI_st_Model*, bool, u32, AI_st_VariableInfo*)
{
    return false;
}

u8* AI_fn_pGetModelSharedValue(AI_st_Model*, u32)
{
    return nullptr;
}

u16 AI_fn_uwGetModelNumber(const AI_st_Model*)
{
    return 0;
}
