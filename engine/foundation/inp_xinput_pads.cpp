/*
 * Polls the XInput user slots once per update, keeps the last two states of each pad, and turns
 * them into numbered controls with values, edges and idle times. Each pad also owns a vibration
 * mixer whose effects and held strengths are reduced to two motor speeds. vUpdate drives
 * everything: it advances the mixer, reads the pad, reports arrivals and losses to the manager,
 * then sends the speeds. The device queries go by a number that is the user index plus one and
 * answer with a neutral value when that pad is not connected. Changes to vibration reach the
 * motors only after vAdvance and then vSendMotors have run.
 */
#include "engine/foundation/inp_xinput_pads.h"

#include "engine/foundation/eng_curve.h"
#include "trov/core/trov_float_cast.h"

using namespace XInput;

namespace {

// 14 buttons, 2 triggers and 4 stick axes. The two tables below, ucGetControlKind and fValue share
// this numbering and must change together.
constexpr u32 c_ulPadControls = 20;

// Indexed by control number 0 to 13, in the same order as the first 14 names below.
// lGetStandardControl relies on A being at 10 and B at 11.
constexpr u16 s_auwButtonMasks[14] = {
    XINPUT_GAMEPAD_DPAD_UP,       XINPUT_GAMEPAD_DPAD_DOWN,      XINPUT_GAMEPAD_DPAD_LEFT,
    XINPUT_GAMEPAD_DPAD_RIGHT,    XINPUT_GAMEPAD_START,          XINPUT_GAMEPAD_BACK,
    XINPUT_GAMEPAD_LEFT_THUMB,    XINPUT_GAMEPAD_RIGHT_THUMB,    XINPUT_GAMEPAD_LEFT_SHOULDER,
    XINPUT_GAMEPAD_RIGHT_SHOULDER, XINPUT_GAMEPAD_A,             XINPUT_GAMEPAD_B,
    XINPUT_GAMEPAD_X,             XINPUT_GAMEPAD_Y,
};

const char16_t* const s_apwszControlNames[c_ulPadControls] = {
    u"D-pad up", u"D-pad down", u"D-pad left", u"D-pad right", u"START", u"BACK", u"left stick button",
    u"right stick button", u"LB", u"RB", u"A", u"B", u"X", u"Y", u"LT", u"RT", u"left stick left/right",
    u"left stick up/down", u"right stick left/right", u"right stick up/down",
};

// The engine's own pad GUID; a pad's user index is added to its first field.
constexpr ENG_st_Guid c_stPadGuid = {0x4B0A7D50, 0x6B6F, 0x11E1, {0x9A, 0x3C, 'K', 'O', 'V', 'A', 'P', 'D'}};

float EvalCurve(MTH_st_SharedAnimValue* pCurve, float fTime)
{
    return MTH_fn_vEvalAnimValue(&pCurve->m_stValue, fTime);
}

float Clamp01(float f)
{
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

}  // namespace

// ---------------------------------------------------------------------------
// INP_cl_VibrationEffects

INP_cl_VibrationEffects::~INP_cl_VibrationEffects()
{
    for (st_Slot& s : m_astSlots)
        vEnd(s);
}

// Gives back the two references that vPlay took and restores the slot's defaults. That puts
// m_fStopFade back to -1, so an old stop cannot silence the next effect played in the slot.
void INP_cl_VibrationEffects::vEnd(st_Slot& rSlot)
{
    MTH_fn_lReleaseAnimValue(rSlot.m_pLeft);
    MTH_fn_lReleaseAnimValue(rSlot.m_pRight);
    rSlot = st_Slot();
}

// vPlay sets both curves together and vEnd clears both, so a slot has two or none. A stopped slot
// still counts as playing until vAdvance ends it, or vClear does.
bool INP_cl_VibrationEffects::bIsPlaying(u8 ucSlot) const
{
    return ucSlot < c_ulSlots && m_astSlots[ucSlot].m_pLeft && m_astSlots[ucSlot].m_pRight;
}

void INP_cl_VibrationEffects::vPlay(u8 ucSlot, MTH_st_SharedAnimValue* pLeft, MTH_st_SharedAnimValue* pRight,
                                    float fDuration, float fFadeIn, float fFadeOut)
{
    if (ucSlot >= c_ulSlots || !pLeft || !pRight)
        return;
    // The longer curve sets the length: -2 with curves of 0.5 and 0.75 gives 1.5. A duration of 0
    // has no end of its own, since vAdvance tests the duration only when it is above 0; such an
    // effect plays until it is stopped or replaced.
    if (fDuration < 0.0f) {
        float l = MTH_fn_fGetAnimValueScale(&pLeft->m_stValue);
        float r = MTH_fn_fGetAnimValueScale(&pRight->m_stValue);
        fDuration = -fDuration * (l > r ? l : r);
    }
    st_Slot& s = m_astSlots[ucSlot];
    // The new curves are referenced before the old ones are released, so
    // that playing a slot again with its own curves keeps them alive. A curve
    // whose count is full is not played: the slot keeps what it plays.
    if (!MTH_fn_bHoldAnimValue(pLeft))
        return;
    if (!MTH_fn_bHoldAnimValue(pRight)) {
        // Undoes the first reference, so that a refused call leaves both counts as they were.
        MTH_fn_lReleaseAnimValue(pLeft);
        return;
    }
    // Ending the old effect also sets the elapsed time to 0 and removes any stop, so the new one
    // starts from its beginning.
    vEnd(s);
    s.m_pLeft = pLeft;
    s.m_pRight = pRight;
    s.m_fDuration = fDuration;
    s.m_fFadeIn = fFadeIn < 0.0f ? 0.0f : fFadeIn;
    s.m_fFadeOut = fFadeOut < 0.0f ? 0.0f : fFadeOut;
}

// Only records the fade in the slots; vAdvance applies it and ends them. The exception is a stop
// of all slots without fade, which clears everything here.
void INP_cl_VibrationEffects::vStop(u8 ucSlot, float fFadeTime)
{
    if (fFadeTime < 0.0f)
        fFadeTime = 0.0f;
    bool all = (ucSlot & INP_c_ucAllSlots) != 0;
    if (!all && ucSlot >= c_ulSlots)
        return;
    for (u32 i = 0; i < c_ulSlots; ++i) {
        st_Slot& s = m_astSlots[i];
        if (!all && i != ucSlot)
            continue;
        // A fade already running is not restarted; a stop without fade
        // always takes.
        if (s.m_fStopFade < 0.0f || fFadeTime == 0.0f) {
            s.m_fStopFade = fFadeTime;
            s.m_fSinceStop = 0.0f;
        }
    }
    // Held strengths have no fade: they drop to 0 even when the slots fade out over time.
    if (all)
        m_afHeld[0] = m_afHeld[1] = 0.0f;
    if (all && fFadeTime == 0.0f)
        vClear();
}

// Stores the strength, limited to 0 to 1; m_fLeftSpeed and m_fRightSpeed follow at the next
// vAdvance. Motor numbers above 1 are ignored.
void INP_cl_VibrationEffects::vHold(u8 ucMotor, float fStrength)
{
    if (ucMotor < 2)
        m_afHeld[ucMotor] = Clamp01(fStrength);
}

void INP_cl_VibrationEffects::vClear()
{
    for (st_Slot& s : m_astSlots)
        vEnd(s);
    m_fLeftSpeed = m_fRightSpeed = 0.0f;
    m_afHeld[0] = m_afHeld[1] = 0.0f;
}

// Starts from the held strengths and raises each motor to the strongest slot, so effects never add
// up. Passing 0 for fDt recomputes the speeds without moving time. While paused both speeds are 0
// and the slots keep their elapsed times, so they resume where they were.
void INP_cl_VibrationEffects::vAdvance(float fDt, bool bFocus)
{
    float left = m_ucPaused ? 0.0f : m_afHeld[0], right = m_ucPaused ? 0.0f : m_afHeld[1];
    for (st_Slot& s : m_astSlots) {
        if (!s.m_pLeft || !s.m_pRight || m_ucPaused)
            continue;
        // The curves are sampled before time moves on, so an effect with a fade-in starts at
        // factor 0.
        float fadeIn = s.m_fFadeIn > 0.0f ? Clamp01(s.m_fElapsed / s.m_fFadeIn) : 1.0f;
        float fadeOut = 1.0f;
        // The fade-out covers the last m_fFadeOut seconds: with a duration of 2 and a fade of 0.5,
        // an elapsed time of 1.75 gives 1 - 0.25 / 0.5 = 0.5. An endless effect has no such part.
        if (s.m_fDuration > 0.0f && s.m_fFadeOut > 0.0f && s.m_fElapsed > s.m_fDuration - s.m_fFadeOut)
            fadeOut = Clamp01(1.0f - (s.m_fElapsed - (s.m_fDuration - s.m_fFadeOut)) / s.m_fFadeOut);
        float stop = 1.0f;
        // The stop fade has its own clock and multiplies the other fades. A fade of 0.2 advanced
        // by 0.1 a frame gives 1, 0.5 and 0, and the slot ends on that third frame. The default of
        // -1 matches neither branch and leaves the factor at 1.
        if (s.m_fStopFade > 0.0f) {
            stop = 1.0f - s.m_fSinceStop / s.m_fStopFade;
            if (stop < 0.0f)
                stop = 0.0f;
            s.m_fSinceStop += fDt;
        } else if (s.m_fStopFade == 0.0f) {
            stop = 0.0f;
        }
        float factor = fadeOut * fadeIn * stop;
        float l = EvalCurve(s.m_pLeft, s.m_fElapsed) * factor;
        float r = EvalCurve(s.m_pRight, s.m_fElapsed) * factor;
        if (l > left)
            left = l;
        if (r > right)
            right = r;
        s.m_fElapsed += fDt;
        // Checked after mixing, so the last sample still counts in this frame's speeds before the
        // curves are released.
        if ((s.m_fDuration > 0.0f && s.m_fElapsed >= s.m_fDuration) || stop == 0.0f)
            vEnd(s);
    }
    // Losing focus silences the result only; the slots above have still moved on by fDt.
    m_fLeftSpeed = bFocus ? left : 0.0f;
    m_fRightSpeed = bFocus ? right : 0.0f;
}

// ---------------------------------------------------------------------------
// INP_cl_XInputPads

INP_cl_XInputPads::INP_cl_XInputPads(INP_cl_Manager* poManager) : m_poManager(poManager)
{
    for (u32 i = 0; i < XUSER_MAX_COUNT; ++i) {
        m_astPads[i].m_stInstanceGuid = c_stPadGuid;
        // The GUID belongs to the user index, not to the physical pad: index 3 has 0x4B0A7D53 in
        // its first field whichever pad is plugged in there.
        m_astPads[i].m_stInstanceGuid.ulData1 += i;
    }
}

// The range past the dead zone is stretched to start at 0, so there is no jump at its edge. With
// maximum 32767 and dead zone 7849, 7850 gives 1 / 24918 and 32767 gives 1.
float INP_cl_XInputPads::fNormalise(s32 lValue, s32 lMaximum, s32 lDeadZone)
{
    if (lValue >= -lDeadZone && lValue <= lDeadZone)
        return 0.0f;
    float range = static_cast<float>(lMaximum - lDeadZone);
    if (lValue > lDeadZone)
        return static_cast<float>(lValue - lDeadZone) / range;
    // The negative side of a 16-bit stick reaches one further than the positive: -32768 gives
    // -24919 / 24918, just below -1, hence the limit.
    float v = static_cast<float>(lValue + lDeadZone) / range;
    return v < -1.0f ? -1.0f : v;
}

// Uses the same thresholds as fValue, so a pad that is idle here reads 0 on every control.
bool INP_cl_XInputPads::bIsIdle(const XINPUT_GAMEPAD& g)
{
    auto inside = [](s32 v, s32 d) { return v >= -d && v <= d; };
    return g.wButtons == 0 && g.bLeftTrigger <= XINPUT_GAMEPAD_TRIGGER_THRESHOLD &&
           g.bRightTrigger <= XINPUT_GAMEPAD_TRIGGER_THRESHOLD &&
           inside(g.sThumbLX, XINPUT_GAMEPAD_LEFT_THUMB_DEADZONE) &&
           inside(g.sThumbLY, XINPUT_GAMEPAD_LEFT_THUMB_DEADZONE) &&
           inside(g.sThumbRX, XINPUT_GAMEPAD_RIGHT_THUMB_DEADZONE) &&
           inside(g.sThumbRY, XINPUT_GAMEPAD_RIGHT_THUMB_DEADZONE);
}

// Does nothing unless the pad is connected and its capabilities report both motors. The index must
// be below XUSER_MAX_COUNT; it is not checked.
void INP_cl_XInputPads::vSendMotors(u32 ulUserIndex)
{
    st_Pad& p = m_astPads[ulUserIndex];
    if (!p.m_ucConnected || !p.m_stCapabilities.Vibration.wLeftMotorSpeed ||
        !p.m_stCapabilities.Vibration.wRightMotorSpeed)
        return;
    // Curve values are not limited when mixed, so the clamp keeps the product within 16 bits.
    auto speed = [](float s) { return Trov::FloatToInt<u16>(Clamp01(s) * 65535.0f, 0); };
    XINPUT_VIBRATION v = {speed(p.m_oEffects.m_fLeftSpeed), speed(p.m_oEffects.m_fRightSpeed)};
    XInputSetState(ulUserIndex, &v);
}

void INP_cl_XInputPads::vUpdate(float fDt, INP_cl_Manager* poManager)
{
    // This path returns before any polling: connections, their count and idle times stay as they
    // were until focus comes back.
    if (!poManager->INP_fn_bHasFrameFocus()) {
        // Without focus the edges see every control released and the motors
        // stop.
        for (u32 i = 0; i < XUSER_MAX_COUNT; ++i) {
            st_Pad& p = m_astPads[i];
            p.m_oEffects.vAdvance(0.0f, false);
            if (p.m_ucConnected) {
                // Flipping before clearing keeps the last real state as the previous one, so a
                // held button shows one release edge. On the next frame without focus both buffers
                // are empty.
                p.m_ulCurrentBuffer = 1 - p.m_ulCurrentBuffer;
                p.m_astState[p.m_ulCurrentBuffer] = XINPUT_STATE();
            }
            vSendMotors(i);
        }
        return;
    }
    u16 connected = 0;
    for (u32 i = 0; i < XUSER_MAX_COUNT; ++i) {
        st_Pad& p = m_astPads[i];
        u16 number = static_cast<u16>(i + 1);
        p.m_oEffects.vAdvance(fDt, true);
        // The read goes into the buffer not in use, so the current state becomes the previous one
        // just by switching the index, and a failed read leaves the current one untouched.
        u32 next = 1 - p.m_ulCurrentBuffer;
        bool read = XInputGetState(i, &p.m_astState[next]) == ERROR_SUCCESS;
        if (read && p.m_ucConnected) {
            p.m_ulCurrentBuffer = next;
            ++connected;
            if (bIsIdle(p.m_astState[next].Gamepad))
                p.m_fIdleTime += fDt;
            else
                p.m_fIdleTime = 0.0f;
            vSendMotors(i);
        } else if (read) {
            // Without capabilities the pad stays unconnected, and the next update tries again.
            if (XInputGetCapabilities(i, XINPUT_FLAG_GAMEPAD, &p.m_stCapabilities) != ERROR_SUCCESS)
                continue;
            // A new pad starts with no edge: both buffers hold its state.
            p.m_astState[1 - next] = p.m_astState[next];
            p.m_ulCurrentBuffer = next;
            p.m_ucConnected = 1;
            ++connected;
            p.m_fIdleTime = 0.0f;
            // Drops effects and held strengths left from before the pad was lost; vSendMotors
            // below then sends zero speeds to the new pad.
            p.m_oEffects.vClear();
            poManager->vAddConnected(number);
            vSendMotors(i);
        } else if (p.m_ucConnected) {
            p.m_ucConnected = 0;
            poManager->vAddDisconnected(number);
        }
    }
    m_uwConnectedCount = connected;
}

// Turns a device number into its pad. Numbers start at 1, which leaves 0 to mean no device; null
// is returned for a number out of range or a pad that is not connected.
INP_cl_XInputPads::st_Pad* INP_cl_XInputPads::poConnected(u16 uwDevice)
{
    if (uwDevice < 1 || uwDevice > XUSER_MAX_COUNT || !m_astPads[uwDevice - 1].m_ucConnected)
        return nullptr;
    return &m_astPads[uwDevice - 1];
}

u16 INP_cl_XInputPads::uwGetConnectedDevice(u16 uwN)
{
    for (u32 i = 0; i < XUSER_MAX_COUNT; ++i)
        if (m_astPads[i].m_ucConnected && uwN-- == 0)
            return static_cast<u16>(i + 1);
    return 0;
}

u8 INP_cl_XInputPads::ucGetCategory(u16 uwDevice)
{
    return poConnected(uwDevice) ? INP_e_CategoryController : INP_e_CategoryNone;
}

// The subtype comes from the capabilities read when the pad connected, so it is not asked again
// per call.
u8 INP_cl_XInputPads::ucGetControllerKind(u16 uwDevice)
{
    st_Pad* p = poConnected(uwDevice);
    if (!p)
        return INP_e_KindOther;
    switch (p->m_stCapabilities.SubType) {
    case XINPUT_DEVSUBTYPE_GAMEPAD: return INP_e_KindGamepad;
    case XINPUT_DEVSUBTYPE_WHEEL: return INP_e_KindWheel;
    case XINPUT_DEVSUBTYPE_ARCADE_STICK: return INP_e_KindArcadeStick;
    case XINPUT_DEVSUBTYPE_FLIGHT_STICK: return INP_e_KindJoystick;
    case XINPUT_DEVSUBTYPE_DANCE_PAD: return INP_e_KindDancePad;
    case XINPUT_DEVSUBTYPE_GUITAR: return INP_e_KindGuitar;
    case XINPUT_DEVSUBTYPE_DRUM_KIT: return INP_e_KindDrumKit;
    default: return INP_e_KindOther;
    }
}

u8 INP_cl_XInputPads::ucGetConnectionState(u16 uwDevice)
{
    return poConnected(uwDevice) ? 2 : 0;
}

const ENG_st_Guid* INP_cl_XInputPads::pGetInstanceGuid(u16 uwDevice)
{
    st_Pad* p = poConnected(uwDevice);
    return p ? &p->m_stInstanceGuid : nullptr;
}

const char16_t* INP_cl_XInputPads::pwszGetName(u16 uwDevice)
{
    st_Pad* p = poConnected(uwDevice);
    if (!p)
        return u"";
    switch (p->m_stCapabilities.SubType) {
    case XINPUT_DEVSUBTYPE_GAMEPAD: return u"Xbox 360 Controller for Windows";
    case XINPUT_DEVSUBTYPE_WHEEL: return u"Wheel";
    case XINPUT_DEVSUBTYPE_ARCADE_STICK: return u"Arcade Joystick";
    case XINPUT_DEVSUBTYPE_FLIGHT_STICK: return u"Joystick";
    case XINPUT_DEVSUBTYPE_DANCE_PAD: return u"Dance Pad";
    case XINPUT_DEVSUBTYPE_GUITAR: return u"Guitar Controller";
    case XINPUT_DEVSUBTYPE_DRUM_KIT: return u"Drum Kit";
    default: return u"";
    }
}

float INP_cl_XInputPads::fGetIdleTime(u16 uwDevice)
{
    st_Pad* p = poConnected(uwDevice);
    // -1 tells a missing pad from one that was used in this very frame, which gives 0.
    return p ? p->m_fIdleTime : -1.0f;
}

u32 INP_cl_XInputPads::ulGetControlCount(u16 uwDevice)
{
    return poConnected(uwDevice) ? c_ulPadControls : 0;
}

u8 INP_cl_XInputPads::ucGetControlKind(u16 uwDevice, u32 ulControl)
{
    if (!poConnected(uwDevice) || ulControl >= c_ulPadControls)
        return INP_e_ControlNone;
    return ulControl < 14 ? INP_e_ControlButton : ulControl < 16 ? INP_e_ControlTrigger : INP_e_ControlAxis;
}

// Buttons give 0 or 1, triggers 0 to 1 and sticks -1 to 1. bPrevious picks the other buffer, the
// state before the last switch, which is how bTestControl lets a caller find edges.
float INP_cl_XInputPads::fValue(const st_Pad& rPad, u32 ulControl, bool bPrevious) const
{
    const XINPUT_GAMEPAD& g = rPad.m_astState[bPrevious ? 1 - rPad.m_ulCurrentBuffer : rPad.m_ulCurrentBuffer].Gamepad;
    if (ulControl < 14)
        return (g.wButtons & s_auwButtonMasks[ulControl]) ? 1.0f : 0.0f;
    switch (ulControl) {
    case 14: return fNormalise(g.bLeftTrigger, 255, XINPUT_GAMEPAD_TRIGGER_THRESHOLD);
    case 15: return fNormalise(g.bRightTrigger, 255, XINPUT_GAMEPAD_TRIGGER_THRESHOLD);
    case 16: return fNormalise(g.sThumbLX, 32767, XINPUT_GAMEPAD_LEFT_THUMB_DEADZONE);
    case 17: return fNormalise(g.sThumbLY, 32767, XINPUT_GAMEPAD_LEFT_THUMB_DEADZONE);
    case 18: return fNormalise(g.sThumbRX, 32767, XINPUT_GAMEPAD_RIGHT_THUMB_DEADZONE);
    case 19: return fNormalise(g.sThumbRY, 32767, XINPUT_GAMEPAD_RIGHT_THUMB_DEADZONE);
    default: return 0.0f;
    }
}

float INP_cl_XInputPads::fGetValue(u16 uwDevice, u32 ulControl)
{
    st_Pad* p = poConnected(uwDevice);
    return p ? fValue(*p, ulControl, false) : 0.0f;
}

const char16_t* INP_cl_XInputPads::pwszGetControlName(u16 uwDevice, u32 ulControl)
{
    return poConnected(uwDevice) && ulControl < c_ulPadControls ? s_apwszControlNames[ulControl] : u"";
}

s32 INP_cl_XInputPads::lGetStandardControl(u16 uwDevice, u32 ulAction)
{
    if (!poConnected(uwDevice))
        return -1;
    return ulAction == INP_e_ActionAccept ? 10 : ulAction == INP_e_ActionCancel ? 11 : -1;
}

bool INP_cl_XInputPads::bTestControl(u16 uwDevice, u32 ulControl, u32 ulTestType, bool bPrevious)
{
    st_Pad* p = poConnected(uwDevice);
    return p && INP_fn_bTestValue(fValue(*p, ulControl, bPrevious), ulTestType);
}

u16 INP_cl_XInputPads::uwFindByCode(u32 ulCode)
{
    // Codes count from 0 and device numbers from 1, so code 0 answers device 1.
    return ulCode < XUSER_MAX_COUNT && m_astPads[ulCode].m_ucConnected ? static_cast<u16>(ulCode + 1) : 0;
}

void INP_cl_XInputPads::vClearState(u16 uwDevice)
{
    if (st_Pad* p = poConnected(uwDevice)) {
        // Clearing both buffers avoids a release edge. A button still held appears as a new press
        // at the next successful read.
        p->m_astState[0] = XINPUT_STATE();
        p->m_astState[1] = XINPUT_STATE();
    }
}

void INP_cl_XInputPads::vPlayVibration(u16 uwDevice, u8 ucSlot, MTH_st_SharedAnimValue* pLeft,
                                       MTH_st_SharedAnimValue* pRight, float fDuration, float fFadeIn,
                                       float fFadeOut)
{
    if (st_Pad* p = poConnected(uwDevice))
        p->m_oEffects.vPlay(ucSlot, pLeft, pRight, fDuration, fFadeIn, fFadeOut);
}

void INP_cl_XInputPads::vStopVibration(u16 uwDevice, u8 ucSlot, float fFadeTime)
{
    if (st_Pad* p = poConnected(uwDevice))
        p->m_oEffects.vStop(ucSlot, fFadeTime);
}

void INP_cl_XInputPads::vPauseVibration(u16 uwDevice)
{
    // Takes effect at the next vAdvance; vApplyVibration brings that about without waiting for
    // vUpdate.
    if (st_Pad* p = poConnected(uwDevice))
        p->m_oEffects.m_ucPaused = 1;
}

void INP_cl_XInputPads::vResumeVibration(u16 uwDevice)
{
    if (st_Pad* p = poConnected(uwDevice))
        p->m_oEffects.m_ucPaused = 0;
}

void INP_cl_XInputPads::vSetVibration(u16 uwDevice, u8 ucMotor, float fStrength)
{
    st_Pad* p = poConnected(uwDevice);
    if (!p)
        return;
    p->m_oEffects.vHold(ucMotor, fStrength);
    // A zero step mixes the new strength in at once without moving the running effects. Without a
    // manager the pad counts as unfocused and the speeds are 0.
    p->m_oEffects.vAdvance(0.0f, m_poManager && m_poManager->INP_fn_bHasFrameFocus());
    vSendMotors(static_cast<u32>(p - m_astPads));
}

// Sends pending changes, such as a stop or a pause, to all pads between updates. Effect times do
// not move, so extra calls do not shorten an effect.
void INP_cl_XInputPads::vApplyVibration()
{
    bool focus = m_poManager && m_poManager->INP_fn_bHasFrameFocus();
    for (u32 i = 0; i < XUSER_MAX_COUNT; ++i) {
        m_astPads[i].m_oEffects.vAdvance(0.0f, focus);
        vSendMotors(i);
    }
}
