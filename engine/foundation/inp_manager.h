#pragma once
// The input manager: the engine's one view of every input device. Devices are
// named by a handle (device set index << 16 | device number from 1) and their
// inputs by small control numbers with float values; the manager turns values
// into press and release edges from frame to frame, lists the devices that
// came and went this frame, collects typed text and drives pad vibration.
//
// Control numbers: keyboard 0-254 scan codes; mouse 0-7 buttons, 8 x, 9 y,
// 10 wheel; joystick 0-31 buttons, 32-63 hat directions, 64-65 sliders, 66-71
// axes; pad 0-13 buttons, 14-15 triggers, 16-19 stick axes.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct ENG_st_Guid;
struct MTH_st_SharedAnimValue;
class INP_cl_Manager;

// Control kinds.
enum : u8 { INP_e_ControlNone = 0, INP_e_ControlAxis = 1, INP_e_ControlButton = 2, INP_e_ControlTrigger = 3 };
// Device categories.
enum : u8 {
    INP_e_CategoryNone = 1,
    INP_e_CategoryKeyboard = 2,
    INP_e_CategoryMouse = 3,
    INP_e_CategoryController = 4,
};
// Controller kinds.
enum : u8 {
    INP_e_KindOther = 1,
    INP_e_KindGamepad = 2,
    INP_e_KindWheel = 3,
    INP_e_KindArcadeStick = 4,
    INP_e_KindJoystick = 5,
    INP_e_KindDancePad = 6,
    INP_e_KindGuitar = 7,
    INP_e_KindDrumKit = 8,
};
// Standard actions.
enum : u32 { INP_e_ActionAccept = 1, INP_e_ActionCancel = 2 };
// Stop every vibration slot.
constexpr u8 INP_c_ucAllSlots = 0x80;

// Edge test of a value: type 0 |v| >= 0.75, 1 v <= -0.75, 2 v >= 0.75.
bool INP_fn_bTestValue(float fValue, u32 ulTestType);

// One set of devices (DirectInput devices, XInput pads). Device numbers count
// from 1; an argument that names no connected device answers the fallback
// given. The operations a set does not have do nothing.
class INP_cl_DeviceSet {
public:
    virtual ~INP_cl_DeviceSet() = default;
    // Polls the devices and reports connections to the manager.
    virtual void vUpdate(float fDt, INP_cl_Manager* poManager) = 0;
    virtual u16 uwGetConnectedCount() = 0;
    // The device number of the n-th connected device, n from 0 (0).
    virtual u16 uwGetConnectedDevice(u16 uwN) = 0;
    virtual u8 ucGetCategory(u16 uwDevice) = 0;        // (1)
    virtual u8 ucGetControllerKind(u16 uwDevice) = 0;  // (1)
    virtual u8 ucGetConnectionState(u16 uwDevice) = 0; // (0)
    virtual const ENG_st_Guid* pGetInstanceGuid(u16 uwDevice) = 0;  // (null)
    virtual const char16_t* pwszGetName(u16 uwDevice) = 0;          // (empty)
    virtual float fGetIdleTime(u16 uwDevice) = 0;                   // (-1)
    virtual u32 ulGetControlCount(u16 uwDevice) = 0;                // (0)
    virtual u8 ucGetControlKind(u16 uwDevice, u32 ulControl) = 0;   // (0)
    virtual float fGetValue(u16 uwDevice, u32 ulControl) = 0;       // (0)
    virtual const char16_t* pwszGetControlName(u16 uwDevice, u32 ulControl) = 0;  // (empty)
    virtual s32 lGetStandardControl(u16 uwDevice, u32 ulAction) = 0;             // (-1)
    // The edge test on this frame's state, or the previous frame's (false).
    virtual bool bTestControl(u16 uwDevice, u32 ulControl, u32 ulTestType, bool bPrevious) = 0;
    virtual u16 uwFindByCode(u32 ulCode) = 0;  // (0)
    virtual void vClearState(u16 uwDevice) = 0;
    virtual void vRefresh() {}
    virtual void vSetWindow(void*) {}
    virtual void vRequestExclusiveMouse() {}
    virtual void vReleaseDevices() {}
    virtual void vReleaseExclusiveMouse() {}
    virtual void vPlayVibration(u16, u8, MTH_st_SharedAnimValue*, MTH_st_SharedAnimValue*, float, float, float) {}
    virtual void vStopVibration(u16, u8, float) {}
    virtual void vPauseVibration(u16) {}
    virtual void vResumeVibration(u16) {}
    virtual void vApplyVibration() {}
    virtual void vSetVibration(u16, u8, float) {}
};

class INP_cl_Manager {
public:
    static constexpr u16 c_uwMaxSets = 8;
    static constexpr u32 c_ulTextCapacity = 64;

    // Empty lists and text, no focus; then creates the device sets.
    explicit INP_cl_Manager(void* hInstance);
    virtual ~INP_cl_Manager();
    INP_cl_Manager(const INP_cl_Manager&) = delete;
    INP_cl_Manager& operator=(const INP_cl_Manager&) = delete;

    // Called by the sets during the update: append (set being updated << 16 |
    // device number) to this frame's list.
    virtual void vAddDisconnected(u16 uwDevice);
    virtual void vAddConnected(u16 uwDevice);

    // Destroys any sets, then creates the DirectInput set and the pad set.
    void INP_fn_vCreateDevices(void* hInstance);
    void INP_fn_vUpdate(float fDt);

    u16 INP_fn_uwGetDeviceCount();
    u32 INP_fn_ulGetDeviceByNumber(u16 uwN);
    u32 INP_fn_ulFindDeviceByGuid(const char* szGuid);
    u32 INP_fn_ulFindDeviceByCode(u32 ulCode);
    float INP_fn_fGetIdleTime();

    bool INP_fn_bIsControlPressed(u32 ulHandle, u32 ulControl, u32 ulTestType);
    bool INP_fn_bIsControlReleased(u32 ulHandle, u32 ulControl, u32 ulTestType);

    void INP_fn_vResetAllStates();
    void INP_fn_vResetDeviceState(u32 ulHandle);

    void INP_fn_vSetWindow(void* hWnd);
    void INP_fn_vRequestExclusiveMouse();
    void INP_fn_vReleaseDevices();
    void INP_fn_vReleaseExclusiveMouse();

    void INP_fn_vAddTextChar(char16_t wcChar);

    void INP_fn_vPlayVibration(u32 ulHandle, u8 ucSlot, MTH_st_SharedAnimValue* pLeft, MTH_st_SharedAnimValue* pRight,
                               float fDuration, float fFadeIn, float fFadeOut);
    void INP_fn_vStopVibration(u32 ulHandle, u8 ucSlot, float fFadeTime);
    void INP_fn_vPauseVibration();
    void INP_fn_vResumeVibration();
    void INP_fn_vApplyVibration();
    // Holds one motor (0 left, 1 right) of a device at a strength from 0 to
    // 1 and sends it at once; another motor or a device that does not
    // vibrate is left alone.
    void INP_fn_vSetVibration(u32 ulHandle, s32 lMotor, float fStrength);

    // Focus from the window procedure: sets the focus and this frame's copy.
    void INP_fn_vSetFocus(bool bFocus);
    // Focus gained: the sets get the window, then focus is on (nothing when
    // already focused).
    void INP_fn_vFocusGained(void* hWnd);
    // Focus left the window: keyboard and mouse are released, focus is off,
    // then the motors are sent at once (zero, without focus).
    void INP_fn_vFocusLost();
    bool INP_fn_bHasFocus() const { return m_ucFocus != 0; }
    bool INP_fn_bHasFrameFocus() const { return m_ucFrameFocus != 0; }

    // The devices that came and went in the last update (handles, u32).
    const ENG_st_Array& INP_fn_stGetConnected() const { return m_stConnected; }
    const ENG_st_Array& INP_fn_stGetDisconnected() const { return m_stDisconnected; }
    // The typed text, without terminator.
    const char16_t* INP_fn_pwszGetText() const { return m_awcText; }
    u32 INP_fn_ulGetTextLength() const { return m_ulTextLength; }
    // Empties the typed text (the one who took it).
    void INP_fn_vClearText() { m_ulTextLength = 0; }

    // The set of a handle, null when its index is not below the set count.
    INP_cl_DeviceSet* INP_fn_poGetSet(u32 ulHandle) const;
    u16 INP_fn_uwGetSetCount() const { return m_uwSetCount; }

private:
    void vDestroySets();
    static void vAppend(ENG_st_Array* pArray, u32 ulHandle);

    ENG_st_Array m_stDisconnected;
    ENG_st_Array m_stConnected;
    INP_cl_DeviceSet* m_apoSets[c_uwMaxSets] = {};
    u16 m_uwSetCount = 0;
    u32 m_ulTextLength = 0;
    char16_t m_awcText[c_ulTextCapacity] = {};
    float m_fNoDeviceTime = 0.0f;
    u16 m_uwUpdatingSet = 0;
    u8 m_ucFocus = 0;
    u8 m_ucFrameFocus = 0;
};

// The one input manager, null when input did not start.
INP_cl_Manager* INP_fn_pGetManager();
// Engine base start: creates the manager when none exists and answers it
// (null when there is no memory for it).
INP_cl_Manager* INP_fn_pCreateManager(void* hInstance);
// Engine base close: deletes the manager.
void INP_fn_vDeleteManager();

// The input manager; null when none exists.
INP_cl_Manager* INP_fn_pGetManager();
