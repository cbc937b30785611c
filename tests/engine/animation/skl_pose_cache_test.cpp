// The pose cache: bones sampled from the palette into model and parent-space
// matrices on demand, and written back by the rotation and position rules.
#include "engine/animation/ani_module.h"
#include "engine/animation/skl_pose_cache.h"
#include "tests/engine/animation/skeleton_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace kova_test {
namespace {

// Drives the cache through its cycle: begin on an object, mark bones as needed, sample, edit model
// matrices and flag them as modified, then write back. Editing a matrix is not enough, since the
// flags decide what is recomputed and what reaches the palette. Between sampling and writing, the
// model matrix getters bring bones below a modified one up to date, singly or in a batch. The
// tests play the controller's part by setting flags and matrices directly, then compare matrices
// with a tolerance, or bytes where nothing may change.
constexpr f32 kQuarter = std::numbers::pi_v<f32> / 2;

class PoseCache : public ::testing::Test {
protected:
    void SetUp() override { ANI_fn_vInitModule(); }
    void TearDown() override
    {
        // The module is closed while its storage is still set, and only then is the storage
        // pointer cleared.
        ANI_fn_vCloseModule();
        ANI_fn_vSetModuleStorage(nullptr);
    }
    // The test framework builds a new fixture for each test, so cache contents never pass from one
    // test to another.
    SKL_st_PoseCache m_Cache;
};

TEST_F(PoseCache, AMarkedRootSamplesAnIdentityLocalAndWritesItsEntryBack)
{
    Rig rig({255}, {{1, 2, 3}});
    rig.SetModel(0, TurnZ(0.3f, 4, 5, 6));
    const MTH_st_Matrix before = rig.Palette()[0];
    SKL_fn_pstBeginPoseCache(&rig.o, &m_Cache);
    m_Cache.m_aucBoneFlags[0] = SKL_C_ucBoneNeeded;
    SKL_fn_vSamplePoseCache(&m_Cache);
    EXPECT_EQ(m_Cache.m_aucBoneFlags[0], SKL_C_ucBoneNeeded | SKL_C_ucBoneSampled);
    // A root has no parent to be relative to, so its whole pose is in the model matrix and its
    // local one is the identity.
    ExpectMatrixNear(m_Cache.m_astLocal[0], Translation(0, 0, 0));
    ExpectMatrixNear(m_Cache.m_astModel[0], TurnZ(0.3f, 4, 5, 6));
    // The matrix itself is left alone; the flag by itself makes the write-back rebuild the entry.
    // It therefore returns within a tolerance rather than bit for bit.
    m_Cache.m_aucBoneFlags[0] |= SKL_C_ucBoneModified;
    SKL_fn_vWritePoseCache(&m_Cache);
    ExpectMatrixNear(rig.Palette()[0], before, 1e-5f);
    EXPECT_EQ(m_Cache.m_aucBoneFlags[0], 0) << "only 0x40 outlives the write-back";
}

TEST_F(PoseCache, AMarkedLeafGivesItsParentAModelAndAnInverseWithoutSamplingIt)
{
    Rig rig(ArmParents(), ArmRest());
    rig.SetModel(1, TurnZ(kQuarter, 1, 0, 0));
    rig.SetModel(2, TurnZ(kQuarter, 1, 1, 0));
    SKL_fn_pstBeginPoseCache(&rig.o, &m_Cache);
    m_Cache.m_aucBoneFlags[2] = SKL_C_ucBoneNeeded;
    SKL_fn_vSamplePoseCache(&m_Cache);
    // Marking reaches one level up only: the parent is needed to express the hand relative to it,
    // the grandparent is not.
    EXPECT_EQ(m_Cache.m_aucBoneFlags[0], 0);
    EXPECT_EQ(m_Cache.m_aucBoneFlags[1], SKL_C_ucBoneInverse);
    EXPECT_EQ(m_Cache.m_aucBoneFlags[2], SKL_C_ucBoneNeeded | SKL_C_ucBoneSampled);
    ExpectMatrixNear(m_Cache.m_astModel[1], TurnZ(kQuarter, 1, 0, 0));
    // The hand sits one unit along the arm's own x.
    ExpectMatrixNear(m_Cache.m_astLocal[2], Translation(1, 0, 0));
}

TEST_F(PoseCache, ABoneBelowAModifiedGrandparentRecomputesItsParentThenItself)
{
    Rig rig(ArmParents(), ArmRest());
    SKL_fn_pstBeginPoseCache(&rig.o, &m_Cache);
    m_Cache.m_aucBoneFlags[0] = SKL_C_ucBoneNeeded;
    SKL_fn_vSamplePoseCache(&m_Cache);
    // A null result here does not mean that the bone is missing, only that no bone above it has
    // changed and there was nothing to recompute.
    EXPECT_FALSE(SKL_fn_pstGetBoneModelMatrix(&m_Cache, 2)) << "nothing modified yet";
    m_Cache.m_astModel[0] = TurnZ(kQuarter);
    m_Cache.m_aucBoneFlags[0] |= SKL_C_ucBoneModified;
    // The hand's parent is out of date as well, so the arm is recomputed first. The quarter turn
    // carries the arm from (1, 0, 0) to (0, 1, 0) and the hand from (2, 0, 0) to (0, 2, 0).
    EXPECT_TRUE(SKL_fn_pstGetBoneModelMatrix(&m_Cache, 2));
    ExpectMatrixNear(m_Cache.m_astModel[1], TurnZ(kQuarter, 0, 1, 0));
    ExpectMatrixNear(m_Cache.m_astModel[2], TurnZ(kQuarter, 0, 2, 0));
    // A recomputed bone only follows its parent and must not pass for one that a controller
    // changed.
    EXPECT_EQ(m_Cache.m_aucBoneFlags[2] & SKL_C_ucBoneModified, 0);
    EXPECT_FALSE(SKL_fn_pstGetBoneModelMatrix(&m_Cache, SKL_C_ucNoBone));
}

TEST_F(PoseCache, ABatchOfBonesGetsBitForBitTheModelsOfTheWalkOneBoneAtATime)
{
    Rig rig(ArmParents(), ArmRest());
    rig.SetModel(1, TurnZ(0.4f, 1, 0, 0));
    rig.SetModel(2, TurnZ(0.9f, 1, 1, 0));
    SKL_fn_pstBeginPoseCache(&rig.o, &m_Cache);
    m_Cache.m_aucBoneFlags[0] = SKL_C_ucBoneNeeded;
    SKL_fn_vSamplePoseCache(&m_Cache);
    // Nothing modified: the batch leaves every model as sampled.
    const u8 aucBones[5] = {2, 1, SKL_C_ucNoBone, 7, 2};
    auto modelsOf = [](const SKL_st_PoseCache& c) {
        return std::vector<MTH_st_Matrix>(c.m_astModel, c.m_astModel + 3);
    };
    auto same = [](const std::vector<MTH_st_Matrix>& a, const std::vector<MTH_st_Matrix>& b) {
        return std::memcmp(a.data(), b.data(), a.size() * sizeof(MTH_st_Matrix)) == 0;
    };
    const std::vector<MTH_st_Matrix> sampled = modelsOf(m_Cache);
    SKL_fn_vGetBoneModelMatrices(&m_Cache, aucBones, 5);
    EXPECT_TRUE(same(modelsOf(m_Cache), sampled));

    // The root turned: the batch and the walk bone by bone give the same bits.
    m_Cache.m_astModel[0] = TurnZ(kQuarter, 0.5f, 0, 0);
    m_Cache.m_aucBoneFlags[0] |= SKL_C_ucBoneModified;
    // The copy is taken after the root is modified and before either method runs, so both start
    // from the same state.
    auto pOneByOne = std::make_unique<SKL_st_PoseCache>(m_Cache);
    for (u8 b : aucBones)
        SKL_fn_pstGetBoneModelMatrix(pOneByOne.get(), b);
    SKL_fn_vGetBoneModelMatrices(&m_Cache, aucBones, 5);
    EXPECT_TRUE(same(modelsOf(m_Cache), modelsOf(*pOneByOne)));
    // Without this check, two methods that both did nothing would pass as equal.
    EXPECT_FALSE(same(modelsOf(m_Cache), sampled));
    // The arm's (1, 0, 0) becomes (0, 1, 0) under the quarter turn, plus the root's (0.5, 0, 0),
    // and the two angles add up.
    ExpectMatrixNear(m_Cache.m_astModel[1], TurnZ(kQuarter + 0.4f, 0.5f, 1, 0), 1e-5f);
}

TEST_F(PoseCache, WriteBackKeepsTheRotationOrThePositionAControllerSet)
{
    // The shoulder moves up by one; the arm was given a quarter turn and a
    // position of (5, 5, 0) in model space.
    struct Case {
        const char* name;
        // These are added to the modified flag, which each case sets, so 0 stands for 0x20 alone.
        u8 flags;
        MTH_st_Matrix arm;
    } cases[] = {
        {"0x28: rotation kept, position from the shoulder", SKL_C_ucBoneRotationSet, TurnZ(kQuarter, 1, 1, 0)},
        {"0x30: position kept, rotation from the shoulder", SKL_C_ucBonePositionSet, Translation(5, 5, 0)},
        {"0x38: the whole matrix kept", SKL_C_ucBoneRotationSet | SKL_C_ucBonePositionSet, TurnZ(kQuarter, 5, 5, 0)},
        {"0x20 alone: the local matrix decides", 0, Translation(1, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(ArmParents(), ArmRest());
        SKL_fn_pstBeginPoseCache(&rig.o, &m_Cache);
        m_Cache.m_aucBoneFlags[0] = SKL_C_ucBoneNeeded;
        m_Cache.m_aucBoneFlags[1] = SKL_C_ucBoneNeeded;
        SKL_fn_vSamplePoseCache(&m_Cache);
        // The arm's sampled local matrix is an unturned step of (1, 0, 0). Below the raised
        // shoulder it gives (1, 1, 0) without a turn, and each part not flagged as set falls back
        // to that.
        m_Cache.m_astModel[0] = Translation(0, 1, 0);
        m_Cache.m_aucBoneFlags[0] |= SKL_C_ucBoneModified;
        m_Cache.m_astModel[1] = TurnZ(kQuarter, 5, 5, 0);
        // The cast is needed because combining the flags yields an int.
        m_Cache.m_aucBoneFlags[1] |= u8(SKL_C_ucBoneModified | c.flags);
        SKL_fn_vWritePoseCache(&m_Cache);
        ExpectMatrixNear(rig.Model(1), c.arm);
    }
}

TEST_F(PoseCache, UntouchedEntriesStayBitIdenticalAndAFullComponentHearsOfTheMove)
{
    // Shoulder, arm, hand, and a second root that nothing touches.
    Rig rig({255, 0, 1, 255}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 5, 0}});
    rig.WithPhysics();
    rig.SetModel(0, TurnZ(0.2f, 0.5f, 0, 0));
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    SKL_fn_pstBeginPoseCache(&rig.o, &m_Cache);
    m_Cache.m_aucBoneFlags[1] = SKL_C_ucBoneNeeded;
    SKL_fn_vSamplePoseCache(&m_Cache);
    EXPECT_EQ(rig.physics.m_stInstances.m_ucPoseDirty, 0);
    SKL_fn_vWritePoseCache(&m_Cache);
    EXPECT_TRUE(rig.PaletteIs(before)) << "sampled but not modified: nothing written";
    EXPECT_EQ(rig.physics.m_stInstances.m_ucPoseDirty, 0);

    // The write-back cleared the flags, so the bone has to be marked and sampled again before it
    // can be edited.
    m_Cache.m_aucBoneFlags[1] = SKL_C_ucBoneNeeded;
    SKL_fn_vSamplePoseCache(&m_Cache);
    // Raises the arm by one in z; the position flag below tells the write-back to keep that.
    m_Cache.m_astModel[1].m[3][2] += 1.0f;
    m_Cache.m_aucBoneFlags[1] |= SKL_C_ucBoneModified | SKL_C_ucBonePositionSet;
    SKL_fn_vWritePoseCache(&m_Cache);
    // The shoulder above the moved arm and the unrelated second root must keep their exact bytes,
    // so only the arm and what hangs below it may be written.
    EXPECT_EQ(std::memcmp(&before[0], &rig.Palette()[0], sizeof(MTH_st_Matrix)), 0);
    EXPECT_EQ(std::memcmp(&before[3], &rig.Palette()[3], sizeof(MTH_st_Matrix)), 0);
    EXPECT_NEAR(rig.Model(2).m[3][2], 1.0f, 1e-5f) << "the hand follows the arm";
    EXPECT_EQ(rig.physics.m_stInstances.m_ucPoseDirty, 1);
}

TEST_F(PoseCache, AnObjectWithoutSkeletonOrPaletteHasNoBones)
{
    // Zeroed, so it has neither skeleton nor palette.
    GAO_st_GameObject bare = {};
    SKL_fn_pstBeginPoseCache(&bare, &m_Cache);
    EXPECT_EQ(m_Cache.m_ulBoneCount, 0u);
    // The flags are set although there are no bones: sampling and writing must go by the bone
    // count of 0 and not follow a flag into a null skeleton.
    m_Cache.m_aucBoneFlags[0] = SKL_C_ucBoneNeeded | SKL_C_ucBoneModified;
    SKL_fn_vSamplePoseCache(&m_Cache);
    SKL_fn_vWritePoseCache(&m_Cache);
    EXPECT_EQ(m_Cache.m_pstSkeleton, nullptr);
}

}  // namespace
}  // namespace kova_test
