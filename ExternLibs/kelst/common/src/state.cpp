#include "ExternLibs/kelst/Include/Common/kelst/state.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "typedefinitions.h"

namespace kelst {

namespace {

constexpr const char* kSource = "state";

// The other state as the copying class, when it is one of its kind.
template <class T>
const T* CopySource(const EngineObject* from, const T* self)
{
    const State* state = static_cast<const State*>(from);
    const bool sameKind = state && state->IsKindOf(self->T::GetType());
    KELST_ASSERT_AS(kSource, sameKind, "from");
    return sameKind ? static_cast<const T*>(state) : nullptr;
}

}  // namespace

void State::CopyFrom(const EngineObject* from)
{
    const State* state = static_cast<const State*>(from);
    KELST_ASSERT_AS(kSource, state, "from");
    if (!state)
        return;
    m_interpolationMask = state->m_interpolationMask;
    m_color = state->m_color;
}

void RotationState::CopyFrom(const EngineObject* from)
{
    const RotationState* state = CopySource(from, this);
    if (!state)
        return;
    State::CopyFrom(state);
    m_angle = state->m_angle;
    m_pivotX = state->m_pivotX;
    m_pivotY = state->m_pivotY;
}

void PosState::CopyFrom(const EngineObject* from)
{
    const PosState* state = CopySource(from, this);
    if (!state)
        return;
    RotationState::CopyFrom(state);
    m_x = state->m_x;
    m_y = state->m_y;
}

void ScaleState::CopyFrom(const EngineObject* from)
{
    const ScaleState* state = CopySource(from, this);
    if (!state)
        return;
    PosState::CopyFrom(state);
    m_scaleX = state->m_scaleX;
    m_scaleY = state->m_scaleY;
}

void RectState::CopyFrom(const EngineObject* from)
{
    const RectState* state = CopySource(from, this);
    if (!state)
        return;
    RotationState::CopyFrom(state);
    m_rect = state->m_rect;
}

void ImageState::CopyFrom(const EngineObject* from)
{
    const ImageState* state = CopySource(from, this);
    if (!state)
        return;
    RectState::CopyFrom(state);
    m_imageMask = state->m_imageMask;
    m_imageColorValue = state->m_imageColorValue;
    m_imageValueA = state->m_imageValueA;
    m_imageValueB = state->m_imageValueB;
    for (Int32 i = 0; i < 4; ++i)
        m_imageValues[i] = state->m_imageValues[i];
    m_flags = state->m_flags;
    for (Int32 i = 0; i < NB_CORNERS; ++i)
        m_cornerColors[i] = state->m_cornerColors[i];
}

void ImageState::SetCornerColor(Int32 colorIdx, UInt32 color)
{
    const bool inRange = colorIdx >= 0 && colorIdx <= 3;
    KELST_ASSERT_AS(kSource, inRange, "colorIdx >= 0 && colorIdx <= 3");
    if (inRange)
        m_cornerColors[colorIdx] = color;
}

void RectShapeState::CopyFrom(const EngineObject* from)
{
    const RectShapeState* state = CopySource(from, this);
    if (!state)
        return;
    RectState::CopyFrom(state);
    m_shapeValue = state->m_shapeValue;
    m_shapeColor = state->m_shapeColor;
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

void TextState::CopyFrom(const EngineObject* from)
{
    const TextState* state = CopySource(from, this);
    if (!state)
        return;
    TextBaseState::CopyFrom(state);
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
    for (TextCommand* command : m_commands)
        delete command;
}

void RichTextState::AddCommand(TextCommand* command)
{
    KELST_ASSERT(kSource, command);
    if (command && !m_commands.push_back(command))
        delete command;
}

// Keeps each command whose type matches the other's at its index and
// copies into it; makes the others anew through the creator factory.
void RichTextState::CopyFrom(const EngineObject* from)
{
    const RichTextState* state = CopySource(from, this);
    if (!state || state == this)
        return;
    TextBaseState::CopyFrom(state);
    m_requiresInterpolation = state->m_requiresInterpolation;
    Factory* factory = Factory::GetSingleton();
    // Index by index: the old command when it has the type, else a new one.
    for (UInt32 i = 0; i < state->GetCommandCount(); ++i) {
        const TextCommand* source = state->GetCommand(i);
        TextCommand* target = nullptr;
        if (i < m_commands.size() && m_commands[i]->GetType() == source->GetType()) {
            target = m_commands[i];
        } else {
            target = factory ? factory->CreateTextCommand(source->GetType()) : nullptr;
            if (!target)
                continue;
            if (i < m_commands.size()) {
                delete m_commands[i];
                m_commands[i] = target;
            } else if (!m_commands.push_back(target)) {
                delete target;
                continue;
            }
        }
        target->CopyFrom(source);
    }
    while (m_commands.size() > state->GetCommandCount()) {
        delete m_commands[m_commands.size() - 1];
        m_commands.erase(m_commands.size() - 1);
    }
}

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
