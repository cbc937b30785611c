// The sound engine's data directories, its language folder and table of
// contents; names resolved against the engine's archives.
// They sit with the engine's sound binding: the files come through its
// archives (snd_archive_files_fixture.h).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "engine/sound/snd_archive_files_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks how a sound file name becomes a path, which directory settings are taken or refused, and
// how the table of contents is keyed and read. The directory tests go from the setters (master,
// partial directories, language) to what shows from outside: the resolved path, the archive probes
// made on the way, the stored setting and the numbered errors. The settings are reached through
// free functions with no object passed, so the order of calls inside a test matters: a partial
// directory is refused before a master is set, and the table gives no bucket before its start.
class SND_Directories : public snd_archive_files::ArchiveFilesFixture {
protected:
    // Gathers the errors over a whole test, in the order reported; Numbered picks those of one
    // error number.
    snd_fake::SoundErrors m_Errors;
};

TEST_F(SND_Directories, ANameIsLookedForInTheirOrder)
{
    // voice.wav lies only in the last place tried, so finding it walks the whole search; both.wav
    // lies in two directories, so the order alone decides which is taken.
    ASSERT_TRUE(MountArchives({{"m\\fr\\voice.wav", "x"}, {"p\\both.wav", "x"}, {"m\\both.wav", "x"}},
                              {{"theme.ogg", "y"}}));
    SND_fn_vSetCurrentLanguage("fr");
    SND_fn_vSetMasterDirectory("m\\");
    SND_fn_vAddPartialDirectory("p\\");
    char acPath[64];
    SND_fn_vResolveFileName("voice.wav", acPath, sizeof acPath);
    EXPECT_STREQ(acPath, "m\\fr\\voice.wav");
    std::vector<std::string> tried;
    // A probe reads as archive, colon, path: only those of one archive are kept, and substr(6)
    // drops the six characters of "sndbf:".
    for (const std::string& probe : TakeProbes())
        if (probe.rfind("sndbf:", 0) == 0)
            tried.push_back(probe.substr(6));
    // Each directory is tried bare and then with its language folder before the next directory's
    // turn.
    EXPECT_EQ(tried, (std::vector<std::string>{"p\\voice.wav", "p\\fr\\voice.wav", "m\\voice.wav", "m\\fr\\voice.wav"}));
    // A partial directory comes before the master; a short buffer is cut.
    SND_fn_vResolveFileName("both.wav", acPath, 5);
    // Five bytes hold four characters and the terminator, and the cut is not reported as a missing
    // file.
    EXPECT_STREQ(acPath, "p\\bo");
    EXPECT_TRUE(m_Errors.Numbered(12).empty());

    SND_fn_vResolveFileName("missing.wav", acPath, sizeof acPath);
    // A name found nowhere comes back unchanged, so only the report tells it from a resolved one.
    EXPECT_STREQ(acPath, "missing.wav");
    const auto reports = m_Errors.Numbered(12);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text, "File missing.wav cannot be found in any DataDirectory");
    EXPECT_EQ(reports[0].m_ulLevel, 3u);
}

TEST_F(SND_Directories, RefusedDirectoriesLeaveTheOldOnes)
{
    SND_fn_vAddPartialDirectory("early\\");
    // The count is one more than the partial directories held: 1 here although the addition was
    // refused, and 2 further down where only index 0 can be read.
    EXPECT_EQ(SND_fn_ulGetNumberOfPartialDirectory(), 1u);
    SND_fn_vSetMasterDirectory("data\\");
    SND_fn_vSetMasterDirectory("other");
    SND_fn_vSetMasterDirectory(nullptr);
    char acMaster[16];
    ASSERT_TRUE(SND_fn_bGetMasterDirectory(acMaster, sizeof acMaster));
    EXPECT_STREQ(acMaster, "data\\");
    EXPECT_EQ(SND_fn_ulGetNumberOfPartialDirectory(), 1u);
    SND_fn_vAddPartialDirectory("Part\\");
    SND_fn_vAddPartialDirectory("PART\\");  // the same, case ignored
    SND_fn_vAddPartialDirectory("DATA\\");  // the master
    SND_fn_vAddPartialDirectory("part");
    EXPECT_EQ(SND_fn_ulGetNumberOfPartialDirectory(), 2u);
    char acPartial[16];
    ASSERT_TRUE(SND_fn_bGetOnePartialDirectory(0, acPartial, sizeof acPartial));
    EXPECT_STREQ(acPartial, "Part\\");
    EXPECT_FALSE(SND_fn_bGetOnePartialDirectory(1, acPartial, sizeof acPartial));
    SND_fn_vRemovePartialDirectory("part\\");
    EXPECT_EQ(SND_fn_ulGetNumberOfPartialDirectory(), 1u);

    std::vector<std::string> texts;
    // The repeated directory and the master leave no line here: they are dropped silently, while a
    // missing separator is reported.
    for (const auto& e : m_Errors.All())
        texts.push_back(std::to_string(e.m_ulNumber) + " " + e.m_Text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "47 Error in SndFile:SND_fn_vAddPartialDirectory : Game has not set the Master Directory.",
                         "47 Error in SND_fn_vSetMasterDirectory : path string must include final \\ or /.",
                         "47 Error in SND_fn_vSetMasterDirectory : Game send us a NULL pointer string",
                         "47 Error in SND_fn_vAddPartialDirectory : path string must include final \\ or /.",
                         "8 Partial directory element number is bigger than current number of PArtial directories.",
                     }));
}

// The game's folders are host paths: their last separator may be '/'.
TEST_F(SND_Directories, AFolderEndingInASlashIsTaken)
{
    SND_fn_vSetMasterDirectory("/games/kova/Sound_Bin_PC/");
    // Taken as a base because the count is not 0 when no partial directory is held.
    const u32 ulPartials = SND_fn_ulGetNumberOfPartialDirectory();
    SND_fn_vAddPartialDirectory("/games/kova/extra/");
    char acMaster[32];
    ASSERT_TRUE(SND_fn_bGetMasterDirectory(acMaster, sizeof acMaster));
    EXPECT_STREQ(acMaster, "/games/kova/Sound_Bin_PC/");
    EXPECT_EQ(SND_fn_ulGetNumberOfPartialDirectory(), ulPartials + 1);
    EXPECT_TRUE(m_Errors.All().empty());
}

TEST_F(SND_Directories, TheLanguageMakesDataDirectoriesToo)
{
    SND_fn_vSetMasterDirectory("data\\");
    SND_fn_vSetCurrentLanguage("English");
    // Master "data\" and language "English" make "data\English\", compared without regard to case.
    EXPECT_TRUE(SND_fn_bIsDataDirectory("DATA\\english\\"));
    EXPECT_FALSE(SND_fn_bIsDataDirectory("data\\french\\"));
    SND_fn_vSetCurrentLanguage("ENGLISH");  // the same language: kept as it was
    EXPECT_STREQ(SND_fn_csGetCurrentLangDirectory().c_str(), "English");
    SND_fn_vSetCurrentLanguage("french");
    EXPECT_STREQ(SND_fn_csGetCurrentLangDirectory().c_str(), "french");
    SND_fn_vSetSoftDirectory(".");
    EXPECT_STREQ(SND_fn_szGetSoftDirectory(), ".");
    SND_fn_vDesInitSndData();
    EXPECT_EQ(SND_fn_csGetCurrentLangDirectory().GetLength(), 0u);
    EXPECT_FALSE(SND_fn_bGetMasterDirectory(nullptr, 4));
}

TEST_F(SND_Directories, TableOfContentsKeys)
{
    const struct {
        const char* szName;
        // 0 is a valid key, as "ab" shows; -1 marks a refused name.
        s32 lKey;
    } cases[] = {{"a", 98}, {"ab", 0}, {"A", 98}, {"AB", 0}, {nullptr, -1}, {"b\x80", -1}, {"\xFF", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(SND_fn_lGenerateSndTocKey(c.szName), c.lKey) << (c.szName ? c.szName : "null");
    const auto reports = m_Errors.Numbered(12);
    // Three names give -1 but only two are reported under this number: the null one is not.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].m_Text, "Filename b\x80 contains an invalid character for SNDTOC.");
    // Every key of a long name stays within the table.
    const s32 lKey = SND_fn_lGenerateSndTocKey("a_name_longer_than_thirty_six_characters.wav");
    EXPECT_TRUE(lKey >= 0 && lKey <= 255);
    char cPlatform = 0;
    EXPECT_EQ(SND_fn_bGetPlatformChar(&cPlatform), 1u);
    EXPECT_EQ(cPlatform, '0');
}

TEST_F(SND_Directories, TheTableOfContentsKeepsItsRecordsPerBucket)
{
    std::vector<u8> data(256 * 4, 0);
    const u32 ulTwo = 2;
    // Each bucket is a 4-byte count followed at once by its records: bucket 3's count sits at byte
    // 12, its two records go in at byte 16, and bucket 4's count moves behind them.
    std::memcpy(&data[4 * 3], &ulTwo, 4);
    data.insert(data.begin() + 4 * 4, 2 * SND_C_ulSndTocRecordSize, 0x5A);
    SND_fn_vSetSndToc(data.data(), static_cast<u32>(data.size()));
    u32 ulCount = 0;
    EXPECT_EQ(SND_fn_pGetSndTocBucket(3, &ulCount), nullptr);  // not usable before its start
    ASSERT_TRUE(SND_fn_bInitSndToc());
    SND_fn_vSetSndToc(data.data(), static_cast<u32>(data.size()));
    const u8* pRecords = SND_fn_pGetSndTocBucket(3, &ulCount);
    ASSERT_NE(pRecords, nullptr);
    EXPECT_EQ(ulCount, 2u);
    // The last byte of the second record; a pointer even one byte too far would read bucket 4's
    // zero count here.
    EXPECT_EQ(pRecords[2 * SND_C_ulSndTocRecordSize - 1], 0x5A);
    // Counts beyond the data: reported, the buckets before kept.
    SND_fn_vSetSndToc(data.data(), 4 * 4 + SND_C_ulSndTocRecordSize);
    // The size given covers four counts and one record while bucket 3 claims two, so that bucket
    // is refused whole instead of yielding the one record that fits.
    EXPECT_EQ(m_Errors.Numbered(13).size(), 1u);
    EXPECT_EQ(SND_fn_pGetSndTocBucket(3, &ulCount), nullptr);
    SND_fn_vDesInitSndToc();
}

}  // namespace
