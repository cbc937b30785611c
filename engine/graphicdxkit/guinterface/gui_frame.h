#pragma once
// The menu frame: each GUI task runs the queued menu commands, turns the
// keyboard, mouse and controllers into the library's key and cursor events,
// and advances the page stacks by the frame time (at most 80 ms).
//
// Key events go to the topmost input stack that holds a page; cursor events
// to the topmost display stack that does, else the main stack.
#include "trov/core/trov_types.h"

// A control of the input layer bound by a script: a button (both keys
// equal) or an axis (key 1 below -0.75, key 2 above 0.75).
struct GUI_st_CustomBinding {
    u32 m_ulControl;
    u8 m_ucCode;
    u8 m_aucReserved[3];
    u32 m_ulKey1;
    u32 m_ulKey2;
};
static_assert(sizeof(GUI_st_CustomBinding) == 16);

constexpr u32 GUI_C_ulMaxCustomBindings = 256;
constexpr u32 GUI_C_ulKeyBindingCount = 6;  // up, down, left, right, validate, cancel
// The cursor position that hides the menu cursor.
constexpr s32 GUI_C_lHiddenCursor = -256;
constexpr f32 GUI_C_fMaxFrameSeconds = 0.08f;

enum GUI_e_MenuKeyEvent : s32 { GUI_e_KeyDown = 12, GUI_e_KeyUp = 13 };
enum GUI_e_MenuCursorEvent : s32 {
    GUI_e_CursorMove = 0,
    GUI_e_CursorLeftDown = 1,
    GUI_e_CursorLeftUp = 2,
    GUI_e_CursorRightDown = 3,
    GUI_e_CursorRightUp = 4,
};

struct GUI_st_MenuCursor {
    // Where clicks are sent; written only by a command with a position not
    // below 0.
    s32 m_lX = 0, m_lY = 0;
    // The last position sent to the pages.
    s32 m_lSentX = 0, m_lSentY = 0;
};

GUI_st_MenuCursor& GUI_fn_rstMenuCursor();
// The six DirectInput scan codes (low byte used).
void GUI_fn_vSetMenuKeyBindings(const u32 (&aulCodes)[GUI_C_ulKeyBindingCount]);
// Replaces the custom bindings, kept sorted by control; a record size other
// than 16 or more than 256 records changes nothing (false).
bool GUI_fn_bSetCustomBindings(const void* pRecords, u32 ulRecordSize, u32 ulCount);
u32 GUI_fn_ulCustomBindingCount();
// Binding i in the order they are walked; zeroed beyond the count.
GUI_st_CustomBinding GUI_fn_stGetCustomBinding(u32 ulIndex);
// Bit n lets player n's controls send keys; all set at start.
void GUI_fn_vSetMenuPlayerMask(u8 ucMask);
u8 GUI_fn_ucGetMenuPlayerMask();
// Back to the start: no bindings, every player, the cursor at 0.
void GUI_fn_vResetMenuInput();

void GUI_fn_vSendMenuKeyEvent(s32 lType, s32 lKey, u8 ucPlayer);
void GUI_fn_vSendMenuCursorEvent(s32 lType, s32 lX, s32 lY);
// Samples every input device once and sends what changed.
void GUI_fn_vReadMenuKeys();
