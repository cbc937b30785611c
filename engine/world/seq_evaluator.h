#pragma once
// The pool of evaluator records and the bit sets they and the sequences use.
//
// An evaluation takes one of the pool's records for its duration, so
// evaluations may run on several threads at once (the Sequence task, AI
// engine functions, animation code), each with its own record. The pool has
// 16 records, of which the first 15 circulate. The evaluator lock guards the
// count, the pointers and the list of marked resources, never an evaluation.
#include "engine/world/seq_types.h"

constexpr u32 SEQ_C_ulEvaluatorRecords = 16;
constexpr u32 SEQ_C_ulEvaluatorsInCirculation = 15;

struct SEQ_st_EvaluatorPool {
    u32 m_ulFree;  // records the pointers below still name
    SEQ_st_Evaluator* m_apstFree[SEQ_C_ulEvaluatorRecords];
    SEQ_st_Evaluator m_astRecords[SEQ_C_ulEvaluatorRecords];
    ENG_st_Array m_stMarked;  // s32 key-table indices, each once
};

// Engine start and close; nothing when the pool exists (or is absent).
void SEQ_fn_vInitEvaluatorPool();
void SEQ_fn_vFreeEvaluatorPool();
// A free record, or null when all are taken (or there is no pool).
SEQ_st_Evaluator* SEQ_fn_pstTakeEvaluator();
void SEQ_fn_vReturnEvaluator(SEQ_st_Evaluator* pEvaluator);
u32 SEQ_fn_ulFreeEvaluatorCount();

// The resources the key types have marked, by key-table index: a resource the
// key manager has not recorded cannot be marked. The sequence manager clears
// the list before it resets each timeline's keys.
void SEQ_fn_vMarkResource(const void* pResource);
bool SEQ_fn_bIsResourceMarked(const void* pResource);
void SEQ_fn_vClearMarkedResources();

// Bit sets: SEQ_fn_vInitBitSet makes a zeroed set of that many bits;
// SEQ_fn_vResizeBitSet keeps the bits that remain and zeroes new ones. A set
// that cannot grow keeps its size (allocation failures are not expected).
void SEQ_fn_vInitBitSet(u32 ulBitCount, SEQ_st_BitSet* pSet);
void SEQ_fn_vResizeBitSet(SEQ_st_BitSet* pSet, u32 ulBitCount);
void SEQ_fn_vFreeBitSet(SEQ_st_BitSet* pSet);

inline u32 SEQ_fn_ulBitBytes(u32 ulBitCount)
{
    return (ulBitCount + 7) / 8;
}
inline bool SEQ_fn_bTestBit(const SEQ_st_BitSet* pSet, u32 ulBit)
{
    return (pSet->m_pBytes[ulBit >> 3] >> (ulBit & 7)) & 1;
}
inline void SEQ_fn_vSetBit(SEQ_st_BitSet* pSet, u32 ulBit, bool bOn)
{
    const u8 ucMask = u8(1u << (ulBit & 7));
    if (bOn)
        pSet->m_pBytes[ulBit >> 3] |= ucMask;
    else
        pSet->m_pBytes[ulBit >> 3] &= u8(~ucMask);
}
