// AI arrays: the handle table (slot reuse, the high-water mark, rejected
// handles, lifetimes), element access with checked positions, growth, and
// the ownership of strings held by string elements and structure fields.
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_fixture.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_script_data.h"
#include "engine/ai/ai_string_pool.h"

#include <cstring>
#include <string>
#include <vector>

namespace kova_test {
namespace {

class Arrays : public ::testing::Test {
protected:
    void SetUp() override
    {
        AI_g_ucCompiledMode = 0;
        ASSERT_TRUE(AI_fn_bCreateStringPool());
        ASSERT_TRUE(AI_fn_bCreateArrayTable());
    }
    void TearDown() override
    {
        AI_fn_vFreeArrayTable();
        AI_fn_vFreeStringPool();
    }
    static AI_st_ArrayTable* Table() { return AI_g_pstArrayTable; }
    static AI_st_ArrayHandle NewNumbers() { return AI_fn_hCreateArray(4, 0, 6, nullptr, 0); }
    static AI_st_Array* NewStrings(u8 ucLifetime = 0)
    {
        AI_st_Array* a = AI_fn_pGetArray(AI_fn_hCreateArray(4, 0, AI_C_ucArrayNarrowStrings, nullptr, 0));
        if (a)
            a->m_ucLifetime = ucLifetime;
        return a;
    }
    // A temporary pool string, adopted by the element it is given to.
    static u32 Temp(const std::string& s) { return Trov::PointerToCell(AI_fn_szNewTempString(s.c_str())); }
    static std::string TextAt(const AI_st_Array* a, s32 p)
    {
        const char* sz = static_cast<const char*>(Trov::CellToPointer(u32(AI_fn_lArrayGetAt(a, p))));
        return sz ? sz : "<null>";
    }
    static u32* Slot(const AI_st_Array* a, s32 p, u32 ulOffset = 0)
    {
        return reinterpret_cast<u32*>(a->m_pData + size_t(p) * a->m_uwElementSize + ulOffset);
    }
    // Runs the pool has handed out and not taken back.
    static s32 LiveRuns()
    {
        const AI_st_StringPool* pool = AI_g_pstStringPool;
        s32 n = 0;
        for (u32 i = 0; i < AI_C_ulStringUnits; ++i) {
            const u32 m = 1u << (i & 31);
            n += (pool->m_aulUsed[i >> 5] & m) && !(pool->m_aulContinuation[i >> 5] & m);
        }
        return n;
    }
    static std::vector<std::string> Texts(const AI_st_Array* a)
    {
        std::vector<std::string> v;
        for (s32 p = 0; p < a->m_lCount; ++p)
            v.push_back(TextAt(a, p));
        return v;
    }
    // Every element owns its own run and nothing else is left in the pool.
    static void ExpectEachElementOwnsItsString(const AI_st_Array* a)
    {
        for (s32 p = 0; p < a->m_lCount; ++p)
            EXPECT_GE(AI_fn_lHeldUnit(Slot(a, p)), 0) << "element " << p;
        EXPECT_EQ(LiveRuns(), a->m_lCount);
    }
};

TEST_F(Arrays, TheTableHolds4000ArraysAndAFreedSlotIsReused)
{
    ErrorLog log;
    std::vector<AI_st_ArrayHandle> handles;
    for (s32 i = 0; i < AI_C_lArraySlots; ++i) {
        handles.push_back(NewNumbers());
        ASSERT_NE(handles.back(), AI_C_hNoArray) << i;
    }
    EXPECT_EQ(NewNumbers(), AI_C_hNoArray);
    EXPECT_EQ(log.Count("array table"), 1u);

    ASSERT_EQ(AI_fn_lDestroyArray(handles[1234]), 1);
    EXPECT_EQ(NewNumbers(), handles[1234]);
    EXPECT_EQ(NewNumbers(), AI_C_hNoArray);
}

TEST_F(Arrays, TheTopSlotLowersTheMarkALowerSlotHeadsTheFreeList)
{
    const AI_st_ArrayHandle h0 = NewNumbers(), h1 = NewNumbers(), h2 = NewNumbers();
    ASSERT_EQ(Table()->m_lHighWater, 3);

    ASSERT_EQ(AI_fn_lDestroyArray(h2), 1);
    EXPECT_EQ(Table()->m_lHighWater, 2);
    EXPECT_EQ(Table()->m_lFreeHead, -1);

    ASSERT_EQ(AI_fn_lDestroyArray(h0), 1);
    EXPECT_EQ(Table()->m_lHighWater, 2);
    EXPECT_EQ(Table()->m_lFreeHead, 0);

    // The most recently freed lower slot comes back first, then the top.
    EXPECT_EQ(NewNumbers(), h0);
    EXPECT_EQ(NewNumbers(), h2);
    EXPECT_NE(AI_fn_pGetArray(h1), nullptr);
}

TEST_F(Arrays, ForgedStaleAndUnusedHandlesAreRejected)
{
    const AI_st_ArrayHandle h0 = NewNumbers();
    const AI_st_ArrayHandle h1 = NewNumbers();
    NewNumbers();
    ASSERT_EQ(AI_fn_lDestroyArray(h0), 1);  // slot 0 is free, below the mark
    const struct {
        const char* name;
        AI_st_ArrayHandle h;
    } cases[] = {
        {"low half disturbed", AI_st_ArrayHandle(u32(h1) ^ 0x0002u)},
        {"high half disturbed", AI_st_ArrayHandle(u32(h1) ^ 0x00020000u)},
        {"destroyed array", h0},
        {"at the high-water mark", AI_fn_hMakeArrayHandle(3)},
        {"above the table", AI_fn_hMakeArrayHandle(4000)},
        {"the full-table answer", AI_C_hNoArray},
        {"the plain slot index", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AI_fn_pGetArray(c.h), nullptr) << c.name;
        EXPECT_EQ(AI_fn_lDestroyArray(c.h), 0) << c.name;
    }
    EXPECT_NE(AI_fn_pGetArray(h1), nullptr);
    EXPECT_EQ(Table()->m_lHighWater, 3);
    EXPECT_EQ(Table()->m_lFreeHead, 0);
}

TEST_F(Arrays, AppendingDoublesTheCapacityFromZero)
{
    AI_st_Array* a = AI_fn_pGetArray(NewNumbers());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_lCapacity, 0);
    std::vector<s32> capacities;
    for (u32 i = 0; i < 5; ++i) {
        AI_fn_vArraySetAt(a, a->m_lCount, 100 + i);
        capacities.push_back(a->m_lCapacity);
    }
    EXPECT_EQ(capacities, (std::vector<s32>{1, 2, 4, 4, 8}));
    for (s32 p = 0; p < 5; ++p)
        EXPECT_EQ(AI_fn_lArrayGetAt(a, p), 100 + p);
}

// Positions come from AI code: outside the range a read gives 0 and a write
// or removal changes nothing.
TEST_F(Arrays, PositionsOutsideTheArrayChangeNothing)
{
    AI_st_Array* a = AI_fn_pGetArray(NewNumbers());
    for (u32 v : {10u, 20u, 30u})
        AI_fn_vArraySetAt(a, a->m_lCount, v);
    const std::vector<s32> expected{10, 20, 30};
    auto values = [&] {
        std::vector<s32> v;
        for (s32 p = 0; p < a->m_lCount; ++p)
            v.push_back(AI_fn_lArrayGetAt(a, p));
        return v;
    };
    for (s32 p : {-1, 3, 1000, s32(0x80000000)}) {
        EXPECT_EQ(AI_fn_lArrayGetAt(a, p), 0) << p;
        AI_fn_vArrayRemoveAt(a, p, 1);
        AI_fn_vArrayRemoveAt(a, p, 0);
        if (p != 3) {
            AI_fn_vArraySetAt(a, p, 99);
            AI_fn_vArrayInsertAt(a, p, 99, 1);
            AI_fn_vArrayInsertAt(a, p, 99, 0);
        }
        EXPECT_EQ(values(), expected) << p;
    }
}

TEST_F(Arrays, FindSearchesAfterItsStart)
{
    AI_st_Array* a = AI_fn_pGetArray(NewNumbers());
    for (u32 v : {7u, 8u, 7u})
        AI_fn_vArraySetAt(a, a->m_lCount, v);
    EXPECT_EQ(AI_fn_lArrayFindFrom(a, -1, 7), 0);
    EXPECT_EQ(AI_fn_lArrayFindFrom(a, 0, 7), 2);
    EXPECT_EQ(AI_fn_lArrayFindFrom(a, 2, 7), -1);
    EXPECT_EQ(AI_fn_lArrayFindFrom(a, 5, 7), -1);
    EXPECT_EQ(AI_fn_lArrayFindFrom(a, -50, 7), 0);
    // The one after the largest start is no element, nor does it wrap to the first.
    EXPECT_EQ(AI_fn_lArrayFindFrom(a, INT32_MAX, 7), -1);
    EXPECT_EQ(AI_fn_lArrayFindFrom(a, INT32_MIN, 7), 0);
    EXPECT_EQ(AI_fn_lArrayFindFrom(a, -1, 9), -1);

    // Strings compare by text, not by address.
    AI_st_Array* s = NewStrings();
    AI_fn_vArraySetAt(s, 0, Temp("alpha"));
    AI_fn_vArraySetAt(s, 1, Temp("beta"));
    static const char szBeta[] = "beta";
    EXPECT_EQ(AI_fn_lArrayFindFrom(s, -1, Trov::PointerToCell(szBeta)), 1);

    AI_st_Array* w = AI_fn_pGetArray(AI_fn_hCreateArray(4, 0, AI_C_ucArrayWideStrings, nullptr, 0));
    static const u16 wszA[] = {'a', 'b', 0}, wszB[] = {'a', 'c', 0}, wszKey[] = {'a', 'c', 0};
    AI_fn_vArraySetAt(w, 0, Trov::PointerToCell(wszA));
    AI_fn_vArraySetAt(w, 1, Trov::PointerToCell(wszB));
    EXPECT_EQ(AI_fn_lArrayFindFrom(w, -1, Trov::PointerToCell(wszKey)), 1);
}

TEST_F(Arrays, ElementsReadBackByTheirSize)
{
    AI_st_Array* b = AI_fn_pGetArray(AI_fn_hCreateArray(AI_fn_uwTypeSize(1), 0, 1, nullptr, 0));
    AI_st_Array* w = AI_fn_pGetArray(AI_fn_hCreateArray(AI_fn_uwTypeSize(4), 0, 4, nullptr, 0));
    AI_st_Array* v = AI_fn_pGetArray(AI_fn_hCreateArray(AI_fn_uwTypeSize(9), 0, 9, nullptr, 0));
    ASSERT_TRUE(b && w && v);
    AI_fn_vArraySetAt(b, 0, 0xFF);
    AI_fn_vArraySetAt(w, 0, 0x8001);
    static const float afVector[3] = {1.f, 2.f, 3.f};
    AI_fn_vArraySetAt(v, 0, Trov::PointerToCell(afVector));
    EXPECT_EQ(AI_fn_lArrayGetAt(b, 0), -1);
    EXPECT_EQ(AI_fn_lArrayGetAt(w, 0), -32767);
    const auto* pf = static_cast<const float*>(Trov::CellToPointer(u32(AI_fn_lArrayGetAt(v, 0))));
    ASSERT_NE(pf, nullptr);
    EXPECT_EQ(std::memcmp(pf, afVector, sizeof afVector), 0);
    EXPECT_EQ(AI_fn_lArrayFindFrom(v, -1, Trov::PointerToCell(afVector)), 0);
    // An element larger than a cell is copied whole from its address: a
    // block holding less of it is refused, set or inserted.
    void* pTwoFloats = AI_fn_pvNewScriptData(2 * sizeof(float));
    ASSERT_NE(pTwoFloats, nullptr);
    AI_fn_vArraySetAt(v, 1, Trov::PointerToCell(pTwoFloats));
    AI_fn_vArrayInsertAt(v, 0, Trov::PointerToCell(pTwoFloats), 1);
    EXPECT_EQ(v->m_lCount, 1);
    AI_fn_vFreeScriptData(pTwoFloats);

    EXPECT_EQ(AI_fn_lArrayPopBack(b), -1);
    EXPECT_EQ(AI_fn_lArrayPopBack(b), 0);
    EXPECT_EQ(b->m_lCount, 0);
}

// Moving elements must move the ownership of their strings with them, so no
// element is left pointing at a run another element frees.
TEST_F(Arrays, StringElementsKeepTheirTextAndOwnershipAcrossMoves)
{
    const struct {
        const char* name;
        void (*op)(AI_st_Array*);
        std::vector<std::string> texts;
    } cases[] = {
        {"ordered removal of the middle", [](AI_st_Array* a) { AI_fn_vArrayRemoveAt(a, 2, 1); },
         {"s0", "s1", "s3", "s4"}},
        {"unordered removal of the middle", [](AI_st_Array* a) { AI_fn_vArrayRemoveAt(a, 1, 0); },
         {"s0", "s4", "s2", "s3"}},
        {"removal of the last", [](AI_st_Array* a) { AI_fn_vArrayRemoveAt(a, 4, 1); }, {"s0", "s1", "s2", "s3"}},
        {"ordered insertion", [](AI_st_Array* a) { AI_fn_vArrayInsertAt(a, 1, Temp("new"), 1); },
         {"s0", "new", "s1", "s2", "s3", "s4"}},
        {"unordered insertion", [](AI_st_Array* a) { AI_fn_vArrayInsertAt(a, 1, Temp("new"), 0); },
         {"s0", "new", "s2", "s3", "s4", "s1"}},
        {"setting over a string", [](AI_st_Array* a) { AI_fn_vArraySetAt(a, 3, Temp("new")); },
         {"s0", "s1", "s2", "new", "s4"}},
        {"setting an element to itself", [](AI_st_Array* a) { AI_fn_vArraySetAt(a, 3, u32(AI_fn_lArrayGetAt(a, 3))); },
         {"s0", "s1", "s2", "s3", "s4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AI_st_Array* a = NewStrings();
        // Five appends grow the block three times on the way.
        for (s32 i = 0; i < 5; ++i)
            AI_fn_vArraySetAt(a, i, Temp("s" + std::to_string(i)));
        ExpectEachElementOwnsItsString(a);
        c.op(a);
        EXPECT_EQ(Texts(a), c.texts);
        ExpectEachElementOwnsItsString(a);
        AI_fn_bClearArray(a);
        EXPECT_EQ(LiveRuns(), 0);
    }
}

TEST_F(Arrays, PoppingAStringLeavesItAsATemporary)
{
    AI_st_Array* a = NewStrings();
    AI_fn_vArraySetAt(a, 0, Temp("last"));
    const char* sz = static_cast<const char*>(Trov::CellToPointer(u32(AI_fn_lArrayPopBack(a))));
    ASSERT_NE(sz, nullptr);
    EXPECT_STREQ(sz, "last");
    EXPECT_EQ(a->m_lCount, 0);
    // The taker adopts it; then the array is gone and the text still stands.
    u32 ulVariable = 0;
    EXPECT_GE(AI_fn_lAssignString(&ulVariable, sz, 0), 0);
    AI_fn_bClearArray(a);
    EXPECT_STREQ(static_cast<const char*>(Trov::CellToPointer(ulVariable)), "last");
    EXPECT_EQ(LiveRuns(), 1);
}

TEST_F(Arrays, LifetimeLevelsDestroyTheClassesBelowFour)
{
    const struct {
        u32 level;
        std::vector<bool> survives;  // classes 0 to 4
    } cases[] = {
        {0, {false, false, false, false, true}},
        {1, {false, false, false, true, true}},
        {3, {false, true, true, true, true}},
        {4, {true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        std::vector<AI_st_ArrayHandle> handles;
        for (u8 cls = 0; cls <= 4; ++cls) {
            handles.push_back(NewNumbers());
            AI_fn_pGetArray(handles.back())->m_ucLifetime = cls;
        }
        AI_fn_vDestroyArraysByLifetime(c.level);
        for (u8 cls = 0; cls <= 4; ++cls)
            EXPECT_EQ(AI_fn_pGetArray(handles[cls]) != nullptr, c.survives[cls]) << "level " << c.level << " class "
                                                                                 << int(cls);
        for (AI_st_ArrayHandle h : handles)
            AI_fn_lDestroyArray(h);
    }
}

// The world change resets the pool before the arrays die by lifetime: the
// strings of an array that survives must not be handed out again.
TEST_F(Arrays, ASurvivingArrayKeepsItsStringsAcrossAWorldChange)
{
    AI_st_Array* kept = NewStrings(3);
    AI_st_Array* lost = NewStrings(0);
    for (s32 i = 0; i < 3; ++i) {
        AI_fn_vArraySetAt(kept, i, Temp("kept" + std::to_string(i) + std::string(40, 'k')));
        AI_fn_vArraySetAt(lost, i, Temp("lost" + std::to_string(i)));
    }
    u32 ulVariable = 0;
    AI_fn_lAssignString(&ulVariable, AI_fn_szNewTempString("a variable's text"), 0);
    const std::vector<std::string> before = Texts(kept);

    AI_fn_vResetStringsAndArrays(1);

    // Only the class-0 array died; every unit not held by the survivor is free.
    EXPECT_NE(AI_fn_pGetArray(AI_fn_hMakeArrayHandle(0)), nullptr);
    EXPECT_EQ(AI_fn_pGetArray(AI_fn_hMakeArrayHandle(1)), nullptr);
    ExpectEachElementOwnsItsString(kept);
    // Fill the rest of the pool with other texts: the survivor's stay.
    while (AI_fn_szNewTempString(std::string(31, 'z').c_str())) {
    }
    EXPECT_EQ(Texts(kept), before);

    // Level 0 (shut-down and the after-load re-initialisation) takes it too.
    AI_fn_vResetStringsAndArrays(0);
    EXPECT_EQ(AI_fn_pGetArray(AI_fn_hMakeArrayHandle(0)), nullptr);
    EXPECT_EQ(LiveRuns(), 0);
}

// Structures laid out by a model: each string field gets a run of its own
// and keeps it while elements move.
TEST_F(Arrays, StructureStringFieldsAreCopiedOwnedAndReleased)
{
    // Element: a number at 0, a string field at 4.
    struct {
        AI_st_MemoryDescriptor d;
    } layout{};
    layout.d.m_ulCount = 1;
    layout.d.m_ulCountCopy = 1;
    layout.d.m_astFields[0] = AI_st_DescriptorField{0x10, 4, 4, AI_C_uwFieldString, {}};
    AI_st_Model model{};
    model.m_wRefCount = 1;
    model.m_ulObjectMemorySize = 8;
    model.m_pstObjectDescriptor = &layout.d;

    const AI_st_ArrayHandle h = AI_fn_hCreateArray(8, 0, AI_C_ucArrayStructures, &model, 0);
    AI_st_Array* a = AI_fn_pGetArray(h);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(model.m_wRefCount, 2);

    static const char* const kTexts[] = {"first", "second", "third"};
    // Values travel in cells, so the caller's element lies in engine memory.
    auto* element = static_cast<u32*>(ENG_fn_pAlignedAlloc16(8));
    ASSERT_NE(element, nullptr);
    for (s32 i = 0; i < 3; ++i) {
        element[0] = u32(i);
        element[1] = Trov::PointerToCell(kTexts[i]);
        AI_fn_vArrayInsertAt(a, 0, Trov::PointerToCell(element), 1);
    }
    ENG_fn_vAlignedFree16(element);
    auto field = [&](s32 p) { return std::string(static_cast<const char*>(Trov::CellToPointer(*Slot(a, p, 4)))); };
    for (s32 p = 0; p < 3; ++p) {
        EXPECT_EQ(field(p), kTexts[2 - p]);
        EXPECT_GE(AI_fn_lHeldUnit(Slot(a, p, 4)), 0) << p;  // a copy of its own, not the caller's text
    }
    EXPECT_EQ(LiveRuns(), 3);

    AI_fn_vArrayRemoveAt(a, 0, 1);
    EXPECT_EQ(field(0), "second");
    EXPECT_EQ(field(1), "first");
    EXPECT_GE(AI_fn_lHeldUnit(Slot(a, 0, 4)), 0);
    EXPECT_GE(AI_fn_lHeldUnit(Slot(a, 1, 4)), 0);
    EXPECT_EQ(LiveRuns(), 2);

    AI_fn_vArrayReleaseElementStrings(a, 1, 1);
    EXPECT_EQ(*Slot(a, 1, 4), 0u);
    EXPECT_EQ(LiveRuns(), 1);

    ASSERT_EQ(AI_fn_lDestroyArray(h), 1);
    EXPECT_EQ(LiveRuns(), 0);
    EXPECT_EQ(model.m_wRefCount, 1);
}

TEST_F(Arrays, RecordKindsKeepTheCreatorsWord)
{
    AI_st_Array* a = AI_fn_pGetArray(AI_fn_hCreateArray(24, 2, AI_C_ucArrayRecordsA, nullptr, 0xC0FFEE));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_ulRecordWord, 0xC0FFEEu);
    EXPECT_EQ(a->m_lCapacity, 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->m_pData) % 16, 0u);
    // A structure array needs its model; a string array 4-byte slots.
    EXPECT_EQ(AI_fn_hCreateArray(8, 0, AI_C_ucArrayStructures, nullptr, 0), AI_C_hNoArray);
    EXPECT_EQ(AI_fn_hCreateArray(2, 0, AI_C_ucArrayNarrowStrings, nullptr, 0), AI_C_hNoArray);
    EXPECT_EQ(AI_fn_hCreateArray(0, 0, 6, nullptr, 0), AI_C_hNoArray);
}

// A string array holds texts only: a cell that names none is refused when set
// or inserted, and a find given one matches no element (nor reads it).
TEST_F(Arrays, AStringArrayRefusesAndFindsNoCellThatNamesNoText)
{
    constexpr u32 kNoText = 0x12340u;  // unmapped low memory
    AI_st_Array* s = NewStrings();
    AI_fn_vArraySetAt(s, 0, Temp("alpha"));
    EXPECT_EQ(AI_fn_lArrayFindFrom(s, -1, kNoText), -1);
    AI_fn_vArraySetAt(s, 1, kNoText);
    AI_fn_vArrayInsertAt(s, 0, kNoText, 1);
    AI_fn_vArraySetAt(s, 0, kNoText);
    ASSERT_EQ(s->m_lCount, 1);
    EXPECT_STREQ(static_cast<const char*>(Trov::CellToPointer(u32(AI_fn_lArrayGetAt(s, 0)))), "alpha");
    static const char szBeta[] = "beta";
    EXPECT_EQ(AI_fn_lArrayFindFrom(s, -1, Trov::PointerToCell(szBeta)), -1);
    EXPECT_EQ(AI_fn_lArrayFindFrom(s, -1, Temp("alpha")), 0);
}

}  // namespace
}  // namespace kova_test
