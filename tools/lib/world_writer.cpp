#include "tools/lib/world_writer.h"

namespace KovaTools {

namespace {

// Bits of the world's version-and-flags word.
constexpr std::uint16_t kItem19 = 0x400;
constexpr std::uint16_t kSaveKey = 0x800;
constexpr std::uint16_t kInclusionOffsets = 0x1000;
constexpr std::uint16_t kWorldWords = 0x2000;
constexpr std::uint16_t kTerrain = 0x4000;
constexpr std::uint16_t kDustEffects = 0x8000;

Bytes ReferencesOnly(const std::vector<std::uint32_t>& keys)
{
    EntryOptions options;
    options.references = keys;
    options.forceReferenceTable = true;
    return MakeEntry({}, options);
}

void Append(std::vector<std::uint32_t>* pTo, const std::vector<std::uint32_t>& from)
{
    pTo->insert(pTo->end(), from.begin(), from.end());
}

}  // namespace

Bytes MakeWorld(const WorldResource& w)
{
    std::vector<std::uint32_t> refs{w.objectTableKey, w.settingsKey, w.aiKey, w.navShapeListKey};
    ByteWriter data;
    data.U8(static_cast<std::uint8_t>(w.subWorldKeys.size())).U8(static_cast<std::uint8_t>(w.furtherKeys.size()));
    const std::uint16_t banks = w.noBanks ? 0x8000 : static_cast<std::uint16_t>(w.bankKeys.size() & 0x7FFF);
    data.U16(banks);
    Append(&refs, w.subWorldKeys);
    Append(&refs, w.furtherKeys);
    if (!w.noBanks)
        Append(&refs, w.bankKeys);

    std::uint16_t word = w.version;
    word |= w.hasItem19 ? kItem19 : 0;
    word |= w.hasSaveKey ? kSaveKey : 0;
    word |= w.hasInclusionOffsets ? kInclusionOffsets : 0;
    word |= w.hasWorldWords ? kWorldWords : 0;
    word |= w.hasTerrain ? kTerrain : 0;
    word |= w.hasDustEffects ? kDustEffects : 0;
    data.U16(static_cast<std::uint16_t>(w.menuKeys.size())).U16(word);
    if (w.version >= 3)
        data.U8(w.worldByte);
    refs.push_back(kNoKey);  // skipped
    if (w.version >= 2)
        refs.push_back(w.superTextureKey);
    Append(&refs, w.menuKeys);
    if (w.hasTerrain)
        refs.push_back(w.terrainKey);
    if (w.hasWorldWords)
        for (std::uint32_t v : w.worldWords)
            data.U32(v);
    if (w.hasItem19)
        refs.push_back(w.item19Key);
    if (w.hasDustEffects)
        refs.push_back(w.dustEffectsKey);
    refs.push_back(kNoKey);  // skipped
    if (w.hasSaveKey)
        refs.push_back(w.saveKey);

    EntryOptions options;
    options.references = refs;
    return MakeEntry(data.Data(), options);
}

Bytes MakeObjectTable(const std::vector<std::uint32_t>& objectKeys)
{
    return ReferencesOnly(objectKeys);
}

Bytes MakeNavShapeList(const std::vector<std::uint32_t>& shapeKeys)
{
    return ReferencesOnly(shapeKeys);
}

Bytes MakeWorldSettings(const WorldSettings& s)
{
    std::vector<std::uint32_t> refs;
    ByteWriter data;
    if (s.version != 0)
        data.U32(s.version).F32(s.distances[0]).F32(s.distances[1]);
    data.U32(s.colour);
    data.U8(static_cast<std::uint8_t>(s.activators.size()));
    for (const SettingsActivator& a : s.activators) {
        refs.push_back(a.objectKey);
        data.F32(a.value);
    }
    refs.push_back(s.fontKey);
    for (std::size_t i = 0; i < 8; ++i) {
        data.U32(s.fontValues[i]);
        refs.push_back(s.fontKeys[i]);
    }
    if (s.version != 0)
        while (data.Data().size() <= 174)
            data.U8(0);
    EntryOptions options;
    options.references = refs;
    return MakeEntry(data.Data(), options);
}

Bytes MakeEngineState(const EngineState& s)
{
    const std::uint32_t keys[5] = {s.firstWorldKey, s.materialListKey, s.preloadedKey, s.keyListKey, s.furtherKey};
    std::vector<std::uint32_t> refs(keys, keys + (s.references < 5 ? s.references : 5));
    ByteWriter data;
    if (s.hasFlags) {
        data.U32(s.flags);
        data.U16(static_cast<std::uint16_t>(s.values.size()));
        for (std::uint16_t v : s.values)
            data.U16(v);
    }
    EntryOptions options;
    options.references = refs;
    options.forceReferenceTable = true;
    return MakeEntry(data.Data(), options);
}

Bytes MakeKeyList(const std::vector<std::uint32_t>& worldKeys)
{
    return ReferencesOnly(worldKeys);
}

Bytes MakeKeyListStream(const std::vector<std::uint32_t>& worldKeys)
{
    ByteWriter data;
    for (std::size_t i = 0; i < 64; ++i)
        data.U32(i < worldKeys.size() ? worldKeys[i] : kNoKey);
    return MakeEntry(data.Data());
}

Bytes MakeIncludedWorld(const IncludedWorld& list)
{
    ByteWriter data;
    data.U16(static_cast<std::uint16_t>(list.objects.size())).U16(list.flags);
    std::vector<std::uint32_t> keys;
    for (const IncludedObject& o : list.objects) {
        data.U32(static_cast<std::uint32_t>(o.worldSlots)).U32(static_cast<std::uint32_t>(o.worldSlots >> 32));
        keys.push_back(o.key);
    }
    EntryOptions options;
    options.references = keys;
    options.forceReferenceTable = true;
    return MakeEntry(data.Data(), options);
}

Bytes MakeGameObject(const GameObject& o)
{
    ByteWriter data;
    data.U32(o.identityFlags).U16(o.stateFlags).U8(o.kind).U8(o.distanceFactor);
    if (o.identityFlags & 0x2) {
        for (float f : o.matrix)
            data.F32(f);
    } else if (o.identityFlags & 0x1) {
        for (float f : o.position)
            data.F32(f);
    }
    if (o.identityFlags & 0x20000000u)
        for (float f : o.localBox)
            data.F32(f);
    return MakeEntry(data.Data());
}

void AddSimpleWorld(BigFileWriter* w, std::uint32_t key, unsigned objectCount, float x0, const WorldSettings& settings)
{
    std::vector<std::uint32_t> objects;
    for (unsigned i = 0; i < objectCount; ++i) {
        GameObject object;
        object.position = {x0 + static_cast<float>(i), 0.0f, 0.0f};
        w->Add(key + 0x10 + i, kTypeGameObject, MakeGameObject(object));
        objects.push_back(key + 0x10 + i);
    }
    WorldResource world;
    world.objectTableKey = key + 1;
    world.settingsKey = key + 2;
    world.navShapeListKey = key + 3;
    w->Add(key, kTypeWorld, MakeWorld(world));
    w->Add(key + 1, kTypeObjectTable, MakeObjectTable(objects));
    w->Add(key + 2, kTypeWorldSettings, MakeWorldSettings(settings));
    w->Add(key + 3, kTypeNavShapeList, MakeNavShapeList({}));
}

}  // namespace KovaTools
