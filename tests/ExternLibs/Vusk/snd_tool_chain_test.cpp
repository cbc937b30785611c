#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_chain.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/support/snd_scripted_source.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "ExternLibs/Vusk/snd_tool_manager_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using snd_manager_test::ManagerFixture;
using snd_manager_test::RecordingRenderer;

constexpr u32 kRate = 22050;
constexpr SToolFormat kMonoSource = {SND_C_ulSamplePcm16, 1, kRate};
constexpr SToolFormat kStereoOut = {SND_C_ulSamplePcm16, 2, kRate};

SndReal Real(f64 d)
{
    return static_cast<SndReal>(d * 65536.0);
}

// PCM bytes of a mono ramp.
std::string Ramp(u32 ulFrames)
{
    std::string bytes;
    for (u32 i = 0; i < ulFrames; ++i) {
        const s16 s = static_cast<s16>(i * 7);
        bytes.push_back(static_cast<char>(s & 0xFF));
        bytes.push_back(static_cast<char>((s >> 8) & 0xFF));
    }
    return bytes;
}

class ToolChainTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        // A tenth of a second buffered in the output.
        m_pConfigure = [](RecordingRenderer* p) { p->m_rLatency = Real(0.1); };
        ASSERT_EQ(Start(), 0);
    }
    void TearDown() override
    {
        CToolChain::Destroy(&m_pChain);
        ManagerFixture::TearDown();
    }
    s32 Pull(u32 ulFrames)
    {
        m_Out.assign(ulFrames * 2, 0);
        SToolBuffer stBuffer = {ulFrames, m_Out.data()};
        u32 ulProduced = 0;
        return m_pChain->GetOutput()->Process(&stBuffer, &ulProduced, nullptr);
    }
    CToolChain* m_pChain = nullptr;
    std::vector<s16> m_Out;
};

TEST_F(ToolChainTest, BuildsTheFiveStagesInOrder)
{
    SND_cl_ToolLockGuard lock;
    ASSERT_EQ(CToolChain::Create(&m_pChain, kMonoSource, kStereoOut, SND_C_ulFormatPcm, SNDObjectHandle()), 0);
    EXPECT_EQ(m_pChain->GetOutput(), m_pChain->GetEffectHost());
    EXPECT_EQ(m_pChain->GetEffectHost()->GetInput(), m_pChain->GetFade());
    EXPECT_EQ(m_pChain->GetFade()->GetInput(), m_pChain->GetGain());
    EXPECT_EQ(m_pChain->GetGain()->GetInput(), m_pChain->GetResampler());
    EXPECT_EQ(m_pChain->GetResampler()->GetInput(), m_pChain->GetDecoder());
    EXPECT_EQ(m_pChain->GetPort(CToolChain::E_PortFadeOnGain), 0);
    EXPECT_EQ(m_pChain->GetPort(CToolChain::E_PortGainOnResampler), 0);
    EXPECT_NEAR(m_pChain->GetLatency(), 0.1f, 1e-4f);
    SToolFormat stResampled;
    m_pChain->GetResampler()->GetFormat(&stResampled);
    EXPECT_EQ(stResampled.m_ulChannels, 1u) << "the source's channels at the output's rate";
}

TEST_F(ToolChainTest, ABuildWhoseFadeOrGainIsRefusedReleasesEveryStage)
{
    SND_cl_ToolLockGuard lock;
    ASSERT_EQ(CToolChain::Create(&m_pChain, kMonoSource, kStereoOut, SND_C_ulFormatPcm, SNDObjectHandle()), 0);
    // Linked again without being taken apart: the fade and the gain
    // already hold their inputs.
    EXPECT_EQ(SND_fn_lLinkToolChain(m_pChain), 0);
    EXPECT_EQ(m_pChain->GetOutput(), nullptr);
    EXPECT_EQ(m_pChain->GetResampler(), nullptr);
    EXPECT_EQ(m_pChain->GetPort(CToolChain::E_PortFadeOnGain), -1);
    SndReal rLeft, rRight;
    m_pChain->GetGains(&rLeft, &rRight);
    EXPECT_EQ(rLeft, SND_C_rOne);
    SND_st_FadeState stState = {1, 2, 3, 4, 5, 6, 7};
    m_pChain->GetFadeState(&stState);
    EXPECT_EQ(stState.m_ulCurve, 0u) << "zeros without a fade stage";
    EXPECT_EQ(m_pChain->ConnectSource(nullptr), -1);
    // The same chain builds again from nothing.
    EXPECT_EQ(SND_fn_lLinkToolChain(m_pChain), 1);
}

TEST_F(ToolChainTest, CreationFailuresLeaveNothing)
{
    SND_cl_ToolLockGuard lock;
    const SToolFormat kFloat = {SND_C_ulSampleFloat, 2, kRate};
    const SToolFormat kSixChannels = {SND_C_ulSamplePcm16, 6, kRate};
    EXPECT_EQ(CToolChain::Create(&m_pChain, kFloat, kStereoOut, SND_C_ulFormatPcm, SNDObjectHandle()), -1);
    EXPECT_EQ(CToolChain::Create(&m_pChain, kMonoSource, kSixChannels, SND_C_ulFormatPcm, SNDObjectHandle()), -1);
    EXPECT_EQ(CToolChain::Create(&m_pChain, kMonoSource, kStereoOut, 5, SNDObjectHandle()), -1);
    EXPECT_EQ(m_pChain, nullptr);
}

// A sample of 0 or 200 channels, or of a data format no decoder reads, is
// refused with its reason: it would otherwise play nothing and say nothing.
// Every start of such a voice meets it again: each reason is said once.
TEST_F(ToolChainTest, ARefusedChannelCountOrDataFormatSaysWhy)
{
    snd_fake::SoundErrors errors;
    SND_cl_ToolLockGuard lock;
    const struct {
        u32 m_ulChannels, m_ulFormat;
        const char* m_szText;
    } cases[] = {
        {0, SND_C_ulFormatPcm, "A sound of 0 channel(s) cannot be played: one or two can."},
        {200, SND_C_ulFormatPcm, "A sound of 200 channel(s) cannot be played: one or two can."},
        {1, 7, "Unknown sound data format 7."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szText);
        const size_t mark = errors.Numbered(24).size();
        const SToolFormat stSource = {SND_C_ulSamplePcm16, c.m_ulChannels, kRate};
        for (u32 i = 0; i < 20; ++i) {
            EXPECT_EQ(CToolChain::Create(&m_pChain, stSource, kStereoOut, c.m_ulFormat, SNDObjectHandle()), -1);
            EXPECT_EQ(m_pChain, nullptr);
        }
        const auto reported = errors.Numbered(24);
        ASSERT_EQ(reported.size(), mark + 1);
        EXPECT_EQ(reported.back().m_Text, c.m_szText);
    }
}

TEST_F(ToolChainTest, TimeIsWhatTheListenerHasHeard)
{
    SND_cl_ToolLockGuard lock;
    ASSERT_EQ(CToolChain::Create(&m_pChain, kMonoSource, kStereoOut, SND_C_ulFormatPcm, SNDObjectHandle()), 0);
    snd_fake::ScriptedSource source(Ramp(kRate * 3 / 10));
    ASSERT_EQ(m_pChain->ConnectSource(&source), 0);
    EXPECT_EQ(m_pChain->GetTime(), 0.0f);
    Pull(kRate / 20);
    EXPECT_EQ(m_pChain->GetTime(), 0.0f) << "still inside the output latency";
    Pull(kRate / 10);
    EXPECT_NEAR(m_pChain->GetTime(), 0.05f, 0.001f);
    EXPECT_EQ(m_Out[2 * 100], 7 * (kRate / 20 + 100)) << "the ramp reaches the output at unity gains";
    for (u32 i = 0; i < 4 && m_pChain->GetTime() != -2.0f; ++i)
        Pull(kRate / 10);
    EXPECT_EQ(m_pChain->GetTime(), -2.0f) << "a finished decoder";
    EXPECT_EQ(m_pChain->DisconnectSource(0), 1);
    ASSERT_EQ(m_pChain->Reconfigure(kMonoSource, kStereoOut, SND_C_ulFormatIma, SNDObjectHandle()), 1);
    EXPECT_EQ(m_pChain->GetTime(), -1.0f) << "no decoder";
}

// A seek goes to the decoder, and the resampler above it mixes no frame
// read before it: the first output after it is the frame sought itself.
TEST_F(ToolChainTest, ASeekStartsTheResampledOutputAtTheFrameSought)
{
    SND_cl_ToolLockGuard lock;
    ASSERT_EQ(CToolChain::Create(&m_pChain, kMonoSource, kStereoOut, SND_C_ulFormatPcm, SNDObjectHandle()), 0);
    snd_fake::ScriptedSource source(Ramp(kRate / 4));
    ASSERT_EQ(m_pChain->ConnectSource(&source), 0);
    m_pChain->GetResampler()->SetPitch(Real(1.37));
    Pull(101);
    ASSERT_NE(m_pChain->GetResampler()->GetPhase(), 0u) << "the seek comes between two frames";
    m_pChain->SeekTime(SND_C_rOne / 16);  // 1378 frames and a fraction
    ASSERT_EQ(Pull(64), SND_C_lToolData);
    const u32 ulStep = static_cast<u32>(m_pChain->GetResampler()->GetStep());
    for (u32 f : {0u, 1u, 63u}) {
        const u32 ulPosition = f * ulStep;
        const s32 s0 = 7 * s32(1378 + (ulPosition >> 12)), s1 = s0 + 7;
        EXPECT_EQ(m_Out[2 * f], s0 + (((s1 - s0) * s32(ulPosition & 0xFFF)) >> 12)) << "output frame " << f;
    }
}

// The decoder ends its data as the resampler does: a seek after the data
// ended, back into it, plays again from the frame sought, whatever the pitch,
// and one past the end or before the start plays nothing it cannot mean.
TEST_F(ToolChainTest, ASeekAfterTheDataEndedPlaysFromTheFrameSought)
{
    struct Row {
        const char* m_szName;
        f64 m_dPitch;
        SndReal m_rSeek;
        s32 m_lFirst;  // the first output frame's value; -1: no frame is heard
    };
    // 22050 frames a second: SND_C_rOne / 64 is 344 frames and a fraction.
    const Row rows[] = {
        {"back to the start at 1", 1.0, 0, 0},
        {"back to the start at 1.37", 1.37, 0, 0},
        {"back into the data at 0.61", 0.61, SND_C_rOne / 64, 7 * 344},
        {"past the end", 1.0, 4 * SND_C_rOne, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szName);
        SND_cl_ToolLockGuard lock;
        ASSERT_EQ(CToolChain::Create(&m_pChain, kMonoSource, kStereoOut, SND_C_ulFormatPcm, SNDObjectHandle()), 0);
        snd_fake::ScriptedSource source(Ramp(500));
        ASSERT_EQ(m_pChain->ConnectSource(&source), 0);
        m_pChain->GetResampler()->SetPitch(Real(row.m_dPitch));
        s32 lCode = SND_C_lToolData;
        for (u32 p = 0; p < 40 && (lCode == SND_C_lToolData || lCode == SND_C_lToolEndNear); ++p)
            lCode = Pull(64);
        ASSERT_NE(lCode, SND_C_lToolData) << "the data ended";
        m_pChain->SeekTime(row.m_rSeek);
        m_Out.assign(128, -1);
        SToolBuffer stBuffer = {64, m_Out.data()};
        u32 ulProduced = 0;
        lCode = m_pChain->GetOutput()->Process(&stBuffer, &ulProduced, nullptr);
        if (row.m_lFirst < 0) {
            EXPECT_EQ(ulProduced, 0u) << "code " << lCode;
        } else {
            EXPECT_EQ(lCode, SND_C_lToolData);
            EXPECT_EQ(ulProduced, 64u);
            EXPECT_EQ(m_Out[0], row.m_lFirst);
        }
        CToolChain::Destroy(&m_pChain);
    }
}

TEST_F(ToolChainTest, ReconfigureReleasesWhatTheNewFormatsNeedAnew)
{
    SND_cl_ToolLockGuard lock;
    ASSERT_EQ(CToolChain::Create(&m_pChain, kMonoSource, kStereoOut, SND_C_ulFormatPcm, SNDObjectHandle()), 0);
    CResamplerTool* pResampler = m_pChain->GetResampler();
    CGainToolBase* pGain = m_pChain->GetGain();

    ASSERT_EQ(m_pChain->Reconfigure(kMonoSource, kStereoOut, SND_C_ulFormatAdpcm, SNDObjectHandle()), 1);
    EXPECT_EQ(m_pChain->GetDecoder(), nullptr);
    EXPECT_EQ(m_pChain->GetResampler(), pResampler);
    EXPECT_EQ(m_pChain->GetGain(), pGain);
    EXPECT_EQ(m_pChain->GetPort(CToolChain::E_PortFadeOnGain), -1);
    EXPECT_EQ(m_pChain->GetFade()->GetInput(), nullptr);
    ASSERT_EQ(SND_fn_lLinkToolChain(m_pChain), 1);
    EXPECT_NE(m_pChain->GetDecoder(), nullptr);

    const SToolFormat kStereoSource = {SND_C_ulSamplePcm16, 2, kRate};
    ASSERT_EQ(m_pChain->Reconfigure(kStereoSource, kStereoOut, SND_C_ulFormatAdpcm, SNDObjectHandle()), 1);
    EXPECT_NE(m_pChain->GetDecoder(), nullptr) << "same data format";
    EXPECT_EQ(m_pChain->GetResampler(), nullptr);
    ASSERT_EQ(SND_fn_lLinkToolChain(m_pChain), 1);
    EXPECT_EQ(m_pChain->GetResampler()->GetInput(), m_pChain->GetDecoder());

    // A refused format takes everything apart.
    EXPECT_EQ(m_pChain->Reconfigure({SND_C_ulSamplePcm16, 3, kRate}, kStereoOut, 1, SNDObjectHandle()), 0);
    EXPECT_EQ(m_pChain->GetOutput(), nullptr);
}

TEST_F(ToolChainTest, VolumeAndPanByMode)
{
    SND_cl_ToolLockGuard lock;
    ASSERT_EQ(CToolChain::Create(&m_pChain, kMonoSource, kStereoOut, SND_C_ulFormatPcm, SNDObjectHandle()), 0);
    const SndReal rVolume = Real(-6.0);
    const SndReal rLinear = SND_fn_lDbToReal(rVolume);
    SndReal rLeft, rRight;

    m_pChain->SetVolumePan(Real(2.0), rVolume, SND_C_ulPanStereo, 64);
    m_pChain->GetGain()->GetGains(&rLeft, &rRight);
    EXPECT_EQ(rLeft, rRight);
    EXPECT_GT(rLeft, 0);
    EXPECT_EQ(m_pChain->GetResampler()->GetPitch(), 2 * SND_C_lPitchOne);

    m_pChain->SetVolumePan(SND_C_rOne, rVolume, SND_C_ulPanSurround, 90);
    const s32 lAngle = SND_fn_lSoundAngleToDolbyAngle(0, 90);
    m_pChain->GetGain()->GetGains(&rLeft, &rRight);
    EXPECT_EQ(rLeft, SND_fn_rMulRealRealSnd(static_cast<SndReal>(SND_fn_fGetDolbyLtCoef(lAngle) * 65536.0f), rLinear));
    EXPECT_EQ(rRight, SND_fn_rMulRealRealSnd(static_cast<SndReal>(SND_fn_fGetDolbyRtCoef(lAngle) * 65536.0f), rLinear));
    EXPECT_NE(rLeft, rRight);

    m_pChain->SetVolumePan(SND_C_rOne, rVolume, 1, 64);
    m_pChain->GetGain()->GetGains(&rLeft, &rRight);
    EXPECT_EQ(rLeft, 0);
    EXPECT_EQ(rRight, 0);

    CToolChain* pMono = nullptr;
    ASSERT_EQ(CToolChain::Create(&pMono, kMonoSource, kMonoSource, SND_C_ulFormatPcm, SNDObjectHandle()), 0);
    pMono->SetVolumePan(SND_C_rOne, rVolume, SND_C_ulPanStereo, 0);
    pMono->GetGain()->GetGains(&rLeft, &rRight);
    EXPECT_EQ(rLeft, rLinear);
    EXPECT_EQ(rRight, rLinear);
    CToolChain::Destroy(&pMono);
}

TEST_F(ToolChainTest, FadesDriveTheGainStage)
{
    // At 16384 Hz the fade's frame counts and progress are exact.
    constexpr SToolFormat kSource = {SND_C_ulSamplePcm16, 1, 16384};
    constexpr SToolFormat kOut = {SND_C_ulSamplePcm16, 2, 16384};
    SND_cl_ToolLockGuard lock;
    ASSERT_EQ(CToolChain::Create(&m_pChain, kSource, kOut, SND_C_ulFormatPcm, SNDObjectHandle()), 0);
    snd_fake::ScriptedSource source(Ramp(16384 * 4));
    ASSERT_EQ(m_pChain->ConnectSource(&source), 0);
    CFadeTool* pFade = m_pChain->GetFade();

    m_pChain->StartFade(SND_C_rOne, 0, Real(-40.0));
    Pull(4096);
    Pull(4096);
    const SndReal rReached = pFade->GetCurrent();
    EXPECT_LT(rReached, 0);
    EXPECT_GT(rReached, Real(-40.0));
    EXPECT_EQ(m_pChain->GetGain()->GetVolumeGain(), SND_fn_lDbToReal(rReached));

    // A second fade starts from the level reached, not from the first start.
    m_pChain->StartFade(SND_C_rOne, 0, 0);
    SND_st_FadeState stState;
    m_pChain->GetFadeState(&stState);
    EXPECT_EQ(stState.m_rStart, rReached);
    EXPECT_EQ(stState.m_rProgress, 0);

    // Saved at a quarter and restored into another chain, it resumes alike.
    Pull(4096);
    m_pChain->GetFadeState(&stState);
    EXPECT_EQ(stState.m_rProgress, Real(0.25));
    CToolChain* pOther = nullptr;
    ASSERT_EQ(CToolChain::Create(&pOther, kSource, kOut, SND_C_ulFormatPcm, SNDObjectHandle()), 0);
    snd_fake::ScriptedSource other(Ramp(16384));
    ASSERT_EQ(pOther->ConnectSource(&other), 0);
    pOther->SetFadeState(stState);
    SND_st_FadeState stRestored;
    pOther->GetFadeState(&stRestored);
    EXPECT_EQ(stRestored.m_rProgress, stState.m_rProgress);
    EXPECT_EQ(stRestored.m_rStart, stState.m_rStart);
    Pull(2048);
    std::vector<s16> out(4096);
    SToolBuffer stBuffer = {2048, out.data()};
    u32 ulProduced;
    pOther->GetOutput()->Process(&stBuffer, &ulProduced, nullptr);
    EXPECT_EQ(pOther->GetFade()->GetCurrent(), pFade->GetCurrent());
    EXPECT_GT(pFade->GetCurrent(), rReached);
    CToolChain::Destroy(&pOther);

    // A zero-length fade sets the level at once.
    m_pChain->StartFade(0, 0, Real(-20.0));
    EXPECT_FALSE(pFade->IsFading());
    Pull(16);
    EXPECT_EQ(pFade->GetCurrent(), Real(-20.0));
    m_pChain->SetLevel(Real(-3.0));
    Pull(16);
    EXPECT_EQ(m_pChain->GetGain()->GetVolumeGain(), SND_fn_lDbToReal(Real(-3.0)));
}

TEST(ToolChain, DecodersByDataFormat)
{
    struct Case {
        u32 m_ulFormat;
        s32 (*m_pfnDirect)(CDecoderTool**, const SToolFormat&, const SNDObjectHandle&);
    };
    for (const Case c : {Case{SND_C_ulFormatPcm, &SND_fn_lCreatePcmDecoder},
                         Case{SND_C_ulFormatAdpcm, &SND_fn_lCreateAdpcmDecoder},
                         Case{SND_C_ulFormatIma, &SND_fn_lCreateImaDecoder},
                         Case{SND_C_ulFormatOggVorbis, &SND_fn_lCreateOggDecoder}}) {
        SCOPED_TRACE(c.m_ulFormat);
        CDecoderTool *pChosen = nullptr, *pDirect = nullptr;
        ASSERT_EQ(SND_fn_pCreateDecoderTool(&pChosen, kMonoSource, c.m_ulFormat, SNDObjectHandle()), 0);
        ASSERT_EQ(c.m_pfnDirect(&pDirect, kMonoSource, SNDObjectHandle()), 0);
        EXPECT_EQ(typeid(*pChosen), typeid(*pDirect));
        pChosen->m_pfnRelease(&pChosen);
        pDirect->m_pfnRelease(&pDirect);
    }
    CDecoderTool* pNone = nullptr;
    EXPECT_EQ(SND_fn_pCreateDecoderTool(&pNone, kMonoSource, 5, SNDObjectHandle()), -1);
    EXPECT_EQ(pNone, nullptr);
}

}  // namespace
