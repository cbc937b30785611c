// Screen sprites: flat textured rectangles the display list queues for the
// frame, drawn over the view with every layer of their material, straight
// from memory.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/tex_texture.h"

#include <cstring>
#include <iterator>

namespace {

constexpr u32 kPlainDeclaration = 65;     // position + three coordinate pairs, 40 bytes
constexpr u32 kSevenTapDeclaration = 67;  // position + seven coordinate pairs, 72 bytes
constexpr u8 kTapOffsetsParam = 8;
constexpr u32 kTaps = 7;
constexpr u32 kObjectRegisterHigh = 110;  // vertex-shader levels 3.0 and above
constexpr u32 kObjectRegisterLow = 46;

struct Rect {
    f32 u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
};

struct PlainVertex {
    f32 afPosition[4];
    f32 afUV[3][2];
};
static_assert(sizeof(PlainVertex) == 40);
struct SevenTapVertex {
    f32 afPosition[4];
    f32 afUV[kTaps][2];
};
static_assert(sizeof(SevenTapVertex) == 72);

// A texture flagged as a render target takes the rectangle of its surface
// record; the driver's records span the whole surface (0, 0, width, height),
// so every slot shows the whole texture.
Rect TextureRect(const TEX_st_Texture*)
{
    return Rect{};
}

// Slot 0 from its texture (the default without a slot); slots 1 and 2 take
// the previous slot's rectangle when the layer has no slot of their type.
void LayerRects(MAT_st_Layer* pstLayer, Rect aRects[3])
{
    for (u32 ulType = 0; ulType < 3; ++ulType) {
        MAT_st_TextureSlot* pstSlot = MAT_fn_pstFindLayerTexture(pstLayer, ulType);
        if (!pstSlot)
            aRects[ulType] = ulType == 0 ? Rect{} : aRects[ulType - 1];
        else
            aRects[ulType] = TextureRect(REN_fn_pGetSlotTexture(pstSlot));
    }
}

// The seven (du, dv) offsets of a seven-tap layer; false when the layer
// carries none to read.
bool TapOffsets(MAT_st_Layer* pstLayer, f32 afOffsets[kTaps][2])
{
    const MAT_st_ParamEntry* pstParam = MAT_fn_pstFindVSParam(pstLayer, kTapOffsetsParam);
    if (!pstParam || !pstParam->m_pfRaw || u32(pstParam->m_ucCount) * 4 < kTaps * 2)
        return false;
    std::memcpy(afOffsets, pstParam->m_pfRaw, sizeof(f32) * kTaps * 2);
    return true;
}

}  // namespace

void REN_fn_vDrawScreenSprites(REN_st_RendererState* pstState)
{
    if (!pstState || pstState->m_ScreenSprites.m_ulCount == 0 || !GDRV_g_poDriver || !GDRV_g_poDriver->m_pDevice)
        return;
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    IDirect3DDevice9* pDevice = poDriver->m_pDevice;
    static constexpr u32 kSaved[] = {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE};
    for (u32 ulState : kSaved)
        poDriver->vPushRenderState(ulState);
    GDRV_fn_vSetRenderState(D3DRS_ZENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    GDRV_fn_vSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);

    REN_st_DrawContext stRequest{};
    stRequest.m_aulSeed[0] = 0x80000001;
    stRequest.m_ucPassFlags = static_cast<u8>((pstState->m_ulMaterialOverride & 1) << 1);

    MTH_st_Matrix mIdentity;
    MTH_fn_vSetIdentity(&mIdentity);
    GDRV_fn_vSetVertexShaderConstants(0, &pstState->m_mViewProjectionT.m[0][0], 4);
    GDRV_fn_vSetVertexShaderConstants(4, &mIdentity.m[0][0], 4);
    pstState->m_stObjectConstant[1] = 1.0f;
    GDRV_fn_vSetVertexShaderConstants(GDRV_g_lVertexShaderLevel >= 3 ? kObjectRegisterHigh : kObjectRegisterLow,
                                      pstState->m_stObjectConstant, 1);
    MAT_g_fDrawAlpha = 1.0f;

    const auto* pstSprites = ENG_fn_pArrayData<REN_st_ScreenSpriteEntry>(&pstState->m_ScreenSprites);
    const MTH_st_Matrix& m = pstState->m_mScreen;
    for (u32 i = 0; i < pstState->m_ScreenSprites.m_ulCount; ++i) {
        const REN_st_ScreenSpriteEntry& stSprite = pstSprites[i];
        auto* pstMaterial = static_cast<MAT_st_Material*>(stSprite.m_pSprite);
        if (!pstMaterial)
            continue;
        f32 x = stSprite.m_afRect[0], fWidth = stSprite.m_afRect[2];
        if (stSprite.m_ulFlag == 0 && pstState->m_fAspect != 0.0f) {
            x /= pstState->m_fAspect;
            fWidth /= pstState->m_fAspect;
        }
        const f32 x0 = 2.0f * x, y0 = 2.0f * stSprite.m_afRect[1];
        const f32 x1 = x0 + 2.0f * fWidth, y1 = y0 + 2.0f * stSprite.m_afRect[3];
        // Strip order: top left, bottom left, top right, bottom right.
        const f32 aafCorner[4][2] = {{x0, y1}, {x0, y0}, {x1, y1}, {x1, y0}};
        f32 aafScreen[4][4];
        for (u32 v = 0; v < 4; ++v) {
            const f32 px = aafCorner[v][0], py = aafCorner[v][1];
            aafScreen[v][0] = px * m.m[0][0] + py * m.m[1][0] + m.m[2][0] + m.m[3][0] - 0.5f;
            aafScreen[v][1] = px * m.m[0][1] + py * m.m[1][1] + m.m[2][1] + m.m[3][1] - 0.5f;
            aafScreen[v][2] = px * m.m[0][2] + py * m.m[1][2] + m.m[2][2] + m.m[3][2];
            aafScreen[v][3] = 1.0f;
        }
        for (u32 ulLayer = 0; ulLayer < pstMaterial->m_ucLayerCount && pstMaterial->m_pstLayers; ++ulLayer) {
            MAT_st_Layer* pstLayer = &pstMaterial->m_pstLayers[ulLayer];
            if ((MAT_fn_lPrepareLayerShaders(pstLayer, nullptr, &stRequest, pstState->m_fRealTime) & 0xFF) == 0)
                continue;
            Rect aRects[3];
            LayerRects(pstLayer, aRects);
            f32 aafOffsets[kTaps][2];
            // A seven-tap layer without its offsets draws in the plain form.
            if ((pstLayer->m_ulFlags & SHC_C_ulW0Convolution7Tap) && TapOffsets(pstLayer, aafOffsets)) {
                SevenTapVertex astVertices[4];
                const Rect& r = aRects[0];
                // The seven-tap form's v runs the other way: the top corners take v1.
                const f32 aafUV[4][2] = {{r.u0, r.v1}, {r.u0, r.v0}, {r.u1, r.v1}, {r.u1, r.v0}};
                for (u32 v = 0; v < 4; ++v) {
                    std::memcpy(astVertices[v].afPosition, aafScreen[v], sizeof aafScreen[v]);
                    for (u32 t = 0; t < kTaps; ++t) {
                        astVertices[v].afUV[t][0] = aafUV[v][0] + aafOffsets[t][0];
                        astVertices[v].afUV[t][1] = aafUV[v][1] + aafOffsets[t][1];
                    }
                }
                GDRV_fn_vSetVertexDeclaration(kSevenTapDeclaration);
                pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, astVertices, sizeof(SevenTapVertex));
            } else {
                PlainVertex astVertices[4];
                for (u32 v = 0; v < 4; ++v) {
                    std::memcpy(astVertices[v].afPosition, aafScreen[v], sizeof aafScreen[v]);
                    for (u32 s = 0; s < 3; ++s) {
                        const Rect& r = aRects[s];
                        astVertices[v].afUV[s][0] = v < 2 ? r.u0 : r.u1;
                        astVertices[v].afUV[s][1] = (v & 1) ? r.v1 : r.v0;
                    }
                }
                GDRV_fn_vSetVertexDeclaration(kPlainDeclaration);
                pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, astVertices, sizeof(PlainVertex));
            }
        }
    }

    GDRV_fn_vSetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    GDRV_fn_vSetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    GDRV_fn_vSetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    for (u32 i = std::size(kSaved); i-- > 0;)
        poDriver->vPopRenderState(kSaved[i]);
}
