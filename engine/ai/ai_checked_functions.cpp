#include "engine/ai/ai_checked_functions.h"

#include <bit>
#include <cstdio>
#include <utility>

#include "engine/ai/ai_function_table.h"

namespace {

// The slot was emptied after the module booted: nothing to call, as for the
// interpreter's node.
[[gnu::noinline, gnu::cold]] u32 NoSlot(AI_st_Context* pContext, u32 ulId)
{
    if (pContext) {
        char szText[64];
        std::snprintf(szText, sizeof szText, "engine function %u has no slot", ulId);
        AI_fn_vLogError(pContext, szText);
    }
    return 0;
}

// The cells the quick comparison could not pass: the call node's own
// check, then the refusal or the call. Kept apart so that the common path
// saves no registers.
[[gnu::noinline]] u32 FullCheck(AI_st_Context* pContext, u32 ulId, AI_tdpfnEngineFunction pfn, void* pResult,
                                const u32* pulCells)
{
    const s32 lRefused = AI_fn_lRefusedCell(pContext->m_astCallKinds[ulId], pulCells);
    if (lRefused >= 0)
        return AI_fn_ulRefuseCall(pContext, ulId, u32(lRefused), pulCells);
    return pfn(pResult, pulCells);
}

// One entry per slot: the id is all it adds, so each compiles to loading
// the id and a jump.
template <u32 Id>
u32 CheckingEntry(void* pResult, const u32* pulCells)
{
    return AI_fn_ulCallChecked(pResult, pulCells, Id);
}

template <u32... Ids>
constexpr AI_st_EngineFunctionTable EntriesOf(std::integer_sequence<u32, Ids...>)
{
    return AI_st_EngineFunctionTable{{&CheckingEntry<Ids>...}};
}

constexpr AI_st_EngineFunctionTable kEntries = EntriesOf(std::make_integer_sequence<u32, AI_C_ulFunctionSlots>{});

}  // namespace

const AI_tdpfnEngineFunction* AI_fn_ppfnBuildCheckingTable(AI_st_Context* pContext)
{
    AI_tdpfnEngineFunction* ppfnChecked = pContext->m_stCheckedFunctions.m_apfnSlots;
    for (u32 i = 0; i < AI_C_ulFunctionSlots; ++i)
        ppfnChecked[i] = pContext->m_stFunctions.m_apfnSlots[i] ? kEntries.m_apfnSlots[i] : nullptr;
    return ppfnChecked;
}

u32 AI_fn_ulCallChecked(void* pResult, const u32* pulCells, u32 ulId)
{
    AI_st_Context* pContext = AI_g_pstContext;
    const AI_tdpfnEngineFunction pfn = pContext ? pContext->m_stFunctions.m_apfnSlots[ulId] : nullptr;
    if (!pfn) [[unlikely]]
        return NoSlot(pContext, ulId);
    // The common case stays here: the row's pointer cells compared, only
    // those (the module's block may hold no more cells than its function
    // takes); a suspect cell, an object, a text or data goes to the full
    // check.
    const AI_st_CallKinds& stKinds = pContext->m_astCallKinds[ulId];
    if (!(stKinds.m_ucPointers | stKinds.m_ucObjects | stKinds.m_ucStrings))
        return pfn(pResult, pulCells);
    u32 ulEmpty = 0;
    for (u32 ulPointers = stKinds.m_ucPointers & 0x3Fu; ulPointers; ulPointers &= ulPointers - 1) {
        const u32 i = u32(std::countr_zero(ulPointers));
        ulEmpty |= u32(pulCells[i] + 1u < 2u) << i;
    }
    if (ulEmpty | stKinds.m_ucObjects | stKinds.m_ucStrings | stKinds.m_ucData) [[unlikely]]
        return FullCheck(pContext, ulId, pfn, pResult, pulCells);
    return pfn(pResult, pulCells);
}
