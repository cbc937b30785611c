#include "engine/effects/lgt_light.h"

#include <cstring>

#include "trov/core/trov_memory.h"

LGT_st_Light* LGT_fn_pstCreateLight()
{
    auto* pLight = static_cast<LGT_st_Light*>(ENG_fn_pAlignedAlloc16(sizeof(LGT_st_Light)));
    if (pLight)
        std::memset(pLight, 0, sizeof(*pLight));
    return pLight;
}

void LGT_fn_vFreeLight(LGT_st_Light* pLight)
{
    ENG_fn_vAlignedFree16(pLight);
}

LGT_st_Light* LGT_fn_pstCopyLight(GAO_st_GameObject*, LGT_st_Light* pDest, const LGT_st_Light* pSource)
{
    void* pPlacement = pDest->m_pPlacement;
    std::memcpy(pDest, pSource, sizeof(*pDest));
    pDest->m_pPlacement = pPlacement;
    return pDest;
}

// Least bodies until the effects subsystem lands: there is no colour to set
// up, no light reader and no projection.

LGT_st_Light* LGT_fn_pstSetupLightColour(LGT_st_Light* pLight)
{
    return pLight;
}

bool LGT_fn_bReadLight(u32* pulVersion, LGT_st_Light*)
{
    if (pulVersion)
        *pulVersion = 0;
    return false;
}

bool LGT_fn_bComputeLightProjection(const LGT_st_Light*, GEO_st_Box*)
{
    return false;
}

// Least body until the light manager lands: no light holds an index.
void LGT_fn_vFreeLightIndex(LGT_st_Light*) {}

void LGT_fn_vReleaseLightArrays() {}
