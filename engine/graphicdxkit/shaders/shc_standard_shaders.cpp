// The shaders of standard keys and of the built-in sources, asked for by
// cache key.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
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

}  // namespace

GDRV_st_Shader* SHC_fn_pstRequestSourceShader(const u32 aulKey[6], const char* szFile, const char* szEntry,
                                              u32 ulProfile, const D3DXMACRO* pstDefines)
{
    const u8 ucKind = static_cast<u8>(aulKey[5] >> 24);
    ID3DXBuffer* pCompiled = GDRV_fn_lCompileShaderFile(szFile, pstDefines, szEntry, ulProfile, nullptr);
    if (!pCompiled)
        return nullptr;
    GDRV_st_Shader* pst = ucKind == kKindVertex ? GDRV_fn_pstCreateVertexShaderFromBuffer(pCompiled)
                                                : GDRV_fn_pstCreatePixelShaderFromBuffer(pCompiled);
    if (pst)
        ++pst->m_uwRefCount;
    return pst;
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
