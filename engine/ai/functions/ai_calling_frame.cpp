/*
 * Gives engine functions the object whose AI code is running, puts records on the AI value stack,
 * and checks memory named by script cells before it is used. A push asks for room first and writes
 * only when there is enough. Object lists from raw cells pass the block check, lists from arrays
 * are tested by kind, element size and count, and both end in the same filter. A refused block is
 * logged and answered with false, so the caller can skip its call.
 */
#include "engine/ai/functions/ai_calling_frame.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_cell_object.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_interpreter.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_text_read.h"
#include "trov/core/trov_block_room.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"

#include <atomic>

GAO_st_GameObject* AI_fn_pstCallingObject()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

bool AI_fn_bRecordFits(u32 ulBytes)
{
    const AI_st_Context* c = AI_g_pstContext;
    if (!c)
        return false;
    // Outside compiled mode the bytes round up to whole cells, so 10 bytes need (10 + 3) / 4 = 3
    // cells.
    const u32 ulCells = AI_g_ucCompiledMode ? 1u : (ulBytes + 3) / 4;
    return u32(c->m_pulStackEnd - c->m_pulStackTop) >= ulCells;
}

bool AI_fn_bPushRecordIfRoom(const void* pWords, u32 ulBytes)
{
    if (!AI_fn_bRecordFits(ulBytes))
        return false;
    AI_fn_vPushArguments(static_cast<const u32*>(pWords), ulBytes);
    return true;
}

namespace {

// Live objects are packed to the front of ppOut in cell order, so positions need not match: cells
// naming A, nothing, B give A, B and the answer 2.
u32 ObjectsOf(const u32* pulCells, u32 ulCount, GAO_st_GameObject** ppOut)
{
    if (!pulCells)
        return 0;
    const u32 n = ulCount < AI_C_ulObjectListMax ? ulCount : AI_C_ulObjectListMax;
    u32 ulObjects = 0;
    for (u32 i = 0; i < n; ++i)
        if (GAO_st_GameObject* o = AI_fn_pstCellObject(pulCells[i]))
            ppOut[ulObjects++] = o;
    return ulObjects;
}

}  // namespace

u32 AI_fn_ulObjectsOfCells(u16 uwId, const u32* pulCells, u32 ulCount, GAO_st_GameObject** ppOut)
{
    // Clamping before the check means a count of 1000 asks for 255 * 4 = 1020 bytes, just the
    // cells that will be read.
    const u32 n = ulCount < AI_C_ulObjectListMax ? ulCount : AI_C_ulObjectListMax;
    if (!pulCells || !n || !AI_fn_bBlockHolds(uwId, pulCells, u64(n) * 4u))
        return 0;
    return ObjectsOf(pulCells, n, ppOut);
}

u32 AI_fn_ulObjectsOfArray(const AI_st_Array* a, GAO_st_GameObject** ppOut)
{
    // The count's sign is tested before the cast to u32, where -1 would become 4294967295 and then
    // be clamped to 255 cells.
    if (!a || a->m_ucKind != AI_C_ucObjectArrayKind || a->m_uwElementSize != 4 || !a->m_pData || a->m_lCount <= 0)
        return 0;
    return ObjectsOf(reinterpret_cast<const u32*>(a->m_pData), u32(a->m_lCount), ppOut);
}

bool AI_fn_bBlockHolds(u16 uwId, const void* pBlock, u64 ullBytes, bool bWritten)
{
    // The running script's own locals and the scratch area are its data too,
    // as they are for an assignment.
    if (pBlock && AI_fn_bInRunData(AI_g_pstContext, pBlock, ullBytes))
        return true;
    u64 ullHeld = 0;
    const bool bMeasured = AI_fn_bMeasuredRoom(pBlock, &ullHeld, bWritten);
    if (bMeasured && ullBytes <= ullHeld)
        return true;
    // Once per id and reason: a count too large and a block never handed out.
    static AI_st_SaidOnce s_astSaid[2];
    if (AI_fn_bFirstSaid(&s_astSaid[bMeasured], uwId)) {
        if (bMeasured)
            Trov::LogF(Trov::LogWarning, "AI: engine function %u not called: its count names %llu bytes, the block holds %llu\n",
                       u32(uwId), static_cast<unsigned long long>(ullBytes), static_cast<unsigned long long>(ullHeld));
        else
            Trov::LogF(Trov::LogWarning,
                       "AI: engine function %u not called: its block cell names memory the engine did not hand out\n",
                       u32(uwId));
    }
    return false;
}

bool AI_fn_bAlignedBlockHolds(u16 uwId, const void* pBlock, u64 ullBytes, u32 ulAlignment, bool bWritten)
{
    // The mask needs a power of two: for 4 it is 3, and an address ending in 6 leaves 2 and is
    // refused. Null passes here and goes on to the block check.
    if (ulAlignment > 1 && (reinterpret_cast<uintptr_t>(pBlock) & (ulAlignment - 1)) != 0) {
        static AI_st_SaidOnce s_stSaid;
        if (AI_fn_bFirstSaid(&s_stSaid, uwId))
            Trov::LogF(Trov::LogWarning,
                       "AI: engine function %u not called: its block cell is not aligned to %u bytes as its elements are\n",
                       u32(uwId), ulAlignment);
        return false;
    }
    return AI_fn_bBlockHolds(uwId, pBlock, ullBytes, bWritten);
}
