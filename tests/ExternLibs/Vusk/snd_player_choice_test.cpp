/*
 * Checks which player is made for a sound resource and what that player keeps while it lives. Some
 * tests fill in a request and call SND_fn_lCreateStreamPlayer themselves, so they own the player
 * and must give it back to SND_fn_vDestroyPlayer. Others go through the tool manager: one replaces
 * its player factories with recorders that write to g_Made and refuse, another lets a synth voice
 * play out and measures the rendered samples. The resources are put into m_Blocks first, then
 * changed word by word where a case needs it.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player_factories.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"
#include "ExternLibs/Vusk/snd_heard_fixture.h"

#include <string>
#include <typeinfo>

using namespace snd_heard;

namespace {

using SND_PlayerChoice = HeardFixture;

TEST_F(SND_PlayerChoice, TheOncePlayedPlayerFollowsTheResourceKind)
{
    const u32 ulSample = AddSample(Sine(441.0, 1000.0, 22050, 22050), 22050);
    snd_fake::ResourceDescription silence;
    silence.m_ulType = SND_C_ulResourceSilence;
    const u32 ulSilence = m_Blocks.AddResource(silence);
    // The length is stored as the bits of a float: 0x3F000000 has exponent 126 and no fraction, so
    // it is 2^(126-127) = 0.5.
    m_Blocks.SetResourceWord(ulSilence, SND_C_ulSilenceLengthOffset, 0x3F000000);  // 0.5 s
    snd_fake::ThemeDescription theme;
    theme.m_Parts = {{ulSample}};
    const u32 ulTheme = m_Blocks.AddTheme(theme);
    const u32 ulUnloaded = AddSample(Sine(441.0, 1000.0, 22050, 100), 22050);
    // Cleared after the sample is added, so the resource can still be found and is refused for its
    // state.
    m_Blocks.GetResource(ulUnloaded)->m_ulLoaded = 0;
    struct Case {
        std::string m_Name;
        u32 m_ulResource;
        const std::type_info* m_pPlayer;  // null: refused
    };
    const Case cases[] = {
        {"sample", ulSample, &typeid(CSamplePlayer)},
        {"silence", ulSilence, &typeid(CSilencePlayer)},
        {"theme", ulTheme, nullptr},
        {"not loaded", ulUnloaded, nullptr},
        {"no resource", 0, nullptr},
    };
    const _SoundParam stParams = Params2D();
    for (const Case& c : cases) {
        // The request points at the manager's format and at stParams, so both have to outlive the
        // call.
        const SND_st_PlayerRequest stRequest = {c.m_ulResource, 1, &m_pManager->GetOutputFormat(), &stParams, nullptr,
                                                0, 0, 0};
        CPlayer* pPlayer = nullptr;
        const s32 lAnswer = SND_fn_lCreateStreamPlayer(&pPlayer, &stRequest);
        // A refusal is -1 with the pointer still null. The row ends here because typeid on a
        // dereferenced null pointer would throw.
        if (!c.m_pPlayer) {
            EXPECT_EQ(lAnswer, -1) << c.m_Name;
            EXPECT_EQ(pPlayer, nullptr) << c.m_Name;
            continue;
        }
        ASSERT_EQ(lAnswer, 0) << c.m_Name;
        ASSERT_NE(pPlayer, nullptr) << c.m_Name;
        // typeid of the dereferenced pointer gives the dynamic type, so a class derived from the
        // expected one would fail too.
        EXPECT_EQ(typeid(*pPlayer), *c.m_pPlayer) << c.m_Name;
        SND_fn_vDestroyPlayer(&pPlayer);
    }
}

// One silence player is pulled by hand through its output tool, first to carry a fade half way,
// then to the end to count its frames.
TEST_F(SND_PlayerChoice, ASilenceOfHalfASecondLastsItsFramesAndKeepsItsFade)
{
    snd_fake::ResourceDescription description;
    description.m_ulType = SND_C_ulResourceSilence;
    const u32 ulSilence = m_Blocks.AddResource(description);
    m_Blocks.SetResourceWord(ulSilence, SND_C_ulSilenceLengthOffset, 0x3F000000);  // 0.5 s
    const SToolFormat stFormat = {SND_C_ulSamplePcm16, 2, 44100};
    const _SoundParam stParams = Params2D();
    const SND_st_PlayerRequest stRequest = {ulSilence, 1, &stFormat, &stParams, nullptr, 0, 0, 0};
    CPlayer* pPlayer = nullptr;
    ASSERT_EQ(SND_fn_lCreateStreamPlayer(&pPlayer, &stRequest), 0);
    CTool* pSource = pPlayer->GetOutput(0);
    ASSERT_NE(pSource, nullptr);

    // A fade saved half way is restored in another silence player.
    pPlayer->Fade(SND_C_rOne, 0, -20 * SND_C_rOne, nullptr, nullptr);
    // Room for 441 frames of two interleaved channels; the count in stBuffer is in frames, not in
    // samples.
    std::vector<s16> buffer(2 * 441);
    u32 ulFrames = 0;
    SToolBuffer stBuffer = {441, buffer.data()};
    u32 ulProduced = 0;
    // 50 pulls of 441 frames ask for 22050 frames, which is 0.5 s at 44100 Hz and so half of the
    // one-second fade.
    for (u32 i = 0; i < 50; ++i) {
        pSource->Process(&stBuffer, &ulProduced, nullptr);
        ulFrames += ulProduced;
    }
    SND_st_FadeStateList stSaved;
    pPlayer->GetFadeState(&stSaved);
    ASSERT_EQ(stSaved.m_aEntries.GetCount(), 1u);
    EXPECT_NEAR(stSaved.m_aEntries[0].m_stState.m_rProgress, SND_C_rOne / 2, SND_C_rOne / 500);

    CPlayer* pOther = nullptr;
    ASSERT_EQ(SND_fn_lCreateStreamPlayer(&pOther, &stRequest), 0);
    pOther->SetFadeState(&stSaved);
    SND_st_FadeStateList stRestored;
    pOther->GetFadeState(&stRestored);
    ASSERT_EQ(stRestored.m_aEntries.GetCount(), 1u);
    // The progress is fixed point; two of its smallest steps are allowed for rounding between
    // saving and restoring.
    EXPECT_NEAR(stRestored.m_aEntries[0].m_stState.m_rProgress, stSaved.m_aEntries[0].m_stState.m_rProgress, 2);
    EXPECT_EQ(stRestored.m_aEntries[0].m_stState.m_rTarget, -20 * SND_C_rOne);
    SND_fn_vDestroyPlayer(&pOther);

    // Half a second: 22050 frames, to within the silence's own rounding of
    // each pull's length.
    for (u32 i = 0; i < 100 && !pSource->IsFinished(); ++i) {
        pSource->Process(&stBuffer, &ulProduced, nullptr);
        ulFrames += ulProduced;
    }
    // The tolerance is an integer division: 22050 / 1000 = 22 frames either way.
    EXPECT_NEAR(ulFrames, 22050u, 22050u / 1000);
    // Once its source has run out, the player answers -2 in place of a position.
    EXPECT_EQ(pPlayer->GetTime(), -2.0f);
    SND_fn_vDestroyPlayer(&pPlayer);
}

}  // namespace

namespace {

// Names of the recorders called, in call order. It is a global because the factories are plain
// function pointers and can carry no state; clear it before each play that is checked.
std::vector<std::string> g_Made;

// The template argument gives each factory slot a function of its own and picks its name, so N
// must stay below the five names.
template <size_t N>
s32 Record(CPlayer** pp, const SND_st_PlayerRequest*)
{
    static const char* const kNames[] = {"stream", "looping stream", "looping multitrack", "synth", "transition"};
    g_Made.push_back(kNames[N]);
    *pp = nullptr;
    // The refusal makes the manager's play call fail, so the test sees the choice of factory
    // without needing a working player.
    return -1;
}

TEST_F(SND_PlayerChoice, TheManagerTakesThePlayerOfTheResourcesKindAndPlayKind)
{
    g_Made.clear();
    // The order must match kNames: slot 1, for example, records "looping stream".
    const SND_st_PlayerFactories stRecording = {&Record<0>, &Record<1>, &Record<2>, &Record<3>, &Record<4>};
    SND_fn_vSetPlayerFactories(&stRecording);
    const std::vector<s16> tone = Sine(441.0, 1000.0, 44100, 1000);
    const u32 ulSample = AddSample(tone, 44100);
    const u32 ulLooping = AddSample(tone, 44100);
    // The same tone with its loops word set to 1 moves from the stream factory to the looping one.
    m_Blocks.SetResourceWord(ulLooping, SND_C_ulSampleLoopsOffset, 1);
    const u32 ulPlaced = AddMultitrack({tone, tone}, true);
    m_Blocks.SetResourceWord(ulPlaced, SND_C_ulMultitrackLoopsOffset, 1);
    // Differs from ulPlaced in the last argument alone; when looping, it is taken by the looping
    // stream instead of the looping multitrack.
    const u32 ulMixed = AddMultitrack({tone, tone}, false);
    m_Blocks.SetResourceWord(ulMixed, SND_C_ulMultitrackLoopsOffset, 1);
    const _SoundParam stParams = Params2D();
    struct Case {
        std::string m_Name;
        u32 m_ulResource;
        std::vector<std::string> m_Made;
    };
    const Case cases[] = {
        {"a sample once", ulSample, {"stream"}},
        {"a looping sample", ulLooping, {"looping stream"}},
        {"a looping multitrack with placed tracks", ulPlaced, {"looping multitrack"}},
        {"a looping mixed multitrack", ulMixed, {"looping stream"}},
    };
    for (const Case& c : cases) {
        g_Made.clear();
        // The voice has to come back failed, since the recorder made no player. Comparing the
        // whole list afterwards also shows that no second factory was tried.
        EXPECT_TRUE(Failed(m_pManager->PlayResource(c.m_ulResource, &stParams, 0, 10, nullptr))) << c.m_Name;
        EXPECT_EQ(g_Made, c.m_Made) << c.m_Name;
    }
    g_Made.clear();
    snd_fake::ThemeDescription theme;
    theme.m_Parts = {{ulSample}};
    const u32 ulTheme = m_Blocks.AddTheme(theme);
    EXPECT_TRUE(Failed(m_pManager->PlayTransition(ulTheme, ulSample, 0, &stParams, 0, 10, 0, nullptr)));
    EXPECT_EQ(g_Made, std::vector<std::string>{"transition"});
    g_Made.clear();
    snd_fake::ResourceDescription synth;
    synth.m_ulType = SND_C_ulResourceType9;
    const SND_st_SynthRequest stImpact = {SND_C_ulSynthImpact, {}};
    const u32 ulSynth = m_Blocks.AddResource(synth);
    EXPECT_TRUE(Failed(m_pManager->PlaySynthVoice(nullptr, ulSynth, 0, &stParams, &stImpact, nullptr, 10, nullptr)));
    EXPECT_EQ(g_Made, std::vector<std::string>{"synth"});
}

}  // namespace

namespace {

TEST_F(SND_PlayerChoice, AnImpactOnASynthRingsAndDiesAway)
{
    const u32 ulSynth = AddSynth();
    const _SoundParam stParams = Params2D();
    const SND_st_SynthRequest stImpact = {SND_C_ulSynthImpact, {0.0f, 0.6f}};
    Render(30);
    SToolVoice* pVoice = m_pManager->PlaySynthVoice(nullptr, ulSynth, 0, &stParams, &stImpact, nullptr, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    const std::vector<s16> out = Render(300);
    // Loud at first, silent at the end.
    s32 lPeak = 0;
    // The output is interleaved stereo, so index 2 * f reads the first channel of frame f.
    for (size_t f = 0; f < out.size() / 2; ++f)
        lPeak = std::max<s32>(lPeak, std::abs(out[2 * f]));
    EXPECT_GT(lPeak, 1000);
    const std::vector<s16> last = LastSecond(out);
    s32 lLate = 0;
    for (s16 s : last)
        lLate = std::max<s32>(lLate, std::abs(s));
    // A peak below 8 on the 16-bit scale counts as silence, which leaves room for a small residue.
    // Both channels are looked at here.
    EXPECT_LT(lLate, 8);
    EXPECT_EQ(m_pManager->UpdateVoice(pVoice, nullptr), 0) << "the voice has ended";
}

}  // namespace

namespace {

// The player must hold the memory object of its sample for as long as it lives, or the data could
// go while it is being read.
TEST_F(SND_PlayerChoice, APlayerHoldsAReferenceOnTheSoundDataItReads)
{
    const u32 ulRes = AddSample(Sine(441.0, 1000.0, 22050, 2205), 22050);
    SND_tdstStreamDesc stDesc;
    SND_fn_vGetResourceLocation(m_Blocks.GetResource(ulRes), &stDesc);
    // Counted before the player exists, so the checks do not depend on how many references the
    // resource itself holds.
    const u32 ulBefore = m_UpperHalf.ReferenceCount(stDesc.m_ulMemoryObject);
    const _SoundParam stParams = Params2D();
    const SND_st_PlayerRequest stRequest = {ulRes, 1, &m_pManager->GetOutputFormat(), &stParams, nullptr, 0, 0, 0};
    CPlayer* pPlayer = nullptr;
    ASSERT_EQ(SND_fn_lCreateStreamPlayer(&pPlayer, &stRequest), 0);
    EXPECT_GT(m_UpperHalf.ReferenceCount(stDesc.m_ulMemoryObject), ulBefore);
    SND_fn_vDestroyPlayer(&pPlayer);
    // The count must return exactly to the start value: higher would be a leaked reference, lower
    // one released twice.
    EXPECT_EQ(m_UpperHalf.ReferenceCount(stDesc.m_ulMemoryObject), ulBefore);
}

}  // namespace
