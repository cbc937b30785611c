// The sound engine's two archives over keyed archives the tools' writer
// makes: mounting, the keyed look-up of names, ids and normalised paths,
// composed paths, and the sound engine's file and stream hooks reaching the
// archives through the table the engine fills.
#include "engine/sound/snd_archive.h"

#include "engine/foundation/eng_language.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/support/snd_stream_delivery.h"
#include "tools/lib/trov_big_writer.h"
#include "trov/core/trov_error.h"
#include "trov/filesystem/fs_test_support.h"
#include "trov/filesystem/trov_path.h"
#include "trov/init/trov_init.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using KovaTools::Bytes;
using snd_fake::Deliver;
using snd_fake::Pattern;

// The copy goes by length, so patterned file data with zero bytes in it is kept whole.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The two archives are reached through global accessors, so their state outlives a test. SetUp
// puts the memory files, the call table and the last error in a known state, and TearDown unmounts
// both archives for the next test.
class SND_Archive : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init();
        Trov::AddLibraryUser();
        m_pFiles = std::make_unique<kova_test::MemoryDevice>("SoundFiles", 0xFF, "sndmem:");
        // The archives in the sound engine's table as the engine's start-up
        // puts them; the sound context's part is the test's.
        SND_fn_vConnectArchives();
        // The copy is taken after the archives are connected, so the table built from it keeps
        // their entries and replaces just the two language calls.
        m_stSaved = SND_fn_stUpperHalfCalls();
        SND_st_UpperHalfCalls stCalls = m_stSaved;
        stCalls.m_pfnGetLanguage = [] { return u32(ENG_e_LangEnglish); };
        stCalls.m_pfnGetLocalisedLoad = [] { return s_ucLocalisedLoad.load(); };
        SND_fn_vSetUpperHalfCalls(&stCalls);
        // The flag is static and would otherwise carry a value set by an earlier test into this
        // one.
        s_ucLocalisedLoad = 0;
        Trov::ReportError(Trov::Ok);
    }
    // The order matters: the archives are unmounted while the memory device that serves their
    // files still exists, and the library user and the engine's memory go last.
    void TearDown() override
    {
        SND_fn_pGetBankDevice()->Unmount();
        SND_fn_pGetStreamDevice()->Unmount();
        // The lambdas of this fixture leave the table here, so what runs later sees the calls as
        // they were before the test replaced them.
        SND_fn_vSetUpperHalfCalls(&m_stSaved);
        SND_fn_vDesInitSndData();
        m_pFiles.reset();
        Trov::RemoveLibraryUser();
        Uninit();
    }

    // A keyed archive with the files, served as "sndmem:<name>".
    void Put(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
             u16 uwKeyWidth = 4)
    {
        KovaTools::TrovBigWriter writer(KovaTools::SoundArchiveOptions(uwKeyWidth));
        for (const auto& [file, data] : files)
            writer.AddStored(file, Text(data));
        Serve(name, writer.Build());
    }
    void Serve(const std::string& name, const Bytes& bytes)
    {
        m_pFiles->m_Files[name] = std::string(bytes.begin(), bytes.end());
    }

    // Reads the whole file and cuts the result to the count really read, so a short read shows as
    // a shorter string in the caller's comparison. An empty file is answered without a read.
    static std::string Read(Trov::File* pFile)
    {
        std::string out(static_cast<size_t>(pFile->GetSize()), '\0');
        u32 ulRead = 0;
        if (!out.empty()) {
            EXPECT_TRUE(Trov::FileSystem::Read(pFile, static_cast<u32>(out.size()), out.data(), &ulRead));
        }
        out.resize(ulRead);
        return out;
    }

    // Static because the capture-free lambda put in the call table reads it and has no fixture
    // pointer to go through.
    static inline std::atomic<u8> s_ucLocalisedLoad{0};
    std::unique_ptr<kova_test::MemoryDevice> m_pFiles;
    SND_st_UpperHalfCalls m_stSaved;
};

TEST_F(SND_Archive, AKeyWidthOtherThanFourIsUnsupportedAndTheMountFails)
{
    KovaTools::TrovBigWriter narrow(KovaTools::SoundArchiveOptions(2));
    narrow.AddStored("a.bin", Text("x"));
    KovaTools::TrovBigWriter keyed(KovaTools::SoundArchiveOptions());
    keyed.AddStored("a.bin", Text("x"));
    keyed.AddStored("b.bin", Text("y"));
    Bytes cut = keyed.Build();
    // The file keeps 32 + 24 + 6 = 62 bytes. Two keys of four bytes need eight, so with six left
    // the second key is incomplete.
    cut.resize(32 + 2 * 12 + 6);  // inside the key table
    const struct {
        const char* szWhat;
        Bytes bytes;
        Trov::ErrorCode eError;
    } cases[] = {{"keys two bytes wide", narrow.Build(), Trov::Unsupported}, {"cut in its keys", cut, Trov::Corrupted}};
    SND_cl_SoundArchive* pArchive = SND_fn_pGetBankDevice();
    // The second case mounts over what the first failure left behind, so a failed mount must not
    // count as mounted, or the next one would answer true at once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Serve("sound.big", c.bytes);
        // Cleared for each case, so that the code checked below comes from this mount and not from
        // the case before.
        Trov::ReportError(Trov::Ok);
        EXPECT_FALSE(pArchive->Mount("sndmem:sound.big"));
        EXPECT_EQ(Trov::GetLastError(), c.eError);
        EXPECT_FALSE(pArchive->IsMounted());
        EXPECT_EQ(pArchive->GetMountedDevice(), nullptr);
        EXPECT_EQ(pArchive->OpenFile("a.bin"), nullptr);
    }

    // The device the failed mount left is replaced by the next mount.
    Serve("sound.big", keyed.Build());
    EXPECT_TRUE(pArchive->Mount("sndmem:sound.big"));
}

// Nothing is served under this name, so the mount has no file to open. A look-up afterwards must
// still answer false rather than reach for a device.
TEST_F(SND_Archive, AMissingArchiveLeavesItUnmounted)
{
    SND_cl_SoundArchive* pArchive = SND_fn_pGetStreamDevice();
    EXPECT_FALSE(pArchive->Mount("sndmem:stream.big"));
    EXPECT_FALSE(pArchive->IsMounted());
    EXPECT_FALSE(pArchive->HasFile("strmbf:a.bin"));
}

// Both archives hold the same name with different contents, so the text read at the end tells
// which of them is really serving.
TEST_F(SND_Archive, MountingTwiceAnswersTrueAndChangesNothing)
{
    Put("sound.big", {{"a.bin", "first"}});
    Put("other.big", {{"a.bin", "second"}});
    SND_cl_SoundArchive* pArchive = SND_fn_pGetBankDevice();
    ASSERT_TRUE(pArchive->Mount("sndmem:sound.big"));
    Trov::BigFileDevice* pDevice = pArchive->GetMountedDevice();
    EXPECT_TRUE(pArchive->Mount("sndmem:other.big"));
    EXPECT_EQ(pArchive->GetMountedDevice(), pDevice);
    EXPECT_STREQ(pArchive->GetArchivePath(), "sndmem:sound.big");
    Trov::File* pFile = pArchive->OpenFile("a.bin");
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(Read(pFile), "first");
    // The file is closed here, before TearDown unmounts the archive it was opened from.
    pArchive->CloseFile(pFile);
}

TEST_F(SND_Archive, NamesAreFoundThroughTheirNormalisedKey)
{
    // The literals are split after the escape because a hex escape takes in every hex digit that
    // follows: unsplit, the first c's and the e of "ccent" would become part of the number.
    Put("sound.big", {{"a\\b.dat", "ab"},
                      {"\xE0" "ccent.wav", "e0"},
                      {"\xD0" "x.wav", "d0"},
                      {"\xD7" "y.wav", "d7"},
                      {"music\\theme.ogg", "theme"}});
    SND_cl_SoundArchive* pArchive = SND_fn_pGetBankDevice();
    ASSERT_TRUE(pArchive->Mount("sndmem:sound.big"));
    // Folding adds 0x20 to a capital, so 0xC0 becomes 0xE0 and the accented name is found. The
    // same step would turn 0xD0 into 0xF0 and 0xD7 into 0xF7; the two null rows show that these
    // pairs stay separate names.
    const struct {
        const char* szName;
        const char* szData;  // null: not found
    } cases[] = {
        {"A/B.DAT", "ab"},
        {"a\\b.dat", "ab"},
        {"\xC0" "CCENT.WAV", "e0"},     // 0xC0 is 0xE0's capital
        {"\xD0" "x.wav", "d0"},         // 0xD0 and 0xD7 have no small form
        {"\xF0" "x.wav", nullptr},
        {"\xD7" "Y.WAV", "d7"},
        {"\xF7" "y.wav", nullptr},
        {"Music/Theme.ogg", "theme"},
        {"music\\none.ogg", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // A miss is expected to set FileNotFound itself, so the error of an earlier row must not
        // be left standing.
        Trov::ReportError(Trov::Ok);
        Trov::File* pFile = pArchive->OpenFile(c.szName);
        if (!c.szData) {
            EXPECT_EQ(pFile, nullptr);
            EXPECT_EQ(Trov::GetLastError(), Trov::FileNotFound);
            continue;
        }
        ASSERT_NE(pFile, nullptr);
        EXPECT_EQ(Read(pFile), c.szData);
        pArchive->CloseFile(pFile);
    }
}

TEST_F(SND_Archive, AnIdOptionFindsTheFileByItsKeyAlone)
{
    KovaTools::TrovBigWriter writer(KovaTools::SoundArchiveOptions());
    // The entry has an empty name, so the look-ups below can reach it by key and not by the text
    // after the block.
    writer.AddStoredWithKey(0x1234, "", Text("by id"));
    writer.AddStored("name", Text("by name"));
    Serve("sound.big", writer.Build());
    SND_cl_SoundArchive* pArchive = SND_fn_pGetBankDevice();
    ASSERT_TRUE(pArchive->Mount("sndmem:sound.big"));
    // The id is taken in hex or decimal (4660 is 0x1234) and with spaces around its parts. The
    // first row also names a file that exists, and the id still wins.
    for (const char* szName : {"<id=0x1234>name", "<id=4660>", "< id = 0x1234 > whatever"}) {
        SCOPED_TRACE(szName);
        Trov::File* pFile = pArchive->OpenFile(szName);
        ASSERT_NE(pFile, nullptr);
        EXPECT_EQ(Read(pFile), "by id");
        pArchive->CloseFile(pFile);
    }
    // Without the option the name after the block is looked for.
    Trov::File* pFile = pArchive->OpenFile("<other=1> name");
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(Read(pFile), "by name");
    pArchive->CloseFile(pFile);
    // No entry has this key. The name after the block does exist, but an id that misses does not
    // fall back to it.
    EXPECT_EQ(pArchive->OpenFile("<id=0x1235>name"), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::FileNotFound);
}

TEST_F(SND_Archive, AMissingNameReportsFileNotFound)
{
    Put("sound.big", {{"a.bin", "x"}});
    SND_cl_SoundArchive* pArchive = SND_fn_pGetBankDevice();
    ASSERT_TRUE(pArchive->Mount("sndmem:sound.big"));
    EXPECT_FALSE(pArchive->HasFile("sndbf:b.bin"));
    EXPECT_EQ(Trov::GetLastError(), Trov::FileNotFound);
    // The 7 is a marker: a failed search must leave the caller's index untouched.
    u32 ulIndex = 7;
    EXPECT_FALSE(pArchive->FindFile("sndbf:b.bin", &ulIndex));
    EXPECT_EQ(ulIndex, 7u);
    // The file system's existence test asks the device the same way.
    Trov::Path found("sndbf:A.BIN"), missing("sndbf:b.bin");
    EXPECT_TRUE(Trov::GetFileSystem()->Exist(&found));
    EXPECT_FALSE(Trov::GetFileSystem()->Exist(&missing));
}

TEST_F(SND_Archive, HasFileAskedTwiceForOnePathSearchesOnce)
{
    Put("sound.big", {{"a.bin", "x"}, {"b.bin", "y"}});
    SND_cl_SoundArchive* pArchive = SND_fn_pGetBankDevice();
    EXPECT_FALSE(pArchive->HasFile("sndbf:a.bin"));  // no device yet
    ASSERT_TRUE(pArchive->Mount("sndmem:sound.big"));
    // The count belongs to the shared archive and may not start at zero, so the checks below use
    // the difference from here.
    const u32 ulBefore = pArchive->GetSearchCount();
    EXPECT_TRUE(pArchive->HasFile("sndbf:a.bin"));
    EXPECT_TRUE(pArchive->HasFile("sndbf:a.bin"));
    EXPECT_EQ(pArchive->GetSearchCount() - ulBefore, 1u);
    // The cache compares with case: another spelling is searched.
    EXPECT_TRUE(pArchive->HasFile("sndbf:A.bin"));
    EXPECT_EQ(pArchive->GetSearchCount() - ulBefore, 2u);
    // A miss empties it.
    EXPECT_FALSE(pArchive->HasFile("sndbf:c.bin"));
    // This spelling was the last one found, so it would be answered without a search had the miss
    // kept it. The searches are a.bin, A.bin, c.bin and A.bin again, four in all; a kept entry
    // would leave three.
    EXPECT_TRUE(pArchive->HasFile("sndbf:A.bin"));
    EXPECT_EQ(pArchive->GetSearchCount() - ulBefore, 4u);
}

TEST_F(SND_Archive, TheLastFoundNameHoldsAcrossThreads)
{
    Put("sound.big", {{"a.bin", "x"}, {"b.bin", "y"}});
    SND_cl_SoundArchive* pArchive = SND_fn_pGetBankDevice();
    ASSERT_TRUE(pArchive->Mount("sndmem:sound.big"));
    // The main thread, the file hooks and the load thread ask at once: each
    // answer stays right while the other paths replace the cache.
    std::atomic<u32> ulWrong{0};
    // Each wrong answer adds one: a found path answered false, or a missing path answered true.
    // The counter is atomic because three threads add to it.
    auto ask = [&](const char* szFound, const char* szMissing) {
        for (u32 i = 0; i < 300; ++i) {
            ulWrong += !pArchive->HasFile(szFound);
            ulWrong += pArchive->HasFile(szMissing);
        }
    };
    // The missing name is the found one with a character added, so a comparison that stopped at
    // the end of the remembered name would wrongly answer true.
    std::thread one(ask, "sndbf:a.bin", "sndbf:a.bin2");
    std::thread two(ask, "sndbf:b.bin", "sndbf:b.bin2");
    ask("sndbf:A.bin", "sndbf:c.bin");
    // Both threads use the locals and the archive by reference, so they must end before the count
    // is read and the test returns.
    one.join();
    two.join();
    EXPECT_EQ(ulWrong.load(), 0u);
}

TEST_F(SND_Archive, ComposedPathsDropTheMasterDirectoryAndMayBeLocalised)
{
    SND_fn_vSetMasterDirectory("C:\\Data\\Sound_Bin_PC\\");
    Put("sound.big", {{"a.bin", "x"}});
    SND_cl_SoundArchive* pArchive = SND_fn_pGetBankDevice();
    ASSERT_TRUE(pArchive->Mount("sndmem:sound.big"));
    // The master directory is matched without regard to case, and the language folder goes in
    // where it stood. With a size of 10, the six characters of the prefix, "Eng" and the ending
    // zero fill the buffer. The last row is just the start of the master directory, so nothing is
    // dropped from it.
    const struct {
        const char* szName;
        u8 ucLocalised;
        u32 ulSize;
        const char* szPath;
    } cases[] = {
        {"c:\\data\\SOUND_BIN_PC\\rest\\a.bin", 0, 64, "sndbf:rest\\a.bin"},
        {"C:\\Data\\Sound_Bin_PC\\rest", 1, 64, "sndbf:English\\rest"},
        {"other\\a.bin", 0, 64, "sndbf:other\\a.bin"},
        {"C:\\Data\\Sound_Bin_PC\\rest", 1, 10, "sndbf:Eng"},
        {"C:\\Data\\", 0, 64, "sndbf:C:\\Data\\"},
    };
    for (const auto& c : cases) {
        char szBuffer[64];
        pArchive->ComposePath(szBuffer, c.ulSize, c.szName, c.ucLocalised);
        EXPECT_STREQ(szBuffer, c.szPath) << c.szName;
    }
}

TEST_F(SND_Archive, OpenFileUnmountedAnswersNullAndUnmountEndsTheDevice)
{
    SND_cl_SoundArchive* pArchive = SND_fn_pGetBankDevice();
    EXPECT_EQ(pArchive->OpenFile("a.bin"), nullptr);
    Put("sound.big", {{"a.bin", "x"}});
    ASSERT_TRUE(pArchive->Mount("sndmem:sound.big"));
    // This makes the path the last one found, so the same question after the unmount shows that a
    // remembered name does not outlive its device.
    ASSERT_TRUE(pArchive->HasFile("sndbf:a.bin"));
    pArchive->Unmount();
    EXPECT_FALSE(pArchive->IsMounted());
    EXPECT_EQ(pArchive->OpenFile("a.bin"), nullptr);
    EXPECT_FALSE(pArchive->HasFile("sndbf:a.bin"));
    // The prefix is free again: nothing serves it.
    EXPECT_EQ(Trov::GetFileSystem()->Open("sndbf:a.bin", Trov::BigFileMode), nullptr);
}

// ---- the sound engine's hooks over the two archives ----

class SND_ArchiveHooks : public SND_Archive {
protected:
    // The archives are mounted before the streams start. Each holds a file in its english folder
    // and one outside it, which lets the tests tell a plain look-up from a localised one.
    void SetUp() override
    {
        SND_Archive::SetUp();
        Put("sound.big", {{"music\\a.bin", m_Bank}, {"english\\loc.bin", "localised"}});
        Put("stream.big", {{"english\\voice.wav", Pattern(100, 3)}, {"theme.ogg", m_Theme}});
        ASSERT_TRUE(SND_fn_pGetBankDevice()->Mount("sndmem:sound.big"));
        ASSERT_TRUE(SND_fn_pGetStreamDevice()->Mount("sndmem:stream.big"));
        SND_fn_bInitStreamAsyncSnd(0, 2.0f);
    }
    void TearDown() override
    {
        // The streams are shut down first, while the archives they read from are still mounted.
        SND_fn_vDesInitStreamAsyncSnd();
        SND_Archive::TearDown();
    }

    std::string m_Bank = Pattern(1000, 0);
    std::string m_Theme = Pattern(20000, 7);
};

TEST_F(SND_ArchiveHooks, ASoundFileOpensFromTheBankArchiveInTheLanguageFolderWhileLocalised)
{
    SND_tdhFile hFile = SND_fn_hOpenFileReadSnd("Music/A.bin");
    ASSERT_NE(hFile, SND_fn_hNoFile());
    EXPECT_EQ(SND_fn_ulGetFileSize(hFile), 1000u);
    SND_fn_vCloseFileSnd(hFile);

    EXPECT_EQ(SND_fn_hOpenFileReadSnd("loc.bin"), SND_fn_hNoFile());
    s_ucLocalisedLoad = 1;
    hFile = SND_fn_hOpenFileReadSnd("loc.bin");
    ASSERT_NE(hFile, SND_fn_hNoFile());
    char acBuffer[16] = {};
    // The file's nine bytes are fewer than the buffer's sixteen, so the count returned is the
    // file's length and the zeroed rest ends the string for the comparison.
    EXPECT_EQ(SND_fn_ulReadFileSnd(hFile, sizeof acBuffer, acBuffer), 9u);
    EXPECT_STREQ(acBuffer, "localised");
    SND_fn_vCloseFileSnd(hFile);
}

TEST_F(SND_ArchiveHooks, ExistenceIsAskedOfTheStreamArchiveThenItsLanguageFolderThenTheBankArchive)
{
    // The localised flag is 0 here, yet voice.wav is found in the stream archive's language
    // folder. The bare a.bin fails because the bank archive holds it under music\.
    const struct {
        const char* szName;
        u32 ulExpected;
    } cases[] = {{"theme.ogg", 1}, {"voice.wav", 1}, {"music\\a.bin", 1}, {"a.bin", 0}, {"none.wav", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SND_fn_bTestFileExistSnd(c.szName), c.ulExpected) << c.szName;
}

TEST_F(SND_ArchiveHooks, AStreamReadsItsFileFromTheStreamArchive)
{
    SND_tdhStream hStream = SND_fn_hCreateStreamAsyncSnd("theme.ogg", -2);
    ASSERT_NE(hStream, SND_fn_hNoStream());
    EXPECT_EQ(hStream->m_ulValid, 1u);
    EXPECT_EQ(hStream->m_ulEntrySize, 20000u);
    // The range starts at byte 1000 and runs for 10000 bytes, so it ends well inside the
    // 20000-byte file and the stream must stop at the range, not at the end of the file.
    SND_fn_vStartStreamAsyncSnd(hStream, 1000, 10000);
    std::string got;
    SND_tdeStreamState eState = SND_E_StreamGoesOn;
    // The loop also stops on the byte count, so a stream that never reports its end cannot hang
    // the test. Done must then come with the delivery that completes the range.
    while (eState == SND_E_StreamGoesOn && got.size() < 10000) {
        // Asks for no more than is still missing: with full deliveries that is 4096, 4096 and 1808
        // bytes.
        const u32 ulLeft = 10000 - static_cast<u32>(got.size());
        eState = Deliver(hStream, ulLeft < 4096 ? ulLeft : 4096, &got);
    }
    EXPECT_EQ(eState, SND_E_StreamDone);
    EXPECT_EQ(got, m_Theme.substr(1000, 10000));
    SND_fn_vDestroyStreamAsyncSnd(hStream);

    // A localised name is found in the language folder; none at all makes
    // no stream.
    hStream = SND_fn_hCreateStreamAsyncSnd("voice.wav", -2);
    ASSERT_NE(hStream, SND_fn_hNoStream());
    // The size of 100 is that of the file under english\, found although the plain name was given
    // and the localised flag is 0.
    EXPECT_EQ(hStream->m_ulEntrySize, 100u);
    SND_fn_vDestroyStreamAsyncSnd(hStream);
    EXPECT_EQ(SND_fn_hCreateStreamAsyncSnd("none.wav", -2), SND_fn_hNoStream());
}

}  // namespace
