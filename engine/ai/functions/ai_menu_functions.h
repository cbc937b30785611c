#pragma once
// The engine functions through which AI code runs the game's menus:
// packages loaded by key, references to their areas and elements, pages
// pushed and popped through the menu command queue, the frame's menu
// events, and what elements show. References are the menu layer's element
// references; a reference that names nothing, or an element of another
// widget type, gives the function's failure value. Frame cells are -1 (the
// current look), -2 (every keyframe) or a keyframe's frame index.
#include "trov/core/trov_types.h"

struct MAT_st_Material;
struct MTH_st_Vector3;

u32 AI_fn_ulMenuGetPackageRef(u32 ulKey);
bool AI_fn_bMenuUnloadPackage(u32 ulPackage);
u32 AI_fn_ulMenuGetAreaRef(u32 ulAreaId, u32 ulPackage);
bool AI_fn_bMenuPushPage(u32 ulPage, bool bModal, u32 ulStack);
void AI_fn_vMenuPostCommand(bool bPopAll, u32 ulStack);
bool AI_fn_bMenuSelectDefaultFocus(u32 ulPage);
// A request only where the loader allows background requests of menus.
void AI_fn_vMenuRequestPackage(u32 ulKey);
bool AI_fn_bMenuSetImageUScale(u32 ulElement, f32 fValue, s32 lFrame);
bool AI_fn_bMenuSetImageVScale(u32 ulElement, f32 fValue, s32 lFrame);
bool AI_fn_bMenuSetImageUOffset(u32 ulElement, f32 fValue, s32 lFrame);
bool AI_fn_bMenuSetImageVOffset(u32 ulElement, f32 fValue, s32 lFrame);
bool AI_fn_bMenuSetImagePosition(u32 ulElement, s32 lX, s32 lY, s32 lFrame);
u32 AI_fn_ulMenuGetElementRef(u32 ulArea, u32 ulElementId);
u32 AI_fn_ulMenuAreaRefById(u32 ulPackage, u32 ulAreaId);
bool AI_fn_bMenuSetTextUnderline(u32 ulElement, bool bOn);
bool AI_fn_bMenuSetTextBold(u32 ulElement, bool bOn);
bool AI_fn_bMenuSetTextItalic(u32 ulElement, bool bOn);
bool AI_fn_bMenuSetImageRotation(u32 ulElement, f32 fDegrees, s32 lFrame);
// Releases the text in every case.
void AI_fn_vMenuSetText(u32 ulElement, const char* szText);
u16 AI_fn_uwMenuGetEventCount();
s32 AI_fn_lMenuGetEventKind(u32 ulIndex);
s32 AI_fn_lMenuGetEventValueType(u32 ulIndex);
u32 AI_fn_ulMenuGetEventElement(u32 ulIndex);
bool AI_fn_bMenuPushCursor(u32 ulPage, u32 ulCursor, bool bPlaying);
// Resets the input devices' states in every case.
bool AI_fn_bMenuPopCursor(u32 ulPage);
bool AI_fn_bMenuAttachEventRecorder(u32 ulPage);
bool AI_fn_bMenuDetachEventHandlers(u32 ulPage);
bool AI_fn_bMenuAttachDrawRecorder(u32 ulPage);
bool AI_fn_bMenuDetachDrawHandlers(u32 ulPage);
bool AI_fn_bMenuAttachPageRecorder(u32 ulPage);
bool AI_fn_bMenuDetachPageHandlers(u32 ulPage);
bool AI_fn_bMenuSetTextPosition(u32 ulElement, s32 lX, s32 lY, s32 lFrame);
bool AI_fn_bMenuSetAreaFrame(u32 ulArea, s32 lFrame);
s32 AI_fn_lMenuGetAreaFrame(u32 ulArea);
bool AI_fn_bMenuSetAreaVisible(u32 ulArea, bool bVisible, bool bElementsToo);
bool AI_fn_bMenuSetAreaPlaying(u32 ulArea, bool bPlaying);
// (left, bottom, 0) and (width, height, 0) of the widget's quad bounds,
// into the vector of the first cell.
bool AI_fn_bMenuGetElementCorner(MTH_st_Vector3* pstOut, u32 ulElement);
bool AI_fn_bMenuGetElementSize(MTH_st_Vector3* pstOut, u32 ulElement);
bool AI_fn_bMenuSetElementVisible(u32 ulElement, bool bVisible);
bool AI_fn_bMenuIsElementVisible(u32 ulElement);
bool AI_fn_bMenuSetElementMaskMode(u32 ulElement, u32 ulMode);
s32 AI_fn_lMenuGetElementMaskMode(u32 ulElement);
// The texture of render-target entry n (low 8 bits) of the render-target
// pool; no texture for an entry beyond the pool.
void AI_fn_vMenuSetImageRenderTarget(u32 ulElement, u32 ulTarget);
bool AI_fn_bMenuSetImageSize(u32 ulElement, s32 lWidth, s32 lHeight, s32 lFrame);
bool AI_fn_bMenuPushDisplayPage(u32 ulPage, bool bModal, u32 ulStack);
bool AI_fn_bMenuPushInputPage(u32 ulPage, bool bModal, u32 ulStack);
void AI_fn_vMenuPopDisplayPage(bool bPopAll, u32 ulStack);
void AI_fn_vMenuPopInputPage(bool bPopAll, u32 ulStack);
bool AI_fn_bMenuSetColor(u32 ulElement, f32 fR, f32 fG, f32 fB, s32 lFrame, u32 ulCorner);

// Menu-wide settings.
void AI_fn_vMenuSetShake(u32 ulOn);
void AI_fn_vMenuSetScreenOffset(s32 lX, s32 lSecond);
void AI_fn_vMenuSetShakeAmplitude(u32 ulAmplitude);
void AI_fn_vMenuSetDoNotDraw(u32 ulDoNotDraw);
void AI_fn_vMenuSetReferenceWidth(s32 lWidth);
// A mask of 0 keeps the one there is.
void AI_fn_vMenuSetPlayerMask(u32 ulMask);
// Six scan codes in a record of 24 bytes; anything else changes nothing.
void AI_fn_vMenuSetKeyBindings(const u32* pulCodes, u32 ulSize);
// Records of 16 bytes, at most 256, stably sorted by their control.
void AI_fn_vMenuSetControlBindings(u32 ulCount, const void* pRecords, u32 ulRecordSize);

// List boxes: the edits wait for the next GUI task. Strings are released.
void AI_fn_vMenuListAddItem(u32 ulElement, const char* szLabel);
void AI_fn_vMenuListAddItemW(u32 ulElement, const char16_t* pwszLabel);
bool AI_fn_bMenuListClear(u32 ulElement);
s32 AI_fn_lMenuListGetCurrentItem(u32 ulElement);
s32 AI_fn_lMenuListGetItemCount(u32 ulElement);
bool AI_fn_bMenuListSetCurrentItem(u32 ulElement, s32 lIndex, bool bForceRefresh, bool bRecentre);
void AI_fn_vMenuListSetCellText(u32 ulElement, s32 lItem, s32 lColumn, const char* szText);
void AI_fn_vMenuListSetCellTextW(u32 ulElement, s32 lItem, s32 lColumn, const char16_t* pwszText);
void AI_fn_vMenuListAddColumn(u32 ulElement, const char* szName);

// Sliders, at once.
bool AI_fn_bMenuSliderSetRange(u32 ulElement, s32 lMin, s32 lMax, bool bSetValue);
s32 AI_fn_lMenuSliderGetMin(u32 ulElement);
s32 AI_fn_lMenuSliderGetMax(u32 ulElement);
bool AI_fn_bMenuSliderSetValue(u32 ulElement, s32 lValue);
s32 AI_fn_lMenuSliderGetValue(u32 ulElement);
bool AI_fn_bMenuSliderSetIntegerValues(u32 ulElement, u32 ulOn);
u8 AI_fn_ucMenuSliderGetIntegerValues(u32 ulElement);
bool AI_fn_bMenuSliderSetMargin(u32 ulElement, s32 lMargin);
s32 AI_fn_lMenuSliderGetMargin(u32 ulElement);

// Buttons, focus states and page stacks.
void AI_fn_vMenuSetButtonLabel(u32 ulElement, const char* szLabel);
void AI_fn_vMenuSetButtonLabelW(u32 ulElement, const char16_t* pwszLabel);
bool AI_fn_bMenuSetButtonFocusState(u32 ulPage, u32 ulButton, u32 ulMode);
bool AI_fn_bMenuSetSliderFocusState(u32 ulPage, u32 ulSlider, u32 ulMode);
bool AI_fn_bMenuIsButtonEnabled(u32 ulPage, u32 ulButton);
s32 AI_fn_lMenuGetTopPageId(u32 ulStack, bool bModalOnly);
bool AI_fn_bMenuIsTopPage(u32 ulArea, u32 ulStack, bool bModalOnly);
u32 AI_fn_ulMenuGetLinkedPageRef(u32 ulElement);
s32 AI_fn_lMenuGetEventValue(u32 ulIndex);

// Texts.
void AI_fn_vMenuSetTextW(u32 ulElement, const char16_t* pwszText);
s32 AI_fn_lMenuGetTextVisibleLines(u32 ulElement);
s32 AI_fn_lMenuCountWrappedLines(u32 ulElement, const char16_t* pwszText);

// Element states, instance times and image materials.
bool AI_fn_bMenuSetElementPosition(u32 ulElement, s32 lX, s32 lY, s32 lFrame);
bool AI_fn_bMenuSetInstanceFrame(u32 ulElement, s32 lFrame);
bool AI_fn_bMenuPlayInstanceFromFrame(u32 ulElement, s32 lFrame);
void AI_fn_vMenuSetImageMaterial(u32 ulElement, MAT_st_Material* pstMaterial);
// Saves with the flag, restores without it.
void AI_fn_vMenuSaveImageMaterial(u32 ulElement, bool bSave);
s32 AI_fn_lMenuReleaseMaterial(MAT_st_Material* pstMaterial);
