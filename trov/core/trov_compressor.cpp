/*
 * Runs LZO and zlib over buffers that the caller owns, mapping both libraries' codes to one set of
 * step results. The caller sets input and output and calls Step, which makes one library call
 * through Process. LZO handles a whole block in that call, while zlib keeps its place in a
 * z_stream and may need many steps. Objects live in allocator memory; the destructor frees a work
 * area or stream, and Destroy then returns the object itself.
 */
#include "trov/core/trov_compressor.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <new>

#include "trov/core/trov_memory.h"

namespace Trov {
namespace {

bool LzoReady()
{
    // The first call initialises LZO and its result is kept, so a failed start makes every later
    // LZO create answer null.
    static const bool s_bReady = lzo_init() == LZO_E_OK;
    return s_bReady;
}

template <typename T, typename... A>
T* NewFrom(Allocator* pAllocator, A... args)
{
    void* p = pAllocator->AllocAligned(sizeof(T), alignof(T) > 16 ? alignof(T) : 16);
    return p ? new (p) T(pAllocator, args...) : nullptr;
}

// Both LZO directions share the mapping of the library's codes to step results.
class LzoCodec : public Compressor {
public:
    using Compressor::Compressor;

    s32 Step() override
    {
        // LZO_E_INPUT_NOT_CONSUMED means that the compressed data ended before the input did, so
        // the block is complete and the bytes after it are dropped. Only success charges the
        // output against the capacity.
        switch (Process()) {
        case LZO_E_OK:
        case LZO_E_INPUT_NOT_CONSUMED:
            m_ulOutputCapacity -= m_ulOutputSize;
            m_ulInputSize = 0;
            return CompressorFinished;
        case LZO_E_OUTPUT_OVERRUN: return CompressorOutputFull;
        default: return CompressorError;
        }
    }
};

class LzoCompressor final : public LzoCodec {
public:
    LzoCompressor(Allocator* pAllocator, u32 ulLevel, void* pWork) : LzoCodec(pAllocator), m_pWork(pWork), m_ulLevel(ulLevel)
    {
    }
    ~LzoCompressor() override { m_pAllocator->Free(m_pWork); }

    static u32 WorkSize(u32 ulLevel)
    {
        // Must choose by the same test as Process, or the algorithm would run in a work area of
        // the wrong size.
        return ulLevel == LzoLevelSmall ? u32(LZO1X_999_MEM_COMPRESS) : u32(LZO1X_1_MEM_COMPRESS);
    }

    // A 4096-byte block needs 4096 + 256 + 67 = 4419 bytes of room, even when it would compress to
    // far less.
    s32 Process() override
    {
        // The library writes without looking at the room it has: refuse
        // before it could overrun the caller's buffer.
        if (m_ulOutputCapacity < LzoWorstCase(m_ulInputSize))
            return LZO_E_OUTPUT_OVERRUN;
        lzo_uint ulOut = 0;
        const int rc = m_ulLevel == LzoLevelSmall
                           ? lzo1x_999_compress_level(m_pInput, m_ulInputSize, m_pOutput, &ulOut, m_pWork, nullptr,
                                                      0, nullptr, 9)
                           : lzo1x_1_compress(m_pInput, m_ulInputSize, m_pOutput, &ulOut, m_pWork);
        m_ulOutputSize = u32(ulOut);
        return rc;
    }

private:
    void* m_pWork;
    u32 m_ulLevel;
};

class LzoDecompressor final : public LzoCodec {
public:
    LzoDecompressor(Allocator* pAllocator, bool bSafe) : LzoCodec(pAllocator), m_bSafe(bSafe) {}

    s32 Reset() override
    {
        // Input still waiting is decoded into the output first; the step's result is dropped, and
        // both sizes then read 0.
        if (m_ulInputSize && m_ulOutputCapacity)
            Step();
        m_ulInputSize = 0;
        m_ulOutputSize = 0;
        return CompressorNoStep;
    }

    s32 Process() override
    {
        // Data comes from files, so it is never trusted: the bounds-checked
        // decompressor runs whatever the safe flag says.
        lzo_uint ulOut = m_ulOutputCapacity;
        const int rc = lzo1x_decompress_safe(m_pInput, m_ulInputSize, m_pOutput, &ulOut, nullptr);
        m_ulOutputSize = u32(ulOut);
        return rc;
    }

private:
    [[maybe_unused]] bool m_bSafe;  // asked for by "SAFE"; decoding is bounds-checked either way
};

class ZlibInflater final : public Compressor {
public:
    ZlibInflater(Allocator* pAllocator, z_stream* pStream) : Compressor(pAllocator), m_pStream(pStream) {}
    ~ZlibInflater() override
    {
        // inflateEnd frees zlib's state through the stream's callbacks, so it must run before the
        // stream itself goes.
        inflateEnd(m_pStream);
        m_pAllocator->Free(m_pStream);
    }

    static voidpf ZAlloc(voidpf opaque, uInt items, uInt size)
    {
        // Multiplied in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32 bits, but here
        // they exceed the limit and give Z_NULL.
        const u64 ullBytes = u64(items) * size;
        if (ullBytes > 0xFFFFFFFFull)
            return Z_NULL;
        return static_cast<Allocator*>(opaque)->AllocAligned(u32(ullBytes), 16);
    }
    static void ZFree(voidpf opaque, voidpf p) { static_cast<Allocator*>(opaque)->Free(p); }

    void SetInput(const void* pInput, u32 ulSize) override
    {
        Compressor::SetInput(pInput, ulSize);
        m_pStream->next_in = const_cast<Bytef*>(m_pInput);
        m_pStream->avail_in = ulSize;
    }
    void SetOutput(void* pOutput, u32 ulCapacity) override
    {
        Compressor::SetOutput(pOutput, ulCapacity);
        m_pStream->next_out = m_pOutput;
        m_pStream->avail_out = ulCapacity;
    }
    u32 GetInputSize() override { return m_pStream->avail_in; }
    // Counts everything written since SetOutput, not just the last step: 1000 bytes of room with
    // 300 left answers 700.
    u32 GetOutputSize() override { return m_ulOutputCapacity - m_pStream->avail_out; }

    s32 Step() override
    {
        switch (Process()) {
        case Z_STREAM_END: return CompressorFinished;
        case Z_OK: return m_pStream->avail_out == 0 ? CompressorOutputFull : CompressorNeedInput;
        // Not fatal in zlib: the call ran short of room or of input. Only when both are still
        // there is it an error.
        case Z_BUF_ERROR:
            if (m_pStream->avail_out == 0)
                return CompressorOutputFull;
            return m_pStream->avail_in == 0 ? CompressorNeedInput : CompressorError;
        default: return CompressorError;
        }
    }
    s32 Reset() override
    {
        inflateReset(m_pStream);
        return CompressorNoStep;
    }
    // With no input left, Z_FINISH drains what zlib still holds; a stream that has not ended then
    // answers Z_BUF_ERROR, which Step reads as output full or input needed.
    s32 Process() override { return inflate(m_pStream, m_pStream->avail_in ? Z_SYNC_FLUSH : Z_FINISH); }

private:
    z_stream* m_pStream;
};

}  // namespace

Compressor::~Compressor() = default;

void Compressor::SetInput(const void* pInput, u32 ulSize)
{
    m_pInput = static_cast<const u8*>(pInput);
    m_ulInputSize = ulSize;
}

void Compressor::SetOutput(void* pOutput, u32 ulCapacity)
{
    m_pOutput = static_cast<u8*>(pOutput);
    m_ulOutputCapacity = ulCapacity;
}

u32 Compressor::GetInputSize() { return m_ulInputSize; }
u32 Compressor::GetOutputCapacity() { return m_ulOutputCapacity; }
u32 Compressor::GetOutputSize() { return m_ulOutputSize; }
s32 Compressor::Reset() { return CompressorNoStep; }
s32 Compressor::Reserved() { return CompressorNoStep; }

void Compressor::Destroy()
{
    // Copied out first, since the member may not be read once the destructor has run.
    Allocator* pAllocator = m_pAllocator;
    this->~Compressor();
    pAllocator->Free(this);
}

Compressor* CreateLzoCompressor(Allocator* pAllocator, u32 ulLevel)
{
    if (!LzoReady())
        return nullptr;
    if (!pAllocator)
        pAllocator = GetDefaultAllocator();
    // The work area belongs to this function until the compressor exists; from then on the
    // destructor frees it.
    void* pWork = pAllocator->AllocAligned(LzoCompressor::WorkSize(ulLevel), 16);
    if (!pWork)
        return nullptr;
    Compressor* p = NewFrom<LzoCompressor>(pAllocator, ulLevel, pWork);
    if (!p)
        pAllocator->Free(pWork);
    return p;
}

Compressor* CreateLzoDecompressor(Allocator* pAllocator, bool bSafe)
{
    if (!LzoReady())
        return nullptr;
    return NewFrom<LzoDecompressor>(pAllocator ? pAllocator : GetDefaultAllocator(), bSafe);
}

Compressor* CreateZlibInflater(Allocator* pAllocator)
{
    if (!pAllocator)
        pAllocator = GetDefaultAllocator();
    auto* pStream = static_cast<z_stream*>(pAllocator->AllocAligned(sizeof(z_stream), 16));
    if (!pStream)
        return nullptr;
    *pStream = z_stream{};
    // Set before inflateInit, which already allocates its state through them.
    pStream->zalloc = &ZlibInflater::ZAlloc;
    pStream->zfree = &ZlibInflater::ZFree;
    pStream->opaque = pAllocator;
    if (inflateInit(pStream) != Z_OK) {
        pAllocator->Free(pStream);
        return nullptr;
    }
    Compressor* p = NewFrom<ZlibInflater>(pAllocator, pStream);
    if (!p) {
        inflateEnd(pStream);
        pAllocator->Free(pStream);
    }
    return p;
}

}  // namespace Trov
