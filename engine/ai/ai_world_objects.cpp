#include "engine/ai/ai_world_objects.h"

// The AI context is not built yet; its object list stands alone until it is.
namespace {
ENG_st_Array s_stObjectList;
}

ENG_st_Array* AI_fn_pstGetContextObjectList()
{
    return &s_stObjectList;
}

void AI_fn_vFreeContextObjectList()
{
    ENG_fn_vArrayFree(&s_stObjectList);
}
