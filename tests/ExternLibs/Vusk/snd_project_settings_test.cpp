/*
 * Follows values from a project description into the settings record and out again through the
 * query functions. Most tests start the mixer, write a VuskProject, start it and then read back
 * settings, tables, sound textures, the default roll-off or channel volumes; others work on the
 * record without a project. Ending the project and freeing the settings are separate steps, and
 * the tests that restart or look for built-in values depend on that. Faults are read from m_Errors
 * by report number.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"
#include "ExternLibs/Vusk/snd_bad_roll_offs.h"
#include "ExternLibs/Vusk/snd_project_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace snd_project_test;

class SndProjectSettingsTest : public ProjectFixture {
protected:
    // Makes a table record of ulSize zero bytes with its first two words set; ulSize must be at
    // least 8. The lookups below match on the first word, the id.
    static Bytes Record(u32 ulSize, u32 ulFirst, u32 ulSecond)
    {
        Bytes record(ulSize, 0);
        std::memcpy(record.data(), &ulFirst, 4);
        std::memcpy(record.data() + 4, &ulSecond, 4);
        return record;
    }
};

// Two queries give two equal reports, so this fault is not held back after its first report. The
// answer is 0 each time.
TEST_F(SndProjectSettingsTest, AnObstructionFactorNeverSetIsReportedAtEachQuery)
{
    EXPECT_EQ(SND_fn_fGetObstructionLFRatio(), 0.0f);
    EXPECT_EQ(SND_fn_fGetObstructionLFRatio(), 0.0f);
    EXPECT_EQ(Texts(15), (std::vector<std::string>{"Project is too old, cannot retrieve Obstruction factor",
                                                   "Project is too old, cannot retrieve Obstruction factor"}));
}

TEST_F(SndProjectSettingsTest, TheDescriptionsValuesReachTheMixer)
{
    StartMixer();
    VuskProject project;
    // The numbers are byte offsets in the description. Each one gets a different value, so a
    // setting read from the wrong offset shows up in the checks below.
    project.Float(148, 0.25f).Word(144, 3).Word(192, 0x8000).Word(196, 1).Float(204, 800.0f);
    // Two tables of words indexed alike: entry 4 lies 4 * 4 = 16 bytes in, at 292 for the fade
    // time and at 316 for its curve.
    project.Word(276 + 4 * 4, 0x20000).Word(300 + 4 * 4, 7);
    project.reverbPresets = {Record(112, 11, 0), Record(112, 12, 0)};
    // The id is signed for the lookup: the word 0xFFFFFFFF is found as material -1, so -1 is an
    // ordinary id here and not a mark for none.
    project.occlusionMaterials = {Record(44, u32(-1), 1), Record(44, 4, 0)};
    ASSERT_EQ(StartProject(project), SND_C_hrOk);
    EXPECT_EQ(SND_fn_fGetObstructionLFRatio(), 0.25f);
    EXPECT_TRUE(Texts(15).empty());
    // The mixer's names for them, called directly.
    EXPECT_EQ(SND_fn_lGetProjectStreamParam(), 3);
    EXPECT_EQ(SND_fn_lGetProjectStreamParam2(), 0x8000);
    const SND_st_OcclusionSettings* pOcclusion = SND_fn_pstGetOcclusionSettings();
    EXPECT_EQ(pOcclusion->m_ulEnabled, 1u);
    EXPECT_EQ(pOcclusion->m_fObstructionCutoffNone, 800.0f);
    ASSERT_NE(SND_fn_pstFindReverbPreset(12), nullptr);
    EXPECT_EQ(SND_fn_pstFindReverbPreset(12)->m_ulId, 12u);
    EXPECT_EQ(SND_fn_pstFindReverbPreset(13), nullptr);
    ASSERT_NE(SND_fn_pstFindOcclusionMaterial(-1), nullptr);
    EXPECT_EQ(SND_fn_pstFindOcclusionMaterial(-1)->m_ulEnabled, 1u);
    EXPECT_EQ(SND_fn_pstFindOcclusionMaterial(5), nullptr);
    EXPECT_EQ(SND_fn_rGetDefaultFadeTime(4), 0x20000);
    EXPECT_EQ(SND_fn_ulGetDefaultFadeCurve(4), 7u);
    EXPECT_EQ(SND_fn_lGetProjectDataLoadMode(), SND_C_lLoadModeAtomic);
}

TEST_F(SndProjectSettingsTest, NothingIsKeptBeforeTheRecordIsMade)
{
    // Frees the record that the fixture's start leaves behind, so the two setters that follow have
    // nowhere to write and must do nothing.
    SND_fn_vFreeProjectSettings();
    SND_fn_vSetProjectValue(SND_C_ulProjStreamCountOffset, 4);
    SND_fn_vSetProjectTable112(Record(112, 1, 0).data(), 1);
    EXPECT_EQ(SND_fn_lGetProjectStreamParam(), 0);
    EXPECT_EQ(SND_fn_pstFindReverbPreset(1), nullptr);
    // The stream buffer value counts only once the stream count is set.
    SND_fn_bInitProjectSettings();
    SND_fn_vSetProjectValue(SND_C_ulProjStreamBufferOffset, 9);
    EXPECT_EQ(SND_fn_lGetProjectStreamParam2(), 0);
    // Setting the count to 0 is enough to count as set: the 9 stored earlier, which read as 0
    // until now, becomes visible.
    SND_fn_vSetProjectValue(SND_C_ulProjStreamCountOffset, 0);
    EXPECT_EQ(SND_fn_lGetProjectStreamParam2(), 9);
    EXPECT_EQ(SND_fn_pstGetOcclusionSettings()->m_fObstructionCutoffFull, 20000.0f);
}

TEST(SndProjectSettings, MemoryClassAlignments)
{
    // Indexed by memory class: class 1 needs 64, classes 3 and 7 need 32, and 0 stands for the
    // others.
    const s32 alExpected[] = {0, 64, 0, 32, 0, 0, 0, 32, 0};
    for (u32 ulClass = 0; ulClass < 9; ++ulClass)
        EXPECT_EQ(SND_fn_lGetMemoryClassAlignment(ulClass), alExpected[ulClass]) << ulClass;
}

TEST_F(SndProjectSettingsTest, SoundTextures)
{
    StartMixer();
    VuskProject project;
    // The third word is a float given by its bits: 0x3F800000 is 1.0 and 0x40000000 is 2.0, the
    // speed checked for texture 9 below.
    project.soundTextures = {{7, 0x20000031, 0x3F800000, 5}, {9, 0x20000032, 0x40000000, 6}};
    ASSERT_EQ(StartProject(project), SND_C_hrOk);
    s32 alIds[4] = {-1, -1, -1, -1};
    // The second argument is the room in the array. With no room nothing is written, and the -1
    // put there beforehand stays.
    EXPECT_EQ(SND_fn_lGetSoundTextureIdArray(alIds, 0), 0u);
    EXPECT_EQ(alIds[0], -1);
    EXPECT_EQ(SND_fn_lGetSoundTextureIdArray(alIds, 4), 2u);
    EXPECT_EQ(alIds[1], 9);
    // The result is the number of ids written, not the number that exist: room for one gives 1
    // although there are two.
    EXPECT_EQ(SND_fn_lGetSoundTextureIdArray(alIds, 1), 1u);
    EXPECT_EQ(SND_fn_lGetSoundTextureId("wood"), -2);
    // The atomic start gave each a handle to its object's entry (not loaded).
    const _tdstSoundTexture* pTexture = SND_fn_pstFindSoundTextureRecord(9);
    ASSERT_NE(pTexture, nullptr);
    ASSERT_NE(pTexture->m_ulHandle, 0u);
    EXPECT_EQ(SND_fn_pGetObjectManager()->GetEntry(pTexture->m_ulHandle)->m_ulId, 0x20000032u);
    const SND_st_SoundTexture* pView = SND_fn_pstFindSoundTexture(9);
    ASSERT_NE(pView, nullptr);
    // The two lookups describe the same texture: the view's sample is the handle kept in the
    // record.
    EXPECT_EQ(pView->m_ulSample, pTexture->m_ulHandle);
    EXPECT_EQ(pView->m_fReferenceSpeed, 2.0f);
    EXPECT_EQ(SND_fn_pstFindSoundTexture(8), nullptr);
}

// Two full rounds of start and end. A handle left over from the first round would keep an entry in
// the object table and be reported under number 0.
TEST_F(SndProjectSettingsTest, EndingAndRestartingLeavesNoTextureHandleBehind)
{
    StartMixer();
    VuskProject project;
    project.soundTextures = {{7, 0x20000031, 0, 0}};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(StartProject(project), SND_C_hrOk);
        EXPECT_NE(SND_fn_pstFindSoundTextureRecord(7)->m_ulHandle, 0u);
        EXPECT_TRUE(SND_fn_bDesInitDataLoadSnd());
    }
    // The object table was found empty each time it went.
    EXPECT_TRUE(Texts(0).empty());
    EXPECT_EQ(SND_fn_pstGetSoundTextureList()->m_ulCount, 0u);
}

TEST_F(SndProjectSettingsTest, TheProjectsRollOffIsTheDefaultUntilItsSettingsAreFreed)
{
    StartMixer();
    VuskProject project;
    // Four floats in a row: saturation distance, maximum distance, fade start and fade end. The
    // saturation and maximum differ from the built-in 0.5 and -1, so a project value cannot be
    // mistaken for a default.
    project.Float(SND_C_ulProjRollOffOffset, 4.0f).Float(SND_C_ulProjRollOffOffset + 4, 30.0f);
    project.Float(SND_C_ulProjRollOffOffset + 8, -1.0f).Float(SND_C_ulProjRollOffOffset + 12, -1.0f);
    ASSERT_EQ(StartProject(project), SND_C_hrOk);
    _RollOffParam stRead = {};
    SND_fn_vGetDefaultRollOff(&stRead);
    EXPECT_EQ(stRead.fDistSatur, 4.0f);
    EXPECT_EQ(stRead.fDistMax, 30.0f);
    // The project is ended first and its settings freed after it; the built-in distances are
    // checked only once both are done.
    EXPECT_TRUE(SND_fn_bDesInitDataLoadSnd());
    SND_fn_vFreeProjectSettings();
    // Gone with the settings: the built-in distances again.
    SND_fn_vGetDefaultRollOff(&stRead);
    EXPECT_EQ(stRead.fDistSatur, 0.5f);
    EXPECT_EQ(stRead.fDistMax, -1.0f);
    EXPECT_EQ(stRead.fFadeStart, -1.0f);
    EXPECT_EQ(stRead.fFadeEnd, -1.0f);
}

// A project's roll-off the distance door refuses does not become the
// default: the built-in one plays, and one line names the project.
TEST_F(SndProjectSettingsTest, ARefusedProjectRollOffLeavesTheBuiltInDefaultWithOneLine)
{
    StartMixer();
    for (const snd_roll_offs::BadRollOff& c : snd_roll_offs::kBadRollOffs) {
        // The table of bad roll-offs is shared with other checks, so rows this door does not
        // refuse are passed over.
        if (!SND_fn_szDefaultRollOffFault(&c.stRollOff))
            continue;  // a saturation beyond the maximum drops the maximum
        SCOPED_TRACE(c.szName);
        // Reports pile up over the rows, so counting starts from the number already there.
        const u32 ulMark = static_cast<u32>(m_Errors.All().size());
        VuskProject project;
        project.Float(SND_C_ulProjRollOffOffset, c.stRollOff.fDistSatur)
            .Float(SND_C_ulProjRollOffOffset + 4, c.stRollOff.fDistMax)
            .Float(SND_C_ulProjRollOffOffset + 8, c.stRollOff.fFadeStart)
            .Float(SND_C_ulProjRollOffOffset + 12, c.stRollOff.fFadeEnd);
        ASSERT_EQ(StartProject(project), SND_C_hrOk);
        _RollOffParam stRead = {};
        SND_fn_vGetDefaultRollOff(&stRead);
        // All four values must be the built-in ones; a mix of project and built-in distances would
        // fail.
        EXPECT_EQ(stRead.fDistSatur, 0.5f);
        EXPECT_EQ(stRead.fDistMax, -1.0f);
        EXPECT_EQ(stRead.fFadeStart, -1.0f);
        EXPECT_EQ(stRead.fFadeEnd, -1.0f);
        u32 ulLines = 0;
        const std::vector<snd_fake::SoundError> all = m_Errors.All();
        // rfind with position 0 can match only at the start of the text, so the line has to begin
        // with "Project ".
        for (size_t i = ulMark; i < all.size(); ++i)
            if (all[i].m_ulNumber == 8 && all[i].m_Text.rfind("Project ", 0) == 0 &&
                all[i].m_Text.find(": default RollOff's ") != std::string::npos)
                ++ulLines;
        EXPECT_EQ(ulLines, 1u);
        // Ends the project and drops its settings, so the next row can start a project and finds
        // the defaults again.
        EXPECT_TRUE(SND_fn_bDesInitDataLoadSnd());
        SND_fn_vFreeProjectSettings();
    }
}

TEST_F(SndProjectSettingsTest, MultitrackChannelVolumes)
{
    StartMixer();
    VuskProject project;
    project.mttChannels = {{"music", 3}, {"ambience", 8}};
    ASSERT_EQ(StartProject(project), SND_C_hrOk);
    EXPECT_NE(SND_fn_pGetMTTChannelVolume(8), nullptr);
    EXPECT_NE(SND_fn_pGetMTTChannelVolume(3), SND_fn_pGetMTTChannelVolume(8));
    EXPECT_TRUE(Texts(8).empty());
    // Players ask at every lap and volume change: each missing id is said
    // once for each multitrack asking for it, naming both; a second
    // multitrack naming the same missing id is a fault of its own.
    for (u32 i = 0; i < 1000; ++i) {
        // 3000 of these calls fail but only three lines are expected, because a report is held
        // back by the pair of channel id and multitrack. Channel 4 is therefore reported twice,
        // once without a multitrack and once for 0x3000c002.
        EXPECT_EQ(SND_fn_pGetMTTChannelVolume(4), nullptr);
        EXPECT_EQ(SND_fn_pGetMTTChannelVolume(5, 0x3000c001), nullptr);
        EXPECT_EQ(SND_fn_pGetMTTChannelVolume(4, 0x3000c002), nullptr);
        EXPECT_NE(SND_fn_pGetMTTChannelVolume(3, 0x3000c003), nullptr);
    }
    EXPECT_EQ(Texts(8), (std::vector<std::string>{
                            "Trying to access volume information on an invalid MTTChannelID: 4.",
                            "Trying to access volume information on an invalid MTTChannelID: 5 (multitrack 0x3000c001).",
                            "Trying to access volume information on an invalid MTTChannelID: 4 (multitrack 0x3000c002).",
                        }));
}

}  // namespace
