#include "engine/sound/snd_object_component.h"

#include <cstring>

#include "trov/core/trov_memory.h"

SND_st_ObjectSoundComponent* SND_fn_pstCreateObjectSoundComponent()
{
    auto* p = static_cast<SND_st_ObjectSoundComponent*>(ENG_fn_pAlignedAlloc16(sizeof(SND_st_ObjectSoundComponent)));
    if (p)
        std::memset(p, 0, sizeof(*p));
    return p;
}

void SND_fn_vFreeObjectSoundComponent(SND_st_ObjectSoundComponent* pComponent)
{
    ENG_fn_vAlignedFree16(pComponent);
}

// Least bodies until the sound binding lands: components hold no slot data,
// there are no action lists, and the sound engine never runs.

void SND_fn_vCopyObjectSoundComponent(SND_st_ObjectSoundComponent* pDest, const SND_st_ObjectSoundComponent* pSource)
{
    pDest->m_ucFlags = pSource->m_ucFlags;
}

void SND_fn_vResetSoundActionList(void*) {}

bool SND_fn_bIsSoundRunning()
{
    return false;
}

void SND_fn_vStopObjectSounds(GAO_st_GameObject*, u32, u32) {}
