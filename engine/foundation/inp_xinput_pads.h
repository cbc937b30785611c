#pragma once
// The XInput pad set: four pads polled each frame, their sticks and triggers
// read with XInput's standard dead zones, and vibration effects played on
// their two motors with shapes taken from the engine's animated values.
//
// Pad controls: 0-13 buttons (D-pad up, down, left, right, START, BACK, left
// and right stick buttons, LB, RB, A, B, X, Y), 14-15 triggers, 16-19 the
// left and right sticks' x and y.
#include "engine/foundation/eng_language.h"
#include "engine/foundation/inp_manager.h"
#include "platform/xinput/xinput.h"

// The effects of one pad: four slots, each two curves (left and right motor)
// played over a duration with fades, mixed by taking the strongest.
class INP_cl_VibrationEffects {
public:
    static constexpr u32 c_ulSlots = 4;

    struct st_Slot {
        MTH_st_SharedAnimValue* m_pLeft = nullptr;
        MTH_st_SharedAnimValue* m_pRight = nullptr;
        float m_fElapsed = 0.0f;
        float m_fDuration = 0.0f;
        float m_fFadeIn = 0.0f;
        float m_fFadeOut = 0.0f;
        float m_fStopFade = -1.0f;  // -1 when no stop was asked
        float m_fSinceStop = 0.0f;
    };

    INP_cl_VibrationEffects() = default;
    virtual ~INP_cl_VibrationEffects();
    INP_cl_VibrationEffects(const INP_cl_VibrationEffects&) = delete;
    INP_cl_VibrationEffects& operator=(const INP_cl_VibrationEffects&) = delete;

    // Both curves must be given; a negative duration counts that many times
    // the longer curve's length.
    void vPlay(u8 ucSlot, MTH_st_SharedAnimValue* pLeft, MTH_st_SharedAnimValue* pRight, float fDuration,
               float fFadeIn, float fFadeOut);
    // A slot, or every slot with INP_c_ucAllSlots; fade time below 0 counts as 0.
    void vStop(u8 ucSlot, float fFadeTime);
    // Recomputes the motor speeds at the slots' elapsed times, then moves them
    // on by fDt; without focus both speeds are 0.
    void vAdvance(float fDt, bool bFocus);
    // Every effect ends at once; both speeds 0.
    void vClear();
    bool bIsPlaying(u8 ucSlot) const;
    // A motor (0 left, 1 right) held at a strength until set again or every
    // slot is stopped; the effects mix with it by taking the strongest.
    void vHold(u8 ucMotor, float fStrength);

    st_Slot m_astSlots[c_ulSlots];
    float m_afHeld[2] = {0.0f, 0.0f};
    float m_fLeftSpeed = 0.0f;
    float m_fRightSpeed = 0.0f;
    u8 m_ucPaused = 0;

private:
    void vEnd(st_Slot& rSlot);
};

class INP_cl_XInputPads final : public INP_cl_DeviceSet {
public:
    struct st_Pad {
        INP_cl_VibrationEffects m_oEffects;
        ENG_st_Guid m_stInstanceGuid = {};
        XInput::XINPUT_STATE m_astState[2] = {};
        XInput::XINPUT_CAPABILITIES m_stCapabilities = {};
        u32 m_ulCurrentBuffer = 0;
        float m_fIdleTime = 0.0f;
        u8 m_ucConnected = 0;
    };

    // The manager gives the focus that the vibration obeys.
    explicit INP_cl_XInputPads(INP_cl_Manager* poManager);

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
    // Codes 0 to 3 are XInput user indices.
    u16 uwFindByCode(u32 ulCode) override;
    void vClearState(u16 uwDevice) override;
    void vPlayVibration(u16 uwDevice, u8 ucSlot, MTH_st_SharedAnimValue* pLeft, MTH_st_SharedAnimValue* pRight,
                        float fDuration, float fFadeIn, float fFadeOut) override;
    void vStopVibration(u16 uwDevice, u8 ucSlot, float fFadeTime) override;
    void vPauseVibration(u16 uwDevice) override;
    void vResumeVibration(u16 uwDevice) override;
    void vApplyVibration() override;
    void vSetVibration(u16 uwDevice, u8 ucMotor, float fStrength) override;

    // Dead-zone normalisation of a pad input (value, maximum, dead zone).
    static float fNormalise(s32 lValue, s32 lMaximum, s32 lDeadZone);

    st_Pad m_astPads[XInput::XUSER_MAX_COUNT];
    u16 m_uwConnectedCount = 0;

private:
    st_Pad* poConnected(u16 uwDevice);
    float fValue(const st_Pad& rPad, u32 ulControl, bool bPrevious) const;
    static bool bIsIdle(const XInput::XINPUT_GAMEPAD& rState);
    void vSendMotors(u32 ulUserIndex);

    INP_cl_Manager* m_poManager;
};
