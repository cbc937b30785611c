#pragma once
// The menu services scripts call that keep state of their own: engine
// textures and render materials put into menu images. Each runs under the
// menu lock, as the drawing reads image materials and textures.
//
// Every texture put into an image is also listed with a reference of its
// own until the next world change, which takes them all back out; a
// package's entries go with the package.
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"
#include "engine/graphicdxkit/guinterface/gui_refs.h"

namespace kelst {
class Package;
}
struct MAT_st_Material;
struct TEX_st_Texture;

// The element of the reference when its widget is exactly of the type.
kelst::Element* GUI_fn_poResolveElementOf(GUI_st_ElementRef ulRef, kelst::WidgetType stType);

// The image's texture becomes the given one (none for null) over the whole
// texture; false when the reference names no image, or while the image's
// own texture is still loading.
bool GUI_fn_bSetImageTexture(GUI_st_ElementRef ulRef, TEX_st_Texture* pstTexture);
// The images of the package lose what scripts put into them, and the list
// its entries: called before the package goes.
void GUI_fn_vForgetPackageImageTextures(const kelst::Package* poPackage);
u32 GUI_fn_ulImageTextureCount();

// The image's render material becomes the given one (counted).
bool GUI_fn_bSetImageRenderMaterial(GUI_st_ElementRef ulRef, MAT_st_Material* pstMaterial);
// Keeps the image's current render material, counted, until restored.
bool GUI_fn_bSaveImageRenderMaterial(GUI_st_ElementRef ulRef);
// Puts the kept one back; an image with nothing kept stays as it is (true).
bool GUI_fn_bRestoreImageRenderMaterial(GUI_st_ElementRef ulRef);
// Graphics close: every kept render material released.
void GUI_fn_vReleaseSavedRenderMaterials();
u32 GUI_fn_ulSavedRenderMaterialCount();
