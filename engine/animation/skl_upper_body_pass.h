#pragma once
// What one pass of the upper-body controller shares between its stages:
// the poses built from the cache, the object's placement, the frame time
// and the look rotations. Internal to the controller's files.
#include "engine/animation/skl_upper_body.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_vector.h"

struct ANI_st_Actor;

namespace SKL_Body {

constexpr u8 kNone = 255;
// Entry parents of the solved pose.
constexpr u8 kParent[SKL_C_ulBodyEntries] = {kNone, kNone, 0, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8,
                                             8,     8,     8, 8, 5, 17, 18, 19, 5, 21, 22, 23};
// Head-chain entry of each bend joint.
constexpr u8 kJointEntry[SKL_C_ulBendJoints] = {1, 2, 4, 5, 6, 8, 9};
constexpr MTH_st_Quaternion kIdentity = {0, 0, 0, 1};
constexpr MTH_st_Vector3 kUp = {0, 0, 1};

inline MTH_st_Quaternion Conj(const MTH_st_Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }
inline MTH_st_Quaternion Mul(const MTH_st_Quaternion& a, const MTH_st_Quaternion& b) { return SKL_fn_stQuatMul(a, b); }
inline MTH_st_Quaternion Mul(const MTH_st_Quaternion& a, const MTH_st_Quaternion& b, const MTH_st_Quaternion& c)
{
    return Mul(Mul(a, b), c);
}
inline MTH_st_Vector3 Turn(const MTH_st_Quaternion& q, MTH_st_Vector3 v)
{
    MTH_fn_vQuatRotateVector(&v, &q);
    return v;
}
inline MTH_st_Vector3 Sub(const MTH_st_Vector3& a, const MTH_st_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline MTH_st_Vector3 Add(const MTH_st_Vector3& a, const MTH_st_Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline MTH_st_Quaternion Rot(const MTH_st_Vector3& axis, f32 fAngle)
{
    MTH_st_Quaternion q;
    MTH_fn_vQuatFromAxisAngle(&q, &axis, fAngle);
    return q;
}
// The signed angle about the up axis from u to v.
inline f32 A(const MTH_st_Vector3& u, const MTH_st_Vector3& v) { return MTH_fn_fSignedAngle(&kUp, &u, &v); }
inline f32 Clamp(f32 x, f32 lo, f32 hi) { return x < lo ? lo : (x > hi ? hi : x); }
// v's horizontal part normalised; false (v untouched) when it has none.
inline bool Horizontal(MTH_st_Vector3* v)
{
    MTH_st_Vector3 h{v->x, v->y, 0.0f};
    if (!(MTH_fn_fNorm(&h) >= 0.0001f))
        return false;
    *v = *MTH_fn_vNormalize(&h);
    return true;
}
// The Y axis of a rotation, horizontal and normalised; model Y for a
// rotation that looks straight up or down.
inline MTH_st_Vector3 HorizontalForward(const MTH_st_Quaternion& q)
{
    MTH_st_Vector3 f = Turn(q, {0, 1, 0});
    return Horizontal(&f) ? f : MTH_st_Vector3{0, 1, 0};
}
// A point of the world in the object's model space.
inline MTH_st_Vector3 ToModel(const MTH_st_Quaternion& qObject, const MTH_st_Vector3& objectPosition,
                              const MTH_st_Vector3& world)
{
    return Turn(Conj(qObject), Sub(world, objectPosition));
}

}  // namespace SKL_Body

struct SKL_cl_BodySolverController::Pass {
    ANI_st_Actor* m_pstActor;
    const f32* m_pfFace;
    f32 m_fH;
    MTH_st_Quaternion m_stObjectRotation;
    MTH_st_Vector3 m_stObjectPosition;
    SKL_st_BodyPoseEntry m_astModel[SKL_C_ulBodyEntries];
    SKL_st_BodyPoseEntry m_astLocal[SKL_C_ulBodyEntries];
    MTH_st_Quaternion m_astLook[SKL_C_ulHeadChain];
};
