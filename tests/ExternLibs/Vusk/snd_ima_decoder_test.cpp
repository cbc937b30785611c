/*
 * Checks the IMA ADPCM decoder against ModelDecode, a second decoder that takes the whole file at
 * once. The tests encode a Sine signal with Ima, hand the bytes to a fresh decoder through Make
 * and collect frames with Pull, which appends to one vector, so the result can be compared with
 * the model's as a whole. The scripted source decides how many bytes a read delivers and what it
 * answers. Make resets only the source's data and position, so a test sets the rest of the script
 * after calling Make. The remaining tests cover refused headers, seeks and the end of the sound.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include "ExternLibs/Vusk/support/snd_decoder_pull.h"
#include "trov/filesystem/fs_test_support.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"
#include "ExternLibs/Vusk/support/snd_scripted_source.h"

#include "tools/lib/sound_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The IMA/DVI tables, and a decoder of the whole stream written from the
// format's rules alone.
const int kSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the low three bits of a code; the sign bit has no part in it. Small codes lower the
// step index by 1, large ones raise it by up to 8.
const int kIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Expects a well-formed file: a 28-byte header with a predictor and step index per channel, then
// 10 raw frames, then the 4-bit codes. The result is interleaved. No length is checked, so the
// header tests do not call it.
std::vector<s16> ModelDecode(const std::string& file, unsigned channels)
{
    // Little-endian. Each char goes through u8 first, as a negative low byte would otherwise
    // sign-extend over the high one.
    auto s16At = [&](size_t at) { return static_cast<s16>(static_cast<u8>(file[at]) | static_cast<u8>(file[at + 1]) << 8); };
    int predictor[2] = {s16At(16), s16At(20)};
    int index[2] = {static_cast<u8>(file[18]), static_cast<u8>(file[22])};
    std::vector<s16> out;
    for (size_t i = 0; i < 10 * channels; ++i)
        out.push_back(s16At(28 + 2 * i));
    // Decodes one code for channel c and keeps that channel's predictor and index for the next
    // code, so codes must be fed in file order.
    auto decode = [&](int c, int code) {
        // The step is read before the index moves: a code is scaled by the step its predecessors
        // left. With index 0 and code 7 the step is 7, and the index then becomes 8 for the code
        // after.
        const int step = kSteps[index[c]];
        index[c] = std::min(88, std::max(0, index[c] + kIndexChange[code & 7]));
        // Multiplies before shifting, which keeps the fraction: step 7 and code 7 give 7 * 15 =
        // 105, and 105 >> 3 = 13. Code 15 has the same size with bit 3 set, so it subtracts 13.
        const int diff = (step * (2 * (code & 7) + 1)) >> 3;
        predictor[c] = std::min(32767, std::max(-32768, code & 8 ? predictor[c] - diff : predictor[c] + diff));
        return static_cast<s16>(predictor[c]);
    };
    // One byte holds two codes, the high half first. In mono they are two samples in a row; in
    // stereo they are the left and right samples of one frame.
    for (size_t at = 28 + 20 * channels; at < file.size(); ++at) {
        const int byte = static_cast<u8>(file[at]);
        out.push_back(decode(0, byte >> 4));
        out.push_back(decode(channels == 2 ? 1 : 0, byte & 15));
    }
    // Codes come in pairs, so a mono sound with an odd number of coded samples has one left over.
    // The header keeps it uncoded at byte 26, flagged at byte 24, and it plays last.
    if (file[24] == 1)
        out.push_back(s16At(26));
    return out;
}

// Interleaved samples; the second channel has twice the frequency of the first, so swapped or
// mixed channels would show in a comparison.
std::vector<s16> Sine(size_t frames, unsigned channels)
{
    std::vector<s16> samples;
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            samples.push_back(static_cast<s16>(20000 * std::sin(0.05 * static_cast<double>(i) * (c + 1))));
    return samples;
}

// The first time (16.16 seconds) at which the 22050 Hz decoder is at a frame.
SndReal TimeOfFrame(u64 frame)
{
    // Rounds up, since rounding down would land in the frame before. Frame 5 is at 14.86 units and
    // gives 15, which is 5.05 frames; 14 would be 4.71. The product needs 64 bits: frame 590001
    // times 65536 is far beyond 32.
    return static_cast<SndReal>((frame * 65536 + 22049) / 22050);
}

std::string Ima(const std::vector<s16>& samples, unsigned channels, const KovaTools::ImaOptions& options = {})
{
    const KovaTools::Bytes bytes = KovaTools::WriteImaAdpcm(samples, channels, options);
    return std::string(bytes.begin(), bytes.end());
}

class SND_ImaDecoder : public ::testing::Test {
protected:
    // Releases the decoder of a test that left one or that returned early on a failed ASSERT.
    // Tests that release their own rely on the pointer being null afterwards.
    void TearDown() override
    {
        if (m_pDecoder)
            m_pDecoder->m_pfnRelease(&m_pDecoder);
    }
    // A failed ASSERT in here leaves only Make, not the test that called it. The previous decoder
    // must have been released, as m_pDecoder is overwritten.
    void Make(unsigned channels, const std::string& data)
    {
        m_Source.m_Data = data;
        m_Source.m_Position = 0;
        ASSERT_EQ(SND_fn_lCreateImaDecoder(&m_pDecoder, {SND_C_ulSamplePcm16, channels, 22050},
                                           SNDObjectHandle(m_ulData)),
                  0);
        ASSERT_EQ(m_pDecoder->Connect(&m_Source), 0);
        m_ulChannels = channels;
    }
    s32 Pull(u32 ulFrames, std::vector<s16>* pOut, u32* pulFrames = nullptr)
    {
        return snd_fake::PullFrames(m_pDecoder, m_ulChannels, ulFrames, pOut, pulFrames);
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    kova_test::LogCapture m_Log;
    // Declared after m_UpperHalf, which loads it, and before m_ulData, which takes its id: members
    // are initialised in this order.
    SNDObjectHandle m_hData{m_UpperHalf.LoadSoundData(0x3000beef, "data")};  // kept while decoders come and go
    u32 m_ulData = m_hData.GetId();
    snd_fake::ScriptedSource m_Source;
    CDecoderTool* m_pDecoder = nullptr;
    unsigned m_ulChannels = 1;
};

TEST_F(SND_ImaDecoder, DecodesAsTheTableModelInAnyRequestSize)
{
    struct Case {
        unsigned channels;
        size_t frames;
        u32 request;
    };
    // 501 mono frames are 10 raw, 490 coded and the final one; 400 leave none over. The odd
    // requests of 37 and 33 split the sound at uneven places, while 16 keeps to whole code bytes.
    for (const Case& c : {Case{1, 501, 37}, Case{1, 400, 16}, Case{2, 300, 33}}) {
        SCOPED_TRACE(c.request);
        const std::vector<s16> input = Sine(c.frames, c.channels);
        const std::string data = Ima(input, c.channels);
        Make(c.channels, data);
        std::vector<s16> out;
        s32 lAnswer = SND_C_lToolData;
        // The guard ends the loop if the decoder never answers an end; the check after it then
        // fails instead of the test hanging.
        for (int guard = 0; lAnswer == SND_C_lToolData && guard < 1000; ++guard)
            lAnswer = Pull(c.request, &out);
        EXPECT_EQ(lAnswer, SND_C_lToolEnd);
        const std::vector<s16> expected = ModelDecode(data, c.channels);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(out.size(), input.size());
        // The encoder of the writer follows the signal.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], input[i], 3000) << i;
        m_pDecoder->m_pfnRelease(&m_pDecoder);
    }
}

TEST_F(SND_ImaDecoder, AnOddMonoRequestCarriesItsLastSample)
{
    const std::string data = Ima(Sine(10 + 40, 1), 1);
    Make(1, data);
    const std::vector<s16> expected = ModelDecode(data, 1);
    std::vector<s16> out;
    EXPECT_EQ(Pull(10, &out), SND_C_lToolData);
    u32 ulFrames = 0;
    EXPECT_EQ(Pull(11, &out, &ulFrames), SND_C_lToolData);
    // The 10 raw frames are used up, so 11 samples need 11 codes, which is 6 bytes holding 12. The
    // twelfth sample is kept for the next pull.
    EXPECT_EQ(m_Source.m_Requests.back(), 6u);
    EXPECT_EQ(ulFrames, 11u);
    EXPECT_EQ(Pull(1, &out, &ulFrames), SND_C_lToolData);
    EXPECT_EQ(ulFrames, 1u);
    // The kept sample fills this request, so the source is asked for 0 bytes. A byte read here
    // would shift the codes that follow.
    EXPECT_EQ(m_Source.m_Requests.back(), 0u);
    EXPECT_EQ(out, std::vector<s16>(expected.begin(), expected.begin() + 22));
}

TEST_F(SND_ImaDecoder, TheFinalSampleFollowsTheLastCode)
{
    // 10 raw frames, 20 coded samples and the final one.
    const std::string data = Ima(Sine(31, 1), 1);
    // Makes sure the file does carry a final sample; without one the cases below would test
    // nothing.
    ASSERT_EQ(data[24], 1);
    const std::vector<s16> expected = ModelDecode(data, 1);
    struct Case {
        std::vector<u32> requests;
        std::vector<s32> answers;
        std::vector<u32> frames;
    };
    const Case cases[] = {
        {{10, 21}, {SND_C_lToolData, SND_C_lToolEnd}, {10, 21}},
        // No room for it: the next call brings it and ends.
        {{10, 20, 5}, {SND_C_lToolData, SND_C_lToolData, SND_C_lToolEnd}, {10, 20, 1}},
    };
    for (const Case& c : cases) {
        Make(1, data);
        std::vector<s16> out;
        for (size_t i = 0; i < c.requests.size(); ++i) {
            u32 ulFrames = 0;
            EXPECT_EQ(Pull(c.requests[i], &out, &ulFrames), c.answers[i]) << i;
            EXPECT_EQ(ulFrames, c.frames[i]) << i;
        }
        EXPECT_EQ(out, expected);
        EXPECT_TRUE(m_pDecoder->IsFinished());
        m_pDecoder->m_pfnRelease(&m_pDecoder);
    }
}

TEST_F(SND_ImaDecoder, ABadHeaderIsRefused)
{
    struct Case {
        unsigned channels;
        KovaTools::ImaOptions options;
        const char* message;
    };
    // Each row breaks one thing: a version of 4, then a channel flag that contradicts the
    // decoder's channel count, once for mono and once for stereo.
    const Case cases[] = {
        {1, {4, -1}, "TImaAdpcm: IMA-ADPCM version seems to be too old (res id 0x3000beef)."},
        {1, {5, 1}, "TImaAdpcm: Incoherency in IMA-ADPCM resource header (res id 0x3000beef)."},
        {2, {5, 0}, "TImaAdpcm: Incoherency in IMA-ADPCM resource header (res id 0x3000beef)."},
    };
    for (const Case& c : cases) {
        // Each row is other data under the one id: its first fault.
        SND_fn_vForgetReports();
        Make(c.channels, Ima(Sine(40, c.channels), c.channels, c.options));
        // Counted after Make, so the report has to come from the pull, where the header is first
        // read. The difference is needed because the last two rows share one message.
        const u32 ulBefore = m_Log.CountContaining(c.message);
        std::vector<s16> out;
        EXPECT_EQ(Pull(20, &out), SND_C_lToolError);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(m_pDecoder->IsFinished());
        EXPECT_EQ(m_Log.CountContaining(c.message) - ulBefore, 1u) << c.message;
        m_pDecoder->m_pfnRelease(&m_pDecoder);
    }
}

TEST_F(SND_ImaDecoder, AReadComingShortAnywhereLosesNoByte)
{
    // A file stream delivers what has arrived: the first read may stop in
    // the header, in a raw frame or among the codes. The sound is the same.
    for (unsigned channels : {1u, 2u}) {
        const std::string data = Ima(Sine(10 + 40, channels), channels);
        const std::vector<s16> expected = ModelDecode(data, channels);
        // For mono the caps run from 1 to 55: below 28 the read stops in the header, below 48 in
        // the raw frames, and from there on among the codes.
        for (u32 cap = 1; cap < 28 + 20 * channels + 8; ++cap) {
            SCOPED_TRACE(testing::Message() << channels << " channels, first read cut at byte " << cap);
            Make(channels, data);
            m_Source.m_Caps = {cap};
            std::vector<s16> out;
            s32 lAnswer = SND_C_lToolData;
            for (int guard = 0; (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEndNear) && guard < 100; ++guard)
                lAnswer = Pull(10, &out);
            EXPECT_EQ(lAnswer, SND_C_lToolEnd);
            EXPECT_EQ(out, expected);
            m_pDecoder->m_pfnRelease(&m_pDecoder);
        }
    }
}

TEST_F(SND_ImaDecoder, ASeekLandsInsideTheSoundOrEndsIt)
{
    const std::string data = Ima(Sine(10 + 400, 1), 1);
    const std::vector<s16> expected = ModelDecode(data, 1);
    struct Case {
        SndReal time;    // seconds in 16.16
        s32 answer;      // of the first pull after the seek
        size_t first;    // the frame it starts at
    };
    const Case cases[] = {
        {0, SND_C_lToolData, 0},
        // Among the raw frames, and at an odd frame among the codes (the
        // second half of a byte).
        {TimeOfFrame(5), SND_C_lToolData, 5},
        {TimeOfFrame(211), SND_C_lToolData, 211},
        // A time past the data's end ends the voice with no frame.
        {SndReal(60) << 16, SND_C_lToolEnd, expected.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        Make(1, data);
        std::vector<s16> out;
        // Moves the decoder on to frame 100 first, so the seeks to 0 and 5 go backwards. The
        // predictor and index must then be those of the new place, not those left by this pull.
        EXPECT_EQ(Pull(100, &out), SND_C_lToolData);
        m_pDecoder->SeekTime(c.time);
        out.clear();
        EXPECT_EQ(Pull(20, &out), c.answer);
        const size_t end = std::min(expected.size(), c.first + 20);
        EXPECT_EQ(out, std::vector<s16>(expected.begin() + c.first, expected.begin() + end));
        m_pDecoder->m_pfnRelease(&m_pDecoder);
    }
}

// A seek far into a long sound is decoded over a few pulls, each a bounded
// piece of work: the pulls before answer "not ready" with nothing.
TEST_F(SND_ImaDecoder, ASeekFarIntoTheSoundSpreadsOverPulls)
{
    const std::string data = Ima(Sine(10 + 600000, 1), 1);
    const std::vector<s16> expected = ModelDecode(data, 1);
    Make(1, data);
    // Frame 590001 lies 589991 codes past the raw frames. Each code depends on the one before it,
    // so the decoder has to work through them to get there.
    m_pDecoder->SeekTime(TimeOfFrame(590001));
    std::vector<s16> out;
    u32 ulNotReady = 0;
    s32 lAnswer = SND_C_lToolNotReady;
    for (int guard = 0; lAnswer == SND_C_lToolNotReady && guard < 100; ++guard) {
        u32 ulFrames = 0;
        lAnswer = Pull(20, &out, &ulFrames);
        if (lAnswer == SND_C_lToolNotReady) {
            EXPECT_EQ(ulFrames, 0u);
            ++ulNotReady;
        }
    }
    EXPECT_EQ(lAnswer, SND_C_lToolData);
    // At least one pull must have put the work off; an answer with data at once would mean that a
    // single pull did it all.
    EXPECT_GT(ulNotReady, 0u);
    EXPECT_EQ(out, std::vector<s16>(expected.begin() + 590001, expected.begin() + 590021));
}

TEST_F(SND_ImaDecoder, AShortHeaderIsRefusedAndNotReadPast)
{
    // Only 20 of the header's 28 bytes exist, so the source ends inside it.
    Make(1, Ima(Sine(40, 1), 1).substr(0, 20));
    std::vector<s16> out;
    EXPECT_EQ(Pull(20, &out), SND_C_lToolError);
    EXPECT_TRUE(out.empty());
}

// Pulls of 17 frames on through "not ready" answers, as the mixer does, to
// an end; *pulPulls counts the pulls.
s32 PullPatiently(CDecoderTool* pDecoder, unsigned channels, std::vector<s16>* pOut, u32* pulPulls)
{
    // Returns the answer that ended the loop, or the last one if the limit of 100000 pulls was
    // reached, which a caller expecting the end sees as a failure. The odd 17 makes mono pulls end
    // in the middle of a code byte.
    s32 lAnswer = SND_C_lToolData;
    *pulPulls = 0;
    while (*pulPulls < 100000 &&
           (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEndNear || lAnswer == SND_C_lToolNotReady)) {
        lAnswer = snd_fake::PullFrames(pDecoder, channels, 17, pOut);
        ++*pulPulls;
    }
    return lAnswer;
}

// A stream hands over what has arrived, down to a byte a read, with "not
// ready" between: every pull takes the sound on, and it is the whole sound.
TEST_F(SND_ImaDecoder, AStreamTricklingInBytesPlaysTheWholeSound)
{
    struct Row {
        u32 mostPerRead;
        bool notReadyBetween;
    };
    for (unsigned channels : {1u, 2u}) {
        const std::string data = Ima(Sine(10 + 81, channels), channels);
        const std::vector<s16> expected = ModelDecode(data, channels);
        // The row with 0 must also play to the end, so 0 does not stand for empty reads.
        for (const Row row : {Row{1, false}, Row{1, true}, Row{3, true}, Row{0, true}}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << row.mostPerRead
                                            << " bytes a read, not ready between: " << row.notReadyBetween);
            Make(channels, data);
            m_Source.m_ulMostPerRead = row.mostPerRead;
            m_Source.m_bNotReadyBetween = row.notReadyBetween;
            std::vector<s16> out;
            u32 ulPulls = 0;
            EXPECT_EQ(PullPatiently(m_pDecoder, channels, &out, &ulPulls), SND_C_lToolEnd);
            EXPECT_EQ(out, expected);
            // One byte a read with a "not ready" between costs about two pulls a byte. For mono,
            // 88 bytes allow 196 pulls, so pulls that gain nothing break the limit.
            EXPECT_LE(ulPulls, 2 * data.size() + 20);
            m_pDecoder->m_pfnRelease(&m_pDecoder);
        }
    }
}

// A seek while a header or raw frame is held part read, and a seek to each
// of the last frames, through a stream that trickles: the frames after the
// one sought are the sound's, no more, no fewer.
TEST_F(SND_ImaDecoder, ASeekWhileBytesAreHeldOrNearTheEndPlaysFromTheFrameSought)
{
    for (unsigned channels : {1u, 2u}) {
        // In mono 81 coded samples leave a final one from the header and 80 do not, so the seeks
        // near the end meet both endings.
        for (size_t coded : {size_t(80), size_t(81)}) {
            const std::string data = Ima(Sine(10 + coded, channels), channels);
            const std::vector<s16> expected = ModelDecode(data, channels);
            const size_t frames = expected.size() / channels;
            // Stops before any read, inside the header, inside a raw frame, one byte into the
            // codes and one byte short of the end.
            for (size_t held : {size_t(0), size_t(13), size_t(28 + 3), size_t(28 + 20 * channels + 1), data.size() - 1}) {
                for (size_t frame : {size_t(3), size_t(10), frames - 2, frames - 1, frames, frames + 5}) {
                    SCOPED_TRACE(testing::Message() << channels << " channels, " << coded << " coded, held at byte "
                                                    << held << ", sought frame " << frame << " of " << frames);
                    Make(channels, data);
                    m_Source.m_ulMostPerRead = 1;
                    m_Source.m_bNotReadyBetween = true;
                    std::vector<s16> out;
                    // With one byte a read the position cannot jump over the wanted one, which the
                    // ASSERT below confirms.
                    for (int guard = 0; guard < 100000 && m_Source.m_Position < held; ++guard)
                        Pull(1, &out);
                    ASSERT_EQ(m_Source.m_Position, held);
                    m_pDecoder->SeekTime(TimeOfFrame(frame));
                    out.clear();
                    u32 ulPulls = 0;
                    EXPECT_EQ(PullPatiently(m_pDecoder, channels, &out, &ulPulls), SND_C_lToolEnd);
                    // A seek to the end or past it is cut to the frame count, which makes the
                    // expected rest empty. Times the channels, because the vector counts samples.
                    const size_t first = std::min(frame, frames) * channels;
                    EXPECT_EQ(out, std::vector<s16>(expected.begin() + long(first), expected.end()));
                    m_pDecoder->m_pfnRelease(&m_pDecoder);
                }
            }
        }
    }
}

// The source's near-end notice may come with any byte, mid-header or
// mid-raw-frame: it is passed on, and the sound is whole.
TEST_F(SND_ImaDecoder, ANearEndNoticeInsideAUnitIsPassedOnAndLosesNoByte)
{
    for (unsigned channels : {1u, 2u}) {
        const std::string data = Ima(Sine(10 + 40, channels), channels);
        const std::vector<s16> expected = ModelDecode(data, channels);
        for (size_t at = 1; at < data.size(); at += 5) {
            SCOPED_TRACE(testing::Message() << channels << " channels, notice with byte " << at);
            Make(channels, data);
            m_Source.m_ulMostPerRead = 1;
            // One queued answer goes with each one-byte read, so at - 1 plain answers put the
            // notice on byte number at; for 1 it comes with the very first byte.
            m_Source.m_Queued.assign(at - 1, SND_C_lToolData);
            m_Source.m_Queued.push_back(SND_C_lToolEndNear);
            std::vector<s16> out;
            const snd_fake::NearEndOutcome o =
                snd_fake::PullPastANearEndNotice(m_Source, [&] { return Pull(7, &out); });
            EXPECT_EQ(o.m_lLast, SND_C_lToolEnd);
            EXPECT_TRUE(o.m_bPassed);
            EXPECT_FALSE(o.m_bLost);
            EXPECT_EQ(out, expected);
            m_pDecoder->m_pfnRelease(&m_pDecoder);
        }
    }
}

}  // namespace
