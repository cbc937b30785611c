#pragma once
// The deferred menu commands. Scripts run beside the menu drawing, so what
// they change in the page stacks, lists, texts, cursors and focus waits in
// this queue until the next GUI task runs it, before input is sampled. A
// world change throws the queue away but for package unloads.
//
// A command keeps the package its element, page or package pointer belongs
// to. When it runs, a command whose package is no longer listed does
// nothing: an unload earlier in the same flush has freed what it points at.
// A command queued by reference also looks its objects up again from the
// references: a copy goes while the package holding it stays listed (its
// maker's unload, its list's clear), and a focus command's page or a pushed
// cursor may belong to another package.
#include "engine/graphicdxkit/guinterface/gui_refs.h"
#include "trov/core/trov_types.h"

namespace kelst {
class Element;
class Package;
class Page;
}  // namespace kelst

enum GUI_e_MenuCommandKind : u32 {
    GUI_e_CommandListAddItem = 1,
    GUI_e_CommandListClear = 2,
    GUI_e_CommandListSetCell = 3,
    GUI_e_CommandListAddColumn = 4,
    GUI_e_CommandListSelect = 5,
    GUI_e_CommandTextSet = 6,
    GUI_e_CommandPushPage = 7,
    GUI_e_CommandPopPage = 8,
    GUI_e_CommandPushDisplay = 9,
    GUI_e_CommandPopDisplay = 10,
    GUI_e_CommandPushInput = 11,
    GUI_e_CommandPopInput = 12,
    GUI_e_CommandPushCursor = 13,
    GUI_e_CommandPopCursor = 14,
    GUI_e_CommandCursorPosition = 15,
    GUI_e_CommandFocusState = 16,
    GUI_e_CommandFocusStateToo = 17,
    GUI_e_CommandUnloadPackage = 18,
};

struct GUI_st_MenuCommand {
    u32 m_ulKind;
    // Kinds 1 to 6, 16, 17: the element; 7, 9, 11: the page.
    void* m_pElement;
    // 13: the cursor area; 16, 17: the page searched.
    void* m_pSecond;
    kelst::Page* m_poPage;        // 13, 14
    kelst::Package* m_poPackage;  // 18
    u8 m_bPlaying;                // 13
    const void* m_pText;          // 1, 3, 6 UTF-16; 4 an 8-bit name
    u16 m_uwStack;                // 7 to 12
    u16 m_uwItem;                 // 3, 5
    u8 m_ucMode;                  // 3 column; 16, 17 focus mode
    u8 m_bForceRefresh;           // 5
    u8 m_bRecentre;               // 5
    u8 m_bModalOrPopAll;          // 7 to 12
    s32 m_lX, m_lY;               // 15
    // The package whose objects the command points at (null: none).
    kelst::Package* m_poOwner;
    // 13: the cursor's element reference; its package may be another than
    // the page's, so the cursor is looked up again when the command runs.
    // 16, 17: the page's.
    u32 m_ulSecondRef;
    // The reference the command was queued on: the element (1 to 6, 16,
    // 17), the page (7, 9, 11, 13, 14) or the package (18). None for a
    // command made without one, whose maker vouches for its pointers.
    GUI_st_ElementRef m_ulRef = GUI_C_ulNoRef;
};

// Room of the text arena, in UTF-16 units.
constexpr u32 GUI_C_ulCommandTextUnits = 6144;
constexpr u32 GUI_C_ulCommandQueueStart = 50;

// The queue and its arena, made with the menus and freed with them.
void GUI_fn_vCreateMenuCommands();
void GUI_fn_vFreeMenuCommands();

// A zeroed command at the end of the queue (it grows without limit); null
// without a queue or memory.
GUI_st_MenuCommand* GUI_fn_pNewMenuCommand();
// Copies of a text in the arena, or null when length + 1 units are not
// below the room left: the command is then not to be queued. 8-bit texts
// are widened byte by byte with their sign; an 8-bit element name stays
// 8-bit.
const char16_t* GUI_fn_pwszCopyCommandText(const char16_t* pwszText, u32 ulUnits);
const char16_t* GUI_fn_pwszCopyCommandText(const char* szText);
const char* GUI_fn_szCopyCommandName(const char* szName);

// A script's 8-bit character as one UTF-16 unit: the byte with its sign.
inline char16_t GUI_fn_wcWidenScriptChar(char c)
{
    return static_cast<char16_t>(static_cast<s16>(static_cast<signed char>(c)));
}

u32 GUI_fn_ulMenuCommandCount();
u32 GUI_fn_ulCommandTextUnitsLeft();

// Kind 18's work: unloads the package, whose own pages leave every stack
// (other packages' pages stay where they stand); 0 for a package that is
// not listed.
s32 GUI_fn_lUnloadMenuPackage(kelst::Package* poPackage);
