// Terrain patches made by the after-load step "Terrain" in a current world
// with the physics module started: one object per tile that is not a hole,
// placed, drawn and colliding as its tile, in the world's tables once; the
// physics' heightfield under a patch answers the surface's height; the
// world's free takes the terrain out of the list.
#include "engine/effects/env_connect.h"
#include "engine/foundation/eng_processor.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_connect.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_game_material.h"
#include "engine/physics/phy_instances.h"
#include "engine/physics/phy_queries.h"
#include "engine/physics/phy_sync.h"
#include "engine/physics/phy_world.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "tests/engine/effects/env_terrain_fixture.h"
#include "tests/engine/world/token_viewports.h"

#include <cstring>
#include <memory>

namespace kova_test {
namespace {

using namespace KovaTools;

class ENV_TerrainPatches : public ENV_TerrainTest {
protected:
    void SetUp() override
    {
        ENV_TerrainTest::SetUp();
        // A patch's after-load step reaches the physics, and the physics the
        // world's terrain, through them.
        PHY_fn_vConnect();
        ENV_fn_vConnect();
        m_pState = std::make_unique<ENG_st_EngineState>();
        std::memset(static_cast<void*>(m_pState.get()), 0, sizeof(ENG_st_EngineState));
        m_pState->m_pMaterialList = &m_stMaterials;
        m_pPreviousState = ENG_fn_pstGetEngineState();
        ENG_fn_vSetEngineState(m_pState.get());
        GAO_fn_vInitStore();
        ENG_fn_vInitProcessorCount();
        ENG_fn_vSetThreadSlot(0);
        ASSERT_TRUE(ENG_fn_vInitPhysicsModule());
        WOR_fn_vSetViewportSeam(&kTokenViewports);
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
        WOR_g_CurrentWorld = m_pWorld;
    }
    void TearDown() override
    {
        if (m_pWorld) {
            ENV_fn_vFreeTerrainPatches(m_pWorld);
            WOR_fn_vFreeObjectTables(m_pWorld, 0);
            for (GAO_st_GameObject* o : m_apPatches)
                GAO_fn_lRelease(o, 0);
            m_apPatches.clear();
            WOR_g_CurrentWorld = nullptr;
            WOR_fn_vDestroyWorld(m_pWorld);
            m_pWorld = nullptr;
        }
        PHY_fn_vCloseModule();
        PHY_fn_vReleaseModuleRecords();
        WOR_fn_vSetViewportSeam(nullptr);
        GAO_fn_vFreeStore();
        GAO_fn_vFreeExtendedPool();
        ENG_fn_vSetEngineState(m_pPreviousState);
        ENV_TerrainTest::TearDown();
    }

    // The sector loaded and registered as the world's terrain, and the step
    // run; the patch grid's objects.
    bool Create(const TerrainSector& s)
    {
        ENV_st_TerrainSector* pst = LoadSector(s);
        if (!pst)
            return false;
        m_pWorld->m_ulTerrainKey = kSector;
        m_pWorld->m_ucVegetationSet = Register(pst);
        m_pstSector = pst;
        const bool b = ENV_fn_bTerrainAfterLoad(m_pWorld);
        for (u32 k = 0; k < m_pWorld->m_stTerrainPatches.m_ulCount; ++k)
            if (GAO_st_GameObject* o = Grid()[k])
                m_apPatches.push_back(o);
        return b;
    }
    GAO_st_GameObject** Grid() const { return ENG_fn_pArrayData<GAO_st_GameObject*>(&m_pWorld->m_stTerrainPatches); }

    ENG_st_GameMaterialList m_stMaterials{};
    std::unique_ptr<ENG_st_EngineState> m_pState;
    ENG_st_EngineState* m_pPreviousState = nullptr;
    WOR_st_World* m_pWorld = nullptr;
    ENV_st_TerrainSector* m_pstSector = nullptr;
    std::vector<GAO_st_GameObject*> m_apPatches;
};

TEST_F(ENV_TerrainPatches, EachTileButTheHoleBecomesAPlacedDrawnCollidingObject)
{
    TerrainSector s = Sector(8);
    s.cellSize = 2.0f;
    // A slope along x, in even raw units (the heightfield keeps half of them).
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x)
            s.heights[x + y * 64] = static_cast<u16>(64 * x);
    ASSERT_TRUE(Create(s));
    ASSERT_EQ(m_pWorld->m_stTerrainPatches.m_ulCount, 16u);
    EXPECT_EQ(m_apPatches.size(), 15u);
    EXPECT_EQ(Grid()[5], nullptr);
    EXPECT_EQ(m_pstSector->m_ucPatchesCreated, 1);
    EXPECT_EQ(m_pstSector->m_pstWorld, m_pWorld);
    EXPECT_EQ(ENV_fn_pstGetWorldTerrain(m_pWorld), &m_pstSector->m_stView);

    for (u32 k = 0; k < 16; ++k) {
        GAO_st_GameObject* o = Grid()[k];
        if (!o)
            continue;
        SCOPED_TRACE(k);
        const u32 j = k % 4, i = k / 4;
        // Identity 0x8209 as normalised, the tile's layer mask, LOD byte 104.
        EXPECT_EQ(o->m_ulIdentityFlags & 0x8209u, 0x8209u);
        EXPECT_TRUE(o->m_ulIdentityFlags & GAO_C_ulDynamics);
        EXPECT_EQ(o->m_ucDistanceFactor, 104);
        EXPECT_EQ(o->m_ulMask, 1u);
        const MTH_st_Vector3* p = GAO_fn_pstGetPosition(o);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->x, 2.0f * 16 * j);
        EXPECT_EQ(p->y, 2.0f * 16 * i);
        EXPECT_EQ(p->z, 0.0f);
        GAO_st_Visual* v = o->m_pstVisual;
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->m_ulFlags & 0xC1080u, 0xC1080u);
        EXPECT_EQ(v->m_ucTile, k);
        EXPECT_EQ(v->m_ucDisplayByte, 0x4);
        // The visual draws the tile's mesh, built at level 3.
        const ENV_st_TerrainTile* t = ENV_fn_pstTile(m_pstSector, j, i);
        ASSERT_NE(t->m_pstElement, nullptr);
        EXPECT_EQ(t->m_pstElement, &v->m_pGeometry->m_astElements[0]);
        ASSERT_NE(t->m_pstElement->m_pstMesh, nullptr);
        EXPECT_EQ(t->m_pstElement->m_pstMesh->m_uwVertexCount, 9u);
        EXPECT_FLOAT_EQ(t->m_pstElement->m_pstMesh->m_afBoxMax[0], 32.0f);
        // In the world's tables once, with the table's reference.
        EXPECT_EQ(o->m_ucInWorldCount, 1);
        EXPECT_GE(WOR_fn_lFindObjectSlot(&m_pWorld->mo_AllGameObjectTable, o), 0);
        // The terrain description: one shape on the terrain body.
        PHY_st_Component* c = o->m_pstDynamics;
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->m_pstDescription, nullptr);
        EXPECT_EQ(c->m_pstDescription->m_pstConfigurations[0].m_pstShapes[0].m_ucBody, PHY_C_ucTerrainBody);
    }
    MTH_st_Vector3 stCoords;
    ENV_fn_pstGetTerrainPatchCoords(m_pWorld, &stCoords, Grid()[6]);
    EXPECT_EQ(stCoords.x, 2.0f);
    EXPECT_EQ(stCoords.y, 1.0f);
    EXPECT_EQ(stCoords.z, 0.0f);
    ENV_fn_pstGetTerrainPatchCoords(m_pWorld, &stCoords, nullptr);
    EXPECT_EQ(stCoords.x + stCoords.y, 0.0f);

    // The world's after-load step of each object, then made live: each
    // patch collides as its tile's heightfield, a ray down meeting the
    // surface's bilinear height.
    for (GAO_st_GameObject* o : m_apPatches)
        WOR_fn_vAfterLoadInitGameObject(m_pWorld, o);
    for (GAO_st_GameObject* o : m_apPatches)
        PHY_fn_pEnsureInstances(o->m_pstDynamics, o);
    // Every patch's heightfield is cut from the one record the physics reads
    // the world's terrain through: the sector's view.
    EXPECT_EQ(PHY_fn_pstGetCurrentTerrain(), &m_pstSector->m_stView);
    for (const auto& xy : {std::pair{5.0f, 7.0f}, std::pair{41.5f, 70.25f}, std::pair{100.0f, 100.0f}}) {
        SCOPED_TRACE(xy.first);
        const MTH_st_Vector3 a{xy.first, xy.second, 500.0f}, b{xy.first, xy.second, -500.0f};
        MTH_st_Vector3 hit{}, normal{};
        ASSERT_TRUE(PHY_fn_bRaycastClosestSegment(&a, &b, &hit, &normal));
        EXPECT_NEAR(hit.z, ENV_fn_fSampleHeight(m_pstSector, xy.first, xy.second), 0.01f);
    }
    // Nothing under the hole (tile (1, 1): 32 to 64 along both).
    const MTH_st_Vector3 a{48.0f, 48.0f, 500.0f}, b{48.0f, 48.0f, -500.0f};
    MTH_st_Vector3 hit{}, normal{};
    EXPECT_FALSE(PHY_fn_bRaycastClosestSegment(&a, &b, &hit, &normal));

    // The world's free takes its terrain out of the list.
    ENV_fn_vFreeTerrainPatches(m_pWorld);
    EXPECT_EQ(m_pWorld->m_ucVegetationSet, ENV_C_ucNoTerrain);
    EXPECT_EQ(m_pWorld->m_ulTerrainKey, BIG_C_ulNoKey);
    EXPECT_EQ(m_pWorld->m_stTerrainPatches.m_ulCount, 0u);
    EXPECT_EQ(ENV_fn_pstGetWorldTerrain(m_pWorld), nullptr);
}

// A terrain-patch shape entry names its patch by the key byte its
// description carries: the physics finds the patch in the current world's
// patch list, and nothing for a hole, a key past the grid, another world or
// once the patches are gone.
TEST_F(ENV_TerrainPatches, APatchShapeEntryFindsItsPatchByItsKey)
{
    ASSERT_TRUE(Create(Sector(8)));
    ASSERT_EQ(m_pWorld->m_stTerrainPatches.m_ulCount, 16u);
    for (u32 k = 0; k < 16; ++k) {
        GAO_st_GameObject* o = Grid()[k];
        if (!o)
            continue;
        SCOPED_TRACE(k);
        PHY_st_ShapeEntry* e = &o->m_pstDynamics->m_pstDescription->m_pstConfigurations[0].m_pstShapes[0];
        EXPECT_EQ(PHY_fn_pFindShapeZone(o, e), o);
    }
    const struct {
        u8 key;
        const void* patch;
    } cases[] = {{0, Grid()[0]}, {15, Grid()[15]}, {5, nullptr}, {16, nullptr}, {255, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        PHY_st_ShapeEntry e{};
        e.m_ucBody = PHY_C_ucTerrainBody;
        e.m_ucZone = c.key;
        EXPECT_EQ(PHY_fn_pFindShapeZone(nullptr, &e), c.patch);
    }
    PHY_st_ShapeEntry e{};
    e.m_ucBody = PHY_C_ucTerrainBody;
    WOR_g_CurrentWorld = nullptr;
    EXPECT_EQ(PHY_fn_pFindShapeZone(nullptr, &e), nullptr) << "no current world";
    WOR_g_CurrentWorld = m_pWorld;
    ENV_fn_vFreeTerrainPatches(m_pWorld);
    EXPECT_EQ(PHY_fn_pFindShapeZone(nullptr, &e), nullptr) << "the patches gone";
}

TEST_F(ENV_TerrainPatches, TheLodByteFollowsThePatchSetting)
{
    EXPECT_EQ(ENV_fn_ucPatchLodByte(1), 0);
    EXPECT_EQ(ENV_fn_ucPatchLodByte(150), 104);
    EXPECT_EQ(ENV_fn_ucPatchLodByte(2000), 249);
    EXPECT_EQ(ENV_fn_ucPatchLodByte(50), 49);
}

// A world whose terrain index names no sector: nothing happens.
TEST_F(ENV_TerrainPatches, AWorldWithoutItsSectorMakesNoPatches)
{
    m_pWorld->m_ucVegetationSet = 3;
    EXPECT_TRUE(ENV_fn_bTerrainAfterLoad(m_pWorld));
    EXPECT_EQ(m_pWorld->m_stTerrainPatches.m_ulCount, 0u);
    EXPECT_EQ(ENV_g_pstDefaultTerrainMaterial, nullptr);
}

}  // namespace
}  // namespace kova_test
