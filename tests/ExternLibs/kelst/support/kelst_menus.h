#pragma once
// Menus built in memory through the library's factories and driven with
// keys the way the game maps them: the singletons a page needs, a key
// mapper with the game's assignments, recording drawing, and builders for
// the interactive elements.
#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/keymapper.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_host.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace kelst_test {

// The game's keys.
namespace keys {
constexpr kelst::UInt32 UP = 38;
constexpr kelst::UInt32 DOWN = 40;
constexpr kelst::UInt32 LEFT = 37;
constexpr kelst::UInt32 RIGHT = 39;
constexpr kelst::UInt32 HOME = 36;
constexpr kelst::UInt32 END = 35;
constexpr kelst::UInt32 ENTER = 13;
constexpr kelst::UInt32 ESCAPE = 27;
constexpr kelst::UInt32 SPACE = 32;
constexpr kelst::UInt32 BACKSPACE = 8;
constexpr kelst::UInt32 DELETE = 46;
}  // namespace keys

kelst::KeyEvent Key(kelst::UInt32 code);
// A character event: key code 0 and the character.
kelst::KeyEvent Character(char16_t character);

// The game's assignments of the arrows, home, end, enter, escape,
// backspace, delete and characters; installed while it lives.
class ArrowKeyMapper : public kelst::KeyMapper {
public:
    ArrowKeyMapper();
    ~ArrowKeyMapper() override;
    bool IsEditBoxAction(const kelst::KeyEvent* key, kelst::Int32 action) const override;
    bool IsButtonAction(const kelst::KeyEvent* key, kelst::Int32 action) const override;
    bool IsListBoxAction(const kelst::KeyEvent* key, kelst::Int32 action) const override;
    bool IsSliderAction(const kelst::KeyEvent* key, kelst::Int32 action) const override;
};

// Logs "<name> <event>" for the events 0 to 11 ("setfocus", "killfocus",
// "activate", "escape", "keydown", "keyup", "down", "up", "dblclick",
// "move", "enter", "leave"); answers true for the events in m_answers.
class EventLog : public kelst::EventHandler {
public:
    EventLog(CallLog* log, std::string name);
    bool OnSetFocus(kelst::Element* element) override;
    bool OnKillFocus(kelst::Element* element) override;
    bool OnActivate(kelst::Element* element) override;
    bool OnEscape(kelst::Element* element) override;
    bool OnKeyDown(kelst::Element* element, const kelst::KeyEvent* key) override;
    bool OnKeyUp(kelst::Element* element, const kelst::KeyEvent* key) override;
    bool OnMouseDown(kelst::Element* element, const kelst::MouseEvent* mouse) override;
    bool OnMouseUp(kelst::Element* element, const kelst::MouseEvent* mouse) override;
    bool OnMouseMove(kelst::Element* element, const kelst::MouseEvent* mouse) override;
    bool OnMouseEnter(kelst::Element* element) override;
    bool OnMouseLeave(kelst::Element* element) override;

    std::set<std::string> m_answers;

private:
    bool Record(const char* event);

    CallLog* m_log;
    std::string m_name;
};

// A fixed quad that also logs "<name> time <t> <force>" for its SetTime,
// and draws as "<name> draw <label> <material> <colour>": the display
// stack's label text ("-" for none), material address and colour in hex.
class TimedWidget : public QuadWidget {
public:
    TimedWidget(CallLog* log, std::string name, kelst::Rect rect);
    void SetTime(kelst::UInt32 time, bool force) override;
    void Draw() override;

private:
    CallLog* m_log;
    std::string m_name;
};

// An element of a TimedWidget with keyframes at the frames given, added
// to the area.
kelst::Element* AddTimed(kelst::Area* area, CallLog* log, const std::string& name, kelst::Rect rect,
                         std::initializer_list<kelst::UInt32> frames);

// The singletons of an in-memory menu while it lives: the factories, the
// timing strategies, the display stack, the key mapper, and a renderer and
// transform stack that write into m_log.
class MenuHost {
public:
    MenuHost();
    ~MenuHost();

    // An element the factory makes for the widget type, named `name`,
    // added to the area and answered; an event log of its name is attached
    // to a focusable one.
    kelst::Element* Add(kelst::Area* area, kelst::WidgetType type, const std::string& name);
    template <class T>
    T* Add(kelst::Area* area, kelst::WidgetType type, const std::string& name)
    {
        return static_cast<T*>(Add(area, type, name));
    }
    // The area instance of an element, linked to `target` with the strategy.
    static kelst::AreaInstance* Link(kelst::Element* element, kelst::Area* target,
                                     kelst::TimingStrategyType strategy = kelst::TimingStrategyType::TICK);
    // Joins a and b: b is a's neighbour in `direction`, a is b's in the
    // opposite one.
    static void Join(kelst::Focusable* a, kelst::Focusable* b, kelst::Int32 direction);
    // The events alone: no drawing, transforms, widget times or playing.
    CallLog Events() const;

    CallLog m_log;

private:
    TextureRecord m_textures;
    LibraryFactories m_factories{&m_textures};
    ArrowKeyMapper m_keys;
    RecordingRender m_render{&m_log};
    RecordingMatrixStack m_matrices{&m_log};
};

}  // namespace kelst_test
