/*
 * Serialises physics records field by field into byte payloads, which the Entry functions hand to
 * MakeEntry. A description nests: the configuration count, then for each configuration its counts
 * and flags, bodies, shapes and joints, with the joints' limits and most scalars narrowed by
 * FloatToHalf. Meshes take another path: their points are flattened, given to the cooker and
 * collected by a memory stream whose stores all end in one append.
 */
#include "tools/lib/physics_writer.h"

#include "platform/physx/physx.h"

#include <bit>
#include <cstring>

namespace KovaTools {

// Rebiases the exponent from 127 to 15 and keeps the top 10 of the 23 mantissa bits. 1.0f has
// exponent field 127, so e is 15 and the result 0x3C00; -1000.0f gives e 24 and 0xE3D0.
std::uint16_t FloatToHalf(float f)
{
    const std::uint32_t u = std::bit_cast<std::uint32_t>(f);
    const std::uint32_t sign = (u >> 16) & 0x8000u;
    const std::int32_t e = static_cast<std::int32_t>((u >> 23) & 0xFF) - 127 + 15;
    const std::uint32_t m = u & 0x7FFFFFu;
    // A NaN of whatever payload becomes 0x7E00 plus the sign; shifting its mantissa instead could
    // lose the set bits and leave infinity.
    if (((u >> 23) & 0xFF) == 0xFF)
        return static_cast<std::uint16_t>(sign | 0x7C00u | (m ? 0x200u : 0));
    // A joint's default break force has exponent field 254, so e is 142 and it is stored as
    // infinity.
    if (e >= 31)
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    // Magnitudes below 2^-14, zero included, become a zero that keeps its sign.
    if (e <= 0)
        return static_cast<std::uint16_t>(sign);  // the writers need no denormals
    std::uint32_t h = (static_cast<std::uint32_t>(e) << 10) | (m >> 13);
    // Rounds the 13 dropped bits to nearest, ties to even. A carry runs on into the exponent:
    // 65520.0f starts as 0x7BFF and its tie rounds up to 0x7C00, infinity.
    if ((m & 0x1FFFu) > 0x1000u || ((m & 0x1FFFu) == 0x1000u && (h & 1)))
        ++h;
    return static_cast<std::uint16_t>(sign | h);
}

Bytes PhysicsDescriptionPayload(const std::vector<PhysicsConfiguration>& configurations)
{
    ByteWriter w;
    // Counts are single bytes here and in each configuration, so a list must hold at most 255
    // records.
    w.U8(static_cast<std::uint8_t>(configurations.size()));
    for (const PhysicsConfiguration& c : configurations) {
        w.U8(static_cast<std::uint8_t>(c.bodies.size()))
            .U8(static_cast<std::uint8_t>(c.shapes.size()))
            .U8(static_cast<std::uint8_t>(c.joints.size()))
            .U8(c.flags);
        for (const BodyRecord& b : c.bodies) {
            w.U8(b.flags).U8(b.attachIndex).U8(b.previous).U8(b.skipped).U8(b.linearDamping).U8(b.angularDamping);
            for (std::uint16_t code : b.codes)
                w.U16(code);
        }
        for (const ShapeRecord& s : c.shapes) {
            w.U8(s.body).U8(s.flags).U8(s.zone).U8(s.skipped).U32(s.bone).U32(s.skippedWord);
            // Bit 7 alone sets the record's length: without it density and groupBytes are left out
            // whatever they hold, and the next record starts 8 bytes sooner.
            if (s.flags & 0x80) {
                w.F32(s.density);
                for (std::uint8_t b : s.groupBytes)
                    w.U8(b);
            }
        }
        // A joint takes 100 bytes: 4 of type and indices, 12 of limits, 60 of vectors, 4 of
        // springs, 12 of saturation, 4 of dampers and 4 of break limits.
        for (const JointRecord& j : c.joints) {
            w.U8(j.type).U8(j.bodyA).U8(j.bodyB).U8(j.bone);
            for (float f : j.lower)
                w.U16(FloatToHalf(f));
            for (float f : j.upper)
                w.U16(FloatToHalf(f));
            for (const auto* v : {&j.axis1, &j.axis2, &j.axis3, &j.anchor, &j.springTarget})
                w.F32((*v)[0]).F32((*v)[1]).F32((*v)[2]);
            w.U16(FloatToHalf(j.springA)).U16(FloatToHalf(j.springB));
            w.F32(j.damperSaturation[0]).F32(j.damperSaturation[1]).F32(j.damperSaturation[2]);
            w.U16(FloatToHalf(j.damperA)).U16(FloatToHalf(j.damperB));
            w.U16(FloatToHalf(j.breakForce)).U16(FloatToHalf(j.breakTorque));
        }
    }
    return w.Take();
}

Bytes PhysicsDescriptionEntry(const std::vector<PhysicsConfiguration>& configurations)
{
    return MakeEntry(PhysicsDescriptionPayload(configurations));
}

// The floats follow 13 fixed bytes without a count, so r.values must match r.kind: kind 1 with its
// 2 floats makes 21 bytes. The reference goes into the entry's options, not the payload.
Bytes LinkRecordEntry(const LinkRecord& r)
{
    ByteWriter w;
    w.U8(r.kind).U32(r.wordA).U32(r.wordB).U16(r.valueA).U16(r.valueB);
    for (float f : r.values)
        w.F32(f);
    EntryOptions options;
    options.references = {r.reference};
    return MakeEntry(w.Data(), options);
}

namespace {
// The cooker writes into memory.
class BytesStream : public NxStream {
public:
    Bytes data;
    // The interface's reading half answers zeros and never looks at data.
    NxU8 readByte() const override { return 0; }
    NxU16 readWord() const override { return 0; }
    NxU32 readDword() const override { return 0; }
    NxF32 readFloat() const override { return 0; }
    NxF64 readDouble() const override { return 0; }
    void readBuffer(void* p, NxU32 n) const override { std::memset(p, 0, n); }
    NxStream& storeByte(NxU8 b) override { return storeBuffer(&b, 1); }
    NxStream& storeWord(NxU16 v) override
    {
        const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        return storeBuffer(b, 2);
    }
    NxStream& storeDword(NxU32 v) override
    {
        // Shifting the bytes out keeps the stream little-endian whatever the host's byte order;
        // storeFloat and storeDouble rely on it.
        const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        return storeBuffer(b, 4);
    }
    NxStream& storeFloat(NxF32 f) override { return storeDword(std::bit_cast<NxU32>(f)); }
    NxStream& storeDouble(NxF64 f) override
    {
        const std::uint64_t v = std::bit_cast<std::uint64_t>(f);
        storeDword(static_cast<NxU32>(v));
        return storeDword(static_cast<NxU32>(v >> 32));
    }
    NxStream& storeBuffer(const void* p, NxU32 n) override
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        data.insert(data.end(), b, b + n);
        return *this;
    }
};
}  // namespace

Bytes CookedMeshPayload(const CollisionMesh& mesh, bool convex)
{
    std::vector<float> points;
    for (const auto& p : mesh.points)
        points.insert(points.end(), p.begin(), p.end());
    std::vector<NxU32> triangles;
    for (const MeshTriangle& t : mesh.triangles)
        triangles.insert(triangles.end(), {t.index[0], t.index[1], t.index[2]});
    BytesStream stream;
    bool ok;
    if (convex) {
        NxConvexMeshDesc d;
        d.numVertices = static_cast<NxU32>(mesh.points.size());
        d.pointStrideBytes = 12;
        d.points = points.data();
        // The hull is computed from the points alone; the mesh's triangles are not passed on.
        d.flags = NX_CF_COMPUTE_CONVEX;
        ok = NxCookConvexMesh(d, stream);
    } else {
        NxTriangleMeshDesc d;
        d.numVertices = static_cast<NxU32>(mesh.points.size());
        d.numTriangles = static_cast<NxU32>(mesh.triangles.size());
        d.pointStrideBytes = 12;
        d.triangleStrideBytes = 12;
        d.points = points.data();
        d.triangles = triangles.data();
        ok = NxCookTriangleMesh(d, stream);
    }
    // Bytes stored before a refusal are dropped, so a caller never gets half a mesh.
    return ok ? stream.data : Bytes();
}

Bytes CookedMeshEntry(const CollisionMesh& mesh, bool convex)
{
    return MakeEntry(CookedMeshPayload(mesh, convex));
}

}  // namespace KovaTools
