/*
 * Creates and releases the physics runtime's joints and translates their limits, break thresholds,
 * springs and dampers between engine and runtime units. A joint record ties together a runtime
 * joint and, for the sliding kinds, a separate spring-and-damper effector. Records are taken from
 * the world's pool, filled by creating the runtime objects, edited through setters, and finally
 * returned to the pool. The setters and getters first check that the record is live, so on a null,
 * released or never created joint the setters do nothing and the getters give null or zero. Angles
 * are degrees on the engine side and radians in the runtime.
 */
#include "engine/physics/phy_joints.h"

#include "engine/physics/phy_convert.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace {

constexpr f32 kToRadians = 0.017453292f;
constexpr f32 kToDegrees = 57.29578f;
// Smallest distance kept between the joint anchor and either limit plane, so the anchor stays
// strictly between them even for limits of 0 and 0.
constexpr f32 kPlaneSlack = 1e-4f;

// Indexed by the entry's type number, so the order is tied to the stored data: entry type 3 gives
// a prismatic joint. Point-in-plane and six-degree joints have no entry type here.
constexpr u8 kEntryToRuntime[7] = {NX_JOINT_SPHERICAL, NX_JOINT_REVOLUTE, NX_JOINT_CYLINDRICAL, NX_JOINT_PRISMATIC,
                                   NX_JOINT_POINT_ON_LINE, NX_JOINT_DISTANCE, NX_JOINT_FIXED};

// A null body gives a null actor, which the runtime takes as the fixed world when it is put in a
// joint description.
NxActor* ActorOf(const PHY_st_BodyRecord* b) { return b ? b->m_pActor : nullptr; }

NxMat34 PoseOf(const NxActor* a)
{
    NxMat34 m;
    if (a)
        m = a->getGlobalPose();
    return m;
}

// The common guard of the editing and reading functions: null unless the record exists, is not
// marked released and holds a joint.
NxJoint* Live(const PHY_st_JointRecord* r) { return PHY_fn_bJointIsLive(r) ? r->m_pJoint : nullptr; }

// Relies on the actor's userData holding its body record or null; anything else stored there would
// be cast blindly.
PHY_st_BodyRecord* BodyOfActor(NxActor* a) { return a ? static_cast<PHY_st_BodyRecord*>(a->userData) : nullptr; }

// The columns of the spring and damper table.
enum class Kind { None, Revolute, Spherical, Distance, Effector };

// Decides which object holds the spring settings. Revolute, spherical and distance joints carry
// their own; other types count only if an effector was made for them, and otherwise give None,
// which turns the edits into no-ops.
Kind KindOf(const PHY_st_JointRecord* r)
{
    NxJoint* j = Live(r);
    if (!j)
        return Kind::None;
    switch (j->getType()) {
    case NX_JOINT_REVOLUTE: return Kind::Revolute;
    case NX_JOINT_SPHERICAL: return Kind::Spherical;
    case NX_JOINT_DISTANCE: return Kind::Distance;
    default: return r->m_pEffector ? Kind::Effector : Kind::None;
    }
}

// The spring description of a revolute or distance joint, or the twist
// spring of a spherical one, changed by f and written back whole.
template <class F>
void EditSpring(PHY_st_JointRecord* r, F f)
{
    // Reading the whole description first keeps the fields that f does not touch; for spherical
    // and distance joints these include the limits and flags, which loadFromDesc would otherwise
    // reset.
    NxJoint* j = Live(r);
    switch (KindOf(r)) {
    case Kind::Revolute: {
        NxRevoluteJoint* rj = j->isRevoluteJoint();
        NxSpringDesc s;
        rj->getSpring(s);
        f(s);
        rj->setSpring(s);
        break;
    }
    case Kind::Spherical: {
        NxSphericalJoint* sj = j->isSphericalJoint();
        NxSphericalJointDesc d;
        sj->saveToDesc(d);
        f(d.twistSpring);
        sj->loadFromDesc(d);
        break;
    }
    case Kind::Distance: {
        NxDistanceJoint* dj = j->isDistanceJoint();
        NxDistanceJointDesc d;
        dj->saveToDesc(d);
        f(d.spring);
        dj->loadFromDesc(d);
        break;
    }
    default: break;
    }
}

// Mirrors the argument order of the effector's linear spring calls, which read and write all five
// values at once.
struct LinearSpring {
    NxReal fCompressSat, fRelaxed, fStretchSat, fMaxCompress, fMaxStretch;
};
struct LinearDamper {
    NxReal fCompressSat, fStretchSat, fMaxCompress, fMaxStretch;
};

// Reads all the values, lets f change some and writes all back, since the effector has no call for
// a single value. Does nothing for joints without an effector in use.
template <class F>
void EditEffectorSpring(PHY_st_JointRecord* r, F f)
{
    if (KindOf(r) != Kind::Effector)
        return;
    LinearSpring s{};
    r->m_pEffector->getLinearSpring(s.fCompressSat, s.fRelaxed, s.fStretchSat, s.fMaxCompress, s.fMaxStretch);
    f(s);
    r->m_pEffector->setLinearSpring(s.fCompressSat, s.fRelaxed, s.fStretchSat, s.fMaxCompress, s.fMaxStretch);
}

template <class F>
void EditEffectorDamper(PHY_st_JointRecord* r, F f)
{
    if (KindOf(r) != Kind::Effector)
        return;
    LinearDamper d{};
    r->m_pEffector->getLinearDamper(d.fCompressSat, d.fStretchSat, d.fMaxCompress, d.fMaxStretch);
    f(d);
    r->m_pEffector->setLinearDamper(d.fCompressSat, d.fStretchSat, d.fMaxCompress, d.fMaxStretch);
}

// Flag 4 of a revolute, spherical (twist spring) or distance joint.
void SetSpringFlag(PHY_st_JointRecord* r, bool bOn)
{
    NxJoint* j = Live(r);
    // One helper serves three flag sets because the spring bit has the same value in each. Other
    // bits survive: a spherical joint with both limits on goes from 3 to 7 when switched on and
    // back to 3 when switched off.
    auto flip = [bOn](NxU32 f) { return bOn ? (f | 4u) : (f & ~4u); };
    switch (KindOf(r)) {
    case Kind::Revolute: j->isRevoluteJoint()->setFlags(flip(j->isRevoluteJoint()->getFlags())); break;
    case Kind::Spherical: j->isSphericalJoint()->setFlags(flip(j->isSphericalJoint()->getFlags())); break;
    case Kind::Distance: {
        NxDistanceJoint* dj = j->isDistanceJoint();
        NxDistanceJointDesc d;
        dj->saveToDesc(d);
        d.flags = flip(d.flags);
        dj->loadFromDesc(d);
        break;
    }
    default: break;
    }
}

void SetBreakable(PHY_st_JointRecord* r, f32 fValue, bool bForce)
{
    NxJoint* j = Live(r);
    if (!j)
        return;
    NxReal fForce = 0, fTorque = 0;
    // The runtime sets force and torque together, so the one not being changed is read first and
    // written back.
    j->getBreakable(fForce, fTorque);
    // Zero or a negative value means unbreakable, stored as FLT_MAX.
    const NxReal v = fValue <= 0.0f ? FLT_MAX : fValue;
    (bForce ? fForce : fTorque) = v;
    j->setBreakable(fForce, fTorque);
}

}  // namespace

// Types of 7 and above give PHY_C_ucNoJointType instead of reading past the table.
u8 PHY_fn_ucJointTypeOfEntry(u8 ucEntryType)
{
    return ucEntryType < 7 ? kEntryToRuntime[ucEntryType] : PHY_C_ucNoJointType;
}

// ---------------------------------------------------------------- pool
PHY_st_JointRecord* PHY_fn_pTakeJointRecord(PHY_st_RecordPool* pstPool)
{
    auto* r = static_cast<PHY_st_JointRecord*>(PHY_fn_pTakeRecord(pstPool));
    // Pool records are reused, so leftovers of an earlier joint are cleared; null pointers and a
    // zero released mark are what the other functions expect.
    if (r)
        std::memset(r, 0, sizeof *r);
    return r;
}

// Ends the record's life: it goes back to the pool and must not be used afterwards. It also
// accepts a record whose objects PHY_fn_vReleaseJointObjects already freed, since the pointers are
// null by then. Without a world nothing happens, not even the return to the pool.
void PHY_fn_vReleaseJoint(PHY_st_JointRecord* r)
{
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (!r || !w)
        return;
    if (w->m_pScene) {
        if (r->m_pJoint)
            w->m_pScene->releaseJoint(*r->m_pJoint);
        if (r->m_pEffector)
            w->m_pScene->releaseEffector(*r->m_pEffector);
    }
    r->m_pJoint = nullptr;
    r->m_pEffector = nullptr;
    PHY_fn_vReturnRecord(w->m_pstJointPool, r);
}

// ---------------------------------------------------------------- creation
PHY_st_JointRecord* PHY_fn_vFillJointDesc(PHY_st_JointRecord* r, u8 ucType, PHY_st_World* w,
                                          const PHY_st_BodyRecord* pFirst, const PHY_st_BodyRecord* pSecond)
{
    if (!r)
        return nullptr;
    // The record is reset before any early return, so with no scene or an unknown type the caller
    // still gets a valid record that simply is not live.
    r->m_ucIndex = 255;
    r->m_ucReleased = 0;
    r->m_pJoint = nullptr;
    r->m_pEffector = nullptr;
    r->m_ucMatrixMode = 0;
    std::memset(&r->m_stRelative, 0, sizeof r->m_stRelative);
    r->m_stRelative.m[0][0] = r->m_stRelative.m[1][1] = r->m_stRelative.m[2][2] = r->m_stRelative.m[3][3] = 1.0f;
    NxActor* a = ActorOf(pFirst);
    NxActor* b = ActorOf(pSecond);
    if (!w || !w->m_pScene)
        return r;

    // All descriptions are built here because d points at one of them until createJoint has read
    // it.
    NxPlainJointDesc oPlain(NX_JOINT_PRISMATIC);
    NxPlainJointDesc oCylindrical(NX_JOINT_CYLINDRICAL);
    NxPlainJointDesc oPointOnLine(NX_JOINT_POINT_ON_LINE);
    NxPlainJointDesc oPointInPlane(NX_JOINT_POINT_IN_PLANE);
    NxRevoluteJointDesc oRevolute;
    NxSphericalJointDesc oSpherical;
    NxDistanceJointDesc oDistance;
    NxD6JointDesc oSixDof;
    NxJointDesc* d = nullptr;
    // Some types want the bodies in the opposite order. For point-on-line, point-in-plane and
    // distance joints actor 0 is the second body, which also shows in what PHY_fn_pGetJointActor0
    // returns.
    bool bSwapped = false;
    bool bEffector = false;
    switch (ucType) {
    case NX_JOINT_PRISMATIC:
        d = &oPlain;
        bEffector = true;
        break;
    case NX_JOINT_FIXED: d = &oPlain; break;
    case NX_JOINT_REVOLUTE: d = &oRevolute; break;
    case NX_JOINT_CYLINDRICAL:
        d = &oCylindrical;
        bEffector = true;
        break;
    case NX_JOINT_SPHERICAL:
        // Both limits are enabled from the start, so PHY_fn_vSetJointLimits only has to write
        // their values.
        oSpherical.flags = NX_SJF_TWIST_LIMIT_ENABLED | NX_SJF_SWING_LIMIT_ENABLED;
        d = &oSpherical;
        break;
    case NX_JOINT_POINT_ON_LINE:
        d = &oPointOnLine;
        bSwapped = true;
        bEffector = true;
        break;
    case NX_JOINT_POINT_IN_PLANE:
        d = &oPointInPlane;
        bSwapped = true;
        break;
    case NX_JOINT_DISTANCE:
        // Both distance limits start active at 0, which holds the anchors together until limits
        // are set.
        oDistance.minDistance = oDistance.maxDistance = 0;
        oDistance.spring = NxSpringDesc();
        oDistance.flags = NX_DJF_MAX_DISTANCE_ENABLED | NX_DJF_MIN_DISTANCE_ENABLED;
        d = &oDistance;
        bSwapped = true;
        break;
    case NX_JOINT_D6: d = &oSixDof; break;
    default: return r;
    }
    // Unbreakable until a break force or torque is set.
    d->maxForce = FLT_MAX;
    d->maxTorque = FLT_MAX;
    d->jointFlags = NX_JF_VISUALIZATION;
    d->actor[0] = bSwapped ? b : a;
    d->actor[1] = bSwapped ? a : b;
    r->m_pJoint = w->m_pScene->createJoint(*d);
    if (ucType == NX_JOINT_FIXED) {
        r->m_ucMatrixMode = 1;
        // Pose of the second body in the first one's frame at the moment of creation. With
        // unrotated bodies at x = 2 and x = 5 the stored offset is 3.
        PHY_fn_vToEngine(PoseOf(a).inverseRT() * PoseOf(b), &r->m_stRelative);
    }
    // These sliding types have no spring of their own, so an effector between the same bodies
    // supplies it. Its bodies keep the caller's order even when the joint's are swapped.
    if (bEffector) {
        NxSpringAndDamperEffectorDesc e;
        e.body1 = a;
        e.body2 = b;
        r->m_pEffector = w->m_pScene->createSpringAndDamperEffector(e);
    }
    if (r->m_pJoint)
        r->m_pJoint->userData = r;
    return r;
}

bool PHY_fn_bJointIsLive(const PHY_st_JointRecord* r) { return r && !r->m_ucReleased && r->m_pJoint; }

// Frees the runtime objects but keeps the record out of the pool, marked released, so pointers to
// it stay valid while the joint reads as not live. A second call returns at once.
void PHY_fn_vReleaseJointObjects(PHY_st_JointRecord* r)
{
    if (!r || r->m_ucReleased)
        return;
    PHY_st_World* w = PHY_fn_pstGetWorld();
    if (w && w->m_pScene) {
        if (r->m_pJoint)
            w->m_pScene->releaseJoint(*r->m_pJoint);
        if (r->m_pEffector)
            w->m_pScene->releaseEffector(*r->m_pEffector);
    }
    r->m_pJoint = nullptr;
    r->m_pEffector = nullptr;
    r->m_ucReleased = 1;
}

// Gives the joint's own first actor, not necessarily the first body passed at creation; null for a
// dead joint or an end fixed to the world.
PHY_st_BodyRecord* PHY_fn_pGetJointActor0(const PHY_st_JointRecord* r)
{
    NxJoint* j = Live(r);
    NxActor* a = nullptr;
    if (j)
        j->getActors(&a, nullptr);
    return BodyOfActor(a);
}

PHY_st_BodyRecord* PHY_fn_pGetJointActor1(const PHY_st_JointRecord* r)
{
    NxJoint* j = Live(r);
    NxActor* b = nullptr;
    if (j)
        j->getActors(nullptr, &b);
    return BodyOfActor(b);
}

// ---------------------------------------------------------------- limits
void PHY_fn_vSetJointLimits(PHY_st_JointRecord* r, const MTH_st_Vector3* pLower, const MTH_st_Vector3* pUpper)
{
    NxJoint* j = Live(r);
    if (!j || !pLower || !pUpper)
        return;
    const MTH_st_Vector3& l = *pLower;
    const MTH_st_Vector3& u = *pUpper;
    switch (j->getType()) {
    case NX_JOINT_PRISMATIC:
    case NX_JOINT_CYLINDRICAL:
    case NX_JOINT_POINT_ON_LINE: {
        // For sliding joints only z counts: a distance along the joint's current world axis,
        // measured from its current anchor.
        const NxVec3 p = j->getGlobalAnchor();
        const NxVec3 a = j->getGlobalAxis();
        // Upper is kept above the anchor and lower below it. Limits of -2 and 3 pass unchanged,
        // while a lower limit of 2 becomes -0.0001.
        const NxReal du = std::max(u.z, kPlaneSlack);
        const NxReal dl = std::min(l.z, -kPlaneSlack);
        // New limits replace the old ones: planes left from an earlier call
        // would keep holding the joint and be read back as its limits.
        j->purgeLimitPlanes();
        // The limit point must be set before the planes: the runtime rejects a plane whose normal
        // points away from it. Hence both normals face inward, towards the anchor.
        j->setLimitPoint(p, true);
        j->addLimitPlane(-a, p + a * du, 0);
        j->addLimitPlane(a, p + a * dl, 0);
        if (r->m_pEffector) {
            NxActor* a0 = nullptr;
            NxActor* a1 = nullptr;
            j->getActors(&a0, &a1);
            // Attaches the effector again to the joint's actors, one end at the lower limit and
            // the other at the anchor, so its length is measured from the lower limit.
            r->m_pEffector->setBodies(a0, p + a * dl, a1, p);
        }
        break;
    }
    case NX_JOINT_REVOLUTE: {
        NxRevoluteJoint* rj = j->isRevoluteJoint();
        NxJointLimitPairDesc pair;
        pair.low.value = l.x * kToRadians;
        // An upper limit below the lower is raised to it: 30 and 10 give a joint locked at 30
        // degrees.
        pair.high.value = std::max(u.x, l.x) * kToRadians;
        pair.low.restitution = pair.high.restitution = 0;
        pair.low.hardness = pair.high.hardness = 1;
        rj->setLimits(pair);
        break;
    }
    case NX_JOINT_SPHERICAL: {
        NxSphericalJoint* sj = j->isSphericalJoint();
        NxSphericalJointDesc d;
        sj->saveToDesc(d);
        d.twistLimit.low.value = l.x * kToRadians;
        d.twistLimit.high.value = u.x * kToRadians;
        // Swing is a single cone angle, so the larger of the two y values is used, and never less
        // than 0: -20 and 45 give 45.
        d.swingLimit.value = std::max({l.y, u.y, 0.0f}) * kToRadians;
        sj->loadFromDesc(d);
        break;
    }
    case NX_JOINT_DISTANCE: {
        NxDistanceJoint* dj = j->isDistanceJoint();
        NxDistanceJointDesc d;
        dj->saveToDesc(d);
        d.minDistance = std::max(l.z, 0.0f);
        // Crossed limits collapse to the minimum: 5 and 2 fix the distance at 5.
        d.maxDistance = l.z > u.z ? d.minDistance : u.z;
        dj->loadFromDesc(d);
        break;
    }
    default: break;
    }
}

// The reverse of PHY_fn_vSetJointLimits. Both outputs are zeroed first, so components the joint
// type does not use, and all of them for a dead joint, read 0.
void PHY_fn_vGetJointLimits(const PHY_st_JointRecord* r, MTH_st_Vector3* pLower, MTH_st_Vector3* pUpper)
{
    if (!pLower || !pUpper)
        return;
    *pLower = MTH_st_Vector3{0, 0, 0};
    *pUpper = MTH_st_Vector3{0, 0, 0};
    NxJoint* j = Live(r);
    if (!j)
        return;
    switch (j->getType()) {
    case NX_JOINT_PRISMATIC:
    case NX_JOINT_CYLINDRICAL:
    case NX_JOINT_POINT_ON_LINE: {
        const NxVec3 p = j->getGlobalAnchor();
        const NxVec3 a = j->getGlobalAxis();
        NxReal afValue[2] = {0, 0};
        // The iterator belongs to the joint and must be rewound before each reading.
        j->resetLimitPlaneIterator();
        for (int i = 0; i < 2 && j->hasMoreLimitPlanes(); ++i) {
            NxVec3 n;
            NxReal fD = 0;
            j->getNextLimitPlane(n, fD);
            // Turns a plane back into a signed distance along the axis. For the upper plane at 3
            // the normal is -a, so p.n + d is 3 and a.n is -1, giving 3; for the lower at -2 the
            // terms are 2 and 1, giving -2.
            afValue[i] = -(p.dot(n) + fD) * a.dot(n);
        }
        // Sorting makes the result independent of the order in which the planes come back. Limits
        // set as 0 and 0 read as about -0.0001 and 0.0001 because of the slack.
        pLower->z = std::min(afValue[0], afValue[1]);
        pUpper->z = std::max(afValue[0], afValue[1]);
        break;
    }
    case NX_JOINT_REVOLUTE: {
        NxJointLimitPairDesc pair;
        j->isRevoluteJoint()->getLimits(pair);
        pLower->x = pair.low.value * kToDegrees;
        pUpper->x = pair.high.value * kToDegrees;
        break;
    }
    case NX_JOINT_SPHERICAL: {
        NxSphericalJointDesc d;
        j->isSphericalJoint()->saveToDesc(d);
        pLower->x = d.twistLimit.low.value * kToDegrees;
        pUpper->x = d.twistLimit.high.value * kToDegrees;
        // The cone has one angle, reported as the upper y; the lower y stays 0 whatever was set.
        pUpper->y = d.swingLimit.value * kToDegrees;
        break;
    }
    case NX_JOINT_DISTANCE: {
        NxDistanceJointDesc d;
        j->isDistanceJoint()->saveToDesc(d);
        pLower->z = d.minDistance;
        pUpper->z = d.maxDistance;
        break;
    }
    default: break;
    }
}

void PHY_fn_vSetJointBreakForce(PHY_st_JointRecord* r, f32 fValue) { SetBreakable(r, fValue, true); }
void PHY_fn_vSetJointBreakTorque(PHY_st_JointRecord* r, f32 fValue) { SetBreakable(r, fValue, false); }

// An unbreakable joint reads FLT_MAX, not the 0 that may have been passed to the setter; 0 here
// means there is no live joint.
f32 PHY_fn_fJointBreakForce(const PHY_st_JointRecord* r)
{
    NxReal fForce = 0, fTorque = 0;
    if (NxJoint* j = Live(r))
        j->getBreakable(fForce, fTorque);
    return fForce;
}

f32 PHY_fn_fJointBreakTorque(const PHY_st_JointRecord* r)
{
    NxReal fForce = 0, fTorque = 0;
    if (NxJoint* j = Live(r))
        j->getBreakable(fForce, fTorque);
    return fTorque;
}

// ---------------------------------------------------------------- springs
void PHY_fn_vEnableJointSpring(PHY_st_JointRecord* r, bool bOn)
{
    // An effector has no enable flag, so switching off wipes its spring and damper values.
    // Switching on restores nothing: the strengths and target must be set again.
    if (KindOf(r) == Kind::Effector) {
        if (!bOn) {
            r->m_pEffector->setLinearSpring(0, 0, FLT_MAX, 0, 0);
            r->m_pEffector->setLinearDamper(0, 0, 0, 0);
        }
        return;
    }
    SetSpringFlag(r, bOn);
}

void PHY_fn_vSetJointSpringTarget(PHY_st_JointRecord* r, const MTH_st_Vector3* v)
{
    if (!v)
        return;
    const Kind k = KindOf(r);
    // An effector takes all three components as lengths: compression saturation, rest length and
    // stretch saturation. The other kinds use y alone.
    if (k == Kind::Effector) {
        EditEffectorSpring(r, [v](LinearSpring& s) {
            s.fCompressSat = v->x;
            s.fRelaxed = v->y;
            s.fStretchSat = v->z;
        });
        return;
    }
    // A distance joint's target is a length and passes unchanged; for revolute and twist springs
    // it is an angle, so 90 becomes about 1.5708.
    const f32 fTarget = k == Kind::Distance ? v->y : v->y * kToRadians;
    EditSpring(r, [fTarget](NxSpringDesc& s) { s.targetValue = fTarget; });
}

// Compression strength exists only on effectors, so other joints ignore this.
void PHY_fn_vSetJointSpringA(PHY_st_JointRecord* r, f32 fValue)
{
    EditEffectorSpring(r, [fValue](LinearSpring& s) { s.fMaxCompress = fValue; });
}

void PHY_fn_vSetJointSpringB(PHY_st_JointRecord* r, f32 fValue)
{
    // At most one of the two calls acts, as a joint is either of the effector kind or has its own
    // spring.
    EditEffectorSpring(r, [fValue](LinearSpring& s) { s.fMaxStretch = fValue; });
    EditSpring(r, [fValue](NxSpringDesc& s) { s.spring = fValue; });
}

void PHY_fn_vSetJointDamperA(PHY_st_JointRecord* r, f32 fValue)
{
    EditEffectorDamper(r, [fValue](LinearDamper& d) { d.fMaxCompress = fValue; });
}

void PHY_fn_vSetJointDamperB(PHY_st_JointRecord* r, f32 fValue)
{
    // As with the spring, only the call that fits the joint's kind has an effect.
    EditEffectorDamper(r, [fValue](LinearDamper& d) { d.fMaxStretch = fValue; });
    EditSpring(r, [fValue](NxSpringDesc& s) { s.damper = fValue; });
}

void PHY_fn_vSetJointDamperSaturation(PHY_st_JointRecord* r, const MTH_st_Vector3* v)
{
    if (!v)
        return;
    // The damper has no rest position, so y is ignored; joints without an effector are left
    // unchanged.
    EditEffectorDamper(r, [v](LinearDamper& d) {
        d.fCompressSat = v->x;
        d.fStretchSat = v->z;
    });
}
