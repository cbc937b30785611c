// Character controllers: our own collide-and-slide over Bullet's convex
// sweeps. Each controller has a kinematic actor with its shape, so bodies meet
// it in the simulation and rays find it.
#include "platform/physx/nx_internal.h"

#include <algorithm>
#include <cmath>

using namespace nx_detail;

namespace nx_detail {

// State behind one NxController. The public classes hold no movement state of their own: they read
// and write it here, the slide code moves pos, and the actor is brought to pos afterwards.
struct ControllerImpl {
    NxController* face = nullptr;
    SceneImpl* scene = nullptr;
    NxControllerType type = NX_CONTROLLER_CAPSULE;
    // The centre of the shape, not the feet; Pos() narrows it to NxReal for the sweep arithmetic
    // and SetPos() writes the result back.
    NxExtendedVec3 pos;
    NxVec3 up{0, 1, 0};
    // Compared with the dot product of a hit normal and up, so it is a cosine: 0.707 is about 45
    // degrees, and a larger value allows only flatter ground.
    NxF32 slopeLimit = 0.707f;
    // Gap kept to whatever a sweep hits, so that the next sweep does not start in contact.
    NxF32 skin = 0.01f;
    NxF32 stepOffset = 0.5f;
    NxUserControllerHitReport* callback = nullptr;
    NxCCTInteractionFlag interaction = NXIF_INTERACTION_INCLUDE;
    bool collision = true;
    NxF32 radius = 0.5f, height = 1.0f;
    NxVec3 extents{0.5f, 0.5f, 0.5f};
    NxActor* actor = nullptr;

    NxVec3 Pos() const { return {static_cast<NxReal>(pos.x), static_cast<NxReal>(pos.y), static_cast<NxReal>(pos.z)}; }
    void SetPos(const NxVec3& p) { pos.set(p.x, p.y, p.z); }
    std::unique_ptr<btConvexShape> SweepShape() const;
    NxMat33 ShapeOrientation() const;
    void ResizeActorShape();
    // From the centre to the lowest point along the up axis.
    NxReal HalfHeightAlongUp() const
    {
        // The capsule's height is only its straight middle part, so the caps add a radius at each
        // end: height 1 and radius 0.5 give 1.0.
        if (type == NX_CONTROLLER_CAPSULE)
            return height * 0.5f + radius;
        // Projects the box onto up; with up on one axis this is simply the extent on that axis.
        return std::fabs(extents.x * up.x) + std::fabs(extents.y * up.y) + std::fabs(extents.z * up.z);
    }
};

}  // namespace nx_detail

namespace {

// Nearest blocking contact of one sweep. The fraction is the part of the move covered before
// touching, so 0.25 of a move of 2 is 0.5.
struct SweepHit {
    bool hit = false;
    NxReal fraction = 1;
    NxVec3 normal, point;
    ShapeImpl* shape = nullptr;
};

// Rotation taking the local y axis (Bullet's capsule axis) onto the up axis.
NxMat33 YTo(const NxVec3& up)
{
    NxMat33 m;
    // The up axis is one of the three positive unit axes, so comparing with 0.5 is enough to tell
    // them apart. Each set of columns is a right-handed rotation whose second column is up; for y
    // the default matrix is returned.
    if (up.z > 0.5f) {
        m.setColumn(0, NxVec3(1, 0, 0));
        m.setColumn(1, NxVec3(0, 0, 1));
        m.setColumn(2, NxVec3(0, -1, 0));
    } else if (up.x > 0.5f) {
        m.setColumn(0, NxVec3(0, -1, 0));
        m.setColumn(1, NxVec3(1, 0, 0));
        m.setColumn(2, NxVec3(0, 0, 1));
    }
    return m;
}

}  // namespace

namespace nx_detail {

NxMat33 ControllerImpl::ShapeOrientation() const
{
    return type == NX_CONTROLLER_CAPSULE ? YTo(up) : NxMat33();
}

std::unique_ptr<btConvexShape> ControllerImpl::SweepShape() const
{
    if (type == NX_CONTROLLER_CAPSULE)
        return std::make_unique<btCapsuleShape>(radius, height);
    return std::make_unique<btBoxShape>(Bt(extents));
}

// Keeps the actor's shape in step with the size the sweeps use. Only the first shape is touched,
// as createController gives the actor just one. The centre stays put, so growing the height from 1
// to 2 lowers the feet by 0.5.
void ControllerImpl::ResizeActorShape()
{
    if (!actor || actor->getNbShapes() == 0)
        return;
    NxShape* s = actor->getShapes()[0];
    if (NxCapsuleShape* c = s->isCapsule())
        c->setDimensions(radius, height);
    else if (NxBoxShape* b = s->isBox())
        b->setDimensions(extents);
}

}  // namespace nx_detail

namespace {

// Finds the nearest shape in the way of a straight move, without moving anything. Shapes come from
// a box query first and are then swept one by one; a zero move reports no hit.
SweepHit Sweep(const ControllerImpl* c, const btConvexShape& shape, const NxVec3& from, const NxVec3& delta,
               NxU32 activeGroups, const NxGroupsMask* mask)
{
    SweepHit best;
    NxReal len = delta.magnitude();
    if (len <= 0)
        return best;
    NxMat33 r = c->ShapeOrientation();
    btTransform tf(Bt(r), Bt(from)), tt(Bt(r), Bt(from + delta));
    btVector3 a0, a1, b0, b1;
    shape.getAabb(tf, a0, a1);
    shape.getAabb(tt, b0, b1);
    // The orientation is the same at both ends, so the union of the two end boxes encloses the
    // whole path.
    a0.setMin(b0);
    a1.setMax(b1);
    NxVec3 dir = delta * (1.0f / len);
    const SceneImpl* sc = c->scene;
    sc->ForShapesInBox(a0, a1, [&](ShapeImpl* s) {
        // The controller's own actor sits where the sweep starts and would otherwise block every
        // move.
        if (s->actor->face == c->actor || s->IsTrigger() || !s->Collides() ||
            (s->actor->actorFlags & NX_AF_DISABLE_COLLISION))
            return;
        // The mask has 32 bits, and shifting by 32 or more is undefined, so higher groups skip
        // this test and stay solid.
        if (s->group < 32 && !(activeGroups & (1u << s->group)))
            return;
        if (mask && !sc->MaskPasses(s->mask, *mask))
            return;
        // A new callback for each shape keeps the fractions independent: a contact rejected below
        // cannot hide a farther one that does block.
        btCollisionWorld::ClosestConvexResultCallback cb(tf.getOrigin(), tt.getOrigin());
        btCollisionWorld::objectQuerySingle(&shape, tf, tt, s->actor->body.get(), s->bt.get(), Bt(ShapeWorld(s)), cb,
                                            0);
        if (!cb.hasHit())
            return;
        NxVec3 n = Nx(cb.m_hitNormalWorld);
        // The normal faces the moving shape, so a blocking contact has a negative dot product with
        // the direction. A floor under a purely sideways move gives about 0 and is passed over,
        // which lets the controller walk while touching it.
        n.normalize();
        // Touching something it is moving away from does not stop the move.
        if (n.dot(dir) > -1e-4f)
            return;
        if (!best.hit || cb.m_closestHitFraction < best.fraction) {
            best.hit = true;
            best.fraction = cb.m_closestHitFraction;
            best.normal = n;
            best.point = Nx(cb.m_hitPointWorld);
            best.shape = s;
        }
    });
    return best;
}

void ReportHit(ControllerImpl* c, const SweepHit& h, const NxVec3& dir, NxReal len)
{
    if (!c->callback || !h.shape)
        return;
    NxControllerShapeHit hit;
    hit.controller = c->face;
    hit.shape = h.shape->face;
    hit.worldPos.set(h.point.x, h.point.y, h.point.z);
    hit.worldNormal = h.normal;
    hit.dir = dir;
    hit.length = len;
    c->callback->onShapeHit(hit);
}

// Moves by delta, sliding along what it meets; returns the normals met.
void Slide(ControllerImpl* c, const btConvexShape& shape, NxVec3 delta, NxU32 groups, const NxGroupsMask* mask,
           NxF32 minDist, bool slide, std::vector<NxVec3>& normals, NxReal* travelled = nullptr,
           bool flattenSteep = false, NxVec3* lastPoint = nullptr)
{
    NxVec3 start = c->Pos();
    NxVec3 p = start;
    NxVec3 original = delta;
    // At most five sweeps for each call; whatever movement is left after the fifth is dropped.
    // Positions advance in p alone, so a hit callback that asks for the controller's position sees
    // the one from before this slide.
    for (int i = 0; i < 5; ++i) {
        NxReal len = delta.magnitude();
        // The caller keeps minDist above zero, which also protects the division below.
        if (len < minDist)
            break;
        NxVec3 dir = delta * (1.0f / len);
        SweepHit h = Sweep(c, shape, p, delta, groups, mask);
        if (!h.hit) {
            p += delta;
            break;
        }
        // Stops a skin width short of the contact: a hit at 0.5 of a move of 1 with skin 0.01
        // travels 0.49. A contact nearer than the skin gives 0 rather than a step backwards.
        NxReal travel = std::max(0.0f, h.fraction * len - c->skin);
        p += dir * travel;
        // Reports the direction and length first asked for, even when this hit came on a later,
        // deflected leg.
        ReportHit(c, h, original * (1.0f / std::max(original.magnitude(), 1e-12f)), original.magnitude());
        normals.push_back(h.normal);
        if (lastPoint)
            *lastPoint = h.point;
        if (!slide)
            break;
        NxVec3 rest = dir * (len - travel);
        // Walking, a surface too steep to stand on acts as a wall: the rounded
        // bottom of a capsule meeting a ledge's edge would otherwise ride up
        // over any ledge lower than its radius, whatever the step offset.
        NxVec3 n = h.normal;
        // Worked case with up on y: moving along x into normal (-0.8, 0.6, 0), the plain
        // projection would turn (1, 0, 0) into (0.36, 0.48, 0), which climbs. Flattened to (-1, 0,
        // 0), the normal leaves nothing of the move.
        if (flattenSteep && n.dot(c->up) < c->slopeLimit) {
            NxVec3 flat = n - c->up * n.dot(c->up);
            // A normal pointing straight down, as from a ceiling, has no sideways part to
            // normalise and is used as it is.
            if (flat.magnitude() > 1e-4f) {
                flat.normalize();
                n = flat;
            }
        }
        // Takes out the part going into the surface; what remains runs along it.
        rest -= n * rest.dot(n);
        // Never slide back against the way we came.
        if (rest.dot(original) < 0)
            break;
        delta = rest;
    }
    c->SetPos(p);
    // Progress measured along the requested direction, not the length of the path; for the upward
    // move it is the height really gained.
    if (travelled)
        *travelled = (p - start).dot(original.magnitude() > 0 ? original * (1.0f / original.magnitude()) : NxVec3());
}

}  // namespace

// ---------------------------------------------------------------- controller
void NxController::move(const NxVec3& disp, NxU32 activeGroups, NxF32 minDist, NxU32& collisionFlags, NxF32,
                        const NxGroupsMask* groupsMask)
{
    ControllerImpl* c = m_impl;
    collisionFlags = 0;
    // With collision off the displacement is applied whole and the flags stay 0.
    if (!c->collision) {
        c->SetPos(c->Pos() + disp);
    } else {
        std::unique_ptr<btConvexShape> shape = c->SweepShape();
        const NxVec3 up = c->up;
        // Splits the move along up: with up on y, (1, -0.2, 0) becomes vertical -0.2 and side (1,
        // 0, 0).
        const NxReal vertical = disp.dot(up);
        const NxVec3 side = disp - up * vertical;
        minDist = std::max(minDist, 1e-6f);
        // Up by the step (and the upward part of the move), sideways sliding
        // along walls, then down by what the step took (and the downward part).
        NxVec3 support;  // where the down move last met something
        // Runs from the controller's current position and leaves it at the result, so running it
        // again needs the position put back first.
        auto attempt = [&](NxReal stepUp) {
            NxU32 flags = 0;
            support = NxVec3(0, 0, 0);
            std::vector<NxVec3> normals;
            NxReal climbed = 0;
            const NxReal upMove = std::max(vertical, 0.0f) + stepUp;
            if (upMove > 0) {
                Slide(c, *shape, up * upMove, activeGroups, groupsMask, minDist, false, normals, &climbed);
                // A ceiling met only by the step's lift is not reported; the flag needs a move
                // that itself asks to go up.
                if (!normals.empty() && vertical > 0)
                    flags |= NXCC_COLLISION_UP;
                // Slide appends to the list, so without this the ceiling's normal would be counted
                // among the sides.
                normals.clear();
            }
            if (side.magnitude() > minDist) {
                Slide(c, *shape, side, activeGroups, groupsMask, minDist, true, normals, nullptr, true);
                // Gentle slopes walked onto are ground, so only normals below the slope limit
                // count as sides.
                for (const NxVec3& n : normals)
                    if (n.dot(up) < c->slopeLimit)
                        flags |= NXCC_COLLISION_SIDES;
                normals.clear();
            }
            // Gives back only the step height really gained. With a step of 0.5 under a ceiling
            // 0.2 away, 0.2 is taken back, so the lift does not turn into extra falling.
            const NxReal stepTaken = std::max(0.0f, std::min(climbed, stepUp));
            const NxReal downMove = stepTaken + std::max(-vertical, 0.0f);
            if (downMove > 0) {
                // No sliding here, so standing on a walkable slope does not make the controller
                // creep downhill.
                Slide(c, *shape, up * -downMove, activeGroups, groupsMask, minDist, false, normals, nullptr, false,
                      &support);
                bool ground = false;
                for (const NxVec3& n : normals)
                    if (n.dot(up) >= c->slopeLimit)
                        ground = true;
                if (ground) {
                    flags |= NXCC_COLLISION_DOWN;
                } else if (!normals.empty()) {
                    // Too steep to stand on: slide down along it.
                    std::vector<NxVec3> more;
                    // Slides by the requested fall only, without the step's share; if no fall was
                    // asked for, the length is 0 and nothing moves.
                    Slide(c, *shape, up * -std::max(-vertical, 0.0f), activeGroups, groupsMask, minDist, true, more);
                    flags |= NXCC_COLLISION_SIDES;
                }
            }
            return flags;
        };
        // Kept in the extended type so that a retry starts from exactly the stored position.
        const NxExtendedVec3 start = c->pos;
        // Without sideways movement there is nothing to step over, so a pure fall or jump is not
        // lifted first.
        const NxReal stepUp = side.magnitude() > minDist ? c->stepOffset : 0;
        collisionFlags = attempt(stepUp);
        // A step that found no ground to stand on, left the controller higher
        // than the move asks and rests on something higher above the feet
        // than the step offset was not a step: perched on the edge of such a
        // ledge, the rounded bottom would climb a little more at every move.
        // The move is made again without the step. (An edge lower than the
        // step offset is climbed that way until the controller stands on it.)
        const NxVec3 from(static_cast<NxReal>(start.x), static_cast<NxReal>(start.y), static_cast<NxReal>(start.z));
        const NxReal gained = (c->Pos() - from).dot(up);
        // Example: centre at 1.0 and half height 1.0 put the feet at 0. With a step offset of 0.5,
        // a support point at 0.6 fails the test and the move is repeated; one at 0.4 is kept.
        const NxReal feet = from.dot(up) - c->HalfHeightAlongUp();
        if (stepUp > 0 && !(collisionFlags & NXCC_COLLISION_DOWN) && gained > std::max(vertical, 0.0f) + 1e-4f &&
            support.dot(up) - feet > c->stepOffset) {
            c->pos = start;
            // Replaces the flags of the first attempt rather than adding to them, since that
            // movement was undone.
            collisionFlags = attempt(0);
        }
    }
    // The actor follows only after the final position is known, so the simulation does not see the
    // lift and drop in between.
    if (c->actor)
        c->actor->moveGlobalPosition(c->Pos());
}

bool NxController::setPosition(const NxExtendedVec3& p)
{
    // Places the controller without any sweep, so it can end up overlapping other shapes.
    m_impl->pos = p;
    if (m_impl->actor)
        m_impl->actor->setGlobalPosition(m_impl->Pos());
    return true;
}
const NxExtendedVec3& NxController::getPosition() const { return m_impl->pos; }
const NxExtendedVec3& NxController::getFilteredPosition() const { return m_impl->pos; }
const NxExtendedVec3& NxController::getDebugPosition() const { return m_impl->pos; }
NxActor* NxController::getActor() const { return m_impl->actor; }
void NxController::setStepOffset(NxF32 offset) { m_impl->stepOffset = std::max(0.0f, offset); }
NxF32 NxController::getStepOffset() const { return m_impl->stepOffset; }
void NxController::setCollision(bool enabled) { m_impl->collision = enabled; }
void NxController::setInteraction(NxCCTInteractionFlag f) { m_impl->interaction = f; }
NxCCTInteractionFlag NxController::getInteraction() const { return m_impl->interaction; }
// Sweeps read the scene afresh on every move, so there is no cache to drop.
void NxController::reportSceneChanged() { Record("reportSceneChanged"); }
NxControllerType NxController::getType() const { return m_impl->type; }

bool NxBoxController::setExtents(const NxVec3& e)
{
    // All three are checked before anything is stored, so a refused size leaves the controller as
    // it was.
    if (e.x <= 0 || e.y <= 0 || e.z <= 0)
        return false;
    m_impl->extents = e;
    m_impl->ResizeActorShape();
    return true;
}
const NxVec3& NxBoxController::getExtents() const { return m_impl->extents; }
bool NxCapsuleController::setRadius(NxF32 r)
{
    if (r <= 0)
        return false;
    m_impl->radius = r;
    m_impl->ResizeActorShape();
    return true;
}
NxF32 NxCapsuleController::getRadius() const { return m_impl->radius; }
bool NxCapsuleController::setHeight(NxF32 h)
{
    if (h <= 0)
        return false;
    m_impl->height = h;
    m_impl->ResizeActorShape();
    return true;
}
NxF32 NxCapsuleController::getHeight() const { return m_impl->height; }

// ---------------------------------------------------------------- manager
ControllerManager::ControllerManager(NxUserAllocator* allocator) : m_allocator(allocator) {}

ControllerManager::~ControllerManager()
{
    // Must come before the list is freed, because the purge walks it. Controllers still alive
    // release their actors through their scenes, so those scenes have to exist at this point.
    purgeControllers();
    // The list came from the manager's own allocator, which may outlive the
    // runtime object.
    if (m_allocator)
        m_allocator->free(m_list);
    else
        Free(m_list);
}

// Builds the public object, its state and its kinematic actor, then lists the controller. Returns
// null for a missing scene, an invalid description or lack of memory.
NxController* ControllerManager::createController(NxScene* scene, const NxControllerDesc& desc)
{
    Record("createController", desc.type);
    if (!scene || !desc.isValid())
        return nullptr;
    // Room is made before anything else is built, so adding to the list at the end cannot fail.
    // Capacity goes 16, 32, 64 and so on.
    if (m_count == m_capacity) {
        NxU32 cap = m_capacity ? m_capacity * 2 : 16;
        const size_t bytes = sizeof(NxController*) * cap;
        auto** list = static_cast<NxController**>(m_allocator ? m_allocator->malloc(bytes) : Alloc(bytes));
        // The old list is still in place here, so a failed growth loses no controllers.
        if (!list)
            return nullptr;
        for (NxU32 i = 0; i < m_count; ++i)
            list[i] = m_list[i];
        if (m_allocator)
            m_allocator->free(m_list);
        else
            Free(m_list);
        m_list = list;
        m_capacity = cap;
    }
    // Memory run out: no controller, as when the description is refused.
    NxController* face = desc.type == NX_CONTROLLER_CAPSULE
                             ? static_cast<NxController*>(TryNew<NxCapsuleController>())
                             : static_cast<NxController*>(TryNew<NxBoxController>());
    auto* c = face ? TryNew<ControllerImpl>() : nullptr;
    if (!c) {
        // Deleted as the same concrete type it was created with, matching the choice above.
        if (desc.type == NX_CONTROLLER_CAPSULE)
            Delete(static_cast<NxCapsuleController*>(face));
        else
            Delete(static_cast<NxBoxController*>(face));
        return nullptr;
    }
    face->m_impl = c;
    face->userData = desc.userData;
    c->face = face;
    c->scene = scene->m_impl;
    c->type = desc.type;
    c->pos = desc.position;
    c->up = desc.upDirection == NX_X ? NxVec3(1, 0, 0) : desc.upDirection == NX_Z ? NxVec3(0, 0, 1) : NxVec3(0, 1, 0);
    c->slopeLimit = desc.slopeLimit;
    c->skin = desc.skinWidth;
    c->stepOffset = desc.stepOffset;
    c->callback = desc.callback;
    c->interaction = desc.interactionFlag;
    NxActorDesc ad;
    NxBodyDesc bd;
    // Kinematic, so that the controller decides where the actor goes and contacts in the
    // simulation do not push it away.
    bd.flags |= NX_BF_KINEMATIC;
    ad.body = &bd;
    ad.density = 1.0f;
    ad.globalPose.t = c->Pos();
    // Declared outside the branches because the actor description refers to the chosen one until
    // createActor has run.
    NxCapsuleShapeDesc cap;
    NxBoxShapeDesc box;
    if (desc.type == NX_CONTROLLER_CAPSULE) {
        const auto& d = static_cast<const NxCapsuleControllerDesc&>(desc);
        c->radius = d.radius;
        c->height = d.height;
        cap.radius = d.radius;
        cap.height = d.height;
        // The actor's own pose is only a translation, so the capsule is turned here.
        // ShapeOrientation() reads type and up, which must already be set.
        cap.localPose.M = c->ShapeOrientation();
        ad.pushShape(&cap);
    } else {
        c->extents = static_cast<const NxBoxControllerDesc&>(desc).extents;
        box.dimensions = c->extents;
        ad.pushShape(&box);
    }
    c->actor = scene->createActor(ad);
    m_list[m_count++] = face;
    return face;
}

void ControllerManager::releaseController(NxController& controller)
{
    Record("releaseController");
    for (NxU32 i = 0; i < m_count; ++i)
        if (m_list[i] == &controller) {
            // The last entry fills the gap: releasing A from A, B, C leaves C, B. Indices from
            // getController() can therefore change after a release. A controller that is not in
            // the list is left alone.
            m_list[i] = m_list[--m_count];
            ControllerImpl* c = controller.m_impl;
            // The actor goes first, while the state that names it and its scene still exists.
            if (c->actor)
                c->scene->face->releaseActor(*c->actor);
            // Copied out because the state is deleted before the type is needed to pick the right
            // class.
            NxControllerType t = c->type;
            Delete(c);
            if (t == NX_CONTROLLER_CAPSULE)
                Delete(static_cast<NxCapsuleController*>(&controller));
            else
                Delete(static_cast<NxBoxController*>(&controller));
            return;
        }
}

NxU32 ControllerManager::getNbControllers() const { return m_count; }
NxController* ControllerManager::getController(NxU32 i) { return i < m_count ? m_list[i] : nullptr; }

void ControllerManager::purgeControllers()
{
    Record("purgeControllers");
    // Taking the last one each time means no entry has to move, and the count falls by one until
    // the loop ends.
    while (m_count)
        releaseController(*m_list[m_count - 1]);
}

void ControllerManager::updateControllers()
{
    Record("updateControllers");
    for (NxU32 i = 0; i < m_count; ++i) {
        ControllerImpl* c = m_list[i]->m_impl;
        // Puts each actor directly at its controller's stored position; no sweep is made and the
        // controllers themselves do not move.
        if (c->actor)
            c->actor->setGlobalPosition(c->Pos());
    }
}
