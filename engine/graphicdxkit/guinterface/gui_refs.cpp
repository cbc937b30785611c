/*
 * Turns element references into live menu objects and back. Resolving goes from package to area to
 * element, each step passing null on when the one before found nothing. The reverse functions
 * search by identifier or follow an area instance's link, and build a reference from the indices
 * they find. Nothing is cached, so a reference names whatever stands at its indices at the time of
 * the call.
 */
#include "engine/graphicdxkit/guinterface/gui_refs.h"

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"
#include "engine/graphicdxkit/guinterface/gui_package_list.h"

namespace {

// For example, 0x08060280 is package 2, area 3, element 5: shifted right by 17 it is 0x403, and
// the mask leaves 3.
u32 AreaIndex(GUI_st_ElementRef ulRef)
{
    return (ulRef >> GUI_C_ulAreaRefShift) & GUI_C_ulAreaRefMask;
}

u32 ElementIndex(GUI_st_ElementRef ulRef)
{
    return (ulRef >> GUI_C_ulElementRefShift) & GUI_C_ulElementRefMask;
}

}  // namespace

kelst::Area* GUI_fn_poResolveArea(GUI_st_ElementRef ulRef)
{
    // The all-ones value is tested first, because its top six bits would otherwise read as package
    // index 63.
    const kelst::Package* poPackage = ulRef == GUI_C_ulNoRef ? nullptr : GUI_fn_poGetPackageOfId(ulRef);
    return poPackage ? poPackage->GetArea(AreaIndex(ulRef)) : nullptr;
}

kelst::Element* GUI_fn_poResolveElement(GUI_st_ElementRef ulRef)
{
    const kelst::Area* poArea = GUI_fn_poResolveArea(ulRef);
    return poArea ? poArea->GetElement(ElementIndex(ulRef)) : nullptr;
}

kelst::Page* GUI_fn_poResolvePage(GUI_st_ElementRef ulRef)
{
    kelst::Area* poArea = GUI_fn_poResolveArea(ulRef);
    return poArea && poArea->IsKindOf(kelst::AreaType::PAGE) ? static_cast<kelst::Page*>(poArea) : nullptr;
}

GUI_st_ElementRef GUI_fn_ulGetAreaRef(GUI_st_ElementRef ulRef, kelst::Id stId)
{
    const kelst::Package* poPackage = ulRef == GUI_C_ulNoRef ? nullptr : GUI_fn_poGetPackageOfId(ulRef);
    const u32 ulCount = poPackage ? poPackage->GetAreaCount() : 0;
    // An index above 511 does not fit the nine area bits, so the search ends there.
    for (u32 i = 0; i < ulCount && i <= GUI_C_ulAreaRefMask; ++i) {
        const kelst::Area* poArea = poPackage->GetArea(i);
        // Only the area bits are replaced; the element bits of ulRef are carried over as they
        // were.
        if (poArea && poArea->GetId() == stId)
            return (ulRef & ~(GUI_C_ulAreaRefMask << GUI_C_ulAreaRefShift)) | i << GUI_C_ulAreaRefShift;
    }
    return GUI_C_ulNoRef;
}

GUI_st_ElementRef GUI_fn_ulGetElementRef(GUI_st_ElementRef ulRef, kelst::Id stId)
{
    const kelst::Area* poArea = GUI_fn_poResolveArea(ulRef);
    const u32 ulCount = poArea ? poArea->GetElementCount() : 0;
    // The ten element bits end at index 1023.
    for (u32 i = 0; i < ulCount && i <= GUI_C_ulElementRefMask; ++i) {
        const kelst::Element* poElement = poArea->GetElement(i);
        if (poElement && poElement->GetId() == stId)
            return (ulRef & ~(GUI_C_ulElementRefMask << GUI_C_ulElementRefShift)) | i << GUI_C_ulElementRefShift;
    }
    return GUI_C_ulNoRef;
}

GUI_st_ElementRef GUI_fn_ulGetLinkedPageRef(GUI_st_ElementRef ulRef)
{
    const kelst::Element* poElement = GUI_fn_poResolveElement(ulRef);
    const kelst::Widget* poWidget = poElement ? poElement->GetWidget() : nullptr;
    const GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    if (!poWidget || !poEngine || !poWidget->IsKindOf(kelst::WidgetType::AREA_INSTANCE))
        return GUI_C_ulNoRef;
    const kelst::AreaLink& roLink = static_cast<const kelst::AreaInstance*>(poWidget)->GetAreaLink();
    const kelst::Package* poPackage = roLink.GetPackage();
    const s32 lArea = poPackage ? poPackage->GetAreaIndex(roLink.GetArea()) : -1;
    // The link gives a package pointer, so the list is walked until an entry holds the same one.
    // An area index of -1 or above 511 skips the walk, and none is returned.
    for (s32 lIndex = 0; lArea >= 0 && lArea <= static_cast<s32>(GUI_C_ulAreaRefMask) &&
                         lIndex < GUI_C_lFailedPackageIndex;
         ++lIndex) {
        const GUI_st_PackageEntry* pstEntry = poEngine->roGetPackages().pstFindIndex(lIndex);
        if (pstEntry && pstEntry->poPackage == poPackage)
            return static_cast<u32>(lIndex) << GUI_C_ulPackageRefShift | static_cast<u32>(lArea) << GUI_C_ulAreaRefShift;
    }
    return GUI_C_ulNoRef;
}
