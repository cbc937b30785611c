// The menu frame over scripted devices: the frame time, where keys and
// cursor events go, the built-in tables, the direction filter, the player
// mask and the custom bindings.
#include "engine/graphicdxkit/guinterface/gui_frame.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "engine/foundation/inp_manager.h"
#include "engine/graphicdxkit/guinterface/gui_commands.h"
#include "engine/graphicdxkit/guinterface/gui_events.h"
#include "engine/graphicdxkit/guinterface/gui_refs.h"
#include "gui_menu_fixture.h"
#include "platform/dinput/dinput_script.h"
#include "platform/xinput/xinput.h"

namespace {

using namespace gui_test;
using Events = std::vector<std::string>;
using namespace XInput;

constexpr u32 kScanUp = 200;
constexpr u32 kScanReturn = 28;

class GuiFrameTest : public MenusFixture {
protected:
    void SetUp() override
    {
        MenusFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(LoadPages(&m_poFirst, &m_poSecond), nullptr);
        DInput::SetSource(&m_di);
        XInput::SetSource(&m_pads);
        m_ulKeyboard = m_di.AddKeyboard();
        m_ulMouse = m_di.AddMouse();
        m_pads.Plug(0);
        m_pads.Plug(1);
        m_poInput = INP_fn_pCreateManager(nullptr);
        ASSERT_NE(m_poInput, nullptr);
        m_poInput->INP_fn_vFocusGained(&m_iWindow);
        m_poInput->INP_fn_vUpdate(0.0f);
        // Cursor events reach the first page on the main stack, keys the
        // second on input stack 1.
        m_poEngine->poGetDisplayStack(0)->Push(m_poFirst, true, 0);
        m_poEngine->poGetInputStack(1)->Push(m_poSecond, true, 0);
        m_poCursorPage = Record(m_poFirst);
        m_poKeyPage = Record(m_poSecond);
    }
    void TearDown() override
    {
        INP_fn_vDeleteManager();
        DInput::SetSource(nullptr);
        XInput::SetSource(nullptr);
        MenusFixture::TearDown();
    }

    // The handle of the first device of the category, or of pad n.
    u32 Device(u8 ucCategory)
    {
        for (u16 i = 0; i < m_poInput->INP_fn_uwGetDeviceCount(); ++i) {
            const u32 ulHandle = m_poInput->INP_fn_ulGetDeviceByNumber(i);
            if (m_poInput->INP_fn_poGetSet(ulHandle)->ucGetCategory(ulHandle & 0xFFFF) == ucCategory)
                return ulHandle;
        }
        return 0;
    }
    u32 Pad(u32 ulIndex) { return m_poInput->INP_fn_ulFindDeviceByCode(ulIndex); }

    // One frame of input: the devices' new state is sampled, the menus read
    // it, and the commands it queued run.
    void Frame()
    {
        m_poInput->INP_fn_vUpdate(1.0f / 60.0f);
        GUI_fn_vReadMenuKeys();
        GUI_fn_vFlushMenuCommands();
    }
    void Release()
    {
        m_di.SetKey(m_ulKeyboard, kScanUp, false);
        m_di.SetKey(m_ulKeyboard, kScanReturn, false);
        m_di.GetDevice(m_ulMouse).stMouse.rgbButtons[0] = 0;
        m_pads.Gamepad(0) = {};
        m_pads.Gamepad(1) = {};
        Frame();
        m_poCursorPage->Take();
        m_poKeyPage->Take();
    }

    DInput::ScriptedSource m_di;
    XInput::ScriptedPads m_pads;
    int m_iWindow = 0;
    u32 m_ulKeyboard = 0;
    u32 m_ulMouse = 0;
    INP_cl_Manager* m_poInput = nullptr;
    kelst::Page* m_poFirst = nullptr;
    kelst::Page* m_poSecond = nullptr;
    PageRecorder* m_poCursorPage = nullptr;
    PageRecorder* m_poKeyPage = nullptr;
};

TEST_F(GuiFrameTest, AFrameAdvancesTheShownPagesByAtMost80MillisecondsAndNeverTheInputStacks)
{
    for (const auto& [fSeconds, szUpdate] : {std::pair{0.5f, "update 80"}, std::pair{0.02f, "update 20"}}) {
        GUI_fn_vUpdateMenus(fSeconds);
        EXPECT_EQ(m_poCursorPage->Take(), Events{szUpdate});
        EXPECT_TRUE(m_poKeyPage->Take().empty());
    }
    // The commands queued before the frame run first.
    GUI_st_MenuCommand* pst = GUI_fn_pNewMenuCommand();
    pst->m_ulKind = GUI_e_CommandCursorPosition;
    pst->m_lX = 3;
    pst->m_lY = 4;
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(m_poCursorPage->Take(), (Events{"move 0 3,4", "update 0"}));
}

TEST_F(GuiFrameTest, KeysGoToTheTopInputStackAndHideTheCursorUnlessTheMouseWasUsed)
{
    struct Case {
        const char* m_szWhat;
        bool m_bClick;
        Events m_aKeys;
        Events m_aCursor;
    };
    const Case astCases[] = {
        {"a direction key", false, {"down 38 p255"}, {"move 0 -256,-256"}},
        {"a direction key and a click", true, {"down 38 p255"}, {"press 1 0,0"}},
    };
    for (const Case& stCase : astCases) {
        SCOPED_TRACE(stCase.m_szWhat);
        Release();
        GUI_fn_rstMenuCursor() = GUI_st_MenuCursor{};
        m_di.SetKey(m_ulKeyboard, kScanUp, true);
        m_di.GetDevice(m_ulMouse).stMouse.rgbButtons[0] = stCase.m_bClick ? 0x80 : 0;
        Frame();
        EXPECT_EQ(m_poKeyPage->Take(), stCase.m_aKeys);
        EXPECT_EQ(m_poCursorPage->Take(), stCase.m_aCursor);
    }
    // Its release is a key-up.
    m_di.SetKey(m_ulKeyboard, kScanUp, false);
    Frame();
    EXPECT_EQ(m_poKeyPage->Take(), Events{"up 38"});
}

TEST_F(GuiFrameTest, TwoPadDirectionsInOneFrameSendNoDirection)
{
    m_pads.Gamepad(0).wButtons = XINPUT_GAMEPAD_DPAD_UP | XINPUT_GAMEPAD_DPAD_LEFT;
    Frame();
    EXPECT_TRUE(m_poKeyPage->Take().empty());
    Release();
    m_pads.Gamepad(0).wButtons = XINPUT_GAMEPAD_DPAD_DOWN;
    Frame();
    EXPECT_EQ(m_poKeyPage->Take(), Events{"down 40 p0"});
}

TEST_F(GuiFrameTest, WithoutAnInputPageKeysAreDroppedAndCursorEventsGoToTheMainStack)
{
    m_poEngine->poGetInputStack(1)->Pop(true, 0);
    m_poEngine->poGetDisplayStack(0)->Pop(true, 0);
    m_poEngine->poGetDisplayStack(1)->Push(m_poFirst, true, 0);
    // What the pushes themselves sent is not the frame's.
    m_poCursorPage->Take();
    m_di.SetKey(m_ulKeyboard, kScanUp, true);
    Frame();
    EXPECT_TRUE(m_poKeyPage->Take().empty());
    // Display stack 1 holds a page: the cursor goes there, above the main.
    EXPECT_EQ(m_poCursorPage->Take(), Events{"move 0 -256,-256"});
    m_poEngine->poGetDisplayStack(1)->Pop(true, 0);
    m_poEngine->poGetDisplayStack(0)->Push(m_poSecond, true, 0);
    m_poKeyPage->Take();
    GUI_fn_vSendMenuCursorEvent(GUI_e_CursorRightDown, 9, 8);
    EXPECT_EQ(m_poKeyPage->Take(), Events{"press 2 9,8"});
}

TEST_F(GuiFrameTest, APlayerLeftOutOfTheMaskSendsNothing)
{
    GUI_fn_vSetMenuPlayerMask(0xFE);
    m_pads.Gamepad(0).wButtons = XINPUT_GAMEPAD_DPAD_DOWN;
    m_pads.Gamepad(1).wButtons = XINPUT_GAMEPAD_DPAD_UP;
    Frame();
    EXPECT_EQ(m_poKeyPage->Take(), Events{"down 38 p1"});
}

TEST_F(GuiFrameTest, CustomBindingsReplaceTheBuiltInTablesButNotTheMouse)
{
    const GUI_st_CustomBinding stReturn{Device(INP_e_CategoryKeyboard), u8(kScanReturn), {}, 13, 13};
    ASSERT_TRUE(GUI_fn_bSetCustomBindings(&stReturn, sizeof stReturn, 1));
    m_di.SetKey(m_ulKeyboard, kScanUp, true);
    m_di.SetKey(m_ulKeyboard, kScanReturn, true);
    m_pads.Gamepad(0).wButtons = XINPUT_GAMEPAD_DPAD_DOWN;
    m_di.GetDevice(m_ulMouse).stMouse.rgbButtons[0] = 0x80;
    Frame();
    EXPECT_EQ(m_poKeyPage->Take(), Events{"down 13 p255"});
    EXPECT_EQ(m_poCursorPage->Take(), Events{"press 1 0,0"});

    // Refused records change nothing.
    EXPECT_FALSE(GUI_fn_bSetCustomBindings(&stReturn, 12, 1));
    EXPECT_FALSE(GUI_fn_bSetCustomBindings(&stReturn, sizeof stReturn, 257));
    EXPECT_EQ(GUI_fn_ulCustomBindingCount(), 1u);
}

TEST_F(GuiFrameTest, BindingsOfAMouseOrAMissingDeviceHoldBackNoOther)
{
    // Sorted: the mouse's and a missing device's records come before the
    // pad's.
    const GUI_st_CustomBinding astBindings[] = {
        {Pad(0), 1, {}, 40, 40},
        {Device(INP_e_CategoryMouse), 0, {}, 99, 99},
        {0x5000, 0, {}, 98, 98},
        {Pad(0), 16, {}, 37, 39},
    };
    ASSERT_LT(Device(INP_e_CategoryMouse), 0x5000u);
    ASSERT_GT(Pad(0), 0x5000u);
    ASSERT_TRUE(GUI_fn_bSetCustomBindings(astBindings, sizeof astBindings[0], 4));
    m_pads.Gamepad(0).wButtons = XINPUT_GAMEPAD_DPAD_DOWN;
    m_pads.Gamepad(0).sThumbLX = -32768;
    m_di.GetDevice(m_ulMouse).stMouse.rgbButtons[0] = 0x80;
    Frame();
    EXPECT_EQ(m_poKeyPage->Take(), (Events{"down 40 p0", "down 37 p0"}));
}

TEST_F(GuiFrameTest, AWindowMouseMoveIsScaledToTheMenuScreen)
{
    GUI_fn_vPostMouseMove(400, 300, 800, 600);
    GUI_fn_vPostMouseMove(1, 1, 0, 600);
    EXPECT_EQ(GUI_fn_ulMenuCommandCount(), 1u);
    GUI_fn_vFlushMenuCommands();
    const kelst::DisplayStack* poDisplay = kelst::DisplayStack::Get();
    EXPECT_EQ(GUI_fn_rstMenuCursor().m_lX, poDisplay->GetDisplayWidth() / 2);
    EXPECT_EQ(GUI_fn_rstMenuCursor().m_lY, poDisplay->GetDisplayHeight() / 2);
}

// ---------------------------------------------------------------------------
// The whole way on SDL's dummy drivers: an SDL key or a virtual pad's d-pad
// goes through SDL's event queue and the input stand-ins to the input
// manager, the menu frame reads it and sends the game's key code to the top
// input stack, and the button that has the focus hands it to its neighbour.

constexpr int kPadA = 0;  // the virtual controller's buttons follow SDL's order
constexpr int kPadB = 1;
constexpr int kPadDpadUp = 11;
constexpr int kPadDpadDown = 12;

class GuiFrameSdlTest : public MenusFixture {
protected:
    void SetUp() override
    {
        MenusFixture::SetUp();
        if (HasFatalFailure())
            return;
        DInput::SetSource(nullptr);
        XInput::SetSource(nullptr);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc stDesc;
        SDL_zero(stDesc);
        stDesc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        stDesc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        stDesc.naxes = 6;
        stDesc.nbuttons = 15;
        stDesc.vendor_id = 0x045E;
        stDesc.product_id = 0x028E;
        stDesc.name = "Virtual pad";
        m_iPad = SDL_JoystickAttachVirtualEx(&stDesc);
        ASSERT_GE(m_iPad, 0) << SDL_GetError();
        m_bVideo = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        m_poWindow = m_bVideo ? SDL_CreateWindow("menus", 0, 0, 64, 64, SDL_WINDOW_HIDDEN) : nullptr;
        m_poInput = INP_fn_pCreateManager(nullptr);
        ASSERT_NE(m_poInput, nullptr);
        m_poInput->INP_fn_vFocusGained(m_poWindow ? static_cast<void*>(m_poWindow) : &m_iWindow);
        m_poInput->INP_fn_vUpdate(0.0f);

        kelst::Package* poPackage = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kButtons, false));
        ASSERT_NE(poPackage, nullptr);
        m_poPage = static_cast<kelst::Page*>(poPackage->GetAreaById(kelst::Id(IdOf("menu"))));
        ASSERT_NE(m_poPage, nullptr);
        // As a script pushes a page: on display and input stack 0.
        GUI_st_MenuCommand* pstPush = GUI_fn_pNewMenuCommand();
        pstPush->m_ulKind = GUI_e_CommandPushPage;
        pstPush->m_pElement = m_poPage;
        pstPush->m_uwStack = 0;
        pstPush->m_bModalOrPopAll = 1;
        GUI_fn_vFlushMenuCommands();
        ASSERT_EQ(m_poEngine->poGetInputStack(0)->GetPageCount(), 1u);
        m_poPage->SelectDefaultFocus();
    }
    void TearDown() override
    {
        INP_fn_vDeleteManager();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (m_poWindow)
            SDL_DestroyWindow(m_poWindow);
        if (m_bVideo)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        MenusFixture::TearDown();
    }

    // One frame: the input manager samples its devices, then the frame
    // task of the menus reads them and advances the pages.
    void Frame()
    {
        m_poInput->INP_fn_vUpdate(1.0f / 60.0f);
        GUI_fn_vUpdateMenus(1.0f / 60.0f);
    }
    static void PushKey(Uint32 ulType, SDL_Scancode eCode)
    {
        SDL_Event stEvent;
        SDL_zero(stEvent);
        stEvent.type = ulType;
        stEvent.key.keysym.scancode = eCode;
        stEvent.key.state = ulType == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&stEvent), 1) << SDL_GetError();
    }
    void SetPadButton(int iButton, bool bDown)
    {
        SDL_Joystick* poPad = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(m_iPad));
        ASSERT_NE(poPad, nullptr);
        ASSERT_EQ(SDL_JoystickSetVirtualButton(poPad, iButton, bDown ? 1 : 0), 0) << SDL_GetError();
    }
    std::string Selected() const
    {
        const kelst::Element* poElement = m_poPage->GetSelectedElement();
        if (!poElement)
            return "none";
        for (const char* szName : {"first", "second", "third"})
            if (poElement->GetId() == kelst::Id(IdOf(szName)))
                return szName;
        return "another";
    }

    int m_iPad = -1;
    bool m_bVideo = false;
    SDL_Window* m_poWindow = nullptr;
    int m_iWindow = 0;
    INP_cl_Manager* m_poInput = nullptr;
    kelst::Page* m_poPage = nullptr;
};

TEST_F(GuiFrameSdlTest, KeysAndTheDpadThroughSdlsQueueMoveTheFocusOfALoadedPage)
{
    ASSERT_EQ(Selected(), "first");
    struct Step {
        const char* m_szWhat;
        SDL_Scancode m_eKey;  // SDL_SCANCODE_UNKNOWN: the pad's button
        int m_iPadButton;
        bool m_bDown;
        const char* m_szSelected;
    };
    // The focus moves as a key goes down; its release changes nothing.
    const Step aSteps[] = {
        {"down arrow pressed", SDL_SCANCODE_DOWN, 0, true, "second"},
        {"down arrow released", SDL_SCANCODE_DOWN, 0, false, "second"},
        {"down arrow again", SDL_SCANCODE_DOWN, 0, true, "third"},
        {"released", SDL_SCANCODE_DOWN, 0, false, "third"},
        {"down past the last button", SDL_SCANCODE_DOWN, 0, true, "third"},
        {"released at the last", SDL_SCANCODE_DOWN, 0, false, "third"},
        {"up arrow pressed", SDL_SCANCODE_UP, 0, true, "second"},
        {"up arrow released", SDL_SCANCODE_UP, 0, false, "second"},
        {"d-pad up pressed", SDL_SCANCODE_UNKNOWN, kPadDpadUp, true, "first"},
        {"d-pad up released", SDL_SCANCODE_UNKNOWN, kPadDpadUp, false, "first"},
        {"d-pad down pressed", SDL_SCANCODE_UNKNOWN, kPadDpadDown, true, "second"},
        {"d-pad down released", SDL_SCANCODE_UNKNOWN, kPadDpadDown, false, "second"},
        {"d-pad down again", SDL_SCANCODE_UNKNOWN, kPadDpadDown, true, "third"},
    };
    for (const Step& stStep : aSteps) {
        SCOPED_TRACE(stStep.m_szWhat);
        if (stStep.m_eKey != SDL_SCANCODE_UNKNOWN)
            PushKey(stStep.m_bDown ? SDL_KEYDOWN : SDL_KEYUP, stStep.m_eKey);
        else
            SetPadButton(stStep.m_iPadButton, stStep.m_bDown);
        Frame();
        EXPECT_EQ(Selected(), stStep.m_szSelected);
    }
}

// The same way to the end of a press: Return and the pad's A activate the
// button that has the focus, Escape and the pad's B escape it; a script's
// recorder on the page hears each as the button's event, once, as the key
// comes back up (a button acts on its release, as a pointer's click does).
TEST_F(GuiFrameSdlTest, ReturnEscapeAndThePadsButtonsThroughSdlsQueueActivateAndEscapeTheFocusedButton)
{
    const GUI_st_ElementRef ulPage =
        GUI_fn_ulGetAreaRef(GUI_fn_ulGetPackageRef(kButtons, false), kelst::Id(IdOf("menu")));
    ASSERT_TRUE(GUI_fn_bAttachEventRecorder(ulPage));
    // The d-pad moves the focus first: the events name the button it is on.
    SetPadButton(kPadDpadDown, true);
    Frame();
    SetPadButton(kPadDpadDown, false);
    Frame();
    ASSERT_EQ(Selected(), "second");
    struct Step {
        const char* m_szWhat;
        SDL_Scancode m_eKey;  // SDL_SCANCODE_UNKNOWN: the pad's button
        int m_iPadButton;
        bool m_bDown;
        s32 m_lEvent;  // -1: none
    };
    const Step aSteps[] = {
        {"return pressed", SDL_SCANCODE_RETURN, 0, true, -1},
        {"return released", SDL_SCANCODE_RETURN, 0, false, GUI_e_EventActivate},
        {"escape pressed", SDL_SCANCODE_ESCAPE, 0, true, -1},
        {"escape released", SDL_SCANCODE_ESCAPE, 0, false, GUI_e_EventEscape},
        {"pad A pressed", SDL_SCANCODE_UNKNOWN, kPadA, true, -1},
        {"pad A released", SDL_SCANCODE_UNKNOWN, kPadA, false, GUI_e_EventActivate},
        {"pad B pressed", SDL_SCANCODE_UNKNOWN, kPadB, true, -1},
        {"pad B released", SDL_SCANCODE_UNKNOWN, kPadB, false, GUI_e_EventEscape},
    };
    for (const Step& stStep : aSteps) {
        SCOPED_TRACE(stStep.m_szWhat);
        if (stStep.m_eKey != SDL_SCANCODE_UNKNOWN)
            PushKey(stStep.m_bDown ? SDL_KEYDOWN : SDL_KEYUP, stStep.m_eKey);
        else
            SetPadButton(stStep.m_iPadButton, stStep.m_bDown);
        Frame();
        if (stStep.m_lEvent < 0) {
            EXPECT_EQ(GUI_fn_uwGetMenuEventCount(), 0u);
            continue;
        }
        ASSERT_EQ(GUI_fn_uwGetMenuEventCount(), 1u);
        EXPECT_EQ(GUI_fn_lGetMenuEventKind(0), stStep.m_lEvent);
        EXPECT_EQ(GUI_fn_lGetMenuEventValueType(0), GUI_e_ValueButton);
        EXPECT_EQ(GUI_fn_ulGetMenuEventElement(0), IdOf("second"));
        EXPECT_EQ(Selected(), "second");
    }
}

}  // namespace
