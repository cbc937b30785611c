/*
 * Checks writing, listing, reading and deleting saved games against real files on disk, comparing
 * result codes, list entries and raw bytes. One list, m_stList, links the calls: a write adds or
 * replaces an entry, enumeration rebuilds the list from the folder, and reads and deletes take an
 * index into it. File names carry the time of a settable clock, so a test moves the clock when two
 * writes must get different names. Two tests fork, which keeps the kill, the file size limit and
 * the changed globals inside the child while the parent judges what survived on disk.
 */
#include "engine/foundation/sav_save_file.h"
#include "engine/foundation/eng_thread.h"

#include "engine/foundation/sav_common.h"
#include "sav_test_support.h"
#include "tests/common/error_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using sav_test::aReadFile;
using sav_test::ulRead32;

class SaveFiles : public sav_test::SaveHome {
protected:
    // The list's storage is released here because the array has no destructor call of its own in
    // this fixture; the base class then undoes its own setup last.
    void TearDown() override
    {
        ENG_fn_vArrayFree(&m_stList);
        sav_test::SaveHome::TearDown();
    }

    // An index of 0 or more writes over that entry, while -2 and -3 add a new one at the end. One
    // header value is passed, so the other seven are expected to be stored as zero.
    s32 lWrite(s32 lIndex, const char16_t* pwszName, const std::string& oPayload, u32 ulTag = 7)
    {
        const u32 ulValue = 0xC0FFEE;
        return SAV_fn_lWriteSave(&m_stList, lIndex, ulTag, pwszName, u"a comment", &ulValue, 1, oPayload.data(),
                                 static_cast<u32>(oPayload.size()));
    }
    // The index is not checked, and the reference points into the list's storage. Copy what you
    // need from it before a call that changes the list.
    const SAV_st_SaveListEntry& oEntry(u32 i) const { return ENG_fn_pArrayData<SAV_st_SaveListEntry>(&m_stList)[i]; }
    std::string oPayloadOf(u32 i)
    {
        // Payloads over 64 bytes come back as "<unreadable>", the same as any other failed read,
        // so tests that use this helper keep their payloads short.
        char ac[64] = {};
        u32 ulSize = 0;
        if (SAV_fn_lReadSave(&m_stList, static_cast<s32>(i), ac, sizeof ac, &ulSize) != SAV_C_lDone)
            return "<unreadable>";
        return std::string(ac, ulSize);
    }
    // Returns an empty result when the folder can't be opened. Names starting with a dot are
    // skipped, which drops "." and ".."; unfinished ".part" files are still counted. Sorting is
    // needed because readdir gives no fixed order.
    std::vector<std::string> aFolderFiles() const
    {
        std::vector<std::string> a;
        if (DIR* p = opendir(oUserFolder().c_str())) {
            while (const dirent* e = readdir(p))
                if (e->d_name[0] != '.')
                    a.push_back(e->d_name);
            closedir(p);
        }
        std::sort(a.begin(), a.end());
        return a;
    }

    ENG_st_Array m_stList = {};
};

// Pins the file layout byte by byte: an 8287-byte header, then the payload, then the thumbnail up
// to the end of the file. Moving a header field breaks this test, and would also make existing
// saves unreadable at the old offsets.
TEST_F(SaveFiles, AWrittenSaveHasTheHeaderPayloadAndThumbnail)
{
    ASSERT_EQ(lWrite(-2, u"My save", "hello", 0x11223344), SAV_C_lDone);
    ASSERT_EQ(m_stList.m_ulCount, 1u);
    const std::string oPath = oUserFolder() + "2026-03-14 15h09m26s My save.VarnSavedGame";
    EXPECT_EQ(std::string(oEntry(0).m_szPath), oPath);
    const std::vector<u8> a = aReadFile(oPath);
    // The file must reach past the header and the 5 payload bytes by more than a PNG signature, or
    // the fixed offsets read below would run off the end.
    ASSERT_GT(a.size(), 8287u + 5u + 8u);

    EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "RGMH");
    EXPECT_EQ(ulRead32(a, 4), 1u);
    EXPECT_EQ(ulRead32(a, 8), 8232u);
    EXPECT_EQ(ulRead32(a, 12), 5u + 8287u);  // the thumbnail's offset, 64 bits
    // The upper half of the 64-bit offset; the lower half is 5 + 8287 = 8292.
    EXPECT_EQ(ulRead32(a, 16), 0u);
    const u32 ulThumb = ulRead32(a, 20);
    // The three parts must account for the whole file, with no gap and nothing after the
    // thumbnail.
    EXPECT_EQ(a.size(), 8287u + 5u + ulThumb);
    const u8 aucPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(std::memcmp(a.data() + 8287 + 5, aucPng, 8), 0);
    // Game name and save name in UTF-16, the level name empty.
    EXPECT_EQ(a[40], 'V');
    EXPECT_EQ(a[40 + 2 * 11], 'a');
    EXPECT_EQ(a[2088], 'M');
    // "My save" has 7 characters of 2 bytes each, so its terminator sits 14 bytes into the name
    // field.
    EXPECT_EQ(a[2088 + 2 * 7], 0);
    EXPECT_EQ(a[4136], 0);
    EXPECT_EQ(a[6184], 'a');
    EXPECT_EQ(ulRead32(a, 8232), 1u);
    EXPECT_EQ(ulRead32(a, 8236), ENG_fn_ulCrc32("hello", 5));
    EXPECT_EQ(ulRead32(a, 8240), 5u);
    // The packed date and time, then the tag and the eight header values.
    EXPECT_EQ(a[8244] | (a[8245] << 8), 2026);
    EXPECT_EQ(a[8246], 3);
    EXPECT_EQ(a[8247], 14);
    EXPECT_EQ(a[8248], 15);
    EXPECT_EQ(a[8249], 9);
    EXPECT_EQ(a[8250], 26);
    EXPECT_EQ(ulRead32(a, 8251), 0x11223344u);
    // The eight values of 4 bytes each run from 8255 to 8287, where the payload starts. The first
    // is the one lWrite passes, the next one was not given and reads as zero.
    EXPECT_EQ(ulRead32(a, 8255), 0xC0FFEEu);
    EXPECT_EQ(ulRead32(a, 8259), 0u);
    EXPECT_EQ(std::string(a.begin() + 8287, a.begin() + 8292), "hello");

    // The listed entry carries what the header says.
    EXPECT_EQ(oEntry(0).m_ulTag, 0x11223344u);
    EXPECT_EQ(oEntry(0).m_aulValues[0], 0xC0FFEEu);
    EXPECT_EQ(oEntry(0).m_auwTime[0], 2026);
    EXPECT_EQ(oEntry(0).m_auwTime[5], 26);
    EXPECT_EQ(oPayloadOf(0), "hello");
}

// Listing looks at the header alone, so a damaged payload is found only when the save is read.
TEST_F(SaveFiles, APayloadThatNoLongerMatchesItsCrcIsListedButNotRead)
{
    ASSERT_EQ(lWrite(-2, u"Old", "payload"), SAV_C_lDone);
    const std::string oPath = oEntry(0).m_szPath;
    std::vector<u8> a = aReadFile(oPath);
    // Flips all bits of the first payload byte and leaves the header, with its stored checksum, as
    // it was.
    a[8287] ^= 0xFF;
    sav_test::vWriteFile(oPath, a);
    ASSERT_EQ(SAV_fn_lEnumerateSaves(&m_stList), SAV_C_lDone);
    ASSERT_EQ(m_stList.m_ulCount, 1u);
    char ac[64];
    u32 ulSize = 0;
    kova_test::ErrorLog log;
    EXPECT_EQ(SAV_fn_lReadSave(&m_stList, 0, ac, sizeof ac, &ulSize), SAV_C_lNotRead);
    // A payload larger than the buffer is not read either.
    a[8287] ^= 0xFF;
    // The second XOR with 0xFF has restored the byte, so the checksum matches again and the
    // refusal can only come from the size: 7 bytes of payload against room for 3.
    sav_test::vWriteFile(oPath, a);
    EXPECT_EQ(SAV_fn_lReadSave(&m_stList, 0, ac, 3, &ulSize), SAV_C_lNotRead);
    const std::string oHead = "SAV: saved game " + oPath + " refused: ";
    EXPECT_EQ(log.Errors(), (std::vector<std::string>{
                                oHead + "its payload does not match its checksum\n",
                                oHead + "its payload is larger than the room given for it\n",
                            }));
    // The same file with enough room reads fine, which shows that the refusals above changed
    // neither the list nor the file.
    EXPECT_EQ(SAV_fn_lReadSave(&m_stList, 0, ac, sizeof ac, &ulSize), SAV_C_lDone);
}

TEST_F(SaveFiles, NamesAreCleanedIntoFileNames)
{
    struct Case {
        const char16_t* m_pwszName;
        s32 m_lExpected;
        const char* m_szFileName;  // after the date part
    };
    // Leading spaces are dropped, and each character that can't stand in a file name becomes one
    // dash, so the six after the z give six dashes. Dots stay, but with the slash replaced "../.."
    // can't climb out of the folder. Other characters are turned from UTF-16 into UTF-8. A name
    // with nothing left is refused.
    const Case aCases[] = {
        {u"  a/b", SAV_C_lDone, "a-b"},
        {u"x\\y:z*?\"<>|", SAV_C_lDone, "x-y-z------"},
        {u"tab\there", SAV_C_lDone, "tab-here"},
        {u"caf\u00E9 \u65E5", SAV_C_lDone, "caf\xC3\xA9 \xE6\x97\xA5"},
        {u"../..", SAV_C_lDone, "..-.."},
        {u"   ", SAV_C_lBadArgument, nullptr},
        {u"", SAV_C_lBadArgument, nullptr},
        {nullptr, SAV_C_lBadArgument, nullptr},
    };
    u32 ulSecond = 0;
    for (const Case& c : aCases) {
        // A second of its own for each case keeps the expected names apart and free of a number
        // suffix. The counter also moves on for refused names, so ulSecond - 1 below is the second
        // of the current case.
        sav_test::g_stClock.m_uwSecond = static_cast<u16>(ulSecond++);
        EXPECT_EQ(lWrite(-3, c.m_pwszName, "p"), c.m_lExpected);
        if (!c.m_szFileName)
            continue;
        char szExpected[256];
        std::snprintf(szExpected, sizeof szExpected, "%s2026-03-14 15h09m%02us %s.VarnSavedGame",
                      oUserFolder().c_str(), ulSecond - 1, c.m_szFileName);
        // New entries go to the end of the list, so the last one belongs to this case.
        EXPECT_EQ(std::string(oEntry(m_stList.m_ulCount - 1).m_szPath), szExpected);
    }
    // Everything landed inside the folder.
    EXPECT_EQ(aFolderFiles().size(), m_stList.m_ulCount);
}

TEST_F(SaveFiles, ALongNameIsCutToFitThePath)
{
    std::u16string oLong(600, u'n');
    ASSERT_EQ(lWrite(-2, oLong.c_str(), "p"), SAV_C_lDone);
    // Taking off the folder leaves the bare file name, which most Linux file systems limit to 255
    // bytes; the whole path has a limit of its own.
    const std::string oName = std::string(oEntry(0).m_szPath).substr(oUserFolder().size());
    EXPECT_LE(oName.size(), 255u);
    EXPECT_LE(std::string(oEntry(0).m_szPath).size(), 259u);
    // The header keeps the name as given (cut at 1023 characters).
    const std::vector<u8> a = aReadFile(oEntry(0).m_szPath);
    // Index 599 is the last of the 600 characters, so the cut made for the path did not reach the
    // header.
    EXPECT_EQ(a[2088 + 2 * 599], 'n');
}

// The clock stands still between the two writes, so both ask for the same file name. The second
// must get a number instead of replacing the first file.
TEST_F(SaveFiles, TwoSavesOfOneNameInOneSecondAreNumbered)
{
    ASSERT_EQ(lWrite(-2, u"Same", "1"), SAV_C_lDone);
    ASSERT_EQ(lWrite(-2, u"Same", "2"), SAV_C_lDone);
    ASSERT_EQ(m_stList.m_ulCount, 2u);
    EXPECT_EQ(std::string(oEntry(0).m_szPath), oUserFolder() + "2026-03-14 15h09m26s Same.VarnSavedGame");
    EXPECT_EQ(std::string(oEntry(1).m_szPath), oUserFolder() + "2026-03-14 15h09m26s Same (2).VarnSavedGame");
}

TEST_F(SaveFiles, WritingOverAnEntryReplacesItInPlaceAfterTheNewFileIsWritten)
{
    ASSERT_EQ(lWrite(-2, u"First", "one"), SAV_C_lDone);
    ASSERT_EQ(lWrite(-2, u"Second", "two"), SAV_C_lDone);
    // A copy, because the entry holds the new path once the write has replaced it.
    const std::string oOld = oEntry(0).m_szPath;
    // A later minute gives the replacement a file name of its own, so the old file has to be
    // deleted and is not simply overwritten.
    sav_test::g_stClock.m_uwMinute = 30;
    ASSERT_EQ(lWrite(0, u"First again", "three"), SAV_C_lDone);
    ASSERT_EQ(m_stList.m_ulCount, 2u);
    EXPECT_EQ(std::string(oEntry(0).m_szPath), oUserFolder() + "2026-03-14 15h30m26s First again.VarnSavedGame");
    EXPECT_EQ(oPayloadOf(0), "three");
    EXPECT_EQ(oPayloadOf(1), "two");
    struct stat st;
    EXPECT_NE(stat(oOld.c_str(), &st), 0);

    // A failed write leaves the old entry and its file in place.
    EXPECT_EQ(SAV_fn_lWriteSave(&m_stList, 1, 0, u"Nine values", nullptr, nullptr, 9, "x", 1), SAV_C_lNotWritten);
    // The header has room for eight values and the write asked for nine, so it failed without
    // touching entry 1.
    EXPECT_EQ(oPayloadOf(1), "two");
    EXPECT_EQ(aFolderFiles().size(), 2u);
}

TEST_F(SaveFiles, BadIndicesAreRefused)
{
    ASSERT_EQ(lWrite(-2, u"Only", "1"), SAV_C_lDone);
    char ac[8];
    u32 ulSize;
    // 1 is just past the only entry, -1 and -4 lie on either side of the accepted -2 and -3, and
    // 0x7FFFFFFF is the largest s32, which would overflow if one were added before the range
    // check.
    for (s32 lIndex : {1, -1, -4, 0x7FFFFFFF}) {
        EXPECT_EQ(lWrite(lIndex, u"x", "1"), SAV_C_lBadArgument) << lIndex;
        EXPECT_EQ(SAV_fn_lReadSave(&m_stList, lIndex, ac, sizeof ac, &ulSize), SAV_C_lBadArgument) << lIndex;
        EXPECT_EQ(SAV_fn_lDeleteSave(&m_stList, lIndex), SAV_C_lBadArgument) << lIndex;
    }
    EXPECT_EQ(m_stList.m_ulCount, 1u);
}

TEST_F(SaveFiles, DeletingRemovesTheFileAndKeepsTheOrder)
{
    for (const char16_t* pwsz : {u"a", u"b", u"c"})
        ASSERT_EQ(lWrite(-2, pwsz, "x"), SAV_C_lDone);
    // The paths are copied before the delete, since the entries behind the deleted one move down
    // by one place.
    const std::string oSecond = oEntry(1).m_szPath;
    const std::string oThird = oEntry(2).m_szPath;
    ASSERT_EQ(SAV_fn_lDeleteSave(&m_stList, 0), SAV_C_lDone);
    ASSERT_EQ(m_stList.m_ulCount, 2u);
    EXPECT_EQ(std::string(oEntry(0).m_szPath), oSecond);
    EXPECT_EQ(std::string(oEntry(1).m_szPath), oThird);
    EXPECT_EQ(aFolderFiles().size(), 2u);
}

TEST_F(SaveFiles, EnumerationListsOnlySavesWhoseHeaderChecksOut)
{
    ASSERT_EQ(lWrite(-2, u"Good", "fine"), SAV_C_lDone);
    std::vector<u8> aGood = aReadFile(oEntry(0).m_szPath);
    std::vector<u8> aBadMagic = aGood;
    aBadMagic[0] = 'X';
    std::vector<u8> aBadGame = aGood;
    // Byte 30 lies in the header between the thumbnail's size and the game name at 40, and a
    // change there makes the save count as another game's.
    aBadGame[30] ^= 1;
    std::vector<u8> aTwoPayloads = aGood;
    sav_test::vWrite32(aTwoPayloads, 8232, 2);
    // One byte short of the 8287-byte header.
    std::vector<u8> aShort(aGood.begin(), aGood.begin() + 8286);
    const std::string oFolder = oUserFolder();
    sav_test::vWriteFile(oFolder + "bad magic.VarnSavedGame", aBadMagic);
    sav_test::vWriteFile(oFolder + "bad game.VarnSavedGame", aBadGame);
    sav_test::vWriteFile(oFolder + "two.VarnSavedGame", aTwoPayloads);
    sav_test::vWriteFile(oFolder + "short.VarnSavedGame", aShort);
    // A valid save under another extension is passed over without an error line, and so is the
    // folder made below, although its name fits.
    sav_test::vWriteFile(oFolder + "other.txt", aGood);
    sav_test::vWriteFile(oFolder + "left over.VarnSavedGame.part", aGood);
    ASSERT_EQ(mkdir((oFolder + "folder.VarnSavedGame").c_str(), 0700), 0);

    kova_test::ErrorLog log;
    ASSERT_EQ(SAV_fn_lEnumerateSaves(&m_stList), SAV_C_lDone);
    ASSERT_EQ(m_stList.m_ulCount, 1u);
    EXPECT_EQ(oPayloadOf(0), "fine");
    // Each save left out says why, once.
    std::vector<std::string> aLines = log.Errors();
    // The order in which the folder is read is not fixed, so the lines are sorted before they are
    // compared.
    std::sort(aLines.begin(), aLines.end());
    const std::string oHead = "SAV: saved game " + oFolder;
    EXPECT_EQ(aLines, (std::vector<std::string>{
                          oHead + "bad game.VarnSavedGame refused: saved by another game\n",
                          oHead + "bad magic.VarnSavedGame refused: no saved game's signature\n",
                          oHead + "short.VarnSavedGame refused: shorter than its header\n",
                          oHead + "two.VarnSavedGame refused: a payload count other than 1\n",
                      }));
    // The temporary file of a write that never finished is gone.
    struct stat st;
    EXPECT_NE(stat((oFolder + "left over.VarnSavedGame.part").c_str(), &st), 0);
}

// Stands for a query that fails; it leaves both outputs unset.
bool bNoDisk(const char*, u64*, u64*)
{
    return false;
}

// Reports 10000 bytes free in clusters of 4096, an amount that is not a whole number of clusters.
bool bSmallDisk(const char*, u64* pullCluster, u64* pullFree)
{
    *pullCluster = 4096;
    *pullFree = 10000;
    return true;
}

TEST_F(SaveFiles, FreeSpaceIsMeasuredInClustersAndAFailedQueryFails)
{
    // The thumbnail is part of every file written, so its size is needed to work out the expected
    // space.
    const u8* pThumb = nullptr;
    u32 ulThumb = 0;
    SAV_fn_vLoadTitleResource(&pThumb, &ulThumb);
    ASSERT_GT(ulThumb, 0u);

    m_stHooks.m_pfnQueryDisk = &bSmallDisk;
    SAV_fn_vSetFileHooks(&m_stHooks);
    // A start value other than 0 shows that the call really writes its result.
    u32 ulMissing = 99;
    ASSERT_EQ(SAV_fn_lCheckFreeSpace(&ulMissing, 2, 1000), SAV_C_lDone);
    // Each file is rounded up to whole clusters by itself, before multiplying. With a thumbnail of
    // 3000 bytes, for example, a file takes 12287 bytes and fills 12288, so two files need 24576
    // and 14576 are missing.
    const u64 ullPerFile = (1000 + ulThumb + 8287 + 4095) / 4096 * 4096;
    EXPECT_EQ(ulMissing, 2 * ullPerFile > 10000 ? 2 * ullPerFile - 10000 : 0);
    ASSERT_EQ(SAV_fn_lCheckFreeSpace(&ulMissing, 0, 1000), SAV_C_lDone);
    EXPECT_EQ(ulMissing, 0u);

    m_stHooks.m_pfnQueryDisk = &bNoDisk;
    SAV_fn_vSetFileHooks(&m_stHooks);
    EXPECT_EQ(SAV_fn_lCheckFreeSpace(&ulMissing, 1, 1000), SAV_C_lNotWritten);
    EXPECT_EQ(ulMissing, 0u);
}

// Crash safety: a child process writes a save over an old one and is killed
// at a chosen step of the write. The old save must survive whole, and nothing
// damaged may be listed afterwards.
struct KillPoint {
    SAV_e_WriteStep m_eStep;
    // Compared only for the PieceWritten step, which is reported once per piece; the other steps
    // leave it 0.
    u32 m_ulPiece;
    bool m_bNewInPlace;  // the new file was renamed into place before the kill
    bool m_bOldGone;     // the old file was already deleted
};

// A global because the hook receives only the step and the piece. It is set in the child after the
// fork, so the parent's copy stays unchanged.
KillPoint g_stKillAt;

// SIGKILL can't be caught, so no destructor or cleanup code runs after it. Data already handed to
// the kernel survives, so this models the death of the process and not a power cut.
void vKillAtStep(SAV_e_WriteStep eStep, u32 ulPiece)
{
    if (eStep == g_stKillAt.m_eStep && (eStep != SAV_e_WriteStep_PieceWritten || ulPiece == g_stKillAt.m_ulPiece))
        raise(SIGKILL);
}

TEST_F(SaveFiles, AProcessKilledWhileWritingNeverDamagesOrLosesTheOldSave)
{
    // Listed in the order of the write. Up to the flush only the old save may be found, after the
    // rename both are there, and after the delete only the new one.
    const KillPoint aPoints[] = {
        {SAV_e_WriteStep_TempCreated, 0, false, false},
        {SAV_e_WriteStep_PieceWritten, 0, false, false},  // header
        {SAV_e_WriteStep_PieceWritten, 1, false, false},  // payload
        {SAV_e_WriteStep_PieceWritten, 2, false, false},  // thumbnail
        {SAV_e_WriteStep_Flushed, 0, false, false},
        {SAV_e_WriteStep_Renamed, 0, true, false},
        {SAV_e_WriteStep_OldDeleted, 0, true, true},
    };
    for (const KillPoint& oPoint : aPoints) {
        SCOPED_TRACE(testing::Message() << "step " << oPoint.m_eStep << " piece " << oPoint.m_ulPiece);
        // Each round starts from an empty folder. m_stList may still hold entries of the round
        // before until the parent enumerates again.
        std::system(("rm -rf '" + oUserFolder() + "'").c_str());
        sav_test::g_stClock.m_uwMinute = 0;
        ASSERT_EQ(lWrite(-2, u"Campaign", "old progress"), SAV_C_lDone);

        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            g_stKillAt = oPoint;
            m_stHooks.m_pfnWriteStep = &vKillAtStep;
            SAV_fn_vSetFileHooks(&m_stHooks);
            sav_test::g_stClock.m_uwMinute = 1;
            // The child lists the folder afresh, so index 0 is surely the old save, whatever the
            // inherited m_stList contains.
            ENG_st_Array stList = {};
            SAV_fn_lEnumerateSaves(&stList);
            const std::string oNew = "new progress";
            SAV_fn_lWriteSave(&stList, 0, 1, u"Campaign", nullptr, nullptr, 0, oNew.data(),
                              static_cast<u32>(oNew.size()));
            // _exit also keeps the child from returning into the test runner and running the
            // remaining tests a second time.
            _exit(3);  // not killed: the test fails below
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // This listing does two jobs: it finds the saves that survived, and it removes the
        // temporary file the killed child may have left.
        ASSERT_EQ(SAV_fn_lEnumerateSaves(&m_stList), SAV_C_lDone);
        std::vector<std::string> aPayloads;
        for (u32 i = 0; i < m_stList.m_ulCount; ++i)
            aPayloads.push_back(oPayloadOf(i));
        std::sort(aPayloads.begin(), aPayloads.end());
        std::vector<std::string> aExpected;
        if (oPoint.m_bNewInPlace)
            aExpected.push_back("new progress");
        if (!oPoint.m_bOldGone)
            aExpected.push_back("old progress");
        std::sort(aExpected.begin(), aExpected.end());
        EXPECT_EQ(aPayloads, aExpected);
        // No temporary file is left once the saves were listed again.
        for (const std::string& o : aFolderFiles())
            EXPECT_EQ(o.find(".part"), std::string::npos) << o;
    }
}

TEST_F(SaveFiles, AFullDiskLeavesTheOldSaveAndNoPartialFile)
{
    ASSERT_EQ(lWrite(-2, u"Campaign", "old progress"), SAV_C_lDone);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The disk fills up 9,000 bytes into any file; the game's own
        // setting turns the limit's signal into a failed write.
        ENG_fn_vFailWritesPastTheFileLimit();
        // The header's 8287 bytes fit, which leaves 713 for a payload of 4000, so the write breaks
        // off inside the payload. The lowered hard limit can't be raised again without privileges,
        // one more reason to set it in the child.
        rlimit stLimit = {9000, 9000};
        setrlimit(RLIMIT_FSIZE, &stLimit);
        ENG_st_Array stList = {};
        SAV_fn_lEnumerateSaves(&stList);
        sav_test::g_stClock.m_uwMinute = 1;
        const std::vector<char> aBig(4000, 'n');
        const s32 lOver = SAV_fn_lWriteSave(&stList, 0, 1, u"Campaign", nullptr, nullptr, 0, aBig.data(), 4000);
        const s32 lNew = SAV_fn_lWriteSave(&stList, -2, 1, u"Other", nullptr, nullptr, 0, aBig.data(), 4000);
        // A failed expectation in the child would not reach the parent's test result, so the
        // verdict travels as the exit code. A count of 1 means that neither failed write added or
        // removed an entry.
        _exit(lOver == SAV_C_lNotWritten && lNew == SAV_C_lNotWritten && stList.m_ulCount == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Counted before the next enumeration, which would delete a leftover ".part" file and hide it.
    // The failed writes must have cleaned up after themselves.
    EXPECT_EQ(aFolderFiles().size(), 1u);
    ASSERT_EQ(SAV_fn_lEnumerateSaves(&m_stList), SAV_C_lDone);
    ASSERT_EQ(m_stList.m_ulCount, 1u);
    EXPECT_EQ(oPayloadOf(0), "old progress");
}

}  // namespace
