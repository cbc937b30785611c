// The SDK object, allocation, call recording, maths, descriptions, cooked
// meshes, heightfields and skeletons.
#include "platform/physx/nx_internal.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nx_detail {

namespace {
// Null stands for the C heap. Alloc and Free look at this on each call, so a block has to be freed
// while the allocator that made it is still set.
NxUserAllocator* g_allocator = nullptr;
bool g_forceFailure = false;
bool g_recording = false;
std::vector<NxCallRecord> g_records;
// The one live SDK object: set as the last step of making it and cleared by its release, after
// which a new one can be made.
NxPhysicsSDK* g_sdk = nullptr;

// Bullet's own allocator writes to the block malloc gives it without looking
// at it, so memory running out inside Bullet would end the process. Its
// blocks come from the C++ allocator instead: running out throws, as in the
// stand-in's own containers, and the entries that make things answer it as
// the runtime answers when it cannot make them.
void* BulletAlloc(size_t size)
{
    return ::operator new(size);
}
void BulletFree(void* p)
{
    ::operator delete(p);
}
// The variable exists for its initialiser, which puts the two functions above in place during
// static initialisation. A block Bullet took before the switch would be given back to a different
// heap than it came from.
[[maybe_unused]] const bool g_bulletAllocator = [] {
    btAlignedAllocSetCustom(&BulletAlloc, &BulletFree);
    return true;
}();
}  // namespace

NxUserAllocator* Allocator() { return g_allocator; }
void SetAllocator(NxUserAllocator* a) { g_allocator = a; }

void* Alloc(size_t size)
{
    return g_allocator ? g_allocator->malloc(size) : std::malloc(size);
}

void Free(void* p)
{
    // A user allocator's free is not handed null from here, so it need not cope with it as
    // std::free does.
    if (!p)
        return;
    if (g_allocator)
        g_allocator->free(p);
    else
        std::free(p);
}

void Record(const char* name, NxU32 id, NxReal value)
{
    if (g_recording)
        g_records.push_back({name, id, value});
}

btMatrix3x3 Bt(const NxMat33& m)
{
    // Both sides index by row and then column, and this constructor takes its nine values row by
    // row, so nothing is transposed on the way over or back.
    return btMatrix3x3(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2));
}

NxMat33 Nx(const btMatrix3x3& m)
{
    NxMat33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = m[i][j];
    return r;
}

btTransform Bt(const NxMat34& m) { return btTransform(Bt(m.M), Bt(m.t)); }
NxMat34 Nx(const btTransform& t) { return NxMat34(Nx(t.getBasis()), Nx(t.getOrigin())); }

// Makes the Bullet side of a triangle mesh; a convex mesh, or one without triangles, keeps just
// its plain arrays. Bullet is given pointers into the two vectors and copies nothing, so this has
// to run after the last push_back: a later reallocation would leave the shape reading freed
// memory.
void MeshData::build()
{
    if (convex || triangles.empty())
        return;
    // Counts are in whole triangles and vertices, strides in bytes: 12 indices make 4 triangles,
    // 12 bytes apart. Bullet wants signed indices; the cast is harmless because Uncook holds each
    // index below the vertex count, itself at most 1,048,576.
    array = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(triangles.size() / 3), reinterpret_cast<int*>(triangles.data()), 3 * sizeof(NxU32),
        static_cast<int>(vertices.size() / 3), vertices.data(), 3 * sizeof(float));
    // The shape refers to the array object, so the array must outlive it. The true asks for
    // Bullet's quantised, smaller tree nodes.
    bvh = std::make_unique<btBvhTriangleMeshShape>(array.get(), true);
}

}  // namespace nx_detail

using namespace nx_detail;

// ---------------------------------------------------------------- maths
NxReal NxVec3::magnitude() const { return std::sqrt(magnitudeSquared()); }

// Returns the length from before the division: (3, 0, 4) becomes (0.6, 0, 0.8) and gives 5. A zero
// vector is left as it is and gives 0, so the caller can tell that there was no direction.
NxReal NxVec3::normalize()
{
    NxReal m = magnitude();
    if (m > 0) {
        x /= m;
        y /= m;
        z /= m;
    }
    return m;
}

void NxMat33::id() { *this = NxMat33(); }
void NxMat33::zero()
{
    for (auto& r : m)
        for (auto& c : r)
            c = 0;
}
void NxMat33::setRowMajor(const NxReal* p)
{
    // Here p[1] lands in row 0, column 1; in setColumnMajor it lands in row 1, column 0. Reading
    // the same nine numbers with the wrong one of the two gives the transpose, which for a
    // rotation is its inverse.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = p[r * 3 + c];
}
void NxMat33::getRowMajor(NxReal* p) const
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p[r * 3 + c] = m[r][c];
}
void NxMat33::setColumnMajor(const NxReal* p)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = p[c * 3 + r];
}
void NxMat33::getColumnMajor(NxReal* p) const
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p[c * 3 + r] = m[r][c];
}
// Bullet divides by the squared length while converting, so q need not be of unit length, but it
// must not be zero.
void NxMat33::fromQuat(const NxQuat& q) { *this = Nx(btMatrix3x3(btQuaternion(q.x, q.y, q.z, q.w))); }
void NxMat33::toQuat(NxQuat& q) const
{
    btQuaternion b;
    // The conversion takes the matrix for a pure rotation; with scale or mirroring in it the
    // quaternion does not describe the matrix.
    Bt(*this).getRotation(b);
    q = NxQuat(b.x(), b.y(), b.z(), b.w());
}
NxVec3 NxMat33::operator*(const NxVec3& v) const
{
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}
NxMat33 NxMat33::operator*(const NxMat33& o) const
{
    NxMat33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
    return r;
}
NxMat33 NxMat33::transposed() const
{
    NxMat33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[j][i];
    return r;
}
// Undoes p' = M p + t as p = Mt p' - Mt t, where Mt is the transpose. That is the inverse just as
// long as M is a pure rotation, since its transpose then undoes it. With M the identity and t =
// (1, 2, 3), the result moves by (-1, -2, -3).
NxMat34 NxMat34::inverseRT() const
{
    NxMat33 rt = M.transposed();
    return {rt, -(rt * t)};
}

// ---------------------------------------------------------------- descriptions
bool NxMaterialDesc::isValid() const
{
    if (dynamicFriction < 0 || staticFriction < 0 || restitution < 0 || restitution > 1)
        return false;
    // The second pair of frictions counts just when the material is anisotropic; otherwise its
    // values are ignored, even negative ones.
    if ((flags & NX_MF_ANISOTROPIC) && (dynamicFrictionV < 0 || staticFrictionV < 0))
        return false;
    return frictionCombineMode <= NX_CM_MAX && restitutionCombineMode <= NX_CM_MAX;
}

// Copies exactly the fields listed, and whatever is not listed keeps the target's own value. A
// field added to the base description has to be added here too, or copies will silently lack it.
NxShapeDesc& NxShapeDesc::operator=(const NxShapeDesc& o)
{
    localPose = o.localPose;
    shapeFlags = o.shapeFlags;
    group = o.group;
    materialIndex = o.materialIndex;
    ccdSkeleton = o.ccdSkeleton;
    density = o.density;
    mass = o.mass;
    skinWidth = o.skinWidth;
    userData = o.userData;
    name = o.name;
    groupsMask = o.groupsMask;
    return *this;
}

bool NxShapeDesc::isValid() const
{
    if (group >= 32)
        return false;
    // A negative mass leaves the mass to the density, which must then be above zero: mass -1 with
    // density 0 is refused, mass -1 with density 1 passes, and so does mass 0 with density 0.
    if (mass < 0 && density <= 0)
        return false;
    return std::isfinite(localPose.t.x) && std::isfinite(localPose.t.y) && std::isfinite(localPose.t.z);
}
bool NxPlaneShapeDesc::isValid() const { return normal.magnitudeSquared() > 0 && NxShapeDesc::isValid(); }
bool NxSphereShapeDesc::isValid() const { return radius > 0 && NxShapeDesc::isValid(); }
bool NxBoxShapeDesc::isValid() const
{
    return dimensions.x >= 0 && dimensions.y >= 0 && dimensions.z >= 0 && NxShapeDesc::isValid();
}
bool NxCapsuleShapeDesc::isValid() const { return radius > 0 && height >= 0 && NxShapeDesc::isValid(); }
bool NxConvexShapeDesc::isValid() const { return meshData && NxShapeDesc::isValid(); }
bool NxTriangleMeshShapeDesc::isValid() const { return meshData && NxShapeDesc::isValid(); }
bool NxHeightFieldShapeDesc::isValid() const
{
    // Row and column scales may be negative, which mirrors the field along that axis; zero would
    // flatten it to nothing. The height scale has to be positive.
    return heightField && heightScale > 0 && rowScale != 0 && columnScale != 0 && NxShapeDesc::isValid();
}

bool NxBodyDesc::isValid() const
{
    // Mass 0 passes here because the body alone cannot tell whether shapes and a density will
    // supply it; NxActorDesc::isValid settles that.
    if (mass < 0 || wakeUpCounter < 0 || linearDamping < 0 || angularDamping < 0 || solverIterationCount < 1)
        return false;
    if (mass > 0 && (massSpaceInertia.x < 0 || massSpaceInertia.y < 0 || massSpaceInertia.z < 0))
        return false;
    return true;
}

bool NxActorDesc::isValid() const
{
    // The count is checked before the loops below use it to index the shapes array.
    if (density < 0 || nbShapes > MaxShapes)
        return false;
    for (NxU32 i = 0; i < nbShapes; ++i)
        if (!shapes[i] || !shapes[i]->isValid())
            return false;
    // Without a body the actor is static, and the limits on mass and on kinds of shape further
    // down do not apply to it.
    if (!body)
        return true;
    if (!body->isValid())
        return false;
    // A body needs a mass, from the description or from its shapes.
    if (body->mass == 0 && (density == 0 || nbShapes == 0))
        return false;
    // Planes, triangle meshes and heightfields are surfaces without a volume to take mass from, so
    // an actor with a body may not have them; convex meshes are allowed.
    for (NxU32 i = 0; i < nbShapes; ++i)
        if (shapes[i]->getType() == NX_SHAPE_PLANE || shapes[i]->getType() == NX_SHAPE_MESH ||
            shapes[i]->getType() == NX_SHAPE_HEIGHTFIELD)
            return false;
    return true;
}

bool NxSceneDesc::isValid() const { return maxTimestep > 0 && maxIter >= 1; }

bool NxSimpleTriangleMesh::isValid() const
{
    // Twelve bytes are one point of three 32-bit floats. Likewise a triangle needs at least 6
    // bytes with 16-bit indices and 12 with 32-bit ones; larger strides let the data sit inside
    // bigger records. A mesh with no triangles passes here, and NxCookTriangleMesh turns it away
    // itself.
    if (numVertices == 0 || !points || pointStrideBytes < 12)
        return false;
    if (numTriangles && (!triangles || triangleStrideBytes < ((flags & NX_MF_16_BIT_INDICES) ? 6u : 12u)))
        return false;
    return true;
}

// Four points are the fewest that can enclose a volume. Triangles are optional for a convex mesh,
// and their indices are left for Cook to check.
bool NxConvexMeshDesc::isValid() const { return numVertices >= 4 && points && pointStrideBytes >= 12; }

bool NxHeightFieldDesc::isValid() const
{
    // Two rows and two columns make the smallest field with a cell in it. The upper limit allows
    // 4096 * 4096 = 16,777,216 samples, which keeps the byte count in saveCells well inside 32
    // bits.
    return nbRows >= 2 && nbColumns >= 2 && format == NX_HF_S16_TM && samples && sampleStride >= 4 &&
           nbRows <= 4096 && nbColumns <= 4096;
}

bool NxControllerDesc::isValid() const
{
    return slopeLimit >= 0 && stepOffset >= 0 && skinWidth >= 0 && upDirection <= NX_Z;
}
bool NxBoxControllerDesc::isValid() const
{
    return extents.x > 0 && extents.y > 0 && extents.z > 0 && NxControllerDesc::isValid();
}
bool NxCapsuleControllerDesc::isValid() const { return radius > 0 && height > 0 && NxControllerDesc::isValid(); }

// ---------------------------------------------------------------- SDK
struct NxPhysicsSDK::Impl {
    NxUserAllocator* allocator = nullptr;
    NxUserOutputStream* output = nullptr;  // hears why a cooked stream was refused
    NxReal params[NX_PARAMS_NUM_VALUES] = {};
    // Scenes made by createScene and not yet released; release destroys them before the cooked
    // objects below.
    std::vector<NxScene*> scenes;
    // Cooked objects still held when the SDK goes are freed with it.
    std::vector<NxTriangleMesh*> meshes;
    std::vector<NxConvexMesh*> convexes;
    std::vector<NxHeightField*> fields;
    std::vector<NxCCDSkeleton*> skeletons;
};

namespace {
// Looks for the address without touching what it points at. False means this SDK does not hold the
// object, and the release methods then leave it alone, so the lists double as the record of
// ownership.
template <class T>
bool Untrack(std::vector<T*>& v, T* p)
{
    auto it = std::find(v.begin(), v.end(), p);
    if (it == v.end())
        return false;
    v.erase(it);
    return true;
}
}  // namespace

namespace {
// Shape pairs inside compounds are filtered here: both Bullet shapes carry
// their runtime shape.
bool ChildPairFilter(const btCollisionShape* a, const btCollisionShape* b)
{
    ShapeImpl* sa = ShapeOf(a);
    ShapeImpl* sb = ShapeOf(b);
    // True lets Bullet go on with the pair. A shape that is not tied to a runtime shape with an
    // actor has no filter rules to ask, so its pairs go through.
    if (!sa || !sb || !sa->actor || !sb->actor)
        return true;
    // Asks the first shape's scene for both, which relies on the two actors being in the same
    // scene.
    return sa->actor->scene->ShapesCollide(sa, sb);
}
}  // namespace

void NxForceCreateFailure(bool fail) { g_forceFailure = fail; }

NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator, NxUserOutputStream* output,
                                 const NxPhysicsSDKDesc&, NxSDKCreateError* errorCode)
{
    Record("NxCreatePhysicsSDK", sdkVersion);
    auto fail = [&](NxSDKCreateError e) -> NxPhysicsSDK* {
        if (errorCode)
            *errorCode = e;
        return nullptr;
    };
    // The forced failure is tested first, so it also takes effect while an SDK exists. The version
    // comes next: a wrong one is refused even when there is an object that could be handed out.
    if (g_forceFailure)
        return fail(NXCE_PHYSX_NOT_FOUND);
    if (sdkVersion != NX_PHYSICS_SDK_VERSION)
        return fail(NXCE_WRONG_VERSION);
    // The allocator and output stream of this later call are not taken up; those of the first call
    // stay in use.
    if (g_sdk)
        return g_sdk;  // one per process, as the runtime hands out
    // Must come before the first New, so that what is made here is taken from the same allocator
    // that release will give it back to.
    SetAllocator(allocator);
    auto* sdk = New<NxPhysicsSDK>();
    sdk->m_impl = New<NxPhysicsSDK::Impl>();
    sdk->m_impl->allocator = allocator;
    sdk->m_impl->output = output;
    // Parameters not named here stay at the zero the array starts with. The sleep thresholds are
    // stored squared, so 0.15 is kept as 0.0225 and 0.14 as 0.0196.
    NxReal* p = sdk->m_impl->params;
    p[NX_SKIN_WIDTH] = 0.025f;
    p[NX_DEFAULT_SLEEP_LIN_VEL_SQUARED] = 0.15f * 0.15f;
    p[NX_DEFAULT_SLEEP_ANG_VEL_SQUARED] = 0.14f * 0.14f;
    p[NX_BOUNCE_THRESHOLD] = -2.0f;
    p[NX_DYN_FRICT_SCALING] = 1.0f;
    p[NX_STA_FRICT_SCALING] = 1.0f;
    p[NX_MAX_ANGULAR_VELOCITY] = 7.0f;
    p[NX_ADAPTIVE_FORCE] = 1.0f;
    // Bullet keeps these as two global pointers, one for a compound against a single shape and one
    // for two compounds. Both need the filter, or children of one kind of pair would skip the
    // collision rules.
    gCompoundChildShapePairCallback = ChildPairFilter;
    gCompoundCompoundChildShapePairCallback = ChildPairFilter;
    g_sdk = sdk;
    if (errorCode)
        *errorCode = NXCE_NO_ERROR;
    return sdk;
}

void NxPhysicsSDK::release()
{
    Record("NxPhysicsSDK::release");
    // Scenes go first, since shapes in them may still use the meshes and fields freed below. Each
    // of these calls takes its object off the list, and that is what ends the loops.
    while (!m_impl->scenes.empty())
        releaseScene(*m_impl->scenes.back());
    while (!m_impl->meshes.empty())
        releaseTriangleMesh(*m_impl->meshes.back());
    while (!m_impl->convexes.empty())
        releaseConvexMesh(*m_impl->convexes.back());
    while (!m_impl->fields.empty())
        releaseHeightField(*m_impl->fields.back());
    while (!m_impl->skeletons.empty())
        releaseCCDSkeleton(*m_impl->skeletons.back());
    gCompoundChildShapePairCallback = nullptr;
    gCompoundCompoundChildShapePairCallback = nullptr;
    if (g_sdk == this)
        g_sdk = nullptr;
    // The order matters: m_impl is reached through this object, so it goes first, and the
    // allocator is reset last because both deletes still need it. Nothing after Delete(this) may
    // touch a member.
    Delete(m_impl);
    Delete(this);
    SetAllocator(nullptr);
}

bool NxPhysicsSDK::setParameter(NxParameter p, NxReal value)
{
    Record("setParameter", p, value);
    // The call is recorded before this check, so a refused parameter still shows up in the
    // records.
    if (p < 0 || p >= NX_PARAMS_NUM_VALUES)
        return false;
    m_impl->params[p] = value;
    return true;
}

NxReal NxPhysicsSDK::getParameter(NxParameter p) const
{
    // An unknown parameter reads as 0, which looks the same as a known one whose value is 0.
    return p >= 0 && p < NX_PARAMS_NUM_VALUES ? m_impl->params[p] : 0;
}

NxU32 NxPhysicsSDK::getNbScenes() const { return static_cast<NxU32>(m_impl->scenes.size()); }
NxUserAllocator& NxPhysicsSDK::getAllocator() const { return *m_impl->allocator; }

NxScene* NxPhysicsSDK::createScene(const NxSceneDesc& desc)
{
    Record("createScene");
    if (!desc.isValid())
        return nullptr;
    NxScene* s = CreateScene(this, desc);
    // A scene that could not be made is not listed, so the list holds no nulls for release to trip
    // over.
    if (s)
        m_impl->scenes.push_back(s);
    return s;
}

void NxPhysicsSDK::releaseScene(NxScene& scene)
{
    Record("releaseScene");
    auto& v = m_impl->scenes;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == &scene) {
            // Taken off the list before it is destroyed, so the list does not name a dead scene at
            // any point. The erase shifts the entries, hence the return straight after; a scene
            // that is not listed is ignored.
            v.erase(v.begin() + static_cast<long>(i));
            DestroyScene(&scene);
            return;
        }
}

// ---------------------------------------------------------------- cooking
// Cooked stream: "KCMS", then 32-bit words: version 1, kind (0 triangles,
// 1 convex), vertex count, triangle count, flags (bit 0: per-triangle
// materials), the vertices (3 f32 each), the triangles (3 u32 each), the
// materials (one word each) when flagged; after every 256 of these words and
// after the last one comes a check word (a running checksum of all words so
// far), then "SMCK". A stream that ends early reads as zeros, which fail the
// next check word: a damaged stream makes no mesh, and reading stops within
// 256 words of the damage.
namespace {
constexpr NxU32 kMagic = 0x534D434Bu;    // "KCMS" little-endian
constexpr NxU32 kTrailer = 0x4B434D53u;  // "SMCK"
// The two limits also keep the 32-bit sums in Uncook from wrapping: three times them is 3,145,728
// and 6,291,456.
constexpr NxU32 kMaxVertices = 1u << 20;
constexpr NxU32 kMaxTriangles = 1u << 21;
// Part of the stream format: Writer and Reader both place their check words by it, so streams
// cooked with another value would no longer load.
constexpr NxU32 kBlockWords = 256;
// Guards cooking alone; loading a cooked stream does not look at it. It is a flag and not a count,
// so one NxCloseCooking ends cooking however often NxInitCooking was called.
bool g_cooking = false;

// A 32-bit FNV-1a hash taken over the four bytes of each word, lowest byte first. The shifts make
// the result independent of the machine's byte order, and the multiplication is meant to wrap.
struct Sum {
    NxU32 v = 2166136261u;
    void add(NxU32 w)
    {
        for (int i = 0; i < 4; ++i) {
            v ^= (w >> (8 * i)) & 0xFF;
            v *= 16777619u;
        }
    }
};

struct Writer {
    explicit Writer(NxStream& o) : out(o) {}
    NxStream& out;
    Sum sum;
    NxU32 n = 0;
    void put(NxU32 w)
    {
        out.storeDword(w);
        sum.add(w);
        // Check words are neither counted nor hashed. With 100 vertices the stream has 5 head
        // words and 300 floats, so the first check word follows the 256th word, which is the y of
        // vertex 83 counting from 0.
        if (++n % kBlockWords == 0)
            out.storeDword(sum.v);
    }
    void finish()
    {
        // Written even when the last word completed a block, in which case the same sum stands
        // there twice; Reader::finish expects it that way.
        out.storeDword(sum.v);
        out.storeDword(kTrailer);
    }
};

struct Reader {
    explicit Reader(const NxStream& i) : in(i) {}
    const NxStream& in;
    Sum sum;
    NxU32 n = 0;
    bool bad = false;
    // Mirror of Writer::put: it has to be called once for each word put there, in the same order,
    // or the check words are read as data. A mismatch sets bad for good, while the word itself is
    // still returned, so callers must look at bad before trusting it.
    NxU32 get()
    {
        NxU32 w = in.readDword();
        sum.add(w);
        if (++n % kBlockWords == 0 && in.readDword() != sum.v)
            bad = true;
        return w;
    }
    bool finish() { return !bad && in.readDword() == sum.v && in.readDword() == kTrailer; }
};

// Copies the bits unchanged, so a float comes back from the stream exactly as it went in, negative
// zero included.
NxU32 FloatBits(NxF32 f)
{
    NxU32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A triangle mesh none of whose triangles has an area gives nothing to
// collide with, so it is not a mesh: the cooker refuses it and so does the
// load. The sides are taken in double, where floats' differences and their
// products keep being nonzero when they are.
template <class Point, class Index>
bool SomeTriangleHasArea(NxU32 nt, Point point, Index index)
{
    // Two sides of a triangle span an area when their cross product is not zero, tested here one
    // component at a time. For (0,0,0), (1,0,0), (2,0,0) both products agree in each component, so
    // there is none; with (0,1,0) as third point the last test compares 1 with 0 and succeeds. One
    // such triangle is enough, and no triangles at all gives false.
    for (NxU32 i = 0; i < nt; ++i) {
        const std::array<double, 3> p0 = point(index(i, 0)), p1 = point(index(i, 1)), p2 = point(index(i, 2));
        const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        if (a[1] * b[2] != a[2] * b[1] || a[2] * b[0] != a[0] * b[2] || a[0] * b[1] != a[1] * b[0])
            return true;
    }
    return false;
}

bool Cook(NxU32 kind, NxU32 nv, const void* points, NxU32 pstride, NxU32 nt, const void* tris, NxU32 tstride,
          bool bits16, const void* mats, NxU32 mstride, NxStream& out)
{
    if (!g_cooking || nv == 0 || nv > kMaxVertices || nt > kMaxTriangles || !points)
        return false;
    // Every index is checked before anything is written.
    const auto* tb = static_cast<const NxU8*>(tris);
    // Reads corner k of triangle i with memcpy, as the caller's stride need not keep the numbers
    // aligned. With 16-bit indices and a stride of 6, corner 1 of triangle 2 is at byte 14. Short
    // indices are widened, so the stream holds 32-bit ones in either case.
    auto index = [&](NxU32 i, int k) {
        NxU32 idx;
        if (bits16) {
            NxU16 s;
            std::memcpy(&s, tb + static_cast<size_t>(i) * tstride + k * 2, 2);
            idx = s;
        } else {
            std::memcpy(&idx, tb + static_cast<size_t>(i) * tstride + k * 4, 4);
        }
        return idx;
    };
    for (NxU32 i = 0; i < nt; ++i)
        for (int k = 0; k < 3; ++k)
            if (index(i, k) >= nv)
                return false;
    // So are the points: the loader refuses a stream with a point that is
    // not finite, and what is cooked must load.
    const auto* pb = static_cast<const NxU8*>(points);
    auto point = [&](NxU32 i) {
        NxF32 f[3];
        std::memcpy(f, pb + static_cast<size_t>(i) * pstride, 12);
        return std::array<double, 3>{f[0], f[1], f[2]};
    };
    for (NxU32 i = 0; i < nv; ++i)
        for (double x : point(i))
            if (!std::isfinite(x))
                return false;
    // Convex meshes are exempt because they may come without triangles.
    if (kind == 0 && !SomeTriangleHasArea(nt, point, index))
        return false;
    // The refusals all lie above this line, so a mesh that is turned away leaves the caller's
    // stream untouched. The mark is stored past the Writer and is therefore not part of the sum or
    // the word count.
    out.storeDword(kMagic);
    Writer w(out);
    // These five words must stay in the order in which Uncook reads them.
    w.put(1);
    w.put(kind);
    w.put(nv);
    w.put(nt);
    w.put(mats ? 1u : 0u);
    for (NxU32 i = 0; i < nv; ++i) {
        NxF32 f[3];
        std::memcpy(f, pb + static_cast<size_t>(i) * pstride, 12);
        for (NxF32 x : f)
            w.put(FloatBits(x));
    }
    for (NxU32 i = 0; i < nt; ++i)
        for (int k = 0; k < 3; ++k)
            w.put(index(i, k));
    if (mats) {
        const auto* mb = static_cast<const NxU8*>(mats);
        for (NxU32 i = 0; i < nt; ++i) {
            NxU16 m;
            std::memcpy(&m, mb + static_cast<size_t>(i) * mstride, 2);
            w.put(m);
        }
    }
    w.finish();
    return true;
}

// Reads a cooked stream; null on any damage, with *why saying what it was.
MeshData* Uncook(const NxStream& in, NxU32 wantKind, const char** why)
{
    auto refuse = [why](const char* text) -> MeshData* {
        *why = text;
        return nullptr;
    };
    if (in.readDword() != kMagic)
        return refuse("not a cooked mesh (its first word is not the mark)");
    Reader r(in);
    // Initialisers in one declaration run from left to right, so the words are taken in stream
    // order. As arguments of a single call they would have no such order.
    NxU32 version = r.get(), kind = r.get(), nv = r.get(), nt = r.get(), flags = r.get();
    if (r.bad)
        return refuse("its head fails its checksum");
    if (version != 1)
        return refuse("a version other than 1");
    if (kind != wantKind)
        return refuse(wantKind == 0 ? "a convex mesh, not a triangle mesh" : "a triangle mesh, not a convex mesh");
    if (nv == 0 || nv > kMaxVertices)
        return refuse("no vertices, or more than a mesh may hold");
    if (nt > kMaxTriangles)
        return refuse("more triangles than a mesh may hold");
    if (flags > 1)
        return refuse("flags it does not know");
    // Only the triangle kind needs triangles; a convex mesh may be points alone.
    if (kind == 0 && nt == 0)
        return refuse("a triangle mesh without triangles");
    auto* m = TryNew<MeshData>();
    if (!m)
        return refuse("no memory for the mesh");
    m->convex = kind == 1;
    const char* damage = nullptr;
    // The arrays grow with what was read, so a count the data does not back
    // costs no more than the data itself.
    for (NxU32 i = 0; !damage && i < nv * 3u; ++i) {
        NxU32 w = r.get();
        float f;
        std::memcpy(&f, &w, 4);
        // A check word comes at most every 256 words, so each value is also tested by itself as it
        // arrives. A damaged value is still pushed, but the loops stop at once and the mesh is
        // deleted below.
        if (r.bad || !std::isfinite(f))
            damage = "a vertex that fails its checksum or is not finite";
        m->vertices.push_back(f);
    }
    for (NxU32 i = 0; !damage && i < nt * 3u; ++i) {
        NxU32 t = r.get();
        // The range test keeps the area check below, and Bullet after it, from reading past the
        // vertices.
        if (r.bad || t >= nv)
            damage = "a triangle that fails its checksum or names a vertex past the last";
        m->triangles.push_back(t);
    }
    for (NxU32 i = 0; !damage && (flags & 1) && i < nt; ++i) {
        NxU32 w = r.get();
        if (r.bad || w > 0xFFFF)
            damage = "a material that fails its checksum or is above 65535";
        m->materials.push_back(static_cast<NxMaterialIndex>(w));
    }
    if (!damage && !r.finish())
        damage = "its end fails its checksum or its closing mark";
    auto point = [&](NxU32 i) {
        return std::array<double, 3>{m->vertices[3 * i], m->vertices[3 * i + 1], m->vertices[3 * i + 2]};
    };
    auto index = [&](NxU32 i, int k) { return m->triangles[3 * i + k]; };
    // Damage is tested first because the two lambdas index the arrays without checks and need them
    // to be complete.
    if (!damage && kind == 0 && !SomeTriangleHasArea(nt, point, index))
        damage = "no triangle with any area";
    // The damage paths meet here, so the half-filled mesh is freed in one place.
    if (damage) {
        Delete(m);
        return refuse(damage);
    }
    m->build();
    return m;
}
}  // namespace

bool NxInitCooking(NxUserAllocator*, NxUserOutputStream*)
{
    Record("NxInitCooking");
    g_cooking = true;
    return true;
}

void NxCloseCooking()
{
    Record("NxCloseCooking");
    g_cooking = false;
}

bool NxCookTriangleMesh(const NxTriangleMeshDesc& d, NxStream& stream)
{
    if (!d.isValid() || d.numTriangles == 0)
        return false;
    return Cook(0, d.numVertices, d.points, d.pointStrideBytes, d.numTriangles, d.triangles, d.triangleStrideBytes,
                (d.flags & NX_MF_16_BIT_INDICES) != 0, d.materialIndices,
                d.materialIndexStride ? d.materialIndexStride : 2, stream);
}

bool NxCookConvexMesh(const NxConvexMeshDesc& d, NxStream& stream)
{
    if (!d.isValid())
        return false;
    // Without a triangle array the count is passed as 0, whatever the description says, so Cook
    // does not read through the null pointer. A convex mesh has no materials per triangle.
    return Cook(1, d.numVertices, d.points, d.pointStrideBytes, d.triangles ? d.numTriangles : 0, d.triangles,
                d.triangleStrideBytes, (d.flags & NX_CF_16_BIT_INDICES) != 0, nullptr, 0, stream);
}

namespace {
// The runtime answers null; whoever gave it an output stream hears why.
void ReportRefusal(NxUserOutputStream* output, const char* what, const char* why)
{
    if (!output)
        return;
    char text[160];
    // Text that does not fit is cut off at 159 characters and still ends in a zero.
    std::snprintf(text, sizeof text, "cooked %s refused: %s", what, why);
    output->reportError(NX_ERROR_INVALID_DATA, text, __FILE__, __LINE__);
}
}  // namespace

NxTriangleMesh* NxPhysicsSDK::createTriangleMesh(const NxStream& stream)
{
    Record("createTriangleMesh");
    const char* why = nullptr;
    // Each refusal sets why before giving null, so the report has a reason to show. On success the
    // data belongs to the new mesh and is freed by releaseTriangleMesh.
    MeshData* d = Uncook(stream, 0, &why);
    if (!d) {
        ReportRefusal(m_impl->output, "triangle mesh", why);
        return nullptr;
    }
    auto* m = New<NxTriangleMesh>();
    m->m_data = d;
    m_impl->meshes.push_back(m);
    return m;
}

void NxPhysicsSDK::releaseTriangleMesh(NxTriangleMesh& mesh)
{
    Record("releaseTriangleMesh");
    // Comes before the deletes, so a mesh this SDK does not hold is left alone. The reference
    // count is not consulted.
    if (!Untrack(m_impl->meshes, &mesh))
        return;
    Delete(mesh.m_data);
    Delete(&mesh);
}

NxConvexMesh* NxPhysicsSDK::createConvexMesh(const NxStream& stream)
{
    Record("createConvexMesh");
    const char* why = nullptr;
    MeshData* d = Uncook(stream, 1, &why);
    if (!d) {
        ReportRefusal(m_impl->output, "convex mesh", why);
        return nullptr;
    }
    auto* m = New<NxConvexMesh>();
    m->m_data = d;
    m_impl->convexes.push_back(m);
    return m;
}

void NxPhysicsSDK::releaseConvexMesh(NxConvexMesh& mesh)
{
    Record("releaseConvexMesh");
    if (!Untrack(m_impl->convexes, &mesh))
        return;
    Delete(mesh.m_data);
    Delete(&mesh);
}

NxHeightField* NxPhysicsSDK::createHeightField(const NxHeightFieldDesc& desc)
{
    Record("createHeightField");
    if (!desc.isValid())
        return nullptr;
    auto* d = New<HeightFieldData>();
    d->rows = desc.nbRows;
    d->columns = desc.nbColumns;
    d->thickness = desc.thickness;
    // Widened before multiplying; samples are stored row by row, which is how getHeight finds them
    // again.
    d->samples.resize(static_cast<size_t>(desc.nbRows) * desc.nbColumns);
    const auto* p = static_cast<const NxU8*>(desc.samples);
    // The caller's stride may be larger than a sample, so they are picked out one at a time and
    // packed tightly here.
    for (size_t i = 0; i < d->samples.size(); ++i)
        std::memcpy(&d->samples[i], p + i * desc.sampleStride, sizeof(NxHeightFieldSample));
    auto* hf = New<NxHeightField>();
    hf->m_data = d;
    m_impl->fields.push_back(hf);
    return hf;
}

void NxPhysicsSDK::releaseHeightField(NxHeightField& hf)
{
    Record("releaseHeightField");
    if (!Untrack(m_impl->fields, &hf))
        return;
    Delete(hf.m_data);
    Delete(&hf);
}

NxCCDSkeleton* NxPhysicsSDK::createCCDSkeleton(const NxSimpleTriangleMesh& mesh)
{
    Record("createCCDSkeleton");
    if (mesh.numVertices == 0 || !mesh.points)
        return nullptr;
    // The skeleton is given the two counts and none of the points, so the caller's mesh arrays are
    // not needed afterwards.
    NxCCDSkeleton* k = New<NxCCDSkeleton>(mesh.numVertices, mesh.numTriangles);
    m_impl->skeletons.push_back(k);
    return k;
}

void NxPhysicsSDK::releaseCCDSkeleton(NxCCDSkeleton& skel)
{
    Record("releaseCCDSkeleton");
    if (!Untrack(m_impl->skeletons, &skel))
        return;
    Delete(&skel);
}

// The first argument is ignored, as a mesh has a single part. Counts are of whole elements: 12
// stored indices are 4 triangles.
NxU32 NxTriangleMesh::getCount(NxU32, NxInternalArray a) const
{
    if (a == NX_ARRAY_TRIANGLES)
        return static_cast<NxU32>(m_data->triangles.size() / 3);
    if (a == NX_ARRAY_VERTICES)
        return static_cast<NxU32>(m_data->vertices.size() / 3);
    return 0;
}
const void* NxTriangleMesh::getBase(NxU32, NxInternalArray a) const
{
    // Points into the mesh's own vector, so it holds until the mesh is released.
    if (a == NX_ARRAY_TRIANGLES)
        return m_data->triangles.data();
    if (a == NX_ARRAY_VERTICES)
        return m_data->vertices.data();
    return nullptr;
}
NxU32 NxTriangleMesh::getStride(NxU32, NxInternalArray a) const
{
    return a == NX_ARRAY_TRIANGLES ? 3 * sizeof(NxU32) : a == NX_ARRAY_VERTICES ? 3 * sizeof(float) : 0;
}
NxMaterialIndex NxTriangleMesh::getTriangleMaterial(NxU32 t) const
{
    // 0xFFFF answers both for a triangle past the end and for a mesh cooked without materials.
    return t < m_data->materials.size() ? m_data->materials[t] : 0xFFFF;
}
NxU32 NxTriangleMesh::getReferenceCount() const { return m_data->references; }

NxU32 NxConvexMesh::getCount(NxU32, NxInternalArray a) const
{
    if (a == NX_ARRAY_TRIANGLES)
        return static_cast<NxU32>(m_data->triangles.size() / 3);
    if (a == NX_ARRAY_VERTICES)
        return static_cast<NxU32>(m_data->vertices.size() / 3);
    return 0;
}
const void* NxConvexMesh::getBase(NxU32, NxInternalArray a) const
{
    // An empty vector's data() need not be null, so a convex mesh without triangles is given null
    // explicitly.
    if (a == NX_ARRAY_TRIANGLES)
        return m_data->triangles.empty() ? nullptr : m_data->triangles.data();
    if (a == NX_ARRAY_VERTICES)
        return m_data->vertices.data();
    return nullptr;
}
NxU32 NxConvexMesh::getStride(NxU32, NxInternalArray a) const
{
    return a == NX_ARRAY_TRIANGLES ? 3 * sizeof(NxU32) : a == NX_ARRAY_VERTICES ? 3 * sizeof(float) : 0;
}
NxU32 NxConvexMesh::getReferenceCount() const { return m_data->references; }

NxU32 NxHeightField::getNbRows() const { return m_data->rows; }
NxU32 NxHeightField::getNbColumns() const { return m_data->columns; }
NxReal NxHeightField::getThickness() const { return m_data->thickness; }
NxU32 NxHeightField::getReferenceCount() const { return m_data->references; }
NxReal NxHeightField::getHeight(NxU32 r, NxU32 c) const
{
    // Outside the field the height reads as 0. Inside, it is the stored sample without any scale:
    // with 5 columns, row 2, column 3 is sample 13.
    if (r >= m_data->rows || c >= m_data->columns)
        return 0;
    return m_data->samples[static_cast<size_t>(r) * m_data->columns + c].height;
}
NxU32 NxHeightField::saveCells(void* dest, NxU32 size) const
{
    NxU32 bytes = static_cast<NxU32>(m_data->samples.size() * sizeof(NxHeightFieldSample));
    // A short buffer gets as many whole samples as fit: with 4-byte samples, a size of 10 is cut
    // to 8. The caller learns from the result how much was written.
    if (size < bytes)
        bytes = size - size % sizeof(NxHeightFieldSample);
    std::memcpy(dest, m_data->samples.data(), bytes);
    return bytes;
}

// ---------------------------------------------------------------- recording and utilities
void NxSetCallRecording(bool on) { g_recording = on; }
NxU32 NxGetCallRecordCount() { return static_cast<NxU32>(g_records.size()); }
// Points into the vector itself, so the next recorded call or a clear can make it invalid; switch
// recording off or copy the records before reading them.
const NxCallRecord* NxGetCallRecords() { return g_records.data(); }
void NxClearCallRecords() { g_records.clear(); }

NxUtilLib* NxGetUtilLib()
{
    // Made on the first call and kept until the program ends, so callers share one object and must
    // not delete it.
    static NxUtilLib lib;
    return &lib;
}
