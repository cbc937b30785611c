#pragma once
// The menu services scripts call that keep state of their own: engine
// textures and render materials put into menu images. Each runs under the
// menu lock, as the drawing reads image materials and textures.
//
// Every texture put into an image is also listed with a reference of its
// own until the next world change, which takes them all back out; an
// area's entries (and its images' kept render materials) go with the area.
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"
#include "engine/graphicdxkit/guinterface/gui_refs.h"

namespace kelst {
class Departure;
}
struct MAT_st_Material;
struct TEX_st_Texture;

// The element of the reference when its widget is exactly of the type.
kelst::Element* GUI_fn_poResolveElementOf(GUI_st_ElementRef ulRef, kelst::WidgetType stType);

// The image's texture becomes the given one (none for null) over the whole
// texture; false when the reference names no image, or while the image's
// own texture is still loading.
bool GUI_fn_bSetImageTexture(GUI_st_ElementRef ulRef, TEX_st_Texture* pstTexture);
// The images of the departing areas lose what scripts put into them, and
// the lists their entries: called at the library's departure door, while
// what departs is still whole.
void GUI_fn_vForgetDepartingImages(const kelst::Departure& roDeparture);
u32 GUI_fn_ulImageTextureCount();

// The image's render material becomes the given one (counted).
bool GUI_fn_bSetImageRenderMaterial(GUI_st_ElementRef ulRef, MAT_st_Material* pstMaterial);
// Keeps the image's current render material, counted, until restored; a
// second save replaces the one kept.
bool GUI_fn_bSaveImageRenderMaterial(GUI_st_ElementRef ulRef);
// Puts the kept one back; an image with nothing kept stays as it is (true).
bool GUI_fn_bRestoreImageRenderMaterial(GUI_st_ElementRef ulRef);
// Graphics close: every kept render material released.
void GUI_fn_vReleaseSavedRenderMaterials();
u32 GUI_fn_ulSavedRenderMaterialCount();

// ---- deferred services: each queues a command for the next GUI task and
// answers whether it did ----

// Kinds 7, 9 and 11 for the page the area reference names.
bool GUI_fn_bQueuePagePush(u32 ulKind, GUI_st_ElementRef ulPage, bool bModal, u32 ulStack);
// Kinds 8, 10 and 12.
void GUI_fn_vQueuePagePop(u32 ulKind, bool bPopAll, u32 ulStack);
// Kind 18 for a listed package.
bool GUI_fn_bQueuePackageUnload(GUI_st_ElementRef ulPackage);
// Kind 6 for a Text element; false also when the arena has no room.
bool GUI_fn_bQueueTextSet(GUI_st_ElementRef ulRef, const char* szText);
bool GUI_fn_bQueueTextSetWide(GUI_st_ElementRef ulRef, const char16_t* pwszText);
// Kinds 13 and 14: both references must name areas.
bool GUI_fn_bQueueCursorPush(GUI_st_ElementRef ulPage, GUI_st_ElementRef ulCursor, bool bPlaying);
bool GUI_fn_bQueueCursorPop(GUI_st_ElementRef ulPage);

// ---- immediate services, each under the menu lock ----

// A frame of -1 is the element's current look, -2 every keyframe, another
// value the keyframe of that frame index.
constexpr s32 GUI_C_lFrameCurrent = -1;
constexpr s32 GUI_C_lFrameEvery = -2;

enum GUI_e_ImageField : u32 {
    GUI_e_ImageUScale,
    GUI_e_ImageVScale,
    GUI_e_ImageUOffset,
    GUI_e_ImageVOffset,
    GUI_e_ImagePosition,
    GUI_e_ImageRotation,
    GUI_e_ImageSize,
};
// The field of the target states of an Image: the float for the scales,
// offsets and rotation, (lX, lY) as 16-bit values for the position and the
// size. Frame -1 sets the image's pending override; -2 on an element
// without keyframes and a frame without its keyframe answer false.
bool GUI_fn_bSetImageField(GUI_st_ElementRef ulRef, GUI_e_ImageField eField, f32 fValue, s32 lX, s32 lY,
                           s32 lFrame);
// Bit 0 bold, 1 underline, 2 italic of a Text.
bool GUI_fn_bSetTextStyle(GUI_st_ElementRef ulRef, u32 ulStyleBit, bool bOn);
// Frame -1 stores a pending move of the Text; -2 moves every keyframe's
// state; a frame index that keyframe's state (false without it).
bool GUI_fn_bSetTextPosition(GUI_st_ElementRef ulRef, s32 lX, s32 lY, s32 lFrame);
// The colour bytes of the target states, opacity kept. Frame -1 only
// answers true. Corner 0 is every corner of an Image and the single colour
// of another widget; corners 1 to 4 are an Image's corners 0 to 3.
bool GUI_fn_bSetElementColour(GUI_st_ElementRef ulRef, f32 fR, f32 fG, f32 fB, s32 lFrame, u32 ulCorner);

bool GUI_fn_bSelectDefaultFocus(GUI_st_ElementRef ulPage);
// Area time := frame x frame duration, its visible elements with it.
bool GUI_fn_bSetAreaFrame(GUI_st_ElementRef ulArea, s32 lFrame);
// The area's time over its frame duration; -1 unresolved or for a frame
// duration of 0.
s32 GUI_fn_lGetAreaFrame(GUI_st_ElementRef ulArea);
bool GUI_fn_bSetAreaVisible(GUI_st_ElementRef ulArea, bool bVisible, bool bElementsToo);
bool GUI_fn_bSetAreaPlaying(GUI_st_ElementRef ulArea, bool bPlaying);
// The bounding rectangle of the element's widget quad.
bool GUI_fn_bGetElementBounds(GUI_st_ElementRef ulRef, s16* pwXMin, s16* pwYMin, s16* pwXMax, s16* pwYMax);
bool GUI_fn_bSetElementVisible(GUI_st_ElementRef ulRef, bool bVisible);
bool GUI_fn_bIsElementVisible(GUI_st_ElementRef ulRef);
// The low 3 bits, read back as a signed 3-bit value.
bool GUI_fn_bSetElementMaskMode(GUI_st_ElementRef ulRef, u32 ulMode);
s32 GUI_fn_lGetElementMaskMode(GUI_st_ElementRef ulRef);

// ---- menu-wide settings the drawing reads, under the menu lock ----
void GUI_fn_vSetMenuShake(u8 bOn);
void GUI_fn_vSetMenuShakeAmplitude(u16 uwAmplitude);
void GUI_fn_vSetMenuScreenOffset(s32 lX, s32 lSecond);
void GUI_fn_vSetMenuDoNotDraw(u8 bDoNotDraw);
void GUI_fn_vSetMenuReferenceWidth(s32 lWidth);

// ---- list boxes: edits are queued, readings at once ----
bool GUI_fn_bQueueListAddItem(GUI_st_ElementRef ulRef, const char16_t* pwszCopy);
bool GUI_fn_bQueueListClear(GUI_st_ElementRef ulRef);
bool GUI_fn_bQueueListSelect(GUI_st_ElementRef ulRef, u16 uwItem, bool bForceRefresh, bool bRecentre);
bool GUI_fn_bQueueListSetCell(GUI_st_ElementRef ulRef, u16 uwItem, u8 ucColumn, const char16_t* pwszCopy);
bool GUI_fn_bQueueListAddColumn(GUI_st_ElementRef ulRef, const char* szName);
// -1 when the reference names no list box; the 16-bit value sign-extended.
s32 GUI_fn_lGetListCurrentItem(GUI_st_ElementRef ulRef);
s32 GUI_fn_lGetListItemCount(GUI_st_ElementRef ulRef);

// ---- sliders, at once; false for another widget ----
struct GUI_st_SliderReading {
    s32 m_lMin, m_lMax;
    s32 m_lValue;  // plus 0.5, truncated
    u8 m_bIntegerValues;
    s32 m_lMargin;
};
bool GUI_fn_bReadSlider(GUI_st_ElementRef ulRef, GUI_st_SliderReading* pstOut);
// The range, and with bSetValue the value at its minimum.
bool GUI_fn_bSetSliderRange(GUI_st_ElementRef ulRef, s32 lMin, s32 lMax, bool bSetValue);
bool GUI_fn_bSetSliderValue(GUI_st_ElementRef ulRef, s32 lValue);
bool GUI_fn_bSetSliderIntegerValues(GUI_st_ElementRef ulRef, bool bOn);
bool GUI_fn_bSetSliderMargin(GUI_st_ElementRef ulRef, s32 lMargin);

// ---- buttons, focus, page stacks, instances, texts ----
// The button instance's own label: the text, cut to 1,023 characters.
bool GUI_fn_bSetButtonLabel(GUI_st_ElementRef ulRef, const char16_t* pwszText);
// Kinds 16 and 17 for an element of the widget type on the page.
bool GUI_fn_bQueueFocusState(u32 ulKind, GUI_st_ElementRef ulPage, GUI_st_ElementRef ulRef,
                             kelst::WidgetType stType, u8 ucMode);
// The page area must resolve and the element be a button instance.
bool GUI_fn_bIsButtonEnabled(GUI_st_ElementRef ulPage, GUI_st_ElementRef ulRef);
// Stack 0 the main stack, 1 display stack 1, 2 input stack 0: the Id of
// the top page (modal only with the flag); -1 for none.
s32 GUI_fn_lGetTopPageId(u32 ulStack, bool bModalOnly);
// Frame -1 and other negative frames but -2 answer true and move nothing;
// -2 moves every keyframe's state, a frame index that keyframe's.
bool GUI_fn_bSetElementPosition(GUI_st_ElementRef ulRef, s32 lX, s32 lY, s32 lFrame);
// An autonomous instance's own time := frame x its linked area's frame
// duration, its own playing as given.
bool GUI_fn_bSetInstanceFrame(GUI_st_ElementRef ulRef, s32 lFrame, bool bPlaying);
// Whole lines of the font that fit the Text's rectangle; -1 for another
// widget, 0 without a font or with a native height of 0.
s32 GUI_fn_lGetTextVisibleLines(GUI_st_ElementRef ulRef);
// The lines the Text's word wrap makes of the text; -1 for another widget.
s32 GUI_fn_lCountWrappedLines(GUI_st_ElementRef ulRef, const char16_t* pwszText);
