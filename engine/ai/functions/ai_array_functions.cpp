#include "engine/ai/functions/ai_array_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"

#include <cstring>

s32 AI_fn_lAiArrayCount(AI_st_ArrayHandle hArray)
{
    const AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    return pArray ? pArray->m_lCount : 0;
}

s32 AI_fn_lAiArrayGet(AI_st_ArrayHandle hArray, s32 lPosition)
{
    const AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    if (!pArray)
        return 0;
    const u32 ulSize = pArray->m_uwElementSize;
    if (ulSize <= 4)
        return AI_fn_lArrayGetAt(pArray, lPosition);
    // The largest element a cell-passing caller can take back: a matrix.
    u32 aulCells[16] = {};
    const u32 ulCells = ulSize / 4 < 16 ? ulSize / 4 : 16;
    if (lPosition >= 0 && lPosition < pArray->m_lCount)
        std::memcpy(aulCells, pArray->m_pData + u32(lPosition) * ulSize, ulCells * 4);
    if (AI_g_pstContext)
        AI_fn_bPushCells(AI_g_pstContext, aulCells, ulCells - 1);
    return s32(aulCells[ulCells - 1]);
}
