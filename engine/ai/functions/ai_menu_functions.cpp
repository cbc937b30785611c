/*
 * Carries the menu calls of AI code to the GUI layer: package, area and element references are
 * looked up, pages and cursors pushed and popped, and texts, images, lists, sliders and buttons
 * read or changed. Most functions hand their arguments to one GUI function and return its answer,
 * and no state is kept here. The others narrow numbers, test blocks and materials that come from a
 * script, or manage the life of a string or a render target. Slider getters share one reading
 * helper, while list labels and cell texts pass through the two ArenaText copies.
 */
#include "engine/ai/functions/ai_menu_functions.h"
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/ai/functions/ai_calling_frame.h"

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/foundation/inp_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/mth_types.h"

#include <string>
#include <string_view>
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/guinterface/gui_commands.h"
#include "engine/graphicdxkit/guinterface/gui_events.h"
#include "engine/graphicdxkit/guinterface/gui_frame.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"
#include "engine/graphicdxkit/guinterface/gui_script_services.h"

u32 AI_fn_ulMenuGetPackageRef(u32 ulKey)
{
    return GUI_fn_ulGetPackageRef(ulKey, false);
}

bool AI_fn_bMenuUnloadPackage(u32 ulPackage)
{
    return GUI_fn_bQueuePackageUnload(ulPackage);
}

// Takes the area first and the package second; AI_fn_ulMenuAreaRefById makes the same lookup with
// the two the other way round, so swapping calls between them means swapping the arguments.
u32 AI_fn_ulMenuGetAreaRef(u32 ulAreaId, u32 ulPackage)
{
    return GUI_fn_ulGetAreaRef(ulPackage, kelst::Id(ulAreaId));
}

// The command kind is all that separates this push from AI_fn_bMenuPushDisplayPage and
// AI_fn_bMenuPushInputPage; the page, modal flag and stack travel the same way in all three.
bool AI_fn_bMenuPushPage(u32 ulPage, bool bModal, u32 ulStack)
{
    return GUI_fn_bQueuePagePush(GUI_e_CommandPushPage, ulPage, bModal, ulStack);
}

// Can post one command only, the page pop that answers AI_fn_bMenuPushPage; display and input
// pages have their own pop functions below.
void AI_fn_vMenuPostCommand(bool bPopAll, u32 ulStack)
{
    GUI_fn_vQueuePagePop(GUI_e_CommandPopPage, bPopAll, ulStack);
}

bool AI_fn_bMenuSelectDefaultFocus(u32 ulPage)
{
    return GUI_fn_bSelectDefaultFocus(ulPage);
}

void AI_fn_vMenuRequestPackage(u32 ulKey)
{
    // The loader's second option marks a development load, where menus
    // come only with their worlds' lists.
    const LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    // Without a loader nothing is requested either, and the caller gets no sign that the request
    // was dropped.
    if (poLoader && !poLoader->m_bRememberAliasTarget)
        GUI_fn_vRequestPackage(ulKey);
}

// The image setters share one GUI function that takes a float and two integers, and the field
// number says which of them count. Scales, offsets and the rotation fill the float and pass 0 for
// both integers.
bool AI_fn_bMenuSetImageUScale(u32 ulElement, f32 fValue, s32 lFrame)
{
    return GUI_fn_bSetImageField(ulElement, GUI_e_ImageUScale, fValue, 0, 0, lFrame);
}

bool AI_fn_bMenuSetImageVScale(u32 ulElement, f32 fValue, s32 lFrame)
{
    return GUI_fn_bSetImageField(ulElement, GUI_e_ImageVScale, fValue, 0, 0, lFrame);
}

bool AI_fn_bMenuSetImageUOffset(u32 ulElement, f32 fValue, s32 lFrame)
{
    return GUI_fn_bSetImageField(ulElement, GUI_e_ImageUOffset, fValue, 0, 0, lFrame);
}

bool AI_fn_bMenuSetImageVOffset(u32 ulElement, f32 fValue, s32 lFrame)
{
    return GUI_fn_bSetImageField(ulElement, GUI_e_ImageVOffset, fValue, 0, 0, lFrame);
}

// The reverse of the scale setters: the two integers carry the position and the float is a filler
// 0. AI_fn_bMenuSetImageSize does the same with width and height.
bool AI_fn_bMenuSetImagePosition(u32 ulElement, s32 lX, s32 lY, s32 lFrame)
{
    return GUI_fn_bSetImageField(ulElement, GUI_e_ImagePosition, 0.0f, lX, lY, lFrame);
}

u32 AI_fn_ulMenuGetElementRef(u32 ulArea, u32 ulElementId)
{
    return GUI_fn_ulGetElementRef(ulArea, kelst::Id(ulElementId));
}

u32 AI_fn_ulMenuAreaRefById(u32 ulPackage, u32 ulAreaId)
{
    return GUI_fn_ulGetAreaRef(ulPackage, kelst::Id(ulAreaId));
}

// The style is a bare index that must agree with the GUI side: 0 for bold, 1 for underline, 2 for
// italic.
bool AI_fn_bMenuSetTextUnderline(u32 ulElement, bool bOn)
{
    return GUI_fn_bSetTextStyle(ulElement, 1, bOn);
}

bool AI_fn_bMenuSetTextBold(u32 ulElement, bool bOn)
{
    return GUI_fn_bSetTextStyle(ulElement, 0, bOn);
}

bool AI_fn_bMenuSetTextItalic(u32 ulElement, bool bOn)
{
    return GUI_fn_bSetTextStyle(ulElement, 2, bOn);
}

bool AI_fn_bMenuSetImageRotation(u32 ulElement, f32 fDegrees, s32 lFrame)
{
    return GUI_fn_bSetImageField(ulElement, GUI_e_ImageRotation, fDegrees, 0, 0, lFrame);
}

void AI_fn_vMenuSetText(u32 ulElement, const char* szText)
{
    // The string is freed whether or not the queue took the text, since the result is dropped. The
    // order matters: freed first, the string would be gone when the queue call reads it.
    GUI_fn_bQueueTextSet(ulElement, szText);
    AI_fn_vFreeTempString(szText);
}

u16 AI_fn_uwMenuGetEventCount()
{
    return GUI_fn_uwGetMenuEventCount();
}

// The index is cut to 16 bits, as in the other event readers, so 65,536 would read event 0. Keep
// it below the answer of AI_fn_uwMenuGetEventCount.
s32 AI_fn_lMenuGetEventKind(u32 ulIndex)
{
    return GUI_fn_lGetMenuEventKind(static_cast<u16>(ulIndex));
}

s32 AI_fn_lMenuGetEventValueType(u32 ulIndex)
{
    return GUI_fn_lGetMenuEventValueType(static_cast<u16>(ulIndex));
}

u32 AI_fn_ulMenuGetEventElement(u32 ulIndex)
{
    return GUI_fn_ulGetMenuEventElement(static_cast<u16>(ulIndex));
}

bool AI_fn_bMenuPushCursor(u32 ulPage, u32 ulCursor, bool bPlaying)
{
    return GUI_fn_bQueueCursorPush(ulPage, ulCursor, bPlaying);
}

bool AI_fn_bMenuPopCursor(u32 ulPage)
{
    // The input states are reset before the pop is queued, and stay reset even if the queue
    // answers false. With no input manager the pop still goes ahead.
    if (INP_cl_Manager* poInput = INP_fn_pGetManager())
        poInput->INP_fn_vResetAllStates();
    return GUI_fn_bQueueCursorPop(ulPage);
}

bool AI_fn_bMenuAttachEventRecorder(u32 ulPage)
{
    return GUI_fn_bAttachEventRecorder(ulPage);
}

bool AI_fn_bMenuDetachEventHandlers(u32 ulPage)
{
    return GUI_fn_bDetachEventRecorders(ulPage);
}

bool AI_fn_bMenuAttachDrawRecorder(u32 ulPage)
{
    return GUI_fn_bAttachDrawRecorder(ulPage);
}

bool AI_fn_bMenuDetachDrawHandlers(u32 ulPage)
{
    return GUI_fn_bDetachDrawRecorders(ulPage);
}

bool AI_fn_bMenuAttachPageRecorder(u32 ulPage)
{
    return GUI_fn_bAttachPageRecorder(ulPage);
}

bool AI_fn_bMenuDetachPageHandlers(u32 ulPage)
{
    return GUI_fn_bDetachPageRecorders(ulPage);
}

bool AI_fn_bMenuSetTextPosition(u32 ulElement, s32 lX, s32 lY, s32 lFrame)
{
    return GUI_fn_bSetTextPosition(ulElement, lX, lY, lFrame);
}

bool AI_fn_bMenuSetAreaFrame(u32 ulArea, s32 lFrame)
{
    return GUI_fn_bSetAreaFrame(ulArea, lFrame);
}

s32 AI_fn_lMenuGetAreaFrame(u32 ulArea)
{
    return GUI_fn_lGetAreaFrame(ulArea);
}

bool AI_fn_bMenuSetAreaVisible(u32 ulArea, bool bVisible, bool bElementsToo)
{
    return GUI_fn_bSetAreaVisible(ulArea, bVisible, bElementsToo);
}

bool AI_fn_bMenuSetAreaPlaying(u32 ulArea, bool bPlaying)
{
    return GUI_fn_bSetAreaPlaying(ulArea, bPlaying);
}

// Answers the smallest x with the largest y: bounds of (10, 20) to (110, 60) give (10, 60, 0). On
// false the output is not written, so the caller's old value stays.
bool AI_fn_bMenuGetElementCorner(MTH_st_Vector3* pstOut, u32 ulElement)
{
    s16 wXMin = 0, wYMin = 0, wXMax = 0, wYMax = 0;
    if (!pstOut || !GUI_fn_bGetElementBounds(ulElement, &wXMin, &wYMin, &wXMax, &wYMax))
        return false;
    *pstOut = {static_cast<f32>(wXMin), static_cast<f32>(wYMax), 0.0f};
    return true;
}

// Width and height from the same bounds as the corner: (10, 20) to (110, 60) gives (100, 40, 0).
// The 16-bit limits are subtracted as int, so -30,000 to 30,000 gives 60,000 without wrapping.
bool AI_fn_bMenuGetElementSize(MTH_st_Vector3* pstOut, u32 ulElement)
{
    s16 wXMin = 0, wYMin = 0, wXMax = 0, wYMax = 0;
    if (!pstOut || !GUI_fn_bGetElementBounds(ulElement, &wXMin, &wYMin, &wXMax, &wYMax))
        return false;
    *pstOut = {static_cast<f32>(wXMax - wXMin), static_cast<f32>(wYMax - wYMin), 0.0f};
    return true;
}

bool AI_fn_bMenuSetElementVisible(u32 ulElement, bool bVisible)
{
    return GUI_fn_bSetElementVisible(ulElement, bVisible);
}

bool AI_fn_bMenuIsElementVisible(u32 ulElement)
{
    return GUI_fn_bIsElementVisible(ulElement);
}

bool AI_fn_bMenuSetElementMaskMode(u32 ulElement, u32 ulMode)
{
    return GUI_fn_bSetElementMaskMode(ulElement, ulMode);
}

s32 AI_fn_lMenuGetElementMaskMode(u32 ulElement)
{
    return GUI_fn_lGetElementMaskMode(ulElement);
}

void AI_fn_vMenuSetImageRenderTarget(u32 ulElement, u32 ulTarget)
{
    // The whole number is the index: a low byte of a larger one names no
    // target, as at the material's and the view's doors. Found and held at
    // once (an acquire on another task could hand the slot on between); an
    // index back in the pool or a full count leaves the image as it is.
    bool bRefused = false;
    TEX_st_RenderTarget* pstTarget =
        ulTarget < GDRV_C_ulMaxPoolTargets ? GDRV_fn_pstHoldPoolTarget(static_cast<u8>(ulTarget), &bRefused) : nullptr;
    // Refused and absent are different cases. An index at or above the pool size never reaches the
    // hold call, so bRefused stays false and the image is given a null texture; a refusal returns
    // before the image is touched.
    if (bRefused)
        return;
    // The image holds it while it shows it (the pool refuses a script's
    // give-back of it meanwhile); the hold taken here bridges until it does.
    GUI_fn_bSetImageTexture(ulElement, pstTarget ? &pstTarget->m_stTexture : nullptr);
    // Gives back only the hold taken above, and only after the image has been given the texture;
    // released earlier, the target could go back to the pool before the image holds it.
    if (pstTarget)
        TEX_fn_vReleaseTexture(&pstTarget->m_stTexture);
}

bool AI_fn_bMenuSetImageSize(u32 ulElement, s32 lWidth, s32 lHeight, s32 lFrame)
{
    return GUI_fn_bSetImageField(ulElement, GUI_e_ImageSize, 0.0f, lWidth, lHeight, lFrame);
}

bool AI_fn_bMenuPushDisplayPage(u32 ulPage, bool bModal, u32 ulStack)
{
    return GUI_fn_bQueuePagePush(GUI_e_CommandPushDisplay, ulPage, bModal, ulStack);
}

bool AI_fn_bMenuPushInputPage(u32 ulPage, bool bModal, u32 ulStack)
{
    return GUI_fn_bQueuePagePush(GUI_e_CommandPushInput, ulPage, bModal, ulStack);
}

void AI_fn_vMenuPopDisplayPage(bool bPopAll, u32 ulStack)
{
    GUI_fn_vQueuePagePop(GUI_e_CommandPopDisplay, bPopAll, ulStack);
}

void AI_fn_vMenuPopInputPage(bool bPopAll, u32 ulStack)
{
    GUI_fn_vQueuePagePop(GUI_e_CommandPopInput, bPopAll, ulStack);
}

bool AI_fn_bMenuSetColor(u32 ulElement, f32 fR, f32 fG, f32 fB, s32 lFrame, u32 ulCorner)
{
    return GUI_fn_bSetElementColour(ulElement, fR, fG, fB, lFrame, ulCorner);
}

namespace {

// The UTF-16 copy of a script's text in the command arena; null when it
// does not fit.
const char16_t* ArenaText(const char16_t* pwszText)
{
    // A null text becomes an empty one, because building a view from a null pointer is not
    // allowed. The length runs up to the first zero character.
    const std::u16string_view oText = pwszText ? std::u16string_view(pwszText) : std::u16string_view(u"");
    return GUI_fn_pwszCopyCommandText(oText.data(), static_cast<u32>(oText.size()));
}

// The 8-bit overload, chosen by the argument's type; the text is turned into UTF-16 by the GUI
// function it calls. Null counts as empty here too.
const char16_t* ArenaText(const char* szText)
{
    return GUI_fn_pwszCopyCommandText(szText ? szText : "");
}

// A reading of the slider; 0 for another widget.
template <class T>
T SliderField(u32 ulElement, T GUI_st_SliderReading::*pField)
{
    // The whole reading is fetched for the one member that pField names, so a caller asking for
    // minimum and maximum takes two separate readings. Starting from a zeroed record keeps members
    // the reader leaves alone at 0.
    GUI_st_SliderReading st{};
    return GUI_fn_bReadSlider(ulElement, &st) ? st.*pField : T{};
}

}  // namespace

void AI_fn_vMenuSetShake(u32 ulOn)
{
    // Only the low byte goes on: 1 arrives as 1, but 256 arrives as 0.
    GUI_fn_vSetMenuShake(static_cast<u8>(ulOn));
}

void AI_fn_vMenuSetScreenOffset(s32 lX, s32 lSecond)
{
    GUI_fn_vSetMenuScreenOffset(lX, lSecond);
}

void AI_fn_vMenuSetShakeAmplitude(u32 ulAmplitude)
{
    GUI_fn_vSetMenuShakeAmplitude(static_cast<u16>(ulAmplitude));
}

void AI_fn_vMenuSetDoNotDraw(u32 ulDoNotDraw)
{
    GUI_fn_vSetMenuDoNotDraw(static_cast<u8>(ulDoNotDraw));
}

void AI_fn_vMenuSetReferenceWidth(s32 lWidth)
{
    GUI_fn_vSetMenuReferenceWidth(lWidth);
}

void AI_fn_vMenuSetPlayerMask(u32 ulMask)
{
    // The test is on the low byte, the part that is passed on. A mask of 0x100 therefore counts as
    // empty and leaves the present mask alone, while 0x103 sets 3.
    if (static_cast<u8>(ulMask))
        GUI_fn_vSetMenuPlayerMask(static_cast<u8>(ulMask));
}

void AI_fn_vMenuSetKeyBindings(const u32* pulCodes, u32 ulSize)
{
    // ulSize is in bytes and must match the full table exactly; a shorter or longer one is ignored
    // as a whole. The cheap tests come first, so the block is measured only for a non-null pointer
    // of the right size.
    if (!pulCodes || ulSize != sizeof(u32) * GUI_C_ulKeyBindingCount || !AI_fn_bBlockHolds(3308, pulCodes, ulSize))
        return;
    // The setter receives this local copy with its fixed number of entries, not the script's own
    // block.
    u32 aulCodes[GUI_C_ulKeyBindingCount];
    for (u32 i = 0; i < GUI_C_ulKeyBindingCount; ++i)
        aulCodes[i] = pulCodes[i];
    GUI_fn_vSetMenuKeyBindings(aulCodes);
}

void AI_fn_vMenuSetControlBindings(u32 ulCount, const void* pRecords, u32 ulRecordSize)
{
    // The records are copied whole: the block must hold every one of them.
    if (pRecords && (!ulCount || AI_fn_bBlockHolds(3310, pRecords, u64(ulCount) * ulRecordSize)))
        GUI_fn_bSetCustomBindings(pRecords, ulRecordSize, ulCount);
}

void AI_fn_vMenuListAddItem(u32 ulElement, const char* szLabel)
{
    // The queued command gets the arena copy, not the script's string, so the string can be freed
    // on the next line. ArenaText answers null when the arena is full, and that null is passed on
    // as the label.
    GUI_fn_bQueueListAddItem(ulElement, ArenaText(szLabel));
    AI_fn_vFreeTempString(szLabel);
}

void AI_fn_vMenuListAddItemW(u32 ulElement, const char16_t* pwszLabel)
{
    GUI_fn_bQueueListAddItem(ulElement, ArenaText(pwszLabel));
    AI_fn_vFreeTempString(pwszLabel);
}

bool AI_fn_bMenuListClear(u32 ulElement)
{
    return GUI_fn_bQueueListClear(ulElement);
}

s32 AI_fn_lMenuListGetCurrentItem(u32 ulElement)
{
    return GUI_fn_lGetListCurrentItem(ulElement);
}

s32 AI_fn_lMenuListGetItemCount(u32 ulElement)
{
    return GUI_fn_lGetListItemCount(ulElement);
}

bool AI_fn_bMenuListSetCurrentItem(u32 ulElement, s32 lIndex, bool bForceRefresh, bool bRecentre)
{
    // The index is cut to 16 bits, so -1 arrives as 65,535 and not as a negative number.
    return GUI_fn_bQueueListSelect(ulElement, static_cast<u16>(lIndex), bForceRefresh, bRecentre);
}

void AI_fn_vMenuListSetCellText(u32 ulElement, s32 lItem, s32 lColumn, const char* szText)
{
    // The item is cut to 16 bits and the column to 8: column 256 would address column 0.
    GUI_fn_bQueueListSetCell(ulElement, static_cast<u16>(lItem), static_cast<u8>(lColumn), ArenaText(szText));
    AI_fn_vFreeTempString(szText);
}

void AI_fn_vMenuListSetCellTextW(u32 ulElement, s32 lItem, s32 lColumn, const char16_t* pwszText)
{
    GUI_fn_bQueueListSetCell(ulElement, static_cast<u16>(lItem), static_cast<u8>(lColumn), ArenaText(pwszText));
    AI_fn_vFreeTempString(pwszText);
}

void AI_fn_vMenuListAddColumn(u32 ulElement, const char* szName)
{
    // Unlike item labels, the name is handed over as the script's own 8-bit text and does not pass
    // through ArenaText.
    GUI_fn_bQueueListAddColumn(ulElement, szName);
    AI_fn_vFreeTempString(szName);
}

bool AI_fn_bMenuSliderSetRange(u32 ulElement, s32 lMin, s32 lMax, bool bSetValue)
{
    return GUI_fn_bSetSliderRange(ulElement, lMin, lMax, bSetValue);
}

// An answer of 0 may be a real minimum or mean that no slider could be read; the value alone does
// not tell. The same holds for the other slider getters.
s32 AI_fn_lMenuSliderGetMin(u32 ulElement)
{
    return SliderField(ulElement, &GUI_st_SliderReading::m_lMin);
}

s32 AI_fn_lMenuSliderGetMax(u32 ulElement)
{
    return SliderField(ulElement, &GUI_st_SliderReading::m_lMax);
}

bool AI_fn_bMenuSliderSetValue(u32 ulElement, s32 lValue)
{
    return GUI_fn_bSetSliderValue(ulElement, lValue);
}

s32 AI_fn_lMenuSliderGetValue(u32 ulElement)
{
    return SliderField(ulElement, &GUI_st_SliderReading::m_lValue);
}

bool AI_fn_bMenuSliderSetIntegerValues(u32 ulElement, u32 ulOn)
{
    // Bit 0 alone decides: 1 and 3 turn whole values on, 0 and 2 turn them off.
    return GUI_fn_bSetSliderIntegerValues(ulElement, (ulOn & 1u) != 0);
}

u8 AI_fn_ucMenuSliderGetIntegerValues(u32 ulElement)
{
    return SliderField(ulElement, &GUI_st_SliderReading::m_bIntegerValues);
}

bool AI_fn_bMenuSliderSetMargin(u32 ulElement, s32 lMargin)
{
    return GUI_fn_bSetSliderMargin(ulElement, lMargin);
}

s32 AI_fn_lMenuSliderGetMargin(u32 ulElement)
{
    return SliderField(ulElement, &GUI_st_SliderReading::m_lMargin);
}

void AI_fn_vMenuSetButtonLabel(u32 ulElement, const char* szLabel)
{
    std::u16string oLabel;
    // Each 8-bit character is widened on its own, so the label has as many UTF-16 units as the
    // script's text has bytes. A null text skips the loop and sets an empty label.
    for (const char* pc = szLabel; pc && *pc; ++pc)
        oLabel.push_back(GUI_fn_wcWidenScriptChar(*pc));
    GUI_fn_bSetButtonLabel(ulElement, oLabel.c_str());
    AI_fn_vFreeTempString(szLabel);
}

void AI_fn_vMenuSetButtonLabelW(u32 ulElement, const char16_t* pwszLabel)
{
    GUI_fn_bSetButtonLabel(ulElement, pwszLabel ? pwszLabel : u"");
    AI_fn_vFreeTempString(pwszLabel);
}

// Command kind and widget type go together: buttons use this pair, sliders the one in
// AI_fn_bMenuSetSliderFocusState. Both pass only the low byte of the mode.
bool AI_fn_bMenuSetButtonFocusState(u32 ulPage, u32 ulButton, u32 ulMode)
{
    return GUI_fn_bQueueFocusState(GUI_e_CommandFocusState, ulPage, ulButton, kelst::WidgetType::BUTTON_INSTANCE,
                                   static_cast<u8>(ulMode));
}

bool AI_fn_bMenuSetSliderFocusState(u32 ulPage, u32 ulSlider, u32 ulMode)
{
    return GUI_fn_bQueueFocusState(GUI_e_CommandFocusStateToo, ulPage, ulSlider, kelst::WidgetType::SLIDER,
                                   static_cast<u8>(ulMode));
}

bool AI_fn_bMenuIsButtonEnabled(u32 ulPage, u32 ulButton)
{
    return GUI_fn_bIsButtonEnabled(ulPage, ulButton);
}

s32 AI_fn_lMenuGetTopPageId(u32 ulStack, bool bModalOnly)
{
    return GUI_fn_lGetTopPageId(ulStack, bModalOnly);
}

bool AI_fn_bMenuIsTopPage(u32 ulArea, u32 ulStack, bool bModalOnly)
{
    // The answer is a page id, or -1 for no top page. It is kept signed here so that -1 can be
    // told apart before the unsigned comparison below.
    const s32 lTop = GUI_fn_lGetTopPageId(ulStack, bModalOnly);
    // The package and area bits name the area.
    const kelst::Area* poArea =
        GUI_fn_poResolveArea(ulArea == GUI_C_ulNoRef ? ulArea : ulArea & ~(GUI_C_ulElementRefMask << GUI_C_ulElementRefShift));
    // Without the -1 test, an area whose id is 0xFFFFFFFF would match an empty stack. Only ids are
    // compared: the package bits help to find the area but take no part in the match. A reference
    // with an element in it works like its area's, since those bits are cleared, except for the
    // no-reference value, which is passed whole so that it keeps its meaning.
    return lTop != -1 && poArea && poArea->GetId().GetValue() == static_cast<u32>(lTop);
}

u32 AI_fn_ulMenuGetLinkedPageRef(u32 ulElement)
{
    return GUI_fn_ulGetLinkedPageRef(ulElement);
}

s32 AI_fn_lMenuGetEventValue(u32 ulIndex)
{
    return GUI_fn_lGetMenuEventValue(static_cast<u16>(ulIndex));
}

void AI_fn_vMenuSetTextW(u32 ulElement, const char16_t* pwszText)
{
    GUI_fn_bQueueTextSetWide(ulElement, pwszText);
    AI_fn_vFreeTempString(pwszText);
}

s32 AI_fn_lMenuGetTextVisibleLines(u32 ulElement)
{
    return GUI_fn_lGetTextVisibleLines(ulElement);
}

s32 AI_fn_lMenuCountWrappedLines(u32 ulElement, const char16_t* pwszText)
{
    // The count is kept in a local because the text must outlive the counting and still be freed
    // before the return.
    const s32 lLines = GUI_fn_lCountWrappedLines(ulElement, pwszText);
    AI_fn_vFreeTempString(pwszText);
    return lLines;
}

bool AI_fn_bMenuSetElementPosition(u32 ulElement, s32 lX, s32 lY, s32 lFrame)
{
    return GUI_fn_bSetElementPosition(ulElement, lX, lY, lFrame);
}

bool AI_fn_bMenuSetInstanceFrame(u32 ulElement, s32 lFrame)
{
    return GUI_fn_bSetInstanceFrame(ulElement, lFrame, false);
}

// Differs from AI_fn_bMenuSetInstanceFrame only in the final flag, true here and false there.
bool AI_fn_bMenuPlayInstanceFromFrame(u32 ulElement, s32 lFrame)
{
    return GUI_fn_bSetInstanceFrame(ulElement, lFrame, true);
}

void AI_fn_vMenuSetImageMaterial(u32 ulElement, MAT_st_Material* pstMaterial)
{
    // A null material skips the live test and goes on to the image; a non-null one that fails the
    // test leaves the image as it was.
    if (pstMaterial && !AI_fn_pstLiveMaterial(2352, pstMaterial))
        return;
    GUI_fn_bSetImageRenderMaterial(ulElement, pstMaterial);
}

void AI_fn_vMenuSaveImageMaterial(u32 ulElement, bool bSave)
{
    // False is not a no-op: it puts back the saved material. A script therefore calls this with
    // true before changing the material and with false afterwards.
    if (bSave)
        GUI_fn_bSaveImageRenderMaterial(ulElement);
    else
        GUI_fn_bRestoreImageRenderMaterial(ulElement);
}

s32 AI_fn_lMenuReleaseMaterial(MAT_st_Material* pstMaterial)
{
    // Only a reference a script took can go: the others are their keepers'
    // (a number naming no material has none either).
    if (pstMaterial && AI_fn_pstLiveMaterial(3299, pstMaterial))
        AI_fn_bScriptDropMaterial(3299, pstMaterial);
    // The answer is 0 whether or not a reference was dropped, so a script cannot use it to tell if
    // the release took effect.
    return 0;
}
