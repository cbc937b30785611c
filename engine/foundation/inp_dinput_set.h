#pragma once
// The DirectInput device set: every keyboard, mouse and game controller that
// DirectInput lists, except the controllers XInput serves (told apart by the
// plug-and-play device ids WMI lists).
#include "engine/foundation/inp_manager.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_wmi.h"

#include <mutex>

class INP_cl_Device;

class INP_cl_DirectInputDevices final : public INP_cl_DeviceSet {
public:
    static constexpr u16 c_uwMaxDevices = 256;

    // Creates DirectInput and enumerates the attached devices; without
    // DirectInput the set stays empty.
    explicit INP_cl_DirectInputDevices(void* hInstance);
    ~INP_cl_DirectInputDevices() override;

    void vUpdate(float fDt, INP_cl_Manager* poManager) override;
    u16 uwGetConnectedCount() override { return m_uwConnectedCount; }
    u16 uwGetConnectedDevice(u16 uwN) override;
    u8 ucGetCategory(u16 uwDevice) override;
    u8 ucGetControllerKind(u16 uwDevice) override;
    u8 ucGetConnectionState(u16 uwDevice) override;
    const ENG_st_Guid* pGetInstanceGuid(u16 uwDevice) override;
    const char16_t* pwszGetName(u16 uwDevice) override;
    float fGetIdleTime(u16 uwDevice) override;
    u32 ulGetControlCount(u16 uwDevice) override;
    u8 ucGetControlKind(u16 uwDevice, u32 ulControl) override;
    float fGetValue(u16 uwDevice, u32 ulControl) override;
    const char16_t* pwszGetControlName(u16 uwDevice, u32 ulControl) override;
    s32 lGetStandardControl(u16 uwDevice, u32 ulAction) override;
    bool bTestControl(u16 uwDevice, u32 ulControl, u32 ulTestType, bool bPrevious) override;
    // DirectInput devices answer no code.
    u16 uwFindByCode(u32) override { return 0; }
    void vClearState(u16 uwDevice) override;
    // Enumerates again: devices already held are matched by instance GUID
    // (and re-created when unusable), new ones are appended.
    void vRefresh() override;
    void vSetWindow(void* hWnd) override { m_hWindow = hWnd; }
    void vRequestExclusiveMouse() override { m_ucExclusiveMouse = 1; }
    void vReleaseDevices() override;
    void vReleaseExclusiveMouse() override;

    // The device of a number, null when it names none.
    INP_cl_Device* poGetDevice(u16 uwDevice);
    u16 uwGetDeviceCount();

private:
    static s32 lEnumCallback(const DInput::DIDEVICEINSTANCEW* pInstance, void* pRef);
    s32 lOnDevice(const DInput::DIDEVICEINSTANCEW& rInstance);
    void vEnumerate();
    void vOpenWmi();
    void vCloseWmi();
    bool bIsXInputDevice(const DInput::GUID& guidProduct);
    // A connected device of that number, null otherwise.
    INP_cl_Device* poConnected(u16 uwDevice);

    DInput::IDirectInput8* m_poDirectInput = nullptr;
    INP_cl_Device* m_apoDevices[c_uwMaxDevices] = {};
    void* m_hWindow = nullptr;
    u8 m_ucExclusiveMouse = 0;
    u16 m_uwDeviceCount = 0;  // under m_oLock
    u16 m_uwDevicesThisUpdate = 0;
    u16 m_uwConnectedCount = 0;
    std::mutex m_oLock;
    u16 m_uwFoundCount = 0;
    DInput::IWbemLocator* m_poWbemLocator = nullptr;
    DInput::IWbemServices* m_poWbemServices = nullptr;
    DInput::IEnumWbemClassObject* m_poWbemEnum = nullptr;
    DInput::BSTR m_bstrNamespace = nullptr;
    DInput::BSTR m_bstrClassName = nullptr;
    DInput::BSTR m_bstrDeviceId = nullptr;
    u8 m_ucComInitialised = 0;
};
