// Terrain patches: one game object per non-hole tile of the world's sector,
// placed at its tile's corner, drawing the tile mesh through its visual and
// colliding through a heightfield of its tile, inserted into the world like
// any loaded object. The world keeps them in its patch grid.
#include "engine/effects/env_terrain_sector.h"

#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/physics/phy_description.h"
#include "engine/world/col_broad_phase.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr u32 kPatchIdentity = GAO_C_ulLitByLights | GAO_C_ulBounds | GAO_C_ulVisual | GAO_C_ulPlacement;
constexpr u32 kPatchVisualFlags =
    GAO_C_ulVisualFog | GAO_C_ulVisualOldFile | GAO_C_ulVisualShadowReceiver | GAO_C_ulVisualFlag80;
// Render flags: bit 2 when neither bit 1 nor bit 2 is set.
constexpr u8 kRenderBits = 0x6;
constexpr u8 kRenderDefault = 0x4;

// Entry k stands for the tile in column k % n and row k / n, n being the sector's tile count per
// side. A null entry is a hole or a patch that could not be made, so users of the grid test for
// null.
GAO_st_GameObject** Grid(const WOR_st_World* pstWorld)
{
    return ENG_fn_pArrayData<GAO_st_GameObject*>(&pstWorld->m_stTerrainPatches);
}

}  // namespace

u8 ENV_fn_ucPatchLodByte(u32 ulPatchLod)
{
    // Zero is treated like 1, and 1600 or more ends at 16, whose byte is 249, so the result fits
    // eight bits.
    const f32 t = std::clamp(static_cast<f32>(ulPatchLod) * 0.01f, 0.01f, 16.0f);
    // Steps of a hundredth: 50 gives 0.5 and byte 49. The added 0.5 rounds to nearest, since the
    // cast truncates.
    if (t < 1.1f)
        return static_cast<u8>(static_cast<s32>((t - 0.01f) * 100.0f + 0.5f));
    // Steps of a tenth from here up: the sector default of 150 gives 1.5, hence 100 + 4 = 104.
    return static_cast<u8>(100 + static_cast<s32>((t - 1.1f) * 10.0f + 0.5f));
}

void ENV_fn_vCopyTerrainTile(ENV_st_TerrainTile* pstDestination, const ENV_st_TerrainTile* pstSource)
{
    *pstDestination = *pstSource;
}

// False means either that nothing was built or that some patch got no physics. In the second case
// the patches still enter the world and the sector is still marked as created.
bool ENV_fn_bCreateTerrainPatches(WOR_st_World* pstWorld)
{
    ENV_st_TerrainSector* pst = pstWorld ? ENV_fn_pstFindTerrainSector(pstWorld->m_ucVegetationSet) : nullptr;
    if (!pst)
        return false;
    const u32 n = pst->m_ulTileCount, S = ENV_fn_ulTileSamples(pst);
    // Emptied first because the loop appends: the pushes must start at entry 0 for the grid order
    // to match the tiles.
    ENG_fn_vArrayFree(&pstWorld->m_stTerrainPatches);
    if (!ENG_fn_bArrayResize(&pstWorld->m_stTerrainPatches, sizeof(GAO_st_GameObject*), n * n))
        return false;
    const u8 ucLod = ENV_fn_ucPatchLodByte(pst->m_ulPatchLod);
    for (u32 i = 0; i < n; ++i)
        for (u32 j = 0; j < n; ++j) {
            // Work is done on a copy that is written back only once the patch is complete, so a
            // failed patch leaves the sector's tile as it was.
            ENV_st_TerrainTile stTile;
            ENV_fn_vCopyTerrainTile(&stTile, ENV_fn_pstTile(pst, j, i));
            GAO_st_GameObject* o = stTile.m_ucHole ? nullptr : GAO_fn_pstNewGameObject();
            // Null is pushed too, otherwise the entries after a hole would shift and name the
            // wrong tile.
            ENG_fn_bArrayPushPointer(&pstWorld->m_stTerrainPatches, o);
            if (!o)
                continue;
            GAO_fn_vSetStateFlags(o, GAO_C_uwState4000);
            GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | kPatchIdentity);
            o->m_ucDistanceFactor = ucLod;
            o->m_ulMask = stTile.m_ulLayerMask;

            GAO_st_Visual* v = o->m_pstVisual;
            GDRV_st_Geometry* pstGeometry = GDRV_fn_pstAllocGeometry(1, 1);
            if (!v || !pstGeometry) {
                // The grid entry is cleared before the object is released, so no dangling pointer
                // stays behind for the later loops.
                ENG_fn_pArrayData<GAO_st_GameObject*>(&pstWorld->m_stTerrainPatches)[j + i * n] = nullptr;
                if (pstGeometry)
                    GDRV_fn_sReleaseGeometry(pstGeometry);
                GAO_fn_lRelease(o, 0);
                continue;
            }
            v->m_pOcclusionObject = o;
            GAO_fn_vSetVisualFlags(v, v->m_ulFlags | kPatchVisualFlags);
            v->m_ucTile = static_cast<u8>(n * i + j);
            v->m_ucDisplayByte = stTile.m_ucRenderFlags;
            // For example 0x01 becomes 0x05, while 0x02 is left alone.
            if (!(v->m_ucDisplayByte & kRenderBits))
                v->m_ucDisplayByte |= kRenderDefault;
            pstGeometry->m_uwRefCount = 0;
            GAO_fn_vSetVisualGeometry(v, pstGeometry);

            stTile.m_ucLevel = ENV_C_ulTerrainLevels - 1;
            // This replaces the flags read from the stream rather than adding to them.
            stTile.m_ulFlags = ENV_C_ulTileChanged;
            // A plain pointer into the visual's geometry, usable only as long as that geometry
            // lives.
            stTile.m_pstElement = &pstGeometry->m_astElements[0];
            if (stTile.m_pstElement->m_ucMaterialCount == 0)
                GDRV_fn_vResizeElementMaterials(stTile.m_pstElement, 1);
            // The material is null here when the tile's key could not be resolved.
            GDRV_fn_vSetElementMaterial(stTile.m_pstElement, stTile.m_pstMaterial, 0);
            ENV_fn_vCopyTerrainTile(ENV_fn_pstTile(pst, j, i), &stTile);

            // World side of a tile: a cell size of 2 and 32 samples give 64, so column 3 of row 2
            // sits at (192, 128, 0).
            const f32 T = pst->m_fCellSize * static_cast<f32>(S);
            if (MTH_st_Vector3* p = GAO_fn_pstGetPosition(o))
                *p = {T * static_cast<f32>(j), T * static_cast<f32>(i), 0.0f};
        }
    ENV_fn_lBuildTerrainTiles(pst);
    ENV_fn_vSetTileBoxes(pst, &pst->m_stTileRect);
    // Done before the insertion loop, so that patches enter the world with their dynamics already
    // attached.
    const bool bPhysics = ENV_fn_bCreatePatchPhysics(pstWorld);
    for (u32 k = 0; k < pstWorld->m_stTerrainPatches.m_ulCount; ++k) {
        GAO_st_GameObject* o = Grid(pstWorld)[k];
        if (!o)
            continue;
        GAO_fn_vUpdateAABoxForced(o);
        WOR_fn_vInsertGameObject(o, pstWorld, WOR_C_ucActiveGroup, WOR_C_ucVisibleGroup);
        if (!(o->m_uwStateFlags & GAO_C_uwStateNoBroadPhase) && o->m_pstBounds &&
            o->m_pstBounds->m_lBroadPhaseIndex >= 0)
            COL_fn_vUpdateBroadPhaseEntry(o->m_pstBounds->m_lBroadPhaseIndex, o);
        const s32 lSlot = WOR_fn_lObjectSlotAdd(&pstWorld->mo_AllGameObjectTable, o, o->m_ulIdentityFlags,
                                                WOR_fn_ulSlotFlagWord(o), 0);
        // A table slot is kept only together with a hold on its object; if the hold fails, the
        // slot is given back.
        if (lSlot >= 0 && !GAO_fn_bHoldObject(o))
            WOR_fn_vFreeTableSlot(&pstWorld->mo_AllGameObjectTable, static_cast<u32>(lSlot));
    }
    pst->m_ucPatchesCreated = 1;
    return bPhysics;
}

bool ENV_fn_bCreatePatchPhysics(WOR_st_World* pstWorld)
{
    ENV_st_TerrainSector* pst = pstWorld ? ENV_fn_pstFindTerrainSector(pstWorld->m_ucVegetationSet) : nullptr;
    if (!pst)
        return false;
    bool bAll = true;
    for (u32 k = 0; k < pstWorld->m_stTerrainPatches.m_ulCount; ++k) {
        GAO_st_GameObject* o = Grid(pstWorld)[k];
        if (!o)
            continue;
        // The tile's description: one shape on the terrain body, which the
        // world makes as the heightfield of the object's tile.
        // The component takes the new description's one reference.
        PHY_st_Description* d = PHY_fn_pNewDescription(0);
        // k is cut to a byte just as the visual's tile number is, so both carry the same value.
        PHY_st_Component* c =
            d && PHY_fn_lSetTerrainDescription(d, static_cast<u8>(k)) ? PHY_fn_pNewComponent(d) : nullptr;
        // Without a component nobody has taken over the description, so its reference is dropped
        // here.
        if (!c && d)
            PHY_fn_vReleaseDescription(d);
        if (!c) {
            // One failure does not stop the loop; the remaining patches still get their physics.
            bAll = false;
            continue;
        }
        GAO_fn_vSetDynamics(c, o);
    }
    return bAll;
}

const void* ENV_fn_pFindTerrainPatch(const WOR_st_World* pstWorld, u8 ucKey)
{
    if (!pstWorld || !pstWorld->m_stTerrainPatches.m_pData)
        return nullptr;
    // A key is the low byte of a grid index, so in a 20 by 20 grid key 4 tries entries 4 and 260
    // and returns the first that is not null. The 64-bit counter cannot wrap when 256 is added.
    for (u64 k = ucKey; k < pstWorld->m_stTerrainPatches.m_ulCount; k += 256)
        if (GAO_st_GameObject* o = Grid(pstWorld)[k])
            return o;
    return nullptr;
}

void ENV_fn_vFreeTerrainPatches(WOR_st_World* pstWorld)
{
    if (!pstWorld)
        return;
    // Must come before the set number is reset below, as that number identifies the sector to
    // unregister.
    ENV_fn_lUnregisterTerrainSector(pstWorld->m_ucVegetationSet);
    ENG_fn_vArrayFree(&pstWorld->m_stTerrainPatches);
    pstWorld->m_ucVegetationSet = ENV_C_ucNoTerrain;
    pstWorld->m_ulTerrainKey = BIG_C_ulNoKey;
}

// Gives column and row, not world units: with 8 tiles per side, entry 19 yields (3, 2, 0). An
// object that is not found yields zeros, the same answer as the first tile.
MTH_st_Vector3* ENV_fn_pstGetTerrainPatchCoords(const WOR_st_World* pstWorld, MTH_st_Vector3* pstOut,
                                                const GAO_st_GameObject* pstObject)
{
    *pstOut = {0.0f, 0.0f, 0.0f};
    const ENV_st_TerrainSector* pst = pstWorld ? ENV_fn_pstFindTerrainSector(pstWorld->m_ucVegetationSet) : nullptr;
    if (!pst || !pstObject || pst->m_ulTileCount == 0)
        return pstOut;
    for (u32 k = 0; k < pstWorld->m_stTerrainPatches.m_ulCount; ++k)
        if (Grid(pstWorld)[k] == pstObject) {
            *pstOut = {static_cast<f32>(k % pst->m_ulTileCount), static_cast<f32>(k / pst->m_ulTileCount), 0.0f};
            break;
        }
    return pstOut;
}
