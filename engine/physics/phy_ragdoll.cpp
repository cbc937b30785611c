#include "engine/physics/phy_ragdoll.h"

#include "trov/core/trov_memory.h"
#include "platform/physx/physx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

u8 s_ucSelected = PHY_C_ucNoGroup;

// Joint record j of the selected group, null when none may be edited.
PHY_st_PhysGroupJoint* SelectedJoint(u32 j, PHY_st_PhysGroup** ppGroup = nullptr)
{
    PHY_st_PhysGroup* g = PHY_fn_pstPhysGroup(s_ucSelected);
    if (!g || j >= PHY_C_ulGroupJoints)
        return nullptr;
    if (ppGroup)
        *ppGroup = g;
    return &g->m_astJoints[j];
}

}  // namespace

PHY_st_PhysGroup* PHY_fn_pstPhysGroup(u32 ulGroup)
{
    PHY_st_PhysGroupTable* t = PHY_fn_pstGetPhysGroupTable();
    return t && ulGroup < PHY_C_ulPhysGroups ? &t->m_astGroups[ulGroup] : nullptr;
}

u8 PHY_fn_ucPhysGroupCreate(u32 ulJointCount)
{
    PHY_st_PhysGroupTable* t = PHY_fn_pstGetPhysGroupTable();
    if (!t)
        return PHY_C_ucNoGroup;
    for (u8 i = 0; i < PHY_C_ulPhysGroups; ++i)
        if (!(t->m_uwUsedMask & (1u << i))) {
            t->m_uwUsedMask = u16(t->m_uwUsedMask | (1u << i));
            // The steps visit this many records: never more than there are.
            t->m_astGroups[i].m_ucJointCount = u8(std::min<u32>(ulJointCount, PHY_C_ulGroupJoints));
            return i;
        }
    return PHY_C_ucNoGroup;
}

void PHY_fn_vPhysGroupSelect(u32 ulGroup)
{
    s_ucSelected = ulGroup < PHY_C_ulPhysGroups ? u8(ulGroup) : PHY_C_ucNoGroup;
}

u8 PHY_fn_ucPhysGroupSelected()
{
    return s_ucSelected;
}

void PHY_fn_vPhysGroupDefineJoint(u32 j, u8 ucType, u8 ucBoneA, u8 ucBoneB, const MTH_st_Vector3* pAxis)
{
    PHY_st_PhysGroup* g = nullptr;
    PHY_st_PhysGroupJoint* r = SelectedJoint(j, &g);
    if (!r)
        return;
    r->m_ucType = ucType;
    r->m_ucBoneA = ucBoneA;
    r->m_ucBoneB = ucBoneB;
    r->m_stAxis = pAxis ? *pAxis : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
    g->m_uwJointMask = u16(g->m_uwJointMask | (1u << j));
}

void PHY_fn_vPhysGroupSetValues(u32 j, f32 fA, f32 fB, f32 fC)
{
    if (PHY_st_PhysGroupJoint* r = SelectedJoint(j)) {
        r->m_fA = fA;
        r->m_fB = fB;
        r->m_fC = fC;
    }
}

void PHY_fn_vPhysGroupSetSwing(u32 j, const MTH_st_Vector3* pSwingAxis, f32 fB, f32 fA, f32 fC, f32 fD)
{
    if (PHY_st_PhysGroupJoint* r = SelectedJoint(j)) {
        r->m_stSwingAxis = pSwingAxis ? *pSwingAxis : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
        r->m_fB = fB;
        r->m_fA = fA;
        r->m_fC = fC;
        r->m_fD = fD;
    }
}

PHY_st_Ragdoll* PHY_fn_pNewRagdoll(u8 ucGroup)
{
    auto* r = static_cast<PHY_st_Ragdoll*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_Ragdoll)));
    if (!r)
        return nullptr;
    // Null arrays, zero previous positions and rest angles, no bone.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->m_ucGroup = ucGroup;
    r->m_ucState = PHY_C_ucRagdollNew;
    r->m_ucAnchorBone = PHY_C_ucNoBone;
    r->m_ucImpulseBone = PHY_C_ucNoBone;
    r->m_ucAnchorRequest = PHY_C_ucNoBone;
    r->m_fFrameTime = 1.0f / 30.0f;
    r->m_fRestThreshold = 0.02f;
    r->m_fInheritance = 0.0f;
    return r;
}

void PHY_fn_vFreeRagdoll(PHY_st_Ragdoll* r)
{
    ENG_fn_vAlignedFree16(r);
}

bool PHY_fn_bClampRagdollVelocity(MTH_st_Vector3* v)
{
    const MTH_st_Vector3 c{std::clamp(v->x, -5.0f, 5.0f), std::clamp(v->y, -5.0f, 5.0f),
                           std::clamp(v->z, -50.0f, 7.0f)};
    if (c.x == v->x && c.y == v->y && c.z == v->z)
        return false;
    *v = c;
    return true;
}

void PHY_fn_vClampRagdollVelocities(PHY_st_Ragdoll* r)
{
    if (!r)
        return;
    for (NxActor* a : r->m_apActors) {
        if (!a)
            continue;
        const NxVec3 v = a->getLinearVelocity();
        MTH_st_Vector3 m{v.x, v.y, v.z};
        if (PHY_fn_bClampRagdollVelocity(&m))
            a->setLinearVelocity(NxVec3{m.x, m.y, m.z});
    }
}

u32 PHY_fn_ulRagdollBoneList(u32 ulGroup, u8* pucIds)
{
    const PHY_st_PhysGroup* g = PHY_fn_pstPhysGroup(ulGroup);
    if (!g || !pucIds)
        return 0;
    u32 n = 0;
    auto Add = [&](u8 ucId) {
        for (u32 k = 0; k < n; ++k)
            if (pucIds[k] == ucId)
                return true;
        if (n == PHY_C_ulRagdollBones)
            return false;
        pucIds[n++] = ucId;
        return true;
    };
    const u32 ulCount = std::min<u32>(g->m_ucJointCount, PHY_C_ulGroupJoints);
    for (u32 j = 0; j < ulCount; ++j) {
        if (!(g->m_uwJointMask & (1u << j)))
            continue;
        // Sixteen joints can name seventeen bones: such a group makes no ragdoll.
        if (!Add(g->m_astJoints[j].m_ucBoneB) || !Add(g->m_astJoints[j].m_ucBoneA))
            return 0;
    }
    return n;
}

namespace {

// Kinetic energy per mass: the linear part and the rotation about the
// actor's principal axes (taken as its own axes).
f32 EnergyPerMass(const NxActor* a)
{
    const f32 m = a->getMass();
    if (!(m > 0.0f))
        return 0.0f;
    const NxVec3 v = a->getLinearVelocity();
    const NxVec3 w = a->getAngularVelocity();
    const NxMat33 r = a->getGlobalOrientation();
    const NxVec3 i = a->getMassSpaceInertiaTensor();
    f32 fRot = 0.0f;
    const f32 afI[3] = {i.x, i.y, i.z};
    for (int k = 0; k < 3; ++k) {
        // The angular velocity along the body's axis k (column k of r).
        const NxVec3 c = r.getColumn(k);
        const f32 wk = w.x * c.x + w.y * c.y + w.z * c.z;
        fRot += afI[k] * wk * wk;
    }
    return 0.5f * (v.x * v.x + v.y * v.y + v.z * v.z) + 0.5f * fRot / m;
}

}  // namespace

bool PHY_fn_bRagdollAtRest(PHY_st_Ragdoll* r)
{
    if (!r)
        return false;
    const f32 fThreshold = r->m_fRestThreshold * r->m_fFrameTime * 30.0f;
    bool bAll = true;
    for (u32 i = 0; i < PHY_C_ulRagdollBones; ++i) {
        NxActor* a = r->m_apActors[i];
        if (!a)
            continue;
        if (EnergyPerMass(a) < fThreshold) {
            a->setLinearDamping(1.0f);
            a->setAngularDamping(1.0f);
        } else {
            bAll = false;
        }
    }
    if (!bAll)
        return false;
    const PHY_st_PhysGroup* g = PHY_fn_pstPhysGroup(r->m_ucGroup);
    const u32 ulJoints = g ? std::min<u32>(g->m_ucJointCount, PHY_C_ulGroupJoints) : 0;
    for (u32 j = 0; j < ulJoints; ++j) {
        NxJoint* p = r->m_apJoints[j];
        if (!p)
            continue;
        if (NxSphericalJoint* s = p->isSphericalJoint())
            s->setFlags(0);
        else if (NxRevoluteJoint* v = p->isRevoluteJoint())
            v->setFlags(0);
    }
    return true;
}

void PHY_fn_vApplyRagdollImpulse(PHY_st_Ragdoll* r)
{
    if (!r || !(r->m_ucFlags & PHY_C_ucRagdollImpulsePending))
        return;
    r->m_ucFlags = u8(r->m_ucFlags & ~PHY_C_ucRagdollImpulsePending);
    // An impulse aimed at one of the bones is located and not applied: where
    // it should go is not settled.
    if (r->m_ucImpulseBone != PHY_C_ucNoBone)
        for (u32 i = 0; i < r->m_ucBoneCount && i < PHY_C_ulRagdollBones; ++i)
            if (r->m_aucBoneIds[i] == r->m_ucImpulseBone)
                return;
    const NxVec3 p{r->m_stImpulsePoint.x, r->m_stImpulsePoint.y, r->m_stImpulsePoint.z};
    NxActor* pBest = nullptr;
    f32 fBest = 1.0e8f;
    for (NxActor* a : r->m_apActors) {
        if (!a)
            continue;
        const NxVec3 d = a->getGlobalPosition() - p;
        const f32 f = d.x * d.x + d.y * d.y + d.z * d.z;
        if (f < fBest) {
            fBest = f;
            pBest = a;
        }
    }
    if (pBest)
        pBest->addForceAtPos(NxVec3{r->m_stImpulse.x, r->m_stImpulse.y, r->m_stImpulse.z}, p, NX_IMPULSE, true);
}

bool PHY_fn_bFollowTurnRate(const MTH_st_Vector3* f, const MTH_st_Vector3* g, f32* pfRate)
{
    if (!f || !g || !pfRate)
        return false;
    const f32 lf = std::sqrt(f->x * f->x + f->y * f->y);
    const f32 lg = std::sqrt(g->x * g->x + g->y * g->y);
    // A vertical row has no heading: normalising it would give NaN.
    if (!(lf > 1e-6f) || !(lg > 1e-6f))
        return false;
    *pfRate = (g->x / lg) * (f->y / lf) - (g->y / lg) * (f->x / lf);
    return true;
}
