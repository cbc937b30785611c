/*
 * Decides whether an actor is updated this frame and carries the update out. The due test banks
 * frame time in the actor's pending time; the update takes that time, scales it by the rate and
 * chooses full or reduced evaluation. A follower then at most copies its leader's root motion and
 * stops, while other actors run their graph in the evaluation record's context and have the pose
 * finalised. Both steps share the actor's pending time, frame stamp and flags, so the due test has
 * to come before the update.
 */
#include "engine/animation/ani_actor_update.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_bone_dynamics.h"
#include "engine/animation/ani_finalise.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_graph_eval.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_view_queries.h"

#include <bit>
#include <cfloat>
#include <cstring>

namespace {

constexpr u32 kIdentityAlwaysEvaluated = 0x10000000;
constexpr u8 kFirstVisibleFromByte = 243;
constexpr u32 kLodBones = 128;

bool IsLeader(const ANI_st_Actor* a)
{
    return (a->m_uwFlags & ANI_C_uwActorGroupLeader) == ANI_C_uwActorGroupLeader;
}

// The order of the tests decides. The identity bit wins even without a visual, and a leader counts
// as full before any visibility test because its followers draw with its palette. The view query
// is asked last, when the cheaper flags have settled nothing.
bool FullEvaluation(const ANI_st_Actor* a, GAO_st_GameObject* o, const GAO_st_Visual* v)
{
    if (o->m_ulIdentityFlags & kIdentityAlwaysEvaluated)
        return true;
    if (!v)
        return false;
    if (IsLeader(a))
        return true;
    if ((v->m_ulFlags & GAO_C_ulVisualRigid) && (o->m_ulIdentityFlags & GAO_C_ulVisual))
        return false;
    if ((o->m_ucActivityFlags & GAO_C_ucVisible) &&
        ((v->m_ucVisibilitySecond & 1) || v->m_ucVisibilityFirst >= kFirstVisibleFromByte))
        return true;
    return WOR_fn_bObjectInAnyView(o);
}

// v expressed in the leader's placement, then carried out through the
// follower's rotation.
MTH_st_Vector3 Reexpress(const MTH_st_Vector3& v, const MTH_st_Matrix* pLeader, const MTH_st_Matrix* pFollower)
{
    // Only the three rotation rows take part, so positions do not matter. With leader row 0 =
    // (0,1,0), v = (0,2,0) gives l.x = 2, which an identity follower turns into (2,0,0). A null
    // matrix skips its half of the conversion.
    MTH_st_Vector3 l = v;
    if (pLeader)
        for (u32 r = 0; r < 3; ++r) {
            // The dot product reads v, not l, since l is being overwritten component by component.
            const MTH_st_Vector3 row{pLeader->m[r][0], pLeader->m[r][1], pLeader->m[r][2]};
            (&l.x)[r] = MTH_fn_fDotProduct(&v, &row);
        }
    if (!pFollower)
        return l;
    MTH_st_Vector3 out;
    for (u32 c = 0; c < 3; ++c)
        (&out.x)[c] = l.x * pFollower->m[0][c] + l.y * pFollower->m[1][c] + l.z * pFollower->m[2][c];
    return out;
}

// Needs a non-null group, which the caller has established through ANI_fn_bIsFollower. If the
// leader is gone or has no actor, the old root values stay.
void FollowLeader(ANI_st_Actor* a, GAO_st_GameObject* o)
{
    GAO_st_GameObject* pLeader = a->m_pGroup->m_pstLeader;
    if (!pLeader || !(pLeader->m_ulIdentityFlags & GAO_C_ulActor) || !pLeader->m_pstActor)
        return;
    const ANI_st_Actor* l = pLeader->m_pstActor;
    a->m_stRootTranslation = l->m_stRootTranslation;
    std::memcpy(a->m_afRootRows, l->m_afRootRows, sizeof a->m_afRootRows);
    const MTH_st_Matrix* pLeaderMatrix = GAO_fn_pstGetMatrix(pLeader);
    const MTH_st_Matrix* pOwnMatrix = GAO_fn_pstGetMatrix(o);
    a->m_stLinearVelocity = Reexpress(l->m_stLinearVelocity, pLeaderMatrix, pOwnMatrix);
    a->m_stAngularVelocity = Reexpress(l->m_stAngularVelocity, pLeaderMatrix, pOwnMatrix);
}

}  // namespace

u8 ANI_fn_ucElapsedFrames(u8 ucFrameCounter, u8 ucStamp)
{
    // The extra one is taken off when the counter has wrapped: stamp 3 and counter 5 give 2, stamp
    // 250 and counter 3 give 8.
    return u8(ucFrameCounter - ucStamp - (ucFrameCounter <= ucStamp ? 1 : 0));
}

bool ANI_fn_bIsActorDue(ANI_st_Actor* a, GAO_st_GameObject* o, f32 fDt, u8 ucFrameCounter)
{
    // Added before any test can refuse, so a skipped frame's time is kept for the next update.
    a->m_fPendingDt += fDt;
    // The range grows with the wait: at scale 1, three elapsed frames give a far limit of 30, so
    // distant actors update less often.
    const f32 t = a->m_fUpdateIntervalScale * f32(ANI_fn_ucElapsedFrames(ucFrameCounter, a->m_ucFrameStamp));
    const bool bInRange = WOR_fn_bObjectInViewRange(o, 0.1f * t, 10.0f * t);
    if (bInRange)
        a->m_ucFrameStamp = ucFrameCounter;
    if (a->m_stGraphBinding.m_hGraph == ANI_C_hNoGraph && (a->m_uwFlags & ANI_C_uwActorSkip))
        return false;
    if (!a->m_pAnimList && !a->m_pBank)
        return false;
    if ((o->m_ulIdentityFlags & GAO_C_ulVisual) && o->m_pstVisual && !o->m_pstVisual->m_pGeometry)
        return false;
    return bInRange;
}

bool ANI_fn_bIsFollower(const ANI_st_Actor* a, const GAO_st_GameObject* o)
{
    return a->m_pGroup && a->m_pGroup->m_pstLeader != o;
}

s32 ANI_fn_lFindHighestClearBit(s32 lPosition, const u32* pulBits)
{
    // Clamped to 127 to stay inside the four words; a negative position skips the loop and gives
    // -1.
    if (lPosition >= s32(kLodBones))
        lPosition = kLodBones - 1;
    for (s32 i = lPosition; i >= 0; --i)
        if (!(pulBits[i >> 5] & (1u << (i & 31))))
            return i;
    return -1;
}

void ANI_fn_vUpdateBoneLod(const ANI_st_ActorAccess* pstAccess, ANI_st_Actor* a)
{
    const GDRV_st_Geometry* g = pstAccess->m_pstGeometry;
    const GDRV_st_Skeleton* k = pstAccess->m_pstSkeleton;
    if (!pstAccess->m_pstVisual || !k || !g || !g->m_pstBoneTable)
        return;
    f32 fSize = 0.0f;
    WOR_fn_bObjectApparentSize(pstAccess->m_pstObject, &fSize);
    // A size of 0.1 gives a threshold of 0.004, and bones whose table value is below that are
    // skipped. A size near zero avoids the division and uses the largest float instead.
    const f32 fThreshold = fSize > 1e-6f ? 0.0004f / fSize : FLT_MAX;
    // The set and the size table hold 128 bones.
    const u32 n = k->m_ucBoneCount < kLodBones ? k->m_ucBoneCount : kLodBones;
    for (u32 i = 0; i < n; ++i) {
        // The table holds its sizes as raw 32-bit words, so the bits are reinterpreted as a float,
        // not converted.
        if (fThreshold > std::bit_cast<f32>(g->m_pstBoneTable->m_aulValues[i]))
            a->m_aulBoneLod[i >> 5] |= 1u << (i & 31);
        else
            a->m_aulBoneLod[i >> 5] &= ~(1u << (i & 31));
    }
    const s32 lHighest = ANI_fn_lFindHighestClearBit(s32(n) - 1, a->m_aulBoneLod);
    // With 40 bones and the last ten skipped, the highest clear bit is 29 and the count 30. If all
    // are skipped, the count falls back to n, not 0.
    a->m_ucLodBoneCount = u8(lHighest < 0 ? n : u32(lHighest) + 1);
}

// Stores the access pointer itself, so the structure must outlive the context's use of it.
void ANI_fn_vBindContext(ANI_st_ActorAccess* pstAccess, ANI_st_EvalContext* c)
{
    c->m_apPointers[ANI_C_ulContextAccess] = pstAccess;
    c->m_apPointers[ANI_C_ulContextObject] = pstAccess->m_pstObject;
    c->m_apPointers[ANI_C_ulContextActor] = pstAccess->m_pstActor;
    c->m_ucPaletteWrite = 1;
    c->m_ucSkeleton = 1;
    ANI_fn_pResetPoseContext(&c->m_stResult);
}

void ANI_fn_vUpdateActor(ANI_st_Actor* a, f32 fDt, ANI_st_GraphEval* r, GAO_st_GameObject* o)
{
    a->m_uwFlags &= u16(~ANI_C_uwActorUpdateBits);
    a->m_ucMarkerValid = 0;

    // A leader does not pass through the due test that fills the pending time, so it takes the
    // frame time directly.
    const f32 x = IsLeader(a) ? fDt : a->m_fPendingDt;
    a->m_fPendingDt = 0.0f;
    f32 s = a->m_fRate * x;
    // Hands out the previous update's scaled time and stores the present one: with 0.016 stored
    // and 0.1 arriving, this update runs on 0.016 and the next on 0.1.
    if (a->m_bDelayDt) {
        const f32 fPrevious = a->m_fDelayedDt;
        a->m_fDelayedDt = s;
        s = fPrevious;
    }

    ANI_st_ActorAccess stAccess;
    ANI_fn_pGetActorContext(&stAccess, o);
    if (stAccess.m_pstVisual && stAccess.m_pstSkeleton) {
        const bool bHadPalette = stAccess.m_pstPalette != nullptr;
        GAO_fn_vSetBoneMatrixCount(stAccess.m_pstVisual, stAccess.m_pstSkeleton->m_ucBoneCount);
        // The palette the count just made is written this frame already.
        if (!bHadPalette)
            ANI_fn_pGetActorContext(&stAccess, o);
    }
    // Written once the access is final, and without the backwards sign, which goes only to the
    // graph evaluation.
    stAccess.m_fScaledDt = s;

    if (FullEvaluation(a, o, stAccess.m_pstVisual))
        a->m_uwFlags |= ANI_C_uwActorFullEvaluation;
    else
        a->m_uwFlags &= u16(~ANI_C_uwActorFullEvaluation);
    const bool bFull = a->m_uwFlags & ANI_C_uwActorFullEvaluation;
    // The pending time is already consumed here, so a skipped actor does not catch up later.
    if (!bFull && (a->m_uwFlags & ANI_C_uwActorSkip))
        return;
    const f32 fHandedOn = (a->m_uwFlags & ANI_C_uwActorBackwards) ? -s : s;

    if (ANI_fn_bIsFollower(a, o)) {
        if (bFull)
            FollowLeader(a, o);
        return;
    }
    if (bFull)
        ANI_fn_vUpdateBoneLod(&stAccess, a);

    if (!r || !r->m_pstContext)
        return;
    ANI_st_EvalContext* c = r->m_pstContext;
    ANI_fn_vBindContext(&stAccess, c);
    // Replaces the 1 set by the binding, so an actor without a skeleton is evaluated with this at
    // 0.
    c->m_ucSkeleton = stAccess.m_pstSkeleton ? 1 : 0;
    ANI_fn_vEvaluateGraph(r, &a->m_stGraphBinding, fHandedOn);
    // Secondary motion is made on the first update whose skeleton has bones
    // to simulate; a failed allocation leaves it null and is tried again.
    if (!a->m_pSecondaryMotion && ANI_fn_pstGetDynamicsDesc(stAccess.m_pstSkeleton))
        a->m_pSecondaryMotion = ANI_fn_pstNewBoneDynamics(o);
    ANI_fn_vFinalisePose(c);
    // The access lives on this function's stack, so the context must not keep its address after
    // the return.
    c->m_apPointers[ANI_C_ulContextAccess] = nullptr;
    c->m_apPointers[ANI_C_ulContextObject] = nullptr;
    c->m_apPointers[ANI_C_ulContextActor] = nullptr;
    r->m_pstObject = nullptr;
    r->m_pstActor = nullptr;
    r->m_pstBinding = nullptr;
    r->m_pstTemplate = nullptr;
}
