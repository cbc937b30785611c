#pragma once
// Writer of the core library's archive, "[ TROV BigFile ]" version 111:
// the 32-byte header, the offset, size and storage tables, the optional name
// block and extra records, then each file stored or as zlib clusters. Tests
// (and the sound engine's archive tests) build their archives with it; the
// options can also write damaged archives on purpose.
//
// A keyed archive (the sound archives "sound.big" and "stream.big") has the
// key width in the header word at offset 20 and a key table between the size
// table and the storage bytes: one key of that width per file,
// little-endian, the files in ascending key order. A file's key is the
// CRC-32 of its normalised name (SoundArchiveKey) unless it is given.
#include "tools/lib/big_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KovaTools {

struct TrovBigOptions {
    std::string signature = "[ TROV BigFile ]";  // written as 16 bytes (cut, or padded with NULs)
    std::uint16_t version = 111;
    std::uint16_t extraFlags = 0;       // OR-ed into the flags (0x1000: unusable)
    std::uint16_t keptWord = 0;         // header offset 20
    std::uint32_t keptLong = 0;         // header offset 28
    bool names = false;                 // flag bit 0 and the name block
    std::uint32_t extraSize = 0;        // non-zero: flag bit 1 and records of this size
    bool sortByName = true;             // files in name order (byte compare)
    std::int64_t countOverride = -1;    // a header count other than the number of files
    std::int64_t nameBlockSizeOverride = -1;  // a name block size other than its length
    std::uint16_t keyWidth = 0;         // non-zero: a keyed archive with keys this wide (the sound
                                        // archives' is 4); replaces keptWord
};

// The options of a sound archive: keys of the given width, no names.
TrovBigOptions SoundArchiveOptions(std::uint16_t keyWidth = 4);
// The key a sound archive gives a name: the CRC-32 of the name through the
// core library's lower-case table with '/' made '\'.
std::uint32_t SoundArchiveKey(const std::string& name);

class TrovBigWriter {
public:
    explicit TrovBigWriter(TrovBigOptions options = {}) : m_options(std::move(options)) {}

    // The extra record is cut or padded to the archive's record size.
    void AddStored(std::string name, Bytes data, Bytes extra = {});
    // Clusters of 2^log2Cluster bytes before compression.
    void AddClusters(std::string name, Bytes data, unsigned log2Cluster, Bytes extra = {});
    // A stored file of a keyed archive under a key of its own.
    void AddStoredWithKey(std::uint32_t key, std::string name, Bytes data);

    Bytes Build() const;
    bool Write(const std::string& path) const;

private:
    struct Item {
        std::string name;
        Bytes data;
        int storage;  // 0 stored, 1 zlib clusters
        unsigned log2Cluster;
        Bytes extra;
        bool hasKey = false;
        std::uint32_t key = 0;
    };
    std::uint32_t KeyOf(const Item& item) const;
    TrovBigOptions m_options;
    std::vector<Item> m_items;
};

// A zlib-cluster body: the byte L, the end offset of each cluster's
// compressed data, then one zlib stream per cluster.
Bytes MakeClusterBody(const Bytes& data, unsigned log2Cluster);

}  // namespace KovaTools
