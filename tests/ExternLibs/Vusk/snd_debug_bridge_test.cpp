/*
 * Checks the table that maps debug entry names to functions, either found in a loaded library or
 * built-in defaults. The fixture loads a small test library, and the tests bind tables to it or to
 * null, call entries through casts to their signatures, and read the library's audio mode to see
 * whether a call reached it. Error reports gathered by the fixture show which names were looked up
 * in vain. One test goes through the ini options and the process-wide table instead of a table of
 * its own.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_debug_bridge.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_options.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "kova_test_paths.h"

#include "platform/win32/win32_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

// The library built beside the tests: it supplies
// _dbgSND_fn_bIsSupervisaterActive (answers 1) and _dbgSND_fn_vSetAudioMode.
const std::string kModulePath = std::string(KOVA_BINARY_DIR) + "/tests/modules/snd_debug_module.so";

using Answer = std::uintptr_t (*)();
using TakesWord = void (*)(u32);

// The answer is taken at pointer width, so entries that answer a flag and entries that answer a
// pointer compare with the same 0. The name has to be one the table knows: Find gives null for
// others, and the result is called unchecked.
std::uintptr_t Ask(const SND_cl_DebugEntryPoints& table, const char* szName)
{
    return reinterpret_cast<Answer>(table.Find(szName))();
}

class SND_DebugBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hModule = LoadLibrary(kModulePath.c_str());
        ASSERT_NE(m_hModule, nullptr) << W32_fn_szLibraryErrorText();
    }
    void TearDown() override
    {
        // googletest runs TearDown even when the ASSERT in SetUp has failed, and then there is no
        // library to free.
        if (m_hModule)
            FreeLibrary(m_hModule);
    }
    // Asks the library directly, past any table, so it tells whether a call made through a table
    // landed in the library or in a default.
    u32 ModuleAudioMode() const
    {
        return reinterpret_cast<u32 (*)()>(GetProcAddress(m_hModule, "SndDebugModuleAudioMode"))();
    }

    // Allocations of the upper half's handles start the memory hooks; the
    // scope stops them again with the test.
    snd_fake::SoundMemoryScope m_Memory;
    HMODULE m_hModule = nullptr;
    snd_fake::SoundErrors m_Errors;
};

TEST_F(SND_DebugBridge, WithoutALibraryEveryEntryIsItsDefault)
{
    SND_cl_DebugEntryPoints table;
    EXPECT_FALSE(table.IsBound());
    // Binding to no library still counts as bound, which is what lets TheFirstBindingStays refuse
    // a library offered later.
    table.Bind(nullptr);
    EXPECT_TRUE(table.IsBound());
    std::set<std::string> names;
    for (u32 i = 0; i < SND_C_ulDebugEntryCount; ++i) {
        const SND_st_DebugEntryPoint& rEntry = table.Get(i);
        EXPECT_EQ(std::strncmp(rEntry.m_szName, "_dbgSND_fn_", 11), 0) << rEntry.m_szName;
        EXPECT_EQ(rEntry.m_pfnEntry, SND_cl_DebugEntryPoints::Default(rEntry.m_szName)) << rEntry.m_szName;
        names.insert(rEntry.m_szName);
    }
    // The set drops duplicates, so equal sizes mean that no name stands in the table twice.
    EXPECT_EQ(names.size(), SND_C_ulDebugEntryCount);
    for (const char* szName : {"_dbgSND_fn_bIsSupervisaterActive", "_dbgSND_fn_pstGetSelectedResource",
                               "_dbgSND_fn_bDoesSupervisaterSelectResource"})
        EXPECT_EQ(Ask(table, szName), 0u) << szName;
    reinterpret_cast<TakesWord>(table.Find("_dbgSND_fn_vSetAudioMode"))(3);
    // The 3 went to the default entry, so the loaded library still holds its starting mode.
    EXPECT_EQ(ModuleAudioMode(), 0u);
    EXPECT_EQ(table.Find("_dbgSND_fn_vNoSuchEntry"), nullptr);
    EXPECT_TRUE(m_Errors.All().empty());
}

TEST_F(SND_DebugBridge, TheFirstBindingStays)
{
    const struct {
        const char* szName;
        bool bFirstWithModule;
        bool bSecondWithModule;
    } cases[] = {
        {"without, then with the library", false, true},
        {"with, then without the library", true, false},
        {"with the library twice", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        SND_cl_DebugEntryPoints table;
        table.Bind(c.bFirstWithModule ? m_hModule : nullptr);
        // Taken between the two bindings: a first binding with the library has already reported
        // its missing names, and just the growth after that matters.
        const size_t reported = m_Errors.Numbered(8).size();
        table.Bind(c.bSecondWithModule ? m_hModule : nullptr);
        // The second binding looks nothing up.
        EXPECT_EQ(m_Errors.Numbered(8).size(), reported);
        EXPECT_EQ(Ask(table, "_dbgSND_fn_bIsSupervisaterActive"), c.bFirstWithModule ? 1u : 0u);
        reinterpret_cast<TakesWord>(table.Find("_dbgSND_fn_vSetAudioMode"))(7);
        EXPECT_EQ(ModuleAudioMode(), c.bFirstWithModule ? 7u : 0u);
        // The library stays loaded across the rows, so its mode is put back to 0 for the next one.
        // The call goes through GetProcAddress because the table may hold the default, which would
        // leave the mode at 7.
        reinterpret_cast<TakesWord>(GetProcAddress(m_hModule, "_dbgSND_fn_vSetAudioMode"))(0);
    }
}

TEST_F(SND_DebugBridge, EachNameTheLibraryLacksIsReportedAndDefaulted)
{
    SND_cl_DebugEntryPoints table;
    table.Bind(m_hModule);
    const auto reports = m_Errors.Numbered(8);
    // Two names are supplied by the library; each of the others gives one report.
    EXPECT_EQ(reports.size(), SND_C_ulDebugEntryCount - 2);
    // Names are asked in their decorated form: the bytes of their arguments.
    const struct {
        const char* szName;
        u32 ulBytes;
    } asked[] = {
        {"_dbgSND_fn_vKillSupervisater", 0},        {"_dbgSND_fn_vRefreshSupervisater", 0},
        {"_dbgSND_fn_vLaunchSupervisater", 4},      {"_dbgSND_fn_vUpdateMultiLayerInfo", 4},
        {"_dbgSND_fn_vAddSoundObjectType", 8},      {"_dbgSND_fn_vUpdateToolProcessTime", 8},
        {"_dbgSND_fn_vKillEventToObject2", 12},     {"_dbgSND_fn_vUnLoadBankSetASync", 12},
        {"_dbgSND_fn_vAddEventToObject", 16},       {"_dbgSND_fn_vSetSwitchObject", 16},
        {"_dbgSND_fn_vChangeVolumeObjectWithFade", 20}, {"_dbgSND_fn_vSetExtraParam", 20},
        {"_dbgSND_fn_vSendSoundRequest", 36},       {"_dbgSND_fn_vSendSoundRequestOnChannel", 36},
    };
    for (const auto& a : asked) {
        SCOPED_TRACE(a.szName);
        // The number after the @ counts 4 bytes for each argument: _dbgSND_fn_vSendSoundRequest
        // takes nine, hence 36. The module path is cut to its first 80 characters, so a longer
        // build path still matches.
        const std::string text = std::string("Function cannot be loaded dynamically:\n") + a.szName + "@" +
                                 std::to_string(a.ulBytes) + "\nfrom module " + kModulePath.substr(0, 80);
        bool bFound = false;
        for (const auto& r : reports)
            bFound = bFound || r.m_Text == text;
        EXPECT_TRUE(bFound) << text;
        EXPECT_EQ(table.Find(a.szName), SND_cl_DebugEntryPoints::Default(a.szName));
    }
    // The two the library has are never reported.
    for (const auto& r : reports) {
        EXPECT_EQ(r.m_Text.find("_dbgSND_fn_bIsSupervisaterActive@"), std::string::npos);
        EXPECT_EQ(r.m_Text.find("_dbgSND_fn_vSetAudioMode@"), std::string::npos);
    }
    // Missing names do not spoil the binding: the entries that were found still lead into the
    // library.
    EXPECT_EQ(Ask(table, "_dbgSND_fn_bIsSupervisaterActive"), 1u);
}

TEST_F(SND_DebugBridge, DefaultsGiveBackTheHandleTheyReceive)
{
    snd_fake::UpperHalfScope upperHalf;
    int object = 0;
    const u32 ulEntry = upperHalf.AddObject(&object);
    SNDObjectHandle hHandle(ulEntry);
    // 2 is the resting count while hHandle lives. Every check below compares with it.
    ASSERT_EQ(upperHalf.ReferenceCount(ulEntry), 2u);
    SND_cl_DebugEntryPoints table;
    table.Bind(nullptr);

    using Only = void (*)(SNDObjectHandle);
    using Third = void (*)(u32, u32, SNDObjectHandle, u32, u32, u32, u32, u32, u32);
    using Fourth = void (*)(u32, u32, u32, SNDObjectHandle, u32, u32, u32, u32, u32);
    // The position picks the signature used for the call. With a wrong one the entry would take a
    // plain number for its handle.
    const struct {
        const char* szName;
        u32 ulPosition;  // of the handle among the arguments
    } cases[] = {
        {"_dbgSND_fn_vGetSoundEventDescription", 1},   {"_dbgSND_fn_vGetRollOffStaticParameter", 1},
        {"_dbgSND_fn_vStopEventBeforeUnloadSound", 1}, {"_dbgSND_fn_vGetLatestPlayingSoundRequest", 1},
        {"_dbgSND_fn_vGetLengthSoundEvent", 1},        {"_dbgSND_fn_vSendSoundRequest", 3},
        {"_dbgSND_fn_vSendSoundRequestOnChannel", 4},
    };
    // The count while the call's copy of the handle still exists, that is
    // before the end of the expression that made it.
    const auto countAfterCall = [&](SND_tdfnDebugEntry pfnEntry, u32 ulPosition, const SNDObjectHandle& hPassed) {
        // hPassed is a reference, so the lambda adds no copy of its own. Passing it by value to
        // the entry raises the count from 2 to 3, and the entry has to bring it back to 2 before
        // the comma's right side reads it.
        if (ulPosition == 1)
            return (reinterpret_cast<Only>(pfnEntry)(hPassed), upperHalf.ReferenceCount(ulEntry));
        if (ulPosition == 3)
            return (reinterpret_cast<Third>(pfnEntry)(1, 2, hPassed, 4, 5, 6, 7, 8, 9),
                    upperHalf.ReferenceCount(ulEntry));
        return (reinterpret_cast<Fourth>(pfnEntry)(1, 2, 3, hPassed, 5, 6, 7, 8, 9), upperHalf.ReferenceCount(ulEntry));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const SND_tdfnDebugEntry pfnEntry = table.Find(c.szName);
        // The copy's reference is given back inside the call, and only once.
        EXPECT_EQ(countAfterCall(pfnEntry, c.ulPosition, hHandle), 2u);
        // Now the copy itself is gone too. Had both the entry and the copy's destructor given the
        // reference back, this would read 1.
        EXPECT_EQ(upperHalf.ReferenceCount(ulEntry), 2u);
        // An empty handle holds no reference, so the entry must leave this object's count alone.
        EXPECT_EQ(countAfterCall(pfnEntry, c.ulPosition, SNDObjectHandle()), 2u);
    }
    EXPECT_EQ(hHandle.GetObject(), &object);
}

TEST_F(SND_DebugBridge, TheOptionsBindTheSoftDirectorysLibraryOnce)
{
    // Whatever bound it before unbound it again when it freed the library.
    ASSERT_FALSE(SND_fn_rGetDebugEntryPoints().IsBound());
    snd_fake::TemporaryFolder folder;
    // The options look for the library under this name in the soft directory, so the copy, the ini
    // file and the directory setting all have to be in place before the options are read.
    std::filesystem::copy_file(kModulePath, folder.Path() + "/SNDdbgV.DLL");
    folder.Write("VUSK.INI", "[Options]\nSUPERVISATER_ON_OFF=On\n");
    SND_fn_vSetSoftDirectory(folder.Path().c_str());
    SND_fn_vReadIniOptions();
    ASSERT_NE(SND_fn_vGetHModuleDbg(), nullptr);
    EXPECT_TRUE(m_Errors.Numbered(17).empty());
    // A reference to the process-wide table, so the checks after the library is freed see its new
    // state.
    const SND_cl_DebugEntryPoints& table = SND_fn_rGetDebugEntryPoints();
    EXPECT_TRUE(table.IsBound());
    EXPECT_EQ(Ask(table, "_dbgSND_fn_bIsSupervisaterActive"), 1u);
    // The missing names name the library by its path in the soft directory.
    const auto reports = m_Errors.Numbered(8);
    // ASSERT, since the next line reads the first report.
    ASSERT_EQ(reports.size(), SND_C_ulDebugEntryCount - 2);
    EXPECT_NE(reports[0].m_Text.find("SNDdbgV.DLL"), std::string::npos);
    // Read again: nothing is loaded or bound a second time.
    SND_fn_vReadIniOptions();
    EXPECT_EQ(m_Errors.Numbered(8).size(), reports.size());
    // Freed at the close: no entry is left pointing into the library.
    SND_fn_vFreeDebugLibrary();
    EXPECT_FALSE(table.IsBound());
    EXPECT_EQ(table.Find("_dbgSND_fn_bIsSupervisaterActive"),
              SND_cl_DebugEntryPoints::Default("_dbgSND_fn_bIsSupervisaterActive"));
    // The setting is process-wide and would otherwise go on naming this test's folder.
    SND_fn_vSetSoftDirectory("");
}

}  // namespace
