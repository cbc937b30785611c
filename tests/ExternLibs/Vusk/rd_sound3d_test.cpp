/*
 * Checks a renderer from its start to its destruction against simulated devices, with settings
 * kept as text under a section and a key. Each fixture test describes a machine, calls Start, then
 * compares what the renderer answers with the options, the static queries of RDSound3D and the
 * collected error lines. Order matters: the cache size and the card settings are written before
 * Start, while a voice count written afterwards still takes effect. Options and the singleton are
 * shared state, so loops that start several renderers destroy each one and put the cache size
 * back. The two listener conversions are plain functions and are tested with no renderer at all.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_renderer_queries.h"
#include "rd_renderer_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rd_test::RendererFixture;

constexpr const char* kRenderer = "Renderer DS3D Options";
constexpr const char* kManager = "Sound Manager Options";

class RD_Sound3D : public RendererFixture {};

TEST_F(RD_Sound3D, OpeningWithEmptyOptionsWritesEveryDefaultBack)
{
    DS_st_Machine stMachine;
    stMachine.m_eKind = DS_te_DeviceKind::Scripted;
    // With false as the last argument the voice count ends at its default of 64. The shorter Start
    // used in OptionsPresentAreRead ends with 2, so the default could not be seen through it.
    ASSERT_EQ(Start(stMachine, rd_test::kStereo44, false), 0);
    EXPECT_EQ(Option(kRenderer, "DS3D_CACHE_SIZE"), "2097152");
    EXPECT_EQ(Option(kRenderer, "NO_OPTIMISATION_SOUND_CARDS"), "SigmaTel Audio");
    EXPECT_EQ(Option(kRenderer, "DISABLE_OPTIMISATION"), "FALSE");
    EXPECT_EQ(Option(kManager, "NB_AUDIBLE_VOICES"), "64");
    ASSERT_NE(m_pRenderer->GetVoiceCache(), nullptr);
    // The text written back and the capacity in use must be the same number: 2097152 is 2 << 20.
    EXPECT_EQ(m_pRenderer->GetVoiceCache()->m_ulCapacity, 2097152u);
    EXPECT_EQ(m_pRenderer->GetNbAudibleVoices(), 64u);
    const u32* pulLimits = nullptr;
    u32 ulCount = 0;
    // The limits come back as a pointer and a count. The list has one entry, equal to the audible
    // voice count, and the count is asserted before the entry is read.
    m_pRenderer->GetVoiceLimits(&pulLimits, &ulCount);
    ASSERT_EQ(ulCount, 1u);
    EXPECT_EQ(pulLimits[0], 64u);
    EXPECT_EQ(RDSound3D::GetSingleton(), m_pRenderer);
    EXPECT_FALSE(RDSound3D::IsOptimisationDisabled());
}

TEST_F(RD_Sound3D, OptionsPresentAreRead)
{
    // Written before Start, because the cache already has its capacity when Start returns.
    SND_fn_vSetOptions(kRenderer, "DS3D_CACHE_SIZE", "4096");
    ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    EXPECT_EQ(m_pRenderer->GetVoiceCache()->m_ulCapacity, 4096u);
    EXPECT_EQ(m_pRenderer->GetNbAudibleVoices(), 2u);
    // The setter also writes the option, so the number is found again as text under the manager's
    // section.
    m_pRenderer->SetNbAudibleVoices(17);
    EXPECT_EQ(Option(kManager, "NB_AUDIBLE_VOICES"), "17");
}

// A count or size in the options file past what the engine can honour is
// held to it, with one line naming the setting and the value used: a huge
// voice count made the start build twelve buffers a voice for minutes.
TEST_F(RD_Sound3D, SettingsPastWhatTheEngineHonoursAreHeldWithOneLine)
{
    // Both ends of the range are accepted silently: 0 and 512 draw no line. The "-1" rows tell a
    // signed reading from an unsigned one: taken as a u32, -1 would be 4294967295 and be held to
    // the upper limit instead of 0. 99999999999 does not fit in 32 bits at all, and the cache
    // limit is 256 << 20 = 268435456.
    const struct {
        const char* m_szKey;
        const char* m_szText;
        u32 m_ulUsed;
        bool m_bSaid;
    } rows[] = {
        {"NB_AUDIBLE_VOICES", "100000", 512, true},
        {"NB_AUDIBLE_VOICES", "99999999999", 512, true},
        {"NB_AUDIBLE_VOICES", "-1", 0, true},
        {"NB_AUDIBLE_VOICES", "0", 0, false},
        {"NB_AUDIBLE_VOICES", "512", 512, false},
        {"DS3D_CACHE_SIZE", "99999999999", 256u << 20, true},
        {"DS3D_CACHE_SIZE", "-1", 0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.m_szKey) + "=" + r.m_szText);
        // A new collector for each row, so that a line drawn by an earlier row is not counted
        // again.
        snd_fake::SoundErrors errors;
        const bool bCache = std::string(r.m_szKey) == "DS3D_CACHE_SIZE";
        if (bCache)
            SND_fn_vSetOptions(kRenderer, r.m_szKey, r.m_szText);
        ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
        // The voice count is changed on the running renderer, so this row checks that the getter
        // and the limits follow the option after the start.
        if (!bCache)
            SND_fn_vSetOptions(kManager, r.m_szKey, r.m_szText);
        const u32 ulRead = bCache ? m_pRenderer->GetVoiceCache()->m_ulCapacity : m_pRenderer->GetNbAudibleVoices();
        EXPECT_EQ(ulRead, r.m_ulUsed);
        if (!bCache) {
            const u32* pulLimits = nullptr;
            u32 ulCount = 0;
            m_pRenderer->GetVoiceLimits(&pulLimits, &ulCount);
            ASSERT_EQ(ulCount, 1u);
            EXPECT_EQ(pulLimits[0], r.m_ulUsed);
        }
        std::vector<std::string> said;
        for (const auto& e : errors.Numbered(8))
            if (e.m_Text.find(r.m_szKey) != std::string::npos)
                said.push_back(e.m_Text);
        if (r.m_bSaid) {
            // For a voice row the getter and the limits have both been asked by now, and still
            // exactly one line may name the key.
            ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
            EXPECT_NE(said[0].find(r.m_szText), std::string::npos) << said[0];
            EXPECT_NE(said[0].find(std::to_string(r.m_ulUsed) + " is used"), std::string::npos) << said[0];
        } else {
            EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
        }
        RDSound3D::Destroy(&m_pRenderer);
        // Puts the default back, so that no later row starts with the cache size this one wrote.
        SND_fn_vSetOptions(kRenderer, "DS3D_CACHE_SIZE", "2097152");
    }
}

// A setting is read from its whole text however long it is written: leading
// zeros do not push its digits out of the number read, and a long text held
// to the range is quoted from its start, cut with an ellipsis.
TEST_F(RD_Sound3D, ASettingWrittenLongIsReadToItsLastDigit)
{
    // Sixty zeros come before the digits that count: a reader that stopped after 60 characters
    // would take "0000064" behind them for 0.
    const std::string oZeros(60, '0');
    const struct {
        const char* m_szKey;
        std::string m_oText;
        u32 m_ulUsed;
        // The quote holds at most 40 characters of the text, then the ellipsis in UTF-8. A minus
        // sign is one of the 40, which is why that row expects 39 zeros after it; the last row is
        // short enough to be quoted whole.
        std::string m_oQuoted;  // empty: nothing said
    } rows[] = {
        {"NB_AUDIBLE_VOICES", oZeros + "0000064", 64, ""},
        {"DS3D_CACHE_SIZE", oZeros + "2097152", 2097152, ""},
        {"NB_AUDIBLE_VOICES", oZeros + "100000", 512, "\"" + std::string(40, '0') + "\xE2\x80\xA6\""},
        {"NB_AUDIBLE_VOICES", "-" + oZeros + "1", 0, "\"-" + std::string(39, '0') + "\xE2\x80\xA6\""},
        {"NB_AUDIBLE_VOICES", "000000000000000000000000000600", 512, "\"000000000000000000000000000600\""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.m_szKey) + "=" + r.m_oText);
        snd_fake::SoundErrors errors;
        const bool bCache = std::string(r.m_szKey) == "DS3D_CACHE_SIZE";
        if (bCache)
            SND_fn_vSetOptions(kRenderer, r.m_szKey, r.m_oText.c_str());
        ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
        if (!bCache)
            SND_fn_vSetOptions(kManager, r.m_szKey, r.m_oText.c_str());
        const u32 ulRead = bCache ? m_pRenderer->GetVoiceCache()->m_ulCapacity : m_pRenderer->GetNbAudibleVoices();
        EXPECT_EQ(ulRead, r.m_ulUsed);
        std::vector<std::string> said;
        for (const auto& e : errors.All())
            if (e.m_Text.find(r.m_szKey) != std::string::npos)
                said.push_back(e.m_Text);
        if (!r.m_oQuoted.empty()) {
            ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
            EXPECT_NE(said[0].find(r.m_oQuoted), std::string::npos) << said[0];
        } else {
            EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
        }
        RDSound3D::Destroy(&m_pRenderer);
        SND_fn_vSetOptions(kRenderer, "DS3D_CACHE_SIZE", "2097152");
    }
}

// One start with a list of card names, the disabling option and the description the device gives
// of itself. Either a listed name or the option is enough to disable optimisation.
struct CardCase {
    const char* m_szCards;
    const char* m_szDisableOption;  // null: absent
    const char* m_szDescription;
    bool m_bDisabled;
};

class RD_Sound3DCards : public RendererFixture, public ::testing::WithParamInterface<CardCase> {};

TEST_P(RD_Sound3DCards, ListedCardsAndTheOptionDisableOptimisation)
{
    const CardCase& c = GetParam();
    SND_fn_vSetOptions(kRenderer, "NO_OPTIMISATION_SOUND_CARDS", c.m_szCards);
    // A null leaves the option unwritten, so the start meets a missing setting and the card list
    // alone decides.
    if (c.m_szDisableOption)
        SND_fn_vSetOptions(kRenderer, "DISABLE_OPTIMISATION", c.m_szDisableOption);
    DS_st_Machine stMachine;
    stMachine.m_eKind = DS_te_DeviceKind::Scripted;
    stMachine.m_szDescription = c.m_szDescription;
    ASSERT_EQ(Start(stMachine), 0);
    EXPECT_EQ(RDSound3D::IsOptimisationDisabled(), c.m_bDisabled);
}

// Names are parted by ';' and compared without regard to case: "a;b;" matches "A" as well as "b".
// In the last three rows card "z" is not listed, so the option decides: "True" and "yes" disable,
// "no" does not.
INSTANTIATE_TEST_SUITE_P(Cases, RD_Sound3DCards,
                         ::testing::Values(CardCase{"a;b;", nullptr, "A", true},
                                           CardCase{"a;b;", nullptr, "b", true},
                                           // the trailing ';' adds no empty name
                                           CardCase{"a;b;", nullptr, "", false},
                                           CardCase{"a,b", nullptr, "ab", false},
                                           CardCase{"a", "True", "z", true}, CardCase{"a", "yes", "z", true},
                                           CardCase{"a", "no", "z", false}));

struct SizeCase {
    u32 m_ulChannels;
    u32 m_ulFrequency;
    u32 m_ulBytes;
};

class RD_Sound3DSizes : public RendererFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RD_Sound3DSizes, TheOutputBufferHolds400MsDownToWholeBlocks)
{
    const SizeCase& c = GetParam();
    ASSERT_EQ(Start(DS_te_DeviceKind::Scripted, {SND_C_ulSamplePcm16, c.m_ulChannels, c.m_ulFrequency}), 0);
    EXPECT_EQ(m_pRenderer->GetOutputBufferSize(), c.m_ulBytes);
}

// 44100 Hz stereo takes 44100 * 4 = 176400 bytes a second, so 400 ms is 70560 bytes, cut down to
// 69632 = 68 * 1024. At 48000 Hz stereo the 76800 bytes are already 75 * 1024 and nothing is cut.
INSTANTIATE_TEST_SUITE_P(Formats, RD_Sound3DSizes,
                         ::testing::Values(SizeCase{2, 44100, 69632}, SizeCase{1, 44100, 34816},
                                           SizeCase{2, 48000, 76800}, SizeCase{1, 22050, 17408}));

TEST_F(RD_Sound3D, ADeviceThatCannotBeMadeAbandonsTheStartLeavingNothing)
{
    snd_fake::SoundErrors errors;
    DS_st_Machine stMachine;
    stMachine.m_eKind = DS_te_DeviceKind::Scripted;
    // The failure is scripted into the machine before Start, so it is met while the device is
    // being made. The caller's pointer, the singleton and the device object must all be null
    // afterwards, and the caps 0.
    stMachine.m_hCreateDevice = DSERR_NODRIVER;
    EXPECT_EQ(Start(stMachine), -1);
    EXPECT_EQ(m_pRenderer, nullptr);
    EXPECT_EQ(RDSound3D::GetSingleton(), nullptr);
    EXPECT_EQ(RDSound3D::GetDSObject(), nullptr);
    EXPECT_EQ(SND_fn_lGetRendererCaps(), 0);
    const auto reports = errors.Numbered(8);
    ASSERT_FALSE(reports.empty());
    // Only the last report is compared, since others may come before it; the check above keeps
    // back() from being called on an empty list.
    EXPECT_EQ(reports.back().m_Text, "Direct Sound : No sound driver available\non calling\nDirectSoundCreate8");
}

TEST_F(RD_Sound3D, RefusedFormatsAndInputs)
{
    // Three channels are refused by the start itself. The next Start succeeds, so a refused one
    // leaves nothing in its way.
    EXPECT_EQ(Start(DS_te_DeviceKind::Scripted, {SND_C_ulSamplePcm16, 3, 44100}), -1);
    EXPECT_EQ(m_pRenderer, nullptr);
    ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    snd_fake::ScriptTool* pMono = snd_fake::MakeScript({SND_C_ulSamplePcm16, 1, 44100});
    EXPECT_EQ(m_pRenderer->Connect(pMono), -1);
    // A refused tool still belongs to the caller, which has to destroy it.
    SND_fn_vDestroyTool(&pMono);
    Connect();
    snd_fake::ScriptTool* pSecond = snd_fake::MakeScript(rd_test::kStereo44);
    // This tool is refused because the renderer already has its one input.
    EXPECT_EQ(m_pRenderer->Connect(pSecond), -1);
    SND_fn_vDestroyTool(&pSecond);
    EXPECT_EQ(m_pRenderer->Disconnect(1), 0);
    // Disconnect answers 1 only for a link that is held: link 1 never was, and link 0 is gone by
    // the second call.
    EXPECT_EQ(m_pRenderer->Disconnect(0), 1);
    EXPECT_EQ(m_pRenderer->Disconnect(0), 0);
}

struct EaxCase {
    DS_te_DeviceKind m_eKind;
    bool m_bOfferEfx;
    u32 m_ulAvailable;
};

class RD_Sound3DEax : public RendererFixture, public ::testing::WithParamInterface<EaxCase> {};

TEST_P(RD_Sound3DEax, EaxOnlyThroughTheEaxPathWithBothPropertySets)
{
    const EaxCase& c = GetParam();
    DS_st_Machine stMachine;
    stMachine.m_eKind = c.m_eKind;
    stMachine.m_bOfferEfx = c.m_bOfferEfx;
    ASSERT_EQ(Start(stMachine), 0);
    EXPECT_EQ(static_cast<u32>(m_pRenderer->IsEaxAvailable()), c.m_ulAvailable);
    EXPECT_EQ(SND_fn_bIsEaxSupported(), c.m_ulAvailable);
    // The caps are 1 with or without EAX; they tell a started renderer from the failed start,
    // which leaves 0.
    EXPECT_EQ(SND_fn_lGetRendererCaps(), 1);
}

// The last row offers EFX and still gets 0, so the offer counts only on the loopback device; the
// middle row shows that this device without the offer is not enough either.
INSTANTIATE_TEST_SUITE_P(Devices, RD_Sound3DEax,
                         ::testing::Values(EaxCase{DS_te_DeviceKind::Loopback, true, 1},
                                           EaxCase{DS_te_DeviceKind::Loopback, false, 0},
                                           EaxCase{DS_te_DeviceKind::Scripted, true, 0}));

TEST_F(RD_Sound3D, TheEaxQueryBeforeTheDeviceAnswers0)
{
    snd_fake::SoundErrors errors;
    EXPECT_EQ(RDSound3D::CheckEaxCompatible(), 0u);
    // Taken before the two queries below, so the single report belongs to CheckEaxCompatible.
    const auto reports = errors.Numbered(8);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text, "Cannot check if EAX is compatible, DirectSound object is not created yet");
    EXPECT_EQ(SND_fn_bIsEaxSupported(), 0u);
    EXPECT_EQ(SND_fn_bSetEaxEnabled(1), 0u);
}

TEST_F(RD_Sound3D, FixedAnswersOfTheRenderer)
{
    ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    EXPECT_EQ(m_pRenderer->GetSpeakerMode(), 1u);
    EXPECT_TRUE(m_pRenderer->SetSpeakerMode(3));
    // A refused mode changes nothing: the 3 set just before is still there.
    EXPECT_FALSE(m_pRenderer->SetSpeakerMode(2));
    EXPECT_EQ(m_pRenderer->GetSpeakerMode(), 3u);
    // Pairs of an argument and its index. Several arguments share one: 1 and 2 give 1, 3 and 4
    // give 4, and 5 gives 0 just as 0 does.
    const u32 aulAngles[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 4}, {4, 4}, {5, 0}};
    for (const auto& a : aulAngles)
        EXPECT_EQ(m_pRenderer->GetSpeakerAngleIndex(a[0]), a[1]) << a[0];
    // 0.025 scaled by 65536 is 1638.4 before the cast.
    EXPECT_EQ(m_pRenderer->GetUpdatePeriod(), static_cast<SndReal>(0.025 * 65536));
    // Hardware playback.
    EXPECT_EQ(m_pRenderer->Query19(), 1);
    EXPECT_EQ(m_pRenderer->CanPlayInHardware(nullptr, nullptr), 0);
    EXPECT_EQ(m_pRenderer->BeginLoadResource(nullptr, nullptr, nullptr, 0), -1);
}

// ---- the listener ----

TEST(RD_Listener, TheRecordBecomesDirectSoundsLeftHandedListener)
{
    SND_st_MicrophoneData stRecord = {};
    stRecord.m_stPosition = {1.0f, 2.0f, 3.0f};
    stRecord.m_stVelocity = {4.0f, 5.0f, 6.0f};
    stRecord.m_stFront = {0.0f, 1.0f, 0.0f};
    stRecord.m_stSide = {1.0f, 0.0f, 0.0f};
    const DS3DLISTENER st = RD_fn_stMakeDSListener(&stRecord);
    // DirectSound reads dwSize to know the structure: 4 bytes for itself, four vectors of 12 and
    // three floats make 64.
    EXPECT_EQ(st.dwSize, 64u);
    EXPECT_EQ(st.vPosition.x, 1.0f);
    EXPECT_EQ(st.vPosition.z, -3.0f);
    EXPECT_EQ(st.vVelocity.z, -6.0f);
    EXPECT_EQ(st.vOrientFront.y, 1.0f);
    // side x front = (1,0,0) x (0,1,0) = (0,0,1), z negated.
    EXPECT_EQ(st.vOrientTop.x, 0.0f);
    EXPECT_EQ(st.vOrientTop.y, 0.0f);
    EXPECT_EQ(st.vOrientTop.z, -1.0f);
    EXPECT_EQ(st.flDistanceFactor, 1.0f);
    EXPECT_EQ(st.flRolloffFactor, 1.0f);
    EXPECT_EQ(st.flDopplerFactor, 1.0f);

    // A null record gives a listener at rest, facing along x with its top along +z.
    const DS3DLISTENER stRest = RD_fn_stMakeDSListener(nullptr);
    EXPECT_EQ(stRest.vPosition.x, 0.0f);
    EXPECT_EQ(stRest.vOrientFront.x, 1.0f);
    EXPECT_EQ(stRest.vOrientTop.z, 1.0f);
    EXPECT_EQ(stRest.vOrientTop.y, 0.0f);
}

TEST(RD_Listener, TheDopplerFactorIsClampedTo0Through10)
{
    // Factors arrive scaled by 65536: 0.5 is passed as 32768 and comes back as 0.5f, while 12 is
    // passed as 786432 and is held to 10.
    const f32 afCases[][2] = {{-1.0f, 0.0f}, {0.5f, 0.5f}, {10.0f, 10.0f}, {12.0f, 10.0f}};
    for (const auto& c : afCases)
        EXPECT_EQ(RD_fn_fDopplerFactor(static_cast<SndReal>(c[0] * 65536.0f)), c[1]) << c[0];
}

TEST_F(RD_Sound3D, SetListenerIsIgnoredWhileTheListenerIsInactive)
{
    ASSERT_EQ(Start(DS_te_DeviceKind::Loopback), 0);
    SND_st_MicrophoneData stRecord = {};
    stRecord.m_stPosition = {7.0f, 8.0f, 9.0f};
    m_pRenderer->SetListener(&stRecord);
    EXPECT_EQ(RDSound3D::GetListenerCopy().m_stPosition.x, 0.0f);
    // Activating takes the record at once; no SetListener call is needed for the 7 to arrive.
    m_pRenderer->ActivateListener(&stRecord);
    EXPECT_EQ(RDSound3D::GetListenerCopy().m_stPosition.x, 7.0f);
    stRecord.m_stPosition.x = 1.0f;
    m_pRenderer->SetListener(&stRecord);
    EXPECT_EQ(RDSound3D::GetListenerCopy().m_stPosition.x, 1.0f);
    // Deactivating keeps the last record taken: the copy stays at 1 although 5 is offered next.
    m_pRenderer->DeactivateListener();
    stRecord.m_stPosition.x = 5.0f;
    m_pRenderer->SetListener(&stRecord);
    EXPECT_EQ(RDSound3D::GetListenerCopy().m_stPosition.x, 1.0f);
    // Activating with null puts the listener back at rest instead of keeping the old position.
    m_pRenderer->ActivateListener(nullptr);
    EXPECT_EQ(RDSound3D::GetListenerCopy().m_stPosition.x, 0.0f);
}

}  // namespace
