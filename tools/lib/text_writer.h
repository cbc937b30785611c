#pragma once
// Writer of the localized text table resource ("LSBL", type 20114): a 16-byte
// chunk header, then the block {size, count, index of {u16 key, u32 offset}
// sorted by key, 6 spare bytes, the zero-terminated UTF-16 texts}.
#include "tools/lib/big_writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KovaTools {

using TextList = std::vector<std::pair<std::uint16_t, std::u16string>>;

// The resource bytes; the texts are sorted by key. chunkPadding bytes of
// filler are placed between the chunk header and the block (the reader skips
// to the chunk's end).
Bytes MakeStringTable(TextList texts, std::uint32_t chunkPadding = 0);

}  // namespace KovaTools
