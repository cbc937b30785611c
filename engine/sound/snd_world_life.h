#pragma once
// The sound binding as the world's life cycle meets it: the volume lines and
// the reset of the sound context, and the volumetric sounds of objects.
//
// Not built yet: there is no sound context, so nothing plays, no volume line
// runs and no object carries a volumetric sound.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct SND_st_SoundContext;
struct SND_st_ObjectSoundComponent;

// Stops all volume lines of the sound context; answers how many stopped.
s32 SND_fn_lStopAllVolumeLines(SND_st_SoundContext* pContext);
// True while the sound context runs; its reset ("SND_VuskFree").
bool SND_fn_bIsSoundContextRunning(const SND_st_SoundContext* pContext);
void SND_fn_vResetSoundContext(SND_st_SoundContext* pContext);
// The volumetric sound a component of kind 4 carries, null otherwise; and
// its removal from the object.
void* SND_fn_pGetVolumetricSound(const SND_st_ObjectSoundComponent* pComponent);
void SND_fn_vRemoveObjectVolumetricSound(GAO_st_GameObject* pObject, void* pSound);
