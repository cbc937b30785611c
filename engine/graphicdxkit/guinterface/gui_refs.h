#pragma once
// Element references: how scripts name a package, an area of it or an
// element of that area in one 32-bit word. Bits 26 to 31 hold the package's
// index in the package list (GUI_C_ulPackageRefShift), bits 17 to 25 the
// area's index in the package, bits 7 to 16 the element's index in the
// area; all ones is none.
#include "ExternLibs/kelst/Include/Common/kelst/id.h"
#include "engine/graphicdxkit/guinterface/gui_package_list.h"
#include "trov/core/trov_types.h"

namespace kelst {
class Area;
class Element;
class Page;
}  // namespace kelst

using GUI_st_ElementRef = u32;

constexpr GUI_st_ElementRef GUI_C_ulNoRef = 0xFFFFFFFFu;
constexpr u32 GUI_C_ulAreaRefShift = 17;
constexpr u32 GUI_C_ulAreaRefMask = 0x1FF;
constexpr u32 GUI_C_ulElementRefShift = 7;
constexpr u32 GUI_C_ulElementRefMask = 0x3FF;

// Null when the package is not listed or the index lies beyond its list.
kelst::Area* GUI_fn_poResolveArea(GUI_st_ElementRef ulRef);
kelst::Element* GUI_fn_poResolveElement(GUI_st_ElementRef ulRef);
// The area when it is a page: what page stacks and cursors take.
kelst::Page* GUI_fn_poResolvePage(GUI_st_ElementRef ulRef);

// The reference with the area (element) bits of the first area (element)
// carrying the identifier; none when nothing carries it.
GUI_st_ElementRef GUI_fn_ulGetAreaRef(GUI_st_ElementRef ulRef, kelst::Id stId);
GUI_st_ElementRef GUI_fn_ulGetElementRef(GUI_st_ElementRef ulRef, kelst::Id stId);
// The page an area-instance element shows, as a reference of its own
// package; none for another element or a page outside the listed packages.
GUI_st_ElementRef GUI_fn_ulGetLinkedPageRef(GUI_st_ElementRef ulRef);
