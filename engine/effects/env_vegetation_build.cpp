// A visible cell's instances: the shared pattern walked in order with the
// cell's own sequence of the engine's recurrence (seeded with its stored
// index), every point on a growing texel one 16-byte instance of its layer,
// written into one managed buffer per layer.
#include "engine/effects/env_vegetation.h"

#include "engine/effects/env_environment.h"
#include "engine/effects/env_terrain_sector.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "trov/core/trov_float_cast.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr f32 kSlopeScale = 80.85071f;

u8 ByteOf(f32 f)
{
    return Trov::FloatToInt<u8>(f);
}

// The clamp comes first because casting a float outside the s16 range is undefined. The cast then
// drops the fraction toward zero.
s16 ShortOf(f32 f)
{
    return static_cast<s16>(std::clamp(f, -32768.0f, 32767.0f));
}

// The fade offset of instance n of N: the bands run from the last entry of
// the table to the first, each covering the instances up to its share; past
// the first entry's share the offset is 0.
f32 BandOffset(const ENV_st_Vegetation* pst, u32 n, u32 N, f32 f)
{
    // Shares are rounded to the nearest count. With N = 100, a last band of density 0.25 and
    // distance 1 gives instances 0 to 24 the offset 0; the band before it, with density 0.5 and
    // distance 0.5, gives 25 to 49 half of f.
    for (u32 k = pst->m_ucBandCount; k-- > 0;) {
        const ENV_st_VegetationBand& b = pst->m_astBands[k];
        if (n < static_cast<u32>(static_cast<f32>(N) * b.m_fDensity + 0.5f))
            return (1.0f - b.m_fDistance) * f;
    }
    return 0.0f;
}

}  // namespace

// Returns how many points were taken, including those of layers whose pointer is null. The caller
// must have set m_fBaseHeight, and each non-null layer must have room for m_auwCounts instances.
u32 ENV_fn_ulMakeCellInstances(const ENV_st_Vegetation* pst, const ENV_st_VegetationCell* c,
                               ENV_st_GrassInstance* const* ppstLayers)
{
    const ENV_st_VegetationPattern& p = pst->m_stPattern;
    if (!c->m_pucMap || !p.m_pfPoints || p.m_ulMapResolution == 0)
        return 0;
    const f32 f = pst->m_fViewDistance * ENV_g_fGrassFadeDistanceScale * c->m_fScale;
    const f32 fCentreX = c->m_fOriginX + p.m_fHalfCell, fCentreY = c->m_fOriginY + p.m_fHalfCell;
    const u32 ulRes = p.m_ulMapResolution;
    u32 aulWritten[ENV_C_ulVegetationLayers] = {};
    u32 x = c->m_ulIndex;
    // Each point taken uses six draws, or seven when its layer has variants. Adding, dropping or
    // reordering a draw changes every later instance of the cell.
    auto draw = [&x] {
        x = ENV_fn_ulVegetationStep(x);
        return x;
    };
    for (u32 k = 0; k < p.m_ulPointCount; ++k) {
        const f32 px = p.m_pfPoints[2 * k], py = p.m_pfPoints[2 * k + 1];
        // The min keeps a point on the far edge of the cell in the last texel.
        const u32 tx = std::min(static_cast<u32>(px / p.m_fTexelSize), ulRes - 1);
        const u32 ty = std::min(static_cast<u32>(py / p.m_fTexelSize), ulRes - 1);
        // One map byte packs density in the low bits, the layer in two bits above a shift, and the
        // shade in the top bits.
        const u8 b = c->m_pucMap[tx + ty * ulRes];
        const u32 d = b & ENV_C_ucVegetationDensityMask;
        if (d == 0)
            continue;
        const u32 l = (b >> ENV_C_ulVegetationLayerShift) & 3;
        const u32 N = c->m_auwCounts[l];
        // Stored counts (version 5) may fall short of the map: the buffer
        // holds no more.
        if (aulWritten[l] >= N)
            continue;
        const u32 n = aulWritten[l]++;
        const ENV_st_VegetationLayer& L = pst->m_astLayers[l];
        const f32 j = L.m_fPositionJitter;
        const f32 fX = c->m_fOriginX + px + (ENV_fn_fVegetationFraction(draw()) * 2.0f - 1.0f) * j;
        const f32 fY = c->m_fOriginY + py + (ENV_fn_fVegetationFraction(draw()) * 2.0f - 1.0f) * j;
        const u32 ulByteA = draw();
        u32 ulColumn = 0, ulRow = 1;
        // The highest v up to 3 whose threshold r reaches is chosen; entry 0 is not read. v = 0 to
        // 3 gives column and row 0,1, then 1,1, then 0,0, then 1,0. A layer without variants keeps
        // 0,1 and spends no draw.
        if (L.m_bVariants) {
            const f32 r = ENV_fn_fVegetationFraction(draw());
            u32 v = 0;
            while (v < 3 && r >= L.m_afVariantThresholds[v + 1])
                ++v;
            ulColumn = v & 1;
            ulRow = 1 - (v >> 1);
        }
        const f32 fFade = ENV_fn_fVegetationFraction(draw()) * pst->m_fFadeSpread + BandOffset(pst, n, N, f);
        const f32 fSize = ENV_fn_fVegetationFraction(draw()) - 0.5f;
        const u32 ulByteB = draw();
        f32 fHeight = 0.0f, fSlopeY = 0.0f, fSlopeX = 0.0f;
        // Layers that do not align keep both slopes at 0, which is stored as the neutral byte 127.
        if (L.m_bSlopeAlign)
            ENV_fn_vSampleHeightAndSlope(pst->m_pstSector, fX, fY, &fHeight, &fSlopeY, &fSlopeX);
        else
            fHeight = ENV_fn_fSampleHeight(pst->m_pstSector, fX, fY);
        // The test stands after the draws so that a layer without a buffer leaves the sequence of
        // the other layers unchanged.
        if (!ppstLayers[l])
            continue;
        ENV_st_GrassInstance& I = ppstLayers[l][n];
        // Positions are thousandths of a unit from the cell's centre and base height, so a short
        // reaches about 32.7 units either way.
        I.m_wX = ShortOf((fX - fCentreX) * 1000.0f);
        I.m_wY = ShortOf((fY - fCentreY) * 1000.0f);
        I.m_wZ = ShortOf((fHeight - c->m_fBaseHeight) * 1000.0f);
        I.m_wFade = ShortOf(fFade);
        I.m_ucColumn = static_cast<u8>(ulColumn);
        I.m_ucRow = static_cast<u8>(ulRow);
        I.m_ucShade = static_cast<u8>((7u - (b >> ENV_C_ulVegetationShadeShift)) * 32u);
        // Density 7 gives the full size and density 1 gives 0.3 + 0.1 = 0.4 of it, about 51 before
        // jitter. A larger random fraction makes a smaller instance.
        I.m_ucSize = ByteOf(127.0f * (1.0f - fSize * L.m_fSizeJitter) * (0.3f + 0.7f * static_cast<f32>(d) / 7.0f));
        I.m_ucSlopeX = ByteOf(127.0f + kSlopeScale * fSlopeX);
        I.m_ucSlopeY = ByteOf(127.0f + kSlopeScale * fSlopeY);
        I.m_ucRandomA = static_cast<u8>(ulByteA);
        I.m_ucRandomB = static_cast<u8>(ulByteB);
    }
    u32 ulTotal = 0;
    for (u32 n : aulWritten)
        ulTotal += n;
    return ulTotal;
}

bool ENV_fn_bBuildCellInstances(ENV_st_Vegetation* pst, ENV_st_VegetationCell* c)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver)
        return false;
    const f32 h = pst->m_stPattern.m_fHalfCell;
    // Must be set before the instances are made, since their heights are stored relative to it.
    c->m_fBaseHeight = ENV_fn_fSampleHeight(pst->m_pstSector, c->m_fOriginX + h, c->m_fOriginY + h);
    ENV_st_GrassInstance* apst[ENV_C_ulVegetationLayers] = {};
    bool bFailed = false;
    for (u32 l = 0; l < ENV_C_ulVegetationLayers && !bFailed; ++l) {
        // A layer without instances gets no buffer. A cell with no instances at all still ends up
        // marked as built, so it is not tried again each frame.
        const u32 ulBytes = c->m_auwCounts[l] * static_cast<u32>(sizeof(ENV_st_GrassInstance));
        if (ulBytes == 0)
            continue;
        IDirect3DVertexBuffer9* pBuffer = poDriver->hCreateVertexBuffer(GDRV_C_ulVertexWriteOnly, ulBytes);
        c->m_apstBuffers[l] = pBuffer ? GDRV_fn_pstNewVertexBufferObject(pBuffer, ulBytes, 0) : nullptr;
        void* pData = nullptr;
        if (!c->m_apstBuffers[l] || !GDRV_fn_bLockBuffer(c->m_apstBuffers[l], &pData, 0, 0, 0) || !pData)
            bFailed = true;
        else
            apst[l] = static_cast<ENV_st_GrassInstance*>(pData);
    }
    if (!bFailed)
        ENV_fn_ulMakeCellInstances(pst, c, apst);
    // Only layers whose lock succeeded have a pointer here. They are unlocked on the failure path
    // too, before the buffers are released.
    for (u32 l = 0; l < ENV_C_ulVegetationLayers; ++l)
        if (apst[l])
            GDRV_fn_vUnlockBuffer(c->m_apstBuffers[l]);
    // Buffers made before the failing layer are given back, so a cell has either all its buffers
    // or none. m_bBuilt stays 0 and the update tries again while the cell is visible.
    if (bFailed) {
        ENV_fn_vReleaseCellBuffers(c);
        return false;
    }
    c->m_bBuilt = 1;
    return true;
}
