// Joints over Bullet constraints, limit planes, springs and breakable limits,
// and spring-and-damper effectors applied as forces.
#include "platform/physx/nx_internal.h"

#include <algorithm>
#include <cmath>

using namespace nx_detail;

namespace {

// Build passes this as the lower limit and its negative as the upper, so the range is 1 to -1.
// Only the crossed order matters, not the size.
constexpr NxReal kFree = 1.0f;  // lower above upper: Bullet leaves the axis free

// Null for a side without an actor. Build then puts Bullet's fixed body in its place.
btRigidBody* BodyOf(NxActor* a) { return a ? a->m_impl->body.get() : nullptr; }

// A side without an actor gets the default pose, so its stored anchor and axis are read as world
// coordinates.
NxMat34 ActorPose(NxActor* a) { return a ? a->m_impl->Pose() : NxMat34(); }

// Keeps the distance between two anchors within [min, max] (either bound
// optional) with one constraint row.
class DistanceConstraint : public btTypedConstraint {
public:
    // Bullet's list of constraint types has no entry for a distance row, so the end marker of that
    // list is passed as the type.
    DistanceConstraint(btRigidBody& a, btRigidBody& b, const btVector3& pa, const btVector3& pb)
        : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), m_pa(pa), m_pb(pb)
    {
    }
    // Measured from each body's centre of mass, not from the actor's origin, because Points
    // applies the centre-of-mass transform. BodyFrame makes that shift before Build passes them
    // in.
    btVector3 m_pa, m_pb;  // anchors in the bodies' frames
    bool m_useMin = false, m_useMax = false;
    btScalar m_min = 0, m_max = 0;

    // World positions of both anchors from the bodies' present transforms. Mode and getInfo2 both
    // go through here, so they judge the same distance.
    void Points(btVector3& wa, btVector3& wb) const
    {
        wa = m_rbA.getCenterOfMassTransform() * m_pa;
        wb = m_rbB.getCenterOfMassTransform() * m_pb;
    }
    // Tells which bound is at work: 0 none, 1 too far, 2 too near, 3 held at a fixed length. With
    // min 1 and max 3, a distance of 3.5 gives 1, 0.5 gives 2 and 2 gives 0.
    int Mode() const
    {
        btVector3 wa, wb;
        Points(wa, wb);
        btScalar d = (wb - wa).length();
        // Equal or crossed bounds leave no slack, so the row stays on whatever the distance is and
        // acts like a rod. This must be tested before the one-sided cases, which would otherwise
        // win.
        if (m_useMax && m_useMin && m_min >= m_max)
            return 3;
        if (m_useMax && d > m_max)
            return 1;
        if (m_useMin && d < m_min)
            return 2;
        return 0;
    }
    void getInfo1(btConstraintInfo1* info) override
    {
        // Bullet sets rows aside by this count, so it has to agree with what getInfo2 fills.
        // Inside the bounds there is no row and the bodies move freely.
        info->m_numConstraintRows = Mode() ? 1 : 0;
        info->nub = 6 - info->m_numConstraintRows;
    }
    void getInfo2(btConstraintInfo2* info) override
    {
        int mode = Mode();
        if (!mode)
            return;
        btVector3 wa, wb;
        Points(wa, wb);
        btVector3 delta = wb - wa;
        btScalar d = delta.length();
        // Coincident anchors have no direction between them. A fixed unit vector avoids a division
        // by zero and still lets a minimum distance push them apart.
        btVector3 u = d > SIMD_EPSILON ? delta / d : btVector3(0, 0, 1);
        btVector3 ra = wa - m_rbA.getCenterOfMassPosition();
        btVector3 rb = wb - m_rbB.getCenterOfMassPosition();
        for (int k = 0; k < 3; ++k) {
            // The row measures how fast the anchors close: u points from A to B, A counts along it
            // and B against it. A positive impulse therefore pulls the bodies together, and the
            // error and limits below follow that sign.
            info->m_J1linearAxis[k] = u[k];
            info->m_J1angularAxis[k] = ra.cross(u)[k];
            info->m_J2linearAxis[k] = -u[k];
            info->m_J2angularAxis[k] = -rb.cross(u)[k];
        }
        // Turns a position error into a correcting speed. At 60 steps a second and an erp of 0.2,
        // k is 12, so an anchor 0.5 beyond the maximum asks for a closing speed of 6.
        btScalar k = info->fps * info->erp;
        // A rigid length takes the minimum, so bounds crossed as min 3 and max 2 hold the anchors
        // at 3.
        btScalar target = mode == 1 ? m_max : m_min;
        info->m_constraintError[0] = k * (d - target);
        // Too far may only pull (impulse from 0 up), too near may only push (impulse up to 0), and
        // a rigid length may do both. Without these bounds a limit would also hold the bodies back
        // from returning into the range.
        info->m_lowerLimit[0] = mode == 1 ? 0 : -SIMD_INFINITY;
        info->m_upperLimit[0] = mode == 2 ? 0 : SIMD_INFINITY;
    }
    // The distance limit keeps the solver's own error and softness: no
    // parameter of it is set or asked.
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }
};

// The joint frame in an actor's body frame (x along the joint axis), or in the
// world without an actor.
btTransform BodyFrame(const JointImpl* j, int side)
{
    NxMat34 f = j->Frame(side);
    NxActor* a = j->actors[side];
    btTransform t = Bt(f);
    // Bullet places a body at its centre of mass, so the frame is moved from the actor's origin to
    // there. An anchor at (1, 0, 0) with the centre at (0.25, 0, 0) becomes (0.75, 0, 0).
    // Orientation is unchanged.
    if (a)
        t = btTransform(btMatrix3x3::getIdentity(), Bt(-a->m_impl->com)) * t;
    return t;
}

// Same frame with z along the joint axis (hinges turn about z).
btTransform ZFrame(const btTransform& x)
{
    btMatrix3x3 r = x.getBasis();
    // The columns rotate in a cycle: new x is old y, new y is old z, new z is old x. A cyclic
    // order keeps the frame right-handed, where swapping just two columns would mirror it.
    btMatrix3x3 z(r[0][1], r[0][2], r[0][0], r[1][1], r[1][2], r[1][0], r[2][1], r[2][2], r[2][0]);
    return btTransform(z, x.getOrigin());
}

// Rotation of the second joint frame about the joint axis, seen from the first. Taking only x and
// w of the relative quaternion drops the swing part: a pure quarter turn has x = w = 0.707 and
// gives pi/2.
NxReal TwistAngle(const JointImpl* j)
{
    NxMat34 fa = ActorPose(j->actors[0]) * j->Frame(0);
    NxMat34 fb = ActorPose(j->actors[1]) * j->Frame(1);
    NxMat33 rel = fa.M.transposed() * fb.M;
    NxQuat q;
    rel.toQuat(q);
    return 2.0f * std::atan2(q.x, q.w);
}

}  // namespace

namespace nx_detail {

// Builds an orthonormal frame from the stored axis and normal, which need not be exactly unit
// length or perpendicular. An axis of (1, 0, 0) with a normal of (1, 1, 0) gives y = (0, 1, 0) and
// z = (0, 0, 1).
NxMat34 JointImpl::Frame(int side) const
{
    NxVec3 x = localAxis[side];
    // A zero axis cannot be normalized, so z is taken in its place.
    if (x.normalize() == 0)
        x = NxVec3(0, 0, 1);
    NxVec3 y = localNormal[side];
    y = y - x * x.dot(y);
    // The normal was zero or ran along the axis, so nothing is left after removing the axis part.
    // Another base vector is chosen, y when the axis lies close to x, so that the second
    // projection cannot vanish too.
    if (y.normalize() < 1e-6f) {
        y = std::fabs(x.x) < 0.9f ? NxVec3(1, 0, 0) : NxVec3(0, 1, 0);
        y = y - x * x.dot(y);
        y.normalize();
    }
    NxVec3 z = x.cross(y);
    NxMat33 m;
    m.setColumn(0, x);
    m.setColumn(1, y);
    m.setColumn(2, z);
    return NxMat34(m, localAnchor[side]);
}

// Makes the Bullet constraint again from the stored settings. Bullet copies the frames at
// construction, so a changed anchor, axis or flag reaches the world only through here. The
// constraint stays null for a broken joint, for one without actors and for a type with no case
// below.
void JointImpl::Build()
{
    btDiscreteDynamicsWorld* w = scene->world.get();
    // The world holds a plain pointer while this joint owns the constraint, so it has to leave the
    // world before it is destroyed.
    if (constraint) {
        w->removeConstraint(constraint.get());
        constraint.reset();
    }
    // A broken joint is never given a constraint again, whichever setter leads here.
    if (broken || (!actors[0] && !actors[1]))
        return;
    btRigidBody* a = BodyOf(actors[0]);
    btRigidBody* b = BodyOf(actors[1]);
    // Bullet constraints always take two bodies. Its shared fixed body stands in for the world on
    // a side without an actor, and that side's frame is then in world coordinates.
    btRigidBody& ra = a ? *a : btTypedConstraint::getFixedBody();
    btRigidBody& rb = b ? *b : btTypedConstraint::getFixedBody();
    btTransform fa = BodyFrame(this, 0), fb = BodyFrame(this, 1);
    switch (type) {
    case NX_JOINT_REVOLUTE: {
        // Bullet's hinge turns about z while the joint frame has its axis along x, hence the
        // reordered frames.
        auto h = std::make_unique<btHingeConstraint>(ra, rb, ZFrame(fa), ZFrame(fb));
        if (revolute.flags & NX_RJF_LIMIT_ENABLED)
            h->setLimit(revolute.limit.low.value, revolute.limit.high.value);
        constraint = std::move(h);
        break;
    }
    case NX_JOINT_PRISMATIC:
    case NX_JOINT_CYLINDRICAL: {
        // Bullet's slider moves along x of its frames, which is already the joint axis, so the
        // frames go in as they are.
        auto s = std::make_unique<btSliderConstraint>(ra, rb, fa, fb, true);
        s->setLowerLinLimit(kFree);
        s->setUpperLinLimit(-kFree);
        // A prismatic joint may only slide. A cylindrical one may also spin about the same axis,
        // so its angular range is left open.
        if (type == NX_JOINT_PRISMATIC) {
            s->setLowerAngLimit(0);
            s->setUpperAngLimit(0);
        } else {
            s->setLowerAngLimit(kFree);
            s->setUpperAngLimit(-kFree);
        }
        constraint = std::move(s);
        break;
    }
    case NX_JOINT_SPHERICAL: {
        bool twist = spherical.flags & NX_SJF_TWIST_LIMIT_ENABLED;
        bool swing = spherical.flags & NX_SJF_SWING_LIMIT_ENABLED;
        // With neither limit only the anchors have to meet, so a point constraint without any
        // angular part is enough.
        if (!twist && !swing) {
            constraint = std::make_unique<btPoint2PointConstraint>(ra, rb, fa.getOrigin(), fb.getOrigin());
            break;
        }
        // Bullet's twist range is symmetric: turn the first frame to the
        // middle of the range.
        NxReal lo = spherical.twistLimit.low.value, hi = spherical.twistLimit.high.value;
        // Example: a twist range of -0.2 to 0.6 has its middle at 0.2 and is then limited to 0.4
        // either way, as twistSpan works out below.
        NxReal mid = twist ? (lo + hi) * 0.5f : 0;
        btTransform fam = fa * btTransform(btQuaternion(btVector3(1, 0, 0), mid));
        auto c = std::make_unique<btConeTwistConstraint>(ra, rb, fam, fb);
        // One span serves both swing directions. It is kept between 0.001 and 0.95 pi, so a zero
        // or negative limit becomes a very narrow cone, and a joint without a swing limit gets the
        // widest one.
        NxReal swingSpan = swing ? std::max(spherical.swingLimit.value, 0.0f) : SIMD_PI * 0.95f;
        swingSpan = std::min<NxReal>(std::max<NxReal>(swingSpan, 1e-3f), SIMD_PI * 0.95f);
        NxReal twistSpan = twist ? std::max((hi - lo) * 0.5f, 0.0f) : SIMD_PI;
        c->setLimit(swingSpan, swingSpan, twistSpan);
        constraint = std::move(c);
        break;
    }
    case NX_JOINT_DISTANCE: {
        // Built even when neither bound is enabled. It then contributes no rows, but
        // JointsBeforeStep skips joints without a constraint, and the distance spring has to be
        // reached there.
        auto d = std::make_unique<DistanceConstraint>(ra, rb, fa.getOrigin(), fb.getOrigin());
        d->m_useMax = distance.flags & NX_DJF_MAX_DISTANCE_ENABLED;
        d->m_useMin = distance.flags & NX_DJF_MIN_DISTANCE_ENABLED;
        d->m_max = distance.maxDistance;
        d->m_min = distance.minDistance;
        constraint = std::move(d);
        break;
    }
    case NX_JOINT_POINT_ON_LINE:
    case NX_JOINT_POINT_IN_PLANE:
    case NX_JOINT_D6: {
        auto g = std::make_unique<btGeneric6DofConstraint>(ra, rb, fa, fb, true);
        // Any motion other than free is locked at zero.
        auto lim = [](NxD6JointMotion m, btScalar& lo, btScalar& hi) {
            if (m == NX_D6JOINT_MOTION_FREE) {
                lo = kFree;
                hi = -kFree;
            } else {
                lo = hi = 0;
            }
        };
        NxD6JointMotion lin[3], ang[3];
        // The frame's x axis runs along the line, so sliding on x is free and the two directions
        // across it are locked.
        if (type == NX_JOINT_POINT_ON_LINE) {
            lin[0] = NX_D6JOINT_MOTION_FREE;
            lin[1] = lin[2] = NX_D6JOINT_MOTION_LOCKED;
            ang[0] = ang[1] = ang[2] = NX_D6JOINT_MOTION_FREE;
        } else if (type == NX_JOINT_POINT_IN_PLANE) {
            // Here the x axis is the plane's normal, so the locking is the other way round: no
            // travel along x, free travel on y and z.
            lin[0] = NX_D6JOINT_MOTION_LOCKED;
            lin[1] = lin[2] = NX_D6JOINT_MOTION_FREE;
            ang[0] = ang[1] = ang[2] = NX_D6JOINT_MOTION_FREE;
        } else {
            lin[0] = d6.xMotion, lin[1] = d6.yMotion, lin[2] = d6.zMotion;
            // Angular axes follow the frame: twist about x, swing1 about y and swing2 about z.
            ang[0] = d6.twistMotion, ang[1] = d6.swing1Motion, ang[2] = d6.swing2Motion;
        }
        btVector3 llo, lhi, alo, ahi;
        for (int k = 0; k < 3; ++k) {
            lim(lin[k], llo[k], lhi[k]);
            lim(ang[k], alo[k], ahi[k]);
        }
        // Bullet keeps the middle angle within +-pi/2: a free one is left wide.
        if (ang[1] == NX_D6JOINT_MOTION_FREE) {
            // About 1.555 radians, just short of the quarter turn at which the constraint's Euler
            // angles degenerate.
            alo[1] = -SIMD_HALF_PI * 0.99f;
            ahi[1] = SIMD_HALF_PI * 0.99f;
        }
        g->setLinearLowerLimit(llo);
        g->setLinearUpperLimit(lhi);
        g->setAngularLowerLimit(alo);
        g->setAngularUpperLimit(ahi);
        constraint = std::move(g);
        break;
    }
    case NX_JOINT_FIXED: constraint = std::make_unique<btFixedConstraint>(ra, rb, fa, fb); break;
    // The joint object stays in the scene without a constraint, and the step functions pass over
    // it.
    default: return;
    }
    // The second argument turns off collisions between the two joined bodies, so it is the inverse
    // of the joint's collision flag.
    w->addConstraint(constraint.get(), !(jointFlags & NX_JF_COLLISION_ENABLED));
    // The new constraint knows nothing of the limit planes, so their bounds are worked out again
    // on every build.
    ApplyLimits();
}

// Limit planes become bounds on the joint's travel along its axis.
void JointImpl::ApplyLimits()
{
    if (!constraint || planes.empty())
        return;
    auto* slider = dynamic_cast<btSliderConstraint*>(constraint.get());
    auto* g6 = dynamic_cast<btGeneric6DofConstraint*>(constraint.get());
    // Only joints that travel along a line can be bounded: the slider types and point-on-line.
    // Other types keep their planes stored without effect here.
    if (!slider && !(g6 && type == NX_JOINT_POINT_ON_LINE))
        return;
    btRigidBody& ra = constraint->getRigidBodyA();
    btRigidBody& rb = constraint->getRigidBodyB();
    NxReal s;
    if (slider) {
        slider->calculateTransforms(ra.getCenterOfMassTransform(), rb.getCenterOfMassTransform());
        s = slider->getLinearPos();
    } else {
        // The pivot offset read on the next line is a result of this calculation, so the order
        // matters.
        g6->calculateTransforms(ra.getCenterOfMassTransform(), rb.getCenterOfMassTransform());
        s = g6->getRelativePivotPosition(0);
    }
    NxMat34 pose0 = ActorPose(actors[0]);
    NxVec3 axis = pose0.M * Frame(0).M.getColumn(0);
    NxVec3 point;
    // Without a limit point of its own the joint is measured at its anchor.
    if (!face->getLimitPoint(point))
        point = face->getGlobalAnchor();
    NxReal lo = -NX_MAX_F32, hi = NX_MAX_F32;
    for (const Plane& p : planes) {
        NxVec3 n = pose0.M * p.normalLocal;
        // Planes satisfy n.x + d = 0. Moving one from actor 0's frame to the world turns the
        // normal and takes the actor's position along it off d.
        NxReal d = p.dLocal - n.dot(pose0.t);
        NxReal na = n.dot(axis);
        // A normal more than 60 degrees away from the axis is left out. The division by na below
        // would also blow up as the plane becomes parallel to the travel.
        if (std::fabs(na) < 0.5f)
            continue;  // only planes across the axis bound the travel
        // The signed distance of the point divided by na is how far it can travel before it meets
        // the plane. At s = 0 with the axis on x, a plane at x = -2 facing +x has distance 2 and
        // gives a lower bound of -2; one at x = 3 facing -x gives an upper bound of 3.
        NxReal bound = s - (n.dot(point) + d) / na;
        if (na > 0)
            lo = std::max(lo, bound);
        else
            hi = std::min(hi, bound);
    }
    // Planes that leave no room pin the joint midway: 2 and 1 become 1.5 for both. Left crossed,
    // the pair would mean a free axis to Bullet.
    if (lo > hi)
        lo = hi = (lo + hi) * 0.5f;
    // No plane lay across the axis, so the constraint keeps the limits it has.
    if (lo == -NX_MAX_F32 && hi == NX_MAX_F32)
        return;
    // With a bound on one side only, the other is still the largest float. Cutting both to a
    // million either way keeps the solver's arithmetic finite.
    lo = std::max(lo, -1e6f);
    hi = std::min(hi, 1e6f);
    if (slider) {
        slider->setLowerLinLimit(lo);
        slider->setUpperLinLimit(hi);
    } else {
        // Read, change and write back, so that only x gets bounds and the locked y and z
        // directions keep theirs.
        btVector3 l, h;
        g6->getLinearLowerLimit(l);
        g6->getLinearUpperLimit(h);
        l[0] = lo;
        h[0] = hi;
        g6->setLinearLowerLimit(l);
        g6->setLinearUpperLimit(h);
    }
}

// Sets break thresholds and adds spring forces for a step of length h. Both depend on the present
// poses and on h, so they are worked out afresh on each call.
void JointsBeforeStep(SceneImpl* s, NxReal h)
{
    for (NxJoint* face : s->joints) {
        JointImpl* j = face->m_impl;
        if (!j->constraint)
            continue;
        // Bullet compares a single impulse per constraint, so the smaller of the two limits
        // decides for force and torque alike.
        NxReal limit = std::min(j->maxForce, j->maxTorque);
        // A force limit becomes an impulse limit by multiplying with the step: 600 over 1/60 s is
        // 10. The largest float means unbreakable and becomes infinity, since scaling it by h
        // would make it an ordinary finite limit.
        j->constraint->setBreakingImpulseThreshold(limit >= NX_MAX_F32 ? SIMD_INFINITY : limit * h);
        // Springs of the joint types that have them, as torques and forces.
        NxActor* a0 = j->actors[0];
        NxActor* a1 = j->actors[1];
        // Applies a torque to the second actor and its opposite to the first. Static and kinematic
        // actors are left out, so their side of the reaction is dropped.
        auto torque = [&](const NxVec3& t) {
            if (a1 && a1->m_impl->Moving())
                a1->m_impl->body->applyTorque(Bt(t));
            if (a0 && a0->m_impl->Moving())
                a0->m_impl->body->applyTorque(Bt(-t));
        };
        if (j->type == NX_JOINT_REVOLUTE && (j->revolute.flags & NX_RJF_SPRING_ENABLED)) {
            // The static cast holds because Build makes a hinge, and nothing else, for this type.
            auto* hinge = static_cast<btHingeConstraint*>(j->constraint.get());
            NxVec3 axis = face->getGlobalAxis();
            NxVec3 w = (a1 ? a1->getAngularVelocity() : NxVec3()) - (a0 ? a0->getAngularVelocity() : NxVec3());
            NxReal err = j->revolute.spring.targetValue - hinge->getHingeAngle();
            // Spring towards the target less damping of the relative spin. With spring 10, damper
            // 2, an error of 0.2 and a spin of 0.4 the torque is 2 - 0.8 = 1.2.
            torque(axis * (j->revolute.spring.spring * err - j->revolute.spring.damper * w.dot(axis)));
        } else if (j->type == NX_JOINT_SPHERICAL && (j->spherical.flags & NX_SJF_TWIST_SPRING_ENABLED)) {
            NxVec3 axis = face->getGlobalAxis();
            NxVec3 w = (a1 ? a1->getAngularVelocity() : NxVec3()) - (a0 ? a0->getAngularVelocity() : NxVec3());
            // Measured from the joint frames, not asked of Bullet: the constraint may be a plain
            // point constraint without an angle, or a cone whose first frame was turned to the
            // middle of the twist range.
            NxReal err = j->spherical.twistSpring.targetValue - TwistAngle(j);
            torque(axis * (j->spherical.twistSpring.spring * err - j->spherical.twistSpring.damper * w.dot(axis)));
        } else if (j->type == NX_JOINT_DISTANCE && (j->distance.flags & NX_DJF_SPRING_ENABLED)) {
            NxVec3 p0 = ActorPose(a0) * j->localAnchor[0];
            NxVec3 p1 = ActorPose(a1) * j->localAnchor[1];
            NxVec3 u = p1 - p0;
            NxReal d = u.normalize();
            NxVec3 v = (a1 ? a1->getPointVelocity(p1) : NxVec3()) - (a0 ? a0->getPointVelocity(p0) : NxVec3());
            // Positive f pushes the anchors apart. With spring 20, target 2 and a distance of 2.5
            // at rest, f is -10 and draws them together.
            NxReal f = -j->distance.spring.spring * (d - j->distance.spring.targetValue) -
                       j->distance.spring.damper * v.dot(u);
            // Bullet wants the point of attack relative to the centre of mass, so the anchor's
            // world position is shifted by it.
            if (a1 && a1->m_impl->Moving())
                a1->m_impl->body->applyForce(Bt(u * f), Bt(p1) - a1->m_impl->body->getCenterOfMassPosition());
            if (a0 && a0->m_impl->Moving())
                a0->m_impl->body->applyForce(Bt(u * -f), Bt(p0) - a0->m_impl->body->getCenterOfMassPosition());
        }
    }
}

void JointsAfterStep(SceneImpl* s, NxReal h)
{
    for (NxJoint* face : s->joints) {
        JointImpl* j = face->m_impl;
        // Bullet's solver disables a constraint whose impulse reached its threshold, so a disabled
        // one here has just broken.
        if (!j->constraint || j->broken || j->constraint->isEnabled())
            continue;
        j->broken = true;
        j->state = NX_JS_BROKEN;
        // Undoes the scaling of JointsBeforeStep, so h must be the same step length: 10 over 1/60
        // s gives 600 again. It is read before the constraint is destroyed below.
        NxReal f = h > 0 ? j->constraint->getBreakingImpulseThreshold() / h : 0;
        s->world->removeConstraint(j->constraint.get());
        j->constraint.reset();
        // The break is only noted here with its force. The joint itself stays in the scene's list,
        // now without a constraint.
        s->brokenJoints.push_back({face, f});
    }
}

// Each effector is a spring and a damper between two points, applied as opposite forces along the
// line joining them. A missing body makes its point a fixed one in the world.
void EffectorForces(SceneImpl* s)
{
    for (NxSpringAndDamperEffector* e : s->effectors) {
        NxActor* a1 = e->m_desc.body1;
        NxActor* a2 = e->m_desc.body2;
        if (!a1 && !a2)
            continue;
        NxVec3 p1 = a1 ? ActorPose(a1) * e->m_local1 : e->m_local1;
        NxVec3 p2 = a2 ? ActorPose(a2) * e->m_local2 : e->m_local2;
        NxVec3 u = p2 - p1;
        NxReal d = u.normalize();
        // Coincident points give no direction to push or pull along.
        if (d <= 0)
            continue;
        const NxSpringAndDamperEffectorDesc& k = e->m_desc;
        // Positive f pulls the two points together.
        NxReal f = 0;
        if (d < k.springDistRelaxed) {
            // The spring force grows evenly from nothing at the relaxed length to its maximum at
            // the saturation length. With relaxed 2, saturation 1 and maximum 100, a distance of
            // 1.5 gives -50 and anything below 1 stays at -100. A range that is not positive gives
            // full force at once.
            NxReal range = k.springDistRelaxed - k.springDistCompressSaturate;
            NxReal x = k.springDistRelaxed - d;
            f -= k.springMaxCompressForce * (range > 0 ? std::min(1.0f, x / range) : 1.0f);
        } else if (d > k.springDistRelaxed) {
            // Same ramp on the stretched side: relaxed 2, saturation 4 and maximum 100 give +50 at
            // a distance of 3.
            NxReal range = k.springDistStretchSaturate - k.springDistRelaxed;
            NxReal x = d - k.springDistRelaxed;
            f += k.springMaxStretchForce * (range > 0 ? std::min(1.0f, x / range) : 1.0f);
        }
        NxVec3 v = (a2 ? a2->getPointVelocity(p2) : NxVec3()) - (a1 ? a1->getPointVelocity(p1) : NxVec3());
        // Rate at which the distance changes, negative while the points approach. The damper
        // always works against it: a closing speed of 2 with saturation 4 and maximum 50 adds -25,
        // which pushes apart.
        NxReal vr = v.dot(u);
        if (vr < 0 && k.damperMaxCompressForce > 0)
            f -= k.damperMaxCompressForce *
                 (k.damperVelCompressSaturate > 0 ? std::min(1.0f, -vr / k.damperVelCompressSaturate) : 1.0f);
        else if (vr > 0 && k.damperMaxStretchForce > 0)
            f += k.damperMaxStretchForce *
                 (k.damperVelStretchSaturate > 0 ? std::min(1.0f, vr / k.damperVelStretchSaturate) : 1.0f);
        if (f == 0)
            continue;
        // The signs are the reverse of the distance joint's spring: here positive f moves the
        // first body along u, towards the second.
        if (a1 && a1->m_impl->Moving())
            a1->m_impl->body->applyForce(Bt(u * f), Bt(p1) - a1->m_impl->body->getCenterOfMassPosition());
        if (a2 && a2->m_impl->Moving())
            a2->m_impl->body->applyForce(Bt(u * -f), Bt(p2) - a2->m_impl->body->getCenterOfMassPosition());
    }
}

// Cuts every tie the scene's joints and effectors have to an actor. The joint and effector objects
// stay in their lists until they are released.
void ForgetActorJoints(SceneImpl* s, ActorImpl* a)
{
    for (NxJoint* face : s->joints) {
        JointImpl* j = face->m_impl;
        // Taken by reference, so that clearing x clears the joint's own slot.
        for (NxActor*& x : j->actors)
            if (x == a->face) {
                // The constraint refers to the actor's body, so it must be gone before that body
                // is.
                if (j->constraint) {
                    s->world->removeConstraint(j->constraint.get());
                    j->constraint.reset();
                }
                x = nullptr;
                j->state = NX_JS_UNBOUND;
                // Marks the joint so that later setters do not build it again with the world in
                // the lost actor's place.
                j->broken = true;
            }
    }
    for (NxSpringAndDamperEffector* e : s->effectors) {
        if (e->m_desc.body1 == a->face)
            e->m_desc.body1 = nullptr;
        if (e->m_desc.body2 == a->face)
            e->m_desc.body2 = nullptr;
    }
}

// An actor's centre of mass moved: its joints are made again around it.
void RebuildActorJoints(SceneImpl* s, ActorImpl* a)
{
    for (NxJoint* face : s->joints) {
        JointImpl* j = face->m_impl;
        // The constraint's frames were shifted by the old centre of mass in BodyFrame. Joints
        // without a constraint have nothing to correct.
        if (j->constraint && (j->actors[0] == a->face || j->actors[1] == a->face))
            j->Build();
    }
}

}  // namespace nx_detail

// ---------------------------------------------------------------- descriptions
NxJointDesc& NxJointDesc::operator=(const NxJointDesc& o)
{
    // The type is not copied: the target keeps its own, so an assignment cannot turn one kind of
    // description into another.
    for (int i = 0; i < 2; ++i) {
        actor[i] = o.actor[i];
        localNormal[i] = o.localNormal[i];
        localAxis[i] = o.localAxis[i];
        localAnchor[i] = o.localAnchor[i];
    }
    maxForce = o.maxForce;
    maxTorque = o.maxTorque;
    userData = o.userData;
    name = o.name;
    jointFlags = o.jointFlags;
    return *this;
}

bool NxJointDesc::isValid() const
{
    // Also refuses two null actors.
    if (actor[0] == actor[1])
        return false;
    // At least one side must be able to move.
    if ((!actor[0] || !actor[0]->isDynamic()) && (!actor[1] || !actor[1]->isDynamic()))
        return false;
    for (int i = 0; i < 2; ++i)
        if (localAxis[i].magnitudeSquared() < 0.9f || localNormal[i].magnitudeSquared() < 0.9f)
            return false;
    return maxForce > 0 && maxTorque > 0 && type < NX_JOINT_COUNT && type != NX_JOINT_PULLEY;
}

void NxJointDesc::setGlobalAnchor(const NxVec3& ws)
{
    // Uses the poses the actors have now, so the actors must be set in the description first. A
    // null actor keeps the world point.
    for (int i = 0; i < 2; ++i)
        localAnchor[i] = actor[i] ? actor[i]->getGlobalPose().inverseRT() * ws : ws;
}

// Like the anchor, this reads the actors already in the description. Both sides get the same world
// directions, so the two joint frames start out aligned.
void NxJointDesc::setGlobalAxis(const NxVec3& ws)
{
    NxVec3 axis = ws;
    axis.normalize();
    // A normal across the axis, kept in both frames.
    NxVec3 n = std::fabs(axis.x) < 0.9f ? NxVec3(1, 0, 0) : NxVec3(0, 1, 0);
    n = n - axis * axis.dot(n);
    n.normalize();
    for (int i = 0; i < 2; ++i) {
        // The transpose of a rotation is its inverse and takes world directions into the actor's
        // frame.
        NxMat33 r = actor[i] ? actor[i]->getGlobalPose().M.transposed() : NxMat33();
        localAxis[i] = r * axis;
        localNormal[i] = r * n;
    }
}

// ---------------------------------------------------------------- scene side
NxJoint* NxScene::createJoint(const NxJointDesc& desc)
{
    Record("createJoint", desc.type);
    // A refused description is still recorded above but creates nothing.
    if (!desc.isValid())
        return nullptr;
    NxJoint* face = nullptr;
    // The object's class must follow the type: the is...Joint casts and the deletion in
    // releaseJoint both rely on this pairing.
    switch (desc.type) {
    case NX_JOINT_REVOLUTE: face = New<NxRevoluteJoint>(); break;
    case NX_JOINT_SPHERICAL: face = New<NxSphericalJoint>(); break;
    case NX_JOINT_DISTANCE: face = New<NxDistanceJoint>(); break;
    case NX_JOINT_D6: face = New<NxD6Joint>(); break;
    default: face = New<NxJoint>(); break;
    }
    auto* j = New<JointImpl>();
    face->m_impl = j;
    face->userData = desc.userData;
    j->face = face;
    j->scene = m_impl;
    j->type = desc.type;
    for (int i = 0; i < 2; ++i) {
        j->actors[i] = desc.actor[i];
        j->localAnchor[i] = desc.localAnchor[i];
        j->localAxis[i] = desc.localAxis[i];
        j->localNormal[i] = desc.localNormal[i];
    }
    j->maxForce = desc.maxForce;
    j->maxTorque = desc.maxTorque;
    j->jointFlags = desc.jointFlags;
    // A plain description of a type with settings of its own keeps the defaults.
    if (auto* r = dynamic_cast<const NxRevoluteJointDesc*>(&desc))
        j->revolute = *r;
    else if (auto* sp = dynamic_cast<const NxSphericalJointDesc*>(&desc))
        j->spherical = *sp;
    else if (auto* d = dynamic_cast<const NxDistanceJointDesc*>(&desc))
        j->distance = *d;
    else if (auto* g = dynamic_cast<const NxD6JointDesc*>(&desc))
        j->d6 = *g;
    m_impl->joints.push_back(face);
    // Comes last because it reads the scene, actors, frames and type settings stored above.
    j->Build();
    return face;
}

void NxScene::releaseJoint(NxJoint& joint)
{
    Record("releaseJoint");
    auto& v = m_impl->joints;
    auto it = std::find(v.begin(), v.end(), &joint);
    // A joint that is not in this scene's list is left alone.
    if (it == v.end())
        return;
    v.erase(it);
    JointImpl* j = joint.m_impl;
    // Deleting the record destroys the constraint, so the world has to let go of it first.
    if (j->constraint)
        m_impl->world->removeConstraint(j->constraint.get());
    // Kept aside because the type lives in the record deleted on the next line.
    NxJointType t = j->type;
    Delete(j);
    // Delete runs the destructor of the type it is given, so each joint is cast back to the class
    // createJoint made.
    switch (t) {
    case NX_JOINT_REVOLUTE: Delete(static_cast<NxRevoluteJoint*>(&joint)); break;
    case NX_JOINT_SPHERICAL: Delete(static_cast<NxSphericalJoint*>(&joint)); break;
    case NX_JOINT_DISTANCE: Delete(static_cast<NxDistanceJoint*>(&joint)); break;
    case NX_JOINT_D6: Delete(static_cast<NxD6Joint*>(&joint)); break;
    default: Delete(&joint); break;
    }
}

NxSpringAndDamperEffector* NxScene::createSpringAndDamperEffector(const NxSpringAndDamperEffectorDesc& desc)
{
    Record("createSpringAndDamperEffector");
    auto* e = New<NxSpringAndDamperEffector>();
    e->m_scene = this;
    // Going through the setter also turns the world attachment points into the bodies' own frames.
    e->setBodies(desc.body1, desc.pos1, desc.body2, desc.pos2);
    e->setLinearSpring(desc.springDistCompressSaturate, desc.springDistRelaxed, desc.springDistStretchSaturate,
                       desc.springMaxCompressForce, desc.springMaxStretchForce);
    e->setLinearDamper(desc.damperVelCompressSaturate, desc.damperVelStretchSaturate, desc.damperMaxCompressForce,
                       desc.damperMaxStretchForce);
    m_impl->effectors.push_back(e);
    return e;
}

void NxScene::releaseEffector(NxSpringAndDamperEffector& e)
{
    Record("releaseEffector");
    auto& v = m_impl->effectors;
    auto it = std::find(v.begin(), v.end(), &e);
    if (it == v.end())
        return;
    v.erase(it);
    Delete(&e);
}

// ---------------------------------------------------------------- joint
NxJointType NxJoint::getType() const { return m_impl->type; }
NxScene& NxJoint::getScene() const { return *m_impl->scene->face; }
void NxJoint::getActors(NxActor** a1, NxActor** a2) const
{
    // Either pointer may be null when the caller wants only the other actor.
    if (a1)
        *a1 = m_impl->actors[0];
    if (a2)
        *a2 = m_impl->actors[1];
}
NxJointState NxJoint::getState() const { return m_impl->state; }

// Taken from the first actor's side only. The second side's anchor can differ slightly while the
// solver is still closing an error.
NxVec3 NxJoint::getGlobalAnchor() const { return ActorPose(m_impl->actors[0]) * m_impl->localAnchor[0]; }
NxVec3 NxJoint::getGlobalAxis() const
{
    NxVec3 a = ActorPose(m_impl->actors[0]).M * m_impl->localAxis[0];
    a.normalize();
    return a;
}

void NxJoint::setGlobalAnchor(const NxVec3& v)
{
    // Both sides are set to the same world point, so the joint has no anchor error at this moment.
    for (int i = 0; i < 2; ++i)
        m_impl->localAnchor[i] = ActorPose(m_impl->actors[i]).inverseRT() * v;
    if (!m_impl->broken)
        m_impl->Build();
}

void NxJoint::setGlobalAxis(const NxVec3& v)
{
    // A temporary description is used for its conversion, which also picks a matching normal. Its
    // actors have to be set before the axis.
    NxPlainJointDesc d(m_impl->type);
    d.actor[0] = m_impl->actors[0];
    d.actor[1] = m_impl->actors[1];
    d.setGlobalAxis(v);
    for (int i = 0; i < 2; ++i) {
        m_impl->localAxis[i] = d.localAxis[i];
        m_impl->localNormal[i] = d.localNormal[i];
    }
    if (!m_impl->broken)
        m_impl->Build();
}

void NxJoint::setBreakable(NxReal maxForce, NxReal maxTorque)
{
    // No rebuild is needed: JointsBeforeStep reads both limits again for the next step.
    m_impl->maxForce = maxForce;
    m_impl->maxTorque = maxTorque;
}

void NxJoint::getBreakable(NxReal& maxForce, NxReal& maxTorque) const
{
    maxForce = m_impl->maxForce;
    maxTorque = m_impl->maxTorque;
}

void NxJoint::setLimitPoint(const NxVec3& point, bool onActor2)
{
    JointImpl* j = m_impl;
    j->hasLimitPoint = true;
    j->limitPointOnActor2 = onActor2;
    // Stored in the chosen actor's frame, so the point travels with that actor.
    j->limitPointLocal = ActorPose(j->actors[onActor2 ? 1 : 0]).inverseRT() * point;
    j->ApplyLimits();
}

bool NxJoint::getLimitPoint(NxVec3& p) const
{
    const JointImpl* j = m_impl;
    if (!j->hasLimitPoint)
        return false;
    // When there is no limit point the function returns above and p is left untouched.
    p = ActorPose(j->actors[j->limitPointOnActor2 ? 1 : 0]) * j->limitPointLocal;
    return true;
}

bool NxJoint::addLimitPlane(const NxVec3& normal, const NxVec3& pointInPlane, NxReal restitution)
{
    JointImpl* j = m_impl;
    NxVec3 n = normal;
    if (n.normalize() == 0)
        return false;
    NxMat34 inv = ActorPose(j->actors[0]).inverseRT();
    NxVec3 nl = inv.M * n;
    NxVec3 pl = inv * pointInPlane;
    // Stored as n.x + d = 0 in actor 0's frame, with the normal on the allowed side. With that
    // actor at the origin, normal (0, 1, 0) through (5, 2, 0) gives d = -2.
    j->planes.push_back({nl, -nl.dot(pl), restitution});
    j->ApplyLimits();
    return true;
}

void NxJoint::purgeLimitPlanes()
{
    m_impl->planes.clear();
    m_impl->planeIterator = 0;
    // ApplyLimits does nothing without planes and would leave the old bounds in place. Only a
    // fresh constraint is free along its axis again.
    if (!m_impl->broken)
        m_impl->Build();
}

void NxJoint::resetLimitPlaneIterator() { m_impl->planeIterator = 0; }
bool NxJoint::hasMoreLimitPlanes() { return m_impl->planeIterator < m_impl->planes.size(); }

bool NxJoint::getNextLimitPlane(NxVec3& n, NxReal& d, NxReal* restitution)
{
    JointImpl* j = m_impl;
    if (j->planeIterator >= j->planes.size())
        return false;
    // The position is kept in the joint itself, so two walks over the planes at once would disturb
    // each other.
    const JointImpl::Plane& p = j->planes[j->planeIterator++];
    // Returned in world space for the present pose, with d shifted as in ApplyLimits.
    NxMat34 pose = ActorPose(j->actors[0]);
    n = pose.M * p.normalLocal;
    d = p.dLocal - n.dot(pose.t);
    if (restitution)
        *restitution = p.restitution;
    return true;
}

NxRevoluteJoint* NxJoint::isRevoluteJoint()
{
    return getType() == NX_JOINT_REVOLUTE ? static_cast<NxRevoluteJoint*>(this) : nullptr;
}
NxSphericalJoint* NxJoint::isSphericalJoint()
{
    return getType() == NX_JOINT_SPHERICAL ? static_cast<NxSphericalJoint*>(this) : nullptr;
}
NxDistanceJoint* NxJoint::isDistanceJoint()
{
    return getType() == NX_JOINT_DISTANCE ? static_cast<NxDistanceJoint*>(this) : nullptr;
}
NxD6Joint* NxJoint::isD6Joint() { return getType() == NX_JOINT_D6 ? static_cast<NxD6Joint*>(this) : nullptr; }

namespace {
void Rebuild(JointImpl* j)
{
    // Settings changed on a broken joint are stored but do not bring it back.
    if (!j->broken)
        j->Build();
}
}  // namespace

void NxRevoluteJoint::setLimits(const NxJointLimitPairDesc& p)
{
    // Kept even while the limit flag is off. Build applies the values only when the flag is set.
    m_impl->revolute.limit = p;
    Rebuild(m_impl);
}
bool NxRevoluteJoint::getLimits(NxJointLimitPairDesc& p) const
{
    // Filled whether or not the limit is on. The return value tells if it is in force.
    p = m_impl->revolute.limit;
    return (m_impl->revolute.flags & NX_RJF_LIMIT_ENABLED) != 0;
}
// Takes effect without a rebuild, since JointsBeforeStep reads the spring on each call.
void NxRevoluteJoint::setSpring(const NxSpringDesc& s) { m_impl->revolute.spring = s; }
bool NxRevoluteJoint::getSpring(NxSpringDesc& s) const
{
    s = m_impl->revolute.spring;
    return (m_impl->revolute.flags & NX_RJF_SPRING_ENABLED) != 0;
}
void NxRevoluteJoint::setMotor(const NxMotorDesc& m)
{
    m_impl->revolute.motor = m;
    // Acts on the live hinge directly, and a joint without one just stores the values. Bullet
    // takes an impulse per step, so the force is divided for 60 steps a second: 120 becomes 2.
    if (auto* h = dynamic_cast<btHingeConstraint*>(m_impl->constraint.get()))
        h->enableAngularMotor((m_impl->revolute.flags & NX_RJF_MOTOR_ENABLED) != 0, m.velTarget, m.maxForce / 60.0f);
}
bool NxRevoluteJoint::getMotor(NxMotorDesc& m) const
{
    m = m_impl->revolute.motor;
    return (m_impl->revolute.flags & NX_RJF_MOTOR_ENABLED) != 0;
}
void NxRevoluteJoint::setFlags(NxU32 f)
{
    // The limit flag is read only while the constraint is being built, hence the rebuild.
    m_impl->revolute.flags = f;
    Rebuild(m_impl);
}
NxU32 NxRevoluteJoint::getFlags() const { return m_impl->revolute.flags; }
NxReal NxRevoluteJoint::getAngle() const
{
    auto* h = dynamic_cast<btHingeConstraint*>(m_impl->constraint.get());
    // A broken or unbuilt joint has no hinge to ask and reports 0.
    return h ? h->getHingeAngle() : 0;
}
NxReal NxRevoluteJoint::getVelocity() const
{
    NxActor* a0 = m_impl->actors[0];
    NxActor* a1 = m_impl->actors[1];
    // Spin of the second actor relative to the first, the same sign as the damping in
    // JointsBeforeStep.
    NxVec3 w = (a1 ? a1->getAngularVelocity() : NxVec3()) - (a0 ? a0->getAngularVelocity() : NxVec3());
    return w.dot(getGlobalAxis());
}
void NxRevoluteJoint::saveToDesc(NxRevoluteJointDesc& d) const
{
    for (int i = 0; i < 2; ++i) {
        d.actor[i] = m_impl->actors[i];
        d.localAnchor[i] = m_impl->localAnchor[i];
        d.localAxis[i] = m_impl->localAxis[i];
        d.localNormal[i] = m_impl->localNormal[i];
    }
    d.maxForce = m_impl->maxForce;
    d.maxTorque = m_impl->maxTorque;
    d.limit = m_impl->revolute.limit;
    d.motor = m_impl->revolute.motor;
    d.spring = m_impl->revolute.spring;
    d.flags = m_impl->revolute.flags;
    d.projectionDistance = m_impl->revolute.projectionDistance;
    d.projectionAngle = m_impl->revolute.projectionAngle;
    d.projectionMode = m_impl->revolute.projectionMode;
}
void NxRevoluteJoint::loadFromDesc(const NxRevoluteJointDesc& d)
{
    // Only the limit, motor, spring and flags are taken. Actors, frames and breaking limits of the
    // joint stay as they are.
    m_impl->revolute.limit = d.limit;
    m_impl->revolute.motor = d.motor;
    m_impl->revolute.spring = d.spring;
    m_impl->revolute.flags = d.flags;
    Rebuild(m_impl);
}

void NxSphericalJoint::saveToDesc(NxSphericalJointDesc& d) const
{
    const NxSphericalJointDesc& s = m_impl->spherical;
    d.swingAxis = s.swingAxis;
    d.projectionDistance = s.projectionDistance;
    d.projectionMode = s.projectionMode;
    d.twistLimit = s.twistLimit;
    d.swingLimit = s.swingLimit;
    d.twistSpring = s.twistSpring;
    d.swingSpring = s.swingSpring;
    d.jointSpring = s.jointSpring;
    d.flags = s.flags;
    for (int i = 0; i < 2; ++i) {
        d.actor[i] = m_impl->actors[i];
        d.localAnchor[i] = m_impl->localAnchor[i];
        d.localAxis[i] = m_impl->localAxis[i];
        d.localNormal[i] = m_impl->localNormal[i];
    }
    d.maxForce = m_impl->maxForce;
    d.maxTorque = m_impl->maxTorque;
}
void NxSphericalJoint::loadFromDesc(const NxSphericalJointDesc& d)
{
    // Takes only the spherical settings. One rebuild after the last field is enough to bring the
    // new limits into the constraint.
    NxSphericalJointDesc& s = m_impl->spherical;
    s.swingAxis = d.swingAxis;
    s.projectionDistance = d.projectionDistance;
    s.projectionMode = d.projectionMode;
    s.twistLimit = d.twistLimit;
    s.swingLimit = d.swingLimit;
    s.twistSpring = d.twistSpring;
    s.swingSpring = d.swingSpring;
    s.jointSpring = d.jointSpring;
    s.flags = d.flags;
    Rebuild(m_impl);
}
void NxSphericalJoint::setFlags(NxU32 f)
{
    m_impl->spherical.flags = f;
    Rebuild(m_impl);
}
NxU32 NxSphericalJoint::getFlags() const { return m_impl->spherical.flags; }

void NxDistanceJoint::saveToDesc(NxDistanceJointDesc& d) const
{
    d.maxDistance = m_impl->distance.maxDistance;
    d.minDistance = m_impl->distance.minDistance;
    d.spring = m_impl->distance.spring;
    d.flags = m_impl->distance.flags;
    for (int i = 0; i < 2; ++i) {
        d.actor[i] = m_impl->actors[i];
        d.localAnchor[i] = m_impl->localAnchor[i];
        d.localAxis[i] = m_impl->localAxis[i];
        d.localNormal[i] = m_impl->localNormal[i];
    }
    d.maxForce = m_impl->maxForce;
    d.maxTorque = m_impl->maxTorque;
}
void NxDistanceJoint::loadFromDesc(const NxDistanceJointDesc& d)
{
    // Actors and anchors are not taken from d. The new bounds reach the constraint through the
    // rebuild, the spring through the next step.
    m_impl->distance.maxDistance = d.maxDistance;
    m_impl->distance.minDistance = d.minDistance;
    m_impl->distance.spring = d.spring;
    m_impl->distance.flags = d.flags;
    Rebuild(m_impl);
}

void NxD6Joint::saveToDesc(NxD6JointDesc& d) const
{
    const NxD6JointDesc& s = m_impl->d6;
    // Only motions and flags are written. The actors, anchors and axes in d keep what the caller
    // put there.
    d.xMotion = s.xMotion, d.yMotion = s.yMotion, d.zMotion = s.zMotion;
    d.swing1Motion = s.swing1Motion, d.swing2Motion = s.swing2Motion, d.twistMotion = s.twistMotion;
    d.flags = s.flags;
}
void NxD6Joint::loadFromDesc(const NxD6JointDesc& d)
{
    NxD6JointDesc& s = m_impl->d6;
    s.xMotion = d.xMotion, s.yMotion = d.yMotion, s.zMotion = d.zMotion;
    s.swing1Motion = d.swing1Motion, s.swing2Motion = d.swing2Motion, s.twistMotion = d.twistMotion;
    s.flags = d.flags;
    // Build turns these motions into locked or open axes, so they have no effect until it has run.
    Rebuild(m_impl);
}

// ---------------------------------------------------------------- effector
void NxSpringAndDamperEffector::setBodies(NxActor* body1, const NxVec3& g1, NxActor* body2, const NxVec3& g2)
{
    m_desc.body1 = body1;
    m_desc.body2 = body2;
    m_desc.pos1 = g1;
    m_desc.pos2 = g2;
    // Fixed to the body as it stands now, so the point then follows the body. Without a body the
    // world point is kept as given.
    m_local1 = body1 ? body1->getGlobalPose().inverseRT() * g1 : g1;
    m_local2 = body2 ? body2->getGlobalPose().inverseRT() * g2 : g2;
}
void NxSpringAndDamperEffector::setLinearSpring(NxReal cs, NxReal relaxed, NxReal ss, NxReal maxC, NxReal maxS)
{
    // Stored as given, without a check of their order. EffectorForces expects the compressed
    // length below the relaxed one and the stretched length above it, and uses full force where a
    // range is not positive.
    m_desc.springDistCompressSaturate = cs;
    m_desc.springDistRelaxed = relaxed;
    m_desc.springDistStretchSaturate = ss;
    m_desc.springMaxCompressForce = maxC;
    m_desc.springMaxStretchForce = maxS;
}
void NxSpringAndDamperEffector::getLinearSpring(NxReal& cs, NxReal& relaxed, NxReal& ss, NxReal& maxC,
                                                NxReal& maxS) const
{
    cs = m_desc.springDistCompressSaturate;
    relaxed = m_desc.springDistRelaxed;
    ss = m_desc.springDistStretchSaturate;
    maxC = m_desc.springMaxCompressForce;
    maxS = m_desc.springMaxStretchForce;
}
void NxSpringAndDamperEffector::setLinearDamper(NxReal vc, NxReal vs, NxReal maxC, NxReal maxS)
{
    // Speeds at which the damper reaches its maximum force. A speed of zero means full force at
    // any motion, and a maximum of zero switches that direction off.
    m_desc.damperVelCompressSaturate = vc;
    m_desc.damperVelStretchSaturate = vs;
    m_desc.damperMaxCompressForce = maxC;
    m_desc.damperMaxStretchForce = maxS;
}
void NxSpringAndDamperEffector::getLinearDamper(NxReal& vc, NxReal& vs, NxReal& maxC, NxReal& maxS) const
{
    vc = m_desc.damperVelCompressSaturate;
    vs = m_desc.damperVelStretchSaturate;
    maxC = m_desc.damperMaxCompressForce;
    maxS = m_desc.damperMaxStretchForce;
}
