#pragma once
// The sound engine's numbers: 16.16 sound reals and their twins, vectors with
// the cheap length estimate, the bit-level logarithm and power, distance
// roll-off, Doppler pitch and the stereo and surround placement of a source.
#include "trov/core/trov_types.h"

// Signed 16.16 fixed point for volumes (dB, 0 full level down to -96),
// pitches, times and distances.
using SndReal = s32;
// Two sound reals as 8.8 values: the first in the high half.
using SndRealTwin = u32;

constexpr SndReal SND_C_rOne = 0x10000;
// Time values that survive the conversions to and from floats.
constexpr SndReal SND_C_rTimeMinusOne = -0x10000;
constexpr SndReal SND_C_rTimeMinusTwo = -0x20000;
// The level floor: silence.
constexpr SndReal SND_C_rSilenceDb = -96 * 0x10000;
constexpr f32 SND_C_fSilenceDb = -96.0f;

struct _SND_tdstVectorFloat {
    f32 x;
    f32 y;
    f32 z;
};

struct _SndVector {
    SndReal x;
    SndReal y;
    SndReal z;
};

// Distances of a roll-off; -2 in a field stands for the default's value and
// -1 for "none".
struct _RollOffParam {
    f32 fDistSatur;  // 0 dB up to here
    f32 fDistMax;    // beyond it the level stops falling
    f32 fFadeStart;  // from here the level falls in a straight line ...
    f32 fFadeEnd;    // ... to silence here
};

// ---- sound reals ----
// Exact: the 64-bit product of the magnitudes, divided by 65536, with the sign.
SndReal SND_fn_rMulRealRealSnd(SndReal a, SndReal b);
// The frames of a time at a rate (the product above, toward zero), counted in
// 64 bits and held to what an s32 holds: a long time at a high rate is the
// most frames there are, never wrapped to a short or negative count.
s32 SND_fn_lFramesOfTimeSnd(SndReal rTime, u32 ulRate);
// (a >> 8) * (b >> 8).
SndReal SND_fn_rMulRealRealQuickSnd(SndReal a, SndReal b);
// a / b * 65536 in floating point, truncated; 0 for b = 0 and clamped to the
// 32-bit range.
SndReal SND_fn_rDivRealRealSnd(SndReal a, SndReal b);
// Integer division choosing its shifts by the size of a; 0 when the divisor
// it would use is 0.
SndReal SND_fn_rDivRealRealQuickSnd(SndReal a, SndReal b);
SndReal SND_fn_rAbsRealSnd(SndReal a);
SndRealTwin SND_fn_rtSndRealToSndRealTwin(SndReal a, SndReal b);
// Each half times 256, sign-extended; null outputs are skipped.
void SND_fn_vSndRealTwinToSndReal(SndRealTwin t, SndReal* pA, SndReal* pB);
// -1.0 and -2.0 keep their special values; others * 65536, truncated.
SndReal SND_fn_rConvertFloatTimeToRealTime(f32 fTime);
f32 SND_fn_fConvertRealTimeToFloatTime(SndReal rTime);

// ---- vectors ----
// The squared length in 16.16, from the components shifted right by 8.
SndReal SND_fn_rNormeVectorSnd(const _SndVector* pV);
f32 SND_fn_fScalaireVectorSnd(const _SND_tdstVectorFloat* pA, const _SND_tdstVectorFloat* pB);
// a x b into pOut.
void SND_fn_vProduitVectorSnd(const _SND_tdstVectorFloat* pA, const _SND_tdstVectorFloat* pB,
                              _SND_tdstVectorFloat* pOut);
// max + half the min over x and y, then again with z: no square root.
f32 SND_fn_fPseudoNormeVectorSnd(const _SND_tdstVectorFloat* pV);

// ---- bit-level approximations ----
f32 SND_fn_fLog2Fast(f32 x);
f32 SND_fn_fLog10Fast(f32 x);
f32 SND_fn_fPow2Fast(f32 x);
f32 SND_fn_fPow10Fast(f32 x);

// ---- roll-off ----
// The one check of a roll-off's distances as they are (-2 is a plain value
// here): null when usable, else the text of the first rule broken. A field
// that is no finite number is refused before the order is looked at.
const char* SND_fn_szRollOffFault(const _RollOffParam* pRollOff);
// The door every roll-off passes before a level is made from it: its -2
// fields take the default's values, and a roll-off the check refuses is
// replaced by the default. pOut gets what is to be used; the answer is the
// fault (null: taken as given), for the caller to say once with its name.
const char* SND_fn_szHoldRollOff(const _RollOffParam* pRollOff, _RollOffParam* pOut);
// The fault a roll-off would have as the default (see below); null: none.
const char* SND_fn_szDefaultRollOffFault(const _RollOffParam* pRollOff);
// -2 fields take the built-in defaults {0.5, -1, -1, -1}; a saturation beyond
// the maximum drops the maximum. A roll-off the check refuses leaves the
// built-in default in place.
void SND_fn_vSetDefaultRollOff(const _RollOffParam* pRollOff);
void SND_fn_vGetDefaultRollOff(_RollOffParam* pOut);
// Back to the built-in defaults, as before any project set its own.
void SND_fn_vResetDefaultRollOff();
// Distance to level in dB with the default roll-off.
f32 SND_fn_fDistanceToVolume(f32 fDistance);
// The same with the given roll-off (null: the default), held at the door
// above. A distance that is no finite number, or below 0, is silence; the
// answer is never above the saturation's 0 dB nor below silence.
f32 SND_fn_fDistanceToVolumeEx(f32 fDistance, const _RollOffParam* pRollOff);

// ---- Doppler ----
// The pitch ratios the resampler can play.
constexpr f32 SND_C_fPitchMin = 0.008f;
constexpr f32 SND_C_fPitchMax = 128.0f;
// Factor 0 turns Doppler off; otherwise the speed of sound becomes 340 / f.
void SND_fn_vSetDopplerFactor(SndReal rFactor);
SndReal SND_fn_rGetDopplerFactor();
// The pitch ratio of a moving source heard by a moving listener, within the
// resampler's range; 1.0 when a position or velocity makes it no number.
f32 SND_fn_fDopplerPitch(const _SND_tdstVectorFloat* pSourcePosition, const _SND_tdstVectorFloat* pSourceVelocity,
                         const _SND_tdstVectorFloat* pListenerPosition,
                         const _SND_tdstVectorFloat* pListenerVelocity);

// ---- placement ----
// 0 (opposite the side vector) .. 64 (centre) .. 128 (on the side vector);
// the centre for a position that is no finite number.
u8 SND_fn_ucPositionToPan(const _SND_tdstVectorFloat* pSource, const _SND_tdstVectorFloat* pListener,
                          const _SND_tdstVectorFloat* pFront, const _SND_tdstVectorFloat* pSide);
// 0 in front .. 128 behind; 64 at the listener.
u8 SND_fn_ucPositionToDolby(const _SND_tdstVectorFloat* pSource, const _SND_tdstVectorFloat* pListener,
                            const _SND_tdstVectorFloat* pFront);
// The next Dolby angle (0..719 half degrees) from the previous one towards a
// sound angle in degrees, the shorter way round.
s32 SND_fn_lSoundAngleToDolbyAngle(s32 lPrevious, s32 lSoundAngle);
