/*
 * Builds, moves and frees a playing instance of a timeline. Play, jump, move and advance all lead
 * to SEQ_fn_bEvaluateSequence, which borrows a pooled evaluator and runs vEvaluate on it. There
 * the sequence's active bits and cursors are copied in, vCollect gathers the keys with events
 * between the old and new position, vEvaluateTouched hands those with an enabled container and a
 * target to SEQ_fn_vDispatchKey, and the bits, cursors and new position are written back.
 * SEQ_fn_vInitSequence has to come first and SEQ_fn_vFreeSequence last. Evaluations nested in one
 * another share a work budget kept per thread.
 */
#include "engine/world/seq_sequence.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/world/gao_object.h"
#include "engine/world/seq_evaluator.h"
#include "engine/world/seq_named_objects.h"
#include "engine/world/seq_timeline.h"
#include "trov/core/trov_log.h"

namespace {

GAO_st_GameObject** ppTargets(const SEQ_st_Sequence* pSequence)
{
    return ENG_fn_pArrayData<GAO_st_GameObject*>(&pSequence->m_stTargets);
}

bool bDeleted(const GAO_st_GameObject* pObject)
{
    return pObject->m_ucActivityFlags & SEQ_C_ucActivityDeleted;
}

GAO_st_GameObject* pResolveTarget(const SEQ_st_Track* pTrack, GAO_st_GameObject* pOwner)
{
    switch (pTrack->m_ucTargetKind) {
    case SEQ_C_ucTargetOwner:
        return pOwner;
    case SEQ_C_ucTargetName:
        return SEQ_fn_pstGetNamedObject(SEQ_fn_uwTargetName(pTrack));
    default:
        return static_cast<GAO_st_GameObject*>(pTrack->m_pTarget);
    }
}

// Whether the cursors bracket the position: the lower one is the count of
// events at or before it, the upper one the count of events before it.
bool bBrackets(const SEQ_st_Event* pstEvents, u32 n, u32 ulLower, u32 ulUpper, f32 fPosition)
{
    return ulUpper <= ulLower && ulLower <= n && (ulUpper == 0 || pstEvents[ulUpper - 1].m_fTime < fPosition) &&
           (ulUpper == n || pstEvents[ulUpper].m_fTime >= fPosition) &&
           (ulLower == 0 || pstEvents[ulLower - 1].m_fTime <= fPosition) &&
           (ulLower == n || pstEvents[ulLower].m_fTime > fPosition);
}

// Binary search for both cursors, which needs the events in ascending time. With events at 0.2,
// 0.5, 0.5 and 0.8 and position 0.5, one event is before it and three are at or before it, so the
// upper cursor is 1 and the lower 3; at 0.6 both are 3.
void vBracket(const SEQ_st_Event* pstEvents, u32 n, f32 fPosition, u32* pulLower, u32* pulUpper)
{
    const SEQ_st_Event* pEnd = pstEvents + n;
    *pulUpper = u32(std::partition_point(pstEvents, pEnd, [=](const SEQ_st_Event& e) { return e.m_fTime < fPosition; }) -
                    pstEvents);
    *pulLower = u32(std::partition_point(pstEvents, pEnd, [=](const SEQ_st_Event& e) { return e.m_fTime <= fPosition; }) -
                    pstEvents);
}

void vWalk(SEQ_st_Evaluator* pEvaluator, const SEQ_st_Event& stEvent)
{
    const u32 ulKey = stEvent.m_uwKey;
    // A key is listed once however many of its events the walk passes, in the order the walk first
    // meets it, which is also the order of dispatch.
    if (!SEQ_fn_bTestBit(&pEvaluator->m_stTouched, ulKey)) {
        SEQ_fn_vSetBit(&pEvaluator->m_stTouched, ulKey, true);
        const u16 uwKey = u16(ulKey);
        ENG_fn_pArrayPush(&pEvaluator->m_stTouchedList, sizeof(u16), &uwKey);
    }
    const SEQ_st_Key* pKey = SEQ_fn_pstKeyEntries(pEvaluator->m_pstTimeline)[ulKey].m_pstKey;
    const f32 b = pEvaluator->m_fTo;
    // Worked out from the key's range and not flipped per event, so the bit comes out the same
    // whichever of the key's events is walked last.
    SEQ_fn_vSetBit(&pEvaluator->m_stActive, ulKey, pKey->m_fStart <= b && b <= pKey->m_fEnd);
}

// Touches the keys of the events between the two positions and moves the
// cursors to bracket the new one.
void vCollect(SEQ_st_Evaluator* pEvaluator)
{
    const SEQ_st_Timeline* pTimeline = pEvaluator->m_pstTimeline;
    const SEQ_st_Event* pstEvents = SEQ_fn_pstEvents(pTimeline);
    const u32 n = pTimeline->m_stEvents.m_ulCount;
    const f32 a = pEvaluator->m_fFrom;
    const f32 b = pEvaluator->m_fTo;
    u32 ulLower = pEvaluator->m_uwLowerCursor;
    u32 ulUpper = pEvaluator->m_uwUpperCursor;
    // The cursors left by the last evaluation save a search; a position set
    // from elsewhere, or events before -1e-6, make them stale.
    if (!bBrackets(pstEvents, n, ulLower, ulUpper, a))
        vBracket(pstEvents, n, a, &ulLower, &ulUpper);
    // Forwards, the walk starts at the upper cursor, so events exactly at the old position are
    // included, as are those exactly at the new one. With events at 0.2, 0.5, 0.5 and 0.8 and a
    // move from 0.2 to 0.5, it walks the first three and leaves the lower cursor at 3; stepping
    // back over the two at 0.5 puts the upper one at 1.
    if (b > a) {
        u32 i = ulUpper;
        for (; i < n && pstEvents[i].m_fTime <= b; ++i)
            vWalk(pEvaluator, pstEvents[i]);
        ulLower = i;
        while (i > 0 && pstEvents[i - 1].m_fTime >= b)
            --i;
        ulUpper = i;
    } else {
        // Backwards starts from the lower cursor and meets later events first. From 0.5 to 0.2
        // with the same events, it walks indices 2, 1 and 0, sets the upper cursor to 0, and
        // stepping forward over 0.2 sets the lower one to 1.
        u32 i = ulLower;
        for (; i > 0 && pstEvents[i - 1].m_fTime >= b; --i)
            vWalk(pEvaluator, pstEvents[i - 1]);
        ulUpper = i;
        while (i < n && pstEvents[i].m_fTime <= b)
            ++i;
        ulLower = i;
    }
    pEvaluator->m_uwLowerCursor = u16(ulLower);
    pEvaluator->m_uwUpperCursor = u16(ulUpper);
}

void vEvaluateTouched(SEQ_st_Evaluator* pEvaluator)
{
    SEQ_st_Sequence* pSequence = pEvaluator->m_pstSequence;
    const SEQ_st_Timeline* pTimeline = pEvaluator->m_pstTimeline;
    const u16* puwTouched = ENG_fn_pArrayData<u16>(&pEvaluator->m_stTouchedList);
    for (u32 i = 0; i < pEvaluator->m_stTouchedList.m_ulCount; ++i) {
        const SEQ_st_KeyEntry stKey = SEQ_fn_pstKeyEntries(pTimeline)[puwTouched[i]];
        const SEQ_st_ContainerEntry stContainer = SEQ_fn_pstContainerEntries(pTimeline)[stKey.m_pstKey->m_ulContainerIndex];
        if (stContainer.m_pstContainer->m_ulFlags & SEQ_C_ulContainerDisabled)
            continue;
        const u32 ulTrack = stContainer.m_pstContainer->m_ulTrackIndex;
        GAO_st_GameObject* pTarget = ulTrack < pSequence->m_stTargets.m_ulCount ? ppTargets(pSequence)[ulTrack] : nullptr;
        if (!pTarget)
            continue;
        pEvaluator->m_pstTarget = pTarget;
        pEvaluator->m_pstContainer = stContainer.m_pstContainer;
        pEvaluator->m_pstKey = stKey.m_pstKey;
        pEvaluator->m_ulContainerIndex = stKey.m_pstKey->m_ulContainerIndex;
        pEvaluator->m_ulKeyIndex = puwTouched[i];
        // State offsets are relative to the sequence's own block, while the entries belong to the
        // timeline. Without a block, because the states need no bytes or the allocation failed,
        // both state pointers are null and key code has to test them.
        u8* pBlock = pSequence->m_pStateBlock;
        pEvaluator->m_pContainerState = pBlock ? pBlock + stContainer.m_ulStateOffset : nullptr;
        pEvaluator->m_pKeyState = pBlock ? pBlock + stKey.m_ulStateOffset : nullptr;
        SEQ_fn_vDispatchKey(stKey.m_pstKey, pEvaluator);
    }
}

void vEvaluate(SEQ_st_Evaluator* pEvaluator, SEQ_st_Sequence* pSequence, f32 fTo, bool bJump)
{
    SEQ_st_Timeline* pTimeline = pSequence->m_pstTimeline;
    // Begin.
    pEvaluator->m_pstSequence = pSequence;
    pEvaluator->m_pstTimeline = pTimeline;
    if (pSequence->m_pstOwner && bDeleted(pSequence->m_pstOwner))
        pSequence->m_pstOwner = nullptr;
    pEvaluator->m_pstOwner = pSequence->m_pstOwner;
    pEvaluator->m_pstTarget = nullptr;
    pEvaluator->m_pstContainer = nullptr;
    pEvaluator->m_pstKey = nullptr;
    pEvaluator->m_fFrom = pSequence->m_fPosition;
    pEvaluator->m_fTo = fTo;
    pEvaluator->m_bJump = bJump;
    for (u32 i = 0; i < pSequence->m_stTargets.m_ulCount; ++i)
        if (ppTargets(pSequence)[i] && bDeleted(ppTargets(pSequence)[i]))
            ppTargets(pSequence)[i] = nullptr;

    // Collect.
    const u32 ulKeys = pTimeline ? SEQ_fn_ulKeyCount(pTimeline) : 0;
    if (ulKeys == 0) {
        pSequence->m_fPosition = fTo;
        return;
    }
    // Evaluators are pooled and meet timelines of different sizes, so buffers too small for this
    // one grow here. The touched list gets room for all keys up front, which is enough because
    // vWalk lists a key at most once.
    if (pEvaluator->m_stActive.m_ulBitCount < ulKeys) {
        SEQ_fn_vResizeBitSet(&pEvaluator->m_stActive, ulKeys);
        SEQ_fn_vResizeBitSet(&pEvaluator->m_stTouched, ulKeys);
    }
    if (pEvaluator->m_stTouchedList.m_ulCapacity < ulKeys)
        ENG_fn_bArrayResize(&pEvaluator->m_stTouchedList, sizeof(u16), ulKeys);
    const u32 ulBytes = SEQ_fn_ulBitBytes(ulKeys);
    // The sequence's bits were sized from this timeline's key count in SEQ_fn_vInitSequence, so
    // m_pstTimeline must not be exchanged without building the sequence anew.
    std::memcpy(pEvaluator->m_stActive.m_pBytes, pSequence->m_stActive.m_pBytes, ulBytes);
    std::memset(pEvaluator->m_stTouched.m_pBytes, 0, ulBytes);
    pEvaluator->m_stTouchedList.m_ulCount = 0;
    pEvaluator->m_uwLowerCursor = pSequence->m_uwLowerCursor;
    pEvaluator->m_uwUpperCursor = pSequence->m_uwUpperCursor;
    if (fTo != pEvaluator->m_fFrom)
        vCollect(pEvaluator);

    // Evaluate.
    vEvaluateTouched(pEvaluator);

    // End.
    std::memcpy(pSequence->m_stActive.m_pBytes, pEvaluator->m_stActive.m_pBytes, ulBytes);
    pSequence->m_uwLowerCursor = pEvaluator->m_uwLowerCursor;
    pSequence->m_uwUpperCursor = pEvaluator->m_uwUpperCursor;
    pSequence->m_fPosition = fTo;
}

void vMoveTo(f32 fPosition, SEQ_st_Sequence* pSequence, bool bJump)
{
    // std::clamp lets a NaN through, as its comparisons with the bounds are both false, so it is
    // dropped here and the sequence stays put. Infinities are clamped to the ends.
    if (std::isnan(fPosition))
        return;
    SEQ_fn_bEvaluateSequence(pSequence, std::clamp(fPosition, SEQ_C_fBeforeStart, SEQ_C_fAfterEnd), bJump);
}

}  // namespace

void SEQ_fn_vInitSequence(SEQ_st_Sequence* pSequence, GAO_st_GameObject* pOwner, SEQ_st_Timeline* pTimeline)
{
    *pSequence = SEQ_st_Sequence{};
    pSequence->m_pstTimeline = pTimeline;
    pSequence->m_pstOwner = pOwner;
    pSequence->m_fPosition = SEQ_C_fBeforeStart;
    pSequence->m_fDuration = 1.0f;
    if (!pTimeline)
        return;
    pSequence->m_fDuration = pTimeline->m_fDuration;
    pSequence->m_ulStateSize = pTimeline->m_ulStateSize;
    SEQ_fn_vInitBitSet(SEQ_fn_ulKeyCount(pTimeline), &pSequence->m_stActive);
    if (pSequence->m_ulStateSize) {
        pSequence->m_pStateBlock = static_cast<u8*>(ENG_fn_pAlignedAlloc16(pSequence->m_ulStateSize));
        if (pSequence->m_pStateBlock)
            std::memset(pSequence->m_pStateBlock, 0, pSequence->m_ulStateSize);
    }
    const u32 ulTracks = pTimeline->m_stTracks.m_ulCount;
    // If room for the targets cannot be had, the list stays empty, and vEvaluateTouched treats a
    // track index beyond its count as a track without target.
    if (ENG_fn_bArrayResize(&pSequence->m_stTargets, sizeof(GAO_st_GameObject*), ulTracks)) {
        auto** ppTracks = ENG_fn_pArrayData<SEQ_st_Track*>(&pTimeline->m_stTracks);
        for (u32 i = 0; i < ulTracks; ++i)
            *static_cast<GAO_st_GameObject**>(ENG_fn_pArrayPushRaw(&pSequence->m_stTargets, sizeof(void*))) =
                pResolveTarget(ppTracks[i], pOwner);
    }
    // Containers are set up before keys, and SEQ_fn_vFreeSequence releases keys before containers,
    // so a container's state exists for as long as the states of its keys.
    if (u8* pBlock = pSequence->m_pStateBlock) {
        for (u32 i = 0; i < pTimeline->m_stContainers.m_ulCount; ++i) {
            const SEQ_st_ContainerEntry& stEntry = SEQ_fn_pstContainerEntries(pTimeline)[i];
            stEntry.m_pstContainer->vInitState(pBlock + stEntry.m_ulStateOffset);
        }
        for (u32 i = 0; i < SEQ_fn_ulKeyCount(pTimeline); ++i) {
            const SEQ_st_KeyEntry& stEntry = SEQ_fn_pstKeyEntries(pTimeline)[i];
            stEntry.m_pstKey->vInitState(pBlock + stEntry.m_ulStateOffset);
        }
    }
}

void SEQ_fn_vFreeSequence(SEQ_st_Sequence* pSequence)
{
    // Kept aside because the reset below clears the member. The timeline is released last, since
    // the state releases are calls on its containers and keys.
    SEQ_st_Timeline* pTimeline = pSequence->m_pstTimeline;
    if (u8* pBlock = pSequence->m_pStateBlock) {
        if (pTimeline) {
            for (u32 i = 0; i < SEQ_fn_ulKeyCount(pTimeline); ++i) {
                const SEQ_st_KeyEntry& stEntry = SEQ_fn_pstKeyEntries(pTimeline)[i];
                stEntry.m_pstKey->vReleaseState(pBlock + stEntry.m_ulStateOffset);
            }
            for (u32 i = 0; i < pTimeline->m_stContainers.m_ulCount; ++i) {
                const SEQ_st_ContainerEntry& stEntry = SEQ_fn_pstContainerEntries(pTimeline)[i];
                stEntry.m_pstContainer->vReleaseState(pBlock + stEntry.m_ulStateOffset);
            }
        }
        ENG_fn_vAlignedFree16(pBlock);
    }
    ENG_fn_vArrayFree(&pSequence->m_stTargets);
    SEQ_fn_vFreeBitSet(&pSequence->m_stActive);
    *pSequence = SEQ_st_Sequence{};
    SEQ_fn_vReleaseTimeline(pTimeline);
}

void SEQ_fn_vPlayTimeline(u8 ucDirection, SEQ_st_Sequence* pSequence)
{
    pSequence->m_ucDirection = ucDirection;
    pSequence->m_bEnded = 0;
    if (pSequence->m_bPlaying)
        return;
    pSequence->m_bPlaying = 1;
    SEQ_fn_bEvaluateSequence(pSequence, pSequence->m_fPosition, false);
}

void SEQ_fn_vJumpTimelineTo(f32 fPosition, SEQ_st_Sequence* pSequence)
{
    vMoveTo(fPosition, pSequence, true);
}

void SEQ_fn_vMoveTimelineTo(f32 fPosition, SEQ_st_Sequence* pSequence)
{
    vMoveTo(fPosition, pSequence, false);
}

void SEQ_fn_vAdvanceTimeline(f32 fSeconds, SEQ_st_Sequence* pSequence)
{
    f32 fPosition = pSequence->m_fPosition;
    bool bEnds = false;
    if (pSequence->m_bPlaying) {
        // The position is a fraction of the duration: 0.1 s of a 4 s timeline moves it by 0.025.
        // With a duration of 0, a positive time gives infinity, so the end is reached at once,
        // while 0 s gives NaN and the step is dropped below.
        const f32 fStep = fSeconds / pSequence->m_fDuration;
        if (pSequence->m_ucDirection == 0) {
            fPosition += fStep;
            bEnds = fPosition >= SEQ_C_fAfterEnd;
        } else {
            fPosition -= fStep;
            bEnds = fPosition <= SEQ_C_fBeforeStart;
        }
        if (std::isnan(fPosition))
            return;
        // A negative step cannot carry the sequence out of its course either.
        fPosition = std::clamp(fPosition, SEQ_C_fBeforeStart, SEQ_C_fAfterEnd);
    }
    // Without a free evaluator the sequence keeps playing from the same position; the seconds of
    // this step are not made up later.
    if (!SEQ_fn_bEvaluateSequence(pSequence, fPosition, false))
        return;
    if (bEnds) {
        pSequence->m_bPlaying = 0;
        pSequence->m_bEnded = 1;
    }
}

namespace {

// The outermost evaluation under way on this thread and what its nested
// starts have left.
struct NestedStarts {
    u32 m_ulEvaluating = 0;
    u32 m_ulLeft = 0;
    bool m_bLogged = false;
};
thread_local NestedStarts t_stStarts;

}  // namespace

bool SEQ_fn_bChargeNestedStart(u32 ulWork)
{
    NestedStarts& s = t_stStarts;
    if (s.m_ulEvaluating == 0)
        return true;
    if (s.m_ulLeft < ulWork) {
        // One refusal empties the budget, so a smaller start after it is refused too: with 5 left,
        // a charge of 8 fails and so does a charge of 1 after it.
        s.m_ulLeft = 0;
        if (!s.m_bLogged)
            Trov::LogF(Trov::LogWarning,
                       "Timeline: a step's nested keys start more than their work of %u allows; the rest not started\n",
                       SEQ_C_ulNestedStartWork);
        s.m_bLogged = true;
        return false;
    }
    s.m_ulLeft -= ulWork;
    return true;
}

bool SEQ_fn_bEvaluateSequence(SEQ_st_Sequence* pSequence, f32 fTo, bool bJump)
{
    SEQ_st_Evaluator* pEvaluator = SEQ_fn_pstTakeEvaluator();
    if (!pEvaluator)
        return false;
    NestedStarts& s = t_stStarts;
    // Only the outermost evaluation refills the budget; nested ones draw on what is left. The
    // count rises after an evaluator was obtained, so the early return above leaves it balanced.
    if (s.m_ulEvaluating++ == 0) {
        s.m_ulLeft = SEQ_C_ulNestedStartWork;
        s.m_bLogged = false;
    }
    vEvaluate(pEvaluator, pSequence, fTo, bJump);
    --s.m_ulEvaluating;
    SEQ_fn_vReturnEvaluator(pEvaluator);
    return true;
}

u8 SEQ_fn_ucMovementCode(const SEQ_st_Evaluator* pEvaluator)
{
    if (pEvaluator->m_bJump)
        return SEQ_C_ucJump;
    if (pEvaluator->m_fFrom < pEvaluator->m_fTo)
        return SEQ_C_ucForwards;
    if (pEvaluator->m_fFrom > pEvaluator->m_fTo)
        return SEQ_C_ucBackwards;
    return SEQ_C_ucStill;
}

void SEQ_fn_vDispatchKey(SEQ_st_Key* pKey, SEQ_st_Evaluator* pEvaluator)
{
    const f32 a = pEvaluator->m_fFrom;
    const f32 b = pEvaluator->m_fTo;
    // Each movement code has four bits of the mask. A mask of 0x00F0 shifted by 4 for backwards
    // gives 0xF, and 0 for the other codes, so such a key reacts to backward movement alone.
    const u32 ulBits = (u32(pKey->m_uwTriggerMask) >> (4 * SEQ_fn_ucMovementCode(pEvaluator))) & 0xFu;
    // Both ends belong to the range. For a key over 0.2 to 0.5, moving from 0.1 to 0.5 enters it,
    // 0.5 to 0.6 leaves it and 0.1 to 0.6 crosses it.
    const bool bFromInside = pKey->m_fStart <= a && a <= pKey->m_fEnd;
    const bool bToInside = pKey->m_fStart <= b && b <= pKey->m_fEnd;
    if (bFromInside && bToInside) {
        if (ulBits & SEQ_C_uwTriggerInside)
            pKey->vInside(pEvaluator);
    } else if (bFromInside) {
        if (ulBits & SEQ_C_uwTriggerLeft)
            pKey->vLeft(pEvaluator);
    } else if (bToInside) {
        if (ulBits & SEQ_C_uwTriggerEntered)
            pKey->vEntered(pEvaluator);
    } else if ((a < pKey->m_fStart && b > pKey->m_fEnd) || (a > pKey->m_fEnd && b < pKey->m_fStart)) {
        if (ulBits & SEQ_C_uwTriggerCrossed)
            pKey->vCrossed(pEvaluator);
    }
}

u32 SEQ_fn_ulSequenceStateWord(const SEQ_st_Sequence* pSequence, u8 ucByte)
{
    u32 ulWord;
    if (pSequence->m_bPlaying)
        ulWord = pSequence->m_ucDirection ? 0x300u : 0x200u;
    else
        ulWord = pSequence->m_bEnded ? 0u : 0x100u;
    return ulWord | ucByte;
}
