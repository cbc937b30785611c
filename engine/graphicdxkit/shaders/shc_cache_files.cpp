// The cache files: the preloaded shipped set and its three readers (list of
// keys, associations of keys to the entries that hold their bytecode, and
// the microcode itself). The preloaded files come from outside: every count
// and size is checked against what remains before anything is read.
#include "engine/foundation/big_packs.h"
#include "engine/foundation/eng_crc.h"
#include "engine/graphicdxkit/shaders/shc_cache_internal.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

constexpr u32 kHeaderSize = 24;
constexpr u32 kVersion = 4;
constexpr u32 kListLine = SHC_C_ulKeyTextLength + 2;
constexpr u32 kAssociationRecord = 2 * SHC_C_ulKeyBytes + 4;
constexpr u32 kMicrocodeHead = SHC_C_ulKeyBytes + 8;

SHC_st_CacheKey ReadKey(const u8* p)
{
    SHC_st_CacheKey stKey;
    for (u32 i = 0; i < 6; ++i)
        stKey.m_aulWords[i] = Trov::ReadU32Le(p + 4 * i);
    return stKey;
}

bool MagicIs(const u8* p, const char* szMagic)
{
    return std::memcmp(p, szMagic, 4) == 0;
}

// The key's slot, inserted without entry when absent; null when it cannot be.
SHC_st_Slot* MakePresent(SHC_cl_ShaderCache* poCache, const SHC_st_CacheKey* pstKey)
{
    if (SHC_st_Slot* pstSlot = SHC_fn_pstFindSlot(pstKey, poCache))
        return pstSlot;
    const SHC_st_Slot stRecord = {*pstKey, nullptr};
    const s32 lSlot = SHC_fn_lInsertSlot(&stRecord, poCache);
    return lSlot < 0 ? nullptr : &poCache->m_astSlots[lSlot];
}

void Give(SHC_st_Slot* pstSlot, SHC_st_ShaderEntry* pstEntry)
{
    if (pstSlot->m_pstEntry)
        return;
    pstSlot->m_pstEntry = pstEntry;
    ++pstEntry->m_uwRefCount;
}

void FreeData(SHC_st_FileData* pst)
{
    if (pst->m_pucData)
        ENG_fn_vAlignedFree16(pst->m_pucData);
    pst->m_pucData = nullptr;
    pst->m_ulSize = 0;
}

}  // namespace

// ---- preload ----

bool SHC_fn_bLoadWholeFile(SHC_st_FileData* pstPair, const char* szName)
{
    pstPair->m_pucData = nullptr;
    pstPair->m_ulSize = 0;
    if (!szName || !BIG_fn_bReadLooseFile(szName, &pstPair->m_pucData, &pstPair->m_ulSize)) {
        FreeData(pstPair);
        return false;
    }
    return true;
}

SHC_st_PreloadedSet* SHC_fn_pstPreloadCacheSet(const char* szAssociation, const char* szList, const char* szMicrocode)
{
    auto* pst = static_cast<SHC_st_PreloadedSet*>(ENG_fn_pAlignedAlloc16(sizeof(SHC_st_PreloadedSet)));
    if (!pst)
        return nullptr;
    std::memset(pst, 0, sizeof *pst);
    const bool bAssociation = SHC_fn_bLoadWholeFile(&pst->m_stAssociation, szAssociation);
    const bool bList = SHC_fn_bLoadWholeFile(&pst->m_stList, szList);
    const bool bMicrocode = SHC_fn_bLoadWholeFile(&pst->m_stMicrocode, szMicrocode);
    if (!bAssociation && !bList && !bMicrocode) {
        SHC_fn_vFreePreload(pst);
        return nullptr;
    }
    return pst;
}

void SHC_fn_vFreePreload(SHC_st_PreloadedSet* pstSet)
{
    if (!pstSet)
        return;
    FreeData(&pstSet->m_stAssociation);
    FreeData(&pstSet->m_stList);
    FreeData(&pstSet->m_stMicrocode);
    ENG_fn_vAlignedFree16(pstSet);
}

// ---- readers ----

void SHC_fn_vLoadListKeys(SHC_cl_ShaderCache* poCache, const SHC_st_FileData* pstList)
{
    if (!pstList || !pstList->m_pucData)
        return;
    const u8* pucData = pstList->m_pucData;
    for (u32 ulOffset = 0; pstList->m_ulSize - ulOffset >= kListLine; ulOffset += kListLine) {
        const u8* pucLine = pucData + ulOffset;
        if ((pucLine[0] == '\r' && pucLine[1] == '\n') || pucLine[SHC_C_ulKeyTextLength] != '\r' ||
            pucLine[SHC_C_ulKeyTextLength + 1] != '\n')
            break;
        char szText[SHC_C_ulKeyTextLength + 1];
        std::memcpy(szText, pucLine, SHC_C_ulKeyTextLength);
        szText[SHC_C_ulKeyTextLength] = 0;
        SHC_st_Slot stRecord = {};
        SHC_fn_vParseKeyText(szText, &stRecord.m_stKey);
        SHC_fn_lInsertSlot(&stRecord, poCache);
        ++poCache->m_ulListedKeys;
    }
}

s32 SHC_fn_lLoadAssociations(SHC_cl_ShaderCache* poCache, const SHC_st_FileData* pstAssociation)
{
    if (!pstAssociation) {
        SHC_fn_pClearSlots(poCache);
        return -1;
    }
    const u8* p = pstAssociation->m_pucData;
    const u32 ulSize = pstAssociation->m_ulSize;
    if (!p || ulSize < kHeaderSize || !MagicIs(p, "SATP") || Trov::ReadU32Le(p + 4) != kVersion || p[21] != '.' ||
        p[20] != 0)
        return -1;
    poCache->m_aulFileSetPair[0] = Trov::ReadU32Le(p + 8);
    poCache->m_aulFileSetPair[1] = Trov::ReadU32Le(p + 12);
    const u32 ulCount = Trov::ReadU32Le(p + 16);
    if (ulCount == 0 || u64(ulCount) * kAssociationRecord + kHeaderSize > ulSize)
        return 0;
    s32 lRead = 0;
    for (u32 i = 0; i < ulCount; ++i) {
        const u8* pucRecord = p + kHeaderSize + u64(i) * kAssociationRecord;
        const SHC_st_CacheKey stSlotKey = ReadKey(pucRecord);
        const SHC_st_CacheKey stEntryKey = ReadKey(pucRecord + SHC_C_ulKeyBytes);
        SHC_st_Slot* pstSlot = MakePresent(poCache, &stSlotKey);
        if (!pstSlot)
            break;
        if (SHC_fn_bKeysDiffer(&stSlotKey, &stEntryKey)) {
            SHC_st_Slot* pstEntrySlot = MakePresent(poCache, &stEntryKey);
            if (!pstEntrySlot)
                break;
            if (pstEntrySlot->m_pstEntry) {
                Give(pstSlot, pstEntrySlot->m_pstEntry);
            } else if (!pstSlot->m_pstEntry) {
                SHC_st_ShaderEntry* pstEntry = SHC_fn_pstNewEntry(&stEntryKey);
                if (!pstEntry)
                    break;
                Give(pstEntrySlot, pstEntry);
                Give(pstSlot, pstEntry);
            }
        } else if (!pstSlot->m_pstEntry) {
            SHC_st_ShaderEntry* pstEntry = SHC_fn_pstNewEntry(&stSlotKey);
            if (!pstEntry)
                break;
            Give(pstSlot, pstEntry);
        }
        ++lRead;
    }
    return lRead;
}

void* SHC_fn_pLoadMicrocode(SHC_cl_ShaderCache* poCache, const SHC_st_FileData* pstMicrocode)
{
    const u8* p = pstMicrocode ? pstMicrocode->m_pucData : nullptr;
    const u32 ulSize = pstMicrocode ? pstMicrocode->m_ulSize : 0;
    const bool bAccepted = p && ulSize >= kHeaderSize && MagicIs(p, "SDFP") &&
                           Trov::ReadU32Le(p + 8) == poCache->m_aulFileSetPair[0] &&
                           Trov::ReadU32Le(p + 12) == poCache->m_aulFileSetPair[1] &&
                           Trov::ReadU32Le(p + 4) == kVersion && p[20] == '.';
    if (bAccepted) {
        const u32 ulCount = Trov::ReadU32Le(p + 16);
        u32 ulOffset = kHeaderSize;
        for (u32 i = 0; i < ulCount; ++i) {
            if (ulSize - ulOffset < kMicrocodeHead)
                break;
            const u8* pucRecord = p + ulOffset;
            const SHC_st_CacheKey stKey = ReadKey(pucRecord);
            const u32 ulCodeSize = Trov::ReadU32Le(pucRecord + SHC_C_ulKeyBytes);
            const u32 ulCrc = Trov::ReadU32Le(pucRecord + SHC_C_ulKeyBytes + 4);
            SHC_st_Slot* pstSlot = SHC_fn_pstFindSlot(&stKey, poCache);
            if (!pstSlot) {
                SHC_st_ShaderEntry* pstEntry = SHC_fn_pstNewEntry(&stKey);
                const SHC_st_Slot stRecord = {stKey, pstEntry};
                const s32 lSlot = pstEntry ? SHC_fn_lInsertSlot(&stRecord, poCache) : SHC_C_lNoSlot;
                if (lSlot < 0) {
                    SHC_fn_vReleaseShaderRequest(pstEntry);
                    break;
                }
                pstEntry->m_uwRefCount = 1;
                pstSlot = &poCache->m_astSlots[lSlot];
            }
            if (u64(ulCodeSize) > u64(ulSize) - ulOffset - kMicrocodeHead)
                break;
            const u8* pucCode = pucRecord + kMicrocodeHead;
            if (ENG_fn_ulCrc32(pucCode, ulCodeSize) == ulCrc) {
                if (SHC_st_ShaderEntry* pstEntry = pstSlot->m_pstEntry)
                    if (SHC_fn_bSetBytecode(pstEntry, pucCode, ulCodeSize) && ulCodeSize)
                        pstEntry->m_ucState = SHC_C_ucStateHeld;
            } else {
                SHC_fn_vDropSlotEntry(poCache, pstSlot);
            }
            ulOffset += kMicrocodeHead + ulCodeSize;
        }
    }
    // Entries left without bytecode are dropped; their keys keep their
    // slots, as keys only the list names do, and compile when requested.
    for (SHC_st_Slot& stSlot : poCache->m_astSlots) {
        SHC_st_ShaderEntry* pstEntry = stSlot.m_pstEntry;
        if (pstEntry && !pstEntry->m_pucBytecode) {
            stSlot.m_pstEntry = nullptr;
            SHC_fn_vReleaseShaderRequest(pstEntry);
        }
    }
    return bAccepted ? poCache : nullptr;
}

// ---- writers ----

bool SHC_fn_bBackupDue(const SHC_cl_ShaderCache* poCache)
{
    return poCache->m_ulBackupInterval != 0 && poCache->m_ulKeyCount % poCache->m_ulBackupInterval == 0;
}

bool SHC_fn_bAllocWriteBuffer(SHC_cl_ShaderCache* poCache)
{
    if (!poCache->m_pucWriteBuffer)
        poCache->m_pucWriteBuffer = static_cast<u8*>(ENG_fn_pAlignedAlloc16(SHC_C_ulWriteBufferSize));
    poCache->m_ulWriteFill = 0;
    return poCache->m_pucWriteBuffer != nullptr;
}

s32 SHC_fn_lWriteListFile(SHC_cl_ShaderCache* poCache)
{
    if (poCache->m_ucReadOnly)
        return 0;
    return 0;
}

s32 SHC_fn_lWriteAssociationFile(SHC_cl_ShaderCache* poCache)
{
    if (poCache->m_ucReadOnly)
        return 0;
    return 0;
}

void SHC_fn_vAppendMicrocode(SHC_cl_ShaderCache* poCache, const SHC_st_ShaderEntry*)
{
    if (poCache->m_ucReadOnly)
        return;
}
