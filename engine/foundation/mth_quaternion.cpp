// Quaternion conversions, construction and interpolation.
#include "engine/foundation/mth_quaternion.h"

#include <cmath>

// Converts unit quaternions to and from matrices, axis and angle, and Euler angles, builds the
// turn between two directions, and interpolates. Nothing is kept between calls, and the
// conversions neither check nor correct the length of a quaternion they are given. The three
// public slerps share one helper and differ only in when it negates q0; the blending itself is
// done by the four-lane kernels of the header.
void MTH_fn_vQuatToMatrix(MTH_st_Matrix* r, const MTH_st_Quaternion* q, bool bClearTranslation)
{
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    float(*m)[4] = r->m;
    m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m[0][1] = 2.0f * x * y + 2.0f * w * z;
    m[0][2] = 2.0f * x * z - 2.0f * w * y;
    m[0][3] = 0.0f;
    m[1][0] = 2.0f * x * y - 2.0f * w * z;
    m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    m[1][2] = 2.0f * y * z + 2.0f * w * x;
    m[1][3] = 0.0f;
    m[2][0] = 2.0f * x * z + 2.0f * w * y;
    m[2][1] = 2.0f * y * z - 2.0f * w * x;
    m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    m[2][3] = 0.0f;
    if (bClearTranslation) m[3][0] = m[3][1] = m[3][2] = 0.0f;
    m[3][3] = 1.0f;
}

void MTH_fn_vMatrixToQuaternion(const MTH_st_Matrix* mat, MTH_st_Quaternion* r)
{
    const float(*m)[4] = mat->m;
    float x, y, z, w;
    const float tr = m[0][0] + m[1][1] + m[2][2];
    if (tr > 0.0f) {
        // For a pure rotation the trace is 4w² - 1, and m12 - m21 is 4wx, hence the division by
        // 4w. A positive trace means w > 0.5, so the divisor stays above 2. Scaled rows would
        // break both identities.
        w = 0.5f * std::sqrt(tr + 1.0f);
        const float k = 1.0f / (4.0f * w);
        x = (m[1][2] - m[2][1]) * k;
        y = (m[2][0] - m[0][2]) * k;
        z = (m[0][1] - m[1][0]) * k;
    } else {
        // Largest diagonal element; a tie between m00 and m11 picks 0, a tie
        // of m22 with the larger of them does not pick 2.
        int i;
        // With w² at most 1/4, the largest of x², y², z² is at least 1/4, so starting from it
        // keeps the divisor at 2 or more. A half turn about z has diagonal (-1, -1, 1): z =
        // 0.5·sqrt(4) = 1 and w = 0.
        if (m[2][2] > std::fmax(m[0][0], m[1][1])) {
            i = 2;
        } else {
            i = m[0][0] < m[1][1] ? 1 : 0;
        }
        if (i == 0) {
            x = 0.5f * std::sqrt(m[0][0] - m[1][1] - m[2][2] + 1.0f);
            const float k = 1.0f / (4.0f * x);
            w = (m[1][2] - m[2][1]) * k;
            y = (m[1][0] + m[0][1]) * k;
            z = (m[2][0] + m[0][2]) * k;
        } else if (i == 1) {
            y = 0.5f * std::sqrt(m[1][1] - m[2][2] - m[0][0] + 1.0f);
            const float k = 1.0f / (4.0f * y);
            w = (m[2][0] - m[0][2]) * k;
            x = (m[1][0] + m[0][1]) * k;
            z = (m[2][1] + m[1][2]) * k;
        } else {
            z = 0.5f * std::sqrt(m[2][2] - m[0][0] - m[1][1] + 1.0f);
            const float k = 1.0f / (4.0f * z);
            w = (m[0][1] - m[1][0]) * k;
            x = (m[2][0] + m[0][2]) * k;
            y = (m[2][1] + m[1][2]) * k;
        }
    }
    // q and -q are the same rotation; only the branches for a trace of 0 or less can arrive here
    // with a negative w.
    if (w < 0.0f) {
        x = -x;
        y = -y;
        z = -z;
        w = -w;
    }
    *r = MTH_st_Quaternion{x, y, z, w};
}

void MTH_fn_vQuatFromAxisAngle(MTH_st_Quaternion* r, const MTH_st_Vector3* axis, float angle)
{
    const float h = angle * 0.5f;
    const float s = std::sin(h);
    *r = MTH_st_Quaternion{axis->x * s, axis->y * s, axis->z * s, std::cos(h)};
}

void MTH_fn_vQuatToAxisAngle(const MTH_st_Quaternion* q, MTH_st_Vector3* axis, float* pAngle)
{
    const float w2 = q->w * q->w;
    // Rounding can push w² slightly past 1, where the square root would give NaN.
    const float s = w2 < 1.0f ? std::sqrt(1.0f - w2) : 0.0f;
    *pAngle = 2.0f * std::atan2(s, q->w);
    const float d = s < 1e-6f ? 1.0f : s;
    *axis = MTH_st_Vector3{q->x / d, q->y / d, q->z / d};
}

void MTH_fn_vQuatToAxisAngle4(const MTH_st_Quaternion* q, float* pResult)
{
    MTH_st_Vector3 axis;
    MTH_fn_vQuatToAxisAngle(q, &axis, &pResult[3]);
    pResult[0] = axis.x;
    pResult[1] = axis.y;
    pResult[2] = axis.z;
}

void MTH_fn_vQuatToEuler(const MTH_st_Quaternion* q, float* pZ, float* pY, float* pX)
{
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    // X is the sine of the x angle. Away from ±1 the cosine of that angle is a positive factor
    // common to both atan2 arguments below, so it cancels.
    const float X = 2.0f * (x * w - y * z);
    if (std::fabs(X) > 0.999999f) {
        // Gimbal lock: the z turn folds into the y angle.
        *pX = X * 1.5707964f;
        *pY = std::atan2(y * w - z * x, 0.5f - y * y - z * z);
        *pZ = 0.0f;
    } else {
        *pX = std::asin(X > 1.0f ? 1.0f : (X < -1.0f ? -1.0f : X));
        *pY = std::atan2(y * w + x * z, 0.5f - x * x - y * y);
        *pZ = std::atan2(x * y + z * w, 0.5f - x * x - z * z);
    }
}

void MTH_fn_vQuaternionFromEuler(MTH_st_Quaternion* r, float a, float b, float c)
{
    // The negated half angles and the signs below yield the negative of the usual quaternion: a =
    // 90 degrees alone gives (-0.707, 0, 0, -0.707), the same rotation as (0.707, 0, 0, 0.707).
    const float ha = -a * 0.5f, hb = -b * 0.5f, hc = -c * 0.5f;
    const float sa = std::sin(ha), ca = std::cos(ha);
    const float sb = std::sin(hb), cb = std::cos(hb);
    const float sc = std::sin(hc), cc = std::cos(hc);
    r->x = sb * ca * sc + cb * sa * cc;
    r->y = sb * ca * cc - cb * sa * sc;
    r->z = cb * ca * sc + sb * sa * cc;
    r->w = sb * sa * sc - cb * ca * cc;
}

void MTH_fn_vRotationBetween(const MTH_st_Vector3* target, const MTH_st_Vector3* source, MTH_st_Quaternion* r)
{
    const float p = MTH_fn_fNorm(target) * MTH_fn_fNorm(source);
    if (std::fabs(p) < 1e-6f) {
        *r = MTH_st_Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    float c = MTH_fn_fDotProduct(target, source) / p;
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    // Nearly parallel inputs leave a cross product too short to normalise reliably. A cosine
    // within 1e-6 of 1 means turns below about 0.0014 radians are dropped.
    if (std::fabs(c - 1.0f) <= 1e-6f) {
        *r = MTH_st_Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    MTH_st_Vector3 axis;
    // The order source x target sets the sense of the turn; swapped, it would lead away from the
    // target.
    MTH_fn_vCross(source, target, &axis);
    if (std::fabs(c + 1.0f) <= 1e-6f) {
        // Opposite directions: the cross product says nothing; turn about a
        // vector perpendicular to the source instead.
        const s32 i = MTH_fn_lLargestAxis(source);
        // Swapping components i and j with one sign changed makes the dot product with the source
        // zero. Source (0, 0, 2) with i = 2 gives j = 0, k = 1 and the axis (2, 0, 0).
        const s32 j = (i + 1) % 3, k = (i + 2) % 3;
        *MTH_fn_pComponent(&axis, i) = -MTH_fn_fComponent(source, j);
        *MTH_fn_pComponent(&axis, j) = MTH_fn_fComponent(source, i);
        *MTH_fn_pComponent(&axis, k) = 0.0f;
    }
    MTH_fn_vNormalize(&axis);
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    MTH_fn_vQuatFromAxisAngle(r, &axis, std::acos(c));
}

namespace {

enum class SlerpSign { Shortest, None, LongArc };

// Both inputs and t are read before the store, so r may be q0 or q1.
inline void Slerp(const MTH_st_Quaternion* q0, const MTH_st_Quaternion* q1, const float* pT, MTH_st_Quaternion* r,
                  SlerpSign sign)
{
    __m128 a = MTH_fn_vLoadQuat(q0);
    const __m128 b = MTH_fn_vLoadQuat(q1);
    float c = _mm_cvtss_f32(MTH_fn_vDot4(a, b));
    const bool bNegate = (sign == SlerpSign::Shortest && c < 0.0f) || (sign == SlerpSign::LongArc && c >= 0.0f);
    if (bNegate) {
        a = _mm_xor_ps(a, _mm_set1_ps(-0.0f));
        // c must stay the dot product of the current a and b, since the choice of formula below
        // depends on its sign.
        c = -c;
    }
    // The long-arc and no-flip forms can leave q0 and q1 more than 90 degrees
    // apart (negative cosine). The kernel's angle from |cosine| would then be
    // the supplement of the true one and the blend would leave the unit
    // sphere, so the sine form takes the true angle instead.
    if (c < 0.0f && c >= -0.999f) {
        // For c = -0.5 this is pi - 1.047 = 2.094. At t = 0.5 both weights are then 1 and the
        // result has length 1; with 1.047 they would be 0.577 and the length 0.577.
        const __m128 theta = _mm_sub_ps(_mm_set1_ps(3.1415927f), MTH_fn_vAcos4(_mm_set1_ps(-c)));
        MTH_fn_vStoreQuat(r, MTH_Detail::SlerpSine(*pT, a, b, theta));
        return;
    }
    MTH_fn_vStoreQuat(r, MTH_fn_vQuatSlerpSSE(pT, a, b, c));
}

}  // namespace

void MTH_fn_vQuatSlerp(const MTH_st_Quaternion* q0, const MTH_st_Quaternion* q1, const float* pT, MTH_st_Quaternion* r)
{
    Slerp(q0, q1, pT, r, SlerpSign::Shortest);
}

void MTH_fn_vQuatSlerpNoFlip(const MTH_st_Quaternion* q0, const MTH_st_Quaternion* q1, const float* pT,
                             MTH_st_Quaternion* r)
{
    Slerp(q0, q1, pT, r, SlerpSign::None);
}

void MTH_fn_vQuatSlerpLongArc(const MTH_st_Quaternion* q0, const MTH_st_Quaternion* q1, const float* pT,
                              MTH_st_Quaternion* r)
{
    Slerp(q0, q1, pT, r, SlerpSign::LongArc);
}

void MTH_fn_vQuatApplyPartial(MTH_st_Quaternion* q, const MTH_st_Quaternion* r, const float* pT)
{
    __m128 s = MTH_fn_vQuatIdentity4();
    // The dot product of (0, 0, 0, 1) with r is just r->w, so negating the identity makes it
    // |r->w|, the cosine passed below. At t = 0 a negative r->w therefore turns q into -q, the
    // same rotation.
    if (r->w < 0.0f) s = _mm_xor_ps(s, _mm_set1_ps(-0.0f));
    const __m128 p = MTH_fn_vQuatSlerpSSE(pT, s, MTH_fn_vLoadQuat(r), std::fabs(r->w));
    // Normalising makes up for the linear blend's shortened result and keeps rounding from
    // building up when q is updated repeatedly.
    MTH_fn_vStoreQuat(q, MTH_fn_vQuatNormalizeSSE(MTH_fn_vQuatMultiplySSE(MTH_fn_vLoadQuat(q), p)));
}
