#include "engine/effects/lgt_light.h"

#include <new>

#include "trov/core/trov_memory.h"

LGT_st_Light* LGT_fn_pstCreateLight()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(LGT_st_Light));
    return p ? new (p) LGT_st_Light() : nullptr;
}

void LGT_fn_vFreeLight(LGT_st_Light* pLight)
{
    if (pLight) {
        ENG_fn_vArrayFree(&pLight->m_stVisuals);
        ENG_fn_vArrayFree(&pLight->m_stValues);
    }
    ENG_fn_vAlignedFree16(pLight);
}

LGT_st_Light* LGT_fn_pstCopyLight(GAO_st_GameObject*, LGT_st_Light* pDest, const LGT_st_Light* pSource)
{
    // The copy keeps its own placement and its own back-lists.
    void* pPlacement = pDest->m_pPlacement;
    const ENG_st_Array stVisuals = pDest->m_stVisuals;
    const ENG_st_Array stValues = pDest->m_stValues;
    *pDest = *pSource;
    pDest->m_pPlacement = pPlacement;
    pDest->m_stVisuals = stVisuals;
    pDest->m_stValues = stValues;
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

// Least body until the lighting module exists: it has no values yet.
void LGT_fn_vGetLightingValues(u32* pulOut)
{
    pulOut[0] = pulOut[1] = pulOut[2] = 0;
}

f32* LGT_fn_pfOverbrightScale()
{
    static f32 s_fScale = 1.0f;
    return &s_fScale;
}

// Least bodies until the light manager lands: a light has no per-frame
// state to update and no cube-map set.
void LGT_fn_vUpdateLight(LGT_st_Light*) {}

TEX_st_Texture* LGT_fn_pstGetCubeMapTexture(const LGT_st_Light*)
{
    return nullptr;
}
