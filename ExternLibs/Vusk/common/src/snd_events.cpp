/*
 * Binds loaded event blocks to the objects they refer to, undoes that binding, and answers queries
 * about an event. SND_fn_bInitBinEvent replaces editor ids inside the block with object manager
 * entries and sets the bound word; the queries then follow those entries, and
 * SND_fn_vReleaseEventReferences gives them back while the bound word is set. Loop mode, storage,
 * channel and track layout are found by recursion through StopNGo, switch and multi events down to
 * resource events, where the resource functions answer. One SND_st_WalkBudget serves a whole walk
 * and nesting is capped, so events that refer to each other still come to an end.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/core/trov_rand.h"
#include "trov/core/trov_system.h"

#include <cstdio>
#include <cstring>

namespace {

// Entries a Layout can hold; TrackLayout hands this to the resource code as the capacity and caps
// the returned count with it.
constexpr u32 kMaxLayout = 64;
// The editor id that stands for no reference; BindEvent and BindResource turn it into entry 0
// without a lookup.
constexpr u32 kNone = 0xFFFFFFFFu;

const _SND_tdstBlockEvent* Block(const SNDObjectHandle& hEvent)
{
    return static_cast<const _SND_tdstBlockEvent*>(hEvent.GetObject());
}

// Object id recorded in the manager's entry for the handle, or 0 when there is no manager, the
// handle's id is 0 or no entry is found.
u32 IdOf(const SNDObjectHandle& hHandle)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    const SND_st_AtomicEntry* pEntry = pManager && hHandle.GetId() ? pManager->GetEntry(hHandle.GetId()) : nullptr;
    return pEntry ? pEntry->m_ulId : 0;
}

// Reads an event word as an object manager entry. The word holds one only after
// SND_fn_bInitBinEvent has bound it; before that it is still an editor id.
SNDObjectHandle Reference(const _SND_tdstBlockEvent* pEvent, u32 ulOffset)
{
    return SNDObjectHandle(SND_fn_ulEventWord(pEvent, ulOffset));
}

// The events a switch (its cases by editor id, then its default event when
// loaded) or a multi (its list) answers for, in order; fn answers false to
// stop the walk. A case or list entry that is not loaded is handed over too.
template <class F>
void ForEachSubEvent(const _SND_tdstBlockEvent* pEvent, F fn)
{
    // Whatever is not a switch is read as a multi, so callers must check the type first.
    u32 ulCount = 0;
    if (SND_fn_ulEventType(pEvent) == SND_E_Event_Switch) {
        const SND_st_SwitchCase* pCases = SND_fn_pstGetSwitchCases(pEvent, &ulCount);
        // Lists sit at any byte offset of the event data: read by copy.
        for (u32 i = 0; i < ulCount; ++i) {
            SND_st_SwitchCase stCase;
            std::memcpy(&stCase, pCases + i, sizeof stCase);
            // Cases keep their editor ids after binding and are looked up on each walk, while a
            // multi's list already holds entries.
            if (!fn(SND_fn_hGetSoundEventHandleFromEditorId(stCase.m_ulEventEditorId)))
                return;
        }
        const SNDObjectHandle hDefault = Reference(pEvent, SND_C_ulEventSwitchDefaultOffset);
        // A default that is not loaded is passed over in silence, so it can't make a query fail
        // the way a case that is not loaded does.
        if (!hDefault.IsEmpty() && hDefault.GetObject())
            fn(hDefault);
    } else {
        const u32* pulEvents = SND_fn_pulGetMultiEvents(pEvent, &ulCount);
        for (u32 i = 0; i < ulCount; ++i) {
            u32 ulEntry;
            std::memcpy(&ulEntry, pulEvents + i, sizeof ulEntry);
            if (!fn(SNDObjectHandle(ulEntry)))
                return;
        }
    }
}

bool IsLoaded(const SNDObjectHandle& hEvent)
{
    return !hEvent.IsEmpty() && hEvent.GetObject();
}

// Answers 2 as soon as one sub-event loops, 0 when some part can't be told, and 1 when each
// sub-event answered 1. Sub-events answering 1, 0, 2 give 2, since a loop outweighs an unknown; 1,
// 0, 1 give 0. An empty list gives 1.
s32 LoopMode(const SNDObjectHandle& hEvent, u32 ulDepth, SND_st_WalkBudget* pBudget)
{
    const _SND_tdstBlockEvent* pEvent = Block(hEvent);
    // The depth cap ends an event that contains itself; the budget, shared by all branches, also
    // bounds wide trees that stay shallow.
    if (!pEvent || !pBudget->Take() || ulDepth >= SND_C_ulMaxNesting)
        return 0;
    const u32 ulType = SND_fn_ulEventType(pEvent);
    if (SND_fn_bIsResourceEventType(ulType))
        return SND_fn_lGetResourceLoopMode(Reference(pEvent, SND_C_ulEventReferenceOffset), pBudget);
    // A StopNGo is judged by its second reference; its first plays no part in these walks.
    if (ulType == SND_E_Event_StopNGo)
        return LoopMode(Reference(pEvent, SND_C_ulEventSecondReferenceOffset), ulDepth + 1, pBudget);
    if (ulType != SND_E_Event_Switch && ulType != SND_E_Event_Multi)
        return 0;
    bool bLooping = false;
    bool bIncomplete = false;
    ForEachSubEvent(pEvent, [&](const SNDObjectHandle& hSub) {
        const s32 lMode = IsLoaded(hSub) ? LoopMode(hSub, ulDepth + 1, pBudget) : 0;
        bLooping = lMode == 2;
        bIncomplete = bIncomplete || lMode == 0;
        // Stopping at the first loop keeps bLooping true; another pass would overwrite it.
        return !bLooping && !pBudget->Spent();
    });
    return bLooping ? 2 : (bIncomplete ? 0 : 1);
}

// ORs the flags of each reachable resource event into pulFlags, which is not cleared here, so the
// caller chooses the starting value. The top bit, 0x80000000, marks a part that could not be
// examined: not loaded, nested too deep, past the budget or of an unknown type.
void StorageFlags(const SNDObjectHandle& hEvent, u32* pulFlags, bool bPositioning, u32 ulDepth,
                  SND_st_WalkBudget* pBudget)
{
    const _SND_tdstBlockEvent* pEvent = Block(hEvent);
    if (!pEvent || !pBudget->Take() || ulDepth >= SND_C_ulMaxNesting) {
        *pulFlags |= 0x80000000u;
        return;
    }
    const u32 ulType = SND_fn_ulEventType(pEvent);
    if (ulType > SND_E_Event_Multi) {
        *pulFlags |= 0x80000000u;
    } else if (SND_fn_bIsResourceEventType(ulType)) {
        // Bit 1 is set for a nonzero positioned word and bit 2 for a zero one, so a multi holding
        // one event of each kind ends up with 3.
        if (bPositioning)
            *pulFlags |= SND_fn_ulEventWord(pEvent, SND_C_ulEventPositionedOffset) ? 1 : 2;
        else
            SND_fn_vGetResourceStorageFlags(Reference(pEvent, SND_C_ulEventReferenceOffset), pulFlags, pBudget);
    } else if (ulType == SND_E_Event_StopNGo) {
        StorageFlags(Reference(pEvent, SND_C_ulEventSecondReferenceOffset), pulFlags, bPositioning, ulDepth + 1,
                     pBudget);
    } else if (ulType == SND_E_Event_Switch || ulType == SND_E_Event_Multi) {
        ForEachSubEvent(pEvent, [&](const SNDObjectHandle& hSub) {
            if (IsLoaded(hSub))
                StorageFlags(hSub, pulFlags, bPositioning, ulDepth + 1, pBudget);
            else
                *pulFlags |= 0x80000000u;
            return !pBudget->Spent();
        });
    }
}

// Finds the one channel the sub-events agree on, -2 meaning none. Sub-events that answer -2 are
// ignored: 3, -2, 3 gives 3, while 3 and 4 set pulConflict. The caller must clear pulConflict
// first, because a nonzero value ends the walk at the first sub-event with -2.
s32 MTTChannel(const SNDObjectHandle& hEvent, u32* pulConflict, u32 ulDepth, SND_st_WalkBudget* pBudget)
{
    const _SND_tdstBlockEvent* pEvent = Block(hEvent);
    if (!pEvent || !pBudget->Take() || ulDepth >= SND_C_ulMaxNesting)
        return -2;
    const u32 ulType = SND_fn_ulEventType(pEvent);
    if (SND_fn_bIsResourceEventType(ulType))
        return SND_fn_lGetResourceMTTChannel(Reference(pEvent, SND_C_ulEventReferenceOffset), pulConflict, pBudget);
    if (ulType == SND_E_Event_StopNGo)
        return MTTChannel(Reference(pEvent, SND_C_ulEventSecondReferenceOffset), pulConflict, ulDepth + 1, pBudget);
    if (ulType != SND_E_Event_Switch && ulType != SND_E_Event_Multi)
        return -2;
    s32 lResult = -2;
    bool bEnded = false;
    ForEachSubEvent(pEvent, [&](const SNDObjectHandle& hSub) {
        // A sub-event that is not loaded makes the answer for the whole list -2, even if earlier
        // ones agreed, since its channel might differ.
        if (*pulConflict || !IsLoaded(hSub) || pBudget->Spent()) {
            bEnded = true;
            return false;
        }
        const s32 lChannel = MTTChannel(hSub, pulConflict, ulDepth + 1, pBudget);
        if (lChannel != -2) {
            if (lResult == -2)
                lResult = lChannel;
            else if (lChannel != lResult)
                *pulConflict = 1;
        }
        return true;
    });
    return bEnded ? -2 : lResult;
}

// A type no event has, reported with the event's editor id.
void ReportEventType(const char* szFormat, const _SND_tdstBlockEvent* pEvent)
{
    // Both formats passed in take the type first and the editor id second, matching the argument
    // order below.
    char acText[96];
    std::snprintf(acText, sizeof acText, szFormat, SND_fn_ulEventType(pEvent),
                  SND_fn_ulEventWord(pEvent, SND_C_ulEventEditorIdOffset));
    SND_fn_vDisplayErrorEx(22, acText, SND_C_ulErrorLevelError);
}

// Track entries gathered for one event; just the first m_ulCount of them are meaningful, the rest
// are left unset.
struct Layout {
    u32 m_aulEntries[kMaxLayout];
    u32 m_ulCount;
};

// Fills pLayout with the layout shared by the sub-events and answers whether they all gave the
// same one. On false pLayout may still hold the first layout found, so the result and the count
// have to be read separately.
bool TrackLayout(const SNDObjectHandle& hEvent, Layout* pLayout, u32 ulDepth, SND_st_WalkBudget* pBudget)
{
    const _SND_tdstBlockEvent* pEvent = Block(hEvent);
    // Cleared before any early return, because callers pass a Layout that was never initialised
    // and read its count even on failure.
    pLayout->m_ulCount = 0;
    if (!pEvent || !pBudget->Take() || ulDepth >= SND_C_ulMaxNesting)
        return false;
    const u32 ulType = SND_fn_ulEventType(pEvent);
    if (ulType > SND_E_Event_Multi) {
        ReportEventType("Unknown sound event type %u of event 0x%08x.", pEvent);
        return false;
    }
    if (SND_fn_bIsResourceEventType(ulType)) {
        u32 ulCount = 0;
        const bool bOk = SND_fn_bGetResourceTrackLayout(Reference(pEvent, SND_C_ulEventReferenceOffset), kMaxLayout,
                                                        pLayout->m_aulEntries, &ulCount, pBudget);
        // The count is capped so that later copies and compares stay inside the 64 entries.
        pLayout->m_ulCount = ulCount < kMaxLayout ? ulCount : kMaxLayout;
        return bOk;
    }
    if (ulType == SND_E_Event_StopNGo)
        return TrackLayout(Reference(pEvent, SND_C_ulEventSecondReferenceOffset), pLayout, ulDepth + 1, pBudget);
    if (ulType != SND_E_Event_Switch && ulType != SND_E_Event_Multi)
        return false;
    bool bResult = true;
    const bool bMulti = ulType == SND_E_Event_Multi;
    ForEachSubEvent(pEvent, [&](const SNDObjectHandle& hSub) {
        // A multi gives up at an entry that is not loaded. A switch hands such a case on: the call
        // below fails with a count of 0, the result turns false, and the walk goes on so that a
        // later case can still supply a layout.
        if ((bMulti && !IsLoaded(hSub)) || pBudget->Spent()) {
            bResult = false;
            return false;
        }
        Layout stSub;
        // The call stands before bResult in the test so that it still runs after an earlier
        // failure; the other way round, && would skip it and leave stSub unset.
        bResult = TrackLayout(hSub, &stSub, ulDepth + 1, pBudget) && bResult;
        if (stSub.m_ulCount == 0)
            return true;
        // The first layout that is not empty becomes the reference for the rest. With {3, 5}
        // taken, another {3, 5} passes, while {5, 3} or {3} makes the result false: order and
        // length both count.
        if (pLayout->m_ulCount == 0)
            *pLayout = stSub;
        else if (stSub.m_ulCount != pLayout->m_ulCount ||
                 std::memcmp(stSub.m_aulEntries, pLayout->m_aulEntries, stSub.m_ulCount * sizeof(u32)) != 0)
            bResult = false;
        return true;
    });
    return bResult;
}

// ---- binding ----

u32 BindEvent(u32 ulEditorId)
{
    return ulEditorId == kNone ? 0 : SND_fn_pGetBinEvent(ulEditorId);
}

u32 BindResource(u32 ulEditorId)
{
    return ulEditorId == kNone ? 0 : SND_fn_pGetBinRes(ulEditorId);
}

// A {offset, count} list of the event data; false when it reaches beyond it.
bool ListInside(const _SND_tdstBlockEvent* pEvent, u32 ulOffsetWord, u32 ulCountWord, u32 ulItemSize, u32 ulDataSize)
{
    // Held in 64 bits so the size can't wrap: 0x40000000 items of 4 bytes would come to 0 in 32
    // bits and pass as an empty list. The offset counts from the end of the block header, as
    // ulDataSize does.
    const u64 ullCount = SND_fn_ulEventWord(pEvent, ulCountWord);
    return ullCount == 0 || SND_fn_ulEventWord(pEvent, ulOffsetWord) + ullCount * ulItemSize <= ulDataSize;
}

// Gives back one reference taken by binding. Entry 0 means nothing was bound and is skipped.
void ReleaseEntry(u32 ulEntry)
{
    if (ulEntry)
        if (SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager())
            pManager->DecRef(ulEntry);
}

}  // namespace

// These five types keep a resource in their reference word; queries end their walk there and ask
// the resource. The other types refer to events or to nothing.
bool SND_fn_bIsResourceEventType(u32 ulType)
{
    return ulType == SND_E_Event_Play || ulType == SND_E_Event_ExtraPitch || ulType == SND_E_Event_ExtraVolume ||
           ulType == SND_E_Event_ExtraPan || ulType == SND_E_Event_ExtraAll;
}

// Points into the event data that follows the header, or gives null with a count of 0. The address
// may be unaligned, so cases must be copied out and not read in place. The offset is trusted here,
// which is why SND_fn_bEventListsInside has to pass first.
const SND_st_SwitchCase* SND_fn_pstGetSwitchCases(const _SND_tdstBlockEvent* pEvent, u32* pulCount)
{
    const u32 ulCount = SND_fn_ulEventWord(pEvent, SND_C_ulEventSwitchCountOffset);
    *pulCount = ulCount;
    if (!ulCount)
        return nullptr;
    return reinterpret_cast<const SND_st_SwitchCase*>(reinterpret_cast<const u8*>(pEvent + 1) +
                                                      SND_fn_ulEventWord(pEvent, SND_C_ulEventSwitchCasesOffset));
}

// Same layout rules as the switch cases, but with plain 32-bit items: editor ids before binding,
// object manager entries after it.
const u32* SND_fn_pulGetMultiEvents(const _SND_tdstBlockEvent* pEvent, u32* pulCount)
{
    const u32 ulCount = SND_fn_ulEventWord(pEvent, SND_C_ulEventMultiCountOffset);
    *pulCount = ulCount;
    if (!ulCount)
        return nullptr;
    return reinterpret_cast<const u32*>(reinterpret_cast<const u8*>(pEvent + 1) +
                                        SND_fn_ulEventWord(pEvent, SND_C_ulEventMultiListOffset));
}

// Event types that carry no list pass without a test.
bool SND_fn_bEventListsInside(const _SND_tdstBlockEvent* pEvent, u32 ulDataSize)
{
    const u32 ulType = SND_fn_ulEventType(pEvent);
    if (ulType == SND_E_Event_Switch)
        return ListInside(pEvent, SND_C_ulEventSwitchCasesOffset, SND_C_ulEventSwitchCountOffset,
                          sizeof(SND_st_SwitchCase), ulDataSize);
    return ulType != SND_E_Event_Multi ||
           ListInside(pEvent, SND_C_ulEventMultiListOffset, SND_C_ulEventMultiCountOffset, 4, ulDataSize);
}

// Must run once on a freshly loaded block: the words it rewrites held editor ids, and a second run
// would look up entries as if they were ids. Both refusals come before the first reference is
// taken, so a failed event needs no cleanup.
bool SND_fn_bInitBinEvent(_SND_tdstBlockEvent* pEvent, u32 ulDataSize, u32 ulObjectId)
{
    const u32 ulType = SND_fn_ulEventType(pEvent);
    // Cleared first, so that a release after a refusal finds the word at 0 and does not treat raw
    // editor ids as entries to give back.
    SND_fn_vSetEventWord(pEvent, SND_C_ulEventBoundOffset, 0);
    // The refusals name the event as its loader knows it: the object id of
    // an atomic load, else the block's own editor id.
    const u32 ulName = ulObjectId ? ulObjectId : SND_fn_ulEventWord(pEvent, SND_C_ulEventEditorIdOffset);
    char acText[160];
    if (ulType == SND_E_Event_None || ulType > SND_E_Event_Multi) {
        std::snprintf(acText, sizeof acText, "ERROR: Cannot init binary event 0x%08x, unknown event type %u.", ulName,
                      ulType);
        SND_fn_vDisplayError(22, acText);
        return false;
    }
    // The tables are read through their offsets later: they must lie inside
    // the event data before anything is bound.
    if (!SND_fn_bEventListsInside(pEvent, ulDataSize)) {
        std::snprintf(acText, sizeof acText,
                      "Invalid event data size: the %s of event 0x%08x reaches past its %u byte(s) of data.",
                      ulType == SND_E_Event_Switch ? "case table" : "event list", ulName, ulDataSize);
        SND_fn_vDisplayError(8, acText);
        return false;
    }
    // Swaps the editor id in a word for the entry it binds to, in place.
    auto Bind = [pEvent](u32 ulOffset, u32 (*pfnBind)(u32)) {
        SND_fn_vSetEventWord(pEvent, ulOffset, pfnBind(SND_fn_ulEventWord(pEvent, ulOffset)));
    };
    if (SND_fn_bIsResourceEventType(ulType)) {
        Bind(SND_C_ulEventReferenceOffset, &BindResource);
    } else if (ulType == SND_E_Event_Stop) {
        Bind(SND_C_ulEventReferenceOffset, &BindEvent);
    } else if (ulType == SND_E_Event_StopNGo) {
        Bind(SND_C_ulEventReferenceOffset, &BindEvent);
        Bind(SND_C_ulEventSecondReferenceOffset, &BindEvent);
    } else if (ulType == SND_E_Event_Switch) {
        // With no cases the offset has no use and was not checked against the data size, so it is
        // set to 0.
        if (SND_fn_ulEventWord(pEvent, SND_C_ulEventSwitchCountOffset) == 0)
            SND_fn_vSetEventWord(pEvent, SND_C_ulEventSwitchCasesOffset, 0);
        Bind(SND_C_ulEventSwitchDefaultOffset, &BindEvent);
    } else if (ulType == SND_E_Event_Multi) {
        u32 ulCount = 0;
        u32* pulEvents = const_cast<u32*>(SND_fn_pulGetMultiEvents(pEvent, &ulCount));
        if (ulCount == 0)
            SND_fn_vSetEventWord(pEvent, SND_C_ulEventMultiListOffset, 0);
        // Ids and entries are both 32 bits wide, so the list is converted where it lies. An id of
        // 0xFFFFFFFF becomes entry 0, an empty slot that the walks meet as not loaded.
        for (u32 i = 0; i < ulCount; ++i) {
            u32 ulId;
            std::memcpy(&ulId, pulEvents + i, sizeof ulId);
            const u32 ulEntry = BindEvent(ulId);
            std::memcpy(pulEvents + i, &ulEntry, sizeof ulEntry);
        }
    }
    SND_fn_vSetEventWord(pEvent, SND_C_ulEventBoundOffset, 1);
    return true;
}

// Safe to repeat: the bound word is cleared at the end, and each word is zeroed once its reference
// is given back, so nothing is released twice.
void SND_fn_vReleaseEventReferences(_SND_tdstBlockEvent* pEvent)
{
    const u32 ulType = SND_fn_ulEventType(pEvent);
    if (!SND_fn_ulEventWord(pEvent, SND_C_ulEventBoundOffset))
        return;
    auto Drop = [pEvent](u32 ulOffset) {
        ReleaseEntry(SND_fn_ulEventWord(pEvent, ulOffset));
        SND_fn_vSetEventWord(pEvent, ulOffset, 0);
    };
    if (SND_fn_bIsResourceEventType(ulType) || ulType == SND_E_Event_Stop) {
        Drop(SND_C_ulEventReferenceOffset);
    } else if (ulType == SND_E_Event_StopNGo) {
        Drop(SND_C_ulEventSecondReferenceOffset);
        Drop(SND_C_ulEventReferenceOffset);
    } else if (ulType == SND_E_Event_Switch) {
        // Just the default was bound; the cases still hold editor ids and own no reference.
        Drop(SND_C_ulEventSwitchDefaultOffset);
    } else if (ulType == SND_E_Event_Multi) {
        u32 ulCount = 0;
        u32* pulEvents = const_cast<u32*>(SND_fn_pulGetMultiEvents(pEvent, &ulCount));
        for (u32 i = 0; i < ulCount; ++i) {
            u32 ulEntry;
            std::memcpy(&ulEntry, pulEvents + i, sizeof ulEntry);
            ReleaseEntry(ulEntry);
            std::memset(pulEvents + i, 0, sizeof ulEntry);
        }
    }
    SND_fn_vSetEventWord(pEvent, SND_C_ulEventBoundOffset, 0);
}

// ---- queries ----

SNDObjectHandle SND_fn_hGetEventResource(const SNDObjectHandle& hEvent)
{
    // Gives an empty handle for an event that is not loaded or has no resource of its own.
    // StopNGo, switch and multi events are not followed.
    const _SND_tdstBlockEvent* pEvent = Block(hEvent);
    return pEvent && SND_fn_bIsResourceEventType(SND_fn_ulEventType(pEvent))
               ? Reference(pEvent, SND_C_ulEventReferenceOffset)
               : SNDObjectHandle();
}

SndReal SND_fn_rGetEventFadeInTime(const SNDObjectHandle& hEvent)
{
    const _SND_tdstBlockEvent* pEvent = Block(hEvent);
    if (!pEvent)
        return 0;
    const u32 ulType = SND_fn_ulEventType(pEvent);
    // Play counts as a resource event type too, so it must be tested before the general check,
    // which reads a different word.
    if (ulType == SND_E_Event_Play)
        return static_cast<SndReal>(SND_fn_ulEventWord(pEvent, 20));
    if (SND_fn_bIsResourceEventType(ulType))
        return static_cast<SndReal>(SND_fn_ulEventWord(pEvent, 40));
    if (ulType == SND_E_Event_StopNGo)
        return static_cast<SndReal>(SND_fn_ulEventWord(pEvent, 16));
    return 0;
}

// The curve sits 4 past the fade time: 24 after 20 for Play, 20 after 16 for StopNGo, 44 after 40
// for the Extra types. Types without a fade time leave at the zero test and never reach these
// offsets.
s32 SND_fn_lGetEventFadeInCurve(const SNDObjectHandle& hEvent)
{
    const _SND_tdstBlockEvent* pEvent = Block(hEvent);
    if (!pEvent || SND_fn_rGetEventFadeInTime(hEvent) == 0)
        return 0;
    const u32 ulType = SND_fn_ulEventType(pEvent);
    const u32 ulOffset = ulType == SND_E_Event_Play ? 24 : (ulType == SND_E_Event_StopNGo ? 20 : 44);
    return static_cast<s32>(SND_fn_ulEventWord(pEvent, ulOffset));
}

// Draws a pitch factor around SND_C_rOne. Types without a spread word, ExtraAll among them, and a
// spread of 0 give exactly SND_C_rOne without using up a random number.
SndReal SND_fn_rGetEventRandomPitch(const SNDObjectHandle& hEvent)
{
    const _SND_tdstBlockEvent* pEvent = Block(hEvent);
    if (!pEvent)
        return SND_C_rOne;
    const u32 ulType = SND_fn_ulEventType(pEvent);
    SndReal rSpread = 0;
    if (ulType == SND_E_Event_Play)
        rSpread = static_cast<SndReal>(SND_fn_ulEventWord(pEvent, SND_C_ulEventPlaySpreadOffset));
    else if (ulType == SND_E_Event_ExtraPitch || ulType == SND_E_Event_ExtraVolume || ulType == SND_E_Event_ExtraPan)
        rSpread = static_cast<SndReal>(SND_fn_ulEventWord(pEvent, SND_C_ulEventExtraSpreadOffset));
    if (rSpread == 0)
        return SND_C_rOne;
    // Twice a spread past half the range would wrap: it is held there.
    constexpr SndReal kMaxSpread = 0x3FFFFFFF;
    // Doubling 0x3FFFFFFF gives 0x7FFFFFFE, which still fits a signed 32-bit value; 0x40000000
    // doubled would not.
    rSpread = rSpread < -kMaxSpread ? -kMaxSpread : rSpread > kMaxSpread ? kMaxSpread : rSpread;
    // A draw of 0 gives one minus the spread and a draw of 0x7fff gives one plus it. The sum is
    // made in 64 bits and then held between 0 and 0x7FFFFFFF, so a wide spread can't yield a
    // negative pitch.
    const s64 llPitch = s64(SND_C_rOne) - rSpread + SND_fn_rRandomReal(2 * rSpread);
    return static_cast<SndReal>(llPitch < 0 ? 0 : llPitch > 0x7FFFFFFF ? 0x7FFFFFFF : llPitch);
}

s32 SND_fn_lGetEventLoopMode(const SNDObjectHandle& hEvent)
{
    SND_st_WalkBudget stBudget;
    return LoopMode(hEvent, 0, &stBudget);
}

// Adds to the bits already in pulFlags, as StorageFlags does; the positioning query below does the
// same.
void SND_fn_vGetEventStorageFlags(const SNDObjectHandle& hEvent, u32* pulFlags)
{
    SND_st_WalkBudget stBudget;
    StorageFlags(hEvent, pulFlags, false, 0, &stBudget);
}

void SND_fn_vGetEventPositioningFlags(const SNDObjectHandle& hEvent, u32* pulFlags)
{
    SND_st_WalkBudget stBudget;
    StorageFlags(hEvent, pulFlags, true, 0, &stBudget);
}

s32 SND_fn_lGetEventMTTChannel(const SNDObjectHandle& hEvent, u32* pulConflict)
{
    SND_st_WalkBudget stBudget;
    return MTTChannel(hEvent, pulConflict, 0, &stBudget);
}

// For callers that do not ask about conflicts; the flag is still needed inside, as it is what
// stops the walk once channels differ.
s32 SND_fn_lGetEventMTTChannel(const SNDObjectHandle& hEvent)
{
    u32 ulConflict = 0;
    SND_st_WalkBudget stBudget;
    return MTTChannel(hEvent, &ulConflict, 0, &stBudget);
}

// Tests the event itself, its resource and that resource's sound data. Events reached through
// StopNGo, switch or multi are not searched, so a dependency held by a sub-event answers false.
bool SND_fn_bEventDependsOn(const SNDObjectHandle& hEvent, u32 ulAtomicId)
{
    const _SND_tdstBlockEvent* pEvent = Block(hEvent);
    if (!pEvent)
        return false;
    if (ulAtomicId == IdOf(hEvent))
        return true;
    // The kind is encoded in the id's own bits, so ids that can't belong to a resource or sound
    // data are turned away before the resource is looked up.
    const u32 ulKind = ulAtomicId & SND_E_ADOT_MASK;
    if ((ulKind != SND_E_ADOT_Resource && ulKind != SND_E_ADOT_SndData && ulKind != SND_E_ADOT_StreamedSndData) ||
        !SND_fn_bIsResourceEventType(SND_fn_ulEventType(pEvent)))
        return false;
    const SNDObjectHandle hResource = Reference(pEvent, SND_C_ulEventReferenceOffset);
    return ulAtomicId == IdOf(hResource) || SND_fn_bResourceDependsOn(ulAtomicId, hResource);
}

bool SND_fn_bResourceDependsOn(u32 ulAtomicId, const SNDObjectHandle& hResource)
{
    const void* pRes = hResource.GetObject();
    if (!pRes)
        return false;
    const u32 ulKind = ulAtomicId & SND_E_ADOT_MASK;
    if (ulKind == SND_E_ADOT_Resource && ulAtomicId == IdOf(hResource))
        return true;
    const u32 ulType = static_cast<const _tdstBlockResourceMem*>(pRes)->m_ulType;
    if (ulType != SND_C_ulResourceSample && ulType != SND_C_ulResourceMultitrack)
        return false;
    auto IsSndDataObject = [ulAtomicId, ulKind](u32 ulEntry) {
        if (ulKind != SND_E_ADOT_SndData && ulKind != SND_E_ADOT_StreamedSndData)
            return false;
        const SNDObjectHandle hHeld(ulEntry);
        if (ulAtomicId != IdOf(hHeld))
            return false;
        // A streamed id matches on its entry alone, while a SndData id also needs the object to be
        // loaded.
        return ulKind == SND_E_ADOT_StreamedSndData || hHeld.GetObject() != nullptr;
    };
    u32 ulData, ulStreamed, ulPreload;
    // On false ulData is the one entry to compare; on true the id's kind decides between
    // ulStreamed and ulPreload.
    if (!SND_fn_bGetResourceSoundData(pRes, &ulData, &ulStreamed, &ulPreload))
        return IsSndDataObject(ulData);
    if (ulKind == SND_E_ADOT_StreamedSndData)
        return IsSndDataObject(ulStreamed);
    return ulKind == SND_E_ADOT_SndData && ulData && IsSndDataObject(ulPreload);
}

// Known types report as their number plus one, None as 0. Types above Multi give 1, the same code
// a description starts with.
s32 SND_fn_lGetEventTypeCode(u32 ulType)
{
    if (ulType == SND_E_Event_None)
        return 0;
    return ulType <= SND_E_Event_Multi ? static_cast<s32>(ulType) + 1 : 1;
}

// Takes no lock; SND_fn_bGetSoundEventDescription is the locked way in. m_ulRequestMask is read
// from pDesc, so the caller fills it beforehand.
bool fn_bGetSoundEventDescription(const SNDObjectHandle& hEvent, _SND_tdstSoundEventDesc* pDesc)
{
    if (!pDesc)
        return false;
    // These defaults stay in place when the event is not loaded or the mask leaves a field out.
    // The positioning and storage flags get no default here.
    pDesc->m_lTypeCode = 1;
    pDesc->m_lLoopMode = 0;
    pDesc->m_lMTTChannel = -2;
    const _SND_tdstBlockEvent* pEvent = Block(hEvent);
    if (!pEvent) {
        SND_fn_vDisplayErrorEx(8, "fn_bGetSoundEventDescription> pstEventDesc is invalid (NULL)",
                               SND_C_ulErrorLevelError);
        return false;
    }
    const u32 ulMask = pDesc->m_ulRequestMask;
    if (ulMask & SND_C_ulDescTypeCode)
        pDesc->m_lTypeCode = SND_fn_lGetEventTypeCode(SND_fn_ulEventType(pEvent));
    if (ulMask & SND_C_ulDescLoopMode)
        pDesc->m_lLoopMode = SND_fn_lGetEventLoopMode(hEvent);
    if (ulMask & SND_C_ulDescPositioning) {
        SND_fn_vGetEventPositioningFlags(hEvent, &pDesc->m_ulPositioningFlags);
        // The walk adds no bit for an event such as Stop, which has no position; if the field is
        // still 0 it is reported as undetermined.
        if (pDesc->m_ulPositioningFlags == 0)
            pDesc->m_ulPositioningFlags = 0x80000000u;
    }
    if (ulMask & SND_C_ulDescStorage)
        SND_fn_vGetEventStorageFlags(hEvent, &pDesc->m_ulStorageFlags);
    pDesc->m_ulSynth = SND_fn_ulEventWord(pEvent, SND_C_ulEventSynthOffset);
    if (ulMask & SND_C_ulDescMTTChannel)
        pDesc->m_lMTTChannel = SND_fn_lGetEventMTTChannel(hEvent);
    return true;
}

bool SND_fn_bGetSoundEventDescription(const SNDObjectHandle& hEvent, _SND_tdstSoundEventDesc* pDesc)
{
    SND_cl_SoundLockGuard lock;
    // Made after the lock is taken and destroyed before it is released, as locals go in reverse
    // order of declaration.
    const SNDObjectHandle hCopy(hEvent);
    return fn_bGetSoundEventDescription(hCopy, pDesc);
}

// Answers -1 when the event is not loaded, has an unknown type or is not a resource event.
// StopNGo, switch and multi events count among the latter, since their sub-events are not
// followed.
f32 SND_fn_fGetSoundEventDuration(const SNDObjectHandle& hEvent)
{
    SND_cl_SoundLockGuard lock;
    const SNDObjectHandle hCopy(hEvent);
    const _SND_tdstBlockEvent* pEvent = Block(hCopy);
    if (!pEvent)
        return -1.0f;
    const u32 ulType = SND_fn_ulEventType(pEvent);
    if (ulType > SND_E_Event_Multi) {
        ReportEventType("Invalid sound event type %u of event 0x%08x.", pEvent);
        return -1.0f;
    }
    if (!SND_fn_bIsResourceEventType(ulType))
        return -1.0f;
    return SND_fn_fGetResourceValue(SND_fn_ulEventWord(pEvent, SND_C_ulEventReferenceOffset));
}

// pulCount gets the full number of entries even if ulCapacity is smaller: 6 entries with room for
// 4 copies 4 and reports 6, telling the caller what size to provide. Either output pointer may be
// null.
bool SND_fn_bGetEventTrackLayout(const SNDObjectHandle& hEvent, u32 ulCapacity, u32* pulLayout, u32* pulCount)
{
    SND_cl_SoundLockGuard lock;
    const SNDObjectHandle hCopy(hEvent);
    if (!Block(hCopy)) {
        char acText[96];
        std::snprintf(acText, sizeof acText, "Sound event 0x%08x has no track layout: it is not loaded.",
                      hCopy.IsEmpty() ? 0u : SND_fn_ulGetEntryObjectId(hCopy.GetId()));
        SND_fn_vDisplayErrorEx(22, acText, SND_C_ulErrorLevelError);
        return false;
    }
    Layout stLayout;
    SND_st_WalkBudget stBudget;
    const bool bResult = TrackLayout(hCopy, &stLayout, 0, &stBudget);
    for (u32 i = 0; pulLayout && i < ulCapacity && i < stLayout.m_ulCount; ++i)
        pulLayout[i] = stLayout.m_aulEntries[i];
    if (pulCount)
        *pulCount = stLayout.m_ulCount;
    return bResult;
}

// ---- random numbers ----

void SND_fn_vSeedRandom()
{
    MTH_fn_vSeedRand(static_cast<u32>(Trov::GetPerformanceCounter()));
}

// Scales a random integer, divided by 0x7fff, to rMax; a draw of 0x7fff therefore gives about rMax
// itself.
SndReal SND_fn_rRandomReal(SndReal rMax)
{
    return SND_fn_rMulRealRealQuickSnd(SND_fn_rDivRealRealSnd(MTH_fn_lRand(), 0x7fff), rMax);
}

// ---- for the lower half ----

u32 SND_fn_ulGetLoadedEventEntry(s32 lEditorId)
{
    SND_cl_SoundLockGuard lock;
    if (SND_fn_lGetProjectDataLoadMode() < 0)
        return 0;
    const SNDObjectHandle hEvent = SND_fn_hGetAtomicEventHandle(static_cast<u32>(lEditorId));
    // A loaded event's entry outlives this handle.
    return hEvent.GetObject() ? hEvent.GetId() : 0;
}

bool SND_fn_bGetEventTrackEntries(u32 ulEvent, u32 ulMax, u32* pulEntries, u32* pulCount)
{
    u32 ulCount = 0;
    const bool bLayout = SND_fn_bGetEventTrackLayout(SNDObjectHandle(ulEvent), ulMax, pulEntries, &ulCount);
    // Unlike SND_fn_bGetEventTrackLayout, this caps the count at ulMax, so the caller can loop
    // over pulEntries with it directly. The answer also needs at least one entry, so an empty
    // layout is false here.
    if (pulCount)
        *pulCount = ulCount < ulMax ? ulCount : ulMax;
    return bLayout && ulCount > 0;
}
