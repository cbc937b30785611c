#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_stream_buffer.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_segment_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_block.h"
#include "ExternLibs/Vusk/snd_resource_fixture.h"
#include "rd_renderer_fixture.h"
#include "trov/core/trov_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using rd_test::RendererFixture;
using Step = snd_fake::ScriptTool::Step;

constexpr SToolFormat kMono44 = {SND_C_ulSamplePcm16, 1, 44100};

class RD_StreamBuffers : public RendererFixture {
protected:
    void TearDown() override
    {
        RD_fn_vDestroyStreamBuffers();
        for (snd_fake::ScriptTool*& rpTool : m_Sources)
            SND_fn_vDestroyTool(reinterpret_cast<CTool**>(&rpTool));
        RendererFixture::TearDown();
    }
    void Begin(DS_te_DeviceKind eKind)
    {
        DS_st_Machine stMachine;
        stMachine.m_eKind = eKind;
        ASSERT_EQ(Start(stMachine), 0);
    }
    snd_fake::ScriptTool* Source(const SToolFormat& stFormat, std::vector<Step> steps)
    {
        snd_fake::ScriptTool* pTool = snd_fake::MakeScript(stFormat);
        EXPECT_NE(pTool, nullptr);
        if (!pTool)
            return nullptr;
        m_Sources.push_back(pTool);
        pTool->m_Steps = std::move(steps);
        pTool->m_Pcm.assign(44100, 1000);
        return pTool;
    }
    RD_cl_StreamBuffer* Buffer(CTool* pSource)
    {
        _SoundParam stParams = {};
        stParams.m_rPitch = SND_C_rOne;
        stParams.m_ucPan = 64;
        stParams.m_ulFlags = SND_C_ulParamNoPosition;
        void* pBuffer = m_pRenderer->CreateStreamBuffer(pSource, &m_stRes, 10, 0, &stParams, nullptr);
        EXPECT_NE(pBuffer, nullptr);
        if (pBuffer) {
            EXPECT_EQ(m_pRenderer->SetStreamBufferParams(pBuffer, &stParams, nullptr), 1);
        }
        return static_cast<RD_cl_StreamBuffer*>(pBuffer);
    }
    static std::string Content(RD_cl_StreamBuffer* pBuffer)
    {
        void* pPart1 = nullptr;
        void* pPart2 = nullptr;
        DWORD ulBytes1 = 0, ulBytes2 = 0;
        IDirectSoundBuffer8* pDS = pBuffer->GetBufferEx()->GetBuffer();
        EXPECT_EQ(pDS->Lock(0, 0, &pPart1, &ulBytes1, &pPart2, &ulBytes2, DSBLOCK_ENTIREBUFFER), DS_OK);
        std::string content(static_cast<const char*>(pPart1), ulBytes1);
        pDS->Unlock(pPart1, ulBytes1, pPart2, ulBytes2);
        return content;
    }
    // A mono sine of 12000 at 44.1 kHz.
    static std::vector<s16> Sine(f64 dHz, size_t ulFrames)
    {
        std::vector<s16> sine(ulFrames);
        for (size_t f = 0; f < sine.size(); ++f)
            sine[f] = static_cast<s16>(std::lrint(12000.0 * std::sin(2.0 * M_PI * dHz * f / 44100.0)));
        return sine;
    }
    // The sine from its start on a stream buffer, its first fill written.
    void PlayOnStreamBuffer(const std::vector<s16>& sine)
    {
        snd_fake::ScriptTool* pSource = Source(kMono44, {});
        ASSERT_NE(pSource, nullptr);
        pSource->m_Pcm = sine;
        ASSERT_NE(Buffer(pSource), nullptr);
        m_pRenderer->Update();
    }
    // The sine from its start on the master bus, on both sides.
    void PlayOnMasterBus(const std::vector<s16>& sine)
    {
        snd_fake::ScriptTool* pSource = Connect();
        ASSERT_NE(pSource, nullptr);
        for (const s16 v : sine)
            pSource->m_Pcm.insert(pSource->m_Pcm.end(), {v, v});
    }
    // A one-shot mono sample at 44.1 kHz played flat on a hardware voice, its
    // first update run; the voice's handle, -1 when refused.
    s32 StartFlatHardwareVoice(const std::vector<s16>& frames)
    {
        const std::string bytes(reinterpret_cast<const char*>(frames.data()), frames.size() * 2);
        snd_fake::ResourceDescription description;
        description.m_ulSoftware = 0;
        const u32 ulEntry = m_Blocks.AddResource(description);
        const auto set = [&](u32 ulOffset, u32 ulValue) { m_Blocks.SetResourceWord(ulEntry, ulOffset, ulValue); };
        set(SND_C_ulSampleChannelsOffset, 1);
        set(SND_C_ulSampleFrequencyOffset, 44100);
        set(SND_C_ulSampleBytesPerSecondOffset, 2 * 44100);
        set(SND_C_ulSampleTotalSizeOffset, static_cast<u32>(bytes.size()));
        set(SND_C_ulSampleTotalFramesOffset, static_cast<u32>(frames.size()));
        set(SND_C_ulSampleAttackSizeOffset, static_cast<u32>(bytes.size()));
        set(SND_C_ulSampleDataOffset, m_UpperHalf.AddSoundData(0x30000100, bytes));
        set(SND_C_ulSampleVoiceBudgetOffset, 0xFFFFFFFFu);
        _SoundParam stParams = {};
        stParams.m_rPitch = SND_C_rOne;
        stParams.m_ucPan = 64;
        stParams.m_ulFlags = SND_C_ulParamNoPosition;
        const s32 hVoice = RD_fn_hStartVoice(static_cast<s32>(ulEntry), &stParams, 0);
        if (hVoice != -1)
            m_pRenderer->Update();
        return hVoice;
    }
    static bool Playing(RD_cl_StreamBuffer* pBuffer)
    {
        DWORD ulStatus = 0;
        EXPECT_EQ(pBuffer->GetBufferEx()->GetBuffer()->GetStatus(&ulStatus), DS_OK);
        return (ulStatus & DSBSTATUS_PLAYING) != 0;
    }

    // A sample that stays 2D unless placed.
    _tdstBlockResourceMem m_stRes = []() {
        _tdstBlockResourceMem stRes = {};
        stRes.m_ulType = SND_C_ulResourceSample;
        stRes.m_aulTypeWords[(SND_C_ulSampleModeOffset - 20) / 4] = SND_C_ulSampleMode2D;
        return stRes;
    }();
    std::vector<snd_fake::ScriptTool*> m_Sources;
};

TEST_F(RD_StreamBuffers, TwentyBlocksOfTenMillisecondsWhateverTheShape)
{
    Begin(DS_te_DeviceKind::Scripted);
    // Where 10 ms is not a whole number of frames the block is the whole
    // frames in it, and the ring a little shorter than 200 ms.
    struct Case {
        SToolFormat m_stFormat;
        u32 m_ulBlock;
        f32 m_fBlockMs;
    };
    for (const Case c : {Case{kMono44, 882, 10.0f}, Case{{SND_C_ulSamplePcm16, 2, 48000}, 1920, 10.0f},
                         Case{{SND_C_ulSamplePcm16, 1, 22050}, 440, 440.0f / 44.1f},
                         Case{{SND_C_ulSamplePcm16, 2, 11025}, 440, 440.0f / 44.1f}}) {
        SCOPED_TRACE(std::to_string(c.m_stFormat.m_ulFrequency) + " Hz, " + std::to_string(c.m_stFormat.m_ulChannels));
        RD_cl_StreamBuffer* pBuffer = Buffer(Source(c.m_stFormat, {}));
        ASSERT_NE(pBuffer, nullptr);
        EXPECT_EQ(pBuffer->GetBlockSize(), c.m_ulBlock);
        EXPECT_EQ(pBuffer->GetBufferSize(), 20 * c.m_ulBlock);
        EXPECT_FLOAT_EQ(pBuffer->GetBlockDuration(), c.m_fBlockMs);
        EXPECT_FLOAT_EQ(pBuffer->GetBufferDuration(), 20 * c.m_fBlockMs);
        EXPECT_EQ(pBuffer->GetState(), RD_C_ulStreamFirstFill);
        EXPECT_EQ(Content(pBuffer), std::string(20 * c.m_ulBlock, '\0'));
    }
}

// At 22,050 Hz mono, 10 ms is 441 bytes, half a frame over 220 frames: every
// block must still start on a frame, or every other block is heard as noise.
TEST_F(RD_StreamBuffers, ARampAtARateWhoseTenMillisecondsAreNotWholeFramesIsHeardIntactAndInOrder)
{
    DS_st_Machine stMachine;
    stMachine.m_eKind = DS_te_DeviceKind::Loopback;
    stMachine.m_ulMixRate = 22050;  // mixed frame for frame
    ASSERT_EQ(Start(stMachine), 0);
    constexpr u32 kBlocks = 60, kFrames = 220;
    std::vector<Step> steps(kBlocks - 1, Step{SND_C_lToolData, kFrames});
    steps.push_back({SND_C_lToolEnd, kFrames});
    snd_fake::ScriptTool* pSource = Source({SND_C_ulSamplePcm16, 1, 22050}, steps);
    ASSERT_NE(pSource, nullptr);
    pSource->m_Pcm.resize(kBlocks * kFrames);
    for (size_t f = 0; f < pSource->m_Pcm.size(); ++f)
        pSource->m_Pcm[f] = static_cast<s16>(f + 1);
    RD_cl_StreamBuffer* pBuffer = Buffer(pSource);
    ASSERT_NE(pBuffer, nullptr);
    m_pRenderer->Update();
    std::vector<s16> heard;
    std::vector<s16> block(2 * kFrames);
    for (u32 i = 0; i < 300 && pBuffer->GetState() != RD_C_ulStreamEnded; ++i) {
        ASSERT_EQ(DS_fn_lRenderLoopback(kFrames, block.data()), static_cast<s32>(kFrames));
        for (u32 f = 0; f < kFrames; ++f)
            if (block[2 * f] != 0)
                heard.push_back(block[2 * f]);
        RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
    }
    EXPECT_EQ(pBuffer->GetState(), RD_C_ulStreamEnded);
    // The device ramps its first and last few frames; everything between is
    // the ramp itself, each frame once, in order.
    constexpr s16 kFrom = 100, kTo = static_cast<s16>(kBlocks * kFrames - 1);
    const auto first = std::find(heard.begin(), heard.end(), kFrom);
    ASSERT_NE(first, heard.end());
    ASSERT_GE(heard.end() - first, kTo - kFrom + 1);
    for (s16 v = kFrom; v <= kTo; ++v)
        ASSERT_EQ(first[v - kFrom], v) << "frame " << v - 1;
}

TEST_F(RD_StreamBuffers, ABufferIsRefusedWithoutAToolOfPcm)
{
    Begin(DS_te_DeviceKind::Scripted);
    _SoundParam stParams = {};
    EXPECT_EQ(m_pRenderer->CreateStreamBuffer(nullptr, &m_stRes, 0, 0, &stParams, nullptr), nullptr);
    EXPECT_EQ(m_pRenderer->CreateStreamBuffer(Source(kMono44, {}), nullptr, 0, 0, &stParams, nullptr), nullptr);
    EXPECT_EQ(m_pRenderer->CreateStreamBuffer(Source({SND_C_ulSampleFloat, 1, 44100}, {}), &m_stRes, 0, 0, &stParams,
                                              nullptr),
              nullptr);
    RD_cl_StreamBuffer* pBuffer = Buffer(Source(kMono44, {}));
    EXPECT_EQ(m_pRenderer->DestroyStreamBuffer(pBuffer), 1);
    EXPECT_EQ(m_pRenderer->DestroyStreamBuffer(pBuffer), 0);
}

TEST_F(RD_StreamBuffers, ASourceNotReadyKeepsTheBufferSilentAndUnstartedUntilItDelivers)
{
    Begin(DS_te_DeviceKind::Loopback);
    snd_fake::ScriptTool* pSource =
        Source(kMono44, {{SND_C_lToolNotReady, 0}, {SND_C_lToolNotReady, 0}, {SND_C_lToolData}});
    RD_cl_StreamBuffer* pBuffer = Buffer(pSource);
    ASSERT_NE(pBuffer, nullptr);
    for (u32 i = 0; i < 2; ++i) {
        m_pRenderer->Update();
        EXPECT_EQ(pBuffer->GetState(), RD_C_ulStreamFirstFill);
        EXPECT_FALSE(Playing(pBuffer));
        EXPECT_EQ(pBuffer->GetWritePosition(), 0u);
        EXPECT_EQ(Content(pBuffer), std::string(17640, '\0'));
    }
    m_pRenderer->Update();
    EXPECT_EQ(pBuffer->GetState(), RD_C_ulStreamPlaying);
    EXPECT_TRUE(Playing(pBuffer));
    EXPECT_EQ(pSource->m_Requests, std::vector<u32>(22, 441));
}

// A source that comes short with data (starved after some frames): the
// frames are heard and the rest of each block is the last of them falling
// to silence, never what the ring held from its last lap.
TEST_F(RD_StreamBuffers, ABlockASourceFillsShortIsSilentAfterItsFrames)
{
    Begin(DS_te_DeviceKind::Loopback);
    std::vector<snd_fake::ScriptTool::Step> steps(20, {SND_C_lToolData});
    steps.push_back({SND_C_lToolData, 100});
    snd_fake::ScriptTool* pSource = Source(kMono44, steps);
    pSource->m_Pcm = Sine(440.0, 44100);
    RD_cl_StreamBuffer* pBuffer = Buffer(pSource);
    ASSERT_NE(pBuffer, nullptr);
    m_pRenderer->Update();
    std::vector<s16> out(2 * 441);
    for (u32 i = 0; i < 200 && pSource->m_Requests.size() < 45; ++i) {
        DS_fn_lRenderLoopback(441, out.data());
        RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
    }
    ASSERT_GE(pSource->m_Requests.size(), 45u) << "every block of the ring written again";
    const std::string content = Content(pBuffer);
    ASSERT_EQ(content.size(), 17640u);
    for (u32 b = 0; b < 20; ++b) {
        EXPECT_NE(content.substr(b * 882, 200), std::string(200, '\0')) << "block " << b;
        const auto* psBlock = reinterpret_cast<const s16*>(content.data() + b * 882);
        for (u32 f = 101; f < 441; ++f)
            EXPECT_LE(std::abs(psBlock[f]), std::abs(psBlock[f - 1])) << "block " << b << ", frame " << f;
    }
}

// A source starved after some frames while the buffer is still being
// filled before it plays: nothing is heard yet, so waiting for the rest
// costs nothing; the ring holds the sound as the source gives it, with no
// silence cut into it and no frames skipped.
TEST_F(RD_StreamBuffers, AFirstFillASourceCameShortInHoldsTheSoundUnbroken)
{
    Begin(DS_te_DeviceKind::Loopback);
    snd_fake::ScriptTool* pSource = Source(kMono44, {{SND_C_lToolData}, {SND_C_lToolData, 100}, {SND_C_lToolData}});
    const std::vector<s16> sine = Sine(440.0, 44100);
    pSource->m_Pcm = sine;
    RD_cl_StreamBuffer* pBuffer = Buffer(pSource);
    ASSERT_NE(pBuffer, nullptr);
    for (u32 i = 0; i < 4 && pBuffer->GetState() == RD_C_ulStreamFirstFill; ++i)
        m_pRenderer->Update();
    const std::string content = Content(pBuffer);
    const std::string expected(reinterpret_cast<const char*>(sine.data()), 3 * 882);
    ASSERT_GE(content.size(), expected.size());
    u32 ulFirstApart = 0;
    while (ulFirstApart < expected.size() && content[ulFirstApart] == expected[ulFirstApart])
        ++ulFirstApart;
    EXPECT_EQ(ulFirstApart, expected.size()) << "first frame apart " << ulFirstApart / 2;
}

TEST_F(RD_StreamBuffers, ASourceEndingOnItsFirstBlockStartsAtOnceThenWritesSilenceUntilEnded)
{
    Begin(DS_te_DeviceKind::Loopback);
    snd_fake::ScriptTool* pSource = Source(kMono44, {{SND_C_lToolEnd, 100}});
    RD_cl_StreamBuffer* pBuffer = Buffer(pSource);
    ASSERT_NE(pBuffer, nullptr);
    m_pRenderer->Update();
    EXPECT_TRUE(Playing(pBuffer));
    EXPECT_EQ(pBuffer->GetState(), RD_C_ulStreamEnding);
    const std::string content = Content(pBuffer);
    // The hundred frames written, the rest of the ring silent.
    for (u32 i = 0; i < 100; ++i)
        ASSERT_EQ(static_cast<u8>(content[2 * i]) | static_cast<u8>(content[2 * i + 1]) << 8, 1000) << i;
    EXPECT_EQ(content.substr(200), std::string(17640 - 200, '\0'));
    std::vector<s16> out(2 * 441);
    u32 ulSteps = 0;
    while (pBuffer->GetState() != RD_C_ulStreamEnded && ulSteps++ < 100) {
        DS_fn_lRenderLoopback(441, out.data());
        RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
    }
    EXPECT_EQ(pBuffer->GetState(), RD_C_ulStreamEnded);
    EXPECT_EQ(pSource->m_Requests.size(), 1u);  // nothing read after the end
    EXPECT_EQ(Content(pBuffer).substr(200), std::string(17640 - 200, '\0'));
    EXPECT_EQ(m_pRenderer->GetStreamBufferState(pBuffer), RD_C_ulStreamEnded);
}

// Long voices take every voice of the device, so a short one, whose source
// ends in its first fill, finds none to start on; the long voices made after
// the last voice was taken cannot start either, and come first in the
// refills. The short voice is not counted as one whose end is still to be
// played (a shutdown would wait for it for nothing); once voices are free
// again it starts, plays its end and ends.
TEST_F(RD_StreamBuffers, AShortVoiceThatFindsNoFreeVoiceStartsOnceOneIsFreeAndEnds)
{
    Begin(DS_te_DeviceKind::Loopback);
    std::vector<RD_cl_StreamBuffer*> longs;
    u32 ulWithout = 0;
    for (u32 i = 0; i < 4096 && ulWithout < 3; ++i) {
        snd_fake::ScriptTool* pSource = Source(kMono44, {});
        ASSERT_NE(pSource, nullptr);
        RD_cl_StreamBuffer* pLong = Buffer(pSource);
        ASSERT_NE(pLong, nullptr);
        longs.push_back(pLong);
        RD_fn_vRefillStreamBuffers(RD_C_ulStreamFirstFill, RD_C_ulStreamFirstFill);
        ulWithout += !Playing(pLong);
    }
    ASSERT_EQ(ulWithout, 3u) << "the device never ran out of voices";
    snd_fake::ScriptTool* pShort = Source(kMono44, {{SND_C_lToolEnd, 100}});
    ASSERT_NE(pShort, nullptr);
    RD_cl_StreamBuffer* pBuffer = Buffer(pShort);
    ASSERT_NE(pBuffer, nullptr);
    std::vector<s16> block(2 * 441);
    const auto step = [&]() {
        RD_fn_vRefillStreamBuffers(RD_C_ulStreamFirstFill, RD_C_ulStreamFirstFill);
        DS_fn_lRenderLoopback(441, block.data());
        RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
    };
    for (u32 i = 0; i < 5; ++i)
        step();
    EXPECT_FALSE(Playing(pBuffer));
    EXPECT_EQ(pBuffer->GetState(), RD_C_ulStreamEnding);
    EXPECT_EQ(RD_fn_ulStreamBuffersEnding(), 0u) << "nothing of its end can be played yet";
    for (RD_cl_StreamBuffer* pLong : longs)
        EXPECT_EQ(m_pRenderer->DestroyStreamBuffer(pLong), 1);
    for (u32 i = 0; i < 100 && pBuffer->GetState() != RD_C_ulStreamEnded; ++i)
        step();
    EXPECT_EQ(pBuffer->GetState(), RD_C_ulStreamEnded);
    EXPECT_EQ(pShort->m_Requests.size(), 1u);
}

// The largest step between neighbouring frames of the left channel.
s32 LargestStep(const std::vector<s16>& stereo, size_t first, size_t end)
{
    s32 lLargest = 0;
    for (size_t f = first + 1; f < end && f < stereo.size() / 2; ++f)
        lLargest = std::max(lLargest, std::abs(s32(stereo[2 * f]) - s32(stereo[2 * f - 2])));
    return lLargest;
}

// The same on both channels: a placed voice's two ears differ.
s32 LargestStepOfEither(const std::vector<s16>& stereo, size_t first, size_t end)
{
    s32 lLargest = 0;
    for (size_t f = first + 1; f < end && f < stereo.size() / 2; ++f)
        for (size_t c = 0; c < 2; ++c)
            lLargest = std::max(lLargest, std::abs(s32(stereo[2 * f + c]) - s32(stereo[2 * f + c - 2])));
    return lLargest;
}

// A buffer stopped while its source sounds mid-wave fades out over 10 ms
// from what the device has not yet taken, instead of stopping where its play
// cursor is: no step is larger than the sine's own. The source is not read
// again, and the buffer is freed once the fade has been played.
TEST_F(RD_StreamBuffers, AStopWhileSoundingFadesOutAndFreesTheBufferOncePlayed)
{
    Begin(DS_te_DeviceKind::Loopback);
    snd_fake::ScriptTool* pSource = Source(kMono44, {});
    ASSERT_NE(pSource, nullptr);
    pSource->m_Pcm = Sine(1025.0, 4 * 44100);
    RD_cl_StreamBuffer* pBuffer = Buffer(pSource);
    ASSERT_NE(pBuffer, nullptr);
    m_pRenderer->Update();
    std::vector<s16> out;
    const auto render = [&](u32 ulSteps) {
        for (u32 i = 0; i < ulSteps; ++i) {
            std::vector<s16> block(2 * 441);
            DS_fn_lRenderLoopback(441, block.data());
            out.insert(out.end(), block.begin(), block.end());
            RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
        }
    };
    render(31);  // 0.31 s: the 1025 Hz sine far from 0
    const size_t stop = out.size() / 2;
    const s32 lOwn = LargestStep(out, stop - 4410, stop);
    ASSERT_GT(lOwn, 1000);
    EXPECT_EQ(m_pRenderer->DestroyStreamBuffer(pBuffer), 1);
    const size_t reads = pSource->m_Requests.size();
    render(60);
    EXPECT_LE(LargestStep(out, stop - 4410, out.size() / 2), lOwn);
    EXPECT_EQ(pSource->m_Requests.size(), reads) << "the source is not read after the stop";
    // The fall from the sine's swing to silence takes the fade's time.
    size_t last = out.size() / 2;
    while (last > 0 && out[2 * (last - 1)] == 0)
        --last;
    ASSERT_GT(last, stop);
    size_t fall = last;
    while (fall > stop && std::abs(out[2 * (fall - 1)]) < 6000)
        --fall;
    EXPECT_GT(last - fall, 88u) << "a fade, not a cut";
    EXPECT_LT(last, out.size() / 2 - 441) << "silent after the fade";
    // Freed once played: no longer one of the renderer's buffers.
    EXPECT_EQ(m_pRenderer->DestroyStreamBuffer(pBuffer), 0);
}

// A writer stalled for longer than the ring (its refills withheld while the
// device mixes on) is overtaken by the device. What the device then reads is
// silence, never the ring's older bytes, and the voice goes on from the frame
// it had reached, faded in: the source's frames, a ramp of distinct values,
// are heard each once and in order, and the voice ends on its last frame. Stalls that
// leave it behind by less than a ring, by more than one and by several; the
// buffer stopped and played again (its device takes back what it had queued)
// across the stall, or just before it.
TEST_F(RD_StreamBuffers, AWriterOvertakenByItsDeviceIsHeardAsAGapNeverAsAReplay)
{
    enum class Around { Nothing, StopAcrossTheStall, StopBeforeTheStall };
    for (const Around eAround : {Around::Nothing, Around::StopAcrossTheStall, Around::StopBeforeTheStall})
    for (const u32 ulStallSteps : {15u, 35u, 65u}) {
        SCOPED_TRACE(std::to_string(ulStallSteps) + " steps, around it " + std::to_string(static_cast<int>(eAround)));
        Begin(DS_te_DeviceKind::Loopback);
        constexpr u32 kBlocks = 60;
        std::vector<Step> steps(kBlocks - 1, Step{SND_C_lToolData, 441});
        steps.push_back({SND_C_lToolEnd, 441});
        snd_fake::ScriptTool* pSource = Source(kMono44, steps);
        ASSERT_NE(pSource, nullptr);
        pSource->m_Pcm.resize(kBlocks * 441);
        for (size_t f = 0; f < pSource->m_Pcm.size(); ++f)
            pSource->m_Pcm[f] = static_cast<s16>(f + 1);
        RD_cl_StreamBuffer* pBuffer = Buffer(pSource);
        ASSERT_NE(pBuffer, nullptr);
        m_pRenderer->Update();
        std::vector<s16> out;
        const auto render = [&](u32 ulSteps, bool bRefill) {
            for (u32 i = 0; i < ulSteps; ++i) {
                std::vector<s16> block(2 * 441);
                DS_fn_lRenderLoopback(441, block.data());
                out.insert(out.end(), block.begin(), block.end());
                if (bRefill)
                    RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
            }
        };
        render(25, true);  // the first fill played through: the writer keeps its lead
        IDirectSoundBuffer8* pDS = pBuffer->GetBufferEx()->GetBuffer();
        if (eAround == Around::StopBeforeTheStall) {
            ASSERT_EQ(pDS->Stop(), DS_OK);
            render(2, false);
            ASSERT_EQ(pDS->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            render(3, true);
        }
        if (eAround == Around::StopAcrossTheStall) {
            ASSERT_EQ(pDS->Stop(), DS_OK);
        }
        render(ulStallSteps, false);
        if (eAround == Around::StopAcrossTheStall) {
            ASSERT_EQ(pDS->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        }
        for (u32 i = 0; i < 200 && pBuffer->GetState() != RD_C_ulStreamEnded; ++i)
            render(1, true);
        EXPECT_EQ(pBuffer->GetState(), RD_C_ulStreamEnded);
        // Mono, played on both sides: the left side carries it.
        rd_test::ExpectRampHeardOnceInOrder(out, static_cast<s32>(pSource->m_Pcm.size()),
                                            pBuffer->GetBlockSize() / sizeof(s16));
        RD_fn_vDestroyStreamBuffers();
        RDSound3D::Destroy(&m_pRenderer);
    }
}

// A writer overtaken by its device (its refills or its mixing withheld, as
// when the process is stopped) comes back mid-wave after the gap of silence:
// it fades in, so no step from the silence into the sine is larger than the
// sine's own. On a stream buffer (a 200 ms ring) and on the master bus (a
// 395 ms one), for stalls of 130 ms, 250 ms and 610 ms; the bus resumes
// at a different point of the wave each time.
TEST_F(RD_StreamBuffers, AWriterResumingAfterAGapFadesInWithNoStepLargerThanTheSinesOwn)
{
    enum class Path { StreamBuffer, MasterBus };
    for (const Path ePath : {Path::StreamBuffer, Path::MasterBus})
    for (const u32 ulStallSteps : {13u, 25u, 61u}) {
        SCOPED_TRACE(std::string(ePath == Path::MasterBus ? "master bus, " : "stream buffer, ") +
                     std::to_string(ulStallSteps) + " steps");
        Begin(DS_te_DeviceKind::Loopback);
        // 997 Hz: the resumes come back far from the wave's zeros.
        const std::vector<s16> sine = Sine(997.0, 6 * 44100);
        if (ePath == Path::StreamBuffer) {
            ASSERT_NO_FATAL_FAILURE(PlayOnStreamBuffer(sine));
        } else {
            ASSERT_NO_FATAL_FAILURE(PlayOnMasterBus(sine));
        }
        std::vector<s16> out;
        const auto render = [&](u32 ulSteps, bool bWrite) {
            for (u32 i = 0; i < ulSteps; ++i) {
                if (bWrite && ePath == Path::MasterBus) {
                    ASSERT_TRUE(m_pRenderer->MixStep());
                }
                std::vector<s16> block(2 * 441);
                DS_fn_lRenderLoopback(441, block.data());
                out.insert(out.end(), block.begin(), block.end());
                if (bWrite && ePath == Path::StreamBuffer)
                    RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
            }
        };
        render(40, true);
        const size_t stall = out.size() / 2;
        const s32 lOwn = LargestStep(out, stall - 4410, stall);
        ASSERT_GT(lOwn, 1000);
        render(ulStallSteps, false);
        render(40, true);
        // The gap: silence from the stall on (a run of 1 ms or more: the
        // sine's own zeros are single frames), then the sine again.
        const auto silentFrom = [&](size_t f) {
            for (size_t i = f; i < f + 44; ++i)
                if (i >= out.size() / 2 || out[2 * i] != 0)
                    return false;
            return true;
        };
        size_t gap = stall;
        while (gap < out.size() / 2 && !silentFrom(gap))
            ++gap;
        size_t resume = gap;
        while (resume < out.size() / 2 && out[2 * resume] == 0)
            ++resume;
        ASSERT_LT(gap + 441, resume) << "the writer was overtaken: a gap was heard";
        ASSERT_LT(resume + 4410, out.size() / 2) << "the sine came back";
        EXPECT_LE(LargestStep(out, gap, resume + 4410), lOwn);
        RD_fn_vDestroyStreamBuffers();
        RDSound3D::Destroy(&m_pRenderer);
        if (m_pScript)
            SND_fn_vDestroyTool(&m_pScript);
    }
}

// A stop that comes after the device ran past its writer, before anything
// came back: the silence is the voice's end, and nothing more is heard (the
// frames after the gap coming back for a fade would be a blip).
TEST_F(RD_StreamBuffers, AStopAfterTheDeviceRanPastItsWriterWritesNothingMore)
{
    Begin(DS_te_DeviceKind::Loopback);
    ASSERT_NO_FATAL_FAILURE(PlayOnStreamBuffer(Sine(997.0, 6 * 44100)));
    std::vector<s16> out;
    const auto render = [&](u32 ulSteps, bool bWrite) {
        for (u32 i = 0; i < ulSteps; ++i) {
            std::vector<s16> block(2 * 441);
            DS_fn_lRenderLoopback(441, block.data());
            out.insert(out.end(), block.begin(), block.end());
            if (bWrite)
                RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
        }
    };
    render(40, true);
    render(30, false);
    const size_t stop = out.size() / 2;
    RD_fn_ulFadeOutStreamBuffers();
    render(40, true);
    size_t last = 0;
    for (size_t f = 0; f < out.size() / 2; ++f)
        if (out[2 * f])
            last = f;
    EXPECT_LT(last, stop) << "heard " << (last - stop) << " frames after the stop";
}

// A writer overtaken by its device says that a gap was heard, once, with the
// sample's id kept from its start, only while its buffer still plays its
// source: a buffer whose source has ended, or which was stopped (its fade is
// written, and it goes on after its voice and the voice's resource are gone,
// reading nothing of the resource), had only silence skipped.
TEST_F(RD_StreamBuffers, AnOvertakenWriterSaysAGapOnlyWhileItStillPlaysItsSource)
{
    enum class Before { Nothing, OwnEnd, StopAndResourceGone };
    const struct {
        Before eBefore;
        const char* szName;
        long lSaid;
    } cases[] = {
        {Before::Nothing, "still playing its source", 1},
        {Before::OwnEnd, "its source ended", 0},
        {Before::StopAndResourceGone, "stopped, its resource gone", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        Begin(DS_te_DeviceKind::Loopback);
        auto* pRes = new _tdstBlockResourceMem(m_stRes);
        pRes->m_ulEditorId = 77;
        std::vector<Step> steps;
        if (c.eBefore == Before::OwnEnd) {
            steps.assign(30, Step{SND_C_lToolData, 441});
            steps.push_back({SND_C_lToolEnd, 441});
        }
        snd_fake::ScriptTool* pSource = Source(kMono44, steps);
        ASSERT_NE(pSource, nullptr);
        _SoundParam stParams = {};
        stParams.m_rPitch = SND_C_rOne;
        stParams.m_ucPan = 64;
        stParams.m_ulFlags = SND_C_ulParamNoPosition;
        void* pBuffer = m_pRenderer->CreateStreamBuffer(pSource, pRes, 10, 0, &stParams, nullptr);
        ASSERT_NE(pBuffer, nullptr);
        ASSERT_EQ(m_pRenderer->SetStreamBufferParams(pBuffer, &stParams, nullptr), 1);
        m_pRenderer->Update();
        std::vector<s16> block(2 * 441);
        for (u32 i = 0; i < 25; ++i) {
            DS_fn_lRenderLoopback(441, block.data());
            RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
        }
        if (c.eBefore == Before::OwnEnd) {
            ASSERT_EQ(m_pRenderer->GetStreamBufferState(pBuffer), RD_C_ulStreamEnding);
        }
        if (c.eBefore == Before::StopAndResourceGone) {
            ASSERT_EQ(m_pRenderer->DestroyStreamBuffer(pBuffer), 1);
            delete pRes;
            pRes = nullptr;
        }
        for (u32 i = 0; i < 40; ++i)
            DS_fn_lRenderLoopback(441, block.data());
        struct Said {
            void Record(u32, const char* szText) { m_Lines.emplace_back(szText); }
            std::vector<std::string> m_Lines;
        } said;
        const Trov::Delegate sink = Trov::Delegate::FromMember<&Said::Record>(&said);
        ASSERT_TRUE(Trov::AddLogSink(sink));
        RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
        RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
        Trov::RemoveLogSink(sink);
        EXPECT_EQ(std::count_if(said.m_Lines.begin(), said.m_Lines.end(),
                                [](const std::string& line) { return line.find("fell") != std::string::npos; }),
                  c.lSaid);
        EXPECT_EQ(std::count_if(said.m_Lines.begin(), said.m_Lines.end(),
                                [](const std::string& line) { return line.find("sample 77 fell") != std::string::npos; }),
                  c.lSaid);
        RD_fn_vDestroyStreamBuffers();
        delete pRes;
        RDSound3D::Destroy(&m_pRenderer);
    }
}

// The left channel of a 16-bit stereo WAV as the headless device writes it.
std::vector<s16> RecordedLeft(const std::string& path)
{
    std::vector<s16> left;
    FILE* pFile = std::fopen(path.c_str(), "rb");
    if (!pFile)
        return left;
    std::vector<u8> bytes;
    u8 aucChunk[4096];
    for (size_t n; (n = std::fread(aucChunk, 1, sizeof aucChunk, pFile)) > 0;)
        bytes.insert(bytes.end(), aucChunk, aucChunk + n);
    std::fclose(pFile);
    for (size_t i = 44; i + 4 <= bytes.size(); i += 4)
        left.push_back(static_cast<s16>(bytes[i] | bytes[i + 1] << 8));
    return left;
}

// The renderer shut down while a sine sounds on the master bus, on a stream
// buffer and on a hardware voice, on the headless device mixing in real time:
// the recording ends with a fade, no step at the end larger than the sine's
// own, instead of stopping mid-wave where the device was released.
TEST_F(RD_StreamBuffers, AShutdownWhileSoundingEndsEveryPathWithAFade)
{
    // A folder of its own: two runs at once never share the recording.
    std::string folder = ::testing::TempDir() + "kova-shutdown-fade-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string wav = folder + "/sound.wav";
    ::setenv("KOVA_SOUND_WAV", wav.c_str(), 1);
    struct Unset {
        std::string m_Folder, m_Wav;
        ~Unset()
        {
            ::unsetenv("KOVA_SOUND_WAV");
            std::remove(m_Wav.c_str());
            std::remove(m_Folder.c_str());
        }
    } unset{folder, wav};
    const std::vector<s16> sine = Sine(1025.0, 4 * 44100);
    enum class Path { MasterBus, StreamBuffer, HardwareVoice };
    for (const Path ePath : {Path::MasterBus, Path::StreamBuffer, Path::HardwareVoice}) {
        SCOPED_TRACE(static_cast<int>(ePath));
        Begin(DS_te_DeviceKind::Headless);
        if (ePath == Path::StreamBuffer) {
            ASSERT_NO_FATAL_FAILURE(PlayOnStreamBuffer(sine));
        } else if (ePath == Path::MasterBus) {
            ASSERT_NO_FATAL_FAILURE(PlayOnMasterBus(sine));
        } else {
            // A one-shot mono sample, played flat.
            ASSERT_NE(StartFlatHardwareVoice(sine), -1);
        }
        // The mixer thread runs on its own while the lock is free. A busy
        // machine may keep it from the device for a while: the sine is
        // waited for until it is heard (bounded), then heard on.
        QuitCriticalSectionTool();
        m_ulToolLocks = 0;
        DS_st_Level stLevel = {};
        for (u32 i = 0; i < 500 && !(DS_fn_bGetMixedLevel(&stLevel) && stLevel.m_fLeftDb > -60.0f); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EnterCriticalSectionTool_();
        m_ulToolLocks = 1;
        RDSound3D::Destroy(&m_pRenderer);
        const std::vector<s16> left = RecordedLeft(wav);
        size_t last = left.size();
        while (last > 0 && left[last - 1] == 0)
            --last;
        ASSERT_GT(last, 44100u / 5) << "the sine sounded";
        const auto largestStep = [&](size_t first, size_t end) {
            s32 lLargest = 0;
            for (size_t f = first + 1; f < end; ++f)
                lLargest = std::max(lLargest, std::abs(s32(left[f]) - s32(left[f - 1])));
            return lLargest;
        };
        // The sine's own step at the level it is heard: a device the mixer
        // could not keep up with leaves holes in it, faded, which the
        // recording's stretch before the end may be all of.
        s32 lPeak = 0;
        for (size_t f = 0; f < last; ++f)
            lPeak = std::max(lPeak, std::abs(s32(left[f])));
        s32 lSourceOwn = 0;
        s32 lSourcePeak = 1;
        for (size_t f = 1; f < sine.size(); ++f) {
            lSourceOwn = std::max(lSourceOwn, std::abs(s32(sine[f]) - s32(sine[f - 1])));
            lSourcePeak = std::max(lSourcePeak, std::abs(s32(sine[f])));
        }
        const s32 lOwn = static_cast<s32>(std::ceil(f64(lSourceOwn) * lPeak / lSourcePeak)) + 1;
        ASSERT_GT(lOwn, 1000);
        EXPECT_LE(largestStep(last - 44100 / 20, std::min(left.size(), last + 1)), lOwn);
    }
}

TEST_F(RD_StreamBuffers, AnEndedBufferRefusesParametersAndKeepsItsOwn)
{
    Begin(DS_te_DeviceKind::Loopback);
    RD_cl_StreamBuffer* pBuffer = Buffer(Source(kMono44, {{SND_C_lToolEnd, 0}}));
    ASSERT_NE(pBuffer, nullptr);
    m_pRenderer->Update();
    std::vector<s16> out(2 * 441);
    for (u32 ulSteps = 0; pBuffer->GetState() != RD_C_ulStreamEnded && ulSteps < 100; ++ulSteps) {
        DS_fn_lRenderLoopback(441, out.data());
        RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
    }
    ASSERT_EQ(pBuffer->GetState(), RD_C_ulStreamEnded);
    DS_st_BufferLevels stBefore = {}, stAfter = {};
    ASSERT_TRUE(DS_fn_bGetBufferLevels(pBuffer->GetBufferEx()->GetBuffer(), &stBefore));
    _SoundParam stQuiet = {};
    stQuiet.m_rPitch = 2 * SND_C_rOne;
    stQuiet.m_rVolume = -20 * 65536;
    stQuiet.m_ulFlags = SND_C_ulParamNoPosition;
    EXPECT_EQ(m_pRenderer->SetStreamBufferParams(pBuffer, &stQuiet, nullptr), 0);
    ASSERT_TRUE(DS_fn_bGetBufferLevels(pBuffer->GetBufferEx()->GetBuffer(), &stAfter));
    EXPECT_EQ(stAfter.m_lVolume, stBefore.m_lVolume);
    EXPECT_EQ(stAfter.m_ulFrequency, stBefore.m_ulFrequency);
    EXPECT_EQ(m_pRenderer->SetStreamBufferParams(nullptr, &stQuiet, nullptr), 0);
}

TEST_F(RD_StreamBuffers, TheLeadStaysAtTenMillisecondsOrAboveAndDecaysToTheEstimateAfterThreeSeconds)
{
    Begin(DS_te_DeviceKind::Scripted);
    RD_cl_StreamBuffer* pBuffer = Buffer(Source(kMono44, {}));
    ASSERT_NE(pBuffer, nullptr);
    // The write cursor moves 2 ms a step, once 50 ms; the play cursor keeps
    // 10 ms behind. A step every 10 ms of the renderer's clock.
    constexpr u32 kSteps = 400;
    std::vector<DWORD> pairs;
    u32 ulWrite = 0;
    for (u32 i = 0; i < kSteps; ++i) {
        ulWrite = (ulWrite + (i == 100 ? 4410 : 176)) % 17640;
        pairs.push_back((ulWrite + 17640 - 882) % 17640);
        pairs.push_back(ulWrite);
    }
    IDirectSoundBuffer* pDS = pBuffer->GetBufferEx()->GetBuffer();
    ASSERT_TRUE(DS_fn_bScriptCursors(pDS, pairs.data(), kSteps));
    std::vector<f32> targets;
    for (u32 i = 0; i < kSteps; ++i) {
        ASSERT_TRUE(DS_fn_bStepScript(pDS));
        pBuffer->GetBlocksToWrite();
        targets.push_back(RD_fn_rstGetStreamLead().m_fTarget);
        ASSERT_GE(targets.back(), 10.0f) << i;
        rd_test::Advance(0.01);
    }
    EXPECT_EQ(targets[50], 10.0f);  // the estimate, 6 ms, is below the floor
    EXPECT_GE(targets[100], 50.0f);
    EXPECT_EQ(targets[250], targets[100]);  // held while 3 s have not passed
    const RD_st_StreamLead& rLead = RD_fn_rstGetStreamLead();
    const f32 fEstimate = 5.0f * rLead.m_fSmoothedDeviation + 3.0f * rLead.m_fSmoothedAdvance;
    EXPECT_LT(targets.back(), 50.0f);
    EXPECT_NEAR(targets.back(), std::max(fEstimate, 10.0f), 2.0f);
}

// Resources loaded by the upper half, composites walked through its lists;
// single blocks of the kinds no composite here needs are shaped in memory.
class RD_ReverbSend : public snd_resource_test::ResourceFixture {
protected:
    void TearDown() override
    {
        // Their registrations go before the object table is checked for
        // entries still held.
        for (u32 ulEntry : m_Shaped)
            m_UpperHalf.Release(ulEntry);
        ResourceFixture::TearDown();
    }
    // A sample mixed in software over the fixture's sound data, its reverb
    // word 0 (MixedSample's is 1).
    u32 DrySample(u32 ulEditorId)
    {
        KovaTools::SoundResource sample = Mixed(snd_resource_test::HardwareSample(ulEditorId, 0x30000E01, 4000));
        sample.words.push_back({kDiskReverbWord, 0});
        return Loaded(sample);
    }
    u32 Loaded(const KovaTools::SoundResource& resource)
    {
        const SNDObjectHandle h = LoadResource(resource);
        EXPECT_NE(h.GetObject(), nullptr) << resource.editorId;
        return h.GetId();
    }
    u32 Shaped(u32 ulType, u32 ulOffset, u32 ulValue)
    {
        snd_fake::ResourceDescription description;
        description.m_ulType = ulType;
        const u32 ulEntry = m_Blocks.AddResource(description);
        if (ulOffset)
            m_Blocks.SetResourceWord(ulEntry, ulOffset, ulValue);
        m_Shaped.push_back(ulEntry);
        return ulEntry;
    }
    u32 ShapedTheme(const snd_fake::ThemeDescription& description)
    {
        m_Shaped.push_back(m_Blocks.AddTheme(description));
        return m_Shaped.back();
    }
    static _tdstBlockResourceMem* BlockOf(u32 ulEntry) { return SND_fn_pstGetResourceBlock(ulEntry); }

    static constexpr u32 kDiskReverbWord = 36;
    std::vector<u32> m_Shaped;
};

TEST_F(RD_ReverbSend, EachKindOfResourceGivesItsOwnWord)
{
    const u32 ulSample = MixedSample(0x402).GetId();
    const u32 ulDrySample = DrySample(0x404);
    snd_fake::ThemeDescription wet, mixed;
    wet.m_Parts = {{ulSample}};
    mixed.m_Parts = {{ulSample}, {ulDrySample}};
    // A sequence whose second item names itself (set in its list after the
    // load, which binds items by editor id).
    const u32 ulSelfContained = Loaded(KovaTools::VuskSequence(0x410, {0x402, 0x402}));
    u32 ulDataSize = 0;
    u8* pSelfData = SND_fn_pGetResourceData(BlockOf(ulSelfContained), &ulDataSize);
    const u64 ullSecondItem = SND_fn_ulResourceWord(BlockOf(ulSelfContained), SND_C_ulSeqListOffset) + 4;
    ASSERT_LE(ullSecondItem + 4, ulDataSize);
    SND_fn_vSetDataWord(pSelfData, ullSecondItem, ulSelfContained);
    // A sequence block that is not loaded has no list the upper half reads.
    const u32 ulUnknownSequence = Loaded(KovaTools::VuskSequence(0x411, {0x402}));
    BlockOf(ulUnknownSequence)->m_ulLoaded = 0;
    KovaTools::VuskLayer wetLayer;
    wetLayer.resource = 0x412;
    KovaTools::VuskLayer dryLayer;
    dryLayer.resource = 0x404;
    Loaded(KovaTools::VuskSequence(0x412, {0x402}));
    Loaded(KovaTools::VuskTheme(0x413, {{0x402}}));
    struct Case {
        std::string m_Name;
        u32 m_ulEntry;
        u32 m_ulSend;
    };
    const Case cases[] = {
        {"sample", ulSample, 1},
        {"dry sample", ulDrySample, 0},
        {"multitrack", Shaped(SND_C_ulResourceMultitrack, 20, 1), 1},
        {"synth", Shaped(SND_C_ulResourceType9, 28, 1), 1},
        {"silence", Loaded(KovaTools::VuskSilence(0x414, 1.0f)), 1},
        {"theme of wet parts", ShapedTheme(wet), 1},
        {"theme with a dry part", ShapedTheme(mixed), 0},
        {"sequence of wet parts", Loaded(KovaTools::VuskSequence(0x415, {0x402, 0x402})), 1},
        {"switch with a dry case", Loaded(KovaTools::VuskSwitch(0x416, {{0x402, 0}, {0x404, 1}}, 0)), 0},
        {"random over a theme of wet parts", Loaded(KovaTools::VuskRandom(0x417, {{0x413, 65536}})), 1},
        {"random naming an entry not loaded", Loaded(KovaTools::VuskRandom(0x418, {{0x402, 1}, {0x7777, 1}})), 0},
        {"multilayer over a wet sequence", Loaded(KovaTools::VuskMultiLayer(0x419, {wetLayer})), 1},
        {"multilayer of a dry layer", Loaded(KovaTools::VuskMultiLayer(0x41A, {dryLayer})), 0},
        {"sequence that contains itself", ulSelfContained, 0},
        {"sequence the upper half does not know", ulUnknownSequence, 0},
        {"type without reverb", Shaped(10, 0, 0), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RD_fn_ulGetResourceReverbSend(BlockOf(c.m_ulEntry)), c.m_ulSend) << c.m_Name;
    EXPECT_EQ(RD_fn_ulGetResourceReverbSend(nullptr), 0u);
    // Their unload releases what the load bound.
    SND_fn_vSetDataWord(pSelfData, ullSecondItem, ulSample);
    BlockOf(ulUnknownSequence)->m_ulLoaded = 1;
}

}  // namespace

namespace {

// A stream voice stopped mid-wave, by its destruction or by the renderer's
// shutdown fade, at rates whose 10 ms are whole frames and are not, mono and
// stereo: no step larger than the sine's own, silent once the fade is heard.
TEST_F(RD_StreamBuffers, AStreamVoiceStoppedMidWaveFadesAtEveryRateAndShape)
{
    enum class Stop { Destroy, Shutdown };
    struct Case {
        u32 m_ulRate;
        u32 m_ulChannels;
        Stop m_eStop;
    };
    std::vector<Case> cases;
    for (const auto& [ulRate, ulChannels] :
         std::vector<std::pair<u32, u32>>{{44100, 1}, {22050, 1}, {11025, 2}, {48000, 2}, {32000, 1}, {8000, 1}})
        for (const Stop eStop : {Stop::Destroy, Stop::Shutdown})
            cases.push_back({ulRate, ulChannels, eStop});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_ulRate) + " Hz, " + std::to_string(c.m_ulChannels) + " channel(s), " +
                     (c.m_eStop == Stop::Destroy ? "destroyed" : "shutdown fade"));
        Begin(DS_te_DeviceKind::Loopback);
        const SToolFormat stFormat = {SND_C_ulSamplePcm16, c.m_ulChannels, c.m_ulRate};
        snd_fake::ScriptTool* pSource = Source(stFormat, {});
        ASSERT_NE(pSource, nullptr);
        const u32 ulFrames = 4 * c.m_ulRate;
        pSource->m_Pcm.resize(static_cast<size_t>(ulFrames) * c.m_ulChannels);
        for (u32 f = 0; f < ulFrames; ++f)
            for (u32 k = 0; k < c.m_ulChannels; ++k)
                pSource->m_Pcm[f * c.m_ulChannels + k] =
                    static_cast<s16>(std::lrint(12000.0 * std::sin(2.0 * M_PI * 331.0 * f / c.m_ulRate)));
        RD_cl_StreamBuffer* pBuffer = Buffer(pSource);
        ASSERT_NE(pBuffer, nullptr);
        m_pRenderer->Update();
        std::vector<s16> out;
        const auto render = [&](u32 ulSteps) {
            for (u32 i = 0; i < ulSteps; ++i) {
                std::vector<s16> block(2 * 441);
                DS_fn_lRenderLoopback(441, block.data());
                out.insert(out.end(), block.begin(), block.end());
                RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
            }
        };
        render(33);
        const size_t stop = out.size() / 2;
        const s32 lOwn = LargestStep(out, stop - 4410, stop);
        ASSERT_GT(lOwn, 100);
        if (c.m_eStop == Stop::Destroy)
            EXPECT_EQ(m_pRenderer->DestroyStreamBuffer(pBuffer), 1);
        else
            RD_fn_ulFadeOutStreamBuffers();
        render(30);
        EXPECT_LE(LargestStep(out, stop - 4410, out.size() / 2), lOwn + 1) << "the sine's own step " << lOwn;
        size_t last = out.size() / 2;
        while (last > stop && out[2 * (last - 1)] == 0)
            --last;
        EXPECT_LE(last - stop, 4410u) << "frames heard after the stop";
        RD_fn_vDestroyStreamBuffers();
        RDSound3D::Destroy(&m_pRenderer);
    }
}

}  // namespace

namespace {

// A device mixing on its own clock takes on while a stop's fade is written
// into the copy a Lock gave (here: the scripted device steps at each Lock),
// or between the writer's last look at it and the Unlock (it steps there:
// the fade chosen for a place it has passed must not land as it was).
// On the stream buffer, the master bus and a hardware voice: a device that
// took some of the ring once finds the fade written past it, the frames from
// its write cursor the sound's own up to the fade, the fade then whole and
// silence after. A device that takes three quarters of the ring at every try
// never finds a fade it had read into: the ring stays as it was. The stream
// buffer's device has run past what was written into the silence after it,
// where the sound ends (nothing is cut there); the hardware voice, a
// one-shot, has its fade pushed past its end and plays on to that end; the
// bus, a ring that keeps being overtaken, is left unfaded once the bounded
// tries are spent.
TEST_F(RD_StreamBuffers, AFadeTheDeviceReadsIntoIsWrittenFurtherOnOrLeftOut)
{
    enum class Path { StreamBuffer, MasterBus, HardwareVoice };
    struct Case {
        Path m_ePath;
        bool m_bTakesAtEveryTry;
        // Between the writer's last look and its Unlock, instead of while
        // it fills its copy.
        bool m_bAtTheUnlock;
    };
    for (const Case c : {Case{Path::StreamBuffer, false, false}, Case{Path::StreamBuffer, true, false},
                         Case{Path::StreamBuffer, false, true}, Case{Path::MasterBus, false, false},
                         Case{Path::MasterBus, true, false}, Case{Path::MasterBus, false, true},
                         Case{Path::HardwareVoice, false, false}, Case{Path::HardwareVoice, true, false}}) {
        SCOPED_TRACE(std::string(c.m_ePath == Path::StreamBuffer ? "stream buffer"
                                 : c.m_ePath == Path::MasterBus  ? "master bus"
                                                                 : "hardware voice") +
                     (c.m_bTakesAtEveryTry ? ", the device takes on at every try" : ", the device takes on once") +
                     (c.m_bAtTheUnlock ? " at the Unlock" : " at the Lock"));
        Begin(DS_te_DeviceKind::Scripted);
        // Frame f of every source is 1000 + f: a frame of the sound's own
        // is its predecessor plus one.
        std::vector<s16> ramp(22050);
        for (size_t f = 0; f < ramp.size(); ++f)
            ramp[f] = static_cast<s16>(1000 + f);
        IDirectSoundBuffer* pDS = nullptr;
        u32 ulChannels = 1;
        RD_cl_StreamBuffer* pBuffer = nullptr;
        s32 hVoice = -1;
        if (c.m_ePath == Path::StreamBuffer) {
            snd_fake::ScriptTool* pSource = Source(kMono44, {});
            ASSERT_NE(pSource, nullptr);
            pSource->m_Pcm = ramp;
            pBuffer = Buffer(pSource);
            ASSERT_NE(pBuffer, nullptr);
            m_pRenderer->Update();
            ASSERT_EQ(pBuffer->GetState(), RD_C_ulStreamPlaying);
            pDS = pBuffer->GetBufferEx()->GetBuffer();
            const DWORD aulPair[2] = {882, 2 * 882};
            ASSERT_TRUE(DS_fn_bScriptCursors(pDS, aulPair, 1));
            ASSERT_TRUE(DS_fn_bStepScript(pDS));
        } else if (c.m_ePath == Path::MasterBus) {
            ulChannels = 2;
            snd_fake::ScriptTool* pSource = Connect();
            ASSERT_NE(pSource, nullptr);
            for (const s16 s : ramp)
                pSource->m_Pcm.insert(pSource->m_Pcm.end(), {s, s});
            pDS = m_pRenderer->GetOutputBuffer();
            for (const DWORD ulWrite : {4096u, 8192u}) {
                const DWORD aulPair[2] = {ulWrite - 4096, ulWrite};
                ASSERT_TRUE(DS_fn_bScriptCursors(pDS, aulPair, 1));
                ASSERT_TRUE(DS_fn_bStepScript(pDS));
                ASSERT_TRUE(m_pRenderer->MixStep());
            }
        } else {
            hVoice = StartFlatHardwareVoice(ramp);
            ASSERT_GT(hVoice, 0);
            pDS = RD_fn_pstGetVoice(hVoice)->m_pSlot->m_pAttack->GetBuffer();
            const DWORD aulPair[2] = {4000, 8820};
            ASSERT_TRUE(DS_fn_bScriptCursors(pDS, aulPair, 1));
            ASSERT_TRUE(DS_fn_bStepScript(pDS));
        }
        pDS->AddRef();  // read after the renderer has let it go
        const u32 ulFrameBytes = 2 * ulChannels;
        const auto ring = [&] {
            void* apPart[2] = {};
            DWORD aulBytes[2] = {};
            EXPECT_EQ(pDS->Lock(0, 0, &apPart[0], &aulBytes[0], &apPart[1], &aulBytes[1], DSBLOCK_ENTIREBUFFER), DS_OK);
            std::vector<s16> samples(aulBytes[0] / 2);
            std::memcpy(samples.data(), apPart[0], aulBytes[0]);
            pDS->Unlock(apPart[0], 0, apPart[1], 0);
            return samples;
        };
        const std::vector<s16> before = ring();
        const u32 ulSize = static_cast<u32>(before.size() * 2);
        // Once: a fortieth of the ring, within what the bus has mixed ahead.
        // At every try: three quarters of it, more than any lead the writer
        // may keep.
        DWORD ulPlay = 0, ulWrite = 0;
        ASSERT_EQ(pDS->GetCurrentPosition(&ulPlay, &ulWrite), DS_OK);
        std::vector<DWORD> script;
        const u32 ulMove = c.m_bTakesAtEveryTry ? ulSize / 4 * 3 : ulSize / 40;
        for (u32 i = 1; i <= (c.m_bTakesAtEveryTry ? 64u : 1u); ++i) {
            const DWORD ulAt = static_cast<DWORD>((ulWrite + u64(i) * (ulMove - ulMove % ulFrameBytes)) % ulSize);
            script.insert(script.end(), {ulAt, ulAt});
        }
        ASSERT_TRUE(DS_fn_bScriptCursors(pDS, script.data(), static_cast<u32>(script.size() / 2)));
        const auto stepAt = c.m_bAtTheUnlock ? DS_fn_bStepScriptAtUnlocks : DS_fn_bStepScriptAtLocks;
        ASSERT_TRUE(stepAt(pDS, TRUE));
        if (c.m_ePath == Path::StreamBuffer)
            EXPECT_EQ(m_pRenderer->DestroyStreamBuffer(pBuffer), 1);
        else if (c.m_ePath == Path::MasterBus)
            RDSound3D::Destroy(&m_pRenderer);
        else
            RD_fn_vReleaseVoice(hVoice);
        ASSERT_TRUE(stepAt(pDS, FALSE));
        if (!c.m_bTakesAtEveryTry) {
            EXPECT_FALSE(DS_fn_bStepScript(pDS)) << "the device took on";
        }
        const std::vector<s16> after = ring();
        ASSERT_EQ(pDS->GetCurrentPosition(&ulPlay, &ulWrite), DS_OK);
        const u32 ulFrames = ulSize / ulFrameBytes;
        const auto at = [&](const std::vector<s16>& v, u32 ulFrame) { return v[(ulFrame % ulFrames) * ulChannels]; };
        const u32 ulDevice = ulWrite / ulFrameBytes;
        if (c.m_bTakesAtEveryTry) {
            EXPECT_EQ(after, before) << "a fade the device had read into is not handed over";
            if (c.m_ePath == Path::StreamBuffer) {
                EXPECT_EQ(pBuffer->GetState(), RD_C_ulStreamEnding) << "ended in the silence the device ran into";
                EXPECT_EQ(m_pRenderer->DestroyStreamBuffer(pBuffer), 1) << "not freed at once";
            }
            if (c.m_ePath == Path::HardwareVoice) {
                DWORD ulStatus = 0;
                EXPECT_EQ(pDS->GetStatus(&ulStatus), DS_OK);
                EXPECT_NE(ulStatus & DSBSTATUS_PLAYING, 0u) << "cut at once, not played to its own end";
            }
        } else {
            // From the device's next frame on: the sound's own frames, then
            // the whole fade of the frames it replaces, then silence.
            constexpr u32 kFadeFrames = 441;
            const s32 lOwn = at(after, ulDevice);
            const auto fadeFrom = [&](u32 ulStart) {
                for (u32 k = ulDevice; k < ulStart + kFadeFrames + 10; ++k) {
                    s16 sExpected = static_cast<s16>(lOwn + (k - ulDevice));
                    if (k >= ulStart)
                        RD_fn_vFadeFrame(&sExpected, 1, k - ulStart, kFadeFrames);
                    if (at(after, k) != sExpected)
                        return false;
                }
                return true;
            };
            u32 ulStart = ulDevice;
            while (ulStart < ulDevice + ulFrames / 2 && !fadeFrom(ulStart))
                ++ulStart;
            EXPECT_LT(ulStart, ulDevice + ulFrames / 2) << "no whole fade from the device's next frame on";
        }
        pDS->Release();
        if (m_pRenderer)
            RDSound3D::Destroy(&m_pRenderer);
    }
}

}  // namespace

namespace {

// A writer overtaken twice by its device (refills withheld for 150 ms, then
// again a little later), or once near its source's end: every frame of the
// ramp is heard once and in order, none missing, the voice ending on its
// last frame.
TEST_F(RD_StreamBuffers, AWriterOvertakenTwiceOrNearItsEndLosesNoFrame)
{
    struct Stall {
        u32 m_ulAtStep;  // steps after the first fill's
        u32 m_ulSteps;
    };
    const std::vector<std::vector<Stall>> rows = {
        {{25, 15}, {44, 15}}, {{25, 15}, {48, 6}}, {{25, 15}, {52, 12}},
        {{25, 15}, {44, 4}},  {{56, 15}},          {{60, 15}},
        {{64, 8}},
    };
    for (const std::vector<Stall>& stalls : rows) {
        std::string trace;
        for (const Stall& s : stalls)
            trace += "withheld " + std::to_string(s.m_ulSteps) + " steps at " + std::to_string(s.m_ulAtStep) + "; ";
        SCOPED_TRACE(trace);
        Begin(DS_te_DeviceKind::Loopback);
        constexpr u32 kBlocks = 70;
        std::vector<Step> steps(kBlocks - 1, Step{SND_C_lToolData, 441});
        steps.push_back({SND_C_lToolEnd, 441});
        snd_fake::ScriptTool* pSource = Source(kMono44, steps);
        ASSERT_NE(pSource, nullptr);
        pSource->m_Pcm.resize(kBlocks * 441);
        for (size_t f = 0; f < pSource->m_Pcm.size(); ++f)
            pSource->m_Pcm[f] = static_cast<s16>(f + 1);
        RD_cl_StreamBuffer* pBuffer = Buffer(pSource);
        ASSERT_NE(pBuffer, nullptr);
        m_pRenderer->Update();
        std::vector<s16> out;
        for (u32 ulStep = 0; ulStep < 300 && pBuffer->GetState() != RD_C_ulStreamEnded; ++ulStep) {
            std::vector<s16> block(2 * 441);
            DS_fn_lRenderLoopback(441, block.data());
            out.insert(out.end(), block.begin(), block.end());
            const bool bWithheld = std::any_of(stalls.begin(), stalls.end(), [&](const Stall& s) {
                return ulStep >= s.m_ulAtStep && ulStep < s.m_ulAtStep + s.m_ulSteps;
            });
            if (!bWithheld)
                RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
        }
        EXPECT_EQ(pBuffer->GetState(), RD_C_ulStreamEnded);
        rd_test::ExpectRampHeardOnceInOrder(out, static_cast<s32>(pSource->m_Pcm.size()),
                                            pBuffer->GetBlockSize() / sizeof(s16));
        RD_fn_vDestroyStreamBuffers();
        RDSound3D::Destroy(&m_pRenderer);
    }
}

// A device mixing on its own clock runs past the writer's mark while the
// block after it is being written (here: the scripted device steps at the
// block's Lock). It took silence there: the block, the frames the source had
// reached, is heard from the next block the device has not reached, whole
// (its first frames rising from the gap), none of it lost.
TEST_F(RD_StreamBuffers, ABlockTheDeviceRanIntoWhileItWasWrittenIsHeardWholeAfterTheGap)
{
    Begin(DS_te_DeviceKind::Scripted);
    snd_fake::ScriptTool* pSource = Source(kMono44, {});
    ASSERT_NE(pSource, nullptr);
    pSource->m_Pcm.resize(44100);
    for (size_t f = 0; f < pSource->m_Pcm.size(); ++f)
        pSource->m_Pcm[f] = static_cast<s16>(f % 30000 + 1);
    RD_cl_StreamBuffer* pBuffer = Buffer(pSource);
    ASSERT_NE(pBuffer, nullptr);
    m_pRenderer->Update();
    ASSERT_EQ(pBuffer->GetState(), RD_C_ulStreamPlaying);
    const u32 ulBlock = pBuffer->GetBlockSize();
    const u32 ulRing = pBuffer->GetBufferSize();
    // The first fill, from the ring's start: at most the whole ring.
    const u32 ulMark = pBuffer->GetWritePosition() ? pBuffer->GetWritePosition() : ulRing;
    ASSERT_GE(ulMark, 2 * ulBlock);
    IDirectSoundBuffer8* pDS = pBuffer->GetBufferEx()->GetBuffer();
    // The device a block short of the mark, then past it by a block and a
    // half while the next block is written.
    const DWORD aulScript[] = {ulMark - ulBlock, ulMark - ulBlock, (ulMark + ulBlock * 3 / 2) % ulRing,
                               (ulMark + ulBlock * 3 / 2) % ulRing};
    ASSERT_TRUE(DS_fn_bScriptCursors(pDS, aulScript, 2));
    ASSERT_TRUE(DS_fn_bStepScript(pDS));
    ASSERT_TRUE(DS_fn_bStepScriptAtLocks(pDS, TRUE));
    RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
    ASSERT_TRUE(DS_fn_bStepScriptAtLocks(pDS, FALSE));
    const std::string content = Content(pBuffer);
    const auto frame = [&](u32 ulByte) {
        s16 s = 0;
        std::memcpy(&s, content.data() + ulByte % ulRing, 2);
        return s32(s);
    };
    // The frames the source had reached (1 + the mark's frame on) start at
    // the next block the device has not reached, rising from the gap.
    const u32 ulResume = ulMark + 2 * ulBlock;
    const s32 lReached = s32(ulMark / 2) + 1;
    const u32 ulFrames = ulBlock / 2;
    for (u32 f = 0; f < ulFrames; ++f) {
        const s32 lDue = lReached + s32(f);
        ASSERT_GE(frame(ulResume + 2 * f), 0) << "frame " << f << " of the resumed block";
        ASSERT_LE(frame(ulResume + 2 * f), lDue) << "frame " << f << " of the resumed block";
    }
    EXPECT_EQ(frame(ulResume + ulBlock - 2), lReached + s32(ulFrames) - 1) << "the block's last frame";
    EXPECT_GT(frame(ulResume + 2 * (ulFrames / 2)), lReached / 4) << "the block sounds from its middle on";
}

// As above, and the device runs past the block once more while it is being
// written again after that gap: the block is heard whole after the last gap,
// rising from it once (shaped twice, it would rise at a quarter of its level
// midway instead of half).
TEST_F(RD_StreamBuffers, ABlockOvertakenTwiceWhileWrittenRisesOnceFromTheLastGap)
{
    Begin(DS_te_DeviceKind::Scripted);
    snd_fake::ScriptTool* pSource = Source(kMono44, {});
    ASSERT_NE(pSource, nullptr);
    pSource->m_Pcm.resize(44100);
    for (size_t f = 0; f < pSource->m_Pcm.size(); ++f)
        pSource->m_Pcm[f] = static_cast<s16>(f % 30000 + 1);
    RD_cl_StreamBuffer* pBuffer = Buffer(pSource);
    ASSERT_NE(pBuffer, nullptr);
    m_pRenderer->Update();
    ASSERT_EQ(pBuffer->GetState(), RD_C_ulStreamPlaying);
    const u32 ulBlock = pBuffer->GetBlockSize();
    const u32 ulRing = pBuffer->GetBufferSize();
    const u32 ulMark = pBuffer->GetWritePosition() ? pBuffer->GetWritePosition() : ulRing;
    ASSERT_GE(ulMark, 2 * ulBlock);
    IDirectSoundBuffer8* pDS = pBuffer->GetBufferEx()->GetBuffer();
    // A block short of the mark; past it by a block and a half at the
    // block's Lock; then, while the block is moved, past its new place by
    // half a block, where the device stays.
    const DWORD ulFirst = (ulMark + ulBlock * 3 / 2) % ulRing, ulSecond = (ulMark + ulBlock * 5 / 2) % ulRing;
    const DWORD aulScript[] = {ulMark - ulBlock, ulMark - ulBlock, ulFirst, ulFirst, ulSecond, ulSecond,
                               ulSecond, ulSecond, ulSecond, ulSecond, ulSecond, ulSecond, ulSecond, ulSecond};
    ASSERT_TRUE(DS_fn_bScriptCursors(pDS, aulScript, 7));
    ASSERT_TRUE(DS_fn_bStepScript(pDS));
    ASSERT_TRUE(DS_fn_bStepScriptAtLocks(pDS, TRUE));
    RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
    ASSERT_TRUE(DS_fn_bStepScriptAtLocks(pDS, FALSE));
    const std::string content = Content(pBuffer);
    const auto frame = [&](u32 ulByte) {
        s16 s = 0;
        std::memcpy(&s, content.data() + ulByte % ulRing, 2);
        return s32(s);
    };
    const u32 ulResume = ulMark + 3 * ulBlock;
    const s32 lReached = s32(ulMark / 2) + 1;
    const u32 ulFrames = ulBlock / 2;
    s32 lWorst = 0;
    u32 ulWorst = 0;
    for (u32 f = 0; f < ulFrames; ++f) {
        s16 sDue = static_cast<s16>(lReached + s32(f));
        RD_fn_vFadeInFrame(&sDue, 1, f, ulFrames);
        const s32 lMiss = std::abs(frame(ulResume + 2 * f) - sDue);
        if (lMiss > lWorst) {
            lWorst = lMiss;
            ulWorst = f;
        }
    }
    EXPECT_EQ(lWorst, 0) << "the largest miss, at frame " << ulWorst << " of the block after the last gap";
}

}  // namespace

namespace {

// A stream voice whose segment waits, without input, for a part to come (a
// theme's next part put off past its end): its tracks are silent while they
// wait, and nothing heard before comes round the ring again. With the part
// connected late (the wait ends) or the wait cancelled, the voice plays on
// or ends.
TEST_F(RD_StreamBuffers, AStreamVoiceWaitingForItsNextPartIsSilentWhileItWaits)
{
    // Awaited: a theme's part put off past the part before's end; held: a
    // looping multitrack's shorter track waiting for its lap's end.
    for (const bool bHeld : {false, true}) {
        SCOPED_TRACE(bHeld ? "held" : "awaited");
        TearDown();
        SetUp();
        m_Sources.clear();
        Begin(DS_te_DeviceKind::Loopback);
        std::vector<Step> steps(30, Step{SND_C_lToolData});
        steps.push_back(Step{SND_C_lToolEnd, 100});
        snd_fake::ScriptTool* pPart = Source(kMono44, steps);
        ASSERT_NE(pPart, nullptr);
        CSegmentTool* pSegment = nullptr;
        ASSERT_EQ(SND_fn_lCreateSegmentTool(&pSegment, kMono44, false), 0);
        struct Wait {
            CSegmentTool* m_pSegment;
            s32 m_lLink;
            u32 m_ulEnds;
            bool m_bHeld;
        } stWait = {pSegment, pSegment->Connect(pPart), 0, bHeld};
        ASSERT_GE(stWait.m_lLink, 0);
        pSegment->SetPartEndCallback(
            [](void* p) {
                auto* pWait = static_cast<Wait*>(p);
                ++pWait->m_ulEnds;
                pWait->m_pSegment->Disconnect(pWait->m_lLink);
                pWait->m_lLink = -1;
                if (pWait->m_bHeld)
                    pWait->m_pSegment->HoldForNextPart(true);
                else
                    pWait->m_pSegment->SetInputAwaited(true);
            },
            &stWait);
        RD_cl_StreamBuffer* pBuffer = Buffer(pSegment);
        ASSERT_NE(pBuffer, nullptr);
        m_pRenderer->Update();
        std::vector<s16> out;
        const auto render = [&](u32 ulSteps) {
            for (u32 i = 0; i < ulSteps; ++i) {
                std::vector<s16> block(2 * 441);
                DS_fn_lRenderLoopback(441, block.data());
                out.insert(out.end(), block.begin(), block.end());
                RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
            }
        };
        for (u32 i = 0; i < 120 && !stWait.m_ulEnds; ++i)
            render(1);
        ASSERT_EQ(stWait.m_ulEnds, 1u) << "the part never ended";
        // Past the part's last frames in the ring, long enough for the ring to
        // come round twice while waiting.
        render(40);
        const size_t from = out.size();
        render(60);
        size_t ulHeard = 0;
        for (size_t i = from; i < out.size(); ++i)
            ulHeard += out[i] != 0;
        EXPECT_EQ(ulHeard, 0u) << "samples heard while waiting, of " << out.size() - from << "; the first "
                               << out[from] << ", " << out[from + 1];
        EXPECT_EQ(pBuffer->GetState(), RD_C_ulStreamPlaying);
        RD_fn_vDestroyStreamBuffers();
        SND_fn_vDestroyTool(&pSegment);
    }
}

// A source not ready for some pulls while its voice plays mid-sine: the
// frames it gave fall to silence, those that come back rise from it, with
// no step on either edge larger than the sine's own, and the gap is said
// once with the sample's id. A stop that comes in the gap writes nothing
// more: the voice stays silent. Flat, and placed 10 units to the right,
// where the device's 3D filter carries the edges (measured on both ears).
TEST_F(RD_StreamBuffers, ASourceNotReadyWhilePlayingIsAGapWithoutAStepOnEitherEdge)
{
    struct Case {
        bool bPlaced;
        u32 ulLate;
        bool bStopInTheGap;
    };
    std::vector<Case> cases;
    for (const bool bPlaced : {false, true})
        for (const u32 ulLate : {1u, 3u, 12u})
            for (const bool bStopInTheGap : {false, true})
                cases.push_back({bPlaced, ulLate, bStopInTheGap});
    for (const auto& [bPlaced, ulLate, bStopInTheGap] : cases) {
        SCOPED_TRACE(::testing::Message() << (bPlaced ? "placed, " : "flat, ") << ulLate << " pulls not ready"
                                          << (bStopInTheGap ? ", stopped" : ""));
        Begin(DS_te_DeviceKind::Loopback);
        auto* pRes = new _tdstBlockResourceMem(m_stRes);
        pRes->m_ulEditorId = 78;
        // 20 blocks of the first fill, 10 more, 150 frames, the source
        // not ready, then the rest of the sine.
        std::vector<Step> steps(30, Step{SND_C_lToolData});
        steps.push_back({SND_C_lToolData, 150});
        steps.insert(steps.end(), ulLate, Step{SND_C_lToolNotReady, 0});
        steps.push_back({SND_C_lToolData});
        snd_fake::ScriptTool* pSource = Source(kMono44, steps);
        ASSERT_NE(pSource, nullptr);
        pSource->m_Pcm = Sine(1025.0, 4 * 44100);
        _SoundParam stParams = {};
        stParams.m_rPitch = SND_C_rOne;
        stParams.m_ucPan = 64;
        stParams.m_ulFlags = bPlaced ? 0u : static_cast<u32>(SND_C_ulParamNoPosition);
        stParams.m_stPosition = {10.0f, 0.0f, 0.0f};
        void* pBuffer = m_pRenderer->CreateStreamBuffer(pSource, pRes, 10, 0, &stParams, nullptr);
        ASSERT_NE(pBuffer, nullptr);
        ASSERT_EQ(m_pRenderer->SetStreamBufferParams(pBuffer, &stParams, nullptr), 1);
        struct Said {
            void Record(u32, const char* szText) { m_Lines.emplace_back(szText); }
            std::vector<std::string> m_Lines;
        } said;
        const Trov::Delegate sink = Trov::Delegate::FromMember<&Said::Record>(&said);
        ASSERT_TRUE(Trov::AddLogSink(sink));
        m_pRenderer->Update();
        std::vector<s16> out;
        std::vector<s16> block(2 * 441);
        bool bStopped = false;
        size_t stoppedAt = 0;
        for (u32 i = 0; i < 120; ++i) {
            DS_fn_lRenderLoopback(441, block.data());
            out.insert(out.end(), block.begin(), block.end());
            if (bStopInTheGap && !bStopped && pSource->m_Requests.size() > 31 &&
                pSource->m_Requests.size() <= 31 + ulLate) {
                RD_fn_ulFadeOutStreamBuffers();
                bStopped = true;
                stoppedAt = out.size() / 2;
            }
            RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
        }
        Trov::RemoveLogSink(sink);
        const s32 lOwn = LargestStepOfEither(out, 4410, 8820);
        ASSERT_GT(lOwn, bPlaced ? 50 : 1000);
        size_t ulEarsDiffer = 0;
        for (size_t f = 4410; f < 8820; ++f)
            ulEarsDiffer += out[2 * f] != out[2 * f + 1];
        EXPECT_EQ(ulEarsDiffer > 0, bPlaced) << "heard through the device's 3D filter";
        // Placed, one more for the rounding of the 3D mix to 16 bits.
        EXPECT_LE(LargestStepOfEither(out, 4410, out.size() / 2), lOwn + (bPlaced ? 1 : 0));
        // The gap: a run of silence of 1 ms or more.
        size_t quiet = 0, longest = 0, lastSound = 0, gapAt = 0;
        for (size_t f = 4410; f < out.size() / 2; ++f) {
            const bool bSound = out[2 * f] || out[2 * f + 1];
            quiet = bSound ? 0 : quiet + 1;
            longest = std::max(longest, quiet);
            if (quiet == 44 && !gapAt)
                gapAt = f;
            if (bSound)
                lastSound = f;
        }
        EXPECT_GE(longest, 44u) << "a gap was heard";
        EXPECT_EQ(std::count_if(said.m_Lines.begin(), said.m_Lines.end(),
                                [](const std::string& line) {
                                    return line.find("sample 78 found its sound data not ready") !=
                                           std::string::npos;
                                }),
                  1);
        if (bStopInTheGap) {
            ASSERT_TRUE(bStopped);
            EXPECT_LT(stoppedAt, gapAt + 8820) << "stopped in the gap";
            EXPECT_LT(lastSound, gapAt) << "nothing after the gap";
        } else {
            EXPECT_GT(lastSound, out.size() / 2 - 441) << "the sine came back";
        }
        RD_fn_vDestroyStreamBuffers();
        delete pRes;
        RDSound3D::Destroy(&m_pRenderer);
    }
}

// A source paused without its buffer being told first (its voice's pause
// tells it, RD_fn_vPauseStreamBufferWithFade) is a gap of its own: the frames
// it gave fall to silence and those that come back rise from it, with no step
// larger than the sine's own, and nothing is said, a pause being no fault.
TEST_F(RD_StreamBuffers, ASourcePausedUnannouncedIsAQuietGapWithoutAStep)
{
    for (const bool bPlaced : {false, true}) {
        SCOPED_TRACE(bPlaced ? "placed" : "flat");
        Begin(DS_te_DeviceKind::Loopback);
        auto* pRes = new _tdstBlockResourceMem(m_stRes);
        pRes->m_ulEditorId = 79;
        std::vector<Step> steps(30, Step{SND_C_lToolData});
        steps.insert(steps.end(), 5, Step{SND_C_lToolPaused, 0});
        steps.push_back({SND_C_lToolData});
        snd_fake::ScriptTool* pSource = Source(kMono44, steps);
        ASSERT_NE(pSource, nullptr);
        // The pause falls at 0.3 s, at a crest of this sine.
        pSource->m_Pcm = Sine(1012.5, 4 * 44100);
        _SoundParam stParams = {};
        stParams.m_rPitch = SND_C_rOne;
        stParams.m_ucPan = 64;
        stParams.m_ulFlags = bPlaced ? 0u : static_cast<u32>(SND_C_ulParamNoPosition);
        stParams.m_stPosition = {10.0f, 0.0f, 0.0f};
        void* pBuffer = m_pRenderer->CreateStreamBuffer(pSource, pRes, 10, 0, &stParams, nullptr);
        ASSERT_NE(pBuffer, nullptr);
        ASSERT_EQ(m_pRenderer->SetStreamBufferParams(pBuffer, &stParams, nullptr), 1);
        struct Said {
            void Record(u32, const char* szText) { m_Lines.emplace_back(szText); }
            std::vector<std::string> m_Lines;
        } said;
        const Trov::Delegate sink = Trov::Delegate::FromMember<&Said::Record>(&said);
        ASSERT_TRUE(Trov::AddLogSink(sink));
        m_pRenderer->Update();
        std::vector<s16> out;
        std::vector<s16> block(2 * 441);
        for (u32 i = 0; i < 120; ++i) {
            DS_fn_lRenderLoopback(441, block.data());
            out.insert(out.end(), block.begin(), block.end());
            RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
        }
        Trov::RemoveLogSink(sink);
        const s32 lOwn = LargestStepOfEither(out, 4410, 8820);
        ASSERT_GT(lOwn, bPlaced ? 50 : 1000);
        EXPECT_LE(LargestStepOfEither(out, 4410, out.size() / 2), lOwn + (bPlaced ? 1 : 0));
        size_t quiet = 0, longest = 0;
        for (size_t f = 4410; f < out.size() / 2; ++f) {
            quiet = out[2 * f] || out[2 * f + 1] ? 0 : quiet + 1;
            longest = std::max(longest, quiet);
        }
        EXPECT_GE(longest, 441u) << "the pause was heard";
        EXPECT_NE(out[out.size() - 2], 0) << "the sine came back";
        EXPECT_EQ(std::count_if(said.m_Lines.begin(), said.m_Lines.end(),
                                [](const std::string& line) { return line.find("sample 79") != std::string::npos; }),
                  0);
        RD_fn_vDestroyStreamBuffers();
        delete pRes;
        RDSound3D::Destroy(&m_pRenderer);
    }
}

// Where in its block a source comes short decides how much of the fall the
// block has room for; the rest goes on in the blocks of the gap after it, or
// under the few frames a second short block brings.
TEST_F(RD_StreamBuffers, AFallLongerThanTheRestOfItsBlockGoesOnIntoTheGap)
{
    const struct {
        u32 ulGiven;
        u32 ulGivenAgain;  // frames of a second short block; 0: none
    } cases[] = {{150, 0}, {333, 0}, {419, 0}, {419, 100}};
    for (const auto& c : cases) {
        const u32 ulGiven = c.ulGiven;
        SCOPED_TRACE(::testing::Message() << ulGiven << " frames given in the short block, then " << c.ulGivenAgain);
        Begin(DS_te_DeviceKind::Loopback);
        auto* pRes = new _tdstBlockResourceMem(m_stRes);
        pRes->m_ulEditorId = 79;
        std::vector<Step> steps(30, Step{SND_C_lToolData});
        steps.push_back({SND_C_lToolData, ulGiven});
        if (c.ulGivenAgain)
            steps.push_back({SND_C_lToolData, c.ulGivenAgain});
        steps.insert(steps.end(), 3, Step{SND_C_lToolNotReady, 0});
        steps.push_back({SND_C_lToolData});
        snd_fake::ScriptTool* pSource = Source(kMono44, steps);
        ASSERT_NE(pSource, nullptr);
        pSource->m_Pcm = Sine(1025.0, 4 * 44100);
        _SoundParam stParams = {};
        stParams.m_rPitch = SND_C_rOne;
        stParams.m_ucPan = 64;
        stParams.m_ulFlags = SND_C_ulParamNoPosition;
        void* pBuffer = m_pRenderer->CreateStreamBuffer(pSource, pRes, 10, 0, &stParams, nullptr);
        ASSERT_NE(pBuffer, nullptr);
        ASSERT_EQ(m_pRenderer->SetStreamBufferParams(pBuffer, &stParams, nullptr), 1);
        m_pRenderer->Update();
        std::vector<s16> out;
        std::vector<s16> block(2 * 441);
        for (u32 i = 0; i < 120; ++i) {
            DS_fn_lRenderLoopback(441, block.data());
            out.insert(out.end(), block.begin(), block.end());
            RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
        }
        const s32 lOwn = LargestStep(out, 4410, 8820);
        ASSERT_GT(lOwn, 1000);
        s32 lLargest = 0;
        size_t at = 0;
        for (size_t f = 4411; f < out.size() / 2; ++f)
            if (std::abs(s32(out[2 * f]) - s32(out[2 * f - 2])) > lLargest) {
                lLargest = std::abs(s32(out[2 * f]) - s32(out[2 * f - 2]));
                at = f;
            }
        EXPECT_LE(lLargest, lOwn) << "at frame " << at << ": " << out[2 * at - 2] << " -> " << out[2 * at];
        RD_fn_vDestroyStreamBuffers();
        delete pRes;
        RDSound3D::Destroy(&m_pRenderer);
    }
}

}  // namespace
