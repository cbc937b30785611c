#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"

#include "trov/core/trov_cell.h"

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
        const auto* pParts = Trov::CellToPointer<const u32>(SND_fn_ulResourceWord(pRes, SND_C_ulThemePartListOffset));
        const u32 ulParts = SND_fn_ulResourceWord(pRes, SND_C_ulThemePartCountOffset);
        s32 lLargest = 0;
        for (u32 i = 0; pParts && i < ulParts; ++i) {
            const auto* pPart =
                Trov::CellToPointer<const _tdstBlockResourceMem>(pParts[i * SND_C_ulThemePartRecordWords]);
            const s32 lCount = VoiceCount(pPart, ulDepth + 1);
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
