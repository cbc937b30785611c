#pragma once
// Engine functions called on objects whose AI blocks run small models made
// with the node writer: a context holding the whole registration list plus
// the run tests' own functions, the event, message, request and wait
// stores, and a recording function that handlers and requested tracks call
// with up to four cells.
#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_events.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_requests.h"
#include "tests/engine/ai/ai_run_fixture.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <cstdint>
#include <string>

namespace kova_test {

// Slot of the recording function: an id no family serves.
constexpr u16 kSeen = 3311;

struct SeenCall {
    GAO_st_GameObject* m_pstRunning;
    std::vector<u32> m_aulCells;
};
inline std::vector<SeenCall>& SeenCalls()
{
    static std::vector<SeenCall> s;
    return s;
}

class RunCallTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        SeenCalls().clear();
        m_Functions = EngineFunctionList();
        for (const AI_st_EngineFunctionPair& p : TestFunctions())
            m_Functions.push_back(p);
        AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
        AI_fn_vBuildFunctionTable(m_pContext);
        m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32* c) -> u32 {
            SeenCalls().push_back({AI_g_pstContext->m_pstRunningObject, std::vector<u32>(c, c + 4)});
            return 0;
        };
        m_bOwnArrays = !AI_g_pstArrayTable && AI_fn_bCreateArrayTable();
        ASSERT_TRUE(AI_fn_bCreateEventStore());
        ASSERT_TRUE(AI_fn_bCreateMessageStore());
        ASSERT_TRUE(AI_fn_bCreateRequestPool());
        ASSERT_TRUE(AI_fn_bCreateConditionWaits());
        m_pCall = std::make_unique<EngineCall>(m_pContext);
    }
    void TearDown() override
    {
        m_pCall.reset();
        AI_fn_vFreeConditionWaits();
        AI_fn_vFreeRequestPool();
        AI_fn_vFreeMessageStore();
        AI_fn_vFreeEventStore();
        RunTest::TearDown();
        if (m_bOwnArrays)
            AI_fn_vFreeArrayTable();
    }
    EngineCall& Call() { return *m_pCall; }

    // A state that calls the recording function with the results of the
    // given calls (each pushing one cell), then returns.
    static AiCodeRecord Recording(const std::vector<NodeWriter>& calls)
    {
        NodeWriter w;
        w.Call(kSeen, u8(calls.size()), AI_C_ucKindWord, false);
        for (const NodeWriter& c : calls)
            for (u32 word : c.Words())
                w.Word(word);
        w.Return();
        return State(w);
    }
    // A state that goes `turns` times through the body's statements, calling
    // the recording function with each turn's number after its body, then
    // returns; its counter is the int local at `counter` (the state's locals
    // are `locals` bytes).
    static AiCodeRecord Loop(const NodeWriter& body, s32 turns, u16 counter = 0, u16 locals = 4)
    {
        NodeWriter w;
        w.Assign(1, 6).Local(6, counter, true).SmallInt(0);
        const size_t top = w.Position();
        w.JumpIfFalse(0).Binary(15, 6).Local(6, counter).Int(turns);
        for (u32 word : body.Words())
            w.Word(word);
        w.Call(kSeen, 1, AI_C_ucKindWord, false).Local(6, counter);
        w.Unary(8, 6, true).Local(6, counter, true);
        w.Jump(std::int16_t(std::int64_t(top) - std::int64_t(w.Position())));
        w.PatchJump(top, w.Position());
        w.Return();
        return State(w, locals);
    }
    static NodeWriter Constant(s32 lValue)
    {
        NodeWriter w;
        w.Int(lValue);
        return w;
    }
    // A model of n states, state s recording 100 + s.
    AI_st_Model* NumberedModel(u32 n = 4)
    {
        std::vector<AiCodeRecord> states;
        for (u32 s = 0; s < n; ++s)
            states.push_back(Recording({Constant(s32(100 + s))}));
        return Model(states);
    }
    static NodeWriter CallOf(u16 uwId, const std::vector<s32>& args = {}, u8 ucKind = AI_C_ucKindWord)
    {
        NodeWriter w;
        w.Call(uwId, u8(args.size()), ucKind);
        for (s32 a : args)
            w.Int(a);
        return w;
    }

    std::unique_ptr<EngineCall> m_pCall;
    bool m_bOwnArrays = false;
};

}  // namespace kova_test
