#pragma once
// Bank groups (resource type 19915): a bank key, a radius and entries that
// name sound events with their volume line and channel. Loading a group into
// a ready sound context asks for its bank; its last release asks for the bank
// to go. The entries and their event references come from two pools of
// fixed records made for SND_C_ulBankEntryPoolSize at sound module init;
// records never move, so a game object a reference loads later lands in the
// entry that asked for it.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/big_key_manager.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

constexpr LOA_TypeId SND_C_uwTypeBankGroup = 19915;
constexpr u32 SND_C_ulBankEntryPoolSize = 2048;
constexpr u32 SND_C_ulBankEntryNameSize = 131;  // with the terminator
constexpr u32 SND_C_ulBankEntryObjectCount = 8;
constexpr u8 SND_C_ucBlankEntryIndex = 255;
constexpr const char* SND_C_szBlankEntryName = "no name";
// The group's flags byte as read: the group keeps the bank key of its data.
constexpr u8 SND_C_ucBankGroupExplicitKey = 0x10;
// Flags of a new group; bit 0: its first two entries play by distance.
constexpr u8 SND_C_ucBankGroupNewFlags = 0x02;
constexpr u8 SND_C_ucBankGroupAutoPlay = 0x01;
// Entry flag: with the object's component flag 0x20, keeps the entry's
// automatic slot sound from starting.
constexpr u32 SND_C_ulBankEntryNoAutoPlay = 0x08;
// Entry format: lower half the kind (this one carries the block), upper
// half the layout level.
constexpr u32 SND_C_ulBankEntryKindWithBlock = 2;
constexpr f32 SND_C_fBankEntryValueWithoutBlock = 10.0f;

struct SND_st_EventReference {
    u32 m_ulEditorId;  // -1: no event
    u32 m_aulValues[4];
    u32 m_ulWord;
};

struct SND_st_BankGroupEntry {
    u8 m_ucIndex;  // SND_C_ucBlankEntryIndex: a blank entry
    char m_szName[SND_C_ulBankEntryNameSize];
    SND_st_EventReference* m_pstEvent;  // its own, from the pool
    u8 m_ucVolumeLine;
    u8 m_ucChannel;
    u32 m_ulFormat;
    u32 m_ulFlags;
    f32 m_fValue;
    u8 m_ucHasObjects;
    u8 m_ucObjectListKind;
    u32 m_ulObjectCount;
    GAO_st_GameObject* m_apstObjects[SND_C_ulBankEntryObjectCount];  // one reference each
};

struct alignas(16) SND_st_BankGroup {
    u16 m_uwRefCount;
    u8 m_ucFlags;
    u8 m_ucStoredEntryCount;  // the count the file gave, kept; nothing reads it
    u32 m_ulBankKey;
    f32 m_fRadius;  // -1.0: no limit
    ENG_st_Array m_stEntries;  // SND_st_BankGroupEntry*, blanks included
    u8 m_ucExplicitKey;
    u8 m_ucNotReady;  // its bank load was refused: it shows no entries
};

// The two pools, made at sound module init and freed at its close. Without
// them (memory ran out) no entry is made.
void SND_fn_vReserveBankEntryPools();
void SND_fn_vFreeBankEntryPools();
// Entries in use.
u32 SND_fn_ulGetBankEntryCount();

// A group with the values of a new one; null when memory runs out.
SND_st_BankGroup* SND_fn_pstNewBankGroup();
// Whether the address is a group made and not yet freed (it reads nothing
// there).
bool SND_fn_bIsLiveBankGroup(const void* pGroup);
// Called with every group freed, once it has left the list of live ones and
// before its memory goes: a table that names groups by address marks it
// there, or a later group made at the same address answers for it. One
// listener; null removes it.
void SND_fn_vSetBankGroupFreeListener(void (*pfnFreed)(const void* pGroup));
// Reads the group and its entries from the load buffer (the index is the
// entry being loaded, for the references its entries resolve). False when
// the data ran short; the group then holds what was read.
bool SND_fn_bReadBankGroup(SND_st_BankGroup* pstGroup, s32 lIndex);
// Load callback of type 19915: null for an entry without data or data that
// runs short.
void* SND_fn_pLoadSoundBankList(s32 lIndex, void* pData, u32, u32);
// Counts one reference down; the last frees the group (after asking for its
// bank to go when the context is ready) and forgets it in the loader.
void SND_fn_vReleaseBankGroup(void* pGroup);
// One more holder; false when its count is full, the holder then going
// without it.
bool SND_fn_bHoldBankGroup(SND_st_BankGroup* pstGroup);

// Null when the index is not below the entry count or the group is not
// ready; else the entry at that position, blank entries included.
SND_st_BankGroupEntry* SND_fn_pstGetBankGroupEntry(const SND_st_BankGroup* pstGroup, u32 ulIndex);
// The entry at that position when it is not a blank and names an event.
const SND_st_BankGroupEntry* SND_fn_pstGetBankGroupEventEntry(const SND_st_BankGroup* pstGroup, u32 ulIndex);
// The length in seconds of the entry's event; -1.0 for an event that plays
// no resource; 0.0 for a blank entry, an entry without event, a missing
// group or an event the sound engine does not know.
f32 SND_fn_fGetBankGroupEntryDuration(const SND_st_BankGroup* pstGroup, u8 ucIndex);

// An entry with an event reference of its own (editor id -1); null while
// SND_C_ulBankEntryPoolSize entries are in use.
SND_st_BankGroupEntry* SND_fn_pstNewBankGroupEntry();
// Reads an entry; false when a game-object reference did not resolve.
bool SND_fn_bReadBankGroupEntry(SND_st_BankGroupEntry* pstEntry, s32 lIndex);
void SND_fn_vReadEventReference(SND_st_EventReference* pstReference);
// The sound engine's loaded event of an editor id, looked up under the sound
// lock; empty for -1 and for an id no loaded event has. The caller releases
// it.
SNDObjectHandle SND_fn_hGetEventHandle(u32 ulEditorId);
// The entry's event reference (its editor id, compared by address); null
// without entry or reference.
const u32* SND_fn_pulGetEntryEvent(const SND_st_BankGroupEntry* pstEntry);
// Releases the entry's game objects and returns it with its event reference
// to the pools.
void SND_fn_vFreeBankGroupEntry(SND_st_BankGroupEntry* pstEntry);
