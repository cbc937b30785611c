#include "ExternLibs/kelst/Include/Common/kelst/state.h"

#include "typedefinitions.h"

namespace kelst {

bool State::IsKindOf(const StateType&) const
{
    return false;
}

void State::Reset() {}

bool State::RequiresInterpolation() const
{
    return false;
}

void State::GetPosition(Point*) const {}
void State::SetPosition(const Point*) {}
void State::InverseTransformPoint(Point*) const {}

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
