// Track application and the track decoders: animations written by the 1481
// writer, loaded, and applied to a test skeleton through an evaluation
// context.
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_pose.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "tests/engine/animation/animation_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace KovaTools;

namespace {

// Each test describes tracks in memory, has the writer turn them into an animation entry, loads
// that entry through the engine and applies it to a pose whose slots are then checked. The fixture
// owns the actor, skeleton, evaluation context, loaded animation and binding bytes, and the
// context points at the first two, so the context has to exist before a skeleton is attached. One
// animation is held at a time: a test that loads in a loop releases it and nulls the pointer
// before the next round. Actor state outlives a pose reset, so looping tests clear it themselves.
// The marker weighting test skips loading and fills the result pose by hand.
constexpr BIG_Key kAnim = 0x100;

constexpr u32 kWeight = 0x10, kVec11 = 0x11, kVec12 = 0x12, kRot = 0x16;
constexpr u32 kTransY = 0x41c3f1f1, kEulerZ = 0x9f80ab82, kOnOff = 0x1ed340d0;

// A skeleton of n bones; bone i rests at (i + 7, i + 8, i + 9).
struct Skeleton {
    // The header carries just the bone count; the bone array reaches the engine through its own
    // pointer in the actor access, so both must come from the same Skeleton.
    GDRV_st_Skeleton header = {};
    std::vector<GDRV_st_Bone> bones;
    explicit Skeleton(u32 n) : bones(n)
    {
        // The count is a byte: 129 fits, but 256 would wrap to 0.
        header.m_ucBoneCount = u8(n);
        // Every axis of a bone rests at a different nonzero value, bone 0 at (7, 8, 9), so a
        // component taken from the rest pose can be told from a decoded or a zeroed one.
        for (u32 i = 0; i < n; ++i)
            bones[i].m_stTranslation = {f32(i + 7), f32(i + 8), f32(i + 9)};
    }
};

// The format number has to match the helper that wrote the bytes, since nothing here checks the
// pair: in these tests 2 goes with VectorFrames, 4 with ScalarConstant, 5 with VectorConstant, 6
// with RotationConstant, 7 with ScalarKeys and 8 with VectorKeys.
AnimChannel Channel(u32 code, u16 format, Bytes data)
{
    return AnimChannel{code, format, std::move(data)};
}
// Uses the format of a scalar constant but carries no bytes; the empty data is what marks the
// channel as having no curve.
AnimChannel NoCurve(u32 code)
{
    return AnimChannel{code, 4, Bytes()};
}
AnimChannel Vec(u32 code, float x, float y, float z)
{
    return Channel(code, 5, VectorConstant({x, y, z}));
}
AnimChannel Scalar(u32 code, float v)
{
    return Channel(code, 4, ScalarConstant(v));
}

class Tracks : public kova_test::AnimationTest {
protected:
    void SetUp() override
    {
        // The base class is set up first and torn down last, so the animation is released while
        // the base fixture still stands.
        AnimationTest::SetUp();
        // The loader has to be registered under the type that Load() gives its entry, before the
        // first load.
        LOA_fn_lRegisterType(&ANI_fn_pLoadAnimation, ANI_C_uwTypeAnimation);
        m_Context = std::make_unique<ANI_st_EvalContext>();
        ANI_fn_pResetPoseContext(&m_Context->m_stResult);
        // Writes into the context's pointer table, so it must follow the creation of the context.
        UseSkeleton(1);
        // Full evaluation is the default here; tests of the reduced path overwrite the flags.
        m_Actor.m_uwFlags = ANI_C_uwActorFullEvaluation;
    }
    void TearDown() override
    {
        // Tests that release early set the pointer to null, which keeps this from releasing the
        // same animation twice.
        if (m_pAnimation)
            ANI_fn_vReleaseAnimation(m_pAnimation);
        AnimationTest::TearDown();
    }
    void UseSkeleton(u32 n)
    {
        // Assigning the new skeleton destroys the old one, and with it the header and bones that
        // the access pointed at. Both pointers are therefore renewed below before anything is
        // applied.
        m_Skeleton = std::make_unique<Skeleton>(n);
        m_Access = {};
        m_Access.m_pstActor = &m_Actor;
        m_Access.m_pstSkeleton = &m_Skeleton->header;
        m_Access.m_pstBones = m_Skeleton->bones.data();
        m_Context->m_apPointers[ANI_C_ulContextAccess] = &m_Access;
        m_Context->m_apPointers[ANI_C_ulContextActor] = &m_Actor;
    }

    // Writes and loads the animation; the binding gets one entry per track
    // with the given targets and every cursor at 0 unless set.
    ANI_st_Animation* Load(const std::vector<AnimTrack>& tracks, const std::vector<u8>& targets, u16 frames = 30)
    {
        // Does not release an animation loaded earlier; the caller does that first or loses the
        // pointer. The targets are indexed by track, so there must be at least as many of them as
        // tracks.
        Animation a;
        a.frameCount = frames;
        a.tracks = tracks;
        BigFileWriter w;
        w.Add(kAnim, ANI_C_uwTypeAnimation, AnimationEntry(a));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // one to return.
        EXPECT_TRUE(OpenMain(w));
        // The qualified name is needed because this class's own Load hides the base one.
        m_pAnimation = static_cast<ANI_st_Animation*>(BigFileTest::Load(kAnim, 1));
        m_Binding.clear();
        for (size_t i = 0; i < tracks.size(); ++i) {
            // An entry is a channel count byte, a target byte and a two-byte cursor per channel. A
            // track with two channels and target 3 gives 2, 3, 0, 0, 0, 0.
            m_Binding.push_back(u8(tracks[i].channels.size()));
            m_Binding.push_back(targets[i]);
            for (size_t c = 0; c < tracks[i].channels.size(); ++c) {
                m_Binding.push_back(0);
                m_Binding.push_back(0);
            }
        }
        return m_pAnimation;
    }
    // Gives the loaded channels for patching in place, so it is valid only between Load() and the
    // release.
    ANI_st_Channel* Channels(u32 track) { return ANI_fn_pstTrackChannels(ANI_fn_ppstAnimationTracks(m_pAnimation)[track]); }

    // Applies at time t into the scratch pose.
    ANI_st_Pose& Apply(f32 t)
    {
        const ANI_st_TrackBinding play = {t, m_Binding.data(), u32(m_Binding.size())};
        // The reset keeps slots driven by an earlier call from showing up in this one. The
        // returned reference is to that shared scratch pose, so the next Apply() overwrites what
        // the caller still holds.
        ANI_st_Pose* pose = ANI_fn_pResetPoseContext(&m_Context->m_stScratch);
        ANI_fn_vApplyTracks(&play, m_Context.get(), pose, m_pAnimation);
        return *pose;
    }

    std::unique_ptr<ANI_st_EvalContext> m_Context;
    ANI_st_Actor m_Actor = {};
    ANI_st_ActorAccess m_Access = {};
    std::unique_ptr<Skeleton> m_Skeleton;
    ANI_st_Animation* m_pAnimation = nullptr;
    std::vector<u8> m_Binding;
};

// Compares exactly, which suits matrices expected to be set to the identity rather than computed.
bool IsIdentity(const MTH_st_Matrix& m)
{
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            if (m.m[i][j] != (i == j ? 1.0f : 0.0f))
                return false;
    return true;
}

void ExpectVec(const MTH_st_Vector3& v, f32 x, f32 y, f32 z, const char* what = "")
{
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

// ---------------------------------------------------------------- application

TEST_F(Tracks, AOneFrameAnimationIsSampledAtTimeZero)
{
    // Both rounds write the same two-frame curve and change only the animation's frame count. With
    // two frames, time 0.5 lies halfway: (1 + 5) / 2 = 3, and likewise 4 and 5. With one frame the
    // first key comes back unchanged.
    for (u16 frames : {1, 2}) {
        ASSERT_NE(Load({{1, 1, {Channel(kVec11, 2, VectorFrames({{1, 2, 3}, {5, 6, 7}}))}}}, {0}, frames), nullptr);
        const ANI_st_Pose& pose = Apply(0.5f);
        EXPECT_EQ(pose.m_stRoot.m_ulFlags, 1u);
        if (frames == 1)
            ExpectVec(pose.m_stRoot.m_stTranslation, 1, 2, 3);
        else
            ExpectVec(pose.m_stRoot.m_stTranslation, 3, 4, 5);
        ANI_fn_vReleaseAnimation(m_pAnimation);
        m_pAnimation = nullptr;
    }
}

TEST_F(Tracks, KindsThreeAndFourStillUseTheirBindingEntries)
{
    UseSkeleton(3);
    // The binding entries take 6, 4 and 4 bytes, so the third starts at byte 10. If the first two
    // kinds were passed over without advancing through the binding, the bone track would read its
    // target from the wrong place and bone 2 would stay empty.
    Load({{1, 3, {Scalar(kWeight, 1), Scalar(kWeight, 1)}}, {2, 4, {Scalar(kWeight, 1)}}, {3, 2, {Vec(kVec11, 1, 1, 1)}}},
         {0, 1, 2});
    const ANI_st_Pose& pose = Apply(0);
    EXPECT_EQ(pose.m_astBones[2].m_ulFlags, 1u);
    ExpectVec(pose.m_astBones[2].m_stTranslation, 1, 1, 1);
    EXPECT_EQ(pose.m_astBones[0].m_ulFlags, 0u);
    EXPECT_EQ(pose.m_astBones[1].m_ulFlags, 0u);
}

TEST_F(Tracks, WithoutFullEvaluationOnlyRootTracksDecode)
{
    // Kind 1 is the root, 2 a bone, 9 a marker, 10 a limb vector and 8 an element. The targets
    // differ where possible so that each check below looks at its own slot.
    Load({{1, 1, {Vec(kVec11, 1, 2, 3)}},
          {2, 2, {Vec(kVec11, 1, 1, 1)}},
          {3, 9, {Vec(kVec11, 1, 1, 1)}},
          {4, 10, {Vec(kVec11, 1, 1, 1)}},
          {5, 8, {Vec(kVec11, 1, 1, 1)}}},
         {0, 0, 2, 0, 1});
    struct Case {
        u16 flags;
        bool decoded;
    } cases[] = {{0, false}, {ANI_C_uwActorFullEvaluation, true}};
    for (const Case& c : cases) {
        m_Actor.m_uwFlags = c.flags;
        // The marker mask lives in the actor, not in the pose, so resetting the pose does not
        // clear it.
        m_Actor.m_ucMarkerValid = 0;
        const ANI_st_Pose& pose = Apply(0);
        EXPECT_EQ(pose.m_stRoot.m_ulFlags, 1u);
        EXPECT_EQ(pose.m_astBones[0].m_ulFlags != 0, c.decoded);
        EXPECT_EQ(pose.m_astMarkers[2].m_ulFlags != 0, c.decoded);
        // Marker 2 sets bit 2, which is 0x04.
        EXPECT_EQ(m_Actor.m_ucMarkerValid, c.decoded ? 0x04 : 0);
        EXPECT_EQ(pose.m_astVectors[0].m_ulFlags != 0, c.decoded);
        // The limb track sets this bit in the actor's own flags; the assignment at the top of the
        // loop clears it again for each case.
        EXPECT_EQ((m_Actor.m_uwFlags & 0x0200) != 0, c.decoded);
        EXPECT_EQ(pose.m_astElements[1].m_ulFlags != 0, c.decoded);
        EXPECT_EQ((pose.m_ulFlags & ANI_C_ulPoseElementDriven) != 0, c.decoded);
    }
}

TEST_F(Tracks, ABoneInTheLodSetOrPastTheSlotsLeavesItsSlotEmpty)
{
    struct Case {
        u32 bones;
        u8 target;
        u32 lodWord;
        bool decoded;
    } cases[] = {{3, 1, 0, true}, {3, 1, 0x2, false}, {129, 127, 0, true}, {129, 128, 0, false}, {1, 5, 0, true}};
    // The LOD set is a bit mask of 32 bones per word: bone 1 is bit 1 of word 0, hence 0x2. Target
    // 127 falls in word 3; target 128 would be word 4, and the modulo keeps that index inside the
    // four words.
    for (const Case& c : cases) {
        UseSkeleton(c.bones);
        m_Actor.m_aulBoneLod[c.target / 32 % 4] = c.lodWord;
        Load({{1, 2, {Scalar(kTransY, 4)}}}, {c.target});
        const ANI_st_Pose& pose = Apply(0);
        // Counting the driven slots over the whole pose also catches a target that wrapped round
        // and drove a different bone.
        u32 driven = 0;
        for (const ANI_st_BoneSlot& b : pose.m_astBones)
            driven += b.m_ulFlags != 0;
        EXPECT_EQ(driven, c.decoded ? 1u : 0u) << "bone " << int(c.target);
        // Target 128 lies past the slots, so the pose may be indexed by target only when the bone
        // was decoded.
        if (c.decoded) {
            EXPECT_NE(pose.m_astBones[c.target].m_ulFlags, 0u) << "bone " << int(c.target);
        }
        if (c.decoded && c.target >= c.bones) {  // a bone the skeleton lacks rests at 0
            ExpectVec(pose.m_astBones[c.target].m_stTranslation, 0, 4, 0);
        }
        // The actor outlives the case, and a later case may write a different word, so all words
        // are cleared.
        for (u32& w : m_Actor.m_aulBoneLod)
            w = 0;
        ANI_fn_vReleaseAnimation(m_pAnimation);
        m_pAnimation = nullptr;
    }
}

TEST_F(Tracks, AMarkerTargetOfEightOrMoreIsIgnored)
{
    // Target 8 is one past the last marker and has no bit in the byte-wide mask. The second track
    // shows that ignoring it does not stop the tracks that follow.
    Load({{1, 9, {Vec(kVec12, 1, 2, 3)}}, {2, 9, {Vec(kVec11, 4, 5, 6)}}}, {8, 3});
    const ANI_st_Pose& pose = Apply(0);
    EXPECT_EQ(m_Actor.m_ucMarkerValid, 0x08);
    EXPECT_EQ(pose.m_astMarkers[3].m_ulFlags, 0x5u) << "translation, and driven";
    ExpectVec(pose.m_astMarkers[3].m_stTranslation, 4, 5, 6);
    for (u32 i = 0; i < 8; ++i) {
        if (i != 3) {
            EXPECT_EQ(pose.m_astMarkers[i].m_ulFlags, 0u);
        }
    }
}

TEST_F(Tracks, MarkerRotationsTurnTowardsTheIdentityByTheirMissingWeight)
{
    const f32 h = std::sqrt(0.5f);  // a quarter turn about z
    struct Case {
        u32 flags;
        f32 weight;
        f32 wantAngle;  // about z, after the weighting
    } const cases[] = {
        {2, 0.5f, 0.25f * 3.14159265f},  // half the weight: half the turn
        {2, 1.0f, 0.5f * 3.14159265f},   // full weight: unchanged
        {1, 0.5f, 0.5f * 3.14159265f},   // no rotation in the slot: untouched
        {2, 0.0f, 0.0f},                 // no weight at all: the identity
    };
    // Marker weighting works on the result pose, not on the scratch pose that Apply() fills, so no
    // animation is needed.
    ANI_st_Pose& result = m_Context->m_stResult;
    for (u32 i = 0; i < 4; ++i) {
        result.m_astMarkers[i].m_ulFlags = cases[i].flags;
        result.m_astMarkers[i].m_fWeight = cases[i].weight;
        result.m_astMarkers[i].m_stRotation = {0.0f, 0.0f, h, h};
    }
    ANI_fn_vWeightMarkers(m_Context.get());
    for (u32 i = 0; i < 4; ++i) {
        const MTH_st_Quaternion& q = result.m_astMarkers[i].m_stRotation;
        // A unit quaternion holds the sine and cosine of half the angle. At weight 0.5 the quarter
        // turn becomes an eighth, pi / 4, so z is sin(pi / 8), about 0.383, and w about 0.924.
        EXPECT_NEAR(q.z, std::sin(cases[i].wantAngle * 0.5f), 1e-5f) << "marker " << i;
        EXPECT_NEAR(q.w, std::cos(cases[i].wantAngle * 0.5f), 1e-5f) << "marker " << i;
        EXPECT_NEAR(q.x, 0.0f, 1e-6f);
        EXPECT_NEAR(q.y, 0.0f, 1e-6f);
    }
}

TEST_F(Tracks, WithoutARootTrackBothRootMatricesStayIdentity)
{
    Load({{1, 7, {Vec(kVec11, 1, 0, 0)}}}, {2});
    // Dirtying the matrix first makes the identity check below prove that applying resets it, not
    // merely that it was never touched.
    m_Context->m_stRoot.m[0][1] = 5;  // whatever an earlier animation left
    const ANI_st_Pose& pose = Apply(0);
    EXPECT_TRUE(IsIdentity(m_Context->m_stRoot));
    EXPECT_TRUE(IsIdentity(m_Context->m_stInverseRoot));
    ExpectVec(pose.m_astAttachments[2].m_stPosition, 1, 0, 0, "model space");
    EXPECT_EQ(pose.m_astAttachments[2].m_ulFlags, 2u);
}

TEST_F(Tracks, ARootTrackTakesAttachmentsIntoRootSpace)
{
    Load({{1, 1, {Vec(kVec11, 0, 0, 5)}}, {2, 7, {Vec(kVec11, 1, 0, 0)}}}, {0, 2});
    const ANI_st_Pose& pose = Apply(0);
    // Row 3 holds the translation. The attachment is taken through the inverse, so its z becomes 0
    // - 5 = -5.
    EXPECT_EQ(m_Context->m_stRoot.m[3][2], 5.0f);
    EXPECT_EQ(m_Context->m_stInverseRoot.m[3][2], -5.0f);
    ExpectVec(pose.m_astAttachments[2].m_stPosition, 1, 0, -5);
}

TEST_F(Tracks, FullEvaluationMakesTheScratchPoseRootRelative)
{
    Load({{1, 1, {Vec(kVec11, 0, 0, 5)}}, {2, 9, {Vec(kVec11, 1, 1, 6)}}, {3, 10, {Vec(kVec11, 3, 3, 3)}}}, {0, 1, 1});
    ANI_st_MaskSet weights = {};
    ANI_fn_vLayoutMaskSet(&weights, ANI_C_lMaskA, ANI_C_lMaskB, ANI_C_lMaskC, ANI_C_lMaskD, ANI_C_lMaskE);
    // The first four values are the motion rotation, here the identity, and the last three the
    // motion translation.
    const f32 motion[7] = {0, 0, 0, 1, 4, 5, 6};
    const ANI_st_TrackBinding play = {0, m_Binding.data(), u32(m_Binding.size())};
    struct Case {
        u16 flags;
        bool relative;
    } cases[] = {{ANI_C_uwActorFullEvaluation, true}, {0, false}};
    for (const Case& c : cases) {
        m_Actor.m_uwFlags = c.flags;
        // The test does not reset the scratch pose between the cases, yet the second expects bone
        // 0 empty after the first drove it, so this call has to start from a cleared pose.
        ANI_fn_vApplyAnimation(m_Context.get(), &play, m_pAnimation, &weights, motion);
        const ANI_st_Pose& pose = m_Context->m_stScratch;
        ExpectVec(pose.m_stRoot.m_stMotionTranslation, 4, 5, 6, "the step's root motion");
        EXPECT_EQ(pose.m_stRoot.m_stMotionRotation.w, 1.0f);
        if (!c.relative) {
            EXPECT_EQ(pose.m_astBones[0].m_ulFlags, 0u);
            continue;
        }
        // No track drives bone 0. It is still filled from the rest pose, because the root offset
        // has to be taken out of it: (7, 8, 9) less (0, 0, 5) is (7, 8, 4).
        EXPECT_EQ(pose.m_astBones[0].m_ulFlags, 3u);
        ExpectVec(pose.m_astBones[0].m_stTranslation, 7, 8, 4, "the rest translation less the root's");
        ExpectVec(pose.m_astMarkers[1].m_stTranslation, 1, 1, 1);
        // Slot 3 holds the negated root translation, z = -5, so subtracting it adds 5: 3 - (-5) =
        // 8.
        ExpectVec(pose.m_astVectors[1].m_stVector, 3, 3, 8, "slot 1 less slot 3, which is -t");
        EXPECT_EQ(pose.m_ulFlags & 1u, 0u);
    }
}

// ---------------------------------------------------------------- decoders

TEST_F(Tracks, ABoneWithOnlyTranslationYKeepsTheRestXAndZ)
{
    Load({{1, 2, {Scalar(kTransY, 2)}}}, {0});
    const ANI_st_Pose& pose = Apply(0);
    EXPECT_EQ(pose.m_astBones[0].m_ulFlags, 1u);
    ExpectVec(pose.m_astBones[0].m_stTranslation, 7, 2, 9);
}

TEST_F(Tracks, OfEulerAndQuaternionChannelsTheLastOneWins)
{
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* name;
        bool quaternionLast;
    } cases[] = {{"Euler, then quaternion", true}, {"quaternion, then Euler", false}};
    MTH_st_Quaternion fromEuler;
    // The expected value comes from the engine's own conversion, so this tests which channel wins
    // and not the Euler convention.
    MTH_fn_vQuaternionFromEuler(&fromEuler, 0, 0, 0.5f);
    for (const Case& c : cases) {
        // Both channels write the bone's one rotation. The quaternion turns about x and the Euler
        // channel about z, so x and z show which was kept.
        AnimChannel euler = Scalar(kEulerZ, 0.5f), quat = Channel(kRot, 6, RotationConstant({s, 0, 0, s}));
        Load({{1, 2, c.quaternionLast ? std::vector<AnimChannel>{euler, quat} : std::vector<AnimChannel>{quat, euler}}},
             {0});
        const ANI_st_BoneSlot& bone = Apply(0).m_astBones[0];
        EXPECT_EQ(bone.m_ulFlags, 2u) << c.name;
        const MTH_st_Quaternion want = c.quaternionLast ? MTH_st_Quaternion{s, 0, 0, s} : fromEuler;
        EXPECT_NEAR(bone.m_stRotation.x, want.x, 1e-5f) << c.name;
        EXPECT_NEAR(bone.m_stRotation.z, want.z, 1e-5f) << c.name;
        EXPECT_NEAR(bone.m_stRotation.w, want.w, 1e-5f) << c.name;
        ANI_fn_vReleaseAnimation(m_pAnimation);
        m_pAnimation = nullptr;
    }
}

TEST_F(Tracks, AnElementOnOffKeyBelowHalfGivesWeightZero)
{
    struct Case {
        float key;
        float weight;
        bool flag;
    } cases[] = {{0.2f, 0.0f, true}, {0.7f, 1.0f, false}};
    for (const Case& c : cases) {
        // Sampling at time 0 reads the first key alone; the later key of 1 must not leak into the
        // weight.
        Load({{1, 8, {Channel(kOnOff, 7, ScalarKeys({{0, c.key}, {10, 1.0f}})), Vec(kVec11, 1, 2, 3)}}}, {4});
        const ANI_st_Pose& pose = Apply(0);
        EXPECT_EQ(pose.m_astElements[4].m_fWeight, c.weight) << c.key;
        EXPECT_EQ((pose.m_ulFlags & ANI_C_ulPoseElementWeight) != 0, c.flag) << c.key;
        // Expected in both cases: a weight of 0 does not stop the element's position from being
        // decoded.
        EXPECT_EQ(pose.m_astElements[4].m_ulFlags, 3u) << "driven, position";
        ANI_fn_vReleaseAnimation(m_pAnimation);
        m_pAnimation = nullptr;
    }
}

TEST_F(Tracks, MorphRunsCountTheChannelsWithoutCurve)
{
    // A run counts the channels since the last one with a curve, itself included. Channel 2
    // follows two empty ones and gets 3, channel 3 gets 1, and channel 5 follows one empty one and
    // gets 2.
    Load({{1, 5, {NoCurve(1), NoCurve(1), Scalar(1, 0.5f), Scalar(1, 0.25f), NoCurve(1), Scalar(1, 0.75f)}}}, {6});
    // The helpers give channels no morph target, so it is set in the loaded data before applying.
    Channels(0)[2].m_ucTarget = 3;
    Channels(0)[3].m_ucTarget = 9;
    Channels(0)[5].m_ucTarget = 5;
    const ANI_st_Pose& pose = Apply(0);
    const ANI_st_MorphList& list = pose.m_astMorphs[6];
    ASSERT_EQ(list.m_ucCount, 3);
    EXPECT_EQ(pose.m_ulFlags & ANI_C_ulPoseMorphs, ANI_C_ulPoseMorphs);
    // Entries are listed by descending target, not in channel order: channels 3, 5 and 2 here.
    const u8 targets[] = {9, 5, 3}, runs[] = {1, 2, 3};
    const f32 values[] = {0.25f, 0.75f, 0.5f};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(list.m_aucTargets[i], targets[i]);
        EXPECT_EQ(list.m_aucRuns[i], runs[i]);
        EXPECT_EQ(list.m_afValues[i], values[i]);
    }
}

TEST_F(Tracks, AThirteenthMorphEntryIsDropped)
{
    std::vector<AnimChannel> channels;
    for (u32 i = 0; i < 13; ++i)
        channels.push_back(Scalar(1, f32(i)));
    Load({{1, 5, channels}}, {0});
    // Ascending targets make each new entry go to the front of the list. Target 13 would sort
    // first, so its absence shows that a full list drops the newcomer and does not push out the
    // smallest.
    for (u32 i = 0; i < 13; ++i)
        Channels(0)[i].m_ucTarget = u8(i + 1);
    const ANI_st_MorphList& list = Apply(0).m_astMorphs[0];
    ASSERT_EQ(list.m_ucCount, 12);
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(list.m_aucTargets[i], 12 - i) << "target 13 came last and found the list full";
}

// Limb curve keys at frames 0, 1, 2, ...: the binding's cursor names key k.
class Limb : public Tracks {
protected:
    const ANI_st_Pose& ApplyAt(const std::vector<Vec3>& keys, u32 k)
    {
        std::vector<std::pair<u16, Vec3>> keyed;
        for (size_t i = 0; i < keys.size(); ++i)
            keyed.push_back({u16(i), keys[i]});
        Load({{1, 10, {Channel(kVec11, 8, VectorKeys(keyed))}}}, {3});
        // Bytes 2 and 3 are the first channel's cursor, after the count and target, low byte
        // first. A key takes 16 cursor units: key 2 gives 32, 0 and key 16 would give 0, 1. The
        // time passed below is k as well, so cursor and frame agree.
        m_Binding[2] = u8(k * 16);
        m_Binding[3] = u8((k * 16) >> 8);
        return Apply(f32(k));
    }
};

TEST_F(Limb, FewerThanThreeKeysKeepTheOffsetsToTheirKeys)
{
    // Limb target 3 fills slot 3 with the position and slots 5 and 6 with the backward and forward
    // offsets. At key 0 the backward offset leads to the key itself and is 0; the forward one is 1
    // - 0 = 1.
    const ANI_st_Pose& pose = ApplyAt({{0, 0, 0}, {1, 0, 0}}, 0);
    ExpectVec(pose.m_astVectors[3].m_stVector, 0, 0, 0, "position");
    ExpectVec(pose.m_astVectors[5].m_stVector, 0, 0, 0, "to key k");
    ExpectVec(pose.m_astVectors[6].m_stVector, 1, 0, 0, "to key k + 1");
    EXPECT_EQ(pose.m_astVectors[5].m_ulFlags & pose.m_astVectors[6].m_ulFlags & 1u, 1u);
    EXPECT_EQ(m_Actor.m_uwFlags & 0x0400, 0x0400);
}

TEST_F(Limb, InsideARunTheSideWithMoreEqualKeysKeepsItsOffset)
{
    // Keys 1 to 3 are one plant, keys 5 and 6 the next; the last key is the
    // first again.
    const std::vector<Vec3> keys = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0},
                                    {3, 0, 0}, {3, 0, 0}, {4, 0, 0}, {0, 0, 0}};
    struct Case {
        u32 k;
        bool backwardCleared;
    } cases[] = {{1, false}, {2, true}};
    // Exactly one offset is cleared in each case. From key 2 the forward side reaches the plant at
    // 3, giving 3 - 1 = 2. From key 1 the backward side gives the same 2, which it can only find
    // by going round from the first key to the end of the curve.
    for (const Case& c : cases) {
        const ANI_st_Pose& pose = ApplyAt(keys, c.k);
        const MTH_st_Vector3& b = pose.m_astVectors[5].m_stVector;
        const MTH_st_Vector3& f = pose.m_astVectors[6].m_stVector;
        const bool bZero = b.x == 0 && b.y == 0 && b.z == 0;
        const bool fZero = f.x == 0 && f.y == 0 && f.z == 0;
        EXPECT_EQ(bZero, c.backwardCleared) << "k " << c.k;
        EXPECT_EQ(fZero, !c.backwardCleared) << "k " << c.k;
        // The side kept reaches the other plant, at 3.
        EXPECT_NEAR(c.backwardCleared ? f.x : b.x, 2.0f, 1e-5f) << "k " << c.k;
        ANI_fn_vReleaseAnimation(m_pAnimation);
        m_pAnimation = nullptr;
    }
}

TEST_F(Limb, ACurveWithoutEqualNeighboursEnds)
{
    // No two neighbouring keys are equal, so a search for a plant finds none in either direction.
    // The call has to return all the same, with both offset slots marked as driven; their values
    // are left unchecked.
    const ANI_st_Pose& pose = ApplyAt({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 1);
    ExpectVec(pose.m_astVectors[3].m_stVector, 1, 0, 0, "position");
    EXPECT_EQ(pose.m_astVectors[5].m_ulFlags, 1u);
    EXPECT_EQ(pose.m_astVectors[6].m_ulFlags, 1u);
}

}  // namespace
