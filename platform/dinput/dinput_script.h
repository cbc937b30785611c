#pragma once
// A DirectInput source driven by a script of states: tests add devices, set
// the state each read returns, make calls fail with chosen codes and play the
// desktop (cursor, foreground window, mouse speed) and the device-id query.
#include "platform/dinput/dinput_source.h"

#include <map>
#include <string>
#include <vector>

namespace DInput {

class ScriptedSource : public Source {
public:
    // Joystick objects, one bit each: the six axes, then the two sliders.
    enum : u32 {
        AxisX = 0x01,
        AxisY = 0x02,
        AxisZ = 0x04,
        AxisRx = 0x08,
        AxisRy = 0x10,
        AxisRz = 0x20,
        Slider0 = 0x40,
        Slider1 = 0x80,
    };

    struct Device {
        DIDEVICEINSTANCEW stInstance;
        bool bAttached = true;
        // What the next reads return.
        u8 aucKeys[256] = {};
        DIMOUSESTATE2 stMouse = {};
        DIJOYSTATE stJoystick = {};
        // Joystick objects.
        u32 ulAxes = 0;
        u32 ulPovs = 0;
        u32 ulButtons = 0;
        // Results to give: the next read only, and every acquisition and
        // cooperative-level call while set (S_OK by default).
        HRESULT hrNextRead = S_OK;
        HRESULT hrAcquire = S_OK;
        HRESULT hrCooperativeLevel = S_OK;
        // What the device saw.
        u32 ulOpen = 0;  // interfaces open on it now
        bool bAcquired = false;
        HWND hCoopWindow = nullptr;
        u32 ulCoopFlags = 0;
        u32 ulReads = 0;
    };

    ScriptedSource();

    // Each answers the device's id, from 0; its instance GUID is InstanceGuid(id).
    u32 AddKeyboard();
    u32 AddMouse();
    u32 AddJoystick(u32 ulDevType, u16 uwVendor, u16 uwProduct, u32 ulAxes, u32 ulPovs, u32 ulButtons);
    static GUID InstanceGuid(u32 ulId);

    Device& GetDevice(u32 ulId) { return m_devices[ulId]; }
    void SetKey(u32 ulId, u32 ulScanCode, bool bDown);
    // Plugging keeps the device's id and GUID; an unplugged device is not
    // enumerated, fails acquisition with DIERR_UNPLUGGED and reads with
    // DIERR_INPUTLOST.
    void SetAttached(u32 ulId, bool bAttached);

    // DirectInput8Create fails while set.
    bool m_bOpenFails = false;
    u32 m_ulOpen = 0;

    // Plug-and-play device ids; the query service is missing while
    // m_bPnpAvailable is false.
    std::vector<std::u16string> m_pnpIds;
    bool m_bPnpAvailable = true;

    // Desktop.
    std::map<HWND, HWND> m_parents;   // window -> parent
    std::vector<HWND> m_childStyled;  // windows with the child style
    HWND m_hForeground = nullptr;
    s32 m_lCursorX = 0;
    s32 m_lCursorY = 0;
    HWND m_hClipWindow = nullptr;  // where the cursor is confined, null when free
    s32 m_lMouseSpeed = 10;
    bool m_bMouseSpeedKnown = true;

    HRESULT Open() override;
    void Close() override;
    void Enumerate(std::vector<DIDEVICEINSTANCEW>& rDevices) override;
    HRESULT OpenDevice(const GUID& guidInstance, u32* pulToken) override;
    void CloseDevice(u32 ulToken) override;
    bool GetDeviceInfo(u32 ulToken, DIDEVICEINSTANCEW* pInfo) override;
    HRESULT SetCooperativeLevel(u32 ulToken, HWND hWnd, u32 ulFlags) override;
    HRESULT Acquire(u32 ulToken, u32 ulCoopFlags) override;
    void Unacquire(u32 ulToken) override;
    HRESULT Poll(u32 ulToken) override;
    HRESULT ReadState(u32 ulToken, DataFormatKind eKind, void* pData) override;
    bool GetObjectName(u32 ulToken, DataFormatKind eKind, u32 ulOffset, char16_t* pName, u32 ulCapacity) override;
    bool GetPnpDeviceIds(std::vector<std::u16string>& rIds) override;
    HWND GetParent(HWND hWnd) override;
    bool HasChildStyle(HWND hWnd) override;
    bool IsForegroundWindow(HWND hWnd) override;
    bool GetCursorPos(s32* plX, s32* plY) override;
    bool SetCursorPos(s32 lX, s32 lY) override;
    bool ClipCursorToClient(HWND hWnd) override;
    bool ReleaseCursorClip() override;
    bool GetMouseSpeed(s32* plSpeed) override;

private:
    u32 Add(u32 ulDevType, const char* pName, const GUID& guidProduct);
    Device* Find(u32 ulToken);

    std::vector<Device> m_devices;
};

}  // namespace DInput
