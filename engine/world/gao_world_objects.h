#pragma once
// The world's insertion and removal tell activation when an object enters
// or leaves the active table.
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct GAO_st_GameObject;

// Activates an object placed in the active table (ulArg is not used).
void GAO_fn_vRegisterActive(GAO_st_GameObject* pObject, u32 ulArg, WOR_st_World* pWorld);
// Deactivates an object leaving the active table.
void GAO_fn_vUnregisterActive(WOR_st_World* pWorld, GAO_st_GameObject* pObject);
