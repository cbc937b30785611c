#pragma once
// The "lzo:" device: any file of another device stored as a sequence of
// LZO1X-compressed blocks and read back transparently.
//
// Path: "lzo:" [ "<" options ">" ] underlying path, for example
// lzo:<SIZE>game:data\level.bin. The options are words: "SIZE" compresses
// with LZO1X-999 (smaller, slower), "SAFE" and "SPEED" are accepted (every
// read is bounds-checked whatever the options say). The underlying path
// starts after the first '>' when that '>' comes before the first ':' after
// the prefix; otherwise right after the prefix.
//
// File format (no header, no end marker; an empty file has no block): blocks
// of {u32 little-endian length C, C bytes of LZO1X data of one chunk}. Every
// chunk but the last holds LzoChunkSize(B) plain bytes, so that the worst-case
// expansion fits the block size B (32,768 as shipped, giving 30,777).
#include "trov/filesystem/trov_device.h"
#include "trov/filesystem/trov_path.h"

namespace Trov {

class Compressor;

constexpr u32 LzoDefaultBlockSize = 32768;

// Largest chunk whose worst-case LZO1X output fits a block of B bytes.
constexpr u32 LzoChunkSize(u32 ulBlockSize)
{
    return (ulBlockSize - 67) * 16 / 17;
}

// The parts of the text after the "lzo:" prefix.
struct LzoPathParts {
    const char* szOptions;  // the option words (not terminated), or ""
    u32 ulOptionsLength;
    const char* szUnderlying;  // the underlying file's path
};
LzoPathParts SplitLzoPath(const char* szAfterPrefix);

// The path operations: each acts on the underlying path through its own
// device and neither compresses nor decompresses.
class LzoDevice : public Device {
public:
    bool GetAttributes(Path* pPath, u32* pMode) override;
    bool SetAttributes(Path* pPath, u32* pMode) override;
    bool Exist(Path* pPath) override;
    bool IsDirectory(Path* pPath) override;
    bool IsFile(Path* pPath) override;
    bool CreateFile(Path* pPath) override;
    bool CreateDirectory(Path* pPath) override;
    s32 AccessTime(Path* pPath) override;
    s32 CreationTime(Path* pPath) override;
    s32 ModificationTime(Path* pPath) override;
    bool Touch(Path* pPath) override;
    bool Delete(Path* pPath) override;
    bool Copy(Path* pSource, Path* pDestination) override;
    bool Move(Path* pSource, Path* pDestination) override;
    PathIterator* CreatePathIterator(Path* pDirectory, const char* szFilter) override;
    void DestroyPathIterator(PathIterator* pIterator) override;

protected:
    // Display name "LzoDevice", type "Device", capability 0xFF.
    explicit LzoDevice(Allocator* pAllocator);

    // The underlying path of an "lzo:" path, resolved by the file system.
    bool ResolveUnderlying(const Path* pPath, Path* pOut);
};

// Compressed files: GetFileMode, Open and Close, with the codecs from two
// further operations.
class CompressedFileDevice : public LzoDevice {
public:
    // The underlying path's mode with B added, cut to R, W, C, B and A.
    bool GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pMode) override;
    // R without W and C reads; W without R, or any mode with C, writes; other
    // modes, modes the underlying file does not allow and modes without R, W
    // or C are Unsupported.
    File* Open(const char* szPath, u32 ulPrefixLength, u32 ulMode) override;
    // A writing file first compresses and writes its partial last chunk.
    void Close(File* pFile) override;

    // The codecs of a file; *pFramed tells whether the file is framed (the
    // only form this device reads and writes).
    virtual Compressor* MakeDecompressor(Allocator* pAllocator, const char* szOptions, bool* pFramed) = 0;
    virtual Compressor* MakeCompressor(Allocator* pAllocator, const char* szOptions, bool* pFramed) = 0;

    u32 GetBlockSize() const { return m_ulBlockSize; }

protected:
    CompressedFileDevice(Allocator* pAllocator, u32 ulBlockSize);

    u32 m_ulBlockSize;
};

// The LZO device proper. The core library's device set makes it and sets its
// prefix to "lzo:".
class LzoFileDevice final : public CompressedFileDevice {
public:
    // Registers itself; check IsRegistered(). Block sizes below 256 are
    // taken as 256.
    explicit LzoFileDevice(u32 ulBlockSize = LzoDefaultBlockSize, Allocator* pAllocator = nullptr);
    ~LzoFileDevice() override;

    s32 GetTypeId() override;
    // The decompressor is bounds-checked whether or not the options say "SAFE".
    Compressor* MakeDecompressor(Allocator* pAllocator, const char* szOptions, bool* pFramed) override;
    // LZO1X-999 when the options say "SIZE", else LZO1X-1.
    Compressor* MakeCompressor(Allocator* pAllocator, const char* szOptions, bool* pFramed) override;
};

}  // namespace Trov
