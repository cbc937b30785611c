// The light table: one slot per registered light, the per-frame record of
// each slot, the stack of freed slots, and the work each frame does on them:
// coefficients and animated colour, view-space frame records, fades, and
// the light's box.
#include "engine/effects/lgt_light.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/eng_thread.h"
#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/gao_safe_data.h"

namespace {

// Capacities are rounded up to these steps, so a small table is not resized for every new light;
// the frame array uses a step of 1 and follows plain doubling.
constexpr u32 kTableStep = 4;
constexpr u32 kFreeStep = 8;

// The first two arrays are parallel: one slot number indexes both, so their counts must stay
// equal. A freed slot keeps its place in both and its number goes on the third array, so the
// numbers other lights hold do not shift.
struct LightTable {
    ENG_st_Array stLights;  // LGT_st_Light*, null in a freed slot
    ENG_st_Array stFrame;   // LGT_st_LightFrameData per slot
    ENG_st_Array stFree;    // u16 slot indices
};
LightTable g_stTable;

// The integer division drops the remainder: 5 with a step of 4 gives 8 / 4 * 4 = 8, and 4 stays 4.
u32 RoundUp(u32 n, u32 step)
{
    return (n + step - 1) / step * step;
}

// Room for one more element: the capacity doubles (from the needed count
// when it is 0) until it suffices, rounded up to the array's step.
bool Grow(ENG_st_Array* pArray, u32 ulElementSize, u32 ulStep)
{
    const u32 ulNeeded = pArray->m_ulCount + 1;
    if (ulNeeded <= pArray->m_ulCapacity)
        return true;
    // An empty light array needs 1, which rounds up to 4; the fifth light doubles 4 to 8. Starting
    // from the needed count keeps the loop from doubling 0 for ever.
    u32 ulCapacity = pArray->m_ulCapacity ? pArray->m_ulCapacity : ulNeeded;
    while (ulCapacity < ulNeeded)
        ulCapacity *= 2;
    const u32 ulCount = pArray->m_ulCount;
    if (!ENG_fn_bArrayResize(pArray, ulElementSize, RoundUp(ulCapacity, ulStep)))
        return false;
    // The count is put back as it was before the resize: growing only makes room, and Push counts
    // the new element itself.
    pArray->m_ulCount = ulCount;
    return true;
}

// Returns the new last element for the caller to fill, or null with the count unchanged when there
// is no room. Growth may move the array, so a pointer taken before a Push must be fetched again
// after it.
template <typename T>
T* Push(ENG_st_Array* pArray, u32 ulStep)
{
    if (!Grow(pArray, sizeof(T), ulStep))
        return nullptr;
    return static_cast<T*>(pArray->m_pData) + pArray->m_ulCount++;
}

LGT_st_Light** Lights() { return static_cast<LGT_st_Light**>(g_stTable.stLights.m_pData); }
LGT_st_LightFrameData* FrameData() { return static_cast<LGT_st_LightFrameData*>(g_stTable.stFrame.m_pData); }

// A light without a placement is treated as standing at the origin with its axis along +y, the
// identity's row 1. The matrix is built once, on first use, and shared by all such lights.
const MTH_st_Matrix* Placement(const LGT_st_Light* pLight)
{
    static const MTH_st_Matrix s_stIdentity = [] {
        MTH_st_Matrix m;
        MTH_fn_vSetIdentity(&m);
        return m;
    }();
    return pLight->m_pPlacement ? static_cast<const MTH_st_Matrix*>(pLight->m_pPlacement) : &s_stIdentity;
}

void SetFlag(LGT_st_Light* pLight, u16 uwFlag)
{
    LGT_fn_vSetLightFlags(pLight, static_cast<u16>(pLight->m_uwFlags | uwFlag));
}

// 1 before the start, 0 at or beyond the end, linear between.
f32 Fade(f32 d, f32 fStart, f32 fEnd)
{
    // With a start of 400 and an end of 800, a distance of 600 gives 0.5. The division is reached
    // only for a distance from the start up to but not including the end, so equal limits make a
    // hard step instead of a division by zero.
    if (d < fStart)
        return 1.0f;
    if (d >= fEnd)
        return 0.0f;
    return 1.0f - (d - fStart) / (fEnd - fStart);
}

}  // namespace

// A light that already has a slot keeps it, so calling this repeatedly is harmless. When the table
// is full or memory runs out, the light is left without a row and a later call tries again.
void LGT_fn_vAssignLightSlot(LGT_st_Light* pLight)
{
    if (!pLight || pLight->m_uwFrameRow != LGT_C_uwNoFrameRow)
        return;
    u32 ulSlot;
    if (g_stTable.stFree.m_ulCount > 0) {
        // The slot freed last is reused first. It already has an element in both arrays, so
        // nothing needs to grow.
        ulSlot = static_cast<u16*>(g_stTable.stFree.m_pData)[--g_stTable.stFree.m_ulCount];
    } else {
        // The last slot number stands for "none": the table is full there.
        ulSlot = g_stTable.stFrame.m_ulCount;
        // A new slot is the next index of both arrays at once, so it is refused when their counts
        // differ.
        if (ulSlot >= LGT_C_uwNoFrameRow || g_stTable.stLights.m_ulCount != ulSlot)
            return;
        LGT_st_LightFrameData* pFrame = Push<LGT_st_LightFrameData>(&g_stTable.stFrame, 1);
        if (!pFrame)
            return;
        // LGT_fn_vPrepareFrameLights writes just the rows a light's kind needs, so the remaining
        // rows of a new record have to start as the identity's.
        MTH_fn_vSetIdentity(reinterpret_cast<MTH_st_Matrix*>(pFrame));
        if (!Push<LGT_st_Light*>(&g_stTable.stLights, kTableStep)) {
            // Takes the frame record back when the light array cannot grow; otherwise the counts
            // would differ and the check above would refuse every later new slot.
            --g_stTable.stFrame.m_ulCount;
            return;
        }
    }
    Lights()[ulSlot] = pLight;
    pLight->m_uwFrameRow = static_cast<u16>(ulSlot);
}

void LGT_fn_vPushFreeSlot(const u16* puwSlot)
{
    // If the stack cannot grow, the number is not recorded, and the slot stays empty without being
    // handed out again.
    if (u16* p = Push<u16>(&g_stTable.stFree, kFreeStep))
        *p = *puwSlot;
}

void LGT_fn_vFreeLightIndex(LGT_st_Light* pLight)
{
    if (!pLight || pLight->m_uwFrameRow == LGT_C_uwNoFrameRow)
        return;
    const u16 uwSlot = pLight->m_uwFrameRow;
    // The slot is given up only if it still holds this very light. Another light record carrying
    // the same number, such as a copy, merely loses its number and leaves the owner's slot alone.
    if (uwSlot < g_stTable.stLights.m_ulCount && Lights()[uwSlot] == pLight) {
        LGT_fn_vPushFreeSlot(&uwSlot);
        Lights()[uwSlot] = nullptr;
    }
    pLight->m_uwFrameRow = LGT_C_uwNoFrameRow;
}

void LGT_fn_vReleaseLightArrays()
{
    ENG_fn_vArrayFree(&g_stTable.stFrame);
    ENG_fn_vArrayFree(&g_stTable.stLights);
    ENG_fn_vArrayFree(&g_stTable.stFree);
    // The renderer's row pointer leads into the frame array just freed, so it is cleared together
    // with its count.
    if (REN_g_pstRendererState) {
        REN_g_pstRendererState->m_pstLightRows = nullptr;
        REN_g_pstRendererState->m_uwLightRowCount = 0;
    }
}

// Null for a freed slot as well as for a number past the table, so callers walking the slots must
// expect gaps.
LGT_st_Light* LGT_fn_pstGetSlotLight(u32 ulSlot)
{
    return ulSlot < g_stTable.stLights.m_ulCount ? Lights()[ulSlot] : nullptr;
}

// LGT_C_uwNoFrameRow lies beyond any count the table can reach, so a light without a row gets null
// here. The pointer holds until the frame array next grows.
const LGT_st_LightFrameData* LGT_fn_pstGetFrameData(u32 ulSlot)
{
    return ulSlot < g_stTable.stFrame.m_ulCount ? FrameData() + ulSlot : nullptr;
}

// Derives the values that depend on the light's own fields and the time: attenuation, slot and
// shader colour. The view-dependent part is left to LGT_fn_vPrepareFrameLights, which finds the
// light through the slot given here.
void LGT_fn_vPrepareLight(LGT_st_Light* pLight)
{
    if (!pLight)
        return;
    const f32 fStart = pLight->m_fRangeStart, fEnd = pLight->m_fRangeEnd;
    const u8 ucKind = pLight->m_ucKind;
    f32* afAtt = pLight->m_afAttenuation;  // linear scale, offset; cone scale, offset
    if (ucKind == LGT_C_ucKindPoint || ucKind == LGT_C_ucKindSearched || ucKind == LGT_C_ucKindSpot) {
        if (ucKind == LGT_C_ucKindSpot || fEnd - fStart - 0.000001f >= 0.0f) {
            // Scale and offset are chosen so that distance * scale + offset is 1 at the range
            // start and 0 at its end: for 2 and 10 they are -0.125 and 1.25.
            afAtt[0] = -1.0f / (fEnd - fStart);
            afAtt[1] = -afAtt[0] * fEnd;
        } else {
            // A span too small to divide by makes the linear term 0 at every distance.
            afAtt[0] = afAtt[1] = 0.0f;
        }
        if (ucKind == LGT_C_ucKindSpot) {
            // The stored angles span the whole cone, so their halves are measured from the axis.
            // The cosine of the inner half maps to 1 and that of the outer half to 0.
            const f32 co = std::cos(pLight->m_fOuterAngle * 0.5f), ci = std::cos(pLight->m_fInnerAngle * 0.5f);
            // Cones that nearly coincide get the largest float as their scale, which makes a hard
            // edge; the offset stays finite because a cosine is at most 1 in size.
            afAtt[2] = ci - co - 0.0001f >= 0.0f ? 1.0f / (ci - co) : FLT_MAX;
            afAtt[3] = -co * afAtt[2];
        }
        // The same ramp over the squared distance, which needs no square root: for 2 and 10 the
        // scale is -1/96 and the offset 100/96, giving 1 at 4 and 0 at 100.
        pLight->m_afQuadAtt[0] = -1.0f / (fEnd * fEnd - fStart * fStart);
        pLight->m_afQuadAtt[1] = -pLight->m_afQuadAtt[0] * fEnd * fEnd;
    }
    LGT_fn_vAssignLightSlot(pLight);
    // With a curve, the reader leaves the colour unmultiplied and the curve supplies the
    // intensity. Without one, the stored intensity is already in the colour and m_fAnimIntensity
    // keeps its value.
    if (pLight->m_pstIntensityCurve)
        pLight->m_fAnimIntensity = MTH_fn_vEvalAnimValue(&pLight->m_pstIntensityCurve->m_stValue,
                                                         REN_g_pstRendererState ? REN_g_pstRendererState->m_fShaderTime : 0.0f);
    for (u32 i = 0; i < 3; ++i)
        pLight->m_afShaderColour[i] = pLight->m_afColor[i] * pLight->m_fAnimIntensity;
    pLight->m_afShaderColour[3] = pLight->m_afColor[3];
}

void LGT_fn_vUpdateLightFade(LGT_st_Light* pLight)
{
    // The three flags are worked out anew on each call, so they are cleared first; a light that
    // comes near again would otherwise stay switched off.
    LGT_fn_vSetLightFlags(pLight, static_cast<u16>(pLight->m_uwFlags & ~(LGT_C_uwSwitchedOff | LGT_C_uwNoLocalMap |
                                                                           LGT_C_uwSplit)));
    // Other kinds do not fade with distance and keep these flags cleared.
    if (pLight->m_ucKind != LGT_C_ucKindPoint && pLight->m_ucKind != LGT_C_ucKindSpot) {
        pLight->m_fFade = 1.0f;
        return;
    }
    const LGT_st_LightFrameData* pFrame = LGT_fn_pstGetFrameData(pLight->m_uwFrameRow);
    // The record's position is in view space, so its length is the distance from the viewer. The
    // record must therefore be written before this call; without one the distance counts as 0.
    const f32 d = pFrame ? MTH_fn_fNorm(&pFrame->m_stPosition) : 0.0f;
    pLight->m_fFade = Fade(d, pLight->m_fFadeStart, pLight->m_fFadeEnd);
    if (d >= pLight->m_fFadeEnd)
        SetFlag(pLight, LGT_C_uwSwitchedOff);
    if (!(pLight->m_uwFlags & LGT_C_uwPerPixel))
        return;
    pLight->m_fShadowFade = Fade(d, pLight->m_fShadowFadeStart, pLight->m_fShadowFadeEnd);
    // Past the shadow fade's end both flags are set, between start and end only the split one.
    // With limits of 400 and 800, a distance of 600 sets one and 900 sets both.
    if (d >= pLight->m_fShadowFadeEnd)
        SetFlag(pLight, LGT_C_uwNoLocalMap | LGT_C_uwSplit);
    else if (d >= pLight->m_fShadowFadeStart)
        SetFlag(pLight, LGT_C_uwSplit);
}

void LGT_fn_vPrepareFrameLights(const MTH_st_Matrix* pstView)
{
    // On a thread that draws from the snapshot, the lights are the
    // snapshot's copies, found by slot in its light-id table.
    const bool bSnapshot = ENG_fn_lGetSafeDataFlag() != 0;
    // The snapshot's count is separate from the table's, so it is limited to the records that
    // exist; each light writes to the record of its own index.
    const u32 ulCount = bSnapshot ? std::min(GAO_fn_ulSafeLightCount(), g_stTable.stFrame.m_ulCount)
                                  : g_stTable.stLights.m_ulCount;
    for (u32 i = 0; i < ulCount; ++i) {
        LGT_st_Light* pLight = bSnapshot ? GAO_fn_pstSafeLight(i) : Lights()[i];
        if (!pLight)
            continue;
        MTH_st_Matrix* pRecord = reinterpret_cast<MTH_st_Matrix*>(FrameData() + i);
        const MTH_st_Matrix* pPlace = Placement(pLight);
        const u8 ucKind = pLight->m_ucKind;
        // These lights need the whole placement in view space; the others get just the rows their
        // kind uses, the axis in row 1 and the position in row 3.
        if (pLight->m_uwFlags & LGT_C_uwBackLists) {
            MTH_fn_vMulAffine(pPlace, pstView, pRecord);
        } else {
            if (ucKind == LGT_C_ucKindSpot || ucKind == LGT_C_ucKindDirectional) {
                const MTH_st_Vector3 stAxis{pPlace->m[1][0], pPlace->m[1][1], pPlace->m[1][2]};
                MTH_st_Vector3 stView;
                // The axis is transformed as a vector, without the view's translation, and the
                // position below as a point, with it.
                MTH_fn_vTransformVector(pstView, &stAxis, &stView);
                MTH_fn_vSetRow(pRecord, 1, &stView);
            }
            if (ucKind == LGT_C_ucKindPoint || ucKind == LGT_C_ucKindSpot || ucKind == LGT_C_ucKindSearched) {
                const MTH_st_Vector3 stPos{pPlace->m[3][0], pPlace->m[3][1], pPlace->m[3][2]};
                MTH_st_Vector3 stView;
                MTH_fn_vTransformPoint(pstView, &stPos, &stView);
                MTH_fn_vSetRow(pRecord, 3, &stView);
            }
        }
        // Comes after the rows are written, since the fade reads the position from them.
        LGT_fn_vUpdateLightFade(pLight);
    }
    // The renderer reads the rows by slot.
    if (REN_g_pstRendererState) {
        // Handed over again on each call because growth may have moved the array since the last
        // one.
        REN_g_pstRendererState->m_pstLightRows = FrameData();
        REN_g_pstRendererState->m_uwLightRowCount = static_cast<u16>(std::min<u32>(g_stTable.stFrame.m_ulCount, 0xFFFF));
    }
}

// Returns the light's kind, not a success flag. The direction is read for a spot only and has to
// be of unit length, as the disc's extents below rely on it.
u8 LGT_fn_bComputeLightBounds(const MTH_st_Vector3* pstPosition, const LGT_st_Light* pLight, GEO_st_Box* pstBox,
                               const MTH_st_Vector3* pstDirection)
{
    const f32 R = (pLight->m_uwFlags & LGT_C_uwNoSpecular) ? pLight->m_fRangeEnd
                                                            : std::max(pLight->m_fBoundsRange, pLight->m_fRangeEnd);
    const MTH_st_Vector3& p = *pstPosition;
    switch (pLight->m_ucKind) {
        case LGT_C_ucKindPoint:
        case LGT_C_ucKindSearched:
            *pstBox = {{p.x - R, p.y - R, p.z - R}, {p.x + R, p.y + R, p.z + R}};
            break;
        case LGT_C_ucKindSpot: {
            // The spot's box encloses the apex and the disc at distance R. With an outer angle of
            // 1 and R of 8 the disc's radius is about 4.37; pointing along +y from the origin, the
            // box runs from -4.37 to 4.37 in x and z and from 0 to 8 in y.
            const f32 r = std::tan(pLight->m_fOuterAngle * 0.5f) * R;
            const MTH_st_Vector3& d = *pstDirection;
            const MTH_st_Vector3 stTip{p.x + d.x * R, p.y + d.y * R, p.z + d.z * R};
            // |d x e| for the axis e: the other two components' length.
            const f32 s[3] = {std::sqrt(d.y * d.y + d.z * d.z), std::sqrt(d.x * d.x + d.z * d.z),
                              std::sqrt(d.x * d.x + d.y * d.y)};
            const f32 afP[3] = {p.x, p.y, p.z}, afT[3] = {stTip.x, stTip.y, stTip.z};
            f32 afMin[3], afMax[3];
            for (int a = 0; a < 3; ++a) {
                afMin[a] = std::min(afP[a], afT[a] - s[a] * r);
                afMax[a] = std::max(afP[a], afT[a] + s[a] * r);
            }
            *pstBox = {{afMin[0], afMin[1], afMin[2]}, {afMax[0], afMax[1], afMax[2]}};
            break;
        }
        // The remaining kinds have no extent to measure and get a fixed box around the origin,
        // whatever their placement.
        default:
            *pstBox = {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
            break;
    }
    return pLight->m_ucKind;
}

// True means that a box was written, including the fixed one of a kind without extent. The
// direction is row 1 of the placement, the same axis the frame records use.
bool LGT_fn_bComputeLightProjection(const LGT_st_Light* pLight, GEO_st_Box* pBox)
{
    if (!pLight || !pBox)
        return false;
    const MTH_st_Matrix* pPlace = Placement(pLight);
    const MTH_st_Vector3 stPosition{pPlace->m[3][0], pPlace->m[3][1], pPlace->m[3][2]};
    const MTH_st_Vector3 stDirection{pPlace->m[1][0], pPlace->m[1][1], pPlace->m[1][2]};
    LGT_fn_bComputeLightBounds(&stPosition, pLight, pBox, &stDirection);
    return true;
}
