// The AI string pool: unit runs and the allocation cursor, temporaries and
// held strings through assignment, append and concatenation, the sweep, and
// what each operation does when the pool is full.
#include "engine/ai/ai_fixture.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_string_pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace kova_test {
namespace {

class StringPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AI_fn_bCreateStringPool());
        AI_g_ucCompiledMode = 0;
        s_ulSlotA = s_ulSlotB = 0;
    }
    void TearDown() override
    {
        AI_fn_vFreeStringPool();
        AI_g_ucCompiledMode = 0;
    }
    static AI_st_StringPool* Pool() { return AI_g_pstStringPool; }
    static const char* Text(u32 slot) { return static_cast<const char*>(Trov::CellToPointer(slot)); }
    static std::string Of(size_t n, char c = 'x') { return std::string(n, c); }
    // Takes every unit from `from` on (up to `count` of them) as 1-unit runs.
    static void Fill(u32 from, u32 count = AI_C_ulStringUnits)
    {
        Pool()->m_lCursor = s32(from);
        for (u32 i = 0; i < count && from + i < AI_C_ulStringUnits; ++i)
            ASSERT_GE(AI_fn_lAllocUnits(Pool(), 1), 0);
    }
    // Every unit in use.
    static void FillAll()
    {
        while (AI_fn_lAllocUnits(Pool(), 1) >= 0) {
        }
    }
    static u32 s_ulSlotA;
    static u32 s_ulSlotB;
};
u32 StringPool::s_ulSlotA = 0;
u32 StringPool::s_ulSlotB = 0;

// 31 characters and the terminator fit one unit; 32 need two.
TEST_F(StringPool, ATextTakesTheUnitsItsBytesNeed)
{
    EXPECT_EQ(AI_fn_lPoolStringUnits(AI_fn_szNewTempString(Of(31).c_str())), 1);
    EXPECT_EQ(AI_fn_lPoolStringUnits(AI_fn_szNewTempString(Of(32).c_str())), 2);
    EXPECT_EQ(AI_fn_lPoolStringUnits(AI_fn_wszNewWideBuffer(15)), 1);
    EXPECT_EQ(AI_fn_lPoolStringUnits(AI_fn_wszNewWideBuffer(16)), 2);
}

// A new temporary is made from a text of the engine's own, read where it
// lies: the C library's heap may lie below 4 GB, where the text's address
// would pass for a script's cell naming nothing, and the copy would be empty.
TEST_F(StringPool, ANewTemporaryCopiesAnEngineTextWhereverItLies)
{
    // A page below 4 GB outside the engine's arena, wherever the arena's
    // reservation left one free.
    char* p = nullptr;
    for (uintptr_t ulAt = uintptr_t(1) << 24; !p && ulAt < (uintptr_t(1) << 32); ulAt += uintptr_t(1) << 24) {
        void* pTried = ::mmap(reinterpret_cast<void*>(ulAt), 4096, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (pTried == reinterpret_cast<void*>(ulAt))
            p = static_cast<char*>(pTried);
        else if (pTried != MAP_FAILED)
            ::munmap(pTried, 4096);
    }
    ASSERT_NE(p, nullptr);
    const std::string narrow = Of(40);
    std::memcpy(p, narrow.c_str(), narrow.size() + 1);
    auto* pwWide = reinterpret_cast<u16*>(p + 2048);
    for (u32 i = 0; i < 20; ++i)
        pwWide[i] = u16(0x4B00 + i);
    pwWide[20] = 0;

    const char* sz = AI_fn_szNewTempString(p);
    ASSERT_NE(sz, nullptr);
    EXPECT_EQ(std::string(sz), narrow);
    EXPECT_EQ(AI_fn_lPoolStringUnits(sz), 2);
    const u16* wsz = AI_fn_wszNewTempWideString(pwWide);
    ASSERT_NE(wsz, nullptr);
    EXPECT_EQ(std::memcmp(wsz, pwWide, 21 * sizeof(u16)), 0);
    ::munmap(p, 4096);
}

// A run freed below the cursor lowers it, and the next allocation takes it.
TEST_F(StringPool, AFreedRunBelowTheCursorIsReused)
{
    const s32 a = AI_fn_lAllocUnits(Pool(), 2);
    const s32 b = AI_fn_lAllocUnits(Pool(), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(Pool()->m_lCursor, 3);
    EXPECT_EQ(AI_fn_lReleaseUnits(a), 2);
    EXPECT_EQ(Pool()->m_lCursor, 0);
    EXPECT_EQ(AI_fn_lAllocUnits(Pool(), 2), 0);
}

// With only units cursor-2 .. cursor+1 free, a 4-unit run is not found: the
// two walks do not join a stretch across the cursor.
TEST_F(StringPool, AStretchAcrossTheCursorIsNotJoined)
{
    FillAll();
    const s32 c = 100;
    for (s32 u = c - 2; u <= c + 1; ++u)
        AI_fn_lReleaseUnits(u);
    Pool()->m_lCursor = c;
    EXPECT_EQ(AI_fn_lAllocUnits(Pool(), 4), -1);
    EXPECT_EQ(AI_fn_lAllocUnits(Pool(), 2), c);
    EXPECT_EQ(AI_fn_lAllocUnits(Pool(), 2), c - 2);
}

// Assigning a temporary adopts it; a string held by another slot is copied
// into a run of the slot's own; a constant is stored by pointer.
TEST_F(StringPool, AssignmentAdoptsCopiesOrPointsAsTheTextIs)
{
    char* temp = AI_fn_szNewTempString("temporary");
    AI_fn_lAssignString(&s_ulSlotA, temp, 0);
    EXPECT_EQ(Text(s_ulSlotA), temp);
    EXPECT_GE(AI_fn_lHeldUnit(&s_ulSlotA), 0);

    AI_fn_lAssignString(&s_ulSlotB, Text(s_ulSlotA), 0);
    EXPECT_NE(Text(s_ulSlotB), temp);
    EXPECT_STREQ(Text(s_ulSlotB), "temporary");
    EXPECT_GE(AI_fn_lHeldUnit(&s_ulSlotB), 0);
    EXPECT_EQ(Text(s_ulSlotA), temp);

    static const char kConstant[] = "constant";
    const s32 held = AI_fn_lHeldUnit(&s_ulSlotB);
    AI_fn_lAssignString(&s_ulSlotB, kConstant, 0);
    EXPECT_EQ(Text(s_ulSlotB), kConstant);
    EXPECT_EQ(AI_fn_lPoolStringUnit(Pool()->m_acUnits + held * 32), -1) << "the slot's old run is freed";
}

// Appending a temporary consumes it; appending a held string leaves it.
TEST_F(StringPool, AppendingUsesUpATemporaryAndLeavesAHeldString)
{
    AI_fn_lAssignString(&s_ulSlotA, AI_fn_szNewTempString("ab"), 0);
    char* temp = AI_fn_szNewTempString("cd");
    AI_fn_lAppendString(&s_ulSlotA, temp, 0);
    EXPECT_STREQ(Text(s_ulSlotA), "abcd");
    EXPECT_EQ(AI_fn_lPoolStringUnit(temp), -1);

    AI_fn_lAssignString(&s_ulSlotB, AI_fn_szNewTempString("ef"), 0);
    AI_fn_lAppendString(&s_ulSlotA, Text(s_ulSlotB), 0);
    EXPECT_STREQ(Text(s_ulSlotA), "abcdef");
    EXPECT_STREQ(Text(s_ulSlotB), "ef");
    EXPECT_GE(AI_fn_lHeldUnit(&s_ulSlotB), 0);

    // A result longer than the run moves to a new one. What is appended is a
    // script's text, read only where the engine measures it: a constant of
    // the program may be one, the C library's heap is none.
    static const char kForty[] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
    static_assert(sizeof kForty == 41);
    AI_fn_lAppendString(&s_ulSlotA, kForty, 0);
    EXPECT_EQ(std::string(Text(s_ulSlotA)), "abcdef" + Of(40));
    EXPECT_EQ(AI_fn_lPoolStringUnits(Text(s_ulSlotA)), 2);
}

// Only a pool string without holder is freed by the temporary free: a held
// string, a pointer into a unit's middle (or into a run's later units) and an
// ordinary text are left alone.
TEST_F(StringPool, FreeingATemporaryLeavesEverythingElse)
{
    AI_fn_lAssignString(&s_ulSlotA, AI_fn_szNewTempString(Of(40).c_str()), 0);
    const char* held = Text(s_ulSlotA);
    AI_fn_vFreeTempString(held);
    AI_fn_vFreeTempString(held + 3);
    AI_fn_vFreeTempString(held + 32);
    AI_fn_vFreeTempString("ordinary");
    EXPECT_EQ(AI_fn_lPoolStringUnits(held), 2);
    EXPECT_EQ(AI_fn_lHeldUnit(&s_ulSlotA), 0);

    char* temp = AI_fn_szNewTempString("t");
    AI_fn_vFreeTempString(temp);
    EXPECT_EQ(AI_fn_lPoolStringUnit(temp), -1);
}

// The sweep frees the marked runs and empties the sweep map; a run whose
// hold was dropped (which clears its marks) survives it.
TEST_F(StringPool, TheSweepFreesTheMarkedRunsOnly)
{
    AI_fn_lAssignString(&s_ulSlotA, AI_fn_szNewTempString(Of(40).c_str()), 1);
    AI_fn_lAssignString(&s_ulSlotB, AI_fn_szNewTempString("kept"), 1);
    const char* swept = Text(s_ulSlotA);
    const char* kept = Text(s_ulSlotB);
    AI_fn_vUnholdRun(AI_fn_lPoolStringUnit(kept));
    EXPECT_EQ(Pool()->m_ucSweepPending, 1);
    AI_fn_vSweepStrings();
    EXPECT_EQ(AI_fn_lPoolStringUnit(swept), -1);
    EXPECT_EQ(AI_fn_lPoolStringUnits(kept), 1);
    for (u32 w : Pool()->m_aulSweep)
        EXPECT_EQ(w, 0u);
    EXPECT_EQ(Pool()->m_ucSweepPending, 0);
}

// With the pool full: a new temporary is null, the concatenation the empty
// text outside the pool, an assignment into a slot without run leaves it.
TEST_F(StringPool, AFullPoolGivesNullOrTheEmptyText)
{
    AI_fn_lAssignString(&s_ulSlotB, AI_fn_szNewTempString("held"), 0);
    s_ulSlotA = 0;
    FillAll();
    EXPECT_EQ(AI_fn_szNewTempString("x"), nullptr);
    const char* joined = AI_fn_szConcatTemp("a", "b");
    EXPECT_EQ(joined, AI_C_szEmptyString);
    EXPECT_EQ(AI_fn_lPoolStringUnit(joined), -1);
    AI_fn_lAssignString(&s_ulSlotA, Text(s_ulSlotB), 0);
    EXPECT_EQ(s_ulSlotA, 0u);
}

// A slot whose run must grow for a copy, when no larger run can be had,
// refers to the empty text and not to the units it released.
TEST_F(StringPool, AFailedRegrowLeavesTheEmptyText)
{
    AI_fn_lAssignString(&s_ulSlotA, AI_fn_szNewTempString("short"), 0);
    AI_fn_lAssignString(&s_ulSlotB, AI_fn_szNewTempString(Of(70).c_str()), 0);
    FillAll();
    const s32 old = AI_fn_lHeldUnit(&s_ulSlotA);
    AI_fn_lAssignString(&s_ulSlotA, Text(s_ulSlotB), 0);
    EXPECT_EQ(Text(s_ulSlotA), AI_C_szEmptyString);
    EXPECT_EQ(AI_fn_lHeldUnit(&s_ulSlotA), -1);
    EXPECT_EQ(Pool()->m_apulHolders[old], nullptr);
}

// Concatenation reuses a temporary left operand that has room, and uses up
// a temporary right one; the same temporary on both sides stays the result.
TEST_F(StringPool, ConcatenationReusesAndUsesUpTemporaries)
{
    char* a = AI_fn_szNewTempString("ab");
    char* b = AI_fn_szNewTempString("cd");
    const char* r = AI_fn_szConcatTemp(a, b);
    EXPECT_EQ(r, a);
    EXPECT_STREQ(r, "abcd");
    EXPECT_EQ(AI_fn_lPoolStringUnit(b), -1);
    const char* twice = AI_fn_szConcatTemp(r, r);
    EXPECT_STREQ(twice, "abcdabcd");
    EXPECT_EQ(AI_fn_lPoolStringUnits(twice), 1);

    const u16 wide[] = {'h', 'i', 0};
    const u16* w = AI_fn_wszConcatTemp(AI_fn_wszNewTempWideString(wide), wide);
    EXPECT_EQ(w[0], 'h');
    EXPECT_EQ(w[3], 'i');
    EXPECT_EQ(w[4], 0);
}

// In compiled mode the pool leaves freeing temporaries to the module: the
// temporary free does nothing. A slot holds only the run the pool gave it, as
// in the interpreter: one that merely has the text written into it (an int
// copied over it) holds nothing, so its next text frees nothing.
TEST_F(StringPool, CompiledModeKeepsTemporariesAndCountsOnlyTheHolderAsHolding)
{
    char* temp = AI_fn_szNewTempString("t");
    AI_g_ucCompiledMode = 1;
    AI_fn_vFreeTempString(temp);
    EXPECT_EQ(AI_fn_lPoolStringUnits(temp), 1);
    s_ulSlotA = Trov::PointerToCell(temp);
    EXPECT_EQ(AI_fn_lHeldUnit(&s_ulSlotA), -1);
    s_ulSlotB = 0;
    ASSERT_GE(AI_fn_lAssignString(&s_ulSlotB, temp, 0), 0);
    const char* held = static_cast<const char*>(Trov::CellToPointer(s_ulSlotB));
    EXPECT_GE(AI_fn_lHeldUnit(&s_ulSlotB), 0);
    s_ulSlotA = s_ulSlotB;
    EXPECT_EQ(AI_fn_lHeldUnit(&s_ulSlotA), -1);
    AI_fn_lAssignString(&s_ulSlotA, "x", 0);
    EXPECT_STREQ(static_cast<const char*>(Trov::CellToPointer(s_ulSlotB)), "t");
    EXPECT_EQ(static_cast<const char*>(Trov::CellToPointer(s_ulSlotB)), held);
    AI_fn_vFreePoolString(temp);
    EXPECT_EQ(AI_fn_lPoolStringUnit(temp), -1);
}

}  // namespace
}  // namespace kova_test
