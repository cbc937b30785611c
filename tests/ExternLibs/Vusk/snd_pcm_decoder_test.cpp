/*
 * Feeds 16-bit samples through the PCM decoder from scripted sources and checks that the same
 * samples come out, whatever the size or timing of the reads. A run creates a decoder, connects a
 * source, pulls frames with Process and releases the decoder while the source and the two scopes
 * still exist. Process counts in frames, not samples, so a buffer needs room for frames times
 * channels.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"

#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"
#include "ExternLibs/Vusk/support/snd_scripted_source.h"

#include "tools/lib/sound_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {


TEST(SND_PcmDecoder, FramesPassThroughUntilTheEnd)
{
    snd_fake::SoundMemoryScope memory;
    snd_fake::UpperHalfScope upperHalf;
    std::vector<s16> samples;
    for (int i = 0; i < 50; ++i)
        samples.push_back(static_cast<s16>(i * 1000 - 25000));
    const KovaTools::Bytes bytes = KovaTools::WritePcm16(samples);
    struct Case {
        u32 ulChannels;
        u32 ulRequest;
    };
    // Neither request divides the sound evenly: 50 samples are 50 mono frames, seven pulls of 7
    // with one left over, or 25 stereo frames, six pulls of 4 with one left over.
    for (const Case& c : {Case{1, 7}, Case{2, 4}}) {
        snd_fake::ScriptedSource source(std::string(bytes.begin(), bytes.end()));
        CDecoderTool* pDecoder = nullptr;
        ASSERT_EQ(SND_fn_lCreatePcmDecoder(&pDecoder, {SND_C_ulSamplePcm16, c.ulChannels, 100}, SNDObjectHandle()), 0);
        ASSERT_EQ(pDecoder->Connect(&source), 0);
        std::vector<s16> out;
        std::vector<s16> buffer(c.ulRequest * c.ulChannels);
        s32 lAnswer = SND_C_lToolData;
        while (lAnswer == SND_C_lToolData) {
            SToolBuffer stBuffer = {c.ulRequest, buffer.data()};
            u32 ulFrames = 0;
            lAnswer = pDecoder->Process(&stBuffer, &ulFrames, nullptr);
            // Frames are appended before the loop tests the answer, so any that arrive together
            // with the end answer still count.
            out.insert(out.end(), buffer.begin(), buffer.begin() + ulFrames * c.ulChannels);
        }
        EXPECT_EQ(lAnswer, SND_C_lToolEnd);
        EXPECT_EQ(out, samples) << c.ulChannels;
        EXPECT_TRUE(pDecoder->IsFinished());
        // A finished decoder answers -2 instead of a position in seconds.
        EXPECT_EQ(pDecoder->GetTime(), -2.0f);
        // A seek moves the input to the frame's bytes.
        pDecoder->Reset();
        // At 100 frames a second, a quarter of a second is frame 25. With 2 bytes a sample that is
        // byte 50 in mono and byte 100, the very end of the data, in stereo.
        pDecoder->SeekTime(SND_C_rOne / 4);
        EXPECT_EQ(source.m_Position, 25u * 2 * c.ulChannels);
        EXPECT_FLOAT_EQ(pDecoder->GetTime(), 0.25f);
        pDecoder->m_pfnRelease(&pDecoder);
    }
}

// A source that hands over bytes and says it has no more yet: the frames it
// gave are data (never "not ready", which the consumer takes for none).
TEST(SND_PcmDecoder, FramesDeliveredAreNeverNotReady)
{
    snd_fake::SoundMemoryScope memory;
    snd_fake::UpperHalfScope upperHalf;
    std::vector<s16> samples;
    for (int i = 0; i < 50; ++i)
        samples.push_back(static_cast<s16>(i * 1000 - 25000));
    const KovaTools::Bytes bytes = KovaTools::WritePcm16(samples);
    snd_fake::ScriptedSource source(std::string(bytes.begin(), bytes.end()));
    CDecoderTool* pDecoder = nullptr;
    ASSERT_EQ(SND_fn_lCreatePcmDecoder(&pDecoder, {SND_C_ulSamplePcm16, 1, 100}, SNDObjectHandle()), 0);
    ASSERT_EQ(pDecoder->Connect(&source), 0);
    source.m_Queued = {SND_C_lToolNotReady, SND_C_lToolNotReady};
    // The first read gives at most 8 bytes, which is 4 mono frames, and the second gives none, so
    // the pulls expect 4 frames as data and then 0 as not ready.
    source.m_Caps = {8, 0};
    std::vector<s16> buffer(20);
    for (const u32 ulExpected : {4u, 0u}) {
        SToolBuffer stBuffer = {20, buffer.data()};
        u32 ulFrames = 0;
        const s32 lAnswer = pDecoder->Process(&stBuffer, &ulFrames, nullptr);
        EXPECT_EQ(ulFrames, ulExpected);
        EXPECT_EQ(lAnswer, ulExpected ? SND_C_lToolData : SND_C_lToolNotReady);
    }
    // Checked after both pulls, so the empty second one must also have left the first four samples
    // in the buffer alone.
    EXPECT_EQ(std::vector<s16>(buffer.begin(), buffer.begin() + 4), std::vector<s16>(samples.begin(), samples.begin() + 4));
    pDecoder->m_pfnRelease(&pDecoder);
}

// A read may stop inside a frame, with more to come at once or at a later
// pull: the frame's bytes wait for the rest, and every frame after comes
// out whole and in line.
TEST(SND_PcmDecoder, AReadComingShortAnywhereLosesNoByte)
{
    snd_fake::SoundMemoryScope memory;
    snd_fake::UpperHalfScope upperHalf;
    std::vector<s16> samples;
    for (int i = 0; i < 24; ++i)
        samples.push_back(static_cast<s16>(i * 1111 - 12000));
    const KovaTools::Bytes bytes = KovaTools::WritePcm16(samples);
    struct Case {
        u32 ulChannels;
        s32 lCutAnswer;
    };
    for (const Case& c : {Case{1, SND_C_lToolData}, Case{2, SND_C_lToolData}, Case{1, SND_C_lToolNotReady},
                          Case{2, SND_C_lToolNotReady}}) {
        // The 24 samples take 48 bytes, so the cuts run from 1 to 47. An odd cut splits a sample;
        // in stereo, a cut at byte 2 falls between the two channels of a frame.
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << c.ulChannels << " channels, a read cut at byte " << cut << " answering "
                                            << c.lCutAnswer);
            snd_fake::CutSource source(std::string(bytes.begin(), bytes.end()));
            source.m_Cut = cut;
            source.m_lCutAnswer = c.lCutAnswer;
            CDecoderTool* pDecoder = nullptr;
            ASSERT_EQ(SND_fn_lCreatePcmDecoder(&pDecoder, {SND_C_ulSamplePcm16, c.ulChannels, 100}, SNDObjectHandle()),
                      0);
            ASSERT_EQ(pDecoder->Connect(&source), 0);
            std::vector<s16> out;
            std::vector<s16> buffer(5 * c.ulChannels);
            s32 lAnswer = SND_C_lToolData;
            // The bound keeps a decoder that never ends from hanging the test: the loop gives up
            // after 100 pulls and the check for the end answer fails.
            for (int guard = 0; guard < 100 && (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolNotReady);
                 ++guard) {
                SToolBuffer stBuffer = {5, buffer.data()};
                u32 ulFrames = 0;
                lAnswer = pDecoder->Process(&stBuffer, &ulFrames, nullptr);
                // Stops the test before the insert below could read past the buffer, which has
                // room for 5 frames.
                ASSERT_LE(ulFrames, 5u);
                if (lAnswer == SND_C_lToolNotReady) {
                    EXPECT_EQ(ulFrames, 0u);
                }
                out.insert(out.end(), buffer.begin(), buffer.begin() + ulFrames * c.ulChannels);
            }
            EXPECT_EQ(lAnswer, SND_C_lToolEnd);
            EXPECT_EQ(out, samples);
            pDecoder->m_pfnRelease(&pDecoder);
        }
    }
}

// A stream hands over what has arrived, down to a byte a read, with "not
// ready" between: a frame split across reads is joined, never dropped.
TEST(SND_PcmDecoder, AStreamTricklingInBytesPlaysTheWholeSound)
{
    snd_fake::SoundMemoryScope memory;
    snd_fake::UpperHalfScope upperHalf;
    std::vector<s16> samples;
    // The last two values, 33000 and 34000, do not fit in s16 and wrap to -32536 and -31536. The
    // output is compared with the stored samples, so the wrap does not affect the result.
    for (int i = 0; i < 60; ++i)
        samples.push_back(static_cast<s16>(i * 1000 - 25000));
    const KovaTools::Bytes bytes = KovaTools::WritePcm16(samples);
    struct Row {
        u32 channels, mostPerRead;
        bool notReadyBetween;
    };
    // A frame is 2 bytes in mono and 4 in stereo, and no read size here is a multiple of its frame
    // size, so frames keep being split across reads, with and without a not ready answer between.
    for (const Row row : {Row{1, 1, false}, Row{1, 3, true}, Row{2, 1, true}, Row{2, 3, false}, Row{2, 5, true}}) {
        SCOPED_TRACE(testing::Message() << row.channels << " channels, " << row.mostPerRead << " bytes a read");
        snd_fake::ScriptedSource source(std::string(bytes.begin(), bytes.end()));
        source.m_ulMostPerRead = row.mostPerRead;
        source.m_bNotReadyBetween = row.notReadyBetween;
        CDecoderTool* pDecoder = nullptr;
        ASSERT_EQ(SND_fn_lCreatePcmDecoder(&pDecoder, {SND_C_ulSamplePcm16, row.channels, 100}, SNDObjectHandle()), 0);
        ASSERT_EQ(pDecoder->Connect(&source), 0);
        std::vector<s16> out;
        std::vector<s16> buffer(7 * row.channels);
        s32 lAnswer = SND_C_lToolData;
        for (int guard = 0; guard < 10000 && (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolNotReady); ++guard) {
            SToolBuffer stBuffer = {7, buffer.data()};
            u32 ulFrames = 0;
            lAnswer = pDecoder->Process(&stBuffer, &ulFrames, nullptr);
            // A pull that gives no frames adds nothing here, so not ready answers need no case of
            // their own.
            out.insert(out.end(), buffer.begin(), buffer.begin() + ulFrames * row.channels);
        }
        EXPECT_EQ(lAnswer, SND_C_lToolEnd);
        EXPECT_EQ(out, samples);
        pDecoder->m_pfnRelease(&pDecoder);
    }
}

}  // namespace
