#pragma once
// A theme's memory block (resource type 5): the parts it plays in order with
// their repeat groups, how its passes repeat, the part it ends on, its
// multitrack track mutes and its own notification. Every reader of a theme
// (voice counts, the transition voice's first part, the theme channels) reads
// it through these names.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"

// One part record of a theme (16 bytes).
struct SND_st_ThemePartRecord {
    u32 m_ulPart;        // the part's resource: an object-table entry, 0 names none
    u32 m_ulGroupStart;  // non-zero: a repeat group starts here
    u32 m_ulGroupEnd;    // non-zero: the group ends here (included)
    u32 m_ulRepeatCount; // times a group start adds its group
};
static_assert(sizeof(SND_st_ThemePartRecord) == 16);

// Memory block bytes of a theme.
constexpr u32 SND_C_ulThemePartListOffset = 20;     // cell of the part records
constexpr u32 SND_C_ulThemePartCountOffset = 24;
constexpr u32 SND_C_ulThemeStartIndexOffset = 28;   // passes after the first start here
constexpr u32 SND_C_ulThemePlayCountOffset = 32;    // passes; 0: loops for ever
constexpr u32 SND_C_ulThemeEndPartOffset = 36;      // entry of the end part, 0: none
constexpr u32 SND_C_ulThemeModeOffset = 40;
constexpr u32 SND_C_ulThemeMuteImmediateOffset = 44;
constexpr u32 SND_C_ulThemeTrackMaskOffset = 48;    // bit n: track n is muted
constexpr u32 SND_C_ulThemeMuteCurveOffset = 52;
constexpr u32 SND_C_ulThemeMuteTimeOffset = 56;     // f32 seconds
constexpr u32 SND_C_ulThemeUnmuteTimeOffset = 60;   // f32 seconds
constexpr u32 SND_C_ulThemeNotifyFlagOffset = 64;
constexpr u32 SND_C_ulThemeNotifyValueOffset = 68;

// The mode word of a theme whose multitrack track mutes follow its playlists.
constexpr u32 SND_C_ulThemeModeTrackMutes = 3;

// The part records of a theme and their count; null (count 0) for a block
// that is not a theme or has no parts.
const SND_st_ThemePartRecord* SND_fn_pstGetThemeParts(const _tdstBlockResourceMem* pTheme, u32* pulCount);
// The block of the theme's first part, null when it has none or it is not
// loaded.
const _tdstBlockResourceMem* SND_fn_pstGetFirstThemePart(const _tdstBlockResourceMem* pTheme);
