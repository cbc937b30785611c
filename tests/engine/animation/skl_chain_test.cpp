// The chain pose: listed joints placed and oriented at once, the rest
// carried along or left, and every palette entry written again.
#include "engine/animation/ani_module.h"
#include "engine/animation/skl_requests.h"
#include "engine/animation/skl_skeleton.h"
#include "tests/engine/animation/skeleton_rig.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace kova_test {
namespace {

// Checks the chain solve on small rigs by reading back joint models and raw palette entries. The
// fixture starts the animation module and prepares one hinge request, which the tests hand to the
// solver either directly or through a helper that lists a single joint. The tests cover carrying
// unlisted joints, turning, target spaces, skipped joints, refused skeletons and row scale. The
// solver's return value tells an accepted call (1) from a refused one (0).
constexpr f32 kQuarter = std::numbers::pi_v<f32> / 2;
constexpr u16 kSameAxes = 0x0123;
constexpr u8 kObjectSpace = 1;

class ChainPose : public ::testing::Test {
protected:
    void SetUp() override
    {
        ANI_fn_vInitModule();
        m_Hinge.m_ucOperation = 4;
        m_Hinge.m_pfnOperation = &SKL_fn_vJointHinge;
    }
    void TearDown() override
    {
        ANI_fn_vCloseModule();
        ANI_fn_vSetModuleStorage(nullptr);
    }
    // Poses one joint at a position; the hinge toward the bone's own y keeps
    // its rows.
    s32 PoseOne(Rig& rig, u8 bone, MTH_st_Vector3 position, u8 flags)
    {
        // The locals serve as arrays of one element, matching the count of 1 passed below; a
        // larger count would read past them.
        const u16 axes = kSameAxes;
        const MTH_st_Matrix model = rig.Model(bone);
        const MTH_st_Vector3 direction = MTH_fn_stGetRow(&model, 1);
        return SKL_fn_lSolveChain(&rig.o, 1, &bone, &axes, &direction, &position, flags, &m_Hinge);
    }
    // GoogleTest builds a new fixture for each test, so a test that alters this request cannot
    // affect the next.
    SKL_st_BoneRequest m_Hinge = {};
};

TEST_F(ChainPose, WithCarryTheUnlistedArmFollowsTheShoulder)
{
    for (bool carry : {true, false}) {
        SCOPED_TRACE(carry);
        Rig rig(ArmParents(), ArmRest());
        ASSERT_EQ(PoseOne(rig, 0, {0, 0, 1}, u8(kObjectSpace | (carry ? SKL_C_ucChainCarry : 0))), 1);
        ExpectMatrixNear(rig.Model(0), Translation(0, 0, 1));
        // Without carry the elbow keeps its object-space place at (1, 0, 0) although its parent
        // has risen by 1.
        ExpectMatrixNear(rig.Model(1), carry ? Translation(1, 0, 1) : Translation(1, 0, 0));
        ExpectMatrixNear(rig.Model(2), carry ? Translation(2, 0, 1) : Translation(2, 0, 0));
    }
}

TEST_F(ChainPose, TheHingeTurnsAListedJointTowardItsDirection)
{
    Rig rig(ArmParents(), ArmRest());
    const u8 bone = 1;
    // A quarter turn about z takes the y row from (0, 1, 0) to (-1, 0, 0); the position is the
    // joint's own, so only the rows change.
    const MTH_st_Vector3 direction = {-1, 0, 0}, position = {1, 0, 0};
    ASSERT_EQ(SKL_fn_lSolveChain(&rig.o, 1, &bone, &kSameAxes, &direction, &position, kObjectSpace, &m_Hinge), 1);
    ExpectMatrixNear(rig.Model(1), TurnZ(kQuarter, 1, 0, 0));
}

TEST_F(ChainPose, AnEmptyListRewritesEveryEntryFromItsModel)
{
    Rig rig(ArmParents(), ArmRest());
    rig.SetModel(1, TurnZ(0.3f, 1, 0, 0));
    // Taken after the turn and before the overwrite below, so it holds the values the solve has to
    // restore.
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    for (u32 i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c)
            rig.Palette()[i].m[3][c] = 9.0f;  // not read, always rewritten
    ASSERT_EQ(SKL_fn_lSolveChain(&rig.o, 0, nullptr, nullptr, nullptr, nullptr, kObjectSpace, &m_Hinge), 1);
    for (u32 i = 0; i < 3; ++i)
        ExpectMatrixNear(rig.Palette()[i], before[i], 1e-5f);
}

TEST_F(ChainPose, ModesPlaceTheTargetInTheWorldTheParentOrTheObject)
{
    struct Case {
        const char* name;
        u8 bone;
        u8 mode;
        MTH_st_Vector3 target;
        MTH_st_Vector3 expected;  // in object space
    } cases[] = {
        {"object space", 1, kObjectSpace, {0, 0, 2}, {0, 0, 2}},
        {"parent space: the shoulder's quarter turn", 1, SKL_C_ucSpaceParent, {1, 0, 0}, {0, 1, 0}},
        {"parent space on a root: object space", 0, SKL_C_ucSpaceParent, {0, 0, 2}, {0, 0, 2}},
        {"world space: the placement undone", 0, SKL_C_ucSpaceWorld, {10, 0, 2}, {0, 0, 2}},
    };
    // The shoulder's quarter turn takes (1, 0, 0) to (0, 1, 0); the placement at x = 10 turns
    // world (10, 0, 2) into (0, 0, 2).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(ArmParents(), ArmRest());
        rig.placement.m_stMatrix = Translation(10, 0, 0);
        rig.SetModel(0, TurnZ(kQuarter));
        // The elbow is moved to where the turned shoulder would carry it, keeping the pose
        // consistent.
        rig.SetModel(1, TurnZ(kQuarter, 0, 1, 0));
        ASSERT_EQ(PoseOne(rig, c.bone, c.target, c.mode), 1);
        const MTH_st_Matrix model = rig.Model(c.bone);
        ExpectVec3(MTH_fn_stGetRow(&model, 3), c.expected.x, c.expected.y, c.expected.z, 1e-4f);
    }
}

TEST_F(ChainPose, JointsOfAnotherTypeAreSkippedAndLargeSkeletonsRefused)
{
    Rig rig(ArmParents(), ArmRest());
    rig.s->m_astBones[0].m_ucByte2 = 0;
    // A skipped joint is not a failure: the call still returns 1 and the shoulder stays at the
    // origin.
    ASSERT_EQ(PoseOne(rig, 0, {0, 0, 1}, kObjectSpace), 1);
    ExpectMatrixNear(rig.Model(0), Translation(0, 0, 0));

    // 128 bones is the last accepted size; at 129 the call returns 0 and must leave the palette
    // untouched.
    for (u32 bones : {128u, 129u}) {
        SCOPED_TRACE(bones);
        Rig big(std::vector<u8>(bones, 255), std::vector<MTH_st_Vector3>(bones, {0, 0, 0}));
        const std::vector<MTH_st_Matrix> before = big.PaletteCopy();
        EXPECT_EQ(PoseOne(big, 0, {0, 0, 1}, kObjectSpace), bones <= 128 ? 1 : 0);
        EXPECT_EQ(big.PaletteIs(before), bones > 128);
    }
    GAO_st_GameObject bare = {};
    const u8 bone = 0;
    // One joint is listed with null arrays, so the refusal must come before they are read.
    EXPECT_EQ(SKL_fn_lSolveChain(&bare, 1, &bone, nullptr, nullptr, nullptr, 0, &m_Hinge), 0);
}

TEST_F(ChainPose, RowLengthsComeBackUnlessKeptUnit)
{
    for (bool keepUnit : {false, true}) {
        SCOPED_TRACE(keepUnit);
        Rig rig(ArmParents(), ArmRest());
        MTH_st_Matrix scaled = Translation(1, 0, 0);
        scaled.m[0][0] = scaled.m[1][1] = scaled.m[2][2] = 2.0f;
        rig.SetModel(1, scaled);
        ASSERT_EQ(SKL_fn_lSolveChain(&rig.o, 0, nullptr, nullptr, nullptr, nullptr,
                                     u8(kObjectSpace | (keepUnit ? SKL_C_ucChainKeepUnit : 0)), &m_Hinge),
                  1);
        // With no joint listed, the rewrite alone decides the scale: rows of length 2 return at 2,
        // or stay at 1 with the flag.
        EXPECT_NEAR(rig.Model(1).m[0][0], keepUnit ? 1.0f : 2.0f, 1e-5f);
    }
}

}  // namespace
}  // namespace kova_test
