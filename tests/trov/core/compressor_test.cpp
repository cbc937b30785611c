/*
 * Runs the LZO compressor, the LZO decompressor and the zlib inflater through their common
 * Compressor interface: set input and output, call Step, read the sizes, then Reset or Destroy.
 * Test data comes from seeded generators, so each run sees the same bytes. The results are checked
 * against the plain data, and the small LZO level also against the LZO library itself.
 * CountingAllocator is handed to some codecs to see that their memory is returned; others get a
 * null allocator.
 */
#include "trov/core/trov_compressor.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "trov/core/trov_memory.h"

namespace {

// Counts what the codecs take from their allocator and checks it all comes back.
class CountingAllocator final : public Trov::Allocator {
public:
    // The 4 is only a request; AllocAligned raises it to 16.
    void* Alloc(u32 size) override { return AllocAligned(size, 4); }
    void* AllocAligned(u32 size, u32 alignment) override
    {
        void* p = nullptr;
        // posix_memalign wants a power of two that is a multiple of the pointer size, which the
        // minimum of 16 satisfies. A request for 0 bytes takes 1, so that it gets a block of its
        // own to record.
        if (posix_memalign(&p, alignment < 16 ? 16 : alignment, size ? size : 1) != 0)
            return nullptr;
        m_sizes[p] = size;
        return p;
    }
    // Growing a block is not supported: the answer is null, and the old block stays recorded.
    void* Realloc(void*, u32) override { return nullptr; }
    void* ReallocAligned(void*, u32, u32) override { return nullptr; }
    void Free(void* p) override
    {
        if (!p)
            return;
        // erase finds nothing for a foreign pointer or one freed twice, and the test then fails.
        EXPECT_EQ(m_sizes.erase(p), 1u) << "freed a block it never gave";
        std::free(p);
    }
    u32 MaxSize() override { return 0x3FFFFF0; }
    // Looked up with count first, because indexing the map with an unknown pointer would add an
    // entry and upset Outstanding.
    u32 MSize(void* p, u32*) override { return m_sizes.count(p) ? m_sizes[p] : 0; }
    u32 GetAlignment() override { return 16; }
    const char* Name() override { return "CountingAllocator"; }
    const char* Version() override { return "1"; }

    bool Holds(u32 size) const
    {
        for (const auto& [p, s] : m_sizes)
            if (s == size)
                return true;
        return false;
    }
    size_t Outstanding() const { return m_sizes.size(); }

private:
    std::map<void*, u32> m_sizes;
};

// Repeats a 17-byte phrase and disturbs about one byte in 16, which leaves a compressor matches to
// find as well as bytes it must store.
std::vector<u8> Compressible(size_t n, u32 seed)
{
    std::mt19937 rng(seed);
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = u8("kova engine data "[i % 17] ^ ((rng() % 16) == 0 ? rng() : 0));
    return v;
}

// Compresses in one step; the output is trimmed to what the step produced.
std::vector<u8> LzoCompress(Trov::Compressor* c, const std::vector<u8>& in)
{
    // Room for the worst case, since a smaller output can be refused even when the packed data
    // would fit.
    std::vector<u8> out(Trov::LzoWorstCase(u32(in.size())));
    c->SetInput(in.data(), u32(in.size()));
    c->SetOutput(out.data(), u32(out.size()));
    EXPECT_EQ(c->Step(), Trov::CompressorFinished);
    EXPECT_EQ(c->GetInputSize(), 0u);
    // After a step the capacity is what is left, not what was given: the two sizes add up to the
    // whole buffer.
    EXPECT_EQ(c->GetOutputCapacity(), out.size() - c->GetOutputSize());
    out.resize(c->GetOutputSize());
    c->Reset();
    return out;
}

TEST(LzoCompressor, RoundTripsAtBothLevelsAndAllocatesItsWorkMemory)
{
    CountingAllocator allocator;
    const std::vector<u8> data = Compressible(30777, 1);
    std::vector<u8> packed[2];
    const u32 levels[2] = {Trov::LzoLevelFast, Trov::LzoLevelSmall};
    const u32 work[2] = {u32(LZO1X_1_MEM_COMPRESS), 0x70000};
    for (int i = 0; i < 2; ++i) {
        Trov::Compressor* c = Trov::CreateLzoCompressor(&allocator, levels[i]);
        ASSERT_NE(c, nullptr);
        // The work memory must be held while the compressor exists; after Destroy nothing may be
        // outstanding.
        EXPECT_TRUE(allocator.Holds(work[i]));
        packed[i] = LzoCompress(c, data);
        c->Destroy();
        EXPECT_EQ(allocator.Outstanding(), 0u);

        Trov::Compressor* d = Trov::CreateLzoDecompressor(&allocator, false);
        ASSERT_NE(d, nullptr);
        // Larger than the 30777 bytes of data, so the length has to come from GetOutputSize.
        std::vector<u8> plain(32768);
        d->SetInput(packed[i].data(), u32(packed[i].size()));
        d->SetOutput(plain.data(), u32(plain.size()));
        ASSERT_EQ(d->Step(), Trov::CompressorFinished);
        ASSERT_EQ(d->GetOutputSize(), data.size());
        plain.resize(data.size());
        EXPECT_EQ(plain, data);
        d->Destroy();
    }
    // The slow level is the small one.
    EXPECT_LT(packed[1].size(), packed[0].size());
    // And it is LZO1X-999 at level 9, byte for byte.
    std::vector<u8> reference(Trov::LzoWorstCase(u32(data.size())));
    std::vector<u8> wrk(LZO1X_999_MEM_COMPRESS);
    lzo_uint n = 0;
    // The library is called directly from here on and wants lzo_init first.
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    ASSERT_EQ(lzo1x_999_compress_level(data.data(), data.size(), reference.data(), &n, wrk.data(), nullptr, 0,
                                       nullptr, 9),
              LZO_E_OK);
    reference.resize(n);
    EXPECT_EQ(packed[1], reference);
}

TEST(LzoCompressor, RefusesAnOutputThatCouldOverflow)
{
    Trov::Compressor* c = Trov::CreateLzoCompressor(nullptr, Trov::LzoLevelFast);
    ASSERT_NE(c, nullptr);
    std::mt19937 rng(2);
    std::vector<u8> noise(4096);
    for (auto& b : noise)
        b = u8(rng());
    // Exactly sized heap block: a write past it would be caught.
    std::vector<u8> out(Trov::LzoWorstCase(4096) - 1);
    c->SetInput(noise.data(), 4096);
    c->SetOutput(out.data(), u32(out.size()));
    // One byte short of LzoWorstCase is enough to be refused; the outcome does not wait for the
    // real packed size.
    EXPECT_EQ(c->Step(), Trov::CompressorOutputFull);
    c->Destroy();
}

struct Damage {
    const char* what;
    // Zero stands for the whole block, so a case that cuts the input to nothing cannot be written
    // this way.
    size_t keep;      // bytes of the packed block kept (0: all)
    size_t flipAt;    // byte to corrupt (SIZE_MAX: none)
    u32 capacity;     // output room
    s32 expected;
};

TEST(LzoDecompressor, DamagedInputFailsWithoutTouchingOutsideTheOutput)
{
    const std::vector<u8> data = Compressible(20000, 3);
    Trov::Compressor* c = Trov::CreateLzoCompressor(nullptr, Trov::LzoLevelFast);
    const std::vector<u8> packed = LzoCompress(c, data);
    c->Destroy();

    // Half a block runs out of input while there is still room, which is an error. 19999 is one
    // byte less than the 20000 the data needs, which is a full output instead.
    const Damage cases[] = {
        {"truncated", packed.size() / 2, SIZE_MAX, 32768, Trov::CompressorError},
        {"output too small", 0, SIZE_MAX, 19999, Trov::CompressorOutputFull},
        {"no output room", 0, SIZE_MAX, 0, Trov::CompressorOutputFull},
    };
    // Both kinds of decompressor must give the same answer for each case.
    for (bool bSafe : {false, true}) {
        for (const auto& dmg : cases) {
            SCOPED_TRACE(dmg.what);
            std::vector<u8> in(packed.begin(), dmg.keep ? packed.begin() + long(dmg.keep) : packed.end());
            std::vector<u8> out(dmg.capacity);
            Trov::Compressor* d = Trov::CreateLzoDecompressor(nullptr, bSafe);
            d->SetInput(in.data(), u32(in.size()));
            d->SetOutput(out.data(), dmg.capacity);
            EXPECT_EQ(d->Step(), dmg.expected);
            d->Destroy();
        }
    }
    // Random damage: any answer but a crash or a stray write.
    std::mt19937 rng(4);
    for (int i = 0; i < 300; ++i) {
        // Damage starts from a fresh copy each round and does not pile up. Finished is a valid
        // answer too: a new byte may equal the old one or change only stored data, and a raw LZO
        // block has no checksum to notice it.
        std::vector<u8> in = packed;
        for (int k = 0; k < 4; ++k)
            in[rng() % in.size()] = u8(rng());
        std::vector<u8> out(20000);
        Trov::Compressor* d = Trov::CreateLzoDecompressor(nullptr, false);
        d->SetInput(in.data(), u32(in.size()));
        d->SetOutput(out.data(), u32(out.size()));
        const s32 r = d->Step();
        EXPECT_TRUE(r == Trov::CompressorFinished || r == Trov::CompressorError || r == Trov::CompressorOutputFull);
        EXPECT_LE(d->GetOutputSize(), out.size());
        d->Destroy();
    }
}

TEST(LzoDecompressor, ResetClearsTheSizes)
{
    Trov::Compressor* d = Trov::CreateLzoDecompressor(nullptr, true);
    u8 in[4] = {};
    d->SetInput(in, 0);
    d->SetOutput(nullptr, 0);
    // No Step has run, and Reset answers with a code of its own rather than the result of a step.
    EXPECT_EQ(d->Reset(), Trov::CompressorNoStep);
    EXPECT_EQ(d->GetInputSize(), 0u);
    EXPECT_EQ(d->GetOutputSize(), 0u);
    EXPECT_EQ(d->Reserved(), Trov::CompressorNoStep);
    d->Destroy();
}

std::vector<u8> ZlibPack(const std::vector<u8>& data)
{
    // n goes in as the room available and comes back as the packed size; compressBound makes sure
    // one call is enough.
    uLongf n = compressBound(uLong(data.size()));
    std::vector<u8> out(n);
    EXPECT_EQ(compress2(out.data(), &n, data.data(), uLong(data.size()), 6), Z_OK);
    out.resize(n);
    return out;
}

TEST(ZlibInflater, InflatesPiecesAndReportsEachStep)
{
    CountingAllocator allocator;
    const std::vector<u8> data = Compressible(65536, 5);
    const std::vector<u8> packed = ZlibPack(data);
    Trov::Compressor* z = Trov::CreateZlibInflater(&allocator);
    ASSERT_NE(z, nullptr);
    // One byte of spare room: with none, the step that writes the last byte
    // before the stream's end reports a full output.
    std::vector<u8> out(data.size() + 1);
    // Set once for the whole stream: the output position carries over while SetInput replaces the
    // input piece after piece.
    z->SetOutput(out.data(), u32(out.size()));
    s32 last = Trov::CompressorError;
    for (size_t at = 0; at < packed.size(); at += 100) {
        const size_t n = std::min<size_t>(100, packed.size() - at);
        z->SetInput(packed.data() + at, u32(n));
        last = z->Step();
        // Each piece but the last must be used up completely and leave the inflater asking for
        // more.
        if (at + n < packed.size()) {
            ASSERT_EQ(last, Trov::CompressorNeedInput) << at;
            ASSERT_EQ(z->GetInputSize(), 0u);
        }
    }
    EXPECT_EQ(last, Trov::CompressorFinished);
    EXPECT_EQ(z->GetOutputSize(), data.size());
    // Drops the spare byte, which was never part of the data.
    out.pop_back();
    EXPECT_EQ(out, data);

    // After a reset the same stream inflates again, here into too small an output.
    EXPECT_EQ(z->Reset(), Trov::CompressorNoStep);
    std::vector<u8> small(1000);
    z->SetOutput(small.data(), u32(small.size()));
    z->SetInput(packed.data(), u32(packed.size()));
    EXPECT_EQ(z->Step(), Trov::CompressorOutputFull);
    EXPECT_EQ(z->GetOutputSize(), 1000u);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), data.begin()));
    z->Destroy();
    // The second stream was abandoned after 1000 of 65536 bytes, so Destroy must also free the
    // state of an unfinished one.
    EXPECT_EQ(allocator.Outstanding(), 0u);
}

TEST(ZlibInflater, DamagedStreamIsAnError)
{
    std::vector<u8> packed = ZlibPack(Compressible(4096, 6));
    // The low four bits of this byte name the method, 8 for deflate; flipping all bits turns them
    // into 7.
    packed[0] ^= 0xFF;  // the zlib header no longer checks
    Trov::Compressor* z = Trov::CreateZlibInflater(nullptr);
    std::vector<u8> out(4096);
    z->SetOutput(out.data(), u32(out.size()));
    z->SetInput(packed.data(), u32(packed.size()));
    EXPECT_EQ(z->Step(), Trov::CompressorError);
    z->Destroy();
}

}  // namespace
