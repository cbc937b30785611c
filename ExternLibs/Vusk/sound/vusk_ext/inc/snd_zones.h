#pragma once
// Sound propagation: a sound object standing in one zone of the level's 2D
// zone map is heard through the openings of its zone. The propagation manager
// keeps a zone object per (owner, sound object type) that plays through it;
// the zone object queues the commands given to it until its propagation state
// is settled, and finds the openings of its zone within its inaudibility
// distance. The manager is made by the propagation initialisation, which lies
// outside the sound engine: without it every zone function answers its
// failure (0x80004005, -1, 0 or nothing) and no zone type can be made.
// Every function takes the sound lock, then the manager's lock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_objects.h"

// A game hook on the owner of a zone type's objects.
using SND_tdpfnOwnerQuery = s32 (*)(void* pOwner, void* pData);

// A zone type: its sound object type and the game's callbacks.
struct SND_st_ZoneType;
using SND_tdhZoneType = SND_st_ZoneType*;

// The game's callbacks of a zone type's owners.
struct SND_st_ZoneTypeCalls {
    // Asked for the owners' position and zone; also what the voices ask.
    SND_st_SoundObjectTypeCalls m_stObjectCalls;
    // The game's event hook, kept with the type.
    SND_tdpfnOwnerQuery m_pfnEventHook = nullptr;
};

// ---- the zone map the manager is made with ----
struct SND_st_ZoneWall {
    f32 x1, y1, x2, y2;
};
// An opening faces the side its normal points to.
struct SND_st_ZoneOpening {
    f32 x, y;
    f32 fNormalX, fNormalY;
};
struct SND_st_ZoneOpeningGroup {
    s32 lZone;
    u32 ulCount;
    const SND_st_ZoneOpening* pOpenings;
};
struct SND_st_ZoneMap {
    u32 ulWallCount;
    const SND_st_ZoneWall* pWalls;
    u32 ulGroupCount;
    const SND_st_ZoneOpeningGroup* pGroups;
};
// The listener's position and zone (negative: none).
using SND_tdpfnZoneListener = s32 (*)(_SND_tdstVectorFloat* pPosition);

// The manager as the propagation initialisation makes it (the zone map is
// copied); false when one exists already or memory is short. Its end stops
// and removes every zone object and zone type.
bool SND_fn_bCreatePropagationManager(SND_tdpfnZoneListener pfnListener, f32 fReceptionDistance,
                                      const SND_st_ZoneMap* pMap);
void SND_fn_vDestroyPropagationManager();
bool SND_fn_bIsPropagationManagerCreated();

// ---- zone types ----
SND_tdhZoneType SND_fn_hCreateZoneObjectType(const SND_st_ZoneTypeCalls* pCalls, u32 ulVolumeLine);
void SND_fn_vRemoveZoneObjectType(SND_tdhZoneType hType);
void SND_fn_vSetZoneObjectTypeMarkerCallBack(SND_tdhZoneType hType, SND_tdpfnMarkerCallBack pfnCallBack);
void SND_fn_vSetZoneTypeVolume(SND_tdhZoneType hType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve);
s32 SND_fn_lSetZoneTypeEffectChain(SND_tdhZoneType hType, const SND_st_EffectChainDescription* pChain);
s32 SND_fn_lSetZoneTypeEffectParam(SND_tdhZoneType hType, u32 ulEffect, u32 ulParam, f32 fValue);
s32 SND_fn_lSetZoneTypeEffectActive(SND_tdhZoneType hType, u32 ulEffect, bool bActive);
SND_tdhSoundObjectType SND_fn_hGetZoneSoundObjectType(SND_tdhZoneType hType);

// ---- zone objects ----
// The command id (queued or played), or -1.
s32 SND_fn_lZonePlay(void* pOwner, SND_tdhZoneType hType, const SNDObjectHandle& hEvent, f32 fVolumeDb,
                     f32 fFadeTime, u32 ulCurve);
void SND_fn_vZoneStop(s32 lCommand, f32 fFadeTime, u32 ulCurve);
bool SND_fn_bZoneIsPlaying(void* pOwner, SND_tdhZoneType hType);
void SND_fn_vZonePause(void* pOwner, SND_tdhZoneType hType, f32 fFadeTime, u32 ulCurve);
void SND_fn_vZoneResume(void* pOwner, SND_tdhZoneType hType, f32 fFadeTime, u32 ulCurve);
void SND_fn_vZoneKillWithFade(void* pOwner, SND_tdhZoneType hType, f32 fFadeTime, u32 ulCurve, const u32* pulValues,
                              u32 ulValueCount);
void SND_fn_vZoneSetVolume(void* pOwner, SND_tdhZoneType hType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve);

// ---- what the propagation update uses ----
// Marks the zone object settled and runs its queued commands in order.
void SND_fn_vSettleZoneObject(void* pOwner, SND_tdhZoneType hType);
bool SND_fn_bHasZoneObject(void* pOwner, SND_tdhZoneType hType);
// Whether the listener moved at the last check.
bool SND_fn_bHasZoneListenerMoved();
// Refreshes the zone object's inaudibility distance from its voices.
void SND_fn_vUpdateZoneInaudibilityDistance(void* pOwner, SND_tdhZoneType hType);
// The openings of the zone object's zone it can be heard through: writes at
// most ulMax of them with their distances, answers how many there are.
u32 SND_fn_ulGetReachableOpenings(void* pOwner, SND_tdhZoneType hType, const SND_st_ZoneOpening** apOpenings,
                                  f32* afDistances, u32 ulMax);
