// AI arrays through the typed call: growth, element order after stores,
// insertions and removals (positions outside the array change nothing),
// search, whole elements returned and pushed on the value stack, handles
// that die, the full table, string elements that release what they held,
// and record arrays holding their type.
#include "engine/ai/functions/ai_array_functions.h"

#include "engine/ai/ai_model.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_function_call.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"
#include "tests/common/error_log.h"

namespace kova_test {
namespace {

using E = EngineCall;
using ArrayFunctions = EngineCallTest;
constexpr u8 W = AI_C_ucKindWord;
constexpr u8 kInts = 6;

std::vector<s32> Contents(AI_st_ArrayHandle h)
{
    const AI_st_Array* a = AI_fn_pGetArray(h);
    if (!a)
        return {};
    const auto* p = reinterpret_cast<const s32*>(a->m_pData);
    return std::vector<s32>(p, p + a->m_lCount);
}

TEST_F(ArrayFunctions, VectorsGrowByDoublingAndComeBackWholeOnTheStack)
{
    const AI_st_ArrayHandle h = Call()(1750, W, {0, 9, 2}).Int();
    ASSERT_TRUE(Call()(1770, AI_C_ucKindBool, {u32(h)}).Bool());
    for (f32 f : {1.0f, 2.0f, 3.0f})
        Call()(1754, W, {u32(h), E::Cell(Call().Vector(f, f + 10, f + 20))});
    EXPECT_EQ(Call()(1760, W, {u32(h)}).Int(), 3);
    EXPECT_EQ(AI_fn_pGetArray(h)->m_lCapacity, 4);

    // Returned: two cells pushed, the third the answer.
    const CallResult get = Call()(1762, W, {u32(h), 1});
    EXPECT_EQ(get.m_aulStack, (std::vector<u32>{E::Float(2), E::Float(12), E::Float(22)}));
    // Pushed: the three cells, then the size as the answer.
    const CallResult push = Call()(1769, W, {u32(h), 1});
    EXPECT_EQ(push.m_aulStack, (std::vector<u32>{E::Float(2), E::Float(12), E::Float(22), 12}));
    EXPECT_EQ(Call()(1761, W, {u32(h)}).m_aulStack, (std::vector<u32>{E::Float(3), E::Float(13), E::Float(23)}));
    EXPECT_EQ(Call()(1768, W, {u32(h)}).m_aulStack,
              (std::vector<u32>{E::Float(3), E::Float(13), E::Float(23), 12}));
    // A position past the end reads zeros.
    EXPECT_EQ(Call()(1762, W, {u32(h), 3}).m_aulStack, (std::vector<u32>{0, 0, 0}));

    EXPECT_EQ(Call()(1755, W, {u32(h)}).m_aulStack, (std::vector<u32>{E::Float(3), E::Float(13), E::Float(23)}));
    EXPECT_EQ(Call()(1765, W, {u32(h)}).m_aulStack,
              (std::vector<u32>{E::Float(2), E::Float(12), E::Float(22), 12}));
    EXPECT_EQ(Call()(1760, W, {u32(h)}).Int(), 1);
    Call()(1753, W, {u32(h)});
    EXPECT_EQ(Call()(1760, W, {u32(h)}).Int(), 0);
    EXPECT_EQ(Call()(1755, W, {u32(h)}).m_aulStack, (std::vector<u32>{0})) << "empty: nothing pushed";
    EXPECT_EQ(Call()(1768, W, {u32(h)}).m_aulStack, (std::vector<u32>{0}));
    EXPECT_EQ(Call()(1771, W, {u32(h)}).Int(), 0);
}

TEST_F(ArrayFunctions, StoresInsertionsAndRemovalsKeepTheDocumentedOrder)
{
    enum : s32 { a = 10, b = 11, c = 12, d = 13, x = 99 };
    auto* px = Call().Block<s32>({x});
    const u32 ulX = E::Cell(px);
    // A block of two bytes: a sized call of size 4 reads nothing from it.
    const u32 ulShort = E::Cell(Call().Block<u16>({u16(x)}));
    struct Case {
        const char* what;
        std::vector<s32> before;
        u16 uwId;
        std::vector<u32> aulAfterHandle;
        std::vector<s32> after;
    } cases[] = {
        {"remove, last takes the place", {a, b, c, d}, 1758, {1, 0}, {a, d, c}},
        {"remove keeping order", {a, b, c, d}, 1758, {1, 1}, {a, c, d}},
        {"remove the last", {a, b}, 1758, {1, 0}, {a}},
        {"insert with shift", {a, b}, 1757, {0, x, 1}, {x, a, b}},
        {"insert without shift", {a, b}, 1757, {0, x, 0}, {x, b, a}},
        {"insert at the count appends", {a, b}, 1757, {2, x, 1}, {a, b, x}},
        {"sized insert with shift", {a, b}, 1767, {1, ulX, 4, 1}, {a, x, b}},
        {"set overwrites", {a, b}, 1756, {1, x}, {a, x}},
        {"set at the count appends", {a, b}, 1756, {2, x}, {a, b, x}},
        {"sized set reads the value", {a, b}, 1766, {0, ulX, 4}, {x, b}},
        {"append", {a}, 1754, {x}, {a, x}},
        {"sized append reads the value", {a}, 1764, {ulX, 4}, {a, x}},
        {"sized append of a block shorter than its size", {a}, 1764, {ulShort, 4}, {a}},
        {"sized set of a block shorter than its size", {a, b}, 1766, {0, ulShort, 4}, {a, b}},
        {"sized insert of a block shorter than its size", {a, b}, 1767, {1, ulShort, 4, 1}, {a, b}},
        // Positions outside the array change nothing.
        {"set past the count", {a, b}, 1756, {3, x}, {a, b}},
        {"set before 0", {a, b}, 1756, {E::Int(-1), x}, {a, b}},
        {"insert past the count", {a, b}, 1757, {3, x, 1}, {a, b}},
        {"insert before 0", {a, b}, 1757, {E::Int(-1), x, 0}, {a, b}},
        {"remove at the count", {a, b}, 1758, {2, 1}, {a, b}},
        {"remove before 0", {a, b}, 1758, {E::Int(-1), 0}, {a, b}},
    };
    for (const Case& k : cases) {
        const AI_st_ArrayHandle h = Call().Array<s32>(k.before, kInts);
        std::vector<u32> cells{u32(h)};
        cells.insert(cells.end(), k.aulAfterHandle.begin(), k.aulAfterHandle.end());
        Call()(k.uwId, W, cells);
        EXPECT_EQ(Contents(h), k.after) << k.what;
    }
}

TEST_F(ArrayFunctions, ReadsOutsideTheArrayAnswerZeroAndSearchesStartAfterTheStart)
{
    const AI_st_ArrayHandle h = Call().Array<s32>({5, 7, 5}, kInts);
    Call().ExpectAnswers({
        {1762, W, {u32(h), E::Int(-1)}, 0},
        {1762, W, {u32(h), 3}, 0},
        {1762, W, {u32(h), 2}, 5},
        {1763, W, {u32(h), 5, E::Int(-1)}, 0},
        {1763, W, {u32(h), 5, 0}, 2},
        {1763, W, {u32(h), 5, 2}, E::Int(-1)},
        {1763, W, {u32(h), 8, E::Int(-1)}, E::Int(-1)},
        {1763, W, {E::Int(-1), 5, E::Int(-1)}, E::Int(-1)},
        {1761, W, {u32(h)}, 5},
        {1760, W, {E::Int(-1)}, 0},
    });
    const u32 ulValues = E::Cell(Call().Block<s32>({4, 9, 4, 9}));
    Call().ExpectAnswers({
        {1773, W, {ulValues, 4, 9, E::Int(-1)}, 1},
        {1773, W, {ulValues, 4, 9, 1}, 3},
        {1773, W, {ulValues, 3, 9, 1}, E::Int(-1)},
        {1773, W, {0, 4, 9, E::Int(-1)}, E::Int(-1)},
    });
    // Values are read as words: a block at an odd address is refused by the
    // function itself (-1), called past the call node's check, though it
    // holds the count's bytes and a 9 in its second word.
    u8* pucBytes = Call().Block<u8>(std::vector<u8>(17, 0));
    pucBytes[1 + 4] = 9;
    EXPECT_EQ(s32(CallEngineFunction(1773, {E::Cell(pucBytes + 1), 4, 9, E::Int(-1)})), -1);
}

TEST_F(ArrayFunctions, HandlesDieWithTheirArraysAndTheTableRefusesThe4001st)
{
    EXPECT_FALSE(Call()(1770, AI_C_ucKindBool, {E::Int(-1)}).Bool());
    const AI_st_ArrayHandle h = Call()(1750, W, {0, 6, 0}).Int();
    EXPECT_TRUE(Call()(1770, AI_C_ucKindBool, {u32(h)}).Bool());
    EXPECT_EQ(Call()(1771, W, {u32(h)}).Int(), 0);
    EXPECT_FALSE(Call()(1770, AI_C_ucKindBool, {u32(h)}).Bool());
    Call()(1754, W, {u32(h), 1});  // a dead handle does nothing
    EXPECT_EQ(Call()(1750, W, {0, 0, 4}).Int(), -1) << "kind 0 has no element size";

    std::vector<AI_st_ArrayHandle> handles;
    for (s32 i = 0; i < AI_C_lArraySlots; ++i) {
        handles.push_back(Call()(1750, W, {0, 6, 0}).Int());
        ASSERT_NE(handles.back(), -1) << i;
    }
    EXPECT_EQ(Call()(1750, W, {0, 6, 0}).Int(), -1);
    for (AI_st_ArrayHandle hh : handles)
        AI_fn_lDestroyArray(hh);
}

TEST_F(ArrayFunctions, LevelReserveAndStringElementsReleasedWhenOverwritten)
{
    const AI_st_ArrayHandle h = Call()(1750, W, {0, AI_C_ucArrayNarrowStrings, 1}).Int();
    const u32 ulOld = E::PoolString("old");
    Call()(1754, W, {u32(h), ulOld});
    Call()(1754, W, {u32(h), E::PoolString("two")});
    ASSERT_GE(AI_fn_lPoolStringUnit(Trov::CellToPointer(ulOld)), 0) << "the element holds it";
    Call()(1756, W, {u32(h), 0, E::PoolString("new")});
    EXPECT_LT(AI_fn_lPoolStringUnit(Trov::CellToPointer(ulOld)), 0) << "the old string's unit is free";
    EXPECT_EQ(Call()(1763, W, {u32(h), E::Cell(Call().Literal("two")), E::Int(-1)}).Int(), 1) << "texts compare";

    Call()(1752, W, {u32(h), 0x103});
    EXPECT_EQ(AI_fn_pGetArray(h)->m_ucLifetime, 3);
    Call()(1759, W, {u32(h), 10});
    EXPECT_EQ(AI_fn_pGetArray(h)->m_lCapacity, 10);
    Call()(1759, W, {u32(h), 1});
    EXPECT_EQ(AI_fn_pGetArray(h)->m_lCapacity, 2) << "never below the count";
    Call()(1771, W, {u32(h)});
}

TEST_F(ArrayFunctions, RecordArraysHoldTheirTypeAndPushWholeRecords)
{
    AI_st_Model* pType = AI_fn_pstNewModel();
    ASSERT_NE(pType, nullptr);
    pType->m_wRefCount = 1;
    pType->m_ulObjectMemorySize = 6;
    const AI_st_ArrayHandle h = Call()(1772, W, {0, E::Cell(pType), 1}).Int();
    ASSERT_NE(h, -1);
    EXPECT_EQ(AI_fn_pGetArray(h)->m_uwElementSize, 8);
    EXPECT_EQ(pType->m_wRefCount, 2);
    Call()(1764, W, {u32(h), E::Cell(Call().Block<u32>({0x11, 0x22})), 8});
    EXPECT_EQ(Call()(1769, W, {u32(h), 0}).m_aulStack, (std::vector<u32>{0x11, 0x22, 8}));
    // A record is copied whole: a block holding less of it appends nothing.
    Call()(1764, W, {u32(h), E::Cell(Call().Block<u32>({0x33})), 8});
    EXPECT_EQ(Call()(1760, W, {u32(h)}).Int(), 1);
    EXPECT_EQ(Call()(1772, W, {0, 0, 1}).Int(), -1) << "no type";
    Call()(1771, W, {u32(h)});
    EXPECT_EQ(pType->m_wRefCount, 1);
    AI_fn_vReleaseModel(pType);
}

// A destroy answers 0 whether or not it was done, so it is never refused on
// the run's budget: an array of text elements goes, with its strings, even
// when the run has nothing left to pay with.
class ArrayDestroyCharges : public RunCallTest {
protected:
    static AI_st_ArrayHandle& Texts()
    {
        static AI_st_ArrayHandle h{};
        return h;
    }
    static bool& Drain()
    {
        static bool b = false;
        return b;
    }
    static s64& Answer()
    {
        static s64 ll = 0;
        return ll;
    }
};

TEST_F(ArrayDestroyCharges, AnArrayIsDestroyedWhetherTheRunPaysOrNot)
{
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        if (Drain())
            AI_fn_bChargeItems(AI_fn_ullItemsLeft() + AI_C_ulWorkNodeItems);
        Answer() = AI_fn_lAiDestroyArray(Texts());
        return 0;
    };
    GAO_st_GameObject* o = Object(Model({Recording({})}));
    for (const bool bDrain : {false, true}) {
        SCOPED_TRACE(bDrain ? "past the budget" : "paid");
        // Elements enough that their strings cost the run nodes.
        Texts() = AI_fn_hCreateArray(4, 0, AI_C_ucArrayNarrowStrings, nullptr, 0);
        AI_st_Array* a = AI_fn_pGetArray(Texts());
        ASSERT_NE(a, nullptr);
        for (s32 i = 0; i < s32(4 * AI_C_ulTextNodeCharacters); ++i)
            AI_fn_vArraySetAt(a, i, Trov::PointerToCell("element"));
        Drain() = bDrain;
        Answer() = -7;
        ErrorLog log;
        Run(o);
        EXPECT_EQ(Answer(), 0);
        EXPECT_EQ(AI_fn_pGetArray(Texts()), nullptr);
        AI_fn_lDestroyArray(Texts());
    }
    Drain() = false;
}

}  // namespace
}  // namespace kova_test
