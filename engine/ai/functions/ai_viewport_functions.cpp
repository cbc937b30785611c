#include "engine/ai/functions/ai_viewport_functions.h"

#include <atomic>
#include <cmath>

#include "engine/ai/ai_cell_object.h"
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_log.h"

namespace {

constexpr u8 kNone = 255;
constexpr u16 kFlag80 = 0x0080;
constexpr u16 kFlag100 = 0x0100;
constexpr u32 kSwitchOn = 0x0001;
constexpr u32 kSwitchOnce = 0x0004;
constexpr u32 kCommandSceneFlag = 0x100;
constexpr u32 kCollectMode = 0x80000000u;
constexpr u32 kCollectWide = 0x20;
constexpr u32 kEffectPairs = 9;
constexpr u8 kCentreAnchor = 4;
constexpr u8 kLastAnchor = 8;
// Colour types of the pool's typed acquire: A16B16G16R16; depth types: the
// device's depth format (any type the pool does not name), and none.
constexpr u32 kColourA16B16G16R16 = 4;
constexpr u32 kDepthOfDevice = 0;
constexpr u32 kDepthNone = 6;

const WOR_st_ViewportEntry* Entry(u32 ulViewport)
{
    const WOR_st_World* pWorld = WOR_g_CurrentWorld;
    const u32 ulIndex = ulViewport & 0xFFu;
    if (!pWorld || ulIndex >= pWorld->m_stViewports.m_ulCount)
        return nullptr;
    return &ENG_fn_pArrayData<WOR_st_ViewportEntry>(&pWorld->m_stViewports)[ulIndex];
}

REN_st_Viewport* Named(u32 ulViewport)
{
    const WOR_st_ViewportEntry* pst = Entry(ulViewport);
    return pst ? pst->m_pstViewport : nullptr;
}

// A size whose sum with its start passes 1 is stored as 1.
f32 Extent(f32 fStart, f32 fSize)
{
    // A NaN or negative size is no size: the extent scales pixel counts.
    if (!(fSize > 0.0f))
        return 0.0f;
    return fStart + fSize > 1.0f ? 1.0f : fSize;
}

// The apply and scene-draw commands divide the frame counter by it.
u8 Interval(s32 lInterval)
{
    const u8 uc = static_cast<u8>(lInterval);
    return uc ? uc : 1;
}

void SetOrder(REN_st_Viewport* p, u8 ucIndex, s32 lPriority, s32 lInterval)
{
    p->m_ucDrawPriority = static_cast<u8>((ucIndex << 4) | (static_cast<u32>(lPriority) & 0xFu));
    p->m_ucFrameInterval = Interval(lInterval);
}

void MarkChanged()
{
    if (WOR_st_World* pWorld = WOR_g_CurrentWorld)
        pWorld->m_ucViewportsChanged = 1;
}

void Queue(REN_tdpfn_bCommand pfn, REN_st_Viewport* pArgument, REN_st_Viewport* pData, u32 ulFlags, u32 ulValue)
{
    const REN_st_DisplayCommand st{pfn, pArgument, pData, ulFlags, ulValue};
    REN_fn_bQueueDisplayCommand(&st);
}

// A command on a viewport the index names; none otherwise.
void QueueOn(u32 ulViewport, REN_tdpfn_bCommand pfn)
{
    if (REN_st_Viewport* p = Named(ulViewport))
        Queue(pfn, p, nullptr, 0, 0);
}

// A scene draw of the viewport: its flags with the end-target flag, and its value.
void QueueSceneDraw(u32 ulViewport, REN_tdpfn_bCommand pfn, s32 lFlags, s32 lValue)
{
    if (REN_st_Viewport* p = Named(ulViewport))
        Queue(pfn, p, nullptr, static_cast<u32>(lFlags) | kCommandSceneFlag, static_cast<u32>(lValue));
}

void SetFlag(REN_st_Viewport* p, u16 uwFlag, bool bOn)
{
    if (p)
        p->m_uwFlags = static_cast<u16>(bOn ? (p->m_uwFlags | uwFlag) : (p->m_uwFlags & ~uwFlag));
}

}  // namespace

u16 AI_fn_lViewGetViewportPixelWidth(u32 ulViewport)
{
    const REN_st_Viewport* p = Named(ulViewport);
    // The current rounding mode is to nearest, ties to even.
    return p ? Trov::FloatToInt<u16>(std::nearbyint(static_cast<f32>(p->m_uwBaseWidth) * p->m_fRelativeWidth), 0) : 0;
}

u8 AI_fn_ucViewCreateViewport(f32 fX, f32 fY, f32 fW, f32 fH, s32 lPriority, s32 lInterval)
{
    const WOR_st_ViewportRect stRect{fX, fY, fW, fH};
    const u8 ucIndex = WOR_fn_ucCreateViewport(&stRect, 0);
    if (REN_st_Viewport* p = ucIndex != kNone ? Named(ucIndex) : nullptr)
        SetOrder(p, ucIndex, lPriority, lInterval);
    return ucIndex;
}

bool AI_fn_bViewDeleteViewport(u32 ulViewport)
{
    return WOR_fn_bDeleteViewport(static_cast<u8>(ulViewport), WOR_g_CurrentWorld);
}

u8 AI_fn_ucViewGetActiveViewport()
{
    const WOR_st_World* pWorld = WOR_g_CurrentWorld;
    for (u32 i = 0; pWorld && i < pWorld->m_stViewports.m_ulCount; ++i) {
        const REN_st_Viewport* p = Named(i);
        if (p && (REN_fn_ulGetViewportFlags(p) & REN_C_ulViewportInUse))
            return static_cast<u8>(i);
    }
    return kNone;
}

void AI_fn_vViewSetViewport(u32 ulViewport, f32 fX, f32 fY, f32 fW, f32 fH)
{
    if (REN_st_Viewport* p = Named(ulViewport)) {
        p->m_fRelativeX = fX;
        p->m_fRelativeY = fY;
        p->m_fRelativeWidth = Extent(fX, fW);
        p->m_fRelativeHeight = Extent(fY, fH);
    }
}

void AI_fn_vViewGetViewport(u32 ulViewport, MTH_st_Vector3* pstPosition, MTH_st_Vector3* pstSize)
{
    const REN_st_Viewport* p = Named(ulViewport);
    if (!p)
        return;
    if (pstPosition) {
        pstPosition->x = p->m_fRelativeX;
        pstPosition->y = p->m_fRelativeY;
    }
    if (pstSize) {
        pstSize->x = p->m_fRelativeWidth;
        pstSize->y = p->m_fRelativeHeight;
    }
}

void AI_fn_vViewSetViewportOrder(u32 ulViewport, s32 lPriority, s32 lInterval)
{
    REN_st_Viewport* p = Named(ulViewport);
    if (!p)
        return;
    SetOrder(p, static_cast<u8>(p->m_ucDrawPriority >> 4), lPriority, lInterval);
    MarkChanged();
}

u16 AI_fn_lViewGetViewportOrder(u32 ulViewport)
{
    const REN_st_Viewport* p = Named(ulViewport);
    return p ? static_cast<u16>((p->m_ucFrameInterval << 8) | (p->m_ucDrawPriority & 0xFu)) : 0;
}

void AI_fn_vViewChangeViewportFlags(u32 ulViewport, u32 ulSet, u32 ulClear)
{
    if (REN_st_Viewport* p = Named(ulViewport))
        p->m_uwLayerMask = static_cast<u16>((p->m_uwLayerMask & ~ulClear) | ulSet);
}

f32 AI_fn_fViewGetAspectRatio(u32 ulViewport)
{
    const REN_st_Viewport* p = Named(ulViewport);
    if (!p)
        return 0.0f;
    if (REN_g_bAspectRatioOverride)
        return REN_g_fAspectRatio;
    const f32 fHeight = static_cast<f32>(p->m_uwBaseHeight) * p->m_fRelativeHeight;
    return fHeight != 0.0f ? static_cast<f32>(p->m_uwBaseWidth) * p->m_fRelativeWidth / fHeight : 0.0f;
}

void AI_fn_stViewGetCameraMatrix(MTH_st_Matrix* pstResult, u32 ulViewport)
{
    if (!pstResult)
        return;
    const REN_st_Viewport* p = Named(ulViewport);
    const REN_st_Camera* pCamera = p ? p->m_pstCamera : nullptr;
    if (pCamera)
        *pstResult = pCamera->m_pstTransform ? *pCamera->m_pstTransform : pCamera->m_stOwnTransform;
    else
        *pstResult = MTH_st_Matrix{};
}

GAO_st_GameObject* AI_fn_poViewGetViewportObject(u32 ulViewport)
{
    const WOR_st_ViewportEntry* pst = Entry(ulViewport);
    return pst ? AI_fn_pstCellObject(pst->m_ulWord) : nullptr;
}

u8 AI_fn_ucViewGetViewportTarget(u32 ulViewport)
{
    const REN_st_Viewport* p = Named(ulViewport);
    return p ? p->m_ucRenderTarget : kNone;
}

u8 AI_fn_ucViewGetViewportSecondTarget(u32 ulViewport)
{
    const REN_st_Viewport* p = Named(ulViewport);
    return p ? p->m_ucSourceTarget : kNone;
}

namespace {

// The view holds the target it is set on until it is set on another (the
// pool refuses a script's give-back of it meanwhile).
bool PutViewTarget(u32 ulViewport, u32 ulTarget, u8 bSource)
{
    return Named(ulViewport) && ulTarget <= kNone &&
           REN_fn_bSetViewportTarget(static_cast<u8>(ulViewport), static_cast<u8>(ulTarget), bSource);
}

}  // namespace

bool AI_fn_bViewSetViewportTarget(u32 ulViewport, u32 ulTarget)
{
    return PutViewTarget(ulViewport, ulTarget, 0);
}

bool AI_fn_bViewSetViewportSecondTarget(u32 ulViewport, u32 ulTarget)
{
    return PutViewTarget(ulViewport, ulTarget, 1);
}

bool AI_fn_bViewSetViewportTag(u32 ulViewport, s32 lTag)
{
    if (REN_st_Viewport* p = Named(ulViewport))
        p->m_ucTag = static_cast<u8>(lTag);
    return false;
}

void AI_fn_vViewBeginManualDisplay()
{
    REN_fn_bQueueStartManualList();
}

void AI_fn_vViewEndManualDisplay()
{
    REN_fn_bQueueEndManualList(0);
}

void AI_fn_vViewCmdBeginViewport(u32 ulViewport)
{
    QueueOn(ulViewport, &REN_fn_bCmdBeginViewport);
}

void AI_fn_vViewCmdDrawViewport(u32 ulViewport, s32 lFlags, s32 lValue)
{
    QueueSceneDraw(ulViewport, &REN_fn_bCmdDrawViewport, lFlags, lValue);
}

void AI_fn_vViewCmdCollectObjects(u32 ulViewport, s32 lFlags)
{
    if (REN_st_Viewport* p = Named(ulViewport))
        Queue(&REN_fn_bCmdCollectObjects, p, nullptr, 1, (static_cast<u32>(lFlags) & kCollectWide) ? kCollectMode : 0);
}

void AI_fn_vViewCmdRenderToTarget(u32 ulViewport)
{
    if (REN_st_Viewport* p = Named(ulViewport))
        Queue(&REN_fn_bCmdRenderViewToTarget, p, p, 0, 0);
}

void AI_fn_vViewCmdEndFrame()
{
    Queue(&REN_fn_bCmdEndFrame, nullptr, nullptr, 0, 0);
}

void AI_fn_vViewSetViewportSwitch(u32 ulViewport, bool bOn)
{
    REN_st_Viewport* p = Named(ulViewport);
    if (!p)
        return;
    if (!bOn)
        p->m_ulViewFlags &= ~kSwitchOn;
    else if (!(p->m_ulViewFlags & kSwitchOn))
        p->m_ulViewFlags |= kSwitchOn | kSwitchOnce;
}

void AI_fn_vViewSetColourCurves(u32 ulViewport, const MTH_st_Matrix* pstCurves)
{
    REN_st_Viewport* p = Named(ulViewport);
    if (!p || !pstCurves)
        return;
    const f32* pf = reinterpret_cast<const f32*>(pstCurves);
    REN_fn_vSetViewportColorCurves(p, pf[0], pf + 1);
}

void AI_fn_vViewSetViewportEffect1(u32 ulViewport, f32 fValue)
{
    if (REN_st_Viewport* p = Named(ulViewport))
        p->m_fOverlayIntensity = fValue;
}

void AI_fn_vViewSetViewportEffect2(u32 ulViewport, f32 fValue)
{
    if (REN_st_Viewport* p = Named(ulViewport))
        p->m_fValueA = fValue;
}

void AI_fn_vViewSetViewportEffect3(u32 ulViewport, u32 ulByte, f32 fA, f32 fB, f32 fC)
{
    if (REN_st_Viewport* p = Named(ulViewport)) {
        p->m_ucSwitchB = static_cast<u8>(ulByte);
        p->m_afValuesB[0] = fA;
        p->m_afValuesB[1] = fB;
        p->m_afValuesB[2] = fC;
    }
}

void AI_fn_vViewSetViewportEffect4(u32 ulViewport, f32 fValue)
{
    if (REN_st_Viewport* p = Named(ulViewport))
        p->m_fFogDensity = fValue;
}

void AI_fn_vViewSetViewportEffect5(u32 ulViewport, f32 fValue)
{
    if (REN_st_Viewport* p = Named(ulViewport))
        p->m_fFocus = fValue;
}

void AI_fn_vViewSetViewportEffectPair(u32 ulViewport, void* pValue, u32 ulPair, f32 fAmount)
{
    const u32 ulNumber = ulPair & 0xFFu;
    REN_st_Viewport* p = Named(ulViewport);
    if (!p || ulNumber < 1 || ulNumber > kEffectPairs)
        return;
    // The overlay draws the texture frames later: only a live texture is
    // kept, and the viewport holds a reference of it.
    TEX_st_Texture* pstTexture = AI_fn_pstLiveTexture(2052, pValue);
    if (pValue && !pstTexture)
        return;
    REN_fn_bSetOverlayImage(p, ulNumber - 1, pstTexture, fAmount);
}

void AI_fn_vViewSetViewportFlag80(u32 ulViewport, bool bOn)
{
    SetFlag(Named(ulViewport), kFlag80, bOn);
}

void AI_fn_vViewSetViewportFlag100(u32 ulViewport, bool bOn)
{
    SetFlag(Named(ulViewport), kFlag100, bOn);
}

void AI_fn_vViewScreenToWorld(MTH_st_Vector3* pstResult, u32 ulViewport, const MTH_st_Vector3* pstPoint, bool bCamera,
                              s32 lAnchor)
{
    if (!pstResult)
        return;
    *pstResult = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
    const REN_st_Viewport* p = Named(ulViewport);
    if (!p || !p->m_pstCamera || !pstPoint)
        return;
    const u8 ucAnchor = lAnchor >= 0 && lAnchor <= kLastAnchor ? static_cast<u8>(lAnchor) : kCentreAnchor;
    REN_fn_bScreenToWorld(ucAnchor, p, &pstResult->x, pstPoint->x, pstPoint->y, pstPoint->z, bCamera ? 1 : 0);
}

bool AI_fn_bViewWorldToScreen(MTH_st_Vector3* pstOut, u32 ulViewport, const MTH_st_Vector3* pstPoint, bool bCamera,
                              bool bClamp, s32 lAnchor)
{
    const REN_st_Viewport* p = Named(ulViewport);
    if (!p || !p->m_pstCamera || !pstOut || !pstPoint)
        return false;
    const u8 ucAnchor = lAnchor >= 0 && lAnchor <= kLastAnchor ? static_cast<u8>(lAnchor) : kCentreAnchor;
    return REN_fn_bWorldToScreen(p, &pstOut->x, &pstPoint->x, bCamera ? 1 : 0, ucAnchor, bClamp ? 1 : 0);
}

bool AI_fn_bViewWorldToPixel(MTH_st_Vector3* pstOut, u32 ulViewport, const MTH_st_Vector3* pstPoint, bool bCamera,
                             bool bClamp)
{
    const REN_st_Viewport* p = Named(ulViewport);
    if (!p || !p->m_pstCamera || !pstOut || !pstPoint)
        return false;
    return REN_fn_bWorldToViewportPixels(p, &pstOut->x, &pstPoint->x, bCamera ? 1 : 0, bClamp ? 1 : 0);
}

void AI_fn_vViewCmdApplyViewport(u32 ulViewport)
{
    QueueOn(ulViewport, &REN_fn_bCmdBeginPostViewport);
}

void AI_fn_vViewCmdDrawScene(u32 ulViewport, s32 lFlags, s32 lValue)
{
    QueueSceneDraw(ulViewport, &REN_fn_bCmdDrawAfterPost, lFlags, lValue);
}

void AI_fn_vViewCmdMarkFrame()
{
    Queue(&REN_fn_bCmdMarkFrame, nullptr, nullptr, 0, 0);
}

void AI_fn_vViewCmdQueueQuad(f32 fA, f32 fB, f32 fC, f32 fD, u32 ulItem, u32 ulFlag)
{
    // The sprite list draws the material frames later; the command holds a
    // reference of it until then.
    if (MAT_st_Material* p = AI_fn_pstLiveMaterial(1994, Trov::CellToPointer(ulItem)))
        REN_fn_bAddScreenSpriteCommand(fA, fB, fC, fD, p, static_cast<u8>(ulFlag));
}

void AI_fn_vViewCmdDrawImage(u32 ulViewport, MAT_st_Material* pMaterial, const f32 (*pfRect)[4],
                             const f32 (*pfUV)[8], const f32 (*pfArea)[4], u32 ulMode)
{
    REN_st_Viewport* p = Named(ulViewport);
    if (!p || !AI_fn_pstLiveMaterial(2053, pMaterial))
        return;
    static constexpr f32 kCorners[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    static constexpr f32 kArea[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    // Each record is measured whole at the call door by its array type.
    const f32* uv = pfUV ? *pfUV : kCorners;
    const f32* area = pfArea ? *pfArea : kArea;
    REN_st_MaterialQuad stQuad{};
    stQuad.m_pstMaterial = pMaterial;
    for (u32 i = 0; i < 4; ++i)
        stQuad.m_afSize[i] = area[i];
    stQuad.m_bAspect = static_cast<u8>(ulMode);
    if (pfRect) {
        for (u32 i = 0; i < 3; ++i)
            stQuad.m_afCentre[i] = (*pfRect)[i];
        stQuad.m_fValue = (*pfRect)[3];
    }
    // The quad takes its corners in strip order: top left, top right, bottom
    // left, bottom right.
    static constexpr u32 kStripCorner[4] = {0, 1, 3, 2};
    for (u32 v = 0; v < 4; ++v) {
        stQuad.m_afTexCoords[v][0] = uv[2 * kStripCorner[v]];
        stQuad.m_afTexCoords[v][1] = uv[2 * kStripCorner[v] + 1];
    }
    REN_fn_bAddMaterialQuadCommand(p, &stQuad);
}

void AI_fn_vViewSetSceneVector(const MTH_st_Vector3* pstValue)
{
    if (REN_st_RendererState* pst = REN_g_pstRendererState; pst && pstValue)
        pst->m_stSceneVector = *pstValue;
}

// ---------------------------------------------------------------- render targets

namespace {

// The pool's target of an index; null for an index past the pool or an
// empty slot.
TEX_st_RenderTarget* PoolTarget(u32 ulTarget)
{
    // The pool bounds the index under its lock (the draw task may be adding
    // a slot); only a whole number above a byte is refused here.
    return ulTarget < GDRV_C_ulMaxPoolTargets ? GDRV_fn_pstGetPoolTarget(static_cast<u8>(ulTarget)) : nullptr;
}

// The indexes a script was refused the give-back of, said once.
std::atomic<u8> g_aucRefusalSaid[32];

u8 Acquire(s32 lWidth, s32 lHeight, u32 ulColourType, bool bDepth)
{
    const u8 ucTarget = GDRV_fn_ucCreateTargetByType(ulColourType, static_cast<u32>(lWidth), static_cast<u32>(lHeight),
                                                     bDepth ? kDepthOfDevice : kDepthNone, 1);
    GDRV_fn_vLendToScript(ucTarget);
    g_aucRefusalSaid[ucTarget >> 3].fetch_and(u8(~(1u << (ucTarget & 7))));
    return ucTarget;
}

}  // namespace

u8 AI_fn_ucViewAcquireTarget(s32 lWidth, s32 lHeight, u32 ulFormat, bool bDepth)
{
    return Acquire(lWidth, lHeight, ulFormat, bDepth);
}

u8 AI_fn_ucViewAcquireColourTarget(s32 lWidth, s32 lHeight, bool bDepth)
{
    return Acquire(lWidth, lHeight, kColourA16B16G16R16, bDepth);
}

bool AI_fn_bViewQueueTarget(u32 ulTarget)
{
    if (!PoolTarget(ulTarget))
        return false;
    // A target a view, an image or a material holds is not the script's to
    // give back while they do: the next acquire would hand it to a second
    // user, or size it anew under the first. It goes back once they let go,
    // and the script is told so (true: its give-back is taken, and later
    // happens without it); false is a refusal that changes nothing.
    bool bWaits = false;
    if (!GDRV_fn_bScriptGivesBack(static_cast<u8>(ulTarget), &bWaits)) {
        // Once per index until a script acquires it again: a script that
        // keeps trying says it once.
        const u8 ucBit = u8(1u << (ulTarget & 7));
        if (g_aucRefusalSaid[(ulTarget >> 3) & 31].fetch_or(ucBit) & ucBit)
            return bWaits;
        if (bWaits)
            Trov::LogF(Trov::LogWarning,
                       "AI: engine function 1980: render target %u is still shown by a view, an image or a material; "
                       "it goes back to the pool once they let go of it\n",
                       ulTarget);
        else
            Trov::LogF(Trov::LogWarning,
                       "AI: engine function 1980: render target %u is not one a script acquired and still holds; it "
                       "stays with its holder\n",
                       ulTarget);
        return bWaits;
    }
    return true;
}

u8 AI_fn_ucViewCheckTarget(u32 ulTarget)
{
    if (ulTarget == GDRV_C_ucNoTarget)
        return GDRV_C_ucNoTarget;
    return ulTarget < GDRV_C_ulMaxPoolTargets && GDRV_fn_bTargetHasPicture(static_cast<u8>(ulTarget))
               ? static_cast<u8>(ulTarget)
               : GDRV_C_ucTargetFailed;
}

bool AI_fn_bViewShareDepth(u32 ulSource, u32 ulTarget)
{
    // The whole number is the index: a low byte of a larger one names no
    // target (257 is not target 1).
    if (ulSource > GDRV_C_ucDeviceDepth || ulTarget > GDRV_C_ucNoTarget)
        return false;
    return GDRV_fn_bShareDepthBuffer(static_cast<u8>(ulTarget), static_cast<u8>(ulSource));
}
