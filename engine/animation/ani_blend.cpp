// Blending of animation poses: weighted sums of the tracks' vectors and
// rotations into an actor's slots, and the offsets of additive blends.
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_pose.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"

#include <cmath>
#include <initializer_list>
#include <xmmintrin.h>

namespace {

// Mixes animation poses into one result pose, taking one scratch pose per call and a weight for
// each slot. Slots with a rest value sum weighted offsets from it, the others sum from zero or the
// identity, and flag bits on a result slot tell which of its parts have been started.
// ANI_fn_vStartResultPose therefore has to run before the first ANI_fn_vBlendPose, which hands the
// slots to the blend functions above it and stops early when the actor lacks the data for the
// later ones. The global switch only picks the SSE or the scalar path of the offset blend.
constexpr MTH_st_Quaternion kIdentity = {0, 0, 0, 1};
constexpr MTH_st_Vector3 kZero = {0, 0, 0};
constexpr MTH_st_Vector3 kOnes = {1, 1, 1};

bool g_bVectors = true;

// v += w * a
void AddScaled(MTH_st_Vector3* v, f32 w, const MTH_st_Vector3& a)
{
    *v = {v->x + w * a.x, v->y + w * a.y, v->z + w * a.z};
}

// out = base + (a - b) * w over three floats. The four-wide path reads a
// fourth float of each operand and writes the fourth lane back unchanged.
void OffsetBlend(f32* out, const f32* base, const f32* a, const f32* b, f32 w)
{
    if (g_bVectors) {
        const __m128 keep = _mm_loadu_ps(out);
        __m128 r = _mm_add_ps(_mm_loadu_ps(base), _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(a), _mm_loadu_ps(b)), _mm_set1_ps(w)));
        // _mm_set_epi32 lists the highest lane first, so the -1 sets the bits of lane 3 alone:
        // lanes 0 to 2 come from r, lane 3 from keep.
        const __m128 lane3 = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
        r = _mm_or_ps(_mm_andnot_ps(lane3, r), _mm_and_ps(lane3, keep));
        _mm_storeu_ps(out, r);
        return;
    }
    for (u32 i = 0; i < 3; ++i)
        out[i] = base[i] + (a[i] - b[i]) * w;
}

// A slot's vector: zero and its flag bit on first use, then w x v added.
void AddFromZero(u32* pulFlags, u32 ulBit, MTH_st_Vector3* r, f32 w, const MTH_st_Vector3& v)
{
    // The bit is set whatever the weight, so after a blend of weight 0 the slot counts as filled
    // and holds the zero vector.
    if (!(*pulFlags & ulBit)) {
        *r = kZero;
        *pulFlags |= ulBit;
    }
    AddScaled(r, w, v);
}

// A slot's rotation: the identity and its flag bit on first use, then turned
// by the fraction w of q.
void TurnFromIdentity(u32* pulFlags, u32 ulBit, MTH_st_Quaternion* r, const MTH_st_Quaternion& q, f32 w)
{
    if (!(*pulFlags & ulBit)) {
        *r = kIdentity;
        *pulFlags |= ulBit;
    }
    MTH_fn_vQuatApplyPartial(r, &q, &w);
}

// The context keeps untyped pointers by index; ANI_fn_vBlendPose tests this one and the access
// record for null before it uses them.
ANI_st_Actor* ActorOf(const ANI_st_EvalContext* pstContext)
{
    return static_cast<ANI_st_Actor*>(pstContext->m_apPointers[ANI_C_ulContextActor]);
}
const ANI_st_ActorAccess* AccessOf(const ANI_st_EvalContext* pstContext)
{
    return static_cast<const ANI_st_ActorAccess*>(pstContext->m_apPointers[ANI_C_ulContextAccess]);
}

u32 Smallest(u32 a, u32 b)
{
    return a < b ? a : b;
}

}  // namespace

bool ANI_fn_bUsePoseVectors(bool bVectors)
{
    g_bVectors = bVectors;
    return g_bVectors;
}

bool ANI_fn_bPoseVectorsInUse()
{
    return g_bVectors;
}

void ANI_fn_vStartResultPose(ANI_st_Pose* pstPose)
{
    ANI_fn_pResetPoseContext(pstPose);
    // ANI_fn_vBlendElement adds to this weight without a first-use test, so it has to start at
    // zero.
    for (ANI_st_ElementSlot& s : pstPose->m_astElements)
        s.m_fWeight = 0.0f;
}

void ANI_fn_vBlendRoot(ANI_st_RootSlot* r, const ANI_st_RootSlot* s, f32 w, f32 fScaledDt)
{
    if (s->m_ulFlags & 1) {
        if (!(r->m_ulFlags & 1)) {
            // One flag bit covers both translations, so they are started together and must be
            // blended together.
            r->m_stTranslation = r->m_stMotionTranslation = kZero;
            r->m_ulFlags |= 1;
        }
        AddScaled(&r->m_stTranslation, w, s->m_stTranslation);
        AddScaled(&r->m_stMotionTranslation, w, s->m_stMotionTranslation);
    }
    if (s->m_ulFlags & 2) {
        if (!(r->m_ulFlags & 2)) {
            r->m_stRotation = r->m_stMotionRotation = kIdentity;
            r->m_ulFlags |= 2;
        }
        MTH_fn_vQuatApplyPartial(&r->m_stRotation, &s->m_stRotation, &w);
        // The step's turn is kept per twentieth of a second; finalisation
        // scales it back by 20 and the rate.
        f32 d = std::fabs(fScaledDt);
        // The lower bound keeps the division below finite for a zero step. With w 1, a step of 0.1
        // gives f = 0.05 / 0.1 = 0.5 and a step of 0.025 gives 2.
        d = d < 1e-6f ? 1e-6f : d > 4.0f ? 4.0f : d;
        const f32 f = w * 0.05f / d;
        MTH_fn_vQuatApplyPartial(&r->m_stMotionRotation, &s->m_stMotionRotation, &f);
    }
}

void ANI_fn_vBlendBone(const GDRV_st_Bone* b, ANI_st_BoneSlot* r, const ANI_st_BoneSlot* s, f32 w)
{
    if (s->m_ulFlags & 1) {
        // The rest translation is read with its scale float (1.0), the slot's
        // with its trailing 1.0: the fourth lanes cancel.
        const f32* base = (r->m_ulFlags & 1) ? &r->m_stTranslation.x : &b->m_stTranslation.x;
        // The base is the rest translation on first use and the sum so far afterwards, while the
        // offset is taken from the rest each time. With rest 2 and animations at 4 and 6, both of
        // weight 0.5, the slot becomes 2 + 1 = 3, then 3 + 2 = 5, the mean of the two.
        OffsetBlend(&r->m_stTranslation.x, base, &s->m_stTranslation.x, &b->m_stTranslation.x, w);
        r->m_ulFlags |= 1;
    }
    if (s->m_ulFlags & 2) {
        if (!(r->m_ulFlags & 2)) {
            r->m_stRotation = b->m_stRotation;
            r->m_ulFlags |= 2;
        }
        // The conjugate of a unit quaternion is its inverse, so the offset is the identity when
        // the animation leaves the bone at rest.
        const MTH_st_Quaternion stConj = {-b->m_stRotation.x, -b->m_stRotation.y, -b->m_stRotation.z,
                                          b->m_stRotation.w};
        MTH_st_Quaternion stOffset;
        MTH_fn_vStoreQuat(&stOffset, MTH_fn_vQuatMultiplySSE(MTH_fn_vLoadQuat(&stConj), MTH_fn_vLoadQuat(&s->m_stRotation)));
        MTH_fn_vQuatApplyPartial(&r->m_stRotation, &stOffset, &w);
    }
    if (s->m_ulFlags & 4) {
        // Scale is followed by the flag word: the fourth lane is written back.
        const f32 afOnes[4] = {1, 1, 1, 1};
        // Works as the translation does, with a rest scale of 1: a scale of 3 at weight 0.25 gives
        // 1 + 2 x 0.25 = 1.5.
        const f32* base = (r->m_ulFlags & 4) ? &r->m_stScale.x : afOnes;
        OffsetBlend(&r->m_stScale.x, base, &s->m_stScale.x, afOnes, w);
        r->m_ulFlags |= 4;
    }
}

void ANI_fn_vMergeMorphList(ANI_st_MorphList* r, const ANI_st_MorphList* s, f32 w)
{
    // A weight this small would use up one of the few list entries for next to no effect.
    if (std::fabs(w) < 1e-6f)
        return;
    // The count is cut to the size of the entry arrays, so the loop cannot run past them.
    const u32 n = Smallest(s->m_ucCount, ANI_C_ulMorphEntries);
    for (u32 j = 0; j < n; ++j) {
        const u8 t = s->m_aucTargets[j];
        // Looks for the target among those already merged. A match adds to its value: 0.2 in the
        // list and 0.5 at weight 0.4 give 0.4.
        u32 i = 0;
        while (i < r->m_ucCount && r->m_aucTargets[i] != t)
            ++i;
        if (i < r->m_ucCount)
            r->m_afValues[i] += w * s->m_afValues[j];
        else  // in descending order; a full list (12 entries) drops it
            ANI_fn_vInsertMorphEntry(r, t, s->m_aucRuns[j], w * s->m_afValues[j]);
    }
}

void ANI_fn_vBlendElement(ANI_st_ElementSlot* r, const ANI_st_ElementSlot* s, f32 w)
{
    r->m_fWeight += w * s->m_fWeight;
    r->m_ulFlags |= s->m_ulFlags & 1;
    // When the weights cancel to exactly zero, the blend ends here with the weight and flag bit 0
    // merged and the position, rotation and scale left as they were.
    if (r->m_fWeight == 0.0f)
        return;
    if (s->m_ulFlags & 2)
        AddFromZero(&r->m_ulFlags, 2, &r->m_stPosition, w, s->m_stPosition);
    if (s->m_ulFlags & 4) {
        TurnFromIdentity(&r->m_ulFlags, 4, &r->m_stRotation, s->m_stRotation, w);
    } else if (r->m_ulFlags & 4) {
        MTH_fn_vQuatApplyPartial(&r->m_stRotation, &kIdentity, &w);
    }
    // Scales are summed by weight, an animation that leaves the scale alone
    // adding its weight of (1, 1, 1); the sum starts from zero, so that one
    // animation of weight 1 gives its own scale.
    if (s->m_ulFlags & 8) {
        AddFromZero(&r->m_ulFlags, 8, &r->m_stScale, w, s->m_stScale);
    } else if (r->m_ulFlags & 8) {
        AddScaled(&r->m_stScale, w, kOnes);
    }
}

void ANI_fn_vBlendMarker(ANI_st_MarkerSlot* r, const ANI_st_MarkerSlot* s, f32 w)
{
    if (s->m_ulFlags & 1)
        AddFromZero(&r->m_ulFlags, 1, &r->m_stTranslation, w, s->m_stTranslation);
    if ((s->m_ulFlags & 2) && std::fabs(w) >= 1e-6f) {
        if (r->m_ulFlags & 2) {
            // This is a running mean, t being the new weight's share of the total so far. Weights
            // 0.5, 0.25 and 0.25 give t = 0.25 / 0.75 = 1/3, then 0.25 / 1 = 1/4, so the order of
            // blending does not favour the last rotation.
            const f32 fTotal = r->m_fWeight + w;
            const f32 t = w / fTotal;
            MTH_st_Quaternion q;
            // The result goes to a local first, so the slot is not overwritten while it is still
            // an input.
            MTH_fn_vQuatSlerp(&r->m_stRotation, &s->m_stRotation, &t, &q);
            r->m_stRotation = q;
            r->m_fWeight = fTotal;
        } else {
            // The first rotation is copied whole whatever its weight; the weight is kept for the
            // means that follow.
            r->m_stRotation = s->m_stRotation;
            r->m_fWeight = w;
            r->m_ulFlags |= 2;
        }
    }
}

void ANI_fn_vBlendAttachment(ANI_st_AttachmentSlot* r, const ANI_st_AttachmentSlot* s, f32 w)
{
    // As markers: positions by weight, the rotation turned from the identity
    // by the weight.
    r->m_ulFlags |= s->m_ulFlags & 1;
    if (s->m_ulFlags & 2)
        AddFromZero(&r->m_ulFlags, 2, &r->m_stPosition, w, s->m_stPosition);
    // Unlike a marker, an attachment keeps no running weight for its rotation: a single animation
    // of weight 0.5 turns it only half way.
    if (s->m_ulFlags & 4)
        TurnFromIdentity(&r->m_ulFlags, 4, &r->m_stRotation, s->m_stRotation, w);
    if (s->m_ulFlags & 8)
        AddFromZero(&r->m_ulFlags, 8, &r->m_stSecond, w, s->m_stSecond);
}

void ANI_fn_vBlendOffsetVector(ANI_st_VectorSlot* r, const ANI_st_VectorSlot* s, f32 w, const MTH_st_Vector3* pstRef)
{
    if (!(s->m_ulFlags & 1))
        return;
    // The slot ends as the reference plus the weighted offsets, so blends into one slot have to
    // pass the same reference. Reference 10 and a vector of 14 at weight 0.25 give 11.
    if (!(r->m_ulFlags & 1)) {
        r->m_stVector = *pstRef;
        r->m_ulFlags |= 1;
    }
    r->m_stVector = {r->m_stVector.x + (s->m_stVector.x - pstRef->x) * w,
                     r->m_stVector.y + (s->m_stVector.y - pstRef->y) * w,
                     r->m_stVector.z + (s->m_stVector.z - pstRef->z) * w};
}

void ANI_fn_vBlendPose(ANI_st_EvalContext* pstContext, const ANI_st_MaskSet* pstWeights)
{
    if (!pstWeights)
        return;
    ANI_st_Pose& R = pstContext->m_stResult;
    const ANI_st_Pose& S = pstContext->m_stScratch;
    const ANI_st_Actor* pstActor = ActorOf(pstContext);
    const ANI_st_ActorAccess* pstAccess = AccessOf(pstContext);
    f32* const* g = pstWeights->m_apfGroups;

    R.m_ulFlags |= S.m_ulFlags & 0xFu;
    // The root is blended before the actor test because it needs no actor; group P0 must hold at
    // least one weight.
    ANI_fn_vBlendRoot(&R.m_stRoot, &S.m_stRoot, g[ANI_C_ulMaskP0][0], pstAccess ? pstAccess->m_fScaledDt : 0.0f);
    if (!pstActor)
        return;
    for (u32 k = 0; k < ANI_C_ulPoseMarkers; ++k)
        if ((pstActor->m_ucMarkerValid >> k) & 1u)
            ANI_fn_vBlendMarker(&R.m_astMarkers[k], &S.m_astMarkers[k], g[ANI_C_ulMaskP1][k]);

    const f32* v = g[ANI_C_ulMaskP2];
    if (pstActor->m_uwFlags & 0x0200) {
        const GDRV_st_Skeleton* pstSkeleton = pstAccess ? pstAccess->m_pstSkeleton : nullptr;
        // Without a skeleton the reference is zero, which turns the offset blend into a plain
        // weighted sum.
        const MTH_st_Vector3 stRef = pstSkeleton ? pstSkeleton->m_stCentre : kZero;
        for (u32 k : {0u, 9u})
            ANI_fn_vBlendOffsetVector(&R.m_astVectors[k], &S.m_astVectors[k], v[k], &stRef);
    }
    // The limb vectors add up by weight.
    auto additive = [&](std::initializer_list<u32> slots) {
        // Slots that the scratch pose left unset are passed over, so they neither add anything nor
        // mark the result slot as filled.
        for (u32 k : slots) {
            if (S.m_astVectors[k].m_ulFlags & 1)
                AddFromZero(&R.m_astVectors[k].m_ulFlags, 1, &R.m_astVectors[k].m_stVector, v[k],
                            S.m_astVectors[k].m_stVector);
        }
    };
    if (pstActor->m_uwFlags & 0x0400)
        additive({3u, 5u, 6u, 1u});
    if (pstActor->m_uwFlags & 0x0800)
        additive({4u, 7u, 8u, 2u});

    // The remaining slots are blended only for an actor with a visual and full evaluation;
    // otherwise the result keeps just its root, markers and vectors.
    if (!pstAccess || !pstAccess->m_pstVisual || !(pstActor->m_uwFlags & ANI_C_uwActorFullEvaluation))
        return;
    const u32 ulElements = pstAccess->m_pstGeometry ? Smallest(pstAccess->m_pstGeometry->m_ucElementCount, ANI_C_ulPoseElements) : 0;
    const u32 ulMorphWeights = u32(pstWeights->m_alCounts[2]), ulElementWeights = u32(pstWeights->m_alCounts[4]);
    // Morphs and elements have weight counts of their own: with 4 morph weights and 8 element
    // weights, elements 4 to 7 are blended without their morphs.
    for (u32 i = 0; i < ulElements; ++i) {
        if (i < ulMorphWeights)
            ANI_fn_vMergeMorphList(&R.m_astMorphs[i], &S.m_astMorphs[i], g[ANI_C_ulMaskC][i]);
        if (i < ulElementWeights)
            ANI_fn_vBlendElement(&R.m_astElements[i], &S.m_astElements[i], g[ANI_C_ulMaskA][i]);
    }
    const u32 ulAttachments = Smallest(u32(pstWeights->m_alCounts[3]), ANI_C_ulPoseAttachments);
    for (u32 i = 0; i < ulAttachments; ++i)
        ANI_fn_vBlendAttachment(&R.m_astAttachments[i], &S.m_astAttachments[i], g[ANI_C_ulMaskB][i]);

    if (!pstAccess->m_pstSkeleton || !pstAccess->m_pstBones)
        return;
    // The lowest of four limits, so that bones, slots and weights are each indexed within their
    // own count. An actor bone count of 40 on a skeleton of 60 leaves bones 40 to 59 unblended.
    u32 ulBones = Smallest(pstActor->m_ucLodBoneCount, pstAccess->m_pstSkeleton->m_ucBoneCount);
    ulBones = Smallest(Smallest(ulBones, u32(pstWeights->m_alCounts[1])), ANI_C_ulPoseBones);
    const f32* pfBones = g[ANI_C_ulMaskD];
    for (u32 i = 0; i < ulBones; ++i)
        ANI_fn_vBlendBone(&pstAccess->m_pstBones[i], &R.m_astBones[i], &S.m_astBones[i], pfBones[i]);
}
