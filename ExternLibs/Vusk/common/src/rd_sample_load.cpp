/*
 * Turns a sample's disk block into the resource block the renderer plays from, and takes that
 * block down again. Loading runs in one of two ways: one call does it whole, or a request is
 * queued and each poll moves it on by a step. Both fill the header first, then the stream location
 * or the data handle, then the voice slots and last the voice manager; each part reads words the
 * one before it wrote, so the order matters. Slots go to samples that are neither streamed nor
 * software. The queued requests share one list, keyed by the handle the caller polls with.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"

#include "trov/core/trov_cell.h"

#include <cstdio>
#include <cstring>
#include <new>

u32 RD_fn_ulGetSampleDuration(const _tdstBlockResourceMem* pRes)
{
    // The count is held in 64 bits because the shift by 16 below would overflow 32 bits from 65536
    // frames on. 44100 frames at 22050 Hz give (44100 << 16) / 22050 = 131072, which is 2.0 s in
    // 16.16.
    const u64 ullFrames = SND_fn_ulResourceWord(pRes, SND_C_ulSampleTotalFramesOffset);
    const u32 ulFrequency = SND_fn_ulResourceWord(pRes, SND_C_ulSampleFrequencyOffset);
    if (!ulFrequency)
        return 0;
    // Past 65535 s the 16.16 word would wrap to a short duration.
    const u64 ullDuration = (ullFrames << 16) / ulFrequency;
    return ullDuration > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(ullDuration);
}

void RD_fn_vGetSampleFormat(const _tdstBlockResourceMem* pRes, u32* pulChannels, u32* pulFrequency)
{
    *pulChannels = RD_fn_ulGetSampleChannels(pRes);
    *pulFrequency = SND_fn_ulResourceWord(pRes, SND_C_ulSampleFrequencyOffset);
}

// The bits are added to what the caller already has in the word, so it must be initialised before
// the call. The software flag counts for streamed samples alone; one in memory gets the memory bit
// whatever that flag says.
void RD_fn_vGetSampleStreamFlags(const _tdstBlockResourceMem* pRes, u32* pulFlags)
{
    if (!SND_fn_ulResourceWord(pRes, SND_C_ulSampleStreamedOffset))
        *pulFlags |= RD_C_ulStreamFlagMemory;
    else
        *pulFlags |= RD_fn_ulGetSampleSoftwareFlag(pRes) ? RD_C_ulStreamFlagSoftware : RD_C_ulStreamFlagHardware;
}

u32 RD_fn_ulGetSampleChannels(const _tdstBlockResourceMem* pRes)
{
    return SND_fn_ulResourceWord(pRes, SND_C_ulSampleChannelsOffset);
}

u32 RD_fn_ulGetSampleLoopFlag(const _tdstBlockResourceMem* pRes)
{
    return SND_fn_ulResourceWord(pRes, SND_C_ulSampleLoopsOffset);
}

u32 RD_fn_ulGetSampleSoftwareFlag(const _tdstBlockResourceMem* pRes)
{
    return SND_fn_ulResourceWord(pRes, SND_C_ulSampleSoftwareOffset);
}

u32 RD_fn_ulGetSampleReverbWord(const _tdstBlockResourceMem* pRes)
{
    return SND_fn_ulResourceWord(pRes, SND_C_ulSampleReverbOffset);
}

// Missing parameters count as having no position. A mono 2D sample with a reverb word of 0
// therefore passes only when parameters with a position are given, and a stereo one with the same
// words is refused either way.
bool RD_fn_bCanPlayInHardware(const _tdstBlockResourceMem* pRes, const _SoundParam* pParams)
{
    if (!pRes)
        return false;
    const bool bNoPosition = !pParams || (pParams->m_ulFlags & SND_C_ulParamNoPosition);
    return RD_fn_ulGetSampleReverbWord(pRes) == 1 ||
           SND_fn_ulResourceWord(pRes, SND_C_ulSampleModeOffset) != SND_C_ulSampleMode2D ||
           (!bNoPosition && RD_fn_ulGetSampleChannels(pRes) == 1);
}

s32 RDSound3D::CanPlayInHardware(const void* pSampleBlock, const _SoundParam* pParams)
{
    return RD_fn_bCanPlayInHardware(static_cast<const _tdstBlockResourceMem*>(pSampleBlock), pParams) ? 1 : 0;
}

// ---- loading ----

namespace {

// Bytes of the disk block the renderer reads.
enum : u32 {
    kDiskDataKey = 28,
    kDiskPanEnable = 32,
    kDiskReverb = 36,
    kDiskStreamed = 40,
    kDiskSecondStream = 44,
    kDiskSoftware = 48,
    kDiskLoops = SND_C_ulDiskSampleLoopsOffset,
    kDiskChannels = SND_C_ulDiskSampleChannelsOffset,
    kDiskFrequency = SND_C_ulDiskSampleFrequencyOffset,
    kDiskAttackFrames = 80,
    kDiskAttackSize = SND_C_ulDiskSampleAttackSizeOffset,
    kDiskLoopFrames = 88,
    kDiskLoopSize = SND_C_ulDiskSampleLoopSizeOffset,
    kDiskUnitFlag = 100,
    kDiskMode = 112,
    kDiskStreamWord = 116,
    kDiskSlotCount = 120,
    kDiskVoiceBudget = 124,
};
constexpr u32 kStreamDescriptionSize = 36;
// More slots than voices could ever play at once only fill memory.
constexpr u32 kMaxSlots = 256;

// The loaded sound data of a key, holding a reference; 0 when it is not
// loaded.
u32 LoadedSoundData(u32 ulKey, const void* pData = nullptr)
{
    return ulKey ? SND_fn_ulGetBinSndData(ulKey, pData) : 0;
}

// Chooses when FillBlock works out frame counts from byte sizes instead of taking them from the
// disk block: Synchronous does so when the unit flag is 1, Stepped when the sample is not
// software.
enum class FillKind { Synchronous, Stepped };

// The header and the sample block; the data field is the caller's.
void FillBlock(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, FillKind eKind)
{
    pRes->m_ulEditorId = pDisk->m_ulEditorId;
    pRes->m_ulType = pDisk->m_ulType;
    pRes->m_rVolumeOffset = pDisk->m_rVolumeOffset;
    pRes->m_ulWord16 = pDisk->m_ulWord24;
    const u32 ulLoops = SND_fn_ulDiskWord(pDisk, kDiskLoops);
    const u32 ulSoftware = SND_fn_ulDiskWord(pDisk, kDiskSoftware);
    const u32 ulChannels = SND_fn_ulDiskWord(pDisk, kDiskChannels);
    const u32 ulAttackSize = SND_fn_ulDiskWord(pDisk, kDiskAttackSize);
    // A sample that does not loop may still carry a loop size on disk; it is dropped here so that
    // it does not lengthen the total.
    const u32 ulLoopSize = ulLoops ? SND_fn_ulDiskWord(pDisk, kDiskLoopSize) : 0;
    const u64 ullTotalSize = static_cast<u64>(ulAttackSize) + ulLoopSize;
    SND_fn_vSetResourceWord(pRes, SND_C_ulSamplePanEnableOffset, SND_fn_ulDiskWord(pDisk, kDiskPanEnable));
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleReverbOffset, SND_fn_ulDiskWord(pDisk, kDiskReverb));
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleLoopsOffset, ulLoops);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleSoftwareOffset, ulSoftware);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleAttackSizeOffset, ulAttackSize);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleDataFormatOffset,
                            SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleDataFormatOffset));
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleNotifyFlagOffset,
                            SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleNotifyFlagOffset));
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleNotifyValueOffset,
                            SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleNotifyValueOffset));
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleFrequencyOffset, SND_fn_ulDiskWord(pDisk, kDiskFrequency));
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleChannelsOffset, ulChannels);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleStreamedOffset, SND_fn_ulDiskWord(pDisk, kDiskStreamed));
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleBytesPerSecondOffset, SND_fn_ulSampleBytesPerSecond(pDisk));
    // Sizes past 4 GB cannot be in memory; the slot maker then finds too
    // few bytes.
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleTotalSizeOffset,
                            ullTotalSize > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(ullTotalSize));
    // The unit flag is kept for software samples alone, so in a synchronous fill any other sample
    // takes its frame counts from the disk block.
    const u32 ulUnitFlag = ulSoftware ? SND_fn_ulDiskWord(pDisk, kDiskUnitFlag) : 0;
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleUnitFlagOffset, ulUnitFlag);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleModeOffset, SND_fn_ulDiskWord(pDisk, kDiskMode));
    // The slot and manager words must be zero before anything can fail: FreeSlots takes any other
    // value for a pointer to free.
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleSlotsOffset, 0);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleSlotCountOffset, 0);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleVoiceBudgetOffset, SND_fn_ulDiskWord(pDisk, kDiskVoiceBudget));
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleVoiceManagerOffset, 0);
    const bool bComputed = eKind == FillKind::Synchronous ? ulUnitFlag == 1 : ulSoftware == 0;
    // Shifting by the channel count divides by the bytes of a 16-bit frame, 2 for mono and 4 for
    // stereo: 4000 stereo bytes are 4000 >> 2 = 1000 frames. The limit of 31 keeps the shift of
    // the 32-bit attack size defined when the channel word is out of range.
    const u32 ulShift = ulChannels < 32 ? ulChannels : 31;
    const u32 ulAttackFrames = bComputed ? ulAttackSize >> ulShift : SND_fn_ulDiskWord(pDisk, kDiskAttackFrames);
    const u64 ullTotalFrames =
        bComputed ? ullTotalSize >> ulShift
                  : static_cast<u64>(ulAttackFrames) + (ulLoops ? SND_fn_ulDiskWord(pDisk, kDiskLoopFrames) : 0);
    // The loop part follows the attack directly, so the attack's length in frames is also the
    // frame where the loop starts.
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleLoopStartOffset, ulAttackFrames);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleTotalFramesOffset,
                            ullTotalFrames > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(ullTotalFrames));
    // Later steps write just the data words they need, so the rest must not keep values of an
    // earlier load. A first word of 0 also means that there is no data reference to drop.
    for (u32 ulOffset : {SND_C_ulSampleDataOffset, SND_C_ulSampleDataOffset + 4, SND_C_ulSampleDataOffset + 8,
                         SND_C_ulSampleDataOffset + 12, SND_C_ulSampleDataOffset + 16})
        SND_fn_vSetResourceWord(pRes, ulOffset, 0);
}

// A streamed sample's location; it gets no slots.
void FillStream(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes)
{
    // For a stream the first data word is the second stream's word from disk, not a data handle as
    // for a sample in memory; the handle of the sample's own data goes in the second word. Without
    // a second stream the third and fourth words keep the zeros of FillBlock, which must have run
    // before.
    const u32 ulSecond = SND_fn_ulDiskWord(pDisk, kDiskSecondStream);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleDataOffset, ulSecond);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleDataOffset + 4,
                            LoadedSoundData(SND_fn_ulDiskWord(pDisk, kDiskDataKey)));
    if (ulSecond) {
        SND_fn_vSetResourceWord(pRes, SND_C_ulSampleDataOffset + 8,
                                LoadedSoundData(SND_fn_ulMakeSndDataId(ulSecond)));
        SND_fn_vSetResourceWord(pRes, SND_C_ulSampleDataOffset + 12, SND_fn_ulDiskWord(pDisk, kDiskStreamWord));
    }
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleDataOffset + 16, kStreamDescriptionSize);
}

bool WantsSlots(const _tdstBlockResourceMem* pRes)
{
    return !SND_fn_ulResourceWord(pRes, SND_C_ulSampleStreamedOffset) && !RD_fn_ulGetSampleSoftwareFlag(pRes);
}

// The slot array of the disk block's count; false when the count is past
// reason or the array cannot be allocated.
bool AllocateSlots(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes)
{
    const u32 ulCount = SND_fn_ulDiskWord(pDisk, kDiskSlotCount);
    if (ulCount > kMaxSlots) {
        char szText[96];
        std::snprintf(szText, sizeof szText, "An error occured while creating DSBufferEx for sample 0x%08X.",
                      pDisk->m_ulEditorId);
        SND_fn_vDisplayError(8, szText);
        return false;
    }
    // No slots is a valid request: it succeeds without an array, and Slots then has nothing to
    // return.
    if (ulCount == 0)
        return true;
    void* pArray = SND_fn_pAlloc(ulCount * sizeof(RD_st_VoiceSlot*), alignof(RD_st_VoiceSlot*));
    if (!pArray)
        return false;
    // The stepped load fills the array one slot at a time while the count is already the full one.
    // Entries not reached yet must be null, since FreeSlots passes them to RD_fn_vDestroySlot too.
    std::memset(pArray, 0, ulCount * sizeof(RD_st_VoiceSlot*));
    // The block's words are 32 bits wide, so the pointer is stored as a cell; Slots turns it back.
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleSlotsOffset, Trov::PointerToCell(pArray));
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleSlotCountOffset, ulCount);
    return true;
}

RD_st_VoiceSlot** Slots(const _tdstBlockResourceMem* pRes)
{
    return Trov::CellToPointer<RD_st_VoiceSlot*>(SND_fn_ulResourceWord(pRes, SND_C_ulSampleSlotsOffset));
}

// The voice manager of a sample with a voice budget; false when it cannot
// be made.
bool MakeVoiceManager(_tdstBlockResourceMem* pRes)
{
    const u32 ulBudget = SND_fn_ulResourceWord(pRes, SND_C_ulSampleVoiceBudgetOffset);
    // A budget of all ones means no limit: no manager is made, its word stays 0, and that counts
    // as success.
    if (ulBudget == 0xFFFFFFFFu)
        return true;
    void* pMemory = SND_fn_pAlloc(sizeof(SND_st_VoiceManager), alignof(SND_st_VoiceManager));
    if (!pMemory)
        return false;
    // Built in place in memory from SND_fn_pAlloc, so FreeSlots has to run the destructor by hand
    // before it gives the memory back.
    auto* pManager = new (pMemory) SND_st_VoiceManager{};
    SND_fn_vInitVoiceManager(pManager);
    const SND_st_VoiceOperationsWithBudget stSetting = {RD_fn_pGetVoiceOperations(), ulBudget};
    SND_fn_bSetVoiceOperationsWithBudget(pManager, &stSetting);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleVoiceManagerOffset, Trov::PointerToCell(pManager));
    return true;
}

// The slots, their array and the voice manager, gone.
void FreeSlots(_tdstBlockResourceMem* pRes)
{
    if (auto* pManager = Trov::CellToPointer<SND_st_VoiceManager>(
            SND_fn_ulResourceWord(pRes, SND_C_ulSampleVoiceManagerOffset))) {
        SND_fn_vDeinitVoiceManager(pManager);
        pManager->~SND_st_VoiceManager();
        SND_fn_vFree(pManager);
    }
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleVoiceManagerOffset, 0);
    if (RD_st_VoiceSlot** ppSlots = Slots(pRes)) {
        // The loop and Slots both read the block's words, so these are cleared after the array is
        // freed. Once they are zero a second call finds nothing to free.
        for (u32 i = 0; i < SND_fn_ulResourceWord(pRes, SND_C_ulSampleSlotCountOffset); ++i)
            RD_fn_vDestroySlot(&ppSlots[i]);
        SND_fn_vFree(ppSlots);
    }
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleSlotsOffset, 0);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleSlotCountOffset, 0);
}

// One queued load. The disk block is copied, so the caller's may go once the request is made; the
// resource block is kept by pointer and must live until a poll reports the end, and the data
// pointer until the first poll has used it. m_ulMade is both the number of slots finished and the
// index of the next. The state goes from E_Fill to E_NextSlot, then back and forth with E_WaitSlot
// for each slot, and ends in E_Done or E_Failed.
struct LoadRequest {
    enum State : u32 { E_Fill, E_NextSlot, E_WaitSlot, E_Failed, E_Done };
    _tdstBlockResourceDisk m_stDisk;
    _tdstBlockResourceMem* m_pRes;
    const void* m_pData;
    RD_st_SlotMaking* m_pMaking;
    u32 m_ulMade;
    State m_eState;
};

sndCList g_Requests;  // key: the request handle; data: LoadRequest
s32 g_lNextRequest = 1;

// The request is taken from the node before the node is removed, as the node is the way to it. The
// request's memory goes last.
void FreeRequest(sndCListNode* pNode)
{
    auto* pRequest = static_cast<LoadRequest*>(pNode->m_pData);
    RD_fn_vAbandonSlot(pRequest->m_pMaking);
    g_Requests.Remove(pNode);
    SND_fn_vFree(pRequest);
}

}  // namespace

// Returns true when the sample must not be loaded, after showing the error. A sample that does not
// loop is never refused here.
bool RD_fn_bRefuseEmptyLoopPart(const _tdstBlockResourceDisk* pDisk)
{
    if (!SND_fn_ulDiskWord(pDisk, kDiskLoops))
        return false;
    const u32 ulLoopBytes = SND_fn_ulDiskWord(pDisk, kDiskLoopSize);
    const u32 ulAttack = SND_fn_ulDiskWord(pDisk, kDiskAttackSize);
    char szText[192];
    if (ulLoopBytes == 0) {
        std::snprintf(szText, sizeof szText,
                      "The sample 0x%08x loops, but its loop part after an attack of %u bytes has no bytes: there is "
                      "nothing to repeat.",
                      pDisk->m_ulEditorId, ulAttack);
        SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelError);
        return true;
    }
    // PCM is played in whole frames: a loop part of less than one gives
    // nothing, as one of no bytes. Bytes past a whole frame are never heard
    // and the frames before them loop.
    const u32 ulFrameBytes = 2 * SND_fn_ulDiskWord(pDisk, kDiskChannels);
    // A stereo frame is 4 bytes, so a loop part of 3 bytes is refused and one of 4 passes. Other
    // formats are not measured in PCM frames and pass with any bytes at all; with a channel word
    // of 0 there is no frame size to compare with.
    if (SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleDataFormatOffset) != SND_C_ulFormatPcm || !ulFrameBytes ||
        ulLoopBytes >= ulFrameBytes)
        return false;
    std::snprintf(szText, sizeof szText,
                  "The sample 0x%08x loops a part of %u bytes after an attack of %u, less than one of its frames of "
                  "%u bytes: there is nothing to repeat.",
                  pDisk->m_ulEditorId, ulLoopBytes, ulAttack, ulFrameBytes);
    SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelError);
    return true;
}

void RD_fn_vLoadResource(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, u32 ulDataHandle)
{
    if (!pDisk || !pRes)
        return;
    if (RD_fn_bRefuseEmptyLoopPart(pDisk)) {
        // A refused sample has nothing but its type written: 0, the same value an unload leaves.
        pRes->m_ulType = 0;
        return;
    }
    FillBlock(pDisk, pRes, FillKind::Synchronous);
    if (SND_fn_ulResourceWord(pRes, SND_C_ulSampleStreamedOffset)) {
        FillStream(pDisk, pRes);
        // Set after FillBlock, which has by then used the disk's own software flag for the unit
        // flag and the frame counts. From here on RD_fn_vGetSampleStreamFlags reports the stream
        // as software.
        SND_fn_vSetResourceWord(pRes, SND_C_ulSampleSoftwareOffset, 1);
        return;
    }
    // The handle comes from the caller here, while the stepped load looks it up by key. It must be
    // stored before the slots are made, because RD_fn_pMakeSlot is given just the block.
    SND_fn_vSetResourceWord(pRes, SND_C_ulSampleDataOffset, ulDataHandle);
    if (!WantsSlots(pRes) || !AllocateSlots(pDisk, pRes))
        return;
    RD_st_VoiceSlot** ppSlots = Slots(pRes);
    // A slot count of 0 leaves no array, which the null test covers; the voice manager is made all
    // the same.
    for (u32 i = 0; ppSlots && i < SND_fn_ulResourceWord(pRes, SND_C_ulSampleSlotCountOffset); ++i)
        ppSlots[i] = RD_fn_pMakeSlot(pRes, 1, 1);
    MakeVoiceManager(pRes);
}

// Only queues the work: the resource block is not touched until the first poll. Returns a handle
// above 0, or -1 when a block is missing or memory runs out.
s32 RD_fn_lBeginLoadResource(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, const void* pData,
                             u32)
{
    if (!pDisk || !pRes)
        return -1;
    auto* pRequest = static_cast<LoadRequest*>(SND_fn_pAlloc(sizeof(LoadRequest), alignof(LoadRequest)));
    if (!pRequest)
        return -1;
    *pRequest = LoadRequest{*pDisk, pRes, pData, nullptr, 0, LoadRequest::E_Fill};
    const s32 lHandle = g_lNextRequest;
    // Handles wrap from 0x7FFFFFFF back to 1, so they never become 0 or negative, values that the
    // poll treats as unknown.
    g_lNextRequest = g_lNextRequest == 0x7FFFFFFF ? 1 : g_lNextRequest + 1;
    if (!g_Requests.AddTail(static_cast<u32>(lHandle), pRequest)) {
        SND_fn_vFree(pRequest);
        return -1;
    }
    return lHandle;
}

// Returns 0 for an unknown handle, 1 for a failed load, 2 while there is more to do and 3 when
// done. After 1 or 3 the request is gone, and polling it again gives 0. With two slots that each
// finish on their first step, the first poll fills the block, the second begins slot 0, the third
// stores it and begins slot 1, and the fourth stores that, makes the manager and returns 3.
s32 RD_fn_lPollLoadResource(s32 lRequest)
{
    sndCListNode* pNode = lRequest > 0 ? SND_fn_pFindListNodeByKey(&g_Requests, static_cast<u32>(lRequest), nullptr)
                                       : nullptr;
    if (!pNode)
        return 0;
    auto* pRequest = static_cast<LoadRequest*>(pNode->m_pData);
    _tdstBlockResourceMem* pRes = pRequest->m_pRes;
    // The pending slot is stepped before the state is looked at, so the poll that finishes one
    // slot also begins the next.
    if (pRequest->m_pMaking) {
        RD_st_VoiceSlot* pSlot = nullptr;
        switch (RD_fn_ulStepSlot(pRequest->m_pMaking, &pSlot)) {
        case 1:
            // The making has ended, with a slot or without. Its pointer is cleared so that
            // FreeRequest does not abandon it afterwards.
            pRequest->m_pMaking = nullptr;
            pRequest->m_eState = LoadRequest::E_Failed;
            break;
        case 3:
            pRequest->m_pMaking = nullptr;
            Slots(pRes)[pRequest->m_ulMade++] = pSlot;
            pRequest->m_eState = LoadRequest::E_NextSlot;
            break;
        default:
            break;
        }
    }
    switch (pRequest->m_eState) {
    case LoadRequest::E_Fill: {
        const _tdstBlockResourceDisk* pDisk = &pRequest->m_stDisk;
        FillBlock(pDisk, pRes, FillKind::Stepped);
        // Assumed done from the start: a stream, a software sample and one without loaded data
        // leave the case early and finish in this same poll.
        pRequest->m_eState = LoadRequest::E_Done;
        if (SND_fn_ulResourceWord(pRes, SND_C_ulSampleStreamedOffset)) {
            FillStream(pDisk, pRes);
            break;
        }
        // The sample's bytes lie at an offset from the start of the caller's data. Without data
        // the pointer stays null instead of becoming a bare offset.
        const u8* pAt = pRequest->m_pData ? static_cast<const u8*>(pRequest->m_pData) + pDisk->m_ulSampleDataOffset
                                          : nullptr;
        SND_fn_vSetResourceWord(pRes, SND_C_ulSampleDataOffset,
                                LoadedSoundData(SND_fn_ulDiskWord(pDisk, kDiskDataKey), pAt));
        // Without its bytes a sample cannot fill buffers: it gets its slots
        // when a voice asks.
        if (!WantsSlots(pRes) || !SND_fn_ulResourceWord(pRes, SND_C_ulSampleDataOffset))
            break;
        pRequest->m_eState = AllocateSlots(pDisk, pRes) ? LoadRequest::E_NextSlot : LoadRequest::E_Failed;
        break;
    }
    case LoadRequest::E_NextSlot:
        // The manager is made once the last slot is stored. With a slot count of 0 this is reached
        // on the poll after the fill.
        if (pRequest->m_ulMade >= SND_fn_ulResourceWord(pRes, SND_C_ulSampleSlotCountOffset)) {
            pRequest->m_eState = MakeVoiceManager(pRes) ? LoadRequest::E_Done : LoadRequest::E_Failed;
            break;
        }
        pRequest->m_pMaking = RD_fn_pBeginSlot(pRes, 1, 1);
        pRequest->m_eState = pRequest->m_pMaking ? LoadRequest::E_WaitSlot : LoadRequest::E_Failed;
        break;
    // Nothing to start while a slot is still being made. A failure noted by the step above also
    // passes through here to the clean-up below.
    default:
        break;
    }
    if (pRequest->m_eState == LoadRequest::E_Failed) {
        // The slots made so far and the data's reference would be lost
        // with the failed load.
        FreeSlots(pRes);
        // Streams end in E_Done and cannot fail, so on this path the first data word is a data
        // handle and never a second stream's word.
        if (const u32 ulData = SND_fn_ulResourceWord(pRes, SND_C_ulSampleDataOffset)) {
            SND_fn_ulDropEntryReference(ulData);
            SND_fn_vSetResourceWord(pRes, SND_C_ulSampleDataOffset, 0);
        }
        FreeRequest(pNode);
        return 1;
    }
    if (pRequest->m_eState == LoadRequest::E_Done) {
        FreeRequest(pNode);
        return 3;
    }
    return 2;
}

void RD_fn_vUnloadResource(_tdstBlockResourceMem* pRes, u32 ulFreeData)
{
    if (!pRes)
        return;
    // A block not marked as loaded is not searched for slots; its type alone is cleared.
    if (pRes->m_ulLoaded && WantsSlots(pRes)) {
        // The voices are released while their slots still exist, as FreeSlots destroys the slots
        // next.
        RD_fn_vReleaseResourceVoices(pRes);
        FreeSlots(pRes);
        const u32 ulData = SND_fn_ulResourceWord(pRes, SND_C_ulSampleDataOffset);
        // With ulFreeData at 0 the reference and the handle word are both kept, so the data stays
        // held. When it is dropped the word is cleared with it, and the same reference cannot be
        // dropped twice.
        if (ulFreeData && ulData) {
            SND_fn_ulDropEntryReference(ulData);
            SND_fn_vSetResourceWord(pRes, SND_C_ulSampleDataOffset, 0);
        }
        RDSound3D* pRenderer = RDSound3D::GetSingleton();
        RD_fn_vPurgeResourceSlots(pRenderer ? pRenderer->GetVoiceCacheToFill() : nullptr, pRes);
    }
    pRes->m_ulType = 0;
}

void RDSound3D::LoadResource(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, void* pData, u32)
{
    // The data handle travels in the pointer-sized argument.
    RD_fn_vLoadResource(pDisk, pRes, static_cast<u32>(reinterpret_cast<uintptr_t>(pData)));
}

// Here pData is a real pointer to the loaded bytes, or null, unlike in LoadResource, where the
// same argument carries a data handle.
s32 RDSound3D::BeginLoadResource(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, void* pData,
                                 u32 ulExtra)
{
    return RD_fn_lBeginLoadResource(pDisk, pRes, pData, ulExtra);
}

s32 RDSound3D::PollLoadResource(s32 lRequest)
{
    return RD_fn_lPollLoadResource(lRequest);
}

void RDSound3D::UnloadResource(_tdstBlockResourceMem* pRes, u32 ulFreeData)
{
    RD_fn_vUnloadResource(pRes, ulFreeData);
}

// The argument is a data handle carried as a pointer, as in LoadResource: it is cut back to 32
// bits and never dereferenced here.
void RDSound3D::PurgeCachedVoices(void* pSoundData)
{
    RD_fn_vPurgeCachedVoices(static_cast<u32>(reinterpret_cast<uintptr_t>(pSoundData)));
}
