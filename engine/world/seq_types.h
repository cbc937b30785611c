#pragma once
// The records of timelines and sequences.
//
// A timeline (resource type 19633) drives game objects over a normalised time
// from 0 to 1. It holds tracks, each aimed at a target object; a track holds
// containers of a registered container type; a container holds keys of a
// registered key type, each covering a time range. A sequence is one playing
// instance of a timeline for an owner object: it keeps its position, one
// target per track, one active bit per key and a block with the state of
// every container and key. An evaluation moves a sequence from one position
// to another and hands each key whose range is entered, stayed in, left or
// crossed to its type's operation, through one of the pooled evaluators.
#include <new>
#include <type_traits>

#include "engine/foundation/eng_array.h"
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct SEQ_st_Evaluator;

constexpr u16 SEQ_C_uwTimelineType = 19633;
// A timeline keeps at most this many tracks; further stored tracks are ignored.
constexpr u32 SEQ_C_ulMaxTracks = 254;
constexpr u32 SEQ_C_ulKeyTypeCount = 8;
constexpr u32 SEQ_C_ulContainerTypeCount = 3;
// The list index of a timeline the sequence manager does not list.
constexpr u16 SEQ_C_uwNotListed = 0xFFFF;
// The two ends of a sequence's course: just before 0 (so a key starting at 0
// lies ahead of a new sequence) and just after 1.
constexpr f32 SEQ_C_fBeforeStart = -1e-6f;
constexpr f32 SEQ_C_fAfterEnd = 1.000001f;
// Events and tables are indexed by 16 bits: larger timelines are refused.
constexpr u32 SEQ_C_ulMaxIndexed = 0xFFFF;

// Activity bits of a game object that is being deleted: bit 3 (the object
// itself) and bit 4.
constexpr u8 SEQ_C_ucActivityDeleted = 0x08;
constexpr u8 SEQ_C_ucActivityDeletedBits = 0x18;

// Movement codes of an evaluation.
enum : u8 {
    SEQ_C_ucForwards = 0,
    SEQ_C_ucBackwards = 1,
    SEQ_C_ucJump = 2,
    SEQ_C_ucStill = 3,
};
// Trigger bits of one movement code; the key's mask holds them at 4 * code.
enum : u16 {
    SEQ_C_uwTriggerEntered = 0x1,
    SEQ_C_uwTriggerInside = 0x2,
    SEQ_C_uwTriggerLeft = 0x4,
    SEQ_C_uwTriggerCrossed = 0x8,
};

// A count of bits and the bytes that hold them.
struct SEQ_st_BitSet {
    u32 m_ulBitCount = 0;
    u8* m_pBytes = nullptr;
};

// The engine's aligned allocation for typed records: a new T, or null.
template <class T>
T* SEQ_fn_pNew()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(T));
    return p ? new (p) T() : nullptr;
}
template <class T>
void SEQ_fn_vDelete(T* p)
{
    p->~T();
    ENG_fn_vAlignedFree16(p);
}

// Key (common part). The operations are in their slot order; a type
// overrides those it acts on.
struct SEQ_st_Key {
    virtual void vDestroy() = 0;
    virtual void vUnused1() {}  // a slot no key fills; it keeps the operations in order
    // Put back what the key did to the world (sequence manager reinit).
    virtual void vReset() {}
    // After an object holding the key's timeline was loaded.
    virtual void vRefresh() {}
    virtual void vInitState(void* pState) { (void)pState; }
    virtual void vReleaseState(void* pState) { (void)pState; }
    virtual void vEntered(SEQ_st_Evaluator* pEvaluator) { (void)pEvaluator; }
    virtual void vInside(SEQ_st_Evaluator* pEvaluator) { (void)pEvaluator; }
    virtual void vLeft(SEQ_st_Evaluator* pEvaluator) { (void)pEvaluator; }
    virtual void vCrossed(SEQ_st_Evaluator* pEvaluator) { (void)pEvaluator; }
    // Reads the key from the timeline's entry (a damaged entry leaves the
    // buffer overrun).
    virtual void vRead(LOA_st_LoadBuffer* pBuffer) = 0;

    u8 m_ucType = 0;
    u16 m_uwTriggerMask = 0;
    u32 m_ulContainerIndex = 0;  // in the timeline's container table
    u32 m_ulKeyIndex = 0;        // in the timeline's key table
    f32 m_fStart = 0.0f;
    f32 m_fEnd = 0.0f;

protected:
    ~SEQ_st_Key() = default;  // through vDestroy
};

// Container (common part); bit 0 of its flags disables its keys.
constexpr u32 SEQ_C_ulContainerDisabled = 0x1;
struct SEQ_st_Container {
    virtual void vDestroy() = 0;
    virtual void vUnused1() {}  // slots no container fills; they keep the operations in order
    virtual void vRead(LOA_st_LoadBuffer* pBuffer) = 0;
    virtual void vInitState(void* pState) { (void)pState; }
    virtual void vUnused4() {}
    virtual void vReleaseState(void* pState) { (void)pState; }

    u8 m_ucType = 0;
    u32 m_ulTrackIndex = 0;
    ENG_st_Array m_stKeys;  // SEQ_st_Key*
    u32 m_ulFlags = 0;
    f32 m_fStart = 0.0f;
    f32 m_fEnd = 0.0f;

protected:
    ~SEQ_st_Container() = default;  // through vDestroy
};

// The sound container (type 2): its sound is its own resource (a sound event)
// or, with bit 0 of its sound flags, a slot of the target's sound component.
constexpr u8 SEQ_C_ucSoundContainerType = 2;
constexpr u32 SEQ_C_ulSoundFromComponent = 0x1;
struct SEQ_st_SoundContainer : SEQ_st_Container {
    u32 m_ulSoundFlags = 0;
    s32 m_lSlotIndex = 0;
    void* m_pSound = nullptr;
};
// Its state in a sequence: the handles of the sound requests it plays.
struct SEQ_st_SoundContainerState {
    ENG_st_Array m_stHandles;  // s32
};

// One static object per type: how to make one and how large it is.
struct SEQ_st_TypeDescriptor {
    virtual void vDestroy() {}
    // A new, default object of the type, as a SEQ_st_Key* in the key
    // registry and a SEQ_st_Container* in the container registry; null when
    // none can be made.
    virtual void* pCreate() = 0;
    virtual u32 ulObjectSize() = 0;
    virtual u32 ulStateSize() = 0;

protected:
    ~SEQ_st_TypeDescriptor() = default;
};

// The descriptor of a type T whose per-sequence state is S (void: none).
template <class T, class S = void>
struct SEQ_tl_Descriptor final : SEQ_st_TypeDescriptor {
    void* pCreate() override
    {
        T* p = SEQ_fn_pNew<T>();
        if constexpr (std::is_base_of_v<SEQ_st_Key, T>)
            return static_cast<SEQ_st_Key*>(p);
        else
            return static_cast<SEQ_st_Container*>(p);
    }
    u32 ulObjectSize() override { return sizeof(T); }
    u32 ulStateSize() override
    {
        if constexpr (std::is_void_v<S>)
            return 0;
        else
            return sizeof(S);
    }
};

// Track targets: the owner (stored 0), a name looked up when a sequence
// starts (stored (name << 16) | 1), or an object the loader resolved.
enum : u8 {
    SEQ_C_ucTargetOwner = 0,
    SEQ_C_ucTargetName = 1,
    SEQ_C_ucTargetObject = 2,
};
struct SEQ_st_Track {
    ENG_st_Array m_stContainers;  // SEQ_st_Container*
    void* m_pTarget = nullptr;
    u32 m_ulFlags = 0;
    // How the target was given; an object reference that loaded nothing
    // stays an object target without object, and plays on nothing.
    u8 m_ucTargetKind = SEQ_C_ucTargetOwner;
    BIG_Key m_ulTargetKey = 0;  // the referenced object's key
};

inline u16 SEQ_fn_uwTargetName(const SEQ_st_Track* pTrack)
{
    return u16(reinterpret_cast<uintptr_t>(pTrack->m_pTarget) >> 16);
}

struct SEQ_st_ContainerEntry {
    SEQ_st_Container* m_pstContainer;
    u32 m_ulStateOffset;
};
struct SEQ_st_KeyEntry {
    SEQ_st_Key* m_pstKey;
    u32 m_ulStateOffset;
};
struct SEQ_st_Event {
    f32 m_fTime;
    u16 m_uwKey;
    u16 m_uwContainer;
};
static_assert(sizeof(SEQ_st_Event) == 8);

struct SEQ_st_Timeline {
    u16 m_uwRefCount;
    u16 m_uwListIndex;  // in the sequence manager's list
    u32 m_ulObjectSize;  // kept as stored; the state blocks are sized by m_ulStateSize
    u32 m_ulStateSize;  // of each sequence's state block
    f32 m_fDuration;
    ENG_st_Array m_stTracks;      // SEQ_st_Track*
    ENG_st_Array m_stContainers;  // SEQ_st_ContainerEntry, all tracks in order
    ENG_st_Array m_stKeys;        // SEQ_st_KeyEntry, in container order
    ENG_st_Array m_stEvents;      // SEQ_st_Event, by time, container, key
    // Tracks read but not kept (beyond the limit, or cut short by a damaged
    // entry). Loads they asked for may still land in them, so they live as
    // long as the timeline.
    ENG_st_Array m_stSpareTracks;  // SEQ_st_Track*
};

inline u32 SEQ_fn_ulKeyCount(const SEQ_st_Timeline* pTimeline)
{
    return pTimeline->m_stKeys.m_ulCount;
}
inline SEQ_st_KeyEntry* SEQ_fn_pstKeyEntries(const SEQ_st_Timeline* pTimeline)
{
    return ENG_fn_pArrayData<SEQ_st_KeyEntry>(&pTimeline->m_stKeys);
}
inline SEQ_st_ContainerEntry* SEQ_fn_pstContainerEntries(const SEQ_st_Timeline* pTimeline)
{
    return ENG_fn_pArrayData<SEQ_st_ContainerEntry>(&pTimeline->m_stContainers);
}
inline SEQ_st_Event* SEQ_fn_pstEvents(const SEQ_st_Timeline* pTimeline)
{
    return ENG_fn_pArrayData<SEQ_st_Event>(&pTimeline->m_stEvents);
}

// One playing instance of a timeline.
struct SEQ_st_Sequence {
    SEQ_st_Timeline* m_pstTimeline;  // one reference
    u32 m_ulStateSize;
    GAO_st_GameObject* m_pstOwner;
    ENG_st_Array m_stTargets;  // GAO_st_GameObject*, one per track
    f32 m_fDuration;
    u8 m_bPlaying;
    u8 m_ucDirection;  // 1 backwards
    u8 m_ucRestart;    // set by callers that restart the sequence
    u8 m_bEnded;
    // The events around the position: the lower cursor is one past the last
    // event at or before it, the upper cursor the first event at or after it.
    u16 m_uwLowerCursor;
    u16 m_uwUpperCursor;
    f32 m_fPosition;
    SEQ_st_BitSet m_stActive;  // one bit per key
    u8* m_pStateBlock;
};

// An evaluation in progress.
struct SEQ_st_Evaluator {
    SEQ_st_Sequence* m_pstSequence;
    GAO_st_GameObject* m_pstOwner;
    GAO_st_GameObject* m_pstTarget;
    SEQ_st_Timeline* m_pstTimeline;
    SEQ_st_Container* m_pstContainer;
    SEQ_st_Key* m_pstKey;
    u32 m_ulContainerIndex;
    u32 m_ulKeyIndex;
    f32 m_fFrom;  // the sequence's position before
    f32 m_fTo;    // and after
    u8 m_bJump;
    u16 m_uwLowerCursor;
    u16 m_uwUpperCursor;
    void* m_pContainerState;
    void* m_pKeyState;
    SEQ_st_BitSet m_stActive;
    SEQ_st_BitSet m_stTouched;
    ENG_st_Array m_stTouchedList;  // u16 key indices, in the order touched
};
