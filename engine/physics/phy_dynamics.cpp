#include "engine/physics/phy_dynamics.h"

#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_instances.h"
#include "trov/core/trov_memory.h"

#include <cstring>

void PHY_fn_vReleaseActors(PHY_st_Component* p)
{
    if (!p || p->m_ucKind != PHY_C_ucFullComponent)
        return;
    PHY_fn_lReleaseInstances(&p->m_stInstances, p->m_pstDescription, true);
    p->m_ucFlags &= static_cast<u8>(~PHY_C_ucRebuildJoints);
}

PHY_st_Component* PHY_fn_pCloneDynamics(const PHY_st_Component* p)
{
    if (!p)
        return nullptr;
    if (p->m_ucKind == PHY_C_ucFullComponent)
        return PHY_fn_pNewComponent(p->m_pstDescription);
    if (p->m_ucKind == PHY_C_ucLightBlock) {
        const auto* src = reinterpret_cast<const PHY_st_LightBlock*>(p);
        auto* l = static_cast<PHY_st_LightBlock*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_LightBlock)));
        if (!l)
            return nullptr;
        std::memset(l, 0, sizeof *l);
        l->m_ucKind = PHY_C_ucLightBlock;
        // A link whose count is full is not held: the copy goes without it.
        l->m_pstLink = PHY_fn_bHoldLinkRecord(src->m_pstLink) ? src->m_pstLink : nullptr;
        return reinterpret_cast<PHY_st_Component*>(l);
    }
    return nullptr;
}

void PHY_fn_vFreeDynamics(void*, PHY_st_Component* p)
{
    if (!p)
        return;
    if (p->m_ucKind == PHY_C_ucFullComponent) {
        // A ragdoll goes with its component even while the description loads.
        if (p->m_pstDescription || p->m_stInstances.m_pRagdoll)
            PHY_fn_vReleaseActors(p);
        if (PHY_st_GrowList* t = p->m_stInstances.m_pstTriggers) {
            ENG_fn_vAlignedFree16(t->m_pData);
            ENG_fn_vAlignedFree16(t);
        }
        // A record whose description is still loading must not be filled
        // after it is gone.
        PHY_fn_vReleaseDescription(p->m_pstDescription);
        ENG_fn_vAlignedFree16(p);
    } else if (p->m_ucKind == PHY_C_ucLightBlock) {
        auto* l = reinterpret_cast<PHY_st_LightBlock*>(p);
        PHY_fn_vReleaseLinkRecord(l->m_pstLink);
        ENG_fn_vAlignedFree16(l);
    }
}

void PHY_fn_vSetDynamicsMatrix(PHY_st_Component* p, MTH_st_Matrix*)
{
    // The bodies follow the object's placement wherever it lives: the next
    // fetch step pushes the pose again.
    if (p && p->m_ucKind == PHY_C_ucFullComponent)
        p->m_stInstances.m_ucPoseDirty = 1;
}

void PHY_fn_vSetDynamicsPosition(MTH_st_Vector3*, PHY_st_Component* p)
{
    if (p && p->m_ucKind == PHY_C_ucFullComponent)
        p->m_stInstances.m_ucPoseDirty = 1;
}
