/*
 * Reads a list of compressed transforms from a key-manager entry and gives it up again by
 * reference count. Registration ties the loader to its type number; the loader starts each record
 * with one reference, which belongs to the list. Freeing the list hands those references back, so
 * a record that another user still holds outlives it.
 */
#include "engine/graphicdxkit/gdrv_transform_list.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_compressed_transform.h"
#include "trov/core/trov_memory.h"

#include <cstring>

// A count of 0 or 1 frees the record, so the loader can also use this to discard one it has just
// made.
void GDRV_fn_vReleaseCompressedTransform(GDRV_st_CompressedTransform* pstRecord)
{
    if (!pstRecord)
        return;
    if (pstRecord->m_uwRefCount > 1) {
        --pstRecord->m_uwRefCount;
        return;
    }
    pstRecord->m_uwRefCount = 0;
    ENG_fn_vAlignedFree16(pstRecord);
}

namespace {

void FreeTransformList(LOA_st_TransformList* pstList)
{
    auto** ppstRecords = ENG_fn_pArrayData<GDRV_st_CompressedTransform*>(&pstList->m_stTransforms);
    for (u32 i = 0; i < pstList->m_stTransforms.m_ulCount; ++i)
        GDRV_fn_vReleaseCompressedTransform(ppstRecords[i]);
    ENG_fn_vArrayFree(&pstList->m_stTransforms);
    ENG_fn_vAlignedFree16(pstList);
}

}  // namespace

void GDRV_fn_vRegisterTransformListType()
{
    LOA_fn_lRegisterType(&LOA_fn_pLoadType22768, LOA_C_uwTypeTransformList);
}

// ---------------------------------------------------------------- compressed transform lists

void* LOA_fn_pLoadType22768(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    // Read only to step over the first word.
    LOA_fn_ulReadInt(pBuffer);
    const u32 ulCount = LOA_fn_ulReadInt(pBuffer);
    // Every record takes at least a byte: a count beyond what remains is damage,
    // not a reason to try four billion reads.
    if (LOA_fn_bIsOverrun(pBuffer) || ulCount > LOA_fn_ulRemaining(pBuffer)) {
        LOA_fn_vReportDamagedEntry(lIndex, LOA_C_uwTypeTransformList);
        return nullptr;
    }
    auto* pstList = ENG_fn_pNewZeroed16<LOA_st_TransformList>();
    if (!pstList)
        return nullptr;
    for (u32 i = 0; i < ulCount; ++i) {
        auto* pstRecord = ENG_fn_pNewZeroed16<GDRV_st_CompressedTransform>();
        if (!pstRecord) {
            FreeTransformList(pstList);
            return nullptr;
        }
        pstRecord->m_uwRefCount = 1;
        const bool bRead = GDRV_fn_bReadCompressedTransform(pstRecord);
        // Tested before bRead: running out of data discards the whole list, while a refused record
        // is merely left out, so the list can end up shorter than ulCount.
        if (LOA_fn_bIsOverrun(pBuffer)) {
            GDRV_fn_vReleaseCompressedTransform(pstRecord);
            FreeTransformList(pstList);
            LOA_fn_vReportDamagedEntry(lIndex, LOA_C_uwTypeTransformList);
            return nullptr;
        }
        if (!bRead) {
            GDRV_fn_vReleaseCompressedTransform(pstRecord);
            continue;
        }
        if (!ENG_fn_bArrayPushPointer(&pstList->m_stTransforms, pstRecord)) {
            // The record never got into the list, so FreeTransformList would not reach it.
            GDRV_fn_vReleaseCompressedTransform(pstRecord);
            FreeTransformList(pstList);
            return nullptr;
        }
    }
    return pstList;
}

void LOA_fn_vReleaseInstanceList(LOA_st_TransformList* pstList)
{
    if (!pstList)
        return;
    if (pstList->m_uwRefCount > 1) {
        --pstList->m_uwRefCount;
        return;
    }
    // Done before the memory goes, so that the key manager keeps no pointer to a freed list.
    BIG_fn_bForgetObject(pstList);
    FreeTransformList(pstList);
}
