// An object whose stored zone set is a collision mesh list, read from a big
// file written with the writers of tools/lib (the object, the list, the mesh
// and its cooked triangles) through the loader, brought in as a world brings
// its objects in, its physics made as the fetch step makes it: rays hit it
// with the codes of the triangle they meet, and a decal placed from such a
// hit is clipped at the edge of the stored mesh.
#include "engine/effects/env_decal_manager.h"
#include "engine/foundation/eng_processor.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_connect.h"
#include "engine/physics/phy_queries.h"
#include "engine/physics/phy_sync.h"
#include "engine/physics/phy_world.h"
#include "engine/world/col_module.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_world.h"
#include "platform/d3d9/d3d9_machine.h"
#include "platform/physx/physx.h"
#include "tests/common/error_log.h"
#include "tests/engine/world/gao_loader_fixture.h"
#include "tools/lib/physics_writer.h"
#include "tools/lib/world_writer.h"
#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace kova_test {
namespace {

using namespace KovaTools;

constexpr u32 kCooked = 0x906;

class ZoneSetObject : public GameObjectLoadBase {
protected:
    void ConnectHigher() override { PHY_fn_vConnect(); }
    void SetUp() override
    {
        GameObjectLoadBase::SetUp();
        ENG_fn_vInitProcessorCount();
        ENG_fn_vSetThreadSlot(0);
        ASSERT_TRUE(ENG_fn_vInitPhysicsModule());
        LOA_fn_lRegisterType(&PHY_fn_pLoadTriList, COL_C_uwTypeCookedMesh);
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 640, 480, true));
        TEX_fn_pstCreateTextureIdTable();
        TEX_fn_pstCreateTextureManager();
        m_pTexture = TEX_fn_pstCreateEmptyTexture();
        m_pTexture->m_uwRefCount = 1;
        m_pMaterial = MAT_fn_pstCreateMaterial(1);
        MAT_fn_cSetLayerTexture(m_pTexture, &m_pMaterial->m_pstLayers[0], 0, 0, 0, 0, 1);
        m_pDecals = ENV_fn_pstCreateDecalManager();
        ASSERT_NE(m_pDecals, nullptr);
        // One unit across, no jitter.
        m_lDecalType = ENV_fn_lRegisterDecalType(m_pDecals, m_pMaterial, 1.0f, 0.0f, 10.0f, 1.0f, 0);
        ASSERT_EQ(m_lDecalType, 0);
    }
    void TearDown() override
    {
        ENV_fn_vFreeDecalManager(m_pDecals);
        MAT_fn_lReleaseMaterial(m_pMaterial);
        TEX_fn_vReleaseTexture(m_pTexture);
        TEX_fn_vFreeTextureManager(TEX_fn_pstGetTextureManager());
        TEX_fn_vFreeTextureIdTable(TEX_fn_pstGetTextureIdTable());
        GDRV_fn_vDestroyDriver();
        D3D9_fn_vResetMachine();
        // The objects' shapes go with them, before the physics module.
        ReleaseAndClose();
        WOR_fn_vDestroyWorld(m_pWorld);
        PHY_fn_vCloseModule();
        PHY_fn_vReleaseModuleRecords();
        GameObjectLoadBase::TearDown();
    }

    // The ledge: a 4 x 4 quad, its corner at the object's place (10, 0, 2);
    // triangle 0 (below the diagonal x + y = 4) names code entry 0, triangle
    // 1 entry 1; the entries hold 10 to 17 and 20 to 27. The cooker runs
    // only while started.
    GAO_st_GameObject* LoadLedge(std::size_t cookedBytes = ~std::size_t(0), std::vector<u32> listKeys = {kMesh})
    {
        CollisionMesh quad;
        quad.points = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 4, 0}};
        quad.triangles.resize(2);
        quad.triangles[0] = MeshTriangle{{0, 1, 2}, 0};
        quad.triangles[1] = MeshTriangle{{1, 3, 2}, 1};
        quad.indexEntries = {{10, 11, 12, 13, 14, 15, 16, 17}, {20, 21, 22, 23, 24, 25, 26, 27}};
        quad.words = {5, 5, 5, 5};
        quad.links = {kCooked};
        GameObject ledge;
        ledge.identityFlags = 0x2000022B;  // position, matrix, visual, zone set, box stored with it
        ledge.flagByte3 = GAO_C_ucModeZoneSet;
        ledge.zoneSetKey = kMeshList;
        ledge.position = {10, 0, 2};
        std::copy(ledge.position.begin(), ledge.position.end(), ledge.matrix.begin() + 12);
        ledge.localBox = {0, 0, -0.1f, 4, 4, 0.1f};
        BigFileWriter w;
        w.Add(kObject, kTypeGameObject, MakeGameObject(ledge));
        w.Add(kMeshList, kTypeCollisionMeshList, CollisionMeshListEntry(listKeys));
        w.Add(kMesh, kTypeCollisionMesh, CollisionMeshEntry(quad));
        NxInitCooking();
        Bytes cooked = CookedMeshPayload(quad, false);
        NxCloseCooking();
        cooked.resize(std::min(cooked.size(), cookedBytes));
        w.Add(kCooked, kTypeCookedMesh, MakeEntry(cooked));
        if (!OpenMain(w))
            return nullptr;
        GAO_st_GameObject* o = LoadObject(kObject);
        LOA_fn_vWaitForAllLoads();
        if (o)
            GAO_fn_vActivateObject(o, m_pWorld);
        return o;
    }
    // Every hit of a ray straight down through (x, y) from z = 12, as the
    // script's query collects them (every mask bit).
    std::vector<PHY_st_RayHit> Down(f32 x, f32 y)
    {
        const MTH_st_Vector3 from{x, y, 12}, to{x, y, -8};
        const s32 lHits = PHY_fn_lRaycast(&from, &to, m_pWorld, ~0u, ~0u, nullptr, 0);
        const PHY_st_HitCollector* c = PHY_fn_pstGetHitCollector();
        return std::vector<PHY_st_RayHit>(c->m_stList.m_pData, c->m_stList.m_pData + std::max(lHits, 0));
    }
    // A decal from a hit, as the script's decal call takes the hit's fields.
    u32 DecalAt(const PHY_st_RayHit& h, GAO_st_GameObject* o)
    {
        PHY_st_HitRecord r{};
        r.m_pstObject = o;
        r.m_stPosition = PHY_fn_stHitPoint(&h);
        r.m_stNormal = PHY_fn_stHitNormal(&h);
        r.m_lTriangle = s32(PHY_fn_ulHitFace(&h));
        r.m_fDistance = PHY_fn_fHitDistance(&h);
        r.m_ucZone = PHY_fn_ucHitZone(&h);
        r.m_ucHitFlags = PHY_fn_ucHitFlags(&h);
        r.m_ucBody = PHY_fn_ucHitShape(&h);
        return ENV_fn_lCreateImpactDecal(m_pDecals, &r, m_lDecalType, 0);
    }
    const ENV_st_DecalQuad* Quad(u32 ulId)
    {
        for (u32 r = 0; r < m_pDecals->m_stRows.m_ulCount; ++r) {
            const ENV_st_DecalRow* p = ENV_fn_pstGetDecalRow(m_pDecals, s32(r));
            if (p->m_pstOwner && p->m_ulId == ulId && p->m_lFirstQuad >= 0)
                return &ENG_fn_pArrayData<ENV_st_DecalQuad>(&m_pDecals->m_stQuads)[p->m_lFirstQuad];
        }
        return nullptr;
    }

    WOR_st_World* m_pWorld = nullptr;
    TEX_st_Texture* m_pTexture = nullptr;
    MAT_st_Material* m_pMaterial = nullptr;
    ENV_st_DecalManager* m_pDecals = nullptr;
    s32 m_lDecalType = -1;
};

TEST_F(ZoneSetObject, ItsStoredMeshCollidesGivesItsTrianglesCodesAndTakesADecal)
{
    GAO_st_GameObject* o = LoadLedge();
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(GAO_fn_ulZoneSetMeshCount(o), 1u);
    // Coming in gave it physics of its own, made from the mesh at the next
    // fetch step.
    ASSERT_TRUE(o->m_ulIdentityFlags & GAO_C_ulDynamics);
    ASSERT_NE(o->m_pstDynamics, nullptr);
    PHY_st_Instances* s = PHY_fn_pEnsureInstances(o->m_pstDynamics, o);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->m_ppShapes, nullptr);
    ASSERT_NE(s->m_ppShapes[0], nullptr);
    EXPECT_EQ(s->m_ppShapes[0]->m_ucZoneSetIndex, 0);

    struct Case {
        const char* what;
        f32 x, y;
        bool hit;
        u16 firstCode;
    };
    const Case cases[] = {
        {"triangle 0", 10.5f, 0.5f, true, 10},
        {"triangle 1", 13.5f, 3.5f, true, 20},
        {"beside the quad", 14.5f, 2.0f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PHY_st_RayHit> hits = Down(c.x, c.y);
        ASSERT_EQ(hits.size(), c.hit ? 1u : 0u);
        if (!c.hit)
            continue;
        const PHY_st_RayHit& h = hits[0];
        EXPECT_EQ(PHY_fn_ulHitObject(&h), Trov::PointerToCell(o));
        EXPECT_EQ(PHY_fn_ucHitZone(&h), 0);
        EXPECT_NEAR(PHY_fn_stHitPoint(&h).z, 2.0f, 1e-4f);
        EXPECT_NEAR(PHY_fn_fHitDistance(&h), 10.0f, 1e-4f);
        for (u32 k = 0; k < 8; ++k)
            EXPECT_EQ(PHY_fn_uwHitCode(&h, k), c.firstCode + k) << k;
    }

    // Half a unit in from the quad's open edge at x = 10: the decal's corners
    // past it are pulled onto it, the others stand a unit and a half in.
    const std::vector<PHY_st_RayHit> hits = Down(10.5f, 2.0f);
    ASSERT_EQ(hits.size(), 1u);
    const u32 ulDecal = DecalAt(hits[0], o);
    ASSERT_NE(ulDecal, 0u);
    const ENV_st_DecalQuad* q = Quad(ulDecal);
    ASSERT_NE(q, nullptr);
    f32 fLeast = 1e9f, fMost = -1e9f;
    for (const ENV_st_DecalVertex& v : q->m_astVertices) {
        fLeast = std::min(fLeast, v.m_stPosition.x);
        fMost = std::max(fMost, v.m_stPosition.x);
        EXPECT_NEAR(v.m_stPosition.z, 2.0f, 1e-4f);
    }
    EXPECT_NEAR(fLeast, 10.0f, 1e-4f);
    EXPECT_NEAR(fMost, 11.5f, 1e-4f);
}

// The ledge's cooked triangles missing or cut short in the file: the ledge
// has no collision, and the load says which entry could not be used.
TEST_F(ZoneSetObject, ALedgeWithoutItsCookedTrianglesSaysSo)
{
    struct Case {
        const char* what;
        std::size_t bytes;
    } const cases[] = {
        {"cut short", 20},
        {"empty", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kova_test::ErrorLog log;
        GAO_st_GameObject* o = LoadLedge(c.bytes);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(o->m_pstDynamics);
        PHY_fn_pEnsureInstances(o->m_pstDynamics, o);
        EXPECT_TRUE(Down(10.5f, 0.5f).empty());
        EXPECT_EQ(log.Count("0x00000906"), 1u) << "the cooked entry's key";
        GAO_fn_vDeactivateObject(o, m_pWorld);
        ReleaseAndClose();
    }
}

// A list item that names no mesh ("none") takes no shape, and the meshes
// after it keep theirs: rays meet the ledge with the codes of its triangle
// and the place of its mesh in the list.
TEST_F(ZoneSetObject, AnEmptyListItemLeavesTheMeshesAfterItTheirShapes)
{
    struct Case {
        const char* what;
        std::vector<u32> keys;
        u8 zone;
    } const cases[] = {
        {"the mesh, then none", {kMesh, 0xFFFFFFFFu}, 0},
        {"none, then the mesh", {0xFFFFFFFFu, kMesh}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GAO_st_GameObject* o = LoadLedge(~std::size_t(0), c.keys);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(o->m_pstDynamics);
        PHY_fn_pEnsureInstances(o->m_pstDynamics, o);
        const std::vector<PHY_st_RayHit> hits = Down(10.5f, 0.5f);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(PHY_fn_ucHitZone(&hits[0]), c.zone);
        EXPECT_EQ(PHY_fn_uwHitCode(&hits[0], 0), 10);
        GAO_fn_vDeactivateObject(o, m_pWorld);
        ReleaseAndClose();
    }
}

// A shape names its mesh's place in one byte, 255 meaning "no mesh": the
// last place that can make a shape is 254; a mesh further on leaves the
// object without physics, and the load says so.
TEST_F(ZoneSetObject, AMeshPastThePlacesAShapeCanNameIsLogged)
{
    struct Case {
        const char* what;
        std::size_t place;
        bool collides;
    } const cases[] = {
        {"the mesh at place 254", 254, true},
        {"the mesh at place 255", 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kova_test::ErrorLog log;
        std::vector<u32> keys(c.place, 0xFFFFFFFFu);
        keys.push_back(kMesh);
        GAO_st_GameObject* o = LoadLedge(~std::size_t(0), keys);
        ASSERT_NE(o, nullptr);
        if (o->m_pstDynamics)
            PHY_fn_pEnsureInstances(o->m_pstDynamics, o);
        const std::vector<PHY_st_RayHit> hits = Down(10.5f, 0.5f);
        EXPECT_EQ(hits.size(), c.collides ? 1u : 0u);
        if (c.collides && hits.size() == 1)
            EXPECT_EQ(PHY_fn_ucHitZone(&hits[0]), c.place);
        EXPECT_EQ(log.Count("gets no physics"), c.collides ? 0u : 1u);
        GAO_fn_vDeactivateObject(o, m_pWorld);
        ReleaseAndClose();
    }
}

}  // namespace
}  // namespace kova_test
