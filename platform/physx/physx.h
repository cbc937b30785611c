/*
 * Declares the plain value types and thin handle classes through which an engine builds and steps
 * a physics world. A caller fills a description struct, tests it with isValid and passes it to a
 * create call on the SDK, a scene, an actor or the controller manager; the pointer it gets back
 * goes to the matching release call. Scenes, actors, shapes and joints keep their state behind
 * m_impl. Triangle and convex meshes need a step before that: a cooking call writes them to an
 * NxStream, which the SDK then reads. Per frame the order is simulate, then fetchResults.
 */
#pragma once
// The rigid-body runtime as the engine calls it: the SDK object, scenes,
// actors and their shapes, materials, joints, effectors, cooked meshes and
// heightfields, scene queries, the contact / trigger / joint-break reports,
// cooking, and the character controllers with their manager.
//
// Our own layer over Bullet 3. It keeps the runtime's shape (call names,
// argument meaning, flag values, result meaning) so that the physics code reads
// as it was written against the runtime. Where Bullet works differently the
// layer does the work itself:
// - simulate() only records the time; the step runs inside fetchResults(), so a
//   query made in between sees the state of the last fetched step, and every
//   report callback runs inside the fetch.
// - Each actor is one Bullet body over a compound of its shapes; the groups-mask
//   filter, shape-pair and actor-pair flags are evaluated per shape pair on
//   every step, and contacts and trigger overlaps are tracked between steps to
//   produce start / touch / end and enter / stay / leave.
// - Ray casts, overlaps and sweeps run shape by shape, so hits name the shape.
// - Character controllers are our own collide-and-slide over convex sweeps.
// Every object the layer hands out is allocated through the allocator given to
// NxCreatePhysicsSDK, so the engine decides where they live.
#include <cstddef>
#include <cstdint>

using NxU8 = uint8_t;
using NxU16 = uint16_t;
using NxU32 = uint32_t;
using NxI16 = int16_t;
using NxI32 = int32_t;
using NxF32 = float;
using NxF64 = double;
using NxReal = float;
using NxMaterialIndex = NxU16;
using NxActorGroup = NxU16;
using NxCollisionGroup = NxU16;

// Callers pass this as sdkVersion to NxCreatePhysicsSDK; a build that passes another value gets
// null back, so caller and layer have to be compiled against the same constant.
constexpr NxU32 NX_PHYSICS_SDK_VERSION = 0x02060400;
// The largest finite float. It serves below as "no limit" for ray lengths and joint break forces.
// Squaring or doubling it overflows to infinity, so arithmetic on such a limit has to come after a
// test for it.
constexpr NxF32 NX_MAX_F32 = 3.402823466e+38f;

// ---------------------------------------------------------------- maths
struct NxVec3 {
    // A default vector is the zero vector, so structs that hold one start with zero offsets and
    // velocities unless they give another value.
    NxReal x = 0, y = 0, z = 0;
    NxVec3() = default;
    NxVec3(NxReal a, NxReal b, NxReal c) : x(a), y(b), z(c) {}
    NxVec3 operator+(const NxVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    NxVec3 operator-(const NxVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    NxVec3 operator-() const { return {-x, -y, -z}; }
    NxVec3 operator*(NxReal s) const { return {x * s, y * s, z * s}; }
    NxVec3& operator+=(const NxVec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    NxVec3& operator-=(const NxVec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    NxReal dot(const NxVec3& o) const { return x * o.x + y * o.y + z * o.z; }
    // Right-handed product: x cross y gives z. With (1,0,0) and (0,1,0) the first two components
    // are 0 and the last is 1*1 - 0*0 = 1, so the result is (0,0,1). Swapping the operands flips
    // the sign.
    NxVec3 cross(const NxVec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    NxReal magnitude() const;
    // Saves the square root, so compare it with a squared limit: a length limit of 3 becomes 9
    // here.
    NxReal magnitudeSquared() const { return dot(*this); }
    // Normalises in place and returns the old length (0 leaves the vector).
    NxReal normalize();
    // An exact test without a tolerance: a component of 1e-30 makes the vector non-zero, while -0
    // still counts as zero.
    bool isZero() const { return x == 0 && y == 0 && z == 0; }
    void zero() { x = y = z = 0; }
    void set(NxReal a, NxReal b, NxReal c) { x = a; y = b; z = c; }
    // Index 0 is x, 1 is y, and whatever else falls through to z. There is no range check, so
    // callers keep i within 0 to 2.
    NxReal operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    NxReal& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
};

// Positions of character controllers are kept in doubles.
struct NxExtendedVec3 {
    // Near 100000 units neighbouring floats lie about 0.0078 apart, which would swallow small
    // moves; doubles keep them. There is no conversion to or from NxVec3, so each change of
    // precision is written out by component at the call site.
    NxF64 x = 0, y = 0, z = 0;
    NxExtendedVec3() = default;
    NxExtendedVec3(NxF64 a, NxF64 b, NxF64 c) : x(a), y(b), z(c) {}
    void set(NxF64 a, NxF64 b, NxF64 c) { x = a; y = b; z = c; }
};

struct NxQuat {
    // The default is the identity rotation. The real part w comes last, both in memory and in the
    // constructor, so values from a source that stores w first have to be reordered. Nothing here
    // normalises the four numbers.
    NxReal x = 0, y = 0, z = 0, w = 1;
    NxQuat() = default;
    NxQuat(NxReal qx, NxReal qy, NxReal qz, NxReal qw) : x(qx), y(qy), z(qz), w(qw) {}
};

// Rotation acting on column vectors: world = M * local. M(r, c) is row r,
// column c.
struct NxMat33 {
    // Stored row after row and starting as the identity: m[r][c] is row r, column c.
    NxReal m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    NxMat33() = default;
    // Explicit, so a quaternion does not turn into a matrix unnoticed in a call or a product.
    explicit NxMat33(const NxQuat& q) { fromQuat(q); }
    NxReal& operator()(int r, int c) { return m[r][c]; }
    NxReal operator()(int r, int c) const { return m[r][c]; }
    void id();
    void zero();
    // Nine floats, row after row.
    void setRowMajor(const NxReal* p);
    // The caller provides room for nine floats.
    void getRowMajor(NxReal* p) const;
    // Picking the wrong one of the two layouts gives the transpose, which for a rotation is the
    // inverse: objects then turn the opposite way while still looking plausible.
    void setColumnMajor(const NxReal* p);
    void getColumnMajor(NxReal* p) const;
    void fromQuat(const NxQuat& q);
    void toQuat(NxQuat& q) const;
    NxVec3 operator*(const NxVec3& v) const;
    // The right-hand matrix acts first, as the vectors are columns: (A * B) * v equals A * (B *
    // v).
    NxMat33 operator*(const NxMat33& o) const;
    // For a pure rotation this is also the inverse, and cheaper than a general one. That no longer
    // holds once the matrix carries scale.
    NxMat33 transposed() const;
    NxVec3 getRow(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    // Column c is the local axis c seen in world space, because M * (1,0,0) picks out m[0][0],
    // m[1][0], m[2][0]. A row, in contrast, is a world axis seen in local space.
    NxVec3 getColumn(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
    // Writes one axis and leaves the other two alone. A caller who replaces axes one by one has to
    // keep them unit length and perpendicular, or the matrix stops being a rotation.
    void setColumn(int c, const NxVec3& v) { m[0][c] = v.x; m[1][c] = v.y; m[2][c] = v.z; }
};

// A pose: rotate by M, then move by t. The order matters to anyone who builds one by hand, since t
// is in the outer frame and is not turned by M.
struct NxMat34 {
    NxMat33 M;
    NxVec3 t;
    NxMat34() = default;
    NxMat34(const NxMat33& r, const NxVec3& p) : M(r), t(p) {}
    void id() { M.id(); t.zero(); }
    NxVec3 operator*(const NxVec3& v) const { return M * v + t; }
    // Expanding M * (o.M * v + o.t) + t gives the rotation M * o.M and the offset M * o.t + t, so
    // o is applied first. The parent pose stands on the left: an unrotated parent at (10,0,0) with
    // a child at (1,0,0) gives (11,0,0).
    NxMat34 operator*(const NxMat34& o) const { return {M * o.M, M * o.t + t}; }
    // Inverse of a rigid transform.
    NxMat34 inverseRT() const;
};

// A default box is the single point at the origin, not an empty box. When growing one over a set
// of points, start both corners from the first point, or the origin ends up inside.
struct NxBounds3 {
    NxVec3 min, max;
};

// A default ray has a zero direction, so dir has to be filled before the ray is used in a query.
struct NxRay {
    NxVec3 orig, dir;
    NxRay() = default;
    NxRay(const NxVec3& o, const NxVec3& d) : orig(o), dir(d) {}
};

struct NxSegment {
    NxVec3 p0, p1;
};
// The inherited p0 and p1 are the centres of the two end spheres, so the full length is the
// distance between them plus twice the radius. With p0 equal to p1 the capsule is a sphere.
struct NxCapsule : NxSegment {
    NxReal radius = 0;
};
struct NxSphere {
    NxVec3 center;
    NxReal radius = 0;
};

// 128 free bits that a shape carries and queries can pass along. The scene's filter operations and
// constants give them their meaning, see setFilterOps.
struct NxGroupsMask {
    NxU32 bits0 = 0, bits1 = 0, bits2 = 0, bits3 = 0;
};

// ---------------------------------------------------------------- enumerations
enum NxSDKCreateError { NXCE_NO_ERROR = 0, NXCE_PHYSX_NOT_FOUND = 1, NXCE_WRONG_VERSION = 2, NXCE_DESCRIPTOR_INVALID = 3 };

// These values are indexes, not bits, and they have gaps: a table is sized by NX_PARAMS_NUM_VALUES
// rather than by the number of names.
enum NxParameter {
    NX_PENALTY_FORCE = 0,
    NX_SKIN_WIDTH = 1,
    NX_DEFAULT_SLEEP_LIN_VEL_SQUARED = 2,
    NX_DEFAULT_SLEEP_ANG_VEL_SQUARED = 3,
    NX_BOUNCE_THRESHOLD = 4,
    NX_DYN_FRICT_SCALING = 5,
    NX_STA_FRICT_SCALING = 6,
    NX_MAX_ANGULAR_VELOCITY = 7,
    NX_CONTINUOUS_CD = 8,
    NX_ADAPTIVE_FORCE = 68,
    NX_PARAMS_NUM_VALUES = 96
};

// The tag that tells which description or shape class stands behind a base reference. The
// description constructors set it, and createShape receives just the base, so the value and the
// real type have to agree.
enum NxShapeType {
    NX_SHAPE_PLANE = 0,
    NX_SHAPE_SPHERE = 1,
    NX_SHAPE_BOX = 2,
    NX_SHAPE_CAPSULE = 3,
    NX_SHAPE_WHEEL = 4,
    NX_SHAPE_CONVEX = 5,
    NX_SHAPE_MESH = 6,
    NX_SHAPE_HEIGHTFIELD = 7
};

// Single bits that can be or-ed together in shapeFlags. The three trigger bits turn a shape into a
// trigger and are also what onTrigger reports as its status.
enum NxShapeFlag {
    NX_TRIGGER_ON_ENTER = 1 << 0,
    NX_TRIGGER_ON_LEAVE = 1 << 1,
    NX_TRIGGER_ON_STAY = 1 << 2,
    // The three bits together, 1 + 2 + 4 = 7. A test with & is non-zero as soon as one of them is
    // set: flags 3 give 3, not 7. Compare with the full value to ask for all three.
    NX_TRIGGER_ENABLE = NX_TRIGGER_ON_ENTER | NX_TRIGGER_ON_LEAVE | NX_TRIGGER_ON_STAY,
    NX_SF_VISUALIZATION = 1 << 3,
    NX_SF_DISABLE_COLLISION = 1 << 4,
    NX_SF_FEATURE_INDICES = 1 << 5,
    NX_SF_DISABLE_RAYCASTING = 1 << 6,
    NX_SF_POINT_CONTACT_FORCE = 1 << 7
};
using NxTriggerFlag = NxU32;

enum NxActorFlag {
    NX_AF_DISABLE_COLLISION = 1 << 0,
    NX_AF_DISABLE_RESPONSE = 1 << 1,
    NX_AF_LOCK_COM = 1 << 2,
    NX_AF_FLUID_DISABLE_COLLISION = 1 << 3
};

// The freeze bits are laid out so that axes can be combined: the three position bits add up to 14
// and the three rotation bits to 112. NX_BF_KINEMATIC marks a body that is driven by the
// moveGlobal calls instead of by forces.
enum NxBodyFlag {
    NX_BF_DISABLE_GRAVITY = 1 << 0,
    NX_BF_FROZEN_POS_X = 1 << 1,
    NX_BF_FROZEN_POS_Y = 1 << 2,
    NX_BF_FROZEN_POS_Z = 1 << 3,
    NX_BF_FROZEN_ROT_X = 1 << 4,
    NX_BF_FROZEN_ROT_Y = 1 << 5,
    NX_BF_FROZEN_ROT_Z = 1 << 6,
    NX_BF_KINEMATIC = 1 << 7,
    NX_BF_VISUALIZATION = 1 << 8,
    NX_BF_ENERGY_SLEEP_TEST = 1 << 11
};

// Plain values, not bits, so exactly one is chosen per call. Forces and accelerations act over the
// time step, impulses and velocity changes at once. Acceleration and velocity change ignore the
// mass: on a body of mass 2, an impulse of 10 adds a speed of 5, while a velocity change of 10
// adds 10.
enum NxForceMode {
    NX_FORCE = 0,
    NX_IMPULSE = 1,
    NX_VELOCITY_CHANGE = 2,
    NX_SMOOTH_IMPULSE = 3,
    NX_SMOOTH_VELOCITY_CHANGE = 4,
    NX_ACCELERATION = 5
};

// One word both filters and asks for reports: NX_IGNORE_PAIR switches the contact off, the other
// bits select the moments at which onContactNotify is called. Start and end together are 2 + 4 =
// 6.
enum NxContactPairFlag {
    NX_IGNORE_PAIR = 1 << 0,
    NX_NOTIFY_ON_START_TOUCH = 1 << 1,
    NX_NOTIFY_ON_END_TOUCH = 1 << 2,
    NX_NOTIFY_ON_TOUCH = 1 << 3
};

// Bitwise operations on groups masks, chosen through NxScene::setFilterOps. They work on the bits
// and not on truth values, so 1 AND 2 is 0 although both are non-zero.
enum NxFilterOp {
    NX_FILTEROP_AND = 0,
    NX_FILTEROP_OR = 1,
    NX_FILTEROP_XOR = 2,
    NX_FILTEROP_NAND = 3,
    NX_FILTEROP_NOR = 4,
    NX_FILTEROP_NXOR = 5,
    NX_FILTEROP_SWAP_AND = 6
};

enum NxTimeStepMethod { NX_TIMESTEP_FIXED = 0, NX_TIMESTEP_VARIABLE = 1 };
// Both names have the same value, so asking for rigid bodies and asking for everything is the same
// request.
enum NxSimulationStatus { NX_RIGID_BODY_FINISHED = 1 << 0, NX_ALL_FINISHED = NX_RIGID_BODY_FINISHED };
enum NxSimulationType { NX_SIMULATION_SW = 0, NX_SIMULATION_HW = 1 };

// Static and dynamic are separate bits, and 1 + 2 = 3 selects both.
enum NxShapesType { NX_STATIC_SHAPES = 1 << 0, NX_DYNAMIC_SHAPES = 1 << 1, NX_ALL_SHAPES = 3 };

// Used in two directions: as hintFlags the bits say what the caller wants computed, and in
// NxRaycastHit::flags they say what the hit really holds. Read a field after testing its bit
// there, not because it was asked for.
enum NxRaycastBit {
    NX_RAYCAST_SHAPE = 1 << 0,
    NX_RAYCAST_IMPACT = 1 << 1,
    NX_RAYCAST_NORMAL = 1 << 2,
    NX_RAYCAST_FACE_INDEX = 1 << 3,
    NX_RAYCAST_DISTANCE = 1 << 4,
    NX_RAYCAST_UV = 1 << 5,
    NX_RAYCAST_FACE_NORMAL = 1 << 6,
    NX_RAYCAST_MATERIAL = 1 << 7
};

// How the values of two touching materials become one. For frictions of 0.2 and 0.6, average gives
// 0.4, min 0.2, multiply 0.12 and max 0.6.
enum NxCombineMode { NX_CM_AVERAGE = 0, NX_CM_MIN = 1, NX_CM_MULTIPLY = 2, NX_CM_MAX = 3 };
enum NxMaterialFlag { NX_MF_ANISOTROPIC = 1 << 0, NX_MF_DISABLE_FRICTION = 1 << 4, NX_MF_DISABLE_STRONG_FRICTION = 1 << 5 };

// Shares the NX_MF_ prefix with the material flags above, and NX_MF_FLIPNORMALS has the same value
// as NX_MF_ANISOTROPIC. Both convert silently to NxU32, so the compiler does not notice a flag put
// into the wrong description.
enum NxMeshFlags { NX_MF_FLIPNORMALS = 1 << 0, NX_MF_16_BIT_INDICES = 1 << 1, NX_MF_HARDWARE_MESH = 1 << 2 };
enum NxMeshShapeFlag { NX_MESH_SMOOTH_SPHERE_COLLISIONS = 1 << 0, NX_MESH_DOUBLE_SIDED = 1 << 1 };
// With NX_CF_COMPUTE_CONVEX the hull is built from the points, so a description can come without
// triangles. The index-size bit matters when triangles are given.
enum NxConvexFlags { NX_CF_FLIPNORMALS = 1 << 0, NX_CF_16_BIT_INDICES = 1 << 1, NX_CF_COMPUTE_CONVEX = 1 << 2 };
enum NxHeightFieldFormat { NX_HF_S16_TM = 1 << 0 };
enum NxInternalArray { NX_ARRAY_TRIANGLES = 0, NX_ARRAY_VERTICES = 1, NX_ARRAY_NORMALS = 2, NX_ARRAY_TRIANGLES_REMAP = 3 };
enum NxQueryFlags { NX_QUERY_WORLD_SPACE = 1 << 0, NX_QUERY_FIRST_CONTACT = 1 << 1 };

enum NxJointType {
    NX_JOINT_PRISMATIC = 0,
    NX_JOINT_REVOLUTE = 1,
    NX_JOINT_CYLINDRICAL = 2,
    NX_JOINT_SPHERICAL = 3,
    NX_JOINT_POINT_ON_LINE = 4,
    NX_JOINT_POINT_IN_PLANE = 5,
    NX_JOINT_DISTANCE = 6,
    NX_JOINT_PULLEY = 7,
    NX_JOINT_FIXED = 8,
    NX_JOINT_D6 = 9,
    NX_JOINT_COUNT = 10
};
// A broken joint is still an object: it stays until it is released, either through the answer of
// onJointBreak or by releaseJoint.
enum NxJointState { NX_JS_UNBOUND = 0, NX_JS_SIMULATING = 1, NX_JS_BROKEN = 2 };
enum NxJointFlag { NX_JF_COLLISION_ENABLED = 1 << 0, NX_JF_VISUALIZATION = 1 << 1 };
// Switches for the matching parts of the revolute description. Filling in a limit, motor or spring
// has no effect by itself while its bit is clear.
enum NxRevoluteJointFlag { NX_RJF_LIMIT_ENABLED = 1 << 0, NX_RJF_MOTOR_ENABLED = 1 << 1, NX_RJF_SPRING_ENABLED = 1 << 2 };
enum NxSphericalJointFlag {
    NX_SJF_TWIST_LIMIT_ENABLED = 1 << 0,
    NX_SJF_SWING_LIMIT_ENABLED = 1 << 1,
    NX_SJF_TWIST_SPRING_ENABLED = 1 << 2,
    NX_SJF_SWING_SPRING_ENABLED = 1 << 3,
    NX_SJF_JOINT_SPRING_ENABLED = 1 << 4
};
enum NxDistanceJointFlag {
    NX_DJF_MAX_DISTANCE_ENABLED = 1 << 0,
    NX_DJF_MIN_DISTANCE_ENABLED = 1 << 1,
    NX_DJF_SPRING_ENABLED = 1 << 2
};
enum NxD6JointMotion { NX_D6JOINT_MOTION_LOCKED = 0, NX_D6JOINT_MOTION_LIMITED = 1, NX_D6JOINT_MOTION_FREE = 2 };

enum NxControllerType { NX_CONTROLLER_BOX = 0, NX_CONTROLLER_CAPSULE = 1 };
// Used for the height axis of a mesh and for the up direction of a controller. The 0xff value lies
// outside the three axes and says that a triangle mesh is not a heightfield.
enum NxHeightFieldAxis { NX_X = 0, NX_Y = 1, NX_Z = 2, NX_NOT_HEIGHTFIELD = 0xff };
// The bits that move hands back in collisionFlags. Several can be set after one move, for example
// 1 + 4 = 5 when sliding along a wall while on the ground, so test for the ground with & rather
// than ==.
enum NxControllerFlag { NXCC_COLLISION_SIDES = 1 << 0, NXCC_COLLISION_UP = 1 << 1, NXCC_COLLISION_DOWN = 1 << 2 };
enum NxControllerAction { NX_ACTION_NONE = 0, NX_ACTION_PUSH = 1 };
enum NxCCTInteractionFlag { NXIF_INTERACTION_INCLUDE = 0, NXIF_INTERACTION_EXCLUDE = 1, NXIF_INTERACTION_USE_FILTER = 2 };
enum NxCapsuleClimbingMode { CLIMB_EASY = 0, CLIMB_CONSTRAINED = 1 };

// ---------------------------------------------------------------- callbacks
class NxUserAllocator {
public:
    virtual ~NxUserAllocator() = default;
    // Same contract as malloc, plus the place of the call, so that an allocator can label the
    // block.
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line) = 0;
    virtual void* malloc(size_t size) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    // Takes back blocks from malloc, mallocDEBUG and realloc alike, so an implementation has to
    // serve all three from one heap or be able to tell their blocks apart.
    virtual void free(void* memory) = 0;
};

// The code of reportError when a cooked stream given to the runtime is refused
// (the message says what and why).
constexpr NxU32 NX_ERROR_INVALID_DATA = 1;

class NxUserOutputStream {
public:
    virtual ~NxUserOutputStream() = default;
    virtual void reportError(NxU32 code, const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;
};

// Serial data for cooked meshes: reads and writes little-endian values.
class NxStream {
public:
    virtual ~NxStream() = default;
    // The reads are const although they move the read position, so an implementation keeps its
    // position mutable or behind a pointer. No type or length is passed along: values have to be
    // read in the order and size in which they were stored.
    virtual NxU8 readByte() const = 0;
    virtual NxU16 readWord() const = 0;
    virtual NxU32 readDword() const = 0;
    virtual NxF32 readFloat() const = 0;
    virtual NxF64 readDouble() const = 0;
    // Returns no status, as do the reads above, so an implementation deals with the end of its
    // data itself.
    virtual void readBuffer(void* buffer, NxU32 size) const = 0;
    // The store calls return the stream, which allows chains such as storeDword(a).storeFloat(b).
    virtual NxStream& storeByte(NxU8 b) = 0;
    virtual NxStream& storeWord(NxU16 w) = 0;
    virtual NxStream& storeDword(NxU32 d) = 0;
    virtual NxStream& storeFloat(NxF32 f) = 0;
    virtual NxStream& storeDouble(NxF64 f) = 0;
    virtual NxStream& storeBuffer(const void* buffer, NxU32 size) = 0;
};

class NxActor;
class NxShape;
class NxJoint;
class NxScene;
class NxController;

// One pair of actors in a contact report. The stream is read with
// NxContactStreamIterator.
using NxConstContactStream = const void*;
// The arrays actors and isDeletedActor run in parallel. Test isDeletedActor[i] before using
// actors[i], since a contact can end because one of the two actors was released.
struct NxContactPair {
    NxActor* actors[2] = {nullptr, nullptr};
    NxConstContactStream stream = nullptr;
    NxVec3 sumNormalForce;
    NxVec3 sumFrictionForce;
    bool isDeletedActor[2] = {false, false};
};

class NxUserContactReport {
public:
    virtual ~NxUserContactReport() = default;
    // The events word is built from the NX_NOTIFY bits, and several may be set at once, so test
    // them one by one.
    virtual void onContactNotify(NxContactPair& pair, NxU32 events) = 0;
};

class NxUserTriggerReport {
public:
    virtual ~NxUserTriggerReport() = default;
    // The order of the arguments carries meaning: the first shape is the trigger, the second is
    // the one that entered, stayed or left. The status names which of these happened.
    virtual void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) = 0;
};

class NxUserNotify {
public:
    virtual ~NxUserNotify() = default;
    // True asks the runtime to release the broken joint.
    virtual bool onJointBreak(NxReal breakingForce, NxJoint& brokenJoint) = 0;
    // The array holds count pointers and belongs to the runtime; copy the pointers out if they are
    // needed later.
    virtual void onWake(NxActor** actors, NxU32 count) = 0;
    virtual void onSleep(NxActor** actors, NxU32 count) = 0;
};

struct NxRaycastHit {
    // A fresh hit has a null shape and no flags, which means that nothing has been filled in.
    // Reset a hit before using it again, or values of an earlier query can pass for new ones.
    NxShape* shape = nullptr;
    NxVec3 worldImpact;
    NxVec3 worldNormal;
    NxU32 faceID = 0;
    NxU32 internalFaceID = 0;
    NxReal distance = 0;
    NxReal u = 0, v = 0;
    NxMaterialIndex materialIndex = 0;
    NxU32 flags = 0;  // NxRaycastBit: what the hit holds
};

class NxUserRaycastReport {
public:
    virtual ~NxUserRaycastReport() = default;
    // False stops the query.
    virtual bool onHit(const NxRaycastHit& hit) = 0;
};

// T is the entity type itself, so for NxShape* the callback receives an NxShape** that points to
// count entries. One query may call it several times, so results have to be appended and not
// overwritten.
template <class T>
class NxUserEntityReport {
public:
    virtual ~NxUserEntityReport() = default;
    // Called with batches of entities; false stops the query.
    virtual bool onEvent(NxU32 count, T* entities) = 0;
};

// Describes one contact of a moving controller. The move that led to it is dir times length:
// (0,0,1) and 0.2 stand for 0.2 units along z. The position is in doubles like the controller's
// own, the normal in floats.
struct NxControllerShapeHit {
    NxController* controller = nullptr;
    NxShape* shape = nullptr;
    NxExtendedVec3 worldPos;
    NxVec3 worldNormal;
    NxU32 id = 0;
    NxVec3 dir;  // direction of the move that hit
    NxF32 length = 0;  // length of that move
};
// Here the obstacle is another controller, so there is no shape to report. The member controller
// is the one that was moving, other the one it met.
struct NxControllersHit {
    NxController* controller = nullptr;
    NxController* other = nullptr;
};

class NxUserControllerHitReport {
public:
    virtual ~NxUserControllerHitReport() = default;
    virtual NxControllerAction onShapeHit(const NxControllerShapeHit& hit) = 0;
    virtual NxControllerAction onControllerHit(const NxControllersHit& hit) = 0;
};

// ---------------------------------------------------------------- descriptions
struct NxPhysicsSDKDesc {
    NxU32 hwPageSize = 65536;
    NxU32 hwPageMax = 256;
    NxU32 hwConvexMax = 2048;
    NxU32 flags = 0;
};

struct NxSpringDesc {
    NxReal spring = 0, damper = 0, targetValue = 0;
    NxSpringDesc() = default;
    // Not explicit and with two defaults, so a bare number converts: passing 5.0f where a spring
    // is expected makes a spring of 5 without damping and with target 0.
    NxSpringDesc(NxReal s, NxReal d = 0, NxReal t = 0) : spring(s), damper(d), targetValue(t) {}
};

// A default material has no friction and no bounce, so a caller who wants grip has to set both
// friction values.
struct NxMaterialDesc {
    NxReal dynamicFriction = 0, staticFriction = 0, restitution = 0;
    NxReal dynamicFrictionV = 0, staticFrictionV = 0;
    NxVec3 dirOfAnisotropy{1, 0, 0};
    NxU32 flags = 0;
    NxCombineMode frictionCombineMode = NX_CM_AVERAGE;
    NxCombineMode restitutionCombineMode = NX_CM_AVERAGE;
    // Borrowed from the caller. NxMaterial copies the value and drops the pointer, so the spring
    // has to live just until the create or load call returns.
    NxSpringDesc* spring = nullptr;
    // Assigns a fresh object, which resets each field, the spring pointer included. Call it before
    // filling in values, not after.
    void setToDefault() { *this = NxMaterialDesc(); }
    bool isValid() const;
};

class NxCCDSkeleton;
class NxTriangleMesh;
class NxConvexMesh;
class NxHeightField;

struct NxShapeDesc {
    // Constant for the life of the description, so code that casts by type can rely on it.
    const NxShapeType type;
    NxMat34 localPose;
    NxU32 shapeFlags = NX_SF_VISUALIZATION;
    NxCollisionGroup group = 0;
    NxMaterialIndex materialIndex = 0;
    NxCCDSkeleton* ccdSkeleton = nullptr;
    NxReal density = 1.0f;
    // Mass and skin width start at -1, which no real mass or width has, so "not given" can be told
    // from a given value. Density, in contrast, starts at a usable 1.
    NxReal mass = -1.0f;
    NxReal skinWidth = -1.0f;
    // The description does not own what userData, name or ccdSkeleton point at and frees none of
    // them.
    void* userData = nullptr;
    const char* name = nullptr;
    NxGroupsMask groupsMask;
    // The description is handled through base pointers, as in NxActorDesc::shapes, so isValid has
    // to be virtual to reach the checks of the concrete shape.
    virtual ~NxShapeDesc() = default;
    virtual bool isValid() const;
    NxShapeType getType() const { return type; }
protected:
    explicit NxShapeDesc(NxShapeType t) : type(t) {}
    NxShapeDesc(const NxShapeDesc&) = default;
    // The constant type member would delete the implicit assignment, so one is declared here.
    // Copying is protected in the base: concrete descriptions can be copied, but a base reference
    // cannot be sliced into an object that has lost its radius or mesh.
    NxShapeDesc& operator=(const NxShapeDesc& o);
};

struct NxPlaneShapeDesc : NxShapeDesc {
    // The default plane is the local x-z plane through the origin, facing up along y.
    NxVec3 normal{0, 1, 0};
    NxReal d = 0;
    NxPlaneShapeDesc() : NxShapeDesc(NX_SHAPE_PLANE) {}
    bool isValid() const override;
};
struct NxSphereShapeDesc : NxShapeDesc {
    NxReal radius = 1.0f;
    NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) {}
    bool isValid() const override;
};
struct NxBoxShapeDesc : NxShapeDesc {
    // A box of 1 by 2 by 1 is given as (0.5, 1, 0.5). The start value is zero, so it has to be
    // set.
    NxVec3 dimensions;  // half extents
    NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) {}
    bool isValid() const override;
};
// The capsule's axis is the local y axis unless flags say NX_SWEPT_SHAPE.
struct NxCapsuleShapeDesc : NxShapeDesc {
    // The end caps add to the height: the defaults give 1 + 2 * 1 = 3 units from tip to tip. To
    // fit a capsule into a given total length, subtract twice the radius first.
    NxReal radius = 1.0f;
    NxReal height = 1.0f;  // distance between the two sphere centres
    NxU32 flags = 0;
    NxCapsuleShapeDesc() : NxShapeDesc(NX_SHAPE_CAPSULE) {}
    bool isValid() const override;
};
struct NxConvexShapeDesc : NxShapeDesc {
    // Starts null, so it has to be set to a mesh from createConvexMesh. The description borrows
    // the mesh and does not keep it alive.
    NxConvexMesh* meshData = nullptr;
    NxU32 meshFlags = 0;
    NxConvexShapeDesc() : NxShapeDesc(NX_SHAPE_CONVEX) {}
    bool isValid() const override;
};
struct NxTriangleMeshShapeDesc : NxShapeDesc {
    NxTriangleMesh* meshData = nullptr;
    NxU32 meshFlags = 0;
    NxTriangleMeshShapeDesc() : NxShapeDesc(NX_SHAPE_MESH) {}
    bool isValid() const override;
};
// A heightfield lies in its local x-z plane with heights along local y:
// sample (row r, column c) is at (r * rowScale, h * heightScale, c * columnScale).
struct NxHeightFieldShapeDesc : NxShapeDesc {
    NxHeightField* heightField = nullptr;
    // The scales turn sample units into local lengths. With a height scale of 0.01, a row scale of
    // 0.5 and a column scale of 2, the sample at row 2, column 3 with height 100 lies at (1, 1,
    // 6).
    NxReal heightScale = 1.0f;
    NxReal rowScale = 1.0f;
    NxReal columnScale = 1.0f;
    NxMaterialIndex materialIndexHighBits = 0;
    NxMaterialIndex holeMaterial = 0;
    NxU32 meshFlags = 0;
    NxHeightFieldShapeDesc() : NxShapeDesc(NX_SHAPE_HEIGHTFIELD) {}
    bool isValid() const override;
};

struct NxBodyDesc {
    NxMat34 massLocalPose;
    NxVec3 massSpaceInertia;
    NxReal mass = 0;
    NxVec3 linearVelocity, angularVelocity;
    // The time the body stays awake before sleep can be considered: 0.4 covers 24 steps of 1/60.
    // NxActor::wakeUp has the same default.
    NxReal wakeUpCounter = 0.4f;
    NxReal linearDamping = 0;
    NxReal angularDamping = 0.05f;
    NxReal maxAngularVelocity = -1;
    NxReal CCDMotionThreshold = 0;
    // Two bits are set from the start. Add further flags with |=, since a plain assignment drops
    // both.
    NxU32 flags = NX_BF_VISUALIZATION | NX_BF_ENERGY_SLEEP_TEST;
    // The sleep limits and the maximum angular velocity start negative, meaning not given. These
    // are plain speeds, while the SDK-wide sleep parameters are squared: a speed of 0.2 here
    // corresponds to 0.04 there.
    NxReal sleepLinearVelocity = -1;
    NxReal sleepAngularVelocity = -1;
    NxU32 solverIterationCount = 4;
    NxReal sleepEnergyThreshold = -1;
    NxReal sleepDamping = 0;
    void setToDefault() { *this = NxBodyDesc(); }
    bool isValid() const;
};

struct NxActorDesc {
    NxMat34 globalPose;
    // Points at the caller's description, which has to stay alive until createActor has returned.
    // A pointer to a local that has already gone out of scope is an easy mistake here.
    const NxBodyDesc* body = nullptr;  // null: a static actor
    NxReal density = 0;
    NxU32 flags = 0;
    NxActorGroup group = 0;
    void* userData = nullptr;
    const char* name = nullptr;
    // At most this many shapes per description.
    static constexpr NxU32 MaxShapes = 64;
    // The list stores pointers and copies nothing, so the shape descriptions have to outlive
    // createActor too. Unused slots are null.
    const NxShapeDesc* shapes[MaxShapes] = {};
    NxU32 nbShapes = 0;
    // Once the list holds 64 entries a further call changes nothing and gives no sign of it.
    // Callers with many shapes check nbShapes, or add the rest later with createShape.
    void pushShape(const NxShapeDesc* d) { if (nbShapes < MaxShapes) shapes[nbShapes++] = d; }
    // Also sets nbShapes back to 0. Reusing a description without this call keeps the shapes of
    // the previous actor in the list.
    void setToDefault() { *this = NxActorDesc(); }
    bool isValid() const;
};

struct NxSceneLimits {
    NxU32 maxNbActors = 0, maxNbBodies = 0, maxNbStaticShapes = 0, maxNbDynamicShapes = 0, maxNbJoints = 0;
};

struct NxSceneDesc {
    NxVec3 gravity;
    NxUserNotify* userNotify = nullptr;
    NxUserTriggerReport* userTriggerReport = nullptr;
    NxUserContactReport* userContactReport = nullptr;
    void* userContactModify = nullptr;
    // With the fixed method, elapsed time is cut into steps of this size, at most maxIter of them.
    // The defaults cover 8/60, about 0.133 seconds: an elapsed time of 1/30 needs two steps, while
    // 0.2 seconds would need twelve and exceeds the cap.
    NxReal maxTimestep = 1.0f / 60.0f;
    NxU32 maxIter = 8;
    NxTimeStepMethod timeStepMethod = NX_TIMESTEP_FIXED;
    // Bounds and limits are optional and stay the caller's property; null means that none are
    // given.
    NxBounds3* maxBounds = nullptr;
    NxSceneLimits* limits = nullptr;
    NxSimulationType simType = NX_SIMULATION_SW;
    bool groundPlane = false;
    bool boundsPlanes = false;
    // Words the runtime keeps as given (threading and broad-phase tuning of a
    // runtime with its own threads; this one steps on the caller's thread).
    NxU32 flags = 0;
    NxU32 internalThreadCount = 0;
    NxU32 backgroundThreadCount = 0;
    NxU32 threadMask = 0;
    NxU32 backgroundThreadMask = 0;
    NxU32 simThreadStackSize = 0;
    NxU32 simThreadPriority = 0;
    NxU32 workerThreadStackSize = 0;
    NxU32 workerThreadPriority = 0;
    NxU32 backgroundThreadPriority = 0;
    NxU32 customScheduler = 0;
    NxU32 upAxis = 0;
    NxU32 subdivisionLevel = 5;
    NxU32 staticStructure = 0;
    NxU32 dynamicStructure = 0;
    void* userData = nullptr;
    // Clears the three report pointers and userData as well, so set those afterwards.
    void setToDefault() { *this = NxSceneDesc(); }
    bool isValid() const;
};

struct NxSimpleTriangleMesh {
    NxU32 numVertices = 0;
    NxU32 numTriangles = 0;
    // Bytes from one element to the next, which lets points sit inside larger vertices. Packed
    // float points need 12. Packed triangles need 12 with 32-bit indexes, or 6 with
    // NX_MF_16_BIT_INDICES; stride and flag have to agree.
    NxU32 pointStrideBytes = 0;
    NxU32 triangleStrideBytes = 0;
    // Untyped views of the caller's buffers. They are not copied into the description, so the
    // buffers have to live until cooking is done.
    const void* points = nullptr;
    const void* triangles = nullptr;
    NxU32 flags = 0;
    void setToDefault() { *this = NxSimpleTriangleMesh(); }
    bool isValid() const;
};

struct NxTriangleMeshDesc : NxSimpleTriangleMesh {
    // Bytes between the material indexes, one per triangle; 2 for a packed NxMaterialIndex array.
    // Null materialIndices means that the triangles carry no materials of their own.
    NxU32 materialIndexStride = 0;
    const void* materialIndices = nullptr;
    NxHeightFieldAxis heightFieldVerticalAxis = NX_NOT_HEIGHTFIELD;
    NxReal heightFieldVerticalExtent = 0;
    NxReal convexEdgeThreshold = 0.001f;
};

struct NxConvexMeshDesc {
    // Laid out like NxSimpleTriangleMesh but a type of its own, with NxConvexFlags in flags
    // instead of NxMeshFlags.
    NxU32 numVertices = 0;
    NxU32 numTriangles = 0;
    NxU32 pointStrideBytes = 0;
    NxU32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    NxU32 flags = 0;
    bool isValid() const;
};

// One sample of a 16-bit heightfield with two triangle materials.
struct NxHeightFieldSample {
    // The height is a whole number in sample units; the shape's heightScale turns it into a
    // length.
    NxI16 height = 0;
    // Seven bits hold 0 to 127; storing 200 keeps 200 - 128 = 72, so larger material indexes do
    // not fit into a sample. Default values on bit-fields need C++20.
    NxU8 materialIndex0 : 7 = 0;
    NxU8 tessFlag : 1 = 0;
    NxU8 materialIndex1 : 7 = 0;
    NxU8 unused : 1 = 0;
};

// Samples are corner points, not cells: 3 by 3 samples make 2 by 2 cells and so 8 triangles. The
// extent along x is therefore (nbRows - 1) * rowScale.
struct NxHeightFieldDesc {
    NxU32 nbRows = 0;
    NxU32 nbColumns = 0;
    NxU32 format = NX_HF_S16_TM;
    // Starts at 0 and has to be set, to sizeof(NxHeightFieldSample) for a packed array.
    NxU32 sampleStride = 0;
    void* samples = nullptr;
    NxReal thickness = 0;
    NxReal convexEdgeThreshold = 0;
    NxU32 flags = 0;
    bool isValid() const;
};

// Joint descriptions. Actor null: attached to the world frame.
struct NxJointDesc {
    const NxJointType type;
    // Set both entries before using setGlobalAnchor or setGlobalAxis, since those convert through
    // the actors' poses.
    NxActor* actor[2] = {nullptr, nullptr};
    // The normal, axis and anchor arrays hold one value per actor, in that actor's own frame; for
    // a null actor this is the world frame. The default normal and axis are perpendicular, and
    // values set by hand have to stay so.
    NxVec3 localNormal[2] = {{1, 0, 0}, {1, 0, 0}};
    NxVec3 localAxis[2] = {{0, 0, 1}, {0, 0, 1}};
    NxVec3 localAnchor[2];
    // At this default the joint does not break in practice. Lower it, or call
    // NxJoint::setBreakable, to get onJointBreak.
    NxReal maxForce = NX_MAX_F32;
    NxReal maxTorque = NX_MAX_F32;
    void* userData = nullptr;
    const char* name = nullptr;
    NxU32 jointFlags = NX_JF_VISUALIZATION;
    virtual ~NxJointDesc() = default;
    virtual bool isValid() const;
    // Anchor and axis from world values, through the actors' current poses.
    void setGlobalAnchor(const NxVec3& wsAnchor);
    // The result depends on the poses at the time of the call: moving an actor afterwards carries
    // the stored local axis along with it, so the two sides no longer agree.
    void setGlobalAxis(const NxVec3& wsAxis);
protected:
    explicit NxJointDesc(NxJointType t) : type(t) {}
    NxJointDesc(const NxJointDesc&) = default;
    NxJointDesc& operator=(const NxJointDesc& o);
};

// The plain description of the joint types without settings of their own.
struct NxPlainJointDesc : NxJointDesc {
    // Takes the type at run time. Pass it just the types without settings: with NX_JOINT_REVOLUTE,
    // say, code that casts by type would read limit and motor fields that this object does not
    // have.
    explicit NxPlainJointDesc(NxJointType t) : NxJointDesc(t) {}
};
struct NxPrismaticJointDesc : NxJointDesc {
    NxPrismaticJointDesc() : NxJointDesc(NX_JOINT_PRISMATIC) {}
};
struct NxCylindricalJointDesc : NxJointDesc {
    NxCylindricalJointDesc() : NxJointDesc(NX_JOINT_CYLINDRICAL) {}
};
struct NxPointOnLineJointDesc : NxJointDesc {
    NxPointOnLineJointDesc() : NxJointDesc(NX_JOINT_POINT_ON_LINE) {}
};
struct NxPointInPlaneJointDesc : NxJointDesc {
    NxPointInPlaneJointDesc() : NxJointDesc(NX_JOINT_POINT_IN_PLANE) {}
};
struct NxFixedJointDesc : NxJointDesc {
    NxFixedJointDesc() : NxJointDesc(NX_JOINT_FIXED) {}
};

struct NxJointLimitDesc {
    NxReal value = 0, restitution = 0, hardness = 1;
};
// Bounds of a range, with low.value at or below high.value. Restitution and hardness are kept
// apart for the two ends, so one stop can bounce while the other does not.
struct NxJointLimitPairDesc {
    NxJointLimitDesc low, high;
};
struct NxMotorDesc {
    // A target speed without force does nothing: maxForce starts at 0, so the motor stays idle
    // until it is raised. With freeSpin the motor does not brake a joint that already turns faster
    // than the target.
    NxReal velTarget = NX_MAX_F32, maxForce = 0;
    bool freeSpin = false;
};

enum NxJointProjectionMode { NX_JPM_NONE = 0, NX_JPM_POINT_MINDIST = 1, NX_JPM_LINEAR_MINDIST = 2 };

struct NxRevoluteJointDesc : NxJointDesc {
    NxJointLimitPairDesc limit;
    NxMotorDesc motor;
    NxSpringDesc spring;
    NxReal projectionDistance = 1.0f;
    NxReal projectionAngle = 0.0872f;
    NxJointProjectionMode projectionMode = NX_JPM_NONE;
    // No part is active by default. Set the NxRevoluteJointFlag bits along with the limit, motor
    // or spring values.
    NxU32 flags = 0;
    NxRevoluteJointDesc() : NxJointDesc(NX_JOINT_REVOLUTE) {}
};

struct NxSphericalJointDesc : NxJointDesc {
    NxVec3 swingAxis{0, 0, 1};
    NxReal projectionDistance = 1.0f;
    NxJointLimitPairDesc twistLimit;
    NxJointLimitDesc swingLimit;
    NxSpringDesc twistSpring, swingSpring, jointSpring;
    NxJointProjectionMode projectionMode = NX_JPM_NONE;
    // As with the revolute joint, limits and springs stay off until their NxSphericalJointFlag
    // bits are set.
    NxU32 flags = 0;
    NxSphericalJointDesc() : NxJointDesc(NX_JOINT_SPHERICAL) {}
};

struct NxDistanceJointDesc : NxJointDesc {
    NxReal maxDistance = 0, minDistance = 0;
    NxSpringDesc spring;
    // With no bits set neither distance is enforced. The two have bits of their own, so a rope
    // sets the maximum alone and a rod sets both distances to the same value.
    NxU32 flags = 0;
    NxDistanceJointDesc() : NxJointDesc(NX_JOINT_DISTANCE) {}
};

struct NxD6JointDesc : NxJointDesc {
    // The default leaves all six axes free, so a caller locks what has to be held. Free is 2 and
    // locked is 0: clearing this description to zero bytes would lock the joint completely instead
    // of restoring its defaults.
    NxD6JointMotion xMotion = NX_D6JOINT_MOTION_FREE, yMotion = NX_D6JOINT_MOTION_FREE, zMotion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion swing1Motion = NX_D6JOINT_MOTION_FREE, swing2Motion = NX_D6JOINT_MOTION_FREE,
                    twistMotion = NX_D6JOINT_MOTION_FREE;
    NxU32 flags = 0;
    NxD6JointDesc() : NxJointDesc(NX_JOINT_D6) {}
};

struct NxSpringAndDamperEffectorDesc {
    NxActor* body1 = nullptr;
    NxActor* body2 = nullptr;
    NxVec3 pos1, pos2;  // world positions
    // The spring force rises from 0 at the relaxed distance to its maximum at the saturation
    // distance and stays there. With relaxed 1, stretch saturation 3 and maximum 100, a distance
    // of 2 gives 50 and a distance of 5 still gives 100. Compression works the same way below the
    // relaxed distance.
    NxReal springDistCompressSaturate = 0, springDistRelaxed = 0, springDistStretchSaturate = 0;
    NxReal springMaxCompressForce = 0, springMaxStretchForce = 0;
    // The damper follows the same pattern over the speed at which the two points approach or part,
    // starting from speed 0.
    NxReal damperVelCompressSaturate = 0, damperVelStretchSaturate = 0;
    NxReal damperMaxCompressForce = 0, damperMaxStretchForce = 0;
};

struct NxControllerDesc {
    const NxControllerType type;
    NxExtendedVec3 position;
    NxHeightFieldAxis upDirection = NX_Y;
    // The default is close to the cosine of 45 degrees. A slope of 30 degrees has 0.866, above the
    // limit, and is walkable; one of 60 degrees has 0.5 and is not. A larger value is thus the
    // stricter one.
    NxF32 slopeLimit = 0.707f;  // cosine of the steepest walkable slope
    NxF32 skinWidth = 0.1f;
    NxF32 stepOffset = 0.5f;
    NxUserControllerHitReport* callback = nullptr;
    NxCCTInteractionFlag interactionFlag = NXIF_INTERACTION_INCLUDE;
    void* userData = nullptr;
    virtual ~NxControllerDesc() = default;
    virtual bool isValid() const;
protected:
    explicit NxControllerDesc(NxControllerType t) : type(t) {}
};
struct NxBoxControllerDesc : NxControllerDesc {
    NxVec3 extents{0.5f, 1.0f, 0.5f};  // half extents
    NxBoxControllerDesc() : NxControllerDesc(NX_CONTROLLER_BOX) {}
    bool isValid() const override;
};
struct NxCapsuleControllerDesc : NxControllerDesc {
    // Radius and height start at 0 and have to be set. The standing height is height + 2 * radius:
    // 1 and 0.5 make a figure 2 units tall.
    NxF32 radius = 0;
    NxF32 height = 0;  // cylinder length between the two sphere centres
    NxCapsuleClimbingMode climbingMode = CLIMB_EASY;
    NxCapsuleControllerDesc() : NxControllerDesc(NX_CONTROLLER_CAPSULE) {}
    bool isValid() const override;
};

// ---------------------------------------------------------------- runtime objects
namespace nx_detail {
// Names alone, without definitions, so code that includes this header does not pull in Bullet and
// need not be rebuilt when the internals change.
struct SceneImpl;
struct ActorImpl;
struct ShapeImpl;
struct JointImpl;
struct ControllerImpl;
struct MeshData;
struct HeightFieldData;
}  // namespace nx_detail

class NxMaterial {
public:
    // Shapes, mesh triangles and ray hits refer to a material by this number, not by pointer. It
    // has no setter, so it stays the same for the life of the material.
    NxMaterialIndex getMaterialIndex() const { return m_index; }
    NxScene& getScene() const { return *m_scene; }
    // Copies the description and then clears the copied spring pointer, which leads to the
    // caller's memory. The spring itself is kept by value in m_spring. Loading a description
    // without a spring just sets m_hasSpring to false; the old value stays behind but getSpring no
    // longer returns it.
    void loadFromDesc(const NxMaterialDesc& desc) { m_desc = desc; m_desc.spring = nullptr; m_hasSpring = desc.spring != nullptr; if (desc.spring) m_spring = *desc.spring; }
    // Leaves spring null, even when the material has one. To carry a spring over to another
    // material, fetch it with getSpring and point desc.spring at that copy before loading.
    void saveToDesc(NxMaterialDesc& desc) const { desc = m_desc; desc.spring = nullptr; }
    void setDynamicFriction(NxReal v) { m_desc.dynamicFriction = v; }
    NxReal getDynamicFriction() const { return m_desc.dynamicFriction; }
    void setStaticFriction(NxReal v) { m_desc.staticFriction = v; }
    NxReal getStaticFriction() const { return m_desc.staticFriction; }
    void setRestitution(NxReal v) { m_desc.restitution = v; }
    NxReal getRestitution() const { return m_desc.restitution; }
    void setDynamicFrictionV(NxReal v) { m_desc.dynamicFrictionV = v; }
    NxReal getDynamicFrictionV() const { return m_desc.dynamicFrictionV; }
    void setStaticFrictionV(NxReal v) { m_desc.staticFrictionV = v; }
    NxReal getStaticFrictionV() const { return m_desc.staticFrictionV; }
    void setDirOfAnisotropy(const NxVec3& v) { m_desc.dirOfAnisotropy = v; }
    NxVec3 getDirOfAnisotropy() const { return m_desc.dirOfAnisotropy; }
    // Replaces the whole word, so include the bits that are to stay.
    void setFlags(NxU32 f) { m_desc.flags = f; }
    NxU32 getFlags() const { return m_desc.flags; }
    void setFrictionCombineMode(NxCombineMode m) { m_desc.frictionCombineMode = m; }
    NxCombineMode getFrictionCombineMode() const { return m_desc.frictionCombineMode; }
    void setRestitutionCombineMode(NxCombineMode m) { m_desc.restitutionCombineMode = m; }
    NxCombineMode getRestitutionCombineMode() const { return m_desc.restitutionCombineMode; }
    // The spring of the material, when it was given one.
    bool getSpring(NxSpringDesc& s) const { if (m_hasSpring) s = m_spring; return m_hasSpring; }
    void* userData = nullptr;

    // Stores the owner and the number; friction and the rest keep the description's defaults until
    // loadFromDesc is called.
    NxMaterial(NxScene* scene, NxMaterialIndex index) : m_scene(scene), m_index(index) {}
private:
    NxScene* m_scene;
    NxMaterialIndex m_index;
    NxMaterialDesc m_desc;
    NxSpringDesc m_spring;
    bool m_hasSpring = false;
};

class NxCCDSkeleton {
public:
    NxU32 getNbVertices() const { return m_nbVertices; }
    NxU32 getNbTriangles() const { return m_nbTriangles; }
    NxU32 getReferenceCount() const { return m_references; }
    NxCCDSkeleton(NxU32 v, NxU32 t) : m_nbVertices(v), m_nbTriangles(t) {}
    // Starts at 0 and is public, so the code that attaches a skeleton to a shape or takes it off
    // has to keep it right.
    NxU32 m_references = 0;  // shapes using it
private:
    NxU32 m_nbVertices, m_nbTriangles;
};

class NxTriangleMesh {
public:
    // Count, base and stride describe one array and are used together with the same arguments:
    // element i starts at the base plus i times the stride in bytes.
    NxU32 getCount(NxU32 submesh, NxInternalArray array) const;
    // Vertices are three floats, triangles three NxU32 indexes.
    const void* getBase(NxU32 submesh, NxInternalArray array) const;
    NxU32 getStride(NxU32 submesh, NxInternalArray array) const;
    NxMaterialIndex getTriangleMaterial(NxU32 triangleIndex) const;
    NxU32 getReferenceCount() const;
    nx_detail::MeshData* m_data = nullptr;
};

class NxConvexMesh {
public:
    NxU32 getCount(NxU32 submesh, NxInternalArray array) const;
    const void* getBase(NxU32 submesh, NxInternalArray array) const;
    NxU32 getStride(NxU32 submesh, NxInternalArray array) const;
    NxU32 getReferenceCount() const;
    nx_detail::MeshData* m_data = nullptr;
};

class NxHeightField {
public:
    // Rows times columns times the sample size is the buffer that saveCells needs: 64 by 64
    // samples of 4 bytes take 16384 bytes.
    NxU32 getNbRows() const;
    NxU32 getNbColumns() const;
    NxReal getThickness() const;
    // Copies the samples out; returns the bytes written.
    NxU32 saveCells(void* destBuffer, NxU32 destBufferSize) const;
    NxReal getHeight(NxU32 row, NxU32 column) const;
    NxU32 getReferenceCount() const;
    nx_detail::HeightFieldData* m_data = nullptr;
};

class NxSphereShape;
class NxBoxShape;
class NxCapsuleShape;
class NxPlaneShape;
class NxConvexShape;
class NxTriangleMeshShape;
class NxHeightFieldShape;

class NxShape {
public:
    NxShapeType getType() const;
    NxActor& getActor() const;
    // A number, while the scene queries take a bit mask: group 3 is matched by the bit 1 << 3 = 8.
    // Groups above 31 have no bit in such a 32-bit mask.
    void setGroup(NxCollisionGroup g);
    NxCollisionGroup getGroup() const;
    void setGroupsMask(const NxGroupsMask& m);
    NxGroupsMask getGroupsMask() const;
    void setFlag(NxShapeFlag flag, bool value);
    bool getFlag(NxShapeFlag flag) const;
    void setMaterial(NxMaterialIndex m);
    NxMaterialIndex getMaterial() const;
    void setSkinWidth(NxReal w);
    NxReal getSkinWidth() const;
    // Relative to the actor. The place in the world is the actor's pose times this one, so the
    // shape follows when the actor moves.
    void setLocalPose(const NxMat34& m);
    void setLocalPosition(const NxVec3& v);
    void setLocalOrientation(const NxMat33& m);
    NxMat34 getLocalPose() const;
    NxVec3 getLocalPosition() const;
    NxMat33 getLocalOrientation() const;
    // Takes a world pose, but a shape is placed relative to its actor: the local pose becomes the
    // inverse of the actor's pose times m. The actor itself stays where it is.
    void setGlobalPose(const NxMat34& m);
    void setGlobalPosition(const NxVec3& v);
    void setGlobalOrientation(const NxMat33& m);
    NxMat34 getGlobalPose() const;
    NxVec3 getGlobalPosition() const;
    NxMat33 getGlobalOrientation() const;
    void setCCDSkeleton(NxCCDSkeleton* s);
    NxCCDSkeleton* getCCDSkeleton() const;
    void getWorldBounds(NxBounds3& b) const;
    // One ray against this shape alone.
    bool raycast(const NxRay& worldRay, NxReal maxDist, NxU32 hintFlags, NxRaycastHit& hit, bool firstHit) const;

    // The is-functions return this object as its concrete class when the type fits and null
    // otherwise, so test and cast are one step and the result is checked before use.
    NxSphereShape* isSphere();
    NxBoxShape* isBox();
    NxCapsuleShape* isCapsule();
    NxPlaneShape* isPlane();
    NxConvexShape* isConvexMesh();
    NxTriangleMeshShape* isTriangleMesh();
    NxHeightFieldShape* isHeightField();

    void* userData = nullptr;
    nx_detail::ShapeImpl* m_impl = nullptr;
protected:
    // Constructor and destructor are protected, so outside code cannot make a bare NxShape or
    // delete one through this pointer. Shapes come from createShape or createActor and go through
    // releaseShape or with their actor. The destructor is not virtual.
    NxShape() = default;
    ~NxShape() = default;
};

class NxSphereShape : public NxShape {
public:
    void setRadius(NxReal r);
    NxReal getRadius() const;
    void saveToDesc(NxSphereShapeDesc& desc) const;
};
class NxBoxShape : public NxShape {
public:
    void setDimensions(const NxVec3& halfExtents);
    NxVec3 getDimensions() const;
};
class NxCapsuleShape : public NxShape {
public:
    void setDimensions(NxReal radius, NxReal height);
    void setRadius(NxReal r);
    NxReal getRadius() const;
    void setHeight(NxReal h);
    NxReal getHeight() const;
    void saveToDesc(NxCapsuleShapeDesc& desc) const;
};
class NxPlaneShape : public NxShape {
public:
    void setPlane(const NxVec3& normal, NxReal d);
};
class NxConvexShape : public NxShape {
public:
    NxConvexMesh& getConvexMesh() const;
};
class NxTriangleMeshShape : public NxShape {
public:
    NxTriangleMesh& getTriangleMesh() const;
    // Indexes of the triangles whose bounds meet the box (local space unless
    // NX_QUERY_WORLD_SPACE). The index array stays valid until the next call.
    bool overlapAABBTriangles(const NxBounds3& bounds, NxU32 flags, NxU32& nb, const NxU32*& indices) const;
};
class NxHeightFieldShape : public NxShape {
public:
    NxHeightField& getHeightField() const;
    NxReal getHeightScale() const;
    NxReal getRowScale() const;
    NxReal getColumnScale() const;
};

class NxActor {
public:
    NxScene& getScene() const;
    // Puts the actor there at once, without passing through the space between. For a kinematic
    // actor that has to push others, use the moveGlobal calls.
    void setGlobalPose(const NxMat34& m);
    void setGlobalPosition(const NxVec3& v);
    void setGlobalOrientation(const NxMat33& m);
    void setGlobalOrientationQuat(const NxQuat& q);
    NxMat34 getGlobalPose() const;
    NxVec3 getGlobalPosition() const;
    NxMat33 getGlobalOrientation() const;
    NxQuat getGlobalOrientationQuat() const;
    // Kinematic targets, reached over the next step.
    void moveGlobalPose(const NxMat34& m);
    // The body travels to the target during the step, so it has a speed that others feel: 0.1
    // units in one step of 1/60 is 6 units per second. A far target therefore hits hard.
    void moveGlobalPosition(const NxVec3& v);
    void moveGlobalOrientation(const NxMat33& m);
    void moveGlobalOrientationQuat(const NxQuat& q);

    NxShape* createShape(const NxShapeDesc& desc);
    // The shape pointer is dead afterwards, so clear any copies, such as a ray cast cache slot.
    // Mass and inertia can be brought in line with the remaining shapes by updateMassFromShapes.
    void releaseShape(NxShape& shape);
    NxU32 getNbShapes() const;
    // An array of getNbShapes entries. Fetch both again after adding or releasing a shape instead
    // of holding on to the pointer.
    NxShape* const* getShapes() const;

    void setGroup(NxActorGroup g);
    NxActorGroup getGroup() const;
    // Raise and clear touch the named bit alone, unlike the setFlags calls elsewhere, which
    // replace the whole word.
    void raiseActorFlag(NxActorFlag f);
    void clearActorFlag(NxActorFlag f);
    bool readActorFlag(NxActorFlag f) const;
    // Decided by whether the actor was described with a body. Mass, velocity and force calls are
    // for dynamic actors.
    bool isDynamic() const;

    void setCMassOffsetLocalPose(const NxMat34& m);
    void setCMassOffsetLocalPosition(const NxVec3& v);
    void setCMassOffsetGlobalPosition(const NxVec3& v);
    NxVec3 getCMassLocalPosition() const;
    NxVec3 getCMassGlobalPosition() const;
    void setMass(NxReal m);
    NxReal getMass() const;
    // The three moments about the axes of the mass frame, not the world axes. A full tensor has to
    // be turned into its principal axes first, with the rotation going into the centre-of-mass
    // pose.
    void setMassSpaceInertiaTensor(const NxVec3& v);
    NxVec3 getMassSpaceInertiaTensor() const;
    // Mass, centre and inertia from the shapes: by density when totalMass is 0,
    // else scaled to totalMass.
    bool updateMassFromShapes(NxReal density, NxReal totalMass);

    void setLinearDamping(NxReal d);
    NxReal getLinearDamping() const;
    void setAngularDamping(NxReal d);
    NxReal getAngularDamping() const;
    void setLinearVelocity(const NxVec3& v);
    NxVec3 getLinearVelocity() const;
    void setAngularVelocity(const NxVec3& v);
    NxVec3 getAngularVelocity() const;
    void setMaxAngularVelocity(NxReal v);
    NxReal getMaxAngularVelocity() const;
    // The linear velocity plus the spin crossed with the offset from the centre of mass. With spin
    // (0,1,0) and offset (1,0,0) the turning part is (0,0,-1). The point is in world space here
    // and in the actor's frame in the next call.
    NxVec3 getPointVelocity(const NxVec3& point) const;
    NxVec3 getLocalPointVelocity(const NxVec3& point) const;
    NxVec3 getLinearMomentum() const;

    // In these names, Local before Force means that the vector is in the actor's frame, and
    // LocalPos that the point is. A force applied away from the centre of mass also turns the
    // body. With wakeup false a sleeping body is not woken by the call.
    void addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addLocalForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addLocalForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true);
    // Acts at the centre of mass and so causes no rotation.
    void addForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addLocalForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addLocalTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true);

    void raiseBodyFlag(NxBodyFlag f);
    void clearBodyFlag(NxBodyFlag f);
    bool readBodyFlag(NxBodyFlag f) const;
    bool isSleeping() const;
    void wakeUp(NxReal wakeCounterValue = 0.4f);
    void putToSleep();
    void setSleepLinearVelocity(NxReal v);
    NxReal getSleepLinearVelocity() const;
    void setSleepAngularVelocity(NxReal v);
    NxReal getSleepAngularVelocity() const;
    void setSolverIterationCount(NxU32 n);
    NxU32 getSolverIterationCount() const;
    void setCCDMotionThreshold(NxReal t);
    NxReal getCCDMotionThreshold() const;

    void* userData = nullptr;
    nx_detail::ActorImpl* m_impl = nullptr;
};

class NxRevoluteJoint;
class NxSphericalJoint;
class NxDistanceJoint;
class NxD6Joint;

class NxJoint {
public:
    NxJointType getType() const;
    NxScene& getScene() const;
    // Both arguments are addresses of pointers to be filled. A side attached to the world has no
    // actor and gives null, so check before use.
    void getActors(NxActor** actor1, NxActor** actor2) const;
    NxJointState getState() const;
    void setGlobalAnchor(const NxVec3& v);
    void setGlobalAxis(const NxVec3& v);
    NxVec3 getGlobalAnchor() const;
    NxVec3 getGlobalAxis() const;
    // Breaks when the force or torque needed to hold it exceeds these.
    void setBreakable(NxReal maxForce, NxReal maxTorque);
    void getBreakable(NxReal& maxForce, NxReal& maxTorque) const;
    // Limit planes: the limit point (on the second actor unless said otherwise)
    // stays on the positive side of each plane (attached to the first actor).
    void setLimitPoint(const NxVec3& point, bool pointIsOnActor2 = true);
    bool getLimitPoint(NxVec3& worldLimitPoint) const;
    // The side is the sign of (point - pointInPlane) dot normal. With normal (0,1,0) through
    // (0,1,0), a limit point at height 1.5 gives 0.5 and is allowed, while one at 0.5 gives -0.5
    // and is held back.
    bool addLimitPlane(const NxVec3& normal, const NxVec3& pointInPlane, NxReal restitution = 0);
    void purgeLimitPlanes();
    // Call this first, then getNextLimitPlane while hasMoreLimitPlanes is true. The position is
    // kept in the joint and not in a separate iterator, so two walks over the same joint disturb
    // each other.
    void resetLimitPlaneIterator();
    bool hasMoreLimitPlanes();
    bool getNextLimitPlane(NxVec3& planeNormal, NxReal& planeD, NxReal* restitution = nullptr);

    NxRevoluteJoint* isRevoluteJoint();
    NxSphericalJoint* isSphericalJoint();
    NxDistanceJoint* isDistanceJoint();
    NxD6Joint* isD6Joint();

    void* userData = nullptr;
    nx_detail::JointImpl* m_impl = nullptr;
};

class NxRevoluteJoint : public NxJoint {
public:
    void setLimits(const NxJointLimitPairDesc& pair);
    bool getLimits(NxJointLimitPairDesc& pair) const;
    void setSpring(const NxSpringDesc& s);
    bool getSpring(NxSpringDesc& s) const;
    void setMotor(const NxMotorDesc& m);
    bool getMotor(NxMotorDesc& m) const;
    void setFlags(NxU32 f);
    NxU32 getFlags() const;
    NxReal getAngle() const;
    NxReal getVelocity() const;
    void saveToDesc(NxRevoluteJointDesc& d) const;
    // To change one setting, call saveToDesc, edit the field and load the result; a fresh
    // description would put the others back to their defaults.
    void loadFromDesc(const NxRevoluteJointDesc& d);
};
class NxSphericalJoint : public NxJoint {
public:
    void saveToDesc(NxSphericalJointDesc& d) const;
    void loadFromDesc(const NxSphericalJointDesc& d);
    void setFlags(NxU32 f);
    NxU32 getFlags() const;
};
class NxDistanceJoint : public NxJoint {
public:
    void saveToDesc(NxDistanceJointDesc& d) const;
    void loadFromDesc(const NxDistanceJointDesc& d);
};
class NxD6Joint : public NxJoint {
public:
    void saveToDesc(NxD6JointDesc& d) const;
    void loadFromDesc(const NxD6JointDesc& d);
};

// A spring and damper between two points of two bodies, applied as forces on
// every step.
class NxSpringAndDamperEffector {
public:
    // The points are given in world space but kept in the bodies' frames, so they ride along
    // afterwards. Call it again if a body was moved by hand and the old world point is to stay.
    void setBodies(NxActor* body1, const NxVec3& global1, NxActor* body2, const NxVec3& global2);
    void setLinearSpring(NxReal distCompressSaturate, NxReal distRelaxed, NxReal distStretchSaturate,
                         NxReal maxCompressForce, NxReal maxStretchForce);
    void getLinearSpring(NxReal& distCompressSaturate, NxReal& distRelaxed, NxReal& distStretchSaturate,
                         NxReal& maxCompressForce, NxReal& maxStretchForce) const;
    void setLinearDamper(NxReal velCompressSaturate, NxReal velStretchSaturate, NxReal maxCompressForce,
                         NxReal maxStretchForce);
    void getLinearDamper(NxReal& velCompressSaturate, NxReal& velStretchSaturate, NxReal& maxCompressForce,
                         NxReal& maxStretchForce) const;
    NxScene& getScene() const { return *m_scene; }
    void* userData = nullptr;

    NxScene* m_scene = nullptr;
    NxSpringAndDamperEffectorDesc m_desc;
    // The world points for a step come from these and the current poses of the bodies; the
    // positions in the description are those of the time it was given.
    NxVec3 m_local1, m_local2;  // attachment points in the bodies' frames
};

class NxScene {
public:
    void setGravity(const NxVec3& g);
    void getGravity(NxVec3& g) const;

    NxActor* createActor(const NxActorDesc& desc);
    void releaseActor(NxActor& actor);
    NxU32 getNbActors() const;
    // Holds getNbActors entries. Releasing an actor changes the set, so a loop that releases has
    // to fetch the array and count again or work on its own copy.
    NxActor** getActors();

    NxMaterial* createMaterial(const NxMaterialDesc& desc);
    void releaseMaterial(NxMaterial& m);
    NxU32 getNbMaterials() const;
    // Shapes whose description leaves materialIndex alone refer to index 0, so changing that
    // material changes them together.
    NxMaterial* getMaterialFromIndex(NxMaterialIndex i);

    // Takes the base description and tells the kind by its type member, so pass the concrete
    // struct of the joint that is wanted.
    NxJoint* createJoint(const NxJointDesc& desc);
    void releaseJoint(NxJoint& joint);
    NxU32 getNbJoints() const;
    NxSpringAndDamperEffector* createSpringAndDamperEffector(const NxSpringAndDamperEffectorDesc& desc);
    void releaseEffector(NxSpringAndDamperEffector& e);

    // Flags can be set for a pair of shapes, of actors or of actor groups, all with
    // NxContactPairFlag bits. A call replaces the word for its pair, so read it first to add a
    // bit.
    void setShapePairFlags(NxShape& a, NxShape& b, NxU32 flags);
    NxU32 getShapePairFlags(NxShape& a, NxShape& b) const;
    void setActorPairFlags(NxActor& a, NxActor& b, NxU32 flags);
    NxU32 getActorPairFlags(NxActor& a, NxActor& b) const;
    void setActorGroupPairFlags(NxActorGroup a, NxActorGroup b, NxU32 flags);
    NxU32 getActorGroupPairFlags(NxActorGroup a, NxActorGroup b) const;
    // These are the collision groups of shapes, not the actor groups of the call above. Both are
    // plain 16-bit numbers, so the compiler accepts one in place of the other.
    void setGroupCollisionFlag(NxCollisionGroup a, NxCollisionGroup b, bool enable);
    bool getGroupCollisionFlag(NxCollisionGroup a, NxCollisionGroup b) const;

    // op0 joins the first shape's mask with constant 0, op1 the second's with constant 1, and op2
    // joins the two results. The pair collides when "some bit is left" equals the filter bool.
    // With both constants 0, OR, OR, AND and true, the masks 1 and 3 leave 1 and collide, while 1
    // and 2 leave 0 and do not.
    void setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2);
    void setFilterBool(bool flag);
    void setFilterConstant0(const NxGroupsMask& m);
    void setFilterConstant1(const NxGroupsMask& m);
    void getFilterOps(NxFilterOp& op0, NxFilterOp& op1, NxFilterOp& op2) const;
    bool getFilterBool() const;
    NxGroupsMask getFilterConstant0() const;
    NxGroupsMask getFilterConstant1() const;

    // The three report objects belong to the caller and have to stay alive while they are set. Set
    // null before destroying one.
    void setUserNotify(NxUserNotify* n);
    NxUserNotify* getUserNotify() const;
    void setUserTriggerReport(NxUserTriggerReport* r);
    NxUserTriggerReport* getUserTriggerReport() const;
    void setUserContactReport(NxUserContactReport* r);
    NxUserContactReport* getUserContactReport() const;

    // See NxSceneDesc::maxTimestep for the arithmetic. Called without arguments it restores the
    // defaults.
    void setTiming(NxReal maxTimestep = 1.0f / 60.0f, NxU32 maxIter = 8, NxTimeStepMethod method = NX_TIMESTEP_FIXED);
    void getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method, NxU32* numSubSteps = nullptr) const;
    // Records the time to advance; the step itself runs in fetchResults.
    void simulate(NxReal elapsedTime);
    bool flushStream();
    bool checkResults(NxSimulationStatus status, bool block = false);
    // Steps, then runs the report callbacks; true when results were fetched.
    bool fetchResults(NxSimulationStatus status, bool block = false);

    // Answers whether something is in the way, not what or where, so it need not look for the
    // nearest hit. The groups mask has one bit per collision group: groups 3 and 5 are 8 + 32 =
    // 40. The cache is an optional slot kept by the caller between queries; clear it when the
    // shape in it is released.
    bool raycastAnyShape(const NxRay& worldRay, NxShapesType shapeType, NxU32 groups = 0xffffffff,
                         NxReal maxDist = NX_MAX_F32, const NxGroupsMask* groupsMask = nullptr,
                         NxShape** cache = nullptr) const;
    // Hands each hit to the report, whose onHit can end the query early by returning false.
    // Request just the needed fields in hintFlags.
    NxU32 raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapeType,
                           NxU32 groups = 0xffffffff, NxReal maxDist = NX_MAX_F32, NxU32 hintFlags = 0xffffffff,
                           const NxGroupsMask* groupsMask = nullptr) const;
    // The result tells whether something was hit; look at it before reading hit, which has no
    // meaning after a null.
    NxShape* raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit,
                                 NxU32 groups = 0xffffffff, NxReal maxDist = NX_MAX_F32,
                                 NxU32 hintFlags = 0xffffffff, const NxGroupsMask* groupsMask = nullptr,
                                 NxShape** cache = nullptr) const;
    // Results go either to the caller's array, which has room for nbShapes pointers, or in batches
    // to the callback. A count equal to nbShapes can mean that the array was full, so size it with
    // room to spare.
    NxU32 overlapSphereShapes(const NxSphere& sphere, NxShapesType shapeType, NxU32 nbShapes, NxShape** shapes,
                              NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups = 0xffffffff,
                              const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false);
    NxU32 overlapCapsuleShapes(const NxCapsule& capsule, NxShapesType shapeType, NxU32 nbShapes, NxShape** shapes,
                               NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups = 0xffffffff,
                               const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false);

    // Steps taken by the last fetch (for tests and tools).
    NxU32 getLastStepCount() const;
    NxReal getLastStepSize() const;

    void* userData = nullptr;
    nx_detail::SceneImpl* m_impl = nullptr;

private:
    NxActor* CreateActor(const NxActorDesc& desc);  // createActor's work, which may run out of memory
};

class NxPhysicsSDK {
public:
    void release();
    // Values are floats whatever the parameter means, so switches are passed as 0 or 1.
    bool setParameter(NxParameter p, NxReal value);
    NxReal getParameter(NxParameter p) const;
    NxScene* createScene(const NxSceneDesc& desc);
    void releaseScene(NxScene& scene);
    NxU32 getNbScenes() const;
    NxTriangleMesh* createTriangleMesh(const NxStream& stream);
    // Release the shapes that use a mesh first; getReferenceCount tells whether some are left. The
    // same goes for convex meshes, heightfields and skeletons.
    void releaseTriangleMesh(NxTriangleMesh& mesh);
    NxConvexMesh* createConvexMesh(const NxStream& stream);
    void releaseConvexMesh(NxConvexMesh& mesh);
    // Takes the samples directly: unlike the two mesh kinds, heightfields go through no cooking
    // call and no stream.
    NxHeightField* createHeightField(const NxHeightFieldDesc& desc);
    void releaseHeightField(NxHeightField& hf);
    NxCCDSkeleton* createCCDSkeleton(const NxSimpleTriangleMesh& mesh);
    void releaseCCDSkeleton(NxCCDSkeleton& skel);
    NxUserAllocator& getAllocator() const;

    struct Impl;
    Impl* m_impl = nullptr;
};

// Null when no runtime can be made (see NxForceCreateFailure) or the version
// differs.
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator = nullptr,
                                 NxUserOutputStream* outputStream = nullptr,
                                 const NxPhysicsSDKDesc& desc = NxPhysicsSDKDesc(),
                                 NxSDKCreateError* errorCode = nullptr);
// Lets tests and tools make the next creations fail, as on a machine without
// the runtime.
void NxForceCreateFailure(bool fail);

// Every SDK call the layer received (name and arguments), when recording is on.
struct NxCallRecord {
    // The name is a plain pointer that the record does not own.
    const char* name;
    NxU32 id;
    NxReal value;
};
// Recording covers calls made while it is on, so switch it on before the code under test and clear
// old records first.
void NxSetCallRecording(bool on);
NxU32 NxGetCallRecordCount();
// Points to NxGetCallRecordCount entries. Further recorded calls may add to them, so fetch pointer
// and count together once the calls are done.
const NxCallRecord* NxGetCallRecords();
void NxClearCallRecords();

// Cooking: our own stream format for triangle and convex meshes.
bool NxInitCooking(NxUserAllocator* allocator = nullptr, NxUserOutputStream* outputStream = nullptr);
void NxCloseCooking();
// Check the result before using the stream. NxStream has no way to rewind, so give
// createTriangleMesh a stream that starts at the beginning of what was written here.
bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream);
// Its output belongs to createConvexMesh, not to createTriangleMesh.
bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream);

class NxUtilLib {
public:
    // Both helpers just forward to the description and hold no state, so the actors have to be set
    // in desc here too.
    void NxJointDesc_SetGlobalAnchor(NxJointDesc& desc, const NxVec3& wsAnchor) { desc.setGlobalAnchor(wsAnchor); }
    void NxJointDesc_SetGlobalAxis(NxJointDesc& desc, const NxVec3& wsAxis) { desc.setGlobalAxis(wsAxis); }
};
NxUtilLib* NxGetUtilLib();

// ---------------------------------------------------------------- character controllers
class NxBoxController;
class NxCapsuleController;

class NxController {
public:
    // Moves by disp against the shapes of the collision groups in activeGroups,
    // sliding along what it meets, stepping up ledges of at most the step
    // offset and standing on slopes no steeper than the slope limit.
    void move(const NxVec3& disp, NxU32 activeGroups, NxF32 minDist, NxU32& collisionFlags, NxF32 sharpness = 1.0f,
              const NxGroupsMask* groupsMask = nullptr);
    bool setPosition(const NxExtendedVec3& position);
    // Returns a reference, not a copy. Copy the value first to measure how far a move went, or the
    // old and the new position are the same object.
    const NxExtendedVec3& getPosition() const;
    const NxExtendedVec3& getFilteredPosition() const;
    const NxExtendedVec3& getDebugPosition() const;
    // The actor that stands for the controller in the scene. ControllerManager::updateControllers
    // brings it to the controller's position, so call that after moving and before relying on the
    // actor's pose.
    NxActor* getActor() const;
    void setStepOffset(NxF32 offset);
    NxF32 getStepOffset() const;
    void setCollision(bool enabled);
    void setInteraction(NxCCTInteractionFlag flag);
    NxCCTInteractionFlag getInteraction() const;
    // The scene's static shapes changed: cached geometry is dropped.
    void reportSceneChanged();
    // Decides the cast to NxBoxController or NxCapsuleController; there are no is-functions as on
    // shapes.
    NxControllerType getType() const;
    void* getUserData() const { return userData; }

    void* userData = nullptr;
    nx_detail::ControllerImpl* m_impl = nullptr;
};
class NxBoxController : public NxController {
public:
    bool setExtents(const NxVec3& halfExtents);
    const NxVec3& getExtents() const;
};
class NxCapsuleController : public NxController {
public:
    bool setRadius(NxF32 radius);
    NxF32 getRadius() const;
    // A capsule that keeps its centre grows at both ends by half the change: from 1 to 2, the feet
    // go down by 0.5. Move the position up by that amount to keep a figure standing on the ground,
    // and check the result, as the new size can be refused.
    bool setHeight(NxF32 height);
    NxF32 getHeight() const;
};

class ControllerManager {
public:
    // Explicit, so an allocator pointer does not turn into a manager by accident. Without an
    // argument no allocator is given.
    explicit ControllerManager(NxUserAllocator* allocator = nullptr);
    ~ControllerManager();
    // Copying is forbidden because the list is a raw pointer: two managers with the same list
    // would both release the same controllers.
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;
    NxController* createController(NxScene* scene, const NxControllerDesc& desc);
    // The pointer is dead afterwards and indexes may have changed, so do not carry an index for
    // getController across this call.
    void releaseController(NxController& controller);
    NxU32 getNbControllers() const;
    // Valid indexes run from 0 to getNbControllers() - 1.
    NxController* getController(NxU32 index);
    void purgeControllers();
    // Brings every controller's actor to its controller's position.
    void updateControllers();
private:
    NxUserAllocator* m_allocator;
    NxController** m_list = nullptr;
    // m_count entries are in use out of m_capacity allocated ones, so the count stays at or below
    // the capacity and the list has to grow before an entry is added to a full one.
    NxU32 m_count = 0, m_capacity = 0;
};

// Reads the contact stream of a contact report: pairs of shapes, each with
// patches (one normal), each with points.
class NxContactStreamIterator {
public:
    explicit NxContactStreamIterator(NxConstContactStream stream);
    // Stands before the first pair at the start, so it is called before anything is read. The
    // usual walk is three nested loops: goNextPair, inside it goNextPatch, inside that
    // goNextPoint, each running until it returns false. Shapes are read after the first, normals
    // after the second, points after the third.
    bool goNextPair();
    // Index 0 or 1, for the two shapes of the current pair. The order need not match the one a
    // caller has in mind, so compare both.
    NxShape* getShape(NxU32 index) const;
    // The contact reports read shapes and points only: no flag or force is
    // kept for a pair, and nothing of the engine asks.
    NxU16 getShapeFlags() const { return 0; }
    NxU32 getNumPairs() const;
    NxU32 getNumPatches() const;
    NxU32 getNumPatchesRemaining() const;
    bool goNextPatch();
    // Shared by the points of the patch, so read it once per patch. It is a reference, so copy it
    // if it is needed after the walk.
    const NxVec3& getPatchNormal() const;
    NxU32 getNumPoints() const;
    NxU32 getNumPointsRemaining() const;
    bool goNextPoint();
    const NxVec3& getPoint() const;
    // Negative when the shapes overlap at this point: -0.02 means 0.02 deep.
    NxReal getSeparation() const;
    // No feature is known, so this gives the largest 32-bit value instead of 0, which would be a
    // real index.
    NxU32 getFeatureIndex0() const { return 0xffffffff; }
    NxU32 getFeatureIndex1() const { return 0xffffffff; }
    NxReal getPointNormalForce() const { return 0; }
private:
    // Borrowed from the contact pair and not copied, so use the iterator inside the report
    // callback and do not store it.
    const void* m_stream;
    // -1 means before the first element, which is why these are signed: the first step forward
    // arrives at 0.
    NxI32 m_pair = -1, m_patch = -1, m_point = -1;
};
