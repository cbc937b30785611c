#pragma once
// What the player did in the menus this frame, for scripts: recorders that
// scripts attach to a page's elements and to the page turn the library's
// callbacks into event records, which the AI task reads after the GUI task.
//
// The drawing records into a list of its own: it may run while the AI task
// reads, and the next GUI task moves what it recorded into the event list
// after emptying it, so the draw events of a frame are read in the next one.
#include "engine/graphicdxkit/guinterface/gui_refs.h"
#include "trov/core/trov_types.h"

struct GUI_st_MenuEvent {
    s32 m_lKind;
    s32 m_lValueType;
    s32 m_lValue;
    u32 m_ulElement;
};
static_assert(sizeof(GUI_st_MenuEvent) == 16);

enum GUI_e_MenuEventKind : s32 {
    GUI_e_EventActivate = 0,
    GUI_e_EventSetFocus = 1,
    GUI_e_EventKillFocus = 2,
    GUI_e_EventEscape = 3,
    GUI_e_EventBeforeDraw = 5,
    GUI_e_EventAfterDraw = 6,
    GUI_e_EventPageActivated = 7,
    GUI_e_EventPageDeactivated = 8,
    GUI_e_EventPageCovered = 9,
    GUI_e_EventPageUncovered = 10,
    GUI_e_EventListMouseMove = 16,
    GUI_e_EventMouseEnter = 17,
    GUI_e_EventMouseLeave = 18,
};

enum GUI_e_MenuEventValueType : s32 {
    GUI_e_ValueButton = 0,
    GUI_e_ValueCheckBox = 1,
    GUI_e_ValueRadioButton = 2,
    GUI_e_ValueSlider = 3,
    GUI_e_ValueListBox = 5,
};

// Start of a GUI task: the list emptied, then given the previous frame's
// draw events.
void GUI_fn_vBeginMenuEvents();
// Both lists emptied; with bFree their memory goes too (menu shut-down).
void GUI_fn_vClearMenuEvents(bool bFree);

// The recorders' work, for the library's callbacks.
void GUI_fn_vRecordMenuEvent(const GUI_st_MenuEvent& stEvent);
void GUI_fn_vRecordDrawEvent(const GUI_st_MenuEvent& stEvent);

// The low 16 bits of the count; an index at or past it reads 0.
u16 GUI_fn_uwGetMenuEventCount();
s32 GUI_fn_lGetMenuEventKind(u16 uwIndex);
s32 GUI_fn_lGetMenuEventValueType(u16 uwIndex);
s32 GUI_fn_lGetMenuEventValue(u16 uwIndex);
u32 GUI_fn_ulGetMenuEventElement(u16 uwIndex);

// Each on the page the area reference names: false when it names no page.
// The event recorder goes onto every focusable element, and its detach
// removes every event handler, the package's own actions included.
bool GUI_fn_bAttachEventRecorder(GUI_st_ElementRef ulRef);
bool GUI_fn_bDetachEventRecorders(GUI_st_ElementRef ulRef);
bool GUI_fn_bAttachDrawRecorder(GUI_st_ElementRef ulRef);
bool GUI_fn_bDetachDrawRecorders(GUI_st_ElementRef ulRef);
bool GUI_fn_bAttachPageRecorder(GUI_st_ElementRef ulRef);
bool GUI_fn_bDetachPageRecorders(GUI_st_ElementRef ulRef);
