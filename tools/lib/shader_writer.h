#pragma once
// Writers of precompiled shader tables (type 1233) and of the smallest
// microcode the Direct3D stand-in accepts: a SPIR-V header, one entry point
// with its function, and the end word.
#include "tools/lib/big_writer.h"

#include <cstdint>
#include <vector>

namespace KovaTools {

// Microcode of one empty function as the entry point of a stage: 0 vertex,
// 4 pixel (SPIR-V execution models).
Bytes MakeTinyMicrocode(std::uint32_t executionModel);

struct ShaderTableEntry {
    Bytes code;  // empty: an entry of size 0
    std::uint32_t key = 0;
};
// Kind byte (0 vertex, 1 pixel), 16-bit count, then per entry the 32-bit
// size, the code and, when the size is not 0, the key word.
Bytes MakeShaderTable(std::uint8_t kind, const std::vector<ShaderTableEntry>& entries);

}  // namespace KovaTools
