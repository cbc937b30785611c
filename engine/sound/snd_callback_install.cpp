// The game's callbacks handed to the sound engine: the blocks of the object
// and volumetric types, the listener's and the single callbacks. Slots
// whose answer is fixed, and callbacks whose shape differs from the slot's,
// get the small adapters below.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_notifications.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "engine/sound/snd_callbacks.h"
#include "trov/core/trov_cell.h"

namespace {

// ---- the slots whose answers are fixed ----
// Game objects keep no per-track occlusion: every track is heard with the object's own.
bool NoTrackData(u32, u32*, SND_st_TrackOcclusion*)
{
    return false;
}
s32 AlwaysAudible(u32, const SND_st_Micro*)
{
    return 1;
}
// The sound engine never asks an object for its axes (it places by position and listener): nothing to write.
void NoAxis(u32, _SND_tdstVectorFloat*) {}
bool AlwaysAlive(u32, s32)
{
    return true;
}
bool AlwaysActive(void*, const _SND_tdstVectorFloat*, const _SND_tdstVectorFloat*)
{
    return true;
}
// Game objects give no per-track roll-off: every track takes the object's (SND_fn_bGetObjectRollOff).
bool NoMultitrackRollOff(u32, SND_st_MultitrackRollOffs*)
{
    return false;
}

// The callbacks in the shapes the sound engine's slots take.
s32 SwitchSlot(u32 ulObject, u32 ulKey)
{
    return static_cast<s32>(SND_fn_ulGetSwitchValue(ulObject, ulKey));
}
void UserBusSlot(u32 ulKey, f32* pfPosition)
{
    SND_fn_bGetKeyedPosition(static_cast<s32>(ulKey), pfPosition);
}
// A volumetric owner is asked about under its cell.
u32 OwnerCell(const void* pOwner)
{
    return pOwner ? Trov::PointerToCell(pOwner) : SND_C_ulNoObject;
}
s32 VolumetricSwitch(void* pOwner, u32 ulKey)
{
    return static_cast<s32>(SND_fn_ulGetSwitchValue(OwnerCell(pOwner), ulKey));
}
f32 VolumetricParameter(void* pOwner, u32 ulIndex)
{
    return SND_fn_fGetParameterValue(OwnerCell(pOwner), ulIndex);
}
bool VolumetricFlag(void* pOwner, u32 ulIndex)
{
    return SND_fn_bGetParameterFlag(OwnerCell(pOwner), ulIndex);
}

}  // namespace

// ---- installing ----

void SND_fn_vFillObjectTypeCallbacks(_SND_tdstObjectTypeCallbacks* pBlock, u8 ucDistanceCallback)
{
    if (!pBlock)
        return;
    *pBlock = {
        .m_pfnPosition = &SND_fn_vGetObjectPosition,
        .m_pfnPositionsList = &SND_fn_vGetObjectPositionList,
        .m_pfnVelocity = &SND_fn_vGetObjectVelocity,
        .m_pfnExtra = &SND_fn_vReleaseEventArgument,
        .m_pfnParameter = &SwitchSlot,
        .m_pfnSynthFloat = &SND_fn_fGetParameterValue,
        .m_pfnSynthFlag = &SND_fn_bGetParameterFlag,
        .m_pfnEnvironment = ucDistanceCallback ? &SND_fn_bGetEnvironmentInfo : nullptr,
        .m_pfnTrackData = &NoTrackData,
        .m_pfnAudible = &AlwaysAudible,
        .m_apfnAxes = {&NoAxis, &NoAxis, &NoAxis},
    };
}

void SND_fn_vFillObjectTypeKeyCallbacks(_SND_tdstObjectTypeKeyCallbacks* pBlock)
{
    if (!pBlock)
        return;
    *pBlock = {
        .m_pfnKeyedPosition = &SND_fn_vGetKeyedObjectPosition,
        .m_pfnKeyedVelocity = &SND_fn_vGetKeyedObjectVelocity,
        .m_pfnAlive = &AlwaysAlive,
        .m_ulKeyedAbsolute = 0,
    };
}

void SND_fn_vFillVolumetricTypeCallbacks(SND_tdstVolumetricTypeDesc* pBlock)
{
    if (!pBlock)
        return;
    *pBlock = {
        .m_pfnGetOrientation = &SND_fn_vGetVolumetricOrientation,
        .m_pfnGetPosition = &SND_fn_vGetVolumetricPosition,
        .m_pfnGetThirdVector = &SND_fn_vGetVolumetricVelocity,
        .m_pfnGetRollOff = &SND_fn_vGetVolumetricScale,
        .m_pfnGetParameter = &VolumetricSwitch,
        .m_pfnGetSynthFloat = &VolumetricParameter,
        .m_pfnGetSynthFlag = &VolumetricFlag,
        .m_pfnIsActive = &AlwaysActive,
        .m_pfnGetTrackData = nullptr,
        .m_pfnGetZone = nullptr,
        .m_pfnEventHook = nullptr,
        .m_pfnToZoneFrame = nullptr,
    };
}

void SND_fn_vInstallListenerCallbacks(SND_tdhMicro hMicro)
{
    if (!hMicro || hMicro == SND_fn_hNoMicro())
        return;
    const SND_st_MicroCallbacks stMicro = {
        .m_pfnPosition = &SND_fn_vGetMicroPosition,
        .m_pfnVelocity = &SND_fn_vGetMicroVelocity,
        .m_pfnFront = &SND_fn_vGetMicroUp,
        .m_pfnTop = &SND_fn_vGetMicroFront,
    };
    SND_fn_vSetObjectCallbacks(&stMicro);
    SND_fn_bSetVolumetricPositionCallbacks(&SND_fn_vGetListenerPosition, &SND_fn_vGetListenerUp);
}

void SND_fn_vInstallObjectTypeSingleCallbacks(SND_tdhObjectType hType)
{
    SND_fn_vSetRetRollOffSoundObjectType(hType, &SND_fn_bGetObjectRollOff);
    SND_fn_vSetMultitrack3DRetRollOffSoundObjectType(hType, &NoMultitrackRollOff);
    SND_fn_vSetWaveMarkerCallBack(hType, &SND_fn_vSoundMarkerCallback);
}

void SND_fn_vInstallUserBusCallback()
{
    SND_fn_vSetRetUserBusCallBack(&UserBusSlot);
}

