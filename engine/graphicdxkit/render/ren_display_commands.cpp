// The frame task Draw and the world's display list.
//
// The list is built from the world's viewports only when the world asks
// (a viewport was made or deleted) and then run every frame. Each command
// is handed the previous command's result, so a step that fails lets the
// later steps of the same viewport pass through without drawing; the list
// always ends with the command that presents the frame.
//
// The list lives in the live world record. On several threads the Draw task
// is handed the snapshot's copy of the world, whose viewport table holds the
// copies of the viewports; the commands name the live viewports, and each
// run finds the copy at the same place of the drawn world's table.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/world/gao_frame_work.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_quad_tree.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "engine/world/wor_view_target.h"
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <vector>

u8 REN_g_bSceneBegun = 0;
u8 REN_g_bUseAltTarget = 0;
u8 REN_g_bViewNoShadows = 0;
u8 REN_g_bHdrViewport = 0;
REN_st_Viewport* REN_g_pstCurrentViewport = nullptr;
u8 REN_g_bRunningCommands = 0;
u8 REN_g_bWorldPaused = 0;
// A measured cell is trusted for about 30 ageing periods before the occlusion
// decision queries its objects again.
u8 REN_g_ucCellAgeingPeriod = 4;


namespace {

constexpr u16 kPrimary = 0x1;
constexpr u16 kFlag4 = 0x4;
constexpr u16 kFlag8 = 0x8;
constexpr u16 kSourceTarget = 0x40;
constexpr u16 kHdrViewport = 0x80;
constexpr u16 kEndTarget = 0x100;
constexpr u32 kAgeCells = 0x20;
constexpr u32 kClipPlaneEnable = 152;  // D3DRS_CLIPPLANEENABLE

// ---- the world whose list is run and the world that is drawn ----
WOR_st_World* s_pOwner = nullptr;
WOR_st_World* s_pDrawn = nullptr;

WOR_st_ViewportEntry* Entries(const WOR_st_World* pWorld)
{
    return ENG_fn_pArrayData<WOR_st_ViewportEntry>(&pWorld->m_stViewports);
}

// The viewport a command names, as the drawn world holds it.
REN_st_Viewport* Drawn(void* pArgument)
{
    auto* pViewport = static_cast<REN_st_Viewport*>(pArgument);
    if (!pViewport || !s_pOwner || !s_pDrawn || s_pOwner == s_pDrawn)
        return pViewport;
    const u32 ulCount = std::min(s_pOwner->m_stViewports.m_ulCount, s_pDrawn->m_stViewports.m_ulCount);
    for (u32 i = 0; i < ulCount; ++i)
        if (Entries(s_pOwner)[i].m_pstViewport == pViewport)
            return Entries(s_pDrawn)[i].m_pstViewport;  // null when the snapshot had no room for it
    return nullptr;
}

// The list belongs to the live world; a snapshot copy is drawn from.
WOR_st_World* OwnerOf(WOR_st_World* pWorld)
{
    if (pWorld && pWorld == GAO_fn_pstGetSnapshotWorld())
        if (WOR_st_World* pLive = WOR_fn_pstGetCurrentWorld())
            return pLive;
    return pWorld;
}

u64 FrameCounter()
{
    return ENG_fn_pdGetClock()->m_ullFrameCounter;
}

// Processed only on frames that are a multiple of the viewport's interval;
// an interval of 0 means every frame.
bool Skipped(const REN_st_Viewport* pViewport)
{
    const u32 ulInterval = pViewport->m_ucFrameInterval ? pViewport->m_ucFrameInterval : 1;
    return FrameCounter() % ulInterval != 0;
}

bool HasPixels(const REN_st_Viewport* pViewport)
{
    u16 uwX, uwY, uwWidth, uwHeight;
    REN_fn_vGetViewportPixelRect(pViewport, &uwX, &uwY, &uwWidth, &uwHeight);
    return uwWidth != 0 && uwHeight != 0;
}

void BeginSceneOnce()
{
    if (REN_g_bSceneBegun)
        return;
    if (GDRV_cl_Driver* poDriver = GDRV_g_poDriver; poDriver && poDriver->m_pDevice)
        poDriver->vBeginScene();
    REN_g_bSceneBegun = 1;
}

void SetEnvironment(const WOR_st_World* pWorld)
{
    if (REN_st_RendererState* p = REN_g_pstRendererState)
        p->m_pstEnvironment = REN_fn_pstWorldEnvironment(pWorld);
}

// The first frames' draws go to the log: which viewport, what it collected.
void LogFirstDraws(const REN_st_Viewport* pViewport)
{
    static u32 s_ulLogged = 0;
    const REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p || s_ulLogged >= 6)
        return;
    ++s_ulLogged;
    u16 uwX, uwY, uwWidth, uwHeight;
    REN_fn_vGetViewportPixelRect(pViewport, &uwX, &uwY, &uwWidth, &uwHeight);
    Trov::LogF(Trov::LogInfo, "kova: frame %llu: viewport %ux%u at (%u, %u) drawn, %u visuals collected\n",
               static_cast<unsigned long long>(FrameCounter()), uwWidth, uwHeight, uwX, uwY,
               p->m_VisibleVisuals.m_ulCount);
}

// Each world's first drawn frame of its primary viewport tells which view
// settings groups it draws with, so that one world's effects are seen not to
// reach the next. A bounded number of worlds is logged.
void LogWorldViewSettings(const WOR_st_World* pWorld, const REN_st_Viewport* pViewport)
{
    static const WOR_st_World* s_pLast = nullptr;
    static u32 s_ulLastKey = 0xFFFFFFFFu;
    static u32 s_ulLogged = 0;
    const u32 ulKey = WOR_fn_ulGetWorldKey(pWorld);
    if (!(pViewport->m_uwFlags & REN_C_ulViewportInUse) || !pViewport->m_pstBlender || s_ulLogged >= 16 ||
        (pWorld == s_pLast && ulKey == s_ulLastKey))
        return;
    s_pLast = pWorld;
    s_ulLastKey = ulKey;
    ++s_ulLogged;
    static constexpr const char* kGroups[REN_C_ulViewSettingGroups] = {
        "screen blur", nullptr, nullptr, "colour remap", nullptr, "god rays", "depth of field", "zoom blur",
        nullptr, "bloom", "distortion"};
    const u32 ulEnabled = pViewport->m_pstBlender->m_stCurrent.m_ulEnabledGroups;
    char szNames[160] = "";
    std::size_t uLength = 0;
    for (u32 g = 0; g < REN_C_ulViewSettingGroups; ++g)
        if ((ulEnabled & (1u << g)) && kGroups[g] && uLength + 32 < sizeof szNames)
            uLength += static_cast<std::size_t>(std::snprintf(szNames + uLength, sizeof szNames - uLength, "%s%s",
                                                              uLength ? ", " : "", kGroups[g]));
    Trov::LogF(Trov::LogInfo, "kova: world 0x%08X first frame: view settings groups 0x%X in effect (%s)\n", ulKey,
               ulEnabled, uLength ? szNames : "none");
}

// Without HDR no view passes through post-processing; the log says so once.
void LogWithoutPostProcessing(const REN_st_Viewport* pViewport)
{
    static bool s_bLogged = false;
    if (s_bLogged)
        return;
    s_bLogged = true;
    u16 uwX, uwY, uwWidth, uwHeight;
    REN_fn_vGetViewportPixelRect(pViewport, &uwX, &uwY, &uwWidth, &uwHeight);
    Trov::LogF(Trov::LogInfo, "REN: viewport %ux%u at (%u, %u) drawn without post-processing (HDR off)\n", uwWidth,
               uwHeight, uwX, uwY);
}

void ClearFrameLists()
{
    if (REN_st_RendererState* p = REN_g_pstRendererState)
        REN_fn_pstClearDisplayLists(p);
}

// After a viewport's scene: the occlusion cells of its view slot age, and a
// viewport that drew into a target ends it.
void AfterViewportDraw(const WOR_st_World* pWorld, const REN_st_DisplayCommand* pstCommand,
                       const REN_st_Viewport* pViewport)
{
    const REN_st_RendererState* p = REN_g_pstRendererState;
    if ((pstCommand->m_ulFlags & kAgeCells) && p && p->m_ucViewSlot != REN_C_ucNoViewSlot && pWorld)
        WOR_fn_vAgeCellCounters(p->m_ucViewSlot, pWorld->m_pstQuadTree, FrameCounter(), REN_g_ucCellAgeingPeriod);
    if (pstCommand->m_ulFlags & kEndTarget) {
        const u8 ucTarget = REN_g_bUseAltTarget ? pViewport->m_ucSourceTarget : pViewport->m_ucRenderTarget;
        if (ucTarget != 255)
            GDRV_fn_vEndRenderTarget();
    }
}

// What both scene draws do first: nothing after a failed step (false), a
// viewport skipped this frame passes true; otherwise the viewport to draw,
// with the HDR switch and the world's environment set.
REN_st_Viewport* OpenSceneDraw(WOR_st_World* pWorld, const REN_st_DisplayCommand* pst, u8 bPrevious, u8* pbAnswer)
{
    *pbAnswer = 0;
    if (!bPrevious)
        return nullptr;
    REN_g_pstCurrentViewport = nullptr;
    REN_st_Viewport* pViewport = Drawn(pst->m_pArgument);
    if (!pViewport)
        return nullptr;
    if (Skipped(pViewport)) {
        *pbAnswer = 1;
        return nullptr;
    }
    REN_g_bHdrViewport = (pViewport->m_uwFlags & kHdrViewport) ? 1 : 0;
    SetEnvironment(pWorld);
    return pViewport;
}

// ---- the list ----
ENG_st_Array* List(WOR_st_World* pWorld)
{
    return &pWorld->m_stDisplayList;
}

bool Append(WOR_st_World* pWorld, REN_tdpfn_bCommand pfn, void* pArgument, void* pData, u32 ulFlags, u32 ulValue)
{
    const REN_st_DisplayCommand st = {pfn, pArgument, pData, ulFlags, ulValue};
    return ENG_fn_pArrayPush(List(pWorld), sizeof st, &st) != nullptr;
}

// ---- the queue of script edits ----
enum class Edit : u8 { Append, StartManual, EndManual, EndManualSuppressed };
struct QueuedEdit {
    Edit eEdit;
    REN_st_DisplayCommand stCommand;
};
std::mutex s_oQueueLock;
std::vector<QueuedEdit> s_astQueue;

bool Queue(Edit eEdit, const REN_st_DisplayCommand& stCommand)
{
    const std::lock_guard<std::mutex> oLock(s_oQueueLock);
    try {
        s_astQueue.push_back({eEdit, stCommand});
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

ENV_st_Environment* REN_fn_pstWorldEnvironment(const WOR_st_World* pWorld)
{
    const GAO_st_EnvironmentHolder* pHolder = pWorld ? pWorld->m_stSettings.m_pstCurrentEnvironment : nullptr;
    return pHolder ? pHolder->m_pstEnvironment : nullptr;
}

u32 REN_fn_ulViewportSortKey(const REN_st_Viewport* pViewport)
{
    return 255u - (pViewport->m_ucDrawPriority & 15u);
}

namespace {

// A material-quad command owns its quad and a reference of its material; a
// screen-sprite command a reference of its material.
void ReleaseHeld(const REN_st_DisplayCommand& st)
{
    if (st.m_pfnCommand == &REN_fn_bCmdDrawMaterialQuad && st.m_pData) {
        auto* pstQuad = static_cast<REN_st_MaterialQuad*>(st.m_pData);
        MAT_fn_lReleaseMaterial(pstQuad->m_pstMaterial);
        ENG_fn_vAlignedFree16(pstQuad);
    } else if (st.m_pfnCommand == &REN_fn_bCmdQueueScreenSprite) {
        MAT_fn_lReleaseMaterial(static_cast<MAT_st_Material*>(st.m_pArgument));
    }
}

}  // namespace

void REN_fn_vClearDisplayCommands(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    ENG_st_Array* pList = List(pWorld);
    auto* pst = ENG_fn_pArrayData<REN_st_DisplayCommand>(pList);
    for (u32 i = 0; i < pList->m_ulCount; ++i)
        ReleaseHeld(pst[i]);
    pList->m_ulCount = 0;
}

void REN_fn_vBuildDisplayCommands(WOR_st_World* pWorld)
{
    if (!pWorld || pWorld->m_ucManualList == 1 || !pWorld->m_ucViewportsChanged || pWorld->m_stViewports.m_ulCount == 0)
        return;
    REN_st_Viewport* pPrimary = WOR_fn_pFirstActiveViewport(pWorld);
    if (!pPrimary)
        return;
    // The primary viewport first, then every other present one, ordered by
    // priority (a stable sort keeps table order within a priority).
    std::vector<REN_st_Viewport*> apViewports = {pPrimary};
    pPrimary->m_uwFlags = static_cast<u16>((pPrimary->m_uwFlags | kFlag8) & ~kFlag4);
    const u32 ulCount = pWorld->m_stViewports.m_ulCount;
    u32 ulFirstFlagged = ulCount;
    for (u32 i = 0; i < ulCount; ++i) {
        REN_st_Viewport* pViewport = Entries(pWorld)[i].m_pstViewport;
        if (!pViewport)
            continue;
        if (!(pViewport->m_uwFlags & kPrimary))
            apViewports.push_back(pViewport);
        else if (ulFirstFlagged == ulCount)
            ulFirstFlagged = i;
    }
    std::stable_sort(apViewports.begin(), apViewports.end(), [](const REN_st_Viewport* a, const REN_st_Viewport* b) {
        return REN_fn_ulViewportSortKey(a) < REN_fn_ulViewportSortKey(b);
    });
    REN_fn_vClearDisplayCommands(pWorld);

    REN_st_Viewport* pFlagged = ulFirstFlagged < ulCount ? Entries(pWorld)[ulFirstFlagged].m_pstViewport : nullptr;
    if (!GDRV_g_bHighDynamicRange) {
        Append(pWorld, &REN_fn_bCmdDrawObjectViews, nullptr, nullptr, 1, 0x12F);
        for (REN_st_Viewport* v : apViewports) {
            Append(pWorld, &REN_fn_bCmdBeginViewport, v, nullptr, 0, 0);
            Append(pWorld, &REN_fn_bCmdCollectObjects, v, nullptr, 1, 0x80000000u);
            Append(pWorld, &REN_fn_bCmdRequestDustVolumes, nullptr, nullptr, 0, 0);
            Append(pWorld, &REN_fn_bCmdRequestMenus, nullptr, nullptr, 0, 0);
            Append(pWorld, &REN_fn_bCmdDrawViewport, v, nullptr, 0x17F, 0);
        }
    } else {
        // Only the first flagged viewport is drawn with HDR.
        if (pFlagged)
            pFlagged->m_uwFlags = static_cast<u16>(pFlagged->m_uwFlags | kHdrViewport);
        if (REN_g_stFade.m_bActive) {
            Append(pWorld, &REN_fn_bCmdBeginPostViewport, pFlagged, nullptr, 0, 0);
            Append(pWorld, &REN_fn_bCmdUpdateFade, pFlagged, nullptr, 1, 0);
        } else {
            Append(pWorld, &REN_fn_bCmdDrawObjectViews, nullptr, nullptr, 1, 0x12F);
            Append(pWorld, &REN_fn_bCmdBeginViewport, pFlagged, nullptr, 0, 0);
            Append(pWorld, &REN_fn_bCmdCollectObjects, pFlagged, nullptr, 1, 0x80000000u);
            Append(pWorld, &REN_fn_bCmdRequestDustVolumes, nullptr, nullptr, 0, 0);
            Append(pWorld, &REN_fn_bCmdDrawViewport, pFlagged, nullptr, 0x17F, 0);
            Append(pWorld, &REN_fn_bCmdRenderViewToTarget, pFlagged, pFlagged, 0, 0);
            Append(pWorld, &REN_fn_bCmdBeginPostViewport, pFlagged, nullptr, 0, 0);
            Append(pWorld, &REN_fn_bCmdRequestMenus, nullptr, nullptr, 0, 0);
            Append(pWorld, &REN_fn_bCmdDrawAfterPost, pFlagged, nullptr, 0, 0);
        }
    }
    Append(pWorld, &REN_fn_bCmdEndFrame, nullptr, nullptr, 0, 0);
    pWorld->m_ucViewportsChanged = 0;
}

void REN_fn_vApplyQueuedDisplayEdits(WOR_st_World* pWorld)
{
    std::vector<QueuedEdit> astEdits;
    {
        const std::lock_guard<std::mutex> oLock(s_oQueueLock);
        astEdits.swap(s_astQueue);
    }
    if (!pWorld) {
        // No list takes the dropped commands: the references they hold go with them.
        for (const QueuedEdit& st : astEdits)
            if (st.eEdit == Edit::Append)
                ReleaseHeld(st.stCommand);
        return;
    }
    for (const QueuedEdit& st : astEdits) {
        switch (st.eEdit) {
        case Edit::Append:
            ENG_fn_pArrayPush(List(pWorld), sizeof st.stCommand, &st.stCommand);
            break;
        case Edit::StartManual:
            REN_fn_vClearDisplayCommands(pWorld);
            pWorld->m_ucManualList = 1;
            break;
        case Edit::EndManual:
        case Edit::EndManualSuppressed:
            pWorld->m_ucManualList = 0;
            if (st.eEdit == Edit::EndManual)
                pWorld->m_ucViewportsChanged = 1;
            REN_fn_vBuildDisplayCommands(pWorld);
            break;
        }
    }
}

bool REN_fn_bAddScreenSpriteCommand(f32 fX, f32 fY, f32 fWidth, f32 fHeight, MAT_st_Material* pSprite, u8 ucFlag)
{
    if (!pSprite)
        return false;
    const f32 afRect[4] = {fX, fY, fWidth, fHeight};
    D3DXFLOAT16 astHalves[4];
    D3DXFloat32To16Array(astHalves, afRect, 4);
    REN_st_DisplayCommand st = {&REN_fn_bCmdQueueScreenSprite, pSprite,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(ucFlag == 1 ? 1 : 0)),
                                u32(astHalves[0].value) | (u32(astHalves[1].value) << 16),
                                u32(astHalves[2].value) | (u32(astHalves[3].value) << 16)};
    // The sprite is drawn frames after this call: the command keeps the
    // material until the list lets it go.
    if (!MAT_fn_bAddMaterialReference(pSprite))
        return false;
    if (Queue(Edit::Append, st))
        return true;
    MAT_fn_lReleaseMaterial(pSprite);
    return false;
}

bool REN_fn_bAddMaterialQuadCommand(REN_st_Viewport* pViewport, const REN_st_MaterialQuad* pstQuad)
{
    if (!pstQuad || !pstQuad->m_pstMaterial)
        return false;
    auto* pstCopy = static_cast<REN_st_MaterialQuad*>(ENG_fn_pAlignedAlloc16(sizeof(REN_st_MaterialQuad)));
    if (!pstCopy)
        return false;
    *pstCopy = *pstQuad;
    if (!MAT_fn_bAddMaterialReference(pstCopy->m_pstMaterial)) {
        ENG_fn_vAlignedFree16(pstCopy);
        return false;
    }
    const REN_st_DisplayCommand st = {&REN_fn_bCmdDrawMaterialQuad, pViewport, pstCopy, 0, 0};
    if (Queue(Edit::Append, st))
        return true;
    MAT_fn_lReleaseMaterial(pstCopy->m_pstMaterial);
    ENG_fn_vAlignedFree16(pstCopy);
    return false;
}

bool REN_fn_bQueueStartManualList()
{
    return Queue(Edit::StartManual, {});
}

bool REN_fn_bQueueDisplayCommand(const REN_st_DisplayCommand* pstCommand)
{
    return pstCommand && Queue(Edit::Append, *pstCommand);
}

bool REN_fn_bQueueEndManualList(u8 bSuppressRebuild)
{
    return Queue(bSuppressRebuild ? Edit::EndManualSuppressed : Edit::EndManual, {});
}

void REN_fn_vDrawTask(WOR_st_World* pWorld)
{
    WOR_st_World* pOwner = OwnerOf(pWorld);
    if (pWorld)
        pWorld->m_ulViewportsUsed = 0;
    // The renderer's environment is the drawn world's from the start of the
    // frame: the view-settings blenders read it, and the environment of a
    // world freed since the last frame is gone.
    SetEnvironment(pWorld);
    // What scripts set on the fade since the last frame, before the list
    // chooses its commands by whether the fade runs.
    REN_fn_vTakePendingFade();
    if (pOwner) {
        WOR_fn_vUpdateViewports(pOwner, ENG_fn_pdGetClock()->m_fGameFrameTime);
        REN_fn_vApplyQueuedDisplayEdits(pOwner);
        REN_fn_vBuildDisplayCommands(pOwner);
    }
    if (!pWorld) {
        // No world: the frame still begins and ends with its present.
        if (GDRV_cl_Driver* poDriver = GDRV_g_poDriver; poDriver && poDriver->m_pDevice) {
            poDriver->m_ulCapsFlags |= GDRV_C_ulCapsFrameRendering;
            poDriver->vBeginScene();
            GDRV_fn_vPresentFrame();
        }
        return;
    }
    if (pOwner->m_ucSkipFrame)
        return;
    s_pOwner = pOwner;
    s_pDrawn = pWorld;
    REN_fn_vRunDisplayCommands(pWorld, List(pOwner));
    s_pOwner = nullptr;
    s_pDrawn = nullptr;
}

void REN_fn_vRunDisplayCommands(WOR_st_World* pWorld, ENG_st_Array* pList)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (poDriver)
        poDriver->m_ulCapsFlags |= GDRV_C_ulCapsFrameRendering;
    // Geometry the world let go of is released a few frames late, once the
    // device can no longer be drawing it.
    if (WOR_st_World* pOwner = OwnerOf(pWorld))
        GAO_fn_vFlushDeferredGeometry(&pOwner->m_stDeferredRelease, false);
    if (REN_g_bRunningCommands)
        return;
    REN_g_bWorldPaused = pWorld ? pWorld->m_aucPaused[1] : 0;
    REN_g_bRunningCommands = 1;
    if (pList && pList->m_ulCount) {
        REN_fn_vPrepareWorldLights(pWorld);
        REN_fn_vUpdateObjectViewCameras(pWorld);
        REN_fn_vAdvanceRendererClock(pWorld && (pWorld->m_aucPaused[0] || pWorld->m_aucPaused[1]));
        if (poDriver && poDriver->m_pDevice)
            poDriver->vBeginScene();
        REN_g_bSceneBegun = 1;
        u8 bResult = 1;
        // Commands may append to the list while it runs (not the script's:
        // those wait in the queue), so it is read by index.
        for (u32 i = 0; i < pList->m_ulCount; ++i) {
            REN_st_DisplayCommand* pst = ENG_fn_pArrayData<REN_st_DisplayCommand>(pList) + i;
            bResult = pst->m_pfnCommand ? pst->m_pfnCommand(pWorld, pst, bResult) : bResult;
        }
    }
    REN_g_bWorldPaused = 0;
    REN_g_bRunningCommands = 0;
}

// ---- the commands ----

u8 REN_fn_bCmdBeginViewport(WOR_st_World*, REN_st_DisplayCommand* pst, u8)
{
    REN_g_bUseAltTarget = 0;
    REN_g_bViewNoShadows = 0;
    BeginSceneOnce();
    REN_st_Viewport* pViewport = Drawn(pst->m_pArgument);
    if (!pViewport)
        return 0;
    REN_g_pstCurrentViewport = pViewport;
    if (Skipped(pViewport))
        return 1;
    if (GDRV_g_bHighDynamicRange && (pViewport->m_uwFlags & kSourceTarget))
        REN_g_bUseAltTarget = 1;
    if (!HasPixels(pViewport))
        return 0;
    REN_fn_vApplyViewport(pViewport, pViewport->m_pstCamera);
    return 1;
}

u8 REN_fn_bCmdBeginPostViewport(WOR_st_World*, REN_st_DisplayCommand* pst, u8)
{
    REN_g_bUseAltTarget = 0;
    REN_g_bViewNoShadows = 0;
    REN_st_Viewport* pViewport = Drawn(pst->m_pArgument);
    if (pViewport && Skipped(pViewport))
        return 1;
    BeginSceneOnce();
    if (!pViewport)
        return 0;
    REN_g_pstCurrentViewport = pViewport;
    if (!HasPixels(pViewport))
        return 0;
    REN_fn_vApplyViewport(pViewport, pViewport->m_pstCamera);
    return 1;
}

u8 REN_fn_bCmdCollectObjects(WOR_st_World* pWorld, REN_st_DisplayCommand* pst, u8 bPrevious)
{
    if (!bPrevious)
        return bPrevious;
    REN_st_Viewport* pViewport = Drawn(pst->m_pArgument);
    if (!pViewport || Skipped(pViewport))
        return 1;
    REN_g_bViewNoShadows = static_cast<u8>(pViewport->m_ulViewFlags & 0x1);
    REN_fn_lCollectViewportObjects(pWorld, pViewport, static_cast<u8>(pst->m_ulValue >> 31));
    if (REN_st_RendererState* p = REN_g_pstRendererState)
        p->m_bViewCollected = 1;
    return bPrevious;
}

u8 REN_fn_bCmdRequestDustVolumes(WOR_st_World*, REN_st_DisplayCommand*, u8 bPrevious)
{
    if (bPrevious)
        if (REN_st_RendererState* p = REN_g_pstRendererState)
            p->m_bDrawDustVolumes = 1;
    return bPrevious;
}

u8 REN_fn_bCmdRequestMenus(WOR_st_World*, REN_st_DisplayCommand*, u8 bPrevious)
{
    if (bPrevious)
        if (REN_st_RendererState* p = REN_g_pstRendererState)
            p->m_bDrawMenus = 1;
    return bPrevious;
}

u8 REN_fn_bCmdDrawViewport(WOR_st_World* pWorld, REN_st_DisplayCommand* pst, u8 bPrevious)
{
    u8 bAnswer = 0;
    REN_st_Viewport* pViewport = OpenSceneDraw(pWorld, pst, bPrevious, &bAnswer);
    if (!pViewport)
        return bAnswer;
    REN_fn_vDrawScene(REN_g_bViewNoShadows ? (pst->m_ulFlags & ~0x10u) : pst->m_ulFlags, pst->m_ulValue);
    REN_fn_vDrawMenusIfRequested();
    LogFirstDraws(pViewport);
    LogWorldViewSettings(pWorld, pViewport);
    ClearFrameLists();
    pViewport->m_aulWordsB[0] = 0;
    if (REN_st_RendererState* p = REN_g_pstRendererState)
        p->m_ucPostEnabled = 0;
    REN_g_bHdrViewport = 0;
    if (!GDRV_g_bHighDynamicRange) {
        LogWithoutPostProcessing(pViewport);
        REN_fn_vDrawViewportOverlays(pViewport);
    }
    AfterViewportDraw(pWorld, pst, pViewport);
    return 1;
}

u8 REN_fn_bCmdRenderViewToTarget(WOR_st_World* pWorld, REN_st_DisplayCommand* pst, u8 bPrevious)
{
    if (!GDRV_g_bHighDynamicRange)
        return bPrevious;
    REN_st_Viewport* pViewport = Drawn(pst->m_pArgument);
    REN_st_Viewport* pSource = Drawn(pst->m_pData);
    if (!bPrevious || !pViewport || !pSource || !HasPixels(pViewport))
        return 0;
    SetEnvironment(pWorld);
    REN_g_bUseAltTarget = 0;
    const bool bTarget = pViewport->m_ucRenderTarget != 255 && GDRV_fn_bBeginPooledTarget(pViewport->m_ucRenderTarget);
    REN_fn_vApplyViewport(pViewport, pViewport->m_pstCamera);
    REN_g_bViewNoShadows = static_cast<u8>(pViewport->m_ulViewFlags & 0x1);
    REN_fn_vRenderView(pViewport, pSource);
    REN_g_bViewNoShadows = 0;
    if (bTarget)
        GDRV_fn_vEndRenderTarget();
    return 1;
}

u8 REN_fn_bCmdDrawAfterPost(WOR_st_World* pWorld, REN_st_DisplayCommand* pst, u8 bPrevious)
{
    u8 bAnswer = 0;
    REN_st_Viewport* pViewport = OpenSceneDraw(pWorld, pst, bPrevious, &bAnswer);
    if (!pViewport)
        return bAnswer;
    REN_fn_vDrawScene(pst->m_ulFlags, pst->m_ulValue);
    REN_fn_vDrawMenusIfRequested();
    ClearFrameLists();
    REN_g_bHdrViewport = 0;
    if (std::fabs(pViewport->m_fOverlayIntensity) > 0.05f)
        if (REN_st_RendererState* p = REN_g_pstRendererState) {
            p->m_pstViewport = pViewport;
            REN_fn_vDrawScreenSubPass(p);
        }
    AfterViewportDraw(pWorld, pst, pViewport);
    return 1;
}

u8 REN_fn_bCmdUpdateFade(WOR_st_World*, REN_st_DisplayCommand* pst, u8 bPrevious)
{
    if (const REN_st_Viewport* pViewport = Drawn(pst->m_pArgument); pViewport && Skipped(pViewport))
        return 1;
    REN_fn_vUpdateFade();
    return bPrevious;
}

u8 REN_fn_bCmdEndFrame(WOR_st_World* pWorld, REN_st_DisplayCommand*, u8)
{
    GDRV_fn_vPresentFrame();
    REN_g_bSceneBegun = 0;
    if (REN_st_RendererState* p = REN_g_pstRendererState) {
        // A view slot no viewport used this frame still has queries in
        // flight: the world's cells of that slot read them now, so that they
        // do not wait for the viewport's next collection.
        for (u8 ucSlot = 0; pWorld && ucSlot < REN_C_ucNoViewSlot; ++ucSlot) {
            if ((pWorld->m_ulViewportsUsed >> ucSlot) & 1u)
                continue;
            if (p->m_astViewSlot[ucSlot].m_Visuals.m_ulCount == 0)
                continue;
            p->m_ucViewSlot = ucSlot;
            WOR_fn_vMarkOcclusionResults(pWorld->m_pstQuadTree, ucSlot);
        }
        p->m_ucViewSlot = REN_C_ucNoViewSlot;
        const u32 ulRead = REN_fn_ulCollectOcclusionResults(0);
        REN_fn_vDropLeadingEntries(&p->m_astViewSlot[REN_C_ucNoViewSlot], ulRead);
    }
    REN_fn_vEndFrameViewSlots();
    return 1;
}

u8 REN_fn_bCmdDrawObjectViews(WOR_st_World* pWorld, REN_st_DisplayCommand*, u8 bPrevious)
{
    if (!bPrevious)
        return 0;
    WOR_st_World* pOwner = s_pOwner ? s_pOwner : pWorld;
    if (!pWorld || !pOwner)
        return 1;
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    REN_st_RendererState* p = REN_g_pstRendererState;
    pWorld->m_ucObjectViewsInProgress = 1;
    u8 bOk = 1;
    const u32 ulViews = pOwner->m_stObjectViews.m_ulCount;
    for (u32 i = 0; i < ulViews && bOk; ++i) {
        REN_st_ObjectView* pstView = ENG_fn_pArrayData<REN_st_ObjectView>(&pOwner->m_stObjectViews) + i;
        REN_st_Viewport* pViewport = WOR_fn_pstGetViewport(pOwner, pstView->m_ucViewport);
        // The owner's view slot takes the view and projection-view of the
        // camera; the entry becomes the renderer's object view, and the
        // clip-plane switch is saved until the view is drawn.
        if (const REN_st_Viewport* pDrawn = Drawn(pViewport); pDrawn && pDrawn->m_pstCamera) {
            const REN_st_Camera* pCamera = pDrawn->m_pstCamera;
            MTH_st_Matrix stView, stProjection, stProjectionView;
            REN_fn_vInvertMatrix(pCamera->m_pstTransform ? pCamera->m_pstTransform : &pCamera->m_stOwnTransform,
                                 &stView);
            REN_fn_vGetViewportProjection(&stProjection, pDrawn);
            MTH_fn_vMul4x4(&stView, &stProjection, &stProjectionView);
            REN_g_stHigherCalls.m_pfnSetOwnerView(pstView->m_pOwner, &stView, &stProjectionView);
        }
        if (p)
            p->m_pstObjectView = pstView;
        if (poDriver && poDriver->m_pDevice)
            poDriver->vPushRenderState(kClipPlaneEnable);
        if (poDriver)
            poDriver->m_ulCapsFlags |= GDRV_C_ulCapsClipPlaneActive;
        REN_st_DisplayCommand stCommand = {nullptr, pViewport, nullptr, 0x12F, pOwner->m_ulObjectViewColour};
        bOk = bOk && REN_fn_bCmdBeginViewport(pWorld, &stCommand, 1);
        if (bOk) {
            REN_st_Viewport* pDrawn = Drawn(pViewport);
            if (pDrawn && !Skipped(pDrawn)) {
                REN_g_bViewNoShadows = static_cast<u8>(pDrawn->m_ulViewFlags & 0x1);
                REN_fn_lCollectViewportObjects(pWorld, pDrawn, 0);
            }
            bOk = bOk && REN_fn_bCmdDrawViewport(pWorld, &stCommand, 1);
        }
        if (poDriver)
            poDriver->m_ulCapsFlags &= ~GDRV_C_ulCapsClipPlaneActive;
        if (p)
            p->m_pstObjectView = nullptr;
        if (poDriver && poDriver->m_pDevice)
            poDriver->vPopRenderState(kClipPlaneEnable);
    }
    pWorld->m_ucObjectViewsInProgress = 0;
    return bOk;
}

u8 REN_fn_bCmdQueueScreenSprite(WOR_st_World*, REN_st_DisplayCommand* pst, u8 bPrevious)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!bPrevious || !pst->m_pArgument || !p)
        return bPrevious;
    const D3DXFLOAT16 astHalves[4] = {{WORD(pst->m_ulFlags & 0xFFFF)},
                                      {WORD(pst->m_ulFlags >> 16)},
                                      {WORD(pst->m_ulValue & 0xFFFF)},
                                      {WORD(pst->m_ulValue >> 16)}};
    REN_st_ScreenSpriteEntry st = {};
    D3DXFloat16To32Array(st.m_afRect, astHalves, 4);
    st.m_ulFlag = pst->m_pData ? 1 : 0;
    st.m_pSprite = pst->m_pArgument;
    ENG_fn_pArrayPush(&p->m_ScreenSprites, sizeof st, &st);
    return bPrevious;
}

u8 REN_fn_bCmdMarkFrame(WOR_st_World*, REN_st_DisplayCommand*, u8 bPrevious)
{
    if (REN_st_RendererState* p = REN_g_pstRendererState; p && bPrevious)
        p->m_ucFrameMarker = 1;
    return bPrevious;
}

u8 REN_fn_bCmdDrawMaterialQuad(WOR_st_World*, REN_st_DisplayCommand* pst, u8 bPrevious)
{
    if (!bPrevious)
        return 0;
    if (pst->m_pData && *static_cast<void* const*>(pst->m_pData))
        REN_fn_lDrawMaterialQuad(1, pst->m_pData);
    return 1;
}

bool REN_fn_bSetViewportTarget(u8 ucViewport, u8 ucTarget, u8 bSource)
{
    WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    REN_st_Viewport* pViewport = WOR_fn_pstGetViewport(pWorld, ucViewport);
    if (!pViewport)
        return false;
    if (ucTarget == 255) {
        // The screen takes the primary viewport's rectangle; without one
        // there is nothing to take it from.
        const REN_st_Viewport* pPrimary = WOR_fn_pFirstActiveViewport(pWorld);
        if (!pPrimary)
            return false;
        REN_fn_bHoldViewportTarget(pViewport, bSource, ucTarget);
        u16 uwX, uwY, uwWidth, uwHeight;
        REN_fn_vGetViewportPixelRect(pPrimary, &uwX, &uwY, &uwWidth, &uwHeight);
        REN_fn_vSetViewportRect(pViewport, uwX, uwY, uwWidth, uwHeight);
        if (bSource) {
            pViewport->m_uwFlags = static_cast<u16>(pViewport->m_uwFlags & ~kSourceTarget);
            pViewport->m_ucSourceTarget = 255;
        } else {
            pViewport->m_ucRenderTarget = 255;
        }
        return true;
    }
    // Looked up and held in one step under the pool's lock (a look-up first
    // could see a target that is gone by the hold).
    if (ucTarget >= GDRV_C_ulMaxPoolTargets || !REN_fn_bHoldViewportTarget(pViewport, bSource, ucTarget))
        return false;
    // The one the view now holds: the slot cannot change under that hold.
    const TEX_st_RenderTarget* pstTarget = pViewport->m_apstHeldTargets[bSource ? 1 : 0];
    if (!pstTarget)
        return false;
    const GDRV_st_TargetEntry* pstEntry = pstTarget->m_pstEntry;
    if (pstEntry)
        REN_fn_vSetViewportRect(pViewport, pstEntry->m_uwX, pstEntry->m_uwY, pstEntry->m_uwWidth, pstEntry->m_uwHeight);
    else
        REN_fn_vSetViewportRect(pViewport, 0, 0, pstTarget->m_uwRequestedWidth, pstTarget->m_uwRequestedHeight);
    if (bSource) {
        pViewport->m_uwFlags = static_cast<u16>(pViewport->m_uwFlags | kSourceTarget);
        pViewport->m_ucSourceTarget = ucTarget;
    } else {
        pViewport->m_ucRenderTarget = ucTarget;
    }
    return true;
}

// ---- object views ----

namespace {

constexpr u16 kObjectViewSource = 0x2;
// A view's target: half the primary viewport, colour format 5 with depth 18.
constexpr u32 kViewColourFormat = 5;
constexpr u32 kViewDepthFormat = 18;
constexpr f32 kMirrorFar = 2100.0f;

REN_st_ObjectView* ObjectViews(const WOR_st_World* pWorld)
{
    return ENG_fn_pArrayData<REN_st_ObjectView>(&pWorld->m_stObjectViews);
}

REN_st_ObjectView* FindObjectView(const WOR_st_World* pWorld, const void* pOwner, u32* pulIndex = nullptr)
{
    for (u32 i = 0; pWorld && pOwner && i < pWorld->m_stObjectViews.m_ulCount; ++i)
        if (ObjectViews(pWorld)[i].m_pOwner == pOwner) {
            if (pulIndex)
                *pulIndex = i;
            return &ObjectViews(pWorld)[i];
        }
    return nullptr;
}

// The device listener names the owner: the entries move when the array
// grows or an entry is removed.
void ReleaseOwnersView(void* pOwner)
{
    REN_fn_vReleaseObjectView(FindObjectView(WOR_fn_pstGetCurrentWorld(), pOwner));
}

void RestoreOwnersView(void* pOwner)
{
    REN_fn_vRestoreObjectView(FindObjectView(WOR_fn_pstGetCurrentWorld(), pOwner));
}

TEX_st_RenderTarget* ViewTarget(const REN_st_ObjectView* pstView)
{
    const WOR_st_ViewTarget* pstRecord = pstView->m_pstTarget;
    return pstRecord && pstRecord->m_ucTarget < WOR_C_ucNoViewTarget
               ? GDRV_fn_pstGetPoolTarget(pstRecord->m_ucTarget)
               : nullptr;
}

// Binds the entry's viewport to its target, as the post-processing source
// target when the target is not of the view's own format, and hands the
// owner the target's texture. A viewport that cannot hold the target (its
// count is full) would draw the mirrored scene into whatever it had, and the
// owner would show a texture nothing draws into: the viewport goes and the
// owner shows none.
void BindViewport(REN_st_ObjectView* pstView, TEX_st_RenderTarget* pstTarget)
{
    WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    REN_st_Viewport* pViewport = WOR_fn_pstGetViewport(pWorld, pstView->m_ucViewport);
    if (!pViewport || !REN_fn_bSetViewportTarget(pstView->m_ucViewport, pstView->m_pstTarget->m_ucTarget,
                                                 pstTarget->m_ucColourFormat != kViewColourFormat)) {
        if (pViewport)
            WOR_fn_bDeleteViewport(pstView->m_ucViewport, pWorld);
        pstView->m_ucViewport = 255;
        REN_g_stHigherCalls.m_pfnSetOwnerTexture(pstView->m_pOwner, nullptr);
        return;
    }
    pViewport->m_uwLayerMask = 1;
    REN_g_stHigherCalls.m_pfnSetOwnerTexture(pstView->m_pOwner, &pstTarget->m_stTexture);
}

u8 CreateViewViewport()
{
    const WOR_st_ViewportRect stRect = {0.0f, 0.0f, 1.0f, 1.0f};
    return WOR_fn_ucCreateViewport(&stRect, 0);
}

}  // namespace

void REN_fn_vAddObjectView(WOR_st_World* pWorld, GAO_st_Visual* pOwner)
{
    if (!pWorld || !pOwner || FindObjectView(pWorld, pOwner))
        return;
    const REN_st_ObjectView stEntry = {255, nullptr, pOwner};
    REN_st_ObjectView* pstView =
        static_cast<REN_st_ObjectView*>(ENG_fn_pArrayPush(&pWorld->m_stObjectViews, sizeof stEntry, &stEntry));
    if (!pstView)
        return;
    REN_fn_vRestoreObjectView(pstView);
    if (GDRV_cl_Driver* poDriver = GDRV_g_poDriver)
        poDriver->vAddDeviceListener(pOwner, &ReleaseOwnersView, &RestoreOwnersView);
}

void REN_fn_vRestoreObjectView(REN_st_ObjectView* pstView)
{
    if (!pstView)
        return;
    if (!pstView->m_pstTarget) {
        pstView->m_pstTarget = WOR_fn_pstNewViewTarget();
        if (!pstView->m_pstTarget)
            return;
    }
    WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    WOR_st_ViewTarget* pstRecord = pstView->m_pstTarget;
    if (pstRecord->m_ucTarget >= WOR_C_ucNoViewTarget) {
        // Without a primary viewport the world sizes the target from the
        // screen, as it does for the views scripts ask for.
        if (const REN_st_Viewport* pPrimary = pWorld ? WOR_fn_pFirstActiveViewport(pWorld) : nullptr) {
            u16 uwX, uwY, uwWidth, uwHeight;
            REN_fn_vGetViewportPixelRect(pPrimary, &uwX, &uwY, &uwWidth, &uwHeight);
            pstRecord->m_ucTarget =
                GDRV_fn_ucAcquireRenderTarget(uwWidth / 2u, uwHeight / 2u, kViewColourFormat, kViewDepthFormat, 0);
        } else {
            WOR_fn_vCreateViewRenderTarget(pstRecord);
        }
    }
    TEX_st_RenderTarget* pstTarget = ViewTarget(pstView);
    if (!pstTarget) {
        pstView->m_ucViewport = 255;
        return;
    }
    // A view restored after a device reset keeps the viewport it had.
    if (!WOR_fn_pstGetViewport(pWorld, pstView->m_ucViewport))
        pstView->m_ucViewport = CreateViewViewport();
    BindViewport(pstView, pstTarget);
}

void REN_fn_vReleaseObjectView(REN_st_ObjectView* pstView)
{
    if (!pstView || !pstView->m_pstTarget)
        return;
    WOR_st_ViewTarget* pstRecord = pstView->m_pstTarget;
    pstView->m_pstTarget = nullptr;
    REN_g_stHigherCalls.m_pfnSetOwnerTexture(pstView->m_pOwner, nullptr);
    WOR_fn_vReleaseViewRenderTarget(pstRecord);
}

void REN_fn_vRebindObjectView(REN_st_ObjectView* pstView)
{
    TEX_st_RenderTarget* pstTarget = pstView ? ViewTarget(pstView) : nullptr;
    if (!pstTarget)
        return;
    pstView->m_ucViewport = CreateViewViewport();
    BindViewport(pstView, pstTarget);
}

namespace {

void RemoveObjectViewAt(WOR_st_World* pWorld, u32 ulIndex)
{
    REN_st_ObjectView* pstView = &ObjectViews(pWorld)[ulIndex];
    REN_fn_vReleaseObjectView(pstView);
    if (pstView->m_ucViewport != 255)
        WOR_fn_bDeleteViewport(pstView->m_ucViewport, pWorld);
    if (GDRV_cl_Driver* poDriver = GDRV_g_poDriver)
        poDriver->vRemoveDeviceListener(pstView->m_pOwner, &ReleaseOwnersView, &RestoreOwnersView);
    ENG_st_Array& stViews = pWorld->m_stObjectViews;
    *pstView = ObjectViews(pWorld)[stViews.m_ulCount - 1];
    --stViews.m_ulCount;
}

}  // namespace

void REN_fn_vRemoveObjectView(GAO_st_Visual* pOwner, WOR_st_World* pWorld)
{
    u32 ulIndex = 0;
    if (FindObjectView(pWorld, pOwner, &ulIndex))
        RemoveObjectViewAt(pWorld, ulIndex);
}

void REN_fn_vRemoveAllObjectViews(WOR_st_World* pWorld)
{
    while (pWorld && pWorld->m_stObjectViews.m_ulCount)
        RemoveObjectViewAt(pWorld, pWorld->m_stObjectViews.m_ulCount - 1);
}

void REN_fn_vSetMirrorCamera(REN_st_ObjectView* pstView, const REN_st_Camera* pSource, WOR_st_World* pWorld)
{
    const REN_st_Viewport* pViewport = pstView ? WOR_fn_pstGetViewport(pWorld, pstView->m_ucViewport) : nullptr;
    REN_st_Camera* pCamera = pViewport ? pViewport->m_pstCamera : nullptr;
    if (!pCamera || !pSource)
        return;
    pCamera->m_fFieldOfView = pSource->m_fFieldOfView;
    pCamera->m_fNear = pSource->m_fNear;
    pCamera->m_fFar = pSource->m_fNear < pSource->m_fFar ? pSource->m_fFar : kMirrorFar;
    f32 af[4];
    if (!REN_g_stHigherCalls.m_pfnGetMirrorPlane(pstView->m_pOwner, af))
        return;
    // The reflection in the plane n.p + d = 0, inverted, after the source
    // camera's placement.
    const f32 nx = af[0], ny = af[1], nz = af[2], d = af[3];
    const MTH_st_Matrix stReflection = {{{1.0f - 2.0f * nx * nx, -2.0f * nx * ny, -2.0f * nx * nz, 0.0f},
                                         {-2.0f * nx * ny, 1.0f - 2.0f * ny * ny, -2.0f * ny * nz, 0.0f},
                                         {-2.0f * nx * nz, -2.0f * ny * nz, 1.0f - 2.0f * nz * nz, 0.0f},
                                         {-2.0f * d * nx, -2.0f * d * ny, -2.0f * d * nz, 1.0f}}};
    MTH_st_Matrix stInverse;
    REN_fn_vInvertMatrix(&stReflection, &stInverse);
    const MTH_st_Matrix* pstSource = pSource->m_pstTransform ? pSource->m_pstTransform : &pSource->m_stOwnTransform;
    MTH_fn_vMulAffine(pstSource, &stInverse, &pCamera->m_stOwnTransform);
    pCamera->m_pstTransform = &pCamera->m_stOwnTransform;
}

void REN_fn_vUpdateObjectViewCameras(WOR_st_World* pWorld)
{
    // The views are the live world's; the cameras those of the world drawn.
    const WOR_st_World* pOwner = OwnerOf(pWorld);
    if (!pWorld || !pOwner || pOwner->m_stObjectViews.m_ulCount == 0)
        return;
    const REN_st_Viewport* pSource = nullptr;
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount && !pSource; ++i) {
        const REN_st_Viewport* pViewport = Entries(pWorld)[i].m_pstViewport;
        if (pViewport && (pViewport->m_uwFlags & kObjectViewSource))
            pSource = pViewport;
    }
    if (!pSource)
        return;
    for (u32 i = 0; i < pOwner->m_stObjectViews.m_ulCount; ++i)
        REN_fn_vSetMirrorCamera(&ObjectViews(pOwner)[i], pSource->m_pstCamera, pWorld);
}
