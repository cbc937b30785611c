/*
 * Takes the evaluated pose in the context and writes it out to the actor, the visual and the
 * attached effects. ANI_fn_vFinalisePose drives the rest: root motion and markers go to the actor
 * first, then, under full evaluation only, elements, bones and effects follow. Bones pass through
 * two stages, model matrices in the pose's bone slots and then transposed palette entries, with
 * secondary motion between them. Effects are reached through a table of calls held in this module,
 * which ANI_fn_vSetEffectCalls replaces.
 */
#include "engine/animation/ani_finalise.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_bone_dynamics.h"
#include "engine/animation/ani_curve.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_pose.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_records.h"

#include <cmath>
#include <cstring>
#include "trov/core/trov_float_cast.h"

namespace {

constexpr u32 kChannelEntryBytes = 6;  // the visual's morph-channel entries
// Sizes the local pair arrays in ANI_fn_vWriteVisualElements. Together with its header an element
// takes at most 5 channel entries.
constexpr u32 kMorphPairsKept = 4;
constexpr u8 kFixedVisibility = 0x20;   // element record: its visibility is fixed

// Calls that do nothing, so that effects can be updated before a table is set. The code below
// calls through the table without testing its pointers, so a table passed in needs every entry
// filled.
const ANI_st_EffectCalls kNoEffects = {
    [](u8, PAR_st_AttachedEffect*) { return false; },
    [](PAR_st_AttachedEffect*) {},
    [](PAR_st_EffectList*, u32, const MTH_st_Vector3*) {},
    [](PAR_st_EffectList*, u32, const MTH_st_Matrix*) {},
    [](PAR_st_EffectList*, u32, const MTH_st_Quaternion*) {},
    [](PAR_st_EffectList*, u32, const MTH_st_Vector3*) {},
    [](PAR_st_EffectList*, u32) {},
};
ANI_st_EffectCalls g_stEffects = kNoEffects;

// The context holds untyped pointers, and the slot index decides the type. A slot may be null, so
// users of these three accessors test the result.
ANI_st_Actor* ActorOf(const ANI_st_EvalContext* c)
{
    return static_cast<ANI_st_Actor*>(c->m_apPointers[ANI_C_ulContextActor]);
}
ANI_st_ActorAccess* AccessOf(const ANI_st_EvalContext* c)
{
    return static_cast<ANI_st_ActorAccess*>(c->m_apPointers[ANI_C_ulContextAccess]);
}
GAO_st_GameObject* ObjectOf(const ANI_st_EvalContext* c)
{
    return static_cast<GAO_st_GameObject*>(c->m_apPointers[ANI_C_ulContextObject]);
}

MTH_st_Matrix Identity()
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    return m;
}

// r = a·b for affine row-vector matrices (a applied first), one float at a time.
void ScalarMulAffine(const MTH_st_Matrix& a, const MTH_st_Matrix& b, MTH_st_Matrix* r)
{
    // Built in a local so that r may be the same matrix as a or b. The last column is taken as (0,
    // 0, 0, 1), so b's translation enters row 3 only.
    MTH_st_Matrix o = {};
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 3; ++j)
            o.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + (i == 3 ? b.m[3][j] : 0.0f);
    o.m[3][3] = 1.0f;
    *r = o;
}

// The model matrix of a bone, local·parent.
void MulModel(const MTH_st_Matrix& local, const MTH_st_Matrix& parent, MTH_st_Matrix* r)
{
    // The same product by one of two routes, chosen at run time. A change to one route has to be
    // made to the other, or bones will differ with the setting.
    if (ANI_fn_bPoseVectorsInUse())
        MTH_fn_vMulMatrix4x4(&local, &parent, r);
    else
        ScalarMulAffine(local, parent, r);
}

// The palette entry: (inverse bind·model) transposed.
void PaletteEntry(const MTH_st_Matrix& inverseBind, const MTH_st_Matrix& model, MTH_st_Matrix* r)
{
    if (ANI_fn_bPoseVectorsInUse()) {
        MTH_fn_vMulMatrixTransposed(&inverseBind, &model, r);
        return;
    }
    // After the transpose the translation stands in column 3 of the first three rows, the layout
    // TransformByPalette reads.
    MTH_st_Matrix p;
    ScalarMulAffine(inverseBind, model, &p);
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j)
            r->m[i][j] = p.m[j][i];
    r->m[3][0] = r->m[3][1] = r->m[3][2] = 0.0f;
    r->m[3][3] = 1.0f;
}

// With row vectors, scaling the rows applies the scale before the matrix, along the bone's own
// axes. Row 3 is not touched, so the bone keeps its place.
void ScaleRows(MTH_st_Matrix* m, const MTH_st_Vector3& s)
{
    const f32 f[3] = {s.x, s.y, s.z};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j)
            m->m[i][j] *= f[i];
}

void SetRow3(MTH_st_Matrix* m, const MTH_st_Vector3& v)
{
    m->m[3][0] = v.x;
    m->m[3][1] = v.y;
    m->m[3][2] = v.z;
}

// Row-vector product with the translation from row 3 added. For a direction the caller must clear
// that row first.
MTH_st_Vector3 TransformPoint(const MTH_st_Vector3& p, const MTH_st_Matrix& m)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// A point through a transposed palette entry (three rows of column and translation).
MTH_st_Vector3 TransformByPalette(const MTH_st_Vector3& p, const MTH_st_Matrix& t)
{
    return {t.m[0][0] * p.x + t.m[0][1] * p.y + t.m[0][2] * p.z + t.m[0][3],
            t.m[1][0] * p.x + t.m[1][1] * p.y + t.m[1][2] * p.z + t.m[1][3],
            t.m[2][0] * p.x + t.m[2][1] * p.y + t.m[2][2] * p.z + t.m[2][3]};
}

// Bones held by the actor access take precedence over the skeleton's own. Null when there is no
// skeleton, which callers use as their exit test.
const GDRV_st_Bone* BonesOf(const ANI_st_ActorAccess* a)
{
    if (!a || !a->m_pstSkeleton)
        return nullptr;
    return a->m_pstBones ? a->m_pstBones : a->m_pstSkeleton->m_astBones;
}

// Appends n entries of 6 bytes to the visual's morph channels, growing the
// array by doubling from 4; false when it cannot hold them.
u8* AppendChannels(GAO_st_MatrixPalette* pstPart, u32 n)
{
    u32 ulCapacity = pstPart->m_ucChannelCapacity;
    const u32 ulNeed = pstPart->m_ucChannelCount + n;
    // The count is a u8, so a request that would pass 255 is refused before anything changes.
    if (ulNeed > 255)
        return nullptr;
    while (ulCapacity < ulNeed)
        ulCapacity = ulCapacity ? ulCapacity * 2 : 4;
    // Doubling runs 4, 8, up to 128 and then 256, which no longer fits the u8 capacity and is cut
    // to 255.
    if (ulCapacity > 255)
        ulCapacity = 255;
    if (ulCapacity != pstPart->m_ucChannelCapacity)
        GAO_fn_vResizeVisualChannels(pstPart, u8(ulCapacity));
    // Checked again after the resize, since the array may still be too small or missing.
    if (pstPart->m_ucChannelCapacity < ulNeed || !pstPart->m_pucChannels)
        return nullptr;
    u8* p = pstPart->m_pucChannels + kChannelEntryBytes * pstPart->m_ucChannelCount;
    pstPart->m_ucChannelCount = u8(ulNeed);
    // The zeroes matter: the morph writer fills only the low byte of each target word and counts
    // on the high byte being 0.
    std::memset(p, 0, kChannelEntryBytes * n);
    return p;
}

}  // namespace

void ANI_fn_vSetEffectCalls(const ANI_st_EffectCalls* pstCalls)
{
    // The table is copied, so the caller's record need not outlive the call. Null puts the idle
    // calls back.
    g_stEffects = pstCalls ? *pstCalls : kNoEffects;
}

const ANI_st_EffectCalls& ANI_fn_stEffectCalls()
{
    return g_stEffects;
}

// ---------------------------------------------------------------- root and markers

void ANI_fn_vWriteRootAndMarkers(ANI_st_EvalContext* pstContext)
{
    ANI_st_Actor* a = ActorOf(pstContext);
    if (!a)
        return;
    const ANI_st_ActorAccess* pstAccess = AccessOf(pstContext);
    const GAO_st_GameObject* pstObject = ObjectOf(pstContext);
    const ANI_st_Pose& R = pstContext->m_stResult;
    // Magnitude of the time step, so playing backwards does not flip the sign of the velocity
    // computed from it.
    const f32 d = std::fabs(pstAccess ? pstAccess->m_fScaledDt : 0.0f);
    // Below this step velocities are reported as 0, which also keeps the division by d further
    // down away from zero.
    const bool bStill = d < 1e-6f;

    if (R.m_stRoot.m_ulFlags & 2) {
        MTH_st_Matrix m = Identity();
        ANI_fn_vQuatToRotationRows(&R.m_stRoot.m_stRotation, &m);
        // Only rows 1 and 2 of the rotation are kept. Without a root rotation the same six floats
        // hold the identity's rows, (0, 1, 0) and (0, 0, 1).
        for (u32 j = 0; j < 3; ++j) {
            a->m_afRootRows[j] = m.m[1][j];
            a->m_afRootRows[3 + j] = m.m[2][j];
        }
        // Cleared first so that a still frame does not keep the velocity of the frame before.
        a->m_stAngularVelocity = {0, 0, 0};
        if (!bStill) {
            f32 aa[4];
            MTH_fn_vQuatToAxisAngle4(&R.m_stRoot.m_stMotionRotation, aa);
            // The axis is scaled by the angle, giving one vector whose direction is the axis of
            // the turn.
            const f32 k = aa[3] * a->m_fRate * 20.0f;
            a->m_stAngularVelocity = {aa[0] * k, aa[1] * k, aa[2] * k};
        }
    } else {
        const f32 rows[6] = {0, 1, 0, 0, 0, 1};
        std::memcpy(a->m_afRootRows, rows, sizeof rows);
        a->m_stAngularVelocity = {0, 0, 0};
    }

    if (R.m_stRoot.m_ulFlags & 1) {
        a->m_stRootTranslation = R.m_stRoot.m_stTranslation;
        a->m_stLinearVelocity = {0, 0, 0};
        if (!bStill) {
            MTH_st_Vector3 v = R.m_stRoot.m_stMotionTranslation;
            // An object with a matrix placement turns the motion from its own axes into those of
            // the placement.
            if (pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulMatrix) && pstObject->m_pPlacement) {
                MTH_st_Matrix m = static_cast<const GAO_st_MatrixPlacement*>(pstObject->m_pPlacement)->m_stMatrix;
                // Motion is a direction, not a point: with the translation left in, the object's
                // position would be added to its velocity.
                m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
                v = TransformPoint(v, m);
            }
            // A motion of 0.1 over a step of 0.05 at rate 1 gives a velocity of 2.
            const f32 k = a->m_fRate / d;
            a->m_stLinearVelocity = {v.x * k, v.y * k, v.z * k};
        }
    } else {
        a->m_stRootTranslation = {0, 0, 0};
        a->m_stLinearVelocity = {0, 0, 0};
    }

    for (u32 k = 0; k < ANI_C_ulActorMarkers; ++k) {
        const ANI_st_MarkerSlot& s = R.m_astMarkers[k];
        MTH_st_Matrix& m = a->m_astMarkerMatrix[k];
        // The identity comes first because each flag fills only part of the matrix. A marker that
        // the pose does not drive therefore ends as the identity instead of keeping old values.
        m = Identity();
        if (s.m_ulFlags & 2)
            ANI_fn_vQuatToRotationRows(&s.m_stRotation, &m);
        if (s.m_ulFlags & 1)
            SetRow3(&m, s.m_stTranslation);
    }
    for (u32 k = 0; k < ANI_C_ulActorChannelVectors; ++k)
        a->m_astChannelVector[k] = (R.m_astVectors[k].m_ulFlags & 1) ? R.m_astVectors[k].m_stVector : MTH_st_Vector3{0, 0, 0};
}

// ---------------------------------------------------------------- bones

void ANI_fn_vApplySecondaryMotion(ANI_st_EvalContext* pstContext)
{
    ANI_st_Actor* a = ActorOf(pstContext);
    ANI_st_ActorAccess* pstAccess = AccessOf(pstContext);
    if (!a || !pstAccess || !pstAccess->m_pstSkeleton)
        return;
    // A skeleton without a dynamics description has no bones to simulate.
    const ANI_st_DynamicsDesc* pstDesc = ANI_fn_pstGetDynamicsDesc(pstAccess->m_pstSkeleton);
    if (!pstDesc)
        return;
    ANI_st_BoneSlot* pstSlots = pstContext->m_stResult.m_astBones;
    auto* pstState = static_cast<ANI_st_BoneDynamics*>(a->m_pSecondaryMotion);
    if (!pstState) {
        // No state to simulate with: the listed bones are left at rest in
        // model space rather than at a stale placement.
        for (u32 k = 0; k < pstDesc->m_ucCount; ++k)
            if (pstDesc->m_astRecords[k].m_ucBone < ANI_C_ulPoseBones)
                MTH_fn_vSetIdentity(&pstSlots[pstDesc->m_astRecords[k].m_ucBone].m_stModel);
        return;
    }
    // The simulation works on the model matrices in the pose slots, so it needs them finished and
    // must run before the palette is derived from them.
    ANI_st_DynamicsFrame f = {};
    // The size comes from the destination, so the actor's array must hold at least as many bytes.
    std::memcpy(f.m_afParams, a->m_afMotionParams, sizeof f.m_afParams);
    f.m_ucCollisionMode = a->m_ucMotionByte;
    f.m_pstState = pstState;
    f.m_pstPoseSlots = pstSlots;
    f.m_fDt = pstAccess->m_fScaledDt;
    f.m_pstObject = ObjectOf(pstContext);
    f.m_pstVisual = pstAccess->m_pstVisual;
    f.m_pstSkeleton = pstAccess->m_pstSkeleton;
    f.m_pstBones = BonesOf(pstAccess);
    f.m_pstDesc = pstDesc;
    ANI_fn_vRunBoneDynamics(&f, pstState);
}

void ANI_fn_vBuildBoneMatrices(ANI_st_EvalContext* pstContext, const MTH_st_Matrix* pstRoot)
{
    ANI_st_Actor* a = ActorOf(pstContext);
    ANI_st_ActorAccess* pstAccess = AccessOf(pstContext);
    const GDRV_st_Bone* pstBones = BonesOf(pstAccess);
    if (!a || !pstBones)
        return;
    const GDRV_st_Skeleton* pstSkeleton = pstAccess->m_pstSkeleton;
    const u32 n = pstSkeleton->m_ucBoneCount;
    // The palette is looked up on first use, after the visual has been told the bone count. A
    // palette supplied from outside wins over the visual's own.
    if (!pstAccess->m_pstPalette && pstAccess->m_pstVisual) {
        GAO_st_Visual* v = pstAccess->m_pstVisual;
        GAO_fn_vSetBoneMatrixCount(v, u8(n));
        pstAccess->m_pstPalette = v->m_pstExternalPalette ? v->m_pstExternalPalette : v->m_pstPalette;
    }
    ANI_st_BoneSlot* S = pstContext->m_stResult.m_astBones;

    // One pass is enough because a parent with a lower index has been visited already.
    for (u32 i = 0; i < n && i < ANI_C_ulPoseBones; ++i) {
        // These bones keep whatever model matrix their slot already holds.
        if (ANI_fn_bBoneSkipped(i, a) || (pstBones[i].m_ucFlags & 2))
            continue;
        ANI_st_BoneSlot& s = S[i];
        MTH_st_Matrix local = Identity();
        // Rotation and translation fall back separately: whichever part the pose does not drive
        // comes from the skeleton's bone.
        ANI_fn_vQuatToRotationRows((s.m_ulFlags & 2) ? &s.m_stRotation : &pstBones[i].m_stRotation, &local);
        SetRow3(&local, (s.m_ulFlags & 1) ? s.m_stTranslation : pstBones[i].m_stTranslation);
        // A parent at or after the bone is not placed yet: the bone is a root.
        const u8 p = pstBones[i].m_ucParent;
        // Bone 5 with parent 2 multiplies by slot 2. With parent 5 or higher it takes pstRoot
        // instead.
        MulModel(local, p < i ? S[p].m_stModel : *pstRoot, &s.m_stModel);
    }

    // Placed between the two loops on purpose: it changes model matrices, and the palette below
    // must see the result.
    ANI_fn_vApplySecondaryMotion(pstContext);

    GAO_st_MatrixPalette* pstPalette = pstAccess->m_pstPalette;
    MTH_st_Matrix* pal = pstPalette ? pstPalette->m_pstBoneMatrices : nullptr;
    // The palette may hold fewer entries than the skeleton has bones, so the smaller count bounds
    // the writes.
    const u32 ulPalette = pal ? (n < pstPalette->m_ucBoneCount ? n : pstPalette->m_ucBoneCount) : 0;
    for (u32 i = 0; i < ulPalette; ++i) {
        // A skipped bone has no fresh model matrix. It borrows its parent's entry, already written
        // because p < i, so the vertices bound to it move rigidly with the parent.
        if (ANI_fn_bBoneSkipped(i, a)) {
            const u8 p = pstBones[i].m_ucParent;
            pal[i] = p < i ? pal[p] : Identity();
            continue;
        }
        // The scale goes into a copy used for the palette only. The slot's model matrix stays
        // unscaled, so neither child bones nor the centre computed below are affected by it.
        MTH_st_Matrix m = S[i].m_stModel;
        if (S[i].m_ulFlags & 4)
            ScaleRows(&m, S[i].m_stScale);
        PaletteEntry(pstBones[i].m_stSecond, m, &pal[i]);
    }
    // Limbs let go of stay shrunk in every pose written after, for the
    // object that let them go only.
    ANI_fn_vHandOnGroupPose(ObjectOf(pstContext));
    if (pal)
        GAO_fn_vHoldShrunkBones(pstAccess->m_pstVisual);

    // The rest computes a weighted centre of bone positions, for actors that ask for it.
    if (!(a->m_uwFlags & ANI_C_uwActorChannelCentre))
        return;
    const ENG_st_Array* pstList = nullptr;
    // The flag selects the geometry's own weight list. Otherwise the actor's list is used.
    if (a->m_uwFlags & ANI_C_uwActorChannelsUntaken)
        pstList = pstAccess->m_pstGeometry ? &pstAccess->m_pstGeometry->m_stWeights : nullptr;
    else
        pstList = &a->m_stChannelValues;
    MTH_st_Vector3 c = {0, 0, 0};
    const auto* e = pstList ? static_cast<const GDRV_st_BoneWeight*>(pstList->m_pData) : nullptr;
    for (u32 k = 0; e && k < pstList->m_ulCount; ++k) {
        const u32 b = e[k].m_ulBone;
        // Entries naming a bone the skeleton does not have are passed over.
        if (b >= n)
            continue;
        MTH_st_Vector3 pt;
        if (!ANI_fn_bBoneSkipped(b, a)) {
            pt = {S[b].m_stModel.m[3][0], S[b].m_stModel.m[3][1], S[b].m_stModel.m[3][2]};
        } else {
            // The bone's bind position, carried by its palette entry when it has one.
            pt = {pstBones[b].m_stModel.m[3][0], pstBones[b].m_stModel.m[3][1], pstBones[b].m_stModel.m[3][2]};
            if (b < ulPalette)
                pt = TransformByPalette(pt, pal[b]);
        }
        // The sum is not divided by the total weight, so it relies on weights that add up to 1.
        // Bones at x = 0 and x = 4 with weights 0.25 and 0.75 give x = 3.
        const f32 w = e[k].m_fNormalised;
        c = {c.x + w * pt.x, c.y + w * pt.y, c.z + w * pt.z};
    }
    // Stored after ANI_fn_vWriteRootAndMarkers has filled this array from the pose, so the centre
    // is what remains.
    a->m_astChannelVector[9] = c;
}

// ---------------------------------------------------------------- elements

bool ANI_fn_bMorphPair(u8 c, u8 e, f32 f, u8* pucLow, u8* pucHigh, s16* pwWeight)
{
    // c is the last target of a run of e targets and f the position along the run. The result is a
    // low and a high target with the weight between them. For c = 7, e = 4 and f = 0.6, the
    // position 2.4 gives low 5, high 6 and weight 0.4. A run of fewer than two targets is the
    // single target c with weight f.
    f32 w;
    if (e < 2) {
        *pucLow = 0;
        *pucHigh = c;
        w = f;
    } else if (f < 0.0f) {
        *pucLow = 0;
        *pucHigh = u8(c + 1 - e);
        w = f;
    } else if (f < 1.0f) {
        const f32 ef = f32(e) * f;
        // The whole part picks the step within the run. In the first step there is no target
        // below, so low is 0 and high is the run's first target, 4 in the example above.
        const s32 h = s32(ef);
        *pucLow = h > 0 ? u8(c + h - e) : 0;
        *pucHigh = u8(c + h - e + 1);
        w = ef - f32(h);
    } else {
        *pucLow = u8(c - 1);
        *pucHigh = c;
        w = f;
    }
    // False tells the caller to drop the pair, since a zero weight adds nothing to the channel
    // list.
    if (w == 0.0f)
        return false;
    // A 16-bit weight in 1/8192 holds up to 4: beyond, it is held at the end
    // of its range instead of wrapping to the other sign.
    const f32 x = w * 8192.0f;
    *pwWeight = Trov::FloatToInt<s16>(Trov::ClampFloat(x, -32767.0f, 32767.0f, 0.0f));
    return true;
}

void ANI_fn_vSetElementVisibility(u32 i, GAO_st_Visual* pstVisual, f32 w)
{
    const GDRV_st_Geometry* g = pstVisual ? pstVisual->m_pGeometry : nullptr;
    GAO_st_MatrixPalette* part = pstVisual ? pstVisual->m_pstPalette : nullptr;
    // The index is checked against both counts, because the geometry and the visual's part can
    // hold different numbers of elements.
    if (!g || !part || !part->m_pstElementColours || i >= g->m_ucElementCount || i >= part->m_ucElementCount)
        return;
    if (g->m_astElements[i].m_ucFlags & kFixedVisibility)
        return;
    const f32 x = w * 255.0f;
    GAO_st_ElementColour& c = part->m_pstElementColours[i];
    c.m_ucValue = Trov::FloatToInt<u8>(x);
    // The product of two bytes is at most 255 * 255 = 65025, which fits the u16. Full weight with
    // an alpha of 128 gives 32640.
    c.m_uwProduct = u16(c.m_ucValue * c.m_ucAlpha);
    // The mirror element receives the finished product only; its own value byte is left as it was.
    const u8 m = g->m_astElements[i].m_ucMirrorElement;
    if (m != GDRV_C_ucNoElement && m < part->m_ucElementCount)
        part->m_pstElementColours[m].m_uwProduct = c.m_uwProduct;
}

void ANI_fn_vWriteVisualElements(ANI_st_EvalContext* pstContext)
{
    const ANI_st_ActorAccess* pstAccess = AccessOf(pstContext);
    GAO_st_Visual* v = pstAccess ? pstAccess->m_pstVisual : nullptr;
    const GDRV_st_Geometry* g = pstAccess ? pstAccess->m_pstGeometry : nullptr;
    if (!v || !g)
        return;
    const ANI_st_Pose& R = pstContext->m_stResult;
    const u32 ulElements = g->m_ucElementCount < ANI_C_ulPoseElements ? g->m_ucElementCount : ANI_C_ulPoseElements;
    // Reset before the appends below, so that this pose's morph entries do not pile up behind
    // those of the last one.
    GAO_fn_lResetVisualChannels(v->m_pstPalette);
    if (R.m_ulFlags & (ANI_C_ulPoseElementWeight | ANI_C_ulPoseElementDriven))
        GAO_fn_vSetElementMatrixCount(v, u8(ulElements));
    // Read after the matrix count call, which is handed the visual and may change its palette.
    GAO_st_MatrixPalette* part = v->m_pstPalette;

    if ((R.m_ulFlags & ANI_C_ulPoseMorphs) && pstContext->m_ucPaletteWrite && part) {
        for (u32 i = 0; i < ulElements; ++i) {
            const ANI_st_MorphList& L = R.m_astMorphs[i];
            u8 lo[kMorphPairsKept], hi[kMorphPairsKept];
            s16 w[kMorphPairsKept];
            u32 k = 0;
            // A dropped pair adds 0 to k, so the next one overwrites its slot. The test on k keeps
            // the writes inside the four-entry arrays; further pairs are ignored.
            for (u32 j = 0; j < L.m_ucCount && j < ANI_C_ulMorphEntries && k < kMorphPairsKept; ++j)
                k += ANI_fn_bMorphPair(L.m_aucTargets[j], L.m_aucRuns[j], L.m_afValues[j], &lo[k], &hi[k], &w[k]);
            if (!k)
                continue;
            // One header plus k pairs: two pairs take 3 entries, 18 bytes.
            u8* p = AppendChannels(part, 1 + k);
            // When the array is full, the remaining elements get no morphs either.
            if (!p)
                break;
            // The header's third byte also counts its entries, as the
            // visual's walk over the array reads it.
            p[0] = u8(i);
            p[1] = u8(k);
            p[2] = u8(k);
            // A pair is read as three 16-bit words: low target, high
            // target, weight.
            for (u32 j = 0; j < k; ++j) {
                u8* q = p + kChannelEntryBytes * (1 + j);
                // Targets are bytes, so only the low half of each little-endian word is written.
                // The high half is already 0 from AppendChannels.
                q[0] = lo[j];
                q[2] = hi[j];
                std::memcpy(q + 4, &w[j], 2);
            }
        }
    }

    if (R.m_ulFlags & ANI_C_ulPoseElementWeight) {
        for (u32 i = 0; i < ulElements; ++i)
            ANI_fn_vSetElementVisibility(i, v, R.m_astElements[i].m_fWeight);
    } else if (part && part->m_pstElementColours) {
        // A pose without weights puts every element back to the full value, so a fade from an
        // earlier pose does not linger.
        for (u32 i = 0; i < part->m_ucElementCount; ++i) {
            GAO_st_ElementColour& c = part->m_pstElementColours[i];
            c.m_ucValue = 255;
            c.m_uwProduct = u16(c.m_ucValue * c.m_ucAlpha);
            const u8 m = i < g->m_ucElementCount ? g->m_astElements[i].m_ucMirrorElement : GDRV_C_ucNoElement;
            if (m != GDRV_C_ucNoElement && m < part->m_ucElementCount)
                part->m_pstElementColours[m].m_uwProduct = c.m_uwProduct;
        }
    }

    if ((R.m_ulFlags & ANI_C_ulPoseElementDriven) && part && part->m_pstElementMatrices) {
        const u32 n = ulElements < part->m_ucElementCount ? ulElements : part->m_ucElementCount;
        for (u32 i = 0; i < n; ++i) {
            const ANI_st_ElementSlot& s = R.m_astElements[i];
            MTH_st_Matrix& m = part->m_pstElementMatrices[i];
            // Rotation and position fill different rows and so do not disturb each other. The
            // scale has to come after the rotation, whose write would otherwise replace the scaled
            // rows.
            m = Identity();
            if (s.m_ulFlags & 2)
                SetRow3(&m, s.m_stPosition);
            if (s.m_ulFlags & 4)
                ANI_fn_vQuatToRotationRows(&s.m_stRotation, &m);
            if (s.m_ulFlags & 8) {
                const f32 f[3] = {s.m_stScale.x, s.m_stScale.y, s.m_stScale.z};
                for (u32 r = 0; r < 3; ++r)
                    for (u32 c = 0; c < 3; ++c)
                        m.m[r][c] *= f[r];
            }
        }
        // Mirrors are copied in a pass of their own. Done inside the loop above, a mirror with a
        // higher index would be overwritten again when its own turn came.
        for (u32 i = 0; i < n; ++i) {
            const u8 mirror = g->m_astElements[i].m_ucMirrorElement;
            if (mirror != GDRV_C_ucNoElement && mirror < part->m_ucElementCount)
                part->m_pstElementMatrices[mirror] = part->m_pstElementMatrices[i];
        }
    }
}

// ---------------------------------------------------------------- attached effects

void ANI_fn_vUpdateAttachedEffects(ANI_st_EvalContext* pstContext)
{
    const GAO_st_GameObject* o = ObjectOf(pstContext);
    PAR_st_EffectList* L = o && o->m_pstExtended ? o->m_pstExtended->m_pstEffectList : nullptr;
    if (!L || !L->m_pstEntries)
        return;
    const ANI_st_Pose& R = pstContext->m_stResult;
    // Starting and stopping happen only in poses that carry this bit, while placing, turning and
    // scaling follow each slot's flags in any pose.
    const bool bStarts = R.m_ulFlags & ANI_C_ulPoseAnimationBit;
    const u32 n = L->m_ucCount < ANI_C_ulPoseAttachments ? L->m_ucCount : ANI_C_ulPoseAttachments;
    for (u32 i = 0; i < n; ++i) {
        PAR_st_AttachedEffect& e = L->m_pstEntries[i];
        const ANI_st_AttachmentSlot& s = R.m_astAttachments[i];
        // Bit 0 says that the pose drives this attachment; the next three say which parts of its
        // placement are given.
        if (s.m_ulFlags & 1) {
            if (s.m_ulFlags & 2)
                g_stEffects.m_pfnPlaceAt(L, i, &s.m_stPosition);
            if (s.m_ulFlags & 4)
                g_stEffects.m_pfnTurn(L, i, &s.m_stRotation);
            if (s.m_ulFlags & 8)
                g_stEffects.m_pfnScale(L, i, &s.m_stSecond);
            if (bStarts)
                g_stEffects.m_pfnSetEffectActive(1, &e);
        } else if (bStarts && (e.m_ulFlags & PAR_C_ulElementActive)) {
            if (e.m_ulKind == PAR_C_ulElementEmitter)
                g_stEffects.m_pfnStopEmitting(L, i);
            else if (e.m_ulKind == PAR_C_ulElementTrail)
                g_stEffects.m_pfnTrimTrailSegments(&e);
        }
    }
}

// ---------------------------------------------------------------- finalisation

void ANI_fn_vFinalisePose(ANI_st_EvalContext* pstContext)
{
    // Runs ahead of the full-evaluation test, so the actor receives its root motion and markers
    // even when nothing is written to the visual.
    ANI_fn_vWriteRootAndMarkers(pstContext);
    ANI_st_Actor* a = ActorOf(pstContext);
    const ANI_st_ActorAccess* pstAccess = AccessOf(pstContext);
    GAO_st_GameObject* o = ObjectOf(pstContext);
    GAO_st_Visual* v = pstAccess ? pstAccess->m_pstVisual : nullptr;
    if (!a)
        return;
    // A reduced evaluation writes no elements, bones or effects. The morph channels are still
    // reset so that entries from an earlier pose are not left behind.
    if (!(a->m_uwFlags & ANI_C_uwActorFullEvaluation)) {
        if (v)
            GAO_fn_lResetVisualChannels(v->m_pstPalette);
        return;
    }
    if (v) {
        ANI_fn_vWriteVisualElements(pstContext);
        if (pstContext->m_ucSkeleton) {
            // With the identity as root, the bone models come out in the object's own space.
            const MTH_st_Matrix stIdentity = Identity();
            ANI_fn_vBuildBoneMatrices(pstContext, &stIdentity);
            a->m_ucStateBits |= ANI_C_ucActorPoseFinalised;
            // The physics component places its bodies from the bones again.
            if (o && (o->m_ulIdentityFlags & GAO_C_ulDynamics) && o->m_pstDynamics &&
                o->m_pstDynamics->m_ucKind == PHY_C_ucFullComponent)
                o->m_pstDynamics->m_stInstances.m_ucPoseDirty = 1;
        }
    }
    // Outside the visual's block, so an object without a visual still has its effects updated.
    if (o && (o->m_ulIdentityFlags & GAO_C_ulEffectList))
        ANI_fn_vUpdateAttachedEffects(pstContext);
}
