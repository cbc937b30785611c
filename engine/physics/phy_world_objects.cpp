/*
 * Prepares the bodies of an object whose dynamics record is a full component with a description,
 * and leaves objects without dynamics and other kinds of record untouched.
 */
#include "engine/physics/phy_world_objects.h"

#include "engine/physics/phy_sync.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_records.h"

void PHY_fn_vPrepareDynamics(GAO_st_GameObject* pObject)
{
    if (!pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulDynamics) || !pObject->m_pstDynamics)
        return;
    PHY_st_Component* p = pObject->m_pstDynamics;
    if (p->m_ucKind == PHY_C_ucFullComponent && p->m_pstDescription)
        PHY_fn_pPrepareBodies(p->m_pstDescription, &p->m_stInstances, pObject);
}
