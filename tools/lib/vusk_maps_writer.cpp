/*
 * Turns a maps description into header, descriptors and map blocks, each block followed by the
 * bytes of its sub-blocks. The blocks are built before the descriptors are written, since a
 * descriptor needs its block's offset and size. Offsets inside the submap table count from the
 * table's start, but a sub-block's file offset counts from the start of the file. Overrides change
 * only the written fields, never the placement.
 */
#include "tools/lib/vusk_maps_writer.h"

#include <algorithm>

namespace KovaTools {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kDescriptorSize = 52;
constexpr std::size_t kEventBlockSize = 100;
constexpr std::size_t kDiskBlockSize = 128;

std::uint32_t Or(std::int64_t override, std::size_t value)
{
    return override >= 0 ? static_cast<std::uint32_t>(override) : static_cast<std::uint32_t>(value);
}

Bytes Block(const Bytes& written, std::size_t size)
{
    Bytes block(written.begin(), written.begin() + std::min(written.size(), size));
    block.resize(size, 0);
    return block;
}

// The map block, its sub-blocks' bytes placed from the file offset given.
Bytes MapBlock(const VuskMap& map, std::uint32_t subBlocksAt)
{
    ByteWriter table;
    // The 20-byte submap records come first, so list offsets start after them. With two submaps,
    // the first having one reference and one sub-block, its references are at 40, its sub-block
    // record at 48 and the second submap's references at 64.
    std::size_t lists = map.subMaps.size() * 20;
    ByteWriter listBytes;
    std::uint32_t fileOffset = subBlocksAt;
    for (const VuskSubMap& subMap : map.subMaps) {
        const std::uint32_t references = static_cast<std::uint32_t>(lists + listBytes.Data().size());
        for (const VuskMapReference& reference : subMap.references)
            listBytes.U32(reference.packedIndex).U32(reference.sampleOffset);
        const std::uint32_t subBlocks = static_cast<std::uint32_t>(lists + listBytes.Data().size());
        for (const VuskMapSubBlock& subBlock : subMap.subBlocks) {
            listBytes.U32(subBlock.kind)
                .U32(Or(subBlock.allocation, subBlock.bytes.size()))
                .U32(Or(subBlock.readSize, subBlock.bytes.size()))
                .U32(Or(subBlock.fileOffset, fileOffset));
            // Moves on by the real byte count even when another offset or size was written, so the
            // following records still point at their own bytes.
            fileOffset += static_cast<std::uint32_t>(subBlock.bytes.size());
        }
        table.S32(subMap.id)
            .U32(Or(subMap.referencesOffset, references))
            .U32(static_cast<std::uint32_t>(subMap.references.size()))
            .U32(subBlocks)
            .U32(static_cast<std::uint32_t>(subMap.subBlocks.size()));
    }
    table.Raw(listBytes.Data());

    ByteWriter out;
    // Eleven words make the 44-byte header. The tenth is the length of the second group's disk
    // blocks: three resources give 384.
    out.U32(0)
        .U32(0)
        .U32(Or(map.eventCount, map.events.size()))
        .U32(0)
        .U32(static_cast<std::uint32_t>(map.first.size()))
        .U32(0)
        .U32(Or(map.secondCount, map.second.size()))
        .U32(0)
        .U32(Or(map.subMapCount, map.subMaps.size()))
        .U32(static_cast<std::uint32_t>(map.second.size() * kDiskBlockSize))
        .U32(Or(map.dataSize, map.data.size()));
    for (const VuskEvent& event : map.events)
        out.Raw(Block(WriteVuskEventPayload(event), kEventBlockSize));
    for (const SoundResource& resource : map.first)
        out.Raw(Block(WriteSoundResource(resource), kDiskBlockSize));
    for (const SoundResource& resource : map.second)
        out.Raw(Block(WriteSoundResource(resource), kDiskBlockSize));
    out.Raw(map.data);
    out.Raw(table.Data());
    return out.Take();
}

std::size_t SubBlockBytes(const VuskMap& map)
{
    std::size_t size = 0;
    for (const VuskSubMap& subMap : map.subMaps)
        for (const VuskMapSubBlock& subBlock : subMap.subBlocks)
            size += subBlock.bytes.size();
    return size;
}

}  // namespace

Bytes WriteVuskMapsFile(const VuskMapsFile& file)
{
    // Blocks are placed after the descriptors, each followed by its
    // sub-blocks' bytes; their sizes come first.
    std::vector<Bytes> blocks;
    std::uint32_t at = static_cast<std::uint32_t>(kHeaderSize + file.maps.size() * kDescriptorSize);
    std::vector<std::uint32_t> offsets;
    for (const VuskMap& map : file.maps) {
        // The first build only measures the block, whose length does not depend on the offset
        // passed. The second build has the real one: a lone map starts at 64, and if it holds just
        // one submap with one sub-block its block is 80 bytes, so the sub-block's bytes start at
        // 144.
        const std::uint32_t blockSize = static_cast<std::uint32_t>(MapBlock(map, 0).size());
        offsets.push_back(at);
        blocks.push_back(MapBlock(map, at + blockSize));
        at += blockSize + static_cast<std::uint32_t>(SubBlockBytes(map));
    }
    ByteWriter out;
    out.U32(file.version).U32(static_cast<std::uint32_t>(kHeaderSize)).U32(Or(file.descriptorCount, file.maps.size()));
    for (std::size_t i = 0; i < file.maps.size(); ++i) {
        const VuskMap& map = file.maps[i];
        Bytes name(36, 0);
        // Copies at most 35 characters, so the 36-byte field ends in a zero.
        std::copy_n(map.name.begin(), std::min<std::size_t>(map.name.size(), 35), name.begin());
        out.U32(map.fix).U32(map.id).U32(offsets[i]).U32(Or(map.blockSize, blocks[i].size())).Raw(name);
    }
    for (std::size_t i = 0; i < file.maps.size(); ++i) {
        // This order must match the loop that assigned the offsets: a block, then its sub-blocks'
        // bytes by submap.
        out.Raw(blocks[i]);
        for (const VuskSubMap& subMap : file.maps[i].subMaps)
            for (const VuskMapSubBlock& subBlock : subMap.subBlocks)
                out.Raw(subBlock.bytes);
    }
    Bytes bytes = out.Take();
    if (file.cutAt >= 0 && static_cast<std::size_t>(file.cutAt) < bytes.size())
        bytes.resize(static_cast<std::size_t>(file.cutAt));
    return bytes;
}

}  // namespace KovaTools
