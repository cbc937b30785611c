#include "engine/world/wor_bank.h"

#include <utility>

#include "engine/foundation/big_key_manager.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

void WOR_fn_vReleaseIncludedWorld(WOR_st_Bank* pBank)
{
    if (!pBank)
        return;
    if (pBank->m_uwRefCount > 1) {
        --pBank->m_uwRefCount;
        return;
    }
    BIG_fn_bForgetObject(pBank);
    auto** ppObjects = ENG_fn_pArrayData<GAO_st_GameObject*>(&pBank->m_stObjects);
    for (u32 i = 0; i < pBank->m_stObjects.m_ulCount; ++i)
        if (ppObjects[i] && GAO_fn_bIsValidObject(ppObjects[i]))
            GAO_fn_lRelease(ppObjects[i], 0);
    ENG_fn_vArrayFree(&pBank->m_stObjects);
    ENG_fn_vAlignedFree16(pBank);
}

void WOR_fn_vSortBanks(u32 ulWorldCell, u32, u32, u32)
{
    auto* pWorld = Trov::CellToPointer<WOR_st_World>(ulWorldCell);
    if (!pWorld)
        return;
    for (u32 i = 0; i < WOR_C_ulBankSlots; ++i) {
        // A bank that moves here from its index's slot is examined again.
        while (WOR_st_Bank* pBank = pWorld->m_apstBanks[i]) {
            const u32 ulIndex = pBank->m_uwIndex;
            if (ulIndex >= WOR_C_ulBankSlots) {
                WOR_fn_vReleaseIncludedWorld(pBank);
                pWorld->m_apstBanks[i] = nullptr;
                break;
            }
            pWorld->m_aucBankCounters[ulIndex] = 1;
            if (ulIndex == i)
                break;
            std::swap(pWorld->m_apstBanks[i], pWorld->m_apstBanks[ulIndex]);
            // Two banks with the same index would swap for ever; the one
            // already in place keeps the slot and the newcomer is released.
            if (pWorld->m_apstBanks[i] && pWorld->m_apstBanks[i]->m_uwIndex == ulIndex) {
                WOR_fn_vReleaseIncludedWorld(pWorld->m_apstBanks[i]);
                pWorld->m_apstBanks[i] = nullptr;
                pWorld->m_aucBankCounters[i] = 0;
            }
        }
    }
}
