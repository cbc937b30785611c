/*
 * Checks themes as loaded resources of the object table, from the words in their blocks to the
 * sound that comes out. The tests load the parts, load a theme that names them, and then either
 * read its block or play it through the general voice calls. Loading turns the parts' ids into
 * those of the object table and replaces default fades with the project's. Playing goes through
 * the theme channels, one for each owner, and is refused with an error while a part is missing.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_resources.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"

#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "ExternLibs/Vusk/snd_resource_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace snd_resource_test;
using KovaTools::VuskThemePart;

class SndThemeResourcesTest : public ResourceFixture {
protected:
    static u32 Channels() { return SND_fn_pGetThemeChannelList()->GetCount(); }
};

TEST_F(SndThemeResourcesTest, ALoadedThemeHandsItsPartsToTheChannels)
{
    const SNDObjectHandle hFirst = MixedSample(0x301);
    const SNDObjectHandle hSecond = MixedSample(0x302);
    const SNDObjectHandle hEnd = MixedSample(0x303);
    // The first three numbers after a part's id are group start, group end and repeat count. The
    // arguments after the parts are the end part 0x303, the end flag 1 and the value 12.5, which
    // is read back below.
    SoundResource theme = KovaTools::VuskTheme(0x310, {{0x301, {1, 0, 2, 9}}, {0x302, {0, 1, 0, 9}}}, 0x303, 1, 12.5f);
    theme.words.push_back({68, 1});  // later passes start at the second part
    theme.words.push_back({72, 3});  // three passes
    const SNDObjectHandle hTheme = LoadResource(theme);
    ASSERT_NE(Block(hTheme)->m_ulLoaded, 0u);

    u32 ulCount = 0;
    const SND_st_ThemePartRecord* pParts = SND_fn_pstGetThemeParts(Block(hTheme), &ulCount);
    ASSERT_EQ(ulCount, 2u);
    // The block holds the id under which the part was loaded, not the plain 0x301 the theme was
    // written with.
    EXPECT_EQ(pParts[0].m_ulPart, hFirst.GetId());
    EXPECT_EQ(pParts[0].m_ulGroupStart, 1u);
    EXPECT_EQ(pParts[0].m_ulRepeatCount, 2u);
    EXPECT_EQ(pParts[1].m_ulPart, hSecond.GetId());
    EXPECT_EQ(pParts[1].m_ulGroupEnd, 1u);
    EXPECT_EQ(MemWord(hTheme, SND_C_ulThemeEndPartOffset), hEnd.GetId());
    EXPECT_EQ(MemWord(hTheme, SND_C_ulThemeStartIndexOffset), 1u);
    EXPECT_EQ(MemWord(hTheme, SND_C_ulThemePlayCountOffset), 3u);
    EXPECT_EQ(SND_fn_fGetResourceValue(hTheme.GetId()), 12.5f);
    // The end flag is 1, so the theme does not count as looping, although it makes three passes.
    EXPECT_EQ(SND_fn_lGetResourceLoopMode(hTheme), 1);
}

TEST_F(SndThemeResourcesTest, AThemeWithEndFlagZeroLoopsWithoutAskingItsParts)
{
    // Its part never loads: asking it would answer 0.
    const SNDObjectHandle hTheme = LoadResource(KovaTools::VuskTheme(0x320, {{0x32F}}, 0xFFFFFFFF, 0));
    // 2 is the answer for a looping theme, and it comes from the end flag alone.
    EXPECT_EQ(SND_fn_lGetResourceLoopMode(hTheme), 2);
    u32 ulFlags = 0;
    SND_fn_vGetResourceStorageFlags(hTheme, &ulFlags);
    EXPECT_EQ(ulFlags, 0x80000000u);
}

// A project whose first default fade is 2 s on curve 4, the second 3 s on
// curve 5.
class SndThemeFadesTest : public SndThemeResourcesTest {
protected:
    VuskProject Project() const override
    {
        // The two fade times are neighbouring 32-bit words, 4 bytes apart, and so are the two
        // curves. The first time goes with the first curve and the second with the second.
        return VuskProject()
            .Word(SND_C_ulProjFadeTimesOffset, 2 * SND_C_rOne)
            .Word(SND_C_ulProjFadeTimesOffset + 4, 3 * SND_C_rOne)
            .Word(SND_C_ulProjFadeCurvesOffset, 4)
            .Word(SND_C_ulProjFadeCurvesOffset + 4, 5);
    }
};

TEST_F(SndThemeFadesTest, DefaultFadeTimesTakeTheProjectsPairs)
{
    MixedSample(0x331);
    // This value in place of a fade time asks for the project's default. The curve is then
    // replaced as well, so the 7 given with it must not survive.
    const u32 ulDefault = static_cast<u32>(SND_C_rThemeDefaultFade);
    const SNDObjectHandle hDefault =
        LoadResource(KovaTools::VuskTheme(0x332, {{0x331}}, 0xFFFFFFFF, 1, -1.0f, ulDefault, 7, ulDefault, 7));
    EXPECT_EQ(MemWord(hDefault, SND_C_ulThemeFadeTime1Offset), u32(2 * SND_C_rOne));
    EXPECT_EQ(MemWord(hDefault, SND_C_ulThemeFadeCurve1Offset), 4u);
    EXPECT_EQ(MemWord(hDefault, SND_C_ulThemeFadeTime2Offset), u32(3 * SND_C_rOne));
    EXPECT_EQ(MemWord(hDefault, SND_C_ulThemeFadeCurve2Offset), 5u);
    // The mute and unmute times are the same two fades as floating-point seconds: 2 * SND_C_rOne
    // becomes 2.0.
    EXPECT_EQ(SND_fn_fResourceFloat(Block(hDefault), SND_C_ulThemeMuteTimeOffset), 2.0f);
    EXPECT_EQ(SND_fn_fResourceFloat(Block(hDefault), SND_C_ulThemeUnmuteTimeOffset), 3.0f);

    // Times of the theme's own keep their own curves, and the project's pairs are not used.
    const SNDObjectHandle hOwn =
        LoadResource(KovaTools::VuskTheme(0x333, {{0x331}}, 0xFFFFFFFF, 1, -1.0f, SND_C_rOne, 1, SND_C_rOne / 2, 2));
    EXPECT_EQ(MemWord(hOwn, SND_C_ulThemeFadeTime1Offset), u32(SND_C_rOne));
    EXPECT_EQ(MemWord(hOwn, SND_C_ulThemeFadeCurve1Offset), 1u);
    EXPECT_EQ(MemWord(hOwn, SND_C_ulThemeFadeTime2Offset), u32(SND_C_rOne / 2));
    EXPECT_EQ(MemWord(hOwn, SND_C_ulThemeFadeCurve2Offset), 2u);
}

TEST_F(SndThemeResourcesTest, AThemeWithAPartNotLoadedDoesNotPlay)
{
    MixedSample(0x341);
    const SNDObjectHandle hTheme = LoadResource(KovaTools::VuskTheme(0x342, {{0x341}, {0x34F}}));
    // Playing twice shows that the refusal is reported at every attempt. The mark is taken anew
    // each time, so the reports of the two attempts are counted apart.
    for (u32 ulPlay = 1; ulPlay <= 2; ++ulPlay) {
        const size_t mark = Mark();
        EXPECT_EQ(Play(hTheme), SND_C_lNoResVoice);
        const std::vector<snd_fake::SoundError> errors = Since(mark, 8);
        ASSERT_EQ(errors.size(), 1u);
        // The message gives full ids: part 0x34F appears as 0x2000034f. It names the missing part,
        // not the loaded 0x341.
        EXPECT_EQ(errors[0].m_Text, "Part 0x2000034f of Theme 0x20000342 is not loaded.");
    }
    // A refused theme must not leave an empty channel behind.
    EXPECT_EQ(Channels(), 0u);
}

TEST_F(SndThemeResourcesTest, EachOwnerPlaysOnItsOwnChannel)
{
    MixedSample(0x351);
    MixedSample(0x352);
    const SNDObjectHandle hTheme = LoadResource(KovaTools::VuskTheme(0x353, {{0x351}, {0x352}}));
    const s32 lFirst = Play(hTheme, 1);
    ASSERT_NE(lFirst, SND_C_lNoResVoice);
    // The same owner playing again gets a voice but no second channel; the new playlist joins the
    // existing one.
    const s32 lAgain = Play(hTheme, 1);
    ASSERT_NE(lAgain, SND_C_lNoResVoice);
    EXPECT_EQ(Channels(), 1u);
    const s32 lOther = Play(hTheme, 2);
    ASSERT_NE(lOther, SND_C_lNoResVoice);
    EXPECT_EQ(Channels(), 2u);

    _SoundParam stParams = Flat();
    EXPECT_NE(SND_fn_lUpdateResourceVoice(lOther, &stParams, nullptr, nullptr), 0);
    EXPECT_GE(SND_fn_fGetResourceVoiceTime(lOther), 0.0f);
    SND_fn_vStopResourceVoice(lOther);
    // The channel count is read after this step of the layer, once the stopped voice's channel has
    // gone and owner 1's is left.
    SND_fn_vSynchroResourceLayer();
    EXPECT_EQ(Channels(), 1u);
}

// Played as a resource of the object table, a theme of two parts is heard
// part A then part B, nothing lost or doubled at the boundary.
TEST_F(SndThemeResourcesTest, ATwoPartThemeIsHeardPartAThenPartB)
{
    // 22050 samples are half a second at 44100 Hz. At 16 bits they take 2 * 22050 = 44100 bytes,
    // the size given to the samples below.
    constexpr u32 kLength = 22050;
    std::vector<s16> a(kLength), b(kLength);
    for (u32 i = 0; i < kLength; ++i) {
        a[i] = snd_heard::Ramp(i);
        // Part B continues the ramp where part A ends, at 22050. Played in turn they form one ramp
        // of 44100 values, so a sample lost or repeated at the boundary breaks it.
        b[i] = snd_heard::Ramp(kLength + i);
    }
    Load(0x30000A01, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, KovaTools::WritePcm16(a)));
    Load(0x30000A02, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, KovaTools::WritePcm16(b)));
    LoadResource(Mixed(HardwareSample(0x361, 0x30000A01, 2 * kLength)));
    LoadResource(Mixed(HardwareSample(0x362, 0x30000A02, 2 * kLength)));
    const SNDObjectHandle hTheme = LoadResource(KovaTools::VuskTheme(0x363, {{0x361}, {0x362}}));
    RDSound3D* pOutput = RDSound3D::GetSingleton();
    ASSERT_NE(pOutput, nullptr);
    snd_heard::RenderSteps(pOutput, 30);
    ASSERT_NE(Play(hTheme, 1), SND_C_lNoResVoice);
    size_t start = 0;
    // The ramp may begin anywhere in the rendered output; its start is returned but not checked,
    // as the length and the unbroken run are what count.
    EXPECT_EQ(snd_heard::RampErrors(snd_heard::RenderSteps(pOutput, 200), 2 * kLength, &start), 0u);
}

}  // namespace
