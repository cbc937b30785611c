// The manager's wave-marker windows: between two polls of a voice, the
// markers whose times it passed are queued for the upper half.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_wave_markers.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

#include "trov/core/trov_cell.h"
#include "trov/core/trov_float_cast.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Turns the progress of a voice's play time into queued marker records. ScheduleMarkers takes the
// tool lock, reads the marker list out of the voice's resource and forms one or two time windows
// in 16.16 seconds (1.5 s is 98304). QueueWaveMarkers then copies the name of each marker inside a
// window into the array that the marker map holds for the key. The voice's m_rLastMarkerTime ties
// the calls together: a window starts where the previous call ended. Queued elements own their
// name copies until SND_fn_vClearWaveMarkers frees them.
SndReal ToReal(f32 fSeconds)
{
    return Trov::FloatToIntRounded<SndReal>(static_cast<f64>(fSeconds) * 65536.0);
}

// The order check of SND_fn_bMakeTimeRange is dropped here: a range whose start lies after its end
// simply matches no time.
SND_st_TimeRange Range(SndReal rStart, SndReal rEnd, u32 ulBoundKind)
{
    SND_st_TimeRange stRange;
    SND_fn_bMakeTimeRange(&stRange, rStart, rEnd, ulBoundKind);
    return stRange;
}

// A borrowed view into the resource's own data, so it is not freed. The count is 0 whenever the
// pointer is null, so loops need to test the count alone.
struct MarkerList {
    const SND_st_WaveMarker* m_pMarkers = nullptr;
    u32 m_ulCount = 0;
};

// A null resource, or one that is neither a sample nor a multitrack, gives the empty list.
MarkerList MarkersOf(const _tdstBlockResourceMem* pRes)
{
    MarkerList stList;
    if (!pRes)
        return stList;
    u32 ulListOffset = 0;
    u32 ulCountOffset = 0;
    if (pRes->m_ulType == SND_C_ulResourceSample) {
        ulListOffset = SND_C_ulSampleMarkerListOffset;
        ulCountOffset = SND_C_ulSampleMarkerCountOffset;
    } else if (pRes->m_ulType == SND_C_ulResourceMultitrack) {
        ulListOffset = SND_C_ulMultitrackMarkerListOffset;
        ulCountOffset = SND_C_ulMultitrackMarkerCountOffset;
    } else {
        return stList;
    }
    stList.m_pMarkers = Trov::CellToPointer<const SND_st_WaveMarker>(SND_fn_ulResourceWord(pRes, ulListOffset));
    stList.m_ulCount = stList.m_pMarkers ? SND_fn_ulResourceWord(pRes, ulCountOffset) : 0;
    return stList;
}

// Seconds (16.16) from the loop start sample and the frequency; 0 for
// resources other than samples.
SndReal GetLoopStartTime(const _tdstBlockResourceMem* pRes)
{
    if (pRes->m_ulType != SND_C_ulResourceSample)
        return 0;
    const u32 ulFrequency = SND_fn_ulResourceWord(pRes, SND_C_ulSampleFrequencyOffset);
    // Guards the division below.
    if (ulFrequency == 0)
        return 0;
    // Held in 64 bits because the shift outgrows 32: sample 96000 shifted by 16 is 6291456000, and
    // at 48000 Hz the result is 131072, which is 2.0 s.
    const u64 ullSample = SND_fn_ulResourceWord(pRes, SND_C_ulSampleLoopStartOffset);
    return static_cast<SndReal>((ullSample << 16) / ulFrequency);
}

// Finds the array of a key and creates an empty one on first use. Null means that there is no map
// or that memory ran out.
SND_st_WaveMarkerArray* ArrayOfKey(s32 lKey)
{
    sndCMap* pMap = SND_fn_pGetWaveMarkerMap();
    if (!pMap)
        return nullptr;
    const u32 ulKey = static_cast<u32>(lKey);
    sndCMapNode* pNode = pMap->Find(ulKey);
    // The map's head node stands for "not found", both here and in the answer of Insert below.
    if (pNode != pMap->GetHead())
        return static_cast<SND_st_WaveMarkerArray*>(pNode->m_pValue);
    auto* pArray = static_cast<SND_st_WaveMarkerArray*>(SND_fn_pAlloc(sizeof(SND_st_WaveMarkerArray)));
    if (!pArray)
        return nullptr;
    *pArray = {};
    if (pMap->Insert(ulKey, pArray) == pMap->GetHead()) {
        // The map did not take the array, so nothing else refers to it.
        SND_fn_vFree(pArray);
        return nullptr;
    }
    return pArray;
}

// Expects the list sorted by time, because the scan ends at the first marker outside the window
// after one inside it. pMarkers must not be null.
void QueueWaveMarkers(const MarkerList& stList, const SND_st_TimeRange& stRange, const SND_st_MarkerKey* pMarkers)
{
    bool bInRun = false;
    bool bReported = false;
    for (u32 i = 0; i < stList.m_ulCount; ++i) {
        const SND_st_WaveMarker& rMarker = stList.m_pMarkers[i];
        // The marker time takes the same trip through 16.16 as the window's ends, so a marker
        // exactly on a bound compares equal to it.
        if (!SND_fn_bIsInTimeRange(stRange, static_cast<f32>(ToReal(rMarker.m_fTime)) / 65536.0f)) {
            if (bInRun)
                break;
            continue;
        }
        bInRun = true;
        // Markers are queued at every update and lap: a key is said once.
        if (!bReported && !SND_fn_bHasWaveMarkerCallBack(pMarkers->m_lKey)) {
            if (SND_fn_bFirstReport(SND_C_ulReportMarkerKey, static_cast<u32>(pMarkers->m_lKey))) {
                char szText[96];
                std::snprintf(szText, sizeof szText,
                              "Wave Marker detected but no Wave Marker callback defined. Key: %d.", pMarkers->m_lKey);
                SND_fn_vDisplayErrorEx(8, szText, SND_C_ulErrorLevelError);
            }
            // Set even if the report was held back, so the callback lookup is not repeated for the
            // rest of this pass. The marker is queued either way.
            bReported = true;
        }
        SND_st_WaveMarkerArray* pArray = ArrayOfKey(pMarkers->m_lKey);
        const char* szName = Trov::CellToPointer<const char>(rMarker.m_ulName);
        const u32 ulLength = szName ? static_cast<u32>(std::strlen(szName)) : 0;
        // A marker without a name gets a copy that holds just the terminator, so queued elements
        // have a non-null name.
        char* szCopy = static_cast<char*>(SND_fn_pAlloc(ulLength + 1));
        if (!szCopy) {
            char szText[160];
            std::snprintf(szText, sizeof szText, "Wave Marker Element Name %s : Memory Allocation Failed",
                          szName ? szName : "");
            SND_fn_vDisplayErrorEx(0, szText, SND_C_ulErrorLevelError);
            continue;
        }
        std::memcpy(szCopy, szName ? szName : "", ulLength + 1);
        // Room is secured before the count moves. On failure the copy has no owner yet and is
        // released here, and only this marker is lost.
        if (!pArray || !SND_fn_bReserveWaveMarkers(pArray, pArray->m_ulCount + 1)) {
            SND_fn_vFree(szCopy);
            continue;
        }
        pArray->m_pElements[pArray->m_ulCount++] = {szCopy, pMarkers->m_ulValue};
    }
}

}  // namespace

// Fills the range even when start lies after end; the result only tells whether the order was
// right.
bool SND_fn_bMakeTimeRange(SND_st_TimeRange* pRange, s32 rStart, s32 rEnd, u32 ulBoundKind)
{
    pRange->m_fStart = static_cast<f32>(rStart) / 65536.0f;
    pRange->m_fEnd = static_cast<f32>(rEnd) / 65536.0f;
    pRange->m_ulBoundKind = ulBoundKind;
    return rStart <= rEnd;
}

// The bound kind decides which ends belong to the range; a kind other than the three tested here
// includes both. With start only, 1.0 to 2.0 holds 1.0 but not 2.0.
bool SND_fn_bIsInTimeRange(const SND_st_TimeRange& stRange, f32 fTime)
{
    const u32 ulKind = stRange.m_ulBoundKind;
    const bool bAfterStart = ulKind == SND_C_ulRangeNoEnds || ulKind == SND_C_ulRangeEndOnly
                                 ? stRange.m_fStart < fTime
                                 : stRange.m_fStart <= fTime;
    const bool bBeforeEnd = ulKind == SND_C_ulRangeNoEnds || ulKind == SND_C_ulRangeStartOnly
                                ? fTime < stRange.m_fEnd
                                : fTime <= stRange.m_fEnd;
    return bAfterStart && bBeforeEnd;
}

bool SND_fn_bReserveWaveMarkers(SND_st_WaveMarkerArray* pArray, u32 ulCount)
{
    if (ulCount <= pArray->m_ulCapacity)
        return true;
    // Grows by half, or straight to the request if that is larger: capacity 4 asked for 5 becomes
    // 6, capacity 1 asked for 2 becomes 2.
    const u64 ullGrown = static_cast<u64>(pArray->m_ulCapacity) * 3 / 2;
    const u64 ullCapacity = ullGrown > ulCount ? ullGrown : ulCount;
    // The limit of 1 GiB also keeps the casts to 32 bits below from cutting the size. A refusal
    // leaves the array as it was.
    if (ullCapacity * sizeof(SND_st_WaveMarkerElement) > 0x40000000u)
        return false;
    auto* pNew = static_cast<SND_st_WaveMarkerElement*>(
        SND_fn_pAlloc(static_cast<u32>(ullCapacity * sizeof(SND_st_WaveMarkerElement))));
    if (!pNew)
        return false;
    // Moves the name pointers over without copying the names, so only the old block is freed
    // afterwards.
    for (u32 i = 0; i < pArray->m_ulCount; ++i)
        pNew[i] = pArray->m_pElements[i];
    SND_fn_vFree(pArray->m_pElements);
    pArray->m_pElements = pNew;
    pArray->m_ulCapacity = static_cast<u32>(ullCapacity);
    return true;
}

// Keeps the element block and its capacity for the next markers.
void SND_fn_vClearWaveMarkers(SND_st_WaveMarkerArray* pArray)
{
    for (u32 i = 0; i < pArray->m_ulCount; ++i)
        SND_fn_vFree(pArray->m_pElements[i].m_szName);
    pArray->m_ulCount = 0;
}

void SND_fn_vFreeWaveMarkerArray(SND_st_WaveMarkerArray* pArray)
{
    if (!pArray)
        return;
    // The names go first, since they are reached through the element block. The marker map is not
    // touched, so an entry for this array must not be used afterwards.
    SND_fn_vClearWaveMarkers(pArray);
    SND_fn_vFree(pArray->m_pElements);
    SND_fn_vFree(pArray);
}

// A time of -1 restarts the window at 0 and -2 runs it to the end; other values are seconds.
// Returns 0 if the manager is not initialised or no window could be formed.
s32 CToolManager::ScheduleMarkers(SToolVoice* pVoice, f32 fNewTime, const SND_st_MarkerKey* pMarkers)
{
    SND_cl_ToolLockGuard lock;
    if (!m_ulInitialised)
        return 0;
    const _tdstBlockResourceMem* pRes =
        pVoice ? static_cast<const _tdstBlockResourceMem*>(pVoice->m_hResource.GetObject()) : nullptr;
    const MarkerList stList = MarkersOf(pRes);
    if (!pVoice || !pVoice->m_ulHasMarkers || stList.m_ulCount == 0)
        return 1;
    if (fNewTime == -1.0f) {
        pVoice->m_rLastMarkerTime = 0;
        return 1;
    }
    const bool bToEnd = fNewTime == -2.0f;
    const SndReal rNew = bToEnd ? SND_C_rMarkerEnd : ToReal(fNewTime);
    const SndReal rOld = pVoice->m_rLastMarkerTime;
    // Stored before the key is looked at, so a call without a usable key still moves on and its
    // markers are not queued later.
    pVoice->m_rLastMarkerTime = rNew;

    bool bQueued = pMarkers && pMarkers->m_lKey != -1;
    // From 1.0 to 1.5 the end is left out, so a marker at 1.5 falls to the next call, whose window
    // starts there. The run to the end has no next window and includes both ends.
    if (bQueued && rOld <= rNew) {
        QueueWaveMarkers(stList, Range(rOld, rNew, bToEnd ? SND_C_ulRangeBothEnds : SND_C_ulRangeStartOnly), pMarkers);
    } else if (bQueued && SND_fn_bResourceLoops(pRes)) {
        // The time went backwards, so the voice has looped. With old 9.5, new 2.25 and loop start
        // 2.0, the windows are 9.5 to the end and then 2.0 to 2.25.
        QueueWaveMarkers(stList, Range(rOld, SND_C_rMarkerEnd, SND_C_ulRangeBothEnds), pMarkers);
        const SndReal rLoopStart = GetLoopStartTime(pRes);
        if (rLoopStart < rNew)
            QueueWaveMarkers(stList, Range(rLoopStart, rNew, SND_C_ulRangeStartOnly), pMarkers);
    } else {
        // Time that goes back on a resource without a loop ends in the same error as a missing
        // key.
        bQueued = false;
    }
    if (!bQueued) {
        SND_fn_vDisplayErrorEx(0, "", SND_C_ulErrorLevelError);
        return 0;
    }
    return 1;
}

// Leaves the last time at the marker end, so a smaller time afterwards counts as a lap unless a
// call with -1 comes first.
s32 CToolManager::FlushMarkers(SToolVoice* pVoice, const SND_st_MarkerKey* pMarkers)
{
    return ScheduleMarkers(pVoice, -2.0f, pMarkers);
}
