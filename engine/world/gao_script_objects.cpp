#include "engine/world/gao_script_objects.h"

#include <cstring>

#include "engine/world/gao_store.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

namespace {

// Flag byte 0 bits of an object being deleted.
constexpr u8 kDeleteMarked = 0x08;
constexpr u8 kDeleteBits = 0x18;

u8 NextFrom(u32 ulStart, const GAO_st_PointerGroup* pGroup, void** ppItem)
{
    const u32 ulCount = pGroup && pGroup->m_ppZones ? pGroup->m_uwZoneCount : 0;
    for (u32 i = ulStart; i < ulCount && i < GAO_C_ucNoGroupItem; ++i) {
        if (pGroup->m_ppZones[i]) {
            if (ppItem)
                *ppItem = pGroup->m_ppZones[i];
            return u8(i);
        }
    }
    if (ppItem)
        *ppItem = nullptr;
    return GAO_C_ucNoGroupItem;
}

}  // namespace

void GAO_fn_vInitPointerGroup(GAO_st_PointerGroup* pGroup, u8 ucCount)
{
    if (!pGroup)
        return;
    pGroup->m_pstParent = nullptr;
    pGroup->m_uwZoneCount = 0;
    pGroup->m_ppZones = nullptr;
    if (ucCount == 0)
        return;
    auto** ppItems = static_cast<void**>(ENG_fn_pAlignedAlloc16(ucCount * u32(sizeof(void*))));
    if (!ppItems)
        return;
    std::memset(ppItems, 0, ucCount * sizeof(void*));
    pGroup->m_ppZones = ppItems;
    pGroup->m_uwZoneCount = ucCount;
}

void GAO_fn_vReleasePointerGroup(GAO_st_PointerGroup* pGroup)
{
    COL_fn_vReleaseZoneList(pGroup);
}

u8 GAO_fn_ucFirstGroupItem(const GAO_st_PointerGroup* pGroup, void** ppItem)
{
    return NextFrom(0, pGroup, ppItem);
}

u8 GAO_fn_ucNextGroupItem(u8 ucIndex, const GAO_st_PointerGroup* pGroup, void** ppItem)
{
    return NextFrom(u32(ucIndex) + 1, pGroup, ppItem);
}

void GAO_fn_vDestroyObjectList(ENG_st_Array* pList)
{
    if (!pList)
        return;
    auto* pItems = ENG_fn_pArrayData<GAO_st_DestroyItem>(pList);
    for (u32 i = 0; i < pList->m_ulCount; ++i) {
        GAO_st_GameObject* pObject = pItems[i].m_pstObject;
        if (!pObject)
            continue;
        if (!WOR_g_CurrentWorld) {
            GAO_fn_lRelease(pObject, 0);
            continue;
        }
        if (!(pObject->m_ucActivityFlags & kDeleteMarked))
            pObject->m_ucActivityFlags |= kDeleteBits;
        WOR_fn_lRemoveGameObject(pObject, WOR_g_CurrentWorld);
    }
    ENG_fn_vArrayFree(pList);
    *pList = ENG_st_Array{};
}
