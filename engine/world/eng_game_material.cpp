// Game materials and their lists: the typed records of the engine state's
// material list, read field by field into their kind's layout.
#include "engine/world/eng_game_material.h"

#include <cstddef>
#include <cstring>
#include <unordered_set>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_types.h"
#include "engine/world/eng_state.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

static_assert(offsetof(ENG_st_GameMaterial, m_stSurface) == 4);
static_assert(offsetof(ENG_st_GameMaterial, m_stSurface.m_uwSecondHalf) == 14);
static_assert(offsetof(ENG_st_GameMaterial, m_stSurface.m_ulFrictionCombine) == 28);
static_assert(offsetof(ENG_st_GameMaterial, m_stSurface.m_aulKept) == 48);
static_assert(offsetof(ENG_st_GameMaterial, m_stFilter.m_aulFilterWords) == 8);
static_assert(offsetof(ENG_st_GameMaterial, m_stFlags.m_auwShorts) == 36);
static_assert(offsetof(ENG_st_GameMaterial, m_stFlags.m_ulBits) == 48);
static_assert(sizeof(ENG_st_GameMaterial) == 60);

namespace {

// A run of ucCount fields of ucSize bytes from byte uwOffset of the record.
struct FieldRun {
    u8 m_ucOffset;
    u8 m_ucSize;
    u8 m_ucCount;
};

struct KindLayout {
    u8 m_ucRecordSize;
    u8 m_ucRunCount;
    FieldRun m_astRuns[4];
};

// The stream holds each kind's fields in record order.
constexpr KindLayout kLayouts[ENG_C_ucGameMaterialKinds] = {
    {60, 4, {{4, 4, 2}, {12, 2, 2}, {16, 4, 2}, {24, 2, 2}}},  // then eight u32 from 28, below
    {8, 1, {{4, 1, 1}}},
    {10, 1, {{4, 1, 5}}},
    {24, 1, {{8, 4, 4}}},
    {52, 4, {{4, 4, 8}, {36, 2, 4}, {44, 1, 4}, {48, 4, 1}}},
    {52, 4, {{4, 4, 8}, {36, 2, 4}, {44, 1, 4}, {48, 4, 1}}},
    {52, 4, {{4, 4, 8}, {36, 2, 4}, {44, 1, 4}, {48, 4, 1}}},
    {52, 4, {{4, 4, 8}, {36, 2, 4}, {44, 1, 4}, {48, 4, 1}}},
};
constexpr FieldRun kSurfaceTail = {28, 4, 8};

constexpr u16 kHalfOf0005 = 0x1D1F;

void ReadRun(LOA_st_LoadBuffer* pBuffer, u8* pucRecord, const FieldRun& stRun)
{
    for (u32 i = 0; i < stRun.m_ucCount; ++i) {
        u8* pucField = pucRecord + stRun.m_ucOffset + i * stRun.m_ucSize;
        if (stRun.m_ucSize == 4) {
            const u32 ulValue = LOA_fn_ulReadInt(pBuffer);
            std::memcpy(pucField, &ulValue, 4);
        } else if (stRun.m_ucSize == 2) {
            const u16 uwValue = LOA_fn_uwReadShort(pBuffer);
            std::memcpy(pucField, &uwValue, 2);
        } else {
            *pucField = LOA_fn_ucReadByte(pBuffer);
        }
    }
}

void FreeList(ENG_st_GameMaterialList* pstList)
{
    ENG_fn_vAlignedFree16(pstList->m_ppEntries);
    ENG_fn_vAlignedFree16(pstList);
}

}  // namespace

u32 ENG_fn_ulGameMaterialSize(u8 ucKind)
{
    return ucKind < ENG_C_ucGameMaterialKinds ? kLayouts[ucKind].m_ucRecordSize : 0;
}

ENG_st_GameMaterial* ENG_fn_pstNewGameMaterial(u8 ucKind)
{
    const u32 ulSize = ENG_fn_ulGameMaterialSize(ucKind);
    if (!ulSize)
        return nullptr;
    auto* pstEntry = static_cast<ENG_st_GameMaterial*>(ENG_fn_pAlignedAlloc16(ulSize));
    if (!pstEntry)
        return nullptr;
    std::memset(pstEntry, 0, ulSize);
    pstEntry->m_uwKey = 0xFFFF;
    pstEntry->m_ucKind = ucKind;
    if (ucKind == 0) {
        ENG_st_MaterialSurface& s = pstEntry->m_stSurface;
        s.m_fDynamicFriction = 0.5f;
        s.m_fStaticFriction = 0.5f;
        s.m_uwSecondHalf = kHalfOf0005;
        s.m_ulFrictionCombine = 1;
    } else if (ucKind == 3) {
        pstEntry->m_stFilter.m_aulFilterWords[2] = 0xFFFFFFFF;
        pstEntry->m_stFilter.m_aulFilterWords[3] = 0xFFFFFFFF;
    }
    return pstEntry;
}

void ENG_fn_vFreeGameMaterial(ENG_st_GameMaterial* pstEntry)
{
    if (!pstEntry)
        return;
    BIG_fn_bForgetObject(pstEntry);
    ENG_fn_vAlignedFree16(pstEntry);
}

void ENG_fn_vReleaseGameMaterialList(ENG_st_GameMaterialList* pstList)
{
    if (!pstList)
        return;
    for (u32 i = 0; i < pstList->m_uwCount; ++i)
        ENG_fn_vFreeGameMaterial(pstList->m_ppEntries[i]);
    BIG_fn_bForgetObject(pstList);
    FreeList(pstList);
}

bool ENG_fn_bTestGameMaterialBit(u32 ulBit, const ENG_st_GameMaterial* pstEntry)
{
    if (!pstEntry || pstEntry->m_ucKind < 4 || pstEntry->m_ucKind >= ENG_C_ucGameMaterialKinds)
        return false;
    return (pstEntry->m_stFlags.m_ulBits >> (ulBit < 31 ? ulBit : 31)) & 1;
}

void* ENG_fn_pstLoadGameMaterial(s32 lIndex, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer)
        return nullptr;
    const u16 uwKey = LOA_fn_uwReadShort(pBuffer);
    const u8 ucKind = LOA_fn_ucReadByte(pBuffer);
    LOA_fn_ucReadByte(pBuffer);
    if (LOA_fn_bIsOverrun(pBuffer)) {
        LOA_fn_vReportDamagedEntry(lIndex, ENG_C_uwTypeGameMaterial);
        return nullptr;
    }
    if (ucKind >= ENG_C_ucGameMaterialKinds) {
        Trov::LogF(Trov::LogError, "ENG: game material 0x%08x has unknown kind %u; not loaded\n",
                   BIG_fn_ulIndexToKey(lIndex), ucKind);
        return nullptr;
    }
    ENG_st_GameMaterial* pstEntry = ENG_fn_pstNewGameMaterial(ucKind);
    if (!pstEntry)
        return nullptr;
    pstEntry->m_uwKey = uwKey;
    auto* pucRecord = reinterpret_cast<u8*>(pstEntry);
    const KindLayout& stLayout = kLayouts[ucKind];
    for (u32 i = 0; i < stLayout.m_ucRunCount; ++i)
        ReadRun(pBuffer, pucRecord, stLayout.m_astRuns[i]);
    if (ucKind == 0)
        ReadRun(pBuffer, pucRecord, kSurfaceTail);
    // A cut record would hold a mix of read fields and defaults.
    if (LOA_fn_bIsOverrun(pBuffer)) {
        ENG_fn_vAlignedFree16(pstEntry);
        LOA_fn_vReportDamagedEntry(lIndex, ENG_C_uwTypeGameMaterial);
        return nullptr;
    }
    return pstEntry;
}

void* ENG_fn_pstLoadGameMaterialList(s32 lIndex, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer)
        return nullptr;
    auto* pstList = static_cast<ENG_st_GameMaterialList*>(ENG_fn_pAlignedAlloc16(sizeof(ENG_st_GameMaterialList)));
    if (!pstList)
        return nullptr;
    std::memset(pstList, 0, sizeof(*pstList));
    const u32 ulLinks = LOA_fn_ulReferenceCount(pBuffer);
    if (!ulLinks)
        return pstList;
    // The count is a u16: links beyond it could not be counted.
    const u32 ulReserved = ulLinks < 0xFFFF ? ulLinks : 0xFFFF;
    pstList->m_ppEntries = static_cast<ENG_st_GameMaterial**>(ENG_fn_pAlignedAlloc16(ulReserved * sizeof(void*)));
    if (!pstList->m_ppEntries) {
        FreeList(pstList);
        return nullptr;
    }
    std::memset(pstList->m_ppEntries, 0, ulReserved * sizeof(void*));
    pstList->m_ulCapacity = ulReserved;
    // The loader answers a key it already holds with the same record: a key
    // listed twice would share one record between two slots, and the
    // release would free it twice. Only its first link makes a slot.
    std::unordered_set<u32> oSeen;
    for (u32 i = 0; i < ulReserved; ++i) {
        const BIG_Key ulKey = LOA_fn_ulReadReference(pBuffer);
        if (ulKey == BIG_C_ulNoKey)
            continue;
        if (!oSeen.insert(ulKey).second)
            continue;
        // Anything but a game material would be read, and freed, as one.
        if (BIG_fn_uwGetKeyType(ulKey) != ENG_C_uwTypeGameMaterial) {
            Trov::LogF(Trov::LogError, "ENG: material list 0x%08x links 0x%08x, which is no game material\n",
                       BIG_fn_ulIndexToKey(lIndex), ulKey);
            continue;
        }
        const u32 ulSlot = pstList->m_uwCount++;
        ENG_fn_bLoadIndex(BIG_fn_lKeyToIndex(ulKey), 0, reinterpret_cast<void*>(static_cast<uintptr_t>(ulSlot)),
                          reinterpret_cast<void**>(&pstList->m_ppEntries[ulSlot]), ENG_C_uwTypeGameMaterial);
    }
    // The array is not shrunk: loads still queued write into its slots, so it
    // must not move; the unused tail past the count is never read.
    return pstList;
}
