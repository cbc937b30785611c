/*
 * Null-tolerant access to the fade, base alpha and viewer distance of a visual record: the setters
 * ignore a null record, and the base alpha of one reads as 255.
 */
#include "engine/graphicdxkit/gao_world_objects.h"

#include "engine/graphicdxkit/gao_visual.h"

// GAO_fn_vClearVisualLights lives with the light list (gao_visual_lights.cpp).

void GAO_fn_vSetVisualAlpha(GAO_st_Visual* pVisual, u8 ucFadeLevel, u8)
{
    if (!pVisual)
        return;
    pVisual->m_ucFadeLevel = ucFadeLevel;
    // Kept as the unrounded product: 255 x 255 = 65025 still fits 16 bits.
    pVisual->m_uwFadedAlpha = static_cast<u16>(ucFadeLevel * pVisual->m_ucBaseAlpha);
}

u8 GAO_fn_ucGetVisualBaseAlpha(const GAO_st_Visual* pVisual)
{
    return pVisual ? pVisual->m_ucBaseAlpha : 255;
}

void GAO_fn_vSetVisualCameraDistance(GAO_st_Visual* pVisual, f32 fDistanceSq)
{
    if (pVisual)
        pVisual->m_fSizeDistanceSq = fDistanceSq;
}
