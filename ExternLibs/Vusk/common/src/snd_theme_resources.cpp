/*
 * Converts a theme's stored record into the words of its in-memory block, starts themes on the
 * channel list and forwards the voice operations of a playing theme to that list. Loading rewrites
 * the part records in place inside the data block, and the in-memory block then points into that
 * same data. Starting a theme first checks that its parts are loaded, then hands over to the
 * channel list, whose playlist pointer becomes the voice handle. The voice operations cast that
 * handle back, and while no channel list exists they do nothing or answer a fixed value.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_resources.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_access.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/core/trov_cell.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Stored in place of a data offset when a theme has no end part.
constexpr u32 kNone = 0xFFFFFFFFu;

// Keeps the bit pattern instead of converting the value: 1.0f gives 0x3F800000, not 1. Copying
// bytes avoids the aliasing rule that a pointer cast would break.
u32 FloatWord(f32 fValue)
{
    u32 ulWord;
    std::memcpy(&ulWord, &fValue, sizeof ulWord);
    return ulWord;
}

// Meaningful only for a handle that SND_fn_lPlayTheme made from a playlist; SND_C_hNoTypeVoice is
// not filtered out here.
SThemePlaylist* Playlist(SND_tdhTypeVoice hVoice)
{
    return reinterpret_cast<SThemePlaylist*>(hVoice);
}

bool HasChannels()
{
    return SND_fn_pGetThemeChannelList() != nullptr;
}

}  // namespace

// Answers 1 when the theme is loaded and 0 when its offsets do not fit the data. The range checks
// come before the first write, so a refused theme leaves pMem and pData as they were.
u32 SND_fn_bLoadThemeResource(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, u8* pData,
                              u32 ulDataSize)
{
    const u32 ulCount = SND_fn_ulDiskWord(pDisk, 44);
    const u32 ulList = pDisk->m_ulListOffset;
    const u32 ulFurther = SND_fn_ulDiskWord(pDisk, 48);
    // A theme with neither parts nor an end part needs no data, so pData may be null in that case
    // alone. Otherwise the whole part list, and the single four-byte word of the end part, must
    // lie within ulDataSize.
    if ((ulCount && (!pData || !SND_fn_bDataHolds(ulDataSize, ulList, ulCount, SND_C_ulThemeDiskPartSize))) ||
        (ulFurther != kNone && (!pData || !SND_fn_bDataHolds(ulDataSize, ulFurther, 1, 4)))) {
        SND_fn_vReportInvalidResource(pDisk->m_ulEditorId);
        return 0;
    }
    // The channels' records are shorter than the stored ones: packing them
    // forward in place never overwrites a record not yet read.
    for (u32 i = 0; i < ulCount; ++i) {
        // Widening the index before the multiplication keeps the byte offset from wrapping at 32
        // bits.
        const u8* pStored = pData + ulList + u64(i) * SND_C_ulThemeDiskPartSize;
        // Part 0 is read from and written to the same address, so the four words are gathered in a
        // local before anything is stored. The first word changes from a stored reference to a
        // bound resource; the other three are carried over.
        const SND_st_ThemePartRecord stPart = {SND_fn_ulBindResource(SND_fn_ulDataWord(pStored, 0)),
                                               SND_fn_ulDataWord(pStored, 4), SND_fn_ulDataWord(pStored, 8),
                                               SND_fn_ulDataWord(pStored, 12)};
        std::memcpy(pData + ulList + u64(i) * sizeof(SND_st_ThemePartRecord), &stPart, sizeof stPart);
    }
    // The list stays inside pData, so that block has to live as long as the theme's in-memory
    // block is used. A theme without parts gets 0 instead of a pointer.
    SND_fn_vSetResourceWord(pMem, SND_C_ulThemePartListOffset,
                            ulCount ? Trov::PointerToCell(pData + ulList) : 0);
    SND_fn_vSetResourceWord(pMem, SND_C_ulThemePartCountOffset, ulCount);
    SND_fn_vSetResourceWord(pMem, SND_C_ulThemeStartIndexOffset, SND_fn_ulDiskWord(pDisk, 68));
    SND_fn_vSetResourceWord(pMem, SND_C_ulThemePlayCountOffset, SND_fn_ulDiskWord(pDisk, 72));
    // Bound like the parts; 0 marks a theme without an end part.
    SND_fn_vSetResourceWord(pMem, SND_C_ulThemeEndPartOffset,
                            ulFurther == kNone ? 0 : SND_fn_ulBindResource(SND_fn_ulDataWord(pData, ulFurther)));
    SND_fn_vSetResourceWord(pMem, SND_C_ulThemeModeOffset, SND_fn_ulDiskWord(pDisk, 84));
    SND_fn_vSetResourceWord(pMem, SND_C_ulThemeNotifyFlagOffset, SND_fn_ulDiskWord(pDisk, 80));
    SND_fn_vSetResourceWord(pMem, SND_C_ulThemeEndFlagOffset, SND_fn_ulDiskWord(pDisk, 32));
    SND_fn_vSetResourceWord(pMem, SND_C_ulThemeDurationOffset, SND_fn_ulDiskWord(pDisk, 36));

    // A fade time of -1.0 takes the project's pair: the first fade the
    // first default pair, the second the second.
    struct Fade {
        // Byte offset of the time in the stored record. The curve is the word right after it, so
        // the pairs lie at 52 and 56, and at 60 and 64.
        u32 m_ulDiskTime;
        u32 m_ulTimeWord;
        u32 m_ulCurveWord;
    };
    const Fade astFades[2] = {{52, SND_C_ulThemeFadeTime1Offset, SND_C_ulThemeFadeCurve1Offset},
                              {60, SND_C_ulThemeFadeTime2Offset, SND_C_ulThemeFadeCurve2Offset}};
    for (u32 i = 0; i < 2; ++i) {
        // The word holds a signed value, and the cast back to SndReal is what lets it match the
        // negative default marker.
        SndReal rTime = static_cast<SndReal>(SND_fn_ulDiskWord(pDisk, astFades[i].m_ulDiskTime));
        u32 ulCurve = SND_fn_ulDiskWord(pDisk, astFades[i].m_ulDiskTime + 4);
        // The default replaces time and curve together: a curve stored beside the marker is
        // dropped.
        if (rTime == SND_C_rThemeDefaultFade) {
            rTime = SND_fn_rGetDefaultFadeTime(i);
            ulCurve = SND_fn_ulGetDefaultFadeCurve(i);
        }
        SND_fn_vSetResourceWord(pMem, astFades[i].m_ulTimeWord, static_cast<u32>(rTime));
        SND_fn_vSetResourceWord(pMem, astFades[i].m_ulCurveWord, ulCurve);
    }
    // The channels fade the multitrack tracks they mute with the first pair
    // and those they unmute with the second.
    SND_fn_vSetResourceWord(pMem, SND_C_ulThemeMuteCurveOffset,
                            SND_fn_ulResourceWord(pMem, SND_C_ulThemeFadeCurve1Offset));
    // The fade words hold SndReal times, whereas the mute and unmute words hold the bits of a
    // float in the same 32-bit slot. This has to follow the loop, because it reads the resolved
    // times back and so picks up the project's defaults as well.
    SND_fn_vSetResourceWord(pMem, SND_C_ulThemeMuteTimeOffset,
                            FloatWord(SND_fn_fConvertRealTimeToFloatTime(static_cast<SndReal>(
                                SND_fn_ulResourceWord(pMem, SND_C_ulThemeFadeTime1Offset)))));
    SND_fn_vSetResourceWord(pMem, SND_C_ulThemeUnmuteTimeOffset,
                            FloatWord(SND_fn_fConvertRealTimeToFloatTime(static_cast<SndReal>(
                                SND_fn_ulResourceWord(pMem, SND_C_ulThemeFadeTime2Offset)))));
    return 1;
}

// Starts a theme and answers its playlist as a voice handle, or SND_C_hNoTypeVoice on failure. One
// part that is not loaded refuses the whole theme before the channel list is touched, so no theme
// starts and then stalls on that part. pParams must not be null, since its object and object type
// go into the request.
SND_tdhTypeVoice SND_fn_lPlayTheme(s32 lOwner, u32 ulResource, const _SoundParam* pParams, u32 ulOption1,
                                   s32 lOption2, const SND_st_EffectChainDescription* pInstance)
{
    u32 ulCount = 0;
    const SND_st_ThemePartRecord* pParts = SND_fn_pstGetThemeParts(SND_fn_pstGetResourceBlock(ulResource), &ulCount);
    for (u32 i = 0; i < ulCount; ++i) {
        const _tdstBlockResourceMem* pPart = SND_fn_pstGetResourceBlock(pParts[i].m_ulPart);
        if (!pPart || !pPart->m_ulLoaded) {
            char acText[128];
            std::snprintf(acText, sizeof acText, "Part 0x%08x of Theme 0x%08x is not loaded.",
                          SND_fn_ulGetEntryObjectId(pParts[i].m_ulPart), SND_fn_ulGetEntryObjectId(ulResource));
            SND_fn_vDisplayErrorEx(8, acText, SND_C_ulErrorLevelError);
            return SND_C_hNoTypeVoice;
        }
    }
    if (!HasChannels())
        return SND_C_hNoTypeVoice;
    // The request's notifications go under its object type, with its owner.
    const SND_st_ThemeRequest stRequest = {{pParams->m_ulObject, static_cast<s32>(pParams->m_ulObjectType)},
                                           SND_C_ulThemeNoJump};
    // The owner is a 32-bit integer travelling in a pointer parameter; intptr_t widens it to
    // pointer size first, sign included.
    SThemePlaylist* pPlaylist =
        SND_fn_pAddThemeToChannel(reinterpret_cast<void*>(static_cast<std::intptr_t>(lOwner)), ulResource, pParams,
                                  &stRequest, ulOption1, lOption2, pInstance);
    const auto hVoice = reinterpret_cast<SND_tdhTypeVoice>(pPlaylist);
    // A null playlist becomes the no-voice value, so callers have a single failure value to test.
    return hVoice == 0 ? SND_C_hNoTypeVoice : hVoice;
}

// ---- the theme's row ----

void SND_st_ThemeVoiceOps::Pause(SND_tdhTypeVoice hVoice)
{
    if (HasChannels())
        CThemeChannelList::Pause(Playlist(hVoice));
}

void SND_st_ThemeVoiceOps::Resume(SND_tdhTypeVoice hVoice)
{
    if (HasChannels())
        CThemeChannelList::Resume(Playlist(hVoice));
}

// The unnamed pointer has no use for a theme. The result is that of ApplyParams, or 0 without
// channels.
s32 SND_st_ThemeVoiceOps::Update(SND_tdhTypeVoice hVoice, _SoundParam* pParams, const void*,
                                 const SND_st_EffectChainDescription* pInstance)
{
    return HasChannels() ? CThemeChannelList::ApplyParams(Playlist(hVoice), pParams, 0, pInstance) : 0;
}

void SND_st_ThemeVoiceOps::Stop(SND_tdhTypeVoice hVoice)
{
    if (HasChannels())
        CThemeChannelList::Stop(Playlist(hVoice));
}

// Answers -1.0 instead of a time when there is no channel list, which keeps it apart from a theme
// standing at 0.
f32 SND_st_ThemeVoiceOps::Time(SND_tdhTypeVoice hVoice)
{
    return HasChannels() ? CThemeChannelList::GetTime(Playlist(hVoice)) : -1.0f;
}

s32 SND_st_ThemeVoiceOps::EndStep(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers)
{
    return HasChannels() ? CThemeChannelList::UpdateMarkers(Playlist(hVoice), pMarkers) : 0;
}

// Looks the markers up by the id of the playlist's theme and narrows the answer to 1 or 0.
s32 SND_st_ThemeVoiceOps::MarkerSync(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers)
{
    if (!HasChannels())
        return 0;
    return SND_fn_bGetThemeWaveMarkers(Playlist(hVoice)->m_hTheme.GetId(), pMarkers) ? 1 : 0;
}
