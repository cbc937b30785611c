#include "engine/animation/ani_queries.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_bank.h"
#include "engine/animation/ani_masks.h"
#include "engine/animation/ani_play_state.h"
#include "engine/animation/ani_sets.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"

#include <cmath>

ANI_st_MaskSet ANI_g_stAiSlotWeights = {};

namespace {

constexpr u8 kRootTrack = 1;
// Channels a root track may have: the cursors of one sample.
constexpr u32 kMaxChannels = 255;

MTH_st_Quaternion Conjugate(const MTH_st_Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

void SampleRootTrack(ANI_st_Animation* pstAnimation, f32 fFrame, MTH_st_Vector3* pstT, MTH_st_Quaternion* pstR)
{
    *pstT = {0, 0, 0};
    *pstR = {0, 0, 0, 1};
    if (!pstAnimation || pstAnimation->m_ucTrackCount == 0)
        return;
    ANI_st_Track* pstTrack = ANI_fn_ppstAnimationTracks(pstAnimation)[0];
    if (!pstTrack || pstTrack->m_ucKind != kRootTrack)
        return;
    // Cursors of its own, from the first key.
    u8 aucEntry[2 + 2 * kMaxChannels] = {};
    aucEntry[0] = pstTrack->m_ucChannelCount;
    ANI_st_RootTransform stOut;
    ANI_fn_vSampleRootTransform(aucEntry, 2 + 2u * pstTrack->m_ucChannelCount, pstTrack, fFrame, &stOut);
    *pstT = stOut.m_stTranslation;
    *pstR = stOut.m_stRotation;
}

ANI_st_AnimSet* ItemOf(u16 uwIndex, const ANI_st_Actor* pstActor)
{
    ANI_st_AnimSet* pstItem = pstActor ? ANI_fn_pGetBankItem(uwIndex, pstActor) : nullptr;
    return ANI_fn_bIsValidItem(pstItem) ? pstItem : nullptr;
}

}  // namespace

bool ANI_fn_bSampleSetRoot(ANI_st_AnimSet* pstSet, f32 fTime, MTH_st_Vector3* pstT, MTH_st_Quaternion* pstR)
{
    *pstT = {0, 0, 0};
    *pstR = {0, 0, 0, 1};
    if (!pstSet || pstSet->m_ucEntryCount == 0)
        return false;
    const f32 fEnd = f32(pstSet->m_uwTotalFrames) - 1.0f - 1e-6f;
    f32 f = fTime < fEnd ? fTime : fEnd;
    if (f < 0.0f)
        f = 0.0f;
    const ANI_st_AnimSetEntry* e = ANI_fn_pstSetEntries(pstSet);
    u8 k = 0;
    // A chain that loops back on itself has one step per entry before it
    // repeats; an entry that lasts ends the walk.
    for (u32 ulGuard = 0; ulGuard <= u32(pstSet->m_ucEntryCount) * 256; ++ulGuard) {
        ANI_st_Animation* pstAnimation = e[k].m_pstAnimation;
        const f32 fSpan = pstAnimation && pstAnimation->m_uwFrameCount > 1 ? f32(pstAnimation->m_uwFrameCount - 1) : 0.0f;
        const f32 fLength = f32(e[k].m_ucRepeat) * fSpan;
        if (e[k].m_ucRepeat == 0 || f < fLength) {
            SampleRootTrack(pstAnimation, fSpan > 0.0f ? std::fmod(f, fSpan) : 0.0f, pstT, pstR);
            return true;
        }
        f -= fLength;
        k = e[k].m_ucNext;
        if (k == ANI_C_ucNoEntry || k >= pstSet->m_ucEntryCount)
            return false;
    }
    return false;
}

void ANI_fn_vGetRootOffset(u16 uwIndex, ANI_st_Actor* pstActor, GAO_st_GameObject* pstObject, MTH_st_Vector3* pstOut,
                           f32 fTimeA, f32 fTimeB, bool bLocal)
{
    *pstOut = {0, 0, 0};
    ANI_st_AnimSet* pstItem = ItemOf(uwIndex, pstActor);
    if (!pstItem)
        return;
    MTH_st_Vector3 ta, tb;
    MTH_st_Quaternion ra, rb;
    ANI_fn_bSampleSetRoot(pstItem, fTimeA, &ta, &ra);
    ANI_fn_bSampleSetRoot(pstItem, fTimeB, &tb, &rb);
    MTH_st_Vector3 d;
    MTH_fn_vSubVector(&tb, &ta, &d);
    const MTH_st_Quaternion back = Conjugate(ra);
    MTH_fn_vQuatRotateVector(&d, &back);
    const MTH_st_Matrix* m = bLocal || !pstObject ? nullptr : GAO_fn_pstGetMatrix(pstObject);
    if (m)
        d = {d.x * m->m[0][0] + d.y * m->m[1][0] + d.z * m->m[2][0], d.x * m->m[0][1] + d.y * m->m[1][1] + d.z * m->m[2][1],
             d.x * m->m[0][2] + d.y * m->m[1][2] + d.z * m->m[2][2]};
    *pstOut = d;
}

void ANI_fn_vGetRootTurn(u16 uwIndex, ANI_st_Actor* pstActor, MTH_st_Vector3* pstAngles, f32 fTimeA, f32 fTimeB)
{
    *pstAngles = {0, 0, 0};
    ANI_st_AnimSet* pstItem = ItemOf(uwIndex, pstActor);
    if (!pstItem)
        return;
    MTH_st_Vector3 ta, tb;
    MTH_st_Quaternion ra, rb, q;
    ANI_fn_bSampleSetRoot(pstItem, fTimeA, &ta, &ra);
    ANI_fn_bSampleSetRoot(pstItem, fTimeB, &tb, &rb);
    const MTH_st_Quaternion back = Conjugate(ra);
    // The rotation at b, then back out of the rotation at a.
    MTH_fn_vQuatMultiply(&rb, &back, &q);
    MTH_fn_vQuatToEuler(&q, &pstAngles->z, &pstAngles->y, &pstAngles->x);
}

bool ANI_fn_bGetRootTransformBetween(MTH_st_Matrix* pstOut, ANI_st_AnimSet* pstSet, f32 fU, f32 fV)
{
    MTH_fn_vSetIdentity(pstOut);
    if (!pstSet)
        return false;
    const f32 fFrames = f32(pstSet->m_uwTotalFrames) - 1.0f;
    MTH_st_Vector3 tu, tv;
    MTH_st_Quaternion ru, rv;
    if (!ANI_fn_bSampleSetRoot(pstSet, fU * fFrames, &tu, &ru))
        return false;
    ANI_fn_bSampleSetRoot(pstSet, fV * fFrames, &tv, &rv);
    MTH_st_Matrix mu, mv, iv;
    MTH_fn_vQuatToMatrix(&mu, &ru, true);
    mu.m[3][0] = tu.x, mu.m[3][1] = tu.y, mu.m[3][2] = tu.z;
    MTH_fn_vQuatToMatrix(&mv, &rv, true);
    mv.m[3][0] = tv.x, mv.m[3][1] = tv.y, mv.m[3][2] = tv.z;
    MTH_fn_pInvertOrthoMatrix(&mv, &iv);
    MTH_fn_vMulAffine(&mu, &iv, pstOut);
    return true;
}

void ANI_fn_vResetAiWeights(f32 fWeight)
{
    ANI_fn_vLayoutMaskSet(&ANI_g_stAiSlotWeights, ANI_C_lMaskA, ANI_C_lMaskB, ANI_C_lMaskC, ANI_C_lMaskD, ANI_C_lMaskE);
    ANI_fn_vSetMaskWeights(&ANI_g_stAiSlotWeights, fWeight);
}

void ANI_fn_vSetAiBoneSubtreeWeight(GAO_st_GameObject* pstObject, u32 ulBone, f32 fWeight)
{
    const GAO_st_Visual* v = pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulVisual) ? pstObject->m_pstVisual : nullptr;
    const GDRV_st_Skeleton* k = v && v->m_pGeometry ? v->m_pGeometry->m_pstSkeleton : nullptr;
    f32* pfBones = ANI_g_stAiSlotWeights.m_apfGroups[ANI_C_ulMaskD];
    const u32 ulRoom = u32(ANI_g_stAiSlotWeights.m_alCounts[1]);  // the bone group's count
    if (!k || !pfBones || ulBone >= k->m_ucBoneCount)
        return;
    const u32 n = k->m_ucBoneCount < ulRoom ? k->m_ucBoneCount : ulRoom;
    bool marked[256] = {};
    marked[ulBone] = true;
    if (ulBone < n)
        pfBones[ulBone] = fWeight;
    for (u32 i = ulBone + 1; i < n; ++i) {
        const u8 p = k->m_astBones[i].m_ucParent;
        if (p != 255 && marked[p]) {
            marked[i] = true;
            pfBones[i] = fWeight;
        }
    }
}
