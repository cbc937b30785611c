#pragma once
// The menu library's scalar names; the library sees nothing of the engine's.
#include <cstdint>

#include "trov/core/trov_float_cast.h"

namespace kelst {

typedef std::int8_t Int8;
typedef std::uint8_t UInt8;
typedef std::int16_t Int16;
typedef std::uint16_t UInt16;
typedef std::int32_t Int32;
typedef std::uint32_t UInt32;
typedef std::uint64_t UInt64;
typedef float Float32;

// The library's float epsilon: changes smaller than it are not applied.
constexpr Float32 FLOAT_EPSILON = 1.1920929e-07f;

// The value truncated toward zero and clamped to what an Int32 holds; NaN
// gives 0. Every float the library turns into an integer goes through it:
// a file or a script may hold any float.
inline Int32 TruncateToInt32(Float32 value)
{
    return Trov::FloatToInt<Int32>(value, 0);
}

// The same for the 16-bit sizes of texts and layouts: clamped to what an
// Int16 holds (a stored height of 65535 is the largest, not a negative one).
inline Int16 TruncateToInt16(Float32 value)
{
    return Trov::FloatToInt<Int16>(value, 0);
}

// A sum or product of the layout's integers, computed in 64 bits, held to
// what an Int32 (or Int16) holds where it meets the font or a line record.
inline Int32 SaturateToInt32(std::int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : Int32(value);
}

inline Int16 SaturateToInt16(std::int64_t value)
{
    return value > INT16_MAX ? INT16_MAX : value < INT16_MIN ? INT16_MIN : Int16(value);
}

}  // namespace kelst
