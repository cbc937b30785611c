// Terrain tile statistics and meshes. A tile at level L uses every 2^L-th
// sample: a g x g interior grid (g = S / 2^L - 1) and a ring of border
// vertices, drawn as one triangle strip: the interior rows first, then the
// ring between the border and the interior's edge. A side whose neighbour
// is coarser takes every second border vertex, so that its edge runs
// through the neighbour's vertices only.
#include "engine/effects/env_terrain_sector.h"

#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/shaders/mat_material.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The channel masks of channels 0 to 3 (and none).
constexpr u32 kChannelMasks[5] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0};

// The position, the channel mask and, in the record's last 12 bytes, the
// normal: the sun shades a slope by it.
struct TerrainVertex {
    f32 m_afPosition[4];
    u32 m_ulChannelMask;
    f32 m_afNormal[3];
};
static_assert(sizeof(TerrainVertex) == GDRV_C_ucTerrainStride);

u8 SampleByte(const ENV_st_TerrainSector* pst, u32 x, u32 y)
{
    const u32 ulLast = pst->m_ulResolution - 1;
    return pst->m_pucSampleMap[std::min(x, ulLast) + (std::min(y, ulLast) << pst->m_ulResolutionShift)];
}
// The surface's normal at a sample, from the heights around it in the whole
// sector: two tiles sharing a border sample give it the same normal, whatever
// their levels, so that the light shows no seam between them.
void SampleNormal(const ENV_st_TerrainSector* pst, s32 x, s32 y, f32* pfNormal)
{
    const f32 k = pst->m_fHeightScale / (2.0f * pst->m_fCellSize);
    const f32 fdx = (static_cast<f32>(ENV_fn_uwSampleHeight(pst, x + 1, y)) -
                     static_cast<f32>(ENV_fn_uwSampleHeight(pst, x - 1, y))) * k;
    const f32 fdy = (static_cast<f32>(ENV_fn_uwSampleHeight(pst, x, y + 1)) -
                     static_cast<f32>(ENV_fn_uwSampleHeight(pst, x, y - 1))) * k;
    const f32 fLength = std::sqrt(fdx * fdx + fdy * fdy + 1.0f);
    // A cell size of 0 or a height scale past any float gives no slope.
    if (!std::isfinite(fLength)) {
        pfNormal[0] = pfNormal[1] = 0.0f;
        pfNormal[2] = 1.0f;
        return;
    }
    pfNormal[0] = -fdx / fLength;
    pfNormal[1] = -fdy / fLength;
    pfNormal[2] = 1.0f / fLength;
}

u8 TextureId(u8 ucSample)
{
    return (ucSample >> 1) & 0xF;
}

template <class F>
void ForEachTile(ENV_st_TerrainSector* pst, const ENV_st_TileRect* r, F&& fn)
{
    const u32 n = pst->m_ulTileCount;
    for (u32 i = r->m_ulFirstRow; i <= r->m_ulLastRow && i < n; ++i)
        for (u32 j = r->m_ulFirstColumn; j <= r->m_ulLastColumn && j < n; ++j)
            fn(j, i, ENV_fn_pstTile(pst, j, i));
}

// ---- the strip

// A vertex of one of the ring's two loops, and where it lies along its side.
struct ChainVertex {
    u16 m_uwIndex;
    u32 m_ulPosition;
};

class Strip {
public:
    void Add(u16 uw) { m_auw.push_back(uw); }
    // Joins a strip that starts at uwNext to what was written, keeping the
    // parity of the triangles (both runs have an even length behind them).
    void Join(u16 uwNext)
    {
        if (m_auw.empty())
            return;
        m_auw.push_back(m_auw.back());
        m_auw.push_back(uwNext);
    }
    // One zigzag step: the new vertex and the current vertex of the other
    // loop make the next triangle. When the same loop advances twice the
    // other loop's vertex is repeated so that the strip turns.
    void Advance(u16 uwVertex, bool bOuter)
    {
        if (bOuter == m_bLastOuter)
            m_auw.push_back(bOuter ? m_uwInner : m_uwOuter);
        m_auw.push_back(uwVertex);
        (bOuter ? m_uwOuter : m_uwInner) = uwVertex;
        m_bLastOuter = bOuter;
    }
    void StartRing(u16 uwOuter, u16 uwInner)
    {
        m_uwOuter = uwOuter;
        m_uwInner = uwInner;
        m_auw.push_back(uwOuter);
        m_auw.push_back(uwInner);
        m_bLastOuter = false;
    }
    std::vector<u16> m_auw;

private:
    u16 m_uwOuter = 0, m_uwInner = 0;
    bool m_bLastOuter = false;
};

// One side of the ring: its border run (with the next run's first vertex
// closing it) and the interior vertices along it, merged by their place on
// the side (the interior first where both stand level).
void MergeSide(Strip& s, const std::vector<ChainVertex>& astOuter, const std::vector<ChainVertex>& astInner)
{
    size_t o = 1, i = 1;
    while (o < astOuter.size() || i < astInner.size()) {
        const bool bInner =
            i < astInner.size() && (o >= astOuter.size() || astInner[i].m_ulPosition <= astOuter[o].m_ulPosition);
        if (bInner)
            s.Advance(astInner[i++].m_uwIndex, false);
        else
            s.Advance(astOuter[o++].m_uwIndex, true);
    }
}

struct TileLayout {
    u32 S, f, g;
    // Border runs in the order top, right, bottom, left: their step.
    u32 aulStep[4];
    std::vector<u32> aulRunStart;  // index of each run's first vertex
    u32 ulVertices;
};

// The step of each run from the neighbour levels (stitched) or f.
TileLayout Layout(u32 S, u32 L, const ENV_st_TerrainTile* pstTile, bool bStitched)
{
    TileLayout t{};
    t.S = S;
    t.f = 1u << L;
    t.g = S / t.f - 1;
    // Runs: top (next row), right (next column), bottom (previous row),
    // left (previous column).
    static constexpr ENV_eTileSide kSides[4] = {ENV_eTileSide_NextRow, ENV_eTileSide_NextColumn,
                                                ENV_eTileSide_PreviousRow, ENV_eTileSide_PreviousColumn};
    u32 ulIndex = t.g * t.g;
    for (u32 k = 0; k < 4; ++k) {
        const u8 ucNeighbour = pstTile->m_aucNeighbourLevels[kSides[k]];
        // The neighbour is meshed no coarser than its size allows.
        const bool bCoarser = bStitched && ucNeighbour != ENV_C_ucNoNeighbour &&
                              std::min<u32>(ucNeighbour, ENV_fn_ulTopTileLevel(S)) > L;
        t.aulStep[k] = bCoarser ? 2 * t.f : t.f;
        t.aulRunStart.push_back(ulIndex);
        ulIndex += S / t.aulStep[k];
    }
    t.ulVertices = ulIndex;
    return t;
}

// Sample offset (x, y) in the tile of border vertex k of run r.
void BorderOffset(const TileLayout& t, u32 r, u32 k, u32* px, u32* py)
{
    const u32 d = k * t.aulStep[r], S = t.S;
    switch (r) {
    case 0:  // top, x rising
        *px = d, *py = S;
        break;
    case 1:  // right, y falling
        *px = S, *py = S - d;
        break;
    case 2:  // bottom, x falling
        *px = S - d, *py = 0;
        break;
    default:  // left, y rising
        *px = 0, *py = d;
        break;
    }
}

std::vector<u16> TileIndices(const TileLayout& t)
{
    Strip s;
    const u32 g = t.g;
    const auto B = [&](u32 r, u32 k) { return static_cast<u16>(t.aulRunStart[r] + k); };
    if (g == 1) {
        // Three by three samples: six triangles over the border alone.
        for (u16 uw : {B(1, 0), B(0, 1), B(1, 1), B(0, 0), B(2, 0), B(3, 1), B(2, 1), B(3, 0)})
            s.Add(uw);
        return s.m_auw;
    }
    const auto I = [&](u32 r, u32 c) { return static_cast<u16>(r * g + c); };
    // Interior rows, each pair of lines (r, r - 1) from column 0.
    for (u32 r = 1; r < g; ++r) {
        s.Join(I(r, 0));
        for (u32 c = 0; c < g; ++c) {
            s.Add(I(r, c));
            s.Add(I(r - 1, c));
        }
    }
    // The ring, from the top-left corner and the interior's top-left vertex.
    s.Join(B(0, 0));
    s.StartRing(B(0, 0), I(g - 1, 0));
    for (u32 r = 0; r < 4; ++r) {
        std::vector<ChainVertex> astOuter, astInner;
        const u32 ulRun = t.S / t.aulStep[r];
        for (u32 k = 0; k < ulRun; ++k)
            astOuter.push_back({B(r, k), k * t.aulStep[r]});
        astOuter.push_back({B((r + 1) % 4, 0), t.S});
        for (u32 k = 0; k < g; ++k) {
            const u32 ulPosition = (k + 1) * t.f;
            u16 uw = 0;
            switch (r) {
            case 0:
                uw = I(g - 1, k);
                break;
            case 1:
                uw = I(g - 1 - k, g - 1);
                break;
            case 2:
                uw = I(0, g - 1 - k);
                break;
            default:
                uw = I(k, 0);
                break;
            }
            astInner.push_back({uw, ulPosition});
        }
        MergeSide(s, astOuter, astInner);
    }
    return s.m_auw;
}

void ReleaseElementMesh(GDRV_st_GeometryElement* pstElement)
{
    if (pstElement->m_pstMesh)
        GDRV_fn_vReleaseMesh(pstElement->m_pstMesh);
    pstElement->m_pstMesh = nullptr;
}

void SetMeshBox(const ENV_st_TerrainSector* pst, const ENV_st_TerrainTile* pstTile, GDRV_st_Mesh* pstMesh)
{
    const f32 T = pst->m_fCellSize * static_cast<f32>(ENV_fn_ulTileSamples(pst));
    pstMesh->m_afBoxMin[0] = pstMesh->m_afBoxMin[1] = 0.0f;
    pstMesh->m_afBoxMax[0] = pstMesh->m_afBoxMax[1] = T;
    pstMesh->m_afBoxMin[2] = pstTile->m_uwMinHeight * pst->m_fHeightScale;
    pstMesh->m_afBoxMax[2] = pstTile->m_uwMaxHeight * pst->m_fHeightScale;
}

void RebuildChannelMap(const ENV_st_TerrainSector* pst, u32 ulColumn, u32 ulRow, ENV_st_TerrainTile* pstTile)
{
    const u32 S = ENV_fn_ulTileSamples(pst);
    std::memset(pstTile->m_aucChannelMap, ENV_C_ucNoChannel, sizeof pstTile->m_aucChannelMap);
    for (u32 y = 0; y <= S; ++y)
        for (u32 x = 0; x <= S; ++x) {
            const u8 ucId = TextureId(SampleByte(pst, ulColumn * S + x, ulRow * S + y));
            for (u8 c = 0; c < 4; ++c)
                if (pstTile->m_aucChannelTextures[c] == ucId) {
                    pstTile->m_aucChannelMap[ucId] = c;
                    break;
                }
        }
}

}  // namespace

u32 ENV_fn_ulTileVertexCount(u32 ulSamples, u32 ulLevel)
{
    const u32 g = ulSamples / (1u << ulLevel) - 1;
    return g * g + 4 * (g + 1);
}

u32 ENV_fn_ulTileIndexCount(u32 ulSamples, u32 ulLevel)
{
    const s32 g = static_cast<s32>(ulSamples / (1u << ulLevel)) - 1;
    return static_cast<u32>((g - 1) / 2 * 24 + (g - 1) * (g + 2) * 2 + 8);
}

void ENV_fn_vComputeTileHeights(ENV_st_TerrainSector* pst, const ENV_st_TileRect* pstRect)
{
    const u32 S = ENV_fn_ulTileSamples(pst);
    ForEachTile(pst, pstRect, [&](u32 j, u32 i, ENV_st_TerrainTile* t) {
        u32 ulMin = 0xFFFF, ulMax = 0;
        u64 ullSum = 0;
        for (u32 y = 0; y <= S; ++y)
            for (u32 x = 0; x <= S; ++x) {
                const u32 h = ENV_fn_uwSampleHeight(pst, static_cast<s32>(j * S + x), static_cast<s32>(i * S + y));
                ulMin = std::min(ulMin, h);
                ulMax = std::max(ulMax, h);
                ullSum += h;
            }
        t->m_uwMinHeight = static_cast<u16>(ulMin);
        t->m_uwMaxHeight = static_cast<u16>(ulMax);
        t->m_uwAverageHeight = static_cast<u16>(ullSum / (u64(S + 1) * (S + 1)));
    });
}

void ENV_fn_vComputeTileErrors(ENV_st_TerrainSector* pst, const ENV_st_TileRect* pstRect)
{
    const u32 S = ENV_fn_ulTileSamples(pst);
    const f32 s = pst->m_fHeightScale;
    ForEachTile(pst, pstRect, [&](u32 j, u32 i, ENV_st_TerrainTile* t) {
        const auto H = [&](u32 x, u32 y) {
            return static_cast<f32>(
                ENV_fn_uwSampleHeight(pst, static_cast<s32>(j * S + x), static_cast<s32>(i * S + y)));
        };
        const u32 ulTop = ENV_fn_ulTopTileLevel(S);
        for (u32 L = 0; L < ENV_C_ulTerrainLevels; ++L) {
            // A level the tile is too small for is meshed as its top one.
            if (L > ulTop) {
                t->m_afLevelErrors[L] = t->m_afLevelErrors[ulTop];
                continue;
            }
            const u32 f = 1u << L;
            f32 fError = 0.0f;
            for (u32 y = 0; y <= S; ++y)
                for (u32 x = 0; x <= S; ++x) {
                    // The cell of step f holding the sample (the last
                    // sample of a side belongs to the last cell).
                    const u32 x0 = std::min(x / f * f, S - f), y0 = std::min(y / f * f, S - f);
                    const f32 fx = static_cast<f32>(x - x0) / static_cast<f32>(f);
                    const f32 fy = static_cast<f32>(y - y0) / static_cast<f32>(f);
                    const f32 fBilinear = (1 - fy) * ((1 - fx) * H(x0, y0) + fx * H(x0 + f, y0)) +
                                          fy * ((1 - fx) * H(x0, y0 + f) + fx * H(x0 + f, y0 + f));
                    fError = std::max(fError, std::fabs(H(x, y) - fBilinear) * s);
                }
            t->m_afLevelErrors[L] = fError;
        }
    });
}

void ENV_fn_vComputeSectorHeightRange(ENV_st_TerrainSector* pst)
{
    u32 ulMin = 0xFFFF, ulMax = 0;
    for (u32 k = 0; k < pst->m_stTiles.m_ulCount; ++k) {
        const ENV_st_TerrainTile& t = ENG_fn_pArrayData<ENV_st_TerrainTile>(&pst->m_stTiles)[k];
        ulMin = std::min<u32>(ulMin, t.m_uwMinHeight);
        ulMax = std::max<u32>(ulMax, t.m_uwMaxHeight);
    }
    pst->m_uwMinHeight = pst->m_stTiles.m_ulCount ? static_cast<u16>(ulMin) : 0;
    pst->m_uwMaxHeight = static_cast<u16>(ulMax);
}

void ENV_fn_vSetTileBoxes(ENV_st_TerrainSector* pst, const ENV_st_TileRect* pstRect)
{
    ForEachTile(pst, pstRect, [&](u32, u32, ENV_st_TerrainTile* t) {
        if (t->m_pstElement && t->m_pstElement->m_pstMesh)
            SetMeshBox(pst, t, t->m_pstElement->m_pstMesh);
    });
}

bool ENV_fn_bBuildTileMesh(ENV_st_TerrainSector* pst, u32 ulColumn, u32 ulRow, bool bStitched)
{
    ENV_st_TerrainTile* pstTile = ENV_fn_pstTile(pst, ulColumn, ulRow);
    GDRV_st_GeometryElement* pstElement = pstTile->m_pstElement;
    if (!pstElement || pstTile->m_ucHole)
        return false;
    const u32 S = ENV_fn_ulTileSamples(pst), L = std::min<u32>(pstTile->m_ucLevel, ENV_fn_ulTopTileLevel(S));
    const TileLayout t = Layout(S, L, pstTile, bStitched);
    std::vector<u16> auwIndices = TileIndices(t);
    const u32 ulIndexCount = ENV_fn_ulTileIndexCount(S, L);
    if (auwIndices.size() > ulIndexCount)
        return false;
    // The rest of the buffer repeats the last index.
    auwIndices.resize(ulIndexCount, auwIndices.back());

    ReleaseElementMesh(pstElement);
    GDRV_st_Mesh* pstMesh = GDRV_fn_pstAllocMesh(1);
    if (!pstMesh)
        return false;
    GDRV_fn_vInitMesh(pstMesh, 1);
    pstMesh->m_uwRefCount = 1;
    pstMesh->m_ucSubMeshCount = 1;
    pstMesh->m_ucVertexFormat = GDRV_C_ucFormatTerrain;
    pstMesh->m_ucStride = GDRV_C_ucTerrainStride;
    pstMesh->m_uwVertexCount = static_cast<u16>(t.ulVertices);
    GDRV_st_SubMesh& stSub = pstMesh->m_astSubMeshes[0];
    stSub.m_uwMinVertex = 0;
    stSub.m_uwVertexCount = static_cast<u16>(t.ulVertices);
    stSub.m_uwStartIndex = 0;
    stSub.m_uwPrimitiveCount = static_cast<u16>(ulIndexCount - 2);
    stSub.m_ucPrimitiveType = GDRV_C_ucTriangleStrip;
    stSub.m_ucMaterial = 0;
    SetMeshBox(pst, pstTile, pstMesh);
    pstElement->m_pstMesh = pstMesh;

    GDRV_fn_vCreateVertexBuffer(t.ulVertices * GDRV_C_ucTerrainStride, &pstMesh->m_pstVertexBuffer);
    GDRV_fn_vCreateIndexBuffer16(&pstMesh->m_pstIndexBuffer, ulIndexCount);
    void* pvVertices = nullptr;
    void* pvIndices = nullptr;
    GDRV_fn_vLockMeshVertices(pstMesh, &pvVertices, t.ulVertices);
    if (!pvVertices)
        return false;
    auto* pstVertices = static_cast<TerrainVertex*>(pvVertices);
    const auto Put = [&](u32 ulIndex, u32 x, u32 y) {
        const u32 sx = ulColumn * S + x, sy = ulRow * S + y;
        TerrainVertex& v = pstVertices[ulIndex];
        std::memset(&v, 0, sizeof v);
        v.m_afPosition[0] = pst->m_fCellSize * static_cast<f32>(x);
        v.m_afPosition[1] = pst->m_fCellSize * static_cast<f32>(y);
        v.m_afPosition[2] =
            ENV_fn_uwSampleHeight(pst, static_cast<s32>(sx), static_cast<s32>(sy)) * pst->m_fHeightScale;
        v.m_afPosition[3] = 1.0f;
        v.m_ulChannelMask = kChannelMasks[std::min<u8>(pstTile->m_aucChannelMap[TextureId(SampleByte(pst, sx, sy))],
                                                       ENV_C_ucNoChannel)];
        SampleNormal(pst, static_cast<s32>(sx), static_cast<s32>(sy), v.m_afNormal);
    };
    for (u32 r = 0; r < t.g; ++r)
        for (u32 c = 0; c < t.g; ++c)
            Put(r * t.g + c, (c + 1) * t.f, (r + 1) * t.f);
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < S / t.aulStep[r]; ++k) {
            u32 x = 0, y = 0;
            BorderOffset(t, r, k, &x, &y);
            Put(t.aulRunStart[r] + k, x, y);
        }
    GDRV_fn_vUnlockMeshVertices(pstMesh);
    if (!GDRV_fn_bLockBuffer(pstMesh->m_pstIndexBuffer, &pvIndices, 0, ulIndexCount * 2, 0))
        return false;
    std::memcpy(pvIndices, auwIndices.data(), ulIndexCount * 2);
    GDRV_fn_vUnlockBuffer(pstMesh->m_pstIndexBuffer);

    MAT_st_Material* pstMaterial = pstTile->m_pstMaterial ? pstTile->m_pstMaterial : ENV_g_pstDefaultTerrainMaterial;
    GDRV_fn_vSetElementMaterial(pstElement, pstMaterial, 0);
    pstTile->m_ulFlags &= ~ENV_C_ulTileRebuildBits;
    return true;
}

s32 ENV_fn_lBuildTerrainTiles(ENV_st_TerrainSector* pst)
{
    s32 lBuilt = 0;
    ForEachTile(pst, &pst->m_stTileRect, [&](u32 j, u32 i, ENV_st_TerrainTile* t) {
        if (!(t->m_ulFlags & ENV_C_ulTileChanged) || t->m_ucHole)
            return;
        RebuildChannelMap(pst, j, i, t);
        lBuilt += ENV_fn_bBuildTileMesh(pst, j, i, false) ? 1 : 0;
    });
    return lBuilt;
}

s32 ENV_fn_lRebuildTerrainTiles(ENV_st_TerrainSector* pst)
{
    s32 lBuilt = 0;
    const auto** ppst = ENG_fn_pArrayData<const ENV_st_TileNode*>(&pst->m_stVisibleNodes);
    for (u32 k = 0; k < pst->m_stVisibleNodes.m_ulCount; ++k) {
        const ENV_st_TileNode* pstNode = ppst[k];
        const ENV_st_TerrainTile* t = ENV_fn_pstTile(pst, pstNode->m_ucColumn, pstNode->m_ucRow);
        if (t->m_ulFlags & ENV_C_ulTileRebuildBits)
            lBuilt += ENV_fn_bBuildTileMesh(pst, pstNode->m_ucColumn, pstNode->m_ucRow, true) ? 1 : 0;
    }
    return lBuilt;
}
