#pragma once
// Writer of the sound engine's atomic object files (beside sound_writer, which
// writes the sound data itself): the 36-byte header with the kind at 32 and
// the payload; event blocks of the twelve types with their case tables and
// event lists; the 376-byte project description with its tables and SndToc.
// Switches write old versions and damaged sizes on purpose.
#include "tools/lib/big_writer.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KovaTools {

constexpr std::uint32_t kVuskEventKind = 0x10000000;
constexpr std::uint32_t kVuskResourceKind = 0x20000000;
constexpr std::uint32_t kVuskSoundDataKind = 0x30000000;
constexpr std::uint32_t kVuskProjectKind = 0x40000000;

// The header (32 bytes the engine does not read, then the kind) and payload.
Bytes WriteVuskObject(std::uint32_t kind, const Bytes& payload);

struct VuskSwitchCase {
    std::uint32_t eventEditorId;
    std::int32_t value;
};

// One event: its 100-byte block (words by byte offset) and the data after it.
struct VuskEvent {
    std::array<std::uint32_t, 25> words{};
    std::vector<VuskSwitchCase> cases;  // type 11, written at listOffset
    std::vector<std::uint32_t> events;  // type 12, written at listOffset
    std::uint32_t listOffset = 0;       // in the event data
    int countOverride = -1;             // a damaged case or event count
    int payloadSize = -1;               // cut (or padded) to this many bytes

    VuskEvent& Set(std::uint32_t byteOffset, std::uint32_t value);
    VuskEvent& SetFloat(std::uint32_t byteOffset, float value);

    static VuskEvent Make(std::uint32_t editorId, std::uint32_t type);
    // Types 1, 5, 6, 7, 9 on a resource (editor id; -1 none); positioned.
    static VuskEvent Resource(std::uint32_t editorId, std::uint32_t type, std::uint32_t resource);
    static VuskEvent Stop(std::uint32_t editorId, std::uint32_t event);
    static VuskEvent StopNGo(std::uint32_t editorId, std::uint32_t stopped, std::uint32_t started);
    static VuskEvent Switch(std::uint32_t editorId, std::vector<VuskSwitchCase> cases, std::uint32_t defaultEvent);
    static VuskEvent Multi(std::uint32_t editorId, std::vector<std::uint32_t> events);
};

Bytes WriteVuskEventPayload(const VuskEvent& event);
Bytes WriteVuskEvent(const VuskEvent& event);

// A bank set of the project: its name and the names of its banks.
struct VuskBankSet {
    std::string name;
    std::vector<std::string> banks;
};

struct VuskProject {
    std::uint32_t version = 0x001C0000;
    std::uint32_t nameLength = 32;
    std::string mode = "ATOMIC";
    std::uint32_t localised = 0;
    std::uint32_t rendererKind = 1;
    std::uint32_t eventNames = 0;
    std::array<std::uint8_t, 16> projectId{};
    std::array<std::uint8_t, 16> secondId{};
    // Any other description word by byte offset (settings, fades, roll-off).
    std::map<std::uint32_t, std::uint32_t> words;
    std::vector<Bytes> reverbPresets;                           // 112 bytes each
    std::vector<Bytes> occlusionMaterials;                      // 44 bytes each
    std::vector<std::pair<std::string, std::uint32_t>> mttChannels;  // name, channel id
    std::vector<std::array<std::uint32_t, 4>> soundTextures;    // id, atomic id, two words
    std::vector<VuskBankSet> bankSets;
    std::array<std::uint32_t, 256> sndTocCounts{};              // 44-byte records per bucket
    std::uint32_t gap = 0;  // bytes between the description and its table data
    // Damage: a table field's {offset, count} written as given; an empty SndToc.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> tableOverrides;
    bool emptySndToc = false;
    int payloadSize = -1;

    VuskProject& Word(std::uint32_t byteOffset, std::uint32_t value);
    VuskProject& Float(std::uint32_t byteOffset, float value);
};

Bytes WriteVuskProjectPayload(const VuskProject& project);
Bytes WriteVuskProject(const VuskProject& project);

}  // namespace KovaTools
