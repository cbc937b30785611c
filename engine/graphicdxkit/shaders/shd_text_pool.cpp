// The scratch strings and the text appends of HLSL generation. Every stream
// and chunk is 128 KB: an append that would outgrow it is cut at its end and
// raises the overflow flag, which makes the generation run fail instead of
// compiling a cut text.
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "trov/core/trov_memory.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

SHD_st_TextPool* SHD_g_pstTextPool = nullptr;
u8 SHD_g_bMuteText = 0;
u8 SHD_g_bTextOverflow = 0;

namespace {

char* NewChunk()
{
    auto* psz = static_cast<char*>(ENG_fn_pAlignedAlloc16(SHD_C_ulTextChunkSize));
    if (psz)
        psz[0] = '\0';
    return psz;
}

// Grows the chunk array by five chunks; false when memory is out (the pool
// is then as it was).
bool Grow(SHD_st_TextPool* pstPool)
{
    const u32 ulCount = pstPool->m_ulCount + SHD_C_ulTextPoolStep;
    auto** ppsz = ENG_fn_pNewZeroed16<char*>(ulCount);
    if (!ppsz)
        return false;
    for (u32 i = pstPool->m_ulCount; i < ulCount; ++i) {
        ppsz[i] = NewChunk();
        if (!ppsz[i]) {
            for (u32 j = pstPool->m_ulCount; j < i; ++j)
                ENG_fn_vAlignedFree16(ppsz[j]);
            ENG_fn_vAlignedFree16(ppsz);
            return false;
        }
    }
    if (pstPool->m_ulCount)
        std::memcpy(ppsz, pstPool->m_ppszChunks, pstPool->m_ulCount * sizeof(char*));
    ENG_fn_vAlignedFree16(pstPool->m_ppszChunks);
    pstPool->m_ppszChunks = ppsz;
    pstPool->m_ulCount = ulCount;
    return true;
}

}  // namespace

void SHD_fn_vCreateTextPool()
{
    SHD_fn_vFreeTextPool();
    auto* pstPool = ENG_fn_pNewZeroed16<SHD_st_TextPool>();
    if (!pstPool)
        return;
    if (!Grow(pstPool)) {
        ENG_fn_vAlignedFree16(pstPool);
        return;
    }
    SHD_g_pstTextPool = pstPool;
    SHD_g_bTextOverflow = 0;
}

void SHD_fn_vFreeTextPool()
{
    SHD_st_TextPool* pstPool = SHD_g_pstTextPool;
    if (!pstPool)
        return;
    for (u32 i = 0; i < pstPool->m_ulCount; ++i)
        ENG_fn_vAlignedFree16(pstPool->m_ppszChunks[i]);
    ENG_fn_vAlignedFree16(pstPool->m_ppszChunks);
    ENG_fn_vAlignedFree16(pstPool);
    SHD_g_pstTextPool = nullptr;
}

char* SHD_fn_pszNextTextChunk(SHD_st_TextPool* pstPool)
{
    if (!pstPool)
        return nullptr;
    if (pstPool->m_ulNext >= pstPool->m_ulCount && !Grow(pstPool)) {
        SHD_g_bTextOverflow = 1;
        return nullptr;
    }
    return pstPool->m_ppszChunks[pstPool->m_ulNext++];
}

void SHD_fn_vRewindTextPool(SHD_st_TextPool* pstPool)
{
    if (!pstPool)
        return;
    // The chunks handed out start empty again, as new ones do.
    for (u32 i = 0; i < pstPool->m_ulNext && i < pstPool->m_ulCount; ++i)
        pstPool->m_ppszChunks[i][0] = '\0';
    pstPool->m_ulNext = 0;
}

namespace {

// Formats at the destination's free space; a text that does not fit is cut
// at the end of the 128 KB block and raises the flag.
void FormatAt(char* szDestination, u32 ulUsed, const char* szFormat, va_list args)
{
    const u32 ulRoom = SHD_C_ulTextChunkSize - ulUsed;
    const int n = std::vsnprintf(szDestination + ulUsed, ulRoom, szFormat, args);
    if (n < 0 || static_cast<u32>(n) >= ulRoom)
        SHD_g_bTextOverflow = 1;
}

}  // namespace

void SHD_fn_vPrintf(char* szDestination, const char* szFormat, ...)
{
    if (SHD_g_bMuteText || !szDestination)
        return;
    const u32 ulUsed = static_cast<u32>(strnlen(szDestination, SHD_C_ulTextChunkSize));
    if (ulUsed >= SHD_C_ulTextChunkSize) {
        // No end inside the block: nothing may be added to it.
        SHD_g_bTextOverflow = 1;
        return;
    }
    va_list args;
    va_start(args, szFormat);
    FormatAt(szDestination, ulUsed, szFormat, args);
    va_end(args);
}

void SHD_fn_vSprintf(char* szDestination, const char* szFormat, ...)
{
    if (!szDestination)
        return;
    va_list args;
    va_start(args, szFormat);
    FormatAt(szDestination, 0, szFormat, args);
    va_end(args);
}
