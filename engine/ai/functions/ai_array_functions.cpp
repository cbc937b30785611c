#include "engine/ai/functions/ai_array_functions.h"
#include "engine/ai/functions/ai_calling_frame.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_tracks.h"
#include "trov/core/trov_cell.h"

#include <algorithm>
#include <cstring>

namespace {

void PushCell(u32 ulCell)
{
    if (AI_g_pstContext)
        AI_fn_bPushCell(AI_g_pstContext, ulCell);
}

// The element's cells (zeros when there is no element) but the last pushed.
u32 PushAllButLast(const u8* pElement, u32 ulCells)
{
    u32 ulCell = 0;
    for (u32 i = 0; i < ulCells; ++i) {
        ulCell = 0;
        if (pElement)
            std::memcpy(&ulCell, pElement + i * 4, 4);
        if (i + 1 < ulCells)
            PushCell(ulCell);
    }
    return ulCell;
}

// An element as a function returns it, from what the AI core answers for
// it (the value, or the cell of the bytes of a larger element; 0 when there
// is no element).
s32 ReturnElement(const AI_st_Array* pArray, s32 lValue)
{
    const u32 ulSize = pArray->m_uwElementSize;
    if (ulSize <= 4)
        return lValue;
    return s32(PushAllButLast(static_cast<const u8*>(Trov::CellToPointer(u32(lValue))), ulSize / 4));
}

// The element as a function pushes it; answers its size. With the AI module
// loaded a larger element goes as the one cell of its bytes.
s32 PushElement(const AI_st_Array* pArray, s32 lValue)
{
    const u32 ulSize = pArray->m_uwElementSize;
    if (AI_g_ucCompiledMode && ulSize > 4)
        PushCell(u32(lValue));
    else
        PushCell(u32(ReturnElement(pArray, lValue)));
    return s32(ulSize);
}

// The cell a sized argument stands for: the value behind the pointer for
// size 4, the pointer's own cell otherwise (an element larger than a cell,
// which the array measures as it copies it). False, nothing to store, when
// the block holds less than the value.
bool SizedValue(u16 uwId, const void* pElement, s32 lSize, u32* pulValue)
{
    *pulValue = 0;
    if (lSize != 4) {
        *pulValue = Trov::PointerToCell(pElement);
        return true;
    }
    if (!pElement)
        return true;
    if (!AI_fn_bBlockHolds(uwId, pElement, 4))
        return false;
    std::memcpy(pulValue, pElement, 4);
    return true;
}

}  // namespace

AI_st_ArrayHandle AI_fn_hAiNewArray(s32, u32 ulKind, s32 lCapacity)
{
    const u8 ucKind = u8(ulKind);
    return AI_fn_hCreateArray(AI_fn_uwTypeSize(ucKind), lCapacity, ucKind, nullptr, 0);
}

AI_st_ArrayHandle AI_fn_hAiNewRecordArray(s32, AI_st_Model* pType, s32 lCapacity)
{
    if (!pType)
        return AI_C_hNoArray;
    const u32 ulSize = (pType->m_ulObjectMemorySize + 3u) & ~3u;
    return AI_fn_hCreateArray(ulSize, lCapacity, AI_C_ucArrayStructures, pType, 0);
}

s32 AI_fn_lAiDestroyArray(AI_st_ArrayHandle hArray)
{
    // Freeing is never refused on a budget: its answer cannot say it was not
    // done, and a kept array would hold its slot and strings until its
    // lifetime ends.
    AI_fn_lDestroyArray(hArray);
    return 0;
}

bool AI_fn_bAiIsArray(AI_st_ArrayHandle hArray)
{
    return AI_fn_pGetArray(hArray) != nullptr;
}

s32 AI_fn_lAiArrayCount(AI_st_ArrayHandle hArray)
{
    const AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    return pArray ? pArray->m_lCount : 0;
}

u32 AI_fn_pAiArrayReserve(AI_st_ArrayHandle hArray, s32 lCapacity)
{
    if (AI_st_Array* pArray = AI_fn_pGetArray(hArray))
        AI_fn_bSetArrayCapacity(pArray, lCapacity);
    return 0;
}

void AI_fn_vAiArraySetLevel(AI_st_ArrayHandle hArray, s32 lLevel)
{
    if (AI_st_Array* pArray = AI_fn_pGetArray(hArray))
        pArray->m_ucLifetime = u8(lLevel);
}

void AI_fn_vAiArrayClear(AI_st_ArrayHandle hArray)
{
    AI_fn_bClearArray(AI_fn_pGetArray(hArray));
}

void AI_fn_vAiArrayAppend(AI_st_ArrayHandle hArray, u32 ulElement)
{
    if (AI_st_Array* pArray = AI_fn_pGetArray(hArray))
        AI_fn_vArraySetAt(pArray, pArray->m_lCount, ulElement);
}

void AI_fn_vAiArrayAppendSized(AI_st_ArrayHandle hArray, const void* pElement, s32 lSize)
{
    u32 ulValue;
    if (SizedValue(1764, pElement, lSize, &ulValue))
        AI_fn_vAiArrayAppend(hArray, ulValue);
}

void AI_fn_vAiArraySet(AI_st_ArrayHandle hArray, s32 lPosition, u32 ulElement)
{
    AI_fn_vArraySetAt(AI_fn_pGetArray(hArray), lPosition, ulElement);
}

void AI_fn_vAiArraySetSized(AI_st_ArrayHandle hArray, s32 lPosition, const void* pElement, s32 lSize)
{
    u32 ulValue;
    if (SizedValue(1766, pElement, lSize, &ulValue))
        AI_fn_vAiArraySet(hArray, lPosition, ulValue);
}

void AI_fn_vAiArrayInsert(AI_st_ArrayHandle hArray, s32 lPosition, u32 ulElement, bool bShift)
{
    AI_fn_vArrayInsertAt(AI_fn_pGetArray(hArray), lPosition, ulElement, bShift ? 1 : 0);
}

void AI_fn_vAiArrayInsertSized(AI_st_ArrayHandle hArray, s32 lPosition, const void* pElement, s32 lSize,
                               bool bShift)
{
    u32 ulValue;
    if (SizedValue(1767, pElement, lSize, &ulValue))
        AI_fn_vAiArrayInsert(hArray, lPosition, ulValue, bShift);
}

void AI_fn_vAiArrayRemove(AI_st_ArrayHandle hArray, s32 lPosition, bool bKeepOrder)
{
    AI_fn_vArrayRemoveAt(AI_fn_pGetArray(hArray), lPosition, bKeepOrder ? 1 : 0);
}

s32 AI_fn_lAiArrayPop(AI_st_ArrayHandle hArray)
{
    AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    if (!pArray || pArray->m_lCount <= 0)
        return 0;
    // The AI core drops the element's holds on its strings: they become
    // temporaries for whoever takes the value.
    return ReturnElement(pArray, AI_fn_lArrayPopBack(pArray));
}

s32 AI_fn_lAiArrayPopPush(AI_st_ArrayHandle hArray)
{
    AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    if (!pArray || pArray->m_lCount <= 0)
        return 0;
    return PushElement(pArray, AI_fn_lArrayPopBack(pArray));
}

s32 AI_fn_lAiArrayLast(AI_st_ArrayHandle hArray)
{
    const AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    if (!pArray || pArray->m_lCount <= 0)
        return 0;
    return ReturnElement(pArray, AI_fn_lArrayGetAt(pArray, pArray->m_lCount - 1));
}

s32 AI_fn_lAiArrayLastPush(AI_st_ArrayHandle hArray)
{
    const AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    if (!pArray || pArray->m_lCount <= 0)
        return 0;
    return PushElement(pArray, AI_fn_lArrayGetAt(pArray, pArray->m_lCount - 1));
}

s32 AI_fn_lAiArrayGet(AI_st_ArrayHandle hArray, s32 lPosition)
{
    const AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    return pArray ? ReturnElement(pArray, AI_fn_lArrayGetAt(pArray, lPosition)) : 0;
}

s32 AI_fn_lAiArrayGetPush(AI_st_ArrayHandle hArray, s32 lPosition)
{
    const AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    return pArray ? PushElement(pArray, AI_fn_lArrayGetAt(pArray, lPosition)) : 0;
}

s32 AI_fn_lAiArrayFind(AI_st_ArrayHandle hArray, u32 ulElement, s32 lStart)
{
    return AI_fn_lArrayFindFrom(AI_fn_pGetArray(hArray), lStart, ulElement);
}

s32 AI_fn_lAiFindInt(const s32* plValues, s32 lCount, s32 lKey, s32 lAfter)
{
    if (!plValues || lCount <= 0 || !AI_fn_bBlockHolds(1773, plValues, u64(lCount) * 4u))
        return -1;
    const s64 llFirst = lAfter < -1 ? 0 : s64(lAfter) + 1;
    s64 i = llFirst;
    while (i < lCount && plValues[i] != lKey)
        ++i;
    // The values walked are the run's work.
    if (!AI_fn_bChargeItems(u64(std::max<s64>(i - llFirst, 0))))
        return -1;
    return i < lCount ? s32(i) : -1;
}
