#pragma once
// What the joint-control benchmarks share: a skinned game object of one
// skeleton (actor, visual with its palette, geometry), the yardstick they
// measure the pass against (every bone's model matrix from its local one and
// its palette entry, with no controller in the way), and a run between a
// fresh start and close of the animation module and joint control.
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

#include <cassert>
#include <vector>

inline void BenchPlainPose(const GDRV_st_Skeleton* s, const MTH_st_Matrix* locals, u32 ulBones, MTH_st_Matrix* pal)
{
    constexpr u32 kMaxBones = 128;
    assert(ulBones <= kMaxBones);
    MTH_st_Matrix model[kMaxBones];
    for (u32 i = 0; i < ulBones; ++i) {
        const u8 p = s->m_astBones[i].m_ucParent;
        if (p == 255)
            model[i] = locals[i];
        else
            MTH_fn_vMulAffine(&locals[i], &model[p], &model[i]);
        SKL_fn_vPaletteFromModel(&s->m_astBones[i], &model[i], &pal[i]);
    }
}

// The object and its skeleton; the caller fills the bones and `locals`, then
// calls AttachSkeleton before it installs controllers. Not copyable: the
// object points at its own members.
struct BenchRig {
    GAO_st_GameObject o{};
    GAO_st_Visual v{};
    GAO_st_MatrixPlacement placement{};
    GDRV_st_Geometry* g = nullptr;
    GDRV_st_Skeleton* s = nullptr;
    std::vector<MTH_st_Matrix> locals;

    explicit BenchRig(u32 ulBones) : locals(ulBones)
    {
        GAO_fn_vInitVisual(&v);
        MTH_fn_vSetIdentity(&placement.m_stMatrix);
        o.m_ulIdentityFlags = GAO_C_ulVisual | GAO_C_ulActor | GAO_C_ulPlacement | GAO_C_ulMatrix;
        o.m_pPlacement = &placement;
        o.m_pstVisual = &v;
        o.m_pstActor = ANI_fn_pCreateActor();
        o.m_pstActor->m_ucStateBits |= ANI_C_ucActorPoseFinalised;
        o.m_ucActivityFlags = 0x01;
        g = GDRV_fn_pstAllocGeometry(1, 1);
        s = GDRV_fn_pstAllocSkeleton(ulBones, 0, 0);
    }
    BenchRig(const BenchRig&) = delete;
    BenchRig& operator=(const BenchRig&) = delete;
    ~BenchRig()
    {
        ANI_fn_vReleaseActor(o.m_pstActor);
        v.m_pGeometry = nullptr;
        GAO_fn_vFreeVisual(&v);
        ENG_fn_vArrayFree(&g->m_stWeights);
        ENG_fn_vAlignedFree16(g);
        GDRV_fn_vFreeSkeleton(s);
    }
    // The visual takes the skeleton and its palette starts at the plain pose.
    void AttachSkeleton()
    {
        g->m_pstSkeleton = s;
        v.m_pGeometry = g;
        GAO_fn_vSetBoneMatrixCount(&v, u8(locals.size()));
        Pose();
    }
    // The plain loop.
    void Pose() { BenchPlainPose(s, locals.data(), u32(locals.size()), v.m_pstPalette->m_pstBoneMatrices); }
};

// The animation module and joint control live only for `run`, so each
// benchmark starts from empty controller lists.
template <class Run>
void BenchWithJointControl(Run run)
{
    ANI_fn_vInitModule();
    SKL_fn_pInitJointControl();
    run();
    SKL_fn_vFreeJointControl();
    ANI_fn_vCloseModule();
    ANI_fn_vSetModuleStorage(nullptr);
}
