#pragma once
// Files of the host (Linux) file system that the engine keeps outside the
// devices: saved games, their folders and the disk room they need. The
// engine asks for these here and never calls the host system itself.
//
// Paths are host paths as they stand (no device prefix, no case folding).
#include "trov/core/trov_types.h"

namespace Trov {

// What a host path names (links followed).
enum HostEntryKind : u32 {
    HostEntryMissing = 0,  // nothing of that name
    HostEntryUnknown,      // it could not be told (no access, a name on the way is a file, ...)
    HostEntryFile,
    HostEntryFolder,
    HostEntryOther,        // a device, pipe or socket
};

struct HostEntryInfo {
    u32 m_ulKind = HostEntryUnknown;
    u64 m_ullSize = 0;
    s64 m_llModified = 0;  // seconds since 1970
};

HostEntryInfo GetHostEntryInfo(const char* szPath);
inline bool HostEntryExists(const HostEntryInfo& stInfo)
{
    return stInfo.m_ulKind >= HostEntryFile;
}

// Why the host file cannot be opened for reading: the system's reason
// (strerror), or null when it opens.
const char* HostReadRefusal(const char* szPath);

// Makes the folder (with the permission bits ulMode) unless it is there.
// True when the path names a folder afterwards.
bool MakeHostFolder(const char* szPath, u32 ulMode);

// Deletes a file. True when no file of that name is left, also when there
// was none.
bool RemoveHostFile(const char* szPath);

// Renames a file over another name (replacing it). True when moved.
bool MoveHostFile(const char* szSource, const char* szDestination);
// Copies a file through 4096-byte reads and writes, creating or replacing
// the destination. True when every byte was copied.
bool CopyHostFile(const char* szSource, const char* szDestination);

// ---------------------------------------------------------------- read-write

// A regular host file opened for reading and writing at chosen positions;
// closed when the object goes.
class HostFileStream {
public:
    HostFileStream() = default;
    ~HostFileStream();
    HostFileStream(const HostFileStream&) = delete;
    HostFileStream& operator=(const HostFileStream&) = delete;

    // Makes the file anew (empty) or opens an existing one; false when the
    // path cannot be opened so or names no regular file.
    bool Create(const char* szPath);
    bool OpenExisting(const char* szPath);
    // Closes it; false when the close reported an error (data may be lost).
    bool Close();
    bool IsOpen() const { return m_iHandle >= 0; }
    // Moves to a position from the start, or to the end (answering it).
    bool Seek(u64 ullPosition);
    bool SeekEnd(u64* pullPosition);
    // Exactly ullSize bytes from where the file stands, or false.
    bool ReadAll(void* pData, u64 ullSize);
    bool WriteAll(const void* pData, u64 ullSize);

private:
    int m_iHandle = -1;
};

// Flushes the folder that holds the path, so that a rename or a delete in it
// is on the disk.
void SyncHostFolderOf(const char* szPath);

// The allocation unit and the bytes an unprivileged writer may still use on
// the disk that holds the folder; false when the disk cannot say.
bool GetHostDiskSpace(const char* szFolder, u64* pullCluster, u64* pullFree);

// ---------------------------------------------------------------- atomic write

// One piece of data among several written one after the other.
struct HostFilePiece {
    const void* m_pData;
    u32 m_ulSize;
};

// The temporary file of an atomic write is the target's name followed by this.
inline constexpr char AtomicWriteSuffix[] = ".part";

// Steps of an atomic write, reported as they complete (tests stop a writer
// between them).
enum AtomicWriteStep : u32 {
    AtomicWriteTempCreated = 1,
    AtomicWritePieceWritten,  // with the piece's number, from 0
    AtomicWriteFlushed,
    AtomicWriteRenamed,
};
using AtomicWriteStepFunction = void (*)(void* pContext, u32 ulStep, u32 ulPiece);

// Writes a file whole or not at all: the pieces go to a temporary file beside
// the target, which is flushed and then renamed over the target; the folder
// is flushed last. False when any step fails: the temporary file is then
// removed, the target is as it was and errno says why.
bool WriteFileAtomically(const char* szPath, const HostFilePiece* pPieces, u32 ulCount,
                         AtomicWriteStepFunction pfnStep = nullptr, void* pContext = nullptr);

// ---------------------------------------------------------------- readers

// A regular host file opened for reading; closed when the object goes.
class HostFileReader {
public:
    HostFileReader() = default;
    ~HostFileReader();
    HostFileReader(const HostFileReader&) = delete;
    HostFileReader& operator=(const HostFileReader&) = delete;

    // False when the path cannot be opened or names no regular file.
    bool Open(const char* szPath);
    void Close();
    bool IsOpen() const { return m_iHandle >= 0; }
    // Size when it was opened.
    u64 GetSize() const { return m_ullSize; }
    // Reads exactly ullSize bytes from where the file stands, going on after
    // short reads; false when the file ends or fails first.
    bool ReadAll(void* pData, u64 ullSize);

private:
    int m_iHandle = -1;
    u64 m_ullSize = 0;
};

// The names in a host folder, without "." and "..", in the order the host
// lists them.
class HostFolderReader {
public:
    HostFolderReader() = default;
    ~HostFolderReader();
    HostFolderReader(const HostFolderReader&) = delete;
    HostFolderReader& operator=(const HostFolderReader&) = delete;

    bool Open(const char* szFolder);
    void Close();
    // The next name (valid until the next call), or null at the end.
    const char* Next();

private:
    void* m_pFolder = nullptr;
};

}  // namespace Trov
