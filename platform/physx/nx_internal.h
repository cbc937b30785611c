#pragma once
// Inside of the rigid-body layer: the Bullet objects behind each runtime
// object. Only the layer's own sources include this.
#include "platform/physx/physx.h"

#include <btBulletDynamicsCommon.h>

#include <map>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

namespace nx_detail {

// ---- allocation through the allocator the SDK was given
NxUserAllocator* Allocator();
void SetAllocator(NxUserAllocator* a);
void* Alloc(size_t size);
void Free(void* p);

// Null when the allocator has nothing left, for the entries that answer as
// the runtime answers when it cannot make a thing.
template <class T, class... A>
T* TryNew(A&&... args)
{
    void* p = Alloc(sizeof(T));
    return p ? new (p) T(std::forward<A>(args)...) : nullptr;
}
// For the entries with no such answer: running out throws, as the stand-in's
// own containers do, so the process ends through its out-of-memory path
// instead of writing through a null object.
template <class T, class... A>
T* New(A&&... args)
{
    if (T* p = TryNew<T>(std::forward<A>(args)...))
        return p;
    throw std::bad_alloc();
}
template <class T>
void Delete(T* p)
{
    if (!p)
        return;
    p->~T();
    Free(p);
}

void Record(const char* name, NxU32 id = 0, NxReal value = 0);

// ---- conversions
inline btVector3 Bt(const NxVec3& v) { return {v.x, v.y, v.z}; }
inline NxVec3 Nx(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btMatrix3x3 Bt(const NxMat33& m);
NxMat33 Nx(const btMatrix3x3& m);
btTransform Bt(const NxMat34& m);
NxMat34 Nx(const btTransform& t);

struct MeshData {
    bool convex = false;
    std::vector<float> vertices;      // x, y, z per vertex
    std::vector<NxU32> triangles;     // three indexes per triangle
    std::vector<NxMaterialIndex> materials;  // one per triangle, may be empty
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> bvh;
    NxU32 references = 0;
    void build();
};

struct HeightFieldData {
    NxU32 rows = 0, columns = 0;
    NxReal thickness = 0;
    std::vector<NxHeightFieldSample> samples;
    NxU32 references = 0;
};

struct SceneImpl;
struct ActorImpl;

// What filtering and new contacts read of one shape on every pair and step.
// A body standing for one shape keeps a copy for that shape next to itself
// (see BodyPool), which its actor refreshes whenever one of these changes.
struct ShapeFilter {
    const SceneImpl* scene = nullptr;
    const ActorImpl* actor = nullptr;
    const ShapeImpl* shape = nullptr;  // in a body's copy, null unless it stands for just one shape
    NxGroupsMask mask;
    NxU32 shapeFlags = 0;
    NxU32 actorFlags = 0;
    NxCollisionGroup group = 0;
    NxMaterialIndex material = 0;
    bool dynamic = false;
};

// A scene's bodies side by side, in creation order as far as released ones
// leave room, each with its filter copy in the same slot: the world's own
// walks over its bodies (solver set-up, integration, bounds, sleeping) then
// find each body near the one before instead of among the layer's records
// made with it, and the per-pair callbacks find what they need beside the
// body Bullet hands them.
class BodyPool {
public:
    BodyPool() = default;
    BodyPool(const BodyPool&) = delete;
    BodyPool& operator=(const BodyPool&) = delete;
    ~BodyPool();
    // Null when no memory is left.
    btRigidBody* Make(const btRigidBody::btRigidBodyConstructionInfo& info);
    void Release(btRigidBody* body);
    // Only for a body of a pool (see IsPooledBody).
    static ShapeFilter& FilterOf(const btCollisionObject* body)
    {
        return *reinterpret_cast<ShapeFilter*>(
            const_cast<char*>(reinterpret_cast<const char*>(static_cast<const btRigidBody*>(body))) + kBodyBytes);
    }

private:
    static constexpr size_t kBodyBytes = (sizeof(btRigidBody) + 63) / 64 * 64;
    static constexpr size_t kSlotBytes = kBodyBytes + (sizeof(ShapeFilter) + 63) / 64 * 64;
    static constexpr size_t kSlotsPerChunk = 128;
    std::vector<void*> m_chunks;
    size_t m_usedInLast = kSlotsPerChunk;
    std::vector<void*> m_freeSlots;
};

struct BodyRelease {
    BodyPool* pool = nullptr;
    void operator()(btRigidBody* body) const { pool->Release(body); }
};
using BodyPtr = std::unique_ptr<btRigidBody, BodyRelease>;

// An actor's body stands for every shape that is not a trigger; a trigger
// shape has a collision object of its own, marked in its user index so that
// the per-pair callbacks can tell the two apart without the actor's record.
// An actor's body is marked too, as one of a pool.
constexpr int kTriggerObjectIndex = 1;
constexpr int kPooledBodyIndex = 2;
inline bool IsTriggerObject(const btCollisionObject* o) { return o->getUserIndex() == kTriggerObjectIndex; }
inline bool IsPooledBody(const btCollisionObject* o) { return o->getUserIndex() == kPooledBodyIndex; }

struct ShapeImpl {
    // What filtering and new contacts read of a shape that has no copy
    // beside a body (a trigger's, one of several): first, to share a cache
    // line.
    ActorImpl* actor = nullptr;
    NxShape* face = nullptr;
    NxU32 flags = 0;
    NxCollisionGroup group = 0;
    NxMaterialIndex material = 0;
    NxGroupsMask mask;
    std::unique_ptr<btCollisionShape> bt;
    std::unique_ptr<btCollisionObject> trigger;  // own object while a trigger
    NxShapeType type = NX_SHAPE_SPHERE;
    NxMat34 local;  // pose in the actor's frame
    NxReal skin = -1;
    NxCCDSkeleton* ccd = nullptr;
    // Geometry.
    NxReal radius = 0, height = 0;
    NxVec3 dims;
    NxVec3 planeNormal{0, 0, 1};
    NxReal planeD = 0;
    NxTriangleMesh* mesh = nullptr;
    NxConvexMesh* convexMesh = nullptr;
    NxHeightField* hf = nullptr;
    NxReal hfScale[3] = {1, 1, 1};  // height, row, column
    NxMaterialIndex holeMaterial = 0;
    NxMaterialIndex materialHighBits = 0;
    NxU32 meshFlags = 0;
    // Bullet side.
    std::unique_ptr<btTriangleIndexVertexArray> hfArray;  // heightfield triangles
    std::vector<float> hfVertices;
    std::vector<int> hfIndices;
    std::vector<NxU32> hfFace;             // triangle -> face index (2 per cell)
    std::vector<NxMaterialIndex> hfMaterial;  // triangle -> material
    std::vector<NxU32> overlapResult;
    bool IsTrigger() const { return (flags & NX_TRIGGER_ENABLE) != 0; }
    bool Collides() const { return !(flags & NX_SF_DISABLE_COLLISION); }
};

struct ActorImpl {
    // What filtering and new contacts read of an actor whose body has no
    // filter copy, and reports of every actor: first, to share a cache line.
    SceneImpl* scene = nullptr;
    std::unique_ptr<btCompoundShape> compound;
    BodyPtr body;
    // The one shape the body stands for, when it stands for just one; set
    // when the children are rebuilt.
    ShapeImpl* bodyShape = nullptr;
    NxU32 actorFlags = 0;
    NxActorGroup group = 0;
    bool dynamic = false;
    bool inWorld = false;
    NxActor* face = nullptr;
    NxU32 triggerShapes = 0;  // counted when the children are rebuilt
    NxU32 bodyFlags = 0;
    std::vector<NxShape*> shapes;
    NxReal mass = 0;
    NxVec3 inertia;
    NxVec3 com;  // centre of mass in the actor frame
    NxReal linDamp = 0, angDamp = 0.05f;
    NxReal maxAngVel = -1;
    NxReal sleepLin = -1, sleepAng = -1;
    NxU32 solverIter = 4;
    NxReal ccdThreshold = 0;
    NxVec3 force, torque;  // continuous forces of the coming simulate
    bool hasTarget = false;
    NxMat34 target;
    NxU32 pushFrame = 0;
    bool pending = false;  // in the scene's list of actors with forces or a target
    int movingSlot = -1;   // index in the scene's moving bodies while they are current

    NxMat34 Pose() const;
    void SetPose(const NxMat34& m);
    void RebuildChildren();
    void ChooseBodyShape();
    void ApplyMassProps();
    void ApplyFlags();
    bool Kinematic() const { return dynamic && (bodyFlags & NX_BF_KINEMATIC); }
    bool Moving() const { return dynamic && !(bodyFlags & NX_BF_KINEMATIC); }
    void SyncTriggers();
    // Forces and targets are kept until the fetch that used them.
    void MarkPending();
    // After a change of the actor's flags or of its body shape's filtering.
    void RefreshBodyFilter();
};

struct JointImpl {
    NxJoint* face = nullptr;
    SceneImpl* scene = nullptr;
    NxJointType type = NX_JOINT_PRISMATIC;
    NxActor* actors[2] = {nullptr, nullptr};
    NxVec3 localAnchor[2], localAxis[2], localNormal[2];
    NxReal maxForce = NX_MAX_F32, maxTorque = NX_MAX_F32;
    NxU32 jointFlags = 0;
    NxJointState state = NX_JS_SIMULATING;
    bool broken = false;
    std::unique_ptr<btTypedConstraint> constraint;
    // Limit planes.
    bool hasLimitPoint = false;
    bool limitPointOnActor2 = true;
    NxVec3 limitPointLocal;  // in the owning actor's frame (or world)
    struct Plane {
        NxVec3 normalLocal;  // in actor 0's frame (world without it)
        NxReal dLocal;
        NxReal restitution;
    };
    std::vector<Plane> planes;
    size_t planeIterator = 0;
    // Type settings.
    NxRevoluteJointDesc revolute;
    NxSphericalJointDesc spherical;
    NxDistanceJointDesc distance;
    NxD6JointDesc d6;

    void Build();
    void ApplyLimits();
    NxMat34 Frame(int side) const;  // joint frame in the actor frame (x = axis)
};

struct ControllerImpl;

struct SceneImpl {
    NxScene* face = nullptr;
    NxPhysicsSDK* sdk = nullptr;
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    BodyPool bodies;
    NxVec3 gravity;
    std::vector<NxActor*> actors;
    std::vector<NxMaterial*> materials;  // by index, null once released
    std::vector<NxJoint*> joints;
    std::vector<NxSpringAndDamperEffector*> effectors;
    std::map<std::pair<const ShapeImpl*, const ShapeImpl*>, NxU32> shapePairs;
    std::map<std::pair<const ActorImpl*, const ActorImpl*>, NxU32> actorPairs;
    std::map<NxU32, NxU32> groupPairs;
    std::set<NxU32> groupCollisionOff;
    NxFilterOp ops[3] = {NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_AND};
    bool filterBool = false;
    NxGroupsMask k0, k1;
    bool filterSet = false;
    NxUserNotify* notify = nullptr;
    NxUserTriggerReport* triggerReport = nullptr;
    NxUserContactReport* contactReport = nullptr;
    NxReal maxTimestep = 1.0f / 60.0f;
    NxU32 maxIter = 8;
    NxTimeStepMethod method = NX_TIMESTEP_FIXED;
    NxReal pending = 0;
    bool simulating = false;
    NxReal accumulator = 0;
    NxU32 lastSteps = 0;
    NxReal lastStepSize = 0;
    NxU32 frame = 0;
    // Actor pairs touching after the last fetch; in order and once each
    // while touchingSorted says so.
    std::vector<std::pair<const ActorImpl*, const ActorImpl*>> touching;
    bool touchingSorted = true;
    std::set<std::pair<const ShapeImpl*, const ShapeImpl*>> triggerPairs;
    std::vector<std::pair<NxJoint*, NxReal>> brokenJoints;
    // What the step reads of every actor, dense and in creation order, so
    // that its walks do not go through the actors' records: the moving bodies
    // (with their angular velocity limits) and the actors with trigger
    // objects to carry along. Made again from the actors, in their order,
    // after an actor comes, goes or changes what it is.
    struct MovingBody {
        btRigidBody* body;
        ActorImpl* actor;
        NxReal maxAngVel;
    };
    std::vector<MovingBody> moving;
    std::vector<ActorImpl*> withTriggers;
    bool walksStale = true;
    // Actors given forces or a target since the last fetch.
    std::vector<ActorImpl*> pendingActors;

    static std::pair<const ShapeImpl*, const ShapeImpl*> Key(const ShapeImpl* a, const ShapeImpl* b)
    {
        return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
    }
    static std::pair<const ActorImpl*, const ActorImpl*> Key(const ActorImpl* a, const ActorImpl* b)
    {
        return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
    }
    bool MaskPasses(const NxGroupsMask& a, const NxGroupsMask& b) const;
    bool ShapesCollide(const ShapeImpl* a, const ShapeImpl* b) const;
    bool Collide(const ShapeFilter& a, const ShapeFilter& b) const;
    bool ActorsCollide(const ActorImpl* a, const ActorImpl* b) const;
    NxU32 PairFlags(const ActorImpl* a, const ActorImpl* b) const;
    void Step(NxReal dt);
    void RefreshWalks();
    void Report();
    void ForgetShape(const ShapeImpl* s);
    void ForgetActor(const ActorImpl* a);
    // Shapes whose world bounds meet the box, once each.
    template <class F>
    void ForShapesInBox(const btVector3& lo, const btVector3& hi, F&& f) const;
    bool QueryAccepts(const ShapeImpl* s, NxShapesType type, NxU32 groups, const NxGroupsMask* mask) const;
    const NxMaterial* Material(NxMaterialIndex i) const;
    // The friction and restitution a contact between two materials takes.
    // While Bullet steps the world nothing can change a material, and new
    // contacts pair the same few materials over and over: the answers are
    // kept for the rest of the step. Null without materials.
    struct CombinedMaterial {
        NxU32 key;  // the two indices
        NxReal friction, restitution;
    };
    const CombinedMaterial* Combined(NxMaterialIndex i0, NxMaterialIndex i1) const;
    bool stepping = false;
    mutable CombinedMaterial combined[8] = {};
    mutable CombinedMaterial combinedSpare = {};
    mutable NxU32 combinedCount = 0;
};

NxMat34 ShapeWorld(const ShapeImpl* s);
ShapeFilter FilterOf(const ShapeImpl* s);
void BuildShapeGeometry(ShapeImpl* s);
ShapeImpl* ShapeOf(const btCollisionShape* s);
// One ray against one shape; fills the hit and returns true on a hit.
bool RayShape(const ShapeImpl* s, const NxVec3& from, const NxVec3& dir, NxReal maxDist, NxU32 hintFlags,
              NxRaycastHit& hit);
// Exact overlap of a convex query shape at a pose with one shape.
bool OverlapShape(const ShapeImpl* s, const btConvexShape* query, const btTransform& pose);

// Joints and effectors around the step (nx_joint.cpp).
void EffectorForces(SceneImpl* s);
void JointsBeforeStep(SceneImpl* s, NxReal h);
void JointsAfterStep(SceneImpl* s, NxReal h);
void ForgetActorJoints(SceneImpl* s, ActorImpl* a);
void RebuildActorJoints(SceneImpl* s, ActorImpl* a);
// Scenes are made and destroyed by the SDK object (nx_scene.cpp).
NxScene* CreateScene(NxPhysicsSDK* sdk, const NxSceneDesc& desc);
void DestroyScene(NxScene* scene);

template <class F>
void SceneImpl::ForShapesInBox(const btVector3& lo, const btVector3& hi, F&& f) const
{
    struct Cb : btBroadphaseAabbCallback {
        std::vector<const btCollisionObject*> objects;
        bool process(const btBroadphaseProxy* p) override
        {
            objects.push_back(static_cast<const btCollisionObject*>(p->m_clientObject));
            return true;
        }
    } cb;
    broadphase->aabbTest(lo, hi, cb);
    for (const btCollisionObject* o : cb.objects) {
        auto* owner = static_cast<ActorImpl*>(o->getUserPointer());
        if (!owner)
            continue;
        if (IsTriggerObject(o)) {
            // A trigger object stands for one shape.
            if (ShapeImpl* s = ShapeOf(o->getCollisionShape()))
                f(s);
            continue;
        }
        for (NxShape* sh : owner->shapes) {
            ShapeImpl* s = sh->m_impl;
            if (s->trigger)
                continue;  // reached through its own object
            btVector3 a, b;
            s->bt->getAabb(Bt(ShapeWorld(s)), a, b);
            if (a.x() <= hi.x() && b.x() >= lo.x() && a.y() <= hi.y() && b.y() >= lo.y() && a.z() <= hi.z() &&
                b.z() >= lo.z())
                f(s);
        }
    }
}

}  // namespace nx_detail
