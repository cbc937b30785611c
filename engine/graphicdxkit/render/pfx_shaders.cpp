// Post-processing's shader slots: the shared vertex shader and the 59 pixel
// shaders, asked for through the shader cache by their post-processing keys.
#include <algorithm>

#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/render/pfx_postprocess.h"
#include "engine/graphicdxkit/render/pfx_shader_sources.h"
#include "engine/graphicdxkit/shaders/shc_cache.h"

static_assert(PFX_C_ulShaderSlots == PFX_C_ulSlots);

namespace {

// The vertex shader's profile: vs_2_0.
constexpr u32 kVertexProfile = 3;

// Word 0 the slot, byte 22 the post-processing category, byte 23 the kind.
// The shader object gains one reference; null when the request fails.
GDRV_st_Shader* Request(u32 ulSlot, u8 ucKind, const char* szSource, const char* szEntry, u32 ulProfile)
{
    SHC_st_CacheKey stKey = {};
    stKey.m_aulWords[0] = ulSlot;
    SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteCategory, SHC_C_ucCategoryPostProcess);
    SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteKind, ucKind);
    return SHC_fn_pstRequestTextShader(&stKey, szSource, szEntry, ulProfile);
}

}  // namespace

void PFX_fn_vCompileHdrShaders()
{
    PFX_st_PostProcess* p = PFX_fn_pstGetPostProcess();
    if (p->m_bShadersCompiled)
        return;
    if (GDRV_g_lPixelShaderLevel < PFX_C_lMinPixelShaderLevel) {
        PFX_fn_vReleaseShaders();
        return;
    }
    if (GDRV_st_Shader* pstVertex =
            Request(0, SHC_C_ucKindVertex, PFX_fn_szGetVertexShaderSource(), "VertexShader_Main", kVertexProfile)) {
        // A slot the shader's count has no room for goes without it.
        for (GDRV_st_Shader*& pst : p->m_apstVertexShaders) {
            GDRV_fn_vReleaseShader(pst);
            pst = GDRV_fn_bHoldShader(pstVertex) ? pstVertex : nullptr;
        }
        GDRV_fn_vReleaseShader(pstVertex);  // the request's reference: the slots hold their own
    }
    for (u32 i = 0; i < PFX_C_ulSlots; ++i) {
        GDRV_fn_vReleaseShader(p->m_apstPixelShaders[i]);
        p->m_apstPixelShaders[i] = Request(i, SHC_C_ucKindPixel, PFX_fn_szGetPixelShaderSource(i), "PixelShader_Main",
                                           static_cast<u32>(GDRV_g_lPixelShaderLevel));
    }
    p->m_bShadersCompiled = 1;
}

void PFX_fn_vReleaseShaders()
{
    PFX_st_PostProcess* p = PFX_fn_pstGetPostProcess();
    for (GDRV_st_Shader** apst : {p->m_apstVertexShaders, p->m_apstPixelShaders})
        for (u32 i = 0; i < PFX_C_ulSlots; ++i) {
            GDRV_fn_vReleaseShader(apst[i]);
            apst[i] = nullptr;
        }
    p->m_bShadersCompiled = 0;
}

void PFX_fn_vSetShaderSlot(u32 ulSlot)
{
    const PFX_st_PostProcess* p = PFX_fn_pstGetPostProcess();
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (ulSlot >= PFX_C_ulSlots || !poDriver || !poDriver->m_pDevice)
        return;
    if (const GDRV_st_Shader* pst = p->m_apstVertexShaders[ulSlot])
        GDRV_fn_vSetVertexShader(pst);
    if (const GDRV_st_Shader* pst = p->m_apstPixelShaders[ulSlot])
        poDriver->vSetPixelShader(pst);
}
