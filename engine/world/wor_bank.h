#pragma once
// Banks of a world: object banks (resource type 15435, included-world object
// lists) held in the world's 64 bank slots with a counter per slot.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct WOR_st_World;

// A reference-counted list of game objects whose second u16 is the slot
// index it belongs in (0 to 63).
struct WOR_st_Bank {
    u16 m_uwRefCount;
    u16 m_uwIndex;
    ENG_st_Array m_stObjects;  // GAO_st_GameObject*, each counted
};

// Lowers the bank's count; at 0 forgets it in the loader, releases its
// objects and frees it (16-byte aligned allocation).
void WOR_fn_vReleaseIncludedWorld(WOR_st_Bank* pBank);
// Completion callback of a world's bank loads (user value 0: the world's
// cell): a bank whose own index is above 63 is released and its slot
// cleared; any other moves to the slot of its index, whose counter becomes 1.
void WOR_fn_vSortBanks(u32 ulWorldCell, u32 ulUser1, u32 ulUser2, u32 ulUser3);
