// The jitter table and the scatter of triangles into points.
#include "engine/graphicdxkit/gdrv_scatter.h"

#include "engine/graphicdxkit/gdrv_managers.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_rand.h"

#include <cmath>
#include <cstring>
#include <utility>

// Turns a triangle into point records by walking grid columns of s, finding where each column
// crosses the triangle's edges, and stepping rows of t between the two crossings. Position and
// attributes are interpolated along the edges, then along the column, and x and y are shifted by
// table values chosen from the grid position. The table is shared through this pointer: it has to
// be created before a scatter gives points, and the first scatter fills in its values.
GDRV_st_ScatterTable* GDRV_g_pstScatterTable = nullptr;

namespace {

// The crossing of one column with one edge; m_fT decides which of two crossings is the lower end.
struct EdgeSample {
    f32 m_afPosition[4];
    f32 m_afAttributes[4];
    f32 m_fT;
};

constexpr u32 kEdges[3][2] = {{0, 1}, {1, 2}, {2, 0}};

f32 Lerp(f32 a, f32 b, f32 f)
{
    return a + (b - a) * f;
}

// First multiple of the cell not below the value.
f32 FirstMultiple(f32 fValue, f32 fCell)
{
    // The conversion may land below the value, so it is corrected by one cell: 2.3 with cell 1
    // gives 2, then 3, while an exact 2 stays 2.
    const f32 f = static_cast<f32>(Trov::FloatToInt<s32>(fValue / fCell)) * fCell;
    return f < fValue ? f + fCell : f;
}

u32 Bits(f32 f)
{
    // Copying the bytes reads the float's bit pattern without breaking the aliasing rules.
    u32 ul;
    std::memcpy(&ul, &f, 4);
    return ul;
}

}  // namespace

GDRV_st_ScatterTable* GDRV_fn_pstCreateScatterTable()
{
    auto* pst = static_cast<GDRV_st_ScatterTable*>(ENG_fn_pAlignedAlloc16(sizeof(GDRV_st_ScatterTable)));
    if (!pst)
        return nullptr;
    // Leaves m_pfValues null, which GDRV_fn_vInitScatterTable takes as not yet filled.
    std::memset(pst, 0, sizeof *pst);
    GDRV_g_pstScatterTable = pst;
    return pst;
}

void GDRV_fn_vFreeScatterTable(GDRV_st_ScatterTable* pstTable)
{
    if (!pstTable)
        return;
    // Freeing a table other than the current one must leave the current one in use.
    if (GDRV_g_pstScatterTable == pstTable)
        GDRV_g_pstScatterTable = nullptr;
    if (pstTable->m_pfValues)
        ENG_fn_vAlignedFree16(pstTable->m_pfValues);
    ENG_fn_vAlignedFree16(pstTable);
}

void GDRV_fn_vInitScatterTable(GDRV_st_ScatterTable* pstTable)
{
    if (!pstTable || pstTable->m_pfValues)
        return;
    pstTable->m_pfValues = static_cast<f32*>(ENG_fn_pAlignedAlloc16(GDRV_C_ulScatterValueCount * sizeof(f32)));
    if (!pstTable->m_pfValues)
        return;
    // A random 0 becomes -5 and 32767 becomes about 5.
    for (u32 i = 0; i < GDRV_C_ulScatterValueCount; ++i)
        pstTable->m_pfValues[i] = static_cast<f32>(MTH_fn_lRand()) * 0.0003051851f - 5.0f;
}

s32 GDRV_fn_lScatterOnTriangle(GDRV_st_ScatterPoint* pstOut, u32 ulCapacity, const GDRV_st_ScatterTriangle* pstTriangle,
                               f32 fCellS, f32 fCellT, f32 fAmplitude, bool bOrientation, u32 ulSkip,
                               f32 fThreshold)
{
    GDRV_st_ScatterTable* pstTable = GDRV_g_pstScatterTable;
    // Written as negations so that a NaN cell size is refused too.
    if (!pstTable || !pstOut || !pstTriangle || !(fCellS > 0.0f) || !(fCellT > 0.0f))
        return 0;
    GDRV_fn_vInitScatterTable(pstTable);
    if (!pstTable->m_pfValues)
        return 0;
    pstTable->m_fThreshold = fThreshold;
    pstTable->m_fAmplitude = fAmplitude;
    const f32(*afCoords)[2] = pstTriangle->m_afCoords;

    const f32 fMinS = std::fmin(afCoords[0][0], std::fmin(afCoords[1][0], afCoords[2][0]));
    const f32 fMaxS = std::fmax(afCoords[0][0], std::fmax(afCoords[1][0], afCoords[2][0]));
    const f32 fFirstS = FirstMultiple(fMinS, fCellS);
    if (fMaxS < fFirstS)
        return 0;
    // Half a cell of margin keeps rounding in the repeated additions from losing the last column:
    // maximum 7.3 with cell 2 gives the limit 7, so 6 is used and 8 is not.
    const f32 fLastS = std::floor(fMaxS / fCellS) * fCellS + 0.5f * fCellS;

    u32 ulCount = 0;
    // Runs on across columns: with a skip of 2, the 3rd, 6th and 9th grid points are used.
    u32 ulCounter = ulSkip;
    for (f32 s = fFirstS; s <= fLastS && ulCount < ulCapacity; s += fCellS) {
        // A cell below the precision of s would never reach the next column.
        if (s + fCellS == s)
            break;
        EdgeSample astSamples[3];
        u32 ulSpanning = 0;
        for (const auto& aulEdge : kEdges) {
            const f32 fS0 = afCoords[aulEdge[0]][0];
            const f32 fS1 = afCoords[aulEdge[1]][0];
            // An edge lying wholly on the column has no single crossing; the other two edges then
            // bound the column at its ends.
            if (s < std::fmin(fS0, fS1) || s > std::fmax(fS0, fS1) || (fS0 == s && fS1 == s))
                continue;
            if (ulSpanning < 3) {
                EdgeSample& st = astSamples[ulSpanning];
                const f32 f = fS1 != fS0 ? (s - fS0) / (fS1 - fS0) : 0.0f;
                for (u32 k = 0; k < 4; ++k) {
                    st.m_afPosition[k] =
                        Lerp(pstTriangle->m_afPositions[aulEdge[0]][k], pstTriangle->m_afPositions[aulEdge[1]][k], f);
                    st.m_afAttributes[k] = Lerp(pstTriangle->m_afAttributes[aulEdge[0]][k],
                                                pstTriangle->m_afAttributes[aulEdge[1]][k], f);
                }
                st.m_fT = Lerp(afCoords[aulEdge[0]][1], afCoords[aulEdge[1]][1], f);
            }
            ++ulSpanning;
        }
        // A column through a vertex inside the s range meets three edges.
        if (ulSpanning != 2)
            continue;
        const EdgeSample* pstLow = &astSamples[0];
        const EdgeSample* pstHigh = &astSamples[1];
        if (pstHigh->m_fT < pstLow->m_fT)
            std::swap(pstLow, pstHigh);
        const f32 fFirstT = FirstMultiple(pstLow->m_fT, fCellT);
        if (pstHigh->m_fT < fFirstT)
            continue;
        const f32 fLastT = std::floor(pstHigh->m_fT / fCellT) * fCellT + 0.5f * fCellT;
        for (f32 t = fFirstT; t <= fLastT && ulCount < ulCapacity && t + fCellT != t; t += fCellT) {
            // Counted before the weight test, so a point later dropped for its weight still uses
            // up its turn.
            if (ulCounter != 0) {
                --ulCounter;
                continue;
            }
            ulCounter = ulSkip;
            const f32 fSpan = pstHigh->m_fT - pstLow->m_fT;
            // The span is zero where the column only touches a corner.
            const f32 f = fSpan != 0.0f ? (t - pstLow->m_fT) / fSpan : 0.0f;
            f32 afPosition[4], afAttributes[4];
            for (u32 k = 0; k < 4; ++k) {
                afPosition[k] = Lerp(pstLow->m_afPosition[k], pstHigh->m_afPosition[k], f);
                afAttributes[k] = Lerp(pstLow->m_afAttributes[k], pstHigh->m_afAttributes[k], f);
            }
            const f32 fWeight = afAttributes[3];
            if (!(fWeight > fThreshold))
                continue;
            // The grid position alone picks the jitter, so a point never moves.
            const s32 lHash = Trov::FloatToInt<s32>((s * 1.5564321f + t * 3.465988f) * 1024.0f);
            // Gives a multiple of 4 from 0 to 2048 (5 becomes 8, 2047 becomes 2048), so the second
            // read, at most 2049, stays inside the 2052 values.
            const u32 ulIndex = ((static_cast<u32>(lHash) & 0x7FF) + 3) & ~3u;
            const f32 fR1 = pstTable->m_pfValues[ulIndex];
            const f32 fR2 = pstTable->m_pfValues[ulIndex + 1];
            GDRV_st_ScatterPoint& stPoint = pstOut[ulCount++];
            // The shift is at most five amplitudes each way; z stays as interpolated.
            stPoint.m_fX = fR1 * fAmplitude + afPosition[0];
            stPoint.m_fY = fR2 * fAmplitude + afPosition[1];
            stPoint.m_fZ = afPosition[2];
            stPoint.m_ulOne = 1;
            stPoint.m_afAttributes[0] = bOrientation ? fR1 * 0.6282f : afAttributes[0];
            stPoint.m_afAttributes[1] = afAttributes[1];
            stPoint.m_afAttributes[2] = afAttributes[2];
            stPoint.m_fWeight = fWeight;
            // Maps -5..5 to 0..1.
            stPoint.m_fRandom1 = (fR1 + 5.0f) * 0.1f;
            stPoint.m_fRandom2 = (fR2 + 5.0f) * 0.1f;
            stPoint.m_fVariation =
                static_cast<f32>((Bits(stPoint.m_fX) + Bits(stPoint.m_fY) + Bits(stPoint.m_fZ)) & 0xF);
        }
    }
    return static_cast<s32>(ulCount);
}
