#include "engine/world/col_zone.h"

#include <cstring>

#include "trov/core/trov_memory.h"

#include "engine/foundation/eng_holder_count.h"
#include "engine/world/col_zone_record.h"

// Zone-set records come from no loader (see the header): a release drops
// the shared reference. Zone lists are made by the volume-list loader.

void COL_fn_vReleaseZoneSet(COL_st_ZoneSet* pSet)
{
    if (pSet && pSet->m_uwRefCount)
        --pSet->m_uwRefCount;
}

bool COL_fn_bHoldZoneSet(COL_st_ZoneSet* pSet)
{
    static ENG_st_HolderKind s_stKind("COL: zone set");
    return pSet && ENG_fn_bTakeHolder(&pSet->m_uwRefCount, &s_stKind);
}

bool COL_fn_bHoldZoneList(COL_st_ZoneList* pList)
{
    static ENG_st_HolderKind s_stKind("COL: zone list");
    return pList && ENG_fn_bTakeHolder(&pList->m_uwRefCount, &s_stKind);
}

void* COL_fn_pstGetZone(u16 uwIndex, const COL_st_ZoneSet* pSet)
{
    return pSet && pSet->m_ppZones && uwIndex < pSet->m_uwZoneCount ? pSet->m_ppZones[uwIndex] : nullptr;
}

COL_st_ZoneList* COL_fn_pstNewEmptyZoneList()
{
    auto* pList = static_cast<COL_st_ZoneList*>(ENG_fn_pAlignedAlloc16(sizeof(COL_st_ZoneList)));
    if (pList)
        std::memset(pList, 0, sizeof(*pList));
    return pList;
}

void COL_fn_vReleaseZoneList(COL_st_ZoneList* pList)
{
    if (pList && pList->m_uwRefCount && --pList->m_uwRefCount == 0)
        COL_fn_vDestroyZoneList(pList);
}

void COL_fn_vResetZoneList(COL_st_ZoneList*) {}

s32 COL_fn_lGetZoneListBox(GAO_st_Visual*, COL_st_ZoneList*, GEO_st_Box*, const MTH_st_Vector3*)
{
    return 0;
}

s32 COL_fn_lGetZoneListBoxMatrix(GAO_st_Visual*, COL_st_ZoneList*, GEO_st_Box*, const MTH_st_Matrix*)
{
    return 0;
}

s32 COL_fn_lGetZoneListBoxScaled(GAO_st_Visual*, COL_st_ZoneList*, GEO_st_Box*, const MTH_st_Matrix*, float)
{
    return 0;
}
