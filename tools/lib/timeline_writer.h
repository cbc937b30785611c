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

}  // namespace KovaTools
