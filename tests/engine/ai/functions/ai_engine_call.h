#pragma once
// The typed call of an engine function, as AI code makes it. The test builds
// argument cells from ints, floats, bools, keys, pool strings and literals,
// AI arrays, vectors and matrices it owns in the Trov arena, and objects;
// the harness makes the object current, pushes the cells and calls through
// the AI core's own call path with the byte 0 and operand of the call node
// the node writer makes, and answers the result and every cell left on the
// stack. Later families' tests are tables of (id, cells, expected).
//
//   EngineCallTest      a context whose table holds the whole registration list
//   EngineCallWorldTest the same with game objects loaded from a big file
//                       written with the world writer
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_function_table.h"
#include "engine/ai/ai_interpreter.h"
#include "engine/ai/ai_script_names.h"
#include "engine/ai/ai_script_data.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/functions/ai_function_list.h"
#include "engine/foundation/loa_big_fixture.h"
#include "engine/foundation/mth_types.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_match_table.h"
#include "tests/engine/ai/ai_fixture.h"
#include "tests/engine/world/gao_test_object.h"
#include "tools/lib/ai_writer.h"
#include "tools/lib/world_writer.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kova_test {

// What a call left: the stack cells after it (the result's cells last when
// the node pushes it) and their readings.
struct CallResult {
    std::vector<u32> m_aulStack;

    u32 Word() const { return m_aulStack.empty() ? 0 : m_aulStack.back(); }
    s32 Int() const { return static_cast<s32>(Word()); }
    f32 Float() const { return std::bit_cast<f32>(Word()); }
    bool Bool() const { return (Word() & 1u) != 0; }
    MTH_st_Vector3 Vector() const { return MTH_st_Vector3{Cell(3), Cell(2), Cell(1)}; }
    MTH_st_Matrix Matrix() const
    {
        MTH_st_Matrix m{};
        if (m_aulStack.size() >= 16)
            std::memcpy(&m, &m_aulStack[m_aulStack.size() - 16], sizeof m);
        return m;
    }
    // Float cell n from the top (1: the top).
    f32 Cell(u32 n) const { return n <= m_aulStack.size() ? std::bit_cast<f32>(m_aulStack[m_aulStack.size() - n]) : 0.0f; }
};

// A row of a family's table: the id called with the cells answers the word,
// read as the kind says.
struct CallCase {
    u16 uwId;
    u8 ucKind;
    std::vector<u32> aulCells;
    u32 ulExpected;
};

// Argument cells and the call; blocks made here live until the end of the test.
class EngineCall {
public:
    explicit EngineCall(AI_st_Context* pContext) : m_pContext(pContext) {}
    ~EngineCall()
    {
        for (AI_st_ArrayHandle h : m_Arrays)
            AI_fn_lDestroyArray(h);
        for (void* p : m_Blocks)
            AI_fn_vFreeScriptData(p);
        for (void* p : m_Records)
            ENG_fn_vAlignedFree16(p);
        for (GAO_st_GameObject* o : m_Objects)
            FreeStoreObject(o);
    }
    EngineCall(const EngineCall&) = delete;
    EngineCall& operator=(const EngineCall&) = delete;

    static u32 Int(s32 l) { return static_cast<u32>(l); }
    static u32 Float(f32 f) { return std::bit_cast<u32>(f); }
    static u32 Bool(bool b) { return b ? 1u : 0u; }
    static u32 Key(u32 ulKey) { return ulKey; }
    static u32 Object(const GAO_st_GameObject* p) { return Trov::PointerToCell(p); }
    // A number the test hands a script, as the engine hands one what a field
    // names or a function answers: the thing there now.
    static u32 Cell(const void* p)
    {
        AI_fn_vGivenToScripts(p);
        return Trov::PointerToCell(p);
    }
    // A temporary string of the AI string pool.
    static u32 PoolString(const char* sz) { return Trov::PointerToCell(AI_fn_szNewTempString(sz)); }
    // A text outside the pool, as a literal of AI code is.
    const char* Literal(const char* sz) { return static_cast<const char*>(Own(sz, std::strlen(sz) + 1)); }

    MTH_st_Vector3* Vector(f32 x, f32 y, f32 z)
    {
        const MTH_st_Vector3 v{x, y, z};
        return static_cast<MTH_st_Vector3*>(Own(&v, sizeof v));
    }
    MTH_st_Matrix* Matrix(const MTH_st_Matrix& m) { return static_cast<MTH_st_Matrix*>(Own(&m, sizeof m)); }
    template <typename T>
    T* Block(const std::vector<T>& values)
    {
        if constexpr (std::is_same_v<T, GAO_st_GameObject>) {
            // Game objects live in the store: one object goes there.
            if (values.size() == 1) {
                GAO_st_GameObject* o = NewStoreObject();
                if (o) {
                    *o = values[0];
                    m_Objects.push_back(o);
                }
                return o;
            }
        }
        return static_cast<T*>(Own(values.data(), u32(values.size() * sizeof(T))));
    }
    // Records of the engine's own (a callback, a bank, a model) in memory
    // the engine keeps for itself, never script data: a script cannot hand
    // over a record it made.
    template <typename T>
    T* Records(const std::vector<T>& values)
    {
        auto* p = static_cast<T*>(ENG_fn_pAlignedAlloc16(u32(values.empty() ? 1 : values.size() * sizeof(T))));
        if (!values.empty())
            std::memcpy(static_cast<void*>(p), values.data(), values.size() * sizeof(T));
        m_Records.push_back(p);
        return p;
    }
    // An AI array of the kind holding the elements.
    template <typename T>
    AI_st_ArrayHandle Array(const std::vector<T>& elements, u8 ucKind)
    {
        const AI_st_ArrayHandle h = AI_fn_hCreateArray(sizeof(T), s32(elements.size()), ucKind, nullptr, 0);
        if (AI_st_Array* a = AI_fn_pGetArray(h)) {
            if (!elements.empty())
                std::memcpy(a->m_pData, elements.data(), elements.size() * sizeof(T));
            a->m_lCount = s32(elements.size());
            m_Arrays.push_back(h);
        }
        return h;
    }

    // Calls the id with the cells on an empty stack, the object current, the
    // result pushed as its kind says.
    CallResult operator()(u16 uwId, u8 ucKind, const std::vector<u32>& aulCells, GAO_st_GameObject* pCurrent = nullptr)
    {
        KovaTools::NodeWriter w;
        w.Call(uwId, u8(aulCells.size()), ucKind);
        const u32 ulNode = w.Words()[0];
        m_pContext->m_pulStackTop = m_pContext->m_pulStackBase;
        MakeCurrent(pCurrent);
        AI_fn_bPushCells(m_pContext, aulCells.data(), u32(aulCells.size()));
        AI_fn_vCallEngineFunction(m_pContext, u8(ulNode & 0xFFu), u16(ulNode >> 16));
        return Stack();
    }

    void ExpectAnswers(const std::vector<CallCase>& cases)
    {
        for (const CallCase& c : cases)
            EXPECT_EQ((*this)(c.uwId, c.ucKind, c.aulCells).Word(), c.ulExpected) << "id " << c.uwId;
    }

    // Runs a program of nodes (a call and its argument nodes) through the
    // interpreter on an empty stack.
    CallResult Run(const KovaTools::NodeWriter& w, GAO_st_GameObject* pCurrent = nullptr)
    {
        auto* pNodes = static_cast<u8*>(Own(w.Words().data(), u32(w.Words().size() * 4)));
        m_pContext->m_pulStackTop = m_pContext->m_pulStackBase;
        MakeCurrent(pCurrent);
        AI_fn_pucRunNode(m_pContext, pNodes);
        return Stack();
    }

private:
    // A block stands for what a script hands over of its own data (a
    // variable, an array's elements): script data, as the AI layer makes it.
    void* Own(const void* pData, size_t ulBytes)
    {
        void* p = AI_fn_pvNewScriptData(u32(ulBytes ? ulBytes : 1));
        if (ulBytes)
            std::memcpy(p, pData, ulBytes);
        m_Blocks.push_back(p);
        return p;
    }
    void MakeCurrent(GAO_st_GameObject* p)
    {
        m_pContext->m_pstRunningObject = p;
        m_pContext->m_pstTargetObject = p;
    }
    CallResult Stack() const
    {
        return CallResult{std::vector<u32>(m_pContext->m_pulStackBase, m_pContext->m_pulStackTop)};
    }

    AI_st_Context* m_pContext;
    std::vector<void*> m_Blocks;
    std::vector<void*> m_Records;
    std::vector<GAO_st_GameObject*> m_Objects;
    std::vector<AI_st_ArrayHandle> m_Arrays;
};

// The whole registration list in the table of a context made as AI start
// makes it, with the string pool and the array table.
inline std::vector<AI_st_EngineFunctionPair> EngineFunctionList()
{
    u32 n = 0;
    const AI_st_EngineFunctionPair* p = AI_fn_pstGetEngineFunctionList(&n);
    return std::vector<AI_st_EngineFunctionPair>(p, p + n);
}

class EngineCallTest : public ContextTest {
protected:
    void SetUp() override
    {
        m_bOwnPool = !AI_g_pstStringPool && AI_fn_bCreateStringPool();
        m_bOwnArrays = !AI_g_pstArrayTable && AI_fn_bCreateArrayTable();
        MakeContext(EngineFunctionList());
        m_pCall = std::make_unique<EngineCall>(m_pContext);
    }
    void TearDown() override
    {
        m_pCall.reset();
        ContextTest::TearDown();
        if (m_bOwnArrays)
            AI_fn_vFreeArrayTable();
        if (m_bOwnPool)
            AI_fn_vFreeStringPool();
    }
    EngineCall& Call() { return *m_pCall; }

    std::unique_ptr<EngineCall> m_pCall;
    bool m_bOwnPool = false;
    bool m_bOwnArrays = false;
};

// A context made as AI start makes it, its table holding the whole
// registration list, for fixtures that set up their own engine state first
// (Make after it, Undo before it goes).
class EngineCallContext {
public:
    void Make()
    {
        m_Functions = EngineFunctionList();
        AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
        m_bOwnArrays = !AI_g_pstArrayTable && AI_fn_bCreateArrayTable();
        m_pContext = AI_fn_pstCreateContext();
        ASSERT_NE(m_pContext, nullptr);
        AI_fn_vBuildFunctionTable(m_pContext);
        m_pCall = std::make_unique<EngineCall>(m_pContext);
    }
    void Undo()
    {
        m_pCall.reset();
        AI_fn_vDestroyContext();
        AI_fn_vRegisterEngineFunctions(nullptr, 0);
        if (m_bOwnArrays)
            AI_fn_vFreeArrayTable();
    }
    EngineCall& Call() { return *m_pCall; }
    AI_st_Context* Context() const { return m_pContext; }

private:
    std::vector<AI_st_EngineFunctionPair> m_Functions;
    AI_st_Context* m_pContext = nullptr;
    std::unique_ptr<EngineCall> m_pCall;
    bool m_bOwnArrays = false;
};

// The same with game objects written with the world writer and loaded from
// a big file as a world's objects are.
class EngineCallWorldTest : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitEngineState();
        ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
        WOR_fn_vInitMatchTable(ENG_fn_pstGetEngineState());
        m_Context.Make();
        m_pContext = m_Context.Context();
    }
    void TearDown() override
    {
        m_Context.Undo();
        for (GAO_st_GameObject* o : m_Objects)
            GAO_fn_lRelease(o, 0);
        WOR_fn_vDeinitMatchTable(ENG_fn_pstGetEngineState());
        if (ENG_st_EngineState* state = ENG_fn_pstGetEngineState())
            ENG_fn_vReleaseEngineState(state);
        ENG_fn_vSetEngineState(nullptr);
        ENG_fn_vCloseGameObjectStore();
        BigFileTest::TearDown();
    }
    // Writes the objects at keys 0x900 up, opens the file and loads them.
    std::vector<GAO_st_GameObject*> Objects(const std::vector<KovaTools::GameObject>& objects)
    {
        KovaTools::BigFileWriter w;
        for (size_t i = 0; i < objects.size(); ++i)
            w.Add(u32(0x900 + i), KovaTools::kTypeGameObject, KovaTools::MakeGameObject(objects[i]));
        EXPECT_TRUE(OpenMain(w));
        std::vector<GAO_st_GameObject*> loaded;
        for (size_t i = 0; i < objects.size(); ++i) {
            auto* o = static_cast<GAO_st_GameObject*>(Load(u32(0x900 + i), 1));
            EXPECT_NE(o, nullptr) << i;
            if (o)
                m_Objects.push_back(o);
            loaded.push_back(o);
        }
        return loaded;
    }
    EngineCall& Call() { return m_Context.Call(); }

    EngineCallContext m_Context;
    AI_st_Context* m_pContext = nullptr;
    std::vector<GAO_st_GameObject*> m_Objects;
};


}  // namespace kova_test
