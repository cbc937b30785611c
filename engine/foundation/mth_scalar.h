#pragma once
// Scalar helpers under the rest of the maths: thin wrappers of the FPU and
// run-time functions, finiteness tests, horizontal normalisation, quadratic
// roots, the 16-bit packing of non-negative floats and the random generators.
#include <cmath>
#include <cstring>

#include "engine/foundation/mth_types.h"

// ---------------------------------------------------------------------------
// Wrappers. The trigonometric ones compute in double, standing in for the
// extended precision of the x87 unit, and round once to float on return.

inline float MTH_fn_fSqrt(float x) { return std::sqrt(x); }
inline float MTH_fn_fCos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }
inline float MTH_fn_fSin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
inline float MTH_fn_fTan(float a) { return static_cast<float>(std::tan(static_cast<double>(a))); }
// Not clamped: callers keep the argument within [-1, 1].
inline float MTH_fn_fAcos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
inline float MTH_fn_fAbs(float x) { return std::fabs(x); }

inline bool MTH_fn_bIsFinite(float x) { return std::isfinite(static_cast<double>(x)); }

inline bool MTH_fn_bIsFiniteVector(const MTH_st_Vector3* v)
{
    return MTH_fn_bIsFinite(v->x) && MTH_fn_bIsFinite(v->y) && MTH_fn_bIsFinite(v->z);
}

inline bool MTH_fn_bVectorHasNaN(const MTH_st_Vector3* v)
{
    return std::isnan(static_cast<double>(v->x)) || std::isnan(static_cast<double>(v->y)) ||
           std::isnan(static_cast<double>(v->z));
}

// x and y scaled so that the horizontal length becomes `length`; z kept.
// A vertical or zero vector must not be passed.
inline void MTH_fn_vScaleXYToLength(MTH_st_Vector3* v, float length)
{
    const float k = length / std::sqrt(v->x * v->x + v->y * v->y);
    v->x *= k;
    v->y *= k;
}

// All three components divided by the horizontal length (z too, so a
// direction keeps its slope). A vertical or zero vector must not be passed.
inline MTH_st_Vector3* MTH_fn_pNormalizeXY(MTH_st_Vector3* v)
{
    const float k = 1.0f / std::sqrt(v->x * v->x + v->y * v->y);
    v->x *= k;
    v->y *= k;
    v->z *= k;
    return v;
}

// Real roots of a·x² + b·x + c (a must not be 0). Returns 0, 1 or 2; with 2,
// root 1 is (sqrt(d) - b)/2a, the larger one for a > 0. With 0 the roots are
// left untouched.
inline s32 MTH_fn_lSolveQuadratic(float* pRoot1, float* pRoot2, float a, float b, float c)
{
    const float d = b * b - 4.0f * a * c;
    if (d < 0.0f) return 0;
    const float twoA = 2.0f * a;
    if (std::fabs(d) < 0.00002f) {
        *pRoot1 = *pRoot2 = -b / twoA;
        return 1;
    }
    const float s = std::sqrt(d);
    *pRoot1 = (s - b) / twoA;
    *pRoot2 = (-b - s) / twoA;
    return 2;
}

// Packs x >= 0 into 6 exponent bits (biased exponent - 96) and the top ten
// mantissa bits, truncated. Non-positive and tiny values give 0; values at or
// above 2^33, infinity and not-a-number give 0xFFFF.
inline void MTH_fn_vFloatToUFloat16(u16* pResult, float x)
{
    // A not-a-number fails this test and, with its all-ones exponent, lands
    // on the largest value below.
    if (x <= 0.0f) {
        *pResult = 0;
        return;
    }
    u32 bits;
    std::memcpy(&bits, &x, sizeof bits);
    const s32 e = static_cast<s32>((bits >> 23) & 0xFF) - 96;
    if (e < 0) {
        *pResult = 0;
    } else if (e > 63) {
        *pResult = 0xFFFF;
    } else {
        *pResult = static_cast<u16>((static_cast<u32>(e) << 10) | ((bits >> 13) & 0x3FF));
    }
}

// ---------------------------------------------------------------------------
// The engine's pseudo-random float. One process-wide state, seeded lazily from
// the low 32 bits of the performance counter on first use and never reseeded.

// Uniform in [a, b] (or [b, a] when b < a), both ends reachable.
float MTH_fn_fRandomRange(float a, float b);
// The same draw between two bounds, out of line so that callers can keep
// its address as their default generator.
f32 MTH_fn_fRandomBetween(f32 fLow, f32 fHigh);
// The process-wide state advanced once, whole (its users take its low 17
// bits as an integer draw), and the seed that makes a sequence repeatable.
u32 MTH_fn_ulRandomStep();
void MTH_fn_vSeedRandom(u32 ulSeed);

// The generator's arithmetic on an explicit state, for callers that need their
// own sequence. The state advances as s = s·3877 + 29573 (mod 2^32) and the
// low 17 bits scale the range.
struct MTH_st_RandomState {
    u32 m_ulState;
    bool m_bSeeded;
};
using MTH_tdpfnCounter = u64 (*)();
float MTH_fn_fRandomRangeState(MTH_st_RandomState* pState, MTH_tdpfnCounter pfnCounter, float a, float b);

// ---------------------------------------------------------------------------
// Sets the flush-to-zero bit (0x8000) of the calling thread's SSE control
// register, so denormal results become 0 instead of taking the slow path.
void MTH_fn_vSetFlushToZero();
