#pragma once
// A looping multitrack of placed tracks streamed from the engine's stream
// archive, heard on the loopback device: the fixture that writes and mounts
// it, and the check that its laps start together on one stream slot, shared
// by the normal build's test and the one under ThreadSanitizer.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_sources.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/asynch/trov_asynch_driver.h"
#include "trov/filesystem/fs_test_support.h"
#include "trov/filesystem/trov_filesystem.h"

#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "engine/sound/snd_archive_files_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace snd_streamed_multitrack {

using namespace snd_heard;

struct StreamedTrack {
    u32 m_ulRate;
    u32 m_ulFrames;
    s16 m_sMark;  // its first 8 frames at that level, the rest silence
    u32 m_ulChannels = 1;
    // A silent ADPCM track of blocks of 64 codes, so many bytes after its
    // last block, instead of PCM.
    bool m_bAdpcm = false;
    u32 m_ulTrailing = 0;
};

class StreamedMultitrackFixture : public HeardFixture {
protected:
    void SetUp() override
    {
        HeardFixture::SetUp();
        ASSERT_NE(m_UpperHalf.AddMTTChannel(kChannel), nullptr);
    }
    void TearDown() override
    {
        HeardFixture::TearDown();
        m_Archives.Unmount();
        m_UpperHalf.SetStreamCount(-1);
    }
    bool MountStreamed() override
    {
        // A filler larger than the file layer's cache, to read when what it
        // holds of the stream archive must go (EvictStreamArchive).
        return m_Archives.Mount({{"unused.bin", "x"}, {"filler.bin", std::string(kFillerBytes, 'f')}}, m_Streamed);
    }
    // The file layer keeps what it read of a file in its cache, and serves
    // it again however the file changed since: other reads fill that cache,
    // and the next reads of the stream archive go to the file.
    static void EvictStreamArchive()
    {
        Trov::AsynchFile* pFile = Trov::OpenAsynchFile("sndgate:sound.big");
        ASSERT_NE(pFile, nullptr);
        std::vector<u8> piece(4096);
        for (u64 ullAt = 0; ullAt + piece.size() <= pFile->GetSize(); ullAt += 65536) {
            u64 ullPosition = ullAt;
            u32 ulGot = 0;
            EXPECT_TRUE(pFile->SetPosition(&ullPosition) && pFile->Read(piece.data(), 4096, &ulGot));
        }
        Trov::GetFileSystem()->Close(pFile);
    }
    static constexpr size_t kFillerBytes = 2u << 20;

    // A looping multitrack of placed tracks streamed from the archive: the
    // first tracks' bytes all in the first of so many chunks, the last
    // track's spread over every chunk, so that the first tracks' laps end
    // while the file is still read for the last one.
    u32 AddStreamedLoopingMultitrack(const std::vector<StreamedTrack>& tracks, u32 ulChunks)
    {
        KovaTools::MttFile file;
        file.chunks.assign(ulChunks, std::vector<KovaTools::Bytes>(tracks.size()));
        std::vector<snd_fake::TrackDescription> descriptions(tracks.size());
        for (size_t t = 0; t < tracks.size(); ++t) {
            const u32 ulChannels = tracks[t].m_ulChannels;
            std::vector<s16> samples(tracks[t].m_ulFrames * ulChannels, 0);
            for (u32 i = 0; i < std::min(tracks[t].m_ulFrames, 8u) * ulChannels; ++i)
                samples[i] = tracks[t].m_sMark;
            KovaTools::Bytes bytes;
            if (tracks[t].m_bAdpcm) {
                KovaTools::AdpcmFile adpcm;
                adpcm.totalLength = tracks[t].m_ulFrames;
                adpcm.codesPerBlock = 64;
                for (u32 done = 0; done < tracks[t].m_ulFrames; done += 64)
                    adpcm.blocks.emplace_back(std::min(64u, tracks[t].m_ulFrames - done), u8(7));
                adpcm.groups.assign(adpcm.blocks.size(), std::vector<KovaTools::AdpcmChannelState>(1));
                bytes = KovaTools::WriteAdpcm(adpcm);
                bytes.resize(bytes.size() + tracks[t].m_ulTrailing, 0);
                descriptions[t].m_ulDataFormat = SND_C_ulFormatAdpcm;
            } else {
                bytes = KovaTools::WritePcm16(samples);
            }
            const size_t first = std::min<size_t>(bytes.size(), 200);
            file.initial.emplace_back(bytes.begin(), bytes.begin() + first);
            const bool bSpread = t + 1 == tracks.size();
            const size_t per = bSpread ? (bytes.size() - first + ulChunks - 1) / ulChunks : bytes.size();
            for (size_t at = first, c = 0; at < bytes.size(); at += per, ++c) {
                const size_t end = std::min(bytes.size(), at + per);
                file.chunks[c][t].assign(bytes.begin() + at, bytes.begin() + end);
            }
            descriptions[t].m_ulKind = SND_C_ulTrackMode2D;
            descriptions[t].m_ulRate = tracks[t].m_ulRate;
            descriptions[t].m_ulChannels = ulChannels;
        }
        const KovaTools::Bytes bytes = KovaTools::WriteMtt(file);
        const u32 ulId = 0x3000d000 + m_ulNextId++;
        char szName[32];
        std::snprintf(szName, sizeof szName, "%08x.bao", ulId);
        m_Streamed.push_back({szName, std::string(bytes.begin(), bytes.end())});
        EXPECT_TRUE(MountStreamed());
        // A rate of few bytes a second: the file is read ahead a default
        // chunk at a time.
        const SND_tdstStreamDesc stDesc = {1, 0, m_UpperHalf.AddSoundData(ulId, ""), 0, 0, 0, 1000,
                                           static_cast<u32>(bytes.size()), 0};
        m_ulFileBytes = static_cast<u32>(bytes.size());
        snd_fake::ResourceDescription description;
        description.m_ulType = SND_C_ulResourceMultitrack;
        description.m_ulEditorId = ulId & 0xFFFF;
        description.m_Tracks = descriptions;
        const u32 ulRes = m_Blocks.AddResource(description);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackChannelIdOffset, kChannel);
        u32 aulWords[9];
        std::memcpy(aulWords, &stDesc, sizeof aulWords);
        for (u32 i = 0; i < 9; ++i)
            m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackLocationOffset + 4 * i, aulWords[i]);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrack3DTracksOffset, 1);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackLoopsOffset, 1);
        return ulRes;
    }

    // The body of the test both builds run: the normal one and the one under
    // ThreadSanitizer, where the file layer reads on a thread of its own.
    void CheckLapsStartTogetherOnOneStreamSlot();
    // The file cut short, or its reads held, while the voice laps.
    void CheckALapsStartThatNeverComes();

    static constexpr u32 kChannel = 9;
    snd_archive_files::MountedArchives m_Archives;
    u32 m_ulFileBytes = 0;
};

// The starts of laps heard in a left channel: each frame above 2000 after
// four quiet ones, with its peak over its first four frames.
inline std::vector<std::pair<size_t, s32>> LapStarts(const std::vector<s32>& left)
{
    std::vector<std::pair<size_t, s32>> starts;
    size_t quiet = 1000;
    for (size_t i = 0; i + 4 < left.size(); ++i) {
        if (std::abs(left[i]) > 2000 && quiet >= 4)
            starts.push_back({i, std::max({left[i], left[i + 1], left[i + 2], left[i + 3]})});
        quiet = std::abs(left[i]) > 2000 ? 0 : quiet + 1;
    }
    return starts;
}

// Laps of 0.5 s of a file larger than the stream reads ahead, the shorter
// track waiting in silence for the longer one's lap while the file is still
// read for it: each lap opens the stream again once its bytes are read, and
// every lap starts on all tracks at once, the voice holding one stream slot
// whatever its tracks and laps, none once it is released. At a limit of one
// stream the voice alone at it opens its next lap all the same.
inline void StreamedMultitrackFixture::CheckLapsStartTogetherOnOneStreamSlot()
{
    constexpr s16 kLong = 12000;
    constexpr s16 kShort = 6000;
    for (const s32 lLimit : {-1, 1}) {
        SCOPED_TRACE("stream limit " + std::to_string(lLimit));
        m_UpperHalf.SetStreamCount(lLimit);
        const u32 ulRes = AddStreamedLoopingMultitrack({{24000, 4800, kShort}, {48000, 24000, kLong}}, 8);
        ASSERT_GT(m_ulFileBytes, SND_C_ulDefaultStreamChunk + 16384) << "read ahead in one go";
        kova_test::LogCapture log;
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        std::vector<s32> left;
        u32 ulMostSlots = 0;
        // The file layer reads on its own thread: each step leaves it time.
        for (u32 ulStep = 0; ulStep < 300; ++ulStep) {
            const std::vector<s16> step = Render(1);
            for (size_t i = 0; i < step.size() / 2; ++i)
                if (!left.empty() || step[2 * i] != 0)
                    left.push_back(step[2 * i]);
            ulMostSlots = std::max(ulMostSlots, SND_fn_ulGetOpenStreamCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(ulMostSlots, 1u);
        m_pManager->ReleaseVoice(pVoice);
        Render(20);
        EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u);
        EXPECT_EQ(log.CountContaining("Too Many Streaming"), 0u);

        const auto starts = LapStarts(left);
        std::string measured;
        for (const auto& [at, peak] : starts)
            measured += std::to_string(at) + ":" + std::to_string(peak) + " ";
        // 3 s of laps of 0.5 s (22,050 frames at 44.1 kHz).
        EXPECT_GE(starts.size(), 5u) << measured;
        std::string wrong;
        for (size_t k = 0; k < starts.size(); ++k) {
            if (starts[k].second < kLong + kShort / 2)
                wrong += "a start of " + std::to_string(starts[k].second) + " at " + std::to_string(starts[k].first) +
                         "; ";
            const size_t lap = k > 0 ? starts[k].first - starts[k - 1].first : 22050;
            if (lap < 22048 || lap > 22052)
                wrong += "a lap of " + std::to_string(lap) + " frames at " + std::to_string(starts[k].first) + "; ";
        }
        EXPECT_EQ(wrong, "") << measured;
    }
}

inline void StreamedMultitrackFixture::CheckALapsStartThatNeverComes()
{
    struct Case {
        const char* m_szWhat;
        bool m_bCut;  // else the stream's reads are held
    };
    for (const Case& c : {Case{"the file cut short", true}, Case{"the stream's reads held", false}}) {
        SCOPED_TRACE(c.m_szWhat);
        // Laps of 2.5 s, of more bytes than the file layer reads at once:
        // the file is still read when it is cut.
        const u32 ulRes = AddStreamedLoopingMultitrack({{24000, 4800, 6000}, {48000, 120000, 12000}}, 16);
        kova_test::LogCapture log;
        const _SoundParam stParams = Params2D(0.0f, 0);
        Render(5);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        // Into the first lap.
        for (u32 ulStep = 0; ulStep < 60; ++ulStep) {
            Render(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (c.m_bCut) {
            m_Archives.CutStreamArchive(64);
            EvictStreamArchive();
        } else {
            m_Archives.HoldStreamReads(true);
        }
        bool bEnded = false;
        size_t ulHeard = 0;
        const auto start = std::chrono::steady_clock::now();
        for (u32 ulStep = 0; ulStep < 400 && !bEnded; ++ulStep) {
            const std::vector<s16> step = Render(1);
            for (size_t i = 0; i < step.size(); ++i)
                ulHeard += step[i] != 0;
            bEnded = m_pManager->UpdateVoice(pVoice, nullptr) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 20.0) << "rendering spun";
        char szData[16];
        std::snprintf(szData, sizeof szData, "%08x", m_Blocks.GetResource(ulRes)->m_ulEditorId | 0x30000000);
        if (c.m_bCut) {
            // Ended, its slot given back, and the cut said once, naming the
            // sound's data.
            EXPECT_TRUE(bEnded) << "the voice plays on with its file cut; " << ulHeard << " samples heard; "
                                << log.Text();
            EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u) << log.Text();
            EXPECT_EQ(log.CountContaining(szData), 1u) << log.Text();
        } else {
            EXPECT_FALSE(bEnded) << log.Text();
        }
        if (!bEnded)
            m_pManager->ReleaseVoice(pVoice);
        Render(5);
        m_Archives.HoldStreamReads(false);
        for (u32 ulStep = 0; ulStep < 40; ++ulStep) {
            Render(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(SND_fn_ulGetOpenStreamCount(), 0u) << log.Text();
    }
}

}  // namespace snd_streamed_multitrack
