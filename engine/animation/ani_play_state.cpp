/*
 * Plays single animations and sets of them for an object, keeping the time, the timeline sequence
 * and a block of binding entries in a play state. Starting sizes the block, binds each track to a
 * target on the object and resets time and key positions, in that order. Advancing moves the time,
 * drives the timeline, seeks the keys of the tracks that the flags select and adds up root motion.
 * When an end is passed, the unused part of the step goes back to the caller, and the set player
 * spends it on a repeat or on the next entry.
 */
#include "engine/animation/ani_play_state.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_sets.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_sequence.h"
#include "engine/world/seq_types.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// Timeline positions just outside the cycle, so that the keys at either
// end are passed.
constexpr f32 kBeforeStart = -1e-6f;
constexpr f32 kPastEnd = 1.000001f;

ANI_st_Actor* ActorOf(GAO_st_GameObject* pstObject)
{
    return pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulActor) ? pstObject->m_pstActor : nullptr;
}

const GDRV_st_Geometry* GeometryOf(const GAO_st_GameObject* pstObject)
{
    if (!pstObject || !(pstObject->m_ulIdentityFlags & GAO_C_ulVisual) || !pstObject->m_pstVisual)
        return nullptr;
    return pstObject->m_pstVisual->m_pGeometry;
}

// Walks the binding entries beside the tracks; stops at the first entry
// that would not fit the allocation.
template <typename F>
void ForEachEntry(ANI_st_Animation* pstAnimation, const ANI_st_PlayState* pstState, F&& f)
{
    ANI_st_Track** ppstTracks = ANI_fn_ppstAnimationTracks(pstAnimation);
    u8* p = pstState->m_pucBinding;
    for (u32 i = 0; i < pstAnimation->m_ucTrackCount; ++i) {
        // An entry is a channel count, a target byte and a two-byte key position for each channel,
        // so three channels take 8 bytes. A state whose binding could not be allocated has a null
        // block, and no entry is visited.
        if (!p || p + 2 > pstState->m_pucBindingEnd)
            return;
        const u32 n = p[0];
        if (p + 2 + 2 * n > pstState->m_pucBindingEnd)
            return;
        f(i, ppstTracks[i], p);
        p += 2 + 2 * n;
    }
}

}  // namespace

void ANI_fn_vSeekBindingEntry(ANI_st_Track* pstTrack, u8* pucEntry, s32 lFrame)
{
    const ANI_st_Channel* pst = ANI_fn_pstTrackChannels(pstTrack);
    // The smaller of the two counts is used, so neither the entry nor the track's channels are
    // overrun.
    const u32 n = pucEntry[0] < pstTrack->m_ucChannelCount ? pucEntry[0] : pstTrack->m_ucChannelCount;
    for (u32 c = 0; c < n; ++c) {
        if (!pst[c].m_pstCurve)
            continue;
        u16 uw;
        // The key position lives in raw bytes, so it is copied out, handed to the seek and stored
        // back for the next one.
        std::memcpy(&uw, pucEntry + 2 + 2 * c, 2);
        ANI_fn_vSeekKey(pst[c].m_pstCurve, &uw, lFrame);
        std::memcpy(pucEntry + 2 + 2 * c, &uw, 2);
    }
}

namespace {

// Samples the first track if it is a root track (kind 1); otherwise the result stays the identity.
// An animation with fewer than two frames is sampled at time 0.
void SampleFirstRoot(ANI_st_Animation* pstAnimation, const ANI_st_PlayState* pstState, ANI_st_RootTransform* pstOut)
{
    *pstOut = {{0, 0, 0}, {0, 0, 0, 1}};
    ForEachEntry(pstAnimation, pstState, [&](u32 i, ANI_st_Track* pstTrack, u8* pucEntry) {
        if (i == 0 && pstTrack->m_ucKind == 1)
            ANI_fn_vSampleRootTransform(pucEntry, u32(pstState->m_pucBindingEnd - pucEntry), pstTrack,
                                        pstAnimation->m_uwFrameCount < 2 ? 0.0f : pstState->m_fTime, pstOut);
    });
}

void RemoveSequence(ANI_st_PlayState* pstState)
{
    // A handle of -1 means no sequence. Resetting it after removal makes a second call harmless.
    if (pstState->m_lSequence != -1)
        SEQ_fn_vRemoveSequence(pstState->m_lSequence);
    pstState->m_lSequence = -1;
}

SEQ_st_Sequence* EnsureSequence(ANI_st_PlayState* pstState, SEQ_st_Timeline* pstTimeline,
                                GAO_st_GameObject* pstObject, bool* pbMade)
{
    // A handle that no longer finds a sequence is replaced by a new one. The flag tells the caller
    // that the sequence is new and has not been moved to the current time; the result may still be
    // null, so callers test it.
    SEQ_st_Sequence* pstSequence = SEQ_fn_pstGetSequence(pstState->m_lSequence);
    *pbMade = false;
    if (!pstSequence) {
        pstState->m_lSequence = SEQ_fn_lAddSequence(pstTimeline, pstObject);
        pstSequence = SEQ_fn_pstGetSequence(pstState->m_lSequence);
        *pbMade = true;
    }
    return pstSequence;
}

}  // namespace

void ANI_fn_vClearRootMotion(ANI_st_RootMotion* pstMotion)
{
    *pstMotion = {{0, 0, 0, 1}, {0, 0, 0}, 0.0f};
}

ANI_st_TrackBinding ANI_fn_stTrackBinding(const ANI_st_PlayState* pstState)
{
    // The result points into the play state's own block, so it must not be kept past a new start
    // or the release of that state.
    return {pstState->m_fTime, pstState->m_pucBinding, u32(pstState->m_pucBindingEnd - pstState->m_pucBinding)};
}

bool ANI_fn_bSizeBinding(ANI_st_Animation* pstAnimation, ANI_st_PlayState* pstState)
{
    ANI_st_Track** ppstTracks = ANI_fn_ppstAnimationTracks(pstAnimation);
    u32 ulBytes = 0;
    // Each track needs 2 bytes plus 2 for each channel: tracks with 3 and 7 channels need 8 + 16 =
    // 24.
    for (u32 i = 0; i < pstAnimation->m_ucTrackCount; ++i)
        ulBytes += 2 + 2 * ppstTracks[i]->m_ucChannelCount;
    const u32 ulHave = u32(pstState->m_pucBindingEnd - pstState->m_pucBinding);
    if (ulBytes > ulHave) {
        // The new block is allocated before the old one is freed, so on failure the state still
        // has its old block. A block that is large enough is reused and does not shrink.
        u8* p = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulBytes));
        if (!p)
            return false;
        ENG_fn_vAlignedFree16(pstState->m_pucBinding);
        pstState->m_pucBinding = p;
        pstState->m_pucBindingEnd = p + ulBytes;
    }
    // The whole block is cleared, because a reused one still holds the targets and key positions
    // of the animation before.
    if (pstState->m_pucBinding)
        std::memset(pstState->m_pucBinding, 0, size_t(pstState->m_pucBindingEnd - pstState->m_pucBinding));
    u8* p = pstState->m_pucBinding;
    for (u32 i = 0; i < pstAnimation->m_ucTrackCount; ++i) {
        // The counts are written here because the other walks over the block read them to find the
        // next entry.
        p[0] = ppstTracks[i]->m_ucChannelCount;
        p += 2 + 2 * p[0];
    }
    return true;
}

void ANI_fn_vBindAnimation(ANI_st_PlayState* pstState, ANI_st_Animation* pstAnimation, GAO_st_GameObject* pstObject)
{
    const GDRV_st_Geometry* pstGeometry = GeometryOf(pstObject);
    const GDRV_st_Skeleton* pstSkeleton = pstGeometry ? pstGeometry->m_pstSkeleton : nullptr;
    // Writes the target byte of each entry, with the meaning of the track id depending on the
    // track's kind. The sizes must already be in place, as the walk depends on them. Whatever is
    // not found on the object, or has no object to be found on, gets the no-target value.
    ForEachEntry(pstAnimation, pstState, [&](u32, ANI_st_Track* pstTrack, u8* pucEntry) {
        const u32 id = pstTrack->m_ulId;
        u8 t = ANI_C_ucNoBindingTarget;
        switch (pstTrack->m_ucKind) {
        case 1: t = 0; break;
        case 2:
            if (pstSkeleton)
                t = GDRV_fn_ucFindBone(pstSkeleton, id);
            break;
        case 3:
            // Markers of the skeleton: its twelve-word records, named by their first word.
            if (pstSkeleton)
                for (u32 k = 0; k < pstSkeleton->m_ucRecord12Count && k < GDRV_C_ulSkeletonRecordSlots; ++k)
                    if (pstSkeleton->m_aaulRecords12[k][0] == id) {
                        t = u8(k);
                        break;
                    }
            break;
        case 5:
        case 8:
            if (pstGeometry) {
                const u8 e = GDRV_fn_ucFindElementByWord(pstGeometry, id);
                // The geometry has its own value for a missing element, which is turned into the
                // binding's.
                t = e == GDRV_C_ucNoElement ? ANI_C_ucNoBindingTarget : e;
            }
            break;
        case 7:
            // The object's attached effect with that id.
            if (pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulEffectList) && pstObject->m_pstExtended)
                if (const PAR_st_EffectList* L = pstObject->m_pstExtended->m_pstEffectList)
                    for (u32 k = 0; k < L->m_ucCount && L->m_pstEntries && k < ANI_C_ucNoBindingTarget; ++k)
                        if (L->m_pstEntries[k].m_ulTag == id) {
                            // The search stops below the no-target value, so a found index cannot
                            // be mistaken for it.
                            t = u8(k);
                            break;
                        }
            break;
        case 9:
        // These kinds carry their target in the id itself, of which the low byte is kept.
        case 10: t = u8(id); break;
        default: break;  // 6 names its elements per channel
        }
        pucEntry[1] = t;
    });
}

s32 ANI_fn_lResetPlayState(ANI_st_Animation* pstAnimation, ANI_st_PlayState* pstState, GAO_st_GameObject* pstObject,
                           bool bAtEnd, bool bDriveTimeline)
{
    // Times run from 0 to the last frame: 31 frames end at 30, and a count of 0 is treated like a
    // single frame.
    const s32 lLast = pstAnimation->m_uwFrameCount > 0 ? s32(pstAnimation->m_uwFrameCount) - 1 : 0;
    pstState->m_fTime = bAtEnd ? f32(lLast) : 0.0f;
    // Without this flag, time and keys are reset but the sequence is left as it is.
    if (bDriveTimeline) {
        if (pstAnimation->m_pstTimeline) {
            bool bMade;
            if (SEQ_st_Sequence* s = EnsureSequence(pstState, pstAnimation->m_pstTimeline, pstObject, &bMade))
                SEQ_fn_vJumpTimelineTo(bAtEnd ? kPastEnd : kBeforeStart, s);
        } else {
            RemoveSequence(pstState);
        }
    }
    ForEachEntry(pstAnimation, pstState, [&](u32, ANI_st_Track* pstTrack, u8* pucEntry) {
        // Clearing starts after the first two bytes, so the channel count and the target survive.
        // Key positions of 0 suit the start; only a reset to the end has to seek.
        std::memset(pucEntry + 2, 0, 2u * pucEntry[0]);
        if (bAtEnd)
            ANI_fn_vSeekBindingEntry(pstTrack, pucEntry, lLast);
    });
    return 1;
}

s32 ANI_fn_lStartAnimation(ANI_st_PlayState** ppstSlot, ANI_st_Animation* pstAnimation, GAO_st_GameObject* pstObject,
                           bool bAtEnd, bool bDriveTimeline)
{
    // The state is made on first use and then belongs to the slot. Failing to allocate it is the
    // one case that answers 0, and the slot stays null.
    if (!*ppstSlot) {
        auto* p = static_cast<ANI_st_PlayState*>(ENG_fn_pAlignedAlloc16(sizeof(ANI_st_PlayState)));
        if (!p)
            return 0;
        *p = {0.0f, 0, -1, nullptr, nullptr};
        *ppstSlot = p;
    }
    ANI_st_PlayState* pstState = *ppstSlot;
    pstState->m_ulTrackCount = pstAnimation->m_ucTrackCount;
    if (SEQ_st_Timeline* pstTimeline = pstAnimation->m_pstTimeline) {
        const SEQ_st_Sequence* s = SEQ_fn_pstGetSequence(pstState->m_lSequence);
        // A sequence is tied to its timeline, so one left by another animation is replaced instead
        // of being moved.
        if (s && s->m_pstTimeline != pstTimeline) {
            RemoveSequence(pstState);
            s = nullptr;
        }
        if (!s)
            pstState->m_lSequence = SEQ_fn_lAddSequence(pstTimeline, pstObject);
    }
    if (!ANI_fn_bSizeBinding(pstAnimation, pstState)) {
        // Without room for the binding the animation binds nothing.
        ENG_fn_vAlignedFree16(pstState->m_pucBinding);
        // Both pointers are cleared together, because the size of the block is taken from their
        // difference.
        pstState->m_pucBinding = pstState->m_pucBindingEnd = nullptr;
    }
    // Binding has to come after sizing, which writes the entry counts, and before the reset, which
    // keeps the targets.
    ANI_fn_vBindAnimation(pstState, pstAnimation, pstObject);
    return ANI_fn_lResetPlayState(pstAnimation, pstState, pstObject, bAtEnd, bDriveTimeline);
}

void ANI_fn_vReleasePlayState(ANI_st_PlayState* pstState)
{
    if (!pstState)
        return;
    // The sequence goes first, as its handle is stored in the state that is freed below. The
    // caller must then drop its own pointer.
    RemoveSequence(pstState);
    ENG_fn_vAlignedFree16(pstState->m_pucBinding);
    ENG_fn_vAlignedFree16(pstState);
}

bool ANI_fn_bStepPlayTime(const ANI_st_Animation* pstAnimation, ANI_st_PlayState* pstState, f32* pfStep)
{
    const f32 fLast = f32(pstAnimation->m_uwFrameCount) - 1.0f;
    // An animation with a single frame takes up the whole step and counts as still inside.
    if (fLast <= 0.0f) {
        *pfStep = 0.0f;
        return true;
    }
    // With 31 frames, time 29.5 and a step of 1, the time stops at 30 and 0.5 is handed back.
    // Backwards from 0.25 with a step of -1 it stops at 0 and hands back -0.75. Landing exactly on
    // either end still counts as inside.
    const f32 t = pstState->m_fTime + *pfStep;
    if (t > fLast || t < 0.0f) {
        // The rest of the step goes back to the caller.
        pstState->m_fTime = t > fLast ? fLast : 0.0f;
        *pfStep = t > fLast ? t - fLast : t;
        return false;
    }
    pstState->m_fTime = t;
    *pfStep = 0.0f;
    return true;
}

bool ANI_fn_bAdvancePlayState(ANI_st_Animation* pstAnimation, ANI_st_PlayState* pstState, GAO_st_GameObject* pstObject,
                              f32* pfStep, f32 fWeight, ANI_st_RootMotion* pstMotion, u32 ulFlags)
{
    const f32 fLast = f32(pstAnimation->m_uwFrameCount) - 1.0f;
    ANI_st_Actor* pstActor = ActorOf(pstObject);
    // Read before the step, so an end reached below sets the flag for later calls without changing
    // which tracks this call updates.
    const bool bFull = pstActor && (pstActor->m_uwFlags & ANI_C_uwActorFullEvaluation);
    const bool bMeasure = pstMotion && (ulFlags & (ANI_C_ulStepRoot | ANI_C_ulStepMotion));
    ANI_st_RootTransform stStart;
    // The start has to be sampled now, since the step changes the time and the seeks change the
    // key positions it depends on.
    if (bMeasure)
        SampleFirstRoot(pstAnimation, pstState, &stStart);

    const f32 fOld = pstState->m_fTime;
    const bool bInside = ANI_fn_bStepPlayTime(pstAnimation, pstState, pfStep);
    // An end reached: the actor is evaluated in full so that the end pose is
    // shown.
    if (!bInside && pstActor)
        pstActor->m_uwFlags |= ANI_C_uwActorFullEvaluation;

    if (!pstAnimation->m_pstTimeline) {
        // Removes a sequence left by an animation that had a timeline, as starting one without a
        // timeline may leave it in place.
        RemoveSequence(pstState);
    } else if (ulFlags & ANI_C_ulStepTimeline) {
        // Timeline positions run from 0 to 1 over the animation. Outside it, the sign of the step
        // handed back tells which end was passed.
        const f32 fPosition = bInside ? (fLast > 0.0f ? pstState->m_fTime / fLast : 0.0f)
                                      : (*pfStep < 0.0f ? kBeforeStart : kPastEnd);
        bool bMade;
        if (SEQ_st_Sequence* s = EnsureSequence(pstState, pstAnimation->m_pstTimeline, pstObject, &bMade)) {
            // Without weight the animation is not seen: its keys must not fire.
            if (fWeight > 0.0f) {
                // A new sequence is first put where the animation was before this step, so that
                // the move passes only the keys of this step. Going from frame 15 to 16 of 30, it
                // jumps to 0.5 and then moves to 0.533.
                if (bMade)
                    SEQ_fn_vJumpTimelineTo(fLast > 0.0f ? fOld / fLast : 0.0f, s);
                SEQ_fn_vMoveTimelineTo(fPosition, s);
            } else {
                SEQ_fn_vJumpTimelineTo(fPosition, s);
            }
        }
    }

    const s32 lFrame = Trov::FloatToInt<s32>(pstState->m_fTime, 0);
    ForEachEntry(pstAnimation, pstState, [&](u32 i, ANI_st_Track* pstTrack, u8* pucEntry) {
        // The first track is where root motion is read, so it is considered even when the flags
        // leave out the others.
        if (i > 0 && !(ulFlags & ANI_C_ulStepAllTracks))
            return;
        bool bUpdate = false;
        switch (pstTrack->m_ucKind) {
        case 1: bUpdate = ulFlags & ANI_C_ulStepRoot; break;
        case 9: bUpdate = ulFlags & ANI_C_ulStepAllTracks; break;
        case 10: bUpdate = ulFlags & ANI_C_ulStepVectors; break;
        // The full evaluation flag is tested before the skip test because it implies an actor,
        // which the skip test is given.
        case 2: bUpdate = (ulFlags & ANI_C_ulStepBody) && bFull && !ANI_fn_bBoneSkipped(pucEntry[1], pstActor); break;
        case 3:
        case 5:
        case 6:
        case 7:
        case 8: bUpdate = (ulFlags & ANI_C_ulStepBody) && bFull; break;
        default: break;
        }
        if (bUpdate)
            ANI_fn_vSeekBindingEntry(pstTrack, pucEntry, lFrame);
    });

    if (bMeasure) {
        ANI_st_RootTransform stEnd;
        // Sampled after the time and the keys have moved. When an end was passed this measures up
        // to that end, and the caller's next call, after a restart, adds the rest. A loop
        // therefore adds no jump back to the start.
        SampleFirstRoot(pstAnimation, pstState, &stEnd);
        ANI_fn_vAccumulateRootMotion(&stStart, pstMotion, &stEnd);
    }
    return bInside;
}

void ANI_fn_vQuatMulInPlace(MTH_st_Quaternion* pstA, const MTH_st_Quaternion* pstB)
{
    // The product goes through a local, because the first operand is also where the result is
    // written.
    MTH_st_Quaternion r;
    MTH_fn_vQuatMultiply(pstB, pstA, &r);  // a ⊗ b
    *pstA = r;
}

void ANI_fn_vAccumulateRootMotion(const ANI_st_RootTransform* pstStart, ANI_st_RootMotion* pstMotion,
                                  const ANI_st_RootTransform* pstEnd)
{
    // The difference between the two translations, still in the space the track is stored in.
    MTH_st_Vector3 d = {pstEnd->m_stTranslation.x - pstStart->m_stTranslation.x,
                        pstEnd->m_stTranslation.y - pstStart->m_stTranslation.y,
                        pstEnd->m_stTranslation.z - pstStart->m_stTranslation.z};
    const MTH_st_Quaternion& s = pstStart->m_stRotation;
    MTH_st_Vector3& t = pstMotion->m_stTranslation;
    if (s.x == 0.0f && s.y == 0.0f && s.z == 0.0f && s.w == 1.0f) {
        t = {t.x + d.x, t.y + d.y, t.z + d.z};
        return;
    }
    // The conjugate is the inverse only for a rotation of unit length, which the start must
    // therefore have. Applying it expresses the step relative to the start's orientation.
    const MTH_st_Quaternion stConj = {-s.x, -s.y, -s.z, s.w};
    if (!MTH_fn_bIsNullVector(&d)) {
        MTH_fn_vQuatRotateVector(&d, &stConj);
        t = {t.x + d.x, t.y + d.y, t.z + d.z};
    }
    MTH_st_Quaternion stStep;
    MTH_fn_vQuatMultiply(&pstEnd->m_stRotation, &stConj, &stStep);  // conj(start) ⊗ end
    // A quaternion and its negative are the same rotation; the one with a non-negative w stands
    // for the shorter turn.
    if (stStep.w < 0.0f)
        stStep = {-stStep.x, -stStep.y, -stStep.z, -stStep.w};
    ANI_fn_vQuatMulInPlace(&pstMotion->m_stRotation, &stStep);
    MTH_st_Quaternion n;
    // Repeated products drift away from unit length through rounding, so the sum is normalized
    // after each step.
    MTH_fn_vQuatNormalize(&pstMotion->m_stRotation, &n);
    pstMotion->m_stRotation = n;
}

// ---------------------------------------------------------------- set player

void ANI_fn_vStartSetPlayer(bool bAtEnd, bool bDriveTimeline, ANI_st_AnimSet* pstSet, GAO_st_GameObject* pstObject,
                            ANI_st_SetPlayer* pstPlayer)
{
    // An empty set leaves the player as it was.
    if (!pstSet || pstSet->m_ucEntryCount == 0)
        return;
    // Backward play begins with the last entry of the set, forward play with the first.
    const u8 ucEntry = bAtEnd ? u8(pstSet->m_ucEntryCount - 1) : 0;
    ANI_st_Animation* pstAnimation = ANI_fn_pstSetEntries(pstSet)[ucEntry].m_pstAnimation;
    if (pstAnimation) {
        // If the player already stands on this entry, its binding is kept and only time and keys
        // are reset. That holds only while the player stays with the same set, since the entry
        // index is all that is compared.
        if (pstPlayer->m_ucEntry == ucEntry && pstPlayer->m_pstPlayState)
            ANI_fn_lResetPlayState(pstAnimation, pstPlayer->m_pstPlayState, pstObject, bAtEnd, bDriveTimeline);
        else
            ANI_fn_lStartAnimation(&pstPlayer->m_pstPlayState, pstAnimation, pstObject, bAtEnd, bDriveTimeline);
    }
    pstPlayer->m_ucEntry = ucEntry;
    pstPlayer->m_ucRepeats = 0;
    pstPlayer->m_ucReserved = 0;
}

bool ANI_fn_bAdvanceSetPlayer(ANI_st_AnimSet* pstSet, GAO_st_GameObject* pstObject, ANI_st_SetPlayer* pstPlayer,
                              f32* pfStep, f32 fWeight, ANI_st_RootMotion* pstMotion, u32 ulStepFlags)
{
    // Answers true once the step is used up, and false when the set has ended or cannot play, with
    // the unused part left in the step.
    if (!pstSet || pstSet->m_ucEntryCount == 0 || pstSet->m_uwTotalFrames == 0)
        return false;
    ANI_st_AnimSetEntry* pstEntries = ANI_fn_pstSetEntries(pstSet);
    const bool bDrive = ulStepFlags & ANI_C_ulStepTimeline;
    // Each pass ends an entry or the call; a chain of entries without frames
    // still ends, as every pass counts.
    for (u32 ulPass = 0; ulPass < 65536; ++ulPass) {
        const u8 ucEntry = pstPlayer->m_ucEntry;
        if (ucEntry >= pstSet->m_ucEntryCount || !pstPlayer->m_pstPlayState || !pstEntries[ucEntry].m_pstAnimation)
            return false;
        // Read before the advance, which overwrites the step.
        const bool bBackwards = *pfStep < 0.0f;
        // With entries of 11 frames, time 9 and a step of 4, the first pass ends at 10 with 3
        // left, and the next pass takes the following entry from 0 to 3. Root motion adds up
        // across the passes.
        if (ANI_fn_bAdvancePlayState(pstEntries[ucEntry].m_pstAnimation, pstPlayer->m_pstPlayState, pstObject, pfStep,
                                     fWeight, pstMotion, ulStepFlags))
            return true;
        // Forward play follows the entry's link, while backward play goes down by index. An index
        // outside the set ends the play.
        const u8 ucNext = bBackwards ? (ucEntry == 0 ? ANI_C_ucNoEntry : u8(ucEntry - 1)) : pstEntries[ucEntry].m_ucNext;
        if (ucNext >= pstSet->m_ucEntryCount || !pstEntries[ucNext].m_pstAnimation)
            return false;
        if (ucNext == ucEntry) {
            // The count is of completed plays: with a repeat of 3 the first two ends restart the
            // entry and the third ends the set. Only forward play comes here, as the index before
            // an entry is never its own.
            if (++pstPlayer->m_ucRepeats >= pstEntries[ucEntry].m_ucRepeat)
                return false;
            ANI_fn_lResetPlayState(pstEntries[ucEntry].m_pstAnimation, pstPlayer->m_pstPlayState, pstObject,
                                   bBackwards, bDrive);
        } else {
            pstPlayer->m_ucEntry = ucNext;
            pstPlayer->m_ucRepeats = 0;
            // The slot already holds a play state, so this reuses it and binds it to the new
            // entry, starting from the end when playing backwards.
            ANI_fn_lStartAnimation(&pstPlayer->m_pstPlayState, pstEntries[ucNext].m_pstAnimation, pstObject,
                                   bBackwards, bDrive);
        }
    }
    return false;
}
