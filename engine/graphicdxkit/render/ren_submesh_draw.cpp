// The immediate draw of one sub-mesh through every layer of its material,
// and the steps it shares with the bucket draw: stencil marks, the element's
// palette, layer set-up, the draw call of a range and the morph targets.
#include "engine/graphicdxkit/render/ren_object_draw.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_tile_sets.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_buckets.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/render/ren_text_mesh.h"
#include "engine/graphicdxkit/shaders/mat_graph_setup.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/gao_display_table.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_world.h"

#include <cstring>

// Draws one sub-mesh at once through the layers of its material, or hands a blended one to a
// bucket for a later draw. The full draw copies the caller's request into a SubMeshDraw and passes
// it through fixed steps: material, stencil, alpha test or deferral, palette, pair blending,
// layers, undo. Each layer adds a LayerDraw, and the key bits the steps set in the seed words
// steer the shader set-up. The steps share the driver's render states, the draw alpha and
// MAT_g_stShell, so their order matters. A REN_st_LayerReuse record lets the next sub-mesh skip
// its set-up while the driver's change count stands still.
MAT_st_Material* REN_g_pstParticleOverrideMaterial = nullptr;
// Consulted by BeginSecondPass only when neither the state's second-pass material nor the override
// material above is set; the state's own second-pass graph comes last.
SHD_st_GraphMaterial* REN_g_pstParticleOverrideGraph = nullptr;

namespace {

constexpr u32 kColourStreamStride = 4;

// Key bits of this draw (word, bit).
constexpr u32 kKey3ParamsA = 1u << 6;
// REN_fn_vDrawSingleSubMesh sets the same three bits of word 3 as literal shifts by 6, 11 and 16,
// so a change to one of these constants has to be made there as well.
constexpr u32 kKey3DrawTimeParam = 1u << 11;
constexpr u32 kKey3ParamsB = 1u << 16;
constexpr u32 kKey2Shell = 0x100;
constexpr u32 kKey2ScreenShellDepth = 0x100000;
constexpr u32 kKey2ScreenShell = 0x200000;
// What the second pass clears: word 0 bits 1 and 27, word 2 bits 0, 1, 8,
// 11, 12 and 18, word 3 bit 9; mode 3 takes word 3's pass type 0x18.
constexpr u32 kSecondClear0 = 0x8000002;
// Bit 8 of this mask is kKey2Shell, so a shell bit still in the seed does not reach the second
// pass; SetUpShellPass sets it again for a shell of its own.
constexpr u32 kSecondClear2 = 0x41903;
constexpr u32 kSecondClear3 = 0x200;
// With the value below this covers the low six bits of word 3, which end as 0x18 whatever they
// held: 0x25 and 0x3F both become 0x18, while the bits above them stay.
constexpr u32 kMode3Clear3 = 0x27;
constexpr u32 kMode3Set3 = 0x18;

// Fixed vertex registers of the shells.
constexpr u32 kRegisterShellVector = 110;
// Four registers are written from here, 119 to 122, which ends right below the projection's 123 to
// 126. Neither block can grow or move without the other.
constexpr u32 kRegisterShellWorldView = 119;
constexpr u32 kRegisterShellProjection = 123;
// The per-object parameter blocks and the tile block start at these entries
// of the driver's vertex register table (levels 2.0 and above only: the
// lower levels have no room for them).
constexpr u32 kMapParamBlock = 10;
constexpr u32 kMapTileRegister = 13;
constexpr u32 kMapTileBlock = 14;
// The two sizes count registers of four floats, not table entries. Each is both the row count of
// its array and the number of registers sent, so a new row needs a new size.
constexpr u32 kParamBlockA = 7;
constexpr u32 kParamBlockB = 5;
// Pixel registers of the tile constants.
constexpr u32 kPixelTileWorldView = 16;
// The tile constants fill pixel registers 16 to 22 without a gap: three rows of world-view, two of
// offsets, one of scales and one of parameters.
constexpr u32 kPixelTileOffsets = 19;
constexpr u32 kPixelTileScales = 21;
constexpr u32 kPixelTileParams = 22;
constexpr u32 kReflectionStage = 6;

void SetSampler(u32 ulStage, D3DSAMPLERSTATETYPE eType, u32 ulValue)
{
    if (GDRV_cl_Driver* p = REN_fn_poDeviceDriver())
        p->vSetSamplerState(ulStage, eType, ulValue);
}

// The count is in registers of four floats, so pf must point at four times as many values: a count
// of 3 reads 12 floats.
void SetVS(u32 ulRegister, const f32* pf, u32 ulCount)
{
    GDRV_fn_vSetVertexShaderConstants(ulRegister, pf, ulCount);
}

void SetPS(u32 ulRegister, const f32* pf, u32 ulCount)
{
    GDRV_fn_vSetPixelShaderConstants(ulRegister, pf, ulCount);
}

// A register of the driver's vertex table where the level has room for the
// blocks (vertex-shader level 2.0 and above); -1 otherwise.
s32 BlockRegister(u32 ulEntry)
{
    // Callers treat a negative result as "do not upload", which covers both a level without room
    // and a table entry that is itself negative.
    return GDRV_g_lVertexShaderLevel >= 3 ? GDRV_g_alVertexConstantMap[ulEntry] : -1;
}

bool AlphaTestedOpaque(const MAT_st_Material* pstMaterial, const REN_st_RendererState* pstState)
{
    // Partial transparency rules the alpha test out: at an object alpha of 1.0 a flagged material
    // is tested, at 0.99 it is not, and AlphaTestOrDefer then goes on to the blending flags.
    return (pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth) && pstState->m_fObjectAlpha >= 1.0f;
}

// ---- the per-object parameter blocks ----

GAO_st_DisplayEntry* DisplayEntryOf(const GAO_st_Visual* pVisual)
{
    // Null when no world is current. The parameter blocks accept that and send zeros with a marker
    // instead of the entry's values.
    WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    return pWorld ? GAO_fn_pstGetDisplayEntry(pVisual, &pWorld->m_stObjectDisplay) : nullptr;
}

void UploadParamBlock(const f32 (*aaf)[4], u32 ulCount)
{
    const s32 lRegister = BlockRegister(kMapParamBlock);
    if (lRegister >= 0)
        SetVS(static_cast<u32>(lRegister), &aaf[0][0], ulCount);
}

// Block A of materials flagged 0x20000.
void UploadParamsA(const MAT_st_Material* pstMaterial, const GAO_st_DisplayEntry* pstEntry, f32 fGameTime)
{
    const f32* p = pstMaterial->m_afParams;
    // Zeroed first, so that without a display entry each v term below is a defined 0. The shader
    // can tell this from real zeros by the last value of the first row, 1 with an entry and -1
    // without.
    f32 v[GAO_C_ulDisplayValues] = {};
    if (pstEntry)
        std::memcpy(v, pstEntry->m_afValues, sizeof v);
    // The position of each value is the contract with the shader, since the rows go to consecutive
    // registers as they stand. The second value of row 0 is -100 only for a mirrored entry; an
    // unmirrored or absent one gives 100.
    const f32 aaf[kParamBlockA][4] = {
        {fGameTime, pstEntry && pstEntry->m_bMirrored ? -100.0f : 100.0f, v[7], pstEntry ? 1.0f : -1.0f},
        {p[12], p[13], p[3], v[6]},
        {p[4], p[6], p[5], p[10]},
        {p[7], p[9], p[8], v[14]},
        {v[11], v[12], v[13], p[11]},
        {v[17], v[18], v[19], v[20]},
        {p[15], p[14], 0.0f, 0.0f},
    };
    UploadParamBlock(aaf, kParamBlockA);
}

// Block B of materials flagged 0x80000.
void UploadParamsB(const MAT_st_Material* pstMaterial, const GAO_st_DisplayEntry* pstEntry, f32 fGameTime)
{
    const f32* p = pstMaterial->m_afParams;
    f32 v[GAO_C_ulDisplayValues] = {};
    if (pstEntry)
        std::memcpy(v, pstEntry->m_afValues, sizeof v);
    // The products with v[12] become 0 without a display entry, so the material's p[5] and p[6]
    // have no effect then. Unlike block A, row 0 holds a fixed 100 with no mirrored case.
    const f32 aaf[kParamBlockB][4] = {
        {fGameTime, 100.0f, v[4], pstEntry ? 1.0f : -1.0f},
        {p[2], p[3], p[4], p[1]},
        {v[5], v[6], p[5] * v[12], p[6] * v[12]},
        {v[10], v[11], p[9], p[10]},
        {v[7], v[8], v[9], 0.0f},
    };
    UploadParamBlock(aaf, kParamBlockB);
}

// ---- tiled visuals ----

// The tile constants of the world's current tile set; nothing without one.
void UploadTileConstants(const REN_st_RendererState* pstState, const GAO_st_Visual* pVisual)
{
    static f32 s_fTileScale = 0.0f;  // taken once, on the first tiled draw of the run
    const GDRV_st_TileSet* pstSet = REN_fn_pstCurrentTileSet();
    if (!pstSet)
        return;
    const f32 T = pstSet->m_uwTileTotal;
    // REN_fn_pstCurrentTileSet only returns sets whose row length and tile total are not zero,
    // which this integer division and 1 / T below rely on. A remainder is dropped: a total of 70
    // with a row length of 8 gives 8.
    const u32 c = pstSet->m_uwTileTotal / pstSet->m_uwRowLength;
    const f32 fRange = (static_cast<f32>(pstSet->m_uwEnd) - static_cast<f32>(pstSet->m_uwStart)) * pstSet->m_fScale;
    // An empty range gives 0 instead of a division by zero. With a start of 10, an end of 20 and a
    // scale of 0.5 the range is 5 and K is 0.2.
    const f32 K = fRange != 0.0f ? 1.0f / fRange : 0.0f;

    // Takes the first three rows, twelve floats, as they lie in memory. SetScreenShellProjection
    // in contrast transposes the same matrix before sending it.
    f32 aafWorldView[3][4];
    std::memcpy(aafWorldView, pstState->m_mWorldView.m, sizeof aafWorldView);
    SetPS(kPixelTileWorldView, &aafWorldView[0][0], 3);
    // Zero means "not taken yet". A total of 64 with a row length of 8 gives 8 * 1.1 = 8.8, which
    // goes out below as 1 / 8.8, about 0.114.
    if (s_fTileScale == 0.0f)
        s_fTileScale = static_cast<f32>(c) * 1.1f;
    // Three pairs of rows, each pair for two of the three axes: y and z, x and z, x and y. The x
    // and y places carry 1 / T, the z places carry K.
    const f32 aafBlock[6][4] = {{0, 1 / T, 0, 0}, {0, 0, K, 0}, {1 / T, 0, 0, 0},
                                {0, 0, K, 0}, {1 / T, 0, 0, 0}, {0, 1 / T, 0, 0}};
    if (const s32 lBlock = BlockRegister(kMapTileBlock); lBlock >= 0)
        SetVS(static_cast<u32>(lBlock), &aafBlock[0][0], 6);
    REN_fn_vUploadTileRegister(pstSet);

    // What a channel without a layer sends: offsets of 1 and a scale of 0. All four channels keep
    // these when the tile has no record, so values of the tile drawn before do not linger in the
    // registers.
    f32 aafOffsets[2][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
    f32 afScales[4] = {};
    // A tile index at or past the set's count, or a set without tiles, gives null; the loop below
    // then does not run and the defaults are sent.
    const GDRV_st_TileRecord* pstTile =
        pstSet->m_astTiles && pVisual->m_ucTile < pstSet->m_uwTileCount ? &pstSet->m_astTiles[pVisual->m_ucTile] : nullptr;
    for (u32 i = 0; pstTile && i < 4; ++i) {
        const u8 ucLayer = pstTile->m_aucLayers[i];
        // 255 marks an unused channel. The count test also stops any other index that lies outside
        // the layer table before it is read.
        if (ucLayer == 255 || ucLayer >= pstSet->m_ucLayerCount || !pstSet->m_astLayers)
            continue;
        // Packed by component: the first register takes the first offset of all four layers, the
        // second register their second offset, so column i belongs to channel i in both as well as
        // in the scales.
        aafOffsets[0][i] = pstSet->m_astLayers[ucLayer].m_afOffset[0];
        aafOffsets[1][i] = pstSet->m_astLayers[ucLayer].m_afOffset[1];
        afScales[i] = static_cast<f32>(pstSet->m_astLayers[ucLayer].m_lScale);
    }
    SetPS(kPixelTileOffsets, &aafOffsets[0][0], 2);
    SetPS(kPixelTileScales, afScales, 1);
    const f32 afParams[4] = {0.5f, 0.5f, 0.05f, 1.0f / s_fTileScale};
    SetPS(kPixelTileParams, afParams, 1);
}

// ---- the second pass's overrides ----

// What the second pass changed for one layer, given back afterwards.
struct SecondPassOverride {
    // 0 is the state's second-pass material, 1 the particle override material, 2 the particle
    // override graph and 3 the state's second-pass graph. Modes 0 and 1 fill the slot fields
    // below, modes 2 and 3 the graph fields, never both.
    u32 m_ulMode = 0;
    MAT_st_Material* m_pstDrawn = nullptr;  // the material whose layer is set up
    MAT_st_TextureSlot* m_pstSlot = nullptr;
    TEX_st_Texture* m_pstSavedTexture = nullptr;
    // Filter, address and anisotropy, in that order; LendFirstTexture writes them and
    // EndSecondPass reads them by the same indices.
    u8 m_aucSavedSettings[3] = {};
    MAT_st_Material* m_pstGraphOwner = nullptr;
    SHD_st_GraphMaterial* m_pstSavedGraph = nullptr;
};

// Shows the material's first texture through an override material's first
// layer: its slot 0 borrows the texture (one reference) with its addressing
// and filter settings.
void LendFirstTexture(SecondPassOverride* pst, MAT_st_Material* pstOverride, MAT_st_Material* pstMaterial)
{
    MAT_st_TextureSlot* pstTo =
        pstOverride->m_ucLayerCount ? MAT_fn_pstFindLayerTexture(&pstOverride->m_pstLayers[0], 0) : nullptr;
    MAT_st_TextureSlot* pstFrom =
        pstMaterial->m_ucLayerCount ? MAT_fn_pstFindLayerTexture(&pstMaterial->m_pstLayers[0], 0) : nullptr;
    // Leaving here keeps m_pstSlot null, which is how EndSecondPass knows that no slot has to be
    // restored. The two slots are the same one when the override is the drawn material itself.
    if (!pstTo || !pstFrom || pstTo == pstFrom)
        return;
    // A texture that already overrides the source slot wins over the slot's own, so the second
    // pass shows what the first pass showed.
    TEX_st_Texture* pstTexture =
        pstFrom->m_stHolder.m_pstOverride ? pstFrom->m_stHolder.m_pstOverride : REN_fn_pGetSlotTexture(pstFrom);
    // A texture whose count is full is not lent: the slot keeps its own.
    if (pstTexture && !TEX_fn_bAddTextureReference(pstTexture))
        return;
    // Everything is saved after the reference is taken and before the slot changes; a refusal
    // above therefore leaves nothing to undo. A null texture is lent too and merely needs no
    // release later.
    pst->m_pstSlot = pstTo;
    pst->m_pstSavedTexture = pstTo->m_stHolder.m_pstOverride;
    pst->m_aucSavedSettings[0] = pstTo->m_ucFilter;
    pst->m_aucSavedSettings[1] = pstTo->m_ucAddress;
    pst->m_aucSavedSettings[2] = pstTo->m_ucAnisotropy;
    pstTo->m_stHolder.m_pstOverride = pstTexture;
    REN_fn_vCopyTextureSlotState(pstTo, pstFrom);
}

// Chooses the second pass's mode and applies its overrides; the material
// whose layer is then set up.
MAT_st_Material* BeginSecondPass(SecondPassOverride* pst, REN_st_RendererState* pstState, MAT_st_Material* pstMaterial,
                                 REN_st_DrawContext* pstRequest)
{
    // These are the seed words of the draw's own copy of the request, so the bits cleared here do
    // not reach the caller. It runs once for each layer, and clearing the same bits again changes
    // nothing.
    u32* w = pstRequest->m_aulSeed;
    MAT_st_Material* pstOverride = pstState->m_pstSecondPassMaterial;
    pst->m_ulMode = 0;
    // The order of choice is the state's material, the particle material, the particle graph, the
    // state's graph; the first one present wins. If even the last is null, the material draws with
    // no graph of its own in mode 3.
    if (!pstOverride) {
        pstOverride = REN_g_pstParticleOverrideMaterial;
        pst->m_ulMode = 1;
    }
    pst->m_pstDrawn = pstMaterial;
    if (pstOverride) {
        LendFirstTexture(pst, pstOverride, pstMaterial);
        pst->m_pstDrawn = pstOverride;
    } else {
        SHD_st_GraphMaterial* pstGraph = REN_g_pstParticleOverrideGraph;
        pst->m_ulMode = 2;
        if (!pstGraph) {
            pstGraph = pstState->m_pstSecondPassGraph;
            pst->m_ulMode = 3;
            w[3] = (w[3] & ~kMode3Clear3) | kMode3Set3;
        }
        pst->m_pstGraphOwner = pstMaterial;
        pst->m_pstSavedGraph = pstMaterial->m_pstGraph;
        // A graph whose count is full is not lent: the pass draws as with none.
        if (pstGraph && !SHD_fn_bHoldGraphMaterial(pstGraph))
            pstGraph = nullptr;
        // The graph is swapped inside the material itself, which other visuals may share.
        // EndSecondPass must therefore run before the material is used for anything else.
        pstMaterial->m_pstGraph = pstGraph;
    }
    w[0] &= ~kSecondClear0;
    w[2] &= ~kSecondClear2;
    w[3] &= ~kSecondClear3;
    // The second pass takes no lights: the list goes together with its count, so that no count is
    // left without a list.
    pstRequest->m_ucLightCount = 0;
    pstRequest->m_ppstLights = nullptr;
    return pst->m_pstDrawn;
}

void EndSecondPass(SecondPassOverride* pst)
{
    if (MAT_st_TextureSlot* pstSlot = pst->m_pstSlot) {
        // The lent texture is read from the slot before the saved one goes back, and released only
        // after that, so the slot never points at a texture whose last reference has gone.
        TEX_st_Texture* pstLent = pstSlot->m_stHolder.m_pstOverride;
        pstSlot->m_stHolder.m_pstOverride = pst->m_pstSavedTexture;
        pstSlot->m_ucFilter = pst->m_aucSavedSettings[0];
        pstSlot->m_ucAddress = pst->m_aucSavedSettings[1];
        pstSlot->m_ucAnisotropy = pst->m_aucSavedSettings[2];
        if (pstLent)
            TEX_fn_vReleaseTexture(pstLent);
    }
    if (MAT_st_Material* pstOwner = pst->m_pstGraphOwner) {
        // Null here when BeginSecondPass found no graph or could not hold it; the saved graph
        // still goes back, but there is no reference to drop. The reset that follows makes a
        // second call harmless.
        SHD_st_GraphMaterial* pstLent = pstOwner->m_pstGraph;
        pstOwner->m_pstGraph = pst->m_pstSavedGraph;
        if (pstLent)
            SHD_fn_vReleaseGraphMaterial(pstLent);
    }
    *pst = SecondPassOverride{};
}

// The second pass's blending by its mode and the drawn material.
void SetSecondPassBlend(u32 ulMode, const MAT_st_Material* pstMaterial)
{
    REN_fn_vSetDrawState(D3DRS_ALPHABLENDENABLE, TRUE);
    REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, FALSE);
    // The second pass is laid over what is already drawn, so it leaves the depth buffer as it
    // found it.
    REN_fn_vSetDrawState(D3DRS_ZWRITEENABLE, FALSE);
    // The tests run from strongest to weakest. Standard blending wins over the inverse destination
    // colour, and ONE with ONE is reached only by a material that has MAT_C_ulAdditive and none of
    // the flags tested before; one with no flag at all adds by its source alpha.
    if (ulMode >= 2)
        REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    else if (pstMaterial->m_ucFlags & MAT_C_ucBlendStandard)
        REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    else if (pstMaterial->m_ulFlags & MAT_C_ulInvDestColour)
        REN_fn_vSetBlendPair(REN_C_ulBlendInvDestColor, D3DBLEND_ONE);
    else if ((pstMaterial->m_ucFlags & MAT_C_ucBlendAdd) || !(pstMaterial->m_ulFlags & MAT_C_ulAdditive))
        REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    else
        REN_fn_vSetBlendPair(D3DBLEND_ONE, D3DBLEND_ONE);
}

// ---- screen shells ----

// The screen shells' own projection for one pass: the view through a 512 x
// 512 viewport with a wider, nearer and slightly smaller projection, kept in
// vertex registers 119 and 123; then the current viewport again.
void SetScreenShellProjection(REN_st_RendererState* pstState, GAO_st_Visual* pVisual)
{
    REN_st_Camera* pCamera = pstState->m_pstCamera;
    // The transforms are made twice in this function. This first round must come before the
    // matrices are read, so that m_mWorldView belongs to the 512 viewport; the round at the end
    // puts the current viewport's back.
    REN_fn_vApply512Viewport(pCamera);
    REN_fn_vSetViewTransforms(nullptr, pstState);
    REN_fn_vSetObjectTransform(pVisual, pstState->m_ucElement, pstState);
    if (pCamera) {
        MTH_st_Matrix mProjection;
        MTH_fn_vPerspectiveProjection(&mProjection, pCamera->m_fFieldOfView, pstState->m_fAspect * 1.7f,
                                      pCamera->m_fNear * 0.6f, pCamera->m_fFar);
        // Only the upper left 3 x 3 part shrinks, so an x scale of 1.0 becomes 0.9 while the terms
        // of the last row and column, on which the perspective divide depends, stay whole.
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c)
                mProjection.m[r][c] *= 0.9f;
        pstState->m_mProjection = mProjection;
        MTH_st_Matrix mT;
        // Transposed, so that each register holds one column of the matrix. The palette's element
        // matrices skip this step because they are kept that way.
        MTH_fn_vTransposeMatrix(&pstState->m_mWorldView, &mT);
        SetVS(kRegisterShellWorldView, &mT.m[0][0], 4);
        MTH_fn_vTransposeMatrix(&mProjection, &mT);
        SetVS(kRegisterShellProjection, &mT.m[0][0], 4);
    }
    // Must follow the register uploads: the shells read registers 119 and 123, while whatever is
    // drawn later relies on the ordinary viewport and transforms.
    REN_fn_vApplyViewport(pstState->m_pstViewport, pCamera);
    REN_fn_vSetViewTransforms(nullptr, pstState);
    REN_fn_vSetObjectTransform(pVisual, pstState->m_ucElement, pstState);
    GDRV_fn_vSetTexture(kReflectionStage, pstState->m_pstReflectionTarget);
}

// The previous sub-mesh's layer set-up holds for this one: the same
// one-layer material, request, time and alpha, and nothing sent since.
bool SetUpAlready(const REN_st_LayerReuse& stPrevious, const MAT_st_Material* pstPreviousMaterial,
                  const MAT_st_Material* pstMaterial, const REN_st_DrawContext& stRequest,
                  const REN_st_RendererState* pstState)
{
    const REN_st_DrawContext& a = stPrevious.m_stRequest;
    const u32 ulChanges = GDRV_fn_ulStateChanges();
    // A count of 0 means that the driver is not counting, which proves nothing. With more than one
    // layer the device would hold the last layer's set-up instead of the first. If the record says
    // 40 and one state was sent since, the count is 41 and the layer is set up again.
    return pstPreviousMaterial == pstMaterial && pstMaterial->m_ucLayerCount == 1 && ulChanges != 0 &&
           stPrevious.m_ulChanges == ulChanges &&
           std::memcmp(a.m_aulSeed, stRequest.m_aulSeed, sizeof a.m_aulSeed) == 0 &&
           a.m_pstAmbient == stRequest.m_pstAmbient && a.m_ppstLights == stRequest.m_ppstLights &&
           a.m_ucLightCount == stRequest.m_ucLightCount && a.m_ucPassFlags == stRequest.m_ucPassFlags &&
           stPrevious.m_fTime == pstState->m_fDrawTime && stPrevious.m_fAlpha == pstState->m_fObjectAlpha;
}

u32 HalvedShellRef(u32 n, u32 ulShellCount)
{
    // Shell 3 of 7 gives 3 * 255 / 8 = 95, halved to 47; shell 7 gives 223, halved to 111. Outer
    // shells thus drop more pixels. The added 1 keeps the divisor from being zero, and for n up to
    // the count the result stays at 127 or below.
    return static_cast<u32>(static_cast<s32>(n * 255 / (ulShellCount + 1)) >> 1);
}

// The pointer inside is never null: it starts with the real function, and
// REN_fn_vSetObjectDrawSeam puts that back when it is given nothing usable.
// REN_fn_lPrepareShellPasses can therefore call it untested.
REN_st_ObjectDrawSeam s_stCalls = {&REN_fn_lBeginShellPasses};

}  // namespace

// ---- shared steps ----

void REN_fn_vSetDrawState(u32 ulState, u32 ulValue)
{
    if (GDRV_cl_Driver* p = REN_fn_poDeviceDriver())
        p->vSetRenderState(ulState, ulValue);
}

// Each push needs one pop of the same state. In the sub-mesh draw bTracker remembers the push of
// the alpha test, and a pair value of 2 that of the blending.
void REN_fn_vPushDrawState(u32 ulState)
{
    if (GDRV_cl_Driver* p = REN_fn_poDeviceDriver())
        p->vPushRenderState(ulState);
}

void REN_fn_vPopDrawState(u32 ulState)
{
    if (GDRV_cl_Driver* p = REN_fn_poDeviceDriver())
        p->vPopRenderState(ulState);
}

void REN_fn_vSetBlendPair(u32 ulSource, u32 ulDest)
{
    REN_fn_vSetDrawState(D3DRS_SRCBLEND, ulSource);
    REN_fn_vSetDrawState(D3DRS_DESTBLEND, ulDest);
    // With separate alpha blending off, the same pair also applies to the alpha channel; a
    // separate pair left by an earlier draw would otherwise stay in force.
    REN_fn_vSetDrawState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
}

void REN_fn_vSetObjectDrawSeam(const REN_st_ObjectDrawSeam* pstCalls)
{
    // The structure is copied, so the caller's own need not outlive the call.
    s_stCalls = pstCalls && pstCalls->m_pfnBeginShellPasses ? *pstCalls : REN_st_ObjectDrawSeam{&REN_fn_lBeginShellPasses};
}

s32 REN_fn_lPrepareShellPasses(GAO_st_Visual* pVisual, MAT_st_Material* pstMaterial)
{
    return s_stCalls.m_pfnBeginShellPasses(pVisual, pstMaterial);
}

bool REN_fn_bSetObjectStencil(const GAO_st_Visual* pVisual)
{
    // True means that the stencil states are on and the caller has to call
    // REN_fn_vClearObjectStencil; false means that none was touched.
    if (!pVisual || !(pVisual->m_ucStencil & GAO_C_ucStencilMarks))
        return false;
    REN_fn_vSetDrawState(D3DRS_STENCILENABLE, TRUE);
    REN_fn_vSetDrawState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    // The whole byte is the reference, flag bits included, so the outline flag lands in the buffer
    // with the mark. Pixels that fail the depth test keep their old value, so only visible parts
    // are marked.
    REN_fn_vSetDrawState(D3DRS_STENCILREF, pVisual->m_ucStencil);
    REN_fn_vSetDrawState(D3DRS_STENCILMASK, 0xFFFFFFFF);
    REN_fn_vSetDrawState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    REN_fn_vSetDrawState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    REN_fn_vSetDrawState(D3DRS_STENCILPASS, REN_C_ulStencilOpReplace);
    REN_fn_vSetDrawState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    return true;
}

void REN_fn_vClearObjectStencil()
{
    REN_fn_vSetDrawState(D3DRS_STENCILENABLE, FALSE);
    // Turning the test off is not enough for later users of the stencil: the write mask was opened
    // to all bits and is closed again here.
    REN_fn_vSetStencilWriteMask(0);
}

void REN_fn_vSetElementPalette(REN_st_DrawContext* pstRequest, const GAO_st_Visual* pVisual,
                               const GDRV_st_SubMesh* pstSubMesh, u32 ulElement, bool bColourStream)
{
    if (!pstRequest || !pVisual)
        return;
    // At most one of the two matrix bits is set afterwards. The visual's no-palette flag wins,
    // then the sub-mesh's bone palette, then the element's own matrix; with none of them both bits
    // are cleared, so a bit from the incoming request cannot survive.
    u32* w = pstRequest->m_aulSeed;
    constexpr u32 kBoth = REN_C_ulKey2ElementMatrix | REN_C_ulKey2BonePalette;
    if (pVisual->m_uwDrawFlags & GAO_C_uwDrawNoPalette) {
        w[2] &= ~kBoth;
    } else if (pstSubMesh && pstSubMesh->m_pstPalette) {
        w[2] = (w[2] & ~REN_C_ulKey2ElementMatrix) | REN_C_ulKey2BonePalette;
        // The external palette counts only if it really has bone matrices; otherwise the visual's
        // own is used, and without either the upload is called with null and a count of 0.
        const GAO_st_MatrixPalette* pstBones =
            pVisual->m_pstExternalPalette && pVisual->m_pstExternalPalette->m_pstBoneMatrices ? pVisual->m_pstExternalPalette
                                                                                              : pVisual->m_pstPalette;
        REN_fn_vUploadBonePalette(pstSubMesh->m_pstPalette, pstBones ? pstBones->m_pstBoneMatrices : nullptr,
                                  pstBones ? pstBones->m_ucBoneCount : 0);
    } else if (ulElement < GAO_fn_ucGetElementMatrixCount(pVisual)) {
        // The palette keeps its element matrices transposed already.
        const s32 lRegister = REN_fn_lVertexRegister(REN_eVertexRegister_ElementMatrix);
        // The count test above guards this index. Three registers hold the 3 x 4 matrix.
        if (lRegister >= 0)
            SetVS(static_cast<u32>(lRegister), &pVisual->m_pstPalette->m_pstElementMatrices[ulElement].m[0][0], 3);
        w[2] = (w[2] & ~REN_C_ulKey2BonePalette) | REN_C_ulKey2ElementMatrix;
    } else {
        w[2] &= ~kBoth;
    }
    GDRV_st_Buffer* pstStream = nullptr;
    u32 ulOffset = 0;
    // The stream is looked up last, so instanced and depth-only draws do not ask for it. Binding
    // stream 1 and setting the key bit belong together: the bit tells the later steps that the
    // colours are there.
    if (bColourStream && (pVisual->m_ulFlags & GAO_C_ulVisualElementStreams) && !(w[2] & REN_C_ulKey2Instancing) &&
        !(w[0] & REN_C_ulKey0DepthOnly) && REN_fn_bGetElementColorStream(pVisual, ulElement, &pstStream, &ulOffset)) {
        if (GDRV_cl_Driver* p = REN_fn_poDeviceDriver())
            p->vSetStreamSource(1, pstStream, ulOffset, kColourStreamStride);
        w[0] |= REN_C_ulKey0ColourStream;
    }
}

bool REN_fn_bDrawsThroughGraph(const MAT_st_Material* pstMaterial)
{
    return pstMaterial && MAT_fn_pstGetGraphMaterial(pstMaterial) != nullptr;
}

// Changes the two copies on the processor side only. The shader sees the new alpha after
// REN_fn_vUploadObjectConstant, which is why the pair steps call that directly afterwards.
void REN_fn_vSetDrawAlpha(REN_st_RendererState* pstState, f32 fAlpha)
{
    if (pstState)
        pstState->m_stObjectConstant[1] = fAlpha;
    MAT_g_fDrawAlpha = fAlpha;
}

void REN_fn_vUploadObjectConstant(const REN_st_RendererState* pstState)
{
    const s32 lConstant = REN_fn_lVertexRegister(REN_eVertexRegister_ObjectConstant);
    if (pstState && lConstant >= 0)
        SetVS(static_cast<u32>(lConstant), pstState->m_stObjectConstant, 1);
}

bool REN_fn_bSetupObjectLayer(u32 ulLayer, MAT_st_Material* pstMaterial, GAO_st_Visual* pVisual,
                              const REN_st_DrawContext* pstRequest, const REN_st_RendererState* pstState, f32 fTime,
                              SHD_st_GraphMaterial* pstForced)
{
    if (!pstRequest || !pstState)
        return false;
    // A request without a light list counts as having no lights, whatever its count says. The set
    // lives on the stack and points at the state's view matrix, so it is good for the length of
    // the call only.
    const MAT_st_LightSet stLights{pstRequest->m_ppstLights, pstRequest->m_ppstLights ? pstRequest->m_ucLightCount : 0u,
                                   &pstState->m_mView};
    return MAT_fn_bSetupLayerForDraw(ulLayer, pstMaterial, pVisual, pstRequest, &stLights, fTime, pstForced);
}

s32 REN_fn_lSetupStandardLayer(u32 ulLayer, MAT_st_Material* pstMaterial, GAO_st_Visual* pVisual,
                               const REN_st_DrawContext* pstRequest, f32 fTime)
{
    if (!pstMaterial || !pstMaterial->m_pstLayers || ulLayer >= pstMaterial->m_ucLayerCount)
        return 0;
    MAT_st_Layer* pstLayer = &pstMaterial->m_pstLayers[ulLayer];
    // A material with its own graph gets only the layer's render states here; the shaders are
    // prepared for the others alone.
    if (pstMaterial->m_pstGraph)
        return MAT_fn_lApplyLayerRenderStates(pstLayer, nullptr, pstRequest);
    // Only the low byte counts, and callers test it against zero: a result of 0x100 would mean
    // failure to them.
    return MAT_fn_lPrepareLayerShaders(pstLayer, pVisual, pstRequest, fTime) & 0xFF;
}

void REN_fn_vDrawMeshRange(const GDRV_st_Mesh* pstMesh, const GDRV_st_SubMesh* pstSubMesh, const GAO_st_Visual* pVisual,
                           u32 ulStartIndex, u32 ulPrimitiveCount)
{
    GDRV_cl_Driver* p = REN_fn_poDeviceDriver();
    if (!p || !pstMesh || !pstSubMesh)
        return;
    // Without an index buffer ulStartIndex is not used; the draw starts at the sub-mesh's lowest
    // vertex. Such a draw is counted only when the device accepts it.
    if (pstMesh->m_pstIndexBuffer) {
        REN_fn_vDrawIndexedRangeAt(pstMesh, pstSubMesh, pVisual, ulStartIndex, ulPrimitiveCount);
    } else if (SUCCEEDED(p->m_pDevice->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(pstSubMesh->m_ucPrimitiveType),
                                                      pstSubMesh->m_uwMinVertex, ulPrimitiveCount))) {
        REN_fn_vCountDraw(ulPrimitiveCount);
    }
}

void REN_fn_vBindMorphOrConstant(REN_st_RendererState* pstState, GAO_st_Visual* pVisual,
                                 REN_st_DrawContext* pstRequest, u32 ulMorphSet, bool bGraph)
{
    if (!pstState || !pstRequest)
        return;
    // 255 stands for "no morph set". The morph targets then take over the whole step, so the
    // object constant is sent here only in the other case.
    if (ulMorphSet != 255) {
        REN_fn_vBindMorphTargets(ulMorphSet, pstState, pVisual, pstRequest);
        return;
    }
    REN_fn_vUploadObjectConstant(pstState);
    // A graph shader may still see the morph flags of the object drawn before, so the register is
    // zeroed and the matching key bits are cleared together.
    if (bGraph) {
        static const f32 s_afZero[4] = {};
        const s32 lFlags = REN_fn_lVertexRegister(REN_eVertexRegister_MorphFlags);
        if (lFlags >= 0)
            SetVS(static_cast<u32>(lFlags), s_afZero, 1);
        pstRequest->m_aulSeed[2] &= ~REN_C_ulKey2MorphMask;
    }
}

u32 REN_fn_ulSetObjectParams(MAT_st_Material* pstMaterial, const GAO_st_Visual* pVisual,
                             const REN_st_RendererState* pstState, u32 ulKinds)
{
    if (!pstMaterial || !pstState)
        return 0;
    // Only the first kind found is served, in the order block A, draw time, block B: a material
    // with both block flags sends A alone. The bit returned is meant for word 3 of the request,
    // and 0 means that nothing was set.
    const u32 f = pstMaterial->m_ulFlags & ulKinds;
    if (f & MAT_C_ulParamBlockA) {
        UploadParamsA(pstMaterial, DisplayEntryOf(pVisual), pstState->m_fShaderTime);
        return kKey3ParamsA;
    }
    if (f & MAT_C_ulParamDrawTime) {
        // Written into the material, not into a register, so it stays there for every visual that
        // shares the material. Both parameter blocks also send element 10.
        pstMaterial->m_afParams[10] = pstState->m_fDrawTime;
        return kKey3DrawTimeParam;
    }
    if (f & MAT_C_ulParamBlockB) {
        UploadParamsB(pstMaterial, DisplayEntryOf(pVisual), pstState->m_fShaderTime);
        return kKey3ParamsB;
    }
    return 0;
}

const GDRV_st_TileSet* REN_fn_pstCurrentTileSet()
{
    const WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    const GDRV_st_TileSet* pstSet = pWorld ? GDRV_fn_pstFindTileSet(pWorld->m_ucTileSet) : nullptr;
    // Sets with a zero row length or tile total count as none, so callers may divide by either
    // without a test.
    return pstSet && pstSet->m_uwRowLength && pstSet->m_uwTileTotal ? pstSet : nullptr;
}

void REN_fn_vUploadTileRegister(const GDRV_st_TileSet* pstSet)
{
    const s32 lRegister = BlockRegister(kMapTileRegister);
    if (!pstSet || !pstSet->m_uwRowLength || lRegister < 0)
        return;
    // A total of 64 with a row length of 8 and a factor of 0.5 sends 4. The row length is tested
    // above because this function takes sets that did not come through REN_fn_pstCurrentTileSet.
    const u32 c = pstSet->m_uwTileTotal / pstSet->m_uwRowLength;
    const f32 afRegister[4] = {static_cast<f32>(c) * pstSet->m_fFactor, 0, 0, 0};
    SetVS(static_cast<u32>(lRegister), afRegister, 1);
}

u32 REN_fn_ulMaterialAlphaRef(const MAT_st_Material* pstMaterial)
{
    u32 ulValue = 0;
    if (pstMaterial && pstMaterial->m_pstLayers && pstMaterial->m_ucLayerCount &&
        REN_fn_bGetLayerAlphaRef(&pstMaterial->m_pstLayers[0], &ulValue))
        return ulValue;
    // With the GREATER comparison used by the shells, a reference of 0 drops only fully
    // transparent pixels. The first layer alone decides the value.
    return 0;
}

void REN_fn_vUploadShellVector()
{
    const MTH_st_Vector3* pv = REN_fn_pstGetGlyphVector();
    // A glyph scale of 2 gives a factor of 0.2, so an x of 5 is sent as 1. The vector is read
    // without a test and must exist.
    const f32 s = REN_g_fGlyphVectorScale * 0.1f;
    const f32 af[4] = {pv->x * s, pv->y * s, pv->z * s, 0.0f};
    SetVS(kRegisterShellVector, af, 1);
}

// ---- the screen shells ----

s32 REN_fn_lBeginScreenShellPasses(REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                                   GAO_st_Visual* pVisual, MAT_st_Material* pstMaterial, u32 ulLayer)
{
    if (!pstRequest || !pstState || !pVisual || !pstMaterial)
        return 1;
    // The flag stays on the visual: EndShells turns off what the shells changed in the driver and
    // the key, not this.
    GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags | GAO_C_ulVisualReflective);
    MAT_g_stShell.m_fInverseCount = 1.0f;
    s32 lPasses;
    if (pstState->m_bDepthShellMode) {
        u32& w2 = pstRequest->m_aulSeed[2];
        w2 = (w2 & ~kKey2Shell) | kKey2ScreenShellDepth;
        // In the depth mode the layer is set up once, here, because SetUpScreenShellPass returns
        // early in that mode without doing it.
        REN_fn_bSetupObjectLayer(ulLayer, pstMaterial, pVisual, pstRequest, pstState, pstState->m_fDrawTime, nullptr);
        lPasses = 1;
    } else {
        lPasses = pstMaterial->m_ucSetting + 1;
    }
    const f32 fHeight = pstMaterial->m_fSetting;
    // A setting of 4 and a height of 0.02 give 5 passes and a start of 4 * 0.02 + 0.005 = 0.085.
    // Each pass first subtracts 0.02, so the offsets run 0.065, 0.045, 0.025, 0.005, and the last
    // is set to 0. The extra 0.005 keeps the lowest raised shell off the surface.
    MAT_g_stShell.m_fOffset = (lPasses - 1) * fHeight * MAT_g_stShell.m_fInverseCount + 0.005f;
    MAT_g_stShell.m_fStep = pstMaterial->m_ucSetting * fHeight;
    return lPasses;
}

// ---- the sub-mesh draws ----

namespace {

// What the steps of one sub-mesh draw share: its inputs, the request it
// draws with, the material (or pair), the states it turned on and the
// layer set-up it may leave for the next sub-mesh.
struct SubMeshDraw {
    // The fields from here down to st are filled by position in REN_fn_vDrawSubMesh, so they must
    // keep their order. bReplay and bSecondPass have the same type, and swapping them would
    // compile without a word.
    REN_st_RendererState* pstState;
    const GDRV_st_SubMesh* pstSubMesh;
    const GDRV_st_Mesh* pstMesh;
    const GDRV_st_GeometryElement* pstRecord;
    GAO_st_Visual* pVisual;
    u8 bReplay;
    u8 bSecondPass;
    REN_st_LayerReuse* pstReuse;
    const MAT_st_Material* pstPrevious;
    REN_st_DrawContext st;
    // Points into st of this very object, so a copied SubMeshDraw would still write to the first
    // one's seed. The steps take it by reference for that reason.
    u32* w = nullptr;  // the request's seed words
    REN_st_MaterialPair stPair = {};
    // 1 draws the pair's second material alone, 2 draws both, and other values the first alone.
    s32 lPair = 0;
    MAT_st_Material* pstMaterial = nullptr;
    bool bStencil = false;
    // True while a push of the alpha test waits for its pop.
    bool bTracker = false;
    f32 fBaseAlpha = 0.0f;
    u32 ulMaterialPasses = 1;
    // The material whose set-up may be left for the next sub-mesh; null until a one-layer graph
    // set-up has succeeded.
    const MAT_st_Material* pstKept = nullptr;
    // The device already holds this layer's set-up from the previous sub-mesh.
    bool bSame = false;
    // Starts true if the draw could leave a reusable set-up; later steps may only turn it off.
    bool bKeep = false;
};

// One layer's draw: the material it draws with (the second pass's override
// or the material), its set-up and its shells.
struct LayerDraw {
    SecondPassOverride stOverride;
    MAT_st_Material* pstDrawn;
    u32 ulLayer;
    bool bGraph = false;
    bool bOk = false;
    // The two kinds of shells exclude each other. With both false the layer is drawn in a single
    // plain pass.
    bool bScreenShells = false;
    bool bShells = false;
    s32 lShellPasses = 1;
    u32 ulShellCount = 0;    // the drawn material's shells
    f32 fShellHeight = 0.0f;  // and their height
};

// 1. The material of the slot, or of the pair; false when there is none
// to draw with.
bool ChooseMaterial(SubMeshDraw& d)
{
    d.lPair = REN_fn_lGetMaterialPair(d.pstRecord, &d.stPair, d.pstSubMesh->m_ucMaterial);
    d.pstMaterial = d.lPair == 1 ? d.stPair.m_pstSecond : d.stPair.m_pstFirst;
    // A pair of both that lacks its second material falls back to the first alone, and a missing
    // material to the state's first default. Clearing lPair keeps the later steps from reading the
    // absent second material.
    if (!d.pstMaterial || (d.lPair == 2 && !d.stPair.m_pstSecond)) {
        if (!d.pstMaterial)
            d.pstMaterial = d.pstState->m_apstDefaultMaterial[0];
        d.lPair = 0;
    }
    return d.pstMaterial && d.pstMaterial->m_pstLayers;
}

// 2-3. The outline bucket and the stencil marks.
void MarkOutlineAndStencil(SubMeshDraw& d)
{
    // Runs before the deferral, so a blended sub-mesh that goes to a bucket still gets its outline
    // entry.
    if (d.pVisual->m_ucStencil & GAO_C_ucStencilOutlined)
        REN_fn_vAppendOutlineEntry(d.pstState, d.pVisual, d.pstMaterial, d.pstSubMesh->m_uwStartIndex,
                                   d.pstSubMesh->m_uwPrimitiveCount);
    d.bStencil = REN_fn_bSetObjectStencil(d.pVisual);
}

// 4-5. Alpha testing, or the blended sub-mesh's deferral; false when the
// sub-mesh is not drawn here.
bool AlphaTestOrDefer(SubMeshDraw& d)
{
    REN_st_RendererState* pstState = d.pstState;
    // Tested before the blending flags: a material that is alpha-tested or has shells is drawn now
    // even if it is flagged as blended. The push saves the alpha test, which its layers and shells
    // change.
    if (AlphaTestedOpaque(d.pstMaterial, pstState) || (d.pstMaterial->m_ulFlags & MAT_C_ulSecondSetting)) {
        REN_fn_vPushDrawState(D3DRS_ALPHATESTENABLE);
        d.bTracker = true;
        return true;
    }
    if (!(d.pstMaterial->m_ucFlags & MAT_C_ucBlended))
        return true;
    const bool bDrawNow = (d.st.m_ucPassFlags & REN_C_ucRequestDrawNow) || (d.w[2] & REN_C_ulKey2DrawNow);
    // A request to draw now counts only in a first, direct draw. In a replay or second pass a
    // blended sub-mesh is neither drawn here nor given to a bucket again.
    if (!d.bReplay && !d.bSecondPass && bDrawNow)
        return true;
    if (!d.bReplay && !d.bSecondPass) {
        bool bLight = true;
        const u32 ulBucket = REN_fn_ulChooseBucket(pstState, d.pVisual, d.pstRecord, d.pstMaterial, false, &bLight);
        // The object alpha and the index range are handed over now, because the state will
        // describe other objects by the time the bucket is drawn.
        REN_fn_vAppendBucketEntry(ulBucket, pstState, d.pVisual, pstState->m_fObjectAlpha,
                                  d.pstSubMesh->m_uwStartIndex, d.pstSubMesh->m_uwPrimitiveCount,
                                  bLight ? pstState->m_pstShadowLight : nullptr);
    }
    // The marks of a sub-mesh not drawn here are not left on.
    if (d.bStencil)
        REN_fn_vClearObjectStencil();
    return false;
}

// 6. The element's palette.
void SetPalette(SubMeshDraw& d)
{
    REN_fn_vSetElementPalette(&d.st, d.pVisual, d.pstSubMesh, d.pstState->m_ucElement, true);
}

// 7. A pair draws both materials added.
void BlendPairAdded(SubMeshDraw& d)
{
    // The shell values are global and may still hold the offset of the last shell pass of an
    // earlier draw.
    MAT_g_stShell.m_fOffset = 0.0f;
    // Read before the alpha is overwritten, since both shares derive from it. With a weight of
    // 0.25 and an alpha of 0.8 the first material draws at 0.6 and the second at 0.2, which add up
    // to 0.8 again.
    d.fBaseAlpha = d.pstState->m_stObjectConstant[1];
    if (d.lPair != 2)
        return;
    REN_fn_vSetDrawAlpha(d.pstState, (1.0f - d.stPair.m_fWeight) * d.fBaseAlpha);
    REN_fn_vUploadObjectConstant(d.pstState);
    REN_fn_vPushDrawState(D3DRS_ALPHABLENDENABLE);
    REN_fn_vSetDrawState(D3DRS_ALPHABLENDENABLE, TRUE);
    REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    d.ulMaterialPasses = 2;
}

// The pair's second material, at its weight; the alpha test stays only
// for a second material of the alternative depth.
void TurnToSecondMaterial(SubMeshDraw& d)
{
    // Popped here rather than at the end, so that the second material is not drawn under the first
    // one's alpha test. Clearing the flag keeps the end from popping twice.
    if (d.bTracker && !(d.stPair.m_pstSecond->m_ucFlags & MAT_C_ucAlternativeDepth)) {
        REN_fn_vPopDrawState(D3DRS_ALPHATESTENABLE);
        d.bTracker = false;
    }
    d.pstMaterial = d.stPair.m_pstSecond;
    REN_fn_vSetDrawAlpha(d.pstState, d.stPair.m_fWeight * d.fBaseAlpha);
    REN_fn_vUploadObjectConstant(d.pstState);
}

// 8.1 The second pass draws with an override.
void BeginLayer(SubMeshDraw& d, LayerDraw& L)
{
    if (!d.bSecondPass)
        return;
    L.pstDrawn = BeginSecondPass(&L.stOverride, d.pstState, d.pstMaterial, &d.st);
    // An override material is drawn with its first layer, the one that was lent the texture,
    // whatever layer of the sub-mesh's own material is being drawn; it may not have as many
    // layers.
    if (L.pstDrawn != d.pstMaterial)
        L.ulLayer = 0;
}

// 8.2-8.3 The layer's set-up.
void SetUpLayer(SubMeshDraw& d, LayerDraw& L)
{
    REN_st_RendererState* pstState = d.pstState;
    MAT_st_Material* pstDrawn = L.pstDrawn;
    L.bGraph = REN_fn_bDrawsThroughGraph(pstDrawn);
    if (!L.bGraph) {
        // The reuse record describes graph set-ups only, so a standard layer ends the hope of
        // keeping one.
        d.bKeep = false;
        L.bOk = REN_fn_lSetupStandardLayer(L.ulLayer, pstDrawn, d.pVisual, &d.st, pstState->m_fDrawTime) != 0;
        // In a light pass each layer adds to the picture. This comes after the layer's set-up,
        // whose own blending it replaces.
        if (pstState->m_ulFlags & REN_C_ulStateLightPass) {
            REN_fn_vSetDrawState(D3DRS_ALPHABLENDENABLE, TRUE);
            REN_fn_vSetBlendPair(D3DBLEND_ONE, D3DBLEND_ONE);
        }
        return;
    }
    // Has to come before the comparison: the bits it returns are part of the seed words compared,
    // and a change the driver counts for the upload makes the kept set-up invalid.
    d.w[3] |= REN_fn_ulSetObjectParams(pstDrawn, d.pVisual, pstState);
    d.bSame = d.pstReuse && SetUpAlready(*d.pstReuse, d.pstPrevious, pstDrawn, d.st, pstState);
    L.bOk = d.bSame ||
            REN_fn_bSetupObjectLayer(L.ulLayer, pstDrawn, d.pVisual, &d.st, pstState, pstState->m_fDrawTime, nullptr);
    if (d.bKeep && L.bOk && pstDrawn->m_ucLayerCount == 1) {
        d.pstKept = pstDrawn;
        // When the previous set-up was reused, the record already holds an equal request, time and
        // alpha, so only a new set-up is written down.
        if (!d.bSame) {
            d.pstReuse->m_stRequest = d.st;
            d.pstReuse->m_fTime = pstState->m_fDrawTime;
            d.pstReuse->m_fAlpha = pstState->m_fObjectAlpha;
        }
    }
}

// 8.4 Blending.
void BlendLayer(SubMeshDraw& d, LayerDraw& L)
{
    if (d.bSecondPass) {
        // In modes 0 and 1 the drawn material is the override, so the blending follows the flags
        // of the sub-mesh's own material. In modes 2 and 3 both are the same material.
        SetSecondPassBlend(L.stOverride.m_ulMode, L.stOverride.m_ulMode <= 1 ? d.pstMaterial : L.pstDrawn);
        // The loan ends before the draw call, since the layer's set-up has already used it.
        // L.pstDrawn is a pointer of its own and stays usable after the record is reset.
        EndSecondPass(&L.stOverride);
    } else if ((d.pstMaterial->m_ucFlags & MAT_C_ucBlended) && d.lPair == 2) {
        // A blended material's set-up may have replaced the pair's adding blend chosen in
        // BlendPairAdded, so it is set once more.
        REN_fn_vSetBlendPair(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    }
}

// 8.6 The layer's declaration (bound already by the previous sub-mesh of
// the same mesh with the kept set-up).
void BindDeclaration(SubMeshDraw& d)
{
    // The same set-up is not enough to skip this: another mesh may have another vertex layout.
    if (!d.bSame || d.pstReuse->m_pstMesh != d.pstMesh)
        REN_fn_vSetVertexDeclaration(&d.st, d.pVisual, d.pstMesh);
    // Set after the layer's own, so that the set-up kept from the previous
    // sub-mesh left it as well.
    if (!d.bSame)
        SetSampler(0, D3DSAMP_MIPMAPLODBIAS, 0);
}

// 8.7 Tiled visuals.
void UploadTiles(SubMeshDraw& d)
{
    if (d.pVisual->m_ulFlags & GAO_C_ulVisualFlag80)
        UploadTileConstants(d.pstState, d.pVisual);
}

// 8.8 Shells.
void PrepareShells(SubMeshDraw& d, LayerDraw& L)
{
    MAT_st_Material* pstDrawn = L.pstDrawn;
    // A setting of 0 means no shells even with the flag on, and with both flags the screen shells
    // win. Shells need a graph material.
    L.bScreenShells = L.bGraph && pstDrawn->m_ucSetting && (pstDrawn->m_ulFlags & MAT_C_ulSetting);
    L.bShells = L.bGraph && pstDrawn->m_ucSetting && !L.bScreenShells && (pstDrawn->m_ulFlags & MAT_C_ulSecondSetting);
    if (L.bScreenShells)
        L.lShellPasses = REN_fn_lBeginScreenShellPasses(&d.st, d.pstState, d.pVisual, pstDrawn, L.ulLayer);
    else if (L.bShells)
        L.lShellPasses = REN_fn_lPrepareShellPasses(d.pVisual, pstDrawn);
    if (L.bScreenShells || L.bShells) {
        REN_fn_vUploadShellVector();
        // The passes change the key bits, the offsets and the alpha test after the recorded
        // set-up, so the next sub-mesh cannot take it over.
        d.bKeep = false;
    }
    L.ulShellCount = pstDrawn->m_ucSetting;
    L.fShellHeight = pstDrawn->m_fSetting;
}

// A screen shell pass: in the depth mode without its alpha test, else
// offset outward with its halved reference; false when its layer cannot be
// set up.
bool SetUpScreenShellPass(SubMeshDraw& d, LayerDraw& L, s32 n)
{
    REN_st_RendererState* pstState = d.pstState;
    MAT_st_Material* pstDrawn = L.pstDrawn;
    if (pstState->m_bDepthShellMode) {
        MAT_g_stShell.m_fOffset = 0.0f;
        REN_fn_poDeviceDriver()->vSetAlphaFunc(D3DCMP_GREATER, 0);
        REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, FALSE);
        return true;
    }
    const u32 ulCount = L.ulShellCount;
    const f32 fHeight = L.fShellHeight;
    MAT_g_stShell.m_fOffset -= fHeight * MAT_g_stShell.m_fInverseCount;
    MAT_g_stShell.m_fStep = ulCount * fHeight;
    // The subtraction above would leave the innermost shell slightly below the surface, -0.015 in
    // the example of 0.02 steps; it is put exactly on it.
    if (n == 0)
        MAT_g_stShell.m_fOffset = 0.0f;
    d.w[2] = (d.w[2] & ~(kKey2Shell | kKey2ScreenShellDepth)) | kKey2ScreenShell;
    // The layer is set up anew for every pass, since the offset and the key bits have just
    // changed.
    const bool bDraw =
        REN_fn_bSetupObjectLayer(L.ulLayer, pstDrawn, d.pVisual, &d.st, pstState, pstState->m_fDrawTime, nullptr);
    // After the layer's own states, so that its reference does not replace
    // the shell's.
    REN_fn_poDeviceDriver()->vSetAlphaFunc(D3DCMP_GREATER, HalvedShellRef(static_cast<u32>(n), ulCount));
    SetScreenShellProjection(pstState, d.pVisual);
    // The innermost shell is drawn without the test, so it is solid; the outer ones drop pixels by
    // their reference.
    REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, n != 0 ? TRUE : FALSE);
    SetSampler(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    return bDraw;
}

// A shell pass: offset outward, the outer ones alpha-tested by their
// halved reference, the innermost as the material asks; false when its
// layer cannot be set up.
bool SetUpShellPass(SubMeshDraw& d, LayerDraw& L, s32 n)
{
    REN_st_RendererState* pstState = d.pstState;
    MAT_st_Material* pstDrawn = L.pstDrawn;
    MAT_g_stShell.m_fOffset -= L.fShellHeight * MAT_g_stShell.m_fInverseCount;
    // Takes the bits of the screen shells away, so that a request carries one kind of shell only.
    d.w[2] = (d.w[2] & ~(kKey2ScreenShellDepth | kKey2ScreenShell)) | kKey2Shell;
    // The layer first: the shell's alpha test replaces the states the
    // layer sets.
    const bool bDraw =
        REN_fn_bSetupObjectLayer(L.ulLayer, pstDrawn, d.pVisual, &d.st, pstState, pstState->m_fDrawTime, nullptr);
    if (n > 0) {
        REN_fn_poDeviceDriver()->vSetAlphaFunc(D3DCMP_GREATER,
                                               HalvedShellRef(static_cast<u32>(n), L.ulShellCount));
        REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, TRUE);
    } else {
        MAT_g_stShell.m_fOffset = 0.0001f;
        if (AlphaTestedOpaque(pstDrawn, pstState)) {
            // The innermost shell uses the material's own reference, not the halved one of the
            // outer shells.
            REN_fn_poDeviceDriver()->vSetAlphaFunc(D3DCMP_GREATER, REN_fn_ulMaterialAlphaRef(pstDrawn));
            REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, TRUE);
        } else {
            REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, FALSE);
        }
    }
    return bDraw;
}

// 8.9 Each shell pass, outermost first (one pass without shells).
void DrawShellPasses(SubMeshDraw& d, LayerDraw& L)
{
    // Without shells lShellPasses is 1, so the loop runs once with n at 0 and neither set-up is
    // called. A pass whose set-up fails is left out, and the inner ones still draw.
    for (s32 n = L.lShellPasses - 1; n >= 0; --n) {
        bool bDraw = true;
        if (L.bScreenShells)
            bDraw = SetUpScreenShellPass(d, L, n);
        else if (L.bShells)
            bDraw = SetUpShellPass(d, L, n);
        if (L.bScreenShells || L.bShells) {
            // Set after the layer's states, so that each shell tests and writes depth whatever the
            // material asks for.
            REN_fn_vSetDrawState(D3DRS_ZENABLE, TRUE);
            REN_fn_vSetDrawState(D3DRS_ZWRITEENABLE, TRUE);
        }
        if (bDraw)
            REN_fn_vDrawMeshRange(d.pstMesh, d.pstSubMesh, d.pVisual, d.pstSubMesh->m_uwStartIndex,
                                  d.pstSubMesh->m_uwPrimitiveCount);
    }
}

// 8.10 The alpha test the material asks for, after the shells.
void EndShells(SubMeshDraw& d, LayerDraw& L)
{
    if (!L.bScreenShells && !L.bShells)
        return;
    // The shells left their own reference in the driver; the next layer starts again from "greater
    // than 0".
    REN_fn_poDeviceDriver()->vSetAlphaFunc(D3DCMP_GREATER, 0);
    REN_fn_vSetDrawState(D3DRS_ALPHATESTENABLE, AlphaTestedOpaque(L.pstDrawn, d.pstState) ? TRUE : FALSE);
    d.w[2] &= ~(kKey2ScreenShellDepth | kKey2ScreenShell);
}

// 8.1-8.10 One layer of the material.
void DrawLayer(SubMeshDraw& d, u32 ulLayer)
{
    LayerDraw L{{}, d.pstMaterial, ulLayer};
    BeginLayer(d, L);
    SetUpLayer(d, L);
    BlendLayer(d, L);
    // 8.5 Text meshes draw their own way.
    if (d.pstMesh->m_ulFlags & GDRV_C_ulMeshSurface) {
        REN_fn_vDrawTextMesh(d.pstState, d.pstRecord, d.pVisual, &d.st, nullptr);
        return;
    }
    if (!L.bOk)
        return;
    BindDeclaration(d);
    UploadTiles(d);
    PrepareShells(d, L);
    DrawShellPasses(d, L);
    EndShells(d, L);
}

// 8. Material by material, layer by layer.
void DrawMaterials(SubMeshDraw& d)
{
    // Each condition excludes a draw with something of its own on the device: stencil marks, a
    // pushed alpha test, pair blending or bones. Such a draw leaves nothing the next sub-mesh
    // could take as its own.
    d.bKeep = d.pstReuse && !d.bSecondPass && !d.bStencil && !d.bTracker && d.lPair != 2 &&
              !d.pstSubMesh->m_pstPalette && !(d.pstMesh->m_ulFlags & GDRV_C_ulMeshSurface);
    for (u32 k = 0; k < d.ulMaterialPasses; ++k) {
        if (k == 1)
            TurnToSecondMaterial(d);
        // The count is read from d.pstMaterial in each round, so the second material of a pair
        // runs through its own number of layers.
        for (u32 l = 0; l < d.pstMaterial->m_ucLayerCount; ++l)
            DrawLayer(d, l);
    }
}

// 9. Everything this draw turned on; the set-up kept for the next
// sub-mesh.
void TurnOffWhatWasTurnedOn(SubMeshDraw& d)
{
    if (d.bStencil)
        REN_fn_vClearObjectStencil();
    if (d.bTracker)
        REN_fn_vPopDrawState(D3DRS_ALPHATESTENABLE);
    if (d.lPair == 2)
        REN_fn_vPopDrawState(D3DRS_ALPHABLENDENABLE);
    if (d.bKeep && d.pstKept) {
        // Setting the material is what makes the record valid again, as REN_fn_vDrawSubMesh
        // cleared it at the start.
        d.pstReuse->m_pstMaterial = d.pstKept;
        d.pstReuse->m_pstMesh = d.pstMesh;
        d.pstReuse->m_pstRecord = d.pstRecord;
        // Read at the very end, so that this draw's own changes are included and only later ones
        // make the numbers differ.
        d.pstReuse->m_ulChanges = GDRV_fn_ulStateChanges();
    }
}

}  // namespace

void REN_fn_vDrawSubMesh(const REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                         const GDRV_st_SubMesh* pstSubMesh, const GDRV_st_Mesh* pstMesh,
                         const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual, u8 bReplay,
                         u8 bSecondPass, REN_st_LayerReuse* pstReuse)
{
    // Whatever this draw does, the next sub-mesh sets its layer up again
    // unless the end of this one says otherwise.
    const MAT_st_Material* pstPrevious = nullptr;
    if (pstReuse) {
        pstPrevious = pstReuse->m_pstMaterial;
        pstReuse->m_pstMaterial = nullptr;
    }
    // Comes after the record was invalidated, so a refused draw also keeps the next sub-mesh from
    // reusing an old set-up.
    if (!pstState || !pstSubMesh || !pstMesh || !pstRecord || !pVisual || !REN_fn_poDeviceDriver())
        return;
    // The request is copied, because the steps change its key bits and lights and the caller uses
    // it for other sub-meshes. Without one, an empty request is drawn.
    SubMeshDraw d{pstState, pstSubMesh, pstMesh, pstRecord, pVisual, bReplay, bSecondPass, pstReuse, pstPrevious,
                  pstRequest ? *pstRequest : REN_st_DrawContext{}};
    d.w = d.st.m_aulSeed;
    // No state has been turned on yet, so this return has nothing to undo.
    if (!ChooseMaterial(d))
        return;
    MarkOutlineAndStencil(d);
    // A false result comes only from the path on which nothing was pushed, and that path clears
    // the stencil marks itself, so the final step may be skipped.
    if (!AlphaTestOrDefer(d))
        return;
    SetPalette(d);
    BlendPairAdded(d);
    DrawMaterials(d);
    TurnOffWhatWasTurnedOn(d);
}

bool REN_fn_bDrawWithKeptSetUp(const REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                               const GDRV_st_SubMesh* pstSubMesh, const GDRV_st_Mesh* pstMesh,
                               const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual,
                               REN_st_LayerReuse* pstReuse)
{
    constexpr u32 kVisualPerSubMesh = GAO_C_ulVisualElementStreams | GAO_C_ulVisualFlag80;
    constexpr u8 kStencilPerSubMesh = GAO_C_ucStencilOutlined | GAO_C_ucStencilMarks;
    const MAT_st_Material* pstPrevious = pstReuse ? pstReuse->m_pstMaterial : nullptr;
    // False tells the caller that nothing was drawn and that the full draw has to follow. The
    // sub-meshes refused here need uploads or marks of their own: bones, text, colour streams,
    // tiles, outline or stencil.
    if (!pstPrevious || !pstRequest || !pstState || !pstSubMesh || !pstMesh || !pVisual || pstSubMesh->m_pstPalette ||
        (pstMesh->m_ulFlags & GDRV_C_ulMeshSurface) || (pVisual->m_ulFlags & kVisualPerSubMesh) ||
        (pVisual->m_ucStencil & kStencilPerSubMesh))
        return false;
    // Outside a list the driver counts nothing: nothing is known.
    const u32 ulChanges = GDRV_fn_ulStateChanges();
    if (ulChanges == 0 || pstReuse->m_ulChanges != ulChanges)
        return false;
    REN_st_MaterialPair stPair = {};
    const s32 lPair = REN_fn_lGetMaterialPair(pstRecord, &stPair, pstSubMesh->m_ucMaterial);
    MAT_st_Material* pstMaterial = lPair == 1 ? stPair.m_pstSecond : stPair.m_pstFirst;
    // pstPrevious is not null, so being equal to it also proves that pstMaterial is not null
    // before its flags are read. Blended, alpha-tested and shell materials need steps that only
    // the full draw has.
    if (lPair == 2 || pstMaterial != pstPrevious || (pstMaterial->m_ucFlags & MAT_C_ucBlended) ||
        AlphaTestedOpaque(pstMaterial, pstState) || (pstMaterial->m_ulFlags & MAT_C_ulSecondSetting))
        return false;
    // The same reset as in BlendPairAdded, which this short way does not pass through.
    MAT_g_stShell.m_fOffset = 0.0f;
    // Another sub-mesh of the element record drawn last, at the same time
    // and alpha, makes the palette and parameter uploads and the request of
    // that draw again, which matched the set-up; the count shows the device
    // still holds them.
    const bool bSameRecord = pstReuse->m_pstRecord == pstRecord && pstReuse->m_fTime == pstState->m_fDrawTime &&
                             pstReuse->m_fAlpha == pstState->m_fObjectAlpha;
    if (!bSameRecord) {
        // Works on a copy, so a refusal further down hands the caller's request on to the full
        // draw unchanged.
        REN_st_DrawContext st = *pstRequest;
        REN_fn_vSetElementPalette(&st, pVisual, pstSubMesh, pstState->m_ucElement, true);
        // A palette sent (another element's matrix, usually) already tells:
        // the full draw takes over without the parameters made twice.
        if (GDRV_fn_ulStateChanges() != ulChanges)
            return false;
        // The parameter bits have to join the seed before the comparison, as in SetUpLayer;
        // otherwise the seed could not match the recorded one.
        st.m_aulSeed[3] |= REN_fn_ulSetObjectParams(pstMaterial, pVisual, pstState);
        if (!SetUpAlready(*pstReuse, pstPrevious, pstMaterial, st, pstState))
            return false;
    }
    // The caller bound this mesh's declaration, the one the set-up's request
    // chooses without colour streams; the count shows the device had it.
    // Nothing was sent since: the count stays as the record holds it.
    REN_fn_vDrawMeshRange(pstMesh, pstSubMesh, pVisual, pstSubMesh->m_uwStartIndex, pstSubMesh->m_uwPrimitiveCount);
    // The material and the change count stay as they are, so a run of matching sub-meshes can go
    // on from this record.
    pstReuse->m_pstMesh = pstMesh;
    pstReuse->m_pstRecord = pstRecord;
    return true;
}

// Draws with the material the caller gives, without deferral, stencil marks, pairs, shells or a
// reuse record. The alpha test is pushed before the first layer and popped after the last, so the
// layers may change it freely.
void REN_fn_vDrawSingleSubMesh(REN_st_RendererState* pstState, GAO_st_Visual* pVisual, const GDRV_st_Mesh* pstMesh,
                               MAT_st_Material* pstMaterial, const GDRV_st_SubMesh* pstSubMesh,
                               const REN_st_DrawContext* pstRequest)
{
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    if (!poDriver || !pstState || !pVisual || !pstMesh || !pstMaterial || !pstMaterial->m_pstLayers || !pstSubMesh)
        return;
    REN_fn_vPushDrawState(D3DRS_ALPHATESTENABLE);
    REN_st_DrawContext st = pstRequest ? *pstRequest : REN_st_DrawContext{};
    u32* w = st.m_aulSeed;
    // The bit follows the mesh in both directions: one left in the incoming request is removed for
    // a mesh that is not compressed.
    w[2] = (w[2] & ~REN_C_ulKey2Compressed) | ((pstMesh->m_ulFlags & GDRV_C_ulMeshCompressed) ? REN_C_ulKey2Compressed : 0);

    // The colour stream of the element-LOD record.
    GDRV_st_Buffer* pstStream = nullptr;
    u32 ulOffset = 0;
    if (!(pstMesh->m_ulFlags & GDRV_C_ulMeshSkinned) && !(w[0] & REN_C_ulKey0DepthOnly)) {
        // The key asks for colours on any unskinned mesh outside the depth-only pass, even if no
        // stream is found for it below.
        w[0] |= REN_C_ulKey0ColourStream;
        if ((pVisual->m_ulFlags & GAO_C_ulVisualElementStreams) && !(w[2] & REN_C_ulKey2Instancing) &&
            REN_fn_bGetElementColorStream(pVisual, pstState->m_ucElementLod, &pstStream, &ulOffset))
            poDriver->vSetStreamSource(1, pstStream, ulOffset, kColourStreamStride);
    }
    // May bind stream 1 again, this time for m_ucElement; the stream of the LOD record stands only
    // when that element has none.
    REN_fn_vSetElementPalette(&st, pVisual, pstSubMesh, pstState->m_ucElement, true);
    poDriver->vSetStreamSource(0, pstMesh->m_pstVertexBuffer, 0, pstMesh->m_ucStride);
    poDriver->vSetIndices(pstMesh->m_pstIndexBuffer);

    // A graph material of a visual with colour streams picks its stream kind.
    const bool bGraph = REN_fn_bDrawsThroughGraph(pstMaterial);
    if (bGraph && (pVisual->m_ulFlags & GAO_C_ulVisualElementStreams)) {
        const SHD_st_GraphMaterial* pstGraph = MAT_fn_pstGetGraphMaterial(pstMaterial);
        const u32 f = pstGraph ? pstGraph->m_astSubGraphs[0].m_ulFlags : 0;
        bool bApplied = true;
        // The flags are tried in this order and only the first match counts, so a graph with
        // several of them gets one key bit. Only the first sub-graph's flags are looked at.
        if (f & SHD_C_ulGraphRandomWave)
            w[2] |= 1u << 16;
        else if (f & SHD_C_ulGraph10000)
            w[3] |= 1u << 6;
        else if (f & SHD_C_ulGraph40000)
            w[3] |= 1u << 16;
        else if (f & SHD_C_ulGraph20000)
            w[3] |= 1u << 11;
        else
            bApplied = false;
        if (bApplied) {
            w[0] |= REN_C_ulKey0ColourStream;
            // Looked up by m_ucElement, not by the LOD record as above. If there is no such
            // stream, the one bound before stays.
            if (REN_fn_bGetElementColorStream(pVisual, pstState->m_ucElement, &pstStream, &ulOffset))
                poDriver->vSetStreamSource(1, pstStream, ulOffset, kColourStreamStride);
        }
    }

    for (u32 l = 0; l < pstMaterial->m_ucLayerCount; ++l) {
        bool bOk;
        if (bGraph) {
            bOk = REN_fn_bSetupObjectLayer(l, pstMaterial, pVisual, &st, pstState, pstState->m_fDrawTime, nullptr);
        } else {
            bOk = REN_fn_lSetupStandardLayer(l, pstMaterial, pVisual, &st, pstState->m_fDrawTime) != 0;
            if (pstState->m_ulFlags & REN_C_ulStateLightPass) {
                REN_fn_vSetDrawState(D3DRS_ALPHABLENDENABLE, TRUE);
                REN_fn_vSetBlendPair(D3DBLEND_ONE, D3DBLEND_ONE);
            }
        }
        // A layer that cannot be set up is left out and the following ones still draw; returning
        // here would miss the pop at the end.
        if (!bOk)
            continue;
        REN_fn_vSetVertexDeclaration(&st, pVisual, pstMesh);
        REN_fn_vDrawMeshRange(pstMesh, pstSubMesh, pVisual, pstSubMesh->m_uwStartIndex, pstSubMesh->m_uwPrimitiveCount);
    }
    REN_fn_vPopDrawState(D3DRS_ALPHATESTENABLE);
}
