/*
 * Applies gameplay reads and changes to the bodies, shapes and joints of one physics component.
 * The calls first resolve the component's current configuration and instances through a guarded
 * view, so a missing or partial component gives a neutral answer. Body and shape changes are
 * mostly packed into command words and handed to the command queue, which may hold them until a
 * running step is over. Getters read the live objects directly, so a value set while the queue is
 * deferred shows only after the replay. Joint vectors and the linked controller's velocities are
 * written at once, outside the queue.
 */
#include "engine/physics/phy_component_ops.h"

#include "engine/animation/ani_actor.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_controllers.h"
#include "engine/physics/phy_convert.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_game_material.h"
#include "engine/physics/phy_instances.h"
#include "engine/physics/phy_joints.h"
#include "engine/physics/phy_sync.h"
#include "engine/world/gao_identity.h"
#include "engine/world/col_body_poses.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <bit>
#include <cstring>

namespace {

// Keeps the float's bit pattern instead of converting its value, because argument words are raw
// 32-bit cells: 1.0f travels as 0x3F800000, not as 1.
u32 W(f32 f) { return std::bit_cast<u32>(f); }
u32 Cell(const void* p) { return Trov::PointerToCell(p); }

// Takes the length in words and passes it on in bytes, so five words become a size of 20. The
// array may live on the caller's stack, since a deferred queue stores the words themselves.
void Queue(u32 ulId, const u32* pulArgs, u32 ulWords)
{
    PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), ulId, pulArgs, ulWords * 4);
}

NxActor* ActorOf(const PHY_st_BodyRecord* b) { return b ? b->m_pActor : nullptr; }

// Packs the two-word form shared by flag, damping and similar commands: the actor, then one raw
// word. A null record or a record without an actor queues nothing, so callers can pass the result
// of a failed lookup straight in.
void QueueWord(const PHY_st_BodyRecord* b, u32 ulId, u32 ulWord)
{
    if (NxActor* a = ActorOf(b)) {
        const u32 w[2] = {Cell(a), ulWord};
        Queue(ulId, w, 2);
    }
}

void QueueActor(const PHY_st_BodyRecord* b, u32 ulId)
{
    if (NxActor* a = ActorOf(b)) {
        const u32 w = Cell(a);
        Queue(ulId, &w, 1);
    }
}

void QueueVector(const PHY_st_BodyRecord* b, u32 ulId, const MTH_st_Vector3& v)
{
    if (NxActor* a = ActorOf(b)) {
        const u32 w[4] = {Cell(a), W(v.x), W(v.y), W(v.z)};
        Queue(ulId, w, 4);
    }
}

// Same layout as the plain vector form plus a fifth word with the force mode. Ids that take five
// words must come through here, since the replay advances by each id's fixed word count.
void QueueForce(const PHY_st_BodyRecord* b, u32 ulId, const MTH_st_Vector3& v)
{
    if (NxActor* a = ActorOf(b)) {
        const u32 w[5] = {Cell(a), W(v.x), W(v.y), W(v.z), NX_FORCE};
        Queue(ulId, w, 5);
    }
}

// Names the body record itself, not its actor, so the command is queued even when the record has
// no actor yet. The record's address sits in the stored words until the replay.
void QueueBody(const PHY_st_BodyRecord* b, u32 ulId, bool bOn)
{
    if (b) {
        const u32 w[2] = {Cell(b), bOn ? 1u : 0u};
        Queue(ulId, w, 2);
    }
}

// Fills all four argument words after the actor with the same mass value.
void QueueMass(const PHY_st_BodyRecord* b, f32 m)
{
    if (NxActor* a = ActorOf(b)) {
        const u32 w[5] = {Cell(a), W(m), W(m), W(m), W(m)};
        Queue(26, w, 5);
    }
}


// The guarded view of a component: its description's current configuration
// and its instances.
struct View {
    const PHY_st_Configuration* c = nullptr;
    PHY_st_Instances* s = nullptr;
    const PHY_st_Description* d = nullptr;
    explicit operator bool() const { return c != nullptr; }
};

// Only a full component with a description gets a configuration; otherwise the view tests false
// and its pointers must not be used. The const_cast lets read-only queries share this path with
// setters, so a const component does not stop its instances from being handed on as mutable.
View Of(const PHY_st_Component* p)
{
    View v;
    if (!p || p->m_ucKind != PHY_C_ucFullComponent || !p->m_pstDescription)
        return v;
    auto* s = const_cast<PHY_st_Instances*>(&p->m_stInstances);
    v.c = PHY_fn_pstCurrentConfiguration(p->m_pstDescription, s);
    v.s = s;
    v.d = p->m_pstDescription;
    return v;
}

// Calls f with the record, its slot index and the view. Empty slots are skipped without
// renumbering, so k still matches the configuration's body entry of the same index.
template <class F>
void ForEachBody(const PHY_st_Component* p, F f)
{
    View v = Of(p);
    if (!v || !v.s->m_ppBodies)
        return;
    for (u32 k = 0; k < v.c->m_ucBodyCount; ++k)
        if (PHY_st_BodyRecord* b = v.s->m_ppBodies[k])
            f(b, k, v);
}

// Checks the slot number against the current configuration's count, not against the length of the
// instance array. Null stands for a bad component, a number out of range and an empty slot alike.
PHY_st_BodyRecord* Body(const PHY_st_Component* p, u8 n)
{
    View v = Of(p);
    return v && v.s->m_ppBodies && n < v.c->m_ucBodyCount ? v.s->m_ppBodies[n] : nullptr;
}

PHY_st_ShapeRecord* Shape(const PHY_st_Component* p, u8 n)
{
    View v = Of(p);
    return v && v.s->m_ppShapes && n < v.c->m_ucShapeCount ? v.s->m_ppShapes[n] : nullptr;
}

PHY_st_JointRecord* Joint(const PHY_st_Component* p, u8 n)
{
    View v = Of(p);
    return v && v.s->m_ppJoints && n < v.c->m_ucJointCount ? v.s->m_ppJoints[n] : nullptr;
}

// Dynamic is tested first because body flags such as kinematic belong to dynamic actors only. A
// record without an actor counts as not moving.
bool Moving(const PHY_st_BodyRecord* b)
{
    NxActor* a = ActorOf(b);
    return a && a->isDynamic() && !a->readBodyFlag(NX_BF_KINEMATIC);
}

// The controller linked to the component, when it follows velocities.
PHY_st_Controller* VelocityController(const PHY_st_Component* p)
{
    PHY_st_Controller* c = p ? p->m_stInstances.m_pstController : nullptr;
    return c && (c->m_ulFlags & PHY_C_ulCtrlEnabled) ? c : nullptr;
}

// The walk of the mean velocity, angular velocity and mass.
enum class Quantity { Linear, Angular, Mass };

// A mass is returned in x so that the one walk can serve all three quantities. A body without an
// actor reads as zero.
MTH_st_Vector3 Value(const PHY_st_BodyRecord* b, Quantity q)
{
    NxActor* a = ActorOf(b);
    if (!a)
        return {0, 0, 0};
    switch (q) {
    case Quantity::Linear: return a->isDynamic() ? PHY_fn_stToEngine(a->getLinearVelocity()) : MTH_st_Vector3{0, 0, 0};
    case Quantity::Angular: return PHY_fn_stToEngine(a->getAngularVelocity());
    default: return {a->getMass(), 0, 0};
    }
}

// Averages the bodies that hang on bones, weighted by mass, but the first body that does not hang
// on a bone answers alone and whatever was summed before it is dropped. Example: masses 2 and 6
// with x velocities 4 and 0 sum to 8, and 8 / 8 gives 1. The mean mass is a plain average instead:
// 8 / 2 = 4.
MTH_st_Vector3 Walk(const PHY_st_Component* p, const GAO_st_GameObject* o, Quantity q)
{
    View v = Of(p);
    MTH_st_Vector3 sum{0, 0, 0};
    if (!v || !v.s->m_ppBodies)
        return sum;
    f32 fMass = 0.0f;
    u32 ulCount = 0;
    for (u32 k = 0; k < v.c->m_ucBodyCount; ++k) {
        const PHY_st_BodyEntry& e = v.c->m_pstBodies[k];
        const PHY_st_BodyRecord* b = v.s->m_ppBodies[k];
        const u8 ucMode = COL_fn_ucAttachMode(&e);
        bool bPart = ucMode == COL_C_ucAttachBone;
        // A body attached to a zone is a bone part only if that zone itself hangs on a bone, which
        // the object's zone list has to tell. If the zone is not found, the body counts as
        // standing alone.
        if (ucMode == COL_C_ucAttachZone) {
            const COL_st_Zone* z = PHY_fn_pstZoneListZone(o, e.m_ucAttachIndex);
            bPart = z && (z->m_uwFlags & COL_C_uwZoneOnBone);
        }
        if (!bPart)
            return Value(b, q);
        const f32 m = ActorOf(b) ? b->m_pActor->getMass() : 0.0f;
        const MTH_st_Vector3 x = Value(b, q);
        sum.x += x.x * m;
        sum.y += x.y * m;
        sum.z += x.z * m;
        fMass += m;
        ++ulCount;
    }
    if (q == Quantity::Mass)
        return {ulCount ? fMass / static_cast<f32>(ulCount) : 0.0f, 0, 0};
    // With no mass gathered, as with an empty body list, the mean is zero rather than a division
    // by zero.
    if (fMass == 0.0f)
        return {0, 0, 0};
    return {sum.x / fMass, sum.y / fMass, sum.z / fMass};
}

void Identity(MTH_st_Matrix* m) { MTH_fn_vSetIdentity(m); }

}  // namespace

// ---------------------------------------------------------------- whole component
void PHY_fn_vSetBodiesVelocity(PHY_st_Component* p, const MTH_st_Vector3* v)
{
    if (!v)
        return;
    ForEachBody(p, [v](PHY_st_BodyRecord* b, u32, View&) {
        // Static and kinematic bodies are left out, as are bodies flagged to take no velocity. The
        // test is made now, at queuing time, so a kinematic change still waiting in the queue is
        // not seen by it.
        if (Moving(b) && !(b->m_ucFlags & PHY_C_ucBodyNoVelocity))
            QueueVector(b, 50, *v);
    });
    if (PHY_st_Controller* c = VelocityController(p)) {
        // The controller's copy is written directly, so it changes at once even while the body
        // commands wait for the replay. Bits 4 to 6 of its flags are cleared along with it; the
        // angular setter leaves them alone.
        c->m_stVelocity = *v;
        c->m_ulFlags &= ~0x70u;
    }
}

void PHY_fn_vSetBodiesAngularVelocity(PHY_st_Component* p, const MTH_st_Vector3* v)
{
    if (!v)
        return;
    ForEachBody(p, [v](PHY_st_BodyRecord* b, u32, View&) {
        if (Moving(b) && !(b->m_ucFlags & PHY_C_ucBodyNoVelocity))
            QueueVector(b, 51, *v);
    });
    if (PHY_st_Controller* c = VelocityController(p))
        c->m_stSpin = *v;
}

MTH_st_Vector3* PHY_fn_pstGetVelocity(const PHY_st_Component* p, MTH_st_Vector3* pOut, const GAO_st_GameObject* o)
{
    if (pOut)
        *pOut = Walk(p, o, Quantity::Linear);
    return pOut;
}

MTH_st_Vector3* PHY_fn_pstGetAngularVelocity(const PHY_st_Component* p, MTH_st_Vector3* pOut,
                                             const GAO_st_GameObject* o)
{
    if (pOut)
        *pOut = Walk(p, o, Quantity::Angular);
    return pOut;
}

// The walk hands a mass back in x; y and z stay zero.
f32 PHY_fn_fMeanMass(const PHY_st_Component* p, const GAO_st_GameObject* o) { return Walk(p, o, Quantity::Mass).x; }

void PHY_fn_vAddForceToBodies(PHY_st_Component* p, const MTH_st_Vector3* f)
{
    if (f)
        ForEachBody(p, [f](PHY_st_BodyRecord* b, u32, View&) { QueueForce(b, 29, *f); });
}

// Splits the total evenly over the configuration's body count: 30 over three bodies gives 10 each.
// Empty slots count in the division but receive nothing, so their share is not spread over the
// others. The zero count check guards the division.
void PHY_fn_vSetTotalMass(f32 fTotal, PHY_st_Component* p)
{
    View v = Of(p);
    if (!v || !v.c->m_ucBodyCount)
        return;
    const f32 m = fTotal / static_cast<f32>(v.c->m_ucBodyCount);
    ForEachBody(p, [m](PHY_st_BodyRecord* b, u32, View&) { QueueMass(b, m); });
}

// The sense is inverted because the flag disables gravity: switching gravity on picks 42, the id
// the kinematic setters below use for off.
void PHY_fn_vSetBodiesGravity(PHY_st_Component* p, bool bOn)
{
    ForEachBody(p, [bOn](PHY_st_BodyRecord* b, u32, View&) { QueueWord(b, bOn ? 42 : 41, NX_BF_DISABLE_GRAVITY); });
}

void PHY_fn_vSetBodiesCollision(PHY_st_Component* p, bool bOn)
{
    View v = Of(p);
    if (!v || !v.s->m_ppBodies)
        return;
    ForEachBody(p, [bOn](PHY_st_BodyRecord* b, u32, View&) { QueueBody(b, 45, bOn); });
    // The extra body is not in the slot array, so the loop does not reach it and it needs its own
    // command. A null one is ignored.
    QueueBody(v.s->m_pstExtraBody, 45, bOn);
}

// Differs from the setter below by also queuing command 45 with 0 for each body and for the extra
// body. Restoring the kinematic flags later does not undo that part.
void PHY_fn_vSetBodiesKinematic(PHY_st_Component* p)
{
    View v = Of(p);
    if (!v || !v.s->m_ppBodies)
        return;
    ForEachBody(p, [](PHY_st_BodyRecord* b, u32, View&) {
        QueueWord(b, 41, NX_BF_KINEMATIC);
        QueueBody(b, 45, false);
    });
    QueueBody(v.s->m_pstExtraBody, 45, false);
}

void PHY_fn_vSetBodiesKinematicAll(PHY_st_Component* p, bool bOn)
{
    ForEachBody(p, [bOn](PHY_st_BodyRecord* b, u32, View&) { QueueWord(b, bOn ? 41 : 42, NX_BF_KINEMATIC); });
}

// Goes back to what the current configuration asks for, taken from bit 0 of each body entry's
// flags: flags of 3 pick 41, flags of 2 pick 42. The entry index is the slot index, which the body
// walk keeps aligned.
void PHY_fn_vRestoreKinematic(PHY_st_Component* p)
{
    ForEachBody(p, [](PHY_st_BodyRecord* b, u32 k, View& v) {
        QueueWord(b, (v.c->m_pstBodies[k].m_ucFlags & 1) ? 41 : 42, NX_BF_KINEMATIC);
    });
}

// Only x and y rotation are touched; whatever is set for z stays as it was.
void PHY_fn_vFreezeBodiesRotation(PHY_st_Component* p, bool bOn)
{
    ForEachBody(p, [bOn](PHY_st_BodyRecord* b, u32, View&) {
        QueueWord(b, bOn ? 41 : 42, NX_BF_FROZEN_ROT_X);
        QueueWord(b, bOn ? 41 : 42, NX_BF_FROZEN_ROT_Y);
    });
}

void PHY_fn_vSetBodiesCCD(PHY_st_Component* p, bool bOn)
{
    ForEachBody(p, [bOn](PHY_st_BodyRecord* b, u32, View&) { QueueBody(b, 46, bOn); });
}

// Each body gets the very same position, with no offset between them, so the bodies of a component
// with several end up at one point.
void PHY_fn_vSetBodiesPosition(const MTH_st_Vector3* pos, PHY_st_Component* p)
{
    if (pos)
        ForEachBody(p, [pos](PHY_st_BodyRecord* b, u32, View&) { QueueVector(b, 19, *pos); });
}

void PHY_fn_vSetBodiesPose(const MTH_st_Matrix* m, PHY_st_Component* p)
{
    if (m)
        ForEachBody(p, [m](PHY_st_BodyRecord* b, u32, View&) { PHY_fn_lSetActorPose(b, m); });
}

// Body n gets command 45 with 1 and is woken; the others get 0 and are put to sleep. An n past the
// last slot matches nothing, so then each body is switched off.
void PHY_fn_vSelectAwakeBody(PHY_st_Component* p, u8 n)
{
    View v = Of(p);
    if (!v || !v.s->m_ppBodies)
        return;
    if (PHY_st_Controller* c = p->m_stInstances.m_pstController) {
        GAO_st_GameObject* o = c->m_pstOwner;
        // The controller's owner may carry a different component from p, so it is looked up again
        // and has to pass the same full component test before its body flags are refreshed. This
        // comes before the new commands are added.
        const PHY_st_Component* q =
            o && (o->m_ulIdentityFlags & GAO_C_ulDynamics) ? o->m_pstDynamics : nullptr;
        if (q && q->m_ucKind == PHY_C_ucFullComponent && q->m_pstDescription)
            PHY_fn_vRefreshBodyFlags(q->m_pstDescription, const_cast<PHY_st_Instances*>(&q->m_stInstances));
    }
    ForEachBody(p, [n](PHY_st_BodyRecord* b, u32 k, View&) {
        QueueBody(b, 45, k == n);
        QueueActor(b, k == n ? 39 : 40);
    });
}

// A component without a usable body list answers true, as nothing in it can move. One static,
// kinematic or actorless body is enough for true; empty slots do not count.
bool PHY_fn_bHasFixedBody(const PHY_st_Component* p)
{
    View v = Of(p);
    if (!v || !v.s->m_ppBodies)
        return true;
    bool bFixed = false;
    ForEachBody(p, [&bFixed](PHY_st_BodyRecord* b, u32, View&) { bFixed |= !Moving(b); });
    return bFixed;
}

// Kinematic bodies are not excluded here: a dynamic actor counts as long as its gravity is not
// disabled.
bool PHY_fn_bAnyBodyGravity(const PHY_st_Component* p)
{
    bool bAny = false;
    ForEachBody(p, [&bAny](PHY_st_BodyRecord* b, u32, View&) {
        NxActor* a = ActorOf(b);
        bAny |= a && a->isDynamic() && !a->readBodyFlag(NX_BF_DISABLE_GRAVITY);
    });
    return bAny;
}

// Answers zero until the body array exists, even if the configuration names bodies. The count
// covers slots, so a record fetched below it can still be null.
u8 PHY_fn_ucGetBodyCount(const PHY_st_Component* p)
{
    View v = Of(p);
    return v && v.s->m_ppBodies ? v.c->m_ucBodyCount : 0;
}

u8 PHY_fn_ucGetShapeCount(const PHY_st_Component* p)
{
    View v = Of(p);
    return v && v.s->m_ppShapes ? v.c->m_ucShapeCount : 0;
}

u8 PHY_fn_ucGetJointCount(const PHY_st_Component* p)
{
    View v = Of(p);
    return v && v.s->m_ppJoints ? v.c->m_ucJointCount : 0;
}

// Matches by the body record each shape points to and returns the first hit in slot order, so a
// body with several shapes gives only its lowest one.
PHY_st_ShapeRecord* PHY_fn_pstGetBodyShape(const PHY_st_Component* p, u8 ucBody)
{
    View v = Of(p);
    if (!v || !v.s->m_ppBodies || !v.s->m_ppShapes || ucBody >= v.c->m_ucBodyCount || !v.s->m_ppBodies[ucBody])
        return nullptr;
    for (u32 i = 0; i < v.c->m_ucShapeCount; ++i)
        if (v.s->m_ppShapes[i] && v.s->m_ppShapes[i]->m_pstBody == v.s->m_ppBodies[ucBody])
            return v.s->m_ppShapes[i];
    return nullptr;
}

// Here a and b are body indices of the configuration, and one command is queued for each shape of
// a paired with each shape of b; the result is that number. Two shapes against three give 6. When
// a equals b, each pair is queued in both orders, so three shapes also give 6.
s32 PHY_fn_lSetPairCollision(const GAO_st_GameObject* o, PHY_st_Component* p, u8 a, u8 b, bool bOn)
{
    View v = Of(p);
    const COL_st_ZoneList* pList =
        o && (o->m_ulIdentityFlags & GAO_C_ulZoneList) && o->m_pstExtended ? o->m_pstExtended->m_pstZoneList : nullptr;
    if (!v || !v.s->m_ppShapes || !pList)
        return 0;
    s32 lCount = 0;
    // Zone indices are walked as u8, and the walk ends at 254 because a shape record holds 255
    // when it comes from no listed zone.
    for (u32 i = 0; i < pList->m_uwZoneCount && i < 255; ++i) {
        PHY_st_ShapeRecord* si = PHY_fn_pFindShapeByZone(p, static_cast<u8>(i));
        if (!si || PHY_fn_ucShapeEntryBody(p, si) != a)
            continue;
        for (u32 j = 0; j < pList->m_uwZoneCount && j < 255; ++j) {
            if (i == j)
                continue;
            PHY_st_ShapeRecord* sj = PHY_fn_pFindShapeByZone(p, static_cast<u8>(j));
            if (!sj || PHY_fn_ucShapeEntryBody(p, sj) != b)
                continue;
            const u32 w[4] = {Cell(PHY_fn_pstGetWorld()), Cell(si), Cell(sj), bOn ? 1u : 0u};
            Queue(54, w, 4);
            ++lCount;
        }
    }
    return lCount;
}

void PHY_fn_vSetShapeCollision(const GAO_st_GameObject* o, PHY_st_Component* p, u8 ucZone, bool bOn)
{
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulZoneList))
        return;
    if (PHY_st_ShapeRecord* r = PHY_fn_pFindShapeByZone(p, ucZone)) {
        // The word is inverted compared with the parameter: 1 when the collision is switched off,
        // 0 when it is on.
        const u32 w[2] = {Cell(r), bOn ? 0u : 1u};
        Queue(5, w, 2);
    }
}

// Stops the body and releases each live joint that touches it, whatever bKeep says. That parameter
// decides only whether the limb stays drawn and whether the body is flagged as never driving.
// Returns 0 if there is no such body, else 1.
s32 PHY_fn_lDetachBody(PHY_st_Component* p, GAO_st_GameObject* o, u8 n, bool bKeep)
{
    View v = Of(p);
    PHY_st_BodyRecord* b = Body(p, n);
    if (!b)
        return 0;
    QueueBody(b, 45, false);
    QueueActor(b, 40);
    QueueWord(b, 41, NX_BF_KINEMATIC);
    for (u32 i = 0; v.s->m_ppJoints && i < v.c->m_ucJointCount; ++i) {
        PHY_st_JointRecord* r = v.s->m_ppJoints[i];
        // The joint's ends are compared as body records, so a joint is found whichever side the
        // body is on. Slots whose joint is not live are passed over.
        if (PHY_fn_bJointIsLive(r) && (PHY_fn_pGetJointActor0(r) == b || PHY_fn_pGetJointActor1(r) == b))
            PHY_fn_vReleaseJointObjects(r);
    }
    // A limb let go of is no longer drawn: its bone's pose shrinks to
    // nothing where the body's zone hangs on a bone.
    if (!bKeep && n < v.c->m_ucBodyCount && v.c->m_pstBodies) {
        const PHY_st_BodyEntry& e = v.c->m_pstBodies[n];
        const COL_st_Zone* z =
            COL_fn_ucAttachMode(&e) == COL_C_ucAttachZone ? PHY_fn_pstZoneListZone(o, e.m_ucAttachIndex) : nullptr;
        GAO_st_Visual* pVisual = o && (o->m_ulIdentityFlags & GAO_C_ulVisual) ? o->m_pstVisual : nullptr;
        if (z && (z->m_uwFlags & COL_C_uwZoneOnBone) && pVisual) {
            // The followers of a group this object leads take their copy of
            // the pose before the limb goes from it; once a limb has gone,
            // they hold copies taken whole, and the pose has that limb
            // shrunk.
            const bool bWasWhole = !GAO_fn_bAnyShrunkBone(pVisual);
            GAO_fn_vMarkShrunkBone(pVisual, COL_fn_ucZoneBone(z), true);
            if (bWasWhole)
                ANI_fn_vHandOnGroupPose(o);
            GAO_fn_bShrinkBonePose(pVisual, COL_fn_ucZoneBone(z));
        }
    } else if (bKeep && n < v.c->m_ucBodyCount && v.c->m_pstBodies) {
        // Kept again: the next pose written draws the limb.
        const PHY_st_BodyEntry& e = v.c->m_pstBodies[n];
        const COL_st_Zone* z =
            COL_fn_ucAttachMode(&e) == COL_C_ucAttachZone ? PHY_fn_pstZoneListZone(o, e.m_ucAttachIndex) : nullptr;
        GAO_st_Visual* pVisual = o && (o->m_ulIdentityFlags & GAO_C_ulVisual) ? o->m_pstVisual : nullptr;
        if (z && (z->m_uwFlags & COL_C_uwZoneOnBone) && pVisual)
            GAO_fn_vMarkShrunkBone(pVisual, COL_fn_ucZoneBone(z), false);
    }
    b->m_ucFlags = static_cast<u8>(bKeep ? (b->m_ucFlags & ~PHY_C_ucBodyNeverDrives)
                                         : (b->m_ucFlags | PHY_C_ucBodyNeverDrives));
    return 1;
}

namespace {
// Takes the pointer by reference and nulls it, so a second call on the same list does nothing. The
// data goes first, since its address is kept in the list being freed.
void FreeList(PHY_st_GrowList*& l)
{
    if (l) {
        ENG_fn_vAlignedFree16(l->m_pData);
        ENG_fn_vAlignedFree16(l);
        l = nullptr;
    }
}
// The list starts zeroed, or null when the allocation fails, so users of the contact lists have to
// allow for a missing one.
PHY_st_GrowList* NewList()
{
    auto* l = static_cast<PHY_st_GrowList*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_GrowList)));
    if (l)
        std::memset(l, 0, sizeof *l);
    return l;
}
}  // namespace

// The mode decides which lists exist: 0 none, 1 only B, 2 both, 3 only A. A list needed by both
// the old and the new mode is kept with its contents, so going from 2 to 3 frees B and leaves A
// untouched. An unchanged mode or one above 3 returns before anything is queued.
void PHY_fn_vSetContactMode(PHY_st_ContactLists* l, u8 ucMode, PHY_st_BodyRecord* const* pp, u8 ucCount)
{
    if (!l || l->m_ucMode == ucMode || ucMode > 3)
        return;
    const bool bA = ucMode == 2 || ucMode == 3;
    const bool bB = ucMode == 1 || ucMode == 2;
    if (bA && !l->m_pstListA)
        l->m_pstListA = NewList();
    else if (!bA)
        FreeList(l->m_pstListA);
    if (bB && !l->m_pstListB)
        l->m_pstListB = NewList();
    else if (!bB)
        FreeList(l->m_pstListB);
    l->m_ucMode = ucMode;
    // Command 47 tells just two cases apart: 1 for mode 0 and 2 for the other modes.
    for (u32 k = 0; pp && k < ucCount; ++k)
        QueueWord(pp[k], 47, ucMode != 0 ? 2u : 1u);
}

// Puts the lists back to mode 0 and queues the matching body commands, as a switch to mode 0
// would, but finds the bodies through the instances. The last material key is reset even when the
// mode was already 0.
void PHY_fn_vClearContactLists(PHY_st_Instances* s, const PHY_st_Description* d, PHY_st_ContactLists* l)
{
    if (!l)
        return;
    if (l->m_ucMode != 0) {
        FreeList(l->m_pstListA);
        FreeList(l->m_pstListB);
        l->m_ucMode = 0;
        const PHY_st_Configuration* c = PHY_fn_pstCurrentConfiguration(d, s);
        for (u32 k = 0; c && s->m_ppBodies && k < c->m_ucBodyCount; ++k)
            QueueWord(s->m_ppBodies[k], 47, 1);
    }
    l->m_wLastMaterialKey = -1;
}

const ENG_st_GameMaterial* PHY_fn_pGetContactMaterial(const PHY_st_ContactLists* l)
{
    const ENG_st_GameMaterialList* m = PHY_fn_pstGetMaterialList();
    if (!l || !m || !m->m_ppEntries)
        return nullptr;
    // The cast compares both keys as unsigned 16-bit values; the cleared key of -1 therefore looks
    // for 65535. The first entry with the key wins.
    for (u32 i = 0; i < m->m_uwCount; ++i)
        if (m->m_ppEntries[i] && m->m_ppEntries[i]->m_uwKey == static_cast<u16>(l->m_wLastMaterialKey))
            return m->m_ppEntries[i];
    return nullptr;
}

const ENG_st_GameMaterial* PHY_fn_pstGetComponentMaterial(const PHY_st_Component* pstComponent)
{
    return pstComponent ? PHY_fn_pGetContactMaterial(&pstComponent->m_stInstances.m_stContacts) : nullptr;
}

// ---------------------------------------------------------------- one body
PHY_st_BodyRecord* PHY_fn_lGetBody(const PHY_st_Component* p, u8 n) { return Body(p, n); }

void PHY_fn_vSetBodyPosition(PHY_st_Component* p, const MTH_st_Vector3* pos, u8 n)
{
    if (pos)
        QueueVector(Body(p, n), 19, *pos);
}

// The result tells whether the body has an actor, not whether the position was read: a static
// actor returns true with a zero position.
bool PHY_fn_bGetBodyPosition(const PHY_st_Component* p, MTH_st_Vector3* pOut, u8 n)
{
    if (!pOut)
        return false;
    *pOut = {0, 0, 0};
    NxActor* a = ActorOf(Body(p, n));
    if (!a)
        return false;
    if (a->isDynamic())
        *pOut = PHY_fn_stToEngine(a->getGlobalPosition());
    return true;
}

void PHY_fn_vGetBodyOrientation(const PHY_st_Component* p, MTH_st_Matrix* pOut, u8 n)
{
    if (!pOut)
        return;
    Identity(pOut);
    NxActor* a = ActorOf(Body(p, n));
    if (!a)
        return;
    const NxMat33 m = a->getGlobalOrientation();
    // The indices are swapped on the way, so the runtime's row 0, column 1 lands in m[1][0]. The
    // rest of the output keeps the identity set above, with no translation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pOut->m[c][r] = m(r, c);
}

// Unlike the setter for the whole component, this checks neither the kinematic state nor the
// no-velocity flag, and leaves a linked controller alone.
void PHY_fn_vSetBodyVelocity(PHY_st_Component* p, const MTH_st_Vector3* v, u8 n)
{
    if (v)
        QueueVector(Body(p, n), 50, *v);
}

s32 PHY_fn_lGetBodyVelocity(const PHY_st_Component* p, MTH_st_Vector3* pOut, u8 n)
{
    if (!pOut)
        return 0;
    *pOut = {0, 0, 0};
    NxActor* a = ActorOf(Body(p, n));
    if (!a)
        return 0;
    if (a->isDynamic())
        *pOut = PHY_fn_stToEngine(a->getLinearVelocity());
    return 1;
}

void PHY_fn_vSetBodyAngularVelocity(PHY_st_Component* p, const MTH_st_Vector3* v, u8 n)
{
    if (v)
        QueueVector(Body(p, n), 51, *v);
}

s32 PHY_fn_lGetBodyAngularVelocity(const PHY_st_Component* p, MTH_st_Vector3* pOut, u8 n)
{
    if (!pOut)
        return 0;
    *pOut = {0, 0, 0};
    NxActor* a = ActorOf(Body(p, n));
    if (!a)
        return 0;
    *pOut = PHY_fn_stToEngine(a->getAngularVelocity());
    return 1;
}

void PHY_fn_vAddBodyForce(PHY_st_Component* p, const MTH_st_Vector3* f, u8 n)
{
    if (f)
        QueueForce(Body(p, n), 29, *f);
}

// A torque uses the same five words as a force, mode included; only the id differs.
void PHY_fn_vAddBodyTorque(PHY_st_Component* p, const MTH_st_Vector3* t, u8 n)
{
    if (t)
        QueueForce(Body(p, n), 35, *t);
}

void PHY_fn_vSetBodyMass(PHY_st_Component* p, f32 fMass, u8 n) { QueueMass(Body(p, n), fMass); }

f32 PHY_fn_fGetBodyMass(const PHY_st_Component* p, u8 n)
{
    NxActor* a = ActorOf(Body(p, n));
    return a ? a->getMass() : 0.0f;
}

void PHY_fn_vSetBodyLinearDamping(PHY_st_Component* p, f32 f, u8 n) { QueueWord(Body(p, n), 37, W(f)); }

f32 PHY_fn_fGetBodyLinearDamping(const PHY_st_Component* p, u8 n)
{
    NxActor* a = ActorOf(Body(p, n));
    return a ? a->getLinearDamping() : 0.0f;
}

void PHY_fn_vSetBodyAngularDamping(PHY_st_Component* p, f32 f, u8 n) { QueueWord(Body(p, n), 38, W(f)); }

f32 PHY_fn_fGetBodyAngularDamping(const PHY_st_Component* p, u8 n)
{
    NxActor* a = ActorOf(Body(p, n));
    return a ? a->getAngularDamping() : 0.0f;
}

void PHY_fn_vSetBodyAwake(PHY_st_Component* p, bool bAwake, u8 n) { QueueActor(Body(p, n), bAwake ? 39 : 40); }

// An actor whose collision is disabled counts as not awake, even if the runtime does not have it
// asleep.
s32 PHY_fn_lIsBodyAwake(const PHY_st_Component* p, u8 n)
{
    NxActor* a = ActorOf(Body(p, n));
    return a && !a->readActorFlag(NX_AF_DISABLE_COLLISION) && !a->isSleeping() ? 1 : 0;
}

void PHY_fn_vSetBodyMassOffset(PHY_st_Component* p, const MTH_st_Vector3* pos, u8 n)
{
    if (pos)
        QueueVector(Body(p, n), 27, *pos);
}

// ---------------------------------------------------------------- one shape
PHY_st_ShapeRecord* PHY_fn_lGetShape(const PHY_st_Component* p, u8 n) { return Shape(p, n); }

// 255 means that there is no shape to ask.
u8 PHY_fn_lGetShapeType(const PHY_st_Component* p, u8 n)
{
    PHY_st_ShapeRecord* r = Shape(p, n);
    return r && r->m_pShape ? static_cast<u8>(r->m_pShape->getType()) : 255;
}

f32 PHY_fn_fGetShapeRadius(const PHY_st_Component* p, u8 n)
{
    PHY_st_ShapeRecord* r = Shape(p, n);
    NxSphereShape* s = r && r->m_pShape ? r->m_pShape->isSphere() : nullptr;
    return s ? s->getRadius() : 0.0f;
}

// A missing shape still writes the identity, so the output can be used without looking at the
// result.
bool PHY_fn_bGetShapeMatrix(const PHY_st_Component* p, MTH_st_Matrix* pOut, u8 n)
{
    if (!pOut)
        return false;
    PHY_st_ShapeRecord* r = Shape(p, n);
    if (!r || !r->m_pShape) {
        Identity(pOut);
        return false;
    }
    PHY_fn_vGetShapeMatrix(r, pOut);
    return true;
}

// The buffer must hold seven floats: one end of the segment, the other end, then the radius. It is
// zeroed first, so a shape that is no capsule leaves zeros. Example: an unrotated capsule at (0,
// 1, 0) with height 2 and radius 0.5 gives 0, 2, 0, 0, 0, 0, 0.5.
bool PHY_fn_bGetCapsuleSegment(const PHY_st_Component* p, u8 n, f32* pf)
{
    if (!pf)
        return false;
    std::memset(pf, 0, 7 * sizeof(f32));
    PHY_st_ShapeRecord* r = Shape(p, n);
    NxCapsuleShape* c = r && r->m_pShape ? r->m_pShape->isCapsule() : nullptr;
    if (!c)
        return false;
    const NxMat34 m = c->getGlobalPose();
    // The capsule's axis is its local y.
    const NxVec3 axis = m.M.getColumn(1) * (c->getHeight() * 0.5f);
    const NxVec3 a = m.t + axis, b = m.t - axis;
    const f32 af[7] = {a.x, a.y, a.z, b.x, b.y, b.z, c->getRadius()};
    std::memcpy(pf, af, sizeof af);
    return true;
}

// The runtime keeps half extents, so they are doubled to full edge lengths: 0.5, 1, 2 become 1, 2,
// 4.
bool PHY_fn_bGetBoxSize(const PHY_st_Component* p, MTH_st_Vector3* pOut, u8 n)
{
    if (!pOut)
        return false;
    *pOut = {0, 0, 0};
    PHY_st_ShapeRecord* r = Shape(p, n);
    NxBoxShape* b = r && r->m_pShape ? r->m_pShape->isBox() : nullptr;
    if (!b)
        return false;
    *pOut = PHY_fn_stToEngine(b->getDimensions() * 2.0f);
    return true;
}

namespace {
// Returns the first match in slot order; later shapes with the same index are not reached this
// way.
template <class F>
PHY_st_ShapeRecord* FindShape(const PHY_st_Component* p, F match)
{
    View v = Of(p);
    for (u32 k = 0; v && v.s->m_ppShapes && k < v.c->m_ucShapeCount; ++k)
        if (PHY_st_ShapeRecord* r = v.s->m_ppShapes[k]; r && match(r))
            return r;
    return nullptr;
}
}  // namespace

PHY_st_ShapeRecord* PHY_fn_pFindShapeByZone(const PHY_st_Component* p, u8 z)
{
    return FindShape(p, [z](const PHY_st_ShapeRecord* r) { return r->m_ucZoneListIndex == z; });
}

PHY_st_ShapeRecord* PHY_fn_pFindShapeBySetZone(const PHY_st_Component* p, u8 z)
{
    return FindShape(p, [z](const PHY_st_ShapeRecord* r) { return r->m_ucZoneSetIndex == z; });
}

// Looks the body up in the configuration through the shape's own index, not through the record's
// body pointer. 255 means no answer, so it cannot be used as a body index without a check.
u8 PHY_fn_ucShapeEntryBody(const PHY_st_Component* p, const PHY_st_ShapeRecord* r)
{
    View v = Of(p);
    if (!v || !r || r->m_ucShapeIndex >= v.c->m_ucShapeCount || !v.c->m_pstShapes)
        return 255;
    return v.c->m_pstShapes[r->m_ucShapeIndex].m_ucBody;
}

// Empties the slot only: the record is not freed, nothing is queued and the shape count stays the
// same. Later lookups of this slot return null.
void PHY_fn_vForgetShape(PHY_st_Component* p, u8 n)
{
    View v = Of(p);
    if (v && v.s->m_ppShapes && n < v.c->m_ucShapeCount)
        v.s->m_ppShapes[n] = nullptr;
}

void PHY_fn_vSetShapeMaterial(PHY_st_Component* p, u8 n, u16 uwMaterial)
{
    if (PHY_st_ShapeRecord* r = Shape(p, n)) {
        const u32 w[2] = {Cell(r), uwMaterial};
        Queue(6, w, 2);
    }
}

// Shapes come from the zone list or from the zone set, and the list is tried first. A list zone
// has one row of codes, so the triangle is ignored and a column above 7 reads column 7; a set mesh
// looks the code up per triangle. 0xFFFF means no code.
u16 PHY_fn_lGetShapeMaterialCode(const PHY_st_Component* p, u32 ulColumn, u8 n, u32 ulTriangle)
{
    PHY_st_ShapeRecord* r = Shape(p, n);
    GAO_st_GameObject* o = r ? r->m_pstOwner : nullptr;
    if (!r || !o)
        return 0xFFFF;
    if (r->m_ucZoneListIndex != 255) {
        const COL_st_Zone* z = PHY_fn_pstZoneListZone(o, r->m_ucZoneListIndex);
        return z ? z->m_stTail.m_auwCodes[ulColumn > 7 ? 7 : ulColumn] : 0xFFFF;
    }
    if (r->m_ucZoneSetIndex != 255) {
        // A set of one mesh made the shape whatever its index.
        const u32 ulMeshes = GAO_fn_ulZoneSetMeshCount(o);
        if (const COL_st_CollisionMesh* pMesh = GAO_fn_pstGetZoneSetMesh(o, ulMeshes == 1 ? 0 : r->m_ucZoneSetIndex))
            return PHY_fn_lMeshMaterialCode(pMesh, ulTriangle, ulColumn);
    }
    return 0xFFFF;
}

// ---------------------------------------------------------------- one joint
namespace {

// The member pointer lets axis and anchor share one set of checks. The joint is changed within
// this call rather than through the command queue; 0 means the vector was null or the joint not
// live.
s32 SetJointVector(PHY_st_Component* p, const MTH_st_Vector3* v, u8 n, void (NxJoint::*pfnSet)(const NxVec3&))
{
    PHY_st_JointRecord* r = Joint(p, n);
    if (!v || !PHY_fn_bJointIsLive(r))
        return 0;
    (r->m_pJoint->*pfnSet)(PHY_fn_stToRuntime(*v));
    return 1;
}

// The output reads zero whenever the joint cannot answer.
s32 GetJointVector(const PHY_st_Component* p, MTH_st_Vector3* pOut, u8 n, NxVec3 (NxJoint::*pfnGet)() const)
{
    if (!pOut)
        return 0;
    *pOut = {0, 0, 0};
    PHY_st_JointRecord* r = Joint(p, n);
    if (!PHY_fn_bJointIsLive(r))
        return 0;
    *pOut = PHY_fn_stToEngine((r->m_pJoint->*pfnGet)());
    return 1;
}

} // namespace

PHY_st_JointRecord* PHY_fn_pGetJoint(const PHY_st_Component* p, u8 n) { return Joint(p, n); }

s32 PHY_fn_lSetJointGlobalAxis(PHY_st_Component* p, const MTH_st_Vector3* v, u8 n)
{
    return SetJointVector(p, v, n, &NxJoint::setGlobalAxis);
}

s32 PHY_fn_lGetJointGlobalAxis(const PHY_st_Component* p, MTH_st_Vector3* pOut, u8 n)
{
    return GetJointVector(p, pOut, n, &NxJoint::getGlobalAxis);
}

s32 PHY_fn_lSetJointGlobalAnchor(PHY_st_Component* p, const MTH_st_Vector3* v, u8 n)
{
    return SetJointVector(p, v, n, &NxJoint::setGlobalAnchor);
}

s32 PHY_fn_lGetJointGlobalAnchor(const PHY_st_Component* p, MTH_st_Vector3* pOut, u8 n)
{
    return GetJointVector(p, pOut, n, &NxJoint::getGlobalAnchor);
}

f32 PHY_fn_fGetJointBreakForce(const PHY_st_Component* p, u8 n) { return PHY_fn_fJointBreakForce(Joint(p, n)); }

f32 PHY_fn_fGetJointBreakTorque(const PHY_st_Component* p, u8 n) { return PHY_fn_fJointBreakTorque(Joint(p, n)); }

// Packs three whole numbers into a vector: the joint type in x and the two joined body indices in
// y and z. A hinge between bodies 2 and 5, say, gives 2 in y and 5 in z. A side without a body
// record leaves its zero.
bool PHY_fn_bGetJointInfo(const PHY_st_Component* p, u8 n, MTH_st_Vector3* pOut)
{
    if (!pOut)
        return false;
    *pOut = {0, 0, 0};
    PHY_st_JointRecord* r = Joint(p, n);
    if (!PHY_fn_bJointIsLive(r))
        return false;
    pOut->x = static_cast<f32>(r->m_pJoint->getType());
    if (const PHY_st_BodyRecord* a = PHY_fn_pGetJointActor0(r))
        pOut->y = static_cast<f32>(a->m_ucBodyIndex);
    if (const PHY_st_BodyRecord* b = PHY_fn_pGetJointActor1(r))
        pOut->z = static_cast<f32>(b->m_ucBodyIndex);
    return true;
}
