#pragma once
// Roll-offs the distance door refuses: a field that is no finite number in
// each place, a saturation of 0 or below, a negative fade start, and the
// distances out of their order.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"

#include <limits>

namespace snd_roll_offs {

struct BadRollOff {
    const char* szName;
    _RollOffParam stRollOff;
};

inline constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
inline constexpr f32 kInf = std::numeric_limits<f32>::infinity();

inline constexpr BadRollOff kBadRollOffs[] = {
    {"NaN saturation", {kNaN, -1.0f, -1.0f, -1.0f}},
    {"NaN maximum", {1.0f, kNaN, -1.0f, -1.0f}},
    {"NaN fade start", {1.0f, -1.0f, kNaN, 50.0f}},
    {"NaN fade end", {1.0f, -1.0f, 5.0f, kNaN}},
    {"+inf saturation", {kInf, -1.0f, -1.0f, -1.0f}},
    {"-inf saturation", {-kInf, -1.0f, -1.0f, -1.0f}},
    {"+inf maximum", {1.0f, kInf, -1.0f, -1.0f}},
    {"-inf fade start", {1.0f, -1.0f, -kInf, 50.0f}},
    {"+inf fade end", {1.0f, -1.0f, 5.0f, kInf}},
    {"saturation 0", {0.0f, -1.0f, -1.0f, -1.0f}},
    {"negative saturation", {-3.0f, -1.0f, -1.0f, -1.0f}},
    {"negative fade start", {1.0f, -1.0f, -3.0f, 50.0f}},
    {"negative maximum", {1.0f, -3.0f, -1.0f, -1.0f}},
    {"fade start after its end", {1.0f, -1.0f, 20.0f, 10.0f}},
    {"saturation beyond the maximum", {5.0f, 2.0f, -1.0f, -1.0f}},
    {"fade start before saturation", {5.0f, -1.0f, 3.0f, 10.0f}},
};

}  // namespace snd_roll_offs
