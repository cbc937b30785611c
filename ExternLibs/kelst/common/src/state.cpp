#include "ExternLibs/kelst/Include/Common/kelst/state.h"

#include <cmath>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/interpolationtables.h"
#include "typedefinitions.h"

namespace kelst {

namespace {

constexpr const char* kSource = "state";
constexpr Float32 kDegreesToRadians = 0.017453292f;

// `from` as a state of `type`'s level, or null.
template <class T>
const T* AsLevel(const EngineObject* from, const StateType& type)
{
    const State* state = static_cast<const State*>(from);
    return state && state->IsKindOf(type) ? static_cast<const T*>(state) : nullptr;
}

Int16 Truncate(Float32 value)
{
    return Int16(Int32(value));
}

// One level's blend: each field moves from its from value towards its to
// value when its bit is in the to state's mask, else keeps the from value.
class Blend {
public:
    Blend(const InterpolationInfo* ii, UInt16 mask)
        : m_tables(InterpolationTables::Get()), m_record{ii->m_position, ii->m_curve}, m_mask(mask)
    {
    }

    template <class T>
    T Field(UInt16 bit, T from, T to) const
    {
        return (m_mask & bit) ? m_tables->Interpolate(from, to, m_record) : from;
    }
    UInt32 Color(UInt16 bit, UInt32 from, UInt32 to) const
    {
        return (m_mask & bit) ? m_tables->InterpolateColor(from, to, m_record) : from;
    }
    Point Position(UInt16 xBit, UInt16 yBit, Point from, Point to) const
    {
        return {Field(xBit, from.x, to.x), Field(yBit, from.y, to.y)};
    }

private:
    const InterpolationTables* m_tables;
    InterpolationRecord m_record;
    UInt16 m_mask;
};

}  // namespace

void State::CopyFrom(const EngineObject* from)
{
    KELST_ASSERT(kSource, from);
    if (from)
        m_properties = static_cast<const State*>(from)->m_properties;
}

bool State::IsKindOf(const StateType&) const
{
    return false;
}

void State::Reset()
{
    m_properties = StateProperties();
}

bool State::RequiresInterpolation() const
{
    return false;
}

bool State::BlendsLevel(const InterpolationInfo* ii, const StateType& type)
{
    return ii && ii->m_from && ii->m_to && InterpolationTables::Exists() && ii->m_from->IsKindOf(type) &&
           ii->m_to->IsKindOf(type);
}

void State::Interpolate(const InterpolationInfo* ii)
{
    KELST_ASSERT(kSource, ii);
    if (!ii)
        return;
    KELST_ASSERT_AS(kSource, ii->m_from && ii->m_to, "from");
    if (!ii->m_from || !ii->m_to || !InterpolationTables::Get())
        return;
    const StateProperties& from = ii->m_from->m_properties;
    const StateProperties& to = ii->m_to->m_properties;
    m_properties.m_color = Blend(ii, to.m_mask).Color(0x1, from.m_color, to.m_color);
}

void State::GetPosition(Point*) const {}
void State::SetPosition(const Point*) {}
void State::TransformPoint(Point*) const {}
void State::InverseTransformPoint(Point*) const {}

void RotationState::CopyFrom(const EngineObject* from)
{
    State::CopyFrom(from);
    if (const RotationState* other = AsLevel<RotationState>(from, StateType::ROTATION_STATE))
        m_properties = other->m_properties;
}

void RotationState::Reset()
{
    State::Reset();
    m_properties = RotationStateProperties();
}

void RotationState::Interpolate(const InterpolationInfo* ii)
{
    State::Interpolate(ii);
    if (!BlendsLevel(ii, StateType::ROTATION_STATE))
        return;
    const RotationStateProperties& from = static_cast<const RotationState*>(ii->m_from)->m_properties;
    const RotationStateProperties& to = static_cast<const RotationState*>(ii->m_to)->m_properties;
    const Blend blend(ii, ii->m_to->GetStateProperties().m_mask);
    m_properties.m_angle = blend.Field(0x2, from.m_angle, to.m_angle);
    m_properties.m_pivot = blend.Position(0x4, 0x8, from.m_pivot, to.m_pivot);
}

void RotationState::Rotate(Point* point, Float32 degrees) const
{
    if (degrees == 0.0f)
        return;
    const Float32 radians = degrees * kDegreesToRadians;
    const Float32 c = std::cos(radians);
    const Float32 s = std::sin(radians);
    const Point pivot = m_properties.m_pivot;
    const Float32 dx = Float32(point->x - pivot.x);
    const Float32 dy = Float32(point->y - pivot.y);
    point->x = Int16(pivot.x + Truncate(c * dx - s * dy));
    point->y = Int16(pivot.y + Truncate(s * dx + c * dy));
}

void RotationState::TransformPoint(Point* point) const
{
    if (point)
        Rotate(point, m_properties.m_angle);
}

void RotationState::InverseTransformPoint(Point* point) const
{
    if (point)
        Rotate(point, -m_properties.m_angle);
}

void PosState::CopyFrom(const EngineObject* from)
{
    RotationState::CopyFrom(from);
    if (const PosState* other = AsLevel<PosState>(from, StateType::POS_STATE))
        m_properties = other->m_properties;
}

void PosState::Reset()
{
    RotationState::Reset();
    m_properties = PosStateProperties();
}

void PosState::Interpolate(const InterpolationInfo* ii)
{
    RotationState::Interpolate(ii);
    if (!BlendsLevel(ii, StateType::POS_STATE))
        return;
    const PosStateProperties& from = static_cast<const PosState*>(ii->m_from)->m_properties;
    const PosStateProperties& to = static_cast<const PosState*>(ii->m_to)->m_properties;
    const Blend blend(ii, ii->m_to->GetStateProperties().m_mask);
    m_properties.m_position = blend.Position(0x2, 0x4, from.m_position, to.m_position);
}

void PosState::GetPosition(Point* position) const
{
    if (position)
        *position = m_properties.m_position;
}

void PosState::SetPosition(const Point* position)
{
    if (position)
        m_properties.m_position = *position;
}

void PosState::TransformPoint(Point* point) const
{
    if (!point)
        return;
    RotationState::TransformPoint(point);
    point->x = Int16(point->x + m_properties.m_position.x);
    point->y = Int16(point->y + m_properties.m_position.y);
}

void PosState::InverseTransformPoint(Point* point) const
{
    if (!point)
        return;
    point->x = Int16(point->x - m_properties.m_position.x);
    point->y = Int16(point->y - m_properties.m_position.y);
    RotationState::InverseTransformPoint(point);
}

void ScaleState::CopyFrom(const EngineObject* from)
{
    PosState::CopyFrom(from);
    if (const ScaleState* other = AsLevel<ScaleState>(from, StateType::SCALE_STATE))
        m_properties = other->m_properties;
}

void ScaleState::Reset()
{
    PosState::Reset();
    m_properties = ScaleStateProperties();
}

void ScaleState::Interpolate(const InterpolationInfo* ii)
{
    PosState::Interpolate(ii);
    if (!BlendsLevel(ii, StateType::SCALE_STATE))
        return;
    const ScaleStateProperties& from = static_cast<const ScaleState*>(ii->m_from)->m_properties;
    const ScaleStateProperties& to = static_cast<const ScaleState*>(ii->m_to)->m_properties;
    const Blend blend(ii, ii->m_to->GetStateProperties().m_mask);
    m_properties.m_scaleX = blend.Field(0x8, from.m_scaleX, to.m_scaleX);
    m_properties.m_scaleY = blend.Field(0x10, from.m_scaleY, to.m_scaleY);
}

void ScaleState::TransformPoint(Point* point) const
{
    if (!point)
        return;
    point->x = Truncate(m_properties.m_scaleX * Float32(point->x));
    point->y = Truncate(m_properties.m_scaleY * Float32(point->y));
    PosState::TransformPoint(point);
}

void ScaleState::InverseTransformPoint(Point* point) const
{
    if (!point)
        return;
    PosState::InverseTransformPoint(point);
    // A zero scale flattened the axis: nothing maps back, so the
    // coordinate stays.
    if (m_properties.m_scaleX != 0.0f)
        point->x = Truncate(Float32(point->x) / m_properties.m_scaleX);
    if (m_properties.m_scaleY != 0.0f)
        point->y = Truncate(Float32(point->y) / m_properties.m_scaleY);
}

void RectState::CopyFrom(const EngineObject* from)
{
    RotationState::CopyFrom(from);
    if (const RectState* other = AsLevel<RectState>(from, StateType::RECT_STATE))
        m_properties = other->m_properties;
}

void RectState::Reset()
{
    RotationState::Reset();
    m_properties = RectStateProperties();
}

void RectState::Interpolate(const InterpolationInfo* ii)
{
    RotationState::Interpolate(ii);
    if (!BlendsLevel(ii, StateType::RECT_STATE))
        return;
    const Rect& from = static_cast<const RectState*>(ii->m_from)->m_properties.m_rect;
    const Rect& to = static_cast<const RectState*>(ii->m_to)->m_properties.m_rect;
    const Blend blend(ii, ii->m_to->GetStateProperties().m_mask);
    Rect& rect = m_properties.m_rect;
    rect.xMin = blend.Field(0x2, from.xMin, to.xMin);
    rect.xMax = blend.Field(0x4, from.xMax, to.xMax);
    rect.yMin = blend.Field(0x8, from.yMin, to.yMin);
    rect.yMax = blend.Field(0x10, from.yMax, to.yMax);
}

void RectState::GetPosition(Point* position) const
{
    if (position)
        *position = {m_properties.m_rect.xMin, m_properties.m_rect.yMin};
}

void RectState::SetPosition(const Point* position)
{
    if (position)
        m_properties.m_rect.MoveTo(position->x, position->y);
}

void RectState::TransformPoint(Point* point) const
{
    if (!point)
        return;
    RotationState::TransformPoint(point);
    point->x = Int16(point->x + m_properties.m_rect.xMin);
    point->y = Int16(point->y + m_properties.m_rect.yMin);
}

void RectState::InverseTransformPoint(Point* point) const
{
    if (!point)
        return;
    point->x = Int16(point->x - m_properties.m_rect.xMin);
    point->y = Int16(point->y - m_properties.m_rect.yMin);
    RotationState::InverseTransformPoint(point);
}

void ImageState::CopyFrom(const EngineObject* from)
{
    RectState::CopyFrom(from);
    if (const ImageState* other = AsLevel<ImageState>(from, StateType::IMAGE_STATE))
        m_properties = other->m_properties;
}

void ImageState::Reset()
{
    RectState::Reset();
    m_properties = ImageStateProperties();
}

void ImageState::Interpolate(const InterpolationInfo* ii)
{
    RectState::Interpolate(ii);
    if (!BlendsLevel(ii, StateType::IMAGE_STATE))
        return;
    const ImageState* fromState = static_cast<const ImageState*>(ii->m_from);
    const ImageState* toState = static_cast<const ImageState*>(ii->m_to);
    KELST_ASSERT(kSource, !fromState->m_properties.m_actualSize && !toState->m_properties.m_actualSize);
    const ImageStateProperties& from = fromState->m_properties;
    const ImageStateProperties& to = toState->m_properties;
    const Blend blend(ii, toState->GetStateProperties().m_mask);
    const Blend blend2(ii, to.m_mask2);
    m_properties.m_mask2 = from.m_mask2;
    m_properties.m_uScale = blend.Field(0x20, from.m_uScale, to.m_uScale);
    m_properties.m_vScale = blend.Field(0x40, from.m_vScale, to.m_vScale);
    m_properties.m_uOffset = blend2.Field(0x1, from.m_uOffset, to.m_uOffset);
    m_properties.m_vOffset = blend2.Field(0x2, from.m_vOffset, to.m_vOffset);
    m_properties.m_flipU = from.m_flipU;
    m_properties.m_flipV = from.m_flipV;
    m_properties.m_actualSize = from.m_actualSize;
    for (Int32 i = 0; i < ImageStateProperties::NB_COLORS; ++i)
        m_properties.m_colors[i] = blend2.Color(UInt16(0x4 << i), from.m_colors[i], to.m_colors[i]);
    m_properties.m_shadowColor = blend2.Color(0x40, from.m_shadowColor, to.m_shadowColor);
    m_properties.m_shadowOffsetX = blend2.Field(0x80, from.m_shadowOffsetX, to.m_shadowOffsetX);
    m_properties.m_shadowOffsetY = blend2.Field(0x100, from.m_shadowOffsetY, to.m_shadowOffsetY);
}

UInt32 ImageState::GetColor(Int32 colorIdx) const
{
    const bool inRange = colorIdx >= 0 && colorIdx <= 3;
    KELST_ASSERT_AS(kSource, inRange, "colorIdx >= 0 && colorIdx <= 3");
    return inRange ? m_properties.m_colors[colorIdx] : 0u;
}

void RectShapeState::CopyFrom(const EngineObject* from)
{
    RectState::CopyFrom(from);
    if (const RectShapeState* other = AsLevel<RectShapeState>(from, StateType::RECTSHAPE_STATE))
        m_properties = other->m_properties;
}

void RectShapeState::Reset()
{
    RectState::Reset();
    m_properties = RectShapeStateProperties();
}

void RectShapeState::Interpolate(const InterpolationInfo* ii)
{
    RectState::Interpolate(ii);
    if (!BlendsLevel(ii, StateType::RECTSHAPE_STATE))
        return;
    const RectShapeStateProperties& from = static_cast<const RectShapeState*>(ii->m_from)->m_properties;
    const RectShapeStateProperties& to = static_cast<const RectShapeState*>(ii->m_to)->m_properties;
    const Blend blend(ii, ii->m_to->GetStateProperties().m_mask);
    m_properties.m_borderWidth = blend.Field(0x20, from.m_borderWidth, to.m_borderWidth);
    m_properties.m_borderColor = blend.Color(0x40, from.m_borderColor, to.m_borderColor);
}

bool RichTextState::RequiresInterpolation() const
{
    return m_requiresInterpolation;
}

#define KELST_STATE(Class, Base, value) \
    KELST_DEFINE_ACCEPT(Class)          \
    KELST_DEFINE_TYPE(Class, Base, StateType, value) \
    KELST_DEFINE_POOL(Class)

KELST_STATE(RotationState, State, StateType::ROTATION_STATE)
KELST_STATE(PosState, RotationState, StateType::POS_STATE)
KELST_STATE(ScaleState, PosState, StateType::SCALE_STATE)
KELST_STATE(RectState, RotationState, StateType::RECT_STATE)
KELST_STATE(ImageState, RectState, StateType::IMAGE_STATE)
KELST_STATE(RectShapeState, RectState, StateType::RECTSHAPE_STATE)
KELST_STATE(TextState, TextBaseState, StateType::TEXT_STATE)
KELST_STATE(RichTextState, TextBaseState, StateType::RICHTEXT_STATE)

KELST_DEFINE_TYPE(TextBaseState, RectState, StateType, StateType::RECT_STATE)
KELST_DEFINE_POOL(TextBaseState)

}  // namespace kelst
