#pragma once
// What the saves read of a world: its table of all game objects
// (mo_AllGameObjectTable) and the key it names as its main object (its save
// key).
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct GAO_st_GameObject;

// Entries of the world's table of all game objects; free entries are null.
u32 WOR_fn_ulGetAllObjectCount(const WOR_st_World* pWorld);
GAO_st_GameObject* WOR_fn_pstGetAllObject(const WOR_st_World* pWorld, u32 ulIndex);
// The world's save key (the key of its main object), -1 for none.
u32 WOR_fn_ulGetSaveKey(const WOR_st_World* pWorld);
