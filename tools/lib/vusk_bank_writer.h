#pragma once
// Writer of the sound engine's bank files ("<name>.SB0"): the 28-byte header
// {version, event count, resource count, sub-block count, data size, two
// unread words}, the 100-byte event blocks, the 128-byte resource disk blocks,
// the data area, the sub-block entries {memory kind, size} and the sub-blocks.
// Switches write another version, damaged counts and sizes and cut files on
// purpose.
#include "tools/lib/sound_writer.h"
#include "tools/lib/vusk_object_writer.h"

#include <cstdint>
#include <vector>

namespace KovaTools {

struct VuskSubBlock {
    std::uint32_t kind = 0;
    Bytes bytes;
    std::int64_t size = -1;  // the entry's size when not the bytes'
};

struct VuskBank {
    std::uint32_t version = 0x001C0000;
    std::vector<VuskEvent> events;          // their blocks only
    std::vector<SoundResource> resources;   // their disk blocks only; offsets point into data
    Bytes data;                              // the data area
    std::vector<VuskSubBlock> subBlocks;
    std::int64_t eventCount = -1;     // damaged header counts
    std::int64_t resourceCount = -1;
    std::int64_t subBlockCount = -1;
    std::int64_t dataSize = -1;
    std::int64_t cutAt = -1;          // the file cut to this many bytes
};

Bytes WriteVuskBank(const VuskBank& bank);

}  // namespace KovaTools
