/*
 * Keeps a file of another device as a run of LZO blocks and gives it back as plain bytes. A path
 * splits into option words and an underlying path; path operations pass the latter on, while Open
 * wraps the underlying file in a reading or a writing file that owns its buffers and codec.
 * Writing gathers plain bytes into chunks and puts out a length and a compressed block in one
 * call; reading undoes this and fetches the next length along with the block. A writing file must
 * go through Close, which compresses its partial last chunk.
 */
#include "trov/filesystem/fs_lzo_device.h"

#include <cstring>
#include <new>

#include "trov/core/trov_bytes.h"
#include "trov/core/trov_compressor.h"
#include "trov/core/trov_memory.h"
#include "trov/filesystem/trov_filesystem.h"

namespace Trov {
namespace {

// Mode bits a compressed file can have: positioning has no meaning in a
// stream of blocks.
constexpr u32 kCompressedModes = FileModeRead | FileModeWrite | FileModeCreate | FileModeBlock | FileModeAppend;
// Keeps LzoChunkSize from wrapping, since it subtracts 67 from an unsigned size. At 256 the chunk
// is 189 * 16 / 17 = 177 bytes.
constexpr u32 kMinBlockSize = 256;
constexpr u32 kLengthBytes = 4;

// Reading states.
enum : s32 { StateEnd = 0, StateNeedBlock = 1, StateFailed = -1 };
// Writing state before the first chunk (later: the last Step result).
constexpr s32 kStateInitial = 2;

// The option words of a path as a terminated text.
struct OptionText {
    // The words lie inside the path without a terminator, so strstr would run on into the
    // underlying path. Text that does not fit the buffer is cut off.
    explicit OptionText(const LzoPathParts& parts)
    {
        const u32 n = parts.ulOptionsLength < sizeof m_sz - 1 ? parts.ulOptionsLength : u32(sizeof m_sz - 1);
        std::memcpy(m_sz, parts.szOptions, n);
        m_sz[n] = 0;
    }
    char m_sz[PathBufferSize];
};

bool HasOption(const char* szOptions, const char* szWord)
{
    return szOptions && std::strstr(szOptions, szWord) != nullptr;
}

// Once the file system is gone the file's own device closes it, so a compressed file destroyed
// late still releases its underlying file.
void CloseUnderlying(File* pFile)
{
    if (!pFile)
        return;
    if (FileSystem* fs = GetFileSystem())
        fs->Close(pFile);
    else
        pFile->GetDevice()->Close(pFile);
}

// What both directions of a compressed file hold: the block size, the two
// buffers (the compressed one has room for a length before or after the
// block), the underlying file and the codec.
class CompressedFile : public File {
public:
    struct Parts {
        u32 ulBlockSize;
        u8* pCompressed;  // ulBlockSize + 4 bytes
        u8* pPlain;       // ulBlockSize bytes
        Allocator* pAllocator;
        File* pUnderlying;
        Compressor* pCodec;
    };

    CompressedFile(Device* pDevice, u32 ulMode, const Parts& parts)
        : File(pDevice, ulMode),
          m_ulBlockSize(parts.ulBlockSize),
          m_pCompressed(parts.pCompressed),
          m_pPlain(parts.pPlain),
          m_pAllocator(parts.pAllocator),
          m_pUnderlying(parts.pUnderlying),
          m_pCodec(parts.pCodec)
    {
    }
    // The codec is used without a null check, as Open constructs a file only when it has one.
    // Nothing is flushed here: buffered plain bytes are lost unless Finish ran before.
    ~CompressedFile() override
    {
        CloseUnderlying(m_pUnderlying);
        m_pCodec->Destroy();
        m_pAllocator->Free(m_pCompressed);
        m_pAllocator->Free(m_pPlain);
    }

    // Runs at Close, before the file is destroyed.
    virtual void Finish() {}

    // Block lengths vary with the data and no index is kept, so a plain position cannot be turned
    // into a place in the underlying file.
    bool SetPosition(u64*) override { return m_pDevice->ReportUnsupported(); }
    bool GetPosition(u64*) override { return m_pDevice->ReportUnsupported(); }
    u64 GetSize() override { return 0; }

protected:
    u32 m_ulBlockSize;
    u8* m_pCompressed;
    u8* m_pPlain;
    u32 m_ulOffset = 0;  // read offset, or fill, in the plain buffer
    Allocator* m_pAllocator;
    File* m_pUnderlying;
    Compressor* m_pCodec;
};

class CompressedReadFile final : public CompressedFile {
public:
    using CompressedFile::CompressedFile;

    // Serves buffered bytes first, then decodes blocks until the request is met or the file ends;
    // a short count at the end is still success. With B = 32,768 and full chunks, a request for
    // 70,000 decodes two blocks of 30,777 straight into the caller's buffer, then a third into
    // m_pPlain because just 8,446 bytes are still wanted, and leaves 22,331 there for the next
    // call.
    bool Read(void* pBuffer, u32 ulSize, u32* pRead) override
    {
        u8* out = static_cast<u8*>(pBuffer);
        u32 got = 0;
        // A failure is final: the place in the block sequence is lost, so later calls report
        // Corrupted and return no bytes.
        if (m_lState == StateFailed)
            return Fail(got, pRead, Corrupted);
        while (got < ulSize) {
            if (m_ulOffset < m_ulPlainCount) {
                const u32 n = ulSize - got < m_ulPlainCount - m_ulOffset ? ulSize - got : m_ulPlainCount - m_ulOffset;
                std::memcpy(out + got, m_pPlain + m_ulOffset, n);
                m_ulOffset += n;
                got += n;
                continue;
            }
            if (m_lState == StateEnd)
                break;
            u32 ulLength = 0;
            const s32 next = NextLength(&ulLength);
            if (next == 0) {
                m_lState = StateEnd;
                break;
            }
            if (next < 0 || !ReadBlock(ulLength))
                return Fail(got, pRead, m_ulPendingError);

            // A block never holds more than B plain bytes: when the caller
            // still wants that many, it goes straight into their buffer.
            const bool bDirect = ulSize - got >= m_ulBlockSize;
            u8* pTarget = bDirect ? out + got : m_pPlain;
            m_pCodec->SetInput(m_pCompressed, ulLength);
            m_pCodec->SetOutput(pTarget, m_ulBlockSize);
            // The whole block is in memory and there is room for B bytes, so one step must finish
            // it; another result means damaged data.
            if (m_pCodec->Step() != CompressorFinished)
                return Fail(got, pRead, Corrupted);
            const u32 ulProduced = m_pCodec->GetOutputSize();
            m_pCodec->Reset();
            // Direct decoding leaves m_ulOffset and m_ulPlainCount alone: they are equal at this
            // point, so the plain buffer still counts as empty.
            if (bDirect) {
                got += ulProduced;
            } else {
                m_ulPlainCount = ulProduced;
                m_ulOffset = 0;
            }
        }
        if (pRead)
            *pRead = got;
        return true;
    }

    bool Write(const void*, u32, u32* pWritten) override
    {
        if (pWritten)
            *pWritten = 0;
        return m_pDevice->ReportUnsupported();
    }

    // Compressed bytes left, the length already read ahead included.
    bool GetRemaining(u64* pRemaining) override
    {
        u64 ul = 0;
        if (!m_pUnderlying->GetRemaining(&ul))
            return false;
        if (pRemaining)
            *pRemaining = ul + m_ulAheadBytes;
        return true;
    }

    bool IsEndOfFile() override
    {
        if (m_ulOffset < m_ulPlainCount)
            return false;
        if (m_lState == StateEnd)
            return true;
        // Length bytes read ahead mean that something follows, even if the underlying file is at
        // its end. A failed file answers false.
        return m_lState == StateNeedBlock && m_ulAheadBytes == 0 && m_pUnderlying->IsEndOfFile();
    }

private:
    bool Fail(u32 got, u32* pRead, u32 ulCode)
    {
        m_lState = StateFailed;
        if (ulCode != Ok)
            m_pDevice->ReportError(ulCode, this);
        if (pRead)
            *pRead = got;
        return false;
    }

    // 1 with the next block's length, 0 at the end of the file, -1 when the
    // length is cut short or out of range, or the file failed.
    s32 NextLength(u32* pulLength)
    {
        // The length normally came with the previous block. A read of its own is needed for the
        // first block and after a block that nothing followed.
        u8 header[kLengthBytes];
        const u8* p = m_aucAhead;
        if (m_ulAheadBytes == 0) {
            u32 got = 0;
            const bool ok = FileSystem::Read(m_pUnderlying, kLengthBytes, header, &got);
            if (got == 0) {
                // No bytes at a block boundary is the normal end, since the format has no end
                // marker. A read that fails there also counts as the end if the underlying file
                // says so.
                if (ok || m_pUnderlying->IsEndOfFile())
                    return 0;
                m_ulPendingError = Ok;  // the underlying device reported it
                return -1;
            }
            m_ulAheadBytes = got;
            p = header;
        }
        const u32 have = m_ulAheadBytes;
        m_ulAheadBytes = 0;
        m_ulPendingError = Corrupted;
        if (have < kLengthBytes)
            return -1;
        *pulLength = ReadU32Le(p);
        // A block longer than B cannot come from this device, and an empty
        // one holds no LZO data.
        return *pulLength == 0 || *pulLength > m_ulBlockSize ? -1 : 1;
    }

    // Reads the block and, in the same call, the next block's length.
    bool ReadBlock(u32 ulLength)
    {
        // The compressed buffer holds B + 4 bytes and NextLength admits no length above B, so the
        // block and the following length fit. For a block of 100 bytes 104 are asked for; if it is
        // the last, 100 arrive, which is enough whatever ok says.
        u32 got = 0;
        const bool ok = FileSystem::Read(m_pUnderlying, ulLength + kLengthBytes, m_pCompressed, &got);
        if (got < ulLength) {
            // A cut block is reported as Corrupted. When the read failed with no bytes before the
            // end of the file, the code stays Ok, which tells Fail not to report a second time.
            m_ulPendingError = ok || got > 0 || m_pUnderlying->IsEndOfFile() ? u32(Corrupted) : u32(Ok);
            return false;
        }
        // Between 0 and 4: 0 after the last block, 1 to 3 when the file is cut inside the next
        // length, which NextLength then refuses.
        m_ulAheadBytes = got - ulLength;
        std::memcpy(m_aucAhead, m_pCompressed + ulLength, m_ulAheadBytes);
        return true;
    }

    u32 m_ulPlainCount = 0;
    s32 m_lState = StateNeedBlock;
    u8 m_aucAhead[kLengthBytes] = {};
    u32 m_ulAheadBytes = 0;
    u32 m_ulPendingError = Corrupted;
};

// Cuts the plain data into chunks of m_ulChunkSize bytes however the caller splits its writes, so
// that a block before the last one holds a full chunk.
class CompressedWriteFile final : public CompressedFile {
public:
    CompressedWriteFile(Device* pDevice, u32 ulMode, const Parts& parts)
        : CompressedFile(pDevice, ulMode, parts), m_ulChunkSize(LzoChunkSize(parts.ulBlockSize))
    {
    }

    // With B = 32,768 a chunk is 30,777 bytes. After a write of 10,000, a write of 60,000 copies
    // 20,777 to fill the chunk, compresses the next 30,777 straight from the caller's memory and
    // buffers the remaining 8,446. After a failure *pWritten stays 0, even if some chunks went
    // out.
    bool Write(const void* pBuffer, u32 ulSize, u32* pWritten) override
    {
        if (pWritten)
            *pWritten = 0;
        if (m_lState == StateFailed) {
            m_pDevice->ReportError(Corrupted, this);
            return false;
        }
        const u8* in = static_cast<const u8*>(pBuffer);
        u32 used = 0;
        while (used < ulSize) {
            // Whole chunks of the caller's data need no copy.
            if (m_ulOffset == 0 && ulSize - used >= m_ulChunkSize) {
                if (!WriteChunk(in + used, m_ulChunkSize))
                    return false;
                used += m_ulChunkSize;
                continue;
            }
            const u32 n = m_ulChunkSize - m_ulOffset < ulSize - used ? m_ulChunkSize - m_ulOffset : ulSize - used;
            std::memcpy(m_pPlain + m_ulOffset, in + used, n);
            m_ulOffset += n;
            used += n;
            if (m_ulOffset == m_ulChunkSize) {
                if (!WriteChunk(m_pPlain, m_ulOffset))
                    return false;
                m_ulOffset = 0;
            }
        }
        if (pWritten)
            *pWritten = ulSize;
        return true;
    }

    void Finish() override
    {
        // An empty buffer must not become a block, because the reader refuses a length of 0. After
        // a failure the tail is dropped, since it would follow a broken block.
        if (m_ulOffset && m_lState != StateFailed)
            WriteChunk(m_pPlain, m_ulOffset);
        m_ulOffset = 0;
    }

    bool Read(void*, u32, u32* pRead) override
    {
        if (pRead)
            *pRead = 0;
        return m_pDevice->ReportUnsupported();
    }
    bool GetRemaining(u64* pRemaining) override { return m_pUnderlying->GetRemaining(pRemaining); }
    bool IsEndOfFile() override { return m_pUnderlying->IsEndOfFile(); }

private:
    // Compresses one chunk behind room for its length and writes both at once.
    bool WriteChunk(const u8* pChunk, u32 ulSize)
    {
        // The output starts 4 bytes in, because the length that belongs in front is known only
        // after the step. m_ulChunkSize is chosen so that the worst case still fits B, so one step
        // has to finish.
        m_pCodec->SetOutput(m_pCompressed + kLengthBytes, m_ulBlockSize);
        m_pCodec->SetInput(pChunk, ulSize);
        m_lState = m_pCodec->Step();
        const u32 ulPacked = m_pCodec->GetOutputSize();
        m_pCodec->Reset();
        if (m_lState != CompressorFinished) {
            m_lState = StateFailed;
            m_pDevice->ReportError(Corrupted, this);
            return false;
        }
        WriteU32Le(m_pCompressed, ulPacked);
        u32 written = 0;
        // A short write is a failure too: a reader would take the bytes that follow for the rest
        // of this block.
        if (!FileSystem::Write(m_pUnderlying, ulPacked + kLengthBytes, m_pCompressed, &written) ||
            written != ulPacked + kLengthBytes) {
            // The underlying device reported why; the file is no longer whole.
            m_lState = StateFailed;
            return false;
        }
        return true;
    }

    u32 m_ulChunkSize;
    s32 m_lState = kStateInitial;
};

// Remembers which device made a listing so that it goes back there.
class ForwardingIterator final : public PathIterator {
public:
    ForwardingIterator(Device* pOwner, PathIterator* pInner) : m_pOwner(pOwner), m_pInner(pInner) {}
    // The inner iterator belongs to the underlying path's device, so it is destroyed there and not
    // with this device's allocator.
    ~ForwardingIterator() override { m_pOwner->DestroyPathIterator(m_pInner); }
    Path* Current() override { return m_pInner->Current(); }
    bool Advance() override { return m_pInner->Advance(); }
    bool HasCurrent() const override { return m_pInner->HasCurrent(); }
    Path* CurrentPath() override { return m_pInner->CurrentPath(); }

private:
    Device* m_pOwner;
    PathIterator* m_pInner;
};

}  // namespace

// In SIZE>game:data the '>' at 4 comes before the ':' at 9, so the options are the first 4
// characters and the path is game:data. In game:a>b the ':' comes first, so the '>' belongs to the
// path and there are no options. A leading '<' is skipped but not required. The path pointer leads
// into the argument and is valid no longer than it.
LzoPathParts SplitLzoPath(const char* szAfterPrefix)
{
    const char* close = std::strchr(szAfterPrefix, '>');
    const char* colon = std::strchr(szAfterPrefix, ':');
    if (!close || (colon && colon < close))
        return {"", 0, szAfterPrefix};
    const char* options = szAfterPrefix[0] == '<' ? szAfterPrefix + 1 : szAfterPrefix;
    return {options, u32(close - options), close + 1};
}

// ---------------------------------------------------------------- LzoDevice

LzoDevice::LzoDevice(Allocator* pAllocator) : Device(g_szDeviceTypeName, FileModeAll, "LzoDevice", pAllocator) {}

// On success callers use pOut->m_pDevice at once, without checking it. Since this fails when there
// is no file system, they may also use GetFileSystem() afterwards without a test of their own.
bool LzoDevice::ResolveUnderlying(const Path* pPath, Path* pOut)
{
    const char* text = pPath->GetResolvedText();
    const u32 n = u32(std::strlen(text));
    const u32 prefix = pPath->m_ulPrefixLength < n ? pPath->m_ulPrefixLength : n;
    pOut->SetText(SplitLzoPath(text + prefix).szUnderlying);
    FileSystem* fs = GetFileSystem();
    if (!fs) {
        ReportError(NotInitialized);
        return false;
    }
    return fs->ResolvePath(pOut);
}

bool LzoDevice::GetAttributes(Path* pPath, u32* pMode)
{
    Path u;
    if (!ResolveUnderlying(pPath, &u))
        return false;
    if (u.m_pDevice->GetAttributes(&u, pMode))
        return true;
    if (!u.m_pDevice->Exist(&u))
        ReportError(FileNotFound);
    return false;
}

bool LzoDevice::SetAttributes(Path* pPath, u32* pMode)
{
    Path u;
    return ResolveUnderlying(pPath, &u) && u.m_pDevice->SetAttributes(&u, pMode);
}

bool LzoDevice::Exist(Path* pPath)
{
    Path u;
    return ResolveUnderlying(pPath, &u) && u.m_pDevice->Exist(&u);
}

bool LzoDevice::IsDirectory(Path* pPath)
{
    Path u;
    return ResolveUnderlying(pPath, &u) && u.m_pDevice->IsDirectory(&u);
}

bool LzoDevice::IsFile(Path* pPath)
{
    Path u;
    return ResolveUnderlying(pPath, &u) && u.m_pDevice->IsFile(&u);
}

bool LzoDevice::CreateFile(Path* pPath)
{
    Path u;
    // An empty underlying file is already a valid compressed file with no blocks, so nothing has
    // to be compressed here.
    return ResolveUnderlying(pPath, &u) && GetFileSystem()->CreateFile(&u);
}

bool LzoDevice::CreateDirectory(Path* pPath)
{
    Path u;
    return ResolveUnderlying(pPath, &u) && GetFileSystem()->CreateDirectory(&u);
}

s32 LzoDevice::AccessTime(Path* pPath)
{
    Path u;
    return ResolveUnderlying(pPath, &u) ? u.m_pDevice->AccessTime(&u) : -1;
}

s32 LzoDevice::CreationTime(Path* pPath)
{
    Path u;
    return ResolveUnderlying(pPath, &u) ? u.m_pDevice->CreationTime(&u) : -1;
}

s32 LzoDevice::ModificationTime(Path* pPath)
{
    Path u;
    return ResolveUnderlying(pPath, &u) ? u.m_pDevice->ModificationTime(&u) : -1;
}

bool LzoDevice::Touch(Path* pPath)
{
    Path u;
    if (!ResolveUnderlying(pPath, &u))
        return false;
    if (!u.m_pDevice->Exist(&u))
        return u.m_pDevice->CreateFile(&u);
    if (u.m_pDevice->IsDirectory(&u)) {
        ReportError(BadParameter);
        return false;
    }
    return u.m_pDevice->Touch(&u);
}

bool LzoDevice::Delete(Path* pPath)
{
    Path u;
    return ResolveUnderlying(pPath, &u) && u.m_pDevice->Delete(&u);
}

bool LzoDevice::Copy(Path* pSource, Path* pDestination)
{
    Path s, d;
    // The stored blocks are moved around as they are. Naming SIZE in the destination path does not
    // compress the data again.
    return ResolveUnderlying(pSource, &s) && ResolveUnderlying(pDestination, &d) &&
           GetFileSystem()->CopyOrMove(&s, &d, false);
}

bool LzoDevice::Move(Path* pSource, Path* pDestination)
{
    Path s, d;
    return ResolveUnderlying(pSource, &s) && ResolveUnderlying(pDestination, &d) &&
           GetFileSystem()->CopyOrMove(&s, &d, true);
}

PathIterator* LzoDevice::CreatePathIterator(Path* pDirectory, const char* szFilter)
{
    Path u;
    if (!ResolveUnderlying(pDirectory, &u))
        return nullptr;
    PathIterator* pInner = GetFileSystem()->CreatePathIterator(&u, szFilter);
    if (!pInner)
        return nullptr;
    void* p = m_pAllocator->AllocAligned(sizeof(ForwardingIterator), alignof(ForwardingIterator));
    if (!p) {
        u.m_pDevice->DestroyPathIterator(pInner);
        ReportError(OutOfMemory);
        return nullptr;
    }
    return new (p) ForwardingIterator(u.m_pDevice, pInner);
}

void LzoDevice::DestroyPathIterator(PathIterator* pIterator)
{
    if (!pIterator)
        return;
    pIterator->~PathIterator();
    m_pAllocator->Free(pIterator);
}

// ---------------------------------------------------------------- CompressedFileDevice

CompressedFileDevice::CompressedFileDevice(Allocator* pAllocator, u32 ulBlockSize)
    : LzoDevice(pAllocator), m_ulBlockSize(ulBlockSize < kMinBlockSize ? kMinBlockSize : ulBlockSize)
{
}

bool CompressedFileDevice::GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pMode)
{
    FileSystem* fs = GetFileSystem();
    u32 mode = (*pMode | FileModeBlock) & kCompressedModes;
    // A failed query answers FileModeAll, which Open relies on to let a missing file through to
    // the underlying device.
    const bool ok = fs && fs->GetFileMode(SplitLzoPath(szPath + ulPrefixLength).szUnderlying, &mode);
    *pMode = ok ? mode & kCompressedModes : FileModeAll;
    return ok;
}

File* CompressedFileDevice::Open(const char* szPath, u32 ulPrefixLength, u32 ulMode)
{
    FileSystem* fs = GetFileSystem();
    if (!fs) {
        ReportError(NotInitialized);
        return nullptr;
    }
    // A missing file answers no mode; whether it may be created is the
    // underlying device's to say when it is opened.
    u32 allowed = ulMode;
    // The result is ignored: on failure allowed becomes FileModeAll, and the mask below cuts it to
    // the modes of a compressed file, so that other bits are still refused.
    GetFileMode(szPath, ulPrefixLength, &allowed);
    allowed &= kCompressedModes;
    const bool bRead = ulMode & FileModeRead, bWrite = ulMode & FileModeWrite, bCreate = ulMode & FileModeCreate;
    const bool bReading = bRead && !bWrite && !bCreate;
    // Read with write is neither direction and is refused; adding create makes it writing, because
    // bCreate alone is enough here.
    const bool bWriting = (bWrite && !bRead) || bCreate;
    if ((ulMode & ~allowed) || !(bReading || bWriting)) {
        ReportError(Unsupported);
        return nullptr;
    }

    const LzoPathParts parts = SplitLzoPath(szPath + ulPrefixLength);
    const OptionText options(parts);
    File* pUnderlying = fs->Open(parts.szUnderlying, ulMode | FileModeBlock);
    if (!pUnderlying)
        return nullptr;

    bool bFramed = false;
    CompressedFile::Parts p = {m_ulBlockSize,
                               static_cast<u8*>(m_pAllocator->AllocAligned(m_ulBlockSize + kLengthBytes, 16)),
                               static_cast<u8*>(m_pAllocator->AllocAligned(m_ulBlockSize, 16)), m_pAllocator,
                               pUnderlying, nullptr};
    // The codec is made only when both buffers exist, so a null pCodec below covers a shortage of
    // any of the three.
    if (p.pCompressed && p.pPlain)
        p.pCodec = bReading ? MakeDecompressor(m_pAllocator, options.m_sz, &bFramed)
                            : MakeCompressor(m_pAllocator, options.m_sz, &bFramed);
    File* pFile = nullptr;
    if (p.pCodec && bFramed)
        pFile = bReading ? static_cast<File*>(NewFile<CompressedReadFile>(this, ulMode, p))
                         : static_cast<File*>(NewFile<CompressedWriteFile>(this, ulMode, p));
    if (!pFile) {
        // Only framed files are offered; anything else is out of memory.
        ReportError(p.pCodec && !bFramed ? Unsupported : OutOfMemory);
        if (p.pCodec)
            p.pCodec->Destroy();
        m_pAllocator->Free(p.pCompressed);
        m_pAllocator->Free(p.pPlain);
        CloseUnderlying(pUnderlying);
        return nullptr;
    }
    AddOpenFile(pFile);
    return pFile;
}

void CompressedFileDevice::Close(File* pFile)
{
    if (!pFile)
        return;
    // Finish needs the codec, the buffers and the underlying file, so it runs before Device::Close
    // destroys the file. The cast requires a file that came from this device's Open.
    static_cast<CompressedFile*>(pFile)->Finish();
    Device::Close(pFile);
}

// ---------------------------------------------------------------- LzoFileDevice

LzoFileDevice::LzoFileDevice(u32 ulBlockSize, Allocator* pAllocator) : CompressedFileDevice(pAllocator, ulBlockSize)
{
    // Done in the final class, where the two Make operations exist; during a base constructor they
    // would still be pure virtual.
    Register();
}

LzoFileDevice::~LzoFileDevice()
{
    Unregister();
}

s32 LzoFileDevice::GetTypeId()
{
    static const s32 s_lId = Device::NewTypeId();
    return s_lId;
}

Compressor* LzoFileDevice::MakeDecompressor(Allocator* pAllocator, const char* szOptions, bool* pFramed)
{
    *pFramed = true;
    return CreateLzoDecompressor(pAllocator, HasOption(szOptions, "SAFE"));
}

Compressor* LzoFileDevice::MakeCompressor(Allocator* pAllocator, const char* szOptions, bool* pFramed)
{
    *pFramed = true;
    // The level matters for writing alone: MakeDecompressor does not ask for SIZE, as one
    // decompressor reads both kinds of block.
    return CreateLzoCompressor(pAllocator, HasOption(szOptions, "SIZE") ? LzoLevelSmall : LzoLevelFast);
}

}  // namespace Trov
