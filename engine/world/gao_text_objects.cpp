// Display-text objects made by scripts: a game object whose visual holds one
// laid-out string in the current font.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_script_objects.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"

#include <string>

namespace {

constexpr u32 kTextIdentity = GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulVisual | GAO_C_ulBounds;  // 0x20B
constexpr u8 kScriptGroup = 14;
constexpr u8 kInWorld = 0x01;  // flag byte 0

// The glyph of a wide character is the entry of its low byte. A character
// whose low byte is 0 cannot stand in the narrow string the layout reads (it
// would end it), so it is laid out as a space.
std::string Narrow(const u16* pwText)
{
    std::string s;
    for (u32 i = 0; pwText && pwText[i] && i < GDRV_C_ulMaxTextLength; ++i) {
        const char c = static_cast<char>(pwText[i] & 0xFF);
        s.push_back(c ? c : ' ');
    }
    return s;
}

void SelectLooks(u32 ulFontKey, u8 ucColour, f32 fSize, u8 ucFlag, const u32* pulColourPair)
{
    GDRV_fn_vSelectFont(ulFontKey);
    GDRV_fn_vSetTextState(ucColour, fSize, ucFlag && pulColourPair ? ucFlag : 0, pulColourPair);
}

// The element draws with the current font's material, one reference of its own.
void GiveFontMaterial(GDRV_st_Geometry* pstGeometry)
{
    const GDRV_st_TextContext* pstContext = GDRV_g_pstTextContext;
    MAT_st_Material* pstMaterial = pstContext && pstContext->m_pstFont ? pstContext->m_pstFont->m_pstMaterial : nullptr;
    if (!pstGeometry || pstGeometry->m_ucRecordCount == 0 || !pstMaterial)
        return;
    GDRV_st_GeometryElement& stElement = pstGeometry->m_astElements[0];
    if (stElement.m_ucMaterialCount != 1 || stElement.m_ppstMaterials[0] == pstMaterial)
        return;
    if (!GDRV_fn_bAddMaterialRef(pstMaterial))
        return;
    GDRV_fn_vReleaseMaterial(stElement.m_ppstMaterials[0]);
    stElement.m_ppstMaterials[0] = pstMaterial;
}

// The box follows the new geometry even where the object would skip it.
void UpdateBox(GAO_st_GameObject* pObject)
{
    const u16 uwState = pObject->m_uwStateFlags;
    pObject->m_uwStateFlags = static_cast<u16>(uwState | GAO_C_uwStateComputeBox);
    GAO_fn_vUpdateAABox(pObject);
    pObject->m_uwStateFlags = uwState;
}

void CreateText(GAO_st_GameObject** ppOut, const char* szText, u32 ulFontKey, u8 ucColour, f32 fSize, f32 fWidth,
                f32 fHeight, u8 ucFlag, const u32* pulColourPair)
{
    if (ppOut)
        *ppOut = nullptr;
    GAO_st_GameObject* pObject = GAO_fn_pstNewGameObject();
    if (!pObject)
        return;
    GAO_fn_vSetStateFlags(pObject, static_cast<u16>((pObject->m_uwStateFlags & 0xFF9Fu) | GAO_C_uwState0004));
    GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags | kTextIdentity);
    pObject->m_ucActivityFlags &= static_cast<u8>(~kInWorld);
    MTH_st_Matrix mIdentity;
    MTH_fn_vSetIdentity(&mIdentity);
    GAO_fn_vSetGlobalMatrix(pObject, &mIdentity);

    SelectLooks(ulFontKey, ucColour, fSize, ucFlag, pulColourPair);
    GDRV_st_Geometry* pstGeometry = GDRV_fn_pstCreateTextObject(szText, fWidth, fHeight);
    GAO_st_Visual* pVisual = pObject->m_pstVisual;
    if (pstGeometry && pVisual) {
        GiveFontMaterial(pstGeometry);
        GAO_fn_vSetVisualGeometry(pVisual, pstGeometry);
        GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags | GAO_C_ulVisual20);
    }
    // The visual holds its own references now.
    GDRV_fn_sReleaseGeometry(pstGeometry);
    UpdateBox(pObject);

    if (WOR_g_CurrentWorld)
        WOR_fn_vInsertGameObject(pObject, WOR_g_CurrentWorld, kScriptGroup, kScriptGroup);
    else
        ++pObject->m_uwRefCount;
    if (ppOut)
        *ppOut = pObject;
}

void SetText(u32 ulFontKey, GAO_st_GameObject* pObject, const char* szText, u8 ucColour, f32 fSize, f32 fWidth,
             f32 fHeight, u8 ucFlag, const u32* pulColourPair)
{
    if (!pObject || !GAO_fn_bIsValidObject(pObject) || !pObject->m_pstVisual || !pObject->m_pstVisual->m_pGeometry)
        return;
    SelectLooks(ulFontKey, ucColour, fSize, ucFlag, pulColourPair);
    GDRV_st_Geometry* pstGeometry = pObject->m_pstVisual->m_pGeometry;
    // The layout empties the element's material; the current font's takes its place.
    GDRV_fn_vSetTextString(pstGeometry, szText, fWidth, fHeight);
    GiveFontMaterial(pstGeometry);
    UpdateBox(pObject);
}

}  // namespace

void GAO_fn_vCreateTextObject(GAO_st_GameObject** ppOut, const char* szText, u32 ulFontKey, u8 ucColour, f32 fSize,
                              f32 fWidth, f32 fHeight, u8 ucFlag, const u32* pulColourPair)
{
    CreateText(ppOut, szText, ulFontKey, ucColour, fSize, fWidth, fHeight, ucFlag, pulColourPair);
}

void GAO_fn_vCreateWideTextObject(GAO_st_GameObject** ppOut, const u16* pwText, u32 ulFontKey, u8 ucColour,
                                  f32 fSize, f32 fWidth, f32 fHeight, u8 ucFlag, const u32* pulColourPair)
{
    const std::string s = Narrow(pwText);
    CreateText(ppOut, s.c_str(), ulFontKey, ucColour, fSize, fWidth, fHeight, ucFlag, pulColourPair);
}

void GAO_fn_vSetTextObjectTextNarrow(u32 ulFontKey, GAO_st_GameObject* pObject, const char* szText, u8 ucColour,
                                     f32 fSize, f32 fWidth, f32 fHeight, u8 ucFlag, const u32* pulColourPair)
{
    SetText(ulFontKey, pObject, szText, ucColour, fSize, fWidth, fHeight, ucFlag, pulColourPair);
}

void GAO_fn_vSetTextObjectTextWide(u32 ulFontKey, GAO_st_GameObject* pObject, const u16* pwText, u8 ucColour,
                                   f32 fSize, f32 fWidth, f32 fHeight, u8 ucFlag, const u32* pulColourPair)
{
    const std::string s = Narrow(pwText);
    SetText(ulFontKey, pObject, s.c_str(), ucColour, fSize, fWidth, fHeight, ucFlag, pulColourPair);
}
