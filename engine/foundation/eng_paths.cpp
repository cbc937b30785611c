#include "engine/foundation/eng_paths.h"

#include "platform/win32/win32_folders.h"
#include "trov/filesystem/trov_host_file.h"

#include <cstring>

namespace {

char g_szModuleFolder[ENG_C_ulMaxPath];

// The separator the module path uses: a backslash on Windows-style paths,
// else the host's slash.
char s_cSeparator = '/';

// The module path cut after its last separator (kept); false when there is
// no path or it does not fit.
bool ModulePathFolder(char (&szPath)[ENG_C_ulMaxPath])
{
    const DWORD length = GetModuleFileName(nullptr, szPath, sizeof szPath);
    if (length == 0 || length >= sizeof szPath)
        return false;
    char* cut = nullptr;
    for (char* p = szPath; *p; ++p)
        if (*p == '\\' || *p == '/')
            cut = p;
    if (!cut)
        return false;
    s_cSeparator = *cut;
    cut[1] = 0;
    return true;
}

}  // namespace

void ENG_fn_vGetModuleFolder(char* szPath)
{
    char path[ENG_C_ulMaxPath];
    szPath[0] = 0;
    if (ModulePathFolder(path))
        std::strcpy(szPath, path);
}

const char* ENG_fn_szGetModuleFolderNoSlash()
{
    char path[ENG_C_ulMaxPath];
    g_szModuleFolder[0] = 0;
    if (ModulePathFolder(path)) {
        path[std::strlen(path) - 1] = 0;
        std::strcpy(g_szModuleFolder, path);
    }
    return g_szModuleFolder;
}

void ENG_fn_vGetDataFolder(char* szPath)
{
    if (!g_szModuleFolder[0])
        ENG_fn_szGetModuleFolderNoSlash();
    const size_t n = std::strlen(g_szModuleFolder);
    std::memcpy(szPath, g_szModuleFolder, n);
    szPath[n] = s_cSeparator;
    szPath[n + 1] = 0;
}

void ENG_fn_vGetSoundFolder(char* szPath)
{
    const size_t n = std::strlen(szPath);
    std::memcpy(szPath + n, "Sound_Bin_PC", 12);
    szPath[n + 12] = s_cSeparator;
    szPath[n + 13] = 0;
}

bool ENG_fn_bFileExists(const char* szPath)
{
    return szPath && Trov::HostEntryExists(Trov::GetHostEntryInfo(szPath));
}
