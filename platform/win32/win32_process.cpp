#include "platform/win32/win32_process.h"

#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_internal.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

thread_local DWORD t_ulLastError = ERROR_SUCCESS;

struct KernelObject {
    int m_iFd = -1;  // lock file of a named mutex, -1 for a private one
    ~KernelObject()
    {
        if (m_iFd >= 0)
            close(m_iFd);  // also drops the flock
    }
};

W32_cl_HandleTable<KernelObject>& Objects()
{
    // Never destroyed: the exit clean-up still walks it after static destructors.
    static auto* s_poTable = new W32_cl_HandleTable<KernelObject>;
    return *s_poTable;
}

struct Module {
    void* m_pLibrary = nullptr;         // dlopen handle; null for a built-in library
    const struct BuiltIn* m_pBuiltIn = nullptr;
    std::string m_oName;
    u32 m_ulLoads = 1;
};

struct BuiltInProc {
    const char* m_szName;
    FARPROC m_pfnProc;
};

struct BuiltIn {
    const char* m_szName;
    const BuiltInProc* m_pProcs;
    u32 m_ulCount;
};

const BuiltInProc s_aComctlProcs[] = {
    {"TaskDialog", reinterpret_cast<FARPROC>(&TaskDialog)},
};
const BuiltIn s_aBuiltIns[] = {
    {"comctl32.dll", s_aComctlProcs, sizeof s_aComctlProcs / sizeof s_aComctlProcs[0]},
};

W32_cl_HandleTable<Module>& Modules()
{
    // Never destroyed: the exit clean-up still walks it after static destructors.
    static auto* s_poTable = new W32_cl_HandleTable<Module>;
    return *s_poTable;
}

// Windows matches library names without regard to case and without a path.
const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* last = slash > back ? slash : back;
    return last ? last + 1 : path;
}

}  // namespace

DWORD GetLastError()
{
    return t_ulLastError;
}

void SetLastError(DWORD code)
{
    t_ulLastError = code;
}

HANDLE CreateMutex(void*, BOOL, const char* name)
{
    auto object = std::make_unique<KernelObject>();
    DWORD error = ERROR_SUCCESS;
    if (name) {
        std::string local = name;
        for (const char* ns : {"Local\\", "Global\\"}) {
            if (local.compare(0, std::strlen(ns), ns) == 0) {
                local.erase(0, std::strlen(ns));
                break;
            }
        }
        for (char& c : local)
            if (c == '/' || c == '\\')
                c = '_';
        char folder[1024];
        if (!W32_fn_bGetFolder(W32_eFolder_Runtime, folder, sizeof folder)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return nullptr;
        }
        const std::string path = std::string(folder) + "/mutex-" + local + ".lock";
        object->m_iFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (object->m_iFd < 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // flock belongs to the open file description, so a second handle in
        // this very process conflicts with the first one as a second process does.
        while (flock(object->m_iFd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            error = ERROR_ALREADY_EXISTS;
            break;
        }
    }
    const std::uintptr_t handle = Objects().ulAdd(std::move(object));
    if (!handle) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(error);
    return reinterpret_cast<HANDLE>(handle);
}

BOOL CloseHandle(HANDLE handle)
{
    if (!Objects().poRemove(reinterpret_cast<std::uintptr_t>(handle))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace {

thread_local std::string t_oLibraryError;

void KeepLibraryError()
{
    const char* text = dlerror();
    t_oLibraryError = text ? text : "";
}

}  // namespace

const char* W32_fn_szLibraryErrorText()
{
    return t_oLibraryError.c_str();
}

HMODULE LoadLibrary(const char* fileName)
{
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const char* base = BaseName(fileName);
    for (const BuiltIn& b : s_aBuiltIns) {
        if (strcasecmp(b.m_szName, base) != 0)
            continue;
        const std::uintptr_t found = Modules().ulFindIf([&](std::uintptr_t, Module& m) {
            if (m.m_pBuiltIn != &b)
                return false;
            ++m.m_ulLoads;
            return true;
        });
        if (found)
            return reinterpret_cast<HMODULE>(found);
        auto module = std::make_unique<Module>();
        module->m_pBuiltIn = &b;
        module->m_oName = b.m_szName;
        return reinterpret_cast<HMODULE>(Modules().ulAdd(std::move(module)));
    }
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        KeepLibraryError();
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto module = std::make_unique<Module>();
    module->m_pLibrary = library;
    module->m_oName = fileName;
    const std::uintptr_t handle = Modules().ulAdd(std::move(module));
    if (!handle) {
        dlclose(library);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE hModule, const char* procName)
{
    Module* module = Modules().pFind(reinterpret_cast<std::uintptr_t>(hModule));
    if (!module || !procName) {
        SetLastError(module ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (module->m_pBuiltIn) {
        for (u32 i = 0; i < module->m_pBuiltIn->m_ulCount; ++i)
            if (std::strcmp(module->m_pBuiltIn->m_pProcs[i].m_szName, procName) == 0)
                return module->m_pBuiltIn->m_pProcs[i].m_pfnProc;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module->m_pLibrary, procName);
    if (!symbol) {
        KeepLibraryError();
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hModule)
{
    const std::uintptr_t handle = reinterpret_cast<std::uintptr_t>(hModule);
    Module* module = Modules().pFind(handle);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (module->m_pBuiltIn && --module->m_ulLoads > 0)
        return TRUE;
    std::unique_ptr<Module> gone = Modules().poRemove(handle);
    if (gone && gone->m_pLibrary)
        dlclose(gone->m_pLibrary);
    return TRUE;
}

// Internal helpers for the folder functions.

HMODULE W32_fn_hExecutableModule()
{
    // A fixed, valid-looking token that no table hands out (tables use the
    // low 16 bits from 1 and a generation from 1 above them).
    return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x00400000));
}

HMODULE W32_fn_hFindLoadedModule(const char* name)
{
    const char* base = BaseName(name);
    return reinterpret_cast<HMODULE>(Modules().ulFindIf([&](std::uintptr_t, Module& m) {
        return strcasecmp(BaseName(m.m_oName.c_str()), base) == 0;
    }));
}

bool W32_fn_bModulePath(HMODULE hModule, std::string* path)
{
    Module* module = Modules().pFind(reinterpret_cast<std::uintptr_t>(hModule));
    if (!module)
        return false;
    *path = module->m_oName;
    return true;
}
