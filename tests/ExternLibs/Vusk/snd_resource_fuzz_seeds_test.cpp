// The seed inputs of the resource load steps' fuzz target (fuzz/corpus/
// snd_resource_fuzz/seed-*.bin: a disk block, then its data area, which is
// also the sound data of key 0x30000001) are made here by the sound writer:
// the test checks that the saved seeds are what the writer makes, and with
// KOVA_WRITE_FUZZ_SEEDS set it writes them again.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_dsp.h"
#include "tests/fuzz_seeds.h"
#include "tools/lib/sound_writer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KovaTools;

namespace {

constexpr std::uint32_t kDataKey = 0x30000001;
constexpr std::uint32_t kShift = SND_C_ulDiskTypeWordShift;

// Markers of two names, at the start of a data area: {name offset, time}.
Bytes Markers()
{
    Bytes bytes;
    ByteWriter writer;
    writer.U32(16).F32(0.1f).U32(22).F32(0.2f);
    bytes = writer.Data();
    const char names[] = "start\0loop";
    bytes.insert(bytes.end(), names, names + sizeof names);
    bytes.resize(32, 0);
    return bytes;
}

SoundResource Sample(std::uint32_t loops, std::uint32_t streamed)
{
    SoundResource sample;
    sample.type = SND_C_ulResourceSample;
    sample.data = Markers();
    const Bytes pcm = WritePcm16(std::vector<std::int16_t>(2000, 1200));
    sample.data.insert(sample.data.end(), pcm.begin(), pcm.end());
    const std::uint32_t bytes = static_cast<std::uint32_t>(sample.data.size());
    sample.words = {{28, kDataKey}, {32, 1},       {36, 1},           {40, streamed},     {44, streamed ? 5u : 0u},
                    {52, loops},    {104, 2},      {108, 0},          {60, 1},            {68, 1},
                    {72, 22050},    {76, 44100},   {80, 500},         {84, loops ? 1000 : bytes},
                    {88, 1000},     {92, loops ? bytes - 1000 : 0},  {112, 7},          {120, 2},
                    {124, loops ? 0xFFFFFFFFu : 2u}};
    return sample;
}

std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    seeds.push_back(WriteSoundResource(Sample(0, 0)));
    seeds.push_back(WriteSoundResource(Sample(1, 0)));
    seeds.push_back(WriteSoundResource(Sample(0, 1)));

    SoundResource multitrack;
    multitrack.type = SND_C_ulResourceMultitrack;
    multitrack.data = Markers();
    multitrack.listOffset = static_cast<std::uint32_t>(multitrack.data.size());
    ByteWriter tracks;
    for (std::uint32_t channels : {1u, 2u}) {
        tracks.U32(22050).U32(channels).U32(1).U32(0).U32(1000).U32(channels == 1 ? 2 : 3);
        for (int i = 0; i < 6; ++i)
            tracks.U32(0);
    }
    multitrack.data.insert(multitrack.data.end(), tracks.Data().begin(), tracks.Data().end());
    multitrack.dataOffset = static_cast<std::uint32_t>(multitrack.data.size());
    multitrack.data.resize(multitrack.data.size() + 64, 0);
    multitrack.words = {{SND_C_ulMultitrackTrackCountOffset + kShift, 2},
                        {SND_C_ulMultitrackChannelIdOffset + kShift, 9},
                        {SND_C_ulMultitrack3DTracksOffset + kShift, 1},
                        {SND_C_ulMultitrackMarkerListOffset + kShift, 0},
                        {SND_C_ulMultitrackMarkerCountOffset + kShift, 2},
                        {SND_C_ulDiskMultitrackDataIdOffset, kDataKey},
                        {SND_C_ulDiskMultitrackRateOffset, 44100},
                        {SND_C_ulDiskMultitrackSizeOffset, 64}};
    seeds.push_back(WriteSoundResource(multitrack));

    SoundResource silence;
    silence.type = SND_C_ulResourceSilence;
    silence.words = {{SND_C_ulSilenceLengthOffset + kShift, 0x3F000000}};
    seeds.push_back(WriteSoundResource(silence));

    SoundResource synth;
    synth.type = SND_C_ulResourceType9;
    ByteWriter tables;
    tables.F32(440.0f).F32(1.0f).F32(-8.0f).F32(1320.0f).F32(0.5f).F32(-12.0f);
    tables.F32(0.25f).F32(0.5f).F32(0.25f);
    synth.data = tables.Data();
    synth.words = {{SND_C_ulSynthModeCountOffset + kShift, 2},
                   {SND_C_ulSynthTapCountOffset + kShift, 3},
                   {SND_C_ulSynthChannelsOffset + kShift, 1},
                   {SND_C_ulSynthFrequencyOffset + kShift, 44100}};
    seeds.push_back(WriteSoundResource(synth));

    // Damaged: the track table runs past the data.
    SoundResource damaged = multitrack;
    damaged.listOffset = static_cast<std::uint32_t>(damaged.data.size()) - 40;
    seeds.push_back(WriteSoundResource(damaged));
    // Damaged: samples at a rate of 0 and past the top, one of an unknown
    // data format, and a track table off its alignment.
    for (const std::uint32_t rate : {0u, 0x7FFFFFFFu}) {
        SoundResource still = Sample(0, 0);
        still.words.push_back({72, rate});
        seeds.push_back(WriteSoundResource(still));
    }
    SoundResource unknownFormat = Sample(1, 0);
    unknownFormat.words.push_back({60, 9});
    seeds.push_back(WriteSoundResource(unknownFormat));
    SoundResource offAlignment = multitrack;
    offAlignment.data.insert(offAlignment.data.begin() + offAlignment.listOffset, 2, 0);
    offAlignment.listOffset += 2;
    offAlignment.dataOffset += 2;
    seeds.push_back(WriteSoundResource(offAlignment));
    return seeds;
}

TEST(SND_ResourceFuzzSeeds, TheSavedSeedsAreWhatTheSoundWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "snd_resource_fuzz", "bin");
}

}  // namespace
