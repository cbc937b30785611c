#pragma once
// What the sound engine asks the game about the objects it plays on:
// positions, velocities and orientations, switch values and parameters, the
// environment and roll-off, the listener and the wave markers sounds carry;
// and the two zone functions that give volumetric sounds their areas.
//
// Objects reach the callbacks as the 32-bit cells of game objects; -1 is a
// sound without object. The callbacks answer from the object sound table
// (snd_object_table.h) and the sound context; an object the table does not
// know gets the defaults (zero vectors, 0, false). A null output does
// nothing.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_micro.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_volumetric.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct SND_st_ObjectSoundComponent;

// ---- installing them ----
// The callbacks of a volume line's object type; the environment callback
// only when the line's distance-callback byte is set.
void SND_fn_vFillObjectTypeCallbacks(_SND_tdstObjectTypeCallbacks* pBlock, u8 ucDistanceCallback);
void SND_fn_vFillObjectTypeKeyCallbacks(_SND_tdstObjectTypeKeyCallbacks* pBlock);
void SND_fn_vFillVolumetricTypeCallbacks(SND_tdstVolumetricTypeDesc* pBlock);
// The microphone's four and the volumetric listener pair; nothing for a
// microphone the sound engine refused.
void SND_fn_vInstallListenerCallbacks(SND_tdhMicro hMicro);
// Roll-off, multitrack roll-off and wave-marker callbacks of one type.
void SND_fn_vInstallObjectTypeSingleCallbacks(SND_tdhObjectType hType);
void SND_fn_vInstallUserBusCallback();

// ---- object-type callbacks ----
void SND_fn_vGetObjectPosition(u32 ulObject, _SND_tdstVectorFloat* pOut);
void SND_fn_vGetObjectPositionList(u32 ulObject, u32* pulCount, SND_st_TrackPosition* pEntries);
void SND_fn_vGetObjectVelocity(u32 ulObject, _SND_tdstVectorFloat* pOut);
void SND_fn_vReleaseEventArgument(u32 ulObject, SNDObjectHandle* phEvent, f32* pfPitch, f32* pfPan, f32* pfVolume);
// Keys of 64 and above answer 0; the object's value, else the global one,
// else 0.
u32 SND_fn_ulGetSwitchValue(u32 ulObject, u32 ulKey);
f32 SND_fn_fGetParameterValue(u32 ulObject, u32 ulIndex);
bool SND_fn_bGetParameterFlag(u32 ulObject, u32 ulIndex);
bool SND_fn_bGetEnvironmentInfo(u32 ulObject, SND_st_OcclusionInput* pArea);
// 0 at or below the volume lines' near distance, 1 at or beyond the far one,
// linear between; 0 when either point is missing.
f32 SND_fn_fEnvironmentDistanceFactor(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
bool SND_fn_bGetObjectRollOff(u32 ulObject, _SND_tdstRollOffParam* pOut);
void SND_fn_vGetKeyedObjectPosition(u32 ulObject, s32 lKey, _SND_tdstVectorFloat* pOut);
void SND_fn_vGetKeyedObjectVelocity(u32 ulObject, s32 lKey, _SND_tdstVectorFloat* pOut);
// The position of the first keyed position with the key; the output is left
// as it was when none has it or the key is negative.
bool SND_fn_bGetKeyedPosition(s32 lKey, f32* pfOut);
// Each marker item names its object in its value.
void SND_fn_vSoundMarkerCallback(u32 ulCount, const void* pItems);

// ---- the listener ----
void SND_fn_vGetMicroPosition(SND_tdhMicro hMicro, _SND_tdstVectorFloat* pOut);
void SND_fn_vGetMicroVelocity(SND_tdhMicro hMicro, _SND_tdstVectorFloat* pOut);
// The listener's orientation row 1 (the microphone's front slot).
void SND_fn_vGetMicroUp(SND_tdhMicro hMicro, _SND_tdstVectorFloat* pOut);
// The listener's orientation row 0 (the microphone's top slot).
void SND_fn_vGetMicroFront(SND_tdhMicro hMicro, _SND_tdstVectorFloat* pOut);
void SND_fn_vGetListenerPosition(_SND_tdstVectorFloat* pOut);
void SND_fn_vGetListenerUp(_SND_tdstVectorFloat* pOut);
// Rows 0 and 1 of the listener's orientation, their cross product and its
// position.
void SND_fn_vGetListenerFrame(MTH_st_Matrix* pOut);

// ---- volumetric-type callbacks (the owner is the game object) ----
void SND_fn_vGetVolumetricOrientation(void* pOwner, _SND_tdstVectorFloat* pFront, _SND_tdstVectorFloat* pTop);
void SND_fn_vGetVolumetricPosition(void* pOwner, _SND_tdstVectorFloat* pOut);
void SND_fn_vGetVolumetricVelocity(void* pOwner, _SND_tdstVectorFloat* pOut);
void SND_fn_vGetVolumetricScale(void* pOwner, f32* pfA, f32* pfB, f32* pfC);

// ---- zone functions of volumetric sounds ----
// The corners (x, y) of zone 0 of the object's zone set and its height,
// scaled by the object's scale. An object without zone 0 gives no rectangle:
// false, outputs untouched.
bool SND_fn_vGetZoneRectangle(const GAO_st_GameObject* pObject, f32 afPoints[4][2], f32* pfHeight);
// The absolute extent of zone n, scaled and placed; zero without zone n.
void SND_fn_vGetZoneExtent(u8 ucZone, const GAO_st_GameObject* pObject, MTH_st_Vector3* pOut);
