// The shader cache: an open-addressed table of 24-byte keys naming entries,
// requests that compile only what the cache does not hold, entries shared by
// identical bytecode, and the cache's life from open to close.
#include "engine/foundation/eng_crc.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/eng_paths.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/shaders/shc_cache_internal.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "platform/d3d9/d3d9.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

SHC_cl_ShaderCache* g_poCache = nullptr;
u32 g_ulCacheChanges = 0;

u8 KeyCategory(const SHC_st_CacheKey* pstKey)
{
    return SHC_fn_ucGetKeyByte(pstKey, SHC_C_ulKeyByteCategory);
}

u8 KeyKind(const SHC_st_CacheKey* pstKey)
{
    return SHC_fn_ucGetKeyByte(pstKey, SHC_C_ulKeyByteKind);
}

bool SlotIsEmpty(const SHC_st_Slot& stSlot)
{
    return !SHC_fn_bKeyIsStorable(&stSlot.m_stKey);
}

// The transient fields point into the caller's storage.
void ClearSources(SHC_st_ShaderEntry* pstEntry)
{
    pstEntry->m_szSourceFile = nullptr;
    pstEntry->m_szSourceText = nullptr;
    pstEntry->m_szEntryPoint = nullptr;
    pstEntry->m_pstDefines = nullptr;
}

// What a compile reads: the sources (pointing into the caller's storage)
// and the profile.
void CopySources(SHC_st_ShaderEntry* pstTo, const SHC_st_ShaderEntry* pstFrom)
{
    pstTo->m_szSourceFile = pstFrom->m_szSourceFile;
    pstTo->m_szSourceText = pstFrom->m_szSourceText;
    pstTo->m_szEntryPoint = pstFrom->m_szEntryPoint;
    pstTo->m_ulProfile = pstFrom->m_ulProfile;
    pstTo->m_pstDefines = pstFrom->m_pstDefines;
}

// Drops a reference the caller does not hold separately: a request nobody
// keeps is freed.
void DropUnheld(SHC_st_ShaderEntry* pstEntry)
{
    // A full count has other holders: the entry stays theirs.
    if (SHC_fn_bHoldShaderRequest(pstEntry))
        SHC_fn_vReleaseShaderRequest(pstEntry);
}

s32 SlotIndex(const SHC_cl_ShaderCache* poCache, const SHC_st_Slot* pstSlot)
{
    return static_cast<s32>(pstSlot - poCache->m_astSlots);
}

}  // namespace

// ---- keys ----

bool SHC_fn_bKeysEqual(const SHC_st_CacheKey* pstA, const SHC_st_CacheKey* pstB)
{
    return std::memcmp(pstA->m_aulWords, pstB->m_aulWords, sizeof pstA->m_aulWords) == 0;
}

bool SHC_fn_bKeysDiffer(const SHC_st_CacheKey* pstA, const SHC_st_CacheKey* pstB)
{
    return !SHC_fn_bKeysEqual(pstA, pstB);
}

bool SHC_fn_bKeyIsStorable(const SHC_st_CacheKey* pstKey)
{
    return KeyCategory(pstKey) != 0 || KeyKind(pstKey) != 0;
}

void SHC_fn_vFormatKeyText(const SHC_st_CacheKey* pstKey, char* szBuffer, bool bNewline)
{
    const SHC_st_CacheKey* k = pstKey;
    std::snprintf(szBuffer, SHC_C_ulKeyTextLength + 1, "%08lx%08lx%08lx%04x%04x%04x%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(k->m_aulWords[0]), static_cast<unsigned long>(k->m_aulWords[1]),
                  static_cast<unsigned long>(k->m_aulWords[2]), SHC_fn_uwGetKeyHalf(k, 12),
                  SHC_fn_uwGetKeyHalf(k, 14), SHC_fn_uwGetKeyHalf(k, 16), SHC_fn_ucGetKeyByte(k, 18),
                  SHC_fn_ucGetKeyByte(k, 19), SHC_fn_ucGetKeyByte(k, 20), SHC_fn_ucGetKeyByte(k, 21),
                  SHC_fn_ucGetKeyByte(k, 22), SHC_fn_ucGetKeyByte(k, 23));
    if (bNewline) {
        szBuffer[SHC_C_ulKeyTextLength] = '\r';
        szBuffer[SHC_C_ulKeyTextLength + 1] = '\n';
        szBuffer[SHC_C_ulKeyTextLength + 2] = 0;
    }
}

void SHC_fn_vParseKeyText(const char* szText, SHC_st_CacheKey* pstKey)
{
    // The fields in text order: byte offset and width in digits.
    static constexpr struct {
        u8 m_ucByte;
        u8 m_ucDigits;
    } kFields[] = {{0, 8}, {4, 8}, {8, 8}, {12, 4}, {14, 4}, {16, 4}, {18, 2},
                   {19, 2}, {20, 2}, {21, 2}, {22, 2}, {23, 2}};
    SHC_st_CacheKey stKey = {};
    u32 ulPos = 0;
    for (const auto& stField : kFields) {
        u32 ulValue = 0;
        for (u32 i = 0; i < stField.m_ucDigits; ++i, ++ulPos) {
            const char c = szText[ulPos];
            u32 ulDigit;
            if (c >= '0' && c <= '9')
                ulDigit = static_cast<u32>(c - '0');
            else if (c >= 'a' && c <= 'f')
                ulDigit = static_cast<u32>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                ulDigit = static_cast<u32>(c - 'A' + 10);
            else {
                *pstKey = {};
                return;
            }
            ulValue = (ulValue << 4) | ulDigit;
        }
        for (u32 i = 0; i < stField.m_ucDigits / 2u; ++i)
            SHC_fn_vSetKeyByte(&stKey, stField.m_ucByte + i, static_cast<u8>(ulValue >> (8 * i)));
    }
    *pstKey = stKey;
}

// ---- table ----

u32 SHC_fn_ulHashKey(const SHC_st_CacheKey* pstKey)
{
    const u32* k = pstKey->m_aulWords;
    u32 h = k[0] ^ k[1] ^ k[2] ^ k[3] ^ k[4] ^ k[5];
    h += ~(h << 15);
    h ^= h >> 10;
    h += h << 3;
    h ^= h >> 6;
    h += ~(h << 11);
    h ^= h >> 16;
    return h & SHC_C_ulSlotMask;
}

SHC_st_Slot* SHC_fn_pstFindSlot(const SHC_st_CacheKey* pstKey, SHC_cl_ShaderCache* poCache)
{
    if (!poCache || !SHC_fn_bKeyIsStorable(pstKey))
        return nullptr;
    u32 ulSlot = SHC_fn_ulHashKey(pstKey);
    for (u32 i = 0; i < SHC_C_ulSlotCount; ++i, ulSlot = (ulSlot + 1) & SHC_C_ulSlotMask) {
        SHC_st_Slot& stSlot = poCache->m_astSlots[ulSlot];
        if (SlotIsEmpty(stSlot))
            return nullptr;
        if (SHC_fn_bKeysEqual(&stSlot.m_stKey, pstKey))
            return &stSlot;
    }
    return nullptr;
}

void SHC_fn_vNoteCacheChange()
{
    ++g_ulCacheChanges;
}

u32 SHC_fn_ulCacheChanges()
{
    return g_ulCacheChanges;
}

s32 SHC_fn_lInsertSlot(const SHC_st_Slot* pstRecord, SHC_cl_ShaderCache* poCache)
{
    SHC_fn_vNoteCacheChange();
    if (!poCache || !SHC_fn_bKeyIsStorable(&pstRecord->m_stKey))
        return SHC_C_lNoSlot;
    u32 ulSlot = SHC_fn_ulHashKey(&pstRecord->m_stKey);
    for (u32 i = 0; i < SHC_C_ulSlotCount; ++i, ulSlot = (ulSlot + 1) & SHC_C_ulSlotMask) {
        SHC_st_Slot& stSlot = poCache->m_astSlots[ulSlot];
        if (SlotIsEmpty(stSlot)) {
            // Only a newly used slot counts: the limit and the backup
            // interval are in keys.
            if (poCache->m_ulKeyCount >= SHC_C_ulSlotCount)
                return SHC_C_lNoSlot;
            stSlot = *pstRecord;
            ++poCache->m_ulKeyCount;
            return static_cast<s32>(ulSlot);
        }
        if (SHC_fn_bKeysEqual(&stSlot.m_stKey, &pstRecord->m_stKey)) {
            if (!stSlot.m_pstEntry)
                stSlot.m_pstEntry = pstRecord->m_pstEntry;
            return static_cast<s32>(ulSlot);
        }
    }
    return SHC_C_lNoSlot;
}

void SHC_fn_vGiveBackGroupHolds(SHC_st_Slot* pstSlot)
{
    SHC_st_ShaderEntry* pstEntry = pstSlot->m_pstEntry;
    GDRV_st_Shader* pstShader = pstEntry ? pstEntry->m_pstShader : nullptr;
    // The entry's own hold is never one of them.
    for (; pstSlot->m_uwGroupHolds && pstShader && pstShader->m_uwRefCount > 1; --pstSlot->m_uwGroupHolds)
        GDRV_fn_vReleaseShader(pstShader);
    pstSlot->m_uwGroupHolds = 0;
}

void SHC_fn_vDropSlotEntry(SHC_cl_ShaderCache* poCache, SHC_st_Slot* pstSlot)
{
    SHC_fn_vNoteCacheChange();
    // Once the key is gone its group's release cannot reach what it took.
    SHC_fn_vGiveBackGroupHolds(pstSlot);
    SHC_st_ShaderEntry* pstEntry = pstSlot->m_pstEntry;
    // Backward shift: each later key of the probe chain whose home slot does
    // not lie cyclically after the hole moves into it, so that no chain is
    // cut and every key stays reachable from its home slot.
    u32 ulHole = static_cast<u32>(SlotIndex(poCache, pstSlot));
    u32 ulNext = ulHole;
    for (;;) {
        ulNext = (ulNext + 1) & SHC_C_ulSlotMask;
        SHC_st_Slot& stNext = poCache->m_astSlots[ulNext];
        if (SlotIsEmpty(stNext) || ulNext == ulHole)
            break;
        const u32 ulHome = SHC_fn_ulHashKey(&stNext.m_stKey);
        const bool bStays = ulHole <= ulNext ? (ulHole < ulHome && ulHome <= ulNext)
                                             : (ulHole < ulHome || ulHome <= ulNext);
        if (bStays)
            continue;
        poCache->m_astSlots[ulHole] = stNext;
        ulHole = ulNext;
    }
    poCache->m_astSlots[ulHole] = {};
    if (poCache->m_ulKeyCount > 0)
        --poCache->m_ulKeyCount;
    if (pstEntry)
        SHC_fn_vReleaseShaderRequest(pstEntry);
}

bool SHC_fn_bRemoveSlot(const SHC_st_CacheKey* pstKey, SHC_cl_ShaderCache* poCache)
{
    SHC_st_Slot* pstSlot = SHC_fn_pstFindSlot(pstKey, poCache);
    if (!pstSlot)
        return false;
    SHC_fn_vDropSlotEntry(poCache, pstSlot);
    return true;
}

void* SHC_fn_pClearSlots(SHC_cl_ShaderCache* poCache)
{
    SHC_fn_vNoteCacheChange();
    std::fill(std::begin(poCache->m_astSlots), std::end(poCache->m_astSlots), SHC_st_Slot{});
    poCache->m_ulKeyCount = 0;
    return poCache->m_astSlots;
}

s32 SHC_fn_lReleaseAllEntries(SHC_cl_ShaderCache* poCache)
{
    s32 lReleased = 0;
    for (SHC_st_Slot& stSlot : poCache->m_astSlots) {
        if (stSlot.m_pstEntry) {
            SHC_fn_vGiveBackGroupHolds(&stSlot);
            SHC_st_ShaderEntry* pstEntry = stSlot.m_pstEntry;
            stSlot.m_pstEntry = nullptr;
            SHC_fn_vReleaseShaderRequest(pstEntry);
            ++lReleased;
        }
    }
    SHC_fn_pClearSlots(poCache);
    return lReleased;
}

bool SHC_fn_bFindSharedEntry(SHC_cl_ShaderCache* poCache, const SHC_st_ShaderEntry* pstEntry,
                             SHC_st_Slot** ppstSlot)
{
    for (SHC_st_Slot& stSlot : poCache->m_astSlots) {
        const SHC_st_ShaderEntry* pst = stSlot.m_pstEntry;
        if (!pst || pst == pstEntry || pst->m_ucState != SHC_C_ucStateStored)
            continue;
        if (pst->m_ulBytecodeSize == pstEntry->m_ulBytecodeSize && pst->m_ulCrc == pstEntry->m_ulCrc &&
            KeyCategory(&pst->m_stKey) == KeyCategory(&pstEntry->m_stKey) &&
            KeyKind(&pst->m_stKey) == KeyKind(&pstEntry->m_stKey)) {
            *ppstSlot = &stSlot;
            return true;
        }
    }
    return false;
}

// ---- entries ----

SHC_st_ShaderEntry* SHC_fn_pstAllocShaderRequest()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(SHC_st_ShaderEntry));
    if (!p)
        return nullptr;
    std::memset(p, 0, sizeof(SHC_st_ShaderEntry));
    return static_cast<SHC_st_ShaderEntry*>(p);
}

SHC_st_ShaderEntry* SHC_fn_pstNewEntry(const SHC_st_CacheKey* pstKey)
{
    SHC_st_ShaderEntry* pst = SHC_fn_pstAllocShaderRequest();
    if (pst)
        pst->m_stKey = *pstKey;
    return pst;
}

bool SHC_fn_bSetBytecode(SHC_st_ShaderEntry* pstEntry, const void* pData, u32 ulSize)
{
    u8* pucCopy = ulSize ? static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulSize)) : nullptr;
    if (ulSize && !pucCopy)
        return false;
    SHC_fn_vFreeBytecode(pstEntry);
    if (ulSize)
        std::memcpy(pucCopy, pData, ulSize);
    pstEntry->m_pucBytecode = pucCopy;
    pstEntry->m_ulBytecodeSize = ulSize;
    pstEntry->m_ulCrc = ENG_fn_ulCrc32(pucCopy, ulSize);
    return true;
}

void SHC_fn_vFreeBytecode(SHC_st_ShaderEntry* pstEntry)
{
    if (pstEntry->m_pucBytecode)
        ENG_fn_vAlignedFree16(pstEntry->m_pucBytecode);
    pstEntry->m_pucBytecode = nullptr;
    pstEntry->m_ulBytecodeSize = 0;
    pstEntry->m_ulCrc = 0;
}

GDRV_st_Shader* SHC_fn_pstCreateDeviceShader(const SHC_st_ShaderEntry* pstEntry)
{
    const u32 ulSize = pstEntry->m_ulBytecodeSize;
    const auto* pulCode = reinterpret_cast<const DWORD*>(pstEntry->m_pucBytecode);
    // A device reads microcode up to its end word: bytecode from a file must
    // hold that word within its own size before a device sees it.
    if (!pulCode || ulSize % 4 != 0 || D3D9_fn_ulMicrocodeBytes(pulCode, ulSize) == 0)
        return nullptr;
    GDRV_st_Shader* pstShader = nullptr;
    const u8 ucKind = KeyKind(&pstEntry->m_stKey);
    if (ucKind == SHC_C_ucKindVertex)
        pstShader = GDRV_fn_pstCreateVertexShader(pulCode);
    else if (ucKind == SHC_C_ucKindPixel)
        pstShader = GDRV_fn_pstCreatePixelShader(pulCode);
    if (pstShader)
        ++pstShader->m_uwRefCount;  // the shader was just made: the entry is its first holder
    return pstShader;
}

void SHC_fn_vReleaseEntryShader(SHC_st_ShaderEntry* pstEntry)
{
    SHC_fn_vNoteCacheChange();
    const u8 ucKind = KeyKind(&pstEntry->m_stKey);
    if (pstEntry->m_pstShader && (ucKind == SHC_C_ucKindVertex || ucKind == SHC_C_ucKindPixel))
        GDRV_fn_vReleaseShader(pstEntry->m_pstShader);
    pstEntry->m_pstShader = nullptr;
}

namespace {

// The holds the key's group had on the shader its entry let go of, taken on
// the shader the key names now; a hold a full count refuses goes without,
// as the group's arrival would have.
void TakeGroupHolds(SHC_st_Slot* pstSlot, u16 uwHolds)
{
    const SHC_st_ShaderEntry* pstEntry = pstSlot->m_pstEntry;
    GDRV_st_Shader* pstShader =
        pstEntry && pstEntry->m_ucState == SHC_C_ucStateStored ? pstEntry->m_pstShader : nullptr;
    for (u32 i = 0; pstShader && i < uwHolds; ++i)
        if (GDRV_fn_bHoldShader(pstShader))
            ++pstSlot->m_uwGroupHolds;
}

// Whether a slot other than this one names the entry. The count is one per
// slot plus one per holder, so a count of one is this slot's alone.
bool SharedWithAnotherKey(SHC_cl_ShaderCache* poCache, const SHC_st_Slot* pstSlot)
{
    const SHC_st_ShaderEntry* pstEntry = pstSlot->m_pstEntry;
    if (pstEntry->m_uwRefCount <= 1)
        return false;
    for (const SHC_st_Slot& stSlot : poCache->m_astSlots)
        if (&stSlot != pstSlot && stSlot.m_pstEntry == pstEntry)
            return true;
    return false;
}

}  // namespace

void SHC_fn_vFreeShaderRequest(SHC_st_ShaderEntry* pstEntry)
{
    if (!pstEntry)
        return;
    SHC_fn_vReleaseEntryShader(pstEntry);
    SHC_fn_vFreeBytecode(pstEntry);
    const u16 uwCount = pstEntry->m_uwRefCount;
    std::memset(static_cast<void*>(pstEntry), 0, sizeof *pstEntry);
    pstEntry->m_uwRefCount = uwCount;
}

bool SHC_fn_bHoldShaderRequest(SHC_st_ShaderEntry* pstEntry)
{
    static ENG_st_HolderKind s_stKind("SHC: shader entry");
    return pstEntry && ENG_fn_bTakeHolder(&pstEntry->m_uwRefCount, &s_stKind);
}

void SHC_fn_vReleaseShaderRequest(SHC_st_ShaderEntry* pstEntry)
{
    if (!pstEntry)
        return;
    if (pstEntry->m_uwRefCount > 0 && --pstEntry->m_uwRefCount != 0)
        return;
    SHC_fn_vNoteCacheChange();
    SHC_fn_vFreeShaderRequest(pstEntry);
    ENG_fn_vAlignedFree16(pstEntry);
}

// ---- compile and store ----

bool SHC_fn_bCompileRequest(u8* pucScratch, SHC_st_ShaderEntry* pstEntry, bool bForce)
{
    if (pucScratch)
        pucScratch[0] = 0;
    bool bFailed = false;
    if (!pstEntry->m_pstShader || bForce) {
        ID3DXBuffer* pCompiled = nullptr;
        s32 lError = 0;
        if (pstEntry->m_pucBytecode && pstEntry->m_ulBytecodeSize) {
            // Held bytecode needs no compiler: it is the result as it stands.
        } else if (pstEntry->m_szSourceText) {
            pCompiled = GDRV_fn_lCompileShader(pstEntry->m_szSourceText,
                                               static_cast<u32>(std::strlen(pstEntry->m_szSourceText)),
                                               pstEntry->m_pstDefines, pstEntry->m_szEntryPoint,
                                               pstEntry->m_ulProfile, &lError, nullptr);
            bFailed = !pCompiled;
        } else if (pstEntry->m_szSourceFile) {
            pCompiled = GDRV_fn_lCompileShaderFile(pstEntry->m_szSourceFile, pstEntry->m_pstDefines,
                                                   pstEntry->m_szEntryPoint, pstEntry->m_ulProfile, &lError);
            bFailed = !pCompiled;
        }
        if (pCompiled) {
            SHC_fn_vReleaseEntryShader(pstEntry);
            if (!SHC_fn_bSetBytecode(pstEntry, pCompiled->GetBufferPointer(), pCompiled->GetBufferSize()))
                bFailed = true;
            pCompiled->Release();
        }
    }
    pstEntry->m_ucState = bFailed ? SHC_C_ucStateFailed : SHC_C_ucStateCompiled;
    return bFailed;
}

s32 SHC_fn_lStoreShader(SHC_cl_ShaderCache* poCache, SHC_st_Slot* pstSlot, SHC_st_ShaderEntry** ppstEntry,
                        bool bMerged)
{
    SHC_fn_vNoteCacheChange();
    SHC_st_ShaderEntry* pstEntry = *ppstEntry;
    // The request's key: a shared entry keeps its own.
    const SHC_st_CacheKey stKey = pstEntry->m_stKey;
    bool bShared = false;
    if (pstEntry->m_pucBytecode) {
        SHC_st_Slot* pstShared = nullptr;
        if (poCache && SHC_fn_bFindSharedEntry(poCache, pstEntry, &pstShared)) {
            bShared = true;
            SHC_st_ShaderEntry* pstFound = pstShared->m_pstEntry;
            if (pstSlot && pstSlot->m_pstEntry == pstEntry) {
                // A merged entry's slot moves to the shared entry; the slot's
                // reference on the merged one goes with it.
                pstSlot->m_pstEntry = nullptr;
                SHC_fn_vReleaseShaderRequest(pstEntry);
            } else {
                DropUnheld(pstEntry);
            }
            pstEntry = pstFound;
            *ppstEntry = pstEntry;
        } else if (!pstEntry->m_pstShader) {
            pstEntry->m_pstShader = SHC_fn_pstCreateDeviceShader(pstEntry);
        }
    }

    s32 lSlot = SHC_C_lNoSlot;
    bool bSlotTook = false;
    if (poCache) {
        if (!pstSlot) {
            const SHC_st_Slot stRecord = {stKey, pstEntry};
            lSlot = SHC_fn_lInsertSlot(&stRecord, poCache);
            bSlotTook = lSlot >= 0 && poCache->m_astSlots[lSlot].m_pstEntry == pstEntry;
        } else {
            lSlot = SlotIndex(poCache, pstSlot);
            if (!pstSlot->m_pstEntry) {
                pstSlot->m_pstEntry = pstEntry;
                bSlotTook = true;
            }
        }
    }
    // The slot's reference; a merged entry already had it. An entry whose
    // count is full is taken out of the slot again.
    if (bSlotTook && (bShared || !bMerged) && !SHC_fn_bHoldShaderRequest(pstEntry)) {
        poCache->m_astSlots[lSlot].m_pstEntry = nullptr;
        lSlot = SHC_C_lNoSlot;
    }

    // Stored before the files are written: they record stored entries, and
    // the one just made must not wait for the next store to reach them.
    ClearSources(pstEntry);
    pstEntry->m_ucState = SHC_C_ucStateStored;
    if (poCache && KeyCategory(&pstEntry->m_stKey) != SHC_C_ucCategoryGraphFallback) {
        SHC_fn_lWriteListFile(poCache);
        SHC_fn_lWriteAssociationFile(poCache);
        if (!bShared && pstEntry->m_pucBytecode)
            SHC_fn_vAppendMicrocode(poCache, pstEntry);
    }
    return lSlot;
}

bool SHC_fn_bRequestShader(SHC_st_ShaderEntry** ppstEntry, bool bForce)
{
    SHC_st_ShaderEntry* pstRequest = *ppstEntry;
    if (!pstRequest)
        return false;
    SHC_cl_ShaderCache* poCache = g_poCache;
    SHC_st_Slot* pstSlot = SHC_fn_pstFindSlot(&pstRequest->m_stKey, poCache);
    SHC_st_ShaderEntry* pstEntry = pstRequest;
    bool bMerged = false;
    bool bCompiled = false;
    u8* pucScratch = poCache ? poCache->m_pucScratch : nullptr;
    // What the key's group, when in, holds of the shader being let go of.
    u16 uwGroupHolds = 0;
    if (pstSlot && pstSlot->m_pstEntry) {
        SHC_st_ShaderEntry* pstCached = pstSlot->m_pstEntry;
        if (pstCached->m_pstShader && !bForce) {
            if (pstCached != pstRequest)
                DropUnheld(pstRequest);
            *ppstEntry = pstCached;
            return false;
        }
    }
    if (pstSlot && pstSlot->m_pstEntry && bForce && SharedWithAnotherKey(poCache, pstSlot)) {
        // The other keys keep the entry's bytecode and shader: the key made
        // anew gets an entry of its own (or shares one by its new bytecode).
        SHC_st_ShaderEntry* pstCached = pstSlot->m_pstEntry;
        if (pstRequest == pstCached) {
            pstRequest = SHC_fn_pstNewEntry(&pstSlot->m_stKey);
            if (!pstRequest) {
                ClearSources(pstCached);
                return false;
            }
            CopySources(pstRequest, pstCached);
            ClearSources(pstCached);
            pstEntry = pstRequest;
        }
        // Compiled before the key lets go of what it names: text that fails
        // leaves the key (and the world drawing with it) the shader it had.
        // The failed request is the caller's.
        *ppstEntry = pstRequest;
        if (SHC_fn_bCompileRequest(pucScratch, pstRequest, bForce)) {
            ClearSources(pstRequest);
            return true;
        }
        bCompiled = true;
        uwGroupHolds = pstSlot->m_uwGroupHolds;
        SHC_fn_vGiveBackGroupHolds(pstSlot);
        SHC_fn_vNoteCacheChange();
        pstSlot->m_pstEntry = nullptr;
        SHC_fn_vReleaseShaderRequest(pstCached);
    } else if (pstSlot && pstSlot->m_pstEntry) {
        // The cached entry takes the request's sources and is compiled anew,
        // into an entry of its own first: text that fails leaves the key (and
        // the world drawing with it) the bytecode and shader it had. The
        // failed request is the caller's; one that was the cached entry
        // itself is still the key's.
        SHC_st_ShaderEntry* pstCached = pstSlot->m_pstEntry;
        SHC_st_ShaderEntry* pstTrial = pstRequest;
        if (pstCached == pstRequest) {
            if (!(pstTrial = SHC_fn_pstNewEntry(&pstSlot->m_stKey))) {
                ClearSources(pstCached);
                return false;
            }
            CopySources(pstTrial, pstCached);
        }
        const bool bFailed = SHC_fn_bCompileRequest(pucScratch, pstTrial, bForce);
        ClearSources(pstTrial);
        if (bFailed) {
            if (pstTrial != pstRequest) {
                SHC_fn_vReleaseShaderRequest(pstTrial);
                ClearSources(pstCached);
            }
            *ppstEntry = pstRequest;
            return true;
        }
        SHC_fn_vFreeBytecode(pstCached);
        pstCached->m_pucBytecode = pstTrial->m_pucBytecode;
        pstCached->m_ulBytecodeSize = pstTrial->m_ulBytecodeSize;
        pstCached->m_ulCrc = pstTrial->m_ulCrc;
        pstTrial->m_pucBytecode = nullptr;
        pstTrial->m_ulBytecodeSize = 0;
        pstTrial->m_ulCrc = 0;
        SHC_fn_vReleaseEntryShader(pstTrial);
        if (pstTrial != pstRequest)
            SHC_fn_vReleaseShaderRequest(pstTrial);
        pstCached->m_ucState = SHC_C_ucStateCompiled;
        bCompiled = true;
        if (pstCached != pstRequest) {
            CopySources(pstCached, pstRequest);
            pstCached->m_pSpare = pstRequest->m_pSpare;
            pstCached->m_ucSpare = pstRequest->m_ucSpare;
            pstCached->m_uwSpare = pstRequest->m_uwSpare;
            pstCached->m_ulMicrocodePosition = pstRequest->m_ulMicrocodePosition;
            DropUnheld(pstRequest);
        }
        uwGroupHolds = pstSlot->m_uwGroupHolds;
        SHC_fn_vGiveBackGroupHolds(pstSlot);
        SHC_fn_vReleaseEntryShader(pstCached);
        pstEntry = pstCached;
        bMerged = true;
    }
    *ppstEntry = pstEntry;
    if (bCompiled || !SHC_fn_bCompileRequest(pucScratch, pstEntry, bForce)) {
        SHC_fn_lStoreShader(poCache, pstSlot, ppstEntry, bMerged);
        // The group releases through the key's slot, which now names this
        // entry (the one made anew, or the one it shares bytecode with).
        if (pstSlot && pstSlot->m_pstEntry == *ppstEntry)
            TakeGroupHolds(pstSlot, uwGroupHolds);
    }
    ClearSources(*ppstEntry);
    return true;
}

// ---- the single cache ----

SHC_cl_ShaderCache* SHC_fn_poGetCache()
{
    return g_poCache;
}

const SHC_st_ShaderEntry* SHC_fn_pstFindEntry(const SHC_st_CacheKey* pstKey)
{
    const SHC_st_Slot* pstSlot = SHC_fn_pstFindSlot(pstKey, g_poCache);
    return pstSlot ? pstSlot->m_pstEntry : nullptr;
}

void SHC_fn_vSetActiveCache(SHC_cl_ShaderCache* poCache)
{
    g_poCache = poCache;
    SHC_fn_vNoteCacheChange();
}

s32 SHC_fn_lGetCurrentGroup()
{
    return g_poCache ? g_poCache->m_lCurrentGroup : -1;
}

void SHC_fn_vSetCurrentGroup(u8 ucWorldGroup)
{
    if (g_poCache)
        g_poCache->m_lCurrentGroup = ucWorldGroup == SHC_C_ucAllGroups ? -1 : ucWorldGroup;
}

SHC_cl_ShaderCache* SHC_fn_poNewCache()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(SHC_cl_ShaderCache));
    if (!p)
        return nullptr;
    std::memset(p, 0, sizeof(SHC_cl_ShaderCache));
    auto* po = static_cast<SHC_cl_ShaderCache*>(p);
    po->m_lCurrentGroup = -1;
    po->m_ucReadOnly = 1;
    return po;
}

void SHC_fn_vOpenCache(SHC_cl_ShaderCache* poCache, const SHC_st_PreloadedSet* pstPreload)
{
    poCache->m_lCurrentGroup = -1;
    poCache->m_ucReadOnly = 1;
    SHC_fn_pClearSlots(poCache);
    poCache->m_aulFileSetPair[0] = poCache->m_aulFileSetPair[1] = 0;
    poCache->m_ulListedKeys = 0;
    poCache->m_ulPreloadedKeys = 0;
    poCache->m_ulRecordsWritten = 0;
    poCache->m_ulBackupInterval = 0;
    ENG_fn_vGetDataFolder(poCache->m_szFolder);
    SHC_fn_bAllocWriteBuffer(poCache);
    if (pstPreload) {
        SHC_fn_vLoadListKeys(poCache, &pstPreload->m_stList);
        SHC_fn_lLoadAssociations(poCache, &pstPreload->m_stAssociation);
        SHC_fn_pLoadMicrocode(poCache, &pstPreload->m_stMicrocode);
    } else {
        SHC_fn_lLoadAssociations(poCache, nullptr);
    }
    if (!poCache->m_pucScratch) {
        poCache->m_pucScratch = static_cast<u8*>(ENG_fn_pAlignedAlloc16(SHC_C_ulScratchSize));
        if (poCache->m_pucScratch)
            std::memset(poCache->m_pucScratch, 0, SHC_C_ulScratchSize);
    }
}

SHC_cl_ShaderCache* SHC_fn_pstCreateCache(SHC_st_PreloadedSet* pstPreload)
{
    SHC_cl_ShaderCache* poCache = SHC_fn_poNewCache();
    if (poCache) {
        g_poCache = poCache;
        SHC_fn_vNoteCacheChange();
        SHC_fn_vOpenCache(poCache, pstPreload);
        SHC_fn_vCompileFallbackShaders();
    }
    SHC_fn_vFreePreload(pstPreload);
    return poCache;
}

u32 SHC_fn_ulPreloadedKeyCount()
{
    return g_poCache ? g_poCache->m_ulPreloadedKeys : 0;
}

void SHC_fn_vSetBackupInterval(SHC_cl_ShaderCache* poCache, u32 ulInterval)
{
    if (poCache)
        poCache->m_ulBackupInterval = ulInterval;
}

void SHC_fn_vDeleteCache(SHC_cl_ShaderCache* poCache)
{
    if (!poCache)
        return;
    if (poCache->m_pucScratch)
        ENG_fn_vAlignedFree16(poCache->m_pucScratch);
    poCache->m_pucScratch = nullptr;
    SHC_fn_lReleaseAllEntries(poCache);
    if (poCache->m_pucWriteBuffer)
        ENG_fn_vAlignedFree16(poCache->m_pucWriteBuffer);
    if (g_poCache == poCache) {
        g_poCache = nullptr;
        SHC_fn_vNoteCacheChange();
    }
    ENG_fn_vAlignedFree16(poCache);
}

void SHC_fn_vCloseCache(SHC_cl_ShaderCache* poCache)
{
    if (!poCache)
        return;
    SHC_fn_vReleaseCacheGroupShaders(poCache, SHC_C_ucAllGroups);
    SHC_fn_vDeleteCache(poCache);
    SHC_fn_vReleaseFallbackShaders();
}
