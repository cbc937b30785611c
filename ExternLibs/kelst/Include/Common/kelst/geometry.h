#pragma once
// Screen geometry of the menus: 16-bit points (y grows downward) and the four
// corners of a widget's quad.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"

namespace kelst {

struct Point {
    Int16 x = 0;
    Int16 y = 0;
};

struct Quad {
    Point m_points[4];
};

}  // namespace kelst
