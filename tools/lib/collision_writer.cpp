/*
 * Serialises collision meshes and mesh lists into resource entries. The payload function checks
 * its counts first, then appends the fields in stream order, since later positions depend on
 * earlier counts and flags. The entry functions wrap a payload together with its reference keys
 * through MakeEntry. An empty result is the sign of refusal and passes from payload to entry, so
 * callers have to test for it.
 */
#include "tools/lib/collision_writer.h"

#include <cstdio>

namespace KovaTools {

namespace {

// The entry counts points, triangles, index entries and list items in 16
// bits: a larger count would be written as its low bits and read back as
// another mesh, so the writer refuses it.
bool FitsItsCount(std::size_t n, const char* what)
{
    // 65535 items still pass; 65536 would be stored as 0.
    if (n <= 0xFFFF)
        return true;
    std::fprintf(stderr, "collision writer: %zu %s, more than the 65535 an entry can count; nothing is written\n", n,
                 what);
    return false;
}

}  // namespace

Bytes CollisionMeshPayload(const CollisionMesh& m)
{
    if (!FitsItsCount(m.points.size(), "points") || !FitsItsCount(m.triangles.size(), "triangles") ||
        !FitsItsCount(m.indexEntries.size(), "index entries"))
        return {};
    ByteWriter w;
    w.U16(static_cast<std::uint16_t>(m.points.size()));
    for (const auto& p : m.points)
        w.F32(p[0]).F32(p[1]).F32(p[2]);
    w.U16(static_cast<std::uint16_t>(m.triangles.size()));
    for (const MeshTriangle& t : m.triangles)
        w.U16(t.value).U16(t.index[0]).U16(t.index[1]).U16(t.index[2]);
    // The loop follows the triangles, not the vectors: surplus vectors are dropped, so the stream
    // keeps one per triangle.
    for (std::size_t i = 0; i < m.triangles.size(); ++i) {
        const std::array<float, 3> v = i < m.vectors.size() ? m.vectors[i] : std::array<float, 3>{};
        w.F32(v[0]).F32(v[1]).F32(v[2]);
    }
    w.U8(m.flags).U8(m.material).U8(m.matrixCount).U8(m.padding);
    if (!(m.flags & 0x01)) {
        w.U32(m.obsoleteA).U32(m.obsoleteB);
        // The filler's length follows from the two counts just written: obsoleteA 2 and obsoleteB
        // 3 give 24 + 16 + 6 = 46 bytes.
        const Bytes skipped(24 + std::size_t(m.obsoleteA) * 8 + std::size_t(m.obsoleteB) * 2, 0xA5);
        w.Raw(skipped);
    }
    if (m.flags & 0x02)
        w.U8(m.optionalByte);
    w.U16(static_cast<std::uint16_t>(m.indexEntries.size()));
    for (const auto& e : m.indexEntries)
        for (std::uint16_t v : e)
            w.U16(v);
    for (std::uint32_t word : m.words)
        w.U32(word);
    for (const auto& matrix : m.matrices)
        for (float f : matrix)
            w.F32(f);
    return w.Take();
}

Bytes CollisionMeshEntry(const CollisionMesh& mesh)
{
    const Bytes payload = CollisionMeshPayload(mesh);
    // Even a mesh without points writes its count words, so an empty payload can only mean a
    // refused count.
    if (payload.empty())
        return {};
    EntryOptions options;
    options.references = mesh.links;
    return MakeEntry(payload, options);
}

Bytes CollisionMeshListEntry(const std::vector<std::uint32_t>& keys, int count)
{
    if (!FitsItsCount(keys.size(), "list items"))
        return {};
    const auto n = static_cast<std::uint16_t>(count < 0 ? keys.size() : static_cast<std::size_t>(count));
    EntryOptions options;
    options.references = keys;
    options.forceReferenceTable = true;
    return MakeEntry(ByteWriter().U16(n).U16(0).Take(), options);
}

}  // namespace KovaTools
