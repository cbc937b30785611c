#pragma once
// The input layer's DirectInput 8: device enumeration, devices with the three
// standard data formats, cooperative levels, acquire/poll/state, object names
// by data-format offset and device information, with DirectInput's result
// codes. Underneath sits a state source (dinput_source.h): SDL2's keyboard,
// mouse and joystick by default, or a script of states installed by tests.
//
// Everything lives in namespace DInput so that these Windows-shaped names
// never meet the window stand-in's.
#include "platform/base/plt_types.h"

namespace DInput {

using HRESULT = s32;
using HWND = void*;  // the window the engine hands over; opaque here

constexpr HRESULT Code(u32 ulValue) { return static_cast<HRESULT>(ulValue); }
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Results.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT DI_OK = S_OK;
constexpr HRESULT DI_NOEFFECT = S_FALSE;  // e.g. Poll on a device that needs none
constexpr HRESULT E_PENDING = Code(0x8000000A);
constexpr HRESULT E_NOINTERFACE = Code(0x80004002);
constexpr HRESULT E_FAIL = Code(0x80004005);
constexpr HRESULT DIERR_GENERIC = E_FAIL;
constexpr HRESULT DIERR_OBJECTNOTFOUND = Code(0x80070002);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = Code(0x80070005);
constexpr HRESULT DIERR_NOTACQUIRED = Code(0x8007000C);
constexpr HRESULT DIERR_OUTOFMEMORY = Code(0x8007000E);
constexpr HRESULT DIERR_NOTINITIALIZED = Code(0x80070015);
constexpr HRESULT DIERR_INPUTLOST = Code(0x8007001E);
constexpr HRESULT DIERR_INVALIDPARAM = Code(0x80070057);
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = Code(0x8007047E);
constexpr HRESULT DIERR_ACQUIRED = Code(0x800700AA);
constexpr HRESULT DIERR_DEVICENOTREG = Code(0x80040154);
constexpr HRESULT DIERR_UNPLUGGED = Code(0x80040209);

constexpr u32 DIRECTINPUT_VERSION = 0x0800;

// Enumeration.
constexpr u32 DI8DEVCLASS_ALL = 0;
constexpr u32 DIEDFL_ATTACHEDONLY = 0x1;
constexpr s32 DIENUM_STOP = 0;
constexpr s32 DIENUM_CONTINUE = 1;

// Device types: the low byte of a device's type word.
constexpr u32 DI8DEVTYPE_DEVICE = 0x11;
constexpr u32 DI8DEVTYPE_MOUSE = 0x12;
constexpr u32 DI8DEVTYPE_KEYBOARD = 0x13;
constexpr u32 DI8DEVTYPE_JOYSTICK = 0x14;
constexpr u32 DI8DEVTYPE_GAMEPAD = 0x15;
constexpr u32 DI8DEVTYPE_DRIVING = 0x16;
constexpr u32 DI8DEVTYPE_FLIGHT = 0x17;
constexpr u32 DI8DEVTYPE_1STPERSON = 0x18;
constexpr u32 DI8DEVTYPE_DEVICECTRL = 0x19;
constexpr u32 DI8DEVTYPE_SCREENPOINTER = 0x1A;
constexpr u32 DI8DEVTYPE_REMOTE = 0x1B;
constexpr u32 DI8DEVTYPE_SUPPLEMENTAL = 0x1C;
constexpr u32 GetDeviceType(u32 ulDevType) { return ulDevType & 0xFF; }

// Cooperative levels.
constexpr u32 DISCL_EXCLUSIVE = 0x1;
constexpr u32 DISCL_NONEXCLUSIVE = 0x2;
constexpr u32 DISCL_FOREGROUND = 0x4;
constexpr u32 DISCL_BACKGROUND = 0x8;
constexpr u32 DISCL_NOWINKEY = 0x10;

// How GetObjectInfo names its object.
constexpr u32 DIPH_BYOFFSET = 1;

struct GUID {
    u32 Data1;
    u16 Data2;
    u16 Data3;
    u8 Data4[8];
};
bool IsEqualGUID(const GUID& a, const GUID& b);

constexpr u32 MAX_PATH = 260;

struct DIDEVICEINSTANCEW {
    u32 dwSize;
    GUID guidInstance;
    GUID guidProduct;
    u32 dwDevType;
    char16_t tszInstanceName[MAX_PATH];
    char16_t tszProductName[MAX_PATH];
};

struct DIDEVICEOBJECTINSTANCEW {
    u32 dwSize;
    u32 dwOfs;  // the object's offset in the data format
    char16_t tszName[MAX_PATH];
};

// The standard mouse format with eight buttons: relative x, y and wheel.
struct DIMOUSESTATE2 {
    s32 lX;
    s32 lY;
    s32 lZ;
    u8 rgbButtons[8];
};
static_assert(sizeof(DIMOUSESTATE2) == 20);

// The standard joystick format: axes 0 to 65535 (centre 32768), hats in
// hundredths of a degree clockwise from up (low word 0xFFFF when centred).
struct DIJOYSTATE {
    s32 lX;
    s32 lY;
    s32 lZ;
    s32 lRx;
    s32 lRy;
    s32 lRz;
    s32 rglSlider[2];
    u32 rgdwPOV[4];
    u8 rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80);

// Offsets of the joystick format's objects.
constexpr u32 DIJOFS_X = 0;
constexpr u32 DIJOFS_Y = 4;
constexpr u32 DIJOFS_Z = 8;
constexpr u32 DIJOFS_RX = 12;
constexpr u32 DIJOFS_RY = 16;
constexpr u32 DIJOFS_RZ = 20;
constexpr u32 DIJOFS_SLIDER0 = 24;
constexpr u32 DIJOFS_SLIDER1 = 28;
constexpr u32 DIJOFS_POV0 = 32;
constexpr u32 DIJOFS_BUTTON0 = 48;
// Offsets of the mouse format's objects.
constexpr u32 DIMOFS_X = 0;
constexpr u32 DIMOFS_Y = 4;
constexpr u32 DIMOFS_Z = 8;
constexpr u32 DIMOFS_BUTTON0 = 12;

// The key a keyboard state byte stands for is its scan code (PC set 1, the
// extended keys with 0x80 added); these are the ones the engine names.
constexpr u32 DIK_ESCAPE = 0x01;
constexpr u32 DIK_RETURN = 0x1C;
constexpr u32 DIK_SPACE = 0x39;

// A data format: which of the three standard layouts, and its size.
enum DataFormatKind : u32 { FormatKeyboard = 1, FormatMouse2 = 2, FormatJoystick = 3 };
struct DIDATAFORMAT {
    u32 dwDataSize;
    DataFormatKind eKind;
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse2;
extern const DIDATAFORMAT c_dfDIJoystick;

class Source;
class IDirectInput8;

class IDirectInputDevice8 {
public:
    u32 AddRef();
    u32 Release();
    HRESULT SetDataFormat(const DIDATAFORMAT* pFormat);
    HRESULT SetCooperativeLevel(HWND hWnd, u32 ulFlags);
    HRESULT Acquire();
    HRESULT Unacquire();
    HRESULT Poll();
    HRESULT GetDeviceState(u32 ulSize, void* pData);
    HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEW* pInfo, u32 ulObject, u32 ulHow);
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* pInfo);

private:
    friend class IDirectInput8;
    IDirectInputDevice8(IDirectInput8* pParent, Source* pSource, u32 ulToken);
    ~IDirectInputDevice8();

    IDirectInput8* m_pParent;  // a device keeps its interface alive
    Source* m_pSource;
    u32 m_ulToken;
    u32 m_ulRefCount = 1;
    const DIDATAFORMAT* m_pFormat = nullptr;
    u32 m_ulCoopFlags = 0;
    bool m_bCoopSet = false;
    bool m_bAcquired = false;
};

using LPDIENUMDEVICESCALLBACKW = s32 (*)(const DIDEVICEINSTANCEW* pInstance, void* pRef);

class IDirectInput8 {
public:
    u32 AddRef();
    u32 Release();
    HRESULT EnumDevices(u32 ulDevClass, LPDIENUMDEVICESCALLBACKW pCallback, void* pRef, u32 ulFlags);
    HRESULT CreateDevice(const GUID& guidInstance, IDirectInputDevice8** ppDevice, void* pOuter);

private:
    friend HRESULT DirectInput8Create(void*, u32, IDirectInput8**, void*);
    explicit IDirectInput8(Source* pSource) : m_pSource(pSource) {}
    ~IDirectInput8();

    Source* m_pSource;
    u32 m_ulRefCount = 1;
};

// Creates the interface on the current source; version must be 0x0800.
HRESULT DirectInput8Create(void* hInstance, u32 ulVersion, IDirectInput8** ppOut, void* pOuter);

// The few window and desktop calls the input devices make beside
// DirectInput, answered by the same source so that tests can script them.
HWND GetParent(HWND hWnd);
bool HasChildStyle(HWND hWnd);
// True when the window is the one that receives keyboard input now.
bool IsForegroundWindow(HWND hWnd);
bool GetCursorPos(s32* plX, s32* plY);
bool SetCursorPos(s32 lX, s32 lY);
// Confines the cursor to the window's client rectangle in screen coordinates.
bool ClipCursorToClient(HWND hWnd);
// Frees any cursor confinement.
bool ReleaseCursorClip();
// The system mouse speed, 1 to 20; false when the system cannot tell.
bool GetMouseSpeed(s32* plSpeed);

}  // namespace DInput
