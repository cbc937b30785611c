// The XInput source over SDL2's game controllers. A controller takes the first
// free user index when SDL first lists it and keeps it until it is unplugged,
// as XInput's slots do; vibration goes to SDL's rumble.
#include "platform/xinput/xinput.h"

#include <SDL.h>

namespace XInput {

namespace {

class SdlPads final : public Source {
public:
    u32 GetState(u32 ulUserIndex, XINPUT_STATE* pState) override;
    u32 SetState(u32 ulUserIndex, const XINPUT_VIBRATION& rVibration) override;
    u32 GetCapabilities(u32 ulUserIndex, u32 ulFlags, XINPUT_CAPABILITIES* pCapabilities) override;

private:
    bool Ready();
    void Refresh();
    SDL_GameController* Pad(u32 ulUserIndex);

    bool m_bInitFailed = false;
    SDL_GameController* m_apPads[XUSER_MAX_COUNT] = {};
    SDL_JoystickID m_alIds[XUSER_MAX_COUNT] = {};
    XINPUT_GAMEPAD m_astLast[XUSER_MAX_COUNT] = {};
    u32 m_aulPacket[XUSER_MAX_COUNT] = {};
};

bool SdlPads::Ready()
{
    // XInput reads pads whatever window is in front; the engine applies its
    // own focus rule. SDL would otherwise drop pad input without focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        return true;
    if (m_bInitFailed)
        return false;
    // Made once and kept for the process: SDL closes it at its own quit.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        m_bInitFailed = true;
        return false;
    }
    return true;
}

void SdlPads::Refresh()
{
    SDL_GameControllerUpdate();
    for (u32 s = 0; s < XUSER_MAX_COUNT; ++s) {
        SDL_GameController*& p = m_apPads[s];
        if (!p)
            continue;
        // Whoever shut SDL's controllers down since took our handle with them.
        if (SDL_GameControllerFromInstanceID(m_alIds[s]) != p)
            p = nullptr;
        else if (!SDL_GameControllerGetAttached(p)) {
            SDL_GameControllerClose(p);
            p = nullptr;
        }
    }
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i))
            continue;
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool held = false;
        u32 freeSlot = XUSER_MAX_COUNT;
        for (u32 s = 0; s < XUSER_MAX_COUNT; ++s) {
            if (m_apPads[s] && m_alIds[s] == id)
                held = true;
            else if (!m_apPads[s] && freeSlot == XUSER_MAX_COUNT)
                freeSlot = s;
        }
        if (held || freeSlot == XUSER_MAX_COUNT)
            continue;
        m_apPads[freeSlot] = SDL_GameControllerOpen(i);
        m_alIds[freeSlot] = id;
        m_astLast[freeSlot] = XINPUT_GAMEPAD();
    }
}

SDL_GameController* SdlPads::Pad(u32 ulUserIndex)
{
    if (!Ready())
        return nullptr;
    Refresh();
    return m_apPads[ulUserIndex];
}

u32 SdlPads::GetState(u32 ulUserIndex, XINPUT_STATE* pState)
{
    SDL_GameController* p = Pad(ulUserIndex);
    if (!p)
        return ERROR_DEVICE_NOT_CONNECTED;
    static const struct {
        SDL_GameControllerButton eButton;
        u16 uwMask;
    } s_buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
        {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
        {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
        {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
    };
    XINPUT_GAMEPAD g = {};
    for (const auto& b : s_buttons)
        if (SDL_GameControllerGetButton(p, b.eButton))
            g.wButtons = static_cast<u16>(g.wButtons | b.uwMask);
    auto trigger = [p](SDL_GameControllerAxis a) {
        s32 v = SDL_GameControllerGetAxis(p, a);
        return static_cast<u8>(v <= 0 ? 0 : (v * 255 + 16383) / 32767);
    };
    g.bLeftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    g.bRightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // SDL's y axes grow downwards, XInput's upwards; ~v maps the full range
    // onto itself (-32768 <-> 32767).
    g.sThumbLX = SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_LEFTX);
    g.sThumbLY = static_cast<s16>(~SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_LEFTY));
    g.sThumbRX = SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_RIGHTX);
    g.sThumbRY = static_cast<s16>(~SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_RIGHTY));
    XINPUT_GAMEPAD& last = m_astLast[ulUserIndex];
    if (g.wButtons != last.wButtons || g.bLeftTrigger != last.bLeftTrigger || g.bRightTrigger != last.bRightTrigger ||
        g.sThumbLX != last.sThumbLX || g.sThumbLY != last.sThumbLY || g.sThumbRX != last.sThumbRX ||
        g.sThumbRY != last.sThumbRY)
        ++m_aulPacket[ulUserIndex];
    last = g;
    pState->dwPacketNumber = m_aulPacket[ulUserIndex];
    pState->Gamepad = g;
    return ERROR_SUCCESS;
}

u32 SdlPads::SetState(u32 ulUserIndex, const XINPUT_VIBRATION& rVibration)
{
    SDL_GameController* p = Pad(ulUserIndex);
    if (!p)
        return ERROR_DEVICE_NOT_CONNECTED;
    // XInput motors run until told otherwise; SDL's rumble lasts as long as
    // asked (SDL caps it), and the speeds are sent again every frame.
    SDL_GameControllerRumble(p, rVibration.wLeftMotorSpeed, rVibration.wRightMotorSpeed, 0xFFFFFFFFu);
    return ERROR_SUCCESS;
}

u32 SdlPads::GetCapabilities(u32 ulUserIndex, u32, XINPUT_CAPABILITIES* pCapabilities)
{
    SDL_GameController* p = Pad(ulUserIndex);
    if (!p)
        return ERROR_DEVICE_NOT_CONNECTED;
    XINPUT_CAPABILITIES c = {};
    c.Type = XINPUT_DEVTYPE_GAMEPAD;
    switch (SDL_JoystickGetType(SDL_GameControllerGetJoystick(p))) {
    case SDL_JOYSTICK_TYPE_WHEEL: c.SubType = XINPUT_DEVSUBTYPE_WHEEL; break;
    case SDL_JOYSTICK_TYPE_ARCADE_STICK: c.SubType = XINPUT_DEVSUBTYPE_ARCADE_STICK; break;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK: c.SubType = XINPUT_DEVSUBTYPE_FLIGHT_STICK; break;
    case SDL_JOYSTICK_TYPE_DANCE_PAD: c.SubType = XINPUT_DEVSUBTYPE_DANCE_PAD; break;
    case SDL_JOYSTICK_TYPE_GUITAR: c.SubType = XINPUT_DEVSUBTYPE_GUITAR; break;
    case SDL_JOYSTICK_TYPE_DRUM_KIT: c.SubType = XINPUT_DEVSUBTYPE_DRUM_KIT; break;
    default: c.SubType = XINPUT_DEVSUBTYPE_GAMEPAD; break;
    }
    // Every control at full resolution.
    c.Gamepad.wButtons = 0xF3FF;
    c.Gamepad.bLeftTrigger = c.Gamepad.bRightTrigger = 0xFF;
    c.Gamepad.sThumbLX = c.Gamepad.sThumbLY = c.Gamepad.sThumbRX = c.Gamepad.sThumbRY = -64;
    if (SDL_GameControllerHasRumble(p))
        c.Vibration = {0xFFFF, 0xFFFF};
    *pCapabilities = c;
    return ERROR_SUCCESS;
}

}  // namespace

Source* GetSdlSource()
{
    static SdlPads s_pads;
    return &s_pads;
}

}  // namespace XInput
