/*
 * Sets up, fills, shares and frees zone records, and tears down the lists that hold them. Holders
 * pair COL_fn_bHoldZone with COL_fn_vReleaseZone; destroying a list releases its zones and then
 * its parent, which may in turn destroy the parent.
 */
#include "engine/world/col_zone_record.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/world/col_zone.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// Sign bit set, exponent field 15; less the bias of 15 that gives -(2 to the power 0) = -1.0.
constexpr u16 kHalfMinusOne = 0xBC00;
constexpr u16 kHalfOne = 0x3C00;

}  // namespace

void COL_fn_vResetZone(COL_st_Zone* pstZone)
{
    // Clears the reference count and link as well, so this is for a zone that nobody holds.
    std::memset(static_cast<void*>(pstZone), 0, sizeof(*pstZone));
    pstZone->m_ucShapeType = COL_C_ucZoneNoShape;
    pstZone->m_ucHeaderByte = 0xFF;
    pstZone->m_ucBone = 0xFF;
    pstZone->m_ucSecondBone = 0xFF;
    pstZone->m_auwHalves[0] = kHalfMinusOne;
    pstZone->m_auwHalves[1] = kHalfOne;
    for (u32& ulWord : pstZone->m_aulFilterWords)
        ulWord = 0xFFFFFFFFu;
    pstZone->m_stTail.m_uwMaterialKey = 0xFFFF;
    for (u16& uwCode : pstZone->m_stTail.m_auwCodes)
        uwCode = 0xFFFF;
}

void COL_fn_vReadVolumeTail(COL_st_ZoneTail* pstTail)
{
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer)
        return;
    // Read whole into a copy: a short block leaves the zone's own untouched.
    COL_st_ZoneTail stRead{};
    stRead.m_uwMaterialKey = LOA_fn_uwReadShort(pBuffer);
    for (u16& uwCode : stRead.m_auwCodes)
        uwCode = LOA_fn_uwReadShort(pBuffer);
    // The 18 bytes are consumed even when there is no tail to write to.
    if (!LOA_fn_bIsOverrun(pBuffer) && pstTail)
        *pstTail = stRead;
}

bool COL_fn_bHoldZone(COL_st_Zone* pstZone)
{
    static ENG_st_HolderKind s_stKind("COL: zone");
    return pstZone && ENG_fn_bTakeHolder(&pstZone->m_uwRefCount, &s_stKind);
}

void COL_fn_vReleaseZone(COL_st_Zone* pstZone)
{
    if (!pstZone)
        return;
    // Counts 0 and 1 both go on to the freeing below.
    if (pstZone->m_uwRefCount > 1) {
        --pstZone->m_uwRefCount;
        return;
    }
    // The key manager must drop the pointer while the object still exists.
    BIG_fn_bForgetObject(pstZone);
    ENG_fn_vAlignedFree16(pstZone);
}

void COL_fn_vDestroyZoneList(COL_st_ZoneList* pstList)
{
    if (!pstList)
        return;
    // Empty slots are null, which the release accepts.
    for (u32 i = 0; pstList->m_ppZones && i < pstList->m_uwZoneCount; ++i)
        COL_fn_vReleaseZone(static_cast<COL_st_Zone*>(pstList->m_ppZones[i]));
    ENG_fn_vAlignedFree16(pstList->m_ppZones);
    if (pstList->m_pstParent)
        COL_fn_vReleaseZoneList(pstList->m_pstParent);
    BIG_fn_bForgetObject(pstList);
    ENG_fn_vAlignedFree16(pstList);
}
