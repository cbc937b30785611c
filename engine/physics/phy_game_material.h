#pragma once
// Game materials as the physics meets them: small typed records addressed by
// a 16-bit key in the engine state's material list. Kind 0 is a surface for
// the physics runtime; kind 3 gives zones their filter words; the other kinds
// are kept for their own users and never become runtime materials.
#include "trov/core/trov_types.h"

struct ENG_st_GameMaterial {
    u16 m_uwKey;
    u8 m_ucKind;  // anything but 0: excluded from the runtime's materials
    u8 m_ucPad;
    // Kind 0.
    f32 m_fDynamicFriction;
    f32 m_fStaticFriction;
    u16 m_uwRestitution;  // IEEE half
    f32 m_fSpring;
    f32 m_fDamper;
    f32 m_fAnisoDynamicFriction;
    f32 m_fAnisoStaticFriction;
    f32 m_afAnisoDirection[3];
    u32 m_ulFrictionCombine;
    f32 m_fSpringTarget;
    // Kind 3.
    u32 m_aulFilterWords[4];
};

// The engine state's list: pointers to records with a u16 count.
struct ENG_st_GameMaterialList {
    ENG_st_GameMaterial** m_ppEntries;
    u32 m_ulCapacity;
    u16 m_uwCount;
};

// The engine state's material list; null when there is none.
const ENG_st_GameMaterialList* PHY_fn_pstGetMaterialList();
// The first record of the list with that key; null when there is none.
const ENG_st_GameMaterial* PHY_fn_pGetGameMaterial(u16 uwKey);
// The four filter words of a kind-3 material into aulWords; false (words
// untouched) for any other kind.
bool PHY_fn_bGetMaterialFilterWords(const ENG_st_GameMaterial* pstMaterial, u32 aulWords[4]);
// IEEE half to float.
f32 PHY_fn_fHalfToFloat(u16 uwHalf);
