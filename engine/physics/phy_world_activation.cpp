/*
 * Turns a game object's zones into a description, then a component; null if either step fails.
 */
#include "engine/physics/phy_world_activation.h"

#include "engine/physics/phy_description.h"

PHY_st_Component* PHY_fn_pstNewZoneDynamics(GAO_st_GameObject* pObject)
{
    PHY_st_Description* d = PHY_fn_pBuildDescriptionFromZones(pObject);
    if (!d)
        return nullptr;
    PHY_st_Component* c = PHY_fn_pNewComponent(d);
    // With no component made, the description must be released here or it would leak.
    if (!c)
        PHY_fn_vReleaseDescription(d);
    return c;
}
