// Arbitrary bytes as one animation entry (type 1481), loaded through the
// loader, and every track of the loaded animation applied at times, key
// cursors and binding targets drawn from the input, in full evaluation, to a
// 64-bone skeleton and to a 1-bone one; then once more with a binding cut
// short. No read outside the animation's block, its curves, the binding or
// the pose.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_masks.h"
#include "engine/animation/ani_pose.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "fuzz/ani_fuzz_drive.h"
#include "tools/lib/animation_writer.h"

namespace {

constexpr BIG_Key kFuzzed = 0x1000;

struct Body {
    GDRV_st_Skeleton skeleton = {};
    std::vector<GDRV_st_Bone> bones;
    ANI_st_Actor actor = {};
    ANI_st_ActorAccess access = {};
    explicit Body(u32 n) : bones(n)
    {
        skeleton.m_ucBoneCount = u8(n);
        for (u32 i = 0; i < n; ++i)
            bones[i].m_stTranslation = {f32(i), 1, 2};
        actor.m_uwFlags = ANI_C_uwActorFullEvaluation;
        access.m_pstActor = &actor;
        access.m_pstSkeleton = &skeleton;
        access.m_pstBones = bones.data();
    }
};

void ApplyAll(ANI_st_Animation* pstAnimation, Body* pBody, ANI_st_EvalContext* pstContext, Draw* pDraw,
              const ANI_st_MaskSet* pstWeights)
{
    pstContext->m_apPointers[ANI_C_ulContextAccess] = &pBody->access;
    pstContext->m_apPointers[ANI_C_ulContextActor] = &pBody->actor;
    std::vector<u8> binding;
    ANI_st_Track** ppstTracks = ANI_fn_ppstAnimationTracks(pstAnimation);
    for (u32 t = 0; t < pstAnimation->m_ucTrackCount; ++t) {
        const u32 n = ppstTracks[t]->m_ucChannelCount;
        binding.push_back(u8(n));
        binding.push_back(u8(pDraw->Next()));
        for (u32 c = 0; c < 2 * n; ++c)
            binding.push_back(u8(pDraw->Next()));
    }
    const f32 afMotion[7] = {0, 0, 0, 1, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        const ANI_st_TrackBinding play = {pDraw->Time(), binding.data(), u32(binding.size())};
        ANI_fn_vApplyAnimation(pstContext, &play, pstAnimation, pstWeights, (i & 1) ? afMotion : nullptr);
    }
    // A binding shorter than the tracks need.
    const ANI_st_TrackBinding cut = {pDraw->Time(), binding.data(), u32(binding.size()) / 2};
    ANI_fn_vApplyAnimation(pstContext, &cut, pstAnimation, pstWeights, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static AniFuzzDrive h("kova-ani-tracks-fuzz");
    static Body s_aBodies[2] = {Body(64), Body(1)};
    static std::unique_ptr<ANI_st_EvalContext> s_pContext = std::make_unique<ANI_st_EvalContext>();
    static ANI_st_MaskSet s_stWeights = [] {
        ANI_st_MaskSet s = {};
        ANI_fn_vLayoutMaskSet(&s, ANI_C_lMaskA, ANI_C_lMaskB, ANI_C_lMaskC, ANI_C_lMaskD, ANI_C_lMaskE);
        ANI_fn_vSetMaskWeights(&s, 1.0f);
        return s;
    }();
    Draw draw{0x9E3779B97F4A7C15ull ^ size};
    for (size_t i = 0; i < size && i < 8; ++i)
        draw.x ^= uint64_t(data[size - 1 - i]) << (8 * i);
    KovaTools::BigFileWriter w;
    w.Add(kFuzzed, ANI_C_uwTypeAnimation, KovaTools::Bytes(data, data + size));
    if (h.OpenArchive(w.Build())) {
        if (auto* pstAnimation = static_cast<ANI_st_Animation*>(FuzzLoad(kFuzzed))) {
            for (Body& b : s_aBodies)
                ApplyAll(pstAnimation, &b, s_pContext.get(), &draw, &s_stWeights);
            ANI_fn_vReleaseAnimation(pstAnimation);
        }
    }
    FuzzDrive::CloseArchive();
    return 0;
}
