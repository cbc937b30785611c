// The shaders of standard keys and of the built-in sources, asked for by
// cache key.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/shc_cache.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shc_standard_internal.h"

namespace {

constexpr u8 kCategoryStandard = 6;
constexpr u8 kKindVertex = 1;
constexpr u8 kKindPixel = 2;

// Word 0 is 0, words 1 to 4 the standard key, bytes 20 and 21 0, then the
// category and the kind.
void StandardCacheKey(const SHC_st_StandardKey& st, u8 ucKind, u32 aulKey[6])
{
    aulKey[0] = 0;
    for (u32 i = 0; i < 4; ++i)
        aulKey[1 + i] = st.m_aulWords[i];
    aulKey[5] = (u32(kCategoryStandard) << 16) | (u32(ucKind) << 24);
}

// The request of a key from a source file or text; the shader with one more
// reference, or null.
GDRV_st_Shader* RequestShader(const u32 aulKey[6], const char* szFile, const char* szText, const char* szEntry,
                              u32 ulProfile, const D3DXMACRO* pstDefines)
{
    SHC_st_ShaderEntry* pstEntry = SHC_fn_pstAllocShaderRequest();
    if (!pstEntry)
        return nullptr;
    for (u32 i = 0; i < 6; ++i)
        pstEntry->m_stKey.m_aulWords[i] = aulKey[i];
    pstEntry->m_szSourceFile = szFile;
    pstEntry->m_szSourceText = szText;
    pstEntry->m_szEntryPoint = szEntry;
    pstEntry->m_ulProfile = ulProfile;
    pstEntry->m_pstDefines = pstDefines;
    SHC_fn_bRequestShader(&pstEntry, false);
    // A shader whose count is full is not handed out: the caller goes without.
    GDRV_st_Shader* pstShader = pstEntry ? pstEntry->m_pstShader : nullptr;
    if (pstShader && !GDRV_fn_bHoldShader(pstShader))
        pstShader = nullptr;
    // An entry no slot holds (no cache, or a full one) is ours to let go; the
    // shader lives on by the caller's reference.
    if (pstEntry && pstEntry->m_uwRefCount == 0)
        SHC_fn_vReleaseShaderRequest(pstEntry);
    return pstShader;
}

}  // namespace

GDRV_st_Shader* SHC_fn_pstRequestSourceShader(const u32 aulKey[6], const char* szFile, const char* szEntry,
                                              u32 ulProfile, const D3DXMACRO* pstDefines)
{
    return RequestShader(aulKey, szFile, nullptr, szEntry, ulProfile, pstDefines);
}

GDRV_st_Shader* SHC_fn_pstRequestTextShader(const SHC_st_CacheKey* pstKey, const char* szText, const char* szEntry,
                                            u32 ulProfile)
{
    return pstKey && szText ? RequestShader(pstKey->m_aulWords, nullptr, szText, szEntry, ulProfile, nullptr)
                            : nullptr;
}

GDRV_st_Shader* SHC_fn_pstVertexShaderByKey(const SHC_st_StandardKey& stKey)
{
    u32 aulKey[6];
    StandardCacheKey(stKey, kKindVertex, aulKey);
    SHC_fn_vBuildVSDefines(stKey);
    return SHC_fn_pstRequestSourceShader(aulKey, "VS/main_vs.vsh", "VertexShader_Main",
                                         static_cast<u32>(GDRV_g_lVertexShaderLevel), SHC_fn_pstDefines());
}

GDRV_st_Shader* SHC_fn_pstPixelShaderByKey(const SHC_st_StandardKey& stKey)
{
    u32 aulKey[6];
    StandardCacheKey(stKey, kKindPixel, aulKey);
    SHC_fn_vBuildPSDefines(stKey);
    return SHC_fn_pstRequestSourceShader(aulKey, "PS/main_ps.vsh", "PixelShader_Main",
                                         static_cast<u32>(GDRV_g_lPixelShaderLevel), SHC_fn_pstDefines());
}
