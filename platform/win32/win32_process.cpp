#include "platform/win32/win32_process.h"

#include "platform/base/plt_regular_file.h"
#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_thread_slot.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

thread_local DWORD t_ulLastError = ERROR_SUCCESS;

// The state of a private mutex or an event. Every such state changes under
// SyncLock(), and every change that may end a wait wakes SyncChanged().
struct SyncState {
    bool m_bMutex = true;
    // Mutex: its owner (0: none), the owner's takes, abandoned by its owner.
    u64 m_ullOwner = 0;
    u32 m_ulTakes = 0;
    bool m_bAbandoned = false;
    // Event.
    bool m_bManualReset = false;
    bool m_bSignalled = false;
    // Waits blocked on this state: a change nobody waits for wakes nobody
    // (every wake of SyncChanged() reaches every blocked wait of the process).
    u32 m_ulWaiters = 0;
};

struct KernelObject {
    int m_iFd = -1;  // lock file of a named mutex, -1 for a private one
    // Shared with the waits that use it, so a close during a wait frees nothing
    // under them. Null for a named mutex.
    std::shared_ptr<SyncState> m_poSync;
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

namespace {

// Never destroyed: threads that end after the static destructors still
// give up their mutexes.
std::mutex& SyncLock()
{
    static auto* s_poLock = new std::mutex;
    return *s_poLock;
}

std::condition_variable& SyncChanged()
{
    static auto* s_poChanged = new std::condition_variable;
    return *s_poChanged;
}

std::atomic<u32> g_ulFailingCreations{0};

bool bCreationFails()
{
    u32 left = g_ulFailingCreations.load();
    while (left > 0)
        if (g_ulFailingCreations.compare_exchange_weak(left, left - 1))
            return true;
    return false;
}

// The mutexes a thread has taken; when the thread ends, those it still holds
// are abandoned (under SyncLock()).
struct ThreadMutexes {
    u64 m_ullId;
    // The address beside each, to find a mutex taken again without touching
    // its counts; an address is only trusted while its state lives.
    struct Taken {
        const SyncState* m_pSync;
        std::weak_ptr<SyncState> m_oWeak;
    };
    std::vector<Taken> m_oTaken;

    ThreadMutexes()
    {
        static std::atomic<u64> s_ullNext{1};
        m_ullId = s_ullNext++;
    }
    ~ThreadMutexes()
    {
        std::lock_guard<std::mutex> guard(SyncLock());
        for (const Taken& taken : m_oTaken) {
            const std::shared_ptr<SyncState> sync = taken.m_oWeak.lock();
            if (sync && sync->m_ullOwner == m_ullId) {
                sync->m_ullOwner = 0;
                sync->m_ulTakes = 0;
                sync->m_bAbandoned = true;
                if (sync->m_ulWaiters)
                    SyncChanged().notify_all();
            }
        }
    }
    void vRemember(const std::shared_ptr<SyncState>& sync)
    {
        for (Taken& taken : m_oTaken) {
            const bool live = !taken.m_oWeak.expired();
            if (live && taken.m_pSync == sync.get())
                return;
            if (!live) {
                taken = {sync.get(), sync};
                return;
            }
        }
        m_oTaken.push_back({sync.get(), sync});
    }
};

ThreadMutexes& CurrentThreadMutexes()
{
    // Kept for the process (never destroyed): the threads' objects outlive
    // static destruction.
    static auto* s_poSlot = new W32_cl_ThreadSlot<ThreadMutexes>;
    return s_poSlot->Get();
}

// Under SyncLock(): takes the mutex or consumes the event when it is free;
// 0 not free, 1 taken, 2 taken after its owner abandoned it.
u32 ulTryTake(const std::shared_ptr<SyncState>& sync)
{
    if (!sync->m_bMutex) {
        if (!sync->m_bSignalled)
            return 0;
        if (!sync->m_bManualReset)
            sync->m_bSignalled = false;
        return 1;
    }
    ThreadMutexes& mine = CurrentThreadMutexes();
    if (sync->m_ullOwner != 0 && sync->m_ullOwner != mine.m_ullId)
        return 0;
    sync->m_ullOwner = mine.m_ullId;
    ++sync->m_ulTakes;
    mine.vRemember(sync);
    const bool abandoned = sync->m_bAbandoned;
    sync->m_bAbandoned = false;
    return abandoned ? 2 : 1;
}

std::shared_ptr<SyncState> poFindSync(HANDLE handle)
{
    KernelObject* object = Objects().pFind(reinterpret_cast<std::uintptr_t>(handle));
    return object ? object->m_poSync : nullptr;
}

HANDLE hAddSync(std::shared_ptr<SyncState> sync)
{
    auto object = std::make_unique<KernelObject>();
    object->m_poSync = std::move(sync);
    const std::uintptr_t handle = Objects().ulAdd(std::move(object));
    if (!handle) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

void W32_fn_vFailNextSyncCreations(u32 count)
{
    g_ulFailingCreations = count;
}

HANDLE CreateMutex(void*, BOOL initialOwner, const char* name)
{
    if (!name) {
        if (bCreationFails()) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        auto sync = std::make_shared<SyncState>();
        if (initialOwner) {
            std::lock_guard<std::mutex> guard(SyncLock());
            ulTryTake(sync);
        }
        return hAddSync(std::move(sync));
    }
    auto object = std::make_unique<KernelObject>();
    DWORD error = ERROR_SUCCESS;
    {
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

BOOL ReleaseMutex(HANDLE mutex)
{
    const std::shared_ptr<SyncState> sync = poFindSync(mutex);
    if (!sync || !sync->m_bMutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(SyncLock());
    if (sync->m_ullOwner != CurrentThreadMutexes().m_ullId) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--sync->m_ulTakes == 0) {
        sync->m_ullOwner = 0;
        if (sync->m_ulWaiters)
            SyncChanged().notify_all();
    }
    return TRUE;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char* name)
{
    if (name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bCreationFails()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto sync = std::make_shared<SyncState>();
    sync->m_bMutex = false;
    sync->m_bManualReset = manualReset != FALSE;
    sync->m_bSignalled = initialState != FALSE;
    return hAddSync(std::move(sync));
}

namespace {

BOOL bSetEventState(HANDLE event, bool signalled)
{
    const std::shared_ptr<SyncState> sync = poFindSync(event);
    if (!sync || sync->m_bMutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(SyncLock());
    sync->m_bSignalled = signalled;
    if (signalled && sync->m_ulWaiters)
        SyncChanged().notify_all();
    return TRUE;
}

}  // namespace

BOOL SetEvent(HANDLE event)
{
    return bSetEventState(event, true);
}

BOOL ResetEvent(HANDLE event)
{
    return bSetEventState(event, false);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles || waitAll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Held in place: a wait takes no memory, so that a lock is had even
    // when memory has run out.
    std::array<std::shared_ptr<SyncState>, MAXIMUM_WAIT_OBJECTS> syncs;
    for (DWORD i = 0; i < count; ++i) {
        syncs[i] = poFindSync(handles[i]);
        if (!syncs[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    std::unique_lock<std::mutex> guard(SyncLock());
    auto tryTake = [&]() -> DWORD {
        for (DWORD i = 0; i < count; ++i)
            if (const u32 taken = ulTryTake(syncs[i]))
                return (taken == 2 ? WAIT_ABANDONED : WAIT_OBJECT_0) + i;
        return WAIT_TIMEOUT;
    };
    DWORD result = tryTake();
    if (result != WAIT_TIMEOUT || milliseconds == 0)
        return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (DWORD i = 0; i < count; ++i)
        ++syncs[i]->m_ulWaiters;
    for (;;) {
        if (milliseconds == INFINITE) {
            SyncChanged().wait(guard);
        } else if (SyncChanged().wait_until(guard, deadline) == std::cv_status::timeout) {
            result = tryTake();
            break;
        }
        result = tryTake();
        if (result != WAIT_TIMEOUT)
            break;
    }
    for (DWORD i = 0; i < count; ++i)
        --syncs[i]->m_ulWaiters;
    return result;
}

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = '\0';
    return TRUE;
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

std::string& LibraryError()
{
    static auto* s_poSlot = new W32_cl_ThreadSlot<std::string>;
    return s_poSlot->Get();
}

void KeepLibraryError()
{
    const char* text = dlerror();
    LibraryError() = text ? text : "";
}

// Mapping a file whose segments reach past its end faults at the first
// touch of the missing pages, inside the loader: a module is checked
// against its own headers before it is mapped. Empty when the file is
// whole; otherwise why it is not. A path the loader would search for (no
// folder in it) or a file that cannot be opened is left to the loader.
std::string DamagedObjectReason(const std::string& path)
{
    if (path.find('/') == std::string::npos)
        return {};
    const int fd = PLT_fn_iOpenRegularFile(path.c_str(), O_RDONLY);
    if (fd < 0)
        return {};
    struct stat st{};
    std::string reason;
    auto ReadAt = [fd](void* p, size_t n, u64 at) {
        return at <= u64(INT64_MAX) && ::pread(fd, p, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    };
    Elf64_Ehdr h{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "not a regular file";
    } else if (u64(st.st_size) < sizeof h || !ReadAt(&h, sizeof h, 0)) {
        reason = "shorter than its ELF header (" + std::to_string(st.st_size) + " bytes)";
    } else if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) {
        reason = "no ELF header";
    } else if (h.e_ident[EI_CLASS] != ELFCLASS64 || h.e_ident[EI_DATA] != ELFDATA2LSB ||
               h.e_phentsize != sizeof(Elf64_Phdr) || h.e_type != ET_DYN) {
        reason = "not a 64-bit little-endian shared object";
    } else {
        const u64 size = u64(st.st_size);
        const u64 tableEnd = h.e_phoff + u64(h.e_phnum) * sizeof(Elf64_Phdr);
        if (h.e_phnum == 0 || h.e_phoff > size || tableEnd > size) {
            reason = "program headers past the end of the file (" + std::to_string(size) + " bytes)";
        } else {
            for (u32 i = 0; i < h.e_phnum && reason.empty(); ++i) {
                Elf64_Phdr ph{};
                if (!ReadAt(&ph, sizeof ph, h.e_phoff + u64(i) * sizeof ph)) {
                    reason = "program header " + std::to_string(i) + " unreadable";
                } else if (ph.p_offset > size || ph.p_filesz > size - ph.p_offset) {
                    reason = "segment " + std::to_string(i) + " (bytes " + std::to_string(ph.p_offset) + " to " +
                             std::to_string(ph.p_offset + ph.p_filesz) + ") past the end of the file (" +
                             std::to_string(size) + " bytes)";
                } else if (ph.p_type == PT_LOAD && ph.p_filesz > ph.p_memsz) {
                    reason = "segment " + std::to_string(i) + " larger in the file than in memory";
                }
            }
        }
    }
    ::close(fd);
    return reason;
}

}  // namespace

const char* W32_fn_szLibraryErrorText()
{
    return LibraryError().c_str();
}

// A loaded library gets its handle in the module table; with no room left it
// is closed again, so no failure leaves a mapping nobody can free.
static HMODULE KeepLibrary(void* library, const char* fileName)
{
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
    std::string local = fileName;
    for (char& c : local)
        if (c == '\\')
            c = '/';
    if (std::string reason = DamagedObjectReason(local); !reason.empty()) {
        LibraryError() = local + ": " + reason;
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    void* library = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        KeepLibraryError();
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return KeepLibrary(library, fileName);
}

HMODULE W32_fn_hLoadLibraryFromMemory(const char* fileName, const void* bytes, size_t size)
{
    if (!fileName || !*fileName || (!bytes && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int fd = ::memfd_create("kova-library", MFD_CLOEXEC);
    if (fd < 0) {
        LibraryError() = std::string(fileName) + ": no private copy can be made: " + std::strerror(errno);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const auto* p = static_cast<const char*>(bytes);
    for (size_t left = size; left > 0;) {
        const ssize_t put = ::write(fd, p, left);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            LibraryError() = std::string(fileName) + ": no private copy can be made: " + std::strerror(errno);
            ::close(fd);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        p += put;
        left -= size_t(put);
    }
    // The loader opens the copy by its descriptor's path; its mapping keeps
    // the copy alive once the descriptor is closed.
    const std::string copy = "/proc/self/fd/" + std::to_string(fd);
    std::string error;
    void* library = nullptr;
    if (std::string reason = DamagedObjectReason(copy); !reason.empty()) {
        error = std::string(fileName) + ": " + reason;
        SetLastError(ERROR_BAD_EXE_FORMAT);
    } else if (!(library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL))) {
        const char* text = dlerror();
        error = std::string(fileName) + ": " + (text ? text : "not loaded");
        SetLastError(ERROR_MOD_NOT_FOUND);
    }
    ::close(fd);
    if (!library) {
        LibraryError() = error;
        return nullptr;
    }
    return KeepLibrary(library, fileName);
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
        const char* at = std::strrchr(procName, '@');
        if (at && at[1] && std::strspn(at + 1, "0123456789") == std::strlen(at + 1)) {
            const std::string plain(procName, static_cast<size_t>(at - procName));
            symbol = dlsym(module->m_pLibrary, plain.c_str());
        }
    }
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
