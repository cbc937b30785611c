#pragma once
// Fixtures of an object's zones and skeleton as bodies meet them: an object
// whose zone list the test fills, and one at (10, 0, 0) with a posed
// two-bone skeleton and a zone on a bone and one on the object.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_records.h"
#include "tests/engine/world/col_zone_maker.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova_test {

class ZoneMatrix : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Object.m_ulIdentityFlags = GAO_C_ulZoneList | GAO_C_ulExtended;
        m_Object.m_pstExtended = &m_Extended;
        m_Extended.m_pstZoneList = &m_List;
    }
    void Use(std::vector<COL_st_Zone*> zones)
    {
        m_Zones.assign(zones.begin(), zones.end());
        m_List = COL_st_ZoneList{1, static_cast<u16>(m_Zones.size()), nullptr, m_Zones.data()};
    }
    static bool Identity(const MTH_st_Matrix& m)
    {
        MTH_st_Matrix i;
        MTH_fn_vSetIdentity(&i);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (m.m[r][c] != i.m[r][c])
                    return false;
        return true;
    }

    GAO_st_GameObject m_Object{};
    GAO_st_ExtendedBlock m_Extended{};
    COL_st_ZoneList m_List{};
    std::vector<void*> m_Zones;
};

// An object at (10, 0, 0) with a skeleton of two bones (rest matrices at
// (0, 0, k), posed through an own palette) and two zones: a sphere at
// (0, 0, 0.5) on bone 1 and a sphere at (0, 1, 0) on the object.
class BodyPoses : public ZoneMatrix {
protected:
    void SetUp() override
    {
        ZoneMatrix::SetUp();
        m_Object.m_ulIdentityFlags |= GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulVisual;
        MTH_fn_vSetIdentity(&m_Placement.m_stMatrix);
        m_Placement.m_stMatrix.m[3][0] = 10.0f;
        m_Object.m_pPlacement = &m_Placement;
        for (u32 k = 0; k < 2; ++k) {
            GDRV_st_Bone& b = m_Bones[k];
            b = {};
            b.m_ucParent = k == 0 ? GDRV_C_ucNoBone : 0;
            MTH_fn_vSetIdentity(&b.m_stModel);
            MTH_fn_vSetIdentity(&b.m_stSecond);
            b.m_stModel.m[3][2] = f32(k);
            b.m_stSecond.m[3][2] = -f32(k);
            MTH_fn_vSetIdentity(&m_Palette[k]);
        }
        m_Skeleton.m_ucBoneCount = 2;
        m_Skeleton.m_astBones = m_Bones;
        m_Geometry.m_pstSkeleton = &m_Skeleton;
        m_Part.m_ucBoneCount = 2;
        m_Part.m_pstBoneMatrices = m_Palette;
        m_Visual.m_pGeometry = &m_Geometry;
        m_Visual.m_pstPalette = &m_Part;
        m_Visual.m_ulFlags = GAO_C_ulVisualPalette;
        m_Object.m_pstVisual = &m_Visual;
        m_OnBone = MakeZone(COL_C_ucZoneSphere, {0, 0, 0.5f, 0.1f}, COL_C_uwZoneOnBone);
        m_OnBone.m_ucBone = 1;
        m_OnObject = MakeZone(COL_C_ucZoneSphere, {0, 1, 0, 0.1f});
        Use({&m_OnBone, &m_OnObject});
    }
    static PHY_st_BodyEntry Entry(u8 mode, u8 index)
    {
        PHY_st_BodyEntry e{};
        e.m_ucFlags = u8(mode << 2);
        e.m_ucAttachIndex = index;
        return e;
    }
    // A pose turned a quarter about Z, at (10, 1, 2).
    static MTH_st_Matrix Pose()
    {
        MTH_st_Matrix m;
        MTH_fn_vSetIdentity(&m);
        m.m[0][0] = 0;
        m.m[0][1] = 1;
        m.m[1][0] = -1;
        m.m[1][1] = 0;
        m.m[3][0] = 10;
        m.m[3][1] = 1;
        m.m[3][2] = 2;
        return m;
    }
    static void ExpectNear(const MTH_st_Matrix& a, const MTH_st_Matrix& b)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << "," << c;
    }

    GAO_st_MatrixPlacement m_Placement{};
    GDRV_st_Bone m_Bones[2];
    MTH_st_Matrix m_Palette[2];
    GDRV_st_Skeleton m_Skeleton{};
    GDRV_st_Geometry m_Geometry{};
    GAO_st_MatrixPalette m_Part{};
    GAO_st_Visual m_Visual{};
    COL_st_Zone m_OnBone;
    COL_st_Zone m_OnObject;
};

}  // namespace kova_test
