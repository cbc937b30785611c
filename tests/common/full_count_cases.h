#pragma once
// A table of steps that each take one more holder of a thing whose count is
// near full. At the last count with room the holder is taken and the count
// reaches the top; one past it the holder goes without, the count never wraps
// to 0 (which the next release would free under every other holder), and when
// the step's own holders are let go the others keep what they held.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "platform/base/plt_types.h"

namespace kova_test {

struct Seen {
    const void* m_pThing;  // what the step tried to hold
    const void* m_pHeld;   // what the new holder holds: the thing, or null
    u16 m_uwWhileHeld;     // the thing's count while the holder is there
    u16 m_uwAfter;         // its count once the step's holders are gone
};

struct Case {
    const char* what;
    std::function<Seen(u16)> run;  // takes the starting count
};

// uwHolders: the holders the step takes at once.
inline void CheckFullCount(const char* what, const std::function<Seen(u16)>& run, u16 uwHolders = 1)
{
    const u16 uwRoom = u16(0xFFFF - uwHolders);
    for (const u16 uwStart : {uwRoom, u16(uwRoom + 1)}) {
        SCOPED_TRACE(testing::Message() << what << ", count " << uwStart);
        const Seen st = run(uwStart);
        const bool bTaken = uwStart == uwRoom;
        EXPECT_EQ(st.m_pHeld, bTaken ? st.m_pThing : nullptr);
        EXPECT_EQ(st.m_uwWhileHeld, bTaken ? 0xFFFF : uwStart) << "never wrapped to 0";
        EXPECT_EQ(st.m_uwAfter, uwStart) << "the other holders keep it";
    }
}

template <std::size_t N>
void CheckFullCounts(const Case (&cases)[N])
{
    for (const Case& c : cases)
        CheckFullCount(c.what, c.run);
}

}  // namespace kova_test
