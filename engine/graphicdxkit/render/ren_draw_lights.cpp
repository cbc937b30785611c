// The lights of an object draw, the light sort keys shared with the object
// lighting of the effect and text draws, and the shadow-map sampler filters.
#include "engine/graphicdxkit/render/ren_draw_lights.h"

#include "engine/foundation/eng_sort.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"

#include <bit>

// Nonzero makes REN_fn_vSelectDrawLights give every draw an empty light list, whatever the
// object's own flags say.
u8 REN_g_bSubPass = 0;

namespace {

constexpr u32 kPassShadowLights = 0x10;  // scene-pass option word
// Counts from 2 to 59 take the small sort; 60 and up take the radix sort.
constexpr u32 kSmallSortLimit = 59;
constexpr u32 kFetch4 = 0x34544547;  // "GET4"

u32 Field(u32 ulWord, u32 ulShift, u32 ulMask)
{
    return (ulWord >> ulShift) & ulMask;
}

// The mask is given unshifted, and the value is masked before it is merged, so an oversized value
// cannot spill into neighbouring fields. With word 0xFF, shift 4, mask 7 and value 5, the field is
// cleared to give 0x8F and the result is 0xDF.
void SetField(u32* pulWord, u32 ulShift, u32 ulMask, u32 ulValue)
{
    *pulWord = (*pulWord & ~(ulMask << ulShift)) | ((ulValue & ulMask) << ulShift);
}

// Adds one light of the kind to the key's count fields (each wraps at its
// width); false for a kind that has no count.
void CountKind(u32* pulWord0, u8 ucKind)
{
    switch (ucKind) {
    case LGT_C_ucKindPoint:
        SetField(pulWord0, REN_C_ulKey0PointShift, 7, Field(*pulWord0, REN_C_ulKey0PointShift, 7) + 1);
        break;
    case LGT_C_ucKindSpot:
        SetField(pulWord0, REN_C_ulKey0SpotShift, 7, Field(*pulWord0, REN_C_ulKey0SpotShift, 7) + 1);
        break;
    case LGT_C_ucKindDirectional:
        SetField(pulWord0, REN_C_ulKey0DirShift, 3, Field(*pulWord0, REN_C_ulKey0DirShift, 3) + 1);
        break;
    default:
        break;
    }
}

// Returns the squared length of the frame-row position as raw float bits. Non-negative floats keep
// their order when their bits are compared as unsigned integers, so no square root or float
// compare is needed: distance 1 gives 0x3F800000, distance 2 gives 0x40800000. A light without a
// row gets the largest key, which ranks it behind every real distance.
u32 DistanceKey(const LGT_st_Light* pLight)
{
    const LGT_st_LightFrameData* pRow = pLight ? REN_fn_pstLightFrameRow(REN_g_pstRendererState, pLight) : nullptr;
    if (!pRow)
        return 0xFFFFFFFFu;
    const MTH_st_Vector3& p = pRow->m_stPosition;
    return std::bit_cast<u32>(p.x * p.x + p.y * p.y + p.z * p.z);
}

bool Skinned(const GAO_st_Visual* pVisual)
{
    return pVisual->m_pGeometry && pVisual->m_pGeometry->m_pstSkeleton;
}

}  // namespace

// The row index is checked against the current row count, so a light whose index is out of range
// yields null instead of a read past the table. Callers must handle null.
const LGT_st_LightFrameData* REN_fn_pstLightFrameRow(const REN_st_RendererState* pstState, const LGT_st_Light* pLight)
{
    if (!pstState || !pLight || !pstState->m_pstLightRows || pLight->m_uwFrameRow >= pstState->m_uwLightRowCount)
        return nullptr;
    return &pstState->m_pstLightRows[pLight->m_uwFrameRow];
}

u32 REN_fn_ulLightListEntryKey(const void* pEntry)
{
    return DistanceKey(static_cast<const GAO_st_VisualLight*>(pEntry)->m_pstLight);
}

// Here the sorted elements are themselves light pointers, so pEntry points to a pointer and is
// dereferenced once more than a plain record would be.
u32 REN_fn_ulLightPointerKey(const void* pEntry)
{
    return DistanceKey(*static_cast<const LGT_st_Light* const*>(pEntry));
}

void REN_fn_vSortLightRecords(void* pRecords, u32 ulRecordSize, u32 ulCount, u32 (*pfnKey)(const void*))
{
    if (ulCount < 2)
        return;
    if (ulCount <= kSmallSortLimit)
        ENG_fn_vSortByKeySmall(pRecords, ulRecordSize, ulCount, pfnKey);
    else
        ENG_fn_vRadixSort(pRecords, ulRecordSize, ulCount, pfnKey);
}

void REN_fn_vChangeLightFlags(u16 uwClear, LGT_st_Light* pLight, u16 uwSet)
{
    // Clearing happens before setting, so a bit present in both arguments ends up set. Flags
    // 0x0005 with clear 0x0006 and set 0x0002 become 0x0003.
    if (pLight)
        LGT_fn_vSetLightFlags(pLight, static_cast<u16>(uwSet | (pLight->m_uwFlags & ~uwClear)));
}

bool REN_fn_bLightInGroupMask(const LGT_st_Light* pLight, u32 ulMask)
{
    if (!pLight)
        return false;
    // The low seven bits hold a one-based group number: group 3 tests mask bit 0x4. Zero and
    // numbers above 32 give no bit, which also keeps the shift below the word width.
    const u32 ulGroup = pLight->m_ucGroup & 0x7F;
    u32 ulBits = ulGroup >= 1 && ulGroup <= 32 ? 1u << (ulGroup - 1) : 0;
    // The special flag adds bit 0x8000 to the group's own bit, the same bit that group 16 uses, so
    // either match is enough.
    if (pLight->m_ucGroup & LGT_C_ucGroupSpecial)
        ulBits |= 0x8000;
    return (ulMask & ulBits) != 0;
}

void REN_fn_vSetShadowSamplerFilters(const REN_st_RendererState* pstState, bool bFetch4)
{
    IDirect3DDevice9* pDevice = GDRV_g_poDriver ? GDRV_g_poDriver->m_pDevice : nullptr;
    if (!pDevice || !pstState)
        return;
    // The logical shadow sampler 15 goes through the driver's map first, as the device stage may
    // differ.
    const DWORD ulStage = static_cast<DWORD>(GDRV_g_alSamplerMap[15]);
    // Hardware comparison filters the comparison results, so linear is usable; otherwise the
    // texels are raw depths, which must be read unblended.
    const DWORD ulFilter = pstState->m_bShadowHardwareCompare ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    GDRV_fn_vSetSamplerState(ulStage, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    GDRV_fn_vSetSamplerState(ulStage, D3DSAMP_MINFILTER, ulFilter);
    GDRV_fn_vSetSamplerState(ulStage, D3DSAMP_MAGFILTER, ulFilter);
    // The bias state carries a four-character code here, not a bias. With bFetch4 false the state
    // is left as it was.
    if (bFetch4)
        GDRV_fn_vSetSamplerState(ulStage, D3DSAMP_MIPMAPLODBIAS, kFetch4);
}

// Fills the request's light list and the light bits of its seed words. A light pass reuses the
// light already in slot 0 of the renderer state, while other passes rebuild the list from the
// object's own lights.
void REN_fn_vSelectDrawLights(REN_st_DrawContext* pstRequest, REN_st_RendererState* p, const GAO_st_Visual* pVisual)
{
    if (!pstRequest || !p || !pVisual)
        return;
    u32* w = pstRequest->m_aulSeed;
    const u32 ulMode = p->m_ucShadowMode >= 1 && p->m_ucShadowMode <= 3 ? p->m_ucShadowMode : 0;
    SetField(&w[3], REN_C_ulKey3ShadowModeShift, 3, ulMode);
    // The counts must start at zero because CountKind adds to whatever the seed already holds.
    w[0] &= ~REN_C_ulKey0CountMask;
    const u32 ulFlags = pVisual->m_ulFlags;

    if (REN_g_bSubPass || (ulFlags & GAO_C_ulVisualNeverFades)) {
        p->m_ucLightCount = 0;
        w[0] |= REN_C_ulKey0NoLights;
        pstRequest->m_ppstLights = nullptr;
        pstRequest->m_ucLightCount = 0;
        return;
    }

    if (p->m_ulFlags & REN_C_ulStateLightPass) {
        const LGT_st_Light* pFirst = p->m_apstChosenLights[0];
        if (ulFlags & GAO_C_ulVisualLitByDynamicLights) {
            if (const LGT_st_Light* pShadow = p->m_pstShadowLight) {
                w[2] |= REN_C_ulKey2ApplyShadow;
                w[2] = (w[2] & ~REN_C_ulKey2Parallel) |
                       (pShadow->m_ucKind == LGT_C_ucKindDirectional ? REN_C_ulKey2Parallel : 0);
            }
            if (pFirst)
                CountKind(&w[0], pFirst->m_ucKind);  // the fields were cleared: the kind's count is 1
        }
        // The no-lights bit is set in a light pass even when a kind was counted just above.
        w[0] |= REN_C_ulKey0NoLights;
        const bool bSun = pFirst && (pFirst->m_uwFlags & LGT_C_uwSun) && GDRV_g_lPixelShaderLevel > 10;
        w[2] = (w[2] & ~REN_C_ulKey2SunShadow) | REN_C_ulKey2FilterType | (bSun ? REN_C_ulKey2SunShadow : 0);
    } else {
        const bool bSkinned = Skinned(pVisual);
        const bool bA = (ulFlags & GAO_C_ulVisualShadowReceiver) && (!bSkinned || p->m_bLightSwitchA);
        const bool bB = (ulFlags & GAO_C_ulVisualShadowReceiver) && (ulFlags & GAO_C_ulVisualOldFile) &&
                        (!bSkinned || p->m_bLightSwitchB);
        const bool bShadowLights = (p->m_ulPassFlags & kPassShadowLights) != 0;
        u32 ulChosen = 0;
        LGT_st_Light* pShadow = p->m_pstShadowLight;
        // The shadow light takes slot 0 ahead of the object's own lights and uses up one place of
        // the limit. Its directional count is written as 1 directly, and later directional lights
        // add to it.
        if (bA && pShadow && REN_fn_bLightInGroupMask(pShadow, pVisual->m_uwLightMask)) {
            p->m_apstChosenLights[0] = pShadow;
            REN_fn_vChangeLightFlags(0, pShadow, LGT_C_uwDrawMarked);
            ulChosen = 1;
            SetField(&w[0], REN_C_ulKey0DirShift, 3, 1);
            w[2] |= REN_C_ulKey2SunLight;
        }

        const GAO_st_VisualLight* pstCandidates = pVisual->m_pstLights;
        u32 ulCandidates = pstCandidates ? pVisual->m_ucLightCount : 0;
        GAO_st_VisualLight astKept[GAO_C_ucMaxVisualLights];
        // Filtering and sorting by distance happen only when the lights would not all fit;
        // otherwise they keep the object's own order.
        if (ulCandidates + ulChosen > REN_C_ulDrawLightsMax) {
            u32 n = 0;
            for (u32 i = 0; i < ulCandidates; ++i) {
                const LGT_st_Light* pLight = pstCandidates[i].m_pstLight;
                // Unusable lights are dropped before the sort so that they cannot push usable ones
                // out of the nearest places.
                if (!pLight || pLight->m_uwFrameRow == LGT_C_uwNoFrameRow || (pLight->m_uwFlags & LGT_C_uwSwitchedOff) ||
                    ((pLight->m_uwFlags & LGT_C_uwDrawMarked) && bB && bShadowLights))
                    continue;
                astKept[n++] = pstCandidates[i];
            }
            REN_fn_vSortLightRecords(astKept, sizeof astKept[0], n, &REN_fn_ulLightListEntryKey);
            pstCandidates = astKept;
            ulCandidates = n < REN_C_ulDrawLightsMax - ulChosen ? n : REN_C_ulDrawLightsMax - ulChosen;
        }

        for (u32 i = 0; i < ulCandidates && ulChosen < REN_C_ulDrawLightsMax; ++i) {
            LGT_st_Light* pLight = pstCandidates[i].m_pstLight;
            if (!pLight || pLight->m_uwFrameRow == LGT_C_uwNoFrameRow || pLight->m_fIntensity <= LGT_C_fMinIntensity)
                continue;
            const u16 uw = pLight->m_uwFlags;
            // In a shadow-light pass, marked lights are left out of a receiver's list: a sun
            // depends on bA, any other light on bB.
            if (bShadowLights && (ulFlags & GAO_C_ulVisualShadowReceiver) && (uw & LGT_C_uwDrawMarked) &&
                ((uw & LGT_C_uwSun) ? bA : bB))
                continue;
            if (uw & LGT_C_uwSwitchedOff)
                continue;
            p->m_apstChosenLights[ulChosen++] = pLight;
            CountKind(&w[0], pLight->m_ucKind);
            if (pLight->m_ucKind == LGT_C_ucKindDirectional && (uw & LGT_C_uwSun))
                w[3] |= REN_C_ulKey3SunChosen;
        }
        p->m_ucLightCount = static_cast<u8>(ulChosen);
        // The bit follows the object's flag alone, so the list and counts may be filled while it
        // is set.
        w[0] = (w[0] & ~REN_C_ulKey0NoLights) |
               ((ulFlags & GAO_C_ulVisualLitByDynamicLights) ? 0 : REN_C_ulKey0NoLights);
    }

    // The request borrows the renderer state's array, so a later selection on the same state can
    // overwrite the lights it points to.
    pstRequest->m_ppstLights = p->m_apstChosenLights;
    pstRequest->m_ucLightCount = p->m_ucLightCount;
    REN_fn_vSetShadowSamplerFilters(p, p->m_bShadowFetch4 != 0);
    // Runs last so that it overrides the sun-shadow bit set in a light pass: levels 11 and 12 pass
    // the earlier test but lose the bit here.
    if (GDRV_g_lPixelShaderLevel < 13)
        w[2] &= ~REN_C_ulKey2SunShadow;
}
