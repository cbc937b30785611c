/*
 * Builds the bank as one growing buffer, in an order a reader can walk by size alone: header,
 * event blocks, resource blocks, data area, sub-block entries, sub-block bytes. A non-negative
 * override changes only the number written for a count or size, while the real contents still
 * follow in full. The cut is applied to the finished buffer.
 */
#include "tools/lib/vusk_bank_writer.h"

#include <algorithm>

namespace KovaTools {

namespace {

constexpr std::size_t kEventBlockSize = 100;
constexpr std::size_t kDiskBlockSize = 128;

std::uint32_t CountOr(std::int64_t override, std::size_t count)
{
    return override >= 0 ? static_cast<std::uint32_t>(override) : static_cast<std::uint32_t>(count);
}

}  // namespace

Bytes WriteVuskBank(const VuskBank& bank)
{
    ByteWriter out;
    out.U32(bank.version)
        .U32(CountOr(bank.eventCount, bank.events.size()))
        .U32(CountOr(bank.resourceCount, bank.resources.size()))
        .U32(CountOr(bank.subBlockCount, bank.subBlocks.size()))
        .U32(CountOr(bank.dataSize, bank.data.size()))
        .U32(0)
        .U32(0);
    for (const VuskEvent& event : bank.events) {
        const Bytes payload = WriteVuskEventPayload(event);
        // The case or event list after the block is dropped here. A payload shortened to 40 bytes
        // is padded back to 100, so the next block keeps its place.
        Bytes block(payload.begin(), payload.begin() + std::min(payload.size(), kEventBlockSize));
        block.resize(kEventBlockSize, 0);
        out.Raw(block);
    }
    for (const SoundResource& resource : bank.resources) {
        const Bytes written = WriteSoundResource(resource);
        Bytes block(written.begin(), written.begin() + std::min(written.size(), kDiskBlockSize));
        block.resize(kDiskBlockSize, 0);
        out.Raw(block);
    }
    out.Raw(bank.data);
    for (const VuskSubBlock& subBlock : bank.subBlocks)
        out.U32(subBlock.kind).U32(CountOr(subBlock.size, subBlock.bytes.size()));
    for (const VuskSubBlock& subBlock : bank.subBlocks)
        out.Raw(subBlock.bytes);
    Bytes bytes = out.Take();
    if (bank.cutAt >= 0 && static_cast<std::size_t>(bank.cutAt) < bytes.size())
        bytes.resize(static_cast<std::size_t>(bank.cutAt));
    return bytes;
}

}  // namespace KovaTools
