/*
 * Checks what a sound resource block answers once it is in memory and how a block read from disk
 * becomes one. The first tests build memory blocks and ask for duration, channels, voices, looping
 * and stream flags by type. The load tests write a disk block word by word, put its tables in a
 * separate data area, run the load step of its type and read the memory block back. A refusal is
 * judged by the step's answer, by its error report where it makes one, and by a memory block left
 * as it was.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_ops.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_sources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_dsp.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/support/snd_resource_blocks.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Members are built in the order they are declared. m_Blocks is handed m_UpperHalf, so it must
// stay below it; moved above, it would be given a scope not yet constructed.
class SND_ResourceOps : public ::testing::Test {
protected:
    // Makes one resource in its memory form. The words are pairs of byte offset and value, counted
    // as in a memory block, and they go in last, so they replace what the description put there.
    const _tdstBlockResourceMem* Resource(u32 ulType, std::vector<std::pair<u32, u32>> words = {},
                                          std::vector<snd_fake::TrackDescription> tracks = {})
    {
        snd_fake::ResourceDescription description;
        description.m_ulType = ulType;
        description.m_Tracks = std::move(tracks);
        const u32 ulEntry = m_Blocks.AddResource(description);
        for (const auto& [ulOffset, ulValue] : words)
            m_Blocks.SetResourceWord(ulEntry, ulOffset, ulValue);
        return m_Blocks.GetResource(ulEntry);
    }
    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    snd_fake::ResourceBlocks m_Blocks{m_UpperHalf};
};

TEST_F(SND_ResourceOps, SilencesAndSynthsHaveNoMarkersToUpdate)
{
    for (u32 ulType : {SND_C_ulResourceSilence, SND_C_ulResourceType9}) {
        const SND_st_ResourceOperations* pRow = SND_fn_pstGetResourceOperations(ulType);
        ASSERT_NE(pRow, nullptr);
        const SND_st_MarkerKey stMarkers = {0, 7};
        EXPECT_EQ(pRow->m_pfnUpdateMarkers(nullptr, &stMarkers), 1) << ulType;
    }
    EXPECT_TRUE(m_UpperHalf.TakeWaveMarkers().empty());
    EXPECT_NE(SND_fn_pstGetResourceOperations(SND_C_ulResourceSample), nullptr);
    EXPECT_NE(SND_fn_pstGetResourceOperations(SND_C_ulResourceMultitrack), nullptr);
    EXPECT_EQ(SND_fn_pstGetResourceOperations(SND_C_ulResourceTheme), nullptr);
}

TEST_F(SND_ResourceOps, QueriesAnswerByType)
{
    // The duration comes from two of these words: 24000 frames at 48000 Hz last 24000 / 48000 =
    // 0.5 s.
    const _tdstBlockResourceMem* pSample =
        Resource(SND_C_ulResourceSample, {{SND_C_ulSampleFrequencyOffset, 48000},
                                          {SND_C_ulSampleTotalFramesOffset, 24000},
                                          {SND_C_ulSampleChannelsOffset, 2},
                                          {SND_C_ulSampleLoopsOffset, 1}});
    // Three tracks are described, yet the table below expects two channels and two voices, so
    // neither answer is simply the number of track records.
    const _tdstBlockResourceMem* pMultitrack =
        Resource(SND_C_ulResourceMultitrack,
                 {{SND_C_ulMultitrackLoopsOffset, 1}, {SND_C_ulMultitrackChannelIdOffset, 9}},
                 {{1, 2}, {2, 3}, {1, 2}});
    const _tdstBlockResourceMem* pSynth = Resource(SND_C_ulResourceType9, {{SND_C_ulSynthChannelsOffset, 1}});
    snd_fake::ThemeDescription forever;
    // A play count of 0 stands for playing without end, so the looping query has to answer 1; a
    // count of 1 gives 0.
    forever.m_ulPlayCount = 0;
    forever.m_Parts = {{m_Blocks.AddResource({})}};
    const _tdstBlockResourceMem* pTheme = m_Blocks.GetResource(m_Blocks.AddTheme(forever));
    snd_fake::ThemeDescription once = forever;
    once.m_ulPlayCount = 1;
    const _tdstBlockResourceMem* pOnce = m_Blocks.GetResource(m_Blocks.AddTheme(once));
    struct Case {
        std::string m_Name;
        const _tdstBlockResourceMem* m_pRes;
        f32 m_fDuration;
        s32 m_lChannels;
        s32 m_lVoices;
        u32 m_ulLooping;
        s32 m_lLoopKind;
    };
    // A duration of -1 means that none can be told. The loop kind is a separate answer from
    // looping: the synth has kind 1 while its looping answer is 0. The queries also take null, as
    // the last row shows.
    const Case cases[] = {
        {"sample", pSample, 0.5f, 2, 1, 1, 0},
        {"multitrack of two mono placed tracks", pMultitrack, -1.0f, 2, 2, 1, 0},
        {"synth", pSynth, -1.0f, 1, 1, 0, 1},
        {"theme played for ever", pTheme, -1.0f, 0, 1, 1, 0},
        {"theme played once", pOnce, -1.0f, 0, 1, 0, 0},
        {"nothing", nullptr, -1.0f, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SND_fn_fToolGetSampleDuration(c.m_pRes), c.m_fDuration) << c.m_Name;
        EXPECT_EQ(SND_fn_lToolGetChannelCount(c.m_pRes), c.m_lChannels) << c.m_Name;
        EXPECT_EQ(SND_fn_lToolGetVoiceCount(c.m_pRes), c.m_lVoices) << c.m_Name;
        EXPECT_EQ(SND_fn_bToolIsLooping(c.m_pRes), c.m_ulLooping) << c.m_Name;
        EXPECT_EQ(SND_fn_lToolGetLoopKind(c.m_pRes), c.m_lLoopKind) << c.m_Name;
    }
    EXPECT_EQ(SND_fn_lToolGetMultitrackChannel(pMultitrack), 9);
    EXPECT_EQ(SND_fn_lToolGetMultitrackChannel(pSample), -1);
}

TEST_F(SND_ResourceOps, StreamFlagsOfWhatIsNotLoadedSetTheTopBitAndReport)
{
    const _tdstBlockResourceMem* pMemory = Resource(SND_C_ulResourceSample);
    const _tdstBlockResourceMem* pStreamed =
        Resource(SND_C_ulResourceMultitrack, {{SND_C_ulMultitrackLocationOffset, 1}});
    // Of the same type as pMemory, so the cleared loaded flag alone turns the answer from 4 into
    // the top bit.
    const _tdstBlockResourceMem* pUnloaded = Resource(SND_C_ulResourceSample);
    const_cast<_tdstBlockResourceMem*>(pUnloaded)->m_ulLoaded = 0;
    struct Case {
        std::string m_Name;
        const _tdstBlockResourceMem* m_pRes;
        u32 m_ulFlags;
        size_t m_Reports;
    };
    snd_fake::SoundErrors errors;
    // m_Reports is a running total, so the order of the cases matters: the unloaded sample brings
    // it to 1 and the theme, with one report more, to 2. A reporting case put in between would
    // shift the numbers after it.
    for (const Case& c : {Case{"memory sample", pMemory, 4, 0}, Case{"streamed multitrack", pStreamed, 1, 0},
                          Case{"silence", Resource(SND_C_ulResourceSilence), 0, 0},
                          Case{"unloaded", pUnloaded, 0x80000000u, 1},
                          Case{"theme", Resource(SND_C_ulResourceTheme), 0x80000000u, 2}}) {
        u32 ulFlags = 0;
        SND_fn_vToolGetStreamFlags(c.m_pRes, &ulFlags);
        EXPECT_EQ(ulFlags, c.m_ulFlags) << c.m_Name;
        EXPECT_EQ(errors.Numbered(20).size(), c.m_Reports) << c.m_Name;
    }
}

// ---- load steps ----

// A disk block of a type with words at their byte offsets.
_tdstBlockResourceDisk Disk(u32 ulType, std::vector<std::pair<u32, u32>> words)
{
    // Zeroed first, so a word that a test does not list reads as 0: no loops, no markers, a list
    // offset of 0.
    _tdstBlockResourceDisk stDisk = {};
    stDisk.m_ulEditorId = 0x00030005;
    stDisk.m_ulType = ulType;
    // Offsets count from the start of the disk block. A word named by its memory offset is passed
    // with 8 added, as it lies 8 bytes further on in a disk block; the constants with Disk in
    // their name are used as they are. Nothing checks the range, so offset + 4 must stay within
    // the struct.
    for (const auto& [ulOffset, ulValue] : words)
        std::memcpy(reinterpret_cast<u8*>(&stDisk) + ulOffset, &ulValue, 4);
    return stDisk;
}

// Adds a data area for the tables and a memory block to fill. m_stRes starts zeroed, and several
// refusal tests read a type still 0 as the sign that the step did not fill it.
class SND_LoadSteps : public SND_ResourceOps {
protected:
    // A data area below 4 GB that the upper half's scope keeps.
    u8* Data(const std::vector<u8>& bytes)
    {
        // KeepBytes answers with a 32-bit cell, turned back into a pointer here. The load steps
        // replace offsets by such cells, so the data cannot lie at an address that needs more than
        // 32 bits.
        return Trov::CellToPointer<u8>(m_UpperHalf.KeepBytes(bytes.data(), static_cast<u32>(bytes.size())));
    }
    static std::vector<u8> Bytes(std::initializer_list<u32> words, const std::string& tail = "")
    {
        // Four bytes to a word in the machine's own order, then the tail. A tail containing zero
        // bytes must be built with its length, or std::string would end it at the first zero.
        std::vector<u8> bytes(words.size() * 4);
        std::memcpy(bytes.data(), std::data(words), bytes.size());
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    }
    _tdstBlockResourceMem m_stRes = {};
};

TEST_F(SND_LoadSteps, AMultitracksTablesArePlacedInItsDataAndItsNamesMadeCells)
{
    // Two markers (name offset, time) at 0, the names at 16, a track at 24.
    std::vector<u8> bytes = Bytes({16, 0x3F800000, 20, 0x40000000}, std::string("one\0two\0", 8));
    // The two markers take 16 bytes, so "one" is at 16 and "two" at 20, counted from the start of
    // the data. 0x3F800000 and 0x40000000 are the floats 1.0 and 2.0.
    SND_st_TrackRecord stTrack = {};
    stTrack.m_ulSampleRate = 22050;
    stTrack.m_ulChannelCount = 2;
    stTrack.m_ulDataFormat = SND_C_ulFormatPcm;
    // 16 bytes of markers and 8 of names put the record at 24, the list offset given below and a
    // multiple of 4, as the track table needs.
    bytes.insert(bytes.end(), reinterpret_cast<u8*>(&stTrack), reinterpret_cast<u8*>(&stTrack) + sizeof stTrack);
    u8* pData = Data(bytes);
    const u32 ulSound = m_UpperHalf.AddSoundData(0x30000200, "pcm");
    // The rate word is in bytes a second: 22050 frames * 2 channels * 2 bytes = 88200. The marker
    // list offset of 0 is a real place, the start of the data, not a sign for no list.
    _tdstBlockResourceDisk stDisk = Disk(SND_C_ulResourceMultitrack,
                                         {{SND_C_ulMultitrackTrackCountOffset + 8, 1},
                                          {SND_C_ulMultitrackChannelIdOffset + 8, 9},
                                          {SND_C_ulMultitrackMarkerListOffset + 8, 0},
                                          {SND_C_ulMultitrackMarkerCountOffset + 8, 2},
                                          {SND_C_ulDiskMultitrackDataIdOffset, 0x30000200},
                                          {SND_C_ulDiskMultitrackRateOffset, 88200},
                                          {SND_C_ulDiskMultitrackSizeOffset, 3}});
    stDisk.m_ulListOffset = 24;
    ASSERT_EQ(SND_fn_bToolLoadMultitrack(&stDisk, &m_stRes, pData, static_cast<u32>(bytes.size())), 1u);
    EXPECT_EQ(m_stRes.m_ulType, SND_C_ulResourceMultitrack);
    EXPECT_EQ(SND_fn_lToolGetMultitrackChannel(&m_stRes), 9);
    EXPECT_EQ(SND_fn_lToolGetChannelCount(&m_stRes), 2);
    const auto* pMarkers = Trov::CellToPointer<SND_st_WaveMarker>(
        SND_fn_ulResourceWord(&m_stRes, SND_C_ulMultitrackMarkerListOffset));
    ASSERT_NE(pMarkers, nullptr);
    EXPECT_EQ(SND_fn_ulResourceWord(&m_stRes, SND_C_ulMultitrackMarkerCountOffset), 2u);
    // The name offset 20 has been replaced in the marker by a cell for the text at that place, so
    // a reader need not know where the data starts. The time beside it is unchanged.
    EXPECT_STREQ(Trov::CellToPointer<const char>(pMarkers[1].m_ulName), "two");
    EXPECT_EQ(pMarkers[1].m_fTime, 2.0f);
    SND_tdstStreamDesc stDesc;
    // The type's own words start 20 bytes into the memory block, so an offset becomes an index by
    // taking off 20 and dividing by 4. The stream description is copied out from the location word
    // on.
    std::memcpy(&stDesc, &m_stRes.m_aulTypeWords[(SND_C_ulMultitrackLocationOffset - 20) / 4], sizeof stDesc);
    EXPECT_EQ(stDesc.m_ulStreamed, 0u);
    EXPECT_EQ(stDesc.m_ulMemoryObject, ulSound);
    EXPECT_EQ(stDesc.m_ulRate, 88200u);
    EXPECT_EQ(stDesc.m_ulSize, 3u);
    SND_fn_ulDropEntryReference(ulSound);
}

TEST_F(SND_LoadSteps, ASynthsTwoTablesFollowEachOtherAndASilenceCopiesItsWords)
{
    const SND_st_ResonatorMode astModes[2] = {{440.0f, 1.0f, -8.0f}, {880.0f, 0.5f, -4.0f}};
    // These bytes keep the tables away from offset 0, so a step that ignored the list offset would
    // read wrong values and fail the checks below.
    std::vector<u8> bytes(8, 0);
    bytes.insert(bytes.end(), reinterpret_cast<const u8*>(astModes), reinterpret_cast<const u8*>(astModes + 2));
    const f32 afTaps[3] = {0.25f, 0.5f, 0.25f};
    bytes.insert(bytes.end(), reinterpret_cast<const u8*>(afTaps), reinterpret_cast<const u8*>(afTaps + 3));
    u8* pData = Data(bytes);
    _tdstBlockResourceDisk stDisk = Disk(SND_C_ulResourceType9, {{SND_C_ulSynthModeCountOffset + 8, 2},
                                                                 {SND_C_ulSynthTapCountOffset + 8, 3},
                                                                 {SND_C_ulSynthChannelsOffset + 8, 1},
                                                                 {SND_C_ulSynthFrequencyOffset + 8, 44100}});
    // One offset serves both tables: the modes start at 8, and the taps follow at 8 + 2 *
    // sizeof(SND_st_ResonatorMode). The mode count is therefore needed to find the taps.
    stDisk.m_ulListOffset = 8;
    ASSERT_EQ(SND_fn_bToolLoadSynth(&stDisk, &m_stRes, pData, static_cast<u32>(bytes.size())), 1u);
    const auto* pModes =
        Trov::CellToPointer<SND_st_ResonatorMode>(SND_fn_ulResourceWord(&m_stRes, SND_C_ulSynthModeTableOffset));
    const auto* pTaps = Trov::CellToPointer<f32>(SND_fn_ulResourceWord(&m_stRes, SND_C_ulSynthTapsOffset));
    ASSERT_NE(pModes, nullptr);
    ASSERT_NE(pTaps, nullptr);
    EXPECT_EQ(pModes[1].m_fFrequency, 880.0f);
    EXPECT_EQ(pTaps[2], 0.25f);
    EXPECT_EQ(SND_fn_lToolGetChannelCount(&m_stRes), 1);
    EXPECT_EQ(SND_fn_ulResourceWord(&m_stRes, SND_C_ulSynthFrequencyOffset), 44100u);

    _tdstBlockResourceMem stSilence = {};
    // 0x3FC00000 is the float 1.5. A silence has no tables, so its step takes no data area.
    const _tdstBlockResourceDisk stSilenceDisk =
        Disk(SND_C_ulResourceSilence, {{SND_C_ulSilenceLengthOffset + 8, 0x3FC00000}});
    ASSERT_EQ(SND_fn_bToolLoadSilence(&stSilenceDisk, &stSilence), 1u);
    EXPECT_EQ(SND_fn_fResourceFloat(&stSilence, SND_C_ulSilenceLengthOffset), 1.5f);
    EXPECT_EQ(stSilence.m_ulEditorId, 0x00030005u);
}

TEST_F(SND_LoadSteps, ADamagedDiskBlockIsRefusedByItsLoadStepAndChangesNothing)
{
    const std::vector<u8> bytes = Bytes({8, 0}, std::string("ab", 2));  // a name without its end
    struct Case {
        std::string m_Name;
        _tdstBlockResourceDisk m_stDisk;
        u32 m_ulListOffset;
    };
    // The data has 10 bytes, so two 8-byte markers at 4 would end at 20, and a mode of three
    // floats at 4 would end at 16. 0x20000000 markers of 8 bytes make 2^32 bytes, which is 0 in 32
    // bits, and 0xFFFFFFFF taps of 4 bytes wrap to 0xFFFFFFFC. A size check has to hold against
    // such products too.
    const Case cases[] = {
        {"sample marker list past the data",
         Disk(SND_C_ulResourceSample,
              {{SND_C_ulDiskSampleMarkerListOffset, 4},
               {SND_C_ulDiskSampleMarkerCountOffset, 2},
               {SND_C_ulDiskSampleFrequencyOffset, 22050}}),
         0},
        {"sample marker name without its end",
         Disk(SND_C_ulResourceSample,
              {{SND_C_ulDiskSampleMarkerListOffset, 0},
               {SND_C_ulDiskSampleMarkerCountOffset, 1},
               {SND_C_ulDiskSampleFrequencyOffset, 22050}}),
         0},
        {"multitrack track table past the data",
         Disk(SND_C_ulResourceMultitrack, {{SND_C_ulMultitrackTrackCountOffset + 8, 1}}), 0},
        {"multitrack marker count that wraps",
         Disk(SND_C_ulResourceMultitrack,
              {{SND_C_ulMultitrackMarkerListOffset + 8, 8}, {SND_C_ulMultitrackMarkerCountOffset + 8, 0x20000000}}),
         0},
        {"synth tables past the data", Disk(SND_C_ulResourceType9, {{SND_C_ulSynthModeCountOffset + 8, 1}}), 4},
        {"synth taps past the data", Disk(SND_C_ulResourceType9, {{SND_C_ulSynthTapCountOffset + 8, 0xFFFFFFFF}}), 0},
    };
    for (Case c : cases) {
        c.m_stDisk.m_ulListOffset = c.m_ulListOffset;
        u8* pData = Data(bytes);
        m_stRes = {};
        // A mark to find again: a step that had begun to fill the block would have put the disk
        // block's 0x00030005 here.
        m_stRes.m_ulEditorId = 77;
        const u32 ulType = c.m_stDisk.m_ulType;
        // The sample step says failure with -1 and the other two with 0, so the answers are
        // brought to one bool.
        const bool bLoaded =
            ulType == SND_C_ulResourceSample
                ? SND_fn_lToolLoadSample(&c.m_stDisk, &m_stRes, pData, static_cast<u32>(bytes.size()), 0) != -1
            : ulType == SND_C_ulResourceMultitrack
                ? SND_fn_bToolLoadMultitrack(&c.m_stDisk, &m_stRes, pData, static_cast<u32>(bytes.size())) != 0
                : SND_fn_bToolLoadSynth(&c.m_stDisk, &m_stRes, pData, static_cast<u32>(bytes.size())) != 0;
        EXPECT_FALSE(bLoaded) << c.m_Name;
        EXPECT_EQ(m_stRes.m_ulEditorId, 77u) << c.m_Name;
        // A step that turned offsets into cells before checking them all would leave the data
        // changed, and a later load of it would take a cell for an offset.
        EXPECT_EQ(std::memcmp(pData, bytes.data(), bytes.size()), 0) << c.m_Name;
    }
    // A block of another type is no block of the step's.
    const _tdstBlockResourceDisk stSample = Disk(SND_C_ulResourceSample, {});
    EXPECT_EQ(SND_fn_bToolLoadSilence(&stSample, &m_stRes), 0u);
    EXPECT_EQ(SND_fn_bToolLoadMultitrack(&stSample, &m_stRes, nullptr, 0), 0u);
}

// A rate of 0, or one so low that the resampler steps by 0 (5 and 10 Hz at a
// 44.1 kHz output), would leave a playing voice where it is for ever, holding one
// of the voice places; past the top the resampler's step overflows.
TEST_F(SND_LoadSteps, ASampleAtARateNoVoiceCanPlayIsRefusedWithItsReason)
{
    snd_fake::SoundErrors errors;
    const std::vector<u8> bytes = Bytes({0, 0});
    // Besides the low rates, these are the values just outside the two limits and the largest u32,
    // which would be -1 as a signed number.
    for (const u32 ulRate : {0u, 5u, 10u, SND_C_ulMinSampleFrequency - 1, SND_C_ulMaxSampleFrequency + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(ulRate);
        // The channel count stays 0, which a load refuses too. A single report, about the rate,
        // therefore also shows that the rate is looked at first and ends the load.
        _tdstBlockResourceDisk stDisk = Disk(SND_C_ulResourceSample, {{SND_C_ulDiskSampleFrequencyOffset, ulRate}});
        stDisk.m_ulEditorId = 0x2B1;
        m_stRes = {};
        // Reports of earlier rounds are still in the list, so the count is taken before the load
        // and exactly one more is expected after it.
        const size_t mark = errors.Numbered(30).size();
        EXPECT_EQ(SND_fn_lToolLoadSample(&stDisk, &m_stRes, Data(bytes), static_cast<u32>(bytes.size()), 0), -1);
        const auto reported = errors.Numbered(30);
        ASSERT_EQ(reported.size(), mark + 1);
        // The id has eight lower-case hex digits and the rate is an unsigned decimal, so
        // 0xFFFFFFFF has to read 4294967295.
        EXPECT_EQ(reported.back().m_Text,
                  "The sample 0x000002b1 has a rate of " + std::to_string(ulRate) + " Hz, which no voice can play.");
        EXPECT_EQ(m_stRes.m_ulType, 0u);
    }
}

// No voice plays a sample of other than one or two channels: refused at load
// with the rate, said with the count as stored, not as a signed number.
TEST_F(SND_LoadSteps, ASampleOfAChannelCountNoVoiceCanPlayIsRefusedAtLoad)
{
    snd_fake::SoundErrors errors;
    const std::vector<u8> bytes = Bytes({0, 0});
    for (const u32 ulChannels : {0u, 3u, 6u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(ulChannels);
        // The rate is a playable one here, so the channel count is what the step stops at.
        _tdstBlockResourceDisk stDisk = Disk(SND_C_ulResourceSample, {{SND_C_ulDiskSampleFrequencyOffset, 22050},
                                                                      {SND_C_ulDiskSampleChannelsOffset, ulChannels}});
        stDisk.m_ulEditorId = 0x2B1;
        m_stRes = {};
        const size_t mark = errors.Numbered(30).size();
        EXPECT_EQ(SND_fn_lToolLoadSample(&stDisk, &m_stRes, Data(bytes), static_cast<u32>(bytes.size()), 0), -1);
        const auto reported = errors.Numbered(30);
        ASSERT_EQ(reported.size(), mark + 1);
        EXPECT_EQ(reported.back().m_Text, "The sample 0x000002b1 has " + std::to_string(ulChannels) +
                                              " channel(s), which no voice can play: one or two can.");
        EXPECT_EQ(m_stRes.m_ulType, 0u);
    }
}

// A hardware voice's buffers hold 16-bit frames: a PCM sample stating other
// bytes a second than its rate times its frame is said with what it states
// and what is used; compressed data states its own and is not.
TEST_F(SND_LoadSteps, APcmSampleStatingOtherBytesASecondThanItsDataHasIsSaid)
{
    snd_fake::SoundErrors errors;
    const std::vector<u8> bytes = Bytes({0, 0});
    // What is used is rate * channels * 2 bytes: 22050 * 1 * 2 = 44100 for mono, 88200 for stereo.
    // Stating too little and stating too much are reported alike. The Ogg Vorbis row states 0 and
    // also gets 44100, but without a report.
    const struct {
        u32 ulChannels, ulStated, ulFormat;
        bool bSaid;
        u32 ulUsed;
    } cases[] = {
        {1, 0, SND_C_ulFormatPcm, true, 44100},           {2, 0, SND_C_ulFormatPcm, true, 88200},
        {1, 1, SND_C_ulFormatPcm, true, 44100},           {1, 0xFFFFFFFFu, SND_C_ulFormatPcm, true, 44100},
        {1, 44100, SND_C_ulFormatPcm, false, 44100},      {2, 88200, SND_C_ulFormatPcm, false, 88200},
        {1, 0, SND_C_ulFormatOggVorbis, false, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ulChannels) + " channels, " + std::to_string(c.ulStated) + " stated");
        _tdstBlockResourceDisk stDisk = Disk(SND_C_ulResourceSample, {{SND_C_ulDiskSampleFrequencyOffset, 22050},
                                                                      {SND_C_ulDiskSampleChannelsOffset, c.ulChannels},
                                                                      {SND_C_ulDiskSampleBytesPerSecondOffset, c.ulStated},
                                                                      {SND_C_ulDiskSampleDataFormatOffset, c.ulFormat}});
        stDisk.m_ulEditorId = 0x2B2;
        EXPECT_EQ(SND_fn_ulSampleBytesPerSecond(&stDisk), c.ulUsed);
        const size_t mark = errors.Numbered(30).size();
        SND_fn_lToolLoadSample(&stDisk, &m_stRes, Data(bytes), static_cast<u32>(bytes.size()), 0);
        const auto reported = errors.Numbered(30);
        ASSERT_EQ(reported.size(), mark + (c.bSaid ? 1 : 0));
        if (c.bSaid) {
            EXPECT_EQ(reported.back().m_Text, "The sample 0x000002b2 states " + std::to_string(c.ulStated) +
                                                  " bytes a second; its voices count with its data's " +
                                                  std::to_string(c.ulUsed) + ".");
        }
    }
}

// A looping PCM sample's loop part must start on a frame: one byte in, every
// sample of the loop is read across two (noise near full scale); half a
// stereo frame in, its channels swap. Compressed data counts its attack in
// its own bytes, and a sample that does not loop has no loop part to start.
// A loop part of no bytes (an attack as long as the whole data) would be
// asked for, and give nothing, on every pull of every voice; so would a PCM
// one of less than a frame. Bytes past a loop part's last whole frame are
// not heard, and its frames loop.
TEST_F(SND_LoadSteps, ALoopingSampleWhoseLoopStartsInsideAFrameIsRefusedWithItsSize)
{
    snd_fake::SoundErrors errors;
    const std::vector<u8> bytes = Bytes({0, 0});
    // A refusal gives one reason even where two hold: a loop part of no bytes is also less than a
    // frame, and is said as no bytes.
    enum Answer { Accepted, InsideAFrame, NoLoopBytes, LessThanAFrame };
    // A PCM frame is 2 bytes in mono and 4 in stereo. An attack of 202 is 101 mono frames but 50.5
    // stereo ones, so it passes for one channel and fails for two; 204 is 51 stereo frames. A
    // stereo loop part of 5 bytes holds one whole frame and is accepted, while 3 bytes hold none.
    // Rows that do not loop pass with sizes that are refused when looping.
    const struct {
        u32 ulChannels, ulLoops, ulAttack, ulLoopBytes, ulFormat;
        Answer eAnswer;
    } cases[] = {
        {1, 1, 203, 2, SND_C_ulFormatPcm, InsideAFrame},  {1, 1, 1, 2, SND_C_ulFormatPcm, InsideAFrame},
        {2, 1, 202, 4, SND_C_ulFormatPcm, InsideAFrame},  {2, 1, 203, 4, SND_C_ulFormatPcm, InsideAFrame},
        {1, 1, 202, 2, SND_C_ulFormatPcm, Accepted},      {2, 1, 204, 4, SND_C_ulFormatPcm, Accepted},
        {1, 1, 0, 2, SND_C_ulFormatPcm, Accepted},        {1, 0, 203, 0, SND_C_ulFormatPcm, Accepted},
        {1, 1, 203, 2, SND_C_ulFormatOggVorbis, Accepted}, {1, 1, 202, 0, SND_C_ulFormatPcm, NoLoopBytes},
        {2, 1, 0, 0, SND_C_ulFormatPcm, NoLoopBytes},     {1, 1, 203, 0, SND_C_ulFormatOggVorbis, NoLoopBytes},
        {1, 0, 202, 0, SND_C_ulFormatPcm, Accepted},      {1, 1, 202, 1, SND_C_ulFormatPcm, LessThanAFrame},
        {2, 1, 0, 3, SND_C_ulFormatPcm, LessThanAFrame},  {2, 1, 0, 5, SND_C_ulFormatPcm, Accepted},
        {1, 1, 0, 3, SND_C_ulFormatPcm, Accepted},        {2, 1, 0, 1, SND_C_ulFormatIma, Accepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ulChannels) + " channel(s), an attack of " + std::to_string(c.ulAttack) +
                     " bytes, a loop part of " + std::to_string(c.ulLoopBytes) + ", format " +
                     std::to_string(c.ulFormat) + (c.ulLoops ? ", looping" : ""));
        // The bytes a second are stated as 22050 * 2 * channels, the true figure for PCM. A wrong
        // one would add a report of the same number 30 and upset the counts below.
        _tdstBlockResourceDisk stDisk =
            Disk(SND_C_ulResourceSample, {{SND_C_ulDiskSampleFrequencyOffset, 22050},
                                          {SND_C_ulDiskSampleChannelsOffset, c.ulChannels},
                                          {SND_C_ulDiskSampleBytesPerSecondOffset, 44100 * c.ulChannels},
                                          {SND_C_ulDiskSampleDataFormatOffset, c.ulFormat},
                                          {SND_C_ulDiskSampleLoopsOffset, c.ulLoops},
                                          {SND_C_ulDiskSampleAttackSizeOffset, c.ulAttack},
                                          {SND_C_ulDiskSampleLoopSizeOffset, c.ulLoopBytes}});
        stDisk.m_ulEditorId = 0x2B3;
        m_stRes = {};
        const size_t mark = errors.Numbered(30).size();
        const s32 lAnswer = SND_fn_lToolLoadSample(&stDisk, &m_stRes, Data(bytes), static_cast<u32>(bytes.size()), 0);
        const auto reported = errors.Numbered(30);
        if (c.eAnswer == Accepted) {
            EXPECT_EQ(reported.size(), mark);
            continue;
        }
        EXPECT_EQ(lAnswer, -1);
        ASSERT_EQ(reported.size(), mark + 1);
        const std::string said =
            c.eAnswer == InsideAFrame
                ? "The sample 0x000002b3 has an attack of " + std::to_string(c.ulAttack) +
                      " bytes, which is not a whole number of its frames."
            : c.eAnswer == NoLoopBytes
                ? "The sample 0x000002b3 loops, but its loop part after an attack of " + std::to_string(c.ulAttack) +
                      " bytes has no bytes: there is nothing to repeat."
                : "The sample 0x000002b3 loops a part of " + std::to_string(c.ulLoopBytes) +
                      " bytes after an attack of " + std::to_string(c.ulAttack) + ", less than one of its frames of " +
                      std::to_string(2 * c.ulChannels) + " bytes: there is nothing to repeat.";
        EXPECT_EQ(reported.back().m_Text, said);
        EXPECT_EQ(m_stRes.m_ulType, 0u);
    }
}

// The players read a multitrack's track records in place.
TEST_F(SND_LoadSteps, AMultitrackWhoseTrackTableIsOffItsAlignmentIsRefused)
{
    // Room for the table at either 2 or 4: from 4 it ends exactly at the end of the data, so
    // neither offset is refused for want of bytes.
    std::vector<u8> bytes(2 + sizeof(SND_st_TrackRecord) + 2, 0);
    const u32 aulTrack[3] = {22050, 1, SND_C_ulFormatPcm};  // rate, channels, format
    std::memcpy(bytes.data() + 4, aulTrack, sizeof aulTrack);
    const _tdstBlockResourceDisk stDisk = [] {
        _tdstBlockResourceDisk st = Disk(SND_C_ulResourceMultitrack, {{SND_C_ulMultitrackTrackCountOffset + 8, 1}});
        st.m_ulListOffset = 2;
        return st;
    }();
    EXPECT_EQ(SND_fn_bToolLoadMultitrack(&stDisk, &m_stRes, Data(bytes), static_cast<u32>(bytes.size())), 0u);
    // Nothing but the list offset differs from the refused block.
    _tdstBlockResourceDisk stAligned = stDisk;
    stAligned.m_ulListOffset = 4;
    EXPECT_EQ(SND_fn_bToolLoadMultitrack(&stAligned, &m_stRes, Data(bytes), static_cast<u32>(bytes.size())), 1u);
}

// A track at 0 Hz played on silently for ever; at 2^31 Hz far past its
// length. One of a channel count no mixer input takes, or of a format no
// decoder reads, played silence. Each is refused with the multitrack's id and
// the track's.
TEST_F(SND_LoadSteps, AMultitrackWithATrackNoVoiceCanPlayIsRefusedWithItsIds)
{
    snd_fake::SoundErrors errors;
    // A row breaks one value and keeps the other two playable, so the expected text does not
    // depend on the order in which the step checks them.
    const struct {
        u32 ulRate, ulChannels, ulFormat;
        std::string text;
    } cases[] = {
        {0, 1, SND_C_ulFormatPcm, "at a rate of 0 Hz, which no voice can play."},
        {10, 1, SND_C_ulFormatPcm, "at a rate of 10 Hz, which no voice can play."},
        {0x80000000u, 1, SND_C_ulFormatPcm, "at a rate of 2147483648 Hz, which no voice can play."},
        {22050, 0, SND_C_ulFormatPcm, "of 0 channels; a track has 1 or 2."},
        {22050, 3, SND_C_ulFormatPcm, "of 3 channels; a track has 1 or 2."},
        {22050, 0xFFFFFFFFu, SND_C_ulFormatPcm, "of 4294967295 channels; a track has 1 or 2."},
        {22050, 1, 0, "of the data format 0, which no decoder reads."},
        {22050, 2, SND_C_ulFormatOggVorbis + 1,
         "of the data format " + std::to_string(SND_C_ulFormatOggVorbis + 1) + ", which no decoder reads."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Track 0 is playable and track 1 takes the row's values, so the step must look past the
        // first record and name the track by its index from 0.
        SND_st_TrackRecord astTracks[2] = {};
        astTracks[0].m_ulSampleRate = 22050;
        astTracks[0].m_ulChannelCount = 1;
        astTracks[0].m_ulDataFormat = SND_C_ulFormatPcm;
        astTracks[1] = {};
        astTracks[1].m_ulSampleRate = c.ulRate;
        astTracks[1].m_ulChannelCount = c.ulChannels;
        astTracks[1].m_ulDataFormat = c.ulFormat;
        std::vector<u8> bytes(sizeof astTracks);
        std::memcpy(bytes.data(), astTracks, sizeof astTracks);
        // The list offset stays 0, so the two records are the whole data, from its first byte on.
        _tdstBlockResourceDisk stDisk = Disk(SND_C_ulResourceMultitrack, {{SND_C_ulMultitrackTrackCountOffset + 8, 2}});
        stDisk.m_ulEditorId = 0x3C2;
        m_stRes = {};
        const size_t mark = errors.Numbered(30).size();
        EXPECT_EQ(SND_fn_bToolLoadMultitrack(&stDisk, &m_stRes, Data(bytes), static_cast<u32>(bytes.size())), 0u);
        const auto reported = errors.Numbered(30);
        ASSERT_EQ(reported.size(), mark + 1);
        EXPECT_EQ(reported.back().m_Text, "The multitrack 0x000003c2 has a track 1 " + c.text);
        EXPECT_EQ(m_stRes.m_ulType, 0u);
    }
}

}  // namespace
