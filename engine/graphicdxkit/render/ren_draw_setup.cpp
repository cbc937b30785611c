// The per-draw set-up shared by the object draw paths: material pairs,
// colour streams, bone palettes, morph targets, vertex declarations and the
// indexed draw of a sub-mesh range, with the one-step operations beside them.
#include "engine/graphicdxkit/render/ren_draw_setup.h"

#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture_manager.h"

#include <algorithm>
#include <cstring>

namespace {

// Offsets 0 to 4 are taken by the morph count, so the colour-stream declaration comes after them.
constexpr u32 kColourStreamOffset = 5;  // of the morph family's declarations
// Four is also the width of the weights and flags vectors, and two streams a target make streams 1
// to 8; raising it means widening all of these.
constexpr u32 kMorphTargetsMax = 4;
// A set's header entry holds the element in byte 0 and the target count in byte 2; a target entry
// holds two stream numbers in bytes 0 and 2 and a signed weight in bytes 4 and 5.
constexpr u32 kMorphEntryBytes = 6;
constexpr u32 kMorphStride = 12;
// A stored 8192 is weight 1, 4096 is 0.5 and -8192 is -1.
constexpr f32 kMorphWeightScale = 1.0f / 8192.0f;  // 3.13 fixed point
constexpr u32 kViewSectors = 72;
constexpr u32 kAlphaRefState = 24;  // D3DRS_ALPHAREF

IDirect3DDevice9* Device()
{
    return GDRV_g_poDriver ? GDRV_g_poDriver->m_pDevice : nullptr;
}

// The count is in registers of four floats, not in floats. A role the shader level lacks has a
// negative register and is skipped, so it never reaches the unsigned cast.
void Upload(REN_eVertexRegister eRole, const f32* pf, u32 ulCount)
{
    const s32 lRegister = REN_fn_lVertexRegister(eRole);
    if (lRegister >= 0)
        GDRV_fn_vSetVertexShaderConstants(static_cast<u32>(lRegister), pf, ulCount);
}

// The morph-set table: the visual's own palette part, else the shared one.
const GAO_st_MatrixPalette* MorphPalette(const GAO_st_Visual* pVisual)
{
    if (!pVisual)
        return nullptr;
    // The visual's own palette is taken only when it carries a channel table; one without it falls
    // through to the shared palette, which may be null.
    if (pVisual->m_pstPalette && pVisual->m_pstPalette->m_pucChannels)
        return pVisual->m_pstPalette;
    return pVisual->m_pstExternalPalette;
}

// Needs a visual; the caller has one, since a null visual yields no palette and so no set to look
// up.
const GDRV_st_GeometryElement* MorphRecord(const GAO_st_Visual* pVisual, u8 ucElement)
{
    const GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
    if (!pGeometry || !pGeometry->m_astElements)
        return nullptr;
    // Records lie level after level, each level holding all elements: with 5 elements, element 2
    // at level 1 is record 2 + 5 x 1 = 7.
    const u32 ulIndex = ucElement + u32(pGeometry->m_ucElementCount) * pVisual->m_ucCurrentLod;
    return ulIndex < pGeometry->m_ucRecordCount ? &pGeometry->m_astElements[ulIndex] : nullptr;
}

// A morph target's data in the mesh's morph buffer; false without one.
bool MorphTargetOffset(const GDRV_st_MorphStreams* pstMorphs, u32 ulTarget, u32* pulOffset)
{
    if (!pstMorphs || !pstMorphs->m_pstBuffer || !pstMorphs->m_astStreams || ulTarget >= pstMorphs->m_ulStreamCount)
        return false;
    *pulOffset = pstMorphs->m_astStreams[ulTarget].m_ulOffset;
    return true;
}

// A target without data unbinds its stream, so the draw can't read what an earlier draw left bound
// there.
void BindMorphStream(u32 ulStream, const GDRV_st_MorphStreams* pstMorphs, u32 ulTarget)
{
    if (!GDRV_g_poDriver)
        return;
    u32 ulOffset = 0;
    if (MorphTargetOffset(pstMorphs, ulTarget, &ulOffset))
        GDRV_g_poDriver->vSetStreamSource(ulStream, pstMorphs->m_pstBuffer, ulOffset, kMorphStride);
    else
        GDRV_g_poDriver->vSetStreamSource(ulStream, nullptr, 0, 0);
}

}  // namespace

GDRV_cl_Driver* REN_fn_poDeviceDriver()
{
    return GDRV_g_poDriver && GDRV_g_poDriver->m_pDevice ? GDRV_g_poDriver : nullptr;
}

void REN_fn_vSetDeviceState(u32 ulState, u32 ulValue)
{
    if (GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver())
        poDriver->vSetRenderState(ulState, ulValue);
}

s32 REN_fn_lVertexRegister(REN_eVertexRegister eRole)
{
    return GDRV_g_alVertexConstantMap[eRole];
}

// The pair is cleared first, so each early return leaves null materials and weight 0. The first
// material is filled in even when the element has no usable set row, and the result is then 0.
s32 REN_fn_lGetMaterialPair(const GDRV_st_GeometryElement* pstRecord, REN_st_MaterialPair* pstPair, u32 ulIndex)
{
    *pstPair = {};
    if (!pstRecord)
        return 0;
    const bool bSlot = ulIndex < pstRecord->m_ucMaterialCount && pstRecord->m_ppstMaterials;
    if (bSlot)
        pstPair->m_pstFirst = pstRecord->m_ppstMaterials[ulIndex];
    // The partner row of the element's material set; a set the element does
    // not have has no partner.
    if (!bSlot || !pstRecord->m_ppstRows || !pstRecord->m_pucRowBytes ||
        pstRecord->m_ucMaterialSet >= pstRecord->m_ucRowCount)
        return 0;
    // Rows lie set after set: with 3 materials, slot 1 of set 2 is row 1 + 2 x 3 = 7. The weight
    // bytes use the same index.
    const u32 i = ulIndex + u32(pstRecord->m_ucMaterialSet) * pstRecord->m_ucMaterialCount;
    const u8 b = pstRecord->m_pucRowBytes[i];
    pstPair->m_pstSecond = pstRecord->m_ppstRows[i];
    pstPair->m_fWeight = 0.003921569f * b;
    // The ends of the byte range need one draw and anything between needs two: byte 128 gives
    // weight 0.502 and result 2. The test is on the byte, so it doesn't depend on float rounding.
    return b == 0 ? 0 : b == 255 ? 1 : 2;
}

// On false neither output is written, so the caller must test the result before using them.
bool REN_fn_bGetElementColorStream(const GAO_st_Visual* pVisual, u32 ulIndex, GDRV_st_Buffer** ppstBuffer,
                                   u32* pulOffset)
{
    if (!pVisual || !pVisual->m_ppstElementStreams || ulIndex >= pVisual->m_ucElementStreamCount ||
        !pVisual->m_ppstElementStreams[ulIndex])
        return false;
    *ppstBuffer = pVisual->m_ppstElementStreams[ulIndex];
    *pulOffset = 0;
    return true;
}

void REN_fn_vUploadBonePalette(const GDRV_st_BonePalette* pstBones, const MTH_st_Matrix* pstBoneMatrices,
                               u32 ulBoneCount)
{
    static const f32 s_afIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const s32 lRegister = REN_fn_lVertexRegister(REN_eVertexRegister_BonePalette);
    if (!pstBones || lRegister < 0)
        return;
    // Each bone takes three registers, so list entry 4 starts 12 past the base. The slot follows
    // the position in the list, not the bone number.
    for (u32 i = 0; i < pstBones->m_ucLength; ++i) {
        const u8 ucBone = pstBones->m_aucBones[i];
        const f32* pfRows =
            pstBoneMatrices && ucBone < ulBoneCount ? &pstBoneMatrices[ucBone].m[0][0] : s_afIdentityRows;
        GDRV_fn_vSetVertexShaderConstants(static_cast<u32>(lRegister) + 3 * i, pfRows, 3);
    }
}

// The set is looked up and checked first, then the key, streams, weights and flags are written
// from the one count n. Even with n = 0 the key count is cleared and both uploads run, so no count
// from an earlier draw survives and the object constant still reaches the shader.
void REN_fn_vBindMorphTargets(u32 ulMorphSet, REN_st_RendererState* pstState, const GAO_st_Visual* pVisual,
                              REN_st_DrawContext* pstRequest)
{
    if (!pstState || !pstRequest)
        return;
    const GAO_st_MatrixPalette* pstPalette = MorphPalette(pVisual);
    const u8* pucTable = pstPalette ? pstPalette->m_pucChannels : nullptr;
    const u32 ulSize = pucTable ? pstPalette->m_ucChannelCount : 0;
    const GDRV_st_GeometryElement* pstRecord = nullptr;
    u32 n = 0;
    if (ulMorphSet < ulSize) {
        const u8* pucSet = pucTable + kMorphEntryBytes * ulMorphSet;
        pstRecord = MorphRecord(pVisual, pucSet[0]);
        // The target entries follow the header directly: set 4 with two targets uses entries 5 and
        // 6, so the table needs at least 7 entries. If one is missing the whole set is dropped,
        // not just that target.
        n = std::min<u32>(pucSet[2], kMorphTargetsMax);
        // The set's target entries must lie in the table too.
        if (ulMorphSet + n >= ulSize)
            n = 0;
    }
    // The count sits in bits 5 to 7, so three targets write 0x60; the other bits of the word are
    // kept for REN_fn_vSetVertexDeclaration and the shader choice.
    u32& ulWord2 = pstRequest->m_aulSeed[2];
    ulWord2 = (ulWord2 & ~REN_C_ulKey2MorphMask) | (n << REN_C_ulKey2MorphShift);
    f32 afFlags[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const GDRV_st_Mesh* pMesh = pstRecord ? pstRecord->m_pstMesh : nullptr;
    const GDRV_st_MorphStreams* pstMorphs = pMesh ? pMesh->m_pstMorphs : nullptr;
    for (u32 k = 0; k < n; ++k) {
        const u8* e = pucTable + kMorphEntryBytes * (ulMorphSet + 1 + k);
        s16 wWeight = 0;
        // The weight is copied bytewise because the table is a plain byte array, which promises no
        // alignment for a 16-bit read.
        std::memcpy(&wWeight, e + 4, sizeof wWeight);
        // Weights past n keep their earlier values in the state; their flags stay 0.
        pstState->m_afMorphWeights[k] = wWeight * kMorphWeightScale;
        // Target 0 takes streams 1 and 2, target 3 streams 7 and 8; stream 0 is left alone.
        BindMorphStream(2 * k + 1, pstMorphs, e[0]);
        BindMorphStream(2 * k + 2, pstMorphs, e[2]);
        afFlags[k] = 1.0f;
    }
    // The weights and the object constant follow each other in the state.
    f32 afWeights[8];
    // Both parts go up in one call of two registers, so the weights must come first and fill
    // exactly the first four floats.
    std::memcpy(afWeights, pstState->m_afMorphWeights, sizeof pstState->m_afMorphWeights);
    std::memcpy(afWeights + 4, pstState->m_stObjectConstant, sizeof pstState->m_stObjectConstant);
    Upload(REN_eVertexRegister_MorphWeights, afWeights, 2);
    Upload(REN_eVertexRegister_MorphFlags, afFlags, 1);
}

// Reads the morph count and the instancing bit from key word 2, so REN_fn_vBindMorphTargets must
// have run for this draw before it.
void REN_fn_vSetVertexDeclaration(const REN_st_DrawContext* pstRequest, const GAO_st_Visual* pVisual,
                                  const GDRV_st_Mesh* pMesh)
{
    if (!pstRequest || !pMesh)
        return;
    const u32 w0 = pstRequest->m_aulSeed[0], w2 = pstRequest->m_aulSeed[2];
    u32 ulIndex = pMesh->m_ucVertexFormat;
    if (pMesh->m_ulFlags & GDRV_C_ulMeshSkinned) {
        // With format 10, two morph targets select declaration 12 and the instancing bit selects
        // 15, whatever the morph count is.
        ulIndex += (w2 & REN_C_ulKey2Instancing) ? kColourStreamOffset : (w2 & REN_C_ulKey2MorphMask) >> REN_C_ulKey2MorphShift;
    } else {
        // The colour-stream bit of word 0 counts only for a visual flagged as having element
        // streams; the instancing bit counts for either sort.
        const bool bStreams = pVisual && (pVisual->m_ulFlags & GAO_C_ulVisualElementStreams);
        if ((bStreams && ((w0 & REN_C_ulKey0ColourStream) || (w2 & REN_C_ulKey2Instancing))) ||
            (!bStreams && (w2 & REN_C_ulKey2Instancing)))
            ulIndex += 1;
    }
    GDRV_fn_vSetVertexDeclaration(ulIndex);
    GDRV_fn_vSetMeshDecompressConstants(pMesh);
}

u32 REN_fn_ulSectorStartIndex(const GDRV_st_Mesh* pMesh, const GAO_st_Visual* pVisual, u32 ulStartIndex)
{
    if (!pMesh || !(pMesh->m_ulFlags & GDRV_C_ulMeshSubMeshFlag) || !pMesh->m_pstIndexBuffer)
        return ulStartIndex;
    const GEO_st_Box stBox = {{pMesh->m_afBoxMin[0], pMesh->m_afBoxMin[1], pMesh->m_afBoxMin[2]},
                              {pMesh->m_afBoxMax[0], pMesh->m_afBoxMax[1], pMesh->m_afBoxMax[2]}};
    // The sector is chosen from the mesh's own box, seen through the visual.
    const u32 ulSector = REN_fn_ulGetViewSector(pVisual, &stBox);
    // The index buffer holds 72 equal copies, one a sector: with 7200 indices, sector 3 starts 300
    // further on. Multiplying before dividing keeps the whole-number result exact.
    return ulStartIndex + pMesh->m_pstIndexBuffer->m_ulCapacity * ulSector / kViewSectors;
}

void REN_fn_vDrawIndexedRangeAt(const GDRV_st_Mesh* pMesh, const GDRV_st_SubMesh* pSubMesh,
                                const GAO_st_Visual* pVisual, u32 ulStartIndex, u32 ulPrimitiveCount)
{
    IDirect3DDevice9* pDevice = Device();
    if (!pDevice || !pMesh || !pSubMesh)
        return;
    const u32 ulStart = REN_fn_ulSectorStartIndex(pMesh, pVisual, ulStartIndex);
    REN_fn_vDrawIndexedArgs(pDevice, ulPrimitiveCount, pSubMesh->m_ucPrimitiveType, 0, pSubMesh->m_uwVertexCount,
                            pSubMesh->m_uwMinVertex, ulStart);
}

void REN_fn_vDrawIndexedRange(const GDRV_st_Mesh* pMesh, const GDRV_st_SubMesh* pSubMesh, const GAO_st_Visual* pVisual)
{
    if (pSubMesh)
        REN_fn_vDrawIndexedRangeAt(pMesh, pSubMesh, pVisual, pSubMesh->m_uwStartIndex, pSubMesh->m_uwPrimitiveCount);
}

void REN_fn_vDrawIndexedArgs(IDirect3DDevice9* pDevice, u32 ulPrimitiveCount, u32 ulType, s32 lBaseVertex,
                             u32 ulVertexCount, u32 ulMinVertex, u32 ulStartIndex)
{
    if (!pDevice)
        return;
    // Direct3D takes the minimum vertex before the vertex count, the reverse of this function's
    // parameters. A draw the device refuses isn't counted.
    if (SUCCEEDED(pDevice->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(ulType), lBaseVertex, ulMinVertex,
                                                ulVertexCount, ulStartIndex, ulPrimitiveCount)))
        REN_fn_vCountDraw(ulPrimitiveCount);
}

void REN_fn_vCopyTextureSlotState(MAT_st_TextureSlot* pstSlot, const MAT_st_TextureSlot* pstSource)
{
    if (!pstSlot || !pstSource)
        return;
    pstSlot->m_ucFilter = pstSource->m_ucFilter;
    pstSlot->m_ucAddress = pstSource->m_ucAddress;
    pstSlot->m_ucAnisotropy = pstSource->m_ucAnisotropy;
}

TEX_st_Texture* REN_fn_pGetSlotTexture(MAT_st_TextureSlot* pstSlot)
{
    if (!pstSlot)
        return nullptr;
    TEX_st_TextureHolder& stHolder = pstSlot->m_stHolder;
    // The texture is bound on first use and kept in the holder, so later calls skip the manager.
    // Without a manager, or when binding finds nothing, the result is null.
    if (!stHolder.m_pstBase && TEX_fn_pstGetTextureManager())
        TEX_fn_vBindMaterialTexture(TEX_fn_pstGetTextureManager(), &stHolder);
    return stHolder.m_pstBase;
}

TEX_st_Texture* REN_fn_pGetLayerTexture(MAT_st_Layer* pstLayer)
{
    if (!pstLayer || !pstLayer->m_ucSlotCount || !pstLayer->m_pstSlots)
        return nullptr;
    MAT_st_TextureSlot* pstSlot = MAT_fn_pstFindLayerTexture(pstLayer, 0);
    if (!pstSlot)
        pstSlot = &pstLayer->m_pstSlots[0];
    // An override wins before the slot's own texture is asked for, so the own one isn't bound
    // needlessly.
    return pstSlot->m_stHolder.m_pstOverride ? pstSlot->m_stHolder.m_pstOverride : REN_fn_pGetSlotTexture(pstSlot);
}

bool REN_fn_bGetLayerAlphaRef(const MAT_st_Layer* pstLayer, u32* pulValue)
{
    if (!pstLayer || !pstLayer->m_pstPairs)
        return false;
    // The first matching pair wins, and the output is untouched when there is none.
    for (u32 i = 0; i < pstLayer->m_ucPairCount; ++i)
        if (pstLayer->m_pstPairs[i].m_ulState == kAlphaRefState) {
            *pulValue = pstLayer->m_pstPairs[i].m_ulValue;
            return true;
        }
    return false;
}

void REN_fn_vAddSortedVisual(GAO_st_Visual* pVisual, REN_st_RendererState* pstState)
{
    if (!pVisual || !pstState)
        return;
    ENG_fn_bArrayPushPointer(&pstState->m_aRenderLists[0], pVisual);
    if (pVisual->m_ulFlags & (GAO_C_ulVisualReflective | GAO_C_ulVisual200))
        ENG_fn_bArrayPushPointer(&pstState->m_ReflectiveVisuals, pVisual);
}

void REN_fn_vSetStencilWriteMask(u32 ulMask)
{
    GDRV_fn_vSetRenderState(D3DRS_STENCILWRITEMASK, ulMask);
}

// The key bit and the device state come from the same bFog, so the shader chosen and the fixed fog
// switch agree. Without a request the device state is still set.
void REN_fn_vSetDrawFog(REN_st_DrawContext* pstRequest, bool bOn)
{
    const REN_st_RendererState* pstState = REN_g_pstRendererState;
    const ENV_st_Environment* pstEnvironment = pstState ? pstState->m_pstEnvironment : nullptr;
    const bool bFog = bOn && pstEnvironment && (pstEnvironment->m_ulFlags & ENV_C_ulFlagFog);
    if (pstRequest)
        pstRequest->m_aulSeed[0] = (pstRequest->m_aulSeed[0] & ~REN_C_ulKey0Fog) | (bFog ? REN_C_ulKey0Fog : 0);
    GDRV_fn_vSetRenderState(D3DRS_FOGENABLE, bFog ? TRUE : FALSE);
}
