#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "typedefinitions.h"

namespace kelst {

namespace {

constexpr const char* kSource = "widget";

// The base's answer to every input slot: an element must be given, and the
// base handles nothing.
bool HandlesNoInput(Element* pElement)
{
    KELST_ASSERT(kSource, pElement);
    return false;
}

}  // namespace

Widget::~Widget()
{
    delete m_state;
}

void Widget::SetCurrentState(State* state)
{
    if (state == m_state)
        return;
    delete m_state;
    m_state = state;
}

void Widget::Draw() {}

bool Widget::IsKindOf(const WidgetType&) const
{
    return false;
}

void Widget::GetQuad(Quad* quad) const
{
    if (quad)
        *quad = Quad();
}

bool Widget::HitTest(const UInt32*) const
{
    return false;
}

void Widget::SetPlaying(bool, bool) {}
void Widget::Update(UInt32, UInt32) {}
void Widget::SetTime(UInt32, bool) {}
void Widget::Interpolate(const InterpolationInfo*) {}

bool Widget::OnKeyDown(Element* pElement, const KeyEvent*)
{
    return HandlesNoInput(pElement);
}

bool Widget::OnKeyUp(Element* pElement, const KeyEvent*)
{
    return HandlesNoInput(pElement);
}

bool Widget::OnMouseDown(Element* pElement, const MouseEvent*)
{
    return HandlesNoInput(pElement);
}

bool Widget::OnMouseUp(Element* pElement, const MouseEvent*)
{
    return HandlesNoInput(pElement);
}

bool Widget::OnMouseDblClick(Element* pElement, UInt32)
{
    return HandlesNoInput(pElement);
}

bool Widget::OnMouseMove(Element* pElement, const MouseEvent*)
{
    return HandlesNoInput(pElement);
}

bool Widget::OnMouseEnter(Element* pElement)
{
    return HandlesNoInput(pElement);
}

bool Widget::OnMouseLeave(Element* pElement)
{
    return HandlesNoInput(pElement);
}

void Widget::OnFocusableChanged(Focusable*) {}

bool Widget::CapturesMouse() const
{
    return false;
}

bool Slider::CapturesMouse() const
{
    return true;
}

IScrollable::~IScrollable() = default;

Id IScrollable::GetScrollSliderId() const
{
    return m_sliderId;
}

void IScrollable::SetScrollSliderId(Id sliderId)
{
    m_sliderId = sliderId;
}

Focusable* IScrollable::GetScrollSlider() const
{
    return m_slider;
}

void IScrollable::SetScrollSlider(Focusable* slider)
{
    const bool isSlider = !slider || (slider->GetWidget() && slider->GetWidget()->IsKindOf(WidgetType::SLIDER));
    KELST_ASSERT_AS(kSource, isSlider, "slider->GetWidget()->IsKindOf(WidgetType::SLIDER)");
    // Whoever scrolls through it takes it for a slider.
    if (isSlider)
        m_slider = slider;
}

KELST_DEFINE_ACCEPT(TextBase)
KELST_DEFINE_POOL(TextBase)

#define KELST_WIDGET(Class, Base, value) \
    KELST_DEFINE_ACCEPT(Class)           \
    KELST_DEFINE_TYPE(Class, Base, WidgetType, value) \
    KELST_DEFINE_POOL(Class)

KELST_WIDGET(AreaInstance, Widget, WidgetType::AREA_INSTANCE)
KELST_WIDGET(AutonomousAreaInstance, AreaInstance, WidgetType::AUTONOMOUS_AREA_INSTANCE)
KELST_WIDGET(PageInstance, AutonomousAreaInstance, WidgetType::PAGE_INSTANCE)
KELST_WIDGET(ButtonInstance, AutonomousAreaInstance, WidgetType::BUTTON_INSTANCE)
KELST_WIDGET(CheckBoxInstance, ButtonInstance, WidgetType::CHECKBOX_INSTANCE)
KELST_WIDGET(RadioButtonInstance, CheckBoxInstance, WidgetType::RADIOBUTTON_INSTANCE)
KELST_WIDGET(Image, Widget, WidgetType::IMAGE)
KELST_WIDGET(RectShape, Widget, WidgetType::RECTSHAPE)
KELST_WIDGET(Text, TextBase, WidgetType::TEXT)
KELST_WIDGET(EditBox, Widget, WidgetType::EDITBOX)
KELST_WIDGET(ListBox, Widget, WidgetType::LISTBOX)
KELST_WIDGET(Placeholder, Widget, WidgetType::PLACEHOLDER)
KELST_WIDGET(Slider, Widget, WidgetType::SLIDER)
// A rich text is not a kind of text: its chain skips TEXT.
KELST_WIDGET(RichText, TextBase, WidgetType::RICHTEXT)

}  // namespace kelst
