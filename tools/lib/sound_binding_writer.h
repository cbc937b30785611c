#pragma once
// Writer of the engine's sound resources: the volume-lines resource (type
// 19758) and mix presets (type 19896), field by field as their readers take
// them. Every optional part is written exactly when its flag says so, so a
// description with any flag combination gives a resource the reader accepts.
#include "tools/lib/big_writer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace KovaTools {

constexpr std::uint16_t kVolumeLinesType = 19758;
constexpr std::uint16_t kMixPresetType = 19896;

struct VolumeGroup {
    std::string name;
    float value = 0.0f;
    std::uint32_t handle = 0xFFFFFFFFu;
};

struct VolumeLine {
    std::string name;
    float volume = 0.0f;
    std::uint8_t group = 0;
    std::uint8_t playWithoutPosition = 0;
    std::uint8_t distanceCallback = 0;  // written with flag 0x4
    std::uint8_t spare = 0;             // written with flag 0x8
};

struct SoundChannel {
    std::string name;
    std::uint8_t limit = 3;
    std::uint8_t spare = 0;
    std::uint8_t spare2 = 0;
};

struct ReverbPreset {
    std::uint32_t effectId = 0;
    std::uint32_t priority = 0;
    std::string name = "Unused";
};

struct VolumeLines {
    // Flags below 256 that are not 0 are written as one byte; others as a
    // 0 byte and the full word.
    std::uint32_t flags = 0x10;
    bool wideFlags = false;  // the 0 byte and the word even for a small value
    std::vector<VolumeGroup> groups;
    std::vector<VolumeLine> lines;
    // Channel 0 is never written: entries from 1 on, the count being
    // channels.size() + 1.
    std::vector<SoundChannel> channels;
    std::array<float, 4> defaultRollOff{};  // flag 0x1
    std::array<std::string, 2> titles;      // flag 0x2
    // Flag 0x80:
    float nearDistance = 6.0f, farDistance = 20.0f;
    std::array<std::string, 32> categories;
    std::uint32_t flags2 = 0;
    // flags2 0x1: ten words for each of the 40 lines (missing ones 0).
    std::vector<std::array<std::uint32_t, 10>> effectWords;
    // flags2 0x2: 32 presets (missing ones default).
    std::vector<ReverbPreset> reverbPresets;
};
Bytes WriteVolumeLines(const VolumeLines& lines);

struct MixPreset {
    std::vector<float> groupOffsets;
    std::vector<float> lineOffsets;
    std::uint8_t priority = 0;
    // Bit 0 set: the suspends-lower byte follows.
    std::uint8_t flags = 1;
    std::uint8_t suspendsLower = 0;
};
Bytes WriteMixPreset(const MixPreset& preset);

}  // namespace KovaTools
