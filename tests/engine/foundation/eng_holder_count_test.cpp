// A byte count (a bone palette's) takes holders up to 255 and refuses the
// next, unchanged, rather than wrap to 0.
#include "engine/foundation/eng_holder_count.h"

#include <gtest/gtest.h>

namespace {

TEST(HolderCount, AByteCountRefusesPastItsLastHolder)
{
    struct Case {
        u8 ucStart;
        bool bTaken;
        u8 ucAfter;
    } const cases[] = {{0, true, 1}, {254, true, 255}, {255, false, 255}};
    static ENG_st_HolderKind s_stKind("TEST: byte count");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << u32(c.ucStart));
        u8 ucCount = c.ucStart;
        EXPECT_EQ(ENG_fn_bTakeHolder(&ucCount, &s_stKind), c.bTaken);
        EXPECT_EQ(ucCount, c.ucAfter);
    }
    EXPECT_FALSE(ENG_fn_bTakeHolder(static_cast<u8*>(nullptr), &s_stKind));
}

}  // namespace
