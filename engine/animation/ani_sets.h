#pragma once
// Animation sets (type 1140), animation lists (type 1122) and the linked
// record of type 23724.
//
// A set is a small play list: each entry plays one animation a number of
// times, then passes to its next entry (255 ends the list). A set carries a
// 64-bit world mask: its animations are loaded only while one of the worlds
// it names is loaded, and released when none is. Every time a loaded set is
// requested again (directly, through its list or through the actor's bank)
// its already-loaded hook applies the mask again. A list holds sets.
//
// Entry payloads, little-endian:
//   1140: byte entry count n, byte set byte, 6 bytes not read, u32 mask low,
//         u32 mask high, n entries {byte repeat, byte value, byte next, 1 byte};
//         the animations are the entry's next n references.
//   1122: byte item count n, byte list byte, u16 list value; the sets are the
//         entry's next n references.
//   23724: u16 value, 12 bytes not read; two references.
// An entry shorter than its counts, or with fewer references than it names,
// is refused (reported as damaged) before anything is requested. A reference
// whose entry is not of the type its slot holds (an animation for a set
// entry, a set for a list item) is not requested: the slot stays null.
#include "trov/core/trov_types.h"

struct ANI_st_Animation;
struct ANI_st_Actor;
struct GAO_st_GameObject;
class LOA_st_LoadBuffer;

constexpr u16 ANI_C_uwTypeAnimSet = 1140;
constexpr u16 ANI_C_uwTypeAnimList = 1122;
constexpr u16 ANI_C_uwTypeAnimBank = 1100;
constexpr u16 ANI_C_uwTypeRefPair = 23724;

// Total frames of a play list that never ends.
constexpr u16 ANI_C_uwEndlessFrames = 65000;
constexpr u8 ANI_C_ucNoEntry = 255;
// Set state: the entries' animations are requested or loaded.
constexpr u8 ANI_C_ucSetLoaded = 0x02;

struct ANI_st_AnimSetEntry {
    u8 m_ucRepeat;
    u8 m_ucValue;
    u8 m_ucNext;  // 255: end of the play list
    u32 m_ulKey;  // the animation's big-file key
    ANI_st_Animation* m_pstAnimation;  // null when not loaded
};

struct ANI_st_AnimSet {
    u16 m_uwRefCount;
    u16 m_uwTotalFrames;  // 0 until computed, 65000 for an endless play list
    u8 m_ucEntryCount;
    u8 m_ucSetByte;
    u8 m_ucState;
    u32 m_ulMaskLow;
    u32 m_ulMaskHigh;
};
inline ANI_st_AnimSetEntry* ANI_fn_pstSetEntries(ANI_st_AnimSet* pstSet)
{
    return reinterpret_cast<ANI_st_AnimSetEntry*>(pstSet + 1);
}
static_assert(sizeof(ANI_st_AnimSet) % alignof(ANI_st_AnimSetEntry) == 0);

struct ANI_st_AnimList {
    u16 m_uwRefCount;
    u16 m_uwValue;
    u8 m_ucItemCount;
    u8 m_ucListByte;
    u32 m_aulWords[2];
};
inline ANI_st_AnimSet** ANI_fn_ppstListItems(ANI_st_AnimList* pstList)
{
    return reinterpret_cast<ANI_st_AnimSet**>(pstList + 1);
}
static_assert(sizeof(ANI_st_AnimList) % alignof(ANI_st_AnimSet*) == 0);

// The linked record: neither object is counted by it.
struct ANI_st_RefPair {
    u16 m_uwRefCount;
    u16 m_uwValue;
    u8 m_ucLoadState;  // ANI_C_ucRefPair* bits, while its requests are out
    void* m_pFirst;
    void* m_pSecond;
};
enum : u8 {
    ANI_C_ucRefPairRequestsDone = 0x01,  // both requests have completed
    ANI_C_ucRefPairRefused = 0x02,       // the load gave null: free it once done
};

// New records, 16-byte aligned: a set for n entries (reference count 0,
// total 0, set byte 255, state 0, both mask words all ones, entries with
// next 255 and no animation); a list for n items (reference count 0, value
// 0, list byte 255, words 0, null items). Null when out of memory. Their
// counts are bytes: asked for more, they hold 255, so that the count never
// wraps to fewer than the record holds.
constexpr u32 ANI_C_ulMaxRecordItems = 255;
ANI_st_AnimSet* ANI_fn_pCreateAnimSet(u32 n);
ANI_st_AnimList* ANI_fn_pCreateAnimList(u32 n);

// The key-table index of a key whose entry is of the given type, else -1:
// an entry of another type would load as an object that the slot's readers
// would take for what it is not.
s32 ANI_fn_lTypedIndexOf(u32 ulKey, u16 uwType);
// The key manager forgets a released object (when there is a key manager).
void ANI_fn_vForgetObject(void* pObject);

// Length in seconds: over the entries that have an animation, (its frame
// count - 1) / the entry's frame rate; an entry with rate 0 adds nothing.
f32 ANI_fn_fSetDuration(const ANI_st_AnimSet* pstSet);

// Whether a set's mask names one of the worlds loaded now.
bool ANI_fn_bSetMatchesWorlds(const ANI_st_AnimSet* pstSet);

// Load callbacks and already-loaded hooks.
void* ANI_fn_pLoadAnimSet(s32 lIndex, void* pData, u32, u32);
void ANI_fn_vRefreshAnimSet(void* pSet, void* pData);
void* ANI_fn_pLoadAnimList(s32 lIndex, void* pData, u32, u32);
void ANI_fn_vRefreshAnimList(void* pList, void* pData);
// Completion of a set's animation requests (the set as a cell in ulSet).
void ANI_fn_vOnAnimSetLoaded(u32 ulSet, u32, u32, u32);
// Total frames of the play list from entry 0: the sum of repeat x frame
// count (16-bit), 65000 when an entry is met twice or repeats 0 times.
void ANI_fn_vComputeSetFrames(ANI_st_AnimSet* pstSet);

// Releases: one reference less; at zero the set releases its animations, the
// list its sets, and the record is forgotten by the key manager and freed.
void ANI_fn_vReleaseAnimSet(ANI_st_AnimSet* pstSet);
void ANI_fn_vReleaseAnimList(ANI_st_AnimList* pstList);
// One more holder of the set, or of the list; false when its count is full,
// the holder then going without it (the count as it was).
bool ANI_fn_bHoldAnimSet(ANI_st_AnimSet* pstSet);
bool ANI_fn_bHoldAnimList(ANI_st_AnimList* pstList);

// Type 23724: null when the two references cannot both be requested; the
// one that can is still requested, unless its load could come back to a
// linked record. A request that was accepted may still complete into the
// record, so a refused record is freed only once its requests have completed.
void* ANI_fn_pLoadType23724(s32 lIndex, void* pData, u32, u32);
// Completion of a linked record's two requests (the record as a cell).
void ANI_fn_vOnRefPairLoaded(u32 ulRecord, u32, u32, u32);
// Release of a loaded record that owns nothing but itself.
void ANI_fn_vReleaseRefObject(void* pRecord);

// Called by the game-object loader while it loads an object's actor: the
// object entry's next reference names the actor's bank (1100) or list
// (1122). When that request is refused the object loses its actor rather
// than keep one without animations.
void ANI_fn_vReadActorAnimRef(ANI_st_Actor* pstActor, GAO_st_GameObject* pstObject);
// The actor block of a loaded object is its animation reference: read into
// the object's actor, or passed over when the actor could not be made.
void ANI_fn_vReadActor(GAO_st_GameObject* pstObject);
// Passes over an actor block (an object the loader leaves out).
void ANI_fn_vSkipActor(LOA_st_LoadBuffer* pstBuffer);

// After a world has loaded: the after-load step of every key of the
// timelines of the set's loaded animations.
void ANI_fn_vPrepareSetTimelines(ANI_st_AnimSet* pstSet);
