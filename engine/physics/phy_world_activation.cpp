#include "engine/physics/phy_world_activation.h"

#include "engine/physics/phy_description.h"
#include "trov/core/trov_cell.h"

PHY_st_Component* PHY_fn_pstNewZoneDynamics(GAO_st_GameObject* pObject)
{
    PHY_st_Description* d = PHY_fn_pBuildDescriptionFromZones(pObject);
    if (!d)
        return nullptr;
    PHY_st_Component* c = PHY_fn_pNewComponent(d);
    if (!c)
        PHY_fn_vReleaseDescription(d);
    return c;
}

void PHY_fn_vSetBodiesKinematic(PHY_st_Component* p)
{
    if (!p || p->m_ucKind != PHY_C_ucFullComponent || !p->m_stInstances.m_ppBodies || !p->m_pstDescription)
        return;
    const PHY_st_Description* d = p->m_pstDescription;
    const u8 ucConfiguration = p->m_stInstances.m_ucConfiguration;
    if (ucConfiguration >= d->m_ucConfigurationCount)
        return;
    for (u32 i = 0; i < d->m_pstConfigurations[ucConfiguration].m_ucBodyCount; ++i)
        if (PHY_st_BodyRecord* b = p->m_stInstances.m_ppBodies[i]) {
            const u32 aulArgs[2] = {Trov::PointerToCell(b), NX_BF_KINEMATIC};
            PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 41, aulArgs, sizeof aulArgs);
        }
}
