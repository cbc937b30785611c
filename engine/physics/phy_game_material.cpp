/*
 * Finds game materials by key in the engine state's list, copies the filter words out of kind 3
 * and widens stored half floats.
 */
#include "engine/physics/phy_game_material.h"

#include "engine/world/eng_state.h"

#include <cmath>
#include <cstring>

const ENG_st_GameMaterialList* PHY_fn_pstGetMaterialList()
{
    const ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    return pState ? pState->m_pMaterialList : nullptr;
}

const ENG_st_GameMaterial* PHY_fn_pGetGameMaterial(u16 uwKey)
{
    const ENG_st_GameMaterialList* pList = PHY_fn_pstGetMaterialList();
    if (!pList || !pList->m_ppEntries)
        return nullptr;
    // Empty slots are passed over.
    for (u32 i = 0; i < pList->m_uwCount; ++i)
        if (const ENG_st_GameMaterial* p = pList->m_ppEntries[i])
            if (p->m_uwKey == uwKey)
                return p;
    return nullptr;
}

bool PHY_fn_bGetMaterialFilterWords(const ENG_st_GameMaterial* pstMaterial, u32 aulWords[4])
{
    if (!pstMaterial || pstMaterial->m_ucKind != 3)
        return false;
    std::memcpy(aulWords, pstMaterial->m_stFilter.m_aulFilterWords, sizeof pstMaterial->m_stFilter.m_aulFilterWords);
    return true;
}

f32 PHY_fn_fHalfToFloat(u16 uwHalf)
{
    // 0x3C00 has exponent 15 and mantissa 0, which gives 1024 * 2^(15 - 25) = 1.0.
    const u32 ulSign = uwHalf >> 15, ulExp = (uwHalf >> 10) & 0x1F, ulMant = uwHalf & 0x3FF;
    f32 f;
    // Subnormals have no hidden bit: mantissa 1 gives 2^-24.
    if (ulExp == 0)
        f = std::ldexp(static_cast<f32>(ulMant), -24);
    else if (ulExp == 31)
        f = ulMant ? NAN : INFINITY;
    else
        f = std::ldexp(static_cast<f32>(ulMant | 0x400), static_cast<int>(ulExp) - 25);
    // The sign comes last, so 0x8000 gives -0.
    return ulSign ? -f : f;
}
