// Voices of 22050 Hz stereo 16-bit data, each through a resampler at pitch
// 1.1 into one mixer node at 44100 Hz, pulled 1024 bytes (256 frames) at a
// time: the tool graph against (a) a plain loop doing the same linear
// resampling and 32-bit accumulation over the same buffers and (b) OpenAL
// Soft mixing the same voices (stereo sources at pitch 1.1, direct channels)
// through its loopback device. voice_ms_per_ms: milliseconds of voice output
// mixed per millisecond of the engine's time.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_pitch_tool.h"

#include "bench/side_by_side.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Builds a set of looping test tones once, then has two renderers pull the same voices one block
// at a time, taking turns under the shared timing helper. The voice data comes first because the
// renderers take it from there: the tool graph and the plain loop keep pointers into it, so it
// must outlive them and stay unchanged. Each renderer keeps its own play positions from one pull
// to the next, so successive steps move through the tones rather than repeat one block. Set-up and
// teardown stay outside the timed calls, and the voice throughput is worked out afterwards from
// the engine time that the helper stored.
constexpr u32 kInputRate = 22050;
constexpr u32 kOutputRate = 44100;
constexpr u32 kPullFrames = 1024 / 4;
constexpr u32 kVoiceFrames = 22050;  // one second, looped
constexpr f64 kPitch = 1.1;

// One second of a voice's data: each voice its own tone.
std::vector<s16> VoiceData(u32 ulVoice)
{
    std::vector<s16> data(2 * kVoiceFrames);
    for (u32 i = 0; i < kVoiceFrames; ++i) {
        const f64 t = static_cast<f64>(i) / kInputRate;
        // Samples are interleaved, left then right. Both tones have a whole number of cycles in
        // the one-second buffer (voice 3 has 131 Hz and 235 Hz), so the jump from the last frame
        // to the first makes no click.
        data[2 * i] = static_cast<s16>(6000 * std::sin(2 * M_PI * (110.0 + 7 * ulVoice) * t));
        data[2 * i + 1] = static_cast<s16>(6000 * std::sin(2 * M_PI * (220.0 + 5 * ulVoice) * t));
    }
    return data;
}

// Hands out the voice's data in a loop.
class LoopSource : public CTool {
public:
    explicit LoopSource(const std::vector<s16>* pData) : m_pData(pData) {}
    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override
    {
        auto* ps = static_cast<s16*>(pBuffer->m_pSamples);
        for (u32 ulDone = 0; ulDone < pBuffer->m_ulFrameCount;) {
            // Copies up to the end of the data or of the request, whichever comes first. At frame
            // 22000 a request for 256 copies 50 frames, wraps to 0, then copies 206. The modulo
            // keeps the position below kVoiceFrames, so n is never 0 and the loop ends.
            const u32 n = std::min(pBuffer->m_ulFrameCount - ulDone, kVoiceFrames - m_ulFrame);
            std::copy_n(m_pData->data() + 2 * m_ulFrame, 2 * n, ps + 2 * ulDone);
            ulDone += n;
            m_ulFrame = (m_ulFrame + n) % kVoiceFrames;
        }
        *pulProduced = pBuffer->m_ulFrameCount;
        return SND_C_lToolData;
    }

private:
    const std::vector<s16>* m_pData;
    u32 m_ulFrame = 0;
};

struct Voices {
    explicit Voices(u32 ulCount)
    {
        // The memory hooks stay started for the whole run: each start
        // would start the core library again.
        static const s32 s_lStarted = Init();
        (void)s_lStarted;
        for (u32 i = 0; i < ulCount; ++i)
            m_Data.push_back(VoiceData(i));
    }
    std::vector<std::vector<s16>> m_Data;
};

// The tool graph: a source and a resampler per voice, one mixer.
class Graph {
public:
    explicit Graph(const Voices& voices)
    {
        const SToolFormat stOut = {SND_C_ulSamplePcm16, 2, kOutputRate};
        SND_fn_lCreateMixerTool(&m_pMixer, stOut);
        for (const std::vector<s16>& data : voices.m_Data) {
            LoopSource* pSource = nullptr;
            // The source runs at the input rate and the resampler puts out the mixer's rate, so
            // the conversion happens once per voice, before the mix.
            SND_fn_lCreateTool(&pSource, {SND_C_ulSamplePcm16, 2, kInputRate}, &data);
            CResamplerTool* pResampler = nullptr;
            SND_fn_lCreateResamplerTool(&pResampler, stOut);
            pResampler->Connect(pSource);
            // The pitch is passed scaled by 65536, so 1.1 becomes 72089.6 before the cast.
            pResampler->SetPitch(static_cast<SndReal>(kPitch * 65536));
            m_pMixer->Connect(pResampler);
            m_Sources.push_back(pSource);
            m_Resamplers.push_back(pResampler);
        }
        m_Out.resize(2 * kPullFrames);
    }
    ~Graph()
    {
        // Teardown runs from the output back to the sources, so no tool outlives one that it pulls
        // from.
        SND_fn_vDestroyTool(&m_pMixer);
        for (CResamplerTool*& p : m_Resamplers)
            SND_fn_vDestroyTool(&p);
        for (LoopSource*& p : m_Sources)
            SND_fn_vDestroyTool(&p);
    }
    void Pull()
    {
        SToolBuffer stBuffer = {kPullFrames, m_Out.data()};
        u32 ulProduced = 0;
        m_pMixer->Process(&stBuffer, &ulProduced, nullptr);
        benchmark::DoNotOptimize(m_Out.data());
    }
    // The resampler's own step, handed to the plain loop so that both sides advance through the
    // data at the same rate. Needs at least one voice.
    s32 Step() const { return m_Resamplers.front()->GetStep(); }

private:
    CMixerTool* m_pMixer = nullptr;
    std::vector<LoopSource*> m_Sources;
    std::vector<CResamplerTool*> m_Resamplers;
    std::vector<s16> m_Out;
};

// The same work as one plain loop per voice into a 32-bit sum.
class Plain {
public:
    Plain(const Voices& voices, s32 lStep) : m_pVoices(&voices), m_ulStep(static_cast<u32>(lStep))
    {
        m_Positions.assign(voices.m_Data.size(), 0);
        m_Sum.resize(2 * kPullFrames);
        m_Out.resize(2 * kPullFrames);
    }
    void Pull()
    {
        std::fill(m_Sum.begin(), m_Sum.end(), 0);
        for (size_t v = 0; v < m_Positions.size(); ++v) {
            const s16* ps = m_pVoices->m_Data[v].data();
            u64 ullPosition = m_Positions[v];
            // Positions are input frames with 12 fraction bits. Half the output rate at pitch 1.1
            // gives about 0.55 input frames per output frame, so a pull moves a voice on by about
            // 141 frames.
            for (u32 f = 0; f < kPullFrames; ++f, ullPosition += m_ulStep) {
                const u32 k = static_cast<u32>(ullPosition >> 12) % kVoiceFrames;
                // The last frame blends into the first, as the data loops.
                const u32 k1 = (k + 1) % kVoiceFrames;
                const s32 lFraction = static_cast<s32>(ullPosition & 0xFFF);
                for (u32 c = 0; c < 2; ++c) {
                    const s32 s0 = ps[2 * k + c], s1 = ps[2 * k1 + c];
                    // Linear blend between neighbouring frames: position 4504 is frame 1 with
                    // fraction 408, so samples 100 and 200 give 100 + (40800 >> 12) = 109. The
                    // product stays within 32 bits even for a full-scale jump (65535 * 4095).
                    m_Sum[2 * f + c] += s0 + (((s1 - s0) * lFraction) >> 12);
                }
            }
            // Wrapping by the whole loop length keeps the fraction, so the next pull carries on
            // exactly where this one stopped.
            m_Positions[v] = ullPosition % (u64(kVoiceFrames) << 12);
        }
        // Clamped only after all voices are summed: 16 voices peaking at 6000 can reach 96000, far
        // beyond 16 bits, while the 32-bit sum has ample room.
        for (u32 i = 0; i < 2 * kPullFrames; ++i)
            m_Out[i] = static_cast<s16>(std::clamp(m_Sum[i], -32768, 32767));
        benchmark::DoNotOptimize(m_Out.data());
    }

private:
    const Voices* m_pVoices;
    u32 m_ulStep;
    std::vector<u64> m_Positions;
    std::vector<s32> m_Sum;
    std::vector<s16> m_Out;
};

// OpenAL Soft rendering the voices into memory.
class OpenAl {
public:
    explicit OpenAl(const Voices& voices)
    {
        // The loopback calls are an extension, so they are looked up at run time. Any early return
        // below leaves m_bReady false, and Pull must not be called then.
        auto pfnOpen = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        m_pfnRender = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!pfnOpen || !m_pfnRender)
            return;
        m_pDevice = pfnOpen(nullptr);
        // Asks for the graph's output format and for as many stereo sources as there are voices.
        // The list ends with 0.
        const ALCint aAttributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                      ALC_FREQUENCY, static_cast<ALCint>(kOutputRate), ALC_STEREO_SOURCES,
                                      static_cast<ALCint>(voices.m_Data.size()), 0};
        m_pContext = m_pDevice ? alcCreateContext(m_pDevice, aAttributes) : nullptr;
        if (!m_pContext)
            return;
        // The al calls below act on the current context, so this comes before them.
        alcMakeContextCurrent(m_pContext);
        for (const std::vector<s16>& data : voices.m_Data) {
            ALuint buffer = 0, source = 0;
            alGenBuffers(1, &buffer);
            alBufferData(buffer, AL_FORMAT_STEREO16, data.data(), static_cast<ALsizei>(data.size() * 2), kInputRate);
            alGenSources(1, &source);
            alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
            alSourcei(source, AL_LOOPING, AL_TRUE);
            alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
            alSourcef(source, AL_PITCH, static_cast<ALfloat>(kPitch));
            alSourcePlay(source);
            m_Buffers.push_back(buffer);
            m_Sources.push_back(source);
        }
        m_Out.resize(2 * kPullFrames);
        // OpenAL holds an error until it is read, so this one check covers the calls of the whole
        // loop.
        m_bReady = alGetError() == AL_NO_ERROR;
    }
    ~OpenAl()
    {
        if (m_pContext) {
            // Sources go before buffers, because a buffer still attached to a source cannot be
            // deleted. Both need the context, which is released before it is destroyed, and the
            // device closes last.
            alDeleteSources(static_cast<ALsizei>(m_Sources.size()), m_Sources.data());
            alDeleteBuffers(static_cast<ALsizei>(m_Buffers.size()), m_Buffers.data());
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(m_pContext);
        }
        if (m_pDevice)
            alcCloseDevice(m_pDevice);
    }
    bool IsReady() const { return m_bReady; }
    void Pull()
    {
        m_pfnRender(m_pDevice, m_Out.data(), static_cast<ALCsizei>(kPullFrames));
        benchmark::DoNotOptimize(m_Out.data());
    }

private:
    LPALCRENDERSAMPLESSOFT m_pfnRender = nullptr;
    ALCdevice* m_pDevice = nullptr;
    ALCcontext* m_pContext = nullptr;
    std::vector<ALuint> m_Buffers;
    std::vector<ALuint> m_Sources;
    std::vector<s16> m_Out;
    bool m_bReady = false;
};

// The playing time of one pull, 256 / 44100 = about 5.8 ms. Passed as the frame length, it makes
// share_of_frame the part of real time that the graph needs.
constexpr f64 kPullSeconds = static_cast<f64>(kPullFrames) / kOutputRate;

void ReportVoices(benchmark::State& state, u32 ulVoices)
{
    // Reads a counter that RunSideBySide sets, so it must run after it. With 64 voices and 100 us
    // per step, the result is 64 * 5.805 ms / 0.1 ms = about 3715.
    const f64 dEngineSeconds = state.counters["engine_us_per_step"] * 1e-6;
    state.counters["voice_ms_per_ms"] = ulVoices * kPullSeconds / dEngineSeconds;
}

void BM_MixerAgainstPlainLoop(benchmark::State& state)
{
    const u32 ulVoices = static_cast<u32>(state.range(0));
    Voices voices(ulVoices);
    {
        Graph graph(voices);
        Plain plain(voices, graph.Step());
        kova_bench::RunSideBySide(state, [&] { graph.Pull(); }, [&] { plain.Pull(); }, kPullSeconds);
    }
    ReportVoices(state, ulVoices);
}
BENCHMARK(BM_MixerAgainstPlainLoop)->Arg(16)->Arg(64);

void BM_MixerAgainstOpenAlSoft(benchmark::State& state)
{
    const u32 ulVoices = static_cast<u32>(state.range(0));
    Voices voices(ulVoices);
    {
        Graph graph(voices);
        OpenAl openAl(voices);
        // Leaves before the timing loop and before ReportVoices, which would otherwise divide by
        // an engine time that was never measured.
        if (!openAl.IsReady()) {
            state.SkipWithError("no OpenAL loopback device");
            return;
        }
        kova_bench::RunSideBySide(state, [&] { graph.Pull(); }, [&] { openAl.Pull(); }, kPullSeconds);
    }
    ReportVoices(state, ulVoices);
}
BENCHMARK(BM_MixerAgainstOpenAlSoft)->Arg(16)->Arg(64);

}  // namespace
