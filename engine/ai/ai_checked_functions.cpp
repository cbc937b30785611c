#include "engine/ai/ai_checked_functions.h"

#include <cstdio>
#include <utility>

#include "engine/ai/ai_function_table.h"

namespace {

// One entry per slot: the id is all it adds, so each compiles to loading
// the id and a jump.
template <u32 Id>
u32 CheckingEntry(void* pResult, const u32* pulCells)
{
    return AI_fn_ulCallChecked(Id, pResult, pulCells);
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

u32 AI_fn_ulCallChecked(u32 ulId, void* pResult, const u32* pulCells)
{
    AI_st_Context* pContext = AI_g_pstContext;
    const AI_tdpfnEngineFunction pfn = pContext ? pContext->m_stFunctions.m_apfnSlots[ulId] : nullptr;
    if (!pfn) {
        // The slot was emptied after the module booted: nothing to call, as
        // for the interpreter's node.
        if (pContext) {
            char szText[64];
            std::snprintf(szText, sizeof szText, "engine function %u has no slot", ulId);
            AI_fn_vLogError(pContext, szText);
        }
        return 0;
    }
    const AI_st_CallKinds& stKinds = pContext->m_astCallKinds[ulId];
    if (stKinds.m_ucPointers | stKinds.m_ucObjects) {
        const s32 lRefused = AI_fn_lRefusedCell(stKinds, pulCells);
        if (lRefused >= 0)
            return AI_fn_ulRefuseCall(pContext, ulId, u32(lRefused), pulCells);
    }
    return pfn(pResult, pulCells);
}
