/*
 * Keeps an unordered table from 16-bit names to game objects, searched linearly under its own
 * lock. Setting a name adds, replaces or removes its entry, and a removal fills the gap with the
 * last entry. The lock is taken by the public functions; the helpers expect it to be held already,
 * as std::mutex cannot be locked twice by one thread.
 */
#include "engine/world/seq_named_objects.h"

#include <mutex>

#include "engine/foundation/eng_array.h"
#include "engine/world/gao_object.h"
#include "engine/world/seq_types.h"

namespace {

// Scripts set names while the Sequence task prunes and sequences resolve
// them, so the table keeps its own lock.
std::mutex g_oLock;
ENG_st_Array g_stTable;  // SEQ_st_NamedObject

SEQ_st_NamedObject* pEntries()
{
    return ENG_fn_pArrayData<SEQ_st_NamedObject>(&g_stTable);
}

s32 lFind(u16 uwName)
{
    SEQ_st_NamedObject* pstEntries = pEntries();
    for (u32 i = 0; i < g_stTable.m_ulCount; ++i)
        if (pstEntries[i].m_uwName == uwName)
            return s32(i);
    return -1;
}

// The last entry takes the freed place: removing 1 of 4 moves entry 3 to index 1. An index
// answered earlier may therefore no longer fit its name. The index must be below the count.
void vRemoveAt(u32 ulIndex)
{
    SEQ_st_NamedObject* pstEntries = pEntries();
    pstEntries[ulIndex] = pstEntries[--g_stTable.m_ulCount];
}

}  // namespace

s32 SEQ_fn_lSetNamedObject(u16 uwName, GAO_st_GameObject* pObject)
{
    std::lock_guard<std::mutex> oLock(g_oLock);
    const s32 lIndex = lFind(uwName);
    if (!pObject) {
        if (lIndex >= 0)
            vRemoveAt(u32(lIndex));
        return -1;
    }
    if (lIndex >= 0) {
        pEntries()[lIndex].m_pstObject = pObject;
        return lIndex;
    }
    const SEQ_st_NamedObject stEntry = {uwName, pObject};
    return ENG_fn_pArrayPush(&g_stTable, sizeof(stEntry), &stEntry) ? s32(g_stTable.m_ulCount - 1) : -1;
}

GAO_st_GameObject* SEQ_fn_pstGetNamedObject(u16 uwName)
{
    std::lock_guard<std::mutex> oLock(g_oLock);
    const s32 lIndex = lFind(uwName);
    return lIndex >= 0 ? pEntries()[lIndex].m_pstObject : nullptr;
}

u32 SEQ_fn_ulNamedObjectCount()
{
    std::lock_guard<std::mutex> oLock(g_oLock);
    return g_stTable.m_ulCount;
}

void SEQ_fn_vPruneNamedObjects()
{
    std::lock_guard<std::mutex> oLock(g_oLock);
    // Walking down means the entry moved into i has already been checked. The flags are read
    // through the stored pointer, so an object's memory must outlast its entry.
    for (u32 i = g_stTable.m_ulCount; i-- > 0;)
        if (pEntries()[i].m_pstObject->m_ucActivityFlags & SEQ_C_ucActivityDeletedBits)
            vRemoveAt(i);
}

void SEQ_fn_vEmptyTimelineReferenceTable()
{
    std::lock_guard<std::mutex> oLock(g_oLock);
    // Drops the entries without touching the objects and keeps the storage for reuse.
    g_stTable.m_ulCount = 0;
}

void SEQ_fn_vFreeTimelineReferenceTable()
{
    std::lock_guard<std::mutex> oLock(g_oLock);
    ENG_fn_vArrayFree(&g_stTable);
}
