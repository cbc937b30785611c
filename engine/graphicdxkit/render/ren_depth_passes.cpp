// Depth, occlusion, caster and scene-depth draws of visuals: the material
// work of the colour draw is left out for plain geometry, which is merged
// into as few indexed draws as its cull modes allow.
#include "engine/graphicdxkit/render/ren_depth_passes.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_object_draw.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_graph_setup.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace {

// Graph materials with either sine effect draw their full material in the
// depth passes.
constexpr u32 kGraphNeedsFull = SHD_C_ulVersionSinus | SHD_C_ulVersionSinusUV;
// Key bits.
constexpr u32 kKey0ColourStream = 0x400;
// Set by BeginElement once the element's matrix is uploaded. It excludes kKey2BoneRows: whichever
// of the two is set, the other is cleared in the same step.
constexpr u32 kKey2ElementRows = 0x8;
constexpr u32 kKey2BoneRows = 0x10;
// Follows the compressed flag of the mesh being drawn, so it is rewritten for each element and not
// inherited from the caller's key.
constexpr u32 kKey2MeshBit = 0x200;
constexpr u32 kKey2VisualBits = 0xF8;
constexpr u32 kKey3Entry7 = 0x40;
constexpr u32 kKey3Entry5 = 0x10000;
constexpr u32 kKey3Tiled = 0x100;
// The coordinate set takes the top two bits of key word 2, so it ranges from 0 to 3: set 2 becomes
// 0x80000000.
constexpr u32 kKey2TexCoordShift = 30;
constexpr u32 kKey2TexCoordBits = 0xC0000000u;
constexpr u32 kKey3LodFade = 0x40000;
constexpr u32 kKey3ThroughGraph = 0x8000;

// Limit on the 0 to 1 scale of the object alpha. WalkElements skips elements below it, except in
// the walks that must not lose faint ones.
constexpr f32 kElementAlphaMin = 0.0117f;
constexpr f32 kFadedAlpha = 0.999f;
// The two fade limits are on the scale of m_uwFadedAlpha, where 65025 (255 times 255) is fully
// opaque. 9 is therefore almost invisible and 63505 is about 0.977.
constexpr u16 kFadeVisible = 9;
constexpr u16 kFadeOpaque = 63505;
constexpr u32 kAlphaTestVectorRegister = 8;
constexpr u32 kCasterAlphaRef = 128;
constexpr f32 kEntryDepthBias = 0.00001f;

void SetDepthBiasBoth(f32 fBias)
{
    if (GDRV_cl_Driver* d = REN_fn_poDeviceDriver())
        d->vSetDepthBias(fBias, 0.0f);
}

void UploadRole(REN_eVertexRegister eRole, const f32* pf, u32 ulCount)
{
    // A negative register means the role has none, and the upload is left out. The count is in
    // registers of four floats, so a 3x4 matrix is a count of 3.
    const s32 l = REN_fn_lVertexRegister(eRole);
    if (l >= 0)
        GDRV_fn_vSetVertexShaderConstants(static_cast<u32>(l), pf, ulCount);
}

// The palette that holds the visual's bone and element matrices: the one
// animation keeps, else its own.
const GAO_st_MatrixPalette* Palette(const GAO_st_Visual* pVisual)
{
    // The external palette wins even when the visual's own palette flag is clear. The own palette
    // counts only with the flag set, so a stale pointer behind a cleared flag is ignored.
    if (pVisual->m_pstExternalPalette)
        return pVisual->m_pstExternalPalette;
    return (pVisual->m_ulFlags & GAO_C_ulVisualPalette) ? pVisual->m_pstPalette : nullptr;
}

bool Skinned(const GAO_st_Visual* pVisual)
{
    // A palette alone does not make a visual skinned. One that carries just element matrices or
    // colours, without bones, still takes the rigid path.
    const GAO_st_MatrixPalette* pst = Palette(pVisual);
    return pst && pst->m_pstBoneMatrices && pst->m_ucBoneCount > 0;
}

f32 ElementAlpha(const GAO_st_Visual* pVisual, u32 ulElement)
{
    // The colours are read from the visual's own palette and not through Palette(), so an external
    // palette does not change the alpha. Whenever there is no colour for the element the answer is
    // 1, which leaves the object alpha as it was.
    if (!(pVisual->m_ulFlags & GAO_C_ulVisualPalette))
        return 1.0f;
    const GAO_st_MatrixPalette* pst = pVisual->m_pstPalette;
    if (!pst || !pst->m_pstElementColours || ulElement >= pst->m_ucElementCount)
        return 1.0f;
    // The product is scaled by 255 times 255: 65025 gives 1.0 and 13005 gives 0.2.
    return pst->m_pstElementColours[ulElement].m_uwProduct / 65025.0f;
}

MAT_st_Layer* DefaultLayer(const REN_st_RendererState* p)
{
    // Null when the default material has no layers. PrepareDefault then answers false and the
    // draws that depend on it are dropped.
    const MAT_st_Material* pst = p->m_apstDefaultMaterial[0];
    return pst && pst->m_pstLayers && pst->m_ucLayerCount ? &pst->m_pstLayers[0] : nullptr;
}

// What the walks need of one sub-mesh's material.
struct SubMeshKind {
    // Null when the record has no material table or the sub-mesh's index lies beyond it. The other
    // pointers are then null too and the flags zero, apart from m_bSpecial for a faded object.
    MAT_st_Material* m_pstMaterial;
    MAT_st_Layer* m_pstLayer;
    SHD_st_GraphMaterial* m_pstGraph;
    u32 m_ulGraphBits;
    bool m_bBlended;
    bool m_bAlphaTested;
    // Set when the sub-mesh cannot simply join a run of plain geometry; the walks then decide
    // between leaving it out, drawing it without depth writes and drawing it alone.
    bool m_bSpecial;
};

SubMeshKind KindOf(const GDRV_st_GeometryElement* pstRecord, const GDRV_st_SubMesh& stSub, bool bFaded)
{
    // Value-initialised, so every early miss below leaves a plain sub-mesh: no graph bits, not
    // blended, not alpha-tested.
    SubMeshKind st{};
    if (pstRecord->m_ppstMaterials && stSub.m_ucMaterial < pstRecord->m_ucMaterialCount)
        st.m_pstMaterial = pstRecord->m_ppstMaterials[stSub.m_ucMaterial];
    if (st.m_pstMaterial) {
        if (st.m_pstMaterial->m_pstLayers && st.m_pstMaterial->m_ucLayerCount)
            st.m_pstLayer = &st.m_pstMaterial->m_pstLayers[0];
        st.m_pstGraph = MAT_fn_pstGetGraphMaterial(st.m_pstMaterial);
        st.m_ulGraphBits = st.m_pstGraph ? st.m_pstGraph->m_ulVersion : 0;
        st.m_bBlended = (st.m_pstMaterial->m_ucFlags & MAT_C_ucBlended) != 0;
        st.m_bAlphaTested = (st.m_pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth) != 0;
    }
    // A faded object makes all its sub-meshes special, even those without a material, because its
    // depth is treated like that of a blended surface.
    st.m_bSpecial = (st.m_ulGraphBits & SHD_C_ulVersionDeformation) || st.m_bBlended || st.m_bAlphaTested || bFaded;
    return st;
}

bool HasStates(const SubMeshKind& st)
{
    // Guards the reads of m_pstPairs[0] in DepthCull and in the skinned depth walk.
    return st.m_pstLayer && st.m_pstLayer->m_pstPairs && st.m_pstLayer->m_ucPairCount;
}

u32 SwapUnderMirror(u32 ulCull)
{
    // A mirrored view reverses the winding of triangles on screen, so clockwise and
    // counter-clockwise culling change places. Any other mode, such as no culling, is unaffected.
    if (!REN_g_bDrawingReflection)
        return ulCull;
    return ulCull == D3DCULL_CW ? D3DCULL_CCW : ulCull == D3DCULL_CCW ? D3DCULL_CW : ulCull;
}

// The depth passes' cull mode: the value of the layer's first state pair,
// D3DCULL_CW without one.
u32 DepthCull(const SubMeshKind& st)
{
    return SwapUnderMirror(HasStates(st) ? st.m_pstLayer->m_pstPairs[0].m_ulValue : D3DCULL_CW);
}

u32 CasterCull(const SubMeshKind& st)
{
    // Casters read the layer's own cull field and not its state pairs, and the mode is not swapped
    // for reflections. The answer can be REN_C_ulNoShadowCull, which callers must sort out before
    // it reaches the device as a cull mode.
    if (st.m_pstLayer && (st.m_pstLayer->m_ucFlags & MAT_C_ucLayerCullValid))
        return st.m_pstLayer->m_ulCullMode;
    return D3DCULL_CW;
}

u32 LayerAlphaRef(const MAT_st_Layer* pstLayer)
{
    // Without a reference the answer is 0. Under a "greater" test that rejects just the pixels
    // whose alpha is exactly 0.
    u32 ul = 0;
    return pstLayer && REN_fn_bGetLayerAlphaRef(pstLayer, &ul) ? ul : 0;
}

// The layer's first texture slot of stage 0.
void BindStage0(MAT_st_Layer* pstLayer)
{
    for (u32 i = 0; pstLayer && pstLayer->m_pstSlots && i < pstLayer->m_ucSlotCount; ++i)
        if (pstLayer->m_pstSlots[i].m_ucStage == 0) {
            // Stops at the first match, so later slots of stage 0 are not bound over it.
            MAT_fn_lBindLayerTexture(&pstLayer->m_pstSlots[i]);
            return;
        }
}

void BindAllSlots(MAT_st_Layer* pstLayer)
{
    for (u32 i = 0; pstLayer && pstLayer->m_pstSlots && i < pstLayer->m_ucSlotCount; ++i)
        MAT_fn_lBindLayerTexture(&pstLayer->m_pstSlots[i]);
}

bool PrepareDefault(REN_st_RendererState* p, GAO_st_Visual* pVisual, const REN_st_DrawContext& stKey)
{
    // Prepares the renderer's default material in place of the sub-mesh's own, with the key
    // describing the variant wanted. Because nothing here depends on the sub-mesh, one preparation
    // can serve a whole run. The low byte of the result tells success; after a false answer the
    // caller must not draw.
    MAT_st_Layer* pstLayer = DefaultLayer(p);
    return pstLayer && (MAT_fn_lPrepareLayerShaders(pstLayer, pVisual, &stKey, p->m_fDrawTime) & 0xFF) != 0;
}

bool SetupFull(REN_st_RendererState* p, MAT_st_Material* pstMaterial, GAO_st_Visual* pVisual,
               const REN_st_DrawContext& stKey)
{
    // The light set holds no lights, only the view matrix, as these passes do not shade.
    const MAT_st_LightSet stLights{nullptr, 0, &p->m_mView};
    return MAT_fn_bSetupLayerForDraw(0, pstMaterial, pVisual, &stKey, &stLights, p->m_fDrawTime, nullptr);
}

u32 PrimitiveType(const GAO_st_Visual* pVisual)
{
    // The flag that selects strips here is the same one that makes BeginElement upload the tile
    // register for depth draws.
    return (pVisual->m_ulFlags & GAO_C_ulVisualFlag80) ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST;
}

// A run of consecutive sub-meshes drawn by one indexed draw.
struct Batch {
    // Zero means that no run is open. The ranges below are then stale and get reseeded by the next
    // Add.
    u32 m_ulCount = 0;
    u32 m_ulMinVertex = 0;
    // One past the last vertex used, so the vertex count of the draw is m_ulEnd minus
    // m_ulMinVertex.
    u32 m_ulEnd = 0;
    u32 m_ulStartIndex = 0;
    u32 m_ulPrimitives = 0;
    // Belongs to the run as a whole. It survives Flush, so the next sub-mesh can be compared with
    // the mode of the run before it.
    u32 m_ulCull = D3DCULL_CW;
    bool m_bDepthWrites = true;

    void Add(const GDRV_st_SubMesh& st)
    {
        // Example: a sub-mesh with vertices from 0, 100 of them, and 50 primitives, then one with
        // vertices from 100, 60 of them, and 30 primitives, give the vertex range 0 to 160 and 80
        // primitives. Just the first start index is kept, so the members must lie one after the
        // other in the index buffer. A walk that leaves a sub-mesh out must therefore flush first.
        const u32 ulEnd = u32(st.m_uwMinVertex) + st.m_uwVertexCount;
        if (m_ulCount == 0) {
            m_ulMinVertex = st.m_uwMinVertex;
            m_ulEnd = ulEnd;
            m_ulStartIndex = st.m_uwStartIndex;
            m_ulPrimitives = 0;
        }
        m_ulMinVertex = std::min<u32>(m_ulMinVertex, st.m_uwMinVertex);
        m_ulEnd = std::max(m_ulEnd, ulEnd);
        m_ulPrimitives += st.m_uwPrimitiveCount;
        ++m_ulCount;
    }
    void Flush(const GAO_st_Visual* pVisual, bool bReady)
    {
        // bReady tells whether the default shader was prepared. If it was not, the run is thrown
        // away and not kept for later, since the count is cleared in both cases.
        if (m_ulCount && bReady) {
            GDRV_cl_Driver* d = REN_fn_poDeviceDriver();
            REN_fn_vSetDeviceState(D3DRS_CULLMODE, m_ulCull);
            REN_fn_vDrawIndexedArgs(d ? d->m_pDevice : nullptr, m_ulPrimitives, PrimitiveType(pVisual), 0,
                                    m_ulEnd - m_ulMinVertex, m_ulMinVertex, m_ulStartIndex);
        }
        m_ulCount = 0;
    }
};

void DrawSingle(const GDRV_st_SubMesh& st, const GAO_st_Visual* pVisual, u32 ulCull)
{
    GDRV_cl_Driver* d = REN_fn_poDeviceDriver();
    // Sets its own cull mode each time. Callers flush an open batch beforehand so that the draws
    // keep the order of the sub-meshes.
    REN_fn_vSetDeviceState(D3DRS_CULLMODE, ulCull);
    REN_fn_vDrawIndexedArgs(d ? d->m_pDevice : nullptr, st.m_uwPrimitiveCount, PrimitiveType(pVisual), 0,
                            st.m_uwVertexCount, st.m_uwMinVertex, st.m_uwStartIndex);
}

// The element start common to the three element draws; false when the
// mesh is not resident (its query is dropped) or there is nothing to draw.
bool BeginElement(REN_st_RendererState* p, const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual,
                  REN_st_DrawContext* pstKey, bool bReduced, bool bDepth)
{
    const GDRV_st_Mesh* pMesh = pstRecord ? pstRecord->m_pstMesh : nullptr;
    GDRV_cl_Driver* d = REN_fn_poDeviceDriver();
    if (!pMesh || !d)
        return false;
    // A mesh flagged as a surface is not drawn here. The visual's query state is reset: the due
    // bit and the bit of this view slot are cleared, the result becomes -1 and the slot 255.
    if (pMesh->m_ulFlags & GDRV_C_ulMeshSurface) {
        // Slot 3 gives the bit 0x8. Slots from 31 up get no bit, so the mask of the line below
        // then clears the due bit alone.
        const u32 ulSlotBit = p->m_ucViewSlot < 31 ? 1u << p->m_ucViewSlot : 0;
        pVisual->m_ulViewMask &= ~(GAO_C_ulViewMaskQueryDue | ulSlotBit);
        pVisual->m_lQueryResult = -1;
        pVisual->m_ucQuerySlot = 255;
        return false;
    }
    // The bit is cleared before it is set, because the key was copied from the caller and may
    // still carry another mesh's form.
    pstKey->m_aulSeed[2] =
        (pstKey->m_aulSeed[2] & ~kKey2MeshBit) | ((pMesh->m_ulFlags & GDRV_C_ulMeshCompressed) ? kKey2MeshBit : 0);
    d->vSetIndices(pMesh->m_pstIndexBuffer);
    d->vSetStreamSource(0, pMesh->m_pstVertexBuffer, 0, pMesh->m_ucStride);
    if (bReduced) {
        // One sub-mesh with the sine effect turns on the key's own alpha test for the whole
        // element, since the key is shared by all its sub-meshes. The search can therefore stop at
        // the first hit.
        for (u32 s = 0; s < pMesh->m_ucSubMeshCount; ++s) {
            const GDRV_st_SubMesh& st = pMesh->m_astSubMeshes[s];
            const MAT_st_Material* pst = pstRecord->m_ppstMaterials && st.m_ucMaterial < pstRecord->m_ucMaterialCount
                                             ? pstRecord->m_ppstMaterials[st.m_ucMaterial]
                                             : nullptr;
            const SHD_st_GraphMaterial* pstGraph = pst ? MAT_fn_pstGetGraphMaterial(pst) : nullptr;
            if (pstGraph && (pstGraph->m_ulVersion & SHD_C_ulVersionSinus)) {
                pstKey->m_aulSeed[2] |= REN_C_ulKey2OwnAlphaTest;
                break;
            }
        }
        if (pVisual->m_ulFlags & GAO_C_ulVisualElementStreams) {
            pstKey->m_aulSeed[0] |= kKey0ColourStream;
            GDRV_st_Buffer* pstStream = nullptr;
            u32 ulOffset = 0;
            if (pVisual->m_ppstElementStreams && p->m_ucElementLod < pVisual->m_ucElementStreamCount) {
                REN_fn_bGetElementColorStream(pVisual, p->m_ucElementLod, &pstStream, &ulOffset);
                // The element colours are four bytes per vertex. When no stream was found, stream
                // 1 is unbound with a stride of 0, so that the stream of an earlier element does
                // not stay attached.
                d->vSetStreamSource(1, pstStream, 0, pstStream ? 4 : 0);
            }
        }
    }
    // A tiled visual's depth needs its tile set's row count.
    if (bDepth && (pVisual->m_ulFlags & GAO_C_ulVisualFlag80)) {
        if (const GDRV_st_TileSet* pstSet = REN_fn_pstCurrentTileSet()) {
            REN_fn_vUploadTileRegister(pstSet);
            pstKey->m_aulSeed[3] |= kKey3Tiled;
        }
    }
    // Comes after the compressed, colour-stream and tile bits are settled, because the key is
    // handed over together with the mesh.
    REN_fn_vSetVertexDeclaration(pstKey, pVisual, pMesh);
    // Gives the element its own transform. EndElement takes it back under the same flag, so
    // whoever gets true from here must call that or restore the visual's transform itself.
    if ((pstRecord->m_ucFlags & GDRV_C_ucElementRows))
        REN_fn_vSetObjectTransform(pVisual, p->m_ucElement, p);
    // With the no-palette flag set, nothing is uploaded and the two row bits stay as the visual's
    // key word gave them.
    if (!(pVisual->m_uwDrawFlags & GAO_C_uwDrawNoPalette)) {
        const GAO_st_MatrixPalette* pst = Palette(pVisual);
        if (pst && pst->m_pstElementMatrices && p->m_ucElement < pst->m_ucElementCount) {
            f32 afRows[3][4];
            // The palette keeps its matrices transposed: turn the element's
            // back before taking its rows.
            MTH_st_Matrix m;
            MTH_fn_vTransposeMatrix(&pst->m_pstElementMatrices[p->m_ucElement], &m);
            MTH_fn_vMatrixToRows3x4(&m, afRows);
            UploadRole(REN_eVertexRegister_ElementMatrix, &afRows[0][0], 3);
            pstKey->m_aulSeed[2] = (pstKey->m_aulSeed[2] | kKey2ElementRows) & ~kKey2BoneRows;
        } else {
            // Both bits can arrive through VisualKeyBits, which passes on bits 3 to 7 of the
            // visual's word. They must go when there is no matrix for this element, or the key
            // would claim rows that were not uploaded.
            pstKey->m_aulSeed[2] &= ~(kKey2ElementRows | kKey2BoneRows);
        }
    }
    return true;
}

void EndElement(REN_st_RendererState* p, const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual)
{
    // Index 255 selects the transform of the visual as a whole.
    if ((pstRecord->m_ucFlags & GDRV_C_ucElementRows))
        REN_fn_vSetObjectTransform(pVisual, 255, p);
}

bool RigidWalk(const GAO_st_Visual* pVisual)
{
    // A visual with bones still takes the rigid walk when the no-palette flag is set. BeginVisual
    // refreshes that flag, so it must be up to date before the element draws ask here.
    return !Skinned(pVisual) || (pVisual->m_uwDrawFlags & GAO_C_uwDrawNoPalette);
}

void UploadBones(REN_st_RendererState*, GAO_st_Visual* pVisual, const GDRV_st_SubMesh& st, REN_st_DrawContext* pstKey)
{
    if (pVisual->m_uwDrawFlags & GAO_C_uwDrawNoPalette)
        return;
    // Bones are uploaded per sub-mesh, because each sub-mesh brings its own palette of the bones
    // it uses. This is why skinned sub-meshes cannot be merged into one draw. Without a palette a
    // null matrix pointer goes with a count of 0.
    const GAO_st_MatrixPalette* pst = Palette(pVisual);
    REN_fn_vUploadBonePalette(st.m_pstPalette, pst ? pst->m_pstBoneMatrices : nullptr, pst ? pst->m_ucBoneCount : 0);
    pstKey->m_aulSeed[2] = (pstKey->m_aulSeed[2] | kKey2BoneRows) & ~kKey2ElementRows;
}

// ---- depth and occlusion ----

void DrawDepthRigid(REN_st_RendererState* p, const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual,
                    REN_st_DrawContext& stKey, const REN_st_DrawContext* pstCaller, u32 ulKind)
{
    const GDRV_st_Mesh* pMesh = pstRecord->m_pstMesh;
    const u32 ulCount = pMesh->m_ucSubMeshCount;
    // The two limits leave a narrow band: at an object alpha of 0.9995 the object is neither faded
    // nor full. An unblended alpha-tested sub-mesh is then drawn alone, but without its alpha
    // test.
    const bool bFaded = p->m_fObjectAlpha < kFadedAlpha;
    const bool bFull = p->m_fObjectAlpha >= 1.0f;
    MAT_st_Layer* pstDefault = DefaultLayer(p);
    // The default shader is prepared once for the plain runs. It has to be prepared again only
    // after a sub-mesh was drawn alone with a shader of its own.
    bool bReady = PrepareDefault(p, pVisual, stKey);
    bool bDepthWrites = true;
    Batch stBatch;
    // Starts from the first sub-mesh's cull mode, so that this sub-mesh opens the batch directly
    // and no state change is needed for it.
    if (ulCount)
        stBatch.m_ulCull = DepthCull(KindOf(pstRecord, pMesh->m_astSubMeshes[0], bFaded));
    auto startBatch = [&](const GDRV_st_SubMesh& st, u32 ulCull, bool bWrites) {
        // The pending run must go out before the depth-write state changes below, as its
        // sub-meshes were gathered under the old state.
        stBatch.Flush(pVisual, bReady);
        // bDepthWrites mirrors the device state, so the state is set just when it really changes.
        if (bDepthWrites != bWrites) {
            REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, bWrites ? TRUE : FALSE);
            bDepthWrites = bWrites;
        }
        stBatch.m_ulCull = ulCull;
        stBatch.m_bDepthWrites = bWrites;
        stBatch.Add(st);
    };
    for (u32 s = 0; s < ulCount; ++s) {
        const GDRV_st_SubMesh& stSub = pMesh->m_astSubMeshes[s];
        const SubMeshKind st = KindOf(pstRecord, stSub, bFaded);
        const u32 ulCull = DepthCull(st);
        // Published in the renderer state before any set-up call, as those calls receive the
        // renderer state and not the sub-mesh number.
        p->m_ucSubMesh = static_cast<u8>(s);
        // Blended or faded, unless an alpha-tested sub-mesh has full alpha. A material that is
        // both blended and alpha-tested is thus drawn alone with its test at alpha 1, but counts
        // as see-through once the object fades to 0.5.
        const bool bSeeThrough = st.m_bSpecial && (st.m_bBlended || bFaded) && !(st.m_bAlphaTested && bFull);
        // Plain sub-meshes write depth in all kinds. See-through ones do so just in the pass
        // before blending, where they can share runs with the plain ones.
        if (!st.m_bSpecial || (bSeeThrough && ulKind == REN_C_ulDepthBeforeBlend)) {
            // A sub-mesh whose layer has no state pairs asks for no cull mode of its own, so it
            // joins the run that is open and does not break it.
            if ((stBatch.m_ulCull == ulCull && stBatch.m_bDepthWrites) || !HasStates(st))
                stBatch.Add(stSub);
            else
                startBatch(stSub, ulCull, true);
            continue;
        }
        if (bSeeThrough) {
            // The prepass leaves see-through sub-meshes out. The flush is needed even though
            // nothing is drawn: the gap in the index range would otherwise be drawn as part of the
            // run.
            if (ulKind == REN_C_ulDepthPrepass) {
                stBatch.Flush(pVisual, bReady);
                continue;
            }
            // In the remaining kind see-through sub-meshes are tested against depth but do not
            // write it. They form runs of their own, separate from the writing ones.
            if (stBatch.m_ulCount && !stBatch.m_bDepthWrites && stBatch.m_ulCull == ulCull)
                stBatch.Add(stSub);
            else
                startBatch(stSub, ulCull, false);
            continue;
        }
        // Alpha-tested at full alpha, or an opaque special graph material:
        // drawn alone through its layer.
        stBatch.Flush(pVisual, bReady);
        // A see-through run may have left depth writes off, while the sub-mesh drawn alone has to
        // write. The batch's flag is put back as well, so the next plain sub-mesh can open a run
        // without a further switch.
        if (!bDepthWrites) {
            REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
            bDepthWrites = true;
        }
        stBatch.m_bDepthWrites = true;
        // The bits set for this sub-mesh go into a copy, so the runs that follow still use the
        // plain key.
        REN_st_DrawContext stOwn = stKey;
        const bool bAlphaTest = st.m_bAlphaTested && bFull;
        if (bAlphaTest) {
            // The alpha test reads the colour output's alpha, so the shader form without colour
            // cannot be used here.
            stOwn.m_aulSeed[2] &= ~REN_C_ulKey2NoColour;
            REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, TRUE);
            static const f32 kOnes[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            GDRV_fn_vSetVertexShaderConstants(kAlphaTestVectorRegister, kOnes, 1);
            if (GDRV_cl_Driver* d = REN_fn_poDeviceDriver())
                d->vSetAlphaFunc(D3DCMP_GREATER, LayerAlphaRef(st.m_pstLayer));
            // The default layer is shared by all draws, so the one-texture form is switched on for
            // this sub-mesh alone and taken off again after the draw.
            if (pstDefault)
                pstDefault->m_ulFlags = (pstDefault->m_ulFlags | SHC_C_ulW0OneTexture) & ~SHC_C_ulW0TwoTextures;
            // During a LOD cross-fade the key gets its fade bit and all texture slots of the layer
            // are bound; otherwise the texture of stage 0 is enough.
            const bool bCrossFade = pVisual->m_ucBlendLod != GDRV_C_ucNoLod;
            if (bCrossFade)
                stOwn.m_aulSeed[3] |= kKey3LodFade;
            else
                stOwn.m_aulSeed[3] &= ~kKey3LodFade;
            if (bCrossFade)
                BindAllSlots(st.m_pstLayer);
            else
                BindStage0(st.m_pstLayer);
        }
        bool bSet = false;
        u32 ulEntryBit = 0;
        // These graph effects are set up through the sub-mesh's own material. The others get by
        // with the default shader.
        const bool bFullMaterial = (st.m_ulGraphBits & SHD_C_ulVersionEasyMorph) || (st.m_ulGraphBits & kGraphNeedsFull);
        if (bFullMaterial) {
            // A deformation given by object parameters is a middle way: a non-zero bit from
            // REN_fn_ulSetObjectParams goes into key word 3, and the default shader is then
            // prepared for that key. Zero means that no such parameters apply and the plain
            // default shader is used.
            bSet = SetupFull(p, st.m_pstMaterial, pVisual, stOwn);
        } else if ((ulEntryBit = REN_fn_ulSetObjectParams(st.m_pstMaterial, pVisual, p)) != 0) {
            stOwn.m_aulSeed[3] |= ulEntryBit;
            bSet = PrepareDefault(p, pVisual, stOwn);
            // Draws with object parameters get a small constant depth bias, which must be undone
            // after the draw or it would shift the runs that follow.
            if (GDRV_cl_Driver* d = REN_fn_poDeviceDriver())
                d->vSetDepthBias(kEntryDepthBias, 0.0f);
        } else {
            bSet = PrepareDefault(p, pVisual, stOwn);
        }
        // When the set-up failed the draw is left out, yet the clean-up below still runs, so no
        // state leaks into the next sub-mesh.
        if (bSet)
            DrawSingle(stSub, pVisual, ulCull);
        if ((st.m_ulGraphBits & kGraphNeedsFull) && !(st.m_ulGraphBits & SHD_C_ulVersionEasyMorph)) {
            stKey.m_aulSeed[2] &= ~0x30000u;
            SetDepthBiasBoth(0.0f);
        } else if (ulEntryBit) {
            SetDepthBiasBoth(0.0f);
        }
        if (bAlphaTest) {
            REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
            if (pstDefault)
                pstDefault->m_ulFlags &= ~(SHC_C_ulW0OneTexture | SHC_C_ulW0TwoTextures);
            stKey.m_aulSeed[2] =
                (stKey.m_aulSeed[2] & ~REN_C_ulKey2NoColour) | (pstCaller->m_aulSeed[2] & REN_C_ulKey2NoColour);
        }
        // The alone draw replaced the default shader, so it is prepared again for later runs.
        // After the last sub-mesh no run can follow and the work is saved.
        if (s + 1 < ulCount)
            bReady = PrepareDefault(p, pVisual, stKey);
    }
    stBatch.Flush(pVisual, bReady);
    // The last run may have been a see-through one with writes off, so the pass leaves depth
    // writes on for whoever draws next.
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
}

void DrawDepthSkinned(REN_st_RendererState* p, const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual,
                      REN_st_DrawContext& stKey, const REN_st_DrawContext* pstCaller, u32 ulKind)
{
    // The same choices as in the rigid walk, but one draw per sub-mesh, since the bone registers
    // are loaded anew for each.
    const GDRV_st_Mesh* pMesh = pstRecord->m_pstMesh;
    const bool bFaded = p->m_fObjectAlpha < kFadedAlpha;
    const bool bFull = p->m_fObjectAlpha >= 1.0f;
    const f32 fVisualAlpha = pVisual->m_uwFadedAlpha / 65025.0f;
    MAT_st_Layer* pstDefault = DefaultLayer(p);
    for (u32 s = 0; s < pMesh->m_ucSubMeshCount; ++s) {
        const GDRV_st_SubMesh& stSub = pMesh->m_astSubMeshes[s];
        const SubMeshKind st = KindOf(pstRecord, stSub, bFaded);
        p->m_ucSubMesh = static_cast<u8>(s);
        const bool bSeeThrough = st.m_bSpecial && (st.m_bBlended || bFaded) && !(st.m_bAlphaTested && bFull);
        // Nothing is pending here, so leaving a sub-mesh out needs no flush.
        if (bSeeThrough && ulKind == REN_C_ulDepthPrepass)
            continue;
        REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, bSeeThrough && ulKind == REN_C_ulDepthOcclusion ? FALSE : TRUE);
        // Must come before the copy below, because it switches the key from element rows to bone
        // rows.
        UploadBones(p, pVisual, stSub, &stKey);
        REN_st_DrawContext stOwn = stKey;
        const bool bAlphaTest = st.m_bSpecial && !bSeeThrough && st.m_bAlphaTested && bFull;
        if (bAlphaTest) {
            stOwn.m_aulSeed[2] &= ~REN_C_ulKey2NoColour;
            REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, TRUE);
            static const f32 kOnes[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            GDRV_fn_vSetVertexShaderConstants(kAlphaTestVectorRegister, kOnes, 1);
            u32 ulRef = LayerAlphaRef(st.m_pstLayer);
            u32 ulFunc = D3DCMP_GREATER;
            // The object alpha can be full while the visual is still fading, because the pass
            // before blending starts its walk from 1. The reference is then divided by the
            // visual's alpha: 100 at 0.8 becomes 125. The result is capped at 255, and a visual
            // alpha of 0 uses 255 directly, which avoids the division by zero.
            if (fVisualAlpha != 1.0f) {
                ulFunc = D3DCMP_GREATEREQUAL;
                ulRef = fVisualAlpha > 0.0f ? static_cast<u32>(std::min(ulRef / fVisualAlpha, 255.0f)) : 255;
            }
            if (GDRV_cl_Driver* d = REN_fn_poDeviceDriver())
                d->vSetAlphaFunc(ulFunc, ulRef);
            if (pstDefault)
                pstDefault->m_ulFlags = (pstDefault->m_ulFlags | SHC_C_ulW0OneTexture) & ~SHC_C_ulW0TwoTextures;
            BindStage0(st.m_pstLayer);
        }
        const bool bFullMaterial =
            st.m_bSpecial && !bSeeThrough && (st.m_ulGraphBits & (SHD_C_ulVersionEasyMorph | kGraphNeedsFull));
        const bool bSet = bFullMaterial ? SetupFull(p, st.m_pstMaterial, pVisual, stOwn) : PrepareDefault(p, pVisual, stOwn);
        if (bSet) {
            // The first pair's value is used just when that pair really is a cull state. Otherwise
            // the cull mode last set stays in force.
            if (HasStates(st) && st.m_pstLayer->m_pstPairs[0].m_ulState == D3DRS_CULLMODE)
                REN_fn_vSetDeviceState(D3DRS_CULLMODE, DepthCull(st));
            REN_fn_vDrawIndexedRange(pMesh, &stSub, pVisual);
        }
        if (bFullMaterial && !(st.m_ulGraphBits & SHD_C_ulVersionEasyMorph)) {
            stKey.m_aulSeed[2] &= ~0x30000u;
            SetDepthBiasBoth(0.0f);
        }
        if (bAlphaTest) {
            REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
            if (pstDefault)
                pstDefault->m_ulFlags &= ~(SHC_C_ulW0OneTexture | SHC_C_ulW0TwoTextures);
            stKey.m_aulSeed[2] =
                (stKey.m_aulSeed[2] & ~REN_C_ulKey2NoColour) | (pstCaller->m_aulSeed[2] & REN_C_ulKey2NoColour);
        }
    }
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
}

// ---- casters ----

// The alpha-tested caster shader last prepared in an element: consecutive
// sub-meshes asking for the same key draw with it as it is, so a run of
// them prepares it once. Any other preparation ends the run.
struct CasterAlphaRun {
    // Tells whether the shader prepared for m_aulKey is still the bound one.
    bool m_bActive = false;
    // The result of that preparation. A failure is remembered too, so a run of sub-meshes with the
    // same failing key does not try again each time.
    bool m_bReady = false;
    decltype(REN_st_DrawContext::m_aulSeed) m_aulKey = {};

    // The key and the result are left as they are; they are not looked at while the run is
    // inactive.
    void End() { m_bActive = false; }
};

// The alpha-tested caster shader for a graph material: its own alpha test,
// or the caster's with the texture node's coordinate set. The key's alpha
// bits live on a copy only, so they are gone again after the preparation.
bool PrepareCasterAlphaTest(REN_st_RendererState* p, GAO_st_Visual* pVisual, const REN_st_DrawContext& stKey,
                            const SHD_st_GraphMaterial* pstGraph, CasterAlphaRun* pstRun)
{
    REN_st_DrawContext st = stKey;
    u32& w2 = st.m_aulSeed[2];
    if (pstGraph->m_ulVersion & SHD_C_ulVersionSinus) {
        w2 |= REN_C_ulKey2OwnAlphaTest;
    } else {
        // Masked to two bits, so that the set cannot spill out of its field. Set 1 gives
        // 0x40000000 in the key.
        const u32 ulSet = static_cast<u32>(SHD_fn_lGetDeformUVChannel(&pstGraph->m_astSubGraphs[0])) & 3;
        w2 = (w2 & ~kKey2TexCoordBits) | REN_C_ulKey2CasterAlphaTest | (ulSet << kKey2TexCoordShift);
    }
    // The whole seed is compared and not just word 2, because a difference in any word asks for
    // another shader.
    if (pstRun->m_bActive && std::equal(std::begin(st.m_aulSeed), std::end(st.m_aulSeed), pstRun->m_aulKey))
        return pstRun->m_bReady;
    pstRun->m_bReady = PrepareDefault(p, pVisual, st);
    pstRun->m_bActive = true;
    std::copy(std::begin(st.m_aulSeed), std::end(st.m_aulSeed), pstRun->m_aulKey);
    return pstRun->m_bReady;
}

void DrawCasterSpecial(REN_st_RendererState* p, const GDRV_st_Mesh* pMesh, const GDRV_st_SubMesh& stSub, const SubMeshKind& st,
                       GAO_st_Visual* pVisual, REN_st_DrawContext& stKey, const REN_st_DrawContext* pstCaller,
                       bool bFaded, bool bSkinned, CasterAlphaRun* pstRun)
{
    const bool bFull = p->m_fObjectAlpha >= 1.0f;
    MAT_st_Layer* pstDefault = DefaultLayer(p);
    REN_st_DrawContext stOwn = stKey;
    bool bSet = false;
    // A depth-texture map accepts all special sub-meshes, alpha-tested or not. The colour output
    // is allowed again here, since the test needs an alpha.
    if (p->m_bShadowDepthTexture) {
        stOwn.m_aulSeed[2] &= ~REN_C_ulKey2NoColour;
        if (st.m_bAlphaTested) {
            REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, TRUE);
            // Casters test against a fixed reference of 128 and not against the layer's own.
            if (GDRV_cl_Driver* d = REN_fn_poDeviceDriver())
                d->vSetAlphaFunc(D3DCMP_GREATER, kCasterAlphaRef);
        } else {
            REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
        }
        if (pstDefault)
            pstDefault->m_ulFlags = (pstDefault->m_ulFlags | SHC_C_ulW0OneTexture) & ~SHC_C_ulW0TwoTextures;
        BindStage0(st.m_pstLayer);
    } else if (!(st.m_bAlphaTested && bFull && !bFaded)) {
        // Float colour maps take only alpha-tested sub-meshes of opaque elements.
        return;
    }
    // Just rigid sub-meshes with a sine effect and no easy morph use the shared alpha-test shader.
    const bool bAlphaShader =
        !bSkinned && !(st.m_ulGraphBits & SHD_C_ulVersionEasyMorph) && (st.m_ulGraphBits & kGraphNeedsFull);
    // The other branches below bind a different shader, so a remembered one must not be taken for
    // the current one afterwards. An early return above binds nothing and leaves the run intact.
    if (!bAlphaShader)
        pstRun->End();
    if (st.m_ulGraphBits & SHD_C_ulVersionEasyMorph)
        bSet = SetupFull(p, st.m_pstMaterial, pVisual, stOwn);
    else if (bAlphaShader)
        bSet = PrepareCasterAlphaTest(p, pVisual, stOwn, st.m_pstGraph, pstRun);
    else if (const u32 ulBit = bSkinned ? 0 : REN_fn_ulSetObjectParams(st.m_pstMaterial, pVisual, p)) {
        // The bit goes into the copy, so the next sub-mesh does not inherit it. Skinned sub-meshes
        // do not ask for object parameters at all.
        stOwn.m_aulSeed[3] |= ulBit;
        bSet = PrepareDefault(p, pVisual, stOwn);
    } else
        bSet = PrepareDefault(p, pVisual, stOwn);
    if (bSet) {
        if (bSkinned) {
            REN_fn_vSetDeviceState(D3DRS_CULLMODE, CasterCull(st));
            REN_fn_vDrawIndexedRange(pMesh, &stSub, pVisual);
        } else {
            DrawSingle(stSub, pVisual, CasterCull(st));
        }
    }
    // Undoes what the depth-texture branch above changed. The shared default layer must lose its
    // texture flags again, or plain casters would be prepared as textured ones.
    if (p->m_bShadowDepthTexture) {
        stKey.m_aulSeed[2] =
            (stKey.m_aulSeed[2] & ~REN_C_ulKey2NoColour) | (pstCaller->m_aulSeed[2] & REN_C_ulKey2NoColour);
        REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
        if (pstDefault)
            pstDefault->m_ulFlags &= ~(SHC_C_ulW0OneTexture | SHC_C_ulW0TwoTextures);
    }
}

// ---- visual-level walk ----

// Fills the key, the transform, the draw time and the object alpha and
// answers the object alpha the elements start from.
f32 BeginVisual(REN_st_RendererState* p, GAO_st_Visual* pVisual, REN_st_DrawContext* pstKey, u32 ulWord2, bool bDepthAlpha)
{
    *pstKey = {};
    pstKey->m_aulSeed[0] = 1;
    pstKey->m_aulSeed[2] = ulWord2;
    REN_fn_vSetObjectTransform(pVisual, 255, p);
    // Visuals flagged for real time follow that clock; the others follow the shader time.
    p->m_fDrawTime = (pVisual->m_uwDrawFlags & GAO_C_uwDrawRealTime) ? p->m_fRealTime : p->m_fShaderTime;
    // Callers that must not see the visual's fade pass false and start from 1. A fade of 65025
    // also gives 1.0, and 52020 gives 0.8.
    const f32 fAlpha = bDepthAlpha ? pVisual->m_uwFadedAlpha / 65025.0f : 1.0f;
    p->m_fObjectAlpha = fAlpha;
    p->m_stObjectConstant[1] = fAlpha;
    MAT_g_fDrawAlpha = fAlpha;
    // Uploaded after the alpha was stored in the second component, so the shader sees the value of
    // this visual.
    UploadRole(REN_eVertexRegister_ObjectConstant, p->m_stObjectConstant, 1);
    const u32 f = pVisual->m_ulFlags;
    const GAO_st_MatrixPalette* pst = Palette(pVisual);
    const u32 ulWeights = pst ? pst->m_ucChannelCount : 0;
    // Example: with the palette limit flag set, 7 channels switch the visual to the rigid walk,
    // while 8 keep its bones. The flag lives on the visual between draws, so it must be cleared
    // here as well as set.
    if ((f & GAO_C_ulVisualRigid) || ((f & GAO_C_ulVisualPaletteLimit) && ulWeights < 8))
        pVisual->m_uwDrawFlags |= GAO_C_uwDrawNoPalette;
    else
        pVisual->m_uwDrawFlags &= ~GAO_C_uwDrawNoPalette;
    return fAlpha;
}

u32 VisualKeyBits(const GAO_st_Visual* pVisual, bool bSkinned)
{
    // Bits 3 to 7 of the visual's word enter the key. The two row bits are among them, and the
    // element set-up corrects those later.
    const u32 ulBits = pVisual->m_ulWord2;
    return bSkinned ? (ulBits & kKey2VisualBits) : (ulBits & (0xE0 | 0x18));
}

// The skinned forms bind the element's morph set; without one, or when the
// colour-stream declaration leaves no streams for targets, the morph-flags
// register is zeroed and the key's morph bits cleared.
void BindMorphSet(REN_st_RendererState* p, GAO_st_Visual* pVisual, REN_st_DrawContext* pstKey)
{
    // An instanced key binds no morph set: 255 stands for none, as in WalkElements.
    const u32 ulSet = (pstKey->m_aulSeed[2] & REN_C_ulKey2Instancing) ? 255u : p->m_ucMorphSet;
    REN_fn_vBindMorphOrConstant(p, pVisual, pstKey, ulSet, true);
}

enum class Walk { Depth, DepthSkinned, Caster, CasterSkinned };

void WalkElements(REN_st_RendererState* p, GAO_st_Visual* pVisual, REN_st_DrawContext& stKey, f32 fObjectAlpha,
                  Walk eWalk, u32 ulKind, u32 ulLod, f32 fWeight)
{
    GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
    const u32 ulElements = pGeometry->m_ucElementCount;
    // Skinned casters and the depth pass before blending keep even the faintest elements; the
    // other walks skip them.
    const bool bSkipFaint = !(eWalk == Walk::CasterSkinned) &&
                            !((eWalk == Walk::Depth || eWalk == Walk::DepthSkinned) && ulKind == REN_C_ulDepthBeforeBlend);
    const bool bSkinned = eWalk == Walk::DepthSkinned || eWalk == Walk::CasterSkinned;
    u8 aucMorphSets[256];
    if (bSkinned)
        REN_fn_vGetElementMorphSets(pVisual, aucMorphSets, ulElements);
    for (u32 e = 0; e < ulElements; ++e) {
        // The three factors multiply: a visual at 0.5 with an element at 0.5 and a weight of 1
        // gives 0.25. The result is left in the renderer state, where the element draws read it to
        // decide on fading and alpha tests.
        p->m_fObjectAlpha = fObjectAlpha * ElementAlpha(pVisual, e) * fWeight;
        if (bSkipFaint && p->m_fObjectAlpha < kElementAlphaMin)
            continue;
        // The records lie level after level. With 4 elements, element 1 of level 2 is record 1 + 4
        // * 2 = 9. A level that the geometry does not hold falls beyond the record count and is
        // skipped.
        const u32 ulIndex = e + ulElements * ulLod;
        if (ulIndex >= pGeometry->m_ucRecordCount || !pGeometry->m_astElements)
            continue;
        p->m_ucElement = static_cast<u8>(e);
        p->m_ucElementLod = static_cast<u8>(ulIndex);
        p->m_ucMorphSet = bSkinned ? aucMorphSets[e] : 255;
        const GDRV_st_GeometryElement* pstRecord = &pGeometry->m_astElements[ulIndex];
        // Must run before the element draw, which copies the key and so takes over the morph bits
        // set here.
        if (bSkinned)
            BindMorphSet(p, pVisual, &stKey);
        if (eWalk == Walk::Depth || eWalk == Walk::DepthSkinned)
            REN_fn_vDrawElementDepth(p, pstRecord, pVisual, &stKey, ulKind);
        else
            REN_fn_vDrawElementCaster(p, pstRecord, pVisual, &stKey);
    }
}

bool Drawable(const REN_st_RendererState* p, const GAO_st_Visual* pVisual)
{
    // Checked before BeginVisual, which uses the visual without checks of its own. The walks also
    // rely on the geometry pointer tested here.
    return p && pVisual && pVisual->m_pGeometry && pVisual->m_pGeometry->m_astElements && REN_fn_poDeviceDriver();
}

}  // namespace

void MTH_fn_vMatrixToRows3x4(const MTH_st_Matrix* pstMatrix, f32 afRows[3][4])
{
    // Row j collects column j of the matrix, so m[3][0] ends up as the fourth value of row 0. The
    // matrix's fourth column is dropped.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            afRows[j][i] = pstMatrix->m[i][j];
}

void REN_fn_vDrawVisualDepth(REN_st_RendererState* p, GAO_st_Visual* pVisual, u32 ulKind)
{
    if (!Drawable(p, pVisual))
        return;
    // Handed over before the fade limits are tested, as the skinned form tests them itself.
    if (Skinned(pVisual)) {
        REN_fn_vDrawVisualDepthSkinned(pVisual, p, ulKind);
        return;
    }
    // A visual faded to 60000, about 0.92, is left out of the prepass but still drawn by the other
    // kinds. Below 9 no kind draws it.
    if (pVisual->m_uwFadedAlpha < kFadeVisible || (ulKind == REN_C_ulDepthPrepass && pVisual->m_uwFadedAlpha < kFadeOpaque))
        return;
    REN_st_DrawContext stKey;
    const f32 fAlpha = BeginVisual(p, pVisual, &stKey, VisualKeyBits(pVisual, false) | REN_C_ulKey2NoColour,
                                   ulKind != REN_C_ulDepthBeforeBlend);
    stKey.m_ucPassFlags = REN_C_ucPassDepthOnly;
    GDRV_cl_Driver* d = REN_fn_poDeviceDriver();
    const u8 ucLod = pVisual->m_ucCurrentLod;
    const u8 ucFading = pVisual->m_ucBlendLod;
    // A fading level equal to the current one is no cross-fade; drawing it twice would gain
    // nothing.
    const bool bCrossFade = ucFading != GDRV_C_ucNoLod && ucFading != ucLod;
    // A LOD cross-fade draws both levels, each a little behind the last.
    for (u32 ulRun = 0; ulRun < (bCrossFade ? 2u : 1u); ++ulRun) {
        const u32 ulLod = ulRun == 0 ? ucLod : ucFading;
        // The current level keeps its full alpha, while the fading one is scaled by the blend
        // factor. Its elements thus become see-through, and are skipped once they are faint
        // enough.
        const f32 fWeight = ulRun == 0 ? 1.0f : pVisual->m_fLodBlend;
        // Only the low byte of the product is pushed: level 0 gives 0, level 1 gives -2500 and so
        // 60, level 2 gives -5000 and so 120.
        if (bCrossFade)
            GDRV_fn_vPushDepthBias(static_cast<u8>(static_cast<s32>(ulLod * -2500.0f) & 0xFF));
        WalkElements(p, pVisual, stKey, fAlpha, Walk::Depth, ulKind, ulLod, fWeight);
        // Balances the push above; the two must stay paired in each run of the loop.
        if (bCrossFade && d)
            d->vPopRenderState(GDRV_C_ulPopDepthBias);
    }
}

void REN_fn_vDrawVisualDepthSkinned(GAO_st_Visual* pVisual, REN_st_RendererState* p, u32 ulKind)
{
    if (!Drawable(p, pVisual) || (pVisual->m_ulFlags & GAO_C_ulVisual200))
        return;
    if (pVisual->m_uwFadedAlpha < kFadeVisible || (ulKind == REN_C_ulDepthPrepass && pVisual->m_uwFadedAlpha < kFadeOpaque))
        return;
    REN_st_DrawContext stKey;
    const f32 fAlpha = BeginVisual(p, pVisual, &stKey, VisualKeyBits(pVisual, true) | REN_C_ulKey2NoColour,
                                   ulKind != REN_C_ulDepthBeforeBlend);
    stKey.m_ucPassFlags = REN_C_ucPassDepthOnly;
    // Skinned visuals draw just their current level, with full weight and no depth bias.
    WalkElements(p, pVisual, stKey, fAlpha, Walk::DepthSkinned, ulKind, pVisual->m_ucCurrentLod, 1.0f);
}

void REN_fn_vDrawElementDepth(REN_st_RendererState* p, const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual,
                              const REN_st_DrawContext* pstCaller, u32 ulKind)
{
    if (!p || !pVisual || !pstCaller)
        return;
    // A copy, so the mesh, stream and row bits of this element do not reach the next one through
    // the caller's key. The caller's original is passed on as well, for restoring its no-colour
    // bit.
    REN_st_DrawContext stKey = *pstCaller;
    // On false no element transform has been set, so leaving without EndElement is correct.
    if (!BeginElement(p, pstRecord, pVisual, &stKey, true, true))
        return;
    if (RigidWalk(pVisual))
        DrawDepthRigid(p, pstRecord, pVisual, stKey, pstCaller, ulKind);
    else
        DrawDepthSkinned(p, pstRecord, pVisual, stKey, pstCaller, ulKind);
    EndElement(p, pstRecord, pVisual);
}

// The scene pass hands over an element of the visual's current level by
// its index; the visual's key and alpha come from the visual.
void REN_fn_vDrawElementDepth(REN_st_RendererState* p, GAO_st_Visual* pVisual, u32 ulElement, u32 ulKind)
{
    if (!Drawable(p, pVisual) || ulElement >= pVisual->m_pGeometry->m_ucElementCount)
        return;
    GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
    // The same record layout as in WalkElements: the elements of one level follow those of the
    // level before.
    const u32 ulIndex = ulElement + u32(pGeometry->m_ucElementCount) * pVisual->m_ucCurrentLod;
    if (ulIndex >= pGeometry->m_ucRecordCount)
        return;
    REN_st_DrawContext stKey;
    const bool bSkinned = Skinned(pVisual);
    // Fills in the object alpha for the whole visual; the element's share is multiplied in below,
    // so the order of the two steps matters.
    const f32 fAlpha = BeginVisual(p, pVisual, &stKey, VisualKeyBits(pVisual, bSkinned) | REN_C_ulKey2NoColour, true);
    stKey.m_ucPassFlags = REN_C_ucPassDepthOnly;
    p->m_fObjectAlpha = fAlpha * ElementAlpha(pVisual, ulElement);
    p->m_ucElement = static_cast<u8>(ulElement);
    p->m_ucElementLod = static_cast<u8>(ulIndex);
    p->m_ucMorphSet = 255;
    if (bSkinned) {
        u8 aucMorphSets[256];
        REN_fn_vGetElementMorphSets(pVisual, aucMorphSets, pGeometry->m_ucElementCount);
        // The sets are fetched for all elements and one is picked, then bound before the draw
        // copies the key.
        p->m_ucMorphSet = aucMorphSets[ulElement];
        BindMorphSet(p, pVisual, &stKey);
    }
    REN_fn_vDrawElementDepth(p, &pGeometry->m_astElements[ulIndex], pVisual, &stKey, ulKind);
}

// Key word 2 of a caster: the shadow-map form, parallel for the sun, no
// colour output into a depth texture.
static u32 CasterKeyWord(const REN_st_RendererState* p, const GAO_st_Visual* pVisual, u32 ulMode)
{
    // Starts from the same visual bits as the depth passes, so rigid and skinned casters share
    // this word.
    u32 ulWord2 = REN_C_ulKey2ShadowMap | VisualKeyBits(pVisual, false);
    if (ulMode == REN_C_ulCasterParallel)
        ulWord2 |= REN_C_ulKey2ParallelShadow;
    if (p->m_bShadowDepthTexture)
        ulWord2 |= REN_C_ulKey2NoColour;
    return ulWord2;
}

void REN_fn_vDrawCaster(REN_st_RendererState* p, GAO_st_Visual* pVisual, u32 ulMode)
{
    // A skinned caster keeps its own, lower fade limit.
    if (pVisual && Skinned(pVisual)) {
        REN_fn_vDrawSkinnedCaster(p, pVisual, ulMode);
        return;
    }
    // A rigid visual stops casting as soon as it fades below 63505, about 0.977, whereas a skinned
    // one casts down to 9.
    if (!Drawable(p, pVisual) || pVisual->m_uwFadedAlpha < kFadeOpaque)
        return;
    REN_st_DrawContext stKey;
    const f32 fAlpha = BeginVisual(p, pVisual, &stKey, CasterKeyWord(p, pVisual, ulMode), false);
    GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
    u32 ulLod = pVisual->m_ucCurrentLod;
    // A positive option replaces the current level, limited to the last one the geometry has: 3
    // with two levels gives level 1. A level count of 0 gives level 0, and an option of 0 or less
    // keeps the current level.
    if (const s32 lStart = ENG_al_OptionValues[ENG_eOption_EnvStartingMeshLOD]; lStart > 0)
        ulLod = std::min<u32>(static_cast<u32>(lStart), pGeometry->m_ucLodCount ? pGeometry->m_ucLodCount - 1u : 0u);
    WalkElements(p, pVisual, stKey, fAlpha, Walk::Caster, 0, ulLod, 1.0f);
}

void REN_fn_vDrawSkinnedCaster(REN_st_RendererState* p, GAO_st_Visual* pVisual, u32 ulMode)
{
    if (!Drawable(p, pVisual) || pVisual->m_uwFadedAlpha < kFadeVisible)
        return;
    REN_st_DrawContext stKey;
    const f32 fAlpha = BeginVisual(p, pVisual, &stKey, CasterKeyWord(p, pVisual, ulMode), false);
    // Uses the visual's current level; the starting-level option applies to rigid casters alone.
    WalkElements(p, pVisual, stKey, fAlpha, Walk::CasterSkinned, 0, pVisual->m_ucCurrentLod, 1.0f);
}

void REN_fn_vDrawElementCaster(REN_st_RendererState* p, const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual,
                               const REN_st_DrawContext* pstCaller)
{
    if (!p || !pVisual || !pstCaller)
        return;
    REN_st_DrawContext stKey = *pstCaller;
    if (!BeginElement(p, pstRecord, pVisual, &stKey, true, false))
        return;
    const GDRV_st_Mesh* pMesh = pstRecord->m_pstMesh;
    const bool bFaded = p->m_fObjectAlpha < kFadedAlpha;
    const bool bSkinned = !RigidWalk(pVisual);
    bool bReady = false;  // the default caster shader is bound
    CasterAlphaRun stRun;
    Batch stBatch;
    if (pMesh->m_ucSubMeshCount) {
        const u32 ulFirst = CasterCull(KindOf(pstRecord, pMesh->m_astSubMeshes[0], bFaded));
        // REN_C_ulNoShadowCull is a marker and not a device cull mode, so the batch starts from
        // the default instead.
        stBatch.m_ulCull = ulFirst == REN_C_ulNoShadowCull ? D3DCULL_CW : ulFirst;
    }
    for (u32 s = 0; s < pMesh->m_ucSubMeshCount; ++s) {
        const GDRV_st_SubMesh& stSub = pMesh->m_astSubMeshes[s];
        const SubMeshKind st = KindOf(pstRecord, stSub, bFaded);
        const u32 ulCull = CasterCull(st);
        p->m_ucSubMesh = static_cast<u8>(s);
        // Such a sub-mesh casts no shadow. The open run is flushed, because leaving out its
        // indices would break the unbroken range that one draw needs.
        if (ulCull == REN_C_ulNoShadowCull) {
            stBatch.Flush(pVisual, bReady);
            continue;
        }
        if (bSkinned) {
            UploadBones(p, pVisual, stSub, &stKey);
            if (st.m_bSpecial) {
                DrawCasterSpecial(p, pMesh, stSub, st, pVisual, stKey, pstCaller, bFaded, true, &stRun);
                // The special draw may have bound another shader, so the next plain sub-mesh must
                // prepare the default one again.
                bReady = false;
                continue;
            }
            // The preparation is kept across consecutive plain sub-meshes; only their bones change
            // in between.
            if (!bReady)
                bReady = PrepareDefault(p, pVisual, stKey);
            if (bReady) {
                REN_fn_vSetDeviceState(D3DRS_CULLMODE, ulCull);
                REN_fn_vDrawIndexedRange(pMesh, &stSub, pVisual);
            }
            continue;
        }
        if (!st.m_bSpecial) {
            // The pending run has to be drawn with its old cull mode before the new one is stored
            // in the batch.
            if (stBatch.m_ulCount && stBatch.m_ulCull != ulCull)
                stBatch.Flush(pVisual, bReady);
            if (stBatch.m_ulCount == 0) {
                stBatch.m_ulCull = ulCull;
                if (!bReady)
                    bReady = PrepareDefault(p, pVisual, stKey);
            }
            // Plain sub-meshes use the default caster shader, so a remembered alpha-test shader no
            // longer counts as bound.
            stRun.End();
            stBatch.Add(stSub);
            continue;
        }
        stBatch.Flush(pVisual, bReady);
        DrawCasterSpecial(p, pMesh, stSub, st, pVisual, stKey, pstCaller, bFaded, false, &stRun);
        bReady = false;
    }
    stBatch.Flush(pVisual, bReady);
    EndElement(p, pstRecord, pVisual);
}

void REN_fn_vDrawElementSceneDepth(REN_st_RendererState* p, const GDRV_st_GeometryElement* pstRecord,
                                   GAO_st_Visual* pVisual, const REN_st_DrawContext* pstCaller)
{
    // Scene depth holds opaque elements only: any alpha below 1 ends the draw before the device is
    // touched.
    if (!p || !pVisual || !pstCaller || p->m_fObjectAlpha < 1.0f)
        return;
    REN_st_DrawContext stKey = *pstCaller;
    if (!BeginElement(p, pstRecord, pVisual, &stKey, false, false))
        return;
    GDRV_cl_Driver* d = REN_fn_poDeviceDriver();
    const GDRV_st_Mesh* pMesh = pstRecord->m_pstMesh;
    const f32 fVisualAlpha = pVisual->m_uwFadedAlpha / 65025.0f;
    const bool bSkinned = !RigidWalk(pVisual);
    // The rigid path saves the alpha-test state here and restores it after the loop, so the push
    // and pop must keep the same condition.
    if (!bSkinned)
        d->vPushRenderState(D3DRS_ALPHATESTENABLE);
    for (u32 s = 0; s < pMesh->m_ucSubMeshCount; ++s) {
        const GDRV_st_SubMesh& stSub = pMesh->m_astSubMeshes[s];
        // Fading is passed as false, since the alpha was already found to be at least 1.
        const SubMeshKind st = KindOf(pstRecord, stSub, false);
        p->m_ucSubMesh = static_cast<u8>(s);
        // Purely blended sub-meshes leave no depth; one that is also alpha-tested does, for the
        // pixels that pass its test.
        if (st.m_bBlended && !st.m_bAlphaTested)
            continue;
        bool bSet = false;
        if (bSkinned) {
            // Skinned sub-meshes with a deformation graph are left out unless their layer carries
            // the SHC_C_ulW0Blend3One flag.
            if ((st.m_ulGraphBits & SHD_C_ulVersionDeformation) &&
                !(st.m_pstLayer && (st.m_pstLayer->m_ulFlags & SHC_C_ulW0Blend3One)))
                continue;
            REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
            UploadBones(p, pVisual, stSub, &stKey);
            // Without a graph material the sub-mesh keeps the shaders last
            // bound; a failed set-up skips it.
            bSet = !st.m_pstGraph || SetupFull(p, st.m_pstMaterial, pVisual, stKey);
        } else {
            // Effects that need the full material go through the graph directly. Other graph
            // materials do so only when their object parameters yield a key bit.
            if (st.m_ulGraphBits & (SHD_C_ulVersionEasyMorph | kGraphNeedsFull)) {
                stKey.m_aulSeed[3] |= kKey3ThroughGraph;
            } else if (st.m_pstGraph) {
                const u32 ulBit = REN_fn_ulSetObjectParams(st.m_pstMaterial, pVisual, p,
                                                           MAT_C_ulParamBlockA | MAT_C_ulParamBlockB);
                if (ulBit)
                    stKey.m_aulSeed[3] |= ulBit | kKey3ThroughGraph;
            }
            // Without a material there is nothing to set up, and a rigid sub-mesh is skipped.
            bSet = st.m_pstMaterial && SetupFull(p, st.m_pstMaterial, pVisual, stKey);
        }
        if (bSet) {
            if (st.m_bAlphaTested && p->m_fObjectAlpha >= 1.0f) {
                const u32 ulRef = LayerAlphaRef(st.m_pstLayer);
                REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, TRUE);
                d->vSetAlphaFunc(D3DCMP_GREATER, ulRef);
                // The reference is passed on the 0 to 1 scale, 128 becoming about 0.502, together
                // with the visual's fade.
                REN_fn_vUploadAlphaScale(static_cast<f32>(ulRef) / 255.0f, fVisualAlpha);
                REN_fn_vDrawIndexedRange(pMesh, &stSub, pVisual);
                REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
            } else {
                REN_fn_vDrawIndexedRange(pMesh, &stSub, pVisual);
            }
        }
        // The key is shared by the sub-meshes of this element, so the two entry bits are cleared
        // before the next one sets its own.
        stKey.m_aulSeed[3] &= ~(kKey3Entry7 | kKey3Entry5);
    }
    if (!bSkinned)
        d->vPopRenderState(D3DRS_ALPHATESTENABLE);
    // Restores the visual's transform in all cases, which covers the element transform that
    // BeginElement may have set.
    REN_fn_vSetObjectTransform(pVisual, 255, p);
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
    REN_fn_vSetDeviceState(D3DRS_ZENABLE, TRUE);
}

// The scene pass hands over an element of the visual's current level by
// its index, with the transform and draw time already set.
void REN_fn_vDrawElementSceneDepth(REN_st_RendererState* p, GAO_st_Visual* pVisual, u32 ulElement)
{
    if (!Drawable(p, pVisual) || ulElement >= pVisual->m_pGeometry->m_ucElementCount)
        return;
    GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
    const u32 ulIndex = ulElement + u32(pGeometry->m_ucElementCount) * pVisual->m_ucCurrentLod;
    if (ulIndex >= pGeometry->m_ucRecordCount)
        return;
    REN_st_DrawContext stKey{};
    stKey.m_aulSeed[0] = 1;
    // The key is built here without BeginVisual, so the no-palette flag that decides between rigid
    // and skinned drawing is the one an earlier set-up left on the visual.
    stKey.m_aulSeed[2] = VisualKeyBits(pVisual, true);
    // Only the element's own alpha counts here, not the visual's fade. An element below 1 is then
    // turned away by the draw it is handed to.
    p->m_fObjectAlpha = ElementAlpha(pVisual, ulElement);
    p->m_ucElement = static_cast<u8>(ulElement);
    p->m_ucElementLod = static_cast<u8>(ulIndex);
    REN_fn_vDrawElementSceneDepth(p, &pGeometry->m_astElements[ulIndex], pVisual, &stKey);
}
