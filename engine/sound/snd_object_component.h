#pragma once
// The 272-byte sound component of a game object (identity 0x800000), as the
// game-object code meets it. The sound binding owns its contents.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

constexpr u8 SND_C_ucActionListPresent = 0x8;

struct SND_st_ObjectSoundComponent {
    u8 m_ucFlags;
    u8 m_aucPad[3];
    void* m_pActionList;           // the second field
    u32 m_aulCurrentRequest[4];    // the reset clears the fourth word
    u8 m_aucRest[248];
};

SND_st_ObjectSoundComponent* SND_fn_pstCreateObjectSoundComponent();
void SND_fn_vFreeObjectSoundComponent(SND_st_ObjectSoundComponent* pComponent);
void SND_fn_vCopyObjectSoundComponent(SND_st_ObjectSoundComponent* pDest, const SND_st_ObjectSoundComponent* pSource);
void SND_fn_vResetSoundActionList(void* pList);
// True while the sound engine runs.
bool SND_fn_bIsSoundRunning();
// Stops all sounds of an object; called only while the sound engine runs.
void SND_fn_vStopObjectSounds(GAO_st_GameObject* pObject, u32 ulArg1, u32 ulArg2);
