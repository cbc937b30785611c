#pragma once
// Small bone steps every controller class takes: whether a bone index lies
// in the cache, marking a bone needed, and listing the bones a controller
// names for the install check.
#include "engine/animation/skl_pose_cache.h"
#include "trov/core/trov_types.h"

#include <initializer_list>

inline bool SKL_fn_bBoneInCache(const SKL_st_PoseCache* c, u8 ucBone) { return ucBone < c->m_ulBoneCount; }

// Bones the cache does not hold (255 among them) are passed over.
inline void SKL_fn_vMarkBone(SKL_st_PoseCache* c, u8 ucBone)
{
    if (SKL_fn_bBoneInCache(c, ucBone))
        c->m_aucBoneFlags[ucBone] |= SKL_C_ucBoneNeeded;
}

inline u32 SKL_fn_ulListBones(u8* pucBones, u32 ulRoom, std::initializer_list<u8> bones)
{
    u32 n = 0;
    for (u8 b : bones)
        if (n < ulRoom)
            pucBones[n++] = b;
    return n;
}
