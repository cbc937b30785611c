#pragma once
// A game's sound folder written from our own writers: "Sound_Bin_PC/40000000.bao"
// (an ATOMIC project with a default roll-off) and a keyed "sound.big" holding
// the object files of a mono 16-bit PCM sine, its sample resources (one that
// plays once, one that loops), a positioned play event on each, and a bank
// list that gives all of them to one bank key. The samples are mixed by the
// sound engine itself, panned and attenuated by their position, or on the
// output device's own buffers. The play event may instead play a sequence
// whose parts are the sine's data cut into slices, heard one after the other
// as the one sine.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace KovaTools {

struct SoundSampleSetOptions {
    double frequency = 1000.0;  // Hz
    std::uint32_t rate = 48000;  // frames per second of the sample
    double seconds = 4.0;        // the sample's length (the loop's too)
    // The events' own roll-off; -2 in a field takes the project's.
    std::array<float, 4> eventRollOff = {-2.0f, -2.0f, -2.0f, -2.0f};
    bool software = true;  // false: played on the output device's own buffers
    // 0: the play event plays the sine's sample; N: a sequence of N samples,
    // the sine cut into N slices of (nearly) equal length, the last taking
    // what is left over.
    std::uint32_t sequenceParts = 0;
    // The sequence's loop region, slices sequenceLoopStart to sequenceLoopEnd
    // played sequenceLoopCount + 1 times (0: without end), when
    // sequenceLoops is set.
    // Non-zero: the odd slices at this rate instead, the sine's same time
    // span resampled, so the sequence's parts alternate between formats.
    std::uint32_t sequenceOddRate = 0;
    // Non-zero: the play event is a multi event playing this many times one
    // event of the play resource (the sample or the sequence).
    std::uint32_t playThroughMulti = 0;
    bool sequenceLoops = false;
    std::uint32_t sequenceLoopStart = 0;
    std::uint32_t sequenceLoopEnd = 0;
    std::uint32_t sequenceLoopCount = 0;
};

// What a caller needs to load and play the set. Ids are atomic ids (the
// kind in the top four bits); an event's editor id is its low 28 bits.
struct SoundSampleSet {
    std::uint32_t playEvent = 0;      // positioned, plays the sine once
    std::uint32_t loopEvent = 0;      // positioned, loops the sine
    std::uint32_t bankKey = 0;        // the bank list's one key: every object below
    std::uint32_t playResource = 0;   // the sample, or the sequence of its slices
    std::uint32_t loopResource = 0;
    std::uint32_t soundData = 0;      // the PCM samples
    // With a sequence: each slice's sample resource and sound data, in order
    // (the bank list holds them before the sequence).
    std::vector<std::uint32_t> partResources;
    std::vector<std::uint32_t> partData;
    float amplitude = 0.0f;           // the sine's peak, as a fraction of full scale
    // The project's default roll-off: saturation (0 dB up to there), maximum
    // distance, fade start and fade end (-1: none).
    std::array<float, 4> rollOff{};
    bool written = false;  // every file was written
};

// Writes into "<gameFolder>/Sound_Bin_PC/" (made when missing).
SoundSampleSet WriteSoundSampleSet(const std::string& gameFolder, const SoundSampleSetOptions& options = {});

// A bank group naming the set's bank and its two events: entry 0 "sine"
// plays the sine once, entry 1 "sine loop" loops it (MakeBankGroupEntry
// writes it).
struct BankGroup;
BankGroup SoundSampleSetBankGroup(const SoundSampleSet& set);

}  // namespace KovaTools
