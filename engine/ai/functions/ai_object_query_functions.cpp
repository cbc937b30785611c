#include "engine/ai/functions/ai_object_query_functions.h"

#include "engine/ai/ai_object_lists.h"
#include "engine/world/wor_world.h"

namespace {

// The cursor of each slot's walk. Slots come from the AI core, which never
// hands out the same slot twice while it lives, so a new query or copy
// starts its slot's walk afresh.
struct Walk {
    u32 m_ulCursor;
};
Walk g_astWalks[AI_C_ulObjectLists];

Walk* WalkOf(s32 lSlot)
{
    return lSlot >= 0 && u32(lSlot) < AI_C_ulObjectLists ? &g_astWalks[lSlot] : nullptr;
}

s32 Started(s32 lSlot)
{
    if (Walk* w = WalkOf(lSlot))
        w->m_ulCursor = 0;
    return lSlot;
}

}  // namespace

s32 AI_fn_sObjQueryByModel(const AI_st_Model* pModel, u32 ulIdentityMask)
{
    if (!pModel)
        return -1;
    return Started(AI_fn_lMakeObjectList(WOR_g_CurrentWorld, pModel, ulIdentityMask));
}

s32 AI_fn_sObjQueryCopy(s32 lSlot)
{
    return Started(AI_fn_lKeepObjectList(lSlot));
}

void AI_fn_vObjQueryRelease(s32 lSlot)
{
    AI_fn_vFreeObjectList(lSlot);
}

void AI_fn_vObjQueryRewind(s32 lSlot)
{
    Started(lSlot);
}

GAO_st_GameObject* AI_fn_poObjQueryGet(s32 lSlot)
{
    const Walk* w = WalkOf(lSlot);
    return w ? AI_fn_pstGetObjectListItem(lSlot, w->m_ulCursor) : nullptr;
}

void* AI_fn_pObjQueryNext(s32 lSlot)
{
    Walk* w = WalkOf(lSlot);
    if (!w)
        return nullptr;
    const u32 ulCount = AI_fn_ulGetObjectListCount(lSlot);
    if (w->m_ulCursor < ulCount)
        ++w->m_ulCursor;
    while (w->m_ulCursor < ulCount && !AI_fn_pstGetObjectListItem(lSlot, w->m_ulCursor))
        ++w->m_ulCursor;
    return w;
}

bool AI_fn_bObjQueryAtEnd(s32 lSlot)
{
    const Walk* w = WalkOf(lSlot);
    return !w || w->m_ulCursor >= AI_fn_ulGetObjectListCount(lSlot);
}
