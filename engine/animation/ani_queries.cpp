/*
 * Answers questions about an animation's root and limb tracks without touching an actor's pose,
 * and keeps one global set of slot weights. Root queries by bank index resolve the item first,
 * then sample the set at two times and combine the two transforms. A set sample walks a temporary
 * set player from the first entry by the requested number of frames, reads the root track where
 * the walk stops and releases the play state. The cursor functions under it keep a binding for a
 * single track, so a cursor must be started before it is advanced or reset. The weight functions
 * need a reset of the global set first, which lays out its groups.
 */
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

#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_memory.h"

#include <cmath>
#include <cstring>

// Shared by every caller of the Ai weight functions below. Until ANI_fn_vResetAiWeights lays it
// out its group pointers are null, and a subtree write then does nothing.
ANI_st_MaskSet ANI_g_stAiSlotWeights = {};

namespace {

constexpr u8 kRootTrack = 1;
constexpr u8 kVectorTrack = 10;
// Channels a root track may have: the cursors of one sample.
constexpr u32 kMaxChannels = 255;

// The inverse rotation for a unit quaternion only; the length is not divided out.
MTH_st_Quaternion Conjugate(const MTH_st_Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

// Samples one animation directly, without a play state. The outputs are set to zero translation
// and identity rotation first, so a missing animation, or one whose first track is not a root
// track, reads as no root movement.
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
    // The local array has the layout of a binding entry: count, target 0, then zeroed cursors. The
    // count is a byte, so 2 + 2 * 255 = 512 bytes hold the largest track.
    aucEntry[0] = pstTrack->m_ucChannelCount;
    ANI_st_RootTransform stOut;
    ANI_fn_vSampleRootTransform(aucEntry, 2 + 2u * pstTrack->m_ucChannelCount, pstTrack, fFrame, &stOut);
    *pstT = stOut.m_stTranslation;
    *pstR = stOut.m_stRotation;
}

// The first track with this kind and the full 32-bit id wins; null when there is none. The
// animation must not be null.
ANI_st_Track* MatchingTrack(ANI_st_Animation* pstAnimation, u8 ucKind, u32 ulId)
{
    ANI_st_Track** ppstTracks = ANI_fn_ppstAnimationTracks(pstAnimation);
    for (u32 i = 0; i < pstAnimation->m_ucTrackCount; ++i)
        if (ppstTracks[i]->m_ucKind == ucKind && ppstTracks[i]->m_ulId == ulId)
            return ppstTracks[i];
    return nullptr;
}

ANI_st_AnimSet* ItemOf(u16 uwIndex, const ANI_st_Actor* pstActor)
{
    ANI_st_AnimSet* pstItem = pstActor ? ANI_fn_pGetBankItem(uwIndex, pstActor) : nullptr;
    return ANI_fn_bIsValidItem(pstItem) ? pstItem : nullptr;
}

}  // namespace

// Samples the root of a whole set at a time counted across its entries. False leaves zero
// translation and identity rotation in the outputs. True can leave the same values, when the entry
// reached does not begin with root track 0.
bool ANI_fn_bSampleSetRoot(ANI_st_AnimSet* pstSet, f32 fTime, MTH_st_Vector3* pstT, MTH_st_Quaternion* pstR)
{
    *pstT = {0, 0, 0};
    *pstR = {0, 0, 0, 1};
    if (!pstSet || pstSet->m_ucEntryCount == 0 || !ANI_fn_pstSetEntries(pstSet)[0].m_pstAnimation)
        return false;
    // The upper bound can be negative, so the clamp to zero has to come second: a set of one frame
    // gives -0.000001, which then becomes 0. A negative step would make the player walk backwards.
    const f32 fEnd = f32(pstSet->m_uwTotalFrames) - 1.0f - 1e-6f;
    f32 fStep = fTime < fEnd ? fTime : fEnd;
    if (fStep < 0.0f)
        fStep = 0.0f;
    // The player starts at entry 0, frame 0, so the clamped time is also the step to advance. Its
    // play state is made by the start call and belongs to this function.
    ANI_st_SetPlayer stPlayer = {0, 0, 0, nullptr};
    ANI_fn_vStartTrackCursor(ANI_fn_pstSetEntries(pstSet)[0].m_pstAnimation, &stPlayer.m_pstPlayState, kRootTrack, 0,
                             false);
    bool bReached = stPlayer.m_pstPlayState && ANI_fn_bAdvanceSetRootCursor(&stPlayer, pstSet, &fStep, kRootTrack, 0);
    if (bReached) {
        // The walk may have moved to another entry, so the animation is looked up again from the
        // player's current entry.
        ANI_st_Animation* pstAnimation = ANI_fn_pstSetEntries(pstSet)[stPlayer.m_ucEntry].m_pstAnimation;
        const ANI_st_PlayState* p = stPlayer.m_pstPlayState;
        ANI_st_Track* pstFirst = pstAnimation->m_ucTrackCount ? ANI_fn_ppstAnimationTracks(pstAnimation)[0] : nullptr;
        // The binding entry is the first root track's; it is read only when
        // that track leads the animation.
        if (pstFirst && pstFirst->m_ucKind == kRootTrack && pstFirst->m_ulId == 0) {
            ANI_st_RootTransform stOut;
            // An animation of fewer than two frames has no span to sample over and is read at time
            // 0.
            ANI_fn_vSampleRootTransform(p->m_pucBinding, u32(p->m_pucBindingEnd - p->m_pucBinding), pstFirst,
                                        pstAnimation->m_uwFrameCount < 2 ? 0.0f : p->m_fTime, &stOut);
            *pstT = stOut.m_stTranslation;
            *pstR = stOut.m_stRotation;
        }
    }
    // Released on success and failure alike, and only after the binding has been read.
    ANI_fn_vReleasePlayState(stPlayer.m_pstPlayState);
    return bReached;
}

// Gives the positions and plant offsets of vector tracks 3 and 4 at frame 0, in the frame of the
// root at that time. Outputs without a matching track stay zero.
void ANI_fn_vGetLimbTargets(MTH_st_Vector3* pstLimb4, MTH_st_Vector3* pstLimb3, ANI_st_Animation* pstAnimation,
                            MTH_st_Vector3 astOffsets[4])
{
    *pstLimb4 = *pstLimb3 = {0, 0, 0};
    for (u32 i = 0; i < 4; ++i)
        astOffsets[i] = {0, 0, 0};
    if (!pstAnimation)
        return;
    MTH_st_Vector3 t;
    MTH_st_Quaternion r;
    SampleRootTrack(pstAnimation, 0.0f, &t, &r);
    const MTH_st_Quaternion back = Conjugate(r);
    bool abDone[2] = {};
    ANI_st_Track** ppstTracks = ANI_fn_ppstAnimationTracks(pstAnimation);
    for (u32 i = 0; i < pstAnimation->m_ucTrackCount; ++i) {
        ANI_st_Track* pstTrack = ppstTracks[i];
        const u8 ucTarget = u8(pstTrack->m_ulId);  // a vector track binds to its id
        // Only the first vector track for each of the two targets is used; later duplicates are
        // skipped.
        if (pstTrack->m_ucKind != kVectorTrack || (ucTarget != 3 && ucTarget != 4) || abDone[ucTarget - 3])
            continue;
        abDone[ucTarget - 3] = true;
        const u8 aucCursors[2 * kMaxChannels] = {};
        // Zeroed cursors are right here because the sample is at frame 0, where the first keys
        // apply.
        const ANI_st_TrackInput in = {pstTrack, 0.0f, aucCursors, pstTrack->m_ucChannelCount};
        ANI_st_VectorSlot a = {}, b = {}, c = {};
        ANI_fn_vDecodeLimbTrack(&in, &a, &b, &c);
        // The position is a point: moved by the root and turned back. The
        // offsets are differences of points: the root's translation cancels.
        MTH_fn_vSubVector(&a.m_stVector, &t, &a.m_stVector);
        MTH_fn_vQuatRotateVector(&a.m_stVector, &back);
        MTH_fn_vQuatRotateVector(&b.m_stVector, &back);
        MTH_fn_vQuatRotateVector(&c.m_stVector, &back);
        *(ucTarget == 3 ? pstLimb3 : pstLimb4) = a.m_stVector;
        // Target 3 fills offsets 0 and 1, target 4 fills 2 and 3; within a pair the plant behind
        // comes before the one ahead.
        astOffsets[2 * (ucTarget - 3)] = b.m_stVector;
        astOffsets[2 * (ucTarget - 3) + 1] = c.m_stVector;
    }
}

// ---------------------------------------------------------------- cursor players

void ANI_fn_vStartTrackCursor(ANI_st_Animation* pstAnimation, ANI_st_PlayState** ppstSlot, u8 ucKind, u32 ulId,
                              bool bAtEnd)
{
    if (!pstAnimation)
        return;
    if (!*ppstSlot) {
        auto* p = static_cast<ANI_st_PlayState*>(ENG_fn_pAlignedAlloc16(sizeof(ANI_st_PlayState)));
        if (!p)
            return;
        *p = {0.0f, 0, -1, nullptr, nullptr};
        *ppstSlot = p;
    }
    ANI_st_PlayState* pstState = *ppstSlot;
    ANI_st_Track* pstTrack = MatchingTrack(pstAnimation, ucKind, ulId);
    const u32 n = pstTrack ? pstTrack->m_ucChannelCount : 0;
    // Two header bytes and one 16-bit cursor per channel: 7 channels need 16 bytes. Without a
    // matching track the entry is just the header with a count of 0.
    const u32 ulBytes = 2 + 2 * n;
    // The binding only grows. Old contents are not copied, since the header is rewritten below and
    // the reset clears the cursors. If the allocation fails both pointers become null, and the
    // later steps then move the time alone.
    if (u32(pstState->m_pucBindingEnd - pstState->m_pucBinding) < ulBytes) {
        u8* p = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulBytes));
        ENG_fn_vAlignedFree16(pstState->m_pucBinding);
        pstState->m_pucBinding = p;
        pstState->m_pucBindingEnd = p ? p + ulBytes : nullptr;
    }
    pstState->m_ulTrackCount = pstAnimation->m_ucTrackCount;
    if (pstState->m_pucBinding) {
        pstState->m_pucBinding[0] = u8(n);
        pstState->m_pucBinding[1] = ucKind == kRootTrack ? 0 : u8(ulId);
    }
    // Must follow the header writes, because the reset takes the number of cursors to clear from
    // the entry's count byte.
    ANI_fn_vResetTrackCursor(pstAnimation, pstState, ucKind, ulId, bAtEnd);
}

// Puts the time and the cursors at the first or last frame without resizing the binding, so it
// suits only the animation the binding was sized for. With 31 frames the end is time 30; with none
// it is 0.
void ANI_fn_vResetTrackCursor(ANI_st_Animation* pstAnimation, ANI_st_PlayState* pstState, u8 ucKind, u32 ulId,
                              bool bAtEnd)
{
    const s32 lLast = pstAnimation->m_uwFrameCount > 0 ? s32(pstAnimation->m_uwFrameCount) - 1 : 0;
    pstState->m_fTime = bAtEnd ? f32(lLast) : 0.0f;
    u8* pucEntry = pstState->m_pucBinding;
    if (!pucEntry)
        return;
    const u32 ulRoom = u32(pstState->m_pucBindingEnd - pucEntry);
    // The count byte is checked against the allocation before it sets the length of the clear.
    if (2 + 2u * pucEntry[0] > ulRoom)
        return;
    std::memset(pucEntry + 2, 0, 2u * pucEntry[0]);
    ANI_st_Track* pstTrack = MatchingTrack(pstAnimation, ucKind, ulId);
    if (bAtEnd && pstTrack)
        ANI_fn_vSeekBindingEntry(pstTrack, pucEntry, lLast);
}

// Steps the time first, then seeks the cursors to the whole frame of the new time. The seek also
// runs when an end was reached, so cursors and clamped time agree. The result is true when the
// step ended inside the animation.
bool ANI_fn_bAdvanceTrackCursor(ANI_st_PlayState* pstState, ANI_st_Animation* pstAnimation, f32* pfStep, u8 ucKind,
                                u32 ulId)
{
    const bool bInside = ANI_fn_bStepPlayTime(pstAnimation, pstState, pfStep);
    u8* pucEntry = pstState->m_pucBinding;
    ANI_st_Track* pstTrack = MatchingTrack(pstAnimation, ucKind, ulId);
    if (pstTrack && pucEntry && 2 + 2u * pucEntry[0] <= u32(pstState->m_pucBindingEnd - pucEntry))
        ANI_fn_vSeekBindingEntry(pstTrack, pucEntry, Trov::FloatToInt<s32>(pstState->m_fTime, 0));
    return bInside;
}

// Spends the step across the set's entries, true when it ends inside one. False means the chain
// ended or could not be played, with the unspent part of the step left in *pfStep.
bool ANI_fn_bAdvanceSetRootCursor(ANI_st_SetPlayer* pstPlayer, ANI_st_AnimSet* pstSet, f32* pfStep, u8 ucKind,
                                  u32 ulId)
{
    if (!pstSet || pstSet->m_ucEntryCount == 0 || pstSet->m_uwTotalFrames == 0)
        return false;
    ANI_st_AnimSetEntry* pstEntries = ANI_fn_pstSetEntries(pstSet);
    // Each pass ends an entry or the call, so a chain of entries without
    // frames still ends.
    for (u32 ulPass = 0; ulPass < 65536; ++ulPass) {
        const u8 ucEntry = pstPlayer->m_ucEntry;
        if (ucEntry >= pstSet->m_ucEntryCount || !pstPlayer->m_pstPlayState || !pstEntries[ucEntry].m_pstAnimation)
            return false;
        // Read before the advance, which overwrites the step with what is left of it.
        const bool bBackwards = *pfStep < 0.0f;
        if (ANI_fn_bAdvanceTrackCursor(pstPlayer->m_pstPlayState, pstEntries[ucEntry].m_pstAnimation, pfStep, ucKind,
                                       ulId))
            return true;
        // Forwards follows the entry's next link, which may jump or point at itself; backwards
        // goes to the previous index and ignores the links. An index outside the set ends the
        // chain.
        const u8 ucNext = bBackwards ? (ucEntry == 0 ? ANI_C_ucNoEntry : u8(ucEntry - 1)) : pstEntries[ucEntry].m_ucNext;
        if (ucNext >= pstSet->m_ucEntryCount || !pstEntries[ucNext].m_pstAnimation)
            return false;
        if (ucNext == ucEntry) {
            // The repeat count is the total number of plays: with 3, the first two ends restart
            // the entry and the third ends the chain. Values 0 and 1 both give one play.
            if (++pstPlayer->m_ucRepeats >= pstEntries[ucEntry].m_ucRepeat)
                return false;
            // The same animation plays again, so the binding already fits and a reset is enough.
            // Going backwards restarts at the last frame.
            ANI_fn_vResetTrackCursor(pstEntries[ucEntry].m_pstAnimation, pstPlayer->m_pstPlayState, ucKind, ulId,
                                     bBackwards);
        } else {
            pstPlayer->m_ucEntry = ucNext;
            pstPlayer->m_ucRepeats = 0;
            // Another animation may have more channels, so the start call is needed to resize the
            // binding and rewrite its count.
            ANI_fn_vStartTrackCursor(pstEntries[ucNext].m_pstAnimation, &pstPlayer->m_pstPlayState, ucKind, ulId,
                                     bBackwards);
        }
    }
    return false;
}

// The root's translation from time a to time b, seen from the root's orientation at a. Unless
// bLocal is set, the object's matrix then turns it to the object's orientation. An item that is
// not found gives zero.
void ANI_fn_vGetRootOffset(u16 uwIndex, ANI_st_Actor* pstActor, GAO_st_GameObject* pstObject, MTH_st_Vector3* pstOut,
                           f32 fTimeA, f32 fTimeB, bool bLocal)
{
    *pstOut = {0, 0, 0};
    ANI_st_AnimSet* pstItem = ItemOf(uwIndex, pstActor);
    if (!pstItem)
        return;
    MTH_st_Vector3 ta, tb;
    MTH_st_Quaternion ra, rb;
    // The results can be ignored: a failed sample still writes zero translation and identity
    // rotation.
    ANI_fn_bSampleSetRoot(pstItem, fTimeA, &ta, &ra);
    ANI_fn_bSampleSetRoot(pstItem, fTimeB, &tb, &rb);
    MTH_st_Vector3 d;
    MTH_fn_vSubVector(&tb, &ta, &d);
    const MTH_st_Quaternion back = Conjugate(ra);
    MTH_fn_vQuatRotateVector(&d, &back);
    const MTH_st_Matrix* m = bLocal || !pstObject ? nullptr : GAO_fn_pstGetMatrix(pstObject);
    // Only the upper three rows are applied, with the vector as a row. The matrix's translation is
    // left out because this is a displacement, not a point.
    if (m)
        d = {d.x * m->m[0][0] + d.y * m->m[1][0] + d.z * m->m[2][0], d.x * m->m[0][1] + d.y * m->m[1][1] + d.z * m->m[2][1],
             d.x * m->m[0][2] + d.y * m->m[1][2] + d.z * m->m[2][2]};
    *pstOut = d;
}

// The root's change of rotation between two times as angles; equal times give no turn.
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
    // The angles are passed in the order z, y, x, so the order of these arguments matters.
    MTH_fn_vQuatToEuler(&q, &pstAngles->z, &pstAngles->y, &pstAngles->x);
}

// fU and fV are fractions of the set's length, not frames: in a set of 31 frames, 0.5 is frame 15.
// On false the output is the identity.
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
    // Translations belong in the fourth row, matching the row-vector layout used for the root
    // offset.
    mu.m[3][0] = tu.x, mu.m[3][1] = tu.y, mu.m[3][2] = tu.z;
    MTH_fn_vQuatToMatrix(&mv, &rv, true);
    mv.m[3][0] = tv.x, mv.m[3][1] = tv.y, mv.m[3][2] = tv.z;
    MTH_fn_pInvertOrthoMatrix(&mv, &iv);
    // Combines the transform at u with the inverse of the one at v, so equal fractions give the
    // identity, apart from rounding.
    MTH_fn_vMulAffine(&mu, &iv, pstOut);
    return true;
}

// The layout has to come before the fill, which writes through the groups it sets up. Earlier
// subtree weights are overwritten.
void ANI_fn_vResetAiWeights(f32 fWeight)
{
    ANI_fn_vLayoutMaskSet(&ANI_g_stAiSlotWeights, ANI_C_lMaskA, ANI_C_lMaskB, ANI_C_lMaskC, ANI_C_lMaskD, ANI_C_lMaskE);
    ANI_fn_vSetMaskWeights(&ANI_g_stAiSlotWeights, fWeight);
}

void ANI_fn_vSetAiBoneSubtreeWeight(GAO_st_GameObject* pstObject, u32 ulBone, f32 fWeight)
{
    ANI_fn_vSetMaskBoneSubtree(&ANI_g_stAiSlotWeights, pstObject, ulBone, fWeight);
}

// Sets the weight of a bone and all its descendants, leaving other bones as they are. Nothing
// happens without a skeleton or bone group, or when the bone is out of range.
void ANI_fn_vSetMaskBoneSubtree(ANI_st_MaskSet* pstSet, GAO_st_GameObject* pstObject, u32 ulBone, f32 fWeight)
{
    const GAO_st_Visual* v = pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulVisual) ? pstObject->m_pstVisual : nullptr;
    const GDRV_st_Skeleton* k = v && v->m_pGeometry ? v->m_pGeometry->m_pstSkeleton : nullptr;
    f32* pfBones = pstSet ? pstSet->m_apfGroups[ANI_C_ulMaskD] : nullptr;
    const u32 ulRoom = pstSet ? u32(pstSet->m_alCounts[1]) : 0;  // the bone group's count
    if (!k || !pfBones || ulBone >= k->m_ucBoneCount)
        return;
    // The mask may have room for fewer bones than the skeleton has, so writes stop at the smaller
    // count.
    const u32 n = k->m_ucBoneCount < ulRoom ? k->m_ucBoneCount : ulRoom;
    bool marked[256] = {};
    marked[ulBone] = true;
    if (ulBone < n)
        pfBones[ulBone] = fWeight;
    // One pass is enough only if parents are stored before their children. With parents 255, 0, 1,
    // 0 and start bone 1, bone 2 is marked through bone 1, while bone 3 hangs from unmarked bone 0
    // and keeps its weight.
    for (u32 i = ulBone + 1; i < n; ++i) {
        const u8 p = k->m_astBones[i].m_ucParent;
        // 255 means no parent and must not be looked up as a bone.
        if (p != 255 && marked[p]) {
            marked[i] = true;
            pfBones[i] = fWeight;
        }
    }
}
