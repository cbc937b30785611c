#pragma once
// One small interface over the library's two compression libraries, LZO
// (LZO1X) and zlib, working on buffers the caller supplies: set the input and
// the output, Step, read how much output the step produced. The "lzo:" device
// and the zlib clusters of the core big-file device use it.
#include "trov/core/trov_types.h"

namespace Trov {

class Allocator;

// Results of Compressor::Step.
enum CompressorStep : s32 {
    CompressorFinished = 0,     // the input was consumed
    CompressorNeedInput = 1,    // more input is needed
    CompressorOutputFull = 2,   // the output has no room left
    CompressorError = -1,
    CompressorNoStep = -2,      // answer of Reset and of the reserved slot
};

class Compressor {
public:
    virtual ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    virtual void SetInput(const void* pInput, u32 ulSize);
    virtual void SetOutput(void* pOutput, u32 ulCapacity);
    virtual u32 GetInputSize();
    virtual u32 GetOutputCapacity();
    // Output of the last step.
    virtual u32 GetOutputSize();
    virtual s32 Step() = 0;
    virtual s32 Reset();
    virtual s32 Reserved();
    // One call of the library; answers the library's own code.
    virtual s32 Process() = 0;

    // Runs the destructor and returns the memory to the allocator the object
    // came from.
    void Destroy();

protected:
    explicit Compressor(Allocator* pAllocator) : m_pAllocator(pAllocator) {}

    u32 m_ulOutputSize = 0;      // produced by the last step
    u32 m_ulInputSize = 0;       // 0 once a step consumed it
    u32 m_ulOutputCapacity = 0;  // reduced by the output of a completed step
    const u8* m_pInput = nullptr;
    u8* m_pOutput = nullptr;
    Allocator* m_pAllocator;
};

// LZO levels.
enum LzoLevel : u32 {
    LzoLevelFast = 0,  // LZO1X-1
    LzoLevelSmall = 2  // LZO1X-999 at level 9
};

// Largest LZO1X output for ulSize bytes of input.
constexpr u32 LzoWorstCase(u32 ulSize)
{
    return ulSize + ulSize / 16 + 64 + 3;
}

// Each answers null when the memory (or, for zlib, the library's stream)
// cannot be had; the object is released with Destroy(). A null allocator
// means the default one.
Compressor* CreateLzoCompressor(Allocator* pAllocator, u32 ulLevel);
// Always decodes with the bounds-checked decompressor: a damaged block fails
// with CompressorError (or CompressorOutputFull when it would not fit) and
// never writes outside the output. The safe flag is kept for its callers.
Compressor* CreateLzoDecompressor(Allocator* pAllocator, bool bSafe);
// Inflater of zlib streams (with the zlib header).
Compressor* CreateZlibInflater(Allocator* pAllocator);

}  // namespace Trov
