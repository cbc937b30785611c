/*
 * Maps key codes to menu actions through tables, logs events and widget calls as text, and builds
 * elements, links and focus neighbours for menus held in memory. MenuHost's members install the
 * factories, key mapper, renderer and transform stack before its constructor body creates the
 * timing strategies and display stack. The recorders share m_log, so calls on different objects
 * stay in the order they happened, and Events cuts that log down to what the elements received.
 */
#include "ExternLibs/kelst/support/kelst_menus.h"

#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include <cstdio>
#include <iterator>

#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategymanager.h"

namespace kelst_test {

using namespace kelst;

KeyEvent Key(UInt32 code)
{
    KeyEvent key;
    key.m_key = code;
    return key;
}

KeyEvent Character(char16_t character)
{
    KeyEvent key;
    key.m_character = UInt16(character);
    return key;
}

namespace {

// A null key matches nothing, whatever the codes.
bool Is(const KeyEvent* key, std::initializer_list<UInt32> codes)
{
    for (UInt32 code : codes)
        if (key && key->m_key == code)
            return true;
    return false;
}

// Up, down, left, right, then the table's own.
bool Matches(const KeyEvent* key, Int32 action, std::initializer_list<std::initializer_list<UInt32>> rest)
{
    const std::initializer_list<UInt32> arrows[] = {{keys::UP}, {keys::DOWN}, {keys::LEFT}, {keys::RIGHT}};
    if (action >= 0 && action < 4)
        return Is(key, arrows[action]);
    // The caller's rows start at action 4. For a button, action 5 gives index 1 and matches
    // ESCAPE, while action 6 gives index 2, past its two rows, and answers false.
    const Int32 index = action - 4;
    return index >= 0 && index < Int32(rest.size()) && Is(key, rest.begin()[index]);
}

}  // namespace

ArrowKeyMapper::ArrowKeyMapper()
{
    KeyMapper::Set(this);
}

ArrowKeyMapper::~ArrowKeyMapper()
{
    KeyMapper::Unset();
}

bool ArrowKeyMapper::IsEditBoxAction(const KeyEvent* key, Int32 action) const
{
    // The row number is the action. Row 0 matches key code 0, which Character's events carry, so
    // typed text is action 0 and ENTER is action 1.
    const std::initializer_list<UInt32> table[] = {{0},           {keys::ENTER},     {keys::ESCAPE}, {keys::LEFT},
                                                   {keys::RIGHT}, {keys::UP},        {keys::DOWN},   {keys::HOME},
                                                   {keys::END},   {keys::BACKSPACE}, {keys::DELETE}};
    return action >= 0 && action < Int32(std::size(table)) && Is(key, table[action]);
}

bool ArrowKeyMapper::IsButtonAction(const KeyEvent* key, Int32 action) const
{
    return Matches(key, action, {{keys::ENTER}, {keys::ESCAPE}});
}

bool ArrowKeyMapper::IsListBoxAction(const KeyEvent* key, Int32 action) const
{
    // List boxes share the slider's table: the arrows are 0 to 3, then HOME, END, ENTER and ESCAPE
    // are 4 to 7.
    return IsSliderAction(key, action);
}

bool ArrowKeyMapper::IsSliderAction(const KeyEvent* key, Int32 action) const
{
    return Matches(key, action, {{keys::HOME}, {keys::END}, {keys::ENTER}, {keys::ESCAPE}});
}

EventLog::EventLog(CallLog* log, std::string name) : m_log(log), m_name(std::move(name)) {}

bool EventLog::Record(const char* event)
{
    m_log->push_back(m_name + " " + event);
    // The event is logged whatever the answer, and an empty m_answers answers false to everything.
    return m_answers.count(event) != 0;
}

bool EventLog::OnSetFocus(Element*) { return Record("setfocus"); }
bool EventLog::OnKillFocus(Element*) { return Record("killfocus"); }
bool EventLog::OnActivate(Element*) { return Record("activate"); }
bool EventLog::OnEscape(Element*) { return Record("escape"); }
bool EventLog::OnKeyDown(Element*, const KeyEvent*) { return Record("keydown"); }
bool EventLog::OnKeyUp(Element*, const KeyEvent*) { return Record("keyup"); }
bool EventLog::OnMouseDown(Element*, const MouseEvent*) { return Record("down"); }
bool EventLog::OnMouseUp(Element*, const MouseEvent*) { return Record("up"); }
bool EventLog::OnMouseMove(Element*, const MouseEvent*) { return Record("move"); }
bool EventLog::OnMouseEnter(Element*) { return Record("enter"); }
bool EventLog::OnMouseLeave(Element*) { return Record("leave"); }

// The base is initialised first and gets a copy of the name, so moving it into m_name afterwards
// leaves both with the full text.
TimedWidget::TimedWidget(CallLog* log, std::string name, Rect rect)
    : QuadWidget(log, name, rect), m_log(log), m_name(std::move(name))
{
}

void TimedWidget::SetTime(UInt32 time, bool force)
{
    m_log->push_back(m_name + " time " + std::to_string(time) + " " + std::to_string(int(force)));
}

void TimedWidget::Draw()
{
    const DisplayStack* display = DisplayStack::Get();
    // A null text becomes "-" in the log. Other text is narrowed character by character to char,
    // so labels should stay within plain ASCII to read back unchanged.
    const WideString* label = display->GetLabel().m_text;
    char color[16];
    // Padded to eight digits so that log lines compare exactly: a colour of 255 reads 000000FF.
    std::snprintf(color, sizeof(color), "%08X", unsigned(display->GetColor()));
    m_log->push_back(m_name + " draw " + (label ? std::string(label->begin(), label->end()) : "-") + " " +
                     Address(display->GetMaterial()) + " " + color);
}

Element* AddTimed(Area* area, CallLog* log, const std::string& name, Rect rect, std::initializer_list<UInt32> frames)
{
    Element* element = new Element;
    element->SetId(Id::Hash(name.c_str()));
    element->SetWidget(new TimedWidget(log, name, rect));
    // Keyframes are added in the order given, without sorting or dropping duplicates.
    for (UInt32 frame : frames) {
        Keyframe* keyframe = new Keyframe(new ImageState);
        keyframe->SetFrameIdx(frame);
        element->AddKeyframe(keyframe);
    }
    area->AddElement(element);
    return element;
}

MenuHost::MenuHost()
{
    TimingStrategyManager::Create();
    DisplayStack::Create();
}

MenuHost::~MenuHost()
{
    // Reverse order of creation. The members go after this body, m_log last because it is declared
    // first, so the recorders have a log to write to until they are gone.
    DisplayStack::Destroy();
    TimingStrategyManager::Destroy();
}

Element* MenuHost::Add(Area* area, WidgetType type, const std::string& name)
{
    Element* element = Factory::GetSingleton()->CreateElement(type);
    element->SetId(Id::Hash(name.c_str()));
    // The cast holds for focusable elements alone, so the kind is tested first. Other elements
    // join the area without an event log.
    if (element->IsKindOf(ElementType::FOCUSABLE))
        static_cast<Focusable*>(element)->AddEventHandler(RefPtr<EventHandler>(new EventLog(&m_log, name)));
    area->AddElement(element);
    return element;
}

AreaInstance* MenuHost::Link(Element* element, Area* target, TimingStrategyType strategy)
{
    // The cast is unchecked: the element must already hold an area instance as its widget.
    AreaInstance* instance = static_cast<AreaInstance*>(element->GetWidget());
    instance->GetAreaLink().SetArea(target);
    instance->GetAreaLink().SetTimingStrategy(strategy);
    return instance;
}

void MenuHost::Join(Focusable* a, Focusable* b, Int32 direction)
{
    // Indexed by direction, which must be 0 to 3 in the order up, down, left, right. Joining with
    // direction 2 makes b the left neighbour of a, and a the right neighbour of b.
    static constexpr Int32 kOpposite[] = {Focusable::DOWN, Focusable::UP, Focusable::RIGHT, Focusable::LEFT};
    a->SetNeighbour(direction, b);
    b->SetNeighbour(kOpposite[direction], a);
}

CallLog MenuHost::Events() const
{
    CallLog events;
    // The first two tests look at the start of the line, the others anywhere in it, so an element
    // whose name begins with "render" or "matrix" would lose its events. " draw" has no trailing
    // space because a QuadWidget's line ends there.
    for (const std::string& call : m_log)
        if (call.rfind("render", 0) != 0 && call.rfind("matrix", 0) != 0 && call.find(" time ") == std::string::npos &&
            call.find(" draw") == std::string::npos && call.find(" playing ") == std::string::npos)
            events.push_back(call);
    return events;
}

}  // namespace kelst_test
