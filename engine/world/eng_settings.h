#pragma once
// The game settings the engine state record carries: a list of setting
// records of several kinds, each found by its 16-bit key. What a setting
// means belongs to the game data; the engine only finds and reads them.
#include "trov/core/trov_types.h"

struct ENG_st_EngineState;

// Setting kinds read by the engine.
constexpr u8 ENG_C_ucSettingValue = 0;
constexpr u8 ENG_C_ucSettingBytes = 2;
constexpr u8 ENG_C_ucSettingTableFirst = 4;
constexpr u8 ENG_C_ucSettingTableLast = 7;

// The head every setting record starts with.
struct ENG_st_Setting {
    u16 m_uwKey;
    u8 m_ucKind;
    u8 m_ucByte;
};

// Kind 0 (60 bytes): the first float is the setting's value.
struct ENG_st_SettingValue {
    ENG_st_Setting m_stHead;
    f32 m_afFloatsA[2];
    u16 m_auwHalvesA[2];
    f32 m_afFloatsB[2];
    u16 m_auwHalvesB[2];
    u32 m_aulWords[8];
};
static_assert(sizeof(ENG_st_SettingValue) == 60);

// Kind 2: five bytes.
struct ENG_st_SettingBytes {
    ENG_st_Setting m_stHead;
    u8 m_aucBytes[5];
};

// Kinds 4 to 7: four values of each width and a mask.
struct ENG_st_SettingTable {
    ENG_st_Setting m_stHead;
    f32 m_afFloats[4];
    s32 m_alInts[4];
    u16 m_auwShorts[4];
    u8 m_aucBytes[4];
    u32 m_ulMask;
};

// The first setting of the state's list (null entries skipped) whose key is
// uwKey, whatever its kind; null when none or without a state.
const ENG_st_Setting* ENG_fn_pstFindSetting(const ENG_st_EngineState* pState, u16 uwKey);
// The setting as a table (kinds 4 to 7), null for another kind or null.
const ENG_st_SettingTable* ENG_fn_pstSettingTable(const ENG_st_Setting* pSetting);
// Bit ulBit (above 31 taken as 31) of a table setting's mask; false when the
// setting is missing or of another kind.
bool WOR_fn_bTestSettingBit(const ENG_st_Setting* pSetting, u32 ulBit);
