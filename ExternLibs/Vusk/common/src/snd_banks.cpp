/*
 * Loads and unloads sound banks through one first-in, first-out request queue that a loader and an
 * unloader work through step by step, and groups banks into sets that share them by reference
 * count. A bank request changes the bank's state and queues or drops work, which
 * SND_fn_vProcessBankRequests then moves on; the blocking calls loop on it until the bank settles
 * or the queue is empty. Set requests are first summed into one net change per bank, then turned
 * into ordinary bank requests. The ids of those banks are noted in the set's entries, so that
 * SND_fn_vUpdateBankSets can tell when a set is done.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_banks.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_bank_files.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// One block holds all set records first and all their entries after them. Set requests and active
// sets keep plain pointers into it, so it must not be freed or replaced while a member of those
// lists will still be read.
u8* g_pTable = nullptr;
u32 g_ulSetCount = 0;
u32 g_ulEntryCount = 0;
// Stays 1 while no set table is held and becomes 2 once a project's table has been copied.
u32 g_ulBankSetMode = 1;

}  // namespace

void SND_fn_vClearBankSetTable()
{
    SND_fn_vFree(g_pTable);
    g_pTable = nullptr;
    g_ulSetCount = g_ulEntryCount = 0;
    g_ulBankSetMode = 1;
}

void SND_fn_vSetBankSetTable(const u8* pDesc)
{
    // Clearing first means that each early return below leaves an empty table and mode 1, not the
    // sets of the previous project.
    SND_fn_vClearBankSetTable();
    u32 ulSets = 0;
    const u8* pSets = pDesc ? SND_fn_pGetProjectTable(pDesc, SND_C_ulProjBankSetsOffset, &ulSets) : nullptr;
    if (!pSets)
        return;
    // Entry offsets in the project description count from here, just past its header.
    const u8* pData = pDesc + SND_C_ulProjectDescSize;
    u64 ullEntries = 0;
    for (u32 i = 0; i < ulSets; ++i)
        ullEntries += SND_fn_ulObjectWord(pSets + i * SND_C_ulBankSetRecordSize, SND_C_ulBankSetCountOffset);
    // The sum is made in 64 bits so that large counts cannot wrap. Two sets with 3 and 1 entries
    // need two records and four entries. The limit below also keeps the size and each offset
    // within the 32-bit words that store them.
    const u64 ullSize = u64(ulSets) * SND_C_ulBankSetRecordSize + ullEntries * SND_C_ulBankSetEntrySize;
    if (ullSize > 0x7FFFFFF0u)
        return;
    u8* pTable = static_cast<u8*>(SND_fn_pAlloc(u32(ullSize)));
    if (!pTable)
        return;
    // Entries begin right after the last set record, and ulNext runs on across sets. With 3 and 1
    // entries, the first set's entries start at two record sizes and the second's three entry
    // sizes later.
    u32 ulNext = ulSets * SND_C_ulBankSetRecordSize;
    for (u32 i = 0; i < ulSets; ++i) {
        u8* pSet = pTable + i * SND_C_ulBankSetRecordSize;
        std::memcpy(pSet, pSets + i * SND_C_ulBankSetRecordSize, SND_C_ulBankSetRecordSize);
        const u32 ulCount = SND_fn_ulObjectWord(pSet, SND_C_ulBankSetCountOffset);
        // The loaded description's entries lie inside its table data.
        const u8* pEntries = pData + SND_fn_ulObjectWord(pSet, SND_C_ulBankSetEntriesOffset);
        // The copy is adapted for use at run time: the state starts as unloaded whatever the
        // description held, and the entry offset now counts from the start of this block. The
        // source offset has to be read before it is overwritten here.
        SND_fn_vSetObjectWord(pSet, SND_C_ulBankSetStateOffset, SND_C_ulBankSetUnloaded);
        SND_fn_vSetObjectWord(pSet, SND_C_ulBankSetEntriesOffset, ulNext);
        for (u32 e = 0; e < ulCount; ++e, ulNext += SND_C_ulBankSetEntrySize) {
            u8* pEntry = pTable + ulNext;
            std::memcpy(pEntry, pEntries + e * SND_C_ulBankSetEntrySize, SND_C_ulBankSetEntrySize);
            // These two words hold the id of a bank whose load or unload the set is waiting for; 0
            // means that it waits for nothing.
            SND_fn_vSetObjectWord(pEntry, SND_C_ulBankEntryLoadOffset, 0);
            SND_fn_vSetObjectWord(pEntry, SND_C_ulBankEntryUnloadOffset, 0);
        }
    }
    // The globals are set after the whole block is filled, so they never describe a half-built
    // table.
    g_pTable = pTable;
    g_ulSetCount = ulSets;
    g_ulEntryCount = u32(ullEntries);
    g_ulBankSetMode = 2;
}

const u8* SND_fn_pGetBankSetTable(u32* pulCount)
{
    if (pulCount)
        *pulCount = g_ulSetCount;
    return g_pTable;
}

// The record must belong to the table copied here, because its entry offset is added to g_pTable.
// A null record or a set without entries gives a null pointer and a count of 0.
const u8* SND_fn_pGetBankSetEntries(const u8* pBankSet, u32* pulCount)
{
    const u32 ulCount = pBankSet ? SND_fn_ulObjectWord(pBankSet, SND_C_ulBankSetCountOffset) : 0;
    if (pulCount)
        *pulCount = ulCount;
    return ulCount ? g_pTable + SND_fn_ulObjectWord(pBankSet, SND_C_ulBankSetEntriesOffset) : nullptr;
}

u32 SND_fn_ulGetBankSetMode()
{
    return g_ulBankSetMode;
}

// ---- the bank mode ----

namespace {

enum : u32 {
    kLoad = 0,
    kUnload = 1,
};

bool g_bInitialised = false;
SND_st_BankLoader* g_pLoader = nullptr;
SND_st_BankUnloader* g_pUnloader = nullptr;
// This list owns the banks: SND_fn_pFindBank creates them and StopBankMode frees them. The request
// queue holds plain pointers to the same objects.
sndCList g_Banks;        // key: bank id
sndCList g_Requests;     // key: operation; data: the bank
sndCList g_SetRequests;  // key: operation; data: the bank set
sndCList g_ActiveSets;   // data: the bank set
// Ids start at 1 because 0 stands for "no bank" in the set entries and in SND_fn_pFindBankById.
u32 g_ulNextBankId = 1;

const char kNoMemory[] = "Problem while Allocating memory.";
const char kInvalidBank[] = "Invalid sound bank handle.";
const char kInvalidStatus[] = "Invalid load status.";

SND_st_Bank* BankOf(const sndCListNode* pNode)
{
    return static_cast<SND_st_Bank*>(pNode->m_pData);
}

// The name as a bank keeps it: at most 32 characters.
void BankName(const char* szName, char (&acName)[SND_C_ulBankNameSize])
{
    std::snprintf(acName, sizeof acName, "%s", szName ? szName : "");
}

// ---- bank-set entries ----

template <class F>
void ForEachEntry(F fn)
{
    for (u32 i = 0; g_pTable && i < g_ulSetCount; ++i) {
        u8* pSet = g_pTable + i * SND_C_ulBankSetRecordSize;
        u32 ulCount = 0;
        u8* pEntries = const_cast<u8*>(SND_fn_pGetBankSetEntries(pSet, &ulCount));
        for (u32 e = 0; e < ulCount; ++e)
            fn(pSet, pEntries + e * SND_C_ulBankSetEntrySize);
    }
}

u32 EntryWordOf(u32 ulOperation)
{
    return ulOperation == kLoad ? SND_C_ulBankEntryLoadOffset : SND_C_ulBankEntryUnloadOffset;
}

// Entries that point to the bank for the operation forget it (except one).
void ClearEntries(const SND_st_Bank* pBank, u32 ulOperation, const u8* pKeep = nullptr)
{
    // pKeep lets ApplyDeltas spare the entry it has just written, so that a single entry is left
    // waiting for the bank's newest request.
    const u32 ulWord = EntryWordOf(ulOperation);
    ForEachEntry([&](u8*, u8* pEntry) {
        if (pEntry != pKeep && SND_fn_ulObjectWord(pEntry, ulWord) == pBank->m_ulId)
            SND_fn_vSetObjectWord(pEntry, ulWord, 0);
    });
}

// ---- the request queue ----

bool Queue(u32 ulOperation, SND_st_Bank* pBank)
{
    // Callers set the queued state only after this succeeds, so a bank is not marked as queued
    // when there was no memory for its request.
    if (g_Requests.AddTail(ulOperation, pBank))
        return true;
    SND_fn_vDisplayError(10, kNoMemory);
    return false;
}

// Drops the bank's queued requests of an operation (only the first with
// bFirstOnly).
void Drop(const SND_st_Bank* pBank, u32 ulOperation, bool bFirstOnly)
{
    for (sndCListNode* p = g_Requests.GetHead(); p;) {
        // The next node is read first because the current one may be removed.
        sndCListNode* pNext = p->m_pNext;
        if (p->m_ulKey == ulOperation && p->m_pData == pBank) {
            g_Requests.Remove(p);
            if (bFirstOnly)
                break;
        }
        p = pNext;
    }
    // Sets that waited for the dropped request must stop waiting, otherwise CheckSet would judge
    // them by a request that will no longer run.
    ClearEntries(pBank, ulOperation);
}

// A bank the unloader (or an aborted load) let go of: not loaded, or loaded
// again when a load came meanwhile.
void EndUnload(SND_st_Bank* pBank)
{
    // The two states differ in what was asked for during the unload. A load that came meanwhile
    // has its own request in the queue, so the bank goes back to "load queued" and that request
    // picks it up.
    if (pBank->m_ulState == SND_C_ulBankUnloading)
        pBank->m_ulState = SND_C_ulBankNotLoaded;
    else if (pBank->m_ulState == SND_C_ulBankUnloadingThenLoad)
        pBank->m_ulState = SND_C_ulBankLoadQueued;
}

// One step of a load; true when the request is finished.
bool LoadStep(SND_st_Bank* pBank)
{
    // The loader's status decides the step: 0 starts this bank, 1 continues the work, 2 ends it
    // without a loaded bank, and other values mean that the bank is in.
    switch (SND_fn_lGetBankLoaderStatus(g_pLoader)) {
    case 0:
        SND_fn_vStartBankLoad(g_pLoader, pBank);
        pBank->m_ulState = SND_C_ulBankLoading;
        SND_fn_vBankLoaderStep(g_pLoader);
        return false;
    case 1:
        SND_fn_vBankLoaderStep(g_pLoader);
        return false;
    case 2:
        // A bank still marked as loading has really failed. Any other state means that an unload
        // request aborted the load. For example, with load, unload and load again in quick
        // succession, the first request ends here, the state becomes "load queued", and the second
        // load request then starts afresh.
        if (pBank->m_ulState == SND_C_ulBankLoading)
            pBank->m_ulState = SND_C_ulBankLoadFailed;
        else
            EndUnload(pBank);
        return true;
    default:
        pBank->m_ulState = SND_C_ulBankLoaded;
        // Kept apart from m_ulState: it stays set while an unload is queued or running, so the
        // bank's events and resources can still be found until UnloadStep finishes.
        pBank->m_ulLoaded = 1;
        SND_fn_vBindSoundTextures();
        return true;
    }
}

bool UnloadStep(SND_st_Bank* pBank)
{
    switch (SND_fn_lGetBankUnloaderStatus(g_pUnloader)) {
    case 0:
        SND_fn_vStartBankUnload(g_pUnloader, pBank);
        pBank->m_ulState = SND_C_ulBankUnloading;
        SND_fn_vBankUnloaderStep(g_pUnloader);
        return false;
    case 1:
        SND_fn_vBankUnloaderStep(g_pUnloader);
        return false;
    default:
        // The state goes to "not loaded", or to "load queued" if a load was requested while the
        // unloader was busy. The loaded flag is cleared in both cases.
        EndUnload(pBank);
        pBank->m_ulLoaded = 0;
        SND_fn_vBindSoundTextures();
        return true;
    }
}

bool InProgress(const SND_st_Bank* pBank)
{
    return SND_fn_lGetBankLoadStatus(pBank) == 2;
}

void FreeBank(SND_st_Bank* pBank)
{
    // References held by the events have to be released while the arrays still exist. The events
    // and their copies share one count, and either array may be absent.
    for (u32 i = 0; pBank->m_pEvents && i < pBank->m_ulEventCount; ++i)
        SND_fn_vReleaseEventReferences(&pBank->m_pEvents[i]);
    for (u32 i = 0; pBank->m_pEventCopies && i < pBank->m_ulEventCount; ++i)
        SND_fn_vReleaseEventReferences(&pBank->m_pEventCopies[i]);
    SND_fn_vFree(pBank->m_pEvents);
    SND_fn_vFree(pBank->m_pEventCopies);
    SND_fn_vFree(pBank);
}

// ---- bank sets ----

u8* SetOf(const sndCListNode* pNode)
{
    return static_cast<u8*>(pNode->m_pData);
}

void SetState(u8* pSet, u32 ulState)
{
    SND_fn_vSetObjectWord(pSet, SND_C_ulBankSetStateOffset, ulState);
}

bool IsActive(const u8* pSet)
{
    for (sndCListNode* p = g_ActiveSets.GetHead(); p; p = p->m_pNext)
        if (p->m_pData == pSet)
            return true;
    return false;
}

// The entries of a set with their banks (found or made by name).
template <class F>
void ForEachSetBank(u8* pSet, F fn)
{
    u32 ulCount = 0;
    u8* pEntries = const_cast<u8*>(SND_fn_pGetBankSetEntries(pSet, &ulCount));
    // Each entry starts with its bank's name. Banks are created on demand, so a set can count
    // references to a bank that nobody has requested yet; fn receives null when that creation
    // fails.
    for (u32 e = 0; e < ulCount; ++e) {
        u8* pEntry = pEntries + e * SND_C_ulBankSetEntrySize;
        char acName[SND_C_ulBankNameSize];
        std::memcpy(acName, pEntry, SND_C_ulBankSetNameSize);
        acName[SND_C_ulBankNameSize - 1] = 0;
        fn(pEntry, SND_fn_pFindBank(acName, true), acName);
    }
}

// Whether the set's request is taken; a refused one is reported.
bool ApplySetTransition(u8* pSet, u32 ulOperation)
{
    // The state is changed here, before any bank is touched, so a second identical request in the
    // same batch is refused. A failed set passes both tests and may be loaded or unloaded again.
    const u32 ulState = SND_fn_ulGetBankSetState(pSet);
    if (ulOperation == kLoad) {
        if (ulState == SND_C_ulBankSetLoading || ulState == SND_C_ulBankSetLoaded) {
            SND_fn_vDisplayError(8, "Warning: BankSet already loaded or is being loaded.");
            return false;
        }
        SetState(pSet, SND_C_ulBankSetLoading);
        return true;
    }
    if (ulState == SND_C_ulBankSetUnloading || ulState == SND_C_ulBankSetUnloaded) {
        SND_fn_vDisplayError(8, "BankSet not loaded.");
        return false;
    }
    SetState(pSet, SND_C_ulBankSetUnloading);
    return true;
}

void ApplyDeltas(u8* pSet)
{
    ForEachSetBank(pSet, [](u8* pEntry, SND_st_Bank* pBank, const char* szName) {
        // Zero means that the requests of this batch cancel out, or that an earlier entry has
        // already applied the bank's whole change.
        if (!pBank || pBank->m_lPendingDelta == 0)
            return;
        // The count may not drop below zero. With 1 reference and a change of -2, the change is
        // cut to -1 and the bank is unloaded once; with 0 references it is cut to 0 and nothing is
        // left to do.
        if (pBank->m_lPendingDelta < 0 && pBank->m_lPendingDelta + pBank->m_lReferences < 0) {
            SND_fn_vDisplayError(8, "Warning: a bank of a BankSet is unloaded more often than it was loaded.");
            pBank->m_lPendingDelta = -pBank->m_lReferences;
            if (pBank->m_lPendingDelta == 0)
                return;
        }
        // A real load is needed only when the count leaves zero. Going from 1 to 2 references just
        // raises the count.
        if (pBank->m_lReferences == 0 && pBank->m_lPendingDelta >= 1) {
            const SND_st_Bank* pLoad = SND_fn_pRequestBankLoad(szName, 0);
            // The id is stored after the request, because the request itself may clear entry words
            // for this bank through Drop.
            SND_fn_vSetObjectWord(pEntry, SND_C_ulBankEntryLoadOffset, pLoad ? pLoad->m_ulId : 0);
            SND_fn_vSetObjectWord(pEntry, SND_C_ulBankEntryUnloadOffset, 0);
            if (!pLoad)
                SND_fn_vDisplayError(8, "Error while loading a bank of a BankSet.");
            ClearEntries(pBank, kLoad, pEntry);
        } else if (pBank->m_lPendingDelta == -pBank->m_lReferences) {
            // Reached when the count falls to exactly zero. With 2 references, a change of -1
            // leaves the bank loaded for the other set, while -2 ends up here.
            const SND_st_Bank* pUnload = SND_fn_pRequestBankUnload(szName);
            SND_fn_vSetObjectWord(pEntry, SND_C_ulBankEntryUnloadOffset, pUnload ? pUnload->m_ulId : 0);
            if (!pUnload)
                SND_fn_vDisplayError(8, "Error while unloading a bank of a BankSet.");
            ClearEntries(pBank, kUnload, pEntry);
        }
        // The whole sum is taken over at once and reset, so further entries naming this bank do
        // not count it again.
        pBank->m_lReferences += pBank->m_lPendingDelta;
        pBank->m_lPendingDelta = 0;
    });
    // A set may occur twice in one batch, for instance loaded and then unloaded, but it must be
    // checked only once.
    if (!IsActive(pSet) && !g_ActiveSets.AddTail(0, pSet))
        SND_fn_vDisplayError(10, kNoMemory);
}

// The check of an active set; true when it is done.
bool CheckSet(u8* pSet)
{
    const u32 ulState = SND_fn_ulGetBankSetState(pSet);
    u32 ulCount = 0;
    u8* pEntries = const_cast<u8*>(SND_fn_pGetBankSetEntries(pSet, &ulCount));
    if (ulState == SND_C_ulBankSetLoading) {
        bool bWaiting = false;
        bool bFailed = false;
        for (u32 e = 0; e < ulCount; ++e) {
            u8* pEntry = pEntries + e * SND_C_ulBankSetEntrySize;
            const u32 ulId = SND_fn_ulObjectWord(pEntry, SND_C_ulBankEntryLoadOffset);
            // Nothing is awaited for this entry: its bank needed no request, or its answer has
            // already been taken. A set whose entries are all zero is therefore done at its first
            // check.
            if (!ulId)
                continue;
            const s32 lStatus = SND_fn_lGetBankLoadStatus(SND_fn_pFindBankById(ulId));
            if (lStatus == 2) {
                bWaiting = true;
                continue;
            }
            // Status 1 is a failed load. Status 0 means that the bank is gone or in a state that
            // is not part of loading, and the set's state is then cleared to 0.
            if (lStatus != 3) {
                SetState(pSet, lStatus == 1 ? u32(SND_C_ulBankSetFailed) : 0u);
                bFailed = true;
            }
            SND_fn_vSetObjectWord(pEntry, SND_C_ulBankEntryLoadOffset, 0);
        }
        if (bFailed) {
            // Banks that did not get loaded lose their references. If the count stayed at 1, the
            // next load of the set would raise it to 2 and never request the bank, since
            // ApplyDeltas asks for a load only from zero.
            ForEachSetBank(pSet, [](u8*, SND_st_Bank* pBank, const char*) {
                if (pBank && pBank->m_lReferences && !pBank->m_ulLoaded)
                    pBank->m_lReferences = 0;
            });
            return true;
        }
        if (bWaiting)
            return false;
        SetState(pSet, SND_C_ulBankSetLoaded);
        return true;
    }
    if (ulState == SND_C_ulBankSetUnloading) {
        bool bWaiting = false;
        for (u32 e = 0; e < ulCount; ++e) {
            u8* pEntry = pEntries + e * SND_C_ulBankSetEntrySize;
            const u32 ulId = SND_fn_ulObjectWord(pEntry, SND_C_ulBankEntryUnloadOffset);
            if (!ulId)
                continue;
            // Anything other than "in progress" ends the wait for this entry, including a bank
            // that has since been asked to load again.
            if (SND_fn_lGetBankUnloadStatus(SND_fn_pFindBankById(ulId)) == 1)
                bWaiting = true;
            else
                SND_fn_vSetObjectWord(pEntry, SND_C_ulBankEntryUnloadOffset, 0);
        }
        if (bWaiting)
            return false;
        SetState(pSet, SND_C_ulBankSetUnloaded);
    }
    return true;
}

u8* RequestSet(const char* szName, s32 lDeferred, u32 ulOperation)
{
    SND_cl_SoundLockGuard lock;
    if (lDeferred != 0 && lDeferred != 1)
        return nullptr;
    u8* pSet = SND_fn_pFindBankSet(szName);
    if (!pSet) {
        SND_fn_vDisplayError(8, "BankSet not found.");
        return nullptr;
    }
    // The request is queued even if it cannot be carried out; ApplySetTransition decides that
    // later. The returned pointer therefore means that the set exists and the request was queued,
    // not that it was accepted.
    if (!g_SetRequests.AddTail(ulOperation, pSet)) {
        SND_fn_vDisplayError(10, kNoMemory);
        return nullptr;
    }
    // With 0 the whole set queue is processed now, including requests deferred earlier. With 1 the
    // request waits, so that several can be combined in one batch.
    if (lDeferred == 0)
        SND_fn_vProcessBankSetRequests();
    return pSet;
}

// Updates until the set's status is no longer "in progress" (or nothing is
// left that could change it).
bool WaitForSet(const u8* pSet, s32 (*pfnStatus)(const u8*), s32 lInProgress, s32 lDone)
{
    s32 lStatus = pfnStatus(pSet);
    // Without active sets and bank requests no update could change the status, so the loop stops
    // instead of spinning forever.
    while (lStatus == lInProgress && (g_ActiveSets.GetCount() || g_Requests.GetCount())) {
        SND_fn_vUpdateBankSets();
        lStatus = pfnStatus(pSet);
    }
    return lStatus == lDone;
}

void EmptyQueues()
{
    g_Requests.Clear();
    g_SetRequests.Clear();
    g_ActiveSets.Clear();
}

// Unloads and frees every bank; the set table is the project's own when
// the mode starts again under a new project.
bool StopBankMode(bool bClearSetTable)
{
    if (!g_bInitialised) {
        SND_fn_vDisplayError(8, "ERROR: Cannot unload project, project has not been initialized yet.");
        return false;
    }
    bool bResult = true;
    // The head is read anew each time because every pass removes and frees the bank it handled.
    while (sndCListNode* pNode = g_Banks.GetHead()) {
        SND_st_Bank* pBank = BankOf(pNode);
        const u32 ulState = pBank->m_ulState;
        // Unloads a bank that has data, or one whose load is queued, running or failed. The call
        // stands before bResult in the condition so that it still runs after an earlier bank has
        // failed.
        if (pBank->m_ulLoaded || (ulState != SND_C_ulBankUnloadQueued && ulState != SND_C_ulBankUnloading &&
                                  ulState != SND_C_ulBankNotLoaded))
            bResult = SND_fn_bUnloadBank(pBank->m_szName) && bResult;
        // Requests still naming the bank go with it.
        Drop(pBank, kLoad, false);
        Drop(pBank, kUnload, false);
        // The bank leaves the list before it is freed, and after its requests have been dropped,
        // so no list keeps a pointer to freed memory.
        g_Banks.Remove(pNode);
        FreeBank(pBank);
    }
    // This has to follow the loop, since dropping requests still walks the entries in the table.
    // The loader and unloader are likewise destroyed later because the unloads above depend on
    // them.
    if (bClearSetTable)
        SND_fn_vClearBankSetTable();
    EmptyQueues();
    SND_fn_lDestroyBankLoader(g_pLoader);
    SND_fn_vDestroyBankUnloader(g_pUnloader);
    g_pLoader = nullptr;
    g_pUnloader = nullptr;
    g_bInitialised = false;
    return bResult;
}

}  // namespace

bool SND_fn_bStartBankMode()
{
    SND_cl_SoundLockGuard lock;
    // A running mode is stopped first, but its set table is kept, so a table set before this call
    // remains in place.
    if (g_bInitialised)
        StopBankMode(false);
    EmptyQueues();
    g_bInitialised = true;
    g_pLoader = SND_fn_pCreateBankLoader();
    g_pUnloader = SND_fn_pCreateBankUnloader();
    // Both halves are needed; if either is missing, the start is undone completely and can be
    // tried again.
    if (!g_pLoader || !g_pUnloader) {
        SND_fn_lDestroyBankLoader(g_pLoader);
        SND_fn_vDestroyBankUnloader(g_pUnloader);
        g_pLoader = nullptr;
        g_pUnloader = nullptr;
        g_bInitialised = false;
        SND_fn_vDisplayError(10, kNoMemory);
        return false;
    }
    return true;
}

bool SND_fn_bIsBankModeInitialised()
{
    SND_cl_SoundLockGuard lock;
    return g_bInitialised;
}

bool SND_fn_bStopBankMode()
{
    SND_cl_SoundLockGuard lock;
    return StopBankMode(true);
}

void SND_fn_vReloadBanks()
{
    SND_cl_SoundLockGuard lock;
    if (!g_bInitialised)
        return;
    if (g_ulSetCount == 0) {
        // Pending work is finished first, so that the loop below sees settled states.
        while (g_Requests.GetCount())
            SND_fn_vProcessBankRequests();
        for (sndCListNode* p = g_Banks.GetHead(); p; p = p->m_pNext) {
            SND_st_Bank* pBank = BankOf(p);
            const u32 ulState = pBank->m_ulState;
            if (!pBank->m_ulLoaded && (ulState == SND_C_ulBankUnloadQueued || ulState == SND_C_ulBankUnloading ||
                                       ulState == SND_C_ulBankNotLoaded))
                continue;
            // Both calls block until they are done. The bank already exists under this name, so
            // the list being walked does not change.
            SND_fn_bUnloadBank(pBank->m_szName);
            SND_fn_bLoadBank(pBank->m_szName, 0);
        }
        return;
    }
    // Outstanding set requests are carried out and their sets settled before the loaded ones are
    // noted down.
    SND_fn_vProcessBankSetRequests();
    while (g_ActiveSets.GetCount())
        SND_fn_vUpdateBankSets();
    // The sets loaded now, by their place in the table, go and come again.
    u8* pLoaded = static_cast<u8*>(SND_fn_pAlloc(g_ulSetCount));
    if (!pLoaded) {
        SND_fn_vDisplayError(10, kNoMemory);
        return;
    }
    // The states are recorded beforehand, because the unloads below change them and the second
    // round must still know which sets to bring back.
    for (u32 i = 0; i < g_ulSetCount; ++i)
        pLoaded[i] = SND_fn_ulGetBankSetState(g_pTable + i * SND_C_ulBankSetRecordSize) == SND_C_ulBankSetLoaded;
    char acName[SND_C_ulBankSetNameSize + 1] = {};
    // All sets are unloaded before any is loaded. A bank shared by two sets has 2 references and
    // goes away only when both are unloaded; reloading set by set would move the count between 2
    // and 1 and never read the bank again.
    for (bool (*pfnSync)(const char*) : {&SND_fn_bUnloadBankSet, &SND_fn_bLoadBankSet})
        for (u32 i = 0; i < g_ulSetCount; ++i)
            if (pLoaded[i]) {
                std::memcpy(acName, g_pTable + i * SND_C_ulBankSetRecordSize, SND_C_ulBankSetNameSize);
                pfnSync(acName);
            }
    SND_fn_vFree(pLoaded);
}

SND_st_Bank* SND_fn_pFindBank(const char* szName, bool bCreate)
{
    SND_cl_SoundLockGuard lock;
    char acName[SND_C_ulBankNameSize];
    // The name is shortened before comparing, so an overlong name finds the bank that was created
    // from it instead of making a second one.
    BankName(szName, acName);
    for (sndCListNode* p = g_Banks.GetHead(); p; p = p->m_pNext)
        if (SND_fn_lStriCmp(BankOf(p)->m_szName, acName) == 0)
            return BankOf(p);
    if (!bCreate)
        return nullptr;
    auto* pBank = static_cast<SND_st_Bank*>(SND_fn_pAlloc(sizeof(SND_st_Bank)));
    // The node gets the id that the bank receives below, and the counter moves on only after
    // success. The lock is held until the bank has been filled in.
    if (!pBank || !g_Banks.AddTail(g_ulNextBankId, pBank)) {
        SND_fn_vFree(pBank);
        SND_fn_vDisplayError(10, kNoMemory);
        return nullptr;
    }
    *pBank = SND_st_Bank{};
    std::memcpy(pBank->m_szName, acName, sizeof acName);
    pBank->m_ulId = g_ulNextBankId++;
    pBank->m_ulState = SND_C_ulBankNotLoaded;
    return pBank;
}

SND_st_Bank* SND_fn_pFindBankById(u32 ulId)
{
    SND_cl_SoundLockGuard lock;
    sndCListNode* pNode = ulId ? SND_fn_pFindListNodeByKey(&g_Banks, ulId, nullptr) : nullptr;
    return pNode ? BankOf(pNode) : nullptr;
}

SND_st_Bank* SND_fn_pRequestBankLoad(const char* szName, u32 ulKeepCopy)
{
    SND_cl_SoundLockGuard lock;
    SND_st_Bank* pBank = SND_fn_pFindBank(szName, true);
    if (!pBank) {
        SND_fn_vDisplayError(8, "Bank not found.");
        return nullptr;
    }
    pBank->m_ulKeepCopy = ulKeepCopy;
    switch (pBank->m_ulState) {
    case SND_C_ulBankLoadFailed:
    case SND_C_ulBankNotLoaded:
        if (!Queue(kLoad, pBank))
            return nullptr;
        pBank->m_ulState = SND_C_ulBankLoadQueued;
        return pBank;
    case SND_C_ulBankUnloadQueued:
        // The unload has not started, so cancelling its request is enough: the bank still has its
        // data and counts as loaded at once.
        Drop(pBank, kUnload, false);
        pBank->m_ulState = SND_C_ulBankLoaded;
        return pBank;
    case SND_C_ulBankUnloading:
        // An unload cannot be taken back once it is running. The load is queued behind it, and
        // EndUnload turns the combined state into "load queued".
        if (!Queue(kLoad, pBank))
            return nullptr;
        pBank->m_ulState = SND_C_ulBankUnloadingThenLoad;
        return pBank;
    default:
        SND_fn_vDisplayError(8, "Warning: Bank is already loaded or is being loaded.");
        return nullptr;
    }
}

SND_st_Bank* SND_fn_pRequestBankUnload(const char* szName)
{
    SND_cl_SoundLockGuard lock;
    // Unlike a load, an unload does not create the bank; an unknown name is an error.
    SND_st_Bank* pBank = SND_fn_pFindBank(szName, false);
    if (!pBank) {
        SND_fn_vDisplayError(8, "Invalid bank");
        return nullptr;
    }
    switch (pBank->m_ulState) {
    case SND_C_ulBankLoadQueued:
        // The load has not started, so removing its request already completes the unload.
        Drop(pBank, kLoad, false);
        pBank->m_ulState = SND_C_ulBankNotLoaded;
        return pBank;
    case SND_C_ulBankLoadFailed:
        pBank->m_ulState = SND_C_ulBankNotLoaded;
        return pBank;
    case SND_C_ulBankLoading:
        // While the loader is busy with this bank, the load is aborted. Its request stays in the
        // queue, and LoadStep finishes the change to "not loaded" when the loader reports the end.
        if (SND_fn_pGetBankLoaderBank(g_pLoader) == pBank && SND_fn_bIsBankLoaderBusy(g_pLoader)) {
            SND_fn_vAbortBankLoad(g_pLoader);
            pBank->m_ulState = SND_C_ulBankUnloading;
            return pBank;
        }
        // The loader has its answer ready: take it, then unload.
        LoadStep(pBank);
        Drop(pBank, kLoad, false);
        if (!Queue(kUnload, pBank))
            return nullptr;
        pBank->m_ulState = SND_C_ulBankUnloadQueued;
        return pBank;
    case SND_C_ulBankLoaded:
        if (!Queue(kUnload, pBank))
            return nullptr;
        pBank->m_ulState = SND_C_ulBankUnloadQueued;
        return pBank;
    case SND_C_ulBankUnloadingThenLoad:
        Drop(pBank, kLoad, true);
        pBank->m_ulState = SND_C_ulBankUnloading;
        return pBank;
    case SND_C_ulBankUnloadQueued:
    case SND_C_ulBankUnloading:
    case SND_C_ulBankNotLoaded:
        SND_fn_vDisplayError(8, "Warning: Bank is already unloaded or is being unloaded.");
        return nullptr;
    default:
        return nullptr;
    }
}

s32 SND_fn_lGetBankLoadStatus(const SND_st_Bank* pBank)
{
    SND_cl_SoundLockGuard lock;
    if (!pBank) {
        SND_fn_vDisplayError(8, kInvalidBank);
        return 0;
    }
    // Results are 0 for an invalid bank or state, 1 for a failed load, 2 for in progress and 3 for
    // loaded. A bank that is unloading with a load behind it already counts as in progress.
    switch (pBank->m_ulState) {
    case SND_C_ulBankLoadQueued:
    case SND_C_ulBankLoading:
    case SND_C_ulBankUnloadingThenLoad:
        return 2;
    case SND_C_ulBankLoaded:
        return 3;
    case SND_C_ulBankLoadFailed:
        return 1;
    default:
        SND_fn_vDisplayError(8, kInvalidStatus);
        return 0;
    }
}

s32 SND_fn_lGetBankUnloadStatus(const SND_st_Bank* pBank)
{
    SND_cl_SoundLockGuard lock;
    if (!pBank) {
        SND_fn_vDisplayError(8, kInvalidBank);
        return 0;
    }
    // The numbers differ from those of the load status: 0 is invalid, 1 is in progress and 2 is
    // done. A bank with a queued load counts as unloaded, because its data is not in yet.
    switch (pBank->m_ulState) {
    case SND_C_ulBankLoadQueued:
    case SND_C_ulBankNotLoaded:
        return 2;
    case SND_C_ulBankUnloadQueued:
    case SND_C_ulBankUnloading:
    case SND_C_ulBankUnloadingThenLoad:
        return 1;
    default:
        SND_fn_vDisplayError(8, kInvalidStatus);
        return 0;
    }
}

void SND_fn_vProcessBankRequests()
{
    SND_cl_SoundLockGuard lock;
    if (!g_bInitialised)
        return;
    // Only the head request is worked on, and the first unfinished step ends the call. Banks are
    // thus handled strictly in the order of their requests, and callers have to call again to make
    // progress.
    while (sndCListNode* pNode = g_Requests.GetHead()) {
        SND_st_Bank* pBank = BankOf(pNode);
        const bool bFinished = pNode->m_ulKey == kLoad ? LoadStep(pBank) : UnloadStep(pBank);
        if (!bFinished)
            return;
        g_Requests.Remove(pNode);
    }
}

bool SND_fn_bLoadBank(const char* szName, u32 ulKeepCopy)
{
    // The functions called below take the same lock again, so the guard must remain re-entrant. It
    // is held during the whole wait.
    SND_cl_SoundLockGuard lock;
    const SND_st_Bank* pBank = SND_fn_pRequestBankLoad(szName, ulKeepCopy);
    // A refused request is not yet a failure: the bank may already be loaded or on its way.
    // Looking it up again lets a second load of a loaded bank return true.
    if (!pBank)
        pBank = SND_fn_pFindBank(szName, false);
    if (!pBank)
        return false;
    // Requests queued earlier are completed first, so this may also load or unload other banks.
    while (InProgress(pBank) && g_Requests.GetCount())
        SND_fn_vProcessBankRequests();
    return SND_fn_lGetBankLoadStatus(pBank) == 3;
}

bool SND_fn_bUnloadBank(const char* szName)
{
    SND_cl_SoundLockGuard lock;
    const SND_st_Bank* pBank = SND_fn_pRequestBankUnload(szName);
    // As with loading, a refusal may only mean that the bank is already unloaded or being
    // unloaded, which the status below settles.
    if (!pBank)
        pBank = SND_fn_pFindBank(szName, false);
    if (!pBank)
        return false;
    while (SND_fn_lGetBankUnloadStatus(pBank) == 1 && g_Requests.GetCount())
        SND_fn_vProcessBankRequests();
    return SND_fn_lGetBankUnloadStatus(pBank) == 2;
}

_tdstBlockResourceMem* SND_fn_pstGetBankResource(u32 ulEditorId)
{
    SND_cl_SoundLockGuard lock;
    for (sndCListNode* p = g_Banks.GetHead(); p; p = p->m_pNext) {
        SND_st_Bank* pBank = BankOf(p);
        // The returned pointer leads into the bank's own array. If two loaded banks hold the same
        // id, the one earlier in the list wins.
        for (u32 i = 0; pBank->m_ulLoaded && pBank->m_pResources && i < pBank->m_ulResourceCount; ++i)
            if (pBank->m_pResources[i].m_ulEditorId == ulEditorId)
                return &pBank->m_pResources[i];
    }
    return nullptr;
}

const _SND_tdstBlockEvent* SND_fn_pstFindBankEvent(u32 ulEditorId)
{
    SND_cl_SoundLockGuard lock;
    for (sndCListNode* p = g_Banks.GetHead(); p; p = p->m_pNext) {
        const SND_st_Bank* pBank = BankOf(p);
        if (!pBank->m_ulLoaded || !pBank->m_pEvents)
            continue;
        // The events of a bank are sorted by editor id.
        u32 ulLow = 0;
        // The range searched includes ulLow and excludes ulHigh. With 5 events and the wanted one
        // at index 3, the middle goes 2, 4, 3: first ulLow becomes 3, then ulHigh becomes 4. An
        // empty bank skips the loop.
        u32 ulHigh = pBank->m_ulEventCount;
        while (ulLow < ulHigh) {
            const u32 ulMiddle = ulLow + (ulHigh - ulLow) / 2;
            const u32 ulId = SND_fn_ulEventWord(&pBank->m_pEvents[ulMiddle], SND_C_ulEventEditorIdOffset);
            if (ulId == ulEditorId)
                return &pBank->m_pEvents[ulMiddle];
            if (ulId < ulEditorId)
                ulLow = ulMiddle + 1;
            else
                ulHigh = ulMiddle;
        }
    }
    return nullptr;
}

SNDObjectHandle SND_fn_hGetBankEventHandle(u32 ulEditorId)
{
    SND_fn_pstFindBankEvent(ulEditorId);
    return SNDObjectHandle();
}

// ---- bank sets ----

u8* SND_fn_pFindBankSet(const char* szName)
{
    SND_cl_SoundLockGuard lock;
    char acName[SND_C_ulBankSetNameSize + 1];
    for (u32 i = 0; g_pTable && szName && i < g_ulSetCount; ++i) {
        u8* pSet = g_pTable + i * SND_C_ulBankSetRecordSize;
        std::memcpy(acName, pSet, SND_C_ulBankSetNameSize);
        // The copy gets its own end mark, so a name that fills its whole field can still be
        // compared.
        acName[SND_C_ulBankSetNameSize] = 0;
        if (SND_fn_lStriCmp(acName, szName) == 0)
            return pSet;
    }
    return nullptr;
}

u32 SND_fn_ulGetBankSetState(const u8* pBankSet)
{
    return pBankSet ? SND_fn_ulObjectWord(pBankSet, SND_C_ulBankSetStateOffset) : 0;
}

u8* SND_fn_pRequestBankSetLoad(const char* szName, s32 lDeferred)
{
    return RequestSet(szName, lDeferred, kLoad);
}

u8* SND_fn_pRequestBankSetUnload(const char* szName, s32 lDeferred)
{
    return RequestSet(szName, lDeferred, kUnload);
}

void SND_fn_vProcessBankSetRequests()
{
    SND_cl_SoundLockGuard lock;
    if (g_ulSetCount == 0 || g_SetRequests.GetCount() == 0)
        return;
    // The first pass changes no bank; it only adds up +1 and -1 for each accepted set. If a bank
    // has 1 reference from a set being unloaded and another set using it is loaded in the same
    // batch, the sum is 0 and the bank stays in without a reload.
    for (sndCListNode* p = g_SetRequests.GetHead(); p;) {
        sndCListNode* pNext = p->m_pNext;
        u8* pSet = SetOf(p);
        if (!ApplySetTransition(pSet, p->m_ulKey)) {
            g_SetRequests.Remove(p);
        } else {
            const s32 lDelta = p->m_ulKey == kLoad ? 1 : -1;
            ForEachSetBank(pSet, [lDelta](u8*, SND_st_Bank* pBank, const char*) {
                if (pBank)
                    pBank->m_lPendingDelta += lDelta;
            });
        }
        p = pNext;
    }
    // The second pass starts once all sums are complete. The first set that names a bank applies
    // its full change.
    while (sndCListNode* p = g_SetRequests.GetHead()) {
        u8* pSet = SetOf(p);
        g_SetRequests.Remove(p);
        ApplyDeltas(pSet);
    }
}

s32 SND_fn_lGetBankSetLoadStatus(const u8* pBankSet)
{
    SND_cl_SoundLockGuard lock;
    switch (SND_fn_ulGetBankSetState(pBankSet)) {
    case SND_C_ulBankSetLoading:
        return 2;
    case SND_C_ulBankSetLoaded:
        return 3;
    case SND_C_ulBankSetFailed:
        return 1;
    default: {
        char acName[SND_C_ulBankSetNameSize + 1] = {};
        // Without a set the name stays empty in the message.
        if (pBankSet)
            std::memcpy(acName, pBankSet, SND_C_ulBankSetNameSize);
        char acText[96];
        std::snprintf(acText, sizeof acText, "Invalid load status for BankSet %s.", acName);
        SND_fn_vDisplayError(8, acText);
        return 0;
    }
    }
}

s32 SND_fn_lGetBankSetUnloadStatus(const u8* pBankSet)
{
    SND_cl_SoundLockGuard lock;
    if (!pBankSet) {
        SND_fn_vDisplayError(8, kInvalidBank);
        return 0;
    }
    switch (SND_fn_ulGetBankSetState(pBankSet)) {
    case SND_C_ulBankSetUnloading:
        return 1;
    case SND_C_ulBankSetUnloaded:
        return 2;
    default:
        SND_fn_vDisplayError(8, kInvalidStatus);
        return 0;
    }
}

void SND_fn_vUpdateBankSets()
{
    SND_cl_SoundLockGuard lock;
    // Bank work comes first, so a bank that finishes in this call is already counted when the sets
    // are checked.
    SND_fn_vProcessBankRequests();
    for (sndCListNode* p = g_ActiveSets.GetHead(); p;) {
        sndCListNode* pNext = p->m_pNext;
        if (CheckSet(SetOf(p)))
            g_ActiveSets.Remove(p);
        p = pNext;
    }
}

bool SND_fn_bLoadBankSet(const char* szName)
{
    SND_cl_SoundLockGuard lock;
    const u8* pSet = SND_fn_pRequestBankSetLoad(szName, 0);
    // A set that was already loaded gives a refused request but still a pointer, and its status of
    // 3 makes the result true without waiting.
    return pSet && WaitForSet(pSet, &SND_fn_lGetBankSetLoadStatus, 2, 3);
}

bool SND_fn_bUnloadBankSet(const char* szName)
{
    SND_cl_SoundLockGuard lock;
    const u8* pSet = SND_fn_pRequestBankSetUnload(szName, 0);
    // Uses the numbers of the unload status, where 1 is in progress and 2 is done, so an already
    // unloaded set also returns true.
    return pSet && WaitForSet(pSet, &SND_fn_lGetBankSetUnloadStatus, 1, 2);
}
