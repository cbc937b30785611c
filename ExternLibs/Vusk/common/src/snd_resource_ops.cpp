// What the upper half's per-type dispatchers call for samples, multitracks,
// silences and synths: the shared operation row, the load steps that fill a
// memory block from its disk block and data area, and the per-type queries.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_ops.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_sources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_dsp.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"

#include "trov/core/trov_cell.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

// ---- the operation row ----

namespace {

CToolManager* Manager()
{
    return SND_fn_pGetToolManager();
}

// The untyped third argument is there only to fit the row's signature and is ignored; the
// parameters and effects go on as they came.
s32 RowApplyParams(SToolVoice* pVoice, const _SoundParam* pParams, const void*,
                   const SND_st_EffectChainDescription* pEffects)
{
    return SND_fn_lToolApplyParams(pVoice, pParams, pEffects);
}

s32 RowUpdate(SToolVoice* pVoice, const SND_st_MarkerKey* pMarkers)
{
    CToolManager* pManager = Manager();
    return pManager ? pManager->UpdateVoice(pVoice, pMarkers) : 0;
}

// Without a manager, a marker list or a real key (-1 means none) there is nothing to schedule, and
// the answer is 1, the same as RowNoMarkers gives. Otherwise markers are scheduled from the
// voice's current time, read here at the moment of the call.
s32 RowUpdateMarkers(SToolVoice* pVoice, const SND_st_MarkerKey* pMarkers)
{
    CToolManager* pManager = Manager();
    if (!pManager || !pMarkers || pMarkers->m_lKey == -1)
        return 1;
    return pManager->ScheduleMarkers(pVoice, pManager->GetVoiceTime(pVoice), pMarkers);
}

// A resource without markers has none to schedule: done at once.
s32 RowNoMarkers(SToolVoice*, const SND_st_MarkerKey*)
{
    return 1;
}

// The entries are matched to the struct's fields by position, so their order must follow its
// declaration. This row and the next differ only in the last entry.
const SND_st_ResourceOperations g_stWithMarkers = {SND_fn_vToolPauseVoice,   SND_fn_vToolResumeVoice,
                                                   RowApplyParams,           SND_fn_vToolReleaseVoice,
                                                   SND_fn_fToolGetVoiceTime, RowUpdate,
                                                   RowUpdateMarkers};
const SND_st_ResourceOperations g_stWithoutMarkers = {SND_fn_vToolPauseVoice,   SND_fn_vToolResumeVoice,
                                                      RowApplyParams,           SND_fn_vToolReleaseVoice,
                                                      SND_fn_fToolGetVoiceTime, RowUpdate,
                                                      RowNoMarkers};

}  // namespace

// Types outside these four get null, so a caller has to test the answer before it uses the row.
const SND_st_ResourceOperations* SND_fn_pstGetResourceOperations(u32 ulType)
{
    switch (ulType) {
    case SND_C_ulResourceSample:
    case SND_C_ulResourceMultitrack:
        return &g_stWithMarkers;
    case SND_C_ulResourceSilence:
    case SND_C_ulResourceType9:
        return &g_stWithoutMarkers;
    default:
        return nullptr;
    }
}

// ---- load steps ----

namespace {

// The started manager's renderer; null before the start. Under the tool lock.
RDRenderer* Renderer()
{
    CToolManager* pManager = Manager();
    return pManager && pManager->IsInitialised() ? pManager->GetRenderer() : nullptr;
}

// Memory words from disk words at a fixed distance.
void CopyWords(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, u32 ulFirst, u32 ulEnd)
{
    // The end is exclusive: a range of 20 to 36 copies the words at 20, 24, 28 and 32. Each is
    // read from the disk block SND_C_ulDiskTypeWordShift bytes further on.
    for (u32 ulOffset = ulFirst; ulOffset < ulEnd; ulOffset += 4)
        SND_fn_vSetResourceWord(pRes, ulOffset, SND_fn_ulDiskWord(pDisk, ulOffset + SND_C_ulDiskTypeWordShift));
}

// Fills the fields before the type words, which start at byte 20. The loaded flag is not touched
// here, and word 16 in memory comes from word 24 on disk.
void CopyHeader(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes)
{
    pRes->m_ulEditorId = pDisk->m_ulEditorId;
    pRes->m_ulType = pDisk->m_ulType;
    pRes->m_rVolumeOffset = pDisk->m_rVolumeOffset;
    pRes->m_ulWord16 = pDisk->m_ulWord24;
}

// The data area of a load step.
struct DataArea {
    // May be null; the load steps then set the size to 0, so that the range checks refuse any
    // access.
    u8* m_pBytes;
    u32 m_ulSize;

    // Whether count entries of that size at the offset lie inside.
    bool Holds(u32 ulOffset, u64 ullCount, u32 ulEntrySize) const
    {
        // The offset is tested first so that the subtraction can't wrap below zero, and the
        // product is taken in 64 bits so that a huge count can't wrap to a small one. With a size
        // of 100 and an offset of 40, five entries of 12 bytes fit (60 <= 60) and six do not (72 >
        // 60).
        return ulOffset <= m_ulSize && ullCount * ulEntrySize <= m_ulSize - ulOffset;
    }
    // Whether a name at the offset ends inside.
    bool HoldsName(u32 ulOffset) const
    {
        // The offset must be strictly below the size, because even an empty name needs its
        // terminating zero. The search stops at the end of the data, so a name without a
        // terminator is refused and not read past the area.
        return ulOffset < m_ulSize && std::memchr(m_pBytes + ulOffset, 0, m_ulSize - ulOffset) != nullptr;
    }
    // Turns an offset into the 32-bit cell that memory blocks store in place of a pointer. The
    // area must have passed UsableData first, and the offset must have been checked.
    u32 CellAt(u32 ulOffset) const { return Trov::PointerToCell(m_pBytes + ulOffset); }
};

// Every marker of the list inside the data, its name inside too; then the
// names become cells. False, with nothing changed, otherwise.
bool PlaceMarkers(const DataArea& data, u32 ulOffset, u32 ulCount, _tdstBlockResourceMem* pRes, u32 ulListOffset,
                  u32 ulCountOffset)
{
    // Both words are cleared before any test, so an empty or refused list leaves a count of 0 and
    // not whatever the block held before.
    SND_fn_vSetResourceWord(pRes, ulListOffset, 0);
    SND_fn_vSetResourceWord(pRes, ulCountOffset, 0);
    if (ulCount == 0)
        return true;
    // A count above zero with no data area is refused too, since the list would have nowhere to
    // be.
    if (!data.m_pBytes || !data.Holds(ulOffset, ulCount, sizeof(SND_st_WaveMarker)))
        return false;
    u8* pList = data.m_pBytes + ulOffset;
    // The first pass only reads. Checking every name before rewriting one keeps the data area as
    // it was when a later marker turns out bad. The name offset is the first word of a marker, and
    // memcpy reads it because nothing here guarantees the list's alignment.
    for (u32 i = 0; i < ulCount; ++i) {
        u32 ulName;
        std::memcpy(&ulName, pList + i * sizeof(SND_st_WaveMarker), sizeof ulName);
        if (!data.HoldsName(ulName))
            return false;
    }
    // The second pass overwrites each name offset with a cell, in the data itself. The same data
    // therefore can't be placed twice: the second time, cells would be taken for offsets. A name
    // offset of 200 becomes the cell of the byte at m_pBytes + 200.
    for (u32 i = 0; i < ulCount; ++i) {
        u32 ulName;
        std::memcpy(&ulName, pList + i * sizeof(SND_st_WaveMarker), sizeof ulName);
        const u32 ulCell = data.CellAt(ulName);
        std::memcpy(pList + i * sizeof(SND_st_WaveMarker), &ulCell, sizeof ulCell);
    }
    SND_fn_vSetResourceWord(pRes, ulListOffset, data.CellAt(ulOffset));
    SND_fn_vSetResourceWord(pRes, ulCountOffset, ulCount);
    return true;
}

// A data area that a cell can name; a refused one is reported.
bool UsableData(const DataArea& data)
{
    // Only the address just past the last byte is tested, standing for the whole area. No data at
    // all is accepted, since a block may come without any.
    if (!data.m_pBytes || Trov::FitsCell(data.m_pBytes + data.m_ulSize))
        return true;
    SND_fn_vDisplayError(0, "Resource data out of reach");
    return false;
}

// The editor id carries the group in its upper 16 bits and the block number in the lower 16:
// 0x00030012 is reported as block 18 from the group 3.
void ReportDamaged(const _tdstBlockResourceDisk* pDisk)
{
    char szText[96];
    std::snprintf(szText, sizeof szText, "Damaged resource block %u from the group %u", pDisk->m_ulEditorId & 0xFFFF,
                  pDisk->m_ulEditorId >> 16);
    SND_fn_vDisplayError(0, szText);
}

// A sample field no voice can use: said with the sample's id and the value, and refused.
s32 RefuseSample(const _tdstBlockResourceDisk* pDisk, const char* szFormat, u32 ulValue)
{
    // The format must take exactly two unsigned values, the editor id first and the refused value
    // second. The answer is the load step's own failure value, so callers can return it directly.
    char szText[160];
    std::snprintf(szText, sizeof szText, szFormat, pDisk->m_ulEditorId, ulValue);
    SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelError);
    return -1;
}

}  // namespace

// Checks the disk block field by field, places the markers, and only then hands both blocks to the
// renderer, whose answer is returned. Any refusal gives -1, and so does a renderer that is not
// started. Unlike the other load steps it copies neither the header nor the type words itself.
s32 SND_fn_lToolLoadSample(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, u8* pData,
                           u32 ulDataSize, u32 ulExtra)
{
    if (!pDisk || !pRes || pDisk->m_ulType != SND_C_ulResourceSample)
        return -1;
    // With no data the stated size is dropped, whatever the caller passed, so that no offset can
    // count as inside.
    const DataArea data = {pData, pData ? ulDataSize : 0};
    if (!UsableData(data))
        return -1;
    const u32 ulFrequency = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleFrequencyOffset);
    // Both limits are themselves allowed. The test also keeps out a rate of 0.
    if (ulFrequency < SND_C_ulMinSampleFrequency || ulFrequency > SND_C_ulMaxSampleFrequency)
        return RefuseSample(pDisk, "The sample 0x%08x has a rate of %u Hz, which no voice can play.", ulFrequency);
    const u32 ulChannels = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleChannelsOffset);
    if (ulChannels != 1 && ulChannels != 2)
        return RefuseSample(pDisk, "The sample 0x%08x has %u channel(s), which no voice can play: one or two can.",
                            ulChannels);
    // No decoder would be made for it: the sample would play silence.
    const u32 ulFormat = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleDataFormatOffset);
    // A range test, so it relies on the known formats being numbered without gaps from PCM to Ogg
    // Vorbis.
    if (ulFormat < SND_C_ulFormatPcm || ulFormat > SND_C_ulFormatOggVorbis)
        return RefuseSample(pDisk, "The sample 0x%08x has the data format %u, which no decoder reads.", ulFormat);
    // A loop part starting inside a frame would be read a byte off (each
    // sample heard as noise near full scale) or a channel off (its channels
    // swapped); moving its start to a frame would move the loop point the
    // data was made with.
    if (const u32 ulFrameBytes = 2 * SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleChannelsOffset);
        ulFormat == SND_C_ulFormatPcm && ulFrameBytes && SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleLoopsOffset)) {
        // A frame holds two bytes for each channel: 2 for mono, 4 for stereo. An attack of 1002
        // bytes is fine in mono, but in stereo it leaves a remainder of 2 and is refused.
        const u32 ulAttack = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleAttackSizeOffset);
        if (ulAttack % ulFrameBytes)
            return RefuseSample(pDisk,
                                "The sample 0x%08x has an attack of %u bytes, which is not a whole number of its "
                                "frames.",
                                ulAttack);
    }
    // A loop part of no bytes would be asked for again and again, for nothing,
    // on every pull of every voice: there is nothing to repeat.
    if (RD_fn_bRefuseEmptyLoopPart(pDisk))
        return -1;
    // Said, and played at its data's own: a stated 0 ended each part of a
    // hardware voice early and froze its time. Compressed data states its own.
    const u32 ulStatedBytes = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleBytesPerSecondOffset);
    // Only a warning: the load goes on. Compressed formats are not compared, because their rate
    // can't be worked out from the frame size.
    if (const u32 ulBytes = SND_fn_ulSampleBytesPerSecond(pDisk);
        ulFormat == SND_C_ulFormatPcm && ulBytes != ulStatedBytes) {
        char szText[160];
        std::snprintf(szText, sizeof szText,
                      "The sample 0x%08x states %u bytes a second; its voices count with its data's %u.",
                      pDisk->m_ulEditorId, ulStatedBytes, ulBytes);
        SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelWarning);
    }
    // Placed after the checks above because it rewrites the data: a sample refused by one of them
    // still has its original name offsets.
    if (!PlaceMarkers(data, SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleMarkerListOffset),
                      SND_fn_ulDiskWord(pDisk, SND_C_ulDiskSampleMarkerCountOffset), pRes,
                      SND_C_ulSampleMarkerListOffset, SND_C_ulSampleMarkerCountOffset)) {
        ReportDamaged(pDisk);
        return -1;
    }
    // Taken only now, since the checks above touch nothing the lock guards. It must be held both
    // for finding the renderer and for the call on it.
    SND_cl_ToolLockGuard lock;
    RDRenderer* pRenderer = Renderer();
    return pRenderer ? pRenderer->BeginLoadResource(pDisk, pRes, pData, ulExtra) : -1;
}

// Asks the renderer about a request made by a sample load; without a started renderer the answer
// is 1.
s32 SND_fn_lToolGetLoadStatus(s32 lRequest)
{
    SND_cl_ToolLockGuard lock;
    RDRenderer* pRenderer = Renderer();
    return pRenderer ? pRenderer->PollLoadResource(lRequest) : 1;
}

// Validates the track table and each track, builds the new block in a local copy and writes it to
// pRes in one assignment at the end. A refusal answers 0 and leaves pRes unchanged.
u32 SND_fn_bToolLoadMultitrack(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, u8* pData,
                               u32 ulDataSize)
{
    if (!pDisk || !pRes || pDisk->m_ulType != SND_C_ulResourceMultitrack)
        return 0;
    const DataArea data = {pData, pData ? ulDataSize : 0};
    // Only the low 16 bits of the word are the count, so the loops below walk at most 65535
    // records.
    const u32 ulTracks =
        SND_fn_ulDiskWord(pDisk, SND_C_ulMultitrackTrackCountOffset + SND_C_ulDiskTypeWordShift) & 0xFFFF;
    const u32 ulTable = pDisk->m_ulListOffset;
    const bool bStreamed = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskMultitrackStreamedOffset) != 0;
    const u32 ulDataOffset = pDisk->m_ulSampleDataOffset;
    // Every player reads the records in place: a table off their alignment
    // is as damaged as one past the data.
    const bool bTableInside =
        !ulTracks || (data.m_pBytes && data.Holds(ulTable, ulTracks, sizeof(SND_st_TrackRecord)) &&
                      reinterpret_cast<std::uintptr_t>(data.m_pBytes + ulTable) % alignof(SND_st_TrackRecord) == 0);
    // The sample offset matters only when the samples lie in this data area, so a streamed
    // multitrack's offset is not checked. An offset equal to the size passes: it names the end of
    // the area.
    if (!UsableData(data) || !bTableInside || (!bStreamed && data.m_pBytes && ulDataOffset > data.m_ulSize)) {
        ReportDamaged(pDisk);
        return 0;
    }
    // A track at a rate no voice plays would keep its multitrack playing for
    // ever (a rate of 0) or far past its length; one of a channel count no
    // mixer input takes, or of a format no decoder reads, would play silence
    // or nothing.
    for (u32 t = 0; t < ulTracks; ++t) {
        SND_st_TrackRecord stTrack;
        // Works on a copy of the record. With no tracks the loop body never runs, so a null data
        // pointer is not used here.
        std::memcpy(&stTrack, data.m_pBytes + ulTable + t * sizeof stTrack, sizeof stTrack);
        const u32 ulRate = stTrack.m_ulSampleRate;
        // Stays null while the track passes. Each format takes the editor id, the track index and
        // the bad value, in that order, and only the first failing test of a track is reported.
        const char* szFormat = nullptr;
        u32 ulValue = 0;
        if (ulRate < SND_C_ulMinSampleFrequency || ulRate > SND_C_ulMaxSampleFrequency) {
            szFormat = "The multitrack 0x%08x has a track %u at a rate of %u Hz, which no voice can play.";
            ulValue = ulRate;
        } else if (stTrack.m_ulChannelCount != 1 && stTrack.m_ulChannelCount != 2) {
            szFormat = "The multitrack 0x%08x has a track %u of %u channels; a track has 1 or 2.";
            ulValue = stTrack.m_ulChannelCount;
        } else if (stTrack.m_ulDataFormat < SND_C_ulFormatPcm || stTrack.m_ulDataFormat > SND_C_ulFormatOggVorbis) {
            szFormat = "The multitrack 0x%08x has a track %u of the data format %u, which no decoder reads.";
            ulValue = stTrack.m_ulDataFormat;
        }
        if (szFormat) {
            char szText[128];
            std::snprintf(szText, sizeof szText, szFormat, pDisk->m_ulEditorId, t, ulValue);
            SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelError);
            return 0;
        }
    }
    // Starts from the present block, so that fields set by none of the steps below, such as the
    // loaded flag, keep their values.
    _tdstBlockResourceMem stNew = *pRes;
    CopyHeader(pDisk, &stNew);
    // Stops short of the track list word, which on disk is not a cell; it is set separately
    // further down.
    CopyWords(pDisk, &stNew, 20, SND_C_ulMultitrackTrackListOffset);
    // The last step that can fail, and the only one that changes the data area. Moving a check
    // below it would let a refused multitrack leave rewritten markers behind.
    if (!PlaceMarkers(data, SND_fn_ulDiskWord(pDisk, SND_C_ulMultitrackMarkerListOffset + SND_C_ulDiskTypeWordShift),
                      SND_fn_ulDiskWord(pDisk, SND_C_ulMultitrackMarkerCountOffset + SND_C_ulDiskTypeWordShift), &stNew,
                      SND_C_ulMultitrackMarkerListOffset, SND_C_ulMultitrackMarkerCountOffset)) {
        ReportDamaged(pDisk);
        return 0;
    }
    // Without tracks the word is 0, so that no cell is made from an unchecked table offset.
    SND_fn_vSetResourceWord(&stNew, SND_C_ulMultitrackTrackListOffset, ulTracks ? data.CellAt(ulTable) : 0);
    const u32 ulPartWord = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskMultitrackMemoryPartOffset);
    const u32 ulDataId = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskMultitrackDataIdOffset);
    // Zeroed first, so that the fields a branch below does not set are 0, among them the memory
    // part's object and size when there is no such part.
    SND_tdstStreamDesc stDesc = {};
    stDesc.m_ulStreamed = bStreamed ? 1 : 0;
    if (bStreamed) {
        // The field has two uses. For a streamed multitrack it keeps the memory part word from the
        // disk block; for one in memory it holds the object obtained for the samples in the data
        // area.
        stDesc.m_ulMemoryObject = ulPartWord;
        stDesc.m_ulSoundData = SND_fn_ulGetBinSndData(ulDataId, nullptr);
        if (ulPartWord) {
            stDesc.m_ulMemoryPartObject = SND_fn_ulGetBinSndData(SND_fn_ulMakeSndDataId(ulDataId), nullptr);
            stDesc.m_ulMemoryPartSize = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskMultitrackMemoryPartSizeOffset);
        }
    } else {
        stDesc.m_ulMemoryObject =
            SND_fn_ulGetBinSndData(ulDataId, data.m_pBytes ? data.m_pBytes + ulDataOffset : nullptr);
    }
    stDesc.m_ulFileOffset = 36;
    stDesc.m_ulRate = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskMultitrackRateOffset);
    stDesc.m_ulSize = SND_fn_ulDiskWord(pDisk, SND_C_ulDiskMultitrackSizeOffset);
    // Lays the description over the type words. These start at byte 20 of the block, so a location
    // offset of 60, say, would be index (60 - 20) / 4 = 10. SND_fn_vToolGetStreamFlags later tests
    // the word at this offset.
    std::memcpy(&stNew.m_aulTypeWords[(SND_C_ulMultitrackLocationOffset - 20) / 4], &stDesc, sizeof stDesc);
    *pRes = stNew;
    return 1;
}

// A silence has no data area: its header and four type words are all there is. Nothing can fail
// after the type check, so pRes is written directly.
u32 SND_fn_bToolLoadSilence(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes)
{
    if (!pDisk || !pRes || pDisk->m_ulType != SND_C_ulResourceSilence)
        return 0;
    CopyHeader(pDisk, pRes);
    CopyWords(pDisk, pRes, 20, 36);
    return 1;
}

// Needs two tables in the data, the taps following directly after the modes. Nothing is written to
// pRes before both are known to fit.
u32 SND_fn_bToolLoadSynth(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, u8* pData,
                          u32 ulDataSize)
{
    if (!pDisk || !pRes || pDisk->m_ulType != SND_C_ulResourceType9)
        return 0;
    const DataArea data = {pData, pData ? ulDataSize : 0};
    const u32 ulModes = SND_fn_ulDiskWord(pDisk, SND_C_ulSynthModeCountOffset + SND_C_ulDiskTypeWordShift);
    const u32 ulTaps = SND_fn_ulDiskWord(pDisk, SND_C_ulSynthTapCountOffset + SND_C_ulDiskTypeWordShift);
    const u32 ulModeTable = pDisk->m_ulListOffset;
    // Summed in 64 bits because the counts come from the disk and could overflow 32. With a mode
    // table at 16 and 10 modes of, say, 12 bytes, the taps would start at 136.
    const u64 ullTapTable = ulModeTable + static_cast<u64>(ulModes) * sizeof(SND_st_ResonatorMode);
    // With neither modes nor taps the block is accepted without data, and its table offset is
    // ignored. Otherwise the tap offset is compared with the size before it is narrowed to 32
    // bits, so the cast can't cut it.
    const bool bInside = (!ulModes && !ulTaps) ||
                         (data.m_pBytes && data.Holds(ulModeTable, ulModes, sizeof(SND_st_ResonatorMode)) &&
                          ullTapTable <= data.m_ulSize &&
                          data.Holds(static_cast<u32>(ullTapTable), ulTaps, sizeof(f32)));
    if (!UsableData(data) || !bInside) {
        ReportDamaged(pDisk);
        return 0;
    }
    CopyHeader(pDisk, pRes);
    // Stops before the mode table word: the table words have to be cells, with 0 for an empty
    // table, and are set one by one below.
    CopyWords(pDisk, pRes, 20, SND_C_ulSynthModeTableOffset);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSynthModeTableOffset, ulModes ? data.CellAt(ulModeTable) : 0);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSynthModeCountOffset, ulModes);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSynthTapsOffset, ulTaps ? data.CellAt(static_cast<u32>(ullTapTable)) : 0);
    SND_fn_vSetResourceWord(pRes, SND_C_ulSynthTapCountOffset, ulTaps);
    return 1;
}

// Only samples are passed to the renderer; for other types, a null block or a renderer that is not
// started, nothing happens.
void SND_fn_vToolUnloadResource(_tdstBlockResourceMem* pRes)
{
    SND_cl_ToolLockGuard lock;
    RDRenderer* pRenderer = Renderer();
    if (pRes && pRes->m_ulType == SND_C_ulResourceSample && pRenderer)
        pRenderer->UnloadResource(pRes, 0);
}

// ---- per-type queries ----

f32 SND_fn_fToolGetSampleDuration(const _tdstBlockResourceMem* pRes)
{
    if (!pRes || pRes->m_ulType != SND_C_ulResourceSample)
        return -1.0f;
    const u32 ulFrequency = SND_fn_ulResourceWord(pRes, SND_C_ulSampleFrequencyOffset);
    // Kept in double precision, since a float can't hold every 32-bit frame count exactly. 66150
    // frames at 44100 Hz give 1.5 seconds.
    const f64 dFrames = SND_fn_ulResourceWord(pRes, SND_C_ulSampleTotalFramesOffset);
    // A rate of 0 has no duration and answers -1, like a wrong type, instead of dividing by it.
    return ulFrequency ? static_cast<f32>(dFrames / ulFrequency) : -1.0f;
}

s32 SND_fn_lToolGetMultitrackChannel(const _tdstBlockResourceMem* pRes)
{
    return pRes && pRes->m_ulType == SND_C_ulResourceMultitrack
               ? static_cast<s32>(SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackChannelIdOffset))
               : -1;
}

// For a multitrack this is the channel count of its widest track, not the sum: tracks of 1, 2 and
// 1 channels give 2. A silence, like any type not listed, gives 0.
s32 SND_fn_lToolGetChannelCount(const _tdstBlockResourceMem* pRes)
{
    if (!pRes)
        return 0;
    switch (pRes->m_ulType) {
    case SND_C_ulResourceSample:
        return static_cast<s32>(RD_fn_ulGetSampleChannels(pRes));
    case SND_C_ulResourceMultitrack: {
        u32 ulWidest = 0;
        // The walk ends at the first index for which no track record is returned.
        for (u32 i = 0; const SND_st_TrackRecord* pTrack = SND_fn_pstGetTrackRecord(pRes, i); ++i)
            ulWidest = std::max(ulWidest, SND_fn_ulTrackWord(pTrack, SND_C_ulTrackWordChannels));
        return static_cast<s32>(ulWidest);
    }
    case SND_C_ulResourceType9:
        return static_cast<s32>(SND_fn_ulResourceWord(pRes, SND_C_ulSynthChannelsOffset));
    default:
        return 0;
    }
}

u32 SND_fn_bToolIsSoftwareSample(const _tdstBlockResourceMem* pRes)
{
    return pRes && pRes->m_ulType == SND_C_ulResourceSample && RD_fn_ulGetSampleSoftwareFlag(pRes) ? 1 : 0;
}

u32 SND_fn_lToolGetMultitrackFlag(const _tdstBlockResourceMem* pRes)
{
    return pRes && pRes->m_ulType == SND_C_ulResourceMultitrack
               ? SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackHardwareOffset)
               : 0;
}

// Flags are added to what *pulFlags already holds and none is cleared, so the caller must set a
// starting value.
void SND_fn_vToolGetStreamFlags(const _tdstBlockResourceMem* pRes, u32* pulFlags)
{
    if (!pulFlags)
        return;
    const u32 ulType = pRes ? pRes->m_ulType : 0;
    const bool bKnown = ulType == SND_C_ulResourceSample || ulType == SND_C_ulResourceMultitrack ||
                        ulType == SND_C_ulResourceSilence || ulType == SND_C_ulResourceType9;
    // A null, unloaded or unknown resource is reported, and its only mark in the flags is the top
    // bit. Loaded silences and synths pass this test but add no flag below.
    if (!pRes || !pRes->m_ulLoaded || !bKnown) {
        char szText[80];
        std::snprintf(szText, sizeof szText, "The resource %u is not currently loaded in the project",
                      pRes ? pRes->m_ulEditorId & 0xFFFF : 0);
        SND_fn_vDisplayErrorEx(20, szText, SND_C_ulErrorLevelError);
        *pulFlags |= 0x80000000u;
        return;
    }
    if (ulType == SND_C_ulResourceSample)
        RD_fn_vGetSampleStreamFlags(pRes, pulFlags);
    else if (ulType == SND_C_ulResourceMultitrack)
        *pulFlags |= SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackLocationOffset) ? RD_C_ulStreamFlagSoftware
                                                                                     : RD_C_ulStreamFlagMemory;
}

s32 SND_fn_lToolGetLoopKind(const _tdstBlockResourceMem* pRes)
{
    return pRes && pRes->m_ulType == SND_C_ulResourceType9 ? 1 : 0;
}

u32 SND_fn_bToolIsLooping(const _tdstBlockResourceMem* pRes)
{
    if (!pRes)
        return 0;
    // A theme with a play count of 0 is the one that repeats without end; a count of 1 or more
    // finishes.
    if (pRes->m_ulType == SND_C_ulResourceTheme)
        return SND_fn_ulResourceWord(pRes, SND_C_ulThemePlayCountOffset) == 0 ? 1 : 0;
    return SND_fn_bResourceLoops(pRes) ? 1 : 0;
}
