#include "engine/physics/phy_dynamics.h"

#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_description.h"
#include "trov/core/trov_memory.h"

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
