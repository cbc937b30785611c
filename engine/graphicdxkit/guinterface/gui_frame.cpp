/*
 * Polls the input devices once per menu frame and turns button and axis changes into key and
 * cursor events for the page stacks. GUI_fn_vUpdateMenus sets the order: queued commands run
 * first, then GUI_fn_vReadMenuKeys samples the devices, then the display stacks advance. The
 * setters store bindings, player mask and cursor in g_stSettings, and the next read consults them.
 * Mouse movement takes another road: GUI_fn_vPostMouseMove queues a cursor command, which waits
 * for a flush. Clicks therefore land at the stored cursor position, not at one read from the
 * mouse.
 */
#include "engine/graphicdxkit/guinterface/gui_frame.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/input.h"
#include "engine/foundation/inp_manager.h"
#include "engine/graphicdxkit/guinterface/gui_commands.h"
#include "engine/graphicdxkit/guinterface/gui_events.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "trov/core/trov_float_cast.h"

namespace {

// Pairs a control code of the device with the menu key it sends. Two codes may share a key, as 29
// and 157 both send 17.
struct KeyEntry {
    u32 m_ulCode;
    s32 m_lKey;
};

// One axis acts as two keys, one for each end of its travel.
struct AxisEntry {
    u32 m_ulCode;
    s32 m_lNegative;
    s32 m_lPositive;
};

// Player numbers run from 0 to 6, so each has a bit in the 8-bit player mask and 255 is free to
// mean no player.
constexpr u8 kPlayerCount = 7;
constexpr u8 kNoPlayer = 255;
// Marks a table row with no control behind it; SendTables skips such rows before they reach the
// input layer.
constexpr u32 kNoButton = 255;
// Controller kinds with their own button tables.
constexpr u8 kFirstPadKind = INP_e_KindGamepad;
constexpr u8 kSecondPadKind = INP_e_KindWheel;
// Input-layer edge tests: a button, an axis at or below -0.75, at or above.
constexpr u32 kButton = 0, kAxisNegative = 1, kAxisPositive = 2;

constexpr KeyEntry kKeyboardKeys[] = {{200, 38}, {208, 40}, {203, 37}, {205, 39}, {14, 8},   {28, 13},
                                      {29, 17},  {157, 17}, {1, 27},   {57, 32},  {201, 33}, {209, 34},
                                      {207, 35}, {199, 36}, {59, 112}, {211, 46}};
// Matched by index with Settings::m_aulBindings: the code in slot 4 (validate) sends 13. The order
// must stay that of the slots.
constexpr s32 kBindingKeys[GUI_C_ulKeyBindingCount] = {38, 40, 37, 39, 13, 27};
// Codes 0 to 3 are the four directions, which Filtered relies on when it looks for a second one
// changing.
constexpr KeyEntry kFirstPadKeys[] = {{0, 38},   {1, 40},   {2, 37},   {3, 39},   {4, 523},  {5, 522},
                                      {6, 520},  {7, 521},  {8, 518},  {9, 519},  {10, 512}, {11, 513},
                                      {12, 514}, {13, 515}, {14, 516}, {15, 517}};
constexpr KeyEntry kMouseKeys[] = {{3, 27}, {4, 34}};
constexpr KeyEntry kJoystickKeys[] = {{0, 13}, {1, 27},  {2, 27},  {3, 27},  {4, 27},
                                      {5, 27}, {32, 38}, {36, 40}, {38, 37}, {34, 39}};
// The vertical axes have their negative end down: axis 17 sends 40 at or below -0.75 and 38 at or
// above 0.75.
constexpr AxisEntry kPadAxes[] = {{16, 37, 39}, {17, 40, 38}, {18, 37, 39}, {19, 40, 38}};
constexpr AxisEntry kJoystickAxes[] = {{66, 37, 39}, {67, 40, 38}};

// The member defaults are the start state, since GUI_fn_vResetMenuInput simply assigns a fresh
// object.
struct Settings {
    u32 m_aulBindings[GUI_C_ulKeyBindingCount] = {};
    // Kept sorted by m_ulControl, because SendCustom finds a device's records by binary search.
    // While it is empty the built-in tables are in force.
    std::vector<GUI_st_CustomBinding> m_astCustom;
    u8 m_ucPlayerMask = 0xFF;
    GUI_st_MenuCursor m_stCursor;
};

Settings g_stSettings;

// One device of the frame: what its events say and count as.
struct Control {
    INP_cl_Manager* m_poInput;
    u32 m_ulHandle;
    // kNoPlayer for a device assigned to none of the players; the key events carry that value on.
    u8 m_ucPlayer;
    // Chooses which Activity flag a sent key sets.
    bool m_bMouse;
    bool m_bDirectionFilter;
};

// Gathered over all devices of one read, then used to decide whether the cursor is hidden.
// Controllers count as keyboard here.
struct Activity {
    bool m_bKeyboard = false;
    bool m_bMouse = false;
};

bool Down(const Control& stControl, u32 ulCode, u32 ulTest)
{
    return stControl.m_poInput->INP_fn_bIsControlPressed(stControl.m_ulHandle, ulCode, ulTest);
}

bool Up(const Control& stControl, u32 ulCode, u32 ulTest)
{
    return stControl.m_poInput->INP_fn_bIsControlReleased(stControl.m_ulHandle, ulCode, ulTest);
}

// The activity is marked even when no input stack holds a page and the key goes nowhere.
void SendKey(const Control& stControl, s32 lType, s32 lKey, Activity& stActivity)
{
    GUI_fn_vSendMenuKeyEvent(lType, lKey, stControl.m_ucPlayer);
    (stControl.m_bMouse ? stActivity.m_bMouse : stActivity.m_bKeyboard) = true;
}

// Two pad directions changing in one frame say nothing.
bool Filtered(const Control& stControl, u32 ulCode)
{
    // Only codes 0 to 3 are filtered, so an accept button pressed together with a direction still
    // gets through.
    if (!stControl.m_bDirectionFilter || ulCode > 3)
        return false;
    // If 0 goes down in the frame that 3 is released, each finds the other changing and neither
    // event is sent. Axes do not pass through here.
    for (u32 ulOther = 0; ulOther < 4; ++ulOther)
        if (ulOther != ulCode && (Down(stControl, ulOther, kButton) || Up(stControl, ulOther, kButton)))
            return true;
    return false;
}

void SendButton(const Control& stControl, u32 ulCode, s32 lKey, Activity& stActivity)
{
    if (Filtered(stControl, ulCode))
        return;
    if (Down(stControl, ulCode, kButton))
        SendKey(stControl, GUI_e_KeyDown, lKey, stActivity);
    else if (Up(stControl, ulCode, kButton))
        SendKey(stControl, GUI_e_KeyUp, lKey, stActivity);
}

void SendAxis(const Control& stControl, u32 ulCode, s32 lNegative, s32 lPositive, Activity& stActivity)
{
    // Both ends are tested on their own, so one read can send two events. An axis thrown from -0.8
    // to 0.8 on code 16 sends key up 37, then key down 39; without the first, 37 would stay held.
    for (const auto& [ulTest, lKey] : {std::pair{kAxisNegative, lNegative}, std::pair{kAxisPositive, lPositive}}) {
        if (Down(stControl, ulCode, ulTest))
            SendKey(stControl, GUI_e_KeyDown, lKey, stActivity);
        else if (Up(stControl, ulCode, ulTest))
            SendKey(stControl, GUI_e_KeyUp, lKey, stActivity);
    }
}

void SendMouseButtons(const Control& stControl, Activity& stActivity)
{
    // The position comes from the menu cursor, so a click hits what the drawn cursor points at.
    const GUI_st_MenuCursor& stCursor = g_stSettings.m_stCursor;
    const s32 aalTypes[2][2] = {{GUI_e_CursorLeftDown, GUI_e_CursorLeftUp}, {GUI_e_CursorRightDown, GUI_e_CursorRightUp}};
    for (u32 ulButton = 0; ulButton < 2; ++ulButton) {
        // -1 stands for no change, because 0 is already GUI_e_CursorMove.
        s32 lType = -1;
        if (Down(stControl, ulButton, kButton))
            lType = aalTypes[ulButton][0];
        else if (Up(stControl, ulButton, kButton))
            lType = aalTypes[ulButton][1];
        if (lType < 0)
            continue;
        GUI_fn_vSendMenuCursorEvent(lType, stCursor.m_lX, stCursor.m_lY);
        // Set here by hand, since cursor events do not go through SendKey.
        stActivity.m_bMouse = true;
    }
}

// Asks the input layer which device each player number has and takes the lowest number that
// matches.
u8 PlayerOf(INP_cl_Manager* poInput, u32 ulHandle)
{
    for (u8 ucPlayer = 0; ucPlayer < kPlayerCount; ++ucPlayer)
        if (poInput->INP_fn_ulFindDeviceByCode(ucPlayer) == ulHandle)
            return ucPlayer;
    return kNoPlayer;
}

// A negative answer means the device has no such control; it becomes kNoButton so that the row can
// stay in the table and be skipped.
u32 StandardButton(INP_cl_DeviceSet* poSet, u16 uwDevice, u32 ulAction)
{
    const s32 lControl = poSet->lGetStandardControl(uwDevice, ulAction);
    return lControl < 0 ? kNoButton : static_cast<u32>(lControl);
}

// The built-in tables of one device.
void SendTables(const Control& stControl, INP_cl_DeviceSet* poSet, u16 uwDevice, Activity& stActivity)
{
    std::vector<KeyEntry> astKeys;
    std::span<const AxisEntry> astAxes;
    // The kind is looked at before the category, so a pad that also reports the controller
    // category gets its own table and not the joystick one.
    const u8 ucKind = poSet->ucGetControllerKind(uwDevice);
    if (ucKind == kFirstPadKind) {
        astKeys.assign(std::begin(kFirstPadKeys), std::end(kFirstPadKeys));
        astAxes = kPadAxes;
    } else if (ucKind == kSecondPadKind) {
        // Accept and cancel are asked of the device, since their codes are not fixed for this
        // kind. The other rows leave 10 and 11 free: an accept code of 10 sends 768. A code equal
        // to one of the fixed rows would send both keys.
        const u32 ulValidate = StandardButton(poSet, uwDevice, INP_e_ActionAccept);
        const u32 ulCancel = StandardButton(poSet, uwDevice, INP_e_ActionCancel);
        astKeys = {{0, 38},   {1, 40},         {2, 37},       {3, 39},   {4, 779},  {5, 778},  {6, 776},  {7, 777},
                   {8, 772},  {9, 774},        {ulValidate, 768}, {ulCancel, 770}, {12, 769}, {13, 771}, {14, 773},
                   {15, 775}};
        astAxes = kPadAxes;
    } else {
        switch (poSet->ucGetCategory(uwDevice)) {
        case INP_e_CategoryKeyboard:
            for (const KeyEntry& stEntry : kKeyboardKeys)
                astKeys.push_back(stEntry);
            // Bindings add to the fixed keys and do not replace them. With slot 4 set to 57, that
            // key sends 32 from the table and then 13 from the binding. The mask keeps the low
            // byte, so 0x1C8 reads as 200.
            for (u32 i = 0; i < GUI_C_ulKeyBindingCount; ++i)
                astKeys.push_back({g_stSettings.m_aulBindings[i] & 0xFF, kBindingKeys[i]});
            // Drops unset bindings, which are 0 by default; otherwise control 0 would be polled
            // for each of them. No fixed keyboard row uses 0 or 255.
            std::erase_if(astKeys, [](const KeyEntry& stEntry) { return stEntry.m_ulCode == 0 || stEntry.m_ulCode == 255; });
            break;
        case INP_e_CategoryController:
            astKeys.assign(std::begin(kJoystickKeys), std::end(kJoystickKeys));
            astAxes = kJoystickAxes;
            break;
        default: break;
        }
    }
    for (const KeyEntry& stEntry : astKeys)
        if (stEntry.m_ulCode != kNoButton)
            SendButton(stControl, stEntry.m_ulCode, stEntry.m_lKey, stActivity);
    for (const AxisEntry& stEntry : astAxes)
        SendAxis(stControl, stEntry.m_ulCode, stEntry.m_lNegative, stEntry.m_lPositive, stActivity);
}

// The device's bindings, wherever they sort: a binding of a device that is
// not there, or of a mouse, holds back none of the others.
void SendCustom(const Control& stControl, Activity& stActivity)
{
    const std::vector<GUI_st_CustomBinding>& astCustom = g_stSettings.m_astCustom;
    // Lands on the device's first record or, if it has none, on the next higher control, where the
    // loop stops at once. With controls 5, 9, 9, 12, handle 9 sends from the two middle records
    // and handle 7 sends nothing.
    auto it = std::lower_bound(astCustom.begin(), astCustom.end(), stControl.m_ulHandle,
                               [](const GUI_st_CustomBinding& st, u32 ul) { return st.m_ulControl < ul; });
    for (; it != astCustom.end() && it->m_ulControl == stControl.m_ulHandle; ++it) {
        // Equal keys mark a button, so an axis needs two different keys to be read as one.
        if (it->m_ulKey1 == it->m_ulKey2)
            SendButton(stControl, it->m_ucCode, static_cast<s32>(it->m_ulKey1), stActivity);
        else
            SendAxis(stControl, it->m_ucCode, static_cast<s32>(it->m_ulKey1), static_cast<s32>(it->m_ulKey2),
                     stActivity);
    }
}

// The array order is the priority: both callers put stack 2 first and stack 0 last. Null entries
// are passed over, and null comes back when no stack has a page.
kelst::PageStack* TopNonEmpty(kelst::PageStack* const (&apoStacks)[3])
{
    for (kelst::PageStack* poStack : apoStacks)
        if (poStack && poStack->GetPageCount() != 0)
            return poStack;
    return nullptr;
}

void QueueCursor(s32 lX, s32 lY)
{
    // When no command can be had, the position is dropped.
    if (GUI_st_MenuCommand* pstCommand = GUI_fn_pNewMenuCommand()) {
        pstCommand->m_ulKind = GUI_e_CommandCursorPosition;
        pstCommand->m_lX = lX;
        pstCommand->m_lY = lY;
    }
}

}  // namespace

GUI_st_MenuCursor& GUI_fn_rstMenuCursor()
{
    // A reference to the live settings: a write through it moves where the next click lands. It
    // stays valid across GUI_fn_vResetMenuInput, which assigns in place.
    return g_stSettings.m_stCursor;
}

void GUI_fn_vSetMenuKeyBindings(const u32 (&aulCodes)[GUI_C_ulKeyBindingCount])
{
    std::memcpy(g_stSettings.m_aulBindings, aulCodes, sizeof aulCodes);
}

bool GUI_fn_bSetCustomBindings(const void* pRecords, u32 ulRecordSize, u32 ulCount)
{
    // All checks come before the list is touched, so a refused call leaves the old bindings
    // working. A count of 0 is accepted even with a null pointer and brings the built-in tables
    // back.
    if (ulRecordSize != sizeof(GUI_st_CustomBinding) || ulCount > GUI_C_ulMaxCustomBindings ||
        (ulCount && !pRecords))
        return false;
    std::vector<GUI_st_CustomBinding>& astCustom = g_stSettings.m_astCustom;
    astCustom.resize(ulCount);
    // An empty vector's data may be null, which memcpy must not be given even for zero bytes.
    if (ulCount)
        std::memcpy(astCustom.data(), pRecords, ulCount * sizeof(GUI_st_CustomBinding));
    // Stable, so that records of one control keep the caller's order, which is the order their
    // keys are sent in.
    std::stable_sort(astCustom.begin(), astCustom.end(),
                     [](const GUI_st_CustomBinding& a, const GUI_st_CustomBinding& b) { return a.m_ulControl < b.m_ulControl; });
    return true;
}

u32 GUI_fn_ulCustomBindingCount()
{
    return static_cast<u32>(g_stSettings.m_astCustom.size());
}

GUI_st_CustomBinding GUI_fn_stGetCustomBinding(u32 ulIndex)
{
    const std::vector<GUI_st_CustomBinding>& astCustom = g_stSettings.m_astCustom;
    return ulIndex < astCustom.size() ? astCustom[ulIndex] : GUI_st_CustomBinding{};
}

void GUI_fn_vSetMenuPlayerMask(u8 ucMask)
{
    // Devices without a player are not held back by any mask.
    g_stSettings.m_ucPlayerMask = ucMask;
}

u8 GUI_fn_ucGetMenuPlayerMask()
{
    return g_stSettings.m_ucPlayerMask;
}

void GUI_fn_vResetMenuInput()
{
    g_stSettings = Settings{};
}

void GUI_fn_vSendMenuKeyEvent(s32 lType, s32 lKey, u8 ucPlayer)
{
    GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    // Other types are dropped here, since everything but key down would otherwise be taken for a
    // key up below.
    if (!poEngine || (lType != GUI_e_KeyDown && lType != GUI_e_KeyUp))
        return;
    kelst::PageStack* const apoStacks[3] = {poEngine->poGetInputStack(2), poEngine->poGetInputStack(1),
                                            poEngine->poGetInputStack(0)};
    kelst::PageStack* poStack = TopNonEmpty(apoStacks);
    // With no page to receive it the key is lost; there is no fallback stack as there is for the
    // cursor.
    if (!poStack)
        return;
    kelst::KeyEvent stKey;
    stKey.m_key = static_cast<kelst::UInt32>(lKey);
    stKey.m_player = ucPlayer;
    if (lType == GUI_e_KeyDown)
        poStack->HandleKeyDown(stKey);
    else
        poStack->HandleKeyUp(stKey);
}

void GUI_fn_vSendMenuCursorEvent(s32 lType, s32 lX, s32 lY)
{
    GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    if (!poEngine)
        return;
    kelst::PageStack* const apoStacks[3] = {poEngine->poGetDisplayStack(2), poEngine->poGetDisplayStack(1),
                                            poEngine->poGetDisplayStack(0)};
    // Only stacks with a page compete, so a page on stack 2 takes the cursor from those below it.
    kelst::PageStack* poStack = TopNonEmpty(apoStacks);
    if (!poStack)
        poStack = poEngine->poGetDisplayStack(0);
    kelst::MouseEvent stEvent;
    // The library's points are 16 bits wide, so positions must fit -32768 to 32767; the hidden
    // position -256 does.
    stEvent.SetPoint({static_cast<kelst::Int16>(lX), static_cast<kelst::Int16>(lY)});
    switch (lType) {
    case GUI_e_CursorMove: poStack->HandleCursorMove(stEvent); break;
    case GUI_e_CursorLeftDown:
    case GUI_e_CursorRightDown:
        stEvent.m_button = lType == GUI_e_CursorLeftDown ? kelst::MouseEvent::LEFT : kelst::MouseEvent::RIGHT;
        poStack->HandleCursorDown(stEvent);
        break;
    case GUI_e_CursorLeftUp:
    case GUI_e_CursorRightUp:
        stEvent.m_button = lType == GUI_e_CursorLeftUp ? kelst::MouseEvent::LEFT : kelst::MouseEvent::RIGHT;
        poStack->HandleCursorUp(stEvent);
        break;
    default: break;
    }
}

void GUI_fn_vReadMenuKeys()
{
    INP_cl_Manager* poInput = INP_fn_pGetManager();
    if (!poInput)
        return;
    // Taken once for the whole read: one custom binding anywhere turns the built-in tables off for
    // all devices but mice.
    const bool bCustom = !g_stSettings.m_astCustom.empty();
    Activity stActivity;
    const u16 uwCount = poInput->INP_fn_uwGetDeviceCount();
    for (u16 uwNumber = 0; uwNumber < uwCount; ++uwNumber) {
        const u32 ulHandle = poInput->INP_fn_ulGetDeviceByNumber(uwNumber);
        INP_cl_DeviceSet* poSet = poInput->INP_fn_poGetSet(ulHandle);
        if (!poSet)
            continue;
        // The low 16 bits of the handle number the device within its set: 0x00020003 gives 3.
        const u16 uwDevice = static_cast<u16>(ulHandle & 0xFFFF);
        const u8 ucPlayer = PlayerOf(poInput, ulHandle);
        // kNoPlayer is tested first, which also keeps the shift from running to 255 bits. A mask
        // of 0xFE silences player 0 and lets an unassigned keyboard through.
        if (ucPlayer != kNoPlayer && !(g_stSettings.m_ucPlayerMask & (1u << ucPlayer)))
            continue;
        // The pad kinds are ruled out first, so the category alone cannot make a pad a mouse.
        const bool bMouse = poSet->ucGetControllerKind(uwDevice) != kFirstPadKind &&
                            poSet->ucGetControllerKind(uwDevice) != kSecondPadKind &&
                            poSet->ucGetCategory(uwDevice) == INP_e_CategoryMouse;
        const Control stControl{poInput, ulHandle, ucPlayer, bMouse,
                                poSet->ucGetControllerKind(uwDevice) == kFirstPadKind};
        if (bMouse) {
            // Buttons 0 and 1 become cursor events here, while the table below covers codes 3 and
            // 4, so no button is sent twice.
            SendMouseButtons(stControl, stActivity);
            // Mouse buttons keep their table whatever is bound.
            for (const KeyEntry& stEntry : kMouseKeys)
                SendButton(stControl, stEntry.m_ulCode, stEntry.m_lKey, stActivity);
            continue;
        }
        if (!bCustom)
            SendTables(stControl, poSet, uwDevice, stActivity);
        else
            SendCustom(stControl, stActivity);
    }
    // Keys without any mouse event hide the cursor; a single mouse event in the same read keeps
    // it. The flush has already run this frame, so the command waits for the next one.
    if (stActivity.m_bKeyboard && !stActivity.m_bMouse)
        QueueCursor(GUI_C_lHiddenCursor, GUI_C_lHiddenCursor);
}

void GUI_fn_vUpdateMenus(f32 fFrameSeconds)
{
    GUI_fn_vBeginMenuEvents();
    // Runs before the keys are read, so clicks use the cursor position these commands leave, and
    // it runs even when there is no engine.
    GUI_fn_vFlushMenuCommands();
    GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    if (!poEngine)
        return;
    GUI_fn_vReadMenuKeys();
    // 0.08 s is 80 ms, which 0.08f times 1000 would round down from.
    const kelst::UInt32 ulMilliseconds =
        fFrameSeconds >= GUI_C_fMaxFrameSeconds ? 80u
        : fFrameSeconds > 0.0f                  ? Trov::FloatToInt<kelst::UInt32>(fFrameSeconds * 1000.0f)
                                                : 0u;
    // A zero, negative or NaN frame time gives 0 ms, and the stacks are still updated. Input
    // stacks are not advanced.
    for (u32 i = 0; i < GUI_cl_MenuEngine::C_ulDisplayStackCount; ++i)
        poEngine->poGetDisplayStack(i)->Update(ulMilliseconds);
}

void GUI_fn_vPostMouseMove(s32 lX, s32 lY, s32 lClientWidth, s32 lClientHeight)
{
    // A client area of zero size would divide by zero below, and without a display there is no
    // size to scale to.
    if (lClientWidth == 0 || lClientHeight == 0 || !kelst::DisplayStack::Exists())
        return;
    const kelst::DisplayStack* poDisplay = kelst::DisplayStack::Get();
    // Scales client pixels to display units: x 960 in a 1920 wide window over a 640 wide display
    // gives 320. The product is formed in 64 bits so that it cannot overflow before the division.
    QueueCursor(static_cast<s32>(static_cast<s64>(lX) * poDisplay->GetDisplayWidth() / lClientWidth),
                static_cast<s32>(static_cast<s64>(lY) * poDisplay->GetDisplayHeight() / lClientHeight));
}
