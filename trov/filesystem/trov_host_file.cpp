#include "trov/filesystem/trov_host_file.h"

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
    pSlash[pSlash == szFolder ? 1 : 0] = 0;
    const int fd = open(szFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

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
    if (iLength < 0 || static_cast<u32>(iLength) >= sizeof szTemp)
        return false;
    const int fd = open(szTemp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
    if (close(fd) != 0)
        bOk = false;
    if (bOk) {
        step(AtomicWriteFlushed, 0);
        bOk = rename(szTemp, szPath) == 0;
    }
    if (!bOk) {
        unlink(szTemp);
        return false;
    }
    SyncHostFolderOf(szPath);
    step(AtomicWriteRenamed, 0);
    return true;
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
    m_iHandle = open(szPath, O_RDONLY | O_CLOEXEC);
    if (m_iHandle < 0)
        return false;
    struct stat st;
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
