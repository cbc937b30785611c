/*
 * Starts, updates and shuts down the sound engine, and parses its version text. Initialisation and
 * the update run under the sound lock, and shutdown holds it for most of its frees. Each update
 * refreshes positions, walks the instance list, runs the resource layer and then hands out the
 * notifications gathered. Three flags carry the state between calls: whether the engine is
 * started, whether its resource layer came up, and whether an update is in progress.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_engine.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_listeners.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_micro.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_notifications.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_options.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"

#include "snd_event_instances_internal.h"
#include "trov/core/trov_number.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kEngineVersion = "28.0.0";
// Room for the version text with its closing zero: longer text is cut to 15 characters.
constexpr u32 kVersionChars = 16;

u32 g_ulStarted = 0;
u32 g_ulResourceLayer = 0;
u32 g_ulInUpdate = 0;

// Asks the object type's own callback whether the object still lives. The flag is only ever
// cleared here, and the type's existence is tested before its record is read.
void ReadAliveFlags(SND_st_Instance* pInstance)
{
    if (!pInstance->m_ulAlive || pInstance->m_ulObject == SND_C_ulNoObject ||
        !SND_fn_bObjectTypeExists(pInstance->m_hType))
        return;
    const _SND_tdstObjectTypeKeyCallbacks& rKeys = SND_fn_pGetObjectType(pInstance->m_hType)->m_stKeyCallbacks;
    if (rKeys.m_pfnAlive && !rKeys.m_pfnAlive(pInstance->m_ulObject, pInstance->m_lKey))
        pInstance->m_ulAlive = 0;
}

// Neighbours in the list with the same key, object and type form a group. Parameters are computed
// for the first of them and shared with the rest through the scratch record, so a run of three
// such instances costs one computation.
void UpdateInstances()
{
    _SoundParam* pScratch = SND_fn_pGetScratchParams();
    const u32 ulMicros = SND_fn_rGetMicros().GetCount();
    const SND_st_Instance* pGroup = nullptr;
    s32 lGroupKey = 0;
    u32 ulGroupObject = 0;
    SND_tdhObjectType hGroupType = 0;
    for (SND_st_Instance* pInstance = SND_fn_pGetInstanceList()->GetFirst(); pInstance;) {
        // Taken before the update by kind, which receives the address of an instance pointer and
        // may change it; pInstance is not read after that call. The group's key, object and type
        // are copied to locals for the same reason.
        SND_st_Instance* pNext = pInstance->m_pNext;
        ReadAliveFlags(pInstance);
        if (!pGroup || pInstance->m_lKey != lGroupKey || pInstance->m_ulObject != ulGroupObject ||
            pInstance->m_hType != hGroupType) {
            _SoundParam& rParams = pInstance->m_stParams;
            rParams.m_ulHeardByCount = ulMicros;
            SND_fn_vStampRequest(pInstance, &rParams);
            if (SND_fn_bInstanceFollowsObject(pInstance))
                SND_fn_vComputeObjectParams(&rParams, pInstance->m_ulObject, pInstance->m_hType, pInstance->m_pCache);
            *pScratch = rParams;
            pGroup = pInstance;
            lGroupKey = pInstance->m_lKey;
            ulGroupObject = pInstance->m_ulObject;
            hGroupType = pInstance->m_hType;
        }
        SND_st_Instance* pSlot = pInstance;
        // The scratch parameters go back into the instance only when the update returns nonzero,
        // and into the one pSlot then points to.
        if (SND_fn_lUpdateInstanceByKind(&pSlot, pScratch))
            pSlot->m_stParams = *pScratch;
        pInstance = pNext;
    }
}

// Ends only because each destroyed instance leaves the list; one that stayed at the head would
// loop forever.
void DestroyAllInstances()
{
    while (SND_st_Instance* p = SND_fn_pGetInstanceList()->GetFirst())
        SND_fn_vDestroyInstance(&p);
}

}  // namespace

bool SND_fn_bIsSoundEngineStarted()
{
    return g_ulStarted != 0;
}

void SND_fn_vSetSoundEngineStarted(bool bStarted)
{
    g_ulStarted = bStarted ? 1 : 0;
}

// Returns true only if the resource layer came up. The engine is marked started even when it did
// not, so SND_fn_vDesInitSoundEngine still has work to do after that kind of false. A null pInit
// gives the current directory and no window.
bool SND_fn_bInitSoundEngine(const SND_st_SoundEngineInit* pInit)
{
    SND_fn_vEnterCriticalSectionThreadSnd_();
    // Without its locks the engine would run its threads unguarded.
    if (!SND_fn_bAreSoundLocksCreated()) {
        SND_fn_vQuitCriticalSectionThreadSnd();
        return false;
    }
    SND_fn_vInitErrorSnd();
    Init();
    SND_fn_vSetSoftDirectory(pInit && pInit->m_szSoftDirectory ? pInit->m_szSoftDirectory : ".");
    SND_fn_vReadIniOptions();
    SND_fn_hAddSoundObjectType(nullptr, nullptr);
    SND_fn_vKillAllMicros();
    SND_fn_vSetObjectCallbacks(nullptr);
    DestroyAllInstances();
    RD_st_StartParameters stStart = {};
    stStart.m_hWindow = pInit ? static_cast<HWND>(pInit->m_hWindow) : nullptr;
    const u32 ulLayer = SND_fn_bInitResourceLayer(&stStart);
    SND_fn_vSeedRandom();
    SND_fn_bInitProjectSettings();
    SND_fn_bInitSndToc();
    g_ulStarted = 1;
    g_ulResourceLayer = ulLayer == 1 ? 1 : 0;
    SND_fn_vQuitCriticalSectionThreadSnd();
    return g_ulResourceLayer != 0;
}

void SND_fn_vSynchroSound()
{
    SND_fn_vEnterCriticalSectionThreadSnd_();
    const u32 ulWasInUpdate = g_ulInUpdate;
    if (ulWasInUpdate)
        SND_fn_vDisplayError(3, "");
    g_ulInUpdate = 1;
    // A re-entered update leaves the instances to the update it interrupted:
    // that one's walk holds pointers into the list.
    if (!ulWasInUpdate)
        SND_fn_vRefreshFollowedPositions();
    SND_fn_vFillMicroRecord();
    if (!ulWasInUpdate)
        UpdateInstances();
    // Pending notifications are taken under the lock but dispatched after this call has left it,
    // so that handlers do not run inside this call's own hold on it.
    SND_st_PendingNotifications* pPending = SND_fn_pTakePendingNotifications();
    SND_fn_vSynchroResourceLayer();
    // The mixer's reference changes made while this update held the lock.
    SND_fn_vApplyPutOffReferences();
    // The earlier value is put back rather than 0: after a nested update, the outer one must still
    // count as running.
    g_ulInUpdate = ulWasInUpdate;
    SND_fn_vQuitCriticalSectionThreadSnd();
    SND_fn_vDispatchNotifications(pPending);
}

void SND_fn_vDesInitSoundEngine()
{
    if (!g_ulStarted)
        return;
    // Cleared first, so a second call returns at once.
    g_ulStarted = 0;
    SND_fn_vKillAllMicros();
    SND_fn_vEnterCriticalSectionThreadSnd_();
    SND_fn_vKillAllObjectTypes();
    SND_fn_vFreeObjectTypes();
    SND_fn_vFreeSoundObjects();
    SND_fn_bDesInitDataLoadSnd();
    // The project settings and the table of contents are freed here only if the resource layer
    // came up at the start.
    if (g_ulResourceLayer) {
        SND_fn_vFreeProjectSettings();
        SND_fn_vDesInitSndToc();
        SND_fn_vDesInitResourceLayer();
    }
    SND_fn_vDesInitSndData();
    SND_fn_vFreeNotificationMaps();
    SND_fn_vToolFree();
    SND_fn_vFreeListenerRegistries();
    SND_fn_vQuitCriticalSectionThreadSnd();
    SND_fn_vDesInitThreadSnd();
    Uninit();
    SND_fn_vDesInitErrorSnd();
    SND_fn_vFreeDebugLibrary();
}

u32 SND_fn_bGetEngineVersion(u32* pulMajor, u32* pulMinor, u32* pulPatch)
{
    return SND_fn_bParseVersion(pulMajor, pulMinor, pulPatch, kEngineVersion);
}

// Splits "2.5.7" into 2, 5 and 7, and returns the patch number, not a success flag: "28.0.0"
// returns 0. The three outputs are zeroed first, so null text or text without a dot leaves them at
// 0.
u32 SND_fn_bParseVersion(u32* pulMajor, u32* pulMinor, u32* pulPatch, const char* szVersion)
{
    *pulMajor = *pulMinor = *pulPatch = 0;
    if (!szVersion)
        return 0;
    // A leading 'M' is reported, but parsing goes on.
    if (szVersion[0] == 'M')
        SND_fn_vDisplayErrorEx(8, "Sound engine version cannot begin with the character 'M'.",
                               SND_C_ulErrorLevelError);
    // A copy is needed because the dots are overwritten with zeros to end each part. The last byte
    // is left zero by the strncpy limit.
    char acCopy[kVersionChars] = {};
    std::strncpy(acCopy, szVersion, kVersionChars - 1);
    char* pDot = std::strchr(acCopy, '.');
    if (!pDot)
        return *pulPatch;
    *pDot = 0;
    *pulMajor = Trov::TextToU32(acCopy);
    char* pMinor = pDot + 1;
    pDot = std::strchr(pMinor, '.');
    if (!pDot)
        return *pulPatch;
    *pDot = 0;
    *pulMinor = Trov::TextToU32(pMinor);
    *pulPatch = Trov::TextToU32(pDot + 1);
    return *pulPatch;
}
