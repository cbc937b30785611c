// The vegetation grid as scripts read and set it; the grid itself is the
// environment module's, reached through the world's table of its calls.
#include "engine/graphicdxkit/render/ren_vegetation.h"

#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_module_records.h"

namespace {

constexpr f32 kLowestValue = 0.1f;
constexpr f32 kHighestValue = 10.0f;

// Truncated towards zero and kept on the grid. Compared as floats first: a
// float beyond the integer range (or NaN) must not reach the conversion.
u32 CellOf(f32 f, u32 ulCells)
{
    if (!(f > 0.0f))
        return 0;
    const u32 ulLast = ulCells - 1;
    if (f >= static_cast<f32>(ulLast))
        return ulLast;
    return static_cast<u32>(f);
}

}  // namespace

f32 REN_fn_fGetVegetationHeight(const ENV_st_Terrain* pstTerrain, f32 fX, f32 fY)
{
    if (!pstTerrain || !pstTerrain->m_pstVegetationGrid)
        return 0.0f;
    const f32 fCells = static_cast<f32>(pstTerrain->m_ulCells);
    if (!(fX >= 0.0f && fX < fCells && fY >= 0.0f && fY < fCells))
        return 0.0f;
    return WOR_g_stEffectsCalls.m_pfnSampleVegetationHeight(pstTerrain->m_pstVegetationGrid, fX, fY);
}

void REN_fn_vSetVegetationRect(const ENV_st_Terrain* pstTerrain, f32 fValue, f32 fX0, f32 fX1, f32 fY0, f32 fY1)
{
    if (!pstTerrain || !pstTerrain->m_pstVegetationGrid || pstTerrain->m_ulCells == 0)
        return;
    const u32 n = pstTerrain->m_ulCells;
    f32 f = fValue > kLowestValue ? fValue : kLowestValue;
    f = f < kHighestValue ? f : kHighestValue;
    WOR_g_stEffectsCalls.m_pfnQueueVegetationRect(pstTerrain->m_pstVegetationGrid, CellOf(fX0, n), CellOf(fX1, n),
                                                  CellOf(fY0, n), CellOf(fY1, n), f);
}
