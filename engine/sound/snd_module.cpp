// The sound module's life: its init with the engine, the start of the sound
// engine once the main window exists, the frame task "Sound", the reset when
// a world is freed, the stop when graphics close, and its close with the
// engine.
#include <cstdio>
#include <cstring>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_micro.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_params.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_renderer_queries.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_engine.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_volumetric.h"
#include "engine/ai/ai_resources.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_engine.h"
#include "engine/foundation/eng_paths.h"
#include "engine/foundation/loa_loader.h"
#include "engine/sound/snd_archive.h"
#include "engine/sound/snd_banks.h"
#include "engine/sound/snd_callbacks.h"
#include "engine/sound/snd_engine_effects.h"
#include "engine/sound/snd_object_table.h"
#include "engine/sound/snd_sound.h"
#include "engine/sound/snd_bank_requests.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"
#include "trov/filesystem/trov_device.h"
#include "trov/filesystem/trov_filesystem.h"

namespace {

// The project settings object is the project's file, named by its id.
constexpr u32 kProjectId = SND_E_ADOT_ProjectSettings;
constexpr u32 kProjectAlignment = 2048;
constexpr f32 kMovieRampRate = 5.0f;  // the movie volume returns to 0 dB within 0.2 s

// The loader keeps every pending-work callback it is given, doubles too.
bool s_bWakeRegistered = false;
// Why the last start failed ("" when it did not).
const char* s_szStartFailure = "";

f64 Now()
{
    return ENG_fn_pdGetClock()->m_dTotalRealTime;
}

void Step(const char* szStep)
{
    ENG_fn_vEngineStep(szStep);
}

bool FileExists(const char* szPath)
{
    // Without a file system every file counts as absent. The mode itself is not used.
    Trov::FileSystem* pFs = Trov::GetFileSystem();
    u32 ulMode = 0;
    return pFs && pFs->GetFileMode(szPath, &ulMode);
}

// The whole file into a 2048-byte aligned block; false when it cannot be
// opened or read whole.
bool ReadProjectFile(const char* szPath, void** ppBuffer, u32* pulSize)
{
    Trov::FileSystem* pFs = Trov::GetFileSystem();
    // A file can only be open when there is a file system, so the close below needs no test of its
    // own.
    Trov::File* pFile = pFs ? pFs->Open(szPath, Trov::FileModeRead | Trov::FileModeShared) : nullptr;
    if (!pFile)
        return false;
    u64 ullSize = 0;
    // An empty file counts as a failure, and the upper limit of 2 GB less one byte keeps the casts
    // to 32 bits below exact.
    bool bRead = Trov::FileSystem::GetRemaining(pFile, &ullSize) && ullSize > 0 && ullSize <= 0x7FFFFFFFull;
    void* pBuffer = nullptr;
    u32 ulRead = 0;
    if (bRead) {
        pBuffer = Trov::GetDefaultAllocator()->AllocAligned(static_cast<u32>(ullSize), kProjectAlignment);
        // A read that succeeds but comes back short is a failure too.
        bRead = pBuffer && Trov::FileSystem::Read(pFile, static_cast<u32>(ullSize), pBuffer, &ulRead) &&
                ulRead == ullSize;
    }
    pFs->Close(pFile);
    // The caller's pointer and size are written only after a whole read. On failure the project
    // pointer in the context keeps the null it was given beforehand, which SND_fn_vStopSound
    // tests.
    if (!bRead) {
        Trov::Free(pBuffer);
        return false;
    }
    *ppBuffer = pBuffer;
    *pulSize = ulRead;
    return true;
}

// Clearing the handle makes a second call do nothing. The tracked ids start over at 1 together
// with the listener, as they do in SND_fn_vRecreateMicro.
void KillMicro()
{
    SND_st_ObjectSoundTable* t = g_pstObjectSoundTable;
    if (!g_pulNextTrackedId || !t || !t->m_hListener)
        return;
    SND_fn_vKillMicro(t->m_hListener);
    *g_pulNextTrackedId = 1;
    t->m_hListener = nullptr;
}

void AddMicro()
{
    SND_tdhMicro hMicro = SND_fn_hAddMicro();
    // The sound engine has its own value for no microphone; it is turned into null here because
    // the users of m_hListener test for null.
    if (hMicro == SND_fn_hNoMicro())
        hMicro = nullptr;
    if (g_pstObjectSoundTable)
        g_pstObjectSoundTable->m_hListener = hMicro;
}

// The result is dropped on purpose: the start goes on without the effects, and
// SND_fn_vResetSoundContext tries again as long as the registered byte is 0.
void RegisterEffects(SND_st_SoundContext* c)
{
    Step("SND_fn_bRegisterEngineEffects");
    SND_fn_bRegisterEngineEffects(c);
}

}  // namespace

// ---- init ----

void SND_fn_vInitSoundModule()
{
    // No step here reports a failure. A missing context or missing volume lines shows up in
    // SND_fn_bStartSound, which then refuses to start and gives the reason.
    g_pstSoundWorldRef = ENG_fn_pNewZeroed16<SND_st_SoundWorldRef>();
    g_pstSoundContext = SND_fn_pstCreateSoundContext();
    g_pulNextTrackedId = ENG_fn_pNewZeroed16<u32>();
    if (g_pulNextTrackedId)
        *g_pulNextTrackedId = 1;
    g_pstObjectSoundTable = SND_fn_pstCreateObjectSoundTable();
    g_pstVolumeLines = ENG_fn_pNewZeroed16<SND_st_VolumeLines>();
    // SND_fn_bStartSound fails unless m_ucLoaded is set on this object, so the volume lines have
    // to be loaded between this init and the start.
    if (g_pstVolumeLines)
        SND_fn_vResetVolumeLines(g_pstVolumeLines);
    SND_fn_vReserveBankEntryPools();

    // An entry of one of these types needs its callback to be built, so the registrations have to
    // come before any such entry is loaded.
    LOA_fn_lRegisterType(&SND_fn_pLoadSoundBankList, SND_C_uwTypeBankGroup);
    LOA_fn_lRegisterType(&SND_fn_pLoadVolumeLines, SND_C_uwTypeVolumeLines);
    LOA_fn_lRegisterType(&SND_fn_pLoadMixPreset, SND_C_uwTypeMixPreset);
    LOA_fn_lRegisterType(&SND_fn_pLoadSoundBank, SND_C_uwTypeSoundBank);
    LOA_fn_lRegisterType(&SND_fn_pLoadEventAction, SND_C_uwTypeEventAction);
    LOA_fn_lRegisterType(&SND_fn_pLoadMixPresetAction, SND_C_uwTypeMixPresetAction);
    LOA_fn_lRegisterType(&SND_fn_pLoadVolumetricAction, SND_C_uwTypeVolumetricAction);
    LOA_fn_lRegisterType(&SND_fn_pLoadActionList, SND_C_uwTypeActionList);
    // A preset leaves its loader with one reference; this gives the script resources the matching
    // function to drop it.
    AI_fn_vSetResourceRelease(AI_C_uwTypeMixPreset, &SND_fn_vReleaseMixPreset);
    AI_fn_vSetResourceRelease(AI_C_uwTypeBankList, &SND_fn_vReleaseBankGroup);
    AI_fn_vSetResourceRelease(AI_C_uwTypeBank, &SND_fn_vReleaseBankResource);
}

// ---- start ----

bool SND_fn_vLoadSoundProject(SND_st_SoundContext* c)
{
    SND_fn_vSetCurrentLanguage(ENG_fn_szGetLanguageName(c->m_ulLanguageId));
    c->m_szSoundDirectory[0] = 0;
    c->m_pvProjectBuffer = nullptr;
    // Both calls work on the same buffer, the data folder first. File names are appended to the
    // result without a separator, so it has to end in one. The id is written as eight hexadecimal
    // digits: 0x1234 would give 00001234.bao.
    ENG_fn_vGetDataFolder(c->m_szSoundDirectory);
    ENG_fn_vGetSoundFolder(c->m_szSoundDirectory);
    char szProject[SND_C_ulMaxPathLength + 16];
    std::snprintf(szProject, sizeof szProject, "%s%08x.bao", c->m_szSoundDirectory, kProjectId);
    SND_fn_vSetMasterDirectory(c->m_szSoundDirectory);
    u32 ulSize = 0;
    // An error left over from some earlier file operation would otherwise be reported as the
    // reason for this failure.
    Trov::Device::ForgetHostErrno();
    if (!FileExists(szProject) || !ReadProjectFile(szProject, &c->m_pvProjectBuffer, &ulSize)) {
        // The system's reason when the file system had one (a folder or a
        // loop of links in its place, no access).
        if (const int lError = Trov::Device::LastHostErrno()) {
            // Static because s_szStartFailure goes on pointing at the text after this function has
            // returned.
            static char s_szFailure[SND_C_ulMaxPathLength + 128];
            std::snprintf(s_szFailure, sizeof s_szFailure, "the sound project \"%s\" was not loaded: %s", szProject,
                          std::strerror(lError));
            s_szStartFailure = s_szFailure;
        }
        return false;
    }
    // The block stays with the context after loading; SND_fn_vStopSound unloads the object by its
    // id and only then frees the block.
    SNDObjectHandle hProject = SND_fn_hLoadAtomicObject(kProjectId, c->m_pvProjectBuffer, ulSize);
    if (SND_fn_bInitProject(hProject)) {
        // The handle is needed only up to the end of the init; the later unload goes by the
        // project's id and not by this handle.
        hProject.Release();
        return true;
    }
    // A project that loads but does not initialise takes the sound engine down with it: the stop
    // also frees the block and clears m_ucStarted.
    SND_fn_vStopSound(c);
    SND_cl_SoundLockGuard oLock;
    hProject.Release();
    return false;
}

bool SND_fn_bOpenSoundArchives(SND_st_SoundContext* c)
{
    SND_fn_vResetBankRequests();
    char szPath[SND_C_ulMaxPathLength + 16];
    std::snprintf(szPath, sizeof szPath, "%s%s", c->m_szSoundDirectory, "sound.big");
    SND_cl_SoundArchive* pBank = SND_fn_pGetBankDevice();
    if (!pBank || !pBank->Mount(szPath))
        return false;
    // Neither list is required: the results are not looked at, and the start goes on without them.
    SND_fn_bReadBankList("sndbf:BankList.dat", c->m_pstBankList);
    SND_fn_bReadBankList("sndbf:LocalisedBankList.dat", c->m_pstLocalisedBankList);
    std::snprintf(szPath, sizeof szPath, "%s%s", c->m_szSoundDirectory, "stream.big");
    // The stream archive is optional, but one that exists has to mount: a missing file answers
    // true, a damaged one that does not mount answers false.
    if (!FileExists(szPath))
        return true;
    SND_cl_SoundArchive* pStream = SND_fn_pGetStreamDevice();
    return pStream && pStream->Mount(szPath);
}

bool SND_fn_vCreateSoundObjectTypes(SND_st_SoundContext* c)
{
    SND_st_VolumeLines* p = g_pstVolumeLines;
    if (!p)
        return false;
    // The counts come from loaded data, so every loop here also stops at the size of its table.
    // Group values are set before the lines, whose object types are handed the address of their
    // group's engine value.
    for (u32 g = 0; g < p->m_ucGroupCount && g < SND_C_ulVolumeGroupCount; ++g)
        if (c->m_ucStarted)
            SND_fn_vSetVolumeGroupValue(static_cast<u8>(g), p->m_astGroups[g].m_fValue);
    // These two blocks are the same for every line and are filled once. The object type callbacks
    // depend on the line's distance callback and are filled again in the loop.
    _SND_tdstObjectTypeKeyCallbacks stKeys = {};
    SND_fn_vFillObjectTypeKeyCallbacks(&stKeys);
    SND_tdstVolumetricTypeDesc stVolumetric = {};
    SND_fn_vFillVolumetricTypeCallbacks(&stVolumetric);
    for (u32 i = 0; i < p->m_ucLineCount && i < SND_C_ulVolumeLineCount; ++i) {
        SND_st_VolumeLine& l = p->m_astLines[i];
        // A group index beyond the table leaves the line without a group.
        l.m_pstGroup = l.m_ucGroup < SND_C_ulVolumeGroupCount ? &p->m_astGroups[l.m_ucGroup] : nullptr;
        const SndReal* prExtra = l.m_pstGroup ? &l.m_pstGroup->m_rEngineValue : nullptr;
        _SND_tdstObjectTypeCallbacks stCallbacks = {};
        SND_fn_vFillObjectTypeCallbacks(&stCallbacks, l.m_ucDistanceCallback);
        l.m_hObjectType = SND_fn_hAddSoundObjectType(&stCallbacks, prExtra);
        l.m_hVolumetricType = SND_fn_hCreateVolumetricType(&stVolumetric, i, false);
        if (i == 0) {
            c->m_fMovieVolumeTarget = 0.0f;
            c->m_fMovieVolumeRate = (0.0f - c->m_fMovieVolume) * kMovieRampRate;
        }
        // The line's loaded volume goes in at once, without a fade. A preset's offsets are added
        // to it later, so presets must be applied after this.
        SND_fn_vSetVolumeLineVolume(c, static_cast<u8>(i), l.m_fVolume, 0.0f, 0);
        SND_fn_vSetSoundObjectTypeCallbacks(l.m_hObjectType, &stKeys);
        SND_fn_vInstallObjectTypeSingleCallbacks(l.m_hObjectType);
    }
    // Tells SND_fn_vStopSound that there are volumetric types to remove.
    p->m_ucTypesCreated = 1;
    std::snprintf(p->m_astChannels[0].m_szName, SND_C_ulVolumeNameLength, "%s", "no channel");
    // Channel 0 stands for no channel and keeps its fixed name, so the loop starts at 1.
    for (u32 ch = 1; ch < p->m_ucChannelCount && ch < SND_C_ulSoundChannelCount; ++ch)
        p->m_astChannels[ch].m_ucCurrent = 0;
    if (p->m_ulFlags & SND_C_ulLinesDefaultRollOff) {
        c->m_ucDefaultRollOff = 1;
        _SND_tdstRollOffParam stRollOff = {};
        // The loaded values are copied over the structure as raw bytes, so a change to either
        // side's size must stop the build.
        static_assert(sizeof stRollOff == sizeof p->m_afDefaultRollOff);
        std::memcpy(&stRollOff, p->m_afDefaultRollOff, sizeof stRollOff);
        SND_fn_vSetDefaultSoundRollOff(&stRollOff);
    }
    SND_fn_vInstallUserBusCallback();
    return true;
}

void SND_fn_vInstallRollOffCallbacks()
{
    const SND_st_VolumeLines* p = g_pstVolumeLines;
    // The object types must exist by now, so this runs after SND_fn_vCreateSoundObjectTypes.
    // Missing volume lines end the loop before its first pass.
    for (u32 i = 0; p && i < p->m_ucLineCount && i < SND_C_ulVolumeLineCount; ++i)
        SND_fn_vSetRetRollOffSoundObjectType(p->m_astLines[i].m_hObjectType, &SND_fn_bGetObjectRollOff);
}

const char* SND_fn_szStartFailure()
{
    // The text is a literal or a static buffer: the caller must not free it, and the next start
    // replaces it.
    return s_szStartFailure;
}

bool SND_fn_bStartSound(void* hInstance, void* hWindow)
{
    SND_st_SoundContext* c = g_pstSoundContext;
    // Has to be empty before the project is loaded, because an empty text is what tells that the
    // loading gave no reason of its own.
    s_szStartFailure = "";
    if (!c) {
        s_szStartFailure = "the sound module has no context (it did not initialise)";
        return false;
    }
    if (!g_pstVolumeLines || !g_pstVolumeLines->m_ucLoaded) {
        s_szStartFailure = "the volume lines were not loaded";
        return false;
    }
    if (!s_bWakeRegistered) {
        Step("LOA_fn_vAddPendingWorkCallback");
        LOA_fn_vAddPendingWorkCallback(&SND_fn_bWakeLoadUpdateThread);
        s_bWakeRegistered = true;
    }
    c->m_ulEnvironmentId = 0;
    // Every category starts enabled, one byte for each.
    std::memset(c->m_aucCategoryEnabled, 1, sizeof c->m_aucCategoryEnabled);
    SND_fn_vReleaseMixPresets(c);
    c->m_ulLanguageId = ENG_fn_ulGetLanguageId();

    Step("SND_fn_bInitSoundEngine");
    const SND_st_SoundEngineInit stInit{.m_hInstance = hInstance, .m_hWindow = hWindow, .m_szSoftDirectory = "."};
    if (!SND_fn_bInitSoundEngine(&stInit)) {
        c->m_ucStarted = 0;
        s_szStartFailure = "the sound engine did not start (no sound device)";
        return false;
    }
    // Set before anything else can fail, since SND_fn_vStopSound shuts the engine down only when
    // it finds this byte set. A failure to read the project or open the archives returns with the
    // engine still started.
    c->m_ucStarted = 1;
    Step("SND_fn_vLoadSoundProject");
    if (!SND_fn_vLoadSoundProject(c)) {
        // A more exact reason, with the system's own error, may be there already and is kept.
        if (!*s_szStartFailure)
            s_szStartFailure = "the sound project was not loaded";
        return false;
    }
    Step("SND_fn_bOpenSoundArchives");
    if (!SND_fn_bOpenSoundArchives(c)) {
        s_szStartFailure = "the sound archives did not open";
        return false;
    }
    // The microphone's four callbacks go in with the microphone.
    Step("SND_fn_hAddMicro");
    AddMicro();
    // Without the object sound table there is no stored listener, and null is passed.
    SND_fn_vInstallListenerCallbacks(g_pstObjectSoundTable ? g_pstObjectSoundTable->m_hListener : nullptr);
    RegisterEffects(c);
    if (SND_fn_bIsEaxSupported()) {
        Step("SND_fn_bSetEaxEnabled");
        SND_fn_bSetEaxEnabled(1);
    }
    // Keeps the position callbacks from being installed twice. The stop clears the byte, so a
    // later start installs them again.
    if (!c->m_ucVolumetricEnabled) {
        Step("SND_fn_bSetVolumetricPositionCallbacks");
        SND_fn_bSetVolumetricPositionCallbacks(&SND_fn_vGetListenerPosition, &SND_fn_vGetListenerUp);
        c->m_ucVolumetricEnabled = 1;
    }
    // Nothing can fail from here on; the lines' volumes, the groups' values
    // and the default preset below are set only on a ready context.
    c->m_ucReady = 1;
    Step("SND_fn_vCreateSoundObjectTypes");
    SND_fn_vCreateSoundObjectTypes(c);
    Step("SND_fn_vInstallRollOffCallbacks");
    SND_fn_vInstallRollOffCallbacks();
    Step("SND_fn_vApplyMixPreset");
    // Comes last because it adds the preset's offsets to the line volumes set while the types were
    // made. Without a default preset it does nothing.
    SND_fn_vApplyMixPreset(c->m_pstDefaultMixPreset, 0, 0.0f, 0.0f, 0, 0.0f);
    return true;
}

// ---- frame ----

void SND_fn_vSoundTaskWork()
{
    ENG_fn_pdGetClock();
    if (g_pstObjectSoundTable)
        if (WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld())
            GAO_fn_vForEachInSlice(pWorld->m_stCategoryArray, GAO_C_eCategorySound,
                                   [](GAO_st_GameObject* pObject) { SND_fn_vUpdateObjectSlotSounds(pObject); });
    // The objects' own sounds have been updated by now, so their changes come before this frame's
    // SND_fn_vSynchroSound.
    if (g_pstSoundContext && g_pstSoundContext->m_ucStarted)
        SND_fn_vUpdateSound(g_pstSoundContext);
}

void SND_fn_vUpdateSound(SND_st_SoundContext* c)
{
    if (!c || !c->m_ucReady)
        return;
    // One reading of the time serves the whole pass, so every expiry, hold and delay in a frame is
    // measured against the same moment.
    const f64 dNow = Now();
    SND_fn_vExpireMixPresets(c, dNow);

    SND_fn_vRemoveRecordsWhere<SND_st_VolumeRestore>(&c->m_stVolumeRestores, [&](const SND_st_VolumeRestore& r) {
        // A record made at 100 s with a hold of 2 s waits until the first frame at or after 102 s.
        // The line then fades back to the stored volume, and answering true removes the record.
        if (dNow < r.m_dStart + r.m_fHold)
            return false;
        SND_fn_vSetVolumeLineVolume(c, r.m_ucLine, r.m_fVolume, r.m_fFade, r.m_ulCurve);
        return true;
    });
    // Ended requests go before the delayed plays, which may add new ones.
    SND_fn_vDropEndedRequests(c);
    // A play made here only adds to the request records, never to these.
    SND_fn_vRemoveRecordsWhere<SND_st_DelayedPlay>(&c->m_stDelayedPlays, [&](const SND_st_DelayedPlay& d) {
        // The delay is only looked at once a frame, so a play due at 10.5 s starts with the first
        // frame from then on.
        if (dNow < d.m_dStart + d.m_fDelay)
            return false;
        // The result is not looked at: the record goes even when the play fails, so nothing is
        // tried again.
        SND_fn_lPlaySoundEvent(d.m_pstObject, c, const_cast<u32*>(d.m_pulEvent), d.m_ucLine, d.m_ucChannel);
        return true;
    });
    if (c->m_ucVolumetricEnabled)
        SND_fn_vUpdateVolumetricObjects();
    // Runs after the volume changes and plays above so that they belong to this frame.
    SND_fn_vSynchroSound();
    SND_fn_vStepMovieVolume(c, dNow);
}

// ---- world reset ----

bool SND_fn_bIsSoundContextRunning(const SND_st_SoundContext* c)
{
    return c && c->m_ucReady;
}

// The old handle is not cleared, since SND_fn_hAddMicro's answer replaces it. The id counter is
// written without a test, so the caller must make sure it exists, as SND_fn_vResetSoundContext
// does.
void SND_fn_vRecreateMicro()
{
    if (g_pstObjectSoundTable && g_pstObjectSoundTable->m_hListener)
        SND_fn_vKillMicro(g_pstObjectSoundTable->m_hListener);
    *g_pulNextTrackedId = 1;
    AddMicro();
}

void SND_fn_vResetSoundContext(SND_st_SoundContext* c)
{
    if (!c || !c->m_ucReady)
        return;
    // Sounds are stopped before the object sound table they may be entered in is reset.
    SND_fn_lStopAllVolumeLines(c);
    c->m_dMovieVolumeTime = 0.0;
    if (g_pstObjectSoundTable)
        SND_fn_vResetObjectSoundTable(g_pstObjectSoundTable);
    std::memset(c->m_aucCategoryEnabled, 1, sizeof c->m_aucCategoryEnabled);
    // At 0 the default preset passes the priority test below whatever its own priority is.
    c->m_ucCurrentMixPriority = 0;
    // The default preset stays active from the start on, and an active preset
    // is only stamped again, not applied: it must be applied anew here.
    if (c->m_pstDefaultMixPreset)
        c->m_pstDefaultMixPreset->m_ucActive = 0;
    SND_fn_vApplyMixPreset(c->m_pstDefaultMixPreset, 0, 0.0f, 0.0f, 0, 0.0f);
    // The default preset keeps its slot, and emptying the others does not touch the lines, so the
    // offsets just applied stay.
    SND_fn_vReleaseMixPresets(c);
    // A restore still waiting would later write an old volume over the fresh ones, so the records
    // are dropped.
    c->m_stVolumeRestores.m_ulCount = 0;
    if (g_pulNextTrackedId)
        SND_fn_vRecreateMicro();
    // Reached when the registration at the start failed; this is the next attempt.
    if (c->m_ucStarted && !c->m_ucEffectsRegistered)
        SND_fn_bRegisterEngineEffects(c);
    // Switches and parameters only lose their count and keep their memory for reuse, while the
    // positions give theirs back.
    c->m_stGlobalSwitches.m_ulCount = 0;
    c->m_stGlobalParameters.m_ulCount = 0;
    ENG_fn_vArrayFree(&c->m_stSoundPositions);
}

u8 SND_fn_ucGetSlotEnable(const SND_st_SoundContext* c, u16 uwCategory)
{
    // Only categories 1 to 32 can be turned off.
    if (uwCategory == 0 || uwCategory > SND_C_ulSoundCategories)
        return 1;
    // Category 1 uses byte 0 and category 32 byte 31. Without a context these categories count as
    // turned off, while the ones outside the range were already answered with 1.
    return c ? c->m_aucCategoryEnabled[uwCategory - 1] : 0;
}

// ---- stop, reset and close ----

void SND_fn_vStopSound(SND_st_SoundContext* c)
{
    SND_st_VolumeLines* p = g_pstVolumeLines;
    if (p && p->m_ucTypesCreated) {
        for (u32 i = 0; i < p->m_ucLineCount && i < SND_C_ulVolumeLineCount; ++i) {
            if (p->m_astLines[i].m_hVolumetricType)
                SND_fn_vRemoveVolumetricType(static_cast<SND_tdhVolumetricType>(p->m_astLines[i].m_hVolumetricType));
            // The handle is cleared so that it cannot be removed a second time.
            p->m_astLines[i].m_hVolumetricType = nullptr;
        }
        p->m_ucTypesCreated = 0;
    }
    // The banks the freed world gave back may still wait in the queue for the
    // load and update thread's next pass: the sound engine must find their
    // objects unloaded when it goes, so that pass is done here, first.
    if (c && c->m_ucStarted)
        SND_fn_vProcessBankRequests(c);
    // Unmounted only after the bank pass above, and even when there is no context.
    for (SND_cl_SoundArchive* pArchive : {SND_fn_pGetBankDevice(), SND_fn_pGetStreamDevice()})
        if (pArchive)
            pArchive->Unmount();
    if (!c)
        return;
    // The load and update thread may be loading a bank's objects: the sound
    // engine goes only once its pass is over, and no pass starts meanwhile.
    std::lock_guard<std::recursive_mutex> oBankGuard(SND_fn_roGetBankLock());
    // The object is unloaded before the memory it was loaded from is freed. The null left behind
    // lets a second stop skip this.
    if (c->m_pvProjectBuffer) {
        SND_fn_vUnloadAtomicObject(kProjectId);
        Trov::Free(c->m_pvProjectBuffer);
        c->m_pvProjectBuffer = nullptr;
    }
    // The microphone belongs to the sound engine, so it has to go while the engine is still there.
    KillMicro();
    if (c->m_ucStarted) {
        // Volumetric objects go before the engine for the same reason. Clearing the byte also
        // makes the next start install the position callbacks again.
        if (c->m_ucVolumetricEnabled) {
            SND_fn_vDestroyAllVolumetricObjects();
            c->m_ucVolumetricEnabled = 0;
        }
        SND_fn_vDesInitSoundEngine();
        SND_fn_vUnregisterEngineEffects(c);
    }
    ENG_fn_vArrayFree(&c->m_stVolumetricSounds);
    c->m_ucStarted = 0;
}

void SND_fn_vResetSoundModule()
{
    SND_st_VolumeLines* p = g_pstVolumeLines;
    u8 ucTypesCreated = 0;
    if (p) {
        // The object is not freed but reset in place, so the loader must first forget it as the
        // loaded entry.
        if (p->m_ucLoaded)
            BIG_fn_bForgetObject(p);
        // Carried across the reset because the engine's types live on: if the byte were lost,
        // SND_fn_vStopSound would not remove the volumetric types.
        ucTypesCreated = p->m_ucTypesCreated;
        SND_fn_vResetVolumeLines(p);
    }
    if (g_pstSoundContext)
        SND_fn_vReleaseMixPresets(g_pstSoundContext);
    if (p)
        p->m_ucTypesCreated = ucTypesCreated;
}

void SND_fn_vCloseSoundModule()
{
    // The context goes first. Its destruction ends the load and update thread, so no bank pass can
    // be running when the entry pools are freed further down.
    SND_fn_vDestroySoundContext();
    ENG_fn_vAlignedFree16(g_pstSoundWorldRef);
    // Null here is what makes SND_fn_bIsSoundRunning answer false after the close.
    g_pstSoundWorldRef = nullptr;
    ENG_fn_vAlignedFree16(g_pulNextTrackedId);
    g_pulNextTrackedId = nullptr;
    if (g_pstObjectSoundTable) {
        SND_fn_vDestroyObjectSoundTable(g_pstObjectSoundTable);
        g_pstObjectSoundTable = nullptr;
    }
    ENG_fn_vAlignedFree16(g_pstVolumeLines);
    g_pstVolumeLines = nullptr;
    SND_fn_vFreeBankEntryPools();
    Uninit();
}

// ---- the world's view ----

SND_st_SoundContext* SND_fn_pstGetSoundContext()
{
    return g_pstSoundContext;
}

// True from the module's init to its close, whether or not the sound engine itself started.
// SND_fn_bIsSoundContextRunning is the test for a ready context.
bool SND_fn_bIsSoundRunning()
{
    return g_pstSoundWorldRef != nullptr;
}

void SND_fn_vSetWorldEntry(s32 lIndex, u32 ulKey)
{
    if (!g_pstSoundWorldRef)
        return;
    // The index is stored unsigned, so -1 is kept as 0xFFFFFFFF.
    g_pstSoundWorldRef->m_ulKeyIndex = static_cast<u32>(lIndex);
    g_pstSoundWorldRef->m_ulBigFileKey = ulKey;
}
