// Arbitrary bytes as a skeleton resource, read as the skeleton loader reads
// it; the rest palette is built over it and a pose is finalised on it, with
// bone slots, LOD bits and the palette's size taken from the same bytes.
// Joint controllers' pose cache then samples, edits and writes back bones the
// bytes choose, and the chain pose poses joints they name.
// Bone counts go up to 255 and parent bytes may name any bone, this one or
// none: nothing may be read or written past the bones, the pose's slots or
// the palette.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_finalise.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_pose.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/animation/skl_requests.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "fuzz/fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::unique_ptr<u8[]> copy(new u8[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    LOA_st_LoadBuffer oBuffer;
    oBuffer.m_pData = copy.get();
    oBuffer.m_ulLength = static_cast<u32>(size);
    GDRV_st_Skeleton* pstSkeleton = GDRV_fn_pstReadSkeletonFrom(&oBuffer);
    oBuffer.m_pData = nullptr;
    FuzzOutcome("skeleton", pstSkeleton != nullptr);
    if (!pstSkeleton)
        return 0;
    auto byte = [&](size_t i) -> u8 { return size ? data[i % size] : 0; };

    // The palette holds as many matrices as one of the bytes says: fewer,
    // as many or more than the skeleton has bones.
    const u32 ulPalette = byte(size / 2);
    std::vector<MTH_st_Matrix> matrices(ulPalette ? ulPalette : 1);
    GAO_st_MatrixPalette palette = {};
    palette.m_ucBoneCount = u8(ulPalette);
    palette.m_pstBoneMatrices = ulPalette ? matrices.data() : nullptr;
    GDRV_st_Geometry geometry = {};
    geometry.m_pstSkeleton = pstSkeleton;
    GAO_st_Visual visual = {};
    visual.m_pGeometry = &geometry;
    ANI_st_Actor actor = {};
    actor.m_uwFlags = ANI_C_uwActorFullEvaluation;
    actor.m_ucLodBoneCount = byte(1);
    actor.m_fRate = 1.0f;
    for (u32 k = 0; k < 4; ++k)
        actor.m_aulBoneLod[k] = u32(byte(3 + k)) * 0x01010101u;
    GAO_st_GameObject object = {};
    object.m_ulIdentityFlags = GAO_C_ulActor | GAO_C_ulVisual;
    object.m_pstActor = &actor;
    object.m_pstVisual = &visual;
    ANI_st_ActorAccess access = {&object, &actor, &visual, &geometry, pstSkeleton, &palette,
                                 pstSkeleton->m_astBones, 1.0f / 30};
    ANI_fn_vBuildRestPalette(&access);

    auto context = std::make_unique<ANI_st_EvalContext>();
    context->m_apPointers[ANI_C_ulContextAccess] = &access;
    context->m_apPointers[ANI_C_ulContextObject] = &object;
    context->m_apPointers[ANI_C_ulContextActor] = &actor;
    context->m_ucSkeleton = 1;
    ANI_fn_pResetPoseContext(&context->m_stResult);
    for (u32 i = 0; i < ANI_C_ulPoseBones; ++i) {
        ANI_st_BoneSlot& s = context->m_stResult.m_astBones[i];
        s.m_ulFlags = byte(7 + i) & 7u;
        s.m_stRotation = {0.0f, 0.6f, 0.0f, 0.8f};
        s.m_stTranslation = {f32(byte(i)), 1.0f, 0.0f};
        s.m_stScale = {1.0f, 2.0f, 0.5f};
    }
    ANI_fn_vFinalisePose(context.get());

    visual.m_pstExternalPalette = &palette;
    object.m_ulIdentityFlags = GAO_C_ulActor | GAO_C_ulVisual;
    auto cache = std::make_unique<SKL_st_PoseCache>();
    SKL_fn_pstBeginPoseCache(&object, cache.get());
    for (u32 i = 0; i < SKL_C_ulCacheBones; ++i)
        cache->m_aucBoneFlags[i] = byte(11 + i) & SKL_C_ucBoneNeeded;
    SKL_fn_vSamplePoseCache(cache.get());
    SKL_fn_pstGetBoneModelMatrix(cache.get(), byte(5));
    for (u32 i = 0; i < SKL_C_ulCacheBones; ++i)
        cache->m_aucBoneFlags[i] |= byte(13 + i) & (SKL_C_ucBoneRotationSet | SKL_C_ucBonePositionSet | SKL_C_ucBoneModified);
    SKL_fn_pstGetBoneModelMatrix(cache.get(), byte(6));
    SKL_fn_vWritePoseCache(cache.get());

    const u8 aucBones[3] = {byte(8), byte(9), byte(10)};
    const u16 auwAxes[3] = {u16(byte(12) << 4 | byte(14)), 0x0123, 0x0617};
    const MTH_st_Vector3 astDirections[3] = {{1, 0, 0}, {0, f32(byte(2)), 1}, {0, 0, 0}};
    const MTH_st_Vector3 astPositions[3] = {{1, 2, 3}, {0, 0, 0}, {f32(byte(4)), 0, 0}};
    SKL_st_BoneRequest stAim = {};
    stAim.m_pfnOperation = byte(0) & 1 ? &SKL_fn_vJointAim : &SKL_fn_vJointHinge;
    SKL_fn_lSolveChain(&object, u8(byte(15) % 4), aucBones, auwAxes, astDirections, astPositions, byte(16), &stAim);
    GDRV_fn_vFreeSkeleton(pstSkeleton);
    return 0;
}
