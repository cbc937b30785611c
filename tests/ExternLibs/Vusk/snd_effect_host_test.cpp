/*
 * Drives the effect host, which pulls from one input and passes the samples through a path of
 * effects, with a band filter for occlusion and a low-pass for obstruction. An update turns layers
 * of materials into filter values, and applying it hands them to the effects; with none active the
 * input is read directly. The tests compare those values with figures worked out by hand, or pull
 * scripted samples through the host. Private effects, occlusion settings and a hand-moved clock
 * are set up by the fixture before the host is created.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_host.h"

#include "ExternLibs/Vusk/support/snd_fake_tools.h"
#include "trov/filesystem/fs_test_support.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include "trov/core/trov_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using snd_fake::ScriptTool;

constexpr SToolFormat kPcm = {SND_C_ulSamplePcm16, 2, 44100};
constexpr f32 kCutoffFull = 1000.0f;
constexpr f32 kCutoffNone = 20000.0f;

// Advanced by hand. SetUp gives the counter a frequency of 1000, so one count is a millisecond.
u64 g_ullNow = 0;
u64 Now()
{
    return g_ullNow;
}

// The bandwidth expected for a material at a given amount. Amount 1 gives the material's own
// bandwidth and amount 0 the full 20000. For 1000 at 0.5: 0.5^0.1 = 0.933, and 1000 + 19000 x
// 0.067 is about 2272.
f32 Widened(f32 fBandwidth, f32 fAmount)
{
    return fBandwidth + (20000.0f - fBandwidth) * (1.0f - std::pow(fAmount, 0.1f));
}

struct Layer {
    f32 m_fWeight;
    std::vector<SND_st_OcclusionMaterialAmount> m_Materials;
};

// Layers and materials are copied into the input's arrays without a bound check, so the lists in a
// test have to fit them.
SND_st_OcclusionInput Occlusion(const std::vector<Layer>& layers, f32 fObstruction = 0.0f)
{
    SND_st_OcclusionInput stInput = {};
    stInput.m_ulLayerCount = static_cast<u32>(layers.size());
    for (u32 l = 0; l < layers.size(); ++l) {
        stInput.m_astLayers[l].m_fWeight = layers[l].m_fWeight;
        stInput.m_astLayers[l].m_ulMaterialCount = static_cast<u32>(layers[l].m_Materials.size());
        for (u32 m = 0; m < layers[l].m_Materials.size(); ++m)
            stInput.m_astLayers[l].m_astMaterials[m] = layers[l].m_Materials[m];
    }
    stInput.m_fObstruction = fObstruction;
    return stInput;
}

// The second field is the enabled mark, set to 1 here; SetUp writes material 12 out in full
// because it needs a 0 there.
SND_st_OcclusionMaterial Material(s32 lId, f32 fCentre, f32 fBandwidth, f32 fGain, u32 ulFlags = 3)
{
    return {lId, 1, fCentre, fBandwidth, fGain, ulFlags, 0, 0, 0, 0, 0};
}

class SND_EffectHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ullNow = 1000;
        Trov::SetPerformanceCounter(&Now, 1000);
        // The effects are registered before the chain is created; TearDown undoes the two in
        // reverse, after the host is destroyed.
        ASSERT_EQ(SND_fn_lRegisterPrivateEffects(SND_fn_pGetPrivateEffectIds()), 0);
        ASSERT_EQ(SND_fn_lCreatePrivateEffectChain(), 0);
        m_UpperHalf.SetOcclusionSettings({1, kCutoffFull, kCutoffNone});
        m_UpperHalf.SetOcclusionMaterials({Material(7, 3000, 1000, -12), Material(8, 1000, 1000, -10),
                                      Material(9, 10000, 100, 0, 1), Material(10, 1400, 400, -20),
                                      Material(11, 500, 100, 0, 1), {12, 0, 5000, 100, -40, 3, 0, 0, 0, 0, 0}});
        ASSERT_EQ(SND_fn_lCreateEffectHostTool(&m_pHost, kPcm), 0);
    }
    void TearDown() override
    {
        SND_fn_vDestroyTool(&m_pHost);
        SND_fn_vDestroyTool(&m_pInput);
        SND_fn_vDestroyPrivateEffectChain();
        SND_fn_lUnregisterPrivateEffects(SND_fn_pGetPrivateEffectIds());
        // The renderer and the counter are process-wide. A test may set a renderer that lives on
        // its own stack, which must not be left for the next test.
        SND_fn_vSetOcclusionRenderer(nullptr);
        Trov::SetPerformanceCounter(nullptr, 0);
    }
    void Connect(std::vector<s16> samples)
    {
        m_pInput = snd_fake::MakeScript(kPcm);
        m_pInput->m_Pcm = std::move(samples);
        ASSERT_EQ(m_pHost->Connect(m_pInput), 0);
    }
    // UpdateOcclusion alone changes only what GetFilter answers; ApplyOcclusion carries the values
    // to the effects in the path.
    void Update(const SND_st_OcclusionInput& stInput)
    {
        m_pHost->UpdateOcclusion(&stInput);
        m_pHost->ApplyOcclusion(false);
    }
    // Counts back from the last node: 0 is the low-pass, 1 the band filter. ulFromEnd has to be
    // below the node count, or the unsigned subtraction wraps.
    const CEffect* Effect(u32 ulFromEnd) const
    {
        const CEffectPath& path = m_pHost->GetPath();
        return path.GetNode(path.GetNodeCount() - 1 - ulFromEnd)->GetEffect();
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    CEffectHostTool* m_pHost = nullptr;
    ScriptTool* m_pInput = nullptr;
};

TEST_F(SND_EffectHost, MaterialsShapeTheBandFilter)
{
    struct Case {
        std::string m_Name;
        std::vector<Layer> m_Layers;
        SND_st_OcclusionFilter m_stExpected;
    };
    // Bands run half a bandwidth to each side of the centre. Overlapping: 500 to 1500 and 1200 to
    // 1600 share 1200 to 1500, so centre 1350 and width 300, with gains added to -30. Bands apart
    // share nothing and give a band of 0 to 40 at -96. The second layer at weight 0.5 moves each
    // value half way: centre 1000 to 1200, width 1000 to 700, gain -10 to -15.
    const Case cases[] = {
        {"one material at half", {{1.0f, {{7, 0.5f}}}}, {3000, Widened(1000, 0.5f), -6, 3}},
        {"bands apart", {{1.0f, {{11, 1.0f}, {9, 1.0f}}}}, {20, 40, -96, 1}},
        {"bands overlapping", {{1.0f, {{8, 1.0f}, {10, 1.0f}}}}, {1350, 300, -30, 3}},
        {"a second layer at half weight", {{1.0f, {{8, 1.0f}}}, {0.5f, {{10, 1.0f}}}}, {1200, 700, -15, 3}},
        {"a material not enabled", {{1.0f, {{12, 1.0f}}}}, {20000, 20000, 0, 0}},
        {"none", {}, {20000, 20000, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new host for each row, since a host remembers its last filter and may glide from it or
        // keep it.
        CEffectHostTool* pHost = nullptr;
        ASSERT_EQ(SND_fn_lCreateEffectHostTool(&pHost, kPcm), 0);
        const SND_st_OcclusionInput stInput = Occlusion(c.m_Layers);
        pHost->UpdateOcclusion(&stInput);
        const SND_st_OcclusionFilter& f = pHost->GetFilter();
        EXPECT_FLOAT_EQ(f.m_fCentre, c.m_stExpected.m_fCentre) << c.m_Name;
        EXPECT_FLOAT_EQ(f.m_fBandwidth, c.m_stExpected.m_fBandwidth) << c.m_Name;
        EXPECT_FLOAT_EQ(f.m_fGain, c.m_stExpected.m_fGain) << c.m_Name;
        EXPECT_EQ(f.m_ulFlags, c.m_stExpected.m_ulFlags) << c.m_Name;
        SND_fn_vDestroyTool(&pHost);
    }
}

TEST_F(SND_EffectHost, TheDefaultMaterialComesFromTheRenderer)
{
    snd_fake::FakeRenderer renderer;
    renderer.m_stDefaultMaterial = Material(-1, 2000, 2000, -10);
    const SND_st_OcclusionInput stInput = Occlusion({{1.0f, {{SND_C_lDefaultOcclusionMaterial, 1.0f}}}});
    m_pHost->UpdateOcclusion(&stInput);
    // No renderer is set yet, so the default material has no values to offer and the band stays
    // fully open.
    EXPECT_EQ(m_pHost->GetFilter().m_fBandwidth, 20000.0f);
    SND_fn_vSetOcclusionRenderer(&renderer);
    m_pHost->UpdateOcclusion(&stInput);
    // The clock has not moved, yet the new values hold at once: coming from an open filter there
    // is no glide here, even for a change this large.
    EXPECT_FLOAT_EQ(m_pHost->GetFilter().m_fCentre, 2000.0f);
    EXPECT_FLOAT_EQ(m_pHost->GetFilter().m_fBandwidth, 2000.0f);
    EXPECT_FLOAT_EQ(m_pHost->GetFilter().m_fGain, -10.0f);
}

TEST_F(SND_EffectHost, ALargeChangeGlidesOverAQuarterSecond)
{
    struct Case {
        f32 m_fFrom;
        bool m_bGlides;
    };
    // Both rows end at amount 0.5. From 0.3 the gain moves from -3.6 to -6 and is taken at once;
    // from 0.1 it moves from -1.2 to -6 and glides.
    for (const Case& c : {Case{0.3f, false}, Case{0.1f, true}}) {
        CEffectHostTool* pHost = nullptr;
        ASSERT_EQ(SND_fn_lCreateEffectHostTool(&pHost, kPcm), 0);
        const SND_st_OcclusionInput stFrom = Occlusion({{1.0f, {{7, c.m_fFrom}}}});
        const SND_st_OcclusionInput stTo = Occlusion({{1.0f, {{7, 0.5f}}}});
        pHost->UpdateOcclusion(&stFrom);
        const SND_st_OcclusionFilter stStart = pHost->GetFilter();
        pHost->UpdateOcclusion(&stTo);
        const f32 fEnd = Widened(1000, 0.5f);
        if (!c.m_bGlides) {
            EXPECT_FLOAT_EQ(pHost->GetFilter().m_fBandwidth, fEnd);
            EXPECT_FLOAT_EQ(pHost->GetFilter().m_fGain, -6.0f);
            SND_fn_vDestroyTool(&pHost);
            continue;
        }
        // At the moment of the change the filter still answers its old value.
        EXPECT_FLOAT_EQ(pHost->GetFilter().m_fBandwidth, stStart.m_fBandwidth);
        // Half of the 250 ms, so each value stands midway: the gain at -3.6. The update repeats
        // the same target, which must not start the glide anew.
        g_ullNow += 125;
        pHost->UpdateOcclusion(&stTo);
        EXPECT_FLOAT_EQ(pHost->GetFilter().m_fBandwidth, (stStart.m_fBandwidth + fEnd) / 2);
        EXPECT_FLOAT_EQ(pHost->GetFilter().m_fGain, (-1.2f - 6.0f) / 2);
        // 325 ms after the change: past the end of the glide, the value stops at the target and
        // does not run on.
        g_ullNow += 200;
        pHost->UpdateOcclusion(&stTo);
        EXPECT_FLOAT_EQ(pHost->GetFilter().m_fBandwidth, fEnd);
        g_ullNow += 1000;
        pHost->UpdateOcclusion(&stTo);
        EXPECT_FLOAT_EQ(pHost->GetFilter().m_fBandwidth, fEnd);
        SND_fn_vDestroyTool(&pHost);
    }
}

TEST_F(SND_EffectHost, AnUnknownMaterialKeepsThePreviousFilter)
{
    const SND_st_OcclusionInput stKnown = Occlusion({{1.0f, {{7, 0.5f}}}});
    m_pHost->UpdateOcclusion(&stKnown);
    const SND_st_OcclusionFilter stBefore = m_pHost->GetFilter();
    kova_test::LogCapture log;
    // Material 7 is known and alone would give bandwidth 1000 and gain -12. One unknown material
    // discards the whole input, so the values of amount 0.5 stay.
    const SND_st_OcclusionInput stUnknown = Occlusion({{1.0f, {{7, 1.0f}, {4242, 1.0f}}}});
    // Occlusion comes with every update: the material is said once.
    for (u32 i = 0; i < 20; ++i)
        m_pHost->UpdateOcclusion(&stUnknown);
    EXPECT_EQ(log.CountContaining("Sound error 8: Invalid occlusion material Id 4242."), 1u);
    EXPECT_EQ(m_pHost->GetFilter().m_fBandwidth, stBefore.m_fBandwidth);
    EXPECT_EQ(m_pHost->GetFilter().m_fGain, stBefore.m_fGain);
}

TEST_F(SND_EffectHost, ObstructionSetsTheLowPassAndOcclusionTheBandFilter)
{
    Connect({});
    // A description without effects still builds a path of two nodes, the host's own band filter
    // and low-pass.
    const SND_st_EffectChainDescription stNone;
    m_pHost->ApplyEffectParams(&stNone);
    ASSERT_EQ(m_pHost->GetPath().GetNodeCount(), 2u);
    Update(Occlusion({{1.0f, {{7, 0.5f}}}}, 0.5f));
    const auto* pLowPass = dynamic_cast<const SND_cl_LowPassEffect*>(Effect(0));
    const auto* pBand = dynamic_cast<const SND_cl_OcclusionFilterEffect*>(Effect(1));
    ASSERT_NE(pLowPass, nullptr);
    ASSERT_NE(pBand, nullptr);
    // Cutoff runs from 20000 with no obstruction down to 1000 at full, along the same curve as
    // Widened: about 2272 at 0.5.
    EXPECT_FLOAT_EQ(pLowPass->GetCutoff(), kCutoffFull + (kCutoffNone - kCutoffFull) * (1.0f - std::pow(0.5f, 0.1f)));
    EXPECT_FLOAT_EQ(pBand->GetBandwidth(), Widened(1000, 0.5f));
    EXPECT_FLOAT_EQ(pBand->GetGainDb(), -6.0f);
    EXPECT_EQ(pBand->GetFilterMode(), 3u);
    EXPECT_EQ(m_pHost->GetPath().GetNode(0)->GetActive(), 1);
    EXPECT_EQ(m_pHost->GetPath().GetNode(1)->GetActive(), 1);

    // With nothing in the way both effects go inactive, and the path is bypassed though its nodes
    // remain.
    Update(Occlusion({}, 0.0f));
    EXPECT_TRUE(m_pHost->GetPath().IsBypassed());
}

TEST_F(SND_EffectHost, WithNoEffectActiveTheInputIsReadDirectly)
{
    std::vector<s16> samples;
    // The samples are stereo, so the alternating sign falls on the channels: the left holds -20000
    // throughout, the right 20000.
    for (s16 i = 0; i < 64; ++i)
        samples.push_back(static_cast<s16>(i % 2 ? 20000 : -20000));
    Connect(samples);
    const SND_st_EffectChainDescription stNone;
    m_pHost->ApplyEffectParams(&stNone);
    std::vector<s16> out(64);
    SToolBuffer stBuffer = {32, out.data()};
    u32 ulProduced = 0;
    EXPECT_EQ(m_pHost->Process(&stBuffer, &ulProduced, nullptr), 0);
    EXPECT_EQ(ulProduced, 32u);
    EXPECT_EQ(out, samples);

    // A full obstruction puts the low-pass in: the result still comes back
    // into the caller's buffer, filtered.
    Update(Occlusion({}, 1.0f));
    ASSERT_FALSE(m_pHost->GetPath().IsBypassed());
    // Rewinds the script, so the second pull reads the same 32 frames and any difference comes
    // from the filter.
    m_pInput->m_ulFramesRead = 0;
    EXPECT_EQ(m_pHost->Process(&stBuffer, &ulProduced, nullptr), 0);
    EXPECT_EQ(ulProduced, 32u);
    EXPECT_EQ(stBuffer.m_pSamples, static_cast<void*>(out.data()));
    EXPECT_NE(out, samples);
    // Sample 40 is the left of frame 20, unfiltered -20000.
    EXPECT_LT(std::abs(out[40]), 20000);
}

TEST_F(SND_EffectHost, AChainThatCannotBeBuiltLeavesTheHostReadingItsInput)
{
    Connect({5, 6, 7, 8});
    // An id 1000 past a registered one, meant to match no effect. The chain keeps a pointer to
    // this entry, so it has to outlive the ApplyEffectParams call.
    SND_st_EffectChainEntry stUnknown = {SND_fn_pGetPrivateEffectIds()->m_ulEmpty + 1000, 0};
    SND_st_EffectChainDescription stChain;
    stChain.m_aChain.Resize(1);
    stChain.m_aChain[0] = &stUnknown;
    stChain.m_ulChainChanged = 1;
    m_pHost->ApplyEffectParams(&stChain);
    EXPECT_EQ(m_pHost->GetPath().GetNodeCount(), 0u);
    EXPECT_EQ(m_pHost->GetPath().GetInput(), nullptr);
    // Full obstruction would filter the samples if a low-pass existed; with no nodes they come
    // through unchanged.
    Update(Occlusion({}, 1.0f));
    std::vector<s16> out(4);
    SToolBuffer stBuffer = {2, out.data()};
    u32 ulProduced = 0;
    EXPECT_EQ(m_pHost->Process(&stBuffer, &ulProduced, nullptr), 0);
    EXPECT_EQ(out, (std::vector<s16>{5, 6, 7, 8}));
}

TEST_F(SND_EffectHost, OneInputOfTheHostsOwnFormat)
{
    Connect({});
    ScriptTool* pSecond = snd_fake::MakeScript(kPcm);
    EXPECT_EQ(m_pHost->Connect(pSecond), -1);
    EXPECT_EQ(m_pHost->Disconnect(0), 1);
    EXPECT_EQ(m_pHost->Connect(pSecond), 0);
    // TearDown destroys just m_pInput, so the second input is destroyed here.
    SND_fn_vDestroyTool(&pSecond);
    EXPECT_FALSE(m_pHost->IsInputFormatCompatible({SND_C_ulSampleFloat, 2, 44100}));
    EXPECT_FALSE(m_pHost->IsInputFormatCompatible({SND_C_ulSamplePcm16, 1, 44100}));
}

// The data's end finishes the host and every tool it pulls through; its input
// sought back, the host restarted as a chain's seek restarts its stages plays
// the data again through its effects, with no effect or with one.
TEST_F(SND_EffectHost, RestartedAfterASeekItPlaysAgainThroughItsEffects)
{
    struct Row {
        const char* m_szWhat;
        f32 m_fObstruction;  // above 0: the low-pass is in the path
    };
    for (const Row& row : {Row{"no effect", 0.0f}, Row{"the low-pass", 1.0f}}) {
        SCOPED_TRACE(row.m_szWhat);
        // SetUp has already made a host, and the second row follows the first; both tools are
        // replaced so that no finished state carries over.
        SND_fn_vDestroyTool(&m_pHost);
        SND_fn_vDestroyTool(&m_pInput);
        ASSERT_EQ(SND_fn_lCreateEffectHostTool(&m_pHost, kPcm), 0);
        Connect(std::vector<s16>(64, 12000));
        const SND_st_EffectChainDescription stNone;
        m_pHost->ApplyEffectParams(&stNone);
        Update(Occlusion({}, row.m_fObstruction));
        ASSERT_EQ(m_pHost->GetPath().IsBypassed(), row.m_fObstruction == 0.0f);
        // One step for each pull. The third is data, so the finished answer of the third pull
        // comes from a tool that holds its end, not from the script.
        m_pInput->m_Steps = {{SND_C_lToolData}, {SND_C_lToolEnd}, {SND_C_lToolData}};
        std::vector<s16> out(64);
        SToolBuffer stBuffer = {16, out.data()};
        u32 ulProduced = 0;
        ASSERT_EQ(m_pHost->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData);
        // Filled in again before each pull, because Process may change the descriptor.
        stBuffer = {16, out.data()};
        ASSERT_EQ(m_pHost->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolEnd);
        stBuffer = {16, out.data()};
        ASSERT_EQ(m_pHost->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolFinished) << "the end holds";

        // The input goes back to its start before the host is restarted, so the next pull finds
        // frames again.
        m_pInput->SeekTime(0);
        m_pHost->RunAgainAfterSeek();
        stBuffer = {16, out.data()};
        EXPECT_EQ(m_pHost->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData);
        EXPECT_EQ(ulProduced, 16u);
        const auto* psOut = static_cast<const s16*>(stBuffer.m_pSamples);
        // Sample 30 is the left of frame 15, the last of the 16 pulled, which gives the low-pass
        // time to rise from silence.
        EXPECT_NE(psOut[30], 0) << "the data heard again";
    }
}

}  // namespace
