/*
 * Holds the table of ragdoll joint definitions and runs a ragdoll through its states. The editing
 * functions work on one selected group of the table; a ragdoll refers to its group by number and
 * reads the joint count from it. The state byte keeps the current state in its low half and the
 * requested one in its high half: requests change only the high half, and the prepare and update
 * calls carry them out. Prepare binds, ends and releases, while update creates the actors and
 * joints, moves the skeleton and asks for release once an ending ragdoll has come to rest.
 */
#include "engine/physics/phy_ragdoll.h"

#include "engine/animation/ani_actor.h"
#include "engine/foundation/eng_clock.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_instances.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"
#include "platform/physx/physx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Shared by the joint setters below, which do nothing while no group is selected.
u8 s_ucSelected = PHY_C_ucNoGroup;

// Joint record j of the selected group, null when none may be edited.
PHY_st_PhysGroupJoint* SelectedJoint(u32 j, PHY_st_PhysGroup** ppGroup = nullptr)
{
    // The joint index is checked against the array size, not the group's joint count, so records
    // past the count can be written too.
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
    // Takes the lowest clear bit: with a used mask of 0x0005 the new group is 1 and the mask
    // becomes 0x0007. The group is not selected by this; editing it needs PHY_fn_vPhysGroupSelect.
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
    // An index out of range clears the selection instead of keeping the old one, so later edits
    // cannot land in the wrong group.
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
    // PHY_fn_ulRagdollBoneList skips joints without this bit. It also stops at the group's joint
    // count, which is not raised here: in a group created with 4 joints, a definition at index 6
    // adds no bones.
    g->m_uwJointMask = u16(g->m_uwJointMask | (1u << j));
}

void PHY_fn_vPhysGroupSetValues(u32 j, f32 fA, f32 fB, f32 fC)
{
    // Does not mark the joint as defined; that takes PHY_fn_vPhysGroupDefineJoint.
    if (PHY_st_PhysGroupJoint* r = SelectedJoint(j)) {
        r->m_fA = fA;
        r->m_fB = fB;
        r->m_fC = fC;
    }
}

void PHY_fn_vPhysGroupSetSwing(u32 j, const MTH_st_Vector3* pSwingAxis, f32 fB, f32 fA, f32 fC, f32 fD)
{
    // Takes B before A, unlike PHY_fn_vPhysGroupSetValues, and writes the same A, B and C fields,
    // so the later of the two calls wins.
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
    // The group is kept by number and looked up again at each use, so no pointer into the table is
    // held.
    r->m_ucGroup = ucGroup;
    r->m_ucState = PHY_C_ucRagdollNew;
    r->m_ucAnchorBone = PHY_C_ucNoBone;
    r->m_ucImpulseBone = PHY_C_ucNoBone;
    r->m_ucAnchorRequest = PHY_C_ucNoBone;
    // A starting value only; PHY_fn_vPrepareRagdoll replaces it with the clock's frame time.
    r->m_fFrameTime = 1.0f / 30.0f;
    r->m_fRestThreshold = 0.02f;
    r->m_fInheritance = 0.0f;
    return r;
}

void PHY_fn_vFreeRagdoll(PHY_st_Ragdoll* r)
{
    // Frees the block alone. The joints and actors it points to must be released before, joints
    // first.
    ENG_fn_vAlignedFree16(r);
}

bool PHY_fn_bClampRagdollVelocity(MTH_st_Vector3* v)
{
    // The limits are uneven along z, where falling may be much faster than rising: (8, 0, -60)
    // becomes (5, 0, -50) and returns true, while (1, 2, -20) is left alone.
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
        // Velocities within the limits are not written back to the runtime.
        if (PHY_fn_bClampRagdollVelocity(&m))
            a->setLinearVelocity(NxVec3{m.x, m.y, m.z});
    }
}

u32 PHY_fn_ulRagdollBoneList(u32 ulGroup, u8* pucIds, bool* pbTooMany)
{
    if (pbTooMany)
        *pbTooMany = false;
    const PHY_st_PhysGroup* g = PHY_fn_pstPhysGroup(ulGroup);
    if (!g || !pucIds)
        return 0;
    // Bones are listed in the order they are first named, B before A in each joint: joints (B 3, A
    // 1) and (B 5, A 3) give 3, 1, 5. A bone's place in this list, not its id, is its index in the
    // ragdoll's arrays. pucIds needs room for PHY_C_ulRagdollBones ids.
    u32 n = 0;
    // Returns false only for a new bone when the list is full; a bone already listed is accepted
    // even then.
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
        if (!Add(g->m_astJoints[j].m_ucBoneB) || !Add(g->m_astJoints[j].m_ucBoneA)) {
            if (pbTooMany)
                *pbTooMany = true;
            // Zero is also the result for a missing group, so pbTooMany is what tells the two
            // apart. The ids written so far are not to be used.
            return 0;
        }
    }
    return n;
}

namespace {

// Kinetic energy per mass: the linear part and the rotation about the
// actor's principal axes (taken as its own axes).
f32 EnergyPerMass(const NxActor* a)
{
    const f32 m = a->getMass();
    // Also catches a NaN mass. The result 0 counts such an actor as resting, so it cannot hold up
    // the end of the ragdoll.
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
    // A mass of 2 moving at 0.1 without turning gives 0.5 * 0.01 = 0.005.
    return 0.5f * (v.x * v.x + v.y * v.y + v.z * v.z) + 0.5f * fRot / m;
}

}  // namespace

bool PHY_fn_bRagdollAtRest(PHY_st_Ragdoll* r)
{
    if (!r)
        return false;
    // Scales with the frame time: the default 0.02 stays 0.02 at 1/30 second and becomes 0.01 at
    // 1/60.
    const f32 fThreshold = r->m_fRestThreshold * r->m_fFrameTime * 30.0f;
    bool bAll = true;
    for (u32 i = 0; i < PHY_C_ulRagdollBones; ++i) {
        NxActor* a = r->m_apActors[i];
        if (!a)
            continue;
        if (EnergyPerMass(a) < fThreshold) {
            // Done for a slow bone even while others still move, so calling this is more than a
            // test: it helps the ragdoll to settle. A ragdoll without actors counts as resting.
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
        // Once all bones rest, the flags of the spherical and revolute joints are cleared, which
        // switches off their optional parts such as limits and springs; the joints themselves stay
        // until release.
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
    // Cleared before anything else, so one request is used up by one call whatever comes of it.
    r->m_ucFlags = u8(r->m_ucFlags & ~PHY_C_ucRagdollImpulsePending);
    // An impulse aimed at one of the bones is located and not applied: where
    // it should go is not settled.
    if (r->m_ucImpulseBone != PHY_C_ucNoBone)
        for (u32 i = 0; i < r->m_ucBoneCount && i < PHY_C_ulRagdollBones; ++i)
            if (r->m_aucBoneIds[i] == r->m_ucImpulseBone)
                return;
    const NxVec3 p{r->m_stImpulsePoint.x, r->m_stImpulsePoint.y, r->m_stImpulsePoint.z};
    NxActor* pBest = nullptr;
    // A squared distance, so only actors less than 10000 units from the impulse point are
    // considered. At equal distance the first one is kept.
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
    // The result is the sine of the angle from g to f in the horizontal plane: g = (1, 0) and f =
    // (0, 1) give 1, swapping them gives -1. Opposite headings give 0, just as equal ones do. On
    // false the rate is left untouched.
    const f32 lf = std::sqrt(f->x * f->x + f->y * f->y);
    const f32 lg = std::sqrt(g->x * g->x + g->y * g->y);
    // A vertical row has no heading: normalising it would give NaN.
    if (!(lf > 1e-6f) || !(lg > 1e-6f))
        return false;
    *pfRate = (g->x / lg) * (f->y / lf) - (g->y / lg) * (f->x / lf);
    return true;
}

// ---------------------------------------------------------------- states
PHY_st_Component* PHY_fn_pstRagdollComponent(GAO_st_GameObject* o)
{
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulDynamics) || !o->m_pstDynamics)
        return nullptr;
    return o->m_pstDynamics->m_ucKind == PHY_C_ucFullComponent ? o->m_pstDynamics : nullptr;
}

namespace {

// The two setters replace one half of the state byte and keep the other, so a request can be
// recorded without disturbing the running state.
void SetCurrent(PHY_st_Ragdoll* r, u8 ucState) { r->m_ucState = u8((r->m_ucState & 0xF0) | (ucState & 0x0F)); }
void SetRequested(PHY_st_Ragdoll* r, u8 ucState) { r->m_ucState = u8((r->m_ucState & 0x0F) | (ucState << 4)); }

// The four steps of a simulated ragdoll.
void FollowActors(PHY_st_Ragdoll* r, GAO_st_GameObject* o)
{
    // The bones are written from the bodies first. The impulse comes last, so the clamp of this
    // call does not cut the speed it gives.
    PHY_fn_vRagdollToBones(r, o);
    PHY_fn_vFollowRagdoll(r, o);
    PHY_fn_vClampRagdollVelocities(r);
    PHY_fn_vApplyRagdollImpulse(r);
}

}  // namespace

void PHY_fn_vRequestRagdollState(PHY_st_Ragdoll* r, u8 ucState, bool bGravity, bool bFlag3, bool bFlag4)
{
    if (!r)
        return;
    SetRequested(r, ucState);
    // The three option bits are cleared first, so a false argument turns an option off; the
    // remaining flags, such as a pending impulse, are kept.
    u8 f = u8(r->m_ucFlags & ~0x1C);
    if (bGravity)
        f |= PHY_C_ucRagdollGravity;
    if (bFlag3)
        f |= 0x08;
    if (bFlag4)
        f |= 0x10;
    r->m_ucFlags = f;
}

void PHY_fn_vPrepareRagdoll(PHY_st_Ragdoll* r, GAO_st_GameObject* o)
{
    if (!r)
        return;
    r->m_fFrameTime = ENG_fn_pdGetClock()->m_fGameFrameTime;
    // Acts only when request and current state differ. A request for the simulated state falls to
    // the default here and is carried out by PHY_fn_vUpdateRagdollState.
    const u8 ucRequested = PHY_fn_ucRagdollRequested(r);
    if (ucRequested != PHY_fn_ucRagdollCurrent(r)) {
        switch (ucRequested) {
        case PHY_C_ucRagdollBound:
            // When binding fails the current state stays as it was, so the request is tried again
            // at the next call.
            if (PHY_fn_bBindRagdoll(r, o))
                SetCurrent(r, PHY_C_ucRagdollBound);
            break;
        case PHY_C_ucRagdollEnding:
            // Only a simulated ragdoll can be brought to rest; in any other state the request is
            // withdrawn.
            if (PHY_fn_ucRagdollCurrent(r) == PHY_C_ucRagdollSimulated)
                SetCurrent(r, PHY_C_ucRagdollEnding);
            else
                SetRequested(r, PHY_C_ucRagdollNew);
            break;
        case PHY_C_ucRagdollReleased:
            // Joints go before the actors they connect, so that none is released after its bodies
            // are gone.
            PHY_fn_vReleaseRagdollJoints(r);
            PHY_fn_vReleaseRagdollActors(r);
            SetCurrent(r, PHY_C_ucRagdollReleased);
            break;
        default: break;
        }
    }
    // Tested after the switch, so a ragdoll bound in this very call already drives its bodies.
    if (PHY_fn_ucRagdollCurrent(r) == PHY_C_ucRagdollBound)
        PHY_fn_vDriveBodiesFromBones(o, r);
}

void PHY_fn_vUpdateRagdollState(PHY_st_Ragdoll* r, GAO_st_GameObject* o)
{
    if (!r)
        return;
    // Done before the state can change below, so the test uses the shapes of the current state.
    if (r->m_ucFlags & PHY_C_ucRagdollContactTest) {
        if (PHY_fn_ulRagdollContactMask(r))
            r->m_ucFlags |= PHY_C_ucRagdollContactResult;
        else
            r->m_ucFlags = u8(r->m_ucFlags & ~PHY_C_ucRagdollContactResult);
    }
    const u8 ucCurrent = PHY_fn_ucRagdollCurrent(r);
    if (ucCurrent == PHY_C_ucRagdollSimulated) {
        // Keeps the animation off the skeleton the ragdoll now writes; only
        // a reset of the actor takes it back.
        if (o && (o->m_ulIdentityFlags & GAO_C_ulActor) && o->m_pstActor)
            o->m_pstActor->m_ucStateBits |= ANI_C_ucActorHeld;
        FollowActors(r, o);
    } else if (ucCurrent == PHY_C_ucRagdollEnding) {
        FollowActors(r, o);
        // Only a request is made; the actors stay until the next PHY_fn_vPrepareRagdoll releases
        // them.
        if (PHY_fn_bRagdollAtRest(r))
            SetRequested(r, PHY_C_ucRagdollReleased);
    }
    if (PHY_fn_ucRagdollRequested(r) != PHY_fn_ucRagdollCurrent(r) &&
        PHY_fn_ucRagdollRequested(r) == PHY_C_ucRagdollSimulated) {
        // Actors come first because the joints connect them.
        PHY_fn_vCreateRagdollActors(r, o);
        PHY_fn_vCreateRagdollJoints(o, r);
        // Puts 1 in both halves, so request and current state agree and the next update does not
        // create the actors again.
        r->m_ucState = 0x11;
    }
}

void PHY_fn_vReleaseRagdollJoints(PHY_st_Ragdoll* r)
{
    if (!r)
        return;
    PHY_st_World* w = PHY_fn_pstGetWorld();
    const PHY_st_PhysGroup* g = PHY_fn_pstPhysGroup(r->m_ucGroup);
    const u32 n = g ? std::min<u32>(g->m_ucJointCount, PHY_C_ulGroupJoints) : 0;
    for (u32 j = 0; j < n; ++j)
        if (r->m_apJoints[j] && w && w->m_pScene)
            w->m_pScene->releaseJoint(*r->m_apJoints[j]);
    // Cleared even without a scene to release from, so no stale joint pointer is left and a second
    // call does nothing.
    std::fill(std::begin(r->m_apJoints), std::end(r->m_apJoints), nullptr);
}

void PHY_fn_vReleaseRagdollActors(PHY_st_Ragdoll* r)
{
    if (!r)
        return;
    // Iterates by reference so that the array slot itself becomes null.
    for (NxActor*& a : r->m_apActors) {
        if (!a)
            continue;
        if (a->getNbShapes())
            if (auto* s = static_cast<PHY_st_ShapeRecord*>(a->getShapes()[0]->userData)) {
                // The shape lets go of its record before that is released, so nothing can reach
                // the record through the shape. The shape is fetched through the actor, so this
                // must come before the body is released.
                a->getShapes()[0]->userData = nullptr;
                PHY_fn_vReleaseShapeRecord(s);
            }
        if (auto* b = static_cast<PHY_st_BodyRecord*>(a->userData))
            PHY_fn_vReleaseBody(b);
        a = nullptr;
    }
}

namespace {

// The shape a bone tests contacts with in the ragdoll's current state.
NxShape* ContactShape(const PHY_st_Ragdoll* r, u32 i)
{
    switch (PHY_fn_ucRagdollCurrent(r)) {
    // A bound ragdoll tests with the shapes in its shape records, a simulated or ending one with
    // the first shape of its own actors. In other states there is no shape, and the contact mask
    // is 0.
    case PHY_C_ucRagdollBound: return r->m_apstShapes[i] ? r->m_apstShapes[i]->m_pShape : nullptr;
    case PHY_C_ucRagdollSimulated:
    case PHY_C_ucRagdollEnding: {
        const NxActor* a = r->m_apActors[i];
        return a && a->getNbShapes() ? a->getShapes()[0] : nullptr;
    }
    default: return nullptr;
    }
}

}  // namespace

u32 PHY_fn_ulRagdollContactMask(const PHY_st_Ragdoll* r)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!r || !w || !w->m_pScene)
        return 0;
    NxGroupsMask stMask;
    stMask.bits2 = 2;
    u32 ulMask = 0;
    // Bit i stands for the bone at index i of the ragdoll, not for its id: contacts at indices 0
    // and 3 give 9. Shapes other than spheres and capsules set no bit.
    for (u32 i = 0; i < r->m_ucBoneCount && i < PHY_C_ulRagdollBones; ++i) {
        NxShape* s = ContactShape(r, i);
        if (!s)
            continue;
        NxU32 n = 0;
        if (NxSphereShape* p = s->isSphere()) {
            NxSphere stSphere;
            stSphere.center = p->getGlobalPosition();
            stSphere.radius = p->getRadius();
            // No buffer or callback is passed, as only a count other than zero matters.
            n = w->m_pScene->overlapSphereShapes(stSphere, NX_ALL_SHAPES, 0, nullptr, nullptr, 0xFFFFFFFF, &stMask);
        } else if (NxCapsuleShape* c = s->isCapsule()) {
            // The capsule's axis is its local y.
            const NxMat34 m = c->getGlobalPose();
            // The height is the distance between the two end centres: with height 2, a centre at z
            // = 5 and an upright axis, they lie at z = 4 and z = 6.
            const NxVec3 stHalf = m.M.getColumn(1) * (0.5f * c->getHeight());
            NxCapsule stCapsule;
            stCapsule.p0 = m.t - stHalf;
            stCapsule.p1 = m.t + stHalf;
            stCapsule.radius = c->getRadius();
            n = w->m_pScene->overlapCapsuleShapes(stCapsule, NX_ALL_SHAPES, 0, nullptr, nullptr, 0xFFFFFFFF, &stMask);
        }
        if (n)
            ulMask |= 1u << i;
    }
    return ulMask;
}

void PHY_fn_vSetRagdollBoneMass(PHY_st_Ragdoll* r, u8 ucBoneId, f32 fMass)
{
    if (!r)
        return;
    for (u32 i = 0; i < r->m_ucBoneCount && i < PHY_C_ulRagdollBones; ++i)
        if (r->m_aucBoneIds[i] == ucBoneId) {
            if (r->m_apActors[i]) {
                // The change goes through the command queue and is not made here, so the new mass
                // cannot be read back at once. The mass travels as its raw bits beside the actor's
                // cell. A bone without an actor is skipped.
                const u32 aul[2] = {Trov::PointerToCell(r->m_apActors[i]), std::bit_cast<u32>(fMass)};
                PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 25, aul, sizeof aul);
            }
            return;
        }
}

void PHY_fn_vSetRagdollActorGroup(GAO_st_GameObject* o, PHY_st_Ragdoll* r, bool bOn)
{
    PHY_st_Component* p = PHY_fn_pstRagdollComponent(o);
    // Without a full component the ragdoll's actors are left alone as well.
    if (!p)
        return;
    PHY_st_Instances& s = p->m_stInstances;
    if (bOn) {
        const PHY_st_Configuration* c = PHY_fn_pstCurrentConfiguration(p->m_pstDescription, &s);
        // With no current configuration or no bodies the count is 0, so the body array is not
        // walked.
        PHY_fn_vSetContactMode(&s.m_stContacts, 3, s.m_ppBodies, c && s.m_ppBodies ? c->m_ucBodyCount : 0);
    } else {
        PHY_fn_vClearContactLists(&s, p->m_pstDescription, &s.m_stContacts);
    }
    // A null ragdoll is allowed: only the component's contacts change then. The actors' group, 2
    // for on and 1 for off, is queued like the mass above.
    for (u32 i = 0; r && i < PHY_C_ulRagdollBones; ++i)
        if (r->m_apActors[i]) {
            const u32 aul[2] = {Trov::PointerToCell(r->m_apActors[i]), bOn ? 2u : 1u};
            PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 47, aul, sizeof aul);
        }
}
