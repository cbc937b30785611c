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


// ---- banks: the bank lists, sound banks (type 20179) and bank groups
// (type 19915) ----

constexpr std::uint16_t kSoundBankType = 20179;
constexpr std::uint16_t kBankGroupType = 19915;
constexpr std::uint32_t kBankListMagic = 0x0013D4BF;

struct BankListRecord {
    std::uint32_t key = 0;
    std::vector<std::uint32_t> ids;
};
// Magic, bank count (the records' unless given), then each record's key,
// id count and ids.
Bytes WriteBankList(const std::vector<BankListRecord>& records, std::uint32_t magic = kBankListMagic,
                    std::int64_t bankCount = -1);

struct SoundBank {
    // Upper half 0 writes the old layout: 16 bytes after each source id and
    // after the RandomFX event id.
    std::uint32_t format = 0x10003;
    std::array<std::uint8_t, 3> spare{};
    std::uint8_t keyFlags = 0x02;  // 0x02: the bank key is written
    std::uint32_t bankKey = 0;
    float randomFx6 = 0.01f, angle = 45.0f;
    std::vector<std::uint32_t> sourceIds;
    float randomFx5 = 0.1f, randomFx4 = 0.0f;
    std::uint32_t randomFxEventId = 0xFFFFFFFFu;
    std::uint8_t volumeLine = 0, sourceKind = 1;
    float randomFx3 = 0.01f, randomFx2 = 0.0f;
    std::uint32_t randomFx1 = 0;
    float volume = 0.0f;  // written with format bit 0, with the pass-through
    std::uint8_t passThrough = 0;
};
Bytes WriteSoundBank(const SoundBank& bank);

struct BankGroupEntry {
    std::uint8_t index = 0;
    std::string name = "entry";
    std::uint32_t editorId = 0xFFFFFFFFu;
    std::array<std::uint32_t, 4> values{};  // in stream order
    std::uint8_t volumeLine = 0, channel = 0;
    // Lower half 2 carries the block below; upper half 0 writes the old
    // layout's extra fields (one of them a reference, oldReference).
    std::uint32_t format = 0x10002;
    std::uint32_t oldReference = 0xFFFFFFFFu;
    std::uint32_t flags = 0;
    float value = 0.0f;
    std::uint8_t hasObjects = 0;
    std::uint8_t objectListKind = 0;
    // Keys of the game objects, one reference each (-1: none); the count is
    // theirs unless given.
    std::vector<std::uint32_t> objects;
    std::int64_t objectCount = -1;
};

struct BankGroup {
    std::uint8_t flags = 0;  // 0x10: the group keeps bankKey
    std::uint32_t bankKey = 0xFFFFFFFFu;
    float radius = -1.0f;
    std::vector<BankGroupEntry> entries;
};
// The group's payload; its references (in the entries' order) go to
// *references.
Bytes WriteBankGroup(const BankGroup& group, std::vector<std::uint32_t>* references);
// A big-file entry of the group: payload and reference table.
Bytes MakeBankGroupEntry(const BankGroup& group);

// The sound component block of a game object's record. Keys are -1 when
// none; what the flags leave out is not written.
struct ObjectSoundComponent {
    float spare1 = 10.0f, spare2 = 15.0f, volume = 0.0f;
    std::uint32_t flags = 0;
    std::array<std::uint32_t, 10> slotGroups = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::uint32_t bankGroup = 0xFFFFFFFFu;  // the single slot (flag 0x40 clear)
    std::uint32_t bank = 0xFFFFFFFFu;       // flag 0x2
    std::uint32_t navShape = 0xFFFFFFFFu;   // flags 0x2 and 0x8
    std::uint8_t actionKind = 0;            // flag 0x8 without 0x2
    std::uint32_t action = 0xFFFFFFFFu;
    std::array<float, 4> rollOff{};         // flag 0x80, by element (written 0, 1, 3, 2)
    std::uint8_t useDefaultRollOff = 1;
};
// The block's bytes; its references, in order, go to *references.
Bytes WriteObjectSoundComponent(const ObjectSoundComponent& c, std::vector<std::uint32_t>* references);

// Sound actions (types 20112, 13968, 23184) and action lists (20097), each
// a big-file entry with its reference table. What the kind leaves out of
// the data is not written.
constexpr std::uint16_t kEventActionType = 20112;
constexpr std::uint16_t kMixPresetActionType = 13968;
constexpr std::uint16_t kVolumetricActionType = 23184;
constexpr std::uint16_t kActionListType = 20097;
struct EventAction {
    std::uint8_t flags = 0, kind = 3, trigger = 0;  // flags 0x40: the slot is written
    std::uint32_t target = 0xFFFFFFFFu;
    std::uint8_t entry = 0;
    float delay = 0.0f;
    std::uint8_t useCaller = 0;  // written for kind 3
    std::uint32_t slot = 0;
};
Bytes MakeEventAction(const EventAction& a);
struct MixPresetAction {
    std::uint8_t flags = 0, kind = 4, trigger = 0;
    std::uint32_t preset = 0xFFFFFFFFu;
    std::uint8_t curve = 0, restoreCurve = 0;
    float time = 0.0f, restoreTime = 0.0f, duration = -1.0f;
};
Bytes MakeMixPresetAction(const MixPresetAction& a);
struct VolumetricAction {
    std::uint8_t flags = 0, kind = 5, trigger = 0;
    std::uint32_t target = 0xFFFFFFFFu;
    float value01 = 0.0f, value02 = 0.0f;
    std::uint32_t value04 = 0;
    std::uint8_t mask = 0;
    float value08 = 0.0f, value10 = 0.0f, value20 = 0.0f;  // kinds 2 and 5
    std::uint32_t bank = 0xFFFFFFFFu, level = 2;           // kind 5
    float value40 = 0.0f;                                   // level 1 or more
    float time = 0.0f;                                      // level 2 or more, with the curve
    std::uint8_t curve = 0;
};
Bytes MakeVolumetricAction(const VolumetricAction& a);
// The count byte is the number of keys unless given.
Bytes MakeActionList(const std::vector<std::uint32_t>& actions, int count = -1);

}  // namespace KovaTools
