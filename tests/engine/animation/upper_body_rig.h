#pragma once
// A character for the upper-body and limb-pair controllers: a pelvis, the
// spine-to-eyes chain (its bones turned so that their X axes run up the
// spine and Y looks forward), four lid and face bones, two arms and two
// legs of foot and toe, 28 bones in all with keys 1000 + index, and the
// geometry's 21 face-data floats written out.
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_upper_body.h"
#include "engine/foundation/mth_quaternion.h"
#include "tests/engine/animation/skeleton_rig.h"

#include <vector>

namespace kova_test {

constexpr f32 kDeg = 0.017453292f;

// Bones: 0 pelvis; 1 spine base, 2 and 3 spine, 4 chest, 5 and 6 neck, 7
// head, 8 and 9 eyes, 10-13 lids, 14 and 15 face; 16-19 and 20-23 arms
// (shoulder, upper arm, forearm, hand); 24 and 25 foot and toe of leg A, 26
// and 27 of leg B.
namespace upper_body {
constexpr u8 kPelvis = 0, kSpineBase = 1, kChest = 4, kHead = 7, kEyeA = 8, kEyeB = 9, kHandA = 19, kFootA = 24;
constexpr u32 kBoneCount = 28;

inline std::vector<u8> Parents()
{
    return {255, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7, 4, 16, 17, 18, 4, 20, 21, 22, 0, 24, 0, 26};
}
inline std::vector<MTH_st_Vector3> Rest()
{
    return {{0, 0, 1.0f},        {0, 0, 1.1f},       {0, 0, 1.3f},        {0, 0, 1.5f},       {0, 0, 1.7f},
            {0, 0, 1.85f},       {0, 0, 1.95f},      {0, 0, 2.05f},       {0.05f, 0.1f, 2.15f}, {-0.05f, 0.1f, 2.15f},
            {0.05f, 0.1f, 2.2f}, {0.05f, 0.1f, 2.1f}, {-0.05f, 0.1f, 2.2f}, {-0.05f, 0.1f, 2.1f}, {0.05f, 0.12f, 2.0f},
            {-0.05f, 0.12f, 2.0f}, {0.15f, 0, 1.75f}, {0.3f, 0, 1.75f},   {0.3f, 0, 1.45f},    {0.3f, 0, 1.2f},
            {-0.15f, 0, 1.75f}, {-0.3f, 0, 1.75f},  {-0.3f, 0, 1.45f},   {-0.3f, 0, 1.2f},   {0.1f, 0, 0.1f},
            {0.1f, 0.15f, 0},   {-0.1f, 0, 0.1f},   {-0.1f, 0.15f, 0}};
}
// The 27 keys in the controller's order: spine to face, legs, arms.
inline std::vector<u32> Keys()
{
    std::vector<u32> k;
    for (u32 b = 1; b <= 15; ++b)
        k.push_back(1000 + b);
    for (u32 b = 24; b <= 27; ++b)
        k.push_back(1000 + b);
    for (u32 b = 16; b <= 23; ++b)
        k.push_back(1000 + b);
    return k;
}
// Lid angles and follow factors, then twist and swing limits of the seven
// bend joints.
inline const f32* FaceData()
{
    static const f32 k[SKL_C_ulFaceData] = {
        34 * kDeg, -2 * kDeg, -30 * kDeg, -10 * kDeg, -28 * kDeg, -22 * kDeg, -20 * kDeg,
        0,         45 * kDeg, 18 * kDeg,  27 * kDeg,  36 * kDeg,  54 * kDeg,  0,
        45 * kDeg, 45 * kDeg, 45 * kDeg,  45 * kDeg,  45 * kDeg,  45 * kDeg,  27 * kDeg};
    return k;
}
}  // namespace upper_body

struct UpperBodyRig : Rig {
    UpperBodyRig() : Rig(upper_body::Parents(), upper_body::Rest())
    {
        // X up the spine, Y forward: a turn of -90 degrees about Y.
        const MTH_st_Quaternion up{0, -0.7071068f, 0, 0.7071068f};
        for (u32 i = 0; i < upper_body::kBoneCount; ++i) {
            GDRV_st_Bone& b = s->m_astBones[i];
            b.m_ulKey = 1000 + i;
            if (i >= upper_body::kSpineBase && i <= 15) {
                const MTH_st_Vector3 t = MTH_fn_stGetRow(&b.m_stModel, 3);
                MTH_fn_vQuatToMatrix(&b.m_stModel, &up, true);
                MTH_fn_vSetRow(&b.m_stModel, 3, &t);
                MTH_fn_pInvertOrthoMatrix(&b.m_stModel, &b.m_stSecond);
                SetModel(i, b.m_stModel);
            }
        }
        for (u32 i = 0; i < SKL_C_ulFaceData; ++i)
            g->m_afAngles[i] = upper_body::FaceData()[i];
    }

    // A one-slot set holding an upper-body controller with the rig's bones.
    SKL_cl_BodySolverController* EquipBody()
    {
        auto* c = static_cast<SKL_cl_BodySolverController*>(SKL_fn_pCreateBodySolverController());
        const std::vector<u32> keys = upper_body::Keys();
        c->bSetBones(&o, keys.data(), false);
        SKL_st_ControllerSet* set = SKL_fn_pstCreateControllerSet(&o, 1);
        EXPECT_TRUE(SKL_fn_bInstallController(set, 0, c));
        return c;
    }
    // The animation's pose, as each frame's finalisation writes it before
    // the controllers run: every bone at rest.
    void Animate()
    {
        for (u32 i = 0; i < upper_body::kBoneCount; ++i)
            SetModel(i, s->m_astBones[i].m_stModel);
    }
    MTH_st_Vector3 Position(u32 i) const
    {
        const MTH_st_Matrix m = Model(i);
        return MTH_fn_stGetRow(&m, 3);
    }
};

}  // namespace kova_test
