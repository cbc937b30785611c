#pragma once
// Keyboards, mice and DirectInput game controllers: each wraps one DirectInput
// device, keeps its last two states, turns raw states into control values,
// names its controls, acquires in the right cooperative mode and decides from
// each DirectInput error whether it is still usable.
#include "engine/foundation/eng_language.h"
#include "platform/dinput/dinput.h"
#include "trov/core/trov_types.h"

// GUIDs between DirectInput's record and the engine's.
DInput::GUID INP_fn_stDInputGuid(const ENG_st_Guid& rGuid);
ENG_st_Guid INP_fn_stEngineGuid(const DInput::GUID& rGuid);

class INP_cl_Device {
public:
    static constexpr u32 c_ulMaxNames = 256;

    INP_cl_Device();
    virtual ~INP_cl_Device();
    INP_cl_Device(const INP_cl_Device&) = delete;
    INP_cl_Device& operator=(const INP_cl_Device&) = delete;

    // Creates the device for its instance GUID unless it has an interface,
    // clears its state, marks it unreported, sets its data format and names
    // its controls. False when the device or its data format cannot be had.
    virtual bool bCreate(DInput::IDirectInput8* poDirectInput);
    // Current buffer 0, both buffers zeroed, idle time 0 when asked.
    virtual void vClearState(bool bResetIdle);
    virtual u8 ucGetCategory() = 0;
    virtual bool bAcquire(DInput::HWND hWnd, bool bExclusive) = 0;
    // True when the current state shows no input.
    virtual bool bIsIdle() = 0;
    virtual float fGetValue(u32 ulControl, bool bPrevious) = 0;
    virtual u32 ulGetControlCount() = 0;
    virtual const char16_t* pwszGetControlName(u32 ulControl);
    virtual u8 ucGetControlKind(u32 ulControl) = 0;
    virtual s32 lGetStandardControl(u32 ulAction) = 0;
    virtual void vRelease(DInput::HWND hWnd, bool bExclusive) = 0;
    // Fetches the state into that buffer; the DirectInput result (a failure
    // without an interface).
    virtual DInput::HRESULT hrRead(u32 ulBuffer) = 0;
    virtual void vClearBuffer(u32 ulBuffer) = 0;

    // The frame's read: polls, reads into the buffer that is not current and
    // makes it current, then counts idle time. False when not acquired, or
    // when a DirectInput call failed (the error rule has then been applied).
    bool bReadFrame(float fDt);
    // Without acquisition: every control reads released from now on, and the
    // idle time grows.
    void vSkipFrame(float fDt);
    // Usable: created with an interface.
    bool bIsUsable() const { return m_ucCreated && m_poDevice; }
    // The instance name from DirectInput's device information, or "".
    const char16_t* pwszGetName();

    // From enumeration.
    ENG_st_Guid m_stInstanceGuid = {};
    ENG_st_Guid m_stProductGuid = {};
    u32 m_ulDeviceType = 0;
    // 5 joystick and flight, 2 gamepad, 3 driving, 1 other.
    u32 m_ulControllerKind = 1;

    char16_t* m_apwszNames[c_ulMaxNames] = {};
    DInput::IDirectInputDevice8* m_poDevice = nullptr;
    u32 m_ulCurrentBuffer = 0;
    float m_fIdleTime = 0.0f;
    u8 m_ucCreated = 0;
    u8 m_ucReported = 0;
    u8 m_ucAcquired = 0;

protected:
    virtual const DInput::DIDATAFORMAT* pGetDataFormat() = 0;
    // The data-format offset that names a control, -1 for none.
    virtual s32 lGetControlOffset(u32 ulControl) = 0;
    // After the data format is set: learn which objects the device has.
    virtual void vProbeObjects() {}

    // Any DirectInput failure of acquiring or reading: the device is no longer
    // acquired, and unless the code is one that passes (not acquired, input
    // lost, another application has priority, pending) it gives up its
    // interface and is no longer created.
    void vApplyErrorRule(DInput::HRESULT hr);
    // Gives up the interface (unacquiring first) and is no longer created.
    void vDropInterface();
    // Acquire, with the error rule on failure.
    bool bAcquireNow();
    // The window at the top of the hWnd's parent chain of child windows.
    static DInput::HWND hTopLevel(DInput::HWND hWnd);
    // The current buffer, or the other one.
    u32 ulBuffer(bool bPrevious) const { return bPrevious ? 1 - m_ulCurrentBuffer : m_ulCurrentBuffer; }

private:
    void vFreeNames();
    void vFillNames();

    char16_t m_awcName[DInput::MAX_PATH] = {};
};

class INP_cl_Keyboard final : public INP_cl_Device {
public:
    u8 ucGetCategory() override { return 2; }
    bool bAcquire(DInput::HWND hWnd, bool bExclusive) override;
    bool bIsIdle() override;
    float fGetValue(u32 ulControl, bool bPrevious) override;
    u32 ulGetControlCount() override { return 255; }
    u8 ucGetControlKind(u32 ulControl) override;
    s32 lGetStandardControl(u32 ulAction) override;
    void vRelease(DInput::HWND hWnd, bool bExclusive) override;
    DInput::HRESULT hrRead(u32 ulBuffer) override;
    void vClearBuffer(u32 ulBuffer) override;

    u8 m_aaucState[2][256] = {};

protected:
    const DInput::DIDATAFORMAT* pGetDataFormat() override { return &DInput::c_dfDIKeyboard; }
    s32 lGetControlOffset(u32 ulControl) override { return ulControl < 255 ? static_cast<s32>(ulControl) : -1; }
};

class INP_cl_Mouse final : public INP_cl_Device {
public:
    static constexpr s32 c_lNoCursor = static_cast<s32>(0x80000000u);

    // Reads the sensitivity from the system mouse speed.
    INP_cl_Mouse();

    u8 ucGetCategory() override { return 3; }
    bool bAcquire(DInput::HWND hWnd, bool bExclusive) override;
    bool bIsIdle() override;
    float fGetValue(u32 ulControl, bool bPrevious) override;
    u32 ulGetControlCount() override { return 11; }
    u8 ucGetControlKind(u32 ulControl) override;
    s32 lGetStandardControl(u32 ulAction) override;
    void vRelease(DInput::HWND hWnd, bool bExclusive) override;
    DInput::HRESULT hrRead(u32 ulBuffer) override;
    void vClearBuffer(u32 ulBuffer) override;

    DInput::DIMOUSESTATE2 m_astState[2] = {};
    s32 m_lSavedCursorX = c_lNoCursor;
    s32 m_lSavedCursorY = c_lNoCursor;
    float m_fSensitivity = 0.5f;
    u8 m_ucExclusive = 0;

protected:
    const DInput::DIDATAFORMAT* pGetDataFormat() override { return &DInput::c_dfDIMouse2; }
    s32 lGetControlOffset(u32 ulControl) override;
};

class INP_cl_Joystick final : public INP_cl_Device {
public:
    // Which objects the device has, in the order they are probed.
    enum : u32 { c_ulSlider0, c_ulSlider1, c_ulX, c_ulY, c_ulZ, c_ulRx, c_ulRy, c_ulRz, c_ulObjectCount };

    INP_cl_Joystick();

    u8 ucGetCategory() override { return 4; }
    bool bAcquire(DInput::HWND hWnd, bool bExclusive) override;
    bool bIsIdle() override;
    float fGetValue(u32 ulControl, bool bPrevious) override;
    u32 ulGetControlCount() override { return 72; }
    u8 ucGetControlKind(u32 ulControl) override;
    s32 lGetStandardControl(u32 ulAction) override;
    void vRelease(DInput::HWND hWnd, bool bExclusive) override;
    DInput::HRESULT hrRead(u32 ulBuffer) override;
    void vClearBuffer(u32 ulBuffer) override;

    // Raw axis (0 to 65535, centre 32768) to -1..1 with the engine's dead zone.
    static float fNormaliseAxis(s32 lRaw);

    DInput::DIJOYSTATE m_astState[2] = {};
    u8 m_aucFirstReadPending[2] = {1, 1};
    u8 m_aucSliderCentred[2] = {};
    u8 m_aucHas[c_ulObjectCount] = {};

protected:
    const DInput::DIDATAFORMAT* pGetDataFormat() override { return &DInput::c_dfDIJoystick; }
    s32 lGetControlOffset(u32 ulControl) override;
    void vProbeObjects() override;
};
