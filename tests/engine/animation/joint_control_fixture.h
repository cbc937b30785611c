#pragma once
// A test base that runs controllers through controller sets and the Joint
// control pass on the posed skeletons of skeleton_rig.h.
#include "engine/animation/ani_module.h"
#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/foundation/mth_vector.h"
#include "tests/engine/animation/skeleton_rig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kova_test {

constexpr f32 kJointPi = 3.14159265f;

inline MTH_st_Vector3 RowOf(const MTH_st_Matrix& m, int r) { return MTH_fn_stGetRow(&m, r); }

inline void ExpectVecNear(const MTH_st_Vector3& a, const MTH_st_Vector3& b, f32 tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

inline f32 Distance(const MTH_st_Vector3& a, const MTH_st_Vector3& b) { return std::sqrt(MTH_fn_fSqrDistance(&a, &b)); }

// A turn of a radians about x.
inline MTH_st_Matrix TurnAboutX(f32 a, f32 x = 0, f32 y = 0, f32 z = 0)
{
    MTH_st_Matrix m = Translation(x, y, z);
    m.m[1][1] = std::cos(a), m.m[1][2] = std::sin(a);
    m.m[2][1] = -std::sin(a), m.m[2][2] = std::cos(a);
    return m;
}

class JointControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ANI_fn_vInitModule();
        SKL_fn_pInitJointControl();
    }
    void TearDown() override
    {
        SKL_fn_vFreeJointControl();
        ANI_fn_vCloseModule();
        ANI_fn_vSetModuleStorage(nullptr);
    }
    // Installs the controller in slot 0 of a new one-slot set on the rig.
    template <class T>
    static T* Equip(Rig& rig, T* pController)
    {
        SKL_st_ControllerSet* s = SKL_fn_pstCreateControllerSet(&rig.o, 1);
        EXPECT_TRUE(SKL_fn_bInstallController(s, 0, pController));
        return pController;
    }
    static void Weight(Rig& rig, f32 w, u32 ulSlot = 0)
    {
        SKL_fn_vSetControllerWeight(SKL_fn_pstGetControllerSet(&rig.o), ulSlot, w, 0.0f);
    }
    static void Pass(f32 fDt = 1.0f / 30.0f) { SKL_fn_vTaskJointControl(fDt); }

    // The bones a controller marks in a fresh cache of the rig.
    static std::vector<u8> Marked(Rig& rig, SKL_cl_JointController* c)
    {
        auto cache = std::make_unique<SKL_st_PoseCache>();
        SKL_fn_pstBeginPoseCache(&rig.o, cache.get());
        c->vMarkBones(cache.get());
        std::vector<u8> marked;
        for (u32 i = 0; i < rig.s->m_ucBoneCount; ++i)
            if (cache->m_aucBoneFlags[i] & SKL_C_ucBoneNeeded)
                marked.push_back(u8(i));
        return marked;
    }
};

}  // namespace kova_test
