// The engine options' table: the values they hold before anything reads the
// user's settings.
#include "engine/graphicdxkit/eng_options.h"

#include <gtest/gtest.h>

namespace {

TEST(ENG_OptionDefaults, HoldTheirTableDefaultsBeforeTheRegistryIsRead)
{
    // Nothing in this binary reads the registry into the options.
    const s32 alDefaults[ENG_C_ulOptionCount] = {
        800, 600, 0, 333, 10, 1, 1, 0, 10, 10, 3, 1, 10, 0, 10, 10, 0, 8,
        0,   10,  3, 1,   1,  1, 2, 10, 100, 100, 0, 133, 10, 0, 1, 0, 0, 0,
    };
    for (u32 i = 0; i < ENG_C_ulOptionCount; ++i)
        EXPECT_EQ(ENG_al_OptionValues[i], alDefaults[i]) << "option " << i;
}

}  // namespace
