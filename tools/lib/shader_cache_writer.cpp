/*
 * Lays out shader cache files in memory from keys and records. The association and microcode files
 * share PutHeader and PutKey, and optional fields override computed ones without changing the
 * records that follow, so a header may claim a count that differs from the data. The list file has
 * no header, just key text.
 */
#include "tools/lib/shader_cache_writer.h"

#include <zlib.h>

#include <cstdio>

namespace KovaTools {
namespace {

void PutKey(ByteWriter& w, const ShaderKey& key)
{
    for (std::uint32_t word : key)
        w.U32(word);
}

void PutHeader(ByteWriter& w, const ShaderCacheHeader& h, bool microcode, std::size_t records)
{
    const std::string magic = h.magic.empty() ? (microcode ? "SDFP" : "SATP") : h.magic;
    // Exactly four characters are taken, so a magic given by the caller needs at least four.
    w.Raw(magic.data(), 4);
    w.U32(h.version).U32(h.pair0).U32(h.pair1);
    w.U32(h.count ? *h.count : static_cast<std::uint32_t>(records));
    // The '.' sits in byte 20 for microcode and in byte 21 for associations, with 0 in the other.
    w.U8(h.byte20 ? *h.byte20 : (microcode ? '.' : 0));
    w.U8(h.byte21 ? *h.byte21 : (microcode ? 0 : '.'));
    w.U16(0);
}

// Counts bytes from the low end of each word: byte 21 is bits 8 to 15 of key[5], where
// MakeShaderKey puts the group.
std::uint8_t KeyByte(const ShaderKey& key, unsigned i)
{
    return static_cast<std::uint8_t>(key[i / 4] >> (8 * (i % 4)));
}

}  // namespace

ShaderKey MakeShaderKey(std::uint32_t word0, std::uint8_t category, std::uint8_t kind, std::uint8_t group)
{
    ShaderKey key{};
    key[0] = word0;
    key[5] = std::uint32_t(group) << 8 | std::uint32_t(category) << 16 | std::uint32_t(kind) << 24;
    return key;
}

std::string ShaderKeyText(const ShaderKey& key)
{
    char text[64];
    // Gives 24 digits for three whole words, 12 for three halves and 12 for six bytes. The last
    // word comes out low byte first: group 1, category 2 and kind 3 end the text in 00010203.
    std::snprintf(text, sizeof text, "%08x%08x%08x%04x%04x%04x%02x%02x%02x%02x%02x%02x", key[0], key[1], key[2],
                  key[3] & 0xFFFFu, key[3] >> 16, key[4] & 0xFFFFu, KeyByte(key, 18), KeyByte(key, 19),
                  KeyByte(key, 20), KeyByte(key, 21), KeyByte(key, 22), KeyByte(key, 23));
    return text;
}

Bytes ShaderListFile(const std::vector<ShaderKey>& keys)
{
    ByteWriter w;
    for (const ShaderKey& key : keys) {
        const std::string line = ShaderKeyText(key) + "\r\n";
        w.Raw(line.data(), line.size());
    }
    return w.Take();
}

Bytes ShaderAssociationFile(const ShaderCacheHeader& header, const std::vector<ShaderAssociation>& records)
{
    ByteWriter w;
    PutHeader(w, header, false, records.size());
    // Each record is 52 bytes: two 24-byte keys and the position.
    for (const ShaderAssociation& r : records) {
        PutKey(w, r.slot);
        PutKey(w, r.entry);
        w.U32(r.position);
    }
    return w.Take();
}

Bytes ShaderMicrocodeFile(const ShaderCacheHeader& header, const std::vector<ShaderMicrocode>& records)
{
    ByteWriter w;
    PutHeader(w, header, true, records.size());
    for (const ShaderMicrocode& r : records) {
        PutKey(w, r.key);
        // The size and CRC precede the code, so a record is 32 bytes plus its code. An overridden
        // size changes this word alone; all of r.code is still written.
        w.U32(r.size ? *r.size : static_cast<std::uint32_t>(r.code.size()));
        const auto crc = static_cast<std::uint32_t>(
            ::crc32(0L, r.code.data(), static_cast<uInt>(r.code.size())));
        w.U32(r.crc ? *r.crc : crc);
        w.Raw(r.code);
    }
    return w.Take();
}

std::string ShaderListName(const std::string& suffix)
{
    return "SHADERS_PC_List" + suffix + ".txt";
}

std::string ShaderAssociationName(const std::string& suffix)
{
    return "SHADERS_PC_Association" + suffix + ".sat";
}

std::string ShaderMicrocodeName(const std::string& suffix)
{
    return "SHADERS_PC_Microcode" + suffix + ".sdf";
}

}  // namespace KovaTools
