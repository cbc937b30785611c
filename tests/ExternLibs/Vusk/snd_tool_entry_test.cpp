#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_ops.h"
#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "ExternLibs/Vusk/support/snd_resource_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class SND_ToolEntry : public ::testing::Test {
protected:
    const _tdstBlockResourceMem* Resource(const snd_fake::ResourceDescription& description)
    {
        return m_Blocks.GetResource(m_Blocks.AddResource(description));
    }
    // A theme over its parts (0: a part record naming nothing).
    const _tdstBlockResourceMem* Theme(const std::vector<u32>& parts)
    {
        snd_fake::ThemeDescription description;
        for (u32 ulPart : parts)
            description.m_Parts.push_back({ulPart});
        return m_Blocks.GetResource(m_Blocks.AddTheme(description));
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    snd_fake::ResourceBlocks m_Blocks{m_UpperHalf};
};

// Freeing the manager shuts it down and takes with it a renderer it was
// given and never started; the next request makes a new, stopped manager.
TEST_F(SND_ToolEntry, FreeingTheManagerTakesARendererItNeverStarted)
{
    static u32 s_ulDestroyed = 0;
    s_ulDestroyed = 0;
    CToolManager* pManager = SND_fn_pGetToolManager();
    ASSERT_NE(pManager, nullptr);
    // Only handed back to its destroy function.
    auto* pRenderer = reinterpret_cast<RDRenderer*>(&s_ulDestroyed);
    pManager->InstallRenderer(pRenderer, [](RDRenderer*) { ++s_ulDestroyed; });
    SND_fn_vToolFree();
    EXPECT_EQ(s_ulDestroyed, 1u);
    CToolManager* pNew = SND_fn_pGetToolManager();
    ASSERT_NE(pNew, nullptr);
    EXPECT_FALSE(pNew->IsInitialised());
    SND_fn_vToolFree();
    EXPECT_EQ(s_ulDestroyed, 1u);
}

TEST_F(SND_ToolEntry, TheVoicesAResourceTakes)
{
    const u32 ulSample = m_Blocks.AddResource({});
    const u32 ul3D = m_Blocks.AddResource(
        {SND_C_ulResourceMultitrack, 1, 1, {{1, 2}, {2, 2}, {1, SND_C_ulTrackMode2D}, {1, 0}, {1, 1}}});
    const _tdstBlockResourceMem* pSample = m_Blocks.GetResource(ulSample);
    const _tdstBlockResourceMem* p3D = m_Blocks.GetResource(ul3D);
    struct Case {
        std::string m_Name;
        const _tdstBlockResourceMem* m_pRes;
        s32 m_lVoices;
    };
    const Case cases[] = {
        {"sample", pSample, 1},
        {"synth", Resource({SND_C_ulResourceType9, 1, 1, {}}), 1},
        {"silence", Resource({SND_C_ulResourceSilence, 1, 1, {}}), 0},
        {"no resource", nullptr, 0},
        {"2D multitrack", Resource({SND_C_ulResourceMultitrack, 1, 1, {{1, 3}, {2, 3}}}), 1},
        // mono and not 2D: the tracks of kinds 2, 0 and 1
        {"3D multitrack", p3D, 3},
        {"3D multitrack of stereo tracks", Resource({SND_C_ulResourceMultitrack, 1, 1, {{2, 2}, {1, 3}}}), 0},
        {"theme", Theme({ulSample, ul3D, 0}), 3},
        {"theme without parts", Theme({}), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SND_fn_lToolGetVoiceCount(c.m_pRes), c.m_lVoices) << c.m_Name;
}

}  // namespace

namespace {

// A mono sample's disk block over the sound data of a key.
_tdstBlockResourceDisk SampleDisk(u32 ulKey, u32 ulBytes, bool bSoftware, u32 ulBudget)
{
    _tdstBlockResourceDisk stDisk = {};
    auto set = [&](u32 ulOffset, u32 ulValue) { std::memcpy(reinterpret_cast<u8*>(&stDisk) + ulOffset, &ulValue, 4); };
    set(0, 0x00010007);
    set(4, SND_C_ulResourceSample);
    set(28, ulKey);
    set(32, 1);                   // panned
    set(36, bSoftware ? 0 : 1);   // reverb send
    set(48, bSoftware ? 1 : 0);
    set(60, SND_C_ulFormatPcm);
    set(68, 1);
    set(72, 44100);
    set(76, 88200);
    set(80, ulBytes / 2);
    set(84, ulBytes);
    set(112, SND_C_ulSampleMode2D);
    // No slot made at load: a slot made for this flat voice is a 2D one, which
    // the device plays at the level of its mixed output (a 3D slot with its
    // 3D processing off goes through the device's 3D path).
    set(120, 0);
    set(124, ulBudget);
    return stDisk;
}

// The sound engine started through its entry point on the loopback device,
// the test holding the tool lock so that it steps the mixer itself.
class SND_ToolStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        DS_st_Machine stMachine;
        stMachine.m_eKind = DS_te_DeviceKind::Loopback;
        DS_fn_vSetMachine(stMachine);
        SND_fn_vSetOptions("Sound Manager Options", "NB_AUDIBLE_VOICES", "4");
        EnterCriticalSectionTool_();
    }
    void TearDown() override
    {
        SND_fn_vToolStop();
        QuitCriticalSectionTool();
        DS_fn_vSetMachine(DS_st_Machine());
    }
    static u32 OutputFrequency() { return SND_fn_pGetToolManager()->GetOutputFormat().m_ulFrequency; }
    // A mono 44100 Hz sample of those frames under a new key, loaded through
    // the load steps; its resource entry, or 0 when the load failed.
    u32 LoadSample(const std::vector<s16>& frames, bool bSoftware, u32 ulBudget)
    {
        const u32 ulKey = 0x30000300 + m_ulNextKey++;
        m_UpperHalf.AddSoundData(ulKey, std::string(reinterpret_cast<const char*>(frames.data()), frames.size() * 2));
        const u32 ulEntry = m_Blocks.AddResource({});
        _tdstBlockResourceMem* pRes = m_Blocks.GetResource(ulEntry);
        const _tdstBlockResourceDisk stDisk =
            SampleDisk(ulKey, static_cast<u32>(frames.size() * 2), bSoftware, ulBudget);
        const s32 lRequest = SND_fn_lToolLoadSample(&stDisk, pRes, nullptr, 0, 0);
        s32 lStatus = lRequest > 0 ? 2 : 1;
        for (u32 i = 0; i < 100 && lStatus == 2; ++i)
            lStatus = SND_fn_lToolGetLoadStatus(lRequest);
        if (lStatus != 3)
            return 0;
        pRes->m_ulLoaded = 1;
        return ulEntry;
    }
    // A second of tone loaded for hardware play, played and started; null
    // when it cannot be.
    SToolVoice* PlaySecondOfTone()
    {
        const u32 ulEntry = LoadSample(snd_heard::Sine(441.0, 8000.0, 44100, 44100), false, 0xFFFFFFFFu);
        const _SoundParam stParams = Flat();
        SToolVoice* pVoice = ulEntry ? SND_fn_pToolPlayResource(ulEntry, &stParams, 0, 10, nullptr) : nullptr;
        if (pVoice == reinterpret_cast<SToolVoice*>(~uintptr_t(0)))
            return nullptr;
        SND_fn_vToolUpdate();
        return pVoice;
    }
    static _SoundParam Flat()
    {
        _SoundParam stParams = {};
        stParams.m_rPitch = SND_C_rOne;
        stParams.m_ucPan = 64;
        stParams.m_ulFlags = SND_C_ulParamNoPosition;
        return stParams;
    }
    // One mixer step and its 10 ms of output.
    static std::vector<s16> Step()
    {
        RDSound3D::GetSingleton()->MixStep();
        std::vector<s16> block(2 * 441);
        EXPECT_EQ(DS_fn_lRenderLoopback(441, block.data()), 441);
        return block;
    }
    static s32 Loudest(const std::vector<s16>& out)
    {
        s32 lLoudest = 0;
        for (s16 sw : out)
            lLoudest = std::max(lLoudest, std::abs(static_cast<s32>(sw)));
        return lLoudest;
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    snd_fake::ResourceBlocks m_Blocks{m_UpperHalf};
    u32 m_ulNextKey = 0;
};

// The output frequency is the options' when it is a number the device opens
// an output at (8 kHz to 200 kHz); a number past those rates is held to the nearest, said once
// with the setting and the rate used (the device refused the output, and
// the sound did not start).
TEST_F(SND_ToolStart, TheOutputFrequencyIsTheOptionsWhenItIsANumber)
{
    EXPECT_EQ(SND_fn_lToolRendererValue(0x1234), 0);  // not started
    struct Case {
        const char* m_szValue;  // null: absent
        u32 m_ulFrequency;
        bool m_bSaid;
    };
    const Case cases[] = {
        {nullptr, 44100, false}, {"fast", 44100, false},   {"48000", 48000, false},  {"200000", 200000, false},
        {"9999999", 200000, true}, {"200001", 200000, true}, {"100", 8000, true},       {"8000", 8000, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.m_szValue ? c.m_szValue : "absent";
        SCOPED_TRACE(name);
        snd_fake::SoundErrors errors;
        if (c.m_szValue)
            SND_fn_vSetOptions("Renderer options", "Output frequency", c.m_szValue);
        ASSERT_EQ(SND_fn_bToolStart(nullptr), 1u);
        EXPECT_EQ(OutputFrequency(), c.m_ulFrequency);
        EXPECT_EQ(SND_fn_lToolRendererValue(0x1234), 1);
        std::vector<std::string> said;
        for (const auto& e : errors.All())
            if (e.m_Text.find("Output frequency") != std::string::npos)
                said.push_back(e.m_Text);
        if (c.m_bSaid) {
            ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
            EXPECT_NE(said[0].find(name), std::string::npos) << said[0];
            EXPECT_NE(said[0].find(std::to_string(c.m_ulFrequency) + " is used"), std::string::npos) << said[0];
        } else {
            EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
        }
        SND_fn_vToolStop();
    }
}

// An output frequency written longer than seven characters (leading zeros,
// a rate past the device's written in full) or below zero is read as the
// file has it: the rate written, or the nearest end said with the text.
TEST_F(SND_ToolStart, AnOutputFrequencyIsReadAsWrittenWhateverItsLength)
{
    struct Case {
        const char* m_szValue;
        u32 m_ulFrequency;
        bool m_bSaid;
    };
    const Case cases[] = {
        {"00044100", 44100, false}, {"0000000048000", 48000, false}, {"1000000000", 200000, true}, {"-44100", 8000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szValue);
        snd_fake::SoundErrors errors;
        SND_fn_vSetOptions("Renderer options", "Output frequency", c.m_szValue);
        ASSERT_EQ(SND_fn_bToolStart(nullptr), 1u);
        EXPECT_EQ(OutputFrequency(), c.m_ulFrequency);
        std::vector<std::string> said;
        for (const auto& e : errors.All())
            if (e.m_Text.find("Output frequency") != std::string::npos)
                said.push_back(e.m_Text);
        if (c.m_bSaid) {
            ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
            EXPECT_NE(said[0].find(std::string("\"") + c.m_szValue + "\""), std::string::npos) << said[0];
        } else {
            EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
        }
        SND_fn_vToolStop();
    }
}

TEST_F(SND_ToolStart, ALoadedSampleIsHeardOnceInHardwareAndAtTheSameLevelMixed)
{
    ASSERT_EQ(SND_fn_bToolStart(nullptr), 1u);
    ASSERT_NE(RDSound3D::GetSingleton(), nullptr);
    constexpr u32 kFrames = 11025;  // a quarter of a second
    const std::vector<s16> tone = snd_heard::Sine(441.0, 8000.0, 44100, kFrames);
    const _SoundParam stParams = Flat();
    const SND_st_ResourceOperations* pRow = SND_fn_pstGetResourceOperations(SND_C_ulResourceSample);
    const SND_st_MarkerKey stNoMarkers = {0, -1};

    struct Case {
        const char* m_szName;
        bool m_bSoftware;
        u32 m_ulBudget;  // 0xFFFFFFFF: none
    };
    const Case cases[] = {
        {"hardware", false, 0xFFFFFFFFu},
        {"hardware through its own voice budget", false, 2},
        {"mixed", true, 0xFFFFFFFFu},
    };
    f64 adLevels[3] = {};
    for (u32 ulCase = 0; ulCase < 3; ++ulCase) {
        const bool bSoftware = cases[ulCase].m_bSoftware;
        SCOPED_TRACE(cases[ulCase].m_szName);
        const u32 ulEntry = LoadSample(tone, bSoftware, cases[ulCase].m_ulBudget);
        ASSERT_NE(ulEntry, 0u);
        _tdstBlockResourceMem* pRes = m_Blocks.GetResource(ulEntry);
        EXPECT_EQ(SND_fn_bToolIsSoftwareSample(pRes), bSoftware ? 1u : 0u);

        SToolVoice* pVoice = SND_fn_pToolPlayResource(ulEntry, &stParams, 0, 10, nullptr);
        ASSERT_NE(pVoice, reinterpret_cast<SToolVoice*>(~uintptr_t(0)));
        EXPECT_EQ(pVoice->m_ulSoftware, bSoftware ? 1u : 0u);
        std::vector<s16> out;
        u32 ulFrames = 0;
        bool bEnded = false;
        for (; ulFrames < 200 && !bEnded; ++ulFrames) {
            SND_fn_vToolUpdate();
            if (ulFrames == 0 && !bSoftware) {
                // Started by the manager's budget pass, its renderer voice by
                // the sample's own when it has one.
                ASSERT_NE(pVoice->m_pManagedVoice, nullptr);
                const RD_st_VoiceHandle* pHandle = RD_fn_pstGetHardwareVoice(pVoice->m_pManagedVoice->m_lHandle);
                ASSERT_NE(pHandle, nullptr);
                EXPECT_EQ(pHandle->m_ulManaged, cases[ulCase].m_ulBudget != 0xFFFFFFFFu ? 1u : 0u);
            }
            const std::vector<s16> block = Step();
            out.insert(out.end(), block.begin(), block.end());
            bEnded = pRow->m_pfnUpdate(pVoice, &stNoMarkers) == 0;
        }
        ASSERT_TRUE(bEnded);
        // What the mixer had written ahead is still to be heard.
        for (u32 i = 0; i < 60; ++i) {
            const std::vector<s16> block = Step();
            out.insert(out.end(), block.begin(), block.end());
        }
        // Heard once: about a quarter of a second of tone, then nothing.
        size_t heard = 0;
        for (size_t f = 0; f < out.size() / 2; ++f)
            heard += std::abs(out[2 * f]) > 100 ? 1 : 0;
        EXPECT_GT(heard, kFrames * 8 / 10);
        EXPECT_LT(heard, kFrames * 11 / 10);
        adLevels[ulCase] = snd_heard::Amplitude(out, 0, 441.0) * static_cast<f64>(out.size() / 2) / kFrames;
        SND_fn_vToolUnloadResource(pRes);
        EXPECT_EQ(pRes->m_ulType, 0u);
        // The data stays loaded: the reference the load took is the upper
        // half's to drop.
        SND_fn_ulDropEntryReference(SND_fn_ulResourceWord(pRes, SND_C_ulSampleDataOffset));
    }
    EXPECT_GT(adLevels[0], 1000.0);
    EXPECT_NEAR(adLevels[1] / adLevels[0], 1.0, 0.12);  // within 1 dB
    EXPECT_NEAR(adLevels[2] / adLevels[0], 1.0, 0.12);
}

TEST_F(SND_ToolStart, AppliedOptionsTakeTheVoiceCountAnewAndStopWhatTheVoiceBaseHeld)
{
    EXPECT_EQ(SND_fn_lToolApplyOptions(), 0);  // not started
    ASSERT_EQ(SND_fn_bToolStart(nullptr), 1u);
    CToolManager* pManager = SND_fn_pGetToolManager();
    EXPECT_EQ(pManager->GetVoiceBase().m_ulCapacity, 4u);
    SToolVoice* pVoice = PlaySecondOfTone();
    ASSERT_NE(pVoice, nullptr);
    EXPECT_GT(Loudest(Step()), 4000);

    SND_fn_vSetOptions("Sound Manager Options", "NB_AUDIBLE_VOICES", "6");
    EXPECT_EQ(SND_fn_lToolApplyOptions(), 1);
    EXPECT_EQ(pManager->GetVoiceBase().m_ulCapacity, 6u);
    // Its voice stopped with the voice base that held it, its stop fade
    // heard in the steps that follow.
    for (u32 i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(Loudest(Step()), 0);
    const SND_st_MarkerKey stNoMarkers = {0, -1};
    EXPECT_EQ(SND_fn_pstGetResourceOperations(SND_C_ulResourceSample)->m_pfnUpdate(pVoice, &stNoMarkers), 0);

    snd_fake::SoundErrors errors;
    SND_fn_vSetOptions("Sound Manager Options", "NB_AUDIBLE_VOICES", "0");
    SND_fn_lToolApplyOptions();
    const std::vector<snd_fake::SoundError> reports = errors.Numbered(8);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text, "Number of voices is set to \"0\" in your .ini file!");
}

TEST_F(SND_ToolStart, AResetPutsSpeakerModeOneBackAndLeavesTheVoicesPlaying)
{
    ASSERT_EQ(SND_fn_bToolStart(nullptr), 1u);
    CToolManager* pManager = SND_fn_pGetToolManager();
    EXPECT_EQ(pManager->SetSpeakerConfiguration(3), 0u);
    EXPECT_EQ(pManager->GetRenderer()->GetSpeakerMode(), 3u);
    EXPECT_EQ(pManager->GetPositionFormat(), 2u);
    EXPECT_EQ(SND_fn_lToolApplyOptions(), 0);

    SToolVoice* pVoice = PlaySecondOfTone();
    ASSERT_NE(pVoice, nullptr);
    EXPECT_GT(Loudest(Step()), 4000);

    SND_fn_vToolResetOptions();
    EXPECT_EQ(pManager->GetRenderer()->GetSpeakerMode(), 1u);
    EXPECT_EQ(pManager->GetPositionFormat(), 0u);
    EXPECT_GT(Loudest(Step()), 4000);
    const SND_st_MarkerKey stNoMarkers = {0, -1};
    EXPECT_NE(SND_fn_pstGetResourceOperations(SND_C_ulResourceSample)->m_pfnUpdate(pVoice, &stNoMarkers), 0);
    SND_fn_vToolReleaseVoice(pVoice);
}

}  // namespace
