/*
 * Checks a save device that keeps each save as one .sav file in the SavedGame folder of a test
 * home. A typical test fills a fake world, saves it, changes the memory or the file's bytes, then
 * loads and compares. The device has to enumerate before it saves, and its list in memory then
 * supplies the indices that loading, deleting and the name queries take. A file holds a name
 * length, the UTF-16 name, a block size and a block with 16,384 bytes of variable data, 2,048
 * two-byte id offsets, the next free offset and 524,288 bytes for world records.
 */
#include "engine/foundation/sav_disk_device.h"

#include "engine/foundation/sav_common.h"
#include "engine/foundation/eng_thread.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"
#include "sav_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using sav_test::aReadFile;
using sav_test::ulRead32;
using sav_test::vWrite32;

class DiskSaves : public sav_test::SaveHome {
protected:
    void SetUp() override
    {
        sav_test::SaveHome::SetUp();
        // The world is in place before the device is built, and the device is dropped in TearDown
        // before the base class undoes its own set-up.
        SAV_fn_vSetWorldAccess(&m_oWorld);
        m_poDevice = std::make_unique<SAV_cl_DiskSaveDevice>();
    }
    void TearDown() override
    {
        m_poDevice.reset();
        sav_test::SaveHome::TearDown();
    }
    std::string oFolder() const { return m_oHome + "/SavedGame/"; }
    std::vector<std::string> aFiles() const
    {
        // A folder that does not exist gives an empty list. readdir promises no order, so the
        // names are sorted before callers compare them with a fixed list.
        std::vector<std::string> a;
        if (DIR* p = opendir(oFolder().c_str())) {
            while (const dirent* e = readdir(p))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    a.push_back(e->d_name);
            closedir(p);
        }
        std::sort(a.begin(), a.end());
        return a;
    }
    // A script object whose model has two saved instance variables, ids 1 and 3.
    sav_test::Object* poScriptObject(u32 ulKey, sav_test::Model* poModel, u32 ulFirst, u32 ulSecond)
    {
        sav_test::Object* po = m_oWorld.poAddObject(ulKey);
        po->m_aoInstances.push_back({poModel});
        // The two values sit at bytes 0 and 8, where the model of the record test puts variables 1
        // and 3; bytes 4 to 7 belong to variable 2, which is not saved.
        vWrite32(po->m_aoInstances[0].m_aucData, 0, ulFirst);
        vWrite32(po->m_aoInstances[0].m_aucData, 8, ulSecond);
        return po;
    }

    sav_test::FakeWorld m_oWorld;
    std::unique_ptr<SAV_cl_DiskSaveDevice> m_poDevice;
};

TEST_F(DiskSaves, SavingNeedsTheListAndAFreshName)
{
    EXPECT_EQ(m_poDevice->lSave(u"Alpha", 0, 0, 0), SAV_C_lDiskNotListed);
    EXPECT_EQ(m_poDevice->lDeleteAll(), SAV_C_lDiskNotListed);
    ASSERT_EQ(m_poDevice->lEnumerate(), SAV_C_lDiskDone);
    ASSERT_EQ(m_poDevice->lSave(u"Alpha", 0, 0, 0), SAV_C_lDiskDone);
    EXPECT_EQ(m_poDevice->lSave(u"Alpha", 0, 0, 0), SAV_C_lDiskNameExists);
    EXPECT_EQ(m_poDevice->ulGetCount(), 1u);
    EXPECT_EQ(std::u16string(m_poDevice->pszGetName(0)), u"Alpha");
    EXPECT_TRUE(m_poDevice->bExists(u"Alpha"));
    EXPECT_EQ(m_poDevice->lFindByName(u"Beta"), -1);

    // L, the UTF-16 name, D = 0x85002 at 4 + L, and D bytes.
    const std::vector<u8> a = aReadFile(oFolder() + "Alpha.sav");
    // Five letters and a terminator at two bytes each make L = 12, so a[14] is the low byte of the
    // terminator and the file is 8 + 12 + 544,770 = 544,790 bytes.
    const u32 ulL = ulRead32(a, 0);
    EXPECT_EQ(ulL, 12u);
    EXPECT_EQ(a[4], 'A');
    EXPECT_EQ(a[4 + 10], 0);
    EXPECT_EQ(ulRead32(a, 4 + ulL), 0x85002u);
    EXPECT_EQ(a.size(), 8u + ulL + 0x85002u);
    // Without an AI store no variable has a place: ids -1, next free 0.
    EXPECT_EQ(a[8 + ulL + 16384], 0xFF);
    // The block starts at 8 + L. The id offsets follow 16,384 data bytes and take 4,096 more,
    // which puts the next free offset at 20,480; 0xFF above is the low byte of a 16-bit -1.
    EXPECT_EQ(a[8 + ulL + 20480], 0);

    // A fresh device lists what is on the disk.
    SAV_cl_DiskSaveDevice oOther;
    ASSERT_EQ(oOther.lEnumerate(), SAV_C_lDiskDone);
    ASSERT_EQ(oOther.ulGetCount(), 1u);
    EXPECT_EQ(std::u16string(oOther.pszGetName(0)), u"Alpha");
}

TEST_F(DiskSaves, NamesBecomeFileNamesInsideTheFolderOnly)
{
    // The rows run against one growing folder, so their order counts: slash, backslash and colon
    // turn into a dash, leading blanks go, and the last row then yields ..-..-escape.sav, the
    // first row's file. The clash is found on the file name, as the two save names differ.
    ASSERT_EQ(m_poDevice->lEnumerate(), SAV_C_lDiskDone);
    struct Case {
        const char16_t* m_pwszName;
        s32 m_lExpected;
        const char* m_szFile;
    };
    const Case aCases[] = {
        {u"../../escape", SAV_C_lDiskDone, "..-..-escape.sav"},
        {u"C:\\Windows\\x", SAV_C_lDiskDone, "C--Windows-x.sav"},
        {u"  padded", SAV_C_lDiskDone, "padded.sav"},
        {u"\u00C9t\u00E9", SAV_C_lDiskDone, "\xC3\x89t\xC3\xA9.sav"},
        {u"..", SAV_C_lDiskBadName, nullptr},
        {u".", SAV_C_lDiskBadName, nullptr},
        {u"   ", SAV_C_lDiskBadName, nullptr},
        {u"", SAV_C_lDiskBadName, nullptr},
        {u"../..-escape", SAV_C_lDiskNameExists, nullptr},  // another name of an existing file
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(m_poDevice->lSave(c.m_pwszName, 0, 0, 0), c.m_lExpected);
        if (c.m_szFile) {
            struct stat st;
            EXPECT_EQ(stat((oFolder() + c.m_szFile).c_str(), &st), 0) << c.m_szFile;
        }
    }
    EXPECT_EQ(m_poDevice->ulGetCount(), 4u);
    EXPECT_EQ(aFiles().size(), 4u);
    struct stat st;
    EXPECT_NE(stat((m_oHome + "/escape.sav").c_str(), &st), 0);
}

TEST_F(DiskSaves, IndicesOutsideTheListAreRefused)
{
    ASSERT_EQ(m_poDevice->lEnumerate(), SAV_C_lDiskDone);
    ASSERT_EQ(m_poDevice->lSave(u"One", 0, 0, 0), SAV_C_lDiskDone);
    // With one save listed, 1 is the first index past the end; a signed comparison with the upper
    // bound alone would let the negative ones through.
    for (s32 lIndex : {-1, 1, -48}) {
        EXPECT_EQ(m_poDevice->pszGetName(lIndex), nullptr);
        EXPECT_EQ(m_poDevice->pszGetDateText(lIndex), nullptr);
        EXPECT_EQ(m_poDevice->pszGetTimeText(lIndex), nullptr);
        EXPECT_EQ(m_poDevice->lLoad(lIndex, 0, 0, 3), SAV_C_lDiskBadIndex);
        EXPECT_EQ(m_poDevice->lLoad2(lIndex, 0, 0, 3), SAV_C_lDiskBadIndex);
        EXPECT_EQ(m_poDevice->lDelete(lIndex), SAV_C_lDiskBadIndex);
        EXPECT_EQ(m_poDevice->lDelete2(lIndex), SAV_C_lDiskBadIndex);
    }
    char16_t* pDate = m_poDevice->pszGetDateText(0);
    ASSERT_NE(pDate, nullptr);
    Trov::Free(pDate);
    EXPECT_EQ(m_poDevice->ulGetCount(), 1u);
}

TEST_F(DiskSaves, FailuresAreReportedAndOnlyWrittenSavesListed)
{
    ASSERT_EQ(m_poDevice->lEnumerate(), SAV_C_lDiskDone);
    // The folder cannot be made where a file stands.
    sav_test::vWriteFile(m_oHome + "/SavedGame", {1});
    EXPECT_EQ(m_poDevice->lSave(u"Lost", 0, 0, 0), SAV_C_lDiskWriteFailed);
    EXPECT_EQ(m_poDevice->ulGetCount(), 0u);
    std::remove((m_oHome + "/SavedGame").c_str());

    ASSERT_EQ(m_poDevice->lSave(u"Kept", 0, 0, 0), SAV_C_lDiskDone);
    std::remove((oFolder() + "Kept.sav").c_str());
    EXPECT_EQ(m_poDevice->lLoad(0, 0, 0, 3), SAV_C_lDiskReadFailed);

    // A save whose file cannot be removed (a folder with content stands in
    // its place) stays listed: the failed delete loses nothing.
    std::filesystem::create_directories(oFolder() + "Kept.sav/inside");
    EXPECT_EQ(m_poDevice->lDelete(0), SAV_C_lDiskWriteFailed);
    EXPECT_EQ(SAV_C_lDiskWriteFailed, -29);
    ASSERT_EQ(m_poDevice->ulGetCount(), 1u);
    EXPECT_EQ(std::u16string(m_poDevice->pszGetName(0)), u"Kept");
    EXPECT_TRUE(std::filesystem::exists(oFolder() + "Kept.sav/inside"));
}

TEST_F(DiskSaves, FilesWhoseSizeFieldsDisagreeAreRefused)
{
    ASSERT_EQ(m_poDevice->lEnumerate(), SAV_C_lDiskDone);
    ASSERT_EQ(m_poDevice->lSave(u"Good", 0, 0, 0), SAV_C_lDiskDone);
    const std::vector<u8> aGood = aReadFile(oFolder() + "Good.sav");
    std::vector<u8> aHugeName = aGood;
    // Summed in 32 bits, 8 + 0xFFFFFFF0 + 0x85002 wraps to 0x84FFA, below the real 0x85014 bytes,
    // so a check that only asks whether the sum fits in the file would accept this length.
    vWrite32(aHugeName, 0, 0xFFFFFFF0);
    std::vector<u8> aOddName = aGood;
    vWrite32(aOddName, 0, 11);
    std::vector<u8> aUnterminated = aGood;
    aUnterminated[4 + 8] = 'x';  // the name's last character is its terminator
    std::vector<u8> aOtherSize = aGood;
    // Good takes L = 10, so the block size stands at byte 14; it now claims one byte more than
    // follows.
    vWrite32(aOtherSize, 4 + 10, 0x85003);
    const std::vector<u8> aShort(aGood.begin(), aGood.end() - 1);
    sav_test::vWriteFile(oFolder() + "a.sav", aHugeName);
    sav_test::vWriteFile(oFolder() + "b.sav", aOddName);
    sav_test::vWriteFile(oFolder() + "c.sav", aUnterminated);
    sav_test::vWriteFile(oFolder() + "d.sav", aOtherSize);
    sav_test::vWriteFile(oFolder() + "e.sav", aShort);

    // A new device has to read the folder, while m_poDevice still holds the list it built before
    // the files were planted. Damaged files are left out without failing the enumeration.
    SAV_cl_DiskSaveDevice oOther;
    ASSERT_EQ(oOther.lEnumerate(), SAV_C_lDiskDone);
    ASSERT_EQ(oOther.ulGetCount(), 1u);
    EXPECT_EQ(std::u16string(oOther.pszGetName(0)), u"Good");
    // The listed file is then cut short: loading refuses it.
    sav_test::vWriteFile(oFolder() + "Good.sav", aShort);
    EXPECT_EQ(oOther.lLoad(0, 0, 0, 3), SAV_C_lDiskReadFailed);
}

TEST_F(DiskSaves, PersistentVariablesRoundTripAndIdsBeyondTheFileBecomeAbsent)
{
    auto poStore = std::make_unique<AI_st_PersistentStore>();
    std::memset(poStore.get(), 0, sizeof *poStore);
    // -1 marks an id that has no place in the data; a zeroed table would put every id at offset 0.
    for (s16& w : poStore->m_awIdOffsets)
        w = -1;
    poStore->m_aucData[0] = 0x5A;
    poStore->m_aucData[16383] = 0xA5;
    poStore->m_awIdOffsets[0] = 0;
    // 2047 is the last id the file has room for; 3000 exists only in memory.
    poStore->m_awIdOffsets[2047] = 4;
    poStore->m_awIdOffsets[3000] = 8;  // not kept by the file
    poStore->m_wNextFree = 12;
    m_oWorld.m_pStore = poStore.get();

    ASSERT_EQ(m_poDevice->lEnumerate(), SAV_C_lDiskDone);
    ASSERT_EQ(m_poDevice->lSave(u"Vars", 0, 0, 0), SAV_C_lDiskDone);

    // The cells checked later get values unlike the saved ones, 0, 100 and 2000, so the saved
    // values can only return from the file.
    std::memset(poStore->m_aucData, 0, sizeof poStore->m_aucData);
    for (s16& w : poStore->m_awIdOffsets)
        w = 100;
    poStore->m_wNextFree = 2000;
    // Flags 0 read the file and change nothing.
    ASSERT_EQ(m_poDevice->lLoad(0, 0, 0, 0), SAV_C_lDiskDone);
    EXPECT_EQ(poStore->m_wNextFree, 2000);
    ASSERT_EQ(m_poDevice->lLoad(0, 0, 0, 1), SAV_C_lDiskDone);
    EXPECT_EQ(poStore->m_aucData[0], 0x5A);
    EXPECT_EQ(poStore->m_aucData[16383], 0xA5);
    EXPECT_EQ(poStore->m_awIdOffsets[0], 0);
    EXPECT_EQ(poStore->m_awIdOffsets[1], -1);
    EXPECT_EQ(poStore->m_awIdOffsets[2047], 4);
    // Ids from 2048 up are set to -1 and not left at 100: their old places refer to data that the
    // load has just replaced.
    for (u32 i = 2048; i < 4096; ++i)
        ASSERT_EQ(poStore->m_awIdOffsets[i], -1) << i;
    EXPECT_EQ(poStore->m_wNextFree, 12);

    // An id whose place lies beyond the next free offset: the file is refused
    // and nothing is restored.
    std::vector<u8> a = aReadFile(oFolder() + "Vars.sav");
    const u32 ulBlock = 8 + ulRead32(a, 0);
    // Entry 1 of the id table lies two bytes in. 0x00 and 0x10 read low byte first give 4,096,
    // past the next free offset of 12 that the file still holds.
    a[ulBlock + 16384 + 2] = 0x00;
    a[ulBlock + 16384 + 3] = 0x10;  // id 1 at 4096
    sav_test::vWriteFile(oFolder() + "Vars.sav", a);
    poStore->m_wNextFree = 7;
    EXPECT_EQ(m_poDevice->lLoad(0, 0, 0, 1), SAV_C_lDiskReadFailed);
    EXPECT_EQ(poStore->m_wNextFree, 7);
}

TEST_F(DiskSaves, WorldStateRecordsRoundTripAndMismatchesAreSkipped)
{
    sav_test::Model* poModel = m_oWorld.poAddModel(0x30000001, 1);
    // Each entry gives an id, a size, an offset and flags; variable 2 lacks the saved flag.
    poModel->m_aoInstance = {{1, 4, 0, SAV_C_uwVariableSaved}, {2, 4, 4, 0}, {3, 4, 8, SAV_C_uwVariableSaved}};
    sav_test::Model* poRefs = m_oWorld.poAddModel(0x30000002, 2);
    poRefs->m_aoInstance = {{5, 8, 0, SAV_C_uwVariableSaved | SAV_C_uwVariableReference}};
    sav_test::Object* poA = poScriptObject(0x20000001, poModel, 10, 30);
    sav_test::Object* poB = poScriptObject(0x20000002, poModel, 11, 31);
    sav_test::Object* poSkipped = poScriptObject(0x20000003, poModel, 12, 32);
    poSkipped->m_uwState = SAV_C_uwStateSkipSave;
    sav_test::Object* poPlain = poScriptObject(0x20000004, poModel, 13, 33);
    // An identity of 0 keeps an object out of the save, as the skip state does for the one before.
    poPlain->m_ulIdentity = 0;
    m_oWorld.m_apoObjects.push_back(nullptr);  // a free entry
    // B also refers to a loaded resource and to one that is not.
    static u32 s_ulTexture;
    static u32 s_ulNotLoaded;
    m_oWorld.m_oLoadedOther[0x40000001] = &s_ulTexture;
    poB->m_aoInstances.push_back({poRefs});
    // Pointers are held as 32-bit cells, so the 8-byte reference variable carries two. Only the
    // first target is registered as loaded under a key.
    const u32 aulCells[2] = {Trov::PointerToCell(&s_ulTexture), Trov::PointerToCell(&s_ulNotLoaded)};
    std::memcpy(poB->m_aoInstances[1].m_aucData.data(), aulCells, 8);

    ASSERT_EQ(m_poDevice->lEnumerate(), SAV_C_lDiskDone);
    ASSERT_EQ(m_poDevice->lSave(u"World", 0, 0, 0), SAV_C_lDiskDone);
    const std::vector<u8> aFile = aReadFile(oFolder() + "World.sav");
    // The world records follow the 20,482 bytes of variable data and open with their count; the
    // key of the first record comes next.
    const u32 ulSet = 8 + ulRead32(aFile, 0) + 20482;
    EXPECT_EQ(ulRead32(aFile, ulSet), 2u) << "records of A and B only";
    EXPECT_EQ(ulRead32(aFile, ulSet + 4), 0x20000001u);

    for (sav_test::Object* po : {poA, poB, poSkipped, poPlain})
        std::fill(po->m_aoInstances[0].m_aucData.begin(), po->m_aoInstances[0].m_aucData.end(), 0);
    std::fill(poB->m_aoInstances[1].m_aucData.begin(), poB->m_aoInstances[1].m_aucData.end(), 0xEE);
    // Variable 1 is now 8 bytes long in the model: its saved 4 bytes are skipped.
    poModel->m_aoInstance[0].m_ulSize = 8;
    // Object A is no longer loaded: its record is skipped whole.
    m_oWorld.m_oLoadedObjects.erase(0x20000001);
    ASSERT_EQ(m_poDevice->lLoad(0, 0, 0, 2), SAV_C_lDiskDone);
    EXPECT_EQ(ulRead32(poA->m_aoInstances[0].m_aucData, 8), 0u);
    EXPECT_EQ(ulRead32(poB->m_aoInstances[0].m_aucData, 0), 0u);
    // Variable 3 comes back although variable 1 before it was skipped: the skip passes over the
    // stored 4 bytes, not the model's new size of 8.
    EXPECT_EQ(ulRead32(poB->m_aoInstances[0].m_aucData, 8), 31u);
    u32 aulBack[2];
    std::memcpy(aulBack, poB->m_aoInstances[1].m_aucData.data(), 8);
    EXPECT_EQ(aulBack[0], Trov::PointerToCell(&s_ulTexture));
    EXPECT_EQ(aulBack[1], 0u);
    // What a restored reference holds is handed to the scripts anew, as a
    // load of the code hands its references: a number kept from a freed
    // thing at the same address must not stand for it.
    EXPECT_EQ(m_oWorld.m_apGivenToScripts, std::vector<const void*>{&s_ulTexture});
}

TEST_F(DiskSaves, AFullWorldAreaKeepsWholeRecordsOnly)
{
    sav_test::Model* poModel = m_oWorld.poAddModel(0x30000001, 1);
    poModel->m_aoInstance = {{1, 100000, 0, SAV_C_uwVariableSaved}};
    for (u32 i = 0; i < 7; ++i) {
        sav_test::Object* po = m_oWorld.poAddObject(0x20000000 + i);
        po->m_aoInstances.push_back({poModel});
        po->m_aoInstances[0].m_aucData.assign(100000, static_cast<u8>(i + 1));
    }
    ASSERT_EQ(m_poDevice->lEnumerate(), SAV_C_lDiskDone);
    ASSERT_EQ(m_poDevice->lSave(u"Full", 0, 0, 0), SAV_C_lDiskDone);
    const std::vector<u8> aFile = aReadFile(oFolder() + "Full.sav");
    const u32 ulSet = 8 + ulRead32(aFile, 0) + 20482;
    // Each record takes 100,021 bytes: five fit in 524,288.
    EXPECT_EQ(ulRead32(aFile, ulSet), 5u);
    EXPECT_EQ(aFile.size(), 8u + ulRead32(aFile, 0) + 0x85002u);

    for (u32 i = 0; i < 7; ++i)
        m_oWorld.m_apoObjects[i]->m_aoInstances[0].m_aucData.assign(100000, 0);
    ASSERT_EQ(m_poDevice->lLoad(0, 0, 0, 2), SAV_C_lDiskDone);
    EXPECT_EQ(m_oWorld.m_apoObjects[4]->m_aoInstances[0].m_aucData[99999], 5);
    EXPECT_EQ(m_oWorld.m_apoObjects[5]->m_aoInstances[0].m_aucData[0], 0);
}

TEST_F(DiskSaves, DeletingMovesTheLastNameIntoThePlace)
{
    ASSERT_EQ(m_poDevice->lEnumerate(), SAV_C_lDiskDone);
    for (const char16_t* pwsz : {u"zero", u"one", u"two"})
        ASSERT_EQ(m_poDevice->lSave(pwsz, 0, 0, 0), SAV_C_lDiskDone);
    // The list zero, one, two becomes two, one: the last entry fills the gap, so an index kept
    // from before a delete can name another save.
    ASSERT_EQ(m_poDevice->lDelete(0), SAV_C_lDiskDone);
    ASSERT_EQ(m_poDevice->ulGetCount(), 2u);
    EXPECT_EQ(std::u16string(m_poDevice->pszGetName(0)), u"two");
    EXPECT_EQ(std::u16string(m_poDevice->pszGetName(1)), u"one");
    EXPECT_EQ(aFiles(), std::vector<std::string>({"one.sav", "two.sav"}));
    ASSERT_EQ(m_poDevice->lDeleteAll(), SAV_C_lDiskDone);
    EXPECT_EQ(m_poDevice->ulGetCount(), 0u);
    EXPECT_TRUE(aFiles().empty());
    // After lDeleteAll the list is empty but present; vFreeList takes the list itself away, and
    // saving is refused as before the first enumeration.
    m_poDevice->vFreeList();
    EXPECT_EQ(m_poDevice->lSave(u"again", 0, 0, 0), SAV_C_lDiskNotListed);
    EXPECT_EQ(SAV_cl_DiskSaveDevice::lFixedAnswer(35), 4096);
    EXPECT_EQ(SAV_cl_DiskSaveDevice::lFixedAnswer(27), 50000);
    EXPECT_EQ(SAV_cl_DiskSaveDevice::lFixedAnswer(24), 1);
    EXPECT_EQ(SAV_cl_DiskSaveDevice::lFixedAnswer(25), 0);
}

std::string& ChildLog()
{
    static std::string s;
    return s;
}
void OnChildLog(u32, const char* szText)
{
    ChildLog() += szText;
}

// Saving past the process's file-size limit: the write fails with its error,
// which is logged with the file and answered; the game goes on and the saves
// before it are whole.
TEST_F(DiskSaves, ASaveOverTheFileSizeLimitFailsWithItsReasonAndKeepsTheOldSave)
{
    ASSERT_EQ(m_poDevice->lEnumerate(), SAV_C_lDiskDone);
    ASSERT_EQ(m_poDevice->lSave(u"Kept", 0, 0, 0), SAV_C_lDiskDone);
    const std::vector<u8> aKept = aReadFile(oFolder() + "Kept.sav");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // As the game starts: no signal of the limit's.
        ENG_fn_vFailWritesPastTheFileLimit();
        // 4,000 bytes is far below the 544,786 a save named New takes. By default the kernel ends
        // a process that writes past this limit with SIGXFSZ, so the call above has to come first.
        rlimit stLimit = {4000, 4000};
        setrlimit(RLIMIT_FSIZE, &stLimit);
        Trov::AddLogSink(Trov::Delegate::FromFunction(&OnChildLog));
        const s32 lResult = m_poDevice->lSave(u"New", 0, 0, 0);
        const bool bSaid = ChildLog().find("New.sav was not written (File too large)") != std::string::npos;
        // The child reports by exit status, since failures recorded in its copy of the test
        // framework never reach the parent. _exit also skips the fixture's TearDown, which the
        // parent still has to run on the shared folder.
        _exit(lResult == SAV_C_lDiskWriteFailed && m_poDevice->ulGetCount() == 1 && bSaid ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(aFiles(), std::vector<std::string>{"Kept.sav"});
    EXPECT_EQ(aReadFile(oFolder() + "Kept.sav"), aKept);
}

// The temporary files of saves that never finished go when the device
// starts; other files stay.
TEST_F(DiskSaves, UnfinishedSavesAreRemovedWhenTheDeviceStarts)
{
    std::filesystem::create_directories(oFolder());
    sav_test::vWriteFile(oFolder() + "Cut.sav.part", {1, 2, 3});
    sav_test::vWriteFile(oFolder() + "Other.SAV.PART", {1});
    sav_test::vWriteFile(oFolder() + "notes.part", {1});
    // A folder stays even though its name matches; the upper-case name above shows that the match
    // on files ignores case.
    std::filesystem::create_directories(oFolder() + "folder.sav.part");
    m_poDevice = std::make_unique<SAV_cl_DiskSaveDevice>();
    EXPECT_EQ(aFiles(), (std::vector<std::string>{"folder.sav.part", "notes.part"}));
}

}  // namespace
