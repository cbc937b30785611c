#pragma once
// Decibels and linear levels through 128-segment tables, the pan law, the
// Dolby surround coefficients and the twelve fade curves.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"

constexpr u32 SND_C_ulLevelBreakpoints = 128;
constexpr u32 SND_C_ulFadeCurves = 12;
constexpr u32 SND_C_ulFadeCurveLevels = 128;
constexpr u32 SND_C_ulPanLawEntries = 129;
constexpr u32 SND_C_ulDolbyAngles = 720;

// dB (16.16) to a linear level scaled by 2^(bits - 1): 17 bits give a 16.16
// level, 25 bits the tables' own 2^24 scale.
s32 SND_fn_lDbToLevel(SndReal rDb, u32 ulBits);
// dB to a 16.16 linear level.
s32 SND_fn_lDbToReal(SndReal rDb);
// Percent (16.16) to dB (16.16), never below -96 dB.
SndReal SND_fn_rPercentToDb(SndReal rPercent);

// The door every float volume, level or gain in dB takes on its way to the
// integer mix: NaN is silence, above 0 dB is full scale, below -96 dB is
// -96 dB. Values already inside convert exactly as a plain cast did. An
// offset added to other volumes (a volume group's value) may reach up to
// +96 dB instead.
void SND_fn_vClampVolumeDb(f32* pfDb);
SndReal SND_fn_rVolumeDbToReal(f32 fDb, f32 fMaxDb = 0.0f);
// A dB word (16.16) held to the same range.
SndReal SND_fn_rClampVolumeReal(SndReal rDb);

// The pan law entry (dB, 16.16) of a pan 0..128.
SndReal SND_fn_rGetPanLaw(u32 ulPan);
// Left and right volumes of a volume (dB) at a pan; each at least -96 dB.
void SND_fn_vVolPanToVolLR(SndReal rVolume, u8 ucPan, SndReal* pLeft, SndReal* pRight);

// Lt = cos(45 + a/2 degrees) and Rt = sin(45 + a/2 degrees) of a Dolby angle
// 0..719 (others wrap).
f32 SND_fn_fGetDolbyLtCoef(s32 lAngle);
f32 SND_fn_fGetDolbyRtCoef(s32 lAngle);

// The level (dB, 16.16) of a fade curve at a position 0..1.0 (16.16);
// curves outside 0..11 answer -96 dB.
SndReal SND_fn_lGetFadeCurveValue(SndReal rPosition, u32 ulCurve);
// The level (dB) between two levels at a fade position along a curve.
SndReal SND_fn_rInterpolateFade(SndReal rPosition, u32 ulCurve, SndReal rFrom, SndReal rTo);
