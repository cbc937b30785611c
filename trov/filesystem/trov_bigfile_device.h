#pragma once
// The core library's archive, "[ TROV BigFile ]" version 111: one file that
// holds many, each stored plain or as zlib-compressed clusters, described by
// a 32-byte header and fixed tables, optionally with a name list and a
// per-file extra record. `Trov::BigFileDevice` mounts such an archive from an
// open file and serves its files read-only (mode 0x29: R, B, O); derived
// devices decide how a path names a file and register the prefixes.
//
// Layout (little-endian, no padding): signature (16), u16 version, u16 flags
// (bit 0 names, bit 1 extra records, bit 12 unusable), u16 kept, 2 unread,
// u32 file count N (not 0), u32 kept; then u64 data offset x N, u32 size x N,
// storage byte x N; with bit 0: u32 S (not 0) and S bytes of N names, each
// NUL-terminated; with bit 1: u32 R (not 0) and R x N bytes of extra records.
//
// A zlib-cluster file at its data offset: byte L (clusters of 2^L bytes),
// u32 end offset of each cluster's compressed data x C (C = ceil(size / 2^L),
// relative to the compressed data after the table), then one zlib stream per
// cluster.
#include "trov/filesystem/trov_device.h"

#include <atomic>
#include <mutex>

namespace Trov {

class BigFileDevice;
class Compressor;

constexpr char BigFileSignature[] = "[ TROV BigFile ]";
constexpr u32 BigFileSignatureSize = 16;
constexpr u16 BigFileVersion = 111;
constexpr u32 BigFileHeaderSize = 32;
constexpr u32 BigFileMode = FileModeRead | FileModeBlock | FileModePositionable;  // 0x29

enum BigFileFlags : u16 {
    BigFileHasNames = 0x0001,
    BigFileHasExtras = 0x0002,
    BigFileUnusable = 0x1000,
};

enum BigFileStorage : u8 {
    BigFileStored = 0,
    BigFileZlibClusters = 1,
    BigFileStorageCount = 2,
};

// One per mounted archive: every read of every file of the archive goes
// through it, under its lock, since they share one file position.
class BigFileReader {
public:
    explicit BigFileReader(File* pFile);

    // Reads at an archive position; the set-position call is skipped when
    // reads follow each other. Unsupported when the archive must be moved
    // and cannot be.
    bool Read(u64 ulPosition, void* pBuffer, u32 ulSize, u32* pRead);

private:
    File* m_pFile;
    std::mutex m_oLock;
    u64 m_ulPosition = 0;
};

// A file of the archive stored as it is.
class BigFileEntry : public File {
public:
    BigFileEntry(BigFileDevice* pDevice, BigFileReader* pReader, u64 ulOffset, u64 ulSize, u8 ucStorage);

    // Only the bytes up to the file's end.
    bool Read(void* pBuffer, u32 ulSize, u32* pRead) override;
    bool Write(const void* pBuffer, u32 ulSize, u32* pWritten) override;
    bool GetRemaining(u64* pRemaining) override;
    // All ones means the end; beyond the size fails with OutOfRange.
    bool SetPosition(u64* pPosition) override;
    bool GetPosition(u64* pPosition) override;
    u64 GetSize() override { return m_ulSize; }
    bool IsEndOfFile() override { return m_ulPosition >= m_ulSize; }

    u8 GetStorage() const { return m_ucStorage; }

protected:
    BigFileReader* m_pReader;
    u64 m_ulOffset;
    u64 m_ulPosition = 0;
    u64 m_ulSize;
    u8 m_ucStorage;
};

// A file stored as zlib clusters; one decompressed cluster is kept, so
// sequential reads decompress each cluster once.
class BigFileClusterEntry : public BigFileEntry {
public:
    static constexpr u32 InputPiece = 4096;
    static constexpr u32 MaxClusterShift = 30;

    BigFileClusterEntry(BigFileDevice* pDevice, BigFileReader* pReader, u64 ulOffset, u64 ulSize,
                        Allocator* pAllocator);
    ~BigFileClusterEntry() override;

    // Reads L and the cluster end table; false (reported) when they are
    // unreadable or cannot describe this file.
    bool Prepare(u64 ulArchiveSize);
    bool Read(void* pBuffer, u32 ulSize, u32* pRead) override;

    u32 GetClusterCount() const { return m_ulClusters; }
    u32 GetClusterShift() const { return m_ucShift; }

private:
    bool Decompress(u32 ulCluster);

    Allocator* m_pAllocator;
    u8 m_ucShift = 0;
    u32 m_ulClusters = 0;
    u8* m_pCluster = nullptr;     // 2^L bytes (or the file's size when smaller), on first use
    s64 m_lCluster = -1;          // the cluster in m_pCluster
    u32* m_pEnds = nullptr;
    u64 m_ulDataStart = 0;
    u8* m_pInput = nullptr;       // InputPiece bytes, on first use
    u64 m_ulArchiveSize = 0;
};

class BigFileDevice : public Device {
public:
    // Type "Device", capability 0xFF; registers in the file system with the
    // display name as its prefix (a derived device sets its own).
    explicit BigFileDevice(const char* szDisplayName, Allocator* pAllocator = nullptr);
    // Unmounts (open files are closed).
    ~BigFileDevice() override;

    // Reads and checks the header, the tables, the names and the extra
    // records, then makes the shared reader; any failure unmounts and answers
    // false. bOwnsFile: the file is closed through the file system at unmount
    // (also when the mount fails).
    bool Mount(File* pFile, bool bOwnsFile = false);
    // Files still open are closed; the device is empty again.
    void Unmount();
    bool IsMounted() const { return m_pReader != nullptr; }

    // Binary search with Compare; -1 when absent.
    s32 FindFile(const void* pKey);
    // With names: the name prefix and the file's name, opened through the
    // file system (from the archive itself when that path leads back to
    // this device); otherwise a file of the archive made by the factory of
    // its storage type.
    File* OpenIndex(u32 ulIndex);

    bool GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pMode) override;
    s32 GetTypeId() override;
    // Modes outside 0x29 are Unsupported.
    File* Open(const char* szPath, u32 ulPrefixLength, u32 ulMode) override;
    // The factory of the file's storage destroys it and counts it down.
    void Close(File* pFile) override;

    u32 GetFileCount() const { return m_ulCount; }
    u16 GetVersion() const { return m_usVersion; }
    u16 GetKeptWord() const { return m_usKept; }       // header offset 20
    u32 GetKeptLong() const { return m_ulKept; }       // header offset 28
    bool HasNames() const { return m_pNames != nullptr; }
    // Null without names or out of range.
    const char* GetFileName(u32 ulIndex) const;
    u32 GetExtraSize() const { return m_ulExtraSize; }
    // Null without extra records or out of range.
    const u8* GetExtraRecord(u32 ulIndex) const;
    u64 GetFileOffset(u32 ulIndex) const { return ulIndex < m_ulCount ? m_pOffsets[ulIndex] : 0; }
    u32 GetFileSize(u32 ulIndex) const { return ulIndex < m_ulCount ? m_pSizes[ulIndex] : 0; }
    u8 GetFileStorage(u32 ulIndex) const { return ulIndex < m_ulCount ? m_pStorage[ulIndex] : 0xFF; }
    void SetNamePrefix(const char* szPrefix);
    const char* GetNamePrefix() const { return m_szNamePrefix; }

    // Files alive that a storage type's factory made.
    static u32 GetFactoryCount(u8 ucStorage);

protected:
    // During the mount, after the offset and size tables, before the storage
    // types; false fails the mount. A derived device reads its own tables
    // there with ReadFromArchive, into memory from AllocateTable.
    virtual bool AfterOffsets() { return true; }
    // Reads the next bytes of the archive being mounted; a short read is
    // Corrupted.
    bool ReadFromArchive(void* pBuffer, u32 ulSize);
    // Null (nothing reported) for 0 bytes or more than the allocator gives.
    void* AllocateTable(u64 ulBytes);
    // Key against file ulIndex: negative, 0 or positive (the archive's order).
    virtual s32 Compare(const void* pKey, u32 ulIndex) = 0;
    // The file a path (after the prefix) names.
    virtual bool Find(const char* szPath, u32* pIndex) = 0;

private:
    struct Factory {
        File* (*pfnMake)(BigFileDevice* pDevice, u32 ulIndex);
        void (*pfnDestroy)(BigFileDevice* pDevice, File* pFile);
    };
    static const Factory s_aFactories[BigFileStorageCount];
    static std::atomic<u32> s_aulMade[BigFileStorageCount];
    static File* MakeStored(BigFileDevice* pDevice, u32 ulIndex);
    static File* MakeClusters(BigFileDevice* pDevice, u32 ulIndex);
    static void DestroyEntry(BigFileDevice* pDevice, File* pFile);

    bool Fail(u32 ulCode);
    bool LoadTables();
    bool LoadNames();
    void LoadExtras();
    File* OpenFromArchive(u32 ulIndex);

    bool m_bOwnsFile = false;
    File* m_pFile = nullptr;
    u64* m_pOffsets = nullptr;
    u32* m_pSizes = nullptr;
    u8* m_pStorage = nullptr;
    u16 m_usVersion = 0;
    u16 m_usFlags = 0;
    u16 m_usKept = 0;
    u32 m_ulCount = 0;
    u32 m_ulKept = 0;
    u32 m_ulExtraSize = 0;
    char* m_pNameBlock = nullptr;
    const char** m_pNames = nullptr;
    u8* m_pExtras = nullptr;
    char m_szNamePrefix[256] = {};
    BigFileReader* m_pReader = nullptr;
    u64 m_ulArchiveSize = 0;
};

}  // namespace Trov
