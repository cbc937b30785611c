#pragma once
// Writer of the sound engine's atomic object files (beside sound_writer, which
// writes the sound data itself): the 36-byte header with the kind at 32 and
// the payload; event blocks of the twelve types with their case tables and
// event lists; the 376-byte project description with its tables and SndToc.
// Switches write old versions and damaged sizes on purpose.
#include "tools/lib/big_writer.h"
#include "tools/lib/sound_writer.h"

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
    // Types 1, 5, 6, 7, 9 on a resource (editor id; -1 none); positioned, with
    // the project's roll-off (its own four distances -2.0).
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
    // The roll-off's four distances (bytes 324..339) start at -2.0: the
    // built-in default's, which a project that sets none plays by.
    std::map<std::uint32_t, std::uint32_t> words = {
        {324, 0xC0000000u}, {328, 0xC0000000u}, {332, 0xC0000000u}, {336, 0xC0000000u}};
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

// ---- resources: disk blocks with their data areas (samples and
// multitracks with their sound data come from sound_writer) ----

struct VuskRandomPart {
    std::uint32_t resource;  // editor id
    std::uint32_t weight;    // fraction of 65536
    std::uint32_t repeatAllowed = 1;
};

struct VuskCurve {
    std::uint32_t kind;       // 0 volume, 1 pitch, 2 the parameters' byte 8
    std::uint32_t parameter;  // game parameter id
    std::vector<std::pair<float, float>> points;
};

struct VuskLayer {
    std::uint32_t resource;  // editor id
    std::int32_t conditionBit = -1;
    std::uint32_t inverted = 0;
    std::vector<VuskCurve> curves;
};

struct VuskThemePart {
    std::uint32_t resource;  // editor id
    std::array<std::uint32_t, 4> words{};
};

// Parts as editor ids; each list starts the data area.
SoundResource VuskSequence(std::uint32_t editorId, std::vector<std::uint32_t> parts, std::uint32_t loopFlag = 0,
                           std::uint32_t loopStart = 0, std::uint32_t loopEnd = 0, std::uint32_t loopCount = 0,
                           float duration = -1.0f);
SoundResource VuskSwitch(std::uint32_t editorId, std::vector<std::pair<std::uint32_t, std::int32_t>> cases,
                         std::uint32_t switchIndex, std::int32_t defaultValue = -1, std::uint32_t reevaluate = 0);
SoundResource VuskRandom(std::uint32_t editorId, std::vector<VuskRandomPart> parts,
                         std::uint32_t silenceProbability = 0, std::uint32_t silenceAfterSilence = 1,
                         std::uint32_t shuffle = 0);
// The further reference after the parts (-1: none); fade times in 16.16
// seconds (0xFFFF0000: the project's default pair).
SoundResource VuskTheme(std::uint32_t editorId, std::vector<VuskThemePart> parts, std::uint32_t further = 0xFFFFFFFF,
                        std::uint32_t endFlag = 1, float duration = -1.0f, std::uint32_t fadeTime1 = 0,
                        std::uint32_t fadeCurve1 = 0, std::uint32_t fadeTime2 = 0, std::uint32_t fadeCurve2 = 0);
// Layers, then each layer's curves, then each curve's points.
SoundResource VuskMultiLayer(std::uint32_t editorId, std::vector<VuskLayer> layers);
SoundResource VuskSilence(std::uint32_t editorId, float duration);
Bytes WriteVuskResource(const SoundResource& resource);

}  // namespace KovaTools
