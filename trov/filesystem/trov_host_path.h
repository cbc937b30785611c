#pragma once
// Engine paths of the local devices turned into host (Linux) paths.
//
// The engine writes local paths the Windows way ("C:\Play\data\x.bin",
// "\\server\share\x", and "/home/me/kova\data\x.bin" when an alias was made
// from the current folder). Each device prefix maps onto one host folder, the
// prefix's root:
//   - a prefix beginning with '/' is a host folder itself: the disk device
//     serves the folders of the aliases "game:", "dvd:" and "host:" (by
//     default the current folder) this way, never the whole host:
//     prefix "/work/kova/": "/work/kova\data\x.bin" -> "/work/kova/data/x.bin";
//   - a drive prefix "X:\" (or "X:" / "X:/") maps onto the folder named by
//     the upper-case letter under the drive root: with the drive root
//     "/srv/kova/drives", "C:\Play\x.bin" -> "/srv/kova/drives/C/Play/x.bin";
//   - the network prefix "\\" maps onto the folder "UNC" under the drive root:
//     "\\server\share\x" -> "<drive root>/UNC/server/share/x".
// The drive root is a setting of the device set (by default
// "$KOVA_HOME/drives", else "$XDG_DATA_HOME/kova/drives", else
// "~/.local/share/kova/drives"); tests point it at a temporary folder. Both separators split names, "." is dropped, and ".."
// steps back one name but never above the prefix's root, so no path can
// leave the folder its device serves.
//
// The game's data was made on a case-insensitive system, so names in data
// may differ in case from the files on disk. Operations try the exact host
// path first and only when a name is missing look each missing name up
// without case in its folder (FoldHostPathCase).
#include "trov/core/trov_types.h"

#include <sys/stat.h>

namespace Trov {

constexpr u32 HostPathSize = 4096;

struct HostPath {
    char m_sz[HostPathSize];
    // Characters of the root; the case of the root is never folded.
    u32 m_ulRootLength;
};

// Maps a path given as the device prefix it matched and the rest after it.
// False when the prefix has no host root or the result is too long.
bool MapHostPath(const char* szDriveRoot, const char* szPrefix, const char* szRest, HostPath* pOut);

// The same for a path that a device selected with a prefix of ulPrefixLength
// characters: the root comes from the device's own prefix text, so a path
// that differs from it in case still lands in the folder the device serves.
class Device;
bool MapDevicePath(const Device* pDevice, const char* szDriveRoot, const char* szPath, u32 ulPrefixLength,
                   HostPath* pOut);

// For each name after the root that does not exist, takes the entry of its
// folder that equals it without case (Latin-1 folding; the lowest such name
// when several match). Answers true when a name was replaced.
bool FoldHostPathCase(HostPath* pPath);

// stat of the exact path, then of the case-folded one. On failure errno is
// that of the last stat and the path keeps the case found for its existing
// leading names (so a file made there lands in the existing folders).
bool LocateHostPath(HostPath* pPath, struct stat* pStat);

// The default drive root (see above), written into szBuffer (size chars).
void GetDefaultDriveRoot(char* szBuffer, u32 ulSize);

// Once, at process start, before any folder is made under it: a relative
// KOVA_HOME is made whole from the current folder (and set so), so that the
// drives, the config and the instance lock lie in one folder whatever the
// current folder later is; a home that names no usable folder is said then,
// before the folders made under it would hide that it was missing.
void SettleHomeSwitch();

// The disk prefixes: "\\", each host folder (given without or with its
// final '/'; duplicates once), then "X:\" for every single-letter folder under
// the drive root, as a NUL-separated list ended by an empty entry. Answers
// the number of prefixes.
u32 BuildDrivePrefixList(const char* szDriveRoot, const char* const* ppHostFolders, u32 ulHostFolders, char* szList,
                         u32 ulSize);

}  // namespace Trov
