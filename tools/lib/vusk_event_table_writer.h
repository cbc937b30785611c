#pragma once
// Writer of the sound engine's event table files (".ET0"): the map
// directory's size and map count, per map its name (u16 length, bytes), the
// offset and count of its event list, then the lists of {name hash, editor
// id}. Switches write damaged lengths, offsets, counts and cut files on
// purpose.
#include "tools/lib/big_writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KovaTools {

struct VuskEventTableMap {
    std::string name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> events;  // hash, editor id
    std::int64_t nameLength = -1;  // damaged fields
    std::int64_t listOffset = -1;
    std::int64_t eventCount = -1;
};

struct VuskEventTable {
    std::vector<VuskEventTableMap> maps;
    std::int64_t directorySize = -1;
    std::int64_t cutAt = -1;
};

// The entry of an event name: the CRC-32 of its text, and its editor id.
std::pair<std::uint32_t, std::uint32_t> VuskEventName(const std::string& name, std::uint32_t editorId);
Bytes WriteVuskEventTable(const VuskEventTable& table);

}  // namespace KovaTools
