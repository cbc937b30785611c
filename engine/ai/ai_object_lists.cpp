/*
 * Makes numbered lists of the AI game objects of a world, filtered by model and identity bits.
 * Collect appends matches to the end of one shared pool, and because one list is filled at a time,
 * each frame list is a contiguous run there. A kept list has its own allocated copy of the items,
 * so it outlasts the frame reset that rewinds the pool. Readers reach both sorts through ListOf
 * and ItemsOf. Items hold plain pointers, so a block being freed has to go through
 * AI_fn_vForgetBlockInLists.
 */
#include "engine/ai/ai_object_lists.h"

#include <cstring>

#include "engine/ai/ai_object.h"
#include "engine/ai/ai_tracks.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

namespace {

struct Item {
    GAO_st_GameObject* m_pstObject;
    const AI_st_ObjectAI* m_pstBlock;
};

struct List {
    const AI_st_Model* m_pstModel;
    u32 m_ulStart;   // in the pool
    u32 m_ulCount;
    Item* m_pstOwned;
    u8 m_bOwned;
    u8 m_bUsed;
};

Item g_astPool[AI_C_ulListPoolSize];
u32 g_ulPoolUsed = 0;
List g_astLists[AI_C_ulObjectLists];

List* ListOf(s32 lList)
{
    return lList >= 0 && u32(lList) < AI_C_ulObjectLists && g_astLists[lList].m_bUsed ? &g_astLists[lList] : nullptr;
}

Item* ItemsOf(List* p)
{
    return p->m_bOwned ? p->m_pstOwned : g_astPool + p->m_ulStart;
}

// Only a kept list returns memory here. The pool run of a frame list stays taken until
// g_ulPoolUsed is set back. Clearing the entry frees its number for another list.
void Free(List* p)
{
    if (p->m_bOwned)
        ENG_fn_vAlignedFree16(p->m_pstOwned);
    *p = {};
}

const AI_st_ObjectAI* BlockOf(const GAO_st_GameObject* pObject)
{
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulAI) || !pObject->m_pstExtended)
        return nullptr;
    return pObject->m_pstExtended->m_pstAI;
}

// Answers the slots walked; a full pool ends the walk, as nothing more can
// join the list.
u32 Collect(const WOR_st_SlotTable& stTable, List* pList, const AI_st_Model* pModel, u32 ulMask)
{
    const auto* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(&stTable);
    u32 i = 0;
    for (; pSlots && i < stTable.m_ulCount && g_ulPoolUsed < AI_C_ulListPoolSize; ++i) {
        if (WOR_fn_bIsSlotFree(&pSlots[i]) || !pSlots[i].m_pObject)
            continue;
        auto* pObject = static_cast<GAO_st_GameObject*>(pSlots[i].m_pObject);
        const AI_st_ObjectAI* pBlock = BlockOf(pObject);
        // Each bit of the mask must be set: mask 6 accepts flags 7 but refuses 4, and mask 0
        // accepts any object.
        if (!pBlock || (pObject->m_ulIdentityFlags & ulMask) != ulMask)
            continue;
        if (pModel && AI_fn_ucFindTrackOfModel(pBlock, pModel) == AI_C_ucNoSlot)
            continue;
        g_astPool[g_ulPoolUsed++] = {pObject, pBlock};
        ++pList->m_ulCount;
    }
    // Free and unmatched slots count too, as they cost work: 50 slots with 3 matches answer 50.
    return i;
}

}  // namespace

s32 AI_fn_lMakeObjectList(WOR_st_World* pWorld, const AI_st_Model* pModel, u32 ulIdentityMask)
{
    s32 lList = -1;
    for (u32 i = 0; i < AI_C_ulObjectLists && lList < 0; ++i)
        if (!g_astLists[i].m_bUsed)
            lList = s32(i);
    if (lList < 0)
        return -1;
    List* p = &g_astLists[lList];
    *p = {};
    p->m_bUsed = 1;
    p->m_pstModel = pModel;
    p->m_ulStart = g_ulPoolUsed;
    // Without a world the list is still made, valid and empty.
    if (pWorld) {
        // The world's objects walked are the run's work: a loop of lists
        // made and freed walks the whole world each time.
        u64 ullWalked = Collect(pWorld->mo_ActiveGameObjectTable, p, pModel, ulIdentityMask);
        ullWalked += Collect(pWorld->mo_NeverActiveGameObjectTable, p, pModel, ulIdentityMask);
        ullWalked += Collect(pWorld->mao_InactiveGameObjectTable, p, pModel, ulIdentityMask);
        if (!AI_fn_bChargeItems(ullWalked)) {
            // Made last, its objects are the pool's last: they go with it.
            g_ulPoolUsed = p->m_ulStart;
            Free(p);
            return -1;
        }
    }
    return lList;
}

s32 AI_fn_lKeepObjectList(s32 lList)
{
    List* pSource = ListOf(lList);
    if (!pSource)
        return -1;
    s32 lKept = -1;
    for (u32 i = AI_C_ulObjectLists; i-- > 0 && lKept < 0;)
        if (!g_astLists[i].m_bUsed)
            lKept = s32(i);
    if (lKept < 0)
        return -1;
    Item* pItems = nullptr;
    // An empty source gives a valid kept list with no memory behind it.
    if (pSource->m_ulCount) {
        pItems = static_cast<Item*>(ENG_fn_pAlignedAlloc16(pSource->m_ulCount * u32(sizeof(Item))));
        if (!pItems)
            return -1;
        std::memcpy(pItems, ItemsOf(pSource), pSource->m_ulCount * sizeof(Item));
    }
    List* p = &g_astLists[lKept];
    *p = {pSource->m_pstModel, 0, pSource->m_ulCount, pItems, 1, 1};
    return lKept;
}

void AI_fn_vFreeObjectList(s32 lList)
{
    if (List* p = ListOf(lList))
        Free(p);
}

u32 AI_fn_ulGetObjectListCount(s32 lList)
{
    const List* p = ListOf(lList);
    return p ? p->m_ulCount : 0;
}

GAO_st_GameObject* AI_fn_pstGetObjectListItem(s32 lList, u32 ulIndex)
{
    List* p = ListOf(lList);
    return p && ulIndex < p->m_ulCount ? ItemsOf(p)[ulIndex].m_pstObject : nullptr;
}

// Closes the gaps in place and keeps the order: for items of blocks X, Y, X, forgetting X moves Y
// to position 0 and the count goes from 3 to 1.
void AI_fn_vForgetBlockInLists(const AI_st_ObjectAI* pBlock)
{
    if (!pBlock)
        return;
    for (List& stList : g_astLists) {
        if (!stList.m_bUsed)
            continue;
        Item* pItems = ItemsOf(&stList);
        u32 ulKept = 0;
        for (u32 i = 0; i < stList.m_ulCount; ++i)
            if (pItems[i].m_pstBlock != pBlock)
                pItems[ulKept++] = pItems[i];
        stList.m_ulCount = ulKept;
    }
}

// Frame lists must go together with the pool count, since a survivor would show the items of lists
// made later.
void AI_fn_vResetFrameObjectLists()
{
    for (List& stList : g_astLists)
        if (stList.m_bUsed && !stList.m_bOwned)
            stList = {};
    g_ulPoolUsed = 0;
}

void AI_fn_vResetObjectLists()
{
    // Unused entries are all zero, so Free has no memory to return for them.
    for (List& stList : g_astLists)
        Free(&stList);
    g_ulPoolUsed = 0;
}
