#pragma once
// A fresh temporary folder served as drive C: through the disk and
// asynchronous devices, with the big file's manager made on it: what a fuzz
// target needs to open fuzzed bytes as "C:\input.big" through the loader.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/big_packs.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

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
    FuzzDrive(const FuzzDrive&) = delete;
    FuzzDrive& operator=(const FuzzDrive&) = delete;

    std::string dir;
    std::string file;  // host path of "C:\input.big"
    Trov::DiskDevice* disk;
    Trov::AsynchDevice* asynch;
};
