#pragma once
// Vegetation tests over a loaded sector: the terrain fixture with the
// grass options kept and restored, a camera to look from, and a block of
// cells of one size written with the terrain writer, each cell at its
// slot's place, its stored index the slot + 1.
#include "engine/effects/env_environment.h"
#include "engine/effects/env_vegetation.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "tests/engine/effects/env_terrain_fixture.h"

#include <vector>

namespace kova_test {

class ENV_VegetationTest : public ENV_TerrainTest {
protected:
    void SetUp() override
    {
        ENV_TerrainTest::SetUp();
        m_afSaved[0] = ENV_g_fGrassDensityScale;
        m_afSaved[1] = ENV_g_fGrassFadeDistanceScale;
        m_bSavedCollision = ENV_g_bGrassCollision;
        m_stCamera.m_pstTransform = &m_stPlacement;
        m_stCamera.m_fFieldOfView = 1.5707963f;
        m_stCamera.m_fFar = 1000.0f;
        m_stViewport.m_pstCamera = &m_stCamera;
        Look(0.0f, 0.0f);
    }
    void TearDown() override
    {
        ENV_g_fGrassDensityScale = m_afSaved[0];
        ENV_g_fGrassFadeDistanceScale = m_afSaved[1];
        ENV_g_bGrassCollision = m_bSavedCollision;
        ENV_g_bVegetationSettingsChanged = 0;
        ENV_TerrainTest::TearDown();
    }
    // The camera at (x, y, 10).
    void Look(f32 x, f32 y)
    {
        m_stPlacement = {};
        for (u32 i = 0; i < 4; ++i)
            m_stPlacement.m[i][i] = 1.0f;
        m_stPlacement.m[3][0] = x;
        m_stPlacement.m[3][1] = y;
        m_stPlacement.m[3][2] = 10.0f;
    }
    // A 64 x 64 sector of flat height h whose block has cells of the size
    // given in the slots given, every map byte of a cell the one given
    // (8 x 8 pattern points, maps of 4 x 4 unless said otherwise).
    struct Slot {
        u32 m_ulSlot;
        u8 m_ucMapByte;
    };
    static KovaTools::TerrainSector WithCells(u32 ulCellSize, const std::vector<Slot>& astSlots, u16 uwHeight = 0)
    {
        KovaTools::TerrainSector s = Sector(8);
        s.heights = KovaTools::FlatHeights(64, uwHeight);
        s.vegetation = 1;
        KovaTools::VegetationBlock& b = s.vegetationBlock;
        b.cellSize = ulCellSize;
        const u32 ulSide = 64 / ulCellSize;
        for (const Slot& st : astSlots) {
            KovaTools::VegetationCell c;
            c.slot = st.m_ulSlot;
            c.index = st.m_ulSlot + 1;
            c.originX = static_cast<f32>(ulCellSize * (st.m_ulSlot % ulSide));
            c.originY = static_cast<f32>(ulCellSize * (st.m_ulSlot / ulSide));
            c.map.assign(b.mapResolution * b.mapResolution, st.m_ucMapByte);
            b.cells.push_back(c);
        }
        return s;
    }
    ENV_st_Vegetation* Block(const KovaTools::TerrainSector& s)
    {
        m_pstSector = LoadSector(s);
        return m_pstSector ? m_pstSector->m_pstVegetation : nullptr;
    }
    static ENV_st_VegetationCell* CellAt(const ENV_st_Vegetation* pst, u32 ulSlot)
    {
        return ulSlot < pst->m_ulCellSlots ? pst->m_ppstCells[ulSlot] : nullptr;
    }
    // The slots of the visible list in its order.
    static std::vector<u32> VisibleSlots(const ENV_st_Vegetation* pst)
    {
        std::vector<u32> a;
        for (u32 i = 0; i < pst->m_stVisible.m_ulCount; ++i) {
            const ENV_st_VegetationCell* c = ENG_fn_pArrayData<ENV_st_VegetationCell*>(&pst->m_stVisible)[i];
            const u32 ulSide = pst->m_ulCellsPerSide;
            a.push_back(static_cast<u32>(c->m_fOriginX) / pst->m_ulCellSize +
                        ulSide * (static_cast<u32>(c->m_fOriginY) / pst->m_ulCellSize));
        }
        return a;
    }
    // One frame of the block: collection from the camera, then the update.
    void Frame(ENV_st_Vegetation* pst, f32 fDt)
    {
        ENV_fn_vCollectVisibleCells(pst, 64.0f, 64.0f, &m_stViewport);
        ENV_fn_vUpdateVegetation(pst, fDt);
    }

    ENV_st_TerrainSector* m_pstSector = nullptr;
    MTH_st_Matrix m_stPlacement{};
    REN_st_Camera m_stCamera{};
    REN_st_Viewport m_stViewport{};
    f32 m_afSaved[2] = {1.0f, 1.0f};
    u8 m_bSavedCollision = 1;
};

// Map byte of a layer, a density and a shade.
constexpr u8 GrassByte(u32 ulLayer, u32 ulDensity, u32 ulShade = 0)
{
    return static_cast<u8>((ulShade << ENV_C_ulVegetationShadeShift) | (ulLayer << ENV_C_ulVegetationLayerShift) |
                           ulDensity);
}

}  // namespace kova_test
