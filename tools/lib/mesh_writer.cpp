/*
 * Turns meshes, skeletons and vertex streams into stored bytes. MakeMeshResource writes a short
 * head, has Body build the rest and compresses that rest when the zlib flag is set; in Body the
 * mesh flags choose the blocks and the vertex record. Vertex packing and the stored box both go
 * through Box, so a reader can rebuild the scale from the file. Declared counts of zero or more
 * replace the stored count alone, and the data written stays the same.
 */
#include "tools/lib/mesh_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KovaTools {

namespace {

std::int16_t Clamp16(float f)
{
    const long l = std::lround(f);
    return static_cast<std::int16_t>(std::clamp(l, -32768L, 32767L));
}

std::int16_t Coordinate(float f)
{
    // Fixed point with 1024 steps to the unit: 1.5 becomes 1536, and values from about 32 up stick
    // at 32767 instead of wrapping.
    return Clamp16(f * 1024.0f);
}

void Floats(ByteWriter& w, const float* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        w.F32(p[i]);
}

void FloatRecord(ByteWriter& w, const Mesh& mesh, const MeshVertex& v)
{
    // Each path through here writes 64 bytes, the default stride in Body for uncompressed
    // vertices, so a change in one branch has to keep that sum.
    const bool skinned = mesh.flags & kMeshSkinned;
    Floats(w, v.position.data(), 3);
    if (!skinned) {
        Floats(w, v.uv[0].data(), 2);
        Floats(w, v.uv[1].data(), 2);
        if (mesh.flags & kMeshSecondColour)
            w.U32(v.colour1).U32(0);
        else
            Floats(w, v.uv[2].data(), 2);
        w.U32(v.colour0);
        Floats(w, v.normal.data(), 3);
        Floats(w, v.tangent.data(), 3);
        return;
    }
    Floats(w, v.uv[0].data(), 2);
    if (mesh.flags & kMeshRealColour) {
        w.U32(v.colour0).U32(0);
        w.Raw(v.weights.data(), 4).Raw(v.indices.data(), 4);
    } else {
        Floats(w, v.pair.data(), 2);
        // This layout stores weights and indices from element 3 down to 0, while the real-colour
        // layout above keeps array order.
        for (int i = 3; i >= 0; --i)
            w.U8(v.weights[static_cast<std::size_t>(i)]);
        for (int i = 3; i >= 0; --i)
            w.U8(v.indices[static_cast<std::size_t>(i)]);
    }
    Floats(w, v.normal.data(), 3);
    Floats(w, v.tangent.data(), 3);
    w.U32(0);
}

void PackedRecord(ByteWriter& w, const Mesh& mesh, const MeshVertex& v, const std::array<float, 3>& centre,
                  float half)
{
    // Each path writes 32 bytes: 8 for the position, 16 for the middle fields and 8 for the two
    // packed vectors.
    for (std::int16_t s : PackPosition(v.position, centre, half))
        w.U16(static_cast<std::uint16_t>(s));
    auto uv = [&](std::size_t i) {
        w.U16(static_cast<std::uint16_t>(Coordinate(v.uv[i][0])));
        w.U16(static_cast<std::uint16_t>(Coordinate(v.uv[i][1])));
    };
    if (mesh.flags & kMeshSkinned) {
        uv(0);
        if (mesh.flags & kMeshRealColour) {
            w.U32(v.colour0);
        } else {
            w.U16(static_cast<std::uint16_t>(Coordinate(v.pair[0])));
            w.U16(static_cast<std::uint16_t>(Coordinate(v.pair[1])));
        }
        w.Raw(v.weights.data(), 4).Raw(v.indices.data(), 4);
    } else if (mesh.flags & kMeshSecondColour) {
        uv(0);
        uv(1);
        w.U32(v.colour1).U32(v.colour0);
    } else {
        uv(0);
        uv(1);
        uv(2);
        w.U32(v.colour0);
    }
    w.U32(PackNormal(v.normal)).U32(PackNormal(v.tangent));
}

std::array<std::array<float, 3>, 2> Box(const Mesh& mesh)
{
    // A box counts as set when min does not exceed max on all three axes; one inverted axis
    // discards the whole box. Otherwise it is measured from the vertices, and without vertices it
    // is all zeros.
    if (mesh.boxMin[0] <= mesh.boxMax[0] && mesh.boxMin[1] <= mesh.boxMax[1] && mesh.boxMin[2] <= mesh.boxMax[2])
        return {mesh.boxMin, mesh.boxMax};
    std::array<float, 3> lo{}, hi{};
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        for (std::size_t a = 0; a < 3; ++a) {
            const float f = mesh.vertices[i].position[a];
            lo[a] = i == 0 ? f : std::min(lo[a], f);
            hi[a] = i == 0 ? f : std::max(hi[a], f);
        }
    return {lo, hi};
}

Bytes Body(const Mesh& mesh)
{
    ByteWriter w;
    const std::uint32_t flags = mesh.flags;
    for (const MeshSubMesh& s : mesh.subMeshes) {
        w.U16(s.minVertex).U16(s.vertexCount).U16(s.startIndex).U16(s.primitiveCount);
        w.U8(s.primitiveType).U8(s.material).U8(static_cast<std::uint8_t>(s.palette.size()));
        w.Raw(s.palette.data(), s.palette.size());
    }
    if (!(flags & kMeshNoVertices)) {
        const bool compressed = flags & kMeshCompressed;
        w.U8(static_cast<std::uint8_t>(mesh.stride >= 0 ? mesh.stride : compressed ? 32 : 64));
        w.U16(static_cast<std::uint16_t>(mesh.declaredVertexCount >= 0 ? mesh.declaredVertexCount
                                                                        : static_cast<std::int64_t>(mesh.vertices.size())));
        std::array<float, 3> centre{};
        float half = 0;
        // The frame comes from the same box that is written after the indices. If a caller sets a
        // box smaller than the mesh, packed positions outside the cube around it are limited to
        // the 16-bit range.
        MeshDecompressFrame(mesh, &centre, &half);
        for (const MeshVertex& v : mesh.vertices) {
            if (compressed)
                PackedRecord(w, mesh, v, centre, half);
            else
                FloatRecord(w, mesh, v);
        }
    }
    w.U32(static_cast<std::uint32_t>(mesh.declaredIndexCount >= 0 ? mesh.declaredIndexCount
                                                                   : static_cast<std::int64_t>(mesh.indices.size())));
    for (std::uint16_t i : mesh.indices)
        w.U16(i);
    const auto box = Box(mesh);
    Floats(w, box[0].data(), 3);
    Floats(w, box[1].data(), 3);
    w.U32(0);
    if ((flags & kMeshAuxiliary) && (flags & kMeshNoVertices)) {
        const MeshAuxiliary& x = mesh.auxiliary;
        w.U8(0).U32(static_cast<std::uint32_t>(x.a.size()));
        w.U8(static_cast<std::uint8_t>(x.b.size())).U8(static_cast<std::uint8_t>(x.c.size()));
        for (const auto& a : x.a)
            w.U16(a.first).U16(a.second).U8(a.third);
        for (const auto& b : x.b)
            w.U32(b.first).U32(b.second);
        // Swaps the two values of each pair: values {1, 2, 3, 4} are stored as 2, 1, 4, 3.
        for (const auto& c : x.c)
            w.U16(c.values[1]).U16(c.values[0]).U16(c.values[3]).U16(c.values[2]).U32(c.value);
    }
    if (flags & kMeshSkip28)
        for (int i = 0; i < 7; ++i)
            w.U32(0xDEADBEEF);
    if (flags & kMeshSurface) {
        const MeshSurface& s = mesh.surface;
        // The version takes the top byte, so the value keeps 24 bits: version 4 with value 0x123
        // gives 0x04000123.
        w.U32(std::uint32_t(s.version) << 24 | (s.value & 0xFFFFFF));
        w.U32(s.values[0]).U32(s.values[1]);
        w.F32(s.halves[0]).F32(s.halves[1]).F32(s.third);
        if (s.version > 1)
            w.F32(s.scales[0]).F32(s.scales[1]);
        if (s.version > 3) {
            w.U32(static_cast<std::uint32_t>(s.triangles.size()));
            for (const SurfaceTriangle& t : s.triangles) {
                for (std::size_t c = 0; c < 3; ++c) {
                    Floats(w, &t.positions[4 * c], 4);
                    Floats(w, &t.colours[4 * c], 4);
                    Floats(w, &t.coordinates[2 * c], 2);
                    w.U32(t.cornerValues[c]);
                }
                w.U32(t.value);
            }
        }
    }
    if (!(flags & kMeshNoVertices) && (flags & kMeshMorphs)) {
        w.U8(static_cast<std::uint8_t>(mesh.morphs.size())).U16(mesh.morphVertices);
        for (const MeshMorphStream& m : mesh.morphs) {
            w.U32(m.id);
            for (std::size_t i = 0; i < mesh.morphVertices; ++i) {
                // The stored vertex number is shared by the streams, so a short stream is filled
                // up with zeros and a long one is cut at morphVertices.
                const std::array<float, 3> p = i < m.positions.size() ? m.positions[i] : std::array<float, 3>{};
                Floats(w, p.data(), 3);
            }
        }
    }
    w.U8(mesh.trailing);
    return w.Take();
}

}  // namespace

void MeshDecompressFrame(const Mesh& mesh, std::array<float, 3>* centre, float* halfExtent)
{
    // A box from (0, 0, 0) to (4, 2, 2) gives centre (2, 1, 1) and half extent 2. One extent
    // serves all three axes, so the shorter sides use just part of the packed range.
    const auto box = Box(mesh);
    float largest = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        (*centre)[i] = (box[0][i] + box[1][i]) * 0.5f;
        largest = std::max(largest, box[1][i] - box[0][i]);
    }
    *halfExtent = 0.5f * largest;
}

std::uint32_t PackNormal(const std::array<float, 3>& v)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const long f = std::clamp(std::lround(v[i] * 511.0f), -511L, 511L);
        // The mask keeps the low 10 bits of a negative field in two's complement: -1 gives -511,
        // stored as 0x201. x sits in the lowest bits, so (0, 0, 1) packs to 0x1FF00000.
        word |= (static_cast<std::uint32_t>(f) & 0x3FF) << (10 * i);
    }
    return word;
}

std::array<std::int16_t, 4> PackPosition(const std::array<float, 3>& p, const std::array<float, 3>& centre,
                                         float halfExtent)
{
    std::array<std::int16_t, 4> out{};
    // A zero extent, as with a single vertex, gives 0 and avoids the division. With centre 2 and
    // extent 2, p = 3 gives 0.5 x 32767 = 16383.5, stored as 16384.
    for (std::size_t i = 0; i < 3; ++i)
        out[i] = halfExtent > 0 ? Clamp16((p[i] - centre[i]) / halfExtent * 32767.0f) : 0;
    out[3] = 32767;
    return out;
}

Bytes MakeMeshResource(const Mesh& mesh)
{
    ByteWriter w;
    // The count, word, flags and the two skipped bytes stay outside the zlib block, since a reader
    // needs the flags to know that the rest is compressed.
    w.U8(static_cast<std::uint8_t>(mesh.subMeshes.size())).U32(mesh.word).U32(mesh.flags);
    if (mesh.flags & kMeshSkip2)
        w.U16(0x5A5A);
    const Bytes body = Body(mesh);
    if (!(mesh.flags & kMeshZlib))
        return w.Raw(body).Take();
    // compressBound gives the worst case; compress then puts the real length into packedSize,
    // which is why the buffer is cut down afterwards. On failure the caller gets an empty result
    // rather than half a resource.
    uLongf packedSize = compressBound(static_cast<uLong>(body.size()));
    Bytes packed(packedSize);
    if (compress(packed.data(), &packedSize, body.data(), static_cast<uLong>(body.size())) != Z_OK)
        return {};
    packed.resize(packedSize);
    // The size before compression goes in front, as the zlib stream does not tell it.
    w.U32(static_cast<std::uint32_t>(body.size()));
    return w.Raw(packed).Take();
}

Bytes MakeSkeletonResource(const Skeleton& s)
{
    ByteWriter w;
    w.U8(static_cast<std::uint8_t>(s.declaredRecords12 >= 0 ? s.declaredRecords12 : static_cast<int>(s.records12.size())));
    w.U8(static_cast<std::uint8_t>(s.bones.size()));
    // The record count shares its byte with the constraint flag: 3 records with the flag give
    // 0x83. That leaves 7 bits, so at most 127 records can be counted.
    w.U8(static_cast<std::uint8_t>((s.records7.size() & 0x7F) | (s.constraintFlag ? 0x80 : 0)));
    for (const auto& r : s.records12)
        for (std::uint32_t v : r)
            w.U32(v);
    for (const SkeletonBone& b : s.bones) {
        w.U32(b.key).U8(b.parent).U8(b.byte1).U8(b.byte2).U8(b.flags);
        Floats(w, b.translation.data(), 3);
        for (int i = 0; i < 4; ++i)
            w.U32(0);
        Floats(w, b.rotation.data(), 4);
        for (int i = 0; i < 4; ++i)
            w.U32(0);
        Floats(w, b.model.data(), 16);
        Floats(w, b.second.data(), 16);
    }
    for (const auto& r : s.records7)
        for (std::uint32_t v : r)
            w.U32(v);
    if (s.constraintFlag) {
        w.U32(s.constraintWord);
        // Without bit 0x1 the block ends after its word, and constraints and pairs are left out
        // even if present.
        if (s.constraintWord & 1) {
            w.U32(s.pairList ? 1 : 0);
            w.U8(static_cast<std::uint8_t>(s.declaredConstraints >= 0 ? s.declaredConstraints
                                                                      : static_cast<int>(s.constraints.size())));
            w.U8(s.primary);
            for (const SkeletonConstraint& c : s.constraints) {
                w.U8(c.bone).U8(c.flags);
                for (std::uint32_t v : c.words)
                    w.U32(v);
                Floats(w, c.vector.data(), 3);
                w.F32(c.value).F32(c.angle).U32(0);
            }
            if (s.pairList) {
                w.U32(s.pairsPresent ? 1 : 0);
                if (s.pairsPresent) {
                    w.U16(static_cast<std::uint16_t>(s.declaredPairs >= 0 ? s.declaredPairs
                                                                          : static_cast<int>(s.pairs.size())));
                    for (const SkeletonPair& p : s.pairs) {
                        w.U8(p.first).U8(p.second);
                        for (std::uint32_t v : p.words)
                            w.U32(v);
                    }
                }
            }
        }
    }
    return w.Take();
}

Bytes MakeVertexStreamResource(const std::vector<std::uint32_t>& values, int declaredCount)
{
    ByteWriter w;
    w.U16(static_cast<std::uint16_t>(declaredCount >= 0 ? declaredCount : static_cast<int>(values.size())));
    for (std::uint32_t v : values)
        w.U32(v);
    return w.Take();
}

}  // namespace KovaTools
