// XInput pads and their vibration effects, over scripted pads.
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/inp_manager.h"
#include "engine/foundation/inp_xinput_pads.h"
#include "tests/engine/foundation/inp_test_fixture.h"
#include "platform/dinput/dinput_script.h"
#include "platform/xinput/xinput.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

using namespace XInput;

namespace {

// A shared keyframe track holding one reference (the test's).
MTH_st_SharedAnimValue* Track(std::initializer_list<MTH_st_KeyPair> pairs)
{
    // Both blocks are zeroed before use, so the pair array starts empty and the pushes below begin
    // at index 0. Keys go in as listed, so callers must give them in time order.
    auto* v = static_cast<MTH_st_SharedAnimValue*>(ENG_fn_pAlignedAlloc16(sizeof(MTH_st_SharedAnimValue)));
    auto* t = static_cast<MTH_st_KeyTrack*>(ENG_fn_pAlignedAlloc16(sizeof(MTH_st_KeyTrack)));
    std::memset(static_cast<void*>(v), 0, sizeof(*v));
    std::memset(static_cast<void*>(t), 0, sizeof(*t));
    for (const MTH_st_KeyPair& p : pairs)
        ENG_fn_pArrayPush(&t->m_stPairs, sizeof(MTH_st_KeyPair), &p);
    // This single reference belongs to the caller. Tests hand it to Curves, which gives it back; a
    // slot that plays the curve counts its own reference on top.
    v->m_uwRefCount = 1;
    v->m_stValue.m_ucKind = MTH_e_AnimKeyTrack;
    v->m_stValue.m_ucOwnsData = 1;
    v->m_stValue.m_pData = t;
    return v;
}

// A constant strength over [0, length].
MTH_st_SharedAnimValue* Flat(float fStrength, float fLength)
{
    // Two keys of equal strength make the sampled value independent of time, while the second key
    // still sets the curve's length, which a negative duration counts.
    return Track({{0.0f, fStrength}, {fLength, fStrength}});
}

// Holds the test's own reference to each curve and releases it at scope end. Tests with a local
// INP_cl_VibrationEffects declare Curves first, so the effects are destroyed, and drop their
// references, before the curves go. Room is for eight curves and Add does not check.
class Curves {
public:
    MTH_st_SharedAnimValue* Add(MTH_st_SharedAnimValue* p)
    {
        m_ap[m_ul++] = p;
        return p;
    }
    ~Curves()
    {
        // One release per Add. A curve is freed here if its count is back to 1, so a test that
        // changes a count by hand must restore it first.
        for (u32 i = 0; i < m_ul; ++i)
            MTH_fn_lReleaseAnimValue(m_ap[i]);
    }

private:
    MTH_st_SharedAnimValue* m_ap[8] = {};
    u32 m_ul = 0;
};

}  // namespace

// A negative duration is a number of repeats of the longer curve: -2 with lengths 1 and 3 gives 2
// * 3 = 6 seconds.
TEST(InputVibration, ANegativeDurationCountsTheLongerCurve)
{
    Curves curves;
    MTH_st_SharedAnimValue* left = curves.Add(Flat(0.5f, 1.0f));
    MTH_st_SharedAnimValue* right = curves.Add(Flat(0.25f, 3.0f));
    INP_cl_VibrationEffects e;
    e.vPlay(0, left, right, -2.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(e.m_astSlots[0].m_fDuration, 6.0f);
    // The test's reference plus the one taken by the slot.
    EXPECT_EQ(left->m_uwRefCount, 2);
    for (int second = 0; second < 6; ++second) {
        ASSERT_TRUE(e.bIsPlaying(0)) << second;
        // Speeds are those at the time before the step, so the sixth call still yields both
        // strengths and then ends the effect. The left curve is one second long but keeps giving
        // 0.5 for all six.
        e.vAdvance(1.0f, true);
        EXPECT_FLOAT_EQ(e.m_fLeftSpeed, 0.5f) << second;
        EXPECT_FLOAT_EQ(e.m_fRightSpeed, 0.25f) << second;
    }
    EXPECT_FALSE(e.bIsPlaying(0));
    // Ending by time drops the slot's references within the same vAdvance, without a vStop.
    EXPECT_EQ(left->m_uwRefCount, 1);
    EXPECT_EQ(right->m_uwRefCount, 1);
    // The speeds of the last step stay in the members until the next call, which finds nothing
    // playing and writes zero.
    e.vAdvance(1.0f, true);
    EXPECT_EQ(e.m_fLeftSpeed, 0.0f);
}

TEST(InputVibration, BothCurvesAreNeededAndPlayingAgainKeepsTheCurves)
{
    Curves curves;
    MTH_st_SharedAnimValue* c = curves.Add(Flat(1.0f, 1.0f));
    INP_cl_VibrationEffects e;
    // Neither call may take a reference: the first lacks a right curve, the second names slot 4,
    // one past the last slot, 3.
    e.vPlay(0, c, nullptr, 1.0f, 0.0f, 0.0f);
    e.vPlay(4, c, c, 1.0f, 0.0f, 0.0f);
    EXPECT_FALSE(e.bIsPlaying(0));
    EXPECT_EQ(c->m_uwRefCount, 1);
    e.vPlay(2, c, c, 1.0f, -1.0f, -1.0f);
    e.vPlay(2, c, c, 0.0f, 0.0f, 0.0f);
    // One for the test and one for each side, since the same curve is left and right. Replaying
    // the slot must not add a second pair, nor free the curve while swapping it for itself.
    EXPECT_EQ(c->m_uwRefCount, 3);
    // Duration 0 plays until stopped.
    for (int i = 0; i < 10; ++i)
        e.vAdvance(1.0f, true);
    EXPECT_TRUE(e.bIsPlaying(2));
    EXPECT_FLOAT_EQ(e.m_fLeftSpeed, 1.0f);
}

// A curve whose count is full is not played: neither curve is taken, the
// slot keeps what it played, and the other holders keep theirs.
TEST(InputVibration, ACurveWithAFullCountIsNotPlayed)
{
    // Each side is tried, because a full right curve is the harder case: a reference already taken
    // on the left would have to be given back.
    for (const bool bLeftFull : {true, false})
        for (const u16 uwStart : {u16(0xFFFE), u16(0xFFFF)}) {
            SCOPED_TRACE(testing::Message() << (bLeftFull ? "left" : "right") << " curve at " << uwStart);
            Curves curves;
            MTH_st_SharedAnimValue* pFull = curves.Add(Flat(1.0f, 1.0f));
            MTH_st_SharedAnimValue* pOther = curves.Add(Flat(0.5f, 1.0f));
            MTH_st_SharedAnimValue* pOld = curves.Add(Flat(0.25f, 1.0f));
            // 0xFFFE has room for one more reference and reaches 0xFFFF. From 0xFFFF one more
            // would wrap the 16-bit count to 0, so that play must be refused.
            const bool bTaken = uwStart == 0xFFFE;
            {
                INP_cl_VibrationEffects e;
                e.vPlay(3, pOld, pOld, 0.0f, 0.0f, 0.0f);
                // Set by hand to stand for many other holders. It comes after pOld starts playing,
                // so the slot has something to keep on refusal.
                pFull->m_uwRefCount = uwStart;
                e.vPlay(3, bLeftFull ? pFull : pOther, bLeftFull ? pOther : pFull, 0.0f, 0.0f, 0.0f);
                EXPECT_EQ(e.m_astSlots[3].m_pLeft, bTaken ? (bLeftFull ? pFull : pOther) : pOld);
                EXPECT_EQ(pFull->m_uwRefCount, 0xFFFF);
                // Taken, pOther has the test's and the slot's reference. Refused, it is back at 1,
                // and pOld keeps 3: the test's and two from the slot.
                EXPECT_EQ(pOther->m_uwRefCount, bTaken ? 2 : 1);
                EXPECT_EQ(pOld->m_uwRefCount, bTaken ? 1 : 3);
            }  // the effects let go of what their slot plays
            EXPECT_EQ(pFull->m_uwRefCount, uwStart) << "the other holders keep it";
            // The test is the real holder, so the count goes back to 1 for the release in ~Curves
            // to free the curve.
            pFull->m_uwRefCount = 1;
        }
}

// The fade lasts 0.5 seconds and is read before each step: 0 elapsed gives 1.0, 0.25 gives 0.5,
// and 0.5 gives 0 and ends the effect.
TEST(InputVibration, StoppingWithAFadeFadesOnceAndStoppingWithoutEndsAtOnce)
{
    Curves curves;
    MTH_st_SharedAnimValue* c = curves.Add(Flat(1.0f, 1.0f));
    INP_cl_VibrationEffects e;
    e.vPlay(1, c, c, 0.0f, 0.0f, 0.0f);
    e.vStop(1, 0.5f);
    e.vAdvance(0.25f, true);
    EXPECT_FLOAT_EQ(e.m_fLeftSpeed, 1.0f);
    e.vAdvance(0.25f, true);
    EXPECT_FLOAT_EQ(e.m_fLeftSpeed, 0.5f);
    // A second stop with a fade does not restart the fade.
    e.vStop(1, 0.5f);
    e.vAdvance(0.25f, true);
    // Had the second stop begun a new fade, this step would still give a speed above zero.
    EXPECT_EQ(e.m_fLeftSpeed, 0.0f);
    EXPECT_FALSE(e.bIsPlaying(1));

    e.vPlay(1, c, c, 0.0f, 0.0f, 0.0f);
    e.vStop(1, 0.5f);
    e.vAdvance(0.25f, true);
    // A stop without fade overrides the fade already running, which would otherwise still give 0.5
    // on the next step.
    e.vStop(1, 0.0f);
    e.vAdvance(0.25f, true);
    EXPECT_EQ(e.m_fLeftSpeed, 0.0f);
    EXPECT_FALSE(e.bIsPlaying(1));
    // Both plays have returned their two references, whether they ended by fade or at once.
    EXPECT_EQ(c->m_uwRefCount, 1);
}

TEST(InputVibration, StoppingAllWithoutFadeClearsAtOnce)
{
    Curves curves;
    MTH_st_SharedAnimValue* c = curves.Add(Flat(0.8f, 1.0f));
    INP_cl_VibrationEffects e;
    e.vPlay(0, c, c, 0.0f, 0.0f, 0.0f);
    e.vPlay(3, c, c, 0.0f, 0.0f, 0.0f);
    e.vAdvance(0.1f, true);
    EXPECT_FLOAT_EQ(e.m_fRightSpeed, 0.8f);
    // With the all-slots flag set, the low bits do not matter: 5 is no valid slot, yet slots 0 and
    // 3 both stop. A negative fade counts as none.
    e.vStop(INP_c_ucAllSlots | 5, -1.0f);
    // vStop itself clears the speeds; no vAdvance runs in between.
    EXPECT_EQ(e.m_fRightSpeed, 0.0f);
    EXPECT_FALSE(e.bIsPlaying(0));
    EXPECT_FALSE(e.bIsPlaying(3));
    EXPECT_EQ(c->m_uwRefCount, 1);
}

TEST(InputVibration, FadesPausesAndFocusShapeTheSpeeds)
{
    Curves curves;
    MTH_st_SharedAnimValue* c = curves.Add(Flat(1.0f, 1.0f));
    INP_cl_VibrationEffects e;
    // Four seconds, with one second of fade-in and two of fade-out, so the fade-out begins at 4 -
    // 2 = 2.
    e.vPlay(0, c, c, 4.0f, 1.0f, 2.0f);
    struct Step {
        float fDt;
        // The steps read at 0, 0.5, 1, 2, 3 and 3.5 seconds. At 3 one second is left of the
        // two-second fade-out, giving 0.5; at 3.5 half a second is left, giving 0.25.
        float fSpeed;  // at the elapsed time before the step
    } steps[] = {{0.5f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}, {0.25f, 0.25f}};
    for (const Step& s : steps) {
        e.vAdvance(s.fDt, true);
        EXPECT_FLOAT_EQ(e.m_fLeftSpeed, s.fSpeed);
    }
    EXPECT_TRUE(e.bIsPlaying(0));
    // Paused: no speed, no time.
    e.m_ucPaused = 1;
    // Only 0.25 seconds remain, so these ten would end the effect if paused time counted.
    e.vAdvance(10.0f, true);
    EXPECT_EQ(e.m_fLeftSpeed, 0.0f);
    e.m_ucPaused = 0;
    // A zero step reads the speed without moving time: 3.75 seconds have passed, and 0.25 / 2 =
    // 0.125.
    e.vAdvance(0.0f, true);
    EXPECT_FLOAT_EQ(e.m_fLeftSpeed, 0.125f);
    // Without focus the motors are still.
    e.vAdvance(0.0f, false);
    EXPECT_EQ(e.m_fLeftSpeed, 0.0f);
    // Brings the elapsed time to exactly 4, which already counts as the end.
    e.vAdvance(0.25f, true);
    EXPECT_FALSE(e.bIsPlaying(0));
}

TEST(InputPadValues, DeadZonesOfSticksAndTriggers)
{
    // The dead zone itself still reads 0, and the range beyond it is stretched to reach 1: (20308
    // - 7849) / (32767 - 7849) = 12459 / 24918 = 0.5. A raw -32768 lies one step past the negative
    // maximum and is cut to -1.
    struct Case {
        s32 lValue;
        s32 lMaximum;
        s32 lDeadZone;
        float fExpected;
    } cases[] = {
        {7849, 32767, 7849, 0.0f},    {-7849, 32767, 7849, 0.0f},   {32767, 32767, 7849, 1.0f},
        {-32768, 32767, 7849, -1.0f}, {-32767, 32767, 7849, -1.0f}, {8689, 32767, 8689, 0.0f},
        {32767, 32767, 8689, 1.0f},   {30, 255, 30, 0.0f},          {255, 255, 30, 1.0f},
        {31, 255, 30, 1.0f / 225.0f}, {20308, 32767, 7849, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(INP_cl_XInputPads::fNormalise(c.lValue, c.lMaximum, c.lDeadZone), c.fExpected)
            << c.lValue << "/" << c.lMaximum;
}

// ---------------------------------------------------------------------------
// The pad set inside the manager.

namespace {

// Works on set 1, the XInput pads. Pad numbers in the set start at 1, so the pad plugged at index
// 0 is number 1 and its handle is 1 << 16 | 1.
class InputPads : public InputFixture {
protected:
    void Start()
    {
        // The base call builds a new manager, so m_set must be fetched after it; a pointer from an
        // earlier Start belongs to the manager just replaced.
        InputFixture::Start();
        m_set = Set(1);
    }
    void Frame(float fDt = 0.1f) { InputFixture::Frame(fDt); }

    INP_cl_DeviceSet* m_set = nullptr;
};
}  // namespace

TEST_F(InputPads, ControlsReadThroughTheirDeadZones)
{
    m_pads.Plug(0);
    Start();
    // Refers into the script, so changes to g reach the manager with the next Frame.
    XINPUT_GAMEPAD& g = m_pads.Gamepad(0);
    struct Case {
        u32 ulControl;
        s16* pAxis;
        u8* pTrigger;
        s32 lRaw;
        // Controls 14 and 15 are the triggers and 16 to 19 the stick axes. The left stick, right
        // stick and triggers each have their own dead zone: 7849, 8689 and 30.
        float fExpected;
    } cases[] = {{16, &g.sThumbLX, nullptr, 7849, 0.0f},  {16, &g.sThumbLX, nullptr, 32767, 1.0f},
                 {17, &g.sThumbLY, nullptr, -32768, -1.0f}, {18, &g.sThumbRX, nullptr, 8689, 0.0f},
                 {19, &g.sThumbRY, nullptr, 32767, 1.0f},   {14, nullptr, &g.bLeftTrigger, 30, 0.0f},
                 {15, nullptr, &g.bRightTrigger, 255, 1.0f}};
    for (const Case& c : cases) {
        // Clears the previous case, so a value can come from no other control.
        g = XINPUT_GAMEPAD();
        // Each case sets exactly one of the two pointers.
        if (c.pAxis)
            *c.pAxis = static_cast<s16>(c.lRaw);
        else
            *c.pTrigger = static_cast<u8>(c.lRaw);
        Frame();
        EXPECT_FLOAT_EQ(m_set->fGetValue(1, c.ulControl), c.fExpected) << c.ulControl << " at " << c.lRaw;
    }
    g = XINPUT_GAMEPAD();
    g.wButtons = XINPUT_GAMEPAD_Y | XINPUT_GAMEPAD_DPAD_LEFT;
    Frame();
    // Controls 0 to 13 are the buttons. Y is 13 and D-pad left is 2; the others must stay 0.
    for (u32 control = 0; control < 14; ++control)
        EXPECT_EQ(m_set->fGetValue(1, control), control == 13 || control == 2 ? 1.0f : 0.0f) << control;
    // 20 is one past the last control: it reads as 0, has no kind and gives an empty name instead
    // of a failure.
    EXPECT_EQ(m_set->fGetValue(1, 20), 0.0f);
    EXPECT_EQ(m_set->ulGetControlCount(1), 20u);
    EXPECT_EQ(m_set->ucGetControlKind(1, 13), INP_e_ControlButton);
    EXPECT_EQ(m_set->ucGetControlKind(1, 15), INP_e_ControlTrigger);
    EXPECT_EQ(m_set->ucGetControlKind(1, 19), INP_e_ControlAxis);
    EXPECT_EQ(m_set->ucGetControlKind(1, 20), INP_e_ControlNone);
    EXPECT_EQ(std::u16string(m_set->pwszGetControlName(1, 17)), u"left stick up/down");
    EXPECT_EQ(std::u16string(m_set->pwszGetControlName(1, 20)), u"");
    EXPECT_EQ(m_set->lGetStandardControl(1, INP_e_ActionAccept), 10);
    EXPECT_EQ(m_set->lGetStandardControl(1, INP_e_ActionCancel), 11);
    EXPECT_EQ(m_set->ucGetConnectionState(1), 2);
    EXPECT_EQ(m_set->ucGetConnectionState(2), 0);
    EXPECT_EQ(m_set->ucGetCategory(1), INP_e_CategoryController);
}

TEST_F(InputPads, KindAndNameFollowTheSubtype)
{
    struct Case {
        u8 ucSubType;
        u8 ucKind;
        const char16_t* pName;
    } cases[] = {{XINPUT_DEVSUBTYPE_GAMEPAD, 2, u"Xbox 360 Controller for Windows"},
                 {XINPUT_DEVSUBTYPE_WHEEL, 3, u"Wheel"},
                 {XINPUT_DEVSUBTYPE_ARCADE_STICK, 4, u"Arcade Joystick"},
                 {XINPUT_DEVSUBTYPE_FLIGHT_STICK, 5, u"Joystick"},
                 {XINPUT_DEVSUBTYPE_DANCE_PAD, 6, u"Dance Pad"},
                 {XINPUT_DEVSUBTYPE_GUITAR, 7, u"Guitar Controller"},
                 {XINPUT_DEVSUBTYPE_DRUM_KIT, 8, u"Drum Kit"},
                 {7, 1, u""}};
    u32 index = 0;
    for (const Case& c : cases) {
        // Assigned in place because the XInput source was set to the address of m_pads. The fresh
        // script also removes the pad of the previous case.
        m_pads = ScriptedPads();
        m_pads.Plug(index % 4, c.ucSubType);
        Start();
        // The eight cases go round the four ports twice; numbers are one above the port index.
        u16 number = static_cast<u16>(index % 4 + 1);
        EXPECT_EQ(m_set->ucGetControllerKind(number), c.ucKind) << int(c.ucSubType);
        EXPECT_EQ(std::u16string(m_set->pwszGetName(number)), c.pName);
        ++index;
    }
}

TEST_F(InputPads, APadWithoutCapabilitiesIsAbsentThatFrame)
{
    m_pads.Plug(1);
    // The pad is plugged in but its capabilities cannot be read, so the first update must not
    // count it as connected.
    m_pads.GetPad(1).bCapabilitiesFail = true;
    Start();
    EXPECT_EQ(m_set->uwGetConnectedCount(), 0u);
    m_pads.GetPad(1).bCapabilitiesFail = false;
    // Held down before the pad is first accepted, to show that the control reads 1.0 below without
    // counting as newly pressed.
    m_pads.Gamepad(1).wButtons = XINPUT_GAMEPAD_A;
    Frame();
    EXPECT_EQ(m_set->uwGetConnectedCount(), 1u);
    // A new pad starts with both buffers equal: no edge on its first frame.
    EXPECT_FALSE(m_manager->INP_fn_bIsControlPressed(1u << 16 | 2, 10, 0));
    EXPECT_EQ(m_set->fGetValue(2, 10), 1.0f);
    // The code is the port index, from 0, while the result is the pad number, from 1.
    EXPECT_EQ(m_set->uwFindByCode(1), 2u);
}

TEST_F(InputPads, PadIdleTimeWaitsForSticksAndTriggersAtRest)
{
    m_pads.Plug(0);
    Start();
    XINPUT_GAMEPAD& g = m_pads.Gamepad(0);
    // Each value sits exactly on its dead zone, which still counts as rest, so two half-second
    // frames add up to one second idle.
    g.sThumbLX = 7849;
    g.sThumbRY = -8689;
    g.bLeftTrigger = 30;
    Frame(0.5f);
    Frame(0.5f);
    EXPECT_FLOAT_EQ(m_set->fGetIdleTime(1), 1.0f);
    // One past the trigger's dead zone is enough to reset the idle time to 0, and the frame's own
    // half second is not added.
    g.bRightTrigger = 31;
    Frame(0.5f);
    EXPECT_EQ(m_set->fGetIdleTime(1), 0.0f);
    // A pad that is not connected answers -1, which no real idle time can be.
    EXPECT_EQ(m_set->fGetIdleTime(2), -1.0f);
}

TEST_F(InputPads, VibrationReachesTheMotorsOnlyWithFocusAndBothMotors)
{
    Curves curves;
    MTH_st_SharedAnimValue* left = curves.Add(Flat(1.0f, 2.0f));
    MTH_st_SharedAnimValue* right = curves.Add(Flat(0.5f, 2.0f));
    m_pads.Plug(0);
    m_pads.Plug(1);
    // One motor reported as 0 is enough: this pad gets no vibration sent at all, not even to its
    // left motor.
    m_pads.GetPad(1).stCapabilities.Vibration.wRightMotorSpeed = 0;
    Start();
    m_manager->INP_fn_vPlayVibration(1u << 16 | 1, 0, left, right, 0.0f, 0.0f, 0.0f);
    m_manager->INP_fn_vPlayVibration(1u << 16 | 2, 0, left, right, 0.0f, 0.0f, 0.0f);
    // DirectInput devices have no motors.
    m_manager->INP_fn_vPlayVibration(0u << 16 | 1, 0, left, right, 0.0f, 0.0f, 0.0f);
    Frame();
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, 65535);
    // 0.5 * 65535 = 32767.5, and the fraction is cut off.
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wRightMotorSpeed, 32767);
    EXPECT_EQ(m_pads.GetPad(1).ulVibrationsSent, 0u);

    // The effects have duration 0, so they are still there to be heard again after the resume.
    m_manager->INP_fn_vPauseVibration();
    Frame();
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, 0);
    m_manager->INP_fn_vResumeVibration();
    Frame();
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, 65535);

    m_manager->INP_fn_vFocusLost();
    // Checked before any Frame: losing focus must silence the motors itself, as updates may not
    // follow.
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, 0);
    Frame();
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, 0);
    m_manager->INP_fn_vFocusGained(&m_window);
    // Sends the speeds without a full update, so the motors return as soon as focus does.
    m_manager->INP_fn_vApplyVibration();
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, 65535);

    // Engine close: every pad, every slot, no fade.
    m_manager->INP_fn_vStopVibration(0, INP_c_ucAllSlots, 0.0f);
    Frame();
    EXPECT_EQ(m_pads.GetPad(0).stVibration.wLeftMotorSpeed, 0);
    EXPECT_EQ(left->m_uwRefCount, 1);
}

// A held motor and a playing effect mix by the strongest; losing focus stops
// both, and the held motor comes back with focus.
TEST_F(InputPads, AHeldMotorMixesWithEffectsAndObeysFocus)
{
    Curves curves;
    MTH_st_SharedAnimValue* strong = curves.Add(Flat(0.75f, 2.0f));
    MTH_st_SharedAnimValue* weak = curves.Add(Flat(0.25f, 2.0f));
    m_pads.Plug(0);
    Start();
    // A reference, so the checks below see the latest speeds sent.
    const XINPUT_VIBRATION& sent = m_pads.GetPad(0).stVibration;
    // Motor 0 is the left one and 1 the right. Both are held at 0.5 independently of the effect
    // slots.
    m_manager->INP_fn_vSetVibration(1u << 16 | 1, 0, 0.5f);
    m_manager->INP_fn_vSetVibration(1u << 16 | 1, 1, 0.5f);
    m_manager->INP_fn_vPlayVibration(1u << 16 | 1, 2, strong, weak, 0.0f, 0.0f, 0.0f);
    Frame();
    // Left takes 0.75 from the effect over the held 0.5, right the held 0.5 over the effect's
    // 0.25. Adding them would give 1.25 and 0.75.
    EXPECT_EQ(sent.wLeftMotorSpeed, u16(0.75f * 65535.0f));
    EXPECT_EQ(sent.wRightMotorSpeed, u16(0.5f * 65535.0f));
    m_manager->INP_fn_vStopVibration(1u << 16 | 1, 2, 0.0f);
    Frame();
    EXPECT_EQ(sent.wLeftMotorSpeed, u16(0.5f * 65535.0f)) << "stopping one slot keeps the held motor";

    m_manager->INP_fn_vFocusLost();
    // Set without focus, the value is remembered but not sent; the full speed at the end shows
    // that it replaced the earlier 0.5.
    m_manager->INP_fn_vSetVibration(1u << 16 | 1, 0, 1.0f);
    EXPECT_EQ(sent.wLeftMotorSpeed, 0);
    Frame();
    EXPECT_EQ(sent.wLeftMotorSpeed, 0);
    m_manager->INP_fn_vFocusGained(&m_window);
    m_manager->INP_fn_vApplyVibration();
    EXPECT_EQ(sent.wLeftMotorSpeed, 65535);
}

TEST_F(InputPads, AReconnectedPadStartsWithoutEffects)
{
    Curves curves;
    MTH_st_SharedAnimValue* c = curves.Add(Flat(1.0f, 2.0f));
    m_pads.Plug(3);
    Start();
    m_manager->INP_fn_vPlayVibration(1u << 16 | 4, 1, c, c, 0.0f, 0.0f, 0.0f);
    // The test's reference and two from the slot, which plays the same curve on both sides.
    EXPECT_EQ(c->m_uwRefCount, 3);
    m_pads.Unplug(3);
    // This update lets the manager see the pad gone. Without it the pad would be back before the
    // next look.
    Frame();
    m_pads.Plug(3);
    Frame();
    // The effect had no end of its own, so the references came back through the disconnection or
    // the new connection.
    EXPECT_EQ(c->m_uwRefCount, 1);
    EXPECT_EQ(m_pads.GetPad(3).stVibration.wLeftMotorSpeed, 0);
}
