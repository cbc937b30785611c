#pragma once
// Writers of the shader cache files: the list of keys (50-byte text lines),
// the association file (slot key, entry key, microcode position) and the
// microcode file (key, size, CRC-32, bytecode), each with every header field
// open to change so that tests can make damaged files.
#include "tools/lib/big_writer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KovaTools {

// The six little-endian words of a cache key; byte 21 the world group, 22
// the category, 23 the kind.
using ShaderKey = std::array<std::uint32_t, 6>;

ShaderKey MakeShaderKey(std::uint32_t word0, std::uint8_t category, std::uint8_t kind, std::uint8_t group = 0);
// The 48 lower-case hexadecimal digits of the key's text form.
std::string ShaderKeyText(const ShaderKey& key);

// One 50-byte line per key: the text form and CR LF.
Bytes ShaderListFile(const std::vector<ShaderKey>& keys);

// The 24-byte header of the association and microcode files.
struct ShaderCacheHeader {
    std::string magic;  // empty: "SATP" or "SDFP"
    std::uint32_t version = 4;
    std::uint32_t pair0 = 0, pair1 = 0;
    std::optional<std::uint32_t> count;  // empty: the records given
    std::optional<std::uint8_t> byte20;  // empty: 0 (association) or '.' (microcode)
    std::optional<std::uint8_t> byte21;  // empty: '.' (association) or 0 (microcode)
};

struct ShaderAssociation {
    ShaderKey slot{};
    ShaderKey entry{};
    std::uint32_t position = 0;
};
Bytes ShaderAssociationFile(const ShaderCacheHeader& header, const std::vector<ShaderAssociation>& records);

struct ShaderMicrocode {
    ShaderKey key{};
    Bytes code;
    std::optional<std::uint32_t> crc{};   // empty: the CRC-32 of the code
    std::optional<std::uint32_t> size{};  // empty: the code's size
};
Bytes ShaderMicrocodeFile(const ShaderCacheHeader& header, const std::vector<ShaderMicrocode>& records);

// File names of a set: the working names, or a shipped set's with its
// suffix ("_MIN", "_LOW", "_MED", "_HI").
std::string ShaderListName(const std::string& suffix = "");
std::string ShaderAssociationName(const std::string& suffix = "");
std::string ShaderMicrocodeName(const std::string& suffix = "");

}  // namespace KovaTools
