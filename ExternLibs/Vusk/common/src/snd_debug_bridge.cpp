/*
 * Keeps a table of debug functions that can be called whether or not a debug module is present.
 * Each entry starts with a local default; Bind replaces it with the module's export where one is
 * found, and Unbind puts the defaults back. Most defaults do nothing, some answer zero, and those
 * that receive an object handle release it under the sound lock. Callers look entries up by name
 * in the one shared table and get back an untyped function pointer.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_debug_bridge.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_process.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr u32 kModuleNameSize = 1024;
constexpr u32 kMessageSize = 1200;

// Erases the signature so that functions of different shapes fit in one table. A pointer must be
// cast back to its real signature before it is called.
template <class F>
SND_tdfnDebugEntry Entry(F pfn)
{
    return reinterpret_cast<SND_tdfnDebugEntry>(pfn);
}

// The defaults take the arguments their exported size announces and return.
void Ignore0() {}
// A u32 takes 4 bytes, so Ignore1 to Ignore5 stand in for exports of 4, 8, 12, 16 and 20 argument
// bytes.
void Ignore1(u32) {}
void Ignore2(u32, u32) {}
void Ignore3(u32, u32, u32) {}
void Ignore4(u32, u32, u32, u32) {}
void Ignore5(u32, u32, u32, u32, u32) {}
// Gives callers that read the result as a flag or a pointer false or null.
uintptr_t AnswerZero()
{
    return 0;
}

// A handle the caller handed over is given back.
void Release(SNDObjectHandle& rHandle)
{
    // An empty handle has nothing to give back, so the sound lock is not taken for it.
    if (rHandle.IsEmpty())
        return;
    // The guard lives to the end of the function, so the release below runs under the lock.
    SND_cl_SoundLockGuard lock;
    rHandle.Release();
}
// Default for entries whose single argument is a handle. Ignoring it would leave the reference the
// caller gave away unreleased.
void ReleaseHandle(SNDObjectHandle hHandle)
{
    Release(hHandle);
}
// Nine arguments of 4 bytes make up the 36 bytes in the table. Only the handle in third place
// matters; the others hold its position.
void ReleaseThirdHandle(u32, u32, SNDObjectHandle hHandle, u32, u32, u32, u32, u32, u32)
{
    Release(hHandle);
}
// Same nine arguments, but one more comes before the handle, so it sits in fourth place.
void ReleaseFourthHandle(u32, u32, u32, SNDObjectHandle hHandle, u32, u32, u32, u32, u32)
{
    Release(hHandle);
}

struct EntryDescription {
    // The name with its leading underscore but without the size suffix; Find and Default compare
    // against exactly this text.
    const char* m_szName;
    // Total size of the arguments in bytes. It becomes the suffix of the exported name, so a wrong
    // value makes the lookup fail.
    u32 m_ulArgumentBytes;
    // Used until an export is bound, and again if the export is missing. Its parameters must add
    // up to m_ulArgumentBytes.
    SND_tdfnDebugEntry m_pfnDefault;
};

// A row's position is also its index in m_astEntries. The array size is fixed by the constant, so
// a new row needs a larger SND_C_ulDebugEntryCount; with too few rows the rest would have null
// names, which the searches would pass to strcmp. Entries that take over a handle need one of the
// releasing defaults, not an Ignore function.
const EntryDescription g_astEntries[SND_C_ulDebugEntryCount] = {
    {"_dbgSND_fn_vKillSupervisater", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vSetSupervisaterActive", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_bIsSupervisaterActive", 0, Entry(&AnswerZero)},
    {"_dbgSND_fn_vResumeAllObjectTypes", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vPauseAllObjectTypes", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vGetAudioMode", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vGetSoundEngineVersion", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_bAreWavPresent", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vGetNumberOfSoundEventGroup", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vGetProjectDataLoadMode", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vIsProjectLocalised", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vPurgeAllDirectories", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vGetNumberOfEvents", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vSynchroSound", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vDesInitDataLoad", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vSynchroASyncLoad", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vIsAsyncLoading", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vUnLoadCurrentMap", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vCommitDeferredASyncBankSetCommands", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_pstGetSelectedResource", 0, Entry(&AnswerZero)},
    {"_dbgSND_fn_bDoesSupervisaterSelectResource", 0, Entry(&AnswerZero)},
    {"_dbgSND_fn_vRefreshSupervisater", 0, Entry(&Ignore0)},
    {"_dbgSND_fn_vLaunchSupervisater", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vSetProjectTitleForSuperVisater", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vSetRetInfoSoundObjectType", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetSoundEventDescription", 4, Entry(&ReleaseHandle)},
    {"_dbgSND_fn_vGetSoundVolumeLine", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetRollOffStaticParameter", 4, Entry(&ReleaseHandle)},
    {"_dbgSND_fn_vStopEventBeforeUnloadSound", 4, Entry(&ReleaseHandle)},
    {"_dbgSND_fn_vStopRequest", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vPauseObjectType", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vPauseAllObjectTypesButOne", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vResumeObjectType", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vResumeAllObjectTypesButOne", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vKillAllObjects", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vChangeVolumeAllObjectTypes", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vSetCurrentLanguage", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vSetSoundDopplerFactor", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vSetDefaultSoundRollOff", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetLastSoundEventOfSoundObjectType", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vSetSoundEffect", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetLatestPlayingSoundRequest", 4, Entry(&ReleaseHandle)},
    {"_dbgSND_fn_vGetPosSoundRequest", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetLengthSoundRequest", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetLengthSoundEvent", 4, Entry(&ReleaseHandle)},
    {"_dbgSND_fn_vSetAudioMode", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vIsAudioModeSupported", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetVolumeSoundObjectType", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vSetSlowMotionFactor", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vIsSoundRequestPlaying", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetMTTChannelIdFromMTTChannelName", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetListOfSoundEventGroupName", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetNumberOfSoundEventInGroup", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetEditorIdFromSoundEventName", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetSoundEventHandleFromEditorId", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vGetAllEventsId", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vAddMicro", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vKillMicro", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vAddResourcesHistoric", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vKillVolumeLine", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vAddVolumeLine", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vInitDataLoad", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vLoadMap", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vLoadSubMap", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vLoadBank", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vUnLoadBank", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vTestLoadBank", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vTestUnLoadBank", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vLoadBankSet", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vUnLoadBankSet", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vLoadSubBankSet", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vTestLoadBankSet", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vTestUnLoadBankSet", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vTestBankSetExist", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vSetProcessTimeSample", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vUpdateDBGVoices", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vSetRendererInfos", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vAddMultiLayerInfo", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vRemoveMultiLayerInfo", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vUpdateMultiLayerInfo", 4, Entry(&Ignore1)},
    {"_dbgSND_fn_vAddSoundObjectType", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vPauseObject", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vResumeObject", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vPauseAllSoundObjectTypesWithFade", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vResumeAllSoundObjectTypesWithFade", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vKillObject", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vChangeVolumeObjectType", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vChangeVolumeAllObjects", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vChangeVolumeObjectTypesButOne", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vGetVolumeMTTChannelTrack", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vGetVolumeSoundObject", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vIsSoundObjectPlaying", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vGetListOfSoundEventNameInGroup", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vGetSoundEventNameFromEditorId", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vSetRetSoundChannelType", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vSetPosMicro", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vSetVolumeLine", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vLoadBankASync", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vUnLoadBankASync", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vUpdateToolProcessTime", 8, Entry(&Ignore2)},
    {"_dbgSND_fn_vKillEventToObject2", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vStopRequestWithFade", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vPauseSoundObjectTypeWithFade", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vResumeSoundObjectTypeWithFade", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vPauseAllSoundObjectTypesButOneWithFade", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vResumeAllSoundObjectTypesButOneWithFade", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vKillChannel", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vKillAllObjectsWithFade", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vChangeVolumeObject", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vChangeVolumeAllObjectsButOne", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vChangeVolumeAllObjectTypesWithFade", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vUpdateObjectSynthImpactParam", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vUpdateObjectSynthRollingParam", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vUpdateObjectSynthScrapingParam", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vSetPosObject2", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vSetMultiLayerObject", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vAddEventsHistoric", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vLoadBankSetASync", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vUnLoadBankSetASync", 12, Entry(&Ignore3)},
    {"_dbgSND_fn_vAddEventToObject", 16, Entry(&Ignore4)},
    {"_dbgSND_fn_vPauseSoundObjectWithFade", 16, Entry(&Ignore4)},
    {"_dbgSND_fn_vResumeSoundObjectWithFade", 16, Entry(&Ignore4)},
    {"_dbgSND_fn_vKillObjectWithFade", 16, Entry(&Ignore4)},
    {"_dbgSND_fn_vChangeVolumeObjectTypeWithFade", 16, Entry(&Ignore4)},
    {"_dbgSND_fn_vChangeVolumeAllObjectsWithFade", 16, Entry(&Ignore4)},
    {"_dbgSND_fn_vChangeVolumeObjectTypesButOneWithFade", 16, Entry(&Ignore4)},
    {"_dbgSND_fn_vGetSoundObjectInfo", 16, Entry(&Ignore4)},
    {"_dbgSND_fn_vUpdateObject", 16, Entry(&Ignore4)},
    {"_dbgSND_fn_vSetChanActive", 16, Entry(&Ignore4)},
    {"_dbgSND_fn_vSetRollOffObject", 16, Entry(&Ignore4)},
    {"_dbgSND_fn_vSetSwitchObject", 16, Entry(&Ignore4)},
    {"_dbgSND_fn_vChangeVolumeObjectWithFade", 20, Entry(&Ignore5)},
    {"_dbgSND_fn_vChangeVolumeAllObjectsButOneWithFade", 20, Entry(&Ignore5)},
    {"_dbgSND_fn_vChangeVolumeMTTChannelTrack", 20, Entry(&Ignore5)},
    {"_dbgSND_fn_vUpdateChan", 20, Entry(&Ignore5)},
    {"_dbgSND_fn_vUpdateObjOrientation", 20, Entry(&Ignore5)},
    {"_dbgSND_fn_vSetExtraParam", 20, Entry(&Ignore5)},
    {"_dbgSND_fn_vSendSoundRequest", 36, Entry(&ReleaseThirdHandle)},
    {"_dbgSND_fn_vSendSoundRequestOnChannel", 36, Entry(&ReleaseFourthHandle)},
};

// Must stay below g_astEntries: its constructor reads that table, and objects in one source file
// are initialised in the order of their definitions.
SND_cl_DebugEntryPoints g_oEntryPoints;

}  // namespace

// Fills in the defaults at once, so an entry can be looked up and called before Bind has run, or
// if it never does.
SND_cl_DebugEntryPoints::SND_cl_DebugEntryPoints()
{
    for (u32 i = 0; i < SND_C_ulDebugEntryCount; ++i)
        m_astEntries[i] = {g_astEntries[i].m_pfnDefault, g_astEntries[i].m_szName};
}

// Resolves every entry against the module. A null module is accepted and gives a table made up of
// defaults.
void SND_cl_DebugEntryPoints::Bind(HMODULE hModule)
{
    // Only the first call counts. That includes a call with a null module, after which a real
    // module is ignored while the flag is set.
    if (m_bBound)
        return;
    for (u32 i = 0; i < SND_C_ulDebugEntryCount; ++i) {
        // Reset for each entry, so that an export found in one round cannot leak into the next.
        SND_tdfnDebugEntry pfnEntry = nullptr;
        if (hModule) {
            char szDecorated[128];
            // Win32 __stdcall exports are named with an @ and the argument bytes at the end: the
            // row for _dbgSND_fn_vPauseObject with 8 bytes is looked up as
            // _dbgSND_fn_vPauseObject@8.
            std::snprintf(szDecorated, sizeof szDecorated, "%s@%u", g_astEntries[i].m_szName,
                          g_astEntries[i].m_ulArgumentBytes);
            // Each missing export is reported as an error of its own, so a module lacking three of
            // them gives three messages.
            pfnEntry = SND_fn_pGetDebugProcAddress(hModule, szDecorated);
        }
        // A missing export falls back to the default, so the pointer is not null and the other
        // entries still bind.
        m_astEntries[i].m_pfnEntry = pfnEntry ? pfnEntry : g_astEntries[i].m_pfnDefault;
    }
    m_bBound = true;
}

// Returns what is bound at the moment, an export or a default. The pointer is a snapshot: one
// fetched before Bind or Unbind keeps its old target.
SND_tdfnDebugEntry SND_cl_DebugEntryPoints::Find(const char* szName) const
{
    // A linear search with an exact, case-sensitive match. A null name matches nothing and ends in
    // nullptr, as does an unknown one.
    for (const SND_st_DebugEntryPoint& rEntry : m_astEntries)
        if (szName && std::strcmp(rEntry.m_szName, szName) == 0)
            return rEntry.m_pfnEntry;
    return nullptr;
}

// Reads the constant table instead of m_astEntries, so it gives the local default even while an
// export is bound.
SND_tdfnDebugEntry SND_cl_DebugEntryPoints::Default(const char* szName)
{
    for (const EntryDescription& rEntry : g_astEntries)
        if (szName && std::strcmp(rEntry.m_szName, szName) == 0)
            return rEntry.m_pfnDefault;
    return nullptr;
}

// Hands out the shared table by reference, so later binding shows up through it.
SND_cl_DebugEntryPoints& SND_fn_rGetDebugEntryPoints()
{
    return g_oEntryPoints;
}

void SND_fn_vBindDebugEntryPoints(HMODULE hModule)
{
    g_oEntryPoints.Bind(hModule);
}

// Call it before the module is unloaded, or the table keeps addresses of code that is gone. The
// module itself is not freed here.
void SND_fn_vUnbindDebugEntryPoints()
{
    // Assigning a fresh object replaces the bound flag along with the pointers.
    g_oEntryPoints = SND_cl_DebugEntryPoints();
}

// Looks up one export by its exact name, suffix included, and reports a failure to the user before
// returning null. It does not touch the table.
SND_tdfnDebugEntry SND_fn_pGetDebugProcAddress(HMODULE hModule, const char* szName)
{
    if (FARPROC pfnProc = GetProcAddress(hModule, szName))
        return reinterpret_cast<SND_tdfnDebugEntry>(pfnProc);
    // Zeroed so that the message shows an empty module name if the path cannot be read.
    char szModule[kModuleNameSize] = {};
    GetModuleFileNameA(hModule, szModule, sizeof szModule);
    char szMessage[kMessageSize];
    // At most the first 80 characters of the module path are printed, and snprintf cuts the whole
    // text to the buffer, so a long name cannot overrun it.
    std::snprintf(szMessage, sizeof szMessage, "Function cannot be loaded dynamically:\n%s\nfrom module %.80s",
                  szName ? szName : "", szModule);
    SND_fn_vDisplayError(8, szMessage);
    return nullptr;
}
