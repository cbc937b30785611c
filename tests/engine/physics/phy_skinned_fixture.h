#pragma once
// A game object placed by a matrix with a skinned visual: a small skeleton,
// a geometry holding it and a matrix palette.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"

#include <cstring>

namespace kova_test {

inline MTH_st_Matrix Translation(f32 x, f32 y, f32 z)
{
    return MTH_st_Matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

// A game object placed by a matrix with a skinned visual: bones 0 (root at the
// origin), 1 (child of 0, at z -1), 2 (child of 0, at x 1), 3 (child of 1, at
// z -2) and 4 (child of 3, at z -3), every palette entry the identity.
struct SkinnedObject {
    static constexpr u32 kBones = 5;
    SkinnedObject()
    {
        std::memset(static_cast<void*>(&m_stObject), 0, sizeof m_stObject);
        const u8 aucParent[kBones] = {255, 0, 0, 1, 3};
        const MTH_st_Vector3 astAt[kBones] = {{0, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, -2}, {0, 0, -3}};
        for (u32 b = 0; b < kBones; ++b) {
            m_astBones[b] = {};
            m_astBones[b].m_ucParent = aucParent[b];
            m_astBones[b].m_stModel = Translation(astAt[b].x, astAt[b].y, astAt[b].z);
            m_astBones[b].m_stSecond = Translation(-astAt[b].x, -astAt[b].y, -astAt[b].z);
            MTH_fn_vSetIdentity(&m_astPalette[b]);
        }
        m_stSkeleton.m_ucBoneCount = kBones;
        m_stSkeleton.m_astBones = m_astBones;
        m_stGeometry.m_pstSkeleton = &m_stSkeleton;
        m_stPalette.m_ucBoneCount = kBones;
        m_stPalette.m_pstBoneMatrices = m_astPalette;
        m_stVisual.m_pGeometry = &m_stGeometry;
        m_stVisual.m_pstPalette = &m_stPalette;
        m_stPlacement.m_stMatrix = Translation(10, 0, 0);
        m_stObject.m_ulIdentityFlags = GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulVisual;
        m_stObject.m_pPlacement = &m_stPlacement;
        m_stObject.m_pstVisual = &m_stVisual;
    }
    // The bone's model frame as the palette gives it.
    MTH_st_Matrix Pose(u32 b) const
    {
        MTH_st_Matrix t, r;
        MTH_fn_vTransposeMatrix(&m_astPalette[b], &t);
        MTH_fn_vMul4x4(&m_astBones[b].m_stModel, &t, &r);
        return r;
    }
    GDRV_st_Bone m_astBones[kBones];
    MTH_st_Matrix m_astPalette[kBones];
    GDRV_st_Skeleton m_stSkeleton = {};
    GDRV_st_Geometry m_stGeometry = {};
    GAO_st_MatrixPalette m_stPalette = {};
    GAO_st_Visual m_stVisual = {};
    GAO_st_MatrixPlacement m_stPlacement = {};
    GAO_st_GameObject m_stObject;
};

}  // namespace kova_test
