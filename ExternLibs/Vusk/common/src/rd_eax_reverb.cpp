/*
 * Moves the listener's EAX reverb from one preset to another in ten timed steps, and switches it
 * on and off. SetReverbPreset fills in the target and marks a transition as pending;
 * UpdateReverbTransition, called again and again, starts the clock, sends one mix for each step
 * due and finishes on the exact target. EnableEax sends the current or the silent preset. While
 * EAX is off, a pending transition runs on without sending.
 */
#include "ExternLibs/Vusk/common/src/rd_sound3d_internal.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <algorithm>
#include <cmath>

namespace {

// The transition's clock, in 16.16 seconds: when it started and the step
// counter (1.0 at the start).
SndReal g_rTransitionStart = 0;
// Serves twice: times the interval it says when the next step is due, and divided by ten it is the
// mixing ratio.
SndReal g_rStepCounter = SND_C_rOne;
// 0.09999 s: ten steps fit in a second with room for the final Set.
constexpr SndReal kStepInterval = 6553;

constexpr u32 kInterpolatedEnvironment = 26;

// Both ends belong to the range. A value that is not a number fails both comparisons and so is out
// of range.
bool InRange(f32 f, f32 fLow, f32 fHigh)
{
    return f >= fLow && f <= fHigh;
}

bool InRange(s32 l, s32 lLow, s32 lHigh)
{
    return l >= lLow && l <= lHigh;
}

// Mixes by ratio instead of by difference: halfway between 1 and 100 lies 10, not 50.5. Both ends
// must be above 0 because of the logarithms.
f32 Exponential(f32 a, f32 b, f32 r)
{
    return std::exp(r * std::log(b) + (1.0f - r) * std::log(a));
}

f32 Linear(f32 a, f32 b, f32 r)
{
    return (1.0f - r) * a + r * b;
}

LONG LinearInteger(LONG a, LONG b, f32 r)
{
    // Worked out in double, because a float cannot hold every 32-bit integer exactly.
    const double d = (1.0 - r) * a + static_cast<double>(r) * b;
    // Written as a negation so that a value that is not a number also lands here. Within range the
    // fraction is cut towards zero: -1500.5 becomes -1500.
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        return static_cast<LONG>(0x80000000u);
    return static_cast<LONG>(d);
}

// Shortens a vector longer than 1 and leaves shorter ones alone, so a zero vector is not divided
// by its length.
D3DVECTOR Unit(D3DVECTOR v)
{
    const f32 fLength = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (fLength > 1.0f)
        v = {v.x / fLength, v.y / fLength, v.z / fLength};
    return v;
}

// Mixes each axis separately, so the result may be shorter than its ends: opposite unit vectors
// meet at zero halfway.
D3DVECTOR MixPan(D3DVECTOR a, D3DVECTOR b, f32 r)
{
    a = Unit(a);
    b = Unit(b);
    auto mix = [r](f32 x, f32 y) { return x == y ? x : Linear(x, y, r); };
    return {mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z)};
}

}  // namespace

// Checks each value against its EAX range, ends included. The two pan vectors are not looked at;
// MixPan limits their length when they are mixed.
bool SND_fn_bCheckEaxReverb(const EAXREVERBPROPERTIES* p)
{
    return p->ulEnvironment < 27 && InRange(p->flEnvironmentSize, 1.0f, 100.0f) &&
           InRange(p->flEnvironmentDiffusion, 0.0f, 1.0f) && InRange(p->lRoom, -10000, 0) &&
           InRange(p->lRoomHF, -10000, 0) && InRange(p->lRoomLF, -10000, 0) && InRange(p->flDecayTime, 0.1f, 20.0f) &&
           InRange(p->flDecayHFRatio, 0.1f, 2.0f) && InRange(p->flDecayLFRatio, 0.1f, 2.0f) &&
           InRange(p->lReflections, -10000, 1000) && InRange(p->flReflectionsDelay, 0.0f, 0.3f) &&
           InRange(p->lReverb, -10000, 2000) && InRange(p->flReverbDelay, 0.0f, 0.1f) &&
           InRange(p->flEchoTime, 0.075f, 0.25f) && InRange(p->flEchoDepth, 0.0f, 1.0f) &&
           InRange(p->flModulationTime, 0.04f, 4.0f) && InRange(p->flModulationDepth, 0.0f, 1.0f) &&
           InRange(p->flAirAbsorptionHF, -100.0f, 0.0f) && InRange(p->flHFReference, 1000.0f, 20000.0f) &&
           InRange(p->flLFReference, 20.0f, 1000.0f) && InRange(p->flRoomRolloffFactor, 0.0f, 10.0f) &&
           p->ulFlags < 256;
}

// Writes to *pOut the mix of two blocks at ratio r. Without bValidate the caller answers for the
// ranges, above all that the values mixed through logarithms are positive. A failed check leaves
// *pOut untouched.
bool SND_fn_bInterpolateEaxReverb(const EAXREVERBPROPERTIES* pA, const EAXREVERBPROPERTIES* pB, f32 r,
                                  EAXREVERBPROPERTIES* pOut, bool bValidate)
{
    if (bValidate && (!SND_fn_bCheckEaxReverb(pA) || !SND_fn_bCheckEaxReverb(pB)))
        return false;
    // At either end the block is copied whole, so its own environment number and flags come
    // through instead of the mixed ones.
    if (r >= 1.0f) {
        *pOut = *pB;
        return true;
    }
    if (r <= 0.0f) {
        *pOut = *pA;
        return true;
    }
    const EAXREVERBPROPERTIES& a = *pA;
    const EAXREVERBPROPERTIES& b = *pB;
    EAXREVERBPROPERTIES& o = *pOut;
    // Equal ends are returned as they are, so a value that does not change is not disturbed by
    // rounding, nor passed to a logarithm.
    auto exponential = [r](f32 x, f32 y) { return x == y ? x : Exponential(x, y, r); };
    // The offset keeps a delay of 0 out of the logarithm; it stays in the result.
    auto delay = [r](f32 x, f32 y) { return x == y ? x : Exponential(x + 0.0001f, y + 0.0001f, r); };
    auto linear = [r](f32 x, f32 y) { return x == y ? x : Linear(x, y, r); };
    auto integer = [r](LONG x, LONG y) { return x == y ? x : LinearInteger(x, y, r); };
    o.ulEnvironment = kInterpolatedEnvironment;
    o.flEnvironmentSize = exponential(a.flEnvironmentSize, b.flEnvironmentSize);
    o.flDecayTime = exponential(a.flDecayTime, b.flDecayTime);
    o.flDecayHFRatio = exponential(a.flDecayHFRatio, b.flDecayHFRatio);
    o.flDecayLFRatio = exponential(a.flDecayLFRatio, b.flDecayLFRatio);
    o.flEchoTime = exponential(a.flEchoTime, b.flEchoTime);
    o.flModulationTime = exponential(a.flModulationTime, b.flModulationTime);
    o.flHFReference = exponential(a.flHFReference, b.flHFReference);
    o.flLFReference = exponential(a.flLFReference, b.flLFReference);
    o.flReflectionsDelay = delay(a.flReflectionsDelay, b.flReflectionsDelay);
    o.flReverbDelay = delay(a.flReverbDelay, b.flReverbDelay);
    o.flEnvironmentDiffusion = linear(a.flEnvironmentDiffusion, b.flEnvironmentDiffusion);
    o.flEchoDepth = linear(a.flEchoDepth, b.flEchoDepth);
    o.flModulationDepth = linear(a.flModulationDepth, b.flModulationDepth);
    o.flAirAbsorptionHF = linear(a.flAirAbsorptionHF, b.flAirAbsorptionHF);
    o.flRoomRolloffFactor = linear(a.flRoomRolloffFactor, b.flRoomRolloffFactor);
    o.lRoom = integer(a.lRoom, b.lRoom);
    o.lRoomHF = integer(a.lRoomHF, b.lRoomHF);
    o.lRoomLF = integer(a.lRoomLF, b.lRoomLF);
    o.lReflections = integer(a.lReflections, b.lReflections);
    o.lReverb = integer(a.lReverb, b.lReverb);
    o.vReflectionsPan = MixPan(a.vReflectionsPan, b.vReflectionsPan, r);
    o.vReverbPan = MixPan(a.vReverbPan, b.vReverbPan, r);
    // A flag survives only if both presets set it: 0x3F and 0x20 give 0x20.
    o.ulFlags = a.ulFlags & b.ulFlags;
    // The offset left in by the delay mix can carry a value just past its limit: 0.3 and 0.2999 at
    // ratio 0.1 give about 0.30009.
    o.flReflectionsDelay = std::min(o.flReflectionsDelay, 0.3f);
    o.flReverbDelay = std::min(o.flReverbDelay, 0.1f);
    return true;
}

void RDSound3D::ResetDisabledPreset()
{
    // Builds a silent block that still passes the range check. Room, reflections and reverb are at
    // their lowest level, while times, ratios and reference frequencies stay above 0 because
    // transitions to and from this block mix them through logarithms.
    EAXREVERBPROPERTIES& p = m_EAXDisabledPreset;
    p = {};
    p.ulEnvironment = 0;
    p.flEnvironmentSize = 100.0f;
    p.lRoom = p.lRoomHF = p.lRoomLF = -10000;
    p.flDecayTime = 0.1f;
    p.flDecayHFRatio = 0.1f;
    p.flDecayLFRatio = 0.1f;
    p.lReflections = -10000;
    p.lReverb = -10000;
    p.flEchoTime = 0.075f;
    p.flModulationTime = 0.04f;
    p.flAirAbsorptionHF = -30.0f;
    p.flHFReference = 4000.0f;
    p.flLFReference = 250.0f;
    p.ulFlags = 0x3F;
}

void RDSound3D::SendReverb(const EAXREVERBPROPERTIES* pBlock)
{
    if (!m_lpEAXListener)
        return;
    // Set takes a pointer to writable data, so it gets a copy and the caller's block stays const.
    // A failure is reported but not passed on.
    EAXREVERBPROPERTIES stBlock = *pBlock;
    SND_fn_bCheckDSResult(m_lpEAXListener->Set(EAXPROPERTYID_EAX_FXSlot0, EAXREVERB_ALLPARAMETERS, nullptr, 0, &stBlock,
                                               sizeof stBlock),
                          "Set(EAXREVERB_ALLPARAMETERS)");
}

void RDSound3D::SetReverbEffect(u32 ulReverbId)
{
    // Id 0 means no reverb, which leads to the silent preset. An unknown id is reported below and
    // leaves the present target in place.
    if (ulReverbId == 0) {
        SetReverbPreset(nullptr);
        return;
    }
    const SND_st_ReverbPreset* pPreset = SND_fn_pstFindReverbPreset(ulReverbId);
    if (!pPreset) {
        SND_fn_vDisplayError(8, "Invalid reverb effect Id.");
        return;
    }
    SetReverbPreset(pPreset);
}

// Sets a new target, or the silent one for null. It answers 1 on every path, also without EAX, so
// the answer tells nothing about what was done.
u32 RDSound3D::SetReverbPreset(const SND_st_ReverbPreset* pPreset)
{
    if (!RD_fn_bIsEaxAvailable())
        return 1;
    EAXREVERBPROPERTIES& t = m_lTargetEAXReverb;
    if (!pPreset) {
        t = m_EAXDisabledPreset;
        // Before initialisation the current block is filled as well, so that a later mix starts
        // from valid values.
        if (m_ulEaxNotInitialised)
            m_lCurrentEAXReverb = m_EAXDisabledPreset;
    } else {
        const SND_st_ReverbPreset& p = *pPreset;
        t.ulEnvironment = kInterpolatedEnvironment;
        t.lRoom = p.m_lRoom;
        t.lRoomHF = p.m_lRoomHF;
        t.lRoomLF = p.m_lRoomLF;
        t.flRoomRolloffFactor = p.m_fRoomRolloffFactor;
        t.flDecayTime = p.m_fDecayTime;
        t.flDecayHFRatio = p.m_fDecayHFRatio;
        t.flDecayLFRatio = p.m_fDecayLFRatio;
        t.lReflections = p.m_lReflections;
        t.flReflectionsDelay = p.m_fReflectionsDelay;
        t.vReflectionsPan = {p.m_afReflectionsPan[0], p.m_afReflectionsPan[1], p.m_afReflectionsPan[2]};
        t.lReverb = p.m_lReverb;
        t.flReverbDelay = p.m_fReverbDelay;
        t.vReverbPan = {p.m_afReverbPan[0], p.m_afReverbPan[1], p.m_afReverbPan[2]};
        t.flEnvironmentSize = p.m_fEnvironmentSize;
        t.flEnvironmentDiffusion = p.m_fEnvironmentDiffusion;
        t.flEchoTime = p.m_fEchoTime;
        t.flEchoDepth = p.m_fEchoDepth;
        t.flModulationTime = p.m_fModulationTime;
        t.flModulationDepth = p.m_fModulationDepth;
        t.flHFReference = p.m_fHFReference;
        t.flLFReference = p.m_fLFReference;
        t.flAirAbsorptionHF = p.m_fAirAbsorptionHF;
        t.ulFlags = p.m_ulFlags;
    }
    // With EAX off there is nothing to ease, so the preset becomes current at once and EnableEax
    // will send it.
    if (!m_ulEaxEnabled && !m_ulEaxNotInitialised) {
        m_lCurrentEAXReverb = t;
        return 1;
    }
    m_ulTransitionPending = 1;
    // Makes the next update restart the clock. If a transition was running, the new one begins
    // from m_lCurrentEAXReverb, which is still the old starting point because a transition updates
    // it only when it ends.
    m_ulTransitionStart = 1;
    return 1;
}

void RDSound3D::UpdateReverbTransition()
{
    if (!RD_fn_bIsEaxAvailable() || !m_ulTransitionPending)
        return;
    const SndReal rNow = SND_fn_rGetCurrentTime(m_hTransitionTimer);
    // The first update after a request only notes the time; sending begins with a later call.
    if (m_ulTransitionStart) {
        g_rTransitionStart = rNow;
        g_rStepCounter = SND_C_rOne;
        m_ulTransitionStart = 0;
        return;
    }
    const SndReal rElapsed = rNow - g_rTransitionStart;
    // Step n is due once more than n times 0.09999 s have passed, measured from the start so that
    // late calls do not add up.
    if (rElapsed <= SND_fn_rMulRealRealSnd(kStepInterval, g_rStepCounter))
        return;
    // Ten steps are mixed, for counters 1 to 10. After those, or after 1000 s without finishing,
    // the code below goes straight to the target.
    if (rElapsed < 1000 * SND_C_rOne && (g_rStepCounter >> 16) <= 10) {
        // A counter of 3.0 gives the ratio 0.3. The mix starts from the unchanged current block
        // each time, so rounding does not build up over the steps.
        const f32 fRatio = static_cast<f32>(g_rStepCounter) / 65536.0f / 10.0f;
        SND_fn_bInterpolateEaxReverb(&m_lCurrentEAXReverb, &m_lTargetEAXReverb, fRatio, &m_lTransitingEAXReverb,
                                     false);
        // Switched off, the silent preset the switch sent must stay: the
        // transition goes on without being heard.
        if (m_ulEaxEnabled)
            SendReverb(&m_lTransitingEAXReverb);
        // One step for each call: a caller that falls behind catches up over its next calls.
        g_rStepCounter += SND_C_rOne;
        return;
    }
    // The target becomes the starting point of the next transition.
    m_lCurrentEAXReverb = m_lTargetEAXReverb;
    if (m_ulEaxEnabled)
        SendReverb(&m_lCurrentEAXReverb);
    m_ulTransitionPending = 0;
}

// Switching on answers 1 if EAX is on afterwards and 0 if it cannot be. Switching off answers 0
// when it silenced the reverb and 1 when there was nothing to switch off.
u32 RDSound3D::EnableEax(u32 bOn)
{
    if (!RD_fn_bIsDeviceCreated()) {
        SND_fn_vDisplayError(8, "Cannot enable EAX, DirectSound object is not created yet");
        return 0;
    }
    if (bOn) {
        if (!RD_fn_bIsEaxAvailable()) {
            SND_fn_vDisplayErrorEx(0, "Cannot enable EAX, EAX is not supported on this sound card",
                                   SND_C_ulErrorLevelWarning);
            return 0;
        }
        if (m_ulEaxEnabled)
            return 1;
        // Sends the last settled preset; a transition still pending goes on from its next step.
        SendReverb(&m_lCurrentEAXReverb);
        m_ulEaxEnabled = 1;
        return 1;
    }
    if (RD_fn_bIsEaxAvailable() && m_ulEaxEnabled) {
        // The current block is kept, so switching on again brings its reverb back.
        SendReverb(&m_EAXDisabledPreset);
        m_ulEaxEnabled = 0;
        return 0;
    }
    return 1;
}
