#pragma once
// Game materials as the zone reader meets them: a zone without filter words
// of its own takes them from its game material when that material is of kind
// 3. Not built yet: the engine state's game material list does not exist, so
// no key names a material.
#include "trov/core/trov_types.h"

struct ENG_st_GameMaterial;

// The game material of the engine state's material list with that key; null
// when there is none.
const ENG_st_GameMaterial* PHY_fn_pGetGameMaterial(u16 uwKey);
// The four filter words of a kind-3 material into aulWords; false (words
// untouched) for any other kind.
bool PHY_fn_bGetMaterialFilterWords(const ENG_st_GameMaterial* pstMaterial, u32 aulWords[4]);
