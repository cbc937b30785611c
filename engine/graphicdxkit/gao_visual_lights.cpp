// The visual's light list and chosen lights, its distance to a point and its
// size byte.
#include "engine/graphicdxkit/gao_visual.h"

#include "engine/graphicdxkit/gao_visual_internal.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The light counters of the first counter word: shift and width per kind.
struct CounterField {
    u32 m_ulShift;
    // Applied after the shift, so it is right-aligned: 0x7 holds 0 to 7, 0x3 holds 0 to 3. The
    // spot field takes bits 2 to 4, point bits 5 to 7 and directional bits 8 and 9, with no
    // overlap.
    u32 m_ulMask;
};
// False for a kind without a counter; *pField is then left unwritten, so the caller must test the
// result before using it.
bool CounterOf(u8 ucKind, CounterField* pField)
{
    switch (ucKind) {
    case LGT_C_ucKindPoint:
        *pField = {5, 0x7};
        return true;
    case LGT_C_ucKindSpot:
        *pField = {2, 0x7};
        return true;
    case LGT_C_ucKindDirectional:
        *pField = {8, 0x3};
        return true;
    default:
        return false;
    }
}

// Counters stop at their width so that one kind never spills into another's bits.
void StepCounter(GAO_st_Visual* pVisual, u8 ucKind, bool bUp)
{
    CounterField f;
    if (!CounterOf(ucKind, &f))
        return;
    u32& ulWord = pVisual->m_aulCounters[0];
    u32 ulValue = (ulWord >> f.m_ulShift) & f.m_ulMask;
    if (bUp && ulValue < f.m_ulMask)
        ++ulValue;
    else if (!bUp && ulValue > 0)
        --ulValue;
    // Clears the field and writes the new value back, leaving the word's other bits as they were.
    // A point light added to 0x40 reads 2, steps to 3 and gives 0x60.
    ulWord = (ulWord & ~(f.m_ulMask << f.m_ulShift)) | (ulValue << f.m_ulShift);
}

f32 SquaredDistance(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    const f32 dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

void PushPointer(ENG_st_Array* pArray, void* p)
{
    ENG_fn_bArrayPushPointer(pArray, p);
}

}  // namespace

// The two arrays run in parallel: the value at index i belongs to the visual at index i, so both
// close the gap at the same place and keep their order. Only the first match is taken out, and a
// visual that is not listed changes nothing.
void GAO_fn_vLeaveLightBackLists(LGT_st_Light* pLight, const GAO_st_Visual* pVisual)
{
    auto** ppVisuals = static_cast<void**>(pLight->m_stVisuals.m_pData);
    auto** ppValues = static_cast<void**>(pLight->m_stValues.m_pData);
    for (u32 i = 0; i < pLight->m_stVisuals.m_ulCount; ++i) {
        if (ppVisuals[i] != pVisual)
            continue;
        const u32 ulLast = --pLight->m_stVisuals.m_ulCount;
        // The count is already lowered, so ulLast - i is the number of entries behind the removed
        // one: removing index 1 of 4 moves two pointers.
        std::memmove(&ppVisuals[i], &ppVisuals[i + 1], (ulLast - i) * sizeof(void*));
        if (ppValues && i < pLight->m_stValues.m_ulCount) {
            const u32 ulLastValue = --pLight->m_stValues.m_ulCount;
            std::memmove(&ppValues[i], &ppValues[i + 1], (ulLastValue - i) * sizeof(void*));
        }
        return;
    }
}

namespace {

// Both sides must opt in by flag. Adding, removing and clearing share this test, so the flags
// decide whether an entry made on adding is also taken out later.
bool BothKeepBackLists(const GAO_st_Visual* pVisual, const LGT_st_Light* pLight)
{
    return (pLight->m_uwFlags & LGT_C_uwBackLists) && (pVisual->m_ulFlags & GAO_C_ulVisualLightBackLists);
}

// Takes entry i out of the list; the counters and signature only when asked.
void RemoveEntry(GAO_st_Visual* pVisual, u32 i, bool bBookkeeping)
{
    // Read before the memmove below, which overwrites slot i with its successor.
    LGT_st_Light* pLight = pVisual->m_pstLights[i].m_pstLight;
    const u32 ulLast = --pVisual->m_ucLightCount;
    std::memmove(&pVisual->m_pstLights[i], &pVisual->m_pstLights[i + 1], (ulLast - i) * sizeof(GAO_st_VisualLight));
    if (BothKeepBackLists(pVisual, pLight))
        GAO_fn_vLeaveLightBackLists(pLight, pVisual);
    if (bBookkeeping) {
        StepCounter(pVisual, pLight->m_ucKind, false);
        // XOR undoes itself: the same pointer went in when the light was added. The signature
        // therefore does not depend on the order of the lights, but it needs each light to be
        // listed once.
        pVisual->m_uLightSignature ^= reinterpret_cast<uintptr_t>(pLight);
    }
}

// The box the searches measure from: the owner's box, else the position.
GEO_st_Box SearchBox(const GAO_st_Visual* pVisual)
{
    if (pVisual->m_pstBox)
        return *pVisual->m_pstBox;
    // A box of zero size: its diagonal is 0, so a search then reaches no further than the light's
    // own radius.
    const MTH_st_Vector3 p = GAO_fn_stVisualPosition(pVisual);
    return GEO_st_Box{p, p};
}

MTH_st_Vector3 Centre(const GEO_st_Box& b)
{
    return {(b.m_stMin.x + b.m_stMax.x) * 0.5f, (b.m_stMin.y + b.m_stMax.y) * 0.5f, (b.m_stMin.z + b.m_stMax.z) * 0.5f};
}

// 128 times the ratio of diagonal to distance, both given squared. A diagonal of 2 seen from 4
// away is sqrt(4 / 16) = 0.5 and gives 64.
u8 SizeByte(f32 fDiagonalSq, f32 fDistanceSq)
{
    // Guards the division when the point is in or on the box. Written as a negation so that a NaN
    // distance also ends here.
    if (!(fDistanceSq > 1e-6f))
        return 255;
    const f64 dSize = std::round(128.0 * std::sqrt(static_cast<f64>(fDiagonalSq) / fDistanceSq));
    return Trov::FloatToInt<u8>(dSize, 255);
}

// Unlike SearchBox, falls back to a computed box rather than to the bare position, as the size
// needs a real diagonal.
GEO_st_Box SizeBox(const GAO_st_Visual* pVisual)
{
    if (pVisual->m_pstBox)
        return *pVisual->m_pstBox;
    GEO_st_Box stBox;
    GAO_fn_vGetVisualBox(pVisual, &stBox);
    return stBox;
}

}  // namespace

bool GAO_fn_bLightMatchesMask(const LGT_st_Light* pLight, u16 uwMask)
{
    // Group n selects bit n - 1, so group 3 tests 0x4. Group 0 wraps round to bit 31, which a
    // 16-bit mask cannot hold, so this term gives it no match. The special group bit is tested
    // separately, moved up by 8.
    const u32 ulBits = (1u << ((pLight->m_ucGroup - 1u) & 31u)) | ((pLight->m_ucGroup & LGT_C_ucGroupSpecial) << 8);
    return (uwMask & ulBits) != 0;
}

// Keeps the list sorted by descending kind and, within a kind, by ascending distance. A visual
// whose list was not allocated beforehand takes no lights, and a light already listed is ignored,
// which also keeps the counters and the signature from counting it twice.
void GAO_fn_vAddLightToVisual(GAO_st_Visual* pVisual, LGT_st_Light* pLight, void* pValue)
{
    if (!pVisual || !pLight || pLight->m_ucKind == LGT_C_ucKindSearched || !(pLight->m_uwFlags & LGT_C_uwEnabled) ||
        !pVisual->m_pstLights)
        return;
    if (!GAO_fn_bLightMatchesMask(pLight, pVisual->m_uwLightMask))
        return;
    for (u32 i = 0; i < pVisual->m_ucLightCount; ++i)
        if (pVisual->m_pstLights[i].m_pstLight == pLight)
            return;
    // The count and the capacity are bytes: the list stops at 255 lights.
    if (pVisual->m_ucLightCount >= GAO_C_ucMaxVisualLights)
        return;
    if (pVisual->m_ucLightCount == pVisual->m_ucLightCapacity) {
        // The sum is computed wider than a byte and capped before it is narrowed, so the capacity
        // cannot wrap.
        const u32 ulCapacity = std::min<u32>(pVisual->m_ucLightCapacity + GAO_C_ucLightListStep, GAO_C_ucMaxVisualLights);
        auto* pNew = static_cast<GAO_st_VisualLight*>(ENG_fn_pAlignedAlloc16(ulCapacity * sizeof(GAO_st_VisualLight)));
        // The old list is still in place and unchanged; only the new light is left out.
        if (!pNew)
            return;
        std::memcpy(pNew, pVisual->m_pstLights, pVisual->m_ucLightCount * sizeof(GAO_st_VisualLight));
        ENG_fn_vAlignedFree16(pVisual->m_pstLights);
        pVisual->m_pstLights = pNew;
        pVisual->m_ucLightCapacity = static_cast<u8>(ulCapacity);
    }
    // Measured once, on adding, and stored in the entry; later inserts compare against this stored
    // value.
    const f32 fDistanceSq = SquaredDistance(GAO_fn_stVisualPosition(pVisual), LGT_fn_stLightPosition(pLight));
    u32 ulAt = 0;
    for (; ulAt < pVisual->m_ucLightCount; ++ulAt) {
        const GAO_st_VisualLight& e = pVisual->m_pstLights[ulAt];
        // With entries of kind 3 at 4 and 25 and one of kind 1, a new kind 3 light at 9 stops at
        // index 1, before the 25. On equal distance the older entry stays in front.
        if (e.m_pstLight->m_ucKind < pLight->m_ucKind ||
            (e.m_pstLight->m_ucKind == pLight->m_ucKind && e.m_fDistanceSq > fDistanceSq))
            break;
    }
    // Needs one free slot behind the last entry, which the growth step above has provided.
    std::memmove(&pVisual->m_pstLights[ulAt + 1], &pVisual->m_pstLights[ulAt],
                 (pVisual->m_ucLightCount - ulAt) * sizeof(GAO_st_VisualLight));
    pVisual->m_pstLights[ulAt] = GAO_st_VisualLight{fDistanceSq, pLight};
    ++pVisual->m_ucLightCount;
    pVisual->m_uLightSignature ^= reinterpret_cast<uintptr_t>(pLight);
    StepCounter(pVisual, pLight->m_ucKind, true);
    // Visual and value are pushed together so that their indices stay paired for
    // GAO_fn_vLeaveLightBackLists.
    if (BothKeepBackLists(pVisual, pLight) && GAO_fn_ucGeometryElementCount(pVisual->m_pGeometry) > 0) {
        PushPointer(&pLight->m_stVisuals, pVisual);
        PushPointer(&pLight->m_stValues, pValue);
    }
}

// True only when an entry left the list. Lights of the searched kind are refused on adding, so for
// them the search is run again without the light and the result is false, even if the chosen light
// changed.
bool GAO_fn_bRemoveLightFromVisual(GAO_st_Visual* pVisual, LGT_st_Light* pLight)
{
    if (!pVisual || !pLight)
        return false;
    if (pLight->m_ucKind == LGT_C_ucKindSearched) {
        if (pLight->m_uwFlags & LGT_C_uwKind4Search)
            GAO_fn_vPickKind4Light(pVisual, REN_g_pstRendererState, pLight);
        return false;
    }
    for (u32 i = 0; pVisual->m_pstLights && i < pVisual->m_ucLightCount; ++i)
        if (pVisual->m_pstLights[i].m_pstLight == pLight) {
            RemoveEntry(pVisual, i, true);
            return true;
        }
    return false;
}

// Empties the list but keeps its memory and capacity for later adds. The back-lists are left
// first, while the count still covers the entries.
void GAO_fn_vClearVisualLights(GAO_st_Visual* pVisual)
{
    if (!pVisual)
        return;
    for (u32 i = 0; pVisual->m_pstLights && i < pVisual->m_ucLightCount; ++i)
        if (LGT_st_Light* pLight = pVisual->m_pstLights[i].m_pstLight; BothKeepBackLists(pVisual, pLight))
            GAO_fn_vLeaveLightBackLists(pLight, pVisual);
    pVisual->m_ucLightCount = 0;
    pVisual->m_uLightSignature = 0;
    // Zeroes the three light counters, bits 2 to 9, and keeps the rest of the word.
    pVisual->m_aulCounters[0] &= ~((0x7u << 5) | (0x7u << 2) | (0x3u << 8));
}

void GAO_fn_vSetVisualLightMask(GAO_st_Visual* pVisual, u16 uwClear, u16 uwSet)
{
    if (!pVisual)
        return;
    // Set wins over clear: 0x7 with clear 0x6 and set 0x4 becomes 0x5.
    const u16 uwMask = static_cast<u16>(uwSet | (pVisual->m_uwLightMask & ~uwClear));
    if (uwMask == pVisual->m_uwLightMask)
        return;
    pVisual->m_uwLightMask = uwMask;
    if (pVisual->m_pLinkRecord)
        GAO_fn_vDetachVisualLinks(pVisual->m_pLinkRecord);
    // Runs backwards because RemoveEntry moves the later entries down; going forwards would skip
    // the one that slides into slot i. Lights that match only the new mask are not added here.
    for (u32 i = pVisual->m_pstLights ? pVisual->m_ucLightCount : 0; i-- > 0;)
        if (!GAO_fn_bLightMatchesMask(pVisual->m_pstLights[i].m_pstLight, uwMask))
            RemoveEntry(pVisual, i, false);
}

void GAO_fn_vPickKind4Light(GAO_st_Visual* pVisual, const REN_st_RendererState* pState, const LGT_st_Light* pExcluded)
{
    if (!pVisual)
        return;
    // Reset before the early return, so that without a renderer state no earlier choice remains.
    pVisual->m_pstChosenLight = nullptr;
    pVisual->m_fBestLightDistanceSq = GAO_C_fNoLightDistance;
    if (!pState || !pState->m_ppstActiveLights)
        return;
    const GEO_st_Box stBox = SearchBox(pVisual);
    const MTH_st_Vector3 stCentre = Centre(stBox);
    const f32 fDiagonal = std::sqrt(SquaredDistance(stBox.m_stMin, stBox.m_stMax));
    for (u32 i = 0; i < pState->m_ucActiveLightCount; ++i) {
        LGT_st_Light* pLight = pState->m_ppstActiveLights[i];
        if (!pLight || pLight == pExcluded || !GAO_fn_bLightMatchesMask(pLight, pVisual->m_uwLightMask))
            continue;
        // The reach is the outer radius plus the whole diagonal. A 3 by 4 by 0 box has diagonal 5,
        // so a light of radius 10 counts up to 15 from the centre, compared as 225 against the
        // squared distance.
        const f32 r = fDiagonal + pLight->m_fOuterRadius;
        const f32 fDistanceSq = SquaredDistance(LGT_fn_stLightPosition(pLight), stCentre);
        // The strict comparison keeps the earlier light on a tie, and the starting value also acts
        // as an upper limit on the distance.
        if (r * r >= fDistanceSq && fDistanceSq < pVisual->m_fBestLightDistanceSq) {
            pVisual->m_pstChosenLight = pLight;
            pVisual->m_fBestLightDistanceSq = fDistanceSq;
        }
    }
}

// Lights are not compared with each other: of those whose outer radius reaches the centre, the
// last in the active list is kept, along with its factor. The light mask is not consulted.
void GAO_fn_vPickNearestLight(GAO_st_Visual* pVisual, const REN_st_RendererState* pState, f32* pfFactor)
{
    f32 fFactor = 0.0f;
    if (pVisual) {
        pVisual->m_pstChosenLight = nullptr;
        const MTH_st_Vector3 stCentre = Centre(SearchBox(pVisual));
        for (u32 i = 0; pState && pState->m_ppstActiveLights && i < pState->m_ucActiveLightCount; ++i) {
            LGT_st_Light* pLight = pState->m_ppstActiveLights[i];
            if (!pLight)
                continue;
            // A radius of 0 cannot exceed a distance, so directional lights are not chosen here.
            const f32 R = pLight->m_ucKind == LGT_C_ucKindDirectional ? 0.0f : pLight->m_fOuterRadius;
            const f32 r = pLight->m_fInnerRadius;
            const f32 d = std::sqrt(SquaredDistance(LGT_fn_stLightPosition(pLight), stCentre));
            if (R > d) {
                pVisual->m_pstChosenLight = pLight;
                // Full inside the inner radius, then falling linearly to 0 at the outer: R = 10, r
                // = 4, d = 7 gives 1 - 3 / 6 = 0.5. The divisor is above 0, since r <= d < R on
                // that branch.
                fFactor = r > d ? 1.0f : 1.0f - (d - r) / (R - r);
            }
        }
    }
    // Written even without a visual or a light in reach, as 0.
    if (pfFactor)
        *pfFactor = fFactor;
}

// Measures to the centre of the box, not to its nearest face as SHW_fn_vComputeCasterSize does. A
// null argument gives 0, the same as a point on the target.
f32 GAO_fn_fDistanceToVisual(const MTH_st_Vector3* pPoint, const GAO_st_Visual* pVisual)
{
    if (!pPoint || !pVisual)
        return 0.0f;
    const MTH_st_Vector3 stTarget = pVisual->m_pstBox ? Centre(*pVisual->m_pstBox) : GAO_fn_stVisualPosition(pVisual);
    return std::sqrt(SquaredDistance(*pPoint, stTarget));
}

void SHW_fn_vComputeCasterSize(const MTH_st_Vector3* pPoint, GAO_st_Visual* pVisual)
{
    if (!pPoint || !pVisual)
        return;
    const GEO_st_Box stBox = SizeBox(pVisual);
    // Gap to the box along one axis, 0 when the point lies between its faces: for 2 to 5, a point
    // at 1 gives 1, at 7 gives 2 and at 3 gives 0. A point inside on all three axes gets distance
    // 0 and size byte 255.
    const f32 dx = std::max({stBox.m_stMin.x - pPoint->x, 0.0f, pPoint->x - stBox.m_stMax.x});
    const f32 dy = std::max({stBox.m_stMin.y - pPoint->y, 0.0f, pPoint->y - stBox.m_stMax.y});
    const f32 dz = std::max({stBox.m_stMin.z - pPoint->z, 0.0f, pPoint->z - stBox.m_stMax.z});
    pVisual->m_fSizeDistanceSq = dx * dx + dy * dy + dz * dz;
    pVisual->m_ucSizeByte = SizeByte(SquaredDistance(stBox.m_stMin, stBox.m_stMax), pVisual->m_fSizeDistanceSq);
}

// Works from the distance already stored in the visual, combined with the current box. The point
// is only recorded and does not enter the size; null keeps the previous one.
void GAO_fn_vUpdateVisualSize(GAO_st_Visual* pVisual, const MTH_st_Vector3* pPoint)
{
    if (!pVisual)
        return;
    const GEO_st_Box stBox = SizeBox(pVisual);
    pVisual->m_ucSizeByte = SizeByte(SquaredDistance(stBox.m_stMin, stBox.m_stMax), pVisual->m_fSizeDistanceSq);
    if (pPoint)
        pVisual->m_stSizePoint = *pPoint;
}

// Grows pBox in place to enclose both boxes and returns it, so calls can be chained. Neither
// pointer may be null.
GEO_st_Box* MTH_fn_pstUnionBox(GEO_st_Box* pBox, const GEO_st_Box* pOther)
{
    pBox->m_stMin = {std::min(pBox->m_stMin.x, pOther->m_stMin.x), std::min(pBox->m_stMin.y, pOther->m_stMin.y),
                     std::min(pBox->m_stMin.z, pOther->m_stMin.z)};
    pBox->m_stMax = {std::max(pBox->m_stMax.x, pOther->m_stMax.x), std::max(pBox->m_stMax.y, pOther->m_stMax.y),
                     std::max(pBox->m_stMax.z, pOther->m_stMax.z)};
    return pBox;
}
