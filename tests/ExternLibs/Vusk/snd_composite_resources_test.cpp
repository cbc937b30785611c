/*
 * Plays composite sound resources, whose voices play other resources, and checks which part
 * sounds, when the composite ends and what is refused. The tests build objects with the KovaTools
 * writers, load and play them, then move time on by hand: the part's voice is ended and the
 * composite's voice updated. Results are read from a shared table of voice records, in which a
 * composite and its parts each hold one, so what a test plays must be stopped or run out before
 * free records are counted. Multilayer curves are mostly tested without a voice, through
 * SND_fn_bGetLayerParams.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_composite_resources.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "ExternLibs/Vusk/snd_resource_fixture.h"

#include "trov/core/trov_rand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace snd_resource_test;
using KovaTools::VuskCurve;
using KovaTools::VuskLayer;

class SndCompositeResourcesTest : public ResourceFixture {
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        // A fixed seed for each test, so that draws from this generator do not depend on which
        // tests ran before.
        MTH_fn_vSeedRand(1234);
    }

    // The resource of the one part voice playing beside the composite's own
    // record; 0 when none plays.
    static u32 PlayingPart(s32 lComposite)
    {
        // Starts at 0 so that a second busy record trips the check in the loop. Passing -1 as the
        // composite leaves no record out, which is how the tests ask whether anything at all still
        // plays.
        u32 ulPart = 0;
        for (s32 l = 0; l < static_cast<s32>(SND_C_ulResVoiceCount); ++l) {
            const SND_st_ResVoice* pRecord = SND_fn_pstGetResVoice(l);
            if (l == lComposite || pRecord->m_ulFree)
                continue;
            EXPECT_EQ(ulPart, 0u) << "two parts play";
            ulPart = pRecord->m_ulResource;
        }
        return ulPart;
    }

    // Ends the part that plays (as its voice would at its end), then updates
    // the composite: non-zero while it lives.
    static s32 EndPart(s32 lComposite)
    {
        // Every other busy record is stopped, so this suits composites with a single part
        // sounding. The update afterwards is what lets the composite notice the end and start its
        // next part, or free its own record and return 0.
        for (s32 l = 0; l < static_cast<s32>(SND_C_ulResVoiceCount); ++l)
            if (l != lComposite && !SND_fn_pstGetResVoice(l)->m_ulFree)
                SND_fn_vStopResourceVoice(l);
        _SoundParam stParams = Flat();
        return SND_fn_lUpdateResourceVoice(lComposite, &stParams, nullptr, nullptr);
    }

    SNDObjectHandle Silence(u32 ulEditorId) { return LoadResource(KovaTools::VuskSilence(ulEditorId, 10.0f)); }
};

// The region is the middle part alone and the loop count is 2, so B plays 2 + 1 = 3 times: A, B,
// B, B, C.
TEST_F(SndCompositeResourcesTest, ASequencePlaysItsLoopRegionLoopCountPlusOneTimes)
{
    const u32 ulA = Silence(0x401).GetId(), ulB = Silence(0x402).GetId(), ulC = Silence(0x403).GetId();
    const SNDObjectHandle hSequence =
        LoadResource(KovaTools::VuskSequence(0x404, {0x401, 0x402, 0x403}, 1, 1, 1, 2));
    const s32 lVoice = Play(hSequence);
    ASSERT_NE(lVoice, SND_C_lNoResVoice);
    // Playing the sequence has already started A, so it is noted before any part is ended. The
    // update that returns 0 comes after C and adds nothing to the list.
    std::vector<u32> heard = {PlayingPart(lVoice)};
    while (EndPart(lVoice))
        heard.push_back(PlayingPart(lVoice));
    EXPECT_EQ(heard, (std::vector<u32>{ulA, ulB, ulB, ulB, ulC}));
    EXPECT_EQ(SND_fn_pstGetResVoice(lVoice)->m_ulFree, 1u);
    EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u);
}

TEST_F(SndCompositeResourcesTest, ASequenceLoopingEndlesslyOnItsLastPartNeverEnds)
{
    const u32 ulB = Silence(0x412).GetId();
    Silence(0x411);
    // The same kind of region with a loop count of 0, which here means without end. The first part
    // is heard once, then each of the 20 rounds must start B again.
    const SNDObjectHandle hSequence = LoadResource(KovaTools::VuskSequence(0x413, {0x411, 0x412}, 1, 1, 1, 0));
    const s32 lVoice = Play(hSequence);
    ASSERT_NE(lVoice, SND_C_lNoResVoice);
    for (u32 i = 0; i < 20; ++i) {
        ASSERT_NE(EndPart(lVoice), 0) << i;
        EXPECT_EQ(PlayingPart(lVoice), ulB);
    }
    EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 1u);
    // Nothing but a stop ends this voice, and it must take the part down too: with -1 no record is
    // left out, so 0 means that sequence and part are both gone.
    SND_fn_vStopResourceVoice(lVoice);
    EXPECT_EQ(PlayingPart(-1), 0u);
    EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u);
}

// A sequence stopped, a part of the device's noted as heard under its key
// after it went (as a voice freed late would be), and a sequence made at
// the same address: none of the earlier notes is the new one's, so its
// parts are not counted as heard before they play.
TEST_F(SndCompositeResourcesTest, ASequenceMadeWhereAnotherWentCountsNoneOfThatOnesPartsAsHeard)
{
    // 441 frames at 44100 a second last 10 ms, and a 441 Hz sine takes 100 frames a period. At two
    // bytes a frame the sample has 882 bytes.
    constexpr u32 kFrames = 441;
    constexpr u32 ulData = 0x30000E41;
    std::vector<s16> sine(kFrames);
    for (u32 f = 0; f < kFrames; ++f)
        sine[f] = static_cast<s16>(std::lrint(8000.0 * std::sin(2.0 * M_PI * 441.0 * f / 44100.0)));
    Load(ulData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, KovaTools::WritePcm16(sine)));
    const SNDObjectHandle hPart = LoadResource(HardwareSample(0x4A1, ulData, 2 * kFrames));
    ASSERT_NE(hPart.GetObject(), nullptr);
    Silence(0x4A2);
    const SNDObjectHandle hSequence = LoadResource(KovaTools::VuskSequence(0x4A3, {0x4A2, 0x4A2}));
    const s32 lFirst = Play(hSequence);
    ASSERT_NE(lFirst, SND_C_lNoResVoice);
    // The key is the address of the sequence's type voice. It is read while the record is in use,
    // because the stop below ends that voice.
    const void* pKey = reinterpret_cast<const void*>(SND_fn_pstGetResVoice(lFirst)->m_hTypeVoice);
    SND_fn_vStopResourceVoice(lFirst);

    _SoundParam stPlaced = Flat();
    stPlaced.m_ulFlags = 0;
    stPlaced.m_stPosition = {1.0f, 2.0f, 3.0f};
    // The tag is set just around the play, so that this one part is followed under the key as
    // number 5, and it is cleared at once so that later plays carry none.
    SND_fn_vToolSetFollowTag(pKey, 5);
    const s32 lPart = SND_fn_lPlayResource(hPart.GetId(), 0, &stPlaced, 0, 0, nullptr, nullptr);
    SND_fn_vToolSetFollowTag(nullptr, 0);
    ASSERT_NE(lPart, SND_C_lNoResVoice);
    // At most ten rounds, so a voice that never ends cannot hang the test. Each round updates the
    // voice, synchronises the layer and renders two steps; the loop leaves early once the update
    // returns 0.
    for (u32 i = 0; i < 10 && SND_fn_lUpdateResourceVoice(lPart, &stPlaced, nullptr, nullptr); ++i) {
        SND_fn_vSynchroResourceLayer();
        snd_heard::RenderSteps(RDSound3D::GetSingleton(), 2);
    }
    ASSERT_TRUE(SND_fn_bToolFollowReached(pKey, 5)) << "the part was heard to its end";

    const s32 lSecond = Play(hSequence);
    ASSERT_NE(lSecond, SND_C_lNoResVoice);
    // The case needs the allocator to hand back the same address, which nothing guarantees. At
    // another address the old notes could not be met, so the test is skipped rather than counted
    // as passed.
    if (reinterpret_cast<const void*>(SND_fn_pstGetResVoice(lSecond)->m_hTypeVoice) != pKey)
        GTEST_SKIP() << "the second sequence was made elsewhere";
    // Number 5 was reached under this key, so a note left over would make number 1 look reached
    // before the new sequence has played its first part out.
    EXPECT_FALSE(SND_fn_bToolFollowReached(pKey, 1));
    SND_fn_vStopResourceVoice(lSecond);
}

TEST_F(SndCompositeResourcesTest, ASequenceWithoutPartsOrWithoutItsFirstPartDoesNotPlay)
{
    // Counted before the plays, since a refused play must also give back any record it took. 0x42F
    // is not loaded here, so the second sequence cannot find its only part.
    const u32 ulFree = FreeRecords();
    EXPECT_EQ(Play(LoadResource(KovaTools::VuskSequence(0x421, {}))), SND_C_lNoResVoice);
    EXPECT_EQ(Play(LoadResource(KovaTools::VuskSequence(0x422, {0x42F}))), SND_C_lNoResVoice);
    EXPECT_EQ(FreeRecords(), ulFree);
    EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u);
}

TEST_F(SndCompositeResourcesTest, ASequenceThatNamesItselfIsRefusedAsDamaged)
{
    const size_t mark = Mark();
    // The loop is found at load, with one message, and the handle has no object. The play further
    // down must cope with such a handle and return no voice.
    const SNDObjectHandle hSequence = LoadResource(KovaTools::VuskSequence(0x425, {0x425}));
    EXPECT_EQ(hSequence.GetObject(), nullptr);
    ASSERT_EQ(Since(mark, 30).size(), 1u);
    EXPECT_EQ(Since(mark, 30)[0].m_Text, "The resource 0x00000425 is one of its own parts: it is not loaded.");
    EXPECT_EQ(Play(hSequence), SND_C_lNoResVoice);
    EXPECT_EQ(FreeRecords(), SND_C_ulResVoiceCount);
    EXPECT_EQ(SND_fn_ulGetSequenceVoiceCount(), 0u);
}

// A multilayer naming itself on each of its layers: every walk through it
// comes to an end and its play is refused.
TEST_F(SndCompositeResourcesTest, AMultilayerNamingItselfOnEveryLayerEndsEveryWalk)
{
    VuskLayer stSelf;
    stSelf.resource = 0x426;
    const SNDObjectHandle hSelf = LoadResource(KovaTools::VuskMultiLayer(0x426, std::vector<VuskLayer>(4, stSelf)));
    // The answers of the next four calls are not checked: returning at all is the test, because
    // with four references to itself on each level an unguarded walk would recurse without end.
    u32 ulFlags = 0;
    SND_fn_vGetResourceStorageFlags(hSelf, &ulFlags);
    u32 ulConflict = 0;
    SND_fn_lGetResourceMTTChannel(hSelf, &ulConflict);
    SND_fn_lGetResourceLoopMode(hSelf);
    SND_fn_fGetResourceValue(hSelf.GetId());
    EXPECT_EQ(SND_fn_lToolGetVoiceCount(Block(hSelf)), 0);
    EXPECT_EQ(Play(hSelf), SND_C_lNoResVoice);
    EXPECT_EQ(FreeRecords(), SND_C_ulResVoiceCount);
}

TEST_F(SndCompositeResourcesTest, ASwitchPlaysTheCaseOfItsGameValue)
{
    const u32 ulA = Silence(0x431).GetId(), ulB = Silence(0x432).GetId();
    // Game parameter 2 selects and 7 is the default value. With 9 no case matches, so the default
    // 7 picks its own case, which is B.
    const SNDObjectHandle hSwitch = LoadResource(KovaTools::VuskSwitch(0x433, {{0x431, 4}, {0x432, 7}}, 2, 7));
    const struct {
        s32 lValue;
        u32 ulPart;
    } cases[] = {{4, ulA}, {7, ulB}, {9, ulB}};  // 9: the default's case
    for (const auto& c : cases) {
        _SoundParam stParams = Flat();
        stParams.m_alGameParams[2] = c.lValue;
        // The choice is first asked for alone and then seen through a real play, so that the two
        // ways must agree.
        EXPECT_EQ(SND_fn_lChooseSwitchCase(hSwitch.GetId(), &stParams), c.ulPart) << c.lValue;
        const s32 lVoice = SND_fn_lPlayResource(hSwitch.GetId(), 0, &stParams, 0, 0, nullptr, nullptr);
        EXPECT_EQ(PlayingPart(lVoice), c.ulPart) << c.lValue;
        SND_fn_vStopResourceVoice(lVoice);
    }
}

TEST_F(SndCompositeResourcesTest, ASwitchMatchingNothingIsSilentUntilItsFirstUpdate)
{
    Silence(0x441);
    // No case carries the default -1, so the value 5 finds neither a case of its own nor a
    // default.
    const SNDObjectHandle hSwitch = LoadResource(KovaTools::VuskSwitch(0x442, {{0x441, 4}}, 0, -1));
    _SoundParam stParams = Flat();
    stParams.m_alGameParams[0] = 5;
    const s32 lVoice = SND_fn_lPlayResource(hSwitch.GetId(), 0, &stParams, 0, 0, nullptr, nullptr);
    // The play still succeeds: the voice holds a record without a part, its time is -1, and the
    // first update returns 0 and frees it. A valid voice index is therefore no proof that
    // something sounds.
    ASSERT_NE(lVoice, SND_C_lNoResVoice);
    EXPECT_EQ(PlayingPart(lVoice), 0u);
    EXPECT_EQ(SND_fn_fGetResourceVoiceTime(lVoice), -1.0f);
    EXPECT_EQ(SND_fn_lUpdateResourceVoice(lVoice, &stParams, nullptr, nullptr), 0);
    EXPECT_EQ(SND_fn_pstGetResVoice(lVoice)->m_ulFree, 1u);
}

TEST_F(SndCompositeResourcesTest, ARevaluatingSwitchMovesToTheNewCase)
{
    const u32 ulA = Silence(0x451).GetId(), ulB = Silence(0x452).GetId();
    // The last argument, 1, makes the switch look at its value again on update.
    const SNDObjectHandle hSwitch = LoadResource(KovaTools::VuskSwitch(0x453, {{0x451, 1}, {0x452, 2}}, 0, -1, 1));
    _SoundParam stParams = Flat();
    stParams.m_alGameParams[0] = 1;
    const s32 lVoice = SND_fn_lPlayResource(hSwitch.GetId(), 0, &stParams, 0, 0, nullptr, nullptr);
    EXPECT_EQ(PlayingPart(lVoice), ulA);
    // A changed value takes effect at the next update. With 2 the voice goes from A to B, and
    // PlayingPart would fail if both were busy; with 3 nothing matches, so the voice ends and its
    // part with it.
    stParams.m_alGameParams[0] = 2;
    EXPECT_NE(SND_fn_lUpdateResourceVoice(lVoice, &stParams, nullptr, nullptr), 0);
    EXPECT_EQ(PlayingPart(lVoice), ulB);
    stParams.m_alGameParams[0] = 3;
    EXPECT_EQ(SND_fn_lUpdateResourceVoice(lVoice, &stParams, nullptr, nullptr), 0);
    EXPECT_EQ(PlayingPart(-1), 0u);
}

TEST_F(SndCompositeResourcesTest, AShufflePlaysEachPartOncePerCycleAndNeverRepeatsAcrossCycles)
{
    const std::vector<u32> parts = {Silence(0x461).GetId(), Silence(0x462).GetId(), Silence(0x463).GetId()};
    // The last argument, 1, asks for a shuffle. The weights are all 0, and that must not keep a
    // part from its turn.
    const SNDObjectHandle hRandom =
        LoadResource(KovaTools::VuskRandom(0x464, {{0x461, 0}, {0x462, 0}, {0x463, 0}}, 0, 1, 1));
    // 0 is no part's id, so the first cycle has no earlier part to avoid.
    u32 ulLast = 0;
    for (u32 ulCycle = 0; ulCycle < 30; ++ulCycle) {
        std::set<u32> cycle;
        for (u32 i = 0; i < 3; ++i) {
            const u32 ulPart = SND_fn_lChooseRandomPart(hRandom.GetId());
            if (i == 0) {
                EXPECT_NE(ulPart, ulLast) << ulCycle;
            }
            cycle.insert(ulPart);
            ulLast = ulPart;
        }
        // Three draws that fill a set of three mean that no part came twice and that no silence
        // came between them.
        EXPECT_EQ(cycle, std::set<u32>(parts.begin(), parts.end())) << ulCycle;
    }
}

TEST_F(SndCompositeResourcesTest, AWeightedRandomKeepsItsSilenceRules)
{
    Silence(0x471);
    Silence(0x472);
    // With 0 as the weight of silence no draw may answer 0, and 200 draws at even weights must
    // bring up both parts.
    const SNDObjectHandle hNoSilence =
        LoadResource(KovaTools::VuskRandom(0x473, {{0x471, 32768}, {0x472, 32768}}, 0, 1, 0));
    std::set<u32> heard;
    for (u32 i = 0; i < 200; ++i)
        heard.insert(SND_fn_lChooseRandomPart(hNoSilence.GetId()));
    EXPECT_EQ(heard.count(0), 0u);
    EXPECT_EQ(heard.size(), 2u);

    // Mostly silence, but never twice in a row.
    const SNDObjectHandle hSilent =
        LoadResource(KovaTools::VuskRandom(0x474, {{0x471, 32768}, {0x472, 32768}}, 60000, 0, 0));
    // The previous draw starts as non-zero so that the very first one may be a silence.
    u32 ulPrevious = 1, ulSilences = 0;
    for (u32 i = 0; i < 200; ++i) {
        const u32 ulPart = SND_fn_lChooseRandomPart(hSilent.GetId());
        EXPECT_FALSE(ulPart == 0 && ulPrevious == 0) << i;
        ulSilences += ulPart == 0;
        ulPrevious = ulPart;
    }
    // As two silences may not follow each other, at most 100 of the 200 draws can be silent; the
    // bound of 50 leaves room for chance.
    EXPECT_GT(ulSilences, 50u);
}

TEST_F(SndCompositeResourcesTest, ARandomWithoutPartsIsASilentVoice)
{
    // Unlike a sequence without parts, which is refused, an empty random gets a voice. It plays
    // nothing and ends at its first update.
    const SNDObjectHandle hRandom = LoadResource(KovaTools::VuskRandom(0x481, {}, 0, 1, 0));
    EXPECT_EQ(SND_fn_lChooseRandomPart(hRandom.GetId()), 0u);
    const s32 lVoice = Play(hRandom);
    ASSERT_NE(lVoice, SND_C_lNoResVoice);
    EXPECT_EQ(PlayingPart(lVoice), 0u);
    _SoundParam stParams = Flat();
    EXPECT_EQ(SND_fn_lUpdateResourceVoice(lVoice, &stParams, nullptr, nullptr), 0);
    // A shuffle without parts too.
    const s32 lShuffle = Play(LoadResource(KovaTools::VuskRandom(0x482, {}, 0, 1, 1)));
    ASSERT_NE(lShuffle, SND_C_lNoResVoice);
    EXPECT_EQ(SND_fn_lUpdateResourceVoice(lShuffle, &stParams, nullptr, nullptr), 0);
}

// ---- multilayers ----

VuskLayer LayerOf(u32 ulResource, std::vector<VuskCurve> curves, s32 lConditionBit = -1, u32 ulInverted = 0)
{
    // A condition bit of -1 leaves the layer without a condition. The curves come in by value so
    // that they can be moved into the layer.
    VuskLayer layer;
    layer.resource = ulResource;
    layer.conditionBit = lConditionBit;
    layer.inverted = ulInverted;
    layer.curves = std::move(curves);
    return layer;
}

// Type 0 shapes the volume, here by game parameter 3: from 0 dB at value 0 down to -12 dB at value
// 1, so 0.5 gives -6 dB.
const VuskCurve kVolume = {0, 3, {{0.0f, 0.0f}, {1.0f, -12.0f}}};

std::string Hex(u32 ulId)
{
    // Eight lower-case digits, as the multilayer messages write an id: 0x535 becomes 00000535.
    // With the closing zero that takes 9 of the 16 characters.
    char sz[16];
    std::snprintf(sz, sizeof sz, "%08x", ulId);
    return sz;
}

SND_st_GameParameters Game(u32 ulParameter, f32 fValue, u32 ulMask = 0)
{
    // The other values and the rest of the structure start at 0. ulParameter indexes the array
    // unchecked, so callers must pass a valid one.
    SND_st_GameParameters stGame = {};
    stGame.m_afValues[ulParameter] = fValue;
    stGame.m_ulConditionMask = ulMask;
    return stGame;
}

TEST_F(SndCompositeResourcesTest, AVolumeCurveShapesTheLayerBetweenItsPoints)
{
    Silence(0x501);
    const SNDObjectHandle hLayer = LoadResource(KovaTools::VuskMultiLayer(0x502, {LayerOf(0x501, {kVolume})}));
    // Outside the curve the nearest end holds: 2.0 gives -12 and -1.0 gives 0, each with one
    // message. Both use the same multilayer, so too high and too low are reported separately.
    const struct {
        f32 fValue;
        SndReal rVolume;
        size_t ulRangeErrors;
    } cases[] = {{0.5f, -6 * SND_C_rOne, 0}, {0.0f, 0, 0}, {2.0f, -12 * SND_C_rOne, 1}, {-1.0f, 0, 1}};
    for (const auto& c : cases) {
        const SND_st_GameParameters stGame = Game(3, c.fValue);
        _SoundParam stParams = Flat();
        const size_t mark = Mark();
        EXPECT_TRUE(SND_fn_bGetLayerParams(Block(hLayer), 0, &stParams, &stGame));
        EXPECT_EQ(stParams.m_rVolume, c.rVolume) << c.fValue;
        const auto errors = Since(mark, 29);
        ASSERT_EQ(errors.size(), c.ulRangeErrors) << c.fValue;
        // Just the high case checks the wording. rfind at position 0 asks whether the text starts
        // that way.
        if (c.fValue > 1.0f) {
            EXPECT_EQ(errors[0].m_Text.rfind("MULTILAYER : The parameter value you try to send is higher", 0), 0u);
        }
    }
}

// A game value outside a curve's range comes with every update of every
// voice of the multilayer, as does a curve of too few points or a parameter
// past the last one: each is said once for the multilayer, naming it.
TEST_F(SndCompositeResourcesTest, ACurveFaultMetAtEveryUpdateIsSaidOnceForEachMultilayer)
{
    Silence(0x541);
    const VuskCurve tooBig = {0, 32, {{0.0f, 0.0f}, {1.0f, -12.0f}}};
    const VuskCurve onePoint = {0, 3, {{0.0f, 0.0f}}};
    struct Case {
        const char* m_szFault;
        VuskCurve m_stCurve;
        f32 m_fValue;
        u32 m_ulNumber;
        const char* m_szStart;
    };
    const Case cases[] = {
        {"above", kVolume, 2.0f, 29, "MULTILAYER : The parameter value you try to send is higher"},
        {"below", kVolume, -1.0f, 29, "MULTILAYER : The parameter value you try to send is lower"},
        {"parameter past the last", tooBig, 0.5f, 29, "fn_bModifyMultiLayerParams: Probleme with multilayer"},
        {"one point", onePoint, 0.5f, 30, "fn_bModifyMultiLayerParams: Number of coordinate"},
    };
    // Each case takes two fresh ids, 0x542 and 0x543, then 0x544 and 0x545, because a multilayer
    // that has already reported a fault would stay quiet about it.
    u32 ulId = 0x542;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szFault);
        const u32 aulIds[2] = {ulId, ulId + 1};
        ulId += 2;
        const SNDObjectHandle hFirst =
            LoadResource(KovaTools::VuskMultiLayer(aulIds[0], {LayerOf(0x541, {c.m_stCurve})}));
        const SNDObjectHandle hSecond =
            LoadResource(KovaTools::VuskMultiLayer(aulIds[1], {LayerOf(0x541, {c.m_stCurve})}));
        const SND_st_GameParameters stGame = Game(3, c.m_fValue);
        const size_t mark = Mark();
        // The two multilayers take turns for 200 calls in all. If just the latest reporter were
        // remembered, each call would speak again; one message for each makes 2, in the order of
        // their first calls.
        for (u32 i = 0; i < 100; ++i)
            for (const SNDObjectHandle* pHandle : {&hFirst, &hSecond}) {
                _SoundParam stParams = Flat();
                SND_fn_bGetLayerParams(Block(*pHandle), 0, &stParams, &stGame);
            }
        const auto said = Since(mark, c.m_ulNumber);
        ASSERT_EQ(said.size(), 2u);
        for (u32 k = 0; k < 2; ++k) {
            EXPECT_EQ(said[k].m_Text.rfind(c.m_szStart, 0), 0u) << said[k].m_Text;
            EXPECT_NE(said[k].m_Text.find("(multilayer 0x" + Hex(aulIds[k]) + ")"), std::string::npos)
                << said[k].m_Text;
        }
    }
}

TEST_F(SndCompositeResourcesTest, ALayerWhoseConditionFailsIsSilent)
{
    Silence(0x511);
    // Layers 0 and 1 test the same bit in opposite senses, so exactly one of them sounds for
    // either mask. Layer 2 has no curve, so its volume stays at 0 when its condition holds.
    const SNDObjectHandle hLayers = LoadResource(KovaTools::VuskMultiLayer(
        0x512, {LayerOf(0x511, {kVolume}, 4), LayerOf(0x511, {kVolume}, 4, 1), LayerOf(0x511, {}, 36)}));
    const SND_st_GameParameters stClear = Game(3, 0.5f, 0);
    const SND_st_GameParameters stSet = Game(3, 0.5f, 1u << 4);
    const struct {
        u32 ulLayer;
        const SND_st_GameParameters* pGame;
        SndReal rVolume;
    } cases[] = {
        {0, &stClear, SND_C_rSilenceDb}, {0, &stSet, -6 * SND_C_rOne},     {1, &stClear, -6 * SND_C_rOne},
        {1, &stSet, SND_C_rSilenceDb},   {2, &stSet, 0 /* bit 36 is 4 */}, {2, &stClear, SND_C_rSilenceDb},
    };
    for (const auto& c : cases) {
        _SoundParam stParams = Flat();
        // A failed condition is no error: the call still returns true and gives the silence volume
        // in place of the curve's -6.
        EXPECT_TRUE(SND_fn_bGetLayerParams(Block(hLayers), c.ulLayer, &stParams, c.pGame));
        EXPECT_EQ(stParams.m_rVolume, c.rVolume) << c.ulLayer;
    }
}

TEST_F(SndCompositeResourcesTest, PitchAndPanCurves)
{
    Silence(0x521);
    // Type 1 shapes the pitch and type 2 the pan, each by its own parameter: halfway from 1 to 2
    // is a pitch of 1.5, and a quarter of the way to 100 is a pan of 25.
    const VuskCurve pitch = {1, 0, {{0.0f, 1.0f}, {1.0f, 2.0f}}};
    const VuskCurve pan = {2, 1, {{0.0f, 0.0f}, {1.0f, 100.0f}}};
    const SNDObjectHandle hLayer = LoadResource(KovaTools::VuskMultiLayer(0x522, {LayerOf(0x521, {pitch, pan})}));
    SND_st_GameParameters stGame = Game(0, 0.5f);
    stGame.m_afValues[1] = 0.25f;
    _SoundParam stParams = Flat();
    // Cleared beforehand, so that the last check shows the call itself setting bit 0.
    stParams.m_ulFlags = 0;
    EXPECT_TRUE(SND_fn_bGetLayerParams(Block(hLayer), 0, &stParams, &stGame));
    EXPECT_EQ(stParams.m_rPitch, SND_C_rOne + SND_C_rOne / 2);
    EXPECT_EQ(stParams.m_ucPan, 25);
    EXPECT_EQ(stParams.m_ulFlags & 1, 1u);
}

TEST_F(SndCompositeResourcesTest, AMultiLayerPlaysEachLayerAndRefusesMalformedOnes)
{
    Silence(0x531);
    Silence(0x532);
    const SND_st_GameParameters stGame = Game(3, 0.5f);
    const SNDObjectHandle hTwo =
        LoadResource(KovaTools::VuskMultiLayer(0x533, {LayerOf(0x531, {kVolume}), LayerOf(0x532, {})}));
    const s32 lVoice = Play(hTwo, 0, &stGame);
    ASSERT_NE(lVoice, SND_C_lNoResVoice);
    // Three records are in use: one for the multilayer and one for each of its two layers.
    // Stopping the multilayer alone must free them all.
    EXPECT_EQ(FreeRecords(), SND_C_ulResVoiceCount - 3);
    _SoundParam stParams = Flat();
    EXPECT_NE(SND_fn_lUpdateResourceVoice(lVoice, &stParams, &stGame, nullptr), 0);
    SND_fn_vStopResourceVoice(lVoice);
    EXPECT_EQ(FreeRecords(), SND_C_ulResVoiceCount);

    // One layer: its voice's time is the multilayer's.
    const s32 lOne = Play(LoadResource(KovaTools::VuskMultiLayer(0x534, {LayerOf(0x531, {})})));
    EXPECT_GE(SND_fn_fGetResourceVoiceTime(lOne), 0.0f);
    SND_fn_vStopResourceVoice(lOne);

    const VuskCurve tooBig = {0, 32, {{0.0f, 0.0f}, {1.0f, -12.0f}}};
    size_t mark = Mark();
    // The play is given game values so that the curve is really worked out; parameter 32 is past
    // the last one, which must refuse the whole multilayer with a single message.
    EXPECT_EQ(Play(LoadResource(KovaTools::VuskMultiLayer(0x535, {LayerOf(0x531, {tooBig})})), 0, &stGame),
              SND_C_lNoResVoice);
    ASSERT_EQ(Since(mark, 29).size(), 1u);
    // The full text is compared, spelling and line break included, so a change of wording must be
    // made here as well.
    EXPECT_EQ(Since(mark, 29)[0].m_Text,
              "fn_bModifyMultiLayerParams: Probleme with multilayer, Parameter id is to big\n(multilayer 0x" +
                  Hex(0x535) + ")");

    mark = Mark();
    EXPECT_EQ(Play(LoadResource(KovaTools::VuskMultiLayer(0x536, {}))), SND_C_lNoResVoice);
    ASSERT_EQ(Since(mark, 30).size(), 1u);
    EXPECT_EQ(Since(mark, 30)[0].m_Text,
              "\nMULTILAYER : Trying to play a MultiLayer with no layer.\n)\n(multilayer 0x" + Hex(0x536) + ")");

    EXPECT_EQ(Play(LoadResource(KovaTools::VuskMultiLayer(0x537, std::vector<VuskLayer>(17, LayerOf(0x531, {}))))),
              SND_C_lNoResVoice);
    // Counted once after the three refusals, so a record kept by one of them would show here.
    EXPECT_EQ(FreeRecords(), SND_C_ulResVoiceCount);
}

}  // namespace
