/*
 * Builds pack content objects from their entries, destroys them again, and words the log errors
 * for entries or records that are refused. LOA_fn_vRegisterPackType ties both ends together: the
 * loader gets the load callback, and the key manager gets the destructor for pack roots. The
 * object carries a table of operations in which only the delete slot does any work. Destroying a
 * root goes through that slot and ends in LOA_fn_vDestroyPackContent.
 */
#include "engine/foundation/loa_types.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/big_packs.h"
#include "engine/foundation/loa_loader.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// The pack content's operations.
void PackDelete(LOA_st_PackContent* pstContent)
{
    LOA_fn_vDestroyPackContent(pstContent);
}
void PackNothing(LOA_st_PackContent*) {}
u16 PackZeroShort(const LOA_st_PackContent*)
{
    return 0;
}
s32 PackZero(const LOA_st_PackContent*, s32)
{
    return 0;
}
// Leaves the caller's cell as it was.
s32 PackZeroPair(const LOA_st_PackContent*, s32*, s32)
{
    return 0;
}

// The table is filled by position, so the order must follow LOA_st_PackContentOps; PackZeroPair
// belongs in slot 7, counting from 0.
constexpr LOA_st_PackContentOps kPackOps = {&PackDelete, &PackNothing, &PackZeroShort, &PackZero,
                                            &PackZero,   &PackZero,    &PackZero,      &PackZeroPair,
                                            &PackZero,   &PackZero,    &PackZero};

// Pack roots are destroyed through their own operations.
void DestroyPackRoot(void* pObject)
{
    auto* pstContent = static_cast<LOA_st_PackContent*>(pObject);
    pstContent->m_pstOps->m_pfnDelete(pstContent);
}

}  // namespace

void LOA_fn_vRegisterPackType()
{
    LOA_fn_lRegisterType(&LOA_fn_pLoadType4483, LOA_C_uwTypePackContent);
    BIG_fn_vSetPackRootDestructor(&DestroyPackRoot);
}

void LOA_fn_vReportDamagedEntry(s32 lIndex, u16 uwType)
{
    Trov::LogF(Trov::LogError, "LOA: entry 0x%08X of type %u cannot be read whole and is not loaded\n",
               BIG_fn_ulIndexToKey(lIndex), u32(uwType));
}

void LOA_fn_vReportRefusedEntry(s32 lIndex, u16 uwType, const char* szWhy)
{
    Trov::LogF(Trov::LogError, "LOA: entry 0x%08X of type %u is not loaded: %s\n", BIG_fn_ulIndexToKey(lIndex),
               u32(uwType), szWhy);
}

void LOA_fn_vReportNewerVersion(const char* szRecord, u32 ulVersion, u32 ulNewest)
{
    Trov::LogF(Trov::LogError, "LOA: %s of version %u is newer than %u, the newest known, and is not read\n", szRecord,
               ulVersion, ulNewest);
}

// ---------------------------------------------------------------- pack content

void* LOA_fn_pLoadType4483(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const u32 ulCount = LOA_fn_uwReadShort(pBuffer);
    // The overrun test comes first because a count read past the end means nothing. A count of 3
    // then needs 3 * 288 = 864 bytes left. Nothing is allocated yet, so a refusal has nothing to
    // free.
    if (LOA_fn_bIsOverrun(pBuffer) || u64(ulCount) * LOA_C_ulPackRecordSize > LOA_fn_ulRemaining(pBuffer)) {
        LOA_fn_vReportDamagedEntry(lIndex, LOA_C_uwTypePackContent);
        return nullptr;
    }
    auto* pstContent = ENG_fn_pNewZeroed16<LOA_st_PackContent>();
    if (!pstContent)
        return nullptr;
    pstContent->m_pstOps = &kPackOps;
    // On failure the object is freed directly, as it has no records and was never handed out.
    if (!ENG_fn_bArrayResize(&pstContent->m_stRecords, LOA_C_ulPackRecordSize, ulCount)) {
        ENG_fn_vAlignedFree16(pstContent);
        return nullptr;
    }
    if (ulCount)
        LOA_fn_vReadBytes(pBuffer, pstContent->m_stRecords.m_pData, ulCount * LOA_C_ulPackRecordSize);
    pstContent->m_stRecords.m_ulCount = ulCount;
    return pstContent;
}

void LOA_fn_vDestroyPackContent(void* pObject)
{
    auto* pstContent = static_cast<LOA_st_PackContent*>(pObject);
    if (!pstContent)
        return;
    // Forgotten while the pointer still names a live object. The records go before the object,
    // because their array header lies inside it.
    BIG_fn_bForgetObject(pstContent);
    ENG_fn_vArrayFree(&pstContent->m_stRecords);
    ENG_fn_vAlignedFree16(pstContent);
}
