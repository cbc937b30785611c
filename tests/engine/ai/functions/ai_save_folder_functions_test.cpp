// The local save folder, language and transform-file functions through the
// typed call, on the disk save device in a fresh home: the device's answers
// passed through (its refusals of unreadable files and of names that clean
// alike included), the capped count text, the language's number and name,
// and transform files kept inside the save folder.
#include "engine/ai/functions/ai_save_folder_functions.h"

#include "engine/foundation/eng_language.h"
#include "engine/foundation/sav_disk_device.h"
#include "platform/win32/win32_registry.h"
#include "trov/core/trov_log.h"
#include "tests/engine/ai/functions/ai_save_fixture.h"

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;

// Each test gets an empty variable store behind the world, a disk device that has listed nothing
// yet and no remembered language. The base fixture supplies the home folder, so it is set up first
// and torn down last.
class SaveFolderFunctions : public SaveFunctionsTest {
protected:
    void SetUp() override
    {
        SaveFunctionsTest::SetUp();
        std::memset(&m_stStore, 0, sizeof m_stStore);
        // Zeroed memory would give each id the offset 0, which is a real place: the load test puts
        // variable 0 there. -1 stands for no place.
        for (s16& w : m_stStore.m_awIdOffsets)
            w = -1;
        m_oWorld.m_pStore = &m_stStore;
        ASSERT_NE(SAV_fn_poCreateDiskSaveDevice(), nullptr);
        ::unsetenv("LC_ALL");
        ::unsetenv("LANG");
        // The language id is remembered between calls, so it is dropped here and again in
        // TearDown; otherwise one test's language would reach the next.
        ENG_fn_vForgetLanguageId();
    }
    void TearDown() override
    {
        // Open files are closed while the folder that holds them is still in place.
        AI_fn_vCloseTransformFiles();
        SAV_fn_vDestroyDiskSaveDevice();
        ENG_fn_vForgetLanguageId();
        SaveFunctionsTest::TearDown();
    }
    std::string Folder() const { return HomePath() + "/SavedGame/"; }
    // Answers 0 when the save was written, otherwise the device's refusal code.
    s32 Save(const char16_t* pwszName) { return Call()(1558, W, {Wide(pwszName), 0, 0}).Int(); }
    void SetLanguage(u32 ulLanguage)
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Morvane\\Varn Pelmora\\1.0\\Engine\\", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  0);
        // A REG_DWORD is four bytes, lowest first: 11 is stored as 0B 00 00 00. Only the low byte
        // of the id is taken, so ids must stay below 256.
        const BYTE abValue[4] = {BYTE(ulLanguage), 0, 0, 0};
        ASSERT_EQ(RegSetValueEx(h, "LNG_Language", 0, REG_DWORD, abValue, 4), 0);
        RegCloseKey(h);
        // Without this an id read before the write would go on being answered.
        ENG_fn_vForgetLanguageId();
    }

    AI_st_PersistentStore m_stStore;
};

TEST_F(SaveFolderFunctions, TheListIsFilledByEveryEnumerationAndSavesNeedIt)
{
    // Before the first enumeration nothing is saved.
    EXPECT_EQ(Save(u"Alpha"), SAV_C_lDiskNotListed);
    // The refused save leaves no trace, not even the folder.
    EXPECT_FALSE(std::filesystem::exists(Folder()));
    EXPECT_EQ(Call()(1561, W, {}).Int(), 0);
    EXPECT_EQ(Save(u"Alpha"), 0);
    EXPECT_EQ(Call()(1582, W, {Wide(u"Beta"), 0, 0}).Int(), 0);
    EXPECT_EQ(Save(u"Alpha"), SAV_C_lDiskNameExists);
    // Names that clean to one file name: the second finds the file taken.
    EXPECT_EQ(Save(u"a?b"), 0);
    // Both ? and * become a dash, so each name asks for a-b.sav.
    EXPECT_EQ(Save(u"a*b"), SAV_C_lDiskNameExists);
    // Separators never lead out of the folder.
    EXPECT_EQ(Save(u"..\\x"), 0);
    EXPECT_EQ(Save(u"a/b"), SAV_C_lDiskNameExists);  // "a-b" again
    EXPECT_TRUE(std::filesystem::exists(Folder() + "..-x.sav"));
    EXPECT_FALSE(std::filesystem::exists(HomePath() + "/x.sav"));
    // Alpha, Beta, a-b and ..-x: a successful save enters the list by itself, a refused one does
    // not.
    EXPECT_EQ(Call()(1550, W, {}).Int(), 4);

    // Enumerating again appends; clearing first lists each save once.
    EXPECT_EQ(Call()(1584, W, {}).Int(), 0);
    EXPECT_EQ(Call()(1550, W, {}).Int(), 8);
    Call()(1562, W, {});
    EXPECT_EQ(Call()(1550, W, {}).Int(), 0);
    Call()(1561, W, {});
    EXPECT_EQ(Call()(1550, W, {}).Int(), 4);

    // The index is looked up by name, because an enumeration promises no order.
    const s32 lBeta = Call()(1563, W, {Wide(u"Beta")}).Int();
    ASSERT_GE(lBeta, 0);
    EXPECT_EQ(Text(Call()(1551, W, {E::Int(lBeta)}).Word()), u"Beta");
    // With four saves the valid indices are 0 to 3; 4 answers a null cell, not an empty text.
    EXPECT_EQ(Call()(1551, W, {4}).Word(), 0u);
    EXPECT_EQ(Call()(1564, W, {Wide(u"Beta")}).Word(), 1u);
    EXPECT_EQ(Call()(1564, W, {Wide(u"Gamma")}).Word(), 0u);
    EXPECT_EQ(Call()(1563, W, {Wide(u"Gamma")}).Int(), -1);
    // Dates and times are the device's texts, copied.
    EXPECT_FALSE(Text(Call()(1552, W, {E::Int(lBeta)}).Word()).empty());
    EXPECT_FALSE(Text(Call()(1553, W, {E::Int(lBeta)}).Word()).empty());
    EXPECT_EQ(Call()(1553, W, {E::Int(-1)}).Word(), 0u);
    EXPECT_FALSE(Text(Call()(1572, W, {}).Word()).empty());

    EXPECT_EQ(Call()(1560, W, {E::Int(lBeta)}).Int(), 0);
    EXPECT_FALSE(std::filesystem::exists(Folder() + "Beta.sav"));
    EXPECT_EQ(Call()(1550, W, {}).Int(), 3);
    // The removal left indices 0 to 2, so 3, valid a moment ago, is refused.
    EXPECT_EQ(Call()(1583, W, {3}).Int(), SAV_C_lDiskBadIndex);
}

TEST_F(SaveFolderFunctions, LoadsRefuseBadIndicesAndUnreadableFilesRestoringNothing)
{
    // Variable 0 gets the four bytes at offset 0, and the next free place follows them. The byte
    // 0x5A is what the save must bring back.
    m_stStore.m_aucData[0] = 0x5A;
    m_stStore.m_awIdOffsets[0] = 0;
    m_stStore.m_wNextFree = 4;
    Call()(1561, W, {});
    ASSERT_EQ(Save(u"Kept"), 0);
    EXPECT_EQ(Call()(1559, W, {1, 0, 0, 3}).Int(), SAV_C_lDiskBadIndex);  // index = count
    EXPECT_EQ(Call()(1585, W, {E::Int(-1), 0, 0, 3}).Int(), SAV_C_lDiskBadIndex);

    const std::vector<u8> aGood = sav_test::aReadFile(Folder() + "Kept.sav");
    std::vector<u8> aOtherSize = aGood;
    // The word at the start of the file is the length of the part after it, so 4 plus that length
    // is the offset just behind that part, where a different size is written.
    sav_test::vWrite32(aOtherSize, 4 + sav_test::ulRead32(aGood, 0), 0x85003);
    const std::vector<u8> aShort(aGood.begin(), aGood.end() - 1);
    // The store now differs from the saved one, so even a partial restore would show in the
    // comparison below.
    m_stStore.m_aucData[0] = 0x11;
    m_stStore.m_wNextFree = 8;
    const AI_st_PersistentStore stBefore = m_stStore;
    // The null entry stands for a file that is gone. In each round the list still has Kept at
    // index 0, so the refusal comes from the file and not from the index.
    const std::vector<u8>* apFiles[] = {&aShort, &aOtherSize, nullptr};
    for (const std::vector<u8>* pFile : apFiles) {
        if (pFile)
            sav_test::vWriteFile(Folder() + "Kept.sav", *pFile);
        else
            std::filesystem::remove(Folder() + "Kept.sav");
        EXPECT_EQ(Call()(1559, W, {0, 0, 0, 3}).Int(), SAV_C_lDiskReadFailed);
        EXPECT_EQ(std::memcmp(&stBefore, &m_stStore, sizeof m_stStore), 0);
    }
    // The whole file restores the variables it holds.
    sav_test::vWriteFile(Folder() + "Kept.sav", aGood);
    EXPECT_EQ(Call()(1559, W, {0, 0, 0, 1}).Int(), 0);
    EXPECT_EQ(m_stStore.m_aucData[0], 0x5A);
    EXPECT_EQ(m_stStore.m_wNextFree, 4);
}

TEST_F(SaveFolderFunctions, TheDeviceFixedAnswers)
{
    // No enumeration or save comes before these calls, so the answers do not depend on a filled
    // list.
    Call().ExpectAnswers({
        {1555, W, {1, 2}, 0},
        {1566, W, {}, 1},
        {1567, W, {}, 0},
        {1569, W, {}, 50000},
        {1570, W, {}, 50000},
        {1573, W, {}, 50000},
        {1571, W, {}, 4096},
        {1574, W, {3}, 0},
        {1577, W, {}, 0},
        {1578, W, {3}, 0},
    });
    // An empty text, not a null cell: Text would turn that into "(null)".
    EXPECT_EQ(Text(Call()(1554, W, {1, 2}).Word()), u"");
    EXPECT_EQ(Text(Call()(1565, W, {}).Word()), u"");
}

TEST_F(SaveFolderFunctions, CountTextsAndTheLanguage)
{
    SetLanguage(ENG_e_LangEnglish);
    struct Case {
        s32 m_lCount, m_lCap;
        const char16_t* m_pwszText;
    };
    // A count at or above the cap is shown as the cap with a plus, by a signed comparison that
    // makes no exception for caps of 0 or less: -1234567 is below 0 and is written whole, while 5
    // is above the lowest s32 and shows that cap. The lowest s32 is also the one whose sign cannot
    // be turned within 32 bits.
    for (const Case& c : {Case{999, 1000, u"999"}, Case{1000, 1000, u"1,000+"}, Case{5000, 1000, u"1,000+"},
                          Case{-1234567, 0, u"-1,234,567"},
                          Case{-2147483647 - 1, -1, u"-2,147,483,648"},
                          Case{5, -2147483647 - 1, u"-2,147,483,648+"}})
        EXPECT_EQ(Text(Call()(1580, W, {E::Int(c.m_lCount), E::Int(c.m_lCap)}).Word()), c.m_pwszText)
            << c.m_lCount << " " << c.m_lCap;
    EXPECT_EQ(Call()(2870, W, {}).Word(), 1u);

    // The whole name decides, not its first letter.
    SetLanguage(ENG_e_LangPolish);
    EXPECT_EQ(Call()(2870, W, {}).Word(), 11u);
    EXPECT_EQ(Text(Call()(2871, W, {}).Word()), u"Polish");
    // Polish parts the thousands with a space where English has a comma.
    EXPECT_EQ(Text(Call()(1580, W, {1000, 1000}).Word()), u"1 000+");
    SetLanguage(ENG_e_LangRussian);
    EXPECT_EQ(Call()(2870, W, {}).Word(), 12u);
}

MTH_st_Matrix Transform(f32 fBase)
{
    // The steps are sums of powers of two, so each element is an exact float and differs from the
    // other fifteen; swapped rows and columns would show. For base 12, m[3][2] is 12 + 3.75 +
    // 0.00390625 = 15.75390625.
    MTH_st_Matrix m{};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            m.m[r][c] = fBase + f32(r) * 1.25f + f32(c) * 0.001953125f;
    return m;
}

TEST_F(SaveFolderFunctions, TransformsReadBackUntilTheLastAndHandlesAreChecked)
{
    // The last cell chooses the direction: 1 opens for writing, 0 for reading.
    const s32 lOut = Call()(2872, W, {E::PoolString("moves.txt"), 1}).Int();
    ASSERT_GT(lOut, 0);
    const MTH_st_Matrix a = Transform(-3.5f), b = Transform(12.0f);
    Call()(2873, W, {E::Int(lOut), E::Cell(Call().Matrix(a))});
    Call()(2873, W, {E::Int(lOut), E::Cell(Call().Matrix(b))});
    // Every write is flushed: the file holds both before any close.
    EXPECT_GT(sav_test::aReadFile(Folder() + "moves.txt").size(), 100u);

    // The file is opened for reading while the writer is still open, so the two need separate
    // handles.
    const s32 lIn = Call()(2872, W, {E::PoolString("moves.txt"), 0}).Int();
    ASSERT_GT(lIn, 0);
    ASSERT_NE(lIn, lOut);
    MTH_st_Matrix stTarget{};
    // Only three columns of each row are read back. The 77 in the fourth shows that a read leaves
    // it alone.
    for (u32 r = 0; r < 4; ++r)
        stTarget.m[r][3] = 77.0f;
    MTH_st_Matrix* pTarget = Call().Matrix(stTarget);
    EXPECT_EQ(Call()(2874, W, {E::Int(lIn), E::Cell(pTarget)}).Word(), 1u);
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(pTarget->m[r][c], a.m[r][c], 5e-7f) << r << c;
        EXPECT_EQ(pTarget->m[r][3], 77.0f);
    }
    // 0 here does not mean that nothing was read: the second matrix is filled in, and the answer
    // says that no other follows.
    EXPECT_EQ(Call()(2874, W, {E::Int(lIn), E::Cell(pTarget)}).Word(), 0u);  // the last
    // Near 15.75 neighbouring floats lie about 1e-6 apart, so the tolerance is wider than for the
    // first matrix, whose values stay within 3.5 of zero.
    EXPECT_NEAR(pTarget->m[3][2], b.m[3][2], 5e-6f);

    // Handles that name no open file.
    for (s32 lHandle : {0, -1, 17, 99}) {
        EXPECT_EQ(Call()(2874, W, {E::Int(lHandle), E::Cell(pTarget)}).Word(), 0u);
        // A write has no answer to check; it must simply return without touching a file.
        Call()(2873, W, {E::Int(lHandle), E::Cell(pTarget)});
    }
    // Shut-down closes every file; its handles then name none.
    AI_fn_vCloseTransformFiles();
    EXPECT_EQ(Call()(2874, W, {E::Int(lIn), E::Cell(pTarget)}).Word(), 0u);
}

std::vector<std::string>& TransformLines()
{
    // The log sink is a plain function with no access to the fixture, so the lines it keeps live
    // in a static.
    static std::vector<std::string> s;
    return s;
}
void KeepTransformLine(u32, const char* szText)
{
    // Other log lines are dropped, so that they cannot upset the count of one.
    if (std::strstr(szText, "transform file"))
        TransformLines().emplace_back(szText);
}

// A disk that fills (here the file-size limit, its signal ignored as the game
// ignores it) fails a transform's write: said once with the system's reason,
// however many writes and the close come after it.
TEST_F(SaveFolderFunctions, AFailedTransformWriteIsSaidOnce)
{
    const s32 lOut = Call()(2872, W, {E::PoolString("moves.txt"), 1}).Int();
    ASSERT_GT(lOut, 0);
    TransformLines().clear();
    ASSERT_TRUE(Trov::AddLogSink(Trov::Delegate::FromFunction(&KeepTransformLine)));
    rlimit stOld = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &stOld), 0);
    // By default this signal ends the process. Ignored, it lets the write fail with an error whose
    // text is "File too large".
    void (*pfnOld)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit stLimit = stOld;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without privileges.
    stLimit.rlim_cur = 100;  // less than one transform's text
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &stLimit), 0);
    for (f32 f : {1.0f, 2.0f, 3.0f})
        Call()(2873, W, {E::Int(lOut), E::Cell(Call().Matrix(Transform(f)))});
    // The close comes while the limit still holds, so it too meets the full disk.
    AI_fn_vCloseTransformFiles();
    // The limit and the signal belong to the whole process, so both are put back before the
    // checks, which may leave the test early.
    setrlimit(RLIMIT_FSIZE, &stOld);
    std::signal(SIGXFSZ, pfnOld);
    Trov::RemoveLogSink(Trov::Delegate::FromFunction(&KeepTransformLine));
    ASSERT_EQ(TransformLines().size(), 1u);
    EXPECT_EQ(TransformLines()[0], "AI: transform file " + std::to_string(lOut) +
                                       ": its write failed (File too large): the transforms written to it are lost\n");
    // A file opened again in that place starts with nothing failed.
    TransformLines().clear();
    ASSERT_TRUE(Trov::AddLogSink(Trov::Delegate::FromFunction(&KeepTransformLine)));
    // The same handle comes back, so a failure remembered for the earlier file would silence or
    // spoil this one.
    EXPECT_EQ(Call()(2872, W, {E::PoolString("again.txt"), 1}).Int(), lOut);
    Call()(2873, W, {E::Int(lOut), E::Cell(Call().Matrix(Transform(4.0f)))});
    AI_fn_vCloseTransformFiles();
    Trov::RemoveLogSink(Trov::Delegate::FromFunction(&KeepTransformLine));
    // The first line is read only when the expectation fails, and then there is one.
    EXPECT_TRUE(TransformLines().empty()) << TransformLines()[0];
    EXPECT_GT(sav_test::aReadFile(Folder() + "again.txt").size(), 100u);
}

TEST_F(SaveFolderFunctions, PathsStayInsideTheSaveFolder)
{
    // The folders exist, so a refusal is due to the path itself: sub/../../out.txt would otherwise
    // really lead to the home folder.
    std::filesystem::create_directories(Folder() + "sub");
    for (const char* szPath : {"../out.txt", "/tmp/out.txt", "C:\\out.txt", "sub/../../out.txt", "sub//x.txt",
                               "./x.txt", "", "sub\\..\\..\\out.txt"})
        EXPECT_EQ(Call()(2872, W, {E::PoolString(szPath), 1}).Int(), 0) << szPath;
    EXPECT_FALSE(std::filesystem::exists(HomePath() + "/out.txt"));
    // Opening for reading creates nothing, so a missing file has no handle.
    EXPECT_EQ(Call()(2872, W, {E::PoolString("missing.txt"), 0}).Int(), 0);
    // A backslash parts folders as a slash does, and a path that stays inside is accepted in
    // either form.
    EXPECT_GT(Call()(2872, W, {E::PoolString("sub\\in.txt"), 1}).Int(), 0);
    EXPECT_TRUE(std::filesystem::exists(Folder() + "sub/in.txt"));
}

TEST_F(SaveFolderFunctions, TextThatIsNoTransformEndsTheReading)
{
    std::filesystem::create_directories(Folder());
    // Two numbers, then a letter where the third should be, then one more number on the next line.
    sav_test::vWriteFile(Folder() + "bad.txt", {'1', ' ', '2', ' ', 'x', '\n', '4', '\n'});
    const s32 lIn = Call()(2872, W, {E::PoolString("bad.txt"), 0}).Int();
    ASSERT_GT(lIn, 0);
    MTH_st_Matrix* pTarget = Call().Matrix(MTH_st_Matrix{});
    EXPECT_EQ(Call()(2874, W, {E::Int(lIn), E::Cell(pTarget)}).Word(), 0u);
    // Numbers are stored as they are read: the two before the letter stay in the target although
    // the answer is 0.
    EXPECT_EQ(pTarget->m[0][0], 1.0f);
    EXPECT_EQ(pTarget->m[0][1], 2.0f);
    // The reading does not skip the letter to pick up the 4 behind it.
    EXPECT_EQ(Call()(2874, W, {E::Int(lIn), E::Cell(pTarget)}).Word(), 0u);
}

}  // namespace
}  // namespace kova_test
