#pragma once
// Animated values and curves: a scalar parameter that changes over time, as a
// constant, a periodic waveform, a keyframe track, a 3-D curve read as y(x) or
// a scalar spline; shared values (resource type 3762) are reference counted.
//
// The curve module (MTH_fn_vInitCurves at engine base start) also keeps a
// table of 256 shared curves and registers the loader of type 3762.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

class LOA_st_LoadBuffer;
constexpr u16 MTH_C_uwSharedAnimValueType = 3762;
constexpr u32 MTH_C_ulSharedCurveCount = 256;

enum MTH_e_AnimKind : u8 {
    MTH_e_AnimConstant = 0,
    MTH_e_AnimWaveform = 1,
    MTH_e_AnimKeyTrack = 2,
    MTH_e_AnimCurve = 3,
    MTH_e_AnimSpline = 4,
};

struct MTH_st_AnimValue {
    u8 m_ucKind;
    u8 m_ucOwnsData;
    u8 m_ucReserved0;  // cleared with the value; nothing reads the two
    u8 m_ucReserved1;
    union {
        float m_fConstant;  // kind 0
        void* m_pData;      // kinds 1 to 4: the kind's record
    };
};

// Kind 1: offset + amplitude w(g), g the fraction of frequency x + phase.
struct MTH_st_Waveform {
    u32 m_ulShape;
    float m_fPhase;
    float m_fOffset;
    float m_fAmplitude;
    float m_fFrequency;
};

// Kind 2: (x, y) pairs in ascending x, interpolated linearly.
struct MTH_st_KeyPair {
    float m_fX;
    float m_fY;
};
struct MTH_st_KeyTrack {
    ENG_st_Array m_stPairs;  // MTH_st_KeyPair
    u32 m_ulExtra;
};

// Kind 3 and the general curve object: cubic Hermite segments between
// successive points, segment i ending with tangents i and i + 1.
struct MTH_st_Curve {
    ENG_st_Array m_stPointRefs;       // MTH_st_Vector3*, points held elsewhere
    ENG_st_Array m_stPoints;          // MTH_st_Vector3, when the points are owned
    ENG_st_Array m_stTangents;        // MTH_st_Vector3, one per point
    ENG_st_Array m_stSegmentLengths;  // float
    u16 m_uwResolution;
    float m_fTotalLength;
    u16 m_uwRefCount;
    u8 m_ucGenerateTangents;
    u8 m_ucOwnsPoints;
    u32 m_ulTangentRule;
    float m_fTension;
    float m_fContinuity;
    float m_fBias;
};

// Kind 4: Hermite keys with limits and optional looping.
struct MTH_st_SplineKey {
    float m_fTime;
    float m_fValue;
    float m_fInTangent;
    float m_fOutTangent;
    float m_fInvSpan;  // 1 / (next time - time), 0 for the last key
};
struct MTH_st_Spline {
    ENG_st_Array m_stKeys;  // MTH_st_SplineKey
    u8 m_ucHasMinTime;
    u8 m_ucHasMinValue;
    u8 m_ucHasMaxTime;
    u8 m_ucHasMaxValue;
    float m_fMinTime;
    float m_fMinValue;
    float m_fMaxTime;
    float m_fMaxValue;
    float m_fLoopPeriod;     // 0 when not looping
    float m_fInvLoopPeriod;  // 0 when not looping
    u32 m_ulExtra;
    s32 m_lSearchCache;  // last segment found, -1 at start
};

// Shared animated value (resource type 3762).
struct MTH_st_SharedAnimValue {
    u16 m_uwRefCount;
    u16 m_uwReserved;
    MTH_st_AnimValue m_stValue;
};

// The value at x: kind 0 its constant, kinds 1 to 4 as their records say, any
// other kind 0. A spline remembers the segment it found.
float MTH_fn_vEvalAnimValue(MTH_st_AnimValue* pstValue, float fX);
// The same, adding to *pullSteps the steps the evaluation walked: the pairs
// of a track, the keys of a spline's search, a curve's segments and the
// parameter steps of those it samples. A curve's walk, which may take
// thousands of steps a segment, stops once past ullMostSteps (answering 0):
// the caller that pays for the steps knows how many it can pay.
float MTH_fn_fEvalAnimValueSteps(MTH_st_AnimValue* pstValue, float fX, u64* pullSteps,
                                 u64 ullMostSteps = ~u64(0));

// The natural length of the value: a waveform's period (1 / frequency, 0
// without a positive frequency), a track's last x, a curve's total length, a
// spline's loop period; 0 otherwise.
float MTH_fn_fGetAnimValueScale(const MTH_st_AnimValue* pstValue);

// Frees the kind's record when the value owns it; the value becomes the
// constant 0 with no data.
void MTH_fn_vFreeAnimValue(MTH_st_AnimValue* pstValue);

// One more holder of a shared value; false when its count is full, the
// holder then going without it.
bool MTH_fn_bHoldAnimValue(MTH_st_SharedAnimValue* pstShared);

// Drops one reference of a shared value; at 0 frees its data, forgets it in
// the key manager and frees it. Answers the remaining count.
s32 MTH_fn_lReleaseAnimValue(MTH_st_SharedAnimValue* pstShared);

// An empty curve: no points, count 0, owned points, resolution 0x8000.
MTH_st_Curve* MTH_fn_pCreateCurve();
// Drops one reference; the last one frees the arrays and the curve.
void MTH_fn_vReleaseCurve(MTH_st_Curve* pstCurve);
u32 MTH_fn_ulCurvePointCount(const MTH_st_Curve* pstCurve);

// ---- reading, copying ----
// Reads a u32 kind and the kind's data from the key manager's load buffer
// (From: from the given one). With preallocated data (a record large enough
// for the kind) the value takes it without owning it. A kind above 4, or data
// cut short, leaves the value empty (kind 0, no data). A curve read here has
// its tangents generated (when asked) and its segments measured.
void MTH_fn_vReadAnimValue(void* pPreallocated, MTH_st_AnimValue* pstValue);
void MTH_fn_vReadAnimValueFrom(LOA_st_LoadBuffer* pBuffer, void* pPreallocated, MTH_st_AnimValue* pstValue);
// Makes the destination an owned deep copy of the source (its old data is
// freed first); a kind above 4 empties it.
void MTH_fn_vCopyAnimValue(const MTH_st_AnimValue* pstSource, MTH_st_AnimValue* pstDest);
// Load callback of type 3762: a shared value with count 0.
void* MTH_fn_pLoadAnimValue(s32 lIndex, void* pData, u32, u32);

// ---- curves ----
// The point of segment i at a fraction of its length (arc-length parameter);
// the last point for the last index or beyond.
void MTH_fn_vEvalCurveSegment(const MTH_st_Curve* pstCurve, u32 ulSegment, float fFraction, MTH_st_Vector3* pstOut);
// Adds the vector to every owned point.
void MTH_fn_vOffsetCurve(MTH_st_Curve* pstCurve, const MTH_st_Vector3* pstOffset);
// Rebuilds the tangents by the curve's rule when it generates them.
void MTH_fn_vGenerateTangents(MTH_st_Curve* pstCurve);
// Measures each segment (128 chords) and sums the total length.
void MTH_fn_vMeasureCurve(MTH_st_Curve* pstCurve);
// The shared curve of a slot (made on first build): emptied, given the points
// (copied when it owns its points, else referenced 12 bytes apart), zero
// tangents when asked (else its tangents are generated), then measured.
void MTH_fn_vBuildSharedCurve(u8 ucSlot, const MTH_st_Vector3* pstPoints, u32 ulCount, bool bZeroTangents);
MTH_st_Curve* MTH_fn_pGetSharedCurve(u8 ucSlot);
void MTH_fn_vFreeSharedCurves();

// Clamps a time range to the spline's time limits and the value to its value
// limits into afOut = {start, end, value}; false when the clamped range is
// empty (end before start).
bool MTH_fn_bCurveSubrange(const MTH_st_Spline* pstSpline, float* afOut, float fValue, float fStart, float fEnd);

// Curve module start (engine base start): the Bezier basis, an empty shared
// curve table, the loader of type 3762. Close: MTH_fn_vFreeSharedCurves.
void MTH_fn_vInitCurves();
// Rows (-1, 3, -3, 1), (3, -6, 3, 0), (-3, 3, 0, 0), (1, 0, 0, 0).
void MTH_fn_vInitBezierBasis(MTH_st_Matrix* pstBasis);
const MTH_st_Matrix* MTH_fn_pstGetBezierBasis();
