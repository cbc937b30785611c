/*
 * Holds menu operations back in one queue and runs them later in the order they were added. A
 * caller takes a zeroed command, copies its texts into the queue's arena and fills in the
 * pointers; nothing reaches a page, list or text until a flush. Because packages can be unloaded
 * in between, each command is checked against the listed packages and its own references just
 * before it runs. A run ends by emptying both the commands and the arena, so copied texts live no
 * longer than that. The queue must be created first: without it, new commands and text copies come
 * back null.
 */
#include "engine/graphicdxkit/guinterface/gui_commands.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "engine/graphicdxkit/guinterface/gui_frame.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/guinterface/gui_refs.h"
#include "trov/core/trov_log.h"

namespace {

// The arena is part of this heap object, not of the vector, so text pointers held by commands stay
// valid when the vector grows and moves its commands.
struct Queue {
    std::vector<GUI_st_MenuCommand> m_astCommands;
    char16_t m_awcArena[GUI_C_ulCommandTextUnits];
    // Counted in bytes although the arena is an array of 16-bit units. Every taker asks for an
    // even size, which keeps the next 16-bit text aligned.
    u32 m_ulArenaBytes = 0;
};

Queue* g_pstQueue = nullptr;

u32 BytesLeft()
{
    return g_pstQueue ? sizeof g_pstQueue->m_awcArena - g_pstQueue->m_ulArenaBytes : 0;
}

// Room for `ulBytes` in the arena: strictly below what is left.
void* TakeArena(u32 ulBytes)
{
    if (!g_pstQueue || ulBytes >= BytesLeft())
        return nullptr;
    u8* pArena = reinterpret_cast<u8*>(g_pstQueue->m_awcArena) + g_pstQueue->m_ulArenaBytes;
    // Pieces are never given back one by one; the offset returns to 0 for all of them when a run
    // ends or the queue is created again.
    g_pstQueue->m_ulArenaBytes += ulBytes;
    return pArena;
}

bool IsListed(const kelst::Package* poPackage)
{
    const GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    return poEngine && poPackage && poEngine->roGetPackages().bHolds(poPackage);
}

// Display stack j and input stack j of the command.
kelst::PageStack* DisplayStack(const GUI_st_MenuCommand& stCommand)
{
    GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    return poEngine ? poEngine->poGetDisplayStack(stCommand.m_uwStack) : nullptr;
}

kelst::PageStack* InputStack(const GUI_st_MenuCommand& stCommand)
{
    GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    return poEngine ? poEngine->poGetInputStack(stCommand.m_uwStack) : nullptr;
}

constexpr const char* kDisplay = "display";
constexpr const char* kInput = "input";

// Each push and pop is a line of the log: a headless run shows its menus
// through them. False once the page went (a page below that heard of the
// push unloaded it): nothing of it is touched after.
bool Push(kelst::PageStack* poStack, const GUI_st_MenuCommand& stCommand, const char* szStack)
{
    // A missing stack counts as success, so a page push without a display stack still goes on to
    // the input stack.
    if (!poStack)
        return true;
    kelst::Page* poPage = static_cast<kelst::Page*>(stCommand.m_pElement);
    // Read first: a page below that hears of the push may unload the page.
    const u32 ulId = poPage->GetId().GetValue();
    // The watch has to exist before the push, because the push itself may destroy the page;
    // afterwards only the watch may be asked.
    const kelst::Page::Watch oWatch(poPage);
    bool bPushed = false;
    poStack->Push(poPage, stCommand.m_bModalOrPopAll != 0, 0, &bPushed);
    if (bPushed)
        Trov::LogF(Trov::LogInfo, "kova: menu page %08x pushed on %s stack %u\n", ulId, szStack,
                   stCommand.m_uwStack);
    return !oWatch.Gone();
}

void Pop(kelst::PageStack* poStack, const GUI_st_MenuCommand& stCommand, const char* szStack)
{
    if (!poStack)
        return;
    const u32 ulCount = poStack->GetPageCount();
    const kelst::Page* poTop = ulCount ? poStack->GetEntry(ulCount - 1).m_page : nullptr;
    // Read first: the popped page's handlers may unload it.
    const u32 ulTopId = poTop ? poTop->GetId().GetValue() : 0;
    poStack->Pop(stCommand.m_bModalOrPopAll != 0, 0);
    // Only compared: the page may have gone.
    bool bStayed = false;
    // The whole stack is searched, not just its top, since handlers run by the pop may have
    // rearranged it. A page still found anywhere is not logged as popped.
    for (u32 i = 0; poTop && i < poStack->GetPageCount(); ++i)
        bStayed = bStayed || poStack->GetEntry(i).m_page == poTop;
    if (poTop && !bStayed)
        Trov::LogF(Trov::LogInfo, "kova: menu page %08x popped from %s stack %u%s\n", ulTopId, szStack,
                   stCommand.m_uwStack, stCommand.m_bModalOrPopAll ? " (all)" : "");
}

// Applies a focus mode to the focusable elements that show the target's widget: 0 disables, 1
// enables, 2 selects, 3 deselects. Matching goes by widget and not by element, so several elements
// sharing one widget are all affected.
void SetFocusState(const GUI_st_MenuCommand& stCommand)
{
    kelst::Page* poPage = static_cast<kelst::Page*>(stCommand.m_pSecond);
    const kelst::Element* poTarget = static_cast<const kelst::Element*>(stCommand.m_pElement);
    if (!poPage || !poTarget)
        return;
    const kelst::ElementType stFocusable(kelst::ElementType::FOCUSABLE);
    // Walks from the last element to the first: with 3 elements i is 2, 1, 0. The test comes
    // before the decrement takes effect, so an empty page ends the loop at once despite the
    // unsigned index.
    for (u32 i = poPage->GetElementCount(); i-- > 0;) {
        kelst::Element* poElement = poPage->GetElement(i);
        if (!poElement || !poElement->IsKindOf(stFocusable))
            continue;
        kelst::Focusable* poFocusable = static_cast<kelst::Focusable*>(poElement);
        if (poElement->GetWidget() != poTarget->GetWidget()) {
            // Selecting one widget takes the focus from the others. This stands before the
            // visibility test, so hidden elements lose their focus too.
            if (stCommand.m_ucMode == 2 && poFocusable->IsSelected() && poFocusable->IsEnabled())
                poFocusable->KillFocus();
            continue;
        }
        if (!poElement->IsVisible())
            continue;
        // An element that is already selected answers to mode 3 alone; modes 0, 1 and 2 leave it
        // as it is.
        if (poFocusable->IsSelected()) {
            if (stCommand.m_ucMode == 3)
                poFocusable->SetSelected(false);
            continue;
        }
        switch (stCommand.m_ucMode) {
        case 0: poFocusable->SetEnabled(false); break;
        case 1: poFocusable->SetEnabled(true); break;
        case 2:
            poPage->SetSelectedElement(poElement);
            poPage->ChangeSelection(poElement);
            break;
        default: break;
        }
    }
}

// The command element's widget when it is of the kind the command edits.
template <class W>
W* WidgetOf(const GUI_st_MenuCommand& stCommand, kelst::WidgetType stType)
{
    const kelst::Element* poElement = static_cast<const kelst::Element*>(stCommand.m_pElement);
    kelst::Widget* poWidget = poElement ? poElement->GetWidget() : nullptr;
    // The kind is tested before the cast; an element with another kind of widget gives null, and
    // the edit then does nothing.
    return poWidget && poWidget->IsKindOf(stType) ? static_cast<W*>(poWidget) : nullptr;
}

// Reads m_pText as 16-bit text, with null giving an empty string. It must not be used for the
// add-column command, whose m_pText is a narrow name.
kelst::WideString CommandText(const GUI_st_MenuCommand& stCommand)
{
    const char16_t* pwszText = static_cast<const char16_t*>(stCommand.m_pText);
    return pwszText ? kelst::WideString(pwszText) : kelst::WideString();
}

void EditList(const GUI_st_MenuCommand& stCommand)
{
    kelst::ListBox* poList = WidgetOf<kelst::ListBox>(stCommand, kelst::WidgetType::LISTBOX);
    if (!poList)
        return;
    // Tested when the command runs, not when it was queued, so items added by earlier commands
    // count. With 3 items, 0 to 2 are accepted and 3 is ignored.
    const bool bItemListed = stCommand.m_uwItem < poList->GetItemCount();
    switch (stCommand.m_ulKind) {
    case GUI_e_CommandListAddItem: poList->AddItem(CommandText(stCommand), 0); break;
    case GUI_e_CommandListClear: poList->Clear(); break;
    // m_ucMode carries the column number here, not a focus mode.
    case GUI_e_CommandListSetCell:
        // A column the list does not have is reported by the list and
        // stores nothing.
        if (bItemListed)
            poList->SetCellText(stCommand.m_uwItem, stCommand.m_ucMode, CommandText(stCommand));
        break;
    case GUI_e_CommandListAddColumn:
        if (stCommand.m_pText)
            poList->AddColumnByName(static_cast<const char*>(stCommand.m_pText));
        break;
    case GUI_e_CommandListSelect:
        if (bItemListed)
            poList->SetCurrentItem(stCommand.m_uwItem, stCommand.m_bForceRefresh != 0, stCommand.m_bRecentre != 0);
        break;
    default: break;
    }
}

void SetText(const GUI_st_MenuCommand& stCommand)
{
    kelst::Text* poText = WidgetOf<kelst::Text>(stCommand, kelst::WidgetType::TEXT);
    if (!poText)
        return;
    poText->SetText(CommandText(stCommand));
    poText->ResetScrollRange();
}

// The cursor a queued push names, while the package it came from is still
// listed; null (reported) once it went, whatever the page's package does.
kelst::Cursor* QueuedCursor(const GUI_st_MenuCommand& stCommand)
{
    kelst::Area* poArea = GUI_fn_poResolveArea(stCommand.m_ulSecondRef);
    // The reference is resolved afresh and must give the very pointer stored at queueing. The kind
    // is asked of the freshly resolved area only after that match, so a stale pointer is never
    // read.
    if (poArea && poArea == stCommand.m_pSecond && poArea->IsKindOf(kelst::AreaType::CURSOR))
        return static_cast<kelst::Cursor*>(poArea);
    Trov::LogF(Trov::LogWarning, "kova: menu cursor push refused: the cursor's package was unloaded\n");
    return nullptr;
}

// Whether the objects a command queued by reference points at are still
// those its references name. Only addresses are compared: nothing is read
// through a pointer that may have gone.
bool StillNamed(const GUI_st_MenuCommand& stCommand)
{
    // A command queued by plain pointer has no reference to compare; for it only the owner test in
    // Execute applies.
    if (stCommand.m_ulRef == GUI_C_ulNoRef)
        return true;
    const void* pElement = stCommand.m_pElement;
    switch (stCommand.m_ulKind) {
    case GUI_e_CommandListAddItem:
    case GUI_e_CommandListClear:
    case GUI_e_CommandListSetCell:
    case GUI_e_CommandListAddColumn:
    case GUI_e_CommandListSelect:
    case GUI_e_CommandTextSet: return GUI_fn_poResolveElement(stCommand.m_ulRef) == pElement;
    case GUI_e_CommandPushPage:
    case GUI_e_CommandPushDisplay:
    case GUI_e_CommandPushInput: return GUI_fn_poResolveArea(stCommand.m_ulRef) == pElement;
    // Cursor commands name the page in their first reference. The cursor of a push is compared
    // separately, in QueuedCursor.
    case GUI_e_CommandPushCursor:
    case GUI_e_CommandPopCursor:
        return GUI_fn_poResolveArea(stCommand.m_ulRef) == static_cast<const void*>(stCommand.m_poPage);
    case GUI_e_CommandFocusState:
    case GUI_e_CommandFocusStateToo:
        return GUI_fn_poResolveElement(stCommand.m_ulRef) == pElement &&
               GUI_fn_poResolveArea(stCommand.m_ulSecondRef) == stCommand.m_pSecond;
    // Page and stack pops, cursor positions and package unloads pass without a comparison.
    default: return true;
    }
}

void Execute(const GUI_st_MenuCommand& stCommand)
{
    // What the command points at went with its package.
    if (stCommand.m_poOwner && !IsListed(stCommand.m_poOwner))
        return;
    // This follows the owner test, which a command without an owner skips. Both must come before
    // the switch, whose cases read through the stored pointers.
    if (!StillNamed(stCommand)) {
        Trov::LogF(Trov::LogWarning,
                   "kova: menu command %u dropped: what its reference %08x named went before it ran\n",
                   stCommand.m_ulKind, stCommand.m_ulRef);
        return;
    }
    GUI_st_MenuCursor& stCursor = GUI_fn_rstMenuCursor();
    switch (stCommand.m_ulKind) {
    case GUI_e_CommandPushPage:
        // The input push depends on the first result: if the display push got the page unloaded,
        // the stored pointer is dead and must not be pushed again.
        if (Push(DisplayStack(stCommand), stCommand, kDisplay))
            Push(InputStack(stCommand), stCommand, kInput);
        break;
    case GUI_e_CommandPopPage:
        // Unlike the push, the second pop needs no condition, since Pop works on whatever tops
        // each stack and never reads the command's page.
        Pop(DisplayStack(stCommand), stCommand, kDisplay);
        Pop(InputStack(stCommand), stCommand, kInput);
        break;
    case GUI_e_CommandPushDisplay: Push(DisplayStack(stCommand), stCommand, kDisplay); break;
    case GUI_e_CommandPopDisplay: Pop(DisplayStack(stCommand), stCommand, kDisplay); break;
    case GUI_e_CommandPushInput: Push(InputStack(stCommand), stCommand, kInput); break;
    case GUI_e_CommandPopInput: Pop(InputStack(stCommand), stCommand, kInput); break;
    case GUI_e_CommandPushCursor:
        if (stCommand.m_poPage) {
            kelst::Cursor* poCursor = QueuedCursor(stCommand);
            if (!poCursor)
                break;
            stCommand.m_poPage->PushCursor(poCursor, stCommand.m_bPlaying != 0);
            // Repeats the last position sent, so that the pushed cursor gets one at once; a
            // position command with unchanged coordinates would send nothing.
            GUI_fn_vSendMenuCursorEvent(GUI_e_CursorMove, stCursor.m_lSentX, stCursor.m_lSentY);
        }
        break;
    case GUI_e_CommandPopCursor:
        if (stCommand.m_poPage)
            stCommand.m_poPage->PopCursor();
        break;
    case GUI_e_CommandCursorPosition:
        if (stCommand.m_lX == stCursor.m_lX && stCommand.m_lY == stCursor.m_lY)
            break;
        // A negative coordinate is sent on but not kept as the position. From (100, 50), a command
        // with (-1, -1) leaves m_lX and m_lY at 100 and 50, while the sent pair becomes -1, -1.
        if (stCommand.m_lX >= 0 && stCommand.m_lY >= 0) {
            stCursor.m_lX = stCommand.m_lX;
            stCursor.m_lY = stCommand.m_lY;
        }
        stCursor.m_lSentX = stCommand.m_lX;
        stCursor.m_lSentY = stCommand.m_lY;
        GUI_fn_vSendMenuCursorEvent(GUI_e_CursorMove, stCommand.m_lX, stCommand.m_lY);
        break;
    case GUI_e_CommandFocusState:
    case GUI_e_CommandFocusStateToo: SetFocusState(stCommand); break;
    // Takes effect in the middle of a run: later commands owned by this package then fail the
    // owner test and are skipped.
    case GUI_e_CommandUnloadPackage: GUI_fn_lUnloadMenuPackage(stCommand.m_poPackage); break;
    case GUI_e_CommandListAddItem:
    case GUI_e_CommandListClear:
    case GUI_e_CommandListSetCell:
    case GUI_e_CommandListAddColumn:
    case GUI_e_CommandListSelect: EditList(stCommand); break;
    case GUI_e_CommandTextSet: SetText(stCommand); break;
    default: break;
    }
}

// Runs the commands that were queued when it started (those a command
// queues are dropped with the rest), the chosen ones only when asked.
void RunQueue(bool bUnloadsOnly)
{
    if (!g_pstQueue)
        return;
    // The count is fixed here, so commands added during the run lie beyond it and are cleared
    // unexecuted.
    const size_t ulCount = g_pstQueue->m_astCommands.size();
    for (size_t i = 0; i < ulCount; ++i) {
        // Copied: a command may queue another, which may move the queue.
        const GUI_st_MenuCommand stCommand = g_pstQueue->m_astCommands[i];
        if (!bUnloadsOnly || stCommand.m_ulKind == GUI_e_CommandUnloadPackage)
            Execute(stCommand);
    }
    // Emptied only after the loop, because running commands still read their texts from the arena.
    // Texts queued meanwhile are placed behind those and cannot overwrite them.
    g_pstQueue->m_astCommands.clear();
    g_pstQueue->m_ulArenaBytes = 0;
}

}  // namespace

// Calling this again keeps the queue object but drops what is waiting without running it, unloads
// included. The reserved size is only a start; the vector may grow past it.
void GUI_fn_vCreateMenuCommands()
{
    if (!g_pstQueue)
        g_pstQueue = new Queue;
    g_pstQueue->m_astCommands.clear();
    g_pstQueue->m_astCommands.reserve(GUI_C_ulCommandQueueStart);
    g_pstQueue->m_ulArenaBytes = 0;
}

// Waiting commands are lost without being run, queued unloads too, and every copied text goes with
// the arena. A second call does no harm.
void GUI_fn_vFreeMenuCommands()
{
    delete g_pstQueue;
    g_pstQueue = nullptr;
}

// The command is in the queue from this moment and the caller fills it in place. The pointer holds
// only until the next command is added, which may move the vector, or until the queue is emptied.
GUI_st_MenuCommand* GUI_fn_pNewMenuCommand()
{
    if (!g_pstQueue)
        return nullptr;
    g_pstQueue->m_astCommands.push_back(GUI_st_MenuCommand{});
    return &g_pstQueue->m_astCommands.back();
}

// Copies ulUnits units and adds the terminator, so 5 units take 12 bytes. A text that does not fit
// is refused with null, never shortened. With ulUnits 0 the source is not read and may be null.
const char16_t* GUI_fn_pwszCopyCommandText(const char16_t* pwszText, u32 ulUnits)
{
    char16_t* pwszCopy = static_cast<char16_t*>(TakeArena((ulUnits + 1) * sizeof(char16_t)));
    if (!pwszCopy)
        return nullptr;
    if (ulUnits)
        std::memcpy(pwszCopy, pwszText, ulUnits * sizeof(char16_t));
    pwszCopy[ulUnits] = 0;
    return pwszCopy;
}

// Widens a narrow text one character to one unit, so it takes twice its length plus the
// terminator. A null source gives an empty text, not a null result.
const char16_t* GUI_fn_pwszCopyCommandText(const char* szText)
{
    const u32 ulUnits = szText ? static_cast<u32>(std::strlen(szText)) : 0;
    char16_t* pwszCopy = static_cast<char16_t*>(TakeArena((ulUnits + 1) * sizeof(char16_t)));
    if (!pwszCopy)
        return nullptr;
    for (u32 i = 0; i < ulUnits; ++i)
        pwszCopy[i] = GUI_fn_wcWidenScriptChar(szText[i]);
    pwszCopy[ulUnits] = 0;
    return pwszCopy;
}

const char* GUI_fn_szCopyCommandName(const char* szName)
{
    const u32 ulLength = szName ? static_cast<u32>(std::strlen(szName)) : 0;
    // Rounds to an even size that still holds the terminator: length 3 gives 4 + 2 = 6 bytes,
    // length 4 also gives 4 + 2 = 6. An odd size would misalign the 16-bit text taken next.
    char* szCopy = static_cast<char*>(TakeArena(((ulLength + 1) & ~1u) + 2));
    if (!szCopy)
        return nullptr;
    if (ulLength)
        std::memcpy(szCopy, szName, ulLength);
    szCopy[ulLength] = 0;
    return szCopy;
}

u32 GUI_fn_ulMenuCommandCount()
{
    return g_pstQueue ? static_cast<u32>(g_pstQueue->m_astCommands.size()) : 0;
}

// Not the longest text that fits: the terminator needs a unit and a request must stay below what
// is left. With 10 units left, a text may have at most 8.
u32 GUI_fn_ulCommandTextUnitsLeft()
{
    return BytesLeft() / sizeof(char16_t);
}

// Unloads at once instead of queueing, and is also what a queued unload ends in. Gives 1 when the
// package was unloaded, 0 without an engine or when the package is not listed.
s32 GUI_fn_lUnloadMenuPackage(kelst::Package* poPackage)
{
    GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    // A second unload of the same package finds nothing to unload.
    if (!poEngine || !IsListed(poPackage))
        return 0;
    // The library takes the package's own pages off every stack, whatever
    // their layer, and leaves other packages' pages where they stand.
    poEngine->UnloadPackage(poPackage);
    return 1;
}

void GUI_fn_vFlushMenuCommands()
{
    RunQueue(false);
}

// Drops the waiting commands but still carries out the unloads among them, in their order;
// otherwise those packages would stay loaded with nothing left to unload them.
void GUI_fn_vDiscardMenuCommands()
{
    RunQueue(true);
}
