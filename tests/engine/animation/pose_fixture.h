#pragma once
// An evaluation context bound to a small actor: a skeleton whose bones rest
// at chosen placements, a geometry with elements and a visual, and slot
// weights in the standard mask layout. Used by the blending and finalisation
// tests, which run once on the four-wide path and once on the scalar path.
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_masks.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_pose.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kova_test {

inline MTH_st_Quaternion AxisAngle(f32 x, f32 y, f32 z, f32 angle)
{
    const f32 s = std::sin(angle / 2);
    return {x * s, y * s, z * s, std::cos(angle / 2)};
}

inline void ExpectQuat(const MTH_st_Quaternion& a, const MTH_st_Quaternion& b, f32 tol = 1e-5f)
{
    // q and -q are the same rotation.
    const f32 d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(d), 1.0f, tol) << "(" << a.x << "," << a.y << "," << a.z << "," << a.w << ") vs (" << b.x
                                         << "," << b.y << "," << b.z << "," << b.w << ")";
}

inline void ExpectVec3(const MTH_st_Vector3& v, f32 x, f32 y, f32 z, f32 tol = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

class PoseTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        m_bWasVectors = ANI_fn_bPoseVectorsInUse();
        ANI_fn_bUsePoseVectors(GetParam());
        m_Context = std::make_unique<ANI_st_EvalContext>();
        ANI_fn_vStartResultPose(&m_Context->m_stResult);
        ANI_fn_pResetPoseContext(&m_Context->m_stScratch);
        m_Actor.m_uwFlags = ANI_C_uwActorFullEvaluation;
        m_Actor.m_ucLodBoneCount = ANI_C_ucLodAllBones;
        m_Actor.m_fRate = 1.0f;
        UseBones(4);
        m_Geometry.m_ucElementCount = 4;
        m_Visual.m_pGeometry = &m_Geometry;
        m_Object.m_ulIdentityFlags = GAO_C_ulActor | GAO_C_ulVisual;
        m_Object.m_pstActor = &m_Actor;
        m_Object.m_pstVisual = &m_Visual;
        m_Access.m_pstObject = &m_Object;
        m_Access.m_pstActor = &m_Actor;
        m_Access.m_pstVisual = &m_Visual;
        m_Access.m_pstGeometry = &m_Geometry;
        m_Access.m_pstSkeleton = &m_Skeleton;
        m_Access.m_fScaledDt = 1.0f / 30;
        m_Context->m_apPointers[ANI_C_ulContextAccess] = &m_Access;
        m_Context->m_apPointers[ANI_C_ulContextObject] = &m_Object;
        m_Context->m_apPointers[ANI_C_ulContextActor] = &m_Actor;
        m_Context->m_ucPaletteWrite = 1;
        m_Context->m_ucSkeleton = 1;
        ANI_fn_vLayoutMaskSet(&m_Weights, ANI_C_lMaskA, ANI_C_lMaskB, ANI_C_lMaskC, ANI_C_lMaskD, ANI_C_lMaskE);
        ANI_fn_vSetMaskWeights(&m_Weights, 1.0f);
    }
    void TearDown() override { ANI_fn_bUsePoseVectors(m_bWasVectors); }

    // n bones at the identity, each the child of the one before.
    void UseBones(u32 n)
    {
        m_Bones.assign(n, GDRV_st_Bone{});
        for (u32 i = 0; i < n; ++i) {
            GDRV_st_Bone& b = m_Bones[i];
            b.m_ucParent = i == 0 ? 255 : u8(i - 1);
            b.m_fScale = 1.0f;
            b.m_stRotation = {0, 0, 0, 1};
            MTH_fn_vSetIdentity(&b.m_stModel);
            MTH_fn_vSetIdentity(&b.m_stSecond);
        }
        m_Skeleton.m_ucBoneCount = u8(n);
        m_Skeleton.m_astBones = m_Bones.data();
        m_Access.m_pstBones = m_Bones.data();
    }
    void Weight(f32 w) { ANI_fn_vSetMaskWeights(&m_Weights, w); }
    ANI_st_Pose& Result() { return m_Context->m_stResult; }
    ANI_st_Pose& Scratch() { return m_Context->m_stScratch; }
    // Blends the scratch pose in with every weight w, then clears it.
    void Blend(f32 w)
    {
        Weight(w);
        ANI_fn_vBlendPose(m_Context.get(), &m_Weights);
        ANI_fn_pResetPoseContext(&Scratch());
    }

    bool m_bWasVectors = true;
    std::unique_ptr<ANI_st_EvalContext> m_Context;
    ANI_st_Actor m_Actor = {};
    ANI_st_ActorAccess m_Access = {};
    GAO_st_GameObject m_Object = {};
    GAO_st_Visual m_Visual = {};
    GDRV_st_Geometry m_Geometry = {};
    GDRV_st_Skeleton m_Skeleton = {};
    std::vector<GDRV_st_Bone> m_Bones;
    ANI_st_MaskSet m_Weights = {};
};

}  // namespace kova_test
