#pragma once
// Terrain sector tests: the effects fixture (a driver on the headless device,
// the texture, material, graph-material and effect types registered) with
// the named texture lists, archives built with the terrain writer, and
// every sector a test loaded, the terrain list and its default material
// released after it.
#include "engine/effects/env_terrain_sector.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/graphicdxkit/shaders/shd_named_textures.h"
#include "tests/engine/effects/par_fixture.h"
#include "tools/lib/geometry_writer.h"
#include "tools/lib/terrain_writer.h"

#include <vector>

namespace kova_test {

constexpr BIG_Key kSector = 0x8429;
constexpr BIG_Key kTileMaterial = 0x1336, kTileGraph = 0x1971, kGraphObjects = 0x2109;

class ENV_TerrainTest : public PAR_Test {
protected:
    void SetUp() override
    {
        PAR_Test::SetUp();
        LOA_fn_lRegisterType(&SHD_fn_pstLoadNamedTextureList, SHD_C_uwTypeNamedTextureList);
    }
    void TearDown() override
    {
        for (GDRV_st_Geometry* p : m_apGeometries)
            GDRV_fn_sReleaseGeometry(p);
        m_apGeometries.clear();
        for (ENV_st_TerrainSector* pst : m_apstSectors)
            ENV_fn_vReleaseTerrainSector(pst);
        m_apstSectors.clear();
        ENV_fn_vFreeTerrainSectorList();
        PAR_Test::TearDown();
    }

    // The tile material (with a graph material of its own) and the
    // graph-object list.
    void AddTileMaterial()
    {
        KovaTools::MaterialResource m;
        m.layers.emplace_back();
        m.flagsByte = 0x02;
        m.graphKey = kTileGraph;
        m_oWriter.Add(kTileMaterial, MAT_C_uwTypeMaterial, KovaTools::MakeMaterialEntry(m));
        m_oWriter.Add(kTileGraph, SHD_C_uwTypeGraphMaterial,
                      KovaTools::MakeGraphMaterialEntry(KovaTools::MakeEmptyGraphMaterial(1)));
        m_oWriter.Add(kGraphObjects, SHD_C_uwTypeNamedTextureList, KovaTools::MakeNamedTextureListEntry({}));
    }
    // The sector alone with its material in an archive, loaded with one
    // reference (released after the test); null when refused.
    ENV_st_TerrainSector* LoadSector(const KovaTools::TerrainSector& s)
    {
        return LoadSectorEntry(KovaTools::MakeTerrainSectorEntry(s));
    }
    ENV_st_TerrainSector* LoadSectorEntry(const KovaTools::Bytes& entry)
    {
        AddTileMaterial();
        m_oWriter.Add(kSector, ENV_C_uwTypeTerrainSector, entry);
        if (!OpenMain(m_oWriter))
            return nullptr;
        auto* pst = static_cast<ENV_st_TerrainSector*>(Load(kSector, 1));
        if (pst)
            m_apstSectors.push_back(pst);
        return pst;
    }
    // A 64 x 64 sector of 4 x 4 tiles, tile 5 a hole, every other tile the
    // tile material; the graph-object list named.
    static KovaTools::TerrainSector Sector(u32 ulVersion = 8)
    {
        KovaTools::TerrainSector s = KovaTools::MakeTerrainSector(ulVersion, 64, 4, kTileMaterial, 5);
        s.graphObjects = kGraphObjects;
        return s;
    }
    // A loaded sector with its tile statistics, each tile with an element
    // of its own to build its mesh into (as its patch's visual would give).
    ENV_st_TerrainSector* Prepared(const KovaTools::TerrainSector& s)
    {
        ENV_st_TerrainSector* pst = LoadSector(s);
        if (!pst)
            return nullptr;
        ENV_fn_vBuildTileNodes(pst);
        ENV_fn_vComputeTileHeights(pst, &pst->m_stTileRect);
        ENV_fn_vComputeTileErrors(pst, &pst->m_stTileRect);
        ENV_fn_vComputeSectorHeightRange(pst);
        for (u32 t = 0; t < pst->m_stTiles.m_ulCount; ++t) {
            GDRV_st_Geometry* g = GDRV_fn_pstAllocGeometry(1, 1);
            EXPECT_NE(g, nullptr);
            if (!g)
                return nullptr;
            g->m_uwRefCount = 1;
            m_apGeometries.push_back(g);
            ENG_fn_pArrayData<ENV_st_TerrainTile>(&pst->m_stTiles)[t].m_pstElement = &g->m_astElements[0];
        }
        return pst;
    }
    static GDRV_st_Mesh* MeshOf(const ENV_st_TerrainSector* pst, u32 j, u32 i)
    {
        return ENV_fn_pstTile(pst, j, i)->m_pstElement->m_pstMesh;
    }

    // Hands the sector over to the terrain list (which then holds it).
    u8 Register(ENV_st_TerrainSector* pst)
    {
        const u8 uc = ENV_fn_ucRegisterTerrainSector(pst);
        std::erase(m_apstSectors, pst);
        ENV_fn_vReleaseTerrainSector(pst);
        return uc;
    }

    std::vector<ENV_st_TerrainSector*> m_apstSectors;
    std::vector<GDRV_st_Geometry*> m_apGeometries;
};

}  // namespace kova_test
