// The limb-pair, balance-pair and pelvis-pair controllers on a pelvis with
// two legs of thigh, shin, foot and toe.
#include "engine/animation/ani_module.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_limb_pair.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/foundation/mth_vector.h"
#include "tests/engine/animation/joint_control_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kova_test {
namespace {

constexpr f32 kDt = 1.0f / 30.0f;
// Pelvis 0; leg A: thigh 1, shin 2, foot 3, toe 4; leg B: 5 to 8.
constexpr u8 kPelvis = 0, kThighA = 1, kShinA = 2, kFootA = 3, kToeA = 4, kThighB = 5, kShinB = 6, kFootB = 7, kToeB = 8;

// The limb solve aims each segment bone's X axis at the next bone, so the
// thighs, shins and feet are posed that way (Z sideways).
struct Legs : Rig {
    Legs()
        : Rig({255, 0, 1, 2, 3, 0, 5, 6, 7},
              {{0, 0, 1.0f}, {0.1f, 0, 0.95f}, {0.1f, 0.03f, 0.5f}, {0.1f, 0, 0.08f}, {0.1f, 0.15f, 0},
               {-0.1f, 0, 0.95f}, {-0.1f, 0.03f, 0.5f}, {-0.1f, 0, 0.08f}, {-0.1f, 0.15f, 0}})
    {
        for (u32 i : {1u, 2u, 3u, 5u, 6u, 7u}) {
            GDRV_st_Bone& b = s->m_astBones[i];
            const MTH_st_Vector3 p = MTH_fn_stGetRow(&b.m_stModel, 3), next = MTH_fn_stGetRow(&s->m_astBones[i + 1].m_stModel, 3);
            MTH_st_Vector3 x, z;
            MTH_fn_vSubVector(&next, &p, &x);
            MTH_fn_vNormalize(&x);
            const MTH_st_Vector3 side{1, 0, 0};
            MTH_fn_vCross(&x, &side, &z);
            MTH_fn_vNormalize(&z);
            MTH_st_Vector3 y;
            MTH_fn_vCross(&z, &x, &y);
            MTH_fn_pMatrixFromRows(&b.m_stModel, &x, &y, &z);
            MTH_fn_vSetRow(&b.m_stModel, 3, &p);
            MTH_fn_pInvertOrthoMatrix(&b.m_stModel, &b.m_stSecond);
        }
        Animate();
    }
    void Animate()
    {
        for (u32 i = 0; i < s->m_ucBoneCount; ++i)
            SetModel(i, s->m_astBones[i].m_stModel);
    }
    MTH_st_Vector3 Position(u32 i) const
    {
        const MTH_st_Matrix m = Model(i);
        return MTH_fn_stGetRow(&m, 3);
    }
    template <class T>
    T* Equip(SKL_cl_JointController* (*pfnMake)())
    {
        auto* c = static_cast<T*>(pfnMake());
        EXPECT_TRUE(SKL_fn_bInstallController(SKL_fn_pstCreateControllerSet(&o, 1), 0, c));
        return c;
    }
    void ExpectPoseKept(f32 tol = 1e-4f) const
    {
        for (u32 i = 0; i < s->m_ucBoneCount; ++i)
            ExpectMatrixNear(Model(i), s->m_astBones[i].m_stModel, tol);
    }
};

class LimbPairs : public JointControl {
protected:
    static void Pass(Legs& rig)
    {
        rig.Animate();
        SKL_fn_vTaskJointControl(kDt);
    }
};

TEST_F(LimbPairs, WithoutFollowingTheLimbsStayWhereThePosePutsThem)
{
    Legs rig;
    auto* c = rig.Equip<SKL_cl_LimbPairController>(&SKL_fn_pCreateLimbPairController);
    c->vSetBodyBone(kPelvis);
    c->vSetLimbBones(0, kThighA, kShinA, kFootA);
    c->vSetLimbBones(1, kThighB, kShinB, kFootB);
    Weight(rig, 1.0f);
    for (int i = 0; i < 3; ++i)
        Pass(rig);
    EXPECT_EQ(c->m_stLimbA.m_fWeight, 0.0f);
    rig.ExpectPoseKept();
}

TEST_F(LimbPairs, AnOutOfReachTargetMovesTheBodyAndTheCorrectionFadesOut)
{
    Legs rig;
    auto* c = rig.Equip<SKL_cl_LimbPairController>(&SKL_fn_pCreateLimbPairController);
    c->vSetBodyBone(kPelvis);
    c->vSetLimbBones(0, kThighA, kShinA, kFootA);
    c->vSetLimbBones(1, kThighB, kShinB, kFootB);
    Weight(rig, 1.0f);
    Pass(rig);
    c->vSetCorrectionFade(0.5f);
    // Leg A holds its foot 0.4 below where it stands: the body lowers by the
    // mean height (0.2) and then as far as the leg cannot reach.
    c->vSetFollow(true, false, -0.4f, 0.0f);
    Pass(rig);
    const f32 fDrop = 1.0f - rig.Position(kPelvis).z;
    EXPECT_GT(fDrop, 0.25f);
    EXPECT_NEAR(rig.Position(kFootA).z, 0.08f - 0.4f, 2e-3f);
    EXPECT_EQ(c->m_stCorrection.m_fValue, 1.0f);
    const f32 fCorrection = fDrop - 0.2f;
    // Let go at once: the foot returns and the correction fades out over 0.5
    // seconds.
    c->vSetFollow(false, false, 0.0f, 0.0f);
    c->vSetFadeOutTime(0.0f);
    f32 fLast = fCorrection;
    for (int i = 1; i <= 15; ++i) {
        Pass(rig);
        const f32 fNow = 1.0f - rig.Position(kPelvis).z;
        const f32 fExpected = fCorrection * std::fmax(0.0f, 1.0f - f32(i) * kDt / 0.5f);
        EXPECT_NEAR(fNow, fExpected, 2e-3f) << i;
        EXPECT_LE(fNow, fLast + 1e-5f);
        fLast = fNow;
    }
    EXPECT_NEAR(fLast, 0.0f, 1e-4f);
}

TEST_F(LimbPairs, ABalancePairAtItsRestDistanceLeavesThePelvisInPlace)
{
    struct Case {
        const char* name;
        f32 rest;  // from the mid point of the feet, in the pelvis's frame
        bool moves;
    } cases[] = {{"at the rest distance", 0.92f, false},
                 {"nearer than the rest distance", 0.7f, true}};
    for (const Case& k : cases) {
        Legs rig;
        auto* c = rig.Equip<SKL_cl_BalanceLimbPairController>(&SKL_fn_pCreateBalanceLimbPairController);
        const MTH_st_Vector3 gains{0, 0, 1};
        c->vSet(kPelvis, &gains, k.rest, true);
        c->vSetExtraLimb(0, kFootA, kThighA, kShinA, kFootA);
        c->vSetExtraLimb(1, kFootB, kThighB, kShinB, kFootB);
        Weight(rig, 1.0f);
        Pass(rig);
        const MTH_st_Vector3 pelvis = rig.Position(kPelvis);
        const bool bMoved = std::fabs(pelvis.x) + std::fabs(pelvis.y) + std::fabs(pelvis.z - 1.0f) > 1e-3f;
        EXPECT_EQ(bMoved, k.moves) << k.name;
        // Either way the feet stay where the pose puts them.
        for (u8 foot : {kFootA, kFootB}) {
            const MTH_st_Vector3 p = rig.Position(foot);
            const f32* rest = rig.s->m_astBones[foot].m_stModel.m[3];
            EXPECT_NEAR(p.x, rest[0], 1e-3f) << k.name;
            EXPECT_NEAR(p.y, rest[1], 1e-3f) << k.name;
            EXPECT_NEAR(p.z, rest[2], 1e-3f) << k.name;
        }
    }
}

class PelvisPair : public LimbPairs {
protected:
    static SKL_cl_PelvisLimbPairController* Make(Legs& rig)
    {
        auto* c = rig.Equip<SKL_cl_PelvisLimbPairController>(&SKL_fn_pCreatePelvisLimbPairController);
        c->vSetBones(kPelvis, kThighA, kShinA, kFootA, kToeA, kThighB, kShinB, kFootB, kToeB);
        for (SKL_st_BodyTarget& t : rig.a()->m_astBodyTargets)
            t = SKL_st_BodyTarget{{0, 0, 0}, {0, 0, 0, 1}, 0.0f, 0.0f};
        rig.a()->m_astChannelVector[9] = MTH_st_Vector3{0, 0, 1.0f};
        Weight(rig, 1.0f);
        return c;
    }
};

TEST_F(PelvisPair, WithoutBodyTargetWeightsTheLegsStayWhereThePosePutsThem)
{
    Legs rig;
    Make(rig);
    Pass(rig);
    rig.ExpectPoseKept(2e-4f);
}

TEST_F(PelvisPair, AFootTargetBringsTheFootThereAndTheCentreMovesThePelvis)
{
    Legs rig;
    Make(rig);
    SKL_st_BodyTarget* t = rig.a()->m_astBodyTargets;
    t[2].m_stPosition = MTH_st_Vector3{0.15f, 0.1f, 0.15f};
    t[2].m_fPositionWeight = 1.0f;
    t[0].m_stPosition = MTH_st_Vector3{0.05f, 0, 0.98f};
    t[0].m_fPositionWeight = 1.0f;
    Pass(rig);
    const MTH_st_Vector3 foot = rig.Position(kFootA), pelvis = rig.Position(kPelvis);
    EXPECT_NEAR(foot.x, 0.15f, 1e-3f);
    EXPECT_NEAR(foot.y, 0.1f, 1e-3f);
    EXPECT_NEAR(foot.z, 0.15f, 1e-3f);
    // The centre of mass (at the pelvis) moves onto the balance centre.
    EXPECT_NEAR(pelvis.x, 0.05f, 1e-4f);
    EXPECT_NEAR(pelvis.z, 0.98f, 1e-4f);
    // Leg B has no target: its foot goes with the pelvis.
    const MTH_st_Vector3 b = rig.Position(kFootB);
    EXPECT_NEAR(b.x, -0.05f, 1e-3f);
    EXPECT_NEAR(b.z, 0.06f, 1e-3f);
}

TEST_F(PelvisPair, TheContactBoneKeepsTheTurnTowardItsOrientationTarget)
{
    Legs rig;
    Make(rig);
    // A quarter turn about the up axis, given in full.
    SKL_st_BodyTarget& contact = rig.a()->m_astBodyTargets[3];
    contact.m_stOrientation = MTH_st_Quaternion{0, 0, 0.7071068f, 0.7071068f};
    contact.m_fOrientationWeight = 1.0f;
    Pass(rig);
    const MTH_st_Matrix toe = rig.Model(kToeA);
    ExpectMatrixNear(toe, TurnZ(1.5707964f, 0.1f, 0.15f, 0), 1e-3f);
}

}  // namespace
}  // namespace kova_test
