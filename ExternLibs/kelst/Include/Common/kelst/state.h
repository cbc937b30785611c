#pragma once
// The looks a widget takes at a keyframe. The core copies them (slot 3), asks
// whether they want blending (slot 7) and moves points through them; their
// fields and blending are the widgets' own.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/geometry.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class TextCommand;

// The values a package gives a state. Each class copies its own and its
// bases' (slot 3); another class or null is reported ("from") and copies
// nothing. A property blends towards the next keyframe only when its bit is
// set in that keyframe's masks.
class State : public EngineObject {
public:
    void CopyFrom(const EngineObject* from) override;

    UInt16 m_interpolationMask = 0;
    // ARGB.
    UInt32 m_color = 0xFFFFFFFFu;

    virtual const StateType& GetType() const = 0;        // slot 4
    virtual bool IsKindOf(const StateType& type) const;  // slot 5
    bool IsExactType(const StateType& type) const { return GetType() == type; }
    virtual void Reset();                                 // slot 6
    // Slot 7: blend towards this state even when the keyframe's curve is 0.
    virtual bool RequiresInterpolation() const;
    virtual void GetPosition(Point* position) const;      // slot 9
    virtual void SetPosition(const Point* position);      // slot 10
    // Slot 12: from the outer area's coordinates into the local ones.
    virtual void InverseTransformPoint(Point* point) const;

protected:
    State() = default;
};

#define KELST_STATE_CLASS(Class)       \
    KELST_DECLARE_ACCEPT           \
    KELST_DECLARE_TYPE(StateType)  \
    KELST_POOLED                   \
public:                            \
    void CopyFrom(const EngineObject* from) override;

class RotationState : public State {
    KELST_STATE_CLASS(RotationState)
    Float32 m_angle = 0.0f;  // degrees
    Int16 m_pivotX = 0;
    Int16 m_pivotY = 0;
};

class PosState : public RotationState {
    KELST_STATE_CLASS(PosState)
    Int16 m_x = 0;
    Int16 m_y = 0;
};

class ScaleState : public PosState {
    KELST_STATE_CLASS(ScaleState)
    Float32 m_scaleX = 1.0f;
    Float32 m_scaleY = 1.0f;
};

// Follows the rotation directly: no position of its own besides the
// rectangle.
class RectState : public RotationState {
    KELST_STATE_CLASS(RectState)
    Rect m_rect;
};

class ImageState : public RectState {
    KELST_STATE_CLASS(ImageState)
    enum : UInt8 { FLAG_0 = 1, FLAG_1 = 2, FLAG_ACTUAL_SIZE = 4 };
    static constexpr Int32 NB_CORNERS = 4;

    bool IsActualSize() const { return (m_flags & FLAG_ACTUAL_SIZE) != 0; }
    // Reports "colorIdx >= 0 && colorIdx <= 3" outside the corners.
    void SetCornerColor(Int32 colorIdx, UInt32 color);

    UInt16 m_imageMask = 0;
    UInt32 m_imageColorValue = 0;
    Int8 m_imageValueA = 0;
    Int8 m_imageValueB = 0;
    Float32 m_imageValues[4] = {};
    UInt8 m_flags = 0;
    UInt32 m_cornerColors[NB_CORNERS] = {};
};

class RectShapeState : public RectState {
    KELST_STATE_CLASS(RectShapeState)
    UInt8 m_shapeValue = 0;
    UInt32 m_shapeColor = 0;
};

// Reports RECT_STATE and has no Accept of its own: visitors see it through
// the RectState slot.
class TextBaseState : public RectState {
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
public:
    void CopyFrom(const EngineObject* from) override;

    Float32 m_textBaseValue = 0.0f;
    Int16 m_textBaseOffset = 0;
};

class TextState : public TextBaseState {
    KELST_STATE_CLASS(TextState)
    UInt16 m_textMask = 0;
    // Its alpha always follows the state colour.
    UInt32 m_shadowColor = 0;
    Float32 m_fontHeight = 0.0f;
    Int8 m_shadowOffsetX = 0;
    Int8 m_shadowOffsetY = 0;
    // The line height less the font height.
    Int16 m_lineSpacing = 0;
    // Thousandths of the font height.
    Int16 m_tracking = 0;
};

class RichTextState : public TextBaseState {
    KELST_STATE_CLASS(RichTextState)
    // Deletes its commands.
    ~RichTextState() override;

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

#undef KELST_STATE_CLASS

}  // namespace kelst
