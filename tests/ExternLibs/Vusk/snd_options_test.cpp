/*
 * Checks how sound options are read from and written to VUSK.INI, with a temporary folder as the
 * soft directory. SetUp points the library at that folder, a test may first put its own file
 * there, and SND_fn_vReadIniOptions runs before anything is fetched or checked. Error reports
 * gather in m_Errors, where tests look them up by number.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_options.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class SND_Options : public ::testing::Test {
protected:
    void SetUp() override
    {
        SND_fn_vSetSoftDirectory(m_Folder.Path().c_str());
    }
    // The soft directory is set through a free function, so it outlasts the fixture and has to be
    // reset. m_Folder is a member, so it still exists while the debug library is freed.
    void TearDown() override
    {
        SND_fn_vFreeDebugLibrary();
        SND_fn_vSetSoftDirectory("");
    }
    snd_fake::TemporaryFolder m_Folder;
    snd_fake::SoundErrors m_Errors;
};

TEST_F(SND_Options, KeysAreReadBackFromTheSoftDirectorysFile)
{
    SND_fn_vReadIniOptions();
    EXPECT_EQ(std::string(SND_fn_szGetOptionsPath()), m_Folder.Path() + "\\VUSK.INI");
    char acValue[32];
    EXPECT_FALSE(SND_fn_bGetOptions("Sound Manager Options", "NB_AUDIBLE_VOICES", acValue, sizeof acValue));
    EXPECT_STREQ(acValue, "None");
    SND_fn_vSetOptions("Sound Manager Options", "NB_AUDIBLE_VOICES", "64");
    // Section and key match whatever their case: both were stored with capitals.
    EXPECT_TRUE(SND_fn_bGetOptions("sound manager options", "nb_audible_voices", acValue, sizeof acValue));
    EXPECT_STREQ(acValue, "64");
    EXPECT_TRUE(m_Errors.All().empty());
    EXPECT_EQ(SND_fn_vGetHModuleDbg(), nullptr);
    EXPECT_EQ(SND_fn_bTestSnd_Win32(), 1u);
}

TEST_F(SND_Options, AReadOnlyFileIsReportedAndKept)
{
    m_Folder.Write("VUSK.INI", "[Options]\r\nA=1\r\n");
    chmod((m_Folder.Path() + "/VUSK.INI").c_str(), 0444);
    SND_fn_vReadIniOptions();
    SND_fn_vSetOptions("Options", "A", "2");
    const auto reports = m_Errors.Numbered(8);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text, "Cannot change options in VUSK.INI (check if file has write access).");
    char acValue[8];
    EXPECT_TRUE(SND_fn_bGetOptions("Options", "A", acValue, sizeof acValue));
    EXPECT_STREQ(acValue, "1");
}

TEST_F(SND_Options, TheDebugSwitchLoadsTheDebugLibraryFromTheSoftDirectory)
{
    m_Folder.Write("VUSK.INI", "[Options]\nSUPERVISATER_ON_OFF=on\n");
    SND_fn_vReadIniOptions();
    // The folder holds no SNDdbgV.DLL, so the load fails, the handle stays null and error 17
    // carries the path tried.
    EXPECT_EQ(SND_fn_vGetHModuleDbg(), nullptr);
    const auto reports = m_Errors.Numbered(17);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text, m_Folder.Path() + "\\SNDdbgV.DLL");
}

}  // namespace
