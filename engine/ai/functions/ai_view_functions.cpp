/*
 * Gives AI code control over how the current world is shown: view settings and their blends,
 * gamma, shadows, captures, fades, scene colour and terrain vegetation. Settings follow a path of
 * calls: registering answers a key, the key's working record is then edited, activating applies
 * that record over a time, and deactivating rebuilds the view from a neutral record plus the
 * overrides that remain. The "Current" functions skip the keys and work on the blender of the
 * first active viewport directly. Searches by key are charged to the running script, and a refused
 * charge looks the same as an unknown key.
 */
#include "engine/ai/functions/ai_view_functions.h"
#include "engine/ai/functions/ai_engine_handles.h"

#include <algorithm>
#include <cmath>

#include "engine/ai/ai_tracks.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/env_terrain_sector.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/pfx_passes.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"

namespace {

REN_st_ViewBlender* ActiveBlender()
{
    // Fetched on each call and not kept, since the active viewport can change between calls; null
    // when there is none.
    const REN_st_Viewport* pViewport = WOR_fn_pFirstActiveViewport(WOR_g_CurrentWorld);
    return pViewport ? pViewport->m_pstBlender : nullptr;
}

// The registered settings (key, 0): the blender's copies are as many as
// scripts registered, and those walked to find it are the run's work.
REN_st_ViewSettingsEntry* Find(REN_st_ViewBlender* pstBlender, s32 lKey)
{
    if (!pstBlender)
        return nullptr;
    // Paid before the walk, so a script without enough left never causes the search.
    if (!AI_fn_bChargeItems(pstBlender->m_stCopies.m_ulCount))
        return nullptr;
    return REN_fn_pstFindViewSettingEntry(pstBlender, static_cast<u32>(lKey), 0);
}

// The working record of the registered override (key, 0); null without one.
REN_st_ViewSettings* Working(s32 lKey)
{
    REN_st_ViewSettingsEntry* pstEntry = Find(ActiveBlender(), lKey);
    return pstEntry ? pstEntry->m_pstCopy : nullptr;
}

// The lowest blend group of a mask, -1 for none.
s32 LowestGroup(u32 ulMask)
{
    // Mask 1100 gives group 2. Bits at or above the group count are ignored, so a mask of only
    // such bits gives -1 too.
    for (u32 g = 0; g < REN_C_ulViewSettingGroups; ++g)
        if (ulMask & (1u << g))
            return static_cast<s32>(g);
    return -1;
}

f32 Unit(f32 f)
{
    // A value that is not a number fails the comparison and becomes 0.
    return f > 0.0f ? std::min(f, 1.0f) : 0.0f;
}

constexpr f32 kMinShadowDistance = 0.01f;
constexpr f32 kMaxShadowDistance = 100.0f;

}  // namespace

s32 AI_fn_lViewRegisterSettings(REN_st_ViewSettings* pstSettings)
{
    // Without an active view the key is -1, and the call is still logged.
    REN_st_ViewBlender* pstBlender = ActiveBlender();
    // The key is the running world's: its free ends it, a kept world's does not.
    const s32 lKey = pstBlender ? REN_fn_lAddViewSettingsCopy(pstSettings, pstBlender, WOR_g_CurrentWorld) : -1;
    Trov::LogF(Trov::LogInfo, "kova: view settings 0x%08X on the active viewport: override %d\n",
               pstSettings ? BIG_fn_lGetKeyOfObject(pstSettings) : 0u, lKey);
    return lKey;
}

void AI_fn_vViewActivateSettings(s32 lKey, f32 fTime)
{
    REN_st_ViewBlender* pstBlender = ActiveBlender();
    const REN_st_ViewSettingsEntry* pstEntry = Find(pstBlender, lKey);
    if (!pstEntry) {
        // A key the view does not know does nothing; a game whose effect
        // does not come on sees why in the log.
        Trov::LogF(Trov::LogInfo, "kova: view settings override %d: no such key on the active viewport\n", lKey);
        return;
    }
    // Both pointers are taken from the entry before the override is added, so the calls below no
    // longer depend on the entry.
    REN_st_ViewSettings* pstSource = pstEntry->m_pstSource;
    const REN_st_ViewSettings* pstWorking = pstEntry->m_pstCopy;
    REN_fn_pAddViewSettingsOverride(pstBlender, pstSource, static_cast<u32>(lKey), 0, WOR_g_CurrentWorld);
    // Applies the working record, not the source, so values changed under this key take effect
    // here.
    REN_fn_vApplyViewSettingsMasked(pstBlender, pstWorking, fTime);
    Trov::LogF(Trov::LogInfo, "kova: view settings override %d on (%u overrides active)\n", lKey,
               pstBlender->m_stOverrides.m_ulCount);
}

void AI_fn_vViewStartColourFade(s32 lColour, u8 bOpaque, f32 fTime1, f32 fTime2)
{
    PFX_fn_vStartColourFade(static_cast<u32>(lColour), bOpaque ? 1 : 0, fTime1, fTime2);
}

void AI_fn_vViewShortenColourFade(f32 fTime1, f32 fTime2)
{
    PFX_fn_vShortenColourFade(fTime1, fTime2);
}

void AI_fn_vViewDeactivateSettings(s32 lKey, f32 fTime)
{
    REN_st_ViewBlender* pstBlender = ActiveBlender();
    if (!pstBlender)
        return;
    // The neutral record defines every group: the overrides still active
    // then win, the later ones over the earlier. They are as many as scripts
    // activated, and the copies walked to find the key as many as scripts
    // registered: the run's work, paid before the override goes.
    if (!AI_fn_bChargeItems(u64(pstBlender->m_stCopies.m_ulCount) + pstBlender->m_stOverrides.m_ulCount))
        return;
    // An unknown key removes nothing, but the view is still rebuilt from the overrides that are
    // active.
    if (REN_fn_pstFindViewSettingEntry(pstBlender, static_cast<u32>(lKey), 0))
        REN_fn_vRemoveViewSettingsOverride(pstBlender, static_cast<u32>(lKey), 0);
    // Must come before the loop: applied later, the neutral record would wipe out the remaining
    // overrides.
    REN_fn_vApplyViewSettingsMasked(pstBlender, &pstBlender->m_stResetSource, fTime);
    // Read after the removal, so that the array and its count describe what is left.
    const auto* pstActive = ENG_fn_pArrayData<REN_st_ViewSettingsEntry>(&pstBlender->m_stOverrides);
    for (u32 i = 0; i < pstBlender->m_stOverrides.m_ulCount; ++i)
        if (pstActive[i].m_pstCopy)
            REN_fn_vApplyViewSettingsMasked(pstBlender, pstActive[i].m_pstCopy, fTime);
}

void AI_fn_vViewResetSettings(s32 lKey)
{
    REN_st_ViewSettingsEntry* pstEntry = Find(ActiveBlender(), lKey);
    if (!pstEntry)
        return;
    // The fresh copy is made before the old record is released, so the entry always has a record
    // to point to. Values set under the key are lost; the view itself is not blended here.
    REN_st_ViewSettings* pstFresh = REN_fn_pstCopyViewSettings(pstEntry->m_pstSource);
    if (!pstFresh)
        return;  // memory is short: the old working record stays
    REN_fn_vReleaseViewSettings(pstEntry->m_pstCopy);
    pstEntry->m_pstCopy = pstFresh;
}

void AI_fn_vViewSetSettingsParam(s32 lKey, u32 ulIndex, f32 fValue)
{
    // The index is tested first, so an invalid one costs the script no search.
    if (ulIndex < REN_C_ulViewSettingParams)
        REN_fn_vSetViewSettingParam(Working(lKey), ulIndex, fValue);
}

void AI_fn_vViewSetSettingsInt(s32 lKey, u32 ulIndex, s32 lValue)
{
    if (ulIndex < REN_C_ulViewSettingParams)
        REN_fn_vSetViewSettingInt(static_cast<u32>(lValue), ulIndex, Working(lKey));
}

f32 AI_fn_fViewGetSettingsParam(s32 lKey, u32 ulIndex)
{
    const REN_st_ViewSettings* p = Working(lKey);
    return p && ulIndex < REN_C_ulViewSettingParams ? REN_fn_fGetViewSettingParam(p, ulIndex) : 0.0f;
}

s32 AI_fn_lViewGetSettingsInt(s32 lKey, u32 ulIndex)
{
    return static_cast<s32>(REN_fn_ulGetViewSettingInt(Working(lKey), ulIndex));
}

void AI_fn_stViewGetSettingsVector(MTH_st_Vector3* pstResult, s32, u32)
{
    if (!pstResult)
        return;
    *pstResult = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
}

void AI_fn_vViewSetCurrentParam(u32 ulIndex, f32 fValue)
{
    REN_st_ViewBlender* p = ActiveBlender();
    if (!p || ulIndex >= REN_C_ulViewSettingParams)
        return;
    // Written to start, current and target alike: a blend under way would otherwise move the value
    // back towards an old one.
    for (REN_st_ViewSettings* pst : {&p->m_stStart, &p->m_stCurrent, &p->m_stTarget})
        REN_fn_vSetViewSettingParam(pst, ulIndex, fValue);
}

void AI_fn_vViewSetCurrentInt(u32 ulIndex, s32 lValue)
{
    REN_st_ViewBlender* p = ActiveBlender();
    if (!p || ulIndex >= REN_C_ulViewSettingParams)
        return;
    for (REN_st_ViewSettings* pst : {&p->m_stStart, &p->m_stCurrent, &p->m_stTarget})
        REN_fn_vSetViewSettingInt(static_cast<u32>(lValue), ulIndex, pst);
}

f32 AI_fn_fViewGetCurrentParam(u32 ulIndex)
{
    const REN_st_ViewBlender* p = ActiveBlender();
    // Reads the blended state of the moment, which during a blend may differ from the target.
    return p && ulIndex < REN_C_ulViewSettingParams ? REN_fn_fGetViewSettingParam(&p->m_stCurrent, ulIndex) : 0.0f;
}

s32 AI_fn_lViewGetCurrentInt(u32 ulIndex)
{
    const REN_st_ViewBlender* p = ActiveBlender();
    return p ? static_cast<s32>(REN_fn_ulGetViewSettingInt(&p->m_stCurrent, ulIndex)) : 0;
}

void AI_fn_stViewGetCurrentVector(MTH_st_Vector3* pstResult, u32)
{
    if (!pstResult)
        return;
    *pstResult = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
}

s32 AI_fn_lViewGetSettingsViewport()
{
    const WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (!pWorld)
        return 0;
    const REN_st_Viewport* pActive = WOR_fn_pFirstActiveViewport(pWorld);
    const u32 n = pWorld->m_stViewports.m_ulCount;
    const auto* pst = ENG_fn_pArrayData<WOR_st_ViewportEntry>(&pWorld->m_stViewports);
    // Without an active viewport the loop does not run and the answer is the viewport count, one
    // past the last valid index.
    for (u32 i = 0; pActive && i < n; ++i)
        if (pst[i].m_pstViewport == pActive)
            return static_cast<s32>(i);
    return static_cast<s32>(n);
}

f32 AI_fn_fViewGetBlendRemaining(u32 ulMask)
{
    const s32 g = LowestGroup(ulMask);
    // An empty mask answers -1 even without a view, which keeps it apart from the 0 of a finished
    // blend.
    if (g < 0)
        return -1.0f;
    const REN_st_ViewBlender* p = ActiveBlender();
    if (!p)
        return 0.0f;
    // A duration of 2.0 with the timer at 0.5 leaves 1.5; a timer past its duration gives 0.
    const f32 fLeft = p->m_afDurations[g] - p->m_afTimers[g];
    return fLeft > 0.0f ? fLeft : 0.0f;
}

void AI_fn_vViewSetBlendRemaining(u32 ulMask, f32 fTime)
{
    REN_st_ViewBlender* p = ActiveBlender();
    if (!p)
        return;
    // Changes each group of the mask, while the getters look only at the lowest. The time already
    // run is added: with the timer at 0.5 and 2 seconds wanted, the duration becomes 2.5.
    for (u32 g = 0; g < REN_C_ulViewSettingGroups; ++g)
        if (ulMask & (1u << g))
            p->m_afDurations[g] = p->m_afTimers[g] + REN_fn_fBlendSeconds(fTime);
}

f32 AI_fn_fViewGetBlendProgress(u32 ulMask)
{
    const s32 g = LowestGroup(ulMask);
    if (g < 0)
        return -1.0f;
    const REN_st_ViewBlender* p = ActiveBlender();
    if (!p)
        return 0.0f;
    // Tested before the division below: a blend without duration counts as complete. Otherwise 0.5
    // of 2.0 gives 0.25.
    if (p->m_afDurations[g] == 0.0f)
        return 1.0f;
    return std::clamp(p->m_afTimers[g] / p->m_afDurations[g], 0.0f, 1.0f);
}

s32 AI_fn_lViewGetBlendSides(u32 ulMask)
{
    const REN_st_ViewBlender* p = ActiveBlender();
    if (!p)
        return 0;
    const bool bFrom = (p->m_stStart.m_ulEnabledGroups & ulMask) != 0;
    const bool bTo = (p->m_stTarget.m_ulEnabledGroups & ulMask) != 0;
    // 1 for start only, 2 for target only, 3 for both and 4 for neither, so 0 is left to mean no
    // view. With several groups in the mask, one enabled group is enough for a side.
    return bFrom ? (bTo ? 3 : 1) : (bTo ? 2 : 4);
}

void AI_fn_vViewSetGamma(f32 fGamma)
{
    // The option holds thousandths: 0.5 is stored as 500. It has to be stored before it is
    // applied, because the call below is given only the option's number.
    ENG_al_OptionValues[ENG_eOption_Gamma] = static_cast<s32>(Unit(fGamma) * 1000.0f);
    ENG_fn_bApplyOption(ENG_eOption_Gamma);
}

void AI_fn_vViewApplyGamma(f32 fGamma)
{
    // Goes straight to the driver and leaves the stored option as it is, unlike
    // AI_fn_vViewSetGamma.
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->lSetGamma(Unit(fGamma));
}

f32 AI_fn_fViewSetShadowDistance(f32 fDistance)
{
    const f32 fCurrent = SHW_g_fShadowDrawDistance;
    // A distance below 0.01 changes nothing, so passing 0 just reads the current value; 250 is
    // limited to 100.
    if (fDistance >= kMinShadowDistance)
        SHW_g_fShadowDrawDistance = std::min(fDistance, kMaxShadowDistance);
    return fCurrent;
}

void AI_fn_vViewSetRenderSwitches(bool bOff1, bool bOff2)
{
    if (REN_st_RendererState* p = REN_fn_pstGetRendererState()) {
        // The arguments say "off" and the fields say "on", hence the inversion.
        p->m_bLightSwitchA = bOff1 ? 0 : 1;
        p->m_bLightSwitchB = bOff2 ? 0 : 1;
    }
}

s32 AI_fn_lViewGetDistanceGrade()
{
    const s32 l = ENG_al_OptionValues[ENG_eOption_CameraViewDistanceScale];
    // The upper limits belong to the lower grade: 70 is grade 0, 71 to 80 grade 1, 81 to 90 grade
    // 2.
    return l <= 70 ? 0 : l <= 80 ? 1 : l <= 90 ? 2 : 3;
}

void AI_fn_vViewSetOverrideMaterial(MAT_st_Material* pstMaterial)
{
    REN_st_RendererState* p = REN_fn_pstGetRendererState();
    // A null material is allowed and removes the override; any other must first prove to be live.
    if (!p || (pstMaterial && !AI_fn_pstLiveMaterial(2121, pstMaterial)))
        return;
    // A full count keeps the override there was (the door says so once).
    if (pstMaterial && !MAT_fn_bHoldIfLive(pstMaterial))
        return;
    // The new material is already held at this point. Setting the same one again therefore cannot
    // release its last reference.
    if (p->m_pstSecondPassMaterial)
        MAT_fn_lReleaseMaterial(p->m_pstSecondPassMaterial);
    p->m_pstSecondPassMaterial = pstMaterial;
}

void AI_fn_vViewArmCapture(u32, u32, u32 ulEnable, bool bLater)
{
    // The enable value is cut to its low 8 bits, while the first two arguments have no effect.
    GDRV_fn_vRequestScreenCapture(static_cast<u8>(ulEnable), bLater ? 1 : 0);
}

void AI_fn_vViewCaptureForFade()
{
    GDRV_fn_vRequestCaptureForTransition();
}

bool AI_fn_bViewStartFade(bool bScroll, bool bFade, bool bPicture)
{
    return REN_fn_bStartFade(bScroll ? 1 : 0, bFade ? 1 : 0, bPicture ? 1 : 0);
}

u8 AI_fn_ucViewFadeActive()
{
    return REN_fn_bIsFadeActive() ? 1 : 0;
}

void AI_fn_vViewSetFadeScroll(f32 fOffset, f32 fStep)
{
    REN_fn_vSetFadeContrast(fOffset, fStep);
}

void AI_fn_vViewSetFadeColour(u32 ulDirection, u32 ulColour, f32 fDelay, f32 fTime, f32 fHold)
{
    // Only the low 8 bits of the direction are passed on.
    REN_fn_vSetColourFade(static_cast<u8>(ulDirection), ulColour, fDelay, fTime, fHold);
}

void AI_fn_vViewSetFadeZoom(f32 fX, f32 fY, f32 fValue, f32 fScale)
{
    REN_fn_vSetFadeBlur(fX, fY, fValue, fScale);
}

void AI_fn_vViewSetSceneColour(u32 ulSet, s32 lRgb)
{
    REN_st_RendererState* pst = REN_g_pstRendererState;
    // Only a low byte of exactly 1 sets the colour; other values leave it unchanged.
    if ((ulSet & 0xFFu) != 1 || !pst)
        return;
    const u32 ul = static_cast<u32>(lRgb);
    // Red sits in the highest of the three bytes. Dividing by 256 keeps each part below 1:
    // 0xFF8000 gives about 0.996, 0.5 and 0.
    pst->m_afSceneColour[0] = static_cast<f32>((ul >> 16) & 0xFFu) / 256.0f;
    pst->m_afSceneColour[1] = static_cast<f32>((ul >> 8) & 0xFFu) / 256.0f;
    pst->m_afSceneColour[2] = static_cast<f32>(ul & 0xFFu) / 256.0f;
}

// ---------------------------------------------------------------- vegetation

namespace {

constexpr f32 kLeastVegetation = 0.1f;
constexpr f32 kMostVegetation = 10.0f;

// The current world's terrain when it has a vegetation map.
const ENV_st_Terrain* VegetationTerrain()
{
    const WOR_st_World* pWorld = WOR_g_CurrentWorld;
    const ENV_st_Terrain* pst = pWorld ? ENV_fn_pstGetWorldTerrain(pWorld) : nullptr;
    // A terrain with no cells counts as none, because Cell subtracts 1 from the count.
    return pst && pst->m_pstVegetationGrid && pst->m_ulCells ? pst : nullptr;
}

// A coordinate truncated to a cell, limited to the last; a negative value
// counts as above it.
u32 Cell(f32 f, u32 ulCells)
{
    const u32 ulLast = ulCells - 1;
    // The range is tested before the conversion, since turning a negative or too large float into
    // an unsigned number is undefined. With 64 cells, 10.7 gives 10, while 63.5 and -1 both give
    // 63.
    if (!(f >= 0.0f) || f >= static_cast<f32>(ulLast))
        return ulLast;
    return static_cast<u32>(f);
}

}  // namespace

f32 AI_fn_fViewGetVegetation(f32 fX, f32 fZ)
{
    const ENV_st_Terrain* pst = VegetationTerrain();
    const f32 fSize = pst ? static_cast<f32>(pst->m_ulCells) : 0.0f;
    // Written as negated range tests, so a coordinate that is not a number is refused as well.
    // Unlike the setter, reading outside the map does not move to an edge cell.
    if (!pst || !(fX >= 0.0f && fX < fSize) || !(fZ >= 0.0f && fZ < fSize))
        return 0.0f;
    return ENV_fn_fSampleVegetationHeight(pst->m_pstVegetationGrid, fX, fZ);
}

void AI_fn_vViewSetVegetation(f32 fX0, f32 fZ0, f32 fX1, f32 fZ1, f32 fValue)
{
    const ENV_st_Terrain* pst = VegetationTerrain();
    if (!pst)
        return;
    const u32 n = pst->m_ulCells;
    // 0 becomes 0.1 and 50 becomes 10, so a script cannot set the vegetation to nothing.
    const f32 fLimited = std::min(std::max(fValue, kLeastVegetation), kMostVegetation);
    // The arguments change order here: this function takes two corner points, the queue takes both
    // x cells and then both z cells.
    ENV_fn_vQueueVegetationRect(pst->m_pstVegetationGrid, Cell(fX0, n), Cell(fX1, n), Cell(fZ0, n), Cell(fZ1, n),
                                fLimited);
}
