#pragma once
// The one door from a float that came from data or a script to an integer.
// A plain cast of NaN, an infinity or a value outside the target's range is
// undefined, and std::clamp lets NaN straight through, so every such
// conversion goes through here: NaN first (to the caller's answer for "no
// value"), then the target's range, then the usual truncation toward zero.
#include <cmath>
#include <limits>
#include <type_traits>

namespace Trov {

template <typename Int, typename Float>
constexpr Int FloatToInt(Float value, Int nanValue = 0)
{
    static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
    if (value != value)
        return nanValue;
    // The limits as Float round up to a power of two for the maximum (2^31 for
    // s32), so ">=" catches every value the truncation could not hold; the
    // minimum of a signed type is a power of two and exact.
    constexpr Float fMax = static_cast<Float>(std::numeric_limits<Int>::max());
    constexpr Float fMin = static_cast<Float>(std::numeric_limits<Int>::min());
    if (value >= fMax)
        return std::numeric_limits<Int>::max();
    if (value <= fMin)
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(value);
}

// The same, rounded to the nearest integer (halves away from zero) before the
// range is applied.
template <typename Int, typename Float>
Int FloatToIntRounded(Float value, Int nanValue = 0)
{
    return FloatToInt<Int>(std::round(value), nanValue);
}

// A float held to [lo, hi] with NaN answered as nanValue, for callers that go
// on in floating point before converting.
template <typename Float>
constexpr Float ClampFloat(Float value, Float lo, Float hi, Float nanValue)
{
    if (value != value)
        return nanValue;
    return value < lo ? lo : (value > hi ? hi : value);
}

}  // namespace Trov
