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
struct WorldSettings {
    // A version other than 0 writes the two distances; the reader looks for
    // the version only in entries longer than 174 bytes, so the payload is
    // padded past that.
    std::uint32_t version = 0;
    float distances[2] = {12.0f, 22.0f};
    std::uint32_t colour = 0xff000000u;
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

// A game object: identity flags, state flags, kind, distance factor, the
// placement (a matrix with identity 0x2, else a position, when 0x1) and the
// local box (with 0x20000000).
struct GameObject {
    std::uint32_t identityFlags = 0x1;
    std::uint16_t stateFlags = 0x0008;
    std::uint8_t kind = 0;
    std::uint8_t distanceFactor = 100;
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 3> position{};
    std::array<float, 6> localBox{};
};
Bytes MakeGameObject(const GameObject& object);

// A world with its three companions at key + 1 to key + 3 and objectCount
// plain game objects from key + 0x10, placed on a line along x from x0.
void AddSimpleWorld(BigFileWriter* w, std::uint32_t key, unsigned objectCount, float x0 = 0.0f,
                    const WorldSettings& settings = {});

}  // namespace KovaTools
