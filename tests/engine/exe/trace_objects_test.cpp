// The keys of the object trace: hexadecimal with or without 0x, separated by
// commas; anything else is passed over.
#include "engine/exe/eng_trace_objects.h"

#include <gtest/gtest.h>

namespace {

TEST(TraceKeys, TheListTakesHexadecimalKeysAndSkipsTheRest)
{
    struct Case {
        const char* szValue;
        std::vector<u32> aulKeys;
    };
    const Case aCases[] = {
        {"0x00B10021,0x00B10020", {0x00B10021, 0x00B10020}},
        {"b10021, B10020 ,", {0xB10021, 0xB10020}},
        {"ground,0x10,12zz,,0x1FFFFFFFF,7", {0x10, 0x7}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(ENG_fn_aulParseTraceKeys(c.szValue), c.aulKeys) << (c.szValue ? c.szValue : "(null)");
}

}  // namespace
