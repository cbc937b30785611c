#pragma once
// Fixtures of the AI core tests: an AI context with a chosen engine-function
// list, a log sink that keeps the AI errors, and a big file whose models,
// stored memory and blocks are written with the AI writers of tools/lib and
// loaded through the loader as the engine loads them.
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_function_table.h"
#include "engine/ai/ai_memory.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_object_lists.h"
#include "engine/ai/ai_resources.h"
#include "engine/foundation/loa_big_fixture.h"
#include "tests/common/error_log.h"
#include "tools/lib/ai_writer.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova_test {

// A record of a statement whose value words (up to four) take the
// references, then a return (word 5, a statement an exit entry may name).
inline KovaTools::AiCodeRecord Record(std::vector<KovaTools::AiCodeRecord::Reference> references = {}, u16 locals = 0)
{
    KovaTools::AiCodeRecord r;
    r.locals = locals;
    // A structure initialisation of an extended offset: words 1 to 4 of
    // the code are values, where references may land.
    r.nodes = {0x7FFF2200u, 0, 0, 0, 0, 0x1900u};
    r.references = std::move(references);
    return r;
}
inline KovaTools::AiCodeRecord Absent()
{
    return KovaTools::AiCodeRecord::Inherited();
}

// A context made as AI start makes it, with the given engine functions.
class ContextTest : public ::testing::Test {
protected:
    void MakeContext(const std::vector<AI_st_EngineFunctionPair>& functions = {})
    {
        m_Functions = functions;
        AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
        m_pContext = AI_fn_pstCreateContext();
        ASSERT_NE(m_pContext, nullptr);
        AI_fn_vBuildFunctionTable(m_pContext);
    }
    void TearDown() override
    {
        AI_fn_vDestroyContext();
        AI_fn_vRegisterEngineFunctions(nullptr, 0);
    }

    std::vector<AI_st_EngineFunctionPair> m_Functions;
    AI_st_Context* m_pContext = nullptr;
};

// The AI resource types registered with the loader, and helpers that write
// and load AI resources.
class AiLoadTest : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        LOA_fn_lRegisterType(&AI_fn_pstLoadModel, AI_C_uwTypeModel);
        LOA_fn_lRegisterType(&AI_fn_pLoadObjectAI, AI_C_uwTypeStoredMemory);
        LOA_fn_lRegisterType(&LoadBlock, kTypeBlock);
        LOA_fn_lRegisterType(&LoadThing, kTypeThing);
        LOA_fn_lRegisterType(&LoadThing, AI_C_uwTypeMaterial);
        AI_fn_vSetResourceRelease(AI_C_uwTypeMaterial, &ReleaseThing);
        Released().clear();
        AI_g_ucPhaseCounter = 0;
        Blocks().clear();
    }
    void TearDown() override
    {
        for (AI_st_ObjectAI* p : Blocks())
            AI_fn_vFreeObjectAI(p);
        Blocks().clear();
        EXPECT_EQ(AI_fn_ulGetModelCount(), 0u) << "a test left models behind";
        AI_fn_vSetResourceRelease(AI_C_uwTypeMaterial, nullptr);
        BigFileTest::TearDown();
        for (Thing* t : Things())
            ENG_fn_vAlignedFree16(t);
        Things().clear();
    }

    // A test type whose entries hold only a stored AI block, read as the
    // game-object loader reads it.
    static constexpr LOA_TypeId kTypeBlock = 0x7A7A;
    // Counted resources of a test type, and of the material type, made on
    // the engine's allocator (below 4 GB, so they travel in cells). A
    // material is released through the release the test registers.
    static constexpr LOA_TypeId kTypeThing = 0x7B7B;
    struct Thing {
        u16 m_uwRefCount;
        u32 m_ulKey;
    };
    static std::vector<Thing*>& Things()
    {
        static std::vector<Thing*> s;
        return s;
    }
    static std::vector<u32>& Released()
    {
        static std::vector<u32> s;
        return s;
    }
    static void* LoadThing(s32 index, void*, u32, u32)
    {
        BIG_fn_ulOpenEntry(index);
        auto* t = static_cast<Thing*>(ENG_fn_pAlignedAlloc16(sizeof(Thing)));
        t->m_uwRefCount = 0;
        t->m_ulKey = BIG_fn_ulIndexToKey(index);
        Things().push_back(t);
        return t;
    }
    static void ReleaseThing(void* p)
    {
        auto* t = static_cast<Thing*>(p);
        Released().push_back(t->m_ulKey);
        if (t->m_uwRefCount)
            --t->m_uwRefCount;
    }
    static Thing* LoadedThing(u32 key)
    {
        return static_cast<Thing*>(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(key)));
    }
    void AddThing(u32 key, LOA_TypeId type = kTypeThing)
    {
        m_Writer.Add(key, type, KovaTools::MakeEntry(KovaTools::Bytes{1, 2, 3, 4}));
    }
    static std::vector<AI_st_ObjectAI*>& Blocks()
    {
        static std::vector<AI_st_ObjectAI*> s;
        return s;
    }
    static void* LoadBlock(s32 index, void*, u32, u32)
    {
        BIG_fn_ulOpenEntry(index);
        if (!BIG_fn_pGetLoadBuffer()->m_pstRecord)
            return nullptr;
        AI_st_ObjectAI* p = AI_fn_pstReadObjectAI();
        if (p)
            Blocks().push_back(p);
        // The loader records an object per key: a holder with a count.
        static u16 s_uwHolder[64];
        return p ? &s_uwHolder[Blocks().size() % 64] : nullptr;
    }

    // Writes the archive and opens it.
    void Open() { ASSERT_TRUE(OpenMain(m_Writer)); }
    void AddModel(u32 key, const KovaTools::AiModel& model) { m_Writer.Add(key, AI_C_uwTypeModel, KovaTools::MakeAiModel(model)); }

    AI_st_Model* LoadModel(u32 key, u8 addRef = 1) { return static_cast<AI_st_Model*>(Load(key, addRef)); }
    // Loads a block entry; its block is the last one made.
    AI_st_ObjectAI* LoadBlockKey(u32 key)
    {
        const size_t before = Blocks().size();
        Load(key, 0);
        return Blocks().size() > before ? Blocks().back() : nullptr;
    }
    // Frees a block made by LoadBlockKey before the fixture does.
    static void FreeBlock(AI_st_ObjectAI* p)
    {
        for (auto it = Blocks().begin(); it != Blocks().end(); ++it)
            if (*it == p) {
                Blocks().erase(it);
                break;
            }
        AI_fn_vFreeObjectAI(p);
    }

    KovaTools::BigFileWriter m_Writer;
};

}  // namespace kova_test
