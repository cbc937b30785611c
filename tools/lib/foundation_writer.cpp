/*
 * Serialises in-memory records into byte payloads through ByteWriter, in stored field order. Most
 * functions return a bare payload for the caller to store, while VolumeListEntry builds a finished
 * entry because its keys go in the reference table and not in the data. VolumePayload relies on
 * VolumeShapeFloats to size its shape block.
 */
#include "tools/lib/foundation_writer.h"

namespace KovaTools {

Bytes PackContentPayload(const std::vector<PackRecord>& records)
{
    ByteWriter w;
    // The count is kept in 16 bits, so it matches the records only up to 65535 of them.
    w.U16(static_cast<std::uint16_t>(records.size()));
    for (const PackRecord& record : records)
        w.Raw(record.data(), record.size());
    return w.Take();
}

Bytes SuperTextureBundlePayload(const std::vector<BundleTexture>& textures)
{
    ByteWriter w;
    for (const BundleTexture& texture : textures)
        w.U32(texture.key).U32(static_cast<std::uint32_t>(texture.resource.size() + 4)).Raw(texture.resource);
    return w.Take();
}

Bytes TransformListPayload(std::uint32_t count, const Bytes& records, std::uint32_t skipped)
{
    return ByteWriter().U32(skipped).U32(count).Raw(records).Take();
}

std::size_t VolumeShapeFloats(std::uint8_t kind)
{
    // Kind 4 takes 19 floats: 16 for the matrix and 3 half extents.
    static const std::size_t floats[] = {3, 6, 4, 6, 19, 7};
    return kind < 6 ? floats[kind] : 0;
}

Bytes VolumePayload(const VolumeRecord& v)
{
    ByteWriter w;
    w.U16(v.flags).U8(v.kind).U8(v.headerByte);
    // The kind fixes the block's length, so a kind 0 volume given five floats stores the first
    // three.
    for (std::size_t i = 0, n = VolumeShapeFloats(v.kind); i < n; ++i)
        w.F32(i < v.shape.size() ? v.shape[i] : 0.0f);
    w.U8(v.bone);
    if (v.flags & 0x1)
        w.U8(v.secondBone);
    w.U16(v.halves[0]).U16(v.halves[1]).U16(v.materialKey);
    for (std::uint16_t code : v.codes)
        w.U16(code);
    if (v.flags & 0x200)
        for (std::uint32_t word : v.filterWords)
            w.U32(word);
    return w.Take();
}

Bytes VolumeListEntry(const std::vector<std::uint32_t>& keys, int count)
{
    // An explicit count may differ from the number of keys; the reference table still receives
    // them all.
    const auto n = static_cast<std::uint8_t>(count < 0 ? keys.size() : static_cast<std::size_t>(count));
    EntryOptions options;
    options.references = keys;
    options.forceReferenceTable = true;
    return MakeEntry(ByteWriter().U8(n).U8(0).Take(), options);
}

}  // namespace KovaTools
