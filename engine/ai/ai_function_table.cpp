#include "engine/ai/ai_function_table.h"

#include <cstdio>
#include <cstring>

#include "trov/core/trov_log.h"

namespace {

const AI_st_EngineFunctionPair* g_pstPairs = nullptr;
u32 g_ulPairCount = 0;

// Argument cells by class, built once by the rule.
struct ClassTable {
    u8 m_aucCells[64];
    constexpr ClassTable() : m_aucCells()
    {
        for (u32 c = 0; c < 64; ++c) {
            u32 ulOnes = 0;
            for (u32 bit = 0x20; bit && (c & bit); bit >>= 1)
                ++ulOnes;
            m_aucCells[c] = u8(ulOnes >= 6 ? 0 : 6 - ulOnes);
        }
    }
};
constexpr ClassTable g_stClasses;

}  // namespace

void AI_fn_vRegisterEngineFunctions(const AI_st_EngineFunctionPair* pPairs, u32 ulCount)
{
    g_pstPairs = pPairs;
    g_ulPairCount = pPairs ? ulCount : 0;
}

void AI_fn_vBuildFunctionTable(AI_st_Context* pContext)
{
    std::memset(&pContext->m_stFunctions, 0, sizeof pContext->m_stFunctions);
    for (u32 i = 0; i < g_ulPairCount; ++i) {
        const AI_st_EngineFunctionPair& p = g_pstPairs[i];
        if (p.m_uwId >= AI_C_ulFunctionSlots) {
            Trov::LogF(Trov::LogWarning, "AI: engine function id %u is beyond the table; not stored\n",
                       u32(p.m_uwId));
            continue;
        }
        pContext->m_stFunctions.m_apfnSlots[p.m_uwId] = p.m_pfnFunction;
    }
}

u8 AI_fn_ucArgumentCells(u8 ucClass)
{
    return g_stClasses.m_aucCells[ucClass & 63];
}

u32 AI_fn_ulResultCells(u8 ucKind)
{
    switch (ucKind & AI_C_ucKindMask) {
    case AI_C_ucKindMatrix:
        return 16;
    case AI_C_ucKindVector:
        return 3;
    default:
        return 1;
    }
}

void AI_fn_vCallEngineFunction(AI_st_Context* pContext, u8 ucByte0, u16 uwOperand)
{
    const u8 ucKind = ucByte0 & AI_C_ucKindMask;
    const bool bHidden = ucKind == AI_C_ucKindMatrix || ucKind == AI_C_ucKindVector;
    const u32 ulCells = AI_fn_ucArgumentCells(AI_fn_ucCallClass(ucByte0, uwOperand));
    const u32 ulId = uwOperand & 0x1FFFu;

    // The arguments leave the stack whatever happens next.
    u32 aulArguments[AI_C_ulMaxCallCells] = {};
    if (AI_fn_ulStackDepth(pContext) < ulCells) {
        AI_fn_vRaiseError(pContext, "engine-function call with fewer argument cells than its class");
        pContext->m_pulStackTop = pContext->m_pulStackBase;
    } else {
        pContext->m_pulStackTop -= ulCells;
        std::memcpy(aulArguments, pContext->m_pulStackTop, ulCells * 4u);
    }

    alignas(16) u32 aulResult[16] = {};
    u32 ulResult = 0;
    const AI_tdpfnEngineFunction pfn = ulId < AI_C_ulFunctionSlots ? pContext->m_stFunctions.m_apfnSlots[ulId] : nullptr;
    if (ulCells + (bHidden ? 1 : 0) > AI_C_ulMaxCallCells) {
        // Compiled code never makes such a node: no call, a zero result.
    } else if (!pfn) {
        char szText[64];
        std::snprintf(szText, sizeof szText, "engine function %u has no slot", ulId);
        // A damaged or foreign program: the call yields the zero result and
        // the run goes on.
        AI_fn_vLogError(pContext, szText);
    } else {
        ulResult = pfn(bHidden ? aulResult : nullptr, aulArguments);
        switch (ucKind) {
        case AI_C_ucKindBool:
            ulResult &= 1u;
            break;
        case AI_C_ucKindByte:
            ulResult &= 0xFFu;
            break;
        case AI_C_ucKindShort:
            ulResult &= 0xFFFFu;
            break;
        default:
            break;
        }
    }

    if (!(ucByte0 & AI_C_ucPushResult))
        return;
    if (bHidden)
        AI_fn_bPushCells(pContext, aulResult, AI_fn_ulResultCells(ucKind));
    else
        AI_fn_bPushCell(pContext, ulResult);
}
