/*
 * Gives bounds-checked, read-only access to a world's object table and save key; a null world
 * reads as an empty table with no key.
 */
#include "engine/world/wor_saved_state.h"

#include "engine/foundation/loa_load_buffer.h"
#include "engine/world/wor_world.h"

u32 WOR_fn_ulGetAllObjectCount(const WOR_st_World* pWorld)
{
    // Free slots count too, so this bounds the index rather than counting live objects.
    return pWorld ? pWorld->mo_AllGameObjectTable.m_ulCount : 0;
}

GAO_st_GameObject* WOR_fn_pstGetAllObject(const WOR_st_World* pWorld, u32 ulIndex)
{
    if (!pWorld || ulIndex >= pWorld->mo_AllGameObjectTable.m_ulCount)
        return nullptr;
    const WOR_st_ObjectSlot& stSlot = WOR_fn_pSlots<WOR_st_ObjectSlot>(&pWorld->mo_AllGameObjectTable)[ulIndex];
    // Null here can mean a free slot mid-table, so a caller must walk on to the count.
    return WOR_fn_bIsSlotFree(&stSlot) ? nullptr : static_cast<GAO_st_GameObject*>(stSlot.m_pObject);
}

u32 WOR_fn_ulGetSaveKey(const WOR_st_World* pWorld)
{
    return pWorld ? pWorld->m_ulSaveKey : BIG_C_ulNoKey;
}
