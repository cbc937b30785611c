#pragma once
// Writers of mesh resources (type 13928: float, compressed, skinned and
// second-colour vertices, auxiliary and surface blocks of versions 1 to 4,
// morph streams, the zlib-wrapped form), skeletons (19813) and vertex
// streams (23299).
#include "tools/lib/big_writer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace KovaTools {

constexpr std::uint16_t kMeshType = 13928;
constexpr std::uint16_t kSkeletonType = 19813;
constexpr std::uint16_t kVertexStreamType = 23299;

// Mesh flags.
constexpr std::uint32_t kMeshSkinned = 0x1;
constexpr std::uint32_t kMeshRealColour = 0x2;
constexpr std::uint32_t kMeshCompressed = 0x4;
constexpr std::uint32_t kMeshNoVertices = 0x8;
constexpr std::uint32_t kMeshMorphs = 0x20;
constexpr std::uint32_t kMeshSecondColour = 0x100;
constexpr std::uint32_t kMeshSubMeshFlag = 0x200;
constexpr std::uint32_t kMeshAuxiliary = 0x10000;
constexpr std::uint32_t kMeshSkip28 = 0x20000;
constexpr std::uint32_t kMeshSkip2 = 0x100000;
constexpr std::uint32_t kMeshSurface = 0x200000;
constexpr std::uint32_t kMeshZlib = 0x80000000;

struct MeshSubMesh {
    std::uint16_t minVertex = 0;
    std::uint16_t vertexCount = 0;
    std::uint16_t startIndex = 0;
    std::uint16_t primitiveCount = 0;
    std::uint8_t primitiveType = 4;
    std::uint8_t material = 0;
    std::vector<std::uint8_t> palette;
};

// One vertex as the engine sees it once loaded. Which fields are written
// depends on the mesh flags.
struct MeshVertex {
    std::array<float, 3> position{};
    std::array<std::array<float, 2>, 3> uv{};  // uv[2] only without second colour; skinned: uv[0]
    std::uint32_t colour0 = 0xFFFFFFFF;
    std::uint32_t colour1 = 0;  // second colour layout
    std::array<float, 3> normal{0, 0, 1};
    std::array<float, 3> tangent{1, 0, 0};
    // Skinned: weights and indices as they sit at bytes 28..31 and 32..35.
    std::array<std::uint8_t, 4> weights{};
    std::array<std::uint8_t, 4> indices{};
    // Skinned without flag 0x2: the coordinate pair packed into COLOR0.
    std::array<float, 2> pair{};
};

struct MeshAuxiliary {
    struct A {
        std::uint16_t first = 0, second = 0;
        std::uint8_t third = 0;
    };
    struct B {
        std::uint32_t first = 0, second = 0;
    };
    struct C {
        std::array<std::uint16_t, 4> values{};  // as stored in memory
        std::uint32_t value = 0;
    };
    std::vector<A> a;
    std::vector<B> b;
    std::vector<C> c;
};

struct SurfaceTriangle {
    std::array<float, 12> positions{};
    std::array<float, 12> colours{};
    std::array<float, 6> coordinates{};
    std::array<std::uint32_t, 3> cornerValues{};
    std::uint32_t value = 0;
};

struct MeshSurface {
    std::uint8_t version = 4;
    std::uint32_t value = 0;  // 24 bits
    std::array<std::uint32_t, 2> values{};
    std::array<float, 2> halves{0.5f, 0.5f};
    float third = 0;
    std::array<float, 2> scales{1, 1};  // written from version 2
    std::vector<SurfaceTriangle> triangles;  // written from version 4
    // From version 3 the resource key comes from the entry's reference table.
};

struct MeshMorphStream {
    std::uint32_t id = 0;
    std::vector<std::array<float, 3>> positions;  // one per morph vertex
};

struct Mesh {
    std::uint32_t word = 0;
    // Flags as written, 0x80000000 wrapping the rest in a zlib block.
    std::uint32_t flags = 0;
    std::vector<MeshSubMesh> subMeshes;
    std::vector<MeshVertex> vertices;
    int stride = -1;  // -1: the one the records have (64, or 32 compressed)
    std::vector<std::uint16_t> indices;
    // The box; when unset (min > max) it is the vertices' box.
    std::array<float, 3> boxMin{1, 1, 1};
    std::array<float, 3> boxMax{-1, -1, -1};
    MeshAuxiliary auxiliary;
    MeshSurface surface;
    std::uint16_t morphVertices = 0;
    std::vector<MeshMorphStream> morphs;
    std::uint8_t trailing = 0;
    // Declared counts that differ from the data (damaged files); -1 keeps the real ones.
    std::int64_t declaredVertexCount = -1;
    std::int64_t declaredIndexCount = -1;
};

// The payload of a mesh resource (the sub-mesh count byte first).
Bytes MakeMeshResource(const Mesh& mesh);

// Compression as the engine decodes it: the box's centre and half extent
// (half the largest side).
void MeshDecompressFrame(const Mesh& mesh, std::array<float, 3>* centre, float* halfExtent);
// A packed 10:10:10 word of a unit vector (fields rounded from v x 511).
std::uint32_t PackNormal(const std::array<float, 3>& v);
// A compressed position: (x, y, z) rounded from (p - c) / h x 32767, w 32767.
std::array<std::int16_t, 4> PackPosition(const std::array<float, 3>& p, const std::array<float, 3>& centre,
                                         float halfExtent);

struct SkeletonBone {
    std::uint32_t key = 0;
    std::uint8_t parent = 255;
    std::uint8_t byte1 = 0, byte2 = 0, flags = 0;
    std::array<float, 3> translation{};
    std::array<float, 4> rotation{0, 0, 0, 1};
    std::array<float, 16> model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 16> second{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct SkeletonConstraint {
    std::uint8_t bone = 0;
    std::uint8_t flags = 0;
    std::array<std::uint32_t, 4> words{};
    std::array<float, 3> vector{};
    float value = 0;
    float angle = 0;
};

struct SkeletonPair {
    std::uint8_t first = 0, second = 0;
    std::array<std::uint32_t, 5> words{};
};

struct Skeleton {
    std::vector<std::array<std::uint32_t, 12>> records12;
    std::vector<SkeletonBone> bones;
    std::vector<std::array<std::uint32_t, 7>> records7;
    // The constraint flag (0x80 of the third byte) and the block's word.
    bool constraintFlag = false;
    std::uint32_t constraintWord = 1;  // bit 0x1: the block follows
    std::vector<SkeletonConstraint> constraints;
    std::uint8_t primary = 0;
    bool pairList = false;      // v bit 0x1
    bool pairsPresent = true;   // u bit 0x1
    std::vector<SkeletonPair> pairs;
    // Declared counts that differ from the data; -1 keeps the real ones.
    int declaredRecords12 = -1;
    int declaredConstraints = -1;
    int declaredPairs = -1;
};

Bytes MakeSkeletonResource(const Skeleton& skeleton);

// u16 count, then the values.
Bytes MakeVertexStreamResource(const std::vector<std::uint32_t>& values, int declaredCount = -1);

}  // namespace KovaTools
