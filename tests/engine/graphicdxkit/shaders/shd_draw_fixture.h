#pragma once
// What the tests of shader binding share: reading a constant register back
// from the device, and a driver with a shader cache, the fixed fallback
// shaders, a zeroed renderer state of its own and run-time compiles allowed,
// all put back after each test.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/shc_cache.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "trov/core/trov_memory.h"
#include "../gdrv_fixture.h"

#include <vector>

// One float4 vertex- or pixel-shader constant register of the driver's device.
inline std::vector<f32> VS(u32 ulRegister)
{
    std::vector<f32> af(4);
    GDRV_g_poDriver->m_pDevice->GetVertexShaderConstantF(ulRegister, af.data(), 1);
    return af;
}

inline std::vector<f32> PS(u32 ulRegister)
{
    std::vector<f32> af(4);
    GDRV_g_poDriver->m_pDevice->GetPixelShaderConstantF(ulRegister, af.data(), 1);
    return af;
}

class SHD_DrawTest : public GDRV_Test {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_poCache = SHC_fn_pstCreateCache(nullptr);
        ASSERT_NE(m_poCache, nullptr);
        SHC_fn_vCompileFallbackShaders();
        m_pstSavedState = REN_g_pstRendererState;
        m_pstState = ENG_fn_pNewZeroed16<REN_st_RendererState>();
        REN_g_pstRendererState = m_pstState;
        m_bSavedCompile = SHD_g_bCompileShadersIfMissing;
        SHD_g_bCompileShadersIfMissing = 1;
    }
    // The graph materials the state holds stay with the caller.
    void TearDown() override
    {
        SHD_g_bCompileShadersIfMissing = m_bSavedCompile;
        REN_g_pstRendererState = m_pstSavedState;
        ENG_fn_vAlignedFree16(m_pstState);
        if (GDRV_g_poDriver) {
            GDRV_fn_vSetVertexShader(nullptr);
            GDRV_g_poDriver->vSetPixelShader(nullptr);
        }
        SHC_fn_vReleaseFallbackShaders();
        SHC_fn_vCloseCache(m_poCache);
        GDRV_Test::TearDown();
    }

    // The cache key of the material's first sub-graph for a pass.
    SHC_st_CacheKey Key(SHD_st_GraphMaterial* pst, const REN_st_DrawContext& stPass, const u32* pulFlags, u8 ucCategory,
                        u8 ucKind)
    {
        SHC_st_CacheKey stKey{};
        EXPECT_TRUE(SHC_fn_bMakeGraphKey(&stKey, &pst->m_astSubGraphs[0], &stPass, pulFlags, -1, nullptr));
        SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteCategory, ucCategory);
        SHC_fn_vSetKeyByte(&stKey, SHC_C_ulKeyByteKind, ucKind);
        return stKey;
    }
    const SHC_st_ShaderEntry* Find(SHD_st_GraphMaterial* pst, const REN_st_DrawContext& stPass, const u32* pulFlags,
                                   u8 ucCategory, u8 ucKind)
    {
        const SHC_st_CacheKey stKey = Key(pst, stPass, pulFlags, ucCategory, ucKind);
        return SHC_fn_pstFindEntry(&stKey);
    }

    SHC_cl_ShaderCache* m_poCache = nullptr;
    REN_st_RendererState* m_pstState = nullptr;
    REN_st_RendererState* m_pstSavedState = nullptr;
    u8 m_bSavedCompile = 0;
};
