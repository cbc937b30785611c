#pragma once
// A fresh temporary folder served as drive C: through the disk and
// asynchronous devices, with the big file's manager made on it: what a fuzz
// target needs to open fuzzed bytes as "C:\input.big" through the loader.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/big_packs.h"
#include "engine/foundation/loa_loader.h"
#include "fuzz/fuzz_outcome.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"
#include "tools/lib/big_writer.h"

// Loads one key of the open archive through the loader and waits for it:
// the object the loader answered, or null (the key's outcome).
inline void* FuzzLoad(BIG_Key key, u8 addRef = 1, void* pData = nullptr)
{
    void* slot = nullptr;
    LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(key), addRef, pData, &slot);
    LOA_fn_vWaitForAllLoads();
    if (FuzzOutcomeListenerSlot()) {
        char what[24];
        std::snprintf(what, sizeof what, "key 0x%08X", static_cast<unsigned>(key));
        FuzzOutcome(what, slot != nullptr);
    }
    return slot;
}

// The key of a type's fuzzed entry: the entries stand in the order of the
// table, from the first key on.
template <std::size_t N>
BIG_Key FuzzKeyOfType(const LOA_TypeId (&aTypes)[N], BIG_Key first, LOA_TypeId type)
{
    for (std::size_t i = 0; i < N; ++i)
        if (aTypes[i] == type)
            return first + BIG_Key(i);
    std::abort();
}

// An object of a type whose real loader the target leaves out: a reference
// count and nothing else. The placeholders go with the archive.
struct FuzzPlaceholder {
    u16 m_uwRefCount;
};
inline std::vector<FuzzPlaceholder*>& FuzzPlaceholders()
{
    static std::vector<FuzzPlaceholder*> v;
    return v;
}
inline void* FuzzLoadPlaceholder(s32 index, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(index);
    FuzzPlaceholders().push_back(new FuzzPlaceholder{0});
    return FuzzPlaceholders().back();
}

struct FuzzDrive {
    explicit FuzzDrive(const char* szName)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + szName + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            std::abort();
        dir = buffer.data();
        std::filesystem::create_directories(dir + "/C");
        Trov::MountFileSystem();
        static const char prefixes[] = "C:\\\0";
        disk = new Trov::DiskDevice(prefixes, dir.c_str());
        asynch = new Trov::AsynchDevice(prefixes, dir.c_str(), Trov::AsynchDeviceConfig());
        BIG_fn_vSetPackRoot("C:\\nowhere\\");
        BIG_fn_vCreate();
        file = dir + "/C/input.big";
    }
    ~FuzzDrive()
    {
        BIG_fn_vDestroy();
        delete asynch;
        delete disk;
        Trov::UnmountFileSystem();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Writes the archive as "C:\input.big" and opens it through the key
    // manager; false when the manager refuses it. Close it in every case.
    bool OpenArchive(const KovaTools::Bytes& archive) const
    {
        if (!KovaTools::WriteFileBytes(file, archive))
            std::abort();
        BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
        return km->bOpen("C:\\input.big") && km->bReadKeyTable();
    }
    // Closes the archive and frees the placeholders its entries made.
    static void CloseArchive()
    {
        BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
        km->vClose(true);
        km->vFreeTables();
        for (FuzzPlaceholder* p : FuzzPlaceholders())
            delete p;
        FuzzPlaceholders().clear();
    }

    FuzzDrive(const FuzzDrive&) = delete;
    FuzzDrive& operator=(const FuzzDrive&) = delete;

    std::string dir;
    std::string file;  // host path of "C:\input.big"
    Trov::DiskDevice* disk;
    Trov::AsynchDevice* asynch;
};
