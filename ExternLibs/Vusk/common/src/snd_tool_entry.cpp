#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

namespace {

// Themes are not parts of themes; the depth only stops a damaged block from
// looping for ever.
constexpr u32 kMaxThemeDepth = 4;

bool HasPositionedTracks(const _tdstBlockResourceMem* pRes)
{
    for (u32 i = 0; const SND_st_TrackRecord* pTrack = SND_fn_pstGetTrackRecord(pRes, i); ++i)
        if (pTrack->m_ulTrackKind != SND_C_ulTrackMode2D)
            return true;
    return false;
}

s32 VoiceCount(const _tdstBlockResourceMem* pRes, u32 ulDepth)
{
    if (!pRes)
        return 0;
    switch (pRes->m_ulType) {
    case SND_C_ulResourceSample:
    case SND_C_ulResourceType9:
        return 1;
    case SND_C_ulResourceMultitrack: {
        if (!HasPositionedTracks(pRes))
            return 1;
        s32 lCount = 0;
        for (u32 i = 0; const SND_st_TrackRecord* pTrack = SND_fn_pstGetTrackRecord(pRes, i); ++i)
            if (pTrack->m_ulChannelCount == 1 && pTrack->m_ulTrackKind != SND_C_ulTrackMode2D)
                ++lCount;
        return lCount;
    }
    case SND_C_ulResourceTheme: {
        if (ulDepth >= kMaxThemeDepth)
            return 0;
        u32 ulParts = 0;
        const SND_st_ThemePartRecord* pParts = SND_fn_pstGetThemeParts(pRes, &ulParts);
        s32 lLargest = 0;
        for (u32 i = 0; i < ulParts; ++i) {
            const s32 lCount = VoiceCount(SND_fn_pstGetLoadedResource(pParts[i].m_ulPart), ulDepth + 1);
            if (lCount > lLargest)
                lLargest = lCount;
        }
        return lLargest;
    }
    default:
        return 0;
    }
}

}  // namespace

s32 SND_fn_lToolGetVoiceCount(const _tdstBlockResourceMem* pRes)
{
    return VoiceCount(pRes, 0);
}

namespace {

SND_tdpfnTransitionCallback g_pfnNextPart = nullptr;
SND_tdpfnTransitionCallback g_pfnPartChanged = nullptr;

}  // namespace

void SND_fn_vToolSetNextPartCallback(SND_tdpfnTransitionCallback pfnCallback)
{
    SND_cl_ToolLockGuard lock;
    g_pfnNextPart = pfnCallback;
}

void SND_fn_vToolSetPartChangedCallback(SND_tdpfnTransitionCallback pfnCallback)
{
    SND_cl_ToolLockGuard lock;
    g_pfnPartChanged = pfnCallback;
}

SND_tdpfnTransitionCallback SND_fn_pfnToolGetNextPartCallback()
{
    SND_cl_ToolLockGuard lock;
    return g_pfnNextPart;
}

SND_tdpfnTransitionCallback SND_fn_pfnToolGetPartChangedCallback()
{
    SND_cl_ToolLockGuard lock;
    return g_pfnPartChanged;
}

void SND_fn_vToolUpdate()
{
    if (CToolManager* pManager = SND_fn_pGetToolManager())
        pManager->Update();
    SND_fn_vUpdateThemeMutes();
}
