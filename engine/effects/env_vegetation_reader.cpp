// The vegetation block's defaults and stored format (versions 1 to 10), its
// cell grid and shared point pattern, and its release. A stored cell slot
// outside the grid or a cell record of more than four layers has no place
// in the block: the block is refused, and its sector with it.
#include "engine/effects/env_vegetation.h"

#include "engine/effects/env_environment.h"
#include "engine/effects/env_terrain_sector.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <new>
#include <cmath>
#include <utility>
#include "trov/core/trov_float_cast.h"

namespace {

// Versions: wind, extra words and disturbable byte, kept counts, use-LOD
// byte, flag byte, shade and importance, thresholds.
constexpr u32 kWithWind = 2;
constexpr u32 kWithSlopeAlign = 3;
constexpr u32 kWithExtra = 4;
constexpr u32 kConvertedMaps = 5;  // maps of older versions are converted
// Only blocks of exactly this version keep the counts stored with their cells; for the others
// ReadCell counts again from the map.
constexpr u32 kKeptCounts = 5;
constexpr u32 kWithUseLod = 7;
constexpr u32 kWithFlags = 8;
constexpr u32 kWithShade = 9;
constexpr u32 kWithThresholds = 10;
constexpr u32 kSkippedLayerBytes = 8;
// More slots than this is no grid a sector of the reader's sizes can have.
constexpr u64 kMaxCellSlots = 1u << 20;

// Gives a layer the values it keeps when an older block does not store them. A model reference of
// -1 means no model.
void SetLayerDefaults(ENV_st_VegetationLayer* pst)
{
    *pst = {};
    pst->m_lModelReference = -1;
    pst->m_fScale = pst->m_fHeightScale = 1.0f;
    pst->m_fSizeJitter = 0.1f;
    pst->m_fPositionJitter = 0.5f;
    pst->m_aulParams[0] = 1;
    pst->m_afVariantThresholds[1] = pst->m_afVariantThresholds[2] = pst->m_afVariantThresholds[3] = 1.0f;
    for (f32& f : pst->m_afShaderParams)
        f = 1.0f;
    pst->m_bUseLod = 1;
    pst->m_fShaderParam = 1.0f;
}

// Reads one layer in stored order, so the sequence of calls is the format itself. A field is read
// only if the version has it, because one byte too many would shift everything after it.
void ReadLayer(ENV_st_VegetationLayer* pst, LOA_st_LoadBuffer* pBuffer, u32 v)
{
    pst->m_lModelReference = static_cast<s32>(LOA_fn_ulReadReference(pBuffer));
    pst->m_bVariants = LOA_fn_ucReadByte(pBuffer) ? 1 : 0;
    pst->m_fScale = LOA_fn_fReadFloat(pBuffer);
    pst->m_fHeightScale = LOA_fn_fReadFloat(pBuffer);
    pst->m_fSizeJitter = LOA_fn_fReadFloat(pBuffer);
    pst->m_fPositionJitter = LOA_fn_fReadFloat(pBuffer);
    for (u32& ul : pst->m_aulParams)
        ul = LOA_fn_ulReadInt(pBuffer);
    // Older layers carry these bytes here, before the shader parameters; they must be passed over
    // to keep the position right.
    if (v < kWithThresholds)
        LOA_fn_vSkip(pBuffer, kSkippedLayerBytes);
    for (f32& f : pst->m_afShaderParams)
        f = LOA_fn_fReadFloat(pBuffer);
    // The version test comes first and short-circuits, so an older block loses no byte to a flag
    // it never stored.
    pst->m_bSlopeAlign = v >= kWithSlopeAlign && LOA_fn_ucReadByte(pBuffer) ? 1 : 0;
    pst->m_bDisturbable = v >= kWithExtra && LOA_fn_ucReadByte(pBuffer) ? 1 : 0;
    pst->m_bUseLod = v >= kWithUseLod ? (LOA_fn_ucReadByte(pBuffer) ? 1 : 0) : 1;
    pst->m_ucFlags = v >= kWithFlags ? LOA_fn_ucReadByte(pBuffer) : 0;
    if (v >= kWithShade) {
        pst->m_fShaderParam = LOA_fn_fReadFloat(pBuffer);
        pst->m_ucMinImportance = LOA_fn_ucReadByte(pBuffer);
    }
    if (v >= kWithThresholds)
        for (f32& f : pst->m_afVariantThresholds)
            f = LOA_fn_fReadFloat(pBuffer);
}

// Moves bits 4 and 5 down to 3 and 4 and halves the low nibble: 0x2F becomes 0x17. A low nibble of
// 1 would halve to nothing, so it is kept as it is, and 0x11 becomes 0x09.
u8 ConvertOldMapByte(u8 b)
{
    return (b & 0x0F) > 1 ? static_cast<u8>((b >> 1) & 0x1F) : static_cast<u8>(((b >> 1) & 0x18) | (b & 7));
}

// One cell record into its slot; false when it has no place in the block.
bool ReadCell(ENV_st_Vegetation* pst, LOA_st_LoadBuffer* pBuffer, s32 lIndex)
{
    const u32 ulSlot = LOA_fn_ulReadInt(pBuffer);
    if (LOA_fn_bIsOverrun(pBuffer))
        return false;
    if (ulSlot >= pst->m_ulCellSlots) {
        ENV_fn_vRefuseSector(lIndex, "a vegetation cell names slot %u, outside its grid", ulSlot);
        return false;
    }
    // The reference writes straight into the grid. A second record for the same slot reuses the
    // cell and its map and overwrites them, and the cell is counted once.
    ENV_st_VegetationCell*& pstCell = pst->m_ppstCells[ulSlot];
    if (!pstCell) {
        pstCell = ENG_fn_pNewZeroed16<ENV_st_VegetationCell>();
        if (!pstCell) {
            ENV_fn_vRefuseSector(lIndex, "vegetation cell %u cannot be held", ulSlot);
            return false;
        }
        pstCell->m_fScale = 1.0f;
        // Cells point at the pattern inside the block, so the block must stay at its address while
        // they exist.
        pstCell->m_pstPattern = &pst->m_stPattern;
        ++pst->m_ulCellCount;
    }
    pstCell->m_ulIndex = LOA_fn_ulReadInt(pBuffer);
    pstCell->m_fOriginX = LOA_fn_fReadFloat(pBuffer);
    pstCell->m_fOriginY = LOA_fn_fReadFloat(pBuffer);
    pstCell->m_fBaseHeight = LOA_fn_fReadFloat(pBuffer);
    const u32 ulLayers = LOA_fn_ucReadByte(pBuffer);
    // The count is checked before it drives the loop below, which would otherwise write past the
    // cell's count array.
    if (ulLayers > ENV_C_ulVegetationLayers) {
        ENV_fn_vRefuseSector(lIndex, "a vegetation cell lists %u layers", ulLayers);
        return false;
    }
    for (u32 l = 0; l < ulLayers; ++l)
        pstCell->m_auwCounts[l] = LOA_fn_uwReadShort(pBuffer);
    // SetUpGrid limits the resolution to 256, so this is at most 65,536 and cannot overflow.
    const u32 ulBytes = pst->m_ulMapResolution * pst->m_ulMapResolution;
    // The size is tested before the map is allocated, so a truncated entry costs no memory.
    if (!LOA_fn_bFits(pBuffer, ulBytes)) {
        LOA_fn_vSkip(pBuffer, ulBytes);  // marks the entry cut short
        return false;
    }
    if (!pstCell->m_pucMap && !(pstCell->m_pucMap = ENG_fn_pNewZeroed16<u8>(ulBytes))) {
        ENV_fn_vRefuseSector(lIndex, "a vegetation map of %u bytes cannot be held", ulBytes);
        return false;
    }
    LOA_fn_vReadBytes(pBuffer, pstCell->m_pucMap, ulBytes);
    // Conversion has to come before the count, which reads the density and layer bits in their new
    // places.
    if (pst->m_ulVersion < kConvertedMaps)
        for (u32 i = 0; i < ulBytes; ++i)
            pstCell->m_pucMap[i] = ConvertOldMapByte(pstCell->m_pucMap[i]);
    if (pst->m_ulVersion != kKeptCounts)
        ENV_fn_vCountCellInstances(pst, pstCell);
    return true;
}

// Derives the grid from the sector's side and the stored cell size, then builds the point pattern.
// It must run before any cell is read, since ReadCell relies on the slot table, the checked map
// resolution and the pattern.
bool SetUpGrid(ENV_st_Vegetation* pst, s32 lIndex)
{
    const ENV_st_TerrainSector* pstSector = pst->m_pstSector;
    const f32 fSide = pstSector ? static_cast<f32>(pstSector->m_ulResolution) * pstSector->m_fCellSize : 0.0f;
    if (pst->m_ulCellSize == 0 || pst->m_ulMapResolution == 0 || pst->m_ulMapResolution > 256) {
        ENV_fn_vRefuseSector(lIndex, "its vegetation cells of %u units cannot be laid out", pst->m_ulCellSize);
        return false;
    }
    // Half the diagonal of a square cell, the distance from its centre to a corner: about 11.3 for
    // a size of 16.
    pst->m_fCellRadius = static_cast<f32>(pst->m_ulCellSize) * 0.70710677f;
    // The side held below what a grid may have before it becomes an integer
    // (a huge or NaN cell size of the sector).
    const f32 fCells = fSide / static_cast<f32>(pst->m_ulCellSize);
    const f32 fMostCells = 65536.0f;
    // A NaN fails both comparisons and gives 0 cells. Otherwise the fraction is dropped: a side of
    // 100 with cells of 16 gives 6 per side.
    pst->m_ulCellsPerSide = fCells >= fMostCells ? u32(fMostCells) : fCells > 0.0f ? static_cast<u32>(fCells) : 0u;
    // The product needs 64 bits: 65,536 cells per side would wrap to 0 in 32 bits and slip past
    // the limit.
    const u64 ullSlots = u64(pst->m_ulCellsPerSide) * pst->m_ulCellsPerSide;
    if (ullSlots > kMaxCellSlots) {
        ENV_fn_vRefuseSector(lIndex, "its vegetation grid of %u cells per side is too large", pst->m_ulCellsPerSide);
        return false;
    }
    pst->m_ulCellSlots = static_cast<u32>(ullSlots);
    // A grid of no slots needs no table and is accepted; a cell record would then be refused as
    // outside it.
    if (pst->m_ulCellSlots && !(pst->m_ppstCells = ENG_fn_pNewZeroed16<ENV_st_VegetationCell*>(ullSlots)))
        return false;
    return ENV_fn_bBuildVegetationPattern(pst);
}

}  // namespace

// Prepares a block for reading. It overwrites the pointers without freeing them, so the block must
// be new or already released. It has to run before ENV_fn_vReadVegetation, which leaves fields an
// older version lacks at these defaults.
void ENV_fn_vInitVegetationLayers(ENV_st_TerrainSector* pstSector, ENV_st_Vegetation* pst)
{
    *pst = {};
    pst->m_pstSector = pstSector;
    pst->m_fFadeStart = 30.0f;
    pst->m_fViewDistance = 50.0f;
    pst->m_fFadeSpread = 10.0f;
    for (ENV_st_VegetationLayer& st : pst->m_astLayers)
        SetLayerDefaults(&st);
    pst->m_fShade = 1.0f;
    pst->m_afWindSpeeds[0] = 0.6f;
    pst->m_afWindSpeeds[1] = 0.2f;
    pst->m_fWindAngle = 0.17453292f;
    pst->m_astBands[0] = {0.5f, 1.0f};
    pst->m_astBands[1] = {0.75f, 0.66f};
    pst->m_astBands[2] = {1.0f, 0.33f};
    pst->m_ucBandCount = ENV_C_ulVegetationBands;
    for (u32 l = 0; l < ENV_C_ulVegetationLayers; ++l) {
        // Layers point back at the block and its set points into it, so a copied or moved block
        // would keep the old address.
        pst->m_astLayers[l].m_pstOwner = pst;
        pst->m_stSet.m_apstLayers[l] = &pst->m_astLayers[l];
    }
    // Without its list the block takes no scale requests.
    pst->m_pstRequests = new (std::nothrow) ENV_st_VegetationGrid;
    if (pst->m_pstRequests)
        pst->m_pstRequests->m_pstBlock = pst;
}

// Builds the shuffled point grid that all cells of the block share. Old points are freed first, so
// it can run again on the same block; instance counts taken earlier still describe the former
// points.
bool ENV_fn_bBuildVegetationPattern(ENV_st_Vegetation* pst)
{
    ENV_st_VegetationPattern& p = pst->m_stPattern;
    ENG_fn_vAlignedFree16(p.m_pfPoints);
    p = {};
    // The scaled density is the number of points per side: 64 at a scale of 0.5 gives 32, or 1,024
    // points, before the cap. A value below 1, from 4,096 up or NaN falls back to a single point.
    const f32 fDensity = static_cast<f32>(pst->m_ulDensity) * ENV_g_fGrassDensityScale;
    // A cell counts its instances per layer in 16 bits: a side of more than
    // ENV_C_ulVegetationMostPointsPerSide points could not be counted, and
    // each cell's count walks every point (a density of 4,000 cost 16
    // million points for a word of the entry).
    u32 d = fDensity >= 1.0f && fDensity < 4096.0f ? static_cast<u32>(fDensity) : 1u;
    if (d > ENV_C_ulVegetationMostPointsPerSide) {
        Trov::LogF(Trov::LogWarning, "ENV: vegetation density %u gives %u points per side, %u kept\n", pst->m_ulDensity, d,
                   ENV_C_ulVegetationMostPointsPerSide);
        d = ENV_C_ulVegetationMostPointsPerSide;
    }
    p.m_fCellSize = static_cast<f32>(pst->m_ulCellSize);
    p.m_ulMapResolution = pst->m_ulMapResolution;
    p.m_ulPointsPerSide = d;
    p.m_ulPointCount = d * d;
    p.m_fTexelSize = p.m_fCellSize / static_cast<f32>(p.m_ulMapResolution ? p.m_ulMapResolution : 1);
    p.m_fSpacing = p.m_fCellSize / static_cast<f32>(d);
    p.m_fHalfCell = p.m_fCellSize * 0.5f;
    p.m_pfPoints = ENG_fn_pNewZeroed16<f32>(2u * p.m_ulPointCount);
    if (!p.m_pfPoints)
        return false;
    // Points are x and y pairs relative to the cell's corner. A cell of 16 with 4 points per side
    // has coordinates 0, 4, 8 and 12, so none lies on the far edge.
    for (u32 i = 0; i < d; ++i)
        for (u32 j = 0; j < d; ++j) {
            p.m_pfPoints[2 * (i * d + j)] = p.m_fSpacing * static_cast<f32>(j);
            p.m_pfPoints[2 * (i * d + j) + 1] = p.m_fSpacing * static_cast<f32>(i);
        }
    // A private sequence of the engine's recurrence: every block shuffles
    // the same way.
    u32 x = ENV_C_ulVegetationPatternSeed;
    // A Fisher-Yates shuffle from the end, swapping whole pairs. It spreads any leading part of
    // the list over the cell instead of filling it row by row. There is at least one point, so the
    // start index cannot wrap below zero.
    for (u32 i = p.m_ulPointCount - 1; i >= 1; --i) {
        x = x * 3877u + 29573u;
        const u32 g = (x & 0x1FFFF) % (i + 1);
        std::swap(p.m_pfPoints[2 * i], p.m_pfPoints[2 * g]);
        std::swap(p.m_pfPoints[2 * i + 1], p.m_pfPoints[2 * g + 1]);
    }
    return true;
}

// Walks the pattern over the cell's map and adds each point to the layer named by the texel
// beneath it. The counts are cleared first, so repeated calls do not add up; a cell without a map
// ends with zeros.
void ENV_fn_vCountCellInstances(const ENV_st_Vegetation* pst, ENV_st_VegetationCell* pstCell)
{
    const ENV_st_VegetationPattern& p = pst->m_stPattern;
    for (u16& uw : pstCell->m_auwCounts)
        uw = 0;
    const u32 ulRes = p.m_ulMapResolution;
    for (u32 k = 0; pstCell->m_pucMap && k < p.m_ulPointCount; ++k) {
        // A cell of 16 with a map of 32 has texels of 0.5, so a point at 4 reads texel 8. The
        // clamp holds a quotient that rounds up to the map's edge.
        const u32 tx = std::min(Trov::FloatToInt<u32>(p.m_pfPoints[2 * k] / p.m_fTexelSize), ulRes - 1);
        const u32 ty = std::min(Trov::FloatToInt<u32>(p.m_pfPoints[2 * k + 1] / p.m_fTexelSize), ulRes - 1);
        const u8 b = pstCell->m_pucMap[tx + ty * ulRes];
        // Zero density bits mean that nothing grows at this point, whatever the layer bits say.
        // The two layer bits select one of four counts.
        if (b & ENV_C_ucVegetationDensityMask)
            ++pstCell->m_auwCounts[(b >> ENV_C_ulVegetationLayerShift) & 3];
    }
}

// Reads the header, the cells, the layers and then the block's own values. On failure the cells
// read so far stay in the block, and ENV_fn_vFreeVegetation can release such a partial block.
bool ENV_fn_vReadVegetation(ENV_st_Vegetation* pst, LOA_st_LoadBuffer* pBuffer, s32 lIndex)
{
    const u32 v = LOA_fn_ulReadInt(pBuffer);
    if (v > ENV_C_ulNewestVegetationVersion) {
        LOA_fn_vReportNewerVersion("vegetation block", v, ENV_C_ulNewestVegetationVersion);
        return false;
    }
    pst->m_ulVersion = v;
    pst->m_ulCellSize = LOA_fn_ulReadInt(pBuffer);
    pst->m_ulDensity = LOA_fn_ulReadInt(pBuffer);
    pst->m_ulMapResolution = LOA_fn_ulReadInt(pBuffer);
    // Sizes from a truncated header must not reach the grid's allocation.
    if (LOA_fn_bIsOverrun(pBuffer) || !SetUpGrid(pst, lIndex))
        return false;
    LOA_fn_vSkip(pBuffer, 3 * 4);
    const u32 ulCells = LOA_fn_ulReadInt(pBuffer);
    // The stored count needs no limit of its own: ReadCell fails once the buffer is overrun, which
    // ends the loop.
    for (u32 c = 0; c < ulCells; ++c)
        if (!ReadCell(pst, pBuffer, lIndex))
            return false;
    for (ENV_st_VegetationLayer& st : pst->m_astLayers)
        ReadLayer(&st, pBuffer, v);
    pst->m_fFadeStart = LOA_fn_fReadFloat(pBuffer);
    pst->m_fViewDistance = LOA_fn_fReadFloat(pBuffer);
    pst->m_fFadeSpread = LOA_fn_fReadFloat(pBuffer);
    if (v >= kWithWind) {
        pst->m_afWindSpeeds[0] = LOA_fn_fReadFloat(pBuffer);
        pst->m_afWindSpeeds[1] = LOA_fn_fReadFloat(pBuffer);
        pst->m_fWindAngle = LOA_fn_fReadFloat(pBuffer);
    }
    if (v >= kWithExtra)
        for (u32& ul : pst->m_aulExtra)
            ul = LOA_fn_ulReadInt(pBuffer);
    if (v >= kWithShade)
        pst->m_fShade = LOA_fn_fReadFloat(pBuffer);
    // Reads since the last cell were not checked one by one; this single test covers them all.
    return !LOA_fn_bIsOverrun(pBuffer);
}

// Asks the loader to fill each layer's model pointer, skipping layers without a reference and
// those whose minimum importance is above the current level.
void ENV_fn_vRequestVegetationModels(ENV_st_Vegetation* pst)
{
    for (ENV_st_VegetationLayer& st : pst->m_astLayers) {
        const BIG_Key ulKey = static_cast<BIG_Key>(st.m_lModelReference);
        // The slot holds a game object: a key of another type is none.
        if (st.m_lModelReference != -1 && ENV_g_lImportanceLevel >= st.m_ucMinImportance &&
            BIG_fn_uwGetKeyType(ulKey) == GAO_C_uwTypeGameObject)
            LOA_fn_bResolveReference(ulKey, reinterpret_cast<void**>(&st.m_pstModel), 1);
    }
}

// Releases what the block owns but not the block itself. Freed pointers are cleared, and null ones
// are passed over.
void ENV_fn_vFreeVegetation(ENV_st_Vegetation* pst)
{
    if (!pst)
        return;
    for (u32 s = 0; pst->m_ppstCells && s < pst->m_ulCellSlots; ++s)
        if (ENV_st_VegetationCell* pstCell = pst->m_ppstCells[s]) {
            // Buffers and map are reached through the cell, so they go before it, and the slot
            // table goes last.
            ENV_fn_vReleaseCellBuffers(pstCell);
            ENG_fn_vAlignedFree16(pstCell->m_pucMap);
            ENG_fn_vAlignedFree16(pstCell);
        }
    ENG_fn_vAlignedFree16(pst->m_ppstCells);
    pst->m_ppstCells = nullptr;
    pst->m_ulCellCount = 0;
    for (ENV_st_VegetationLayer& st : pst->m_astLayers)
        if (st.m_pstModel) {
            GAO_fn_lRelease(st.m_pstModel, 0);
            st.m_pstModel = nullptr;
        }
    ENG_fn_vAlignedFree16(pst->m_stPattern.m_pfPoints);
    pst->m_stPattern.m_pfPoints = nullptr;
    for (ENG_st_Array* pstArray : {&pst->m_stVisible, &pst->m_stBuilt, &pst->m_stDisturbers, &pst->m_stPyramid})
        ENG_fn_vArrayFree(pstArray);
    delete pst->m_pstRequests;
    pst->m_pstRequests = nullptr;
}
