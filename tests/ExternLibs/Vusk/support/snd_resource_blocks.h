#pragma once
// Resource memory blocks as the lower half meets a loaded resource, built in
// memory for the tests that shape a block word by word (track records, theme
// parts, marker lists), and entered in the upper half's own object table.
// The blocks live as long as the upper half's scope that keeps them.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <vector>

namespace snd_fake {

struct TrackDescription {
    u32 m_ulChannels = 1;
    u32 m_ulKind = 2;
    u32 m_ulRate = 44100;
    u32 m_ulDataFormat = 1;  // PCM
    SndReal m_rVolume = 0;   // dB
};

struct ResourceDescription {
    u32 m_ulType = SND_C_ulResourceSample;
    u32 m_ulEditorId = 0x20000001;
    u32 m_ulPanEnable = 1;                  // samples
    std::vector<TrackDescription> m_Tracks;  // multitracks
    u32 m_ulSoftware = 1;                    // samples: mixed by the manager
};

// A theme's part record and block (snd_theme_block.h).
struct ThemePartDescription {
    u32 m_ulPart = 0;  // resource entry
    u32 m_ulGroupStart = 0;
    u32 m_ulGroupEnd = 0;
    u32 m_ulRepeatCount = 0;
};

struct ThemeDescription {
    u32 m_ulEditorId = 0x50000001;
    std::vector<ThemePartDescription> m_Parts;
    u32 m_ulStartIndex = 0;
    u32 m_ulPlayCount = 1;
    u32 m_ulEndPart = 0;
    u32 m_ulMode = 0;
    u32 m_ulMuteImmediate = 0;
    u32 m_ulTrackMask = 0;
    u32 m_ulMuteCurve = 0;
    f32 m_fMuteTime = 0.0f;
    f32 m_fUnmuteTime = 0.0f;
    u32 m_ulNotify = 0;
    u32 m_ulNotifyValue = 0;
};

class ResourceBlocks {
public:
    explicit ResourceBlocks(UpperHalfScope& rUpperHalf) : m_rUpperHalf(rUpperHalf) {}

    // A loaded block made from the description; answers its entry.
    u32 AddResource(const ResourceDescription& description);
    u32 AddTheme(const ThemeDescription& description);
    static _tdstBlockResourceMem* GetResource(u32 ulEntry);
    static void SetResourceWord(u32 ulEntry, u32 ulByteOffset, u32 ulValue);
    u32 KeepBytes(const void* pBytes, u32 ulSize) { return m_rUpperHalf.KeepBytes(pBytes, ulSize); }

private:
    UpperHalfScope& m_rUpperHalf;
};

}  // namespace snd_fake
