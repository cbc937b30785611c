#pragma once
// The looks a widget takes at a keyframe: colour, rotation, position or
// rectangle, scale and the image and shape looks. States blend field by field
// under the to state's mask and carry the point transform that maps a
// widget's local coordinates into its area's.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/geometry.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/propertyobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class State;
class TextCommand;

// What an element hands its widget to blend two keyframe states: the
// position between them (0 at `from`, below 1), the curve towards `to`.
struct InterpolationInfo {
    Float32 m_position;
    UInt32 m_curve;
    const State* m_from;
    const State* m_to;
};

// The mask bits are tested per class level, so one bit governs a field of
// each level (in a rectangle state 0x2 moves both the angle and xMin).
struct StateProperties : PropertyObject {
    UInt16 m_mask = 0;
    UInt32 m_color = 0xFFFFFFFFu;  // opacity in the top byte; mask 0x1
};

struct RotationStateProperties : PropertyObject {
    Float32 m_angle = 0.0f;  // degrees; mask 0x2
    Point m_pivot;           // local coordinates; mask 0x4 (x), 0x8 (y)
};

struct PosStateProperties : PropertyObject {
    Point m_position;  // mask 0x2 (x), 0x4 (y)
};

struct ScaleStateProperties : PropertyObject {
    Float32 m_scaleX = 1.0f;  // mask 0x8
    Float32 m_scaleY = 1.0f;  // mask 0x10
};

struct RectStateProperties : PropertyObject {
    Rect m_rect = {0, 20, 0, 20};  // mask 0x2 xMin, 0x4 xMax, 0x8 yMin, 0x10 yMax
};

struct RectShapeStateProperties : PropertyObject {
    UInt8 m_borderWidth = 1;             // mask 0x20
    UInt32 m_borderColor = 0xFFFFFFFFu;  // mask 0x40
};

struct ImageStateProperties : PropertyObject {
    static constexpr Int32 NB_COLORS = 4;

    UInt16 m_mask2 = 0;
    Float32 m_uScale = 1.0f;   // mask 0x20
    Float32 m_vScale = 1.0f;   // mask 0x40
    Float32 m_uOffset = 0.0f;  // second mask 0x1
    Float32 m_vOffset = 0.0f;  // second mask 0x2
    // Taken from the from state, never blended.
    bool m_flipU = false;
    bool m_flipV = false;
    bool m_actualSize = false;  // the rectangle is the material's size
    // In the quad's vertex order; second mask 0x4 to 0x20.
    UInt32 m_colors[NB_COLORS] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    UInt32 m_shadowColor = 0xFFFFFFFFu;  // second mask 0x40
    Int8 m_shadowOffsetX = 0;            // second mask 0x80
    Int8 m_shadowOffsetY = 0;            // second mask 0x100
};

class State : public EngineObject {
public:
    // Slot 3: every field of this class level and below, from a state of
    // the same kind; another kind or null is reported ("from") and copies
    // nothing.
    void CopyFrom(const EngineObject* from) override;
    virtual const StateType& GetType() const = 0;        // slot 4
    virtual bool IsKindOf(const StateType& type) const;  // slot 5
    bool IsExactType(const StateType& type) const { return GetType() == type; }
    virtual void Reset();                                 // slot 6
    // Slot 7: blend towards this state even when the keyframe's curve is 0.
    virtual bool RequiresInterpolation() const;
    // Slot 8: blends from and to into this state, base level first. A null
    // record reports "ii", a record without both states "from": nothing
    // changes then.
    virtual void Interpolate(const InterpolationInfo* ii);
    // Slots 9 and 10 of the position-bearing states; a rotation state
    // ignores them.
    virtual void GetPosition(Point* position) const;
    virtual void SetPosition(const Point* position);
    // Slot 11: from local into the area's coordinates, truncated.
    virtual void TransformPoint(Point* point) const;
    // Slot 12: from the outer area's coordinates into the local ones.
    virtual void InverseTransformPoint(Point* point) const;

    StateProperties& GetStateProperties() { return m_properties; }
    const StateProperties& GetStateProperties() const { return m_properties; }

protected:
    State() = default;
    // Whether `ii` holds two states of `type`'s kind to blend at this level.
    static bool BlendsLevel(const InterpolationInfo* ii, const StateType& type);

private:
    StateProperties m_properties;
};

class RotationState : public State {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
public:
    void CopyFrom(const EngineObject* from) override;
    void Reset() override;
    void Interpolate(const InterpolationInfo* ii) override;
    // An angle of 0 leaves the point as it is.
    void TransformPoint(Point* point) const override;
    void InverseTransformPoint(Point* point) const override;

    RotationStateProperties& GetRotationProperties() { return m_properties; }
    const RotationStateProperties& GetRotationProperties() const { return m_properties; }

protected:
    // About the pivot by `degrees`, truncating toward zero.
    void Rotate(Point* point, Float32 degrees) const;

private:
    RotationStateProperties m_properties;
};

class PosState : public RotationState {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
public:
    void CopyFrom(const EngineObject* from) override;
    void Reset() override;
    void Interpolate(const InterpolationInfo* ii) override;
    void GetPosition(Point* position) const override;
    void SetPosition(const Point* position) override;
    // Rotates, then adds the position.
    void TransformPoint(Point* point) const override;
    void InverseTransformPoint(Point* point) const override;

    PosStateProperties& GetPosProperties() { return m_properties; }
    const PosStateProperties& GetPosProperties() const { return m_properties; }

private:
    PosStateProperties m_properties;
};

class ScaleState : public PosState {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
public:
    void CopyFrom(const EngineObject* from) override;
    void Reset() override;
    void Interpolate(const InterpolationInfo* ii) override;
    // Scales, then the position transform. The inverse leaves a coordinate
    // whose scale is 0 as it is.
    void TransformPoint(Point* point) const override;
    void InverseTransformPoint(Point* point) const override;

    ScaleStateProperties& GetScaleProperties() { return m_properties; }
    const ScaleStateProperties& GetScaleProperties() const { return m_properties; }

private:
    ScaleStateProperties m_properties;
};

class RectState : public RotationState {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
public:
    void CopyFrom(const EngineObject* from) override;
    void Reset() override;
    void Interpolate(const InterpolationInfo* ii) override;
    // The top-left corner; setting it keeps the size.
    void GetPosition(Point* position) const override;
    void SetPosition(const Point* position) override;
    // Rotates, then adds the top-left corner.
    void TransformPoint(Point* point) const override;
    void InverseTransformPoint(Point* point) const override;

    RectStateProperties& GetRectProperties() { return m_properties; }
    const RectStateProperties& GetRectProperties() const { return m_properties; }
    const Rect& GetRect() const { return m_properties.m_rect; }

private:
    RectStateProperties m_properties;
};

class ImageState : public RectState {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
public:
    void CopyFrom(const EngineObject* from) override;
    void Reset() override;
    // Reports "!fromState->m_properties.m_actualSize &&
    // !toState->m_properties.m_actualSize": the image resolves the actual
    // size before it blends.
    void Interpolate(const InterpolationInfo* ii) override;

    ImageStateProperties& GetImageProperties() { return m_properties; }
    const ImageStateProperties& GetImageProperties() const { return m_properties; }
    // Corner 0 to 3; another reports "colorIdx >= 0 && colorIdx <= 3", is
    // not written and reads 0.
    UInt32 GetColor(Int32 colorIdx) const;
    void SetCornerColor(Int32 colorIdx, UInt32 color);

private:
    ImageStateProperties m_properties;
};

class RectShapeState : public RectState {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
public:
    void CopyFrom(const EngineObject* from) override;
    void Reset() override;
    void Interpolate(const InterpolationInfo* ii) override;

    RectShapeStateProperties& GetRectShapeProperties() { return m_properties; }
    const RectShapeStateProperties& GetRectShapeProperties() const { return m_properties; }

private:
    RectShapeStateProperties m_properties;
};

// Reports RECT_STATE and has no Accept of its own: visitors see it through
// the RectState slot.
class TextBaseState : public RectState {
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
public:
    void CopyFrom(const EngineObject* from) override;
    void Reset() override;
    // After the rectangle: the scroll ratio (mask 0x40) and offset (0x20).
    void Interpolate(const InterpolationInfo* ii) override;

    // The scroll ratio and offset.
    Float32 m_textBaseValue = 0.0f;
    Int16 m_textBaseOffset = 0;

protected:
    // Both ends are text states of either kind.
    static bool BlendsText(const InterpolationInfo* ii);
};

class TextState : public TextBaseState {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
public:
    void CopyFrom(const EngineObject* from) override;
    void Reset() override;
    // The text fields under the target's text mask: line height 0x1,
    // tracking 0x2, shadow colour 0x4, shadow offsets 0x8 and 0x10; the
    // font height under the state mask's 0x8.
    void Interpolate(const InterpolationInfo* ii) override;

    UInt16 m_textMask = 0;
    // Its alpha always follows the state colour.
    UInt32 m_shadowColor = 0xFFFFFFFFu;
    Float32 m_fontHeight = 10.0f;
    Int8 m_shadowOffsetX = 0;
    Int8 m_shadowOffsetY = 0;
    // The line height less the font height.
    Int16 m_lineSpacing = 0;
    // Thousandths of the font height.
    Int16 m_tracking = 0;
};

class RichTextState : public TextBaseState {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
public:
    // Deletes its commands.
    ~RichTextState() override;
    void CopyFrom(const EngineObject* from) override;
    // Property commands back to their defaults; object commands keep theirs.
    void Reset() override;
    // The list becomes as long as the shorter of the two; each command
    // blends between the two states' commands at its index on one shared
    // record, so an Interpolation command sets the curve of those after it.
    // A pair of different types is reported and keeps the from value.
    void Interpolate(const InterpolationInfo* ii) override;

    // Owned from now on; reports "command" without one.
    void AddCommand(TextCommand* command);
    UInt32 GetCommandCount() const { return m_commands.size(); }
    TextCommand* GetCommand(UInt32 i) const { return i < m_commands.size() ? m_commands[i] : nullptr; }

    // The rich text blends its commands even between keyframes without a
    // curve when the package asks it to.
    bool RequiresInterpolation() const override;
    void SetRequiresInterpolation(bool required) { m_requiresInterpolation = required; }

private:
    Vector<TextCommand*> m_commands;
    bool m_requiresInterpolation = false;
};

}  // namespace kelst
