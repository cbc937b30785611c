#pragma once
// 3-vectors: arithmetic, normalisation, tests and angle measures. Everything
// is inline: these sit inside the loops of animation, collision and AI code.
// Null-vector tolerance 1e-9, parallel/unit tolerance 1e-6.
#include <cmath>

#include "engine/foundation/mth_types.h"

// ---------------------------------------------------------------------------
// Arithmetic. Results may alias the inputs.

inline MTH_st_Vector3 MTH_fn_stVector(float x, float y, float z) { return MTH_st_Vector3{x, y, z}; }

inline float MTH_fn_fDotProduct(const MTH_st_Vector3* a, const MTH_st_Vector3* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

inline float MTH_fn_fSqrNorm(const MTH_st_Vector3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
inline float MTH_fn_fNorm(const MTH_st_Vector3* v) { return std::sqrt(MTH_fn_fSqrNorm(v)); }

inline void MTH_fn_vAddVector(const MTH_st_Vector3* a, const MTH_st_Vector3* b, MTH_st_Vector3* r)
{
    *r = MTH_st_Vector3{a->x + b->x, a->y + b->y, a->z + b->z};
}

inline void MTH_fn_vSubVector(const MTH_st_Vector3* a, const MTH_st_Vector3* b, MTH_st_Vector3* r)
{
    *r = MTH_st_Vector3{a->x - b->x, a->y - b->y, a->z - b->z};
}

inline void MTH_fn_vScaleVector(const MTH_st_Vector3* v, float s, MTH_st_Vector3* r)
{
    *r = MTH_st_Vector3{v->x * s, v->y * s, v->z * s};
}

// r = a + b·s
inline void MTH_fn_vAddScaledVector(const MTH_st_Vector3* a, const MTH_st_Vector3* b, float s, MTH_st_Vector3* r)
{
    *r = MTH_st_Vector3{a->x + b->x * s, a->y + b->y * s, a->z + b->z * s};
}

inline float MTH_fn_fSqrDistance(const MTH_st_Vector3* a, const MTH_st_Vector3* b)
{
    const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz;
}

// Component i (0 x, 1 y, 2 z).
inline float MTH_fn_fComponent(const MTH_st_Vector3* v, s32 i) { return i == 0 ? v->x : (i == 1 ? v->y : v->z); }
inline float* MTH_fn_pComponent(MTH_st_Vector3* v, s32 i) { return i == 0 ? &v->x : (i == 1 ? &v->y : &v->z); }

// Each component replaced by its absolute value.
inline void MTH_fn_vAbs3(MTH_st_Vector3* v)
{
    v->x = std::fabs(v->x);
    v->y = std::fabs(v->y);
    v->z = std::fabs(v->z);
}

// ---------------------------------------------------------------------------
// Products and normalisation.

inline void MTH_fn_vCross(const MTH_st_Vector3* a, const MTH_st_Vector3* b, MTH_st_Vector3* r)
{
    *r = MTH_st_Vector3{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

// v·(1/length), in place; returns v. No guard: v must not be null.
inline MTH_st_Vector3* MTH_fn_vNormalize(MTH_st_Vector3* v)
{
    const float k = 1.0f / std::sqrt(MTH_fn_fSqrNorm(v));
    v->x *= k;
    v->y *= k;
    v->z *= k;
    return v;
}

// Normalised copy; no guard.
inline void MTH_fn_vNormalizeTo(const MTH_st_Vector3* v, MTH_st_Vector3* r)
{
    const float k = 1.0f / std::sqrt(MTH_fn_fSqrNorm(v));
    *r = MTH_st_Vector3{v->x * k, v->y * k, v->z * k};
}

// The guarded form: a squared length below 1e-9 returns 0 and leaves v alone.
inline float MTH_fn_fNormalizeGetLength(MTH_st_Vector3* v)
{
    const float sq = MTH_fn_fSqrNorm(v);
    if (std::fabs(sq) < 1e-9f) return 0.0f;
    const float len = std::sqrt(sq);
    const float k = 1.0f / len;
    v->x *= k;
    v->y *= k;
    v->z *= k;
    return len;
}

// ---------------------------------------------------------------------------
// Tests.

inline bool MTH_fn_bIsNullVector(const MTH_st_Vector3* v)
{
    return std::fabs(v->x) < 1e-9f && std::fabs(v->y) < 1e-9f && std::fabs(v->z) < 1e-9f;
}

// Unit length, or (0, 0, 0) for a null vector.
inline void MTH_fn_vNormalizeOrZero(MTH_st_Vector3* v)
{
    if (MTH_fn_bIsNullVector(v))
        *v = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
    else
        MTH_fn_vNormalizeTo(v, v);
}

inline float MTH_fn_fVectorMaxAbs(const MTH_st_Vector3* v)
{
    return std::fmax(std::fabs(v->x), std::fmax(std::fabs(v->y), std::fabs(v->z)));
}

// Index of the component of largest magnitude; x loses a tie with y, and
// x or y loses a tie with z.
inline s32 MTH_fn_lLargestAxis(const MTH_st_Vector3* v)
{
    const float ax = std::fabs(v->x), ay = std::fabs(v->y), az = std::fabs(v->z);
    if (ax > ay) return ax > az ? 0 : 2;
    return ay > az ? 1 : 2;
}

inline bool MTH_fn_bVectorsNear(const MTH_st_Vector3* a, const MTH_st_Vector3* b, float tolerance)
{
    const MTH_st_Vector3 d{b->x - a->x, b->y - a->y, b->z - a->z};
    return MTH_fn_fVectorMaxAbs(&d) <= tolerance;
}

// The cross product is not normalised: the tolerance scales with the lengths.
inline bool MTH_fn_bVectorsParallel(const MTH_st_Vector3* a, const MTH_st_Vector3* b, float tolerance)
{
    MTH_st_Vector3 c;
    MTH_fn_vCross(a, b, &c);
    return MTH_fn_fVectorMaxAbs(&c) <= tolerance;
}

// v becomes v - n(n·v) with n the normalised normal; a null normal leaves v.
inline void MTH_fn_vProjectOntoPlane(const MTH_st_Vector3* normal, MTH_st_Vector3* v)
{
    if (MTH_fn_bIsNullVector(normal)) return;
    MTH_st_Vector3 n;
    MTH_fn_vNormalizeTo(normal, &n);
    MTH_fn_vAddScaledVector(v, &n, -MTH_fn_fDotProduct(&n, v), v);
}

// ---------------------------------------------------------------------------
// Angles.

inline float MTH_fn_fCosAngleBetween(const MTH_st_Vector3* a, const MTH_st_Vector3* b)
{
    const float c = MTH_fn_fDotProduct(a, b) / std::sqrt(MTH_fn_fSqrNorm(a) * MTH_fn_fSqrNorm(b));
    return c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
}

// 0 to pi.
inline float MTH_fn_fAngleBetween(const MTH_st_Vector3* a, const MTH_st_Vector3* b)
{
    return std::acos(MTH_fn_fCosAngleBetween(a, b));
}

// |sin| of the angle between a and b, negative when (b x a) points against
// the reference; 0 when the vectors are (nearly) parallel.
inline float MTH_fn_fSignedSinBetween(const MTH_st_Vector3* a, const MTH_st_Vector3* b, const MTH_st_Vector3* reference)
{
    MTH_st_Vector3 c;
    MTH_fn_vCross(b, a, &c);
    const float s = MTH_fn_fSqrNorm(&c);
    if (std::fabs(s) < 1e-6f) return 0.0f;
    const float r = std::sqrt(s / (MTH_fn_fSqrNorm(a) * MTH_fn_fSqrNorm(b)));
    return MTH_fn_fDotProduct(&c, reference) < 0.0f ? -r : r;
}

// The angle between a and b, negative when their signed sine is; a zero sine
// counts as positive.
inline float MTH_fn_fSignedAngle(const MTH_st_Vector3* reference, const MTH_st_Vector3* a, const MTH_st_Vector3* b)
{
    const float angle = MTH_fn_fAngleBetween(a, b);
    return MTH_fn_fSignedSinBetween(a, b, reference) < 0.0f ? -angle : angle;
}

// (r, theta, phi): theta the azimuth about z from +x towards +y, phi the polar
// angle from +z.
inline void MTH_fn_vCartesianToSpherical(const MTH_st_Vector3* v, MTH_st_Vector3* r)
{
    const float h = std::sqrt(v->x * v->x + v->y * v->y);
    *r = MTH_st_Vector3{std::sqrt(MTH_fn_fSqrNorm(v)), std::atan2(v->y, v->x), std::atan2(h, v->z)};
}

inline void MTH_fn_vSphericalToCartesian(const MTH_st_Vector3* s, MTH_st_Vector3* r)
{
    const float sp = std::sin(s->z);
    *r = MTH_st_Vector3{s->x * sp * std::cos(s->y), s->x * sp * std::sin(s->y), s->x * std::cos(s->z)};
}
