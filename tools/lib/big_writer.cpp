/*
 * Builds resource archives and LZO block streams in memory and writes them to disk. Payload bytes
 * are gathered with the chained field writer, wrapped by MakeEntry and queued with Add or
 * AddWithCopies. Nothing is laid out until Build, which turns the queue into key rows and one data
 * area, then emits header, type slots, rows, optional gap and data in that order. DataStart
 * repeats this layout's arithmetic, so the two must change together. Failures travel as empty byte
 * vectors, which Write turns into false.
 */
#include "tools/lib/big_writer.h"

#include "trov/core/trov_bytes.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

namespace KovaTools {

ByteWriter& ByteWriter::U8(std::uint8_t v)
{
    m_data.push_back(v);
    return *this;
}

ByteWriter& ByteWriter::U16(std::uint16_t v)
{
    std::uint8_t b[2];
    Trov::WriteU16Le(b, v);
    return Raw(b, sizeof b);
}

ByteWriter& ByteWriter::U32(std::uint32_t v)
{
    std::uint8_t b[4];
    Trov::WriteU32Le(b, v);
    return Raw(b, sizeof b);
}

ByteWriter& ByteWriter::F32(float v)
{
    std::uint8_t b[4];
    Trov::WriteF32Le(b, v);
    return Raw(b, sizeof b);
}

// The length comes from the string object, so a NUL inside the text is copied like any other
// character. "abc" gives four bytes.
ByteWriter& ByteWriter::Str(const std::string& s)
{
    Raw(s.data(), s.size());
    return U8(0);
}

// The source must not lie inside this writer's own buffer, because inserting a vector's own range
// into itself is undefined.
ByteWriter& ByteWriter::Raw(const void* p, std::size_t n)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    m_data.insert(m_data.end(), b, b + n);
    return *this;
}

namespace {

Bytes LzoCompress(const Bytes& in)
{
    // The static makes lzo_init run once, on the first call, and its result is kept for later
    // calls.
    static const bool s_ready = lzo_init() == LZO_E_OK;
    if (!s_ready)
        return {};
    // LZO's worst case for incompressible input is the input plus a sixteenth plus 67 bytes. The
    // compressor does not check the room it is given, so a smaller buffer could be overrun.
    Bytes out(in.size() + in.size() / 16 + 64 + 3);
    std::vector<std::uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint outLen = out.size();
    if (lzo1x_1_compress(in.data(), in.size(), out.data(), &outLen, work.data()) != LZO_E_OK)
        return {};
    out.resize(outLen);
    return out;
}

// Trades time and a larger work area for a smaller result. The output is still LZO1X data, so the
// same decompressor reads both forms.
Bytes LzoCompressSmallest(const Bytes& in)
{
    static const bool s_ready = lzo_init() == LZO_E_OK;
    if (!s_ready)
        return {};
    Bytes out(in.size() + in.size() / 16 + 64 + 3);
    std::vector<std::uint8_t> work(LZO1X_999_MEM_COMPRESS);
    lzo_uint outLen = out.size();
    if (lzo1x_999_compress(in.data(), in.size(), out.data(), &outLen, work.data()) != LZO_E_OK)
        return {};
    out.resize(outLen);
    return out;
}

}  // namespace

// The chunk size is the worst-case growth formula turned round, so that even incompressible data
// fits a block. With 32768 the chunk is 30777 bytes, which can grow to 30777 + 1923 + 67 = 32767.
Bytes MakeLzoFile(const Bytes& plain, std::uint32_t blockSize, bool smallest)
{
    // As the device takes them: a block size below 256 is 256.
    const std::size_t chunk = (std::size_t(std::max<std::uint32_t>(blockSize, 256)) - 67) * 16 / 17;
    ByteWriter w;
    for (std::size_t at = 0; at < plain.size(); at += chunk) {
        const Bytes piece(plain.begin() + at, plain.begin() + std::min(plain.size(), at + chunk));
        const Bytes packed = smallest ? LzoCompressSmallest(piece) : LzoCompress(piece);
        w.U32(std::uint32_t(packed.size()));
        w.Raw(packed.data(), packed.size());
    }
    return w.Take();
}

Bytes MakeEntry(const Bytes& payload, const EntryOptions& o)
{
    Bytes body = payload;
    bool compressionWord = o.compress || o.storedCompressionWord;
    if (o.compress)
        body = LzoCompress(payload);

    // Each flag bit announces one optional part. Two references and a compressed payload give 0x2
    // | 0x8 = 0xA.
    std::uint8_t flags = 0;
    if (o.oneByteField >= 0)
        flags |= 0x1;
    if (!o.references.empty() || o.forceReferenceTable)
        flags |= 0x2;
    if (!o.skippedBlock.empty())
        flags |= 0x4;
    if (compressionWord)
        flags |= 0x8;

    ByteWriter w;
    w.U8(1).U8(flags);
    if (flags & 0x1)
        w.U8(static_cast<std::uint8_t>(o.oneByteField));
    // The parts do not follow the order of their bits: the compression word (0x8) comes before the
    // references (0x2) and the skipped block (0x4). For a compressed payload the word is the plain
    // size.
    if (flags & 0x8)
        w.U32(static_cast<std::uint32_t>(o.storedCompressionWord ? body.size() : payload.size()));
    if (flags & 0x2) {
        w.U16(static_cast<std::uint16_t>(o.references.size()));
        for (std::uint32_t k : o.references)
            w.U32(k);
    }
    if (flags & 0x4) {
        // The length counts its own four bytes, so a 10-byte block is written with 14.
        w.U32(static_cast<std::uint32_t>(o.skippedBlock.size() + 4));
        w.Raw(o.skippedBlock);
    }
    w.Raw(body);
    return w.Take();
}

// The 616 bytes are 16 of header fields, 88 of padding and 256 type slots of two bytes. Three
// packed items, one of them with copies, need four rows: 616 + 12 * 4 = 664.
std::uint32_t BigFileWriter::DataStart() const
{
    std::uint32_t count = static_cast<std::uint32_t>(m_items.size());
    bool anyCopies = std::any_of(m_items.begin(), m_items.end(), [](const Item& i) { return i.copies > 1; });
    if (anyCopies)
        ++count;  // the position table entry
    if (m_options.packed)
        return 616 + 12 * count;
    return 616 + 96 * count + 64u * m_options.unpackedGapBlocks;
}

void BigFileWriter::Add(std::uint32_t key, std::uint16_t typeId, Bytes entry)
{
    m_items.push_back({key, typeId, std::move(entry), 1});
}

void BigFileWriter::AddWithCopies(std::uint32_t key, std::uint16_t typeId, Bytes entry, unsigned copies)
{
    m_items.push_back({key, typeId, std::move(entry), copies < 1 ? 1u : copies});
}

Bytes BigFileWriter::Build() const
{
    // Type indices in order of first appearance; index 0 stays for type 0 so
    // that untyped 96-byte entries need no slot.
    std::vector<std::uint16_t> typeIds(256, 0);
    std::map<std::uint16_t, std::uint8_t> typeIndex;
    std::size_t nextIndex = 1;
    // The header holds 255 type slots besides type 0: one more type would
    // share a slot and its entries would load as another type.
    bool tooManyTypes = false;
    // The 0 returned when the slots run out is only a placeholder: tooManyTypes makes Build give
    // up before any output is made.
    auto indexOf = [&](std::uint16_t id) -> std::uint8_t {
        if (id == 0)
            return 0;
        auto it = typeIndex.find(id);
        if (it != typeIndex.end())
            return it->second;
        if (nextIndex > 255) {
            tooManyTypes = true;
            return 0;
        }
        std::uint8_t idx = static_cast<std::uint8_t>(nextIndex++);
        typeIndex[id] = idx;
        typeIds[idx] = id;
        return idx;
    };

    struct Row {
        std::uint32_t code, key, typeAndSize;
        bool typed;
    };
    std::vector<Row> rows;
    Bytes data;
    std::vector<std::uint32_t> positions;

    // The reader finds an entry by its key alone: a second entry under one key
    // would be unreachable, and hosts that share a file must not collide silently.
    std::set<std::uint32_t> keys;
    for (const Item& it : m_items) {
        if (!keys.insert(it.key).second)
            return {};
    }
    for (const Item& it : m_items) {
        if (it.entry.size() > kMaxEntrySize)
            return {};
        std::uint32_t size = static_cast<std::uint32_t>(it.entry.size());
        // The type index takes the top byte and the size the lower 24 bits; the size check above
        // keeps them apart. Index 2 with size 0x150 gives 0x02000150.
        std::uint32_t tsz = (static_cast<std::uint32_t>(indexOf(it.typeId)) << 24) | size;
        if (it.copies <= 1) {
            // A plain code is the entry's offset from the start of the data area, not of the file.
            rows.push_back({static_cast<std::uint32_t>(data.size()), it.key, tsz, it.typeId != 0});
            data.insert(data.end(), it.entry.begin(), it.entry.end());
            continue;
        }
        // A position code has 6 bits for the copies and 18 for the first slot.
        if (it.copies > 0x3F || positions.size() > 0x3FFFF)
            return {};
        std::uint32_t first = static_cast<std::uint32_t>(positions.size());
        for (unsigned c = 0; c < it.copies; ++c) {
            positions.push_back(static_cast<std::uint32_t>(data.size()));
            data.insert(data.end(), it.entry.begin(), it.entry.end());
        }
        // Three copies whose first slot is 5 give 0xFE000000 | 0xC0000 | 5 = 0xFE0C0005.
        std::uint32_t code = 0xFE000000u | ((it.copies & 0x3F) << 18) | (first & 0x3FFFF);
        rows.push_back({code, it.key, tsz, it.typeId != 0});
    }
    // The table is appended after every item, so the offsets it lists stay valid. Its key is
    // reserved only when some item has copies.
    if (!positions.empty()) {
        if (keys.count(kPositionTableKey) != 0)
            return {};
        ByteWriter p;
        p.U32(static_cast<std::uint32_t>(positions.size()));
        for (std::uint32_t v : positions)
            p.U32(v);
        Bytes entry = MakeEntry(p.Data());
        std::uint32_t tsz = (static_cast<std::uint32_t>(indexOf(kPositionTableType)) << 24) |
                            static_cast<std::uint32_t>(entry.size());
        rows.push_back({static_cast<std::uint32_t>(data.size()), kPositionTableKey, tsz, true});
        data.insert(data.end(), entry.begin(), entry.end());
    }
    // Checked last because the position table may add both a type and data.
    if (tooManyTypes || data.size() > 0xFFFFFFFFu)
        return {};
    // Only the rows move. The data stays in the order of adding, since each code already holds its
    // offset or slot.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });

    ByteWriter out;
    out.U16(m_options.version)
        .U8(m_options.packed ? 1 : 0)
        .U8(m_options.enabled)
        .U32(static_cast<std::uint32_t>(rows.size()))
        .U16(m_options.unpackedGapBlocks)
        .U16(0)
        .U32(m_options.packOrder);
    Bytes pad(88, 0);
    out.Raw(pad);
    for (std::uint16_t id : typeIds)
        out.U16(id);
    for (const Row& r : rows) {
        out.U32(r.code).U32(r.key).U32(r.typeAndSize);
        if (!m_options.packed) {
            Bytes rest(84, 0);
            // Byte 22 of the 96-byte row; the 12 bytes already written are taken off.
            rest[22 - 12] = r.typed ? 0x1 : 0x0;
            out.Raw(rest);
        }
    }
    if (!m_options.packed) {
        Bytes gap(64u * m_options.unpackedGapBlocks, 0);
        out.Raw(gap);
    }
    out.Raw(data);
    return out.Take();
}

bool BigFileWriter::Write(const std::string& path) const
{
    Bytes bytes = Build();
    // A build without items still has its 616 bytes, so empty can only mean failure.
    return !bytes.empty() && WriteFileBytes(path, bytes);
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has no parent to create. An error here is not reported by itself but shows
    // when the file cannot be opened.
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. It also flushes
    // buffered bytes, so its failure counts as a failed write.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

}  // namespace KovaTools
