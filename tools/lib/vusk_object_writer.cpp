/*
 * Builds object files in memory: a payload writer lays out an event, project or resource, and
 * WriteVuskObject puts the header with its kind in front. Events and projects are filled by
 * chained setters and factories, and their list offsets and counts are worked out only when the
 * payload is written. The resource builders instead fill the data area at once and then set the
 * disk block words that describe it. Put carries most of this, both overwriting words already
 * reserved and appending new ones at the end.
 */
#include "tools/lib/vusk_object_writer.h"

#include <cstring>

namespace KovaTools {

namespace {

constexpr std::uint32_t kHeaderSize = 36;
constexpr std::uint32_t kEventBlock = 100;
constexpr std::uint32_t kDescSize = 376;

// Stores the word lowest byte first, so 0x0A0B0C0D becomes 0D 0C 0B 0A. The buffer grows with
// zeros when the word does not fit, which is why passing the current size as the offset appends.
void Put(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    if (bytes.size() < offset + 4)
        bytes.resize(offset + 4);
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies the float's bit pattern instead of converting its value: -2.0 gives 0xC0000000, not an
// integer.
std::uint32_t FloatBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A negative size leaves the buffer alone, zero empties it, and a size above the current one pads
// with zeros.
void Resize(Bytes& bytes, int size)
{
    if (size >= 0)
        bytes.resize(static_cast<std::size_t>(size));
}

}  // namespace

Bytes WriteVuskObject(std::uint32_t kind, const Bytes& payload)
{
    Bytes bytes(kHeaderSize, 0);
    Put(bytes, 32, kind);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

VuskEvent& VuskEvent::Set(std::uint32_t byteOffset, std::uint32_t value)
{
    // The offset must be below 100, since the block has 25 words. The division picks the word that
    // holds the byte: 72 is word 18.
    words[byteOffset / 4] = value;
    return *this;
}

VuskEvent& VuskEvent::SetFloat(std::uint32_t byteOffset, float value)
{
    return Set(byteOffset, FloatBits(value));
}

VuskEvent VuskEvent::Make(std::uint32_t editorId, std::uint32_t type)
{
    VuskEvent event;
    event.Set(0, editorId).Set(4, type);
    return event;
}

VuskEvent VuskEvent::Resource(std::uint32_t editorId, std::uint32_t type, std::uint32_t resource)
{
    VuskEvent event = Make(editorId, type);
    event.Set(8, resource).Set(72, 1);
    if (type == 1)
        event.Set(16, 0x10000);  // pitch factor 1.0
    // Its own roll-off's four distances at -2.0: each the project's.
    const std::uint32_t rollOff = type == 1 ? 28 : 24;
    // Type 1 takes bytes 28 to 43 and the other types 24 to 39, because type 1 has its pitch
    // factor at 16 and its distances one word later.
    for (std::uint32_t i = 0; i < 4; ++i)
        event.Set(rollOff + 4 * i, 0xC0000000u);
    return event;
}

VuskEvent VuskEvent::Stop(std::uint32_t editorId, std::uint32_t stopped)
{
    // Set returns a reference to the temporary made by Make; returning by value copies it before
    // that temporary ends.
    return Make(editorId, 2).Set(8, stopped);
}

VuskEvent VuskEvent::StopNGo(std::uint32_t editorId, std::uint32_t stopped, std::uint32_t started)
{
    return Make(editorId, 4).Set(8, stopped).Set(12, started);
}

VuskEvent VuskEvent::Switch(std::uint32_t editorId, std::vector<VuskSwitchCase> switchCases,
                            std::uint32_t defaultEvent)
{
    VuskEvent event = Make(editorId, 11);
    // Only the default goes in here. The list's offset and count, at 20 and 24, are set by
    // WriteVuskEventPayload.
    event.Set(16, defaultEvent);
    event.cases = std::move(switchCases);
    return event;
}

VuskEvent VuskEvent::Multi(std::uint32_t editorId, std::vector<std::uint32_t> list)
{
    VuskEvent event = Make(editorId, 12);
    event.events = std::move(list);
    return event;
}

Bytes WriteVuskEventPayload(const VuskEvent& event)
{
    // Works on a copy, so filling in the list fields leaves the caller's event as it was.
    VuskEvent block = event;
    Bytes data;
    // The type word alone is enough to enter this branch, so a switch without cases still gets its
    // offset and a zero count. Cases win over an event list when both are filled, and the event
    // list is then not written.
    if (!event.cases.empty() || block.words[1] == 11) {
        block.Set(20, event.listOffset);
        block.Set(24, event.countOverride >= 0 ? std::uint32_t(event.countOverride) : std::uint32_t(event.cases.size()));
        // The list offset counts from the end of the 100-byte block, and the bytes before the list
        // are zero. An offset of 8 with two 12-byte cases gives 32 bytes of data and a payload of
        // 132.
        data.resize(event.listOffset, 0);
        for (const VuskSwitchCase& c : event.cases) {
            Put(data, data.size(), c.eventEditorId);
            Put(data, data.size(), 0);
            Put(data, data.size(), static_cast<std::uint32_t>(c.value));
        }
    } else if (!event.events.empty() || block.words[1] == 12) {
        block.Set(8, event.listOffset);
        block.Set(12, event.countOverride >= 0 ? std::uint32_t(event.countOverride) : std::uint32_t(event.events.size()));
        data.resize(event.listOffset, 0);
        for (std::uint32_t id : event.events)
            Put(data, data.size(), id);
    }
    Bytes bytes(kEventBlock, 0);
    for (std::size_t i = 0; i < block.words.size(); ++i)
        Put(bytes, 4 * i, block.words[i]);
    bytes.insert(bytes.end(), data.begin(), data.end());
    // Applied to block and list together, so a size under 100 cuts into the block itself.
    Resize(bytes, event.payloadSize);
    return bytes;
}

Bytes WriteVuskEvent(const VuskEvent& event)
{
    return WriteVuskObject(kVuskEventKind, WriteVuskEventPayload(event));
}

VuskProject& VuskProject::Word(std::uint32_t byteOffset, std::uint32_t value)
{
    // Keyed by the byte offset itself, unlike the event's word index; setting the same offset
    // again replaces the value.
    words[byteOffset] = value;
    return *this;
}

VuskProject& VuskProject::Float(std::uint32_t byteOffset, float value)
{
    return Word(byteOffset, FloatBits(value));
}

Bytes WriteVuskProjectPayload(const VuskProject& project)
{
    // The free words go in first, so the named fields written after them win at the same offset: a
    // word set at 136 is overwritten by the localised flag.
    Bytes desc(kDescSize, 0);
    for (const auto& [offset, value] : project.words)
        Put(desc, offset, value);
    Put(desc, 0, project.version);
    Put(desc, 4, project.nameLength);
    // The mode has the 128 bytes from 8 to 135; copying at most 127 leaves the last one for the
    // terminating zero.
    std::memcpy(desc.data() + 8, project.mode.data(), project.mode.size() < 127 ? project.mode.size() : 127);
    Put(desc, 136, project.localised);
    // Tells where the table data begins in the payload, and must agree with the resize that adds
    // the gap below: a gap of 8 gives 384. Table offsets count from that point.
    Put(desc, 184, kDescSize + project.gap);
    Put(desc, 256, project.rendererKind);
    Put(desc, 340, project.eventNames);
    std::memcpy(desc.data() + 344, project.projectId.data(), 16);
    std::memcpy(desc.data() + 360, project.secondId.data(), 16);

    Bytes data;
    // Must run before the table's records are appended, because it takes the current end of the
    // data as their offset. Two reverb presets give {0, 2} and 224 bytes, so a single occlusion
    // material after them gets {224, 1}. An empty table gets offset 0.
    auto table = [&](std::uint32_t field, std::size_t count) {
        Put(desc, field, static_cast<std::uint32_t>(count ? data.size() : 0));
        Put(desc, field + 4, static_cast<std::uint32_t>(count));
    };
    table(208, project.reverbPresets.size());
    for (const Bytes& r : project.reverbPresets) {
        Bytes record = r;
        // Pads or cuts the record to its fixed stride, without which later records would be read
        // from the wrong place.
        record.resize(112, 0);
        data.insert(data.end(), record.begin(), record.end());
    }
    table(216, project.occlusionMaterials.size());
    for (const Bytes& r : project.occlusionMaterials) {
        Bytes record = r;
        record.resize(44, 0);
        data.insert(data.end(), record.begin(), record.end());
    }
    table(224, project.mttChannels.size());
    for (const auto& [name, id] : project.mttChannels) {
        Bytes record(260, 0);
        // At most 255 characters go into the 256-byte name field, keeping a zero before the id.
        std::memcpy(record.data(), name.data(), name.size() < 255 ? name.size() : 255);
        Put(record, 256, id);
        data.insert(data.end(), record.begin(), record.end());
    }
    table(232, project.soundTextures.size());
    for (const auto& texture : project.soundTextures)
        for (std::uint32_t w : texture)
            Put(data, data.size(), w);
    // Bank sets: the records, then each set's 44-byte entries.
    table(240, project.bankSets.size());
    const std::size_t sets = data.size();
    // Reserves all the 48-byte records before any entries, so that the records stay together. With
    // two sets at the start of the data, the first set's entries begin at 96; if it has three
    // banks, the second set's begin at 228.
    data.resize(sets + 48 * project.bankSets.size(), 0);
    for (std::size_t i = 0; i < project.bankSets.size(); ++i) {
        const VuskBankSet& set = project.bankSets[i];
        std::memcpy(data.data() + sets + 48 * i, set.name.data(), set.name.size() < 32 ? set.name.size() : 32);
        // Data grows inside this loop, so the record is found again by offset each time; a pointer
        // kept from before an insert could dangle.
        Put(data, sets + 48 * i + 40, static_cast<std::uint32_t>(set.banks.empty() ? 0 : data.size()));
        Put(data, sets + 48 * i + 44, static_cast<std::uint32_t>(set.banks.size()));
        for (const std::string& bank : set.banks) {
            Bytes entry(44, 0);
            std::memcpy(entry.data(), bank.data(), bank.size() < 32 ? bank.size() : 32);
            data.insert(data.end(), entry.begin(), entry.end());
        }
    }
    const std::size_t toc = data.size();
    if (!project.emptySndToc)
        for (std::uint32_t count : project.sndTocCounts) {
            // Each of the 256 buckets writes its count even when zero, followed by that many
            // zeroed 44-byte records. With no records at all this comes to 1024 bytes.
            Put(data, data.size(), count);
            data.resize(data.size() + 44 * count, 0);
        }
    // Here the size comes before the offset, the reverse of the table fields.
    Put(desc, 248, static_cast<std::uint32_t>(data.size() - toc));
    Put(desc, 252, static_cast<std::uint32_t>(toc));
    // Comes after the real offsets and counts so that the given pairs replace them; the table data
    // itself stays in place.
    for (const auto& [field, table] : project.tableOverrides) {
        Put(desc, field, table.first);
        Put(desc, field + 4, table.second);
    }
    Bytes bytes = desc;
    // The gap is filled with 0xCD, which tells it apart from zeroed fields.
    bytes.resize(kDescSize + project.gap, 0xCD);
    bytes.insert(bytes.end(), data.begin(), data.end());
    Resize(bytes, project.payloadSize);
    return bytes;
}

Bytes WriteVuskProject(const VuskProject& project)
{
    return WriteVuskObject(kVuskProjectKind, WriteVuskProjectPayload(project));
}

// ---- resources ----

namespace {

SoundResource Block(std::uint32_t editorId, std::uint32_t type)
{
    SoundResource resource;
    resource.editorId = editorId;
    resource.type = type;
    return resource;
}

// Returns where the word was put, so a caller can patch it or reach its neighbours once later
// offsets are known.
std::uint32_t Append(Bytes& data, std::uint32_t value)
{
    const auto offset = static_cast<std::uint32_t>(data.size());
    Put(data, offset, value);
    return offset;
}

}  // namespace

SoundResource VuskSequence(std::uint32_t editorId, std::vector<std::uint32_t> parts, std::uint32_t loopFlag,
                           std::uint32_t loopStart, std::uint32_t loopEnd, std::uint32_t loopCount, float duration)
{
    SoundResource resource = Block(editorId, 2);
    for (std::uint32_t part : parts)
        Append(resource.data, part);
    // Pairs of byte offset in the disk block and value. The part count comes from the list, and
    // the duration is stored as float bits.
    resource.words = {{28, loopFlag}, {32, loopStart}, {36, loopEnd}, {40, loopCount},
                      {44, static_cast<std::uint32_t>(parts.size())}, {48, FloatBits(duration)}};
    return resource;
}

SoundResource VuskSwitch(std::uint32_t editorId, std::vector<std::pair<std::uint32_t, std::int32_t>> cases,
                         std::uint32_t switchIndex, std::int32_t defaultValue, std::uint32_t reevaluate)
{
    SoundResource resource = Block(editorId, 3);
    for (const auto& [part, value] : cases) {
        Append(resource.data, part);
        // A negative value keeps its two's complement bits, so -1 is stored as 0xFFFFFFFF.
        Append(resource.data, static_cast<std::uint32_t>(value));
    }
    resource.words = {{28, static_cast<std::uint32_t>(cases.size())}, {32, switchIndex},
                      {36, static_cast<std::uint32_t>(defaultValue)}, {40, reevaluate}};
    return resource;
}

SoundResource VuskRandom(std::uint32_t editorId, std::vector<VuskRandomPart> parts, std::uint32_t silenceProbability,
                         std::uint32_t silenceAfterSilence, std::uint32_t shuffle)
{
    SoundResource resource = Block(editorId, 4);
    for (const VuskRandomPart& part : parts) {
        Append(resource.data, part.resource);
        Append(resource.data, part.weight);
        Append(resource.data, part.repeatAllowed);
        // A zero fourth word brings each part to 16 bytes.
        Append(resource.data, 0);
    }
    resource.words = {{28, static_cast<std::uint32_t>(parts.size())}, {32, silenceProbability},
                      {36, silenceAfterSilence}, {40, shuffle}};
    return resource;
}

SoundResource VuskTheme(std::uint32_t editorId, std::vector<VuskThemePart> parts, std::uint32_t further,
                        std::uint32_t endFlag, float duration, std::uint32_t fadeTime1, std::uint32_t fadeCurve1,
                        std::uint32_t fadeTime2, std::uint32_t fadeCurve2)
{
    SoundResource resource = Block(editorId, 5);
    for (const VuskThemePart& part : parts) {
        Append(resource.data, part.resource);
        for (std::uint32_t word : part.words)
            Append(resource.data, word);
    }
    // Parts take 20 bytes each, so after two of them the further reference sits at 40. Without one
    // nothing is appended and the offset itself is 0xFFFFFFFF.
    const std::uint32_t furtherOffset = further == 0xFFFFFFFF ? 0xFFFFFFFF : Append(resource.data, further);
    resource.words = {{32, endFlag},   {36, FloatBits(duration)}, {44, static_cast<std::uint32_t>(parts.size())},
                      {48, furtherOffset}, {52, fadeTime1},       {56, fadeCurve1},
                      {60, fadeTime2}, {64, fadeCurve2}};
    return resource;
}

SoundResource VuskMultiLayer(std::uint32_t editorId, std::vector<VuskLayer> layers)
{
    // Offsets are patched in at two levels, since a record is written before the place of what it
    // points to is known. One layer with one curve of two points gives the layer at 0, its curve
    // record at 28, the points at 52 and 68 bytes in all.
    SoundResource resource = Block(editorId, 7);
    Bytes& data = resource.data;
    std::vector<std::uint32_t> layerAt;
    for (const VuskLayer& layer : layers) {
        layerAt.push_back(Append(data, layer.resource));
        Append(data, static_cast<std::uint32_t>(layer.curves.size()));
        Append(data, 0);  // its curves' offset, below
        Append(data, static_cast<std::uint32_t>(layer.conditionBit));
        Append(data, layer.inverted);
        Append(data, 0);
        Append(data, 0);
    }
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // The curves' offset is the layer's third word. A layer without curves also gets one,
        // beside a count of zero.
        Put(data, layerAt[i] + 8, static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint32_t> curveAt;
        for (const VuskCurve& curve : layers[i].curves) {
            curveAt.push_back(Append(data, curve.kind));
            Append(data, curve.parameter);
            Append(data, static_cast<std::uint32_t>(curve.points.size()));
            Append(data, 0);  // its points' offset, below
            Append(data, 0);
            Append(data, 0);
        }
        for (std::size_t c = 0; c < layers[i].curves.size(); ++c) {
            // Runs after all of this layer's curve records are in, which keeps those 24-byte
            // records adjacent and puts the points behind them.
            Put(data, curveAt[c] + 12, static_cast<std::uint32_t>(data.size()));
            for (const auto& [x, y] : layers[i].curves[c].points) {
                Append(data, FloatBits(x));
                Append(data, FloatBits(y));
            }
        }
    }
    resource.words = {{28, static_cast<std::uint32_t>(layers.size())}};
    return resource;
}

SoundResource VuskSilence(std::uint32_t editorId, float duration)
{
    SoundResource resource = Block(editorId, 8);
    // The duration is the only word set, as float bits: 1.5 becomes 0x3FC00000. No list goes into
    // the data area.
    resource.words = {{28, FloatBits(duration)}};
    return resource;
}

Bytes WriteVuskResource(const SoundResource& resource)
{
    return WriteVuskObject(kVuskResourceKind, WriteSoundResource(resource));
}

}  // namespace KovaTools
