/*
 * Does host file work straight on Linux system calls: queries, folder making, removal, moves,
 * copies, whole-file replacement, and classes that own a descriptor or directory stream.
 * Exact-size transfers go through TransferAll, so short transfers and interruptions are handled in
 * one place. Opening one of the classes again first closes what it held, and the destructors close
 * what is left.
 */
#include "trov/filesystem/trov_host_file.h"

#include "platform/base/plt_regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "trov/filesystem/trov_host_path.h"

namespace Trov {
namespace {

// Moves all the bytes through read or write, going on after short transfers
// and interruptions; false when the file ends or fails first.
template <class Byte, class Transfer>
bool TransferAll(int fd, Byte* p, u64 ullSize, Transfer fnTransfer)
{
    while (ullSize) {
        // One call asks for at most 1 GiB, so 2.5 GiB takes at least three calls. A size of zero
        // makes no call and succeeds.
        const size_t ulChunk = ullSize > (1u << 30) ? (1u << 30) : static_cast<size_t>(ullSize);
        const ssize_t n = fnTransfer(fd, p, ulChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        ullSize -= static_cast<u64>(n);
    }
    return true;
}

}  // namespace

// A null path is Unknown, not Missing. A link whose target is gone counts as Missing, because stat
// follows links.
HostEntryInfo GetHostEntryInfo(const char* szPath)
{
    HostEntryInfo stInfo;
    struct stat st;
    if (!szPath || stat(szPath, &st) != 0) {
        stInfo.m_ulKind = szPath && errno == ENOENT ? HostEntryMissing : HostEntryUnknown;
        return stInfo;
    }
    stInfo.m_ulKind = S_ISREG(st.st_mode) ? HostEntryFile : S_ISDIR(st.st_mode) ? HostEntryFolder : HostEntryOther;
    stInfo.m_ullSize = static_cast<u64>(st.st_size);
    stInfo.m_llModified = static_cast<s64>(st.st_mtime);
    return stInfo;
}

// The text belongs to strerror, and a later strerror call may overwrite it.
const char* HostReadRefusal(const char* szPath)
{
    if (!szPath)
        return std::strerror(EINVAL);
    // Not blocking: a pipe in the file's place must not hold the caller.
    const int fd = open(szPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::strerror(errno);
    close(fd);
    return nullptr;
}

// Makes one level only: the parent must exist. EEXIST also comes when a file has the name, so the
// kind is checked afterwards. A folder already there keeps its own permission bits.
bool MakeHostFolder(const char* szPath, u32 ulMode)
{
    if (mkdir(szPath, static_cast<mode_t>(ulMode)) != 0 && errno != EEXIST)
        return false;
    return GetHostEntryInfo(szPath).m_ulKind == HostEntryFolder;
}

bool RemoveHostFile(const char* szPath)
{
    return unlink(szPath) == 0 || errno == ENOENT;
}

void SyncHostFolderOf(const char* szPath)
{
    char szFolder[HostPathSize];
    std::snprintf(szFolder, sizeof szFolder, "%s", szPath);
    char* pSlash = std::strrchr(szFolder, '/');
    if (!pSlash)
        return;
    // Cuts the name off: "/a/b.sav" becomes "/a". A slash at the very start is kept, so "/b.sav"
    // gives "/" and not an empty path.
    pSlash[pSlash == szFolder ? 1 : 0] = 0;
    const int fd = open(szFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The free count is in f_frsize units: 1000 units of 4096 bytes give 4096000. It is widened to u64
// before the product against overflow. On failure both outputs stay untouched.
bool GetHostDiskSpace(const char* szFolder, u64* pullCluster, u64* pullFree)
{
    struct statvfs st;
    if (statvfs(szFolder, &st) != 0)
        return false;
    *pullCluster = st.f_bsize ? st.f_bsize : st.f_frsize;
    *pullFree = u64(st.f_bavail) * st.f_frsize;
    return true;
}

bool WriteFileAtomically(const char* szPath, const HostFilePiece* pPieces, u32 ulCount,
                         AtomicWriteStepFunction pfnStep, void* pContext)
{
    const auto step = [&](u32 ulStep, u32 ulPiece) {
        if (pfnStep)
            pfnStep(pContext, ulStep, ulPiece);
    };
    char szTemp[HostPathSize];
    const int iLength = std::snprintf(szTemp, sizeof szTemp, "%s%s", szPath, AtomicWriteSuffix);
    // snprintf answers the length it wanted, so a cut name shows here; writing to it would hit
    // some other file. A cut sets no errno, so it is set by hand.
    if (iLength < 0 || static_cast<u32>(iLength) >= sizeof szTemp) {
        errno = ENAMETOOLONG;
        return false;
    }
    // A pipe left at the temporary name would hold the save for ever, and
    // what stands there is not ours to remove: refused, said, left alone.
    const int fd = PLT_fn_iOpenRegularFile(szTemp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    step(AtomicWriteTempCreated, 0);
    bool bOk = true;
    for (u32 i = 0; i < ulCount && bOk; ++i) {
        bOk = TransferAll(fd, static_cast<const u8*>(pPieces[i].m_pData), pPieces[i].m_ulSize, ::write);
        if (bOk)
            step(AtomicWritePieceWritten, i);
    }
    // On the disk before it takes the target's name.
    bOk = bOk && fsync(fd) == 0;
    // Closed whatever happened before, so the descriptor does not leak; its own error counts
    // because a late write failure may show only here.
    if (close(fd) != 0)
        bOk = false;
    if (bOk) {
        step(AtomicWriteFlushed, 0);
        // The temporary file lies beside the target, so the rename stays within one file system
        // and replaces the target in one step.
        bOk = rename(szTemp, szPath) == 0;
    }
    if (!bOk) {
        // The caller reports why: the removal keeps the write's errno.
        const int iError = errno;
        unlink(szTemp);
        errno = iError;
        return false;
    }
    SyncHostFolderOf(szPath);
    step(AtomicWriteRenamed, 0);
    return true;
}

bool MoveHostFile(const char* szSource, const char* szDestination)
{
    if (!szSource || !szDestination || rename(szSource, szDestination) != 0)
        return false;
    SyncHostFolderOf(szDestination);
    return true;
}

// Unlike the atomic write, this empties the destination at once, and a failed copy leaves there
// what was written so far. A 9000-byte source is read as 4096, 4096 and 808 bytes; the zero that
// follows ends the loop with success.
bool CopyHostFile(const char* szSource, const char* szDestination)
{
    if (!szSource || !szDestination)
        return false;
    const int iIn = PLT_fn_iOpenRegularFile(szSource, O_RDONLY);
    if (iIn < 0)
        return false;
    const int iOut = PLT_fn_iOpenRegularFile(szDestination, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (iOut < 0) {
        close(iIn);
        return false;
    }
    u8 aucBuffer[4096];
    bool bOk = true;
    for (;;) {
        const ssize_t n = read(iIn, aucBuffer, sizeof aucBuffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            bOk = n == 0;
            break;
        }
        if (!TransferAll(iOut, static_cast<const u8*>(aucBuffer), static_cast<u64>(n), ::write)) {
            bOk = false;
            break;
        }
    }
    close(iIn);
    if (close(iOut) != 0)
        bOk = false;
    return bOk;
}

// ---------------------------------------------------------------- read-write

HostFileStream::~HostFileStream()
{
    Close();
}

namespace {

int OpenRegular(const char* szPath, int iFlags)
{
    if (!szPath)
        return -1;
    return PLT_fn_iOpenRegularFile(szPath, iFlags, 0644);
}

}  // namespace

bool HostFileStream::Create(const char* szPath)
{
    Close();
    m_iHandle = OpenRegular(szPath, O_RDWR | O_CREAT | O_TRUNC);
    return m_iHandle >= 0;
}

bool HostFileStream::OpenExisting(const char* szPath)
{
    Close();
    m_iHandle = OpenRegular(szPath, O_RDWR);
    return m_iHandle >= 0;
}

// The handle is forgotten even when close fails: Linux has released the number by then, and a
// second close could hit a descriptor opened since. The destructor drops the answer, so a writer
// who needs it calls this first.
bool HostFileStream::Close()
{
    if (m_iHandle < 0)
        return true;
    const bool bOk = close(m_iHandle) == 0;
    m_iHandle = -1;
    return bOk;
}

bool HostFileStream::Seek(u64 ullPosition)
{
    return m_iHandle >= 0 && lseek(m_iHandle, static_cast<off_t>(ullPosition), SEEK_SET) >= 0;
}

bool HostFileStream::SeekEnd(u64* pullPosition)
{
    if (m_iHandle < 0)
        return false;
    const off_t llEnd = lseek(m_iHandle, 0, SEEK_END);
    if (llEnd < 0)
        return false;
    if (pullPosition)
        *pullPosition = static_cast<u64>(llEnd);
    return true;
}

// After a failure, part of the buffer may be filled and the position moved.
bool HostFileStream::ReadAll(void* pData, u64 ullSize)
{
    return m_iHandle >= 0 && TransferAll(m_iHandle, static_cast<u8*>(pData), ullSize, ::read);
}

bool HostFileStream::WriteAll(const void* pData, u64 ullSize)
{
    return m_iHandle >= 0 && TransferAll(m_iHandle, static_cast<const u8*>(pData), ullSize, ::write);
}

// ---------------------------------------------------------------- readers

HostFileReader::~HostFileReader()
{
    Close();
}

bool HostFileReader::Open(const char* szPath)
{
    Close();
    if (!szPath)
        return false;
    m_iHandle = PLT_fn_iOpenRegularFile(szPath, O_RDONLY);
    if (m_iHandle < 0)
        return false;
    struct stat st;
    // Asked of the open handle, not the path, so size and kind belong to the file that will be
    // read even if the name is replaced meanwhile.
    if (fstat(m_iHandle, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    m_ullSize = static_cast<u64>(st.st_size);
    return true;
}

void HostFileReader::Close()
{
    if (m_iHandle >= 0)
        close(m_iHandle);
    m_iHandle = -1;
    m_ullSize = 0;
}

bool HostFileReader::ReadAll(void* pData, u64 ullSize)
{
    return m_iHandle >= 0 && TransferAll(m_iHandle, static_cast<u8*>(pData), ullSize, ::read);
}

HostFolderReader::~HostFolderReader()
{
    Close();
}

bool HostFolderReader::Open(const char* szFolder)
{
    Close();
    m_pFolder = szFolder ? opendir(szFolder) : nullptr;
    return m_pFolder != nullptr;
}

void HostFolderReader::Close()
{
    if (m_pFolder)
        closedir(static_cast<DIR*>(m_pFolder));
    m_pFolder = nullptr;
}

// The name lies in the directory stream's own memory, so Close ends its life too.
const char* HostFolderReader::Next()
{
    if (!m_pFolder)
        return nullptr;
    while (const dirent* pEntry = readdir(static_cast<DIR*>(m_pFolder))) {
        const char* szName = pEntry->d_name;
        if (std::strcmp(szName, ".") != 0 && std::strcmp(szName, "..") != 0)
            return szName;
    }
    return nullptr;
}

}  // namespace Trov
