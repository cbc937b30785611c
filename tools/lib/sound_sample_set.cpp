/*
 * Generates a sine and writes it as a sound folder: a project file with the default roll-off, then
 * an archive of PCM data, resources, events and a bank list. An id joins a kind with a small
 * editor id, and the same id names the stored object and links others to it. WriteSoundSampleSet
 * records the ids in the set it returns, whose written field becomes true only when both files
 * were written. SoundSampleSetBankGroup then turns such a set into a bank group with one entry per
 * event.
 */
#include "tools/lib/sound_sample_set.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/lib/sound_binding_writer.h"
#include "tools/lib/sound_writer.h"
#include "tools/lib/trov_big_writer.h"
#include "tools/lib/vusk_object_writer.h"

namespace KovaTools {

namespace {

// Editor id 1 is also used by the play event and the play resource; the kind bits tell the ids
// apart.
constexpr std::uint32_t kSoundDataId = kVuskSoundDataKind | 1;
constexpr std::uint32_t kPlayEditorId = 1, kLoopEditorId = 2, kSequenceEditorId = 3, kMultiChildEditorId = 4;
// The sequence's slices: sample resources and sound data from this editor id on.
constexpr std::uint32_t kFirstPartEditorId = 0x10;
constexpr std::uint32_t kBankKey = 0x5A3E0001;
constexpr float kAmplitude = 0.5f;
// 0 dB up to 2.5 units, then the inverse distance law with no floor: -12 dB
// at 10 units.
constexpr std::array<float, 4> kRollOff = {2.5f, -1.0f, -1.0f, -1.0f};

// First of four consecutive floats, so the roll-off takes offsets 324, 328, 332 and 336.
constexpr std::uint32_t kProjectRollOffOffset = 324;
constexpr std::uint32_t kPlayRollOffOffset = 28;
constexpr std::uint32_t kPcmFormat = 1;
constexpr std::uint32_t kFlatMode = 7;

// Eight zero-padded hex digits and the extension make 12 characters, which fit the buffer with
// their terminator: id 0x1 becomes "00000001.bao".
std::string ObjectName(std::uint32_t id)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%08x.bao", id);
    return sz;
}

std::vector<std::int16_t> Sine(const SoundSampleSetOptions& o, std::uint32_t frames)
{
    std::vector<std::int16_t> samples(frames);
    // The peak is 16383.5, so rounding cannot leave the 16-bit range. At 1000 Hz and 48000 frames
    // per second a cycle takes 48 frames, and frame 12 is its crest.
    const double peak = kAmplitude * 32767.0;
    for (std::uint32_t f = 0; f < frames; ++f)
        samples[f] = static_cast<std::int16_t>(std::lrint(peak * std::sin(2.0 * M_PI * o.frequency * f / o.rate)));
    return samples;
}

// A mono PCM sample in memory over the sound data, mixed by the sound
// engine (which pans and attenuates it by position); a looping one is all
// loop part.
SoundResource Sample(std::uint32_t editorId, std::uint32_t dataId, const SoundSampleSetOptions& o,
                     std::uint32_t frames, bool loops)
{
    // Two bytes for each mono 16-bit frame, the same factor that gives the bytes per second at
    // offset 76.
    const std::uint32_t bytes = 2 * frames;
    SoundResource r;
    r.editorId = editorId;
    r.type = 1;
    // Pairs of byte offset and value. Attack and loop parts exclude each other: four seconds at
    // 48000 are 192000 frames and 384000 bytes, placed in the attack fields of a one-shot sample
    // with zeros in the loop fields, and the other way round for a looping one.
    r.words = {{28, dataId},  // the sound data's key
               {32, 1},             // panned
               {48, o.software ? 1u : 0u},  // mixed in software, else on the output device's own buffers
               {52, loops ? 1u : 0u},
               {60, kPcmFormat},
               {68, 1},  // channels
               {72, o.rate},
               {76, 2 * o.rate},
               {80, loops ? 0 : frames},  // attack part
               {84, loops ? 0 : bytes},
               {88, loops ? frames : 0},  // loop part
               {92, loops ? bytes : 0},
               {112, kFlatMode},
               {120, 1},             // buffer slots
               {124, 0xFFFFFFFFu}};  // no voice manager
    return r;
}

}  // namespace

SoundSampleSet WriteSoundSampleSet(const std::string& gameFolder, const SoundSampleSetOptions& options)
{
    SoundSampleSet set;
    set.playEvent = kVuskEventKind | kPlayEditorId;
    set.loopEvent = kVuskEventKind | kLoopEditorId;
    set.playResource = kVuskResourceKind | kPlayEditorId;
    set.loopResource = kVuskResourceKind | kLoopEditorId;
    set.soundData = kSoundDataId;
    set.bankKey = kBankKey;
    set.amplitude = kAmplitude;
    set.rollOff = kRollOff;

    const std::string folder = gameFolder + "/Sound_Bin_PC/";
    VuskProject project;
    for (std::uint32_t i = 0; i < 4; ++i)
        project.Float(kProjectRollOffOffset + 4 * i, kRollOff[i]);
    bool ok = WriteFileBytes(folder + ObjectName(kVuskProjectKind), WriteVuskProject(project));

    // Rounded to the nearest frame. When there are more slices than frames the function returns
    // just below: the ids are filled in and the project file has been written, but there is no
    // archive and written stays false.
    const auto frames = static_cast<std::uint32_t>(std::lrint(options.seconds * options.rate));
    // Every slice holds a frame at least.
    if (options.sequenceParts > frames)
        return set;
    const std::vector<std::int16_t> sine = Sine(options, frames);
    TrovBigWriter archive(SoundArchiveOptions());
    archive.AddStored(ObjectName(set.soundData), WriteVuskObject(kVuskSoundDataKind, WritePcm16(sine)));
    // Editor id the play event will refer to; the sequence replaces it with its own when there are
    // slices.
    std::uint32_t playResourceEditorId = kPlayEditorId;
    if (options.sequenceParts > 0) {
        // Cut where the frames fall, so the slices played back to back are
        // the sine's frames in order, whatever their phase at the cuts.
        std::vector<std::uint32_t> parts;
        // Integer division, with the remainder going to the last slice: 10 frames in 3 parts give
        // slices of 3, 3 and 4.
        const std::uint32_t slice = frames / options.sequenceParts;
        for (std::uint32_t i = 0; i < options.sequenceParts; ++i) {
            const std::uint32_t editorId = kFirstPartEditorId + i;
            const std::uint32_t dataId = kVuskSoundDataKind | editorId;
            const std::uint32_t start = i * slice;
            const std::uint32_t count = i + 1 == options.sequenceParts ? frames - start : slice;
            std::vector<std::int16_t> samples(sine.begin() + start, sine.begin() + start + count);
            // Sample takes the rate from its options, so an odd slice needs a changed copy, while
            // start and count remain in frames of the original rate.
            SoundSampleSetOptions sliceOptions = options;
            if (i % 2 == 1 && options.sequenceOddRate) {
                sliceOptions.rate = options.sequenceOddRate;
                // Start of the slice in seconds. The sine is computed anew from this time, not
                // interpolated, so it continues at the phase where the slice before ended.
                const double first = static_cast<double>(start) / options.rate;
                const double peak = kAmplitude * 32767.0;
                // The same duration in frames of the new rate: 48000 frames at 48000 become 24000
                // at 24000. From here on samples.size() is the slice's length, not count.
                const double span = double(count) * sliceOptions.rate / options.rate;
                samples.resize(static_cast<std::uint32_t>(std::lrint(span)));
                for (std::uint32_t f = 0; f < samples.size(); ++f)
                    samples[f] = static_cast<std::int16_t>(std::lrint(
                        peak * std::sin(2.0 * M_PI * options.frequency * (first + double(f) / sliceOptions.rate))));
            }
            archive.AddStored(ObjectName(dataId), WriteVuskObject(kVuskSoundDataKind, WritePcm16(samples)));
            archive.AddStored(ObjectName(kVuskResourceKind | editorId),
                              WriteVuskResource(Sample(editorId, dataId, sliceOptions,
                                                       static_cast<std::uint32_t>(samples.size()), false)));
            set.partData.push_back(dataId);
            set.partResources.push_back(kVuskResourceKind | editorId);
            // The sequence gets its parts as bare editor ids, whereas the set and the bank list
            // hold full ids.
            parts.push_back(editorId);
        }
        playResourceEditorId = kSequenceEditorId;
        set.playResource = kVuskResourceKind | kSequenceEditorId;
        archive.AddStored(ObjectName(set.playResource),
                          WriteVuskResource(VuskSequence(kSequenceEditorId, parts, options.sequenceLoops ? 1 : 0,
                                                         options.sequenceLoopStart, options.sequenceLoopEnd,
                                                         options.sequenceLoopCount)));
    } else {
        archive.AddStored(ObjectName(set.playResource),
                          WriteVuskResource(Sample(kPlayEditorId, kSoundDataId, options, frames, false)));
    }
    archive.AddStored(ObjectName(set.loopResource),
                      WriteVuskResource(Sample(kLoopEditorId, kSoundDataId, options, frames, true)));
    // Through a multi event, the play resource's event is the multi's child.
    const std::uint32_t playChild = options.playThroughMulti ? kMultiChildEditorId : kPlayEditorId;
    // The id in set.playEvent stays the same in both cases: it is either this single event or the
    // multi event written below, whose child then moves to editor id 4. The loop's editor id 2
    // never equals playChild, so the comparison inside is enough to tell the two apart.
    for (std::uint32_t editorId : {playChild, kLoopEditorId}) {
        VuskEvent event = VuskEvent::Resource(editorId, 1, editorId == playChild ? playResourceEditorId : editorId);
        for (std::uint32_t i = 0; i < 4; ++i)
            event.SetFloat(kPlayRollOffOffset + 4 * i, options.eventRollOff[i]);
        archive.AddStored(ObjectName(kVuskEventKind | editorId), WriteVuskEvent(event));
    }
    // The parentheses build a vector of repeated children: 3 gives {4, 4, 4}.
    if (options.playThroughMulti)
        archive.AddStored(ObjectName(set.playEvent),
                          WriteVuskEvent(VuskEvent::Multi(
                              kPlayEditorId, std::vector<std::uint32_t>(options.playThroughMulti, playChild))));
    // Data before the resources that read it, resources before what plays
    // them.
    std::vector<std::uint32_t> bank = set.partData;
    // Inserted in front of the slices' data, which bank already holds as a copy of set.partData.
    bank.insert(bank.begin(), set.soundData);
    bank.insert(bank.end(), set.partResources.begin(), set.partResources.end());
    bank.insert(bank.end(), {set.playResource, set.loopResource});
    // The child precedes the multi event that plays it.
    if (options.playThroughMulti)
        bank.push_back(kVuskEventKind | kMultiChildEditorId);
    bank.insert(bank.end(), {set.playEvent, set.loopEvent});
    archive.AddStored("BankList.dat", WriteBankList({{kBankKey, bank}}));
    // Write stands on the left of && so that the archive is attempted even after the project file
    // failed.
    ok = archive.Write(folder + "sound.big") && ok;
    set.written = ok;
    return set;
}

BankGroup SoundSampleSetBankGroup(const SoundSampleSet& set)
{
    BankGroup group;
    group.flags = 0x10;  // the group names its bank key itself
    group.bankKey = set.bankKey;
    for (std::uint32_t event : {set.playEvent, set.loopEvent}) {
        BankGroupEntry entry;
        // Read before the push, so it equals the entry's position: 0, then 1.
        entry.index = static_cast<std::uint8_t>(group.entries.size());
        entry.name = event == set.playEvent ? "sine" : "sine loop";
        entry.editorId = event & 0x0FFFFFFFu;
        group.entries.push_back(entry);
    }
    return group;
}

}  // namespace KovaTools
