#pragma once
// Quaternions (x, y, z, w; rotation by angle t about unit u is (u·sin(t/2),
// cos(t/2))). The Hamilton product p⊗q is the rotation q followed by p, and
// the matrix of q applies the same rotation to row vectors: v·M(q) = q v q⁻¹,
// so M(b⊗a) = M(a)·M(b).
//
// The per-bone path (product, normalisation, interpolation, partial rotation)
// runs in 128-bit lanes with polynomial arc cosine and sine and approximate
// reciprocals refined by Newton steps, as the animation system expects.
#include <cstring>
#include <xmmintrin.h>

#include "engine/foundation/mth_types.h"
#include "engine/foundation/mth_vector.h"

// ---------------------------------------------------------------------------
// Four-lane kernels.

inline __m128 MTH_fn_vQuatIdentity4() { return _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f); }
inline __m128 MTH_fn_vZero4() { return _mm_setzero_ps(); }
inline __m128 MTH_fn_vSplatW4(__m128 a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3)); }
inline __m128 MTH_fn_vSub4(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
// (a AND NOT mask) OR (b AND mask)
inline __m128 MTH_fn_vSelect4(__m128 a, __m128 b, __m128 mask)
{
    return _mm_or_ps(_mm_andnot_ps(mask, a), _mm_and_ps(b, mask));
}
// Lane mask of b < a.
inline __m128 MTH_fn_vLess4(__m128 a, __m128 b) { return _mm_cmplt_ps(b, a); }

inline void* MTH_fn_pCopy16(void* pDest, const void* pSource)
{
    std::memcpy(pDest, pSource, 16);
    return pDest;
}

// Stores without alignment and returns the address.
inline float* MTH_fn_pStoreVector4(float* pDest, __m128 v)
{
    _mm_storeu_ps(pDest, v);
    return pDest;
}

inline __m128 MTH_fn_vLoadQuat(const MTH_st_Quaternion* q) { return _mm_loadu_ps(&q->x); }
inline void MTH_fn_vStoreQuat(MTH_st_Quaternion* q, __m128 v) { _mm_storeu_ps(&q->x, v); }

// Four-component dot product in every lane.
inline __m128 MTH_fn_vDot4(__m128 a, __m128 b)
{
    __m128 m = _mm_mul_ps(a, b);
    m = _mm_add_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_add_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Hamilton product a⊗b (b applied first).
inline __m128 MTH_fn_vQuatMultiplySSE(__m128 a, __m128 b)
{
    const __m128 ax = _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 ay = _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 az = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 aw = MTH_fn_vSplatW4(a);
    // Lane signs of the three cross terms (x, y, z, w).
    const __m128 sx = _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f);  // (+, -, +, -)
    const __m128 sy = _mm_set_ps(-0.0f, -0.0f, 0.0f, 0.0f);  // (+, +, -, -)
    const __m128 sz = _mm_set_ps(-0.0f, 0.0f, 0.0f, -0.0f);  // (-, +, +, -)
    __m128 r = _mm_mul_ps(aw, b);
    r = _mm_add_ps(r, _mm_xor_ps(_mm_mul_ps(ax, _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3))), sx));
    r = _mm_add_ps(r, _mm_xor_ps(_mm_mul_ps(ay, _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 0, 3, 2))), sy));
    r = _mm_add_ps(r, _mm_xor_ps(_mm_mul_ps(az, _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1))), sz));
    return r;
}

// q·r' with r' the approximate reciprocal square root of q·q after one Newton
// step. No guard: q must not be zero.
inline __m128 MTH_fn_vQuatNormalizeSSE(__m128 q)
{
    const __m128 d = MTH_fn_vDot4(q, q);
    const __m128 r = _mm_rsqrt_ps(d);
    const __m128 rr = _mm_mul_ps(_mm_mul_ps(d, _mm_mul_ps(r, r)), _mm_set1_ps(0.5f));
    return _mm_mul_ps(q, _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(1.5f), rr)));
}

// Arc cosine per lane: sqrt(1 - |x|)·P(|x|) with the 8-term polynomial of
// Abramowitz and Stegun 4.4.46; negative lanes give pi minus that.
inline __m128 MTH_fn_vAcos4(__m128 x)
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 a = _mm_andnot_ps(signBit, x);
    const __m128 a2 = _mm_mul_ps(a, a);
    const __m128 a4 = _mm_mul_ps(a2, a2);
    __m128 hi = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-0.0012624911f), a), _mm_set1_ps(0.0066700899f));
    hi = _mm_add_ps(_mm_mul_ps(hi, a), _mm_set1_ps(-0.017088126f));
    hi = _mm_add_ps(_mm_mul_ps(hi, a), _mm_set1_ps(0.030891880f));
    __m128 lo = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-0.050174303f), a), _mm_set1_ps(0.088978991f));
    lo = _mm_add_ps(_mm_mul_ps(lo, a), _mm_set1_ps(-0.21459880f));
    lo = _mm_add_ps(_mm_mul_ps(lo, a), _mm_set1_ps(1.5707964f));
    const __m128 p = _mm_add_ps(_mm_mul_ps(hi, a4), lo);
    // sqrt(1 - a) as (1 - a)·rsqrt(1 - a), one Newton step; 0 where 1 - a is 0
    // (the reciprocal root is infinite there).
    const __m128 om = _mm_sub_ps(_mm_set1_ps(1.0f), a);
    __m128 rs = _mm_rsqrt_ps(om);
    rs = _mm_mul_ps(rs, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(om, _mm_mul_ps(rs, rs)), _mm_set1_ps(0.5f))));
    const __m128 sq = _mm_andnot_ps(_mm_cmpeq_ps(om, _mm_setzero_ps()), _mm_mul_ps(om, rs));
    const __m128 r = _mm_mul_ps(sq, p);
    const __m128 negative = _mm_cmplt_ps(x, _mm_setzero_ps());
    return MTH_fn_vSelect4(r, _mm_sub_ps(_mm_set1_ps(3.1415927f), r), negative);
}

// Sine per lane by an odd polynomial after folding |x| > pi/2 to pi - |x|;
// valid for |x| <= pi.
inline __m128 MTH_fn_vSin4(__m128 x)
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 sign = _mm_and_ps(x, signBit);
    __m128 a = _mm_andnot_ps(signBit, x);
    a = MTH_fn_vSelect4(a, _mm_sub_ps(_mm_set1_ps(3.1415927f), a), _mm_cmpgt_ps(a, _mm_set1_ps(1.5707964f)));
    const __m128 y = _mm_or_ps(a, sign);
    const __m128 y2 = _mm_mul_ps(y, y);
    __m128 p = _mm_add_ps(_mm_mul_ps(y2, _mm_set1_ps(-0.0000000239f)), _mm_set1_ps(0.0000027526f));
    p = _mm_add_ps(_mm_mul_ps(y2, p), _mm_set1_ps(-0.000198409f));
    p = _mm_add_ps(_mm_mul_ps(y2, p), _mm_set1_ps(0.0083333319f));
    p = _mm_add_ps(_mm_mul_ps(y2, p), _mm_set1_ps(-0.16666667f));
    p = _mm_add_ps(_mm_mul_ps(y2, p), _mm_set1_ps(1.0f));
    return _mm_mul_ps(y, p);
}

namespace MTH_Detail {
// (sin((1 - t)θ)·q0 + sin(tθ)·q1) / sin θ, with the reciprocal of sin θ an
// approximate one refined by two Newton steps.
inline __m128 SlerpSine(float t, __m128 q0, __m128 q1, __m128 theta)
{
    // Lanes ((1 - t)θ, tθ, θ, θ).
    const __m128 s = MTH_fn_vSin4(_mm_mul_ps(theta, _mm_set_ps(1.0f, 1.0f, t, 1.0f - t)));
    const __m128 sinTheta = _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 2, 2, 2));
    __m128 r = _mm_rcp_ps(sinTheta);
    const __m128 one = _mm_set1_ps(1.0f);
    r = _mm_add_ps(r, _mm_mul_ps(r, _mm_sub_ps(one, _mm_mul_ps(r, sinTheta))));
    r = _mm_add_ps(r, _mm_mul_ps(r, _mm_sub_ps(one, _mm_mul_ps(r, sinTheta))));
    const __m128 w0 = _mm_shuffle_ps(s, s, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 w1 = _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 1, 1, 1));
    return _mm_mul_ps(_mm_add_ps(_mm_mul_ps(w0, q0), _mm_mul_ps(w1, q1)), r);
}
}  // namespace MTH_Detail

// Interpolation kernel without sign correction: |cosine| above 0.999 gives
// the plain linear blend (not renormalised), else the sine form over the
// angle whose cosine is |cosine|.
inline __m128 MTH_fn_vQuatSlerpSSE(const float* pT, __m128 q0, __m128 q1, float cosine)
{
    const float t = *pT;
    const float c = cosine < 0.0f ? -cosine : cosine;
    if (c > 0.999f) {
        return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.0f - t), q0), _mm_mul_ps(_mm_set1_ps(t), q1));
    }
    return MTH_Detail::SlerpSine(t, q0, q1, MTH_fn_vAcos4(_mm_set1_ps(c)));
}

// ---------------------------------------------------------------------------
// Quaternion operations.

// Four floats; returns the destination.
inline MTH_st_Quaternion* MTH_fn_pCopyVector4(MTH_st_Quaternion* pDest, const MTH_st_Quaternion* pSource)
{
    *pDest = *pSource;
    return pDest;
}

// q / |q|; no guard.
inline void MTH_fn_vQuatNormalize(const MTH_st_Quaternion* q, MTH_st_Quaternion* r)
{
    const float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    *r = MTH_st_Quaternion{q->x / len, q->y / len, q->z / len, q->w / len};
}

// b⊗a: the rotation a followed by b.
inline void MTH_fn_vQuatMultiply(const MTH_st_Quaternion* a, const MTH_st_Quaternion* b, MTH_st_Quaternion* r)
{
    MTH_fn_vStoreQuat(r, MTH_fn_vQuatMultiplySSE(MTH_fn_vLoadQuat(b), MTH_fn_vLoadQuat(a)));
}

// The same product b⊗a, returning the result so that products chain.
inline MTH_st_Quaternion* MTH_fn_pQuatMultiplyTo(MTH_st_Quaternion* r, const MTH_st_Quaternion* a, const MTH_st_Quaternion* b)
{
    MTH_fn_vQuatMultiply(a, b, r);
    return r;
}

// v becomes q v q⁻¹ by the expanded form for a unit q.
inline void MTH_fn_vQuatRotateVector(MTH_st_Vector3* v, const MTH_st_Quaternion* q)
{
    const MTH_st_Vector3 u{q->x, q->y, q->z};
    MTH_st_Vector3 uv, uuv;
    MTH_fn_vCross(&u, v, &uv);
    MTH_fn_vCross(&u, &uv, &uuv);
    const float d = MTH_fn_fDotProduct(&u, v);
    const float w2 = q->w * q->w, tw = 2.0f * q->w;
    *v = MTH_st_Vector3{u.x * d + uuv.x + tw * uv.x + w2 * v->x, u.y * d + uuv.y + tw * uv.y + w2 * v->y,
                        u.z * d + uuv.z + tw * uv.z + w2 * v->z};
}

// Rotation part of the matrix of q; column 3 = (0, 0, 0, 1); the translation
// is cleared only when asked.
void MTH_fn_vQuatToMatrix(MTH_st_Matrix* r, const MTH_st_Quaternion* q, bool bClearTranslation);

// Quaternion of the rotation part, w never negative.
void MTH_fn_vMatrixToQuaternion(const MTH_st_Matrix* m, MTH_st_Quaternion* r);

// (axis·sin(angle/2), cos(angle/2)); the axis is used as given (unit length).
void MTH_fn_vQuatFromAxisAngle(MTH_st_Quaternion* r, const MTH_st_Vector3* axis, float angle);

// Axis and angle of q; near the identity the axis is returned unscaled.
void MTH_fn_vQuatToAxisAngle(const MTH_st_Quaternion* q, MTH_st_Vector3* axis, float* pAngle);
// The same into four floats: axis x, y, z, angle.
void MTH_fn_vQuatToAxisAngle4(const MTH_st_Quaternion* q, float* pResult);

// Angles of q = rotation by z about z, then x about x, then y about y.
void MTH_fn_vQuatToEuler(const MTH_st_Quaternion* q, float* pZ, float* pY, float* pX);

// Rotation by a about x, then b about y, then c about z; three zero angles
// give (0, 0, 0, -1). Not the inverse of MTH_fn_vQuatToEuler.
void MTH_fn_vQuaternionFromEuler(MTH_st_Quaternion* r, float a, float b, float c);

// Unit quaternion turning direction source onto direction target; the
// identity for equal directions or a zero-length input.
void MTH_fn_vRotationBetween(const MTH_st_Vector3* target, const MTH_st_Vector3* source, MTH_st_Quaternion* r);

// Shortest-arc interpolation (q0 negated when q0·q1 < 0); t by address.
void MTH_fn_vQuatSlerp(const MTH_st_Quaternion* q0, const MTH_st_Quaternion* q1, const float* pT, MTH_st_Quaternion* r);
// Without sign correction.
void MTH_fn_vQuatSlerpNoFlip(const MTH_st_Quaternion* q0, const MTH_st_Quaternion* q1, const float* pT, MTH_st_Quaternion* r);
// Long arc: q0 negated when q0·q1 >= 0.
void MTH_fn_vQuatSlerpLongArc(const MTH_st_Quaternion* q0, const MTH_st_Quaternion* q1, const float* pT, MTH_st_Quaternion* r);

// q becomes normalise(q ⊗ slerp(±identity, r, t)): the fraction t of r,
// taken over the short arc, applied before q.
void MTH_fn_vQuatApplyPartial(MTH_st_Quaternion* q, const MTH_st_Quaternion* r, const float* pT);
