/*
 * Carries AI code's calls on a body, shape, joint or the scene over to the physics layer. A part
 * number is cut to a byte and looked up in the component that AI_fn_pstPhysComponent answers; from
 * there a call goes to a PHY_ function, reads the physics library's object, or packs words into a
 * command for the shared queue. The helpers at the top do the lookups and the packing, and turn a
 * missing part into null or 0. Reads answer at once while a queued change waits its turn, so a
 * read right after it may still give the old value.
 */
#include "engine/ai/functions/ai_body_functions.h"

#include "engine/ai/functions/ai_physics_functions.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_convert.h"
#include "engine/physics/phy_frame_work.h"
#include "engine/physics/phy_instances.h"
#include "engine/physics/phy_joints.h"
#include "trov/core/trov_cell.h"

#include <bit>
#include <cstring>

namespace {

// Serves both as the answer for a missing part and as the body-space point at which
// AI_fn_vPhysApplyBodyImpulse applies a linear impulse.
constexpr MTH_st_Vector3 kZero = {0.0f, 0.0f, 0.0f};
// Shorter times, negative ones included, are stored as 0: 5e-7 becomes 0, 0.02 stays 0.02.
constexpr f32 kMinimumTime = 1e-6f;

// The float's bit pattern, not its rounded value: 1.0f gives 0x3F800000, where a plain cast would
// give 1. Commands carry floats in this form.
u32 W(f32 f) { return std::bit_cast<u32>(f); }

// Callers count in 32-bit words but the queue wants bytes, so 5 words are passed as 20.
s32 Queue(u32 ulId, const u32* pulWords, u32 ulCount)
{
    return PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), ulId, pulWords, ulCount * 4);
}

// The cast keeps the low 8 bits, so body 257 is looked up as body 1; the shape and joint lookups
// below wrap the same way.
PHY_st_BodyRecord* Body(u32 ulBody) { return PHY_fn_lGetBody(AI_fn_pstPhysComponent(), u8(ulBody)); }
NxActor* Actor(u32 ulBody)
{
    // Null covers two cases, no such body record and a record that holds no actor, so callers need
    // one test.
    PHY_st_BodyRecord* b = Body(ulBody);
    return b ? b->m_pActor : nullptr;
}

// Commands 28, 30 to 36 on body n: its actor, the vectors, then the mode
// when one is given. The words queued; 0 without body n.
s32 QueueBodyVectors(u32 ulId, u32 ulBody, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, s32 lMode)
{
    NxActor* a = Actor(ulBody);
    if (!a)
        return 0;
    // Eight words are the most a command here can need: the actor, two vectors of three and the
    // mode. Command 31 with a point fills them all, command 30 uses five and command 28 four.
    u32 w[8] = {Trov::PointerToCell(a), W(pA->x), W(pA->y), W(pA->z)};
    u32 n = 4;
    if (pB) {
        w[n++] = W(pB->x);
        w[n++] = W(pB->y);
        w[n++] = W(pB->z);
    }
    // The mode word is left out for a negative mode, not for 0, because 0 is a real mode
    // (NX_FORCE).
    if (lMode >= 0)
        w[n++] = u32(lMode);
    return Queue(ulId, w, n);
}

PHY_st_ShapeRecord* Shape(u32 ulShape) { return PHY_fn_lGetShape(AI_fn_pstPhysComponent(), u8(ulShape)); }
// Key, id and index are three separate numberings of the shapes, so the same number can name
// different shapes in Shape, ShapeByKey and ShapeById.
PHY_st_ShapeRecord* ShapeByKey(u32 ulKey) { return PHY_fn_pFindShapeByZone(AI_fn_pstPhysComponent(), u8(ulKey)); }
PHY_st_ShapeRecord* ShapeById(u32 ulId) { return PHY_fn_pFindShapeBySetZone(AI_fn_pstPhysComponent(), u8(ulId)); }
PHY_st_ShapeRecord* ShapeBy(u32 ulSelector, bool bById) { return bById ? ShapeById(ulSelector) : ShapeByKey(ulSelector); }

s32 QueueShape(u32 ulId, const PHY_st_ShapeRecord* s, const u32* pulValues, u32 ulCount)
{
    // Callers hand over their lookup result untested; a shape that was not found ends here with
    // nothing queued.
    if (!s)
        return 0;
    // Word 0 is the address of the engine's shape record, not of the library's shape. That leaves
    // room for three values, so ulCount must not exceed 3; the box command uses all of them.
    u32 w[4] = {Trov::PointerToCell(s)};
    std::memcpy(w + 1, pulValues, ulCount * 4);
    return Queue(ulId, w, ulCount + 1);
}

// Reads the mask kept in the shape record. An answer of 0 means either an empty word or no such
// shape, and a word with its top bit set comes back negative. ulWord is not checked and must index
// a word of the mask; the callers pass 0 to 3.
s32 MaskWord(u32 ulShape, u32 ulWord)
{
    const PHY_st_ShapeRecord* s = Shape(ulShape);
    return s ? s32(s->m_aulMask[ulWord]) : 0;
}

PHY_st_JointRecord* Joint(u32 ulJoint) { return PHY_fn_pGetJoint(AI_fn_pstPhysComponent(), u8(ulJoint)); }

// The joint list of the current configuration and its count; 0 without one.
u8 JointList(PHY_st_JointRecord* const** pppJoints)
{
    // The configuration is looked up only when the component has a description. A non-null c
    // therefore proves that p is non-null too, which the next test relies on. When 0 is answered
    // the caller's pointer is left as it was.
    const PHY_st_Component* p = AI_fn_pstPhysComponent();
    const PHY_st_Configuration* c =
        p && p->m_pstDescription ? PHY_fn_pstCurrentConfiguration(p->m_pstDescription, &p->m_stInstances) : nullptr;
    if (!c || !p->m_stInstances.m_ppJoints)
        return 0;
    *pppJoints = p->m_stInstances.m_ppJoints;
    // The count comes from the configuration and not from the list itself, so a place within it
    // may still hold null and has to be tested before use.
    return c->m_ucJointCount;
}

NxMaterial* DefaultMaterial()
{
    // Material index 0 is the physics library's default material, the one used by shapes that were
    // given no other.
    PHY_st_World* w = PHY_fn_pstGetWorld();
    return w && w->m_pScene ? w->m_pScene->getMaterialFromIndex(0) : nullptr;
}

// Word 0 is the world and not the material, so the command can be queued without looking the
// material up first.
s32 QueueMaterial(u32 ulId, f32 fValue)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!w)
        return 0;
    const u32 a[2] = {Trov::PointerToCell(w), W(fValue)};
    return Queue(ulId, a, 2);
}

}  // namespace

// ---------------------------------------------------------------- body pose and motion
bool AI_fn_lPhysReadComponentEntry(MTH_st_Matrix* pInOut, u32 ulBody)
{
    // The rotation goes through a local matrix so that just its 3x3 part is copied; fetching
    // straight into pInOut could overwrite the caller's fourth column.
    MTH_st_Matrix m;
    PHY_fn_vGetBodyOrientation(AI_fn_pstPhysComponent(), &m, u8(ulBody));
    MTH_st_Vector3 p;
    const bool bThere = PHY_fn_bGetBodyPosition(AI_fn_pstPhysComponent(), &p, u8(ulBody));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pInOut->m[r][c] = m.m[r][c];
    pInOut->m[3][0] = p.x;
    pInOut->m[3][1] = p.y;
    pInOut->m[3][2] = p.z;
    return bThere;
}

void AI_fn_vPhysSetBodyMatrix(u32 ulBody, const MTH_st_Matrix* pM)
{
    // Row 3 holds the position, as in AI_fn_lPhysReadComponentEntry. Position and rotation are
    // passed on as two separate changes; the rotation needs the body record and is left out when
    // there is none.
    const MTH_st_Vector3 p = {pM->m[3][0], pM->m[3][1], pM->m[3][2]};
    PHY_fn_vSetBodyPosition(AI_fn_pstPhysComponent(), &p, u8(ulBody));
    if (PHY_st_BodyRecord* b = Body(ulBody))
        PHY_fn_lSetActorOrientation(b, pM);
}

void AI_fn_vPhysSetBodyPosition(u32 ulBody, const MTH_st_Vector3* pP)
{
    PHY_fn_vSetBodyPosition(AI_fn_pstPhysComponent(), pP, u8(ulBody));
}

bool AI_fn_bPhysGetBodyPosition(MTH_st_Vector3* pOut, u32 ulBody)
{
    return PHY_fn_bGetBodyPosition(AI_fn_pstPhysComponent(), pOut, u8(ulBody));
}

void AI_fn_vPhysSetBodyAxes(u32 ulBody, const MTH_st_Vector3* pRow0, const MTH_st_Vector3* pRow1,
                            const MTH_st_Vector3* pRow2)
{
    PHY_st_BodyRecord* b = Body(ulBody);
    if (!b)
        return;
    MTH_st_Matrix m;
    // The three axes fill nine of the cells. The identity defines the others, so no unset cell
    // reaches the orientation call. The axes are used as given, neither normalised nor made
    // perpendicular here.
    MTH_fn_vSetIdentity(&m);
    const MTH_st_Vector3* apRows[3] = {pRow0, pRow1, pRow2};
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = apRows[r]->x;
        m.m[r][1] = apRows[r]->y;
        m.m[r][2] = apRows[r]->z;
    }
    PHY_fn_lSetActorOrientation(b, &m);
}

void AI_fn_vPhysGetBodyAxes(u32 ulBody, MTH_st_Vector3* pOut0, MTH_st_Vector3* pOut1, MTH_st_Vector3* pOut2)
{
    // Counterpart of AI_fn_vPhysSetBodyAxes: row r of the rotation is axis r.
    MTH_st_Matrix m;
    PHY_fn_vGetBodyOrientation(AI_fn_pstPhysComponent(), &m, u8(ulBody));
    MTH_st_Vector3* apOut[3] = {pOut0, pOut1, pOut2};
    for (int r = 0; r < 3; ++r)
        *apOut[r] = {m.m[r][0], m.m[r][1], m.m[r][2]};
}

void AI_fn_vPhysSetBodyVelocity(u32 ulBody, const MTH_st_Vector3* pV)
{
    PHY_fn_vSetBodyVelocity(AI_fn_pstPhysComponent(), pV, u8(ulBody));
}

s32 AI_fn_lPhysGetBodyVelocity(MTH_st_Vector3* pOut, u32 ulBody)
{
    NxActor* a = Actor(ulBody);
    // A static actor has no velocity to ask the library for, so it is treated like a missing one.
    // pOut then keeps its old content and the caller has to look at the answer.
    if (!a || !a->isDynamic())
        return 0;
    *pOut = PHY_fn_stToEngine(a->getLinearVelocity());
    return 1;
}

void AI_fn_vPhysSetBodyAngularVelocity(u32 ulBody, const MTH_st_Vector3* pW)
{
    PHY_fn_vSetBodyAngularVelocity(AI_fn_pstPhysComponent(), pW, u8(ulBody));
}

s32 AI_fn_lPhysGetBodyAngularVelocity(MTH_st_Vector3* pOut, u32 ulBody)
{
    return PHY_fn_lGetBodyAngularVelocity(AI_fn_pstPhysComponent(), pOut, u8(ulBody));
}

void AI_fn_vPhysZeroVector(MTH_st_Vector3* pOut) { *pOut = kZero; }

void AI_fn_vPhysGetBodyMassPosition(MTH_st_Vector3* pOut, u32 ulBody)
{
    // The mass centre is given in the body's own frame. The zero vector can thus mean a centre at
    // the body's origin as well as a missing body.
    NxActor* a = Actor(ulBody);
    *pOut = a ? PHY_fn_stToEngine(a->getCMassLocalPosition()) : kZero;
}

s32 AI_fn_lPhysSetBodyMassPosition(u32 ulBody, const MTH_st_Vector3* pP)
{
    return QueueBodyVectors(28, ulBody, pP, nullptr, -1);
}

void AI_fn_vPhysMoveBodyMassPosition(u32 ulBody, const MTH_st_Vector3* pD)
{
    // Turns a relative move into the absolute position that command 28 takes: a centre at (0, 1,
    // 0) moved by (0, -0.5, 0) queues (0, 0.5, 0). The start is what the actor reports now, so a
    // position still waiting in the queue is not counted in.
    MTH_st_Vector3 p;
    AI_fn_vPhysGetBodyMassPosition(&p, ulBody);
    p = {p.x + pD->x, p.y + pD->y, p.z + pD->z};
    QueueBodyVectors(28, ulBody, &p, nullptr, -1);
}

void AI_fn_vPhysSetBodyMassOffset(u32 ulBody, const MTH_st_Vector3* pP)
{
    PHY_fn_vSetBodyMassOffset(AI_fn_pstPhysComponent(), pP, u8(ulBody));
}

namespace {
// The value travels as the bits it arrived in, with no conversion; a body without an actor queues
// nothing.
void QueueBodyWord(u32 ulId, u32 ulBody, u32 ulValue)
{
    if (NxActor* a = Actor(ulBody)) {
        const u32 w[2] = {Trov::PointerToCell(a), ulValue};
        Queue(ulId, w, 2);
    }
}
}  // namespace

void AI_fn_vPhysSetBodySleepValueB(u32 ulBody, u32 ulValue) { QueueBodyWord(49, ulBody, ulValue); }
void AI_fn_vPhysSetBodySleepValueA(u32 ulBody, u32 ulValue) { QueueBodyWord(48, ulBody, ulValue); }

bool AI_fn_bPhysHasParts()
{
    // One existing list of bodies, shapes or joints is enough. The test looks at the list
    // pointers, not at how many entries they hold.
    const PHY_st_Component* p = AI_fn_pstPhysComponent();
    return p && (p->m_stInstances.m_ppBodies || p->m_stInstances.m_ppShapes || p->m_stInstances.m_ppJoints);
}

// ---------------------------------------------------------------- forces
void AI_fn_vPhysAddBodyForce(u32 ulBody, const MTH_st_Vector3* pF)
{
    PHY_fn_vAddBodyForce(AI_fn_pstPhysComponent(), pF, u8(ulBody));
}

s32 AI_fn_lPhysAddBodyLocalForce(u32 ulBody, const MTH_st_Vector3* pF)
{
    // NX_FORCE acts over a simulation step, so a lasting push has to be given again for the
    // following steps. The impulse functions further down send some of these same commands with
    // NX_IMPULSE, which changes the momentum at once.
    return QueueBodyVectors(30, ulBody, pF, nullptr, NX_FORCE);
}

s32 AI_fn_lPhysAddForceAtPoint(u32 ulBody, const MTH_st_Vector3* pF, const MTH_st_Vector3* pP)
{
    return QueueBodyVectors(31, ulBody, pF, pP, NX_FORCE);
}

s32 AI_fn_lPhysAddForceAtLocalPoint(u32 ulBody, const MTH_st_Vector3* pF, const MTH_st_Vector3* pP)
{
    return QueueBodyVectors(32, ulBody, pF, pP, NX_FORCE);
}

s32 AI_fn_lPhysAddLocalForceAtPoint(u32 ulBody, const MTH_st_Vector3* pF, const MTH_st_Vector3* pP)
{
    return QueueBodyVectors(33, ulBody, pF, pP, NX_FORCE);
}

s32 AI_fn_lPhysAddLocalForceAtLocalPoint(u32 ulBody, const MTH_st_Vector3* pF, const MTH_st_Vector3* pP)
{
    return QueueBodyVectors(34, ulBody, pF, pP, NX_FORCE);
}

void AI_fn_vPhysApplyBodyImpulse(u32 ulBody, const MTH_st_Vector3* pV, bool bLocal, bool bTorque)
{
    // Torque has its own commands, 35 about world axes and 36 about body axes. A linear impulse
    // reuses the force-at-body-point commands, 32 for world axes and 34 for body axes, with the
    // body's origin as the point. If the mass centre lies away from that origin, the impulse turns
    // the body as well.
    if (bTorque)
        QueueBodyVectors(bLocal ? 36 : 35, ulBody, pV, nullptr, NX_IMPULSE);
    else
        QueueBodyVectors(bLocal ? 34 : 32, ulBody, pV, &kZero, NX_IMPULSE);
}

void AI_fn_vPhysApplyImpulseAtPoint(u32 ulBody, const MTH_st_Vector3* pF, bool bLocalForce, const MTH_st_Vector3* pP,
                                    bool bLocalPoint)
{
    // 31 world force at a world point, 32 at a body point, 33 body-axis force
    // at a world point, 34 at a body point.
    const u32 ulId = 31 + (bLocalPoint ? 1u : 0u) + (bLocalForce ? 2u : 0u);
    // A body-axis force at a world point gives 31 + 0 + 2 = 33. pP must not be null here, because
    // QueueBodyVectors would then put the mode in the word where the point's x belongs.
    QueueBodyVectors(ulId, ulBody, pF, pP, NX_IMPULSE);
}

void AI_fn_vPhysAddBodyTorque(u32 ulBody, const MTH_st_Vector3* pT)
{
    PHY_fn_vAddBodyTorque(AI_fn_pstPhysComponent(), pT, u8(ulBody));
}

// ---------------------------------------------------------------- mass, damping and state
void AI_fn_vPhysSetBodyMassValue(u32 ulBody, f32 fMass)
{
    PHY_fn_vSetBodyMass(AI_fn_pstPhysComponent(), fMass, u8(ulBody));
}
f32 AI_fn_fPhysGetBodyMass(u32 ulBody) { return PHY_fn_fGetBodyMass(AI_fn_pstPhysComponent(), u8(ulBody)); }
void AI_fn_vPhysSetBodyLinearDamping(u32 ulBody, f32 fValue)
{
    PHY_fn_vSetBodyLinearDamping(AI_fn_pstPhysComponent(), fValue, u8(ulBody));
}
f32 AI_fn_fPhysGetBodyLinearDamping(u32 ulBody)
{
    return PHY_fn_fGetBodyLinearDamping(AI_fn_pstPhysComponent(), u8(ulBody));
}
void AI_fn_vPhysSetBodyAngularDamping(u32 ulBody, f32 fValue)
{
    PHY_fn_vSetBodyAngularDamping(AI_fn_pstPhysComponent(), fValue, u8(ulBody));
}
f32 AI_fn_fPhysGetBodyAngularDamping(u32 ulBody)
{
    return PHY_fn_fGetBodyAngularDamping(AI_fn_pstPhysComponent(), u8(ulBody));
}
// The switch is the body's awake state, which AI_fn_bPhysIsBodyActive reads back.
void AI_fn_vPhysSetBodySwitch(u32 ulBody, bool bOn) { PHY_fn_vSetBodyAwake(AI_fn_pstPhysComponent(), bOn, u8(ulBody)); }
bool AI_fn_bPhysIsBodyActive(u32 ulBody) { return PHY_fn_lIsBodyAwake(AI_fn_pstPhysComponent(), u8(ulBody)) != 0; }

// ---------------------------------------------------------------- shapes
u8 AI_fn_ucPhysGetShapeCount() { return PHY_fn_ucGetShapeCount(AI_fn_pstPhysComponent()); }

s32 AI_fn_lPhysGetShapeType(u32 ulShape) { return PHY_fn_lGetShapeType(AI_fn_pstPhysComponent(), u8(ulShape)); }

bool AI_fn_bPhysGetShapeMatrix(u32 ulShape, MTH_st_Matrix* pOut)
{
    return PHY_fn_bGetShapeMatrix(AI_fn_pstPhysComponent(), pOut, u8(ulShape));
}

// Taking a pointer to an array of seven floats, rather than a plain float pointer, makes the
// compiler reject a buffer of another size.
s32 AI_fn_lPhysGetCapsuleEnds(u32 ulShape, f32 (*pfOut)[7])
{
    return PHY_fn_bGetCapsuleSegment(AI_fn_pstPhysComponent(), u8(ulShape), *pfOut) ? 1 : 0;
}

f32 AI_fn_fPhysGetSphereRadius(u32 ulShape) { return PHY_fn_fGetShapeRadius(AI_fn_pstPhysComponent(), u8(ulShape)); }

s32 AI_fn_lPhysGetBoxSize(u32 ulShape, MTH_st_Vector3* pOut)
{
    return PHY_fn_bGetBoxSize(AI_fn_pstPhysComponent(), pOut, u8(ulShape)) ? 1 : 0;
}

void AI_fn_vPhysSetShapeMaterial(u32 ulShape, u32 ulMaterial)
{
    // The low 8 bits choose the material even though the parameter is 16 bits wide, so 0x101
    // selects material 1.
    PHY_fn_vSetShapeMaterial(AI_fn_pstPhysComponent(), u8(ulShape), u16(ulMaterial & 0xFFu));
}

s32 AI_fn_lPhysGetShapeSurfaceValue(u32 ulShape, u32 ulColumn, s32 lFace)
{
    // The column is cut to 8 bits and the face to 16, so a face of -1 is passed on as 65535.
    return PHY_fn_lGetShapeMaterialCode(AI_fn_pstPhysComponent(), ulColumn & 0xFFu, u8(ulShape), u32(lFace) & 0xFFFFu);
}

s32 AI_fn_lPhysGetShapeMaskWord0(u32 ulShape) { return MaskWord(ulShape, 0); }
s32 AI_fn_lPhysGetShapeMaskWord1(u32 ulShape) { return MaskWord(ulShape, 1); }
s32 AI_fn_lPhysGetShapeMaskWord2(u32 ulShape) { return MaskWord(ulShape, 2); }
s32 AI_fn_lPhysGetShapeMaskWord3(u32 ulShape) { return MaskWord(ulShape, 3); }

void AI_fn_vPhysSetShapeFlagByte(u32 ulShape, s32 lValue)
{
    // Written straight into the shape record without a command, so it holds as soon as the call
    // returns. The whole byte is replaced: to change one flag, the caller has to supply the others
    // too.
    if (PHY_st_ShapeRecord* s = Shape(ulShape))
        s->m_ucFlags = u8(lValue);
}

u8 AI_fn_ucPhysGetShapeBody(u32 ulSelector, bool bById)
{
    // The selector is an id or a key, not the shape index that the functions above take. 255 marks
    // a shape that was not found.
    const PHY_st_ShapeRecord* s = ShapeBy(ulSelector, bById);
    return s ? PHY_fn_ucShapeEntryBody(AI_fn_pstPhysComponent(), s) : 255;
}

u8 AI_fn_ucPhysGetShapeEntryIndex(u32 ulSelector, bool bById)
{
    const PHY_st_ShapeRecord* s = ShapeBy(ulSelector, bById);
    return s ? s->m_ucShapeIndex : 255;
}

void AI_fn_vPhysSetSphereRadius(u32 ulKey, f32 fRadius)
{
    // Commands 7, 8 and 9 resize a sphere, a box and a capsule. The values follow the shape record
    // in a fixed order: radius; x, y, z; radius, then height.
    const u32 w = W(fRadius);
    QueueShape(7, ShapeByKey(ulKey), &w, 1);
}

void AI_fn_vPhysSetBoxDimensions(u32 ulKey, const MTH_st_Vector3* pV)
{
    const u32 w[3] = {W(pV->x), W(pV->y), W(pV->z)};
    QueueShape(8, ShapeByKey(ulKey), w, 3);
}

void AI_fn_vPhysSetCapsuleDimensions(u32 ulKey, f32 fRadius, f32 fHeight)
{
    const u32 w[2] = {W(fRadius), W(fHeight)};
    QueueShape(9, ShapeByKey(ulKey), w, 2);
}

f32 AI_fn_fPhysGetSphereRadiusByKey(u32 ulKey)
{
    const PHY_st_ShapeRecord* s = ShapeByKey(ulKey);
    // isSphere answers null for a shape of another kind, so a missing record, a record without a
    // library shape and a box all end as 0.0. The radius is read from the library's shape, not
    // from a command still in the queue.
    NxSphereShape* sphere = s && s->m_pShape ? s->m_pShape->isSphere() : nullptr;
    return sphere ? sphere->getRadius() : 0.0f;
}

void AI_fn_vPhysGetBoxDimensions(u32 ulKey, MTH_st_Vector3* pOut)
{
    *pOut = kZero;
    // The zero vector is stored before this call, so pOut holds a defined answer even when no
    // dimensions are written.
    PHY_fn_vGetBoxDimensions(ShapeByKey(ulKey), pOut);
}

f32 AI_fn_fPhysGetCapsuleRadius(u32 ulKey)
{
    // Radius and height come from one call that delivers both; this function and the next each
    // keep one of them.
    f32 fRadius = 0.0f, fHeight = 0.0f;
    return PHY_fn_bGetCapsuleRadiusHeight(ShapeByKey(ulKey), &fRadius, &fHeight) ? fRadius : 0.0f;
}

f32 AI_fn_fPhysGetCapsuleHeight(u32 ulKey)
{
    f32 fRadius = 0.0f, fHeight = 0.0f;
    return PHY_fn_bGetCapsuleRadiusHeight(ShapeByKey(ulKey), &fRadius, &fHeight) ? fHeight : 0.0f;
}

s32 AI_fn_lPhysShapeMaskLowByKey(u32 ulKey, u32 ulSet1, u32 ulSet0, u32 ulClear1, u32 ulClear0)
{
    // The arguments arrive with the higher word first and all sets before the clears, while the
    // physics function takes set and clear in pairs, lower word first. The reordering is
    // deliberate in all six functions. For one word, old 6 with clear 2 and set 1 gives (6 AND NOT
    // 2) OR 1 = 5; a bit in both set and clear ends up set.
    return PHY_fn_lChangeGroupsMaskLow(ShapeByKey(ulKey), ulSet0, ulClear0, ulSet1, ulClear1);
}
s32 AI_fn_lPhysShapeMaskLowById(u32 ulId, u32 ulSet1, u32 ulSet0, u32 ulClear1, u32 ulClear0)
{
    return PHY_fn_lChangeGroupsMaskLow(ShapeById(ulId), ulSet0, ulClear0, ulSet1, ulClear1);
}
s32 AI_fn_lPhysShapeMaskLowByIndex(u32 ulShape, u32 ulSet1, u32 ulSet0, u32 ulClear1, u32 ulClear0)
{
    return PHY_fn_lChangeGroupsMaskLow(Shape(ulShape), ulSet0, ulClear0, ulSet1, ulClear1);
}
s32 AI_fn_lPhysShapeMaskHighByKey(u32 ulKey, u32 ulSet3, u32 ulSet2, u32 ulClear3, u32 ulClear2)
{
    // The same exchange for mask words 2 and 3; the low forms handle words 0 and 1.
    return PHY_fn_lChangeGroupsMaskHigh(ShapeByKey(ulKey), ulSet2, ulClear2, ulSet3, ulClear3);
}
s32 AI_fn_lPhysShapeMaskHighById(u32 ulId, u32 ulSet3, u32 ulSet2, u32 ulClear3, u32 ulClear2)
{
    return PHY_fn_lChangeGroupsMaskHigh(ShapeById(ulId), ulSet2, ulClear2, ulSet3, ulClear3);
}
s32 AI_fn_lPhysShapeMaskHighByIndex(u32 ulShape, u32 ulSet3, u32 ulSet2, u32 ulClear3, u32 ulClear2)
{
    return PHY_fn_lChangeGroupsMaskHigh(Shape(ulShape), ulSet2, ulClear2, ulSet3, ulClear3);
}

// ---------------------------------------------------------------- joints
u8 AI_fn_ucPhysGetJointCount()
{
    // Released joints still count here, since the number is the configuration's;
    // AI_fn_ucPhysGetReleasedJointCount tells how many of them are gone.
    PHY_st_JointRecord* const* pp = nullptr;
    return JointList(&pp);
}

u8 AI_fn_ucPhysGetReleasedJointCount()
{
    PHY_st_JointRecord* const* pp = nullptr;
    const u8 n = JointList(&pp);
    u8 ucReleased = 0;
    // An empty place in the list is skipped and not taken for a released joint.
    for (u8 i = 0; i < n; ++i)
        if (pp[i] && pp[i]->m_ucReleased)
            ++ucReleased;
    return ucReleased;
}

bool AI_fn_bPhysGetJointBodies(u32 ulJoint, MTH_st_Vector3* pOut)
{
    return PHY_fn_bGetJointInfo(AI_fn_pstPhysComponent(), u8(ulJoint), pOut);
}

s32 AI_fn_lPhysSetJointAnchor(u32 ulJoint, const MTH_st_Vector3* pP)
{
    return PHY_fn_lSetJointGlobalAnchor(AI_fn_pstPhysComponent(), pP, u8(ulJoint));
}

s32 AI_fn_lPhysGetJointAnchor(u32 ulJoint, MTH_st_Vector3* pOut)
{
    return PHY_fn_lGetJointGlobalAnchor(AI_fn_pstPhysComponent(), pOut, u8(ulJoint));
}

s32 AI_fn_lPhysSetJointAxis(u32 ulJoint, const MTH_st_Vector3* pA)
{
    return PHY_fn_lSetJointGlobalAxis(AI_fn_pstPhysComponent(), pA, u8(ulJoint));
}

s32 AI_fn_lPhysGetJointAxis(u32 ulJoint, MTH_st_Vector3* pOut)
{
    return PHY_fn_lGetJointGlobalAxis(AI_fn_pstPhysComponent(), pOut, u8(ulJoint));
}

void AI_fn_vPhysSetJointLimits(u32 ulJoint, const MTH_st_Vector3* pLow, const MTH_st_Vector3* pHigh)
{
    PHY_fn_vSetJointLimits(Joint(ulJoint), pLow, pHigh);
}

void AI_fn_vPhysGetJointLimits(u32 ulJoint, MTH_st_Vector3* pOutLow, MTH_st_Vector3* pOutHigh)
{
    // For a joint that is not live neither vector is written, so the caller should fill them
    // beforehand if it reads them afterwards.
    const PHY_st_JointRecord* r = Joint(ulJoint);
    if (PHY_fn_bJointIsLive(r))
        PHY_fn_vGetJointLimits(r, pOutLow, pOutHigh);
}

void AI_fn_vPhysSetJointSpringEnabled(u32 ulJoint, bool bOn)
{
    PHY_st_JointRecord* r = Joint(ulJoint);
    if (PHY_fn_bJointIsLive(r))
        PHY_fn_vEnableJointSpring(r, bOn);
}

void AI_fn_vPhysSetJointSpring(u32 ulJoint, const MTH_st_Vector3* pV, f32 fA, f32 fB)
{
    PHY_st_JointRecord* r = Joint(ulJoint);
    // One test covers the three setters below, so a joint that is not live gets none of the values
    // rather than some of them.
    if (!PHY_fn_bJointIsLive(r))
        return;
    PHY_fn_vSetJointSpringTarget(r, pV);
    PHY_fn_vSetJointSpringA(r, fA);
    PHY_fn_vSetJointSpringB(r, fB);
}

void AI_fn_vPhysSetJointDamper(u32 ulJoint, f32 fA, f32 fB, f32 fC, f32 fD)
{
    PHY_st_JointRecord* r = Joint(ulJoint);
    if (!PHY_fn_bJointIsLive(r))
        return;
    // The effector's first two damper values are its saturations.
    const MTH_st_Vector3 stSaturation = {fA, 0.0f, fB};
    // The two saturations go to x and z, with y held at 0: fA = 10 and fB = 5 give (10, 0, 5).
    // Moving fB to y would hand it over as a different component.
    PHY_fn_vSetJointDamperSaturation(r, &stSaturation);
    PHY_fn_vSetJointDamperA(r, fC);
    PHY_fn_vSetJointDamperB(r, fD);
}

void AI_fn_vPhysSetJointBreakForce(u32 ulJoint, f32 fForce)
{
    PHY_st_JointRecord* r = Joint(ulJoint);
    if (PHY_fn_bJointIsLive(r))
        PHY_fn_vSetJointBreakForce(r, fForce);
}

f32 AI_fn_fPhysGetJointBreakForce(u32 ulJoint)
{
    return PHY_fn_fGetJointBreakForce(AI_fn_pstPhysComponent(), u8(ulJoint));
}

void AI_fn_vPhysSetJointBreakTorque(u32 ulJoint, f32 fTorque)
{
    PHY_st_JointRecord* r = Joint(ulJoint);
    if (PHY_fn_bJointIsLive(r))
        PHY_fn_vSetJointBreakTorque(r, fTorque);
}

f32 AI_fn_fPhysGetJointBreakTorque(u32 ulJoint)
{
    return PHY_fn_fGetJointBreakTorque(AI_fn_pstPhysComponent(), u8(ulJoint));
}

void AI_fn_vPhysReleaseJoint(u32 ulJoint)
{
    PHY_st_JointRecord* r = Joint(ulJoint);
    // The flag keeps a second call from releasing the same library objects again.
    if (r && !r->m_ucReleased)
        PHY_fn_vReleaseJointObjects(r);
}

void AI_fn_vPhysZeroIfNoJoint(MTH_st_Vector3* pOut, u32) { *pOut = kZero; }

// ---------------------------------------------------------------- the scene
void AI_fn_vPhysSetMaterialA(f32 fValue) { QueueMaterial(55, fValue); }

f32 AI_fn_fPhysGetMaterialA()
{
    // The getters show what the letters stand for: A is the default material's restitution, B its
    // dynamic friction and C its static friction. The setters queue commands 55, 56 and 57 instead
    // of touching the material, and 0.0 is also the answer without a scene.
    NxMaterial* m = DefaultMaterial();
    return m ? m->getRestitution() : 0.0f;
}

void AI_fn_vPhysSetMaterialB(f32 fValue) { QueueMaterial(56, fValue); }

f32 AI_fn_fPhysGetMaterialB()
{
    NxMaterial* m = DefaultMaterial();
    return m ? m->getDynamicFriction() : 0.0f;
}

s32 AI_fn_lPhysSetMaterialC(f32 fValue) { return QueueMaterial(57, fValue); }

f32 AI_fn_fPhysGetMaterialC()
{
    NxMaterial* m = DefaultMaterial();
    return m ? m->getStaticFriction() : 0.0f;
}

void AI_fn_vPhysSetTiming(f32 fTime, u32 ulIterations)
{
    // The step is stored in the world directly, not queued. Without a world it is dropped, but the
    // substep count below is still passed on.
    if (PHY_st_World* w = PHY_fn_pstGetWorld())
        w->m_fNominalStep = fTime < kMinimumTime ? 0.0f : fTime;
    // Only the low 8 bits count here, so 261 asks for 5 substeps.
    PHY_fn_vSetSubstepCount(ulIterations & 0xFFu);
}

f32 AI_fn_fPhysGetTiming()
{
    const PHY_st_World* w = PHY_fn_pstGetWorld();
    return w ? w->m_fNominalStep : 0.0f;
}

void AI_fn_vPhysSetStepThreshold(f32 fTime)
{
    // Same lower limit as for the nominal step, and likewise stored at once.
    if (PHY_st_World* w = PHY_fn_pstGetWorld())
        w->m_fStepThreshold = fTime < kMinimumTime ? 0.0f : fTime;
}

f32 AI_fn_fPhysGetStepThreshold()
{
    const PHY_st_World* w = PHY_fn_pstGetWorld();
    return w ? w->m_fStepThreshold : 0.0f;
}

// Unlike AI_fn_vPhysSetTiming this passes the whole number on, so 261 stays 261 and falls outside
// the accepted range.
void AI_fn_vPhysSetIterations(u32 ulIterations) { PHY_fn_vSetSubstepCount(ulIterations); }

s32 AI_fn_lPhysGetIterations() { return s32(PHY_fn_ulGetSubstepCount()); }
