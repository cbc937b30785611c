// The operations a joint controller applies to a bone (aim, level aim, hinge,
// two axes, set or offset position), chosen by the controller's operation code.
#include "engine/animation/skl_requests.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_vector.h"

#include <cmath>

namespace {

using V = MTH_st_Vector3;

V Row(const MTH_st_Matrix* m, int r)
{
    return MTH_fn_stGetRow(m, r);
}

void SetRow(MTH_st_Matrix* m, int r, const V& v)
{
    MTH_fn_vSetRow(m, r, &v);
}

V Cross(const V& a, const V& b)
{
    V r;
    MTH_fn_vCross(&a, &b, &r);
    return r;
}

// A zero vector comes back unchanged, which avoids dividing by its length.
V Normalised(V v)
{
    const f32 l = MTH_fn_fNorm(&v);
    return l > 0.0f ? V{v.x / l, v.y / l, v.z / l} : v;
}

f32 Dot(const V& a, const V& b)
{
    return MTH_fn_fDotProduct(&a, &b);
}

V Minus(const V& a, const V& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

V Scaled(const V& a, f32 s)
{
    return {a.x * s, a.y * s, a.z * s};
}

// A direction through the reference's rows.
void TurnDirection(V* v, const MTH_st_Matrix* M)
{
    if (!M)
        return;
    V r;
    MTH_fn_vTransformVector(M, v, &r);
    *v = r;
}

// Like TurnDirection, but for a point, so the reference's translation counts as well.
void PlacePoint(V* v, const MTH_st_Matrix* M)
{
    if (!M)
        return;
    V r;
    MTH_fn_vTransformPoint(M, v, &r);
    *v = r;
}

// The turn from the captured frame to the new one, cut to s x dt radians
// about the same axis; the translation is left as it is.
void LimitTurn(const SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C)
{
    // Without a captured frame, or with a speed that is not above 0, there is no limit and F keeps
    // the full turn.
    if (!C || !(r->m_fSpeed > 0.0f))
        return;
    const V zero = {0, 0, 0};
    const V cx = Row(C, 0), cy = Row(C, 1), cz = Row(C, 2), nx = Row(F, 0), ny = Row(F, 1), nz = Row(F, 2);
    MTH_st_Matrix mc, mn, ic, R;
    MTH_fn_pstMatrixFromAxes(&zero, &cz, &mc, &cx, &cy);
    MTH_fn_pstMatrixFromAxes(&zero, &nz, &mn, &nx, &ny);
    // R is the turn expressed in the captured frame's own axes, which is why the shortened turn L
    // is later combined with mc in the same order.
    MTH_fn_pInvertOrthoMatrix(&mc, &ic);
    MTH_fn_vMulAffine(&ic, &mn, &R);  // mn = mc then R
    MTH_st_Quaternion q, n;
    MTH_fn_vMatrixToQuaternion(&R, &q);
    MTH_fn_vQuatNormalize(&q, &n);
    q = n;
    // q and -q are one rotation; a non-negative w selects the shorter way round.
    if (q.w < 0.0f)
        q = {-q.x, -q.y, -q.z, -q.w};
    const f32 w2 = q.w * q.w;
    const f32 e = w2 >= 1.0f ? 0.0f : std::sqrt(1.0f - w2);
    f32 a = 2.0f * std::atan2(e, q.w);
    V axis = e < 1e-6f ? V{q.x, q.y, q.z} : V{q.x / e, q.y / e, q.z / e};
    if (a > 3.1415927f) {
        axis = Scaled(axis, -1.0f);
        a = 6.2831855f - a;
    }
    // At speed 2 and a frame time of 0.02 the bone may turn 0.04 radians; a turn no larger than
    // that leaves F as it is.
    const f32 fMax = r->m_fSpeed * SKL_fn_pstGetSkeletonModule()->m_fFrameTime;
    if (!(a > fMax) || MTH_fn_bIsNullVector(&axis))
        return;
    axis = Normalised(axis);
    MTH_st_Quaternion lq, ln;
    MTH_fn_vQuatFromAxisAngle(&lq, &axis, fMax);
    MTH_fn_vQuatNormalize(&lq, &ln);
    MTH_st_Matrix L, out;
    MTH_fn_vQuatToMatrix(&L, &ln, true);
    MTH_fn_vMulAffine(&mc, &L, &out);
    const V x = Normalised(Row(&out, 0));
    const V z = Normalised(Cross(x, Row(&out, 1)));
    const V y = Normalised(Cross(z, x));
    SetRow(F, 0, x);
    SetRow(F, 1, y);
    SetRow(F, 2, z);
}

// The position counterpart of LimitTurn: the step from the captured position is shortened along
// its own line. From (0,0,0) to (3,0,0) at speed 10 and frame time 0.1, fMax is 1 and the bone
// lands on (1,0,0).
void LimitMove(const SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C)
{
    if (!C || !(r->m_fSpeed > 0.0f))
        return;
    const V c = Row(C, 3);
    const V d = Minus(Row(F, 3), c);
    const f32 l = MTH_fn_fNorm(&d);
    const f32 fMax = r->m_fSpeed * SKL_fn_pstGetSkeletonModule()->m_fFrameTime;
    if (l > fMax)
        SetRow(F, 3, V{c.x + d.x * (fMax / l), c.y + d.y * (fMax / l), c.z + d.z * (fMax / l)});
}

// Operations 2 and 3: Y along v, X kept perpendicular to a reference axis.
void Aim(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const V& reference, bool bNormaliseX)
{
    const V z0 = Row(F, 2);
    const V y = Normalised(r->m_stFirst);
    V x = Row(F, 0);
    // Deriving X from the new Y and the old Z keeps the roll close to the old one. When the two
    // are parallel the product vanishes, so the current X stands in.
    const V t = Cross(y, z0);
    if (MTH_fn_fVectorMaxAbs(&t) > 1e-6f)
        x = t;
    // Removes the part of X along the reference, which must have unit length for this to work.
    x = Minus(x, Scaled(reference, Dot(x, reference)));
    const V z = Normalised(Cross(x, y));
    x = Cross(y, z);
    SetRow(F, 0, bNormaliseX ? Normalised(x) : x);
    SetRow(F, 1, y);
    SetRow(F, 2, z);
}

}  // namespace

// X is the plain cross product, so the rows are orthonormal only when the two given directions are
// perpendicular; operation 5 straightens pairs that are not.
void SKL_fn_vJointTwoAxes(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C, const MTH_st_Matrix* M)
{
    // The turned vector is written back into the request, so applying the same request again would
    // turn it again.
    TurnDirection(&r->m_stFirst, M);
    TurnDirection(&r->m_stSecond, M);
    const V y = Normalised(r->m_stFirst), z = Normalised(r->m_stSecond);
    SetRow(F, 0, Cross(y, z));
    SetRow(F, 1, y);
    SetRow(F, 2, z);
    LimitTurn(r, F, C);
}

void SKL_fn_vJointAim(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C, const MTH_st_Matrix* M)
{
    TurnDirection(&r->m_stFirst, M);
    // Row returns a copy, so the reference keeps the old Z while Aim overwrites that row.
    Aim(r, F, Row(F, 2), false);
    LimitTurn(r, F, C);
}

void SKL_fn_vJointAimLevel(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C, const MTH_st_Matrix* M)
{
    TurnDirection(&r->m_stFirst, M);
    Aim(r, F, V{0, 0, 1}, true);
    LimitTurn(r, F, C);
}

// Turns about the bone's own Z only: the part of the direction along Z drops out. With Z (0,0,1)
// and direction (0.6,0,0.8), X becomes (0,-1,0) and Y (1,0,0). A direction along Z gives no answer
// and keeps the current axes.
void SKL_fn_vJointHinge(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C, const MTH_st_Matrix* M)
{
    TurnDirection(&r->m_stFirst, M);
    const V z = Row(F, 2);
    const V t = Cross(Normalised(r->m_stFirst), z);
    if (MTH_fn_fVectorMaxAbs(&t) > 1e-6f) {
        const V x = Normalised(t);
        SetRow(F, 0, x);
        SetRow(F, 1, Cross(z, x));
    }
    LimitTurn(r, F, C);
}

void SKL_fn_vJointTwoAxesOrtho(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C, const MTH_st_Matrix* M)
{
    TurnDirection(&r->m_stFirst, M);
    TurnDirection(&r->m_stSecond, M);
    const V y = Normalised(r->m_stFirst);
    // Y is kept exactly and the second direction gives way: (0,1,0) with (0,1,1) yields X (1,0,0)
    // and Z (0,0,1).
    const V x = Normalised(Cross(y, Normalised(r->m_stSecond)));
    SetRow(F, 0, x);
    SetRow(F, 1, y);
    SetRow(F, 2, Cross(x, y));
    LimitTurn(r, F, C);
}

void SKL_fn_vJointSetPosition(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C, const MTH_st_Matrix* M)
{
    PlacePoint(&r->m_stFirst, M);
    SetRow(F, 3, r->m_stFirst);
    LimitMove(r, F, C);
}

void SKL_fn_vJointOffsetPosition(SKL_st_BoneRequest* r, MTH_st_Matrix* F, const MTH_st_Matrix* C,
                                 const MTH_st_Matrix* M)
{
    TurnDirection(&r->m_stFirst, M);
    const V t = Row(F, 3);
    // The offset was turned as a direction, so the reference's translation plays no part. The
    // limit below still measures from the captured position, not from t.
    SetRow(F, 3, V{t.x + r->m_stFirst.x, t.y + r->m_stFirst.y, t.z + r->m_stFirst.z});
    LimitMove(r, F, C);
}

// Codes 1 to 5 set the axes, 16 and 17 the position. Any other code answers null, which the caller
// has to check before calling.
SKL_tdpfn_vJointOperation SKL_fn_pfnJointOperation(u8 ucOperation)
{
    switch (ucOperation) {
    case 1: return &SKL_fn_vJointTwoAxes;
    case 2: return &SKL_fn_vJointAim;
    case 3: return &SKL_fn_vJointAimLevel;
    case 4: return &SKL_fn_vJointHinge;
    case 5: return &SKL_fn_vJointTwoAxesOrtho;
    case 16: return &SKL_fn_vJointSetPosition;
    case 17: return &SKL_fn_vJointOffsetPosition;
    default: return nullptr;
    }
}
