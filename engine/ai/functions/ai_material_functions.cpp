#include "engine/ai/functions/ai_material_functions.h"
#include "engine/ai/functions/ai_engine_handles.h"

#include <bit>

#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/mat_material_flags.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/world/gao_safe_data.h"

namespace {

// Which shader lists a colour change reaches (the change's flag byte).
constexpr u8 kPixel = 0x1;
constexpr u8 kVertex = 0x2;
// Below this alpha the material draws blended.
constexpr f32 kOpaqueAlpha = 0.9883f;
// The two parameters the point tables write and their stored type codes.
constexpr u8 kPointTableVS = 8;
constexpr u8 kPointTablePS = 7;
constexpr u8 kPointTableVSType = 18;
constexpr u8 kPointTablePSType = 0;

s32 QueueCells(MAT_st_Material* pstMaterial, u8 ucKind, u8 ucFlags, const u32 (&aulCells)[4])
{
    f32 af[4];
    for (u32 i = 0; i < 4; ++i)
        af[i] = std::bit_cast<f32>(aulCells[i]);
    return GAO_fn_lQueueSafeChange(pstMaterial, ucKind, ucFlags, af) ? 1 : 0;
}

void QueueSlot(u16 uwId, MAT_st_Material* pstMaterial, u8 ucKind, u32 ulSlot, u32 ulResource, u32 ulValue)
{
    // The change list applies the change frames later.
    if (!AI_fn_pstLiveMaterial(uwId, pstMaterial))
        return;
    GAO_fn_bQueueLayerTransform(pstMaterial, ucKind, ulSlot & 0xFF, std::bit_cast<f32>(ulResource),
                                std::bit_cast<f32>(ulValue));
}

// Stored with their type's class only: the type's low bits would make the
// entry animated with four values, and the tables need all their floats.
void WriteParam(MAT_st_Layer* pstLayer, u32 ulList, u8 ucId, u8 ucType, const f32* pf, u8 ucRegisters)
{
    const MAT_st_ParamHeader stHeader{ucId, MAT_fn_ucParamRegister(ucId, ulList), u8(ucType & MAT_C_ucParamClassMask),
                                      ucRegisters};
    MAT_fn_lSetLayerParam(pstLayer, ulList, stHeader, pf);
}

}  // namespace

u8 AI_fn_lMatSetOpacity(MAT_st_Material* pstMaterial, f32 fAlpha)
{
    const u32 aul[4] = {std::bit_cast<u32>(1.0f), std::bit_cast<u32>(1.0f), std::bit_cast<u32>(1.0f),
                        std::bit_cast<u32>(fAlpha)};
    const s32 lQueued = QueueCells(pstMaterial, GAO_C_ucChangeVertexW, kVertex, aul);
    if (pstMaterial && fAlpha < kOpaqueAlpha)
        pstMaterial->m_ucFlags |= MAT_C_ucBlended;
    return static_cast<u8>(lQueued);
}

s32 AI_fn_lMatSetColourA(MAT_st_Material* pstMaterial, u32 ulA, u32 ulB, u32 ulC, u32 ulD)
{
    return QueueCells(pstMaterial, GAO_C_ucChangeParam2, kVertex, {ulA, ulB, ulC, ulD});
}

s32 AI_fn_lMatSetColourB(MAT_st_Material* pstMaterial, u32 ulA, u32 ulB, u32 ulC, u32 ulD)
{
    return QueueCells(pstMaterial, GAO_C_ucChangeColour, kPixel | kVertex, {ulA, ulB, ulC, ulD});
}

s32 AI_fn_lMatSetColourC(MAT_st_Material* pstMaterial, u32 ulA, u32 ulB, u32 ulC)
{
    return QueueCells(pstMaterial, GAO_C_ucChangeParam6, kPixel, {ulA, ulB, ulC, std::bit_cast<u32>(1.0f)});
}

bool AI_fn_bMatBindRenderTarget(MAT_st_Material* pstMaterial, u32 ulTarget, u32 ulMode, bool bFlag)
{
    static constexpr u32 kMappedModes[4] = {0, 1, 2, 6};
    if (ulMode >= 4)
        return false;
    if (!AI_fn_pstLiveMaterial(1155, pstMaterial))
        return false;
    // Indexes past the pool's 254 name no target, whatever their low byte.
    // Found and held at once (an acquire on another task could hand the slot
    // on between); an index back in the pool or a full count is refused.
    bool bRefused = false;
    TEX_st_RenderTarget* pstTarget =
        ulTarget < GDRV_C_ulMaxPoolTargets ? GDRV_fn_pstHoldPoolTarget(u8(ulTarget), &bRefused) : nullptr;
    if (bRefused)
        return false;
    TEX_st_Texture* pstTexture = pstTarget ? &pstTarget->m_stTexture : nullptr;
    // The queued change, then the layer, holds it (the pool refuses a
    // script's give-back of it meanwhile); the hold taken here bridges
    // until it does.
    const bool bQueued = GAO_fn_lQueueLayerTexture(pstMaterial, pstTexture, kMappedModes[ulMode], bFlag ? 1 : 0);
    TEX_fn_vReleaseTexture(pstTexture);
    return bQueued;
}

void AI_fn_vMatQueueSlotChange(MAT_st_Material* pstMaterial, u32 ulSlot, u32 ulResource, u32 ulValue)
{
    QueueSlot(1156, pstMaterial, GAO_C_ucChangeUVOffset, ulSlot, ulResource, ulValue);
}

void AI_fn_vMatQueueSlotSet(MAT_st_Material* pstMaterial, u32 ulSlot, u32 ulResource)
{
    QueueSlot(1157, pstMaterial, GAO_C_ucChangeUVRotation, ulSlot, ulResource, 0);
}

void AI_fn_vMatQueueSlotValue(MAT_st_Material* pstMaterial, u32 ulSlot, u32 ulResource, u32 ulValue)
{
    QueueSlot(1158, pstMaterial, GAO_C_ucChangeUVScale, ulSlot, ulResource, ulValue);
}

MAT_st_Material* AI_fn_pMatCloneMaterial(MAT_st_Material* pstMaterial)
{
    MAT_st_Material* pstClone = pstMaterial ? MAT_fn_pstCloneMaterial(pstMaterial) : nullptr;
    // The clone's first reference is the script's.
    AI_fn_vScriptTookMaterial(pstClone);
    return pstClone;
}

void AI_fn_vMatSetPointTables(MAT_st_Material* pstMaterial, const f32 (*pfATable)[16], const f32 (*pfBTable)[8])
{
    if (!pstMaterial || !pstMaterial->m_ucLayerCount || !pstMaterial->m_pstLayers || !pfATable || !pfBTable)
        return;
    const f32* pfA = *pfATable;
    const f32* pfB = *pfBTable;
    MAT_st_Layer* pstLayer = &pstMaterial->m_pstLayers[0];
    const f32 fW = pfA[14], fH = pfA[15], fC = pfB[7];
    f32 afVertex[16];
    for (u32 i = 0; i < 14; i += 2) {
        afVertex[i] = pfA[i] / fW;
        afVertex[i + 1] = pfA[i + 1] / fH;
    }
    afVertex[14] = fW;
    afVertex[15] = fH;
    f32 afPixel[8];
    for (u32 i = 0; i < 7; ++i)
        afPixel[i] = pfB[i] / fC;
    afPixel[7] = fC;
    WriteParam(pstLayer, MAT_C_ulVertexList, kPointTableVS, kPointTableVSType, afVertex, 4);
    WriteParam(pstLayer, MAT_C_ulPixelList, kPointTablePS, kPointTablePSType, afPixel, 2);
    // The layer's shader-key share starts again from its point-table form.
    pstLayer->m_ulFlags = 1u << 24;
    pstLayer->m_aulExtra[0] = pstLayer->m_aulExtra[1] = pstLayer->m_aulExtra[2] = 0;
}
