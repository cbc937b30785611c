/*
 * Builds an archive in memory from queued files and can save it to disk. The Add methods only
 * store items; Build sorts them, encodes their bodies, works out where the data starts and then
 * writes header, tables and bodies. Every table and the bodies follow the same sorted order, which
 * is how a file's offset, size, key and storage byte belong together. The data start is computed
 * before the tables are written, so a change to a table's size has to be made in both places.
 */
#include "tools/lib/trov_big_writer.h"

#include "trov/core/trov_hashes.h"
#include "trov/core/trov_text.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace KovaTools {

// Splits the data into clusters that are compressed independently. With log2Cluster 10, 2500 bytes
// give three clusters of 1024, 1024 and 452 bytes. Empty data gives just the leading byte, and a
// zlib failure gives an empty body.
Bytes MakeClusterBody(const Bytes& data, unsigned log2Cluster)
{
    const std::size_t cluster = std::size_t(1) << log2Cluster;
    const std::size_t count = (data.size() + cluster - 1) / cluster;
    Bytes compressed;
    std::vector<std::uint32_t> ends;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t begin = i * cluster;
        const std::size_t length = std::min(cluster, data.size() - begin);
        uLongf size = compressBound(static_cast<uLong>(length));
        Bytes out(size);
        if (compress2(out.data(), &size, data.data() + begin, static_cast<uLong>(length), Z_BEST_COMPRESSION) != Z_OK)
            return {};
        compressed.insert(compressed.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
        // End offsets count from the start of the compressed data, not from the start of the body,
        // so the table's own length is not in them.
        ends.push_back(static_cast<std::uint32_t>(compressed.size()));
    }
    ByteWriter w;
    w.U8(static_cast<std::uint8_t>(log2Cluster));
    for (std::uint32_t end : ends)
        w.U32(end);
    w.Raw(compressed);
    return w.Take();
}

TrovBigOptions SoundArchiveOptions(std::uint16_t keyWidth)
{
    TrovBigOptions options;
    options.keyWidth = keyWidth;
    return options;
}

// Case and slash direction do not change the key: "Music/A" and "music\a" give the same one.
std::uint32_t SoundArchiveKey(const std::string& name)
{
    std::string normalised = name;
    for (char& c : normalised) {
        const std::uint8_t lower = Trov::ToLower(static_cast<std::uint8_t>(c));
        c = lower == '/' ? '\\' : static_cast<char>(lower);
    }
    return Trov::CrcString(normalised.c_str());
}

// A width of 2 turns 0x12345678 into 0x5678. Widths of 4 and more skip the mask, since shifting a
// 32-bit 1 by 32 bits is undefined.
std::uint32_t TrovBigWriter::KeyOf(const Item& item) const
{
    const std::uint32_t key = item.hasKey ? item.key : SoundArchiveKey(item.name);
    // Keys narrower than 4 bytes keep their low bytes.
    return m_options.keyWidth && m_options.keyWidth < 4 ? key & ((1u << (8 * m_options.keyWidth)) - 1) : key;
}

void TrovBigWriter::AddStoredWithKey(std::uint32_t key, std::string name, Bytes data)
{
    // The trailing true makes KeyOf take the given key instead of hashing the name; the name still
    // serves the name block.
    m_items.push_back({std::move(name), std::move(data), 0, 0, {}, true, key});
}

void TrovBigWriter::AddStored(std::string name, Bytes data, Bytes extra)
{
    m_items.push_back({std::move(name), std::move(data), 0, 0, std::move(extra)});
}

void TrovBigWriter::AddClusters(std::string name, Bytes data, unsigned log2Cluster, Bytes extra)
{
    m_items.push_back({std::move(name), std::move(data), 1, log2Cluster, std::move(extra)});
}

Bytes TrovBigWriter::Build() const
{
    // Sorting pointers leaves m_items in insertion order, so Build can stay const and be repeated.
    std::vector<const Item*> items;
    for (const Item& item : m_items)
        items.push_back(&item);
    // A key width overrides sortByName. The comparison uses the narrowed keys, the same values the
    // table stores, and files with equal keys keep the order in which they were added.
    if (m_options.keyWidth)
        std::stable_sort(items.begin(), items.end(),
                         [this](const Item* a, const Item* b) { return KeyOf(*a) < KeyOf(*b); });
    else if (m_options.sortByName)
        std::stable_sort(items.begin(), items.end(), [](const Item* a, const Item* b) { return a->name < b->name; });

    std::vector<Bytes> bodies;
    for (const Item* item : items)
        bodies.push_back(item->storage == 1 ? MakeClusterBody(item->data, item->log2Cluster) : item->data);

    Bytes names;
    for (const Item* item : items) {
        names.insert(names.end(), item->name.begin(), item->name.end());
        names.push_back(0);
    }

    const std::uint64_t n = items.size();
    // Each file takes 13 bytes of tables, 8 for the offset, 4 for the size and 1 for the storage
    // kind, plus its key. Two files with 4-byte keys start their data at 32 + 17 * 2 = 66.
    std::uint64_t dataStart = 32 + (13 + std::uint64_t(m_options.keyWidth)) * n;
    if (m_options.names)
        dataStart += 4 + names.size();
    if (m_options.extraSize)
        dataStart += 4 + std::uint64_t(m_options.extraSize) * n;

    std::uint16_t flags = m_options.extraFlags;
    if (m_options.names)
        flags |= 0x1;
    if (m_options.extraSize)
        flags |= 0x2;

    ByteWriter w;
    std::string signature = m_options.signature;
    signature.resize(16, '\0');
    w.Raw(signature.data(), 16);
    w.U16(m_options.version).U16(flags).U16(m_options.keyWidth ? m_options.keyWidth : m_options.keptWord).U16(0);
    // The override changes only this number; the tables still hold an entry for each queued file.
    w.U32(m_options.countOverride >= 0 ? static_cast<std::uint32_t>(m_options.countOverride)
                                       : static_cast<std::uint32_t>(n));
    w.U32(m_options.keptLong);
    std::uint64_t offset = dataStart;
    // Offsets count from the start of the archive and advance by the encoded body's size, low word
    // first.
    for (const Bytes& body : bodies) {
        w.U32(static_cast<std::uint32_t>(offset)).U32(static_cast<std::uint32_t>(offset >> 32));
        offset += body.size();
    }
    // Sizes are those of the data before compression, for clustered files too.
    for (const Item* item : items)
        w.U32(static_cast<std::uint32_t>(item->data.size()));
    for (const Item* item : items) {
        const std::uint32_t key = KeyOf(*item);
        // Low byte first; a width above 4 pads the key with zero bytes.
        for (unsigned b = 0; b < m_options.keyWidth; ++b)
            w.U8(b < 4 ? static_cast<std::uint8_t>(key >> (8 * b)) : 0);
    }
    for (const Item* item : items)
        w.U8(static_cast<std::uint8_t>(item->storage));
    if (m_options.names) {
        w.U32(m_options.nameBlockSizeOverride >= 0 ? static_cast<std::uint32_t>(m_options.nameBlockSizeOverride)
                                                   : static_cast<std::uint32_t>(names.size()));
        w.Raw(names);
    }
    if (m_options.extraSize) {
        w.U32(m_options.extraSize);
        for (const Item* item : items) {
            Bytes record = item->extra;
            record.resize(m_options.extraSize, 0);
            w.Raw(record);
        }
    }
    for (const Bytes& body : bodies)
        w.Raw(body);
    return w.Take();
}

bool TrovBigWriter::Write(const std::string& path) const
{
    const Bytes bytes = Build();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, so the handle is released, and its result counts
    // because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace KovaTools
