#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mtt_splitter.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"
#include "trov/filesystem/fs_test_support.h"
#include "ExternLibs/Vusk/support/snd_scripted_source.h"

#include "tools/lib/sound_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using KovaTools::Bytes;
using KovaTools::MttFile;

Bytes Run(u8 value, size_t size)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<u8>(value + i);
    return b;
}

// Tracks of 10 initial bytes and parts of 40 bytes in each of n chunks.
MttFile Steady(u32 tracks, u32 chunks)
{
    MttFile f;
    for (u32 t = 0; t < tracks; ++t)
        f.initial.push_back(Run(static_cast<u8>(t * 50), 10));
    for (u32 c = 0; c < chunks; ++c) {
        f.chunks.emplace_back();
        for (u32 t = 0; t < tracks; ++t)
            f.chunks.back().push_back(Run(static_cast<u8>(100 + c * 7 + t), 40));
    }
    return f;
}

Bytes TrackStream(const MttFile& f, u32 track)
{
    Bytes b = f.initial[track];
    for (const std::vector<Bytes>& chunk : f.chunks)
        b.insert(b.end(), chunk[track].begin(), chunk[track].end());
    return b;
}

class SND_MttSplitter : public ::testing::Test {
protected:
    void TearDown() override { SND_fn_vDestroyTool(&m_pSplitter); }
    void Make(u32 tracks, const MttFile& f)
    {
        SND_fn_vDestroyTool(&m_pSplitter);
        const Bytes b = KovaTools::WriteMtt(f);
        m_Source.m_Data.assign(b.begin(), b.end());
        m_Source.m_Position = 0;
        m_Source.m_Requests.clear();
        m_Source.m_Cut = 0;
        ASSERT_EQ(SND_fn_lCreateMttSplitter(&m_pSplitter, tracks), 0);
        ASSERT_EQ(m_pSplitter->Connect(&m_Source), 0);
        for (u32 t = 0; t < tracks; ++t)
            ASSERT_TRUE(SND_fn_bAttachMttTrack(m_pSplitter, &m_Readers[t], t));
    }
    s32 Read(u32 track, u32 size, Bytes* pOut, u32* pulGot = nullptr)
    {
        Bytes buffer(size + 1, 0xEE);
        SToolReadRequest stRequest = {size, buffer.data()};
        u32 ulGot = 0;
        const s32 lAnswer = m_pSplitter->Read(&stRequest, &ulGot, &m_Readers[track], 1);
        EXPECT_LE(ulGot, size);
        EXPECT_EQ(buffer.back(), 0xEE);
        pOut->insert(pOut->end(), buffer.begin(), buffer.begin() + ulGot);
        if (pulGot)
            *pulGot = ulGot;
        return lAnswer;
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    kova_test::LogCapture m_Log;
    snd_fake::CutSource m_Source;
    snd_fake::ScriptedSource m_Readers[16];
    TMttSplitter* m_pSplitter = nullptr;
};

TEST_F(SND_MttSplitter, TracksReadInTurnGetTheirOwnBytes)
{
    const MttFile f = Steady(3, 5);
    Make(3, f);
    std::vector<Bytes> got(3);
    std::vector<s32> last(3, SND_C_lToolData);
    for (int round = 0; round < 20; ++round)
        for (u32 t = 0; t < 3; ++t)
            if (last[t] == SND_C_lToolData)
                last[t] = Read(t, 25, &got[t]);
    for (u32 t = 0; t < 3; ++t) {
        EXPECT_EQ(last[t], SND_C_lToolEnd) << t;
        EXPECT_EQ(got[t], TrackStream(f, t)) << t;
    }
    EXPECT_TRUE(m_pSplitter->IsFinished());
}

// A read may stop anywhere, in the header, the initial block or a chunk,
// with the rest coming at once or at a later pull: the bytes wait for the
// rest, and every track gets its own bytes whole and in line.
TEST_F(SND_MttSplitter, AReadComingShortAnywhereLosesNoByte)
{
    const MttFile f = Steady(3, 4);
    const size_t size = KovaTools::WriteMtt(f).size();
    for (const s32 lCutAnswer : {SND_C_lToolData, SND_C_lToolNotReady}) {
        for (size_t cut = 1; cut < size; ++cut) {
            SCOPED_TRACE(testing::Message() << "a read cut at byte " << cut << " answering " << lCutAnswer);
            Make(3, f);
            m_Source.m_Cut = cut;
            m_Source.m_lCutAnswer = lCutAnswer;
            std::vector<Bytes> got(3);
            std::vector<s32> last(3, SND_C_lToolData);
            for (int round = 0; round < 30; ++round)
                for (u32 t = 0; t < 3; ++t)
                    if (last[t] == SND_C_lToolData || last[t] == SND_C_lToolNotReady)
                        last[t] = Read(t, 25, &got[t]);
            for (u32 t = 0; t < 3; ++t) {
                EXPECT_EQ(last[t], SND_C_lToolEnd) << t;
                EXPECT_EQ(got[t], TrackStream(f, t)) << t;
            }
            EXPECT_EQ(m_Log.Text(), "");
        }
    }
    // The data ends inside its last chunk: what came before it is played,
    // and the end is said.
    Make(3, f);
    m_Source.m_Data.resize(size - 30);
    std::vector<Bytes> got(3);
    s32 lAnswer = SND_C_lToolData;
    for (int i = 0; i < 30 && (lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolNotReady); ++i)
        lAnswer = Read(0, 25, &got[0]);
    EXPECT_EQ(lAnswer, SND_C_lToolError);
    EXPECT_EQ(m_Log.CountContaining("The source ended inside the last chunk"), 1u);
    const Bytes stream = TrackStream(f, 0);
    // The initial bytes and three whole chunks, less what the last read
    // asked beyond them.
    EXPECT_GE(got[0].size(), 125u);
    EXPECT_EQ(got[0], Bytes(stream.begin(), stream.begin() + got[0].size()));
}

TEST_F(SND_MttSplitter, TheFirstTracksReadFillsTheOthersQueues)
{
    Make(2, Steady(2, 3));
    Bytes a, b;
    EXPECT_EQ(Read(0, 50, &a), SND_C_lToolData);
    const size_t reads = m_Source.m_Requests.size();
    EXPECT_EQ(Read(1, 50, &b), SND_C_lToolData);
    EXPECT_EQ(m_Source.m_Requests.size(), reads);
    EXPECT_EQ(b.size(), 50u);
}

// The tracks are pulled in turn for each mix block. A start not ready when
// the first track asked, and come by the time the next ones ask, is given to
// none of them in that round: every track gets its first bytes in the round
// the first one does, so that none is heard a block after the others. A
// track that asks twice while the first never asks again is not kept waiting.
TEST_F(SND_MttSplitter, AStartThatComesWhileTheTracksAreAskedReachesThemAllInOneRound)
{
    struct Row {
        const char* what;
        u32 tracks;
        std::vector<s32> answers;  // the input's first answers
        // The tracks asked in each round, in turn, and the round whose
        // tracks get their first bytes (none before it).
        std::vector<std::vector<u32>> rounds;
        size_t ulFirstDataRound;
    };
    const Row rows[] = {
        {"the header not ready", 2, {SND_C_lToolNotReady}, {{0, 1}, {0, 1}}, 1},
        {"the header read, the initial block not ready",
         2,
         {SND_C_lToolData, SND_C_lToolNotReady},
         {{0, 1}, {0, 1}},
         1},
        {"five tracks", 5, {SND_C_lToolNotReady}, {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}}, 1},
        {"twice not ready", 3, {SND_C_lToolNotReady, SND_C_lToolNotReady}, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, 2},
        {"the first asker gone", 2, {SND_C_lToolNotReady}, {{0, 1}, {1}}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const MttFile f = Steady(row.tracks, 3);
        Make(row.tracks, f);
        m_Source.m_Queued.assign(row.answers.begin(), row.answers.end());
        std::vector<Bytes> got(row.tracks);
        for (size_t round = 0; round < row.rounds.size(); ++round) {
            std::string answers;
            for (const u32 t : row.rounds[round])
                answers += std::to_string(Read(t, 20, &got[t])) + " ";
            for (const u32 t : row.rounds[round]) {
                const size_t ulWant = round < row.ulFirstDataRound ? 0 : 20;
                EXPECT_EQ(got[t].size(), ulWant) << "round " << round << ", track " << t << "; answers " << answers;
            }
        }
        for (const u32 t : row.rounds[row.ulFirstDataRound]) {
            const Bytes stream = TrackStream(f, t);
            EXPECT_EQ(got[t], Bytes(stream.begin(), stream.begin() + 20)) << t;
        }
    }
}

// The start read, the track's first pull may still need bytes of the first
// chunks, which may not have come when the first track asks and come before
// the next one does: the tracks' first bytes still come in one round.
TEST_F(SND_MttSplitter, AFirstChunkLateAfterTheStartStillReachesTheTracksInOneRound)
{
    struct Row {
        const char* what;
        std::vector<s32> answers;  // the input's first answers
        std::vector<u32> pulls;    // each track's pull size
    };
    const Row rows[] = {
        {"the first chunk not ready", {SND_C_lToolData, SND_C_lToolData, SND_C_lToolNotReady}, {20, 20}},
        {"the second chunk not ready for the first track's larger pull",
         {SND_C_lToolData, SND_C_lToolData, SND_C_lToolData, SND_C_lToolNotReady},
         {60, 20}},
        {"three tracks, the first chunk not ready",
         {SND_C_lToolData, SND_C_lToolData, SND_C_lToolNotReady},
         {20, 20, 20}},
        // The first track started on the first chunk; the second's share of
        // it is smaller than its first pull.
        {"the second chunk not ready for the second track's larger pull",
         {SND_C_lToolData, SND_C_lToolData, SND_C_lToolData, SND_C_lToolNotReady},
         {20, 60}},
        {"the second chunk not ready for the last of three tracks",
         {SND_C_lToolData, SND_C_lToolData, SND_C_lToolData, SND_C_lToolNotReady},
         {20, 20, 90}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const u32 tracks = static_cast<u32>(row.pulls.size());
        const MttFile f = Steady(tracks, 4);
        Make(tracks, f);
        m_Source.m_Queued.assign(row.answers.begin(), row.answers.end());
        std::vector<Bytes> got(tracks);
        for (u32 round = 0; round < 3; ++round) {
            std::string sizes;
            u32 ulWithBytes = 0;
            for (u32 t = 0; t < tracks; ++t) {
                const size_t before = got[t].size();
                Read(t, row.pulls[t], &got[t]);
                ulWithBytes += got[t].size() > 0;
                sizes += std::to_string(got[t].size() - before) + " ";
            }
            EXPECT_TRUE(ulWithBytes == 0 || ulWithBytes == tracks)
                << "round " << round << ": bytes each track got " << sizes;
        }
        // Fewer bytes to start with lose none and repeat none.
        for (u32 t = 0; t < tracks; ++t) {
            const Bytes stream = TrackStream(f, t);
            ASSERT_LE(got[t].size(), stream.size()) << t;
            EXPECT_EQ(got[t], Bytes(stream.begin(), stream.begin() + got[t].size())) << t;
            EXPECT_GT(got[t].size(), 0u) << t;
        }
    }
}

// A source may answer data of no bytes at the start while it has none yet:
// the tracks wait for it, all together, as for a start not ready. One that
// never answers more ends them, said once, after a bounded wait in which
// each pull asks it once.
TEST_F(SND_MttSplitter, NoBytesAtTheStartAreWaitedForThenEndTheTracks)
{
    struct Row {
        const char* what;
        std::vector<s32> answers;  // the input's first answers...
        std::vector<u32> caps;     // ...and the bytes they deliver at most
    };
    const Row rows[] = {
        {"no bytes for the header", {SND_C_lToolData}, {0}},
        {"no bytes for the header, with the near end's notice", {SND_C_lToolEndNear}, {0}},
        {"no bytes for the initial block", {SND_C_lToolData, SND_C_lToolData}, {28, 0}},
        {"no bytes twice", {SND_C_lToolData, SND_C_lToolData, SND_C_lToolData}, {28, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const MttFile f = Steady(2, 3);
        Make(2, f);
        m_Source.m_Queued.assign(row.answers.begin(), row.answers.end());
        m_Source.m_Caps.assign(row.caps.begin(), row.caps.end());
        std::vector<Bytes> got(2);
        u32 ulRounds = 0;
        while (got[0].empty() && ulRounds++ < 5) {
            const s32 lFirst = Read(0, 20, &got[0]);
            const s32 lSecond = Read(1, 20, &got[1]);
            // Data, or the near end's notice once given.
            for (const s32 lAnswer : {lFirst, lSecond})
                EXPECT_TRUE(got[0].empty() ? lAnswer == SND_C_lToolNotReady
                                           : lAnswer == SND_C_lToolData || lAnswer == SND_C_lToolEndNear)
                    << "round " << ulRounds << ": " << lAnswer;
            EXPECT_EQ(got[0].size(), got[1].size()) << "round " << ulRounds;
        }
        for (u32 t = 0; t < 2; ++t) {
            const Bytes stream = TrackStream(f, t);
            EXPECT_EQ(got[t], Bytes(stream.begin(), stream.begin() + 20)) << t;
        }
        EXPECT_FALSE(m_Log.Contains("invalid MTT")) << m_Log.Text();
    }

    SCOPED_TRACE("never a byte");
    Make(2, Steady(2, 3));
    m_Source.m_Caps.assign(1000, 0);
    s32 lAnswer = SND_C_lToolNotReady;
    u32 ulPulls = 0;
    Bytes got;
    while (lAnswer == SND_C_lToolNotReady && ulPulls < 500) {
        const size_t ulAsked = m_Source.m_Requests.size();
        lAnswer = Read(ulPulls++ % 2, 20, &got);
        EXPECT_LE(m_Source.m_Requests.size(), ulAsked + 1) << "pull " << ulPulls;
    }
    EXPECT_EQ(lAnswer, SND_C_lToolError);
    EXPECT_LT(ulPulls, 500u);
    EXPECT_TRUE(got.empty());
    for (u32 t = 0; t < 2; ++t)
        EXPECT_NE(Read(t, 20, &got), SND_C_lToolData);
    EXPECT_EQ(m_Log.CountContaining("no bytes"), 1u) << m_Log.Text();
}

TEST_F(SND_MttSplitter, SteadyStreamingReusesItsBuffers)
{
    Make(2, Steady(2, 40));
    Bytes out;
    // Initial bytes, then one chunk's part a read.
    for (u32 t = 0; t < 2; ++t)
        Read(t, 10, &out);
    for (int round = 0; round < 3; ++round)
        for (u32 t = 0; t < 2; ++t)
            EXPECT_EQ(Read(t, 40, &out), SND_C_lToolData);
    const u32 ulBuffers = m_pSplitter->GetPooledBufferCount();
    for (int round = 0; round < 30; ++round)
        for (u32 t = 0; t < 2; ++t)
            EXPECT_EQ(Read(t, 40, &out), SND_C_lToolData);
    EXPECT_EQ(m_pSplitter->GetPooledBufferCount(), ulBuffers);
}

TEST_F(SND_MttSplitter, ATrackWithoutInitialBytesStartsInTheFirstChunk)
{
    MttFile f = Steady(2, 2);
    f.initial[1].clear();
    Make(2, f);
    Bytes out;
    EXPECT_EQ(Read(1, 30, &out), SND_C_lToolData);
    EXPECT_EQ(out, Bytes(f.chunks[0][1].begin(), f.chunks[0][1].begin() + 30));
}

TEST_F(SND_MttSplitter, TheTrackCountIsTwoToSixteen)
{
    Make(2, Steady(2, 1));
    struct Case {
        u32 tracks;
        bool accepted;
    };
    for (const Case& c : {Case{1, false}, Case{17, false}, Case{16, true}, Case{2, true}})
        EXPECT_EQ(SND_fn_bSetMttTrackCount(m_pSplitter, c.tracks), c.accepted) << c.tracks;
    TMttSplitter* p = nullptr;
    EXPECT_EQ(SND_fn_lCreateMttSplitter(&p, 0), -1);
    EXPECT_EQ(p, nullptr);
    // Attaching: no reader, past the tracks, or a second reader.
    EXPECT_FALSE(SND_fn_bAttachMttTrack(m_pSplitter, nullptr, 0));
    EXPECT_FALSE(SND_fn_bAttachMttTrack(m_pSplitter, &m_Readers[0], 2));
    EXPECT_TRUE(SND_fn_bAttachMttTrack(m_pSplitter, &m_Readers[0], 0));
    EXPECT_FALSE(SND_fn_bAttachMttTrack(m_pSplitter, &m_Readers[1], 0));
    // A track restarted for a loop attaches its own reader again.
    EXPECT_TRUE(SND_fn_bAttachMttTrack(m_pSplitter, &m_Readers[0], 0));
}

// A file damaged in one place, and the line its reader must say.
struct MttDamage {
    const char* what;
    void (*damage)(MttFile*);
    const char* message;
};

// A damaged multitrack meets its damage again at every voice played of it:
// each splitter made for it says it, but the line is said once for the
// multitrack, naming it, as the faults every read meets are.
TEST_F(SND_MttSplitter, DamageMetByEveryVoiceOfAMultitrackIsSaidOnceForIt)
{
    const MttDamage cases[] = {
        {"format word", [](MttFile* f) { f->format = 0x100007; }, "invalid MTT file format"},
        {"chunk id", [](MttFile* f) { f->chunkId = 7; },
         "Chunk (ID = 7) is not valid, invalid data received from source"},
        {"end before the last chunk", [](MttFile* f) { f->chunkCount = 4; },
         "Problem found with stream source, C_END_OF_STREAM never returned!!"},
    };
    // What other tests said is no part of this one.
    SND_fn_vForgetReports();
    u32 ulOwner = 0x7A120000;
    for (const MttDamage& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 ulBefore = m_Log.CountContaining(c.message);
        for (u32 ulVoice = 0; ulVoice < 3; ++ulVoice) {
            MttFile f = Steady(2, 2);
            c.damage(&f);
            Make(2, f);
            m_pSplitter->SetOwner(ulOwner);
            Bytes out;
            s32 lAnswer = SND_C_lToolData;
            for (int i = 0; i < 6 && lAnswer == SND_C_lToolData; ++i)
                lAnswer = Read(0, 30, &out);
            EXPECT_EQ(lAnswer, SND_C_lToolError) << "voice " << ulVoice;
        }
        EXPECT_EQ(m_Log.CountContaining(c.message) - ulBefore, 1u) << "three voices of one multitrack";
        char szOwner[32];
        std::snprintf(szOwner, sizeof szOwner, "0x%08x", ulOwner);
        EXPECT_EQ(m_Log.CountContaining(szOwner), 1u) << "the line names the multitrack";
        ulOwner += 0x10;
    }
}

TEST_F(SND_MttSplitter, DamagedFilesAreRefusedWithoutCopying)
{
    const MttDamage cases[] = {
        {"chunk header size", [](MttFile* f) { f->chunkHeaderSize = 12; }, "invalid MTT file format"},
        {"format word", [](MttFile* f) { f->format = 0x100007; }, "invalid MTT file format"},
        {"counts beyond the chunk",
         [](MttFile* f) {
             f->damagedChunk = 0;
             f->countExcess = 1000;
         },
         "invalid MTT file format"},
        {"initial lengths beyond the block", [](MttFile* f) { f->initialLengthExcess = 500; },
         "invalid MTT file format"},
        {"chunk id", [](MttFile* f) { f->chunkId = 7; },
         "Chunk (ID = 7) is not valid, invalid data received from source"},
        {"end before the last chunk", [](MttFile* f) { f->chunkCount = 4; },
         "Problem found with stream source, C_END_OF_STREAM never returned!!"},
    };
    for (const MttDamage& c : cases) {
        SCOPED_TRACE(c.what);
        MttFile f = Steady(2, 2);
        c.damage(&f);
        Make(2, f);
        const u32 ulBefore = m_Log.CountContaining(c.message);
        Bytes out;
        s32 lAnswer = SND_C_lToolData;
        // The initial bytes come first; the damage shows where it lies.
        for (int i = 0; i < 6 && lAnswer == SND_C_lToolData; ++i)
            lAnswer = Read(0, 30, &out);
        EXPECT_EQ(lAnswer, SND_C_lToolError);
        EXPECT_EQ(m_Log.CountContaining(c.message) - ulBefore, 1u);
        const Bytes stream = TrackStream(f, 0);
        EXPECT_EQ(out, Bytes(stream.begin(), stream.begin() + out.size()));
    }
}

// Restarted for its next lap by a track that ended first, the splitter may
// find the input not ready with that lap's start: a track still short of
// its lap's end reads on to it from its queue all the same, as a track
// that ran dry would have to wait. Then both read the next lap from its
// start.
TEST_F(SND_MttSplitter, ATrackShortOfItsLapsEndReadsOnWhileTheNextLapsStartIsAwaited)
{
    struct Case {
        const char* what;
        std::vector<s32> answers;  // the input's answers after the restart
    };
    const Case cases[] = {
        {"the header not ready once", {SND_C_lToolNotReady}},
        {"the header read, the initial block not ready", {SND_C_lToolData, SND_C_lToolNotReady}},
        {"not ready until the track's lap has ended", std::vector<s32>(12, SND_C_lToolNotReady)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Track 0's bytes end in the first chunk, track 1's run to the last.
        MttFile f = Steady(2, 3);
        f.chunks[1][0].clear();
        f.chunks[2][0].clear();
        Make(2, f);
        const Bytes stream0 = TrackStream(f, 0);
        const Bytes stream1 = TrackStream(f, 1);
        Bytes first0, first1;
        s32 lAnswer = SND_C_lToolData;
        for (int i = 0; i < 10 && lAnswer == SND_C_lToolData; ++i)
            lAnswer = Read(0, 25, &first0);
        ASSERT_EQ(lAnswer, SND_C_lToolEnd);
        ASSERT_EQ(first0, stream0);
        EXPECT_EQ(Read(1, 30, &first1), SND_C_lToolData);

        ASSERT_TRUE(SND_fn_bRestartMtt(m_pSplitter));
        m_Source.m_Position = 0;
        m_Source.m_Queued.assign(c.answers.begin(), c.answers.end());
        // The rest of track 1's lap, 100 bytes, at 25 a read: not one read
        // waits for the next lap.
        std::vector<s32> answers;
        for (int i = 0; i < 4; ++i)
            answers.push_back(Read(1, 25, &first1));
        EXPECT_EQ(answers, (std::vector<s32>{SND_C_lToolData, SND_C_lToolData, SND_C_lToolData, SND_C_lToolEnd}));
        EXPECT_EQ(first1, stream1);

        // Track 0, past its lap's end, has nothing while that start is
        // still awaited.
        Bytes next0, next1;
        if (!m_Source.m_Queued.empty()) {
            EXPECT_EQ(Read(0, 25, &next0), SND_C_lToolNotReady);
            EXPECT_EQ(next0.size(), 0u);
        }
        m_Source.m_Queued.clear();
        for (int i = 0; i < 10 && next0.size() < stream0.size(); ++i)
            Read(0, 25, &next0);
        for (int i = 0; i < 10 && next1.size() < stream1.size(); ++i)
            Read(1, 25, &next1);
        EXPECT_EQ(next0, stream0);
        EXPECT_EQ(next1, stream1);
    }
}

}  // namespace

// Faults every read of every track meets again: said once for the multitrack,
// naming it, however many reads; a second multitrack's is said for it, and a
// splitter told no multitrack says its own once.
TEST_F(SND_MttSplitter, AFaultMetAtEveryReadIsSaidOncePerMultitrack)
{
    struct Case {
        const char* m_szMessage;
        void (*m_pfnBreak)(snd_fake::ScriptedSource* pSource);
        bool m_bStranger;  // read by a tool no track is attached to
    };
    const Case cases[] = {
        {"Problem associating tracks!", [](snd_fake::ScriptedSource*) {}, true},
        {"Initialize : Problem getting data from source!",
         [](snd_fake::ScriptedSource* p) { p->m_Queued.assign({SND_C_lToolData, -1, -1, -1, -1, -1, -1, -1, -1}); },
         false},
    };
    u32 ulOwner = 0x7A110000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szMessage);
        const u32 ulBefore = m_Log.CountContaining(c.m_szMessage);
        std::vector<u32> owners;
        for (u32 ulRun = 0; ulRun < 3; ++ulRun) {
            // Two splitters for one multitrack, then one told none.
            const u32 ulOwnerOfRun = ulRun < 2 ? ulOwner : 0;
            Make(2, Steady(2, 3));
            m_pSplitter->SetOwner(ulOwnerOfRun);
            c.m_pfnBreak(&m_Source);
            snd_fake::ScriptedSource stranger;
            for (u32 i = 0; i < 8; ++i) {
                Bytes buffer(30);
                SToolReadRequest stRequest = {30, buffer.data()};
                u32 ulGot = 0;
                CTool* pReader = c.m_bStranger ? static_cast<CTool*>(&stranger) : &m_Readers[i % 2];
                EXPECT_EQ(m_pSplitter->Read(&stRequest, &ulGot, pReader, 1), SND_C_lToolError) << "read " << i;
            }
        }
        EXPECT_EQ(m_Log.CountContaining(c.m_szMessage) - ulBefore, 2u) << m_Log.Text();
        char szOwner[32];
        std::snprintf(szOwner, sizeof szOwner, "multitrack 0x%08x", ulOwner);
        EXPECT_EQ(m_Log.CountContaining(std::string(c.m_szMessage) + " (" + szOwner + ")"), 1u) << m_Log.Text();
        // Another multitrack meeting it says it for itself.
        Make(2, Steady(2, 3));
        m_pSplitter->SetOwner(ulOwner + 1);
        c.m_pfnBreak(&m_Source);
        snd_fake::ScriptedSource stranger;
        Bytes buffer(30);
        SToolReadRequest stRequest = {30, buffer.data()};
        u32 ulGot = 0;
        m_pSplitter->Read(&stRequest, &ulGot, c.m_bStranger ? static_cast<CTool*>(&stranger) : &m_Readers[0], 1);
        EXPECT_EQ(m_Log.CountContaining(c.m_szMessage) - ulBefore, 3u);
        ulOwner += 0x10;
    }
}

namespace {

// Restarted for its next lap by a track that ended first, the input may
// fail rather than be late with that lap's start (a stream error, the file
// gone): a track still short of its lap's end has that end queued, and it
// is heard to it as when the start is only late; the failure is said, and
// no track is left waiting on a start that never comes.
TEST_F(SND_MttSplitter, ANextLapsStartThatFailsLeavesNoTrackWaitingAndIsSaid)
{
    struct Case {
        const char* what;
        // The input's answers after the restart: the first ones, then the
        // one that lasts.
        std::vector<s32> first;
        s32 lLasting;
    };
    const Case cases[] = {
        {"the header's read fails", {}, SND_C_lToolError},
        {"the initial block's read fails", {SND_C_lToolData}, SND_C_lToolError},
        {"the input says it is finished", {}, SND_C_lToolFinished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MttFile f = Steady(2, 3);
        f.chunks[1][0].clear();
        f.chunks[2][0].clear();
        m_Source.m_Queued.clear();
        Make(2, f);
        const Bytes stream1 = TrackStream(f, 1);
        Bytes first0, first1;
        s32 lAnswer = SND_C_lToolData;
        for (int i = 0; i < 10 && lAnswer == SND_C_lToolData; ++i)
            lAnswer = Read(0, 25, &first0);
        ASSERT_EQ(lAnswer, SND_C_lToolEnd);
        EXPECT_EQ(Read(1, 30, &first1), SND_C_lToolData);

        m_Log.Clear();
        ASSERT_TRUE(SND_fn_bRestartMtt(m_pSplitter));
        m_Source.m_Position = 0;
        // The failure lasts: every read of the input after the first ones
        // fails alike (a start tried again would find the same).
        std::vector<s32> script = c.first;
        script.resize(script.size() + 40, c.lLasting);
        m_Source.m_Queued.assign(script.begin(), script.end());
        std::vector<s32> answers1;
        for (int i = 0; i < 6 && first1.size() < stream1.size(); ++i)
            answers1.push_back(Read(1, 25, &first1));
        std::string seen;
        for (s32 a : answers1)
            seen += std::to_string(a) + " ";
        EXPECT_EQ(first1, stream1) << "track 1's lap cut short; answers " << seen;
        // Neither track is told "not ready" for ever: a few reads each, and
        // both have been told the failure.
        s32 lLast0 = SND_C_lToolNotReady, lLast1 = SND_C_lToolNotReady;
        Bytes next0, next1;
        for (int i = 0; i < 6; ++i) {
            lLast0 = Read(0, 25, &next0);
            lLast1 = Read(1, 25, &next1);
        }
        EXPECT_NE(lLast0, SND_C_lToolNotReady);
        EXPECT_NE(lLast1, SND_C_lToolNotReady);
        EXPECT_GE(m_Log.Text().size(), 1u) << "nothing said";
    }
}

}  // namespace

namespace {

// Two different faults of one multitrack, met by two of its voices (damage
// in its data, and a next lap's start that could not be read): each is said
// once, whichever comes first; one never silences the other.
TEST_F(SND_MttSplitter, TwoFaultsOfOneMultitrackAreEachSaid)
{
    constexpr u32 kOwner = 0x7A130000;
    const char* const kDamage = "invalid MTT file format";
    const char* const kLapStart = "The next lap's start could not be read";
    auto damaged = [&] {
        MttFile f = Steady(2, 2);
        f.format = 0x100007;
        Make(2, f);
        m_pSplitter->SetOwner(kOwner);
        Bytes out;
        s32 lAnswer = SND_C_lToolData;
        for (int i = 0; i < 6 && lAnswer == SND_C_lToolData; ++i)
            lAnswer = Read(0, 30, &out);
        EXPECT_EQ(lAnswer, SND_C_lToolError);
    };
    auto lapStartFails = [&] {
        MttFile f = Steady(2, 3);
        f.chunks[1][0].clear();
        f.chunks[2][0].clear();
        m_Source.m_Queued.clear();
        Make(2, f);
        m_pSplitter->SetOwner(kOwner);
        Bytes first0, first1;
        s32 lAnswer = SND_C_lToolData;
        for (int i = 0; i < 10 && lAnswer == SND_C_lToolData; ++i)
            lAnswer = Read(0, 25, &first0);
        ASSERT_EQ(lAnswer, SND_C_lToolEnd);
        Read(1, 30, &first1);
        ASSERT_TRUE(SND_fn_bRestartMtt(m_pSplitter));
        m_Source.m_Position = 0;
        m_Source.m_Queued.assign(40, SND_C_lToolError);
        Bytes next;
        for (int i = 0; i < 6; ++i) {
            Read(0, 25, &next);
            Read(1, 25, &next);
        }
        m_Source.m_Queued.clear();
    };
    for (const bool bDamageFirst : {true, false}) {
        SCOPED_TRACE(bDamageFirst ? "damage first" : "the lap's start first");
        SND_fn_vForgetReports();
        m_Log.Clear();
        if (bDamageFirst) {
            damaged();
            lapStartFails();
        } else {
            lapStartFails();
            damaged();
        }
        EXPECT_EQ(m_Log.CountContaining(kDamage), 1u) << m_Log.Text();
        EXPECT_EQ(m_Log.CountContaining(kLapStart), 1u) << m_Log.Text();
    }
    SND_fn_vForgetReports();
}


// A source that answers a chunk read with data and no bytes (starved, not
// ended), at the first chunk or a later one: a track's read answered "not ready" has handed
// over nothing, since a decoder reads such an answer as no bytes and asks
// again; and every byte the track is given over the whole play is its own,
// in order, none lost.
TEST_F(SND_MttSplitter, ATrackReadNotReadyHandsOverNothing)
{
    const MttFile f = Steady(2, 3);
    for (u32 starved = 2; starved < 5; ++starved) {
        SCOPED_TRACE("the source's read " + std::to_string(starved) + " starved");
        Make(2, f);
        for (u32 r = 0; r < starved; ++r)
            m_Source.m_Caps.push_back(0xFFFFFFFFu);
        m_Source.m_Caps.push_back(0);
        std::vector<Bytes> got(2);
        std::vector<s32> last(2, SND_C_lToolData);
        for (int round = 0; round < 40; ++round)
            for (u32 t = 0; t < 2; ++t) {
                if (last[t] != SND_C_lToolData && last[t] != SND_C_lToolNotReady && last[t] != SND_C_lToolEndNear)
                    continue;
                Bytes bytes;
                u32 ulGot = 0;
                last[t] = Read(t, 25, &bytes, &ulGot);
                if (last[t] == SND_C_lToolNotReady)
                    EXPECT_EQ(ulGot, 0u) << "track " << t << " round " << round;
                else
                    got[t].insert(got[t].end(), bytes.begin(), bytes.end());
            }
        for (u32 t = 0; t < 2; ++t) {
            EXPECT_EQ(last[t], SND_C_lToolEnd) << t;
            EXPECT_EQ(got[t], TrackStream(f, t)) << t;
        }
    }
}

}  // namespace
