// A 10 s 44100 Hz stereo Ogg Vorbis sound decoded whole through a memory
// source and the sound engine's Ogg decoder in 441-frame pulls (one mixer
// step's worth), against the Vorbis file library decoding the same bytes from
// memory directly, in the same run. A step is the whole sound; the counters
// give frames per millisecond of each and the ratio (plain time / engine
// time); the share of a "frame" is the decode time over the sound's 10 s.
#include <benchmark/benchmark.h>

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_sources.h"
#include "bench/side_by_side.h"
#include "tools/lib/sound_writer.h"
#include "tools/lib/vusk_object_writer.h"

namespace {

constexpr u32 kRate = 44100;
constexpr u32 kPull = 441;

struct Setup {
    KovaTools::Bytes m_Ogg;
    u32 m_ulData = 0;  // the load's own reference keeps it for the run
    Setup()
    {
        Init();
        std::vector<float> samples;
        u32 seed = 3;
        for (u32 i = 0; i < 10 * kRate; ++i) {
            seed = seed * 1103515245u + 12345u;
            const float noise = 0.05f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
            samples.push_back(0.4f * std::sin(2 * 3.14159265f * 440.0f * i / kRate) + noise);
            samples.push_back(0.3f * std::sin(2 * 3.14159265f * 660.0f * i / kRate) + noise);
        }
        m_Ogg = KovaTools::WriteOggVorbis(samples, 2, kRate);
        // The sound engine's object table holds the sound as its sound data.
        const KovaTools::Bytes image = KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, m_Ogg);
        m_ulData = SND_fn_hLoadAtomicObject(0x30000001, image.data(), static_cast<u32>(image.size())).GetId();
    }
    static Setup& Get()
    {
        static Setup s;
        return s;
    }
};

u64 EngineDecode()
{
    Setup& setup = Setup::Get();
    const SND_tdstStreamDesc stDesc = {0, setup.m_ulData, 0, 0, 0, 0, 4 * kRate, static_cast<u32>(setup.m_Ogg.size()), 0};
    CStreamSource* pSource = nullptr;
    CDecoderTool* pDecoder = nullptr;
    u64 ullFrames = 0;
    if (SND_fn_lCreateMemorySource(&pSource, stDesc, SNDObjectHandle()) != 0)
        return 0;
    if (SND_fn_lCreateOggDecoder(&pDecoder, {SND_C_ulSamplePcm16, 2, kRate}, SNDObjectHandle()) == 0) {
        pDecoder->Connect(pSource);
        s16 asOut[2 * kPull];
        s32 lAnswer = SND_C_lToolData;
        while (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEndNear) {
            SToolBuffer stBuffer = {kPull, asOut};
            u32 ulFrames = 0;
            lAnswer = pDecoder->Process(&stBuffer, &ulFrames, nullptr);
            ullFrames += ulFrames;
        }
        pDecoder->m_pfnRelease(&pDecoder);
    }
    pSource->m_pfnRelease(&pSource);
    return ullFrames;
}

u64 PlainDecode()
{
    struct Memory {
        const KovaTools::Bytes* pData;
        size_t at;
    } memory = {&Setup::Get().m_Ogg, 0};
    ov_callbacks callbacks = {};
    callbacks.read_func = [](void* p, size_t size, size_t count, void* source) -> size_t {
        auto* m = static_cast<Memory*>(source);
        const size_t n = std::min(size * count, m->pData->size() - m->at);
        std::memcpy(p, m->pData->data() + m->at, n);
        m->at += n;
        return size ? n / size : 0;
    };
    OggVorbis_File file;
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0)
        return 0;
    char acOut[4 * kPull];
    int section = 0;
    long bytes;
    u64 ullFrames = 0;
    while ((bytes = ov_read(&file, acOut, sizeof acOut, 0, 2, 1, &section)) > 0)
        ullFrames += static_cast<u64>(bytes) / 4;
    ov_clear(&file);
    return ullFrames;
}

void BM_OggVorbisDecode(benchmark::State& state)
{
    Setup::Get();
    u64 ullEngineFrames = 0, ullPlainFrames = 0;
    kova_bench::RunSideBySide(
        state, [&] { ullEngineFrames = EngineDecode(); }, [&] { ullPlainFrames = PlainDecode(); }, 10.0);
    state.counters["engine_frames_per_ms"] = double(ullEngineFrames) / (state.counters["engine_us_per_step"] / 1000.0);
    state.counters["plain_frames_per_ms"] = double(ullPlainFrames) / (state.counters["plain_us_per_step"] / 1000.0);
    state.counters["frames"] = double(ullEngineFrames);
}
BENCHMARK(BM_OggVorbisDecode)->Unit(benchmark::kMillisecond);

}  // namespace
