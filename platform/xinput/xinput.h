#pragma once
// The input layer's XInput 1.3: the state, capabilities and vibration of up to
// four pads by user index. Underneath sits a source: SDL2's game controllers
// (with rumble for vibration) by default, or a script of states installed by
// tests (ScriptedPads).
//
// Everything lives in namespace XInput so that these Windows-shaped names
// never meet the window stand-in's.
#include "platform/base/plt_types.h"

namespace XInput {

constexpr u32 ERROR_SUCCESS = 0;
constexpr u32 ERROR_BAD_ARGUMENTS = 160;
constexpr u32 ERROR_DEVICE_NOT_CONNECTED = 1167;

constexpr u32 XUSER_MAX_COUNT = 4;
constexpr u32 XINPUT_FLAG_GAMEPAD = 0x1;

constexpr u16 XINPUT_GAMEPAD_DPAD_UP = 0x0001;
constexpr u16 XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
constexpr u16 XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
constexpr u16 XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
constexpr u16 XINPUT_GAMEPAD_START = 0x0010;
constexpr u16 XINPUT_GAMEPAD_BACK = 0x0020;
constexpr u16 XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
constexpr u16 XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
constexpr u16 XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
constexpr u16 XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
constexpr u16 XINPUT_GAMEPAD_A = 0x1000;
constexpr u16 XINPUT_GAMEPAD_B = 0x2000;
constexpr u16 XINPUT_GAMEPAD_X = 0x4000;
constexpr u16 XINPUT_GAMEPAD_Y = 0x8000;

constexpr s16 XINPUT_GAMEPAD_LEFT_THUMB_DEADZONE = 7849;
constexpr s16 XINPUT_GAMEPAD_RIGHT_THUMB_DEADZONE = 8689;
constexpr u8 XINPUT_GAMEPAD_TRIGGER_THRESHOLD = 30;

constexpr u8 XINPUT_DEVTYPE_GAMEPAD = 0x01;
constexpr u8 XINPUT_DEVSUBTYPE_GAMEPAD = 0x01;
constexpr u8 XINPUT_DEVSUBTYPE_WHEEL = 0x02;
constexpr u8 XINPUT_DEVSUBTYPE_ARCADE_STICK = 0x03;
constexpr u8 XINPUT_DEVSUBTYPE_FLIGHT_STICK = 0x04;
constexpr u8 XINPUT_DEVSUBTYPE_DANCE_PAD = 0x05;
constexpr u8 XINPUT_DEVSUBTYPE_GUITAR = 0x06;
constexpr u8 XINPUT_DEVSUBTYPE_DRUM_KIT = 0x08;

struct XINPUT_GAMEPAD {
    u16 wButtons;
    u8 bLeftTrigger;
    u8 bRightTrigger;
    s16 sThumbLX;
    s16 sThumbLY;  // up is positive
    s16 sThumbRX;
    s16 sThumbRY;
};

struct XINPUT_STATE {
    u32 dwPacketNumber;  // changes whenever the state does
    XINPUT_GAMEPAD Gamepad;
};

struct XINPUT_VIBRATION {
    u16 wLeftMotorSpeed;   // the low-frequency motor
    u16 wRightMotorSpeed;  // the high-frequency motor
};

// Vibration: a motor the pad has reports a nonzero speed.
struct XINPUT_CAPABILITIES {
    u8 Type;
    u8 SubType;
    u16 Flags;
    XINPUT_GAMEPAD Gamepad;
    XINPUT_VIBRATION Vibration;
};

u32 XInputGetState(u32 ulUserIndex, XINPUT_STATE* pState);
u32 XInputSetState(u32 ulUserIndex, XINPUT_VIBRATION* pVibration);
u32 XInputGetCapabilities(u32 ulUserIndex, u32 ulFlags, XINPUT_CAPABILITIES* pCapabilities);

class Source {
public:
    virtual ~Source() = default;
    // The user index is below XUSER_MAX_COUNT and the pointer is given.
    virtual u32 GetState(u32 ulUserIndex, XINPUT_STATE* pState) = 0;
    virtual u32 SetState(u32 ulUserIndex, const XINPUT_VIBRATION& rVibration) = 0;
    virtual u32 GetCapabilities(u32 ulUserIndex, u32 ulFlags, XINPUT_CAPABILITIES* pCapabilities) = 0;
};

// The SDL2 source, made on first use.
Source* GetSdlSource();
// The source every later call uses; null restores the SDL2 source.
void SetSource(Source* pSource);
Source* GetSource();

// Pads driven by a script: tests plug pads, set what they read, make reads
// fail and see the vibration sent.
class ScriptedPads : public Source {
public:
    struct Pad {
        bool bConnected = false;
        XINPUT_STATE stState = {};
        XINPUT_CAPABILITIES stCapabilities = {};
        bool bCapabilitiesFail = false;
        XINPUT_VIBRATION stVibration = {};  // the last speeds sent
        u32 ulVibrationsSent = 0;
    };

    // A connected gamepad with both motors and a neutral state.
    void Plug(u32 ulUserIndex, u8 ucSubType = XINPUT_DEVSUBTYPE_GAMEPAD);
    void Unplug(u32 ulUserIndex) { m_aPads[ulUserIndex].bConnected = false; }
    Pad& GetPad(u32 ulUserIndex) { return m_aPads[ulUserIndex]; }
    XINPUT_GAMEPAD& Gamepad(u32 ulUserIndex) { return m_aPads[ulUserIndex].stState.Gamepad; }

    u32 GetState(u32 ulUserIndex, XINPUT_STATE* pState) override;
    u32 SetState(u32 ulUserIndex, const XINPUT_VIBRATION& rVibration) override;
    u32 GetCapabilities(u32 ulUserIndex, u32 ulFlags, XINPUT_CAPABILITIES* pCapabilities) override;

private:
    Pad m_aPads[XUSER_MAX_COUNT];
};

}  // namespace XInput
