#include "tools/lib/effects_world_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "tools/lib/effects_writer.h"
#include "tools/lib/material_writer.h"
#include "tools/lib/terrain_writer.h"
#include "tools/lib/texture_writer.h"
#include "tools/lib/world_writer.h"

namespace KovaTools {
namespace {

using Point = std::array<float, 3>;

constexpr std::uint32_t kKeyList = kEngineStateKey + 1;
constexpr std::uint32_t kTexture = kEffectsWorld + 0x100;
constexpr std::uint32_t kMaterial = kEffectsWorld + 0x101;
constexpr std::uint32_t kGenerator = kEffectsWorld + 0x102;
constexpr std::uint32_t kEffectList = kEffectsWorld + 0x103;
constexpr std::uint32_t kTerrain = kEffectsWorld + 0x104;
constexpr std::uint16_t kTypeTexture = 20705;
constexpr std::uint16_t kTypeMaterial = 13364;
constexpr std::uint8_t kFormatArgb = 4;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

void AddGraphics(BigFileWriter* w)
{
    TextureResource texture;
    texture.width = texture.height = 16;
    texture.levels = 1;
    texture.format = kFormatArgb;
    texture.levelData = TextureLevelData(kFormatArgb, 16, 16, 1, 1, [](unsigned, unsigned, std::size_t i) {
        return static_cast<unsigned>(i * 29);
    });
    w->Add(kTexture, kTypeTexture, MakeEntry(MakeTextureResource(texture)));
    MaterialSlot slot;
    slot.baseKey = kTexture;
    MaterialLayer layer;
    layer.flagsWord = 1u << SHC_C_ulW0TexCountShift;
    layer.slots = {slot};
    MaterialResource material;
    material.layers = {layer};
    w->Add(kMaterial, kTypeMaterial, MakeMaterialEntry(material));
}

// The fountain's generator draws with the default material (render flag 0x1)
// but names no colour texture (0x100): every draw query finds it failing.
void AddFountain(BigFileWriter* w, std::vector<std::uint32_t>* pObjects)
{
    Generator generator;
    generator.renderFlags = 0x1;
    generator.capacity = 32;
    generator.lifeMin = 1.0f;
    generator.lifeMax = 1.5f;
    generator.sizeA = generator.sizeB = FlatCurve({0.2f, 0.2f}, 3, 2);
    generator.velocityA = generator.velocityB = FlatCurve({0.0f, 0.0f, 1.5f}, 2, 3);
    w->Add(kGenerator, kGeneratorType, MakeGeneratorEntry(generator));
    GameObject fountain;
    fountain.identityFlags = 0x20103;  // matrix placement, extended block, particles
    const Point at{-3.0f, 12.0f, -1.0f};
    std::copy(at.begin(), at.end(), fountain.matrix.begin() + 12);
    ByteWriter dust;
    dust.U32(3).F32(0.0f).U32(0);  // version, run-ahead, tree value; the generator by reference
    fountain.dust.data = dust.Data();
    fountain.dust.references = {kGenerator};
    w->Add(kEffectsWorldFountain, kTypeGameObject, MakeGameObject(fountain));
    pObjects->push_back(kEffectsWorldFountain);
}

// A day key shining along d (its second row), row 0 across it in the
// ground plane.
LightDayKey DayKey(Point d, std::array<float, 4> colour)
{
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    LightDayKey k;
    k.colour = colour;
    const Point y{d[0] / n, d[1] / n, d[2] / n};
    const float m = std::sqrt(y[0] * y[0] + y[1] * y[1]);
    const Point x{y[1] / m, -y[0] / m, 0.0f};
    const Point z{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    k.rows = {x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]};
    return k;
}

// A light object placed by its position alone (identity 0x4001: no matrix
// bit), its record followed by no listed objects.
void AddLight(BigFileWriter* w, std::uint32_t key, const Light& light, Point at, std::vector<std::uint32_t>* pObjects)
{
    GameObject object;
    object.identityFlags = 0x4001;
    object.position = at;
    ByteWriter block;
    block.Raw(MakeLightRecord(light)).U16(0);
    object.light.data = block.Data();
    object.light.references = LightReferenceTable(light);
    w->Add(key, kTypeGameObject, MakeGameObject(object));
    pObjects->push_back(key);
}

// The sun: directional, lighting visuals and casting the sun's shadow
// (0x4801), turned by its morning, noon and evening keys. The lamp: a point
// light whose intensity is NaN, whose ranges are infinite and whose fades
// are NaN, with a key at dawn and one at noon, and a key named by its mask
// but stored empty (no orientation, a NaN intensity).
void AddLights(BigFileWriter* w, std::vector<std::uint32_t>* pObjects)
{
    Light sun;
    sun.kind = 3;
    sun.flags = 0x4801;
    sun.group = 1;
    sun.dayKeyMask = 0x8081;
    sun.dayKeys[0] = DayKey({-0.5f, 0.3f, -0.8f}, {1.0f, 0.9f, 0.8f, 1.0f});
    sun.dayKeys[7] = DayKey({0.0f, 0.2f, -1.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    sun.dayKeys[15] = DayKey({0.5f, 0.3f, -0.8f}, {0.9f, 0.9f, 1.0f, 1.0f});
    AddLight(w, kEffectsWorldSun, sun, {0.0f, 10.0f, 20.0f}, pObjects);

    Light lamp;
    lamp.kind = 1;
    lamp.flags = 0x1;
    lamp.group = 1;
    lamp.intensity = kNaN;
    lamp.rangeEnd = kInfinity;
    lamp.boundsRange = -kInfinity;
    lamp.rangeStart = kNaN;
    lamp.fadeStart = lamp.fadeEnd = kNaN;
    lamp.dayKeyMask = 0x0103;
    lamp.dayKeys[0] = DayKey({0.0f, 1.0f, -0.2f}, {1.0f, 0.6f, 0.3f, 1.0f});
    lamp.dayKeys[0].rangeEnd = kInfinity;
    lamp.dayKeys[1] = LightDayKey{};
    lamp.dayKeys[1].rows.fill(0.0f);
    lamp.dayKeys[1].intensity = kNaN;
    lamp.dayKeys[8] = DayKey({0.0f, 1.0f, -1.0f}, {1.0f, 1.0f, 0.9f, 1.0f});
    AddLight(w, kEffectsWorldLamp, lamp, {2.0f, 8.0f, 1.0f}, pObjects);
}

// The emitter object: bounds (by which the renderer collects it) and its
// own effect list, naming as its template a list of two continuous
// emitters side by side, a slow wide one and a quick narrow one.
void AddEmitters(BigFileWriter* w, std::vector<std::uint32_t>* pObjects, bool bPointSprites)
{
    EffectList list;
    for (unsigned i = 0; i < kEffectsWorldListElements; ++i) {
        EffectElement element;
        element.kind = 1;
        element.tag = i + 1;
        element.matrix[12] = i == 0 ? -0.6f : 0.6f;
        element.emitter.resource = kTexture;
        element.emitter.emissionRate = i == 0 ? 15.0f : 40.0f;
        // No burst windows: emitting from the start, continuously.
        element.emitter.burstPeriod = element.emitter.burstDuration = 0.0f;
        element.emitter.motion[0] = i == 0 ? 3.0f : 1.0f;  // lifetime
        const float size = i == 0 ? 0.3f : 0.15f;
        element.emitter.sizeX = element.emitter.sizeY = {size, size, size, size};
        if (bPointSprites)
            element.emitter.flagsB |= 0x1000000;
        list.elements.push_back(element);
    }
    w->Add(kEffectList, kEffectListType, MakeEffectListEntry(list));
    GameObject emitters;
    emitters.identityFlags = 0x10000303;  // matrix placement, extended block, bounds, effect list
    // Its box computed (state 0x10), from the list's bounds.
    emitters.stateFlags = 0x0018;
    const Point at{1.0f, 9.0f, 0.0f};
    std::copy(at.begin(), at.end(), emitters.matrix.begin() + 12);
    emitters.effectList.references = {kEffectList};
    w->Add(kEffectsWorldEmitters, kTypeGameObject, MakeGameObject(emitters));
    pObjects->push_back(kEffectsWorldEmitters);
}

// 8 x 8 samples in 2 x 2 tiles of 4 x 4, gently rolling, below the view.
TerrainSector Terrain()
{
    TerrainSector s = MakeTerrainSector(8, 8, 2, kMaterial);
    s.cellSize = 2.0f;
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            s.heights[x + y * 8] = static_cast<std::uint16_t>(64.0f * (1.0f + std::sin(0.7f * float(x + y))));
    return s;
}

}  // namespace

void AddEffectsWorld(BigFileWriter* w, const EffectsWorldOptions& options)
{
    EngineState state;
    state.firstWorldKey = kEffectsWorld;
    state.keyListKey = kKeyList;
    w->Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
    w->Add(kKeyList, kTypeKeyList, MakeKeyList({kEffectsWorld}));
    AddGraphics(w);
    std::vector<std::uint32_t> objects;
    AddFountain(w, &objects);
    AddLights(w, &objects);
    AddEmitters(w, &objects, options.pointSprites);
    // The world's environment: fog whose density is stored NaN.
    Environment environment;
    environment.fogDensity = kNaN;
    WorldSettings settings;
    // Version 1: an entry this long is read with its version word.
    settings.version = 1;
    settings.environmentSettings.data = MakeEnvironmentRecord(environment);
    AddSimpleWorld(w, kEffectsWorld, 0, 0.0f, settings, objects, kTerrain);
    w->Add(kTerrain, kTerrainSectorType, MakeTerrainSectorEntry(Terrain()));
}

bool WriteEffectsWorld(const std::string& folder, std::string* pError, const EffectsWorldOptions& options)
{
    BigFileWriter w;
    AddEffectsWorld(&w, options);
    if (!w.Write(folder + "/effects.big")) {
        *pError = "cannot write " + folder + "/effects.big";
        return false;
    }
    return true;
}

}  // namespace KovaTools
