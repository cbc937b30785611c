#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include <gtest/gtest.h>

namespace {

TEST(RD_PanTable, EntriesFollowTheLogarithmOfEachSidesShare)
{
    struct Case {
        u32 m_ulPan;
        s32 m_lDSPan;
    };
    for (const Case c : {Case{0, -10000}, Case{1, -3612}, Case{32, -602}, Case{63, -14}, Case{64, 0},
                         Case{96, 602}, Case{124, 2408}, Case{127, 3612}, Case{128, 10000}, Case{255, 10000}})
        EXPECT_EQ(RD_fn_lGetPanTableEntry(c.m_ulPan), c.m_lDSPan) << c.m_ulPan;
}

}  // namespace
