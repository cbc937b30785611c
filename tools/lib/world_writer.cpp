/*
 * Builds resource entries from two parallel streams: plain values go into a ByteWriter, keys into
 * a reference vector, and MakeEntry joins the two. Apart from the key list stream, a key leaves no
 * trace in the payload, so the order in which references are pushed is as much part of the format
 * as the order of the bytes. Blocks of other subsystems arrive as StreamBlocks and are split over
 * the same two streams. MakeGameObject picks its blocks from normalised identity flags, and
 * AddSimpleWorld combines the writers into a small complete world.
 */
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

// The payload stays empty. The table is asked for even when there are no keys, as with the empty
// navigation-shape list of AddSimpleWorld.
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

// Environment settings: the version byte follows the flags byte when its
// bit 0x4 says so; without curves the fixed fields are 25 words (the fog's
// four, a vector and six colours).
constexpr int kEnvironmentFixedWords = 25;
// Data shorter than two bytes, or without the bit, counts as version 0: {0x04, 5} gives 5, {0x01,
// 5} gives 0. Callers compare the answer with 5 to decide whether the on byte follows.
std::uint8_t EnvironmentVersion(const Bytes& e)
{
    return e.size() >= 2 && (e[0] & 0x4) ? e[1] : 0;
}

}  // namespace

Bytes MakeWorld(const WorldResource& w)
{
    // These four slots are filled even when a key is kNoKey, so that every later reference keeps
    // its place.
    std::vector<std::uint32_t> refs{w.objectTableKey, w.settingsKey, w.aiKey, w.navShapeListKey};
    ByteWriter data;
    data.U8(static_cast<std::uint8_t>(w.subWorldKeys.size())).U8(static_cast<std::uint8_t>(w.furtherKeys.size()));
    // Bit 15 alone says that there is no bank list, and bankKeys is then ignored. This differs
    // from an empty list, which is written as 0.
    const std::uint16_t banks = w.noBanks ? 0x8000 : static_cast<std::uint16_t>(w.bankKeys.size() & 0x7FFF);
    data.U16(banks);
    Append(&refs, w.subWorldKeys);
    Append(&refs, w.furtherKeys);
    if (!w.noBanks)
        Append(&refs, w.bankKeys);

    // The version takes the low byte and the flags start at bit 10, so they cannot collide:
    // version 3 with only terrain gives 0x4003.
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
    if (s.environmentSettings.data.empty()) {
        data.U8(0);
        for (int i = 0; i < kEnvironmentFixedWords; ++i)
            data.U32(0);
    } else {
        data.Raw(s.environmentSettings.data);
        Append(&refs, s.environmentSettings.references);
    }
    if (s.version > 1)
        refs.push_back(s.environmentObjectKey);
    if (EnvironmentVersion(s.environmentSettings.data) >= 5)
        data.U8(s.environmentOn);
    data.U8(static_cast<std::uint8_t>(s.activators.size()));
    // Each activator is split: its key goes to the references and its value to the payload, both
    // in list order, so the two can be paired again by index.
    for (const SettingsActivator& a : s.activators) {
        refs.push_back(a.objectKey);
        data.F32(a.value);
    }
    refs.push_back(s.fontKey);
    for (std::size_t i = 0; i < 8; ++i) {
        data.U32(s.fontValues[i]);
        refs.push_back(s.fontKeys[i]);
    }
    // The padding stops at 175 bytes. Version 1 with empty settings and no activators has 12 + 4 +
    // 101 + 1 + 32 = 150 bytes and gets 25 zeros; a payload already longer is left alone.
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
    // Keys are taken from the front and capped at five: 3 writes the first world, material list
    // and preloaded keys only.
    std::vector<std::uint32_t> refs(keys, keys + (s.references < 5 ? s.references : 5));
    ByteWriter data;
    // Without flags the payload is empty, and any values given are left out too.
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
    // The payload is 256 bytes whatever the list's length: two keys are followed by 62 slots of
    // kNoKey.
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
        // The 64-bit set is written as two words, low half first, so world slot 32 is bit 0 of the
        // second word.
        data.U32(static_cast<std::uint32_t>(o.worldSlots)).U32(static_cast<std::uint32_t>(o.worldSlots >> 32));
        keys.push_back(o.key);
    }
    EntryOptions options;
    options.references = keys;
    options.forceReferenceTable = true;
    return MakeEntry(data.Data(), options);
}

StreamBlock MakeVisualBlock(const GameObjectVisual& v)
{
    StreamBlock block;
    ByteWriter data;
    // The default mask 0xFF00 is stored as 0.
    data.U32(v.version).U32(v.flags).U16(v.value).U16(static_cast<std::uint16_t>(v.lightMask ^ 0xFF00));
    block.references = {v.geometryKey};
    // The version tests add up, each version keeping the parts of those below it. Version 2 writes
    // 16 bytes and two references; version 4 adds the scale and the shading byte for 21.
    if (v.version > 1) {
        data.U32(v.secondFlags);
        block.references.push_back(v.occlusionTextureKey);
    }
    if (v.version > 2)
        data.F32(v.scale);
    if (v.version > 3)
        data.U8(v.shading);
    block.data = data.Take();
    return block;
}

namespace {

// The identity flags as the engine's identity-flag change normalises a
// request: the blocks the record holds follow from them.
std::uint32_t NormalisedFlags(std::uint32_t a)
{
    // The order of the steps matters, since later ones test bits that earlier ones set. Either bit
    // of 0xC0 brings in 0x3, the full matrix.
    if (a & 0xC0)
        a |= 0x3;
    if (a & 0x6)
        a |= 0x1;
    // 0x8000 survives only together with 0x8: 0x8008 ends as 0x88308, while 0x8000 alone ends as
    // 0.
    if (a & 0x8000)
        a = (a & 0x8) ? a | 0x80000 | 0x200 : a & ~0x8000u;
    if (a & 0x40000)
        a |= 0x80000 | 0x200 | 0x100;
    // This runs before 0x20000000 adds 0x200 below, so that bit does not rescue 0x20: 0x20000020
    // ends as 0x20000200.
    if (!(a & 0x200))
        a &= ~(0x20u | 0x200000u);
    if (a & 0x40000000u)
        a |= 0x20000000u;
    if (a & 0x20000000u)
        a |= 0x200;
    // 0x100 is recomputed from the other bits, whatever the request said about it.
    return (a & 0x9EBEF840u) ? a | 0x100 : a & ~0x100u;
}

// Collects the payload and references of one record, so that a block's two halves are added in a
// single step and cannot get out of order.
struct RecordWriter {
    ByteWriter data;
    std::vector<std::uint32_t> refs;
    void Block(const StreamBlock& b)
    {
        data.Raw(b.data);
        refs.insert(refs.end(), b.references.begin(), b.references.end());
    }
};

}  // namespace

Bytes MakeGameObject(const GameObject& o)
{
    const bool instance = o.templateKey != kNoKey;
    std::uint32_t I = o.identityFlags;
    if (I & 0x6)
        I |= 0x1;
    const std::uint32_t N = NormalisedFlags(instance ? I & 0xEE805207u : I);
    const std::uint32_t NI = N | I;
    RecordWriter r;
    ByteWriter& d = r.data;
    // Importance 2 with configuration 5 gives 0x80000005; higher bits of either field are cut off.
    d.U32((std::uint32_t(o.importance & 3) << 30) | (o.configuration & 0x3FFFFFFFu));
    // The identity flags are stored as requested, not as normalised.
    d.U32(o.identityFlags).U16(o.stateFlags).U8(o.flagByte3);
    r.refs.push_back(o.templateKey);
    // With 0x2 the 16 floats of the matrix replace the three of the position. Without a template,
    // 0x40 or 0x80 is enough to select the matrix, because normalising adds 0x3.
    if (N & 0x1) {
        if (N & 0x2)
            for (float f : o.matrix)
                d.F32(f);
        else
            for (float f : o.position)
                d.F32(f);
    }
    if (NI & 0x80)
        r.refs.push_back(o.dynamicsKey);
    if (NI & 0x8)
        r.Block(MakeVisualBlock(o.visual));
    if (NI & 0x10) {
        if (instance)
            r.refs.push_back(o.actorSkippedKey);
        else
            r.Block(o.actor);
    }
    if (N & 0x4000)
        r.Block(o.light);
    if (N & 0x1000)
        r.Block(o.ai);
    if (NI & 0x800) {
        r.refs.push_back(o.zoneListKey);
        d.U32(0);
    }
    if (NI & 0x20)
        r.refs.push_back(o.zoneSetKey);
    // Normalising adds 0x200 to 0x20000000, and 0x20000000 to 0x40000000, so an oriented box
    // always comes with the local box before it.
    if ((N & 0x20000200u) == 0x20000200u) {
        for (float f : o.localBox)
            d.F32(f);
        if (N & 0x40000000u) {
            for (float f : o.orientedMatrix)
                d.F32(f);
            for (float f : o.orientedHalfExtents)
                d.F32(f);
        }
    }
    if (NI & 0x400) {
        d.U16(o.maskWord).U16(0);
        for (std::uint8_t b : o.maskBytes)
            d.U8(b);
        for (int i = 0; i < 8; ++i)
            d.U8(0);
    }
    d.U8(o.kind);
    // The byte written keeps the kind as given. The copy falls back to 0 when kind 1 names no
    // shape, and the kind-zero reference and the deflector test below go by the copy.
    std::uint8_t kind = o.kind;
    if (kind == 1) {
        r.refs.push_back(o.kindKey);
        if (o.kindKey == kNoKey)
            kind = 0;
    }
    if (NI & 0x40000)
        r.Block(o.navigation);
    if (N & 0x800000)
        r.Block(o.sound);
    if (N & 0x2000000) {
        // Both counts come before the keys, which follow as group key, children, shapes; the
        // counts are what separates the two lists.
        d.U16(static_cast<std::uint16_t>(o.group.children.size()))
            .U8(static_cast<std::uint8_t>(o.group.shapes.size()))
            .U8(o.group.tag);
        r.refs.push_back(o.group.key);
        r.refs.insert(r.refs.end(), o.group.children.begin(), o.group.children.end());
        r.refs.insert(r.refs.end(), o.group.shapes.begin(), o.group.shapes.end());
    }
    if (N & 0x8000000)
        for (int i = 0; i < 6; ++i)
            d.U8(0);
    if (NI & 0x20000)
        r.Block(o.dust);
    d.U8(o.flagByte1);
    if (NI & 0x10000000) {
        if (instance)
            r.refs.push_back(o.effectListKey);
        else
            r.Block(o.effectList);
    }
    if (NI & 0x2000) {
        d.U8(static_cast<std::uint8_t>(o.timelineKeys.size()));
        r.refs.insert(r.refs.end(), o.timelineKeys.begin(), o.timelineKeys.end());
    }
    if (N & 0x80000000u)
        d.U8(o.extendedBytes[0]).U8(o.extendedBytes[1]);
    // Tested on the request, so an instance writes these two bytes as well.
    if (I & 0x8)
        d.U8(o.firstLevel).U8(o.levelCount);
    // The low seven bits count the levels including the first, and bit 7 announces zone sets: 0x83
    // means three levels, two of them further ones. The test for 0 keeps the subtraction from
    // wrapping.
    const unsigned further = (o.levelCount & 0x7F) ? (o.levelCount & 0x7F) - 1u : 0u;
    if ((I & 0x8) && (N & 0x8) && further) {
        // The count decides how many keys are written: a short list is filled up with kNoKey and
        // surplus keys are dropped.
        for (unsigned i = 0; i < further; ++i)
            r.refs.push_back(i < o.levelGeometryKeys.size() ? o.levelGeometryKeys[i] : kNoKey);
        if ((N & 0x20) && (o.levelCount & 0x80))
            for (unsigned i = 0; i < further; ++i)
                r.refs.push_back(i < o.levelZoneSetKeys.size() ? o.levelZoneSetKeys[i] : kNoKey);
    }
    if (kind == 0 && !(I & 0x20008))
        r.refs.push_back(o.kindZeroKey);
    // Without a template, 0x40 makes normalising set 0x100, so the deflector is written. An
    // instance loses 0x40 from N and needs 0x100 from another bit, or kind 1 with a key.
    if ((I & 0x40) && ((N & 0x100) || kind == 1)) {
        const GameObjectDeflector& f = o.deflector;
        // Version 1 puts a byte 3 before the kind; version 0 writes the kind alone.
        if (f.version >= 1)
            d.U8(static_cast<std::uint8_t>(f.version + 2)).U8(f.kind);
        else
            d.U8(f.kind);
        d.F32(f.value).U32(f.word).U8(f.on);
        for (const DeflectorPart& part : f.parts) {
            // A constant takes 8 bytes; a track of two pairs takes 4 + 2 + 16 = 22.
            if (part.keys.empty()) {
                d.U32(0).F32(part.constant);
            } else {
                // Kind 2, a key track: u16 pair count, then the pairs.
                d.U32(2).U16(static_cast<std::uint16_t>(part.keys.size()));
                for (const auto& k : part.keys)
                    d.F32(k[0]).F32(k[1]);
            }
            d.U8(part.mode).U32(part.word0).F32(part.first).U32(part.word1).F32(part.second);
        }
        if (f.version >= 1)
            d.U32(f.versionWord);
    }
    if (I & 0x100000) {
        r.Block(o.environmentSettings);
        r.refs.push_back(o.environmentObjectKey);
        if (EnvironmentVersion(o.environmentSettings.data) >= 5)
            d.U8(o.environmentOn);
    }
    if (I & 0x4000000)
        r.Block(o.environmentBlock);
    if (I & 0x400000)
        d.U32(o.layerMask);
    EntryOptions options;
    options.references = r.refs;
    options.forceReferenceTable = true;
    return MakeEntry(d.Data(), options);
}

void AddSimpleWorld(BigFileWriter* w, std::uint32_t key, unsigned objectCount, float x0, const WorldSettings& settings,
                    const std::vector<std::uint32_t>& extraObjects, std::uint32_t terrainKey)
{
    std::vector<std::uint32_t> objects;
    // Objects take consecutive keys and stand one unit apart: key 0x1000 with three objects and x0
    // = 5 uses 0x1010 to 0x1012 at x = 5, 6 and 7. The caller keeps its own keys out of that
    // range.
    for (unsigned i = 0; i < objectCount; ++i) {
        GameObject object;
        object.position = {x0 + static_cast<float>(i), 0.0f, 0.0f};
        w->Add(key + 0x10 + i, kTypeGameObject, MakeGameObject(object));
        objects.push_back(key + 0x10 + i);
    }
    // Extra keys are only listed here, after the plain objects; their entries are the caller's to
    // add.
    objects.insert(objects.end(), extraObjects.begin(), extraObjects.end());
    WorldResource world;
    world.objectTableKey = key + 1;
    world.settingsKey = key + 2;
    world.navShapeListKey = key + 3;
    world.hasTerrain = terrainKey != kNoKey;
    world.terrainKey = terrainKey;
    w->Add(key, kTypeWorld, MakeWorld(world));
    w->Add(key + 1, kTypeObjectTable, MakeObjectTable(objects));
    w->Add(key + 2, kTypeWorldSettings, MakeWorldSettings(settings));
    w->Add(key + 3, kTypeNavShapeList, MakeNavShapeList({}));
}

}  // namespace KovaTools
