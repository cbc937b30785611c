// The DirectInput source over SDL2. The system keyboard and mouse are always
// listed; their states are gathered from SDL's event stream by an event watch
// (so they follow whatever pumps SDL's events, and tests can push events
// headless); every SDL joystick is listed as a game controller. The device-id
// query answers SDL's vendor and product ids, marking with "IG_" the
// controllers that SDL knows as game controllers (those the XInput stand-in
// serves).
#include "platform/dinput/dinput_source.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace DInput {

namespace {

// PC set-1 scan codes (extended keys + 0x80) of SDL's USB-usage scancodes.
struct KeyPair {
    SDL_Scancode eSdl;
    u8 ucScanCode;
};
constexpr KeyPair s_keyPairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},       {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},            {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},            {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},            {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},            {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},            {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},       {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},          {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},            {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},            {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},            {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},            {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},            {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},        {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},            {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},            {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},            {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},            {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},        {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},            {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},            {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},            {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},            {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},       {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},       {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},         {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},     {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},           {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},           {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},           {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},           {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},          {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},   {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},         {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},     {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},         {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},      {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},         {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},         {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},          {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},          {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_AUDIOPREV, 0x90},    {SDL_SCANCODE_AUDIONEXT, 0x99},
    {SDL_SCANCODE_KP_ENTER, 0x9C},     {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_MUTE, 0xA0},         {SDL_SCANCODE_CALCULATOR, 0xA1},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},   {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2},      {SDL_SCANCODE_KP_COMMA, 0xB3},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},         {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},         {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},       {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},        {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},         {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},       {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},         {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},  {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
};

u8 ScanCodeOf(SDL_Scancode eSdl)
{
    for (const KeyPair& k : s_keyPairs)
        if (k.eSdl == eSdl)
            return k.ucScanCode;
    return 0;
}

SDL_Scancode SdlScancodeOf(u32 ulScanCode)
{
    for (const KeyPair& k : s_keyPairs)
        if (k.ucScanCode == ulScanCode)
            return k.eSdl;
    return SDL_SCANCODE_UNKNOWN;
}

constexpr u32 TokenKeyboard = 1;
constexpr u32 TokenMouse = 2;
constexpr u32 TokenFirstJoystick = 0x100;
constexpr u32 MaxOpenJoysticks = 256;

const GUID s_guidKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 'K', 'O', 'V', 'A', 'K', 'B'}};
const GUID s_guidMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 'K', 'O', 'V', 'A', 'M', 'S'}};

class SdlSource final : public Source {
public:
    HRESULT Open() override;
    void Close() override;
    void Enumerate(std::vector<DIDEVICEINSTANCEW>& rDevices) override;
    HRESULT OpenDevice(const GUID& guidInstance, u32* pulToken) override;
    void CloseDevice(u32 ulToken) override;
    bool GetDeviceInfo(u32 ulToken, DIDEVICEINSTANCEW* pInfo) override;
    HRESULT SetCooperativeLevel(u32, HWND, u32) override { return DI_OK; }
    HRESULT Acquire(u32 ulToken, u32 ulCoopFlags) override;
    void Unacquire(u32 ulToken) override;
    HRESULT Poll(u32 ulToken) override;
    HRESULT ReadState(u32 ulToken, DataFormatKind eKind, void* pData) override;
    bool GetObjectName(u32 ulToken, DataFormatKind eKind, u32 ulOffset, char16_t* pName, u32 ulCapacity) override;
    bool GetPnpDeviceIds(std::vector<std::u16string>& rIds) override;
    HWND GetParent(HWND) override { return nullptr; }
    bool HasChildStyle(HWND) override { return false; }
    bool IsForegroundWindow(HWND hWnd) override { return hWnd && Video() && SDL_GetKeyboardFocus() != nullptr; }
    bool GetCursorPos(s32* plX, s32* plY) override;
    bool SetCursorPos(s32 lX, s32 lY) override { return Video() && SDL_WarpMouseGlobal(lX, lY) == 0; }
    bool ClipCursorToClient(HWND hWnd) override;
    bool ReleaseCursorClip() override;
    // This platform has no system mouse speed.
    bool GetMouseSpeed(s32*) override { return false; }

private:
    // The window and cursor calls need SDL's video; without it (no window,
    // tests) there is no cursor to move or confine.
    static bool Video() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }
    static int EventWatch(void* pUser, SDL_Event* pEvent);
    void OnEvent(const SDL_Event& e);
    bool JoystickInstance(int lIndex, DIDEVICEINSTANCEW* pInfo);
    SDL_Joystick* Joystick(u32 ulToken);

    u32 m_ulOpen = 0;
    u32 m_ulInited = 0;  // SDL subsystems this source started

    // Keyboard and mouse, gathered from the events.
    std::mutex m_lock;
    u8 m_aucKeys[256] = {};
    u8 m_aucButtons[8] = {};
    s32 m_lMoveX = 0;
    s32 m_lMoveY = 0;
    float m_fWheel = 0.0f;  // in DirectInput units, 120 a notch
    bool m_bMouseAcquired = false;
    bool m_bRelativeMode = false;

    SDL_Joystick* m_apJoysticks[MaxOpenJoysticks] = {};
    SDL_JoystickID m_alJoystickIds[MaxOpenJoysticks] = {};
};

int SdlSource::EventWatch(void* pUser, SDL_Event* pEvent)
{
    static_cast<SdlSource*>(pUser)->OnEvent(*pEvent);
    return 0;
}

void SdlSource::OnEvent(const SDL_Event& e)
{
    std::lock_guard<std::mutex> guard(m_lock);
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (u8 code = ScanCodeOf(e.key.keysym.scancode))
            m_aucKeys[code] = e.type == SDL_KEYDOWN ? 0x80 : 0;
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID && m_bMouseAcquired) {
            m_lMoveX += e.motion.xrel;
            m_lMoveY += e.motion.yrel;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Left, right, middle, then the extra buttons, as the mouse format
        // numbers them.
        static const int s_order[] = {0, SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1,
                                      SDL_BUTTON_X2};
        for (int i = 1; i < 6; ++i)
            if (s_order[i] == e.button.button)
                m_aucButtons[i - 1] = e.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
        break;
    }
    case SDL_MOUSEWHEEL:
        if (m_bMouseAcquired) {
            float y = e.wheel.preciseY != 0.0f ? e.wheel.preciseY : static_cast<float>(e.wheel.y);
            m_fWheel += (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -y : y) * 120.0f;
        }
        break;
    default:
        break;
    }
}

HRESULT SdlSource::Open()
{
    if (m_ulOpen++ > 0)
        return DI_OK;
    m_ulInited = 0;
    // Joysticks are read in the background, as DirectInput's background
    // cooperative level does: SDL would otherwise drop their input while no
    // window of ours has the keyboard.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Joysticks when SDL can give them; keyboard and mouse need only events.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0)
        m_ulInited = SDL_INIT_JOYSTICK;
    else if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0)
        m_ulInited = SDL_INIT_EVENTS;
    SDL_AddEventWatch(&SdlSource::EventWatch, this);
    return DI_OK;
}

void SdlSource::Close()
{
    if (m_ulOpen == 0 || --m_ulOpen > 0)
        return;
    SDL_DelEventWatch(&SdlSource::EventWatch, this);
    for (u32 slot = 0; slot < MaxOpenJoysticks; ++slot) {
        if (SDL_Joystick* j = Joystick(TokenFirstJoystick + slot))
            SDL_JoystickClose(j);
        m_apJoysticks[slot] = nullptr;
    }
    if (m_ulInited)
        SDL_QuitSubSystem(m_ulInited);
    m_ulInited = 0;
}

bool SdlSource::JoystickInstance(int lIndex, DIDEVICEINSTANCEW* pInfo)
{
    SDL_JoystickGUID sdlGuid = SDL_JoystickGetDeviceGUID(lIndex);
    // Two controllers of one model share SDL's GUID: the ordinal among them
    // keeps their instance GUIDs apart.
    u8 ordinal = 0;
    for (int i = 0; i < lIndex; ++i) {
        SDL_JoystickGUID other = SDL_JoystickGetDeviceGUID(i);
        if (std::memcmp(other.data, sdlGuid.data, sizeof(other.data)) == 0)
            ++ordinal;
    }
    const u8* d = sdlGuid.data;
    std::memset(pInfo, 0, sizeof(*pInfo));
    pInfo->dwSize = sizeof(DIDEVICEINSTANCEW);
    pInfo->guidInstance.Data1 = static_cast<u32>(d[0]) | static_cast<u32>(d[1]) << 8 |
                                static_cast<u32>(d[2]) << 16 | static_cast<u32>(d[3]) << 24;
    pInfo->guidInstance.Data2 = static_cast<u16>(d[4] | d[5] << 8);
    pInfo->guidInstance.Data3 = static_cast<u16>(d[6] | d[7] << 8);
    std::memcpy(pInfo->guidInstance.Data4, d + 8, 8);
    pInfo->guidInstance.Data4[7] ^= ordinal;
    pInfo->guidProduct = MakeProductGuid(SDL_JoystickGetDeviceVendor(lIndex), SDL_JoystickGetDeviceProduct(lIndex));
    u32 type = DI8DEVTYPE_JOYSTICK;
    switch (SDL_JoystickGetDeviceType(lIndex)) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
        type = DI8DEVTYPE_GAMEPAD;
        break;
    case SDL_JOYSTICK_TYPE_WHEEL:
        type = DI8DEVTYPE_DRIVING;
        break;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_THROTTLE:
        type = DI8DEVTYPE_FLIGHT;
        break;
    default:
        break;
    }
    if (SDL_IsGameController(lIndex))
        type = DI8DEVTYPE_GAMEPAD;
    pInfo->dwDevType = type;
    const char* name = SDL_JoystickNameForIndex(lIndex);
    CopyText(pInfo->tszInstanceName, MAX_PATH, name);
    CopyText(pInfo->tszProductName, MAX_PATH, name);
    return true;
}

void SdlSource::Enumerate(std::vector<DIDEVICEINSTANCEW>& rDevices)
{
    DIDEVICEINSTANCEW info;
    std::memset(&info, 0, sizeof(info));
    info.dwSize = sizeof(info);
    info.guidInstance = s_guidKeyboard;
    info.guidProduct = s_guidKeyboard;
    info.dwDevType = DI8DEVTYPE_KEYBOARD;
    CopyText(info.tszInstanceName, MAX_PATH, "Keyboard");
    CopyText(info.tszProductName, MAX_PATH, "Keyboard");
    rDevices.push_back(info);
    info.guidInstance = s_guidMouse;
    info.guidProduct = s_guidMouse;
    info.dwDevType = DI8DEVTYPE_MOUSE;
    CopyText(info.tszInstanceName, MAX_PATH, "Mouse");
    CopyText(info.tszProductName, MAX_PATH, "Mouse");
    rDevices.push_back(info);
    if (!SDL_WasInit(SDL_INIT_JOYSTICK))
        return;
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (JoystickInstance(i, &info))
            rDevices.push_back(info);
}

HRESULT SdlSource::OpenDevice(const GUID& guidInstance, u32* pulToken)
{
    if (IsEqualGUID(guidInstance, s_guidKeyboard)) {
        *pulToken = TokenKeyboard;
        return DI_OK;
    }
    if (IsEqualGUID(guidInstance, s_guidMouse)) {
        *pulToken = TokenMouse;
        return DI_OK;
    }
    if (!SDL_WasInit(SDL_INIT_JOYSTICK))
        return DIERR_DEVICENOTREG;
    int count = SDL_NumJoysticks();
    DIDEVICEINSTANCEW info;
    for (int i = 0; i < count; ++i) {
        if (!JoystickInstance(i, &info) || !IsEqualGUID(info.guidInstance, guidInstance))
            continue;
        for (u32 slot = 0; slot < MaxOpenJoysticks; ++slot) {
            if (m_apJoysticks[slot])
                continue;
            SDL_Joystick* j = SDL_JoystickOpen(i);
            if (!j)
                return DIERR_DEVICENOTREG;
            m_apJoysticks[slot] = j;
            m_alJoystickIds[slot] = SDL_JoystickInstanceID(j);
            *pulToken = TokenFirstJoystick + slot;
            return DI_OK;
        }
        return DIERR_OUTOFMEMORY;
    }
    return DIERR_DEVICENOTREG;
}

SDL_Joystick* SdlSource::Joystick(u32 ulToken)
{
    if (ulToken < TokenFirstJoystick || ulToken >= TokenFirstJoystick + MaxOpenJoysticks)
        return nullptr;
    // After someone shut SDL's joysticks down, the handles are gone.
    u32 slot = ulToken - TokenFirstJoystick;
    SDL_Joystick* j = m_apJoysticks[slot];
    if (j && (!SDL_WasInit(SDL_INIT_JOYSTICK) || SDL_JoystickFromInstanceID(m_alJoystickIds[slot]) != j))
        m_apJoysticks[slot] = j = nullptr;
    return j;
}

void SdlSource::CloseDevice(u32 ulToken)
{
    if (ulToken == TokenMouse)
        Unacquire(ulToken);
    if (ulToken < TokenFirstJoystick || ulToken >= TokenFirstJoystick + MaxOpenJoysticks)
        return;
    if (SDL_Joystick* j = Joystick(ulToken))
        SDL_JoystickClose(j);
    m_apJoysticks[ulToken - TokenFirstJoystick] = nullptr;
}

bool SdlSource::GetDeviceInfo(u32 ulToken, DIDEVICEINSTANCEW* pInfo)
{
    if (ulToken == TokenKeyboard || ulToken == TokenMouse) {
        std::vector<DIDEVICEINSTANCEW> all;
        Enumerate(all);
        *pInfo = all[ulToken == TokenKeyboard ? 0 : 1];
        return true;
    }
    SDL_Joystick* j = Joystick(ulToken);
    if (!j || !SDL_JoystickGetAttached(j))
        return false;
    SDL_JoystickID id = SDL_JoystickInstanceID(j);
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            return JoystickInstance(i, pInfo);
    return false;
}

HRESULT SdlSource::Acquire(u32 ulToken, u32 ulCoopFlags)
{
    if (ulToken == TokenKeyboard)
        return DI_OK;
    if (ulToken == TokenMouse) {
        std::lock_guard<std::mutex> guard(m_lock);
        // Movement made before acquisition is not reported.
        m_lMoveX = m_lMoveY = 0;
        m_fWheel = 0.0f;
        m_bMouseAcquired = true;
        // Exclusive use hides the cursor and reports raw movement.
        if ((ulCoopFlags & DISCL_EXCLUSIVE) && Video())
            m_bRelativeMode = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
        return DI_OK;
    }
    SDL_Joystick* j = Joystick(ulToken);
    if (!j || !SDL_JoystickGetAttached(j))
        return DIERR_UNPLUGGED;
    return DI_OK;
}

void SdlSource::Unacquire(u32 ulToken)
{
    if (ulToken != TokenMouse)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_bMouseAcquired = false;
    if (m_bRelativeMode && Video())
        SDL_SetRelativeMouseMode(SDL_FALSE);
    m_bRelativeMode = false;
}

HRESULT SdlSource::Poll(u32 ulToken)
{
    if (ulToken == TokenKeyboard || ulToken == TokenMouse)
        return DI_NOEFFECT;
    SDL_Joystick* j = Joystick(ulToken);
    if (!j)
        return DIERR_INPUTLOST;
    SDL_JoystickUpdate();
    return SDL_JoystickGetAttached(j) ? DI_OK : DIERR_INPUTLOST;
}

HRESULT SdlSource::ReadState(u32 ulToken, DataFormatKind eKind, void* pData)
{
    u32 size = eKind == FormatKeyboard ? 256 : eKind == FormatMouse2 ? sizeof(DIMOUSESTATE2) : sizeof(DIJOYSTATE);
    std::memset(pData, 0, size);
    if (ulToken == TokenKeyboard) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (eKind == FormatKeyboard)
            std::memcpy(pData, m_aucKeys, sizeof(m_aucKeys));
        return DI_OK;
    }
    if (ulToken == TokenMouse) {
        std::lock_guard<std::mutex> guard(m_lock);
        // Relative axes: the movement since the last read.
        s32 wheel = static_cast<s32>(m_fWheel);
        if (eKind == FormatMouse2) {
            DIMOUSESTATE2* p = static_cast<DIMOUSESTATE2*>(pData);
            p->lX = m_lMoveX;
            p->lY = m_lMoveY;
            p->lZ = wheel;
            std::memcpy(p->rgbButtons, m_aucButtons, sizeof(m_aucButtons));
        }
        m_lMoveX = m_lMoveY = 0;
        m_fWheel -= static_cast<float>(wheel);
        return DI_OK;
    }
    SDL_Joystick* j = Joystick(ulToken);
    if (!j || !SDL_JoystickGetAttached(j))
        return DIERR_INPUTLOST;
    if (eKind != FormatJoystick)
        return DI_OK;
    DIJOYSTATE* p = static_cast<DIJOYSTATE*>(pData);
    s32* axes[8] = {&p->lX, &p->lY, &p->lZ, &p->lRx, &p->lRy, &p->lRz, &p->rglSlider[0], &p->rglSlider[1]};
    int axisCount = SDL_JoystickNumAxes(j);
    for (int a = 0; a < 8; ++a)
        *axes[a] = a < axisCount ? SDL_JoystickGetAxis(j, a) + 32768 : 32768;
    int hatCount = SDL_JoystickNumHats(j);
    for (int h = 0; h < 4; ++h) {
        u32 pov = 0xFFFFFFFF;
        if (h < hatCount) {
            switch (SDL_JoystickGetHat(j, h)) {
            case SDL_HAT_UP: pov = 0; break;
            case SDL_HAT_RIGHTUP: pov = 4500; break;
            case SDL_HAT_RIGHT: pov = 9000; break;
            case SDL_HAT_RIGHTDOWN: pov = 13500; break;
            case SDL_HAT_DOWN: pov = 18000; break;
            case SDL_HAT_LEFTDOWN: pov = 22500; break;
            case SDL_HAT_LEFT: pov = 27000; break;
            case SDL_HAT_LEFTUP: pov = 31500; break;
            default: break;
            }
        }
        p->rgdwPOV[h] = pov;
    }
    int buttonCount = SDL_JoystickNumButtons(j);
    for (int b = 0; b < 32 && b < buttonCount; ++b)
        p->rgbButtons[b] = SDL_JoystickGetButton(j, b) ? 0x80 : 0;
    return DI_OK;
}

bool SdlSource::GetObjectName(u32 ulToken, DataFormatKind eKind, u32 ulOffset, char16_t* pName, u32 ulCapacity)
{
    char text[64];
    if (ulToken == TokenKeyboard) {
        if (eKind != FormatKeyboard)
            return false;
        SDL_Scancode sc = SdlScancodeOf(ulOffset);
        const char* name = sc == SDL_SCANCODE_UNKNOWN ? "" : SDL_GetScancodeName(sc);
        if (!name || !*name)
            return false;
        CopyText(pName, ulCapacity, name);
        return true;
    }
    if (ulToken == TokenMouse) {
        if (eKind != FormatMouse2)
            return false;
        if (ulOffset == DIMOFS_X || ulOffset == DIMOFS_Y || ulOffset == DIMOFS_Z)
            std::snprintf(text, sizeof(text), "%s", ulOffset == DIMOFS_X ? "X-axis" : ulOffset == DIMOFS_Y ? "Y-axis" : "Wheel");
        else if (ulOffset >= DIMOFS_BUTTON0 && ulOffset < DIMOFS_BUTTON0 + 5)
            std::snprintf(text, sizeof(text), "Button %u", ulOffset - DIMOFS_BUTTON0);
        else
            return false;
        CopyText(pName, ulCapacity, text);
        return true;
    }
    SDL_Joystick* j = Joystick(ulToken);
    if (!j || eKind != FormatJoystick)
        return false;
    static const char* const s_axisNames[8] = {"X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation",
                                               "Z Rotation", "Slider", "Slider"};
    if (ulOffset < DIJOFS_POV0) {
        u32 axis = ulOffset / 4;
        if (ulOffset % 4 || static_cast<int>(axis) >= SDL_JoystickNumAxes(j))
            return false;
        std::snprintf(text, sizeof(text), "%s", s_axisNames[axis]);
    } else if (ulOffset < DIJOFS_BUTTON0) {
        u32 hat = (ulOffset - DIJOFS_POV0) / 4;
        if ((ulOffset - DIJOFS_POV0) % 4 || static_cast<int>(hat) >= SDL_JoystickNumHats(j))
            return false;
        std::snprintf(text, sizeof(text), "Hat Switch %u", hat);
    } else {
        u32 button = ulOffset - DIJOFS_BUTTON0;
        if (button >= 32 || static_cast<int>(button) >= SDL_JoystickNumButtons(j))
            return false;
        std::snprintf(text, sizeof(text), "Button %u", button);
    }
    CopyText(pName, ulCapacity, text);
    return true;
}

bool SdlSource::GetPnpDeviceIds(std::vector<std::u16string>& rIds)
{
    if (!SDL_WasInit(SDL_INIT_JOYSTICK))
        return true;
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        char text[96];
        std::snprintf(text, sizeof(text), "HID\\VID_%04X&PID_%04X%s\\%d", SDL_JoystickGetDeviceVendor(i),
                      SDL_JoystickGetDeviceProduct(i), SDL_IsGameController(i) ? "&IG_00" : "", i);
        char16_t wide[96];
        CopyText(wide, 96, text);
        rIds.emplace_back(wide);
    }
    return true;
}

bool SdlSource::GetCursorPos(s32* plX, s32* plY)
{
    int x = 0, y = 0;
    if (!Video())
        return false;
    SDL_GetGlobalMouseState(&x, &y);
    *plX = x;
    *plY = y;
    return true;
}

bool SdlSource::ClipCursorToClient(HWND hWnd)
{
    // One window gets the keyboard: confining the mouse to it is confining
    // it to its client area.
    SDL_Window* w = Video() ? SDL_GetKeyboardFocus() : nullptr;
    if (!hWnd || !w)
        return false;
    SDL_SetWindowMouseGrab(w, SDL_TRUE);
    return true;
}

bool SdlSource::ReleaseCursorClip()
{
    if (SDL_Window* w = Video() ? SDL_GetGrabbedWindow() : nullptr)
        SDL_SetWindowMouseGrab(w, SDL_FALSE);
    return true;
}

}  // namespace

Source* GetSdlSource()
{
    static SdlSource s_source;
    return &s_source;
}

}  // namespace DInput
