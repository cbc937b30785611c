#pragma once
// The looks a widget takes at a keyframe. The core copies them (slot 3), asks
// whether they want blending (slot 7) and moves points through them; their
// fields and blending are the widgets' own.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/geometry.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class State : public EngineObject {
public:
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

#define KELST_STATE(Class, Base)       \
    class Class : public Base {        \
        KELST_DECLARE_ACCEPT           \
        KELST_DECLARE_TYPE(StateType)  \
        KELST_POOLED                   \
    };

KELST_STATE(RotationState, State)
KELST_STATE(PosState, RotationState)
KELST_STATE(ScaleState, PosState)
KELST_STATE(RectState, RotationState)
KELST_STATE(ImageState, RectState)
KELST_STATE(RectShapeState, RectState)

#undef KELST_STATE

// Reports RECT_STATE and has no Accept of its own: visitors see it through
// the RectState slot.
class TextBaseState : public RectState {
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
};

class TextState : public TextBaseState {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
};

class RichTextState : public TextBaseState {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(StateType)
    KELST_POOLED
public:
    // The rich text blends its commands even between keyframes without a
    // curve when the package asks it to.
    bool RequiresInterpolation() const override;
    void SetRequiresInterpolation(bool required) { m_requiresInterpolation = required; }

private:
    bool m_requiresInterpolation = false;
};

}  // namespace kelst
