/*
 * Turns engine paths such as "C:\Play\x.bin" into Linux host paths, finds names whose case differs
 * on disk, and chooses the folder that holds the drives. A device prefix becomes a root and the
 * rest is appended name by name; the root's length is kept in the result as the floor for ".." and
 * the start of case folding. Mapping works on text alone, while LocateHostPath asks the disk and
 * folds only after the exact spelling was not found. SettleHomeSwitch rewrites the variable that
 * GetDefaultDriveRoot reads, so it has to run first to have an effect there.
 */
#include "trov/filesystem/trov_host_path.h"

#include "platform/base/plt_switches.h"
#include "trov/core/trov_text.h"
#include "trov/filesystem/trov_device.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace Trov {
namespace {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Appends n characters; false when they do not fit with a terminator.
bool Put(HostPath* p, u32* pLength, const char* s, u32 n)
{
    // The terminator needs a place too, so the longest text is HostPathSize - 1 characters. A
    // refusal leaves the text unchanged.
    if (*pLength + n >= HostPathSize)
        return false;
    std::memcpy(p->m_sz + *pLength, s, n);
    *pLength += n;
    p->m_sz[*pLength] = 0;
    return true;
}

// Case-insensitive equality of two names of the same length.
bool SameNameWithoutCase(const char* a, const char* b, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        if (ToLower(static_cast<u8>(a[i])) != ToLower(static_cast<u8>(b[i])))
            return false;
    return true;
}

}  // namespace

// Accepts a prefix that starts with '/', a drive letter with its colon and at most one separator,
// or a double backslash; others fail. With drive root "/d", prefix "C:\" and rest
// "play\..\save\x.bin", the root is "/d/C" (length 4), ".." takes "/play" off again, and the
// result is "/d/C/save/x.bin". After a false answer the output may hold a partial text.
bool MapHostPath(const char* szDriveRoot, const char* szPrefix, const char* szRest, HostPath* pOut)
{
    const u32 prefix = static_cast<u32>(std::strlen(szPrefix));
    u32 len = 0;
    pOut->m_sz[0] = 0;
    if (prefix >= 1 && szPrefix[0] == '/') {
        if (!Put(pOut, &len, szPrefix, prefix))
            return false;
        for (u32 i = 0; i < len; ++i)
            if (pOut->m_sz[i] == '\\')
                pOut->m_sz[i] = '/';
    } else if (prefix >= 2 && IsLetter(szPrefix[0]) && szPrefix[1] == ':' &&
               (prefix == 2 || (prefix == 3 && IsSeparator(szPrefix[2])))) {
        const char drive[3] = {'/', static_cast<char>(ToUpper(static_cast<u8>(szPrefix[0]))), 0};
        if (!szDriveRoot || !*szDriveRoot || !Put(pOut, &len, szDriveRoot, static_cast<u32>(std::strlen(szDriveRoot))) ||
            !Put(pOut, &len, drive, 2))
            return false;
    } else if (prefix == 2 && IsSeparator(szPrefix[0]) && IsSeparator(szPrefix[1])) {
        if (!szDriveRoot || !*szDriveRoot || !Put(pOut, &len, szDriveRoot, static_cast<u32>(std::strlen(szDriveRoot))) ||
            !Put(pOut, &len, "/UNC", 4))
            return false;
    } else {
        return false;
    }
    // Without a trailing '/' on the root, so that names append as "/name".
    while (len > 1 && pOut->m_sz[len - 1] == '/')
        pOut->m_sz[--len] = 0;
    pOut->m_ulRootLength = len;
    const u32 rootLength = len;

    const char* p = szRest;
    while (*p) {
        while (IsSeparator(*p))
            ++p;
        const char* name = p;
        while (*p && !IsSeparator(*p))
            ++p;
        const u32 n = static_cast<u32>(p - name);
        if (n == 0 || (n == 1 && name[0] == '.'))
            continue;
        if (n == 2 && name[0] == '.' && name[1] == '.') {
            // One name back, never above the root.
            while (len > rootLength && pOut->m_sz[len - 1] != '/')
                --len;
            // Takes the separator off too, so "/d/C/play" goes back to "/d/C". Under the root "/"
            // the loop has already reached the floor, and the slash stays.
            if (len > rootLength)
                --len;
            pOut->m_sz[len] = 0;
            continue;
        }
        // The root "/" already ends in a separator; another would give "//name".
        if ((len != 1 || pOut->m_sz[0] != '/') && !Put(pOut, &len, "/", 1))
            return false;
        if (!Put(pOut, &len, name, n))
            return false;
    }
    return true;
}

bool MapDevicePath(const Device* pDevice, const char* szDriveRoot, const char* szPath, u32 ulPrefixLength,
                   HostPath* pOut)
{
    const s32 index = pDevice->MatchPrefix(szPath);
    if (index >= 0) {
        const char* prefix = pDevice->GetPrefix(static_cast<u32>(index));
        return MapHostPath(szDriveRoot, prefix, szPath + std::strlen(prefix), pOut);
    }
    // A resolved text loses its trailing separator, so "C:\\" may arrive as
    // "C:" with a prefix length of 3: the path itself is then the prefix.
    char prefix[HostPathSize];
    const u32 length = static_cast<u32>(std::strlen(szPath));
    // For "C:" with a prefix length of 3 the smaller value 2 is taken: the prefix is "C:", the
    // rest is empty, and the drive's root is mapped.
    StrCopy(sizeof prefix, szPath, prefix, ulPrefixLength < length ? ulPrefixLength : length);
    return MapHostPath(szDriveRoot, prefix, szPath + std::strlen(prefix), pOut);
}

// Walks the names below the root and corrects in place those that stat does not find. A
// replacement has the same length, so offsets and the root length stay valid. True means that some
// name was changed, not that the whole path exists: the walk stops at the first name without a
// match and keeps the earlier corrections.
bool FoldHostPathCase(HostPath* pPath)
{
    char* s = pPath->m_sz;
    const u32 total = static_cast<u32>(std::strlen(s));
    bool changed = false;
    u32 at = pPath->m_ulRootLength;
    struct stat st;
    // Each name is preceded by a '/' (the root "/" ends with it).
    while (at < total) {
        const u32 begin = s[at] == '/' ? at + 1 : at;
        u32 end = begin;
        while (end < total && s[end] != '/')
            ++end;
        const char saved = s[end];
        // The text is cut after this name for stat and then restored, so each round tests the path
        // up to here with the corrections already made.
        s[end] = 0;
        const bool exists = ::stat(s, &st) == 0;
        s[end] = saved;
        if (!exists) {
            // Look the name up without case in its folder.
            const u32 slash = begin - 1;
            DIR* dir;
            if (slash == 0) {
                dir = ::opendir("/");
            } else {
                s[slash] = 0;
                dir = ::opendir(s);
                s[slash] = '/';
            }
            if (!dir)
                return changed;
            const u32 n = end - begin;
            char best[256];
            bool found = false;
            while (const dirent* e = ::readdir(dir)) {
                if (std::strlen(e->d_name) != n || !SameNameWithoutCase(e->d_name, s + begin, n))
                    continue;
                // readdir promises no order, so among several matches the smallest in byte order
                // wins: "Play" before "play", as 'P' is 80 and 'p' is 112.
                if (!found || std::strcmp(e->d_name, best) < 0) {
                    std::memcpy(best, e->d_name, n + 1);
                    found = true;
                }
            }
            ::closedir(dir);
            if (!found)
                return changed;  // nothing further down can exist either
            std::memcpy(s + begin, best, n);
            changed = true;
        }
        at = end;
    }
    return changed;
}

// The path may be rewritten even when the answer is false.
bool LocateHostPath(HostPath* pPath, struct stat* pStat)
{
    if (::stat(pPath->m_sz, pStat) == 0)
        return true;
    const int first = errno;
    if ((first == ENOENT || first == ENOTDIR) && FoldHostPathCase(pPath))
        return ::stat(pPath->m_sz, pStat) == 0;
    // Folding makes system calls of its own, so the first reason is put back for the caller.
    errno = first;
    return false;
}

namespace {

// Taken as it stands, but a home that names no usable folder is said (once):
// every file of the game is then looked for where none is.
void SayUnusableHome(const char* home)
{
    struct stat stHome;
    char szWhy[128] = {};
    if (home[0] != '/')
        std::snprintf(szWhy, sizeof szWhy, "a relative path");
    else if (::stat(home, &stHome) != 0)
        std::snprintf(szWhy, sizeof szWhy, "no folder (%s)", std::strerror(errno));
    else if (!S_ISDIR(stHome.st_mode))
        std::snprintf(szWhy, sizeof szWhy, "not a folder");
    if (szWhy[0])
        PLT_fn_vSayBadSwitch("KOVA_HOME", home, szWhy,
                             home[0] != '/' ? "it is taken from the folder kova runs in"
                                            : "the game's drives are looked for under it all the same");
}

}  // namespace

void SettleHomeSwitch()
{
    const char* home = std::getenv("KOVA_HOME");
    if (!home || !*home)
        return;
    if (home[0] != '/') {
        // Every folder under the home (drives, config, the instance lock)
        // is then one folder, whatever the current folder later is.
        char szHere[HostPathSize];
        if (!::getcwd(szHere, sizeof szHere))
            return;  // said as a relative path when the drives are found
        // A current folder of "/" brings its own separator: "/srv" and "home" give "/srv/home",
        // while "/" and "home" give "/home".
        const std::string sWhole = std::string(szHere) + (szHere[1] ? "/" : "") + home;
        char szInstead[HostPathSize + 32];
        std::snprintf(szInstead, sizeof szInstead, "it is taken as %s", sWhole.c_str());
        PLT_fn_vSayBadSwitch("KOVA_HOME", home, "a relative path", szInstead);
        ::setenv("KOVA_HOME", sWhole.c_str(), 1);
        // Read anew, since setenv may have made the earlier pointer invalid.
        home = std::getenv("KOVA_HOME");
    }
    SayUnusableHome(home);
}

void GetDefaultDriveRoot(char* szBuffer, u32 ulSize)
{
    if (!ulSize)
        return;
    szBuffer[0] = 0;
    // A home cut to the buffer would name some other folder.
    const char* home = std::getenv("KOVA_HOME");
    // sizeof counts the terminator, so the suffix takes 8 bytes: a 255-byte buffer takes a home of
    // up to 247 characters. With a longer one the next variables are tried.
    if (home && *home && std::strlen(home) + sizeof "/drives" > ulSize) {
        char szWhy[64];
        std::snprintf(szWhy, sizeof szWhy, "longer than %u characters", ulSize - u32(sizeof "/drives"));
        PLT_fn_vSayBadSwitch("KOVA_HOME", home, szWhy, "the default folder is used");
        home = nullptr;
    }
    if (home && *home) {
        SayUnusableHome(home);
        StrCopy(ulSize, home, szBuffer, ulSize);
        StrAppend(szBuffer, ulSize, "/drives");
    } else if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        StrCopy(ulSize, data, szBuffer, ulSize);
        StrAppend(szBuffer, ulSize, "/kova/drives");
    } else if (const char* user = std::getenv("HOME"); user && *user) {
        StrCopy(ulSize, user, szBuffer, ulSize);
        StrAppend(szBuffer, ulSize, "/.local/share/kova/drives");
    }
}

// Fills szList with terminated texts one after the other, closed by an empty one, and answers how
// many were added. The double backslash and "C:\" take 3 + 4 bytes, so the closing terminator
// lands at offset 7.
u32 BuildDrivePrefixList(const char* szDriveRoot, const char* const* ppHostFolders, u32 ulHostFolders, char* szList,
                         u32 ulSize)
{
    u32 count = 0;
    u32 used = 0;
    auto has = [&](const char* prefix) {
        for (const char* p = szList; p < szList + used; p += std::strlen(p) + 1)
            if (std::strcmp(p, prefix) == 0)
                return true;
        return false;
    };
    auto add = [&](const char* prefix) {
        const u32 n = static_cast<u32>(std::strlen(prefix));
        // The 2 covers the text's own terminator and the list's closing one. A prefix that does
        // not fit or is already listed is passed over and not counted.
        if (used + n + 2 > ulSize || has(prefix))
            return;
        std::memcpy(szList + used, prefix, n + 1);
        used += n + 1;
        ++count;
    };
    if (ulSize)
        szList[0] = 0;
    add("\\\\");
    for (u32 i = 0; i < ulHostFolders; ++i) {
        const char* folder = ppHostFolders[i];
        if (!folder || folder[0] != '/')
            continue;
        // With its final separator, so "/a/bin" never serves "/a/binary".
        char prefix[HostPathSize];
        StrCopy(sizeof prefix, folder, prefix, sizeof prefix);
        u32 n = static_cast<u32>(std::strlen(prefix));
        while (n > 1 && (prefix[n - 1] == '/' || prefix[n - 1] == '\\'))
            prefix[--n] = 0;
        // The root "/" is a separator already. "/a/bin" and "/a/bin//" both become "/a/bin/" and
        // are listed once.
        if (n > 1)
            StrAppend(prefix, sizeof prefix, "/");
        add(prefix);
    }
    if (szDriveRoot && *szDriveRoot) {
        // Drives are the folders present at start-up, in letter order.
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            char folder[HostPathSize];
            StrCopy(sizeof folder, szDriveRoot, folder, sizeof folder);
            const char name[3] = {'/', letter, 0};
            StrAppend(folder, sizeof folder, name);
            struct stat st;
            // Only folders named by an upper-case letter count, the same spelling MapHostPath
            // writes for a drive.
            if (::stat(folder, &st) == 0 && S_ISDIR(st.st_mode)) {
                const char prefix[4] = {letter, ':', '\\', 0};
                add(prefix);
            }
        }
    }
    if (used < ulSize)
        szList[used] = 0;
    return count;
}

}  // namespace Trov
