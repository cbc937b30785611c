// One Joint control pass over 50 characters of 36 bones, each with an
// upper-body controller (bend, a head target, the idle look, blinks) and a
// pelvis pair applying the body targets it publishes, against the plain loop
// of the joint-control benchmark (every bone's model matrix from its local
// one, and its palette entry) on the same skeletons. "ratio" is the plain
// loop's time over the pass's; "engine_us_per_step" / 50 is the time per
// character. The pass's step starts from the animation's palette each time
// (a copy of 36 entries), as it does every frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/skl_bench_rig.h"
#include "engine/animation/ani_actor.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_limb_pair.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/animation/skl_upper_body.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "tools/lib/upper_body_figure.h"

namespace {

constexpr u32 kActors = 50, kBones = 36;

// The figure the busy world's characters carry (tools/lib/upper_body_figure.h).
const auto& kParents = KovaTools::kFigureParents;
const auto& kRest = KovaTools::kFigureRest;
const auto& kFace = KovaTools::kFigureFace;
static_assert(KovaTools::kFigureBones == kBones && KovaTools::kFigureFace.size() == SKL_C_ulFaceData);

struct Character : BenchRig {
    std::vector<MTH_st_Matrix> animated;

    explicit Character(u32 ulIndex) : BenchRig(kBones)
    {
        placement.m_stMatrix.m[3][0] = f32(ulIndex);
        for (u32 i = 0; i < SKL_C_ulFaceData; ++i)
            g->m_afAngles[i] = kFace[i];
        const MTH_st_Quaternion up{0, -0.7071068f, 0, 0.7071068f};
        std::vector<MTH_st_Matrix> model(kBones);
        for (u32 i = 0; i < kBones; ++i) {
            GDRV_st_Bone& b = s->m_astBones[i];
            b.m_ulKey = i;
            b.m_ucParent = kParents[i];
            b.m_stRotation = {0, 0, 0, 1};
            b.m_fScale = 1.0f;
            MTH_fn_vSetIdentity(&model[i]);
            if (i >= 1 && i <= 15)
                MTH_fn_vQuatToMatrix(&model[i], &up, true);
            const MTH_st_Vector3 t{kRest[i][0], kRest[i][1], kRest[i][2]};
            MTH_fn_vSetRow(&model[i], 3, &t);
            b.m_stModel = model[i];
            MTH_fn_pInvertOrthoMatrix(&model[i], &b.m_stSecond);
        }
        for (u32 i = 0; i < kBones; ++i) {
            if (kParents[i] == 255) {
                locals[i] = model[i];
                continue;
            }
            MTH_st_Matrix inverse;
            MTH_fn_pInvertOrthoMatrix(&model[kParents[i]], &inverse);
            MTH_fn_vMulAffine(&model[i], &inverse, &locals[i]);
        }
        AttachSkeleton();
        animated.assign(v.m_pstPalette->m_pstBoneMatrices, v.m_pstPalette->m_pstBoneMatrices + kBones);

        SKL_st_ControllerSet* set = SKL_fn_pstCreateControllerSet(&o, 2);
        auto* body = static_cast<SKL_cl_BodySolverController*>(SKL_fn_pCreateBodySolverController());
        u32 keys[SKL_C_ulBodyBoneKeys];
        for (u32 k = 0; k < 15; ++k)
            keys[k] = 1 + k;
        const u32 legs[4] = {26, 27, 30, 31};
        for (u32 k = 0; k < 4; ++k)
            keys[15 + k] = legs[k];
        for (u32 k = 0; k < 8; ++k)
            keys[19 + k] = 16 + k;
        body->bSetBones(&o, keys, false);
        body->m_stParams.m_af[0] = 0.5f;
        body->m_stParams.m_af[56] = 0.3f;
        body->m_stParams.m_af[57] = 2.5f;
        const MTH_st_Vector3 target{f32(ulIndex) - 2, 3, 2.5f};
        body->vSetLookTarget(1, &target);
        SKL_fn_bInstallController(set, 0, body);
        auto* legsPair = static_cast<SKL_cl_PelvisLimbPairController*>(SKL_fn_pCreatePelvisLimbPairController());
        legsPair->vSetBones(0, 24, 25, 26, 27, 28, 29, 30, 31);
        SKL_fn_bInstallController(set, 1, legsPair);
        SKL_fn_vSetControllerWeight(set, 0, 1.0f, 0.0f);
        SKL_fn_vSetControllerWeight(set, 1, 1.0f, 0.0f);
        o.m_pstActor->m_astChannelVector[9] = MTH_st_Vector3{0, 0, 1.0f};
    }
    void Restore() { std::memcpy(v.m_pstPalette->m_pstBoneMatrices, animated.data(), kBones * sizeof(MTH_st_Matrix)); }
};

void BM_UpperBodyAndPelvisPair(benchmark::State& state)
{
    BenchWithJointControl([&] {
        SKL_fn_vSeedRandom(7);
        std::vector<std::unique_ptr<Character>> characters;
        for (u32 i = 0; i < kActors; ++i)
            characters.push_back(std::make_unique<Character>(i));
        kova_bench::RunSideBySide(
            state,
            [&] {
                for (auto& c : characters)
                    c->Restore();
                SKL_fn_vTaskJointControl(1.0f / 30);
            },
            [&] {
                for (auto& c : characters)
                    c->Pose();
                benchmark::ClobberMemory();
            },
            1.0 / 30);
        state.counters["actors"] = kActors;
    });
}
BENCHMARK(BM_UpperBodyAndPelvisPair)->Unit(benchmark::kMicrosecond);

}  // namespace
