/*
 * Builds resource blocks in zeroed memory that the upper half's scope keeps, and enters them in
 * the object table. A caller gets back an entry number, not a pointer, and later changes go
 * through that entry by byte offset. A theme is first made as a bare resource, then its words are
 * written over the zeros. Lists such as tracks and parts lie in kept blocks of their own, which
 * the resource refers to by cell.
 */
#include "ExternLibs/Vusk/support/snd_resource_blocks.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "trov/core/trov_cell.h"

#include <cstring>
#include <utility>

namespace snd_fake {

u32 ResourceBlocks::AddResource(const ResourceDescription& description)
{
    // Zeroed, so a word that is not set below reads 0.
    auto* pRes = static_cast<_tdstBlockResourceMem*>(m_rUpperHalf.KeepZeroed(sizeof(_tdstBlockResourceMem)));
    pRes->m_ulEditorId = description.m_ulEditorId;
    pRes->m_ulType = description.m_ulType;
    pRes->m_ulLoaded = 1;
    if (description.m_ulType == SND_C_ulResourceSample) {
        SND_fn_vSetResourceWord(pRes, SND_C_ulSamplePanEnableOffset, description.m_ulPanEnable);
        SND_fn_vSetResourceWord(pRes, SND_C_ulSampleSoftwareOffset, description.m_ulSoftware);
    }
    // A multitrack without tracks gets no list: its track count and list words stay 0 from the
    // zeroed block.
    if (description.m_ulType == SND_C_ulResourceMultitrack && !description.m_Tracks.empty()) {
        // One block for the whole list, the records back to back: three tracks take 3 *
        // sizeof(SND_st_TrackRecord) bytes.
        const u32 ulBytes = static_cast<u32>(description.m_Tracks.size() * sizeof(SND_st_TrackRecord));
        auto* pTracks = static_cast<SND_st_TrackRecord*>(m_rUpperHalf.KeepZeroed(ulBytes));
        for (size_t i = 0; i < description.m_Tracks.size(); ++i) {
            pTracks[i].m_ulChannelCount = description.m_Tracks[i].m_ulChannels;
            pTracks[i].m_ulTrackKind = description.m_Tracks[i].m_ulKind;
            pTracks[i].m_ulSampleRate = description.m_Tracks[i].m_ulRate;
            pTracks[i].m_ulDataFormat = description.m_Tracks[i].m_ulDataFormat;
            pTracks[i].m_rVolume = description.m_Tracks[i].m_rVolume;
        }
        SND_fn_vSetResourceWord(pRes, SND_C_ulMultitrackTrackCountOffset, static_cast<u32>(description.m_Tracks.size()));
        // The block holds the list as a 32-bit cell, not as a pointer. The list lives as long as
        // the block, since the same scope keeps both.
        SND_fn_vSetResourceWord(pRes, SND_C_ulMultitrackTrackListOffset, Trov::PointerToCell(pTracks));
    }
    return m_rUpperHalf.AddObject(pRes);
}

u32 ResourceBlocks::AddTheme(const ThemeDescription& description)
{
    ResourceDescription resource;
    // Neither the sample nor the multitrack branch of AddResource applies to this type, so the
    // theme's own words are still 0 when the entry comes back.
    resource.m_ulType = SND_C_ulResourceTheme;
    resource.m_ulEditorId = description.m_ulEditorId;
    const u32 ulTheme = AddResource(resource);
    // Gathered in a local vector first; KeepBytes then copies the records into memory that
    // outlives this call.
    std::vector<SND_st_ThemePartRecord> records;
    for (const ThemePartDescription& part : description.m_Parts)
        records.push_back({part.m_ulPart, part.m_ulGroupStart, part.m_ulGroupEnd, part.m_ulRepeatCount});
    // Gives the bits of the float, not its value converted: 1.0f becomes 0x3F800000, where a cast
    // would give 1.
    auto floatWord = [](f32 f) {
        u32 ul;
        std::memcpy(&ul, &f, sizeof ul);
        return ul;
    };
    // Pairs of byte offset and value. An empty part list is written as 0 rather than as the cell
    // of an empty block, in step with its count of 0.
    const std::pair<u32, u32> words[] = {
        {SND_C_ulThemePartListOffset,
         records.empty() ? 0 : KeepBytes(records.data(), static_cast<u32>(records.size() * sizeof records[0]))},
        {SND_C_ulThemePartCountOffset, static_cast<u32>(records.size())},
        {SND_C_ulThemeStartIndexOffset, description.m_ulStartIndex},
        {SND_C_ulThemePlayCountOffset, description.m_ulPlayCount},
        {SND_C_ulThemeEndPartOffset, description.m_ulEndPart},
        {SND_C_ulThemeModeOffset, description.m_ulMode},
        {SND_C_ulThemeMuteImmediateOffset, description.m_ulMuteImmediate},
        {SND_C_ulThemeTrackMaskOffset, description.m_ulTrackMask},
        {SND_C_ulThemeMuteCurveOffset, description.m_ulMuteCurve},
        {SND_C_ulThemeMuteTimeOffset, floatWord(description.m_fMuteTime)},
        {SND_C_ulThemeUnmuteTimeOffset, floatWord(description.m_fUnmuteTime)},
        {SND_C_ulThemeNotifyFlagOffset, description.m_ulNotify},
        {SND_C_ulThemeNotifyValueOffset, description.m_ulNotifyValue},
    };
    for (const auto& [ulOffset, ulValue] : words)
        SetResourceWord(ulTheme, ulOffset, ulValue);
    return ulTheme;
}

_tdstBlockResourceMem* ResourceBlocks::GetResource(u32 ulEntry)
{
    // Looked up in the object table at each call, so the entry must still be registered.
    return static_cast<_tdstBlockResourceMem*>(SND_fn_pGetEntryObject(ulEntry));
}

void ResourceBlocks::SetResourceWord(u32 ulEntry, u32 ulByteOffset, u32 ulValue)
{
    SND_fn_vSetResourceWord(GetResource(ulEntry), ulByteOffset, ulValue);
}

}  // namespace snd_fake
