/*
 * Serves the files inside one archive, for reading, from a File that holds it. Mount reads the
 * header and tables in the order they are stored, then builds one BigFileReader that the open
 * entries share; its lock and remembered position let them take turns on the single archive file.
 * A file is found by key or index, and its storage byte picks the factory that makes either a
 * plain range of the archive or a sequence of zlib clusters inflated one at a time. Unmount closes
 * the open entries before it releases the reader they use.
 */
#include "trov/filesystem/trov_bigfile_device.h"

#include "trov/core/trov_bytes.h"
#include "trov/core/trov_compressor.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_text.h"
#include "trov/filesystem/trov_filesystem.h"

#include <cstring>
#include <new>

namespace Trov {
namespace {

// Reads exactly ulSize bytes of the mounted file from where it stands.
bool ReadExactly(File* pFile, void* pBuffer, u32 ulSize)
{
    u32 got = 0;
    return FileSystem::Read(pFile, ulSize, pBuffer, &got) && got == ulSize;
}

}  // namespace

// ---------------------------------------------------------------- shared reader

BigFileReader::BigFileReader(File* pFile) : m_pFile(pFile)
{
    if (pFile->GetMode() & FileModePositionable)
        pFile->GetPosition(&m_ulPosition);
}

// The lock covers seek and read as a pair; otherwise another entry's read could move the file in
// between. The seek is left out when the file already stands at ulPosition: after 64 bytes at
// 1,000 the position is 1,064, and a read there goes straight on. An archive file that cannot be
// positioned can therefore still serve reads that follow one another.
bool BigFileReader::Read(u64 ulPosition, void* pBuffer, u32 ulSize, u32* pRead)
{
    *pRead = 0;
    std::lock_guard<std::mutex> lock(m_oLock);
    if (ulPosition != m_ulPosition) {
        if (!(m_pFile->GetMode() & FileModePositionable)) {
            ReportError(Unsupported);
            return false;
        }
        u64 position = ulPosition;
        if (!FileSystem::SetPosition(m_pFile, &position))
            return false;
        m_ulPosition = ulPosition;
    }
    u32 got = 0;
    const bool ok = FileSystem::Read(m_pFile, ulSize, pBuffer, &got);
    // Advanced by what arrived, also after a failed or short read, so that the next call compares
    // against the place the file has reached.
    m_ulPosition = ulPosition + got;
    *pRead = got;
    return ok;
}

// ---------------------------------------------------------------- stored file

BigFileEntry::BigFileEntry(BigFileDevice* pDevice, BigFileReader* pReader, u64 ulOffset, u64 ulSize, u8 ucStorage)
    : File(pDevice, BigFileMode), m_pReader(pReader), m_ulOffset(ulOffset), m_ulSize(ulSize), m_ucStorage(ucStorage)
{
}

bool BigFileEntry::Read(void* pBuffer, u32 ulSize, u32* pRead)
{
    *pRead = 0;
    // Does not wrap, since SetPosition refuses positions above m_ulSize and a read asks for no
    // more than what remains. With size 100 and position 90, a request for 32 becomes 10; at the
    // end wanted is 0 and the call succeeds with no bytes.
    const u64 remaining = m_ulSize - m_ulPosition;
    const u32 wanted = remaining < ulSize ? static_cast<u32>(remaining) : ulSize;
    if (!wanted)
        return true;
    // An offset that runs past the end of the address space is no position.
    if (m_ulOffset > ~u64(0) - m_ulPosition - wanted) {
        m_pDevice->ReportError(Corrupted, this);
        return false;
    }
    u32 got = 0;
    const bool ok = m_pReader->Read(m_ulOffset + m_ulPosition, pBuffer, wanted, &got);
    m_ulPosition += got;
    *pRead = got;
    // The range was inside the archive at open: fewer bytes now means the
    // archive itself was cut, and the caller must not take the rest as zeros
    // nor see a failure without its code.
    if (got != wanted) {
        m_pDevice->ReportError(InputError, this);
        return false;
    }
    return ok;
}

bool BigFileEntry::Write(const void*, u32, u32* pWritten)
{
    *pWritten = 0;
    m_pDevice->ReportError(Unsupported, this);
    return false;
}

bool BigFileEntry::GetRemaining(u64* pRemaining)
{
    *pRemaining = m_ulSize - m_ulPosition;
    return true;
}

bool BigFileEntry::SetPosition(u64* pPosition)
{
    // All bits set asks for the end. A position equal to m_ulSize is accepted as well, and a
    // refused one leaves the old position in place.
    if (*pPosition == ~u64(0)) {
        m_ulPosition = m_ulSize;
        return true;
    }
    if (*pPosition > m_ulSize) {
        m_pDevice->ReportError(OutOfRange, this);
        return false;
    }
    m_ulPosition = *pPosition;
    return true;
}

bool BigFileEntry::GetPosition(u64* pPosition)
{
    *pPosition = m_ulPosition;
    return true;
}

// ---------------------------------------------------------------- zlib clusters

BigFileClusterEntry::BigFileClusterEntry(BigFileDevice* pDevice, BigFileReader* pReader, u64 ulOffset, u64 ulSize,
                                         Allocator* pAllocator)
    : BigFileEntry(pDevice, pReader, ulOffset, ulSize, BigFileZlibClusters), m_pAllocator(pAllocator)
{
}

BigFileClusterEntry::~BigFileClusterEntry()
{
    m_pAllocator->Free(m_pCluster);
    m_pAllocator->Free(m_pEnds);
    m_pAllocator->Free(m_pInput);
}

// At m_ulOffset lie one shift byte, a table of 4-byte cluster ends and then the compressed data. A
// size of 10,000 with a shift of 12 gives (10,000 + 4,095) >> 12 = 3 clusters, a table of 12 bytes
// and data from m_ulOffset + 13. This must succeed before the first Read, which depends on the
// shift and the table.
bool BigFileClusterEntry::Prepare(u64 ulArchiveSize)
{
    u8 shift = 0;
    u32 got = 0;
    if (!m_pReader->Read(m_ulOffset, &shift, 1, &got) || got != 1) {
        m_pDevice->ReportError(Corrupted, this);
        return false;
    }
    // Tested before the byte serves as a shift count, here and in Decompress, where it shifts a
    // 32-bit value.
    if (shift > MaxClusterShift) {
        m_pDevice->ReportError(Corrupted, this);
        return false;
    }
    m_ucShift = shift;
    m_ulArchiveSize = ulArchiveSize;
    const u64 clusters = (m_ulSize + (u64(1) << shift) - 1) >> shift;
    // The test below compares m_ulOffset with the archive size first, so that the subtraction
    // cannot wrap.
    const u64 tableBytes = clusters * 4;
    // The end table must lie inside the archive: a size the archive cannot
    // hold is damage, not a reason to allocate.
    if (m_ulOffset >= ulArchiveSize || tableBytes > ulArchiveSize - m_ulOffset - 1) {
        m_pDevice->ReportError(Corrupted, this);
        return false;
    }
    m_ulClusters = static_cast<u32>(clusters);
    m_ulDataStart = m_ulOffset + 1 + tableBytes;
    if (!clusters)
        return true;
    m_pEnds = static_cast<u32*>(m_pAllocator->AllocAligned(static_cast<u32>(tableBytes), 4));
    if (!m_pEnds) {
        m_pDevice->ReportError(OutOfMemory, this);
        return false;
    }
    // Decoded in place: entry i is read from the same four bytes it is then stored in, so nothing
    // still needed is overwritten.
    u8* raw = reinterpret_cast<u8*>(m_pEnds);
    if (!m_pReader->Read(m_ulOffset + 1, raw, static_cast<u32>(tableBytes), &got) || got != tableBytes) {
        m_pDevice->ReportError(Corrupted, this);
        return false;
    }
    for (u32 i = 0; i < m_ulClusters; ++i)
        m_pEnds[i] = ReadU32Le(raw + 4 * i);
    return true;
}

// Ends are counted from m_ulDataStart, and a cluster begins where the one before it ended. With
// ends 1,500, 2,900 and 3,400, cluster 1 runs from 1,500 up to 2,900. For a size of 10,000 and a
// shift of 12, clusters 0 and 1 must give 4,096 bytes and cluster 2 the remaining 1,808.
bool BigFileClusterEntry::Decompress(u32 ulCluster)
{
    const u32 clusterBytes = u32(1) << m_ucShift;
    const u64 clusterStart = u64(ulCluster) << m_ucShift;
    const u32 expected = m_ulSize - clusterStart < clusterBytes ? static_cast<u32>(m_ulSize - clusterStart) : clusterBytes;
    const u32 begin = ulCluster ? m_pEnds[ulCluster - 1] : 0;
    const u32 end = m_pEnds[ulCluster];
    // The compressed cluster must lie inside the archive: checked before
    // anything is allocated for it.
    if (end < begin || m_ulDataStart > m_ulArchiveSize || end > m_ulArchiveSize - m_ulDataStart) {
        m_pDevice->ReportError(Corrupted, this);
        return false;
    }
    // A file smaller than a cluster needs no more room than its size.
    if (!m_pCluster)
        m_pCluster = static_cast<u8*>(
            m_pAllocator->AllocAligned(m_ulSize < clusterBytes ? static_cast<u32>(m_ulSize) : clusterBytes, 16));
    if (!m_pInput)
        m_pInput = static_cast<u8*>(m_pAllocator->AllocAligned(InputPiece, 16));
    // A cluster is a zlib stream of its own, so it gets a new inflater, while the two buffers are
    // kept for later clusters.
    Compressor* inflater = m_pCluster && m_pInput ? CreateZlibInflater(nullptr) : nullptr;
    if (!inflater) {
        m_pDevice->ReportError(OutOfMemory, this);
        return false;
    }
    // The cluster is replaced: until it is whole again it is no cluster.
    m_lCluster = -1;
    inflater->SetOutput(m_pCluster, expected);
    u8 scratch[32];
    bool full = false;      // the cluster's bytes are all out
    bool finished = false;  // the stream ended
    bool ok = true;
    u64 at = m_ulDataStart + begin;
    // Feeds the compressed bytes in pieces of at most InputPiece; the inner loop steps until the
    // piece is used up, the stream ends or damage shows. An empty range skips the loop and fails
    // at the size check.
    for (u32 left = end - begin; ok && left && !finished;) {
        const u32 piece = left < InputPiece ? left : InputPiece;
        u32 got = 0;
        if (!m_pReader->Read(at, m_pInput, piece, &got) || got != piece) {
            ok = false;
            break;
        }
        at += piece;
        left -= piece;
        inflater->SetInput(m_pInput, piece);
        for (;;) {
            const s32 step = inflater->Step();
            // Output past the cluster's size: the stream does not describe
            // this cluster.
            if (full && inflater->GetOutputSize() != 0) {
                ok = false;
                break;
            }
            if (step == CompressorFinished) {
                finished = true;
                break;
            }
            if (step == CompressorError) {
                ok = false;
                break;
            }
            if (step == CompressorOutputFull) {
                // What input remains is the stream's end; any output it still
                // makes goes to a scratch area and proves the damage.
                full = true;
                inflater->SetOutput(scratch, sizeof scratch);
                continue;
            }
            if (inflater->GetInputSize() == 0)
                break;
        }
    }
    // Once the cluster was full the output was switched to scratch, so GetOutputSize no longer
    // counts the cluster's bytes and expected is taken instead.
    const u32 produced = full ? expected : inflater->GetOutputSize();
    inflater->Destroy();
    if (!ok || produced != expected) {
        m_pDevice->ReportError(Corrupted, this);
        return false;
    }
    m_lCluster = ulCluster;
    return true;
}

// Copies from one inflated cluster at a time and inflates again when the position lies in another.
// With a shift of 12, a request for 200 bytes at 4,000 takes 96 from cluster 0 and 104 from
// cluster 1. When a cluster fails, *pRead tells how many bytes were copied before it, and the
// position stands behind them.
bool BigFileClusterEntry::Read(void* pBuffer, u32 ulSize, u32* pRead)
{
    *pRead = 0;
    u8* out = static_cast<u8*>(pBuffer);
    const u64 mask = (u64(1) << m_ucShift) - 1;
    u32 copied = 0;
    while (copied < ulSize && m_ulPosition < m_ulSize) {
        const u64 cluster = m_ulPosition >> m_ucShift;
        if (static_cast<s64>(cluster) != m_lCluster && !Decompress(static_cast<u32>(cluster))) {
            *pRead = copied;
            return false;
        }
        const u64 inCluster = m_ulPosition & mask;
        const u64 clusterEnd = (cluster << m_ucShift) + mask + 1;
        const u64 stop = clusterEnd < m_ulSize ? clusterEnd : m_ulSize;
        u64 n = stop - m_ulPosition;
        if (n > ulSize - copied)
            n = ulSize - copied;
        std::memcpy(out + copied, m_pCluster + inCluster, static_cast<size_t>(n));
        m_ulPosition += n;
        copied += static_cast<u32>(n);
    }
    *pRead = copied;
    return true;
}

// ---------------------------------------------------------------- device

const BigFileDevice::Factory BigFileDevice::s_aFactories[BigFileStorageCount] = {
    {&BigFileDevice::MakeStored, &BigFileDevice::DestroyEntry},
    {&BigFileDevice::MakeClusters, &BigFileDevice::DestroyEntry},
};
// Open entries by storage kind, summed over all devices of the process. OpenFromArchive adds one
// after a file is made and Close takes it off again, so the two must stay in step.
std::atomic<u32> BigFileDevice::s_aulMade[BigFileStorageCount] = {};

BigFileDevice::BigFileDevice(const char* szDisplayName, Allocator* pAllocator)
    : Device(g_szDeviceTypeName, 0xFF, szDisplayName, pAllocator)
{
    Register();
}

BigFileDevice::~BigFileDevice()
{
    // Unregistered before the tables go away. Unmount then closes the entries still open; called
    // from a destructor, it reaches this class's Close and not an override in a derived class,
    // whose part is already destroyed.
    Unregister();
    Unmount();
}

s32 BigFileDevice::GetTypeId()
{
    static const s32 id = NewTypeId();
    return id;
}

u32 BigFileDevice::GetFactoryCount(u8 ucStorage)
{
    return ucStorage < BigFileStorageCount ? s_aulMade[ucStorage].load(std::memory_order_acquire) : 0;
}

bool BigFileDevice::Fail(u32 ulCode)
{
    ReportError(ulCode);
    return false;
}

bool BigFileDevice::ReadFromArchive(void* pBuffer, u32 ulSize)
{
    // An archive that ends inside its own tables is damaged.
    return ReadExactly(m_pFile, pBuffer, ulSize) || Fail(Corrupted);
}

// Answers null for 0 bytes and for more than the allocator's limit. The size is tested in 64 bits,
// before the cast could cut it.
void* BigFileDevice::AllocateTable(u64 ulBytes)
{
    if (ulBytes == 0 || ulBytes > m_pAllocator->MaxSize())
        return nullptr;
    return m_pAllocator->AllocAligned(static_cast<u32>(ulBytes), 8);
}

bool BigFileDevice::Mount(File* pFile, bool bOwnsFile)
{
    // The earlier archive is given up first, even if the new one is then refused.
    Unmount();
    if (!pFile)
        return Fail(BadParameter);
    // Stored before the checks, so that the Unmount on a failure path also closes a file the
    // device owns. With bOwnsFile the caller gives the file up even when the mount fails.
    m_pFile = pFile;
    m_bOwnsFile = bOwnsFile;
    if (!(pFile->GetMode() & FileModeRead)) {
        Unmount();
        return Fail(Unsupported);
    }
    // The loaders read on from where the last one stopped, without seeking, so tables, names and
    // extras must be loaded in the order in which the archive stores them.
    if (!LoadTables() || !LoadNames()) {
        Unmount();
        return false;
    }
    LoadExtras();
    void* reader = m_pAllocator->AllocAligned(sizeof(BigFileReader), alignof(BigFileReader));
    if (!reader) {
        Unmount();
        return Fail(OutOfMemory);
    }
    // Made last, because the loaders read m_pFile directly; its constructor asks a positionable
    // file where they left it.
    m_pReader = new (reader) BigFileReader(m_pFile);
    return true;
}

bool BigFileDevice::LoadTables()
{
    u8 header[BigFileHeaderSize];
    if (!ReadFromArchive(header, sizeof header))
        return false;
    if (std::strncmp(reinterpret_cast<const char*>(header), BigFileSignature, BigFileSignatureSize) != 0)
        return Fail(Corrupted);
    m_usVersion = ReadU16Le(header + 16);
    const u16 flags = ReadU16Le(header + 18);
    m_usKept = ReadU16Le(header + 20);
    m_ulCount = ReadU32Le(header + 24);
    m_ulKept = ReadU32Le(header + 28);
    if ((flags & BigFileUnusable) || m_ulCount == 0)
        return Fail(Corrupted);
    if (m_usVersion != BigFileVersion)
        return Fail(WrongVersion);

    // Tables the archive cannot hold are damage, not a reason to allocate.
    m_ulArchiveSize = m_pFile->GetSize();
    // Widened so that the products below cannot overflow. A file takes 8 + 4 + 1 = 13 bytes in the
    // three tables, so a count of 1,000 needs 13,000 bytes after the header.
    const u64 n = m_ulCount;
    // Stays 0 for a file that cannot be positioned; the tables are then measured against the whole
    // archive size.
    u64 at = 0;
    if (m_pFile->GetMode() & FileModePositionable)
        m_pFile->GetPosition(&at);
    if (at > m_ulArchiveSize || 13 * n > m_ulArchiveSize - at)
        return Fail(Corrupted);

    m_pOffsets = static_cast<u64*>(AllocateTable(8 * n));
    m_pSizes = static_cast<u32*>(AllocateTable(4 * n));
    m_pStorage = static_cast<u8*>(AllocateTable(n));
    // Whatever was allocated stays in the members: Mount answers the failure with Unmount, which
    // frees it.
    if (!m_pOffsets || !m_pSizes || !m_pStorage)
        return Fail(OutOfMemory);

    u8* raw = reinterpret_cast<u8*>(m_pOffsets);
    if (!ReadFromArchive(raw, static_cast<u32>(8 * n)))
        return false;
    for (u32 i = 0; i < m_ulCount; ++i)
        m_pOffsets[i] = ReadU64Le(raw + 8 * u64(i));
    raw = reinterpret_cast<u8*>(m_pSizes);
    if (!ReadFromArchive(raw, static_cast<u32>(4 * n)))
        return false;
    for (u32 i = 0; i < m_ulCount; ++i)
        m_pSizes[i] = ReadU32Le(raw + 4 * u64(i));
    // Called with the file standing between the sizes and the storage bytes; the read below goes
    // on from wherever this leaves it.
    if (!AfterOffsets())
        return false;
    if (!ReadFromArchive(m_pStorage, m_ulCount))
        return false;
    m_usFlags = flags;
    return true;
}

bool BigFileDevice::LoadNames()
{
    if (!(m_usFlags & BigFileHasNames))
        return true;
    // Without its names the archive cannot be searched: the mount is refused.
    u8 word[4];
    if (!ReadFromArchive(word, sizeof word))
        return false;
    const u32 size = ReadU32Le(word);
    if (size == 0 || size > m_ulArchiveSize)
        return Fail(Corrupted);
    m_pNameBlock = static_cast<char*>(AllocateTable(u64(size) + 1));
    m_pNames = static_cast<const char**>(AllocateTable(u64(m_ulCount) * sizeof(const char*)));
    if (!m_pNameBlock || !m_pNames)
        return Fail(OutOfMemory);
    if (!ReadFromArchive(m_pNameBlock, size))
        return false;
    // The extra byte keeps p within the allocation after the last name but is not searched: memchr
    // stops at size, so the last name needs a terminator of its own. For 12 bytes holding a.txt
    // and b.txt, both with their zero, the names start at 0 and 6.
    m_pNameBlock[size] = 0;
    const char* p = m_pNameBlock;
    const char* end = m_pNameBlock + size;
    for (u32 i = 0; i < m_ulCount; ++i) {
        // Every name ends inside the block.
        const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
        if (p >= end || !nul)
            return Fail(Corrupted);
        m_pNames[i] = p;
        p = static_cast<const char*>(nul) + 1;
    }
    return true;
}

void BigFileDevice::LoadExtras()
{
    if (!(m_usFlags & BigFileHasExtras))
        return;
    // Extra records belong to the derived devices: without them the archive
    // still serves its files, so a failure is reported and the mount goes on.
    u8 word[4];
    if (!ReadFromArchive(word, sizeof word))
        return;
    const u32 size = ReadU32Le(word);
    const u64 total = u64(size) * m_ulCount;
    if (size == 0 || total > m_ulArchiveSize) {
        ReportError(Corrupted);
        return;
    }
    m_pExtras = static_cast<u8*>(AllocateTable(total));
    if (!m_pExtras) {
        ReportError(OutOfMemory);
        return;
    }
    if (!ReadFromArchive(m_pExtras, static_cast<u32>(total))) {
        // Dropped, so that GetExtraRecord answers null instead of pointing into a half-read table.
        m_pAllocator->Free(m_pExtras);
        m_pExtras = nullptr;
        return;
    }
    m_ulExtraSize = size;
}

void BigFileDevice::Unmount()
{
    // Files of the archive cannot outlive its reader.
    while (File* f = GetOpenFile(0))
        Close(f);
    // The entries closed above hold a pointer to the reader, so it goes after them, and the
    // archive file goes after the reader.
    if (m_pReader) {
        m_pReader->~BigFileReader();
        m_pAllocator->Free(m_pReader);
        m_pReader = nullptr;
    }
    // A file the device does not own is left open for its owner.
    if (m_pFile && m_bOwnsFile)
        if (FileSystem* fs = GetFileSystem())
            fs->Close(m_pFile);
    m_pFile = nullptr;
    m_bOwnsFile = false;
    // Also runs on a device that was not mounted or was loaded in part, where some of these are
    // null. Clearing them keeps a second call from freeing twice.
    m_pAllocator->Free(m_pOffsets);
    m_pAllocator->Free(m_pSizes);
    m_pAllocator->Free(m_pStorage);
    m_pAllocator->Free(m_pNameBlock);
    m_pAllocator->Free(m_pNames);
    m_pAllocator->Free(m_pExtras);
    m_pOffsets = nullptr;
    m_pSizes = nullptr;
    m_pStorage = nullptr;
    m_pNameBlock = nullptr;
    m_pNames = nullptr;
    m_pExtras = nullptr;
    m_usVersion = m_usKept = 0;
    m_ulCount = m_ulKept = m_ulExtraSize = 0;
    m_usFlags = 0;
    m_ulArchiveSize = 0;
}

const char* BigFileDevice::GetFileName(u32 ulIndex) const
{
    return m_pNames && ulIndex < m_ulCount ? m_pNames[ulIndex] : nullptr;
}

const u8* BigFileDevice::GetExtraRecord(u32 ulIndex) const
{
    return m_pExtras && ulIndex < m_ulCount ? m_pExtras + u64(ulIndex) * m_ulExtraSize : nullptr;
}

void BigFileDevice::SetNamePrefix(const char* szPrefix)
{
    StrCopy(sizeof m_szNamePrefix, szPrefix ? szPrefix : "", m_szNamePrefix, sizeof m_szNamePrefix);
}

// A binary search that needs the files in ascending order of Compare. Both bounds move to middle
// itself, so it ends when middle repeats. With 3 files and a key behind the last, middle is 1,
// then 2, then 2 again, which gives -1; for a key before the first it is 1, 0 and 0. Starting
// previous at -1 lets index 0 be compared once.
s32 BigFileDevice::FindFile(const void* pKey)
{
    if (!IsMounted())
        return -1;
    u32 low = 0, high = m_ulCount;
    s64 previous = -1;
    for (;;) {
        const u32 middle = low + (high - low) / 2;
        if (static_cast<s64>(middle) == previous || middle >= m_ulCount)
            return -1;
        previous = middle;
        const s32 order = Compare(pKey, middle);
        if (order == 0)
            return static_cast<s32>(middle);
        if (order < 0)
            high = middle;
        else
            low = middle;
    }
}

File* BigFileDevice::MakeStored(BigFileDevice* pDevice, u32 ulIndex)
{
    // A stored file must lie inside the archive, as a cluster file's table
    // must: its reads then never end early on a sound archive.
    const u64 offset = pDevice->m_pOffsets[ulIndex], size = pDevice->m_pSizes[ulIndex];
    // The offset is tested first, so that the subtraction cannot wrap.
    if (offset > pDevice->m_ulArchiveSize || size > pDevice->m_ulArchiveSize - offset) {
        pDevice->ReportError(Corrupted);
        return nullptr;
    }
    return pDevice->NewFile<BigFileEntry>(pDevice, pDevice->m_pReader, pDevice->m_pOffsets[ulIndex],
                                          pDevice->m_pSizes[ulIndex], BigFileStored);
}

File* BigFileDevice::MakeClusters(BigFileDevice* pDevice, u32 ulIndex)
{
    BigFileClusterEntry* file = pDevice->NewFile<BigFileClusterEntry>(
        pDevice, pDevice->m_pReader, pDevice->m_pOffsets[ulIndex], pDevice->m_pSizes[ulIndex], pDevice->m_pAllocator);
    // The file is not yet in the open list nor counted in s_aulMade, so when Prepare fails it is
    // destroyed directly and not through Close.
    if (file && !file->Prepare(pDevice->m_ulArchiveSize)) {
        pDevice->DestroyFile(file);
        return nullptr;
    }
    return file;
}

void BigFileDevice::DestroyEntry(BigFileDevice* pDevice, File* pFile)
{
    pDevice->DestroyFile(pFile);
}

File* BigFileDevice::OpenFromArchive(u32 ulIndex)
{
    const u8 storage = m_pStorage[ulIndex];
    // Tested before it indexes s_aFactories, as the byte comes straight from the archive.
    if (storage >= BigFileStorageCount) {
        ReportError(Corrupted);
        return nullptr;
    }
    File* file = s_aFactories[storage].pfnMake(this, ulIndex);
    if (!file)
        return nullptr;
    s_aulMade[storage].fetch_add(1, std::memory_order_acq_rel);
    AddOpenFile(file);
    return file;
}

// With names, the file is opened by its prefixed name through the file system, so another device
// that takes this path can serve it; such a file is not entered in this device's open list.
// Without names, or when the path leads back here, the archive serves it.
File* BigFileDevice::OpenIndex(u32 ulIndex)
{
    if (!IsMounted()) {
        ReportError(DeviceNotReady);
        return nullptr;
    }
    if (ulIndex >= m_ulCount) {
        ReportError(FileNotFound);
        return nullptr;
    }
    if (!m_pNames)
        return OpenFromArchive(ulIndex);
    char path[256];
    StrCopy(sizeof path, m_szNamePrefix, path, sizeof path);
    StrAppend(path, sizeof path, m_pNames[ulIndex]);
    FileSystem* fs = GetFileSystem();
    // A name that leads back here would open itself for ever: the archive
    // serves it.
    u32 prefixLength = 0;
    if (!fs || fs->FindDevice(path, &prefixLength, BigFileMode) == this)
        return OpenFromArchive(ulIndex);
    return fs->Open(path, BigFileMode);
}

bool BigFileDevice::GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pMode)
{
    u32 index = 0;
    if (!IsMounted() || !Find(szPath + ulPrefixLength, &index)) {
        ReportError(FileNotFound);
        *pMode = 0xFF;
        return false;
    }
    *pMode = BigFileMode;
    return true;
}

File* BigFileDevice::Open(const char* szPath, u32 ulPrefixLength, u32 ulMode)
{
    if (ulMode & ~BigFileMode) {
        ReportError(Unsupported);
        return nullptr;
    }
    u32 index = 0;
    if (!IsMounted() || !Find(szPath + ulPrefixLength, &index)) {
        ReportError(FileNotFound);
        return nullptr;
    }
    return OpenIndex(index);
}

void BigFileDevice::Close(File* pFile)
{
    if (!pFile)
        return;
    RemoveOpenFile(pFile);
    // Read before the file is destroyed, because the counter still needs it afterwards. The cast
    // requires a file that this device made.
    const u8 storage = static_cast<BigFileEntry*>(pFile)->GetStorage();
    if (storage < BigFileStorageCount) {
        s_aFactories[storage].pfnDestroy(this, pFile);
        s_aulMade[storage].fetch_sub(1, std::memory_order_acq_rel);
    } else {
        DestroyFile(pFile);
    }
}

}  // namespace Trov
