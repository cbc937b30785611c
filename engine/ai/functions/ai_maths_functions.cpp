#include "engine/ai/functions/ai_maths_functions.h"

#include <cmath>

void AI_fn_vMathSetLength(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fLength)
{
    if (std::fabs(fLength) < 1e-6f) {
        *pOut = {0.0f, 0.0f, 0.0f};
        return;
    }
    const f32 fScale = fLength * (1.0f / std::sqrt(pV->x * pV->x + pV->y * pV->y + pV->z * pV->z));
    *pOut = {pV->x * fScale, pV->y * fScale, pV->z * fScale};
}

f32 AI_fn_fVecDistanceXY(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    const f32 dx = pA->x - pB->x;
    const f32 dy = pA->y - pB->y;
    return std::sqrt(dx * dx + dy * dy);
}
