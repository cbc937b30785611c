// The XInput stand-in over scripted pads and, headless, over SDL2's virtual
// game controllers (user index slots, axis directions, rumble).
#include "platform/xinput/xinput.h"

#include <SDL.h>
#include <gtest/gtest.h>

using namespace XInput;

// Bad arguments are told apart from an empty slot: an index past the last, a null record or an
// unknown flag gives ERROR_BAD_ARGUMENTS, a valid index without a pad ERROR_DEVICE_NOT_CONNECTED.
TEST(ScriptedXInput, PadsAnswerWhilePluggedAndKeepTheSpeedsSent)
{
    ScriptedPads pads;
    SetSource(&pads);
    XINPUT_STATE s;
    XINPUT_CAPABILITIES c;
    // User indexes run from 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(XInputGetState(4, &s), ERROR_BAD_ARGUMENTS);
    EXPECT_EQ(XInputGetState(0, nullptr), ERROR_BAD_ARGUMENTS);
    EXPECT_EQ(XInputGetCapabilities(0, 2, &c), ERROR_BAD_ARGUMENTS);
    EXPECT_EQ(XInputGetState(1, &s), ERROR_DEVICE_NOT_CONNECTED);

    pads.Plug(1, XINPUT_DEVSUBTYPE_WHEEL);
    pads.Gamepad(1).sThumbLX = -1234;
    ASSERT_EQ(XInputGetState(1, &s), ERROR_SUCCESS);
    EXPECT_EQ(s.Gamepad.sThumbLX, -1234);
    ASSERT_EQ(XInputGetCapabilities(1, XINPUT_FLAG_GAMEPAD, &c), ERROR_SUCCESS);
    EXPECT_EQ(c.SubType, XINPUT_DEVSUBTYPE_WHEEL);
    XINPUT_VIBRATION v = {100, 200};
    ASSERT_EQ(XInputSetState(1, &v), ERROR_SUCCESS);
    EXPECT_EQ(pads.GetPad(1).stVibration.wRightMotorSpeed, 200);
    // The pad stays plugged; only its capabilities query fails.
    pads.GetPad(1).bCapabilitiesFail = true;
    EXPECT_EQ(XInputGetCapabilities(1, XINPUT_FLAG_GAMEPAD, &c), ERROR_DEVICE_NOT_CONNECTED);
    pads.Unplug(1);
    EXPECT_EQ(XInputGetState(1, &s), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(XInputSetState(1, &v), ERROR_DEVICE_NOT_CONNECTED);
    // The pads are a local of this test, so they must be taken out as the source before they are
    // destroyed.
    SetSource(nullptr);
}

namespace {

struct Rumble {
    Uint16 uwLow = 0;
    Uint16 uwHigh = 0;
    int lCalls = 0;
};
// Written by the rumble callback and cleared in SetUp, so each test sees only its own calls.
Rumble g_rumble;

// SDL calls this for a virtual pad's rumble; 0 reports success.
int RecordRumble(void*, Uint16 uwLow, Uint16 uwHigh)
{
    g_rumble.uwLow = uwLow;
    g_rumble.uwHigh = uwHigh;
    ++g_rumble.lCalls;
    return 0;
}

class SdlXInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a scripted source the calls go to SDL's controllers.
        SetSource(nullptr);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        g_rumble = Rumble();
    }
    void TearDown() override
    {
        // Counted down because a detached device shifts the indexes of those after it.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
        // Let the stand-in see the pads go.
        XINPUT_STATE s;
        for (u32 i = 0; i < XUSER_MAX_COUNT; ++i)
            XInputGetState(i, &s);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    static int AttachPad(SDL_JoystickType eType, bool bRumble)
    {
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = static_cast<Uint16>(eType);
        // Six axes and fifteen buttons cover the button and axis numbers the tests press, up to
        // b11 and a4.
        d.naxes = 6;
        d.nbuttons = 15;
        d.vendor_id = 0x045E;
        d.product_id = 0x028E;
        d.name = "Virtual Pad";
        // Without a callback SDL treats the pad as having no rumble, which the capabilities then
        // show.
        if (bRumble)
            d.Rumble = &RecordRumble;
        return SDL_JoystickAttachVirtualEx(&d);
    }
};

}  // namespace

TEST_F(SdlXInput, NoControllerNoPad)
{
    XINPUT_STATE s;
    for (u32 i = 0; i < XUSER_MAX_COUNT; ++i)
        EXPECT_EQ(XInputGetState(i, &s), ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(SdlXInput, AVirtualControllerIsPadZeroWithXInputAxes)
{
    int index = AttachPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, true);
    ASSERT_GE(index, 0) << SDL_GetError();
    XINPUT_STATE s;
    // This first poll also opens the controller. SDL_JoystickFromInstanceID below finds only
    // opened joysticks, so the poll has to come before it.
    ASSERT_EQ(XInputGetState(0, &s), ERROR_SUCCESS);
    EXPECT_EQ(XInputGetState(1, &s), ERROR_DEVICE_NOT_CONNECTED);

    // The virtual pad's mapping: a:b0, b:b1, dpup:b11, leftx:a0, lefty:a1,
    // lefttrigger:a4.
    SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualButton(j, 0, 1);
    SDL_JoystickSetVirtualButton(j, 11, 1);
    SDL_JoystickSetVirtualAxis(j, 0, 32767);
    SDL_JoystickSetVirtualAxis(j, 1, -32768);  // pushed up
    SDL_JoystickSetVirtualAxis(j, 4, 32767);
    // The packet number has to change when the pad's state does, so the old one is kept for
    // comparison.
    u32 before = s.dwPacketNumber;
    ASSERT_EQ(XInputGetState(0, &s), ERROR_SUCCESS);
    EXPECT_NE(s.dwPacketNumber, before);
    EXPECT_EQ(s.Gamepad.wButtons, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_UP);
    EXPECT_EQ(s.Gamepad.sThumbLX, 32767);
    // SDL's up is -32768, whose plain negation 32768 does not fit in 16 bits; the answer has to be
    // 32767.
    EXPECT_EQ(s.Gamepad.sThumbLY, 32767);  // up is positive for XInput
    // The full axis value 32767 becomes 255, the top of the trigger's byte.
    EXPECT_EQ(s.Gamepad.bLeftTrigger, 255);
    EXPECT_EQ(s.Gamepad.bRightTrigger, 0);

    XINPUT_CAPABILITIES c;
    ASSERT_EQ(XInputGetCapabilities(0, XINPUT_FLAG_GAMEPAD, &c), ERROR_SUCCESS);
    EXPECT_EQ(c.Type, XINPUT_DEVTYPE_GAMEPAD);
    EXPECT_EQ(c.SubType, XINPUT_DEVSUBTYPE_GAMEPAD);
    EXPECT_NE(c.Vibration.wLeftMotorSpeed, 0);
    XINPUT_VIBRATION v = {40000, 1000};
    ASSERT_EQ(XInputSetState(0, &v), ERROR_SUCCESS);
    // The left motor is SDL's low frequency one and the right its high frequency one; both speeds
    // arrive unscaled.
    EXPECT_EQ(g_rumble.uwLow, 40000);
    EXPECT_EQ(g_rumble.uwHigh, 1000);

    // Unplugged: the slot is free again.
    SDL_JoystickDetachVirtual(index);
    EXPECT_EQ(XInputGetState(0, &s), ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(SdlXInput, PadsKeepTheirUserIndexWhenAnotherGoes)
{
    ASSERT_GE(AttachPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, false), 0);
    XINPUT_STATE s;
    // Polling after each attach settles the slots in order: the first pad gets user index 0, the
    // second 1.
    ASSERT_EQ(XInputGetState(0, &s), ERROR_SUCCESS);
    ASSERT_GE(AttachPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, false), 0);
    ASSERT_EQ(XInputGetState(1, &s), ERROR_SUCCESS);
    // This 0 is SDL's device index, not the user index. The second pad moves down to device index
    // 0, yet must still answer as user 1.
    SDL_JoystickDetachVirtual(0);
    EXPECT_EQ(XInputGetState(0, &s), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(XInputGetState(1, &s), ERROR_SUCCESS);
    // Without rumble the capabilities report no motors.
    XINPUT_CAPABILITIES c;
    ASSERT_EQ(XInputGetCapabilities(1, XINPUT_FLAG_GAMEPAD, &c), ERROR_SUCCESS);
    EXPECT_EQ(c.Vibration.wLeftMotorSpeed, 0);
}
