/*
 * Draws the records of a text mesh as glyphs in one of three ways: camera-facing quads, copies of
 * a glyph mesh, or hardware instances of three crossed quads. REN_fn_vDrawTextMesh is the
 * dispatcher: Begin validates the inputs and fills a TextDraw, then the mesh's flag byte and glyph
 * mesh pick the path. Each path sets up the material, turns records into REN_st_Glyph entries
 * through the installed text-block function, uploads and draws. SetUpMaterial pushes the
 * alpha-test state on success, so each path pops it at its end. The function table, the script's
 * glyph vector and the instance buffer index are shared by all text meshes.
 */
#include "engine/graphicdxkit/render/ren_text_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_graph_setup.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"

namespace {

// A text mesh carries its fields in the mesh's surface block, in the order
// the draw names them: the flag byte (the block word's low byte), the two
// scroll speeds (its two words, as floats), the glyph width and height (the
// two that default to 1), the glyph scale pair (the two halves) and the line
// spacing (the last float); its resource, when it is a mesh, is the glyph mesh.
bool ReadTextFields(const GDRV_st_Mesh* pstMesh, REN_st_TextMeshInfo* pstInfo)
{
    // A mesh without the surface flag is refused before anything is written to pstInfo, and Begin
    // then ends the draw.
    if (!pstMesh || !(pstMesh->m_ulFlags & GDRV_C_ulMeshSurface))
        return false;
    const GDRV_st_MeshSurface& S = pstMesh->m_stSurface;
    pstInfo->m_ucFlags = static_cast<u8>(S.m_ulValue);
    pstInfo->m_pstGlyphMesh = GDRV_fn_pstGetSurfaceMesh(pstMesh);
    // The words hold float bit patterns, so the bytes are copied; a cast would convert the integer
    // value instead. The word 0x3F800000 must come out as 1.0, not as 1065353216.0.
    std::memcpy(pstInfo->m_afScroll, S.m_aulValues, sizeof pstInfo->m_afScroll);
    pstInfo->m_fGlyphWidth = S.m_afScales[0];
    pstInfo->m_fGlyphHeight = S.m_afScales[1];
    pstInfo->m_afGlyphScale[0] = S.m_afHalves[0];
    pstInfo->m_afGlyphScale[1] = S.m_afHalves[1];
    pstInfo->m_fLineSpacing = S.m_fThird;
    return true;
}

// The field reader has a default but the layout function starts null. Until
// REN_fn_vSetTextMeshSeam installs one, the layout loops end at once and no glyphs are drawn.
REN_st_TextMeshSeam s_stCalls{&ReadTextFields, nullptr};
// Kept between frames: the last vector set sways each instanced text mesh until another replaces
// it.
MTH_st_Vector3 s_stGlyphVector{};
// Stays below REN_C_ulGlyphInstanceBuffers, since it is added to REN_C_ulSpecialFirstInstances to
// pick a buffer slot.
u32 s_ulInstanceIndex = 0;

constexpr u32 kPassEffects = 0x40;
// Fourteen floats a vertex: position 3, normal 3, glyph rectangle 4, corner UV 2 and two zeros. It
// has to match both the fill loop and the flat glyph declaration.
constexpr u32 kFlatStride = 56;
constexpr u32 kKeyClearedFlat = (1u << 3) | (1u << 4) | (1u << 9);
constexpr u32 kKeyClearedInstanced = kKeyClearedFlat | (1u << 8);
constexpr u8 kRequestClearedFlag = 1u << 2;
// Used with D3DCMP_GREATER, so an instanced pixel is kept from alpha 113 upward and dropped at
// 112.
constexpr u32 kGlyphInstanceRef = 112;
// Stream frequencies of instanced drawing.
constexpr u32 kIndexedData = 0x40000000u;
constexpr u32 kInstanceData = 0x80000000u;
// Depths (camera space) of the instanced glyphs' fade: nearer than the
// start at full colour, none at or beyond the end, none wholly behind the
// camera's margin.
constexpr f32 kFadeStart = 200.0f;
constexpr f32 kFadeEnd = 400.0f;
constexpr f32 kBehind = -10.0f;

IDirect3DDevice9* Device()
{
    return GDRV_g_poDriver ? GDRV_g_poDriver->m_pDevice : nullptr;
}

// The engine multiplies row vectors and keeps translation in row 3. Transposing puts one matrix
// column in each of the four registers, so the shader can form each output component with one dot
// product.
void UploadT(u32 ulRegister, const MTH_st_Matrix& m)
{
    MTH_st_Matrix t;
    MTH_fn_vTransposeMatrix(&m, &t);
    GDRV_fn_vSetVertexShaderConstants(ulRegister, &t.m[0][0], 4);
}

// Takes p as a row vector with w = 1, so row 3 is added whole. Only three floats are read; the
// fourth float of a record's position is ignored.
MTH_st_Vector3 Transform(const MTH_st_Matrix& M, const f32* p)
{
    return {p[0] * M.m[0][0] + p[1] * M.m[1][0] + p[2] * M.m[2][0] + M.m[3][0],
            p[0] * M.m[0][1] + p[1] * M.m[1][1] + p[2] * M.m[2][1] + M.m[3][1],
            p[0] * M.m[0][2] + p[1] * M.m[1][2] + p[2] * M.m[2][2] + M.m[3][2]};
}

// What the three ways share until the blend set-up.
struct TextDraw {
    REN_st_TextMeshInfo m_stInfo{};
    GDRV_st_Mesh* m_pstMesh = nullptr;
    MAT_st_Material* m_pstMaterial = nullptr;
    // A private copy of the request's context. The paths clear bits in it before the graph set-up
    // reads it, and the caller's request stays unchanged.
    REN_st_DrawContext m_stKey{};
    // Read once from the renderer state, so the graph layer, the scroll and the sway all use the
    // same moment.
    f32 m_fDrawTime = 0.0f;
};

// The common start: false when nothing is drawn (ALPHATESTENABLE is not
// pushed then). bSetUp: the material's graph layer is set up here.
bool Begin(REN_st_RendererState* pstState, const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pstVisual,
           const REN_st_DrawContext* pstRequest, MAT_st_Material* pstMaterial, TextDraw* pst)
{
    // Later code uses GDRV_g_poDriver and the viewport's state without testing again, so these
    // checks must stay ahead of the other steps in every path.
    if (!pstState || !Device() || !pstRecord || !pstRecord->m_pstMesh || !pstState->m_pstViewport ||
        !(pstState->m_ulPassFlags & kPassEffects) || !s_stCalls.m_pfnDescribeTextMesh)
        return false;
    pst->m_pstMesh = pstRecord->m_pstMesh;
    if (!s_stCalls.m_pfnDescribeTextMesh(pst->m_pstMesh, &pst->m_stInfo))
        return false;
    if (pstRequest)
        pst->m_stKey = *pstRequest;
    pst->m_fDrawTime = pstState->m_fShaderTime;
    GDRV_st_MeshSurface& stRecords = pst->m_pstMesh->m_stSurface;
    // Expansion is tried only when there is neither an array nor a count. Once it has succeeded,
    // later draws of the mesh, and the second Begin of a forwarded draw, skip it.
    if (!stRecords.m_astTriangles && stRecords.m_ulTriangleCount == 0)
        GDRV_fn_lExpandMeshToCpu(pst->m_pstMesh);
    if (!stRecords.m_astTriangles || !stRecords.m_ulTriangleCount)
        return false;
    if (!GDRV_g_pstTextContext || !GDRV_g_pstTextContext->m_pstFont)
        return false;
    // An explicit material wins, then the one named by the first submesh, then the state's
    // default. With two materials in the record, submesh index 1 is accepted, while index 2 is out
    // of range and falls through to the default.
    if (!pstMaterial && pst->m_pstMesh->m_astSubMeshes && pst->m_pstMesh->m_ucSubMeshCount) {
        const u8 ucIndex = pst->m_pstMesh->m_astSubMeshes[0].m_ucMaterial;
        if (ucIndex < pstRecord->m_ucMaterialCount && pstRecord->m_ppstMaterials)
            pstMaterial = pstRecord->m_ppstMaterials[ucIndex];
    }
    if (!pstMaterial)
        pstMaterial = pstState->m_apstDefaultMaterial[0];
    if (!pstMaterial)
        return false;
    pst->m_pstMaterial = pstMaterial;
    (void)pstVisual;
    return true;
}

// The material's graph layer (when it has one) and the alpha-test push;
// false when the text is not drawn (nothing left pushed).
bool SetUpMaterial(REN_st_RendererState* pstState, GAO_st_Visual* pstVisual, TextDraw* pst)
{
    // The push comes before any state change so that the pop brings back the caller's alpha test.
    // On a true return the caller owes exactly one pop; on false it must not pop.
    GDRV_g_poDriver->vPushRenderState(D3DRS_ALPHATESTENABLE);
    if (pst->m_pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth)
        REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
    // A material without a graph layer short-circuits this test and counts as success; only a
    // graph set-up that reports failure cancels the text.
    if (MAT_fn_pstGetGraphMaterial(pst->m_pstMaterial) &&
        !REN_fn_pfnEffectLayerSetup()(0, pst->m_pstMaterial, pstVisual, &pst->m_stKey, nullptr, pst->m_fDrawTime,
                                       nullptr)) {
        GDRV_g_poDriver->vPopRenderState(D3DRS_ALPHATESTENABLE);
        return false;
    }
    (void)pstState;
    return true;
}

// Must follow SetUpMaterial: it writes the alpha-test state, which is only restored because it was
// pushed there.
void SetTextBlend(const MAT_st_Material* pstMaterial)
{
    const bool bBlended = pstMaterial->m_ucFlags & MAT_C_ucBlended;
    const bool bTested = pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth;
    REN_fn_vSetDeviceState(D3DRS_STENCILENABLE, FALSE);
    // Blending is used only when the alternative-depth flag is absent. A material with both flags
    // takes the path below: blending off, depth written and alpha tested.
    if (bBlended && !bTested) {
        REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
        REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, FALSE);
        REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, TRUE);
        REN_fn_vSetMaterialBlendFactors(pstMaterial, false);
        return;
    }
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
    REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, FALSE);
    REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, bTested ? TRUE : FALSE);
    // Reference 0 with GREATER drops only fully transparent pixels; alpha 1 out of 255 still draws
    // and writes depth.
    if (bTested)
        GDRV_g_poDriver->vSetAlphaFunc(D3DCMP_GREATER, 0);
}

// The records laid out into the glyph array with the scroll of the draw
// time, their points placed by pstPlacement.
u32 LayOut(const TextDraw& st, const MTH_st_Matrix& stPlacement, u32 ulFlags, std::vector<REN_st_Glyph>* pvGlyphs)
{
    const REN_st_TextMeshInfo& I = st.m_stInfo;
    const GDRV_st_MeshSurface& stRecords = st.m_pstMesh->m_stSurface;
    const f32 fScrollX = I.m_afScroll[0] * st.m_fDrawTime;
    const f32 fScrollY = I.m_afScroll[1] * st.m_fDrawTime;
    pvGlyphs->resize(REN_C_ulTextGlyphs);
    u32 ulGlyphs = 0;
    for (u32 r = 0; r < stRecords.m_ulTriangleCount && ulGlyphs < REN_C_ulTextGlyphs && s_stCalls.m_pfnDrawTextBlock;
         ++r) {
        // A copy, because the scroll and the placement are written into the positions. Working on
        // the mesh's own record would add the offset again on each draw.
        GDRV_st_MeshTriangle stRecord = stRecords.m_astTriangles[r];
        for (u32 c = 0; c < 3; ++c) {
            f32* p = &stRecord.m_afPositions[4 * c];
            // Scroll is added before the placement, so text moves along its own axes and turns
            // with its visual. A speed of 2 at time 3 shifts each point by 6 units.
            p[0] += fScrollX;
            p[1] += fScrollY;
            const MTH_st_Vector3 v = Transform(stPlacement, p);
            p[0] = v.x;
            p[1] = v.y;
            p[2] = v.z;
        }
        // The callee gets the remaining room, and its return value is capped to that room as well.
        // The running total therefore cannot pass REN_C_ulTextGlyphs, and the next write pointer
        // stays inside the array.
        ulGlyphs += std::min(s_stCalls.m_pfnDrawTextBlock(&stRecord, std::max(I.m_fGlyphHeight, 0.1f),
                                                          std::max(I.m_fGlyphWidth, 0.1f), I.m_fLineSpacing, ulFlags,
                                                          0.0f, 0.01f, pvGlyphs->data() + ulGlyphs,
                                                          REN_C_ulTextGlyphs - ulGlyphs),
                             REN_C_ulTextGlyphs - ulGlyphs);
    }
    return ulGlyphs;
}

// Returns a copy, so callers may edit it without moving the visual. A missing visual or transform
// gives identity, which leaves the text at its mesh coordinates.
MTH_st_Matrix VisualPlacement(const GAO_st_Visual* pstVisual)
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    if (const MTH_st_Matrix* p = pstVisual ? GAO_fn_pGetVisualTransform(pstVisual) : nullptr)
        m = *p;
    return m;
}

}  // namespace

// Overwritten by each instanced draw that reaches the sway step, so it holds the latest wobble
// factor rather than a setting to adjust.
f32 REN_g_fGlyphVectorScale = 1.0f;

// The table is copied, so the caller's struct need not outlive the call, but the functions it
// points to must. A null reader falls back to ReadTextFields; a null layout function is kept and
// yields no glyphs.
void REN_fn_vSetTextMeshSeam(const REN_st_TextMeshSeam* pstCalls)
{
    s_stCalls = pstCalls ? *pstCalls : REN_st_TextMeshSeam{};
    if (!s_stCalls.m_pfnDescribeTextMesh)
        s_stCalls.m_pfnDescribeTextMesh = &ReadTextFields;
}

// Null resets the vector to zero, which stops the sway because the wobble only multiplies it.
void AI_fn_vSetGlyphVector(const MTH_st_Vector3* pstVector)
{
    s_stGlyphVector = pstVector ? *pstVector : MTH_st_Vector3{};
}

// Points at the shared static, so a pointer kept by the caller shows later changes too.
const MTH_st_Vector3* REN_fn_pstGetGlyphVector()
{
    return &s_stGlyphVector;
}

u32 REN_fn_ulGlyphInstanceIndex()
{
    return s_ulInstanceIndex;
}

void REN_fn_vDrawTextMesh(REN_st_RendererState* pstState, const GDRV_st_GeometryElement* pstRecord,
                          GAO_st_Visual* pstVisual, const REN_st_DrawContext* pstRequest, MAT_st_Material* pstMaterial)
{
    TextDraw st;
    if (!Begin(pstState, pstRecord, pstVisual, pstRequest, pstMaterial, &st))
        return;
    // The instanced flag is tested first and wins over a glyph mesh. The caller's original
    // arguments are passed on, because the chosen function runs Begin again and builds its own
    // TextDraw. Nothing has been pushed yet, so returning here needs no pop.
    if (st.m_stInfo.m_ucFlags & REN_C_ucTextInstanced) {
        REN_fn_vDrawGlyphInstances(pstState, pstRecord, pstVisual, pstRequest, pstMaterial);
        return;
    }
    if (st.m_stInfo.m_pstGlyphMesh) {
        REN_fn_vDrawGlyphMeshes(pstRequest, pstState, pstRecord, pstVisual, pstMaterial);
        return;
    }
    // The bits are cleared before SetUpMaterial, which hands this key to the graph layer; clearing
    // them afterwards would have no effect on it.
    st.m_stKey.m_aulSeed[2] &= ~kKeyClearedFlat;
    st.m_stKey.m_ucPassFlags &= static_cast<u8>(~kRequestClearedFlag);
    if (!SetUpMaterial(pstState, pstVisual, &st))
        return;
    GDRV_fn_vSetVertexDeclaration(st.m_pstMesh->m_ucVertexFormat);
    SetTextBlend(st.m_pstMaterial);
    std::vector<REN_st_Glyph> vGlyphs;
    const u32 ulGlyphs = LayOut(st, VisualPlacement(pstVisual), 0, &vGlyphs);

    REN_fn_vSetViewTransforms(&pstState->m_mView, pstState);
    // LayOut has already moved the glyphs into world space, so the view alone serves as
    // world-view. Including the visual's transform here would apply it twice.
    pstState->m_mWorldView = pstState->m_mView;
    UploadT(REN_C_ulRegisterWorldView, pstState->m_mWorldView);
    UploadT(REN_C_ulRegisterProjection, pstState->m_mProjection);
    void* pVertices = nullptr;
    // The buffer is locked only when there are glyphs, and a lock that succeeds is always followed
    // by the unlock, draw and advance below.
    GDRV_st_Buffer* pstBuffer = ulGlyphs ? REN_fn_pstLockDynamicBuffer(pstState, &pVertices) : nullptr;
    if (pstBuffer) {
        // The camera's right and up axes: rows 0 and 2 of the inverse view.
        const MTH_st_Matrix& C = pstState->m_mCameraWorld;
        const f32 w = st.m_stInfo.m_afGlyphScale[0], h = st.m_stInfo.m_afGlyphScale[1];
        // The scales are half sizes: a width scale of 0.5 gives corners at -0.5 and 0.5, a quad
        // one unit wide. This corner order must match kUv and the quad pattern in the dynamic
        // index buffer.
        const f32 afCorners[4][2] = {{-w, -h}, {w, -h}, {-w, h}, {w, h}};
        static constexpr f32 kUv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        auto* pf = static_cast<f32*>(pVertices);
        for (u32 g = 0; g < ulGlyphs; ++g) {
            const REN_st_Glyph& G = vGlyphs[g];
            for (u32 k = 0; k < 4; ++k, pf += kFlatStride / sizeof(f32)) {
                const f32 a = afCorners[k][0], b = afCorners[k][1];
                for (u32 i = 0; i < 3; ++i)
                    pf[i] = G.m_afPosition[i] + a * C.m[0][i] + b * C.m[2][i];
                pf[3] = 0.0f;
                pf[4] = 0.0f;
                pf[5] = 1.0f;
                // The glyph's rectangle is the same in all four vertices, while the 0-to-1 UV
                // differs by corner, so a shader can interpolate inside the rectangle.
                std::memcpy(pf + 6, G.m_afRect, sizeof G.m_afRect);
                pf[10] = kUv[k][0];
                pf[11] = kUv[k][1];
                pf[12] = 0.0f;
                pf[13] = 0.0f;
            }
        }
        static_cast<IDirect3DVertexBuffer9*>(pstBuffer->m_pBuffer)->Unlock();
        GDRV_fn_vSetVertexDeclaration(REN_C_ulDeclarationFlatGlyph);
        GDRV_g_poDriver->vSetStreamSource(0, pstBuffer, 0, kFlatStride);
        GDRV_g_poDriver->vSetIndices(pstState->m_pstDynamicIndexBuffer);
        REN_fn_vSetDeviceState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        REN_fn_vSetDeviceState(D3DRS_ZENABLE, TRUE);
        REN_fn_vSetDeviceState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Each glyph takes four vertices and two triangles, so ten glyphs draw 40 vertices and 20
        // triangles.
        Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * ulGlyphs, 0, 2 * ulGlyphs);
        REN_fn_vAdvanceDynamicBuffer(pstState);
    }
    GDRV_g_poDriver->vPopRenderState(D3DRS_ALPHATESTENABLE);
}

void REN_fn_vDrawGlyphMeshes(const REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                             const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pstVisual,
                             MAT_st_Material* pstMaterial)
{
    TextDraw st;
    if (!Begin(pstState, pstRecord, pstVisual, pstRequest, pstMaterial, &st))
        return;
    GDRV_st_Mesh* pstGlyph = st.m_stInfo.m_pstGlyphMesh;
    if (!pstGlyph || !pstGlyph->m_astSubMeshes || !pstGlyph->m_ucSubMeshCount)
        return;
    if (!SetUpMaterial(pstState, pstVisual, &st))
        return;
    GDRV_fn_vSetVertexDeclaration(st.m_pstMesh->m_ucVertexFormat);
    SetTextBlend(st.m_pstMaterial);
    // A glyph mesh follows the visual's placement, or its position alone.
    MTH_st_Matrix stPlacement = VisualPlacement(pstVisual);
    if (pstVisual && (pstVisual->m_ulFlags & GAO_C_ulVisualPositionPlacement)) {
        const MTH_st_Vector3 p = {stPlacement.m[3][0], stPlacement.m[3][1], stPlacement.m[3][2]};
        MTH_fn_vSetIdentity(&stPlacement);
        stPlacement.m[3][0] = p.x;
        stPlacement.m[3][1] = p.y;
        stPlacement.m[3][2] = p.z;
    }
    std::vector<REN_st_Glyph> vGlyphs;
    const u32 ulGlyphs = LayOut(st, stPlacement, 1, &vGlyphs);

    REN_fn_vSetViewTransforms(&pstState->m_mView, pstState);
    GDRV_g_poDriver->vSetIndices(pstGlyph->m_pstIndexBuffer);
    GDRV_g_poDriver->vSetStreamSource(0, pstGlyph->m_pstVertexBuffer, 0, pstGlyph->m_ucStride);
    GDRV_fn_vSetVertexDeclaration(pstGlyph->m_ucVertexFormat);
    REN_fn_vSetDeviceState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    REN_fn_vSetDeviceState(D3DRS_ZENABLE, TRUE);
    REN_fn_vSetDeviceState(D3DRS_CULLMODE, D3DCULL_CW);
    if (pstVisual)
        REN_fn_vSetObjectTransform(pstVisual, 255, pstState);
    const GDRV_st_SubMesh& stSub = pstGlyph->m_astSubMeshes[0];
    const f32 fScale = st.m_stInfo.m_afGlyphScale[0];
    for (u32 g = 0; g < ulGlyphs; ++g) {
        const REN_st_Glyph& G = vGlyphs[g];
        // A quarter turn stands the glyph up; its layout angle turns it
        // about the text's up axis.
        const f32 fQs = std::sin(-1.5707964f), fQc = std::cos(-1.5707964f);
        const f32 fAs = std::sin(G.m_fAngle), fAc = std::cos(G.m_fAngle);
        MTH_st_Matrix mQuarter, mAngle, m;
        // With row vectors, sine -1 and cosine near 0 send the mesh's z axis to +y and its y axis
        // to -z.
        MTH_fn_vSetIdentity(&mQuarter);
        mQuarter.m[1][1] = fQc;
        mQuarter.m[1][2] = fQs;
        mQuarter.m[2][1] = -fQs;
        mQuarter.m[2][2] = fQc;
        MTH_fn_vSetIdentity(&mAngle);
        mAngle.m[0][0] = fAc;
        mAngle.m[0][1] = fAs;
        mAngle.m[1][0] = -fAs;
        mAngle.m[1][1] = fAc;
        // The layout angle is the left factor, so it acts first, about the mesh's own z axis, and
        // the quarter turn follows. Swapping the factors would turn the glyph about a different
        // axis.
        MTH_fn_vMul4x4(&mAngle, &mQuarter, &m);
        // Only the 3x3 part is scaled, by the first glyph scale on all axes. The world position
        // goes into row 3 afterwards and is not scaled.
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c)
                m.m[r][c] *= fScale;
        m.m[3][0] = G.m_afPosition[0];
        m.m[3][1] = G.m_afPosition[1];
        m.m[3][2] = G.m_afPosition[2];
        // The shared world-view matrix is rebuilt and uploaded for each glyph, because each one is
        // a separate draw call.
        MTH_fn_vMul4x4(&m, &pstState->m_mView, &pstState->m_mWorldView);
        UploadT(REN_C_ulRegisterProjection, pstState->m_mProjection);
        UploadT(REN_C_ulRegisterWorldView, pstState->m_mWorldView);
        Device()->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(stSub.m_ucPrimitiveType), 0, stSub.m_uwMinVertex,
                                       stSub.m_uwVertexCount, stSub.m_uwStartIndex, stSub.m_uwPrimitiveCount);
    }
    GDRV_g_poDriver->vPopRenderState(D3DRS_ALPHATESTENABLE);
}

// Can be called again: a slot that already holds a buffer is kept, so a partly failed creation is
// completed later. Indices are written only when their buffer is created, while the geometry is
// refilled on each call.
void REN_fn_vCreateGlyphInstanceBuffers(REN_st_RendererState* pstState)
{
    if (!pstState || !Device())
        return;
    GDRV_st_Buffer** ppst = pstState->m_apstSpecialBuffers;
    if (!ppst[REN_C_ulSpecialGlyphGeometry])
        GDRV_fn_vCreateVertexBuffer(18 * REN_C_ulGlyphGeometryStride, &ppst[REN_C_ulSpecialGlyphGeometry]);
    for (u32 i = 0; i < REN_C_ulGlyphInstanceBuffers; ++i)
        if (!ppst[REN_C_ulSpecialFirstInstances + i])
            GDRV_fn_vCreateVertexBuffer(REN_C_ulGlyphInstances * REN_C_ulGlyphInstanceStride,
                                        &ppst[REN_C_ulSpecialFirstInstances + i]);
    if (!ppst[REN_C_ulSpecialGlyphIndices]) {
        GDRV_fn_vCreateIndexBuffer16(&ppst[REN_C_ulSpecialGlyphIndices], 18);
        void* p = nullptr;
        if (ppst[REN_C_ulSpecialGlyphIndices] && GDRV_fn_bLockBuffer(ppst[REN_C_ulSpecialGlyphIndices], &p, 0, 0, 0)) {
            // The indices simply count from 0 to 17, as the quads share no vertices. The buffer is
            // still needed because Direct3D 9 instancing works through indexed draws.
            for (u16 i = 0; i < 18; ++i)
                static_cast<u16*>(p)[i] = i;
            static_cast<IDirect3DIndexBuffer9*>(ppst[REN_C_ulSpecialGlyphIndices]->m_pBuffer)->Unlock();
        }
    }
    void* p = nullptr;
    if (ppst[REN_C_ulSpecialGlyphGeometry] && GDRV_fn_bLockBuffer(ppst[REN_C_ulSpecialGlyphGeometry], &p, 0, 0, 0)) {
        // Three vertical quads crossing at the glyph's centre.
        auto* pf = static_cast<f32*>(p);
        // Angles in radians, about 0, 25 and -30 degrees. At angle 0 the quad runs from x = -1 to
        // x = 1 with y = 0 and z from 0 to 1.
        for (const f32 a : {0.0f, 0.43611112f, -0.5233334f}) {
            const f32 c = std::cos(a), s = std::sin(a);
            const f32 aVertices[6][5] = {{-c, -s, 0, 0, 0}, {-c, -s, 1, 0, 1}, {c, s, 1, 1, 1},
                                         {-c, -s, 0, 0, 0}, {c, s, 1, 1, 1},  {c, s, 0, 1, 0}};
            // Six vertices of five floats (position, then UV) make the 30 floats that pf advances
            // by; three quads fill the buffer's 18 vertices.
            std::memcpy(pf, aVertices, sizeof aVertices);
            pf += 30;
        }
        static_cast<IDirect3DVertexBuffer9*>(ppst[REN_C_ulSpecialGlyphGeometry]->m_pBuffer)->Unlock();
    }
}

void REN_fn_vDrawGlyphInstances(REN_st_RendererState* pstState, const GDRV_st_GeometryElement* pstRecord,
                                GAO_st_Visual* pstVisual, const REN_st_DrawContext* pstRequest,
                                MAT_st_Material* pstMaterial)
{
    TextDraw st;
    if (!Begin(pstState, pstRecord, pstVisual, pstRequest, pstMaterial, &st))
        return;
    GDRV_st_Buffer** ppst = pstState->m_apstSpecialBuffers;
    if (!ppst[REN_C_ulSpecialGlyphGeometry])
        REN_fn_vCreateGlyphInstanceBuffers(pstState);
    if (!ppst[REN_C_ulSpecialGlyphGeometry] || !ppst[REN_C_ulSpecialGlyphIndices])
        return;

    // The sway: the script's vector scaled by a wobble of the game time,
    // turned into the visual's own frame.
    const f32 t = st.m_fDrawTime;
    // The first term runs from 0 to 1.4 and the second from -1 to 1, so the factor stays between
    // -0.01 and 0.024. At t = 0 it is (1.4 - 0.143) * 0.01, about 0.0126.
    const f32 fScale = ((std::cos(21.0f * t) + 1.0f) * 0.7f + std::sin(std::cos(3.7311f * t) * 6.14f)) * 0.01f;
    REN_g_fGlyphVectorScale = fScale;
    const MTH_st_Matrix stPlacement = VisualPlacement(pstVisual);
    MTH_st_Matrix stInverse;
    REN_fn_vInvertMatrix(&stPlacement, &stInverse);
    const MTH_st_Vector3 v = {s_stGlyphVector.x * fScale, s_stGlyphVector.y * fScale, s_stGlyphVector.z * fScale};
    // Only the 3x3 part of the inverse is used: the sway is a direction, and the visual's position
    // must not shift it. It has to be in the visual's frame because the instances are uploaded in
    // that frame.
    const f32 afVector[4] = {v.x * stInverse.m[0][0] + v.y * stInverse.m[1][0] + v.z * stInverse.m[2][0],
                             v.x * stInverse.m[0][1] + v.y * stInverse.m[1][1] + v.z * stInverse.m[2][1],
                             v.x * stInverse.m[0][2] + v.y * stInverse.m[1][2] + v.z * stInverse.m[2][2], 0.0f};

    // The glyphs' own projection: wider, nearer and slightly smaller than the view's.
    REN_fn_vSetViewTransforms(&pstState->m_mView, pstState);
    MTH_st_Matrix stWorldView;
    MTH_fn_vMul4x4(&stPlacement, &pstState->m_mView, &stWorldView);
    // Without a camera the view's own projection is used unchanged.
    MTH_st_Matrix stProjection = pstState->m_mProjection;
    if (const REN_st_Camera* pstCamera = pstState->m_pstCamera) {
        MTH_fn_vPerspectiveProjection(&stProjection, pstCamera->m_fFieldOfView, pstState->m_fAspect * 1.7f,
                                      pstCamera->m_fNear * 0.6f, pstCamera->m_fFar);
        // The fourth row and column keep their values, so the w used for the perspective divide is
        // unaffected by the 0.9.
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c)
                stProjection.m[r][c] *= 0.9f;
    }

    st.m_stKey.m_aulSeed[2] &= ~kKeyClearedInstanced;
    st.m_stKey.m_ucPassFlags &= static_cast<u8>(~kRequestClearedFlag);
    if (!SetUpMaterial(pstState, pstVisual, &st))
        return;
    st.m_stKey.m_aulSeed[2] = (st.m_stKey.m_aulSeed[2] & ~((1u << 2) | (1u << 20) | (1u << 21))) | (1u << 22);

    // Layout with the distance fade.
    const REN_st_TextMeshInfo& I = st.m_stInfo;
    const GDRV_st_MeshSurface& stRecords = st.m_pstMesh->m_stSurface;
    const f32 fWidth = std::max(I.m_fGlyphWidth * 0.75f, 0.001f);
    const f32 fHeight = std::max(I.m_fGlyphHeight * 0.75f, 0.001f);
    std::vector<REN_st_Glyph> vGlyphs(REN_C_ulTextGlyphs);
    u32 ulGlyphs = 0;
    for (u32 r = 0; r < stRecords.m_ulTriangleCount && ulGlyphs < REN_C_ulTextGlyphs && s_stCalls.m_pfnDrawTextBlock;
         ++r) {
        // Positions get the scroll but not the placement here, since stWorldView, uploaded for the
        // shader, already includes it. The transform in this loop only measures depth.
        GDRV_st_MeshTriangle stRecord = stRecords.m_astTriangles[r];
        u32 ulAhead = 0;
        f32 fNearest = std::numeric_limits<f32>::max();
        for (u32 c = 0; c < 3; ++c) {
            f32* p = &stRecord.m_afPositions[4 * c];
            p[0] += I.m_afScroll[0] * t;
            p[1] += I.m_afScroll[1] * t;
            // Camera-space depth lies along y here, so the y component is taken although the
            // variable is called z.
            const f32 z = Transform(stWorldView, p).y;
            if (z >= kBehind) {
                ++ulAhead;
                fNearest = std::min(fNearest, z);
            }
        }
        // Only points at or ahead of the margin count. A record is skipped when all three points
        // lie behind it, or when its nearest counted point is at 400 or beyond.
        if (!ulAhead || fNearest >= kFadeEnd)
            continue;
        f32 f = 0.0f;
        if (fNearest > kFadeStart) {
            // Rises from 0 at depth 200 to 1 at 400. A nearest depth of 300 gives 0.5: the colours
            // are halved and 127.5 goes to the layout function.
            f = (fNearest - kFadeStart) * 0.005f;
            for (u32 i = 0; i < 3; ++i)
                stRecord.m_afColours[i] *= 1.0f - f;
        }
        // Also drops records that were black before any fade, which saves glyph room for visible
        // ones.
        if (stRecord.m_afColours[0] <= 0.0f && stRecord.m_afColours[1] <= 0.0f && stRecord.m_afColours[2] <= 0.0f)
            continue;
        ulGlyphs += std::min(s_stCalls.m_pfnDrawTextBlock(&stRecord, fHeight, fWidth, I.m_fLineSpacing, 0, f * 255.0f,
                                                          0.7f, vGlyphs.data() + ulGlyphs, REN_C_ulTextGlyphs - ulGlyphs),
                             REN_C_ulTextGlyphs - ulGlyphs);
    }

    GDRV_st_Buffer* pstInstances = ppst[REN_C_ulSpecialFirstInstances + s_ulInstanceIndex];
    void* pWrite = nullptr;
    // With no glyphs or a failed lock, the draw and the buffer rotation are skipped, but the pop
    // at the end still runs.
    if (ulGlyphs && pstInstances && GDRV_fn_bLockBuffer(pstInstances, &pWrite, 0, 0, 0)) {
        auto* pf = static_cast<f32*>(pWrite);
        for (u32 g = 0; g < ulGlyphs; ++g, pf += REN_C_ulGlyphInstanceStride / sizeof(f32)) {
            // Indices 5 to 7 count on from the start of m_afPosition, so this upload depends on
            // the order of the floats in REN_st_Glyph.
            const f32* pfGlyph = vGlyphs[g].m_afPosition;
            pf[0] = pfGlyph[0];
            pf[1] = pfGlyph[1];
            pf[2] = pfGlyph[2];
            // Maps -5 to 5 onto 0 to 1: a value of 0 becomes 0.5.
            pf[3] = (pfGlyph[6] + 5.0f) * 0.1f;
            pf[4] = pfGlyph[7];
            pf[5] = pfGlyph[5];
        }
        static_cast<IDirect3DVertexBuffer9*>(pstInstances->m_pBuffer)->Unlock();

        GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
        GDRV_fn_vSetVertexDeclaration(REN_C_ulDeclarationGlyphInstance);
        poDriver->vSetStreamSource(0, ppst[REN_C_ulSpecialGlyphGeometry], 0, REN_C_ulGlyphGeometryStride);
        poDriver->vSetStreamSource(1, pstInstances, 0, REN_C_ulGlyphInstanceStride);
        poDriver->vSetIndices(ppst[REN_C_ulSpecialGlyphIndices]);
        // Stream 0 is repeated once per glyph and stream 1 advances one entry per repeat. The draw
        // call therefore names only the 18 vertices and 6 triangles of a single glyph.
        Device()->SetStreamSourceFreq(0, kIndexedData | ulGlyphs);
        Device()->SetStreamSourceFreq(1, kInstanceData | 1u);
        REN_fn_vSetDeviceState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        REN_fn_vSetDeviceState(D3DRS_ZENABLE, TRUE);
        REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
        REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, FALSE);
        REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, TRUE);
        REN_fn_vSetDeviceState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        REN_fn_vSetDeviceState(D3DRS_ALPHAREF, kGlyphInstanceRef);
        REN_fn_vSetDeviceState(D3DRS_CULLMODE, D3DCULL_NONE);
        GDRV_fn_vSetVertexShaderConstants(110, afVector, 1);
        const f32 afScale[4] = {I.m_afGlyphScale[0], I.m_afGlyphScale[1], 0.0f, 0.0f};
        GDRV_fn_vSetVertexShaderConstants(111, afScale, 1);
        // Each matrix fills four registers, 119 to 122 and 123 to 126, so the two uploads sit side
        // by side without overlapping.
        UploadT(119, stWorldView);
        UploadT(123, stProjection);
        GDRV_fn_vSetTexture(6, pstState->m_pstReflectionTarget);
        Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 18, 0, 6);
        REN_fn_vSetDeviceState(D3DRS_ZENABLE, TRUE);
        REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, FALSE);
        REN_fn_vSetDeviceState(D3DRS_ALPHAREF, 0);
        REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
        poDriver->vSetIndices(nullptr);
        // Stream frequencies persist on the device; left as they are, they would make later
        // ordinary draws run as instanced ones.
        Device()->SetStreamSourceFreq(0, 1);
        Device()->SetStreamSourceFreq(1, 1);
        // The next instanced draw writes another buffer, which lowers the chance of locking one
        // the GPU is still reading. The index moves only after a draw that used its buffer.
        s_ulInstanceIndex = (s_ulInstanceIndex + 1) % REN_C_ulGlyphInstanceBuffers;
    }
    GDRV_g_poDriver->vPopRenderState(D3DRS_ALPHATESTENABLE);
}
