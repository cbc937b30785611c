/*
 * Serialises material and texture resources field by field through a ByteWriter, so the order of
 * the writer calls is the stored layout. Resource keys of materials and texture lists stay out of
 * the payload: they are gathered in a reference list, and the entry functions hand both to
 * MakeEntry. Optional size and count fields that are negative are derived from the data; other
 * values are stored as given, even if they disagree with it.
 */
#include "tools/lib/material_writer.h"

namespace KovaTools {

namespace {

bool Animated(std::uint8_t type)
{
    return (type & 0x1C) != 0;
}

std::uint32_t ParamBytes(const MaterialParam& p)
{
    // Counts a 4-byte head although WriteParams emits 3 bytes for it, so the result is not the
    // number of bytes written. Type 0x08 gives 0x08 >> 2 = 2 animated values and 4 + 8 x 2 = 20; a
    // raw entry with count 3 gives 4 + 48 = 52.
    return 4 + (Animated(p.type) ? 8u * ((p.type & 0x1Cu) >> 2) : 16u * p.count);
}

void WriteParams(ByteWriter& w, const std::vector<MaterialParam>& params)
{
    for (const MaterialParam& p : params) {
        w.U8(p.id).U8(p.type).U8(p.count);
        const unsigned n = Animated(p.type) ? (p.type & 0x1Cu) >> 2 : 4u * p.count;
        for (unsigned i = 0; i < n; ++i) {
            // The type or count fixes how many floats go out, not the vector's length. Missing
            // values become 0 and surplus ones are dropped, so the list stays in step with its
            // head.
            const float f = i < p.values.size() ? p.values[i] : 0.0f;
            if (Animated(p.type))
                w.U32(0);  // a constant value
            w.F32(f);
        }
    }
}

}  // namespace

std::uint32_t MaterialParamListSize(const std::vector<MaterialParam>& params)
{
    if (params.empty())
        return 0;
    std::uint32_t n = 4;
    for (const MaterialParam& p : params)
        n += ParamBytes(p);
    return n;
}

std::vector<std::uint32_t> MaterialReferences(const MaterialResource& m)
{
    // The order is base key, then two keys per slot layer by layer, then the graph key. The slot
    // bytes in the payload hold no key, so position is what links the two.
    std::vector<std::uint32_t> keys{m.baseKey};
    for (const MaterialLayer& l : m.layers)
        for (const MaterialSlot& s : l.slots) {
            keys.push_back(s.baseKey);
            keys.push_back(s.streamedKey);
        }
    if (m.flagsByte & 0x02)
        keys.push_back(m.graphKey);
    return keys;
}

Bytes MakeMaterialPayload(const MaterialResource& m)
{
    ByteWriter w;
    w.U8(static_cast<std::uint8_t>(m.layerCount < 0 ? m.layers.size() : m.layerCount));
    w.U8(m.flagsByte);
    // Without 0x40 the flags word is not stored, so it is taken as 0 here and the later blocks it
    // would switch on are left out too.
    const std::uint32_t word = (m.flagsByte & 0x40) ? m.flagsWord : 0;
    const std::uint32_t version = (word & 0x8000) ? m.version : 0;
    if (m.flagsByte & 0x40) {
        w.U32(m.flagsWord);
        if (word & 0x8000)
            w.U32(m.version);
    }
    if (word & 0x6000)
        w.U8(m.setting).F32(m.settingFloat);
    if ((word & 0x4000) && version > 0)
        w.F32(m.secondFloat);
    for (const MaterialLayer& l : m.layers) {
        w.U8(l.flagsByte).U32(l.flagsWord);
        w.U8(static_cast<std::uint8_t>(l.pairs.size())).U8(static_cast<std::uint8_t>(l.slots.size()));
        w.U8(static_cast<std::uint8_t>(l.vertexParams.size())).U8(static_cast<std::uint8_t>(l.pixelParams.size()));
        w.U16(static_cast<std::uint16_t>(l.vertexSize < 0 ? MaterialParamListSize(l.vertexParams) : l.vertexSize));
        w.U16(static_cast<std::uint16_t>(l.pixelSize < 0 ? MaterialParamListSize(l.pixelParams) : l.pixelSize));
        if (l.flagsByte & 0x10)
            w.U8(l.cull);
        for (const auto& [state, value] : l.pairs)
            w.U32(state).U32(value);
        for (const MaterialSlot& s : l.slots) {
            w.U8(s.priority >= 0 ? 1 : 0);
            if (s.priority >= 0)
                w.U8(static_cast<std::uint8_t>(s.priority));
            w.U8(s.type).U8(s.filter).U8(s.anisotropy).U8(s.addressU).U8(s.addressV);
        }
        WriteParams(w, l.vertexParams);
        WriteParams(w, l.pixelParams);
        // The loop does not look at flagsByte, so the caller must keep the number of transforms in
        // step with its bits.
        for (const MaterialUVTransform& t : l.transforms) {
            w.U8(0).U8(t.flags);
            for (float f : {t.offsetU, t.offsetV, t.rotation, t.scaleU, t.scaleV})
                w.U32(0).F32(f);
        }
    }
    if (word & 0xA0000) {
        w.U32(m.blockVersion).U32(static_cast<std::uint32_t>(m.blockCount < 0 ? m.block.size() : m.blockCount));
        for (float f : m.block)
            w.F32(f);
    }
    return w.Take();
}

Bytes MakeMaterialEntry(const MaterialResource& material)
{
    EntryOptions options;
    options.references = MaterialReferences(material);
    return MakeEntry(MakeMaterialPayload(material), options);
}

Bytes MakeTextureListEntry(const std::vector<std::uint32_t>& keys)
{
    EntryOptions options;
    options.references = keys;
    options.forceReferenceTable = true;
    return MakeEntry(ByteWriter().U32(static_cast<std::uint32_t>(keys.size())).Take(), options);
}

Bytes MakeCubeBlob(const CubeBlob& b)
{
    ByteWriter w;
    w.U32(b.kind).U32(b.levels).U32(b.edge);
    const unsigned texelBytes = b.kind <= 3 ? 8 : 4;
    int face = 0;
    for (std::uint32_t l = 0; l < b.levels; ++l) {
        const std::uint32_t e = b.edge >> l ? b.edge >> l : 1;
        // Levels under 8 texels wide add no bytes but stay in the stored level count. Edge 32 with
        // 4 levels gives widths 32, 16, 8 and 4, and the last is skipped.
        if (e < 8)
            continue;
        for (unsigned f = 0; f < 6; ++f, ++face) {
            // The first face takes its edge from the header. The counter runs on across levels, so
            // face 0 of the second level has index 6, and a badFaceIndex of 0 changes nothing.
            if (face > 0)
                w.U32(face == b.badFaceIndex ? b.badEdge : e);
            for (std::uint32_t t = 0; t < e * e; ++t)
                for (unsigned c = 0; c < texelBytes; ++c)
                    w.U8(static_cast<std::uint8_t>(b.seed + l * 16 + f * 2 + c));
        }
    }
    return w.Take();
}

Bytes MakeCubeMapSetPayload(const std::vector<Bytes>& slots)
{
    ByteWriter w;
    const Bytes empty;
    for (std::size_t i = 0; i < 16; ++i) {
        const Bytes& s = i < slots.size() ? slots[i] : empty;
        w.U32(0).U32(static_cast<std::uint32_t>(s.size())).Raw(s);
    }
    return w.Take();
}

Bytes MakeNamedTextureListPayload(const std::vector<NamedTexture>& entries)
{
    ByteWriter w;
    w.U32(0).U32(static_cast<std::uint32_t>(entries.size()));
    for (const NamedTexture& e : entries) {
        w.U32(e.version).Str(e.name).U16(static_cast<std::uint16_t>(e.index));
        if (e.version < 2)
            w.U16(e.oldExtra);
        w.U8(e.mode).F32(e.first).F32(e.second);
        if (e.version > 2)
            w.U8(e.flag);
    }
    return w.Take();
}

Bytes MakeNamedTextureListEntry(const std::vector<NamedTexture>& entries)
{
    EntryOptions options;
    // Keys are collected in entry order, so reference i belongs to the i-th name in the payload.
    for (const NamedTexture& e : entries)
        options.references.push_back(e.key);
    options.forceReferenceTable = true;
    return MakeEntry(MakeNamedTextureListPayload(entries), options);
}

}  // namespace KovaTools
