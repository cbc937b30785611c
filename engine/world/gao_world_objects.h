#pragma once
// The active-category bookkeeping of the world's per-frame object tables,
// which the world's object insertion and removal keep informed.
//
// Not built yet: the per-frame tables keep no per-category bookkeeping of
// active objects, so there is nothing to add or remove.
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct GAO_st_GameObject;

void GAO_fn_vRegisterActive(GAO_st_GameObject* pObject, u32 ulArg, WOR_st_World* pWorld);
void GAO_fn_vUnregisterActive(WOR_st_World* pWorld, GAO_st_GameObject* pObject);
