// The data area a translated module names: taken only apart from its text
// area and only when it can be written, and a block counts as the module's
// script data only when it lies wholly inside.
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_text_read.h"
#include "tests/common/error_log.h"
#include "tests/common/low_pages.h"
#include "trov/core/trov_block_room.h"
#include "trov/core/trov_cell.h"

namespace kova_test {
namespace {

TEST(ModuleDataArea, IsTakenApartFromTheTextAreaAndHoldsOnlyWholeBlocks)
{
    auto* p = static_cast<u8*>(MapLowPages(2 * 4096));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(AI_fn_bSetModuleTexts(p, 4096));
    {
        // Engine functions write into the data area: never into the texts.
        ErrorLog log;
        EXPECT_FALSE(AI_fn_bSetModuleData(p + 2048, 4096));
        EXPECT_EQ(log.Count("overlaps the module's text area"), 1u);
        EXPECT_FALSE(AI_fn_bInModuleData(p + 2048, 4));
    }
    ASSERT_TRUE(AI_fn_bSetModuleData(p + 4096, 4096));
    const struct {
        const char* what;
        std::ptrdiff_t at;
        u64 bytes;
        bool inside;
    } cases[] = {
        {"its first cell", 4096, 4, true},
        {"the whole area", 4096, 4096, true},
        {"its last cell", 8188, 4, true},
        {"a block running past its end", 8188, 8, false},
        {"a block starting before it", 4092, 8, false},
        {"a count as large as a count can be", 4100, ~u64(0), false},
        {"the text area", 0, 4, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AI_fn_bInModuleData(p + c.at, c.bytes), c.inside) << c.what;
    AI_fn_bSetModuleData(nullptr, 0);
    EXPECT_FALSE(AI_fn_bInModuleData(p + 4096, 4)) << "no module, no area";
    AI_fn_bSetModuleTexts(nullptr, 0);
    ::munmap(p, 2 * 4096);
}

// Engine functions write into the data area: a page of it that cannot be
// written refuses the whole area with a line, nothing of it changed; the
// text area is only read, so a read-only one is taken.
TEST(ModuleDataArea, IsRefusedWhenAPageOfItCannotBeWritten)
{
    auto* p = static_cast<u8*>(MapLowPages(3 * 4096));
    ASSERT_NE(p, nullptr);
    for (u32 i = 0; i < 3 * 4096; ++i)
        p[i] = u8(i * 7 + 1);
    ASSERT_EQ(::mprotect(p + 4096, 4096, PROT_READ), 0);
    const struct {
        const char* what;
        std::ptrdiff_t at;
        u32 bytes;
        bool taken;
    } cases[] = {
        {"a read-only page", 4096, 4096, false},
        {"a writable page, then a read-only one", 0, 2 * 4096, false},
        {"a read-only page, then a writable one", 4096, 2 * 4096, false},
        {"a writable page", 2 * 4096, 4096, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorLog log;
        EXPECT_EQ(AI_fn_bSetModuleData(p + c.at, c.bytes), c.taken);
        EXPECT_EQ(log.Count("a page of it cannot be written"), c.taken ? 0u : 1u);
        EXPECT_EQ(AI_fn_bInModuleData(p + c.at, 4), c.taken);
        AI_fn_bSetModuleData(nullptr, 0);
    }
    for (u32 i = 0; i < 3 * 4096; ++i)
        ASSERT_EQ(p[i], u8(i * 7 + 1)) << "the probe changes no byte";
    EXPECT_TRUE(AI_fn_bSetModuleTexts(p + 4096, 4096));
    AI_fn_bSetModuleTexts(nullptr, 0);
    ::munmap(p, 3 * 4096);
}

// Constants of the program whose size is no whole number of wide
// characters: read as wide, their walk passes the end of the object holding
// them. Operators read them no further than the walk, and through copies,
// never past the object in place: compares (the operator and a string
// array's search), lengths and concatenations. A wide text starts at an even
// address (one at an odd one names nothing), which a byte array is given
// only when asked: the sanitized build aligns its globals, others need not.
alignas(2) const char kOdd[] = "Kova";      // five bytes
alignas(2) const char kOddToo[] = "Kova";   // the same bytes, elsewhere
alignas(2) const char kLonger[] = "Kovas";  // one more

TEST(ProgramConstants, AreReadAsWideOnlyWithinTheirWalk)
{
    ASSERT_TRUE(AI_fn_bCreateStringPool());
    const auto wide = [](const char* p) { return reinterpret_cast<const u16*>(p); };
    const struct {
        const char* what;
        u8 op;
        u8 kind;
        const void* a;
        const void* b;
        u32 answer;
    } cases[] = {
        {"a constant equals itself", 14, 34, kOdd, kOdd, 1},
        {"and no empty text", 19, 34, kOdd, AI_C_wszEmptyString, 1},
        {"the empty text comes first", 15, 34, AI_C_wszEmptyString, kOdd, 1},
        {"narrow, the same bytes elsewhere are equal", 14, 11, kOdd, kOddToo, 1},
        {"narrow, one more character comes after", 16, 11, kLonger, kOdd, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AI_fn_ulCompareTexts(c.op, c.kind, c.a, c.b), c.answer) << c.what;
    // Its units as the system reads them (the kernel copies, no object is
    // read past here).
    u16 auwRead[64] = {};
    ASSERT_EQ(Trov::CopyReadable(kOdd, auwRead, sizeof auwRead), sizeof auwRead);
    u32 ulUnits = 0;
    while (ulUnits < 63 && auwRead[ulUnits])
        ++ulUnits;
    ASSERT_GE(ulUnits, 2u);
    ASSERT_LT(ulUnits, 63u);
    const u16* pJoined = AI_fn_wszConcatTemp(wide(kOdd), wide(kOdd));
    ASSERT_NE(pJoined, nullptr);
    u32 n = 0;
    while (n <= 2 * ulUnits && pJoined[n])
        ++n;
    EXPECT_EQ(n, 2 * ulUnits);
    EXPECT_EQ(pJoined[0], wide(kOdd)[0]);
    EXPECT_EQ(pJoined[ulUnits], wide(kOdd)[0]);
    AI_fn_vFreeTempString(pJoined);
    AI_fn_vFreeStringPool();
}

// A text above 4 GB, where no cell reaches, is the engine's: it is measured
// no further than the pool could hold, and one that runs on (here up to a
// page that cannot be read) is no text at all rather than a read past it.
TEST(EngineTexts, AreMeasuredNoFurtherThanThePoolHolds)
{
    constexpr size_t kPool = size_t(AI_C_ulStringUnits) * AI_C_ulStringUnitBytes;
    constexpr size_t kPage = 4096;
    auto* p = static_cast<char*>(::mmap(nullptr, kPool + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(p, MAP_FAILED);
    ASSERT_EQ(::mprotect(p + kPool, kPage, PROT_NONE), 0);
    if (Trov::FitsCell(p)) {
        ::munmap(p, kPool + kPage);
        GTEST_SKIP() << "the mapping fell below 4 GB";
    }
    struct Case {
        size_t ulEnd;  // the terminator's byte; kPool: none before the page
        u32 ulNarrow;
        u32 ulWide;
    };
    for (const Case& c : {Case{6, 6, 3}, Case{kPool - 2, u32(kPool - 2), u32(kPool / 2 - 1)}, Case{kPool, 0, 0}}) {
        std::memset(p, 'a', kPool);
        if (c.ulEnd < kPool)
            std::memset(p + c.ulEnd, 0, 2);
        EXPECT_EQ(AI_fn_ulTextLength(p), c.ulNarrow) << c.ulEnd;
        EXPECT_EQ(AI_fn_ulTextLength(reinterpret_cast<const u16*>(p)), c.ulWide) << c.ulEnd;
    }
    ::munmap(p, kPool + kPage);
}

}  // namespace
}  // namespace kova_test
