// Arbitrary bytes as a private-profile file ("VUSK.INI"): its keys and section
// names are read with buffers of every kind, then a key is written into it and
// must read back as written. No input may crash the reader or the writer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/win32/win32_profile.h"

namespace {

const std::string& FuzzFile()
{
    static const std::string s_path =
        (std::filesystem::temp_directory_path() / ("kova-profile-fuzz-" + std::to_string(getpid()) + ".ini")).string();
    return s_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FuzzFile();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                   static_cast<std::streamsize>(size));
    char value[64];
    char small[3];
    for (const char* section : {"Options", "Renderer DS3D Options", "Sound Manager Options"})
        for (const char* key : {"SUPERVISATER_ON_OFF", "DS3D_CACHE_SIZE", "NB_AUDIBLE_VOICES"}) {
            GetPrivateProfileStringA(section, key, "None", value, sizeof value, path.c_str());
            GetPrivateProfileStringA(section, key, "None", small, sizeof small, path.c_str());
        }
    char names[32];
    GetPrivateProfileSectionNamesA(names, sizeof names, path.c_str());
    GetPrivateProfileSectionNamesA(small, sizeof small, path.c_str());
    GetPrivateProfileSectionNamesA(small, 1, path.c_str());

    if (WritePrivateProfileStringA("Options", "FUZZ_KEY", "written", path.c_str())) {
        GetPrivateProfileStringA("options", "fuzz_key", "None", value, sizeof value, path.c_str());
        if (std::strcmp(value, "written") != 0)
            std::abort();
    }
    std::filesystem::remove(path);
    return 0;
}
