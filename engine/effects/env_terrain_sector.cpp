// The terrain list and its default material, the after-load preparation of
// the world's sector (tint, material distances), the view the world, the
// physics and the renderer read, and the height and slope queries.
#include "engine/effects/env_terrain_sector.h"

#include "engine/effects/env_environment.h"
#include "engine/effects/env_vegetation.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <cmath>

// Keeps the terrain sectors in one indexed list, prepares a world's sector after loading and
// answers height and slope queries. A world names its sector by a byte index, m_ucVegetationSet,
// which ENV_fn_pstFindTerrainSector turns into a pointer. The after-load step makes the default
// material, ties the sector to its world and runs ENV_fn_bInitTerrainSector, which ends by
// creating the patches. Both queries read four samples through CellAt and blend them with
// Bilinear, so a height and its slopes agree. The list and the default material last until
// ENV_fn_vFreeTerrainSectorList.
MAT_st_Material* ENV_g_pstDefaultTerrainMaterial = nullptr;
u8 ENV_g_ucTerrainLodEnabled = 1;

namespace {

// The list's 8-byte entries.
struct ListEntry {
    // Each entry owns one reference, taken on registering and given back on unregistering.
    ENV_st_TerrainSector* m_pstSector;
    u32 m_ulIndex;
};
ENG_st_Array s_stList;

// Fetched afresh at each use, so no entry pointer is held across a push or a removal.
ListEntry* Entries()
{
    return ENG_fn_pArrayData<ListEntry>(&s_stList);
}

// The vertex parameters the default material sets (the graph set-up reads
// them as the material's diffuse and specular colours), by id.
constexpr u8 kParamA = 0;
constexpr u8 kParamB = 1;
constexpr u32 kCullClockwise = 2;
constexpr f32 kTintTolerance = 0.000001f;
// Bit of the material's m_ucFlags: the tint was written at least once, so the stored value can be
// compared.
constexpr u8 kTintWritten = 0x01;

}  // namespace

u8 ENV_fn_ucRegisterTerrainSector(void* pSector)
{
    auto* pst = static_cast<ENV_st_TerrainSector*>(pSector);
    if (!pst)
        return ENV_C_ucNoTerrain;
    // The first index no entry holds, counting up from the list's length.
    u32 ulIndex = s_stList.m_ulCount;
    // Every hit restarts the scan, since an earlier entry may hold the raised index. With indices
    // 2 and 1 left after 0 was removed, the search starts at 2, finds it taken and settles on 3;
    // the free 0 is not reused.
    for (bool bTaken = true; bTaken && ulIndex < ENV_C_ucNoTerrain; ) {
        bTaken = false;
        for (u32 i = 0; i < s_stList.m_ulCount; ++i)
            if (Entries()[i].m_ulIndex == ulIndex) {
                bTaken = true;
                ++ulIndex;
                break;
            }
    }
    if (ulIndex >= ENV_C_ucNoTerrain)
        return ENV_C_ucNoTerrain;
    const ListEntry st = {pst, ulIndex};
    if (!ENG_fn_pArrayPush(&s_stList, sizeof(ListEntry), &st))
        return ENV_C_ucNoTerrain;
    // A sector whose count is full stays out of the list.
    static ENG_st_HolderKind s_stKind("ENV: terrain sector");
    if (!ENG_fn_bTakeHolder(&pst->m_uwRefCount, &s_stKind)) {
        // Undoes the push above; the new entry is still the last one, so shortening the count
        // removes exactly it.
        --s_stList.m_ulCount;
        return ENV_C_ucNoTerrain;
    }
    pst->m_ucIndex = static_cast<u8>(ulIndex);
    return pst->m_ucIndex;
}

s32 ENV_fn_lUnregisterTerrainSector(u8 ucIndex)
{
    for (u32 i = 0; i < s_stList.m_ulCount; ++i) {
        if (Entries()[i].m_ulIndex != ucIndex)
            continue;
        ENV_st_TerrainSector* pst = Entries()[i].m_pstSector;
        // The last entry fills the gap, so list order is not kept. Sectors are found by their
        // stored index and not by position, which is why indices stay valid after the move.
        Entries()[i] = Entries()[--s_stList.m_ulCount];
        // The entry is already gone when the reference drops, so a lookup can no longer return a
        // sector that this call may free.
        ENV_fn_vReleaseTerrainSector(pst);
        return static_cast<s32>(s_stList.m_ulCount);
    }
    return -1;
}

void ENV_fn_vFreeTerrainSectorList()
{
    // Each pass removes the entry it names, so the loop ends. The cast loses nothing because
    // registered indices stay below 255.
    while (s_stList.m_ulCount > 0)
        ENV_fn_lUnregisterTerrainSector(static_cast<u8>(Entries()[0].m_ulIndex));
    ENG_fn_vArrayFree(&s_stList);
    if (ENV_g_pstDefaultTerrainMaterial)
        MAT_fn_lReleaseMaterial(ENV_g_pstDefaultTerrainMaterial);
    // Cleared so that a later ENV_fn_pstCreateDefaultTerrainMaterial makes a new material instead
    // of returning the released one.
    ENV_g_pstDefaultTerrainMaterial = nullptr;
    ENV_fn_vReleaseVegetationDeclarations();
}

ENV_st_TerrainSector* ENV_fn_pstFindTerrainSector(u8 ucIndex)
{
    if (ucIndex == ENV_C_ucNoTerrain)
        return nullptr;
    for (u32 i = 0; i < s_stList.m_ulCount; ++i)
        if (Entries()[i].m_ulIndex == ucIndex)
            return Entries()[i].m_pstSector;
    return nullptr;
}

MAT_st_Material* ENV_fn_pstCreateDefaultTerrainMaterial()
{
    if (ENV_g_pstDefaultTerrainMaterial)
        return ENV_g_pstDefaultTerrainMaterial;
    MAT_st_Material* pst = MAT_fn_pstCreateMaterial(1);
    if (!pst)
        return nullptr;
    MAT_fn_vSetLayerCullMode(&pst->m_pstLayers[0], kCullClockwise);
    const f32 afA[4] = {0.0f, 0.0f, 0.0f, 1.0f}, afB[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    MAT_fn_vSetDefaultVSParam(kParamA, &pst->m_pstLayers[0], afA);
    MAT_fn_vSetDefaultVSParam(kParamB, &pst->m_pstLayers[0], afB);
    ++pst->m_uwRefCount;  // the material was just made: this is its first holder
    // The renderer has no terrain graph of its own: the material draws with
    // the standard shaders.
    ENV_g_pstDefaultTerrainMaterial = pst;
    return pst;
}

// ---- the view

void ENV_fn_vFillTerrainView(ENV_st_TerrainSector* pst)
{
    ENV_st_Terrain& v = pst->m_stView;
    // Clears the fields that are not set below. The view copies pointers and sizes, so it must be
    // filled again whenever the sector's arrays or dimensions change.
    v = {};
    v.m_puwHeights = pst->m_puwHeights;
    v.m_pucLayers = pst->m_pucSampleMap;
    // Zero without heights, so the sample count never promises data behind a null pointer.
    v.m_ulGridSamples = pst->m_puwHeights ? pst->m_ulResolution * pst->m_ulResolution : 0;
    v.m_ulShift = pst->m_ulResolutionShift;
    v.m_ulCells = pst->m_ulResolution;
    v.m_ulSamples = pst->m_ulResolution;
    v.m_ulSectors = pst->m_ulTileCount;
    v.m_fCellSize = pst->m_fCellSize;
    v.m_fHeightUnit = pst->m_fHeightUnit;
    v.m_pstVegetationGrid = pst->m_pstVegetation ? pst->m_pstVegetation->m_pstRequests : nullptr;
}

const ENV_st_Terrain* ENV_fn_pstGetWorldTerrain(const WOR_st_World* pWorld)
{
    const ENV_st_TerrainSector* pst = pWorld ? ENV_fn_pstFindTerrainSector(pWorld->m_ucVegetationSet) : nullptr;
    // Points into the sector itself, so it must not be used after the sector is freed.
    return pst ? &pst->m_stView : nullptr;
}

// ---- preparation

bool ENV_fn_bTerrainAfterLoad(WOR_st_World* pstWorld)
{
    ENV_st_TerrainSector* pst = pstWorld ? ENV_fn_pstFindTerrainSector(pstWorld->m_ucVegetationSet) : nullptr;
    if (!pst)
        return true;
    ENV_fn_pstCreateDefaultTerrainMaterial();
    // Must come before the preparation, which creates patches only for a sector that knows its
    // world.
    pst->m_pstWorld = pstWorld;
    return ENV_fn_bInitTerrainSector(pst);
}

void ENV_fn_vBuildTerrainPatches()
{
    ENV_fn_bTerrainAfterLoad(WOR_g_CurrentWorld);
}

bool ENV_fn_bInitTerrainSector(ENV_st_TerrainSector* pst)
{
    // A sector without heights or tiles counts as success and is left untouched; false can only
    // come from patch creation.
    if (!pst || !pst->m_puwHeights || pst->m_stTiles.m_ulCount == 0)
        return true;
    ENV_fn_vBuildTileNodes(pst);
    ENV_fn_vComputeTileHeights(pst, &pst->m_stTileRect);
    ENV_fn_vComputeTileErrors(pst, &pst->m_stTileRect);
    ENV_fn_vComputeSectorHeightRange(pst);
    ENV_fn_vApplySectorTint(pst);
    ENV_fn_vSetTileMaterialLod(pst);
    return pst->m_pstWorld ? ENV_fn_bCreateTerrainPatches(pst->m_pstWorld) : true;
}

void ENV_fn_vApplySectorTint(ENV_st_TerrainSector* pst)
{
    const f32 s = pst->m_fTintScale;
    // The scale applies to the three colour parts and leaves the fourth alone: tint (1, 0.8, 0.6)
    // with scale 0.5 and W 1 gives (0.5, 0.4, 0.3, 1).
    const f32 afTint[4] = {pst->m_afTint[0] * s, pst->m_afTint[1] * s, pst->m_afTint[2] * s, pst->m_fTintW};
    for (u32 t = 0; t < pst->m_stTiles.m_ulCount; ++t) {
        MAT_st_Material* pstMaterial = ENG_fn_pArrayData<ENV_st_TerrainTile>(&pst->m_stTiles)[t].m_pstMaterial;
        if (!pstMaterial || pstMaterial->m_ucLayerCount == 0)
            continue;
        MAT_st_Layer* pstLayer = &pstMaterial->m_pstLayers[0];
        // Tiles may share a material. The first visit always writes; later ones compare first and
        // skip a parameter that already holds the tint, while a missing parameter counts as
        // different and is written.
        if (pstMaterial->m_ucFlags & kTintWritten) {
            const MAT_st_ParamEntry* pstParam = MAT_fn_pstFindVSParam(pstLayer, kParamA);
            f32 afNow[4] = {};
            // A parameter with a raw array is read from there, otherwise from its four constants.
            if (pstParam && pstParam->m_pfRaw)
                std::copy(pstParam->m_pfRaw, pstParam->m_pfRaw + 4, afNow);
            else if (pstParam)
                for (u32 i = 0; i < 4; ++i)
                    afNow[i] = pstParam->m_astValues[i].m_fConstant;
            bool bEqual = pstParam != nullptr;
            for (u32 i = 0; bEqual && i < 4; ++i)
                bEqual = std::fabs(afNow[i] - afTint[i]) <= kTintTolerance;
            if (bEqual)
                continue;
        }
        pstMaterial->m_ucFlags |= kTintWritten;
        MAT_fn_vSetDefaultVSParam(kParamA, pstLayer, afTint);
    }
}

void ENV_fn_vSetTileMaterialLod(ENV_st_TerrainSector* pst)
{
    // Based on samples per tile: 256 samples over 8 tiles give 32, so the second start distance is
    // 35.2.
    const f32 fSecond = static_cast<f32>(ENV_fn_ulTileSamples(pst)) * 1.1f;
    for (u32 t = 0; t < pst->m_stTiles.m_ulCount; ++t) {
        const ENV_st_TerrainTile& st = ENG_fn_pArrayData<ENV_st_TerrainTile>(&pst->m_stTiles)[t];
        if (st.m_ucHole || !st.m_pstMaterial || !st.m_pstMaterial->m_pstGraph)
            continue;
        // The distances belong to the graph, so every material using the same graph sees this
        // write.
        f32* pf = st.m_pstMaterial->m_pstGraph->m_afStartDistances;
        pf[0] = 0.0f;
        pf[1] = fSecond;
        pf[2] = pf[3] = 9999.0f;
    }
}

// ---- queries

u16 ENV_fn_uwSampleHeight(const ENV_st_TerrainSector* pst, s32 lX, s32 lY)
{
    if (!pst->m_puwHeights || pst->m_ulResolution == 0)
        return 0;
    // The zero-resolution test above keeps this from becoming -1, which would give std::clamp an
    // upper bound below its lower one.
    const s32 lLast = static_cast<s32>(pst->m_ulResolution) - 1;
    const u32 x = static_cast<u32>(std::clamp(lX, 0, lLast)), y = static_cast<u32>(std::clamp(lY, 0, lLast));
    // The shift stands for a multiplication by the row pitch. For 256 samples and shift 8, (300,
    // -2) clamps to (255, 0) and reads entry 255.
    return pst->m_puwHeights[x + (y << pst->m_ulResolutionShift)];
}

namespace {

// The four corner heights in world units, first digit along x and second along y, the position
// between them, and the reciprocal of the cell size.
struct Cell {
    f32 h00, h10, h01, h11, fx, fy, d;
};

Cell CellAt(const ENV_st_TerrainSector* pst, f32 fX, f32 fY)
{
    Cell c{};
    c.d = 1.0f / pst->m_fCellSize;
    // A point far outside (or NaN) reads the edge samples: it is brought
    // just outside the grid before it becomes a sample index.
    const f32 fLimit = static_cast<f32>(pst->m_ulResolution) + 1.0f;
    // Written so that NaN fails the first comparison and becomes -1. Limiting the float first
    // matters because converting an out-of-range float to an integer is undefined.
    const auto Clamp = [fLimit](f32 f) { return f > -1.0f ? (f < fLimit ? f : fLimit) : -1.0f; };
    // With cell size 2, fX = 7 gives u = 3.5: samples 3 and 4 with fx = 0.5.
    const f32 u = Clamp(fX * c.d), v = Clamp(fY * c.d);
    const s32 x0 = static_cast<s32>(u), y0 = static_cast<s32>(v);
    c.fx = u - static_cast<f32>(x0);
    c.fy = v - static_cast<f32>(y0);
    // A negative cell's next sample is the first one.
    const s32 x1 = x0 < 0 ? 0 : x0 + 1, y1 = y0 < 0 ? 0 : y0 + 1;
    // Turns raw 16-bit heights into world units, so slopes can divide by a world-unit cell size.
    const f32 s = pst->m_fHeightScale;
    c.h00 = ENV_fn_uwSampleHeight(pst, x0, y0) * s;
    c.h10 = ENV_fn_uwSampleHeight(pst, x1, y0) * s;
    c.h01 = ENV_fn_uwSampleHeight(pst, x0, y1) * s;
    c.h11 = ENV_fn_uwSampleHeight(pst, x1, y1) * s;
    return c;
}

f32 Bilinear(const Cell& c)
{
    // Blends along x on both rows, then along y. Corners 10, 20, 30, 40 (h00, h10, h01, h11) with
    // fx 0.5 and fy 0.25 give 0.75 x 15 + 0.25 x 35 = 20.
    return (1.0f - c.fy) * ((1.0f - c.fx) * c.h00 + c.fx * c.h10) + c.fy * ((1.0f - c.fx) * c.h01 + c.fx * c.h11);
}

}  // namespace

f32 ENV_fn_fSampleHeight(const ENV_st_TerrainSector* pst, f32 fX, f32 fY)
{
    return pst ? Bilinear(CellAt(pst, fX, fY)) : 0.0f;
}

void ENV_fn_vSampleHeightAndSlope(const ENV_st_TerrainSector* pst, f32 fX, f32 fY, f32* pfHeight, f32* pfSlopeY,
                                  f32* pfSlopeX)
{
    if (!pst) {
        *pfHeight = *pfSlopeY = *pfSlopeX = 0.0f;
        return;
    }
    // Each slope is the height drop across the cell, blended between its two opposite edges and
    // divided by the cell size. It is positive where the ground falls towards the larger
    // coordinate: a drop of 2 along x over a cell of 2 gives atan(1), about 0.785.
    const Cell c = CellAt(pst, fX, fY);
    *pfHeight = Bilinear(c);
    *pfSlopeX = std::atan2(((c.h00 - c.h10) * (1.0f - c.fy) + (c.h01 - c.h11) * c.fy) * c.d, 1.0f);
    *pfSlopeY = std::atan2(c.d * ((c.h00 - c.h01) * (1.0f - c.fx) + (c.h10 - c.h11) * c.fx), 1.0f);
}
