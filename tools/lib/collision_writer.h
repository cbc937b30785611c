#pragma once
// Writers of the collision module's resources, for test fixtures, fuzz seeds
// and the sample data set: collision meshes (3564) with their optional link
// to a cooked mesh (3181), and collision mesh lists (3572). Each answers the
// whole entry (entry header, reference table, payload) for BigFileWriter::Add.
#include <array>
#include <cstdint>
#include <vector>

#include "tools/lib/big_writer.h"

namespace KovaTools {

constexpr std::uint16_t kTypeCollisionMesh = 3564;
constexpr std::uint16_t kTypeCollisionMeshList = 3572;
constexpr std::uint16_t kTypeCookedMesh = 3181;

struct MeshTriangle {
    std::uint16_t index[3] = {0, 0, 0};
    std::uint16_t value = 0;  // stored first
};

struct CollisionMesh {
    std::vector<std::array<float, 3>> points;
    std::vector<MeshTriangle> triangles;
    std::vector<std::array<float, 3>> vectors;  // one per triangle; missing ones are written as zeros
    // Bit 0: no obsolete block; bit 1: optional byte; bits 2 and 3: flags A, B.
    std::uint8_t flags = 0x01;
    std::uint8_t material = 255;
    std::uint8_t matrixCount = 0;               // as stored; at most two matrices follow
    std::uint8_t padding = 0;
    std::uint32_t obsoleteA = 0;                // the obsolete block (flags bit 0 clear)
    std::uint32_t obsoleteB = 0;
    std::uint8_t optionalByte = 255;            // flags bit 1
    std::vector<std::array<std::uint16_t, 8>> indexEntries;
    std::array<std::uint32_t, 4> words = {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::vector<std::array<float, 16>> matrices;  // written as given (min(count, 2) are read)
    std::vector<std::uint32_t> links;             // the reference table (the cooked mesh first)
};
// Both empty, with a line on stderr, for a mesh of more than 65535 points,
// triangles or index entries (the entry counts them in 16 bits).
Bytes CollisionMeshPayload(const CollisionMesh& mesh);
Bytes CollisionMeshEntry(const CollisionMesh& mesh);

// u16 count (the key count unless given), an unused u16, the keys in the
// reference table; empty, with a line on stderr, past 65535 keys.
Bytes CollisionMeshListEntry(const std::vector<std::uint32_t>& keys, int count = -1);

}  // namespace KovaTools
