#pragma once
// Writers of the animation resources: animations (type 1481) with curves of
// every format, matrix and pair lists and a timeline reference; animation
// sets (1140), animation lists (1122), banks (1100) and linked records
// (23724). The curve
// encoders give a channel's data block; the resource writers give the whole
// entry (entry header, reference table, payload) for BigFileWriter::Add.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/big_writer.h"

namespace KovaTools {

constexpr std::uint16_t kTypeAnimation = 1481;
constexpr std::uint16_t kTypeAnimSet = 1140;
constexpr std::uint16_t kTypeAnimList = 1122;
constexpr std::uint16_t kTypeAnimBank = 1100;
constexpr std::uint16_t kTypeRefPair = 23724;

using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>;  // x, y, z, w

// ---- curve data blocks

// One Hermite key (format 0). A tangent is stored when its mode is 0; the
// size class defaults to the number of stored tangents. The previous-size
// bits are filled in by HermiteCurve.
struct HermiteKeySpec {
    std::uint16_t frame = 0;
    float value = 0.0f;
    std::uint8_t inMode = 2;   // 0 stored, 1 flat, 2 linear, 3 smooth
    std::uint8_t outMode = 2;
    float inTangent = 0.0f;
    float outTangent = 0.0f;
    int sizeClass = -1;        // 0..3; -1: from the stored tangents
};
Bytes HermiteCurve(const std::vector<HermiteKeySpec>& keys);

Bytes ScalarFrames(const std::vector<float>& samples);             // format 1
Bytes VectorFrames(const std::vector<Vec3>& samples);              // format 2
Bytes RotationFrames(const std::vector<Quat>& samples);            // format 3
Bytes ScalarConstant(float value);                                 // format 4
Bytes VectorConstant(const Vec3& value);                           // format 5
Bytes RotationConstant(const Quat& value);                         // format 6
Bytes ScalarKeys(const std::vector<std::pair<std::uint16_t, float>>& keys);  // format 7
Bytes VectorKeys(const std::vector<std::pair<std::uint16_t, Vec3>>& keys);   // format 8

// The packed components of one rotation: the index of the component left
// out and the signed magnitudes of the three stored ones, in index order.
struct PackedRotation {
    std::uint8_t index = 3;
    bool sign[3] = {false, false, false};
    std::uint32_t magnitude[3] = {0, 0, 0};
};
// The packing of a unit quaternion: the largest component is left out (made
// non-negative by negating the whole quaternion) and the others rounded to
// 16 (keyed) or 19 (per frame) bits.
PackedRotation PackRotation(const Quat& q, bool perFrame);
Bytes PackedKey(std::uint16_t frame, const PackedRotation& r);    // one 8-byte format-9 key
Bytes PackedSample(const PackedRotation& r);                      // one 8-byte format-10 sample
Bytes PackedKeys(const std::vector<std::pair<std::uint16_t, Quat>>& keys);  // format 9
Bytes PackedFrames(const std::vector<Quat>& samples);                        // format 10

// ---- animation (1481)

struct AnimChannel {
    std::uint32_t code = 0;
    std::uint16_t format = 0;
    Bytes data;
};
struct AnimTrack {
    std::uint32_t id = 0;
    std::uint8_t kind = 0;
    std::vector<AnimChannel> channels;
};
struct Animation {
    std::uint8_t flags = 0x04;      // bit 2: the rate and the extension word are written
    std::uint16_t frameCount = 0;
    float rate = 30.0f;
    std::uint32_t extension = 0;    // bit 2: matrix list, bit 3: pair list
    std::vector<AnimTrack> tracks;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> matrixEntries;
    std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::uint16_t pairValue = 0;
    float pairFloat = 0.0f;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    // The reference table: the first is stepped over, the second names the
    // timeline (-1 none). Empty: no table.
    std::vector<std::uint32_t> references;
};
Bytes AnimationPayload(const Animation& animation);
Bytes AnimationEntry(const Animation& animation);

// ---- sets (1140), lists (1122), linked records (23724)

struct AnimSetEntry {
    std::uint8_t repeat = 1;
    std::uint8_t value = 0;
    std::uint8_t next = 255;
    std::uint32_t animationKey = 0;
};
struct AnimSet {
    std::uint8_t setByte = 0;
    std::uint32_t maskLow = 0xFFFFFFFFu;
    std::uint32_t maskHigh = 0xFFFFFFFFu;
    std::vector<AnimSetEntry> entries;
};
Bytes AnimSetEntryBytes(const AnimSet& set);

struct AnimList {
    std::uint8_t listByte = 0;
    std::uint16_t value = 0;
    std::vector<std::uint32_t> setKeys;
};
Bytes AnimListEntryBytes(const AnimList& list);

Bytes RefPairEntryBytes(std::uint16_t value, std::uint32_t firstKey, std::uint32_t secondKey);

// ---- banks (1100)

// A node of a bank's tree: kind 1 a name, 2 a list (its key goes to the
// reference table in tree order), 3 and 4 a name and a second value.
struct BankNode {
    std::uint8_t kind = 1;
    std::uint8_t value = 0;
    std::string name;
    std::uint8_t second = 0;
    std::uint32_t listKey = 0;
    std::vector<BankNode> children;
};
struct BankNameGroup {
    std::string name;
    std::vector<std::string> names;
};
struct Bank {
    bool tree = false;
    std::vector<std::uint32_t> listKeys;  // flat form: one list per key
    std::vector<BankNameGroup> groups;    // tree form
    BankNode root;                        // tree form
};
// The payload; the keys of the reference table are appended to *references.
Bytes BankPayload(const Bank& bank, std::vector<std::uint32_t>* references);
Bytes BankEntryBytes(const Bank& bank);

}  // namespace KovaTools
