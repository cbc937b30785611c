#pragma once
// TEMPORARY until the object sound table lands: the part of it the module uses.
#include "trov/core/trov_types.h"
struct SND_st_Micro;
struct SND_st_ObjectSoundTable {
    u32 m_ulTrackedCount;
    SND_st_Micro* m_hListener;
};
extern SND_st_ObjectSoundTable* g_pstObjectSoundTable;
SND_st_ObjectSoundTable* SND_fn_pstCreateObjectSoundTable();
void SND_fn_vDestroyObjectSoundTable(SND_st_ObjectSoundTable* pTable);
void SND_fn_vResetObjectSoundTable(SND_st_ObjectSoundTable* pTable);
