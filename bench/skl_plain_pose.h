#pragma once
// The joint-control benchmarks' yardstick: every bone's model matrix from its
// local one and its palette entry, with no controller in the way.
#include "engine/animation/skl_pose_cache.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"

#include <cassert>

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
