/*
 * Checks the rules shared by the sound tools: connecting inputs, moving between states, accepting
 * formats, and creation and destruction, then the same for the renderer base and its distance
 * volume. PassTool is the smallest concrete stage and adds setters that put a tool into states or
 * formats the normal calls would not allow. Tools made through the fixture's Make belong to the
 * fixture, which destroys them in TearDown while the sound memory scope still exists. Tests that
 * create a tool directly release it themselves.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

#include "ExternLibs/Vusk/support/snd_fake_tools.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include "trov/core/trov_memory_count.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

namespace {

constexpr SToolFormat kPcmStereo = {SND_C_ulSamplePcm16, 2, 44100};

// A processing stage as every such class is made: it takes an input of its
// own sample type and frequency and, while running, hands on its frames.
class PassTool : public CSingleInputTool {
public:
    // The channel count is not compared, so a mono input would be accepted by a stereo tool.
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override
    {
        return stFormat.m_ulSampleType == m_stFormat.m_ulSampleType &&
               stFormat.m_ulFrequency == m_stFormat.m_ulFrequency;
    }
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override
    {
        s32 lResult;
        // When the tool is not running, IsRunning fills in both the answer and the produced count,
        // so returning at once is enough.
        if (!IsRunning(pulProduced, &lResult))
            return lResult;
        *pulProduced = pBuffer->m_ulFrameCount;
        return SND_C_lToolData;
    }
    void SetState(u32 ulState) { m_ulState = ulState; }
    // Goes past the check in SetFormat, which makes a tool with an unsupported format possible.
    void ForceFormat(const SToolFormat& stFormat) { m_stFormat = stFormat; }
};

class SND_Tool : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Destroying clears each holder through the reference, so the list keeps null entries and
        // no dangling pointers.
        for (PassTool*& p : m_Tools)
            SND_fn_vDestroyTool(&p);
    }
    // Answers null when the format is refused. The caller must not destroy the result, since
    // TearDown does.
    PassTool* Make(const SToolFormat& stFormat)
    {
        PassTool* p = nullptr;
        if (SND_fn_lCreateTool(&p, stFormat) != 0)
            return nullptr;
        m_Tools.push_back(p);
        return p;
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    std::vector<PassTool*> m_Tools;
};

TEST_F(SND_Tool, ConnectionRules)
{
    struct Case {
        std::string m_Name;
        s32 m_lAnswer;
        bool m_bFirstStaysConnected;
    };
    const SToolFormat kOtherRate = {SND_C_ulSamplePcm16, 2, 22050};
    std::vector<Case> cases;
    {
        PassTool* pTool = Make(kPcmStereo);
        PassTool* pFirst = Make(kPcmStereo);
        ASSERT_EQ(pTool->Connect(pFirst), 0);
        // Braced initialisers are evaluated from left to right, so the operation has run before
        // GetInput is compared. The cases also build on each other: each one starts from the
        // connection the previous one left.
        cases.push_back({"disconnect port 1", pTool->Disconnect(1), pTool->GetInput() == pFirst});
        cases.push_back({"connect while connected", pTool->Connect(Make(kPcmStereo)), pTool->GetInput() == pFirst});
        // The input runs at 22050 Hz against the tool's 44100, so it is refused. The answer is 0
        // and the old input must still be in place, so the check has to come before the old one is
        // dropped.
        cases.push_back({"reconnect to a refused input", pTool->Reconnect(Make(kOtherRate), 0),
                         pTool->GetInput() == pFirst && pTool->GetInputCount() == 1});
        // The new input would be acceptable here; the refusal is due to port 3, as the single
        // input sits on port 0.
        cases.push_back({"reconnect on a free port", pTool->Reconnect(Make(kPcmStereo), 3),
                         pTool->GetInput() == pFirst});
    }
    const std::vector<Case> expected = {{"disconnect port 1", 0, true},
                                        {"connect while connected", -1, true},
                                        {"reconnect to a refused input", 0, true},
                                        {"reconnect on a free port", 0, true}};
    ASSERT_EQ(cases.size(), expected.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].m_lAnswer, expected[i].m_lAnswer) << cases[i].m_Name;
        EXPECT_EQ(cases[i].m_bFirstStaysConnected, expected[i].m_bFirstStaysConnected) << cases[i].m_Name;
    }
}

TEST_F(SND_Tool, ReconnectAndDisconnectMoveTheInput)
{
    PassTool* pTool = Make(kPcmStereo);
    PassTool* pA = Make(kPcmStereo);
    PassTool* pB = Make(kPcmStereo);
    ASSERT_EQ(pTool->Connect(pA), 0);
    // A successful Reconnect answers 1, while a successful Connect answers the port number, here
    // 0. The two results must not be tested in the same way.
    EXPECT_EQ(pTool->Reconnect(pB, 0), 1);
    EXPECT_EQ(pTool->GetInput(), pB);
    EXPECT_EQ(pTool->Disconnect(0), 1);
    EXPECT_EQ(pTool->GetInput(), nullptr);
    EXPECT_EQ(pTool->GetInputCount(), 0u);
    // The input is already gone, so a repeated disconnect answers 0.
    EXPECT_EQ(pTool->Disconnect(0), 0);
}

TEST_F(SND_Tool, StatesMoveOnlyAsPauseResumeAndResetAllow)
{
    PassTool* pTool = Make(kPcmStereo);
    pTool->Resume();
    EXPECT_EQ(pTool->GetState(), SND_C_ulToolRunning);
    pTool->Pause();
    EXPECT_EQ(pTool->GetState(), SND_C_ulToolPausedState);
    pTool->Resume();
    EXPECT_EQ(pTool->GetState(), SND_C_ulToolRunning);
    // Set directly to reach the finished state. Neither Pause nor Resume may leave it; only Reset
    // returns the tool to running.
    pTool->SetState(SND_C_ulToolFinishedState);
    pTool->Pause();
    pTool->Resume();
    EXPECT_TRUE(pTool->IsFinished());
    pTool->Reset();
    EXPECT_EQ(pTool->GetState(), SND_C_ulToolRunning);
}

TEST_F(SND_Tool, TheCommonProcessHeadAnswersByState)
{
    struct Case {
        u32 m_ulState;
        s32 m_lAnswer;
        u32 m_ulProduced;
    };
    // The value 7 matches none of the three known states and must answer an error, not pass data.
    const Case cases[] = {{SND_C_ulToolRunning, SND_C_lToolData, 64},
                          {SND_C_ulToolPausedState, SND_C_lToolPaused, 0},
                          {SND_C_ulToolFinishedState, SND_C_lToolFinished, 0},
                          {7, SND_C_lToolError, 0}};
    PassTool* pTool = Make(kPcmStereo);
    for (const Case& c : cases) {
        pTool->SetState(c.m_ulState);
        // The null sample pointer is fine because PassTool reads only the frame count.
        SToolBuffer stBuffer = {64, nullptr};
        // 99 shows that the count is written in every state, including the ones that produce
        // nothing.
        u32 ulProduced = 99;
        EXPECT_EQ(pTool->Process(&stBuffer, &ulProduced, nullptr), c.m_lAnswer) << c.m_ulState;
        EXPECT_EQ(ulProduced, c.m_ulProduced) << c.m_ulState;
    }
}

TEST_F(SND_Tool, TheBaseAnswersOfATool)
{
    PassTool* pTool = Make(kPcmStereo);
    EXPECT_EQ(pTool->GetTime(), -1.0f);
    EXPECT_EQ(pTool->GetPosition(0), -65536);
    EXPECT_EQ(pTool->Query(), 0);
    u32 ulDelivered = 5;
    SToolReadRequest stRead = {16, nullptr};
    // The base tool offers no Read of its own, so the answer is an error whatever is asked.
    EXPECT_EQ(pTool->Read(&stRead, &ulDelivered, nullptr, 1), SND_C_lToolError);
    SToolFormat stFormat = {};
    pTool->GetFormat(&stFormat);
    EXPECT_EQ(stFormat.m_ulChannels, 2u);
    EXPECT_EQ(stFormat.m_ulFrequency, 44100u);
}

TEST_F(SND_Tool, FormatsNeedASampleTypeAndOneOrTwoChannels)
{
    struct Case {
        SToolFormat m_stFormat;
        bool m_bSupported;
    };
    // The order counts, because each accepted format replaces the one before. After the last row
    // the tool holds float samples at 22050 Hz, which is what the check below expects.
    const Case cases[] = {{{SND_C_ulSampleUnset, 2, 44100}, false}, {{SND_C_ulSamplePcm16, 0, 44100}, false},
                          {{SND_C_ulSamplePcm16, 3, 44100}, false}, {{SND_C_ulSamplePcm16, 1, 44100}, true},
                          {{SND_C_ulSampleFloat, 2, 22050}, true}};
    PassTool* pTool = Make(kPcmStereo);
    for (const Case& c : cases) {
        EXPECT_EQ(pTool->IsFormatSupported(c.m_stFormat), c.m_bSupported) << c.m_stFormat.m_ulChannels;
        EXPECT_EQ(pTool->SetFormat(c.m_stFormat), c.m_bSupported);
    }
    SToolFormat stKept = {};
    pTool->GetFormat(&stKept);
    EXPECT_EQ(stKept.m_ulSampleType, SND_C_ulSampleFloat);  // the last accepted
    EXPECT_EQ(stKept.m_ulFrequency, 22050u);
}

TEST_F(SND_Tool, CreationWithARefusedFormatLeavesNothing)
{
    const u32 ulLive = Trov::GetLiveBlockCount();
    // A recognisable non-null value that is never dereferenced. Finding it unchanged proves that a
    // failed creation does not write to the holder, not even null.
    PassTool* pTool = reinterpret_cast<PassTool*>(this);
    EXPECT_EQ(SND_fn_lCreateTool(&pTool, SToolFormat{SND_C_ulSamplePcm16, 3, 44100}), -1);
    EXPECT_EQ(pTool, reinterpret_cast<PassTool*>(this));
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive);
}

TEST_F(SND_Tool, DestroyingAToolReleasesItsDataAndClearsTheHolder)
{
    int iData = 0;
    // The entry starts with the test's reference, Assign adds the tool's, and Release drops the
    // test's, which leaves 1. Destroying the tool must bring it to 0.
    const u32 ulEntry = m_UpperHalf.AddObject(&iData);
    PassTool* pTool = nullptr;
    ASSERT_EQ(SND_fn_lCreateTool(&pTool, kPcmStereo), 0);
    pTool->GetHandle().Assign(SNDObjectHandle(ulEntry));
    m_UpperHalf.Release(ulEntry);  // the tool's handle holds the only reference
    EXPECT_EQ(m_UpperHalf.ReferenceCount(ulEntry), 1u);
    SND_fn_vDestroyTool(&pTool);
    EXPECT_EQ(pTool, nullptr);
    EXPECT_EQ(m_UpperHalf.ReferenceCount(ulEntry), 0u);
}

class TestDecoder : public CDecoderTool {
public:
    // The release function is stored in the decoder, so a holder that knows only the base type can
    // still free it the right way.
    TestDecoder() { m_pfnRelease = &SND_fn_vReleaseDecoder; }
};

TEST_F(SND_Tool, ADecoderTakesOnlyEncodedInputAndIsReleasedByItsOwnFunction)
{
    const u32 ulLive = Trov::GetLiveBlockCount();
    TestDecoder* pDecoder = nullptr;
    ASSERT_EQ(SND_fn_lCreateTool(&pDecoder, kPcmStereo), 0);
    EXPECT_EQ(pDecoder->Connect(Make(kPcmStereo)), -1);
    // An encoded format passes creation with a frequency of 0, so the format check does not cover
    // the frequency.
    EXPECT_EQ(pDecoder->Connect(Make({SND_C_ulSampleEncoded, 1, 0})), 0);
    CDecoderTool* pHeld = pDecoder;
    pHeld->m_pfnRelease(&pHeld);
    EXPECT_EQ(pHeld, nullptr);
    // Called early so that the tools from Make are gone before the blocks are counted. The list is
    // then emptied, and the framework's own TearDown finds nothing to do.
    TearDown();
    m_Tools.clear();
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive);
}

// ---- the renderer base ----

using TestRenderer = snd_fake::FakeRenderer;

TEST_F(SND_Tool, TheRendererTakesOneInputOfASupportedFormatOnItsPort)
{
    TestRenderer renderer;
    // The renderer's only port is 5, not 0 as for a processing tool, so Disconnect(0) below finds
    // no input and leaves the connection alone.
    EXPECT_EQ(renderer.Connect(Make({SND_C_ulSamplePcm16, 2, 44100})), 5);
    PassTool* pSecond = Make(kPcmStereo);
    EXPECT_EQ(renderer.Connect(pSecond), -1);
    EXPECT_EQ(renderer.Disconnect(0), 0);
    EXPECT_EQ(renderer.GetInputCount(), 1u);
    EXPECT_EQ(renderer.Reconnect(pSecond, 5), 1);
    EXPECT_EQ(renderer.GetInput(), pSecond);
    EXPECT_EQ(renderer.Disconnect(5), 1);
    EXPECT_EQ(renderer.GetInput(), nullptr);
    EXPECT_EQ(renderer.Disconnect(5), 0);


    TestRenderer fresh;
    PassTool* pThreeChannels = Make(kPcmStereo);
    // Make would refuse three channels, so the format is forced in afterwards to reach the
    // renderer's own check.
    pThreeChannels->ForceFormat({SND_C_ulSamplePcm16, 3, 44100});
    EXPECT_EQ(fresh.Connect(pThreeChannels), -1);
    EXPECT_EQ(fresh.GetInputCount(), 0u);
}

TEST_F(SND_Tool, TheRendererStoresOnlyAcceptedFormatsAndSlot12AsksSlot11)
{
    TestRenderer renderer;
    EXPECT_TRUE(renderer.SetFormat({SND_C_ulSamplePcm16, 1, 22050}));
    // Refused for its three channels. The mono 22050 Hz format accepted before must survive
    // unchanged.
    EXPECT_FALSE(renderer.SetFormat({SND_C_ulSamplePcm16, 3, 48000}));
    SToolFormat stFormat = {};
    renderer.GetFormat(&stFormat);
    EXPECT_EQ(stFormat.m_ulChannels, 1u);
    EXPECT_EQ(stFormat.m_ulFrequency, 22050u);
    EXPECT_EQ(renderer.GetUpdatePeriod(), 0);
    EXPECT_EQ(renderer.Query19(), 0);
}

TEST_F(SND_Tool, DistanceVolumeUsesTheSoundsOwnRollOffOnlyWhenFlagged)
{
    const _RollOffParam stDefault = {1.0f, -1.0f, 1.0f, 11.0f};
    SND_fn_vSetDefaultRollOff(&stDefault);
    // The source lies 6 units from the listener. That is beyond the 1.0 of the default curve, so
    // the level drops, but well inside the 100.0 of the sound's own curve, which gives 0 dB once
    // the flag is set.
    _SoundParam stSound = {};
    stSound.m_stPosition = {6.0f, 0.0f, 0.0f};
    stSound.m_stRollOff = {100.0f, -1.0f, 100.01f, 100.02f};
    const _SND_tdstVectorFloat stListener = {0.0f, 0.0f, 0.0f};

    const f32 fDefault = RD_fn_fDistanceVolume(&stSound, &stListener);
    EXPECT_EQ(fDefault, SND_fn_fDistanceToVolume(6.0f));
    EXPECT_LT(fDefault, -1.0f);
    stSound.m_ulFlags = SND_C_ulParamOwnRollOff;
    EXPECT_EQ(RD_fn_fDistanceVolume(&stSound, &stListener), 0.0f);

    // The default roll-off is shared by the whole process, so it is put back for the tests that
    // follow.
    const _RollOffParam stBuiltIn = {-2.0f, -2.0f, -2.0f, -2.0f};
    SND_fn_vSetDefaultRollOff(&stBuiltIn);
}

// fmax and fmin drop a NaN: a source NaN away on one axis only, or a listener
// at NaN, was heard at full volume instead of not at all.
TEST_F(SND_Tool, ASourceOrListenerAtNaNIsSilent)
{
    constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
    const _RollOffParam stDefault = {1.0f, -1.0f, 1.0f, 11.0f};
    SND_fn_vSetDefaultRollOff(&stDefault);
    _SoundParam stSound = {};
    const _SND_tdstVectorFloat stListener = {0.0f, 0.0f, 0.0f}, stLost = {kNaN, kNaN, kNaN};
    // One axis at a time, because a comparison that drops NaN could still get a usable distance
    // from the other two.
    for (const _SND_tdstVectorFloat& stPosition : {_SND_tdstVectorFloat{kNaN, 0.0f, 0.0f},
                                                   _SND_tdstVectorFloat{0.0f, kNaN, 0.0f},
                                                   _SND_tdstVectorFloat{0.0f, 0.0f, kNaN}}) {
        stSound.m_stPosition = stPosition;
        EXPECT_EQ(RD_fn_fDistanceVolume(&stSound, &stListener), SND_C_fSilenceDb);
    }
    // At 0.5 units the source is heard at full volume, so the silence in the next check can come
    // only from the lost listener.
    stSound.m_stPosition = {0.5f, 0.0f, 0.0f};
    EXPECT_EQ(RD_fn_fDistanceVolume(&stSound, &stListener), 0.0f);
    EXPECT_EQ(RD_fn_fDistanceVolume(&stSound, &stLost), SND_C_fSilenceDb);
    const _RollOffParam stBuiltIn = {-2.0f, -2.0f, -2.0f, -2.0f};
    SND_fn_vSetDefaultRollOff(&stBuiltIn);
}

}  // namespace
