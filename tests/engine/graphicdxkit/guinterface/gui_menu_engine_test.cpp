// The game's menu object: its start and close, packages loaded by big-file
// key (at once, preloaded, requested), the kinds of the menu types, the
// game's pools and the pixmap fonts that arrive through the loader.
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/interpolationtables.h"
#include "engine/graphicdxkit/guinterface/gui_file_reader.h"
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"
#include "gui_menu_fixture.h"
#include "tests/common/error_log.h"

namespace {

using namespace gui_test;

// Keeps the expression of each report in the order they come. It does not install itself: a test
// passes it to kelst::SetAssertManager and must put null back before it goes out of scope.
class RecordingAsserts : public kelst::AssertManager {
public:
    kelst::Int32 Assert(const char* szExpression, const char*, kelst::Int32) override
    {
        m_aTexts.push_back(szExpression);
        return 0;
    }
    std::vector<std::string> m_aTexts;
};

class GuiMenuEngineTest : public gui_test::MenusFixture {};

TEST_F(GuiMenuEngineTest, StartUpRegistersTheMenuTypesInOrderAndInstallsTheHost)
{
    const s32 lOld = LOA_fn_lFindTypeIndex(GUI_C_uwTypeMenuPackageOld);
    const s32 lPackage = LOA_fn_lFindTypeIndex(GUI_C_uwTypeMenuPackage);
    const s32 lFont = LOA_fn_lFindTypeIndex(GUI_C_uwTypeMenuFont);
    // Checked before the neighbours are compared: if the first type were missing, a negative index
    // plus one could still match a real one.
    ASSERT_GE(lOld, 0);
    EXPECT_EQ(lPackage, lOld + 1);
    EXPECT_EQ(lFont, lPackage + 1);
    EXPECT_TRUE(LOA_fn_bHasLoadCallback(GUI_C_uwTypeMenuFont));

    EXPECT_EQ(kelst::Engine::Get(), m_poEngine);
    EXPECT_EQ(m_poEngine->m_lReferenceWidth, 1280);
    EXPECT_EQ(m_poEngine->m_uwShakeAmplitude, 2);
    EXPECT_EQ(m_poEngine->m_bDoNotDraw, 0);
    EXPECT_EQ(m_poEngine->m_lScreenOffsetX, 0);
    EXPECT_EQ(m_poEngine->m_bShakeOn, 0);
    ASSERT_TRUE(kelst::InterpolationTables::Exists());
    EXPECT_EQ(kelst::InterpolationTables::Get()->GetTableSize(), 300u);
    EXPECT_NE(dynamic_cast<GUI_cl_FileFactory*>(kelst::FileFactory::Get()), nullptr);
    EXPECT_NE(dynamic_cast<GUI_cl_MatrixStack*>(kelst::MatrixStack::Get()), nullptr);
    EXPECT_NE(dynamic_cast<GUI_cl_Render*>(kelst::Render::Get()), nullptr);
    // There are three stacks of each sort, 0 to 2; an index past them gives null instead of a
    // stack.
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_NE(m_poEngine->poGetDisplayStack(i), nullptr);
        EXPECT_NE(m_poEngine->poGetInputStack(i), nullptr);
    }
    EXPECT_EQ(m_poEngine->poGetDisplayStack(3), nullptr);
    // The renderer has a screen to write: a frame that asks for the menus
    // finds the menu object.
    u16* puwScreen = GUI_fn_puwGetMenuScreenSize();
    ASSERT_NE(puwScreen, nullptr);
    EXPECT_EQ(puwScreen, m_poEngine->puwGetScreenSize());
    EXPECT_GT(GUI_fn_lKelstBlockCount(), m_lBlocksBefore);
}

TEST_F(GuiMenuEngineTest, ShutDownGivesBackEveryLibraryBlock)
{
    // Both packages are loaded so that the close has something to give back: the first fills the
    // image pool, the second brings a pixmap font.
    ASSERT_NE(GUI_fn_ulGetPackageRef(kThreeImages, false), GUI_C_ulFailedPackageRef);
    ASSERT_NE(GUI_fn_ulGetPackageRef(kWithFont, false), GUI_C_ulFailedPackageRef);
    GUI_fn_vCloseMenus();
    EXPECT_EQ(GUI_fn_poGetMenuEngine(), nullptr);
    EXPECT_EQ(GUI_fn_puwGetMenuScreenSize(), nullptr);
    EXPECT_FALSE(kelst::Engine::Exists());
    // The count is compared with the one taken before the menus started, so it covers the start-up
    // objects as well as the two packages.
    EXPECT_EQ(GUI_fn_lKelstBlockCount(), m_lBlocksBefore);
    EXPECT_EQ(GUI_cl_Image::GetPool().GetChunkCount(), 0u);
    EXPECT_EQ(GUI_fn_ulPixmapFontCount(), 0u);
    EXPECT_EQ(GUI_fn_ulFileReaderCount(), 0u);
    // And the menus start again.
    GUI_fn_vInitMenus();
    EXPECT_NE(GUI_fn_poGetMenuEngine(), nullptr);
}

TEST_F(GuiMenuEngineTest, TheSameKeyTwiceGivesTheSameReferenceFromOneLoad)
{
    const u32 ulRef = GUI_fn_ulGetPackageRef(kAlpha, false);
    // The first package takes index 0, so 0 is a valid reference and cannot be used to mean
    // failure.
    EXPECT_EQ(ulRef, 0u);
    EXPECT_EQ(GUI_fn_ulGetPackageRef(kAlpha, false), ulRef);
    // For a key already listed the second argument makes no difference: the list answers and
    // nothing is loaded again.
    EXPECT_EQ(GUI_fn_ulGetPackageRef(kAlpha, true), ulRef);
    EXPECT_EQ(Listed(), 1u);
    EXPECT_EQ(Banked(), 1u);
    // The lookup goes by the package's index in the high bits; whatever stands in the bits below,
    // here 0x1234, is ignored.
    kelst::Package* poPackage = GUI_fn_poGetPackageOfId(ulRef | 0x1234);
    ASSERT_NE(poPackage, nullptr);
    EXPECT_STREQ(poPackage->GetName().c_str(), "alpha");
    EXPECT_STREQ(poPackage->GetFileName()->GetName().c_str(), "\\alpha.kpb");
    EXPECT_EQ(GUI_fn_poGetPackageOfId(1u << GUI_C_ulPackageRefShift), nullptr);
    // A synchronous load leaves no reader and no record of its copy.
    EXPECT_EQ(GUI_fn_ulFileReaderCount(), 0u);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kAlpha)), nullptr);
    EXPECT_FALSE(GUI_fn_bIsSynchronousLoad());
}

TEST_F(GuiMenuEngineTest, AKeyThatCannotLoadGivesTheFailureReferenceAndListsNothing)
{
    struct Case {
        const char* m_szWhat;
        BIG_Key m_ulKey;
    };
    for (const Case& stCase : {Case{"the other package type", kAlphaOld}, Case{"a truncated package", kTruncated},
                               Case{"a key the big file does not hold", kAbsent},
                               Case{"a font", kFont}}) {
        SCOPED_TRACE(stCase.m_szWhat);
        // The top six bits of this value are 63, one more than the last index a listed package can
        // have, so no valid reference equals it.
        EXPECT_EQ(GUI_fn_ulGetPackageRef(stCase.m_ulKey, false), 0xFC000000u);
        EXPECT_EQ(m_poEngine->lLoadPackageByKey(stCase.m_ulKey, false), -1);
        EXPECT_EQ(Listed(), 0u);
        EXPECT_EQ(Banked(), 0u);
        EXPECT_EQ(GUI_fn_ulFileReaderCount(), 0u);
        // A failed load must also let go of the bytes it was reading, or the next load could start
        // from them.
        EXPECT_EQ(GUI_fn_rstMemorySource().pData, nullptr);
    }
    // Nothing was left half made in the game's pools.
    EXPECT_EQ(GUI_cl_Image::GetPool().GetChunkCount(), 0u);
}

TEST_F(GuiMenuEngineTest, ARefusedPackageIsLoggedOnceWithItsKeyItsResultInWordsAndTheLastReport)
{
    struct Case {
        BIG_Key m_ulKey;
        const char* m_szRefusal;
        const char* m_szLastReport;
    };
    // The expected reports stop at the colon after the source name, so they are matched as part of
    // a line and what follows the colon is left open.
    const Case aCases[] = {
        {kTruncated, "damaged (result 3)", "m_position + size <= m_fileSize (binaryloadvisitor:"},
        {kWrongVersion, "wrong version (result 5)", "none"},
        {kWrongByteOrder, "wrong byte order (result 6)", "none"},
        {kAlphaOld, "wrong kind (result 7)", "false (engine:"},
        {kFont, "not a menu package (result 4)", "none"},
        {kAbsent, "cannot be opened (result 2)", "none"},
    };
    for (const Case& stCase : aCases) {
        SCOPED_TRACE(stCase.m_szRefusal);
        // Errors and warnings are captured apart: the refusal must be the single error, while the
        // library's own report is looked for among the warnings.
        kova_test::ErrorLog oErrors;
        kova_test::ErrorLog oWarnings(Trov::LogWarning);
        EXPECT_EQ(GUI_fn_ulGetPackageRef(stCase.m_ulKey, false), GUI_C_ulFailedPackageRef);
        char szStart[96];
        std::snprintf(szStart, sizeof szStart, "kova: menu package %08x refused: ", stCase.m_ulKey);
        ASSERT_EQ(oErrors.Errors().size(), 1u);
        EXPECT_EQ(oErrors.Count(std::string(szStart) + stCase.m_szRefusal + "; last library report: " +
                                stCase.m_szLastReport),
                  1u)
            << oErrors.Errors()[0];
        // The library's own reports reach the log as they are made.
        if (std::string(stCase.m_szLastReport) != "none") {
            EXPECT_EQ(oWarnings.Count(std::string("kova: menu library: ") + stCase.m_szLastReport), 1u);
        }
        EXPECT_EQ(Listed(), 0u);
    }
}

TEST_F(GuiMenuEngineTest, TheLoadablePackageTypeLoadsAndTheOtherIsRefusedWithResultSeven)
{
    struct Case {
        BIG_Key m_ulKey;
        kelst::Int32 m_lKind;
        kelst::Int32 m_lResult;
    };
    for (const Case& stCase : {Case{kAlpha, 2, kelst::PACKAGE_LOADED}, Case{kAlphaOld, 1, kelst::PACKAGE_UNSUPPORTED_KIND},
                               Case{kFont, 6, kelst::PACKAGE_BAD_SIGNATURE}}) {
        SCOPED_TRACE(stCase.m_ulKey);
        GUI_cl_FileKey oKey;
        oKey.vSetKey(stCase.m_ulKey);
        EXPECT_EQ(oKey.GetKind(), stCase.m_lKind);
        // This test calls the library's loader directly, so it switches synchronous loading on
        // itself. The switch outlives the call and has to be turned off again, or later loads
        // would run at once too.
        GUI_fn_vSetSynchronousLoad(true);
        // Starts at a value no case expects, so a load that leaves the result unwritten fails the
        // comparison.
        kelst::Int32 lResult = -1;
        kelst::Package* poPackage = m_poEngine->LoadPackageSimple(&oKey, &lResult);
        GUI_fn_vSetSynchronousLoad(false);
        EXPECT_EQ(lResult, stCase.m_lResult);
        EXPECT_EQ(poPackage != nullptr, stCase.m_lResult == kelst::PACKAGE_LOADED);
    }
    // Loaded by the library itself, the package is not listed: the menu
    // object does not unload it, closing everything does.
    ASSERT_EQ(Banked(), 1u);
    kelst::Package* poPackage = m_poEngine->GetPackageBank()[0];
    m_poEngine->UnloadPackage(poPackage);
    EXPECT_EQ(Banked(), 1u);
    // UnloadPackage takes the pointer by reference and clears it when it unloads the package; that
    // it is still set shows the call was turned down.
    EXPECT_NE(poPackage, nullptr);
    GUI_fn_lCloseAllMenus(1);
    EXPECT_EQ(Banked(), 0u);
}

TEST_F(GuiMenuEngineTest, SixtyThreeListedPackagesRefuseAnotherAndAnUnloadFreesItsIndex)
{
    // Indices are handed out in order from 0, so the package loaded at step i has the reference i
    // shifted into the high bits.
    for (u32 i = 0; i < 63; ++i)
        ASSERT_EQ(GUI_fn_ulGetPackageRef(kManyFirst + i, false), i << GUI_C_ulPackageRefShift);
    // Indices 0 to 62 are taken. The key itself is good, as the same one loads further down once
    // there is room.
    EXPECT_EQ(GUI_fn_ulGetPackageRef(kManyFirst + 63, false), GUI_C_ulFailedPackageRef);
    EXPECT_EQ(Banked(), 63u);

    kelst::Package* poPackage = GUI_fn_poGetPackageOfId(17u << GUI_C_ulPackageRefShift);
    m_poEngine->UnloadPackage(poPackage);
    EXPECT_EQ(poPackage, nullptr);
    EXPECT_EQ(Listed(), 62u);
    // The new package fills the gap at index 17 and the others keep their places. A reference kept
    // from before the unload would therefore now name this package.
    EXPECT_EQ(GUI_fn_ulGetPackageRef(kManyFirst + 63, false), 17u << GUI_C_ulPackageRefShift);

    // Closing with unloading empties the bank and the list.
    GUI_fn_lCloseAllMenus(1);
    EXPECT_EQ(Listed(), 0u);
    EXPECT_EQ(Banked(), 0u);
}

TEST_F(GuiMenuEngineTest, APreloadRequestsTheUnlistedKeysOneAfterAnother)
{
    // Loaded first so that the list of keys below starts with one that must be skipped; it also
    // takes index 0, which leaves 1 and 2 for the other two.
    ASSERT_EQ(GUI_fn_ulGetPackageRef(kAlpha, false), 0u);
    const u32 aulKeys[] = {kAlpha, kBeta, kGamma};
    GUI_fn_vLoadWorldMenus(3, aulKeys);
    // Alpha is listed: only beta is asked for; gamma follows its completion.
    EXPECT_EQ(Pending(), 1u);
    LOA_fn_vWaitForAllLoads();
    ASSERT_EQ(Listed(), 3u);
    EXPECT_STREQ(GUI_fn_poGetPackageOfId(1u << GUI_C_ulPackageRefShift)->GetName().c_str(), "beta");
    EXPECT_STREQ(GUI_fn_poGetPackageOfId(2u << GUI_C_ulPackageRefShift)->GetName().c_str(), "gamma");
    // Built from the entries' bytes, nothing left pointing at them and no
    // record of a package in the big file.
    EXPECT_EQ(GUI_fn_rstMemorySource().pData, nullptr);
    EXPECT_EQ(GUI_fn_rstMemorySource().ulKeyLoading, GUI_cl_FileKey::C_ulNoKey);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kBeta)), nullptr);

    // Every key listed: nothing is asked for.
    GUI_fn_vPreloadPackages(3, aulKeys);
    // A pending load would mean that a listed package was read a second time.
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(GuiMenuEngineTest, APreloadOfTheRefusedTypeListsNothingAndLeavesNoSource)
{
    // Two keys that fail stand before a good one: a refusal must not break the chain, since each
    // request is made when the one before it ends.
    const u32 aulKeys[] = {kAlphaOld, kTruncated, kBeta};
    GUI_fn_vPreloadPackages(3, aulKeys);
    LOA_fn_vWaitForAllLoads();
    ASSERT_EQ(Listed(), 1u);
    // The refused packages used up no index, so beta has index 0 although its key came third.
    EXPECT_STREQ(GUI_fn_poGetPackageOfId(0)->GetName().c_str(), "beta");
    EXPECT_EQ(GUI_fn_rstMemorySource().pData, nullptr);
}

TEST_F(GuiMenuEngineTest, ARequestLoadsAnUnlistedKeyAndIgnoresAListedOne)
{
    GUI_fn_vRequestPackage(kBeta);
    EXPECT_EQ(Pending(), 1u);
    // The request returns before the package exists; it is listed once the loader has run.
    LOA_fn_vWaitForAllLoads();
    EXPECT_EQ(Listed(), 1u);
    GUI_fn_vRequestPackage(kBeta);
    EXPECT_EQ(Pending(), 0u);
    EXPECT_EQ(Listed(), 1u);
}

TEST_F(GuiMenuEngineTest, AScriptsLoadWaitsForTheLoaderFromAnotherThread)
{
    // The AI task's thread: the main thread does nothing meanwhile, as the
    // frame graph runs the loading task after the AI task.
    GUI_fn_vRequestPackage(kGamma);
    // Zero would be gamma's reference, so a thread that wrote nothing fails the check below.
    u32 ulRef = 0;
    std::thread oAiTask([&ulRef] { ulRef = GUI_fn_ulGetPackageRef(kBeta, false); });
    // The join comes before ulRef is read, so the thread's write is complete and there is no race
    // on it.
    oAiTask.join();
    // The pending request was finished first, so gamma took index 0.
    EXPECT_EQ(ulRef, 1u << GUI_C_ulPackageRefShift);
    EXPECT_STREQ(GUI_fn_poGetPackageOfId(0)->GetName().c_str(), "gamma");
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(GuiMenuEngineTest, APackageTakesItsImagesFromTheGamesPoolAndLaterOnesFromTheHeap)
{
    const u32 ulRef = GUI_fn_ulGetPackageRef(kThreeImages, false);
    ASSERT_NE(ulRef, GUI_C_ulFailedPackageRef);
    kelst::MemoryPoolImpl& roPool = GUI_cl_Image::GetPool();
    // The package reserves one chunk for exactly its three images and fills it. The pool is then
    // switched off, so an image made later does not look for room in it.
    ASSERT_EQ(roPool.GetChunkCount(), 1u);
    EXPECT_EQ(roPool.GetChunk(0).m_maxObjectCount, 3u);
    EXPECT_EQ(roPool.GetChunk(0).m_objectCount, 3u);
    EXPECT_FALSE(roPool.IsEnabled());
    const kelst::Area* poArea = GUI_fn_poGetPackageOfId(ulRef)->GetArea(0);
    ASSERT_NE(poArea, nullptr);

    kelst::Widget* poLater = kelst::Factory::GetSingleton()->CreateWidget(kelst::WidgetType(kelst::WidgetType::IMAGE));
    ASSERT_NE(dynamic_cast<GUI_cl_Image*>(poLater), nullptr);
    EXPECT_FALSE(roPool.Contains(poLater));
    EXPECT_EQ(static_cast<GUI_cl_Image*>(poLater)->m_fUScale, 1.0f);
    // This image belongs to the test and not to the package, so unloading the package would not
    // free it.
    delete poLater;

    kelst::Package* poPackage = GUI_fn_poGetPackageOfId(ulRef);
    m_poEngine->UnloadPackage(poPackage);
    // The chunk goes with the package whose images it held, so no image of that package may be
    // used after this.
    EXPECT_EQ(roPool.GetChunkCount(), 0u);
}

TEST_F(GuiMenuEngineTest, ASharedPixmapFontArrivesThroughTheLoaderEitherWay)
{
    // Both ways run in the same menus. Each pass ends by closing everything, so the second has to
    // load the font again and cannot find the first one's.
    for (bool bPreloaded : {false, true}) {
        SCOPED_TRACE(bPreloaded ? "preloaded" : "at once");
        if (bPreloaded) {
            const u32 aulKeys[] = {kWithFont};
            GUI_fn_vPreloadPackages(1, aulKeys);
            LOA_fn_vWaitForAllLoads();
        } else {
            ASSERT_NE(GUI_fn_ulGetPackageRef(kWithFont, false), GUI_C_ulFailedPackageRef);
        }
        ASSERT_EQ(Listed(), 1u);
        // Asserted before the lookup, which shows that loading the package made the font and that
        // the lookup did not.
        ASSERT_EQ(kelst::FontServer::Get()->GetSharedFontCount(), 1u);
        const kelst::Font* poFont =
            kelst::FontServer::Get()->GetSharedFont("Letters", "    3001", kelst::FontType::PIXMAP, nullptr);
        const GUI_cl_PixmapFont* poPixmap = dynamic_cast<const GUI_cl_PixmapFont*>(poFont);
        ASSERT_NE(poPixmap, nullptr);
        // The glyphs show that the font's own file was read: a font that is still waiting for it
        // has a name but no glyphs.
        EXPECT_EQ(poPixmap->GetGlyphCount(), 5u);
        EXPECT_EQ(poPixmap->GetCharWidth(u16('c')), 7);
        EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kFont)), nullptr);
        EXPECT_EQ(GUI_fn_rstMemorySource().pData, nullptr);
        GUI_fn_lCloseAllMenus(1);
        EXPECT_EQ(kelst::FontServer::Get()->GetSharedFontCount(), 0u);
        EXPECT_EQ(GUI_fn_ulPixmapFontCount(), 0u);
    }
}

TEST_F(GuiMenuEngineTest, AFontThatGoesBeforeItsFileArrivesIsNotRead)
{
    GUI_cl_PixmapFont* poFont = new GUI_cl_PixmapFont;
    GUI_cl_FileKey oKey;
    oKey.vSetKey(kFont);
    // True means that the request was accepted, not that the font is ready: the name is set at
    // once, while the file is still pending.
    ASSERT_TRUE(poFont->Load(&oKey, "Letters", nullptr));
    EXPECT_EQ(Pending(), 1u);
    EXPECT_STREQ(poFont->GetName().c_str(), "Letters");
    // The request is still in the loader's queue. When the file arrives, the callback has to
    // notice that the font is gone and leave its memory alone.
    delete poFont;
    LOA_fn_vWaitForAllLoads();
    EXPECT_EQ(GUI_fn_ulPixmapFontCount(), 0u);

    // A key the big file does not hold is refused at once.
    poFont = new GUI_cl_PixmapFont;
    oKey.vSetKey(kAbsent);
    EXPECT_FALSE(poFont->Load(&oKey, "Letters", nullptr));
    delete poFont;
}

// A name too long to sit inside its string: a request kept past its end
// would hold a block of the menu library.
constexpr const char* kLongFontName = "LettersUnderALongName";

// Requests the loader ends without the font's callback: a read that fails
// (the entry cut off the file once it was open), an entry the big file
// already holds an object for; and a key of another type, which would
// hand the request to that type's callback. Nothing of them is kept.
TEST_F(GuiMenuEngineTest, AFontRequestThatEndsWithoutItsFileLeavesNothing)
{
    constexpr BIG_Key kHeld = 0x3101;
    constexpr BIG_Key kPackage = 0x3102;
    constexpr BIG_Key kCut = 0x3103;
    constexpr BIG_Key kAliasOfCut = 0x3104;
    // Larger than what the file's driver keeps of a file it has read from,
    // and last: its bytes are fetched from the disk when they are asked for.
    Bytes aCut = LetterFont();
    // The letters' bytes stay at the front and zeros fill the rest, so the entry begins as a real
    // font does.
    aCut.resize(1500000);
    KovaTools::BigFileWriter oWriter;
    oWriter.Add(kHeld, GUI_C_uwTypeMenuFont, KovaTools::MakeEntry(LetterFont()));
    oWriter.Add(kPackage, GUI_C_uwTypeMenuPackage,
                KovaTools::MakeEntry(KovaTools::MakeKelstPackage(KovaTools::KpbMinimalPackage("alpha"))));
    KovaTools::EntryOptions stAlias;
    // The first reference is the alias's target, so this entry leads to kCut without holding any
    // data of its own.
    stAlias.references = {kCut, 0, 0, 0};
    oWriter.Add(kAliasOfCut, 0, KovaTools::MakeEntry({}, stAlias));
    oWriter.Add(kCut, GUI_C_uwTypeMenuFont, KovaTools::MakeEntry(aCut));
    BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    // The fixture's big file is already open: it is closed and its tables are dropped before
    // another one is written under the same name and opened.
    poKeys->vClose(true);
    poKeys->vFreeTables();
    const Bytes aArchive = oWriter.Build();
    ASSERT_TRUE(Write("main.big", aArchive));
    ASSERT_TRUE(OpenMainFile());
    // The cut comes after the open, so the key is still found and its request accepted. Of the
    // last entry's 1500000 bytes, 1000000 are gone when the loader comes to read them.
    std::filesystem::resize_file(Host("main.big"), aArchive.size() - 1000000);
    // Any object marks the entry as held; this one is no font and its value is not used. It is a
    // local variable, so the key manager must forget it before the test ends.
    u16 uwHeldObject = 1;
    ASSERT_TRUE(BIG_fn_bSetLoadedObject(BIG_fn_lKeyToIndex(kHeld), &uwHeldObject));

    struct Case {
        const char* m_szWhat;
        BIG_Key m_ulKey;
        bool m_bAccepted;
        const char* m_szLine;
    };
    const Case aCases[] = {
        {"a read that fails", kCut, true, "LOA: entry 0x00003103 of type 13524 unread"},
        // An alias's target may be of any kind: refused like one.
        {"an alias", kAliasOfCut, false,
         "kova: menu font \"LettersUnderALongName\" names 0x00003104, an alias, not a font"},
        {"an entry already held", kHeld, true, nullptr},
        {"a package's key", kPackage, false,
         "kova: menu font \"LettersUnderALongName\" names 0x00003102, a resource of type 13538, not a font"},
    };
    for (const Case& stCase : aCases) {
        SCOPED_TRACE(stCase.m_szWhat);
        kova_test::ErrorLog oLines(Trov::LogError | Trov::LogWarning);
        // Taken before the font is made and compared after it is deleted, so a difference is
        // something the request left behind and not the font's own blocks.
        const s32 lBlocks = GUI_fn_lKelstBlockCount();
        GUI_cl_PixmapFont* poFont = new GUI_cl_PixmapFont;
        GUI_cl_FileKey oKey;
        oKey.vSetKey(stCase.m_ulKey);
        // An accepted request can still end without a font: the failed read and the held entry
        // both answer true here and leave the font without glyphs.
        EXPECT_EQ(poFont->Load(&oKey, kLongFontName, nullptr), stCase.m_bAccepted);
        LOA_fn_vWaitForAllLoads();
        EXPECT_EQ(GUI_fn_ulFontRequestCount(), 0u);
        EXPECT_EQ(poFont->GetGlyphCount(), 0u);
        EXPECT_EQ(Listed(), 0u);
        // For the held entry no line is named, so nothing is checked in the log.
        if (stCase.m_szLine) {
            EXPECT_EQ(oLines.Count(stCase.m_szLine), 1u);
        }
        delete poFont;
        EXPECT_EQ(GUI_fn_lKelstBlockCount(), lBlocks);
    }
    // Without this the key manager would keep a pointer to uwHeldObject after it is gone.
    poKeys->bForgetIndex(BIG_fn_lKeyToIndex(kHeld));
}

// Another kind's loader takes its request's data as its own record: a menu
// font or package whose key names such a resource, directly or through an
// alias, is refused before that loader sees the menu's request or reader,
// read at once or queued.
TEST_F(GuiMenuEngineTest, AMenuKeyNamingAnotherKindOfResourceNeverReachesThatKindsLoader)
{
    constexpr LOA_TypeId kOtherType = 21001;
    constexpr BIG_Key kOther = 0x3201;
    constexpr BIG_Key kAliasOfOther = 0x3202;
    // Static because the callback is a lambda without captures, which is what lets it become a
    // plain function pointer. It keeps its value between runs of the test, so it is set back to
    // zero first.
    static u32 s_ulOtherLoads;
    s_ulOtherLoads = 0;
    // Counts the call and answers with no object. One call is enough to fail the test, since the
    // count must stay at zero through all the cases.
    ASSERT_GE(LOA_fn_lRegisterType([](s32, void*, u32, u32) -> void* { return ++s_ulOtherLoads, nullptr; }, kOtherType),
              0);
    KovaTools::BigFileWriter oWriter;
    oWriter.Add(kOther, kOtherType, KovaTools::MakeEntry(Bytes(64, 0)));
    KovaTools::EntryOptions stAlias;
    stAlias.references = {kOther, 0, 0, 0};
    oWriter.Add(kAliasOfOther, 0, KovaTools::MakeEntry({}, stAlias));
    BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    poKeys->vClose(true);
    poKeys->vFreeTables();
    ASSERT_TRUE(OpenMain(oWriter));

    // Asks for a font from the key and says whether the request was accepted. Synchronous loading
    // is on for the Load call alone. The wait comes before the font is deleted, so a request that
    // was queued by mistake would reach the other type's callback and be counted.
    const auto Font = [](BIG_Key ulKey, bool bAtOnce) {
        GUI_fn_vSetSynchronousLoad(bAtOnce);
        GUI_cl_PixmapFont* poFont = new GUI_cl_PixmapFont;
        GUI_cl_FileKey oKey;
        oKey.vSetKey(ulKey);
        const bool bAccepted = poFont->Load(&oKey, kLongFontName, nullptr);
        GUI_fn_vSetSynchronousLoad(false);
        LOA_fn_vWaitForAllLoads();
        delete poFont;
        return bAccepted;
    };
    // A package needs no such choice or wait: its reference is known when the call returns.
    const auto Package = [](BIG_Key ulKey) { return GUI_fn_ulGetPackageRef(ulKey, false) != GUI_C_ulFailedPackageRef; };
    struct Case {
        const char* m_szWhat;
        std::function<bool()> m_fnLoad;
    };
    // The lambdas hold the two helpers by reference, which works because they are called while
    // both are still in scope.
    const Case aCases[] = {
        {"a queued font, directly", [&] { return Font(kOther, false); }},
        {"a queued font, through an alias", [&] { return Font(kAliasOfOther, false); }},
        {"a font read at once, directly", [&] { return Font(kOther, true); }},
        {"a font read at once, through an alias", [&] { return Font(kAliasOfOther, true); }},
        {"a package, directly", [&] { return Package(kOther); }},
        {"a package, through an alias", [&] { return Package(kAliasOfOther); }},
    };
    for (const Case& stCase : aCases) {
        SCOPED_TRACE(stCase.m_szWhat);
        kova_test::ErrorLog oLines(Trov::LogError | Trov::LogWarning);
        const s32 lBlocks = GUI_fn_lKelstBlockCount();
        EXPECT_FALSE(stCase.m_fnLoad());
        EXPECT_EQ(s_ulOtherLoads, 0u);
        EXPECT_EQ(GUI_fn_ulFontRequestCount(), 0u);
        EXPECT_EQ(Listed(), 0u);
        // Fonts and packages are refused in different words. The sum asks for one line in all, so
        // a refusal logged twice fails as well as a silent one.
        EXPECT_EQ(oLines.Count(", not a font") + oLines.Count(", not a menu package or font"), 1u);
        EXPECT_EQ(GUI_fn_lKelstBlockCount(), lBlocks);
    }
}

// A font whose file is on its way when its package is unloaded is still
// read (another package may share it), without the package; when the menus
// close, the request goes with them and the callback that arrives in the
// menus started again reads nothing.
TEST_F(GuiMenuEngineTest, ALateFontCallbackTouchesNothingThatWent)
{
    for (bool bClose : {false, true}) {
        SCOPED_TRACE(bClose ? "menus closed" : "package unloaded");
        kelst::Package* poPackage = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kAlpha, false));
        ASSERT_NE(poPackage, nullptr);
        GUI_cl_PixmapFont* poFont = new GUI_cl_PixmapFont;
        GUI_cl_FileKey oKey;
        oKey.vSetKey(kFont);
        // The font is tied to the package and has a name long enough to need a block, so the
        // request holds two things that could outlive their owner.
        ASSERT_TRUE(poFont->Load(&oKey, kLongFontName, poPackage));
        ASSERT_EQ(Pending(), 1u);
        EXPECT_EQ(GUI_fn_ulFontRequestCount(), 1u);
        if (bClose) {
            GUI_fn_vCloseMenus();
            EXPECT_EQ(GUI_fn_ulFontRequestCount(), 0u);
            GUI_fn_vInitMenus();
            // The old menu object went with the close, so the fixture's pointer has to follow the
            // new one before it is used again.
            m_poEngine = GUI_fn_poGetMenuEngine();
        } else {
            m_poEngine->UnloadPackage(poPackage);
        }
        // Neither way takes the load out of the loader's queue. After a close the menus' own
        // request is gone, yet its callback will still be called.
        EXPECT_EQ(Pending(), 1u);
        LOA_fn_vWaitForAllLoads();
        // After the unload the font is still there and gets its five glyphs. After the close the
        // callback finds no request, so the font stays empty although it is still alive.
        EXPECT_EQ(poFont->GetGlyphCount(), bClose ? 0u : 5u);
        EXPECT_EQ(GUI_fn_ulFontRequestCount(), 0u);
        EXPECT_EQ(GUI_fn_rstMemorySource().pData, nullptr);
        // The font was made by the test, so neither the unload nor the close deletes it.
        delete poFont;
        GUI_fn_lCloseAllMenus(1);
    }
}

TEST_F(GuiMenuEngineTest, TheVisitorFactoryReportsAMissingPackageOrRootAndMakesTheGamesReader)
{
    RecordingAsserts oAsserts;
    kelst::SetAssertManager(&oAsserts);
    GUI_cl_VisitorFactory oFactory;
    // With everything null the factory reports what is missing but still makes a reader, so the
    // caller always has an object to delete here.
    kelst::BinaryLoadVisitor* poVisitor = oFactory.CreateBinaryLoadVisitor(nullptr, nullptr, nullptr);
    EXPECT_NE(dynamic_cast<GUI_BinaryLoadVisitorKOVA*>(poVisitor), nullptr);
    delete poVisitor;
    // Put back before the recorder goes out of scope, so that no later report reaches a dead
    // object.
    kelst::SetAssertManager(nullptr);
    // At least two, as more reports may follow; the order of the first two is what is fixed.
    ASSERT_GE(oAsserts.m_aTexts.size(), 2u);
    EXPECT_EQ(oAsserts.m_aTexts[0], "package");
    EXPECT_EQ(oAsserts.m_aTexts[1], "rootFileName");
}

TEST_F(GuiMenuEngineTest, ATextureWithoutAKeyLoadsNothingAndHasNoSize)
{
    GUI_cl_Texture oTexture;
    GUI_cl_FileKey oKey;
    // No key has been set yet, which is a different case from the key below that is set but not in
    // the big file.
    EXPECT_FALSE(oTexture.Load(&oKey));
    oKey.vSetKey(kAbsent);
    EXPECT_FALSE(oTexture.Load(&oKey));
    // Without a texture the size is answered as zero, so a caller can ask for it after a failed
    // load.
    EXPECT_EQ(oTexture.GetWidth(), 0u);
    EXPECT_EQ(oTexture.GetHeight(), 0u);
    EXPECT_EQ(oTexture.pstGetTexture(), nullptr);
}

TEST_F(GuiMenuEngineTest, ClosingAllMenusEmptiesEveryStackAndKeepsThePackagesUnlessAsked)
{
    kelst::Page* poFirst = nullptr;
    kelst::Page* poSecond = nullptr;
    ASSERT_NE(LoadPages(&poFirst, &poSecond), nullptr);
    ASSERT_TRUE(poFirst && poSecond);
    // Four places on three stacks, filled with two pages: the same page may stand on several
    // stacks at once.
    m_poEngine->poGetDisplayStack(0)->Push(poFirst, true, 0);
    m_poEngine->poGetDisplayStack(0)->Push(poSecond, true, 0);
    m_poEngine->poGetDisplayStack(2)->Push(poFirst, false, 0);
    m_poEngine->poGetInputStack(1)->Push(poSecond, false, 0);
    // Places are counted and not pages: two on display stack 0, one on display stack 2 and one on
    // input stack 1 make 4.
    EXPECT_EQ(GUI_fn_lCloseAllMenus(0), 4);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(m_poEngine->poGetDisplayStack(i)->GetPageCount(), 0u);
        EXPECT_EQ(m_poEngine->poGetInputStack(i)->GetPageCount(), 0u);
    }
    EXPECT_EQ(Listed(), 1u);
    EXPECT_EQ(Banked(), 1u);

    // A page of a higher layer goes too.
    m_poEngine->poGetDisplayStack(1)->Push(poSecond, false, 3);
    EXPECT_EQ(GUI_fn_lCloseAllMenus(0), 1);
    EXPECT_EQ(m_poEngine->poGetDisplayStack(1)->GetPageCount(), 0u);

    m_poEngine->poGetInputStack(0)->Push(poFirst, false, 0);
    // The page is still on a stack when its package is to be unloaded, so the close must take it
    // off as well: it counts 1, and the list and the bank end up empty.
    EXPECT_EQ(GUI_fn_lCloseAllMenus(1), 1);
    EXPECT_EQ(Listed(), 0u);
    EXPECT_EQ(Banked(), 0u);
}

}  // namespace
