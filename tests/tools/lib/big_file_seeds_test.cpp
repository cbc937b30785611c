// The seed inputs of the big-file fuzz target (fuzz/corpus/big_file_fuzz/
// seed-*.big) are made here by the big-file writer: the test checks that the
// saved seeds are what the writer makes, and with KOVA_WRITE_FUZZ_SEEDS set
// it writes them again.
#include "tools/lib/big_writer.h"
#include "tests/fuzz_seeds.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace KovaTools;

namespace {

Bytes Words(std::initializer_list<std::uint32_t> words)
{
    ByteWriter w;
    for (std::uint32_t x : words)
        w.U32(x);
    return w.Take();
}

Bytes ZlibBlob(const std::string& text)
{
    Bytes packed(compressBound(text.size()));
    uLongf n = packed.size();
    compress(packed.data(), &n, reinterpret_cast<const Bytef*>(text.data()), text.size());
    packed.resize(n);
    return ByteWriter().U32(static_cast<std::uint32_t>(text.size())).Raw(packed).Take();
}

std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    EntryOptions refs;
    refs.references = {0x100, 0x02000000};
    EntryOptions lzo;
    lzo.compress = true;
    EntryOptions parts;
    parts.oneByteField = 3;
    parts.skippedBlock = Bytes(5, 0x11);
    parts.storedCompressionWord = true;
    EntryOptions alias;
    alias.references = {0x100, 0, 0, 0};

    {  // packed form, every entry part
        BigFileWriter w;
        w.Add(0x100, 9673, MakeEntry(Words({1, 2, 3}), refs));
        w.Add(0x02000000, 24050, MakeEntry(Bytes(600, 0x42), lzo));
        w.Add(0x9010E267, 20114, MakeEntry(ByteWriter().Str("text").F32(1.0f).Take(), parts));
        w.Add(0x300, 0, MakeEntry({}, alias));
        seeds.push_back(w.Build());
    }
    {  // unpacked form with gap blocks, untyped and key-0 entries
        BigFileOptions o;
        o.packed = false;
        o.unpackedGapBlocks = 1;
        BigFileWriter w(o);
        w.Add(0, 9673, MakeEntry(Words({7})));
        w.Add(0x10, 0, MakeEntry({}, alias));
        w.Add(0x100, 9673, MakeEntry(Words({8, 9})));
        seeds.push_back(w.Build());
    }
    {  // copies through the position table
        BigFileWriter w;
        w.Add(0x02000000, 9673, MakeEntry(Words({5})));
        w.AddWithCopies(0x500, 1, MakeEntry(Words({6, 6})), 3);
        seeds.push_back(w.Build());
    }
    {  // aliases that loop
        EntryOptions back;
        back.references = {0x10, 0, 0, 0};
        EntryOptions forth;
        forth.references = {0x20, 0, 0, 0};
        BigFileWriter w;
        w.Add(0x10, 0, MakeEntry({}, forth));
        w.Add(0x20, 0, MakeEntry({}, back));
        seeds.push_back(w.Build());
    }
    {  // a zlib blob inside a payload
        BigFileWriter w;
        w.Add(0x100, 1, MakeEntry(ByteWriter().U8(1).U16(2).U32(3).F32(0).F32(0).F32(0).Str("s").Raw(ZlibBlob("abcabc")).Take()));
        seeds.push_back(w.Build());
    }
    {  // an old version
        BigFileOptions o;
        o.version = 86;
        BigFileWriter w(o);
        w.Add(0x100, 9673, MakeEntry(Words({1})));
        seeds.push_back(w.Build());
    }
    // Entries on their own.
    seeds.push_back(MakeEntry(Words({1, 2}), refs));
    seeds.push_back(MakeEntry(Bytes(300, 0x7E), lzo));
    seeds.push_back(MakeEntry(ByteWriter().Str("name").Take(), parts));
    return seeds;
}

TEST(BigFileFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    const std::vector<Bytes> seeds = MakeSeeds();
    for (const Bytes& seed : seeds)
        EXPECT_LT(seed.size(), 4096u);
    kova_test::ExpectSavedSeeds(seeds, "big_file_fuzz", "big");
}

}  // namespace
