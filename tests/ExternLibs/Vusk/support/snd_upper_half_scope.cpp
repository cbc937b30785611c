#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_notifications.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_options.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <cstring>

namespace snd_fake {

UpperHalfScope::UpperHalfScope()
{
    SND_fn_bInitProjectSettings();
    SND_fn_vConnectUpperHalf();
    SND_fn_vSetSoftDirectory(SoftDirectory().c_str());
    SND_fn_vReadIniOptions();
}

UpperHalfScope::~UpperHalfScope()
{
    _Vusk_EnterCriticalSectionThreadSnd();
    SND_fn_vDestroyObjectManager();
    _Vusk_QuitCriticalSectionThreadSnd();
    SND_fn_vSetUpperHalfCalls(nullptr);
    SND_fn_vFreeProjectSettings();
    SND_fn_vFreeNotificationMaps();
    SND_fn_vSetSoftDirectory("");
}

u32 UpperHalfScope::AddObject(void* pObject)
{
    return SND_fn_rstGetUpperHalfCalls().m_pfnRegisterMemoryObject(pObject, SND_C_ulTagNotOwned);
}

void UpperHalfScope::Release(u32 ulEntry)
{
    // A handle given the id without a reference of its own lets one go at
    // its end, under the sound lock.
    SNDObjectHandle hTaken;
    hTaken.SetId(ulEntry);
}

u32 UpperHalfScope::ReferenceCount(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    return pManager ? pManager->GetRefCount(ulEntry) : 0;
}

bool UpperHalfScope::IsEntryLive(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    const SND_st_AtomicEntry* pEntry = pManager && ulEntry ? pManager->GetEntry(ulEntry) : nullptr;
    return pEntry && pEntry->m_ulId != 0;
}

void UpperHalfScope::SetOcclusionMaterials(const std::vector<SND_st_OcclusionMaterial>& materials)
{
    SND_fn_vSetOcclusionMaterials(reinterpret_cast<const u8*>(materials.data()), static_cast<u32>(materials.size()));
}

void UpperHalfScope::SetOcclusionSettings(const SND_st_OcclusionSettings& stSettings)
{
    u32 aulWords[3];
    static_assert(sizeof aulWords == sizeof stSettings);
    std::memcpy(aulWords, &stSettings, sizeof aulWords);
    for (u32 i = 0; i < 3; ++i)
        SND_fn_vSetProjectValue(SND_C_ulProjOcclusionSettingsOffset + 4 * i, aulWords[i]);
}

void UpperHalfScope::SetReverbPresets(const std::vector<SND_st_ReverbPreset>& presets)
{
    SND_fn_vSetProjectTable112(reinterpret_cast<const u8*>(presets.data()), static_cast<u32>(presets.size()));
}

void UpperHalfScope::SetStreamCount(s32 lValue)
{
    SND_fn_vSetProjectValue(SND_C_ulProjStreamCountOffset, static_cast<u32>(lValue));
}

}  // namespace snd_fake
