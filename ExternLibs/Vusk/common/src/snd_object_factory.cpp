/*
 * Turns stored images of sound objects (events, resources, sound data, project settings) into live
 * memory blocks, checks whether they can play, swaps in changed versions and frees them. A load
 * starts at LoadObject, which takes an image registered in advance or reads the object's file; the
 * kind word in the image header then picks a loader that copies the payload into a new block.
 * Blocks refer to each other by object manager entries, so most helpers here walk, check or
 * release those entries. A freshly bound event or resource that contains itself is refused,
 * because later walks would loop through it. The id-based functions further down take the sound
 * lock around their use of the manager and its factory.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_packages.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace {

// In front of every object: the payload length it was made from.
struct ObjectPrefix {
    // Payload length in bytes, without this prefix; SND_fn_ulGetAtomicObjectSize reads it back
    // from the payload pointer.
    u32 m_ulSize;
    u32 m_ulKind;
    u32 m_aulPad[2];
};
// At 16 bytes, the prefix leaves the payload on the same 16-byte alignment as the allocation
// itself.
static_assert(sizeof(ObjectPrefix) == 16);

constexpr u32 kResourceDiskSize = sizeof(_tdstBlockResourceDisk);
constexpr u32 kResourceMemSize = sizeof(_tdstBlockResourceMem);

// A file image too short for what its kind needs, named by the object's id.
void ReportInvalidSize(u32 ulId, u32 ulLength, u32 ulNeeded)
{
    char acText[160];
    std::snprintf(acText, sizeof acText,
                  "Invalid object size: object 0x%08x has %u byte(s) where %u are needed; you have probably loaded an "
                  "old version of the data",
                  ulId, ulLength, ulNeeded);
    SND_fn_vDisplayErrorEx(9, acText, SND_C_ulErrorLevelError);
}

// Allocates prefix and payload in one block and returns the payload's address, which only
// FreeAtomic may free. The payload is not cleared. The tag is written before anything can fail, so
// it holds the kind even when the result is null.
void* MallocAtomic(u32 ulSize, u32 ulKind, u32* pulTag)
{
    *pulTag = ulKind;
    // The largest payload is 0x7FFFFFF0 - 16 = 0x7FFFFFE0 bytes, so adding the prefix below cannot
    // wrap round 32 bits.
    if (ulSize > 0x7FFFFFF0u - sizeof(ObjectPrefix))
        return nullptr;
    auto* pPrefix = static_cast<ObjectPrefix*>(SND_fn_pAlloc(ulSize + u32(sizeof(ObjectPrefix))));
    if (!pPrefix)
        return nullptr;
    *pPrefix = ObjectPrefix{ulSize, ulKind, {0, 0}};
    return pPrefix + 1;
}

// Steps back over the 16-byte prefix to the address the allocator returned. Null is accepted and
// does nothing.
void FreeAtomic(void* pObject)
{
    if (pObject)
        SND_fn_vFree(static_cast<ObjectPrefix*>(pObject) - 1);
}

SND_tdstObjectManager* Manager()
{
    return SND_fn_pGetObjectManager();
}

// Drops one reference. Entry 0 stands for "no reference" throughout, so callers may pass reference
// words without testing them first.
void Release(u32 ulEntry)
{
    if (ulEntry)
        if (SND_tdstObjectManager* pManager = Manager())
            pManager->DecRef(ulEntry);
}

// Gives the entry's current object without taking a reference, so the pointer is good only while
// something else keeps the entry loaded.
const void* ObjectOf(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = Manager();
    return pManager && ulEntry ? pManager->GetObject(ulEntry) : nullptr;
}

u32 IdOf(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = Manager();
    const SND_st_AtomicEntry* pEntry = pManager && ulEntry ? pManager->GetEntry(ulEntry) : nullptr;
    return pEntry ? pEntry->m_ulId : 0;
}

// ---- resources: where their references sit (memory block offsets) ----

// The item list of a list resource: {count offset, array offset, item size};
// the array word is an offset into the resource data that follows the block.
struct ItemList {
    u32 m_ulCountOffset;
    u32 m_ulArrayOffset;
    u32 m_ulItemSize;
};

// Gives the list layout of the four resource types that hold one. For example, type 3 has its
// count at byte 24, its array offset at byte 20 and items of 8 bytes. False means the type has no
// such list, not that an error occurred.
bool GetItemList(u32 ulType, ItemList* pList)
{
    switch (ulType) {
    case 2: *pList = {52, 48, 4}; return true;
    case 3: *pList = {24, 20, 8}; return true;
    case 4: *pList = {56, 52, 16}; return true;
    case 7: *pList = {24, 20, 28}; return true;
    default: return false;
    }
}

// Each item's reference (its first word), within the resource's data only.
template <class F>
void ForEachItemReference(const void* pRes, const ItemList& stList, F fn)
{
    // An object shorter than the memory block counts as having no data, so the subtraction cannot
    // wrap.
    const u32 ulDataSize = SND_fn_ulGetAtomicObjectSize(pRes) >= kResourceMemSize
                               ? SND_fn_ulGetAtomicObjectSize(pRes) - kResourceMemSize
                               : 0;
    const u64 ullCount = SND_fn_ulObjectWord(pRes, stList.m_ulCountOffset);
    const u64 ullOffset = SND_fn_ulObjectWord(pRes, stList.m_ulArrayOffset);
    // Done in 64 bits so that a huge count cannot wrap and pass. With type 4, an offset of 32 and
    // 3 items of 16 bytes, the list ends at 80 and needs at least 80 bytes of data. A list that
    // does not fit is skipped whole, not cut short.
    if (ullOffset + ullCount * stList.m_ulItemSize > ulDataSize)
        return;
    const u8* pItems = static_cast<const u8*>(pRes) + kResourceMemSize + ullOffset;
    for (u64 i = 0; i < ullCount; ++i)
        fn(SND_fn_ulObjectWord(pItems, u32(i * stList.m_ulItemSize)));
}

// The entries a resource took references on at its load: a list resource's
// items; a loaded theme's parts, which it keeps as the theme channels'
// records, and its end part when asked for (a play needs only the parts).
template <class F>
void ForEachResourceReference(const void* pRes, F fn, bool bWithEndPart)
{
    const u32 ulType = SND_fn_ulObjectWord(pRes, 4);
    if (ulType == SND_C_ulResourceTheme) {
        const auto* pTheme = static_cast<const _tdstBlockResourceMem*>(pRes);
        // A theme whose m_ulLoaded is zero yields no references at all, not even its end part.
        if (!pTheme->m_ulLoaded)
            return;
        u32 ulCount = 0;
        const SND_st_ThemePartRecord* pParts = SND_fn_pstGetThemeParts(pTheme, &ulCount);
        // The records sit at any byte offset of the theme's data.
        for (u32 i = 0; i < ulCount; ++i) {
            SND_st_ThemePartRecord stPart;
            std::memcpy(&stPart, pParts + i, sizeof stPart);
            fn(stPart.m_ulPart);
        }
        const u32 ulEndPart = SND_fn_ulResourceWord(pTheme, SND_C_ulThemeEndPartOffset);
        if (bWithEndPart && ulEndPart)
            fn(ulEndPart);
        return;
    }
    ItemList stList;
    if (GetItemList(ulType, &stList))
        ForEachItemReference(pRes, stList, fn);
}

// Gives back what ForEachResourceReference lists, or the sound data entries of a sample or
// multitrack, which that walk does not cover. The references are read out of the block itself, so
// this has to run before the block is unloaded and freed.
void ReleaseResourceReferences(const void* pRes)
{
    const u32 ulType = SND_fn_ulObjectWord(pRes, 4);
    if (ulType == SND_C_ulResourceSample || ulType == SND_C_ulResourceMultitrack) {
        u32 ulData, ulStreamed, ulPreload;
        if (!SND_fn_bGetResourceSoundData(pRes, &ulData, &ulStreamed, &ulPreload)) {
            Release(ulData);
        } else {
            Release(ulStreamed);
            // In the streamed form this word is no entry: it only tells whether there is a
            // preload, so it is tested and never released.
            if (ulData)
                Release(ulPreload);
        }
        return;
    }
    ForEachResourceReference(pRes, [](u32 ulEntry) { Release(ulEntry); }, true);
}

// ---- dependencies ----

void ReportMissing(const char* szKind, u32 ulEntry)
{
    char acText[128];
    std::snprintf(acText, sizeof acText,
                  "ERROR: Atomic %s Object 0x%08x is required for playing an event and is not loaded !", szKind,
                  IdOf(ulEntry));
    SND_fn_vDisplayErrorEx(0, acText, SND_C_ulErrorLevelError);
}

// The dependency check answers for all parts at once: it stops at the first
// part that fails, and the whole check visits at most one budget of nodes.
// An object whose own check has passed is not walked again: a wide
// composite naming the same parts from many places stays linear.
struct DependencyWalk {
    // False makes the walk silent: the answer is the same, but missing objects get no error line.
    bool m_bReport;
    // Shared by the whole walk, so many short branches use it up just as one long chain does.
    SND_st_WalkBudget m_stBudget;
    // Keyed by object address, which holds for one check only; the set is built anew for each.
    std::unordered_set<const void*> m_Passed;
};

bool ResourceDependencies(const void* pRes, DependencyWalk* pWalk, u32 ulDepth);
bool EventDependencies(const void* pEvent, DependencyWalk* pWalk, u32 ulDepth);

// The referenced object must be loaded (else reported) and pass its own check.
bool ReferenceLoaded(u32 ulEntry, const char* szKind, DependencyWalk* pWalk, u32 ulDepth,
                     bool (*pfnCheck)(const void*, DependencyWalk*, u32))
{
    const void* pObject = ObjectOf(ulEntry);
    if (!pObject) {
        // An entry of 0 fails without a line, since there is no id to name in it.
        if (pWalk->m_bReport && ulEntry)
            ReportMissing(szKind, ulEntry);
        return false;
    }
    // Without a check function, being loaded is enough; sound data is handled this way because it
    // refers to nothing further.
    if (!pfnCheck || pWalk->m_Passed.count(pObject))
        return true;
    if (!pfnCheck(pObject, pWalk, ulDepth + 1))
        return false;
    // Added only after the check has passed, so an object in a loop is not found here while its
    // own check is running; the depth and the budget end such a loop. Failures need no record
    // because the first one ends the walk.
    pWalk->m_Passed.insert(pObject);
    return true;
}

bool ResourceDependencies(const void* pRes, DependencyWalk* pWalk, u32 ulDepth)
{
    // Both limits make the check fail, so an object too deep or too large to verify counts as not
    // playable.
    if (!pWalk->m_stBudget.Take() || ulDepth >= SND_C_ulMaxNesting)
        return false;
    const u32 ulType = SND_fn_ulObjectWord(pRes, 4);
    if (ulType == SND_C_ulResourceSample || ulType == SND_C_ulResourceMultitrack) {
        u32 ulData, ulStreamed, ulPreload;
        // Sound data that is not streamed must itself be loaded.
        if (!SND_fn_bGetResourceSoundData(pRes, &ulData, &ulStreamed, &ulPreload))
            return ReferenceLoaded(ulData, "SndData", pWalk, ulDepth, nullptr);
        const bool bSample = ulType == SND_C_ulResourceSample;
        // When a preload exists and the two compared words are equal (bytes 92 and 80 for a
        // sample, 76 and 64 for a multitrack), the streamed file is not needed and may be absent.
        const bool bPreloadCovers = ulData && SND_fn_ulObjectWord(pRes, bSample ? 92 : 76) == SND_fn_ulObjectWord(pRes, bSample ? 80 : 64);
        // Streamed data is not loaded as an object, so the test is for its file and not for a
        // loaded entry.
        if (!bPreloadCovers && !SND_fn_bObjectFileExists(IdOf(ulStreamed)))
            return false;
        // A zero data word means there is no preload to wait for; otherwise the preload has to be
        // in memory.
        return !ulData || ReferenceLoaded(ulPreload, "SndData", pWalk, ulDepth, nullptr);
    }
    // A type 3 resource passes without a look at its items, although they are references it holds
    // and releases. One with unloaded items therefore still counts as ready.
    if (ulType == 3)
        return true;
    bool bOk = true;
    ForEachResourceReference(
        pRes,
        [&](u32 ulEntry) {
            // The walk cannot be broken off from inside the callback, so bOk turns the remaining
            // calls into no-ops after the first failure. That also keeps the report to one missing
            // part.
            if (bOk && !ReferenceLoaded(ulEntry, "Resource", pWalk, ulDepth, &ResourceDependencies))
                bOk = false;
        },
        false);
    return bOk;
}

// Decides whether everything an event needs is in memory, by recursion through the events and
// resources it names. Type values past SND_E_Event_Multi are refused before any reference is
// trusted.
bool EventDependencies(const void* pBlock, DependencyWalk* pWalk, u32 ulDepth)
{
    if (!pWalk->m_stBudget.Take() || ulDepth >= SND_C_ulMaxNesting)
        return false;
    const auto* pEvent = static_cast<const _SND_tdstBlockEvent*>(pBlock);
    const u32 ulType = SND_fn_ulEventType(pEvent);
    const u32 ulFirst = SND_fn_ulEventWord(pEvent, SND_C_ulEventReferenceOffset);
    if (ulType == SND_E_Event_None || ulType > SND_E_Event_Multi)
        return false;
    if (SND_fn_bIsResourceEventType(ulType))
        return ReferenceLoaded(ulFirst, "Resource", pWalk, ulDepth, &ResourceDependencies);
    switch (ulType) {
    case SND_E_Event_Stop:
        return ReferenceLoaded(ulFirst, "Event", pWalk, ulDepth, &EventDependencies);
    case SND_E_Event_StopNGo:
        // The event to stop is optional here, but the second reference, the one to start, has to
        // be present.
        return (!ulFirst || ReferenceLoaded(ulFirst, "Event", pWalk, ulDepth, &EventDependencies)) &&
               ReferenceLoaded(SND_fn_ulEventWord(pEvent, SND_C_ulEventSecondReferenceOffset), "Event", pWalk,
                               ulDepth, &EventDependencies);
    case SND_E_Event_Multi: {
        u32 ulCount = 0;
        const u32* pulEvents = SND_fn_pulGetMultiEvents(pEvent, &ulCount);
        // An empty list passes, and the first event that fails ends the check.
        for (u32 i = 0; i < ulCount; ++i) {
            u32 ulEntry;
            // Copied out bytewise so that the list may sit at any alignment inside the block.
            std::memcpy(&ulEntry, pulEvents + i, sizeof ulEntry);
            if (!ReferenceLoaded(ulEntry, "Event", pWalk, ulDepth, &EventDependencies))
                return false;
        }
        return true;
    }
    default:
        // There is no case above for SND_E_Event_Switch, so a switch that gets here passes
        // whatever its cases or its default name.
        return true;
    }
}

// The common body of the dependency checks. Events and resources are walked from the root object;
// an unknown kind fails. bReport changes only what is displayed, never the result.
bool AtomicDependencies(u32 ulId, bool bReport)
{
    switch (ulId & SND_E_ADOT_MASK) {
    case SND_E_ADOT_SndData:
    case SND_E_ADOT_StreamedSndData:
    case SND_E_ADOT_ProjectSettings:
    case SND_E_ADOT_RunTime:
        // These kinds refer to nothing that must be checked, so they pass without a lookup, loaded
        // or not.
        return true;
    case SND_E_ADOT_Event:
    case SND_E_ADOT_Resource:
        break;
    default:
        return false;
    }
    SND_tdstObjectManager* pManager = Manager();
    if (!pManager)
        return false;
    // The reference taken here keeps the entry during the walk and is given back by the DecRef at
    // the end, so no return may be added between the two.
    const u32 ulEntry = pManager->GetOrCreateEntry(ulId, nullptr);
    const void* pObject = pManager->GetObject(ulEntry);
    bool bOk = false;
    DependencyWalk stWalk{bReport, {}, {}};
    // A root that is not loaded leaves bOk false and gets no line of its own here.
    if (pObject)
        bOk = (ulId & SND_E_ADOT_MASK) == SND_E_ADOT_Event ? EventDependencies(pObject, &stWalk, 0)
                                                            : ResourceDependencies(pObject, &stWalk, 0);
    // Running out of budget would otherwise look like an unexplained failure. A walk stopped by
    // the nesting depth alone prints nothing.
    if (!bOk && bReport && stWalk.m_stBudget.Spent()) {
        char acText[160];
        std::snprintf(acText, sizeof acText,
                      "ERROR: The dependencies of 0x%08x were not all checked: they take more than %u objects.", ulId,
                      SND_C_ulMaxWalkNodes);
        SND_fn_vDisplayErrorEx(0, acText, SND_C_ulErrorLevelError);
    }
    pManager->DecRef(ulEntry);
    return bOk;
}

// ---- lists that name their owner ----

// Whether a part of the resource, or a part of one of its loaded parts, is
// the object of the id. The parts of a resource being loaded are bound
// already; one of them naming the resource itself (directly or through other
// resources) would make every play and every walk over it go round for ever.
// The walk over what an object names, by forEach(object, fn(entry)), each
// named object's own names in turn.
template <class ForEach>
bool Reaches(const void* pObject, u32 ulId, SND_st_WalkBudget* pBudget, u32 ulDepth, ForEach forEach)
{
    // True is certain, but false only means nothing was found within the budget and the depth.
    // Every named entry costs one unit of budget, and the search goes depth first.
    bool bFound = false;
    forEach(pObject, [&](u32 ulEntry) {
        if (bFound || !ulEntry || !pBudget->Take())
            return;
        // Compared by id and not by address, because the block being checked has not yet been
        // handed to the manager and so cannot be found through an entry.
        if (IdOf(ulEntry) == ulId) {
            bFound = true;
            return;
        }
        // Past the nesting depth nothing plays: a loop beyond it is refused
        // when it plays.
        const void* pPart = ObjectOf(ulEntry);
        if (pPart && ulDepth + 1 < SND_C_ulMaxNesting)
            bFound = Reaches(pPart, ulId, pBudget, ulDepth + 1, forEach);
    });
    return bFound;
}

bool PartsReach(const void* pRes, u32 ulId, SND_st_WalkBudget* pBudget, u32 ulDepth)
{
    // The end part is included, so a loop that closes only through a theme's end part is found
    // too.
    return Reaches(pRes, ulId, pBudget, ulDepth,
                   [](const void* p, auto fn) { ForEachResourceReference(p, fn, true); });
}

// Returns true, after reporting it, when the resource must be refused. The kind bits of the editor
// id are replaced by the resource kind, because the entries it is compared with carry full object
// ids.
bool NamesItself(const void* pRes, u32 ulEditorId)
{
    SND_st_WalkBudget stBudget;
    if (!PartsReach(pRes, (ulEditorId & ~u32(SND_E_ADOT_MASK)) | SND_E_ADOT_Resource, &stBudget, 0))
        return false;
    char acText[96];
    std::snprintf(acText, sizeof acText, "The resource 0x%08x is one of its own parts: it is not loaded.",
                  ulEditorId);
    SND_fn_vDisplayErrorEx(30, acText, SND_C_ulErrorLevelError);
    return true;
}

// Each event an event names, by its entry: the bound references (the
// stopped and started events, a switch's default, a multi's list) and a
// switch's cases, found by editor id as a play finds them (an entry taken
// for the call only).
template <class F>
void ForEachEventReference(const void* pBlock, F fn)
{
    const auto* pEvent = static_cast<const _SND_tdstBlockEvent*>(pBlock);
    switch (SND_fn_ulEventType(pEvent)) {
    case SND_E_Event_Stop:
        fn(SND_fn_ulEventWord(pEvent, SND_C_ulEventReferenceOffset));
        break;
    case SND_E_Event_StopNGo:
        fn(SND_fn_ulEventWord(pEvent, SND_C_ulEventReferenceOffset));
        fn(SND_fn_ulEventWord(pEvent, SND_C_ulEventSecondReferenceOffset));
        break;
    case SND_E_Event_Switch: {
        u32 ulCount = 0;
        const SND_st_SwitchCase* pCases = SND_fn_pstGetSwitchCases(pEvent, &ulCount);
        SND_tdstObjectManager* pManager = Manager();
        for (u32 i = 0; i < ulCount && pManager; ++i) {
            SND_st_SwitchCase stCase;
            std::memcpy(&stCase, pCases + i, sizeof stCase);
            // The id may be unknown, in which case 0 is passed on; callbacks have to accept that,
            // as Reaches does. The entry is released right after the call, so a callback must not
            // keep it.
            const u32 ulEntry =
                pManager->FindHandle((stCase.m_ulEventEditorId & ~u32(SND_E_ADOT_MASK)) | SND_E_ADOT_Event);
            fn(ulEntry);
            Release(ulEntry);
        }
        fn(SND_fn_ulEventWord(pEvent, SND_C_ulEventSwitchDefaultOffset));
        break;
    }
    case SND_E_Event_Multi: {
        u32 ulCount = 0;
        const u32* pulEvents = SND_fn_pulGetMultiEvents(pEvent, &ulCount);
        for (u32 i = 0; i < ulCount; ++i) {
            u32 ulEntry;
            std::memcpy(&ulEntry, pulEvents + i, sizeof ulEntry);
            fn(ulEntry);
        }
        break;
    }
    // Other events name no events. Resources they play are left out, since this walk looks only
    // for events.
    default:
        break;
    }
}

// Whether an event the event names, or one they name in turn, is the event
// of the id: an event that stops, starts or holds itself through other
// events sends every walk over it round until the nesting depth.
bool EventReaches(const void* pEvent, u32 ulId, SND_st_WalkBudget* pBudget, u32 ulDepth)
{
    return Reaches(pEvent, ulId, pBudget, ulDepth, [](const void* p, auto fn) { ForEachEventReference(p, fn); });
}

// Needs an event whose references are already bound, because the walk follows entries and not
// stored ids. It searches for the editor id held in the block, with the kind bits set to those of
// an event.
bool EventNamesItself(const void* pEvent)
{
    const u32 ulEditorId = SND_fn_ulEventWord(static_cast<const _SND_tdstBlockEvent*>(pEvent),
                                              SND_C_ulEventEditorIdOffset);
    SND_st_WalkBudget stBudget;
    if (!EventReaches(pEvent, (ulEditorId & ~u32(SND_E_ADOT_MASK)) | SND_E_ADOT_Event, &stBudget, 0))
        return false;
    char acText[96];
    std::snprintf(acText, sizeof acText, "The event 0x%08x is one of its own parts: it is not loaded.", ulEditorId);
    SND_fn_vDisplayErrorEx(30, acText, SND_C_ulErrorLevelError);
    return true;
}

// ---- soft reload ----

bool SoftReloadEvent(void* pOld, const void* pFresh)
{
    // A changed type means a different block layout, so it cannot be patched in place.
    const u32 ulType = SND_fn_ulObjectWord(pOld, SND_C_ulEventTypeOffset);
    if (ulType != SND_fn_ulObjectWord(pFresh, SND_C_ulEventTypeOffset))
        return false;
    // Byte ranges that may change while the event stays live; the end is not included. A play
    // event allows bytes 28 to 43, and the two extra types allow bytes 24 to 39. Any other type
    // has no range, so its block must be identical.
    u32 aulRanges[1][2] = {{0, 0}};
    u32 ulRanges = 0;
    if (ulType == SND_E_Event_Play) {
        aulRanges[0][0] = 28;
        aulRanges[0][1] = 44;
        ulRanges = 1;
    } else if (ulType == SND_E_Event_ExtraPan || ulType == SND_E_Event_ExtraAll) {
        aulRanges[0][0] = 24;
        aulRanges[0][1] = 40;
        ulRanges = 1;
    }
    // For a play event, a change at byte 30 is accepted, while one at byte 20 is refused. Bound
    // references outside the ranges are thereby known to be equal, and the copy below does not
    // alter which entries the old block holds.
    if (!SND_fn_bMemDiffersOnlyIn(pOld, pFresh, SND_C_ulEventBlockSize, aulRanges, ulRanges))
        return false;
    std::memcpy(pOld, pFresh, SND_C_ulEventBlockSize);
    return true;
}

// Updates a live resource in place if it differs from the fresh one only where a difference is
// allowed. On false the old block is untouched.
bool SoftReloadResource(void* pOld, const void* pFresh)
{
    const u32 ulType = SND_fn_ulObjectWord(pOld, 4);
    if (ulType != SND_fn_ulObjectWord(pFresh, 4))
        return false;
    // Number of leading bytes compared, indexed by resource type: type 3 compares 44 bytes, for
    // example. Types from 10 upward compare the first 20.
    static const u32 s_aulLengths[] = {20, 132, 56, 44, 60, 84, 100, 32, 24, 96};
    const u32 ulLength = ulType < 10 ? s_aulLengths[ulType] : 20;
    // Bytes 8 to 11 may differ in every type. The second range, bytes 104 to 215, counts only for
    // samples, which pass 2 as the range count below.
    const u32 aulRanges[2][2] = {{8, 12}, {104, 216}};
    if (!SND_fn_bMemDiffersOnlyIn(pOld, pFresh, ulLength, aulRanges, ulType == SND_C_ulResourceSample ? 2 : 1))
        return false;
    // Bytes 104 to 111 of a sample belong to the live object: they are saved before the copy and
    // put back after it, so the fresh object's values do not replace them.
    u32 aulKept[2];
    std::memcpy(aulKept, static_cast<u8*>(pOld) + 104, sizeof aulKept);
    // Only the memory block is overwritten; the data that follows it in the old object stays.
    std::memcpy(pOld, pFresh, kResourceMemSize);
    if (ulType == SND_C_ulResourceSample)
        std::memcpy(static_cast<u8*>(pOld) + 104, aulKept, sizeof aulKept);
    return true;
}

}  // namespace

// Reads four consecutive words: the streamed flag, then data, streamed and preload. When the
// result is false, *pulData is the sound data's entry. When it is true, *pulStreamed is the entry
// and *pulData only says whether *pulPreload is used. Callers must have checked the type, since
// anything but a sample is read with the multitrack layout.
bool SND_fn_bGetResourceSoundData(const void* pRes, u32* pulData, u32* pulStreamed, u32* pulPreload)
{
    // Both keep the sound data's location where the voice layer's load put it.
    const u32 ulBase = SND_fn_ulObjectWord(pRes, 4) == SND_C_ulResourceSample ? SND_C_ulSampleLocationOffset
                                                                               : SND_C_ulMultitrackLocationOffset;
    *pulData = SND_fn_ulObjectWord(pRes, ulBase + 4);
    *pulStreamed = SND_fn_ulObjectWord(pRes, ulBase + 8);
    *pulPreload = SND_fn_ulObjectWord(pRes, ulBase + 12);
    return SND_fn_ulObjectWord(pRes, ulBase) != 0;
}

// Makes a zero-filled sound data object and returns its entry, or 0 with *ppBytes null on any
// failure. On success the caller fills the bytes through *ppBytes but must not free them, as they
// now belong to the registered object.
u32 SND_fn_ulRegisterBlankSoundData(u32 ulBytes, u8** ppBytes)
{
    *ppBytes = nullptr;
    if (!ulBytes || ulBytes > 0x7FFFFFF0u)
        return 0;
    u32 ulTag = 0;
    auto* pObject = static_cast<u8*>(MallocAtomic(ulBytes, SND_E_ADOT_SndData, &ulTag));
    if (!pObject)
        return 0;
    std::memset(pObject, 0, ulBytes);
    const u32 ulEntry = SND_fn_ulRegisterMemoryObject(pObject, ulTag);
    if (!ulEntry) {
        // Registration failed, so the block is still owned here and has to be freed.
        FreeAtomic(pObject);
        return 0;
    }
    *ppBytes = pObject;
    return ulEntry;
}

// Builds one sound data object holding the part several times in a row. A part of 1000 bytes with
// 3 laps gives 3000 bytes, with copies at 0, 1000 and 2000.
u32 SND_fn_ulRegisterRepeatedSoundData(const u8* pPart, u32 ulPartBytes, u32 ulLaps)
{
    // Dividing the limit avoids the product, which could wrap. Testing for a zero part first also
    // protects the division.
    if (!pPart || !ulPartBytes || !ulLaps || ulLaps > 0x7FFFFFF0u / ulPartBytes)
        return 0;
    u8* pObject = nullptr;
    const u32 ulEntry = SND_fn_ulRegisterBlankSoundData(ulPartBytes * ulLaps, &pObject);
    // The entry is tested in the loop condition because pObject is null when registration failed.
    for (u32 i = 0; ulEntry && i < ulLaps; ++i)
        std::memcpy(pObject + i * ulPartBytes, pPart, ulPartBytes);
    return ulEntry;
}

// Works only on pointers that came from MallocAtomic, since it reads the 16 bytes in front of
// them. For a resource the result includes its memory block as well as the data after it.
u32 SND_fn_ulGetAtomicObjectSize(const void* pObject)
{
    return pObject ? (static_cast<const ObjectPrefix*>(pObject) - 1)->m_ulSize : 0;
}

// Compares byte by byte and accepts a difference only inside one of the ranges, each given as
// {first, one past last}. With no ranges, the two must be equal over ulLength.
bool SND_fn_bMemDiffersOnlyIn(const void* pOld, const void* pNew, u32 ulLength, const u32 (*pRanges)[2],
                              u32 ulRangeCount)
{
    const auto* pA = static_cast<const u8*>(pOld);
    const auto* pB = static_cast<const u8*>(pNew);
    for (u32 i = 0; i < ulLength; ++i) {
        if (pA[i] == pB[i])
            continue;
        bool bAllowed = false;
        for (u32 r = 0; r < ulRangeCount && !bAllowed; ++r)
            bAllowed = i >= pRanges[r][0] && i < pRanges[r][1];
        if (!bAllowed)
            return false;
    }
    return true;
}

// ---- VuskObjectFactory ----

void VuskObjectFactory::RegisterNextLoadData(u32 ulId, const void* pData, u32 ulSize)
{
    // Keeps the pointer without copying the image, so the caller's buffer must stay valid until
    // the load has run. There is a single slot, and a second call replaces the first.
    m_ulNextLoadId = ulId;
    m_pNextLoadData = static_cast<const u8*>(pData);
    m_ulNextLoadSize = ulSize;
}

// Loads from the registered image if it is for this id, otherwise from the file, and records
// whether the load was refused. Returns null on failure; the loaders have then already freed what
// they allocated.
void* VuskObjectFactory::LoadObject(u32 ulId, u32* pulTag)
{
    void* pObject = nullptr;
    u32 ulTag = 0;
    s32 lResult;
    if (m_pNextLoadData && m_ulNextLoadId == ulId) {
        const u8* pData = m_pNextLoadData;
        const u32 ulSize = m_ulNextLoadSize;
        // The slot is emptied before the load begins, so the image is used once and a further load
        // started meanwhile does not see it.
        DropNextLoadData();
        lResult = LoadObjectFromMemory(ulId, pData, ulSize, &pObject, &ulTag);
    } else {
        lResult = LoadObjectFromFile(ulId, &pObject, &ulTag);
    }
    if (pulTag)
        *pulTag = ulTag;
    // A later play of a refused object is refused with a line of its own.
    if (lResult == SND_C_hrOk) {
        // A successful load clears both records, so if the id later becomes unplayable it is
        // reported again.
        m_Refused.erase(ulId);
        m_PlayReported.erase(ulId);
    } else if (m_Refused.size() < kMostRememberedIds) {
        // Once the set is full, new refusals are not remembered, and WasRefused answers false for
        // them.
        m_Refused.insert(ulId);
    }
    return lResult == SND_C_hrOk ? pObject : nullptr;
}

bool VuskObjectFactory::WasRefused(u32 ulId) const
{
    return m_Refused.count(ulId) != 0;
}

bool VuskObjectFactory::FirstPlayReport(u32 ulId)
{
    // Scripts can ask for any id, so what is remembered is bounded: past the
    // bound one line says the rest go unreported.
    if (m_PlayReported.size() >= kMostRememberedIds) {
        if (!m_bPlayReportsFull) {
            m_bPlayReportsFull = true;
            SND_fn_vDisplayErrorEx(8, "Sound3D: further events that cannot play are not reported.",
                                   SND_C_ulErrorLevelError);
        }
        return false;
    }
    // True only when the id was not yet in the set, so each id is reported once until a successful
    // load removes it.
    return m_PlayReported.insert(ulId).second;
}

// Reads the whole file into a temporary image and hands it to LoadObjectFromMemory. Once the file
// is open, every path runs down to the close at the end.
s32 VuskObjectFactory::LoadObjectFromFile(u32 ulId, void** ppObject, u32* pulTag)
{
    char szName[SND_C_ulDirectorySize];
    // Returns the failure code so that a caller can report and return in one step. szName is
    // captured by reference, so the message shows the name as it stands at the time of the call.
    auto Refuse = [ulId, &szName](const char* szWhy) {
        char acText[SND_C_ulDirectorySize + 96];
        std::snprintf(acText, sizeof acText, "ERROR: Object 0x%08x is not loaded: %s%s.", ulId, szWhy, szName);
        SND_fn_vDisplayErrorEx(13, acText, SND_C_ulErrorLevelError);
        return SND_C_hrFail;
    };
    if (!SND_fn_bGetObjectFileName(ulId, szName, sizeof szName)) {
        // Clears the name so that the message ends after its reason.
        szName[0] = 0;
        return Refuse("no file is named for it");
    }
    const SND_tdhFile hFile = SND_fn_hOpenFileReadSnd(szName);
    if (!hFile || hFile == SND_fn_hNoFile())
        return Refuse("this file cannot be opened: ");
    const u32 ulSize = SND_fn_ulGetFileSize(hFile);
    // An empty file still gets one byte, so a null result always means that memory ran out. Its
    // length of 0 is then refused as too short in LoadObjectFromMemory.
    u8* pImage = static_cast<u8*>(SND_fn_pAlloc(ulSize ? ulSize : 1));
    s32 lResult = SND_C_hrOutOfMemory;
    if (!pImage) {
        SND_fn_vReportOutOfMemory("object load");
    } else {
        lResult = SND_fn_ulReadFileSnd(hFile, ulSize, pImage) == ulSize
                      ? LoadObjectFromMemory(ulId, pImage, ulSize, ppObject, pulTag)
                      : Refuse("this file cannot be read whole: ");
        // Freed after a success as well: every loader copies what it keeps into its own block.
        SND_fn_vFree(pImage);
    }
    SND_fn_vCloseFileSnd(hFile);
    return lResult;
}

// Checks the header, then dispatches on the kind stored in the image, not on the kind bits of
// ulId. *ppObject stays null unless a loader succeeds, and the image remains the caller's.
s32 VuskObjectFactory::LoadObjectFromMemory(u32 ulId, const u8* pImage, u32 ulLength, void** ppObject, u32* pulTag)
{
    *ppObject = nullptr;
    if (!pImage || ulLength < SND_C_ulObjectHeaderSize) {
        ReportInvalidSize(ulId, pImage ? ulLength : 0, SND_C_ulObjectHeaderSize);
        return SND_C_hrInvalidArgument;
    }
    const u8* pPayload = pImage + SND_C_ulObjectHeaderSize;
    const u32 ulPayload = ulLength - SND_C_ulObjectHeaderSize;
    const u32 ulKind = SND_fn_ulObjectWord(pImage, SND_C_ulObjectKindOffset);
    switch (ulKind) {
    case SND_E_ADOT_Event:
        return LoadAtomicObjectEvent(ulId, pPayload, ulPayload, ppObject, pulTag);
    case SND_E_ADOT_Resource:
        return LoadAtomicObjectResource(ulId, pPayload, ulPayload, ppObject, pulTag);
    case SND_E_ADOT_SndData:
        return LoadAtomicObjectMemorySoundData(pPayload, ulPayload, ppObject, pulTag);
    case SND_E_ADOT_ProjectSettings:
        return LoadAtomicObjectProjectSettings(ulId, pPayload, ulPayload, ppObject, pulTag);
    // Reached also by streamed sound data, for which there is no case.
    default: {
        char acText[128];
        std::snprintf(acText, sizeof acText, "ERROR: Object 0x%08x is of kind 0x%08x, which no loader reads.", ulId,
                      ulKind);
        SND_fn_vDisplayErrorEx(13, acText, SND_C_ulErrorLevelError);
        return SND_C_hrFail;
    }
    }
}

s32 VuskObjectFactory::LoadAtomicObjectEvent(u32 ulId, const u8* pPayload, u32 ulLength, void** ppObject,
                                             u32* pulTag)
{
    // A payload shorter than its block would be read past its end.
    if (ulLength < SND_C_ulEventBlockSize) {
        ReportInvalidSize(ulId, ulLength, SND_C_ulEventBlockSize);
        return SND_C_hrInvalidArgument;
    }
    // The full payload is kept, including any bytes past the fixed block; their number is passed
    // to SND_fn_bInitBinEvent.
    void* pObject = MallocAtomic(ulLength, SND_E_ADOT_Event, pulTag);
    if (!pObject)
        return SND_C_hrOutOfMemory;
    std::memcpy(pObject, pPayload, ulLength);
    if (!SND_fn_bInitBinEvent(static_cast<_SND_tdstBlockEvent*>(pObject), ulLength - SND_C_ulEventBlockSize, ulId)) {
        FreeAtomic(pObject);
        return SND_C_hrFail;
    }
    // Has to follow the initialisation, since the search reads the bound references. From here on
    // the event holds references, so refusing it means releasing them before the block is freed.
    if (EventNamesItself(pObject)) {
        SND_fn_vReleaseEventReferences(static_cast<_SND_tdstBlockEvent*>(pObject));
        FreeAtomic(pObject);
        return SND_C_hrFail;
    }
    *ppObject = pObject;
    return SND_C_hrOk;
}

// Rebuilds the object as a memory block followed by the payload's data. The disk block at the
// front of the payload is only the loader's input and is not kept in the object.
s32 VuskObjectFactory::LoadAtomicObjectResource(u32 ulId, const u8* pPayload, u32 ulLength, void** ppObject,
                                                u32* pulTag)
{
    if (ulLength < kResourceDiskSize) {
        ReportInvalidSize(ulId, ulLength, kResourceDiskSize);
        return SND_C_hrInvalidArgument;
    }
    const u32 ulData = ulLength - kResourceDiskSize;
    u8* pObject = static_cast<u8*>(MallocAtomic(kResourceMemSize + ulData, SND_E_ADOT_Resource, pulTag));
    if (!pObject)
        return SND_C_hrOutOfMemory;
    // Only the block is cleared, as the data after it is copied in full. Words the loader does not
    // set thus read as 0, which the reference walks take as "none".
    std::memset(pObject, 0, kResourceMemSize);
    std::memcpy(pObject + kResourceMemSize, pPayload + kResourceDiskSize, ulData);
    _tdstBlockResourceDisk stDisk;
    // Copied to a local because the payload may come from a caller's buffer at any alignment.
    std::memcpy(&stDisk, pPayload, sizeof stDisk);
    if (!SND_fn_bLoadResBinarySnd(&stDisk, reinterpret_cast<_tdstBlockResourceMem*>(pObject), nullptr,
                                  pObject + kResourceMemSize, ulData)) {
        // The reason was reported by the resource's own loader; the object
        // it belongs to is named here.
        char acText[128];
        std::snprintf(acText, sizeof acText, "ERROR: Resource 0x%08x (type %u) is not loaded: its data was refused.",
                      ulId, stDisk.m_ulType);
        SND_fn_vDisplayErrorEx(24, acText, SND_C_ulErrorLevelError);
        FreeAtomic(pObject);
        return SND_C_hrFail;
    }
    // Needs the bound references, so it comes after the load. The undo below follows the order
    // used in UnloadObject, without stopping voices, because the object has not been handed out
    // yet.
    if (NamesItself(pObject, stDisk.m_ulEditorId)) {
        ReleaseResourceReferences(pObject);
        SND_fn_vUnLoadResBinarySnd(reinterpret_cast<_tdstBlockResourceMem*>(pObject));
        FreeAtomic(pObject);
        return SND_C_hrFail;
    }
    *ppObject = pObject;
    return SND_C_hrOk;
}

// Sound data is copied as it is. There is no minimum length, so an empty payload gives a valid
// object of size 0.
s32 VuskObjectFactory::LoadAtomicObjectMemorySoundData(const u8* pPayload, u32 ulLength, void** ppObject,
                                                       u32* pulTag)
{
    void* pObject = MallocAtomic(ulLength, SND_E_ADOT_SndData, pulTag);
    if (!pObject)
        return SND_C_hrOutOfMemory;
    std::memcpy(pObject, pPayload, ulLength);
    *ppObject = pObject;
    return SND_C_hrOk;
}

// Keeps the project description and the table data side by side and drops any bytes between them.
// The finished object is then passed to SND_LoadProject, whose error code is returned unchanged.
s32 VuskObjectFactory::LoadAtomicObjectProjectSettings(u32 ulId, const u8* pPayload, u32 ulLength, void** ppObject,
                                                       u32* pulTag)
{
    if (ulLength < SND_C_ulProjectDescSize) {
        ReportInvalidSize(ulId, ulLength, SND_C_ulProjectDescSize);
        return SND_C_hrInvalidArgument;
    }
    const u32 ulDataOffset = SND_fn_ulObjectWord(pPayload, SND_C_ulProjTableDataOffset);
    // The table may start no earlier than the end of the description and no later than the end of
    // the payload. An offset equal to the length is allowed and means an empty table. This also
    // keeps the subtraction below from wrapping.
    if (ulDataOffset < SND_C_ulProjectDescSize || ulDataOffset > ulLength) {
        char acText[128];
        std::snprintf(acText, sizeof acText,
                      "ERROR: Error reading, the table data lies outside the project object 0x%08x.", ulId);
        SND_fn_vDisplayError(13, acText);
        return SND_C_hrFail;
    }
    // With a payload of 1000 bytes and an accepted offset of 400, 600 bytes of table data are
    // kept.
    const u32 ulData = ulLength - ulDataOffset;
    u8* pObject = static_cast<u8*>(MallocAtomic(SND_C_ulProjectDescSize + ulData, SND_E_ADOT_ProjectSettings, pulTag));
    if (!pObject)
        return SND_C_hrOutOfMemory;
    std::memcpy(pObject, pPayload, SND_C_ulProjectDescSize);
    std::memcpy(pObject + SND_C_ulProjectDescSize, pPayload + ulDataOffset, ulData);
    const s32 lResult = SND_LoadProject(pObject, ulData);
    if (lResult != SND_C_hrOk) {
        FreeAtomic(pObject);
        return lResult;
    }
    *ppObject = pObject;
    return SND_C_hrOk;
}

// The tag is both input and output: it names the wanted kind and is written again by the
// allocation. An event comes back zeroed, with no references bound.
void* VuskObjectFactory::CreateObject(u32* pulTag)
{
    const u32 ulKind = pulTag ? *pulTag : 0;
    if (ulKind == SND_E_ADOT_Event) {
        void* pObject = MallocAtomic(SND_C_ulEventBlockSize, SND_E_ADOT_Event, pulTag);
        if (pObject)
            std::memset(pObject, 0, SND_C_ulEventBlockSize);
        return pObject;
    }
    // Other kinds cannot be made empty.
    return nullptr;
}

// Undoes a load according to the kind in the tag; the id is not used. References are released
// while the block can still be read, and the block is freed last. Kinds without a case hold no
// references and are simply freed.
void VuskObjectFactory::UnloadObject(u32, void* pObject, u32 ulTag)
{
    // A tag marked as not owned means the memory belongs to someone else, so neither its
    // references nor its bytes are touched.
    if (!pObject || (ulTag & 3) == SND_C_ulTagNotOwned)
        return;
    switch (ulTag & SND_E_ADOT_MASK) {
    case SND_E_ADOT_Event:
        SND_fn_vReleaseEventReferences(static_cast<_SND_tdstBlockEvent*>(pObject));
        break;
    case SND_E_ADOT_Resource:
        // No voice may go on reading the block once it is freed.
        SND_fn_vStopBeforeUnLoadResSnd(static_cast<_tdstBlockResourceMem*>(pObject));
        ReleaseResourceReferences(pObject);
        SND_fn_vUnLoadResBinarySnd(static_cast<_tdstBlockResourceMem*>(pObject));
        break;
    default:
        break;
    }
    FreeAtomic(pObject);
}

// True means pOld now holds the fresh values at its old address, so pointers to it stay valid.
// pFresh is not freed on either result. Kinds other than events and resources always answer false.
bool VuskObjectFactory::SoftReloadObject(u32 ulId, void* pOld, void* pFresh)
{
    if (!pOld || !pFresh)
        return false;
    switch (ulId & SND_E_ADOT_MASK) {
    case SND_E_ADOT_Event:
        return SoftReloadEvent(pOld, pFresh);
    case SND_E_ADOT_Resource:
        return SoftReloadResource(pOld, pFresh);
    default:
        return false;
    }
}

bool VuskObjectFactory::CheckDependencies(u32 ulId, u32)
{
    return AtomicDependencies(ulId, true);
}

// Despite the different name, this asks the same question as CheckDependencies, only without error
// lines.
bool VuskObjectFactory::LoadDependencies(u32 ulId)
{
    return AtomicDependencies(ulId, false);
}

bool SND_fn_bCheckAtomicDependencies(u32 ulId)
{
    return AtomicDependencies(ulId, true);
}

// ---- files ----

bool SND_fn_bGetObjectFileName(u32 ulId, char* szBuffer, u32 ulSize)
{
    if (!szBuffer || ulSize == 0)
        return false;
    szBuffer[0] = 0;
    // In package mode the name is that of the stream file for this id, and an absent or empty name
    // is a failure.
    if (SND_fn_lGetProjectDataLoadMode() == SND_C_lLoadModePackage) {
        const char* szStream = SND_fn_pGetPackageStreamFileName(ulId);
        if (!szStream || !szStream[0])
            return false;
        std::snprintf(szBuffer, ulSize, "%s", szStream);
        return true;
    }
    char szName[16];
    // Outside packages the file is named after the id in eight hex digits: 0x1234 gives
    // "00001234.bao", 12 characters and the terminator, which fits the 16-byte buffer.
    std::snprintf(szName, sizeof szName, "%08x.bao", ulId);
    SND_fn_vResolveFileName(szName, szBuffer, ulSize);
    return true;
}

bool SND_fn_bObjectFileExists(u32 ulId)
{
    char szName[SND_C_ulDirectorySize];
    return SND_fn_bGetObjectFileName(ulId, szName, sizeof szName) && SND_fn_bTestFileExistSnd(szName);
}

// ---- atomic objects by id ----

SNDObjectHandle SND_fn_hLoadAtomicObject(u32 ulId, const void* pImage, u32 ulSize)
{
    // Streamed sound data is refused before the lock is taken; the caller gets an empty handle.
    if (SND_fn_bIsStreamedSndDataId(ulId)) {
        char acText[96];
        std::snprintf(acText, sizeof acText,
                      "Can't load atomic object id (0x%X) because it's a streamed sound data.\n", ulId);
        SND_fn_vDisplayError(8, acText);
        return SNDObjectHandle();
    }
    // Held from registering the image to dropping it, because the factory has one slot for it and
    // another thread's load could replace it in between.
    SND_cl_SoundLockGuard lock;
    SNDObjectHandle hHandle;
    SND_tdstObjectManager* pManager = Manager();
    if (!pManager)
        return hHandle;
    const u32 ulEntry = pManager->GetOrCreateEntry(ulId, nullptr);
    if (!ulEntry)
        return hHandle;
    if (pImage)
        pManager->GetFactory().RegisterNextLoadData(ulId, pImage, ulSize);
    pManager->IncLoad(ulEntry);
    // An image the load did not take (the id was loaded) is not kept.
    pManager->GetFactory().DropNextLoadData();
    // The entry goes into the returned handle, so there is no DecRef as in AtomicDependencies. The
    // handle is set even if the load failed, so a handle with an entry does not prove that there
    // is an object.
    hHandle.SetId(ulEntry);
    return hHandle;
}

// Returns 1 for streamed sound data, which cannot be unloaded this way, and otherwise the
// manager's result.
s32 SND_fn_vUnloadAtomicObject(u32 ulId)
{
    if (SND_fn_bIsStreamedSndDataId(ulId)) {
        SND_fn_vDisplayError(8, "Error: Atomic Unloading forbidden! This atomic object is streamed sound data.\n");
        return 1;
    }
    SND_cl_SoundLockGuard lock;
    SND_tdstObjectManager* pManager = Manager();
    return pManager ? pManager->UnloadObject(ulId) : SND_C_hrFail;
}

// Accepts the editor id with any kind bits and replaces them by the event kind, so that it matches
// the ids LoadObject records. The message tells a refused load from an event that was never
// loaded.
void SND_fn_vReportUnplayableEvent(u32 ulEditorId)
{
    SND_cl_SoundLockGuard lock;
    SND_tdstObjectManager* pManager = Manager();
    const u32 ulId = (ulEditorId & ~u32(SND_E_ADOT_MASK)) | SND_E_ADOT_Event;
    if (!pManager || !pManager->GetFactory().FirstPlayReport(ulId))
        return;
    char acText[160];
    std::snprintf(acText, sizeof acText, "Sound3D cannot play event 0x%x (object 0x%08x); %s.",
                  ulEditorId & ~u32(SND_E_ADOT_MASK), ulId,
                  pManager->GetFactory().WasRefused(ulId) ? "its load was refused" : "event is not loaded");
    SND_fn_vDisplayErrorEx(8, acText, SND_C_ulErrorLevelError);
}

bool SND_fn_bIsAtomicObjectPlayable(const SNDObjectHandle& hHandle)
{
    SND_cl_SoundLockGuard lock;
    // An empty handle gives id 0 and so counts as not playable.
    const u32 ulId = IdOf(hHandle.GetId());
    SND_tdstObjectManager* pManager = Manager();
    return ulId && pManager && pManager->CheckObject(ulId, 1, 1) == SND_C_hrOk;
}

// Returns an empty handle unless the resource is loaded, is a sample or multitrack, and is not
// streamed. The kind is checked before any word of the block is interpreted.
SNDObjectHandle SND_fn_hGetResourceSndData(const SNDObjectHandle& hResource)
{
    SND_cl_SoundLockGuard lock;
    const void* pRes = ObjectOf(hResource.GetId());
    if (!pRes || (IdOf(hResource.GetId()) & SND_E_ADOT_MASK) != SND_E_ADOT_Resource)
        return SNDObjectHandle();
    const u32 ulType = SND_fn_ulObjectWord(pRes, 4);
    if (ulType != SND_C_ulResourceSample && ulType != SND_C_ulResourceMultitrack)
        return SNDObjectHandle();
    u32 ulData, ulStreamed, ulPreload;
    if (SND_fn_bGetResourceSoundData(pRes, &ulData, &ulStreamed, &ulPreload))
        return SNDObjectHandle();
    return SNDObjectHandle(ulData);
}

// Reloads every loaded resource whose m_ulWord16 is not zero, together with its sound data if that
// is held in memory.
void SND_fn_vReloadLocalisedResources()
{
    // SND_fn_hGetResourceSndData takes this lock again inside the loop, so the lock has to allow
    // being taken twice by one thread.
    SND_cl_SoundLockGuard lock;
    SND_tdstObjectManager* pManager = Manager();
    if (!pManager)
        return;
    // The loop has no step of its own: NextUsedEntry must move ulIndex forward on each pass, and
    // the continue statements below depend on that.
    for (u32 ulIndex = 0;;) {
        pManager->NextUsedEntry(ulIndex);
        if (ulIndex >= pManager->GetEntryCount())
            break;
        const SND_st_AtomicEntry* pEntry = pManager->GetEntry(ulIndex);
        if (!pEntry->m_pObject || (pEntry->m_ulId & SND_E_ADOT_MASK) != SND_E_ADOT_Resource)
            continue;
        const SNDObjectHandle hResource(ulIndex);
        if (!static_cast<const _tdstBlockResourceMem*>(hResource.GetObject())->m_ulWord16)
            continue;
        const SNDObjectHandle hData = SND_fn_hGetResourceSndData(hResource);
        // Instances are stopped before either reload, so none goes on using a block that is about
        // to be replaced.
        SND_fn_vStopInstancesDependingOn(IdOf(hResource.GetId()), true);
        // Empty for streamed resources and for other types; then only the resource itself is
        // reloaded.
        if (hData.GetObject()) {
            SND_fn_vStopInstancesDependingOn(IdOf(hData.GetId()), true);
            hData.Reload();
        }
        hResource.Reload();
    }
}
