#pragma once
// Load callbacks of the world resource (type 24050) and its three companion
// resources (7660 game-object table, 23596 navigation-shape list, 24035 world
// settings), the world's terrain request, and the pending sub-world key
// lists that the AI fills for the next main-world load.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct WOR_st_World;

// The world resource; its data word is the includable kind. Null for an
// entry with neither data nor references.
void* WOR_fn_pstLoadWorld(s32 lIndex, void* pData, u32, u32);
// The companions take the world as their data word and answer a part of it
// (null for a null world).
void* WOR_fn_pstLoadObjectTable(s32 lIndex, void* pData, u32, u32);
void* WOR_fn_pstLoadNavShapeList(s32 lIndex, void* pData, u32, u32);
void* WOR_fn_pstLoadWorldSettings(s32 lIndex, void* pData, u32, u32);

// Completion of an object-table slot's load (user value 0: the slot's cell):
// the slot takes the object's identity flags and its flag word.
void WOR_fn_vFillObjectSlot(u32 ulSlotCell, u32, u32, u32);

// Keeps the terrain key and requests it; -1 when it is -1, unknown or
// refused. The sector becomes the world's vegetation set when it arrives.
void WOR_fn_vRequestTerrain(WOR_st_World* pWorld, u32 ulKey, s32 lIndex);
void WOR_fn_vOnTerrainLoaded(u32 ulWorldCell, u32, u32, u32);

// The two pending sub-world key lists (u32 keys): the second list and the
// list. A main world's resource takes them over when it is read.
ENG_st_Array* WOR_fn_pstGetPendingSubWorldKeys2();
ENG_st_Array* WOR_fn_pstGetPendingSubWorldKeys();
void WOR_fn_vClearPendingSubWorldKeys();
// The parameter word the next main world takes when it is read (-1 none);
// cleared with the pending sub-world keys.
void WOR_fn_vSetPendingWorldParameter(s32 lParameter);
s32 WOR_fn_lGetPendingWorldParameter();

// Frees the two pending sub-world key lists (engine close; wor_loaders.h).
void WOR_fn_vClearPendingSubWorldKeys();
