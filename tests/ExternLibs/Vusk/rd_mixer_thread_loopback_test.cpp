// How late the mixer's output is heard on the loopback device: a source that
// starts sounding between two steps reaches the device's output after the
// renderer's lead beyond the write cursor, the gap between the device's play
// and write cursors and at most one block. Everything is counted in frames the
// device mixed, never in wall time.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"

#include "rd_renderer_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using rd_test::RendererFixture;
using snd_fake::ScriptTool;

constexpr u32 kBlockBytes = 1024;
constexpr u32 kFrameBytes = 4;  // 16-bit stereo

class RD_MixerOnLoopback : public RendererFixture, public ::testing::WithParamInterface<u32> {
protected:
    u32 Rate() const { return GetParam(); }
    u32 StepFrames() const { return Rate() / 100; }
    u32 Frames(f64 dSeconds) const { return static_cast<u32>(dSeconds * Rate()); }

    // One step of the mixer, then 10 ms of the device.
    void Step()
    {
        ASSERT_TRUE(m_pRenderer->MixStep());
        std::vector<s16> block(2 * static_cast<size_t>(StepFrames()));
        ASSERT_EQ(DS_fn_lRenderLoopback(StepFrames(), block.data()), static_cast<s32>(StepFrames()));
        m_Out.insert(m_Out.end(), block.begin(), block.end());
    }
    u32 Mixed() const { return static_cast<u32>(m_Out.size() / 2); }

    // The first frame from ulFrom on that is not silent; the end when none is.
    u32 FirstSound(u32 ulFrom) const
    {
        for (u32 f = ulFrom; f < Mixed(); ++f)
            if (std::abs(m_Out[2 * f]) > 100 || std::abs(m_Out[2 * f + 1]) > 100)
                return f;
        return Mixed();
    }

    u32 CursorGapFrames() const
    {
        DWORD ulPlay = 0;
        DWORD ulWrite = 0;
        EXPECT_EQ(m_pRenderer->GetOutputBuffer()->GetCurrentPosition(&ulPlay, &ulWrite), DS_OK);
        const u32 ulSize = m_pRenderer->GetOutputBufferSize();
        return (ulWrite + ulSize - ulPlay) % ulSize / kFrameBytes;
    }

    std::vector<s16> m_Out;  // interleaved stereo, all the device mixed
};

TEST_P(RD_MixerOnLoopback, ASoundIsHeardNoLaterThanTheLeastLeadTheCursorGapAndABlock)
{
    const SToolFormat stFormat = {SND_C_ulSamplePcm16, 2, Rate()};
    DS_st_Machine stMachine;
    stMachine.m_eKind = DS_te_DeviceKind::Loopback;
    stMachine.m_ulMixRate = Rate();
    ASSERT_EQ(Start(stMachine, stFormat), 0);
    ScriptTool* pSource = Connect(stFormat);
    pSource->m_Pcm.assign(2 * static_cast<size_t>(Frames(5.0)), 8000);
    const s32 lLeastLead = static_cast<s32>(Rate() * kFrameBytes * 0.075f);
    const u32 ulBlockFrames = kBlockBytes / kFrameBytes;

    // Silent, then sounding from a step on, three times at different points
    // of the ring and of the blocks.
    for (u32 ulQuiet : {50u, 37u, 61u}) {
        SCOPED_TRACE(ulQuiet);
        pSource->m_Steps = {{SND_C_lToolSilence}};
        for (u32 i = 0; i < ulQuiet; ++i)
            Step();
        const u32 ulGap = CursorGapFrames();
        EXPECT_LE(ulGap, Frames(0.02)) << "the device queues 10 ms ahead and a chunk at most";
        const u32 ulPlayed = Mixed();
        pSource->m_Steps.clear();
        for (u32 i = 0; i < 30; ++i)
            Step();
        ASSERT_EQ(m_pRenderer->GetTargetLead(), lLeastLead) << "nothing raised the lead above 75 ms";
        const u32 ulHeard = FirstSound(ulPlayed);
        ASSERT_LT(ulHeard, Mixed());
        EXPECT_LE(ulHeard - ulPlayed, static_cast<u32>(lLeastLead) / kFrameBytes + ulGap + ulBlockFrames);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, RD_MixerOnLoopback, ::testing::Values(44100u, 48000u),
                         [](const ::testing::TestParamInfo<u32>& i) { return std::to_string(i.param); });

}  // namespace
