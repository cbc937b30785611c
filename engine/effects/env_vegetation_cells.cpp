// The vegetation block from frame to frame: layers bound to their models'
// meshes, the cells in view found hierarchically and sorted near to far,
// scale requests queued from any thread, cells built when seen and released
// two seconds after they leave view, the wind and the disturbers, and the
// height scripts ask for.
//
// Choices of this engine: a grid of 4 or more cells per side that is not a
// power of two takes the quadtree walk (the pyramid would read it as a grid
// of another width). Requests name terrain cells, as the scripts give them;
// each covers every vegetation cell it touches, its corners in either order.
#include "engine/effects/env_vegetation.h"

#include "engine/effects/env_environment.h"
#include "engine/effects/env_terrain_sector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include "trov/core/trov_float_cast.h"

namespace {

constexpr u32 kSortBuckets = 256;
// Turns half the side of a square into half its diagonal, for the bounding radius of a layer.
constexpr f32 kSqrt2 = 1.4142135f;
// A long frame advances the wind by half a second at most, so it does not jump after a stall.
constexpr f32 kMaxWindStep = 0.5f;
// Near this value neighbouring f32 numbers are already 1/128 apart, so short frame times would be
// added coarsely. Time restarts at 0 instead.
constexpr f32 kWindTimeWrap = 100000.0f;
constexpr f32 kTwoPi = 6.2831853f;
// A frame's viewer disturber.
constexpr f32 kViewerStrength = 1.5f;
constexpr f32 kViewerRadius = 0.75f;

ENV_st_VegetationCell** Cells(const ENG_st_Array* pst)
{
    return ENG_fn_pArrayData<ENV_st_VegetationCell*>(pst);
}

// The same product as the fade distance used when instances are made. The two must stay equal, or
// cells would be collected for a different range than their instances fade over.
f32 FadeReach(const ENV_st_Vegetation* pst, const ENV_st_VegetationCell* pstCell)
{
    return pst->m_fViewDistance * ENV_g_fGrassFadeDistanceScale * pstCell->m_fScale;
}

f32 HalfCell(const ENV_st_Vegetation* pst)
{
    return static_cast<f32>(pst->m_ulCellSize) * 0.5f;
}

// The ground's z range under the sector, with room for the tallest layer.
void HeightRange(const ENV_st_Vegetation* pst, f32* pfLow, f32* pfHigh)
{
    // Without a sector the range spans a million units each way, so height in practice rejects
    // nothing. The tallest layer raises only the upper bound.
    const ENV_st_TerrainSector* s = pst->m_pstSector;
    f32 fTallest = 0.0f;
    for (const ENV_st_VegetationLayer& l : pst->m_astLayers)
        fTallest = std::max(fTallest, l.m_fHeight);
    *pfLow = s ? s->m_uwMinHeight * s->m_fHeightScale : -1.0e6f;
    *pfHigh = (s ? s->m_uwMaxHeight * s->m_fHeightScale : 1.0e6f) + fTallest;
}

// A square of slots (first column, first row, side in cells) against the
// view.
bool SquareOutside(const ENV_st_Vegetation* pst, u32 c, u32 r, u32 n)
{
    const f32 s = static_cast<f32>(pst->m_ulCellSize);
    // Slots are laid from the sector's corner at 0: with cells of 16 units, column 3 starts at 48.
    f32 afMin[4] = {c * s, r * s, 0.0f, 1.0f}, afMax[4] = {(c + n) * s, (r + n) * s, 0.0f, 1.0f};
    HeightRange(pst, &afMin[2], &afMax[2]);
    return ENV_fn_bOutsideView(afMin, afMax);
}

// Cells per terrain tile when a tile covers a whole number of cells (2 or
// more), else 0: the terrain's hidden tiles then say nothing of the cells.
u32 CellsPerTile(const ENV_st_Vegetation* pst)
{
    const ENV_st_TerrainSector* s = pst->m_pstSector;
    if (!s || s->m_stNodes.m_ulCount == 0 || pst->m_ulCellSize == 0)
        return 0;
    const f32 fTile = static_cast<f32>(ENV_fn_ulTileSamples(s)) * s->m_fCellSize;
    const f32 fRatio = fTile / static_cast<f32>(pst->m_ulCellSize);
    // A tile of 64 units over cells of 16 gives 4. Cells of 24 give 2.67, which no whole number
    // equals, so the result is 0, and a tile as large as one cell gives 0 as well.
    const u32 n = Trov::FloatToInt<u32>(fRatio);
    return n >= 2 && static_cast<f32>(n) == fRatio ? n : 0;
}

// Whether the terrain's last pass left the tile out of view.
bool TileHidden(const ENV_st_TerrainSector* s, u32 ulColumn, u32 ulRow)
{
    // With an empty visible list every tile counts as hidden.
    const auto* ppst = ENG_fn_pArrayData<ENV_st_TileNode*>(&s->m_stVisibleNodes);
    for (u32 i = 0; i < s->m_stVisibleNodes.m_ulCount; ++i)
        if (ppst[i]->m_ucColumn == ulColumn && ppst[i]->m_ucRow == ulRow)
            return false;
    return true;
}

// Gathers the visible cells of one frame. Walk and Pyramid are two routes through the same grid;
// both reject whole squares first and hand single slots to Consider, which appends to m_stVisible.
// The list must be emptied beforehand.
struct Collector {
    ENV_st_Vegetation* m_pst;
    MTH_st_Vector3 m_stEye;
    u32 m_ulPerTile;

    // Step 2 of the collection for one candidate slot.
    void Consider(u32 ulSlot) const
    {
        ENV_st_VegetationCell* c = m_pst->m_ppstCells[ulSlot];
        if (!c)
            return;
        const f32 h = HalfCell(m_pst);
        // The distance is measured in the ground plane only; the eye's height plays no part.
        const f32 dx = c->m_fOriginX + h - m_stEye.x, dy = c->m_fOriginY + h - m_stEye.y;
        const f32 D = std::sqrt(dx * dx + dy * dy);
        const f32 f = FadeReach(m_pst, c);
        // Written as a negated less-than so that a NaN distance is rejected as well.
        if (!(D < m_pst->m_fLayerRadius + m_pst->m_fCellRadius + f))
            return;
        // Distance to the near edge of the cell with its layers' overhang, not to its centre. It
        // goes negative when the eye is inside that circle.
        c->m_fDistance = D - m_pst->m_fCellRadius - m_pst->m_fLayerRadius;
        // The first band that reaches past the distance wins, so bands must run from near to far.
        // With f = 100 and bands at 0.25, 0.5 and 1, a distance of 40 gives level 1. Beyond them
        // all the last level stays.
        c->m_ulLod = m_pst->m_ucBandCount ? m_pst->m_ucBandCount - 1u : 0u;
        for (u32 k = 0; k < m_pst->m_ucBandCount; ++k)
            if (c->m_fDistance < m_pst->m_astBands[k].m_fDistance * f) {
                c->m_ulLod = k;
                break;
            }
        ENG_fn_bArrayPushPointer(&m_pst->m_stVisible, c);
    }

    // The quadtree over a square of slots.
    void Walk(u32 c, u32 r, u32 n) const
    {
        const u32 side = m_pst->m_ulCellsPerSide;
        // The root square may be larger than the grid: a side of 5 is walked as 8, and squares
        // starting past the edge end here.
        if (c >= side || r >= side || SquareOutside(m_pst, c, r, n))
            return;
        // A square is compared with a tile only when their sizes match. Squares start at multiples
        // of n, so the divisions are exact.
        if (m_ulPerTile && n == m_ulPerTile && TileHidden(m_pst->m_pstSector, c / n, r / n))
            return;
        if (n == 1) {
            Consider(c + r * side);
            return;
        }
        const u32 h = (n + 1) / 2;
        Walk(c, r, h);
        Walk(c + h, r, h);
        Walk(c, r + h, h);
        Walk(c + h, r + h, h);
    }

    // The occupancy pyramid of a 2^k grid, culled from its top.
    void Pyramid() const
    {
        const u32 side = m_pst->m_ulCellsPerSide;
        // A side of 8 needs 64 + 16 + 4 + 1 = 85 texels in 4 levels. The halving is exact only
        // because the side is a power of two.
        u32 ulTotal = 0, ulLevels = 0;
        for (u32 n = side; n >= 1; n /= 2, ++ulLevels)
            ulTotal += n * n;
        ENG_st_Array* pstTexels = &m_pst->m_stPyramid;
        // If the array cannot grow, nothing is collected and the visible list stays empty for this
        // frame.
        if (!ENG_fn_bArrayResize(pstTexels, 1, ulTotal))
            return;
        pstTexels->m_ulCount = ulTotal;
        u8* pucLevel[32] = {};
        pucLevel[0] = ENG_fn_pArrayData<u8>(pstTexels);
        for (u32 s = 0; s < side * side; ++s)
            pucLevel[0][s] = m_pst->m_ppstCells[s] ? 1 : 0;
        u32 n = side;
        for (u32 l = 1; l < ulLevels; ++l, n /= 2) {
            // The levels lie one after another in the single array, each starting where the finer
            // one ends.
            pucLevel[l] = pucLevel[l - 1] + n * n;
            const u32 m = n / 2;
            for (u32 r = 0; r < m; ++r)
                for (u32 c = 0; c < m; ++c) {
                    const u8* b = pucLevel[l - 1];
                    // A texel is the OR of its four children, so 0 means that no cell exists
                    // anywhere beneath it.
                    pucLevel[l][c + r * m] = b[2 * c + 2 * r * n] | b[2 * c + 1 + 2 * r * n] |
                                             b[2 * c + (2 * r + 1) * n] | b[2 * c + 1 + (2 * r + 1) * n];
                }
        }
        if (m_ulPerTile) {
            // The level whose texel is one tile loses the hidden tiles; the
            // levels above follow.
            u32 ulTileLevel = 0;
            // With 4 cells to a tile the level is 2, and a grid of 16 cells has t = 4 tiles per
            // side.
            while ((1u << ulTileLevel) < m_ulPerTile)
                ++ulTileLevel;
            const u32 t = side >> ulTileLevel;
            for (u32 r = 0; r < t; ++r)
                for (u32 c = 0; c < t; ++c)
                    if (TileHidden(m_pst->m_pstSector, c, r))
                        pucLevel[ulTileLevel][c + r * t] = 0;
            // These levels were made before the hidden tiles were cleared, so they are combined
            // again. The finer levels need no change, because the descent stops at the cleared
            // tile texel.
            for (u32 l = ulTileLevel + 1; l < ulLevels; ++l) {
                const u32 m = side >> l, w = 2 * m;
                const u8* b = pucLevel[l - 1];
                for (u32 r = 0; r < m; ++r)
                    for (u32 c = 0; c < m; ++c)
                        pucLevel[l][c + r * m] = b[2 * c + 2 * r * w] | b[2 * c + 1 + 2 * r * w] |
                                                 b[2 * c + (2 * r + 1) * w] | b[2 * c + 1 + (2 * r + 1) * w];
            }
        }
        Descend(pucLevel, ulLevels - 1, 0, 0);
    }

    void Descend(u8* const* pucLevel, u32 l, u32 c, u32 r) const
    {
        // A texel of level l covers 2^l slots per side: at level 2, column 1 stands for slots 4 to
        // 7. The occupancy test comes first because it is a single read, while the view test
        // computes a box.
        const u32 side = m_pst->m_ulCellsPerSide, m = side >> l;
        if (!pucLevel[l][c + r * m] || SquareOutside(m_pst, c << l, r << l, 1u << l))
            return;
        if (l == 0) {
            Consider(c + r * side);
            return;
        }
        // Bit 0 of q picks the child's column and bit 1 its row.
        for (u32 q = 0; q < 4; ++q)
            Descend(pucLevel, l - 1, 2 * c + (q & 1), 2 * r + (q >> 1));
    }
};

// The visible list sorted by distance: a stable counting sort over 256
// buckets between the nearest and the farthest.
void SortVisible(ENV_st_Vegetation* pst)
{
    const u32 n = pst->m_stVisible.m_ulCount;
    if (n < 2)
        return;
    ENV_st_VegetationCell** ppst = Cells(&pst->m_stVisible);
    f32 fLow = ppst[0]->m_fDistance, fHigh = fLow;
    for (u32 i = 1; i < n; ++i) {
        fLow = std::min(fLow, ppst[i]->m_fDistance);
        fHigh = std::max(fHigh, ppst[i]->m_fDistance);
    }
    // Equal distances give a scale of 0, so all cells fall into bucket 0 and keep their order.
    // With distances from 10 to 61 the scale is 5, and a cell at 20 goes to bucket 50.
    const f32 fScale = fHigh > fLow ? static_cast<f32>(kSortBuckets - 1) / (fHigh - fLow) : 0.0f;
    auto bucket = [&](const ENV_st_VegetationCell* c) {
        return std::min(Trov::FloatToInt<u32>((c->m_fDistance - fLow) * fScale), kSortBuckets - 1);
    };
    // Counts are stored one entry higher, so after the running sum aulStart[b] is the first
    // position of bucket b.
    u32 aulStart[kSortBuckets + 1] = {};
    for (u32 i = 0; i < n; ++i)
        ++aulStart[bucket(ppst[i]) + 1];
    for (u32 b = 1; b <= kSortBuckets; ++b)
        aulStart[b] += aulStart[b - 1];
    ENV_st_VegetationCell** ppstSorted = ENG_fn_pNewZeroed16<ENV_st_VegetationCell*>(n);
    // Without the scratch array the list stays complete but unsorted.
    if (!ppstSorted)
        return;
    // Going forward while advancing each bucket's start keeps cells of one bucket in the order
    // they were collected. They are not sorted further among themselves.
    for (u32 i = 0; i < n; ++i)
        ppstSorted[aulStart[bucket(ppst[i])]++] = ppst[i];
    std::memcpy(ppst, ppstSorted, n * sizeof(*ppst));
    ENG_fn_vAlignedFree16(ppstSorted);
}

ENV_st_Vegetation* BlockOfSet(ENV_st_VegetationSet* pstSet)
{
    // The set does not point to its block itself; the way back leads through its first layer, so a
    // set without that layer gives null.
    return pstSet && pstSet->m_apstLayers[0] ? pstSet->m_apstLayers[0]->m_pstOwner : nullptr;
}

// The vegetation cell of a request's corner given in terrain cells.
u32 RequestCell(const ENV_st_Vegetation* pst, u32 ulTerrainCell)
{
    const f32 fWorld = static_cast<f32>(ulTerrainCell) * (pst->m_pstSector ? pst->m_pstSector->m_fCellSize : 1.0f);
    // Terrain cell 10 of 2 units lies at 20, which is vegetation cell 1 when cells are 16 wide.
    // Corners past the grid fall on its last cell. The grid must have at least one cell, or the
    // subtraction wraps.
    const u32 c = Trov::FloatToInt<u32>(fWorld / static_cast<f32>(pst->m_ulCellSize));
    return std::min(c, pst->m_ulCellsPerSide - 1);
}

void ApplyRequests(ENV_st_Vegetation* pst)
{
    ENV_st_VegetationGrid* g = pst->m_pstRequests;
    if (!g || pst->m_ulCellsPerSide == 0)
        return;
    // Held until the queue is cleared, so a request from another thread is either applied now or
    // kept for the next update.
    const std::lock_guard<std::mutex> oLock(g->m_oLock);
    for (const ENV_st_VegetationRequest& q : g->m_astQueue) {
        // Both corners are included. Requests are applied in the order they were queued, so the
        // last one covering a cell decides its scale.
        u32 x0 = RequestCell(pst, q.m_ulX0), x1 = RequestCell(pst, q.m_ulX1);
        u32 y0 = RequestCell(pst, q.m_ulY0), y1 = RequestCell(pst, q.m_ulY1);
        if (x0 > x1)
            std::swap(x0, x1);
        if (y0 > y1)
            std::swap(y0, y1);
        for (u32 y = y0; y <= y1; ++y)
            for (u32 x = x0; x <= x1; ++x) {
                ENV_st_VegetationCell* c = pst->m_ppstCells[x + y * pst->m_ulCellsPerSide];
                // The scale is part of the fade offsets written into the instances, so a new value
                // makes the buffers stale. An equal value keeps them. The cell remains in the
                // built list until the update removes it.
                if (c && c->m_fScale != q.m_fValue) {
                    c->m_fScale = q.m_fValue;
                    ENV_fn_vReleaseCellBuffers(c);
                }
            }
    }
    g->m_astQueue.clear();
}

// Fills the gap with the last entry and does not release buffers. Callers loop from the end, so
// the entry moved down has already been visited.
void RemoveBuilt(ENV_st_Vegetation* pst, u32 i)
{
    ENV_st_VegetationCell** ppst = Cells(&pst->m_stBuilt);
    ppst[i] = ppst[--pst->m_stBuilt.m_ulCount];
}

}  // namespace

// ---- binding

void ENV_fn_vBindVegetationLayer(ENV_st_VegetationLayer* pstLayer)
{
    if (!pstLayer)
        return;
    // Cleared before anything can fail, so a layer without a usable model ends with no levels
    // instead of old mesh pointers.
    pstLayer->m_ucLodCount = 0;
    for (ENV_st_VegetationLod& st : pstLayer->m_astLods)
        st = {};
    const GAO_st_Visual* pVisual = pstLayer->m_pstModel ? pstLayer->m_pstModel->m_pstVisual : nullptr;
    const GDRV_st_Geometry* g = pVisual ? pVisual->m_pGeometry : nullptr;
    if (!g || g->m_ucElementCount == 0 || g->m_ucLodCount == 0)
        return;
    const u32 ulLods = std::min<u32>(pstLayer->m_bUseLod ? g->m_ucLodCount : 1u, ENV_C_ulVegetationLods);
    f32 afMin[3] = {0.0f, 0.0f, 0.0f}, afMax[3] = {0.0f, 0.0f, 0.0f};
    bool bBox = false;
    for (u32 l = 0; l < ulLods; ++l) {
        // Elements are stored level after level; only the first element of each level is used.
        const GDRV_st_GeometryElement& e = g->m_astElements[l * g->m_ucElementCount];
        ENV_st_VegetationLod& st = pstLayer->m_astLods[l];
        GDRV_st_Mesh* m = e.m_pstMesh;
        st.m_pstMaterial = e.m_ucMaterialCount && e.m_ppstMaterials ? e.m_ppstMaterials[0] : nullptr;
        // The mesh is taken only for these three vertex formats. With another format, or without a
        // mesh, the level keeps just its material.
        if (m && m->m_ucVertexFormat == GDRV_C_ucFormatFloat)
            st = {m, st.m_pstMaterial, 4, GDRV_C_ucFloatStride, 0};
        else if (m && m->m_ucVertexFormat == GDRV_C_ucFormatPackedDec3N)
            st = {m, st.m_pstMaterial, 9, GDRV_C_ucPackedStride, 1};
        else if (m && m->m_ucVertexFormat == GDRV_C_ucFormatPackedShort)
            st = {m, st.m_pstMaterial, 14, GDRV_C_ucWidenedStride, 1};
        // The finest level alone sets the bounds; coarser levels are not measured.
        if (l == 0 && m) {
            std::copy(m->m_afBoxMin, m->m_afBoxMin + 3, afMin);
            std::copy(m->m_afBoxMax, m->m_afBoxMax + 3, afMax);
            bBox = true;
        }
    }
    pstLayer->m_ucLodCount = static_cast<u8>(ulLods);
    // Without a box the layer keeps the radius and height it had.
    if (!bBox)
        return;
    // The farthest extent on either ground axis, measured from the model's origin. An extent of
    // 0.5 at scale 2 with a jitter of 0.3 gives (1 + 0.3) * 1.414, about 1.84.
    const f32 fWide = std::max({std::fabs(afMin[0]), std::fabs(afMin[1]), std::fabs(afMax[0]), std::fabs(afMax[1])});
    pstLayer->m_fBoundingRadius = (pstLayer->m_fScale * fWide + pstLayer->m_fPositionJitter) * kSqrt2;
    pstLayer->m_fHeight = std::max(0.0f, pstLayer->m_fHeightScale * (afMax[2] - afMin[2]));
}

void ENV_fn_vUpdateVegetationRadius(ENV_st_Vegetation* pst)
{
    if (!pst)
        return;
    // Starts from 0 so the radius can shrink too. Each layer is bound before its radius is read,
    // because binding computes it.
    pst->m_fLayerRadius = 0.0f;
    for (ENV_st_VegetationLayer& l : pst->m_astLayers)
        if (l.m_pstModel) {
            ENV_fn_vBindVegetationLayer(&l);
            pst->m_fLayerRadius = std::max(pst->m_fLayerRadius, l.m_fBoundingRadius);
        }
}

ENV_st_VegetationSet* ENV_fn_pstFindVegetationSet(u8 ucSet)
{
    ENV_st_TerrainSector* pst = ENV_fn_pstFindTerrainSector(ucSet);
    // The result points into the vegetation block and is valid only as long as that block.
    return pst && pst->m_pstVegetation ? &pst->m_pstVegetation->m_stSet : nullptr;
}

void ENV_fn_vRebuildVegetationLayer(ENV_st_VegetationLayer* pstLayer)
{
    // Leaves the block's m_fLayerRadius as it was; ENV_fn_vUpdateVegetationRadius is what
    // recomputes it.
    ENV_fn_vBindVegetationLayer(pstLayer);
}

void ENV_fn_vRebuildVegetationSet(ENV_st_VegetationSet* pstSet)
{
    ENV_fn_vUpdateVegetationRadius(BlockOfSet(pstSet));
}

// ---- cells

void ENV_fn_vCollectVisibleCells(ENV_st_Vegetation* pst, f32, f32, const REN_st_Viewport* pView)
{
    pst->m_stVisible.m_ulCount = 0;
    // With the density scale at 0 the list stays empty, so cells already built age and are
    // released by the update.
    if (!(ENV_g_fGrassDensityScale > 0.0f) || !pst->m_ppstCells)
        return;
    const Collector o{pst, ENV_fn_stViewpoint(pView), CellsPerTile(pst)};
    const u32 side = pst->m_ulCellsPerSide;
    // True for 8, since 8 & 7 is 0, and false for 12, since 12 & 11 is 8.
    if (side >= 4 && (side & (side - 1)) == 0)
        o.Pyramid();
    else if (side)
        o.Walk(0, 0, std::bit_ceil(side));
    SortVisible(pst);
}

void ENV_fn_vReleaseCellBuffers(ENV_st_VegetationCell* pstCell)
{
    // Iterates by reference so that each slot is set to null, which makes a second call harmless.
    // The cell is not taken out of the built list here.
    for (GDRV_st_Buffer*& p : pstCell->m_apstBuffers)
        if (p) {
            GDRV_fn_vReleaseBuffer(p);
            p = nullptr;
        }
    pstCell->m_bBuilt = 0;
}

void ENV_fn_vUpdateVegetation(ENV_st_Vegetation* pst, f32 fDt)
{
    // Requests come first, so a cell whose scale changed is dropped and, if visible, rebuilt
    // within the same update.
    ApplyRequests(pst);
    // The order matters: old buffers go, the pattern is rebuilt, then instances are counted
    // against it. The counts set the buffer sizes when cells are built below.
    if (ENV_g_bVegetationSettingsChanged) {
        for (u32 s = 0; s < pst->m_ulCellSlots; ++s)
            if (ENV_st_VegetationCell* c = pst->m_ppstCells[s])
                ENV_fn_vReleaseCellBuffers(c);
        ENV_fn_bBuildVegetationPattern(pst);
        for (u32 s = 0; s < pst->m_ulCellSlots; ++s)
            if (ENV_st_VegetationCell* c = pst->m_ppstCells[s])
                ENV_fn_vCountCellInstances(pst, c);
    }
    // Cells released by a request or the option leave the built list.
    for (u32 i = pst->m_stBuilt.m_ulCount; i-- > 0;)
        if (!Cells(&pst->m_stBuilt)[i]->m_bBuilt)
            RemoveBuilt(pst, i);
    // Must follow the removal above: a released cell still in the built list would otherwise be
    // added a second time when rebuilt.
    for (u32 i = 0; i < pst->m_stVisible.m_ulCount; ++i) {
        ENV_st_VegetationCell* c = Cells(&pst->m_stVisible)[i];
        // A failed build is tried again on the next update that sees the cell.
        if (!c->m_bBuilt && ENV_fn_bBuildCellInstances(pst, c))
            ENG_fn_bArrayPushPointer(&pst->m_stBuilt, c);
        c->m_fIdleTime = 0.0f;
    }
    for (u32 i = pst->m_stBuilt.m_ulCount; i-- > 0;) {
        ENV_st_VegetationCell* c = Cells(&pst->m_stBuilt)[i];
        // The time is checked before it grows. Visible cells were just set to 0, so only cells out
        // of view add up time over several updates.
        if (c->m_fIdleTime > ENV_C_fVegetationIdleSeconds) {
            ENV_fn_vReleaseCellBuffers(c);
            RemoveBuilt(pst, i);
        } else {
            c->m_fIdleTime += fDt;
        }
    }
}

// ---- wind and disturbers

void ENV_fn_vComputeGrassWind(ENV_st_Vegetation* pst, f32 fDt)
{
    const f32 t = pst->m_fWindTime + std::min(fDt, kMaxWindStep);
    // The same seed every frame gives each vector fixed phases; only t moves the wind.
    u32 x = ENV_C_ulVegetationWindSeed;
    for (u32 k = 0; k < ENV_C_ulWindVectors; ++k) {
        const u32 x1 = ENV_fn_ulVegetationStep(x), x2 = ENV_fn_ulVegetationStep(x1);
        const f32 g = std::sin(kTwoPi * (ENV_fn_fVegetationFraction(x2) + pst->m_afWindSpeeds[1] * t));
        const f32 h = std::sin(kTwoPi * (ENV_fn_fVegetationFraction(x1) + pst->m_afWindSpeeds[0] * t));
        // The mean of the two sines times the wind angle, so a stays within that angle either way.
        const f32 a = (g + h) * pst->m_fWindAngle * 0.5f;
        f32* v = pst->m_aafWind[k];
        // The shift of the tip of an upright blade of length 1 when tilted by a: from (0, 0, 1) to
        // (sin a, 0, cos a). The fourth value grows with the tilt and reaches about 1 at a quarter
        // turn.
        v[0] = std::sin(a);
        v[1] = 0.0f;
        v[2] = std::cos(a) - 1.0f;
        v[3] = std::fabs(a) * 0.63661975f;
        x = x2;
    }
    pst->m_fWindTime = t >= kWindTimeWrap ? 0.0f : t;
}

s32 ENV_fn_lUpdateGrassDisturbers(ENV_st_Vegetation* pst, f32 fDt)
{
    auto* pstD = ENG_fn_pArrayData<ENV_st_GrassDisturber>(&pst->m_stDisturbers);
    // With collision off, the counts are cleared only in the frame the settings change, as nothing
    // fills them afterwards.
    if (!ENV_g_bGrassCollision) {
        if (ENV_g_bVegetationSettingsChanged)
            for (u32 s = 0; s < pst->m_ulCellSlots; ++s)
                if (ENV_st_VegetationCell* c = pst->m_ppstCells[s])
                    c->m_ucDisturbers = 0;
    } else {
        const f32 h = HalfCell(pst), fReach = pst->m_fLayerRadius + pst->m_fCellRadius;
        for (u32 i = 0; i < pst->m_stVisible.m_ulCount; ++i) {
            ENV_st_VegetationCell* c = Cells(&pst->m_stVisible)[i];
            c->m_ucDisturbers = 0;
            // When more disturbers reach a cell than it can hold, those earliest in the list are
            // kept, not the nearest.
            for (u32 d = 0; d < pst->m_stDisturbers.m_ulCount && c->m_ucDisturbers < ENV_C_ulCellDisturbers; ++d) {
                const ENV_st_GrassDisturber& D = pstD[d];
                const f32 dx = D.m_afPosition[0] - (c->m_fOriginX + h), dy = D.m_afPosition[1] - (c->m_fOriginY + h);
                if (!(std::sqrt(dx * dx + dy * dy) - D.m_fRadius < fReach))
                    continue;
                ENV_st_CellDisturber& s = c->m_astDisturbers[c->m_ucDisturbers++];
                s.m_afPosition[0] = D.m_afPosition[0];
                s.m_afPosition[1] = D.m_afPosition[1];
                s.m_afPosition[2] = D.m_afPosition[2];
                s.m_afPosition[3] = D.m_fStrength;
                // The radius shrinks in step with the remaining time: radius 2 with 0.5 left of 2
                // gives 0.5. A duration of 0 keeps the full radius and avoids dividing by zero.
                // The reach test above uses the full radius.
                s.m_afReach[0] = D.m_fRadius * (D.m_fDuration != 0.0f ? D.m_fRemaining / D.m_fDuration : 1.0f);
                s.m_afReach[1] = D.m_fValue;
            }
        }
    }
    // Runs after the cells took their copies, so an entry added with no time left still acts once.
    // It also runs with collision off, so the list keeps draining.
    for (u32 d = pst->m_stDisturbers.m_ulCount; d-- > 0;) {
        if (pstD[d].m_fRemaining <= 0.0f)
            pstD[d] = pstD[--pst->m_stDisturbers.m_ulCount];
        else
            pstD[d].m_fRemaining -= fDt;
    }
    return static_cast<s32>(pst->m_stDisturbers.m_ulCount);
}

s32 ENV_fn_lAddVegetationViewer(const MTH_st_Vector3* pstPosition, ENV_st_Vegetation* pst)
{
    if (!pst || !pstPosition || pst->m_stDisturbers.m_ulCount >= ENV_C_ulMostGrassDisturbers)
        return -1;
    const ENV_st_GrassDisturber st{{pstPosition->x, pstPosition->y, pstPosition->z}, kViewerStrength, kViewerRadius,
                                   1.0f, 0.0f, 0.0f};
    if (!ENG_fn_pArrayPush(&pst->m_stDisturbers, sizeof st, &st))
        return -1;
    // The new count, which is the entry's index plus one; -1 means it was not added.
    return static_cast<s32>(pst->m_stDisturbers.m_ulCount);
}

void ENV_fn_vUpdateSectorVegetation(ENV_st_TerrainSector* pstSector, const REN_st_Viewport* pViewport, f32 fDt)
{
    ENV_st_Vegetation* pst = pstSector ? pstSector->m_pstVegetation : nullptr;
    if (pst && pViewport) {
        const f32 fSide = static_cast<f32>(pstSector->m_ulResolution);
        // Collecting comes first: the update builds the cells on the visible list, and the
        // disturbers are assigned to them.
        ENV_fn_vCollectVisibleCells(pst, fSide, fSide, pViewport);
        ENV_fn_vUpdateVegetation(pst, fDt);
        if (ENV_g_fGrassDensityScale > 0.0f) {
            ENV_fn_vComputeGrassWind(pst, fDt);
            ENV_fn_lUpdateGrassDisturbers(pst, fDt);
        }
    }
    // Cleared last because both the update and the disturbers read it.
    ENV_g_bVegetationSettingsChanged = 0;
}

// ---- script queries

f32 ENV_fn_fGetVegetationHeight(const ENV_st_Vegetation* pst, f32 fX, f32 fY)
{
    // The negated comparisons also turn away NaN, and negative values must not reach the casts to
    // u32 below.
    if (!pst || !pst->m_ppstCells || pst->m_ulCellSize == 0 || !(fX >= 0.0f) || !(fY >= 0.0f))
        return 0.0f;
    const f32 s = static_cast<f32>(pst->m_ulCellSize);
    const f32 fSide = static_cast<f32>(pst->m_ulCellsPerSide);
    if (!(fX < fSide * s) || !(fY < fSide * s))
        return 0.0f;
    const u32 c = static_cast<u32>(fX / s), r = static_cast<u32>(fY / s);
    const ENV_st_VegetationCell* pstCell = pst->m_ppstCells[c + r * pst->m_ulCellsPerSide];
    if (!pstCell || !pstCell->m_pucMap)
        return 0.0f;
    const u32 n = pst->m_ulMapResolution;
    const f32 fTexel = s / static_cast<f32>(n);
    // With cells of 16 units and 32 texels, x = 20.3 is cell 1, offset 4.3, texel 8. The min
    // covers rounding at the far edge.
    const u32 tx = std::min(static_cast<u32>((fX - c * s) / fTexel), n - 1);
    const u32 ty = std::min(static_cast<u32>((fY - r * s) / fTexel), n - 1);
    const u8 b = pstCell->m_pucMap[tx + ty * n];
    const u32 d = b & ENV_C_ucVegetationDensityMask;
    if (d == 0)
        return 0.0f;
    // The same density curve as the instance size: density 3 gives 0.3 + 0.3 = 0.6, so a layer 1.5
    // high answers 0.9. Jitter and the cell's scale are not included.
    return (0.3f + 0.7f * static_cast<f32>(d) / 7.0f) * pst->m_astLayers[(b >> ENV_C_ulVegetationLayerShift) & 3].m_fHeight;
}

void ENV_fn_vRequestVegetationScale(ENV_st_Vegetation* pst, u32 ulX0, u32 ulX1, u32 ulY0, u32 ulY1, f32 fScale)
{
    // Only queues the request; cells change at the block's next update. Without a block the
    // request is dropped.
    ENV_fn_vQueueVegetationRect(pst ? pst->m_pstRequests : nullptr, ulX0, ulX1, ulY0, ulY1, fScale);
}

f32 ENV_fn_fSampleVegetationHeight(const ENV_st_VegetationGrid* pstGrid, f32 fX, f32 fY)
{
    const ENV_st_Vegetation* pst = pstGrid ? pstGrid->m_pstBlock : nullptr;
    if (!pst)
        return 0.0f;
    const f32 fCell = pst->m_pstSector ? pst->m_pstSector->m_fCellSize : 1.0f;
    // Takes terrain cells and converts them to world units: 10 cells of 2 units become 20.
    return ENV_fn_fGetVegetationHeight(pst, fX * fCell, fY * fCell);
}

void ENV_fn_vQueueVegetationRect(ENV_st_VegetationGrid* pstGrid, u32 ulX0, u32 ulX1, u32 ulY0, u32 ulY1, f32 fValue)
{
    if (!pstGrid)
        return;
    // Callers on other threads touch nothing but the queue, under the lock that the update takes
    // to drain it. Note the argument order: both x values, then both y values.
    const std::lock_guard<std::mutex> oLock(pstGrid->m_oLock);
    pstGrid->m_astQueue.push_back({ulX0, ulX1, ulY0, ulY1, fValue});
}
