// Keyboard, mouse and joystick devices and the DirectInput set, over a
// scripted DirectInput source: values, dead zones, names, acquisition modes
// and the error rule.
#include "engine/foundation/inp_device.h"
#include "engine/foundation/inp_dinput_set.h"
#include "engine/foundation/inp_manager.h"
#include "tests/engine/foundation/inp_test_fixture.h"
#include "platform/dinput/dinput_script.h"
#include "platform/xinput/xinput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace DInput;

namespace {

// The engine and the platform have separate GUID structs, so the fields are copied one by one. The
// last eight bytes start as zero and are filled by the loop.
ENG_st_Guid EngineGuid(const GUID& g)
{
    ENG_st_Guid r = {g.Data1, g.Data2, g.Data3, {}};
    for (int i = 0; i < 8; ++i)
        r.aucData4[i] = g.Data4[i];
    return r;
}

// Wraps a name in a string so that EXPECT_EQ compares characters and not addresses. The pointer
// must not be null; a missing name has to arrive as an empty string.
std::u16string Text(const char16_t* p)
{
    return std::u16string(p);
}

// One device on a scripted DirectInput interface.
class InputDevice : public ::testing::Test {
protected:
    // The source has to be in place before Make opens the interface, since the devices come from
    // it.
    void SetUp() override { SetSource(&m_source); }
    // Tears down in reverse order of creation: the device, then the interface it was created from,
    // then the source beneath both. m_di stays null in a test that never called Make.
    void TearDown() override
    {
        m_device.reset();
        if (m_di)
            m_di->Release();
        SetSource(nullptr);
    }
    // Creates a device of type T for a scripted id and hands ownership to m_device. The interface
    // is opened on the first call and reused by later ones. Storing the new device destroys the
    // previous one, so a reference returned by an earlier call must not be used after this.
    template <class T>
    T& Make(u32 ulId)
    {
        if (!m_di) {
            EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &m_di, nullptr), DI_OK);
        }
        auto d = std::make_unique<T>();
        d->m_stInstanceGuid = EngineGuid(ScriptedSource::InstanceGuid(ulId));
        EXPECT_TRUE(d->bCreate(m_di));
        T& r = *d;
        m_device = std::move(d);
        return r;
    }
    // Acquires with the window and reads one frame.
    bool Read(float fDt = 0.1f, bool bExclusive = false)
    {
        // A failed acquisition ends the call before any read, so false can come from either step.
        // Tests that need to tell them apart call bAcquire directly.
        return m_device->bAcquire(&m_window, bExclusive) && m_device->bReadFrame(fDt);
    }

    ScriptedSource m_source;
    IDirectInput8* m_di = nullptr;
    std::unique_ptr<INP_cl_Device> m_device;
    // Its address serves as the window handle; the value is never used.
    int m_window = 0;
};

}  // namespace

// Pins the axis curve at its edges. The centre is 32768 and 5461 counts either way read 0. The
// next count gives 1 / 27306 = 3.662e-5, and 65535 gives (65535 - 38229) / 27306 = 1. The
// tolerance of 1e-5 is small enough to tell that first step from 0.
TEST(InputJoystickAxis, DeadZoneAndScale)
{
    struct Case {
        s32 lRaw;
        float fExpected;
    } cases[] = {{32768, 0.0f},          {32768 + 5461, 0.0f},     {32768 - 5461, 0.0f},
                 {32768 + 5462, 3.6621987e-5f}, {32768 - 5462, -3.6621987e-5f}, {65535, 1.0f},
                 {0, -1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(INP_cl_Joystick::fNormaliseAxis(c.lRaw), c.fExpected, 1e-5f) << c.lRaw;
    // The lower side is one count longer: (0 - 27307) / 27306 is about -1.00004, so the result has
    // to be clamped to stay within range.
    EXPECT_GE(INP_cl_Joystick::fNormaliseAxis(0), -1.0f);
}

// Control numbers run as 32 buttons (0 to 31), four hats of eight directions (32 to 63), two
// sliders (64, 65) and six axes (66 to 71), which makes 72. X keeps its sign while y and ry are
// inverted, so a raw 0 on y reads as +1.
TEST_F(InputDevice, JoystickAxesInvertYAndReadZeroWhenAbsent)
{
    u32 id = m_source.AddJoystick(DI8DEVTYPE_JOYSTICK, 1, 2,
                                  ScriptedSource::AxisX | ScriptedSource::AxisY | ScriptedSource::AxisRy, 2, 8);
    INP_cl_Joystick& j = Make<INP_cl_Joystick>(id);
    DIJOYSTATE& s = m_source.GetDevice(id).stJoystick;
    s.lX = 0;
    s.lY = 0;   // pushed fully up
    s.lRy = 65535;
    // A raw 0 would read as full deflection if z were present, so a result of 0 shows that the
    // device's own axis list decides.
    s.lZ = 0;   // the device has no z
    ASSERT_TRUE(Read());
    EXPECT_FLOAT_EQ(j.fGetValue(66, false), -1.0f);
    EXPECT_NEAR(j.fGetValue(67, false), 1.0f, 1e-5f);
    EXPECT_EQ(j.fGetValue(68, false), 0.0f);
    EXPECT_FLOAT_EQ(j.fGetValue(70, false), -1.0f);
    EXPECT_EQ(j.fGetValue(72, false), 0.0f);
    EXPECT_EQ(j.ucGetControlKind(66), INP_e_ControlAxis);
    // 72 is one past the last control.
    EXPECT_EQ(j.ucGetControlKind(72), INP_e_ControlNone);
    EXPECT_EQ(j.ulGetControlCount(), 72u);
}

// A hat reports hundredths of a degree, and each direction covers 4500 of them centred on its own
// angle. So 2249 still belongs to direction 0 and 2250 starts direction 1, while 35999 wraps round
// to 0. Both 0xFFFF and 0xFFFFFFFF mean centred.
TEST_F(InputDevice, AHatSetsOneOfItsEightDirections)
{
    u32 id = m_source.AddJoystick(DI8DEVTYPE_JOYSTICK, 1, 2, 0, 2, 0);
    INP_cl_Joystick& j = Make<INP_cl_Joystick>(id);
    struct Case {
        u32 ulPov;
        s32 lDirection;  // -1: none
    } cases[] = {{0, 0},     {4500, 1},  {9000, 2},  {31500, 7}, {35999, 0},
                 {2249, 0},  {2250, 1},  {0xFFFF, -1}, {0xFFFFFFFF, -1}};
    for (const Case& c : cases) {
        // Hat 1 is driven, so its directions appear at 32 + 8 = 40 up to 47.
        m_source.GetDevice(id).stJoystick.rgdwPOV[1] = c.ulPov;
        ASSERT_TRUE(Read());
        for (u32 k = 0; k < 8; ++k) {
            EXPECT_EQ(j.fGetValue(40 + k, false), static_cast<s32>(k) == c.lDirection ? 1.0f : 0.0f)
                << c.ulPov << " direction " << k;
            EXPECT_EQ(j.fGetValue(32 + k, false), 0.0f);  // hat 0 stays centred
        }
    }
}

// Slider kinds come from where each slider rests on the first read, so the raw values must be set
// before it. A throttle runs from 0 to 1 and an axis from -1 to 1, and both are inverted against
// the raw value.
TEST_F(InputDevice, TheFirstReadTellsAThrottleFromACentredSlider)
{
    u32 id = m_source.AddJoystick(DI8DEVTYPE_FLIGHT, 1, 2, ScriptedSource::Slider0 | ScriptedSource::Slider1, 0, 4);
    INP_cl_Joystick& j = Make<INP_cl_Joystick>(id);
    DIJOYSTATE& s = m_source.GetDevice(id).stJoystick;
    s.rglSlider[0] = 65535;  // resting at an end: a throttle
    s.rglSlider[1] = 32768;  // resting in the middle: an axis
    ASSERT_TRUE(Read());
    EXPECT_EQ(j.ucGetControlKind(64), INP_e_ControlTrigger);
    EXPECT_EQ(j.ucGetControlKind(65), INP_e_ControlAxis);
    EXPECT_EQ(j.fGetValue(64, false), 0.0f);
    struct Case {
        s32 lRaw0;
        float fThrottle;
        s32 lRaw1;
        float fAxis;
    } cases[] = {{0, 1.0f, 0, 1.0f}, {65535 - 2047, 0.0f, 65535, -1.0f}, {65535 - 33791, 0.5f, 32768, 0.0f}};
    for (const Case& c : cases) {
        s.rglSlider[0] = c.lRaw0;
        s.rglSlider[1] = c.lRaw1;
        ASSERT_TRUE(Read());
        EXPECT_NEAR(j.fGetValue(64, false), c.fThrottle, 1e-5f) << c.lRaw0;
        EXPECT_NEAR(j.fGetValue(65, false), c.fAxis, 1e-5f) << c.lRaw1;
    }
    // The kinds stay as the first read decided.
    EXPECT_EQ(j.ucGetControlKind(64), INP_e_ControlTrigger);
}

// Idle time adds up the frame times until some control counts as used. Each later step leaves one
// control active, so a missed control would show as 0.5 instead of 0.
TEST_F(InputDevice, JoystickIdleIgnoresSlidersAndSmallAxisMoves)
{
    u32 id = m_source.AddJoystick(DI8DEVTYPE_JOYSTICK, 1, 2, ScriptedSource::AxisX | ScriptedSource::Slider0, 1, 4);
    INP_cl_Joystick& j = Make<INP_cl_Joystick>(id);
    DIJOYSTATE& s = m_source.GetDevice(id).stJoystick;
    // An end position that would be full deflection on an axis; a slider left there must not keep
    // the device busy.
    s.rglSlider[0] = 0;
    // 6007 counts are outside the dead zone and read (6007 - 5461) / 27306 = 0.019996, yet still
    // count as idle. The 6008 used below reads 0.020032 and ends the idle time, so the limit lies
    // between the two.
    s.lX = 32768 + 6007;
    s.lY = 0;  // not on this device
    ASSERT_TRUE(Read(0.5f));
    ASSERT_TRUE(Read(0.5f));
    EXPECT_FLOAT_EQ(j.m_fIdleTime, 1.0f);
    s.lX = 32768 - 6008;
    ASSERT_TRUE(Read(0.5f));
    EXPECT_EQ(j.m_fIdleTime, 0.0f);
    s.lX = 32768;
    // With x back at the centre, the hat is the one thing that can hold the idle time at 0 here.
    s.rgdwPOV[0] = 18000;
    ASSERT_TRUE(Read(0.5f));
    EXPECT_EQ(j.m_fIdleTime, 0.0f);
}

TEST_F(InputDevice, OneWheelNotchReadsOneForOneFrame)
{
    u32 id = m_source.AddMouse();
    INP_cl_Mouse& m = Make<INP_cl_Mouse>(id);
    // 120 is the wheel delta of one notch, so the value is scaled to notches.
    m_source.GetDevice(id).stMouse.lZ = 120;
    ASSERT_TRUE(Read());
    EXPECT_FLOAT_EQ(m.fGetValue(10, false), 1.0f);
    // Wheel counts are relative to the last read, so a frame without movement has to fall back to
    // 0 and not keep the old value.
    m_source.GetDevice(id).stMouse.lZ = 0;
    ASSERT_TRUE(Read());
    EXPECT_EQ(m.fGetValue(10, false), 0.0f);
    // The second argument selects the previous frame, which still holds the notch.
    EXPECT_FLOAT_EQ(m.fGetValue(10, true), 1.0f);
    EXPECT_EQ(m.ucGetControlKind(10), INP_e_ControlAxis);
    EXPECT_EQ(m.ucGetControlKind(3), INP_e_ControlButton);
    // The mouse has eleven controls: buttons 0 to 7, x at 8, y at 9 and the wheel at 10.
    EXPECT_EQ(m.ucGetControlKind(11), INP_e_ControlNone);
}

// Movement is scaled by speed / 20 with the speed held to at least 1: ten counts give 10 * 10 / 20
// = 5 at speed 10, and 0.5 at both 0 and 1. A system speed that can't be read is expected to give
// the same result as 10.
TEST_F(InputDevice, MouseMovementScalesWithTheSystemSpeed)
{
    struct Case {
        bool bKnown;
        s32 lSpeed;
        float fX10;
    } cases[] = {{true, 10, 5.0f}, {true, 0, 0.5f}, {true, 20, 10.0f}, {true, 1, 0.5f}, {false, 10, 5.0f}};
    for (const Case& c : cases) {
        m_source.m_bMouseSpeedKnown = c.bKnown;
        m_source.m_lMouseSpeed = c.lSpeed;
        // Each row adds its own mouse after the speed is set, so the result doesn't depend on
        // whether the speed is read at creation or on each frame.
        u32 id = m_source.AddMouse();
        INP_cl_Mouse& m = Make<INP_cl_Mouse>(id);
        m_source.GetDevice(id).stMouse.lX = 10;
        m_source.GetDevice(id).stMouse.lY = -4;
        ASSERT_TRUE(Read());
        EXPECT_FLOAT_EQ(m.fGetValue(8, false), c.fX10) << c.lSpeed;
        // Y moved -4 counts against 10 for x, so the same scale must give -0.4 times the x value.
        EXPECT_FLOAT_EQ(m.fGetValue(9, false), -0.4f * c.fX10) << c.lSpeed;
    }
}

// A single count on x, y and the wheel together still leaves the mouse idle; two counts on one of
// them end it.
TEST_F(InputDevice, MouseIdleAllowsOneCountOfJitter)
{
    u32 id = m_source.AddMouse();
    INP_cl_Mouse& m = Make<INP_cl_Mouse>(id);
    DIMOUSESTATE2& s = m_source.GetDevice(id).stMouse;
    s.lX = 1;
    s.lY = -1;
    s.lZ = 1;
    ASSERT_TRUE(Read(0.25f));
    ASSERT_TRUE(Read(0.25f));
    EXPECT_FLOAT_EQ(m.m_fIdleTime, 0.5f);
    s.lX = 2;
    ASSERT_TRUE(Read(0.25f));
    EXPECT_EQ(m.m_fIdleTime, 0.0f);
    s.lX = 0;
    // Button 7 is the last of the eight, and the high bit marks it as down. Movement is back at 0,
    // so the button alone must keep the idle time from growing to 0.25.
    s.rgbButtons[7] = 0x80;
    ASSERT_TRUE(Read(0.25f));
    EXPECT_EQ(m.m_fIdleTime, 0.0f);
}

// Follows the saved cursor position through a change of mode. Taking exclusive use stores the
// position, and going back to shared use restores it, clears the stored value and clips the cursor
// to the window if that is in the foreground.
TEST_F(InputDevice, LeavingExclusiveUsePutsTheCursorBackAndClipsIt)
{
    u32 id = m_source.AddMouse();
    INP_cl_Mouse& m = Make<INP_cl_Mouse>(id);
    // Clipping depends on the window being in front, so this must be set before the shared
    // acquisition below.
    m_source.m_hForeground = &m_window;
    m_source.m_lCursorX = 300;
    m_source.m_lCursorY = 200;
    ASSERT_TRUE(m.bAcquire(&m_window, true));
    EXPECT_EQ(m_source.GetDevice(id).ulCoopFlags, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    EXPECT_EQ(m_source.m_hClipWindow, nullptr);
    // The same mode again changes nothing.
    m_source.m_lCursorX = 5;
    // Saving again here would replace 300 with the current 5, and the cursor would later return to
    // the wrong place.
    ASSERT_TRUE(m.bAcquire(&m_window, true));
    EXPECT_EQ(m.m_lSavedCursorX, 300);

    ASSERT_TRUE(m.bAcquire(&m_window, false));
    EXPECT_EQ(m_source.m_lCursorX, 300);
    EXPECT_EQ(m_source.m_lCursorY, 200);
    // The marker shows that nothing is saved, so a later shared acquisition has no old position to
    // restore.
    EXPECT_EQ(m.m_lSavedCursorX, INP_cl_Mouse::c_lNoCursor);
    EXPECT_EQ(m_source.m_hClipWindow, &m_window);
    EXPECT_EQ(m_source.GetDevice(id).ulCoopFlags, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    EXPECT_TRUE(m_source.GetDevice(id).bAcquired);

    // Releasing always frees the clip; with a window and exclusive use the
    // mouse stays acquired.
    m.vRelease(&m_window, true);
    EXPECT_EQ(m_source.m_hClipWindow, nullptr);
    EXPECT_TRUE(m_source.GetDevice(id).bAcquired);
    m.vRelease(nullptr, false);
    EXPECT_FALSE(m_source.GetDevice(id).bAcquired);

    // Not the foreground window: no clip.
    m_source.m_hForeground = nullptr;
    ASSERT_TRUE(m.bAcquire(&m_window, false));
    EXPECT_EQ(m_source.m_hClipWindow, nullptr);
    // Without a window the mouse can't be acquired, whichever mode is asked for.
    EXPECT_FALSE(m.bAcquire(nullptr, true));
}

// The cooperative level must be set on a top-level window, so the keyboard climbs from the window
// it is given through the parents of child-styled windows. Here that goes from child to middle to
// m_window, where the climb stops.
TEST_F(InputDevice, TheKeyboardTakesTheTopLevelWindow)
{
    u32 id = m_source.AddKeyboard();
    INP_cl_Keyboard& k = Make<INP_cl_Keyboard>(id);
    int child = 0, middle = 0;
    m_source.m_parents[&child] = &middle;
    m_source.m_parents[&middle] = &m_window;
    // m_window is left out of the list, which makes it the top of the chain.
    m_source.m_childStyled = {&child, &middle};
    EXPECT_FALSE(k.bAcquire(nullptr, false));
    ASSERT_TRUE(k.bAcquire(&child, false));
    EXPECT_EQ(m_source.GetDevice(id).hCoopWindow, &m_window);
    EXPECT_EQ(m_source.GetDevice(id).ulCoopFlags, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY);
    // A keyboard releases only without a window.
    k.vRelease(&m_window, false);
    EXPECT_TRUE(m_source.GetDevice(id).bAcquired);
    k.vRelease(nullptr, false);
    EXPECT_FALSE(m_source.GetDevice(id).bAcquired);
    // A failing cooperative level gives up the device.
    m_source.GetDevice(id).hrCooperativeLevel = DIERR_GENERIC;
    EXPECT_FALSE(k.bAcquire(&m_window, false));
    EXPECT_FALSE(k.bIsUsable());
    // Giving up the device also closes it, so no open handle stays behind.
    EXPECT_EQ(m_source.GetDevice(id).ulOpen, 0u);
}

TEST_F(InputDevice, KeyboardValuesNamesAndStandardControls)
{
    u32 id = m_source.AddKeyboard();
    INP_cl_Keyboard& k = Make<INP_cl_Keyboard>(id);
    m_source.SetKey(id, DIK_RETURN, true);
    // Set to down so that a reading of 0 proves 255 is outside the valid controls, 0 to 254, and
    // not just an untouched key.
    m_source.GetDevice(id).aucKeys[255] = 0x80;
    ASSERT_TRUE(Read());
    EXPECT_EQ(k.fGetValue(DIK_RETURN, false), 1.0f);
    EXPECT_EQ(k.fGetValue(255, false), 0.0f);
    // Just one frame has been read, so the previous state is still all released.
    EXPECT_EQ(k.fGetValue(DIK_RETURN, true), 0.0f);
    EXPECT_EQ(k.ulGetControlCount(), 255u);
    EXPECT_EQ(k.ucGetControlKind(254), INP_e_ControlButton);
    EXPECT_EQ(k.ucGetControlKind(255), INP_e_ControlNone);
    EXPECT_EQ(Text(k.pwszGetControlName(28)), u"Key 28");
    EXPECT_EQ(Text(k.pwszGetControlName(0)), u"");
    // A number out of range gives an empty string, not null, so callers can use the name without a
    // check.
    EXPECT_EQ(Text(k.pwszGetControlName(400)), u"");
    // 28 and 1 are the scan codes of Return and Escape.
    EXPECT_EQ(k.lGetStandardControl(INP_e_ActionAccept), 28);
    EXPECT_EQ(k.lGetStandardControl(INP_e_ActionCancel), 1);
    // An action without a standard control answers -1, since 0 is a valid control number on other
    // devices.
    EXPECT_EQ(k.lGetStandardControl(3), -1);
    EXPECT_EQ(Text(k.pwszGetName()), u"Scripted Keyboard");
}

// Names follow what the device has: two buttons, one hat, the second slider and x. Any other
// control must give an empty name.
TEST_F(InputDevice, JoystickAndMouseNamesComeByOffset)
{
    u32 id = m_source.AddJoystick(DI8DEVTYPE_JOYSTICK, 1, 2, ScriptedSource::AxisX | ScriptedSource::Slider1, 1, 2);
    INP_cl_Joystick& j = Make<INP_cl_Joystick>(id);
    EXPECT_EQ(Text(j.pwszGetControlName(0)), u"Button 0");
    EXPECT_EQ(Text(j.pwszGetControlName(2)), u"");
    // 33 is the second direction of hat 0. All eight directions share the name of their hat, while
    // 40 belongs to hat 1, which this device lacks.
    EXPECT_EQ(Text(j.pwszGetControlName(33)), u"Hat 0");
    EXPECT_EQ(Text(j.pwszGetControlName(40)), u"");
    EXPECT_EQ(Text(j.pwszGetControlName(64)), u"");
    // The slider keeps control 65 although there is no slider 0; numbers depend on the position in
    // the state struct and not on how many are present.
    EXPECT_EQ(Text(j.pwszGetControlName(65)), u"Slider");
    EXPECT_EQ(Text(j.pwszGetControlName(66)), u"X Axis");
    EXPECT_EQ(Text(j.pwszGetControlName(67)), u"");
    EXPECT_EQ(j.m_aucHas[INP_cl_Joystick::c_ulSlider1], 1);
    EXPECT_EQ(j.m_aucHas[INP_cl_Joystick::c_ulY], 0);
    EXPECT_EQ(j.lGetStandardControl(INP_e_ActionCancel), 1);

    u32 mid = m_source.AddMouse();
    // This replaces the joystick in m_device, so j is dangling from here on.
    INP_cl_Mouse& m = Make<INP_cl_Mouse>(mid);
    EXPECT_EQ(Text(m.pwszGetControlName(3)), u"Button 3");
    EXPECT_EQ(Text(m.pwszGetControlName(10)), u"Wheel");
    EXPECT_EQ(m.lGetStandardControl(INP_e_ActionCancel), 3);
}

// A failed read or acquisition always clears the acquired state, but the error decides whether the
// device survives. The four codes for a temporary loss leave it open for another try; with the
// other errors tested it is closed and becomes unusable.
TEST_F(InputDevice, TheErrorRuleKeepsTheDeviceOnlyForItsFourCodes)
{
    struct Case {
        HRESULT hr;
        bool bKept;
    } cases[] = {{DIERR_NOTACQUIRED, true}, {DIERR_INPUTLOST, true}, {DIERR_OTHERAPPHASPRIO, true},
                 {E_PENDING, true},        {DIERR_GENERIC, false}, {DIERR_UNPLUGGED, false},
                 {DIERR_INVALIDPARAM, false}};
    for (const Case& c : cases) {
        u32 id = m_source.AddKeyboard();
        INP_cl_Keyboard& k = Make<INP_cl_Keyboard>(id);
        // Acquires the device with a good read first, so that the scripted error hits a device
        // that was working.
        ASSERT_TRUE(Read());
        m_source.GetDevice(id).hrNextRead = c.hr;
        EXPECT_FALSE(Read()) << std::hex << c.hr;
        EXPECT_FALSE(k.m_ucAcquired);
        EXPECT_EQ(k.bIsUsable(), c.bKept) << std::hex << c.hr;
        EXPECT_EQ(m_source.GetDevice(id).ulOpen, c.bKept ? 1u : 0u);
        if (c.bKept) {
            // The scripted error applied to one read, so the next call acquires again and succeeds
            // without a new device.
            EXPECT_TRUE(Read());
        }
    }
    // A failing acquisition follows the same rule.
    u32 id = m_source.AddJoystick(DI8DEVTYPE_JOYSTICK, 1, 2, 0, 0, 1);
    INP_cl_Joystick& j = Make<INP_cl_Joystick>(id);
    m_source.GetDevice(id).hrAcquire = DIERR_OTHERAPPHASPRIO;
    // A joystick may be acquired without a window, so the failure here comes from the scripted
    // result and not from the null handle.
    EXPECT_FALSE(j.bAcquire(nullptr, false));
    EXPECT_TRUE(j.bIsUsable());
    m_source.GetDevice(id).hrAcquire = DIERR_UNPLUGGED;
    EXPECT_FALSE(j.bAcquire(nullptr, false));
    EXPECT_FALSE(j.bIsUsable());
}

// ---------------------------------------------------------------------------
// The DirectInput set inside the manager.

namespace {

// Runs the DirectInput set through a whole manager, so device changes show up in the connection
// lists after an update.
class InputDeviceSet : public InputFixture {
protected:
    // Hides the base Start to fetch set 0 as its concrete type. The cast is unchecked and relies
    // on the manager placing the DirectInput set first.
    void Start()
    {
        InputFixture::Start();
        m_set = static_cast<INP_cl_DirectInputDevices*>(Set(0));
    }
    std::vector<u32> Changed(bool bConnected) { return bConnected ? Connected() : Disconnected(); }

    // Null until Start has run. A test that builds its manager by hand must fill it in itself.
    INP_cl_DirectInputDevices* m_set = nullptr;
};

}  // namespace

TEST_F(InputDeviceSet, AnInputLostReadKeepsTheDeviceAnyOtherFailureRemovesItUntilRefresh)
{
    u32 kb = m_di.AddKeyboard();
    u32 joy = m_di.AddJoystick(DI8DEVTYPE_JOYSTICK, 1, 2, ScriptedSource::AxisX, 0, 4);
    Start();
    // Device numbers start at 1 in order of discovery, and in set 0 the handle equals the number.
    EXPECT_EQ(Changed(true), (std::vector<u32>{1, 2}));
    EXPECT_EQ(m_set->uwGetConnectedCount(), 2u);

    // Held button, then input lost: still listed, and the button reads
    // released instead of repeating its pressed edge.
    m_di.GetDevice(joy).stJoystick.rgbButtons[0] = 0x80;
    m_manager->INP_fn_vUpdate(0.1f);
    EXPECT_TRUE(m_manager->INP_fn_bIsControlPressed(2, 0, 0));
    m_di.GetDevice(joy).hrNextRead = Code(0x8007001E);
    m_manager->INP_fn_vUpdate(0.1f);
    EXPECT_TRUE(Changed(false).empty());
    EXPECT_EQ(m_set->uwGetConnectedCount(), 2u);
    EXPECT_FALSE(m_manager->INP_fn_bIsControlPressed(2, 0, 0));
    EXPECT_EQ(m_set->ucGetConnectionState(2), 1);
    m_manager->INP_fn_vUpdate(0.1f);
    // The button was held throughout, but the lost frame read it as released, so getting the
    // device back produces a second pressed edge.
    EXPECT_TRUE(m_manager->INP_fn_bIsControlPressed(2, 0, 0));

    // Any other failure: disconnected on that frame, gone until refresh.
    m_di.GetDevice(kb).hrNextRead = DIERR_GENERIC;
    m_manager->INP_fn_vUpdate(0.1f);
    EXPECT_EQ(Changed(false), std::vector<u32>{1});
    EXPECT_EQ(m_set->uwGetConnectedCount(), 1u);
    EXPECT_EQ(m_set->ucGetConnectionState(1), 0);
    EXPECT_EQ(m_set->ucGetCategory(1), INP_e_CategoryNone);
    // -1 can't be a real idle time, so it marks a device that isn't there.
    EXPECT_EQ(m_set->fGetIdleTime(1), -1.0f);
    // The joystick moves to the first place in the list of connected devices, yet it keeps number
    // 2.
    EXPECT_EQ(m_manager->INP_fn_ulGetDeviceByNumber(0), 2u);
    m_manager->INP_fn_vUpdate(0.1f);
    // The loss is reported on one frame and not repeated.
    EXPECT_TRUE(Changed(false).empty());
    EXPECT_EQ(m_set->uwGetConnectedCount(), 1u);

    // The keyboard comes back under its old number 1, so the device count stays at 2 and handles
    // held elsewhere still fit.
    m_set->vRefresh();
    m_manager->INP_fn_vUpdate(0.1f);
    EXPECT_EQ(Changed(true), std::vector<u32>{1});
    EXPECT_EQ(m_set->uwGetConnectedCount(), 2u);
    EXPECT_EQ(m_set->uwGetDeviceCount(), 2u);
}

TEST_F(InputDeviceSet, RefreshAppendsNewDevicesAndKeepsNumbers)
{
    m_di.AddKeyboard();
    u32 joy = m_di.AddJoystick(DI8DEVTYPE_GAMEPAD, 1, 2, ScriptedSource::AxisX, 0, 4);
    // Detached before Start, so the first enumeration doesn't see it and the refresh has to find
    // it.
    m_di.SetAttached(joy, false);
    Start();
    EXPECT_EQ(m_set->uwGetDeviceCount(), 1u);
    m_di.SetAttached(joy, true);
    u32 mouse = m_di.AddMouse();
    m_set->vRefresh();
    m_manager->INP_fn_vUpdate(0.1f);
    // New devices take the next free numbers, and the keyboard keeps 1 without being reported
    // again.
    EXPECT_EQ(Changed(true), (std::vector<u32>{2, 3}));
    EXPECT_EQ(m_set->ucGetCategory(1), INP_e_CategoryKeyboard);
    EXPECT_EQ(m_set->ucGetCategory(2), INP_e_CategoryController);
    EXPECT_EQ(m_set->ucGetControllerKind(2), INP_e_KindGamepad);
    EXPECT_EQ(m_set->ucGetCategory(3), INP_e_CategoryMouse);
    EXPECT_EQ(m_set->ucGetControllerKind(1), INP_e_KindOther);
    EXPECT_EQ(Text(m_set->pwszGetName(3)), u"Scripted Mouse");
    // 9 was never given out. Lookups on it return an empty name or a null GUID, so the caller must
    // check the GUID pointer.
    EXPECT_EQ(Text(m_set->pwszGetName(9)), u"");
    EXPECT_EQ(m_set->pGetInstanceGuid(9), nullptr);
    EXPECT_EQ(m_set->ulGetControlCount(3), 11u);
    EXPECT_EQ(m_set->lGetStandardControl(3, INP_e_ActionAccept), 0);
    // 0 is never a device number, since numbering starts at 1.
    EXPECT_EQ(m_set->lGetStandardControl(0, INP_e_ActionAccept), -1);
    // A count of one shows that the mouse was opened a single time.
    EXPECT_EQ(m_di.GetDevice(mouse).ulOpen, 1u);
}

// Joysticks stay acquired when devices are released, while keyboard and mouse are let go. The
// manager is built by hand because the exclusive request has to come before focus is gained, so
// that the mouse's first acquisition is already exclusive.
TEST_F(InputDeviceSet, ReleasingKeepsJoysticksAndExclusiveMouseFollowsTheRequest)
{
    u32 kb = m_di.AddKeyboard();
    u32 mouse = m_di.AddMouse();
    u32 joy = m_di.AddJoystick(DI8DEVTYPE_JOYSTICK, 1, 2, ScriptedSource::AxisX, 0, 4);
    m_manager = std::make_unique<INP_cl_Manager>(nullptr);
    m_manager->INP_fn_vRequestExclusiveMouse();
    m_manager->INP_fn_vFocusGained(&m_window);
    m_manager->INP_fn_vUpdate(0.0f);
    m_set = static_cast<INP_cl_DirectInputDevices*>(m_manager->INP_fn_poGetSet(0));
    EXPECT_EQ(m_di.GetDevice(mouse).ulCoopFlags, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    EXPECT_TRUE(m_di.GetDevice(joy).bAcquired);

    m_manager->INP_fn_vReleaseExclusiveMouse();
    // Ending exclusive use drops the mouse at once, and the next update acquires it again in
    // shared mode.
    EXPECT_FALSE(m_di.GetDevice(mouse).bAcquired);
    EXPECT_TRUE(m_di.GetDevice(kb).bAcquired);
    m_manager->INP_fn_vUpdate(0.1f);
    EXPECT_EQ(m_di.GetDevice(mouse).ulCoopFlags, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);

    m_manager->INP_fn_vReleaseDevices();
    EXPECT_FALSE(m_di.GetDevice(kb).bAcquired);
    EXPECT_FALSE(m_di.GetDevice(mouse).bAcquired);
    EXPECT_TRUE(m_di.GetDevice(joy).bAcquired);
    // Without the window, keyboard and mouse read released and stay listed.
    m_di.SetKey(kb, 30, true);
    m_manager->INP_fn_vUpdate(0.1f);
    EXPECT_FALSE(m_di.GetDevice(kb).bAcquired);
    // The scripted key is down, so 0 shows that the state is cleared and not merely left from
    // before.
    EXPECT_EQ(m_set->fGetValue(1, 30), 0.0f);
    EXPECT_EQ(m_set->uwGetConnectedCount(), 3u);
}

TEST_F(InputDeviceSet, WithoutDirectInputTheSetIsEmpty)
{
    m_di.AddKeyboard();
    // Must be set before Start, as the set opens DirectInput when the manager is made or first
    // used.
    m_di.m_bOpenFails = true;
    Start();
    EXPECT_EQ(m_set->uwGetConnectedCount(), 0u);
    EXPECT_EQ(m_set->uwGetDeviceCount(), 0u);
    // A refresh while opening still fails must leave the set empty and must not crash on the
    // missing interface.
    m_set->vRefresh();
    m_manager->INP_fn_vUpdate(0.1f);
    EXPECT_EQ(m_set->uwGetConnectedCount(), 0u);
}
