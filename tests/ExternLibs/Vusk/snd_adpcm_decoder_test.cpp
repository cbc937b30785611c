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

using KovaTools::AdpcmChannelState;
using KovaTools::AdpcmFile;

// ---- a plain model of the format's integer rules ----

const int T4[9] = {-100000000, 8, 269, 425, 545, 645, 745, 850, -1536};
const int W4[9] = {-1536, 2314, 5243, 8192, 14336, 25354, 45445, 143626, -100000000};
const int T6[33] = {-100000000, -369, -245, -133, -33, 56, 135, 207, 275, 338, 395, 448, 499, 548, 593, 635, 676,
                    717, 755, 791, 825, 858, 889, 919, 948, 975, 1003, 1029, 1054, 1078, 1103, 1132, 1800};
const int W6[33] = {1800, 1800, 1800, 2048, 3072, 4096, 5000, 5056, 5184, 5240, 6144, 6880, 9624, 12880, 14952, 18040,
                    20480, 22920, 25600, 28040, 32560, 35840, 40960, 45832, 51200, 56320, 63488, 67704, 75776, 89088,
                    102400, 0, 0};
const int A[32] = {1024, 1031, 1053, 1076, 1099, 1123, 1148, 1172, 1198, 1224, 1251, 1278, 1306, 1334, 1363, 1393,
                   1423, 1454, 1485, 1518, 1551, 1584, 1619, 1654, 1690, 1726, 1764, 1802, 1841, 1881, 1922, 1964};

int sat16(int x)
{
    return std::min(32767, std::max(-32768, x));
}
int sgn(int x)
{
    return x < 0 ? -1 : 1;
}
int quantised(int d, bool negative)
{
    if (d < 256)
        return 0;
    const int mantissa = negative ? -A[(d & 255) >> 3] : A[(d & 255) >> 3];
    return (mantissa * (1 << (d >> 8))) >> 10;
}

struct Model {
    AdpcmChannelState s;

    short Six(int c)
    {
        const int m = std::abs(c - 31);
        const int v = quantised(T6[m] + s.y, c < 31);
        const int out = s.previousOutput + s.previousDifference + v;
        s.previousOutput = out;
        s.previousDifference = v;
        s.y = std::min(2560, std::max(271, (W6[m] + 246 * s.y) >> 8));
        return static_cast<short>(out);
    }

    short Four(int c)
    {
        const int m = std::abs(c - 7);
        const int sez = (s.b[0] * s.dq[0] + s.b[1] * s.dq[1] + s.b[2] * s.dq[2] + s.b[3] * s.dq[3]) >> 10;
        const int sp = (s.a1 * s.sr1 + s.a2 * s.sr2) >> 10;
        const int dq = quantised(T4[m] + s.y, c < 7);
        const int sr = sez + dq + sp;
        const short p = static_cast<short>(sez + dq);
        const int p1 = sat16(s.dq[0] + sat16(s.sez1));
        const int p2 = sat16(s.dq[1] + sat16(s.sez2));
        int a1n, a2n;
        if (p == 0) {
            a1n = (255 * s.a1) >> 8;
            a2n = (254 * s.a2) >> 8;
        } else {
            const int u1 = sgn(p) * sgn(p1), u2 = sgn(p) * sgn(p2);
            a1n = (255 * s.a1 + 3072 * u1) >> 8;
            const int f = std::min(2048, std::max(-2048, 4 * a1n));
            a2n = (254 * s.a2 + 2 * (1024 * u2 - f * u1)) >> 8;
        }
        for (int i = 0; i < 4; ++i)
            s.b[i] = static_cast<short>(sat16(static_cast<short>(255 * s.b[i]) + 2048 * sgn(dq) * sgn(s.dq[i])) >> 8);
        s.y = std::min(2560, std::max(271, (W4[m] + 246 * s.y) >> 8));
        const int a2 = std::min(768, std::max(-768, a2n));
        int a1 = std::min(a1n, 960 - a2n);
        if (std::abs(a1) > 960 - a2)
            a1 = sgn(a1) * (960 - a2);
        s.a1 = static_cast<short>(a1);
        s.a2 = static_cast<short>(a2);
        s.sr2 = s.sr1;
        s.sr1 = static_cast<short>(sr);
        for (int i = 4; i > 0; --i)
            s.dq[i] = s.dq[i - 1];
        s.dq[0] = static_cast<short>(dq);
        s.sez2 = s.sez1;
        s.sez1 = sez;
        return static_cast<short>(sr);
    }
};

std::vector<s16> ModelDecode(const AdpcmFile& f)
{
    std::vector<Model> channels(f.channels);
    for (unsigned c = 0; c < f.channels; ++c)
        if (f.mode == 1 || f.mode == 3)
            channels[c].s = f.groups[0][c];
    std::vector<s16> out;
    for (size_t b = 0; b < f.blocks.size(); ++b) {
        const std::vector<u8>& codes = f.blocks[b];
        std::vector<s16> samples(codes.size());
        auto decode = [&](unsigned c, int code) { return f.mode == 1 ? channels[c].Four(code) : channels[c].Six(code); };
        size_t i = 0;
        if (f.channels == 2) {
            for (; i + 8 <= codes.size(); i += 8)
                for (int k = 0; k < 4; ++k) {
                    const int l = decode(0, codes[i + 2 * k]), r = decode(1, codes[i + 2 * k + 1]);
                    samples[i + 2 * k] = static_cast<s16>(f.stereoCoding == 1 ? sat16(l + r) : l);
                    samples[i + 2 * k + 1] = static_cast<s16>(f.stereoCoding == 1 ? sat16(l - r) : r);
                }
            for (; i < codes.size(); ++i)
                samples[i] = decode(0, codes[i]);
        } else {
            for (; i < codes.size(); ++i)
                samples[i] = decode(static_cast<unsigned>(i % f.channels), codes[i]);
        }
        samples.resize(codes.size() / f.channels * f.channels);
        if (b == 0)
            for (unsigned c = 0; c < f.channels && c < samples.size(); ++c)
                samples[c] = static_cast<s16>(f.groups[0][c].sez1);
        out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
}

// ---- files ----

u32 g_ulSeed = 12345;
u32 Next()
{
    g_ulSeed = g_ulSeed * 1664525u + 1013904223u;
    return g_ulSeed >> 8;
}

AdpcmChannelState RandomState(bool predictive)
{
    AdpcmChannelState s;
    s.y = 271 + static_cast<int>(Next() % 1500);
    s.sez1 = static_cast<int>(Next() % 20000) - 10000;
    if (predictive) {
        s.sez2 = static_cast<int>(Next() % 2000) - 1000;
        s.a1 = static_cast<short>(Next() % 600);
        s.a2 = static_cast<short>(static_cast<int>(Next() % 400) - 200);
        for (short& b : s.b)
            b = static_cast<short>(static_cast<int>(Next() % 200) - 100);
        s.sr1 = static_cast<short>(Next() % 1000);
        for (short& dq : s.dq)
            dq = static_cast<short>(static_cast<int>(Next() % 100) - 50);
    } else {
        s.previousOutput = static_cast<int>(Next() % 2000) - 1000;
    }
    return s;
}

AdpcmFile RandomFile(u32 channels, u32 mode, u32 stereoCoding, u32 blocks, u32 lastCodes)
{
    AdpcmFile f;
    f.channels = channels;
    f.mode = mode;
    f.bitsPerCode = mode == 1 ? 4 : 6;
    f.stereoCoding = stereoCoding;
    f.codesPerBlock = 48 * channels;
    f.blocksPerGroup = 3;
    f.totalLength = 100000;
    const u32 maxCode = mode == 1 ? 16 : 64;
    for (u32 b = 0; b < blocks; ++b) {
        std::vector<u8> codes(b + 1 == blocks ? lastCodes : f.codesPerBlock);
        for (u8& c : codes)
            c = static_cast<u8>(Next() % maxCode);
        f.blocks.push_back(codes);
    }
    for (u32 g = 0; g < (blocks + 2) / 3; ++g) {
        f.groups.emplace_back();
        for (u32 c = 0; c < channels; ++c)
            f.groups.back().push_back(RandomState(mode == 1));
    }
    return f;
}

std::string FileBytes(const AdpcmFile& f)
{
    const KovaTools::Bytes b = KovaTools::WriteAdpcm(f);
    return std::string(b.begin(), b.end());
}

// The one read that reaches the cut stops there: a stream handing over the
// bytes that have arrived.
class CutSource : public snd_fake::ScriptedSource {
public:
    s32 Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool* pReader, u32 ulSelector) override
    {
        if (m_Position < m_Cut && m_Position + pRequest->m_ulSize > m_Cut)
            m_Caps.push_front(static_cast<u32>(m_Cut - m_Position));
        return ScriptedSource::Read(pRequest, pulDelivered, pReader, ulSelector);
    }
    size_t m_Cut = 0;
};

// Mono frames from ulAt on: the frame before falls to silence over ulFade
// frames, a raised cosine whose every step is smaller than the frame's
// value over the fade's length.
void ExpectFallFrom(const std::vector<s16>& out, size_t ulAt, u32 ulFade)
{
    const f64 dFrom = out[ulAt - 1];
    for (u32 k = 0; k < ulFade; ++k) {
        const f64 dGain = 0.5 + 0.5 * std::cos(M_PI * (k + 1) / (ulFade + 1));
        EXPECT_NEAR(out[ulAt + k], dGain * dFrom, 1.0) << "fall frame " << k;
    }
}

class SND_AdpcmDecoder : public ::testing::Test {
protected:
    void TearDown() override { Release(); }
    void Release()
    {
        if (m_pDecoder)
            m_pDecoder->m_pfnRelease(&m_pDecoder);
    }
    void Make(u32 channels, const std::string& data)
    {
        Release();
        m_Source.m_Data = data;
        m_Source.m_Position = 0;
        m_Source.m_Cut = 0;
        m_Source.m_Caps.clear();
        ASSERT_EQ(SND_fn_lCreateAdpcmDecoder(&m_pDecoder, {SND_C_ulSamplePcm16, channels, 1000}, m_hData), 0);
        ASSERT_EQ(m_pDecoder->Connect(&m_Source), 0);
        m_ulChannels = channels;
    }
    s32 Pull(u32 ulFrames, std::vector<s16>* pOut, u32* pulFrames = nullptr)
    {
        return snd_fake::PullFrames(m_pDecoder, m_ulChannels, ulFrames, pOut, pulFrames);
    }
    // Pulls on through "not ready" answers, as the mixer does, to an end;
    // *pulPulls counts the pulls.
    s32 PullPatiently(std::vector<s16>* pOut, u32* pulPulls)
    {
        s32 lAnswer = SND_C_lToolData;
        *pulPulls = 0;
        while (*pulPulls < 100000 && (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEndNear ||
                                      lAnswer == SND_C_lToolNotReady)) {
            lAnswer = Pull(1 + Next() % 90, pOut);
            ++*pulPulls;
        }
        return lAnswer;
    }
    s32 PullAll(std::vector<s16>* pOut)
    {
        s32 lAnswer = SND_C_lToolData;
        for (int guard = 0; guard < 10000 && (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEndNear); ++guard)
            lAnswer = Pull(1 + Next() % 90, pOut);
        return lAnswer;
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    kova_test::LogCapture m_Log;
    SNDObjectHandle m_hData{m_UpperHalf.LoadSoundData(0x3000f00d, "data")};
    CutSource m_Source;
    CDecoderTool* m_pDecoder = nullptr;
    u32 m_ulChannels = 1;
};

TEST_F(SND_AdpcmDecoder, DecodesAsTheModelInAnyRequestSize)
{
    struct Case {
        u32 channels, mode, stereoCoding, blocks, lastCodes;
    };
    const Case cases[] = {
        {1, 1, 0, 7, 13},  {2, 1, 0, 5, 40}, {2, 1, 1, 4, 96}, {4, 1, 0, 4, 64}, {6, 1, 0, 3, 30},
        {1, 2, 0, 6, 7},   {2, 2, 1, 4, 50}, {1, 3, 0, 4, 48}, {2, 3, 0, 2, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, mode " << c.mode << ", coding " << c.stereoCoding);
        const AdpcmFile f = RandomFile(c.channels, c.mode, c.stereoCoding, c.blocks, c.lastCodes);
        Make(c.channels, FileBytes(f));
        std::vector<s16> out;
        EXPECT_EQ(PullAll(&out), SND_C_lToolEnd);
        EXPECT_EQ(out, ModelDecode(f));
    }
}

TEST_F(SND_AdpcmDecoder, HandWorkedSamples)
{
    // One mono 4-bit block; the record's word 2 gives the first frame.
    struct Case {
        const char* what;
        int y;
        std::vector<u8> codes;
        std::vector<s16> expected;
    };
    const Case cases[] = {
        {"word 2 starts the sound; code 7 gives nothing", 5, {7, 7, 7}, {0x2345, 0, 0}},
        // After the first code the step is at least 271: d = 850 + 271.
        {"a small step rises to 271", 100, {7, 0}, {0x2345, -21}},
        {"the same from 271", 271, {7, 0}, {0x2345, -21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AdpcmFile f;
        f.codesPerBlock = 8;
        f.blocks = {c.codes};
        AdpcmChannelState s;
        s.y = c.y;
        s.sez1 = 0x12345;
        f.groups = {{s}};
        Make(1, FileBytes(f));
        std::vector<s16> out;
        EXPECT_EQ(Pull(10, &out), SND_C_lToolEnd);
        EXPECT_EQ(out, c.expected);
    }
}

// A damaged state record: the four-tap sum of its zero predictor and the
// two-tap sum of its pole predictor pass 32 bits (4 x 32767^2).
TEST_F(SND_AdpcmDecoder, PredictorSumsOfADamagedStatePastThirtyTwoBitsStillDecode)
{
    AdpcmFile f;
    f.codesPerBlock = 8;
    f.blocks = {{7, 7, 0}};
    AdpcmChannelState s;
    s.a1 = s.a2 = 32767;
    s.sr1 = s.sr2 = 32767;
    s.b = {32767, 32767, 32767, 32767};
    s.dq = {32767, 32767, 32767, 32767, 32767};
    f.groups = {{s}};
    Make(1, FileBytes(f));
    std::vector<s16> out;
    EXPECT_EQ(Pull(10, &out), SND_C_lToolEnd);
    EXPECT_EQ(out.size(), 3u);
}

TEST_F(SND_AdpcmDecoder, MidSideSaturates)
{
    AdpcmFile f;
    f.channels = 2;
    f.mode = 3;
    f.bitsPerCode = 6;
    f.stereoCoding = 1;
    f.codesPerBlock = 8;
    // Code 31 adds nothing: M and S hold their previous outputs.
    f.blocks = {std::vector<u8>(8, 31)};
    AdpcmChannelState m, s;
    m.previousOutput = 30000;
    s.previousOutput = 10000;
    f.groups = {{m, s}};
    Make(2, FileBytes(f));
    std::vector<s16> out;
    EXPECT_EQ(Pull(4, &out), SND_C_lToolEnd);
    EXPECT_EQ(out, (std::vector<s16>{0, 0, 32767, 20000, 32767, 20000, 32767, 20000}));
}

TEST_F(SND_AdpcmDecoder, TheLastBlockEndsTheSound)
{
    AdpcmFile f = RandomFile(1, 1, 0, 2, 3);
    const std::vector<s16> expected = ModelDecode(f);
    ASSERT_EQ(expected.size(), 51u);
    struct Case {
        std::vector<u32> requests;
        std::vector<s32> answers;
        std::vector<u32> frames;
    };
    const Case cases[] = {
        {{48, 100}, {SND_C_lToolData, SND_C_lToolEnd}, {48, 3}},
        // Frames kept back from the last block come with the next call.
        {{49, 100}, {SND_C_lToolData, SND_C_lToolEnd}, {49, 2}},
        {{49, 2, 5}, {SND_C_lToolData, SND_C_lToolData, SND_C_lToolEnd}, {49, 2, 0}},
    };
    for (const Case& c : cases) {
        Make(1, FileBytes(f));
        std::vector<s16> out;
        for (size_t i = 0; i < c.requests.size(); ++i) {
            u32 ulFrames = 0;
            EXPECT_EQ(Pull(c.requests[i], &out, &ulFrames), c.answers[i]) << i;
            EXPECT_EQ(ulFrames, c.frames[i]) << i;
        }
        EXPECT_EQ(out, expected);
        EXPECT_TRUE(m_pDecoder->IsFinished());
    }
}

// Bytes after the last block (a writer padding its data) are no block: the
// sound ends with its last block's frames, the input read past to its end,
// however long that takes, and nothing is taken for an error.
TEST_F(SND_AdpcmDecoder, BytesAfterTheLastBlockAreReadPastToTheEnd)
{
    const AdpcmFile f = RandomFile(1, 1, 0, 4, 20);
    const std::vector<s16> expected = ModelDecode(f);
    for (const size_t trailing : {size_t(0), size_t(1), size_t(300), size_t(40000)}) {
        SCOPED_TRACE(testing::Message() << trailing << " bytes after");
        Make(1, FileBytes(f) + std::string(trailing, '\x5a'));
        std::vector<s16> out;
        s32 lAnswer = SND_C_lToolData;
        for (int guard = 0; guard < 100 && lAnswer != SND_C_lToolEnd && lAnswer != SND_C_lToolError &&
                            lAnswer != SND_C_lToolFinished;
             ++guard)
            lAnswer = Pull(50, &out);
        EXPECT_EQ(lAnswer, SND_C_lToolEnd);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(m_Source.m_Position, m_Source.m_Data.size());
        EXPECT_TRUE(m_pDecoder->IsFinished());
        EXPECT_EQ(m_Log.Text(), "");
    }
}

// The input runs dry within a pull that has decoded frames, at a group's
// state records, a block or the bytes after the last one: the pull answers
// with them (never "not ready", which its consumer takes for none), and
// every frame comes, in order, on the pulls after.
TEST_F(SND_AdpcmDecoder, APullThatDeliveredFramesIsNeverNotReady)
{
    const AdpcmFile f = RandomFile(1, 1, 0, 12, 20);
    const std::vector<s16> expected = ModelDecode(f);
    for (u32 ulDry = 2; ulDry < 22; ++ulDry) {
        SCOPED_TRACE(testing::Message() << "dry at read " << ulDry);
        Make(1, FileBytes(f) + std::string(300, '\x5a'));
        m_Source.m_Queued.assign(ulDry, SND_C_lToolData);
        m_Source.m_Queued.push_back(SND_C_lToolNotReady);
        std::vector<s16> out;
        s32 lAnswer = SND_C_lToolData;
        for (int guard = 0; guard < 100 && lAnswer != SND_C_lToolEnd && lAnswer != SND_C_lToolError; ++guard) {
            u32 ulFrames = 0;
            lAnswer = Pull(120, &out, &ulFrames);
            if (ulFrames > 0) {
                EXPECT_NE(lAnswer, SND_C_lToolNotReady) << ulFrames << " frames, pull " << guard;
            }
        }
        EXPECT_EQ(lAnswer, SND_C_lToolEnd);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(m_Source.m_Position, m_Source.m_Data.size());
        EXPECT_EQ(m_Log.Text(), "");
    }
}

TEST_F(SND_AdpcmDecoder, HeadersItCannotPlay)
{
    struct Case {
        u32 version, channels, mode, stereoCoding, voiceChannels;
        s32 answer;
        const char* message;
    };
    const Case cases[] = {
        {7, 1, 1, 0, 1, SND_C_lToolFinished,
         "ADPCM resource 0x3000f00d is too old.\n\n Please recompress the original wave "
         "file with RuridEdedev"},
        {8, 3, 1, 0, 1, SND_C_lToolError,
         "ADPCM resource 0x3000f00d has 3 channels: ADPCM allows only sound files with 1, 2, 4 and 6 channels"},
        {8, 4, 2, 0, 4, SND_C_lToolError,
         "ADPCM resource 0x3000f00d: only adpcm 4 Bits Separate work with sounds having more than 2 channels"},
        {8, 4, 1, 1, 4, SND_C_lToolError,
         "ADPCM resource 0x3000f00d: only adpcm 4 Bits Separate work with sounds having more than 2 channels"},
        {8, 2, 1, 0, 1, SND_C_lToolError, "does not have the voice's channel count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each row is other data under the one id: its first fault.
        SND_fn_vForgetReports();
        AdpcmFile f = RandomFile(c.channels, c.mode, c.stereoCoding, 2, 8);
        f.version = c.version;
        Make(c.voiceChannels, FileBytes(f));
        const u32 ulBefore = m_Log.CountContaining(c.message);
        std::vector<s16> out;
        EXPECT_EQ(Pull(10, &out), c.answer);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(m_Log.CountContaining(c.message) - ulBefore, 1u);
        // Once refused, it stays quiet.
        EXPECT_EQ(Pull(10, &out), SND_C_lToolFinished);
        EXPECT_EQ(m_Log.CountContaining(c.message) - ulBefore, 1u);
    }
}

TEST_F(SND_AdpcmDecoder, AStateRecordSplitAcrossTwoReadsIsJoined)
{
    // Four channels: 208 bytes of records, more than two channels' worth.
    const AdpcmFile f = RandomFile(4, 1, 0, 3, 40);
    Make(4, FileBytes(f));
    m_Source.m_Queued = {SND_C_lToolData, SND_C_lToolData, SND_C_lToolNotReady};
    m_Source.m_Caps = {8, 48, 150};
    std::vector<s16> out;
    EXPECT_EQ(Pull(20, &out), SND_C_lToolNotReady);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(PullAll(&out), SND_C_lToolEnd);
    EXPECT_EQ(out, ModelDecode(f));
}

// A streamed input answers with what has arrived: one read may stop
// anywhere in the preamble, the header, a group's records or a block. The
// sound is the same, and the data's end inside its last block ends it with
// the blocks that came whole.
TEST_F(SND_AdpcmDecoder, AReadComingShortAnywhereLosesNoByte)
{
    struct Case {
        u32 channels, mode;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 3}}) {
        const AdpcmFile f = RandomFile(c.channels, c.mode, 0, 4, 20);
        const std::string data = FileBytes(f);
        const std::vector<s16> expected = ModelDecode(f);
        for (u32 cut = 1; cut < data.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << c.channels << " channels, a read cut at byte " << cut);
            Make(c.channels, data);
            m_Source.m_Cut = cut;
            std::vector<s16> out;
            EXPECT_EQ(PullAll(&out), SND_C_lToolEnd);
            EXPECT_EQ(out, expected);
            EXPECT_EQ(m_Log.Text(), "");
        }
    }
    // Header, records, three blocks of 25 bytes, records, 5 of the last
    // block's 11 bytes.
    const AdpcmFile f = RandomFile(1, 1, 0, 4, 20);
    const std::vector<s16> expected = ModelDecode(f);
    SND_fn_vForgetReports();
    Make(1, FileBytes(f).substr(0, 56 + 52 + 3 * 25 + 52 + 5));
    std::vector<s16> out;
    EXPECT_EQ(PullAll(&out), SND_C_lToolEnd);
    ASSERT_EQ(out.size(), 3u * 48 + 10);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 3 * 48, out.begin()));
    ExpectFallFrom(out, 3 * 48, 10);
    EXPECT_EQ(m_Log.CountContaining("ADPCM resource 0x3000f00d ends inside its last block."), 1u);
}

TEST_F(SND_AdpcmDecoder, ASeekDecodesFromTheStartAndDropsTheFramesBefore)
{
    const AdpcmFile f = RandomFile(2, 1, 1, 10, 96);
    const std::vector<s16> expected = ModelDecode(f);
    Make(2, FileBytes(f));
    std::vector<s16> out;
    EXPECT_EQ(Pull(300, &out), SND_C_lToolData);
    m_pDecoder->SeekTime(SND_C_rOne / 4);  // 250 frames at 1000 Hz
    EXPECT_FLOAT_EQ(m_pDecoder->GetTime(), 0.25f);
    out.clear();
    EXPECT_EQ(PullAll(&out), SND_C_lToolEnd);
    EXPECT_EQ(out, std::vector<s16>(expected.begin() + 500, expected.end()));
}

// Its data ended, a seek back into it decodes again from the frame sought.
TEST_F(SND_AdpcmDecoder, ASeekAfterTheDataEndedDecodesFromTheFrameSought)
{
    const AdpcmFile f = RandomFile(2, 1, 1, 10, 96);
    const std::vector<s16> expected = ModelDecode(f);
    Make(2, FileBytes(f));
    std::vector<s16> out;
    ASSERT_EQ(PullAll(&out), SND_C_lToolEnd);
    for (const u32 ulFrame : {0u, 250u}) {
        SCOPED_TRACE(ulFrame);
        m_pDecoder->SeekTime(static_cast<SndReal>(ulFrame * SND_C_rOne / 1000));
        out.clear();
        EXPECT_EQ(PullAll(&out), SND_C_lToolEnd);
        EXPECT_EQ(out, std::vector<s16>(expected.begin() + 2 * ulFrame, expected.end()));
    }
}

// A seek near the end of a big file: the blocks before the frame sought are
// read and dropped a part at a time, no pull reading more than a small part
// of the file, and the voice goes on from the frame sought.
TEST_F(SND_AdpcmDecoder, ASeekIntoABigFileReadsItAPartAtATimePerPull)
{
    AdpcmFile f = RandomFile(1, 1, 0, 0, 0);
    f.codesPerBlock = 4096;
    f.blocksPerGroup = 64;
    const u32 blocks = 600;  // 1.2 MB
    for (u32 b = 0; b < blocks; ++b) {
        std::vector<u8> codes(b + 1 == blocks ? 1000 : f.codesPerBlock);
        for (u8& c : codes)
            c = static_cast<u8>(Next() % 16);
        f.blocks.push_back(codes);
    }
    for (u32 g = 0; g < blocks / 64 + 1; ++g)
        f.groups.push_back({RandomState(true)});
    const std::vector<s16> expected = ModelDecode(f);
    const std::string data = FileBytes(f);
    Make(1, data);
    std::vector<s16> out;
    ASSERT_EQ(Pull(100, &out), SND_C_lToolData);
    const u32 first = static_cast<u32>(expected.size()) - 5000;
    m_pDecoder->SeekTime(static_cast<SndReal>((u64(first) * 65536 + 999) / 1000));
    out.clear();
    size_t mostRead = 0;
    s32 answer = SND_C_lToolData;
    for (int pull = 0; pull < 100000 && answer != SND_C_lToolEnd; ++pull) {
        const size_t at = m_Source.m_Position;
        answer = Pull(441, &out);
        ASSERT_TRUE(answer == SND_C_lToolData || answer == SND_C_lToolEndNear || answer == SND_C_lToolNotReady ||
                    answer == SND_C_lToolEnd)
            << answer;
        mostRead = std::max(mostRead, m_Source.m_Position - at);
    }
    EXPECT_EQ(answer, SND_C_lToolEnd);
    EXPECT_LE(mostRead, data.size() / 4) << "bytes read in one pull of " << data.size();
    EXPECT_EQ(out, std::vector<s16>(expected.begin() + first, expected.end()));
}

// A frame sought at the last the header's blocks hold or past it: the first
// pull ends the voice having read no block; the one before it still plays.
TEST_F(SND_AdpcmDecoder, ASeekAtOrPastTheLastFrameEndsWithoutReadingTheBlocks)
{
    const AdpcmFile f = RandomFile(2, 1, 0, 10, 40);
    const std::vector<s16> expected = ModelDecode(f);
    const u32 frames = static_cast<u32>(expected.size() / 2);
    ASSERT_EQ(frames, 9u * 48 + 20);
    struct Row {
        u32 frame;
        size_t heard;
    };
    for (const Row row : {Row{frames - 1, 1}, Row{frames, 0}, Row{frames + 1, 0}, Row{0x7FFFFFFFu, 0}}) {
        SCOPED_TRACE(row.frame);
        Make(2, FileBytes(f));
        std::vector<s16> out;
        ASSERT_EQ(Pull(30, &out), SND_C_lToolData);
        m_pDecoder->SeekTime(static_cast<SndReal>(std::min<u64>((u64(row.frame) * 65536 + 999) / 1000, 0x7FFFFFFF)));
        out.clear();
        if (row.heard == 0) {
            EXPECT_EQ(Pull(441, &out), SND_C_lToolEnd);
            EXPECT_TRUE(out.empty());
            EXPECT_LE(m_Source.m_Position, 56u) << "bytes read";
            continue;
        }
        EXPECT_EQ(PullAll(&out), SND_C_lToolEnd);
        EXPECT_EQ(out, std::vector<s16>(expected.end() - 2 * long(row.heard), expected.end()));
    }
}

// A stream hands over what has arrived, down to a byte a read, with "not
// ready" between: every pull takes the sound on, and it is the whole sound.
TEST_F(SND_AdpcmDecoder, AStreamTricklingInBytesPlaysTheWholeSound)
{
    struct Row {
        u32 mostPerRead;
        bool notReadyBetween;
    };
    const AdpcmFile f = RandomFile(2, 3, 0, 5, 30);
    const std::string data = FileBytes(f);
    const std::vector<s16> expected = ModelDecode(f);
    for (const Row row : {Row{1, false}, Row{1, true}, Row{3, true}, Row{0, true}}) {
        SCOPED_TRACE(testing::Message() << row.mostPerRead << " bytes a read, not ready between: " << row.notReadyBetween);
        Make(2, data);
        m_Source.m_ulMostPerRead = row.mostPerRead;
        m_Source.m_bNotReadyBetween = row.notReadyBetween;
        std::vector<s16> out;
        u32 ulPulls = 0;
        EXPECT_EQ(PullPatiently(&out, &ulPulls), SND_C_lToolEnd);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(m_Log.Text(), "");
        // Every pull that found bytes used them.
        EXPECT_LE(ulPulls, 2 * data.size() + 20);
    }
}

// A seek while a block, a record or the header is held part read starts
// from the header again: the frames after the one sought are the sound's.
TEST_F(SND_AdpcmDecoder, ASeekWhileAPartReadUnitIsHeldPlaysFromTheFrameSought)
{
    const AdpcmFile f = RandomFile(1, 1, 0, 8, 20);
    const std::string data = FileBytes(f);
    const std::vector<s16> expected = ModelDecode(f);
    // Positions inside the header, the first records, a block, the second
    // records and the last block.
    for (size_t held : {size_t(30), size_t(56 + 20), size_t(56 + 52 + 10), size_t(56 + 52 + 3 * 25 + 7),
                        data.size() - 3}) {
        for (u32 frame : {0u, 7u, 100u, 300u}) {
            SCOPED_TRACE(testing::Message() << "held at byte " << held << ", sought frame " << frame);
            Make(1, data);
            m_Source.m_ulMostPerRead = 1;
            m_Source.m_bNotReadyBetween = true;
            std::vector<s16> out;
            for (int guard = 0; guard < 100000 && m_Source.m_Position < held; ++guard)
                Pull(1 + Next() % 90, &out);
            ASSERT_EQ(m_Source.m_Position, held);
            m_pDecoder->SeekTime(static_cast<SndReal>((u64(frame) * 65536 + 999) / 1000));
            out.clear();
            u32 ulPulls = 0;
            EXPECT_EQ(PullPatiently(&out, &ulPulls), SND_C_lToolEnd);
            EXPECT_EQ(out, std::vector<s16>(expected.begin() + frame, expected.end()));
        }
    }
}

// A file cut short before its last block (a copy that stopped): the blocks
// that came whole are heard, their last frame falls to silence over a stop
// fade (10 frames at this rate) instead of stopping mid-wave, and the cut is
// said once, as it is for a cut inside the last block.
TEST_F(SND_AdpcmDecoder, DataCutBeforeItsLastBlockPlaysItsWholeBlocksAndSaysSo)
{
    // Header, records, blocks of 25 bytes; the last of 4 has 20 codes.
    const AdpcmFile f = RandomFile(1, 1, 0, 4, 20);
    const std::vector<s16> expected = ModelDecode(f);
    struct Row {
        size_t size;      // bytes left of the file
        size_t blocks;    // whole blocks in them
    };
    for (const Row row : {Row{56 + 52 + 2 * 25, 2}, Row{56 + 52 + 2 * 25 + 9, 2}, Row{56 + 52 + 3 * 25, 3}}) {
        for (u32 mostPerRead : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << row.size << " bytes, " << mostPerRead << " a read");
            SND_fn_vForgetReports();
            const size_t before = m_Log.CountContaining("ADPCM resource 0x3000f00d ends");
            Make(1, FileBytes(f).substr(0, row.size));
            m_Source.m_ulMostPerRead = mostPerRead;
            std::vector<s16> out;
            u32 ulPulls = 0;
            EXPECT_EQ(PullPatiently(&out, &ulPulls), SND_C_lToolEnd);
            ASSERT_EQ(out.size(), 48 * row.blocks + 10) << "frames heard";
            EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + long(48 * row.blocks), out.begin()));
            ExpectFallFrom(out, 48 * row.blocks, 10);
            EXPECT_EQ(m_Log.CountContaining("ADPCM resource 0x3000f00d ends") - before, 1u) << m_Log.Text();
        }
    }
}

// The source's near-end notice may come with any byte, mid-header,
// mid-record or mid-block: it is passed on once the bytes before it are
// heard, and the sound is whole.
TEST_F(SND_AdpcmDecoder, ANearEndNoticeInsideAUnitIsPassedOnAndLosesNoByte)
{
    const AdpcmFile f = RandomFile(1, 1, 0, 4, 20);
    const std::string data = FileBytes(f);
    const std::vector<s16> expected = ModelDecode(f);
    for (size_t at = 1; at < data.size(); at += 7) {
        SCOPED_TRACE(testing::Message() << "notice with byte " << at);
        Make(1, data);
        m_Source.m_ulMostPerRead = 1;
        m_Source.m_Queued.assign(at - 1, SND_C_lToolData);
        m_Source.m_Queued.push_back(SND_C_lToolEndNear);
        std::vector<s16> out;
        const snd_fake::NearEndOutcome o =
            snd_fake::PullPastANearEndNotice(m_Source, [&] { return Pull(1 + Next() % 90, &out); });
        EXPECT_EQ(o.m_lLast, SND_C_lToolEnd);
        EXPECT_TRUE(o.m_bPassed);
        EXPECT_FALSE(o.m_bLost);
        EXPECT_EQ(out, expected);
    }
}

}  // namespace
