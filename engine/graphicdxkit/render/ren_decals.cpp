// The impact-decal pass: the batches the impact manager built, drawn as
// depth-biased blended geometry over the opaque scene. Every state it
// changes is put back, except the blend operation (left at ADD) and the
// sampler addressing.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <initializer_list>
#include <bit>

// Kept between calls: a pass that finds no sun light draws with the last direction found, or with
// this one if none has been found yet.
MTH_st_Vector3 REN_g_stDecalSunDirection = {0.0f, 0.0f, -1.0f};

namespace {

// Negative biases pull the decals toward the viewer, so that geometry lying on a surface passes
// the LESSEQUAL depth test against it.
constexpr f32 kDepthBias = -0.0000035f;
constexpr f32 kSlopeBias = -2.0f;
// Index into the table built in ren_declarations.cpp: position, colour, one texture coordinate,
// normal and tangent, 48 bytes in all. The two must change together.
constexpr u32 kDecalDeclaration = 77;
constexpr u32 kOverbrightRegister = 4;

// The states the pass saves and puts back, in push order.
constexpr u32 kSaved[] = {D3DRS_STENCILENABLE, D3DRS_ZWRITEENABLE, D3DRS_SRCBLEND,     D3DRS_DESTBLEND,
                          D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_CULLMODE, D3DRS_ZENABLE,
                          D3DRS_ZFUNC};

}  // namespace

void REN_fn_vDrawDecals(REN_st_RendererState* p, u8 bAdditiveOnly)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    PAR_st_ImpactManager* pstManager = REN_g_stHigherCalls.m_pfnGetImpactManager();
    // These tests come before any state is changed, so an early return has nothing to put back.
    if (!p || !poDriver || !poDriver->m_pDevice || !pstManager || !pstManager->m_ulBatchCount ||
        !pstManager->m_pstBatches)
        return;
    if (!p->m_pstViewport || !(p->m_pstViewport->m_uwLayerMask & 0x1))
        return;
    IDirect3DDevice9* pDevice = poDriver->m_pDevice;

    // The first flagged light that is a sun and has a placement wins; row 1 of its matrix is taken
    // as the direction.
    for (u32 i = 0; i < p->m_FlaggedLights.m_ulCount; ++i) {
        const LGT_st_Light* pLight = ENG_fn_pArrayData<LGT_st_Light*>(&p->m_FlaggedLights)[i];
        if (pLight && (pLight->m_uwFlags & LGT_C_uwSun) && pLight->m_pPlacement) {
            const auto* m = static_cast<const MTH_st_Matrix*>(pLight->m_pPlacement);
            REN_g_stDecalSunDirection = {m->m[1][0], m->m[1][1], m->m[1][2]};
            break;
        }
    }

    GDRV_fn_vSetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    for (u32 ulState : kSaved)
        poDriver->vPushRenderState(ulState);
    // The two biases are not in kSaved. They are read from the device as raw words holding float
    // bits, and the initial 0 is also the bit pattern of 0.0f.
    DWORD ulBias = 0, ulSlope = 0;
    pDevice->GetRenderState(D3DRS_DEPTHBIAS, &ulBias);
    pDevice->GetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, &ulSlope);
    GDRV_fn_vSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    poDriver->vSetDepthBias(kDepthBias, kSlopeBias);

    // With border addressing, samples outside the texture read mid grey with zero alpha; without
    // it the edge texels are stretched outward.
    const bool bBorder = (poDriver->m_ulCapsFlags & GDRV_C_ulCapsBorderAddressing) != 0;
    for (DWORD s = 0; s < 2; ++s) {
        const DWORD ulAddress = bBorder ? D3DTADDRESS_BORDER : D3DTADDRESS_CLAMP;
        GDRV_fn_vSetSamplerState(s, D3DSAMP_ADDRESSU, ulAddress);
        GDRV_fn_vSetSamplerState(s, D3DSAMP_ADDRESSV, ulAddress);
        if (bBorder)
            GDRV_fn_vSetSamplerState(s, D3DSAMP_BORDERCOLOR, 0x808080);
        poDriver->vSetSamplerFilter(3, s, 0);
    }
    GDRV_fn_vSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    GDRV_fn_vSetRenderState(D3DRS_ZENABLE, TRUE);
    GDRV_fn_vSetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    GDRV_fn_vSetVertexDeclaration(kDecalDeclaration);
    const bool bLinearFog = REN_g_stHigherCalls.m_pfnApplyFog(p->m_pstEnvironment) == 1;

    // Three registers in a row: zeros, half the sun direction with a small negative w, and the
    // camera's world position. The default sun gives (0, 0, -0.5, -0.001) in the second.
    const f32 aafLight[3][4] = {
        {0.0f, 0.0f, 0.0f, 0.0f},
        {0.5f * REN_g_stDecalSunDirection.x, 0.5f * REN_g_stDecalSunDirection.y, 0.5f * REN_g_stDecalSunDirection.z,
         -0.001f},
        {p->m_mCameraWorld.m[3][0], p->m_mCameraWorld.m[3][1], p->m_mCameraWorld.m[3][2], 0.0f}};
    GDRV_fn_vSetVertexShaderConstants(REN_C_ulRegisterDecalLight, &aafLight[0][0], 3);
    GDRV_fn_vSetVertexShaderConstants(REN_C_ulRegisterViewProjection, &p->m_mViewProjectionT.m[0][0], 4);
    // A scale that does not brighten is 1.0, in the lighting module too.
    f32* pfScale = REN_g_stHigherCalls.m_pfnOverbrightScale();
    // Written as a negated test so that NaN is caught too: 0.4 and NaN become 1, and 1.5 stays.
    if (pfScale && !(*pfScale > 1.0f))
        *pfScale = 1.0f;
    const f32 s = pfScale ? *pfScale : 1.0f;
    const f32 afOverbright[4] = {s, s, s, 1.0f};
    GDRV_fn_vSetPixelShaderConstants(kOverbrightRegister, afOverbright, 1);

    // The parity picks the vertex buffer and also each batch's count below; mixing the two would
    // draw one buffer with the other's ranges.
    const u32 ulParity = pstManager->m_ucParity & 1;
    poDriver->vSetStreamSource(0, pstManager->m_apstVertexBuffers[ulParity], 0, REN_C_ulDecalVertexStride);
    // Mirrors the cull mode set above, so the state is only sent again when a batch needs the
    // other one.
    DWORD ulCull = D3DCULL_CW;
    u32 ulStart = 0;
    for (u32 i = 0; i < pstManager->m_ulBatchCount; ++i) {
        const PAR_st_DecalBatch& b = pstManager->m_pstBatches[i];
        // Batches lie one after another in the buffer, so the start is a running sum. Counts of 6,
        // 0 and 9 give a first draw at vertex 0, a skip, and a draw of 3 triangles at vertex 6.
        // Counts must be multiples of three for the sum to stay in step.
        const u32 ulTriangles = b.m_aulVertexCounts[ulParity] / 3;
        if (!ulTriangles)
            continue;
        const u32 ulFirst = ulStart;
        // Skipped batches still hold their vertices in the buffer.
        ulStart += 3 * ulTriangles;
        if (bAdditiveOnly && !b.m_bAdditive)
            continue;
        // Additive batches add their colour scaled by alpha. The others weight the scene by the
        // decal's own colour, so they tint what is already there.
        if (b.m_bAdditive)
            poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
        else
            poDriver->vSetBlendFunc(REN_C_ulBlendDestColor, D3DBLEND_SRCCOLOR);
        const DWORD ulWanted = (b.m_ucFlags & 0x2) ? D3DCULL_NONE : D3DCULL_CW;
        if (ulWanted != ulCull) {
            GDRV_fn_vSetRenderState(D3DRS_CULLMODE, ulWanted);
            ulCull = ulWanted;
        }
        if (!bBorder)
            for (DWORD t = 0; t < 2; ++t)
                poDriver->vSetSamplerFilter(1, t, 0);
        GDRV_fn_vSetTexture(0, b.m_pstColour);
        const u32 ulNormal = b.m_pstNormalMap ? 1 : 0;
        GDRV_fn_vSetVertexShader(pstManager->m_apstVertexShaders[ulNormal]);
        // Indexed by normal map, linear fog and additive blending, in that order; the vertex
        // shader depends on the normal map alone.
        poDriver->vSetPixelShader(pstManager->m_apstPixelShaders[ulNormal][bLinearFog ? 1 : 0][b.m_bAdditive ? 1 : 0]);
        GDRV_fn_vSetTexture(1, b.m_pstNormalMap);
        pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, ulFirst, ulTriangles);
        REN_fn_vCountDraw(ulTriangles);
    }

    // The saved words are turned back into floats bit for bit; a numeric conversion would give
    // huge values.
    poDriver->vSetDepthBias(std::bit_cast<f32>(ulBias), std::bit_cast<f32>(ulSlope));
    // Popped in the reverse of the push order.
    for (u32 i = sizeof kSaved / sizeof kSaved[0]; i-- > 0;)
        poDriver->vPopRenderState(kSaved[i]);
}
