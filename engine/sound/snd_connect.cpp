/*
 * Hooks the sound binding into other modules by handing them function pointers, so they can call
 * it through a table. The world's table is built whole here and passed by address. The loader's
 * and the video module's tables are shared with other entries, so each is fetched, changed in its
 * sound entries and set again. Two further calls then connect the archives and the bank loads.
 */
#include "engine/sound/snd_connect.h"

#include "engine/graphicdxkit/vid_video.h"
#include "engine/sound/snd_archive.h"
#include "engine/sound/snd_bank_requests.h"
#include "engine/sound/snd_sound.h"
#include "engine/world/gao_loader.h"
#include "engine/world/wor_module_calls.h"

void SND_fn_vConnect()
{
    // Static storage keeps the table alive after this function returns, so the address handed to
    // the world below stays valid for the whole run. A plain local would leave it dangling.
    static constexpr WOR_st_SoundCalls kSound{
        .m_pfnIsSoundContextRunning = &SND_fn_bIsSoundContextRunning,
        .m_pfnIsSoundRunning = &SND_fn_bIsSoundRunning,
        .m_pfnPlayObjectExclusiveSound = &SND_fn_lPlayObjectExclusiveSound,
        .m_pfnPlayObjectSound = &SND_fn_lPlayObjectSound,
        .m_pfnPlaySoundEvent = &SND_fn_lPlaySoundEvent,
        .m_pfnStopAllVolumeLines = &SND_fn_lStopAllVolumeLines,
        .m_pfnGetComponentSlotSound = &SND_fn_pGetComponentSlotSound,
        .m_pfnGetVolumetricSound = &SND_fn_pGetVolumetricSound,
        .m_pfnCreateObjectSoundComponent = &SND_fn_pstCreateObjectSoundComponent,
        .m_pfnGetSoundContext = &SND_fn_pstGetSoundContext,
        .m_pfnGetSlotUseCounter = &SND_fn_pulGetCategoryCounter,
        .m_pfnGetSlotEnable = &SND_fn_ucGetSlotEnable,
        .m_pfnStopSoundRequest = &SND_fn_ulStopSoundRequest,
        .m_pfnApplyMixPreset =
            [](void* pPreset, u8 ucCurve, f32 fTime, f32 fDuration, u8 ucRestoreCurve, f32 fRestoreTime) {
                // The world's table passes the preset as an untyped pointer, so this wrapper casts
                // it back. The caller must pass a real SND_st_MixPreset.
                SND_fn_vApplyMixPreset(static_cast<SND_st_MixPreset*>(pPreset), ucCurve, fTime, fDuration,
                                       ucRestoreCurve, fRestoreTime);
            },
        .m_pfnCopyObjectSoundComponent = &SND_fn_vCopyObjectSoundComponent,
        .m_pfnReleaseObjectSoundComponent = &SND_fn_vReleaseObjectSoundComponent,
        .m_pfnReleaseBankGroup = &SND_fn_vReleaseBankGroup,
        .m_pfnRemoveObjectVolumetricSound = &SND_fn_vRemoveObjectVolumetricSound,
        .m_pfnResetObjectSoundActions = &SND_fn_vResetObjectSoundActions,
        .m_pfnResetSoundContext = &SND_fn_vResetSoundContext,
        .m_pfnSetWorldEntry = &SND_fn_vSetWorldEntry,
        .m_pfnStopObjectSounds = &SND_fn_vStopObjectSounds,
    };
    WOR_fn_vSetSoundCalls(&kSound);

    // The sound block: read into an object's component, passed over for
    // objects read into nothing.
    GAO_st_LoadCalls stLoad = GAO_fn_stLoadCalls();
    // Only the two sound entries change in the fetched table. Starting from an empty one would
    // wipe the loader's other calls when it is set below.
    stLoad.m_pfnReadSound = &SND_fn_bReadObjectSoundComponent;
    stLoad.m_pfnSkipSound = &SND_fn_vSkipObjectSoundComponent;
    GAO_fn_vSetLoadCalls(&stLoad);

    // The sound engine's movie volume a movie starts with.
    VID_st_EngineCalls stVideo = VID_fn_stEngineCalls();
    // Fetched and written back for the same reason: the other video entries keep their values.
    stVideo.m_pfnGetSoundMovieVolume = &SND_fn_bGetMovieVolume;
    VID_fn_vSetEngineCalls(&stVideo);

    // The sound engine's file and stream hooks reach the two archives.
    SND_fn_vConnectArchives();
    // They read the language folder while a bank pass loads localised objects.
    SND_fn_vConnectBankLoads();
}
