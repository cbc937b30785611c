#pragma once
// Game materials as the physics meets them: small typed records addressed by
// a 16-bit key in the engine state's material list. Kind 0 is a surface for
// the physics runtime; kind 3 gives zones their filter words; the other kinds
// are kept for their own users and never become runtime materials.
#include "engine/world/eng_game_material.h"
#include "trov/core/trov_types.h"

// The engine state's material list; null when there is none.
const ENG_st_GameMaterialList* PHY_fn_pstGetMaterialList();
// The first record of the list with that key; null when there is none.
const ENG_st_GameMaterial* PHY_fn_pGetGameMaterial(u16 uwKey);
// The four filter words of a kind-3 material into aulWords; false (words
// untouched) for any other kind.
bool PHY_fn_bGetMaterialFilterWords(const ENG_st_GameMaterial* pstMaterial, u32 aulWords[4]);
// IEEE half to float.
f32 PHY_fn_fHalfToFloat(u16 uwHalf);
