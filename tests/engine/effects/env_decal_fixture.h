/*
 * Gives decal tests a surface to hit without loading a world or running a ray query. A test first
 * calls Mesh or Floor, which cooks triangles and hangs the result on the fixture's object, then
 * Hit, which hands the decal manager a hand-made hit record, and last Quad, which finds the placed
 * geometry by the id Hit returned. The object, its zone set, the collision mesh and the shape are
 * fixture members linked by plain pointers, so they stay valid until the test ends. Only the mesh
 * data belongs to the physics SDK, and it is released before the SDK is.
 */
#pragma once
// Decal placement on collision meshes built in code: a decal manager on the
// headless device with one registered type (size 1, no jitter), and one
// object whose zone set holds one zone with a cooked collision mesh.
#include "engine/effects/env_decal_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_queries.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/gao_object.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/platform/physx/physx_fixture.h"

namespace kova_test {

using V = MTH_st_Vector3;
using Tri = std::array<u32, 3>;

class DecalPlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        D3D9_fn_vResetMachine();
        // The window handle is a made-up value that stands for no real window.
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 640, 480, true));
        TEX_fn_pstCreateTextureIdTable();
        TEX_fn_pstCreateTextureManager();
        m_pTexture = TEX_fn_pstCreateEmptyTexture();
        m_pTexture->m_uwRefCount = 1;
        m_pMaterial = MAT_fn_pstCreateMaterial(1);
        MAT_fn_cSetLayerTexture(m_pTexture, &m_pMaterial->m_pstLayers[0], 0, 0, 0, 0, 1);
        m = ENV_fn_pstCreateDecalManager();
        ASSERT_NE(m, nullptr);
        m_lType = ENV_fn_lRegisterDecalType(m, m_pMaterial, 1.0f, 0.0f, 10.0f, 1.0f, 0);
        // The first type registered in a new manager gets number 0.
        ASSERT_EQ(m_lType, 0);
        m_pSdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &m_oAllocator);
        ASSERT_NE(m_pSdk, nullptr);
        NxInitCooking(&m_oAllocator);
        // With an identity placement, mesh coordinates and world coordinates are the same, so
        // tests can compare positions directly.
        MTH_fn_vSetIdentity(&m_stPlacement);
        GAO_fn_vInitVisual(&m_stVisual);
        m_stVisual.m_ucVisibilityCountdown = 255;
        m_stVisual.m_uwFadedAlpha = 65025;
        m_stVisual.m_pPlacement = &m_stPlacement;
        m_stObject = GAO_st_GameObject{};
        m_stObject.m_ulIdentityFlags = GAO_C_ulVisual | GAO_C_ulZoneSet;
        m_stObject.m_pstVisual = &m_stVisual;
        m_stObject.m_pstZoneSet = &m_stZoneBlock;
        // Links the chain from the object to its mesh: zone block, mesh list, the one-entry array,
        // then m_stMesh, to which Mesh attaches the cooked shape.
        m_stZoneBlock.m_pstMeshList = &m_stZoneSet;
        m_stZoneSet.m_uwRefCount = 1;
        m_stZoneSet.m_uwCount = 1;
        m_stZoneSet.m_ppItems = m_apZones;
        m_apZones[0] = &m_stMesh;
    }
    // The manager goes before the material and texture its type uses, and the mesh before the SDK
    // that created it.
    void TearDown() override
    {
        ENV_fn_vFreeDecalManager(m);
        MAT_fn_lReleaseMaterial(m_pMaterial);
        TEX_fn_vReleaseTexture(m_pTexture);
        FreeMesh();
        NxCloseCooking();
        m_pSdk->release();
        TEX_fn_vFreeTextureManager(TEX_fn_pstGetTextureManager());
        TEX_fn_vFreeTextureIdTable(TEX_fn_pstGetTextureIdTable());
        GDRV_fn_vDestroyDriver();
        D3D9_fn_vResetMachine();
    }

    // The zone's collision mesh, cooked as the physics loads it.
    void Mesh(const std::vector<V>& points, const std::vector<Tri>& triangles)
    {
        // Lets a test call Mesh more than once; the earlier mesh is released first.
        FreeMesh();
        MemoryStream s;
        NxTriangleMeshDesc d;
        d.numVertices = NxU32(points.size());
        d.numTriangles = NxU32(triangles.size());
        // Three f32 per point and three u32 per triangle, both packed without padding. A change to
        // either type's size must change these strides too.
        d.pointStrideBytes = 12;
        d.triangleStrideBytes = 12;
        d.points = points.data();
        d.triangles = triangles.data();
        // Cooking writes the mesh into the stream and createTriangleMesh reads it back, so the
        // caller's vectors are needed only during this call.
        ASSERT_TRUE(NxCookTriangleMesh(d, s));
        m_stShape.meshData = m_pSdk->createTriangleMesh(s);
        ASSERT_NE(m_stShape.meshData, nullptr);
        m_stHolder.m_pstDesc = &m_stShape;
        m_stMesh = COL_st_CollisionMesh{};
        m_stMesh.m_pLinked = &m_stHolder;
    }
    void FreeMesh()
    {
        if (m_stShape.meshData)
            m_pSdk->releaseTriangleMesh(*m_stShape.meshData);
        // Cleared so that a second call, from Mesh or TearDown, doesn't release the same mesh
        // again.
        m_stShape.meshData = nullptr;
    }
    // A large floor of two triangles, and a floor ending at x = 0.5.
    void Floor(f32 fEnd = 100.0f)
    {
        // Both triangles share the diagonal from corner 0 to corner 2 and wind counterclockwise
        // seen from above, so they face +Z like the normal in Hit. Passing 0.5 moves the two
        // right-hand corners to x = 0.5.
        Mesh({{-100, -100, 0}, {fEnd, -100, 0}, {fEnd, 100, 0}, {-100, 100, 0}}, {{0, 1, 2}, {0, 2, 3}});
    }
    // lTriangle must name a triangle of the current mesh, 0 or 1 for Floor. The result is the
    // decal's id, not its row.
    u32 Hit(V at = {0, 0, 0}, f32 fDistance = 10.0f, s32 lTriangle = 0)
    {
        PHY_st_HitRecord h{};
        h.m_stPosition = at;
        h.m_stNormal = {0, 0, 1};
        h.m_pstObject = &m_stObject;
        h.m_lTriangle = lTriangle;
        h.m_fDistance = fDistance;
        return ENV_fn_lCreateImpactDecal(m, &h, m_lType, 0);
    }
    const ENV_st_DecalQuad& Quad(u32 ulId)
    {
        for (u32 r = 0; r < m->m_stRows.m_ulCount; ++r) {
            const ENV_st_DecalRow* p = ENV_fn_pstGetDecalRow(m, s32(r));
            // Rows without an owner are passed over, so an id left in an unused row can't match.
            if (p->m_pstOwner && p->m_ulId == ulId)
                return ENG_fn_pArrayData<ENV_st_DecalQuad>(&m->m_stQuads)[p->m_lFirstQuad];
        }
        // Static, so the reference stays valid after the return. ADD_FAILURE records the missing
        // decal but lets the test run on with this empty quad.
        static const ENV_st_DecalQuad kNone{};
        ADD_FAILURE() << "no decal " << ulId;
        return kNone;
    }
    // Opacity sits in bits 16 to 23 of the colour: 0x00FF0000 gives 255.
    static u32 Opacity(const ENV_st_DecalVertex& v) { return (v.m_ulColour >> 16) & 0xFF; }

    ENV_st_DecalManager* m = nullptr;
    s32 m_lType = -1;
    TEX_st_Texture* m_pTexture = nullptr;
    MAT_st_Material* m_pMaterial = nullptr;
    CountingAllocator m_oAllocator;
    NxPhysicsSDK* m_pSdk = nullptr;
    NxTriangleMeshShapeDesc m_stShape;
    PHY_st_MeshHolder m_stHolder{};
    COL_st_CollisionMesh m_stMesh{};
    COL_st_CollisionMesh* m_apZones[1] = {};
    COL_st_CollisionMeshList m_stZoneSet{};
    GAO_st_ZoneSetBlock m_stZoneBlock{};
    MTH_st_Matrix m_stPlacement;
    GAO_st_Visual m_stVisual;
    GAO_st_GameObject m_stObject;
};

}  // namespace kova_test
