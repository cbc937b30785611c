#pragma once
// Writer of the engine's big file: the 616-byte header, the key table (12-byte
// or 96-byte form), resource entries with their entry header, optional LZO
// payloads, alternative copies through the position table at key 0x1000.
// Tests and the sample data set build their archives with it.
#include <cstdint>
#include <string>
#include <vector>

namespace KovaTools {

using Bytes = std::vector<std::uint8_t>;

// Little-endian field writer for building payloads.
class ByteWriter {
public:
    ByteWriter& U8(std::uint8_t v);
    ByteWriter& U16(std::uint16_t v);
    ByteWriter& U32(std::uint32_t v);
    ByteWriter& S32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    ByteWriter& F32(float v);
    ByteWriter& Str(const std::string& s);  // with its NUL
    ByteWriter& Raw(const void* p, std::size_t n);
    ByteWriter& Raw(const Bytes& b) { return Raw(b.data(), b.size()); }
    const Bytes& Data() const { return m_data; }
    Bytes Take() { return std::move(m_data); }

private:
    Bytes m_data;
};

struct EntryOptions {
    std::vector<std::uint32_t> references;  // keys of the reference table (written when non-empty)
    bool forceReferenceTable = false;       // write a reference table even when empty
    bool compress = false;                  // LZO1X-1 payload with a compression word
    bool storedCompressionWord = false;     // compression word equal to the payload length (read as stored)
    int oneByteField = -1;                  // -1: absent; 0..255: present with this value
    Bytes skippedBlock;                     // body of the skipped block (its 4-byte length is added)
};

// Entry bytes: the entry header of version 1 followed by its parts and the payload.
Bytes MakeEntry(const Bytes& payload, const EntryOptions& options = {});

struct BigFileOptions {
    std::uint16_t version = 87;
    bool packed = true;             // 12-byte key entries; false writes the 96-byte form
    std::uint8_t enabled = 1;       // header flag read from packs
    std::uint32_t packOrder = 0;
    std::uint16_t unpackedGapBlocks = 0;  // 64-byte blocks between a 96-byte table and the data
};

class BigFileWriter {
public:
    explicit BigFileWriter(BigFileOptions options = {}) : m_options(options) {}

    // typeId 0 with the 96-byte form writes an untyped entry.
    void Add(std::uint32_t key, std::uint16_t typeId, Bytes entry);
    // The same entry stored `copies` times; the key table refers to them through
    // the position table (written at key 0x1000 when the file is built).
    void AddWithCopies(std::uint32_t key, std::uint16_t typeId, Bytes entry, unsigned copies);

    // The whole file; empty when an entry is larger than the 24 bits of a
    // key entry's size can say, when more than 255 types are used, when an
    // entry has more than 63 copies or the copies outgrow the 18-bit slot of a
    // position code, when the data passes 4 GiB, or when two entries share a key.
    Bytes Build() const;
    bool Write(const std::string& path) const;

    // Data start of a built file (origin of plain position codes).
    std::uint32_t DataStart() const;

private:
    struct Item {
        std::uint32_t key;
        std::uint16_t typeId;
        Bytes entry;
        unsigned copies;
    };
    BigFileOptions m_options;
    std::vector<Item> m_items;
};

// An "lzo:" device's file of the plain bytes: blocks of {u32 length, LZO1X
// data of one chunk}, every chunk but the last (blockSize - 67) * 16 / 17
// plain bytes (a block size below 256 is 256, as the device takes it);
// LZO1X-999 when smallest, else LZO1X-1. An empty file for no bytes.
Bytes MakeLzoFile(const Bytes& plain, std::uint32_t blockSize = 32768, bool smallest = false);

// Writes bytes to a file, creating its folders; false on failure.
bool WriteFileBytes(const std::string& path, const Bytes& bytes);

constexpr std::uint32_t kMaxEntrySize = 0xFFFFFF;
constexpr std::uint32_t kPositionTableKey = 0x1000;
constexpr std::uint16_t kPositionTableType = 4784;

}  // namespace KovaTools
