#include "engine/graphicdxkit/guinterface/gui_script_services.h"

#include <mutex>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "engine/graphicdxkit/guinterface/gui_draw.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"

namespace {

struct ImageTexture {
    kelst::Element* m_poElement;
    TEX_st_Texture* m_pstTexture;
    // The package the reference named, whose unload drops the entry.
    const kelst::Package* m_poPackage;
};

struct SavedMaterial {
    MAT_st_Material* m_pstMaterial;
    const kelst::Image* m_poImage;
};

std::vector<ImageTexture> g_aImageTextures;
std::vector<SavedMaterial> g_aSavedMaterials;

// Of an element known to show an image.
kelst::Image* ImageOf(const kelst::Element* poElement)
{
    return poElement ? static_cast<kelst::Image*>(poElement->GetWidget()) : nullptr;
}

GUI_cl_Texture* TextureOf(const kelst::Image* poImage)
{
    const kelst::Material* poMaterial = poImage ? poImage->GetMaterial() : nullptr;
    return poMaterial ? dynamic_cast<GUI_cl_Texture*>(poMaterial->GetTexture()) : nullptr;
}

kelst::Image* ImageAt(GUI_st_ElementRef ulRef)
{
    return ImageOf(GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::IMAGE));
}

GUI_cl_Material* GameMaterialOf(const kelst::Image* poImage)
{
    return poImage ? dynamic_cast<GUI_cl_Material*>(poImage->GetMaterial()) : nullptr;
}

// The material's render material becomes the given one, counted, unless
// it already is.
void PutRenderMaterial(GUI_cl_Material* poMaterial, MAT_st_Material* pstMaterial)
{
    if (poMaterial->m_pstRenderMaterial == pstMaterial)
        return;
    if (poMaterial->m_pstRenderMaterial)
        MAT_fn_lReleaseMaterial(poMaterial->m_pstRenderMaterial);
    if (pstMaterial)
        ++pstMaterial->m_uwRefCount;
    poMaterial->m_pstRenderMaterial = pstMaterial;
}

// The image's texture goes, and the entry's own count.
void ReleaseEntry(const ImageTexture& stEntry)
{
    GUI_cl_Texture* poTexture = TextureOf(ImageOf(stEntry.m_poElement));
    if (poTexture)
        poTexture->bTakeTexture(nullptr);
    GUI_fn_vReleaseImageTexture(stEntry.m_pstTexture);
}

}  // namespace

kelst::Element* GUI_fn_poResolveElementOf(GUI_st_ElementRef ulRef, kelst::WidgetType stType)
{
    kelst::Element* poElement = GUI_fn_poResolveElement(ulRef);
    const kelst::Widget* poWidget = poElement ? poElement->GetWidget() : nullptr;
    return poWidget && poWidget->IsExactType(stType) ? poElement : nullptr;
}

bool GUI_fn_bSetImageTexture(GUI_st_ElementRef ulRef, TEX_st_Texture* pstTexture)
{
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::IMAGE);
    kelst::Image* poImage = ImageOf(poElement);
    GUI_cl_Texture* poTexture = TextureOf(poImage);
    if (!poTexture)
        return false;
    TEX_fn_vAddTextureReference(pstTexture);
    if (!poTexture->bTakeTexture(pstTexture)) {
        GUI_fn_vReleaseImageTexture(pstTexture);
        return false;
    }
    if (pstTexture) {
        TEX_fn_vAddTextureReference(pstTexture);
        g_aImageTextures.push_back({poElement, pstTexture, GUI_fn_poGetPackageOfId(ulRef)});
    }
    kelst::Material* poMaterial = poImage->GetMaterial();
    poMaterial->SetU(0.0f);
    poMaterial->SetV(0.0f);
    poMaterial->SetUSpan(1.0f);
    poMaterial->SetVSpan(1.0f);
    return true;
}

void GUI_fn_vReleaseImageTextures()
{
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    for (const ImageTexture& stEntry : g_aImageTextures)
        ReleaseEntry(stEntry);
    g_aImageTextures.clear();
}

void GUI_fn_vForgetPackageImageTextures(const kelst::Package* poPackage)
{
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    std::erase_if(g_aImageTextures, [poPackage](const ImageTexture& stEntry) {
        if (stEntry.m_poPackage != poPackage)
            return false;
        ReleaseEntry(stEntry);
        return true;
    });
}

u32 GUI_fn_ulImageTextureCount()
{
    return static_cast<u32>(g_aImageTextures.size());
}

bool GUI_fn_bSetImageRenderMaterial(GUI_st_ElementRef ulRef, MAT_st_Material* pstMaterial)
{
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    GUI_cl_Material* poMaterial = GameMaterialOf(ImageAt(ulRef));
    if (!poMaterial)
        return false;
    PutRenderMaterial(poMaterial, pstMaterial);
    return true;
}

bool GUI_fn_bSaveImageRenderMaterial(GUI_st_ElementRef ulRef)
{
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    const kelst::Image* poImage = ImageAt(ulRef);
    GUI_cl_Material* poMaterial = GameMaterialOf(poImage);
    if (!poMaterial)
        return false;
    MAT_st_Material* pstMaterial = poMaterial->m_pstRenderMaterial;
    if (pstMaterial)
        ++pstMaterial->m_uwRefCount;
    g_aSavedMaterials.push_back({pstMaterial, poImage});
    return true;
}

bool GUI_fn_bRestoreImageRenderMaterial(GUI_st_ElementRef ulRef)
{
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    const kelst::Image* poImage = ImageAt(ulRef);
    GUI_cl_Material* poMaterial = GameMaterialOf(poImage);
    if (!poMaterial)
        return false;
    for (SavedMaterial& stSaved : g_aSavedMaterials) {
        if (stSaved.m_poImage != poImage)
            continue;
        PutRenderMaterial(poMaterial, stSaved.m_pstMaterial);
        if (stSaved.m_pstMaterial)
            MAT_fn_lReleaseMaterial(stSaved.m_pstMaterial);
        stSaved = g_aSavedMaterials.back();
        g_aSavedMaterials.pop_back();
        break;
    }
    return true;
}

void GUI_fn_vReleaseSavedRenderMaterials()
{
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    for (const SavedMaterial& stSaved : g_aSavedMaterials)
        if (stSaved.m_pstMaterial)
            MAT_fn_lReleaseMaterial(stSaved.m_pstMaterial);
    g_aSavedMaterials.clear();
    g_aSavedMaterials.shrink_to_fit();
}

u32 GUI_fn_ulSavedRenderMaterialCount()
{
    return static_cast<u32>(g_aSavedMaterials.size());
}
