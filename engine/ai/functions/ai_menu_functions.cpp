#include "engine/ai/functions/ai_menu_functions.h"

#include "engine/ai/ai_string_pool.h"
#include "engine/foundation/inp_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/guinterface/gui_commands.h"
#include "engine/graphicdxkit/guinterface/gui_events.h"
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

u32 AI_fn_ulMenuGetAreaRef(u32 ulAreaId, u32 ulPackage)
{
    return GUI_fn_ulGetAreaRef(ulPackage, kelst::Id(ulAreaId));
}

bool AI_fn_bMenuPushPage(u32 ulPage, bool bModal, u32 ulStack)
{
    return GUI_fn_bQueuePagePush(GUI_e_CommandPushPage, ulPage, bModal, ulStack);
}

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
    if (poLoader && !poLoader->m_bRememberAliasTarget)
        GUI_fn_vRequestPackage(ulKey);
}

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
    GUI_fn_bQueueTextSet(ulElement, szText);
    AI_fn_vFreeTempString(szText);
}

u16 AI_fn_uwMenuGetEventCount()
{
    return GUI_fn_uwGetMenuEventCount();
}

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

bool AI_fn_bMenuGetElementCorner(MTH_st_Vector3* pstOut, u32 ulElement)
{
    s16 wXMin = 0, wYMin = 0, wXMax = 0, wYMax = 0;
    if (!pstOut || !GUI_fn_bGetElementBounds(ulElement, &wXMin, &wYMin, &wXMax, &wYMax))
        return false;
    *pstOut = {static_cast<f32>(wXMin), static_cast<f32>(wYMax), 0.0f};
    return true;
}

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
    const u8 ucIndex = static_cast<u8>(ulTarget);
    const GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstGetRenderTargetPool();
    TEX_st_RenderTarget* pstTarget =
        pstPool && ucIndex < pstPool->m_stTargets.m_ulCount ? GDRV_fn_pstGetPoolTarget(ucIndex) : nullptr;
    GUI_fn_bSetImageTexture(ulElement, pstTarget ? &pstTarget->m_stTexture : nullptr);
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
