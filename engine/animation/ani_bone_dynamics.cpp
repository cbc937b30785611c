/*
 * Simulates bones as particles in the object's space and writes the outcome over the animated
 * pose. The first entries of the skeleton's descriptor are driven by that pose; the others move
 * from their current and previous positions, whose difference stands for the velocity.
 * ANI_fn_vRunBoneDynamics bounds the frame time, lays the particles out when needed, runs the step
 * and writes the matrices. A step prepares, sums forces, integrates and collides in that order,
 * passing data through one scratch record. The pose slots must hold the animated pose beforehand,
 * because driven entries read their parents there.
 */
#include "engine/animation/ani_bone_dynamics.h"

#include "engine/animation/ani_bone_dynamics_steps.h"
#include "engine/animation/ani_pose.h"
#include "engine/foundation/geo_vecops.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_vector.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace GEO_Detail;
using namespace ANI_Dynamics;

namespace {

// Longer frames are cut to this length, so the simulation falls behind real time instead of taking
// one large step.
constexpr f32 kMaxStep = 1.0f / 30.0f;
// Frames no longer than this take no step, which also keeps the divisions by dt in the damping
// finite.
constexpr f32 kMinStep = 1e-6f;
constexpr f32 kGravity = 9.81f;
constexpr f32 kTiny = 1e-6f;

const MTH_st_Matrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// a ⊗ b, b applied first.
MTH_st_Quaternion Hamilton(const MTH_st_Quaternion& a, const MTH_st_Quaternion& b)
{
    MTH_st_Quaternion r;
    // The library call takes the rotation to be applied first as its first argument, hence the
    // swap.
    MTH_fn_vQuatMultiply(&b, &a, &r);
    return r;
}

V Rotate(V v, const MTH_st_Quaternion& q)
{
    MTH_fn_vQuatRotateVector(&v, &q);
    return v;
}

V Point(const MTH_st_Matrix& m, const V& p)
{
    V r;
    MTH_fn_vTransformPoint(&m, &p, &r);
    return r;
}

V Direction(const MTH_st_Matrix& m, const V& d)
{
    V r;
    MTH_fn_vTransformVector(&m, &d, &r);
    return r;
}

MTH_st_Quaternion QuatOf(const MTH_st_Matrix& m)
{
    MTH_st_Quaternion q;
    MTH_fn_vMatrixToQuaternion(&m, &q);
    return q;
}

// The rotation taking the bone's rest offset, turned by the parent's
// rotation, onto the direction parent → particle.
MTH_st_Quaternion TurnTowards(const ANI_st_DynamicsFrame* F, u32 k, const MTH_st_Quaternion& q, const V& parent,
                              const V& particle)
{
    const V off = Rotate(LocalOffset(F, k), q);
    const V dir = Sub(particle, parent);
    MTH_st_Quaternion r;
    // The direction to reach is passed first, the one to be turned second.
    MTH_fn_vRotationBetween(&dir, &off, &r);
    return r;
}

void WriteSlot(const ANI_st_DynamicsFrame* F, u32 ulBone, const MTH_st_Quaternion& q, const V& t)
{
    const u32 ulLimit = std::min<u32>(F->m_pstSkeleton->m_ucBoneCount, ANI_C_ulPoseBones);
    // A bone outside the skeleton or the slot array is skipped silently, as is every bone when the
    // frame has no slots.
    if (ulBone >= ulLimit || !F->m_pstPoseSlots)
        return;
    MTH_st_Matrix& m = F->m_pstPoseSlots[ulBone].m_stModel;
    // The rotation goes in first, then row 3 takes the position, the same row
    // ANI_fn_vResetBoneDynamics reads positions from.
    MTH_fn_vQuatToMatrix(&m, &q, false);
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    m.m[3][3] = 1.0f;
}

const GDRV_st_Bone* BonesOf(const ANI_st_DynamicsFrame* F)
{
    // A bone array given by the frame takes the place of the skeleton's own.
    return F->m_pstBones ? F->m_pstBones : F->m_pstSkeleton->m_astBones;
}

}  // namespace

// ------------------------------------------------------------------ shared

namespace ANI_Dynamics {

// Entries below the result are driven, those from it on are simulated, and forces are indexed from
// it. With m_ucPrimary 3 and m_ucCount 10, entries 3 to 9 are simulated and entry 3 has force 0.
// The minimum keeps the result from exceeding the count.
u32 FirstSimulated(const ANI_st_DynamicsDesc* D) { return std::min<u32>(D->m_ucPrimary, D->m_ucCount); }

// Gives the entry that stands for the parent bone, or GDRV_C_ucNoBone. A real result is below k,
// so loops that run upwards have finished the parent before they reach its child.
u8 ParentEntry(const ANI_st_DynamicsFrame* F, u32 k)
{
    const ANI_st_DynamicBone* R = F->m_pstDesc->m_astRecords;
    const u8 ucParentBone = BonesOf(F)[R[k].m_ucBone].m_ucParent;
    if (ucParentBone == GDRV_C_ucNoBone)
        return GDRV_C_ucNoBone;
    // The loader's link falls back to entry 0 when the parent bone has no
    // earlier entry; only a real earlier entry of that bone is a parent.
    const u8 j = R[k].m_ucRelated;
    return j < k && R[j].m_ucBone == ucParentBone ? j : GDRV_C_ucNoBone;
}

const MTH_st_Matrix& PoseMatrix(const ANI_st_DynamicsFrame* F, u32 ulBone)
{
    // The reference points into the slots, so it shows whatever was last written there; a bone
    // without a slot reads as the identity.
    const u32 ulLimit = std::min<u32>(F->m_pstSkeleton->m_ucBoneCount, ANI_C_ulPoseBones);
    return ulBone < ulLimit && F->m_pstPoseSlots ? F->m_pstPoseSlots[ulBone].m_stModel : kIdentity;
}

// The offset is in the parent's frame; it has to be turned by the parent's rotation before it is
// compared with particle positions.
const MTH_st_Vector3& LocalOffset(const ANI_st_DynamicsFrame* F, u32 k)
{
    return BonesOf(F)[F->m_pstDesc->m_astRecords[k].m_ucBone].m_stTranslation;
}

}  // namespace ANI_Dynamics

// ------------------------------------------------------------------ life

const ANI_st_DynamicsDesc* ANI_fn_pstGetDynamicsDesc(const GDRV_st_Skeleton* pstSkeleton)
{
    // A descriptor without records counts as none, so a non-null result can have its records
    // indexed.
    if (!pstSkeleton || !pstSkeleton->m_pstConstraints || !pstSkeleton->m_pstConstraints->m_astRecords)
        return nullptr;
    return pstSkeleton->m_pstConstraints;
}

void ANI_fn_vGetObjectMatrix(MTH_st_Matrix* pstOut, const GAO_st_GameObject* pstObject)
{
    // Without an object, object space and world space coincide.
    if (!pstObject) {
        *pstOut = kIdentity;
        return;
    }
    // Reads the placement only.
    GAO_fn_vGetWorldMatrix(pstOut, const_cast<GAO_st_GameObject*>(pstObject));
}

ANI_st_BoneDynamics* ANI_fn_pstNewBoneDynamics(GAO_st_GameObject* pstObject)
{
    // Zeroed memory leaves the count 0 and the positions null, which makes the first
    // ANI_fn_vRunBoneDynamics lay out the particles.
    auto* st = ENG_fn_pNewZeroed16<ANI_st_BoneDynamics>(1);
    if (!st)
        return nullptr;
    // The object is referred to, not owned: freeing the state leaves it alone.
    st->m_pstObject = pstObject;
    // Starting from the current placement keeps the first step from taking the object's whole
    // position for movement.
    ANI_fn_vGetObjectMatrix(&st->m_stPrevPlacement, pstObject);
    return st;
}

namespace {

void FreeParticles(ANI_st_BoneDynamics* st)
{
    // The three arrays lie in one block that begins with the positions, so one free releases them
    // all and the other pointers are only cleared.
    ENG_fn_vAlignedFree16(st->m_pstPositions);
    st->m_pstPositions = nullptr;
    st->m_pstPrevious = nullptr;
    st->m_pstRotations = nullptr;
    st->m_ulCount = 0;
}

}  // namespace

void ANI_fn_vFreeBoneDynamics(ANI_st_BoneDynamics* pstState)
{
    if (!pstState)
        return;
    // The particles go first, since their address is kept in the state itself.
    FreeParticles(pstState);
    ENG_fn_vAlignedFree16(pstState);
}

void ANI_fn_vResetBoneDynamics(ANI_st_BoneDynamics* pstState, const GDRV_st_Skeleton* pstSkeleton)
{
    // The old particles are dropped before any early return, so a skeleton without entries or a
    // failed allocation leaves an empty state with count 0.
    FreeParticles(pstState);
    const ANI_st_DynamicsDesc* D = ANI_fn_pstGetDynamicsDesc(pstSkeleton);
    const u32 n = D ? D->m_ucCount : 0;
    if (!n)
        return;
    // Positions and previous positions, then the rotations on a 16-byte
    // boundary, in one block.
    const u32 ulVectors = (2 * n * sizeof(V) + 15) & ~15u;
    auto* p = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulVectors + n * sizeof(MTH_st_Quaternion)));
    if (!p)
        return;
    pstState->m_pstPositions = reinterpret_cast<V*>(p);
    pstState->m_pstPrevious = pstState->m_pstPositions + n;
    pstState->m_pstRotations = reinterpret_cast<MTH_st_Quaternion*>(p + ulVectors);
    for (u32 k = 0; k < n; ++k) {
        const u32 b = D->m_astRecords[k].m_ucBone;
        if (b >= pstSkeleton->m_ucBoneCount) {
            // An entry whose bone the skeleton does not have still gets defined values, at the
            // origin and unturned.
            pstState->m_pstPositions[k] = V{0, 0, 0};
            pstState->m_pstRotations[k] = MTH_st_Quaternion{0, 0, 0, 1};
            continue;
        }
        const MTH_st_Matrix& m = pstSkeleton->m_astBones[b].m_stModel;
        pstState->m_pstPositions[k] = MTH_fn_stGetRow(&m, 3);
        pstState->m_pstRotations[k] = QuatOf(m);
    }
    // Equal current and previous positions mean that the particles start at rest.
    std::memcpy(pstState->m_pstPrevious, pstState->m_pstPositions, n * sizeof(V));
    pstState->m_ulCount = n;
}

// ------------------------------------------------------------------ step

void ANI_fn_vPrepareDynamicsStep(ANI_st_DynamicsFrame* F, Scratch* S)
{
    ANI_st_BoneDynamics* st = F->m_pstState;
    const ANI_st_DynamicsDesc* D = F->m_pstDesc;
    const GDRV_st_Bone* B = BonesOf(F);
    const u32 n = st->m_ulCount, f = FirstSimulated(D);
    V* P = st->m_pstPositions;
    V* Q = st->m_pstPrevious;

    // Copied before anything below moves a point; ANI_fn_vIntegrateDynamics turns this copy into
    // the previous positions.
    std::memcpy(S->m_astSaved, P, n * sizeof(V));
    for (u32 k = 0; k < f; ++k) {
        const GDRV_st_Bone& b = B[D->m_astRecords[k].m_ucBone];
        // A driven entry sits at its bone's offset from the animated parent; one whose bone has no
        // parent keeps its position.
        if (b.m_ucParent != GDRV_C_ucNoBone)
            P[k] = Point(PoseMatrix(F, b.m_ucParent), b.m_stTranslation);
    }

    // The frame's object takes precedence over the one the state was created for.
    ANI_fn_vGetObjectMatrix(&F->m_stPlacement, F->m_pstObject ? F->m_pstObject : st->m_pstObject);
    MTH_fn_pInvertOrthoMatrix(&F->m_stPlacement, &F->m_stInversePlacement);
    // A simulated point as the previous placement put it, read back in the
    // current one: where it would be had it kept its place in the world.
    MTH_st_Matrix carry;
    MTH_fn_vMulAffine(&st->m_stPrevPlacement, &F->m_stInversePlacement, &carry);
    for (u32 k = f; k < n; ++k) {
        const f32 follow = ANI_fn_fEntryFollow(D->m_astRecords[k]);
        const V e = Point(carry, P[k]), ep = Point(carry, Q[k]);
        // A follow of 1 keeps the point's place in the object, so it moves rigidly along; 0 leaves
        // it behind in the world. With P 5, e 3 and follow 0.25 the result is 3 + 2 x 0.25 = 3.5.
        // Both positions are treated alike, so a plain shift of the object does not alter their
        // difference, the velocity.
        P[k] = Add(e, Mul(Sub(P[k], e), follow));
        Q[k] = Add(ep, Mul(Sub(Q[k], ep), follow));
    }
    // The old placement may be replaced only now, as the carry matrix was built from it.
    st->m_stPrevPlacement = F->m_stPlacement;

    MTH_st_Quaternion* Rot = st->m_pstRotations;
    for (u32 k = 0; k < n; ++k) {
        const ANI_st_DynamicBone& e = D->m_astRecords[k];
        if (k < f) {
            const u8 pb = B[e.m_ucBone].m_ucParent;
            const MTH_st_Quaternion p =
                pb != GDRV_C_ucNoBone ? QuatOf(PoseMatrix(F, pb)) : MTH_st_Quaternion{0, 0, 0, 1};
            // The entry's own rotation applies first, then that of the animated parent bone.
            Rot[k] = Hamilton(p, e.m_stRotation);
            continue;
        }
        const u8 j = ParentEntry(F, k);
        const MTH_st_Quaternion q = j != GDRV_C_ucNoBone ? Rot[j] : MTH_st_Quaternion{0, 0, 0, 1};
        const MTH_st_Quaternion r =
            j != GDRV_C_ucNoBone ? TurnTowards(F, k, q, P[j], P[k]) : MTH_st_Quaternion{0, 0, 0, 1};
        // Rot[j] is already this step's value, as j is below k. The parent's rotation applies
        // first, then the entry's, then the turn onto the current direction; without a parent
        // entry just the entry's own rotation remains.
        Rot[k] = Hamilton(Hamilton(r, e.m_stRotation), q);
    }
}

namespace {

// Constrained integration, parents before children: the length from the
// parent, then the cone about the parent's rest direction.
void IntegrateConstrained(ANI_st_DynamicsFrame* F, Scratch* S, f32 dt)
{
    const ANI_st_BoneDynamics* st = F->m_pstState;
    const ANI_st_DynamicsDesc* D = F->m_pstDesc;
    const u32 n = st->m_ulCount, f = FirstSimulated(D);
    const V* P = st->m_pstPositions;
    const V* Q = st->m_pstPrevious;
    // Results go to the scratch array, so P keeps the positions from the start of the step, while
    // children measure from their parent's new position in C.
    V* C = S->m_astConstrained;
    for (u32 k = 0; k < f; ++k)
        C[k] = P[k];
    for (u32 k = f; k < n; ++k) {
        const ANI_st_DynamicBone& e = D->m_astRecords[k];
        // Twice the current position less the previous one carries the velocity on: a point that
        // went from 0.9 to 1.0 goes to 1.1 when no force acts.
        V q = Add(Sub(Mul(P[k], 2.0f), Q[k]), Mul(S->m_astForces[k - f], e.m_fInverse * dt * dt));
        const u8 j = ParentEntry(F, k);
        if (j != GDRV_C_ucNoBone) {
            const V u = C[j];
            V d = Sub(q, u);
            const f32 len = std::sqrt(Dot(d, d));
            // The point slides along d to the wanted distance: with m_fLength 2 and len 2.5, d is
            // scaled by 0.8. Closer than 1e-4 the direction is too uncertain to scale.
            if ((e.m_ucFlags & ANI_C_ucKeepLength) && len > 1e-4f) {
                q = Add(u, Mul(d, e.m_fLength / len));
                d = Sub(q, u);
            }
            if ((e.m_ucFlags & ANI_C_ucKeepInCone) && e.m_fLength > 1e-4f) {
                // The cone's axis is the rest offset turned by the parent's rotation as the
                // prepare stage left it.
                const V a = Rotate(LocalOffset(F, k), st->m_pstRotations[j]);
                const f32 la = std::sqrt(Dot(a, a)), ld = std::sqrt(Dot(d, d));
                const V axis = Cross(a, d);
                const f32 lx = std::sqrt(Dot(axis, axis));
                if (la > kTiny && ld > kTiny) {
                    const f32 c = std::clamp(Dot(a, d) / (la * ld), -1.0f, 1.0f);
                    // A smaller cosine is a wider angle. m_fCosine decides whether the point lies
                    // outside the cone, m_fAngle where it is put back. When d is parallel to a,
                    // the cross product vanishes and there is no axis to turn about.
                    if (c < e.m_fCosine && lx > kTiny) {
                        const f32 h = 0.5f * e.m_fAngle;
                        // Dividing by lx gives the axis unit length, and a quaternion takes half
                        // the angle: for a cone of 30 degrees h is 15.
                        const f32 s = std::sin(h) / lx;
                        const MTH_st_Quaternion turn{axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
                        // The rest direction is stretched to the point's distance ld and then
                        // turned, so the length set above survives this correction.
                        q = Add(u, Rotate(Mul(a, ld / la), turn));
                    }
                }
            }
        }
        C[k] = q;
    }
}

}  // namespace

void ANI_fn_vAccumulateDynamicsForces(ANI_st_DynamicsFrame* F, Scratch* S, f32 dt)
{
    const ANI_st_BoneDynamics* st = F->m_pstState;
    const ANI_st_DynamicsDesc* D = F->m_pstDesc;
    const ANI_st_DynamicBone* R = D->m_astRecords;
    const u32 n = st->m_ulCount, f = FirstSimulated(D);
    const f32* prm = F->m_afParams;
    const V* P = st->m_pstPositions;
    V* Fo = S->m_astForces;  // entry k's force at k - f
    for (u32 k = f; k < n; ++k)
        Fo[k - f] = V{0, 0, 0};

    if (std::fabs(prm[0]) >= kTiny) {
        // Forces are summed in object space, so world vectors are turned by the inverse placement;
        // as directions they are not shifted by it.
        const V g = Direction(F->m_stInversePlacement, V{0, 0, -kGravity * prm[0]});
        for (u32 k = f; k < n; ++k)
            Fo[k - f] = Mul(g, ANI_fn_fEntryMassWeight(R[k]));
    }
    const V wind{prm[3], prm[4], prm[5]};
    // The largest component is tested, so wind along a single axis is enough.
    if (std::max({std::fabs(wind.x), std::fabs(wind.y), std::fabs(wind.z)}) > kTiny) {
        const V w = Direction(F->m_stInversePlacement, wind);
        for (u32 k = f; k < n; ++k)
            Fo[k - f] = Add(Fo[k - f], Mul(w, ANI_fn_fEntryWindWeight(R[k])));
    }
    const GDRV_st_SkeletonPairs* pstSprings = D->m_pstPairs;
    if (prm[1] > kTiny && pstSprings && pstSprings->m_astPairs) {
        for (u32 s = 0; s < pstSprings->m_uwCount; ++s) {
            const ANI_st_DynamicSpring& sp = pstSprings->m_astPairs[s];
            const u32 i = sp.m_ucFirst, j = sp.m_ucSecond;
            if (i >= n || j >= n)
                continue;
            const V d = Sub(P[j], P[i]);
            const f32 len = std::sqrt(Dot(d, d));
            // Ends that coincide give no direction to push along, and the division by len below
            // needs it above zero.
            if (len <= kTiny)
                continue;
            const f32 rest = ANI_fn_fSpringRest(sp);
            const f32 k = len < rest ? ANI_fn_fSpringCompression(sp) : ANI_fn_fSpringStretch(sp);
            // Multiplied by d this is stiffness times change of length. With rest 2, len 2.5, k 10
            // and prm[1] 1 it is 0.2 x 10 = 2, and 2 x 2.5 = 5 equals 10 x 0.5. Below the rest
            // length it turns negative and drives the ends apart.
            const f32 s2 = (1.0f - rest / len) * k * prm[1];
            if (i >= f) {
                Fo[i - f] = Add(Fo[i - f], Mul(d, 0.5f * s2));
                if (j >= f)
                    Fo[j - f] = Sub(Fo[j - f], Mul(d, 0.5f * s2));
            } else if (j >= f) {
                Fo[j - f] = Sub(Fo[j - f], Mul(d, s2));
            }
        }
    }
    if (prm[7] > kTiny) {
        const V up = Direction(F->m_stInversePlacement, V{0, 0, kGravity * prm[7]});
        for (u32 k = f; k < n; ++k)
            if (P[k].z < prm[8])
                Fo[k - f] = Add(Fo[k - f], Mul(up, ANI_fn_fEntryBuoyancyWeight(R[k])));
    }
    if (prm[1] > 0.0f || prm[6] > 0.0f) {
        for (u32 k = f; k < n; ++k) {
            const u8 j = ParentEntry(F, k);
            if (j == GDRV_C_ucNoBone)
                continue;
            const V d = Sub(P[k], P[j]);
            if (prm[6] > kTiny) {
                // The place the rest pose would give the point relative to its parent; the pull
                // towards it fades to zero as the point gets there.
                const V target = Rotate(LocalOffset(F, k), st->m_pstRotations[j]);
                Fo[k - f] = Add(Fo[k - f], Mul(Sub(target, d), ANI_fn_fEntryPoseWeight(R[k]) * prm[6]));
            }
            const f32 len = std::sqrt(Dot(d, d));
            if (len > kTiny) {
                // The link's relative stretch sets the force: m_fLength 1 at len 1.25 gives 0.2,
                // and a compressed link gives a negative value that pushes the point outwards.
                const f32 h = ANI_fn_fEntryStiffness(R[k]) * (1.0f - R[k].m_fLength / len) * prm[1];
                // Forces do not move a driven parent, so the child takes the whole correction; two
                // simulated ends take half each, in opposite directions.
                if (j < f) {
                    Fo[k - f] = Sub(Fo[k - f], Mul(d, h));
                } else {
                    Fo[k - f] = Sub(Fo[k - f], Mul(d, 0.5f * h));
                    Fo[j - f] = Add(Fo[j - f], Mul(d, 0.5f * h));
                }
            }
        }
    }
    // Damping has to follow the other forces because it scales their sum. With kd 1 that sum is
    // dropped and, where m_fInverse is the reciprocal of the mass weight, the new term cancels P -
    // Q, so the point stops.
    if (prm[2] > kTiny) {
        const V* Q = st->m_pstPrevious;
        for (u32 k = f; k < n; ++k) {
            const f32 kd = ANI_fn_fEntryDamping(R[k]) * prm[2];
            const V v = Mul(Sub(P[k], Q[k]), 1.0f / dt);
            Fo[k - f] = Sub(Mul(Fo[k - f], 1.0f - kd), Mul(v, ANI_fn_fEntryMassWeight(R[k]) * kd / dt));
        }
    }
    // The constrained positions need the finished forces, so they are worked out here and merely
    // copied by ANI_fn_vIntegrateDynamics.
    if (D->m_ucFlagUnion)
        IntegrateConstrained(F, S, dt);
}

void ANI_fn_vIntegrateDynamics(ANI_st_DynamicsFrame* F, Scratch* S, f32 dt)
{
    ANI_st_BoneDynamics* st = F->m_pstState;
    const ANI_st_DynamicsDesc* D = F->m_pstDesc;
    const u32 n = st->m_ulCount, f = FirstSimulated(D);
    V* P = st->m_pstPositions;
    V* Q = st->m_pstPrevious;
    if (D->m_ucFlagUnion) {
        for (u32 k = f; k < n; ++k)
            P[k] = S->m_astConstrained[k];
    } else {
        for (u32 k = f; k < n; ++k) {
            const f32 h = D->m_astRecords[k].m_fInverse * dt * dt;
            P[k] = Add(Sub(Mul(P[k], 2.0f), Q[k]), Mul(S->m_astForces[k - f], h));
        }
    }
    // This must follow the loop, which still reads the old previous positions; it covers the
    // driven entries too.
    std::memcpy(Q, S->m_astSaved, n * sizeof(V));
}

void ANI_fn_vSimulateBoneDynamics(ANI_st_DynamicsFrame* F, f32 dt)
{
    Scratch S;
    // The order is fixed: the forces use the positions and rotations prepared first, the
    // integration uses the forces and the saved copy, and the collisions act on the integrated
    // points.
    ANI_fn_vPrepareDynamicsStep(F, &S);
    ANI_fn_vAccumulateDynamicsForces(F, &S, dt);
    ANI_fn_vIntegrateDynamics(F, &S, dt);
    ANI_fn_vCollideDynamics(F, &S);
}

void ANI_fn_vWriteDynamicsPose(ANI_st_DynamicsFrame* F)
{
    const ANI_st_BoneDynamics* st = F->m_pstState;
    const ANI_st_DynamicsDesc* D = F->m_pstDesc;
    const GDRV_st_Bone* B = BonesOf(F);
    const u32 n = st->m_ulCount, f = FirstSimulated(D);
    const V* P = st->m_pstPositions;
    const MTH_st_Quaternion* Rot = st->m_pstRotations;
    // Driven entries are written first, because the loop below writes a parent's slot again for
    // each simulated child.
    for (u32 k = 0; k < f; ++k)
        WriteSlot(F, D->m_astRecords[k].m_ucBone, Rot[k], P[k]);
    for (u32 k = f; k < n; ++k) {
        const u8 j = ParentEntry(F, k);
        if (j == GDRV_C_ucNoBone)
            continue;
        const MTH_st_Quaternion& q = Rot[j];
        // Rot[j] dates from before the integration but the positions from after it, so the turn is
        // measured again to aim the parent at the child's final place.
        const MTH_st_Quaternion rq = Hamilton(TurnTowards(F, k, q, P[j], P[k]), q);
        // A bone points at its child, so the child's entry sets the parent's rotation; with
        // several children the last one decides.
        WriteSlot(F, D->m_astRecords[j].m_ucBone, rq, P[j]);
        const u8 b = D->m_astRecords[k].m_ucBone;
        // A leaf bone has no child to aim at and takes over the rotation just given to its parent.
        if (B[b].m_ucFlags & GDRV_C_ucBoneLeaf)
            WriteSlot(F, b, rq, P[k]);
    }
}

void ANI_fn_vRunBoneDynamics(ANI_st_DynamicsFrame* pstFrame, ANI_st_BoneDynamics* pstState)
{
    if (!pstFrame || !pstState || !pstFrame->m_pstSkeleton)
        return;
    // The cap applies to the size of the frame time: a negative frame time
    // must not turn into a step longer than the cap.
    const f32 a = std::fabs(pstFrame->m_fDt);
    // NaN becomes 0, so no step is taken and no position picks it up; a frame time of -0.1 becomes
    // 1/30.
    const f32 dt = std::isnan(a) ? 0.0f : std::min(a, kMaxStep);
    pstFrame->m_fDt = dt;
    const ANI_st_DynamicsDesc* D = ANI_fn_pstGetDynamicsDesc(pstFrame->m_pstSkeleton);
    if (!D)
        return;
    pstFrame->m_pstDesc = D;
    pstFrame->m_pstState = pstState;
    // This catches the first run and a skeleton with another entry count; the motion then starts
    // afresh from the skeleton's own matrices.
    if (D->m_ucCount != pstState->m_ulCount || !pstState->m_pstPositions)
        ANI_fn_vResetBoneDynamics(pstState, pstFrame->m_pstSkeleton);
    // There are still no particles when the descriptor has no entries or memory ran out; the
    // animated pose then stays as it is.
    if (!pstState->m_pstPositions)
        return;
    if (dt > kMinStep)
        ANI_fn_vSimulateBoneDynamics(pstFrame, dt);
    // The pose is written even when the step was skipped, so the bones hold their simulated places
    // instead of falling back to the animation.
    ANI_fn_vWriteDynamicsPose(pstFrame);
}
