#include "ExternLibs/Vusk/support/snd_sound_object_log.h"

#include <utility>

namespace snd_fake {

namespace {

SoundObjectLog* g_pLog = nullptr;

}  // namespace

struct LoggedCalls {
    static const SND_st_UpperHalfCalls& Before() { return g_pLog->m_stBefore; }
    static void Record(SoundObjectLog::Call call) { g_pLog->m_Calls.push_back(std::move(call)); }

    static SND_tdhSoundObjectType AddType(const SND_st_SoundObjectTypeCalls* pCalls, u32 ulVolumeLine)
    {
        const SND_tdhSoundObjectType hType = Before().m_pfnAddSoundObjectType(pCalls, ulVolumeLine);
        if (hType != SND_C_hNoSoundObjectType)
            g_pLog->m_ObjectTypes.push_back(*pCalls);
        return hType;
    }
    static void RemoveType(SND_tdhSoundObjectType hType)
    {
        g_pLog->m_RemovedObjectTypes.push_back(hType);
        Before().m_pfnRemoveSoundObjectType(hType);
    }
    static void TypeVolume(SND_tdhSoundObjectType hType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
    {
        Record({"type volume", nullptr, hType, 0, SND_C_lNoRequest, fVolumeDb, fFadeTime, ulCurve, {}});
        Before().m_pfnChangeVolumeObjectTypeWithFade(hType, fVolumeDb, fFadeTime, ulCurve);
    }
    static s32 Play(void* pObject, SND_tdhSoundObjectType hType, u32 ulEvent, f32 fVolumeDb, f32 fFadeTime,
                    u32 ulCurve)
    {
        const s32 lRequest = Before().m_pfnSendSoundRequest(pObject, hType, ulEvent, fVolumeDb, fFadeTime, ulCurve);
        Record({"play", pObject, hType, ulEvent, lRequest, fVolumeDb, fFadeTime, ulCurve, {}});
        return lRequest;
    }
    static void Stop(s32 lRequest, f32 fFadeTime, u32 ulCurve)
    {
        Record({"stop", nullptr, SND_C_hNoSoundObjectType, 0, lRequest, 0.0f, fFadeTime, ulCurve, {}});
        Before().m_pfnStopRequestWithFade(lRequest, fFadeTime, ulCurve);
    }
    static void Pause(void* pObject, SND_tdhSoundObjectType hType, f32 fFadeTime, u32 ulCurve)
    {
        Record({"pause", pObject, hType, 0, SND_C_lNoRequest, 0.0f, fFadeTime, ulCurve, {}});
        Before().m_pfnPauseSoundObjectWithFade(pObject, hType, fFadeTime, ulCurve);
    }
    static void Resume(void* pObject, SND_tdhSoundObjectType hType, f32 fFadeTime, u32 ulCurve)
    {
        Record({"resume", pObject, hType, 0, SND_C_lNoRequest, 0.0f, fFadeTime, ulCurve, {}});
        Before().m_pfnResumeSoundObjectWithFade(pObject, hType, fFadeTime, ulCurve);
    }
    static void Kill(void* pObject, SND_tdhSoundObjectType hType, f32 fFadeTime, u32 ulCurve, const u32* pulValues,
                     u32 ulCount)
    {
        Record({"kill", pObject, hType, 0, SND_C_lNoRequest, 0.0f, fFadeTime, ulCurve,
                pulValues ? std::vector<u32>(pulValues, pulValues + ulCount) : std::vector<u32>()});
        Before().m_pfnKillObjectWithFade(pObject, hType, fFadeTime, ulCurve, pulValues, ulCount);
    }
    static void Volume(void* pObject, SND_tdhSoundObjectType hType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
    {
        Record({"volume", pObject, hType, 0, SND_C_lNoRequest, fVolumeDb, fFadeTime, ulCurve, {}});
        Before().m_pfnChangeVolumeObjectWithFade(pObject, hType, fVolumeDb, fFadeTime, ulCurve);
    }
};

SoundObjectLog::SoundObjectLog() : m_stBefore(SND_fn_rstGetUpperHalfCalls())
{
    g_pLog = this;
    SND_st_UpperHalfCalls stCalls = m_stBefore;
    stCalls.m_pfnAddSoundObjectType = &LoggedCalls::AddType;
    stCalls.m_pfnRemoveSoundObjectType = &LoggedCalls::RemoveType;
    stCalls.m_pfnChangeVolumeObjectTypeWithFade = &LoggedCalls::TypeVolume;
    stCalls.m_pfnSendSoundRequest = &LoggedCalls::Play;
    stCalls.m_pfnStopRequestWithFade = &LoggedCalls::Stop;
    stCalls.m_pfnPauseSoundObjectWithFade = &LoggedCalls::Pause;
    stCalls.m_pfnResumeSoundObjectWithFade = &LoggedCalls::Resume;
    stCalls.m_pfnKillObjectWithFade = &LoggedCalls::Kill;
    stCalls.m_pfnChangeVolumeObjectWithFade = &LoggedCalls::Volume;
    SND_fn_vSetUpperHalfCalls(&stCalls);
}

SoundObjectLog::~SoundObjectLog()
{
    SND_fn_vSetUpperHalfCalls(&m_stBefore);
    g_pLog = nullptr;
}

std::vector<SoundObjectLog::Call> SoundObjectLog::Named(const std::string& name) const
{
    std::vector<Call> found;
    for (const Call& call : m_Calls)
        if (call.m_Name == name)
            found.push_back(call);
    return found;
}

}  // namespace snd_fake
