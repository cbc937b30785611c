/*
 * Answers where the executable, its modules and the current folder are, and picks and creates the
 * folders the program writes to. The Win32-style calls report failure through their return value
 * and SetLastError, while W32_fn_bGetFolder only answers true or false. Writable folders are
 * worked out from the environment on each call, so a changed variable takes effect at the next
 * one.
 */
#include "platform/win32/win32_folders.h"

#include "platform/win32/win32_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

HMODULE GetModuleHandle(const char* moduleName)
{
    if (!moduleName)
        return W32_fn_hExecutableModule();
    return W32_fn_hFindLoadedModule(moduleName);
}

DWORD GetModuleFileName(HMODULE hModule, char* buffer, DWORD size)
{
    std::string path;
    if (!hModule || hModule == W32_fn_hExecutableModule()) {
        char link[4096];
        const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
        if (n <= 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        // readlink writes no terminator, so the length it returned bounds the copy.
        path.assign(link, static_cast<size_t>(n));
    } else if (!W32_fn_bModulePath(hModule, &path)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs a place too: a path of 10 characters fits a size of 11, while a size of
    // 10 gets 9 characters, a terminator and the answer 10.
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileNameW(HMODULE hModule, WCHAR* buffer, DWORD size)
{
    char narrow[4096];
    const DWORD n = GetModuleFileName(hModule, narrow, sizeof narrow);
    // An answer equal to the buffer size means the narrow path was cut, and a cut path is not
    // passed on.
    if (n == 0 || n >= sizeof narrow)
        return 0;
    const u32 length = W32_fn_ulUtf8ToUtf16(narrow, buffer, size);
    if (length == 0xFFFFFFFFu) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return length;
}

DWORD GetCurrentDirectory(DWORD size, char* buffer)
{
    char path[4096];
    if (!getcwd(path, sizeof path)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const DWORD length = static_cast<DWORD>(std::strlen(path));
    // The two answers differ by the terminator: for "/tmp" a size of 4 gives 5 (the size needed),
    // a size of 5 copies the path and gives 4.
    if (!buffer || length >= size)
        return length + 1;
    std::memcpy(buffer, path, length + 1);
    return length;
}

BOOL SetCurrentDirectory(const char* path)
{
    if (!path || chdir(path) != 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

namespace {

// Creates each missing level in turn, readable by the owner alone: "/a/b" makes "/a/" and then
// "/a/b". A level that already exists is no error.
bool MakeFolders(const std::string& path)
{
    std::string partial;
    partial.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        partial.push_back(path[i]);
        if ((path[i] == '/' && i > 0) || i + 1 == path.size()) {
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    // EEXIST is also what mkdir gives for a plain file of that name, so the end result is checked
    // to be a folder.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The first variable that is set and not empty wins; an empty one counts as unset.
std::string ConfigFolder()
{
    const std::string home = Env("KOVA_HOME");
    if (!home.empty())
        return home + "/config";
    const std::string xdg = Env("XDG_CONFIG_HOME");
    if (!xdg.empty())
        return xdg + "/kova";
    const std::string user = Env("HOME");
    return (user.empty() ? std::string("/tmp") : user) + "/.config/kova";
}

}  // namespace

bool W32_fn_bGetFolder(W32_eFolder folder, char* buffer, u32 size)
{
    std::string path;
    switch (folder) {
    case W32_eFolder_Runtime: {
        const std::string home = Env("KOVA_HOME");
        const std::string xdg = Env("XDG_RUNTIME_DIR");
        if (!home.empty())
            path = home + "/run";
        else if (!xdg.empty())
            path = xdg + "/kova";
        else
            path = ConfigFolder() + "/run";
        break;
    }
    case W32_eFolder_Config:
        path = ConfigFolder();
        break;
    }
    // The size is checked before MakeFolders runs, so a buffer that is too small leaves no new
    // folder behind.
    if (path.empty() || !buffer || path.size() >= size || !MakeFolders(path))
        return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}
