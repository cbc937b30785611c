/*
 * Keeps the list of theme channels, each playing one theme after another on a single transition
 * voice. An added theme becomes a playlist of its loaded parts: the current one if the channel has
 * none, otherwise the next. The next-part callback chooses and queues a part ahead of time; the
 * part-changed callback later moves the time and the playing playlist on to what is heard.
 * Replaced playlists wait in the old list, because pending entries and callers may still point at
 * them. Public entry points take the tool lock, apart from the list getter, whose caller must hold
 * it.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/core/trov_cell.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

using ToolLock = SND_cl_ToolLockGuard;

// Marks a playlist that has ended. IsOldAndEnded compares with exactly this value, so it must stay
// different from kTimeUnknown, while tests for a negative time catch both.
constexpr f32 kTimeNone = -2.0f;
// Stands for a length or position that cannot be told. A sum that meets it becomes unknown too,
// and later additions leave it so.
constexpr f32 kTimeUnknown = -1.0f;
// A playlist longer than this comes from damaged repeat counts.
constexpr u64 kMaxEntries = 1u << 20;
// Key of a pending entry that means the end part, which lies outside m_aParts. kMaxEntries keeps
// real indices far below it.
constexpr u32 kEndIndexKey = 0xFFFFFFFFu;

// Null before the start and after the stop, so code that walks the list checks it first.
sndCList* g_pChannels = nullptr;

SND_st_ResVoice* NoVoice()
{
    // All bits set is a second failure answer beside null; StartChannel tests a new voice for
    // both.
    return reinterpret_cast<SND_st_ResVoice*>(~uintptr_t(0));
}

const _tdstBlockResourceMem* ThemeOf(const SThemePlaylist* pPlaylist)
{
    // The playlist keeps a handle to its theme, and the result may be null; ThemeWord and
    // ThemeFloat then answer 0.
    return pPlaylist ? static_cast<const _tdstBlockResourceMem*>(pPlaylist->m_hTheme.GetObject()) : nullptr;
}

u32 ThemeWord(const SThemePlaylist* pPlaylist, u32 ulOffset)
{
    const _tdstBlockResourceMem* pTheme = ThemeOf(pPlaylist);
    return pTheme ? SND_fn_ulResourceWord(pTheme, ulOffset) : 0;
}

f32 ThemeFloat(const SThemePlaylist* pPlaylist, u32 ulOffset)
{
    const _tdstBlockResourceMem* pTheme = ThemeOf(pPlaylist);
    return pTheme ? SND_fn_fResourceFloat(pTheme, ulOffset) : 0.0f;
}

bool TrackMutesFollow(const SThemePlaylist* pPlaylist)
{
    return pPlaylist && ThemeWord(pPlaylist, SND_C_ulThemeModeOffset) == SND_C_ulThemeModeTrackMutes;
}

f32 Duration(const SThemePart* pPart)
{
    return pPart ? SND_fn_fGetResourceValue(pPart->m_stRecord.m_ulPart) : kTimeUnknown;
}

// ---- playlists ----

// Calls the visitor with every part record the theme's playlist holds, in
// order: the first pass takes every part, later passes start at the start
// index; a group start adds its group (up to the part that ends it) as many
// times as its repeat count; parts that are not loaded are left out.
template <class F>
void WalkTheme(const _tdstBlockResourceMem* pTheme, F&& fnVisit)
{
    u32 ulCount = 0;
    const SND_st_ThemePartRecord* pParts = SND_fn_pstGetThemeParts(pTheme, &ulCount);
    const u32 ulPlayCount = SND_fn_ulResourceWord(pTheme, SND_C_ulThemePlayCountOffset);
    const u32 ulStart = SND_fn_ulResourceWord(pTheme, SND_C_ulThemeStartIndexOffset);
    auto visit = [&](const SND_st_ThemePartRecord& rRecord) {
        if (SND_fn_pstGetLoadedResource(rRecord.m_ulPart))
            fnVisit(rRecord);
    };
    // A play count of 0 means endless play: the list is laid out once here and SelectPart goes
    // back to the start index. With parts A B C, start index 1 and play count 3, the walk gives A
    // B C, B C, B C.
    const u32 ulPasses = ulPlayCount ? ulPlayCount : 1;
    for (u32 ulPass = 0; ulPass < ulPasses; ++ulPass) {
        for (u32 i = ulPass == 0 ? 0 : ulStart; i < ulCount;) {
            const SND_st_ThemePartRecord& rRecord = pParts[i];
            // A later pass can start inside a group. It then meets no group start, and the rest of
            // that group is taken once, part by part.
            if (!rRecord.m_ulGroupStart) {
                visit(rRecord);
                ++i;
                continue;
            }
            u32 ulLast = i;
            // A group without an end mark runs to the last record, and the bound keeps the search
            // inside the list. A record that both starts and ends a group forms a group of one.
            while (!pParts[ulLast].m_ulGroupEnd && ulLast + 1 < ulCount)
                ++ulLast;
            // A, then B C as a group with repeat count 2, then D gives A B C B C D. A repeat count
            // of 0 leaves the group out altogether.
            for (u32 r = 0; r < rRecord.m_ulRepeatCount; ++r)
                for (u32 k = i; k <= ulLast; ++k)
                    visit(pParts[k]);
            i = ulLast + 1;
        }
    }
}

void DestroyPlaylist(SThemePlaylist* pPlaylist)
{
    if (!pPlaylist)
        return;
    // The object was built by placement new in memory from SND_fn_pAlloc, so its destructor is
    // called by hand before the memory goes back.
    pPlaylist->~SThemePlaylist();
    SND_fn_vFree(pPlaylist);
}

// Walks the theme twice, once to count and once to fill. The second walk writes without a bounds
// check of its own, so it relies on the same parts being loaded both times.
SThemePlaylist* BuildPlaylist(u32 ulTheme)
{
    const _tdstBlockResourceMem* pTheme = SND_fn_pstGetLoadedResource(ulTheme);
    if (!pTheme || pTheme->m_ulType != SND_C_ulResourceTheme)
        return nullptr;
    u64 ullEntries = 0;
    WalkTheme(pTheme, [&](const SND_st_ThemePartRecord&) { ++ullEntries; });
    // The count is kept in 64 bits and checked before the cast to u32 below, so large repeat
    // counts cannot wrap to a small size.
    if (ullEntries > kMaxEntries)
        return nullptr;
    void* pMemory = SND_fn_pAlloc(sizeof(SThemePlaylist), alignof(SThemePlaylist));
    if (!pMemory)
        return nullptr;
    auto* pPlaylist = new (pMemory) SThemePlaylist{};
    pPlaylist->m_hTheme = SNDObjectHandle(ulTheme);
    pPlaylist->m_ulSkip = SND_C_ulThemeNoJump;
    if (ullEntries && !pPlaylist->m_aParts.Resize(static_cast<u32>(ullEntries))) {
        DestroyPlaylist(pPlaylist);
        return nullptr;
    }
    u32 ulIndex = 0;
    WalkTheme(pTheme, [&](const SND_st_ThemePartRecord& rRecord) {
        // The index stored is the position in the unrolled playlist, not in the theme's part list:
        // a part repeated three times has three entries with three indices.
        pPlaylist->m_aParts[ulIndex] = {rRecord, ulIndex};
        ++ulIndex;
    });
    const u32 ulEnd = SND_fn_ulResourceWord(pTheme, SND_C_ulThemeEndPartOffset);
    if (SND_fn_pstGetLoadedResource(ulEnd)) {
        // The end part gets the index just past the entries, for example 5 when they are 0 to 4.
        // The entry after it would be 6, so SelectPart cannot run from the end part back into the
        // list.
        pPlaylist->m_stEndPart = {{ulEnd, 0, 0, 0}, ulIndex};
        // This points into the playlist itself, so a playlist must not be copied or moved once
        // built.
        pPlaylist->m_pEndPart = &pPlaylist->m_stEndPart;
    }
    return pPlaylist;
}

u32 EntryCount(const SThemePlaylist* pPlaylist)
{
    return pPlaylist->m_aParts.GetCount();
}

SThemePart* FirstEntry(SThemePlaylist* pPlaylist)
{
    return EntryCount(pPlaylist) ? &pPlaylist->m_aParts[0] : nullptr;
}

// Decides by address whether a part belongs to this playlist, since a channel's part pointers can
// outlive a change of playlist. The end part is checked apart, as it is not in the array.
bool HoldsPart(SThemePlaylist* pPlaylist, const SThemePart* pPart)
{
    if (!pPlaylist || !pPart)
        return false;
    if (pPart == pPlaylist->m_pEndPart)
        return true;
    const SThemePart* pFirst = FirstEntry(pPlaylist);
    return pFirst && pPart >= pFirst && pPart < pFirst + EntryCount(pPlaylist);
}

// Turns a pending entry back into its part. An index outside the playlist gives null, which
// callers have to allow for.
SThemePart* PartOfChange(const sndCListNode* pNode)
{
    auto* pPlaylist = static_cast<SThemePlaylist*>(pNode->m_pData);
    if (pNode->m_ulKey == kEndIndexKey)
        return pPlaylist->m_pEndPart;
    return pNode->m_ulKey < EntryCount(pPlaylist) ? &pPlaylist->m_aParts[pNode->m_ulKey] : nullptr;
}

// ---- channels ----

void AddToCarriedTime(CThemeChannel* pChannel, f32 fDuration)
{
    // A carried time that is already unknown stays unknown until Activate hands it over and sets
    // it back to 0.
    if (pChannel->m_fTime < 0.0f)
        return;
    pChannel->m_fTime = fDuration < 0.0f ? kTimeUnknown : pChannel->m_fTime + fDuration;
}

// The entry at a position; at or past the entry count the first entry, with
// no time. The durations before it go to the carried time when asked.
SThemePart* EntryAt(CThemeChannel* pChannel, SThemePlaylist* pPlaylist, u32 ulIndex, bool bCarry)
{
    if (ulIndex >= EntryCount(pPlaylist))
        return FirstEntry(pPlaylist);
    // Jumping to entry 2 past parts of 4.0 and 3.5 carries 7.5, so the playlist's time starts
    // where it would be had those parts been heard.
    if (bCarry)
        for (u32 k = 0; k < ulIndex; ++k)
            AddToCarriedTime(pChannel, Duration(&pPlaylist->m_aParts[k]));
    return &pPlaylist->m_aParts[ulIndex];
}

// The answer of SelectPart. The code becomes the channel's state; the part can be null even when
// the code is not SND_C_ulThemeFinished, as with an empty next playlist.
struct Selection {
    u32 m_ulCode;
    SThemePart* m_pPart;
};

// False once the end part is the current part, which keeps it from being chosen again before the
// next playlist takes over.
bool EndDiffersFromCurrent(const CThemeChannel* pChannel)
{
    const SThemePlaylist* pCurrent = pChannel->m_pCurrent;
    return pCurrent && pCurrent->m_pEndPart && pCurrent->m_pEndPart != pChannel->m_pCurrentPart;
}

// Which part follows the current one. The carried time changes only when
// the caller queues what is found.
Selection SelectPart(CThemeChannel* pChannel, bool bCarry)
{
    SThemePlaylist* pCurrent = pChannel->m_pCurrent;
    SThemePlaylist* pNext = pChannel->m_pNext;
    const bool bSamePosition = TrackMutesFollow(pCurrent);
    if (pNext) {
        if (pNext->m_ulSkip == SND_C_ulThemeNoJump) {
            // The next theme goes on one entry after the current theme's position: with the
            // current index at 2 it begins with its own entry 3.
            if (bSamePosition && pCurrent)
                return {SND_C_ulThemeSamePosition, EntryAt(pChannel, pNext, pCurrent->m_ulIndex + 1, bCarry)};
            // Without a jump the current playlist still gets to play its end part; the next
            // playlist waits for the following selection.
            if (EndDiffersFromCurrent(pChannel))
                return {SND_C_ulThemeEndPart, pCurrent->m_pEndPart};
            return {SND_C_ulThemeNextPlaylist, FirstEntry(pNext)};
        }
        // A jump waits for the current playlist's end part; the jump is
        // taken when the next playlist becomes current.
        if (!bSamePosition && EndDiffersFromCurrent(pChannel))
            return {SND_C_ulThemeEndPart, pCurrent->m_pEndPart};
        return {bSamePosition ? SND_C_ulThemeSamePosition : SND_C_ulThemeNextPlaylist,
                EntryAt(pChannel, pNext, pNext->m_ulSkip, bCarry)};
    }
    if (!pCurrent)
        return {SND_C_ulThemeFinished, nullptr};
    const SThemePart* pPart = pChannel->m_pCurrentPart;
    // A null part, or one left from another playlist, means that nothing of this playlist has been
    // chosen yet, so entry 0 comes first.
    const u32 ulAfter = HoldsPart(pCurrent, pPart) ? pPart->m_ulIndex + 1 : 0;
    if (ulAfter < EntryCount(pCurrent))
        return {SND_C_ulThemeNextEntry, &pCurrent->m_aParts[ulAfter]};
    // Endless play returns to the start index. Nothing is carried here, because AccumulateTime
    // works out the time before that index itself when the list wraps.
    if (EntryCount(pCurrent) && ThemeWord(pCurrent, SND_C_ulThemePlayCountOffset) == 0)
        return {SND_C_ulThemeNextEntry,
                EntryAt(pChannel, pCurrent, ThemeWord(pCurrent, SND_C_ulThemeStartIndexOffset), false)};
    // m_ulSectionFinished is set when the end part is taken, so it is chosen once and the next
    // selection finishes the channel.
    if (pCurrent->m_pEndPart && !pCurrent->m_ulSectionFinished)
        return {SND_C_ulThemeEndPart, pCurrent->m_pEndPart};
    return {SND_C_ulThemeFinished, nullptr};
}

void Notify(CThemeChannel* pChannel, u32 ulResourceId, u32 ulValue, u32 ulThemeId)
{
    SND_fn_vQueueResourceNotification(static_cast<u32>(pChannel->m_stMarkers.m_lKey),
                                      {ulResourceId, pChannel->m_stMarkers.m_ulValue,
                                       pChannel->m_stParams.m_ulEventEditorId, pChannel->m_stParams.m_ulRequestId,
                                       ulValue, ulThemeId});
}

// Reports a part only when it is a sample or multitrack whose notify flag is set. The two types
// keep flag and value at different offsets, and a part without a known theme reports 0xFFFFFFFF as
// its theme.
void NotifyPart(CThemeChannel* pChannel, const SThemePlaylist* pPlaylist, const SThemePart* pPart)
{
    const _tdstBlockResourceMem* pRes = pPart ? SND_fn_pstGetLoadedResource(pPart->m_stRecord.m_ulPart) : nullptr;
    if (!pRes || (pRes->m_ulType != SND_C_ulResourceSample && pRes->m_ulType != SND_C_ulResourceMultitrack))
        return;
    const bool bSample = pRes->m_ulType == SND_C_ulResourceSample;
    if (!SND_fn_ulResourceWord(pRes, bSample ? SND_C_ulSampleNotifyFlagOffset : SND_C_ulMultitrackNotifyFlagOffset))
        return;
    const _tdstBlockResourceMem* pTheme = ThemeOf(pPlaylist);
    Notify(pChannel, pRes->m_ulEditorId,
           SND_fn_ulResourceWord(pRes, bSample ? SND_C_ulSampleNotifyValueOffset : SND_C_ulMultitrackNotifyValueOffset),
           pTheme ? pTheme->m_ulEditorId : 0xFFFFFFFFu);
}

void NotifyThemeStart(CThemeChannel* pChannel, const SThemePlaylist* pPlaylist)
{
    const _tdstBlockResourceMem* pTheme = ThemeOf(pPlaylist);
    // The theme's own id goes out as the resource here, so the theme field holds 0xFFFFFFFF.
    if (pTheme && SND_fn_ulResourceWord(pTheme, SND_C_ulThemeNotifyFlagOffset))
        Notify(pChannel, pTheme->m_ulEditorId, SND_fn_ulResourceWord(pTheme, SND_C_ulThemeNotifyValueOffset),
               0xFFFFFFFFu);
}

// ---- track mutes ----

const _tdstBlockResourceMem* MultitrackOf(const SThemePart* pPart)
{
    const _tdstBlockResourceMem* pRes = pPart ? SND_fn_pstGetLoadedResource(pPart->m_stRecord.m_ulPart) : nullptr;
    return pRes && pRes->m_ulType == SND_C_ulResourceMultitrack ? pRes : nullptr;
}

u32 TrackCount(const _tdstBlockResourceMem* pMultitrack)
{
    // The track count is the low half of the word; the upper half is masked off.
    return SND_fn_ulResourceWord(pMultitrack, SND_C_ulMultitrackTrackCountOffset) & 0xFFFF;
}

// Sends one volume per track, chosen by the theme's track mask. Muting reaches the masked tracks
// alone, while lifting also sets the others, each group with its own fade length.
void SendVolumes(const _tdstBlockResourceMem* pMultitrack, const SThemePlaylist* pTheme, SndReal rTarget,
                 f32 fMaskedDuration, f32 fOtherDuration, bool bOthersToo)
{
    const u32 ulMask = ThemeWord(pTheme, SND_C_ulThemeTrackMaskOffset);
    const u32 ulCurve = ThemeWord(pTheme, SND_C_ulThemeMuteCurveOffset);
    const u32 ulChannel = SND_fn_ulResourceWord(pMultitrack, SND_C_ulMultitrackChannelIdOffset);
    // The mask has 32 bits, so tracks from 32 on are left alone. A mask of 5 selects tracks 0 and
    // 2.
    for (u32 i = 0; i < TrackCount(pMultitrack) && i < 32; ++i) {
        const bool bMasked = (ulMask >> i) & 1;
        if (!bMasked && !bOthersToo)
            continue;
        const f32 fDuration = bMasked ? fMaskedDuration : fOtherDuration;
        SND_fn_vSetTransitionTrackVolume(rTarget, SND_fn_rConvertFloatTimeToRealTime(fDuration), ulCurve, i,
                                       ulChannel);
    }
}

// What is left of the current part; 0 when its length or the voice's time
// is unknown.
f32 TimeLeft(CThemeChannel* pChannel)
{
    const f32 fDuration = Duration(pChannel->m_pCurrentPart);
    const f32 fHeard = pChannel->m_pVoice ? SND_fn_fGetTransitionVoiceTime(pChannel->m_pVoice) : kTimeUnknown;
    if (fDuration < 0.0f || fHeard < 0.0f)
        return 0.0f;
    // A part of 10.0 heard up to 7.5 has 2.5 left; a voice time past the part's length counts as
    // nothing left.
    return fDuration > fHeard ? fDuration - fHeard : 0.0f;
}

void SendMutes(CThemeChannel* pChannel, f32 fDuration)
{
    if (const _tdstBlockResourceMem* pMultitrack = MultitrackOf(pChannel->m_pCurrentPart))
        SendVolumes(pMultitrack, pChannel->m_pCurrent, SND_C_rSilenceDb, fDuration, 0.0f, false);
    // The flags change even when the current part is not a multitrack and no volume was sent, so
    // PartChanged still goes through LiftMutes at the next change of playlist.
    pChannel->m_ulTrackMutesActive = 1;
    pChannel->m_ulMutesPending = 0;
}

// Decides when the current theme's masked tracks fade out after another theme has been added: at
// once, near the end of the part, or after the part already queued.
void ApplyMutes(CThemeChannel* pChannel)
{
    if (!MultitrackOf(pChannel->m_pCurrentPart))
        return;
    const SThemePlaylist* pTheme = pChannel->m_pCurrent;
    const f32 fMuteTime = ThemeFloat(pTheme, SND_C_ulThemeMuteTimeOffset);
    if (ThemeWord(pTheme, SND_C_ulThemeMuteImmediateOffset)) {
        SendMutes(pChannel, fMuteTime);
        return;
    }
    // More than one pending entry means a part is already queued behind the heard one, and
    // m_pCurrentPart is that later part. The mutes are held until NextPartNeeded has queued again,
    // and UpdateMutes passes the channel over until then.
    if (pChannel->m_lstPending.GetCount() > 1) {
        pChannel->m_ulMutesPending = 1;
        pChannel->m_ulMutesHeld = 1;
        return;
    }
    const f32 fLeft = TimeLeft(pChannel);
    // With a mute time of 2.0 and 5.0 left, the mutes wait for UpdateMutes. With 1.5 left they
    // start now and last 1.5, so the fade ends with the part. An unknown time counts as 0 left and
    // mutes without a fade.
    if (fLeft > fMuteTime)
        pChannel->m_ulMutesPending = 1;
    else
        SendMutes(pChannel, fLeft);
}

// Takes the mask and fade from the theme that muted and the tracks from the part now heard. Masked
// tracks come back over the unmute time, the others at once.
void LiftMutes(CThemeChannel* pChannel, const SThemePlaylist* pTheme, const SThemePart* pPart)
{
    if (const _tdstBlockResourceMem* pMultitrack = MultitrackOf(pPart))
        SendVolumes(pMultitrack, pTheme, 0, ThemeFloat(pTheme, SND_C_ulThemeUnmuteTimeOffset), 0.0f, true);
    pChannel->m_ulTrackMutesActive = 0;
}

// ---- the channel's playlists ----

sndCListNode* FindNode(const sndCList& rList, const void* pData)
{
    for (sndCListNode* pNode = rList.GetHead(); pNode; pNode = pNode->m_pNext)
        if (pNode->m_pData == pData)
            return pNode;
    return nullptr;
}

void Deactivate(SThemePlaylist* pPlaylist)
{
    pPlaylist->m_ulActive = 0;
    // This time is what allows UpdateMarkers and ApplyParams to destroy the playlist once it is in
    // the old list.
    pPlaylist->m_fTime = kTimeNone;
}

void Activate(CThemeChannel* pChannel, SThemePlaylist* pPlaylist)
{
    pChannel->m_pPlaying = pPlaylist;
    pPlaylist->m_ulActive = 1;
    // Hands the time of skipped parts to the playlist once, then clears it so that the next
    // playlist does not inherit it. With nothing carried, the playlist keeps its own time.
    if (pChannel->m_fTime != 0.0f) {
        pPlaylist->m_fTime = pChannel->m_fTime;
        pChannel->m_fTime = 0.0f;
    }
}

void MoveToOld(CThemeChannel* pChannel, SThemePlaylist* pPlaylist)
{
    // The search keeps a playlist from being listed twice, which would destroy it twice when the
    // channel is freed.
    if (pPlaylist && !FindNode(pChannel->m_lstOld, pPlaylist) && !pChannel->m_lstOld.AddTail(0, pPlaylist)) {
        // Without memory for the node the playlist cannot wait for its
        // last references: it goes now.
        DestroyPlaylist(pPlaylist);
    }
}

void RemovePendingOf(CThemeChannel* pChannel, const SThemePlaylist* pPlaylist, bool bFirstOnly)
{
    for (sndCListNode* pNode = pChannel->m_lstPending.GetHead(); pNode;) {
        // The following node is read first, because the current one must not be used after its
        // removal.
        sndCListNode* pFollowing = pNode->m_pNext;
        if (pNode->m_pData == pPlaylist) {
            pChannel->m_lstPending.Remove(pNode);
            if (bFirstOnly)
                return;
        }
        pNode = pFollowing;
    }
}

// Takes a playlist of the old list off it and destroys it, forgetting every
// reference the channel keeps to it.
void DropOldPlaylist(CThemeChannel* pChannel, SThemePlaylist* pPlaylist)
{
    if (sndCListNode* pNode = FindNode(pChannel->m_lstOld, pPlaylist))
        pChannel->m_lstOld.Remove(pNode);
    // Pending entries and channel pointers are cleared before the destruction, since HoldsPart
    // reads the playlist. The playlist need not be in the old list: a theme that failed to start
    // is dropped here too.
    RemovePendingOf(pChannel, pPlaylist, false);
    for (SThemePlaylist** ppHeld : {&pChannel->m_pCurrent, &pChannel->m_pPlaying, &pChannel->m_pNext,
                                    &pChannel->m_pPrevious})
        if (*ppHeld == pPlaylist)
            *ppHeld = nullptr;
    for (SThemePart** ppPart : {&pChannel->m_pCurrentPart, &pChannel->m_pPlayingPart})
        if (HoldsPart(pPlaylist, *ppPart))
            *ppPart = nullptr;
    DestroyPlaylist(pPlaylist);
}

bool HoldsNoPlaylist(const CThemeChannel* pChannel)
{
    // m_pPlaying is not asked, because it owns nothing: a playlist is owned as current, as next or
    // through the old list.
    return !pChannel->m_pCurrent && !pChannel->m_pNext && pChannel->m_lstOld.GetCount() == 0;
}

CThemeChannel* CreateChannel(void* pOwner)
{
    void* pMemory = SND_fn_pAlloc(sizeof(CThemeChannel), alignof(CThemeChannel));
    if (!pMemory)
        return nullptr;
    auto* pChannel = new (pMemory) CThemeChannel{};
    pChannel->m_ulState = SND_C_ulThemeCreated;
    pChannel->m_pOwner = pOwner;
    pChannel->m_ulLinkable = 1;
    pChannel->m_stMarkers = {0, -1};
    return pChannel;
}

// Frees the channel and its playlists; its voice is stopped first when asked,
// so that no callback can come back to it.
void FreeChannel(CThemeChannel* pChannel, bool bStopVoice)
{
    if (bStopVoice && pChannel->m_pVoice)
        SND_fn_vStopTransitionVoice(pChannel->m_pVoice);
    // Pending entries hold plain pointers to playlists, so they go before the playlists do.
    pChannel->m_lstPending.Clear();
    SThemePlaylist* apLive[] = {pChannel->m_pCurrent, pChannel->m_pNext};
    pChannel->m_pCurrent = pChannel->m_pNext = nullptr;
    for (SThemePlaylist* pPlaylist : apLive)
        if (pPlaylist && !FindNode(pChannel->m_lstOld, pPlaylist))
            DestroyPlaylist(pPlaylist);
    while (sndCListNode* pNode = pChannel->m_lstOld.GetHead()) {
        auto* pPlaylist = static_cast<SThemePlaylist*>(pNode->m_pData);
        pChannel->m_lstOld.Remove(pNode);
        DestroyPlaylist(pPlaylist);
    }
    pChannel->~CThemeChannel();
    SND_fn_vFree(pChannel);
}

void RemoveChannel(CThemeChannel* pChannel)
{
    // The channel leaves the list before its voice is stopped, so a callback arriving meanwhile
    // fails the test in IsChannel.
    if (g_pChannels)
        if (sndCListNode* pNode = FindNode(*g_pChannels, pChannel))
            g_pChannels->Remove(pNode);
    FreeChannel(pChannel, true);
}

// Looks a callback's pointer up by address without reading what it points at, so a pointer to a
// channel that is gone can be tested too.
bool IsChannel(const CThemeChannel* pChannel)
{
    return g_pChannels && pChannel && FindNode(*g_pChannels, pChannel);
}

// The channel that holds a playlist, or null.
CThemeChannel* ChannelOf(const SThemePlaylist* pPlaylist)
{
    // The caller's playlist is only compared, never read, so a pointer that was already destroyed
    // can be asked about.
    if (!g_pChannels || !pPlaylist)
        return nullptr;
    for (sndCListNode* pNode = g_pChannels->GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pChannel = static_cast<CThemeChannel*>(pNode->m_pData);
        if (pChannel->m_pCurrent == pPlaylist || pChannel->m_pNext == pPlaylist ||
            pChannel->m_pPlaying == pPlaylist || FindNode(pChannel->m_lstOld, pPlaylist))
            return pChannel;
    }
    return nullptr;
}

bool IsOldAndEnded(const CThemeChannel* pChannel, const SThemePlaylist* pPlaylist)
{
    // Both tests are needed: an old playlist may still be heard while its last queued part plays,
    // and it must live until its time says that it has ended.
    return FindNode(pChannel->m_lstOld, pPlaylist) && pPlaylist->m_fTime == kTimeNone;
}

// The channel keeps its voice and its place in the list, so a later theme can start it again.
void FinishChannel(CThemeChannel* pChannel)
{
    MoveToOld(pChannel, pChannel->m_pCurrent);
    pChannel->m_pCurrent = nullptr;
    pChannel->m_ulState = SND_C_ulThemeFinished;
}

void AddPending(CThemeChannel* pChannel, const SThemePart* pPart, SThemePlaylist* pPlaylist)
{
    const u32 ulKey = pPart == pPlaylist->m_pEndPart ? kEndIndexKey : pPart->m_ulIndex;
    // Entries are added in playing order, so the head is the part being heard and the one behind
    // it comes next.
    pChannel->m_lstPending.AddTail(ulKey, pPlaylist);
}

// Starts the channel on its current playlist; the transition voice, or null.
SND_st_ResVoice* StartChannel(CThemeChannel* pChannel, u32 ulLoadFlags, s32 lPriority,
                              const SND_st_EffectChainDescription* pEffects)
{
    SThemePlaylist* pCurrent = pChannel->m_pCurrent;
    SThemePart* pFirst = FirstEntry(pCurrent);
    pCurrent->m_ulIndex = 0;
    // A jump at or past the entry count is ignored here and the playlist begins at entry 0. A
    // valid one carries the durations of the entries it skips.
    if (pCurrent->m_ulSkip != SND_C_ulThemeNoJump && pCurrent->m_ulSkip < EntryCount(pCurrent)) {
        pFirst = EntryAt(pChannel, pCurrent, pCurrent->m_ulSkip, true);
        pCurrent->m_ulIndex = pCurrent->m_ulSkip;
    }
    // A part left from an earlier playlist is forgotten, so that ApplyMutes does not take it for
    // one of this theme.
    if (!HoldsPart(pCurrent, pChannel->m_pCurrentPart))
        pChannel->m_pCurrentPart = nullptr;
    const Selection stSelection = SelectPart(pChannel, false);
    // Only the code of the selection is used; the part to play is pFirst. The new state is no
    // longer created or finished, so a theme added later is queued as next instead of starting the
    // channel again.
    pChannel->m_ulState = stSelection.m_ulCode;
    if (stSelection.m_ulCode == SND_C_ulThemeSamePosition)
        ApplyMutes(pChannel);
    if (!pFirst)
        return nullptr;

    if (!pChannel->m_pVoice) {
        SND_st_ResVoice* pVoice = SND_fn_pStartTransitionVoice(
            pCurrent->m_hTheme.GetId(), pFirst->m_stRecord.m_ulPart, 0, &pChannel->m_stParams, ulLoadFlags, lPriority,
            Trov::PointerToCell(pChannel), pEffects);
        if (!pVoice || pVoice == NoVoice())
            return nullptr;
        pChannel->m_pVoice = pVoice;
        NotifyThemeStart(pChannel, pCurrent);
        NotifyPart(pChannel, pCurrent, pFirst);
    } else {
        if (!SND_fn_lApplyTransitionVoice(pChannel->m_pVoice, &pChannel->m_stParams, pEffects)) {
            // The voice is forgotten when it refuses the parameters, so the next theme added
            // starts a new one.
            pChannel->m_pVoice = nullptr;
            return nullptr;
        }
        if (!SND_fn_lQueueTransitionPart(pChannel->m_pVoice, pFirst->m_stRecord.m_ulPart)) {
            FinishChannel(pChannel);
            return nullptr;
        }
    }
    // The playlist is activated and its entry added only after the voice has taken the part, so a
    // failed start leaves no pending entry behind.
    Activate(pChannel, pCurrent);
    AddPending(pChannel, pFirst, pCurrent);
    pChannel->m_pCurrentPart = pChannel->m_pPlayingPart = pFirst;
    return pChannel->m_pVoice;
}

CThemeChannel* FindChannel(void* pOwner)
{
    // An owner of all bits set matches no channel, so each theme added with it gets a channel of
    // its own.
    if (!g_pChannels || pOwner == reinterpret_cast<void*>(~uintptr_t(0)))
        return nullptr;
    for (sndCListNode* pNode = g_pChannels->GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pChannel = static_cast<CThemeChannel*>(pNode->m_pData);
        if (pChannel->m_pOwner == pOwner)
            return pChannel;
    }
    return nullptr;
}

CThemeChannel* NotLinkable()
{
    // Differs from null on purpose: null lets the caller create a channel, this value makes it
    // give up.
    return reinterpret_cast<CThemeChannel*>(~uintptr_t(0));
}

SThemePlaylist* NoPlaylist()
{
    return reinterpret_cast<SThemePlaylist*>(~uintptr_t(0));
}

void NextPartNeeded(CThemeChannel* pChannel)
{
    // Asking with carry adds the durations of entries skipped in the next playlist to the
    // channel's time; Activate passes them on when that playlist is heard.
    const Selection stSelection = SelectPart(pChannel, true);
    SThemePlaylist* pCurrent = pChannel->m_pCurrent;
    if (stSelection.m_ulCode == SND_C_ulThemeNextPlaylist || stSelection.m_ulCode == SND_C_ulThemeSamePosition) {
        SThemePlaylist* pNext = pChannel->m_pNext;
        if (pNext->m_ulSkip != SND_C_ulThemeNoJump)
            pNext->m_ulIndex = pNext->m_ulSkip;
        else if (stSelection.m_ulCode == SND_C_ulThemeSamePosition && pCurrent)
            pNext->m_ulIndex = pCurrent->m_ulIndex + 1;
        if (pNext->m_ulIndex > EntryCount(pNext))
            pNext->m_ulIndex = 0;
        pChannel->m_pPrevious = pCurrent;
        // The outgoing playlist is usually still heard at this point and its entry still pending,
        // so it moves to the old list instead of being destroyed. PartChanged makes the new one
        // the playing playlist later.
        MoveToOld(pChannel, pCurrent);
        pChannel->m_pCurrent = pNext;
        pChannel->m_pNext = nullptr;
    } else if (stSelection.m_ulCode == SND_C_ulThemeEndPart && pCurrent) {
        // From here on SelectPart no longer offers the end part by itself, so a channel without a
        // next playlist finishes after it.
        pCurrent->m_ulSectionFinished = 1;
    }
    if (stSelection.m_pPart && !pChannel->m_pCurrent)
        return;
    pChannel->m_ulState = stSelection.m_ulCode;
    pChannel->m_pCurrentPart = stSelection.m_pPart;
    // No part to follow, no voice or a refused part all end in FinishChannel below. The voice is
    // not stopped there, so what it has already queued can play out.
    if (stSelection.m_pPart && pChannel->m_pVoice &&
        SND_fn_lQueueTransitionPart(pChannel->m_pVoice, stSelection.m_pPart->m_stRecord.m_ulPart)) {
        pChannel->m_ulMutesHeld = 0;
        AddPending(pChannel, stSelection.m_pPart, pChannel->m_pCurrent);
        return;
    }
    FinishChannel(pChannel);
}

// The pending-mute step: pending mutes that are not held go out as soon as
// the time left in the part is within the theme's mute time.
void UpdateMutes(CThemeChannel* pChannel)
{
    if (!pChannel->m_ulMutesPending || pChannel->m_ulMutesHeld)
        return;
    const f32 fLeft = TimeLeft(pChannel);
    if (fLeft <= ThemeFloat(pChannel->m_pCurrent, SND_C_ulThemeMuteTimeOffset))
        SendMutes(pChannel, fLeft);
}

// Moves the playlist's position and time past the part that has just ended. m_fTime holds the time
// of completed parts; GetTime adds what is heard of the running one.
void AccumulateTime(SThemePlaylist* pPlaylist, const SThemePart* pEnded)
{
    const u32 ulCount = EntryCount(pPlaylist);
    // With three entries the index goes 0, 1, 2 and back to 0; an empty playlist stays at 0.
    pPlaylist->m_ulIndex = ulCount && pPlaylist->m_ulIndex + 1 < ulCount ? pPlaylist->m_ulIndex + 1 : 0;
    const f32 fDuration = Duration(pEnded);
    if (pPlaylist->m_ulIndex == 0) {
        // A finite theme has passed its last entry. With an end part and known times the time runs
        // on; otherwise the playlist is marked ended.
        if (ThemeWord(pPlaylist, SND_C_ulThemePlayCountOffset) != 0) {
            if (pPlaylist->m_pEndPart && pPlaylist->m_fTime >= 0.0f && fDuration >= 0.0f)
                pPlaylist->m_fTime += fDuration;
            else
                pPlaylist->m_fTime = kTimeNone;
            return;
        }
        ++pPlaylist->m_ulPasses;
        // An endless theme restarts at its start index, so its time becomes the length of the
        // entries before it. With start index 1 and a first entry of 4.0 the time after the wrap
        // is 4.0; one unknown length makes it unknown.
        f32 fRestart = 0.0f;
        const u32 ulStart = ThemeWord(pPlaylist, SND_C_ulThemeStartIndexOffset);
        for (u32 k = 0; k < ulStart && k < ulCount && fRestart >= 0.0f; ++k) {
            const f32 fPart = Duration(&pPlaylist->m_aParts[k]);
            fRestart = fPart < 0.0f ? kTimeUnknown : fRestart + fPart;
        }
        pPlaylist->m_fTime = fRestart;
        return;
    }
    if (pPlaylist->m_fTime < 0.0f)
        return;
    pPlaylist->m_fTime = fDuration < 0.0f ? kTimeUnknown : pPlaylist->m_fTime + fDuration;
}

// The head of the pending list is the part that has ended and the entry behind it is the one now
// heard. Time goes to the first, the notification to the second.
void PartChanged(CThemeChannel* pChannel)
{
    sndCListNode* pOldest = pChannel->m_lstPending.GetHead();
    if (!pOldest)
        return;
    pChannel->m_ulReplace = 0;
    pChannel->m_pPlayingPart = pChannel->m_pCurrentPart;
    auto* pEndedPlaylist = static_cast<SThemePlaylist*>(pOldest->m_pData);
    const SThemePart* pEnded = PartOfChange(pOldest);
    if (pChannel->m_pVoice)
        SND_fn_lFlushTransitionMarkers(pChannel->m_pVoice, &pChannel->m_stMarkers);
    AccumulateTime(pEndedPlaylist, pEnded);

    sndCListNode* pHeard = pOldest->m_pNext;
    SThemePart* pHeardPart = pHeard ? PartOfChange(pHeard) : nullptr;
    auto* pHeardPlaylist = pHeard ? static_cast<SThemePlaylist*>(pHeard->m_pData) : nullptr;
    // A finished channel has no further part to announce, so the voice's resource stays as it is.
    if (pChannel->m_ulState != SND_C_ulThemeFinished && pHeardPart && pChannel->m_pVoice) {
        SND_fn_vSetTransitionResource(pChannel->m_pVoice, pHeardPart->m_stRecord.m_ulPart);
        NotifyPart(pChannel, pHeardPlaylist, pHeardPart);
    }
    // The playing playlist changes only here, when a part of another playlist is reached, not when
    // that part was queued. Mutes are lifted with the ended theme's mask because that theme set
    // them.
    if (pHeardPlaylist && pHeardPlaylist != pEndedPlaylist) {
        if (pChannel->m_ulTrackMutesActive)
            LiftMutes(pChannel, pEndedPlaylist, pHeardPart);
        pEndedPlaylist->m_ulActive = 0;
        Activate(pChannel, pHeardPlaylist);
    }
    // The entry is removed last: the heard entry was reached through it.
    pChannel->m_lstPending.Remove(pOldest);
}

}  // namespace

bool SND_fn_bStartThemeChannels()
{
    ToolLock lock;
    // A repeated start keeps the existing list with its channels and just sets the callbacks
    // again.
    if (!g_pChannels) {
        void* pMemory = SND_fn_pAlloc(sizeof(sndCList), alignof(sndCList));
        if (!pMemory)
            return false;
        g_pChannels = new (pMemory) sndCList();
    }
    // The callbacks are set only once the list exists, so a failed allocation leaves them
    // untouched.
    SND_fn_vToolSetNextPartCallback(SND_fn_vThemeNextPartNeeded);
    SND_fn_vToolSetPartChangedCallback(SND_fn_vThemePartChanged);
    return true;
}

void SND_fn_vStopThemeChannels()
{
    ToolLock lock;
    // The callbacks go first, so that no new one is sent to a channel while the list is taken
    // apart.
    SND_fn_vToolSetNextPartCallback(nullptr);
    SND_fn_vToolSetPartChangedCallback(nullptr);
    if (!g_pChannels)
        return;
    // The engine is stopping: the voices go with the manager.
    while (sndCListNode* pNode = g_pChannels->GetHead()) {
        auto* pChannel = static_cast<CThemeChannel*>(pNode->m_pData);
        g_pChannels->Remove(pNode);
        FreeChannel(pChannel, false);
    }
    g_pChannels->~sndCList();
    SND_fn_vFree(g_pChannels);
    // Null makes later calls return early and lets SND_fn_bStartThemeChannels build a new list.
    g_pChannels = nullptr;
}

const sndCList* SND_fn_pGetThemeChannelList()
{
    // Takes no lock, because one held only inside this call would not protect the caller's walk
    // through the list.
    return g_pChannels;
}

CThemeChannel* SND_fn_pFindThemeChannel(void* pOwner)
{
    ToolLock lock;
    CThemeChannel* pChannel = FindChannel(pOwner);
    if (pChannel && !pChannel->m_ulLinkable) {
        SND_fn_vDisplayError(29, "Hardware Stream Tool Themes are not linkable, new theme will not start");
        return NotLinkable();
    }
    return pChannel;
}

// Adds a theme to its owner's channel, creating the channel when needed. The theme starts at once
// on a new or finished channel and otherwise waits as the next playlist. Failures answer all bits
// set, not null.
SThemePlaylist* SND_fn_pAddThemeToChannel(void* pOwner, u32 ulTheme, const _SoundParam* pParams,
                                          const SND_st_ThemeRequest* pRequest, u32 ulLoadFlags, s32 lPriority,
                                          const SND_st_EffectChainDescription* pEffects)
{
    ToolLock lock;
    if (!g_pChannels || !pParams)
        return NoPlaylist();
    CThemeChannel* pChannel = SND_fn_pFindThemeChannel(pOwner);
    if (pChannel == NotLinkable())
        return NoPlaylist();
    // A finished channel marked for replacement is passed over, and the owner gets a second one.
    if (pChannel && pChannel->m_ulState == SND_C_ulThemeFinished && pChannel->m_ulReplace)
        pChannel = nullptr;
    if (!pChannel) {
        pChannel = CreateChannel(pOwner);
        sndCListNode* pNode = pChannel ? g_pChannels->AddTail(0, pChannel) : nullptr;
        if (!pNode) {
            if (pChannel)
                FreeChannel(pChannel, false);
            return NoPlaylist();
        }
        // FindChannel takes the first match from the head, so the newest channel of an owner must
        // stand in front of an older one.
        g_pChannels->MoveBefore(pNode, g_pChannels->GetHead());
    }

    SThemePlaylist* pPlaylist = BuildPlaylist(ulTheme);
    if (!pPlaylist) {
        // A channel created just for this theme would stay empty, so it goes again; one that holds
        // other playlists carries on.
        if (HoldsNoPlaylist(pChannel))
            RemoveChannel(pChannel);
        return NoPlaylist();
    }
    pChannel->m_stParams = *pParams;
    if (pRequest)
        pChannel->m_stMarkers = pRequest->m_stMarkers;
    if (!pChannel->m_pCurrent) {
        pChannel->m_pCurrent = pPlaylist;
    } else {
        // Only one playlist can wait. The one displaced goes to the old list marked as ended,
        // since its caller may still hold the pointer; that caller's next marker or parameter
        // update destroys it.
        if (SThemePlaylist* pDropped = pChannel->m_pNext) {
            Deactivate(pDropped);
            MoveToOld(pChannel, pDropped);
        }
        pChannel->m_pNext = pPlaylist;
        if (TrackMutesFollow(pChannel->m_pCurrent))
            ApplyMutes(pChannel);
    }
    // The jump has to be stored before StartChannel, which reads it to choose the first entry.
    pPlaylist->m_ulSkip = pRequest ? pRequest->m_ulPartJump : SND_C_ulThemeNoJump;
    if ((pChannel->m_ulState == SND_C_ulThemeCreated || pChannel->m_ulState == SND_C_ulThemeFinished) &&
        !StartChannel(pChannel, ulLoadFlags, lPriority, pEffects)) {
        // Nobody holds a playlist answered -1: it goes now, and the channel
        // stays finished, to be started by its next theme or purged.
        DropOldPlaylist(pChannel, pPlaylist);
        pChannel->m_ulState = SND_C_ulThemeFinished;
        return NoPlaylist();
    }
    return pPlaylist;
}

// Stops the whole channel, not just the given playlist, because its playlists share one voice. The
// given one is destroyed here; the others wait in the old list for their own callers.
void CThemeChannelList::Stop(SThemePlaylist* pPlaylist)
{
    ToolLock lock;
    CThemeChannel* pChannel = ChannelOf(pPlaylist);
    if (!pChannel)
        return;
    if (pChannel->m_pVoice)
        SND_fn_vStopTransitionVoice(pChannel->m_pVoice);
    pChannel->m_pVoice = nullptr;
    pChannel->m_pPlaying = nullptr;
    for (SThemePlaylist** ppLive : {&pChannel->m_pCurrent, &pChannel->m_pNext})
        if (*ppLive) {
            Deactivate(*ppLive);
            MoveToOld(pChannel, *ppLive);
            *ppLive = nullptr;
        }
    // The search compares addresses only, which matters because MoveToOld destroys a playlist that
    // it cannot list.
    if (FindNode(pChannel->m_lstOld, pPlaylist)) {
        Deactivate(pPlaylist);
        RemovePendingOf(pChannel, pPlaylist, true);
        DropOldPlaylist(pChannel, pPlaylist);
    }
    pChannel->m_lstPending.Clear();
    pChannel->m_ulState = SND_C_ulThemeFinished;
    // Other old playlists keep the channel alive, so that their callers still find it; Purge frees
    // it after the last one.
    if (HoldsNoPlaylist(pChannel))
        RemoveChannel(pChannel);
}

void CThemeChannelList::Purge()
{
    ToolLock lock;
    if (!g_pChannels)
        return;
    for (sndCListNode* pNode = g_pChannels->GetHead(); pNode;) {
        // The following node is read before this one is removed and its channel freed.
        sndCListNode* pFollowing = pNode->m_pNext;
        auto* pChannel = static_cast<CThemeChannel*>(pNode->m_pData);
        if (HoldsNoPlaylist(pChannel)) {
            g_pChannels->Remove(pNode);
            FreeChannel(pChannel, true);
        }
        pNode = pFollowing;
    }
}

s32 CThemeChannelList::UpdateMarkers(SThemePlaylist* pPlaylist, const SND_st_MarkerKey* pMarkers)
{
    ToolLock lock;
    CThemeChannel* pChannel = ChannelOf(pPlaylist);
    if (!pChannel)
        return 0;
    // Markers come at every update of the theme: a failure is said once for
    // the theme, naming it.
    if (pMarkers && pMarkers->m_lKey != -1 && pPlaylist->m_ulActive && pChannel->m_pVoice &&
        !SND_fn_lUpdateTransitionMarkers(pChannel->m_pVoice, pMarkers)) {
        const _tdstBlockResourceMem* pTheme = ThemeOf(pPlaylist);
        const u32 ulTheme = pTheme ? pTheme->m_ulEditorId : 0;
        if (SND_fn_bFirstReport(SND_C_ulReportThemeMarkers, ulTheme)) {
            char szText[96];
            std::snprintf(szText, sizeof szText, "Theme wave markers could not be updated (theme 0x%08x).", ulTheme);
            SND_fn_vDisplayError(0, szText);
        }
    }
    s32 lAnswer = 1;
    if (IsOldAndEnded(pChannel, pPlaylist)) {
        // The answer 0 tells the caller that the playlist is gone and its pointer must not be used
        // again.
        DropOldPlaylist(pChannel, pPlaylist);
        lAnswer = 0;
    }
    // This may free the channel just used, so nothing after it touches pChannel or pPlaylist.
    Purge();
    return lAnswer;
}

s32 CThemeChannelList::ApplyParams(SThemePlaylist* pPlaylist, const _SoundParam* pParams, u32,
                                   const SND_st_EffectChainDescription* pEffects)
{
    ToolLock lock;
    CThemeChannel* pChannel = ChannelOf(pPlaylist);
    if (!pChannel)
        return 0;
    s32 lAnswer = 1;
    if (IsOldAndEnded(pChannel, pPlaylist)) {
        DropOldPlaylist(pChannel, pPlaylist);
        lAnswer = 0;
    } else if (pPlaylist == pChannel->m_pPlaying) {
        if (pParams)
            pChannel->m_stParams = *pParams;
        lAnswer = pChannel->m_pVoice && pParams
                      ? SND_fn_lApplyTransitionVoice(pChannel->m_pVoice, &pChannel->m_stParams, pEffects)
                      : 0;
        if (lAnswer == 0) {
            pChannel->m_pVoice = nullptr;
            // Read before the pointers are cleared below, because it decides the answer at the
            // end.
            const bool bWasNext = pChannel->m_pNext == pPlaylist;
            if (FindNode(pChannel->m_lstOld, pPlaylist)) {
                DropOldPlaylist(pChannel, pPlaylist);
            } else {
                // Not freed here, it would be lost: ended, it waits in the
                // old list for its last marker update or the stop.
                RemovePendingOf(pChannel, pPlaylist, false);
                // The channel's pointers are cleared so that the playlist is owned by the old list
                // alone.
                for (SThemePlaylist** ppHeld : {&pChannel->m_pCurrent, &pChannel->m_pNext, &pChannel->m_pPlaying})
                    if (*ppHeld == pPlaylist)
                        *ppHeld = nullptr;
                Deactivate(pPlaylist);
                MoveToOld(pChannel, pPlaylist);
            }
            lAnswer = bWasNext ? 1 : 0;
        }
    }
    Purge();
    return lAnswer;
}

void CThemeChannelList::Pause(SThemePlaylist* pPlaylist)
{
    ToolLock lock;
    CThemeChannel* pChannel = ChannelOf(pPlaylist);
    // The voice is shared, so whatever the channel is playing pauses, even when the given playlist
    // is only waiting.
    if (pChannel && pChannel->m_pVoice)
        SND_fn_vPauseTransitionVoice(pChannel->m_pVoice);
}

void CThemeChannelList::Resume(SThemePlaylist* pPlaylist)
{
    ToolLock lock;
    CThemeChannel* pChannel = ChannelOf(pPlaylist);
    if (pChannel && pChannel->m_pVoice)
        SND_fn_vResumeTransitionVoice(pChannel->m_pVoice);
}

f32 CThemeChannelList::GetTime(SThemePlaylist* pPlaylist)
{
    ToolLock lock;
    CThemeChannel* pChannel = ChannelOf(pPlaylist);
    if (!pChannel)
        return kTimeUnknown;
    // A playlist that is not being heard answers its stored time, which may be one of the negative
    // markers.
    if (pPlaylist != pChannel->m_pPlaying)
        return pPlaylist->m_fTime;
    if (!pChannel->m_pVoice)
        return kTimeUnknown;
    if (pPlaylist->m_fTime < 0.0f)
        return pPlaylist->m_fTime;
    f32 fHeard = SND_fn_fGetTransitionVoiceTime(pChannel->m_pVoice);
    const f32 fDuration = Duration(pChannel->m_pPlayingPart);
    // The voice may pass the part's end before PartChanged has added its duration. With 7.5
    // completed, a part of 4.0 and 4.2 heard, the answer is 11.5, the same time PartChanged will
    // store.
    if (fDuration >= 0.0f && fHeard > fDuration)
        fHeard = fDuration;
    return fHeard < 0.0f ? pPlaylist->m_fTime : pPlaylist->m_fTime + fHeard;
}

void SND_fn_vThemeNextPartNeeded(void* pChannel)
{
    ToolLock lock;
    auto* pThemeChannel = static_cast<CThemeChannel*>(pChannel);
    // The pointer comes back from the engine and is used only if it is still in the list.
    if (IsChannel(pThemeChannel))
        NextPartNeeded(pThemeChannel);
}

void SND_fn_vThemePartChanged(void* pChannel)
{
    ToolLock lock;
    auto* pThemeChannel = static_cast<CThemeChannel*>(pChannel);
    if (IsChannel(pThemeChannel))
        PartChanged(pThemeChannel);
}

void SND_fn_vUpdateThemeMutes()
{
    ToolLock lock;
    if (!g_pChannels)
        return;
    for (sndCListNode* pNode = g_pChannels->GetHead(); pNode; pNode = pNode->m_pNext)
        UpdateMutes(static_cast<CThemeChannel*>(pNode->m_pData));
}

// Moves a channel on as if its part had changed, without waiting for the callback. The request
// flag stays set until SND_fn_vUpdateThemeChannel clears it.
void SND_fn_vAdvanceThemeChannel(CThemeChannel* pChannel)
{
    ToolLock lock;
    if (!IsChannel(pChannel))
        return;
    pChannel->m_ulAdvanceRequested = 1;
    PartChanged(pChannel);
}

void SND_fn_vUpdateThemeChannel(CThemeChannel* pChannel)
{
    ToolLock lock;
    if (!IsChannel(pChannel))
        return;
    UpdateMutes(pChannel);
    pChannel->m_ulAdvanceRequested = 0;
}
