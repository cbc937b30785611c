#include "engine/sound/snd_sound.h"

#include <new>

#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_memory.h"

// The tracking of sounding objects comes with the object sound table's
// frame work; until then the task has nothing to track.
void SND_fn_vUpdateSoundGaoInfoTask() {}

SND_st_ObjectSoundComponent* SND_fn_pstCreateObjectSoundComponent()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(SND_st_ObjectSoundComponent));
    return p ? new (p) SND_st_ObjectSoundComponent{} : nullptr;
}

void SND_fn_vFreeObjectSoundComponent(SND_st_ObjectSoundComponent* pComponent)
{
    if (pComponent)
        ENG_fn_vArrayFree(&pComponent->m_stSwitchValues);
    ENG_fn_vAlignedFree16(pComponent);
}

// Least bodies until the sound component and its actions are built:
// components hold no slot data and there are no action lists.

void SND_fn_vCopyObjectSoundComponent(SND_st_ObjectSoundComponent* pDest, const SND_st_ObjectSoundComponent* pSource)
{
    pDest->m_ulFlags = pSource->m_ulFlags;
}

void SND_fn_vResetSoundActionList(void*) {}

void SND_fn_vStopObjectSounds(GAO_st_GameObject*, u32, u32) {}

// Least bodies until plays are built (see the header).

s32 SND_fn_lPlayObjectSound(const void*, void*, GAO_st_GameObject*, u32, s32, u32)
{
    return -1;
}

s32 SND_fn_lPlayObjectExclusiveSound(GAO_st_GameObject*, u16, u32, u32, s32, u32)
{
    return -1;
}

s32 SND_fn_lPlaySoundEvent(GAO_st_GameObject*, SND_st_SoundContext*, void*, s32, s32)
{
    return -1;
}

u32 SND_fn_ulStopSoundRequest(u32, s32, f32)
{
    return 0;
}

u16* SND_fn_puwGetSlotUseCounter(SND_st_ObjectSoundComponent*, u16)
{
    return nullptr;
}

void* SND_fn_pGetComponentSlotSound(SND_st_ObjectSoundComponent*, u32)
{
    return nullptr;
}

s32 SND_fn_lStopAllVolumeLines(SND_st_SoundContext*)
{
    return 0;
}

void* SND_fn_pGetVolumetricSound(const SND_st_ObjectSoundComponent*)
{
    return nullptr;
}

void SND_fn_vRemoveObjectVolumetricSound(GAO_st_GameObject*, void*) {}

// Least bodies of what AI code asks of plays, volumetric sounds,
// actions and the component until they are built: no request, event,
// volumetric sound, action, parameter block, setting, keyed value or
// tracked object exists, so nothing plays, stops or changes, plays answer -1
// and queries their "none".

void SND_fn_vSetObjectVolume(GAO_st_GameObject*, f32, f32, s32) {}

void SND_fn_vChangeVolumeMTTChannelTrack(f32, f32, s32, s32, s32) {}

void SND_fn_vPauseAllVolumetricObjects(f32, s32) {}

void SND_fn_vResumeAllVolumetricObjects(f32, s32) {}

void SND_fn_vPauseAllSounds(f32, s32) {}

void SND_fn_vResumeAllSounds(f32, s32) {}

void SND_fn_vPauseLine(u8, f32, s32) {}

void SND_fn_vResumeLine(u8, f32, s32) {}

void SND_fn_vKillLine(u8, f32, s32) {}

bool SND_fn_bIsSoundRequestPlaying(s32)
{
    return false;
}

f32 SND_fn_fGetEntryEventValue(GAO_st_GameObject*, u8, u32)
{
    return 0.0f;
}

bool SND_fn_bGetSoundEventDescription(s32, u32, s32*)
{
    return false;
}

s32 SND_fn_lStopSoundByEventKey(s32, GAO_st_GameObject*, f32, s32)
{
    return 0;
}

void SND_fn_vSetNamedPosition(s32, const MTH_st_Vector3*) {}

s32 SND_fn_lPlayObjectEntry(GAO_st_GameObject*, u8, u32, s32, u32)
{
    return -1;
}

void SND_fn_vPlayObjectEntryDelayed(GAO_st_GameObject*, u8, u32, f32, s32) {}

s32 SND_fn_lPlayObjectEntryOnPart(GAO_st_GameObject*, u8, u32, s32, s32)
{
    return -1;
}

void SND_fn_vSetSoundEffect(s32) {}

void SND_fn_vStartObjectVolumetricSound(GAO_st_GameObject*, void*) {}

s32 SND_fn_lSetObjectVolumetricVolume(GAO_st_GameObject*, f32, f32, s32)
{
    return 0;
}

s32 SND_fn_lRunObjectSoundActions(GAO_st_GameObject*)
{
    return 0;
}

s32 SND_fn_lRunObjectSoundActions1(GAO_st_GameObject*)
{
    return 0;
}

s32 SND_fn_lRunObjectSoundTriggerExact(GAO_st_GameObject*, s32)
{
    return 0;
}

void SND_fn_vRunObjectSoundTrigger(GAO_st_GameObject*, s32) {}

void SND_fn_vSetObjectParamBlock(GAO_st_GameObject*, bool) {}

u32* SND_fn_pulGetObjectParamBlock(SND_st_ObjectSoundComponent*)
{
    return nullptr;
}

const SND_st_ObjectSoundSettings* SND_fn_pstGetObjectSoundSettings(const SND_st_ObjectSoundComponent*)
{
    return nullptr;
}

void SND_fn_vSetObjectKeyedValue(GAO_st_GameObject*, u8, s32) {}

void SND_fn_vRemoveObjectKeyedValue(GAO_st_GameObject*, u8) {}

bool SND_fn_bHasObjectKeyedValue(GAO_st_GameObject*, u8)
{
    return false;
}

bool SND_fn_bHasGlobalKeyedValue(u8)
{
    return false;
}

s32 SND_fn_lSetGlobalKeyedValue(u8, s32)
{
    return 0;
}

s32 SND_fn_lGetKeyedValue(GAO_st_GameObject*, u8)
{
    return 0;
}

void* SND_fn_pSetContextKeyedEntry(u8, s32, u8)
{
    return nullptr;
}

bool SND_fn_bGetContextKeyedEntry(u8, u8, s32*)
{
    return false;
}

s32 SND_fn_lAddSoundGaoInfo(GAO_st_GameObject*, u32)
{
    return 0;
}

void SND_fn_vRemoveSoundGaoInfo(u32) {}
