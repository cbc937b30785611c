#pragma once
// What the host hands the menus as input. The library never interprets a
// key: it travels unchanged to the widgets and the host's key mapper.
#include "ExternLibs/kelst/Include/Common/kelst/geometry.h"

namespace kelst {

struct KeyEvent {
    static constexpr UInt8 NO_PLAYER = 255;

    UInt32 m_key = 0;
    // The UTF-16 character of a character event (whose key code is 0).
    UInt16 m_character = 0;
    // The player whose control sent the key.
    UInt8 m_player = NO_PLAYER;
};

struct MouseEvent {
    enum Button : UInt32 { NONE = 0, LEFT = 1, RIGHT = 2 };

    // The button the host reports; no widget acts differently by it.
    UInt32 m_button = NONE;
    // Packed point, x in the low half.
    UInt32 m_point = 0;
    UInt8 m_extra = 0;

    Point GetPoint() const { return Point::Unpack(m_point); }
    void SetPoint(Point point) { m_point = point.Pack(); }
};

}  // namespace kelst
