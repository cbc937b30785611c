#pragma once
// Writer of the sound engine's maps files ("MAPS.SM0", "MAPS.LM0"): the
// version word, the descriptor table (52 bytes each: map-fix flag, map id,
// block offset and size, name), each map block (44-byte header, event blocks,
// first-group disk blocks, the second group's disk blocks and data area, the
// submap table with its resource references and sub-block records) followed
// by its submaps' sub-block bytes. Switches write another version, damaged
// counts, sizes and offsets, and cut files on purpose.
#include "tools/lib/sound_writer.h"
#include "tools/lib/vusk_object_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KovaTools {

struct VuskMapReference {
    std::uint32_t packedIndex;
    std::uint32_t sampleOffset = 0;  // in its sub-block
};

struct VuskMapSubBlock {
    std::uint32_t kind = 0;
    Bytes bytes;
    std::int64_t allocation = -1;  // when not the bytes' size
    std::int64_t readSize = -1;
    std::int64_t fileOffset = -1;  // a damaged offset
};

struct VuskSubMap {
    std::int32_t id;  // -1: the submap fix
    std::vector<VuskMapReference> references;
    std::vector<VuskMapSubBlock> subBlocks;
    std::int64_t referencesOffset = -1;  // damaged offsets into the table
};

struct VuskMap {
    std::uint32_t fix = 0;
    std::uint32_t id = 1;
    std::string name;
    std::vector<VuskEvent> events;        // their blocks only
    std::vector<SoundResource> first;     // disk blocks only
    std::vector<SoundResource> second;    // disk blocks only; offsets point into data
    Bytes data;                           // the second group's data area
    std::vector<VuskSubMap> subMaps;
    std::int64_t eventCount = -1;         // damaged header words
    std::int64_t secondCount = -1;
    std::int64_t subMapCount = -1;
    std::int64_t dataSize = -1;
    std::int64_t blockSize = -1;          // the descriptor's block size
};

struct VuskMapsFile {
    std::uint32_t version = 0x001C0000;
    std::vector<VuskMap> maps;
    std::int64_t descriptorCount = -1;
    std::int64_t cutAt = -1;
};

Bytes WriteVuskMapsFile(const VuskMapsFile& file);

}  // namespace KovaTools
