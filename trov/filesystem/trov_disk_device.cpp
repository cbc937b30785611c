/*
 * Serves device paths from the host's file system through POSIX calls. A path is first mapped to a
 * host path below a served prefix or the drive root, then located on disk, and only then opened,
 * changed or listed; failures are reported through the device and answered with false, null or -1.
 * Open files own their descriptor and track their position, while the device keeps them in a list
 * that its destructor empties. Folder deletes, copies and moves recurse with one path buffer per
 * tree, which each level extends and cuts back.
 */
#include "trov/filesystem/trov_disk_device.h"

#include "platform/base/plt_regular_file.h"

#include "trov/core/trov_memory.h"
#include "trov/core/trov_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Trov {
namespace {

constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Appends "/name" to a host path held in a HostPathSize buffer; false (and
// errno ENAMETOOLONG) when it does not fit.
bool AppendName(char* szPath, u32 ulLength, const char* szName)
{
    // The test leaves room for the slash and the terminator: with length 4 and the name "ab", the
    // slash goes to 4, the name to 5 and 6 and the zero to 7, so 8 bytes are needed. On failure
    // the path is left untouched.
    const u32 n = static_cast<u32>(std::strlen(szName));
    if (ulLength + 1 + n >= HostPathSize) {
        errno = ENAMETOOLONG;
        return false;
    }
    szPath[ulLength] = '/';
    std::memcpy(szPath + ulLength + 1, szName, n + 1);
    return true;
}

int CloseKeepingErrno(int fd)
{
    // For error paths where the reason of an earlier failure must outlive the close, which may set
    // errno itself.
    const int e = errno;
    const int r = ::close(fd);
    errno = e;
    return r;
}

// The listing of one folder: names not beginning with '.', filtered by a
// case-sensitive wildcard pattern when one is given.
class DiskPathIterator final : public PathIterator {
public:
    DiskPathIterator(const Path& directory, const char* szFilter)
    {
        // Entry paths are this text plus the name, so a separator is added unless the text already
        // ends in one or in a colon: "C:\dir" becomes "C:\dir\" and gives "C:\dir\a.txt", while
        // "C:" stays as it is. Empty text gets a separator too.
        m_DirectoryText = directory.m_Text;
        const u32 n = m_DirectoryText.Length();
        const char last = n ? m_DirectoryText.Text()[n - 1] : 0;
        if (last != '\\' && last != ':')
            m_DirectoryText.Append("\\");
        if (szFilter)
            m_Filter = szFilter;
        // Kept apart from the text because a null filter lists all names not starting with '.',
        // whereas an empty one is still passed to WildcardMatch.
        m_bHasFilter = szFilter != nullptr;
    }
    ~DiskPathIterator() override
    {
        if (m_pDir)
            ::closedir(m_pDir);
    }

    bool Start(const char* szHostDirectory)
    {
        // False means only that the folder could not be opened, with errno left for the caller. An
        // empty folder starts successfully and simply has no current entry.
        m_pDir = ::opendir(szHostDirectory);
        if (!m_pDir)
            return false;
        Advance();
        return true;
    }

    Path* Current() override { return m_bValid ? &m_Current : nullptr; }
    bool HasCurrent() const override { return m_bValid; }

    bool Advance() override
    {
        // Cleared up front, so an exhausted iterator answers null from Current. The Path object is
        // reused, which means a pointer from Current shows the next entry after a further Advance.
        m_bValid = false;
        if (!m_pDir)
            return false;
        while (const dirent* e = ::readdir(m_pDir)) {
            if (e->d_name[0] == '.')
                continue;
            if (m_bHasFilter && !WildcardMatch(m_Filter.Text(), e->d_name))
                continue;
            String text = m_DirectoryText;
            text.Append(e->d_name);
            m_Current.SetText(text.Text());
            m_bValid = true;
            return true;
        }
        ::closedir(m_pDir);
        // Marks the listing as finished: later calls return false at once, and the destructor does
        // not close the stream a second time.
        m_pDir = nullptr;
        return false;
    }

private:
    String m_DirectoryText;
    String m_Filter;
    bool m_bHasFilter = false;
    DIR* m_pDir = nullptr;
    bool m_bValid = false;
    Path m_Current;
};

}  // namespace

// ---------------------------------------------------------------- DiskFile

DiskFile::DiskFile(Device* pDevice, u32 ulMode, int iHandle, u64 ulPosition)
    : File(pDevice, ulMode), m_iHandle(iHandle), m_ulPosition(ulPosition)
{
}

DiskFile::~DiskFile()
{
    if (m_iHandle >= 0)
        ::close(m_iHandle);
}

bool DiskFile::Read(void* pBuffer, u32 ulSize, u32* pRead)
{
    // Loops because read may deliver less than asked or be interrupted by a signal. With 40 bytes
    // left, a request for 100 returns true with *pRead at 40; the next one gets 0 bytes and
    // returns false, which is how the end of the file shows. A request for 0 bytes succeeds.
    u32 got = 0;
    bool ok = true;
    while (got < ulSize) {
        const ssize_t n = ::read(m_iHandle, static_cast<char*>(pBuffer) + got, ulSize - got);
        if (n > 0) {
            got += static_cast<u32>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            m_pDevice->ReportErrno(errno, this);
            ok = false;
            break;
        }
    }
    // Advanced even after an error, because the bytes that did arrive have moved the descriptor's
    // offset and m_ulPosition must stay equal to it.
    m_ulPosition += got;
    if (pRead)
        *pRead = got;
    return ok && (got > 0 || ulSize == 0);
}

bool DiskFile::Write(const void* pBuffer, u32 ulSize, u32* pWritten)
{
    // Repeats until the whole buffer is out, since write may accept only a part. After an error
    // the result is false, but *pWritten and the position still count the bytes that were written
    // before it.
    u32 put = 0;
    bool ok = true;
    while (put < ulSize) {
        const ssize_t n = ::write(m_iHandle, static_cast<const char*>(pBuffer) + put, ulSize - put);
        if (n >= 0) {
            put += static_cast<u32>(n);
        } else if (errno != EINTR) {
            m_pDevice->ReportErrno(errno, this);
            ok = false;
            break;
        }
    }
    m_ulPosition += put;
    if (pWritten)
        *pWritten = put;
    return ok;
}

bool DiskFile::GetRemaining(u64* pRemaining)
{
    struct stat st;
    if (::fstat(m_iHandle, &st) != 0) {
        m_pDevice->ReportErrno(errno, this);
        return false;
    }
    // A position beyond the end gives 0 instead of wrapping: size 100 and position 150 would
    // otherwise yield a huge unsigned number.
    const u64 size = static_cast<u64>(st.st_size);
    if (pRemaining)
        *pRemaining = size > m_ulPosition ? size - m_ulPosition : 0;
    return true;
}

bool DiskFile::SetPosition(u64* pPosition)
{
    if (!pPosition)
        return false;
    // Saves the system call when nothing moves; it relies on m_ulPosition matching the
    // descriptor's offset.
    if (*pPosition == m_ulPosition)
        return true;
    // The value ~0 asks for the end of the file. Other values above INT64_MAX would turn negative
    // as off_t, so they fail here without a seek. On success the caller's variable receives the
    // resulting offset, so passing ~0 also tells the size.
    const off_t r = *pPosition == ~0ull ? ::lseek(m_iHandle, 0, SEEK_END)
                    : *pPosition > static_cast<u64>(INT64_MAX)
                        ? -1
                        : ::lseek(m_iHandle, static_cast<off_t>(*pPosition), SEEK_SET);
    if (r < 0) {
        m_pDevice->ReportError(OutOfRange, this);
        return false;
    }
    m_ulPosition = static_cast<u64>(r);
    *pPosition = m_ulPosition;
    return true;
}

bool DiskFile::GetPosition(u64* pPosition)
{
    const off_t r = ::lseek(m_iHandle, 0, SEEK_CUR);
    if (r < 0) {
        m_pDevice->ReportErrno(errno, this);
        return false;
    }
    if (pPosition)
        *pPosition = static_cast<u64>(r);
    return true;
}

u64 DiskFile::GetSize()
{
    struct stat st;
    // A failed fstat reads as size 0 and is not reported.
    return ::fstat(m_iHandle, &st) == 0 ? static_cast<u64>(st.st_size) : 0;
}

bool DiskFile::IsEndOfFile()
{
    return GetSize() == m_ulPosition;
}

// ---------------------------------------------------------------- DiskDevice

DiskDevice::DiskDevice(const char* szPrefixes, const char* szDriveRoot, Allocator* pAllocator)
    : Device(g_szDeviceTypeName, FileModeAll, "disk:", pAllocator)
{
    // The root and the prefixes are in place before Register makes the device available to
    // callers.
    if (szDriveRoot)
        StrCopy(sizeof m_szDriveRoot, szDriveRoot, m_szDriveRoot, sizeof m_szDriveRoot);
    if (szPrefixes)
        SetPrefixes(szPrefixes);
    Register();
}

DiskDevice::~DiskDevice()
{
    // Leaves the file system first, then closes what is still open. The loop takes the first file
    // each time and depends on Close removing it from the list.
    Unregister();
    while (File* f = GetOpenFile(0))
        Close(f);
}

s32 DiskDevice::GetTypeId()
{
    // The id is allotted at the first call and stays the same afterwards.
    static const s32 s_lId = NewTypeId();
    return s_lId;
}

bool DiskDevice::MapPath(const char* szPath, u32 ulPrefixLength, HostPath* pOut)
{
    // Only translates the text and does not require the file to exist; LocateExisting adds that
    // check.
    if (MapDevicePath(this, m_szDriveRoot, szPath, ulPrefixLength, pOut))
        return true;
    ReportError(PathNotFound);
    return false;
}

bool DiskDevice::MapPath(const Path* pPath, HostPath* pOut)
{
    return MapPath(pPath->GetResolvedText(), pPath->m_ulPrefixLength, pOut);
}

bool DiskDevice::HostFileMode(HostPath* pHost, u32* pMode)
{
    struct stat st;
    // LocateHostPath may rewrite the host path to match existing names, so callers go on with the
    // changed pHost. If nothing is found the mode becomes FileModeAll, which keeps Open from
    // refusing a file it is about to create.
    if (!LocateHostPath(pHost, &st)) {
        ReportErrno(errno);
        *pMode = FileModeAll;
        return false;
    }
    // A file without its owner's write bit is what Windows calls read-only.
    u32 mode = FileModeCreate | FileModeBlock | FileModePositionable | FileModeShared;
    if (::access(pHost->m_sz, R_OK) == 0)
        mode |= FileModeRead;
    // Both tests are needed: for the superuser access usually succeeds even on a file with mode
    // 0444, but the missing owner bit still makes it read-only here.
    if ((st.st_mode & S_IWUSR) && ::access(pHost->m_sz, W_OK) == 0)
        mode |= FileModeWrite | FileModeAppend | FileModeModifiable;
    *pMode = mode;
    return true;
}

bool DiskDevice::GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pMode)
{
    HostPath host;
    if (!MapPath(szPath, ulPrefixLength, &host)) {
        *pMode = FileModeAll;
        return false;
    }
    return HostFileMode(&host, pMode);
}

File* DiskDevice::Open(const char* szPath, u32 ulPrefixLength, u32 ulMode)
{
    HostPath host;
    if (!MapPath(szPath, ulPrefixLength, &host))
        return nullptr;
    // The result is ignored on purpose, as a missing file may be created below. A mode bit the
    // file does not allow is refused, and so is a mode with none of read, write or create.
    u32 allowed = ulMode;
    HostFileMode(&host, &allowed);
    if ((ulMode & ~allowed) || !(ulMode & (FileModeRead | FileModeWrite | FileModeCreate))) {
        ReportError(Unsupported);
        return nullptr;
    }
    const bool r = ulMode & FileModeRead;
    const bool w = ulMode & FileModeWrite;
    int flags = O_CLOEXEC;
    // Creating or truncating needs write access even when the caller asked
    // for neither R nor W.
    flags |= r && w ? O_RDWR : r ? O_RDONLY : O_WRONLY;
    // Create empties an existing file unless Append is also given: read, write and create make
    // O_RDWR | O_CREAT | O_TRUNC, and adding Append drops O_TRUNC so the contents survive.
    if (ulMode & FileModeCreate)
        flags |= (ulMode & FileModeAppend) ? O_CREAT : O_CREAT | O_TRUNC;
    // Sharing (S) has no counterpart on Linux: other openers are never locked out.
    const int fd = PLT_fn_iOpenRegularFile(host.m_sz, flags, 0666);
    if (fd < 0) {
        if (errno == EISDIR || errno == ENXIO) {
            // A pipe, device or socket refused for its kind has no reason of
            // the system's; a folder's is the one the system gives for it.
            NoteHostErrno(PLT_fn_bRefusedItsKind() && errno != EISDIR ? 0 : errno);
            ReportSystemError(SysErrAccessDenied);
        } else
            ReportErrno(errno);
        return nullptr;
    }
    // Linux lets a folder be opened read-only, so the kind is checked once more on the descriptor
    // itself.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        ReportSystemError(SysErrAccessDenied);
        return nullptr;
    }
    // The access pattern is advice given after the open, so it can never make
    // the open fail: no second attempt without it is needed.
    ::posix_fadvise(fd, 0, 0, (ulMode & FileModePositionable) ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
    u64 position = 0;
    // Append is a single seek at open time, not O_APPEND, so a later SetPosition can still move
    // where writes go. The offset found here seeds the file's tracked position.
    if (ulMode & FileModeAppend) {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        position = end > 0 ? static_cast<u64>(end) : 0;
    }
    // From here the file object owns the descriptor and closes it in its destructor; until it
    // exists, each failure has to close it by hand.
    DiskFile* file = NewFile<DiskFile>(this, ulMode, fd, position);
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    AddOpenFile(file);
    return file;
}

// ---------------------------------------------------------------- path operations

bool DiskDevice::LocateExisting(const Path* pPath, HostPath* pHost, struct stat* pStat)
{
    // The common first step of operations on something that must exist. It reports PathNotFound
    // when the path cannot be mapped and NotFound when nothing is there, so callers just return
    // their failure value.
    if (!MapPath(pPath, pHost))
        return false;
    if (LocateHostPath(pHost, pStat))
        return true;
    ReportError(NotFound);
    return false;
}

bool DiskDevice::GetAttributes(Path* pPath, u32* pMode)
{
    HostPath host;
    struct stat st;
    if (!LocateExisting(pPath, &host, &st))
        return false;
    u32 mode = 0;
    if (!HostFileMode(&host, &mode))
        return false;
    if (mode & FileModeWrite)
        mode |= FileModeModifiable;
    if (pMode)
        *pMode = mode;
    return true;
}

bool DiskDevice::SetAttributes(Path* pPath, u32* pMode)
{
    HostPath host;
    struct stat st;
    if (!LocateExisting(pPath, &host, &st))
        return false;
    // A null pMode counts as not writable. Making a file writable adds only the owner's bit, 0444
    // becoming 0644, while making it read-only clears all three write bits, 0644 becoming 0444.
    // The mask 07777 removes the file type bits that st_mode also carries.
    const bool writable = pMode && (*pMode & (FileModeWrite | FileModeModifiable));
    const mode_t mode = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~AnyWriteBit);
    if (::chmod(host.m_sz, mode & 07777) != 0) {
        ReportErrno(errno);
        return false;
    }
    return true;
}

bool DiskDevice::Exist(Path* pPath)
{
    const char* text = pPath->GetResolvedText();
    if (text[0] && text[1] == ':' && text[2] == 0)
        return true;  // a bare drive
    HostPath host;
    struct stat st;
    // Calls MapDevicePath directly instead of MapPath, so asking about a missing file does not
    // report an error.
    return MapDevicePath(this, m_szDriveRoot, text, pPath->m_ulPrefixLength, &host) && LocateHostPath(&host, &st);
}

bool DiskDevice::IsDirectory(Path* pPath)
{
    const char* text = pPath->GetResolvedText();
    const u32 n = static_cast<u32>(std::strlen(text));
    // Text ending in a colon counts as a folder without looking at the disk.
    if (n && text[n - 1] == ':')
        return true;
    HostPath host;
    struct stat st;
    return LocateExisting(pPath, &host, &st) && S_ISDIR(st.st_mode);
}

bool DiskDevice::IsFile(Path* pPath)
{
    HostPath host;
    struct stat st;
    // Whatever exists and is not a folder counts as a file, pipes and devices included.
    return LocateExisting(pPath, &host, &st) && !S_ISDIR(st.st_mode);
}

bool DiskDevice::CreateFile(Path* pPath)
{
    HostPath host;
    struct stat st;
    if (!MapPath(pPath, &host))
        return false;
    LocateHostPath(&host, &st);  // takes the case of existing folders
    // A pipe at the name would hold the open for ever; refused and said.
    const int fd = PLT_fn_iOpenRegularFile(host.m_sz, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        ReportErrno(errno);
        return false;
    }
    ::close(fd);
    return true;
}

bool DiskDevice::MakeDirectories(HostPath* pHost, bool bExistingIsFine)
{
    char* s = pHost->m_sz;
    const u32 total = static_cast<u32>(std::strlen(s));
    // Every level below the root, an existing one being no error; then the
    // whole path.
    for (u32 i = pHost->m_ulRootLength + 1; i < total; ++i) {
        if (s[i] != '/')
            continue;
        s[i] = 0;
        const int r = ::mkdir(s, 0777);
        const int e = errno;
        s[i] = '/';
        if (r != 0 && e != EEXIST) {
            ReportErrno(e);
            return false;
        }
    }
    if (::mkdir(s, 0777) != 0) {
        struct stat st;
        // An existing path passes only if the caller accepts it and it really is a folder; a file
        // of that name is still an error.
        if (errno == EEXIST && bExistingIsFine && ::stat(s, &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        ReportErrno(errno);
        return false;
    }
    return true;
}

bool DiskDevice::CreateDirectory(Path* pPath)
{
    HostPath host;
    struct stat st;
    if (!MapPath(pPath, &host))
        return false;
    LocateHostPath(&host, &st);
    // With false, a folder that already exists is reported as an error.
    return MakeDirectories(&host, false);
}

s32 DiskDevice::AccessTime(Path* pPath)
{
    HostPath host;
    struct stat st;
    // As in the two methods below, -1 means the path was not located, and LocateExisting has
    // already reported why.
    return LocateExisting(pPath, &host, &st) ? static_cast<s32>(st.st_atime) : -1;
}

s32 DiskDevice::CreationTime(Path* pPath)
{
    HostPath host;
    struct stat st;
    return LocateExisting(pPath, &host, &st) ? static_cast<s32>(st.st_ctime) : -1;
}

s32 DiskDevice::ModificationTime(Path* pPath)
{
    HostPath host;
    struct stat st;
    return LocateExisting(pPath, &host, &st) ? static_cast<s32>(st.st_mtime) : -1;
}

bool DiskDevice::Touch(Path* pPath)
{
    HostPath host;
    struct stat st;
    if (!LocateExisting(pPath, &host, &st))
        return false;
    // Null times set both the access and the modification time to now.
    if (::utimensat(AT_FDCWD, host.m_sz, nullptr, 0) == 0)
        return true;
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
        ReportError(PathNotFound);
        break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EMFILE:
    case ENFILE:
        ReportError(AccessDenied);
        break;
    default:
        ReportError(BadParameter);
        break;
    }
    return false;
}

bool DiskDevice::DeleteTree(char* szHost, u32 ulLength)
{
    // Works in the caller's buffer, which must hold HostPathSize bytes and contain the folder's
    // path of ulLength characters. For "/a/b" with length 4, entry "c" makes "/a/b/c" and recurses
    // with 6. Each level keeps a directory stream open, and the first failure stops the whole
    // delete, with earlier removals staying done.
    DIR* dir = ::opendir(szHost);
    if (!dir) {
        ReportErrno(errno);
        return false;
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e)
            break;
        // Every entry but "." and "..": hidden files too, or the folder
        // could never be removed.
        if (IsDotOrDotDot(e->d_name))
            continue;
        if (!AppendName(szHost, ulLength, e->d_name)) {
            ReportErrno(errno);
            ok = false;
            break;
        }
        const u32 length = ulLength + 1 + static_cast<u32>(std::strlen(e->d_name));
        struct stat st;
        // lstat: a link to a folder is removed as a link, never followed.
        if (::lstat(szHost, &st) != 0) {
            ReportErrno(errno);
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            ok = DeleteTree(szHost, length);
        } else {
            if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
                ::chmod(szHost, (st.st_mode | S_IWUSR) & 07777);
            if (::unlink(szHost) != 0) {
                ReportErrno(errno);
                ok = false;
            }
        }
        // Cuts the text back to this folder, ready for the next entry and for the rmdir after the
        // loop.
        szHost[ulLength] = 0;
    }
    ::closedir(dir);
    if (ok && ::rmdir(szHost) != 0) {
        ReportErrno(errno);
        ok = false;
    }
    return ok;
}

bool DiskDevice::Delete(Path* pPath)
{
    HostPath host;
    struct stat st;
    if (!LocateExisting(pPath, &host, &st))
        return false;
    // A link that leads to a folder fails the lstat test and falls through to unlink, so the link
    // goes and its target stays.
    if (S_ISDIR(st.st_mode)) {
        struct stat own;
        if (::lstat(host.m_sz, &own) == 0 && S_ISDIR(own.st_mode))
            return DeleteTree(host.m_sz, static_cast<u32>(std::strlen(host.m_sz)));
    }
    if (::unlink(host.m_sz) != 0) {
        ReportErrno(errno);
        return false;
    }
    return true;
}

bool DiskDevice::CopyHostFile(const char* szSource, const char* szDestination)
{
    const int in = PLT_fn_iOpenRegularFile(szSource, O_RDONLY);
    if (in < 0) {
        ReportErrno(errno);
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        CloseKeepingErrno(in);
        ReportSystemError(SysErrAccessDenied);
        return false;
    }
    // The copy fails when the destination exists.
    const int out = ::open(szDestination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        ReportErrno(errno);
        CloseKeepingErrno(in);
        return false;
    }
    int err = 0;
    bool useFallback = false;
    // Copies inside the kernel, up to 1 GiB a call, until it returns 0 at the end. The listed
    // errors mean the file systems or the kernel do not support it, and then the buffer loop takes
    // over. Null offsets use the descriptors' own positions, so that loop continues where this one
    // stopped.
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            useFallback = true;
        else if (n < 0)
            err = errno;
        break;
    }
    if (useFallback) {
        char buffer[65536];
        ssize_t n;
        while (!err && (n = ::read(in, buffer, sizeof buffer)) != 0) {
            if (n < 0) {
                if (errno != EINTR)
                    err = errno;
                continue;
            }
            // A short write continues from where it ended: if 40000 of 65536 bytes are taken, the
            // next write sends the remaining 25536.
            for (ssize_t done = 0; !err && done < n;) {
                const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
                if (w >= 0)
                    done += w;
                else if (errno != EINTR)
                    err = errno;
            }
        }
    }
    if (!err) {
        // Like the system copy: the copy keeps the source's times.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    ::close(in);
    ::close(out);
    if (err) {
        ::unlink(szDestination);
        ReportErrno(err);
        return false;
    }
    return true;
}

bool DiskDevice::MoveHostFile(const char* szSource, const char* szDestination)
{
    // RENAME_NOREPLACE lets the kernel refuse an existing destination in the same step as the
    // rename.
    if (::renameat2(AT_FDCWD, szSource, AT_FDCWD, szDestination, RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL) {
        // A file system without the no-replace flag: check, then rename.
        struct stat st;
        if (::lstat(szDestination, &st) == 0) {
            ReportSystemError(SysErrAlreadyExists);
            return false;
        }
        if (::rename(szSource, szDestination) == 0)
            return true;
    }
    // Reached from either rename, as errno then holds the last one's reason. A rename cannot cross
    // file systems, so the file is copied and the source removed only after the copy succeeded. If
    // that removal fails, both files remain and the error is reported.
    if (errno == EXDEV) {
        if (!CopyHostFile(szSource, szDestination))
            return false;
        if (::unlink(szSource) == 0)
            return true;
    }
    ReportErrno(errno);
    return false;
}

bool DiskDevice::CopyOrMoveTree(char* szSource, u32 ulSourceLength, char* szDestination, u32 ulDestinationLength,
                                bool bMove)
{
    // An existing destination folder is accepted and merged into. Something else of that name is
    // reported as ENOTDIR, because EEXIST would hide that the kind is the trouble. Files are not
    // overwritten: a name already taken there stops the operation.
    if (::mkdir(szDestination, 0777) != 0) {
        struct stat st;
        if (errno != EEXIST || ::stat(szDestination, &st) != 0 || !S_ISDIR(st.st_mode)) {
            ReportErrno(errno == EEXIST ? ENOTDIR : errno);
            return false;
        }
    }
    DIR* dir = ::opendir(szSource);
    if (!dir) {
        ReportErrno(errno);
        return false;
    }
    bool ok = true;
    while (ok) {
        const dirent* e = ::readdir(dir);
        if (!e)
            break;
        if (IsDotOrDotDot(e->d_name))
            continue;
        // The second append can fail after the first has changed the source, so both paths are cut
        // back at the end of the round in either case.
        if (!AppendName(szSource, ulSourceLength, e->d_name) ||
            !AppendName(szDestination, ulDestinationLength, e->d_name)) {
            ReportErrno(errno);
            ok = false;
        } else {
            // Counts the slash and the name, the amount by which both paths have grown for the
            // next level.
            const u32 n = 1 + static_cast<u32>(std::strlen(e->d_name));
            struct stat st;
            if (::lstat(szSource, &st) != 0) {
                ReportErrno(errno);
                ok = false;
            } else if (S_ISDIR(st.st_mode)) {
                ok = CopyOrMoveTree(szSource, ulSourceLength + n, szDestination, ulDestinationLength + n, bMove);
            } else {
                ok = bMove ? MoveHostFile(szSource, szDestination) : CopyHostFile(szSource, szDestination);
            }
        }
        szSource[ulSourceLength] = 0;
        szDestination[ulDestinationLength] = 0;
    }
    ::closedir(dir);
    // The source folder goes only after its entries have all been moved; after a failure it stays
    // with what is left in it.
    if (ok && bMove && ::rmdir(szSource) != 0) {
        ReportErrno(errno);
        ok = false;
    }
    return ok;
}

bool DiskDevice::Copy(Path* pSource, Path* pDestination)
{
    HostPath source, destination;
    struct stat st, unused;
    if (!LocateExisting(pSource, &source, &st) || !MapPath(pDestination, &destination))
        return false;
    // Gives the destination the spelling of existing folders, so the text comparison below sees
    // the same names as in the source.
    LocateHostPath(&destination, &unused);
    if (!S_ISDIR(st.st_mode))
        return CopyHostFile(source.m_sz, destination.m_sz);
    const u32 n = static_cast<u32>(std::strlen(source.m_sz));
    // The character after the shared part decides: from "/a/b", the targets "/a/b" and "/a/b/c"
    // are refused, but "/a/bc" is a different folder and passes.
    if (std::strncmp(destination.m_sz, source.m_sz, n) == 0 && (destination.m_sz[n] == '/' || !destination.m_sz[n])) {
        // A folder copied into itself would never end.
        ReportError(BadParameter);
        return false;
    }
    return CopyOrMoveTree(source.m_sz, n, destination.m_sz, static_cast<u32>(std::strlen(destination.m_sz)), false);
}

bool DiskDevice::Move(Path* pSource, Path* pDestination)
{
    HostPath source, destination;
    struct stat st, unused;
    if (!LocateExisting(pSource, &source, &st) || !MapPath(pDestination, &destination))
        return false;
    LocateHostPath(&destination, &unused);
    struct stat own;
    // Uses lstat rather than the located status, so a link to a folder is handed over as a single
    // item and its target is not walked.
    if (::lstat(source.m_sz, &own) != 0 || !S_ISDIR(own.st_mode))
        return MoveHostFile(source.m_sz, destination.m_sz);
    // The same test as in Copy: moving a folder into itself would keep feeding the walk with its
    // own output.
    const u32 n = static_cast<u32>(std::strlen(source.m_sz));
    if (std::strncmp(destination.m_sz, source.m_sz, n) == 0 && (destination.m_sz[n] == '/' || !destination.m_sz[n])) {
        ReportError(BadParameter);
        return false;
    }
    return CopyOrMoveTree(source.m_sz, n, destination.m_sz, static_cast<u32>(std::strlen(destination.m_sz)), true);
}

PathIterator* DiskDevice::CreatePathIterator(Path* pDirectory, const char* szFilter)
{
    HostPath host;
    struct stat st;
    if (!LocateExisting(pDirectory, &host, &st))
        return nullptr;
    // The iterator lives in the device's allocator, so it must be given back through
    // DestroyPathIterator and not with delete.
    void* memory = m_pAllocator->AllocAligned(sizeof(DiskPathIterator), alignof(DiskPathIterator));
    if (!memory) {
        ReportError(OutOfMemory);
        return nullptr;
    }
    DiskPathIterator* it = new (memory) DiskPathIterator(*pDirectory, szFilter);
    if (!it->Start(host.m_sz)) {
        // Reported before the iterator is destroyed, since the cleanup could change errno.
        ReportErrno(errno);
        DestroyPathIterator(it);
        return nullptr;
    }
    return it;
}

void DiskDevice::DestroyPathIterator(PathIterator* pIterator)
{
    if (!pIterator)
        return;
    // The virtual destructor closes the directory stream, and only then is the memory returned to
    // the allocator it came from.
    pIterator->~PathIterator();
    m_pAllocator->Free(pIterator);
}

}  // namespace Trov
