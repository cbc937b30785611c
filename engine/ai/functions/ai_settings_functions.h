#pragma once
// The game-setting engine functions: what scripts read of the settings the
// engine state record carries, the record's load-filter mask, the state of a
// world of its key list, and a table of 768 cells that only scripts use.
// A setting is the first of the list with the key's low 16 bits; a function
// that needs another kind answers its failure value without looking further.
// Column arguments n above 3 are taken as 3.
#include "trov/core/trov_types.h"

constexpr u32 AI_C_ulSettingCells = 768;

// Id 850: bit b (above 31: 31) of a table setting's mask; false when none.
bool AI_fn_bSettingTestBit(s32 lKey, s32 lBit);
// Ids 851, 852, 856, 857, 855: value n of a table setting (kinds 4 to 7),
// and its mask; 0 when none.
u8 AI_fn_ucSettingGetByte(s32 lKey, s32 lColumn);
u16 AI_fn_uwSettingGetShort(s32 lKey, s32 lColumn);
s32 AI_fn_lSettingGetInt(s32 lKey, s32 lColumn);
f32 AI_fn_fSettingGetFloat(s32 lKey, s32 lColumn);
s32 AI_fn_lSettingGetMask(s32 lKey);
// Ids 853, 854: a kind-0 setting's first half float, widened, and its value;
// 0.0 when none or of another kind.
f32 AI_fn_fSettingGetHalf(s32 lKey);
f32 AI_fn_fSettingGetValue(s32 lKey);
// Id 859: the engine state's load-filter mask.
void AI_fn_vSettingSetLoadMask(s32 lMask);
// Ids 862 to 865: the script table. An index outside 0 to 767 reads 0 and
// writes nothing.
void AI_fn_vSettingSetCell(s32 lIndex, s32 lValue);
s32 AI_fn_lSettingSetCellFloat(s32 lIndex, f32 fValue);
s32 AI_fn_lSettingGetCell(s32 lIndex);
f32 AI_fn_fSettingGetCellFloat(s32 lIndex);
// Id 869: a kind-0 setting as 16 words (the four half floats widened) into
// the caller's 64-byte record; false, nothing written, when none or of
// another kind.
bool AI_fn_bSettingGetRecord(s32 lKey, u32 (*pulOut)[16]);
// Id 870: a kind-2 setting's five bytes into the caller's record; false when
// none or of another kind.
bool AI_fn_bSettingGetBytes(s32 lKey, u8 (*pucOut)[5]);
// Id 871: state of entry n of the key list: 0 for n of 64 or more, an empty
// or unknown key; 2 for a key in an extra pack; 1 otherwise.
s32 AI_fn_lSettingGetWorldState(s32 lEntry);
