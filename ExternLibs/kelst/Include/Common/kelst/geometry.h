#pragma once
// Screen geometry of the menus: 16-bit points (y grows downward), the four
// corners of a widget's quad and rectangles with inclusive bounds. A point
// packed in 32 bits has x in the low half and y in the high half.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"

namespace kelst {

struct Point {
    Int16 x = 0;
    Int16 y = 0;

    static Point Unpack(UInt32 packed) { return {Int16(UInt16(packed & 0xFFFFu)), Int16(UInt16(packed >> 16))}; }
    UInt32 Pack() const { return UInt32(UInt16(x)) | (UInt32(UInt16(y)) << 16); }
};

struct Quad {
    Point m_points[4];
};

struct Rect {
    Int16 xMin = 0;
    Int16 xMax = 0;
    Int16 yMin = 0;
    Int16 yMax = 0;

    bool Contains(Point point) const
    {
        return xMin <= point.x && point.x <= xMax && yMin <= point.y && point.y <= yMax;
    }
    // Smaller minima, larger maxima.
    void Unite(const Rect& other);
    // xMin and yMin go to the point; width and height stay.
    void MoveTo(Int16 x, Int16 y);
    static Rect Bounding(const Quad& quad);
    bool operator==(const Rect& other) const
    {
        return xMin == other.xMin && xMax == other.xMax && yMin == other.yMin && yMax == other.yMax;
    }
};

}  // namespace kelst
