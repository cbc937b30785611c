/*
 * Loads a sound bank file into memory in small steps and takes it down again later. A loader walks
 * through the kCheckLoaded to kDone states: it reads the header, event blocks, resource disk
 * blocks, data area and sub-block directory in file order from one stream, then copies the
 * sub-blocks into their storage, loads the resources and binds the events. A failure on the way
 * switches to kError, which undoes the work piece by piece until kFailed. A caller starts a load,
 * steps it repeatedly and asks for the status, whose final answer is given once and makes the
 * loader idle. The unloader follows the same start, step and status pattern with its own numbered
 * states. All loaders share one table of stream hooks.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_bank_files.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_engine.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The initializers are positional, so their order has to match the members of
// SND_st_BankStreamHooks: create, start, synch, destroy.
const SND_st_BankStreamHooks kEngineHooks = {&SND_fn_hCreateStreamAsyncSnd, &SND_fn_vStartStreamAsyncSnd,
                                             &SND_fn_eSynchStreamAsyncSnd, &SND_fn_vDestroyStreamAsyncSnd};
// One table serves all loaders and is looked up at each call. A stream opened through one table
// would be read and destroyed through another if the hooks changed in between, so change them only
// while no loader has a stream open.
SND_st_BankStreamHooks g_stHooks = kEngineHooks;

// Loader states.
enum : s32 {
    kCheckLoaded = 0,
    kOpen = 1,
    kStartHeader = 2,
    kReadHeader = 3,
    kCheckHeader = 4,
    // From here to kReadDirectory the order is the order of the parts in the file. A kStart state
    // allocates and sets up a read, and the kRead state after it is run again until all the bytes
    // have arrived.
    kStartEvents = 5,
    kReadEvents = 6,
    kStartDisks = 7,
    kReadDisks = 8,
    kStartData = 9,
    kReadData = 10,
    kStartDirectory = 11,
    kReadDirectory = 12,
    kNextSubBlock = 13,
    kReadPiece = 14,
    kPlacePiece = 15,
    kResources = 16,
    kEvents = 17,
    kFreeKind2 = 18,
    // Not an end state: the load still counts as busy here while ErrorStep works through the steps
    // below. Only kFailed and kDone end a load.
    kError = 19,
    kFailed = 20,
    kDone = 21,
};

// The error state's own steps.
enum : s32 {
    // The order matters: the stream and pending work stop first, then events and resources let go,
    // and only then is the memory they use freed.
    kErrCloseStream = 0,
    kErrWaitPending = 1,
    kErrEvents = 2,
    kErrResources = 3,
    kErrSubBlocks = 4,
    kErrRest = 5,
};

constexpr u32 kTransferTag = 0x53544652;      // valid outer record
constexpr u32 kTransferJobTag = 0x534A4F42;   // valid inner record
constexpr u32 kTransferFreedTag = 0xDEADDEAD;
// Each directory entry starts with two words, the memory kind and then the size in bytes of the
// sub-block.
constexpr u32 kDirectoryKindOffset = 0;
constexpr u32 kDirectorySizeOffset = 4;

enum class ReadResult { Pending, Complete, Failed };

u32 HeaderWord(const u8* pHeader, u32 ulOffset)
{
    return SND_fn_ulObjectWord(pHeader, ulOffset);
}

// The format must hold exactly one %s, which takes the bank's name, or an empty text without a
// bank. Texts longer than the buffer are cut.
void ReportWithBank(u32 ulError, const char* szFormat, const SND_st_Bank* pBank)
{
    char acText[160];
    std::snprintf(acText, sizeof acText, szFormat, pBank ? pBank->m_szName : "");
    SND_fn_vDisplayError(ulError, acText);
}

// Returns null for size 0 as well as for a failed allocation, and reports neither; callers for
// whom 0 is valid test it first. Sizes above 32 bits are refused because the cast would shrink
// them: 0x100000010 would become a block of 16 bytes.
void* AllocZeroed(u64 ullSize)
{
    if (ullSize == 0 || ullSize > 0xFFFFFFFFu)
        return nullptr;
    void* p = SND_fn_pAlloc(u32(ullSize));
    if (p)
        MemSet(p, 0, u32(ullSize));
    return p;
}

// Clearing the pointer lets the normal end, the error steps and a later start all call this on the
// same field without freeing twice. The casts let it take pointers to const data too.
template <class T>
void FreeAndClear(T*& p)
{
    if (p)
        SND_fn_vFree(const_cast<void*>(static_cast<const void*>(p)));
    p = nullptr;
}

}  // namespace

// Describes one copy and owns neither block; both must stay valid until the transfer has been
// polled.
struct SND_st_TransferJob {
    const void* m_pSource;
    void* m_pDestination;
    u32 m_ulSize;
};

struct SND_st_TransferInner {
    u32 m_ulTag;
    SND_st_TransferJob m_stJob;
};

// The job is filled in for all kinds, but for kinds other than 1 the poll uses the one in the
// inner record.
struct SND_st_SoundTransfer {
    u32 m_ulTag;
    u32 m_ulKind;
    SND_st_TransferJob m_stJob;     // kind 1
    SND_st_TransferInner* m_pInner;  // the other kinds
};

struct SND_st_BankLoader {
    // 1 when there is nothing to step or report. It stays 0 after the load has ended, until the
    // status has been asked for.
    u32 m_ulIdle;
    s32 m_lState;
    SND_st_Bank* m_pBank;
    _tdstBlockResourceDisk* m_pDisks;  // the R disk blocks as read
    u8* m_pHeader;
    // The value for no stream is SND_fn_hNoStream(), which is why it is set explicitly each time
    // the loader has been zeroed.
    SND_tdhStream m_hStream;
    u32 m_ulStarted;  // file position of the stream's last start
    // File position of the next byte to read; it moves on only by bytes that a read has accepted.
    u32 m_ulPosition;
    // Size of the current read. It keeps its value after the read is complete, and kReadPiece uses
    // it then as the length of the piece.
    u32 m_ulToRead;
    u32 m_ulRead;
    u8* m_pCursor;
    u32 m_ulReading;  // a read of the current state is under way
    s32 m_lBuffer;    // the buffer being filled
    u32 m_ulSubBlockSize;
    // Pieces of a sub-block are read into these in turn, m_lBuffer saying which, and copied from
    // there to the storage.
    u8* m_apBuffers[2];
    u32 m_aulFill[2];
    // Bytes of the current sub-block read from the file; m_ulSubPlaced counts those already copied
    // to its storage and reaches the same value once the piece is placed.
    u32 m_ulSubRead;
    u32 m_ulSubPlaced;
    SND_st_SoundTransfer* m_pTransfer;
    u32 m_ulSubBlock;
    u32 m_ulResource;
    std::intptr_t m_hResourceLoad;  // -1 none
    u32 m_ulResourcesStarted;       // blocks whose load was started
    s32 m_lErrorStep;
    // Next resource, later next sub-block, to release in the error state; it is set back to 0
    // between the two.
    u32 m_ulErrorIndex;
    u32 m_ulEventsBound;  // this load bound the bank's events
};

struct SND_st_BankUnloader {
    u32 m_ulIdle;
    s32 m_lState;
    SND_st_Bank* m_pBank;
    u32 m_ulResource;
    u32 m_ulSubBlock;
};

// ---- hooks and names ----

void SND_fn_vSetBankStreamHooks(const SND_st_BankStreamHooks* pHooks)
{
    // The table is copied, so the caller's own need not outlive the call. Null brings the engine's
    // stream functions back.
    g_stHooks = pHooks ? *pHooks : kEngineHooks;
}

void SND_fn_vMakeBankFileName(const char* szBank, char* szBuffer, u32 ulSize)
{
    if (!szBuffer || ulSize == 0)
        return;
    // Stays in the name if SND_fn_bGetPlatformChar leaves it alone: bank "Abc" then gives
    // "Abc.SB0". The bank name is cut to SND_C_ulBankFileNameChars characters before the extension
    // is added.
    char cPlatform = '0';
    SND_fn_bGetPlatformChar(&cPlatform);
    std::snprintf(szBuffer, ulSize, "%.*s.SB%c", int(SND_C_ulBankFileNameChars), szBank ? szBank : "", cPlatform);
}

// ---- sub-block storage and transfers ----

u8* SND_fn_pAllocSubBlock(u32 ulKind, u32 ulSize)
{
    // Kinds 0 to 3 are accepted, the same range that SND_fn_vFreeSubBlock frees. Null therefore
    // means a bad kind, size 0 or no memory.
    if (ulKind > 3 || ulSize == 0)
        return nullptr;
    return static_cast<u8*>(SND_fn_pAlloc(ulSize));
}

void SND_fn_vFreeSubBlock(u32 ulKind, u8* pStorage)
{
    if (ulKind <= 3 && pStorage)
        SND_fn_vFree(pStorage);
}

// Only records the copy; the bytes move when SND_fn_lPollSoundTransfer is called, so the source
// must not be reused before that. Null means a kind above 3, which is not reported, or no memory,
// which is.
SND_st_SoundTransfer* SND_fn_pStartSoundTransfer(const void* pSource, void* pDestination, u32 ulSize, u32 ulKind)
{
    if (ulKind > 3)
        return nullptr;
    auto* pTransfer = static_cast<SND_st_SoundTransfer*>(SND_fn_pAlloc(sizeof(SND_st_SoundTransfer)));
    if (!pTransfer) {
        SND_fn_vDisplayError(10, "Problem while Allocating memory.");
        return nullptr;
    }
    const SND_st_TransferJob stJob = {pSource, pDestination, ulSize};
    *pTransfer = SND_st_SoundTransfer{kTransferTag, ulKind, stJob, nullptr};
    if (ulKind != 1) {
        pTransfer->m_pInner = static_cast<SND_st_TransferInner*>(SND_fn_pAlloc(sizeof(SND_st_TransferInner)));
        if (!pTransfer->m_pInner) {
            // Without its inner record the transfer could not be polled, so the outer one is given
            // back at once and the caller holds nothing.
            pTransfer->m_ulTag = kTransferFreedTag;
            SND_fn_vFree(pTransfer);
            SND_fn_vDisplayError(10, "Problem while Allocating memory.");
            return nullptr;
        }
        *pTransfer->m_pInner = SND_st_TransferInner{kTransferJobTag, stJob};
    }
    return pTransfer;
}

// Does the whole copy in one call and frees the record, answering 3 when copied and 0 when the
// handle is bad. The caller must drop its pointer after either answer. It does not answer 2
// itself, but the loader treats 2 as still under way and polls again.
s32 SND_fn_lPollSoundTransfer(SND_st_SoundTransfer* pTransfer)
{
    // A record that is not ours is reported and left alone.
    if (!pTransfer || pTransfer->m_ulTag != kTransferTag) {
        SND_fn_vDisplayError(8, "Invalid sound transfer handle.");
        return 0;
    }
    const SND_st_TransferJob* pJob = &pTransfer->m_stJob;
    bool bValid = true;
    // Kinds other than 1 need a valid inner record. Without one nothing is copied, but the outer
    // record is still freed below before the error is reported.
    if (pTransfer->m_ulKind != 1) {
        bValid = pTransfer->m_pInner && pTransfer->m_pInner->m_ulTag == kTransferJobTag;
        pJob = bValid ? &pTransfer->m_pInner->m_stJob : nullptr;
    }
    if (bValid && pJob->m_ulSize)
        MemCopy(pJob->m_pDestination, pJob->m_pSource, pJob->m_ulSize);
    if (pTransfer->m_pInner) {
        pTransfer->m_pInner->m_ulTag = kTransferFreedTag;
        SND_fn_vFree(pTransfer->m_pInner);
    }
    pTransfer->m_ulTag = kTransferFreedTag;
    SND_fn_vFree(pTransfer);
    if (!bValid) {
        SND_fn_vDisplayError(8, "Invalid sound transfer handle.");
        return 0;
    }
    return 3;
}

// ---- the loader ----

namespace {

using Loader = SND_st_BankLoader;

// Only redirects the loader; the undoing happens in later steps. The step and index start from 0,
// so calling this again during the error state would restart its sequence.
void ToError(Loader* pLoader)
{
    pLoader->m_lState = kError;
    pLoader->m_lErrorStep = kErrCloseStream;
    pLoader->m_ulErrorIndex = 0;
}

void Corrupted(Loader* pLoader)
{
    ReportWithBank(13, "The bank %s is corrupted.", pLoader->m_pBank);
    ToError(pLoader);
}

// May be called repeatedly: the handle is set to the no-stream value, which is not passed to the
// destroy hook.
void CloseStream(Loader* pLoader)
{
    if (pLoader->m_hStream != SND_fn_hNoStream())
        g_stHooks.m_pfnDestroy(pLoader->m_hStream);
    pLoader->m_hStream = SND_fn_hNoStream();
}

// Gives 0 without an open stream, so that the size checks made against it fail instead of reading
// through a missing stream.
u32 FileSize(const Loader* pLoader)
{
    return pLoader->m_hStream && pLoader->m_hStream != SND_fn_hNoStream() ? pLoader->m_hStream->m_ulEntrySize : 0;
}

// Starts the stream on a range of the file.
void StartRange(Loader* pLoader, u32 ulLength)
{
    // The start hook gets a distance from the previous start, not a file position. If the last
    // range began at byte 100 and reading has reached byte 700, 600 is passed and 700 becomes the
    // new base.
    g_stHooks.m_pfnStart(pLoader->m_hStream, pLoader->m_ulPosition - pLoader->m_ulStarted, ulLength);
    pLoader->m_ulStarted = pLoader->m_ulPosition;
}

// Sets up the counters only; the bytes come from the range last given to StartRange. Several reads
// in a row can share one range.
void BeginRead(Loader* pLoader, void* pDestination, u32 ulSize)
{
    pLoader->m_pCursor = static_cast<u8*>(pDestination);
    pLoader->m_ulToRead = ulSize;
    pLoader->m_ulRead = 0;
    pLoader->m_ulReading = 1;
}

// One ask for the bytes still missing; a failure has gone to the error state.
ReadResult Read(Loader* pLoader)
{
    // A read of 0 bytes ends here without asking the stream, so empty parts of a bank, whose array
    // is null, pass through the same states as full ones.
    if (pLoader->m_ulRead >= pLoader->m_ulToRead) {
        pLoader->m_ulReading = 0;
        return ReadResult::Complete;
    }
    const u32 ulWanted = pLoader->m_ulToRead - pLoader->m_ulRead;
    u32 ulGot = 0;
    const s32 lAnswer = g_stHooks.m_pfnSynch(pLoader->m_hStream, ulWanted, pLoader->m_pCursor + pLoader->m_ulRead,
                                             &ulGot);
    // Keeps the counters within the read: with 40 bytes wanted and 64 reported, 40 are counted.
    if (ulGot > ulWanted)
        ulGot = ulWanted;
    switch (lAnswer) {
    // These three answers are treated alike: whatever arrived is counted, and the rest is asked
    // for in a later step if the read is still short.
    case SND_E_StreamGoesOn:
    case SND_E_StreamTooLarge:
    case SND_E_StreamWait:
        pLoader->m_ulRead += ulGot;
        pLoader->m_ulPosition += ulGot;
        break;
    case SND_E_StreamDone:
        pLoader->m_ulRead += ulGot;
        pLoader->m_ulPosition += ulGot;
        // The range ended before the bytes the bank claims.
        if (pLoader->m_ulRead < pLoader->m_ulToRead) {
            Corrupted(pLoader);
            return ReadResult::Failed;
        }
        break;
    default: {
        const char* szBank = pLoader->m_pBank ? pLoader->m_pBank->m_szName : "";
        char szName[SND_C_ulFilePathSize];
        SND_fn_vMakeBankFileName(szBank, szName, sizeof szName);
        char acText[SND_C_ulFilePathSize + 160];
        // The bytes of this last answer have not been added to the position, so they are added
        // here to name the byte where the file ended.
        if (lAnswer == SND_E_StreamEndOfFile)
            std::snprintf(acText, sizeof acText, "The bank file %s of the bank %s ended early, at byte %u.", szName,
                          szBank, pLoader->m_ulPosition + ulGot);
        else
            std::snprintf(acText, sizeof acText,
                          "Reading the bank file %s of the bank %s failed: unexpected stream answer %d.", szName,
                          szBank, int(lAnswer));
        SND_fn_vDisplayError(13, acText);
        ToError(pLoader);
        return ReadResult::Failed;
    }
    }
    if (pLoader->m_ulRead < pLoader->m_ulToRead)
        return ReadResult::Pending;
    pLoader->m_ulReading = 0;
    return ReadResult::Complete;
}

void CopyIf(void* pCopy, const void* pSource, u32 ulSize)
{
    if (pCopy && pSource && ulSize)
        MemCopy(pCopy, pSource, ulSize);
}

u32 Count(const Loader* pLoader, u32 ulOffset)
{
    return HeaderWord(pLoader->m_pHeader, ulOffset);
}

// Allocates a bank array of a size (null for none); false when out of memory
// (reported with the bank).
bool AllocArray(Loader* pLoader, u64 ullSize, void** ppArray)
{
    *ppArray = nullptr;
    if (ullSize == 0)
        return true;
    *ppArray = AllocZeroed(ullSize);
    if (*ppArray)
        return true;
    SND_fn_vDisplayError(10, "Problem while Allocating memory.");
    ToError(pLoader);
    return false;
}

// The array of a part of the file and, with the bank's keep-copy flag, the
// copy it asks for (none when ppCopy is null).
template <class T>
bool AllocPart(Loader* pLoader, u64 ullSize, T** ppArray, T** ppCopy = nullptr)
{
    void* pArray = nullptr;
    // The array is stored in its owner before the copy is tried. If the copy then fails, the error
    // steps find the array there and free it.
    if (!AllocArray(pLoader, ullSize, &pArray))
        return false;
    *ppArray = static_cast<T*>(pArray);
    if (!ppCopy || !pLoader->m_pBank->m_ulKeepCopy)
        return true;
    void* pCopy = nullptr;
    if (!AllocArray(pLoader, ullSize, &pCopy))
        return false;
    *ppCopy = static_cast<T*>(pCopy);
    return true;
}

// The storage of the first sub-block of a memory kind; null when none.
u8* StorageOfKind(const SND_st_Bank* pBank, s32 lKind)
{
    // The sign is tested before the cast, so the -2 that SND_fn_lGetResourceMemoryKind gives for
    // an unsuitable resource is not compared as 0xFFFFFFFE with the file's kind words.
    for (u32 i = 0; lKind >= 0 && i < pBank->m_ulSubBlockCount; ++i)
        if (SND_fn_ulObjectWord(pBank->m_pDirectory, i * SND_C_ulBankSubBlockEntrySize + kDirectoryKindOffset) ==
            u32(lKind))
            return pBank->m_ppSubBlocks[i];
    return nullptr;
}

// Bank events carry no data after their blocks: an event list there is
// damaged, whatever its bound word says.
void ReleaseEvents(SND_st_Bank* pBank)
{
    for (u32 i = 0; pBank->m_pEvents && i < pBank->m_ulEventCount; ++i)
        if (SND_fn_bEventListsInside(&pBank->m_pEvents[i], 0))
            SND_fn_vReleaseEventReferences(&pBank->m_pEvents[i]);
}

// Events read but not bound by this load hold the file's words, bound word
// too: they are marked unbound, so that no later release takes their
// references and lists for its own.
void ForgetUnboundEvents(SND_st_Bank* pBank)
{
    for (u32 i = 0; pBank->m_pEvents && i < pBank->m_ulEventCount; ++i)
        SND_fn_vSetEventWord(&pBank->m_pEvents[i], SND_C_ulEventBoundOffset, 0);
}

// Frees the next sub-block still held from the index on (true), or, when
// none is left, the directory with its storage list (false).
bool FreeNextSubBlock(SND_st_Bank* pBank, u32* pulIndex)
{
    // Entries without storage, such as those of size 0, are skipped in the same call, so each true
    // answer stands for one block really freed. The caller keeps the index between calls and has
    // to start it at 0.
    while (pBank->m_ppSubBlocks && *pulIndex < pBank->m_ulSubBlockCount) {
        const u32 i = (*pulIndex)++;
        if (pBank->m_ppSubBlocks[i]) {
            // The kind comes from the directory, which is why the directory may only go once the
            // last sub-block has.
            SND_fn_vFreeSubBlock(SND_fn_ulObjectWord(pBank->m_pDirectory, i * SND_C_ulBankSubBlockEntrySize),
                                 pBank->m_ppSubBlocks[i]);
            pBank->m_ppSubBlocks[i] = nullptr;
            return true;
        }
    }
    FreeAndClear(pBank->m_ppSubBlocks);
    FreeAndClear(pBank->m_pDirectory);
    FreeAndClear(pBank->m_pDirectoryCopy);
    pBank->m_ulSubBlockCount = 0;
    return false;
}

void FreeLoaderBuffers(Loader* pLoader)
{
    FreeAndClear(pLoader->m_apBuffers[0]);
    FreeAndClear(pLoader->m_apBuffers[1]);
    FreeAndClear(pLoader->m_pDisks);
    FreeAndClear(pLoader->m_pHeader);
}

// The error state, one piece per step; the events stay with the bank.
void ErrorStep(Loader* pLoader)
{
    SND_st_Bank* pBank = pLoader->m_pBank;
    switch (pLoader->m_lErrorStep) {
    case kErrCloseStream:
        CloseStream(pLoader);
        pLoader->m_lErrorStep = kErrWaitPending;
        return;
    case kErrWaitPending:
        // The poll may still copy from the loader's buffers into a sub-block, so it has to come
        // before the steps that free either of them.
        if (pLoader->m_pTransfer) {
            if (SND_fn_lPollSoundTransfer(pLoader->m_pTransfer) == 2)
                return;
            pLoader->m_pTransfer = nullptr;
        }
        // A resource load under way still writes its memory block.
        if (pLoader->m_hResourceLoad != -1) {
            if (SND_fn_lStepResourceLoad(pLoader->m_hResourceLoad) == 2)
                return;
            pLoader->m_hResourceLoad = -1;
        }
        pLoader->m_lErrorStep = kErrEvents;
        return;
    case kErrEvents:
        // Only a load that reached its events bound them.
        if (pLoader->m_ulEventsBound)
            ReleaseEvents(pBank);
        else
            ForgetUnboundEvents(pBank);
        pLoader->m_lErrorStep = kErrResources;
        return;
    case kErrResources:
        // Covers the resource whose load was last started too, finished or not. With three
        // started, entries 0, 1 and 2 are unloaded one per step; the array is freed in the step
        // after.
        if (pLoader->m_ulErrorIndex < pLoader->m_ulResourcesStarted && pBank->m_pResources) {
            SND_fn_vUnLoadResBinarySnd(&pBank->m_pResources[pLoader->m_ulErrorIndex++]);
            return;
        }
        FreeAndClear(pBank->m_pResources);
        pBank->m_ulResourceCount = 0;
        pLoader->m_ulErrorIndex = 0;
        pLoader->m_lErrorStep = kErrSubBlocks;
        return;
    case kErrSubBlocks:
        if (FreeNextSubBlock(pBank, &pLoader->m_ulErrorIndex))
            return;
        pLoader->m_lErrorStep = kErrRest;
        return;
    default:
        // The buffers go last, once no transfer can read from them. The event array is kept, and
        // kStartEvents uses it again if the bank is loaded anew with the same event count.
        FreeLoaderBuffers(pLoader);
        FreeAndClear(pBank->m_pDiskCopies);
        FreeAndClear(pBank->m_pData);
        FreeAndClear(pBank->m_pDataCopy);
        pBank->m_ulDataSize = 0;
        pBank->m_ulHasHeader = 0;
        pLoader->m_lState = kFailed;
        return;
    }
}

// What the header says follows it (blocks, data area, directory), summed in
// 64 bits: a bank that claims more than its file holds goes no further.
u64 BytesAfterHeader(const Loader* pLoader)
{
    // Each count is widened before it is multiplied. In 32 bits, 0x10000000 entries of 16 bytes
    // would come to 0 and seem to fit.
    return u64(Count(pLoader, SND_C_ulBankHeaderEventsOffset)) * SND_C_ulBankEventBlockSize +
           u64(Count(pLoader, SND_C_ulBankHeaderResourcesOffset)) * SND_C_ulBankDiskBlockSize +
           u64(Count(pLoader, SND_C_ulBankHeaderDataSizeOffset)) +
           u64(Count(pLoader, SND_C_ulBankHeaderSubBlocksOffset)) * SND_C_ulBankSubBlockEntrySize;
}

// Leaves out the contents of the sub-blocks, whose sizes are known only after the directory has
// been read; SubBlocksFit checks those. Passing this test also means that the 32-bit products and
// sums used for the later reads cannot overflow, as the file size itself is 32 bits.
bool SizesFit(const Loader* pLoader)
{
    return SND_C_ulBankHeaderSize + BytesAfterHeader(pLoader) <= FileSize(pLoader);
}

// Called with the position at the end of the directory, where the sub-blocks begin. At position
// 5000, sizes of 3000 and 2000 need a file of at least 10000 bytes. The total is handed back for
// the stream's range.
bool SubBlocksFit(Loader* pLoader, u64* pullTotal)
{
    const SND_st_Bank* pBank = pLoader->m_pBank;
    u64 ullTotal = 0;
    for (u32 i = 0; i < pBank->m_ulSubBlockCount; ++i)
        ullTotal += SND_fn_ulObjectWord(pBank->m_pDirectory, i * SND_C_ulBankSubBlockEntrySize + kDirectorySizeOffset);
    *pullTotal = ullTotal;
    return u64(pLoader->m_ulPosition) + ullTotal <= FileSize(pLoader);
}

// The steps of the sub-blocks; answers whether the state continues at once.
bool SubBlockStep(Loader* pLoader)
{
    SND_st_Bank* pBank = pLoader->m_pBank;
    switch (pLoader->m_lState) {
    case kNextSubBlock: {
        if (pLoader->m_ulSubBlock >= pBank->m_ulSubBlockCount) {
            pLoader->m_lState = kResources;
            return false;
        }
        const u32 ulEntry = pLoader->m_ulSubBlock * SND_C_ulBankSubBlockEntrySize;
        // Done once, before the first sub-block: a single range covers them all, so they must
        // follow each other in the file in directory order without gaps.
        if (pLoader->m_ulSubBlock == 0) {
            u64 ullTotal = 0;
            if (!SubBlocksFit(pLoader, &ullTotal)) {
                Corrupted(pLoader);
                return false;
            }
            if (ullTotal)
                StartRange(pLoader, u32(ullTotal));
        }
        const u32 ulKind = SND_fn_ulObjectWord(pBank->m_pDirectory, ulEntry + kDirectoryKindOffset);
        const u32 ulSize = SND_fn_ulObjectWord(pBank->m_pDirectory, ulEntry + kDirectorySizeOffset);
        pLoader->m_ulSubBlockSize = ulSize;
        pLoader->m_ulSubRead = pLoader->m_ulSubPlaced = 0;
        // No storage is allocated for an empty sub-block; its entry stays null and the next one is
        // looked at in the next step.
        if (ulSize == 0) {
            ++pLoader->m_ulSubBlock;
            return false;
        }
        pBank->m_ppSubBlocks[pLoader->m_ulSubBlock] = SND_fn_pAllocSubBlock(ulKind, ulSize);
        if (!pBank->m_ppSubBlocks[pLoader->m_ulSubBlock]) {
            ReportWithBank(10, "Problem while Allocating memory for Bank %s.", pBank);
            ToError(pLoader);
            return false;
        }
        pLoader->m_lState = kReadPiece;
        return true;
    }
    case kReadPiece: {
        const s32 b = pLoader->m_lBuffer;
        // A read that was left pending is carried on. Setting it up again would set the count back
        // to 0 and overwrite the bytes that have already arrived.
        if (!pLoader->m_ulReading) {
            const u32 ulLeft = pLoader->m_ulSubBlockSize - pLoader->m_ulSubRead;
            // With a buffer of B bytes, a sub-block of 2B + 10 bytes is read as pieces of B, B and
            // 10.
            const u32 ulPiece = ulLeft < SND_C_ulBankBufferSize ? ulLeft : SND_C_ulBankBufferSize;
            BeginRead(pLoader, pLoader->m_apBuffers[b], ulPiece);
        }
        if (Read(pLoader) != ReadResult::Complete)
            return false;
        pLoader->m_aulFill[b] = pLoader->m_ulToRead;
        pLoader->m_ulSubRead += pLoader->m_ulToRead;
        pLoader->m_lState = kPlacePiece;
        return true;
    }
    default: {  // kPlacePiece
        const s32 b = pLoader->m_lBuffer;
        const u32 ulEntry = pLoader->m_ulSubBlock * SND_C_ulBankSubBlockEntrySize;
        // A transfer left pending by an earlier step is only polled again; a new one is started
        // once per piece.
        if (!pLoader->m_pTransfer) {
            pLoader->m_pTransfer = SND_fn_pStartSoundTransfer(
                pLoader->m_apBuffers[b], pBank->m_ppSubBlocks[pLoader->m_ulSubBlock] + pLoader->m_ulSubPlaced,
                pLoader->m_aulFill[b], SND_fn_ulObjectWord(pBank->m_pDirectory, ulEntry + kDirectoryKindOffset));
            if (!pLoader->m_pTransfer) {
                ReportWithBank(8, "Problem while placing the data of Bank %s.", pBank);
                ToError(pLoader);
                return false;
            }
        }
        const s32 lPoll = SND_fn_lPollSoundTransfer(pLoader->m_pTransfer);
        if (lPoll == 2)
            return false;
        // The poll has freed the record, whether it succeeded or not, so the pointer is dropped
        // before the answer is judged. Otherwise the error state would poll it a second time.
        pLoader->m_pTransfer = nullptr;
        if (lPoll != 3) {
            ReportWithBank(8, "Problem while placing the data of Bank %s.", pBank);
            ToError(pLoader);
            return false;
        }
        pLoader->m_ulSubPlaced += pLoader->m_aulFill[b];
        // Switches 0 to 1 and 1 to 0. It is not set back between sub-blocks, so after three pieces
        // the next sub-block starts with buffer 1.
        pLoader->m_lBuffer = b ^ 1;
        if (pLoader->m_ulSubPlaced >= pLoader->m_ulSubBlockSize) {
            ++pLoader->m_ulSubBlock;
            pLoader->m_lState = kNextSubBlock;
        } else {
            pLoader->m_lState = kReadPiece;
        }
        return true;
    }
    }
}

// One resource per step: its load started, then polled until it ends.
void ResourceStep(Loader* pLoader)
{
    SND_st_Bank* pBank = pLoader->m_pBank;
    if (pLoader->m_hResourceLoad != -1) {
        // Any answer other than 2 ends this resource and the load goes on to the next one; the
        // answer does not decide whether the bank loads.
        if (SND_fn_lStepResourceLoad(pLoader->m_hResourceLoad) == 2)
            return;
        pLoader->m_hResourceLoad = -1;
        ++pLoader->m_ulResource;
        return;
    }
    if (pLoader->m_ulResource >= pBank->m_ulResourceCount) {
        pLoader->m_lState = kEvents;
        return;
    }
    const u32 i = pLoader->m_ulResource;
    const _tdstBlockResourceDisk* pDisk = &pLoader->m_pDisks[i];
    u8* pSampleData = nullptr;
    // The streamed test comes first because SND_fn_lGetResourceMemoryKind reports an error for a
    // streamed resource. Other resources are started with null sample data.
    if ((pDisk->m_ulType == SND_C_ulResourceSample || pDisk->m_ulType == SND_C_ulResourceMultitrack) &&
        !SND_fn_bIsResourceStreamed(pDisk))
        pSampleData = StorageOfKind(pBank, SND_fn_lGetResourceMemoryKind(pDisk));
    // Counted before the start, so that an error or abort during this load unloads this entry too.
    pLoader->m_ulResourcesStarted = i + 1;
    pLoader->m_hResourceLoad = SND_fn_lStartResourceLoad(pDisk, &pBank->m_pResources[i],
                                                         reinterpret_cast<const char*>(pSampleData), pBank->m_pData,
                                                         pBank->m_ulDataSize);
    // No load is under way after -1, so there is nothing to poll and the next step takes the next
    // resource.
    if (pLoader->m_hResourceLoad == -1)
        ++pLoader->m_ulResource;
}

void FinishLoad(Loader* pLoader)
{
    FreeLoaderBuffers(pLoader);
    CloseStream(pLoader);
    pLoader->m_lState = kDone;
}

// Runs the state; answers whether the next state follows in this step.
bool LoaderState(Loader* pLoader)
{
    SND_st_Bank* pBank = pLoader->m_pBank;
    switch (pLoader->m_lState) {
    case kCheckLoaded:
        // The loader reads this flag and does not set it. A bank already marked as loaded ends in
        // kDone without its file being opened.
        if (pBank->m_ulLoaded) {
            FinishLoad(pLoader);
            return false;
        }
        pLoader->m_lState = kOpen;
        return true;
    case kOpen: {
        char szName[SND_C_ulFilePathSize];
        char szResolved[SND_C_ulFilePathSize];
        SND_fn_vMakeBankFileName(pBank->m_szName, szName, sizeof szName);
        SND_fn_vResolveFileName(szName, szResolved, sizeof szResolved);
        pLoader->m_hStream = g_stHooks.m_pfnCreate(szResolved, SND_C_lDefaultStreamRate);
        if (!pLoader->m_hStream || pLoader->m_hStream == SND_fn_hNoStream()) {
            // A null handle is replaced as well, so that CloseStream in the error state does not
            // hand it to the destroy hook.
            pLoader->m_hStream = SND_fn_hNoStream();
            ReportWithBank(12, "Problem while opening the bank file %s.", pBank);
            ToError(pLoader);
            return false;
        }
        pLoader->m_lState = kStartHeader;
        return false;
    }
    case kStartHeader:
        if (FileSize(pLoader) < SND_C_ulBankHeaderSize) {
            Corrupted(pLoader);
            return false;
        }
        pLoader->m_pHeader = static_cast<u8*>(AllocZeroed(SND_C_ulBankHeaderSize));
        if (!pLoader->m_pHeader) {
            SND_fn_vDisplayError(10, "Problem while Allocating memory.");
            ToError(pLoader);
            return false;
        }
        pLoader->m_ulPosition = pLoader->m_ulStarted = 0;
        StartRange(pLoader, SND_C_ulBankHeaderSize);
        BeginRead(pLoader, pLoader->m_pHeader, SND_C_ulBankHeaderSize);
        pLoader->m_lState = kReadHeader;
        return false;
    case kReadHeader:
        if (Read(pLoader) != ReadResult::Complete)
            return false;
        pLoader->m_lState = kCheckHeader;
        return true;
    case kCheckHeader:
        // Checked before anything else in the header is used, since the counts are read at the
        // offsets of this version.
        if (Count(pLoader, SND_C_ulBankHeaderVersionOffset) != SND_C_ulBankVersion) {
            ReportWithBank(9, "The version of the bank %s is incorrect.", pBank);
            ToError(pLoader);
            return false;
        }
        MemCopy(pBank->m_aucHeader, pLoader->m_pHeader, SND_C_ulBankHeaderSize);
        pBank->m_ulHasHeader = 1;
        pLoader->m_lState = kStartEvents;
        return true;
    case kStartEvents: {
        if (!SizesFit(pLoader)) {
            Corrupted(pLoader);
            return false;
        }
        const u32 ulEvents = Count(pLoader, SND_C_ulBankHeaderEventsOffset);
        // The event array of an earlier load of the bank is used again.
        if (pBank->m_ulEventCount != ulEvents || !pBank->m_pEvents) {
            ReleaseEvents(pBank);
            FreeAndClear(pBank->m_pEvents);
            FreeAndClear(pBank->m_pEventCopies);
            // Set to 0 before the allocation, so that a failure leaves the bank with no events
            // instead of the old count without an array.
            pBank->m_ulEventCount = 0;
            void* pEvents = nullptr;
            if (!AllocArray(pLoader, u64(ulEvents) * SND_C_ulBankEventBlockSize, &pEvents))
                return false;
            pBank->m_pEvents = static_cast<_SND_tdstBlockEvent*>(pEvents);
            pBank->m_ulEventCount = ulEvents;
        }
        // Separate from the array above: a reused event array may have no copy yet if the
        // keep-copy flag was set since.
        if (pBank->m_ulKeepCopy && !pBank->m_pEventCopies) {
            void* pCopies = nullptr;
            if (!AllocArray(pLoader, u64(ulEvents) * SND_C_ulBankEventBlockSize, &pCopies))
                return false;
            pBank->m_pEventCopies = static_cast<_SND_tdstBlockEvent*>(pCopies);
        }
        // One range covers events, disk blocks, data area and directory. The following start
        // states therefore call only BeginRead, and must read these parts completely and in this
        // order.
        const u64 ullRest = BytesAfterHeader(pLoader);
        if (ullRest)
            StartRange(pLoader, u32(ullRest));
        BeginRead(pLoader, pBank->m_pEvents, ulEvents * SND_C_ulBankEventBlockSize);
        pLoader->m_lState = kReadEvents;
        return false;
    }
    case kReadEvents:
        if (Read(pLoader) != ReadResult::Complete)
            return false;
        // Copied before the events are bound, so the copy keeps the words as they are in the file.
        CopyIf(pBank->m_pEventCopies, pBank->m_pEvents, pBank->m_ulEventCount * SND_C_ulBankEventBlockSize);
        pLoader->m_lState = kStartDisks;
        return true;
    case kStartDisks: {
        const u32 ulResources = Count(pLoader, SND_C_ulBankHeaderResourcesOffset);
        if (!AllocPart(pLoader, u64(ulResources) * SND_C_ulBankMemBlockSize, &pBank->m_pResources))
            return false;
        // Set as soon as the zeroed array exists. How many entries the error state unloads depends
        // on m_ulResourcesStarted, not on this count.
        pBank->m_ulResourceCount = ulResources;
        if (!AllocPart(pLoader, u64(ulResources) * SND_C_ulBankDiskBlockSize, &pLoader->m_pDisks,
                       &pBank->m_pDiskCopies))
            return false;
        BeginRead(pLoader, pLoader->m_pDisks, ulResources * SND_C_ulBankDiskBlockSize);
        pLoader->m_lState = kReadDisks;
        return true;
    }
    case kReadDisks:
        if (Read(pLoader) != ReadResult::Complete)
            return false;
        CopyIf(pBank->m_pDiskCopies, pLoader->m_pDisks, pBank->m_ulResourceCount * SND_C_ulBankDiskBlockSize);
        pLoader->m_lState = kStartData;
        return true;
    case kStartData: {
        const u32 ulSize = Count(pLoader, SND_C_ulBankHeaderDataSizeOffset);
        if (!AllocPart(pLoader, ulSize, &pBank->m_pData, &pBank->m_pDataCopy))
            return false;
        pBank->m_ulDataSize = ulSize;
        BeginRead(pLoader, pBank->m_pData, ulSize);
        pLoader->m_lState = kReadData;
        return true;
    }
    case kReadData:
        if (Read(pLoader) != ReadResult::Complete)
            return false;
        CopyIf(pBank->m_pDataCopy, pBank->m_pData, pBank->m_ulDataSize);
        pLoader->m_lState = kStartDirectory;
        return true;
    case kStartDirectory: {
        const u32 ulCount = Count(pLoader, SND_C_ulBankHeaderSubBlocksOffset);
        if (!AllocPart(pLoader, u64(ulCount) * SND_C_ulBankSubBlockEntrySize, &pBank->m_pDirectory,
                       &pBank->m_pDirectoryCopy) ||
            !AllocPart(pLoader, u64(ulCount) * sizeof(u8*), &pBank->m_ppSubBlocks))
            return false;
        // Set only when both arrays exist, since FreeNextSubBlock needs the directory to free the
        // storage. The storage list starts zeroed, and null there means nothing to free.
        pBank->m_ulSubBlockCount = ulCount;
        BeginRead(pLoader, pBank->m_pDirectory, ulCount * SND_C_ulBankSubBlockEntrySize);
        pLoader->m_lState = kReadDirectory;
        return true;
    }
    case kReadDirectory:
        if (Read(pLoader) != ReadResult::Complete)
            return false;
        CopyIf(pBank->m_pDirectoryCopy, pBank->m_pDirectory, pBank->m_ulSubBlockCount * SND_C_ulBankSubBlockEntrySize);
        pLoader->m_ulSubBlock = 0;
        pLoader->m_lState = kNextSubBlock;
        return true;
    case kNextSubBlock:
    case kReadPiece:
    case kPlacePiece:
        return SubBlockStep(pLoader);
    case kResources:
        ResourceStep(pLoader);
        return false;
    case kEvents:
        // Bank events carry no data of their own after their block.
        for (u32 i = 0; i < pBank->m_ulEventCount; ++i)
            SND_fn_bInitBinEvent(&pBank->m_pEvents[i], 0);
        pLoader->m_ulEventsBound = 1;
        pLoader->m_lState = kFreeKind2;
        return true;
    case kFreeKind2:
        // Has to wait until kResources is over, because the resource loads were given pointers
        // into this storage. Clearing the entry keeps a later unload from freeing it again.
        for (u32 i = 0; i < pBank->m_ulSubBlockCount; ++i)
            if (SND_fn_ulObjectWord(pBank->m_pDirectory, i * SND_C_ulBankSubBlockEntrySize) == 2 &&
                pBank->m_ppSubBlocks[i]) {
                SND_fn_vFreeSubBlock(2, pBank->m_ppSubBlocks[i]);
                pBank->m_ppSubBlocks[i] = nullptr;
            }
        FinishLoad(pLoader);
        return false;
    case kError:
        ErrorStep(pLoader);
        return false;
    default:
        return false;
    }
}

}  // namespace

SND_st_BankLoader* SND_fn_pCreateBankLoader()
{
    auto* pLoader = static_cast<SND_st_BankLoader*>(AllocZeroed(sizeof(SND_st_BankLoader)));
    if (!pLoader)
        return nullptr;
    pLoader->m_ulIdle = 1;
    pLoader->m_hStream = SND_fn_hNoStream();
    pLoader->m_hResourceLoad = -1;
    pLoader->m_lBuffer = -2;
    return pLoader;
}

// Meant for a loader with no load under way: the reset forgets any pending transfer or resource
// load, and only the buffers and stream are given back first. Does nothing without a loader or
// bank. If a buffer cannot be allocated the load still counts as started, and its failure shows in
// the status after the error steps have run.
void SND_fn_vStartBankLoad(SND_st_BankLoader* pLoader, SND_st_Bank* pBank)
{
    if (!pLoader || !pBank)
        return;
    FreeLoaderBuffers(pLoader);
    CloseStream(pLoader);
    *pLoader = SND_st_BankLoader{};
    pLoader->m_hStream = SND_fn_hNoStream();
    pLoader->m_hResourceLoad = -1;
    pLoader->m_pBank = pBank;
    pLoader->m_ulIdle = 0;
    pLoader->m_lState = kCheckLoaded;
    pLoader->m_lBuffer = 0;
    pLoader->m_apBuffers[0] = static_cast<u8*>(SND_fn_pAlloc(SND_C_ulBankBufferSize));
    pLoader->m_apBuffers[1] = static_cast<u8*>(SND_fn_pAlloc(SND_C_ulBankBufferSize));
    if (!pLoader->m_apBuffers[0] || !pLoader->m_apBuffers[1]) {
        SND_fn_vDisplayError(10, "Problem while Allocating memory.");
        ToError(pLoader);
    }
}

// Answers 0 when idle, 1 while busy, 2 after a failure and 3 when done. The 2 or 3 is given once:
// asking makes the loader idle and drops its bank, so the next call answers 0.
s32 SND_fn_lGetBankLoaderStatus(SND_st_BankLoader* pLoader)
{
    if (!pLoader || pLoader->m_ulIdle)
        return 0;
    if (pLoader->m_lState != kFailed && pLoader->m_lState != kDone)
        return 1;
    const s32 lAnswer = pLoader->m_lState == kFailed ? 2 : 3;
    pLoader->m_ulIdle = 1;
    pLoader->m_pBank = nullptr;
    return lAnswer;
}

void SND_fn_vBankLoaderStep(SND_st_BankLoader* pLoader)
{
    if (!pLoader || pLoader->m_ulIdle)
        return;
    // Carries on until a state has to wait or ends its share of the work. If the stream delivers
    // at once, one step can run from the event blocks to the end of the last sub-block with data.
    while (LoaderState(pLoader)) {
    }
}

// Only starts the undoing; the caller must keep stepping until the status is 2. A load already in
// the error state is left alone so that its steps do not begin again. A finished load whose status
// has not been asked for is undone too.
void SND_fn_vAbortBankLoad(SND_st_BankLoader* pLoader)
{
    if (pLoader && !pLoader->m_ulIdle && pLoader->m_lState != kError && pLoader->m_lState != kFailed)
        ToError(pLoader);
}

s32 SND_fn_lDestroyBankLoader(SND_st_BankLoader* pLoader)
{
    if (!pLoader)
        return 1;
    SND_fn_vAbortBankLoad(pLoader);
    // Blocks until the error steps are over, waiting for a pending resource load as well. The
    // status call that answers 2 makes the loader idle, which ends the loop at the next check.
    while (SND_fn_lGetBankLoaderStatus(pLoader) == 1)
        SND_fn_vBankLoaderStep(pLoader);
    FreeLoaderBuffers(pLoader);
    CloseStream(pLoader);
    SND_fn_vFree(pLoader);
    return 1;
}

// Gives null once the final status has been taken, so a caller that needs the bank must ask for it
// before the status.
const SND_st_Bank* SND_fn_pGetBankLoaderBank(const SND_st_BankLoader* pLoader)
{
    return pLoader && !pLoader->m_ulIdle ? pLoader->m_pBank : nullptr;
}

// Unlike the status call this changes nothing, so it can be asked at any time without using up the
// final answer.
bool SND_fn_bIsBankLoaderBusy(const SND_st_BankLoader* pLoader)
{
    return pLoader && !pLoader->m_ulIdle && pLoader->m_lState != kFailed && pLoader->m_lState != kDone;
}

s32 SND_fn_lGetResourceMemoryKind(const _tdstBlockResourceDisk* pDisk)
{
    if (pDisk && !SND_fn_bIsResourceStreamed(pDisk)) {
        if (pDisk->m_ulType == SND_C_ulResourceSample) {
            // For a sample, a nonzero word 48 gives kind 1. Otherwise word 124 decides: with word
            // 120 equal to 4, values of 4 or 1 give kind 2, and 3 gives kind 0.
            if (SND_fn_ulDiskWord(pDisk, 48))
                return 1;
            const u32 ulWord124 = SND_fn_ulDiskWord(pDisk, 124);
            return ulWord124 == SND_fn_ulDiskWord(pDisk, 120) || ulWord124 == 1 ? 2 : 0;
        }
        if (pDisk->m_ulType == SND_C_ulResourceMultitrack)
            return 1;
    }
    // Reached for null, a streamed resource or any type other than the two above. StorageOfKind
    // answers null for the -2.
    SND_fn_vDisplayError(8, "\nResource must not be streamed!\n");
    return -2;
}

// ---- the unloader ----

SND_st_BankUnloader* SND_fn_pCreateBankUnloader()
{
    auto* pUnloader = static_cast<SND_st_BankUnloader*>(AllocZeroed(sizeof(SND_st_BankUnloader)));
    if (pUnloader)
        pUnloader->m_ulIdle = 1;
    return pUnloader;
}

// Overwrites the whole unloader, so an earlier unload must have ended first. Nothing in the bank
// is touched until the first step.
void SND_fn_vStartBankUnload(SND_st_BankUnloader* pUnloader, SND_st_Bank* pBank)
{
    if (!pUnloader || !pBank)
        return;
    *pUnloader = SND_st_BankUnloader{0, 0, pBank, 0, 0};
}

s32 SND_fn_lGetBankUnloaderStatus(SND_st_BankUnloader* pUnloader)
{
    if (!pUnloader || pUnloader->m_ulIdle)
        return 0;
    // State 5 is the end. Its 2 is given once, after which the unloader is idle and answers 0.
    if (pUnloader->m_lState < 5)
        return 1;
    pUnloader->m_ulIdle = 1;
    pUnloader->m_pBank = nullptr;
    return 2;
}

void SND_fn_vBankUnloaderStep(SND_st_BankUnloader* pUnloader)
{
    if (!pUnloader || pUnloader->m_ulIdle)
        return;
    SND_st_Bank* pBank = pUnloader->m_pBank;
    switch (pUnloader->m_lState) {
    case 0:
        // The flag falls one step before any sound is stopped or memory freed.
        pBank->m_ulLoaded = 0;
        pUnloader->m_lState = 1;
        return;
    case 1:
        // The instances of bank events are those without an event handle.
        if (pBank->m_ulEventCount)
            SND_fn_vStopEventUsers(SNDObjectHandle());
        ReleaseEvents(pBank);
        // Everything that may still play is stopped, and SND_fn_vSynchroSound called, before the
        // next state begins to unload. This state does all resources in one step, unlike the
        // unloading.
        for (u32 i = 0; pBank->m_pResources && i < pBank->m_ulResourceCount; ++i)
            SND_fn_vStopBeforeUnLoadResSnd(&pBank->m_pResources[i]);
        SND_fn_vSynchroSound();
        pUnloader->m_lState = 2;
        return;
    case 2:
        if (pBank->m_pResources && pUnloader->m_ulResource < pBank->m_ulResourceCount) {
            SND_fn_vUnLoadResBinarySnd(&pBank->m_pResources[pUnloader->m_ulResource++]);
            return;
        }
        // Freed only after the last resource is unloaded: each unload works on an entry of this
        // array, and the resource loads were given the data area freed just below.
        FreeAndClear(pBank->m_pResources);
        pBank->m_ulResourceCount = 0;
        FreeAndClear(pBank->m_pData);
        pBank->m_ulDataSize = 0;
        FreeAndClear(pBank->m_pEvents);
        pBank->m_ulEventCount = 0;
        FreeAndClear(pBank->m_pEventCopies);
        FreeAndClear(pBank->m_pDiskCopies);
        FreeAndClear(pBank->m_pDataCopy);
        pUnloader->m_lState = 3;
        return;
    case 3:
        // Kind 2 went after the resources' load; every other kind still held
        // is freed here.
        if (FreeNextSubBlock(pBank, &pUnloader->m_ulSubBlock))
            return;
        pUnloader->m_lState = 4;
        return;
    default:
        pBank->m_ulHasHeader = 0;
        pUnloader->m_lState = 5;
        return;
    }
}

// Frees the unloader only. Unlike the loader's destroy it does not run the remaining steps, so an
// unload must be stepped until its status is 2 beforehand or the bank stays partly unloaded.
void SND_fn_vDestroyBankUnloader(SND_st_BankUnloader* pUnloader)
{
    if (pUnloader)
        SND_fn_vFree(pUnloader);
}
