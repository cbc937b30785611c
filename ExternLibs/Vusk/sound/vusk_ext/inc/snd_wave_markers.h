#pragma once
// The wave markers a voice passes, queued per marker key in the upper half's
// wave-marker map; the engine dispatches them to the key's callback after
// the sound lock is released, and frees them.
#include "trov/core/trov_types.h"

struct SND_st_WaveMarkerElement {
    char* m_szName;  // a heap copy, freed with the element
    u32 m_ulValue;   // the voice's marker value
};

struct SND_st_WaveMarkerArray {
    SND_st_WaveMarkerElement* m_pElements;
    u32 m_ulCount;
    u32 m_ulCapacity;
};

// Room for the count: the array grows to the larger of the count and one
// and a half times its capacity. False (nothing changed) without memory.
bool SND_fn_bReserveWaveMarkers(SND_st_WaveMarkerArray* pArray, u32 ulCount);
// Frees the elements' names and empties the array (its memory kept).
void SND_fn_vClearWaveMarkers(SND_st_WaveMarkerArray* pArray);
// Frees everything, the array record too.
void SND_fn_vFreeWaveMarkerArray(SND_st_WaveMarkerArray* pArray);

// A range of play times: the window a voice's markers are queued in. Bound
// kinds 2 and 3 leave the start out, 2 and 4 the end; any other kind holds
// both.
enum : u32 {
    SND_C_ulRangeBothEnds = 1,
    SND_C_ulRangeNoEnds = 2,
    SND_C_ulRangeEndOnly = 3,
    SND_C_ulRangeStartOnly = 4,
};
struct SND_st_TimeRange {
    f32 m_fStart;
    f32 m_fEnd;
    u32 m_ulBoundKind;
};
// From two sound-real times; false when the start lies after the end.
bool SND_fn_bMakeTimeRange(SND_st_TimeRange* pRange, s32 rStart, s32 rEnd, u32 ulBoundKind);
bool SND_fn_bIsInTimeRange(const SND_st_TimeRange& stRange, f32 fTime);
