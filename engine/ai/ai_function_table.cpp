#include "engine/ai/ai_function_table.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include <emmintrin.h>

#include "engine/ai/ai_interpreter.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_text_read.h"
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

// Bit n: argument cell n is 0 or all ones, the two values a pointer cell
// may not hold (for which cell + 1 is below 2), the eight cells compared at
// once. Bits 6 and 7 are the padding's and name no cell.
inline u32 EmptyOrAllOnes(const u32* pulCells)
{
    const __m128i one = _mm_set1_epi32(1), notOne = _mm_set1_epi32(~1), zero = _mm_setzero_si128();
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(pulCells));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(pulCells + 4));
    const __m128i ea = _mm_cmpeq_epi32(_mm_and_si128(_mm_add_epi32(a, one), notOne), zero);
    const __m128i eb = _mm_cmpeq_epi32(_mm_and_si128(_mm_add_epi32(b, one), notOne), zero);
    return u32(_mm_movemask_ps(_mm_castsi128_ps(ea)) | (_mm_movemask_ps(_mm_castsi128_ps(eb)) << 4));
}

// The first cell that names nothing its function can use: a null where
// null is not taken, all ones, a game object cell that names no live object
// of the store (every game object lives there), a text that does not end
// within what holds it (its function reads to the terminator), a data cell
// whose bytes do not all lie in memory the engine handed out (script data
// when the function writes them, as for an assignment; anything the engine
// measures when it only reads them), a record cell that names no live
// record of its kind; -1 when every cell may be passed.
// Reached only when a pointer cell is 0 or all ones or the row takes game
// objects, texts or data, so a call of any other row whose cells are all
// good pays one comparison of its eight cells.
[[gnu::noinline]] s32 RefusedCell(const AI_st_Context* pContext, const AI_st_CallKinds& stKinds, const u32* pulCells,
                                  u32 ulEmpty)
{
    for (u32 ulBad = stKinds.m_ucPointers & ulEmpty; ulBad; ulBad &= ulBad - 1) {
        const u32 i = u32(std::countr_zero(ulBad));
        // A null cell where the function takes null is passed; all ones never is.
        if (pulCells[i] || !((stKinds.m_ucNullable >> i) & 1u))
            return s32(i);
    }
    for (u32 ulObjects = stKinds.m_ucObjects & 0x3Fu; ulObjects; ulObjects &= ulObjects - 1) {
        const u32 i = u32(std::countr_zero(ulObjects));
        if (pulCells[i] && !GAO_fn_bIsValidObject(Trov::CellToPointer(pulCells[i])))
            return s32(i);
    }
    for (u32 ulTexts = stKinds.m_ucStrings & ~stKinds.m_ucReads & 0x3Fu; ulTexts; ulTexts &= ulTexts - 1) {
        const u32 i = u32(std::countr_zero(ulTexts));
        if (pulCells[i] && !AI_fn_bTextEnds(Trov::CellToPointer(pulCells[i]), (stKinds.m_ucWide >> i) & 1u))
            return s32(i);
    }
    for (u32 ulData = stKinds.m_ucData & 0x3Fu; ulData; ulData &= ulData - 1) {
        const u32 i = u32(std::countr_zero(ulData));
        if (!pulCells[i])
            continue;
        const u16 uwBytes = stKinds.m_auwDataBytes[i];
        if ((pulCells[i] & (stKinds.m_aucDataAlignment[i] - 1u)) ||
            !((stKinds.m_ucRecords >> i) & 1u
                  ? AI_fn_pucEngineRecord(pContext, pulCells[i], uwBytes) != nullptr &&
                        stKinds.m_pfnLiveRecord && stKinds.m_pfnLiveRecord(i, Trov::CellToPointer(pulCells[i]))
                  : AI_fn_pucScriptData(pContext, pulCells[i], uwBytes, (stKinds.m_ucWritten >> i) & 1u) != nullptr))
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
    // A run that has failed (a text check it could not pay among them) says
    // nothing, so nothing is marked said: the next real refusal is heard.
    u8& ucLogged = pContext->m_aucRefusalLogged[ulId >> 3];
    if (!pContext->m_ucFailed && !(ucLogged & (1u << (ulId & 7)))) {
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

// Pushes the call's answer: the kind's width of the result storage, or the
// one cell. The copies have fixed sizes, so a call pays no copy loop; a full
// stack goes to the pushing function, which raises the AI error.
inline void PushResult(AI_st_Context* pContext, u8 ucKind, const u32* pulResult, u32 ulResult)
{
    const u32 ulWidth = ucKind == AI_C_ucKindVector ? 3 : ucKind == AI_C_ucKindMatrix ? 16 : 1;
    u32* pulTop = pContext->m_pulStackTop;
    if (u32(pContext->m_pulStackEnd - pulTop) < ulWidth) {
        AI_fn_bPushCells(pContext, ulWidth > 1 ? pulResult : &ulResult, ulWidth);
        return;
    }
    if (ucKind == AI_C_ucKindVector)
        std::memcpy(pulTop, pulResult, 12);
    else if (ucKind == AI_C_ucKindMatrix)
        std::memcpy(pulTop, pulResult, 64);
    else
        *pulTop = ulResult;
    pContext->m_pulStackTop = pulTop + ulWidth;
}

}  // namespace

s32 AI_fn_lRefusedCell(const AI_st_CallKinds& stKinds, const u32* pulCells)
{
    // Only the cells the row names are read: the caller's block may hold no
    // more than its function takes.
    u32 ulEmpty = 0;
    for (u32 ulPointers = stKinds.m_ucPointers & 0x3Fu; ulPointers; ulPointers &= ulPointers - 1) {
        const u32 i = u32(std::countr_zero(ulPointers));
        if (pulCells[i] + 1u < 2u)
            ulEmpty |= 1u << i;
    }
    return ulEmpty || stKinds.m_ucObjects || stKinds.m_ucStrings || stKinds.m_ucData
               ? RefusedCell(AI_g_pstContext, stKinds, pulCells, ulEmpty)
               : -1;
}

u32 AI_fn_ulRefuseCall(AI_st_Context* pContext, u32 ulId, u32 ulCell, const u32* pulCells)
{
    return RefuseCall(pContext, ulId, ulCell, pulCells);
}

void AI_fn_vRegisterEngineFunctions(const AI_st_EngineFunctionPair* pPairs, u32 ulCount)
{
    g_pstPairs = pPairs;
    g_ulPairCount = pPairs ? ulCount : 0;
}

void AI_fn_vBuildFunctionTable(AI_st_Context* pContext)
{
    std::memset(&pContext->m_stFunctions, 0, sizeof pContext->m_stFunctions);
    for (AI_st_CallKinds& k : pContext->m_astCallKinds)
        k = AI_st_CallKinds{};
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

    // The arguments leave the stack whatever happens next. Eight cells, the
    // last two never filled, so that the check reads them in two blocks.
    alignas(16) u32 aulArguments[8] = {};
    if (AI_fn_ulPoppableCells(pContext) < ulCells) {
        AI_fn_vRaiseError(pContext, "engine-function call with fewer argument cells than its class");
        pContext->m_pulStackTop -= AI_fn_ulPoppableCells(pContext);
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
        // pfn is only found for an id below the slot count. A row without
        // pointer cells is called at once; one with them when none is 0 or
        // all ones and it takes no game object, text or data, else after the
        // full check.
        const AI_st_CallKinds& stKinds = pContext->m_astCallKinds[ulId];
        s32 lRefused = -1;
        if (stKinds.m_ucPointers) {
            const u32 ulEmpty = EmptyOrAllOnes(aulArguments);
            if ((ulEmpty & stKinds.m_ucPointers) | stKinds.m_ucObjects | stKinds.m_ucStrings | stKinds.m_ucData)
                lRefused = RefusedCell(pContext, stKinds, aulArguments, ulEmpty);
        }
        // Every call gets the result storage: a function that writes a
        // vector or a matrix may be called by a node of another kind, which
        // reads the function's answer, the storage's first cell.
        ulResult = lRefused < 0 ? pfn(aulResult, aulArguments) : RefuseCall(pContext, ulId, u32(lRefused), aulArguments);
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

    if (ucByte0 & AI_C_ucPushResult)
        PushResult(pContext, ucKind, aulResult, ulResult);
}
