/*
 * Turns raw DirectInput state of keyboards, mice and joysticks into numbered control values, with
 * shared device handling in a base class and the per-device layouts in three subclasses. A device
 * is created first, which sets its data format, probes its objects and fills its names; then it is
 * acquired and read once a frame. Two state buffers alternate, so the last frame stays available
 * beside the current one. Failures of acquiring, polling or reading go through one rule that
 * either leaves the interface in place for another acquire or gives it up, after which the device
 * has to be created again.
 */
#include "engine/foundation/inp_device.h"

#include "platform/dinput/dinput_source.h"
#include "trov/core/trov_memory.h"

#include <cstring>

using namespace DInput;

namespace {

// A joystick axis or slider within this of its centre counts as at rest.
constexpr s32 c_lIdleRange = 6007;
// Beyond the centre dead zone an axis spans 27306 steps: this is the
// single-precision float nearest 1 / 27306.
constexpr float c_fAxisScale = 3.6621987e-5f;
// Together with the 27306-step span this reaches the end of the range: 32768 + 5461 + 27306 =
// 65535. The same width decides whether a slider counts as centred on its first read.
constexpr s32 c_lAxisDeadZone = 5461;
constexpr s32 c_lThrottleDeadZone = 2047;
// One wheel notch (120) reads 1.
constexpr float c_fWheelScale = 0.008333334f;

// Copies the text and its terminator into memory from the default allocator, which the caller must
// free with Trov::Free. Returns null when the allocation fails; a null name slot later reads as an
// empty name.
char16_t* DupText(const char16_t* pText)
{
    u32 n = 0;
    while (pText[n])
        ++n;
    char16_t* p = static_cast<char16_t*>(Trov::GetDefaultAllocator()->Alloc((n + 1) * sizeof(char16_t)));
    if (p) {
        std::memcpy(p, pText, n * sizeof(char16_t));
        p[n] = 0;
    }
    return p;
}

// DirectInput reports a pressed key or button in the high bit of its byte; the low bits are not
// part of that test.
bool Down(u8 ucByte)
{
    return (ucByte & 0x80) != 0;
}

bool AnyDown(const u8* pBytes, u32 ulCount)
{
    for (u32 i = 0; i < ulCount; ++i)
        if (Down(pBytes[i]))
            return true;
    return false;
}

}  // namespace

GUID INP_fn_stDInputGuid(const ENG_st_Guid& rGuid)
{
    GUID r;
    r.Data1 = rGuid.ulData1;
    r.Data2 = rGuid.uwData2;
    r.Data3 = rGuid.uwData3;
    std::memcpy(r.Data4, rGuid.aucData4, sizeof(r.Data4));
    return r;
}

ENG_st_Guid INP_fn_stEngineGuid(const GUID& rGuid)
{
    ENG_st_Guid r;
    r.ulData1 = rGuid.Data1;
    r.uwData2 = rGuid.Data2;
    r.uwData3 = rGuid.Data3;
    std::memcpy(r.aucData4, rGuid.Data4, sizeof(r.aucData4));
    return r;
}

// ---------------------------------------------------------------------------
// INP_cl_Device

INP_cl_Device::INP_cl_Device() = default;

// Unacquires before releasing the interface, then frees the names, which are separate allocations
// owned by this object.
INP_cl_Device::~INP_cl_Device()
{
    if (m_poDevice) {
        if (m_ucAcquired)
            m_poDevice->Unacquire();
        m_poDevice->Release();
        m_poDevice = nullptr;
    }
    vFreeNames();
}

// Nulls each slot after freeing it, so the names can be freed again on a refill or in the
// destructor without touching old memory.
void INP_cl_Device::vFreeNames()
{
    for (char16_t*& p : m_apwszNames) {
        Trov::Free(p);
        p = nullptr;
    }
}

// Needs the data format to be set, because objects are looked up by their offset in it. Old names
// are freed first, so creating the device again does not leak them. A control without an offset,
// or whose lookup fails, keeps a null slot. Controls sharing an offset get the same name, as the
// eight directions of a joystick hat do.
void INP_cl_Device::vFillNames()
{
    vFreeNames();
    u32 count = ulGetControlCount();
    DIDEVICEOBJECTINSTANCEW info;
    for (u32 c = 0; c < count && c < c_ulMaxNames; ++c) {
        s32 offset = lGetControlOffset(c);
        if (offset < 0)
            continue;
        std::memset(&info, 0, sizeof(info));
        info.dwSize = sizeof(info);
        if (Succeeded(m_poDevice->GetObjectInfo(&info, static_cast<u32>(offset), DIPH_BYOFFSET)))
            m_apwszNames[c] = DupText(info.tszName);
    }
}

// An existing interface is reused, and only a missing one is created from the instance GUID. If
// the data format is refused the interface is released, so the next call starts from CreateDevice
// again.
bool INP_cl_Device::bCreate(IDirectInput8* poDirectInput)
{
    if (!m_poDevice) {
        if (!poDirectInput || Failed(poDirectInput->CreateDevice(INP_fn_stDInputGuid(m_stInstanceGuid), &m_poDevice, nullptr)))
            return false;
    } else if (m_ucAcquired) {
        // The data format cannot change under an acquired device.
        m_poDevice->Unacquire();
    }
    m_ucAcquired = 0;
    vClearState(true);
    m_ucReported = 0;
    if (Failed(m_poDevice->SetDataFormat(pGetDataFormat()))) {
        m_poDevice->Release();
        m_poDevice = nullptr;
        m_ucCreated = 0;
        return false;
    }
    // Probing and naming both look objects up by data-format offset, so they have to follow
    // SetDataFormat.
    vProbeObjects();
    vFillNames();
    m_ucCreated = 1;
    return true;
}

// Zeroing both buffers makes the previous and current states agree, so no press or release appears
// to happen across a reset.
void INP_cl_Device::vClearState(bool bResetIdle)
{
    m_ulCurrentBuffer = 0;
    vClearBuffer(0);
    vClearBuffer(1);
    if (bResetIdle)
        m_fIdleTime = 0.0f;
}

// The text belongs to the device and is freed when bCreate fills the names again, so callers must
// not keep the pointer beyond that.
const char16_t* INP_cl_Device::pwszGetControlName(u32 ulControl)
{
    return ulControl < c_ulMaxNames && m_apwszNames[ulControl] ? m_apwszNames[ulControl] : u"";
}

const char16_t* INP_cl_Device::pwszGetName()
{
    m_awcName[0] = 0;
    DIDEVICEINSTANCEW info;
    if (m_poDevice && Succeeded(m_poDevice->GetDeviceInfo(&info)))
        CopyText(m_awcName, MAX_PATH, info.tszInstanceName);
    return m_awcName;
}

// The names are left in place here; the next successful bCreate or the destructor frees them.
void INP_cl_Device::vDropInterface()
{
    if (m_poDevice) {
        m_poDevice->Unacquire();
        m_poDevice->Release();
        m_poDevice = nullptr;
    }
    m_ucCreated = 0;
    m_ucAcquired = 0;
}

// Callers must have checked the interface and set the cooperative level beforehand, as DirectInput
// refuses to change that level while a device is acquired.
bool INP_cl_Device::bAcquireNow()
{
    HRESULT hr = m_poDevice->Acquire();
    if (Failed(hr)) {
        vApplyErrorRule(hr);
        return false;
    }
    m_ucAcquired = 1;
    return true;
}

void INP_cl_Device::vApplyErrorRule(HRESULT hr)
{
    m_ucAcquired = 0;
    // These conditions can pass, for instance when the window loses the foreground, so the
    // interface is kept and a later bAcquire can try again.
    if (hr == DIERR_NOTACQUIRED || hr == DIERR_INPUTLOST || hr == DIERR_OTHERAPPHASPRIO || hr == E_PENDING) {
        if (m_poDevice)
            m_poDevice->Unacquire();
        return;
    }
    vDropInterface();
}

// DirectInput wants a top-level window for the cooperative level, while callers may pass a child
// window. Null gives null, and a window without the child style is returned unchanged.
HWND INP_cl_Device::hTopLevel(HWND hWnd)
{
    // Bounded, so that a parent loop cannot hang the frame.
    for (u32 depth = 0; hWnd && depth < 64 && HasChildStyle(hWnd); ++depth) {
        HWND parent = GetParent(hWnd);
        if (!parent)
            break;
        hWnd = parent;
    }
    return hWnd;
}

bool INP_cl_Device::bReadFrame(float fDt)
{
    if (!m_ucAcquired || !m_poDevice)
        return false;
    HRESULT hr = m_poDevice->Poll();
    if (Failed(hr)) {
        vApplyErrorRule(hr);
        return false;
    }
    // The read goes into the buffer that is not current, and the switch happens only on success,
    // so a failed read leaves the current index and the idle time as they were.
    u32 next = 1 - m_ulCurrentBuffer;
    hr = hrRead(next);
    if (Failed(hr)) {
        vApplyErrorRule(hr);
        return false;
    }
    m_ulCurrentBuffer = next;
    if (bIsIdle())
        m_fIdleTime += fDt;
    else
        m_fIdleTime = 0.0f;
    return true;
}

// Swapping before clearing keeps the last state as the previous one for a frame: a key that was
// held reads 0 now and 1 before, so its release can be seen. A second skipped frame clears the
// other buffer too.
void INP_cl_Device::vSkipFrame(float fDt)
{
    m_ulCurrentBuffer = 1 - m_ulCurrentBuffer;
    m_fIdleTime += fDt;
    vClearBuffer(m_ulCurrentBuffer);
}

// ---------------------------------------------------------------------------
// INP_cl_Keyboard

bool INP_cl_Keyboard::bAcquire(HWND hWnd, bool)
{
    if (m_ucAcquired)
        return true;
    if (!hWnd || !m_poDevice)
        return false;
    // The level is foreground and non-exclusive, with the Windows key disabled while the keyboard
    // is acquired. A refusal here drops the interface outright instead of going through the error
    // rule.
    if (Failed(m_poDevice->SetCooperativeLevel(hTopLevel(hWnd), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY))) {
        vDropInterface();
        return false;
    }
    return bAcquireNow();
}

bool INP_cl_Keyboard::bIsIdle()
{
    return !AnyDown(m_aaucState[m_ulCurrentBuffer], 255);
}

float INP_cl_Keyboard::fGetValue(u32 ulControl, bool bPrevious)
{
    if (ulControl >= 255)
        return 0.0f;
    return Down(m_aaucState[ulBuffer(bPrevious)][ulControl]) ? 1.0f : 0.0f;
}

// The kinds follow the values fGetValue returns: 2 reads 0 or 1, 1 is signed, 3 (joystick sliders
// only) runs from 0 to 1, and 0 means no such control.
u8 INP_cl_Keyboard::ucGetControlKind(u32 ulControl)
{
    return ulControl < 255 ? 2 : 0;
}

// Key codes serve directly as control numbers, since a key's code is also its offset in the
// keyboard state. An unknown action gives -1.
s32 INP_cl_Keyboard::lGetStandardControl(u32 ulAction)
{
    return ulAction == 1 ? static_cast<s32>(DIK_RETURN) : ulAction == 2 ? static_cast<s32>(DIK_ESCAPE) : -1;
}

// Only a null window releases the device; with a window the call changes nothing.
void INP_cl_Keyboard::vRelease(HWND hWnd, bool)
{
    if (!hWnd && m_poDevice) {
        m_poDevice->Unacquire();
        m_ucAcquired = 0;
    }
}

HRESULT INP_cl_Keyboard::hrRead(u32 ulBuffer)
{
    if (!m_poDevice)
        return DIERR_NOTINITIALIZED;
    // The full 256 bytes are requested because the size must match the keyboard data format,
    // although control numbers stop at 254.
    return m_poDevice->GetDeviceState(sizeof(m_aaucState[0]), m_aaucState[ulBuffer & 1]);
}

void INP_cl_Keyboard::vClearBuffer(u32 ulBuffer)
{
    std::memset(m_aaucState[ulBuffer & 1], 0, sizeof(m_aaucState[0]));
}

// ---------------------------------------------------------------------------
// INP_cl_Mouse

INP_cl_Mouse::INP_cl_Mouse()
{
    s32 speed = 0;
    if (GetMouseSpeed(&speed)) {
        if (speed < 1)
            speed = 1;
        if (speed > 20)
            speed = 20;
        // Speeds 1 to 20 become 0.05 to 1.0; speed 10 gives 0.5, the same as the member's default
        // when the query fails.
        m_fSensitivity = static_cast<float>(speed) * 0.05f;
    }
}

bool INP_cl_Mouse::bAcquire(HWND hWnd, bool bExclusive)
{
    if (m_ucAcquired && (m_ucExclusive != 0) == bExclusive)
        return true;
    // Changing between exclusive and shared use needs the device unacquired first; these arguments
    // force that and also lift any cursor clip.
    vRelease(nullptr, false);
    if (!hWnd || !m_poDevice)
        return false;
    HWND top = hTopLevel(hWnd);
    HRESULT hr;
    if (bExclusive) {
        // The sentinel marks that there is no position to restore, so a failed query makes the
        // later restore do nothing.
        if (!GetCursorPos(&m_lSavedCursorX, &m_lSavedCursorY))
            m_lSavedCursorX = m_lSavedCursorY = c_lNoCursor;
        hr = m_poDevice->SetCooperativeLevel(top, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    } else {
        // Coming back from exclusive use: the cursor reappears where it was.
        if (m_lSavedCursorX != c_lNoCursor) {
            SetCursorPos(m_lSavedCursorX, m_lSavedCursorY);
            m_lSavedCursorX = m_lSavedCursorY = c_lNoCursor;
        }
        hr = m_poDevice->SetCooperativeLevel(top, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
        // Clipping only in the foreground keeps the cursor from being confined while another
        // application is in use. The clip takes the caller's own window, not the top-level one.
        if (IsForegroundWindow(top))
            ClipCursorToClient(hWnd);
    }
    m_ucExclusive = bExclusive ? 1 : 0;
    if (Failed(hr)) {
        vDropInterface();
        return false;
    }
    return bAcquireNow();
}

bool INP_cl_Mouse::bIsIdle()
{
    const DIMOUSESTATE2& s = m_astState[m_ulCurrentBuffer];
    if (AnyDown(s.rgbButtons, 8))
        return false;
    // Movement or wheel change of one count either way still counts as idle, so slight jitter does
    // not restart the idle time.
    auto small = [](s32 v) { return v >= -1 && v <= 1; };
    return small(s.lX) && small(s.lY) && small(s.lZ);
}

float INP_cl_Mouse::fGetValue(u32 ulControl, bool bPrevious)
{
    const DIMOUSESTATE2& s = m_astState[ulBuffer(bPrevious)];
    if (ulControl < 8)
        return Down(s.rgbButtons[ulControl]) ? 1.0f : 0.0f;
    switch (ulControl) {
    case 8:
        // Movement is the count since the previous read, not a position, and is not limited to
        // -1..1: 6 counts at sensitivity 0.5 read 3.0. The wheel below ignores the sensitivity.
        return static_cast<float>(s.lX) * m_fSensitivity;
    case 9:
        return static_cast<float>(s.lY) * m_fSensitivity;
    case 10:
        return static_cast<float>(s.lZ) * c_fWheelScale;
    default:
        return 0.0f;
    }
}

u8 INP_cl_Mouse::ucGetControlKind(u32 ulControl)
{
    return ulControl < 8 ? 2 : ulControl <= 10 ? 1 : 0;
}

s32 INP_cl_Mouse::lGetStandardControl(u32 ulAction)
{
    return ulAction == 1 ? 0 : ulAction == 2 ? 3 : -1;
}

void INP_cl_Mouse::vRelease(HWND hWnd, bool bExclusive)
{
    // The device stays acquired only when a window and exclusive use are both given; the cursor
    // clip is lifted in every case.
    if (!(hWnd && bExclusive) && m_poDevice) {
        m_poDevice->Unacquire();
        m_ucAcquired = 0;
    }
    ReleaseCursorClip();
}

HRESULT INP_cl_Mouse::hrRead(u32 ulBuffer)
{
    if (!m_poDevice)
        return DIERR_NOTINITIALIZED;
    return m_poDevice->GetDeviceState(sizeof(DIMOUSESTATE2), &m_astState[ulBuffer & 1]);
}

void INP_cl_Mouse::vClearBuffer(u32 ulBuffer)
{
    m_astState[ulBuffer & 1] = DIMOUSESTATE2();
}

s32 INP_cl_Mouse::lGetControlOffset(u32 ulControl)
{
    if (ulControl < 8)
        return static_cast<s32>(DIMOFS_BUTTON0 + ulControl);
    switch (ulControl) {
    case 8:
        return DIMOFS_X;
    case 9:
        return DIMOFS_Y;
    case 10:
        return DIMOFS_Z;
    default:
        return -1;
    }
}

// ---------------------------------------------------------------------------
// INP_cl_Joystick

INP_cl_Joystick::INP_cl_Joystick() = default;

// Subtracting the dead-zone edge makes the value grow from 0 instead of jumping: raw 38229 reads 0
// and 51882 reads 13653 / 27306 = 0.5. The low side is one step longer, so raw 0 would give
// slightly under -1 and is clamped.
float INP_cl_Joystick::fNormaliseAxis(s32 lRaw)
{
    s32 d = lRaw - 32768;
    if (d >= -c_lAxisDeadZone && d <= c_lAxisDeadZone)
        return 0.0f;
    if (d > 0)
        return static_cast<float>(lRaw - (32768 + c_lAxisDeadZone)) * c_fAxisScale;
    float v = static_cast<float>(lRaw - (32768 - c_lAxisDeadZone)) * c_fAxisScale;
    return v < -1.0f ? -1.0f : v;
}

bool INP_cl_Joystick::bAcquire(HWND, bool)
{
    if (m_ucAcquired)
        return true;
    if (!m_poDevice)
        return false;
    // Joysticks are read in the background: no window needed.
    HRESULT hr = m_poDevice->SetCooperativeLevel(nullptr, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    if (Failed(hr)) {
        vApplyErrorRule(hr);
        return false;
    }
    return bAcquireNow();
}

// The idle range is wider than the value dead zone, so an axis can read about 0.02 and still be
// idle. Sliders are not looked at, since a throttle may rest anywhere.
bool INP_cl_Joystick::bIsIdle()
{
    const DIJOYSTATE& s = m_astState[m_ulCurrentBuffer];
    if (AnyDown(s.rgbButtons, 32))
        return false;
    for (u32 pov : s.rgdwPOV)
        if ((pov & 0xFFFF) != 0xFFFF)
            return false;
    // This order must match the axis entries of the object enumeration, because the index is added
    // to c_ulX to skip axes the device lacks.
    const s32 axes[6] = {s.lX, s.lY, s.lZ, s.lRx, s.lRy, s.lRz};
    for (u32 a = 0; a < 6; ++a) {
        s32 d = axes[a] - 32768;
        if (m_aucHas[c_ulX + a] && (d < -c_lIdleRange || d > c_lIdleRange))
            return false;
    }
    return true;
}

float INP_cl_Joystick::fGetValue(u32 ulControl, bool bPrevious)
{
    const DIJOYSTATE& s = m_astState[ulBuffer(bPrevious)];
    if (ulControl < 32)
        return Down(s.rgbButtons[ulControl]) ? 1.0f : 0.0f;
    if (ulControl < 64) {
        // Controls 32 to 63 are four hats of eight directions. Hats report hundredths of a degree,
        // with a low word of 0xFFFF when centred. 9000 gives 11250 / 4500 = 2, so control 34 of
        // the first hat reads 1; 34000 gives 8, which wraps to 0, up. A diagonal sets its own
        // control only, not its two neighbours.
        u32 pov = s.rgdwPOV[(ulControl - 32) / 8];
        // Eight 45-degree sectors clockwise from up.
        return (pov & 0xFFFF) != 0xFFFF && ((pov + 2250) / 4500) % 8 == (ulControl - 32) % 8 ? 1.0f : 0.0f;
    }
    if (ulControl < 66) {
        u32 slider = ulControl - 64;
        if (!m_aucHas[c_ulSlider0 + slider])
            return 0.0f;
        // Sliders are inverted, so raw 0 is the full value. As a throttle, raw 31744 becomes 33791
        // and reads (33791 - 2047) / 63488 = 0.5.
        s32 c = 65535 - s.rglSlider[slider];
        if (m_aucSliderCentred[slider])
            return fNormaliseAxis(c);
        if (c <= c_lThrottleDeadZone)
            return 0.0f;
        return static_cast<float>(c - c_lThrottleDeadZone) / static_cast<float>(65535 - c_lThrottleDeadZone);
    }
    if (ulControl < 72) {
        u32 a = ulControl - 66;
        if (!m_aucHas[c_ulX + a])
            return 0.0f;
        // Y and Ry are inverted so that their low raw end reads positive: raw 0 becomes 65535 and
        // reads 1.
        const s32 raw[6] = {s.lX, 65535 - s.lY, s.lZ, s.lRx, 65535 - s.lRy, s.lRz};
        return fNormaliseAxis(raw[a]);
    }
    return 0.0f;
}

u8 INP_cl_Joystick::ucGetControlKind(u32 ulControl)
{
    if (ulControl < 64)
        return 2;
    // A slider reports kind 3 until a first successful read finds it centred, so a kind taken
    // before that read can change.
    if (ulControl < 66)
        return m_aucSliderCentred[ulControl - 64] ? 1 : 3;
    return ulControl < 72 ? 1 : 0;
}

s32 INP_cl_Joystick::lGetStandardControl(u32 ulAction)
{
    return ulAction == 1 ? 0 : ulAction == 2 ? 1 : -1;
}

void INP_cl_Joystick::vRelease(HWND hWnd, bool)
{
    if (!hWnd && m_poDevice) {
        m_poDevice->Unacquire();
        m_ucAcquired = 0;
    }
}

HRESULT INP_cl_Joystick::hrRead(u32 ulBuffer)
{
    if (!m_poDevice)
        return DIERR_NOTINITIALIZED;
    DIJOYSTATE& s = m_astState[ulBuffer & 1];
    HRESULT hr = m_poDevice->GetDeviceState(sizeof(DIJOYSTATE), &s);
    if (Failed(hr))
        return hr;
    // The first read tells a slider resting in the middle (an axis) from one
    // resting at an end (a throttle).
    for (u32 i = 0; i < 2; ++i) {
        if (!m_aucFirstReadPending[i])
            continue;
        // The choice is made once per slider and only after a successful fetch; moving the slider
        // later does not alter it. Raw 32768 gives a distance of -1, an axis, while raw 0 gives
        // 32767, a throttle.
        m_aucFirstReadPending[i] = 0;
        s32 d = (65535 - s.rglSlider[i]) - 32768;
        m_aucSliderCentred[i] = d >= -c_lAxisDeadZone && d <= c_lAxisDeadZone ? 1 : 0;
    }
    return hr;
}

void INP_cl_Joystick::vClearBuffer(u32 ulBuffer)
{
    m_astState[ulBuffer & 1] = DIJOYSTATE();
}

s32 INP_cl_Joystick::lGetControlOffset(u32 ulControl)
{
    if (ulControl < 32)
        return static_cast<s32>(DIJOFS_BUTTON0 + ulControl);
    if (ulControl < 64)
        return static_cast<s32>(DIJOFS_POV0 + 4 * ((ulControl - 32) / 8));
    if (ulControl < 66)
        return static_cast<s32>(DIJOFS_SLIDER0 + 4 * (ulControl - 64));
    // The six axes are the first 4-byte fields of the joystick state, in control order, so control
    // 67 (Y) has offset 4.
    if (ulControl < 72)
        return static_cast<s32>(4 * (ulControl - 66));
    return -1;
}

// The offsets must stay in the order of the object enumeration, which indexes m_aucHas. An object
// that is not found makes its axis or slider read 0.
void INP_cl_Joystick::vProbeObjects()
{
    static const u32 s_offsets[c_ulObjectCount] = {DIJOFS_SLIDER0, DIJOFS_SLIDER1, DIJOFS_X,  DIJOFS_Y,
                                                   DIJOFS_Z,       DIJOFS_RX,      DIJOFS_RY, DIJOFS_RZ};
    DIDEVICEOBJECTINSTANCEW info;
    for (u32 i = 0; i < c_ulObjectCount; ++i) {
        std::memset(&info, 0, sizeof(info));
        info.dwSize = sizeof(info);
        m_aucHas[i] = Succeeded(m_poDevice->GetObjectInfo(&info, s_offsets[i], DIPH_BYOFFSET)) ? 1 : 0;
    }
}
