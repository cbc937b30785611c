#pragma once
// A core big-file device as the derived devices make them, for the tests and
// the fuzz target: with names, a path names its file (and, through the name
// prefix, names lead back to this device), a name beginning with '#' too;
// without names, "#n" is file n and any other path names nothing. A lookup
// compares one kind of key throughout: the one the archive's table holds.
// Also the read-to-the-end helper of the archive and remote file tests.
#include "trov/core/trov_text.h"
#include "trov/filesystem/trov_bigfile_device.h"
#include "trov/filesystem/trov_filesystem.h"

#include <string>
#include <vector>

namespace kova_test {

class IndexOrNameArchive : public Trov::BigFileDevice {
public:
    // szPrefix: "xyz:" with its list terminator, e.g. "tbf:\0".
    IndexOrNameArchive(const char* szDisplayName, const char* szPrefix) : BigFileDevice(szDisplayName)
    {
        SetPrefixes(szPrefix);
        SetNamePrefix(szPrefix);
    }
    ~IndexOrNameArchive() override { Unmount(); }

protected:
    s32 Compare(const void* key, u32 index) override
    {
        if (HasNames())
            return Trov::StrCmp(static_cast<const char*>(key), GetFileName(index));
        const u32 wanted = *static_cast<const u32*>(key);
        return wanted < index ? -1 : wanted > index ? 1 : 0;
    }
    bool Find(const char* path, u32* index) override
    {
        s32 found;
        if (HasNames()) {
            found = FindFile(path);
        } else if (path[0] == '#') {
            u32 n = 0;
            Trov::ParseDecimal(path + 1, &n);
            found = FindFile(&n);
        } else {
            return false;
        }
        if (found < 0)
            return false;
        *index = static_cast<u32>(found);
        return true;
    }
};

// Reads in pieces of the given size until the end or a failure.
inline std::string ReadToEnd(Trov::File* file, u32 piece)
{
    std::string out;
    std::vector<char> buffer(piece);
    for (;;) {
        u32 got = 0;
        if (!Trov::FileSystem::Read(file, piece, buffer.data(), &got) || got == 0)
            break;
        out.append(buffer.data(), got);
    }
    return out;
}

}  // namespace kova_test
