#pragma once
// Banks of a world: included-world object lists (resource type 15435) held in
// the world's 64 bank slots with a counter per slot. Each object of a list
// carries a 64-bit set of world slots (the entries of the engine state's key
// list) and is present exactly while one of those worlds is loaded.
#include "engine/foundation/big_key_manager.h"
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct GAO_st_GameObject;

// One object of a list: its world-slot set (low word first), its key (kept
// while the object is absent) and the object, null while absent.
struct WOR_st_IncludedObject {
    u32 m_aulMask[2];
    BIG_Key m_ulKey;
    GAO_st_GameObject* m_pstObject;
};

// The list: a header and m_uwCount objects in the same block, sized by the
// count. The flags word is the world slot the list belongs in (0 to 63).
struct WOR_st_Bank {
    u16 m_uwRefCount;
    u16 m_uwFlags;
    u16 m_uwCount;
    u16 m_uwPad;
    WOR_st_IncludedObject* m_pstObjects;
};

// The current world-slot set: the union of the key-list bits of every
// loaded world; all bits set when the engine state has no key list.
u64 WOR_fn_ullCurrentWorldSlots();
// Load callback of type 15435 (registered by the object store's start-up):
// u16 object count, u16 flags word, then per object two u32 mask words and
// one reference, its key. An entry shorter than its count, or with fewer
// references, is refused whole.
void* WOR_fn_pstLoadIncludedWorld(s32 lIndex, void* pData, u32 ulArg2, u32 ulArg3);
// Loads the objects whose set meets the current one and releases those whose
// set no longer does.
void WOR_fn_vRefreshIncludedWorld(WOR_st_Bank* pBank);
// Lowers the list's count: while references remain the list is refreshed; at
// 0 it is forgotten by the loader, its present objects released and freed.
void WOR_fn_vReleaseIncludedWorld(WOR_st_Bank* pBank);
// One more holder of the list; false when its count is full (or for no
// list), the holder then going without it.
bool WOR_fn_bHoldIncludedWorld(WOR_st_Bank* pBank);
// Completion callback of a world's bank loads (user value 0: the world's
// cell): a bank whose own slot is above 63 is released and its slot
// cleared; any other moves to its slot, whose counter becomes 1.
void WOR_fn_vSortBanks(u32 ulWorldCell, u32 ulUser1, u32 ulUser2, u32 ulUser3);
