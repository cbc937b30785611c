#pragma once
// Writers of the physics resources, for test fixtures, fuzz seeds and the
// sample data set: physics descriptions (16659) with their body, shape and
// joint records, link records (16581) and cooked collision meshes (3181),
// cooked by the runtime stand-in from a collision mesh's points and
// triangles. Each Entry answers the whole entry for BigFileWriter::Add.
#include <array>
#include <cstdint>
#include <vector>

#include "tools/lib/big_writer.h"
#include "tools/lib/collision_writer.h"

namespace KovaTools {

constexpr std::uint16_t kTypePhysicsDescription = 16659;
constexpr std::uint16_t kTypeLinkRecord = 16581;

// IEEE half floats of the joint records.
std::uint16_t FloatToHalf(float f);

struct BodyRecord {
    std::uint8_t flags = 0x81;
    std::uint8_t attachIndex = 0;
    std::uint8_t previous = 0;
    std::uint8_t skipped = 0;
    std::uint8_t linearDamping = 0;
    std::uint8_t angularDamping = 0;
    std::array<std::uint16_t, 5> codes = {0x9640, 0xFFFF, 0x70CC, 0x70CC, 0};  // UFloat16
};

// 12 bytes, or 20 when flags bit 7 announces the density and group.
struct ShapeRecord {
    std::uint8_t body = 0;
    std::uint8_t flags = 0x82;
    std::uint8_t zone = 0;
    std::uint8_t skipped = 0;
    std::uint32_t bone = 255;  // only its low byte is read
    std::uint32_t skippedWord = 0;
    float density = 1.0f;
    std::array<std::uint8_t, 4> groupBytes = {3, 0, 0, 0};
};

struct JointRecord {
    std::uint8_t type = 0, bodyA = 0, bodyB = 0, bone = 0;
    std::array<float, 3> lower = {-1000, -1000, -1000};
    std::array<float, 3> upper = {1000, 1000, 1000};
    std::array<float, 3> axis1 = {0, 0, 1}, axis2 = {0, 1, 0}, axis3 = {-1, 0, 0}, anchor = {0, 0, 0},
                         springTarget = {0, 0, 0};
    float springA = 0, springB = 0;
    std::array<float, 3> damperSaturation = {0, 0, 0};
    float damperA = 0, damperB = 0;
    float breakForce = 3.402823466e38f, breakTorque = 3.402823466e38f;  // half infinity: unbreakable
};

struct PhysicsConfiguration {
    std::uint8_t flags = 0;
    std::vector<BodyRecord> bodies;
    std::vector<ShapeRecord> shapes;
    std::vector<JointRecord> joints;
};

Bytes PhysicsDescriptionPayload(const std::vector<PhysicsConfiguration>& configurations);
Bytes PhysicsDescriptionEntry(const std::vector<PhysicsConfiguration>& configurations);

// Kinds 0 to 3 carry 0, 2, 4 or 6 floats (as many as given are written).
struct LinkRecord {
    std::uint8_t kind = 0;
    std::uint32_t wordA = 0xFFFFFFFFu;
    std::uint32_t wordB = 0xFFFFFFFFu;
    std::uint16_t valueA = 0, valueB = 0;
    std::vector<float> values;
    std::uint32_t reference = 0xFFFFFFFFu;  // the key in the reference table
};
Bytes LinkRecordEntry(const LinkRecord& record);

// The cooked stream of a collision mesh's geometry (triangle mesh, or convex
// hull of its points); empty when the runtime's cooker refuses it (a point
// that is not finite, an index past the points), as it refuses everything
// while not started (NxInitCooking): the game refuses an empty cooked entry,
// and its mesh makes no shape.
Bytes CookedMeshPayload(const CollisionMesh& mesh, bool convex);
Bytes CookedMeshEntry(const CollisionMesh& mesh, bool convex);

}  // namespace KovaTools
