#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"

#include "ExternLibs/Vusk/support/snd_decoder_pull.h"
#include "trov/filesystem/fs_test_support.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"
#include "ExternLibs/Vusk/support/snd_scripted_source.h"

#include "tools/lib/sound_writer.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// A 1 kHz sine; with noise the file has many audio pages.
std::string SineOgg(unsigned channels, double seconds = 0.25, float noise = 0.0f)
{
    const size_t frames = static_cast<size_t>(44100 * seconds);
    std::vector<float> samples;
    u32 seed = 1;
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            seed = seed * 1103515245u + 12345u;
            const float random = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            samples.push_back(0.5f * static_cast<float>(std::sin(2 * 3.14159265358979 * 1000 * i / 44100.0 + c)) +
                              noise * random);
        }
    const KovaTools::Bytes bytes = KovaTools::WriteOggVorbis(samples, channels, 44100);
    return std::string(bytes.begin(), bytes.end());
}

// The reference: the Vorbis file library over the same bytes, through the
// same conversion.
std::vector<s16> ReferenceDecode(const std::string& data)
{
    struct Memory {
        const std::string* pData;
        size_t at;
    } memory = {&data, 0};
    ov_callbacks callbacks = {};
    callbacks.read_func = [](void* p, size_t size, size_t count, void* source) -> size_t {
        auto* m = static_cast<Memory*>(source);
        const size_t n = std::min(size * count, m->pData->size() - m->at);
        std::memcpy(p, m->pData->data() + m->at, n);
        m->at += n;
        return size ? n / size : 0;
    };
    OggVorbis_File file;
    std::vector<s16> out;
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0)
        return out;
    const unsigned channels = static_cast<unsigned>(ov_info(&file, -1)->channels);
    float** pcm = nullptr;
    int section = 0;
    long frames;
    while ((frames = ov_read_float(&file, &pcm, 1024, &section)) > 0) {
        std::vector<s16> decoded(static_cast<size_t>(frames) * channels);
        SND_fn_vOggFloatToPcm(pcm, channels, 0, static_cast<u32>(frames), decoded.data(), SND_Is_SSE_Supported());
        out.insert(out.end(), decoded.begin(), decoded.end());
    }
    ov_clear(&file);
    return out;
}

class SND_OggDecoder : public ::testing::Test {
protected:
    void TearDown() override { Release(); }
    void Release()
    {
        if (m_pDecoder)
            m_pDecoder->m_pfnRelease(&m_pDecoder);
    }
    void Make(unsigned channels, const std::string& data)
    {
        Release();
        m_Source.m_Data = data;
        m_Source.m_Position = 0;
        ASSERT_EQ(SND_fn_lCreateOggDecoder(&m_pDecoder, {SND_C_ulSamplePcm16, channels, 44100}, m_hData), 0);
        ASSERT_EQ(m_pDecoder->Connect(&m_Source), 0);
        m_ulChannels = channels;
    }
    // Pulls until an answer other than 0 and 5; every answer in order.
    std::vector<s32> PullAll(u32 ulRequest, std::vector<s16>* pOut)
    {
        std::vector<s32> answers;
        for (int guard = 0; guard < 100000; ++guard) {
            answers.push_back(snd_fake::PullFrames(m_pDecoder, m_ulChannels, ulRequest, pOut));
            if (answers.back() != SND_C_lToolData && answers.back() != SND_C_lToolEndNear)
                break;
        }
        return answers;
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    kova_test::LogCapture m_Log;
    SNDObjectHandle m_hData{m_UpperHalf.LoadSoundData(0x3000cafe, "data")};
    snd_fake::ScriptedSource m_Source;
    CDecoderTool* m_pDecoder = nullptr;
    unsigned m_ulChannels = 1;
};

TEST_F(SND_OggDecoder, DecodesAsTheVorbisFileLibrary)
{
    for (unsigned channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        const std::string data = SineOgg(channels);
        const std::vector<s16> expected = ReferenceDecode(data);
        ASSERT_GT(expected.size(), 10000u * channels);
        Make(channels, data);
        std::vector<s16> out;
        const std::vector<s32> answers = PullAll(441, &out);
        EXPECT_EQ(answers.back(), SND_C_lToolEnd);
        EXPECT_EQ(out, expected);
        // The end is answered again, not the finished state.
        std::vector<s16> none;
        EXPECT_EQ(PullAll(441, &none).front(), SND_C_lToolEnd);
        EXPECT_TRUE(none.empty());
    }
}

TEST_F(SND_OggDecoder, TheSourcesEndNoticeIsPassedOnOnce)
{
    const std::string data = SineOgg(1);
    Make(1, data);
    m_Source.m_Queued = {SND_C_lToolData, SND_C_lToolData, SND_C_lToolData, SND_C_lToolData, SND_C_lToolData,
                         SND_C_lToolData, SND_C_lToolData, SND_C_lToolData, SND_C_lToolEndNear};
    std::vector<s16> out;
    const std::vector<s32> answers = PullAll(256, &out);
    u32 ulNotices = 0;
    for (s32 a : answers)
        ulNotices += a == SND_C_lToolEndNear;
    EXPECT_EQ(ulNotices, 1u);
    EXPECT_EQ(answers.back(), SND_C_lToolEnd);
    EXPECT_EQ(out, ReferenceDecode(data));
}

TEST_F(SND_OggDecoder, DamagedInputEndsOrGoesOnAsItCan)
{
    // Long enough for audio pages well past the headers.
    const std::string data = SineOgg(1, 2.0, 0.4f);
    std::string corrupt = data;
    corrupt[data.size() * 3 / 4] = static_cast<char>(corrupt[data.size() * 3 / 4] ^ 0x55);
    struct Case {
        std::string data;
        s32 lLast;
        const char* message;  // reported once, or null for none
        bool bFrames;
    };
    const Case cases[] = {
        {"OggS but no page at all", SND_C_lToolError, nullptr, false},
        {std::string(600, 'x'), SND_C_lToolError, "Resource 0x3000cafe does not appear to be an Ogg bitstream.", false},
        {corrupt, SND_C_lToolEnd, "Corrupt or missing data in OggVorbis bitstream (resource 0x3000cafe).", true},
        {data.substr(0, data.size() * 2 / 3), SND_C_lToolEnd,
         "The OggVorbis data 0x3000cafe ends before its last page: its voices end at its frame", true},
        {data.substr(0, 3000), SND_C_lToolError, "End of OggVorbis resource 0x3000cafe before finding all Vorbis headers.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        // Each row is other data under the one id: its first fault.
        SND_fn_vForgetReports();
        const size_t linesBefore = m_Log.Lines().size();
        const u32 ulBefore = c.message ? m_Log.CountContaining(c.message) : 0;
        // Decoded again, as each lap of a loop is: a gap it goes on past is
        // said once for the data.
        for (int lap = 0; lap < (c.bFrames ? 5 : 1); ++lap) {
            Make(1, c.data);
            std::vector<s16> out;
            EXPECT_EQ(PullAll(441, &out).back(), c.lLast);
            EXPECT_EQ(!out.empty(), c.bFrames);
        }
        if (c.message) {
            EXPECT_EQ(m_Log.CountContaining(c.message) - ulBefore, 1u);
        } else {
            EXPECT_EQ(m_Log.Lines().size(), linesBefore);
        }
    }
}

// The input runs dry within a pull that has decoded frames: the pull
// answers with them (never "not ready", which its consumer takes for none),
// and every frame comes, in order, on the pulls after.
TEST_F(SND_OggDecoder, APullThatDeliveredFramesIsNeverNotReady)
{
    const std::string data = SineOgg(1, 1.0, 0.4f);
    const std::vector<s16> expected = ReferenceDecode(data);
    ASSERT_GT(data.size(), 24u * 512u) << "a dry read within the data in every row";
    for (u32 ulDry = 4; ulDry < 24; ++ulDry) {
        SCOPED_TRACE(testing::Message() << "dry at read " << ulDry);
        Make(1, data);
        m_Source.m_Queued.assign(ulDry, SND_C_lToolData);
        m_Source.m_Queued.push_back(SND_C_lToolNotReady);
        std::vector<s16> out;
        s32 lAnswer = SND_C_lToolData;
        for (int guard = 0; guard < 1000 && lAnswer != SND_C_lToolEnd && lAnswer != SND_C_lToolError; ++guard) {
            const size_t before = out.size();
            lAnswer = snd_fake::PullFrames(m_pDecoder, 1, 700, &out);
            if (out.size() > before) {
                EXPECT_NE(lAnswer, SND_C_lToolNotReady) << (out.size() - before) << " frames at frame " << before;
            }
        }
        EXPECT_EQ(lAnswer, SND_C_lToolEnd);
        EXPECT_EQ(out, expected);
    }
}

TEST_F(SND_OggDecoder, TheInputIsPulledUntilReady)
{
    Make(2, SineOgg(2));
    m_Source.m_Queued = {SND_C_lToolNotReady};
    std::vector<s16> out;
    EXPECT_EQ(PullAll(100, &out).front(), SND_C_lToolNotReady);
    EXPECT_EQ(m_Source.m_Requests.front(), 512u);
    // A voice of the other channel count is refused before any frame.
    Make(1, SineOgg(2));
    EXPECT_EQ(PullAll(100, &out).back(), SND_C_lToolError);
    EXPECT_TRUE(out.empty());
}

TEST(SND_OggConversion, BothPathsGiveTheSameSamples)
{
    const float values[] = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -1.5f, -1.00001f, 0.99999f, 3e9f, -3e9f,
                            std::numeric_limits<float>::quiet_NaN(), 0.25f, -0.75f, 1e-6f, -1e-6f, 0.1f};
    const u32 n = sizeof values / sizeof values[0];
    for (u32 channels : {1u, 2u}) {
        const float* planes[2] = {values, values};
        std::vector<s16> vector(n * channels), scalar(n * channels);
        SND_fn_vOggFloatToPcm(planes, channels, 0, n, vector.data(), true);
        SND_fn_vOggFloatToPcm(planes, channels, 0, n, scalar.data(), false);
        EXPECT_EQ(vector, scalar);
        EXPECT_EQ(scalar[5 * channels], 32767);
        EXPECT_EQ(scalar[6 * channels], -32767);
        EXPECT_EQ(scalar[1 * channels], 16383);
    }
}

TEST(SND_OggAllocation, TheHooksAllocateThroughTheSoundEngine)
{
    snd_fake::SoundMemoryScope memory;
    void* p = SND_fn_pOggMalloc(0);
    ASSERT_NE(p, nullptr);
    SND_fn_vOggFree(p);
    auto* pc = static_cast<unsigned char*>(SND_fn_pOggCalloc(16, 4));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(std::count(pc, pc + 64, 0), 64);
    pc[63] = 7;
    pc = static_cast<unsigned char*>(SND_fn_pOggRealloc(pc, 128));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc[63], 7);
    SND_fn_vOggFree(pc);
    EXPECT_EQ(SND_fn_pOggCalloc(0x10000, 0x10000), nullptr);
    void* pr = SND_fn_pOggRealloc(nullptr, 10);
    EXPECT_NE(pr, nullptr);
    SND_fn_vOggFree(pr);
}

// A seek lands at the frame sought, whether the decoder is playing or has met
// its data's end: the frames from there are the reference's from there. One
// past the end ends at once with no frame; a time before the start is the
// start.
TEST_F(SND_OggDecoder, ASeekLandsAtTheFrameSought)
{
    struct Row {
        const char* m_szWhat;
        bool m_bToTheEnd;  // else sought after a few pulls
        SndReal m_rTime;
        u32 m_ulFrame;     // the first frame heard after it; past the reference's: none
    };
    const Row rows[] = {
        {"back to the start while playing", false, 0, 0},
        {"forward while playing, pages ahead", false, SND_C_rOne, 44100},
        {"into the first page while playing", false, SND_C_rOne / 256, 172},
        {"back into the data after its end", true, SND_C_rOne / 2, 22050},
        {"back to the start after its end", true, 0, 0},
        {"before the start", true, -SND_C_rOne, 0},
        {"past the end", false, 60 * SND_C_rOne, 0xFFFFFFFFu},
    };
    for (unsigned channels : {1u, 2u}) {
        const std::string data = SineOgg(channels, 2.0, 0.2f);
        const std::vector<s16> expected = ReferenceDecode(data);
        ASSERT_GT(expected.size(), 80000u * channels);
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.m_szWhat << ", " << channels << " channel(s)");
            Make(channels, data);
            std::vector<s16> before;
            if (row.m_bToTheEnd) {
                ASSERT_EQ(PullAll(441, &before).back(), SND_C_lToolEnd);
            } else {
                for (int i = 0; i < 20; ++i)
                    snd_fake::PullFrames(m_pDecoder, channels, 441, &before);
            }
            m_pDecoder->SeekTime(row.m_rTime);
            if (row.m_ulFrame != 0xFFFFFFFFu) {
                EXPECT_FLOAT_EQ(m_pDecoder->GetTime(), static_cast<f32>(row.m_ulFrame) / 44100.0f);
            }
            std::vector<s16> out;
            EXPECT_EQ(PullAll(441, &out).back(), SND_C_lToolEnd);
            const size_t first = row.m_ulFrame == 0xFFFFFFFFu ? expected.size() : size_t(row.m_ulFrame) * channels;
            ASSERT_LE(first, expected.size());
            EXPECT_EQ(out.size(), expected.size() - first);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + static_cast<long>(first), expected.end()))
                << "not the reference's frames from the one sought";
        }
    }
}

// Data cut before its last page, inside a page or at a page's start: the
// voice plays what decodes, then its last frame comes down to silence over
// the stop fade with no step larger than the wave's own, and the decoder
// ends; the cut is said once for the data however many times it is played.
TEST_F(SND_OggDecoder, DataCutBeforeItsLastPageEndsWithoutAClickAndIsSaidOnce)
{
    const std::string data = SineOgg(2, 2.0, 0.05f);
    const std::vector<s16> whole = ReferenceDecode(data);
    const size_t lastPage = data.rfind("OggS");
    ASSERT_GT(lastPage, data.size() / 2);
    s32 lOwnStep = 0;
    for (size_t i = 2; i < whole.size(); ++i)
        lOwnStep = std::max(lOwnStep, std::abs(s32(whole[i]) - s32(whole[i - 2])));
    constexpr size_t kFade = 44100 * 10 / 1000;  // the stop fade's frames at 44.1 kHz
    const char* szSaid = "The OggVorbis data 0x3000cafe ends before its last page";
    for (const size_t cut : {data.size() * 2 / 3, lastPage, lastPage + 40}) {
        SCOPED_TRACE(cut);
        SND_fn_vForgetReports();
        const u32 ulBefore = m_Log.CountContaining(szSaid);
        for (int lap = 0; lap < 3; ++lap) {
            Make(2, data.substr(0, cut));
            std::vector<s16> out;
            EXPECT_EQ(PullAll(441, &out).back(), SND_C_lToolEnd);
            ASSERT_GT(out.size(), 2 * kFade);
            const size_t decoded = out.size() - 2 * kFade;
            ASSERT_LT(decoded, whole.size());
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(decoded), whole.begin()));
            ASSERT_NE(out[decoded - 2], 0) << "the cut comes mid-wave";
            for (size_t i = decoded; i < out.size(); ++i)
                EXPECT_LE(std::abs(s32(out[i]) - s32(out[i - 2])), lOwnStep) << "sample " << i;
            EXPECT_LE(std::abs(out[out.size() - 1]), 1);
            EXPECT_LE(std::abs(out[out.size() - 2]), 1);
            std::vector<s16> none;
            EXPECT_EQ(PullAll(441, &none).front(), SND_C_lToolEnd) << "the end holds";
            EXPECT_TRUE(none.empty());
        }
        EXPECT_EQ(m_Log.CountContaining(szSaid) - ulBefore, 1u);
    }
}

}  // namespace

namespace {

// The pages of Ogg data, each as its bytes.
std::vector<std::string> Pages(const std::string& data)
{
    std::vector<std::string> pages;
    size_t at = 0;
    while (at + 27 <= data.size() && data.compare(at, 4, "OggS") == 0) {
        const size_t segments = static_cast<unsigned char>(data[at + 26]);
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += static_cast<unsigned char>(data[at + 27 + i]);
        const size_t size = 27 + segments + body;
        pages.push_back(data.substr(at, size));
        at += size;
    }
    return pages;
}

u32 PageCrc(const std::string& page)
{
    static const std::vector<u32> table = [] {
        std::vector<u32> t(256);
        for (u32 n = 0; n < 256; ++n) {
            u32 crc = n << 24;
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
            t[n] = crc;
        }
        return t;
    }();
    u32 crc = 0;
    for (size_t i = 0; i < page.size(); ++i) {
        const u32 byte = (i >= 22 && i < 26) ? 0u : static_cast<unsigned char>(page[i]);
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

s64 Granule(const std::string& page)
{
    u64 g = 0;
    for (int i = 7; i >= 0; --i)
        g = (g << 8) | static_cast<unsigned char>(page[6 + static_cast<size_t>(i)]);
    return static_cast<s64>(g);
}

void SetGranule(std::string* page, s64 granule, u32 sequence)
{
    for (int i = 0; i < 8; ++i)
        (*page)[6 + static_cast<size_t>(i)] = static_cast<char>(static_cast<u64>(granule) >> (8 * i));
    for (int i = 0; i < 4; ++i)
        (*page)[18 + static_cast<size_t>(i)] = static_cast<char>(sequence >> (8 * i));
    const u32 crc = PageCrc(*page);
    for (int i = 0; i < 4; ++i)
        (*page)[22 + static_cast<size_t>(i)] = static_cast<char>(crc >> (8 * i));
}

}  // namespace

// Granules written by another tool, or by none: some do not rise page after
// page (all 0, falling, jumping back). A seek lands where a fresh play has
// the frame sought, whatever the granules say.
TEST_F(SND_OggDecoder, ASeekOverGranulesThatDoNotRiseLandsWhereAFreshPlayHasTheFrame)
{
    const std::string data = SineOgg(1, 2.0, 0.2f);
    const std::vector<std::string> pages = Pages(data);
    ASSERT_GT(pages.size(), 6u);
    const s64 last = Granule(pages.back());
    struct Row {
        const char* what;
        s64 (*granule)(size_t page, size_t count, s64 real, s64 last);
    };
    const Row rows[] = {
        {"all zero", [](size_t, size_t, s64, s64) -> s64 { return 0; }},
        {"all the last", [](size_t, size_t, s64, s64 l) -> s64 { return l; }},
        {"all -1", [](size_t, size_t, s64, s64) -> s64 { return -1; }},
        {"falling", [](size_t p, size_t n, s64, s64 l) -> s64 { return l * s64(n - p) / s64(n); }},
        {"jumping back halfway", [](size_t p, size_t n, s64 r, s64) -> s64 { return p > n / 2 ? r / 4 : r; }},
        {"2^62", [](size_t, size_t, s64, s64) -> s64 { return s64(1) << 62; }},
        {"as written", [](size_t, size_t, s64 r, s64) -> s64 { return r; }},
    };
    for (const Row& row : rows) {
        std::string hostile;
        for (size_t p = 0; p < pages.size(); ++p) {
            std::string page = pages[p];
            // The three headers keep theirs.
            if (p >= 2)
                SetGranule(&page, row.granule(p, pages.size(), Granule(page), last), static_cast<u32>(p));
            hostile += page;
        }
        Make(1, hostile);
        std::vector<s16> fresh;
        PullAll(441, &fresh);
        ASSERT_GT(fresh.size(), 80000u) << row.what;
        for (SndReal rTime : {SndReal(0), SND_C_rOne / 2, SND_C_rOne, SND_C_rOne * 3 / 2}) {
            SCOPED_TRACE(testing::Message() << row.what << ", sought to " << rTime / 65536.0 << " s");
            Make(1, hostile);
            std::vector<s16> before;
            for (int i = 0; i < 20; ++i)
                snd_fake::PullFrames(m_pDecoder, 1, 441, &before);
            m_pDecoder->SeekTime(rTime);
            std::vector<s16> out;
            EXPECT_EQ(PullAll(441, &out).back(), SND_C_lToolEnd);
            const size_t first = size_t(s64(rTime) * 44100 / 65536);
            EXPECT_EQ(out.size(), fresh.size() - first);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), fresh.begin() + long(first), fresh.end()))
                << "not a fresh play's frames from the one sought";
        }
    }
}

// A seek just past a page's last frame: decoding starts from that page, and
// the frames right after it are the reference's, not a lap onto a block of
// the page's start.
TEST_F(SND_OggDecoder, ASeekJustPastAPagesLastFrameLandsThere)
{
    for (unsigned channels : {1u, 2u}) {
        const std::string data = SineOgg(channels, 2.0, 0.2f);
        const std::vector<s16> expected = ReferenceDecode(data);
        const std::vector<std::string> pages = Pages(data);
        ASSERT_GT(pages.size(), 5u);
        // Pages 0 and 1 are headers; from the second audio page on, the page
        // before the frame sought is decoded only to lap into the next.
        for (size_t p = 3; p + 1 < pages.size(); ++p) {
            for (const s64 after : {s64(0), s64(1), s64(600)}) {
                const s64 frame = Granule(pages[p]) + after;
                SCOPED_TRACE(testing::Message() << channels << " channel(s), page " << p << ", frame " << frame);
                Make(channels, data);
                m_pDecoder->SeekTime(static_cast<SndReal>((frame * 65536 + 44099) / 44100));
                std::vector<s16> out;
                EXPECT_EQ(PullAll(441, &out).back(), SND_C_lToolEnd);
                const size_t first = size_t(frame) * channels;
                ASSERT_LE(first, expected.size());
                EXPECT_EQ(out.size(), expected.size() - first);
                EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + long(first), expected.end()))
                    << "not the reference's frames from the one sought";
            }
        }
    }
}

// Two files one after the other, as a copy of both makes them (the writer
// gives both the same serial; the second counts its granules from 0 again):
// a seek into the first plays on from there through the second, a seek into
// the second lands at its own frame, a seek past both plays nothing.
TEST_F(SND_OggDecoder, ASeekIntoTheSecondOfTwoJoinedFilesLandsInIt)
{
    const std::string a = SineOgg(1, 1.0, 0.2f);
    const std::string b = SineOgg(1, 2.0, 0.05f);
    const std::vector<s16> firstFile = ReferenceDecode(a), secondFile = ReferenceDecode(b);
    ASSERT_EQ(firstFile.size(), 44100u);
    Make(1, a + b);
    std::vector<s16> fresh;
    ASSERT_EQ(PullAll(441, &fresh).back(), SND_C_lToolEnd);
    ASSERT_GT(fresh.size(), firstFile.size() + secondFile.size() - 1);
    for (SndReal rTime : {SND_C_rOne / 2, SND_C_rOne * 3 / 2, SND_C_rOne * 5 / 2, SND_C_rOne * 4}) {
        SCOPED_TRACE(testing::Message() << "sought to " << rTime / 65536.0 << " s");
        Make(1, a + b);
        m_pDecoder->SeekTime(rTime);
        std::vector<s16> out;
        EXPECT_EQ(PullAll(441, &out).back(), SND_C_lToolEnd);
        const size_t frame = size_t(s64(rTime) * 44100 / 65536);
        if (frame < firstFile.size()) {
            EXPECT_EQ(out.size(), fresh.size() - frame);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), fresh.begin() + long(frame), fresh.end()));
            continue;
        }
        const size_t inSecond = std::min(frame - firstFile.size(), secondFile.size());
        EXPECT_EQ(out.size(), secondFile.size() - inSecond);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), secondFile.begin() + long(inSecond), secondFile.end()))
            << "not the second file's frames from the one sought";
    }
}

// A seek near the end of a big file held in memory: the pages before the
// frame sought are walked over a part at a time, a pull reading no more than
// a small part of the file, and the voice goes on from the frame sought.
TEST_F(SND_OggDecoder, ASeekIntoABigFileReadsItAPartAtATimePerPull)
{
    const std::string data = SineOgg(1, 2.0, 0.9f);
    const std::vector<std::string> pages = Pages(data);
    const s64 lapFrames = Granule(pages[pages.size() - 2]);
    std::string big = pages[0] + pages[1];
    u32 sequence = 2;
    s64 lap = 0;
    while (big.size() < (16u << 20)) {
        for (size_t p = 2; p + 1 < pages.size(); ++p) {
            std::string page = pages[p];
            SetGranule(&page, Granule(page) + lap * lapFrames, sequence++);
            big += page;
        }
        ++lap;
    }
    const s64 total = lap * lapFrames;
    Make(1, big);
    std::vector<s16> out;
    snd_fake::PullFrames(m_pDecoder, 1, 441, &out);
    // Ten seconds before the last page's granule.
    const s64 first = total - 10 * 44100;
    m_pDecoder->SeekTime(static_cast<SndReal>(first * 65536 / 44100));
    out.clear();
    size_t mostRead = 0;
    s32 answer = SND_C_lToolData;
    for (int pull = 0; pull < 100000 && answer != SND_C_lToolEnd; ++pull) {
        const size_t at = m_Source.m_Position;
        answer = snd_fake::PullFrames(m_pDecoder, 1, 441, &out);
        ASSERT_TRUE(answer == SND_C_lToolData || answer == SND_C_lToolEndNear || answer == SND_C_lToolNotReady ||
                    answer == SND_C_lToolEnd)
            << answer;
        mostRead = std::max(mostRead, m_Source.m_Position - at);
    }
    EXPECT_EQ(answer, SND_C_lToolEnd);
    EXPECT_LE(mostRead, big.size() / 16) << "bytes read in one pull of " << big.size();
    // The last ten seconds, and the data's cut last page faded out.
    EXPECT_GE(out.size(), size_t(10 * 44100));
    EXPECT_LT(out.size(), size_t(11 * 44100));
}

// A voice at a high rate sought far past its end: the time's frame is past
// the data however large, never wrapped back into it.
TEST_F(SND_OggDecoder, ASeekFarPastTheEndAtAHighRateGivesNoFrame)
{
    std::vector<float> samples(96000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<float>(std::sin(2 * 3.14159265358979 * 1000 * i / 96000.0));
    const KovaTools::Bytes bytes = KovaTools::WriteOggVorbis(samples, 1, 96000);
    const std::string data(bytes.begin(), bytes.end());
    for (const u32 ulRate : {96000u, 200000u}) {
        for (SndReal rTime : {SND_C_rOne * 60, SND_C_rOne * 25000, SndReal(0x7FFFFFFF)}) {
            SCOPED_TRACE(testing::Message() << ulRate << " Hz, sought to " << rTime / 65536.0 << " s");
            Release();
            m_Source.m_Data = data;
            m_Source.m_Position = 0;
            ASSERT_EQ(SND_fn_lCreateOggDecoder(&m_pDecoder, {SND_C_ulSamplePcm16, 1, ulRate}, m_hData), 0);
            ASSERT_EQ(m_pDecoder->Connect(&m_Source), 0);
            m_ulChannels = 1;
            m_pDecoder->SeekTime(rTime);
            std::vector<s16> out;
            EXPECT_EQ(PullAll(441, &out).back(), SND_C_lToolEnd);
            EXPECT_TRUE(out.empty()) << out.size() << " frames after it";
        }
    }
}

// Data cut before its last page, played at a rate whose 10 ms are a frame
// or none: its last frame still comes down over several frames, no step of
// them more than a quarter of its level.
TEST_F(SND_OggDecoder, DataCutAtALowRateFadesOverSeveralFrames)
{
    const std::string data = SineOgg(1, 2.0, 0.05f);
    const std::string cut = data.substr(0, data.size() * 2 / 3);
    auto play = [&](u32 ulRate) {
        Release();
        m_Source.m_Data = cut;
        m_Source.m_Position = 0;
        std::vector<s16> out;
        if (SND_fn_lCreateOggDecoder(&m_pDecoder, {SND_C_ulSamplePcm16, 1, ulRate}, m_hData) != 0 ||
            m_pDecoder->Connect(&m_Source) != 0)
            return out;
        m_ulChannels = 1;
        PullAll(441, &out);
        return out;
    };
    const std::vector<s16> reference = play(44100);
    for (const u32 ulRate : {100u, 500u, 999u}) {
        SCOPED_TRACE(testing::Message() << ulRate << " Hz");
        const std::vector<s16> out = play(ulRate);
        // The frames decoded are the same at any rate; the fade follows them.
        size_t fade = 0;
        while (fade < out.size() && fade < reference.size() && out[fade] == reference[fade])
            ++fade;
        ASSERT_GT(fade, 1000u);
        const s32 lLast = out[fade - 1];
        ASSERT_GT(std::abs(lLast), 4000);
        // Silence follows the last frame given.
        s32 lLargest = std::abs(s32(out.back()));
        for (size_t i = fade; i < out.size(); ++i)
            lLargest = std::max(lLargest, std::abs(s32(out[i]) - s32(out[i - 1])));
        EXPECT_LE(lLargest, std::abs(lLast) / 4) << "from " << lLast << " over " << out.size() - fade << " frames";
    }
}

// A seek while the cut data's fade is playing: the voice plays from the
// frame sought, and the cut's fade comes again at the end.
TEST_F(SND_OggDecoder, ASeekDuringTheCutFadePlaysAFreshPlayAgain)
{
    const std::string data = SineOgg(1, 2.0, 0.05f);
    const std::string cut = data.substr(0, data.size() * 2 / 3);
    Make(1, cut);
    std::vector<s16> fresh;
    PullAll(441, &fresh);
    Make(1, cut);
    std::vector<s16> out;
    // Into the fade: pull up to 100 frames before the fresh play's end.
    const size_t upTo = fresh.size() - 100;
    while (out.size() < upTo)
        snd_fake::PullFrames(m_pDecoder, 1, 50, &out);
    m_pDecoder->SeekTime(0);
    std::vector<s16> again;
    EXPECT_EQ(PullAll(441, &again).back(), SND_C_lToolEnd);
    EXPECT_TRUE(again == fresh) << again.size() << " vs " << fresh.size();
}
