// Actors and their shapes: one Bullet body over a compound of the actor's
// shapes (or over the one shape itself, see ChooseBodyShape); a trigger shape gets a collision object of its own that follows the
// actor and takes part in no contact response.
#include "platform/physx/nx_internal.h"

#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>

#include <algorithm>
#include <cmath>

using namespace nx_detail;

namespace {

// A compound without children has no bounds; an actor without shapes keeps
// this placeholder instead, which collides with nothing.
btEmptyShape& Placeholder()
{
    // One instance serves every empty actor, and ChooseBodyShape recognises it by its address.
    static btEmptyShape s;
    return s;
}

constexpr NxReal kPi = 3.14159265358979f;

NxShape* NewShapeFace(NxShapeType t)
{
    switch (t) {
    case NX_SHAPE_PLANE: return TryNew<NxPlaneShape>();
    case NX_SHAPE_SPHERE: return TryNew<NxSphereShape>();
    case NX_SHAPE_BOX: return TryNew<NxBoxShape>();
    case NX_SHAPE_CAPSULE: return TryNew<NxCapsuleShape>();
    case NX_SHAPE_CONVEX: return TryNew<NxConvexShape>();
    case NX_SHAPE_MESH: return TryNew<NxTriangleMeshShape>();
    case NX_SHAPE_HEIGHTFIELD: return TryNew<NxHeightFieldShape>();
    default: return nullptr;
    }
}

// The type must be the one NewShapeFace was given, so that the object is deleted as the class it
// was made as. The default branch stands for the height field, the one remaining type NewShapeFace
// can build.
void DeleteShapeFace(NxShape* f, NxShapeType t)
{
    switch (t) {
    case NX_SHAPE_PLANE: Delete(static_cast<NxPlaneShape*>(f)); break;
    case NX_SHAPE_SPHERE: Delete(static_cast<NxSphereShape*>(f)); break;
    case NX_SHAPE_BOX: Delete(static_cast<NxBoxShape*>(f)); break;
    case NX_SHAPE_CAPSULE: Delete(static_cast<NxCapsuleShape*>(f)); break;
    case NX_SHAPE_CONVEX: Delete(static_cast<NxConvexShape*>(f)); break;
    case NX_SHAPE_MESH: Delete(static_cast<NxTriangleMeshShape*>(f)); break;
    default: Delete(static_cast<NxHeightFieldShape*>(f)); break;
    }
}

// Bullet keeps a body's origin at its centre of mass, while the actor's origin may lie elsewhere.
// Multiplying an actor pose by ComShift(com) gives the body transform; ComShift(-com) leads back.
btTransform ComShift(const NxVec3& com) { return btTransform(btMatrix3x3::getIdentity(), Bt(com)); }

// The box formula takes dims as half extents: dims of 1, 2 and 3 give 8 * 6 = 48. A capsule is a
// cylinder of the given height plus one whole sphere for its two caps. Planes, meshes and height
// fields count as 0 and so add no mass.
NxReal Volume(const ShapeImpl* s)
{
    switch (s->type) {
    case NX_SHAPE_SPHERE: return 4.0f / 3.0f * kPi * s->radius * s->radius * s->radius;
    case NX_SHAPE_BOX: return 8.0f * s->dims.x * s->dims.y * s->dims.z;
    case NX_SHAPE_CAPSULE:
        return kPi * s->radius * s->radius * s->height + 4.0f / 3.0f * kPi * s->radius * s->radius * s->radius;
    case NX_SHAPE_CONVEX: {
        // A convex hull is weighed by its bounding box in its own frame, so the result is an upper
        // estimate and not the hull's true volume.
        btVector3 a, b;
        s->bt->getAabb(btTransform::getIdentity(), a, b);
        btVector3 d = b - a;
        return d.x() * d.y() * d.z();
    }
    default: return 0;
    }
}

// Turns the samples into a triangle mesh with rows along x, heights along y and columns along z.
// The scales are stored as height, row, column: with hfScale 0.5, 2, 1, the sample of height 10 at
// row 2, column 3 lands at (4, 5, 3).
void BuildHeightField(ShapeImpl* s)
{
    const HeightFieldData* d = s->hf->m_data;
    s->hfVertices.clear();
    s->hfIndices.clear();
    s->hfFace.clear();
    s->hfMaterial.clear();
    s->hfVertices.reserve(static_cast<size_t>(d->rows) * d->columns * 3);
    for (NxU32 r = 0; r < d->rows; ++r)
        for (NxU32 c = 0; c < d->columns; ++c) {
            const NxHeightFieldSample& p = d->samples[static_cast<size_t>(r) * d->columns + c];
            s->hfVertices.push_back(static_cast<float>(r) * s->hfScale[1]);
            s->hfVertices.push_back(static_cast<float>(p.height) * s->hfScale[0]);
            s->hfVertices.push_back(static_cast<float>(c) * s->hfScale[2]);
        }
    // Vertices lie row by row, so with 4 columns the one at row 1, column 2 has index 6.
    auto at = [&](NxU32 r, NxU32 c) { return static_cast<int>(r * d->columns + c); };
    // The last row and the last column start no cell: 3 rows of 4 samples make 2 * 3 = 6 cells, at
    // most 12 triangles.
    for (NxU32 r = 0; r + 1 < d->rows; ++r)
        for (NxU32 c = 0; c + 1 < d->columns; ++c) {
            const NxHeightFieldSample& p = d->samples[static_cast<size_t>(r) * d->columns + c];
            int v00 = at(r, c), v10 = at(r + 1, c), v01 = at(r, c + 1), v11 = at(r + 1, c + 1);
            int tri[2][3];
            // tessFlag picks the diagonal that splits the cell: v00 to v11 when clear, v01 to v10
            // when set. All four triangles are wound the same way, with their normals towards +y
            // while the scales are positive.
            if (!p.tessFlag) {
                int a[2][3] = {{v00, v01, v11}, {v00, v11, v10}};
                std::copy(&a[0][0], &a[0][0] + 6, &tri[0][0]);
            } else {
                int a[2][3] = {{v00, v01, v10}, {v10, v01, v11}};
                std::copy(&a[0][0], &a[0][0] + 6, &tri[0][0]);
            }
            for (int k = 0; k < 2; ++k) {
                NxU8 m7 = k == 0 ? p.materialIndex0 : p.materialIndex1;
                // The hole material leaves the triangle out.
                if (m7 == (s->holeMaterial & 0x7F))
                    continue;
                s->hfIndices.insert(s->hfIndices.end(), tri[k], tri[k] + 3);
                // Holes shift the triangle numbers Bullet sees, so each kept triangle records its
                // place in the full grid. With 4 columns, the second triangle of the cell at row
                // 1, column 2 is 2 * 6 + 1 = 13. hfFace and hfMaterial grow together and share an
                // index.
                s->hfFace.push_back(2 * (r * d->columns + c) + k);
                // The sample's index supplies the low seven bits and the shape the rest: high bits
                // 3 and sample index 5 give 384 + 5 = 389.
                s->hfMaterial.push_back(static_cast<NxMaterialIndex>((s->materialHighBits << 7) | m7));
            }
        }
}

}  // namespace

namespace nx_detail {

// Only the raw chunks are freed and no destructors run, so the bodies must have gone through
// Release before the pool ends.
BodyPool::~BodyPool()
{
    for (void* chunk : m_chunks)
        btAlignedFree(chunk);
}

// Released slots are used before new ones are cut from the last chunk. When there is no chunk yet,
// m_usedInLast has to equal kSlotsPerChunk, because m_chunks.back() needs an element. Returns null
// if no chunk can be allocated.
btRigidBody* BodyPool::Make(const btRigidBody::btRigidBodyConstructionInfo& info)
{
    void* slot = nullptr;
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        if (m_usedInLast == kSlotsPerChunk) {
            void* chunk = btAlignedAlloc(static_cast<int>(kSlotBytes * kSlotsPerChunk), 64);
            if (!chunk)
                return nullptr;
            m_chunks.push_back(chunk);
            m_usedInLast = 0;
        }
        slot = static_cast<char*>(m_chunks.back()) + kSlotBytes * m_usedInLast++;
    }
    // The filter lives in the same slot, kBodyBytes behind the body, which lets FilterOf find it
    // from the body pointer alone.
    new (static_cast<char*>(slot) + kBodyBytes) ShapeFilter();
    return new (slot) btRigidBody(info);
}

void BodyPool::Release(btRigidBody* body)
{
    FilterOf(body).~ShapeFilter();
    body->~btRigidBody();
    // The memory stays with the pool, and the next Make may hand out the same address; a body
    // pointer kept past this point can come to mean another body.
    m_freeSlots.push_back(body);
}

// A flat copy of what shape and actor hold now. It does not follow later changes, so setters that
// alter one of these values must call RefreshBodyFilter.
ShapeFilter FilterOf(const ShapeImpl* s)
{
    const ActorImpl* a = s->actor;
    ShapeFilter f;
    f.scene = a->scene;
    f.actor = a;
    f.shape = s;
    f.mask = s->mask;
    f.shapeFlags = s->flags;
    f.actorFlags = a->actorFlags;
    f.group = s->group;
    f.material = s->material;
    f.dynamic = a->dynamic;
    return f;
}

void ActorImpl::RefreshBodyFilter()
{
    ShapeFilter& f = BodyPool::FilterOf(body.get());
    // bodyShape is set only while exactly one shape that is not a trigger makes up the body.
    // Otherwise no single shape speaks for it, and the filter carries just the actor's own values.
    if (bodyShape) {
        f = FilterOf(bodyShape);
    } else {
        f = ShapeFilter();
        f.scene = scene;
        f.actor = this;
        f.actorFlags = actorFlags;
        f.dynamic = dynamic;
    }
}

// Built on the actor's pose and not on the body's transform, since local poses do not include the
// shift to the centre of mass.
NxMat34 ShapeWorld(const ShapeImpl* s) { return s->actor->Pose() * s->local; }

void BuildShapeGeometry(ShapeImpl* s)
{
    std::unique_ptr<btCollisionShape> bt;
    switch (s->type) {
    case NX_SHAPE_PLANE: {
        NxVec3 n = s->planeNormal;
        n.normalize();
        bt = std::make_unique<btStaticPlaneShape>(Bt(n), s->planeD);
        break;
    }
    case NX_SHAPE_SPHERE: bt = std::make_unique<btSphereShape>(s->radius); break;
    case NX_SHAPE_BOX: {
        auto box = std::make_unique<btBoxShape>(Bt(s->dims));
        NxReal smallest = std::min(s->dims.x, std::min(s->dims.y, s->dims.z));
        // The margin is half the smallest half extent, held between 0.0001 and 0.04. A cube with
        // half extents of 1 gets 0.04; a plate 0.02 thick on that measure gets 0.01, so the margin
        // does not outgrow the box.
        box->setMargin(std::max(1e-4f, std::min(0.04f, smallest * 0.5f)));
        bt = std::move(box);
        break;
    }
    case NX_SHAPE_CAPSULE: bt = std::make_unique<btCapsuleShape>(s->radius, s->height); break;
    case NX_SHAPE_CONVEX: {
        const MeshData* m = s->convexMesh->m_data;
        bt = std::make_unique<btConvexHullShape>(m->vertices.data(), static_cast<int>(m->vertices.size() / 3),
                                                 3 * sizeof(float));
        break;
    }
    case NX_SHAPE_MESH: {
        MeshData* m = s->mesh->m_data;
        // The tree belongs to the mesh data and is shared by its shapes; the wrapper at scale 1
        // gives each shape an object with its own user pointer. The reference taken in AddShape
        // records this use.
        if (m->bvh)
            bt = std::make_unique<btScaledBvhTriangleMeshShape>(m->bvh.get(), btVector3(1, 1, 1));
        else
            bt = std::make_unique<btEmptyShape>();
        break;
    }
    case NX_SHAPE_HEIGHTFIELD: {
        BuildHeightField(s);
        s->hfArray.reset();
        // A field whose triangles are all holes has nothing to build a tree from and collides with
        // nothing.
        if (s->hfIndices.empty()) {
            bt = std::make_unique<btEmptyShape>();
        } else {
            // The array points into hfIndices and hfVertices without copying them, so those
            // vectors must stay unchanged for as long as the Bullet shape is in use.
            s->hfArray = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(s->hfIndices.size() / 3), s->hfIndices.data(), 3 * sizeof(int),
                static_cast<int>(s->hfVertices.size() / 3), s->hfVertices.data(), 3 * sizeof(float));
            bt = std::make_unique<btBvhTriangleMeshShape>(s->hfArray.get(), true);
        }
        break;
    }
    default: bt = std::make_unique<btEmptyShape>(); break;
    }
    // Leads from the Bullet shape back to its ShapeImpl.
    bt->setUserPointer(s);
    s->bt = std::move(bt);
}

// Takes the centre of mass back out of the body's transform. Without rotation, a body at x = 5
// with com at x = 2 means an actor at x = 3. The result therefore depends on com, and callers that
// change com must read the pose first.
NxMat34 ActorImpl::Pose() const
{
    return Nx(body->getWorldTransform() * ComShift(-com));
}

void ActorImpl::SetPose(const NxMat34& m)
{
    btTransform t = Bt(m) * ComShift(com);
    body->setWorldTransform(t);
    // Bullet derives a kinematic body's velocity from the gap between these two transforms, so
    // setting both keeps a jump from looking like motion.
    body->setInterpolationWorldTransform(t);
    if (inWorld)
        scene->world->updateSingleAabb(body.get());
    SyncTriggers();
}

void ActorImpl::SyncTriggers()
{
    // The count comes from RebuildChildren and can lag behind while a trigger is being made;
    // setFlag places a new trigger object itself for that reason.
    if (triggerShapes == 0)
        return;
    for (NxShape* sh : shapes) {
        ShapeImpl* s = sh->m_impl;
        if (!s->trigger)
            continue;
        s->trigger->setWorldTransform(Bt(ShapeWorld(s)));
        if (inWorld)
            scene->world->updateSingleAabb(s->trigger.get());
    }
}

// The flag keeps an actor from entering the list twice, however many forces or targets it
// collects.
void ActorImpl::MarkPending()
{
    if (pending)
        return;
    pending = true;
    scene->pendingActors.push_back(this);
}

// Builds the compound anew from the shapes that have no trigger object, each placed relative to
// the centre of mass. Run it after a change of shapes, of trigger objects or of com; it also
// renews bodyShape, triggerShapes and the body's filter.
void ActorImpl::RebuildChildren()
{
    const bool hadTriggers = triggerShapes > 0;
    while (compound->getNumChildShapes() > 0)
        compound->removeChildShapeByIndex(compound->getNumChildShapes() - 1);
    bool any = false;
    triggerShapes = 0;
    bodyShape = nullptr;
    for (NxShape* sh : shapes) {
        ShapeImpl* s = sh->m_impl;
        // The object decides and not the flag, so setFlag must create or destroy it before it
        // calls this.
        if (s->trigger) {
            ++triggerShapes;
            continue;
        }
        compound->addChildShape(ComShift(-com) * Bt(s->local), s->bt.get());
        // The first shape is remembered and a second or later one clears it again, so the pointer
        // survives only for exactly one shape.
        bodyShape = any ? nullptr : s;
        any = true;
    }
    RefreshBodyFilter();
    // Only the step between no triggers and some triggers matters here, not their number.
    if (hadTriggers != (triggerShapes > 0))
        scene->walksStale = true;
    if (!any)
        compound->addChildShape(btTransform::getIdentity(), &Placeholder());
    // Adding children only widens the compound's bounds; without this they would still cover
    // shapes that have left.
    compound->recalculateLocalAabb();
    ChooseBodyShape();
    if (inWorld)
        scene->world->updateSingleAabb(body.get());
}

// A compound around one convex shape at the body's origin does nothing but
// cost a compound-against-compound test per pair, so such a body collides
// through its shape directly. Bodies that ask for swept motion keep the
// compound: Bullet's own clamping would run beside ours on a bare shape.
void ActorImpl::ChooseBodyShape()
{
    btCollisionShape* wanted = compound.get();
    if (compound->getNumChildShapes() == 1 && ccdThreshold == 0) {
        btCollisionShape* only = compound->getChildShape(0);
        // The test is exact, and the child's pose is relative to the centre of mass: a sphere at y
        // = 1 in an actor whose com is also at y = 1 qualifies, while any offset that remains
        // keeps the compound.
        const btTransform& t = compound->getChildTransform(0);
        if (only != &Placeholder() && only->isConvex() && t.getOrigin().isZero() &&
            t.getBasis() == btMatrix3x3::getIdentity())
            wanted = only;
    }
    // Leaving early spares the existing pairs when nothing changes.
    if (body->getCollisionShape() == wanted)
        return;
    body->setCollisionShape(wanted);
    // Pairs keep the collision algorithm chosen for the old shape's type.
    if (inWorld && body->getBroadphaseHandle())
        scene->world->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(body->getBroadphaseHandle(),
                                                                                    scene->world->getDispatcher());
}

// Static and kinematic actors get mass 0, which Bullet takes as immovable. The actor keeps its own
// mass and inertia, so they are back in force once it moves again.
void ActorImpl::ApplyMassProps()
{
    if (Moving())
        body->setMassProps(mass, Bt(inertia));
    else
        body->setMassProps(0, btVector3(0, 0, 0));
    body->updateInertiaTensor();
}

// Brings the Bullet body in line with the stored flags, mass, damping and sleep limits. It can be
// called again after any of them changes, and it works before the body is in the world, as
// CreateActor does.
void ActorImpl::ApplyFlags()
{
    int cf = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if (!dynamic)
        cf |= btCollisionObject::CF_STATIC_OBJECT;
    else if (bodyFlags & NX_BF_KINEMATIC)
        cf |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (actorFlags & NX_AF_DISABLE_RESPONSE)
        cf |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    bool filterChange = ((body->getCollisionFlags() ^ cf) &
                         (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT)) != 0;
    // The world files static and kinematic bodies apart from moving ones when
    // they are added, so a change between them adds the body again.
    if (filterChange && inWorld)
        scene->world->removeRigidBody(body.get());
    body->setCollisionFlags(cf);
    ApplyMassProps();
    if (dynamic) {
        // The flag is needed beside the zero vector, because the world writes its own gravity into
        // bodies without it when they are added.
        if (bodyFlags & NX_BF_DISABLE_GRAVITY) {
            body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            body->setGravity(btVector3(0, 0, 0));
        } else {
            body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            body->setGravity(Bt(scene->gravity));
        }
        body->setLinearFactor(btVector3((bodyFlags & NX_BF_FROZEN_POS_X) ? 0 : 1,
                                        (bodyFlags & NX_BF_FROZEN_POS_Y) ? 0 : 1,
                                        (bodyFlags & NX_BF_FROZEN_POS_Z) ? 0 : 1));
        body->setAngularFactor(btVector3((bodyFlags & NX_BF_FROZEN_ROT_X) ? 0 : 1,
                                         (bodyFlags & NX_BF_FROZEN_ROT_Y) ? 0 : 1,
                                         (bodyFlags & NX_BF_FROZEN_ROT_Z) ? 0 : 1));
        body->setDamping(linDamp, angDamp);
        // The SDK's defaults are squared speeds, while Bullet wants plain ones: 0.25 becomes 0.5.
        // A negative default is raised to 0 before the root, and a negative value on the actor
        // selects the default.
        NxReal defLin = std::sqrt(std::max(0.0f, scene->sdk->getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED)));
        NxReal defAng = std::sqrt(std::max(0.0f, scene->sdk->getParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED)));
        body->setSleepingThresholds(sleepLin >= 0 ? sleepLin : defLin, sleepAng >= 0 ? sleepAng : defAng);
        if (bodyFlags & NX_BF_KINEMATIC) {
            body->setLinearVelocity(btVector3(0, 0, 0));
            body->setAngularVelocity(btVector3(0, 0, 0));
            // A kinematic body must not fall asleep. The way back also needs the forced call,
            // since Bullet's ordinary setter refuses to leave DISABLE_DEACTIVATION.
            body->forceActivationState(DISABLE_DEACTIVATION);
        } else if (body->getActivationState() == DISABLE_DEACTIVATION) {
            body->forceActivationState(ACTIVE_TAG);
            body->activate(true);
        }
    }
    // Only now are the new flags and mass in place, from which the world picks the body's
    // collision group.
    if (filterChange && inWorld)
        scene->world->addRigidBody(body.get());
    RefreshBodyFilter();
}

}  // namespace nx_detail

namespace {

void AddTriggerObject(ShapeImpl* s)
{
    ActorImpl* a = s->actor;
    int group = a->dynamic ? btBroadphaseProxy::DefaultFilter : btBroadphaseProxy::StaticFilter;
    // A trigger on a static actor leaves out static objects, so two things that do not move make
    // no pair. One on a dynamic actor may pair with everything.
    int mask = a->dynamic ? btBroadphaseProxy::AllFilter : btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
    a->scene->world->addCollisionObject(s->trigger.get(), group, mask);
}

// Returns null if the face or its ShapeImpl cannot be allocated, and throws bad_alloc if the
// geometry cannot, after undoing its own work. The shape joins a->shapes, but the compound learns
// of it only through RebuildChildren, which is left to the caller.
NxShape* AddShape(ActorImpl* a, const NxShapeDesc& d)
{
    NxShape* face = NewShapeFace(d.getType());
    if (!face)
        return nullptr;
    auto* s = TryNew<ShapeImpl>();
    if (!s) {
        DeleteShapeFace(face, d.getType());
        return nullptr;
    }
    face->m_impl = s;
    s->face = face;
    s->actor = a;
    s->type = d.getType();
    s->local = d.localPose;
    s->group = d.group;
    s->mask = d.groupsMask;
    s->flags = d.shapeFlags;
    s->material = d.materialIndex;
    s->skin = d.skinWidth;
    s->ccd = d.ccdSkeleton;
    face->userData = d.userData;
    switch (d.getType()) {
    case NX_SHAPE_PLANE: {
        const auto& p = static_cast<const NxPlaneShapeDesc&>(d);
        s->planeNormal = p.normal;
        s->planeD = p.d;
        break;
    }
    case NX_SHAPE_SPHERE: s->radius = static_cast<const NxSphereShapeDesc&>(d).radius; break;
    case NX_SHAPE_BOX: s->dims = static_cast<const NxBoxShapeDesc&>(d).dimensions; break;
    case NX_SHAPE_CAPSULE: {
        const auto& c = static_cast<const NxCapsuleShapeDesc&>(d);
        s->radius = c.radius;
        s->height = c.height;
        break;
    }
    case NX_SHAPE_CONVEX:
        s->convexMesh = static_cast<const NxConvexShapeDesc&>(d).meshData;
        s->meshFlags = static_cast<const NxConvexShapeDesc&>(d).meshFlags;
        // Meshes, height fields and skeletons are counted per shape that uses them. An increment
        // here needs its decrement both in the catch block below and in RemoveShape.
        ++s->convexMesh->m_data->references;
        break;
    case NX_SHAPE_MESH:
        s->mesh = static_cast<const NxTriangleMeshShapeDesc&>(d).meshData;
        s->meshFlags = static_cast<const NxTriangleMeshShapeDesc&>(d).meshFlags;
        ++s->mesh->m_data->references;
        break;
    case NX_SHAPE_HEIGHTFIELD: {
        const auto& h = static_cast<const NxHeightFieldShapeDesc&>(d);
        s->hf = h.heightField;
        s->hfScale[0] = h.heightScale;
        s->hfScale[1] = h.rowScale;
        s->hfScale[2] = h.columnScale;
        s->holeMaterial = h.holeMaterial;
        s->materialHighBits = h.materialIndexHighBits;
        s->meshFlags = h.meshFlags;
        ++s->hf->m_data->references;
        break;
    }
    default: break;
    }
    if (s->ccd)
        ++s->ccd->m_references;
    try {
        BuildShapeGeometry(s);
        a->shapes.push_back(face);
    } catch (const std::bad_alloc&) {
        // Not the actor's: the shape goes as it came, and the actor with it.
        if (s->mesh)
            --s->mesh->m_data->references;
        if (s->convexMesh)
            --s->convexMesh->m_data->references;
        if (s->hf)
            --s->hf->m_data->references;
        if (s->ccd)
            --s->ccd->m_references;
        // Read before s is deleted, because the face still has to be destroyed by its type.
        const NxShapeType t = s->type;
        Delete(s);
        DeleteShapeFace(face, t);
        throw;
    }
    // The flag bit is already set from the description; setFlag acts because the trigger object
    // itself is still absent.
    if (s->IsTrigger())
        face->setFlag(NX_TRIGGER_ENABLE, true);  // makes its own object
    return face;
}

// Leaves the compound with a pointer to the destroyed Bullet shape. The caller must run
// RebuildChildren next, as releaseShape does, or do away with the whole actor.
void RemoveShape(ActorImpl* a, NxShape* face)
{
    ShapeImpl* s = face->m_impl;
    if (s->trigger) {
        // The world holds a bare pointer to the object, so it is taken out before the object is
        // destroyed.
        if (a->inWorld)
            a->scene->world->removeCollisionObject(s->trigger.get());
        s->trigger.reset();
    }
    a->scene->ForgetShape(s);
    a->shapes.erase(std::find(a->shapes.begin(), a->shapes.end(), face));
    if (s->mesh)
        --s->mesh->m_data->references;
    if (s->convexMesh)
        --s->convexMesh->m_data->references;
    if (s->hf)
        --s->hf->m_data->references;
    if (s->ccd)
        --s->ccd->m_references;
    NxShapeType t = s->type;
    Delete(s);
    DeleteShapeFace(face, t);
}

}  // namespace

// ---------------------------------------------------------------- scene side
NxActor* NxScene::createActor(const NxActorDesc& desc)
{
    Record("createActor", desc.body ? 1 : 0);
    if (!desc.isValid())
        return nullptr;
    // Memory running out in the shapes' and the scene's containers makes no
    // actor, as the runtime answers when it cannot make one.
    try {
        return CreateActor(desc);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Builds the actor outside the world first and adds the body when pose, mass and flags are
// complete. Returns null if the body, the face or the ActorImpl cannot be made; bad_alloc from the
// later steps is passed on after cleaning up.
NxActor* NxScene::CreateActor(const NxActorDesc& desc)
{
    auto compound = std::make_unique<btCompoundShape>(true);
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, compound.get());
    // The handle gives the body back to the pool by itself, so the early returns below need no
    // extra step for it.
    BodyPtr body(m_impl->bodies.Make(info), BodyRelease{&m_impl->bodies});
    if (!body)
        return nullptr;
    auto* face = TryNew<NxActor>();
    auto* a = face ? TryNew<ActorImpl>() : nullptr;
    if (!a) {
        Delete(face);
        return nullptr;
    }
    face->m_impl = a;
    face->userData = desc.userData;
    a->face = face;
    a->scene = m_impl;
    a->dynamic = desc.body != nullptr;
    a->group = desc.group;
    a->actorFlags = desc.flags;
    a->compound = std::move(compound);
    a->body = std::move(body);
    a->body->setUserPointer(a);
    // Trigger objects also carry the ActorImpl as user pointer; the index tells the two kinds
    // apart.
    a->body->setUserIndex(kPooledBodyIndex);
    try {
        a->shapes.reserve(desc.nbShapes);
        for (NxU32 i = 0; i < desc.nbShapes; ++i)
            AddShape(a, *desc.shapes[i]);
        if (const NxBodyDesc* b = desc.body) {
            a->bodyFlags = b->flags;
            a->linDamp = b->linearDamping;
            a->angDamp = b->angularDamping;
            a->maxAngVel = b->maxAngularVelocity;
            a->sleepLin = b->sleepLinearVelocity;
            a->sleepAng = b->sleepAngularVelocity;
            a->solverIter = b->solverIterationCount;
            // Has to be known before RebuildChildren, where ChooseBodyShape decides by it whether
            // a bare shape is allowed.
            a->ccdThreshold = b->CCDMotionThreshold;
            if (b->mass > 0) {
                a->com = b->massLocalPose.t;
                a->mass = b->mass;
                a->inertia = b->massSpaceInertia;
                // With a mass but no inertia, the inertia is worked out from the shapes at that
                // mass. That call also moves com to the shapes' centre, so the described centre is
                // put back afterwards.
                if (a->inertia.isZero()) {
                    face->updateMassFromShapes(0, b->mass);
                    a->com = b->massLocalPose.t;
                }
            } else {
                // Without a mass, the density sets it from the shapes' volumes, along with centre
                // and inertia.
                face->updateMassFromShapes(desc.density, 0);
            }
        }
        // The order counts: the children are placed relative to the final com, SetPose needs that
        // com for the body transform, and ApplyFlags then hands over the mass.
        a->RebuildChildren();
        a->SetPose(desc.globalPose);
        a->ApplyFlags();
        if (desc.body) {
            a->body->setLinearVelocity(Bt(desc.body->linearVelocity));
            a->body->setAngularVelocity(Bt(desc.body->angularVelocity));
        }
        m_impl->world->addRigidBody(a->body.get());
        // Set at once, so that a failure below also takes the body out of the world. The triggers
        // were made while this was false and have not been added yet.
        a->inWorld = true;
        for (NxShape* sh : a->shapes)
            if (sh->m_impl->trigger)
                AddTriggerObject(sh->m_impl);
        // Last of the steps that can throw, so the scene's list does not hold a half made actor.
        m_impl->actors.push_back(face);
    } catch (const std::bad_alloc&) {
        // Half made: everything it took is given back before the answer.
        while (!a->shapes.empty())
            RemoveShape(a, a->shapes.back());
        if (a->inWorld)
            m_impl->world->removeRigidBody(a->body.get());
        m_impl->ForgetActor(a);
        Delete(a);
        Delete(face);
        throw;
    }
    m_impl->walksStale = true;
    return face;
}

void NxScene::releaseActor(NxActor& face)
{
    Record("releaseActor");
    ActorImpl* a = face.m_impl;
    auto it = std::find(m_impl->actors.begin(), m_impl->actors.end(), &face);
    // An actor that is not in this scene's list is left untouched.
    if (it == m_impl->actors.end())
        return;
    m_impl->actors.erase(it);
    m_impl->walksStale = true;
    // The pending list holds bare pointers, so the entry must go before the actor does.
    if (a->pending)
        std::erase(m_impl->pendingActors, a);
    // Joints refer to the body and are dealt with while it still exists.
    ForgetActorJoints(m_impl, a);
    while (!a->shapes.empty())
        RemoveShape(a, a->shapes.back());
    if (a->inWorld)
        m_impl->world->removeRigidBody(a->body.get());
    m_impl->ForgetActor(a);
    Delete(a);
    Delete(&face);
}

// ---------------------------------------------------------------- actor
NxScene& NxActor::getScene() const { return *m_impl->scene->face; }
NxMat34 NxActor::getGlobalPose() const { return m_impl->Pose(); }
NxVec3 NxActor::getGlobalPosition() const { return m_impl->Pose().t; }
NxMat33 NxActor::getGlobalOrientation() const { return m_impl->Pose().M; }
NxQuat NxActor::getGlobalOrientationQuat() const
{
    NxQuat q;
    m_impl->Pose().M.toQuat(q);
    return q;
}
void NxActor::setGlobalPose(const NxMat34& m) { m_impl->SetPose(m); }
// Position and rotation setters read the whole pose, replace one part and write it back, so the
// other part stays as it was.
void NxActor::setGlobalPosition(const NxVec3& v)
{
    NxMat34 p = m_impl->Pose();
    p.t = v;
    m_impl->SetPose(p);
}
void NxActor::setGlobalOrientation(const NxMat33& m)
{
    NxMat34 p = m_impl->Pose();
    p.M = m;
    m_impl->SetPose(p);
}
void NxActor::setGlobalOrientationQuat(const NxQuat& q) { setGlobalOrientation(NxMat33(q)); }

// Only notes the target and queues the actor; nothing moves during the call. Actors that are not
// kinematic ignore it.
void NxActor::moveGlobalPose(const NxMat34& m)
{
    if (!m_impl->Kinematic())
        return;
    m_impl->hasTarget = true;
    m_impl->target = m;
    m_impl->MarkPending();
}
void NxActor::moveGlobalPosition(const NxVec3& v)
{
    // Starts from a target already waiting, if there is one, so that a position and an orientation
    // given one after the other combine and neither replaces the other.
    NxMat34 p = m_impl->hasTarget ? m_impl->target : m_impl->Pose();
    p.t = v;
    moveGlobalPose(p);
}
void NxActor::moveGlobalOrientation(const NxMat33& m)
{
    NxMat34 p = m_impl->hasTarget ? m_impl->target : m_impl->Pose();
    p.M = m;
    moveGlobalPose(p);
}
void NxActor::moveGlobalOrientationQuat(const NxQuat& q) { moveGlobalOrientation(NxMat33(q)); }

NxShape* NxActor::createShape(const NxShapeDesc& desc)
{
    Record("createShape", desc.getType());
    if (!desc.isValid())
        return nullptr;
    NxShapeType t = desc.getType();
    // Planes, triangle meshes and height fields are accepted on static actors only. They have no
    // volume here to give a moving body its mass.
    if (m_impl->dynamic && (t == NX_SHAPE_PLANE || t == NX_SHAPE_MESH || t == NX_SHAPE_HEIGHTFIELD))
        return nullptr;
    NxShape* s = AddShape(m_impl, desc);
    // Mass, centre and inertia keep their values; updateMassFromShapes has to be called if the new
    // shape should count.
    if (s)
        m_impl->RebuildChildren();
    return s;
}

void NxActor::releaseShape(NxShape& shape)
{
    Record("releaseShape");
    // A shape of another actor is ignored, since RemoveShape would not find it in this one's list.
    if (shape.m_impl->actor != m_impl)
        return;
    RemoveShape(m_impl, &shape);
    m_impl->RebuildChildren();
}

NxU32 NxActor::getNbShapes() const { return static_cast<NxU32>(m_impl->shapes.size()); }
// Points straight into the actor's vector: creating or releasing a shape may make it invalid.
NxShape* const* NxActor::getShapes() const { return m_impl->shapes.data(); }
void NxActor::setGroup(NxActorGroup g) { m_impl->group = g; }
NxActorGroup NxActor::getGroup() const { return m_impl->group; }
void NxActor::raiseActorFlag(NxActorFlag f)
{
    m_impl->actorFlags |= f;
    m_impl->ApplyFlags();
}
void NxActor::clearActorFlag(NxActorFlag f)
{
    m_impl->actorFlags &= ~static_cast<NxU32>(f);
    m_impl->ApplyFlags();
}
bool NxActor::readActorFlag(NxActorFlag f) const { return (m_impl->actorFlags & f) != 0; }
bool NxActor::isDynamic() const { return m_impl->dynamic; }

void NxActor::setCMassOffsetLocalPose(const NxMat34& m) { setCMassOffsetLocalPosition(m.t); }

void NxActor::setCMassOffsetLocalPosition(const NxVec3& v)
{
    if (!m_impl->dynamic)
        return;
    // Read before com changes, because Pose computes with it. When com goes from x = 0 to x = 1 on
    // an unrotated actor at 4, the body moves from 4 to 5 and the actor still reads 4.
    NxMat34 pose = m_impl->Pose();
    m_impl->com = v;
    m_impl->RebuildChildren();
    m_impl->SetPose(pose);  // the actor stays where it is; its body frame moves
    RebuildActorJoints(m_impl->scene, m_impl);
}

void NxActor::setCMassOffsetGlobalPosition(const NxVec3& v)
{
    // The inverse pose brings the world point into the actor's frame, where com is kept.
    setCMassOffsetLocalPosition(m_impl->Pose().inverseRT() * v);
}

NxVec3 NxActor::getCMassLocalPosition() const { return m_impl->com; }
NxVec3 NxActor::getCMassGlobalPosition() const { return Nx(m_impl->body->getWorldTransform().getOrigin()); }

void NxActor::setMass(NxReal m)
{
    if (!m_impl->dynamic || m <= 0)
        return;
    // The inertia is not scaled along; it stays until it is set or worked out again.
    m_impl->mass = m;
    m_impl->ApplyMassProps();
}
NxReal NxActor::getMass() const { return m_impl->dynamic ? m_impl->mass : 0; }
void NxActor::setMassSpaceInertiaTensor(const NxVec3& v)
{
    if (!m_impl->dynamic)
        return;
    m_impl->inertia = v;
    m_impl->ApplyMassProps();
}
NxVec3 NxActor::getMassSpaceInertiaTensor() const { return m_impl->inertia; }

// Works out mass, centre and diagonal inertia from the shapes that are not triggers. A positive
// totalMass fixes the sum, and the volumes then only decide the shares. Boxes of volume 1 at x = 0
// and 2 at x = 3 with totalMass 6 get scale 2, masses 2 and 4, and a centre at x = 12 / 6 = 2.
bool NxActor::updateMassFromShapes(NxReal density, NxReal totalMass)
{
    ActorImpl* a = m_impl;
    if (!a->dynamic)
        return false;
    struct Part {
        ShapeImpl* s;
        NxReal m;
    };
    std::vector<Part> parts;
    NxReal sum = 0;
    for (NxShape* sh : a->shapes) {
        ShapeImpl* s = sh->m_impl;
        if (s->IsTrigger())
            continue;
        NxReal m = Volume(s) * (density > 0 ? density : 1.0f);
        parts.push_back({s, m});
        sum += m;
    }
    // With no shape that has volume, it fails and leaves mass, centre and inertia as they were.
    if (sum <= 0)
        return false;
    NxReal scale = totalMass > 0 ? totalMass / sum : 1.0f;
    NxVec3 com;
    for (Part& p : parts) {
        p.m *= scale;
        com += p.s->local.t * p.m;
    }
    NxReal total = sum * scale;
    com = com * (1.0f / total);
    NxVec3 inertia;
    for (const Part& p : parts) {
        btVector3 li;
        p.s->bt->calculateLocalInertia(p.m, li);
        // Rotated into the actor frame (diagonal kept) and moved to the centre.
        NxMat33 r = p.s->local.M;
        // The parallel axis rule: each axis gains mass times the squared distance from it. For
        // mass 2 at d = (-2, 0, 0), y and z gain 8 and x gains nothing.
        NxVec3 d = p.s->local.t - com;
        for (int k = 0; k < 3; ++k) {
            NxReal v = 0;
            for (int j = 0; j < 3; ++j)
                v += r(k, j) * r(k, j) * li[j];
            inertia[k] += v + p.m * (d.magnitudeSquared() - d[k] * d[k]);
        }
    }
    a->mass = total;
    a->inertia = inertia;
    // Taken with the old centre, so that SetPose can put the actor back in place once com has
    // changed.
    NxMat34 pose = a->Pose();
    a->com = com;
    a->RebuildChildren();
    a->SetPose(pose);
    a->ApplyMassProps();
    // During creation the body is not in the world yet, and there are no joints to rebuild.
    if (a->inWorld)
        RebuildActorJoints(a->scene, a);
    return true;
}

void NxActor::setLinearDamping(NxReal d)
{
    m_impl->linDamp = d;
    if (m_impl->dynamic)
        m_impl->body->setDamping(m_impl->linDamp, m_impl->angDamp);
}
NxReal NxActor::getLinearDamping() const { return m_impl->linDamp; }
void NxActor::setAngularDamping(NxReal d)
{
    m_impl->angDamp = d;
    if (m_impl->dynamic)
        m_impl->body->setDamping(m_impl->linDamp, m_impl->angDamp);
}
NxReal NxActor::getAngularDamping() const { return m_impl->angDamp; }
void NxActor::setLinearVelocity(const NxVec3& v)
{
    if (!m_impl->Moving())
        return;
    m_impl->body->setLinearVelocity(Bt(v));
    // A sleeping body is not moved by the simulation, so the new velocity needs it awake.
    m_impl->body->activate(true);
}
NxVec3 NxActor::getLinearVelocity() const { return m_impl->dynamic ? Nx(m_impl->body->getLinearVelocity()) : NxVec3(); }
void NxActor::setAngularVelocity(const NxVec3& v)
{
    if (!m_impl->Moving())
        return;
    m_impl->body->setAngularVelocity(Bt(v));
    m_impl->body->activate(true);
}
NxVec3 NxActor::getAngularVelocity() const
{
    return m_impl->dynamic ? Nx(m_impl->body->getAngularVelocity()) : NxVec3();
}
void NxActor::setMaxAngularVelocity(NxReal v)
{
    m_impl->maxAngVel = v;
    SceneImpl* s = m_impl->scene;
    // The scene's moving list keeps its own copy of the limit. While walksStale is set, the slot
    // number may be out of date and must not be used as an index.
    if (!s->walksStale && m_impl->movingSlot >= 0)
        s->moving[static_cast<size_t>(m_impl->movingSlot)].maxAngVel = v;
}
NxReal NxActor::getMaxAngularVelocity() const { return m_impl->maxAngVel; }
NxVec3 NxActor::getPointVelocity(const NxVec3& p) const
{
    if (!m_impl->dynamic)
        return {};
    // Bullet expects the offset from the centre of mass in world axes, and adds the spin's part at
    // that point to the linear velocity.
    return Nx(m_impl->body->getVelocityInLocalPoint(Bt(p) - m_impl->body->getWorldTransform().getOrigin()));
}
NxVec3 NxActor::getLocalPointVelocity(const NxVec3& p) const { return getPointVelocity(m_impl->Pose() * p); }
NxVec3 NxActor::getLinearMomentum() const { return getLinearVelocity() * getMass(); }

// Forces and accelerations are summed on the actor and wait in the pending list; impulses and
// velocity changes act on the body at once. Actors that are not moving ignore all of them.
void NxActor::addForceAtPos(const NxVec3& f, const NxVec3& pos, NxForceMode mode, bool wakeup)
{
    ActorImpl* a = m_impl;
    if (!a->Moving())
        return;
    NxVec3 rel = pos - Nx(a->body->getWorldTransform().getOrigin());
    switch (mode) {
    case NX_FORCE:
    case NX_ACCELERATION: {
        NxVec3 force = mode == NX_ACCELERATION ? f * a->mass : f;
        a->force += force;
        // A force away from the centre also turns the body: (1, 0, 0) applied at offset (0, 1, 0)
        // adds a torque of (0, 0, -1).
        a->torque += rel.cross(force);
        a->MarkPending();
        break;
    }
    case NX_IMPULSE:
    case NX_SMOOTH_IMPULSE: a->body->applyImpulse(Bt(f), Bt(rel)); break;
    // Multiplying by the mass makes an impulse that changes the linear velocity by exactly f,
    // whatever the actor weighs.
    default: a->body->applyImpulse(Bt(f * a->mass), Bt(rel)); break;
    }
    // Without wakeup, a sleeping body stays asleep even though the push has been recorded.
    if (wakeup)
        a->body->activate(true);
}
void NxActor::addForceAtLocalPos(const NxVec3& f, const NxVec3& pos, NxForceMode mode, bool wakeup)
{
    // Only the position is local here; the force is already in world axes.
    addForceAtPos(f, m_impl->Pose() * pos, mode, wakeup);
}
void NxActor::addLocalForceAtPos(const NxVec3& f, const NxVec3& pos, NxForceMode mode, bool wakeup)
{
    addForceAtPos(m_impl->Pose().M * f, pos, mode, wakeup);
}
void NxActor::addLocalForceAtLocalPos(const NxVec3& f, const NxVec3& pos, NxForceMode mode, bool wakeup)
{
    NxMat34 p = m_impl->Pose();
    addForceAtPos(p.M * f, p * pos, mode, wakeup);
}
void NxActor::addForce(const NxVec3& f, NxForceMode mode, bool wakeup)
{
    // Applied at the centre of mass, the offset is zero and no torque results.
    addForceAtPos(f, Nx(m_impl->body->getWorldTransform().getOrigin()), mode, wakeup);
}
void NxActor::addLocalForce(const NxVec3& f, NxForceMode mode, bool wakeup)
{
    addForce(m_impl->Pose().M * f, mode, wakeup);
}
void NxActor::addTorque(const NxVec3& t, NxForceMode mode, bool wakeup)
{
    ActorImpl* a = m_impl;
    if (!a->Moving())
        return;
    switch (mode) {
    case NX_FORCE:
        a->torque += t;
        a->MarkPending();
        break;
    case NX_ACCELERATION:
        a->torque += NxVec3(t.x * a->inertia.x, t.y * a->inertia.y, t.z * a->inertia.z);
        a->MarkPending();
        break;
    case NX_IMPULSE:
    case NX_SMOOTH_IMPULSE: a->body->applyTorqueImpulse(Bt(t)); break;
    // The given change goes straight onto the angular velocity, so inertia plays no part.
    default: a->body->setAngularVelocity(a->body->getAngularVelocity() + Bt(t)); break;
    }
    if (wakeup)
        a->body->activate(true);
}
void NxActor::addLocalTorque(const NxVec3& t, NxForceMode mode, bool wakeup)
{
    addTorque(m_impl->Pose().M * t, mode, wakeup);
}

void NxActor::raiseBodyFlag(NxBodyFlag f)
{
    if (!m_impl->dynamic)
        return;
    m_impl->bodyFlags |= f;
    m_impl->ApplyFlags();
    if (f & NX_BF_KINEMATIC)
        m_impl->scene->walksStale = true;  // moving or not changed
}
void NxActor::clearBodyFlag(NxBodyFlag f)
{
    if (!m_impl->dynamic)
        return;
    m_impl->bodyFlags &= ~static_cast<NxU32>(f);
    m_impl->ApplyFlags();
    if (f & NX_BF_KINEMATIC)
        m_impl->scene->walksStale = true;  // moving or not changed
}
bool NxActor::readBodyFlag(NxBodyFlag f) const { return m_impl->dynamic && (m_impl->bodyFlags & f) != 0; }
// Static actors report that they sleep.
bool NxActor::isSleeping() const
{
    return !m_impl->dynamic || m_impl->body->getActivationState() == ISLAND_SLEEPING;
}
// The time argument has no effect; Bullet's own timer decides when the body may rest again.
void NxActor::wakeUp(NxReal)
{
    if (m_impl->Moving())
        m_impl->body->activate(true);
}
void NxActor::putToSleep()
{
    if (!m_impl->Moving())
        return;
    // Cleared first, so that a later wake-up does not resume the old motion.
    m_impl->body->setLinearVelocity(btVector3(0, 0, 0));
    m_impl->body->setAngularVelocity(btVector3(0, 0, 0));
    m_impl->body->setActivationState(ISLAND_SLEEPING);
}
void NxActor::setSleepLinearVelocity(NxReal v)
{
    // A negative value returns to the SDK's default, which ApplyFlags looks up.
    m_impl->sleepLin = v;
    m_impl->ApplyFlags();
}
NxReal NxActor::getSleepLinearVelocity() const { return m_impl->sleepLin; }
void NxActor::setSleepAngularVelocity(NxReal v)
{
    m_impl->sleepAng = v;
    m_impl->ApplyFlags();
}
NxReal NxActor::getSleepAngularVelocity() const { return m_impl->sleepAng; }
void NxActor::setSolverIterationCount(NxU32 n) { m_impl->solverIter = n; }
NxU32 NxActor::getSolverIterationCount() const { return m_impl->solverIter; }
void NxActor::setCCDMotionThreshold(NxReal t)
{
    m_impl->ccdThreshold = t;
    m_impl->body->setCcdMotionThreshold(t);
    // Crossing between zero and another threshold can switch the body between the bare shape and
    // the compound, hence the fresh bounds below.
    m_impl->ChooseBodyShape();
    if (m_impl->inWorld)
        m_impl->scene->world->updateSingleAabb(m_impl->body.get());
}
NxReal NxActor::getCCDMotionThreshold() const { return m_impl->ccdThreshold; }

// ---------------------------------------------------------------- shape
NxShapeType NxShape::getType() const { return m_impl->type; }
NxActor& NxShape::getActor() const { return *m_impl->actor->face; }
void NxShape::setGroup(NxCollisionGroup g)
{
    // A group of 32 or more is refused and the old one stays.
    if (g >= 32)
        return;
    m_impl->group = g;
    m_impl->actor->RefreshBodyFilter();
}
NxCollisionGroup NxShape::getGroup() const { return m_impl->group; }
void NxShape::setGroupsMask(const NxGroupsMask& m)
{
    m_impl->mask = m;
    m_impl->actor->RefreshBodyFilter();
}
NxGroupsMask NxShape::getGroupsMask() const { return m_impl->mask; }

void NxShape::setFlag(NxShapeFlag flag, bool value)
{
    ShapeImpl* s = m_impl;
    bool wasTrigger = s->IsTrigger();
    if (value)
        s->flags |= flag;
    else
        s->flags &= ~static_cast<NxU32>(flag);
    bool trigger = s->IsTrigger();
    ActorImpl* a = s->actor;
    // Compares the wanted state with the object that exists and not with the old flags. This way a
    // description that already carries the trigger bit still gets its object, and repeating a
    // value makes no second one.
    if (trigger && !s->trigger) {
        s->trigger = std::make_unique<btCollisionObject>();
        s->trigger->setCollisionShape(s->bt.get());
        // The object leads to the actor; which shape it stands for is found through the collision
        // shape's own user pointer.
        s->trigger->setUserPointer(a);
        s->trigger->setUserIndex(kTriggerObjectIndex);
        int cf = btCollisionObject::CF_NO_CONTACT_RESPONSE | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK |
                 (a->dynamic ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT);
        s->trigger->setCollisionFlags(cf);
        s->trigger->forceActivationState(DISABLE_DEACTIVATION);
        // Placed before it is added, since the world takes the first bounds from this transform.
        s->trigger->setWorldTransform(Bt(ShapeWorld(s)));
        if (a->inWorld)
            AddTriggerObject(s);
        // The shape now has an object of its own, so the rebuild leaves it out of the body.
        a->RebuildChildren();
    } else if (!trigger && s->trigger) {
        if (a->inWorld)
            a->scene->world->removeCollisionObject(s->trigger.get());
        s->trigger.reset();
        a->scene->ForgetShape(s);
        a->RebuildChildren();
    }
    (void)wasTrigger;
    a->RefreshBodyFilter();
}

// Asked for several bits at once, it answers true only if all of them are set.
bool NxShape::getFlag(NxShapeFlag flag) const { return (m_impl->flags & flag) == static_cast<NxU32>(flag); }
void NxShape::setMaterial(NxMaterialIndex m)
{
    m_impl->material = m;
    m_impl->actor->RefreshBodyFilter();
}
NxMaterialIndex NxShape::getMaterial() const { return m_impl->material; }
void NxShape::setSkinWidth(NxReal w) { m_impl->skin = w; }
NxReal NxShape::getSkinWidth() const { return m_impl->skin; }

void NxShape::setLocalPose(const NxMat34& m)
{
    ShapeImpl* s = m_impl;
    s->local = m;
    // A trigger is not among the compound's children; moving its own object is enough.
    if (s->trigger) {
        s->actor->SyncTriggers();
        return;
    }
    btCompoundShape* c = s->actor->compound.get();
    for (int i = 0; i < c->getNumChildShapes(); ++i)
        if (c->getChildShape(i) == s->bt.get()) {
            // The last argument makes the compound recompute its bounds with the moved child.
            c->updateChildTransform(i, ComShift(-s->actor->com) * Bt(m), true);
            break;
        }
    // A move to or away from the centre of mass can change whether the shape may stand alone.
    s->actor->ChooseBodyShape();
    if (s->actor->inWorld)
        s->actor->scene->world->updateSingleAabb(s->actor->body.get());
}
void NxShape::setLocalPosition(const NxVec3& v)
{
    NxMat34 m = m_impl->local;
    m.t = v;
    setLocalPose(m);
}
void NxShape::setLocalOrientation(const NxMat33& r)
{
    NxMat34 m = m_impl->local;
    m.M = r;
    setLocalPose(m);
}
NxMat34 NxShape::getLocalPose() const { return m_impl->local; }
NxVec3 NxShape::getLocalPosition() const { return m_impl->local.t; }
NxMat33 NxShape::getLocalOrientation() const { return m_impl->local.M; }
// Stored relative to the actor, so the shape keeps following it afterwards.
void NxShape::setGlobalPose(const NxMat34& m) { setLocalPose(m_impl->actor->Pose().inverseRT() * m); }
void NxShape::setGlobalPosition(const NxVec3& v)
{
    NxMat34 m = getGlobalPose();
    m.t = v;
    setGlobalPose(m);
}
void NxShape::setGlobalOrientation(const NxMat33& r)
{
    NxMat34 m = getGlobalPose();
    m.M = r;
    setGlobalPose(m);
}
NxMat34 NxShape::getGlobalPose() const { return ShapeWorld(m_impl); }
NxVec3 NxShape::getGlobalPosition() const { return ShapeWorld(m_impl).t; }
NxMat33 NxShape::getGlobalOrientation() const { return ShapeWorld(m_impl).M; }
void NxShape::setCCDSkeleton(NxCCDSkeleton* s)
{
    // Setting the skeleton it already has takes one off and puts one back, so the count comes out
    // even. Null just lets go of the old one.
    if (m_impl->ccd)
        --m_impl->ccd->m_references;
    m_impl->ccd = s;
    if (s)
        ++s->m_references;
}
NxCCDSkeleton* NxShape::getCCDSkeleton() const { return m_impl->ccd; }
void NxShape::getWorldBounds(NxBounds3& b) const
{
    btVector3 lo, hi;
    // Worked out from the present pose on each call, not read from the world's stored bounds.
    m_impl->bt->getAabb(Bt(ShapeWorld(m_impl)), lo, hi);
    b.min = Nx(lo);
    b.max = Nx(hi);
}

NxSphereShape* NxShape::isSphere() { return getType() == NX_SHAPE_SPHERE ? static_cast<NxSphereShape*>(this) : nullptr; }
NxBoxShape* NxShape::isBox() { return getType() == NX_SHAPE_BOX ? static_cast<NxBoxShape*>(this) : nullptr; }
NxCapsuleShape* NxShape::isCapsule()
{
    return getType() == NX_SHAPE_CAPSULE ? static_cast<NxCapsuleShape*>(this) : nullptr;
}
NxPlaneShape* NxShape::isPlane() { return getType() == NX_SHAPE_PLANE ? static_cast<NxPlaneShape*>(this) : nullptr; }
NxConvexShape* NxShape::isConvexMesh()
{
    return getType() == NX_SHAPE_CONVEX ? static_cast<NxConvexShape*>(this) : nullptr;
}
NxTriangleMeshShape* NxShape::isTriangleMesh()
{
    return getType() == NX_SHAPE_MESH ? static_cast<NxTriangleMeshShape*>(this) : nullptr;
}
NxHeightFieldShape* NxShape::isHeightField()
{
    return getType() == NX_SHAPE_HEIGHTFIELD ? static_cast<NxHeightFieldShape*>(this) : nullptr;
}

namespace {
// Separating-axis test of a triangle (relative to the box centre) against a
// box of half extents h.
bool TriangleMeetsBox(const NxVec3 v[3], const NxVec3& h)
{
    auto separated = [&](const NxVec3& axis) {
        NxReal p0 = axis.dot(v[0]), p1 = axis.dot(v[1]), p2 = axis.dot(v[2]);
        NxReal r = h.x * std::fabs(axis.x) + h.y * std::fabs(axis.y) + h.z * std::fabs(axis.z);
        // The comparison is strict, so touching counts as meeting: with r = 1 and a triangle whose
        // projections are 1, 2 and 3, no gap is found.
        return std::min(p0, std::min(p1, p2)) > r || std::max(p0, std::max(p1, p2)) < -r;
    };
    NxVec3 e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    NxVec3 box[3] = {NxVec3(1, 0, 0), NxVec3(0, 1, 0), NxVec3(0, 0, 1)};
    // Thirteen axes suffice for a triangle and a box: three box normals, nine cross products of
    // box axes and edges, and the triangle's normal. A gap on one of them proves that the two are
    // apart.
    for (const NxVec3& b : box) {
        if (separated(b))
            return false;
        for (const NxVec3& ed : e) {
            NxVec3 a = b.cross(ed);
            // An edge parallel to the box axis gives a vector near zero, which says nothing about
            // a gap and is passed over.
            if (a.magnitudeSquared() > 1e-12f && separated(a))
                return false;
        }
    }
    return !separated(e[0].cross(e[1]));
}

// A new geometry for the same shape: the Bullet shape is swapped in place.
void Rebuild(ShapeImpl* s)
{
    // Held until the function ends, because compound, body and trigger still point to the old
    // Bullet shape until they have been given the new one.
    std::unique_ptr<btCollisionShape> old = std::move(s->bt);
    BuildShapeGeometry(s);
    if (s->trigger)
        s->trigger->setCollisionShape(s->bt.get());
    s->actor->RebuildChildren();
}
}  // namespace

void NxSphereShape::setRadius(NxReal r)
{
    if (r <= 0)
        return;
    m_impl->radius = r;
    Rebuild(m_impl);
}
NxReal NxSphereShape::getRadius() const { return m_impl->radius; }

namespace {
// What every shape description shares, as the shape holds it now.
void SaveCommon(const ShapeImpl* s, const NxShape* face, NxShapeDesc& d)
{
    d.localPose = s->local;
    d.shapeFlags = s->flags;
    d.group = s->group;
    d.materialIndex = s->material;
    d.ccdSkeleton = s->ccd;
    d.skinWidth = s->skin;
    d.userData = face->userData;
    d.groupsMask = s->mask;
}
}  // namespace

void NxSphereShape::saveToDesc(NxSphereShapeDesc& d) const
{
    SaveCommon(m_impl, this, d);
    d.radius = m_impl->radius;
}
void NxCapsuleShape::saveToDesc(NxCapsuleShapeDesc& d) const
{
    SaveCommon(m_impl, this, d);
    d.radius = m_impl->radius;
    d.height = m_impl->height;
}
void NxBoxShape::setDimensions(const NxVec3& d)
{
    // Zero is allowed for a side, unlike the radius of a sphere or capsule.
    if (d.x < 0 || d.y < 0 || d.z < 0)
        return;
    m_impl->dims = d;
    Rebuild(m_impl);
}
NxVec3 NxBoxShape::getDimensions() const { return m_impl->dims; }
void NxCapsuleShape::setDimensions(NxReal radius, NxReal height)
{
    if (radius <= 0 || height < 0)
        return;
    m_impl->radius = radius;
    m_impl->height = height;
    Rebuild(m_impl);
}
// Both single setters pass the other value along, so one check covers them and a refused value
// changes nothing.
void NxCapsuleShape::setRadius(NxReal r) { setDimensions(r, m_impl->height); }
NxReal NxCapsuleShape::getRadius() const { return m_impl->radius; }
void NxCapsuleShape::setHeight(NxReal h) { setDimensions(m_impl->radius, h); }
NxReal NxCapsuleShape::getHeight() const { return m_impl->height; }
void NxPlaneShape::setPlane(const NxVec3& n, NxReal d)
{
    m_impl->planeNormal = n;
    m_impl->planeD = d;
    Rebuild(m_impl);
}
NxConvexMesh& NxConvexShape::getConvexMesh() const { return *m_impl->convexMesh; }
NxTriangleMesh& NxTriangleMeshShape::getTriangleMesh() const { return *m_impl->mesh; }
NxHeightField& NxHeightFieldShape::getHeightField() const { return *m_impl->hf; }
NxReal NxHeightFieldShape::getHeightScale() const { return m_impl->hfScale[0]; }
NxReal NxHeightFieldShape::getRowScale() const { return m_impl->hfScale[1]; }
NxReal NxHeightFieldShape::getColumnScale() const { return m_impl->hfScale[2]; }

bool NxTriangleMeshShape::overlapAABBTriangles(const NxBounds3& bounds, NxU32 flags, NxU32& nb,
                                               const NxU32*& indices) const
{
    ShapeImpl* s = m_impl;
    // The answer lives in the shape, and the pointer handed out is good only until the next query
    // on it.
    s->overlapResult.clear();
    NxBounds3 local = bounds;
    if (flags & NX_QUERY_WORLD_SPACE) {
        // The box's corners into the shape's frame, then their bounds.
        NxMat34 inv = ShapeWorld(s).inverseRT();
        // Starts inside out, so the first corner sets all six limits. If the shape is rotated, the
        // box around the eight corners is larger than the one asked for, and triangles just
        // outside the latter may be reported too.
        local.min = NxVec3(NX_MAX_F32, NX_MAX_F32, NX_MAX_F32);
        local.max = -local.min;
        for (int i = 0; i < 8; ++i) {
            // The three low bits of i choose max or min per axis: i = 5 is max x, min y, max z.
            NxVec3 c((i & 1) ? bounds.max.x : bounds.min.x, (i & 2) ? bounds.max.y : bounds.min.y,
                     (i & 4) ? bounds.max.z : bounds.min.z);
            NxVec3 p = inv * c;
            for (int k = 0; k < 3; ++k) {
                local.min[k] = std::min(local.min[k], p[k]);
                local.max[k] = std::max(local.max[k], p[k]);
            }
        }
    }
    const MeshData* m = s->mesh->m_data;
    NxVec3 centre = (local.min + local.max) * 0.5f, half = (local.max - local.min) * 0.5f;
    // Tests every triangle of the mesh in turn, so the cost grows with the mesh and not with the
    // box; the results are triangle numbers in ascending order.
    for (size_t t = 0; t < m->triangles.size() / 3; ++t) {
        NxVec3 v[3];
        for (int k = 0; k < 3; ++k) {
            const float* p = &m->vertices[static_cast<size_t>(m->triangles[t * 3 + k]) * 3];
            v[k] = NxVec3(p[0], p[1], p[2]) - centre;
        }
        if (TriangleMeetsBox(v, half))
            s->overlapResult.push_back(static_cast<NxU32>(t));
    }
    nb = static_cast<NxU32>(s->overlapResult.size());
    indices = s->overlapResult.data();
    return nb > 0;
}
