/*
 * Checks how a project object is loaded, started, queried and ended. Descriptions are edited as
 * VuskProject values, written to an image and then either started through the fixture or handed to
 * the object factory directly. A successful start needs the mixer, and only one project can run at
 * a time, so a test that starts several ends each with SND_fn_bDesInitDataLoadSnd. Refusals are
 * checked both by result and by the exact text reported.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_banks.h"
#include "ExternLibs/Vusk/snd_project_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace snd_project_test;

class SndProjectTest : public ProjectFixture {};

// Each row changes one default description, starts it, compares the result, the reports and the
// load mode, and then ends the project so that the next row begins with none.
TEST_F(SndProjectTest, StartsOrRefusesByItsDescription)
{
    const char kObsolete[] = "ERROR: Obsolete project file; VUSK's version and project's version doesn't match.";
    const char kNameLength[] =
        "ERROR: Obsolete project file; VUSK's name length and project's name length doesn't match.";
    const char kNoLanguage[] = "ERROR: This project is localised and you have not set any language.";
    const char kOnlyAtomic[] = "Configuration allows only atomic loading mode";
    // A null text means that no report of that number may appear, not that the text is ignored.
    const struct {
        const char* szName;
        std::function<void(VuskProject&)> change;
        bool bMixer;
        s32 lResult;
        const char* szError13;  // or null
        const char* szError8;   // or null
    } cases[] = {
        {"without the mixer the renderer refuses it", [](VuskProject&) {}, false, SND_C_hrFail, nullptr, nullptr},
        {"an atomic project", [](VuskProject&) {}, true, SND_C_hrOk, nullptr, nullptr},
        {"the mode name in lower case", [](VuskProject& p) { p.mode = "atomic"; }, true, SND_C_hrOk, nullptr,
         nullptr},
        {"an older version", [](VuskProject& p) { p.version = 0x001B0000; }, true, SND_C_hrFail, kObsolete, nullptr},
        {"an all-0xFF project id with name length 31",
         [](VuskProject& p) {
             // With an id of sixteen 0xFF bytes the name length is compared, and 31 is refused.
             p.projectId.fill(0xFF);
             p.nameLength = 31;
         },
         true, SND_C_hrFail, kNameLength, nullptr},
        {"another project id ignores the name length",
         [](VuskProject& p) {
             // One byte away from all 0xFF, and the same length of 31 is accepted.
             p.projectId.fill(0xFF);
             p.projectId[15] = 0xFE;
             p.nameLength = 31;
         },
         true, SND_C_hrOk, nullptr, nullptr},
        {"localised without a language", [](VuskProject& p) { p.localised = 1; }, true, SND_C_hrFail, kNoLanguage,
         nullptr},
        {"MAP, which starts the map mode in the atomic mode", [](VuskProject& p) { p.mode = "MAP"; }, true,
         SND_C_hrOk, nullptr, kOnlyAtomic},
        {"BANK, which starts the bank machines in the atomic mode", [](VuskProject& p) { p.mode = "Bank"; }, true,
         SND_C_hrOk, nullptr, kOnlyAtomic},
        {"PACKAGE", [](VuskProject& p) { p.mode = "PACKAGE"; }, true, SND_C_hrOk, nullptr, nullptr},
        {"an unknown mode name", [](VuskProject& p) { p.mode = "ATOMICS"; }, true, SND_C_hrFail, nullptr, nullptr},
    };
    // -1 is the mode while no project is running; the same value is expected after each row.
    EXPECT_EQ(SND_fn_lGetProjectDataLoadMode(), -1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // The row without the mixer has to stay first: once another row has started the mixer, it
        // runs for the rest of the loop.
        if (c.bMixer && !m_pManager)
            StartMixer();
        // Taken before the start, so expectText sees just this row's reports.
        const size_t mark = Mark();
        VuskProject project;
        c.change(project);
        EXPECT_EQ(StartProject(project), c.lResult);
        // A failed ASSERT leaves only this lambda, not the test, so the remaining checks of the
        // row still run.
        const auto expectText = [&](u32 ulNumber, const char* szText) {
            const auto reported = Since(mark, ulNumber);
            ASSERT_EQ(reported.size(), szText ? 1u : 0u);
            if (szText) {
                EXPECT_EQ(reported[0].m_Text, szText);
            }
        };
        expectText(13, c.szError13);
        expectText(8, c.szError8);
        // PACKAGE is the one name here that leads to another mode; "MAP" and "Bank" succeed but
        // run as atomic.
        const s32 lMode = project.mode == "PACKAGE" ? SND_C_lLoadModePackage : SND_C_lLoadModeAtomic;
        EXPECT_EQ(SND_fn_lGetProjectDataLoadMode(), c.lResult == SND_C_hrOk ? lMode : -1);
        EXPECT_EQ(SND_fn_bIsProjectInitialized(), c.lResult == SND_C_hrOk);
        // Ending answers true only if the start succeeded, so a refused start must leave nothing
        // to end.
        EXPECT_EQ(SND_fn_bDesInitDataLoadSnd(), c.lResult == SND_C_hrOk);
        EXPECT_EQ(SND_fn_lGetProjectDataLoadMode(), -1);
    }
}

TEST_F(SndProjectTest, ALocalisedProjectStartsWithALanguage)
{
    StartMixer();
    // Must come before the start, which is refused for a localised project while no language is
    // set.
    SND_fn_vSetCurrentLangDirectory("english");
    VuskProject project;
    project.localised = 1;
    EXPECT_EQ(StartProject(project), SND_C_hrOk);
    EXPECT_TRUE(SND_fn_bIsProjectLocalised());
}

// The second start must fail and leave the running project as it was.
TEST_F(SndProjectTest, ASecondStartIsRefused)
{
    StartMixer();
    VuskProject project;
    // The two ids are marked at opposite ends, byte 0 and byte 15, so that mixing them up or
    // cutting one short would show.
    project.projectId[0] = 0x42;
    project.secondId[15] = 0x43;
    ASSERT_EQ(StartProject(project), SND_C_hrOk);
    EXPECT_EQ(SND_fn_pGetProjectId()[0], 0x42);
    EXPECT_EQ(SND_fn_pGetSecondProjectId()[15], 0x43);
    // Refused although the description itself is valid; the reason is the project already running.
    EXPECT_EQ(StartProject(VuskProject()), SND_C_hrFail);
    EXPECT_EQ(Texts(8), std::vector<std::string>{"Project already initialized."});
    EXPECT_EQ(SND_fn_lGetProjectDataLoadMode(), SND_C_lLoadModeAtomic);
}

// Each row damages one table or offset. The load must fail with a null object and one report that
// names the fault.
TEST_F(SndProjectTest, ADamagedDescriptionDoesNotLoad)
{
    const char kOutside[] = "ERROR: Error reading, a table of the project lies outside its table data.";
    const struct {
        const char* szName;
        std::function<void(VuskProject&)> change;
        const char* szText;
        // Rows that leave these out get 0 from the default initialisers, and then the image is not
        // touched.
        u32 ulPatchOffset = 0;  // an image word changed after writing, when not 0
        u32 ulPatchValue = 0;
    } cases[] = {
        {"an empty SndToc", [](VuskProject& p) { p.emptySndToc = true; }, "ERROR: Error reading, Size of SndToc is 0."},
        {"reverb presets past the data", [](VuskProject& p) { p.tableOverrides[208] = {0, 100}; }, kOutside},
        {"textures at an offset past the data", [](VuskProject& p) { p.tableOverrides[232] = {0xFFFFFFF0u, 1}; },
         kOutside},
        {"a SndToc past the data", [](VuskProject& p) { p.tableOverrides[248] = {1024, 4}; }, kOutside},
        {"a bank set's entries past the data", [](VuskProject& p) { p.bankSets = {{"set", {"bank"}}}; }, kOutside,
         36 + 376 + 40, 0x7FFFFFF0u},
        {"a table data offset past the payload", [](VuskProject& p) { p.tableOverrides[184] = {100000, 0}; },
         "ERROR: Error reading, the table data lies outside the project object 0x40000000."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const size_t mark = Mark();
        VuskProject project;
        c.change(project);
        Bytes image = KovaTools::WriteVuskProject(project);
        // Used by the bank set row: it overwrites the word at 36 + 376 + 40 = 452 in the finished
        // image, so that the set's entries point far outside the data.
        if (c.ulPatchOffset)
            std::memcpy(image.data() + c.ulPatchOffset, &c.ulPatchValue, 4);
        // Calls the factory without the object manager, so its result code, the pointer and the
        // reports can be checked directly.
        VuskObjectFactory factory;
        void* pObject = nullptr;
        u32 ulTag = 0;
        EXPECT_EQ(factory.LoadObjectFromMemory(SND_C_ulProjectSettingsId, image.data(), u32(image.size()), &pObject,
                                               &ulTag),
                  SND_C_hrFail);
        EXPECT_EQ(pObject, nullptr);
        const auto reported = Since(mark, 13);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].m_Text, c.szText);
    }
}

// The same damage seen through the object manager: the handle holds no object, and starting the
// project from it is refused, as it is for an empty handle.
TEST_F(SndProjectTest, AnEmptySndTocFailsTheProjectObjectsLoad)
{
    VuskProject project;
    project.emptySndToc = true;
    const SNDObjectHandle hProject = Load(SND_C_ulProjectSettingsId, KovaTools::WriteVuskProject(project));
    EXPECT_EQ(hProject.GetObject(), nullptr);
    EXPECT_FALSE(SND_fn_bInitProject(hProject));
    EXPECT_FALSE(SND_fn_bInitProject(SNDObjectHandle()));
}

// Here the handle stays alive and its object loaded until the end of the test, unlike
// StartProject, which unloads the object at once.
TEST_F(SndProjectTest, InitProjectStartsTheLoadedObject)
{
    StartMixer();
    const SNDObjectHandle hProject = Load(SND_C_ulProjectSettingsId, KovaTools::WriteVuskProject(VuskProject()));
    EXPECT_TRUE(SND_fn_bInitProject(hProject));
    EXPECT_TRUE(SND_fn_bIsProjectInitialized());
}

// Lookups are tried before a project runs, where they fail with a report, and again afterwards.
TEST_F(SndProjectTest, LookupsByEditorId)
{
    const SNDObjectHandle hEarly = SND_fn_hGetSoundEventHandleFromEditorId(5u);
    EXPECT_TRUE(hEarly.IsEmpty());
    EXPECT_EQ(SND_fn_pstGetResFromEdIdSnd(5), nullptr);
    EXPECT_EQ(SND_fn_pGetBinEvent(5), 0u);
    EXPECT_EQ(SND_fn_pGetBinRes(5), 0u);
    // The texts stand in the order of the four calls above, one report for each.
    EXPECT_EQ(Texts(0), (std::vector<std::string>{
                            "ERROR: Cannot resolve event pointer with editor Id, project has not been initialized yet.",
                            "ERROR: Cannot resolve event pointer with editor Id, load mode is not valid.",
                            "ERROR: Cannot get binary event, load mode is not valid.",
                            "ERROR: Cannot get binary resource, load mode is not valid.",
                        }));
    StartMixer();
    ASSERT_EQ(StartProject(VuskProject()), SND_C_hrOk);
    const size_t mark = Mark();
    // 0xFFFFFFFF is the value for no id, and 0x10000005 already carries the type bits of an event;
    // both give an empty handle and a report.
    EXPECT_TRUE(SND_fn_hGetSoundEventHandleFromEditorId(0xFFFFFFFFu).IsEmpty());
    EXPECT_TRUE(SND_fn_hGetSoundEventHandleFromEditorId(0x10000005).IsEmpty());
    const auto reported = Since(mark, 0);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].m_Text, "Invalid Editor Id.");
    EXPECT_EQ(reported[1].m_Text, "Editor Id 0x10000005 shouldn't have SND_E_ADOT_MASK bits set.");
    // A plain editor id names its event's entry, loaded or not.
    const SNDObjectHandle hEvent = SND_fn_hGetSoundEventHandleFromEditorId(5u);
    ASSERT_FALSE(hEvent.IsEmpty());
    EXPECT_EQ(hEvent.GetObject(), nullptr);
    // The lookup adds the event bits itself: 5 becomes 0x10000005, the id under which the entry is
    // kept. The entry exists although no event has been loaded.
    EXPECT_EQ(SND_fn_pGetObjectManager()->GetEntry(hEvent.GetId())->m_ulId, 0x10000005u);
    EXPECT_TRUE(SND_fn_hGetSoundEventHandleFromSectionName("any").IsEmpty());
    EXPECT_EQ(SND_fn_pstGetResFromEdIdSnd(5), nullptr);
}

TEST_F(SndProjectTest, EventNamesNeedTheirSupport)
{
    StartMixer();
    ASSERT_EQ(StartProject(VuskProject()), SND_C_hrOk);
    EXPECT_EQ(SND_fn_ulGetEditorIdFromSoundEventName("boom"), 0xFFFFFFFFu);
    EXPECT_EQ(Texts(8), std::vector<std::string>{"ERROR: Check if you forget to enable the support of event name in "
                                                 "binary !"});
    // The running project has to be ended first, because a second start would be refused.
    SND_fn_bDesInitDataLoadSnd();
    VuskProject named;
    named.eventNames = 1;
    ASSERT_EQ(StartProject(named), SND_C_hrOk);
    EXPECT_EQ(SND_fn_ulGetEditorIdFromSoundEventName("boom"), 0xFFFFFFFFu);
    // With names enabled the answer is still 0xFFFFFFFF, but the report now says the name was not
    // found. back() reads the newest report, as the earlier one is still in the list.
    EXPECT_EQ(Texts(8).back(), "ERROR: Cannot find the following event boom in the *.et? table!");
}

TEST_F(SndProjectTest, EveryProjectCopiesItsBankSets)
{
    StartMixer();
    VuskProject project;
    // One set with two entries and one with none, so that both answers of the entry lookup are
    // covered.
    project.bankSets = {{"Level1", {"common", "forest"}}, {"Empty", {}}};
    ASSERT_EQ(StartProject(project), SND_C_hrOk);
    u32 ulSets = 0;
    const u8* pSets = SND_fn_pGetBankSetTable(&ulSets);
    ASSERT_EQ(ulSets, 2u);
    // The mode is 2 while this project runs and 1 again after it has ended.
    EXPECT_EQ(SND_fn_ulGetBankSetMode(), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(pSets), "Level1");
    EXPECT_EQ(SND_fn_ulObjectWord(pSets, SND_C_ulBankSetStateOffset), SND_C_ulBankSetUnloaded);
    u32 ulEntries = 0;
    const u8* pEntries = SND_fn_pGetBankSetEntries(pSets, &ulEntries);
    ASSERT_EQ(ulEntries, 2u);
    // Entries lie one after another at a fixed size, so the second name starts
    // SND_C_ulBankSetEntrySize bytes after the first.
    EXPECT_STREQ(reinterpret_cast<const char*>(pEntries + SND_C_ulBankSetEntrySize), "forest");
    EXPECT_EQ(SND_fn_ulObjectWord(pEntries, SND_C_ulBankEntryLoadOffset), 0u);
    // The second record is the empty set: it gives null and also sets the count, which still held
    // 2, to 0.
    EXPECT_EQ(SND_fn_pGetBankSetEntries(pSets + SND_C_ulBankSetRecordSize, &ulEntries), nullptr);
    EXPECT_EQ(ulEntries, 0u);
    SND_fn_bDesInitDataLoadSnd();
    EXPECT_EQ(SND_fn_pGetBankSetTable(&ulSets), nullptr);
    EXPECT_EQ(SND_fn_ulGetBankSetMode(), 1u);
}

// The object's address is compared before and after two language changes; a reload that moved the
// object would change it.
TEST_F(SndProjectTest, ALanguageChangeUnderANonLocalisedProjectReloadsNothing)
{
    StartMixer();
    ASSERT_EQ(StartProject(VuskProject()), SND_C_hrOk);
    const SNDObjectHandle hEvent = LoadEvent(VuskEvent::Make(0x61, 3));
    const void* pBefore = hEvent.GetObject();
    SND_fn_vSetCurrentLanguage("english");
    SND_fn_vSetCurrentLanguage("french");
    EXPECT_EQ(hEvent.GetObject(), pBefore);
    EXPECT_FALSE(SND_fn_bIsProjectLocalised());
}

}  // namespace
