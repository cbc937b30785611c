// The AI context: what AI start leaves in it, the run-state save stack and
// the bounds of the value stack and of nested runs.
#include "engine/ai/ai_conditions.h"
#include "engine/ai/ai_fixture.h"

#include <cstdint>

namespace kova_test {
namespace {

u32 Seven(void*, const u32*)
{
    return 7;
}

using ContextStart = ContextTest;

TEST_F(ContextStart, HasItsStackItsTableAndItsConditions)
{
    MakeContext({{10, &Seven}, {1104, &Seven}, {3381, &Seven}});
    const AI_st_Context& c = *m_pContext;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.m_pulStackBase) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m_pContext) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<const u8*>(c.m_pulStackEnd) - reinterpret_cast<const u8*>(c.m_pulStackBase), 8192);
    EXPECT_EQ(c.m_pulStackTop, c.m_pulStackBase);
    EXPECT_EQ(c.m_pNextNode, nullptr);

    for (u32 id = 0; id < AI_C_ulFunctionSlots; ++id) {
        const bool registered = id == 10 || id == 1104 || id == 3381;
        EXPECT_EQ(c.m_stFunctions.m_apfnSlots[id] != nullptr, registered) << id;
    }
    const AI_tdpfnCondition conditions[] = {nullptr,
                                            &AI_fn_bCondWaitTime,
                                            &AI_fn_bCondMessageWaiting,
                                            &AI_fn_bCondRequestGone,
                                            &AI_fn_bCondRequestGoneAlt,
                                            &AI_fn_bCondFrameCount};
    for (u32 slot = 0; slot < AI_C_ulConditionSlots; ++slot)
        EXPECT_EQ(c.m_apfnConditions[slot], slot < 6 ? conditions[slot] : nullptr) << slot;
    EXPECT_EQ(c.m_ulPendingCount, 0u);
    EXPECT_EQ(c.m_stLeavingObjects.m_ulCount, 0u);
}

// Each level of a nested run keeps all 17 fields; three levels come back in
// order.
TEST_F(ContextStart, SavedRunStatesComeBackInOrder)
{
    MakeContext();
    AI_st_Context& c = *m_pContext;
    auto Fill = [&c](u8 n) {
        auto p = [n](uintptr_t k) { return reinterpret_cast<void*>(0x1000u * n + 16u * k); };
        c.m_pstRunningObject = static_cast<GAO_st_GameObject*>(p(1));
        c.m_pstCurrentBlock = static_cast<AI_st_ObjectAI*>(p(2));
        c.m_pstCurrentModel = static_cast<AI_st_Model*>(p(3));
        c.m_pstTrackEntry = static_cast<AI_st_Track*>(p(4));
        c.m_ucModelIndex = n;
        c.m_pstTargetObject = static_cast<GAO_st_GameObject*>(p(5));
        c.m_pstVariableBlock = static_cast<AI_st_ObjectAI*>(p(6));
        c.m_pstVariableModel = static_cast<AI_st_Model*>(p(7));
        c.m_ucVariableModelIndex = u8(n + 1);
        c.m_ucStateIndex = u8(n + 2);
        c.m_uwFunctionIndex = u16(n + 3);
        c.m_ucTrackIndex = u8(n + 4);
        c.m_pStateRecord = static_cast<u8*>(p(8));
        c.m_pFunctionRecord = static_cast<u8*>(p(9));
        c.m_pulStackTop = c.m_pulStackBase + n * 10;
        c.m_pulFrameBase = c.m_pulStackBase + n * 5;
        c.m_pNextNode = static_cast<u8*>(p(10));
    };
    auto Expect = [&c](u8 n) {
        auto p = [n](uintptr_t k) { return reinterpret_cast<void*>(0x1000u * n + 16u * k); };
        EXPECT_EQ(c.m_pstRunningObject, p(1));
        EXPECT_EQ(c.m_pstCurrentBlock, p(2));
        EXPECT_EQ(c.m_pstCurrentModel, p(3));
        EXPECT_EQ(c.m_pstTrackEntry, p(4));
        EXPECT_EQ(c.m_ucModelIndex, n);
        EXPECT_EQ(c.m_pstTargetObject, p(5));
        EXPECT_EQ(c.m_pstVariableBlock, p(6));
        EXPECT_EQ(c.m_pstVariableModel, p(7));
        EXPECT_EQ(c.m_ucVariableModelIndex, n + 1);
        EXPECT_EQ(c.m_ucStateIndex, n + 2);
        EXPECT_EQ(c.m_uwFunctionIndex, n + 3);
        EXPECT_EQ(c.m_ucTrackIndex, n + 4);
        EXPECT_EQ(c.m_pStateRecord, p(8));
        EXPECT_EQ(c.m_pFunctionRecord, p(9));
        EXPECT_EQ(c.m_pulStackTop, c.m_pulStackBase + n * 10);
        EXPECT_EQ(c.m_pulFrameBase, c.m_pulStackBase + n * 5);
        EXPECT_EQ(c.m_pNextNode, p(10));
    };
    for (u8 n = 1; n <= 3; ++n) {
        Fill(n);
        ASSERT_TRUE(AI_fn_bSaveRunState(&c));
    }
    Fill(4);
    EXPECT_EQ(AI_g_ulSaveDepth, 3u);
    for (u8 n = 3; n >= 1; --n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(AI_fn_pRestoreRunState(&c), reinterpret_cast<u8*>(0x1000u * n + 160u));
        Expect(n);
    }
    EXPECT_EQ(AI_g_ulSaveDepth, 0u);
}

// A 33rd nested run and a push past the 2,048th cell stop the run with an
// AI error naming the model, the state and the node offset; nothing is
// written beyond the stack or the save stack, and the context works on.
TEST_F(ContextStart, BoundsStopTheRunWithAnAiError)
{
    MakeContext();
    AI_st_Context& c = *m_pContext;
    ErrorLog log;
    u8 record[64] = {};
    c.m_pStateRecord = record;
    c.m_pNextNode = record + 12;
    c.m_ucStateIndex = 2;
    for (u32 i = 0; i < AI_C_ulSaveDepth; ++i)
        ASSERT_TRUE(AI_fn_bSaveRunState(&c));
    EXPECT_FALSE(AI_fn_bSaveRunState(&c));
    EXPECT_EQ(AI_g_ulSaveDepth, AI_C_ulSaveDepth);
    EXPECT_EQ(c.m_ucStop, 1);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("nested runs"), std::string::npos);
    EXPECT_NE(log.Errors()[0].find("model 0xFFFFFFFF, state 2, node offset 12"), std::string::npos);
    while (AI_g_ulSaveDepth)
        AI_fn_pRestoreRunState(&c);

    c.m_ucStop = 0;
    c.m_pulStackTop = c.m_pulStackBase;
    std::vector<u32> cells(AI_C_ulStackCells - 1, 5);
    ASSERT_TRUE(AI_fn_bPushCells(&c, cells.data(), u32(cells.size())));
    EXPECT_TRUE(AI_fn_bPushCell(&c, 6));
    EXPECT_EQ(c.m_pulStackTop, c.m_pulStackEnd);
    EXPECT_FALSE(AI_fn_bPushCell(&c, 7));
    EXPECT_EQ(c.m_pulStackTop, c.m_pulStackEnd);
    EXPECT_EQ(c.m_ucStop, 1);
    // The cell not pushed would leave its reader the cells under it.
    EXPECT_EQ(c.m_ucFailed, 1);
    EXPECT_EQ(log.Count("value stack full"), 1u);
    c.m_ucFailed = 0;  // a failed run logs nothing more; the lines below are logged as a new run's

    // A matrix that does not fit is not pushed either.
    c.m_pulStackTop = c.m_pulStackEnd - 15;
    const float matrix[16] = {};
    AI_fn_vPushMatrix(matrix, &c);
    EXPECT_EQ(c.m_pulStackTop, c.m_pulStackEnd - 15);
    c.m_ucFailed = 0;
    c.m_pulStackTop = c.m_pulStackEnd - 16;
    AI_fn_vPushMatrix(matrix, &c);
    EXPECT_EQ(c.m_pulStackTop, c.m_pulStackEnd);

    // Popping below the base: an error and an empty stack, never a read
    // before it.
    c.m_pulStackTop = c.m_pulStackBase + 1;
    EXPECT_EQ(AI_fn_pPopBlock(&c, 8), c.m_pulStackBase);
    EXPECT_EQ(c.m_pulStackTop, c.m_pulStackBase);
    EXPECT_EQ(AI_fn_ulPopCell(&c), 0u);
    EXPECT_EQ(log.Count("AI error"), 4u);  // the matrix's "value stack full" repeats the push's
    // A restore with nothing saved restores nothing.
    c.m_pNextNode = record;
    EXPECT_EQ(AI_fn_pRestoreRunState(&c), record);
}

// A fault met every frame is logged once per model, state and node; its
// repeats are counted and reported in one line, after which it is new again.
TEST_F(ContextStart, ARepeatedErrorIsLoggedOnceAndCounted)
{
    MakeContext();
    AI_st_Context& c = *m_pContext;
    ErrorLog log;
    u8 record[64] = {};
    c.m_pStateRecord = record;
    c.m_ucStateIndex = 1;
    for (u32 ulFrame = 0; ulFrame < 3; ++ulFrame) {
        for (u32 ulNode : {8u, 16u}) {
            c.m_pNextNode = record + ulNode;
            AI_fn_vLogError(&c, "a fault");
        }
    }
    c.m_ucStateIndex = 2;
    AI_fn_vLogError(&c, "a fault");
    AI_fn_vLogError(&c, "another fault");
    ASSERT_EQ(log.Errors().size(), 4u);
    EXPECT_NE(log.Errors()[0].find("state 1, node offset 8"), std::string::npos);
    EXPECT_NE(log.Errors()[1].find("state 1, node offset 16"), std::string::npos);

    AI_fn_vReportRepeatedErrors();
    EXPECT_EQ(log.Count("repeated 2 more times"), 2u);
    EXPECT_EQ(log.Count("repeated"), 2u);
    AI_fn_vLogError(&c, "a fault");
    EXPECT_EQ(log.Errors().size(), 7u);
}

// An error line names the node within the record that runs: a function's
// with its number while one runs, else the state's. A node pointer that lies
// outside that record's code (another record's, left by a run that stood
// there) names no node.
TEST_F(ContextStart, AnErrorNamesItsNodeOnlyWithinTheRunningRecord)
{
    MakeContext();
    AI_st_Context& c = *m_pContext;
    u8 state[64] = {};
    u8 function[64] = {};
    const struct {
        const char* what;
        u8* pFunctionRecord;
        u8* pNode;
        const char* place;
    } rows[] = {
        {"in the state", nullptr, state + 12, "(model 0xFFFFFFFF, state 1, node offset 12)"},
        {"at the state's code end", nullptr, state + 32, "(model 0xFFFFFFFF, state 1, node offset 32)"},
        {"past the state's code", nullptr, state + 36, "(model 0xFFFFFFFF, state 1, node offset -1)"},
        {"in a function, at the state's node", function, state + 12,
         "(model 0xFFFFFFFF, state 1, function 3, node offset -1)"},
        {"in a function", function, function + 8, "(model 0xFFFFFFFF, state 1, function 3, node offset 8)"},
        {"in the state, at a function's node", nullptr, function + 8, "(model 0xFFFFFFFF, state 1, node offset -1)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        c.m_ucFailed = 0;
        c.m_pStateRecord = state;
        c.m_pFunctionRecord = r.pFunctionRecord;
        c.m_uwFunctionIndex = r.pFunctionRecord ? 3 : AI_C_uwNoFunction;
        c.m_ucStateIndex = 1;
        c.m_pCodeEnd = (r.pFunctionRecord ? r.pFunctionRecord : state) + 32;
        c.m_pNextNode = r.pNode;
        ErrorLog log;
        AI_fn_vLogError(&c, "a fault");
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_NE(log.Errors()[0].find(r.place), std::string::npos) << log.Errors()[0];
        AI_fn_vReportRepeatedErrors();
    }
    c.m_pStateRecord = c.m_pFunctionRecord = c.m_pNextNode = nullptr;
    AI_fn_vRunOutsideRecords(&c);
}

TEST_F(ContextStart, PopBlockTakesWholeCells)
{
    MakeContext();
    AI_st_Context& c = *m_pContext;
    const u32 cells[4] = {1, 2, 3, 4};
    ASSERT_TRUE(AI_fn_bPushCells(&c, cells, 4));
    u32* block = AI_fn_pPopBlock(&c, 5);  // two cells
    EXPECT_EQ(block, c.m_pulStackBase + 2);
    EXPECT_EQ(block[0], 3u);
    EXPECT_EQ(AI_fn_ulPopCell(&c), 2u);
}

}  // namespace
}  // namespace kova_test
