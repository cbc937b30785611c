#include "engine/physics/phy_game_material.h"

// Least bodies until the game material list is built (see the header): with
// no list there is no material, and so no material's words to give.

const ENG_st_GameMaterial* PHY_fn_pGetGameMaterial(u16)
{
    return nullptr;
}

bool PHY_fn_bGetMaterialFilterWords(const ENG_st_GameMaterial*, u32*)
{
    return false;
}
