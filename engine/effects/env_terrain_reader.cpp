// The terrain sector resource: its stream read field by field, the
// requests of its materials once it has been read whole, and its release.
#include "engine/effects/env_terrain_sector.h"

#include "engine/effects/env_vegetation.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shd_named_textures.h"
#include "engine/world/col_module.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Tile record versions that carry the hole flag and the material key, the
// layer mask, the render flags.
constexpr u32 kTileWithHole = 2;
constexpr u32 kTileWithLayerMask = 3;
constexpr u32 kTileWithRenderFlags = 4;
// Sector versions: tile records in the tile loop, tile records after the
// sample map, the index array, the tint, the vegetation byte, the patch LOD,
// one skipped reference instead of two.
constexpr u32 kTilesInLoop = 4;
constexpr u32 kTilesAfterHeights = 2;
constexpr u32 kWithIndexArray = 3;
constexpr u32 kWithTint = 5;
constexpr u32 kWithVegetation = 6;
constexpr u32 kWithPatchLod = 7;
constexpr u32 kOneSkippedReference = 8;
// world height = raw height x unit x this.
constexpr u32 kHeightScaleBits = 0x3B800080;

void SetTileDefaults(ENV_st_TerrainTile* pst)
{
    std::memset(pst, 0, sizeof *pst);
    pst->m_ucLevel = ENV_C_ulTerrainLevels - 1;
    std::memset(pst->m_aucNeighbourLevels, ENV_C_ucNoNeighbour, sizeof pst->m_aucNeighbourLevels);
    std::memset(pst->m_aucChannelMap, ENV_C_ucNoChannel, sizeof pst->m_aucChannelMap);
    pst->m_ulMaterialKey = BIG_C_ulNoKey;
    pst->m_ulLayerMask = 1;
}

bool ReadTileRecords(ENV_st_TerrainSector* pst, LOA_st_LoadBuffer* pBuffer)
{
    const u32 n = pst->m_ulTileCount;
    for (u32 i = 0; i < n; ++i)
        for (u32 j = 0; j < n; ++j)
            ENV_fn_vReadTerrainTile(ENV_fn_pstTile(pst, j, i), pBuffer);
    return !LOA_fn_bIsOverrun(pBuffer);
}

bool ReadTail(ENV_st_TerrainSector* pst, LOA_st_LoadBuffer* pBuffer, s32 lIndex);

void FreeVegetation(ENV_st_TerrainSector* pst)
{
    ENV_fn_vFreeVegetation(pst->m_pstVegetation);
    ENG_fn_vAlignedFree16(pst->m_pstVegetation);
    pst->m_pstVegetation = nullptr;
}

// R a power of two, n dividing it, tiles of a size the meshes can hold.
bool CheckSize(s32 lIndex, u32 R, u32 n)
{
    if (R == 0 || !std::has_single_bit(R)) {
        ENV_fn_vRefuseSector(lIndex, "its resolution %u is not a power of two", R);
        return false;
    }
    if (n == 0 || n > R || R % n != 0 || n > 256) {
        ENV_fn_vRefuseSector(lIndex, "its tile count %u does not divide its resolution", n);
        return false;
    }
    const u32 S = R / n;
    if (S < ENV_C_ulMinTileSamples || S > ENV_C_ulMaxTileSamples) {
        ENV_fn_vRefuseSector(lIndex, "its tiles of %u samples cannot be meshed", S);
        return false;
    }
    return true;
}

}  // namespace

void ENV_fn_vRefuseSector(s32 lIndex, const char* szFormat, u32 ulValue)
{
    char szWhy[160];
    std::snprintf(szWhy, sizeof szWhy, szFormat, ulValue);
    LOA_fn_vReportRefusedEntry(lIndex, ENV_C_uwTypeTerrainSector, szWhy);
}

void ENV_fn_vSetTerrainSectorDefaults(ENV_st_TerrainSector* pst)
{
    std::memset(static_cast<void*>(pst), 0, sizeof *pst);
    pst->m_ucIndex = ENV_C_ucNoTerrain;
    pst->m_alUnset[0] = pst->m_alUnset[1] = -1;
    pst->m_fLodErrorFactor = 1.0f;
    pst->m_fCellSize = 1.0f;
    pst->m_fHeightUnit = 1.0f;
    pst->m_fHeightScale = std::bit_cast<f32>(kHeightScaleBits);
    pst->m_ulGraphObjectsKey = BIG_C_ulNoKey;
    pst->m_ulVersion = ENV_C_ulNewestTerrainVersion;
    pst->m_afTint[0] = pst->m_afTint[1] = pst->m_afTint[2] = 1.0f;
    pst->m_fTintScale = 0.1f;
    pst->m_fTintW = 50.0f;
    pst->m_ulPatchLod = 150;
}

void ENV_fn_vReadTerrainTile(ENV_st_TerrainTile* pst, LOA_st_LoadBuffer* pBuffer)
{
    const u32 T = LOA_fn_ulReadInt(pBuffer);
    pst->m_ulFlags = LOA_fn_ulReadInt(pBuffer);
    pst->m_uwAverageHeight = LOA_fn_uwReadShort(pBuffer);
    pst->m_uwMinHeight = LOA_fn_uwReadShort(pBuffer);
    pst->m_uwMaxHeight = LOA_fn_uwReadShort(pBuffer);
    for (u8& uc : pst->m_aucChannelTextures)
        uc = LOA_fn_ucReadByte(pBuffer);
    if (T >= kTileWithHole) {
        pst->m_ucHole = LOA_fn_ucReadByte(pBuffer) ? 1 : 0;
        pst->m_ulMaterialKey = LOA_fn_ulReadReference(pBuffer);
    }
    if (T >= kTileWithLayerMask)
        pst->m_ulLayerMask = LOA_fn_ulReadInt(pBuffer);
    if (T >= kTileWithRenderFlags)
        pst->m_ucRenderFlags = LOA_fn_ucReadByte(pBuffer);
}

bool ENV_fn_bReadTerrainSector(ENV_st_TerrainSector* pst, LOA_st_LoadBuffer* pBuffer, s32 lIndex)
{
    const u32 V = LOA_fn_ulReadInt(pBuffer);
    const u32 R = LOA_fn_ulReadInt(pBuffer);
    const u32 n = LOA_fn_ulReadInt(pBuffer);
    if (LOA_fn_bIsOverrun(pBuffer)) {
        LOA_fn_vReportDamagedEntry(lIndex, ENV_C_uwTypeTerrainSector);
        return false;
    }
    if (V > ENV_C_ulNewestTerrainVersion) {
        LOA_fn_vReportNewerVersion("terrain sector", V, ENV_C_ulNewestTerrainVersion);
        return false;
    }
    if (!CheckSize(lIndex, R, n))
        return false;
    pst->m_ulVersion = V;
    pst->m_ulResolution = R;
    pst->m_ulTileCount = n;
    pst->m_ulResolutionShift = R <= 1 ? 0 : static_cast<u32>(std::bit_width(R - 1));

    // 2. The graph-object list's key, after one or two references.
    for (u32 k = V >= kOneSkippedReference ? 1 : 2; k > 0; --k)
        LOA_fn_ulReadReference(pBuffer);
    pst->m_ulGraphObjectsKey = LOA_fn_ulReadReference(pBuffer);
    // 3.
    pst->m_fCellSize = LOA_fn_fReadFloat(pBuffer);
    pst->m_fHeightUnit = LOA_fn_fReadFloat(pBuffer);
    pst->m_fHeightScale = pst->m_fHeightUnit * std::bit_cast<f32>(kHeightScaleBits);
    pst->m_fLodErrorFactor = LOA_fn_fReadFloat(pBuffer);
    if (!(pst->m_fCellSize > 0.0f) || !std::isfinite(pst->m_fCellSize)) {
        ENV_fn_vRefuseSector(lIndex, "its cell size is not a positive number", 0);
        return false;
    }
    // 4. The tiles.
    if (!ENG_fn_bArrayResize(&pst->m_stTiles, sizeof(ENV_st_TerrainTile), n * n)) {
        ENV_fn_vRefuseSector(lIndex, "its %u tiles cannot be held", n * n);
        return false;
    }
    pst->m_stTiles.m_ulCount = n * n;
    for (u32 i = 0; i < n; ++i)
        for (u32 j = 0; j < n; ++j) {
            ENV_st_TerrainTile* pstTile = ENV_fn_pstTile(pst, j, i);
            SetTileDefaults(pstTile);
            if (V < kTilesInLoop)
                pstTile->m_ulMaterialKey = LOA_fn_ulReadReference(pBuffer);
            else
                ENV_fn_vReadTerrainTile(pstTile, pBuffer);
        }
    // 5. The heights, 6. the sample map when the entry holds one (zeros
    // otherwise: the meshes read it).
    const u64 ullSamples = u64(R) * R;
    if (!LOA_fn_bFits(pBuffer, ullSamples * 2)) {
        LOA_fn_vReportDamagedEntry(lIndex, ENV_C_uwTypeTerrainSector);
        return false;
    }
    pst->m_puwHeights = ENG_fn_pNewZeroed16<u16>(ullSamples);
    pst->m_pucSampleMap = ENG_fn_pNewZeroed16<u8>(ullSamples);
    if (!pst->m_puwHeights || !pst->m_pucSampleMap) {
        ENV_fn_vRefuseSector(lIndex, "its %u samples cannot be held", static_cast<u32>(ullSamples));
        return false;
    }
    for (u64 i = 0; i < ullSamples; ++i)
        pst->m_puwHeights[i] = LOA_fn_uwReadShort(pBuffer);
    // An entry that ends with its heights keeps the defaults of all that
    // would follow.
    const bool bEnded = LOA_fn_ulRemaining(pBuffer) == 0;
    if (!bEnded)
        LOA_fn_vReadBytes(pBuffer, pst->m_pucSampleMap, static_cast<u32>(ullSamples));
    // 7.
    pst->m_stTileRect = {0, 0, n - 1, n - 1};
    // 8. to 12.
    if (!bEnded && !ReadTail(pst, pBuffer, lIndex))
        return false;
    if (LOA_fn_bIsOverrun(pBuffer)) {
        LOA_fn_vReportDamagedEntry(lIndex, ENV_C_uwTypeTerrainSector);
        return false;
    }
    // 13. Whole: the graph objects and the materials are requested.
    u32 ulRequests = 1;
    for (u32 t = 0; t < n * n; ++t)
        ulRequests += ENG_fn_pArrayData<ENV_st_TerrainTile>(&pst->m_stTiles)[t].m_ucHole == 0;
    ENV_fn_vRequestSectorMaterial(ulRequests, pst);
    if (pst->m_pstVegetation)
        ENV_fn_vRequestVegetationModels(pst->m_pstVegetation);
    ENV_fn_vFillTerrainView(pst);
    return true;
}

namespace {

// Steps 8 to 12: what follows the sample map.
bool ReadTail(ENV_st_TerrainSector* pst, LOA_st_LoadBuffer* pBuffer, s32 lIndex)
{
    const u32 V = pst->m_ulVersion;
    if ((V == kTilesAfterHeights || V == kWithIndexArray) && !ReadTileRecords(pst, pBuffer)) {
        LOA_fn_vReportDamagedEntry(lIndex, ENV_C_uwTypeTerrainSector);
        return false;
    }
    if (V >= kWithIndexArray && !COL_fn_bLoadIndexArray(pBuffer, &pst->m_stIndexArray)) {
        LOA_fn_vReportDamagedEntry(lIndex, ENV_C_uwTypeTerrainSector);
        return false;
    }
    if (V >= kWithTint) {
        for (f32& f : pst->m_afTint)
            f = LOA_fn_fReadFloat(pBuffer);
        pst->m_fTintScale = LOA_fn_fReadFloat(pBuffer);
        pst->m_fTintW = LOA_fn_fReadFloat(pBuffer);
    }
    if (V >= kWithVegetation) {
        FreeVegetation(pst);
        if (LOA_fn_ucReadByte(pBuffer) != 0) {
            pst->m_pstVegetation = ENG_fn_pNewZeroed16<ENV_st_Vegetation>();
            if (!pst->m_pstVegetation)
                return false;
            ENV_fn_vInitVegetationLayers(pst, pst->m_pstVegetation);
            if (!ENV_fn_vReadVegetation(pst->m_pstVegetation, pBuffer, lIndex)) {
                if (LOA_fn_bIsOverrun(pBuffer))
                    LOA_fn_vReportDamagedEntry(lIndex, ENV_C_uwTypeTerrainSector);
                return false;
            }
        }
    }
    if (V >= kWithPatchLod)
        pst->m_ulPatchLod = LOA_fn_ulReadInt(pBuffer);
    return true;
}

}  // namespace

void ENV_fn_vRequestSectorMaterial(u32, ENV_st_TerrainSector* pst)
{
    // The load group the requests would be counted in completes with nothing
    // to do, so none is opened: opening one would give up the uses of a
    // group the world's own requests may still be taking.
    pst->m_pstGraphObjects = nullptr;
    // Only a named-texture list is the sector's to hold: a key naming any
    // other resource (a tile's material, a texture, the sector itself)
    // leaves it to its own holders. The list has no count of its own, so
    // each sector keeps a loader reference in its first word.
    const BIG_Key ulKey = pst->m_ulGraphObjectsKey;
    if (ulKey == BIG_C_ulNoKey || BIG_fn_lKeyToIndex(ulKey) < 0 ||
        BIG_fn_uwGetKeyType(ulKey) != SHD_C_uwTypeNamedTextureList ||
        !LOA_fn_bResolveReference(ulKey, reinterpret_cast<void**>(&pst->m_pstGraphObjects), 1))
        pst->m_ulGraphObjectsKey = BIG_C_ulNoKey;
    const u32 n = pst->m_ulTileCount;
    for (u32 i = 0; i < n; ++i)
        for (u32 j = 0; j < n; ++j) {
            ENV_st_TerrainTile* pstTile = ENV_fn_pstTile(pst, j, i);
            if (pstTile->m_ucHole)
                continue;
            pstTile->m_pstMaterial = nullptr;
            // The tile draws and releases what it holds as a material: a key
            // naming a texture, a mesh or the sector itself is no material.
            if (pstTile->m_ulMaterialKey != BIG_C_ulNoKey &&
                BIG_fn_uwGetKeyType(pstTile->m_ulMaterialKey) == MAT_C_uwTypeMaterial &&
                LOA_fn_bResolveReference(pstTile->m_ulMaterialKey, reinterpret_cast<void**>(&pstTile->m_pstMaterial),
                                         1))
                continue;
            Trov::LogF(Trov::LogWarning,
                       "The material of sector (%ld,%ld) could not be loaded from the bigfile and the default terrain "
                       "material will be used instead.\n",
                       static_cast<long>(j), static_cast<long>(i));
            pstTile->m_ulMaterialKey = BIG_C_ulNoKey;
        }
}

void* ENV_fn_pstLoadTerrainSector(s32 lIndex, void*, u32, u32)
{
    const u32 ulSize = BIG_fn_ulOpenEntry(lIndex);
    auto* pst = ENG_fn_pNewZeroed16<ENV_st_TerrainSector>();
    if (!pst)
        return nullptr;
    ENV_fn_vSetTerrainSectorDefaults(pst);
    if (ulSize == 0)
        return pst;
    if (!ENV_fn_bReadTerrainSector(pst, BIG_fn_pGetLoadBuffer(), lIndex)) {
        ++pst->m_uwRefCount;  // the sector was just made: this is its only holder
        ENV_fn_vReleaseTerrainSector(pst);
        return nullptr;
    }
    return pst;
}

void ENV_fn_vReleaseTerrainSector(void* pSector)
{
    auto* pst = static_cast<ENV_st_TerrainSector*>(pSector);
    if (!pst)
        return;
    if (pst->m_uwRefCount > 0 && --pst->m_uwRefCount > 0)
        return;
    for (u32 t = 0; t < pst->m_stTiles.m_ulCount; ++t) {
        ENV_st_TerrainTile& st = ENG_fn_pArrayData<ENV_st_TerrainTile>(&pst->m_stTiles)[t];
        if (st.m_pstMaterial)
            MAT_fn_lReleaseMaterial(st.m_pstMaterial);
    }
    ENG_fn_vArrayFree(&pst->m_stNodes);
    ENG_fn_vArrayFree(&pst->m_stVisibleNodes);
    ENG_fn_vArrayFree(&pst->m_stQuadNodes);
    ENG_fn_vArrayFree(&pst->m_stTiles);
    ENG_fn_vAlignedFree16(pst->m_puwHeights);
    ENG_fn_vAlignedFree16(pst->m_pucSampleMap);
    // Sectors sharing the list each hold one loader reference: the last one
    // frees it.
    if (SHD_st_NamedTextureList* pList = pst->m_pstGraphObjects) {
        if (pList->m_uwLoaderCount > 0)
            --pList->m_uwLoaderCount;
        if (pList->m_uwLoaderCount == 0)
            SHD_fn_vReleaseNamedTextureList(pList);
    }
    pst->m_pstGraphObjects = nullptr;
    BIG_fn_bForgetObject(pst);
    ENG_fn_vArrayFree(&pst->m_stIndexArray);
    FreeVegetation(pst);
    ENG_fn_vAlignedFree16(pst);
}
