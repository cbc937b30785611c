#pragma once
// Sound events: the fixed 100-byte event block as object files store it, the
// binding of its references, and the read-only queries on events. In memory
// an event object is its block followed by the event data of its file; every
// word stays at its file offset: a reference word holds the object-table
// entry it was bound to (0 for none), and the switch case table and the multi
// event list keep their offsets into the event data (see the accessors).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

#include <cstring>

// The event types (word at byte 4).
enum _SND_tdeEventType : u32 {
    SND_E_Event_None = 0,
    SND_E_Event_Play = 1,
    SND_E_Event_Stop = 2,
    SND_E_Event_StopAll = 3,
    SND_E_Event_StopNGo = 4,
    SND_E_Event_ExtraPitch = 5,
    SND_E_Event_ExtraVolume = 6,
    SND_E_Event_ExtraPan = 7,
    SND_E_Event_Reverb = 8,
    SND_E_Event_ExtraAll = 9,
    SND_E_Event_Volume = 10,
    SND_E_Event_Switch = 11,
    SND_E_Event_Multi = 12,
};

constexpr u32 SND_C_ulEventBlockSize = 100;

struct _SND_tdstBlockEvent {
    u32 m_aulWords[SND_C_ulEventBlockSize / 4];
};
static_assert(sizeof(_SND_tdstBlockEvent) == SND_C_ulEventBlockSize);

// Byte offsets of the block's words.
enum : u32 {
    SND_C_ulEventEditorIdOffset = 0,
    SND_C_ulEventTypeOffset = 4,
    SND_C_ulEventReferenceOffset = 8,        // resource events, stop, StopNGo (first)
    SND_C_ulEventSecondReferenceOffset = 12, // StopNGo: the event to start
    SND_C_ulEventPlaySpreadOffset = 12,      // type 1
    SND_C_ulEventExtraSpreadOffset = 20,     // types 5, 6, 7
    SND_C_ulEventSwitchDefaultOffset = 16,
    SND_C_ulEventSwitchCasesOffset = 20,
    SND_C_ulEventSwitchCountOffset = 24,
    SND_C_ulEventMultiListOffset = 8,
    SND_C_ulEventMultiCountOffset = 12,
    SND_C_ulEventBoundOffset = 68,
    SND_C_ulEventPositionedOffset = 72,
    SND_C_ulEventSynthOffset = 76,
};
// Byte offsets of the resource events' parameter words.
enum : u32 {
    SND_C_ulEventPitchFactorOffset = 16,    // type 1
    SND_C_ulEventExtraRollOffOffset = 24,   // types 5, 6, 7, 9: four float distances
    SND_C_ulEventPlayRollOffOffset = 28,    // type 1: four float distances
    SND_C_ulEventLoadFlagsOffset = 48,  // with the priority, the play's options for the voice
    SND_C_ulEventGameParamOffset = 56,
    SND_C_ulEventDopplerOffset = 64,
    SND_C_ulEventPriorityOffset = 80,
    SND_C_ulEventSynthFloatMaskOffset = 84,
    SND_C_ulEventSynthFlagMaskOffset = 88,
    SND_C_ulEventFirstParamMaskOffset = 92,
    SND_C_ulEventLaterParamMaskOffset = 96,
};

// One case of a switch: the editor id of the event it plays and the game
// value that selects it.
struct SND_st_SwitchCase {
    u32 m_ulEventEditorId;
    u32 m_ulReserved;
    s32 m_lValue;
};
static_assert(sizeof(SND_st_SwitchCase) == 12);

inline u32 SND_fn_ulEventWord(const _SND_tdstBlockEvent* pEvent, u32 ulByteOffset)
{
    return pEvent->m_aulWords[ulByteOffset / 4];
}
inline void SND_fn_vSetEventWord(_SND_tdstBlockEvent* pEvent, u32 ulByteOffset, u32 ulValue)
{
    pEvent->m_aulWords[ulByteOffset / 4] = ulValue;
}
inline u32 SND_fn_ulEventType(const _SND_tdstBlockEvent* pEvent)
{
    return SND_fn_ulEventWord(pEvent, SND_C_ulEventTypeOffset);
}
// Types 1, 5, 6, 7 and 9: the events that play a resource.
bool SND_fn_bIsResourceEventType(u32 ulType);

// The case table of a bound switch, in the event data that follows the block
// (null when it has no case).
const SND_st_SwitchCase* SND_fn_pstGetSwitchCases(const _SND_tdstBlockEvent* pEvent, u32* pulCount);
// The bound entries of a multi's list (null when the list is empty).
const u32* SND_fn_pulGetMultiEvents(const _SND_tdstBlockEvent* pEvent, u32* pulCount);

// Turns the block's editor ids into counted object-table entries in the
// project's loading mode; ulDataSize bytes of event data follow the block.
// Type 0 or above 12 (error 22) and a case table or event list that does not
// lie inside the event data (error 8) leave the bound flag 0, bind nothing
// and answer false; the report names the event by ulObjectId, or by the
// block's editor id when it is 0.
bool SND_fn_bInitBinEvent(_SND_tdstBlockEvent* pEvent, u32 ulDataSize, u32 ulObjectId = 0);
// Whether the event's case table or event list lies inside ulDataSize bytes
// of event data (always for the other types).
bool SND_fn_bEventListsInside(const _SND_tdstBlockEvent* pEvent, u32 ulDataSize);
// Releases the references binding took (the event's unload).
void SND_fn_vReleaseEventReferences(_SND_tdstBlockEvent* pEvent);

// ---- queries; callers hold the sound lock ----
SNDObjectHandle SND_fn_hGetEventResource(const SNDObjectHandle& hEvent);
SndReal SND_fn_rGetEventFadeInTime(const SNDObjectHandle& hEvent);
s32 SND_fn_lGetEventFadeInCurve(const SNDObjectHandle& hEvent);
// The start pitch of a new instance: 1.0, or 1.0 - s + a draw of 0 .. 2s for
// a pitch spread s.
SndReal SND_fn_rGetEventRandomPitch(const SNDObjectHandle& hEvent);
// 0 none or unknown, 1 one-shot, 2 looping.
s32 SND_fn_lGetEventLoopMode(const SNDObjectHandle& hEvent);
// Bits: 1 streamed, 4 in memory, 0x80000000 not loaded or unknown.
void SND_fn_vGetEventStorageFlags(const SNDObjectHandle& hEvent, u32* pulFlags);
// Bits: 1 positioned, 2 not positioned, 0x80000000 unknown.
void SND_fn_vGetEventPositioningFlags(const SNDObjectHandle& hEvent, u32* pulFlags);
// The multitrack channel its resources play on, -2 for none or a conflict
// (the conflict flag is then set).
s32 SND_fn_lGetEventMTTChannel(const SNDObjectHandle& hEvent, u32* pulConflict);
s32 SND_fn_lGetEventMTTChannel(const SNDObjectHandle& hEvent);
bool SND_fn_bEventDependsOn(const SNDObjectHandle& hEvent, u32 ulAtomicId);
bool SND_fn_bResourceDependsOn(u32 ulAtomicId, const SNDObjectHandle& hResource);
// 0 for type 0, type + 1 for types 1..12, 1 for anything else.
s32 SND_fn_lGetEventTypeCode(u32 ulType);

// The event description: the request mask (bit 0 type code, 1 loop mode, 2
// positioning, 3 storage, 4 multitrack channel) and the answers.
struct _SND_tdstSoundEventDesc {
    u32 m_ulRequestMask;
    s32 m_lTypeCode;
    s32 m_lLoopMode;
    u32 m_ulStorageFlags;
    u32 m_ulSynth;
    u32 m_ulPositioningFlags;
    s32 m_lMTTChannel;
};
static_assert(sizeof(_SND_tdstSoundEventDesc) == 28);
enum : u32 {
    SND_C_ulDescTypeCode = 1,
    SND_C_ulDescLoopMode = 2,
    SND_C_ulDescPositioning = 4,
    SND_C_ulDescStorage = 8,
    SND_C_ulDescMTTChannel = 16,
};
bool fn_bGetSoundEventDescription(const SNDObjectHandle& hEvent, _SND_tdstSoundEventDesc* pDesc);

// ---- public queries; each takes the sound lock ----
bool SND_fn_bGetSoundEventDescription(const SNDObjectHandle& hEvent, _SND_tdstSoundEventDesc* pDesc);
// Seconds; -1.0 for events that play no resource and events not loaded.
f32 SND_fn_fGetSoundEventDuration(const SNDObjectHandle& hEvent);
// Whether every resource the event reaches has the same track layout (1 per
// positioned track, else 0); copies at most ulCapacity entries and stores the
// full length.
bool SND_fn_bGetEventTrackLayout(const SNDObjectHandle& hEvent, u32 ulCapacity, u32* pulLayout, u32* pulCount);

// ---- the pitch spread's random numbers (per thread) ----
// Seeds the generator of the calling thread with the current time.
void SND_fn_vSeedRandom();
// A sound real from 0 to rMax.
SndReal SND_fn_rRandomReal(SndReal rMax);

// ---- for the lower half ----
// The entry of a loaded event of an editor id; 0 when none is loaded.
u32 SND_fn_ulGetLoadedEventEntry(s32 lEditorId);
// A multitrack 3D event's track entries from its track layout (at most
// ulMax); false for an event without one.
bool SND_fn_bGetEventTrackEntries(u32 ulEvent, u32 ulMax, u32* pulEntries, u32* pulCount);
