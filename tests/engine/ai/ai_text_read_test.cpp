// The data area a translated module names: taken only apart from its text
// area, and a block counts as the module's script data only when it lies
// wholly inside.
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstddef>

#include "engine/ai/ai_text_read.h"
#include "tests/common/error_log.h"

namespace kova_test {
namespace {

TEST(ModuleDataArea, IsTakenApartFromTheTextAreaAndHoldsOnlyWholeBlocks)
{
    auto* p = static_cast<u8*>(
        ::mmap(nullptr, 2 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0));
    ASSERT_NE(p, MAP_FAILED);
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

}  // namespace
}  // namespace kova_test
