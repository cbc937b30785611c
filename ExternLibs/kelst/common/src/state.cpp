/*
 * Holds the visual states of elements and what is done with them: copying, resetting, blending
 * between two states, and mapping points in and out of a state's coordinates. The classes form a
 * chain, and a method usually lets its base do its share before handling its own fields.
 * Interpolate needs a from and a to state; each level blends its fields if both ends belong to it,
 * guided by bit masks in the to state. Transforms run from scale to rotation to position, and the
 * inverses undo them in the opposite order. Rich text also owns a list of commands, which it
 * copies and blends one by one.
 */
#include "ExternLibs/kelst/Include/Common/kelst/state.h"

#include <cmath>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/interpolationtables.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"
#include "trov/core/trov_float_cast.h"

namespace kelst {

namespace {

constexpr const char* kStateSource = "state";
constexpr Float32 kDegreesToRadians = 0.017453292f;

// The other state as the copying class, when it is one of its kind.
template <class T>
const T* CopySource(const EngineObject* from, const T* self)
{
    const State* state = static_cast<const State*>(from);
    // The qualified call asks for the type of the level doing the copy, not of the whole object. A
    // base level thus accepts a source of a derived class, as it must when a derived CopyFrom
    // passes its state down.
    const bool sameKind = state && state->IsKindOf(self->T::GetType());
    KELST_ASSERT_AS(kStateSource, sameKind, "from");
    return sameKind ? static_cast<const T*>(state) : nullptr;
}

Int16 Truncate(Float32 value)
{
    return Int16(TruncateToInt32(value));
}

// One level's blend: each field moves from its from value towards its to
// value when its bit is in the to state's mask, else keeps the from value.
class Blend {
public:
    // Field and Color use the tables without a check, so callers make sure that they exist before
    // building a Blend.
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
    // The axes have separate bits, so x can move while y stays at its from value.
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
    const State* state = static_cast<const State*>(from);
    KELST_ASSERT_AS(kStateSource, state, "from");
    if (state)
        m_properties = state->m_properties;
}

// A plain State belongs to no kind, so BlendsLevel turns it down at the levels above.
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

// Guards the casts in the Interpolate methods: both ends must be of the level's type. Going from a
// RotationState to an ImageState, colour, angle and pivot blend, and the deeper levels keep what
// the object already held.
bool State::BlendsLevel(const InterpolationInfo* ii, const StateType& type)
{
    return ii && ii->m_from && ii->m_to && InterpolationTables::Exists() && ii->m_from->IsKindOf(type) &&
           ii->m_to->IsKindOf(type);
}

void State::Interpolate(const InterpolationInfo* ii)
{
    KELST_ASSERT(kStateSource, ii);
    if (!ii)
        return;
    KELST_ASSERT_AS(kStateSource, ii->m_from && ii->m_to, "from");
    if (!ii->m_from || !ii->m_to || !InterpolationTables::Get())
        return;
    const StateProperties& from = ii->m_from->m_properties;
    const StateProperties& to = ii->m_to->m_properties;
    // The base level writes the colour and nothing else; the object's own mask is not replaced by
    // that of either end.
    m_properties.m_color = Blend(ii, to.m_mask).Color(0x1, from.m_color, to.m_color);
}

// A state without a position leaves the caller's point untouched, so the caller must set it
// beforehand.
void State::GetPosition(Point*) const {}
void State::SetPosition(const Point*) {}
void State::TransformPoint(Point*) const {}
void State::InverseTransformPoint(Point*) const {}

void RotationState::CopyFrom(const EngineObject* from)
{
    const RotationState* state = CopySource(from, this);
    if (!state)
        return;
    State::CopyFrom(state);
    // The classes of the chain have their own m_properties, which hide the one of the base. That
    // is why the base CopyFrom runs first and this line copies just the fields added here.
    m_properties = state->m_properties;
}

void RotationState::Reset()
{
    State::Reset();
    // This replaces the fields of this level alone, for the same reason; the base Reset has
    // handled the others.
    m_properties = RotationStateProperties();
}

void RotationState::Interpolate(const InterpolationInfo* ii)
{
    State::Interpolate(ii);
    if (!BlendsLevel(ii, StateType::ROTATION_STATE))
        return;
    const RotationStateProperties& from = static_cast<const RotationState*>(ii->m_from)->m_properties;
    const RotationStateProperties& to = static_cast<const RotationState*>(ii->m_to)->m_properties;
    // The mask sits in the State part of the to state and is shared by the levels, which read the
    // same bits for their own fields: 0x2 moves the angle here and the x position in PosState.
    const Blend blend(ii, ii->m_to->GetStateProperties().m_mask);
    m_properties.m_angle = blend.Field(0x2, from.m_angle, to.m_angle);
    m_properties.m_pivot = blend.Position(0x4, 0x8, from.m_pivot, to.m_pivot);
}

void RotationState::Rotate(Point* point, Float32 degrees) const
{
    // A zero angle leaves the point exactly as it is and spares the trigonometry.
    if (degrees == 0.0f)
        return;
    const Float32 radians = degrees * kDegreesToRadians;
    const Float32 c = std::cos(radians);
    const Float32 s = std::sin(radians);
    const Point pivot = m_properties.m_pivot;
    // Both distances are taken before the point is written, because the new y still needs the old
    // x. Around a pivot of (0, 0), 90 degrees takes (10, 0) to (0, 10). Results are cut to whole
    // units, so turning there and back can be off by a little.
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
    // The opposite angle around the same pivot undoes the rotation.
    if (point)
        Rotate(point, -m_properties.m_angle);
}

void PosState::CopyFrom(const EngineObject* from)
{
    const PosState* state = CopySource(from, this);
    if (!state)
        return;
    RotationState::CopyFrom(state);
    m_properties = state->m_properties;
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
    // Position x and y answer to bits 0x2 and 0x4.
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
    // Rotation comes before the move, so the pivot is relative to the state's own origin and not
    // to its position.
    RotationState::TransformPoint(point);
    point->x = Int16(point->x + m_properties.m_position.x);
    point->y = Int16(point->y + m_properties.m_position.y);
}

void PosState::InverseTransformPoint(Point* point) const
{
    if (!point)
        return;
    // The move is taken off first, because the pivot is meaningful just in coordinates without the
    // position.
    point->x = Int16(point->x - m_properties.m_position.x);
    point->y = Int16(point->y - m_properties.m_position.y);
    RotationState::InverseTransformPoint(point);
}

void ScaleState::CopyFrom(const EngineObject* from)
{
    const ScaleState* state = CopySource(from, this);
    if (!state)
        return;
    PosState::CopyFrom(state);
    m_properties = state->m_properties;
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
    // Scaling works on the local point, before rotation and position. With both scales 2, no
    // rotation and position (100, 50), the point (10, 5) becomes (20, 10) and then (120, 60); the
    // inverse subtracts to (20, 10) and divides back to (10, 5).
    point->x = Truncate(m_properties.m_scaleX * Float32(point->x));
    point->y = Truncate(m_properties.m_scaleY * Float32(point->y));
    PosState::TransformPoint(point);
}

void ScaleState::InverseTransformPoint(Point* point) const
{
    if (!point)
        return;
    // The scale is divided out last, once the position and rotation are gone.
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
    const RectState* state = CopySource(from, this);
    if (!state)
        return;
    // RectState stands on RotationState and not on PosState: its position is the corner of its
    // rectangle.
    RotationState::CopyFrom(state);
    m_properties = state->m_properties;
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
    // The four edges blend separately, so the size changes on the way when only one edge of a pair
    // has its bit set.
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
    // The rectangle is moved through MoveTo instead of writing xMin and yMin, the two values
    // GetPosition reads.
    if (position)
        m_properties.m_rect.MoveTo(position->x, position->y);
}

void RectState::TransformPoint(Point* point) const
{
    if (!point)
        return;
    // As in PosState, rotation comes first and the corner of the rectangle is added afterwards.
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
    const ImageState* state = CopySource(from, this);
    if (!state)
        return;
    RectState::CopyFrom(state);
    m_properties = state->m_properties;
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
    // Both ends are expected to have m_actualSize off; this is asserted, and the blend goes on
    // either way.
    KELST_ASSERT(kStateSource, !fromState->m_properties.m_actualSize && !toState->m_properties.m_actualSize);
    const ImageStateProperties& from = fromState->m_properties;
    const ImageStateProperties& to = toState->m_properties;
    const Blend blend(ii, toState->GetStateProperties().m_mask);
    // Two masks are at work: the scales answer to the State mask, while offsets, colours and
    // shadow answer to the to state's m_mask2.
    const Blend blend2(ii, to.m_mask2);
    // The second mask, the flips and the actual-size flag do not blend; they are taken from the
    // from state for the whole transition.
    m_properties.m_mask2 = from.m_mask2;
    m_properties.m_uScale = blend.Field(0x20, from.m_uScale, to.m_uScale);
    m_properties.m_vScale = blend.Field(0x40, from.m_vScale, to.m_vScale);
    m_properties.m_uOffset = blend2.Field(0x1, from.m_uOffset, to.m_uOffset);
    m_properties.m_vOffset = blend2.Field(0x2, from.m_vOffset, to.m_vOffset);
    m_properties.m_flipU = from.m_flipU;
    m_properties.m_flipV = from.m_flipV;
    m_properties.m_actualSize = from.m_actualSize;
    // Corner i has the bit 0x4 << i, so corners 0 to 3 use 0x4, 0x8, 0x10 and 0x20, just below the
    // 0x40 of the shadow colour.
    for (Int32 i = 0; i < ImageStateProperties::NB_COLORS; ++i)
        m_properties.m_colors[i] = blend2.Color(UInt16(0x4 << i), from.m_colors[i], to.m_colors[i]);
    m_properties.m_shadowColor = blend2.Color(0x40, from.m_shadowColor, to.m_shadowColor);
    m_properties.m_shadowOffsetX = blend2.Field(0x80, from.m_shadowOffsetX, to.m_shadowOffsetX);
    m_properties.m_shadowOffsetY = blend2.Field(0x100, from.m_shadowOffsetY, to.m_shadowOffsetY);
}

void ImageState::SetCornerColor(Int32 colorIdx, UInt32 color)
{
    const bool inRange = colorIdx >= 0 && colorIdx <= 3;
    KELST_ASSERT_AS(kStateSource, inRange, "colorIdx >= 0 && colorIdx <= 3");
    // An index outside 0 to 3 is asserted and changes nothing.
    if (inRange)
        m_properties.m_colors[colorIdx] = color;
}

UInt32 ImageState::GetColor(Int32 colorIdx) const
{
    const bool inRange = colorIdx >= 0 && colorIdx <= 3;
    KELST_ASSERT_AS(kStateSource, inRange, "colorIdx >= 0 && colorIdx <= 3");
    // An index outside 0 to 3 is asserted and gives 0.
    return inRange ? m_properties.m_colors[colorIdx] : 0u;
}

void RectShapeState::CopyFrom(const EngineObject* from)
{
    const RectShapeState* state = CopySource(from, this);
    if (!state)
        return;
    RectState::CopyFrom(state);
    m_properties = state->m_properties;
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
    // Border bits 0x20 and 0x40 follow the four edge bits of RectState in the same State mask.
    m_properties.m_borderWidth = blend.Field(0x20, from.m_borderWidth, to.m_borderWidth);
    m_properties.m_borderColor = blend.Color(0x40, from.m_borderColor, to.m_borderColor);
}

void TextBaseState::CopyFrom(const EngineObject* from)
{
    const TextBaseState* state = CopySource(from, this);
    if (!state)
        return;
    RectState::CopyFrom(state);
    m_textBaseValue = state->m_textBaseValue;
    m_textBaseOffset = state->m_textBaseOffset;
}

// TextBaseState is registered under the RECT_STATE type, so that type alone cannot tell text from
// an image. Both ends must therefore be a text or a rich text state; a mixed pair passes, since
// the fields blended with it belong to their common base.
bool TextBaseState::BlendsText(const InterpolationInfo* ii)
{
    const auto text = [](const State* state) {
        return state->IsKindOf(StateType::TEXT_STATE) || state->IsKindOf(StateType::RICHTEXT_STATE);
    };
    return BlendsLevel(ii, StateType::RECT_STATE) && text(ii->m_from) && text(ii->m_to);
}

void TextBaseState::Reset()
{
    RectState::Reset();
    m_textBaseValue = 0.0f;
    m_textBaseOffset = 0;
}

void TextBaseState::Interpolate(const InterpolationInfo* ii)
{
    RectState::Interpolate(ii);
    if (!BlendsText(ii))
        return;
    const TextBaseState* from = static_cast<const TextBaseState*>(ii->m_from);
    const TextBaseState* to = static_cast<const TextBaseState*>(ii->m_to);
    const Blend blend(ii, to->GetStateProperties().m_mask);
    // Value and offset have separate bits, 0x40 and 0x20, in the to state's State mask.
    m_textBaseValue = blend.Field(0x40, from->m_textBaseValue, to->m_textBaseValue);
    m_textBaseOffset = blend.Field(0x20, from->m_textBaseOffset, to->m_textBaseOffset);
}

void TextState::Reset()
{
    TextBaseState::Reset();
    // With no properties struct at this level the defaults are written out one by one; a new field
    // must be added here, in CopyFrom and in Interpolate.
    m_textMask = 0;
    m_shadowColor = 0xFFFFFFFFu;
    m_fontHeight = 10.0f;
    m_shadowOffsetX = 0;
    m_shadowOffsetY = 0;
    m_lineSpacing = 0;
    m_tracking = 0;
}

void TextState::Interpolate(const InterpolationInfo* ii)
{
    TextBaseState::Interpolate(ii);
    if (!BlendsLevel(ii, StateType::TEXT_STATE))
        return;
    const TextState* from = static_cast<const TextState*>(ii->m_from);
    const TextState* to = static_cast<const TextState*>(ii->m_to);
    const Blend state(ii, to->GetStateProperties().m_mask);
    // The font height goes by the State mask, and the remaining text fields by the to state's own
    // m_textMask.
    const Blend text(ii, to->m_textMask);
    m_fontHeight = state.Field(0x8, from->m_fontHeight, to->m_fontHeight);
    // The line height blends; the spacing below the font follows from it.
    // Font heights are stored floats, blended ones past the line's range too.
    const Int16 lineHeight = text.Field(0x1, Int16(from->m_lineSpacing + Trov::FloatToInt<Int16>(from->m_fontHeight)),
                                        Int16(to->m_lineSpacing + Trov::FloatToInt<Int16>(to->m_fontHeight)));
    // From font 20 with spacing 4 to font 30 with spacing 6, the line height goes from 24 to 36.
    // At a value of 30 with the font at 25 the spacing is 5; were the font not blended and still
    // 20, the spacing would be 10 and the line height again 30.
    m_lineSpacing = Int16(lineHeight - Trov::FloatToInt<Int16>(m_fontHeight));
    m_tracking = text.Field(0x2, from->m_tracking, to->m_tracking);
    const UInt32 shadow = text.Color(0x4, from->m_shadowColor, to->m_shadowColor);
    // The shadow takes its top byte from the state's colour, which State::Interpolate has already
    // blended, so the base call must come first. Shadow 0x80112233 with colour 0x40FFFFFF gives
    // 0x40112233.
    m_shadowColor = (shadow & 0x00FFFFFFu) | (GetStateProperties().m_color & 0xFF000000u);
    m_shadowOffsetX = text.Field(0x8, from->m_shadowOffsetX, to->m_shadowOffsetX);
    m_shadowOffsetY = text.Field(0x10, from->m_shadowOffsetY, to->m_shadowOffsetY);
}

void TextState::CopyFrom(const EngineObject* from)
{
    const TextState* state = CopySource(from, this);
    if (!state)
        return;
    TextBaseState::CopyFrom(state);
    // The mask is copied along with the values, so a copy used as a to state blends the same
    // fields.
    m_textMask = state->m_textMask;
    m_shadowColor = state->m_shadowColor;
    m_fontHeight = state->m_fontHeight;
    m_shadowOffsetX = state->m_shadowOffsetX;
    m_shadowOffsetY = state->m_shadowOffsetY;
    m_lineSpacing = state->m_lineSpacing;
    m_tracking = state->m_tracking;
}

RichTextState::~RichTextState()
{
    // The list owns its commands, so they end with the state.
    for (TextCommand* command : m_commands)
        delete command;
}

void RichTextState::AddCommand(TextCommand* command)
{
    KELST_ASSERT(kStateSource, command);
    // The state takes ownership on the call, even if the list cannot grow: the command is then
    // deleted here, and the caller must not delete it.
    if (command && !m_commands.push_back(command))
        delete command;
}

// Keeps each command whose type matches the other's at its index and
// copies into it; makes the others anew through the creator factory.
void RichTextState::CopyFrom(const EngineObject* from)
{
    const RichTextState* state = CopySource(from, this);
    // A copy from itself has nothing to do.
    if (!state || state == this)
        return;
    TextBaseState::CopyFrom(state);
    m_requiresInterpolation = state->m_requiresInterpolation;
    Factory* factory = Factory::GetSingleton();
    // Index by index: the old command when it has the type, else a new one.
    for (UInt32 i = 0; i < state->GetCommandCount(); ++i) {
        const TextCommand* source = state->GetCommand(i);
        TextCommand* target = nullptr;
        // Keeping a command of the right type avoids deleting and creating it on each copy.
        if (i < m_commands.size() && m_commands[i]->GetType() == source->GetType()) {
            target = m_commands[i];
        } else {
            target = factory ? factory->CreateTextCommand(source->GetType()) : nullptr;
            if (!target)
                continue;
            if (i < m_commands.size()) {
                // The old command is deleted after the new one has been made, so a failed creation
                // leaves a valid pointer in the list.
                delete m_commands[i];
                m_commands[i] = target;
            } else if (!m_commands.push_back(target)) {
                delete target;
                continue;
            }
        }
        // Kept and newly made commands alike take their contents from the source.
        target->CopyFrom(source);
    }
    // Commands beyond the source's count go, from the end so that no others shift. Each is deleted
    // before its entry is erased, while the list still holds the pointer.
    while (m_commands.size() > state->GetCommandCount()) {
        delete m_commands[m_commands.size() - 1];
        m_commands.erase(m_commands.size() - 1);
    }
}

void RichTextState::Reset()
{
    TextBaseState::Reset();
    for (TextCommand* command : m_commands) {
        const Int32 type = command->GetType().GetValue();
        // The list keeps its length and types. String and area instance commands also keep their
        // contents, and the others return to their defaults.
        if (type != TextCommandType::TEXT_STRING && type != TextCommandType::AREA_INSTANCE)
            command->Reset();
    }
}

void RichTextState::Interpolate(const InterpolationInfo* ii)
{
    if (!ii)
        return;
    // Without a curve the base fields are not blended but copied whole from the from state.
    if (ii->m_curve != InterpolationTables::E_NONE)
        TextBaseState::Interpolate(ii);
    else if (ii->m_from)
        TextBaseState::CopyFrom(ii->m_from);
    const bool rich = ii->m_from && ii->m_to && ii->m_from->IsKindOf(StateType::RICHTEXT_STATE) &&
                      ii->m_to->IsKindOf(StateType::RICHTEXT_STATE);
    if (!rich)
        return;
    const RichTextState* from = static_cast<const RichTextState*>(ii->m_from);
    const RichTextState* to = static_cast<const RichTextState*>(ii->m_to);
    // Commands are paired by index and the shorter list sets the count: 3 against 5 blends 3, and
    // the other 2 are left out.
    const UInt32 count = from->GetCommandCount() < to->GetCommandCount() ? from->GetCommandCount()
                                                                          : to->GetCommandCount();
    // No empty entries are kept: the list holds exactly the blended commands.
    while (m_commands.size() > count) {
        delete m_commands[m_commands.size() - 1];
        m_commands.erase(m_commands.size() - 1);
    }
    Factory* factory = Factory::GetSingleton();
    // One parameter block serves all pairs; position and curve stay, and the two command pointers
    // are set anew for each pair.
    TextCommandInterpolation params{ii->m_position, ii->m_curve, nullptr, nullptr};
    for (UInt32 i = 0; i < count; ++i) {
        const TextCommand* source = from->GetCommand(i);
        const TextCommand* target = to->GetCommand(i);
        KELST_ASSERT_AS(kStateSource, source, "fromState->GetCommand(i)");
        KELST_ASSERT_AS(kStateSource, target, "toState->GetCommand(i)");
        if (!source || !target)
            continue;
        KELST_ASSERT_AS(kStateSource, source->GetType() == target->GetType(),
                        "fromState->GetCommand(i)->GetType() == toState->GetCommand(i)->GetType()");
        // Commands from an earlier blend are reused when their type still fits, so repeated steps
        // of one transition need not create them again.
        TextCommand* own = i < m_commands.size() ? m_commands[i] : nullptr;
        if (!own || own->GetType() != source->GetType()) {
            TextCommand* made = factory ? factory->CreateTextCommand(source->GetType()) : nullptr;
            if (!made)
                continue;
            // The replacement already exists at this point, so the old command can go without
            // leaving a gap in the list.
            if (own) {
                delete own;
                m_commands[i] = made;
            } else if (!m_commands.push_back(made)) {
                delete made;
                continue;
            }
            own = made;
        }
        params.m_from = source;
        // A pair of different types blends nothing: the from value stays.
        params.m_to = source->GetType() == target->GetType() ? target : source;
        own->Interpolate(&params);
    }
}

bool RichTextState::RequiresInterpolation() const
{
    // CopyFrom carries this flag over, while the base State answers false.
    return m_requiresInterpolation;
}

// Gives a concrete state its accept, type and pool definitions in one line. Base has to be the
// direct parent, the same class whose CopyFrom, Reset and Interpolate the state calls first.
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
