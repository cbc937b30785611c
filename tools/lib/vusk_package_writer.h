#pragma once
// Writer of the sound engine's package files (".pk" common, ".lpk"
// localised): the 64-byte header with the version bytes and the directory
// size, the directory of {id, size}, the object images, the streamed header,
// its name block and 16-byte records, the extra-files header and names.
// Switches write other versions, damaged sizes and cut files on purpose.
#include "tools/lib/vusk_object_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KovaTools {

struct VuskPackageObject {
    std::uint32_t id;
    Bytes image;            // a whole object file (WriteVuskObject, WriteVuskEvent...)
    std::int64_t size = -1;  // the directory's size when not the image's
};

struct VuskPackageStream {
    std::uint32_t id;  // kind 0x50000000
    std::string file;  // stream file name (one copy per name in the block)
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    std::int64_t nameOffset = -1;  // a damaged offset into the name block
};

struct VuskPackage {
    std::uint8_t major = 28;
    std::uint8_t minor = 0;
    std::vector<VuskPackageObject> objects;
    std::vector<VuskPackageStream> streams;
    std::vector<std::string> extraFiles;
    std::int64_t directorySize = -1;  // a damaged directory size
    std::int64_t streamCount = -1;    // a damaged streamed record count
    std::int64_t cutAt = -1;          // the file cut to this many bytes
};

Bytes WriteVuskPackage(const VuskPackage& package);

}  // namespace KovaTools
