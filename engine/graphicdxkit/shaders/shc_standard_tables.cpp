// The standard shader tables: keys and shader objects side by side, a
// two-entry memory of recent hits, and the parameter uploads of a bound
// standard shader.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shc_standard_internal.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// Both are null until the tables are created and again after their release; a lookup in that state
// gives -1.
SHC_st_ShaderTable* g_pstVSTable = nullptr;
SHC_st_ShaderTable* g_pstPSTable = nullptr;

constexpr u32 kFirstCapacity = 4;

bool KeysEqual(const SHC_st_StandardKey& a, const SHC_st_StandardKey& b)
{
    // Comparing bytes is exact here, since the key is four u32 words with no padding between them.
    return std::memcmp(a.m_aulWords, b.m_aulWords, sizeof a.m_aulWords) == 0;
}

}  // namespace

// Builds both new arrays before it touches the table, so a failure leaves the old entries, arrays
// and capacity as they were.
bool SHC_fn_bReserveTable(SHC_st_ShaderTable* pst, u32 ulWanted, bool bExactWhenEmpty)
{
    if (ulWanted <= pst->m_uwCapacity)
        return true;
    if (ulWanted > 0xFFFF)
        return false;
    // Never 0 at this point: a wanted count of 0 has already returned above. The doubling below
    // relies on that, as it would not end from 0.
    u32 ulCapacity = pst->m_uwCapacity ? pst->m_uwCapacity : bExactWhenEmpty ? ulWanted : kFirstCapacity;
    while (ulCapacity < ulWanted)
        ulCapacity *= 2;
    // The capacity is a u16. Growing from 32768 for one more entry doubles to 65536, which is cut
    // to 65535 and still holds what was asked for.
    if (ulCapacity > 0xFFFF)
        ulCapacity = 0xFFFF;
    Trov::Allocator* pAlloc = Trov::GetDefaultAllocator();
    auto* pstKeys = static_cast<SHC_st_StandardKey*>(pAlloc->Alloc(ulCapacity * u32(sizeof(SHC_st_StandardKey))));
    auto* ppstShaders = static_cast<GDRV_st_Shader**>(pAlloc->Alloc(ulCapacity * u32(sizeof(GDRV_st_Shader*))));
    if (!pstKeys || !ppstShaders) {
        Trov::Free(pstKeys);
        Trov::Free(ppstShaders);
        return false;
    }
    // An empty table may have null arrays, so there is nothing to copy from.
    if (pst->m_uwCount) {
        std::memcpy(pstKeys, pst->m_pstKeys, pst->m_uwCount * sizeof(SHC_st_StandardKey));
        std::memcpy(ppstShaders, pst->m_ppstShaders, pst->m_uwCount * sizeof(GDRV_st_Shader*));
    }
    Trov::Free(pst->m_pstKeys);
    Trov::Free(pst->m_ppstShaders);
    pst->m_pstKeys = pstKeys;
    pst->m_ppstShaders = ppstShaders;
    pst->m_uwCapacity = static_cast<u16>(ulCapacity);
    return true;
}

namespace {

void Hit(SHC_st_ShaderTable* pst, u32 ulIndex)
{
    // A repeated hit must not push itself into the second place, or both places would hold the
    // same entry. Hits on 3, 7 and 7 leave 7 as the last and 3 as the previous one.
    if (pst->m_uwLastHit != ulIndex)
        pst->m_uwPreviousHit = pst->m_uwLastHit;
    pst->m_uwLastHit = static_cast<u16>(ulIndex);
}

// A key whose shader cannot be made (its compile failed, or memory ran out)
// stays in the table without a shader: it is said once, and the draws that
// ask for it again find it failed instead of compiling it on every draw.
template <typename AddFn>
s32 FindOrAdd(const SHC_st_StandardKey& stKey, SHC_st_ShaderTable* pst, AddFn pfnAdd, const char* szKind)
{
    if (!pst)
        return -1;
    const s32 lIndex = SHC_fn_lFindTableKey(pst, stKey, nullptr);
    // A known key without a shader reports -1, the same as a failure, and does not reach the
    // compile below.
    if (lIndex >= 0)
        return pst->m_ppstShaders[lIndex] ? lIndex : -1;
    const s32 lAdded = pfnAdd(pst, stKey);
    if (lAdded >= 0) {
        // Appending does not touch the memory of hits, so the new entry is marked here; the next
        // search for the same key then succeeds at its first comparison.
        Hit(pst, static_cast<u32>(lAdded));
        return lAdded;
    }
    const u32* pul = stKey.m_aulWords;
    // The warning depends on the key being kept. If even this append fails, nothing is logged and
    // the next lookup of the key tries to make the shader again.
    if (SHC_fn_lAppendTableEntry(pst, stKey, nullptr) >= 0)
        Trov::LogF(Trov::LogWarning,
                   "kova: the standard %s shader of key %08X %08X %08X %08X cannot be made: what draws with it "
                   "is left out\n",
                   szKind, pul[0], pul[1], pul[2], pul[3]);
    return -1;
}

// One float4 per animated entry (its 1 to 4 values at the time, the rest 0),
// or its register count of raw float4s.
template <typename SetFloats>
void UploadParams(MAT_st_ParamEntry* pstParams, u32 ulCount, f32 fTime, SetFloats pfnSet)
{
    for (u32 i = 0; pstParams && i < ulCount; ++i) {
        MAT_st_ParamEntry& st = pstParams[i];
        if (st.m_ucRegister == MAT_C_ucNoRegister)
            continue;
        // The masked bits, shifted down, are the number of animated values. An entry with any is
        // evaluated and its raw pointer is ignored; the loop stops at 4 because af has no more
        // room.
        const u32 ulAnimated = (st.m_ucType & MAT_C_ucParamAnimatedMask) >> 2;
        if (ulAnimated) {
            f32 af[4] = {};
            for (u32 j = 0; j < ulAnimated && j < 4; ++j)
                af[j] = MTH_fn_vEvalAnimValue(&st.m_astValues[j], fTime);
            pfnSet(st.m_ucRegister, af, 1u);
        } else if (st.m_pfRaw && st.m_ucCount) {
            pfnSet(st.m_ucRegister, st.m_pfRaw, u32(st.m_ucCount));
        }
    }
}

}  // namespace

SHC_st_ShaderTable* SHC_fn_pstCreateShaderTable()
{
    auto* pst = static_cast<SHC_st_ShaderTable*>(Trov::GetDefaultAllocator()->Alloc(sizeof(SHC_st_ShaderTable)));
    if (!pst)
        return nullptr;
    // Zero capacity and null arrays are a valid empty table: the first append allocates them.
    std::memset(pst, 0, sizeof *pst);
    pst->m_uwRefCount = 1;
    return pst;
}

bool SHC_fn_bCreateShaderTables()
{
    // Makes only what is absent, so a repeated call keeps the existing tables and their entries.
    // If one allocation fails the other table stays, and a later call can complete the pair.
    if (!g_pstVSTable)
        g_pstVSTable = SHC_fn_pstCreateShaderTable();
    if (!g_pstPSTable)
        g_pstPSTable = SHC_fn_pstCreateShaderTable();
    return g_pstVSTable && g_pstPSTable;
}

SHC_st_ShaderTable* SHC_fn_pstGetVSTable()
{
    return g_pstVSTable;
}

SHC_st_ShaderTable* SHC_fn_pstGetPSTable()
{
    return g_pstPSTable;
}

void SHC_fn_vReleaseShaderTable(SHC_st_ShaderTable* pst)
{
    if (!pst)
        return;
    // A table read from a resource starts with no reference. Without this test its u16 count would
    // wrap to 65535 and its shaders would not be released.
    if (pst->m_uwRefCount > 0)
        --pst->m_uwRefCount;
    if (pst->m_uwRefCount == 0) {
        // Entries of keys whose shader could not be made hold null and have nothing to release.
        for (u32 i = 0; i < pst->m_uwCount; ++i)
            if (pst->m_ppstShaders[i])
                GDRV_fn_vReleaseShader(pst->m_ppstShaders[i]);
        Trov::Free(pst->m_pstKeys);
        Trov::Free(pst->m_ppstShaders);
    }
    // Shared holders keep the arrays through their own pointer to them; the
    // record goes in any case.
    Trov::Free(pst);
}

void SHC_fn_vReleaseVSTable()
{
    SHC_st_ShaderTable* pst = g_pstVSTable;
    // Cleared before the release, so the getter and the lookups cannot reach a table that is being
    // freed.
    g_pstVSTable = nullptr;
    SHC_fn_vReleaseShaderTable(pst);
}

void SHC_fn_vReleasePSTable()
{
    SHC_st_ShaderTable* pst = g_pstPSTable;
    g_pstPSTable = nullptr;
    SHC_fn_vReleaseShaderTable(pst);
}

// Does not check whether the key is already there; a duplicate would normally stay hidden behind
// the first entry in the scan. A null shader is accepted and marks a key that failed.
s32 SHC_fn_lAppendTableEntry(SHC_st_ShaderTable* pst, const SHC_st_StandardKey& stKey, GDRV_st_Shader* pstShader)
{
    // Room is made before the shader is held, so a failed allocation leaves no reference to give
    // back.
    if (!pst || !SHC_fn_bReserveTable(pst, u32(pst->m_uwCount) + 1, false))
        return -1;
    // A shader whose count is full gets no entry.
    if (pstShader && !GDRV_fn_bHoldShader(pstShader))
        return -1;
    const u32 ulIndex = pst->m_uwCount++;
    pst->m_pstKeys[ulIndex] = stKey;
    pst->m_ppstShaders[ulIndex] = pstShader;
    return static_cast<s32>(ulIndex);
}

// With 10 entries and hits 3 and 7 remembered, a key at 7 takes 2 comparisons. A key at 5 takes 8,
// as the scan starts again from 0 after the two remembered ones, and a miss takes 12.
s32 SHC_fn_lFindTableKey(SHC_st_ShaderTable* pst, const SHC_st_StandardKey& stKey, u32* pulCompared)
{
    u32 ulCompared = 0;
    s32 lFound = -1;
    if (pst) {
        const u32 ulCount = pst->m_uwCount;
        const u32 aulRecent[2] = {pst->m_uwLastHit, pst->m_uwPreviousHit};
        for (u32 i = 0; i < 2 && lFound < 0; ++i) {
            // Skips a remembered index that has no entry, as in an empty table where both are 0,
            // and a second one equal to the first.
            if (aulRecent[i] >= ulCount || (i == 1 && aulRecent[1] == aulRecent[0]))
                continue;
            ++ulCompared;
            if (KeysEqual(pst->m_pstKeys[aulRecent[i]], stKey))
                lFound = static_cast<s32>(aulRecent[i]);
        }
        for (u32 i = 0; i < ulCount && lFound < 0; ++i) {
            ++ulCompared;
            if (KeysEqual(pst->m_pstKeys[i], stKey))
                lFound = static_cast<s32>(i);
        }
        if (lFound >= 0)
            Hit(pst, static_cast<u32>(lFound));
    }
    if (pulCompared)
        *pulCompared = ulCompared;
    return lFound;
}

namespace {

// Appends the shader of the key; the reference the lookup gave is handed to
// the table's own.
s32 AddShader(SHC_st_ShaderTable* pst, const SHC_st_StandardKey& stKey, GDRV_st_Shader* pstShader)
{
    if (!pstShader)
        return -1;
    const s32 lIndex = SHC_fn_lAppendTableEntry(pst, stKey, pstShader);
    // The append has taken its own reference by now, so dropping the caller's cannot destroy a
    // stored shader. If the append failed, this gives up the only reference held here.
    GDRV_fn_vReleaseShader(pstShader);
    return lIndex;
}

}  // namespace

s32 SHC_fn_lAddVertexShader(SHC_st_ShaderTable* pst, const SHC_st_StandardKey& stKey)
{
    return AddShader(pst, stKey, SHC_fn_pstVertexShaderByKey(stKey));
}

s32 SHC_fn_lAddPixelShader(SHC_st_ShaderTable* pst, const SHC_st_StandardKey& stKey)
{
    return AddShader(pst, stKey, SHC_fn_pstPixelShaderByKey(stKey));
}

s32 SHC_fn_lFindOrAddVS(const SHC_st_StandardKey& stKey, SHC_st_ShaderTable* pst)
{
    return FindOrAdd(stKey, pst, &SHC_fn_lAddVertexShader, "vertex");
}

s32 SHC_fn_lFindOrAddPS(const SHC_st_StandardKey& stKey, SHC_st_ShaderTable* pst)
{
    return FindOrAdd(stKey, pst, &SHC_fn_lAddPixelShader, "pixel");
}

s32 SHC_fn_lLookupVSKey(const SHC_st_StandardKey& stKey, SHC_st_StandardKey* pstOut)
{
    // Works on a copy, so the caller's key stays as it was and pstOut may even point to it. The
    // normalised key is written out before the search and is therefore valid even when the result
    // is -1.
    SHC_st_StandardKey st = stKey;
    SHC_fn_lNormaliseVSKey(&st);
    if (pstOut)
        *pstOut = st;
    return SHC_fn_lFindOrAddVS(st, g_pstVSTable);
}

s32 SHC_fn_lLookupPSKey(const SHC_st_StandardKey& stKey, SHC_st_StandardKey* pstOut)
{
    // Same path as for vertex keys, but normalised by the pixel rules, so the two normalised forms
    // of one raw key can differ.
    SHC_st_StandardKey st = stKey;
    SHC_fn_vNormalisePSKey(&st);
    if (pstOut)
        *pstOut = st;
    return SHC_fn_lFindOrAddPS(st, g_pstPSTable);
}

s32 SHC_fn_lUploadVSParams(SHC_st_ShaderTable* pst, s32 lIndex, MAT_st_ParamEntry* pstParams, u32 ulCount,
                           f32 fTime)
{
    // The index has to come from this same table. Only the range is checked: an entry without a
    // shader would bind null, but the lookups return -1 for those.
    if (!pst || lIndex < 0 || lIndex >= pst->m_uwCount || !GDRV_g_poDriver)
        return 0;
    GDRV_fn_vSetVertexShader(pst->m_ppstShaders[lIndex]);
    UploadParams(pstParams, ulCount, fTime, [](u32 ulRegister, const f32* pf, u32 ulRegisters) {
        GDRV_fn_vSetVertexShaderConstants(ulRegister, pf, ulRegisters);
    });
    return 1;
}

s32 SHC_fn_lUploadPSParams(SHC_st_ShaderTable* pst, s32 lIndex, MAT_st_ParamEntry* pstParams, u32 ulCount,
                           f32 fTime)
{
    // The driver test also guards the direct call through the pointer below.
    if (!pst || lIndex < 0 || lIndex >= pst->m_uwCount || !GDRV_g_poDriver)
        return 0;
    GDRV_g_poDriver->vSetPixelShader(pst->m_ppstShaders[lIndex]);
    UploadParams(pstParams, ulCount, fTime, [](u32 ulRegister, const f32* pf, u32 ulRegisters) {
        GDRV_fn_vSetPixelShaderConstants(ulRegister, pf, ulRegisters);
    });
    return 1;
}

s32 SHC_fn_lSetVSAndParams(const SHC_st_StandardKey& stKey, SHC_st_StandardKey* pstOut,
                           MAT_st_ParamEntry* pstParams, u32 ulCount, f32 fTime)
{
    const s32 lIndex = SHC_fn_lLookupVSKey(stKey, pstOut);
    // An index of 0 or more implies that the table exists. On -1 neither a shader nor constants
    // are set, and the 0 tells the caller to leave the draw out.
    return lIndex >= 0 ? SHC_fn_lUploadVSParams(g_pstVSTable, lIndex, pstParams, ulCount, fTime) : 0;
}

s32 SHC_fn_lSetPSAndParams(const SHC_st_StandardKey& stKey, SHC_st_StandardKey* pstOut,
                           MAT_st_ParamEntry* pstParams, u32 ulCount, f32 fTime)
{
    const s32 lIndex = SHC_fn_lLookupPSKey(stKey, pstOut);
    return lIndex >= 0 ? SHC_fn_lUploadPSParams(g_pstPSTable, lIndex, pstParams, ulCount, fTime) : 0;
}
