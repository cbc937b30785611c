#pragma once
// Writer of timeline resources (type 19633): the header, the tracks with
// their containers and keys, and the stored events. Container and key types
// add their own fields after the common ones (`fields`); references (object
// targets, and whatever a type takes from the entry's reference table) are
// gathered in the order the engine reads them.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/big_writer.h"

namespace KovaTools {

constexpr std::uint16_t kTypeTimeline = 19633;

struct TimelineKey {
    std::uint8_t type = 0;
    std::uint16_t triggerMask = 0xFFFF;
    float start = 0.0f;
    float end = 0.0f;
    std::string name;
    Bytes fields;                             // the fields of its type
    std::vector<std::uint32_t> references;    // its type's references, in order
};

struct TimelineContainer {
    std::uint8_t type = 0;
    float start = 0.0f;
    float end = 1.0f;
    std::vector<TimelineKey> keys;
    std::string name;
    std::uint32_t flags = 0;                  // bit 0 disables its keys
    Bytes fields;
    std::vector<std::uint32_t> references;    // taken after its keys' references
};

enum class TimelineTarget { Owner, Name, Object };

struct TimelineTrack {
    TimelineTarget target = TimelineTarget::Owner;
    std::uint16_t targetName = 0;             // TimelineTarget::Name
    std::uint32_t targetKey = 0;              // TimelineTarget::Object (a reference)
    std::vector<TimelineContainer> containers;
    std::string name;
    std::uint32_t flags = 0;
};

struct TimelineEvent {
    float time;
    std::uint16_t key;
    std::uint16_t container;
};

struct Timeline {
    std::uint32_t objectSize = 0;             // stored; the engine computes its own
    std::uint32_t stateSize = 0;
    float duration = 1.0f;
    std::vector<TimelineTrack> tracks;
    std::vector<TimelineEvent> events;        // stored events; none: the engine sorts its own
};

// The payload, and the references it reads, in order.
Bytes MakeTimelinePayload(const Timeline& timeline, std::vector<std::uint32_t>* references = nullptr);
// The entry (header, reference table, payload).
Bytes MakeTimeline(const Timeline& timeline);

// The fields of a sound key (type 2) after the common ones; its bank group
// is its one reference.
struct SoundKeyFields {
    std::uint16_t slotIndex = 0;
    std::uint8_t mode = 0;
    bool exclusive = false;
    bool flag = false;
    std::uint8_t soundIndex = 0;
    float value = 0.0f;
    std::uint32_t flags = 0;                  // bit 0: stop when the state is released
};
Bytes MakeSoundKeyFields(const SoundKeyFields& fields);

// A sound container (type 2) playing slot `slot` of its target's sound
// component, or (slot < 0) its own sound, the sound bank `soundKey`.
TimelineContainer MakeSoundContainer(std::vector<TimelineKey> keys, std::int32_t slot, std::uint32_t soundKey = 0);

// A timeline of `duration` seconds on its owner whose one sound key plays
// entry `soundIndex` of the bank group `bankGroupKey` through slot 0 of the
// owner's sound component, from `start` to `end`.
Timeline MakeSlotSoundTimeline(std::uint32_t bankGroupKey, std::uint8_t soundIndex, float start, float end,
                               float duration);

// Keys of the types that act on the world, with their fields and references.
// Type 0: the object `objectKey` and two words.
TimelineKey MakeObjectEventKey(float start, float end, std::uint32_t objectKey, std::uint32_t value0 = 0,
                               std::uint32_t value1 = 0);
// Type 4: the mix preset `presetKey` applied with its fields.
struct MixPresetKeyFields {
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    float c = 0.0f;
    float d = 0.0f;
    float e = 0.0f;
    float f = 0.0f;
};
TimelineKey MakeMixPresetKey(float start, float end, std::uint32_t presetKey, const MixPresetKeyFields& fields);
// Type 5: the animation `animationKey` requested with `requestValue`.
TimelineKey MakeAnimationKey(float start, float end, std::uint32_t animationKey, std::uint32_t requestValue);
// Type 6: the value answering an actor's pending signal.
TimelineKey MakeSignalKey(float start, float end, std::uint32_t value);
// Type 7: the camera setting `settingKey` blended in and out; a blend-out
// time is stored only when `flag` is not 0.
TimelineKey MakeCameraKey(float start, float end, std::uint32_t settingKey, std::uint32_t flag, float blendIn,
                          float blendOut, std::uint8_t value);

// The keys a timeline of every type names, one per kind of resource.
struct EveryTypeKeys {
    std::uint32_t target = 0;  // the first track's object (0: the owner)
    std::uint32_t object = 0;  // the object event key's game object
    std::uint32_t timeline = 0;  // the nested timeline key's
    std::uint32_t mixPreset = 0;
    std::uint32_t animation = 0;
    std::uint32_t cameraSetting = 0;
    std::uint32_t bankGroup = 0;  // the sound key's
    std::uint32_t soundBank = 0;  // the sound container's own sound
};

// A timeline holding every engine container type (0 plain, 1 with a value
// byte, 2 sound from a component slot and from its own sound) and every key
// type (0 to 7) with their fields, each naming its key of `keys`.
Timeline MakeEveryTypeTimeline(const EveryTypeKeys& keys);

}  // namespace KovaTools
