// The terrain's per-frame level of detail: a quadtree walk over the sample
// grid finds the visible tiles front to back, each takes a level from its
// distance and its height errors, neighbours are kept within one level of
// each other, and only the tiles whose level or whose neighbours' levels
// changed are rebuilt.
//
// The walk works in world units (sample index x cell size, heights x their
// scale), so that a sector whose cell size is not 1 is culled where it lies.
#include "engine/effects/env_terrain_sector.h"

#include "engine/effects/env_environment.h"
#include "engine/effects/env_vegetation.h"
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// A quarter turn in radians, the field of view at which the view distance below is left unscaled.
constexpr f32 kHalfPi = 1.5707963f;

// Nodes lie row by row, so column 2 of row 3 in a sector 8 tiles wide is node 26. Nothing checks
// the range here, so callers must keep both indices below the tile count.
ENV_st_TileNode* Node(const ENV_st_TerrainSector* pst, u32 ulColumn, u32 ulRow)
{
    return ENG_fn_pArrayData<ENV_st_TileNode>(&pst->m_stNodes) + ulColumn + ulRow * pst->m_ulTileCount;
}

const REN_st_Camera* Camera(const REN_st_Viewport* pViewport)
{
    return pViewport ? pViewport->m_pstCamera : nullptr;
}

MTH_st_Vector3 CameraPosition(const REN_st_Camera* pCamera)
{
    if (!pCamera)
        return {};
    // A transform attached to the camera overrides its own. The position is the matrix's fourth
    // row.
    const MTH_st_Matrix& m = pCamera->m_pstTransform ? *pCamera->m_pstTransform : pCamera->m_stOwnTransform;
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

// Squared distance from a point to a box, 0 inside it. Only the first three floats of each corner
// are read: a point at x = 5 beside a box ending at x = 2 adds 9.
f32 BoxDistanceSq(const MTH_st_Vector3& p, const f32* pfMin, const f32* pfMax)
{
    const f32 af[3] = {p.x, p.y, p.z};
    f32 d = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        const f32 e = af[i] < pfMin[i] ? pfMin[i] - af[i] : af[i] > pfMax[i] ? af[i] - pfMax[i] : 0.0f;
        d += e * e;
    }
    return d;
}

// Raises the rebuild flag only on a real change, so a tile that keeps its level from frame to
// frame keeps its mesh.
void SetTileLevel(ENV_st_TerrainTile* pstTile, u8 ucLevel)
{
    if (pstTile->m_ucLevel == ucLevel)
        return;
    pstTile->m_ucLevel = ucLevel;
    pstTile->m_ulFlags |= ENV_C_ulTileChanged;
}

ENV_st_TileNode** VisibleNodes(const ENV_st_TerrainSector* pst)
{
    return ENG_fn_pArrayData<ENV_st_TileNode*>(&pst->m_stVisibleNodes);
}

}  // namespace

bool ENV_fn_bOutsideView(const f32* pfMin, const f32* pfMax)
{
    const REN_st_RendererState* p = REN_g_pstRendererState;
    // With no renderer state or no frustum there are no planes to test against, and nothing counts
    // as outside.
    const REN_st_Plane* pst = p && p->m_pstFrustum ? p->m_pstFrustum->m_astPlane : nullptr;
    return pst && REN_fn_lTestBoxAgainstPlanes(pfMin, pfMax, pst) == 0;
}

MTH_st_Vector3 ENV_fn_stViewpoint(const REN_st_Viewport* pViewport)
{
    return CameraPosition(Camera(pViewport));
}

// The view is a member embedded in its sector, so stepping back by the member's offset gives the
// sector. The pointer must therefore be the m_stView of a real sector; a free-standing
// ENV_st_Terrain would yield a wild address.
ENV_st_TerrainSector* ENV_fn_pstSectorOfView(const ENV_st_Terrain* pstTerrain)
{
    if (!pstTerrain)
        return nullptr;
    auto* p = reinterpret_cast<const char*>(pstTerrain) - offsetof(ENV_st_TerrainSector, m_stView);
    return const_cast<ENV_st_TerrainSector*>(reinterpret_cast<const ENV_st_TerrainSector*>(p));
}

// Lays out one node per tile and links each to its four neighbours, null at the sector's edge. The
// links point into the node array itself, so they hold only until that array is moved or resized.
void ENV_fn_vBuildTileNodes(ENV_st_TerrainSector* pst)
{
    const u32 n = pst->m_ulTileCount;
    // Cleared before the resize so that a failed allocation leaves a count of 0, which
    // ENV_fn_vUpdateSectorLod takes as nothing to do.
    pst->m_stNodes.m_ulCount = 0;
    if (!ENG_fn_bArrayResize(&pst->m_stNodes, sizeof(ENV_st_TileNode), n * n))
        return;
    pst->m_stNodes.m_ulCount = n * n;
    for (u32 i = 0; i < n; ++i)
        for (u32 j = 0; j < n; ++j) {
            ENV_st_TileNode* p = Node(pst, j, i);
            // Column and row are kept in a byte each, so a sector can be at most 256 tiles wide.
            p->m_ucColumn = static_cast<u8>(j);
            p->m_ucRow = static_cast<u8>(i);
            p->m_ucLevel = ENV_C_ulTerrainLevels - 1;
            p->m_ucVisited = 0;
            p->m_pstNextRow = i + 1 < n ? Node(pst, j, i + 1) : nullptr;
            p->m_pstNextColumn = j + 1 < n ? Node(pst, j + 1, i) : nullptr;
            p->m_pstPreviousRow = i > 0 ? Node(pst, j, i - 1) : nullptr;
            p->m_pstPreviousColumn = j > 0 ? Node(pst, j - 1, i) : nullptr;
        }
    ENG_fn_bArrayResize(&pst->m_stQuadNodes, sizeof(ENV_st_TileNode*), std::max(1u, n * n / 4));
}

void ENV_fn_vUpdateTerrainLod(const ENV_st_Terrain* pstTerrain, REN_st_Viewport* pViewport, u8 bPaused)
{
    ENV_st_TerrainSector* pst = ENV_fn_pstSectorOfView(pstTerrain);
    ENV_fn_vUpdateSectorLod(pst, pViewport);
    // A pause stops only the vegetation's time step; tile levels still follow the camera.
    const f32 fDt = bPaused ? 0.0f : ENG_fn_pdGetClock()->m_fGameFrameTime;
    if (pst)
        ENV_fn_vUpdateSectorVegetation(pst, pViewport, fDt);
}

// One pass over a sector, in an order that matters: the cull walk fills the visible list and gives
// each node its wanted level, stitching settles those levels against the neighbours and copies
// them to the tiles with change flags, and the rebuild then meshes the visible tiles that carry a
// flag.
void ENV_fn_vUpdateSectorLod(ENV_st_TerrainSector* pst, REN_st_Viewport* pViewport)
{
    if (!pst || pst->m_stNodes.m_ulCount == 0)
        return;
    // Starts at the coarsest level because ENV_fn_vSelectTileLod only ever lowers it.
    pst->m_ulMinVisibleLod = ENV_C_ulTerrainLevels - 1;
    pst->m_stVisibleNodes.m_ulCount = 0;
    ENV_fn_vCullTerrainQuad(pst, 0, pst->m_ulResolution, 0, pst->m_ulResolution, pViewport);
    ENV_fn_vStitchTileLods(pst);
    ENV_fn_lRebuildTerrainTiles(pst);
}

// The bounds are sample indices, and the range must be square, since only the column width is
// tested before halving. With 16 samples a tile, a range of 64 is split to 32 and then to 16,
// where the walk reaches a single tile.
void ENV_fn_vCullTerrainQuad(ENV_st_TerrainSector* pst, u32 c0, u32 c1, u32 r0, u32 r1, REN_st_Viewport* pViewport)
{
    const u32 S = ENV_fn_ulTileSamples(pst);
    const f32 fCell = pst->m_fCellSize, fScale = pst->m_fHeightScale;
    const MTH_st_Vector3 stCamera = CameraPosition(Camera(pViewport));
    // Wider than a tile: one box test for the quadrant, then its four
    // quarters, the camera's first.
    while (c1 - c0 > S) {
        // The whole sector's height range stands in for the quadrant's own, so the box may be too
        // tall but never cuts off a tile inside it.
        const f32 afMin[4] = {c0 * fCell, r0 * fCell, pst->m_uwMinHeight * fScale, 1.0f};
        const f32 afMax[4] = {c1 * fCell, r1 * fCell, pst->m_uwMaxHeight * fScale, 1.0f};
        if (ENV_fn_bOutsideView(afMin, afMax))
            return;
        const u32 cm = (c0 + c1) / 2, rm = (r0 + r1) / 2;
        const bool bLowColumn = stCamera.x < cm * fCell, bLowRow = stCamera.y < rm * fCell;
        // Quarters as (column half, row half), 0 low and 1 high, by the
        // camera's halves: its own first, the opposite one last.
        static constexpr u32 kOrder[2][2][4][2] = {
            {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1}, {1, 1}, {0, 0}, {1, 0}}},
            {{{1, 0}, {1, 1}, {0, 0}, {0, 1}}, {{1, 1}, {1, 0}, {0, 1}, {0, 0}}},
        };
        const auto& aulOrder = kOrder[bLowColumn ? 0 : 1][bLowRow ? 0 : 1];
        const auto Range = [&](u32 ulHalf, u32 lo, u32 mid, u32 hi, u32* pulA, u32* pulB) {
            *pulA = ulHalf ? mid : lo;
            *pulB = ulHalf ? hi : mid;
        };
        // Three quarters recurse and the fourth continues in this loop. Visiting them in this
        // order is what leaves the visible list roughly front to back.
        for (u32 q = 0; q < 3; ++q) {
            u32 a, b, c, d;
            Range(aulOrder[q][0], c0, cm, c1, &a, &b);
            Range(aulOrder[q][1], r0, rm, r1, &c, &d);
            ENV_fn_vCullTerrainQuad(pst, a, b, c, d, pViewport);
        }
        u32 a, b, c, d;
        Range(aulOrder[3][0], c0, cm, c1, &a, &b);
        Range(aulOrder[3][1], r0, rm, r1, &c, &d);
        c0 = a, c1 = b, r0 = c, r1 = d;
    }
    // One tile.
    const u32 j = c0 / S, i = r0 / S;
    if (j >= pst->m_ulTileCount || i >= pst->m_ulTileCount)
        return;
    ENV_st_TerrainTile* pstTile = ENV_fn_pstTile(pst, j, i);
    if (pstTile->m_ucHole)
        return;
    const f32 afMin[4] = {c0 * fCell, r0 * fCell, pstTile->m_uwMinHeight * fScale, 1.0f};
    const f32 afMax[4] = {c1 * fCell, r1 * fCell, pstTile->m_uwMaxHeight * fScale, 1.0f};
    if (const REN_st_Camera* pCamera = Camera(pViewport)) {
        const f32 fFov = pCamera->m_fFieldOfView > 0.0f ? pCamera->m_fFieldOfView : kHalfPi;
        // A narrower view sees farther: half of a 90 degree field of view gives a ratio of 2, and
        // so four times the distance.
        const f32 fRatio = kHalfPi / fFov;
        const f32 fView = std::min(pCamera->m_fFar, pCamera->m_fViewDistance) * REN_g_fCameraViewDistanceScale * 1.05f *
                          6.0f * fRatio * fRatio;
        if (BoxDistanceSq(stCamera, afMin, afMax) >= fView * fView)
            return;
    }
    if (ENV_fn_bOutsideView(afMin, afMax))
        return;
    // Holes and culled tiles never get here, so their nodes keep the level of an earlier pass.
    ENV_st_TileNode* pstNode = Node(pst, j, i);
    // With selection off, nodes keep the level they had and m_ulMinVisibleLod stays at the
    // coarsest, so stitching skips its loop over the finer levels.
    if (ENV_g_ucTerrainLodEnabled)
        ENV_fn_vSelectTileLod(pst, pViewport, pstNode);
    ENG_fn_bArrayPushPointer(&pst->m_stVisibleNodes, pstNode);
}

// Picks the coarsest level whose height error is still below a tolerance that grows with distance.
// The result goes to the node only; the tile takes it during stitching.
void ENV_fn_vSelectTileLod(ENV_st_TerrainSector* pst, const REN_st_Viewport* pViewport, ENV_st_TileNode* pstNode)
{
    const REN_st_Camera* pCamera = Camera(pViewport);
    const MTH_st_Vector3 p = CameraPosition(pCamera);
    const ENV_st_TerrainTile* pstTile = ENV_fn_pstTile(pst, pstNode->m_ucColumn, pstNode->m_ucRow);
    const u32 S = ENV_fn_ulTileSamples(pst);
    const f32 T = pst->m_fCellSize * static_cast<f32>(S);
    const f32 fCentreX = T * pstNode->m_ucColumn + T / 2, fCentreY = T * pstNode->m_ucRow + T / 2;
    // Height difference plus ground distance, not the straight line: 30 up and 40 across count as
    // 70.
    const f32 d = std::fabs(p.z - pstTile->m_uwAverageHeight * pst->m_fHeightScale) +
                  std::hypot(p.x - fCentreX, p.y - fCentreY);
    u8 ucLevel = 0;
    // A tile nearer than nine tenths of its width stays at full detail, whatever its errors.
    if (T * 0.9f <= d) {
        const f32 fFov = pCamera ? pCamera->m_fFieldOfView : kHalfPi;
        // The factor is 1 at a 90 degree field of view and 0.525 at 45 degrees. It is squared
        // below, so zooming in cuts the tolerance to about 0.28 and brings finer levels.
        const f32 k = fFov * 0.63661975f * 0.95f + 0.05f;
        const f32 B = pst->m_fLodErrorFactor * ENV_g_fTerrainLodFactor * k * k * 0.0069444375f * d;
        // Searched from coarse to fine, so the first fit wins: with a tolerance of 6.9 and errors
        // 2, 5 and 9 for levels 1 to 3, level 2 is taken. If none fits, level 0 stands.
        for (u8 L = static_cast<u8>(ENV_fn_ulTopTileLevel(S)); L >= 1; --L)
            if (pstTile->m_afLevelErrors[L] < B) {
                ucLevel = L;
                break;
            }
    }
    pstNode->m_ucLevel = ucLevel;
    pst->m_ulMinVisibleLod = std::min<u32>(pst->m_ulMinVisibleLod, ucLevel);
}

// Collects the visible nodes now at a level. It is run anew for each level because
// ENV_fn_vConstrainTileNeighbours may have moved nodes there since the walk.
void ENV_fn_vGatherLodNodes(ENV_st_TerrainSector* pst, u32 ulLevel)
{
    pst->m_stQuadNodes.m_ulCount = 0;
    for (u32 k = 0; k < pst->m_stVisibleNodes.m_ulCount; ++k)
        if (VisibleNodes(pst)[k]->m_ucLevel == ulLevel)
            ENG_fn_bArrayPushPointer(&pst->m_stQuadNodes, VisibleNodes(pst)[k]);
}

// Settles a node and its four neighbours. Once a node is visited, its level and its tile's level
// agree and stay fixed until the pass ends.
void ENV_fn_vConstrainTileNeighbours(ENV_st_TerrainSector* pst, ENV_st_TileNode* N)
{
    const u8 c = N->m_ucLevel,
             c1 = static_cast<u8>(std::min<u32>(c + 1u, ENV_fn_ulTopTileLevel(ENV_fn_ulTileSamples(pst))));
    ENV_st_TerrainTile* t = ENV_fn_pstTile(pst, N->m_ucColumn, N->m_ucRow);
    // A node already visited had its tile set when a neighbour settled it.
    if (!N->m_ucVisited && t->m_ucLevel != c)
        SetTileLevel(t, c);
    N->m_ucVisited = 1;
    struct Side {
        ENV_st_TileNode* m_pstNode;
        ENV_eTileSide m_eSide;
        u32 m_ulFlag;
    };
    const Side astSides[4] = {
        {N->m_pstNextRow, ENV_eTileSide_NextRow, ENV_C_ulTileNextRowChanged},
        {N->m_pstNextColumn, ENV_eTileSide_NextColumn, ENV_C_ulTileNextColumnChanged},
        {N->m_pstPreviousRow, ENV_eTileSide_PreviousRow, ENV_C_ulTilePreviousRowChanged},
        {N->m_pstPreviousColumn, ENV_eTileSide_PreviousColumn, ENV_C_ulTilePreviousColumnChanged},
    };
    for (const Side& s : astSides) {
        ENV_st_TileNode* M = s.m_pstNode;
        if (!M) {
            // No flag is needed at the sector's edge: the mesh builder gives a side without a
            // neighbour its full border detail.
            t->m_aucNeighbourLevels[s.m_eSide] = ENV_C_ucNoNeighbour;
            continue;
        }
        // A visited neighbour's level is settled for this pass; only an
        // unvisited one is bent to within a level of this tile.
        if (!M->m_ucVisited) {
            ENV_st_TerrainTile* u = ENV_fn_pstTile(pst, M->m_ucColumn, M->m_ucRow);
            if (std::abs(static_cast<s32>(c) - static_cast<s32>(M->m_ucLevel)) > 1) {
                // Beside a level 0 tile, a level 3 neighbour drops to 1. It is then gathered in
                // the next round and bends its own neighbours in turn.
                M->m_ucLevel = c1;
                SetTileLevel(u, c1);
            } else {
                // The neighbour may be out of view. Its flag then waits, since only visible tiles
                // are rebuilt.
                SetTileLevel(u, M->m_ucLevel);
            }
            M->m_ucVisited = 1;
        }
        // Either way this tile keeps the level its side is stitched to: a
        // neighbour settled before it (a finer tile's neighbour, or one seen
        // earlier in the list) would otherwise leave the side stitched to
        // the level of an earlier pass, and the seam would open.
        if (M->m_ucLevel != t->m_aucNeighbourLevels[s.m_eSide]) {
            t->m_aucNeighbourLevels[s.m_eSide] = M->m_ucLevel;
            // The tile's own level may be unchanged, but its border is not: at level 1, a
            // neighbour going from 1 to 2 widens that side's step from 2 samples to 4.
            t->m_ulFlags |= s.m_ulFlag;
        }
    }
}

// Expects the coarsest nodes in m_stQuadNodes. Their side levels are not refreshed, because no
// neighbour can be coarser and the builder then ignores them.
void ENV_fn_vFinishTileLods(ENV_st_TerrainSector* pst)
{
    auto** ppst = ENG_fn_pArrayData<ENV_st_TileNode*>(&pst->m_stQuadNodes);
    for (u32 k = 0; k < pst->m_stQuadNodes.m_ulCount; ++k)
        SetTileLevel(ENV_fn_pstTile(pst, ppst[k]->m_ucColumn, ppst[k]->m_ucRow), ENV_C_ulTerrainLevels - 1);
}

void ENV_fn_vStitchTileLods(ENV_st_TerrainSector* pst)
{
    // Finest first, so that detail spreads outward one level at a time and coarse tiles give way
    // to fine ones. Going the other way would settle coarse tiles before their fine neighbours
    // could bend them.
    for (u32 L = pst->m_ulMinVisibleLod; L < ENV_C_ulTerrainLevels - 1; ++L) {
        ENV_fn_vGatherLodNodes(pst, L);
        auto** ppst = ENG_fn_pArrayData<ENV_st_TileNode*>(&pst->m_stQuadNodes);
        for (u32 k = 0; k < pst->m_stQuadNodes.m_ulCount; ++k)
            ENV_fn_vConstrainTileNeighbours(pst, ppst[k]);
    }
    ENV_fn_vGatherLodNodes(pst, ENV_C_ulTerrainLevels - 1);
    ENV_fn_vFinishTileLods(pst);
    // Clears every node, not just the visible ones, because neighbours out of view are marked too.
    // A mark left behind would make the next pass treat an old level as settled.
    for (u32 k = 0; k < pst->m_stNodes.m_ulCount; ++k)
        ENG_fn_pArrayData<ENV_st_TileNode>(&pst->m_stNodes)[k].m_ucVisited = 0;
}
