#pragma once
// The 272-byte sound component of a game object (identity 0x800000), as the
// game-object code meets it. The sound binding owns its contents.
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

SND_st_ObjectSoundComponent* SND_fn_pstCreateObjectSoundComponent();
void SND_fn_vFreeObjectSoundComponent(SND_st_ObjectSoundComponent* pComponent);
void SND_fn_vCopyObjectSoundComponent(SND_st_ObjectSoundComponent* pDest, const SND_st_ObjectSoundComponent* pSource);
void SND_fn_vResetSoundActionList(void* pList);
// True while the sound engine runs.
bool SND_fn_bIsSoundRunning();
// Stops all sounds of an object; called only while the sound engine runs.
void SND_fn_vStopObjectSounds(GAO_st_GameObject* pObject, u32 ulArg1, u32 ulArg2);
