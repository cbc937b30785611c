/*
 * Mixes the phase sources of several animations into one track and moves a position along it. A
 * position is a segment index plus a fraction of that segment, so 1.5 is halfway through the
 * second segment whatever its length. Accumulating scales and adds segment lengths, and the caller
 * then has to set the segment starts before positions are turned into times. Advancing needs only
 * the lengths, while time and distance need the starts as well.
 */
#include "engine/animation/ani_phase.h"

#include <cmath>

namespace {

constexpr f32 kTiny = 1e-6f;

u32 WholePart(f32 x)
{
    // Phases are small non-negative numbers; anything else has no segment.
    return (x >= 0.0f && x < 65536.0f) ? u32(x) : 0xFFFFFFFFu;
}

}  // namespace

// Truncation goes towards zero, so a negative x gives a negative fraction: -1.25 gives -0.25.
f32 ANI_fn_fFraction(f32 x)
{
    return x - std::trunc(x);
}

void ANI_fn_vFreePhase(ANI_st_PhaseTrack* pTrack)
{
    ENG_fn_vArrayFree(&pTrack->m_stSegments);
}

void ANI_fn_vCopyPhase(ANI_st_PhaseTrack* pDest, const ANI_st_PhaseSource* pSource)
{
    ENG_st_Array& stSegments = pDest->m_stSegments;
    // The array grows before any field is written, so on failure the kind is unchanged, and the
    // accumulate step uses that to notice it.
    if (pSource->m_ulCount > stSegments.m_ulCapacity &&
        !ENG_fn_bArrayResize(&stSegments, sizeof(ANI_st_PhaseSegment), pSource->m_ulCount))
        return;
    auto* pstOut = ENG_fn_pArrayData<ANI_st_PhaseSegment>(&stSegments);
    for (u32 i = 0; i < pSource->m_ulCount; ++i)
        pstOut[i] = pSource->m_pstSegments[i];
    stSegments.m_ulCount = pSource->m_ulCount;
    pDest->m_ucKind = pSource->m_ucKind;
    pDest->m_fLength = pSource->m_fLength;
}

void ANI_fn_vAccumulatePhase(const ANI_st_PhaseSource* pSource, ANI_st_PhaseTrack* pTrack, f32 fWeight, f32 fFactor)
{
    // A weight of 0.25 and a factor of 0.04 make 0.01, so a segment of 20 adds 0.2 to the track.
    const f32 k = fWeight * fFactor;
    auto* pstSegments = ENG_fn_pArrayData<ANI_st_PhaseSegment>(&pTrack->m_stSegments);
    if (pTrack->m_ucKind == 0 && pSource->m_ucKind != 0) {
        // The first contribution shapes the track; the graph sets the starts
        // once every contribution is in.
        ANI_fn_vCopyPhase(pTrack, pSource);
        if (pTrack->m_ucKind != pSource->m_ucKind)
            return;
        pTrack->m_ucByte = 0;
        pTrack->m_fLength *= k;
        // Fetched again, because the copy may have moved the array.
        pstSegments = ENG_fn_pArrayData<ANI_st_PhaseSegment>(&pTrack->m_stSegments);
        for (u32 i = 0; i < pTrack->m_stSegments.m_ulCount; ++i) {
            // A start of -1 marks it as not yet set.
            pstSegments[i].m_fStart = -1.0f;
            pstSegments[i].m_fLength *= k;
        }
        return;
    }
    // Only sources with the track's kind and segment count can be added segment by segment; others
    // are ignored.
    if (pTrack->m_ucKind != pSource->m_ucKind || pTrack->m_stSegments.m_ulCount != pSource->m_ulCount)
        return;
    pTrack->m_fLength += k * pSource->m_fLength;
    for (u32 i = 0; i < pSource->m_ulCount; ++i)
        pstSegments[i].m_fLength += k * pSource->m_pstSegments[i].m_fLength;
}

f32 ANI_fn_fAdvancePhase(u8 ucKind, f32 fPhase, f32 fAdvance, f32 fLength, const ANI_st_PhaseSegment* pSegments,
                         u32 ulCount)
{
    const bool bCyclic = ucKind == ANI_C_ucPhaseCyclic;
    // A track without the segments its kind walks through stays where it is.
    if (!pSegments || ulCount == 0 || (bCyclic && ulCount < ANI_C_ulCyclicSegments))
        return fPhase;
    u32 i = WholePart(fPhase);
    if (i == 0xFFFFFFFFu)
        return fPhase;
    // The advance is used up segment by segment. With lengths 0.2 and 0.3, phase 0.5 and an
    // advance of 0.3, the first segment takes 0.1, and the other 0.2 covers two thirds of the
    // second, giving 1.667.
    f32 c = fAdvance;
    if (bCyclic) {
        if (std::fabs(pSegments[0].m_fLength) < kTiny)
            return fPhase;
        i %= ANI_C_ulCyclicSegments;
        if (c < 0.0f)
            c = fLength - c;
    } else if (i >= ulCount) {
        return fPhase;
    }
    f32 f = ANI_fn_fFraction(fPhase);
    while (c > 0.0f || std::fabs(c) >= kTiny) {
        const f32 g = pSegments[i].m_fLength;
        const f32 h = g * f + c;
        const f32 fLeft = g - g * f;
        if (fLeft > 0.0f && (std::fabs(g) < kTiny || h > g || std::fabs(h - g) <= kTiny)) {
            const f32 fRest = c - fLeft;
            // An advance too large to lose a segment's worth in float would
            // walk the cycle for ever: it ends on this segment's end.
            if (!(fRest < c)) {
                f = 1.0f;
                break;
            }
            c = fRest;
            const u32 ulNext = bCyclic ? (i + 1) % ANI_C_ulCyclicSegments : i + 1;
            // An open track has no next segment here, so the rest runs on in the last one. With
            // three segments, a last length of 2 and 1 left over, the fraction becomes 1.5 and the
            // phase 3.5.
            if (!bCyclic && ulNext == ulCount) {
                f = 1.0f;
                continue;
            }
            i = ulNext;
            f = 0.0f;
        } else if (g > 0.0f && std::fabs(g) >= kTiny) {
            f = h / g;
            c = 0.0f;
        } else {
            c = 0.0f;
            f = 0.0f;
        }
    }
    return f32(i) + f;
}

f32 ANI_fn_fPhaseToTime(const ANI_st_PhaseSegment* pSegments, f32 fPhase, u8 ucKind, f32 fLength, u32 ulCount)
{
    u32 i = WholePart(fPhase);
    if (!pSegments || ulCount == 0 || i == 0xFFFFFFFFu)
        return 0.0f;
    f32 f = ANI_fn_fFraction(fPhase);
    if (ucKind == ANI_C_ucPhaseCyclic) {
        i %= ANI_C_ulCyclicSegments;
    }
    // With three segments, phase 3.5 becomes fraction 1.5 of segment 2, which matches how the
    // advance runs on.
    if (i >= ulCount) {
        // An open phase past its last segment runs on in that segment.
        f += f32(i - (ulCount - 1));
        i = ulCount - 1;
    }
    const f32 t = f * pSegments[i].m_fLength + pSegments[i].m_fStart;
    // A time equal to the length wraps to 0, so the end and the start of the cycle are the same
    // time.
    return t >= fLength ? t - fLength : t;
}

f32 ANI_fn_fPhaseDistance(const ANI_st_PhaseTrack* pTrack, f32 fA, f32 fB, bool bFullCycle)
{
    const auto* pstSegments = ENG_fn_pArrayData<ANI_st_PhaseSegment>(&pTrack->m_stSegments);
    const u32 n = pTrack->m_stSegments.m_ulCount;
    const f32 ta = ANI_fn_fPhaseToTime(pstSegments, fA, pTrack->m_ucKind, pTrack->m_fLength, n);
    const f32 tb = ANI_fn_fPhaseToTime(pstSegments, fB, pTrack->m_ucKind, pTrack->m_fLength, n);
    // When b lies behind a, the way goes through the end of the cycle: from 0.8 to 0.1 with length
    // 1.0 is 0.3. For equal times the flag chooses between 0 and a whole cycle.
    if (ta < tb || (ta == tb && !bFullCycle))
        return tb - ta;
    return pTrack->m_fLength - ta + tb;
}
