// The input manager over scripted DirectInput devices and scripted pads:
// edges, typed text, handles and lookups, connection lists, focus.
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/eng_language.h"
#include "engine/foundation/inp_manager.h"
#include "tests/engine/foundation/inp_test_fixture.h"
#include "platform/dinput/dinput_script.h"
#include "platform/xinput/xinput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using DInput::ScriptedSource;

namespace {

class InputManager : public InputFixture {};

}  // namespace

// The key is down in frames 2 to 5. The pressed edge belongs to the first frame down and the
// released edge to frame 6, the first one up; the frames between must give neither.
TEST_F(InputManager, AKeyHeldSeveralFramesGivesOnePressedAndOneReleasedEdge)
{
    u32 kb = m_di.AddKeyboard();
    Start();
    // A handle carries the set in its upper 16 bits and the device number, counted from 1, in the
    // lower 16. Handle(1, 3) is 0x10003, and 0 is free to mean no device.
    const u32 keyboard = Handle(0, 1);
    ASSERT_EQ(m_manager->INP_fn_ulGetDeviceByNumber(0), keyboard);
    int pressed = 0, released = 0;
    for (int frame = 0; frame < 8; ++frame) {
        m_di.SetKey(kb, DInput::DIK_SPACE, frame >= 2 && frame < 6);
        Frame();
        bool p = m_manager->INP_fn_bIsControlPressed(keyboard, DInput::DIK_SPACE, 0);
        bool r = m_manager->INP_fn_bIsControlReleased(keyboard, DInput::DIK_SPACE, 0);
        EXPECT_EQ(p, frame == 2) << frame;
        EXPECT_EQ(r, frame == 6) << frame;
        // A bool adds 0 or 1, so the totals also catch an edge reported in the wrong frame as an
        // extra one.
        pressed += p;
        released += r;
    }
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(released, 1);
}

// Test type 0 accepts a push in either direction, 1 a negative one and 2 a positive one. The same
// value is made on a joystick and on a pad, to show that the rule doesn't depend on the set.
TEST_F(InputManager, AnAxisAtMinus08PassesTestTypes0And1Not2)
{
    u32 joy = m_di.AddJoystick(DInput::DI8DEVTYPE_JOYSTICK, 1, 2, ScriptedSource::AxisX, 0, 4);
    m_pads.Plug(0);
    Start();
    // Joystick x at -0.8: (c - 27307) / 27306 = -0.8; pad left stick x at
    // -0.8: (v + 7849) / (32767 - 7849) = -0.8.
    m_di.GetDevice(joy).stJoystick.lX = 5462;
    // Traced: -27783 + 7849 = -19934, and -19934 / 24918 is about -0.79998. The tolerance of 1e-4
    // covers the rounding to whole counts.
    m_pads.Gamepad(0).sThumbLX = -27783;
    Frame();
    struct Case {
        u32 ulHandle;
        u32 ulControl;
    } cases[] = {{Handle(0, 1), 66}, {Handle(1, 1), 16}};
    for (const Case& c : cases) {
        INP_cl_DeviceSet* set = m_manager->INP_fn_poGetSet(c.ulHandle);
        // The set expects the bare device number, so the upper half of the handle is masked off.
        EXPECT_NEAR(set->fGetValue(c.ulHandle & 0xFFFF, c.ulControl), -0.8f, 1e-4f);
        EXPECT_TRUE(m_manager->INP_fn_bIsControlPressed(c.ulHandle, c.ulControl, 0));
        EXPECT_TRUE(m_manager->INP_fn_bIsControlPressed(c.ulHandle, c.ulControl, 1));
        EXPECT_FALSE(m_manager->INP_fn_bIsControlPressed(c.ulHandle, c.ulControl, 2));
        // A test type beyond the three known ones never holds.
        EXPECT_FALSE(m_manager->INP_fn_bIsControlPressed(c.ulHandle, c.ulControl, 3));
    }
}

// The threshold of 0.75 is inclusive: 0.75 and -0.75 pass, while 0.7499 fails every type.
TEST(InputTestValue, Thresholds)
{
    struct Case {
        float fValue;
        bool abHolds[3];
    } cases[] = {{0.75f, {true, false, true}},  {-0.75f, {true, true, false}}, {0.7499f, {false, false, false}},
                 {-1.0f, {true, true, false}},  {1.0f, {true, false, true}},   {0.0f, {false, false, false}}};
    for (const Case& c : cases)
        for (u32 type = 0; type < 3; ++type)
            EXPECT_EQ(INP_fn_bTestValue(c.fValue, type), c.abHolds[type]) << c.fValue << " type " << type;
}

// The text buffer drops its oldest character when full, so it holds the most recent input in order
// and never grows past 64.
TEST_F(InputManager, TypedTextKeepsTheLast64Characters)
{
    Start();
    // Runs from 65 up to 65 + 63 = 128. That includes 127, so the length of 64 also shows that 127
    // is stored although it is a control character.
    for (char16_t c = 0; c < 64; ++c)
        m_manager->INP_fn_vAddTextChar(static_cast<char16_t>(u'A' + c));
    ASSERT_EQ(m_manager->INP_fn_ulGetTextLength(), 64u);
    // Ignored characters leave a full buffer alone.
    m_manager->INP_fn_vAddTextChar(27);
    // These are filtered before the buffer makes room. If the order were reversed, each ignored
    // character would push out a good one.
    m_manager->INP_fn_vAddTextChar(0);
    m_manager->INP_fn_vAddTextChar(31);
    EXPECT_EQ(m_manager->INP_fn_ulGetTextLength(), 64u);
    EXPECT_EQ(m_manager->INP_fn_pwszGetText()[0], u'A');
    // The 65th character pushes out the first.
    m_manager->INP_fn_vAddTextChar(u'!');
    const char16_t* text = m_manager->INP_fn_pwszGetText();
    EXPECT_EQ(m_manager->INP_fn_ulGetTextLength(), 64u);
    EXPECT_EQ(text[0], u'B');
    // Everything has moved down one place: the former last character is now at 62 and the new one
    // at 63.
    EXPECT_EQ(text[62], static_cast<char16_t>(u'A' + 63));
    EXPECT_EQ(text[63], u'!');
}

// Below the printable range, backspace (8), tab (9) and return (13) are kept and line feed (10) is
// stored as 13. The codes 1, 7, 11, 12, 14 and 27 are dropped, which turns twelve typed characters
// into six.
TEST_F(InputManager, TypedTextKeepsEditingControlsAndStoresLineFeedAsReturn)
{
    Start();
    const char16_t typed[] = {u'a', 10, 8, 9, 13, 1, 7, 11, 12, 14, 27, u'\u00E9'};
    for (char16_t c : typed)
        m_manager->INP_fn_vAddTextChar(c);
    // Built from pointer and length, so the comparison doesn't rely on a terminator after the
    // text.
    std::u16string text(m_manager->INP_fn_pwszGetText(), m_manager->INP_fn_ulGetTextLength());
    EXPECT_EQ(text, std::u16string(u"a\r\b\t\r\u00E9"));
    m_manager->INP_fn_vResetAllStates();
    EXPECT_EQ(m_manager->INP_fn_ulGetTextLength(), 0u);
}

// Typed text belongs to the keyboard: resetting a pad leaves it, and resetting the keyboard clears
// it along with the key states.
TEST_F(InputManager, ResettingTheKeyboardEmptiesTheText)
{
    u32 kb = m_di.AddKeyboard();
    m_pads.Plug(0);
    Start();
    m_manager->INP_fn_vAddTextChar(u'x');
    m_manager->INP_fn_vResetDeviceState(Handle(1, 1));
    EXPECT_EQ(m_manager->INP_fn_ulGetTextLength(), 1u);
    m_di.SetKey(kb, 30, true);
    Frame();
    m_manager->INP_fn_vResetDeviceState(Handle(0, 1));
    EXPECT_EQ(m_manager->INP_fn_ulGetTextLength(), 0u);
    // The scripted key is still down, but no update has run since the reset, so the cleared state
    // is what gets read.
    EXPECT_EQ(m_manager->INP_fn_poGetSet(Handle(0, 1))->fGetValue(1, 30), 0.0f);
}

// The connection lists describe the last update alone. A caller that skips a frame misses the
// change.
TEST_F(InputManager, ThePadSetReportsPlugAndUnplugOnThatFrameOnly)
{
    Start();
    m_pads.Plug(2);
    Frame();
    // Pad slots count from 0 and device numbers from 1, so slot 2 becomes device 3.
    EXPECT_EQ(Connected(), std::vector<u32>{Handle(1, 3)});
    EXPECT_TRUE(Disconnected().empty());
    Frame();
    EXPECT_TRUE(Connected().empty());
    m_pads.Unplug(2);
    Frame();
    EXPECT_EQ(Disconnected(), std::vector<u32>{(1u << 16) | 3u});
    EXPECT_EQ(m_manager->INP_fn_uwGetDeviceCount(), 0u);
    Frame();
    EXPECT_TRUE(Disconnected().empty());
}

// Device numbers across sets go through the DirectInput set before the pads, and count connected
// devices without gaps. The lone pad sits in slot 1, so it is third in the list but has number 2
// in its own set.
TEST_F(InputManager, HandlesCountTheDirectInputSetFirst)
{
    m_di.AddKeyboard();
    m_di.AddMouse();
    m_pads.Plug(1);
    Start();
    EXPECT_EQ(m_manager->INP_fn_uwGetDeviceCount(), 3u);
    EXPECT_EQ(m_manager->INP_fn_ulGetDeviceByNumber(0), Handle(0, 1));
    EXPECT_EQ(m_manager->INP_fn_ulGetDeviceByNumber(1), Handle(0, 2));
    EXPECT_EQ(m_manager->INP_fn_ulGetDeviceByNumber(2), Handle(1, 2));
    EXPECT_EQ(m_manager->INP_fn_ulGetDeviceByNumber(5), 0u);
    // 3 is the first position past the end and 5 is well beyond it; both answer 0, which no real
    // handle can equal.
    EXPECT_EQ(m_manager->INP_fn_ulGetDeviceByNumber(3), 0u);
    // Codes are XInput user indices; DirectInput devices answer none.
    EXPECT_EQ(m_manager->INP_fn_ulFindDeviceByCode(1), Handle(1, 2));
    EXPECT_EQ(m_manager->INP_fn_ulFindDeviceByCode(0), 0u);
    // XInput has four user indices, 0 to 3, so 4 can't match.
    EXPECT_EQ(m_manager->INP_fn_ulFindDeviceByCode(4), 0u);
    // A handle beyond the sets is ignored.
    EXPECT_FALSE(m_manager->INP_fn_bIsControlPressed(Handle(5, 1), 0, 0));
    EXPECT_EQ(m_manager->INP_fn_poGetSet(Handle(2, 1)), nullptr);
    // These two return nothing to check. They pass if a handle outside the sets is dropped without
    // touching memory.
    m_manager->INP_fn_vResetDeviceState(Handle(7, 1));
    m_manager->INP_fn_vStopVibration(Handle(9, 1), 0, 0.0f);
}

// A GUID given as text is looked up across the sets and comes back as a handle, whichever set the
// device is in.
TEST_F(InputManager, GuidTextFindsThePadInThePadSet)
{
    u32 kb = m_di.AddKeyboard();
    m_pads.Plug(0);
    m_pads.Plug(3);
    Start();
    // Number 0 names no device, but the set is chosen from the upper half of the handle alone.
    INP_cl_DeviceSet* pads = m_manager->INP_fn_poGetSet(Handle(1, 0));
    std::string padGuid = ENG_fn_szGuidToText(pads->pGetInstanceGuid(4));
    EXPECT_EQ(m_manager->INP_fn_ulFindDeviceByGuid(padGuid.c_str()), Handle(1, 4));
    // The four pads have distinct GUIDs.
    EXPECT_FALSE(ENG_fn_bGuidEqual(pads->pGetInstanceGuid(1), pads->pGetInstanceGuid(4)));
    DInput::GUID g = ScriptedSource::InstanceGuid(kb);
    char text[64];
    // Written in lower case on purpose of contrast with the upper case of ENG_fn_szGuidToText, so
    // the lookup has to accept both. The text has 32 digits and 4 hyphens, which fits the buffer
    // with its terminator.
    std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    EXPECT_EQ(m_manager->INP_fn_ulFindDeviceByGuid(text), Handle(0, 1));
    EXPECT_EQ(m_manager->INP_fn_ulFindDeviceByGuid("not a guid"), 0u);
    EXPECT_EQ(m_manager->INP_fn_ulFindDeviceByGuid(nullptr), 0u);
}

TEST(InputGuidText, ParsesTheWrittenFormAndRejectsOthers)
{
    // The bytes 1 to 7 need a leading zero each in the text, and 0xFE checks a byte with the high
    // bit set.
    ENG_st_Guid g = {0x0123ABCD, 0x4567, 0x89EF, {1, 2, 3, 4, 5, 6, 7, 0xFE}};
    std::string text = ENG_fn_szGuidToText(&g);
    EXPECT_EQ(text, "0123ABCD-4567-89EF-0102-0304050607FE");
    ENG_st_Guid back;
    ENG_fn_vTextToGuid(text.c_str(), &back);
    EXPECT_TRUE(ENG_fn_bGuidEqual(&g, &back));
    const ENG_st_Guid zero = {};
    // In order: an empty text, a missing last group, a last group of nine digits instead of
    // twelve, a letter that is no hex digit, and a wrong separator.
    for (const char* bad : {"", "0123ABCD-4567-89EF-0102", "0123ABCD-4567-89EF-0102-030405060", "G123ABCD-4567-89EF-0102-0304050607FE",
                            "0123ABCD:4567-89EF-0102-0304050607FE"}) {
        // back still holds the valid GUID at the first bad text, so a failed parse has to
        // overwrite it with zeros and not leave it as it was.
        ENG_fn_vTextToGuid(bad, &back);
        EXPECT_TRUE(ENG_fn_bGuidEqual(&back, &zero)) << bad;
    }
}

// The manager's idle time is the smallest among the connected devices, so one device in use keeps
// it at 0.
TEST_F(InputManager, IdleTimeIsTheSmallestOrTheTimeWithoutDevices)
{
    u32 kb = m_di.AddKeyboard();
    m_pads.Plug(0);
    Start();
    Frame(1.0f);
    Frame(1.0f);
    EXPECT_FLOAT_EQ(m_manager->INP_fn_fGetIdleTime(), 2.0f);
    m_di.SetKey(kb, 30, true);
    Frame(1.0f);
    // The pad has been idle for three seconds by now, but the keyboard's 0 is the smaller value.
    EXPECT_FLOAT_EQ(m_manager->INP_fn_fGetIdleTime(), 0.0f);
    m_di.SetKey(kb, 30, false);
    m_pads.Gamepad(0).wButtons = XInput::XINPUT_GAMEPAD_A;
    Frame(0.5f);
    EXPECT_FLOAT_EQ(m_manager->INP_fn_fGetIdleTime(), 0.0f);  // the pad
    Frame(0.5f);
    // A button that is held counts as use on every frame, not just on the one where it went down.
    EXPECT_FLOAT_EQ(m_manager->INP_fn_fGetIdleTime(), 0.0f);
    m_pads.Gamepad(0).wButtons = 0;
    Frame(0.25f);
    // The keyboard has been idle for 0.5 + 0.5 + 0.25 = 1.25 seconds and the pad for 0.25, so the
    // pad decides.
    EXPECT_FLOAT_EQ(m_manager->INP_fn_fGetIdleTime(), 0.25f);

    // Everything gone: the time since the last device went away.
    m_di.GetDevice(kb).hrNextRead = DInput::DIERR_GENERIC;
    m_pads.Unplug(0);
    Frame(3.0f);
    EXPECT_EQ(m_manager->INP_fn_uwGetDeviceCount(), 0u);
    // Counting starts afresh with the frame that lost the devices. Carrying on from the old 0.25
    // would give 3.25.
    EXPECT_FLOAT_EQ(m_manager->INP_fn_fGetIdleTime(), 3.0f);
    Frame(1.5f);
    EXPECT_FLOAT_EQ(m_manager->INP_fn_fGetIdleTime(), 4.5f);
}

// A pad that XInput serves also appears among the DirectInput joysticks. The device ids reveal it,
// and the DirectInput set leaves it out so that one press isn't seen twice.
TEST_F(InputManager, AnXInputControllerIsListedOnceInThePadSet)
{
    m_di.AddKeyboard();
    m_di.AddJoystick(DInput::DI8DEVTYPE_GAMEPAD, 0x045E, 0x028E, ScriptedSource::AxisX | ScriptedSource::AxisY, 0, 10);
    m_di.AddJoystick(DInput::DI8DEVTYPE_JOYSTICK, 0x046D, 0xC215, ScriptedSource::AxisX, 1, 12);
    // The second id has the vendor and product of the gamepad added above together with the IG_
    // part that marks an XInput device. The joystick's id lacks that part, so it has to stay in
    // the DirectInput set.
    m_di.m_pnpIds = {u"USB\\VID_046D&PID_C215\\5&1", u"HID\\VID_045E&PID_028E&IG_00\\3&2", u"ACPI\\PNP0303\\4"};
    m_pads.Plug(0);
    Start();
    EXPECT_EQ(m_manager->INP_fn_uwGetDeviceCount(), 3u);
    INP_cl_DeviceSet* di = m_manager->INP_fn_poGetSet(Handle(0, 0));
    EXPECT_EQ(di->uwGetConnectedCount(), 2u);
    // The skipped gamepad uses up no number, so the joystick is device 2 right after the keyboard.
    EXPECT_EQ(di->ucGetControllerKind(2), INP_e_KindJoystick);
    EXPECT_EQ(m_manager->INP_fn_poGetSet(Handle(1, 0))->uwGetConnectedCount(), 1u);

    // Without the device-id query, the pad also shows as a DirectInput device.
    TearDown();
    // Starting over by hand stays balanced, since the test framework calls TearDown once more at
    // the end. The scripted devices aren't added again; the count of 3 below relies on m_di
    // keeping them.
    SetUp();
    m_di.m_bPnpAvailable = false;
    Start();
    EXPECT_EQ(m_manager->INP_fn_poGetSet(Handle(0, 0))->uwGetConnectedCount(), 3u);
}

TEST_F(InputManager, FocusGainedAcquiresAndFocusLostReleasesAndStopsTheMotors)
{
    u32 kb = m_di.AddKeyboard();
    u32 mouse = m_di.AddMouse();
    m_pads.Plug(0);
    // Built by hand so that an update can run before any focus is gained.
    m_manager = std::make_unique<INP_cl_Manager>(nullptr);
    m_manager->INP_fn_vUpdate(0.0f);
    // Without a window the keyboard cannot be acquired.
    EXPECT_FALSE(m_di.GetDevice(kb).bAcquired);
    m_manager->INP_fn_vFocusGained(&m_window);
    EXPECT_TRUE(m_manager->INP_fn_bHasFocus());
    EXPECT_TRUE(m_manager->INP_fn_bHasFrameFocus());
    Frame();
    EXPECT_TRUE(m_di.GetDevice(kb).bAcquired);
    EXPECT_TRUE(m_di.GetDevice(mouse).bAcquired);
    EXPECT_EQ(m_di.GetDevice(kb).hCoopWindow, &m_window);

    // Earlier updates may have sent vibration already, so the check counts from here.
    u32 sent = m_pads.GetPad(0).ulVibrationsSent;
    // Puts a running motor straight into the scripted pad, so the 0 found later must come from a
    // stop that was really sent.
    m_pads.GetPad(0).stVibration = {1234, 1234};
    m_manager->INP_fn_vFocusLost();
    EXPECT_FALSE(m_manager->INP_fn_bHasFocus());
    EXPECT_FALSE(m_di.GetDevice(kb).bAcquired);
    EXPECT_FALSE(m_di.GetDevice(mouse).bAcquired);
    EXPECT_EQ(m_pads.GetPad(0).ulVibrationsSent, sent + 1);
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, 0);
    // Losing focus twice does nothing more.
    m_manager->INP_fn_vFocusLost();
    EXPECT_EQ(m_pads.GetPad(0).ulVibrationsSent, sent + 1);
}

// Button A stays down in the script throughout, so the released edge comes from the loss of focus.
// It lasts one frame like any other edge, and after it the button reads 0.
TEST_F(InputManager, WithoutFocusPadButtonsReadReleased)
{
    m_pads.Plug(0);
    Start();
    m_pads.Gamepad(0).wButtons = XInput::XINPUT_GAMEPAD_A;
    Frame();
    EXPECT_TRUE(m_manager->INP_fn_bIsControlPressed(Handle(1, 1), 10, 0));
    m_manager->INP_fn_vFocusLost();
    Frame();
    EXPECT_TRUE(m_manager->INP_fn_bIsControlReleased(Handle(1, 1), 10, 0));
    Frame();
    EXPECT_FALSE(m_manager->INP_fn_bIsControlReleased(Handle(1, 1), 10, 0));
    EXPECT_EQ(m_manager->INP_fn_poGetSet(Handle(1, 1))->fGetValue(1, 10), 0.0f);
    // The pad stays connected.
    EXPECT_EQ(m_manager->INP_fn_uwGetDeviceCount(), 1u);
}

// Creating the manager twice returns the same object, and deleting it sets the pointer back to
// null. The first check needs earlier tests to have left no global manager.
TEST_F(InputManager, TheGlobalManagerIsMadeOnceAndUpdatedPerFrame)
{
    m_di.AddKeyboard();
    ASSERT_EQ(INP_fn_pGetManager(), nullptr);
    INP_cl_Manager* m = INP_fn_pCreateManager(nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(INP_fn_pCreateManager(nullptr), m);
    EXPECT_EQ(INP_fn_pGetManager(), m);
    m->INP_fn_vUpdate(0.0f);
    // No window was given, so the keyboard is listed as connected without being acquired.
    EXPECT_EQ(Handles(m->INP_fn_stGetConnected()), std::vector<u32>{Handle(0, 1)});
    INP_fn_vDeleteManager();
    EXPECT_EQ(INP_fn_pGetManager(), nullptr);
}

// ---------------------------------------------------------------------------
// The whole path on SDL2 with its dummy drivers: no display, events pushed by
// hand, virtual controllers.

namespace {

struct RumbleSeen {
    Uint16 uwLow = 0;
    int lCalls = 0;
};
// Global because the rumble callback is a plain C function pointer and can't capture a local.
RumbleSeen g_rumble;

// Registers a virtual joystick and returns its device index, or a negative value on failure. The
// index shifts when another device is detached, so callers who need a lasting name for it must
// take the instance id.
int AttachVirtual(SDL_JoystickType eType, u16 uwVendor, u16 uwProduct, int lButtons, bool bRumble)
{
    SDL_VirtualJoystickDesc d;
    // Zeroing leaves the unused callbacks null, which SDL takes as not provided. The version has
    // to be set afterwards.
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = static_cast<Uint16>(eType);
    d.naxes = 6;
    d.nbuttons = static_cast<Uint16>(lButtons);
    d.vendor_id = uwVendor;
    d.product_id = uwProduct;
    d.name = "Virtual";
    if (bRumble)
        d.Rumble = [](void*, Uint16 uwLow, Uint16) {
            g_rumble.uwLow = uwLow;
            ++g_rumble.lCalls;
            return 0;
        };
    return SDL_JoystickAttachVirtualEx(&d);
}

// Sets just the type and the scancode. SDL copies the event into its queue, so the local may go
// out of scope.
void PushKey(Uint32 ulType, SDL_Scancode eCode)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = ulType;
    e.key.keysym.scancode = eCode;
    SDL_PushEvent(&e);
}

}  // namespace

// Drives keys, buttons, vibration and hot-unplugging through SDL in one go, to show that the
// layers fit together without a display or real hardware.
TEST(InputHeadless, TheWholeInputPathRunsOnSdlsDummyDrivers)
{
    // The scripted sources are removed so that the devices come from SDL.
    DInput::SetSource(nullptr);
    XInput::SetSource(nullptr);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    int pad = AttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x045E, 0x028E, 15, true);
    int stick = AttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 0x044F, 0xB10A, 4, false);
    ASSERT_GE(pad, 0) << SDL_GetError();
    ASSERT_GE(stick, 0) << SDL_GetError();
    // Taken while the index is still valid. Detaching the pad later shifts indices but not
    // instance ids.
    SDL_JoystickID stickId = SDL_JoystickGetDeviceInstanceID(stick);

    // A window as the shell makes one, when SDL's (dummy) video starts.
    bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_Window* sdlWindow = video ? SDL_CreateWindow("input", 0, 0, 64, 64, SDL_WINDOW_HIDDEN) : nullptr;
    int fallback = 0;
    // Where no SDL window could be made, any address that isn't null will do to gain focus.
    void* window = sdlWindow ? static_cast<void*>(sdlWindow) : &fallback;
    {
        // Lives in a block of its own so that it is destroyed before the window and the SDL
        // subsystems it uses.
        INP_cl_Manager m(nullptr);
        m.INP_fn_vRequestExclusiveMouse();
        m.INP_fn_vFocusGained(window);
        m.INP_fn_vUpdate(0.0f);
        // Keyboard, mouse and the stick in the DirectInput set; the pad once,
        // in the pad set.
        EXPECT_EQ(m.INP_fn_poGetSet(Handle(0, 0))->uwGetConnectedCount(), 3u);
        EXPECT_EQ(m.INP_fn_poGetSet(Handle(1, 0))->uwGetConnectedCount(), 1u);
        EXPECT_EQ(Handles(m.INP_fn_stGetConnected()), (std::vector<u32>{Handle(0, 1), Handle(0, 2), Handle(0, 3), Handle(1, 1)}));
        EXPECT_EQ(m.INP_fn_poGetSet(Handle(0, 0))->ucGetControllerKind(3), INP_e_KindJoystick);

        PushKey(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
        SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(stickId), 1, 1);
        // SDL's button 0 is A, which the pad set lists as control 10; the stick's button 1 above
        // keeps its number.
        SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(pad)), 0, 1);  // A
        m.INP_fn_vUpdate(0.016f);
        EXPECT_TRUE(m.INP_fn_bIsControlPressed(Handle(0, 1), DInput::DIK_SPACE, 0));
        EXPECT_TRUE(m.INP_fn_bIsControlPressed(Handle(0, 3), 1, 0));
        EXPECT_TRUE(m.INP_fn_bIsControlPressed(Handle(1, 1), 10, 0));
        PushKey(SDL_KEYUP, SDL_SCANCODE_SPACE);
        m.INP_fn_vUpdate(0.016f);
        EXPECT_TRUE(m.INP_fn_bIsControlReleased(Handle(0, 1), DInput::DIK_SPACE, 0));

        // Vibration reaches SDL's rumble: a constant full-strength value.
        MTH_st_SharedAnimValue curve;
        std::memset(static_cast<void*>(&curve), 0, sizeof(curve));
        // The count of 1 is the test's own reference. It keeps the count above zero when the
        // manager lets go, which matters because the curve is on the stack.
        curve.m_uwRefCount = 1;
        curve.m_stValue.m_fConstant = 1.0f;
        m.INP_fn_vPlayVibration(Handle(1, 1), 0, &curve, &curve, 0.0f, 0.0f, 0.0f);
        m.INP_fn_vUpdate(0.016f);
        // Full strength of 1.0 maps to the top of the 16-bit range.
        EXPECT_EQ(g_rumble.uwLow, 65535);
        // Handle 0 with all slots stops the pad too, although the vibration was started on
        // Handle(1, 1). The motor value is sent by the update that follows.
        m.INP_fn_vStopVibration(0, INP_c_ucAllSlots, 0.0f);
        m.INP_fn_vUpdate(0.016f);
        EXPECT_EQ(g_rumble.uwLow, 0);
        // Both uses of the curve have been given back, leaving the test's own reference.
        EXPECT_EQ(curve.m_uwRefCount, 1);

        SDL_JoystickDetachVirtual(pad);
        m.INP_fn_vUpdate(0.016f);
        EXPECT_EQ(Handles(m.INP_fn_stGetDisconnected()), std::vector<u32>{Handle(1, 1)});

        // The rest of the block checks no values; it runs the way out of exclusive use and focus,
        // including an update without focus.
        m.INP_fn_vReleaseExclusiveMouse();
        m.INP_fn_vUpdate(0.016f);
        m.INP_fn_vFocusLost();
        m.INP_fn_vUpdate(0.016f);
        // Events left in SDL's queue would otherwise reach later tests in the same process.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    if (sdlWindow)
        SDL_DestroyWindow(sdlWindow);
    if (video)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Goes from the end because each detach moves the later indices down; counting up would skip
    // devices. It also removes the stick, whose index changed when the pad went.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
        if (SDL_JoystickIsVirtual(i))
            SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}
