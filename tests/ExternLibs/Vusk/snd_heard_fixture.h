#pragma once
// The mixer manager with its real players, started on the loopback device,
// and sample resources made from PCM data: what the listener hears is
// rendered block by block and read back.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_dsp.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "ExternLibs/Vusk/rd_renderer_fixture.h"

#include "tools/lib/sound_writer.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace snd_heard {

// A sine of a frequency and amplitude.
inline std::vector<s16> Sine(f64 dFrequency, f64 dAmplitude, u32 ulRate, u32 ulFrames)
{
    std::vector<s16> samples(ulFrames);
    for (u32 f = 0; f < ulFrames; ++f)
        samples[f] = static_cast<s16>(std::lrint(dAmplitude * std::sin(2.0 * M_PI * dFrequency * f / ulRate)));
    return samples;
}

// The amplitude of one frequency in one channel of 44.1 kHz stereo.
inline f64 Amplitude(const std::vector<s16>& stereo, u32 ulChannel, f64 dFrequency)
{
    std::complex<f64> sum = 0;
    const size_t frames = stereo.size() / 2;
    for (size_t f = 0; f < frames; ++f)
        sum += static_cast<f64>(stereo[2 * f + ulChannel]) * std::polar(1.0, -2.0 * M_PI * dFrequency * f / 44100.0);
    return 2.0 * std::abs(sum) / static_cast<f64>(frames);
}

inline u32 ZeroCrossings(const std::vector<s16>& stereo, u32 ulChannel)
{
    u32 ulCount = 0;
    for (size_t f = 1; f < stereo.size() / 2; ++f)
        if ((stereo[2 * (f - 1) + ulChannel] < 0) != (stereo[2 * f + ulChannel] < 0))
            ++ulCount;
    return ulCount;
}

// Steps of 441 frames the output mixes and the loopback device plays.
inline std::vector<s16> RenderSteps(RDSound3D* pOutput, u32 ulSteps)
{
    std::vector<s16> out;
    for (u32 i = 0; i < ulSteps; ++i) {
        EXPECT_TRUE(pOutput->MixStep());
        std::vector<s16> block(2 * 441);
        EXPECT_EQ(DS_fn_lRenderLoopback(441, block.data()), 441);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// A ramp in steps of 4, which the gain's fixed arithmetic keeps exactly.
inline s16 Ramp(u32 ulFrame)
{
    return static_cast<s16>(static_cast<s32>((4 * ulFrame) % 32768) - 16384);
}

// The frame of the left channel where the ramp starts (the end when it is
// never heard) and how many of its next ulFrames frames leave it.
inline u32 RampErrors(const std::vector<s16>& stereo, u32 ulFrames, size_t* pStart)
{
    size_t start = 0;
    while (start < stereo.size() / 2 && stereo[2 * start] != Ramp(0))
        ++start;
    *pStart = start;
    if (start + ulFrames >= stereo.size() / 2)
        return ulFrames;
    u32 ulWrong = 0;
    for (u32 j = 0; j < ulFrames; ++j)
        ulWrong += stereo[2 * (start + j)] != Ramp(j);
    return ulWrong;
}

// MTT data of mono PCM tracks: the first 100 frames of each in the initial
// block, the rest in one chunk.
inline KovaTools::Bytes WriteMttTracks(const std::vector<std::vector<s16>>& tracks)
{
    KovaTools::MttFile file;
    file.chunks.resize(1);
    for (const std::vector<s16>& track : tracks) {
        const size_t first = track.size() < 100 ? track.size() : 100;
        file.initial.push_back(KovaTools::WritePcm16(std::vector<s16>(track.begin(), track.begin() + first)));
        file.chunks[0].push_back(KovaTools::WritePcm16(std::vector<s16>(track.begin() + first, track.end())));
    }
    return KovaTools::WriteMtt(file);
}

class HeardFixture : public rd_test::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        SND_fn_vSetPlayerFactories(nullptr);
        m_UpperHalf.SetStreamCount(-1);
        ASSERT_EQ(Start(DS_te_DeviceKind::Loopback), 0);
        m_pManager = SND_fn_pGetToolManager();
        m_pOutput = m_pRenderer;
        m_pManager->InstallRenderer(m_pRenderer, [](RDRenderer* p) {
            auto* pSound = static_cast<RDSound3D*>(p);
            RDSound3D::Destroy(&pSound);
        });
        m_pRenderer = nullptr;
        ASSERT_EQ(m_pManager->Init(rd_test::kStereo44, nullptr), 0);
    }
    void TearDown() override
    {
        m_pManager->Uninit();
        RendererFixture::TearDown();
    }

    // A mono PCM sample mixed in software, in memory or streamed from
    // "stream.big".
    u32 AddSample(const std::vector<s16>& samples, u32 ulFrequency, bool bStreamed = false)
    {
        const KovaTools::Bytes bytes = KovaTools::WritePcm16(samples);
        return AddCodedSample(std::string(bytes.begin(), bytes.end()), static_cast<u32>(samples.size()),
                              ulFrequency, SND_C_ulFormatPcm, bStreamed);
    }

    // A mono sample of data in any format the decoders read, of that many
    // frames, mixed in software, in memory or streamed.
    u32 AddCodedSample(const std::string& data, u32 ulFrames, u32 ulFrequency, u32 ulFormat, bool bStreamed = false)
    {
        const u32 ulId = 0x3000a000 + m_ulNextId++;
        SND_tdstStreamDesc stDesc = {0, 0, 0, 0, 0, 36, ulFrequency * 2, static_cast<u32>(data.size()), ulFrames};
        if (bStreamed) {
            char szName[32];
            std::snprintf(szName, sizeof szName, "%08x.bao", ulId);
            m_Streamed.push_back({szName, data});
            EXPECT_TRUE(MountStreamed());
            stDesc.m_ulStreamed = 1;
            stDesc.m_ulSoundData = m_UpperHalf.AddSoundData(ulId, "");
            stDesc.m_ulFileOffset = 0;
        } else {
            stDesc.m_ulMemoryObject = m_UpperHalf.AddSoundData(ulId, data);
        }
        snd_fake::ResourceDescription description;
        description.m_ulEditorId = ulId & 0xFFFF;
        const u32 ulRes = m_Blocks.AddResource(description);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleFrequencyOffset, ulFrequency);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleChannelsOffset, 1);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleDataFormatOffset, ulFormat);
        // Heard through the mixed output: the renderer refuses to play a
        // sample of this mode on its own buffers unless it is placed.
        m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleModeOffset, SND_C_ulSampleMode2D);
        u32 aulWords[9];
        std::memcpy(aulWords, &stDesc, sizeof aulWords);
        for (u32 i = 0; i < 9; ++i)
            m_Blocks.SetResourceWord(ulRes, SND_C_ulSampleLocationOffset + 4 * i, aulWords[i]);
        return ulRes;
    }

    // A multitrack of mono PCM tracks (at 44.1 kHz unless said) in memory,
    // in one chunk after a first block of 100 frames; placed in 3D when asked.
    u32 AddMultitrack(const std::vector<std::vector<s16>>& tracks, bool b3D = false, u32 ulChannelId = 9,
                      u32 ulRate = 44100)
    {
        std::vector<snd_fake::TrackDescription> descriptions(tracks.size());
        for (snd_fake::TrackDescription& description : descriptions) {
            description.m_ulKind = b3D ? 2 : SND_C_ulTrackMode2D;
            description.m_ulRate = ulRate;
        }
        const KovaTools::Bytes bytes = WriteMttTracks(tracks);
        const std::string data(bytes.begin(), bytes.end());
        const u32 ulId = 0x3000b000 + m_ulNextId++;
        const SND_tdstStreamDesc stDesc = {0, m_UpperHalf.AddSoundData(ulId, data), 0, 0, 0, 36, ulRate * 2,
                                           static_cast<u32>(data.size()), 0};
        snd_fake::ResourceDescription description;
        description.m_ulType = SND_C_ulResourceMultitrack;
        description.m_ulEditorId = ulId & 0xFFFF;
        description.m_Tracks = descriptions;
        const u32 ulRes = m_Blocks.AddResource(description);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackChannelIdOffset, ulChannelId);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrack3DTracksOffset, b3D ? 1 : 0);
        u32 aulWords[9];
        std::memcpy(aulWords, &stDesc, sizeof aulWords);
        for (u32 i = 0; i < 9; ++i)
            m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackLocationOffset + 4 * i, aulWords[i]);
        return ulRes;
    }

    // A mono synth at 44.1 kHz ringing two modes at a quarter of their level.
    u32 AddSynth()
    {
        static const SND_st_ResonatorMode s_astModes[2] = {{440.0f, 1.0f, -8.0f}, {1320.0f, 0.5f, -12.0f}};
        snd_fake::ResourceDescription synth;
        synth.m_ulType = SND_C_ulResourceType9;
        const u32 ulSynth = m_Blocks.AddResource(synth);
        const std::pair<u32, u32> words[] = {
            {SND_C_ulSynthChannelsOffset, 1},
            {SND_C_ulSynthFrequencyOffset, 44100},
            {SND_C_ulSynthModeTableOffset, m_UpperHalf.KeepBytes(s_astModes, sizeof s_astModes)},
            {SND_C_ulSynthModeCountOffset, 2},
            {SND_C_ulSynthModeScaleOffset, 0x3E800000},  // 0.25
        };
        for (const auto& [ulOffset, ulValue] : words)
            m_Blocks.SetResourceWord(ulSynth, ulOffset, ulValue);
        return ulSynth;
    }

    static _SoundParam Params2D(f32 fVolumeDb = 0.0f, u8 ucPan = 64, f32 fPitch = 1.0f)
    {
        _SoundParam stParams = {};
        stParams.m_rPitch = static_cast<SndReal>(fPitch * 65536.0f);
        stParams.m_rVolume = static_cast<SndReal>(fVolumeDb * 65536.0f);
        stParams.m_ucPan = ucPan;
        stParams.m_ulFlags = SND_C_ulParamNoPosition;
        return stParams;
    }

    // What the device plays over that many 10 ms mix steps.
    std::vector<s16> Render(u32 ulSteps) { return RenderSteps(m_pOutput, ulSteps); }

    static std::vector<s16> LastSecond(const std::vector<s16>& out)
    {
        return std::vector<s16>(out.end() - 2 * 44100, out.end());
    }

    CToolManager* m_pManager = nullptr;
    RDSound3D* m_pOutput = nullptr;
    // Streamed data is read from "stream.big", the engine's stream archive:
    // the fixtures of the engine's sound tests mount it with these files
    // (names within the archive, bytes).
    virtual bool MountStreamed()
    {
        ADD_FAILURE() << "no stream archive below the engine";
        return false;
    }
    std::vector<std::pair<std::string, std::string>> m_Streamed;
    u32 m_ulNextId = 1;
};

inline bool Failed(const SToolVoice* pVoice)
{
    return pVoice == reinterpret_cast<const SToolVoice*>(~uintptr_t(0)) || !pVoice;
}

}  // namespace snd_heard
