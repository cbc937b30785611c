#pragma once
// Number texts a document or a script may hold that a plain C conversion and
// cast get wrong: numbers past what a script's integer or float holds, past
// what a double holds, NaN and infinities, hex, blanks and no digits at all.
// Each text is read as the C library reads it and then held at the type's
// range; NaN reads 0.
#include "platform/base/plt_types.h"

#include <limits>

namespace kova_test {

struct NumberText {
    const char* sz;
    s32 lInt;
    f32 fFloat;
};

inline constexpr f32 kNumberTextFloatMax = std::numeric_limits<f32>::max();

inline constexpr NumberText kNumberTexts[] = {
    {"4294967297", 0x7FFFFFFF, 4294967296.0f},  // not cut to its low bits (1)
    {"2147483648", 0x7FFFFFFF, 2147483648.0f},  // not wrapped to the other sign
    {"-2147483649", -0x7FFFFFFF - 1, -2147483648.0f},
    {"99999999999999999999999", 0x7FFFFFFF, 1e23f},  // past a 64-bit integer too
    {"-99999999999999999999999", -0x7FFFFFFF - 1, -1e23f},
    {"1e39", 1, kNumberTextFloatMax},
    {"-1e39", -1, -kNumberTextFloatMax},
    {"3.4028236e38", 3, kNumberTextFloatMax},  // just past the largest float
    {"1e400", 1, kNumberTextFloatMax},         // past a double
    {"1e-50", 1, 0.0f},                        // below the smallest float
    {"nan", 0, 0.0f},
    {"-NaN(1)", 0, 0.0f},
    {"inf", 0, kNumberTextFloatMax},
    {"-infinity", 0, -kNumberTextFloatMax},
    {"0x1F", 0, 31.0f},  // decimal integers; the float reads hex as the C library does
    {"0x1p200", 0, kNumberTextFloatMax},
    {"  \t-7.5", -7, -7.5f},
    {"  ", 0, 0.0f},
    {"+", 0, 0.0f},
};

}  // namespace kova_test
