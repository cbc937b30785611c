#pragma once
// One AI object whose track runs one of the benchmarks' bodies
// (ai_bench_program.h), with the bodies' engine functions in the table: what
// the AI benchmarks run, in the interpreter or through a behaviour object.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/ai_bench_program.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_function_table.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_tracks.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

struct AiBenchTrack {
    AI_st_Context* m_pContext = nullptr;
    AI_st_ObjectAI* m_pBlock = nullptr;
    GAO_st_GameObject* m_pObject = nullptr;
    AI_st_Model* m_pModel = nullptr;
    std::vector<u8> m_Bytes;  // the state record

    static u32 One(void*, const u32*) { return 1; }
    // The text body's text, in an arena block as the engine's texts are.
    static u32 Text(void*, const u32*)
    {
        static char* s_szText = [] {
            auto* p = static_cast<char*>(ENG_fn_pAlignedAlloc16(sizeof kAiBenchText));
            std::memcpy(p, kAiBenchText, sizeof kAiBenchText);
            return p;
        }();
        return Trov::PointerToCell(s_szText);
    }
    static u32& Counted()
    {
        static u32 s_ulCount = 0;
        return s_ulCount;
    }
    static u32 Count(void*, const u32* c) { return Counted() = c[0], 0u; }

    explicit AiBenchTrack(const KovaTools::AiModel& model = AiBenchModel())
    {
        static const AI_st_EngineFunctionPair kPairs[] = {
            {kAiBenchFunction, &One}, {kAiBenchTextFunction, &Text}, {kAiBenchCountFunction, &Count}};
        AI_fn_vRegisterEngineFunctions(kPairs, 3);
        m_pContext = AI_fn_pstCreateContext();
        AI_fn_vBuildFunctionTable(m_pContext);
        // Texts the module's code builds live in the pool.
        AI_fn_bCreateStringPool();
        m_Bytes = KovaTools::MakeAiRecord(model.states[0], true);
        auto* rec = ENG_fn_pNewZeroed16<AI_st_CodeRecord>();
        rec->m_pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(u32(m_Bytes.size())));
        std::memcpy(rec->m_pBytes, m_Bytes.data(), m_Bytes.size());
        rec->m_ulSize = u32(m_Bytes.size());
        m_pModel = AI_fn_pstNewModel();
        m_pModel->m_wRefCount = 1;
        m_pModel->m_ucFlags = AI_C_ucModelReady;
        m_pModel->m_ucStateCount = 1;
        m_pModel->m_ppstStates = static_cast<AI_st_CodeRecord**>(ENG_fn_pAlignedAlloc16(16));
        m_pModel->m_ppstStates[0] = rec;
        m_pBlock = AI_fn_pstNewObjectAI(1);
        AI_fn_ucAddModel(m_pBlock, m_pModel, 0);
        m_pBlock->m_uwDefinedMask = m_pBlock->m_uwRunningMask = 1;
        m_pBlock->m_astTracks[0] = AI_st_Track{0xF0, 0, 0, AI_C_ucTrackResetFlags, AI_C_uwNoCondition, 0, 0xFF, 0};
        m_pObject = ENG_fn_pNewZeroed16<GAO_st_GameObject>();
        if (!m_pContext || !m_pModel || !m_pObject)
            std::abort();
    }
    // One fresh run of the track.
    void Run()
    {
        AI_st_Context* c = m_pContext;
        c->m_pstTargetObject = c->m_pstRunningObject = m_pObject;
        c->m_pstVariableBlock = c->m_pstCurrentBlock = m_pBlock;
        c->m_ucTrackIndex = 0;
        AI_fn_pucExecute(c, nullptr, 1, 0);
    }
};
