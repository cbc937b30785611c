// The values the engine options set, the environment kind of an object's
// environment holder, the vegetation layer list's release and the dust
// trigger.
#include "engine/effects/env_environment.h"

#include <cstring>

#include "engine/effects/par_system.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

// What the options' defaults give.
f32 ENV_g_fTerrainLodFactor = 1.0f;
u8 ENV_g_bGrassCollision = 1;
f32 ENV_g_fGrassDensityScale = 1.0f;
f32 ENV_g_fGrassFadeDistanceScale = 1.0f;
u8 ENV_g_bVegetationSettingsChanged = 0;
s32 ENV_g_lImportanceLevel = 3;

u32 ENV_fn_ulGetEnvironmentKind(const GAO_st_EnvironmentHolder* pHolder)
{
    // The holder's word keeps whether its on byte was 1 (versions 5 and later).
    return pHolder && pHolder->m_ulWord == 1 ? ENV_C_ulKindWorldLink : 0;
}

// No item of the list holds anything that must be released: only the array goes.
void ENV_fn_vReleaseVegetationLayers(ENV_st_VegetationLayers* pstLayers)
{
    if (!pstLayers)
        return;
    Trov::Free(pstLayers->m_pstItems);
    pstLayers->m_pstItems = nullptr;
    pstLayers->m_ulCapacity = 0;
    pstLayers->m_ulCount = 0;
}

void* ENV_fn_pstTriggerDustEffect(GAO_st_GameObject* pObject, const MTH_st_Matrix*)
{
    // The trigger's work is the run of this system with the matrix, which the
    // caller does next; nothing gives the dust effect more to start.
    if (!pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulParticles) || !pObject->m_pstExtended)
        return nullptr;
    const PAR_st_GeneratorRef* pstRef = pObject->m_pstExtended->m_pstGenerator;
    return pstRef ? pstRef->m_po_System : nullptr;
}
