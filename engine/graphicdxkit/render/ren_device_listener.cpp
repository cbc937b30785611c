// The renderer's device listener: what the renderer holds in the default
// pool goes before a device reset and comes back after it.
#include "engine/graphicdxkit/render/ren_render.h"

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_managers.h"

#include <initializer_list>

namespace {

// Frees the renderer's dynamic buffers and render-target surfaces around a device reset, then
// rebuilds buffers and targets and sets sampler state again. Both callbacks receive the renderer
// state as an untyped context and return early when it is null. The release leaves the texture
// pointers in place, and the restore uses the 512 target's pointer to decide whether to recreate
// it.
TEX_st_RenderTarget* Target(TEX_st_Texture* pstTexture)
{
    // The cast holds only for a texture that sits at the start of a render target.
    return reinterpret_cast<TEX_st_RenderTarget*>(pstTexture);
}

}  // namespace

void REN_fn_vOnDeviceRelease(void* pContext)
{
    auto* p = static_cast<REN_st_RendererState*>(pContext);
    if (!p)
        return;
    REN_fn_vReleaseDynamicBuffers(p);
    for (TEX_st_Texture* pst : {p->m_pstTarget512, p->m_apstLocalShadowMap[0], p->m_apstLocalShadowMap[1],
                                p->m_apstLocalShadowMap[2], p->m_apstLocalShadowMap[3], p->m_pstShadowDepth,
                                p->m_pstReflectionTarget})
        if (pst)
            TEX_fn_vReleaseRenderTargetData(Target(pst));
}

void REN_fn_vOnDeviceRestore(void* pContext)
{
    auto* p = static_cast<REN_st_RendererState*>(pContext);
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!p || !poDriver || !poDriver->m_pDevice)
        return;
    REN_fn_vCreateDynamicBuffers(p);
    if (p->m_pstTarget512)
        TEX_fn_vRecreateRenderTarget(Target(p->m_pstTarget512));
    REN_fn_vCreateShadowTargets(p);
    // A Direct3D 9 reset returns sampler states to their defaults, so stages 8 to 15 are set again
    // here.
    for (u32 ulSampler = 8; ulSampler < 16; ++ulSampler) {
        for (D3DSAMPLERSTATETYPE e : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
            poDriver->vSetSamplerState(ulSampler, e, D3DTADDRESS_CLAMP);
        for (D3DSAMPLERSTATETYPE e : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
            poDriver->vSetSamplerState(ulSampler, e, D3DTEXF_LINEAR);
        poDriver->vSetSamplerState(ulSampler, D3DSAMP_MIPMAPLODBIAS, 0);
        poDriver->vSetSamplerState(ulSampler, D3DSAMP_MAXMIPLEVEL, 0);
    }
    // This must follow the loop, whose linear mip filter would overwrite these settings if the
    // mapped stage lies in 8 to 15.
    const u32 ulShadowStage = static_cast<u32>(GDRV_g_alSamplerMap[15]);
    // Point sampling returns stored values unblended; halfway between texels of 0.2 and 0.8,
    // linear would give 0.5, which neither holds.
    const DWORD ulFilter = p->m_bShadowDepthTexture ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    poDriver->vSetSamplerState(ulShadowStage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    poDriver->vSetSamplerState(ulShadowStage, D3DSAMP_MINFILTER, ulFilter);
    poDriver->vSetSamplerState(ulShadowStage, D3DSAMP_MAGFILTER, ulFilter);
}
