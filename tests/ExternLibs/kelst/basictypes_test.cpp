// The library's float-to-integer conversions: a package may hold any float
// where a 16-bit size is kept.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(KelstBasicTypes, A16BitSizeIsTruncatedAndHeldInsideItsRange)
{
    using kelst::Float32;
    using kelst::Int16;
    const Float32 inf = std::numeric_limits<Float32>::infinity();
    struct Case {
        Float32 m_value;
        Int16 m_expected;
    };
    for (const Case& c : {Case{12.9f, 12}, Case{-12.9f, -12}, Case{65535.0f, 0x7FFF}, Case{-1e9f, -0x8000},
                          Case{inf, 0x7FFF}, Case{-inf, -0x8000}, Case{std::numeric_limits<Float32>::quiet_NaN(), 0}})
        EXPECT_EQ(kelst::TruncateToInt16(c.m_value), c.m_expected) << c.m_value;
}

}  // namespace
