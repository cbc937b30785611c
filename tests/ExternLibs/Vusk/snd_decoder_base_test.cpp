// Data that ends before the length it states, read by any decoder of plain
// frames: the data's frames are heard to the cut, then the last of them
// falls to silence over a stop fade, with no step larger than the wave's
// own. An end where the data says it ends is heard as it is.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"

#include "ExternLibs/Vusk/support/snd_decoder_pull.h"
#include "ExternLibs/Vusk/support/snd_scripted_source.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include "tools/lib/sound_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr u32 kRate = 44100;
// 441 Hz: 100 frames a cycle; frame 25 of each lies on a crest.
constexpr u32 kFrames = 4400;
constexpr u32 kCutAt = 3325;

// Interleaved: the sine on the left, half of it on the right.
std::vector<s16> Sine(u32 ulChannels)
{
    std::vector<s16> samples;
    for (u32 f = 0; f < kFrames; ++f) {
        const f64 v = 16000.0 * std::sin(2.0 * M_PI * f / 100.0);
        samples.push_back(static_cast<s16>(std::lrint(v)));
        if (ulChannels == 2)
            samples.push_back(static_cast<s16>(std::lrint(v / 2)));
    }
    return samples;
}

s32 LargestStep(const std::vector<s16>& out, u32 ulChannels, size_t from, size_t to)
{
    s32 lStep = 0;
    for (size_t f = from + 1; f < to; ++f)
        for (u32 c = 0; c < ulChannels; ++c)
            lStep = std::max(lStep, std::abs(out[f * ulChannels + c] - out[(f - 1) * ulChannels + c]));
    return lStep;
}

struct Codec {
    const char* m_szName;
    s32 (*m_pfnCreate)(CDecoderTool**, const SToolFormat&, const SNDObjectHandle&);
    KovaTools::Bytes (*m_pfnWrite)(const std::vector<s16>&, u32);
    // The byte the data is cut at, on a crest; 0: looked for.
    size_t (*m_pfnCutByte)(u32 ulChannels);
};

const Codec kCodecs[] = {
    {"PCM", &SND_fn_lCreatePcmDecoder, [](const std::vector<s16>& s, u32) { return KovaTools::WritePcm16(s); },
     [](u32 ulChannels) -> size_t { return size_t(kCutAt) * 2 * ulChannels; }},
    {"IMA", &SND_fn_lCreateImaDecoder,
     [](const std::vector<s16>& s, u32 ulChannels) { return KovaTools::WriteImaAdpcm(s, ulChannels); },
     [](u32) -> size_t { return 0; }},
};

std::vector<s16> Decode(const Codec& codec, u32 ulChannels, const std::string& data, bool bShort, s32* plLast)
{
    snd_fake::ScriptedSource source(data);
    source.m_bEndsShort = bShort;
    CDecoderTool* pDecoder = nullptr;
    std::vector<s16> out;
    if (codec.m_pfnCreate(&pDecoder, {SND_C_ulSamplePcm16, ulChannels, kRate}, SNDObjectHandle()) != 0)
        return out;
    EXPECT_EQ(pDecoder->Connect(&source), 0);
    s32 lAnswer = SND_C_lToolData;
    for (u32 pull = 0; pull < 10000 && (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEndNear); ++pull)
        lAnswer = snd_fake::PullFrames(pDecoder, ulChannels, 97, &out);
    *plLast = lAnswer;
    pDecoder->m_pfnRelease(&pDecoder);
    return out;
}

TEST(SND_DecoderBase, DataEndingBeforeItsLengthFallsToSilenceFromWhereItWasCut)
{
    snd_fake::SoundMemoryScope memory;
    snd_fake::UpperHalfScope upperHalf;
    const u32 ulFade = SND_fn_ulStopFadeFrames(kRate);
    for (const Codec& codec : kCodecs)
        for (const u32 ulChannels : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << codec.m_szName << ", " << ulChannels << " channels");
            const KovaTools::Bytes bytes = codec.m_pfnWrite(Sine(ulChannels), ulChannels);
            const std::string whole(bytes.begin(), bytes.end());
            s32 lLast = 0;
            const std::vector<s16> full = Decode(codec, ulChannels, whole, false, &lLast);
            ASSERT_EQ(lLast, SND_C_lToolEnd);
            ASSERT_EQ(full.size(), size_t(kFrames) * ulChannels);
            // The cut: at the crest for the plain frames; for the coded
            // data, the byte whose frames reach the crest as near as any.
            size_t cut = codec.m_pfnCutByte(ulChannels);
            for (size_t at = whole.size() * kCutAt / kFrames; !cut && at < whole.size(); ++at) {
                const std::vector<s16> part = Decode(codec, ulChannels, whole.substr(0, at), false, &lLast);
                if (part.size() > ulChannels && std::abs(part[part.size() - ulChannels]) > 14000)
                    cut = at;
            }
            ASSERT_GT(cut, 0u);
            const std::vector<s16> out = Decode(codec, ulChannels, whole.substr(0, cut), true, &lLast);
            EXPECT_EQ(lLast, SND_C_lToolEnd);
            ASSERT_GT(out.size(), size_t(ulFade) * ulChannels);
            const size_t heard = out.size() / ulChannels - ulFade;
            ASSERT_GT(heard, 1000u);
            // The data's frames, to the last one it holds.
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + heard * ulChannels, full.begin()));
            ASSERT_GT(std::abs(out[(heard - 1) * ulChannels]), 4000) << "cut mid-wave";
            const s32 lOwn = LargestStep(full, ulChannels, 0, kFrames);
            EXPECT_LE(LargestStep(out, ulChannels, heard - 200, out.size() / ulChannels), lOwn);
            for (u32 c = 0; c < ulChannels; ++c)
                EXPECT_LE(std::abs(out[out.size() - ulChannels + c]), 1) << "silent at the end";
            // A plain end, where the data says it ends, is heard as it is.
            const std::vector<s16> plain = Decode(codec, ulChannels, whole.substr(0, cut), false, &lLast);
            EXPECT_EQ(plain.size(), heard * ulChannels);
        }
}

}  // namespace
