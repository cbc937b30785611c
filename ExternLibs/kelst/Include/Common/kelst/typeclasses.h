/*
 * Gives classes of the document model a run-time identity that can be compared, or used as a
 * number, without C++ type information. KELST_TYPE_CLASS builds the shared part of each family
 * around that family's own Enum, while KELST_DECLARE_TYPE adds the two overrides through which an
 * object answers for itself. Numbers restart at 0 in each family, so a value means something only
 * together with its type class.
 */
#pragma once
// One small type class per family of document classes: each wraps one signed
// 32-bit value and compares by value. A class answers GetType with one
// constant of its family kept for the whole run; IsKindOf accepts its own
// value and whatever its base accepts.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"

// Use it after the class's Enum, which the first constructor names, and as the last thing in the
// class, because it leaves the access at private. An enumerator converts implicitly; a plain Int32
// needs an explicit construction, so a stray number or another family's enumerator can't slip into
// a comparison. There is no default constructor, so a value must be given.
#define KELST_TYPE_CLASS(Class)                                                               \
public:                                                                                       \
    constexpr Class(Enum value) : m_value(Int32(value)) {}                                    \
    constexpr explicit Class(Int32 value) : m_value(value) {}                                 \
    constexpr Int32 GetValue() const { return m_value; }                                      \
    constexpr bool operator==(const Class& other) const { return m_value == other.m_value; }  \
    constexpr bool operator!=(const Class& other) const { return m_value != other.m_value; }  \
                                                                                              \
private:                                                                                      \
    Int32 m_value;

namespace kelst {

class AreaType {
public:
    enum Enum { PAGE = 0, AREA = 1, BUTTON = 2, CHECKBOX = 3, CURSOR = 4 };
    // Kept by hand as the highest enumerator plus one: CURSOR is 4, hence 5.
    static constexpr Int32 GetNbTypes() { return 5; }
    KELST_TYPE_CLASS(AreaType)
};

class ElementType {
public:
    enum Enum { ELEMENT = 0, FOCUSABLE = 1, PAGE_FOCUSABLE = 2, CHECKABLE = 3, RADIOABLE = 4 };
    KELST_TYPE_CLASS(ElementType)
};

class WidgetType {
public:
    enum Enum {
        AREA_INSTANCE = 0,
        AUTONOMOUS_AREA_INSTANCE = 1,
        PAGE_INSTANCE = 2,
        BUTTON_INSTANCE = 3,
        CHECKBOX_INSTANCE = 4,
        RADIOBUTTON_INSTANCE = 5,
        IMAGE = 6,
        RECTSHAPE = 7,
        TEXT = 8,
        EDITBOX = 9,
        LISTBOX = 10,
        PLACEHOLDER = 11,
        SLIDER = 12,
        RICHTEXT = 13
    };
    KELST_TYPE_CLASS(WidgetType)
};

class StateType {
public:
    enum Enum {
        ROTATION_STATE = 0,
        POS_STATE = 1,
        SCALE_STATE = 2,
        RECT_STATE = 3,
        IMAGE_STATE = 4,
        RECTSHAPE_STATE = 5,
        RICHTEXT_STATE = 6,
        TEXT_STATE = 7
    };
    KELST_TYPE_CLASS(StateType)
};

class ActionType {
public:
    enum Enum { GOTO_FRAME = 0, STOP = 1, CONTINUE = 2, PUSH_PAGE = 3, POP_PAGE = 4 };
    KELST_TYPE_CLASS(ActionType)
};

class EventHandlerType {
public:
    enum Enum { CLIENT_DEFINED = 0, ACTION = 1 };
    KELST_TYPE_CLASS(EventHandlerType)
};

class TimingStrategyType {
public:
    // TimingStrategyManager holds NB_STRATEGIES, 4, entries for these values; a fifth kind needs
    // that constant raised too.
    enum Enum { NO_TIME_CHANGE = 0, TICK = 1, SYNC = 2, EVENT_TRIGGERED = 3 };
    KELST_TYPE_CLASS(TimingStrategyType)
};

class TextCommandType {
public:
    // Each value is also the offset of the command's visitor slot from 56, so INTERPOLATION visits
    // 56 + 15 = 71. TextCommandTypeSet has 16 bits, one per command here, so a seventeenth would
    // need a wider set.
    enum Enum {
        FONT = 0,
        COLOR = 1,
        OPACITY = 2,
        BOLD = 3,
        ITALIC = 4,
        UNDERLINE = 5,
        TEXT_STRING = 6,
        FONT_HEIGHT = 7,
        SHADOW_COLOR = 8,
        SHADOW_OFFSET_X = 9,
        SHADOW_OFFSET_Y = 10,
        OFFSET_X = 11,
        OFFSET_Y = 12,
        TRACKING = 13,
        AREA_INSTANCE = 14,
        INTERPOLATION = 15
    };
    KELST_TYPE_CLASS(TextCommandType)
};

class FontType {
public:
    // The Int32 constructor checks no range: FontType(7) compiles and equals none of these three.
    enum Enum { PIXMAP = 0, VECTOR = 1, EXTERNAL = 2 };
    KELST_TYPE_CLASS(FontType)
};

}  // namespace kelst

// Declares a class's GetType and IsKindOf for its family; the definitions
// come from KELST_DEFINE_TYPE (typeclasses_impl in the sources).
#define KELST_DECLARE_TYPE(TypeClass)              \
public:                                            \
    const TypeClass& GetType() const override;     \
    bool IsKindOf(const TypeClass& type) const override;
