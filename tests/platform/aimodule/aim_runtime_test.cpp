// The AI module's run-time block: text constants copied where AI code reaches
// them by cell, once per constant, for as long as the block is mapped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/aimodule/aim_runtime.h"
#include "platform/base/plt_room.h"

namespace {

class AimRuntime : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(AIM_fn_bMapLowBlock()); }
    void TearDown() override { AIM_fn_vUnmapLowBlock(); }
};

TEST_F(AimRuntime, ATextConstantIsCopiedOnceBelowTwoGigabytes)
{
    static const char kName[] = "00000001.kmv";
    const u32 ulCell = AIM_fn_ulText(kName, sizeof kName);
    ASSERT_NE(ulCell, 0u);
    EXPECT_LT(ulCell, 0x80000000u);
    EXPECT_STREQ(AIM_fn_pPointer<const char>(ulCell), kName);
    EXPECT_EQ(AIM_fn_ulText(kName, sizeof kName), ulCell) << "the same constant, the same place";
    // Another constant of the same bytes is a constant of its own.
    static const char kOther[] = "00000001.kmv";
    const u32 ulOther = AIM_fn_ulText(kOther, sizeof kOther);
    EXPECT_NE(ulOther, ulCell);
    EXPECT_STREQ(AIM_fn_pPointer<const char>(ulOther), kName);
}

TEST_F(AimRuntime, AFullTextAreaOrNoBlockGivesNoCell)
{
    // Larger than the whole area: refused, and nothing is taken from it.
    const std::string big(AIM_C_ulTextBytes + 1, 'x');
    EXPECT_EQ(AIM_fn_ulText(big.c_str(), u32(big.size() + 1)), 0u);
    EXPECT_EQ(AIM_fn_ulText(nullptr, 4), 0u);
    // More constants than the table holds: the first ones keep their place.
    std::vector<std::string> texts(AIM_C_ulTextCount + 1, "t");
    std::vector<u32> cells;
    for (const std::string& t : texts)
        cells.push_back(AIM_fn_ulText(t.c_str(), 2));
    EXPECT_NE(cells.front(), 0u);
    EXPECT_NE(cells[AIM_C_ulTextCount - 1], 0u);
    EXPECT_EQ(cells.back(), 0u);
    EXPECT_EQ(AIM_fn_ulText(texts.front().c_str(), 2), cells.front());

    AIM_fn_vUnmapLowBlock();
    EXPECT_EQ(AIM_fn_ulText(texts.front().c_str(), 2), 0u);
}

}  // namespace

// The core allocator's range is mapped only as it fills under a memory limit:
// the block keeps out of it, wherever it lies in the low 2 GB.
TEST(AimLowBlock, KeepsOutOfTheAllocatorsRange)
{
    struct Case {
        uintptr_t m_ulBase;
        size_t m_ulBytes;
    };
    // Where MAP_32BIT draws from; the whole low range but its top slot.
    for (const Case& c : {Case{0x40000000, 0x40000000}, Case{0x01000000, 0x7E000000}}) {
        SCOPED_TRACE(c.m_ulBase);
        PLT_fn_vSetArenaRange(c.m_ulBase, c.m_ulBytes);
        ASSERT_TRUE(AIM_fn_bMapLowBlock());
        static const char kName[] = "x";
        const u32 ulCell = AIM_fn_ulText(kName, sizeof kName);
        ASSERT_NE(ulCell, 0u);
        EXPECT_LT(ulCell, 0x80000000u);
        EXPECT_FALSE(PLT_fn_bMeetsArenaRange(ulCell, 1)) << std::hex << ulCell;
        AIM_fn_vUnmapLowBlock();
    }
    PLT_fn_vSetArenaRange(0, 0);
}
