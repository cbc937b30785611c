#pragma once
// Writers of the world's resources: the world (type 24050) with its three
// companions (7660 game-object table, 23596 navigation-shape list, 24035
// world settings), the engine state record (9673) with its key list (22252),
// and game objects (7215). Each answers the entry bytes (entry header,
// reference table, payload) for BigFileWriter::Add.
#include <array>
#include <cstdint>
#include <vector>

#include "tools/lib/big_writer.h"

namespace KovaTools {

constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;

constexpr std::uint16_t kTypeWorld = 24050;
constexpr std::uint16_t kTypeObjectTable = 7660;
constexpr std::uint16_t kTypeNavShapeList = 23596;
constexpr std::uint16_t kTypeWorldSettings = 24035;
constexpr std::uint16_t kTypeEngineState = 9673;
constexpr std::uint16_t kTypeKeyList = 22252;
constexpr std::uint16_t kTypeGameObject = 7215;
constexpr std::uint16_t kTypeBank = 15435;
constexpr std::uint32_t kEngineStateKey = 0x02000000;

// The world resource. Optional parts are written when their flag (bit of
// the version-and-flags word) is set; the version byte decides the world
// byte (3 and above) and the super-texture key (2 and above).
struct WorldResource {
    std::uint32_t objectTableKey = kNoKey;    // reference 1
    std::uint32_t settingsKey = kNoKey;       // reference 2
    std::uint32_t aiKey = kNoKey;             // reference 3
    std::uint32_t navShapeListKey = kNoKey;   // reference 4
    std::vector<std::uint32_t> subWorldKeys;
    std::vector<std::uint32_t> furtherKeys;
    bool noBanks = false;
    std::vector<std::uint32_t> bankKeys;
    std::uint8_t version = 3;
    std::uint8_t worldByte = 0;                // version 3 and above
    std::uint32_t superTextureKey = kNoKey;    // version 2 and above
    std::vector<std::uint32_t> menuKeys;
    bool hasTerrain = false;
    std::uint32_t terrainKey = kNoKey;
    bool hasWorldWords = false;
    std::array<std::uint32_t, 3> worldWords{};
    bool hasItem19 = false;
    std::uint32_t item19Key = kNoKey;
    bool hasDustEffects = false;
    std::uint32_t dustEffectsKey = kNoKey;
    bool hasSaveKey = false;
    std::uint32_t saveKey = kNoKey;
    bool hasInclusionOffsets = false;  // one offset per included world (none when read)
};
Bytes MakeWorld(const WorldResource& world);

// Game-object table and navigation-shape list: only their references.
Bytes MakeObjectTable(const std::vector<std::uint32_t>& objectKeys);
Bytes MakeNavShapeList(const std::vector<std::uint32_t>& shapeKeys);

struct SettingsActivator {
    std::uint32_t objectKey = kNoKey;
    float value = 0.0f;
};
// A block of a record that another subsystem reads: its bytes and the
// references it takes, in order.
struct StreamBlock {
    Bytes data;
    std::vector<std::uint32_t> references;
};

struct WorldSettings {
    // A version other than 0 writes the two distances; the reader looks for
    // the version only in entries longer than 174 bytes, so the payload is
    // padded past that.
    std::uint32_t version = 0;
    float distances[2] = {12.0f, 22.0f};
    std::uint32_t colour = 0xff000000u;
    // The current environment holder: its settings (empty: a flags byte of 0
    // and the fixed fields, all zero), with a version above 1 its object's
    // reference, and with settings of version 5 and above its on byte.
    StreamBlock environmentSettings;
    std::uint32_t environmentObjectKey = kNoKey;
    std::uint8_t environmentOn = 1;
    std::vector<SettingsActivator> activators;
    std::uint32_t fontKey = kNoKey;
    std::array<std::uint32_t, 8> fontValues{};
    std::array<std::uint32_t, 8> fontKeys{kNoKey, kNoKey, kNoKey, kNoKey, kNoKey, kNoKey, kNoKey, kNoKey};
};
Bytes MakeWorldSettings(const WorldSettings& settings);

// The engine state: `references` of the five keys are written (at least 3
// for a record the engine accepts).
struct EngineState {
    std::uint32_t firstWorldKey = kNoKey;
    std::uint32_t materialListKey = kNoKey;
    std::uint32_t preloadedKey = kNoKey;
    std::uint32_t keyListKey = kNoKey;
    std::uint32_t furtherKey = kNoKey;
    unsigned references = 5;
    bool hasFlags = true;
    std::uint32_t flags = 0;
    std::vector<std::uint16_t> values;  // written after the flags
};
Bytes MakeEngineState(const EngineState& state);
// The world keys whose slots are their shader groups.
Bytes MakeKeyList(const std::vector<std::uint32_t>& worldKeys);
// The same list without references: 64 u32 keys in the payload (missing ones
// written as -1, further ones dropped).
Bytes MakeKeyListStream(const std::vector<std::uint32_t>& worldKeys);

// An included-world object list: the flags word (the world's bank sort reads
// it as the list's slot) and per object its 64-bit world-slot set and key.
struct IncludedObject {
    std::uint64_t worldSlots = ~std::uint64_t(0);
    std::uint32_t key = kNoKey;
};
struct IncludedWorld {
    std::uint16_t flags = 0;
    std::vector<IncludedObject> objects;
};
Bytes MakeIncludedWorld(const IncludedWorld& list);

// The "no data" reference of a dynamics or zone-list slot.
constexpr std::uint32_t kNoDataKey = 0xFFFFFFFEu;

// The visual block: version, visual flags, the geometry reference, a value
// and the light mask (stored XOR 0xFF00), then by version the second flags
// and occlusion texture (2), the scale (3) and the shading byte (4); the
// parts its flags announce are not written (keep flags 0 for them).
struct GameObjectVisual {
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    std::uint32_t geometryKey = kNoKey;
    std::uint16_t value = 0;
    std::uint16_t lightMask = 0xFF00;
    std::uint32_t secondFlags = 0;
    std::uint32_t occlusionTextureKey = kNoKey;
    float scale = 1.0f;
    std::uint8_t shading = 0x04;
};
StreamBlock MakeVisualBlock(const GameObjectVisual& visual);

// The group of children (identity 0x2000000).
struct GameObjectGroup {
    std::uint8_t tag = 0;
    std::uint32_t key = kNoKey;
    std::vector<std::uint32_t> children;
    std::vector<std::uint32_t> shapes;
};

// One part of a deflector: its animated value (a constant, or a key track of
// (x, y) pairs when keys are given), a mode and four fields.
struct DeflectorPart {
    float constant = 0.0f;
    std::vector<std::array<float, 2>> keys;
    std::uint8_t mode = 0;
    std::uint32_t word0 = 0;
    float first = 0.0f;
    std::uint32_t word1 = 0;
    float second = 0.0f;
};
struct GameObjectDeflector {
    std::uint8_t kind = 7;
    std::uint8_t version = 0;  // 1 and above: stored as version + 2 before the kind
    float value = 0.0f;
    std::uint32_t word = 0;
    std::uint8_t on = 1;
    DeflectorPart parts[2];
    std::uint32_t versionWord = 0;
};

// A game object (type 7215), written in the record's order. The blocks of
// each step follow from the identity flags as the engine normalises them;
// an object with a template key is written as an instance (template sharing
// on): it keeps the identity bits 0xEE805207 and its other blocks take their
// instance form.
struct GameObject {
    std::uint8_t importance = 0;        // header bits 30-31
    std::uint32_t configuration = 0;    // header bits 0-29
    std::uint32_t identityFlags = 0x1;
    std::uint16_t stateFlags = 0x0008;
    std::uint8_t flagByte3 = 0;
    std::uint32_t templateKey = kNoKey;
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 3> position{};
    std::uint32_t dynamicsKey = kNoDataKey;     // 0x80
    GameObjectVisual visual;                    // 0x8
    StreamBlock actor;                          // 0x10, own data
    std::uint32_t actorSkippedKey = kNoKey;     // 0x10, instance
    StreamBlock light;                          // 0x4000
    StreamBlock ai;                             // 0x1000
    std::uint32_t zoneListKey = kNoDataKey;     // 0x800
    std::uint32_t zoneSetKey = kNoKey;          // 0x20
    std::array<float, 6> localBox{};            // 0x200 with 0x20000000: minimum, maximum
    std::array<float, 16> orientedMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // 0x40000000
    std::array<float, 3> orientedHalfExtents{};
    std::uint16_t maskWord = 0;                 // 0x400
    std::array<std::uint8_t, 4> maskBytes{};
    std::uint8_t kind = 0;
    std::uint32_t kindKey = kNoKey;             // kind 1: its navigation shape
    StreamBlock navigation;                     // 0x40000
    StreamBlock sound;                          // 0x800000
    GameObjectGroup group;                      // 0x2000000
    StreamBlock dust;                           // 0x20000
    std::uint8_t flagByte1 = 100;
    StreamBlock effectList;                     // 0x10000000, own data
    std::uint32_t effectListKey = kNoKey;       // 0x10000000, instance
    std::vector<std::uint32_t> timelineKeys;    // 0x2000
    std::array<std::uint8_t, 2> extendedBytes{};  // 0x80000000
    std::uint8_t firstLevel = 0;                // 0x8
    std::uint8_t levelCount = 1;
    std::vector<std::uint32_t> levelGeometryKeys;  // one per further level
    std::vector<std::uint32_t> levelZoneSetKeys;   // with 0x20 and level-count bit 7
    std::uint32_t kindZeroKey = kNoKey;         // kind 0 without 0x8 or 0x20000
    GameObjectDeflector deflector;              // 0x40
    StreamBlock environmentSettings;            // 0x100000: flags byte, with its bit 0x4 the version byte
    std::uint32_t environmentObjectKey = kNoKey;
    std::uint8_t environmentOn = 1;             // version 5 and above
    StreamBlock environmentBlock;               // 0x4000000
    std::uint32_t layerMask = 0xFFFFFFFFu;      // 0x400000
};
Bytes MakeGameObject(const GameObject& object);

// A world with its three companions at key + 1 to key + 3 and objectCount
// plain game objects from key + 0x10, placed on a line along x from x0;
// the object table also lists the extra objects (written by the caller);
// the world names the terrain sector when a key is given (written by the
// caller).
void AddSimpleWorld(BigFileWriter* w, std::uint32_t key, unsigned objectCount, float x0 = 0.0f,
                    const WorldSettings& settings = {}, const std::vector<std::uint32_t>& extraObjects = {},
                    std::uint32_t terrainKey = kNoKey);

}  // namespace KovaTools
