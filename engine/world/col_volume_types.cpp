/*
 * Builds zones and zone lists from stored entries, and attaches a list to a game object by key.
 * Both loaders open their entry by index, read it from the shared load buffer in stored order, and
 * hand back an object with a reference count of 0; an entry that runs short is reported and gives
 * null. A list entry holds keys rather than zones, so loading it requests its volumes, which fill
 * the list's slots.
 */
#include "engine/world/col_volume_types.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// Floats of the stored shape block of each kind (other kinds store none).
u32 ShapeFloats(u8 ucKind)
{
    switch (ucKind) {
    case COL_C_ucZonePoint:
        return 3;
    case COL_C_ucZoneBoxCorners:
    case COL_C_ucZoneBoxMinMax:
        return 6;
    case COL_C_ucZoneSphere:
        return 4;
    case COL_C_ucZoneOrientedBox:
        // Three half extents plus a 4 by 4 matrix: 3 + 16 = 19.
        return 19;
    case COL_C_ucZoneCapsule:
        return 7;
    default:
        return 0;
    }
}

// Writes just the floats the kind stores, so the rest keep what the block held before; the volume
// loader resets the zone first, which makes them 0.
void ReadShape(LOA_st_LoadBuffer* pBuffer, u8 ucKind, COL_st_ZoneShapeBlock* pstShape)
{
    f32* af = pstShape->m_af;
    if (ucKind == COL_C_ucZoneOrientedBox) {
        // Stored matrix first; in memory the half extents come first.
        for (u32 i = 3; i < COL_C_ulZoneShapeFloats; ++i)
            af[i] = LOA_fn_fReadFloat(pBuffer);
        // Stored floats 0 to 15 have gone to places 3 to 18; stored floats 16 to 18 now go to
        // places 0 to 2.
        for (u32 i = 0; i < 3; ++i)
            af[i] = LOA_fn_fReadFloat(pBuffer);
        return;
    }
    for (u32 i = 0, n = ShapeFloats(ucKind); i < n; ++i)
        af[i] = LOA_fn_fReadFloat(pBuffer);
}

}  // namespace

void COL_fn_vRegisterVolumeTypes()
{
    LOA_fn_lRegisterType(&LOA_fn_pLoadType27118, LOA_C_uwTypeVolume);
    LOA_fn_lRegisterType(&LOA_fn_pLoadType26674, LOA_C_uwTypeVolumeList);
}

void* LOA_fn_pLoadType27118(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    auto* pstZone = static_cast<COL_st_Zone*>(ENG_fn_pAlignedAlloc16(sizeof(COL_st_Zone)));
    if (!pstZone)
        return nullptr;
    // The reset must come before the reads, because a kind with few floats or a short tail leaves
    // part of the record unwritten.
    COL_fn_vResetZone(pstZone);

    pstZone->m_uwFlags = LOA_fn_uwReadShort(pBuffer);
    pstZone->m_ucShapeType = LOA_fn_ucReadByte(pBuffer);
    pstZone->m_ucHeaderByte = LOA_fn_ucReadByte(pBuffer);
    ReadShape(pBuffer, pstZone->m_ucShapeType, &pstZone->m_stShape);
    // The rest shape is the copy that COL_fn_vResetZoneList puts back, so it is taken before
    // anything can move the current shape.
    pstZone->m_stRestShape = pstZone->m_stShape;
    pstZone->m_ucBone = LOA_fn_ucReadByte(pBuffer);
    if (pstZone->m_pucLink)
        pstZone->m_pucLink[3] = pstZone->m_ucBone;
    // The byte is in the entry just when the flag is set; reading it regardless would shift every
    // later field by one.
    pstZone->m_ucSecondBone = (pstZone->m_uwFlags & COL_C_uwZoneTwoBones) ? LOA_fn_ucReadByte(pBuffer) : 0xFF;
    pstZone->m_auwHalves[0] = LOA_fn_uwReadShort(pBuffer);
    pstZone->m_auwHalves[1] = LOA_fn_uwReadShort(pBuffer);
    // This reads from the same buffer at the same cursor, so it has to stay between the half
    // floats and the filter words.
    COL_fn_vReadVolumeTail(&pstZone->m_stTail);
    if (pstZone->m_uwFlags & COL_C_uwZoneOwnFilter) {
        for (u32& ulWord : pstZone->m_aulFilterWords)
            ulWord = LOA_fn_ulReadInt(pBuffer);
    } else {
        // Depends on the material key the tail has just delivered; after a short tail the key is
        // still 0xFFFF from the reset.
        const ENG_st_GameMaterial* pstMaterial = WOR_g_stPhysicsCalls.m_pfnGetGameMaterial(pstZone->m_stTail.m_uwMaterialKey);
        if (!pstMaterial || !WOR_g_stPhysicsCalls.m_pfnGetMaterialFilterWords(pstMaterial, pstZone->m_aulFilterWords))
            std::memset(pstZone->m_aulFilterWords, 0, sizeof pstZone->m_aulFilterWords);
    }

    // One check after the last read covers all of them. The zone has not been handed to anyone
    // yet, so it is freed directly rather than through its reference count.
    if (LOA_fn_bIsOverrun(pBuffer)) {
        ENG_fn_vAlignedFree16(pstZone);
        LOA_fn_vReportDamagedEntry(lIndex, LOA_C_uwTypeVolume);
        return nullptr;
    }
    return pstZone;
}

void* LOA_fn_pLoadType26674(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const u32 ulCount = LOA_fn_ucReadByte(pBuffer);
    // Read for its effect on the cursor; the value is dropped.
    LOA_fn_ucReadByte(pBuffer);
    // Everything is checked before the first request: a request in flight
    // writes into the list's array, which must then outlive it.
    if (LOA_fn_bIsOverrun(pBuffer) || ulCount > LOA_fn_ulReferenceCount(pBuffer)) {
        LOA_fn_vReportDamagedEntry(lIndex, LOA_C_uwTypeVolumeList);
        return nullptr;
    }
    auto* pstList = static_cast<COL_st_ZoneList*>(ENG_fn_pAlignedAlloc16(sizeof(COL_st_ZoneList)));
    void** ppZones = ulCount ? static_cast<void**>(ENG_fn_pAlignedAlloc16(ulCount * sizeof(void*))) : nullptr;
    if (!pstList || (ulCount && !ppZones)) {
        ENG_fn_vAlignedFree16(pstList);
        ENG_fn_vAlignedFree16(ppZones);
        return nullptr;
    }
    std::memset(static_cast<void*>(pstList), 0, sizeof(*pstList));
    // Empty slots must be null: a slot may never be filled, and the code that walks the list tests
    // each one.
    if (ppZones)
        std::memset(static_cast<void*>(ppZones), 0, ulCount * sizeof(void*));
    // The count came from one byte, so it is at most 255 and the cast loses nothing. It counts
    // slots, including those that stay empty.
    pstList->m_uwZoneCount = u16(ulCount);
    pstList->m_ppZones = ppZones;
    for (u32 i = 0; i < ulCount; ++i) {
        // A key is consumed on each pass, even one that is then refused, so keys and slots stay in
        // step. Keys of types volume, other, volume request slots 0 and 2 and leave slot 1 null.
        const BIG_Key ulKey = LOA_fn_ulReadReference(pBuffer);
        // The list releases its items as zones: a key of another type would
        // have its object freed as one, so its slot stays empty.
        if (BIG_fn_uwGetKeyType(ulKey) == LOA_C_uwTypeVolume)
            LOA_fn_bResolveReference(ulKey, &ppZones[i], 1);
    }
    return pstList;
}

bool GAO_fn_bLoadExtendedRef(GAO_st_GameObject* pstObject, BIG_Key ulKey)
{
    if (!pstObject)
        return false;
    GAO_st_ExtendedBlock* pstBlock = pstObject->m_pstExtended;
    // Only a volume list may fill the zone-list slot.
    if (pstBlock && BIG_fn_uwGetKeyType(ulKey) == LOA_C_uwTypeVolumeList &&
        LOA_fn_bResolveReference(ulKey, reinterpret_cast<void**>(&pstBlock->m_pstZoneList), 1))
        return true;
    // Reached for a missing block, a wrong key type or a refused request alike, so the object does
    // not go on claiming a zone list.
    pstObject->m_ulIdentityFlags &= ~GAO_C_ulZoneList;
    return false;
}
