// The visual and its geometry: references, skeleton and element queries,
// the reset from the geometry, the level of detail, the view sector, the
// boxes of its meshes and the bone queries on its palette.
#include "engine/graphicdxkit/gao_visual.h"

#include <cstring>

#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual_internal.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/graphicdxkit/mat_material_flags.h"
#include "engine/graphicdxkit/ren_renderer_state.h"

#include <cmath>
#include <initializer_list>
#include "trov/core/trov_float_cast.h"

namespace {

// The camera distance goes to the geometry's LOD table in its own units.
constexpr f32 kLodDistanceScale = 0.6031135f;
// Six 30-degree sectors per half turn.
constexpr f32 kSectorsPerRadian = 1.9098593f;
constexpr f32 kTwoPi = 6.2831855f;
constexpr f32 kBelowTwoPi = 6.2831755f;
// The bone the view sector of a skinned visual turns with.
constexpr u8 kSectorBone = 6;
constexpr f32 kShortestAxis = 1e-6f;
constexpr f32 kQuarterTurn = 1.5707964f;

const GDRV_st_GeometryElement* LodZeroElement(const GDRV_st_Geometry* pGeometry, u32 ulElement)
{
    if (!pGeometry || ulElement >= pGeometry->m_ucElementCount || ulElement >= pGeometry->m_ucRecordCount)
        return nullptr;
    return &pGeometry->m_astElements[ulElement];
}

const GDRV_st_Mesh* LodZeroMesh(const GDRV_st_Geometry* pGeometry, u32 ulElement)
{
    const GDRV_st_GeometryElement* pElement = LodZeroElement(pGeometry, ulElement);
    return pElement ? pElement->m_pstMesh : nullptr;
}

GEO_st_Box MeshBox(const GDRV_st_Mesh* pMesh)
{
    return GEO_st_Box{{pMesh->m_afBoxMin[0], pMesh->m_afBoxMin[1], pMesh->m_afBoxMin[2]},
                      {pMesh->m_afBoxMax[0], pMesh->m_afBoxMax[1], pMesh->m_afBoxMax[2]}};
}

GEO_st_Box EmptyBox()
{
    return GEO_st_Box{{GEO_C_fHuge, GEO_C_fHuge, GEO_C_fHuge}, {-GEO_C_fHuge, -GEO_C_fHuge, -GEO_C_fHuge}};
}

const GDRV_st_Skeleton* SkeletonOf(const GAO_st_Visual* pVisual)
{
    return pVisual && pVisual->m_pGeometry ? pVisual->m_pGeometry->m_pstSkeleton : nullptr;
}

// The palette matrix of a bone as stored (transposed): the external
// palette's, else the own part's when it has that bone; null for none.
const MTH_st_Matrix* StoredPaletteMatrix(const GAO_st_Visual* pVisual, u8 ucBone)
{
    for (const GAO_st_MatrixPalette* pPart : {pVisual->m_pstExternalPalette, pVisual->m_pstPalette})
        if (pPart && pPart->m_pstBoneMatrices && ucBone < pPart->m_ucBoneCount)
            return &pPart->m_pstBoneMatrices[ucBone];
    return nullptr;
}

// The bone's skinning matrix in row-vector form (the identity without one).
MTH_st_Matrix PaletteMatrix(const GAO_st_Visual* pVisual, u8 ucBone)
{
    MTH_st_Matrix st;
    if (const MTH_st_Matrix* pStored = StoredPaletteMatrix(pVisual, ucBone))
        MTH_fn_vTransposeMatrix(pStored, &st);
    else
        MTH_fn_vSetIdentity(&st);
    return st;
}

bool HasPalette(const GAO_st_Visual* pVisual)
{
    return pVisual->m_pstExternalPalette || pVisual->m_pstPalette;
}

// The bone's posed matrix in model space: its model matrix, then its skinning.
MTH_st_Matrix PosedBone(const GAO_st_Visual* pVisual, const GDRV_st_Skeleton* pSkeleton, u8 ucBone)
{
    const MTH_st_Matrix stPalette = PaletteMatrix(pVisual, ucBone);
    MTH_st_Matrix st;
    MTH_fn_vMul4x4(&pSkeleton->m_astBones[ucBone].m_stModel, &stPalette, &st);
    return st;
}

MTH_st_Vector3 Translation(const MTH_st_Matrix& m)
{
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

}  // namespace

// ---- What the record asks of its geometry

bool GAO_fn_bHoldVisualGeometry(GDRV_st_Geometry* pGeometry, u16 uwHolders)
{
    return GDRV_fn_bHoldGeometry(pGeometry, uwHolders);
}

void GAO_fn_vReleaseVisualGeometry(GDRV_st_Geometry* pGeometry)
{
    if (pGeometry)
        GDRV_fn_sReleaseGeometry(pGeometry);
}

bool GAO_fn_bGeometryHasSkeleton(const GDRV_st_Geometry* pGeometry)
{
    return pGeometry && pGeometry->m_pstSkeleton;
}

u8 GAO_fn_ucGeometryElementCount(const GDRV_st_Geometry* pGeometry)
{
    return pGeometry ? pGeometry->m_ucElementCount : 0;
}

bool GAO_fn_bGeometryElementStartsClear(const GDRV_st_Geometry* pGeometry, u8 ucElement)
{
    const GDRV_st_GeometryElement* pElement = LodZeroElement(pGeometry, ucElement);
    return pElement && (pElement->m_ucFlags & GDRV_C_ucElementTransparentStart);
}

void GAO_fn_vDropStaleElementStreams(GAO_st_Visual* pVisual)
{
    if (!pVisual)
        return;
    for (u32 i = 0; i < pVisual->m_ucElementStreamCount; ++i) {
        const GDRV_st_Buffer* pStream = pVisual->m_ppstElementStreams[i];
        if (!pStream)
            continue;
        // One 32-bit value per vertex of the element's mesh.
        const GDRV_st_Mesh* pMesh = LodZeroMesh(pVisual->m_pGeometry, i);
        if (!pMesh || pStream->m_ulSize / 4 != pMesh->m_uwVertexCount)
            GAO_fn_vDropElementStream(pVisual, static_cast<u8>(i));
    }
}

u8 GAO_fn_ucGetBoneCount(const GAO_st_Visual* pVisual)
{
    const GDRV_st_Skeleton* pSkeleton = SkeletonOf(pVisual);
    return pSkeleton ? pSkeleton->m_ucBoneCount : 0;
}

// ---- Geometry and reset

void GAO_fn_vSetVisualGeometry(GAO_st_Visual* pVisual, GDRV_st_Geometry* pGeometry)
{
    if (!pVisual)
        return;
    const bool bTemplateChanged = pVisual->m_pTemplateGeometry != pGeometry;
    const bool bCurrentChanged = pVisual->m_pGeometry != pGeometry;
    // The template slot and the current slot each hold the geometry; both
    // holders are taken in one step, so a count without room for them both
    // leaves the visual with what it showed.
    const u16 uwHolders = u16(bTemplateChanged) + u16(bCurrentChanged);
    if (pGeometry && uwHolders && !GAO_fn_bHoldVisualGeometry(pGeometry, uwHolders))
        return;
    if (bTemplateChanged)
        GAO_fn_vReleaseVisualGeometry(pVisual->m_pTemplateGeometry);
    if (bCurrentChanged)
        GAO_fn_vReleaseVisualGeometry(pVisual->m_pGeometry);
    pVisual->m_pTemplateGeometry = pGeometry;
    pVisual->m_pGeometry = pGeometry;
    pVisual->m_uwInternalFlags &= static_cast<u16>(~GAO_C_uwInternalPrivateGeometry);
    if (bTemplateChanged) {
        GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags & ~GAO_C_ulVisualElementStreams);
        GAO_fn_vResetVisualFromGeometry(pVisual);
    }
}
void GAO_fn_vResetVisualFromGeometry(GAO_st_Visual* pVisual)
{
    if (!pVisual)
        return;
    const u32 ulTemplate = pVisual->m_ulTemplateFlags;
    constexpr u32 kFromTemplate = GAO_C_ulVisualTemplate8000 | GAO_C_ulVisualExtra | GAO_C_ulVisualTemplate2000000;
    u32 ulFlags = (pVisual->m_ulFlags & ~(kFromTemplate | GAO_C_ulVisualFadingOut)) | (ulTemplate & kFromTemplate);
    pVisual->m_wValue = pVisual->m_wTemplateValue;
    pVisual->m_ucBaseAlpha = 255;
    pVisual->m_ucFadeLevel = 255;
    pVisual->m_uwFadedAlpha = 65025;
    if (ulTemplate & GAO_C_ulVisualKeepByte)
        pVisual->m_ucKeptByte = pVisual->m_ucFileByte;
    // A template whose count refuses a further holder leaves the visual
    // with its private geometry, still its own.
    bool bStillPrivate = false;
    if (pVisual->m_uwInternalFlags & GAO_C_uwInternalPrivateGeometry) {
        GDRV_st_Geometry* pTemplate = pVisual->m_pTemplateGeometry;
        if (pTemplate == pVisual->m_pGeometry || !pTemplate || GAO_fn_bHoldVisualGeometry(pTemplate)) {
            if (pTemplate != pVisual->m_pGeometry)
                GAO_fn_vReleaseVisualGeometry(pVisual->m_pGeometry);
            pVisual->m_pGeometry = pTemplate;
        } else {
            bStillPrivate = true;
        }
    }
    const GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
    ulFlags = GAO_fn_bGeometryHasSkeleton(pGeometry) ? (ulFlags | GAO_C_ulVisualPalette) : (ulFlags & ~GAO_C_ulVisualPalette);
    const u8 ucElements = GAO_fn_ucGeometryElementCount(pGeometry);
    bool bClearElements = false;
    for (u8 i = 0; i < ucElements && !bClearElements; ++i)
        bClearElements = GAO_fn_bGeometryElementStartsClear(pGeometry, i);
    if (bClearElements)
        ulFlags |= GAO_C_ulVisualPalette;
    GAO_fn_vSetVisualFlags(pVisual, ulFlags);
    if (bClearElements && pVisual->m_pstPalette && pVisual->m_pstPalette->m_ucElementCount != ucElements)
        GAO_fn_vSetElementMatrixCount(pVisual, ucElements);

    if (GAO_st_MatrixPalette* pPart = pVisual->m_pstPalette) {
        GAO_fn_lResetVisualChannels(pPart);
        for (u8 i = 0; i < pPart->m_ucElementCount; ++i) {
            pPart->m_pstElementColours[i] = GAO_fn_bGeometryElementStartsClear(pGeometry, i)
                                                ? GAO_st_ElementColour{255, 0, 0}
                                                : GAO_st_ElementColour{255, 255, 65025};
            MTH_fn_vSetIdentity(&pPart->m_pstElementMatrices[i]);
        }
        GAO_st_MatrixPalette* pBones = pVisual->m_pstExternalPalette ? pVisual->m_pstExternalPalette : pPart;
        for (u8 i = 0; i < pPart->m_ucBoneCount && i < pBones->m_ucBoneCount; ++i)
            MTH_fn_vSetIdentity(&pBones->m_pstBoneMatrices[i]);
    }
    const u16 uwCleared = bStillPrivate ? GAO_C_uwInternal1 : u16(GAO_C_uwInternalPrivateGeometry | GAO_C_uwInternal1);
    pVisual->m_uwInternalFlags &= static_cast<u16>(~uwCleared);
    // Every bone is drawn again: the bodies whose limbs were let go of are
    // built anew with the object, and a new skeleton's bones are other bones.
    GAO_fn_vClearShrunkBones(pVisual);
}

void GAO_fn_vInitElementMatrices(GAO_st_Visual* pVisual)
{
    if (!pVisual)
        return;
    const u8 ucElements = GAO_fn_ucGeometryElementCount(pVisual->m_pGeometry);
    if (!pVisual->m_pstPalette || pVisual->m_pstPalette->m_ucElementCount != ucElements)
        GAO_fn_vSetElementMatrixCount(pVisual, ucElements);
    if (GAO_st_MatrixPalette* pPart = pVisual->m_pstPalette)
        for (u8 i = 0; i < pPart->m_ucElementCount; ++i)
            MTH_fn_vSetIdentity(&pPart->m_pstElementMatrices[i]);
}

// ---- Level of detail and view sector

void GAO_fn_vUpdateVisualLod(const REN_st_RendererState* pState, GAO_st_Visual* pVisual)
{
    if (!pVisual || !pVisual->m_pGeometry || pVisual->m_pGeometry->m_ucLodCount <= 1)
        return;
    if (pVisual->m_ulFlags & GAO_C_ulVisualNeverFades) {
        pVisual->m_ucCurrentLod = 0;
        pVisual->m_fLodBlend = 0.0f;
        return;
    }
    const REN_st_Viewport* pViewport = pState ? pState->m_pstViewport : nullptr;
    const REN_st_Camera* pCamera = pViewport ? pViewport->m_pstCamera : nullptr;
    if (!pCamera)
        return;
    const MTH_st_Matrix* pTransform = pCamera->m_pstTransform ? pCamera->m_pstTransform : &pCamera->m_stOwnTransform;
    const MTH_st_Vector3 stCamera = Translation(*pTransform);
    const f32 fDistance = GAO_fn_fDistanceToVisual(&stCamera, pVisual) * pCamera->m_fFieldOfView * kLodDistanceScale;
    pVisual->m_ucCurrentLod = GDRV_fn_ucSelectLod(pVisual->m_pGeometry, fDistance, &pVisual->m_fLodFade,
                                                  &pVisual->m_ucBlendLod, &pVisual->m_fLodBlend);
}

u32 REN_fn_ulGetViewSector(const GAO_st_Visual* pVisual, const GEO_st_Box* pBox)
{
    if (!pVisual)
        return 0;
    MTH_st_Matrix stFrame;
    if (const MTH_st_Matrix* pTransform = GAO_fn_pGetVisualTransform(pVisual))
        stFrame = *pTransform;
    else
        MTH_fn_vSetIdentity(&stFrame);
    MTH_st_Vector3 stOrigin;
    const GDRV_st_Skeleton* pSkeleton = SkeletonOf(pVisual);
    const GAO_st_MatrixPalette* pPart = pVisual->m_pstExternalPalette ? pVisual->m_pstExternalPalette : pVisual->m_pstPalette;
    if (pSkeleton && pSkeleton->m_ucBoneCount > kSectorBone && pPart && pPart->m_ucBoneCount > kSectorBone) {
        // A skinned visual turns with its spine, not with its placement.
        stFrame = PosedBone(pVisual, pSkeleton, kSectorBone);
        MTH_fn_vPreRotateY(&stFrame, kQuarterTurn);
        stOrigin = Translation(stFrame);
    } else {
        stOrigin = GAO_fn_stVisualPosition(pVisual);
        if (pBox) {
            stOrigin.x += (pBox->m_stMin.x + pBox->m_stMax.x) * 0.5f;
            stOrigin.y += (pBox->m_stMin.y + pBox->m_stMax.y) * 0.5f;
            stOrigin.z += (pBox->m_stMin.z + pBox->m_stMax.z) * 0.5f;
        }
    }
    const MTH_st_Vector3 d{pVisual->m_stSizePoint.x - stOrigin.x, pVisual->m_stSizePoint.y - stOrigin.y,
                           pVisual->m_stSizePoint.z - stOrigin.z};
    MTH_st_Vector3 stLocal{};
    for (int r = 0; r < 3; ++r)
        (&stLocal.x)[r] = d.x * stFrame.m[r][0] + d.y * stFrame.m[r][1] + d.z * stFrame.m[r][2];
    MTH_st_Vector3 stSpherical;
    MTH_fn_vCartesianToSpherical(&stLocal, &stSpherical);
    f32 fYaw = stSpherical.y;
    if (fYaw < 0.0f)
        fYaw += kTwoPi;
    if (fYaw >= kTwoPi)
        fYaw = kBelowTwoPi;
    const u32 ulYaw = Trov::FloatToInt<u32>(fYaw * kSectorsPerRadian);
    const u32 ulBand = Trov::FloatToInt<u32>(std::floor(stSpherical.z * kSectorsPerRadian));
    return ulYaw + 12 * ulBand;
}

// ---- Boxes

void GAO_fn_vComputeVisualBox(const GAO_st_Visual* pVisual, GEO_st_Box* pBox)
{
    if (!pVisual || !pBox)
        return;
    const GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
    const GAO_st_MatrixPalette* pPart = pVisual->m_pstPalette;
    const bool bBare = (pVisual->m_ulFlags & GAO_C_ulVisualPositionPlacement) != 0;
    const MTH_st_Matrix* pTransform = GAO_fn_pGetVisualTransform(pVisual);
    const MTH_st_Vector3 stPosition = GAO_fn_stVisualPosition(pVisual);
    bool bAny = false;
    for (u32 i = 0; i < GAO_fn_ucGeometryElementCount(pGeometry); ++i) {
        const GDRV_st_Mesh* pMesh = LodZeroMesh(pGeometry, i);
        if (!pMesh)
            continue;
        // Elements faded out entirely do not count, the first one always does.
        if (i > 0 && pPart && pPart->m_pstElementColours && i < pPart->m_ucElementCount &&
            pPart->m_pstElementColours[i].m_uwProduct == 0)
            continue;
        const GEO_st_Box stMesh = MeshBox(pMesh);
        GEO_st_Box stPlaced = stMesh;
        if (bBare) {
            stPlaced = GEO_st_Box{{stMesh.m_stMin.x + stPosition.x, stMesh.m_stMin.y + stPosition.y,
                                   stMesh.m_stMin.z + stPosition.z},
                                  {stMesh.m_stMax.x + stPosition.x, stMesh.m_stMax.y + stPosition.y,
                                   stMesh.m_stMax.z + stPosition.z}};
        } else if (pTransform) {
            MTH_fn_vTransformAABox(pTransform, &stMesh, &stPlaced);
        }
        if (bAny)
            MTH_fn_pstUnionBox(pBox, &stPlaced);
        else
            *pBox = stPlaced;
        bAny = true;
    }
    if (!bAny) {
        const MTH_st_Vector3& p = stPosition;
        *pBox = GEO_st_Box{{p.x - 0.5f, p.y - 0.5f, p.z - 0.5f}, {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f}};
    }
}

void GAO_fn_vGetVisualBox(const GAO_st_Visual* pVisual, GEO_st_Box* pBox)
{
    GAO_fn_vComputeVisualBox(pVisual, pBox);
}

void GAO_fn_vComputeGeometryBox(GEO_st_Box* pBox, const GAO_st_Visual* pVisual)
{
    if (!pBox)
        return;
    *pBox = EmptyBox();
    const GDRV_st_Geometry* pGeometry = pVisual ? pVisual->m_pGeometry : nullptr;
    for (u32 i = 0; i < GAO_fn_ucGeometryElementCount(pGeometry); ++i)
        if (const GDRV_st_Mesh* pMesh = LodZeroMesh(pGeometry, i)) {
            const GEO_st_Box stMesh = MeshBox(pMesh);
            MTH_fn_pstUnionBox(pBox, &stMesh);
        }
}

// ---- Bones

bool GAO_fn_bGetBoneMatrix(MTH_st_Matrix* pOut, const GAO_st_Visual* pVisual, u8 ucBone)
{
    const GDRV_st_Skeleton* pSkeleton = SkeletonOf(pVisual);
    if (!pOut || !pSkeleton || ucBone >= pSkeleton->m_ucBoneCount || !(pVisual->m_ulFlags & GAO_C_ulVisualPalette))
        return false;
    *pOut = PosedBone(pVisual, pSkeleton, ucBone);
    return true;
}

namespace {

void ShrinkMatrix(MTH_st_Matrix* pMatrix)
{
    // Stored transposed; a diagonal reads the same either way.
    *pMatrix = MTH_st_Matrix{};
    pMatrix->m[0][0] = pMatrix->m[1][1] = pMatrix->m[2][2] = 1e-4f;
    pMatrix->m[3][3] = 1.0f;
}

bool IsShrunk(const GAO_st_Visual* pVisual, u32 ulBone)
{
    return pVisual->m_aulShrunkBones[ulBone >> 5] & (1u << (ulBone & 31));
}

// A morph channel entry: three 16-bit words.
constexpr u32 kChannelEntryBytes = 6;

void TakeSharedChannels(GAO_st_Visual* pVisual, const GAO_st_MatrixPalette* pSource);

// A table taken from the shared pose goes when the shared pose is drawn
// again: kept, it would be read before the shared one.
void DropSharedChannels(GAO_st_Visual* pVisual)
{
    if (!pVisual->m_bSharedChannels)
        return;
    pVisual->m_bSharedChannels = 0;
    if (GAO_st_MatrixPalette* pOwn = pVisual->m_pstPalette)
        GAO_fn_vResizeVisualChannels(pOwn, 0);
}

// The visual's own palette part as a copy of pSource's bone and element
// matrices and morph channels; false (nothing changed) when the part cannot
// hold the matrices.
bool TakeOwnCopy(GAO_st_Visual* pVisual, const GAO_st_MatrixPalette* pSource)
{
    if (pSource == pVisual->m_pstPalette)
        return true;
    const u8 ucBones = pSource->m_pstBoneMatrices ? pSource->m_ucBoneCount : 0;
    const u8 ucElements = pSource->m_pstElementMatrices ? pSource->m_ucElementCount : 0;
    GAO_fn_vSetBoneMatrixCount(pVisual, ucBones);
    if (ucElements)
        GAO_fn_vSetElementMatrixCount(pVisual, ucElements);
    GAO_st_MatrixPalette* pOwn = pVisual->m_pstPalette;
    if (!pOwn || pOwn->m_ucBoneCount < ucBones || pOwn->m_ucElementCount < ucElements)
        return false;
    if (ucBones)
        std::memcpy(pOwn->m_pstBoneMatrices, pSource->m_pstBoneMatrices, ucBones * sizeof(MTH_st_Matrix));
    if (ucElements)
        std::memcpy(pOwn->m_pstElementMatrices, pSource->m_pstElementMatrices, ucElements * sizeof(MTH_st_Matrix));
    TakeSharedChannels(pVisual, pSource);
    return true;
}

// The visual draws its own palette's morph channels when that has a table,
// else the shared one's: its own copy of the pose carries the shared morphs
// when it has none of its own, so that it draws the same morphs either way.
void TakeSharedChannels(GAO_st_Visual* pVisual, const GAO_st_MatrixPalette* pSource)
{
    GAO_st_MatrixPalette* pOwn = pVisual->m_pstPalette;
    if (pOwn->m_pucChannels && !pVisual->m_bSharedChannels)
        return;
    const u8 ucChannels = pSource->m_pucChannels ? pSource->m_ucChannelCount : 0;
    if (!pOwn->m_pucChannels && !ucChannels)
        return;
    if (pOwn->m_ucChannelCapacity < ucChannels)
        GAO_fn_vResizeVisualChannels(pOwn, ucChannels);
    if (!pOwn->m_pucChannels || pOwn->m_ucChannelCapacity < ucChannels) {
        // No room for them: no morphs rather than another frame's.
        DropSharedChannels(pVisual);
        return;
    }
    if (ucChannels)
        std::memcpy(pOwn->m_pucChannels, pSource->m_pucChannels, ucChannels * kChannelEntryBytes);
    pOwn->m_ucChannelCount = ucChannels;
    pVisual->m_bSharedChannels = 1;
}

// A visual with a limb let go of draws its own palette: a shared one would
// take the limb from every visual drawing it.
void GoPrivate(GAO_st_Visual* pVisual)
{
    GAO_st_MatrixPalette* pShared = pVisual->m_pstExternalPalette;
    if (pShared && TakeOwnCopy(pVisual, pShared))
        pVisual->m_pstExternalPalette = nullptr;
}

}  // namespace

void GAO_fn_vMarkShrunkBone(GAO_st_Visual* pVisual, u8 ucBone, bool bShrunk)
{
    if (!pVisual)
        return;
    u32& ulWord = pVisual->m_aulShrunkBones[ucBone >> 5];
    ulWord = bShrunk ? (ulWord | (1u << (ucBone & 31))) : (ulWord & ~(1u << (ucBone & 31)));
}

void GAO_fn_vClearShrunkBones(GAO_st_Visual* pVisual)
{
    if (pVisual)
        std::memset(pVisual->m_aulShrunkBones, 0, sizeof pVisual->m_aulShrunkBones);
}

bool GAO_fn_bAnyShrunkBone(const GAO_st_Visual* pVisual)
{
    if (!pVisual)
        return false;
    for (u32 w : pVisual->m_aulShrunkBones)
        if (w)
            return true;
    return false;
}

void GAO_fn_vHoldShrunkBones(GAO_st_Visual* pVisual)
{
    if (!GAO_fn_bAnyShrunkBone(pVisual))
        return;
    GoPrivate(pVisual);
    GAO_st_MatrixPalette* pPart = pVisual->m_pstExternalPalette ? pVisual->m_pstExternalPalette : pVisual->m_pstPalette;
    if (!pPart || !pPart->m_pstBoneMatrices)
        return;
    for (u32 i = 0; i < pPart->m_ucBoneCount; ++i)
        if (IsShrunk(pVisual, i))
            ShrinkMatrix(&pPart->m_pstBoneMatrices[i]);
}

bool GAO_fn_bShrinkBonePose(GAO_st_Visual* pVisual, u8 ucBone)
{
    if (!pVisual)
        return false;
    GAO_fn_vMarkShrunkBone(pVisual, ucBone, true);
    GAO_fn_vHoldShrunkBones(pVisual);
    return StoredPaletteMatrix(pVisual, ucBone) != nullptr;
}

void GAO_fn_vFollowPalette(GAO_st_Visual* pFollower, GAO_st_MatrixPalette* pShared, bool bOwnerShrunk)
{
    if (!pFollower || !pShared || pFollower->m_pstPalette == pShared)
        return;
    if (!bOwnerShrunk && !GAO_fn_bAnyShrunkBone(pFollower)) {
        DropSharedChannels(pFollower);
        pFollower->m_pstExternalPalette = pShared;
        return;
    }
    // Its own copy of the pose, else (no memory) the shared pose as it is.
    if (!TakeOwnCopy(pFollower, pShared)) {
        DropSharedChannels(pFollower);
        pFollower->m_pstExternalPalette = pShared;
        return;
    }
    pFollower->m_pstExternalPalette = nullptr;
    GAO_fn_vHoldShrunkBones(pFollower);
}

namespace {

// The bone's matrix in the asked space (0 world through pParent, 1 model,
// 2 its parent bone's); false when the visual has no such bone.
bool BoneInSpace(const GAO_st_Visual* pVisual, u8 ucBone, const MTH_st_Matrix* pParent, u32 ulMode,
                 bool bOrthonormal, MTH_st_Matrix* pOut)
{
    const GDRV_st_Skeleton* pSkeleton = SkeletonOf(pVisual);
    if (!pSkeleton || ucBone >= pSkeleton->m_ucBoneCount)
        return false;
    const GDRV_st_Bone& stBone = pSkeleton->m_astBones[ucBone];
    MTH_st_Matrix stMatrix;
    if (HasPalette(pVisual)) {
        stMatrix = PosedBone(pVisual, pSkeleton, ucBone);
        if (bOrthonormal && MTH_fn_fGetMinScale(&stMatrix, nullptr) >= kShortestAxis)
            MTH_fn_vOrthonormalize(&stMatrix);
        if (ulMode == GAO_C_ulBoneParent && stBone.m_ucParent < pSkeleton->m_ucBoneCount) {
            MTH_st_Matrix stParent = PosedBone(pVisual, pSkeleton, stBone.m_ucParent), stInverse, stRelative;
            MTH_fn_vInvert4x4(&stParent, &stInverse);
            MTH_fn_vMul4x4(&stMatrix, &stInverse, &stRelative);
            stMatrix = stRelative;
        }
    } else if (ulMode == GAO_C_ulBoneParent) {
        MTH_fn_vQuatToMatrix(&stMatrix, &stBone.m_stRotation, true);
        stMatrix.m[0][3] = stMatrix.m[1][3] = stMatrix.m[2][3] = 0.0f;
        stMatrix.m[3][0] = stBone.m_stTranslation.x;
        stMatrix.m[3][1] = stBone.m_stTranslation.y;
        stMatrix.m[3][2] = stBone.m_stTranslation.z;
        stMatrix.m[3][3] = 1.0f;
    } else {
        stMatrix = stBone.m_stModel;
    }
    if (ulMode == GAO_C_ulBoneWorld && pParent) {
        MTH_st_Matrix stWorld;
        MTH_fn_vMul4x4(&stMatrix, pParent, &stWorld);
        stMatrix = stWorld;
    }
    *pOut = stMatrix;
    return true;
}

}  // namespace

void GAO_fn_vGetBonePosition(u8 ucBone, const GAO_st_Visual* pVisual, MTH_st_Vector3* pOut,
                             const MTH_st_Matrix* pParent, u32 ulMode)
{
    if (!pOut)
        return;
    *pOut = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
    MTH_st_Matrix stMatrix;
    if (BoneInSpace(pVisual, ucBone, pParent, ulMode, false, &stMatrix))
        *pOut = Translation(stMatrix);
}

void GAO_fn_vGetElementTransform(u8 ucBone, const GAO_st_Visual* pVisual, const MTH_st_Matrix* pParent,
                                 u16 uwAxisCode, u32 ulMode, MTH_st_Vector3* pX, MTH_st_Vector3* pY,
                                 MTH_st_Vector3* pZ, MTH_st_Vector3* pPosition)
{
    MTH_st_Matrix stMatrix;
    if (!BoneInSpace(pVisual, ucBone, pParent, ulMode, true, &stMatrix))
        MTH_fn_vSetIdentity(&stMatrix);
    if (uwAxisCode != GAO_C_uwAxesUnchanged) {
        MTH_st_Matrix stRemapped = stMatrix;
        MTH_fn_vBuildAxisPermutation(&stRemapped, &stMatrix, uwAxisCode);
        stMatrix = stRemapped;
    }
    if (pX)
        *pX = MTH_fn_stGetRow(&stMatrix, 0);
    if (pY)
        *pY = MTH_fn_stGetRow(&stMatrix, 1);
    if (pZ)
        *pZ = MTH_fn_stGetRow(&stMatrix, 2);
    if (pPosition)
        *pPosition = Translation(stMatrix);
}

// ---- Private geometry and element materials

void GAO_fn_vMakeGeometryPrivate(GAO_st_Visual* pVisual)
{
    if (!pVisual || !pVisual->m_pGeometry || (pVisual->m_uwInternalFlags & GAO_C_uwInternalPrivateGeometry))
        return;
    GDRV_st_Geometry* pClone = GDRV_fn_pstCloneGeometry(pVisual->m_pGeometry);
    if (!pClone)
        return;
    pClone->m_uwRefCount = 1;
    GAO_fn_vReleaseVisualGeometry(pVisual->m_pGeometry);
    pVisual->m_pGeometry = pClone;
    pVisual->m_uwInternalFlags |= GAO_C_uwInternalPrivateGeometry;
}

void GAO_fn_vSetElementMaterialOfVisual(GAO_st_Visual* pVisual, u8 ucElement, u8 ucSlot)
{
    const GDRV_st_GeometryElement* pShared = LodZeroElement(pVisual ? pVisual->m_pGeometry : nullptr, ucElement);
    if (!pShared || ucSlot >= pShared->m_ucMaterialCount || !pShared->m_ppstMaterials[ucSlot] ||
        (GDRV_fn_ulMaterialFlags(pShared->m_ppstMaterials[ucSlot]) & MAT_C_ulInstanceCopy))
        return;
    // The copy is the visual's own: the shared geometry keeps its material.
    GAO_fn_vMakeGeometryPrivate(pVisual);
    if (!(pVisual->m_uwInternalFlags & GAO_C_uwInternalPrivateGeometry))
        return;
    GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
    GDRV_st_GeometryElement* pZero = GDRV_fn_pstGetElement(pGeometry, 0, ucElement);
    MAT_st_Material* pOld = pZero->m_ppstMaterials[ucSlot];
    GDRV_fn_vCloneElementMaterial(ucSlot, pZero);
    MAT_st_Material* pCopy = pZero->m_ppstMaterials[ucSlot];
    if (pCopy == pOld)
        return;
    // The other LODs that drew the old material draw the copy; the shared
    // geometry still holds the old one, so it is still alive to compare with.
    for (u32 ulLod = 1; ulLod < pGeometry->m_ucLodCount; ++ulLod) {
        GDRV_st_GeometryElement* pElement = GDRV_fn_pstGetElement(pGeometry, ulLod, ucElement);
        if (pElement && ucSlot < pElement->m_ucMaterialCount && pElement->m_ppstMaterials[ucSlot] == pOld)
            GDRV_fn_vSetElementMaterial(pElement, pCopy, ucSlot);
    }
}
