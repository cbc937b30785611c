#pragma once
// Where a scale state puts what a widget shows inside it (another area, a
// slider's parts): its position, rotation, scale and colour, read from as
// much of the state as there is.
#include <cmath>

#include "ExternLibs/kelst/Include/Common/kelst/matrixstack.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"

namespace kelst {

struct Placement {
    Float32 m_x = 0.0f;
    Float32 m_y = 0.0f;
    Float32 m_angle = 0.0f;
    Point m_pivot;
    Float32 m_scaleX = 1.0f;
    Float32 m_scaleY = 1.0f;
    UInt32 m_color = 0xFFFFFFFFu;

    bool Rotates() const { return std::fabs(m_angle) > FLOAT_EPSILON; }
    bool Scales() const
    {
        const auto off = [](Float32 v) { return v < 1.0f - FLOAT_EPSILON || v > 1.0f + FLOAT_EPSILON; };
        return off(m_scaleX) || off(m_scaleY);
    }
    // The rotation about the pivot and the scale, each when it changes
    // anything, after the caller's push and translation.
    void RotateAndScale(MatrixStack* matrices) const
    {
        if (Rotates())
            matrices->Rotate(Float32(m_pivot.x), Float32(m_pivot.y), 0.0f, m_angle);
        if (Scales())
            matrices->Scale(m_scaleX, m_scaleY, 1.0f);
    }
};

inline Placement PlacementOf(const State& state)
{
    Placement placement;
    placement.m_color = state.GetStateProperties().m_color;
    if (state.IsKindOf(StateType::ROTATION_STATE)) {
        const RotationStateProperties& rotation = static_cast<const RotationState&>(state).GetRotationProperties();
        placement.m_angle = rotation.m_angle;
        placement.m_pivot = rotation.m_pivot;
    }
    if (state.IsKindOf(StateType::POS_STATE)) {
        const Point& position = static_cast<const PosState&>(state).GetPosProperties().m_position;
        placement.m_x = Float32(position.x);
        placement.m_y = Float32(position.y);
    }
    if (state.IsKindOf(StateType::SCALE_STATE)) {
        const ScaleStateProperties& scale = static_cast<const ScaleState&>(state).GetScaleProperties();
        placement.m_scaleX = scale.m_scaleX;
        placement.m_scaleY = scale.m_scaleY;
    }
    return placement;
}

// A point of the outer area where a widget lays out its parts: through the
// state's inverse transform, the state's position kept.
inline Point ToLayout(const State* state, Point point)
{
    if (state) {
        Point position;
        state->GetPosition(&position);
        state->InverseTransformPoint(&point);
        point.x = Int16(point.x + position.x);
        point.y = Int16(point.y + position.y);
    }
    return point;
}

// A laid out rectangle less the state's position.
inline Rect FromLayout(const State* state, const Rect& rect)
{
    Point position;
    if (state)
        state->GetPosition(&position);
    return Rect{Int16(rect.xMin - position.x), Int16(rect.xMax - position.x), Int16(rect.yMin - position.y),
                Int16(rect.yMax - position.y)};
}

}  // namespace kelst
