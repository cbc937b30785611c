/*
 * Does rectangle arithmetic: growing to cover another, moving without resizing, and bounding a
 * quad.
 */
#include "ExternLibs/kelst/Include/Common/kelst/geometry.h"

namespace kelst {

void Rect::Unite(const Rect& other)
{
    if (other.xMin < xMin)
        xMin = other.xMin;
    if (other.xMax > xMax)
        xMax = other.xMax;
    if (other.yMin < yMin)
        yMin = other.yMin;
    if (other.yMax > yMax)
        yMax = other.yMax;
}

void Rect::MoveTo(Int16 x, Int16 y)
{
    // The maximums need the old minimums, so they come first: 10 to 30 moved to 5 ends at 25.
    xMax = TruncateToInt16(Float32(x + (xMax - xMin)));
    yMax = TruncateToInt16(Float32(y + (yMax - yMin)));
    xMin = x;
    yMin = y;
}

Rect Rect::Bounding(const Quad& quad)
{
    // Starting from zeros would wrongly include the origin.
    Rect rect = {quad.m_points[0].x, quad.m_points[0].x, quad.m_points[0].y, quad.m_points[0].y};
    for (const Point& point : quad.m_points)
        rect.Unite({point.x, point.x, point.y, point.y});
    return rect;
}

}  // namespace kelst
