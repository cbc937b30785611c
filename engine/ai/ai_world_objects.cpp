#include "engine/ai/ai_world_objects.h"

#include "engine/ai/ai_context.h"

namespace {
// Before AI start (and after AI close) the world still collects objects for
// the AI; they wait here.
ENG_st_Array s_stDetachedList;
}

ENG_st_Array* AI_fn_pstGetContextObjectList()
{
    return AI_g_pstContext ? &AI_g_pstContext->m_stLeavingObjects : &s_stDetachedList;
}

void AI_fn_vFreeContextObjectList()
{
    ENG_fn_vArrayFree(AI_fn_pstGetContextObjectList());
}
