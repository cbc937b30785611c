/*
 * Lays a VuskPackage out in one forward pass over a single ByteWriter. The stream names are
 * gathered in a writer of their own first, because their block's length goes out before it and the
 * stream records after it hold offsets into it. The optional -1 fields mean "compute the value";
 * any value from 0 up replaces only the number written, and the data it describes stays as it is.
 */
#include "tools/lib/vusk_package_writer.h"

#include <map>

namespace KovaTools {

namespace {

constexpr std::uint32_t kHeaderSize = 64;

}  // namespace

Bytes WriteVuskPackage(const VuskPackage& package)
{
    Bytes header(kHeaderSize, 0);
    header[1] = package.major;
    header[2] = package.minor;
    // Each directory entry takes 8 bytes, so three objects give 24.
    const std::uint32_t directorySize = package.directorySize >= 0
                                            ? static_cast<std::uint32_t>(package.directorySize)
                                            : static_cast<std::uint32_t>(package.objects.size() * 8);
    // Lowest byte first: 24 goes into header bytes 4 to 7 as 18 00 00 00 (hex).
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<std::uint8_t>(directorySize >> (8 * i));

    ByteWriter out;
    out.Raw(header);
    for (const VuskPackageObject& object : package.objects)
        out.U32(object.id).U32(object.size >= 0 ? static_cast<std::uint32_t>(object.size)
                                                : static_cast<std::uint32_t>(object.image.size()));
    for (const VuskPackageObject& object : package.objects)
        out.Raw(object.image);

    ByteWriter names;
    std::map<std::string, std::uint32_t> offsets;
    for (const VuskPackageStream& stream : package.streams) {
        // Streams that share a file name share the offset of its first copy. The offset is the
        // block's length before the name is added, so the first name sits at 0.
        if (offsets.count(stream.file))
            continue;
        offsets[stream.file] = static_cast<std::uint32_t>(names.Data().size());
        names.Str(stream.file);
    }
    out.U32(package.streamCount >= 0 ? static_cast<std::uint32_t>(package.streamCount)
                                     : static_cast<std::uint32_t>(package.streams.size()))
        .U32(static_cast<std::uint32_t>(names.Data().size()))
        .Raw(names.Data());
    for (const VuskPackageStream& stream : package.streams)
        out.U32(stream.id)
            .U32(stream.nameOffset >= 0 ? static_cast<std::uint32_t>(stream.nameOffset) : offsets[stream.file])
            .U32(stream.position)
            .U32(stream.size);

    ByteWriter extra;
    for (const std::string& name : package.extraFiles)
        extra.Str(name);
    out.U32(static_cast<std::uint32_t>(package.extraFiles.size()))
        .U32(static_cast<std::uint32_t>(extra.Data().size()))
        .Raw(extra.Data());

    Bytes bytes = out.Take();
    // A cut at or past the end changes nothing; a cut at 0 gives an empty result.
    if (package.cutAt >= 0 && static_cast<std::size_t>(package.cutAt) < bytes.size())
        bytes.resize(static_cast<std::size_t>(package.cutAt));
    return bytes;
}

}  // namespace KovaTools
