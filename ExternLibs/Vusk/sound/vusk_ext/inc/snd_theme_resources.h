#pragma once
// Themes as resources: the load of a theme's disk block into the memory
// block the theme channels read (snd_theme_block.h), its play on the
// owner's theme channel, and the theme's row of g_aResourceTypeOps. The
// callers hold the sound lock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_block.h"

// The theme's own words past what the theme channels read.
constexpr u32 SND_C_ulThemeEndFlagOffset = 72;    // 0: the theme loops
constexpr u32 SND_C_ulThemeDurationOffset = 76;   // f32 seconds
constexpr u32 SND_C_ulThemeFadeTime1Offset = 80;  // sound-real seconds
constexpr u32 SND_C_ulThemeFadeCurve1Offset = 84;
constexpr u32 SND_C_ulThemeFadeTime2Offset = 88;
constexpr u32 SND_C_ulThemeFadeCurve2Offset = 92;
// A fade time that takes the project's default pair.
constexpr SndReal SND_C_rThemeDefaultFade = static_cast<SndReal>(0xFFFF0000);

// Disk part records are 20 bytes: the reference and four words, of which
// the theme channels keep the first three.
constexpr u32 SND_C_ulThemeDiskPartSize = 20;

// The type-5 load step: the part list packed into the channels' records with
// each part bound, the further reference bound as the end part, the fades
// resolved against the project's first and second default pairs. The loaded
// word: 1, or 0 when a list reaches past the data.
u32 SND_fn_bLoadThemeResource(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, u8* pData,
                              u32 ulDataSize);

// Plays on the owner's theme channel: a new channel for a new owner, the
// next playlist of the channel the owner already plays on. The playlist, or
// SND_C_hNoTypeVoice when a part is not loaded or the channel refuses it.
SND_tdhTypeVoice SND_fn_lPlayTheme(s32 lOwner, u32 ulResource, const _SoundParam* pParams, u32 ulOption1,
                                   s32 lOption2, const SND_st_EffectChainDescription* pInstance);

// The theme's row of the operation table, over the playlist a play answered.
// Without theme channels they do nothing and answer 0 or -1.0.
struct SND_st_ThemeVoiceOps {
    static void Pause(SND_tdhTypeVoice hVoice);
    static void Resume(SND_tdhTypeVoice hVoice);
    static s32 Update(SND_tdhTypeVoice hVoice, _SoundParam* pParams, const void* pGame,
                      const SND_st_EffectChainDescription* pInstance);
    static void Stop(SND_tdhTypeVoice hVoice);
    static f32 Time(SND_tdhTypeVoice hVoice);
    static s32 EndStep(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers);
    // 1, or 0 (error 0 reported) when the channel's markers fail.
    static s32 MarkerSync(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers);
};
