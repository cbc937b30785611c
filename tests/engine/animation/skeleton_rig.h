#pragma once
// Objects with a posed skeleton for the skeleton module's tests: an actor, a
// visual whose own palette holds the pose, a placement matrix, and bones
// given by parent and model-space rest position. The palette is written from
// model matrices the way the animation writes it, so a test states a pose
// and reads one back.
#include "engine/animation/ani_actor.h"
#include "engine/animation/skl_pose_cache.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_records.h"
#include "tests/engine/animation/pose_fixture.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace kova_test {

inline MTH_st_Matrix Translation(f32 x, f32 y, f32 z)
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// A turn of a radians about z, placed at (x, y, z).
inline MTH_st_Matrix TurnZ(f32 a, f32 x = 0, f32 y = 0, f32 z = 0)
{
    MTH_st_Matrix m = Translation(x, y, z);
    m.m[0][0] = std::cos(a), m.m[0][1] = std::sin(a);
    m.m[1][0] = -std::sin(a), m.m[1][1] = std::cos(a);
    return m;
}

inline void ExpectMatrixNear(const MTH_st_Matrix& a, const MTH_st_Matrix& b, f32 tol = 1e-4f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "row " << r << " column " << c;
}

struct Rig {
    GAO_st_GameObject o{};
    GAO_st_Visual v{};
    GAO_st_MatrixPlacement placement{};
    PHY_st_Component physics{};
    GDRV_st_Geometry* g = nullptr;
    GDRV_st_Skeleton* s = nullptr;

    // parents[i] (255 for a root) and each bone's rest position in model
    // space; the bones start at rest, with the bind matrices as the pose.
    Rig(const std::vector<u8>& parents, const std::vector<MTH_st_Vector3>& rest)
    {
        GAO_fn_vInitVisual(&v);
        MTH_fn_vSetIdentity(&placement.m_stMatrix);
        o.m_ulIdentityFlags = GAO_C_ulVisual | GAO_C_ulActor | GAO_C_ulPlacement | GAO_C_ulMatrix;
        o.m_pPlacement = &placement;
        o.m_pstVisual = &v;
        o.m_pstActor = ANI_fn_pCreateActor();
        o.m_ucActivityFlags = 0x01;
        o.m_uwRefCount = 1;
        o.m_pstActor->m_ucStateBits |= ANI_C_ucActorPoseFinalised;
        const u32 n = u32(parents.size());
        g = GDRV_fn_pstAllocGeometry(1, 1);
        s = GDRV_fn_pstAllocSkeleton(n, 0, 0);
        for (u32 i = 0; i < n; ++i) {
            GDRV_st_Bone& b = s->m_astBones[i];
            b.m_ucParent = parents[i];
            b.m_ucByte2 = 8;
            b.m_stRotation = {0, 0, 0, 1};
            b.m_fScale = 1.0f;
            b.m_stModel = Translation(rest[i].x, rest[i].y, rest[i].z);
            b.m_stSecond = Translation(-rest[i].x, -rest[i].y, -rest[i].z);
        }
        g->m_pstSkeleton = s;
        v.m_pGeometry = g;
        GAO_fn_vSetBoneMatrixCount(&v, u8(n));
        for (u32 i = 0; i < n; ++i)
            SetModel(i, s->m_astBones[i].m_stModel);
    }
    ~Rig()
    {
        ANI_fn_vReleaseActor(o.m_pstActor);
        v.m_pGeometry = nullptr;
        GAO_fn_vFreeVisual(&v);
        ENG_fn_vArrayFree(&g->m_stWeights);
        ENG_fn_vAlignedFree16(g);
        GDRV_fn_vFreeSkeleton(s);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    ANI_st_Actor* a() const { return o.m_pstActor; }
    MTH_st_Matrix* Palette() const { return v.m_pstPalette->m_pstBoneMatrices; }
    void SetModel(u32 i, const MTH_st_Matrix& m) { SKL_fn_vPaletteFromModel(&s->m_astBones[i], &m, &Palette()[i]); }
    MTH_st_Matrix Model(u32 i) const
    {
        MTH_st_Matrix m;
        SKL_fn_vModelFromPalette(&s->m_astBones[i], &Palette()[i], &m);
        return m;
    }
    std::vector<MTH_st_Matrix> PaletteCopy() const { return {Palette(), Palette() + s->m_ucBoneCount}; }
    bool PaletteIs(const std::vector<MTH_st_Matrix>& before) const
    {
        return std::memcmp(before.data(), Palette(), before.size() * sizeof(MTH_st_Matrix)) == 0;
    }
    // A full physics component, so the pose-moved byte can be read.
    void WithPhysics()
    {
        physics.m_ucKind = 0;
        o.m_pstDynamics = &physics;
        o.m_ulIdentityFlags |= GAO_C_ulDynamics;
    }
};

// Shoulder (0) - arm (1) - hand (2) along x.
inline std::vector<u8> ArmParents() { return {255, 0, 1}; }
inline std::vector<MTH_st_Vector3> ArmRest() { return {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}; }

}  // namespace kova_test
