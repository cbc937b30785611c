/*
 * Lets AI code read and change the physics and scale of the context's target object. Functions
 * that act on the object look it and its physics component up again on each call, and no state is
 * kept here. Changes take one of three paths: a call into the physics or object code, a command of
 * 32-bit words put in the physics command queue, or a bit written straight into a record. Contacts
 * come from a list held by the component and reach the script as an array of record addresses.
 */
#include "engine/ai/functions/ai_physics_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_tracks.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_convert.h"
#include "engine/physics/phy_instances.h"
#include "engine/physics/phy_ragdoll.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_cell.h"

#include <bit>
#include <cmath>

namespace {

constexpr MTH_st_Vector3 kZero = {0.0f, 0.0f, 0.0f};

s32 Queue(u32 ulId, const u32* pulWords, u32 ulCount)
{
    return PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), ulId, pulWords, ulCount * 4);
}

NxActor* ActorOf(const PHY_st_BodyRecord* b) { return b ? b->m_pActor : nullptr; }

s32 QueueActorWord(const PHY_st_BodyRecord* b, u32 ulId, u32 ulWord)
{
    NxActor* a = ActorOf(b);
    if (!a)
        return 0;
    const u32 w[2] = {Trov::PointerToCell(a), ulWord};
    return Queue(ulId, w, 2);
}

// A kinematic actor counts as not moving although it is dynamic, and so does a record without an
// actor.
bool Moving(const PHY_st_BodyRecord* b)
{
    NxActor* a = ActorOf(b);
    return a && a->isDynamic() && !a->readBodyFlag(NX_BF_KINEMATIC);
}

// Just the low byte of the cell is the index: 257 selects body 1, and -1 becomes 255.
PHY_st_BodyRecord* Body(u32 ulBody) { return PHY_fn_lGetBody(AI_fn_pstPhysComponent(), u8(ulBody)); }

// Calls f in index order and passes over indices without a record, so f never gets null. A record
// may still lack an actor, which f has to test itself if it needs one.
template <class F>
void EachBody(F f)
{
    PHY_st_Component* p = AI_fn_pstPhysComponent();
    const u8 n = PHY_fn_ucGetBodyCount(p);
    for (u8 k = 0; k < n; ++k)
        if (PHY_st_BodyRecord* b = PHY_fn_lGetBody(p, k))
            f(b);
}

// The scale along an axis is the length of its matrix row: (0, 3, 4) gives 5. An object without a
// matrix reads as unscaled, 1.
f32 RowLength(u32 ulRow)
{
    GAO_st_GameObject* o = AI_fn_pstPhysCurrentObject();
    const MTH_st_Matrix* m = o && GAO_fn_bHasMatrix(o) ? GAO_fn_pstGetMatrix(o) : nullptr;
    return m ? std::sqrt(MTH_fn_fRowSqrLength(m, int(ulRow))) : 1.0f;
}

void SetScale(f32 fX, f32 fY, f32 fZ)
{
    if (GAO_st_GameObject* o = AI_fn_pstPhysCurrentObject())
        GAO_fn_pstSetScale(o, fX, fY, fZ);
}

// A contact record of the last step (the layout the scene's contact report
// writes): shape indices at 64 and 65, body indices at 66 and 67, the two
// objects at 76 and 80.
struct Contact {
    const u8* p;
    u32 Object(u32 k) const
    {
        // Built byte by byte, lowest first, so the record needs no alignment. k is 0 or 1, one for
        // each side of the contact.
        const u8* q = p + 76 + 4 * k;
        return u32(q[0]) | u32(q[1]) << 8 | u32(q[2]) << 16 | u32(q[3]) << 24;
    }
    u8 Shape(u32 k) const { return p[64 + k]; }
    u8 BodyIndex(u32 k) const { return p[66 + k]; }
};

// A body reports contacts when its actor takes part in the simulation.
bool Reports(const PHY_st_BodyRecord* b)
{
    NxActor* a = ActorOf(b);
    // A kinematic actor passes here, unlike in Moving, because its kinematic flag is not looked
    // at.
    return a && a->isDynamic();
}

}  // namespace

// Null when no context is set or the context has no target, so code that uses the object's fields
// must test it first.
GAO_st_GameObject* AI_fn_pstPhysCurrentObject() { return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr; }

PHY_st_Component* AI_fn_pstPhysComponent() { return PHY_fn_pstRagdollComponent(AI_fn_pstPhysCurrentObject()); }

// ---------------------------------------------------------------- velocities
void AI_fn_vPhysGetVelocity(MTH_st_Vector3* pOut)
{
    *pOut = kZero;
    // The vector is zeroed beforehand, so the answer is zero if this call writes nothing.
    PHY_fn_pstGetVelocity(AI_fn_pstPhysComponent(), pOut, AI_fn_pstPhysCurrentObject());
}

f32 AI_fn_fPhysGetSpeed()
{
    MTH_st_Vector3 v;
    AI_fn_vPhysGetVelocity(&v);
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void AI_fn_vPhysSetVelocity(const MTH_st_Vector3* pV)
{
    // One NaN or infinite component turns the whole vector into zero: (1, NaN, 2) stops the bodies
    // instead of carrying NaN into the simulation.
    const MTH_st_Vector3 v = MTH_fn_bVectorHasNaN(pV) || !MTH_fn_bIsFiniteVector(pV) ? kZero : *pV;
    PHY_fn_vSetBodiesVelocity(AI_fn_pstPhysComponent(), &v);
}

// Keeps the direction of the present velocity and changes its length: (3, 4, 0) with speed 10 is
// scaled by 2 to (6, 8, 0). A negative speed reverses the direction.
void AI_fn_vPhysSetSpeed(f32 fSpeed)
{
    MTH_st_Vector3 v;
    AI_fn_vPhysGetVelocity(&v);
    const f32 fLength = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A body at rest has no direction to keep: it stays at rest.
    if (fLength > 0.0f) {
        const f32 f = fSpeed / fLength;
        v = {v.x * f, v.y * f, v.z * f};
    }
    PHY_fn_vSetBodiesVelocity(AI_fn_pstPhysComponent(), &v);
}

void AI_fn_vPhysAddForce(const MTH_st_Vector3* pF) { PHY_fn_vAddForceToBodies(AI_fn_pstPhysComponent(), pF); }

void AI_fn_vPhysSetAngularVelocity(const MTH_st_Vector3* pW)
{
    PHY_fn_vSetBodiesAngularVelocity(AI_fn_pstPhysComponent(), pW);
}

void AI_fn_vPhysGetAngularVelocity(MTH_st_Vector3* pOut)
{
    *pOut = kZero;
    PHY_fn_pstGetAngularVelocity(AI_fn_pstPhysComponent(), pOut, AI_fn_pstPhysCurrentObject());
}

void AI_fn_vPhysStop()
{
    PHY_st_Component* p = AI_fn_pstPhysComponent();
    PHY_fn_vAddForceToBodies(p, &kZero);
    PHY_fn_vSetBodiesVelocity(p, &kZero);
    PHY_fn_vSetBodiesAngularVelocity(p, &kZero);
}

// ---------------------------------------------------------------- scene
s32 AI_fn_lPhysSetGravity(const MTH_st_Vector3* pG)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!w)
        return 0;
    // The floats go in as their bit patterns, because a command is a row of 32-bit words.
    const u32 a[4] = {Trov::PointerToCell(w), std::bit_cast<u32>(pG->x), std::bit_cast<u32>(pG->y),
                      std::bit_cast<u32>(pG->z)};
    return Queue(52, a, 4);
}

void AI_fn_vPhysGetGravity(MTH_st_Vector3* pOut)
{
    *pOut = kZero;
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (w && w->m_pScene) {
        NxVec3 g;
        w->m_pScene->getGravity(g);
        *pOut = PHY_fn_stToEngine(g);
    }
}

// ---------------------------------------------------------------- masses and flags
void AI_fn_vPhysSetGravityEnabled(bool bOn) { PHY_fn_vSetBodiesGravity(AI_fn_pstPhysComponent(), bOn); }

bool AI_fn_bPhysIsGravityEnabled() { return PHY_fn_bAnyBodyGravity(AI_fn_pstPhysComponent()); }

void AI_fn_vPhysSetTotalMass(f32 fMass) { PHY_fn_vSetTotalMass(fMass, AI_fn_pstPhysComponent()); }

f32 AI_fn_fPhysGetMass() { return PHY_fn_fMeanMass(AI_fn_pstPhysComponent(), AI_fn_pstPhysCurrentObject()); }

s32 AI_fn_lPhysWakeBody(u32 ulBody)
{
    NxActor* a = ActorOf(Body(ulBody));
    if (!a)
        return 0;
    const u32 w = Trov::PointerToCell(a);
    return Queue(24, &w, 1);
}

s32 AI_fn_lPhysWakeAll()
{
    EachBody([](PHY_st_BodyRecord* b) {
        if (NxActor* a = ActorOf(b)) {
            const u32 w = Trov::PointerToCell(a);
            Queue(24, &w, 1);
        }
    });
    // The answer is the component's body count, which includes bodies without an actor that got no
    // command.
    return PHY_fn_ucGetBodyCount(AI_fn_pstPhysComponent());
}

// fIx, fIy and fIz are inertia per unit of mass: a mass of 10 with 0.4 queues 4. Without an actor
// nothing is queued and the answer is 0.
s32 AI_fn_lPhysSetBodyMass(u32 ulBody, f32 fMass, f32 fIx, f32 fIy, f32 fIz)
{
    NxActor* a = ActorOf(Body(ulBody));
    if (!a)
        return 0;
    const u32 w[5] = {Trov::PointerToCell(a), std::bit_cast<u32>(fMass), std::bit_cast<u32>(fMass * fIx),
                      std::bit_cast<u32>(fMass * fIy), std::bit_cast<u32>(fMass * fIz)};
    return Queue(26, w, 5);
}

// Queues the same command as AI_fn_lPhysSetBodyMass, with the inertia of a solid box about its
// centre; fSx, fSy and fSz are full edge lengths. Mass 12 with edges 1, 2 and 3 gives 12 * (4 + 9)
// / 12 = 13 for x, then 10 and 5.
s32 AI_fn_lPhysSetBodyMassBox(u32 ulBody, f32 fMass, f32 fSx, f32 fSy, f32 fSz)
{
    constexpr f32 kTwelfth = 0.083333336f;
    NxActor* a = ActorOf(Body(ulBody));
    if (!a)
        return 0;
    const f32 x2 = fSx * fSx, y2 = fSy * fSy, z2 = fSz * fSz;
    const u32 w[5] = {Trov::PointerToCell(a), std::bit_cast<u32>(fMass),
                      std::bit_cast<u32>(fMass * (y2 + z2) * kTwelfth), std::bit_cast<u32>(fMass * (x2 + z2) * kTwelfth),
                      std::bit_cast<u32>(fMass * (x2 + y2) * kTwelfth)};
    return Queue(26, w, 5);
}

namespace {
// The other bits are left alone: clearing 0x1 in 0x3 leaves 0x2.
void SetBit(u8* pucFlags, u8 ucBit, bool bOn)
{
    if (pucFlags)
        *pucFlags = u8(bOn ? (*pucFlags | ucBit) : (*pucFlags & ~ucBit));
}
}  // namespace

void AI_fn_vPhysSetBodyMark(u32 ulBody, bool bOn)
{
    if (PHY_st_BodyRecord* b = Body(ulBody))
        SetBit(&b->m_ucFlags, 0x1, bOn);
}

void AI_fn_vPhysSetShapeMark(u32 ulShape, bool bOn)
{
    if (PHY_st_ShapeRecord* s = PHY_fn_lGetShape(AI_fn_pstPhysComponent(), u8(ulShape)))
        SetBit(&s->m_ucFlags, 0x1, bOn);
}

// Bit 0x2 is separate from the 0x1 of AI_fn_vPhysSetBodyMark and is the one
// AI_fn_bPhysGetBodyMark2 reads. Both are written into the record at once, without a command.
void AI_fn_vPhysSetBodyMark2(u32 ulBody, bool bOn)
{
    if (PHY_st_BodyRecord* b = Body(ulBody))
        SetBit(&b->m_ucFlags, 0x2, bOn);
}

bool AI_fn_bPhysGetBodyMark2(u32 ulBody)
{
    const PHY_st_BodyRecord* b = Body(ulBody);
    return b && (b->m_ucFlags & 0x2);
}

void AI_fn_vPhysSetComponentFlag(bool bOn)
{
    if (PHY_st_Component* p = AI_fn_pstPhysComponent())
        SetBit(&p->m_ucFlags, 0x1, bOn);
}

void AI_fn_vPhysSetShapeEnabled(u32 ulKey, bool bOn)
{
    GAO_st_GameObject* o = AI_fn_pstPhysCurrentObject();
    // m_pstExtended is looked at only when the identity flag says the object has it. An object
    // without a zone list is left alone.
    if (o && (o->m_ulIdentityFlags & GAO_C_ulExtended) && o->m_pstExtended && o->m_pstExtended->m_pstZoneList)
        PHY_fn_vSetShapeCollision(o, AI_fn_pstPhysComponent(), u8(ulKey), bOn);
}

void AI_fn_vPhysSetCollisionEnabled(bool bOn) { PHY_fn_vSetBodiesCollision(AI_fn_pstPhysComponent(), bOn); }

void AI_fn_vPhysSelectMainBody(u32 ulBody) { PHY_fn_vSelectAwakeBody(AI_fn_pstPhysComponent(), u8(ulBody)); }

s32 AI_fn_lPhysDetachBody(u32 ulBody, bool bKeepZone)
{
    return PHY_fn_lDetachBody(AI_fn_pstPhysComponent(), AI_fn_pstPhysCurrentObject(), u8(ulBody), bKeepZone);
}

void AI_fn_vPhysSetFrozen(bool bOn) { PHY_fn_vFreezeBodiesRotation(AI_fn_pstPhysComponent(), bOn); }

void AI_fn_vPhysSetKinematic(bool bOn) { PHY_fn_vSetBodiesKinematicAll(AI_fn_pstPhysComponent(), bOn); }

void AI_fn_vPhysSetBodyGroup(s32 lValue)
{
    // Command 46 takes the cell of the body record, not of its actor, so bodies without an actor
    // are queued too.
    EachBody([lValue](PHY_st_BodyRecord* b) {
        const u32 w[2] = {Trov::PointerToCell(b), u32(lValue) & 0xFFu};
        Queue(46, w, 2);
    });
}

// Both commands carry the same flag word; 41 is queued for on and 42 for off.
void AI_fn_vPhysSetBodyKinematic(u32 ulBody, bool bOn) { QueueActorWord(Body(ulBody), bOn ? 41 : 42, NX_BF_KINEMATIC); }

void AI_fn_vPhysRestoreKinematic() { PHY_fn_vRestoreKinematic(AI_fn_pstPhysComponent()); }

bool AI_fn_bPhysIsKinematic() { return PHY_fn_bHasFixedBody(AI_fn_pstPhysComponent()); }

bool AI_fn_bPhysIsBodyKinematic(u32 ulBody)
{
    PHY_st_Component* p = AI_fn_pstPhysComponent();
    // A component without bodies counts as kinematic whatever the index. Below, a record without
    // an actor also answers true, but a missing record answers false.
    if (p && PHY_fn_ucGetBodyCount(p) == 0)
        return true;
    const PHY_st_BodyRecord* b = PHY_fn_lGetBody(p, u8(ulBody));
    return b && !Moving(b);
}

s32 AI_fn_lPhysSetPairFlags(u32 ulBodyA, u32 ulBodyB, s32 lFlags)
{
    PHY_st_Component* p = AI_fn_pstPhysComponent();
    if (!p)
        return 0;
    const u32 w[4] = {Trov::PointerToCell(PHY_fn_pstGetWorld()), Trov::PointerToCell(Body(ulBodyA)),
                      Trov::PointerToCell(Body(ulBodyB)), u32(lFlags)};
    // The command carries the flag word whole, while the call after it is told just whether the
    // word is nonzero: 6 goes on as true.
    Queue(53, w, 4);
    return PHY_fn_lSetPairCollision(AI_fn_pstPhysCurrentObject(), p, u8(ulBodyA), u8(ulBodyB), lFlags != 0);
}

// ---------------------------------------------------------------- scale
f32 AI_fn_fPhysGetMinScale()
{
    GAO_st_GameObject* o = AI_fn_pstPhysCurrentObject();
    const MTH_st_Matrix* m = o && GAO_fn_bHasMatrix(o) ? GAO_fn_pstGetMatrix(o) : nullptr;
    return m ? MTH_fn_fGetMinScale(m, nullptr) : 1.0f;
}

s32 AI_fn_lObjSetUniformScale(f32 fScale)
{
    GAO_st_GameObject* o = AI_fn_pstPhysCurrentObject();
    return o ? GAO_fn_lSetUniformScale(o, fScale) : 0;
}

// The other two axes are passed as 1, not as their present scale.
void AI_fn_vObjSetScaleX(f32 fScale) { SetScale(fScale, 1.0f, 1.0f); }
void AI_fn_vObjSetScaleY(f32 fScale) { SetScale(1.0f, fScale, 1.0f); }
void AI_fn_vObjSetScaleZ(f32 fScale) { SetScale(1.0f, 1.0f, fScale); }
void AI_fn_vObjSetScale(f32 fX, f32 fY, f32 fZ) { SetScale(fX, fY, fZ); }
f32 AI_fn_fObjGetScaleX() { return RowLength(0); }
f32 AI_fn_fObjGetScaleY() { return RowLength(1); }
f32 AI_fn_fObjGetScaleZ() { return RowLength(2); }

// ---------------------------------------------------------------- configuration and contacts
void AI_fn_vPhysSwitchConfiguration(s32 lConfiguration)
{
    PHY_st_Component* p = AI_fn_pstPhysComponent();
    if (p && p->m_pstDescription)
        PHY_fn_vSwitchConfiguration(&p->m_stInstances, p->m_pstDescription, u8(lConfiguration),
                                    AI_fn_pstPhysCurrentObject());
}

// 0 also answers for a missing component or description, so it does not prove that configuration 0
// is active.
u8 AI_fn_ucPhysGetConfiguration()
{
    const PHY_st_Component* p = AI_fn_pstPhysComponent();
    return p && p->m_pstDescription ? p->m_stInstances.m_ucConfiguration : 0;
}

void AI_fn_vPhysSetContactReport(u32 ulMode)
{
    PHY_st_Component* p = AI_fn_pstPhysComponent();
    if (p)
        PHY_fn_vSetContactMode(&p->m_stInstances.m_stContacts, u8(ulMode), p->m_stInstances.m_ppBodies,
                               PHY_fn_ucGetBodyCount(p));
}

u8 AI_fn_ucPhysGetContactReport()
{
    const PHY_st_Component* p = AI_fn_pstPhysComponent();
    return p ? p->m_stInstances.m_stContacts.m_ucMode : 0;
}

// Fills the script's array with the addresses of up to ulMax contact records that pass the
// filters, and answers their number. 0 also stands for a zero maximum, no component, no array or a
// run that cannot pay; 255 is the answer when the body or shape asked for cannot report.
u8 AI_fn_ucPhysGetContacts(AI_st_ArrayHandle hResult, u32 ulMax, u32 ulFlags, u32 ulBody, u32 ulShape)
{
    // Each number is its cell's low byte: -1 is 255, any body or shape.
    const u8 ucMax = u8(ulMax), ucBody = u8(ulBody), ucShape = u8(ulShape);
    PHY_st_Component* p = AI_fn_pstPhysComponent();
    if (ucMax == 0 || !p)
        return 0;
    if (ucBody != 255 && !Reports(PHY_fn_lGetBody(p, ucBody)))
        return 255;
    if (ucShape != 255) {
        const PHY_st_ShapeRecord* s = PHY_fn_lGetShape(p, ucShape);
        if (!s || !Reports(s->m_pstBody))
            return 255;
    }
    AI_st_Array* a = AI_fn_pGetArray(hResult);
    if (!a)
        return 0;
    // Gathered aside and written once paid: a run that cannot pay leaves the
    // script's array as it was, not holding contacts the answer says are none.
    u32 aulFound[255];
    const PHY_st_GrowList* l = p->m_stInstances.m_stContacts.m_pstListA;
    const u32 ulSelf = Trov::PointerToCell(AI_fn_pstPhysCurrentObject());
    // Stays at or below ucMax, itself at most 255, so the 255 slots of aulFound are enough.
    u8 ucFound = 0;
    u32 i = 0;
    // The walk goes no further than the run can pay: a list of few matches
    // is not walked to its end only to be refused there.
    const u64 ullRoom = AI_fn_ullItemsLeft();
    // Letting i equal ullRoom counts one record more than the run can pay. With room for 10, 20
    // records and few matches, i ends at 11, and that count goes to the charge below.
    for (; l && i < l->m_ulCount && ucFound < ucMax && i <= ullRoom; ++i) {
        const Contact c{static_cast<const u8*>(l->m_pData) + i * PHY_C_ulContactRecordSize};
        // Bit 0 of ulFlags leaves out contacts between two parts of the same object.
        if ((ulFlags & 1) && c.Object(0) == c.Object(1))
            continue;
        // A wanted number must sit on this object's side of the contact: body 3 of the other
        // object does not satisfy a search for body 3. 255 matches without looking at the sides.
        auto matches = [&](u8 ucWanted, u8 (Contact::*pfn)(u32) const) {
            return ucWanted == 255 || (c.Object(0) == ulSelf && (c.*pfn)(0) == ucWanted) ||
                   (c.Object(1) == ulSelf && (c.*pfn)(1) == ucWanted);
        };
        if (!matches(ucBody, &Contact::BodyIndex) || !matches(ucShape, &Contact::Shape))
            continue;
        // This is the address of the record inside the list, not a copy, so it is good only while
        // the list's storage stays as it is.
        aulFound[ucFound++] = Trov::PointerToCell(c.p);
    }
    // The object's contacts walked are the run's work.
    if (!AI_fn_bChargeItems(i) || !AI_fn_bClearArray(a))
        return 0;
    // The array is empty by now. Each write goes to the current count, which AI_fn_vArraySetAt
    // must raise for the next address to land behind it.
    for (u32 j = 0; j < ucFound; ++j)
        AI_fn_vArraySetAt(a, a->m_lCount, aulFound[j]);
    return ucFound;
}

u8 AI_fn_ucPhysGetContactCount()
{
    const PHY_st_Component* p = AI_fn_pstPhysComponent();
    // The same list that AI_fn_ucPhysGetContacts walks, here without its filters; the answer is
    // the low byte of the count.
    const PHY_st_GrowList* l = p ? p->m_stInstances.m_stContacts.m_pstListA : nullptr;
    return l ? u8(l->m_ulCount) : 0;
}

u8 AI_fn_ucPhysGetBodyCount() { return PHY_fn_ucGetBodyCount(AI_fn_pstPhysComponent()); }
