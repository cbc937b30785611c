// One actor's pose per pass: four animations blended into a 64-bone pose,
// then finalised into model matrices and the transposed palette; side by
// side with a plain scalar loop that slerps and multiplies the same bones
// without the slot, flag and LOD logic. "vs_plain" is the engine's rate over
// the plain loop's, "us_per_actor" the engine's time for one actor.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include "bench/side_by_side.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_finalise.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_masks.h"
#include "engine/animation/ani_pose.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"

namespace {

// Builds one synthetic actor whose records point at each other, then poses it repeatedly through
// the engine and through a hand-written loop. Both paths read the same rest bones and animation
// inputs, which stay unchanged after construction, so every repetition starts from equal data. Run
// selects the vector or scalar engine path, times both sides in alternation and puts the previous
// setting back.
constexpr u32 kBones = 64;
constexpr u32 kAnimations = 4;
constexpr int kActors = 2000;

// Turns an axis and an angle in radians into a unit quaternion, dividing the sine by the axis
// length so callers need not normalise. The axis must not be zero; the callers here keep one
// component at 1. Angle 0 gives the identity (0, 0, 0, 1).
MTH_st_Quaternion Turn(f32 x, f32 y, f32 z, f32 a)
{
    const f32 l = std::sqrt(x * x + y * y + z * z), s = std::sin(a / 2) / l;
    return {x * s, y * s, z * s, std::cos(a / 2)};
}

// The constructor stores addresses of the actor's own members in access, object and the context,
// so an Actor must stay where it was built: a moved one would still point into the old object.
struct Actor {
    std::unique_ptr<ANI_st_EvalContext> context = std::make_unique<ANI_st_EvalContext>();
    ANI_st_Actor actor = {};
    ANI_st_ActorAccess access = {};
    GAO_st_GameObject object = {};
    GAO_st_Visual visual = {};
    GDRV_st_Geometry geometry = {};
    GDRV_st_Skeleton skeleton = {};
    GAO_st_MatrixPalette palette = {};
    std::vector<GDRV_st_Bone> bones = std::vector<GDRV_st_Bone>(kBones);
    std::vector<MTH_st_Matrix> matrices = std::vector<MTH_st_Matrix>(kBones);
    ANI_st_BoneSlot inputs[kAnimations][kBones] = {};
    ANI_st_MaskSet weights = {};

    Actor()
    {
        for (u32 i = 0; i < kBones; ++i) {
            GDRV_st_Bone& b = bones[i];
            // Parents come before their children (bone 1 and 2 hang from 0, bone 63 from 31),
            // which lets Plain finish the skeleton in one forward walk. The root's 255 is above
            // every bone index, so the parent test there fails for it.
            b.m_ucParent = i == 0 ? 255 : u8((i - 1) / 2);  // a balanced tree
            b.m_fScale = 1.0f;
            b.m_stTranslation = {0.1f * f32(i % 3), 0.2f, 0.05f * f32(i % 5)};
            b.m_stRotation = Turn(1, f32(i % 7), 1, 0.01f * f32(i));
            MTH_fn_vSetIdentity(&b.m_stSecond);
            b.m_stSecond.m[3][1] = -0.2f * f32(i);
            for (u32 k = 0; k < kAnimations; ++k) {
                ANI_st_BoneSlot& s = inputs[k][i];
                // The angle depends on both animation and bone, up to 0.4 + 1.26 = 1.66 radians,
                // so the slerps have real turns to interpolate, still short of a half turn.
                s.m_stRotation = Turn(f32(k + 1), 1, f32(i % 4), 0.1f * f32(k + 1) + 0.02f * f32(i));
                s.m_stTranslation = {b.m_stTranslation.x + 0.01f * f32(k), b.m_stTranslation.y, b.m_stTranslation.z};
                s.m_fOne = 1.0f;
                s.m_ulFlags = 3;
            }
        }
        skeleton.m_ucBoneCount = kBones;
        skeleton.m_astBones = bones.data();
        geometry.m_pstSkeleton = &skeleton;
        visual.m_pGeometry = &geometry;
        palette.m_ucBoneCount = kBones;
        // The palette and Plain share this array. Its address, like that of bones, is kept as a
        // raw pointer, so neither vector may be resized later.
        palette.m_pstBoneMatrices = matrices.data();
        object.m_ulIdentityFlags = GAO_C_ulActor | GAO_C_ulVisual;
        object.m_pstActor = &actor;
        object.m_pstVisual = &visual;
        actor.m_uwFlags = ANI_C_uwActorFullEvaluation;
        actor.m_ucLodBoneCount = ANI_C_ucLodAllBones;
        actor.m_fRate = 1.0f;
        access = {&object, &actor, &visual, &geometry, &skeleton, &palette, bones.data(), 1.0f / 30};
        context->m_apPointers[ANI_C_ulContextAccess] = &access;
        context->m_apPointers[ANI_C_ulContextObject] = &object;
        context->m_apPointers[ANI_C_ulContextActor] = &actor;
        context->m_ucSkeleton = 1;
        ANI_fn_vLayoutMaskSet(&weights, ANI_C_lMaskA, ANI_C_lMaskB, ANI_C_lMaskC, ANI_C_lMaskD, ANI_C_lMaskE);
        // Four blends at 0.25 each add up to a full weight of 1.
        ANI_fn_vSetMaskWeights(&weights, 1.0f / kAnimations);
        ANI_fn_pResetPoseContext(&context->m_stScratch);
    }

    void Engine()
    {
        // The result pose has to be started before the first blend and is complete only after the
        // last, so the matrices are built at the end.
        ANI_fn_vStartResultPose(&context->m_stResult);
        for (u32 k = 0; k < kAnimations; ++k) {
            // Blending takes its input from the scratch pose, so each animation is copied there
            // first. The inputs themselves stay intact for the next call, and the copy counts
            // towards the engine's time.
            std::memcpy(context->m_stScratch.m_astBones, inputs[k], sizeof inputs[k]);
            ANI_fn_vBlendPose(context.get(), &weights);
        }
        MTH_st_Matrix root;
        MTH_fn_vSetIdentity(&root);
        ANI_fn_vBuildBoneMatrices(context.get(), &root);
    }

    // The same bones: each animation's offset from rest slerped in by its
    // weight, translations averaged, then local·parent and the transposed
    // inverse-bind product, one float at a time.
    void Plain()
    {
        // Being static, it keeps the previous call's matrices, but a bone reads only its parent's
        // entry, which this call has already rewritten.
        static MTH_st_Matrix model[kBones];
        for (u32 i = 0; i < kBones; ++i) {
            const GDRV_st_Bone& b = bones[i];
            MTH_st_Quaternion q = b.m_stRotation;
            MTH_st_Vector3 t = b.m_stTranslation;
            // The conjugate of a unit quaternion is its inverse, so multiplying by it below leaves
            // only the turn away from rest.
            const MTH_st_Quaternion c = {-q.x, -q.y, -q.z, q.w};
            for (u32 k = 0; k < kAnimations; ++k) {
                const ANI_st_BoneSlot& s = inputs[k][i];
                MTH_st_Quaternion off, part, out;
                MTH_fn_vQuatMultiply(&s.m_stRotation, &c, &off);
                const MTH_st_Quaternion id = {0, 0, 0, 1};
                const f32 w = 1.0f / kAnimations;
                MTH_fn_vQuatSlerp(&id, &off, &w, &part);
                // The partial turn goes on top of what earlier animations left in q, so the
                // animations' order matters. Normalising after each step stops rounding errors
                // from building up in the length.
                MTH_fn_vQuatMultiply(&part, &q, &out);
                MTH_fn_vQuatNormalize(&out, &q);
                // Each step adds a quarter of the distance from rest. The x offsets 0, 0.01, 0.02
                // and 0.03 thus end 0.015 from rest.
                t = {t.x + (s.m_stTranslation.x - b.m_stTranslation.x) * w,
                     t.y + (s.m_stTranslation.y - b.m_stTranslation.y) * w,
                     t.z + (s.m_stTranslation.z - b.m_stTranslation.z) * w};
            }
            MTH_st_Matrix local;
            MTH_fn_vQuatToMatrix(&local, &q, true);
            local.m[3][0] = t.x;
            local.m[3][1] = t.y;
            local.m[3][2] = t.z;
            const MTH_st_Matrix* parent = b.m_ucParent < i ? &model[b.m_ucParent] : nullptr;
            MTH_st_Matrix& m = model[i];
            // Only three columns are computed; the fourth is taken as 0, 0, 0, 1. That is why the
            // parent's translation is added for row 3 alone.
            for (u32 r = 0; r < 4; ++r)
                for (u32 j = 0; j < 3; ++j)
                    m.m[r][j] = parent ? local.m[r][0] * parent->m[0][j] + local.m[r][1] * parent->m[1][j] +
                                             local.m[r][2] * parent->m[2][j] + (r == 3 ? parent->m[3][j] : 0.0f)
                                       : local.m[r][j];
            const MTH_st_Matrix& ib = b.m_stSecond;
            MTH_st_Matrix& out = matrices[i];
            // The indices of out are swapped to store the transpose, so the translation lands in
            // column 3. The loops fill rows 0 to 2, and the constant last row is written
            // afterwards.
            for (u32 r = 0; r < 4; ++r)
                for (u32 j = 0; j < 3; ++j)
                    out.m[j][r] = ib.m[r][0] * m.m[0][j] + ib.m[r][1] * m.m[1][j] + ib.m[r][2] * m.m[2][j] +
                                  (r == 3 ? m.m[3][j] : 0.0f);
            out.m[3][0] = out.m[3][1] = out.m[3][2] = 0.0f;
            out.m[3][3] = 1.0f;
        }
    }
};

// Repeats the work on one and the same actor, so its data is warm in the caches after the first
// call.
template <class F>
void EachActor(F f)
{
    for (int r = 0; r < kActors; ++r)
        f();
}

void Run(benchmark::State& state, bool bVectors)
{
    const bool bWas = ANI_fn_bPoseVectorsInUse();
    ANI_fn_bUsePoseVectors(bVectors);
    Actor a;
    double engine = 0, plain = 0;
    kova_bench::Alternating turns;
    for (auto _ : state)
        turns.Run(
            [&] {
                EachActor([&] {
                    a.Engine();
                    benchmark::ClobberMemory();
                });
            },
            [&] {
                EachActor([&] {
                    a.Plain();
                    benchmark::ClobberMemory();
                });
            },
            engine, plain);
    state.counters["vs_plain"] = engine > 0 ? plain / engine : 0;
    // engine is the total over all iterations, hence the division by both counts: 0.1 s over 10
    // iterations is 0.1e6 / 20,000 = 5 microseconds.
    state.counters["us_per_actor"] = state.iterations() ? engine * 1e6 / (double(state.iterations()) * kActors) : 0;
    ANI_fn_bUsePoseVectors(bWas);
}

void BM_BlendAndFinaliseFourWide(benchmark::State& state)
{
    Run(state, true);
}
void BM_BlendAndFinaliseScalar(benchmark::State& state)
{
    Run(state, false);
}

}  // namespace

BENCHMARK(BM_BlendAndFinaliseFourWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendAndFinaliseScalar)->Unit(benchmark::kMillisecond);
