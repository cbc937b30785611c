#pragma once
// What the saves read of a game object: its identity and state flags, its AI
// block, and the loaded game object of a big-file key.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct AI_st_ObjectAI;

u32 GAO_fn_ulGetIdentityFlags(const GAO_st_GameObject* pObject);
u16 GAO_fn_uwGetStateFlags(const GAO_st_GameObject* pObject);
// The AI block (identity flag 0x1000), null when the object has none.
AI_st_ObjectAI* GAO_fn_pstGetObjectAI(const GAO_st_GameObject* pObject);
// The loaded game object of a key; null when the key names none or names a
// resource of another kind.
GAO_st_GameObject* GAO_fn_pstGetLoadedGameObject(u32 ulKey);
