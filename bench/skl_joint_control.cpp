// The Joint control pass over 100 controller sets on 64-bone skeletons
// against a plain loop that recomputes every bone's model matrix and palette
// entry of the same skeletons. "ratio" is the plain loop's time over the
// pass's. Each set holds either 4 controllers that turn 6 bones apiece, or
// the classes a walking character uses: a look-at, two limbs and leg
// placement.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/skl_bench_rig.h"
#include "engine/animation/ani_actor.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_legs.h"
#include "engine/animation/skl_limb.h"
#include "engine/animation/skl_pointing.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"

namespace {

constexpr u32 kSets = 100, kBones = 64, kControllers = 4, kTouched = 6;

// Turns its bones a little in model space and keeps their positions from
// their parents, as the aiming classes do.
class Turn : public SKL_cl_JointController {
public:
    explicit Turn(u8 first) : m_First(first) {}
    void vMarkBones(SKL_st_PoseCache* c) override
    {
        for (u32 i = 0; i < kTouched; ++i)
            c->m_aucBoneFlags[m_First + i] |= SKL_C_ucBoneNeeded;
    }
    void vApply(SKL_st_PoseCache* c) override
    {
        for (u32 i = 0; i < kTouched; ++i) {
            const u8 b = u8(m_First + i);
            SKL_fn_pstGetBoneModelMatrix(c, b);
            MTH_fn_vPreRotateZ(&c->m_astModel[b], 0.01f);
            c->m_aucBoneFlags[b] |= SKL_C_ucBoneModified | SKL_C_ucBoneRotationSet;
        }
    }

private:
    u8 m_First;
};

// Fills a body's controller set.
using Equip = void (*)(GAO_st_GameObject* o);

void EquipTurns(GAO_st_GameObject* o)
{
    SKL_st_ControllerSet* set = SKL_fn_pstCreateControllerSet(o, kControllers);
    for (u32 k = 0; k < kControllers; ++k)
        SKL_fn_bInstallController(set, k, new Turn(u8(1 + 8 * (2 * k) + 1)));
}

// A head (the end of limb 0) looking at a point, two arms (limbs 1 and 2)
// reaching for targets, and the legs (limbs 3 and 4) placed by the gait.
void EquipWalker(GAO_st_GameObject* o)
{
    SKL_st_ControllerSet* set = SKL_fn_pstCreateControllerSet(o, 4);
    auto* look = static_cast<SKL_cl_LookAtController*>(SKL_fn_pCreateLookAtController());
    look->vSetBoneAndAxes(8, 1, 2);
    const MTH_st_Vector3 point{1, 2, 1};
    look->vSetTargetPoint(0, &point, false);
    SKL_fn_bInstallController(set, 0, look);
    for (u32 k = 0; k < 2; ++k) {
        auto* limb = static_cast<SKL_cl_LimbController*>(SKL_fn_pCreateLimbController());
        const u8 first = u8(1 + 8 * (k + 1));
        limb->vSetBones(first + 1, first + 3, first + 5);
        limb->vSetSolveMode(false, 0, 0xF);
        MTH_st_Matrix target;
        MTH_fn_vSetIdentity(&target);
        target.m[3][0] = 0.2f, target.m[3][1] = 0.3f * f32(k), target.m[3][2] = 0.1f;
        limb->vSetTargetMatrix(&target);
        SKL_fn_bInstallController(set, 1 + k, limb);
    }
    auto* legs = static_cast<SKL_cl_LegPlacementController*>(SKL_fn_pCreateLegPlacementController());
    legs->vSetBones(0, 32, 31, 40, 39);
    legs->vSetPhase(0.5f);
    SKL_fn_bInstallController(set, 3, legs);
    for (u32 k = 0; k < 4; ++k)
        SKL_fn_vSetControllerWeight(set, k, 1.0f, 0.0f);
    ANI_st_Actor* a = o->m_pstActor;
    a->m_uwFlags |= ANI_C_uwActorVectorTrack0 | ANI_C_uwActorVectorTrack3 | ANI_C_uwActorVectorTrack4;
    a->m_astChannelVector[0] = {0, 0, 1};
    a->m_astChannelVector[3] = {-0.2f, 0, 0};
    a->m_astChannelVector[4] = {0.2f, 0, 0};
    a->m_astChannelVector[6] = {0, 0.1f, 0};
    a->m_astChannelVector[7] = {0, -0.1f, 0};
}

struct Body : BenchRig {
    explicit Body(Equip equip) : BenchRig(kBones)
    {
        // Eight limbs of eight bones hanging from bone 0.
        for (u32 i = 0; i < kBones; ++i) {
            GDRV_st_Bone& b = s->m_astBones[i];
            b.m_ucParent = i == 0 ? 255 : (i % 8 == 1 ? 0 : u8(i - 1));
            MTH_fn_vSetIdentity(&b.m_stModel);
            MTH_fn_vSetIdentity(&b.m_stSecond);
            MTH_fn_vSetIdentity(&locals[i]);
            locals[i].m[3][0] = 0.1f;
            MTH_fn_vPreRotateZ(&locals[i], 0.05f * f32(i % 8));
        }
        AttachSkeleton();
        equip(&o);
    }
};

void RunPass(benchmark::State& state, Equip equip)
{
    BenchWithJointControl([&] {
        std::vector<std::unique_ptr<Body>> bodies;
        for (u32 i = 0; i < kSets; ++i)
            bodies.push_back(std::make_unique<Body>(equip));
        kova_bench::RunSideBySide(
            state, [] { SKL_fn_vTaskJointControl(1.0f / 30); },
            [&] {
                for (auto& b : bodies)
                    b->Pose();
                benchmark::ClobberMemory();
            },
            1.0 / 30);
    });
}

void BM_JointControlPass(benchmark::State& state) { RunPass(state, &EquipTurns); }
BENCHMARK(BM_JointControlPass)->Unit(benchmark::kMicrosecond);

void BM_JointControlWalkers(benchmark::State& state) { RunPass(state, &EquipWalker); }
BENCHMARK(BM_JointControlWalkers)->Unit(benchmark::kMicrosecond);

}  // namespace
