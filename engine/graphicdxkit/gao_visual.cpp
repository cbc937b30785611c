#include "engine/graphicdxkit/gao_visual.h"

#include <cstring>

#include "engine/foundation/geo_types.h"

// Least bodies until the graphics layer's visuals land: a record starts
// zeroed, owns nothing, and without geometry has no box of its own.

void GAO_fn_vInitVisual(GAO_st_Visual* pVisual)
{
    std::memset(pVisual, 0, sizeof(*pVisual));
}

void GAO_fn_vFreeVisual(GAO_st_Visual*) {}

void GAO_fn_vCopyVisual(GAO_st_Visual* pDest, const GAO_st_Visual* pSource)
{
    // The flag word is the only state the visual has until geometry exists;
    // the placement and bounds pointers stay the destination's own.
    pDest->m_ulFlags = pSource->m_ulFlags;
    pDest->m_ulDisplayFlags = pSource->m_ulDisplayFlags;
}

void GAO_fn_vSetVisualFlags(GAO_st_Visual* pVisual, u32 ulFlags)
{
    pVisual->m_ulFlags = ulFlags;
}

void GAO_fn_vDetachVisualLinks(void*) {}

void GAO_fn_vResetVisualFromGeometry(GAO_st_Visual*) {}

void GAO_fn_vGetVisualBox(const GAO_st_Visual*, GEO_st_Box* pBox)
{
    *pBox = GEO_fn_stEmptyBox();
}

void GAO_fn_vAddLightToVisual(GAO_st_GameObject*, GAO_st_GameObject*) {}

bool GAO_fn_bRemoveLightFromVisual(GAO_st_Visual*, GAO_st_GameObject*)
{
    return false;
}
