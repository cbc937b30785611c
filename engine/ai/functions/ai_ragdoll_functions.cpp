/*
 * Serves scripts that define physics groups and drive the ragdoll of the target object. The group
 * functions pass their arguments on to the physics side, while the ragdoll functions look up the
 * component and its ragdoll through the AI context on each call, so no pointer is kept between
 * calls. A ragdoll has to be created before the rest has anything to work on. Anchor, impulse,
 * rest threshold and contact test are only written into the ragdoll record here.
 */
#include "engine/ai/functions/ai_ragdoll_functions.h"

#include "engine/ai/ai_context.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_ragdoll.h"
#include "engine/world/gao_object.h"

namespace {

PHY_st_Component* TargetComponent()
{
    return PHY_fn_pstRagdollComponent(AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr);
}

PHY_st_Ragdoll* TargetRagdoll()
{
    PHY_st_Component* p = TargetComponent();
    // Null stands both for no component and for a component without a ragdoll; the callers treat
    // the two alike.
    return p ? static_cast<PHY_st_Ragdoll*>(p->m_stInstances.m_pRagdoll) : nullptr;
}

}  // namespace

u8 AI_fn_ucPhysGroupCreate(u32 ulJointCount)
{
    return PHY_fn_ucPhysGroupCreate(ulJointCount);
}

void AI_fn_vPhysGroupSelect(u32 ulGroup)
{
    PHY_fn_vPhysGroupSelect(ulGroup);
}

void AI_fn_vPhysGroupDeselect()
{
    PHY_fn_vPhysGroupSelect(PHY_C_ucNoGroup);
}

void AI_fn_vPhysGroupDefineJoint(u32 j, u32 ulType, u32 ulBoneA, u32 ulBoneB, const MTH_st_Vector3* pAxis)
{
    // The joint index goes on whole, but type and bones are cut to their low byte: bone 256 would
    // name bone 0.
    PHY_fn_vPhysGroupDefineJoint(j, u8(ulType), u8(ulBoneA), u8(ulBoneB), pAxis);
}

void AI_fn_vPhysGroupSetValues(u32 j, f32 fA, f32 fB, f32 fC)
{
    PHY_fn_vPhysGroupSetValues(j, fA, fB, fC);
}

void AI_fn_vPhysGroupSetSwing(u32 j, const MTH_st_Vector3* pSwingAxis, f32 fB, f32 fA, f32 fC, f32 fD)
{
    PHY_fn_vPhysGroupSetSwing(j, pSwingAxis, fB, fA, fC, fD);
}

void AI_fn_vRagdollCreate(u32 ulGroup)
{
    PHY_st_Component* p = TargetComponent();
    if (!p)
        return;
    // A second ragdoll would orphan the first one's actors and joints.
    if (auto* pOld = static_cast<PHY_st_Ragdoll*>(p->m_stInstances.m_pRagdoll)) {
        // Joints are released before the actors they connect, and the record is freed last because
        // both releases still take it.
        PHY_fn_vReleaseRagdollJoints(pOld);
        PHY_fn_vReleaseRagdollActors(pOld);
        PHY_fn_vFreeRagdoll(pOld);
        // Cleared before the new ragdoll is made, so the component does not hold the freed record
        // in between.
        p->m_stInstances.m_pRagdoll = nullptr;
    }
    p->m_stInstances.m_pRagdoll = PHY_fn_pNewRagdoll(u8(ulGroup));
}

void AI_fn_vRagdollSetAnchor(u32 ulZoneId)
{
    if (PHY_st_Ragdoll* r = TargetRagdoll()) {
        r->m_ucAnchorRequest = u8(ulZoneId);
        // The bone is set back to none, so that one left from an earlier anchor does not stand
        // beside the new request.
        r->m_ucAnchorBone = PHY_C_ucNoBone;
    }
}

void AI_fn_vRagdollRequestState(u32 ulState, bool bGravity, bool bFlag3, bool bFlag4)
{
    // The state is the low four bits: 0x14 asks for state 4.
    PHY_fn_vRequestRagdollState(TargetRagdoll(), u8(ulState & 0x0F), bGravity, bFlag3, bFlag4);
}

void AI_fn_vRagdollImpulse(const MTH_st_Vector3* pPoint, const MTH_st_Vector3* pImpulse, u32 ulBoneId)
{
    PHY_st_Ragdoll* r = TargetRagdoll();
    if (!r || !pPoint || !pImpulse)
        return;
    r->m_stImpulsePoint = *pPoint;
    r->m_stImpulse = *pImpulse;
    r->m_ucImpulseBone = u8(ulBoneId);
    // The ragdoll holds one impulse: a second call while the flag is still set replaces point,
    // impulse and bone, and does not add to them.
    r->m_ucFlags |= PHY_C_ucRagdollImpulsePending;
}

void AI_fn_vRagdollBoneBodyMatrix(MTH_st_Matrix* pOut, u32 ulBone)
{
    if (!pOut)
        return;
    const PHY_st_Ragdoll* r = TargetRagdoll();
    // The bone index is checked before the table is read; an index out of range ends as a null
    // body, like a missing ragdoll.
    const PHY_st_BodyRecord* b = r && ulBone < PHY_C_ulRagdollBones ? r->m_apstBodies[ulBone] : nullptr;
    PHY_fn_vGetActorMatrix(b, pOut);
}

void AI_fn_vRagdollSetRestThreshold(f32 fValue)
{
    if (PHY_st_Ragdoll* r = TargetRagdoll())
        r->m_fRestThreshold = fValue;
}

void AI_fn_vRagdollSetBoneMass(u32 ulBoneId, f32 fMass)
{
    PHY_fn_vSetRagdollBoneMass(TargetRagdoll(), u8(ulBoneId), fMass);
}

void AI_fn_vRagdollSetContactTest(bool bOn)
{
    if (PHY_st_Ragdoll* r = TargetRagdoll())
        r->m_ucFlags = bOn ? u8(r->m_ucFlags | PHY_C_ucRagdollContactTest)
                           : u8(r->m_ucFlags & ~PHY_C_ucRagdollContactTest);
}

bool AI_fn_bRagdollContact()
{
    const PHY_st_Ragdoll* r = TargetRagdoll();
    return r && (r->m_ucFlags & PHY_C_ucRagdollContactResult);
}

void AI_fn_vRagdollSetActorGroup(bool bOn)
{
    if (PHY_st_Ragdoll* r = TargetRagdoll())
        PHY_fn_vSetRagdollActorGroup(AI_g_pstContext->m_pstTargetObject, r, bOn);
}

bool AI_fn_bRagdollStarted()
{
    const PHY_st_Ragdoll* r = TargetRagdoll();
    return r && PHY_fn_ucRagdollCurrent(r) != PHY_C_ucRagdollNew;
}

void AI_fn_vRagdollSetInheritance(f32 fValue)
{
    if (PHY_st_Ragdoll* r = TargetRagdoll())
        r->m_fInheritance = fValue;
}
