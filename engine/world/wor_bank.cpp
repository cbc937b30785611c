/*
 * Turns a data entry into one block holding a list of conditional objects, and keeps each object
 * loaded or released as the set of current worlds changes. Loading and refreshing share the same
 * test of an object's mask against that set, so a refresh can bring in what the load skipped.
 * Releasing either drops one holder and refreshes, or tears the whole block down. The sorting pass
 * runs over a world's slot array once its lists are there and moves each to the slot its own flags
 * word names.
 */
#include "engine/world/wor_bank.h"

#include <cstring>
#include <utility>

#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_types.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_shader_groups.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

// Bytes of one object in the stream: two mask words (its key is a reference).
constexpr u32 kStreamObjectBytes = 8;

// The two halves are tested separately and joined: a mask of {0, 1} means slot 32 and meets a set
// with bit 32. An object whose mask is all zero meets no set, not even the full one.
bool Meets(const WOR_st_IncludedObject& stObject, u64 ullSet)
{
    return ((stObject.m_aulMask[0] & u32(ullSet)) | (stObject.m_aulMask[1] & u32(ullSet >> 32))) != 0;
}

// Only a game object may fill a slot: anything else would later be released
// as one.
void LoadObject(WOR_st_IncludedObject* pstObject)
{
    if (pstObject->m_ulKey == BIG_C_ulNoKey || BIG_fn_uwGetKeyType(pstObject->m_ulKey) != GAO_C_uwTypeGameObject)
        return;
    ENG_fn_bLoadIndex(BIG_fn_lKeyToIndex(pstObject->m_ulKey), 1, nullptr,
                      reinterpret_cast<void**>(&pstObject->m_pstObject));
}

void ReleaseObject(WOR_st_IncludedObject* pstObject)
{
    // The slot is emptied before the release, so it never points at an object already let go, and
    // a second call does nothing.
    GAO_st_GameObject* pObject = std::exchange(pstObject->m_pstObject, nullptr);
    if (pObject && GAO_fn_bIsValidObject(pObject))
        GAO_fn_lRelease(pObject, 0);
}

}  // namespace

u64 WOR_fn_ullCurrentWorldSlots()
{
    const ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    if (!pState || !pState->m_pstKeyList)
        return ~u64(0);
    u64 ullSet = 0;
    WOR_fn_vGetWorldsBankKeySet(&ullSet);
    return ullSet;
}

void* WOR_fn_pstLoadIncludedWorld(s32 lIndex, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer)
        return nullptr;
    const u16 uwCount = LOA_fn_uwReadShort(pBuffer);
    const u16 uwFlags = LOA_fn_uwReadShort(pBuffer);
    // The count comes from the data: the entry must hold every object's mask
    // words and key before anything is made or requested.
    if (!LOA_fn_bFits(pBuffer, u64(uwCount) * kStreamObjectBytes) || LOA_fn_ulReferenceCount(pBuffer) < uwCount) {
        LOA_fn_vReportDamagedEntry(lIndex, WOR_C_uwTypeBank);
        return nullptr;
    }
    const u32 ulSize = sizeof(WOR_st_Bank) + u32(uwCount) * sizeof(WOR_st_IncludedObject);
    auto* pBank = static_cast<WOR_st_Bank*>(ENG_fn_pAlignedAlloc16(ulSize));
    if (!pBank)
        return nullptr;
    // Zeroing gives every object a null pointer, which the refresh reads as absent, and starts the
    // holder count at 0.
    std::memset(pBank, 0, ulSize);
    pBank->m_uwCount = uwCount;
    pBank->m_uwFlags = uwFlags;
    pBank->m_pstObjects = reinterpret_cast<WOR_st_IncludedObject*>(pBank + 1);
    const u64 ullSet = WOR_fn_ullCurrentWorldSlots();
    for (u32 i = 0; i < uwCount; ++i) {
        WOR_st_IncludedObject& stObject = pBank->m_pstObjects[i];
        stObject.m_aulMask[0] = LOA_fn_ulReadInt(pBuffer);
        stObject.m_aulMask[1] = LOA_fn_ulReadInt(pBuffer);
        stObject.m_ulKey = LOA_fn_ulReadReference(pBuffer);
        // Mask and key are read and kept even when the object is not wanted now; skipping the
        // reads would shift every later object in the stream.
        if (Meets(stObject, ullSet))
            LoadObject(&stObject);
    }
    return pBank;
}

void WOR_fn_vRefreshIncludedWorld(WOR_st_Bank* pBank)
{
    if (!pBank)
        return;
    const u64 ullSet = WOR_fn_ullCurrentWorldSlots();
    for (u32 i = 0; i < pBank->m_uwCount; ++i) {
        WOR_st_IncludedObject& stObject = pBank->m_pstObjects[i];
        if (Meets(stObject, ullSet)) {
            // An object already present is left alone, so repeated refreshes do not request it
            // again.
            if (!stObject.m_pstObject)
                LoadObject(&stObject);
        } else if (stObject.m_pstObject) {
            ReleaseObject(&stObject);
        }
    }
}

void WOR_fn_vReleaseIncludedWorld(WOR_st_Bank* pBank)
{
    if (!pBank)
        return;
    // A count of 0 (never held) or 1 (last holder) goes on to the teardown, so the count cannot
    // wrap below zero.
    if (pBank->m_uwRefCount > 1) {
        --pBank->m_uwRefCount;
        WOR_fn_vRefreshIncludedWorld(pBank);
        return;
    }
    // The loader must drop its record of the block before the memory goes, or it could hand out a
    // freed pointer.
    BIG_fn_bForgetObject(pBank);
    for (u32 i = 0; i < pBank->m_uwCount; ++i)
        ReleaseObject(&pBank->m_pstObjects[i]);
    ENG_fn_vAlignedFree16(pBank);
}

bool WOR_fn_bHoldIncludedWorld(WOR_st_Bank* pBank)
{
    static ENG_st_HolderKind s_stKind("WOR: bank");
    return pBank && ENG_fn_bTakeHolder(&pBank->m_uwRefCount, &s_stKind);
}

void WOR_fn_vSortBanks(u32 ulWorldCell, u32, u32, u32)
{
    auto* pWorld = Trov::CellToPointer<WOR_st_World>(ulWorldCell);
    if (!pWorld)
        return;
    for (u32 i = 0; i < WOR_C_ulBankSlots; ++i) {
        // A bank that moves here from its slot is examined again.
        while (WOR_st_Bank* pBank = pWorld->m_apstBanks[i]) {
            const u32 ulIndex = pBank->m_uwFlags;
            // The flags word comes from the data and indexes both world arrays below, so it is
            // checked first.
            if (ulIndex >= WOR_C_ulBankSlots) {
                WOR_fn_vReleaseIncludedWorld(pBank);
                pWorld->m_apstBanks[i] = nullptr;
                break;
            }
            pWorld->m_aucBankCounters[ulIndex] = 1;
            if (ulIndex == i)
                break;
            // With slot 0 holding a list for 5 and slot 5 one for 0, a single swap places both;
            // the next turn finds slot 0 correct, sets its counter and stops.
            std::swap(pWorld->m_apstBanks[i], pWorld->m_apstBanks[ulIndex]);
            // Two banks with the same slot would swap for ever; the one
            // already in place keeps the slot and the newcomer is released.
            if (pWorld->m_apstBanks[i] && pWorld->m_apstBanks[i]->m_uwFlags == ulIndex) {
                WOR_fn_vReleaseIncludedWorld(pWorld->m_apstBanks[i]);
                pWorld->m_apstBanks[i] = nullptr;
                pWorld->m_aucBankCounters[i] = 0;
            }
        }
    }
}
