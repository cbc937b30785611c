/*
 * Turns the calls the library makes on its render, matrix stack, page handlers, widgets,
 * focusables and actions into lines of text in a log, so that a test can compare their order and
 * arguments. Each recorder borrows the log, which must outlive it. The render and matrix recorders
 * install themselves on construction and uninstall on destruction. Page handlers and quad widgets
 * can also be told which events to answer with true. The Add functions at the end build elements
 * around these widgets and put them into an area.
 */
#include "ExternLibs/kelst/support/kelst_host.h"

#include <cstdio>

#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"

namespace kelst_test {

using namespace kelst;

namespace {

// Cuts the fraction off toward zero, so 1.9 gives "1" and -0.5 gives "0". Values that differ only
// in their fraction look the same in the log.
std::string Whole(Float32 value)
{
    return std::to_string(long(value));
}

std::string Key(const KeyEvent* key)
{
    // A null key gives "0", the same text as a key whose code is 0.
    return std::to_string(key ? key->m_key : 0);
}

}  // namespace

std::string Address(const void* object)
{
    // Spelled out because the text "%p" gives for null differs between platforms.
    if (!object)
        return "null";
    char text[32];
    std::snprintf(text, sizeof(text), "%p", object);
    return text;
}

std::string Describe(const MouseEvent* mouse)
{
    if (!mouse)
        return "null";
    // The button comes first, then the point: button 1 at 30, 40 reads "1 30 40".
    const Point point = mouse->GetPoint();
    return std::to_string(mouse->m_button) + " " + std::to_string(point.x) + " " + std::to_string(point.y);
}

MouseEvent Pointer(Int16 x, Int16 y, UInt32 button)
{
    MouseEvent event;
    event.m_button = button;
    event.SetPoint({x, y});
    return event;
}

RecordingRender::RecordingRender(CallLog* log) : m_log(log)
{
    Render::Set(this);
}

RecordingRender::~RecordingRender()
{
    Render::Unset();
}

// Each render method logs a fixed number, 1 to 15, followed by its arguments in order. Tests
// compare this text, so changing a number or the order of the arguments changes what they must
// expect.
void RecordingRender::SetMaskMode(Int32 maskMode)
{
    m_log->push_back("render 1 " + std::to_string(maskMode));
}

void RecordingRender::SetBlendMode(UInt8 blendMode)
{
    m_log->push_back("render 2 " + std::to_string(blendMode));
}

void RecordingRender::SetTextureAddressing(UInt8 u, UInt8 v)
{
    m_log->push_back("render 3 " + std::to_string(u) + " " + std::to_string(v));
}

void RecordingRender::Begin()
{
    m_log->push_back("render 4");
}

void RecordingRender::End()
{
    m_log->push_back("render 5");
}

void RecordingRender::BeginPageStack()
{
    m_log->push_back("render 6");
}

void RecordingRender::EndPageStack()
{
    m_log->push_back("render 7");
}

void RecordingRender::BeginPage()
{
    // Size and offset are read from the display stack at the moment of the call, so the line shows
    // the display in force as the page begins. A display stack must exist by then.
    const DisplayStack* stack = DisplayStack::Get();
    m_log->push_back("render 8 " + std::to_string(stack->GetDisplayWidth()) + " " +
                     std::to_string(stack->GetDisplayHeight()) + " " + std::to_string(stack->GetDisplayOffsetX()) +
                     " " + std::to_string(stack->GetDisplayOffsetY()));
}

void RecordingRender::EndPage()
{
    m_log->push_back("render 9");
}

void RecordingRender::SetMaterial(Material* material)
{
    // Logs the material's identity, not its content. An expected line has to be built with Address
    // on the same object.
    m_log->push_back("render 10 " + Address(material));
}

void RecordingRender::EmitQuad()
{
    m_log->push_back("render 11");
}

void RecordingRender::BeginWidget(const WidgetType* type)
{
    m_log->push_back("render 12 " + (type ? std::to_string(type->GetValue()) : std::string("null")));
}

void RecordingRender::SetVertexPosition(UInt32 vertex, Float32 x, Float32 y, Float32 z)
{
    m_log->push_back("render 13 " + std::to_string(vertex) + " " + Whole(x) + " " + Whole(y) + " " + Whole(z));
}

void RecordingRender::SetVertexColor(UInt32 vertex, const UInt32* color)
{
    char text[16];
    // Eight upper case hex digits with leading zeros, so 0xFF00 reads "0000FF00". A null colour is
    // formatted as zero only to fill the buffer, and the line says "null" instead.
    std::snprintf(text, sizeof(text), "%08X", color ? *color : 0u);
    m_log->push_back("render 14 " + std::to_string(vertex) + " " + (color ? text : "null"));
}

void RecordingRender::SetVertexUV(UInt32 vertex, Float32 u, Float32 v)
{
    char text[48];
    // Keeps three decimals where positions keep none, since texture coordinates between 0 and 1
    // would nearly all be cut to "0". A half reads "0.500".
    std::snprintf(text, sizeof(text), "%.3f %.3f", double(u), double(v));
    m_log->push_back("render 15 " + std::to_string(vertex) + " " + text);
}

RecordingMatrixStack::RecordingMatrixStack(CallLog* log) : m_log(log)
{
    MatrixStack::Set(this);
}

RecordingMatrixStack::~RecordingMatrixStack()
{
    MatrixStack::Unset();
}

// Hands out the same member matrix whatever was pushed, translated, scaled or rotated before.
// Those calls show up in the log and have no effect on the top matrix.
void RecordingMatrixStack::GetTop(const Matrix** top) const
{
    *top = &m_identity;
}

void RecordingMatrixStack::Push()
{
    m_log->push_back("matrix push");
}

void RecordingMatrixStack::Pop()
{
    m_log->push_back("matrix pop");
}

void RecordingMatrixStack::Translate(Float32 x, Float32 y, Float32 z)
{
    m_log->push_back("matrix translate " + Whole(x) + " " + Whole(y) + " " + Whole(z));
}

void RecordingMatrixStack::Scale(Float32 x, Float32 y, Float32 z)
{
    m_log->push_back("matrix scale " + Whole(x) + " " + Whole(y) + " " + Whole(z));
}

void RecordingMatrixStack::Rotate(Float32 x, Float32 y, Float32 z, Float32 angle)
{
    // The angle loses its fraction as well, so a turn of 0.5 is logged as 0.
    m_log->push_back("matrix rotate " + Whole(x) + " " + Whole(y) + " " + Whole(z) + " " + Whole(angle));
}

RecordingPageHandler::RecordingPageHandler(CallLog* log, std::string name, bool enabled)
    : PageHandler(enabled), m_log(log), m_name(std::move(name))
{
}

// Writes the name, the slot and any detail, as in "top 5 16" for an update of 16 on a handler
// named "top". The result is true only if the test put that slot into m_answers, which is how it
// makes a handler claim an event.
bool RecordingPageHandler::Record(int slot, const std::string& detail)
{
    m_log->push_back(m_name + " " + std::to_string(slot) + (detail.empty() ? "" : " " + detail));
    return m_answers.count(slot) != 0;
}

bool RecordingPageHandler::OnActivated(Page*)
{
    return Record(1);
}

bool RecordingPageHandler::OnDeactivated(Page*)
{
    return Record(2);
}

bool RecordingPageHandler::OnCovered(Page*, Page* above)
{
    // Only the other page is identified, by its Id. The handler's own page is left out of the
    // line.
    return Record(3, above ? std::to_string(above->GetId().GetValue()) : "null");
}

bool RecordingPageHandler::OnUncovered(Page*, Page* above)
{
    return Record(4, above ? std::to_string(above->GetId().GetValue()) : "null");
}

bool RecordingPageHandler::OnUpdate(Page*, UInt32 elapsed)
{
    return Record(5, std::to_string(elapsed));
}

bool RecordingPageHandler::OnBeforeDraw(Page*)
{
    return Record(6);
}

bool RecordingPageHandler::OnAfterDraw(Page*)
{
    return Record(7);
}

bool RecordingPageHandler::OnKeyDown(Page*, const KeyEvent* key)
{
    return Record(8, Key(key));
}

bool RecordingPageHandler::OnKeyUp(Page*, const KeyEvent* key)
{
    return Record(9, Key(key));
}

bool RecordingPageHandler::OnMouseDown(Page*, const MouseEvent* mouse)
{
    return Record(10, Describe(mouse));
}

bool RecordingPageHandler::OnMouseUp(Page*, const MouseEvent* mouse)
{
    return Record(11, Describe(mouse));
}

bool RecordingPageHandler::OnMouseMove(Page*, const MouseEvent* mouse)
{
    // Moves are slot 13, as 12 is not used by these handlers. An entry in m_answers must use the
    // number passed here.
    return Record(13, Describe(mouse));
}

bool RecordingPageHandler::OnMouseEnter(Page*)
{
    return Record(14);
}

bool RecordingPageHandler::OnMouseLeave(Page*)
{
    return Record(15);
}

QuadWidget::QuadWidget(CallLog* log, std::string name, Rect rect) : m_log(log), m_name(std::move(name)), m_rect(rect)
{
    SetCurrentState(new ImageState);
}

// Works like the page handler's Record but is keyed by word: "down" in m_answers makes OnMouseDown
// return true. Draw, SetPlaying and Update ignore the result, so answers for their words change
// nothing.
bool QuadWidget::Record(const std::string& what, const std::string& detail)
{
    m_log->push_back(m_name + " " + what + (detail.empty() ? "" : " " + detail));
    return m_answers.count(what) != 0;
}

void QuadWidget::Draw()
{
    Record("draw");
}

// Walks round the rectangle from its minimum corner. With minimums of 0, xMax 10 and yMax 20, the
// points are (0,0), (10,0), (10,20) and (0,20).
void QuadWidget::GetQuad(Quad* quad) const
{
    quad->m_points[0] = {m_rect.xMin, m_rect.yMin};
    quad->m_points[1] = {m_rect.xMax, m_rect.yMin};
    quad->m_points[2] = {m_rect.xMax, m_rect.yMax};
    quad->m_points[3] = {m_rect.xMin, m_rect.yMax};
}

// The point arrives packed into one UInt32. It is tested against the rectangle given at
// construction, with no regard to the current state.
bool QuadWidget::HitTest(const UInt32* point) const
{
    return m_rect.Contains(Point::Unpack(*point));
}

// The second flag is not logged, so a test cannot tell its value from the line.
void QuadWidget::SetPlaying(bool playing, bool)
{
    Record("playing", playing ? "1" : "0");
}

void QuadWidget::Update(UInt32 time, UInt32 elapsed)
{
    Record("update", std::to_string(time) + " " + std::to_string(elapsed));
}

bool QuadWidget::OnKeyDown(Element*, const KeyEvent* key)
{
    return Record("keydown", Key(key));
}

bool QuadWidget::OnKeyUp(Element*, const KeyEvent* key)
{
    return Record("keyup", Key(key));
}

bool QuadWidget::OnMouseDown(Element*, const MouseEvent* mouse)
{
    return Record("down", Describe(mouse));
}

bool QuadWidget::OnMouseUp(Element*, const MouseEvent* mouse)
{
    return Record("up", Describe(mouse));
}

bool QuadWidget::OnMouseMove(Element*, const MouseEvent* mouse)
{
    return Record("move", Describe(mouse));
}

bool QuadWidget::OnMouseEnter(Element*)
{
    return Record("enter");
}

bool QuadWidget::OnMouseLeave(Element*)
{
    return Record("leave");
}

// Takes the offset off again: with m_x at 100, an x of 130 becomes 30. The subtraction is done in
// int, hence the casts back to Int16.
void OffsetState::InverseTransformPoint(Point* point) const
{
    point->x = Int16(point->x - m_x);
    point->y = Int16(point->y - m_y);
}

RecordingPageInstance::RecordingPageInstance(CallLog* log, std::string name, Page* linked, Int16 x, Int16 y)
    : m_log(log), m_name(std::move(name))
{
    // The offset lives in the state alone, so replacing the current state also drops x and y.
    SetCurrentState(new OffsetState(x, y));
    GetAreaLink().SetArea(linked);
}

// Like the other event methods of this class, it logs and returns false without calling the base
// class. The log shows that the event arrived, and the instance never claims it.
bool RecordingPageInstance::OnKeyDown(Element*, const KeyEvent* key)
{
    m_log->push_back(m_name + " keydown " + Key(key));
    return false;
}

bool RecordingPageInstance::OnMouseDown(Element*, const MouseEvent* mouse)
{
    m_log->push_back(m_name + " down " + Describe(mouse));
    return false;
}

bool RecordingPageInstance::OnMouseMove(Element*, const MouseEvent* mouse)
{
    m_log->push_back(m_name + " move " + Describe(mouse));
    return false;
}

bool RecordingPageInstance::OnMouseEnter(Element*)
{
    m_log->push_back(m_name + " enter");
    return false;
}

bool RecordingPageInstance::OnMouseLeave(Element*)
{
    m_log->push_back(m_name + " leave");
    return false;
}

RecordingFocusable::RecordingFocusable(CallLog* log, std::string name) : m_log(log), m_name(std::move(name)) {}

bool RecordingFocusable::SetFocus(Int32 direction, Focusable* previous, PageInstance* instance)
{
    // Logged before the base class acts, so lines caused by the focus change follow this one. The
    // two pointers are reduced to present or absent: direction 2 with no previous focusable but an
    // instance reads "select 2 0 1" after the name.
    m_log->push_back(m_name + " select " + std::to_string(direction) + " " + (previous ? "1" : "0") + " " +
                     (instance ? "1" : "0"));
    return Focusable::SetFocus(direction, previous, instance);
}

bool RecordingFocusable::KillFocus()
{
    // Also logged first, and the base class decides the result.
    m_log->push_back(m_name + " unselect");
    return Focusable::KillFocus();
}

RecordingFocusable* AddFocusable(Area* area, CallLog* log, const std::string& name, Rect rect)
{
    RecordingFocusable* focusable = new RecordingFocusable(log, name);
    // The Id is hashed from the name, so a test can find the element again with Id::Hash on the
    // same text. Its widget gets the same name, and the word after the name tells their lines
    // apart: "select" comes from the focusable, "draw" from the widget.
    focusable->SetId(Id::Hash(name.c_str()));
    focusable->SetWidget(new QuadWidget(log, name, rect));
    area->AddElement(focusable);
    return focusable;
}

LoggingAction::LoggingAction(CallLog* log, std::string name) : m_log(log), m_name(std::move(name)) {}

void LoggingAction::Execute(Element*, UInt32 time, Int32 keyframeIdx)
{
    // The line is written before the effect runs, so whatever the effect logs comes after it. The
    // effect is optional.
    m_log->push_back(m_name + " " + std::to_string(time) + " " + std::to_string(keyframeIdx));
    if (m_effect)
        m_effect();
}

void LoggingAction::Execute()
{
    // This overload has no time or keyframe to report, so its line is the bare name.
    m_log->push_back(m_name);
    if (m_effect)
        m_effect();
}

Element* AddElement(Area* area, CallLog* log, const std::string& name, Rect rect)
{
    Element* element = new Element;
    element->SetId(Id::Hash(name.c_str()));
    element->SetWidget(new QuadWidget(log, name, rect));
    area->AddElement(element);
    return element;
}

RecordingFocusable* AddPageInstance(Area* area, CallLog* log, const std::string& name, Page* linked, Int16 x, Int16 y)
{
    RecordingFocusable* focusable = new RecordingFocusable(log, name);
    focusable->SetId(Id::Hash(name.c_str()));
    // The widget here is a page instance, not a QuadWidget, so QuadOf must not be used on the
    // result.
    focusable->SetWidget(new RecordingPageInstance(log, name, linked, x, y));
    area->AddElement(focusable);
    return focusable;
}

QuadWidget* QuadOf(const Element* element)
{
    // The cast is unchecked. It holds for elements whose widget is a QuadWidget, as AddElement and
    // AddFocusable make them.
    return static_cast<QuadWidget*>(element->GetWidget());
}

}  // namespace kelst_test
