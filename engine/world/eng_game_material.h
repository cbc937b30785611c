#pragma once
// Game materials: small typed records addressed by a 16-bit id, kept in the
// engine state's material list (type 7596, entries of type 7604). Kind 0 is
// a physics surface, kind 3 gives zones their filter words, kinds 4 to 7
// carry a bit mask that scripts test; kinds 1 and 2 are kept as stored for
// their users. Each record is allocated at its kind's size, so only the body
// of its own kind may be touched.
#include "trov/core/trov_types.h"

constexpr u16 ENG_C_uwTypeGameMaterial = 7604;
constexpr u16 ENG_C_uwTypeGameMaterialList = 7596;
constexpr u8 ENG_C_ucGameMaterialKinds = 8;
// The kind whose record is one value byte (a sound surface).
constexpr u8 ENG_C_ucGameMaterialValue = 1;

// Kind 0, as the physics runtime reads it.
struct ENG_st_MaterialSurface {
    f32 m_fDynamicFriction;         // [0.5]
    f32 m_fStaticFriction;          // [0.5]
    u16 m_uwRestitution;            // half [0.0]
    u16 m_uwSecondHalf;             // half [0.005]
    f32 m_fSpring;                  // [0]
    f32 m_fDamper;                  // [0]
    u16 m_uwAnisoDynamicFriction;   // half [0.0]
    u16 m_uwAnisoStaticFriction;    // half [0.0]
    u32 m_ulFrictionCombine;        // [1]
    f32 m_afAnisoDirection[3];      // [0]
    f32 m_fSpringTarget;            // [0]
    u32 m_aulKept[3];               // [0]
};

// Kind 3: the four filter words a zone takes.
struct ENG_st_MaterialFilter {
    u32 m_ulUnused;
    u32 m_aulFilterWords[4];  // [0, 0, -1, -1]
};

// Kinds 4 to 7.
struct ENG_st_MaterialFlags {
    u32 m_aulWords[8];
    u16 m_auwShorts[4];
    u8 m_aucBytes[4];
    u32 m_ulBits;
};

struct ENG_st_GameMaterial {
    u16 m_uwKey;  // [-1] until read
    u8 m_ucKind;  // 0..7
    u8 m_ucPad;
    union {
        ENG_st_MaterialSurface m_stSurface;  // kind 0
        u8 m_ucValue;                        // kind 1
        u8 m_aucValues[5];                   // kind 2
        ENG_st_MaterialFilter m_stFilter;    // kind 3
        ENG_st_MaterialFlags m_stFlags;      // kinds 4 to 7
    };
};

// Pointers to records with a u16 count.
struct ENG_st_GameMaterialList {
    ENG_st_GameMaterial** m_ppEntries;
    u32 m_ulCapacity;
    u16 m_uwCount;
};

// Bytes a record of that kind takes; 0 for a kind above 7.
u32 ENG_fn_ulGameMaterialSize(u8 ucKind);
// A record of the kind's size with its defaults, id -1 and the kind stored;
// null for a kind above 7 or without memory.
ENG_st_GameMaterial* ENG_fn_pstNewGameMaterial(u8 ucKind);
// Forgets the record in the loader's object map (when it is there) and frees it.
void ENG_fn_vFreeGameMaterial(ENG_st_GameMaterial* pstEntry);
// Frees every record, the array, forgets the list and frees it.
void ENG_fn_vReleaseGameMaterialList(ENG_st_GameMaterialList* pstList);
// Bit n (clamped to 31) of a kind 4..7 record's mask; false for other kinds.
bool ENG_fn_bTestGameMaterialBit(u32 ulBit, const ENG_st_GameMaterial* pstEntry);

// Load callbacks of types 7604 and 7596.
void* ENG_fn_pstLoadGameMaterial(s32 lIndex, void* pData, u32 ulArg2, u32 ulArg3);
void* ENG_fn_pstLoadGameMaterialList(s32 lIndex, void* pData, u32 ulArg2, u32 ulArg3);
