#include "engine/physics/nav_block.h"

#include <cstring>

namespace {
ENG_st_Array s_stNavBlocks;  // NAV_st_NavBlock*
}

ENG_st_Array* NAV_fn_pstGetNavBlockList()
{
    return &s_stNavBlocks;
}

void NAV_fn_vInitNavBlock(NAV_st_NavBlock* pBlock)
{
    std::memset(pBlock, 0, sizeof(*pBlock));
}

void NAV_fn_vRegisterNavBlock(NAV_st_NavBlock* pBlock)
{
    ENG_fn_bArrayPushPointer(&s_stNavBlocks, pBlock);
}

void NAV_fn_vUnregisterNavBlock(void*, NAV_st_NavBlock* pBlock)
{
    auto** ppBlocks = ENG_fn_pArrayData<NAV_st_NavBlock*>(&s_stNavBlocks);
    for (u32 i = 0; i < s_stNavBlocks.m_ulCount; ++i) {
        if (ppBlocks[i] == pBlock) {
            ppBlocks[i] = ppBlocks[--s_stNavBlocks.m_ulCount];
            break;
        }
    }
    if (s_stNavBlocks.m_ulCount == 0)
        ENG_fn_vArrayFree(&s_stNavBlocks);
}

// Least bodies until navigation lands: no shape exists, so an object has no
// shape to leave, a block has no run-time state to restart or copy, and no
// shape has a graph or an owner.

void NAV_fn_vDetachNavObject(GAO_st_GameObject*, NAV_st_NavBlock*, u32) {}

void NAV_fn_vCopyNavBlock(NAV_st_NavBlock*, const NAV_st_NavBlock*) {}

void NAV_fn_vRestartNavBlock(NAV_st_NavBlock*) {}

NAV_st_NavGraph* NAV_fn_pGetShapeGraph(NAV_st_NavShape*)
{
    return nullptr;
}

GAO_st_GameObject* NAV_fn_poGetShapeObject(NAV_st_NavShape*)
{
    return nullptr;
}

void NAV_fn_vReleaseNavShape(NAV_st_NavShape*) {}
