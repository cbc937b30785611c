/*
 * Sizes the map directory first, because the first event list starts where it ends. The directory
 * entries are then written with a running list offset, and the lists follow in the same map order,
 * which keeps those offsets true.
 */
#include "tools/lib/vusk_event_table_writer.h"

#include "trov/core/trov_hashes.h"

namespace KovaTools {

namespace {

std::uint32_t Or(std::int64_t override, std::size_t value)
{
    return override >= 0 ? static_cast<std::uint32_t>(override) : static_cast<std::uint32_t>(value);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> VuskEventName(const std::string& name, std::uint32_t editorId)
{
    return {Trov::CrcString(name.c_str()), editorId};
}

Bytes WriteVuskEventTable(const VuskEventTable& table)
{
    // Eight bytes of table header, then 10 bytes plus the name per map: a single map with a
    // four-letter name gives 22.
    std::size_t directory = 8;
    for (const VuskEventTableMap& map : table.maps)
        directory += 2 + map.name.size() + 8;
    ByteWriter out;
    out.U32(Or(table.directorySize, directory)).U32(static_cast<std::uint32_t>(table.maps.size()));
    std::size_t list = directory;
    for (const VuskEventTableMap& map : table.maps) {
        const std::uint32_t length = Or(map.nameLength, map.name.size());
        out.U16(static_cast<std::uint16_t>(length)).Raw(reinterpret_cast<const std::uint8_t*>(map.name.data()),
                                                        map.name.size());
        out.U32(Or(map.listOffset, list)).U32(Or(map.eventCount, map.events.size()));
        // Advances by the real list size, so a damaged count or offset does not shift the later
        // maps.
        list += map.events.size() * 8;
    }
    for (const VuskEventTableMap& map : table.maps)
        for (const auto& [hash, editorId] : map.events)
            out.U32(hash).U32(editorId);
    Bytes bytes = out.Take();
    if (table.cutAt >= 0 && static_cast<std::size_t>(table.cutAt) < bytes.size())
        bytes.resize(static_cast<std::size_t>(table.cutAt));
    return bytes;
}

}  // namespace KovaTools
