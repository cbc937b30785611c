// The visual and its geometry: setting it, the reset from it, its box.
//
// Until the geometry record is built no geometry can be loaded (its type has
// no load callback), so a visual never holds one: the queries below answer
// "no geometry" (no skeleton, no elements) and there is no reference to take
// or drop.
#include "engine/graphicdxkit/gao_visual.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual_internal.h"

void GAO_fn_vAddVisualGeometryReference(GDRV_st_Geometry*) {}

void GAO_fn_vReleaseVisualGeometry(GDRV_st_Geometry*) {}

bool GAO_fn_bGeometryHasSkeleton(const GDRV_st_Geometry*)
{
    return false;
}

u8 GAO_fn_ucGeometryElementCount(const GDRV_st_Geometry*)
{
    return 0;
}

bool GAO_fn_bGeometryElementStartsClear(const GDRV_st_Geometry*, u8)
{
    return false;
}

void GAO_fn_vDropStaleElementStreams(GAO_st_Visual*) {}

u8 GAO_fn_ucGetBoneCount(const GAO_st_Visual*)
{
    return 0;
}

void GAO_fn_vSetVisualGeometry(GAO_st_Visual* pVisual, GDRV_st_Geometry* pGeometry)
{
    if (!pVisual)
        return;
    const bool bTemplateChanged = pVisual->m_pTemplateGeometry != pGeometry;
    // Two references: one for the template slot, one for the current slot.
    GAO_fn_vAddVisualGeometryReference(pGeometry);
    GAO_fn_vAddVisualGeometryReference(pGeometry);
    GAO_fn_vReleaseVisualGeometry(pVisual->m_pTemplateGeometry);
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
    if (pVisual->m_uwInternalFlags & GAO_C_uwInternalPrivateGeometry) {
        GAO_fn_vAddVisualGeometryReference(pVisual->m_pTemplateGeometry);
        GAO_fn_vReleaseVisualGeometry(pVisual->m_pGeometry);
        pVisual->m_pGeometry = pVisual->m_pTemplateGeometry;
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
    pVisual->m_uwInternalFlags &= static_cast<u16>(~(GAO_C_uwInternalPrivateGeometry | GAO_C_uwInternal1));
}

void GAO_fn_vGetVisualBox(const GAO_st_Visual* pVisual, GEO_st_Box* pBox)
{
    const MTH_st_Vector3 p = GAO_fn_stVisualPosition(pVisual);
    *pBox = GEO_st_Box{{p.x - 0.5f, p.y - 0.5f, p.z - 0.5f}, {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f}};
}
