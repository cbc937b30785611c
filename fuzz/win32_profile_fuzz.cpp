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

#include "fuzz/fuzz_outcome.h"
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
    static const char* const kSections[] = {"Options", "Renderer DS3D Options", "Sound Manager Options"};
    static const char* const kKeys[] = {"SUPERVISATER_ON_OFF", "DS3D_CACHE_SIZE", "NB_AUDIBLE_VOICES"};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 3; ++k) {
            GetPrivateProfileStringA(kSections[i], kKeys[k], "None", value, sizeof value, path.c_str());
            // Each key in the section the game reads it from: a value found,
            // or the default given in its place.
            if (i == k && FuzzOutcomeListenerSlot())
                FuzzOutcome(kKeys[k], std::strcmp(value, "None") != 0, "absent: the default is given");
            GetPrivateProfileStringA(kSections[i], kKeys[k], "None", small, sizeof small, path.c_str());
        }
    char names[32];
    GetPrivateProfileSectionNamesA(names, sizeof names, path.c_str());
    GetPrivateProfileSectionNamesA(small, sizeof small, path.c_str());
    GetPrivateProfileSectionNamesA(small, 1, path.c_str());

    const BOOL bWritten = WritePrivateProfileStringA("Options", "FUZZ_KEY", "written", path.c_str());
    FuzzOutcome("written FUZZ_KEY", bWritten != 0, "the writer answered FALSE");
    if (bWritten) {
        GetPrivateProfileStringA("options", "fuzz_key", "None", value, sizeof value, path.c_str());
        if (std::strcmp(value, "written") != 0)
            std::abort();
    }
    std::filesystem::remove(path);
    return 0;
}
