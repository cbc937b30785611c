/*
 * Holds the one evaluator pool, its list of marked resources and the bit set storage. The free
 * pointers form a stack: taking pops the top one and returning pushes it back, so the record
 * returned last is handed out next. Without a pool, taking answers null, and returning and marking
 * do nothing. Marks are kept as key-table indices, not as addresses.
 */
#include "engine/world/seq_evaluator.h"

#include <cstring>
#include <mutex>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_globals.h"

namespace {

SEQ_st_EvaluatorPool* g_pstPool = nullptr;

s32 lResourceIndex(const void* pResource)
{
    BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    return poKeys && pResource ? poKeys->lObjectToIndex(pResource) : -1;
}

// The caller holds the evaluator lock, because a push may move the array while it is being read.
bool bFindMarked(const SEQ_st_EvaluatorPool* pPool, s32 lIndex)
{
    const s32* plMarked = ENG_fn_pArrayData<s32>(&pPool->m_stMarked);
    for (u32 i = 0; i < pPool->m_stMarked.m_ulCount; ++i)
        if (plMarked[i] == lIndex)
            return true;
    return false;
}

}  // namespace

void SEQ_fn_vInitEvaluatorPool()
{
    std::lock_guard<std::mutex> oLock(ENG_g_oTimelineEvaluatorLock);
    if (g_pstPool)
        return;
    SEQ_st_EvaluatorPool* pPool = SEQ_fn_pNew<SEQ_st_EvaluatorPool>();
    if (!pPool)
        return;
    // All 16 pointers are filled but the count starts at 15, so takes hand out records 14 down to
    // 0 and record 15 stays out of circulation.
    for (u32 i = 0; i < SEQ_C_ulEvaluatorRecords; ++i)
        pPool->m_apstFree[i] = &pPool->m_astRecords[i];
    pPool->m_ulFree = SEQ_C_ulEvaluatorsInCirculation;
    g_pstPool = pPool;
}

void SEQ_fn_vFreeEvaluatorPool()
{
    // The pool is detached under the lock and freed after it, so a later take finds no pool. The
    // records are part of the pool's own memory, so no evaluation may still be using one here.
    SEQ_st_EvaluatorPool* pPool;
    {
        std::lock_guard<std::mutex> oLock(ENG_g_oTimelineEvaluatorLock);
        pPool = g_pstPool;
        g_pstPool = nullptr;
    }
    if (!pPool)
        return;
    for (SEQ_st_Evaluator& stRecord : pPool->m_astRecords) {
        SEQ_fn_vFreeBitSet(&stRecord.m_stActive);
        SEQ_fn_vFreeBitSet(&stRecord.m_stTouched);
        ENG_fn_vArrayFree(&stRecord.m_stTouchedList);
    }
    ENG_fn_vArrayFree(&pPool->m_stMarked);
    SEQ_fn_vDelete(pPool);
}

SEQ_st_Evaluator* SEQ_fn_pstTakeEvaluator()
{
    std::lock_guard<std::mutex> oLock(ENG_g_oTimelineEvaluatorLock);
    if (!g_pstPool || g_pstPool->m_ulFree == 0)
        return nullptr;
    return g_pstPool->m_apstFree[--g_pstPool->m_ulFree];
}

void SEQ_fn_vReturnEvaluator(SEQ_st_Evaluator* pEvaluator)
{
    std::lock_guard<std::mutex> oLock(ENG_g_oTimelineEvaluatorLock);
    if (g_pstPool && pEvaluator && g_pstPool->m_ulFree < SEQ_C_ulEvaluatorRecords)
        g_pstPool->m_apstFree[g_pstPool->m_ulFree++] = pEvaluator;
}

u32 SEQ_fn_ulFreeEvaluatorCount()
{
    std::lock_guard<std::mutex> oLock(ENG_g_oTimelineEvaluatorLock);
    return g_pstPool ? g_pstPool->m_ulFree : 0;
}

void SEQ_fn_vMarkResource(const void* pResource)
{
    // The key table is asked before the lock is taken, so the evaluator lock is not held during a
    // call into the key manager.
    const s32 lIndex = lResourceIndex(pResource);
    if (lIndex < 0)
        return;
    std::lock_guard<std::mutex> oLock(ENG_g_oTimelineEvaluatorLock);
    if (g_pstPool && !bFindMarked(g_pstPool, lIndex))
        ENG_fn_pArrayPush(&g_pstPool->m_stMarked, sizeof(s32), &lIndex);
}

bool SEQ_fn_bIsResourceMarked(const void* pResource)
{
    const s32 lIndex = lResourceIndex(pResource);
    if (lIndex < 0)
        return false;
    std::lock_guard<std::mutex> oLock(ENG_g_oTimelineEvaluatorLock);
    return g_pstPool && bFindMarked(g_pstPool, lIndex);
}

void SEQ_fn_vClearMarkedResources()
{
    std::lock_guard<std::mutex> oLock(ENG_g_oTimelineEvaluatorLock);
    // Only the count is reset; the array keeps its memory for the next marks.
    if (g_pstPool)
        g_pstPool->m_stMarked.m_ulCount = 0;
}

// Overwrites the set without freeing it, so it must not own bytes yet.
void SEQ_fn_vInitBitSet(u32 ulBitCount, SEQ_st_BitSet* pSet)
{
    *pSet = {};
    SEQ_fn_vResizeBitSet(pSet, ulBitCount);
}

void SEQ_fn_vResizeBitSet(SEQ_st_BitSet* pSet, u32 ulBitCount)
{
    const u32 ulOld = SEQ_fn_ulBitBytes(pSet->m_ulBitCount);
    const u32 ulNew = SEQ_fn_ulBitBytes(ulBitCount);
    // Storage changes only with the byte count: going from 10 to 16 bits stays at 2 bytes and just
    // updates the count, while 10 to 20 bits allocates 3 bytes and copies the old 2.
    if (ulNew != ulOld) {
        u8* pBytes = nullptr;
        if (ulNew) {
            pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulNew));
            // Leaves before anything is changed, so the old bytes and bit count still match.
            if (!pBytes)
                return;
            std::memset(pBytes, 0, ulNew);
            if (ulOld)
                std::memcpy(pBytes, pSet->m_pBytes, ulOld < ulNew ? ulOld : ulNew);
        }
        ENG_fn_vAlignedFree16(pSet->m_pBytes);
        pSet->m_pBytes = pBytes;
    }
    pSet->m_ulBitCount = ulBitCount;
}

void SEQ_fn_vFreeBitSet(SEQ_st_BitSet* pSet)
{
    SEQ_fn_vResizeBitSet(pSet, 0);
}
