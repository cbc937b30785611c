/*
 * Opens files without blocking, looks at what the descriptor really is, and hands it out only when
 * it is a regular file. The stream and temporary-file functions both go through
 * PLT_fn_iOpenRegularFile, so its refusals, its log line and its errno hold for them too. A
 * per-thread flag remembers whether the last open was such a refusal. Failure paths save errno
 * before they clean up, because closing or logging may change it.
 */
#include "platform/base/plt_regular_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/plt_log.h"

namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

thread_local bool tl_bRefusedItsKind = false;

}  // namespace

bool PLT_fn_bRefusedItsKind()
{
    return tl_bRefusedItsKind;
}

int PLT_fn_iOpenRegularFile(const char* szPath, int iFlags, unsigned uMode)
{
    tl_bRefusedItsKind = false;
    if (!szPath) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(szPath, iFlags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(uMode));
    if (fd < 0) {
        // A pipe opened for writing without a reader, or a folder opened
        // for writing, fails at the open itself.
        int lError = errno;
        if (lError == EISDIR || lError == ENXIO) {
            // There is no descriptor to examine here, so the path is looked up again; if that
            // finds a regular file or nothing, the open's own error stands.
            if (const char* szKind = PLT_fn_szNotRegularKind(szPath)) {
                PLT_fn_vLogF(PLT_C_ulLogError, "\"%s\" is %s, not a file: refused\n", szPath, szKind);
                tl_bRefusedItsKind = true;
                lError = std::strcmp(szKind, "a folder") == 0 ? EISDIR : ENXIO;
            }
        }
        errno = lError;
        return -1;
    }
    struct stat st;
    // Asked of the descriptor, not of the path: a rename between the two calls cannot make the
    // check look at another file.
    if (::fstat(fd, &st) != 0) {
        const int lError = errno;
        ::close(fd);
        errno = lError;
        return -1;
    }
    if (const char* szKind = KindOf(st.st_mode)) {
        ::close(fd);
        PLT_fn_vLogF(PLT_C_ulLogError, "\"%s\" is %s, not a file: refused\n", szPath, szKind);
        tl_bRefusedItsKind = true;
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        return -1;
    }
    // O_NONBLOCK served only the open; callers expect reads and writes that wait.
    const int lStatus = ::fcntl(fd, F_GETFL);
    if (lStatus == -1 || ::fcntl(fd, F_SETFL, lStatus & ~O_NONBLOCK) == -1) {
        const int lError = errno;
        ::close(fd);
        errno = lError;
        return -1;
    }
    return fd;
}

int PLT_fn_iCreateTemporaryBeside(const char* szPath, std::string* psTemporary)
{
    // The final name's own last component is left out: a name as long as a
    // folder entry may be would, lengthened, be one no folder can hold.
    static std::atomic<unsigned long> s_ulSerial{0};
    const char* szSlash = szPath ? std::strrchr(szPath, '/') : nullptr;
    // "saves/a.sav" gives "saves/"; a path without a slash gives an empty folder, so the name
    // lands in the current directory.
    const std::string sFolder = szSlash ? std::string(szPath, szSlash + 1) : std::string();
    int fd = -1;
    // Each try takes a new serial number, which steps past a name left by an earlier process with
    // the same id. An error other than EEXIST would not go away with another name, so it ends the
    // loop.
    for (int lTry = 0; fd < 0 && lTry < 16; ++lTry) {
        *psTemporary = sFolder + "." + std::to_string(::getpid()) + "-" + std::to_string(s_ulSerial++) + ".part";
        fd = PLT_fn_iOpenRegularFile(psTemporary->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    return fd;
}

std::FILE* PLT_fn_pOpenRegularStream(const char* szPath, const char* szMode)
{
    if (!szMode || !*szMode) {
        errno = EINVAL;
        return nullptr;
    }
    // Searched for in the whole mode, since "r+b" and "rb+" mean the same.
    const bool bPlus = std::strchr(szMode, '+') != nullptr;
    int iFlags = 0;
    switch (szMode[0]) {
    case 'r': iFlags = bPlus ? O_RDWR : O_RDONLY; break;
    case 'w': iFlags = (bPlus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': iFlags = (bPlus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    const int fd = PLT_fn_iOpenRegularFile(szPath, iFlags, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* pFile = ::fdopen(fd, szMode);
    // Only a successful fdopen takes the descriptor over; after a failure it is still ours to
    // close.
    if (!pFile) {
        const int lError = errno;
        ::close(fd);
        errno = lError;
    }
    return pFile;
}

const char* PLT_fn_szNotRegularKind(const char* szPath)
{
    struct stat st;
    if (!szPath || ::stat(szPath, &st) != 0)
        return nullptr;
    return KindOf(st.st_mode);
}

void PLT_fn_vHoldClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Not close-on-exec: a program the game starts gets it as its own.
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // An open takes the lowest free number, which is normally fd itself; then the descriptor
        // simply stays open.
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}
