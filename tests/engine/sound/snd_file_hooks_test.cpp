// The sound engine's file and stream hooks over the engine's archives.
// They sit with the engine's sound binding: the files come through its
// archives (snd_archive_files_fixture.h).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include "ExternLibs/Vusk/support/snd_stream_delivery.h"
#include "engine/sound/snd_archive_files_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using snd_fake::Deliver;
using snd_fake::Pattern;

// Mounts a small bank archive and a small stream archive for each test, then starts the stream
// layer over them, so the hooks run against known bytes. File tests open, seek, read and close a
// bank entry. Stream tests create a stream, start a transfer, take its bytes through Deliver and
// destroy the stream. Reads can be held back or made to fail, which lets a test fix what the hook
// sees before any data arrives.
class SND_FileHooks : public snd_archive_files::ArchiveFilesFixture {
protected:
    void SetUp() override
    {
        ArchiveFilesFixture::SetUp();
        ASSERT_TRUE(MountArchives({{"music\\a.bin", m_Bank}, {"english\\loc.bin", "localised"}},
                                  {{"english\\voice.wav", Pattern(100, 3)}, {"theme.ogg", m_Theme}}));
        // The factor 2.0 is the one the chunk size test counts on: a rate of 100000 gives a chunk
        // of 200000.
        SND_fn_bInitStreamAsyncSnd(0, 2.0f);
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the stream layer stops before the archives
        // it reads from go away.
        SND_fn_vDesInitStreamAsyncSnd();
        ArchiveFilesFixture::TearDown();
    }

    std::string m_Bank = Pattern(1000, 0);
    // Long enough that a 40000-byte transfer from offset 1000 needs more than one 32768-byte chunk
    // and still ends well inside the entry.
    std::string m_Theme = Pattern(200000, 7);
};

TEST_F(SND_FileHooks, ASoundFileReadsSeeksAndSizes)
{
    // The entry is mounted as music\a.bin, so this open also checks that letter case and the
    // slash's direction do not matter.
    SND_tdhFile hFile = SND_fn_hOpenFileReadSnd("Music/A.bin");
    ASSERT_NE(hFile, SND_fn_hNoFile());
    EXPECT_EQ(SND_fn_ulGetFileSize(hFile), 1000u);
    char acBuffer[16];
    EXPECT_EQ(SND_fn_ulReadFileSnd(hFile, 10, acBuffer), 10u);
    EXPECT_EQ(std::string(acBuffer, 10), m_Bank.substr(0, 10));

    // Each seek follows the 4-byte read after the one before; an unknown
    // origin counts from the start.
    const struct {
        // Origin 2 counts back from the end: 1000 - 100 = 900. The read moves to 904, and origin 1
        // adds -50 to that, giving 854. Origin 0 counts from the start, and the unknown origin 9
        // does the same.
        u32 ulOffset, ulOrigin, ulExpected;
    } seeks[] = {{100, 2, 900}, {static_cast<u32>(-50), 1, 854}, {5, 0, 5}, {7, 9, 7}};
    for (const auto& s : seeks) {
        EXPECT_EQ(SND_fn_ulSeekFileSnd(hFile, s.ulOffset, s.ulOrigin), s.ulExpected) << s.ulOrigin;
        EXPECT_EQ(SND_fn_ulReadFileSnd(hFile, 4, acBuffer), 4u);
        EXPECT_EQ(std::string(acBuffer, 4), m_Bank.substr(s.ulExpected, 4));
    }
    // Nowhere to read into: nothing read.
    EXPECT_EQ(SND_fn_ulReadFileSnd(hFile, 4, nullptr), 0u);
    // Beyond the end the seek fails.
    EXPECT_EQ(SND_fn_ulSeekFileSnd(hFile, 2000, 0), ~0u);
    SND_fn_vCloseFileSnd(hFile);
}

TEST_F(SND_FileHooks, TheSoundContextPutsTheOpenInTheLanguageFolder)
{
    EXPECT_EQ(SND_fn_hOpenFileReadSnd("loc.bin"), SND_fn_hNoFile());
    // The entry exists only as english\loc.bin, so the bare name fails above and opens once this
    // flag is set.
    s_ucLocalisedLoad = 1;
    SND_tdhFile hFile = SND_fn_hOpenFileReadSnd("loc.bin");
    ASSERT_NE(hFile, SND_fn_hNoFile());
    // Zero-filled because the entry has 9 bytes and the read asks for 16: the untouched rest ends
    // the string for the comparison below.
    char acBuffer[16] = {};
    EXPECT_EQ(SND_fn_ulReadFileSnd(hFile, sizeof acBuffer, acBuffer), 9u);
    EXPECT_STREQ(acBuffer, "localised");
    SND_fn_vCloseFileSnd(hFile);
}

TEST_F(SND_FileHooks, AMissingNameOpensToNoFileThatEveryHookRefuses)
{
    SND_tdhFile hFile = SND_fn_hOpenFileReadSnd("nothing.bin");
    EXPECT_EQ(hFile, SND_fn_hNoFile());
    char c;
    EXPECT_EQ(SND_fn_ulReadFileSnd(hFile, 1, &c), 0u);
    EXPECT_EQ(SND_fn_ulSeekFileSnd(hFile, 0, 0), ~0u);
    EXPECT_EQ(SND_fn_ulGetFileSize(hFile), 0u);
    SND_fn_vCloseFileSnd(hFile);
    EXPECT_EQ(SND_fn_cGetDirectorySeparator(), '\\');
}

TEST_F(SND_FileHooks, ExistenceIsAskedOfTheStreamArchiveThenItsLanguageFolderThenTheBankArchive)
{
    // The probes are the exact lookups in order, and the search stops at the first hit: theme.ogg
    // takes one, while a bank file is found only on the third.
    const struct {
        const char* szName;
        u32 ulExpected;
        std::vector<std::string> probes;
    } cases[] = {
        {"theme.ogg", 1, {"strmbf:theme.ogg"}},
        {"voice.wav", 1, {"strmbf:voice.wav", "strmbf:English\\voice.wav"}},
        {"music\\a.bin", 1, {"strmbf:music\\a.bin", "strmbf:English\\music\\a.bin", "sndbf:music\\a.bin"}},
        {"none.wav", 0, {"strmbf:none.wav", "strmbf:English\\none.wav", "sndbf:none.wav"}},
    };
    for (const auto& c : cases) {
        // Drops lookups recorded earlier, so the list compared below belongs to this name alone.
        TakeProbes();
        EXPECT_EQ(SND_fn_bTestFileExistSnd(c.szName), c.ulExpected) << c.szName;
        EXPECT_EQ(TakeProbes(), c.probes) << c.szName;
    }
}

TEST_F(SND_FileHooks, TheChunkSizeFollowsTheRateAndTheBufferingFactor)
{
    // 100000 times the factor 2.0 is 200000. 10000 would come to only 20000 and gets 32768
    // instead, as do the negative rates.
    const struct {
        s32 lRate;
        u32 ulChunk;
    } cases[] = {{-2, 32768}, {10000, 32768}, {100000, 200000}, {-500, 32768}};
    for (const auto& c : cases) {
        SND_tdhStream hStream = SND_fn_hCreateStreamAsyncSnd("theme.ogg", c.lRate);
        ASSERT_NE(hStream, SND_fn_hNoStream());
        SND_fn_vStartStreamAsyncSnd(hStream, 0, 1000);
        EXPECT_EQ(hStream->m_ulChunkSize, c.ulChunk) << c.lRate;
        SND_fn_vDestroyStreamAsyncSnd(hStream);
    }
}

TEST_F(SND_FileHooks, ATransferWaitsThenDeliversUntilItsLength)
{
    SND_tdhStream hStream = SND_fn_hCreateStreamAsyncSnd("theme.ogg", -2);
    ASSERT_NE(hStream, SND_fn_hNoStream());
    EXPECT_EQ(hStream->m_ulValid, 1u);
    // Held before the start, so no data can arrive and the first synch is certain to find the
    // stream waiting.
    HoldStreamReads(true);
    SND_fn_vStartStreamAsyncSnd(hStream, 1000, 40000);
    // A nonzero start value shows that the hook itself writes the 0 when it has to wait.
    u32 ulGot = 99;
    char acBuffer[4096];
    EXPECT_EQ(SND_fn_eSynchStreamAsyncSnd(hStream, 4096, acBuffer, &ulGot), SND_E_StreamWait);
    EXPECT_EQ(ulGot, 0u);
    HoldStreamReads(false);

    std::string got;
    EXPECT_EQ(Deliver(hStream, 4096, &got), SND_E_StreamGoesOn);
    EXPECT_EQ(got.size(), 4096u);
    EXPECT_EQ(SND_fn_bIsLastStreamAsyncDoneSnd(hStream), 0u);
    SND_tdeStreamState eState = SND_E_StreamGoesOn;
    while (eState == SND_E_StreamGoesOn && got.size() < 40000) {
        // The last request is trimmed to the transfer's length: after nine blocks of 4096, 36864
        // bytes are in and 3136 are left.
        const u32 ulLeft = 40000 - static_cast<u32>(got.size());
        eState = Deliver(hStream, ulLeft < 4096 ? ulLeft : 4096, &got);
    }
    EXPECT_EQ(eState, SND_E_StreamDone);
    EXPECT_EQ(got, m_Theme.substr(1000, 40000));
    SND_fn_vDestroyStreamAsyncSnd(hStream);
}

// A read the disk fails once and serves when asked again is no end of the
// file: the transfer delivers its whole length. A file cut short under the
// transfer ends it, never past the cut, and never leaves it waiting; the
// reads are whole or nothing, so what the read that met the cut held
// before it is not delivered.
TEST_F(SND_FileHooks, AReadThatFailsOnceDeliversTheWholeTransferACutOneEndsIt)
{
    const struct {
        const char* szWhat;
        u32 ulFailing;
        u32 ulCutAt;  // bytes of the entry kept, 0 none cut
        SND_tdeStreamState eLast;
        u32 ulAtLeast;
        u32 ulAtMost;
    } cases[] = {
        {"every read served", 0, 0, SND_E_StreamDone, 40000, 40000},
        {"one read failed, then served", 1, 0, SND_E_StreamDone, 40000, 40000},
        {"two reads failed, then served", 2, 0, SND_E_StreamDone, 40000, 40000},
        {"three reads failed, then served", 3, 0, SND_E_StreamDone, 40000, 40000},
        {"the file cut short", 0, 1000 + 20000, SND_E_StreamEndOfFile, 0, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // Mounted anew for each case, so each starts from a whole archive.
        ASSERT_TRUE(MountArchives({{"music\\a.bin", m_Bank}}, {{"theme.ogg", m_Theme}}));
        SND_tdhStream hStream = SND_fn_hCreateStreamAsyncSnd("theme.ogg", -2);
        ASSERT_NE(hStream, SND_fn_hNoStream());
        // The cut is a position in the archive, hence the entry's base. Keeping 21000 bytes of the
        // entry leaves a transfer from 1000 at most 20000.
        if (c.ulCutAt)
            Archives().CutStreamArchive(hStream->m_ullBase + c.ulCutAt);
        // Reads stay held until the failures are set and the transfer has started, so the failures
        // meet this transfer's first reads.
        HoldStreamReads(true);
        Archives().FailStreamReads(c.ulFailing);
        SND_fn_vStartStreamAsyncSnd(hStream, 1000, 40000);
        HoldStreamReads(false);
        std::string got;
        SND_tdeStreamState eState = SND_E_StreamGoesOn;
        while (eState == SND_E_StreamGoesOn && got.size() < 40000) {
            const u32 ulLeft = 40000 - static_cast<u32>(got.size());
            eState = Deliver(hStream, ulLeft < 4096 ? ulLeft : 4096, &got);
        }
        Archives().FailStreamReads(0);
        EXPECT_EQ(eState, c.eLast);
        EXPECT_LE(got.size(), c.ulAtMost);
        EXPECT_GE(got.size(), c.ulAtLeast);
        // Compared over the length received, so a shortened transfer must still be an exact
        // prefix.
        EXPECT_EQ(got, m_Theme.substr(1000, got.size()));
        SND_fn_vDestroyStreamAsyncSnd(hStream);
    }
}

TEST_F(SND_FileHooks, ATransferPastTheArchivesEndDeliversWhatThereIs)
{
    SND_tdhStream hStream = SND_fn_hCreateStreamAsyncSnd("theme.ogg", -2);
    ASSERT_NE(hStream, SND_fn_hNoStream());
    // 5000 bytes are asked for where 200000 - 199000 = 1000 remain; one delivery brings those and
    // reports the end of the file.
    SND_fn_vStartStreamAsyncSnd(hStream, 199000, 5000);
    std::string got;
    EXPECT_EQ(Deliver(hStream, 4096, &got), SND_E_StreamEndOfFile);
    EXPECT_EQ(got, m_Theme.substr(199000));
    SND_fn_vDestroyStreamAsyncSnd(hStream);
}

TEST_F(SND_FileHooks, AStreamOfALocalisedNameOrNoneAtAll)
{
    SND_tdhStream hStream = SND_fn_hCreateStreamAsyncSnd("voice.wav", -2);
    ASSERT_NE(hStream, SND_fn_hNoStream());
    SND_fn_vStartStreamAsyncSnd(hStream, 0, 100);
    // The whole transfer fits one chunk: once it is buffered it is the last.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The time limit turns a read that never completes into a failed check instead of a hang.
    while (!SND_fn_bIsLastStreamAsyncDoneSnd(hStream) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Nothing has been taken from the stream yet: the answer is about buffering, not delivery.
    EXPECT_EQ(SND_fn_bIsLastStreamAsyncDoneSnd(hStream), 1u);
    std::string got;
    EXPECT_EQ(Deliver(hStream, 100, &got), SND_E_StreamDone);
    EXPECT_EQ(got, Pattern(100, 3));
    SND_fn_vDestroyStreamAsyncSnd(hStream);
    EXPECT_EQ(SND_fn_hCreateStreamAsyncSnd("none.wav", -2), SND_fn_hNoStream());
}

TEST_F(SND_FileHooks, NoStreamIsInvalidForEveryHook)
{
    u32 ulGot = 7;
    char c;
    EXPECT_EQ(SND_fn_eSynchStreamAsyncSnd(SND_fn_hNoStream(), 1, &c, &ulGot), SND_E_StreamInvalid);
    EXPECT_EQ(ulGot, 0u);
    EXPECT_EQ(SND_fn_eSynchStreamAsyncSnd(nullptr, 1, &c, &ulGot), SND_E_StreamInvalid);
    // The calls without a result only have to return when given no stream.
    SND_fn_vStartStreamAsyncSnd(SND_fn_hNoStream(), 0, 10);
    EXPECT_EQ(SND_fn_bIsLastStreamAsyncDoneSnd(SND_fn_hNoStream()), 0u);
    SND_fn_vDestroyStreamAsyncSnd(SND_fn_hNoStream());
    SND_fn_vDestroyStreamAsyncSnd(nullptr);
}

// Uses no fixture, so no archives are mounted; the upper-half table is copied first and put back
// last, because it is shared with the tests that run later.
TEST(SND_FileHooksWithoutUpperHalf, EveryOpenAndExistenceTestFails)
{
    // The table as a sound engine without its upper half has it.
    const SND_st_UpperHalfCalls stEngine = SND_fn_stUpperHalfCalls();
    SND_fn_vSetUpperHalfCalls(nullptr);
    Init();
    EXPECT_EQ(SND_fn_hOpenFileReadSnd("music\\a.bin"), SND_fn_hNoFile());
    EXPECT_EQ(SND_fn_bTestFileExistSnd("theme.ogg"), 0u);
    EXPECT_EQ(SND_fn_hCreateStreamAsyncSnd("theme.ogg", -2), SND_fn_hNoStream());
    Uninit();
    SND_fn_vSetUpperHalfCalls(&stEngine);
}

}  // namespace
