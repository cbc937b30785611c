// Pose finalisation: the result pose turned into the actor's root fields and
// velocities, the bone model matrices and the transposed palette, element
// visibility, morph channels and attached effects; on the four-wide and on
// the scalar path.
#include "engine/animation/ani_finalise.h"
#include "engine/world/wor_module_records.h"
#include "tests/engine/animation/pose_fixture.h"
#include "trov/core/trov_memory.h"

namespace kova_test {
namespace {

// The tests share a four-bone chain, a palette and four elements, and each test sets pose slots,
// calls one finalising step or the whole finalisation, and reads back what was written. SetUp
// points both the visual and the context's access block at the one palette, so what the steps
// write can be read straight from the fixture's arrays. The suite runs once on the four-wide path
// and once on the scalar path with the same expected values, so the two must agree within the
// tolerances.
class Finalise : public PoseTest {
protected:
    void SetUp() override
    {
        PoseTest::SetUp();
        m_Palette.m_ucBoneCount = 4;
        m_Palette.m_pstBoneMatrices = m_aPalette;
        m_Palette.m_ucElementCount = 4;
        m_Palette.m_pstElementColours = m_aColours;
        m_Palette.m_pstElementMatrices = m_aElementMatrices;
        for (GAO_st_ElementColour& c : m_aColours)
            c = {0, 255, 0};
        m_Visual.m_pstPalette = &m_Palette;
        m_Access.m_pstPalette = &m_Palette;
        m_aElements.assign(4, GDRV_st_GeometryElement{});
        for (GDRV_st_GeometryElement& e : m_aElements)
            e.m_ucMirrorElement = GDRV_C_ucNoElement;
        m_Geometry.m_astElements = m_aElements.data();
        // A chain whose bones rest one unit apart along y, bound at rest.
        for (u32 i = 0; i < 4; ++i) {
            // The translation is relative to the parent and the second matrix undoes the bone's
            // whole rest offset. Bone 2 rests at 0 + 1 + 1 = 2 along y and its second matrix moves
            // by -2, so the product is the identity at rest. Changing one without the other breaks
            // every identity check below.
            m_Bones[i].m_stTranslation = {0, i ? 1.0f : 0.0f, 0};
            MTH_fn_vSetIdentity(&m_Bones[i].m_stSecond);
            m_Bones[i].m_stSecond.m[3][1] = -f32(i);
        }
    }
    void TearDown() override
    {
        // The channel buffer is allocated by the morph writer, not by the fixture, so it has to go
        // back through the engine's aligned free.
        ENG_fn_vAlignedFree16(m_Palette.m_pucChannels);
        ANI_fn_vSetEffectCalls(nullptr);
        PoseTest::TearDown();
    }
    // Runs the bone matrix step alone, with an identity matrix passed in, so the results depend
    // only on the bones and the slots a test has filled.
    void Build()
    {
        MTH_st_Matrix I;
        MTH_fn_vSetIdentity(&I);
        ANI_fn_vBuildBoneMatrices(m_Context.get(), &I);
    }

    GAO_st_MatrixPalette m_Palette = {};
    MTH_st_Matrix m_aPalette[4] = {};
    MTH_st_Matrix m_aElementMatrices[4] = {};
    GAO_st_ElementColour m_aColours[4] = {};
    std::vector<GDRV_st_GeometryElement> m_aElements;
};

// The identity equals its own transpose, so this check works on the transposed palette without
// swapping indices.
void ExpectIdentity(const MTH_st_Matrix& m, f32 tol = 1e-5f)
{
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            EXPECT_NEAR(m.m[i][j], i == j ? 1.0f : 0.0f, tol) << i << "," << j;
}

TEST_P(Finalise, AnUndrivenBoneGetsItsRestPoseAndIdentityAtTheBindPose)
{
    Build();
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_NEAR(Result().m_astBones[i].m_stModel.m[3][1], f32(i), 1e-6f) << i;
        ExpectIdentity(m_aPalette[i]);
    }
}

// A limb let go of stays drawn as nothing in every pose written after it,
// until it is kept again; the other bones keep being posed.
TEST_P(Finalise, ALetGoLimbStaysShrunkInEveryPoseUntilKeptAgain)
{
    ASSERT_TRUE(GAO_fn_bShrinkBonePose(&m_Visual, 2));
    // Each Build writes the whole palette afresh, so one shrunken matrix would be lost on the
    // second frame. Repeating it shows that the bone's mark is applied again with every pose.
    for (int frame = 0; frame < 3; ++frame) {
        Build();
        EXPECT_FLOAT_EQ(m_aPalette[2].m[0][0], 1e-4f) << "frame " << frame;
        EXPECT_FLOAT_EQ(m_aPalette[2].m[3][3], 1.0f) << "frame " << frame;
        // The two terms are the y translation in either layout, row 3 or column 3, and the bone
        // rests at y = 2, so a leftover offset would show here.
        EXPECT_FLOAT_EQ(m_aPalette[2].m[3][1] + m_aPalette[2].m[1][3], 0.0f) << "no translation, frame " << frame;
        for (u32 b : {0u, 1u, 3u})
            ExpectIdentity(m_aPalette[b]);
    }
    // Clearing the mark does not restore the matrix by itself; the next Build does.
    GAO_fn_vMarkShrunkBone(&m_Visual, 2, false);
    Build();
    ExpectIdentity(m_aPalette[2]);
}

TEST_P(Finalise, ADrivenBoneCarriesItsChildrenAndItsScaleStaysItsOwn)
{
    ANI_st_BoneSlot& s = Result().m_astBones[1];
    s.m_stRotation = AxisAngle(0, 0, 1, 3.14159265f / 2);  // a quarter turn about z
    s.m_stTranslation = {0, 1, 0};
    s.m_stScale = {2, 2, 2};
    s.m_ulFlags = 7;
    Build();
    // Bone 2 rests one along y of bone 1, which now points along -x.
    const MTH_st_Matrix& m2 = Result().m_astBones[2].m_stModel;
    // Bone 1 stands at (0, 1, 0) and its quarter turn takes bone 2's offset (0, 1, 0) to (-1, 0,
    // 0), which gives (-1, 1, 0). Had bone 1's scale of 2 been inherited, x would be -2.
    EXPECT_NEAR(m2.m[3][0], -1.0f, 1e-5f);
    EXPECT_NEAR(m2.m[3][1], 1.0f, 1e-5f);
    // The palette is transposed: the translation is in column 3.
    EXPECT_NEAR(m_aPalette[2].m[0][3], 1.0f, 1e-5f);
    EXPECT_NEAR(m_aPalette[1].m[0][1], -2.0f, 1e-5f);  // bone 1's own scale
    EXPECT_NEAR(m_aPalette[2].m[0][1], -1.0f, 1e-5f);  // not inherited
}

TEST_P(Finalise, ABoneInTheLodSetGetsExactlyItsParentsPaletteMatrix)
{
    // Bit 2 of the first word puts bone 2 in the set. Its parent, bone 1, gets a turn so that its
    // matrix is not the identity and a copy can be told from a rest pose.
    m_Actor.m_aulBoneLod[0] = 1u << 2;
    Result().m_astBones[1].m_stRotation = AxisAngle(1, 0, 0, 0.5f);
    Result().m_astBones[1].m_ulFlags = 2;
    Build();
    // Compared byte for byte, without tolerance: the matrix has to be the parent's own result, not
    // one computed again that comes out close.
    EXPECT_EQ(std::memcmp(&m_aPalette[2], &m_aPalette[1], sizeof(MTH_st_Matrix)), 0);
}

TEST_P(Finalise, AParentAtOrAfterItsBoneIsTakenForARootAndThePaletteBoundsTheWrites)
{
    // A parent has to come before its child, because the child builds on the parent's finished
    // matrix. Bone 1 naming itself and bone 2 naming index 200 both break that rule, so neither
    // index may be followed. With its proper parent, bone 2 would stand at y = 2 instead of 1.
    m_Bones[1].m_ucParent = 1;
    m_Bones[2].m_ucParent = 200;
    m_Palette.m_ucBoneCount = 3;
    m_aPalette[3].m[0][0] = 7.0f;  // past the palette: left alone
    Build();
    EXPECT_NEAR(Result().m_astBones[1].m_stModel.m[3][1], 1.0f, 1e-6f);  // its own translation only
    EXPECT_NEAR(Result().m_astBones[2].m_stModel.m[3][1], 1.0f, 1e-6f);
    EXPECT_EQ(m_aPalette[3].m[0][0], 7.0f);
}

TEST_P(Finalise, FrameTimeZeroGivesZeroVelocitiesEvenWhenTheRootMoves)
{
    ANI_st_RootSlot& r = Result().m_stRoot;
    r.m_ulFlags = 3;
    r.m_stTranslation = {1, 2, 3};
    r.m_stRotation = {0, 0, 0, 1};
    r.m_stMotionTranslation = {0.5f, 0, 0};
    r.m_stMotionRotation = AxisAngle(0, 0, 1, 0.1f);
    struct Case {
        f32 dt, linear, angular;
    };
    // The linear velocity is the root motion over the frame time: 0.5 / 0.5 = 1. At zero time the
    // division is skipped and the velocity is 0, while the root translation is still written in
    // both cases.
    for (const Case c : {Case{0.0f, 0.0f, 0.0f}, Case{0.5f, 1.0f, 2.0f}}) {
        m_Access.m_fScaledDt = c.dt;
        ANI_fn_vWriteRootAndMarkers(m_Context.get());
        ExpectVec3(m_Actor.m_stRootTranslation, 1, 2, 3);
        ExpectVec3(m_Actor.m_stLinearVelocity, c.linear, 0, 0);
        ExpectVec3(m_Actor.m_stAngularVelocity, 0, 0, c.angular, 1e-4f);
    }
}

TEST(FinaliseMorphs, EntriesBecomeWeightedPairsHeldToTheirRange)
{
    struct Case {
        u8 run;
        f32 value;
        bool kept;
        u8 low, high;
        s16 weight;
    };
    // With a run of 4 ending at target 10, the value times 4 picks the step: 0.6 gives 2.4, so
    // step 2, between targets 8 and 9, with the fraction 0.4 as weight. Weights count 8192 as one,
    // so 0.4 becomes 3276.8, cut to 3276. The first step, and a run of 1, start from target 0.
    // Weights stop at 32767 either way to fit the s16.
    const Case cases[] = {
        {4, 0.5f, false, 0, 0, 0},       // (c - 2, c - 1) with weight 0
        {4, 0.6f, true, 8, 9, 3276},
        {4, 5.0f, true, 9, 10, 32767},   // 40960 would wrap
        {4, -5.0f, true, 0, 7, -32767},
        {1, 0.25f, true, 0, 10, 2048},
        {4, 0.1f, true, 0, 7, 3276},
    };
    for (const Case& c : cases) {
        u8 lo = 99, hi = 99;
        s16 w = 0;
        EXPECT_EQ(ANI_fn_bMorphPair(10, c.run, c.value, &lo, &hi, &w), c.kept) << c.value;
        // A dropped entry has no pair worth reading, so the outputs are checked only for kept
        // ones.
        if (!c.kept)
            continue;
        EXPECT_EQ(lo, c.low) << c.value;
        EXPECT_EQ(hi, c.high) << c.value;
        EXPECT_EQ(w, c.weight) << c.value;
    }
}

TEST_P(Finalise, MorphListsAreWrittenToTheVisualAsAHeaderAndUpToFourPairs)
{
    Result().m_ulFlags = ANI_C_ulPoseMorphs;
    ANI_st_MorphList& L = Result().m_astMorphs[2];
    // Six entries go in, more than the four pairs a list can hand on, so the limit is reached.
    for (u8 t = 20; t > 14; --t)
        ANI_fn_vInsertMorphEntry(&L, t, 1, 0.5f);
    ANI_fn_vWriteVisualElements(m_Context.get());
    // Five channels are one header and four pairs of 6 bytes each. The assert stops the test
    // before the buffer is read if nothing was written.
    ASSERT_EQ(m_Palette.m_ucChannelCount, 5);
    const u8* p = m_Palette.m_pucChannels;
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 4);
    EXPECT_EQ(p[6 + 2], 20);
    s16 w;
    std::memcpy(&w, p + 6 + 4, 2);
    // 0.5 of 8192.
    EXPECT_EQ(w, 4096);
    EXPECT_EQ(GAO_fn_lResetVisualChannels(&m_Palette), 5 * 6);  // the visual walks it whole
}

TEST_P(Finalise, ElementWeightsGiveTheElementsVisibility)
{
    struct Case {
        f32 weight;
        u8 visibility;
    };
    // The weight is held to 0..1 before it is scaled, and the result is cut, not rounded: 0.5 *
    // 255 = 127.5 gives 127. Without the hold, 2.0 would give 510 and wrap in the u8.
    for (const Case c : {Case{1.0f, 255}, Case{0.5f, 127}, Case{2.0f, 255}, Case{-1.0f, 0}}) {
        ANI_fn_vSetElementVisibility(1, &m_Visual, c.weight);
        EXPECT_EQ(m_aColours[1].m_ucValue, c.visibility) << c.weight;
        EXPECT_EQ(m_aColours[1].m_uwProduct, c.visibility * 255) << c.weight;
    }
}

// What the effect module was asked: start (element, 1), place (element,
// position), turn (element, rotation z), stop emitting (element).
struct EffectCalls {
    std::vector<PAR_st_AttachedEffect*> vStarted;
    std::vector<std::pair<u32, MTH_st_Vector3>> vPlaced;
    std::vector<u32> vTurned, vStopped;
};
// The effect table holds plain function pointers, so its lambdas cannot capture a test's locals
// and record here instead. The record outlives a test, so each user has to empty it first.
EffectCalls& Calls()
{
    static EffectCalls s;
    return s;
}

TEST_P(Finalise, ADrivenAttachmentStartsItsEffectAndAnUndrivenOneStopsEmitting)
{
    Calls() = {};
    // The lambdas fill the table by position, so their order must follow the fields of the struct.
    const ANI_st_EffectCalls calls = {
        [](u8 a, PAR_st_AttachedEffect* e) {
            if (a)
                Calls().vStarted.push_back(e);
            return true;
        },
        [](PAR_st_AttachedEffect*) {},
        [](PAR_st_EffectList*, u32 i, const MTH_st_Vector3* p) { Calls().vPlaced.push_back({i, *p}); },
        [](PAR_st_EffectList*, u32, const MTH_st_Matrix*) {},
        [](PAR_st_EffectList*, u32 i, const MTH_st_Quaternion*) { Calls().vTurned.push_back(i); },
        [](PAR_st_EffectList*, u32, const MTH_st_Vector3*) {},
        [](PAR_st_EffectList*, u32 i) { Calls().vStopped.push_back(i); },
    };
    ANI_fn_vSetEffectCalls(&calls);
    PAR_st_AttachedEffect entries[2] = {};
    // Entry 1 is already active but its attachment slot stays undriven, while entry 0 is idle and
    // gets a driven slot. One pass therefore has to start the first and stop the second.
    entries[1].m_ulKind = PAR_C_ulElementEmitter;
    entries[1].m_ulFlags = PAR_C_ulElementActive;
    PAR_st_EffectList list = {};
    list.m_ucCount = 2;
    list.m_pstEntries = entries;
    GAO_st_ExtendedBlock ext = {};
    ext.m_pstEffectList = &list;
    m_Object.m_pstExtended = &ext;
    m_Object.m_ulIdentityFlags |= GAO_C_ulEffectList;

    Result().m_ulFlags = ANI_C_ulPoseAnimationBit;
    ANI_st_AttachmentSlot& s = Result().m_astAttachments[0];
    s.m_ulFlags = 1 | 2 | 4;
    s.m_stPosition = {1, 2, 3};
    s.m_stRotation = AxisAngle(0, 0, 1, 3.14159265f / 2);
    ANI_fn_vFinalisePose(m_Context.get());
    // The table is a local of this test, so it is withdrawn before the asserts, which can return
    // early.
    ANI_fn_vSetEffectCalls(nullptr);

    ASSERT_EQ(Calls().vStarted.size(), 1u);
    EXPECT_EQ(Calls().vStarted[0], &entries[0]);
    ASSERT_EQ(Calls().vPlaced.size(), 1u);
    EXPECT_EQ(Calls().vPlaced[0].first, 0u);
    ExpectVec3(Calls().vPlaced[0].second, 1, 2, 3);
    EXPECT_EQ(Calls().vTurned, std::vector<u32>{0});
    EXPECT_EQ(Calls().vStopped, std::vector<u32>{1});
}

TEST_P(Finalise, FullEvaluationTellsTheDynamicsComponentThePoseMoved)
{
    PHY_st_Component component = {};
    m_Object.m_ulIdentityFlags |= GAO_C_ulDynamics;
    m_Object.m_pstDynamics = &component;
    ANI_fn_vFinalisePose(m_Context.get());
    EXPECT_EQ(component.m_stInstances.m_ucPoseDirty, 1);
    EXPECT_TRUE(m_Actor.m_ucStateBits & ANI_C_ucActorPoseFinalised);

    // The flag is cleared by hand, so a second pass that set it again would show.
    component.m_stInstances.m_ucPoseDirty = 0;
    m_Actor.m_uwFlags &= u16(~ANI_C_uwActorFullEvaluation);
    ANI_fn_vFinalisePose(m_Context.get());
    EXPECT_EQ(component.m_stInstances.m_ucPoseDirty, 0);
}

// The name suffix tells in a failure which of the two paths went wrong.
INSTANTIATE_TEST_SUITE_P(Paths, Finalise, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "FourWide" : "Scalar"; });

}  // namespace
}  // namespace kova_test
