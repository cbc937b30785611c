#include "engine/physics/phy_dynamics.h"

#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_description.h"
#include "trov/core/trov_memory.h"

#include <cstring>

// The instances of a component: what its configuration made and the static
// body its static shapes share. Joints and ragdolls come with their own
// release; this one lets go of the records it can own here.
void PHY_fn_vReleaseActors(PHY_st_Component* p)
{
    if (!p || p->m_ucKind != PHY_C_ucFullComponent)
        return;
    PHY_st_Instances& s = p->m_stInstances;
    const PHY_st_Description* d = p->m_pstDescription;
    const PHY_st_Configuration* c =
        d && s.m_ucConfiguration < d->m_ucConfigurationCount ? &d->m_pstConfigurations[s.m_ucConfiguration] : nullptr;
    if (s.m_ppShapes) {
        for (u32 i = 0; c && i < c->m_ucShapeCount; ++i)
            if (PHY_st_ShapeRecord* r = s.m_ppShapes[i]) {
                s.m_ppShapes[i] = nullptr;
                PHY_fn_vReleaseShapeRecord(r);
            }
        ENG_fn_vAlignedFree16(s.m_ppShapes);
        s.m_ppShapes = nullptr;
    }
    if (s.m_ppBodies) {
        for (u32 i = 0; c && i < c->m_ucBodyCount; ++i)
            if (PHY_st_BodyRecord* b = s.m_ppBodies[i]) {
                s.m_ppBodies[i] = nullptr;
                PHY_fn_vReleaseBody(b);
            }
        ENG_fn_vAlignedFree16(s.m_ppBodies);
        s.m_ppBodies = nullptr;
    }
    if (s.m_pstExtraBody) {
        PHY_fn_vReleaseBody(s.m_pstExtraBody);
        s.m_pstExtraBody = nullptr;
    }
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
        l->m_pstLink = src->m_pstLink;
        if (l->m_pstLink)
            ++l->m_pstLink->m_uwRefCount;
        return reinterpret_cast<PHY_st_Component*>(l);
    }
    return nullptr;
}

void PHY_fn_vFreeDynamics(void*, PHY_st_Component* p)
{
    if (!p)
        return;
    if (p->m_ucKind == PHY_C_ucFullComponent) {
        if (p->m_pstDescription)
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
