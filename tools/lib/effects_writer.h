#pragma once
// Writer of the effect resources: particle generators (type 4724) of any
// stream version, field by field as the generator reader takes them. A
// Generator holds the engine's defaults, so a fixture states only the fields
// it changes; the version decides which fields are written.
#include "tools/lib/big_writer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace KovaTools {

constexpr std::uint16_t kGeneratorType = 4724;

struct GeneratorKey {
    std::array<float, 4> value{};
    float reserved = 0.0f;
    float time = 0.0f;
    std::uint32_t flags = 0;
};
struct GeneratorCurve {
    std::vector<GeneratorKey> keys;
    std::uint32_t descriptorA = 0, descriptorB = 0;
    std::int64_t storedCount = -1;  // the count word; -1: the keys' number
};
// Two keys of one value at times 0 and 1 with the flags 6 and 10.
GeneratorCurve FlatCurve(std::array<float, 4> value, std::uint32_t descriptorA = 0, std::uint32_t descriptorB = 0);

struct GeneratorLod {
    std::uint32_t flags = 0;
    float distance = 1.0f;
    std::array<float, 6> factors{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
};

struct GeneratorChild {
    std::uint32_t flags = 0;
    float time = 0.0f, speedScale = 1.0f;
    GeneratorCurve rateA = FlatCurve({}, 3, 2), rateB = FlatCurve({}, 3, 2);
    // The present word, and the child's key written when it is non-zero.
    std::uint32_t present = 0;
    std::uint32_t key = 0xFFFFFFFFu;
};

struct Generator {
    std::uint32_t version = 32;
    bool materialRef = false;  // head bit 31
    bool meshRef = false;      // head bit 30
    std::uint32_t headExtra = 0;  // further head bits (20 to 29)
    // Head bits 0 to 15 at least 31.
    std::uint32_t renderFlags = 0;
    std::uint32_t packedRender = 0;  // with render flag 0x1
    std::array<float, 12> shaderParams{};
    std::uint32_t skip = 0;  // the value of every skipped word
    std::vector<std::array<float, 6>> angleSets;
    std::int64_t angleSetCount = -1;  // stored count; -1: the sets' number
    GeneratorCurve sizeA = FlatCurve({1, 1}, 3, 2), sizeB = FlatCurve({1, 1}, 3, 2);
    std::array<float, 6> params{0, 0, 0, 0, 0.001f, 0.001f};
    float forceScaleA = 0, forceScaleB = 0, pivotX = 0.5f, pivotY = 0.5f;
    float forceWeight = 1.0f, forceDamping = 0.0f;
    std::array<GeneratorLod, 4> lod{};
    // Offset x, y, z; colour r, g, b; intensity; range end; range start.
    std::array<float, 9> light{0, 0, 0, 0, 0, 0, 0, 5.0f, 3.0f};
    GeneratorCurve colorA = FlatCurve({1, 1, 1, 0}, 1, 3), colorB = FlatCurve({1, 1, 1, 0}, 1, 3);
    GeneratorCurve intensityA = FlatCurve({1}, 4, 1), intensityB = FlatCurve({1}, 4, 1);
    GeneratorCurve alphaA = FlatCurve({1}, 4, 1), alphaB = FlatCurve({1}, 4, 1);
    GeneratorCurve direction = FlatCurve({0, 0, 1}, 6, 3);
    std::uint32_t velocityMarker = 0;  // the word before velocity A (0xFFFFFFFF: one more skip)
    GeneratorCurve velocityA = FlatCurve({}, 2, 3), velocityB = FlatCurve({}, 2, 3);
    GeneratorCurve accelA = FlatCurve({}, 2, 3), accelB = FlatCurve({}, 2, 3);
    // Per axis x, y, z: axis vectors 0 to 3, offset, extent min, extent max, shape axis.
    std::array<std::array<float, 8>, 3> axisBlock{{{0, 0, 0, 0, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0},
                                                   {0, 0, 0, 0, 0, 1, 1, 1}}};
    GeneratorCurve spinA = FlatCurve({}, 5, 1), spinB = FlatCurve({}, 5, 1), vectorE = FlatCurve({}, 2, 3);
    // Spin centre min x, min y, max x, max y; start angle min, max.
    std::array<float, 6> spinCentre{};
    float radiusMin = 1.0f, radiusMax = 1.0f;
    std::uint32_t shape = 0;
    std::int32_t capacity = 100;
    float lifeMin = 1.0f, lifeMax = 2.0f;
    float delayMin = 0.0f, delayMax = 0.1f;
    std::uint32_t rate = 10, burstMax = 10;
    std::uint32_t flags = 6, flags2 = 0;
    float maxDistanceSq = 20000.0f;
    std::uint32_t importance = 0;
    std::vector<GeneratorChild> children;
    std::int64_t childCount = -1;  // stored count; -1: the children's number
    float drag = 0.0f;
    std::array<float, 4> bounce{1.0f, 1.0f, 1.0f, 0.0f};
    std::uint32_t maxBounces = 1;
    float collideExtend = 0.0f, settleAccel = 3.0f;
    std::array<std::uint32_t, 3> atlas{1, 1, 1};
    float framePeriodMin = 0.0f, framePeriodMax = 0.0f;
    float viewMargin = 10.0f;
    std::array<float, 16> vec4{};
    std::uint32_t viewMask = 1, forceMask = 0xFFFFFFFFu;
};

// The keys of the entry's reference table, taken in this order: colour
// texture (render flags 0x1 and 0x100), normal map (0x1 and 0x200), material
// (head bit 31 without render flag 0x1), mesh (head bit 30 likewise).
struct GeneratorReferences {
    std::uint32_t colorTexture = 0xFFFFFFFFu, normalTexture = 0xFFFFFFFFu;
    std::uint32_t material = 0xFFFFFFFFu, mesh = 0xFFFFFFFFu;
};

Bytes MakeGeneratorPayload(const Generator& generator);
std::vector<std::uint32_t> GeneratorReferenceTable(const Generator& generator, const GeneratorReferences& references);
Bytes MakeGeneratorEntry(const Generator& generator, const GeneratorReferences& references = {});

// A light record (embedded in its owner's entry) of any stream version 0 to
// 13, field by field as the light reader takes it; the version and kind
// decide which fields are written.
struct LightDayKey {
    float intensity = 1.0f, rangeStart = 0.0f, rangeEnd = 4.0f, boundsRange = 4.0f;
    // Rows 0 to 2, columns 0 to 2 (version 10 writes row 1 alone).
    std::array<float, 9> rows{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<float, 4> colour{1, 1, 1, 1};
    std::uint32_t flags = 0;
};
struct Light {
    std::uint8_t kind = 1;
    std::uint8_t version = 13;
    std::uint16_t flags = 0;
    std::uint16_t extraWord = 0;  // version 5
    std::uint8_t group = 2;
    std::uint32_t colour = 0xFFFFFFFFu;  // ARGB
    float intensity = 1.0f;
    float shadowParam = 0.0002f;      // with flag 0x800 (versions 1+)
    std::uint16_t shadowDistance = 0;  // with 0x800 and 0x4000 (versions 2+)
    // Kind fields: range end, bounds range (versions 7+), range start, then a
    // spot's inner and outer angles; version 0 writes the halves instead.
    float rangeEnd = 4.0f, boundsRange = 8.0f, rangeStart = 1.0f, innerAngle = 0.5f, outerAngle = 1.0f;
    std::array<std::uint16_t, 4> halves{0x4400, 0x3C00, 0x3800, 0x3C00};  // end, start, inner, outer
    float shadowFadeStart = 400.0f, shadowFadeEnd = 800.0f, fadeStart = 500000.0f, fadeEnd = 600000.0f;
    std::uint32_t dayKeyMask = 0;
    std::array<LightDayKey, 16> dayKeys{};
    std::uint16_t shadowMapParam = 256;  // versions 8+
    // Kind 4, versions 4+: the holder's ten words in stream order, then
    // (versions 9+) its parameter.
    std::array<std::uint32_t, 10> holder{1, 128, 0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u, 0, 0, 0, 0};
    std::int32_t cubeMapParam = -1;
    float auxFactor = 1.0f;  // version 13
    // References: the cube-map set (versions 4+), the intensity curve (3+),
    // the linked object (8+).
    std::uint32_t cubeMapKey = 0xFFFFFFFFu, curveKey = 0, linkedKey = 0;
};
Bytes MakeLightRecord(const Light& light);
std::vector<std::uint32_t> LightReferenceTable(const Light& light);

// An emitter description of an effect-list entry, any stream version 0 to 7,
// holding the engine's defaults. Only the fields the version stores are
// written; `resource` is the entry's reference-table key that the
// description takes (it goes into the entry's table, not its payload).
struct EmitterDesc {
    std::uint32_t version = 7;
    std::uint8_t continuous = 1, paramA = 1;
    std::uint16_t paramB = 0;
    float emissionRate = 15.0f;
    std::uint16_t maxParticles = 75;
    std::uint8_t shape = 1;
    std::array<float, 4> extents{0.0f, 2.0f, 2.0f, 0.0f};  // z, x, y, inner fraction
    std::uint32_t flagsA = 0x2, flagsB = 0;
    std::uint8_t easingLow = 0, easingHigh = 0;
    // Lifetime, its variance, drag, gravity, three parameters, speed, its
    // variance, radial speed, its variance.
    std::array<float, 11> motion{5.0f, 0.0f, 0.0f, -0.3f, 0.0f, 1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 3> wind{}, windNoise{};
    float radialAccel = 0.0f, radialAccelVar = 0.0f;
    std::uint8_t axisByte = 0;
    // Spin rates x, y, z, damping, its variance, draw offset x, y, z.
    std::array<float, 8> spin{};
    std::array<float, 2> spinKeyTimes{0.33333334f, 0.6666667f};
    std::array<float, 4> spinKeys{}, spinKeyVar{};
    float paramE = 1.0f, paramF = 0.0f, burstPeriod = 5.0f, burstDuration = 5.0f;
    std::array<float, 3> paramsG{1.0f, 1.0f, 15.0f};
    std::uint8_t colorKeyCount = 1, sizeKeyCount = 1;
    std::array<float, 2> colorKeyTimes{0.33333334f, 0.6666667f};
    // Per key: red, green, blue, alpha, then their variances.
    std::array<std::array<float, 8>, 4> colorKeys{{{1, 1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 0},
                                                  {1, 1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 0}}};
    std::array<float, 2> sizeKeyTimes{0.33333334f, 0.6666667f};
    std::array<float, 4> sizeX{1, 1, 1, 1}, sizeXVar{}, sizeY{1, 1, 1, 1}, sizeYVar{};
    std::uint8_t particleKind = 1;
    std::uint32_t resource = 0xFFFFFFFFu;
};

// The description's bytes as an effect-list entry carries them.
Bytes MakeEmitterDescBytes(const EmitterDesc& desc);

// Effect lists (type 19672) of versions 0 to 7: elements of kind 1
// (emitter description), 2 (light record), 3 (motion tracker: nothing
// more) and 4 (segment trail); version 3 and below place an element by
// position and direction, 4 and above by its matrix.
constexpr std::uint16_t kEffectListType = 19672;
struct Trail {
    std::uint32_t material = 0xFFFFFFFFu;  // reference-table key
    std::uint32_t colorStart = 0x88FFFFFFu, colorEnd = 0x00FFFFFFu;
    float width = 1.0f, lifetime = 1.0f, rate = 20.0f;  // the rate from version 7
    std::vector<std::uint32_t> linkTags;
    std::int64_t storedLinkCount = -1;  // -1: the tags' number
    std::uint8_t flags = 0, smoothing = 1;  // version 6 and above
    std::uint16_t oldFlags = 0;             // below version 6 (bit 0x80)
    float stopRate = 1.0f, spread = 1.0f;
};
struct EffectElement {
    std::uint32_t kind = 3, tag = 0;
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    std::array<float, 3> position{}, direction{0, 0, 1};
    std::array<float, 3> scale{1, 1, 1};
    std::uint8_t autoStart = 1;
    std::uint32_t startMask = 0, stopMask = 0;
    std::int32_t param = -1;
    EmitterDesc emitter;
    Light light;
    Trail trail;
};
struct EffectList {
    std::uint32_t version = 7;
    std::uint16_t flags = 0;
    std::vector<EffectElement> elements;
    std::int64_t storedCount = -1;  // -1: the elements' number
};
Bytes MakeEffectListPayload(const EffectList& list);
// The keys in the order the reader takes them: per element, an emitter's
// resource, a light's references, a trail's material.
std::vector<std::uint32_t> EffectListReferenceTable(const EffectList& list);
Bytes MakeEffectListEntry(const EffectList& list);

}  // namespace KovaTools
