#pragma once
// Fixtures of the AI run tests: models made in memory from node records
// written with the node assembler, game objects with AI blocks, a world
// whose AI category slices the test fills, and engine functions that count,
// record and poke the context.
#include "engine/ai/ai_fixture.h"
#include "engine/ai/ai_interpreter.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_script_names.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_script_data.h"
#include "engine/ai/ai_tracks.h"
#include "engine/foundation/eng_clock.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/gao_test_object.h"

#include <cstring>
#include <vector>

namespace kova_test {

using KovaTools::AiCodeRecord;
using KovaTools::NodeWriter;

// What the test engine functions saw.
struct Seen {
    u32 m_ulCount = 0;                       // function 100
    std::vector<u32> m_Cells;                // function 101: its cells
    GAO_st_GameObject* m_pstTarget = nullptr;  // function 101: the target object
    std::vector<u32> m_Depths;               // function 102: stack depth at the call
    std::vector<GAO_st_GameObject*> m_Order; // function 104: the running object
    u32 m_ulExits = 0;                       // function 105
};
inline Seen& Saw()
{
    static Seen s;
    return s;
}

constexpr u16 kCount = 100;     // counts, returns 1
constexpr u16 kRecord = 101;    // keeps its 5 cells and the target object
constexpr u16 kDepth = 102;     // keeps the stack depth
constexpr u16 kOrder = 104;     // keeps the running object
constexpr u16 kInterrupt = 106; // sets the context's interrupted flag

inline std::vector<AI_st_EngineFunctionPair> TestFunctions()
{
    return {
        {kCount, [](void*, const u32*) -> u32 { return ++Saw().m_ulCount, 1u; }},
        {kRecord,
         [](void*, const u32* c) -> u32 {
             Saw().m_Cells.assign(c, c + 5);
             Saw().m_pstTarget = AI_g_pstContext->m_pstTargetObject;
             return 0u;
         }},
        {kDepth, [](void*, const u32*) -> u32 { return Saw().m_Depths.push_back(AI_fn_ulStackDepth(AI_g_pstContext)), 0u; }},
        {kOrder, [](void*, const u32*) -> u32 { return Saw().m_Order.push_back(AI_g_pstContext->m_pstRunningObject), 0u; }},
        {kInterrupt, [](void*, const u32*) -> u32 { return AI_g_pstContext->m_ucInterrupted = 1, 0u; }},
    };
}

// A state record of the nodes with locals and, optionally, exit code from
// word `exitWord` of the nodes.
inline AiCodeRecord State(const NodeWriter& w, u16 locals = 0, int exitWord = -1)
{
    AiCodeRecord r;
    r.locals = locals;
    r.nodes = w.Words();
    if (exitWord >= 0) {
        r.hasExit = true;
        r.exitWord = u32(exitWord);
    }
    return r;
}

class RunTest : public ContextTest {
protected:
    void SetUp() override
    {
        Saw() = Seen();
        MakeContext(TestFunctions());
        ASSERT_TRUE(AI_fn_bCreateStringPool());
        AI_g_ucCompiledMode = 0;
        AI_g_ulFrameCounter = 0;
        m_pSavedWorld = WOR_g_CurrentWorld;
    }
    void TearDown() override
    {
        for (GAO_st_GameObject* o : m_Objects) {
            AI_fn_vFreeObjectAI(o->m_pstExtended->m_pstAI);
            ENG_fn_vAlignedFree16(o->m_pstExtended);
            FreeStoreObject(o);
        }
        for (AI_st_Model* m : m_Models)
            AI_fn_vReleaseModel(m);
        EXPECT_EQ(AI_fn_ulGetModelCount(), 0u);
        delete m_pWorld;
        WOR_g_CurrentWorld = m_pSavedWorld;
        AI_fn_vFreeStringPool();
        AI_g_ucCompiledMode = 0;
        AI_g_ulFrameCounter = 0;
        AI_fn_vStopAllTimers();
        ContextTest::TearDown();
    }

    static AI_st_CodeRecord* MakeRecord(const AiCodeRecord& r, bool state)
    {
        const KovaTools::Bytes b = KovaTools::MakeAiRecord(r, state);
        auto* p = static_cast<AI_st_CodeRecord*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_CodeRecord)));
        std::memset(static_cast<void*>(p), 0, sizeof *p);
        p->m_pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(u32(b.size())));
        std::memcpy(p->m_pBytes, b.data(), b.size());
        p->m_ulSize = u32(b.size());
        return p;
    }

    // A ready model in the model table, one reference held by the test.
    AI_st_Model* Model(const std::vector<AiCodeRecord>& states, const std::vector<AiCodeRecord>& functions = {},
                       u32 objectSize = 64, u32 staticSize = 64)
    {
        AI_st_Model* m = AI_fn_pstNewModel();
        EXPECT_NE(m, nullptr);
        m->m_wRefCount = 1;
        m->m_ucFlags = AI_C_ucModelReady;
        m->m_ucStateCount = u8(states.size());
        m->m_ppstStates = static_cast<AI_st_CodeRecord**>(ENG_fn_pAlignedAlloc16(u32(8 * (states.size() + 1))));
        for (size_t i = 0; i < states.size(); ++i)
            m->m_ppstStates[i] = MakeRecord(states[i], true);
        if (!functions.empty()) {
            m->m_uwFunctionCount = u16(functions.size());
            m->m_ppstFunctions = static_cast<AI_st_CodeRecord**>(ENG_fn_pAlignedAlloc16(u32(8 * functions.size())));
            for (size_t i = 0; i < functions.size(); ++i)
                m->m_ppstFunctions[i] = MakeRecord(functions[i], false);
        }
        m->m_ulObjectMemorySize = objectSize;
        m->m_ulStaticSize = staticSize;
        if (staticSize) {
            m->m_pStaticData = static_cast<u8*>(AI_fn_pvNewScriptData(staticSize));
            std::memset(m->m_pStaticData, 0, staticSize);
        }
        m_Models.push_back(m);
        // The test writes its cell into code as loading writes a reference:
        // the model is the script's, though a freed one a script named stood
        // at its address in an earlier test.
        AI_fn_vGivenToScripts(m);
        return m;
    }

    // A game object whose AI block runs the model on `tracks` tracks (all in
    // state 0, all running), on the engine's allocator (below 4 GB).
    GAO_st_GameObject* Object(AI_st_Model* m, u8 tracks = 1)
    {
        GAO_st_GameObject* o = NewStoreObject();
        auto* e = static_cast<GAO_st_ExtendedBlock*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_ExtendedBlock)));
        std::memset(static_cast<void*>(e), 0, sizeof *e);
        o->m_ulIdentityFlags = GAO_C_ulAI | GAO_C_ulExtended;
        o->m_uwStateFlags = GAO_C_uwState0001;
        o->m_ulAIMask = 0xFFFFFFFFu;
        o->m_pstExtended = e;
        AI_st_ObjectAI* b = AI_fn_pstNewObjectAI(tracks);
        EXPECT_EQ(AI_fn_ucAddModel(b, m, 0), 0);
        b->m_uwDefinedMask = b->m_uwRunningMask = u16((1u << tracks) - 1u);
        for (u8 t = 0; t < tracks; ++t) {
            AI_st_Track& k = b->m_astTracks[t];
            k = AI_st_Track{0xF0, 0, 0, AI_C_ucTrackResetFlags, AI_C_uwNoCondition, 0, 0xFF, 0};
        }
        b->m_ucPhase = 0;
        e->m_pstAI = b;
        m_Objects.push_back(o);
        return o;
    }
    static AI_st_ObjectAI* Block(GAO_st_GameObject* o) { return o->m_pstExtended->m_pstAI; }
    static u8* Memory(GAO_st_GameObject* o) { return Block(o)->m_apMemory[0]; }
    static s32 Int(GAO_st_GameObject* o, u32 offset)
    {
        s32 v;
        std::memcpy(&v, Memory(o) + offset, 4);
        return v;
    }
    static void SetInt(GAO_st_GameObject* o, u32 offset, s32 v) { std::memcpy(Memory(o) + offset, &v, 4); }

    // One top-level run of a track, then the requested changes, as the pass does.
    void Run(GAO_st_GameObject* o, u8 track = 0)
    {
        AI_st_Context* c = m_pContext;
        c->m_pstTargetObject = c->m_pstRunningObject = o;
        c->m_pstVariableBlock = c->m_pstCurrentBlock = Block(o);
        c->m_ucTrackIndex = track;
        AI_fn_pucExecute(c, nullptr, 1, 0);
        AI_fn_lApplyStateChanges(c);
    }

    // The current world, its AI slices (category 8, then 9) holding the objects.
    WOR_st_World* World(const std::vector<GAO_st_GameObject*>& ai, const std::vector<GAO_st_GameObject*>& entering = {})
    {
        delete m_pWorld;
        m_pWorld = new WOR_st_World();
        m_Slots.assign(ai.begin(), ai.end());
        m_Slots.insert(m_Slots.end(), entering.begin(), entering.end());
        WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
        a.m_ppObjects = reinterpret_cast<void**>(m_Slots.data());
        a.m_ulCapacity = u32(m_Slots.size());
        a.m_aulOffsets[GAO_C_eCategoryAI] = 0;
        a.m_aulCounts[GAO_C_eCategoryAI] = u32(ai.size());
        a.m_aulOffsets[GAO_C_eCategoryAI2] = u32(ai.size());
        a.m_aulCounts[GAO_C_eCategoryAI2] = u32(entering.size());
        WOR_g_CurrentWorld = m_pWorld;
        return m_pWorld;
    }

    std::vector<AI_st_Model*> m_Models;
    std::vector<GAO_st_GameObject*> m_Objects;
    std::vector<GAO_st_GameObject*> m_Slots;
    WOR_st_World* m_pWorld = nullptr;
    WOR_st_World* m_pSavedWorld = nullptr;
};

}  // namespace kova_test
