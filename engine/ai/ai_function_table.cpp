#include "engine/ai/ai_function_table.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "engine/ai/ai_string_pool.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_cell.h"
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

// The first cell that names nothing its function can use: a null where
// null is not taken, all ones, a game object the store has freed; -1 when
// every cell may be passed. Only the row's pointer cells are looked at, a
// few instructions each, so the check costs little on every call.
inline s32 RefusedCell(const AI_st_CallKinds& stKinds, const u32* pulCells)
{
    u32 ulMask = stKinds.m_ucPointers;
    do {
        const u32 i = u32(std::countr_zero(ulMask));
        const u32 ulCell = pulCells[i];
        // 0 and all ones are the two values for which cell + 1 is below 2.
        if (u32(ulCell + 1) < 2u && (ulCell || !((stKinds.m_ucNullable >> i) & 1u)))
            return s32(i);
        ulMask &= ulMask - 1;
    } while (ulMask);
    if (stKinds.m_ucObjects) {
        for (u32 i = 0; i < AI_C_ulMaxCallCells; ++i)
            if ((stKinds.m_ucObjects >> i) & 1u && pulCells[i] && GAO_fn_bIsFreedObject(Trov::CellToPointer(pulCells[i])))
                return s32(i);
    }
    return -1;
}

// A refused call: its texts are released as the function would have, the
// answer is its failure value, and the id is logged once with the model and
// node that made the call.
[[gnu::noinline, gnu::cold]] u32 RefuseCall(AI_st_Context* pContext, u32 ulId, u32 ulCell, const u32* pulCells)
{
    const AI_st_CallKinds& k = pContext->m_astCallKinds[ulId];
    for (u32 i = 0; i < AI_C_ulMaxCallCells; ++i)
        if ((k.m_ucStrings >> i) & 1u && pulCells[i] && pulCells[i] != 0xFFFFFFFFu)
            AI_fn_vFreeTempString(Trov::CellToPointer(pulCells[i]));
    u8& ucLogged = pContext->m_aucRefusalLogged[ulId >> 3];
    if (!(ucLogged & (1u << (ulId & 7)))) {
        ucLogged = u8(ucLogged | (1u << (ulId & 7)));
        char szText[96];
        std::snprintf(szText, sizeof szText, "engine function %u not called: argument cell %u (0x%08X) names nothing",
                      ulId, ulCell, pulCells[ulCell]);
        AI_fn_vLogError(pContext, szText);
    }
    switch (k.m_ucFailure) {
    case AI_C_ucFailMinusOne:
        return 0xFFFFFFFFu;
    case AI_C_ucFailEmptyText:
        return Trov::PointerToCell(AI_C_szEmptyString);
    case AI_C_ucFailEmptyWide:
        return Trov::PointerToCell(AI_C_wszEmptyString);
    default:
        return 0;
    }
}

}  // namespace

void AI_fn_vRegisterEngineFunctions(const AI_st_EngineFunctionPair* pPairs, u32 ulCount)
{
    g_pstPairs = pPairs;
    g_ulPairCount = pPairs ? ulCount : 0;
}

void AI_fn_vBuildFunctionTable(AI_st_Context* pContext)
{
    std::memset(&pContext->m_stFunctions, 0, sizeof pContext->m_stFunctions);
    std::memset(pContext->m_astCallKinds, 0, sizeof pContext->m_astCallKinds);
    std::memset(pContext->m_aucRefusalLogged, 0, sizeof pContext->m_aucRefusalLogged);
    for (u32 i = 0; i < g_ulPairCount; ++i) {
        const AI_st_EngineFunctionPair& p = g_pstPairs[i];
        if (p.m_uwId >= AI_C_ulFunctionSlots) {
            Trov::LogF(Trov::LogWarning, "AI: engine function id %u is beyond the table; not stored\n",
                       u32(p.m_uwId));
            continue;
        }
        pContext->m_stFunctions.m_apfnSlots[p.m_uwId] = p.m_pfnFunction;
        pContext->m_astCallKinds[p.m_uwId] = p.m_stKinds;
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
        // pfn is only found for an id below the slot count.
        const AI_st_CallKinds& stKinds = pContext->m_astCallKinds[ulId];
        const s32 lRefused = stKinds.m_ucPointers ? RefusedCell(stKinds, aulArguments) : -1;
        if (lRefused >= 0) {
            ulResult = RefuseCall(pContext, ulId, u32(lRefused), aulArguments);
        } else {
            // Every call gets the result storage: a function that writes a
            // vector or a matrix may be called by a node of another kind,
            // which then reads the storage's first cell.
            ulResult = pfn(aulResult, aulArguments);
            if (stKinds.m_ucHidden)
                ulResult = aulResult[0];
        }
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
