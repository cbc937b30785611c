/*
 * Carries out what scripts ask of menu objects named by references. Direct setters take the menu
 * lock, resolve the reference afresh and change the object; changes to page stacks, cursors, text
 * content, list boxes and focus states are written as commands into a queue instead. Two lists, of
 * textures put into images and of saved render materials, remember the counts held for scripts and
 * the element each belongs to. They hold bare pointers, so GUI_fn_vForgetDepartingImages must run
 * before a departing area or package is destroyed.
 */
#include "engine/graphicdxkit/guinterface/gui_script_services.h"

#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/textinfo.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/guinterface/gui_commands.h"
#include "engine/graphicdxkit/guinterface/gui_draw.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_float_cast.h"

namespace {

// The image element an entry was made for, and the area holding it: the
// entry goes when the element does (GUI_fn_vForgetDepartingImages), which
// a copy's departure alone need not mean.
struct ImageHolder {
    // None of these three pointers is owned. They stay usable because a departure drops the entry,
    // or moves it to another area, while the departing area is still whole.
    kelst::Element* m_poElement;
    const kelst::Area* m_poArea;
    const kelst::Package* m_poPackage;
};

// The material the script's call put the texture into: the entry gives
// back only what that call set there, never what the image's material of a
// later load holds. Null once that material's package left (its texture
// object went with it, and the image's count with that).
struct ImageTexture {
    ImageHolder m_stHolder;
    // The entry holds one count on this texture, apart from the one held by the image's texture
    // object.
    TEX_st_Texture* m_pstTexture;
    const kelst::Material* m_poMaterial;
};

struct SavedMaterial {
    // Counted while it is kept. Null is a value like any other here: the image had no render
    // material when it was saved.
    MAT_st_Material* m_pstMaterial;
    // Only compared by address to find the image's entry, never dereferenced.
    const kelst::Image* m_poImage;
    ImageHolder m_stHolder;
};

// Both lists are changed only under GUI_fn_roMenuLock().
std::vector<ImageTexture> g_aImageTextures;
std::vector<SavedMaterial> g_aSavedMaterials;

// Of an element known to show an image.
kelst::Image* ImageOf(const kelst::Element* poElement)
{
    // The cast checks nothing, so callers pass an element resolved with WidgetType::IMAGE, or
    // null.
    return poElement ? static_cast<kelst::Image*>(poElement->GetWidget()) : nullptr;
}

// Null when a link of the chain from image to material to texture is missing, or when the texture
// is not the game's own class.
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
// it already is; false, the one it had kept, when the new one's count is full.
bool PutRenderMaterial(GUI_cl_Material* poMaterial, MAT_st_Material* pstMaterial)
{
    // Putting the same material again moves no count, so repeating the call does not fill it up.
    if (poMaterial->m_pstRenderMaterial == pstMaterial)
        return true;
    // The new count is taken before the old one is dropped, so a refusal leaves the material as it
    // was. Null takes no count and simply detaches the old one.
    if (pstMaterial && !MAT_fn_bAddMaterialReference(pstMaterial))
        return false;
    if (poMaterial->m_pstRenderMaterial)
        MAT_fn_lReleaseMaterial(poMaterial->m_pstRenderMaterial);
    poMaterial->m_pstRenderMaterial = pstMaterial;
    return true;
}

// Of the image element the reference names, as the area holding it.
ImageHolder HolderOf(GUI_st_ElementRef ulRef)
{
    return {GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::IMAGE), GUI_fn_poResolveArea(ulRef),
            GUI_fn_poGetPackageOfId(ulRef)};
}

// Whether the holder's element goes with the departure. A copy's departure
// leaves the elements it shared with its original (they were taken out of
// it first): the holder moves to an area of the package still holding the
// element, the original or another copy, whose own departure asks again.
bool Departs(ImageHolder& roHolder, const kelst::Departure& roDeparture)
{
    // Only a departure that holds the recorded area can concern this holder.
    if (!roDeparture.HoldsArea(roHolder.m_poArea))
        return false;
    // An element still listed in its departing area goes with it; a negative index means it was
    // taken out beforehand.
    if (roHolder.m_poArea->GetElementIndex(roHolder.m_poElement) >= 0)
        return true;
    const u32 ulCount = roHolder.m_poPackage ? roHolder.m_poPackage->GetAreaCount() : 0;
    for (u32 i = 0; i < ulCount; ++i) {
        const kelst::Area* poArea = roHolder.m_poPackage->GetArea(i);
        // Areas that leave in the same departure are no new home. If A, B and C share the element
        // and B leaves, the holder moves to A or C, whichever has the lower index.
        if (!roDeparture.HoldsArea(poArea) && poArea->GetElementIndex(roHolder.m_poElement) >= 0) {
            roHolder.m_poArea = poArea;
            return false;
        }
    }
    // No staying area of the package holds the element, so no later departure would ask about it:
    // the entry has to go now.
    return true;
}

// The texture leaves the material the call set it on, when that material
// still shows it (with the image's count); the entry forgets the material.
void TakeOutOfMaterial(ImageTexture& stEntry)
{
    const kelst::Material* poMaterial = stEntry.m_poMaterial;
    GUI_cl_Texture* poTexture = poMaterial ? dynamic_cast<GUI_cl_Texture*>(poMaterial->GetTexture()) : nullptr;
    // If the material has been given another texture since, that one stays: its count was not
    // taken for this entry.
    if (poTexture && poTexture->pstGetTexture() == stEntry.m_pstTexture)
        poTexture->bTakeTexture(nullptr);
    stEntry.m_poMaterial = nullptr;
}

// That, and the entry's own count goes.
void ReleaseEntry(ImageTexture& stEntry)
{
    // The entry's own count goes last. It keeps the texture alive while the material gives up its
    // count and the render target's hold is lifted.
    TakeOutOfMaterial(stEntry);
    GDRV_fn_vKeepTarget(stEntry.m_pstTexture, false);
    GUI_fn_vReleaseImageTexture(stEntry.m_pstTexture);
}

}  // namespace

kelst::Element* GUI_fn_poResolveElementOf(GUI_st_ElementRef ulRef, kelst::WidgetType stType)
{
    kelst::Element* poElement = GUI_fn_poResolveElement(ulRef);
    const kelst::Widget* poWidget = poElement ? poElement->GetWidget() : nullptr;
    // The exact type is required, so a widget of a derived kind is refused. The static casts made
    // on the result by the callers rest on this test.
    return poWidget && poWidget->IsExactType(stType) ? poElement : nullptr;
}

bool GUI_fn_bSetImageTexture(GUI_st_ElementRef ulRef, TEX_st_Texture* pstTexture)
{
    // A std::mutex cannot be locked twice by one thread, so nothing called from here on may take
    // it again. That is why the helpers above leave the locking to their callers.
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::IMAGE);
    kelst::Image* poImage = ImageOf(poElement);
    GUI_cl_Texture* poTexture = TextureOf(poImage);
    if (!poTexture)
        return false;
    // The list gives an image's texture back once, however often a script
    // puts it there (a live camera put on the screen every frame): a second
    // entry would take a count each frame until the texture's is full.
    ImageTexture* pstListed = nullptr;
    // An entry is matched by texture and element together. An image given first T1 and then T2
    // therefore has two entries, each with its own count to give back.
    for (ImageTexture& stEntry : g_aImageTextures)
        if (pstTexture && stEntry.m_pstTexture == pstTexture && stEntry.m_stHolder.m_poElement == poElement) {
            // This pointer into the vector stays valid, because the push_back further down runs
            // only when nothing was found here.
            pstListed = &stEntry;
            break;
        }
    const bool bListed = pstListed != nullptr;
    // Two references, the image's and the list's that gives it back (only
    // the image's when listed already), or none: a full count refuses the
    // image, which keeps what it shows.
    const u32 ulTaken = pstTexture ? (bListed ? 1u : 2u) : 0u;
    // A first put takes two counts. A repeat takes one, and bTakeTexture drops the one the image
    // held before, so the total does not grow while the image still shows that texture.
    for (u32 i = 0; i < ulTaken; ++i)
        if (!TEX_fn_bAddTextureReference(pstTexture)) {
            // Gives back just the counts already taken: a refusal at the second leaves one to
            // return.
            for (u32 j = 0; j < i; ++j)
                GUI_fn_vReleaseImageTexture(pstTexture);
            return false;
        }
    // Refused while the image's own texture is still being loaded. The counts taken above were
    // meant for this call and go back.
    if (!poTexture->bTakeTexture(pstTexture)) {
        for (u32 i = 0; i < ulTaken; ++i)
            GUI_fn_vReleaseImageTexture(pstTexture);
        return false;
    }
    // The list's reference only gives the texture back at the world change:
    // once the image shows another, a render target is no longer held by it.
    // A listed entry follows the image to the material the texture is in
    // now (a reload of the material's package gave the image a new one).
    if (pstListed)
        pstListed->m_poMaterial = poImage->GetMaterial();
    // The target is kept once for each entry, not for each put, which pairs with the single call
    // in ReleaseEntry. A null texture only empties the image and makes no entry.
    if (pstTexture && !bListed) {
        g_aImageTextures.push_back({HolderOf(ulRef), pstTexture, poImage->GetMaterial()});
        GDRV_fn_vKeepTarget(pstTexture, true);
    }
    // An origin of 0 and spans of 1 show the whole texture; the region set for the former texture
    // would cut a part out of this one.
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
    // Every entry gives up its counts before the list is emptied, since clearing alone would
    // release nothing.
    for (ImageTexture& stEntry : g_aImageTextures)
        ReleaseEntry(stEntry);
    g_aImageTextures.clear();
}

void GUI_fn_vForgetDepartingImages(const kelst::Departure& roDeparture)
{
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    // The departing areas and their elements are still whole here.
    const kelst::Package* poLeaving = roDeparture.GetPackage();
    // Runs from the back so that erasing an entry shifts only those already visited. The counter
    // stays one above the index, because an unsigned index could not go below 0 to end the loop.
    for (size_t i = g_aImageTextures.size(); i > 0; --i) {
        ImageTexture& stEntry = g_aImageTextures[i - 1];
        // This call may also change the entry: when the element lives on in another area, the
        // holder now names that area.
        if (!Departs(stEntry.m_stHolder, roDeparture)) {
            // An image of another package keeps its entry; the material the
            // texture was put into goes with its own package, now whole.
            if (poLeaving && stEntry.m_poMaterial && poLeaving->ContainsMaterial(stEntry.m_poMaterial))
                TakeOutOfMaterial(stEntry);
            continue;
        }
        ReleaseEntry(stEntry);
        g_aImageTextures.erase(g_aImageTextures.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
    // A kept material of a departing image would go to a later image at
    // the same address.
    for (size_t i = g_aSavedMaterials.size(); i > 0; --i) {
        SavedMaterial& stSaved = g_aSavedMaterials[i - 1];
        if (!Departs(stSaved.m_stHolder, roDeparture))
            continue;
        // The list's count goes with the entry, as the departing image can no longer ask for its
        // material back.
        if (stSaved.m_pstMaterial)
            MAT_fn_lReleaseMaterial(stSaved.m_pstMaterial);
        g_aSavedMaterials.erase(g_aSavedMaterials.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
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
    return PutRenderMaterial(poMaterial, pstMaterial);
}

bool GUI_fn_bSaveImageRenderMaterial(GUI_st_ElementRef ulRef)
{
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    const kelst::Image* poImage = ImageAt(ulRef);
    GUI_cl_Material* poMaterial = GameMaterialOf(poImage);
    if (!poMaterial)
        return false;
    // Having no render material can be saved as well; restoring then detaches whatever was set in
    // the meantime.
    MAT_st_Material* pstMaterial = poMaterial->m_pstRenderMaterial;
    // The count is taken before an older save is released, so saving the same material twice
    // cannot free it in between. A full count leaves the earlier save in place.
    if (pstMaterial && !MAT_fn_bAddMaterialReference(pstMaterial))
        return false;
    // One entry per image: a later save replaces what the image kept (a
    // script saving every frame would add an entry and a count each time).
    for (SavedMaterial& stSaved : g_aSavedMaterials)
        if (stSaved.m_poImage == poImage) {
            if (stSaved.m_pstMaterial)
                MAT_fn_lReleaseMaterial(stSaved.m_pstMaterial);
            stSaved.m_pstMaterial = pstMaterial;
            return true;
        }
    // The holder is recorded only with a new entry, for GUI_fn_vForgetDepartingImages to tell when
    // the image leaves.
    g_aSavedMaterials.push_back({pstMaterial, poImage, HolderOf(ulRef)});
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
        // The image's material takes a count of its own here, and the list's count is dropped only
        // afterwards. The other way round, the last count could go before the material is back in
        // place.
        PutRenderMaterial(poMaterial, stSaved.m_pstMaterial);
        if (stSaved.m_pstMaterial)
            MAT_fn_lReleaseMaterial(stSaved.m_pstMaterial);
        // A restore uses up the save. The last entry fills the gap, and the loop must end here
        // because the reference may now name the element just popped.
        stSaved = g_aSavedMaterials.back();
        g_aSavedMaterials.pop_back();
        break;
    }
    // Also true when nothing was saved for the image, which then stays as it is.
    return true;
}

void GUI_fn_vReleaseSavedRenderMaterials()
{
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    for (const SavedMaterial& stSaved : g_aSavedMaterials)
        if (stSaved.m_pstMaterial)
            MAT_fn_lReleaseMaterial(stSaved.m_pstMaterial);
    g_aSavedMaterials.clear();
    // Clearing keeps the vector's capacity; this asks for that memory to be given back too.
    g_aSavedMaterials.shrink_to_fit();
}

u32 GUI_fn_ulSavedRenderMaterialCount()
{
    return static_cast<u32>(g_aSavedMaterials.size());
}

namespace {

using Guard = std::lock_guard<std::mutex>;

// A zeroed command of the kind on what the reference's package holds;
// null without a queue.
GUI_st_MenuCommand* NewCommand(u32 ulKind, GUI_st_ElementRef ulRef)
{
    // There is no separate step to submit a command, so callers check all their arguments before
    // calling this and only fill in fields afterwards.
    GUI_st_MenuCommand* pst = GUI_fn_pNewMenuCommand();
    if (pst) {
        pst->m_ulKind = ulKind;
        pst->m_ulRef = ulRef;
        // A command without a reference, such as a page pop, has no owning package.
        pst->m_poOwner = ulRef == GUI_C_ulNoRef ? nullptr : GUI_fn_poGetPackageOfId(ulRef);
    }
    return pst;
}

// Calls roSet on the state of each keyframe the frame names: every one for
// -2, the one of that frame index otherwise. False when the frame names
// none (and for -1 and other negative frames, which name no keyframe).
template <class Set>
bool ForTargetStates(const kelst::Element* poElement, s32 lFrame, bool bEmptyEveryOk, const Set& roSet)
{
    if (lFrame == GUI_C_lFrameEvery) {
        const u32 ulCount = poElement->GetKeyframeCount();
        for (u32 i = 0; i < ulCount; ++i)
            if (kelst::State* poState = poElement->GetKeyframe(i)->GetState())
                roSet(*poState);
        // The flag decides what an element without keyframes answers when every frame is asked
        // for: the position setters count it as success, image fields and colours do not.
        return ulCount != 0 || bEmptyEveryOk;
    }
    if (lFrame < 0)
        return false;
    // The cast needs the negative frames gone: -3 would turn into 4294967293.
    const kelst::Keyframe* poKeyframe = poElement->FindKeyframe(static_cast<u32>(lFrame));
    if (!poKeyframe || !poKeyframe->GetState())
        return false;
    roSet(*poKeyframe->GetState());
    return true;
}

kelst::ImageState* ImageStateOf(kelst::State& roState)
{
    // The type is tested before the cast, and callers treat null as a state without image
    // properties.
    return roState.IsKindOf(kelst::StateType(kelst::StateType::IMAGE_STATE)) ? static_cast<kelst::ImageState*>(&roState)
                                                                             : nullptr;
}

void SetPending(GUI_cl_Image& roImage, GUI_e_ImageField eField, f32 fValue, s16 wX, s16 wY)
{
    // Bits add up until the next draw, so a scale and a rotation set by separate calls both
    // arrive; setting one field twice keeps the later value. Position and size come in wX and wY,
    // the other fields in fValue.
    switch (eField) {
    case GUI_e_ImageUScale: roImage.m_fUScale = fValue; roImage.m_ulPendingMask |= GUI_C_ulImageOverrideUScale; break;
    case GUI_e_ImageVScale: roImage.m_fVScale = fValue; roImage.m_ulPendingMask |= GUI_C_ulImageOverrideVScale; break;
    case GUI_e_ImageUOffset: roImage.m_fUOffset = fValue; roImage.m_ulPendingMask |= GUI_C_ulImageOverrideUOffset; break;
    case GUI_e_ImageVOffset: roImage.m_fVOffset = fValue; roImage.m_ulPendingMask |= GUI_C_ulImageOverrideVOffset; break;
    case GUI_e_ImagePosition:
        roImage.m_wX = wX;
        roImage.m_wY = wY;
        roImage.m_ulPendingMask |= GUI_C_ulImageOverridePosition | GUI_C_ulImageOverridePositionToo;
        break;
    case GUI_e_ImageRotation: roImage.m_fRotation = fValue; roImage.m_ulPendingMask |= GUI_C_ulImageOverrideRotation; break;
    case GUI_e_ImageSize:
        roImage.m_wWidth = wX;
        roImage.m_wHeight = wY;
        // Width and height have separate bits, but this call always sets both.
        roImage.m_ulPendingMask |= GUI_C_ulImageOverrideWidth | GUI_C_ulImageOverrideHeight;
        break;
    }
}

void SetStateField(kelst::ImageState& roState, GUI_e_ImageField eField, f32 fValue, s16 wX, s16 wY)
{
    // Unlike SetPending, this writes into the keyframe's own state, so the change lasts beyond the
    // next draw.
    kelst::ImageStateProperties& stImage = roState.GetImageProperties();
    kelst::Rect& stRect = roState.GetRectProperties().m_rect;
    switch (eField) {
    case GUI_e_ImageUScale: stImage.m_uScale = fValue; break;
    case GUI_e_ImageVScale: stImage.m_vScale = fValue; break;
    case GUI_e_ImageUOffset: stImage.m_uOffset = fValue; break;
    case GUI_e_ImageVOffset: stImage.m_vOffset = fValue; break;
    case GUI_e_ImagePosition: {
        const kelst::Point stPosition = {wX, wY};
        roState.SetPosition(&stPosition);
        break;
    }
    case GUI_e_ImageRotation: roState.GetRotationProperties().m_angle = fValue; break;
    case GUI_e_ImageSize:
        // The near corner stays and the far one moves: with xMin at 100, a width of 50 puts xMax
        // at 150.
        stRect.xMax = static_cast<kelst::Int16>(stRect.xMin + wX);
        stRect.yMax = static_cast<kelst::Int16>(stRect.yMin + wY);
        break;
    }
}

u32 ColourByte(f32 f)
{
    // 1.0 gives 255. The mask keeps the result within one byte, so that it cannot spill into the
    // neighbouring channel when the three are combined.
    return static_cast<u32>(Trov::FloatToInt<s32>(f * 255.0f)) & 0xFFu;
}

kelst::Area* AreaAt(GUI_st_ElementRef ulRef)
{
    return GUI_fn_poResolveArea(ulRef);
}

}  // namespace

// The commands that push and pop take the area as a page, and a cursor
// push the second one as a cursor: another kind of area is refused.
bool GUI_fn_bQueuePagePush(u32 ulKind, GUI_st_ElementRef ulPage, bool bModal, u32 ulStack)
{
    kelst::Page* poPage = GUI_fn_poResolvePage(ulPage);
    GUI_st_MenuCommand* pst = poPage ? NewCommand(ulKind, ulPage) : nullptr;
    if (!pst)
        return false;
    // Page stack commands carry their page in m_pElement, while the cursor commands use m_poPage;
    // whatever runs the command must read the field that fits its kind.
    pst->m_pElement = poPage;
    pst->m_bModalOrPopAll = bModal ? 1 : 0;
    pst->m_uwStack = static_cast<u16>(ulStack);
    return true;
}

void GUI_fn_vQueuePagePop(u32 ulKind, bool bPopAll, u32 ulStack)
{
    // A pop names a stack and no page, so it is queued without reference or owner.
    GUI_st_MenuCommand* pst = NewCommand(ulKind, GUI_C_ulNoRef);
    if (!pst)
        return;
    pst->m_bModalOrPopAll = bPopAll ? 1 : 0;
    pst->m_uwStack = static_cast<u16>(ulStack);
}

bool GUI_fn_bQueuePackageUnload(GUI_st_ElementRef ulPackage)
{
    kelst::Package* poPackage = ulPackage == GUI_C_ulNoRef ? nullptr : GUI_fn_poGetPackageOfId(ulPackage);
    // A package that is not listed is refused now, before a command is made.
    GUI_st_MenuCommand* pst = poPackage ? NewCommand(GUI_e_CommandUnloadPackage, ulPackage) : nullptr;
    if (!pst)
        return false;
    pst->m_poPackage = poPackage;
    return true;
}

namespace {

bool QueueText(GUI_st_ElementRef ulRef, const char16_t* pwszCopy)
{
    kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::TEXT);
    GUI_st_MenuCommand* pst = poElement && pwszCopy ? NewCommand(GUI_e_CommandTextSet, ulRef) : nullptr;
    if (!pst)
        return false;
    pst->m_pElement = poElement;
    // Only the pointer is kept, so the text must last until the command has run.
    pst->m_pText = pwszCopy;
    return true;
}

}  // namespace

bool GUI_fn_bQueueTextSet(GUI_st_ElementRef ulRef, const char* szText)
{
    // Tested before the copy is made, so that a wrong reference costs no command text. QueueText
    // resolves again to get the element itself.
    if (!GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::TEXT))
        return false;
    // A null text counts as an empty one, so the call still queues a command.
    return QueueText(ulRef, GUI_fn_pwszCopyCommandText(szText ? szText : ""));
}

bool GUI_fn_bQueueTextSetWide(GUI_st_ElementRef ulRef, const char16_t* pwszText)
{
    if (!GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::TEXT))
        return false;
    const std::u16string_view oText = pwszText ? std::u16string_view(pwszText) : std::u16string_view();
    // A default-constructed view has null data, so an empty literal takes its place and the copy
    // function is given a real pointer with length 0.
    return QueueText(ulRef, GUI_fn_pwszCopyCommandText(oText.data() ? oText.data() : u"", static_cast<u32>(oText.size())));
}

bool GUI_fn_bQueueCursorPush(GUI_st_ElementRef ulPage, GUI_st_ElementRef ulCursor, bool bPlaying)
{
    kelst::Page* poPage = GUI_fn_poResolvePage(ulPage);
    kelst::Area* poCursor = AreaAt(ulCursor);
    const bool bCursor = poCursor && poCursor->IsKindOf(kelst::AreaType::CURSOR);
    // Both areas have passed their checks by now, so a refused cursor leaves nothing in the queue.
    GUI_st_MenuCommand* pst = poPage && bCursor ? NewCommand(GUI_e_CommandPushCursor, ulPage) : nullptr;
    if (!pst)
        return false;
    pst->m_poPage = poPage;
    pst->m_pSecond = poCursor;
    // The owner set by NewCommand comes from the page alone. The cursor may lie in another
    // package, so it travels with its own reference.
    pst->m_ulSecondRef = ulCursor;
    pst->m_bPlaying = bPlaying ? 1 : 0;
    return true;
}

bool GUI_fn_bQueueCursorPop(GUI_st_ElementRef ulPage)
{
    kelst::Page* poPage = GUI_fn_poResolvePage(ulPage);
    GUI_st_MenuCommand* pst = poPage ? NewCommand(GUI_e_CommandPopCursor, ulPage) : nullptr;
    if (!pst)
        return false;
    pst->m_poPage = poPage;
    return true;
}

bool GUI_fn_bSetImageField(GUI_st_ElementRef ulRef, GUI_e_ImageField eField, f32 fValue, s32 lX, s32 lY, s32 lFrame)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::IMAGE);
    if (!poElement)
        return false;
    // Menu coordinates are 16 bits wide; larger values lose their upper half here.
    const s16 wX = static_cast<s16>(lX), wY = static_cast<s16>(lY);
    // The current frame means an override that waits on the widget for the next draw and leaves
    // the keyframes alone. Any other frame edits keyframe states.
    if (lFrame == GUI_C_lFrameCurrent) {
        // The pending fields exist only in the game's image class, so a plain library image cannot
        // take an override.
        GUI_cl_Image* poImage = dynamic_cast<GUI_cl_Image*>(poElement->GetWidget());
        if (!poImage)
            return false;
        SetPending(*poImage, eField, fValue, wX, wY);
        return true;
    }
    // A state that is no image state is passed over, yet the call is still true once a keyframe
    // was found.
    return ForTargetStates(poElement, lFrame, false, [&](kelst::State& roState) {
        if (kelst::ImageState* poState = ImageStateOf(roState))
            SetStateField(*poState, eField, fValue, wX, wY);
    });
}

bool GUI_fn_bSetTextStyle(GUI_st_ElementRef ulRef, u32 ulStyleBit, bool bOn)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::TEXT);
    if (!poElement)
        return false;
    kelst::Text* poText = static_cast<kelst::Text*>(poElement->GetWidget());
    // The value is an index from 0 to 2 and not a mask; others change nothing and answer false.
    switch (ulStyleBit) {
    case 0: poText->m_bold = bOn; break;
    case 1: poText->m_underline = bOn; break;
    case 2: poText->m_italic = bOn; break;
    default: return false;
    }
    return true;
}

bool GUI_fn_bSetTextPosition(GUI_st_ElementRef ulRef, s32 lX, s32 lY, s32 lFrame)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::TEXT);
    if (!poElement)
        return false;
    const kelst::Point stPosition = {static_cast<s16>(lX), static_cast<s16>(lY)};
    if (lFrame == GUI_C_lFrameCurrent) {
        GUI_cl_Text* poText = dynamic_cast<GUI_cl_Text*>(poElement->GetWidget());
        if (!poText)
            return false;
        // A second move before the draw replaces the first; the two do not add up.
        poText->m_bMovePending = true;
        poText->m_wMoveX = stPosition.x;
        poText->m_wMoveY = stPosition.y;
        return true;
    }
    return ForTargetStates(poElement, lFrame, true, [&](kelst::State& roState) { roState.SetPosition(&stPosition); });
}

bool GUI_fn_bSetElementColour(GUI_st_ElementRef ulRef, f32 fR, f32 fG, f32 fB, s32 lFrame, u32 ulCorner)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Element* poElement = GUI_fn_poResolveElement(ulRef);
    const kelst::Widget* poWidget = poElement ? poElement->GetWidget() : nullptr;
    // Corner 0 stands for all the corners, 1 to 4 for a single one.
    if (!poWidget || ulCorner > 4)
        return false;
    const bool bImage = poWidget->IsExactType(kelst::WidgetType::IMAGE);
    // Widgets other than images have one colour for the whole, so a single corner means nothing
    // for them.
    if (!bImage && ulCorner != 0)
        return false;
    // There is no pending colour as there is a pending move: the call succeeds and changes
    // nothing.
    if (lFrame == GUI_C_lFrameCurrent)
        return true;
    // Red is the lowest byte. Red 1, green 0 and blue 1 give 0x00FF00FF, which mixed into
    // 0x80123456 makes 0x80FF00FF: the top byte is kept.
    const u32 ulColour = ColourByte(fR) | ColourByte(fG) << 8 | ColourByte(fB) << 16;
    const auto Mixed = [ulColour](u32 ulOld) { return (ulOld & 0xFF000000u) | ulColour; };
    return ForTargetStates(poElement, lFrame, false, [&](kelst::State& roState) {
        kelst::ImageState* poImage = bImage ? ImageStateOf(roState) : nullptr;
        // Without an image state there are no corners, so the state's one colour is changed
        // whatever corner was asked for.
        if (!poImage) {
            roState.GetStateProperties().m_color = Mixed(roState.GetStateProperties().m_color);
            return;
        }
        // Corners count from 1 and colours from 0: corner 3 changes index 2 alone.
        for (s32 i = 0; i < kelst::ImageStateProperties::NB_COLORS; ++i)
            if (ulCorner == 0 || static_cast<u32>(i) == ulCorner - 1)
                poImage->SetCornerColor(i, Mixed(poImage->GetColor(i)));
    });
}

bool GUI_fn_bSelectDefaultFocus(GUI_st_ElementRef ulPage)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Page* poPage = GUI_fn_poResolvePage(ulPage);
    if (!poPage)
        return false;
    poPage->SelectDefaultFocus();
    return true;
}

bool GUI_fn_bSetAreaFrame(GUI_st_ElementRef ulArea, s32 lFrame)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Area* poArea = AreaAt(ulArea);
    if (!poArea)
        return false;
    // Areas keep time, not frames: frame 10 with a frame duration of 160 becomes time 1600.
    poArea->SetTime(static_cast<u32>(lFrame) * poArea->GetFrameDuration(), false, true);
    return true;
}

s32 GUI_fn_lGetAreaFrame(GUI_st_ElementRef ulArea)
{
    const kelst::Area* poArea = AreaAt(ulArea);
    // An area without a frame duration has no frame to answer.
    if (!poArea || poArea->GetFrameDuration() == 0)
        return -1;
    // The division drops the rest, so time 1700 with a frame duration of 160 is still frame 10.
    return static_cast<s32>(poArea->GetTime() / poArea->GetFrameDuration());
}

bool GUI_fn_bSetAreaVisible(GUI_st_ElementRef ulArea, bool bVisible, bool bElementsToo)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Area* poArea = AreaAt(ulArea);
    if (!poArea)
        return false;
    poArea->SetVisible(bVisible, bElementsToo);
    return true;
}

bool GUI_fn_bSetAreaPlaying(GUI_st_ElementRef ulArea, bool bPlaying)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Area* poArea = AreaAt(ulArea);
    if (!poArea)
        return false;
    poArea->SetPlaying(bPlaying, false);
    return true;
}

// All four output pointers must be valid; they are left untouched when the answer is false.
bool GUI_fn_bGetElementBounds(GUI_st_ElementRef ulRef, s16* pwXMin, s16* pwYMin, s16* pwXMax, s16* pwYMax)
{
    const kelst::Element* poElement = GUI_fn_poResolveElement(ulRef);
    const kelst::Widget* poWidget = poElement ? poElement->GetWidget() : nullptr;
    if (!poWidget)
        return false;
    kelst::Quad stQuad;
    poWidget->GetQuad(&stQuad);
    // The quad's corners need not lie along the axes, so the answer is the upright rectangle
    // enclosing them.
    const kelst::Rect stBounds = kelst::Rect::Bounding(stQuad);
    *pwXMin = stBounds.xMin;
    *pwYMin = stBounds.yMin;
    *pwXMax = stBounds.xMax;
    *pwYMax = stBounds.yMax;
    return true;
}

bool GUI_fn_bSetElementVisible(GUI_st_ElementRef ulRef, bool bVisible)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Element* poElement = GUI_fn_poResolveElement(ulRef);
    if (!poElement)
        return false;
    poElement->SetVisible(bVisible);
    return true;
}

bool GUI_fn_bIsElementVisible(GUI_st_ElementRef ulRef)
{
    const kelst::Element* poElement = GUI_fn_poResolveElement(ulRef);
    // False stands both for a hidden element and for a reference that names none.
    return poElement && poElement->IsVisible();
}

bool GUI_fn_bSetElementMaskMode(GUI_st_ElementRef ulRef, u32 ulMode)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Element* poElement = GUI_fn_poResolveElement(ulRef);
    if (!poElement)
        return false;
    // The field holds 3 bits with their sign.
    const s32 lMode = static_cast<s32>(ulMode & 7u);
    // The values 4 to 7 stand for -4 to -1: 7 becomes -1, 3 stays 3, and 9 is first cut to 1.
    poElement->SetMaskMode(lMode >= 4 ? lMode - 8 : lMode);
    return true;
}

s32 GUI_fn_lGetElementMaskMode(GUI_st_ElementRef ulRef)
{
    const kelst::Element* poElement = GUI_fn_poResolveElement(ulRef);
    // 0 is also a mode an element can have, so the answer does not tell a missing element apart.
    return poElement ? poElement->GetMaskMode() : 0;
}

// Without a menu engine the setting is dropped and not remembered for a later one; the same goes
// for the four setters that follow.
void GUI_fn_vSetMenuShake(u8 bOn)
{
    Guard oGuard(GUI_fn_roMenuLock());
    if (GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine())
        poEngine->m_bShakeOn = bOn;
}

void GUI_fn_vSetMenuShakeAmplitude(u16 uwAmplitude)
{
    Guard oGuard(GUI_fn_roMenuLock());
    if (GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine())
        poEngine->m_uwShakeAmplitude = uwAmplitude;
}

void GUI_fn_vSetMenuScreenOffset(s32 lX, s32 lSecond)
{
    Guard oGuard(GUI_fn_roMenuLock());
    if (GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine()) {
        poEngine->m_lScreenOffsetX = lX;
        poEngine->m_lSecondOffset = lSecond;
    }
}

void GUI_fn_vSetMenuDoNotDraw(u8 bDoNotDraw)
{
    Guard oGuard(GUI_fn_roMenuLock());
    if (GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine())
        poEngine->m_bDoNotDraw = bDoNotDraw;
}

void GUI_fn_vSetMenuReferenceWidth(s32 lWidth)
{
    Guard oGuard(GUI_fn_roMenuLock());
    if (GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine())
        poEngine->m_lReferenceWidth = lWidth;
}

namespace {

// A queued list edit on the list box of the reference.
GUI_st_MenuCommand* NewListCommand(u32 ulKind, GUI_st_ElementRef ulRef)
{
    kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::LISTBOX);
    // An element that is no list box yields null before a command is taken, so the list functions
    // pass refusal on by testing the result.
    GUI_st_MenuCommand* pst = poElement ? NewCommand(ulKind, ulRef) : nullptr;
    if (pst)
        pst->m_pElement = poElement;
    return pst;
}

const kelst::ListBox* ListAt(GUI_st_ElementRef ulRef)
{
    const kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::LISTBOX);
    return poElement ? static_cast<const kelst::ListBox*>(poElement->GetWidget()) : nullptr;
}

kelst::Slider* SliderAt(GUI_st_ElementRef ulRef)
{
    const kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::SLIDER);
    // The const of the element does not extend to its widget, which is why the setters can change
    // the slider found here.
    return poElement ? static_cast<kelst::Slider*>(poElement->GetWidget()) : nullptr;
}

}  // namespace

bool GUI_fn_bQueueListAddItem(GUI_st_ElementRef ulRef, const char16_t* pwszCopy)
{
    // The list is tested on its own first, then resolved again by NewListCommand to fill in the
    // element.
    if (!pwszCopy || !ListAt(ulRef))
        return false;
    GUI_st_MenuCommand* pst = NewListCommand(GUI_e_CommandListAddItem, ulRef);
    if (pst)
        pst->m_pText = pwszCopy;
    return pst != nullptr;
}

bool GUI_fn_bQueueListClear(GUI_st_ElementRef ulRef)
{
    return NewListCommand(GUI_e_CommandListClear, ulRef) != nullptr;
}

bool GUI_fn_bQueueListSelect(GUI_st_ElementRef ulRef, u16 uwItem, bool bForceRefresh, bool bRecentre)
{
    GUI_st_MenuCommand* pst = NewListCommand(GUI_e_CommandListSelect, ulRef);
    if (!pst)
        return false;
    pst->m_uwItem = uwItem;
    pst->m_bForceRefresh = bForceRefresh ? 1 : 0;
    pst->m_bRecentre = bRecentre ? 1 : 0;
    return true;
}

bool GUI_fn_bQueueListSetCell(GUI_st_ElementRef ulRef, u16 uwItem, u8 ucColumn, const char16_t* pwszCopy)
{
    if (!pwszCopy || !ListAt(ulRef))
        return false;
    GUI_st_MenuCommand* pst = NewListCommand(GUI_e_CommandListSetCell, ulRef);
    if (!pst)
        return false;
    pst->m_uwItem = uwItem;
    // The column travels in m_ucMode, the field in which focus commands carry their mode; the
    // command's kind decides how it is read.
    pst->m_ucMode = ucColumn;
    pst->m_pText = pwszCopy;
    return true;
}

bool GUI_fn_bQueueListAddColumn(GUI_st_ElementRef ulRef, const char* szName)
{
    if (!ListAt(ulRef))
        return false;
    // The name is copied only once the list is known to exist. This text is made of char, while
    // the other list commands put char16_t into the same field.
    const char* szCopy = GUI_fn_szCopyCommandName(szName ? szName : "");
    GUI_st_MenuCommand* pst = szCopy ? NewListCommand(GUI_e_CommandListAddColumn, ulRef) : nullptr;
    if (pst)
        pst->m_pText = szCopy;
    return pst != nullptr;
}

s32 GUI_fn_lGetListCurrentItem(GUI_st_ElementRef ulRef)
{
    const kelst::ListBox* poList = ListAt(ulRef);
    // The index passes through 16 signed bits, so 65535 reads as -1, the same answer as for no
    // list.
    return poList ? static_cast<s16>(poList->GetCurrentItem()) : -1;
}

s32 GUI_fn_lGetListItemCount(GUI_st_ElementRef ulRef)
{
    const kelst::ListBox* poList = ListAt(ulRef);
    return poList ? static_cast<s16>(poList->GetItemCount()) : -1;
}

bool GUI_fn_bReadSlider(GUI_st_ElementRef ulRef, GUI_st_SliderReading* pstOut)
{
    const kelst::Slider* poSlider = SliderAt(ulRef);
    // On a refusal the caller's structure is not written at all.
    if (!poSlider || !pstOut)
        return false;
    *pstOut = {.m_lMin = poSlider->GetMin(),
               .m_lMax = poSlider->GetMax(),
               .m_lValue = poSlider->GetRoundedValue(),
               .m_bIntegerValues = static_cast<u8>(poSlider->IsIntegerValues() ? 1 : 0),
               .m_lMargin = poSlider->GetProperties().m_margin};
    return true;
}

bool GUI_fn_bSetSliderRange(GUI_st_ElementRef ulRef, s32 lMin, s32 lMax, bool bSetValue)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Slider* poSlider = SliderAt(ulRef);
    if (!poSlider)
        return false;
    // The range goes in first, so that the value is set with the new bounds already in place.
    // Without bSetValue the slider's value is not set here.
    poSlider->SetRange(lMin, lMax);
    if (bSetValue)
        poSlider->SetValueInt(lMin);
    return true;
}

bool GUI_fn_bSetSliderValue(GUI_st_ElementRef ulRef, s32 lValue)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Slider* poSlider = SliderAt(ulRef);
    if (!poSlider)
        return false;
    poSlider->SetValueInt(lValue);
    return true;
}

bool GUI_fn_bSetSliderIntegerValues(GUI_st_ElementRef ulRef, bool bOn)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Slider* poSlider = SliderAt(ulRef);
    if (!poSlider)
        return false;
    poSlider->SetIntegerValues(bOn);
    return true;
}

bool GUI_fn_bSetSliderMargin(GUI_st_ElementRef ulRef, s32 lMargin)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Slider* poSlider = SliderAt(ulRef);
    if (!poSlider)
        return false;
    poSlider->GetProperties().m_margin = lMargin;
    return true;
}

bool GUI_fn_bSetButtonLabel(GUI_st_ElementRef ulRef, const char16_t* pwszText)
{
    // The label is read into a buffer of 1,024 units, its end included.
    constexpr size_t kMaxLabel = 1023;
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::BUTTON_INSTANCE);
    if (!poElement)
        return false;
    const std::u16string_view oText = pwszText ? std::u16string_view(pwszText) : std::u16string_view();
    // 1,023 units and the end mark fill the buffer exactly: a text of 2,000 units keeps its first
    // 1,023, a shorter one is kept whole.
    const std::u16string_view oCut = oText.substr(0, kMaxLabel);
    static_cast<kelst::AreaInstance*>(poElement->GetWidget())->SetOwnLabel(kelst::WideString(oCut.begin(), oCut.end()));
    return true;
}

bool GUI_fn_bQueueFocusState(u32 ulKind, GUI_st_ElementRef ulPage, GUI_st_ElementRef ulRef, kelst::WidgetType stType,
                             u8 ucMode)
{
    // The command walks the page's focus: an area of another kind has none.
    kelst::Page* poPage = GUI_fn_poResolvePage(ulPage);
    kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, stType);
    // The command's reference and owner come from the element, not from the page.
    GUI_st_MenuCommand* pst = poPage && poElement ? NewCommand(ulKind, ulRef) : nullptr;
    if (!pst)
        return false;
    pst->m_pElement = poElement;
    // The page goes into two fields, m_pSecond together with its reference and m_poPage, so both
    // must be kept in step.
    pst->m_pSecond = poPage;
    pst->m_ulSecondRef = ulPage;
    pst->m_poPage = poPage;
    pst->m_ucMode = ucMode;
    return true;
}

bool GUI_fn_bIsButtonEnabled(GUI_st_ElementRef ulPage, GUI_st_ElementRef ulRef)
{
    const kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::BUTTON_INSTANCE);
    // The focusable test is what allows the cast below, as a button widget alone does not prove
    // the element's type.
    if (!AreaAt(ulPage) || !poElement || !poElement->IsKindOf(kelst::ElementType::FOCUSABLE))
        return false;
    return static_cast<const kelst::Focusable*>(poElement)->IsEnabled();
}

s32 GUI_fn_lGetTopPageId(u32 ulStack, bool bModalOnly)
{
    GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    if (!poEngine)
        return -1;
    // Numbers 0 and 1 choose the display stacks and 2 the first input stack; any other number
    // answers -1.
    const kelst::PageStack* poStack = ulStack == 0   ? poEngine->poGetDisplayStack(0)
                                      : ulStack == 1 ? poEngine->poGetDisplayStack(1)
                                      : ulStack == 2 ? poEngine->poGetInputStack(0)
                                                     : nullptr;
    // The count is tested first, so the top page is never asked of an empty stack.
    const kelst::Page* poPage = poStack && poStack->GetPageCount() ? poStack->GetTopPage(bModalOnly, 0) : nullptr;
    return poPage ? static_cast<s32>(poPage->GetId().GetValue()) : -1;
}

bool GUI_fn_bSetElementPosition(GUI_st_ElementRef ulRef, s32 lX, s32 lY, s32 lFrame)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Element* poElement = GUI_fn_poResolveElement(ulRef);
    if (!poElement || !poElement->GetWidget())
        return false;
    // A general element has no pending move as texts and images have, so negative frames other
    // than the one for every keyframe succeed without moving anything.
    if (lFrame < 0 && lFrame != GUI_C_lFrameEvery)
        return true;
    const kelst::Point stPosition = {static_cast<s16>(lX), static_cast<s16>(lY)};
    return ForTargetStates(poElement, lFrame, true, [&](kelst::State& roState) { roState.SetPosition(&stPosition); });
}

bool GUI_fn_bSetInstanceFrame(GUI_st_ElementRef ulRef, s32 lFrame, bool bPlaying)
{
    Guard oGuard(GUI_fn_roMenuLock());
    kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::AUTONOMOUS_AREA_INSTANCE);
    auto* poInstance = poElement ? static_cast<kelst::AutonomousAreaInstance*>(poElement->GetWidget()) : nullptr;
    const kelst::Area* poLinked = poInstance ? poInstance->GetAreaLink().GetArea() : nullptr;
    if (!poLinked)
        return false;
    // The time is written to the instance and not to the area it shows, which only lends its frame
    // duration: frame 5 at 200 gives 1000.
    poInstance->m_ownTime = static_cast<u32>(lFrame) * poLinked->GetFrameDuration();
    poInstance->m_ownPlaying = bPlaying;
    return true;
}

s32 GUI_fn_lGetTextVisibleLines(GUI_st_ElementRef ulRef)
{
    const kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::TEXT);
    if (!poElement)
        return -1;
    const kelst::Text* poText = static_cast<const kelst::Text*>(poElement->GetWidget());
    const kelst::Font* poFont = poText->m_fontFamily ? poText->m_fontFamily->GetFont() : nullptr;
    // A font 40 high at scale 0.5 has lines of 20, so a text rectangle 100 high shows 5 of them.
    const f32 fLine = poFont ? poText->GetScale() * static_cast<f32>(poFont->GetNativeHeight()) : 0.0f;
    // Without a font, or with lines of no height, no whole line is known.
    if (!(fLine > 0.0f))
        return 0;
    kelst::Rect stRect;
    poText->GetRect(&stRect);
    // Lines of a height near 0 count as many as 16 bits hold.
    return Trov::FloatToInt<s16>(static_cast<f32>(stRect.yMax - stRect.yMin) / fLine);
}

s32 GUI_fn_lCountWrappedLines(GUI_st_ElementRef ulRef, const char16_t* pwszText)
{
    const kelst::Element* poElement = GUI_fn_poResolveElementOf(ulRef, kelst::WidgetType::TEXT);
    if (!poElement)
        return -1;
    // The wrapping is given a buffer by pointer, so it works on this local copy and the caller's
    // text is left alone. A null text gives an empty buffer.
    kelst::TextBuffer oText;
    for (const char16_t* pwc = pwszText; pwc && *pwc; ++pwc)
        oText.push_back(static_cast<kelst::UInt16>(*pwc));
    // The given text is wrapped with the element's own widget, so the count holds for that element
    // only.
    return static_cast<s16>(static_cast<const kelst::Text*>(poElement->GetWidget())->ApplyWordWrap(&oText));
}
