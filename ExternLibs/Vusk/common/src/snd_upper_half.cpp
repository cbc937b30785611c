#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"

#include "trov/core/trov_cell.h"
#include "trov/core/trov_text.h"

namespace {

SND_st_UpperHalfCalls g_stCalls;

}  // namespace

void SND_fn_vSetUpperHalfCalls(const SND_st_UpperHalfCalls* pCalls)
{
    g_stCalls = pCalls ? *pCalls : SND_st_UpperHalfCalls{};
}

const SND_st_UpperHalfCalls& SND_fn_rstGetUpperHalfCalls()
{
    return g_stCalls;
}

bool SND_fn_bGetOptions(const char* szSection, const char* szKey, char* szBuffer, u32 ulSize)
{
    if (!szBuffer || ulSize == 0)
        return false;
    // An absent key reads as the default text.
    Trov::StrCopy(ulSize, "None", szBuffer, ulSize);
    g_stCalls.m_pfnGetOptions(szSection, szKey, szBuffer, ulSize);
    return SND_fn_lStriCmp(szBuffer, "None") != 0;
}

void SND_fn_vSetOptions(const char* szSection, const char* szKey, const char* szValue)
{
    g_stCalls.m_pfnSetOptions(szSection, szKey, szValue);
}

const SND_st_OcclusionSettings* SND_fn_pstGetOcclusionSettings()
{
    return g_stCalls.m_pfnGetOcclusionSettings();
}

const SND_st_OcclusionMaterial* SND_fn_pstFindOcclusionMaterial(s32 lId)
{
    return g_stCalls.m_pfnFindOcclusionMaterial(lId);
}

const SND_st_ReverbPreset* SND_fn_pstFindReverbPreset(u32 ulId)
{
    return g_stCalls.m_pfnFindReverbPreset(ulId);
}

f32 SND_fn_fGetObstructionLFRatio()
{
    return g_stCalls.m_pfnGetObstructionLFRatio();
}

s32 SND_fn_lGetProjectStreamParam()
{
    return g_stCalls.m_pfnGetProjectStreamParam();
}

s32 SND_fn_lGetProjectStreamParam2()
{
    return g_stCalls.m_pfnGetProjectStreamParam2();
}

s32 SND_fn_lGetResVoiceState(const _tdstBlockResourceMem* pRes)
{
    return pRes ? g_stCalls.m_pfnGetResVoiceState(pRes) : 0;
}

const SND_st_SoundTexture* SND_fn_pstFindSoundTexture(u32 ulId)
{
    return g_stCalls.m_pfnFindSoundTexture(ulId);
}

s32 SND_fn_lGetProjectDataLoadMode()
{
    return g_stCalls.m_pfnGetProjectDataLoadMode();
}

void SND_fn_vGetPackageStreamFileName(u32 ulId, char* szBuffer, u32 ulSize)
{
    if (!szBuffer || ulSize == 0)
        return;
    szBuffer[0] = 0;
    g_stCalls.m_pfnGetPackageStreamFileName(ulId, szBuffer, ulSize);
    szBuffer[ulSize - 1] = 0;
}

s32 SND_fn_lGetPackageStreamOffset(u32 ulId)
{
    return g_stCalls.m_pfnGetPackageStreamOffset(ulId);
}

sndCUIntArray* SND_fn_pGetMTTChannelVolume(u32 ulChannelId)
{
    return g_stCalls.m_pfnGetMTTChannelVolume(ulChannelId);
}

sndCMap* SND_fn_pGetWaveMarkerMap()
{
    return g_stCalls.m_pfnGetWaveMarkerMap();
}

bool SND_fn_bHasWaveMarkerCallBack(s32 lKey)
{
    return g_stCalls.m_pfnHasWaveMarkerCallBack(lKey);
}

sndCMap* SND_fn_pGetResourceNotificationMap()
{
    return g_stCalls.m_pfnGetResourceNotificationMap();
}

void SND_fn_vQueueResourceNotification(u32 ulKey, const SND_st_ResourceNotification& rRecord)
{
    sndCMap* pMap = SND_fn_pGetResourceNotificationMap();
    sndCMapNode* pNode = pMap ? pMap->Find(ulKey) : nullptr;
    if (!pNode || pNode == pMap->GetHead() || !pNode->m_pValue) {
        SND_fn_vDisplayErrorEx(8, "Notifying resource found but no Resource Notification callback defined.",
                               SND_C_ulErrorLevelError);
        return;
    }
    auto* pArray = static_cast<SND_st_ResourceNotificationArray*>(pNode->m_pValue);
    const u32 ulCount = pArray->GetCount();
    if (pArray->Resize(ulCount + 1))
        (*pArray)[ulCount] = rRecord;
}

f32 SND_fn_fGetResourceValue(u32 ulResource)
{
    return g_stCalls.m_pfnGetResourceValue(ulResource);
}

u32 SND_fn_ulGetBinSndData(u32 ulKey, const void* pData)
{
    return g_stCalls.m_pfnGetBinSndData(ulKey, pData);
}

const _tdstBlockResourceMem* SND_fn_pstGetLoadedResource(u32 ulResource)
{
    if (!ulResource)
        return nullptr;
    const auto* pRes = static_cast<const _tdstBlockResourceMem*>(g_stCalls.m_pfnGetObject(ulResource));
    return pRes && pRes->m_ulLoaded ? pRes : nullptr;
}

const SND_st_TrackRecord* SND_fn_pstGetTrackRecord(const _tdstBlockResourceMem* pRes, u32 ulTrack)
{
    if (!pRes || pRes->m_ulType != SND_C_ulResourceMultitrack)
        return nullptr;
    const u32 ulCount = SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackTrackCountOffset) & 0xFFFF;
    const auto* pTracks =
        Trov::CellToPointer<const SND_st_TrackRecord>(SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackTrackListOffset));
    return pTracks && ulTrack < ulCount ? pTracks + ulTrack : nullptr;
}
