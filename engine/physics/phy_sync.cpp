/*
 * Carries poses between game objects and their physics bodies in two passes around the simulation
 * step. Going in, a dirty pose is queued as commands for the bodies and shapes that follow the
 * object; coming out, the results are fetched, queued commands replayed and the poses of moving
 * bodies applied to their objects. The passes meet in the dirty flag, the sleep bits of the body
 * records, the command queue and the world's mark for changed actors. Emptying the contact lists
 * must come before the fetch, and write-back after the replay.
 */
#include "engine/physics/phy_sync.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_controllers.h"
#include "engine/physics/phy_convert.h"
#include "engine/physics/phy_instances.h"
#include "engine/physics/phy_joints.h"
#include "engine/physics/phy_queries.h"
#include "engine/physics/phy_ragdoll.h"
#include "engine/physics/phy_zone_shapes.h"
#include "engine/world/col_body_poses.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"

#include <cstring>

namespace {

// State flag: the object keeps its own pose whatever its bodies do.
constexpr u16 kStateNoWriteBack = 0x4000;

// Gives the component only if the object is flagged for dynamics, has one, and it is of the full
// kind; the walks below skip objects that give null.
PHY_st_Component* ComponentOf(GAO_st_GameObject* o)
{
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulDynamics) || !o->m_pstDynamics)
        return nullptr;
    return o->m_pstDynamics->m_ucKind == PHY_C_ucFullComponent ? o->m_pstDynamics : nullptr;
}

// One array is enough to count as instantiated, so PHY_fn_pEnsureInstances does not build a second
// set over a partial one.
bool AnyInstances(const PHY_st_Instances& s) { return s.m_ppBodies || s.m_ppShapes || s.m_ppJoints; }

// One any-hit ray lets the scene take in actors made or released since the
// last query.
void SettleActors(PHY_st_World* w)
{
    // Without a change since the last ray there is nothing to take in, and the query is saved.
    // Both callers hold the query locks here.
    if (!w->m_ucActorsChanged)
        return;
    const MTH_st_Vector3 stDirection{0, 0, 1}, stOrigin{0, 0, 0};
    PHY_fn_bRaycastAny(&stDirection, &stOrigin, 0);
    w->m_ucActorsChanged = 0;
}

// Runtime poses go through the engine's matrix form because that is what the pose command takes.
void QueuePose(const PHY_st_BodyRecord* b, const NxMat34& m)
{
    MTH_st_Matrix e;
    PHY_fn_vToEngine(m, &e);
    PHY_fn_lSetActorPose(b, &e);
}

// A body of a matrix-mode joint follows its partner: the second actor takes
// the first's pose times the relative matrix, the first the second's pose
// times the relative rotation's inverse.
void FollowFixedJoint(const PHY_st_Instances* s, const PHY_st_Configuration* c, const PHY_st_BodyRecord* b)
{
    // The first live matrix-mode joint that holds this body settles the matter; later ones are not
    // looked at, even if the partner turns out to have no actor.
    for (u32 i = 0; s->m_ppJoints && i < c->m_ucJointCount; ++i) {
        const PHY_st_JointRecord* r = s->m_ppJoints[i];
        if (!PHY_fn_bJointIsLive(r) || !r->m_ucMatrixMode)
            continue;
        const PHY_st_BodyRecord* a0 = PHY_fn_pGetJointActor0(r);
        const PHY_st_BodyRecord* a1 = PHY_fn_pGetJointActor1(r);
        if (a0 != b && a1 != b)
            continue;
        const NxMat34 rel = PHY_fn_stToRuntime(r->m_stRelative);
        if (a1 == b && a0 && a0->m_pActor) {
            QueuePose(b, a0->m_pActor->getGlobalPose() * rel);
        } else if (a0 == b && a1 && a1->m_pActor) {
            const NxMat34 pose = a1->m_pActor->getGlobalPose();
            // A rotation's transpose is its inverse, so no general inversion is needed.
            QueuePose(b, NxMat34(pose.M * rel.M.transposed(), pose.t));
        }
        return;
    }
}

// Hands the world through the walk's untyped user pointer.
struct FetchPass {
    WOR_st_World* pWorld;
};

}  // namespace

// One shared bit suffices: object mask 6 against layer mask 4 passes, 6 against 1 does not. A mask
// of 0 takes part in no layer.
bool PHY_fn_bInActiveLayers(const WOR_st_World* pWorld, const GAO_st_GameObject* o)
{
    return pWorld && o && (o->m_ulMask & pWorld->m_ulLayerMask) != 0;
}

// ---------------------------------------------------------------- Dynamics Update
void PHY_fn_vUpdateObjects(WOR_st_World* pWorld)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!w || !pWorld)
        return;
    // Taken after the early return, so each path that enters the locks also leaves them.
    PHY_fn_vEnterAllQueryLocks();
    WOR_fn_vForEachInCategoryOf(
        pWorld, 1,
        [](GAO_st_GameObject* o, void* pUser) {
            if (!PHY_fn_bInActiveLayers(static_cast<WOR_st_World*>(pUser), o))
                return;
            if (PHY_st_Component* p = ComponentOf(o))
                PHY_fn_vPushObjectState(p, o);
        },
        pWorld);
    // Done inside the locks and after the walk, so that actors changed up to here are covered by
    // the one ray.
    SettleActors(w);
    PHY_fn_vLeaveAllQueryLocks();
}

// Body flags are refreshed on each call; poses move only while the dirty flag is set.
// PHY_fn_pPrepareBodies reads that flag itself, so it has to run before the flag is cleared.
void PHY_fn_vPushObjectState(PHY_st_Component* p, GAO_st_GameObject* o)
{
    if (!p || p->m_ucKind != PHY_C_ucFullComponent)
        return;
    PHY_st_Instances& s = p->m_stInstances;
    if (p->m_pstDescription)
        PHY_fn_pPrepareBodies(p->m_pstDescription, &s, o);
    if (!s.m_ucPoseDirty)
        return;
    if (s.m_pRagdoll)
        PHY_fn_vPrepareRagdoll(static_cast<PHY_st_Ragdoll*>(s.m_pRagdoll), o);
    // With neither instances nor a ragdoll nobody received the pose, so it stays dirty until there
    // is something to push it to.
    if (AnyInstances(s) || s.m_pRagdoll)
        s.m_ucPoseDirty = 0;
}

// Moves last time's sleeping bit to the was-sleeping bit and sets the present state. A body that
// has just woken thus shows was-sleeping and, if it collides, awake; one still asleep shows
// was-sleeping and sleeping.
void PHY_fn_vRefreshBodyFlags(const PHY_st_Description* d, PHY_st_Instances* s)
{
    const PHY_st_Configuration* c = PHY_fn_pstCurrentConfiguration(d, s);
    for (u32 k = 0; c && s->m_ppBodies && k < c->m_ucBodyCount; ++k) {
        PHY_st_BodyRecord* b = s->m_ppBodies[k];
        if (!b)
            continue;
        NxActor* a = b->m_pActor;
        const bool bSleeping = a && a->isSleeping();
        u8 f = static_cast<u8>(b->m_ucFlags & ~(PHY_C_ucBodyWasSleeping | PHY_C_ucBodySleeping | PHY_C_ucBodyAwake));
        // Reads the record, not f, from which the old sleeping bit is already gone.
        if (b->m_ucFlags & PHY_C_ucBodySleeping)
            f |= PHY_C_ucBodyWasSleeping;
        if (bSleeping)
            f |= PHY_C_ucBodySleeping;
        // Awake is not the mere opposite of sleeping: a body with collision disabled, or without
        // an actor, has neither bit.
        if (a && !a->readActorFlag(NX_AF_DISABLE_COLLISION) && !bSleeping)
            f |= PHY_C_ucBodyAwake;
        b->m_ucFlags = f;
    }
}

PHY_st_Instances* PHY_fn_pPrepareBodies(const PHY_st_Description* d, PHY_st_Instances* s, GAO_st_GameObject* o)
{
    const PHY_st_Configuration* c = PHY_fn_pstCurrentConfiguration(d, s);
    if (!c || !c->m_ucBodyCount || !s->m_ppBodies)
        return s;
    PHY_fn_vRefreshBodyFlags(d, s);
    if (s->m_ucPoseDirty) {
        for (u32 k = 0; k < c->m_ucBodyCount; ++k) {
            const PHY_st_BodyRecord* b = s->m_ppBodies[k];
            // Free bodies are left out, as the simulation owns their pose and a push would throw
            // them back to the object.
            if (b && !(b->m_ucFlags & PHY_C_ucBodyFree))
                PHY_fn_vPushBodyPose(&c->m_pstBodies[k], o, b);
        }
        if (o)
            PHY_fn_vPushShapePoses(s, o, c);
    }
    return s;
}

// An active object sends its attach matrix; for an inactive or missing one the actor's cell goes
// out alone under another command.
void PHY_fn_vPushBodyPose(const PHY_st_BodyEntry* e, const GAO_st_GameObject* o, const PHY_st_BodyRecord* b)
{
    if (!b || !b->m_pActor)
        return;
    if (o && (o->m_ucActivityFlags & GAO_C_ucActive)) {
        MTH_st_Matrix m;
        COL_fn_vGetZoneAttachMatrix(&m, e, o);
        PHY_fn_lSetActorPose(b, &m);
        return;
    }
    const u32 ulActor = Trov::PointerToCell(b->m_pActor);
    PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 40, &ulActor, 4);
}

void PHY_fn_vPushShapePoses(const PHY_st_Instances* s, const GAO_st_GameObject* o, const PHY_st_Configuration* c)
{
    if (!s || !o || !c || !s->m_ppShapes)
        return;
    MTH_st_Matrix stPlacement;
    // A zeroed entry stands in for a configured body, because the object's placement is wanted
    // once for all the shapes.
    PHY_st_BodyEntry stEntry{};
    COL_fn_vGetZoneAttachMatrix(&stPlacement, &stEntry, o);
    for (u32 k = 0; k < c->m_ucShapeCount; ++k) {
        const PHY_st_ShapeRecord* r = s->m_ppShapes[k];
        // The record carries the index of its entry, which need not equal k, so it is checked
        // before use.
        if (!r || r->m_ucShapeIndex >= c->m_ucShapeCount)
            continue;
        const PHY_st_ShapeEntry& e = c->m_pstShapes[r->m_ucShapeIndex];
        if (e.m_ucBone == 255)
            continue;
        MTH_st_Matrix m;
        MTH_fn_vSetIdentity(&m);
        // Shapes of the terrain body keep the identity and so end up at the object's placement
        // itself.
        if (e.m_ucBody != PHY_C_ucTerrainBody) {
            if (e.m_ucFlags & 1)
                COL_fn_lGetZoneSetMatrix(o, r->m_ucZoneSetIndex, &m);
            else
                COL_fn_lGetZoneMatrix(o, r->m_ucZoneListIndex, &m, true);
        }
        MTH_st_Matrix stWorld;
        // Zone matrix first, placement second: the zone's place in the object is carried into the
        // world.
        MTH_fn_vMulAffine(&m, &stPlacement, &stWorld);
        u32 aulArgs[17];
        aulArgs[0] = Trov::PointerToCell(r);
        std::memcpy(aulArgs + 1, &stWorld, 64);
        PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 17, aulArgs, sizeof aulArgs);
    }
}

// ---------------------------------------------------------------- Dynamics fetch after AI
void PHY_fn_vFetchAfterAI(WOR_st_World* pWorld, f32 fDt)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    PHY_st_CommandQueue* q = PHY_fn_pstGetCommandQueue();
    // Brings back the deferral mode saved earlier, even when there is no physics world.
    if (q)
        q->m_ucDeferred = q->m_ucSaved;
    if (!w)
        return;
    PHY_fn_vEnterAllQueryLocks();
    FetchPass stPass{pWorld};
    // The lists are emptied before the fetch, because the runtime calls the contact and trigger
    // reports from within it. The counts alone are reset; the memory stays for the next step.
    WOR_fn_vForEachInCategoryOf(
        pWorld, 0,
        [](GAO_st_GameObject* o, void* pUser) {
            if (!PHY_fn_bInActiveLayers(static_cast<FetchPass*>(pUser)->pWorld, o))
                return;
            PHY_st_Component* p = ComponentOf(o);
            if (!p)
                return;
            PHY_st_Instances& s = p->m_stInstances;
            if (s.m_stContacts.m_pstListA)
                s.m_stContacts.m_pstListA->m_ulCount = 0;
            if (s.m_stContacts.m_pstListB)
                s.m_stContacts.m_pstListB->m_ulCount = 0;
            if (s.m_pstTriggers)
                s.m_pstTriggers->m_ulCount = 0;
            s.m_stContacts.m_wLastMaterialKey = -1;
        },
        &stPass);
    // Waits for the step to finish. Without a running step there are no results to fetch.
    if (w->m_ucSimulating && w->m_pScene) {
        w->m_pScene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        w->m_ucSimulating = 0;
    }
    PHY_fn_vUpdateControllers(fDt);
    // The replay comes before the write-back below, so poses changed by queued commands are what
    // the objects receive.
    PHY_fn_vReplayCommands();
    WOR_fn_vForEachInCategoryOf(
        pWorld, 0,
        [](GAO_st_GameObject* o, void* pUser) {
            if (!PHY_fn_bInActiveLayers(static_cast<FetchPass*>(pUser)->pWorld, o) ||
                (o->m_ucActivityFlags & PHY_C_ucObjectLeaving))
                return;
            PHY_st_Component* p = ComponentOf(o);
            if (!p)
                return;
            // An object that keeps its own pose skips the write-back and the ragdoll, yet can
            // still get its instances below.
            if (!(o->m_uwStateFlags & kStateNoWriteBack)) {
                // Joints waiting for a rebuild hold the write-back off for this pass.
                if (AnyInstances(p->m_stInstances) && p->m_pstDescription && !(p->m_ucFlags & PHY_C_ucRebuildJoints))
                    PHY_fn_vWriteBackPoses(p->m_pstDescription, &p->m_stInstances, o);
                if (p->m_stInstances.m_pRagdoll)
                    PHY_fn_vUpdateRagdollState(static_cast<PHY_st_Ragdoll*>(p->m_stInstances.m_pRagdoll), o);
            }
            // Last in the visit, so fresh instances are not written back to the object in the same
            // pass.
            if (p->m_ucFlags & PHY_C_ucInstantiate)
                PHY_fn_pEnsureInstances(p, o);
        },
        &stPass);
    SettleActors(w);
    PHY_fn_vLeaveAllQueryLocks();
    w->m_fFrameTime = fDt;
}

// Lets the simulation drive the object: bodies that are static, kinematic, asleep or marked as not
// driving are passed over, and each other one applies its matrix through its own entry.
void PHY_fn_vWriteBackPoses(const PHY_st_Description* d, PHY_st_Instances* s, GAO_st_GameObject* o)
{
    const PHY_st_Configuration* c = PHY_fn_pstCurrentConfiguration(d, s);
    for (u32 k = 0; c && s->m_ppBodies && k < c->m_ucBodyCount; ++k) {
        const PHY_st_BodyRecord* b = s->m_ppBodies[k];
        NxActor* a = b ? b->m_pActor : nullptr;
        if (!a || (b->m_ucFlags & (PHY_C_ucBodyNeverDrives | PHY_C_ucBodySleeping)) || !a->isDynamic() ||
            a->readBodyFlag(NX_BF_KINEMATIC))
            continue;
        const PHY_st_BodyEntry& e = c->m_pstBodies[k];
        if (COL_fn_ucAttachMode(&e) != COL_C_ucAttachPlacement)
            FollowFixedJoint(s, c, b);
        MTH_st_Matrix m;
        PHY_fn_vGetActorMatrix(b, &m);
        COL_fn_lApplyBodyPose(&m, o, &e);
    }
}

// Safe to repeat: existing instances are returned as they are, after a pending joint rebuild. The
// rebuild flag is cleared only if there were instances to work on.
PHY_st_Instances* PHY_fn_pEnsureInstances(PHY_st_Component* p, GAO_st_GameObject* o)
{
    if (!p || !p->m_pstDescription)
        return nullptr;
    PHY_st_Instances& s = p->m_stInstances;
    if ((p->m_ucFlags & PHY_C_ucRebuildJoints) && AnyInstances(s)) {
        PHY_st_Configuration* c = const_cast<PHY_st_Configuration*>(PHY_fn_pstCurrentConfiguration(p->m_pstDescription, &s));
        for (u32 i = 0; c && i < c->m_ucJointCount; ++i)
            PHY_fn_vRebuildJoint(&s, static_cast<u8>(i), &c->m_pstJoints[i], o, c->m_ucBodyCount);
        p->m_ucFlags &= static_cast<u8>(~PHY_C_ucRebuildJoints);
    }
    // Tested again after the rebuild, as a component with no instances comes straight here.
    if (!AnyInstances(s))
        PHY_fn_vInstantiateConfiguration(p->m_pstDescription, &s, s.m_ucConfiguration, o);
    return &s;
}

// Leaves the dirty flag set, so the next PHY_fn_vUpdateObjects pushes the pose again and can bring
// the ragdoll along.
void PHY_fn_vPrepareDynamics(GAO_st_GameObject* pObject)
{
    if (!pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulDynamics) || !pObject->m_pstDynamics)
        return;
    PHY_st_Component* p = pObject->m_pstDynamics;
    if (p->m_ucKind == PHY_C_ucFullComponent && p->m_pstDescription)
        PHY_fn_pPrepareBodies(p->m_pstDescription, &p->m_stInstances, pObject);
}
