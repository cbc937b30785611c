#pragma once
// The sequence module of a game object (identity 0x2000): the timelines the
// object owns, each counted, the key events queued for the object, and a
// mask of bits the key types set. The Sequence task works off the events and
// detaches the module when it is idle (no timeline, no event, zero mask).
//
// The object-module lock guards the events and the mask; no function here
// holds it while it takes another lock.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct SEQ_st_Key;

struct SEQ_st_ModuleEvent {
    u32 m_ulValue;
    SEQ_st_Key* m_pstKey;
    GAO_st_GameObject* m_pstOwner;  // the sequence's owner
    s32 m_hSequence;                // -1 when unknown
    f32 m_fTime;
    // Bits 8 and 9: 0x200 playing forwards, 0x300 backwards, 0x100 stopped
    // but not ended, 0 ended; the low byte is the caller's.
    u32 m_ulState;
};

struct SEQ_st_Module {
    ENG_st_Array m_stTimelines;  // SEQ_st_Timeline*, each counted
    ENG_st_Array m_stEvents;     // SEQ_st_ModuleEvent
    u32 m_ulMask;
};
using SEQ_st_SequenceModule = SEQ_st_Module;

// A new, empty module; null when it cannot be allocated.
SEQ_st_Module* SEQ_fn_pstNewSequenceModule();
// A module with a reference on each of the source's timelines and a copy of
// its events.
SEQ_st_Module* SEQ_fn_pstCloneSequenceModule(const SEQ_st_Module* pModule);
// Releases the timelines and frees the lists and the module.
void SEQ_fn_vReleaseSequenceModule(SEQ_st_Module* pModule);

void SEQ_fn_vQueueModuleEvent(SEQ_st_Module* pModule, const SEQ_st_ModuleEvent* pEvent);
s32 SEQ_fn_lGetModuleEventCount(SEQ_st_Module* pModule);
// Bits 0 to 31; others change nothing.
void SEQ_fn_vSetModuleBit(u32 ulBit, SEQ_st_Module* pModule);
bool SEQ_fn_bIsModuleIdle(SEQ_st_Module* pModule);
bool SEQ_fn_bModuleHasTimelines(const SEQ_st_Module* pModule);

// The object reset: a new sequence of each timeline, owned by the object,
// marked restarted and played forwards; then the events are dropped.
void SEQ_fn_vRestartSequenceModule(SEQ_st_Module* pModule, GAO_st_GameObject* pObject);
// After load: operation 3 of each event's key and of every key of every
// timeline.
void SEQ_fn_vRefreshModuleKeys(SEQ_st_Module* pModule);

// Reading an object's timeline references from the entry being loaded: a
// count byte, then that many keys of the entry's reference list, each loaded
// (with a reference) into the list. Skipping reads the count byte and steps
// over that many keys.
void SEQ_fn_vReadTimelineReferences(ENG_st_Array* pTimelines);
void SEQ_fn_vSkipTimelineReferences();

// The names the game-object code calls.
inline void SEQ_fn_vReleaseModule(SEQ_st_Module* pModule)
{
    SEQ_fn_vReleaseSequenceModule(pModule);
}
inline SEQ_st_Module* SEQ_fn_pstCloneModule(const SEQ_st_Module* pModule, GAO_st_GameObject*)
{
    return SEQ_fn_pstCloneSequenceModule(pModule);
}
inline void SEQ_fn_vRefreshModule(SEQ_st_Module* pModule)
{
    SEQ_fn_vRefreshModuleKeys(pModule);
}
