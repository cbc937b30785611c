/*
 * Joint controllers that read or change a skeleton's pose cache in vApply, and the makers that
 * allocate them. The attachment controller carries another object, or one bone or effect element
 * of it, along with its owner: it first builds a world matrix from offset, bone and owner, then
 * picks a placement path by whether the target has an effect list. The others write a weighted sum
 * of bone positions into the actor, let one bone trail behind its animated position, or exchange
 * the whole cache with a stored copy. Trailing and exchange keep state from one pass to the next,
 * so their results depend on earlier calls.
 */
#include "engine/animation/skl_attachment.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_finalise.h"
#include "engine/animation/skl_controller_bones.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_module_records.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

// An effect entry's flag: placed by an attachment this pass.
constexpr u8 kPositionSet = SKL_C_ucBoneModified | SKL_C_ucBonePositionSet;

// The translation is row 3, so matrix products here read from left to right, innermost transform
// first.
MTH_st_Vector3 Position(const MTH_st_Matrix& m) { return MTH_fn_stGetRow(&m, 3); }

// Gives null for a null object too, so callers need a single test.
ANI_st_Actor* ActorOf(const GAO_st_GameObject* o)
{
    return o && (o->m_ulIdentityFlags & GAO_C_ulActor) ? o->m_pstActor : nullptr;
}

// Unlike ActorOf this does not accept a null object; callers test it first.
PAR_st_EffectList* EffectListOf(const GAO_st_GameObject* o)
{
    return (o->m_ulIdentityFlags & GAO_C_ulEffectList) && o->m_pstExtended ? o->m_pstExtended->m_pstEffectList
                                                                           : nullptr;
}

// Gives the object a placement matrix when it has none, then sets it.
void SetPlacementMatrix(GAO_st_GameObject* o, const MTH_st_Matrix* W)
{
    if (!GAO_fn_bHasMatrix(o))
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulPlacement | GAO_C_ulMatrix);
    // If the object still has no matrix after the flag change, the placement is dropped without a
    // report.
    if (MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o))
        *m = *W;
}

}  // namespace

// ---------------------------------------------------------------- bone attachment

SKL_cl_BoneAttachController::SKL_cl_BoneAttachController()
{
    // Starts suspended because nothing is attached yet; vSetAttached lifts that bit when it gets a
    // target.
    m_ucFlags = C_ucEnabled | C_ucUnfinalised | C_ucSuspended;
    MTH_fn_vSetIdentity(&m_stOffset);
}

SKL_cl_BoneAttachController::~SKL_cl_BoneAttachController()
{
    vSetAttached(nullptr);
}

void SKL_cl_BoneAttachController::vSetAttached(GAO_st_GameObject* o, bool bIsOwner)
{
    // Taken before the old one goes, so setting the same object again never
    // drops its last hold. The owner is never held: it would hold itself
    // alive through its own set.
    // One whose count is full is not attached: the controller stays as it was.
    if (o && !bIsOwner && !GAO_fn_bHoldObject(o))
        return;
    // The owner bit still describes the old target here, so it must be read before the next
    // statement rewrites it. Otherwise a hold could be leaked, or one released that was not taken.
    if (m_pAttached && !(m_ucAttachBits & C_ucAttachedIsOwner))
        GAO_fn_lRelease(m_pAttached, 0);
    m_ucAttachBits = o && bIsOwner ? u8(m_ucAttachBits | C_ucAttachedIsOwner) : u8(m_ucAttachBits & ~C_ucAttachedIsOwner);
    m_pAttached = o;
    m_ucFlags = o ? u8(m_ucFlags & ~C_ucSuspended) : u8(m_ucFlags | C_ucSuspended);
}

// Looks the key up in the current target, so the target has to be set first. For an effect list
// the key is an element index: with 4 elements, key 3 is kept and key 4 gives SKL_C_ucNoBone. For
// other objects it is resolved to a bone. A failed lookup also clears the use bit, and the object
// is then placed as a whole.
void SKL_cl_BoneAttachController::vSetAttachedBone(u32 ulKey)
{
    u8 b = SKL_C_ucNoBone;
    if (m_pAttached) {
        if (const PAR_st_EffectList* L = EffectListOf(m_pAttached))
            b = ulKey < L->m_ucCount ? u8(ulKey) : SKL_C_ucNoBone;
        else
            b = SKL_fn_ucControllerBone(m_pAttached, ulKey, false);
    }
    m_ucAttachedBone = b;
    m_ucAttachBits = b != SKL_C_ucNoBone ? u8(m_ucAttachBits | C_ucUseAttachedBone)
                                         : u8(m_ucAttachBits & ~C_ucUseAttachedBone);
}

void SKL_cl_BoneAttachController::vClearAttachedBone()
{
    m_ucAttachedBone = SKL_C_ucNoBone;
    m_ucAttachBits &= u8(~C_ucUseAttachedBone);
}

void SKL_cl_BoneAttachController::vSetOffset(const MTH_st_Matrix* pstOffset)
{
    // A null offset leaves the former one in force.
    if (!pstOffset)
        return;
    m_stOffset = *pstOffset;
    m_ucAttachBits |= C_ucUseOffset;
}

void SKL_cl_BoneAttachController::vMarkBones(SKL_st_PoseCache* c)
{
    SKL_fn_vMarkBone(c, m_ucBone);
}

u32 SKL_cl_BoneAttachController::ulListBones(u8* pucBones, u32 ulRoom) const
{
    return SKL_fn_ulListBones(pucBones, ulRoom, {m_ucBone});
}

// Builds W as offset, then bone, then owner. With translations alone, an offset of (1,0,0), a bone
// at (0,2,0) and an owner at (10,0,0) give (11,2,0). With no bone set, the target follows the
// owner's own matrix. False means the bone is not in the cache, and W is then not written.
bool SKL_cl_BoneAttachController::bAttachMatrix(SKL_st_PoseCache* c, MTH_st_Matrix* W)
{
    MTH_st_Matrix owner;
    GAO_fn_vGetWorldMatrix(&owner, c->m_pstObject);
    MTH_st_Matrix B;
    if (m_ucBone == SKL_C_ucNoBone) {
        MTH_fn_vSetIdentity(&B);
    } else {
        if (!SKL_fn_bBoneInCache(c, m_ucBone))
            return false;
        // Turned bones earlier in the pass leave their children where they
        // were until a write-back places them.
        if (c->m_aucBoneFlags[0] & SKL_C_ucCacheRotated)
            SKL_fn_vWritePoseCache(c);
        else
            SKL_fn_pstGetBoneModelMatrix(c, m_ucBone);
        B = c->m_astModel[m_ucBone];
    }
    MTH_st_Matrix placed;
    if (m_ucAttachBits & C_ucUseOffset)
        MTH_fn_vMulAffine(&m_stOffset, &B, &placed);
    else
        placed = B;
    MTH_fn_vMulAffine(&placed, &owner, W);
    return true;
}

void SKL_cl_BoneAttachController::vPlaceEffectObject(const MTH_st_Matrix* W)
{
    GAO_st_GameObject* o = m_pAttached;
    const MTH_st_Vector3 p = Position(*W);
    // With no element chosen the whole object is placed, and one without a matrix is given one
    // unless only the position is wanted.
    if (!(m_ucAttachBits & C_ucUseAttachedBone)) {
        if (m_ucAttachBits & C_ucPositionOnly)
            GAO_fn_vSetGlobalPosition(o, &p);
        else
            SetPlacementMatrix(o, W);
        return;
    }
    PAR_st_EffectList* L = EffectListOf(o);
    // The index was checked when it was set, but it is tested against the list's present count
    // again before it is used.
    if (!L || !L->m_pstEntries || m_ucAttachedBone >= L->m_ucCount)
        return;
    // The element is placed in the world: it no longer moves with the object.
    if (m_ucAttachBits & C_ucPositionOnly)
        ANI_fn_stEffectCalls().m_pfnPlaceAt(L, m_ucAttachedBone, &p);
    else
        ANI_fn_stEffectCalls().m_pfnPlaceByMatrix(L, m_ucAttachedBone, W);
    L->m_pstEntries[m_ucAttachedBone].m_ulFlags |= PAR_C_ulElementLocal;
}

void SKL_cl_BoneAttachController::vPlaceObject(MTH_st_Matrix* W)
{
    GAO_st_GameObject* o = m_pAttached;
    if ((m_ucAttachBits & C_ucUseAttachedBone) && GAO_fn_bHasMatrix(o)) {
        // The attached bone lands on W: the object goes to the inverse of the
        // bone's model matrix, then W.
        auto other = std::make_unique<SKL_st_PoseCache>();
        // The target has a skeleton of its own, so its bone needs a separate cache. The order is
        // begin, mark, sample, and only then is the model matrix read.
        SKL_fn_pstBeginPoseCache(o, other.get());
        if (SKL_fn_bBoneInCache(other.get(), m_ucAttachedBone)) {
            SKL_fn_vMarkBone(other.get(), m_ucAttachedBone);
            SKL_fn_vSamplePoseCache(other.get());
            MTH_st_Matrix I, IW;
            MTH_fn_vInvert4x4(&other->m_astModel[m_ucAttachedBone], &I);
            // With no rotation, a bone at (0,0,2) and W at (5,0,3) put the object at (5,0,1), so
            // that the bone itself ends up on W.
            MTH_fn_vMul4x4(&I, W, &IW);
            // Removes scale that the inverse or W may have brought in; the two lines after it
            // restore the last column to 0, 0, 0, 1, the affine form.
            MTH_fn_vOrthonormalize(&IW);
            IW.m[0][3] = IW.m[1][3] = IW.m[2][3] = 0.0f;
            IW.m[3][3] = 1.0f;
            *W = IW;
        }
    }
    // Without a placement matrix the object only takes the position.
    if ((m_ucAttachBits & C_ucPositionOnly) || !GAO_fn_bHasMatrix(o)) {
        const MTH_st_Vector3 p = Position(*W);
        GAO_fn_vSetGlobalPosition(o, &p);
    } else {
        SetPlacementMatrix(o, W);
    }
}

// The weight is not read, and the owner's pose is left as it is.
void SKL_cl_BoneAttachController::vApply(SKL_st_PoseCache* c)
{
    if (!m_pAttached) {
        m_ucFlags |= C_ucSuspended;
        return;
    }
    MTH_st_Matrix W;
    // Without an owner object there is no world matrix to start from, so the target stays where it
    // is.
    if (!c->m_pstObject || !bAttachMatrix(c, &W))
        return;
    if (EffectListOf(m_pAttached))
        vPlaceEffectObject(&W);
    else
        vPlaceObject(&W);
    SKL_fn_vMarkPoseMoved(m_pAttached);
}

// ---------------------------------------------------------------- centre of mass

// The weight is not read.
void SKL_cl_CentreOfMassController::vApply(SKL_st_PoseCache* c)
{
    ANI_st_Actor* a = ActorOf(c->m_pstObject);
    if (!a)
        return;
    // The actor's own weight list is used unless its flag says the channels are untaken; then the
    // geometry's list serves. With neither, the sum stays zero and is still stored below.
    const ENG_st_Array* pstList = &a->m_stChannelValues;
    if (a->m_uwFlags & ANI_C_uwActorChannelsUntaken)
        pstList = c->m_pstVisual && c->m_pstVisual->m_pGeometry ? &c->m_pstVisual->m_pGeometry->m_stWeights : nullptr;
    const auto* e = pstList ? static_cast<const GDRV_st_BoneWeight*>(pstList->m_pData) : nullptr;
    MTH_st_Vector3 sum{0, 0, 0};
    for (u32 k = 0; e && k < pstList->m_ulCount; ++k) {
        const f32 w = e[k].m_fNormalised;
        // Written as a negated test so that a NaN weight is skipped along with zero and negative
        // ones. The bone index is compared before the cast to u8, which would turn 256 into bone
        // 0.
        if (!(w > 0.0f) || e[k].m_ulBone >= c->m_ulBoneCount)
            continue;
        const u8 b = u8(e[k].m_ulBone);
        MTH_st_Matrix model;
        SKL_fn_vReadBoneModel(c, b, &model);
        // The sum is not divided by the total weight, so it is a true mean only if the weights add
        // up to 1: 0.75 at height 2 and 0.25 at height 4 give 2.5.
        sum = MTH_st_Vector3{sum.x + model.m[3][0] * w, sum.y + model.m[3][1] * w, sum.z + model.m[3][2] * w};
    }
    a->m_astChannelVector[9] = sum;
    SKL_st_BodyTarget& centre = a->m_astBodyTargets[0];
    // Channel vector 9 holds the computed sum in either case; the body target prefers channel
    // vector 0 when the actor has that track.
    centre.m_stPosition = (a->m_uwFlags & ANI_C_uwActorVectorTrack0) ? a->m_astChannelVector[0] : sum;
    // Bone 0's flag byte speaks for the whole cache: bAttachMatrix tests this same bit to decide
    // on a write-back.
    c->m_aucBoneFlags[0] |= SKL_C_ucCacheRotated;
}

// ---------------------------------------------------------------- secondary motion

void SKL_cl_SecondaryMotionController::vSet(u8 ucBone, f32 fRestLag, f32 fMovingLag, f32 fFullSpeed)
{
    m_ucBone = ucBone;
    // Each lag is the share of the last position kept per pass at full weight: 0 follows the
    // animation at once, 1 leaves the bone where it was.
    m_fRestLag = fRestLag;
    m_fMovingLag = fMovingLag;
    m_fFullSpeed = fFullSpeed;
}

// The limits are offsets from the animated position along the bone's axes. A box that does not
// contain zero pushes the bone away even when it has no lag.
void SKL_cl_SecondaryMotionController::vSetBox(const MTH_st_Vector3* pstMin, const MTH_st_Vector3* pstMax)
{
    if (!pstMin || !pstMax)
        return;
    m_stBoxMin = *pstMin;
    m_stBoxMax = *pstMax;
    m_ucMotionBits |= C_ucBoxActive;
}

void SKL_cl_SecondaryMotionController::vUpdateWeight(f32 fDt)
{
    SKL_cl_JointController::vUpdateWeight(fDt);
    vEnableWhileActive();
}

void SKL_cl_SecondaryMotionController::vSetTargetWeight(f32 fTarget, f32 fTime)
{
    vSetTargetWeightEnabling(fTarget, fTime);
}

void SKL_cl_SecondaryMotionController::vMarkBones(SKL_st_PoseCache* c)
{
    SKL_fn_vMarkBone(c, m_ucBone);
}

u32 SKL_cl_SecondaryMotionController::ulListBones(u8* pucBones, u32 ulRoom) const
{
    return SKL_fn_ulListBones(pucBones, ulRoom, {m_ucBone});
}

// Blends the bone's animated position with the one it was left at last pass, both in model space,
// while the owner's movement is measured in world space. No time step enters: the lag works per
// pass, and the full speed is a distance per pass.
void SKL_cl_SecondaryMotionController::vApply(SKL_st_PoseCache* c)
{
    if (!SKL_fn_bBoneInCache(c, m_ucBone) || !c->m_pstObject)
        return;
    MTH_st_Matrix owner;
    GAO_fn_vGetWorldMatrix(&owner, c->m_pstObject);
    const MTH_st_Vector3 h = Position(owner);
    SKL_fn_pstGetBoneModelMatrix(c, m_ucBone);
    MTH_st_Matrix& m = c->m_astModel[m_ucBone];
    const MTH_st_Vector3 p = Position(m);
    // The first pass starts from the animated position: no jump.
    if (m_ucMotionBits & C_ucTakeLastPosition) {
        m_ucMotionBits &= u8(~C_ucTakeLastPosition);
        m_stLastPosition = p;
    }
    // The history runs from oldest to newest, and a full one drops its first entry. It is recorded
    // even at zero weight, so the speed is already known when the weight rises.
    if (m_ucHistoryCount == C_ulHistory) {
        for (u32 i = 1; i < C_ulHistory; ++i)
            m_astHistory[i - 1] = m_astHistory[i];
        m_astHistory[C_ulHistory - 1] = h;
    } else {
        m_astHistory[m_ucHistoryCount++] = h;
    }

    const f32 w = m_fWeight;
    if (w > 0.0f) {
        MTH_st_Vector3 q = m_stLastPosition;
        // Closer than about 0.00003 units the bone snaps to the animation, which ends the
        // trailing.
        if (MTH_fn_fSqrDistance(&q, &p) > 1e-9f) {
            // On the first pass there is one entry, so it is compared with itself and the speed is
            // 0.
            const MTH_st_Vector3& before = m_astHistory[m_ucHistoryCount <= 1 ? 0 : m_ucHistoryCount - 2];
            // Movement along z is left out, so an owner going straight up or down counts as
            // resting.
            const f32 s = std::sqrt((h.x - before.x) * (h.x - before.x) + (h.y - before.y) * (h.y - before.y));
            // A full speed of 0 or less: any movement is full speed, and none
            // is rest (the ratio would divide by zero).
            const f32 fRatio = m_fFullSpeed > 0.0f ? std::fmin(m_fFullSpeed, s) / m_fFullSpeed : (s > 0.0f ? 1.0f : 0.0f);
            // With lags 0.2 at rest and 0.8 moving, full speed 4 and a move of 1, the ratio is
            // 0.25 and f is 0.35 at weight 1: the bone keeps 35% of its last position. At weight
            // 0.5, f is 0.175.
            const f32 f = (m_fRestLag + (m_fMovingLag - m_fRestLag) * fRatio) * w;
            q = MTH_st_Vector3{p.x * (1 - f) + q.x * f, p.y * (1 - f) + q.y * f, p.z * (1 - f) + q.z * f};
        } else {
            q = p;
        }
        if (m_ucMotionBits & C_ucBoxActive) {
            // The lag in the bone's frame, kept within the box.
            const MTH_st_Vector3 d{q.x - p.x, q.y - p.y, q.z - p.z};
            const f32 afMin[3] = {m_stBoxMin.x, m_stBoxMin.y, m_stBoxMin.z};
            const f32 afMax[3] = {m_stBoxMax.x, m_stBoxMax.y, m_stBoxMax.z};
            MTH_st_Vector3 rows[3];
            f32 k[3];
            bool bClamped = false;
            for (int r = 0; r < 3; ++r) {
                rows[r] = MTH_fn_stGetRow(&m, r);
                // Unit rows make the limits count in model units whatever the bone's scale. A row
                // of zero length cannot be normalised and simply contributes nothing.
                if (MTH_fn_fNorm(&rows[r]) > 0.0f)
                    MTH_fn_vNormalize(&rows[r]);
                k[r] = MTH_fn_fDotProduct(&d, &rows[r]);
                const f32 kc = k[r] < afMin[r] ? afMin[r] : (k[r] > afMax[r] ? afMax[r] : k[r]);
                bClamped |= kc != k[r];
                k[r] = kc;
            }
            // Rebuilt from the clamped parts only when a limit was hit; a lag of 3 along an axis
            // limited to 1 becomes 1. The sum relies on the three rows being perpendicular.
            if (bClamped) {
                q = p;
                for (int r = 0; r < 3; ++r)
                    MTH_fn_vAddScaledVector(&q, &rows[r], k[r], &q);
            }
        }
        MTH_fn_vSetRow(&m, 3, &q);
    }
    // Taken after blending and clamping, so the next pass trails from where the bone really is. At
    // zero weight this is the animated position, and a rising weight starts without a jump.
    m_stLastPosition = Position(m);
    c->m_aucBoneFlags[m_ucBone] |= kPositionSet;
}

// ---------------------------------------------------------------- pose swap

void SKL_cl_PoseSwapController::vMarkBones(SKL_st_PoseCache* c)
{
    // Every bone is marked because vApply copies or swaps the arrays for the full bone count.
    for (u32 i = 0; i < c->m_ulBoneCount; ++i)
        c->m_aucBoneFlags[i] |= SKL_C_ucBoneNeeded;
}

// The weight is not read.
void SKL_cl_PoseSwapController::vApply(SKL_st_PoseCache* c)
{
    const u32 n = c->m_ulBoneCount;
    // The first call only stores the pose and leaves the cache alone; each later call swaps. If A
    // was stored, a call with B puts A in the cache and keeps B, and the next call with C brings B
    // back. Bone counts are not compared, so later calls must come with the same skeleton.
    if (!m_bStored) {
        std::memcpy(m_aucFlags, c->m_aucBoneFlags, n);
        std::memcpy(m_astModel, c->m_astModel, n * sizeof(MTH_st_Matrix));
        std::memcpy(m_astLocal, c->m_astLocal, n * sizeof(MTH_st_Matrix));
        std::memcpy(m_astInverseModel, c->m_astInverseModel, n * sizeof(MTH_st_Matrix));
        m_bStored = 1;
        return;
    }
    for (u32 i = 0; i < n; ++i) {
        std::swap(m_aucFlags[i], c->m_aucBoneFlags[i]);
        std::swap(m_astModel[i], c->m_astModel[i]);
        std::swap(m_astLocal[i], c->m_astLocal[i]);
        std::swap(m_astInverseModel[i], c->m_astInverseModel[i]);
    }
}

// ---------------------------------------------------------------- makers

SKL_cl_JointController* SKL_fn_pCreateBoneAttachController() { return new (std::nothrow) SKL_cl_BoneAttachController; }
// Like the other makers, this returns null instead of throwing when memory runs out, so the caller
// has to test the result.
SKL_cl_JointController* SKL_fn_pCreateCentreOfMassController()
{
    return new (std::nothrow) SKL_cl_CentreOfMassController;
}
SKL_cl_JointController* SKL_fn_pCreateSecondaryMotionController()
{
    return new (std::nothrow) SKL_cl_SecondaryMotionController;
}
SKL_cl_JointController* SKL_fn_pCreatePoseSwapController() { return new (std::nothrow) SKL_cl_PoseSwapController; }
